// SPDX-License-Identifier: MIT
// The page reads a recording at its file's own rate, as the program does: for a table of
// recordings in every format and at several rates, damaged and clean, the page finds the
// files and verdicts that `bandlauf-cli read` finds in the same file, and for lossless
// files every block in the same place, sample for sample. A recording too long for the
// page is refused from its header, before it is decoded.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, cli, Launch, OpenPage, Serve, TakeMessage, TempDir } from './helpers.js';

let server, browser, page, dir, signal, blocks;

before(async () => {
  server = await Serve();
  browser = await Launch();
  // Four processors; the joins the main reader made of the recordings read in pieces, as
  // it answers them.
  page = await OpenPage(browser, server.url, undefined, () => {
    Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 });
    window.joinsMade = [];
    const Original = window.Worker;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        this.addEventListener('message', (e) => { if ('joins' in e.data) window.joinsMade.push(e.data.joins); });
      }
    };
  });
  dir = TempDir();
  // A program of 3000 bytes (25 blocks) as the CLI's signal (22050 Hz, 8 bit).
  const dump = path.join(dir, 'prog.bin');
  fs.writeFileSync(dump, Buffer.from(Array.from({ length: 3000 }, (_, i) => (i * 37 + (i >> 2)) & 0xff)));
  const tap = path.join(dir, 'prog.tap');
  Cli('tap', dump, tap, '--name', 'RATE.COM');
  signal = path.join(dir, 'signal.wav');
  Cli('wav', tap, signal);
  blocks = JSON.parse(Cli('read', signal, '-o', fs.mkdtempSync(path.join(dir, 'clean-')), '--json').toString()).files[0].blocks;
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

// The signal with dropouts of ms milliseconds in the middle of the blocks listed.
function Damaged(name, damage, ms = 60) {
  const bytes = fs.readFileSync(signal);
  for (const b of damage) {
    const middle = Math.round((blocks[b].firstSample + blocks[b].lastSample) / 2) + 44;
    bytes.fill(128, middle, middle + Math.round((ms / 1000) * 22050));
  }
  const file = path.join(dir, `${name}-22k.wav`);
  fs.writeFileSync(file, bytes);
  return file;
}

// Each recording: its name, how sox makes it from the (damaged) signal, whether the
// format keeps every sample (then the places must agree too).
const Cases = [
  { name: 'sauber-22k.wav', damage: [], sox: [], lossless: true },
  { name: 'loch-44k.wav', damage: [4], sox: ['-r', '44100', '-b', '16'], lossless: true },
  { name: 'zwei-48k.wav', damage: [3, 17], sox: ['-r', '48000', '-b', '24'], lossless: true },
  { name: 'stereo-32k.wav', damage: [6], sox: ['-r', '32000', '-b', '16', '-c', '2'], lossless: true },
  { name: 'kurz-11k.wav', damage: [9], sox: ['-r', '11025', '-b', '16'], lossless: true },
  { name: 'loch-44k.flac', damage: [4], sox: ['-r', '44100', '-b', '16'], lossless: true },
  { name: 'loch-96k.flac', damage: [12], sox: ['-r', '96000', '-b', '24'], lossless: true },
  { name: 'loch-16k.aiff', damage: [2], sox: ['-r', '16000', '-b', '16'], lossless: true },
  { name: 'loch-44k.mp3', damage: [4], sox: ['-r', '44100', '-C', '128'], lossless: false },
  { name: 'sauber-22k.mp3', damage: [], sox: ['-r', '22050', '-C', '64'], lossless: false },
  { name: 'loch-48k.ogg', damage: [8], sox: ['-r', '48000', '-C', '6'], lossless: false },
  // Cut off (a copy broken off), inside a frame: its header declares more than is there.
  { name: 'abgerissen-44k.wav', damage: [], sox: ['-r', '44100', '-b', '16'], lossless: true, cut: 0.6 },
];

// Keeps share of the file's bytes, an odd number of them.
function CutOff(file, share) {
  fs.truncateSync(file, Math.floor(fs.statSync(file).size * share) | 1);
}

function Make(c) {
  const source = c.damage.length ? Damaged(c.name, c.damage) : signal;
  const file = path.join(dir, c.name);
  execFileSync('sox', [source, ...c.sox, file]);
  if (c.cut) CutOff(file, c.cut);
  return file;
}

