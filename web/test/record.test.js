// SPDX-License-Identifier: MIT
// Recording in the page: chromium's fake capture device plays a WAV file into
// getUserMedia; a clean and a damaged recording (noise, speed error, inversion) give the
// tape file exactly, and the files and verdicts equal bandlauf-cli read's of the samples
// the page captured (the browser resamples: compared with what it captured). Nothing of
// the signal is lost, also when the page and its audio threads are held up as on a busy
// machine: every block lies where it lies in the source.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Cli, examples, Launch, OpenPage, Serve, TempDir } from './helpers.js';

let server, dir;

before(async () => {
  server = await Serve();
  dir = TempDir();
});
after(async () => {
  await server?.Close();
});

// The tape's signal from the CLI, then through sox as a 16-bit WAV at 48 kHz (what
// chromium's fake capture device takes): effects as sox takes them, white noise mixed in
// at the level given (0: none), a second of silence before and two after, so that the
// capture starts and ends in silence.
function Source(name, effects, noise) {
  const clean = path.join(dir, 'hallo-22k.wav');
  Cli('wav', path.join(examples, 'hallo.tap'), clean);
  const file = path.join(dir, `${name}.wav`);
  const shaped = noise ? path.join(dir, `${name}-ohne-rauschen.wav`) : file;
  execFileSync('sox', [clean, '-r', '48000', '-b', '16', shaped, ...effects, 'pad', '1', '2']);
  if (noise) {
    const seconds = execFileSync('soxi', ['-D', shaped]).toString().trim();
    const hiss = path.join(dir, `${name}-rauschen.wav`);
    execFileSync('sox', ['-n', '-r', '48000', '-b', '16', '-c', '1', hiss, 'synth', seconds, 'whitenoise', 'vol', String(noise)]);
    execFileSync('sox', ['-m', shaped, hiss, file]);
  }
  return file;
}

// The CLI's report of a recording (also when a file in it is not in order).
function Read(recording, out) {
  let json;
  try {
    json = Cli('read', recording, '-o', out, '--json');
  } catch (e) {
    json = e.stdout; // a file not in order: the report all the same
  }
  return JSON.parse(json.toString());
}

// Each block read: its number, start and end in seconds after the first block's start.
function Places(report) {
  const blocks = report.files.flatMap((f) => f.blocks);
  return blocks.map((b) => [b.number, b.start - blocks[0].start, b.end - blocks[0].start]);
}

// A busy machine, made on purpose: the page's main thread held up for half a second every
// second, and every audio thread of the page (Web Audio) for 0.3 s every second.
function HoldUp() {
  setInterval(() => {
    const end = performance.now() + 500;
    while (performance.now() < end);
  }, 1000);
  const Base = window.AudioContext;
  const halt = `registerProcessor('halt', class extends AudioWorkletProcessor {
    constructor() { super(); this.next = 1; }
    process() {
      if (currentTime >= this.next) {
        this.next += 1;
        const end = Date.now() + 300;
        while (Date.now() < end);
      }
      return true;
    }
  });`;
  window.AudioContext = class extends Base {
    constructor(...args) {
      super(...args);
      this.audioWorklet.addModule(URL.createObjectURL(new Blob([halt], { type: 'text/javascript' })))
        .then(() => new AudioWorkletNode(this, 'halt').connect(this.destination)).catch(() => {});
    }
  };
}

// Clean, damaged (6 % fast, inverted, with noise), and clean on a page held up.
const cases = [
  ['sauber', [], 0, false],
  ['beschaedigt', ['speed', '1.06', 'vol', '-1'], 0.03, false],
  ['aufgehalten', [], 0, true],
];

for (const [name, effects, noise, heldUp] of cases) {
  test(`recording ${name}`, async () => {
    const source = Source(name, effects, noise);
    const seconds = Number(execFileSync('soxi', ['-D', source]).toString());
    const browser = await Launch(['--use-fake-ui-for-media-stream', '--use-fake-device-for-media-stream',
      `--use-file-for-fake-audio-capture=${source}%noloop`]);
    try {
      const page = await OpenPage(browser, server.url, undefined, heldUp ? HoldUp : null);
      await page.click('#record');
      await page.waitForFunction(() => !document.getElementById('record-stop').disabled);
      // Until the file is over: the page has read the whole file's length.
      await page.waitForFunction((s) => {
        const m = /(\d+)\.\d s/.exec(document.getElementById('level-text').dataset.seconds || '');
        return m && Number(m[1]) >= s;
      }, { timeout: 120000, polling: 200 }, Math.ceil(seconds));
      await page.click('#record-stop');
      await page.waitForFunction(() => !document.getElementById('record').disabled &&
        document.querySelectorAll('#recordings figure').length === 1);
      const rows = await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => [tr.cells[0].textContent, tr.cells[3].textContent]));
      // What the page captured, read by the CLI: the same files and verdicts.
      const captured = path.join(dir, `${name}-aufnahme.wav`);
      fs.writeFileSync(captured, await page.DownloadOf('#capture-save', 'aufnahme.wav'));
      const out = path.join(dir, `${name}-gelesen`);
      const report = Read(captured, out);
      assert.deepEqual(report.files.map((f) => [path.basename(f.path), f.ok]), rows.map((r) => [r[0], r[1].startsWith('in Ordnung')]));
      // Nothing lost: the blocks lie where they lie in the source, to a millisecond (the
      // browser drops input in pieces of 128 samples or more).
      const places = Places(report);
      const expected = Places(Read(source, path.join(dir, `${name}-quelle`)));
      assert.deepEqual(places.map((p) => p[0]), expected.map((p) => p[0]));
      places.forEach((p, i) => assert.ok(Math.abs(p[1] - expected[i][1]) < 0.001 && Math.abs(p[2] - expected[i][2]) < 0.001,
        `Block ${p[0]}: ${p[1].toFixed(4)}–${p[2].toFixed(4)} s statt ${expected[i][1].toFixed(4)}–${expected[i][2].toFixed(4)} s`));
      // And the tape exactly.
      assert.deepEqual(rows.map((r) => r[0]), ['HALLO.COM.tap']);
      assert.match(rows[0][1], /^in Ordnung/);
      const tap = await page.DownloadOf('#files tbody button', 'HALLO.COM.tap');
      assert.deepEqual(tap, fs.readFileSync(path.join(examples, 'hallo.tap')));
      assert.deepEqual(fs.readFileSync(path.join(out, 'HALLO.COM.tap')), tap);
      // The block view: the capture's strip with as many blocks as the CLI read, and the
      // blocks that are not good listed as the CLI's verdicts say.
      const caption = await page.$eval('#recordings figcaption', (c) => c.textContent);
      assert.match(caption, new RegExp(`, ${report.recordings[0].blocksRead} Blöcke gelesen$`));
      const listed = await page.$$eval('#recordings button.block', (b) => b.map((x) => x.textContent));
      const notGood = report.files.flatMap((f) => f.blocks.filter((b) => b.state !== 'good' || b.made !== 'read')
        .map((b) => `${path.basename(f.path)} Block ${b.number.toString(16).toUpperCase().padStart(2, '0')}`));
      assert.deepEqual(listed.map((t) => t.split(':')[0]), notGood);
    } finally {
      await browser.close();
    }
  });
}
