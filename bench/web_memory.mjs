// SPDX-License-Identifier: MIT
// The web page's memory while it reads a recording: the peak of the browser's processes
// (their proportional set size, every process of headless chromium together) while a
// recording of an hour (mono and stereo, which the page refuses) and of 25 minutes (WAV
// mono and stereo, FLAC mono) is
// opened, and what is left after "Leeren". Run from the project root after
// scripts/build-web.sh, scripts/build.sh and (cd web && npm ci):
//
//   node bench/web_memory.mjs [SITE]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { ChooseFiles, Cli, Launch, OpenPage, Serve, TempDir } from '../web/test/helpers.js';

const site = process.argv[2];
const dir = TempDir();

// The processes of the browser: the one started and all below it.
function Tree(pid) {
  const all = [pid];
  for (let k = 0; k < all.length; ++k) {
    const children = `/proc/${all[k]}/task/${all[k]}/children`;
    if (fs.existsSync(children)) all.push(...fs.readFileSync(children, 'utf8').trim().split(/\s+/).filter(Boolean).map(Number));
  }
  return all;
}
function PssMiB(pid) {
  let kib = 0;
  for (const p of Tree(pid)) {
    try {
      const m = /^Pss:\s+(\d+)/m.exec(fs.readFileSync(`/proc/${p}/smaps_rollup`, 'utf8'));
      if (m) kib += Number(m[1]);
    } catch {
      // a process that ended meanwhile
    }
  }
  return kib / 1024;
}

// A short tape signal, then silence up to minutes, at 44.1 kHz 16 bit.
function Recording(name, minutes, channels) {
  const dump = path.join(dir, 'p.bin');
  fs.writeFileSync(dump, Buffer.alloc(1000, 0x5a));
  const tap = path.join(dir, 'p.tap');
  Cli('tap', dump, tap, '--name', 'MEM.COM');
  const signal = path.join(dir, 'p.wav');
  Cli('wav', tap, signal);
  const file = path.join(dir, name);
  execFileSync('sox', [signal, '-r', '44100', '-b', '16', '-c', String(channels), file, 'pad', '0', String(minutes * 60 - 12)]);
  return file;
}

const cases = [
  ['60 min mono', Recording('mono60.wav', 60, 1)],
  ['60 min stereo', Recording('stereo60.wav', 60, 2)],
  ['25 min mono', Recording('mono25.wav', 25, 1)],
  ['25 min stereo', Recording('stereo25.wav', 25, 2)],
  ['25 min mono FLAC', Recording('mono25.flac', 25, 1)],
];

const server = await Serve(site ? path.resolve(site) : undefined);
const browser = await Launch(['--enable-precise-memory-info']);
const pid = browser.process().pid;
const page = await OpenPage(browser, server.url);
await new Promise((r) => setTimeout(r, 1000));
console.log(`Seite geladen: ${PssMiB(pid).toFixed(0)} MiB`);
for (const [what, file] of cases) {
  await page.click('#clear');
  await page.waitForFunction(() => !document.getElementById('clear').disabled);
  await new Promise((r) => setTimeout(r, 1500));
  const before = PssMiB(pid);
  let peak = before;
  const timer = setInterval(() => { peak = Math.max(peak, PssMiB(pid)); }, 50);
  const t0 = Date.now();
  await ChooseFiles(page, '#recording-files', [file]);
  await page.waitForFunction(() => !document.getElementById('open-recordings').disabled &&
    (/gefunden/.test(document.getElementById('status').textContent) || !document.getElementById('message').hidden), { timeout: 300000 });
  const seconds = (Date.now() - t0) / 1000;
  clearInterval(timer);
  const message = await page.$eval('#message', (m) => (m.hidden ? '' : document.getElementById('message-text').textContent));
  if (message) await page.click('#message-ok');
  await page.click('#clear');
  await page.waitForFunction(() => !document.getElementById('clear').disabled);
  // Time for the collector and a worker's end.
  await page.evaluate(() => new Promise((r) => setTimeout(r, 3000)));
  console.log(`${what}: vorher ${before.toFixed(0)} MiB, Spitze ${peak.toFixed(0)} MiB, nach "Leeren" ${PssMiB(pid).toFixed(0)} MiB, ${seconds.toFixed(1)} s${message ? ` (${message})` : ''}`);
}
await browser.close();
await server.Close();
// The recordings take about 2 GB.
fs.rmSync(dir, { recursive: true, force: true });
