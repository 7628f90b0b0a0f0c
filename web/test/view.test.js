// SPDX-License-Identifier: MIT
// What the page shows is the core's view of the reading, as the reading window's test
// holds it for the window (tests/ui/reading_view_window_test.cpp), for recordings of the
// same kinds: clean, a bad block, a repaired one, one voted from copies, one disputed,
// one missing, two channels, three merged copies. The core's view comes from the native
// core reading the same files (tests/web/reading_view_json); the page must show its file
// rows, strip captions, listed blocks with their notes, and every listed block's detail,
// text for text.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { Cli, Launch, OpenPage, ReadRecordings, root, Serve, TakeMessage, TempDir } from './helpers.js';

const viewTool = process.env.BANDLAUF_VIEW_JSON || path.join(root, 'build/tests/web/reading_view_json');
let server, browser, page, dir, clean, blocks;

// A tape of two files (a program of 5 blocks and one of 3) as the CLI's signal.
function Signal(name, change = 0) {
  const taps = [];
  for (const [file, bytes] of [['SPIEL', 600], ['LISTE', 300]]) {
    const dump = path.join(dir, `${name}-${file}.bin`);
    const data = Buffer.from(Array.from({ length: bytes }, (_, i) => (i * 13 + bytes) & 0xff));
    if (file === 'SPIEL') data[3 * 128 + 5] ^= change; // a byte in block 4
    fs.writeFileSync(dump, data);
    const tap = path.join(dir, `${name}-${file}.tap`);
    Cli('tap', dump, tap, '--name', `${file}.COM`);
    const wav = path.join(dir, `${name}-${file}.wav`);
    Cli('wav', tap, wav);
    taps.push(wav);
  }
  const wav = path.join(dir, `${name}.wav`);
  execFileSync('sox', [...taps, wav]);
  return wav;
}

