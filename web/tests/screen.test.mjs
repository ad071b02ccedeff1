// The page's screen is the desktop's: a folder's menu screen pixel for pixel what the desktop's
// --screenshot gives for the same run, in both languages.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { writeFileSync } from 'node:fs';
import { canvasPixels, demoCopy, openBrowser, openPage, readPng, runDesktop, scratch, waitForPicture } from './support.mjs';

for (const language of ['en', 'ja']) {
  test(`the demo folder's menu screen in ${language} is the desktop's, pixel for pixel`, async (t) => {
    const folder = scratch(t);
    demoCopy(folder);
    const reference = join(folder, 'menu.png');
    runDesktop(['--headless', '--lang', language, '--screenshot', reference, 'DEMO', '/A0'], { cwd: folder });
    const browser = await openBrowser(t);
    const page = await openPage(browser, `?lang=${language}&options=/A0`);
    const differing = await waitForPicture(page, readPng(reference));
    if (differing !== 0) {
      const shown = await canvasPixels(page);
      writeFileSync(join(folder, 'page.rgb'), shown.rgb);
      await page.screenshot({ path: `/tmp/tavik-web-screen-${language}.png` });
    }
    assert.equal(differing, 0, `pixels that differ from the desktop's screenshot`);
    assert.deepEqual(page.problems, []);
  });
}
