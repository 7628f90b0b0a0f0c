// Pictures of the page after reading recordings, for the README and docs/:
//   node web/shot-reading.mjs OUTPUT-FOLDER RECORDING...
// at phone (360×640) and desktop (1280×800) size, the whole page, and with the first
// listed block's detail shown.
import path from 'node:path';
import { Serve, Launch, OpenPage, ChooseFiles } from './test/helpers.js';

const [out, ...recordings] = process.argv.slice(2);
const server = await Serve();
const browser = await Launch();
try {
  for (const [name, viewport] of [['phone', { width: 360, height: 640 }], ['desktop', { width: 1280, height: 800 }]]) {
    const page = await OpenPage(browser, server.url, viewport);
    await ChooseFiles(page, '#recording-files', recordings.map((r) => path.resolve(r)));
    await page.waitForFunction(() => /gefunden/.test(document.getElementById('status').textContent) &&
      !document.getElementById('open-recordings').disabled, { timeout: 120000 });
    await page.screenshot({ path: path.join(out, `seite-lesen-${name}.png`), fullPage: true });
    const bad = await page.$('#recordings button.block');
    if (bad) {
      await bad.click();
      // The waves under the detail's samples come from the worker.
      await page.waitForFunction(() => document.getElementById('detail-legend').childElementCount > 0,
        { timeout: 10000 }).catch(() => {});
      await page.screenshot({ path: path.join(out, `seite-lesen-${name}-block.png`), fullPage: true });
    }
    await page.close();
  }
} finally {
  await browser.close();
  await server.Close();
}
