// What the browser tests share: the site served on a free local port, Debian's Chromium driven
// by playwright-core, a test MIDI access the page finds in place of the browser's, the desktop's
// tavik for the reference runs, and PNG pictures read back.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync, cpSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { delimiter, join, resolve } from 'node:path';
import { inflateSync } from 'node:zlib';
import { chromium } from 'playwright-core';
import { serveSite } from '../serve.mjs';

export const source = resolve(new URL('../..', import.meta.url).pathname);
export const site = process.env.TAVIK_SITE || join(source, 'build-web', 'site');
export const desktopTavik = process.env.TAVIK_BINARY || join(source, 'build', 'tavik');

// The chromium on PATH (Debian's /usr/bin/chromium), or TAVIK_CHROMIUM.
export function chromiumPath() {
  if (process.env.TAVIK_CHROMIUM) return process.env.TAVIK_CHROMIUM;
  for (const folder of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = join(folder, name);
      if (existsSync(candidate)) return candidate;
    }
  }
  throw new Error('no chromium on PATH: install the Debian package chromium');
}

export function scratch(t) {
  const folder = mkdtempSync(join(tmpdir(), 'tavik-web-test-'));
  t.after(() => rmSync(folder, { recursive: true, force: true }));
  return folder;
}

// A browser with a profile of its own and the site served, closed when the test ends.
export async function openBrowser(t) {
  if (!existsSync(join(site, 'index.html'))) throw new Error(`no site in ${site}: run scripts/run-web.sh --build-only`);
  const server = await serveSite(site, 0);
  // The browser's profile goes only once the browser is closed (it writes there until then).
  const profile = mkdtempSync(join(tmpdir(), 'tavik-web-profile-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--autoplay-policy=no-user-gesture-required'];
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    args,
    viewport: { width: 1280, height: 800 },
    acceptDownloads: true,
  });
  t.after(async () => {
    await context.close();
    server.close();
    rmSync(profile, { recursive: true, force: true });
  });
  return { context, url: `http://127.0.0.1:${server.address().port}/` };
}

// The page's Web MIDI in the test's hands: one output that keeps every message with its
// timestamp, one input the test plays into. Installed before any script of the page runs.
export async function installTestMidi(context) {
  await context.addInitScript(() => {
    const sent = [];
    const output = {
      id: 'test-out', name: 'Test MIDI Out', manufacturer: 'tavik tests', type: 'output', state: 'connected',
      connection: 'open',
      send(data, timestamp) {
        sent.push({ data: Array.from(data), timestamp: timestamp ?? performance.now(), at: performance.now() });
      },
    };
    const input = {
      id: 'test-in', name: 'Test MIDI In', manufacturer: 'tavik tests', type: 'input', state: 'connected',
      connection: 'open', onmidimessage: null,
    };
    const access = { inputs: new Map([[input.id, input]]), outputs: new Map([[output.id, output]]), onstatechange: null,
      sysexEnabled: true };
    window.tavikTestMidi = {
      sent,
      // Bytes from the instrument with the time their event says they came.
      play(bytes, timeStamp) {
        input.onmidimessage?.({ data: new Uint8Array(bytes), timeStamp });
      },
    };
    Object.defineProperty(navigator, 'requestMIDIAccess', { value: async () => access, configurable: true });
  });
}

// The test ports chosen in the page's choosers: { in: true, out: true }.
export async function chooseTestPorts(page, { input = false, output = false }) {
  for (const [wanted, id, name] of [[input, '#midi-in', 'Test MIDI In'], [output, '#midi-out', 'Test MIDI Out']]) {
    if (!wanted) continue;
    await page.waitForFunction((selector) => document.querySelector(selector), `${id} option[value="${name}"]`);
    await page.selectOption(id, name);
  }
}

// The player plays [ms after the first note, bytes] into the test input, from lead_ms on; each
// event carries the time it was played at. Resolves tail_ms after the last, to the start time.
export function playInto(page, playing, lead_ms, tail_ms) {
  return page.evaluate(([notes, lead, tail]) => new Promise((done) => {
    const start = performance.now() + lead;
    for (const [at, bytes] of notes) {
      setTimeout(() => window.tavikTestMidi.play(bytes, start + at), start + at - performance.now());
    }
    setTimeout(() => done(start), start + notes.at(-1)[0] + tail - performance.now());
  }), [playing, lead_ms, tail_ms]);
}

// A page of the site, started and showing its first frame.
export async function openPage(browser, query = '') {
  const page = await browser.context.newPage();
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(browser.url + query);
  await page.waitForFunction(() => window.tavikPage?.frames > 0, null, { timeout: 30_000 });
  page.problems = problems;
  return page;
}

