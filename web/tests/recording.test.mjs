// A take recorded on the page from a MIDI input keeps the player's timing: the bytes reach the
// machine at their events' timestamps (none more than 2 ms late), so the take is the desktop's
// take of the same playing but for the program's own clock step (each take stamps a note with
// the clock's last tick, 2.1 ms apart, and the two runs' ticks fall differently, so two notes'
// spacing may differ by up to two ticks); and it is still in the library after a reload.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { chooseTestPorts, demoCopy, installTestMidi, openBrowser, openPage, playInto, readMidiLog, readPng, runDesktop,
  scratch, waitForPicture, writeKeys } from './support.mjs';

const kTick_ms = 5205 / 2457.6;  // the program's clock interrupt at 2.4576 MHz

// What the player plays: [ms after the first note, bytes], at uneven times.
const kPlaying = [];
for (const [i, at] of [0, 137, 311, 402, 650, 733, 1021, 1190, 1203, 1507, 1800, 1944].entries()) {
  kPlaying.push([at, [0x90, 60 + i, 64]], [at + 90 + 7 * i, [0x80, 60 + i, 0]]);
}
kPlaying.sort((a, b) => a[0] - b[0]);

// The note-ons of a song played by the desktop: ms from the first.
function playedNotes(folder, song) {
  const log = join(folder, `${song.replace(/\W/g, '_')}.log`);
  runDesktop(['--headless', '--midi-log', log, song], { cwd: folder });
  const ons = readMidiLog(log).filter((m) => m.direction === 'out' && (m.data[0] & 0xF0) === 0x90 && m.data[2] > 0);
  return ons.map((m) => ({ note: m.data[1], ms: (m.time_us - ons[0].time_us) / 1000 }));
}

test('a take from a MIDI input keeps the player\'s timing and is still in the library after a reload', async (t) => {
  const folder = scratch(t);
  demoCopy(folder);
  const menu = join(folder, 'menu.png');
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'DEMO', '/A0'], { cwd: folder });
  const keys = ['wait 800', 'key R', 'wait 300', 'key RET', 'wait 1000'];
  let last = 0;
  for (const [at, bytes] of kPlaying) {
    keys.push(`wait ${at - last}`, `midi ${bytes.map((b) => b.toString(16).padStart(2, '0')).join(' ')}`);
    last = at;
  }
  keys.push('wait 1000', 'key RET', 'wait 1000');
  runDesktop(['--headless', '--lang', 'en', '--keys', writeKeys(folder, keys), 'DEMO', '/A0'], { cwd: folder });
  const desktop = playedNotes(folder, 'DEMO/PIANO005.FIL');
  assert.equal(desktop.length, 12, 'the desktop\'s take holds the notes');

  const browser = await openBrowser(t);
  await installTestMidi(browser.context);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await chooseTestPorts(page, { input: true });
  assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the menu is on show');
  await page.keyboard.press('r');
  await page.keyboard.press('Enter');
  const saves = await page.evaluate(() => window.tavikPage.saves);
  await playInto(page, kPlaying, 1000, 1000);
  const lateness = await page.evaluate(() => window.tavikPage.inputLateness());
  await page.keyboard.press('Enter');
  // The take and the directory that names it.
  await page.waitForFunction((before) => window.tavikPage.saves >= before + 2, saves, { timeout: 30_000 });

  await page.reload();
  await page.waitForFunction(() => window.tavikPage?.frames > 0, null, { timeout: 30_000 });
  const take = await page.evaluate(async () => Array.from(await window.tavikPage.library.read('library/DEMO/PIANO005.FIL') || []));
  assert.ok(take.length > 100, 'the take is in the library after the reload');
  const pageFolder = join(folder, 'page');
  mkdirSync(pageFolder);
  writeFileSync(join(pageFolder, 'PIANO005.FIL'), Buffer.from(take));
  const recorded = playedNotes(folder, 'page/PIANO005.FIL');
  assert.deepEqual(recorded.map((n) => n.note), desktop.map((n) => n.note), 'the same notes');
  const worst_ms = Math.max(...recorded.map((n, i) => Math.abs(n.ms - desktop[i].ms)));
  // What the player feels: each note's time in the take, played back, against its input event's
  // timestamp (both from the first note), beside the same for the desktop's take. Both stand a
  // few ms early: a note is stamped with the clock's last tick and kept in the song file's steps
  // of 625/156 ms (about 4 ms): the program's resolution, which the comparison with the
  // desktop's take holds.
  const ons = kPlaying.filter(([, bytes]) => bytes[0] === 0x90).map(([at]) => at - kPlaying[0][0]);
  const offsets = (take) => take.map((n, i) => n.ms - ons[i]);
  const feltWorst_ms = Math.max(...offsets(recorded).map(Math.abs));
  const shown = (take) => offsets(take).map((d) => d.toFixed(2)).join(' ');
  t.diagnostic(`bytes late: ${lateness.late}, by ${lateness.most_ms.toFixed(3)} ms at most; ` +
    `worst spacing difference from the desktop's take: ${worst_ms.toFixed(3)} ms`);
  t.diagnostic(`each note of the page's take against its event's timestamp, ms: ${shown(recorded)} ` +
    `(worst ${feltWorst_ms.toFixed(3)}); the desktop's take against its playing: ${shown(desktop)}`);
  assert.ok(lateness.most_ms <= 2, `bytes reached the machine within 2 ms of their time (${lateness.most_ms} ms)`);
  assert.ok(worst_ms < 2 * kTick_ms, `within two clock ticks of the desktop's take (worst ${worst_ms} ms)`);
  assert.deepEqual(page.problems, []);
});

