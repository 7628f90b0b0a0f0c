// SPDX-License-Identifier: MIT
// The page: opening, editing and saving a tape image (writing.js), playing its signal
// (playing.js), reading recordings (reading.js) from files or the microphone
// (capture.js), what they share (page.js) and the view of what was read (view.js). Every
// rule and message comes from the core (core.js); the page only shows and passes on.
// This file starts it.
import { TCore } from './core.js';
import { $, facts, SetCore, ShowMessage, Status } from './page.js';
import { MaxRecordingMinutes } from './reading.js';
import './writing.js';
import './playing.js';
import './capture.js';

// Start

async function Start() {
  if (typeof WebAssembly !== 'object') {
    Status('');
    return ShowMessage('Dieser Browser kann kein WebAssembly: Bandlauf läuft hier nicht');
  }
  try {
    SetCore(await TCore.Load());
  } catch (e) {
    Status('');
    return ShowMessage('Der Kern von Bandlauf lässt sich nicht laden: ' + (e && e.message ? e.message : e));
  }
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
