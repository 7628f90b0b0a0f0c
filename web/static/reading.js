// SPDX-License-Identifier: MIT
// Reading recordings in the worker, the found files, the view of what was read.
import { $, Ask, core, facts, Download, ShowContent, ShowMessage, Status } from './page.js';
import { DrawRecordings, DrawDetail } from './view.js';

// The longest recording the page takes: a browser decodes a whole file at once and
// holds all its samples (30 minutes at 48 kHz, stereo: about 700 MB).
export const MaxRecordingMinutes = 30;
// Rate the page decodes recordings at (the browser resamples files to it).
const DecodeRate = 48000;

// Reading

// What the page holds of each recording read, for the detail view: its samples
// (first channel) and rate.
export let recordingSamples = [];
let lastReport = null;

function NotAudio(name) {
  return core.NotAudio(name);
}

async function ReadRecordingFile(file) {
  let audio;
  try {
    const context = new OfflineAudioContext(1, 1, DecodeRate);
    audio = await context.decodeAudioData(await file.arrayBuffer());
  } catch {
    throw new Error(NotAudio(file.name));
  }
  if (audio.duration > MaxRecordingMinutes * 60)
    throw new Error(`Die Aufnahme "${file.name}" ist länger als ${MaxRecordingMinutes} Minuten; die Seite nimmt höchstens ${MaxRecordingMinutes} Minuten an`);
  const begun = await Ask({ kind: 'begin', name: file.name, rate: audio.sampleRate, channels: audio.numberOfChannels });
  if (begun.error) throw new Error(begun.error);
  const channels = [];
  for (let c = 0; c < audio.numberOfChannels; ++c) channels.push(audio.getChannelData(c).slice());
  recordingSamples.push({ rate: audio.sampleRate, samples: audio.getChannelData(0) });
  for (let c = 1; c < audio.numberOfChannels; ++c)
    recordingSamples.push({ rate: audio.sampleRate, samples: audio.getChannelData(c) });
  await Ask({ kind: 'samples', channels }, channels.map((x) => x.buffer));
  const end = await Ask({ kind: 'end' });
  if (end.error) throw new Error(end.error);
  if (end.blocks === 0) throw new Error(`In der Aufnahme "${file.name}" wurde kein Bandsignal gefunden`);
}

export async function OpenRecordings(files) {
  SetReading(true);
  for (const file of files) {
    Status(`${file.name} wird gelesen …`);
    try {
      await ReadRecordingFile(file);
    } catch (e) {
      ShowMessage(e.message);
    }
  }
  await ShowReport(true);
  SetReading(false);
}

export function SetReading(busy) {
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
$('clear').addEventListener('click', async () => {
  await Ask({ kind: 'clear' });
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
function ShowBlock(title, block) {
  const box = $('detail');
  box.hidden = false;
  const words = facts.words;
  $('detail-title').textContent = `${title} – ${words.state[block.state] || block.state}`;
  // The core's words for the block, as the reading window shows them.
  const lines = block.detail || [];
  $('detail-text').textContent = lines.join(' · ');
  DrawDetail($('detail-wave'), recordingSamples[block.recordingIndex], block);
  box.scrollIntoView({ block: 'nearest' });
}
