// Where the browser has no Web MIDI, the built-in synth plays: a song started on the page is
// heard from FluidSynth on the audio thread, with the sound font the site ships.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openBrowser, openPage } from './support.mjs';

test('without Web MIDI the built-in synth sounds the song that plays', async (t) => {
  const browser = await openBrowser(t);
  await browser.context.addInitScript(() => { delete Navigator.prototype.requestMIDIAccess; });
  const page = await openPage(browser, '?lang=en&options=/A0');
  assert.equal(await page.evaluate(() => document.getElementById('midi-out').value), 'synth');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => window.tavikPage.midi.synth, null, { timeout: 60_000 });
  // The synth's output, listened to beside the speakers.
  const level = await page.evaluate(() => new Promise((done) => {
    const { context, node } = window.tavikPage.midi.synth;
    const analyser = context.createAnalyser();
    node.connect(analyser);
    const samples = new Float32Array(analyser.fftSize);
    let loudest = 0;
    const started = performance.now();
    const listen = () => {
      analyser.getFloatTimeDomainData(samples);
      for (const sample of samples) loudest = Math.max(loudest, Math.abs(sample));
      if (loudest > 0.01 || performance.now() - started > 20_000) done({ loudest, state: context.state });
      else setTimeout(listen, 20);
    };
    listen();
  }));
  t.diagnostic(`loudest sample ${level.loudest.toFixed(3)}, audio ${level.state}`);
  assert.equal(level.state, 'running');
  assert.ok(level.loudest > 0.01, 'the song is heard');
  assert.ok(level.loudest < 0.9, 'below the limiter\'s ceiling');
  assert.deepEqual(page.problems, []);
});
