// SPDX-License-Identifier: MIT
// Reading in the page: three recordings of one tape, each damaged in another block, come
// out as one complete file equal to the tape; the view marks the damaged blocks, and a
// block lost from a recording where it should have been; bad recordings get clear German
// messages.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Cli, Launch, OpenPage, ReadRecordings, Serve, TakeMessage, TempDir } from './helpers.js';

let server, browser, page, dir, tape;

// A program of 2000 bytes as a tape file: 17 blocks.
function MakeTape() {
  const dump = path.join(dir, 'prog.bin');
  fs.writeFileSync(dump, Buffer.from(Array.from({ length: 2000 }, (_, i) => (i * 31 + (i >> 3)) & 0xff)));
  const tap = path.join(dir, 'prog.tap');
  Cli('tap', dump, tap, '--name', 'PROG.COM');
  return tap;
}

// The tape's WAV from the CLI with the blocks listed silenced (a dropout of 80 ms in the
// middle of each), as a recording at 44.1 kHz.
function DamagedRecording(name, blocks) {
  const wav = path.join(dir, `${name}-clean.wav`);
  Cli('wav', tape, wav);
  const bytes = fs.readFileSync(wav);
  // Where each block lies, from the CLI's reading of the clean signal.
  const out = fs.mkdtempSync(path.join(dir, 'clean-'));
  const blocksRead = JSON.parse(Cli('read', wav, '-o', out, '--json').toString()).files[0].blocks;
  for (const b of blocks) {
    const middle = Math.round((blocksRead[b].firstSample + blocksRead[b].lastSample) / 2) + 44;
    bytes.fill(128, middle, middle + Math.round(0.08 * 22050));
  }
  const damaged = path.join(dir, `${name}-22k.wav`);
  fs.writeFileSync(damaged, bytes);
  const recording = path.join(dir, `${name}.wav`);
  execFileSync('sox', [damaged, '-r', '44100', '-b', '16', recording]);
  return recording;
}

