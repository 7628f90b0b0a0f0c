// SPDX-License-Identifier: MIT
// A long read shows how far it is and can be cancelled: the bar, the time read and left,
// "Abbrechen" (a touch target of 44 px, on a phone's width too); a cancelled read keeps
// the files found before and says what was not read.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, Launch, OpenPage, Serve, TakeMessage, TempDir } from './helpers.js';

let server, browser, page, dir;

function Signal(name, bytes) {
  const dump = path.join(dir, `${name}.bin`);
  fs.writeFileSync(dump, Buffer.from(Array.from({ length: bytes }, (_, i) => (i * 7 + bytes) & 0xff)));
  const tap = path.join(dir, `${name}.tap`);
  Cli('tap', dump, tap, '--name', `${name}.COM`);
  const wav = path.join(dir, `${name}.wav`);
  Cli('wav', tap, wav);
  return wav;
}

before(async () => {
  server = await Serve();
  browser = await Launch();
  // One reader, so that the files are read in turn and the cancel comes in the first.
  page = await OpenPage(browser, server.url, { width: 360, height: 640 },
    () => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 1 }));
  dir = TempDir();
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

test('a read cancelled after its first piece keeps the file found in it and says what was left', async () => {
  // ERST (3 blocks, a few seconds), a minute of silence, ZWEIT: the cancel comes after
  // the first seconds, before ZWEIT.
  const recording = path.join(dir, 'band.wav');
  const [first, second] = [Signal('ERST', 300), Signal('ZWEIT', 300)];
  const silent = path.join(dir, 'mitte.wav');
  execFileSync('sox', ['-n', '-r', '22050', '-b', '8', silent, 'trim', '0', '60']);
  execFileSync('sox', [first, silent, second, recording]);
  const other = Signal('ANDERE', 300);
  // The user's click on "Abbrechen" as soon as the first progress shows; what the page
  // looked like then.
  await page.evaluate(() => {
    window.seen = null;
    new MutationObserver((_, observer) => {
      if (!document.getElementById('read-time').textContent) return;
      observer.disconnect();
      const box = (id) => document.getElementById(id).getBoundingClientRect();
      window.seen = {
        hidden: document.getElementById('read-progress').hidden,
        text: document.getElementById('read-time').textContent,
        cancel: { width: box('read-cancel').width, height: box('read-cancel').height, right: box('read-cancel').right },
        bar: box('read-bar').width,
        pageWidth: document.documentElement.scrollWidth,
      };
      document.getElementById('read-cancel').click();
    }).observe(document.getElementById('read-time'), { childList: true, characterData: true, subtree: true });
  });
  await ChooseFiles(page, '#recording-files', [recording, other]);
  await page.waitForFunction(() => !document.getElementById('open-recordings').disabled && !document.getElementById('message').hidden,
    { timeout: 60000 });
  const seen = await page.evaluate(() => window.seen);
  assert.equal(seen.hidden, false);
  assert.match(seen.text, /^0:10 von 1:\d\d gelesen, noch etwa \d+:\d\d$/);
  assert.ok(seen.cancel.width >= 44 && seen.cancel.height >= 44, JSON.stringify(seen));
  assert.ok(seen.pageWidth <= 360 && seen.cancel.right <= 360 && seen.bar > 40, JSON.stringify(seen));
  assert.match(await TakeMessage(page),
    /^Lesen abgebrochen: von "band\.wav" sind 0:[12]0 von 1:\d\d gelesen; was bis dahin gefunden wurde, bleibt\. 1 weitere Aufnahme ist nicht gelesen\.$/);
  assert.match(await page.$eval('#status', (e) => e.textContent), /^1 Datei gefunden, 1 in Ordnung\. Lesen abgebrochen: /);
  const rows = await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent));
  assert.deepEqual(rows, ['ERST.COM.tap']);
  assert.equal(await page.$eval('#read-progress', (e) => e.hidden), true);
  // "Leeren" starts a fresh reader, which reads as before.
  await page.click('#clear');
  await page.waitForFunction(() => !document.getElementById('clear').disabled);
  await ChooseFiles(page, '#recording-files', [other]);
  await page.waitForFunction(() => /gefunden/.test(document.getElementById('status').textContent) &&
    !document.getElementById('open-recordings').disabled, { timeout: 60000 });
  assert.equal(await page.$eval('#status', (e) => e.textContent), '1 Datei gefunden, 1 in Ordnung.');
  assert.deepEqual(await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent)), ['ANDERE.COM.tap']);
});

