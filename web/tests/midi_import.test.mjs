// MIDI files opened on the page become songs by the desktop's import rules: a MIDI file opened
// on its own is the song `tavik import` makes of it, byte for byte, on show at once and played
// as the desktop plays the file itself; the MIDI files of an opened folder follow its own songs,
// numbered and titled as the desktop's drive of that folder shows them.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chooseTestPorts, installTestMidi, kClockTick_ms, openBrowser, openPage, readMidiLog, readPng, runDesktop, scratch,
  source, timingAgainstDesktop, waitForPicture } from './support.mjs';

function numberBytes(value) {
  const bytes = [value & 0x7F];
  for (value >>= 7; value > 0; value >>= 7) bytes.unshift((value & 0x7F) | 0x80);
  return bytes;
}

function chunk(type, body) {
  const length = [body.length >>> 24, (body.length >> 16) & 0xFF, (body.length >> 8) & 0xFF, body.length & 0xFF];
  return [...Buffer.from(type, 'latin1'), ...length, ...body];
}

function text(type, words) {
  return [0xFF, type, words.length, ...Buffer.from(words, 'latin1')];
}

// A format 1 file of 96 ticks a beat: a tempo track named "untitled" (so the title is the file's
// name), and a piano track with a drum note and a program change, which a song leaves out.
function midiFile(notes) {
  const tempo = [0, ...text(0x03, 'untitled'), 0, 0xFF, 0x51, 3, 0x07, 0xA1, 0x20, 0, 0xFF, 0x2F, 0];
  const piano = [0, ...text(0x03, 'Acoustic Grand Piano'), 0, 0xC0, 0, 0, 0x99, 36, 100, 24, 0x89, 36, 0];
  let last = 24;
  for (const [at, key] of notes) {
    piano.push(...numberBytes(at - last), 0x90, key, 90, ...numberBytes(80), 0x80, key, 0);
    last = at + 80;
  }
  piano.push(0, 0xFF, 0x2F, 0);
  return Buffer.from([...chunk('MThd', [0, 1, 0, 2, 0, 96]), ...chunk('MTrk', tempo), ...chunk('MTrk', piano)]);
}

async function libraryFiles(page, name) {
  const files = await page.evaluate(async (folder) => (await window.tavikPage.library.files(`library/${folder}`))
    .filter(([, bytes]) => bytes).map(([path, bytes]) => [path.split('/').at(-1), Array.from(bytes)]), name);
  return Object.fromEntries(files.map(([file, bytes]) => [file, Buffer.from(bytes)]));
}

function folderFiles(folder) {
  return Object.fromEntries(readdirSync(folder).map((file) => [file, readFileSync(join(folder, file))]));
}

test('a MIDI file opened is the song tavik import makes of it, on show and played as the desktop plays the file',
  async (t) => {
    const folder = scratch(t);
    const midi = join(folder, 'Evening Waltz.mid');
    writeFileSync(midi, midiFile([[96, 60], [192, 64], [288, 67], [384, 72], [480, 67], [576, 60]]));
    runDesktop(['import', midi, join(folder, 'SONGS')]);
    const menu = join(folder, 'menu.png');
    runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'SONGS', '/A0'], { cwd: folder });
    // The desktop started on the MIDI file itself plays it at once, through its drive of MIDI files.
    const log = join(folder, 'desktop.log');
    runDesktop(['--headless', '--lang', 'en', '--midi-log', log, midi], { cwd: folder });
    const desktop = readMidiLog(log).filter((m) => m.direction === 'out');
    assert.ok(desktop.filter((m) => (m.data[0] & 0xF0) === 0x90).length >= 6, 'the desktop played the file');

    const browser = await openBrowser(t);
    await installTestMidi(browser.context);
    const page = await openPage(browser, '?lang=en');
    await chooseTestPorts(page, { output: true });
    await page.setInputFiles('#open', midi);
    await page.waitForFunction(() => window.tavikPage.shown?.folder === 'SONGS');
    assert.deepEqual(await libraryFiles(page, 'SONGS'), folderFiles(join(folder, 'SONGS')), 'tavik import\'s song');
    assert.match(await page.textContent('#status'),
      /Evening Waltz\.mid is PIANO001\.FIL \(left out: 1 drum note, 1 program change\)/);
    assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the song on show at the menu');

    const before = await page.evaluate(() => window.tavikTestMidi.sent.length);
    await page.keyboard.press('Enter');
    await page.waitForFunction(([first, count]) => window.tavikTestMidi.sent.length >= first + count,
      [before, desktop.length], { timeout: 60_000 });
    const sent = (await page.evaluate(() => window.tavikTestMidi.sent)).slice(before, before + desktop.length);
    for (let i = 0; i < sent.length; i++) assert.deepEqual(sent[i].data, desktop[i].data, `message ${i}`);
    const { anchor, offset_ms, worst_ms } = timingAgainstDesktop(sent, desktop);
    for (let i = 0; i < anchor; i++)
      assert.ok(Math.abs(offset_ms[i]) <= kClockTick_ms + 0.1, `message ${i} of the start within a tick (${offset_ms[i]} ms)`);
    t.diagnostic(`${sent.length} messages, worst spacing difference ${worst_ms.toFixed(3)} ms`);
    assert.ok(worst_ms <= 1, `spacing within 1 ms of the desktop's (worst ${worst_ms} ms)`);
    assert.deepEqual(page.problems, []);
  });

test('the MIDI files of an opened folder follow its own songs, as the desktop shows that folder', async (t) => {
  const folder = scratch(t);
  // Song files without a directory: the folder's songs are found as the directory builder finds
  // them; the MIDI files come after, by name without regard to case ("a" before "B").
  const tunes = join(folder, 'Tunes');
  cpSync(join(source, 'demo'), tunes, { recursive: true });
  rmSync(join(tunes, 'PIANODIR.FIL'));
  writeFileSync(join(tunes, 'B tune.mid'), midiFile([[96, 62], [192, 65]]));
  writeFileSync(join(tunes, 'a tune.mid'), midiFile([[96, 57], [288, 69]]));
  const desktopExport = join(folder, 'desktop');
  mkdirSync(desktopExport);
  runDesktop(['export', '--to', desktopExport, tunes]);

  const browser = await openBrowser(t);
  const page = await openPage(browser, '?lang=en');
  await page.setInputFiles('#open-folder', tunes);
  await page.waitForFunction(() => window.tavikPage.shown?.folder === 'TUNES');
  const kept = join(folder, 'kept', 'TUNES');
  mkdirSync(kept, { recursive: true });
  const files = await libraryFiles(page, 'TUNES');
  // The songs alone: with the MIDI files beside them, the desktop would show the folder as theirs.
  for (const [file, bytes] of Object.entries(files)) if (!/\.mid$/i.test(file)) writeFileSync(join(kept, file), bytes);
  assert.ok(files['PIANO005.FIL'] && files['PIANO006.FIL'], `the MIDI files' songs: ${Object.keys(files)}`);
  const pageExport = join(folder, 'page');
  mkdirSync(pageExport);
  runDesktop(['export', '--to', pageExport, kept]);
  assert.deepEqual(folderFiles(pageExport), folderFiles(desktopExport), 'the same songs in the same order');
  assert.deepEqual(page.problems, []);
});
