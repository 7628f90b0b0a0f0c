// SPDX-License-Identifier: MIT
// Reading recordings in the readers' workers, the found files, the view of what was read.
import { $, Ask, core, facts, Download, ReadingPool, RestartReader, ShowContent, ShowMessage, Status } from './page.js';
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

// Reads one recording file with reader (one of the pool) and takes what it read from it.
// (When the core can join pieces of one recording read apart, this is where a long
// recording is cut into pieces for several readers of the pool and joined again.)
// Answers {bytes: the recordings for the main reader, samples: where the detail finds their
// samples, stopped: {read, total} in seconds when cancelled, error: German message}.
async function ReadRecordingFile(reader, file, progress) {
  const audio = await DecodeRecording(file);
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
  const end = await reader.Ask({ kind: 'end' });
  if (end.error) throw new Error(end.error);
  const taken = await reader.Ask({ kind: 'take' });
  if (taken.error) throw new Error(taken.error);
  const outcome = { bytes: taken.bytes, samples: Array.from({ length: audio.channels }, (_, c) => ({ source: audio, channel: c })) };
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

export async function OpenRecordings(files) {
  SetReading(true);
  cancelRequested = false;
  const pool = ReadingPool(files.length);
  Status(files.length > 1 ? `${files.length} Aufnahmen werden gelesen …` : `${files[0].name} wird gelesen …`);
  // Each reader of the pool takes the next file until none is left.
  const outcomes = new Array(files.length).fill(null);
  reading = [];
  readingStarted = performance.now();
  ShowProgress();
  let next = 0;
  await Promise.all(pool.map(async (reader) => {
    while (next < files.length && !cancelRequested) {
      const k = next++;
      const progress = { read: 0, total: 0 };
      reading.push(progress);
      try {
        outcomes[k] = await ReadRecordingFile(reader, files[k], progress);
      } catch (e) {
        outcomes[k] = { error: e.message };
      }
    }
  }));
  // Joined in the order the files came in: the merge is the one of reading them in turn.
  for (const o of outcomes) {
    if (!o) continue;
    if (o.bytes) {
      const put = await Ask({ kind: 'put', bytes: o.bytes }, [o.bytes.buffer]);
      if (put.error) ShowMessage(put.error);
      else recordingSamples.push(...o.samples);
    }
    if (o.error) ShowMessage(o.error);
  }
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

$('open-recordings').addEventListener('click', () => $('recording-files').click());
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
