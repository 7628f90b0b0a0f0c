// SPDX-License-Identifier: MIT
// The page: opening, editing and saving a tape image, playing its signal, reading
// recordings (files or the microphone) and the view of what was read. Every rule and
// message comes from the core (core.js); this file only shows and passes on.
import { TCore } from './core.js';
import { DrawRecordings, DrawDetail } from './view.js';

// The longest recording the page takes: a browser decodes a whole file at once and
// holds all its samples (30 minutes at 48 kHz, stereo: about 700 MB).
const MaxRecordingMinutes = 30;
// Rate the page decodes recordings at (the browser resamples files to it).
const DecodeRate = 48000;
// Captured samples go to the reader in pieces of about a tenth of a second.
const CaptureChunkSeconds = 0.1;
// What the browser keeps of the input while the page is held up (a busy machine), in
// its frames of usually 10 ms: a minute.
const CaptureQueueFrames = 6000;

const $ = (id) => document.getElementById(id);

let core = null;
let facts = null;
const worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
let nextRequest = 1;
const pending = new Map();
worker.onmessage = (event) => {
  const { id, ...answer } = event.data;
  const done = pending.get(id);
  pending.delete(id);
  if (done) done(answer);
};
// Asks the reader; transfer: buffers handed over without a copy.
function Ask(msg, transfer = []) {
  return new Promise((resolve) => {
    const id = nextRequest++;
    pending.set(id, resolve);
    worker.postMessage({ id, ...msg }, transfer);
  });
}

// ---------------------------------------------------------------------------
// Messages

function ErrorBoxText(text) {
  // As the window's error box: a full stop after a message that ends without one.
  return text && text[text.length - 1] > '.' ? text + '.' : text;
}

let messageReturn = null;
// The answer a question waits for (null while the box shows a message).
let messageAnswer = null;

// Messages that came while another was shown: each is shown in turn, none is lost.
const messageQueue = [];

function ShowMessage(text) {
  if (!$('message').hidden) {
    messageQueue.push(text);
    return;
  }
  messageReturn = document.activeElement;
  $('message-text').textContent = ErrorBoxText(text);
  $('message-ok').textContent = 'OK';
  $('message-no').hidden = true;
  $('message').hidden = false;
  $('message-ok').focus();
}

// A question as the window asks it: "Ja" or "Nein", "Nein" first in focus (it loses
// nothing). Resolves to true for "Ja".
function AskYesNo(text) {
  messageReturn = document.activeElement;
  $('message-text').textContent = text;
  $('message-ok').textContent = 'Ja';
  $('message-no').hidden = false;
  $('message').hidden = false;
  $('message-no').focus();
  return new Promise((resolve) => { messageAnswer = resolve; });
}

function CloseMessage(answer) {
  $('message').hidden = true;
  $('message-no').hidden = true;
  $('message-ok').textContent = 'OK';
  const resolve = messageAnswer;
  messageAnswer = null;
  if (messageReturn && messageReturn.focus) messageReturn.focus();
  if (resolve) resolve(answer);
  if (messageQueue.length && $('message').hidden) ShowMessage(messageQueue.shift());
}
$('message-ok').addEventListener('click', () => CloseMessage(true));
$('message-no').addEventListener('click', () => CloseMessage(false));

function Status(text) {
  $('status').textContent = text;
}

// A download of bytes under a name.
function Download(bytes, name, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}

// ---------------------------------------------------------------------------
// Writing: open, header, save

const headerFields = [
  ['name', 0],
  ['aadr', 1],
  ['sadr', 2],
];

function ShowHeader(h) {
  $('kind').textContent = h.kind || '...';
  $('name').value = h.fileName;
  $('aadr').value = h.aadr;
  $('eadr').value = h.eadr;
  $('sadr').value = h.sadr;
  $('first-block').value = String(h.firstBlock);
}

function EnableTape() {
  for (const id of ['name', 'aadr', 'eadr', 'sadr', 'first-block', 'save-name', 'save-kind', 'save'])
    $(id).disabled = false;
  $('output').disabled = playing !== null;
}

