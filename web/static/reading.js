// SPDX-License-Identifier: MIT
// Reading recordings in the readers' workers, the found files, the view of what was read.
import { $, Ask, core, facts, Download, EndExtraReaders, PathReaders, ReadingPool, RestartReader, ShowContent, ShowMessage, Status } from './page.js';
import { DrawRecordings, DrawDetail, WaveLegend } from './view.js';
import { AudioFormat, FileSamples, HeldSamples } from './audio_format.js';

// The longest recording the page takes: the browser decodes a compressed file (FLAC,
// Ogg, MP3) at once and the page holds all its samples (30 minutes at 48 kHz, stereo:
// about 700 MB). Checked from the file's header before decoding, where the format tells
// the length.
export const MaxRecordingMinutes = 30;
// Rate the page decodes a recording at when its header names none the page knows (the
// browser then resamples the file to it).
const FallbackRate = 48000;
// Seconds of samples handed to the reader at a time: short enough for the progress to
// move and a cancel to take effect at once, long enough that the messages cost nothing;
// the reader never holds more than one piece besides what it has read.
const PieceSeconds = 10;

// Reading

// Where the detail view finds each recording's samples (per recording of the report: its
// samples' source and channel): a WAV or AIFF file is read again from the file, other
// formats are held as the browser decoded them.
export let recordingSamples = [];
let lastReport = null;
// Set by "Abbrechen": the reading stops after the piece it is in.
let cancelRequested = false;

function NotAudio(name) {
  return core.NotAudio(name);
}

function TooLong(name) {
  return new Error(`Die Aufnahme "${name}" ist länger als ${MaxRecordingMinutes} Minuten; die Seite nimmt höchstens ${MaxRecordingMinutes} Minuten an`);
}

// The file's samples at its own rate (the program reads them so), refused before decoding
// when its header says it is too long. WAV and AIFF files of plain samples are read by
// the page itself, a piece at a time; other formats are decoded by the browser at once.
async function DecodeRecording(file) {
  const format = await AudioFormat(file).catch(() => null);
  const atLeast = format ? format.atLeast ?? format.seconds : null;
  if (atLeast !== null && atLeast > MaxRecordingMinutes * 60) throw TooLong(file.name);
  if (format && format.layout) return FileSamples(file, format);
  let audio;
  try {
    const context = new OfflineAudioContext(1, 1, format ? format.rate : FallbackRate);
    audio = await context.decodeAudioData(await file.arrayBuffer());
  } catch {
    throw new Error(NotAudio(file.name));
  }
  if (audio.duration > MaxRecordingMinutes * 60) throw TooLong(file.name);
  const channels = [];
  for (let c = 0; c < audio.numberOfChannels; ++c) channels.push(audio.getChannelData(c));
  return HeldSamples(audio.sampleRate, channels);
}

// How far the reading of the files in hand is: per file read at once, the seconds read
// and its length (0 while it is decoded).
let reading = [];
let readingStarted = 0;

function ShowProgress() {
  const bar = $('read-bar');
  const read = reading.reduce((n, r) => n + r.read, 0), total = reading.reduce((n, r) => n + r.total, 0);
  if (total === 0) {
    bar.removeAttribute('value'); // decoding: no measure of how far
    $('read-time').textContent = '';
    return;
  }
  bar.value = read / total;
  const spent = (performance.now() - readingStarted) / 1000;
  $('read-time').textContent = core.ReadProgress(read, total, read > 0 ? (spent / read) * (total - read) : -1).text;
}

// Reads one recording (audio, of file) with reader (one of the pool) and takes what it
// read from it. Answers {bytes: the recordings for the main reader, samples: where the
// detail finds their samples, stopped: {read, total} in seconds when cancelled, error:
// German message}.
async function ReadRecordingFile(reader, file, audio, progress) {
  if (cancelRequested) return { stopped: { read: 0, total: audio.duration } };
  const begun = await reader.Ask({ kind: 'begin', name: file.name, rate: audio.rate, channels: audio.channels });
  if (begun.error) throw new Error(begun.error);
  progress.total = audio.duration;
  const piece = PieceSeconds * audio.rate;
  let at = 0;
  // The next piece is taken from the file while the reader reads this one.
  let coming = audio.Read(0, Math.min(audio.length, piece));
  while (at < audio.length && !cancelRequested) {
    const end = Math.min(audio.length, at + piece);
    const pieces = await coming.catch(() => {
      throw new Error(`Die Aufnahme "${file.name}" ließ sich ab ${core.ReadProgress(at / audio.rate, 0, -1).read} nicht mehr lesen`);
    });
    const read = reader.Ask({ kind: 'samples', channels: pieces }, pieces.map((x) => x.buffer));
    coming = end < audio.length ? audio.Read(end, Math.min(audio.length, end + piece)) : null;
    await read;
    at = end;
    progress.read = at / audio.rate;
    ShowProgress();
  }
  coming?.catch(() => {}); // a piece taken ahead of a cancel is not needed
  const end = await reader.Ask({ kind: 'end', frames: audio.length, declared: audio.declared });
  if (end.error) throw new Error(end.error);
  const taken = await reader.Ask({ kind: 'take' });
  if (taken.error) throw new Error(taken.error);
  const outcome = { bytes: taken.bytes, samples: Array.from({ length: audio.channels }, (_, c) => ({ source: audio, channel: c })),
                    warnings: end.warnings };
  if (at < audio.length) outcome.stopped = { read: at / audio.rate, total: audio.duration };
  else if (end.blocks === 0) outcome.error = `In der Aufnahme "${file.name}" wurde kein Bandsignal gefunden`;
  return outcome;
}

