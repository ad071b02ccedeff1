// Open: song folders (with their PIANODIR.FIL), disk images (raw, .fdi, .d88, as on the desktop),
// song files, MIDI files, sound fonts and the settings files, from the file chooser, its folder
// form, a drop onto the page, or (where the browser has the File System Access API) a folder or
// image opened for saving in place. What is opened is copied into the library first, so the
// program always works on, and saves into, the library; a folder or image opened in place gets
// each save written back too. What was opened is on show at once: its first song, at the menu.
import { byMidiName, isMidiName } from './import.js';

const kImageExtensions = ['.img', '.ima', '.hdm', '.xdf', '.fdi', '.d88', '.88d'];
const kSettingsExtensions = { '.tnf': 'TAVIK.TNF', '.pal': 'TAVIK.PAL', '.ini': 'TAVIK.INI' };
const kDirectory = 'PIANODIR.FIL';

function extensionOf(name) {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? '' : name.slice(dot).toLowerCase();
}

// A name the program sees as itself: 8.3, upper case, ASCII (a folder of the library).
function dosStem(name) {
  const stem = name.replace(/\.[^.]*$/, '').toUpperCase().replace(/[^A-Z0-9_-]/g, '');
  return (stem || 'SONGS').slice(0, 8);
}

function freeName(taken, stem, extension = '') {
  const names = new Set(taken.map((name) => name.toUpperCase()));
  if (!names.has(`${stem}${extension}`.toUpperCase())) return `${stem}${extension}`;
  for (let n = 2; ; n++) {
    const candidate = `${stem.slice(0, 8 - String(n).length - 1)}~${n}${extension}`;
    if (!names.has(candidate.toUpperCase())) return candidate;
  }
}

async function bytesOf(file) {
  return new Uint8Array(await file.arrayBuffer());
}

// A drop's files, folders walked: [{ path, file }].
async function droppedFiles(items) {
  const found = [];
  const walk = async (entry, prefix) => {
    if (entry.isFile) {
      found.push({ path: prefix + entry.name, file: await new Promise((done, failed) => entry.file(done, failed)) });
    } else if (entry.isDirectory) {
      const reader = entry.createReader();
      for (;;) {
        const batch = await new Promise((done, failed) => reader.readEntries(done, failed));
        if (batch.length === 0) break;
        for (const inner of batch) await walk(inner, `${prefix}${entry.name}/`);
      }
    }
  };
  const entries = [...items].map((item) => item.webkitGetAsEntry?.()).filter(Boolean);
  for (const entry of entries) await walk(entry, '');
  return found;
}

// A folder handle's files: [{ path, file }].
async function handleFiles(folder, prefix = `${folder.name}/`) {
  const found = [];
  for await (const [name, handle] of folder.entries()) {
    if (handle.kind === 'file') found.push({ path: prefix + name, file: await handle.getFile() });
    else found.push(...await handleFiles(handle, `${prefix}${name}/`));
  }
  return found;
}

export class Opener {
  constructor(page, say) {
    this.page = page;
    this.say = say;
    this.inPlace = new Map();  // a library path (folder or image) and the handle it is saved back to
    const chooser = document.getElementById('open');
    const folderChooser = document.getElementById('open-folder');
    chooser.addEventListener('change', () => this.openChosen(chooser));
    folderChooser.addEventListener('change', () => this.openChosen(folderChooser));
    this.wireDrop();
    this.wireInPlace();
  }

  openChosen(input) {
    const items = [...input.files].map((file) => ({ path: file.webkitRelativePath || file.name, file }));
    input.value = '';
    this.open(items).catch((error) => this.say(`Open: ${error.message}`));
  }

  wireDrop() {
    const cover = document.getElementById('drop');
    let depth = 0;
    document.addEventListener('dragenter', (event) => {
      if (!event.dataTransfer?.types.includes('Files')) return;
      depth += 1;
      cover.hidden = false;
      event.preventDefault();
    });
    document.addEventListener('dragleave', () => {
      depth = Math.max(0, depth - 1);
      if (depth === 0) cover.hidden = true;
    });
    document.addEventListener('dragover', (event) => event.preventDefault());
    document.addEventListener('drop', (event) => {
      event.preventDefault();
      depth = 0;
      cover.hidden = true;
      droppedFiles(event.dataTransfer.items).then((items) => this.open(items))
        .catch((error) => this.say(`Open: ${error.message}`));
    });
  }

  wireInPlace() {
    const image = document.getElementById('open-in-place');
    const folder = document.getElementById('open-folder-in-place');
    if (window.showOpenFilePicker) {
      image.hidden = false;
      image.addEventListener('click', () => this.openImageInPlace().catch((error) => {
        if (error.name !== 'AbortError') this.say(`Open in place: ${error.message}`);
      }));
    }
    if (window.showDirectoryPicker) {
      folder.hidden = false;
      folder.addEventListener('click', () => this.openFolderInPlace().catch((error) => {
        if (error.name !== 'AbortError') this.say(`Open folder in place: ${error.message}`);
      }));
    }
  }

