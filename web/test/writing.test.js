// SPDX-License-Identifier: MIT
// Writing in the page: every example and a table of generated inputs (all five layouts)
// opened, edited and saved; the downloads equal bandlauf-cli's files, WAV for every
// timing and several volumes byte for byte; bad input gets the desktop's messages.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, examples, Launch, OpenPage, Serve, TakeMessage, TempDir } from './helpers.js';

let server, browser, page, dir;

before(async () => {
  server = await Serve();
  browser = await Launch();
  page = await OpenPage(browser, server.url);
  dir = TempDir();
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

// The inputs: the examples, and one generated file per layout the loader tells apart.
function Inputs() {
  const tap = fs.readFileSync(path.join(examples, 'hallo.tap'));
  const made = {
    'block.img': tap.subarray(16), // block image: blocks without the magic
    'zufall.dat': Buffer.from(Array.from({ length: 1000 }, (_, i) => (i * 7919 + 13) & 0xff)), // memory dump
    'kurz.tap': Buffer.concat([tap, Buffer.from([1, 2, 3, 4, 5])]), // tape file of a wrong length: warning
    'ohne.kcc': fs.readFileSync(path.join(examples, 'hallo.kcc')).subarray(0, 300), // data only, cut short
  };
  const inputs = fs.readdirSync(examples).map((n) => path.join(examples, n));
  for (const [name, bytes] of Object.entries(made)) {
    const file = path.join(dir, name);
    fs.writeFileSync(file, bytes);
    inputs.push(file);
  }
  return inputs;
}

async function Open(file) {
  await ChooseFiles(page, '#open-file', [file]);
  await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n), {}, path.basename(file));
}

async function SaveAs(entry, name) {
  await page.select('#save-kind', String(entry));
  await page.$eval('#save-name', (e, v) => { e.value = v; }, name);
}

// Saves and returns the download; where the page asks first (the file would not open as
// the same program, as the CLI warns), answers "Ja" as the CLI goes on.
async function SaveDownload(name) {
  let done = false;
  const answering = (async () => {
    while (!done) {
      if (await page.$eval('#message-no', (e) => !e.hidden)) {
        await page.click('#message-ok');
        return;
      }
      await new Promise((r) => setTimeout(r, 30));
    }
  })();
  try {
    return await page.DownloadOf('#save', name);
  } finally {
    done = true;
    await answering;
  }
}

async function Field(id, text) {
  await page.$eval(`#${id}`, (e, v) => {
    e.value = v;
    e.dispatchEvent(new Event('change'));
  }, text);
}

test('every layout opened, edited and saved equals the CLI', async () => {
  for (const input of Inputs()) {
    const base = path.basename(input).replace(/\.[^.]*$/, '');
    for (const edits of [[], ['--name', 'NEU.COM', '--aadr', '1000', '--sadr', '1234']]) {
      await Open(input);
      while (await TakeMessage(page)); // the loader's warnings, as the window shows them
      if (edits.length) {
        await Field('name', edits[1]);
        await Field('aadr', edits[3]);
        await Field('sadr', edits[5]);
        assert.equal(await TakeMessage(page), '', `${input}: Änderung abgelehnt`);
      }
      for (const [entry, command, ext] of [[1, 'tap', '.tap'], [2, 'kcc', '']]) {
        const cliOut = path.join(dir, `cli-${base}${ext || '.out'}`);
        Cli(command, input, cliOut, ...edits);
        await SaveAs(entry, base);
        const shown = await page.$eval('#kind', (e) => e.textContent);
        const name = entry === 1 ? `${base}.tap` : `${base}${shown === 'BASIC' ? '.sss' : '.kcc'}`;
        const bytes = await SaveDownload(name);
        assert.deepEqual(bytes, fs.readFileSync(cliOut), `${input} ${command} ${edits.join(' ')}`);
      }
    }
  }
});

test('WAV for every timing and several volumes equals the CLI byte for byte', async () => {
  const input = path.join(examples, 'hallo.tap');
  await Open(input);
  const timings = await page.$$eval('#timing option', (o) => o.length);
  assert.equal(timings, 4);
  for (let timing = 0; timing < timings; ++timing) {
    for (const volume of [0, 4, 7]) {
      const cliOut = path.join(dir, `cli-${timing}-${volume}.wav`);
      Cli('wav', input, cliOut, '--timing', String(timing), '--volume', String(volume));
      await page.select('#timing', String(timing));
      await page.$eval('#volume', (e, v) => { e.value = v; }, String(volume));
      await SaveAs(4, 'hallo');
      const bytes = await page.DownloadOf('#save', 'hallo.wav');
      assert.ok(bytes.equals(fs.readFileSync(cliOut)), `Kodierung ${timing}, Lautstärke ${volume}`);
    }
  }
});