async function OpenTapeImage(file) {
  if (!file) return;
  const checked = core.CheckSize(file.size, file.name);
  if (checked.error) return ShowMessage(checked.error);
  const bytes = new Uint8Array(await file.arrayBuffer());
  const answer = core.Open(file.name, bytes);
  if (answer.error) return ShowMessage(answer.error);
  ShowHeader(answer);
  $('save-name').value = answer.saveName;
  $('save-kind').value = '1';
  EnableTape();
  Status(`${file.name} geöffnet: ${answer.kind}, ${answer.blocks === 1 ? '1 Block' : `${answer.blocks} Blöcke`}.`);
  for (const warning of answer.warnings) ShowMessage(warning);
}

$('open').addEventListener('click', () => $('open-file').click());
$('open-file').addEventListener('change', (e) => {
  OpenTapeImage(e.target.files[0]);
  e.target.value = '';
});
// The extensions of recordings: dropped anywhere, they are read, never opened as a tape.
const RecordingExtensions = /\.(wav|flac|ogg|oga|mp3|aif|aiff)$/i;

// Drops: a tape image on the tape box (not while the signal plays, as the window refuses
// it), recordings anywhere on the page; the browser never opens a dropped file itself.
function DroppedFiles(e) {
  return [...(e.dataTransfer ? e.dataTransfer.files : [])];
}
document.addEventListener('dragover', (e) => e.preventDefault());
document.addEventListener('drop', (e) => {
  e.preventDefault();
  $('drop').classList.remove('over');
  const files = DroppedFiles(e);
  if (!files.length) return;
  const recordings = files.filter((f) => RecordingExtensions.test(f.name));
  if (recordings.length) {
    if ($('open-recordings').disabled) return ShowMessage('Es wird gerade gelesen oder aufgenommen; die Aufnahmen bitte danach ziehen');
    return OpenRecordings(recordings);
  }
  if (!$('drop').contains(e.target)) return;
  if (playing) return ShowMessage('Während der Ausgabe lässt sich kein Bandabbild öffnen');
  OpenTapeImage(files[0]);
});
const drop = $('drop');
drop.addEventListener('dragover', (e) => {
  e.preventDefault();
  drop.classList.add('over');
});
drop.addEventListener('dragleave', () => drop.classList.remove('over'));

// An edit counts when its field is left (or Enter is pressed), as in the window.
for (const [id, field] of headerFields) {
  $(id).addEventListener('change', () => {
    const answer = core.Edit(field, $(id).value);
    if (answer.error) return ShowMessage(answer.error);
    $('eadr').value = answer.eadr;
    if (field === 1) $('aadr').value = answer.aadr;
  });
  $(id).addEventListener('keydown', (e) => {
    if (e.key === 'Enter') $(id).dispatchEvent(new Event('change'));
  });
}

// The volume typed, within its range; null when the field holds no whole number (an
// empty field is no volume 0).
function Volume() {
  const text = $('volume').value.trim();
  const v = Number(text);
  if (text === '' || !Number.isInteger(v)) return null;
  return Math.min(facts.volumeMax, Math.max(facts.volumeMin, v));
}

function VolumeMessage() {
  return `Die Lautstärke muss eine ganze Zahl von ${facts.volumeMin} bis ${facts.volumeMax} sein.`;
}

$('save').addEventListener('click', async () => {
  const volume = Volume();
  if (volume === null) return ShowMessage(VolumeMessage());
  const save = (confirmed) =>
    core.Save(Number($('save-kind').value), $('save-name').value, Number($('timing').value), volume, confirmed);
  let answer = save(false);
  if (answer.question) {
    if (!(await AskYesNo(answer.question))) return;
    answer = save(true);
  }
  if (answer.error) return ShowMessage(answer.error);
  Download(core.Out(), answer.name, answer.wav ? 'audio/wav' : 'application/octet-stream');
  Status(`${answer.name} gespeichert (${answer.size} Bytes).`);
});

// ---------------------------------------------------------------------------
// Playing

// Silence played after the signal before the output closes, beyond the latency the
// browser reports (which a busy device may exceed).
const DrainMargin = 0.5;
// Silence before the signal, seconds.
const StartSilence = 0.5;

let playing = null; // {context, source, timer, wakeLock, total}

