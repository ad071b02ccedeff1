// A song played on the page to a MIDI output keeps the program's timing: the messages are the
// desktop's, one for one, and their spacing within 1 ms of the desktop's virtual-time MIDI log.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { chooseTestPorts, demoCopy, installTestMidi, kClockTick_ms, openBrowser, openPage, readMidiLog, readPng, runDesktop,
  scratch, timingAgainstDesktop, waitForPicture, writeKeys } from './support.mjs';

const kRet_ms = 1000;

test('a song played to a MIDI output is the desktop\'s, message for message and within 1 ms', async (t) => {
  const folder = scratch(t);
  demoCopy(folder);
  const log = join(folder, 'desktop.log');
  const menu = join(folder, 'menu.png');
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'DEMO', '/A0'], { cwd: folder });
  runDesktop(['--headless', '--lang', 'en', '--keys', writeKeys(folder, [`wait ${kRet_ms}`, 'key RET']),
    '--midi-log', log, 'DEMO', '/A0'], { cwd: folder });
  const desktop = readMidiLog(log).filter((m) => m.direction === 'out' && m.time_us >= kRet_ms * 1000);
  assert.ok(desktop.length > 200, 'the desktop played the song');

  const browser = await openBrowser(t);
  await installTestMidi(browser.context);
  const page = await openPage(browser, '?lang=en&options=/A0');
  await chooseTestPorts(page, { output: true });
  // A browser starved of its turns for longer than the machine may lag (a heavily loaded test
  // machine) makes the machine meet a clock tick late, and two ticks may come as one: then the
  // song plays again, up to three times, until one play met every tick in time.
  let played;
  for (let attempt = 1; attempt <= 3; attempt++) {
    assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the menu is on show');
    played = await playSixSeconds(page);
    t.diagnostic(`play ${attempt}: ${played.late} clock ticks met late`);
    if (played.late === 0) break;
  }
  const sent = played.sent;
  assert.ok(sent.length > 20, `the page sent ${sent.length} messages`);

  for (let i = 0; i < sent.length; i++) assert.deepEqual(sent[i].data, desktop[i].data, `message ${i}`);
  const { anchor, offset_ms, worst_ms, worstAt } = timingAgainstDesktop(sent, desktop);
  for (let i = 0; i < anchor; i++)
    assert.ok(Math.abs(offset_ms[i]) <= kClockTick_ms + 0.1, `message ${i} of the start within a tick (${offset_ms[i]} ms)`);
  // Where a play went wrong: the offsets at the start and around the worst message.
  const shown = new Set([0, 1, 2, 3]);
  for (let i = Math.max(0, worstAt - 3); i < Math.min(sent.length, worstAt + 4); i++) shown.add(i);
  const around = [...shown].map((i) => `${i}: ${offset_ms[i].toFixed(3)}`);
  t.diagnostic(`offsets from the desktop's, from message ${anchor} (ms): ${around.join(', ')}`);
  // Every message left ahead of its time: the instrument plays it at its timestamp.
  const late = sent.filter((m) => m.timestamp <= m.at).length;  // the page gives "now" to a late one
  t.diagnostic(`${sent.length} messages, worst spacing difference ${worst_ms.toFixed(3)} ms, ${late} sent late`);
  assert.ok(worst_ms <= 1, `spacing within 1 ms of the desktop's (worst ${worst_ms} ms)`);
  assert.equal(late, 0, 'messages handed over after their timestamp');
  assert.deepEqual(page.problems, []);
});

// Six seconds of the song from the menu, then stop: the messages sent before the stop, and how
// many clock ticks the machine met late meanwhile.
async function playSixSeconds(page) {
  const [before, lateBefore] = await page.evaluate(() => [window.tavikTestMidi.sent.length, window.tavikPage.lateDeadlines()]);
  await page.keyboard.press('Enter');
  await page.waitForFunction((first) => {
    const sent = window.tavikTestMidi.sent;
    return sent.length > first && sent.at(-1).timestamp - sent[first].timestamp > 6000;
  }, before, { timeout: 60_000 });
  const [played, lateAfter] = await page.evaluate(() => [window.tavikTestMidi.sent.length, window.tavikPage.lateDeadlines()]);
  await page.keyboard.press('Escape');
  const sent = (await page.evaluate(() => window.tavikTestMidi.sent)).slice(before, played);
  return { sent, late: lateAfter - lateBefore };
}
