// The web edition's budgets, measured side by side with the desktop in one run (not a test):
//   the page's code (wasm, JavaScript, font data) gzip-compressed, without the sound font;
//   the first frame's time from the start of loading, served locally;
//   the CPU while a dense song plays (to a MIDI output), against the desktop's headless
//   real-time run of the same song.
//
//   node bench/web_budgets.mjs      (after scripts/run-web.sh --build-only and the desktop build)
//   TAVIK_BENCH_LOADS=9 TAVIK_BENCH_PLAY_S=30 TAVIK_BENCH_WARM_S=10 to change the counts;
//   TAVIK_BENCH_FPS=20 to cap the canvas at another rate than the page's own
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, writeFileSync, statSync } from 'node:fs';
import { join, relative } from 'node:path';
import { gzipSync } from 'node:zlib';
import { tmpdir } from 'node:os';
import { createRequire } from 'node:module';
import { chromiumPath, desktopTavik, installTestMidi, site } from '../web/tests/support.mjs';
import { serveSite } from '../web/serve.mjs';

// playwright-core is the page's test package, installed in web/ (by install-deps.sh).
const { chromium } = createRequire(new URL('../web/package.json', import.meta.url))('playwright-core');

const loads = Number(process.env.TAVIK_BENCH_LOADS || 7);
const play_s = Number(process.env.TAVIK_BENCH_PLAY_S || 20);
const warm_s = Number(process.env.TAVIK_BENCH_WARM_S || 10);
const work = mkdtempSync(join(tmpdir(), 'tavik-web-bench-'));

function walk(folder) {
  return readdirSync(folder).flatMap((name) => {
    const path = join(folder, name);
    return statSync(path).isDirectory() ? walk(path) : [path];
  });
}

function sizes() {
  const code = walk(site).filter((file) => /\.(js|wasm|bin|html|css)$/.test(file));
  let total = 0, eager = 0;
  const rows = [];
  for (const file of code) {
    const name = relative(site, file);
    const gz = gzipSync(readFileSync(file), { level: 9 }).length;
    // The FluidSynth build with libsndfile is fetched only for a .sf3 sound font.
    const optional = name.includes('with-libsndfile');
    if (!optional) total += gz;
    if (!optional && !name.startsWith('synth') && !name.includes('render-worker')) eager += gz;
    rows.push([name, readFileSync(file).length, gz, optional]);
  }
  rows.sort((a, b) => b[2] - a[2]);
  console.log('\n== the page\'s code, gzip -9 (bytes) ==');
  for (const [name, raw, gz, optional] of rows) console.log(`${String(gz).padStart(8)} ${String(raw).padStart(9)}  ${name}${optional ? '  (only for .sf3)' : ''}`);
  console.log(`${String(total).padStart(8)} total without the sound font (budget 1,048,576); ${eager} before the synth is first used`);
}

function launch(profile) {
  return chromium.launchPersistentContext(profile, {
    executablePath: chromiumPath(),
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync'],
    viewport: { width: 1280, height: 800 },
  });
}

async function firstFrames(url) {
  const times = [];
  for (let i = 0; i < loads; i++) {
    const context = await launch(mkdtempSync(join(work, 'profile-')));
    const page = await context.newPage();
    await page.goto(`${url}?lang=en&options=/A0`);
    await page.waitForFunction(() => window.tavikPage?.firstFrame_ms !== null && window.tavikPage?.frames > 0);
    times.push(await page.evaluate(() => window.tavikPage.firstFrame_ms));
    await context.close();
  }
  times.sort((a, b) => a - b);
  console.log('\n== first frame, ms from the start of loading (a new profile each time) ==');
  console.log(`median ${times[times.length >> 1].toFixed(0)} ms, fastest ${times[0].toFixed(0)}, slowest ${times.at(-1).toFixed(0)} (budget 1500)`);
}