// "Lesen abgebrochen: ..." for the files cut short and those never begun.
function CancelText(files, outcomes) {
  const cut = files.map((f, k) => [f, outcomes[k]]).filter(([, o]) => o && o.stopped);
  const what = cut.map(([f, o]) => {
    const times = core.ReadProgress(o.stopped.read, o.stopped.total, -1);
    return `von "${f.name}" sind ${times.read} von ${times.total} gelesen`;
  });
  const left = outcomes.filter((o) => !o).length;
  const rest = left === 1 ? ' 1 weitere Aufnahme ist nicht gelesen.' : left > 1 ? ` ${left} weitere Aufnahmen sind nicht gelesen.` : '';
  return `Lesen abgebrochen: ${what.length ? what.join(', ') : 'die begonnenen Aufnahmen sind ganz gelesen'}; was bis dahin gefunden wurde, bleibt.${rest}`;
}

// Pieces per reader of the pool a long recording file is cut into: the pieces run as the
// readers come free, and the last ones end together.
const PiecesPerReader = 4;
// Readers of pieces at most: each holds its own core and a piece (about 40 MB), and on a
// 15-processor machine 8 read 10 minutes as fast as 13.
const MostPieceReaders = 8;

// A long recording file read in pieces (plan: the core's) by every reader of the pool,
// each piece read by its reader from the file itself (or handed to it, where the browser
// decoded the file), joined and assembled path by path
// by the path readers, and the paths' copies chosen among in the main reader, each as it
// comes. The first piece is read here with reader, the others are put into jobs for any
// reader. Answers the outcome as ReadRecordingFile's, with joined: the number the
// recording goes by, and End(): the rest of the outcome once the jobs ran. Where a piece
// cannot take over from the one before (digital silence: the path readers would read on
// through it, each the whole stretch again, and in samples only the page holds where the
// browser decoded the file), the pieces stop and End() answers again: the recording is
// read once more, whole, by one reader.
function ReadInPieces(reader, k, file, audio, plan, progress, jobs) {
  progress.total = audio.duration;
  const { rate, length, channels } = audio;
  const paths = PathReaders(facts.readingPaths);
  const recording = { join: k, name: file.name, rate, channels, count: length, pieces: plan.wanted };
  const begun = [Ask({ kind: 'choice-begin', ...recording }),
    ...paths.map((r, path) => r.Ask({ kind: 'join-begin', ...recording, path, file: audio.file, format: audio.format }))];
  // Everything asked of the main reader and the path readers, for the end to wait for.
  const asked = [...begun];
  let failed = null;
  let readOn = false;
  const Check = (answer) => {
    if (answer.error) failed ||= answer.error;
    return answer;
  };
  // What path made goes to the main reader in the order path made it.
  const ToChoice = (channel, path, bytes) => {
    asked.push(Ask({ kind: 'choice-path', join: k, channel, path, bytes }, [bytes.buffer]).then(Check));
  };
  const ReadPiece = async (j, by) => {
    if (cancelRequested || failed || readOn) return;
    // A file the page reads itself is read by the reader; the samples of one the browser
    // decoded go to it.
    const samples = audio.file ? undefined : await audio.Read(plan.starts[j], plan.ends[j]);
    const read = await by.Ask({ kind: 'piece', file: audio.file, name: file.name, format: audio.format, rate, count: length,
                                pieces: plan.wanted, piece: j, start: plan.starts[j], end: plan.ends[j], samples },
                              samples ? samples.map((x) => x.buffer) : []);
    if (read.error || !read.parts) {
      failed ||= read.error || `Die Aufnahme "${file.name}" ließ sich nicht lesen`;
      return;
    }
    const perChannel = paths.length + 1;
    for (let channel = 0; channel < channels; ++channel) {
      const parts = read.parts.slice(channel * perChannel, (channel + 1) * perChannel);
      const overview = parts.pop();
      asked.push(Ask({ kind: 'choice-overview', join: k, channel, piece: j, bytes: overview }, [overview.buffer]).then(Check));
      parts.forEach((bytes, path) => asked.push(
        paths[path].Ask({ kind: 'join-add', join: k, channel, piece: j, bytes }, [bytes.buffer]).then((made) => {
          if (made.readOn) readOn = true;
          if (Check(made).bytes) ToChoice(channel, path, made.bytes);
        })));
    }
    progress.read += (plan.bounds[j + 1] - plan.bounds[j]) / rate;
    ShowProgress();
  };
  // Every piece's job counted as it ends, read or not (a cancel).
  let left = plan.pieces, allRun;
  const ran = new Promise((resolve) => { allRun = resolve; });
  const Piece = (j, by) => ReadPiece(j, by).finally(() => { if (--left === 0) allRun(); });
  const first = Piece(0, reader);
  jobs.unshift(...Array.from({ length: plan.pieces - 1 }, (_, i) => ({ run: (by) => Piece(i + 1, by) })));
  // Waits for everything asked, including what the answers asked in turn.
  const Settled = async () => {
    for (let n = 0; n < asked.length; n = asked.length) await Promise.all(asked.slice(n));
  };
  return {
    joined: k, samples: Array.from({ length: channels }, (_, c) => ({ source: audio, channel: c })),
    // Once every piece's job ran (all of them, unless cancelled): the pieces never read
    // count as stopped, the paths end and the main reader keeps the recording, unless a
    // piece failed. Answers the main reader's answer, or {error}.
    async End() {
      await first;
      if (!cancelRequested) await ran;
      await Settled();
      const keep = !failed && !readOn;
      const ends = await Promise.all(paths.map((r) => r.Ask({ kind: 'join-end', join: k, keep })));
      ends.forEach((end, path) => {
        if (Check(end).parts) end.parts.forEach((bytes, channel) => ToChoice(channel, path, bytes));
      });
      await Settled();
      const end = await Ask({ kind: 'choice-end', join: k, keep, declared: audio.declared });
      return failed ? { error: failed } : readOn ? { again: true } : end;
    },
  };
}

