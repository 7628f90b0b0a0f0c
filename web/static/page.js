// SPDX-License-Identifier: MIT
// What every part of the page shares: the core (set once it is loaded), the readers in
// their workers, the message box and its questions, the status line, downloads.

import { CompiledCore } from './core.js';

export const $ = (id) => document.getElementById(id);

// The core and what it tells of itself, for every part (set by SetCore at the start).
export let core = null;
export let facts = null;
export function SetCore(loaded) {
  core = loaded;
  facts = loaded.Facts();
}
// A reader: the core's block reader in a worker of its own, asked by messages.
class TReader {
  constructor() {
    this.next = 1;
    this.pending = new Map();
    this.Start();
  }

  Start() {
    this.worker = new Worker(new URL('./worker.js', import.meta.url), { type: 'module' });
    // The core as the page compiled it, before any question (they wait for it).
    const worker = this.worker;
    CompiledCore().then((module) => worker.postMessage({ id: 0, kind: 'init', module }),
      () => worker.postMessage({ id: 0, kind: 'init', module: null }));
    this.worker.onmessage = (event) => {
      const { id, ...answer } = event.data;
      const done = this.pending.get(id);
      this.pending.delete(id);
      if (done) done(answer);
    };
  }

  // transfer: buffers handed over without a copy.
  Ask(msg, transfer = []) {
    return new Promise((resolve) => {
      const id = this.next++;
      this.pending.set(id, resolve);
      this.worker.postMessage({ id, ...msg }, transfer);
    });
  }

  // Questions still open are answered with nothing.
  End() {
    this.worker.terminate();
    for (const done of this.pending.values()) done({});
    this.pending.clear();
  }
}

// The main reader: it holds what was read, merges it and reports on it.
const reader = new TReader();
export function Ask(msg, transfer = []) {
  return reader.Ask(msg, transfer);
}

// The readers of recording files, one per processor the browser reports, each with its
// own core module: several recordings are read at once, one per reader, and handed to
// the main reader. (Pieces of one recording read side by side will take the same
// readers, once the core joins pieces.)
// ReadingPool(n): readers for n recordings at once (no more than the pool holds), each
// started when first needed.
let pool = null;
export function ReadingPool(wanted) {
  pool ||= [];
  const size = Math.min(wanted, Math.max(1, navigator.hardwareConcurrency || 1));
  while (pool.length < size) pool.push(new TReader());
  return pool.slice(0, size);
}
// The first reader of the pool starts with the page: its module is ready when a file comes.
ReadingPool(1);

// The joiners of a recording read in pieces, one per reading path of the core, each in a
// worker of its own (started when first needed): each joins the pieces and makes the
// blocks of its path, and the main reader chooses among the paths' copies.
let pathReaders = null;
export function PathReaders(paths) {
  pathReaders ||= Array.from({ length: paths }, () => new TReader());
  return pathReaders;
}

// After a reading: the readers of pieces and the path readers end, so that their memory
// (a core and a piece each) goes back; the pool's first reader stays, ready for the next.
export function EndExtraReaders() {
  for (const r of [...(pool || []).slice(1), ...(pathReaders || [])]) r.End();
  if (pool) pool.length = Math.min(pool.length, 1);
  pathReaders = null;
}

// Ends every reader and starts a fresh main reader: a WebAssembly memory never shrinks,
// so this alone gives back what the recordings read took.
export function RestartReader() {
  reader.End();
  reader.Start();
  for (const r of [...(pool || []), ...(pathReaders || [])]) r.End();
  pool = null;
  pathReaders = null;
  ReadingPool(1);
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
