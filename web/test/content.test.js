// SPDX-License-Identifier: MIT
// What a file holds, in the page: the opened tape image's listing and a found file's,
// the same lines as `bandlauf-cli list`; a machine program in hex (the page has no
// disassembler); the lines of a block read damaged marked.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, examples, Launch, OpenPage, Serve, TempDir } from './helpers.js';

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

const CliLines = (...args) => Cli('list', ...args).toString().split('\n').filter((l) => l !== '');
const Lines = (box) => page.$$eval(`${box} .content-line`, (ls) => ls.map((l) => [l.textContent, l.title]));

// A BASIC program of twelve lines of 28 bytes (10 PRINT"ABCDEFGHIJKLMNOPQRST", 20 ...)
// from 0401H, as a file without block numbers: its three blocks hold lines 10-40, 50-90
// (in part) and 90-120.
function BasicProgram() {
  const bytes = [0xd3, 0xd3, 0xd3, ...Buffer.from('SPIEL   ')];
  const program = [];
  for (let i = 0; i < 12; i++) {
    const text = [0x9e, ...Buffer.from('"ABCDEFGHIJKLMNOPQRST"')];
    const next = 0x0401 + program.length + 4 + text.length + 1;
    program.push(next & 0xff, next >> 8, (10 * (i + 1)) & 0xff, 0, ...text, 0);
  }
  program.push(0, 0);
  bytes.push(program.length & 0xff, program.length >> 8, ...program);
  const sss = path.join(dir, 'spiel.sss');
  fs.writeFileSync(sss, Buffer.from(bytes));
  return sss;
}

test('the opened tape image: a listing as the CLI lists it, a machine program in hex', async () => {
  for (const [file, cliArgs, view] of [['zaehler.sss', [], 'BASIC-Listing'], ['hallo.tap', ['--hex'], 'Hex']]) {
    await ChooseFiles(page, '#open-file', [path.join(examples, file)]);
    await page.waitForFunction((v) => document.getElementById('tape-content-title').textContent.startsWith(v), {}, view);
    const lines = await Lines('#tape-content-lines');
    assert.deepEqual(lines.map(([text]) => text), CliLines(...cliArgs, path.join(examples, file)));
    assert.ok(lines.every(([, title]) => title === ''));
  }
  assert.match(await page.$eval('#tape-content-title', (e) => e.textContent), /die Seite hat keinen Disassembler/);
  // The hex box shows the BASIC program's bytes.
  await ChooseFiles(page, '#open-file', [path.join(examples, 'zaehler.sss')]);
  await page.waitForFunction(() => document.getElementById('tape-content-title').textContent.startsWith('BASIC'));
  await page.click('#tape-content-hex');
  await page.waitForFunction(() => document.getElementById('tape-content-title').textContent.startsWith('Hex'));
  assert.deepEqual((await Lines('#tape-content-lines')).map(([t]) => t), CliLines('--hex', path.join(examples, 'zaehler.sss')));
  await page.click('#tape-content-hex');
});

test('a found BASIC file with a damaged middle block: the lines of that block marked', async () => {
  const tape = path.join(dir, 'spiel.tap');
  Cli('tap', BasicProgram(), tape);
  const wav = path.join(dir, 'spiel.wav');
  Cli('wav', tape, wav);
  const out = fs.mkdtempSync(path.join(dir, 'clean-'));
  const block = JSON.parse(Cli('read', wav, '-o', out, '--json').toString()).files[0].blocks[1];
  const bytes = fs.readFileSync(wav);
  const middle = Math.round((block.firstSample + block.lastSample) / 2) + 44;
  bytes.fill(128, middle, middle + Math.round(0.2 * 22050));
  const damaged = path.join(dir, 'spiel-schaden.wav');
  fs.writeFileSync(damaged, bytes);

  await ChooseFiles(page, '#recording-files', [damaged]);
  await page.waitForFunction(() => document.querySelector('#files tbody button.show-content') &&
    !document.getElementById('open-recordings').disabled, { timeout: 120000 });
  await page.click('#files tbody button.show-content');
  await page.waitForFunction(() => document.querySelectorAll('#found-content-lines .content-line').length > 0);
  const lines = await Lines('#found-content-lines');
  const expected = CliLines(tape);
  // The header block's lines as the CLI lists them, unmarked; then lines from block 02.
  assert.deepEqual(lines.slice(0, 4), expected.slice(0, 4).map((l) => [l, '']));
  const marked = lines.filter(([text, title]) => title === 'aus fehlerhaftem Block 02' && text.endsWith('← aus fehlerhaftem Block 02'));
  assert.ok(marked.length > 0, JSON.stringify(lines));
  assert.equal(await page.$$eval('#found-content-lines .damaged', (l) => l.length), marked.length);
  assert.match(await page.$eval('#found-content-title', (e) => e.textContent), /^BASIC-Listing, \d+ Zeilen, davon \d+ aus Blöcken, die nicht gut sind$/);
});
