// The page: the screen, the controls beside it and the library, around one run of the program
// at a time (run.js). The program starts on what was on show last (the demo songs at first), as
// the desktop starts on a folder; opening something starts it again on what was opened.
import { Library } from './library.js';
import { prepare, startRun, stringFrom, withString } from './run.js';
import { MidiPorts } from './midi.js';
import { Opener } from './open.js';
import { Exporter } from './export.js';
import { Importer } from './import.js';

const kDemoFolder = 'DEMO';
const kDemoFiles = ['PIANODIR.FIL', 'PIANO001.FIL', 'PIANO002.FIL', 'PIANO003.FIL', 'PIANO004.FIL'];

const screen = document.getElementById('screen');
// Desynchronized: a picture put goes to the screen without a frame of the whole page (which
// costs the browser about half again as much for each picture).
const context = screen.getContext('2d', { desynchronized: true });
const picture = context.createImageData(screen.width, screen.height);
const status = document.getElementById('status');
const consoleText = document.getElementById('console');

// The page's state: the run in progress and what it was started on.
const page = {
  library: null,
  run: null,
  shown: null,  // { folder: 'DEMO' } or { image: 'NAME.D88' }
  language: 'en',
  options: [],
  midi: null,
  starting: Promise.resolve(),
  frames: 0,
  saves: 0,  // the program's saves that have reached the library
  firstFrame_ms: null,
};
window.tavikPage = page;  // for the browser tests and for a look from the console

function say(text) {
  status.textContent = text;
}

// ?lang=en|ja, else the browser's language; ?options=/A0/G1 are the program's letters.
function languageOf(params, remembered) {
  const asked = params.get('lang');
  if (asked === 'en' || asked === 'ja') return asked;
  if (remembered === 'en' || remembered === 'ja') return remembered;
  return (navigator.language || '').toLowerCase().startsWith('ja') ? 'ja' : 'en';
}

function optionsOf(params) {
  const text = params.get('options') || '';
  return text.match(/\/[^/]+/g) || [];
}

async function fillDemo(library) {
  const names = await library.names('library');
  if (names.length > 0) return;
  for (const name of kDemoFiles) {
    const response = await fetch(new URL(`demo/${name}`, import.meta.url));
    if (!response.ok) throw new Error(`the demo song ${name}: ${response.status}`);
    library.write(`library/${kDemoFolder}/${name}`, new Uint8Array(await response.arrayBuffer()));
  }
  await library.settled();
}

// The run's file system: the library's folders, and the disk image on show.
async function runFiles(library, shown) {
  const files = [];
  for (const [path, bytes] of await library.files('library')) files.push([`/${path}`, bytes]);
  for (const [path, bytes] of await library.files('settings')) files.push([`/${path}`, bytes]);
  if (shown.image) {
    const bytes = await library.read(`images/${shown.image}`);
    if (bytes) files.push([`/images/${shown.image}`, bytes]);
  }
  return files;
}

// A run on what was just opened starts at the menu, on its first song, unless the address asks
// for an auto-play mode.
function programArguments(shown, atMenu) {
  const args = [`--lang=${page.language}`];
  if (shown.image) {
    args.push(`--image=/images/${shown.image}`, 'A:\\');
  } else {
    args.push(`C:\\${shown.folder}`);
  }
  const options = atMenu && !page.options.some((option) => /^\/a/i.test(option)) ? ['/A0'] : [];
  return args.concat(page.options, options);
}

// The screen as RGBA, and the bands of rows that changed ([first row, end row] each).
function showFrame(rgba, bands) {
  const rowBytes = screen.width * 4;
  for (const [first, end] of bands) {
    picture.data.set(rgba.subarray(first * rowBytes, end * rowBytes), first * rowBytes);
    context.putImageData(picture, 0, 0, 0, first, screen.width, end - first);
  }
  page.frames += 1;
  if (page.firstFrame_ms === null) page.firstFrame_ms = performance.now();
}

// Ends the run in progress (a take or a save in progress is finished first) and starts one on
// what is to be shown.
function show(shown, { atMenu = false } = {}) {
  page.starting = page.starting.then(async () => {
    if (page.run) {
      page.run.replaced = true;
      page.run.instance._tavik_end(0);
      await page.run.ended;
    }
    await page.library.settled();
    page.shown = shown;
    page.library.remember({ shown });
    const run = await startRun(programArguments(shown, atMenu), await runFiles(page.library, shown), {
      onFrame: showFrame,
      onMidiOut: (time_ms, bytes) => page.midi.send(run, time_ms, bytes),
      onMidiClosed: (time_ms) => page.midi.closed(run, time_ms),
      // What the program prints is kept; it is shown when it says something went wrong.
      onConsole: (text, error) => {
        if (error) consoleText.hidden = false;
        consoleText.textContent += text;
      },
      onSaved: (path, bytes) => {
        if (bytes === null) {
          page.library.makeFolder(path.slice(1));
        } else {
          page.library.write(path.slice(1), bytes).then(() => {
            page.saves += 1;
            return page.opener.savedInPlace(path, bytes);
          });
        }
      },
      onRemoved: (path) => page.library.remove(path.slice(1)),
      onEnded: (code, reason) => {
        if (page.run === run) page.run = null;
        if (reason) say(`tavik: ${reason}`);
        if (run.replaced) return;
        // The program ended by itself (Q, or what it was started on could not be shown): it
        // starts again, on the demo songs when what was on show failed.
        const demo = { folder: kDemoFolder };
        if (code === 0) {
          setTimeout(() => show(page.shown, { atMenu: true }), 0);
        } else if (page.shown.folder !== kDemoFolder) {
          say('tavik could not show what was opened; the demo songs are on show');
          setTimeout(() => show(demo, { atMenu: true }), 0);
        }
      },
    });
    page.run = run;
    page.midi.attach(run);
  });
  return page.starting;
}