// Damages: [block, where in it (0..1), samples, kind]; kind 'silence' or 'noise'.
function Damaged(name, damages, source = clean) {
  const bytes = fs.readFileSync(source);
  let seed = 1;
  const random = () => ((seed = (seed * 1103515245 + 12345) >>> 0) >>> 24) - 128;
  for (const [b, where, samples, kind] of damages) {
    const at = 44 + Math.round(blocks[b].firstSample + (blocks[b].lastSample - blocks[b].firstSample) * where);
    for (let i = at; i < at + samples; ++i)
      bytes[i] = kind === 'noise' ? Math.max(0, Math.min(255, bytes[i] + ((random() * 60) >> 7))) : 128;
  }
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

// The whole of block b silenced.
function Missing(name, b) {
  const bytes = fs.readFileSync(clean);
  bytes.fill(128, 44 + blocks[b].firstSample, 44 + blocks[b].lastSample);
  const file = path.join(dir, name);
  fs.writeFileSync(file, bytes);
  return file;
}

const Holds = (state, made = 'read') => (view) => view.strips.some((s) => s.marks.some((m) => m.state === state && m.made === made));
const Cases = [
  { name: 'clean', make: () => [clean], shows: (v) => v.files.length === 2 && v.files.every((f) => f.row.ok) },
  { name: 'a bad block', make: () => [Damaged('a.wav', [[2, 0.5, 1500]])], shows: Holds('bad') },
  { name: 'a repaired block', make: () => [Damaged('a.wav', [[2, 0.5, 14]])], shows: Holds('good', 'repaired') },
  { name: 'a voted block', make: () => [Damaged('a.wav', [[3, 0.3, 400, 'noise']]), Damaged('b.wav', [[3, 0.6, 400, 'noise']])],
    shows: Holds('good', 'voted') },
  { name: 'a disputed block', make: () => [clean, Signal('anders', 0x40)], shows: Holds('disputed') },
  { name: 'a missing block', make: () => [Missing('a.wav', 3)], shows: Holds('missing') },
  { name: 'two channels', make: () => {
    const left = Damaged('links.wav', [[1, 0.5, 1500]]);
    const stereo = path.join(dir, 'stereo.wav');
    execFileSync('sox', ['-M', left, clean, stereo]);
    return [stereo];
  }, shows: (v) => v.strips.length === 2 && v.files[0].row.ok },
  { name: 'three merged copies', make: () => [Damaged('a.wav', [[1, 0.5, 1500]]), Missing('b.wav', 4), Damaged('c.wav', [[6, 0.5, 1500]])],
    shows: (v) => v.strips.length === 3 && v.files.every((f) => f.row.ok) },
];

before(async () => {
  server = await Serve();
  browser = await Launch();
  // Four processors: the recordings of a case are read at once, each by its own worker
  // (counted), and joined by the main reader.
  page = await OpenPage(browser, server.url, undefined, () => {
    Object.defineProperty(navigator, 'hardwareConcurrency', { get: () => 4 });
    const Original = window.Worker;
    window.workersStarted = 0;
    window.Worker = class extends Original {
      constructor(...args) {
        super(...args);
        ++window.workersStarted;
      }
    };
  });
  dir = TempDir();
  clean = Signal('sauber');
  blocks = JSON.parse(execFileSync(viewTool, [clean]).toString()).files.flatMap((f) => f.blocks);
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

async function ReadInPage(files) {
  await ReadRecordings(page, files);
  while (await TakeMessage(page)); // a file not whole is said in a message as well
}

test('the page shows the core\'s view of a reading, text for text', async () => {
  for (const c of Cases) {
    const files = c.make();
    const core = JSON.parse(execFileSync(viewTool, files).toString());
    const workers = await page.evaluate(() => window.workersStarted);
    const view = core.view;
    assert.ok(c.shows(view), `${c.name}: die Aufnahmen zeigen nicht, wofür der Fall steht`);
    await ReadInPage(files);
    // "Leeren" starts the main reader afresh; each file had a reader of the pool.
    assert.equal(await page.evaluate(() => window.workersStarted) - workers, 1 + files.length, c.name);
    assert.equal(await page.$eval('#status', (e) => e.textContent), core.foundLine, c.name);
    // The list of files, row by row.
    const rows = await page.$$eval('#files tbody tr', (trs) => trs.map((tr) => [...tr.cells].map((x) => x.textContent)));
    assert.equal(rows.length, view.files.length, c.name);
    view.files.forEach((f, i) => {
      assert.equal(rows[i][0], f.row.savedAs, c.name);
      if (f.partLines.length) assert.ok(rows[i][1].endsWith(`; ${f.partLines.join('; ')}`), `${c.name}: ${rows[i][1]}`);
      assert.equal(rows[i][3], `${f.row.state}: ${f.row.blocks} Blöcken gut${f.missingText.map((t) => `, ${t}`).join('')}`, c.name);
    });
    // Every strip's caption, and its listed blocks with the core's notes.
    const strips = await page.$$eval('#recordings figure', (fs_) => fs_.map((f) => ({
      caption: f.querySelector('figcaption').textContent,
      listed: [...f.querySelectorAll('button.block')].map((b) => b.textContent),
    })));
    assert.equal(strips.length, view.strips.length, c.name);
    const expected = [];
    view.strips.forEach((s, r) => {
      assert.ok(strips[r].caption.startsWith(`${s.caption}, `), `${c.name}: ${strips[r].caption} / ${s.caption}`);
      const notable = s.marks.filter((m) => m.state !== 'good' || m.made !== 'read');
      assert.equal(strips[r].listed.length, notable.length, `${c.name}: ${strips[r].listed}`);
      notable.forEach((m, k) => {
        const title = `${m.file >= 0 ? view.files[m.file].row.savedAs : core.recordings[r].path} Block ${m.numberText}`;
        const text = strips[r].listed[k];
        assert.ok(text.startsWith(`${title}: `), `${c.name}: ${text} / ${title}`);
        if (m.note) assert.ok(text.endsWith(`, ${m.note}`), `${c.name}: ${text} / ${m.note}`);
        expected.push({ title, detail: m.detail.join(' · ') });
      });
    });
    // Every listed block's detail.
    const buttons = await page.$$('#recordings button.block');
    for (const [k, button] of buttons.entries()) {
      await page.evaluate((b) => b.closest('details').open = true, button);
      await button.click();
      assert.ok((await page.$eval('#detail-title', (e) => e.textContent)).startsWith(`${expected[k].title} – `), c.name);
      assert.equal(await page.$eval('#detail-text', (e) => e.textContent), expected[k].detail, c.name);
    }
  }
});
