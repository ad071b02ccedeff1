// Export MIDI and Export WAV give the song on show as the desktop's `tavik export` makes it: the
// .mid byte for byte the same; the WAV, rendered by the page's synth, the same length as the
// desktop's render with the same envelope.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { demoCopy, openBrowser, openPage, readPng, runDesktop, scratch, site, waitForPicture } from './support.mjs';

async function exported(page, button, folder) {
  const [download] = await Promise.all([page.waitForEvent('download', { timeout: 60_000 }), page.click(button)]);
  const file = join(folder, download.suggestedFilename());
  await download.saveAs(file);
  return { name: download.suggestedFilename(), bytes: readFileSync(file) };
}

async function menuPage(t, folder) {
  const menu = join(folder, 'menu.png');
  runDesktop(['--headless', '--lang', 'en', '--screenshot', menu, 'DEMO', '/A0'], { cwd: folder });
  const browser = await openBrowser(t);
  const page = await openPage(browser, '?lang=en&options=/A0');
  assert.equal(await waitForPicture(page, readPng(menu)), 0, 'the menu is on show');
  return page;
}

// A WAV file's 16-bit stereo frames.
function wavFrames(bytes) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
  let at = 12;
  while (at < bytes.length) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = view.getUint32(at + 4, true);
    if (id === 'data') return new Int16Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
    at += 8 + size + (size & 1);
  }
  throw new Error('no data chunk');
}

// Loudness, 50 ms at a time (both channels).
function envelope(samples) {
  const window = 44100 / 20 * 2;
  const levels = [];
  for (let at = 0; at + window <= samples.length; at += window) {
    let sum = 0;
    for (let i = at; i < at + window; i++) sum += samples[i] * samples[i];
    levels.push(Math.sqrt(sum / window));
  }
  return levels;
}

function correlation(a, b) {
  const n = Math.min(a.length, b.length);
  const mean = (x) => x.slice(0, n).reduce((s, v) => s + v, 0) / n;
  const [ma, mb] = [mean(a), mean(b)];
  let ab = 0, aa = 0, bb = 0;
  for (let i = 0; i < n; i++) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) ** 2;
    bb += (b[i] - mb) ** 2;
  }
  return ab / Math.sqrt(aa * bb);
}

test('Export MIDI gives the desktop\'s .mid of the song on show, byte for byte', async (t) => {
  const folder = scratch(t);
  demoCopy(folder);
  runDesktop(['export', '--format', 'mid', '--to', join(folder, 'out'), 'DEMO'], { cwd: folder });
  const page = await menuPage(t, folder);
  const midi = await exported(page, '#export-midi', folder);
  assert.equal(midi.name, 'PIANO001 Ode to Joy.mid');
  assert.ok(readdirSync(join(folder, 'out')).includes(midi.name));
  assert.ok(readFileSync(join(folder, 'out', midi.name)).equals(midi.bytes), 'the same bytes as the desktop\'s');
});

test('Export WAV renders the song on show as the desktop does: the same length, the envelope alike', async (t) => {
  const folder = scratch(t);
  demoCopy(folder);
  const page = await menuPage(t, folder);
  const started = Date.now();
  const wav = await exported(page, '#export-wav', folder);
  const took_s = (Date.now() - started) / 1000;
  // The desktop takes the best General MIDI font installed; the page's is the one the site ships.
  runDesktop(['export', '--format', 'wav', '--soundfont', join(site, 'soundfonts', 'TimGM6mb.sf2'), '--to',
    join(folder, 'out'), 'DEMO/PIANO001.FIL'], { cwd: folder });
  const desktop = readFileSync(join(folder, 'out', 'PIANO001 Ode to Joy.wav'));
  assert.equal(wav.name, 'PIANO001 Ode to Joy.wav');
  const ours = wavFrames(wav.bytes);
  const theirs = wavFrames(desktop);
  assert.equal(ours.length, theirs.length, 'the same number of frames');
  const r = correlation(envelope(ours), envelope(theirs));
  const seconds = ours.length / 2 / 44100;
  t.diagnostic(`${seconds.toFixed(1)} s of sound rendered in ${took_s.toFixed(1)} s; envelope correlation ${r.toFixed(4)}`);
  assert.ok(took_s < seconds, 'faster than real time');
  assert.ok(r > 0.95, `the envelopes alike (correlation ${r})`);
});