// A tape file as the archives keep it (magic "KC-TAPE by AF. "), and one with the magic
// earlier versions wrote, open with the header they hold.
test('a tape file with either magic shows its real header', async () => {
  const header = Buffer.alloc(128);
  header.write('MEGAFLAS', 0, 'latin1');
  header.write('COM', 8, 'latin1');
  header[16] = 3;
  header.writeUInt16LE(0x1000, 17);
  header.writeUInt16LE(0x11ff, 19);
  header.writeUInt16LE(0x1003, 21);
  const blocks = [Buffer.concat([Buffer.from([0]), header])];
  for (const n of [1, 2, 0xff]) blocks.push(Buffer.concat([Buffer.from([n]), Buffer.alloc(128, n)]));
  for (const magic of ['KC-TAPE by AF. ', 'KC-TAPE by OQ. ']) {
    const file = path.join(dir, `megaflas-${magic.slice(11, 13)}.tap`);
    fs.writeFileSync(file, Buffer.concat([Buffer.from([0xc3]), Buffer.from(magic, 'latin1'), ...blocks]));
    await Open(file);
    assert.equal(await TakeMessage(page), '', magic);
    assert.equal(await page.$eval('#kind', (e) => e.textContent), 'MC');
    assert.equal(await page.$eval('#name', (e) => e.value), 'MEGAFLAS.COM');
    assert.equal(await page.$eval('#aadr', (e) => e.value), '1000');
    assert.equal(await page.$eval('#eadr', (e) => e.value), '11FF');
    assert.equal(await page.$eval('#sadr', (e) => e.value), '1003');
    // Saved as a tape file: the same blocks behind the archives' magic.
    await SaveAs(1, 'megaflas');
    const bytes = await page.DownloadOf('#save', 'megaflas.tap');
    assert.deepEqual(bytes, Buffer.concat([Buffer.from([0xc3]), Buffer.from('KC-TAPE by AF. ', 'latin1'), ...blocks]));
  }
});

// A save that would not open again as the same program asks first, as the window does:
// "Nein" downloads nothing, "Ja" the file. An empty volume is refused, never taken as 0.
test('saving asks where the file would not open as the same program; an empty volume is refused', async () => {
  await Open(path.join(examples, 'zaehler.sss'));
  await Field('name', 'TEST.ABC');
  assert.equal(await TakeMessage(page), '');
  await SaveAs(1, 'test');
  await page.click('#save');
  await page.waitForSelector('#message:not([hidden])');
  const question = await page.$eval('#message-text', (e) => e.textContent);
  assert.match(question, /^Die Datei wird beim Öffnen nicht als Programm „TEST\.ABC“ erkannt: .* Trotzdem speichern\?$/);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'message-no');
  const before = fs.readdirSync(page.downloads).length;
  await page.click('#message-no');
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(fs.readdirSync(page.downloads).length, before);
  await page.click('#save');
  await page.waitForSelector('#message:not([hidden])');
  const saved = page.DownloadOf('#message-ok', 'test.tap');
  const bytes = await saved;
  assert.equal(bytes.subarray(0, 16).toString('latin1'), '\xc3KC-TAPE by AF. ');
  await Field('name', 'ZAEHLER.SSS');
  await page.$eval('#volume', (e) => { e.value = ''; });
  await SaveAs(4, 'still');
  await page.click('#save');
  await page.waitForSelector('#message:not([hidden])');
  assert.equal(await TakeMessage(page), 'Die Lautstärke muss eine ganze Zahl von 0 bis 7 sein.');
  await page.$eval('#volume', (e) => { e.value = '4'; });
});

test('bad input gets the desktop messages', async () => {
  const empty = path.join(dir, 'leer.bin');
  fs.writeFileSync(empty, Buffer.alloc(0));
  const big = path.join(dir, 'gross.bin');
  fs.writeFileSync(big, Buffer.alloc(0));
  fs.truncateSync(big, 64 * 1024 * 1024 + 1);
  const cases = [
    [empty, 'Datei leer.bin enthält keine Daten.'],
    [big, 'Datei gross.bin ist zu groß.'],
  ];
  await Open(path.join(examples, 'hallo.tap'));
  for (const [file, message] of cases) {
    await ChooseFiles(page, '#open-file', [file]);
    await page.waitForSelector('#message:not([hidden])');
    assert.equal(await TakeMessage(page), message);
    // A failed load keeps the tape there was.
    assert.equal(await page.$eval('#name', (e) => e.value), 'HALLO.COM');
  }
  const edits = [
    ['aadr', 'xyz', "'$xyz' ist kein gültiger Integerwert."],
    ['sadr', '', "'$' ist kein gültiger Integerwert."],
  ];
  for (const [id, text, message] of edits) {
    await Field(id, text);
    assert.equal(await TakeMessage(page), message);
  }
});
