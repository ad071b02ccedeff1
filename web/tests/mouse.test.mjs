// The mouse on the page's screen as in the window: the wheel over the song number steps the song
// (the picture the desktop shows after ROLL DOWN), and a click (a tap) on the play button plays.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { chooseTestPorts, demoCopy, installTestMidi, openBrowser, openPage, readPng, runDesktop, scratch,
  waitForPicture, writeKeys } from './support.mjs';

const kSongNumber = { x: 240, y: 60 };  // in the song box, left of the titles
const kPlayButton = { x: 533, y: 150 };

// A pixel of the 640 x 400 screen, where it is on the page.
async function onPage(page, point) {
  const box = await page.locator('#screen').boundingBox();
  return { x: box.x + (point.x + 0.5) * box.width / 640, y: box.y + (point.y + 0.5) * box.height / 400 };
}

test('the wheel over the song number steps the song, and a click on the play button plays it', async (t) => {
  const folder = scratch(t);
  demoCopy(folder);
  const next = join(folder, 'next.png');
  runDesktop(['--headless', '--lang', 'en', '--keys', writeKeys(folder, ['wait 800', 'key ROLLDOWN', 'wait 500']),
    '--screenshot', next, 'DEMO', '/A0'], { cwd: folder });
  const browser = await openBrowser(t);
  await installTestMidi(browser.context);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await chooseTestPorts(page, { output: true });
  const number = await onPage(page, kSongNumber);
  await page.mouse.move(number.x, number.y);
  await page.mouse.wheel(0, -100);  // away from the user: the next song
  assert.equal(await waitForPicture(page, readPng(next)), 0, 'the second song on show, as after ROLL DOWN');
  const play = await onPage(page, kPlayButton);
  await page.mouse.click(play.x, play.y);
  await page.waitForFunction(() => window.tavikTestMidi.sent.filter((m) => (m.data[0] & 0xF0) === 0x90 && m.data[2] > 0)
    .length >= 3, null, { timeout: 30_000 });
  assert.deepEqual(page.problems, []);
});
