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
export function Ask(msg, transfer = []) {
  return new Promise((resolve) => {
    const id = nextRequest++;
    pending.set(id, resolve);
    worker.postMessage({ id, ...msg }, transfer);
  });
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

// What a file holds, as the core gives it (the lines of `bandlauf-cli list`): a title and
// one line each, a line from a block that is not good marked, its blocks as a tooltip.
export function ShowContent(titleBox, linesBox, answer) {
  linesBox.replaceChildren();
  if (answer.error) {
    titleBox.textContent = answer.error;
    return;
  }
  let damaged = 0;
  for (const line of answer.lines) {
    const row = document.createElement('span');
    row.className = 'content-line';
    row.textContent = line.shown;
    if (line.damage) {
      ++damaged;
      row.classList.add('damaged');
      row.title = line.damage;
    }
    linesBox.appendChild(row);
  }
  let title = `${answer.viewName}, ${answer.lines.length} Zeilen`;
  if (damaged) title += `, davon ${damaged} aus Blöcken, die nicht gut sind`;
  if (!answer.disassembler && answer.view === 'hex') title += ' (die Seite hat keinen Disassembler)';
  titleBox.textContent = title;
}