function PlayedSamples(p) {
  // What has reached the speaker: the output's own clock where the browser has it.
  const stamp = p.context.getOutputTimestamp ? p.context.getOutputTimestamp() : null;
  const now = stamp && stamp.contextTime > 0 ? stamp.contextTime : p.context.currentTime;
  return Math.max(0, Math.min(p.total, Math.round((now - p.startTime) * facts.sampleRate)));
}

async function HoldScreen() {
  if (!('wakeLock' in navigator)) {
    $('wake').textContent = 'Dieser Browser kann den Bildschirm nicht wach halten: bitte den Bildschirm eingeschaltet lassen, bis die Ausgabe endet.';
    return null;
  }
  try {
    return await navigator.wakeLock.request('screen');
  } catch {
    $('wake').textContent = 'Der Bildschirm kann nicht wach gehalten werden: bitte eingeschaltet lassen, bis die Ausgabe endet.';
    return null;
  }
}

function SetRunning(running) {
  for (const id of ['open', 'save', 'output']) $(id).disabled = running;
  $('stop').disabled = !running;
}

async function StartOutput() {
  if (playing) return;
  if (!window.AudioContext) return ShowMessage('Dieser Browser kann keinen Ton ausgeben (Web Audio fehlt)');
  const volume = Volume();
  if (volume === null) return ShowMessage(VolumeMessage());
  $('progress').textContent = '';
  const answer = core.Signal(Number($('timing').value), volume);
  if (answer.error) return ShowMessage(answer.error);
  const samples = core.Out();
  let context;
  try {
    // The encoder's rate; the browser resamples only where the device needs it. Nothing
    // here is interactive: the browser's largest buffers, so that a busy phone does not
    // run dry.
    context = new AudioContext({ sampleRate: facts.sampleRate, latencyHint: 'playback' });
  } catch {
    context = new AudioContext({ latencyHint: 'playback' });
  }
  const buffer = context.createBuffer(1, Math.max(1, samples.length), facts.sampleRate);
  const data = buffer.getChannelData(0);
  for (let i = 0; i < samples.length; ++i) data[i] = (samples[i] - 128) / 128;
  const source = context.createBufferSource();
  source.buffer = buffer;
  source.connect(context.destination);
  await context.resume();
  // The signal begins after a moment of silence: a device that starts late or stumbles
  // while its stream starts up loses silence, not the lead-in.
  const p = { context, source, total: samples.length, startTime: context.currentTime + StartSilence, wakeLock: null };
  playing = p;
  SetRunning(true);
  $('stop').focus();
  source.onended = () => Drain(p);
  source.start(p.startTime);
  p.wakeLock = await HoldScreen();
  const show = () => {
    $('progress').textContent = core.Progress(PlayedSamples(p));
  };
  show();
  p.timer = setInterval(show, 100);
  Status('Ausgabe läuft.');
}

// The source has ended on the context's clock, but the device still holds what it has
// not played yet: closing the context now would cut the end of the last block. The
// context stays open until the output's clock has passed the last sample, and the
// device's latency once more.
function Drain(p) {
  if (playing !== p) return;
  const wait = () => {
    if (playing !== p) return;
    if (PlayedSamples(p) < p.total) return setTimeout(wait, 50);
    setTimeout(() => EndOutput(p), 1000 * ((p.context.outputLatency || 0) + DrainMargin));
  };
  wait();
}

function EndOutput(p) {
  if (playing !== p) return;
  playing = null;
  clearInterval(p.timer);
  const played = PlayedSamples(p);
  $('progress').textContent = core.Progress(played);
  $('progress').dataset.played = String(played);
  try {
    p.source.onended = null;
    p.source.stop();
  } catch {
    // already ended
  }
  p.context.close();
  if (p.wakeLock) p.wakeLock.release().catch(() => {});
  SetRunning(false);
  $('output').disabled = false;
  $('output').focus();
  Status('Ausgabe beendet.');
}

$('output').addEventListener('click', StartOutput);
$('stop').addEventListener('click', () => playing && EndOutput(playing));

// ---------------------------------------------------------------------------
// Reading

// What the page holds of each recording read, for the detail view: its samples
// (first channel) and rate.
let recordingSamples = [];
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

