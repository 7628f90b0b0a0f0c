// SPDX-License-Identifier: MIT
// Playing in the page: chromium's sound goes to the private PulseAudio server's null sink
// (scripts/with-pulse.sh); its monitor, recorded and read by bandlauf-cli read, gives
// the tape back exactly; "Ende" ends the sound within 0.2 s of the place the page says
// it stopped at, and the progress shown matches the time played.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, examples, Launch, OpenPage, Serve, TakeMessage, TempDir } from './helpers.js';

let server, browser, page, dir;

before(async () => {
  assert.ok(process.env.PULSE_SERVER && process.env.BANDLAUF_TEST_SINK,
    'Der Abspieltest braucht den privaten Soundserver: scripts/with-pulse.sh node --test …');
  server = await Serve();
  // The sound server holds a second of chromium's output (its own buffer is a few
  // periods): a browser that the busy machine stalls for a moment still plays on.
  browser = await Launch([], { PULSE_LATENCY_MSEC: '1000' });
  page = await OpenPage(browser, server.url);
  dir = TempDir();
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

// Records the sink's monitor into a WAV file (22050 Hz, 16 bit) until stopped.
function RecordMonitor(file) {
  const rec = spawn('parecord', ['-d', `${process.env.BANDLAUF_TEST_SINK}.monitor`, '--rate=22050', '--channels=1',
    '--format=s16le', '--file-format=wav', file], { stdio: 'ignore' });
  const ready = new Promise((resolve) => setTimeout(resolve, 500)); // the stream opens
  return {
    ready,
    async Stop() {
      await new Promise((resolve) => setTimeout(resolve, 1500)); // the last buffers arrive
      rec.kill('SIGINT');
      await new Promise((resolve) => rec.on('exit', resolve));
    },
  };
}

// The first and last sample of a WAV file (16 bit mono, header 44 bytes) louder than
// a tenth of full scale, in seconds.
function SignalSpan(file) {
  const b = fs.readFileSync(file);
  const data = b.subarray(b.indexOf('data') + 8);
  let first = -1, last = -1;
  for (let i = 0; i + 1 < data.length; i += 2) {
    if (Math.abs(data.readInt16LE(i)) > 3276) {
      if (first < 0) first = i / 2;
      last = i / 2;
    }
  }
  return { first: first / 22050, last: last / 22050 };
}

async function Open(file) {
  await ChooseFiles(page, '#open-file', [file]);
  await page.waitForFunction((n) => document.getElementById('status').textContent.startsWith(n), {}, path.basename(file));
}

// The page schedules the whole tape at once and plays silence around it, so it never runs
// dry itself; the end of the signal is heard before the output closes.
test('the sound played reads back as the tape', async () => {
  const tape = path.join(examples, 'hallo.tap');
  await Open(tape);
  await page.select('#timing', '0');
  const file = path.join(dir, 'monitor.wav');
  const rec = RecordMonitor(file);
  await rec.ready;
  await page.click('#output');
  await page.waitForFunction(() => document.getElementById('stop').disabled, { timeout: 60000 });
  await rec.Stop();
  const out = path.join(dir, 'gelesen');
  Cli('read', file, '-o', out);
  assert.deepEqual(fs.readdirSync(out), ['HALLO.COM.tap']);
  assert.deepEqual(fs.readFileSync(path.join(out, 'HALLO.COM.tap')), fs.readFileSync(tape));
});

test('"Ende" stops the sound within 0.2 s and the progress matches the time played', async () => {
  // A long tape: 8 KiB, about a minute of signal.
  const dump = path.join(dir, 'lang.bin');
  fs.writeFileSync(dump, Buffer.alloc(8192, 0x55));
  await Open(dump);
  const file = path.join(dir, 'ende.wav');
  const rec = RecordMonitor(file);
  await rec.ready;
  await page.click('#output');
  // Until the page shows 0:03 played, then "Ende".
  await page.waitForFunction(() => document.getElementById('progress').textContent.startsWith('0:03'), { timeout: 30000 });
  await page.click('#stop');
  const shown = await page.$eval('#progress', (e) => e.textContent);
  await rec.Stop();
  const span = SignalSpan(file);
  const heard = span.last - span.first;
  const [m, s] = shown.split(' / ')[0].split(':').map(Number);
  // The progress says whole seconds heard: the sound heard lies in that second.
  assert.ok(heard >= m * 60 + s - 0.3 && heard < m * 60 + s + 1 + 0.2, `gezeigt ${shown}, gehört ${heard.toFixed(2)} s`);
  const stoppedAt = await page.evaluate(() => Number(document.getElementById('progress').dataset.played) / 22050);
  assert.ok(heard - stoppedAt <= 0.2, `nach "Ende" noch ${(heard - stoppedAt).toFixed(3)} s Ton`);
  assert.match(shown, /Block \d+ von 64$/);
});

// A tape far too long to play in the page (a 4 MiB memory dump, hours of signal) is
// refused with the page's own limit, and no old progress stays beside it.
test('"Ausgabe" of a tape too long for the page says so', async () => {
  const dump = path.join(dir, 'riesig.bin');
  fs.writeFileSync(dump, Buffer.alloc(4 << 20, 0xa5));
  await Open(dump);
  assert.match(await TakeMessage(page), /länger als der Speicher/);  // the loader's warning
  await page.$eval('#progress', (e) => { e.textContent = '0:01 / 0:05  Block 1 von 3'; });
  await page.click('#output');
  const message = await page.waitForFunction(() => {
    const m = document.getElementById('message');
    return !m.hidden && document.getElementById('message-text').textContent;
  }, { timeout: 10000 });
  const text = await message.jsonValue();
  assert.match(text, /zu lang für die Ausgabe auf dieser Seite \(höchstens 30 Minuten\)/);
  assert.equal(await page.$eval('#progress', (e) => e.textContent), '');
  await page.click('#message-ok');
});