// The messages the page shows after reading file: the program's warnings on it, as the
// reading window words them, and then none.
async function TakeWarnings(report, file) {
  for (const warning of report.warnings || [])
    assert.equal(await TakeMessage(page), `Warnung: ${warning.replace(file, path.basename(file))}`, file);
  assert.equal(await TakeMessage(page), '', file);
}

// What the program finds: every file's name and verdict, its blocks' states and places,
// and the closing line of its summary.
function ReadByCli(file) {
  const json = spawnSync(cli, ['read', file, '-o', fs.mkdtempSync(path.join(dir, 'cli-')), '--json']).stdout.toString();
  // The summary goes to stderr.
  const text = spawnSync(cli, ['read', file, '-o', fs.mkdtempSync(path.join(dir, 'cli-'))]).stderr.toString();
  return { report: JSON.parse(json), status: text.trim().split('\n').pop() };
}

async function ReadInPage(files) {
  await page.click('#clear');
  await page.waitForFunction(() => !document.getElementById('clear').disabled);
  await ChooseFiles(page, '#recording-files', files);
  await page.waitForFunction(() => !document.getElementById('open-recordings').disabled &&
    /gefunden|Aufnahme/.test(document.getElementById('status').textContent), { timeout: 120000 });
  // The report the page's reader holds, in the same JSON as the program's.
  return page.evaluate(async () => (await import('./page.js')).Ask({ kind: 'report', overview: false }));
}

const Verdicts = (files) => files.map((f) => ({
  name: path.basename(f.path), ok: f.ok, complete: f.complete, missing: f.missing,
  states: f.blocks.map((b) => b.state).join(' '),
}));
const Places = (files) => files.map((f) => f.blocks.map((b) => [b.channel, b.firstSample, b.lastSample]));

test('the page finds what the program finds in every format, at the file\'s own rate', async () => {
  for (const c of Cases) {
    const file = Make(c);
    const expected = ReadByCli(file);
    assert.ok(expected.report.files.length > 0, c.name);
    if (c.damage.length) assert.ok(expected.report.files.some((f) => !f.ok || f.blocks.some((b) => b.state !== 'good')) ||
      expected.report.files[0].copies > 1, `${c.name}: der Schaden zeigt sich nicht`);
    const got = await ReadInPage([file]);
    assert.equal(!!expected.report.warnings, !!c.cut, c.name);
    await TakeWarnings(expected.report, file);
    assert.deepEqual(Verdicts(got.files), Verdicts(expected.report.files), c.name);
    if (c.lossless) assert.deepEqual(Places(got.files), Places(expected.report.files), c.name);
    assert.equal(await page.$eval('#status', (e) => e.textContent), expected.status, c.name);
    const states = await page.$$eval('#files tbody tr', (rows) => rows.map((r) => r.cells[3].textContent));
    assert.equal(states.length, expected.report.files.length, c.name);
  }
});

test('the header tells the rate, the channels and the length of every format', async () => {
  for (const c of Cases) {
    const file = Make(c);
    const soxi = (flag) => Number(execFileSync('soxi', [flag, file]).toString());
    const got = await page.evaluate(async (name, data) => {
      const bytes = Uint8Array.from(atob(data), (ch) => ch.charCodeAt(0));
      return (await import('./audio_format.js')).AudioFormat(new File([bytes], name));
    }, c.name, fs.readFileSync(file).toString('base64'));
    assert.equal(got.rate, soxi('-r'), c.name);
    assert.equal(got.channels, soxi('-c'), c.name);
    // MP3's length from the LAME tag's frame count, which counts the encoder's padding too.
    // A file broken off: the length of what is there, and the header's beside it.
    if (c.cut) assert.ok(got.layout.declared > got.layout.frames && Math.abs(got.layout.declared / got.rate - soxi('-D')) < 1e-3, c.name);
    else assert.ok(Math.abs(got.seconds - soxi('-D')) < 0.1, `${c.name}: ${got.seconds} / ${soxi('-D')}`);
    assert.equal(!!got.layout, /\.(wav|aiff)$/.test(c.name), c.name);
  }
});