// A dense song: a chord of three and a melody note every sixteenth at 120 beats a minute, with
// the damper pedal changing every bar.
function denseMidi(file, seconds) {
  const events = [];
  const vlq = (n) => { const out = [n & 0x7F]; while ((n >>= 7)) out.unshift((n & 0x7F) | 0x80); return out; };
  let last = 0;
  const at = (tick, bytes) => { events.push(...vlq(tick - last), ...bytes); last = tick; };
  const steps = seconds * 8;
  for (let s = 0; s < steps; s++) {
    const tick = s * 120;
    if (s % 16 === 0) { at(tick, [0xB0, 64, 0]); at(tick, [0xB0, 64, 127]); }
    const root = 48 + (s * 5) % 12;
    for (const note of [root, root + 4, root + 7, 72 + (s * 7) % 12]) at(tick, [0x90, note, 80]);
    for (const note of [root, root + 4, root + 7, 72 + (s * 7) % 12]) at(tick + 110, [0x80, note, 0]);
  }
  at(steps * 120, [0xFF, 0x2F, 0]);
  const track = Buffer.from(events);
  const header = Buffer.from([0x4D, 0x54, 0x68, 0x64, 0, 0, 0, 6, 0, 0, 0, 1, 1, 0xE0]);
  const trackHeader = Buffer.from([0x4D, 0x54, 0x72, 0x6B, 0, 0, 0, 0]);
  trackHeader.writeUInt32BE(track.length, 4);
  writeFileSync(file, Buffer.concat([header, trackHeader, track]));
}

function cpuOf(pids) {
  let ticks = 0;
  for (const pid of pids) {
    try {
      const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
      ticks += Number(fields[11]) + Number(fields[12]);
    } catch { /* gone */ }
  }
  return ticks / 100;  // USER_HZ
}

function browserProcesses(profile) {
  return readdirSync('/proc').filter((pid) => /^\d+$/.test(pid)).filter((pid) => {
    try { return readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes(profile); } catch { return false; }
  });
}

// The desktop: headless, real time, no output (the page's messages go to a test port).
function desktopCpu(songFile) {
  return new Promise((done) => {
    const child = spawn('bash', ['-c', `"$0" --headless --clock real --midi-out none --timeout ${play_s} "$1"; times`,
      desktopTavik, songFile], { env: { ...process.env, DISPLAY: '', WAYLAND_DISPLAY: '' } });
    let out = '';
    child.stdout.on('data', (d) => { out += d; });
    child.on('close', () => {
      const [user, system] = out.trim().split('\n').at(-1).split(/\s+/).map((t) => { const [m, s] = t.split('m'); return Number(m) * 60 + parseFloat(s); });
      done(user + system);
    });
  });
}

// The page playing the song to a test MIDI output: the CPU of every Chromium process over
// play_s, after warm_s of playing (the first seconds also pay for the browser's optimizing
// compiler on the module's hot code, once a page). framesPerSecond: the canvas's cap (0.001
// puts no picture on it at all, leaving the machine, the program and the MIDI out).
async function pageCpu(url, songFile, framesPerSecond) {
  const profile = mkdtempSync(join(work, 'profile-'));
  const context = await launch(profile);
  await installTestMidi(context);
  if (framesPerSecond) await context.addInitScript((fps) => { window.tavikFramesPerSecond = fps; }, framesPerSecond);
  const page = await context.newPage();
  await page.goto(`${url}?lang=en&options=/A0`);
  await page.waitForFunction(() => window.tavikPage?.run);
  await page.waitForFunction(() => document.querySelector('#midi-out option[value="Test MIDI Out"]'));
  await page.selectOption('#midi-out', 'Test MIDI Out');
  await page.setInputFiles('#open', songFile);
  await page.waitForFunction(() => window.tavikPage.run && window.tavikPage.shown.folder?.startsWith('SONGS'));
  await page.waitForTimeout(1000);
  if (!process.env.TAVIK_BENCH_IDLE) {
    await page.keyboard.press('Enter');
    await page.waitForFunction(() => window.tavikTestMidi.sent.length > 10);
  }
  const pids = browserProcesses(profile);
  const started = cpuOf(pids);
  await page.waitForTimeout(warm_s * 1000);
  const before = cpuOf(pids);
  const each = pids.map((pid) => cpuOf([pid]));
  const [sent, frames] = await page.evaluate(() => [window.tavikTestMidi.sent.length, window.tavikPage.frames]);
  await page.waitForTimeout(play_s * 1000);
  const cpu = cpuOf(pids) - before;
  const split = pids.map((pid, i) => [(readFileSync(`/proc/${pid}/cmdline`, 'utf8').match(/--type=([a-z-]+)/) || [, 'browser'])[1],
    cpuOf([pid]) - each[i]]).filter(([, used]) => used > 0);
  const [messages, pictures] = await page.evaluate(() => [window.tavikTestMidi.sent.length, window.tavikPage.frames]);
  await context.close();
  return { cpu, warming: before - started, messages: (messages - sent) / play_s, pictures: (pictures - frames) / play_s, split };
}

