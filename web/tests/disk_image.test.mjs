// A disk image opened on the page, a title edited there, and the image downloaded: mtools reads
// back the same directory and song file as the desktop writes for the same edit, and fsck.fat
// finds the image clean.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { copyFileSync, mkdirSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, openPage, readPng, runDesktop, scratch, source, waitForPicture, writeKeys } from './support.mjs';

function makeImage(file) {
  execFileSync('mformat', ['-i', file, '-C', '-f', '1440', '-v', 'SONGS', '::']);
  const demo = join(source, 'demo');
  execFileSync('mcopy', ['-i', file, ...readdirSync(demo).map((name) => join(demo, name)), '::']);
}

function fileOf(image, name) {
  return execFileSync('mtype', ['-i', image, `::${name}`]);
}

test('a title edited on an opened disk image: the downloaded image is the desktop\'s edit, and clean', async (t) => {
  const folder = scratch(t);
  const original = join(folder, 'SONGS.IMG');
  makeImage(original);
  const desktopImage = join(folder, 'desktop.img');
  copyFileSync(original, desktopImage);
  const menu = join(folder, 'menu.png');
  const readOnly = join(folder, 'look.img');
  copyFileSync(original, readOnly);
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, '--drive', `A=${readOnly}:ro`, 'A:\\', '/A0'], { cwd: folder });
  runDesktop(['--headless', '--lang', 'en', '--keys', writeKeys(folder, ['wait 800', 'key T', 'wait 300', 'type Bach',
    'key RET', 'wait 200', 'key RET', 'wait 300', 'key RET', 'wait 800']), '--drive', `A=${desktopImage}`, 'A:\\', '/A0'],
  { cwd: folder });

  const browser = await openBrowser(t);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await page.setInputFiles('#open', original);
  assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the image\'s first song is on show at the menu');
  const saves = await page.evaluate(() => window.tavikPage.saves);
  await page.keyboard.press('t');
  await page.keyboard.type('Bach');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.keyboard.press('Enter');
  await page.waitForFunction((before) => window.tavikPage.saves > before, saves, { timeout: 30_000 });
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#download')]);
  mkdirSync(join(folder, 'downloads'));
  const downloaded = join(folder, 'downloads', download.suggestedFilename());
  await download.saveAs(downloaded);
  assert.equal(download.suggestedFilename(), 'SONGS.IMG');

  for (const name of ['PIANODIR.FIL', 'PIANO001.FIL']) {
    assert.ok(fileOf(downloaded, name).equals(fileOf(desktopImage, name)), `${name} as the desktop wrote it`);
  }
  assert.ok(!fileOf(downloaded, 'PIANODIR.FIL').equals(fileOf(original, 'PIANODIR.FIL')), 'the title was changed');
  execFileSync('fsck.fat', ['-n', downloaded]);  // throws when it finds the image damaged
  assert.ok(readFileSync(downloaded).length === readFileSync(original).length);
  assert.deepEqual(page.problems, []);
});