test('a recording longer than 30 minutes is refused from its header, before decoding', async () => {
  // 31 minutes of 8 kHz 8-bit silence: the header says so; the page never decodes it.
  const long = path.join(dir, 'lang.wav');
  execFileSync('sox', ['-n', '-r', '8000', '-b', '8', long, 'trim', '0', String(31 * 60)]);
  const decoded = await page.evaluate(async (name) => {
    window.decodeCount = 0;
    const original = BaseAudioContext.prototype.decodeAudioData;
    BaseAudioContext.prototype.decodeAudioData = function (...args) {
      ++window.decodeCount;
      return original.apply(this, args);
    };
    return name;
  }, 'lang.wav');
  assert.equal(decoded, 'lang.wav');
  await ReadInPage([long]);
  assert.equal(await TakeMessage(page),
    'Die Aufnahme "lang.wav" ist länger als 30 Minuten; die Seite nimmt höchstens 30 Minuten an.');
  assert.equal(await page.evaluate(() => window.decodeCount), 0);
});

test('a long recording is read in pieces by the pool and gives what one reader gives; across digital silence whole', async () => {
  // Three copies of the program, the first damaged, 44.1 kHz 16 bit, mono and stereo (the
  // second channel inverted); two copies with 6 s of digital silence between them,
  // where a piece cannot take over from the one before: that one is read whole; and the
  // mono one broken off, with the program's warning; the mono one and the silent one as
  // FLAC, which the browser decodes.
  const mono = path.join(dir, 'lang-mono.wav');
  execFileSync('sox', ['-D', Damaged('lang', [4]), signal, signal, '-r', '44100', '-b', '16', mono]);
  const stereo = path.join(dir, 'lang-stereo.wav');
  execFileSync('sox', ['-D', '-M', mono, '-v', '-1', mono, stereo]);
  const silence = path.join(dir, 'stille.wav');
  execFileSync('sox', ['-D', '-n', '-r', '22050', '-b', '8', '-c', '1', silence, 'trim', '0', '6']);
  const silent = path.join(dir, 'lang-still.wav');
  execFileSync('sox', ['-D', Damaged('lang', [4]), silence, signal, '-r', '44100', '-b', '16', silent]);
  // The mono one broken off inside a piece.
  const cut = path.join(dir, 'lang-abgerissen.wav');
  fs.copyFileSync(mono, cut);
  CutOff(cut, 0.8);
  // The mono one and the one with digital silence as FLAC: the browser decodes them, the
  // page hands the pieces to the readers.
  const [monoFlac, silentFlac] = [mono, silent].map((wav) => {
    const flac = wav.replace(/\.wav$/, '.flac');
    execFileSync('sox', [wav, flac]);
    return flac;
  });
  await page.evaluate(() => {
    window.asked = { piece: 0, begin: 0 };
    const original = Worker.prototype.postMessage;
    Worker.prototype.postMessage = function (msg, ...rest) {
      if (msg && msg.kind in window.asked) ++window.asked[msg.kind];
      return original.call(this, msg, ...rest);
    };
  });
  for (const [file, channels, whole] of [[mono, 1, false], [stereo, 2, false], [silent, 1, true], [cut, 1, false],
    [monoFlac, 1, false], [silentFlac, 1, true]]) {
    const json = spawnSync(cli, ['read', file, '-j', '1', '-o', fs.mkdtempSync(path.join(dir, 'cli-')), '--json']).stdout.toString();
    const expected = JSON.parse(json);
    assert.ok(expected.files.length > 0, file);
    const before = await page.evaluate(() => ({ ...window.asked }));
    const got = await ReadInPage([file]);
    await TakeWarnings(expected, file);
    const after = await page.evaluate(() => ({ ...window.asked }));
    const pieces = after.piece - before.piece;
    assert.ok(pieces >= (whole ? 1 : 4), `${file}: nicht in Stücken gelesen`);
    if (whole) {
      // Read once more by one reader after the join that could not be made.
      assert.equal(after.begin - before.begin, 1, file);
    } else {
      // Every piece took over from the one before; nothing was read whole.
      assert.equal(await page.evaluate(() => window.joinsMade.at(-1)), channels * (pieces - 1), file);
      assert.equal(after.begin - before.begin, 0, file);
    }
    assert.deepEqual(Verdicts(got.files), Verdicts(expected.files), file);
    assert.deepEqual(Places(got.files), Places(expected.files), file);
  }
});
