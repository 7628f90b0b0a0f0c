// SPDX-License-Identifier: MIT
// The web page against the native CLI on the same machine: encoding a 32 KiB program into
// WAV bytes and reading a 10-minute 44.1 kHz recording, in WebAssembly in headless
// chromium and with bandlauf-cli (the samples handed to the reader, and the page's whole
// read of the WAV and of a FLAC file as a user starts it); the page's transfer size (gzip) and the time until it
// can open a file on localhost. Medians; run from the project root after
// scripts/build-web.sh, scripts/build.sh and (cd web && npm ci):
//
//   node bench/web_speed.mjs [RUNS]
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { cli, Launch, OpenPage, Serve, site, TempDir } from '../web/test/helpers.js';

const runs = Number(process.argv[2] || 5);
const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const dir = TempDir();

function TimeCli(args) {
  const t = [];
  for (let i = 0; i < runs; ++i) {
    const start = process.hrtime.bigint();
    try {
      execFileSync(cli, args, { stdio: 'ignore' });
    } catch {
      // read exits 1 when a file is not ok; the time counts all the same
    }
    t.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  return median(t);
}

// A data-only file of 128 header bytes and 32768 random bytes (257 blocks), as
// bench/wav_vs_cat.sh makes it; and a 64 KiB one for a recording of about 10 minutes.
function Program(name, bytes) {
  const header = Buffer.alloc(128);
  header.write('BENCH   COM', 0, 'latin1');
  header.writeUInt8(3, 16);
  header.writeUInt16LE(0x0300, 17);
  header.writeUInt16LE(0x0300 + bytes - 1, 19);
  header.writeUInt16LE(0x0300, 21);
  const data = Buffer.alloc(bytes);
  let x = 12345;
  for (let i = 0; i < bytes; ++i) data[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  const file = path.join(dir, name);
  fs.writeFileSync(file, Buffer.concat([header, data]));
  return file;
}

const program = Program('bench.kcc', 32768);
const long = Program('lang.kcc', 65535 - 0x0300);
const recording22 = path.join(dir, 'lang-22k.wav');
execFileSync(cli, ['wav', long, recording22]);
const recording = path.join(dir, 'lang-44k.wav');
execFileSync('sox', [recording22, '-r', '44100', '-b', '16', recording]);
const recordingSeconds = Number(execFileSync('soxi', ['-D', recording]).toString());

const nativeEncode = TimeCli(['wav', program, path.join(dir, 'out.wav')]);
const nativeDecode = TimeCli(['read', recording, '-o', fs.mkdtempSync(path.join(dir, 'read-'))]);

const server = await Serve();
const browser = await Launch();
const page = await OpenPage(browser, server.url);
const programBytes = [...fs.readFileSync(program)];
const longBytes = [...fs.readFileSync(long)];
const web = await page.evaluate(async (programBytes, longBytes, runs) => {
  const { TCore } = await import('./core.js');
  const core = await TCore.Load();
  const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
  const encode = [];
  for (let i = 0; i < runs; ++i) {
    const t0 = performance.now();
    core.Open('bench.kcc', new Uint8Array(programBytes));
    core.Save(4, 'bench', 0, 4);
    core.Out();
    encode.push(performance.now() - t0);
  }
  // The recording: the long program's signal at 44.1 kHz (each sample twice).
  core.Open('lang.kcc', new Uint8Array(longBytes));
  core.Signal(0, 4);
  const u8 = core.Out();
  const samples = new Float32Array(u8.length * 2);
  for (let i = 0; i < u8.length; ++i) samples[2 * i] = samples[2 * i + 1] = (u8[i] - 128) / 128;
  const decode = [];
  let files = 0;
  for (let i = 0; i < runs; ++i) {
    core.RecordingsClear();
    const t0 = performance.now();
    core.RecordingBegin('lang.wav', 44100, 1);
    for (let at = 0; at < samples.length; at += 65536) core.RecordingPush(0, samples.subarray(at, at + 65536));
    core.RecordingEnd();
    files = core.Report(false).files.length;
    decode.push(performance.now() - t0);
  }
  return { encode: median(encode), decode: median(decode), files, seconds: samples.length / 44100 };
}, programBytes, longBytes, runs);

// The page's whole read of the recording file as a user starts it: a fresh context (no
// cache), the page loaded, "Aufnahmen öffnen" clicked, the file chosen in the dialog
// after ChoosingMs (a user's choice takes longer), until the verdict shows; the time
// from the choice on, and from the navigation on without the time in the dialog (the
// cold start). The same for a FLAC copy.
const flac = path.join(dir, 'lang-44k.flac');
execFileSync('sox', [recording, flac]);
const nativeFlac = TimeCli(['read', flac, '-o', fs.mkdtempSync(path.join(dir, 'read-'))]);
// Also the time until the page can open a file.
const ready = [];
const ChoosingMs = 1000;
async function PageRead(file) {
  const read = [], cold = [];
  for (let i = 0; i < runs; ++i) {
    const context = await browser.createBrowserContext();
    const p = await context.newPage();
    const t0 = Date.now();
    await p.goto(server.url);
    await p.waitForSelector('body[data-ready="1"]');
    ready.push(Date.now() - t0);
    const [chooser] = await Promise.all([p.waitForFileChooser(), p.click('#open-recordings')]);
    await new Promise((resolve) => setTimeout(resolve, ChoosingMs));
    const t1 = Date.now();
    await chooser.accept([file]);
    await p.waitForFunction(() => /gefunden/.test(document.getElementById('status').textContent) &&
      !document.getElementById('open-recordings').disabled, { timeout: 120000, polling: 10 });
    const t2 = Date.now();
    read.push(t2 - t1);
    cold.push(t2 - t0 - ChoosingMs);
    await context.close();
  }
  return { read: median(read), cold: median(cold) };
}
const pageWav = await PageRead(recording);
const pageFlac = await PageRead(flac);

await browser.close();
await server.Close();

let raw = 0, gz = 0;
for (const f of fs.readdirSync(site, { recursive: true })) {
  const file = path.join(site, f);
  if (!fs.statSync(file).isFile() || f.startsWith('hilfe')) continue;
  const b = fs.readFileSync(file);
  raw += b.length;
  gz += zlib.gzipSync(b, { level: 9 }).length;
}

console.log(`Kodieren 32 KiB (WAV-Bytes): Seite ${web.encode.toFixed(1)} ms, bandlauf-cli wav ${nativeEncode.toFixed(1)} ms, Verhältnis ${(web.encode / nativeEncode).toFixed(2)}`);
console.log(`Lesen ${(web.seconds / 60).toFixed(1)} min 44,1 kHz: Seite ${web.decode.toFixed(0)} ms (${web.files} Datei), bandlauf-cli read ${nativeDecode.toFixed(0)} ms (${(recordingSeconds / 60).toFixed(1)} min), Verhältnis ${(web.decode / nativeDecode).toFixed(2)}`);
for (const [what, p, native] of [['WAV', pageWav, nativeDecode], ['FLAC', pageFlac, nativeFlac]])
  console.log(`Datei lesen ${what} ${(recordingSeconds / 60).toFixed(1)} min 44,1 kHz: Seite ab Auswahl ${p.read} ms, ab Aufruf ${p.cold} ms; bandlauf-cli read ${native.toFixed(0)} ms; Verhältnis ${(p.read / native).toFixed(2)}, kalt ${(p.cold / native).toFixed(2)}`);
console.log(`Übertragung ohne Hilfe: ${(raw / 1024).toFixed(0)} KiB, gzip ${(gz / 1024).toFixed(0)} KiB; bereit nach ${median(ready)} ms (Median, ohne Cache)`);
