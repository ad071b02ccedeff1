// Song files and MIDI files opened on their own become a new folder of the library with a
// directory, as `tavik import` adds songs to one: song files as they are, MIDI files by the
// desktop's import rules. A folder opened with MIDI files in it gets their songs too, after its
// own, as the desktop shows a folder of MIDI files.
import { result, toolInstance, withBytes, withString } from './run.js';

const kSignature = 'COM-ESEQ';  // at offset 7 of every song file
const kDirectory = 'PIANODIR.FIL';

function isSong(bytes) {
  return bytes.length > 15 && new TextDecoder('latin1').decode(bytes.subarray(7, 15)) === kSignature;
}

function isMidi(bytes) {
  return bytes.length > 4 && new TextDecoder('latin1').decode(bytes.subarray(0, 4)) === 'MThd';
}

// A file name is a MIDI file's as the desktop tells: .mid, .midi or .kar, in any case.
export function isMidiName(name) {
  return /[^/]\.(mid|midi|kar)$/i.test(name);
}

// The MIDI files' order in a folder, as the desktop takes them: by name, letters without regard
// to case (then as they are).
export function byMidiName(a, b) {
  const [x, y] = [a.file.name, b.file.name];
  const [ux, uy] = [x.replace(/[a-z]/g, (c) => c.toUpperCase()), y.replace(/[a-z]/g, (c) => c.toUpperCase())];
  if (ux !== uy) return ux < uy ? -1 : 1;
  return x < y ? -1 : x > y ? 1 : 0;
}

export class Importer {
  constructor(page, say) {
    this.page = page;
    this.say = say;
  }

  // The files as a new library folder; its name, or null when none of them is a song.
  async keep(items) {
    const { library } = this.page;
    const taken = new Set((await library.names('library')).map(([name]) => name.toUpperCase()));
    let name = 'SONGS';
    for (let n = 2; taken.has(name); n++) name = `SONGS~${n}`;
    return (await this.addTo(name, items)) > 0 ? name : null;
  }

  // Song files and MIDI files added, in the order given, to the library folder `name` (a path
  // under library/); findSongs: a folder without a directory lists its own song files first.
  // How many were added; what was refused or left out is said.
  async addTo(name, items, { findSongs = false } = {}) {
    const { library } = this.page;
    const folder = `/library/${name}`;
    const present = (await library.files(`library/${name}`)).map(([path, bytes]) => [`/${path}`, bytes]);
    const tool = await toolInstance([[folder, null], ...present]);
    const notes = [];
    const added = [];
    for (const item of items) {
      const bytes = new Uint8Array(await item.file.arrayBuffer());
      try {
        if (isSong(bytes)) {
          added.push(this.addSong(tool, folder, item.file.name.toUpperCase(), bytes));
        } else if (isMidi(bytes)) {
          const stem = item.file.name.replace(/\.[^.]*$/, '');
          const [fileName, leftOut, cut] = new TextDecoder().decode(withString(tool, folder, (path) =>
            withString(tool, stem, (title) => withBytes(tool, bytes, (midi, size) =>
              result(tool, tool._tavik_import_midi(path, title, midi, size, findSongs ? 1 : 0)))))).split('\n');
          added.push(fileName);
          notes.push(`${item.file.name} is ${fileName}${leftOut ? ` (${leftOut})` : ''}${cut ? `; ${cut}, the song holds what came before` : ''}`);
        } else {
          throw new Error('neither a song file, a disk image, a MIDI file, a sound font nor a settings file');
        }
      } catch (error) {
        notes.push(`${item.file.name}: ${error.message}`);
      }
    }
    if (notes.length > 0) this.say(notes.join('; '));
    if (added.length === 0) return 0;
    for (const file of [...added, kDirectory]) library.write(`library/${name}/${file}`, tool.FS.readFile(`${folder}/${file}`));
    await library.settled();
    return added.length;
  }

  // A song file added under its own name when free, else the next free number: the name used.
  addSong(tool, folder, name, bytes) {
    return new TextDecoder().decode(withString(tool, folder, (path) => withString(tool, name, (file) =>
      withBytes(tool, bytes, (song, size) => result(tool, tool._tavik_add_song(path, file, song, size))))));
  }
}
