// SPDX-License-Identifier: MIT
// Playing the signal through Web Audio: progress, "Ende", the screen kept awake.
import { $, core, facts, ShowMessage, Status } from './page.js';
import { Volume, VolumeMessage } from './writing.js';

// Playing

// Silence played after the signal before the output closes, beyond the latency the
// browser reports (which a busy device may exceed).
const DrainMargin = 0.5;
// Silence before the signal, seconds.
const StartSilence = 0.5;

let playing = null; // {context, source, timer, wakeLock, total}
// The output running, or null.
export function Playing() {
  return playing;
}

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