test('with /ON the notes played while recording go out again at the player\'s timing, within 2 ms', async (t) => {
  const browser = await openBrowser(t);
  await installTestMidi(browser.context);
  const page = await openPage(browser, '?lang=en&options=/A0/ON');
  await chooseTestPorts(page, { input: true, output: true });
  await page.keyboard.press('r');
  await page.keyboard.press('Enter');
  const played = await playInto(page, kPlaying, 1000, 500);
  await page.keyboard.press('Escape');
  const echoed = (await page.evaluate(() => window.tavikTestMidi.sent))
    .filter((m) => (m.data[0] & 0xF0) === 0x90 && m.data[2] > 0);
  const ons = kPlaying.filter(([, bytes]) => bytes[0] === 0x90);
  assert.equal(echoed.length, ons.length, 'every note went out again');
  let worst_ms = 0;
  for (let i = 0; i < ons.length; i++) {
    assert.equal(echoed[i].data[1], ons[i][1][1]);
    worst_ms = Math.max(worst_ms, Math.abs((echoed[i].timestamp - echoed[0].timestamp) - (ons[i][0] - ons[0][0])));
  }
  t.diagnostic(`echo spacing within ${worst_ms.toFixed(3)} ms of the playing; echo ${(echoed[0].timestamp - played).toFixed(1)} ms after the note`);
  assert.ok(worst_ms <= 2, `the echo keeps the player's timing (worst ${worst_ms} ms)`);
});

test('a take still in progress when the tab is reloaded is saved, and is in the library after it', async (t) => {
  const browser = await openBrowser(t);
  await installTestMidi(browser.context);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await chooseTestPorts(page, { input: true });
  await page.keyboard.press('r');
  await page.keyboard.press('Enter');
  await playInto(page, kPlaying, 500, 300);
  // Reloaded while recording: the page closes as a window does.
  await page.reload();
  await page.waitForFunction(() => window.tavikPage?.frames > 0, null, { timeout: 30_000 });
  const take = await page.evaluate(async () => Array.from(await window.tavikPage.library.read('library/DEMO/PIANO005.FIL') || []));
  const directory = await page.evaluate(async () => Array.from(await window.tavikPage.library.read('library/DEMO/PIANODIR.FIL')));
  assert.ok(take.length > 100, 'the take was saved');
  assert.ok(Buffer.from(directory).includes(Buffer.from('PIANO005FIL')), 'and its directory entry');
  const folder = scratch(t);
  writeFileSync(join(folder, 'PIANO005.FIL'), Buffer.from(take));
  assert.equal(playedNotes(folder, 'PIANO005.FIL').length, 12, 'with every note played');
});