function percent(cpu) {
  return `${cpu.toFixed(2)} s of CPU in ${play_s} s (${(100 * cpu / play_s).toFixed(1)}% of a core)`;
}

async function cpuRatio(url) {
  const song = join(work, 'songs');
  mkdirSync(song);
  denseMidi(join(work, 'dense.mid'), warm_s + play_s + 5);
  execFileSync(desktopTavik, ['import', '--title', 'Dense', join(work, 'dense.mid'), song]);
  const songFile = join(song, 'PIANO001.FIL');
  const desktop = await desktopCpu(songFile);
  const fps = Number(process.env.TAVIK_BENCH_FPS || 0);
  const page = await pageCpu(url, songFile, fps);
  const bare = await pageCpu(url, songFile, 0.001);
  const floor = await canvasFloor(page.pictures);
  console.log(`\n== CPU while a dense song plays (${page.messages.toFixed(0)} messages a second) ==`);
  console.log(`desktop headless real time: ${percent(desktop)}`);
  console.log(`page, every Chromium process: ${percent(page.cpu)}, ${page.pictures.toFixed(1)} pictures a second` +
    `${fps ? ` (at most ${fps})` : ''}; ratio ${(page.cpu / desktop).toFixed(2)} (budget 2)`);
  console.log(`  by process: ${page.split.map(([type, used]) => `${type} ${used.toFixed(2)} s`).join(', ')}`);
  console.log(`  its first ${warm_s} s of playing, not counted: ${(100 * page.warming / warm_s).toFixed(1)}% of a core`);
  console.log(`page with no picture put on the canvas (the machine, the program, the MIDI out): ${percent(bare.cpu)}; ` +
    `ratio ${(bare.cpu / desktop).toFixed(2)}`);
  console.log(`this browser's own cost of a bare canvas changed ${page.pictures.toFixed(1)} times a second (40 rows, ` +
    `desynchronized, as the page's): ${percent(floor)}`);
}

// What this browser spends on a page with nothing but a canvas that changes `rate` times a
// second, drawn as the page draws (a desynchronized context, from a timer).
async function canvasFloor(rate) {
  const profile = mkdtempSync(join(work, 'profile-'));
  const context = await launch(profile);
  const page = await context.newPage();
  await page.setContent(`<canvas id=c width=640 height=400 style="width:864px;aspect-ratio:4/3;image-rendering:pixelated"></canvas><script>
    const c = document.getElementById('c').getContext('2d', { desynchronized: true });
    const image = c.createImageData(640, 40); let n = 0;
    setInterval(() => { image.data.fill(n++ % 255); c.putImageData(image, 0, 200); }, 1000 / ${rate});</script>`);
  await page.waitForTimeout(1000);
  const pids = browserProcesses(profile);
  const before = cpuOf(pids);
  await page.waitForTimeout(play_s * 1000);
  const used = cpuOf(pids) - before;
  await context.close();
  return used;
}

const server = await serveSite(site, 0);
const url = `http://127.0.0.1:${server.address().port}/`;
try {
  sizes();
  await firstFrames(url);
  await cpuRatio(url);
} finally {
  server.close();
}
