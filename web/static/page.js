// SPDX-License-Identifier: MIT
// What every part of the page shares: the core (set once it is loaded), the reader in
// its worker, the message box and its questions, the status line, downloads.

export const $ = (id) => document.getElementById(id);

// The core and what it tells of itself, for every part (set by SetCore at the start).
export let core = null;
export let facts = null;
export function SetCore(loaded) {
  core = loaded;
  facts = loaded.Facts();
}
let worker = null;
let nextRequest = 1;
const pending = new Map();
function StartReader() {
  worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
  worker.onmessage = (event) => {
    const { id, ...answer } = event.data;
    const done = pending.get(id);
    pending.delete(id);
    if (done) done(answer);
  };
}
StartReader();
// Asks the reader; transfer: buffers handed over without a copy.
export function Ask(msg, transfer = []) {
  return new Promise((resolve) => {
    const id = nextRequest++;
    pending.set(id, resolve);
    worker.postMessage({ id, ...msg }, transfer);
  });
}
// Ends the reader and starts a fresh one: a WebAssembly memory never shrinks, so this
// alone gives back what the recordings read took. Questions still open are answered
// with nothing.
export function RestartReader() {
  worker.terminate();
  for (const done of pending.values()) done({});
  pending.clear();
  StartReader();
}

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

export function ShowMessage(text) {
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
export function AskYesNo(text) {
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

export function Status(text) {
  $('status').textContent = text;
}

// A download of bytes under a name.
export function Download(bytes, name, type = 'application/octet-stream') {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  document.body.appendChild(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 60000);
}
