// Open on the page: a song folder by the folder form, and loose song files, each kept as a folder
// of the library and on show at once, at the menu on its first song, as the desktop shows the
// same folder.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { openBrowser, openPage, readPng, runDesktop, scratch, source, waitForPicture } from './support.mjs';

// The library folder's files, written out for the desktop to run on.
async function libraryFolder(page, name, into) {
  const files = await page.evaluate(async (folder) => (await window.tavikPage.library.files(`library/${folder}`))
    .filter(([, bytes]) => bytes).map(([path, bytes]) => [path.split('/').at(-1), Array.from(bytes)]), name);
  mkdirSync(into, { recursive: true });
  for (const [file, bytes] of files) writeFileSync(join(into, file), Buffer.from(bytes));
  return files.map(([file]) => file).sort();
}

test('a song folder opened by the folder form is on show at once, as the desktop shows it', async (t) => {
  const folder = scratch(t);
  cpSync(join(source, 'demo'), join(folder, 'Jazz Songs'), { recursive: true });
  cpSync(join(source, 'demo'), join(folder, 'JAZZ'), { recursive: true });
  const menu = join(folder, 'menu.png');
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'JAZZ', '/A0'], { cwd: folder });
  const browser = await openBrowser(t);
  const page = await openPage(browser, '?lang=en');
  await page.setInputFiles('#open-folder', join(folder, 'Jazz Songs'));
  await page.waitForFunction(() => window.tavikPage.shown?.folder === 'JAZZSONG');
  assert.equal(await waitForPicture(page, readPng(menu)), 0, 'its first song at the menu');
  assert.deepEqual(await libraryFolder(page, 'JAZZSONG', join(folder, 'kept')),
    ['PIANO001.FIL', 'PIANO002.FIL', 'PIANO003.FIL', 'PIANO004.FIL', 'PIANODIR.FIL']);
});

test('song files opened on their own become a library folder with a directory, the first on show', async (t) => {
  const folder = scratch(t);
  const browser = await openBrowser(t);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await page.setInputFiles('#open', [join(source, 'demo', 'PIANO003.FIL'), join(source, 'demo', 'PIANO002.FIL')]);
  await page.waitForFunction(() => window.tavikPage.shown?.folder === 'SONGS');
  const kept = join(folder, 'SONGS');
  assert.deepEqual(await libraryFolder(page, 'SONGS', kept), ['PIANO002.FIL', 'PIANO003.FIL', 'PIANODIR.FIL']);
  // The desktop reads the folder the page made, and shows what the page shows.
  const menu = join(folder, 'menu.png');
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'SONGS', '/A0'], { cwd: folder });
  assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the first song opened, at the menu');
});