// The core's plan of pieces for a recording of length frames at rate, read by readers
// of the pool; null where it is read whole (one reader, or too short for pieces).
function PiecesFor(rate, length, readers) {
  if (readers < 2) return null;
  const plan = core.PiecePlan(rate, length, readers * PiecesPerReader);
  if (plan.error || plan.pieces < 2) return null;
  plan.wanted = readers * PiecesPerReader;
  return plan;
}

// Whether file is read in pieces by a pool of readers: a long file, by the length its
// header tells.
async function InPieces(file, readers) {
  const format = await AudioFormat(file).catch(() => null);
  const length = format && (format.layout ? format.layout.frames : Math.round((format.atLeast ?? format.seconds ?? 0) * format.rate));
  return Boolean(length && PiecesFor(format.rate, length, readers));
}

// opened: called once it is known whether it brings jobs (they are then there).
async function ReadRecording(reader, k, file, poolSize, progress, jobs, opened) {
  let audio;
  try {
    audio = await DecodeRecording(file);
  } catch (e) {
    opened();
    throw e;
  }
  const plan = PiecesFor(audio.rate, audio.length, poolSize);
  if (plan) {
    const outcome = ReadInPieces(reader, k, file, audio, plan, progress, jobs);
    opened();
    return outcome;
  }
  opened();
  return ReadRecordingFile(reader, file, audio, progress);
}

// The end of a recording read in pieces (o from ReadInPieces), in the main reader.
async function EndJoined(o, file, audio, progress) {
  const end = await o.End();
  if (end.error) return { error: end.error };
  if (end.again) {
    progress.read = 0;
    return ReadRecordingFile(ReadingPool(1)[0], file, audio, progress);
  }
  const outcome = { samples: o.samples, warnings: end.warnings };
  if (end.samples < audio.length) outcome.stopped = { read: end.samples / audio.rate, total: audio.duration };
  else if (end.blocks === 0) outcome.error = `In der Aufnahme "${file.name}" wurde kein Bandsignal gefunden`;
  return outcome;
}

// The readers of pieces: one for every processor but two, for the path readers and the
// main reader (each path's assembly takes about a quarter of what reading the pieces
// takes), MostPieceReaders at most.
function PieceReaders() {
  return Math.max(1, Math.min(MostPieceReaders, (navigator.hardwareConcurrency || 1) - 2));
}