before(async () => {
  server = await Serve();
  browser = await Launch();
  page = await OpenPage(browser, server.url);
  dir = TempDir();
  tape = MakeTape();
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

const ReadInPage = (files) => ReadRecordings(page, files);

test('three recordings damaged in different blocks merge into the whole tape', async () => {
  const recordings = [DamagedRecording('a', [2]), DamagedRecording('b', [7]), DamagedRecording('c', [12])];
  // Each alone is not enough.
  for (const r of recordings) {
    const out = fs.mkdtempSync(path.join(dir, 'alone-'));
    let failed = false;
    try {
      Cli('read', r, '-o', out);
    } catch {
      failed = true;
    }
    assert.ok(failed, `${r} allein ist schon vollständig: der Test prüft so kein Zusammenführen`);
  }
  await ReadInPage(recordings);
  // The closing line of the CLI's summary.
  assert.equal(await page.$eval('#status', (e) => e.textContent), '1 Datei gefunden, 1 in Ordnung.');
  const rows = await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.equal(rows.length, 1, JSON.stringify(rows));
  assert.equal(rows[0][0], 'PROG.COM.tap');
  assert.match(rows[0][3], /^in Ordnung/);
  const bytes = await page.DownloadOf('#files tbody button', 'PROG.COM.tap');
  assert.deepEqual(bytes, fs.readFileSync(tape));
  // Every recording has its strip, and its damaged block is listed and shows its detail.
  assert.equal(await page.$$eval('#recordings figure', (f) => f.length), 3);
  const listed = await page.$$eval('#recordings button.block', (b) => b.map((x) => x.textContent));
  for (const n of ['02', '07', '0C']) assert.ok(listed.some((t) => t.includes(`Block ${n}:`)), `Block ${n} fehlt in ${listed}`);
  // Each damaged copy says what took its place: the file is whole.
  for (const t of listed) assert.match(t, /ersetzt durch die Kopie aus [bca]\.wav$/);
  await page.click('#recordings button.block');
  const detail = await page.$eval('#detail-text', (e) => e.textContent);
  // Places as the window and the CLI show them: m:ss.s, never seconds.
  assert.match(detail, /Grund: (Prüfsumme falsch|Welle unsicher|Signal abgeschnitten), ab \d+:\d\d\.\d(?!\d)/);
  assert.match(detail, /ersetzt durch die Kopie aus [bc]\.wav/);
  assert.doesNotMatch(detail, /\d s\b/);
  // Under the wave, what the reader took the waves for: the bytes read clearly there are
  // the tape's bytes, in their order.
  await page.waitForFunction(() => document.getElementById('detail-legend').childElementCount > 0, { timeout: 10000 });
  const label = await page.$eval('#detail-wave', (e) => e.getAttribute('aria-label'));
  // The longest run of bytes read clearly, one after the other.
  const runs = label.replace(/^.*gelesene Bytes: /, '').split(/ (?![(])/)
    .reduce((all, t) => (/^[0-9A-F]{2}$/.test(t) ? all[all.length - 1].push(t) : all.push([]), all), [[]]);
  const shown = runs.reduce((a, b) => (b.length > a.length ? b : a));
  assert.ok(shown.length >= 2, label);
  const hex = fs.readFileSync(tape).toString('hex').toUpperCase().match(/../g).join(' ');
  assert.ok(hex.includes(shown.join(' ')), `${shown.join(' ')} liegt nicht so auf dem Band`);
  const caption = await page.$eval('#recordings figcaption', (e) => e.textContent);
  assert.match(caption, / – \d+:\d\d\.\d, /);
});

// Numbered as the archives number them: a BASIC program 01 02 03 FF is one file, and a
// loader 00 01 FF with the part it reads itself (01 02 FF) one file of two parts.
test('a BASIC program numbered 01 ... FF and a program of two parts read as one file each', async () => {
  const block = (n, data) => Buffer.concat([Buffer.from([n]), Buffer.concat([data, Buffer.alloc(128)]).subarray(0, 128)]);
  const basicHeader = Buffer.alloc(13);
  basicHeader.fill(0xd3, 0, 3);
  basicHeader.write('SPIEL   ', 3, 'latin1');
  basicHeader.writeUInt16LE(115 + 3 * 128, 11);
  const loaderHeader = Buffer.alloc(23);
  loaderHeader.write('LADER', 0, 'latin1');
  loaderHeader.write('COM', 8, 'latin1');
  loaderHeader[16] = 3;
  loaderHeader.writeUInt16LE(0x300, 17);
  loaderHeader.writeUInt16LE(0x300 + 2 * 128, 19);
  loaderHeader.writeUInt16LE(0x300, 21);
  const fill = (n) => Buffer.from(Array.from({ length: 128 }, (_, i) => (i * 13 + n * 29) & 0xff));
  const basic = [block(1, Buffer.concat([basicHeader, fill(9)])), block(2, fill(2)), block(3, fill(3)), block(0xff, fill(4))];
  const loader = [block(0, loaderHeader), block(1, fill(5)), block(0xff, fill(6)), block(1, fill(7)), block(0xff, fill(8))];
  const magic = Buffer.concat([Buffer.from([0xc3]), Buffer.from('KC-TAPE by AF. ', 'latin1')]);
  const tap = path.join(dir, 'archiv.tap');
  fs.writeFileSync(tap, Buffer.concat([magic, ...basic, ...loader]));
  const wav = path.join(dir, 'archiv.wav');
  Cli('wav', tap, wav);
  await ReadInPage([wav]);
  assert.equal(await page.$eval('#status', (e) => e.textContent), '2 Dateien gefunden, 2 in Ordnung.');
  const rows = await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((c) => c.textContent)));
  assert.deepEqual(rows.map((r) => r[0]), ['SPIEL.SSS.tap', 'LADER.COM.tap']);
  assert.match(rows[1][1], /; Teil 2 ohne eigenen Kopfblock: Block 01 bis FF \(2 Blöcke\)$/);
  assert.deepEqual(await page.DownloadOf('#files tbody tr:nth-child(1) button', 'SPIEL.SSS.tap'), Buffer.concat([magic, ...basic]));
  assert.deepEqual(await page.DownloadOf('#files tbody tr:nth-child(2) button', 'LADER.COM.tap'), Buffer.concat([magic, ...loader]));
});

test('a block lost from the recording is marked missing on the strip, between its neighbours', async () => {
  // Block 5 silenced from its start to its end: the file comes out with a hole.
  const wav = path.join(dir, 'loch-clean.wav');
  Cli('wav', tape, wav);
  const bytes = fs.readFileSync(wav);
  const out = fs.mkdtempSync(path.join(dir, 'clean-'));
  const blocks = JSON.parse(Cli('read', wav, '-o', out, '--json').toString()).files[0].blocks;
  bytes.fill(128, blocks[5].firstSample + 44, blocks[5].lastSample + 44);
  const recording = path.join(dir, 'loch.wav');
  fs.writeFileSync(recording, bytes);
  await ReadInPage([recording]);
  await TakeMessage(page);
  const listed = await page.$$eval('#recordings button.block', (b) => b.map((x) => x.textContent));
  assert.deepEqual(listed, ['PROG.COM.tap Block 05: fehlt']);
  // The file's row and the summary name it in the words of the CLI's summary.
  assert.match(await page.$eval('#files', (e) => e.textContent), /, Block 05 fehlt/);
  assert.match(await page.$eval('#summary', (e) => e.textContent), /\n  Block 05 fehlt\n/);
  // Its mark lies in the missing colour between the ends of blocks 4 and 6.
  const seconds = (bytes.length - 44) / 22050;
  const between = (blocks[4].lastSample + blocks[6].firstSample) / 2 / 22050;
  const colour = await page.$eval('#recordings canvas', (c, at) => {
    const scale = c.width / c.getBoundingClientRect().width;
    // The band of marks lies over the time axis (16 px), under the wave.
    const x = Math.round(at * c.width), y = Math.round(c.height - (16 + 9) * scale);
    return [...c.getContext('2d').getImageData(x, y, 1, 1).data];
  }, between / seconds);
  assert.deepEqual(colour, [0x8c, 0x8c, 0x8c, 255]); // the legend's "fehlt", as in the reading window
  await page.click('#recordings button.block');
  assert.match(await page.$eval('#detail-title', (e) => e.textContent), /Block 05 – fehlt$/);
});

// Recordings dropped on the reading area or on the tape box are read, never opened as a
// tape image (a WAV file would be a memory dump of a thousand blocks).
test('a recording dropped anywhere is read', async () => {
  const wav = path.join(dir, 'gezogen.wav');
  Cli('wav', tape, wav);
  const bytes = [...fs.readFileSync(wav)];
  for (const target of ['#recordings', '#drop']) {
    await page.click('#clear');
    await page.waitForFunction(() => !document.getElementById('clear').disabled);
    const before = await page.$eval('#name', (e) => e.value);
    await page.evaluate((selector, data) => {
      const t = new DataTransfer();
      t.items.add(new File([new Uint8Array(data)], 'gezogen.wav', { type: 'audio/wav' }));
      document.querySelector(selector).dispatchEvent(new DragEvent('drop', { dataTransfer: t, bubbles: true, cancelable: true }));
    }, target, bytes);
    await page.waitForFunction(() => /gefunden/.test(document.getElementById('status').textContent) &&
      !document.getElementById('open-recordings').disabled, { timeout: 60000 });
    assert.equal(await page.$eval('#status', (e) => e.textContent), '1 Datei gefunden, 1 in Ordnung.', target);
    assert.equal(await page.$eval('#name', (e) => e.value), before, target);
  }
});

test('recordings that are none, or hold no signal, get a German message', async () => {
  const junk = path.join(dir, 'kaputt.wav');
  fs.writeFileSync(junk, Buffer.from('RIFF nichts als Unsinn, keine Tonaufnahme'));
  const quiet = path.join(dir, 'still.wav');
  execFileSync('sox', ['-n', '-r', '22050', '-b', '16', quiet, 'trim', '0', '3']);
  const cases = [
    [junk, 'Datei "kaputt.wav" ist keine lesbare Tonaufnahme. Das Format ist unbekannt oder die Datei ist beschädigt.'],
    [quiet, 'In der Aufnahme "still.wav" wurde kein Bandsignal gefunden.'],
  ];
  for (const [file, message] of cases) {
    await ReadInPage([file]);
    assert.equal(await TakeMessage(page), message);
  }
});
