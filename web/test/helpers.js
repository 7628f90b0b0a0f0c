// SPDX-License-Identifier: MIT
// What the browser tests share: a static server for the built page (one that can be cut
// off), Debian's chromium driven headless by puppeteer-core, downloads into a folder,
// files handed to the page's file inputs, and bandlauf-cli for the expected bytes.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const root = path.resolve(here, '../..');
export const site = process.env.BANDLAUF_SITE || path.join(root, 'build-web/site');
export const cli = process.env.BANDLAUF_CLI || path.join(root, 'build/cli/bandlauf-cli');
export const examples = path.join(root, 'examples');

const Types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.css': 'text/css', '.wasm': 'application/wasm',
  '.svg': 'image/svg+xml', '.png': 'image/png', '.webmanifest': 'application/manifest+json',
};

// Serves the page's folder on a free port of the loopback address.
export async function Serve(folder = site) {
  const server = http.createServer((req, res) => {
    const url = new URL(req.url, 'http://localhost');
    let file = path.join(folder, decodeURIComponent(url.pathname));
    if (!file.startsWith(folder)) return res.writeHead(403).end();
    if (fs.existsSync(file) && fs.statSync(file).isDirectory()) file = path.join(file, 'index.html');
    fs.readFile(file, (err, data) => {
      if (err) return res.writeHead(404).end();
      res.writeHead(200, { 'Content-Type': Types[path.extname(file)] || 'application/octet-stream' });
      res.end(data);
    });
  });
  const sockets = new Set();
  server.on('connection', (s) => {
    sockets.add(s);
    s.on('close', () => sockets.delete(s));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://localhost:${server.address().port}/`,
    async Close() {
      for (const s of sockets) s.destroy();
      await new Promise((resolve) => server.close(resolve));
    },
  };
}

// Debian's chromium itself (not its wrapper script), headless.
export function ChromiumPath() {
  for (const p of [process.env.BANDLAUF_CHROMIUM, '/usr/lib/chromium/chromium', '/usr/bin/chromium'])
    if (p && fs.existsSync(p)) return p;
  throw new Error('chromium fehlt: scripts/deps.sh installiert es');
}

export async function Launch(extraArgs = [], env = {}) {
  return puppeteer.launch({
    env: { ...process.env, ...env },
    dumpio: !!process.env.BANDLAUF_BROWSER_LOG,
    executablePath: ChromiumPath(),
    headless: true,
    // Puppeteer mutes the browser by default; the play test records what it plays.
    ignoreDefaultArgs: ['--mute-audio'],
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required', '--disable-gpu', ...extraArgs],
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'bandlauf-chromium-')),
  });
}

// A page of the site, ready (the core loaded), downloads going into a fresh folder;
// setUp, if given, runs in the page before its own scripts.
export async function OpenPage(browser, url, viewport = { width: 1280, height: 800 }, setUp = null) {
  const page = await browser.newPage();
  await page.setViewport(viewport);
  const downloads = fs.mkdtempSync(path.join(os.tmpdir(), 'bandlauf-downloads-'));
  const cdp = await page.createCDPSession();
  const contextId = page.browserContext().id;
  // Each download is saved under its own id (allowAndName), so that a late or repeated
  // download can never be taken for the one a click started.
  await cdp.send('Browser.setDownloadBehavior', {
    behavior: 'allowAndName', downloadPath: downloads, eventsEnabled: true, ...(contextId ? { browserContextId: contextId } : {}),
  });
  // The click waiting for a download: the name it expects, the id of the first download
  // of that name begun after the click, and what to do with the outcome.
  let waiting = null;
  cdp.on('Browser.downloadWillBegin', (e) => {
    if (waiting && !waiting.guid && e.suggestedFilename === waiting.name) waiting.guid = e.guid;
  });
  cdp.on('Browser.downloadProgress', (e) => {
    if (!waiting || e.guid !== waiting.guid || e.state === 'inProgress') return;
    waiting.settle(e.state === 'completed' ? path.join(downloads, e.guid) : new Error(`Download von ${waiting.name}: ${e.state}`));
  });
  page.on('pageerror', (e) => console.error('Fehler auf der Seite:', e.message));
  if (setUp) await page.evaluateOnNewDocument(setUp);
  await page.goto(url);
  await page.waitForSelector('body[data-ready="1"]');
  // Clicks the element and returns the bytes of the download it starts, and its name.
  page.DownloadOf = async (selector, name) => {
    const done = new Promise((settle) => { waiting = { name, guid: null, settle }; });
    // The download's file, or null after ms; the timer ends with the wait (a timer left
    // running keeps the test's process alive until it fires).
    const within = async (ms) => {
      let timer;
      try {
        return await Promise.race([done, new Promise((resolve) => { timer = setTimeout(() => resolve(null), ms); })]);
      } finally {
        clearTimeout(timer);
      }
    };
    await page.click(selector);
    // A click the page never turned into a download is tried once more, then the test
    // fails with what the page says instead of waiting for ever.
    let file = await within(30000);
    if (!file && !waiting.guid) {
      await page.click(selector);
      file = await within(30000);
    }
    const guid = waiting.guid;
    waiting = null;
    if (file instanceof Error) throw file;
    if (!file) {
      const status = await page.$eval('#status', (e) => e.textContent).catch(() => '');
      throw new Error(`Kein Download von ${name} nach dem Klick auf ${selector} (${guid ? 'begonnen, nicht fertig' : 'nicht begonnen'}; Status: ${status})`);
    }
    const bytes = fs.readFileSync(file);
    fs.rmSync(file);
    return bytes;
  };
  page.downloads = downloads;
  return page;
}

// Hands files to a file input as the user's picker would.
export async function ChooseFiles(page, inputSelector, files) {
  const input = await page.$(inputSelector);
  await input.uploadFile(...files);
}

// The message the page shows (empty when none), and closes it.
export async function TakeMessage(page) {
  const text = await page.$eval('#message', (m) => (m.hidden ? '' : document.getElementById('message-text').textContent));
  if (text) await page.click('#message-ok');
  return text;
}

// Reads recordings in the page after "Leeren", until the page says what it found.
export async function ReadRecordings(page, files) {
  await page.click('#clear');
  await page.waitForFunction(() => !document.getElementById('clear').disabled);
  await ChooseFiles(page, '#recording-files', files);
  await page.waitForFunction(() => /gefunden/.test(document.getElementById('status').textContent) &&
    !document.getElementById('open-recordings').disabled, { timeout: 120000 });
}

export function Cli(...args) {
  return execFileSync(cli, args, { stdio: ['ignore', 'pipe', 'pipe'] });
}

export function TempDir() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'bandlauf-web-test-'));
}