async function OpenRecordings(files) {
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

function SetReading(busy) {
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

async function ShowReport(withOverview) {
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
  DrawDetail($('detail-wave'), recordingSamples[block.recordingIndex], block);
  box.scrollIntoView({ block: 'nearest' });
}

// ---------------------------------------------------------------------------
// Recording from the microphone or line-in

let capture = null;

// The first channel of a frame from the track.
function FirstChannel(frame) {
  const samples = new Float32Array(frame.numberOfFrames);
  frame.copyTo(samples, { planeIndex: 0, format: 'f32-planar' });
  return samples;
}

// The capture straight from the track, where the browser can (MediaStreamTrackProcessor):
// it starts with the track and keeps what arrives while the page is held up, up to
// CaptureQueueFrames. Resolves with {rate, Run(take), Stop()} once the first samples are
// there; Run hands every frame's samples to take until Stop, the last ones included.
async function TrackCapture(stream) {
  const track = stream.getAudioTracks()[0];
  const reader = new MediaStreamTrackProcessor({ track, maxBufferSize: CaptureQueueFrames }).readable.getReader();
  let next = await reader.read();
  if (next.done) throw new Error('Der Eingang liefert keine Daten');
  return {
    rate: next.value.sampleRate,
    async Run(take) {
      for (; !next.done; next = await reader.read()) {
        take(FirstChannel(next.value));
        next.value.close();
      }
    },
    // The track ends; what it still holds is read before the stream closes.
    Stop() {
      track.stop();
    },
  };
}

// The capture through Web Audio (an AudioWorklet), for browsers without the above: it
// starts only once the worklet runs, and the browser drops input when its audio thread
// falls behind.
async function WorkletCapture(stream) {
  const context = new AudioContext();
  try {
    await context.audioWorklet.addModule(new URL('./capture-worklet.js', import.meta.url));
  } catch (e) {
    context.close();
    throw e;
  }
  const node = new AudioWorkletNode(context, 'bandlauf-capture', {
    processorOptions: { chunk: Math.round(context.sampleRate * CaptureChunkSeconds) },
  });
  let ended = null;
  return {
    rate: context.sampleRate,
    Run(take) {
      node.port.onmessage = (event) => take(event.data);
      context.createMediaStreamSource(stream).connect(node);
      return new Promise((resolve) => { ended = resolve; });
    },
    async Stop() {
      node.port.onmessage = null;
      stream.getTracks().forEach((t) => t.stop());
      await context.close();
      if (ended) ended();
    },
  };
}

// Cuts what the capture hands over into pieces of `size` samples for give; Flush gives
// the rest.
function Pieces(size, give) {
  let piece = new Float32Array(size);
  let at = 0;
  return {
    Take(samples) {
      for (let from = 0; from < samples.length;) {
        const n = Math.min(samples.length - from, size - at);
        piece.set(samples.subarray(from, from + n), at);
        at += n;
        from += n;
        if (at === size) {
          give(piece);
          piece = new Float32Array(size);
          at = 0;
        }
      }
    },
    Flush() {
      if (at) give(piece.slice(0, at));
      at = 0;
    },
  };
}

async function StartRecording() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia)
    return ShowMessage('Dieser Browser kann nicht aufnehmen');
  let stream;
  try {
    // The browser's voice processing destroys a tape signal: all of it off.
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false, channelCount: 1 },
    });
  } catch (e) {
    return ShowMessage(e && e.name === 'NotAllowedError'
      ? 'Der Zugriff auf das Mikrofon wurde verweigert: bitte in den Einstellungen des Browsers erlauben'
      : 'Es gibt kein Mikrofon oder keinen Eingang, der sich öffnen lässt');
  }
  let source;
  try {
    source = await (typeof MediaStreamTrackProcessor === 'function' ? TrackCapture(stream) : WorkletCapture(stream));
  } catch (e) {
    stream.getTracks().forEach((t) => t.stop());
    return ShowMessage('Der Eingang lässt sich nicht aufnehmen: ' + (e && e.message ? e.message : e));
  }
  const name = `Aufnahme ${new Date().toLocaleTimeString('de-DE')}`;
  const begun = await Ask({ kind: 'begin', name, rate: source.rate, channels: 1 });
  if (begun.error) {
    await source.Stop();
    return ShowMessage(begun.error);
  }
  const c = { source, chunks: [], rate: source.rate, reportTimer: null, sending: Promise.resolve(), running: null, pieces: null };
  let captured = 0;
  c.pieces = Pieces(Math.round(c.rate * CaptureChunkSeconds), (chunk) => {
    c.chunks.push(chunk.slice());
    captured += chunk.length;
    $('level-text').dataset.seconds = `${(captured / c.rate).toFixed(1)} s`;
    c.sending = c.sending.then(async () => {
      const answer = await Ask({ kind: 'samples', channels: [chunk], level: true }, [chunk.buffer]);
      if (answer.level) ShowLevel(answer.level);
    });
  });
  c.running = source.Run((samples) => c.pieces.Take(samples));
  capture = c;
  $('level-box').hidden = false;
  $('record').disabled = true;
  $('open-recordings').disabled = true;
  $('clear').disabled = true;
  $('record-stop').disabled = false;
  $('record-stop').focus();
  c.reportTimer = setInterval(() => ShowReport(false), 1000);
  Status('Aufnahme läuft.');
}