test('a read in pieces cancelled keeps what the pieces before the cancel found', async () => {
  // Four processors: two readers take the pieces of a recording of ERST, 90 s of silence
  // and ZWEIT; the cancel comes when the first piece is read, the pieces after the
  // second are never read.
  const pieced = await OpenPage(browser, server.url, undefined,
    () => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 }));
  const recording = path.join(dir, 'lang.wav');
  const silent = path.join(dir, 'lang-mitte.wav');
  execFileSync('sox', ['-n', '-r', '22050', '-b', '8', silent, 'trim', '0', '90']);
  execFileSync('sox', [Signal('ERST', 300), silent, Signal('ZWEIT', 300), recording]);
  await pieced.evaluate(() => {
    window.piecesAsked = 0;
    const original = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (msg, ...rest) {
      if (msg && msg.kind === 'piece') ++window.piecesAsked;
      return original.call(this, msg, ...rest);
    };
    new MutationObserver((_, observer) => {
      if (!document.getElementById('read-time').textContent) return;
      observer.disconnect();
      document.getElementById('read-cancel').click();
    }).observe(document.getElementById('read-time'), { childList: true, characterData: true, subtree: true });
  });
  await ChooseFiles(pieced, '#recording-files', [recording]);
  await pieced.waitForFunction(() => !document.getElementById('open-recordings').disabled && !document.getElementById('message').hidden,
    { timeout: 60000 });
  assert.ok(await pieced.evaluate(() => window.piecesAsked) >= 2);
  assert.match(await TakeMessage(pieced),
    /^Lesen abgebrochen: von "lang\.wav" sind 0:[1-4]\d von 1:4\d gelesen; was bis dahin gefunden wurde, bleibt\.$/);
  assert.deepEqual(await pieced.$$eval('#files tbody tr', (trs) => trs.map((tr) => tr.cells[0].textContent)), ['ERST.COM.tap']);
  assert.match(await pieced.$eval('#status', (e) => e.textContent), /^1 Datei gefunden, 1 in Ordnung\. Lesen abgebrochen: /);
  await pieced.close();
});

test('a recording file that changes while it is read in pieces is named with the place it could no longer be read from', async () => {
  // The file is cut short on the disk as soon as the first piece is read: the pieces
  // read after that fail, and the page says from where, as for a file read whole.
  const pieced = await OpenPage(browser, server.url, undefined,
    () => Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 }));
  const recording = path.join(dir, 'wechsel.wav');
  const silent = path.join(dir, 'wechsel-mitte.wav');
  execFileSync('sox', ['-n', '-r', '22050', '-b', '8', silent, 'trim', '0', '90']);
  execFileSync('sox', [Signal('ERST', 300), silent, Signal('ZWEIT', 300), recording]);
  await pieced.exposeFunction('CutRecording', () => fs.truncateSync(recording, 1000));
  await pieced.evaluate(() => {
    new MutationObserver((_, observer) => {
      if (!document.getElementById('read-time').textContent) return;
      observer.disconnect();
      window.CutRecording();
    }).observe(document.getElementById('read-time'), { childList: true, characterData: true, subtree: true });
  });
  await ChooseFiles(pieced, '#recording-files', [recording]);
  await pieced.waitForFunction(() => !document.getElementById('open-recordings').disabled && !document.getElementById('message').hidden,
    { timeout: 60000 });
  assert.match(await TakeMessage(pieced), /^Die Aufnahme "wechsel\.wav" ließ sich ab [01]:\d\d nicht mehr lesen\.$/);
  await pieced.close();
});

test('the readers of pieces start while the files are chosen, and end again where none is chosen', async () => {
  // Six processors: four readers of pieces (the first one always there) and the four path
  // readers, besides the main reader.
  const counted = await OpenPage(browser, server.url, undefined, () => {
    Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 6 });
    window.live = 0;
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        ++window.live;
      }
      terminate() {
        --window.live;
        super.terminate();
      }
    };
  });
  const Live = () => counted.evaluate(() => window.live);
  assert.equal(await Live(), 2);
  const [chooser] = await Promise.all([counted.waitForFileChooser(), counted.click('#open-recordings')]);
  assert.equal(await Live(), 2 + 3 + 4);
  await chooser.cancel();
  await counted.waitForFunction(() => window.live === 2, { timeout: 10000 });
  await counted.close();
});
