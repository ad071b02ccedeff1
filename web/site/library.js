// The page's library in the origin-private file system: what was opened, imported or recorded
// (library/, the program's drive C:), disk images (images/), the settings files beside the
// program (settings/, drive D:: TAVIK.TNF, TAVIK.PAL, TAVIK.INI), sound fonts (soundfonts/)
// and the page's own choices (page.json). A run gets a copy in its module's file system; what
// the program saves there comes back here at once, one write at a time and in order.

const kPageFile = 'page.json';
// A change waits here, in the browser's synchronous storage, from the moment it is asked for
// until it is on the disk: a save the program made just before the tab closed (a take ended by
// the closing) is finished at the next start. Changes too large for it go without.
const kJournal = 'tavik-journal:';

function toBase64(bytes) {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(text) {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

async function folderAt(root, parts, create) {
  let folder = root;
  for (const part of parts) folder = await folder.getDirectoryHandle(part, { create });
  return folder;
}

function split(path) {
  return path.split('/').filter((part) => part !== '');
}

export class Library {
  static async open() {
    if (!navigator.storage || !navigator.storage.getDirectory) {
      throw new Error('this browser has no origin-private file system to keep a library in');
    }
    const library = new Library(await navigator.storage.getDirectory());
    if (navigator.storage.persist) navigator.storage.persist().catch(() => {});
    await library.replayJournal();
    library.page = await library.readJson(kPageFile, {});
    return library;
  }

  constructor(root) {
    this.root = root;
    this.queue = Promise.resolve();  // the writes, one after another
    this.failures = [];
  }

  // Runs one change after those before it; the returned promise tells when it is on the disk.
  later(change) {
    const done = this.queue.then(change);
    this.queue = done.catch((error) => {
      this.failures.push(error);
      console.error('tavik: library:', error);
    });
    return done;
  }

  // Every change asked for so far is on the disk.
  settled() {
    return this.queue;
  }

  async read(path) {
    const parts = split(path);
    try {
      const folder = await folderAt(this.root, parts.slice(0, -1), false);
      const file = await (await folder.getFileHandle(parts.at(-1))).getFile();
      return new Uint8Array(await file.arrayBuffer());
    } catch (error) {
      if (error.name === 'NotFoundError' || error.name === 'TypeMismatchError') return null;
      throw error;
    }
  }

  // Changes left in the journal by a page that closed before they were done, done now in order.
  async replayJournal() {
    const entries = [];
    for (let i = 0; i < localStorage.length; i++) {
      const key = localStorage.key(i);
      if (key.startsWith(kJournal)) entries.push([key, JSON.parse(localStorage.getItem(key))]);
    }
    entries.sort((a, b) => a[1].order - b[1].order);
    for (const [key, change] of entries) {
      const path = key.slice(kJournal.length);
      if (change.bytes !== undefined) await this.write(path, fromBase64(change.bytes), false);
      else await this.remove(path, false);
      localStorage.removeItem(key);
    }
  }

  // Notes a change in the journal (false when it does not fit); done() takes it out again.
  journal(path, change) {
    const key = kJournal + path;
    try {
      change.order = (this.order = (this.order || Date.now() * 1000) + 1);
      localStorage.setItem(key, JSON.stringify(change));
    } catch {
      localStorage.removeItem(key);
      return () => {};
    }
    const order = change.order;
    return () => {
      const kept = localStorage.getItem(key);
      if (kept && JSON.parse(kept).order === order) localStorage.removeItem(key);
    };
  }

  write(path, bytes, journaled = true) {
    const done = journaled ? this.journal(path, { bytes: toBase64(bytes) }) : () => {};
    return this.later(async () => {
      const parts = split(path);
      const folder = await folderAt(this.root, parts.slice(0, -1), true);
      const handle = await folder.getFileHandle(parts.at(-1), { create: true });
      // A writable stream fills a file of its own and takes the old one's place when closed.
      const stream = await handle.createWritable();
      await stream.write(bytes);
      await stream.close();
      done();
    });
  }

  remove(path, journaled = true) {
    const done = journaled ? this.journal(path, {}) : () => {};
    return this.later(async () => {
      const parts = split(path);
      try {
        const folder = await folderAt(this.root, parts.slice(0, -1), false);
        await folder.removeEntry(parts.at(-1), { recursive: true });
      } catch (error) {
        if (error.name !== 'NotFoundError') throw error;
      }
      done();
    });
  }

  makeFolder(path) {
    return this.later(() => folderAt(this.root, split(path), true));
  }

  // Every file under a folder, as [path from the root, bytes], folders first.
  async files(path) {
    const found = [];
    const walk = async (folder, prefix) => {
      for await (const [name, handle] of folder.entries()) {
        const inner = `${prefix}/${name}`;
        if (handle.kind === 'directory') {
          found.push([inner, null]);
          await walk(handle, inner);
        } else {
          found.push([inner, new Uint8Array(await (await handle.getFile()).arrayBuffer())]);
        }
      }
    };
    try {
      await walk(await folderAt(this.root, split(path), false), path.replace(/\/$/, ''));
    } catch (error) {
      if (error.name !== 'NotFoundError') throw error;
    }
    return found;
  }

  // The names in a folder: [name, 'file' | 'directory'].
  async names(path) {
    const names = [];
    try {
      for await (const [name, handle] of (await folderAt(this.root, split(path), false)).entries()) {
        names.push([name, handle.kind]);
      }
    } catch (error) {
      if (error.name !== 'NotFoundError') throw error;
    }
    return names.sort();
  }

  async readJson(path, fallback) {
    const bytes = await this.read(path);
    if (!bytes) return fallback;
    try {
      return JSON.parse(new TextDecoder().decode(bytes));
    } catch {
      return fallback;
    }
  }

  // The page's choices (language, ports, sound font, what was on show), kept for next time.
  remember(choices) {
    Object.assign(this.page, choices);
    return this.write(kPageFile, new TextEncoder().encode(JSON.stringify(this.page)));
  }
}