export async function OpenRecordings(files) {
  SetReading(true);
  cancelRequested = false;
  // A reader per file; where a long recording is read in pieces, PieceReaders().
  const readers = PieceReaders();
  const pieced = await Promise.all(files.map((f) => InPieces(f, readers)));
  const pool = ReadingPool(pieced.some((p) => p) ? readers : files.length);
  Status(files.length > 1 ? `${files.length} Aufnahmen werden gelesen …` : `${files[0].name} wird gelesen …`);
  // Each reader of the pool takes the next job (a piece of a recording read in pieces),
  // else the next file, until none is left.
  const outcomes = new Array(files.length).fill(null);
  reading = [];
  readingStarted = performance.now();
  ShowProgress();
  let next = 0;
  const jobs = [];
  // Files whose header is read now (they may bring jobs), and a wake-up for the readers
  // waiting for them.
  let opening = 0;
  let Wake = () => {};
  let woken = new Promise((resolve) => { Wake = resolve; });
  const WakeAll = () => {
    Wake();
    woken = new Promise((resolve) => { Wake = resolve; });
  };
  await Promise.all(pool.map(async (reader) => {
    while ((jobs.length || next < files.length || opening > 0) && !cancelRequested) {
      if (jobs.length) {
        await jobs.shift().run(reader);
        continue;
      }
      if (next >= files.length) {
        await woken;
        continue;
      }
      const k = next++;
      const progress = { read: 0, total: 0 };
      reading.push(progress);
      ++opening;
      try {
        outcomes[k] = await ReadRecording(reader, k, files[k], pool.length, progress, jobs, () => {
          --opening;
          WakeAll();
        });
      } catch (e) {
        outcomes[k] = { error: e.message };
      }
    }
    WakeAll();
  }));
  // Joined in the order the files came in: the merge is the one of reading them in turn.
  for (let k = 0; k < outcomes.length; ++k) {
    if (outcomes[k] && outcomes[k].joined !== undefined) {
      outcomes[k] = await EndJoined(outcomes[k], files[k], outcomes[k].samples[0].source, reading[k])
        .catch((e) => ({ error: e.message }));
      // Read whole after all (bytes): put below, as any other.
      if (outcomes[k].samples && !outcomes[k].bytes) recordingSamples.push(...outcomes[k].samples);
    }
    const o = outcomes[k];
    if (!o) continue;
    if (o.bytes) {
      const put = await Ask({ kind: 'put', bytes: o.bytes }, [o.bytes.buffer]);
      if (put.error) ShowMessage(put.error);
      else recordingSamples.push(...o.samples);
    }
    if (o.error) ShowMessage(o.error);
    // As the reading window: a recording that could not be read to its end.
    for (const warning of o.warnings || []) ShowMessage(`Warnung: ${warning}`);
  }
  EndExtraReaders();
  await ShowReport(true);
  if (cancelRequested) {
    const text = CancelText(files, outcomes);
    Status(`${$('status').textContent} ${text}`);
    ShowMessage(text);
  }
  reading = [];
  SetReading(false);
}

export function SetReading(busy) {
  $('read-progress').hidden = !busy;
  $('read-cancel').disabled = !busy;
  $('open-recordings').disabled = busy;
  $('record').disabled = busy;
  $('clear').disabled = busy;
}

// While the files are chosen, the readers a long recording takes start (a worker needs
// about a tenth of a second to start and load its core, which the reading would wait
// for); where none is chosen, they end again.
$('open-recordings').addEventListener('click', () => {
  if (PieceReaders() > 1) {
    ReadingPool(PieceReaders());
    PathReaders(facts.readingPaths);
  }
  $('recording-files').click();
});
$('recording-files').addEventListener('cancel', () => EndExtraReaders());
$('recording-files').addEventListener('change', (e) => {
  const files = [...e.target.files];
  e.target.value = '';
  if (files.length) OpenRecordings(files);
});
$('read-cancel').addEventListener('click', () => {
  cancelRequested = true;
  $('read-cancel').disabled = true;
});
$('clear').addEventListener('click', async () => {
  // A fresh reader: the memory of the recordings read goes back to the system.
  RestartReader();
  recordingSamples = [];
  await ShowReport(true);
});

