// SPDX-License-Identifier: MIT
// Recording from the microphone or line-in: the capture, its level, the live reading.
import { $, Ask, core, Download, ShowMessage, Status } from './page.js';
import { recordingSamples, SetReading, ShowReport } from './reading.js';
import { HeldSamples } from './audio_format.js';

// Captured samples go to the reader in pieces of about a tenth of a second.
const CaptureChunkSeconds = 0.1;
// What the browser keeps of the input while the page is held up (a busy machine), in
// its frames of usually 10 ms: a minute.
const CaptureQueueFrames = 6000;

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
  recordingSamples.push({ source: HeldSamples(c.rate, [samples]), channel: 0 });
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