function ShowLevel(level) {
  $('level').value = Math.max(-60, level.peakDbfs);
  $('level-text').textContent = `${level.elapsedText}  ${level.text}`;
  $('level-warning').textContent = level.warning;
}

async function StopRecording() {
  const c = capture;
  if (!c) return;
  capture = null;
  clearInterval(c.reportTimer);
  await c.source.Stop();
  await c.running;
  c.pieces.Flush();
  await c.sending;
  const end = await Ask({ kind: 'end' });
  const total = c.chunks.reduce((n, x) => n + x.length, 0);
  const samples = new Float32Array(total);
  let at = 0;
  for (const x of c.chunks) {
    samples.set(x, at);
    at += x.length;
  }
  recordingSamples.push({ rate: c.rate, samples });
  lastCapture = { rate: c.rate, samples };
  $('capture-save').disabled = false;
  $('record-stop').disabled = true;
  SetReading(false);
  if (end.error) ShowMessage(end.error);
  else if (end.blocks === 0) ShowMessage('In der Aufnahme wurde kein Bandsignal gefunden');
  await ShowReport(true);
}

let lastCapture = null;
$('capture-save').addEventListener('click', () => {
  if (!lastCapture) return;
  const answer = core.CaptureWav(lastCapture.rate, lastCapture.samples);
  if (answer.error) return ShowMessage(answer.error);
  Download(core.Out(), 'aufnahme.wav', 'audio/wav');
});

$('record').addEventListener('click', StartRecording);
$('record-stop').addEventListener('click', StopRecording);

// ---------------------------------------------------------------------------
// Start

async function Start() {
  if (typeof WebAssembly !== 'object') {
    Status('');
    return ShowMessage('Dieser Browser kann kein WebAssembly: Bandlauf läuft hier nicht');
  }
  try {
    core = await TCore.Load();
  } catch (e) {
    Status('');
    return ShowMessage('Der Kern von Bandlauf lässt sich nicht laden: ' + (e && e.message ? e.message : e));
  }
  facts = core.Facts();
  facts.timings.forEach((name, i) => $('timing').add(new Option(name, String(i))));
  $('timing').value = String(facts.defaultTiming);
  $('volume').min = facts.volumeMin;
  $('volume').max = facts.volumeMax;
  $('volume').value = facts.volumeDefault;
  $('max-minutes').textContent = String(MaxRecordingMinutes);
  $('open').disabled = false;
  $('open-recordings').disabled = false;
  $('record').disabled = false;
  $('clear').disabled = false;
  if (!window.AudioContext) $('wake').textContent = 'Dieser Browser kann keinen Ton ausgeben (Web Audio fehlt).';
  document.body.dataset.ready = '1';
  Status('Bereit: ein Bandabbild oder Aufnahmen öffnen.');
  if ('serviceWorker' in navigator) navigator.serviceWorker.register('sw.js').catch(() => {});
}

Start();