// The song on show as the program holds it: its drive, folder and file ("C:\DEMO\PIANO002.FIL").
page.songOnShow = () => {
  if (!page.run) return '';
  return stringFrom(page.run.instance, (out, size) => page.run.instance._tavik_song_on_show(out, size));
};

// How late the instrument's bytes reached the machine in this run: { late, most_ms }.
page.inputLateness = () => {
  const instance = page.run?.instance;
  if (!instance) return null;
  const late = instance._malloc(8);
  const most_us = instance._tavik_input_lateness_us(late);
  const count = new Float64Array(instance.HEAPU8.buffer, late, 1)[0];
  instance._free(late);
  return { late: count, most_ms: most_us / 1000 };
};

// How many clock ticks this run's machine met late, the page having had no turn for too long.
page.lateDeadlines = () => page.run?.instance._tavik_late_deadlines() ?? 0;

// Keys reach the program whenever no text field has the focus.
function typing(target) {
  return target instanceof HTMLElement && (target.isContentEditable ||
    (target.tagName === 'INPUT' && !['button', 'checkbox', 'radio', 'file', 'range'].includes(target.type)) ||
    target.tagName === 'TEXTAREA');
}

function onKey(event, down) {
  if (!page.run || typing(event.target) || event.ctrlKey || event.altKey || event.metaKey) return;
  // Enter and Space on a control of the page are that control's.
  if (event.target instanceof HTMLElement && event.target.closest('button, select, label') &&
      (event.key === 'Enter' || event.key === ' ')) return;
  const instance = page.run.instance;
  const taken = withString(instance, event.key, (key) => instance._tavik_key(key, down ? 1 : 0, event.repeat ? 1 : 0));
  if (taken) event.preventDefault();
}

function screenPoint(event) {
  const box = screen.getBoundingClientRect();
  const x = Math.floor((event.clientX - box.left) * screen.width / box.width);
  const y = Math.floor((event.clientY - box.top) * screen.height / box.height);
  return x >= 0 && y >= 0 && x < screen.width && y < screen.height ? { x, y } : null;
}

function wireScreen() {
  document.addEventListener('keydown', (event) => onKey(event, true));
  document.addEventListener('keyup', (event) => onKey(event, false));
  // A tap is a click: pointer events cover the mouse, the pen and the finger alike.
  screen.addEventListener('pointerdown', (event) => {
    const point = screenPoint(event);
    if (!page.run || !point || event.button !== 0) return;
    screen.setPointerCapture(event.pointerId);
    page.run.instance._tavik_mouse(0, point.x, point.y, 0);
    event.preventDefault();
  });
  // A drag (the progress bar's pointer) goes on outside the picture, at its nearest pixel.
  screen.addEventListener('pointermove', (event) => {
    if (!page.run || !screen.hasPointerCapture(event.pointerId)) return;
    const box = screen.getBoundingClientRect();
    const x = Math.min(screen.width - 1, Math.max(0, Math.floor((event.clientX - box.left) * screen.width / box.width)));
    const y = Math.min(screen.height - 1, Math.max(0, Math.floor((event.clientY - box.top) * screen.height / box.height)));
    page.run.instance._tavik_mouse(3, x, y, 0);
  });
  const release = () => page.run?.instance._tavik_mouse(1, 0, 0, 0);
  screen.addEventListener('pointerup', release);
  screen.addEventListener('pointercancel', release);
  screen.addEventListener('wheel', (event) => {
    const point = screenPoint(event);
    if (!page.run || !point || event.deltaY === 0) return;
    page.run.instance._tavik_mouse(2, point.x, point.y, event.deltaY < 0 ? 1 : -1);
    event.preventDefault();
  }, { passive: false });
}

function wireLanguage() {
  const buttons = document.querySelectorAll('#language button');
  const mark = () => {
    for (const button of buttons) button.setAttribute('aria-pressed', String(button.dataset.lang === page.language));
    document.documentElement.lang = page.language;
  };
  for (const button of buttons) {
    button.addEventListener('click', () => {
      if (button.dataset.lang === page.language) return;
      page.language = button.dataset.lang;
      page.library.remember({ language: page.language });
      mark();
      show(page.shown, { atMenu: true });
    });
  }
  mark();
}

async function main() {
  prepare();
  const params = new URLSearchParams(location.search);
  page.library = await Library.open();
  page.language = languageOf(params, params.has('lang') ? null : page.library.page.language);
  page.options = optionsOf(params);
  await fillDemo(page.library);
  page.midi = new MidiPorts(page.library, say);
  page.opener = new Opener(page, say);
  page.exporter = new Exporter(page, say);
  page.importer = new Importer(page, say);
  page.show = show;
  // A closing tab ends the run as a closed window does: a take in progress is saved, and its
  // save, in the library's journal, is finished at the next start.
  addEventListener('pagehide', () => page.run?.instance._tavik_end(0));
  wireScreen();
  wireLanguage();
  const remembered = page.library.page.shown;
  const shown = remembered && (remembered.folder || remembered.image) ? remembered : { folder: kDemoFolder };
  await show(shown);
  page.midi.start();
}

page.ready = main().catch((error) => {
  say(`tavik could not start: ${error.message}`);
  throw error;
});
