// One run of the program: a module instance of its own, as each desktop run is a process (the
// program keeps its state in static storage). Its file system is filled from the library before
// main starts; every file the program saves goes back to the library as soon as it is closed or
// renamed into place.
import createTavik from './tavik-core.js';

// The canvas's pictures a second at most (the bench may set tavikFramesPerSecond to measure
// others). The machine offers one at most every 16.7 ms, as the desktop's window takes them; on
// the page each picture put costs the browser a frame of its own.
const kFramesPerSecond = globalThis.tavikFramesPerSecond || 30;

let compiled = null;  // the WebAssembly.Module, compiled once for every run
let fontFile = null;

async function compiledModule() {
  if (!compiled) compiled = WebAssembly.compileStreaming(fetch(new URL('tavik-core.wasm', import.meta.url)));
  return compiled;
}

async function font() {
  if (!fontFile) {
    fontFile = fetch(new URL('tavik-font.bin', import.meta.url)).then(async (response) => {
      if (!response.ok) throw new Error(`the font file: ${response.status}`);
      return new Uint8Array(await response.arrayBuffer());
    });
  }
  return fontFile;
}

// Fetches and compiles the module and fetches the font while the page does its other work.
export function prepare() {
  compiledModule().catch(() => {});
  font().catch(() => {});
}

// The folders of the run's file system that are the library's (drive C:, drive D:, images).
const kMirrored = ['/library', '/settings', '/images'];

function mirrored(path) {
  return kMirrored.some((top) => path === top || path.startsWith(`${top}/`));
}

// Starts a run. files: [path, bytes or null for a folder] to put in its file system first.
// hooks: onFrame(rgba, bands), onMidiOut(time_ms, bytes), onMidiClosed(time_ms), onConsole(text, error),
// onEnded(code, reason), onSaved(path, bytes), onRemoved(path).
export async function startRun(args, files, hooks) {
  const [module, fontBytes] = await Promise.all([compiledModule(), font()]);
  const run = { ended: null, instance: null, origin_ms: 0, drawn_ms: -Infinity };
  run.ended = new Promise((resolve) => { run.resolveEnded = resolve; });
  const instance = await createTavik({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
      return {};
    },
    print: (text) => hooks.onConsole?.(`${text}\n`, false),
    printErr: (text) => hooks.onConsole?.(`${text}\n`, true),
    onFrame: hooks.onFrame,
    // A picture waits: put on the canvas at the browser's next turn, at most kFramesPerSecond
    // times a second (pictures that come meanwhile are taken together).
    onFrameWaiting: () => {
      if (run.drawing || !hooks.onFrame) return;
      run.drawing = true;
      setTimeout(() => {
        run.drawing = false;
        run.drawn_ms = performance.now();
        if (!run.over) run.instance._tavik_render_frame();
      }, Math.max(0, run.drawn_ms + 1000 / kFramesPerSecond - performance.now()));
    },
    onMidiOut: hooks.onMidiOut,
    onMidiClosed: hooks.onMidiClosed,
    onConsole: hooks.onConsole,
    onRunEnded: (code, reason) => {
      run.over = true;
      hooks.onEnded?.(code, reason);
      run.resolveEnded({ code, reason });
    },
  });
  run.instance = instance;
  const { FS } = instance;
  for (const top of kMirrored) FS.mkdirTree(top);
  FS.mkdirTree('/fonts');
  FS.writeFile('/fonts/tavik-font.bin', fontBytes);
  for (const [path, bytes] of files) {
    if (bytes === null) {
      FS.mkdirTree(path);
    } else {
      FS.mkdirTree(path.slice(0, path.lastIndexOf('/')) || '/');
      FS.writeFile(path, bytes);
    }
  }
  watchSaves(FS, hooks);
  instance.callMain(args);
  run.origin_ms = instance._tavik_origin_ms();
  return run;
}

// What the program writes, as the library keeps it: a file when it is closed after writing or
// renamed into place (a save writes beside the old file and renames), a removal, a new folder.
// The file system's own calls are wrapped: the program's system calls go through them.
function watchSaves(FS, hooks) {
  const written = new Set();
  const saved = (path) => {
    if (!mirrored(path)) return;
    let bytes;
    try {
      bytes = FS.readFile(path);
    } catch {
      return;  // gone again (renamed away): its new name is saved instead
    }
    hooks.onSaved?.(path, bytes);
  };
  const wrap = (name, after) => {
    const call = FS[name];
    FS[name] = (...args) => {
      const result = call.apply(FS, args);
      after(...args);
      return result;
    };
  };
  wrap('write', (stream) => {
    if (stream.path) written.add(stream.path);
  });
  wrap('close', (stream) => {
    if (stream.path && written.delete(stream.path)) saved(stream.path);
  });
  wrap('rename', (from, to) => {
    written.delete(from);
    if (mirrored(from)) hooks.onRemoved?.(from);
    saved(to);
  });
  wrap('unlink', (path) => {
    written.delete(path);
    if (mirrored(path)) hooks.onRemoved?.(path);
  });
  wrap('rmdir', (path) => {
    if (mirrored(path)) hooks.onRemoved?.(path);
  });
  wrap('mkdir', (path) => {
    if (mirrored(path)) hooks.onSaved?.(path, null);
  });
}

// A module instance that runs no program: for the song files' exports (page_songs.cpp) on the
// files put in its file system.
export async function toolInstance(files) {
  const module = await compiledModule();
  const instance = await createTavik({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((made) => receive(made, module));
      return {};
    },
  });
  for (const [path, bytes] of files) {
    if (bytes === null) {
      instance.FS.mkdirTree(path);
    } else {
      instance.FS.mkdirTree(path.slice(0, path.lastIndexOf('/')) || '/');
      instance.FS.writeFile(path, bytes);
    }
  }
  return instance;
}

// An export's answer (page_songs.cpp): its bytes, or throws its problem.
export function result(instance, called) {
  if (!called || !instance.result?.bytes) throw new Error(instance.result?.problem || 'not done');
  return instance.result.bytes;
}

// Calls an export with a string argument (UTF-8 in the module's memory for the call).
export function withString(instance, text, call) {
  const size = instance.lengthBytesUTF8(text) + 1;
  const pointer = instance._malloc(size);
  try {
    instance.stringToUTF8(text, pointer, size);
    return call(pointer);
  } finally {
    instance._free(pointer);
  }
}

export function withBytes(instance, bytes, call) {
  const pointer = instance._malloc(Math.max(bytes.length, 1));
  try {
    instance.HEAPU8.set(bytes, pointer);
    return call(pointer, bytes.length);
  } finally {
    instance._free(pointer);
  }
}

// A string an export writes into a buffer of ours (1 when it wrote one).
export function stringFrom(instance, call, size = 512) {
  const pointer = instance._malloc(size);
  try {
    return call(pointer, size) ? instance.UTF8ToString(pointer) : '';
  } finally {
    instance._free(pointer);
  }
}
