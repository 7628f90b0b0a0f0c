// SPDX-License-Identifier: MIT
// Reading recordings in the worker, the found files, the view of what was read.
import { $, Ask, core, facts, Download, RestartReader, ShowMessage, Status } from './page.js';
import { DrawRecordings, DrawDetail } from './view.js';

import { AudioFormat, FileSamples, HeldSamples } from './audio_format.js';

// The longest recording the page takes: a browser decodes a whole file at once and
// holds all its samples (30 minutes at 48 kHz, stereo: about 700 MB). Checked from the
// file's header before decoding, where the format tells the length.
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
  if (format && format.seconds !== null && format.seconds > MaxRecordingMinutes * 60) throw TooLong(file.name);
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

function ShowProgress(read, total, left) {
  const bar = $('read-bar');
  if (read === null) {
    bar.removeAttribute('value'); // decoding: no measure of how far
    $('read-time').textContent = '';
    return;
  }
  bar.value = total > 0 ? read / total : 0;
  $('read-time').textContent = core.ReadProgress(read, total, left).text;
}

// Reads one recording file into the reader; answers how far it got when cancelled
// ({read, total} in seconds), else null.
async function ReadRecordingFile(file) {
  ShowProgress(null);
  const audio = await DecodeRecording(file);
  if (cancelRequested) return { read: 0, total: audio.duration };
  const begun = await Ask({ kind: 'begin', name: file.name, rate: audio.rate, channels: audio.channels });
  if (begun.error) throw new Error(begun.error);
  for (let c = 0; c < audio.channels; ++c) recordingSamples.push({ source: audio, channel: c });
  const piece = PieceSeconds * audio.rate;
  const started = performance.now();
  let at = 0;
  while (at < audio.length && !cancelRequested) {
    const end = Math.min(audio.length, at + piece);
    const pieces = await audio.Read(at, end);
    await Ask({ kind: 'samples', channels: pieces }, pieces.map((x) => x.buffer));
    at = end;
    const spent = performance.now() - started;
    ShowProgress(at / audio.rate, audio.duration, at < audio.length ? (spent / at) * (audio.length - at) / 1000 : 0);
  }
  const end = await Ask({ kind: 'end' });
  if (end.error) throw new Error(end.error);
  if (at < audio.length) return { read: at / audio.rate, total: audio.duration };
  if (end.blocks === 0) throw new Error(`In der Aufnahme "${file.name}" wurde kein Bandsignal gefunden`);
  return null;
}

export async function OpenRecordings(files) {
  SetReading(true);
  cancelRequested = false;
  let cancel = null;
  for (const [k, file] of files.entries()) {
    Status(files.length > 1 ? `${file.name} wird gelesen … (${k + 1} von ${files.length})` : `${file.name} wird gelesen …`);
    try {
      const stopped = await ReadRecordingFile(file);
      if (stopped) {
        cancel = { name: file.name, ...stopped, left: files.length - k - 1 };
        break;
      }
    } catch (e) {
      ShowMessage(e.message);
    }
    if (cancelRequested) {
      cancel = { name: file.name, read: null, left: files.length - k - 1 };
      break;
    }
  }
  await ShowReport(true);
  if (cancel) {
    const times = cancel.read === null ? null : core.ReadProgress(cancel.read, cancel.total, -1);
    const what = times ? `von "${cancel.name}" sind ${times.read} von ${times.total} gelesen` : `"${cancel.name}" ist ganz gelesen`;
    const rest = cancel.left === 1 ? ' 1 weitere Aufnahme ist nicht gelesen.' :
      cancel.left > 1 ? ` ${cancel.left} weitere Aufnahmen sind nicht gelesen.` : '';
    const text = `Lesen abgebrochen: ${what}; was bis dahin gefunden wurde, bleibt.${rest}`;
    Status(`${$('status').textContent} ${text}`);
    ShowMessage(text);
  }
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

// The detail of one block: why it is bad and its waveform around the fault.
function ShowBlock(title, block) {
  const box = $('detail');
  box.hidden = false;
  const words = facts.words;
  $('detail-title').textContent = `${title} – ${words.state[block.state] || block.state}`;
  // The core's words for the block, as the reading window shows them.
  const lines = block.detail || [];
  $('detail-text').textContent = lines.join(' · ');
  DetailSamples(recordingSamples[block.recordingIndex], block).then((samples) => DrawDetail($('detail-wave'), samples));
  box.scrollIntoView({ block: 'nearest' });
}

// The samples the detail shows: 25 ms either side of a block's fault (or its start).
async function DetailSamples(recording, block) {
  if (!recording) return null;
  const { source, channel } = recording;
  const rate = source.rate;
  // A missing block: around the place where it should have been.
  const centre = block.faultSample ?? block.firstSample ?? Math.round(block.start * rate);
  const half = Math.round(rate * 0.025);
  const from = Math.max(0, centre - half), to = Math.min(source.length, centre + half);
  return { rate, from, centre, samples: (await source.Read(from, to))[channel] };
}