  async openImageInPlace() {
    const [handle] = await window.showOpenFilePicker({
      types: [{ description: 'Song disk images', accept: { 'application/octet-stream': kImageExtensions } }],
    });
    const writable = (await handle.requestPermission?.({ mode: 'readwrite' })) === 'granted';
    const file = await handle.getFile();
    const name = await this.keepImage(file.name, await bytesOf(file));
    if (writable) this.inPlace.set(`/images/${name}`, handle);
    else this.say(`${file.name} cannot be written; changes stay in the library (Download gives them)`);
    await this.page.show({ image: name }, { atMenu: true });
  }

  async openFolderInPlace() {
    const handle = await window.showDirectoryPicker({ mode: 'readwrite' });
    const items = await handleFiles(handle);
    const name = await this.keepFolder(handle.name, items, { inPlace: true });
    this.inPlace.set(`/library/${name}`, handle);
    await this.page.show({ folder: name }, { atMenu: true });
  }

  // A save of the program has reached the library: a folder or image opened in place gets it too.
  async savedInPlace(path, bytes) {
    for (const [top, handle] of this.inPlace) {
      if (path === top && handle.kind === 'file') {
        await this.writeHandle(handle, bytes);
      } else if (path.startsWith(`${top}/`) && handle.kind === 'directory') {
        const parts = path.slice(top.length + 1).split('/');
        let folder = handle;
        for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, { create: true });
        await this.writeHandle(await folder.getFileHandle(parts.at(-1), { create: true }), bytes);
      }
    }
  }

  async writeHandle(handle, bytes) {
    try {
      const stream = await handle.createWritable();
      await stream.write(bytes);
      await stream.close();
    } catch (error) {
      this.say(`Saved in the library, but not in place: ${error.message}`);
    }
  }

  async keepImage(fileName, bytes) {
    const { library } = this.page;
    const taken = (await library.names('images')).map(([name]) => name);
    const name = freeName(taken, dosStem(fileName), extensionOf(fileName).toUpperCase() || '.IMG');
    await library.write(`images/${name}`, bytes);
    return name;
  }

  // A folder (items under one top folder) kept as a library folder: the folder of its first
  // PIANODIR.FIL (the shallowest) is what is shown. The MIDI files in that folder become songs
  // after its own, by name, as the desktop shows such a folder; not in a folder saved in place,
  // which would then hold a directory naming songs it does not have.
  async keepFolder(folderName, items, { inPlace = false } = {}) {
    const { library } = this.page;
    const taken = (await library.names('library')).map(([name]) => name);
    const name = freeName(taken, dosStem(folderName));
    const top = items[0].path.split('/')[0];
    for (const item of items) {
      const inner = item.path.split('/').slice(1).join('/');
      library.write(`library/${name}/${inner}`, await bytesOf(item.file));
    }
    await library.settled();
    const directories = items.map((item) => item.path.split('/'))
      .filter((parts) => parts.at(-1).toUpperCase() === kDirectory && parts[0] === top)
      .sort((a, b) => a.length - b.length);
    const inner = directories.length > 0 ? directories[0].slice(1, -1) : [];
    const shown = [name, ...inner].join('/');
    const midi = items.filter((item) => isMidiName(item.path) &&
      item.path.split('/').slice(1, -1).join('/') === inner.join('/')).sort(byMidiName);
    if (midi.length > 0 && inPlace) {
      this.say(`The MIDI files of ${folderName} are not made into songs in a folder saved in place; Open the folder to play them`);
    } else if (midi.length > 0) {
      await this.page.importer.addTo(shown, midi, { findSongs: true });
    }
    return shown;
  }

  async open(items) {
    if (items.length === 0) return;
    const { library } = this.page;
    let shown = null;
    let restart = false;
    const loose = [];
    const folders = new Map();
    for (const item of items) {
      if (item.path.includes('/')) {
        const top = item.path.split('/')[0];
        if (!folders.has(top)) folders.set(top, []);
        folders.get(top).push(item);
        continue;
      }
      const extension = extensionOf(item.file.name);
      if (extension === '.sf2' || extension === '.sf3') {
        await library.write(`soundfonts/${item.file.name}`, await bytesOf(item.file));
        await library.remember({ soundfont: item.file.name });
        this.page.midi.dropSynth();
        this.say(`The built-in synth plays with ${item.file.name} from now on`);
      } else if (kSettingsExtensions[extension]) {
        await library.write(`settings/${kSettingsExtensions[extension]}`, await bytesOf(item.file));
        restart = true;
      } else if (kImageExtensions.includes(extension)) {
        shown = { image: await this.keepImage(item.file.name, await bytesOf(item.file)) };
      } else {
        loose.push(item);
      }
    }
    for (const [top, inner] of folders) shown = { folder: await this.keepFolder(top, inner) };
    if (loose.some((item) => item.file.name.toUpperCase() === kDirectory)) {
      // A directory among the files chosen: they are a song folder.
      shown = { folder: await this.keepFolder('SONGS', loose.map((item) => ({ path: `SONGS/${item.file.name}`, file: item.file }))) };
    } else if (loose.length > 0) {
      const folder = await this.page.importer.keep(loose);
      if (folder) shown = { folder };
    }
    if (shown) await this.page.show(shown, { atMenu: true });
    else if (restart) await this.page.show(this.page.shown);
  }
}
