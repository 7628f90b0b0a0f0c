// SPDX-License-Identifier: MIT
// The page as a person meets it: screenshots at phone and desktop size (kept in
// build-web/screenshots for a look), an accessibility check of labels and contrast
// (axe-core), the keyboard reaching every control, and work without a network after
// one visit (the service worker's cache).
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { after, before, test } from 'node:test';
import { ChooseFiles, Cli, examples, Launch, OpenPage, root, Serve, TempDir } from './helpers.js';

const require = createRequire(import.meta.url);
const axeSource = fs.readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');
const shots = path.join(root, 'build-web/screenshots');

let server, browser, dir, recording;

before(async () => {
  server = await Serve();
  browser = await Launch();
  dir = TempDir();
  fs.mkdirSync(shots, { recursive: true });
  // A recording with a dropout, so that the view has something to mark.
  const wav = path.join(dir, 'hallo-22k.wav');
  Cli('wav', path.join(examples, 'hallo.tap'), wav);
  const bytes = fs.readFileSync(wav);
  bytes.fill(128, bytes.length - 22050, bytes.length - 20000);
  recording = path.join(dir, 'hallo-aufnahme.wav');
  fs.writeFileSync(recording, bytes);
});
after(async () => {
  await browser?.close();
  await server?.Close();
});

async function Filled(page) {
  await ChooseFiles(page, '#open-file', [path.join(examples, 'hallo.tap')]);
  await page.waitForFunction(() => document.getElementById('name').value !== '');
  await ChooseFiles(page, '#recording-files', [recording]);
  await page.waitForFunction(() => document.querySelectorAll('#recordings figure').length === 1 &&
    !document.getElementById('open-recordings').disabled);
}

async function Axe(page) {
  await page.evaluate(axeSource);
  return page.evaluate(async () => {
    const result = await window.axe.run(document, { runOnly: ['wcag2a', 'wcag2aa'] });
    return result.violations.map((v) => `${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(', ')}`);
  });
}

test('phone and desktop: screenshots, labels and contrast', async () => {
  for (const [name, viewport] of [['phone', { width: 360, height: 640, isMobile: true, hasTouch: true, deviceScaleFactor: 2 }],
    ['desktop', { width: 1280, height: 800 }]]) {
    const page = await OpenPage(browser, server.url, viewport);
    await page.screenshot({ path: path.join(shots, `${name}-start.png`) });
    await Filled(page);
    await page.click('#recordings button.block');
    await page.screenshot({ path: path.join(shots, `${name}.png`), fullPage: true });
    // Nothing wider than the screen but the strips, which scroll on their own.
    const wide = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(wide <= viewport.width, `${name}: die Seite ist ${wide} px breit`);
    assert.deepEqual(await Axe(page), [], name);
    await page.close();
  }
});

test('the keyboard reaches the controls in order and Enter and Space press buttons', async () => {
  const page = await OpenPage(browser, server.url);
  await ChooseFiles(page, '#open-file', [path.join(examples, 'hallo.tap')]);
  await page.waitForFunction(() => document.getElementById('name').value !== '');
  const order = [];
  for (let i = 0; i < 16; ++i) {
    await page.keyboard.press('Tab');
    order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
  }
  const expected = ['help', 'open', 'name', 'aadr', 'eadr', 'sadr', 'first-block', 'save-name', 'save-kind', 'save',
    'tape-content-toggle', 'tape-content-hex', 'tape-content-lines', 'timing', 'volume', 'output'];
  assert.deepEqual(order.slice(0, expected.length), expected);
  // Enter on "Ausgabe" starts the output, Space on "Ende" (which then has the focus) ends it.
  await page.focus('#output');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.activeElement.id === 'stop');
  await page.keyboard.press('Space');
  await page.waitForFunction(() => document.activeElement.id === 'output' && document.getElementById('stop').disabled);
  await page.close();
});

test('after one visit the page opens and converts without a network', async () => {
  const own = await Serve();
  const context = await browser.createBrowserContext();
  let page = await OpenPage(context, own.url);
  await page.waitForFunction(async () => {
    const r = await navigator.serviceWorker.ready;
    return r.active && r.active.state === 'activated';
  });
  await page.close();
  await own.Close();
  page = await OpenPage(context, own.url);
  await ChooseFiles(page, '#open-file', [path.join(examples, 'zaehler.sss')]);
  await page.waitForFunction(() => document.getElementById('name').value !== '');
  const expected = path.join(dir, 'offline.tap');
  Cli('tap', path.join(examples, 'zaehler.sss'), expected);
  await page.$eval('#save-name', (e) => { e.value = 'zaehler'; });
  const bytes = await page.DownloadOf('#save', 'zaehler.tap');
  assert.deepEqual(bytes, fs.readFileSync(expected));
  // Every page of the help is there too, each readable on a phone.
  for (const name of fs.readdirSync(path.join(root, 'help')).filter((n) => n.endsWith('.html'))) {
    const help = await context.newPage();
    const answer = await help.goto(`${own.url}hilfe/${name}`);
    assert.ok(answer && answer.ok(), `hilfe/${name} ohne Netz`);
    assert.ok(await help.$('meta[name="viewport"]'), `hilfe/${name} ohne viewport`);
    await help.close();
  }
  await context.close();
});