export async function ShowReport(withOverview) {
  const report = await Ask({ kind: 'report', overview: withOverview });
  if (report.error) return ShowMessage(report.error);
  if (withOverview) lastReport = report;
  const body = $('files').tBodies[0];
  body.replaceChildren();
  report.files.forEach((f, i) => {
    const row = body.insertRow();
    row.insertCell().textContent = f.path;
    const h = report.headers[i];
    const view = report.view.files[i];
    row.insertCell().textContent = (h ? `${h.kind} ${h.fileName}  AADR ${h.aadr}  EADR ${h.eadr}  SADR ${h.sadr}` : 'Kopf fehlt oder fehlerhaft') +
      (view.partLines.length ? `; ${view.partLines.join('; ')}` : '');
    row.insertCell().textContent = f.timing;
    // The state and the good blocks in the words of the reading window's list.
    row.insertCell().textContent = `${view.row.state}: ${view.row.blocks} Blöcken gut` +
      (view.missingText.length ? `, ${view.missingText.join(', ')}` : '');
    const cell = row.insertCell();
    const button = document.createElement('button');
    button.type = 'button';
    button.textContent = 'Laden';
    button.setAttribute('aria-label', `${f.path} laden`);
    button.addEventListener('click', async () => {
      const answer = await Ask({ kind: 'file', index: i });
      if (answer.error) return ShowMessage(answer.error);
      Download(answer.bytes, answer.name);
    });
    cell.appendChild(button);
    const show = document.createElement('button');
    show.type = 'button';
    show.className = 'show-content';
    show.textContent = 'Inhalt';
    show.setAttribute('aria-label', `Inhalt von ${f.path} zeigen`);
    show.addEventListener('click', () => ShowFoundContent(i, f.path));
    row.insertCell().appendChild(show);
    // Each cell named by its column, for the phone's layout of one card per file.
    const heads = [...$('files').tHead.rows[0].cells].map((c) => c.textContent);
    [...row.cells].forEach((c, k) => { c.dataset.label = heads[k]; });
  });
  $('files').hidden = report.files.length === 0;
  $('summary').textContent = report.summary;
  if (withOverview) DrawRecordings($('recordings'), report, ShowBlock, facts.words, (s, n, w) => core.Ticks(s, n, w));
  // While a recording runs, what was found so far; the verdict comes at its end.
  Status(withOverview ? report.foundLine : report.view.soFarLine);
  return report;
}

// What found file index holds, each line from a damaged block marked.
let contentIndex = -1;
let contentName = '';
async function ShowFoundContent(index, name) {
  contentIndex = index;
  contentName = name;
  const answer = await Ask({ kind: 'content', index, hex: $('found-content-hex').checked });
  $('found-content').hidden = false;
  $('found-content-name').textContent = `Inhalt von ${name}`;
  ShowContent($('found-content-title'), $('found-content-lines'), answer);
}
$('found-content-hex').addEventListener('change', () => {
  if (contentIndex >= 0) ShowFoundContent(contentIndex, contentName);
});

// The detail of one block: why it is bad and its waveform around the fault.
async function ShowBlock(title, block) {
  const box = $('detail');
  box.hidden = false;
  const words = facts.words;
  $('detail-title').textContent = `${title} – ${words.state[block.state] || block.state}`;
  // The core's words for the block, as the reading window shows them.
  const lines = block.detail || [];
  $('detail-text').textContent = lines.join(' · ');
  const detail = await DetailSamples(recordingSamples[block.recordingIndex], block);
  const shown = DrawDetail($('detail-wave'), detail, null, lastReport && lastReport.view.legend);
  box.scrollIntoView({ block: 'nearest' });
  // What the reader took each wave shown for, drawn under the wave when it comes.
  if (shown && block.state !== 'missing') {
    const waves = await Ask({ kind: 'waves', recording: block.recordingIndex, start: block.start, from: shown.from, to: shown.to });
    if (!waves.error && lastReport) {
      DrawDetail($('detail-wave'), detail, waves, lastReport.view.legend);
      WaveLegend($('detail-legend'), lastReport.view.legend);
    }
  }
}

// The samples the detail shows: 25 ms either side of a block's fault (or its start).
// On a canvas narrower than DetailWidth pixels (a phone) the time shown shrinks with it,
// so that each wave stays wide enough to be seen.
const DetailWidth = 600;
async function DetailSamples(recording, block) {
  if (!recording) return null;
  const { source, channel } = recording;
  const rate = source.rate;
  // A missing block: around the place where it should have been.
  const centre = block.faultSample ?? block.firstSample ?? Math.round(block.start * rate);
  const share = Math.min(1, ($('detail-wave').clientWidth || DetailWidth) / DetailWidth);
  const half = Math.round(rate * 0.025 * share);
  const from = Math.max(0, centre - half), to = Math.min(source.length, centre + half);
  return { rate, from, centre, samples: (await source.Read(from, to))[channel] };
}
