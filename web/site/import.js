// Song files and MIDI files opened on their own become a new folder of the library with a
// directory, as `tavik import` adds songs to one: song files as they are, MIDI files by the
// desktop's import rules.
import { result, toolInstance, withBytes, withString } from './run.js';

const kSignature = 'COM-ESEQ';  // at offset 7 of every song file

function isSong(bytes) {
  return bytes.length > 15 && new TextDecoder('latin1').decode(bytes.subarray(7, 15)) === kSignature;
}

function isMidi(bytes) {
  return bytes.length > 4 && new TextDecoder('latin1').decode(bytes.subarray(0, 4)) === 'MThd';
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
    const folder = `/library/${name}`;
    const tool = await toolInstance([[folder, null]]);
    const problems = [];
    let added = 0;
    for (const item of items) {
      const bytes = new Uint8Array(await item.file.arrayBuffer());
      try {
        if (isSong(bytes)) {
          withString(tool, folder, (path) => withString(tool, item.file.name.toUpperCase(), (file) =>
            withBytes(tool, bytes, (song, size) => result(tool, tool._tavik_add_song(path, file, song, size)))));
          added += 1;
        } else if (isMidi(bytes)) {
          if (!tool._tavik_import_midi) throw new Error('MIDI files cannot be imported here yet');
          const stem = item.file.name.replace(/\.[^.]*$/, '');
          withString(tool, folder, (path) => withString(tool, stem, (title) =>
            withBytes(tool, bytes, (midi, size) => result(tool, tool._tavik_import_midi(path, title, midi, size)))));
          added += 1;
        } else {
          throw new Error('neither a song file, a disk image, a MIDI file, a sound font nor a settings file');
        }
      } catch (error) {
        problems.push(`${item.file.name}: ${error.message}`);
      }
    }
    if (problems.length > 0) this.say(problems.join('; '));
    if (added === 0) return null;
    for (const entry of tool.FS.readdir(folder)) {
      if (entry === '.' || entry === '..') continue;
      library.write(`library/${name}/${entry}`, tool.FS.readFile(`${folder}/${entry}`));
    }
    await library.settled();
    return name;
  }
}