// The desktop's tavik, headless in virtual time; throws with its output when it fails.
export function runDesktop(args, { cwd = source, allowed = [0, 124] } = {}) {
  const result = spawnSync(desktopTavik, args, { cwd, encoding: 'utf8', env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' } });
  if (result.error) throw result.error;
  if (!allowed.includes(result.status)) throw new Error(`tavik ${args.join(' ')}: exit ${result.status}\n${result.stderr}`);
  return result;
}

export function writeKeys(folder, lines) {
  const file = join(folder, 'keys.txt');
  writeFileSync(file, `${lines.join('\n')}\n`);
  return file;
}

// A copy of the demo folder to run the desktop on (its runs may write).
export function demoCopy(folder) {
  const copy = join(folder, 'DEMO');
  mkdirSync(copy, { recursive: true });
  cpSync(join(source, 'demo'), copy, { recursive: true });
  return copy;
}

// The desktop's MIDI log: [{ time_us, direction, data }].
export function readMidiLog(file) {
  return readFileSync(file, 'utf8').split('\n').filter((line) => line.trim() !== '').map((line) => {
    const [time, direction, ...bytes] = line.trim().split(/\s+/);
    return { time_us: Number(time), direction, data: bytes.map((byte) => parseInt(byte, 16)) };
  });
}

// A PNG of 8-bit RGB or RGBA as { width, height, rgb } (3 bytes a pixel).
export function readPng(file) {
  const png = readFileSync(file);
  let at = 8;
  let width = 0, height = 0, channels = 3;
  const data = [];
  while (at < png.length) {
    const length = png.readUInt32BE(at);
    const type = png.toString('latin1', at + 4, at + 8);
    const body = png.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      if (body[8] !== 8 || (body[9] !== 2 && body[9] !== 6)) throw new Error(`${file}: not 8-bit RGB`);
      channels = body[9] === 6 ? 4 : 3;
    } else if (type === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const pixels = Buffer.alloc(width * height * channels);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    for (let x = 0; x < stride; x++) {
      const value = raw[y * (stride + 1) + 1 + x];
      const left = x >= channels ? pixels[y * stride + x - channels] : 0;
      const up = y > 0 ? pixels[(y - 1) * stride + x] : 0;
      const corner = x >= channels && y > 0 ? pixels[(y - 1) * stride + x - channels] : 0;
      let predicted = 0;
      if (filter === 1) predicted = left;
      if (filter === 2) predicted = up;
      if (filter === 3) predicted = (left + up) >> 1;
      if (filter === 4) {
        const p = left + up - corner;
        const [pa, pb, pc] = [Math.abs(p - left), Math.abs(p - up), Math.abs(p - corner)];
        predicted = pa <= pb && pa <= pc ? left : pb <= pc ? up : corner;
      }
      pixels[y * stride + x] = (value + predicted) & 0xFF;
    }
  }
  if (channels === 3) return { width, height, rgb: pixels };
  const rgb = Buffer.alloc(width * height * 3);
  for (let i = 0; i < width * height; i++) pixels.copy(rgb, i * 3, i * 4, i * 4 + 3);
  return { width, height, rgb };
}

// The canvas as the page shows it now: { width, height, rgb }.
export async function canvasPixels(page) {
  const rgba = await page.evaluate(() => {
    const canvas = document.getElementById('screen');
    return Array.from(canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data);
  });
  const rgb = Buffer.alloc(rgba.length / 4 * 3);
  for (let i = 0; i < rgba.length / 4; i++) {
    rgb[i * 3] = rgba[i * 4];
    rgb[i * 3 + 1] = rgba[i * 4 + 1];
    rgb[i * 3 + 2] = rgba[i * 4 + 2];
  }
  return { width: 640, height: 400, rgb };
}

export function differingPixels(a, b) {
  let count = 0;
  for (let i = 0; i < a.rgb.length; i += 3) {
    if (a.rgb[i] !== b.rgb[i] || a.rgb[i + 1] !== b.rgb[i + 1] || a.rgb[i + 2] !== b.rgb[i + 2]) count++;
  }
  return count;
}

// Waits until the canvas shows exactly the reference picture; the last difference on failure.
export async function waitForPicture(page, reference, timeout_ms = 30_000) {
  const deadline = Date.now() + timeout_ms;
  let differing = -1;
  while (Date.now() < deadline) {
    // The count first: a frame drawn while the picture is compared is waited for, not missed.
    const seen = await page.evaluate(() => window.tavikPage.frames);
    differing = differingPixels(await canvasPixels(page), reference);
    if (differing === 0) return 0;
    await page.waitForFunction((before) => window.tavikPage.frames > before, seen,
      { timeout: Math.max(1, deadline - Date.now()) }).catch(() => {});
  }
  return differing;
}

// The page's messages (with their timestamps) against the desktop's log (machine times) of the
// same song. The song's start depends, by one clock tick, on where between two ticks the key
// that starts it falls (the program's own behaviour: a tick that comes before the first events
// are queued sends them one tick later); the page's key falls anywhere while the desktop's falls
// where its script puts it. So the timing is compared from the first message more than 100 ms
// after the first (anchor): offset_ms[i] is message i's time from the anchor on the page less
// the desktop's, worst_ms the largest from the anchor on.
export const kClockTick_ms = 2.118;
export function timingAgainstDesktop(sent, desktop) {
  let anchor = desktop.findIndex((m) => m.time_us - desktop[0].time_us > 100_000);
  if (anchor < 0 || anchor >= sent.length) anchor = 0;
  const offset_ms = sent.map((m, i) =>
    (m.timestamp - sent[anchor].timestamp) - (desktop[i].time_us - desktop[anchor].time_us) / 1000);
  let worst_ms = 0, worstAt = anchor;
  for (let i = anchor; i < sent.length; i++)
    if (Math.abs(offset_ms[i]) > worst_ms) [worst_ms, worstAt] = [Math.abs(offset_ms[i]), i];
  return { anchor, offset_ms, worst_ms, worstAt };
}
