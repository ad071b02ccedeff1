// Download, Export MIDI and Export WAV: the changed disk image or the song on show, and the song
// on show as the desktop's `tavik export` makes it (the .mid byte for byte; the WAV from a
// headless run of the program in virtual time, rendered by the built-in synth faster than real
// time).
import { result, startRun, toolInstance, withBytes, withString } from './run.js';
import { renderWav } from './synth.js';

const kRenderSlack_s = 120;  // beyond the song's own length, before a render is given up

// Characters that a file name on this computer, or on the disks it is copied to, cannot hold.
function fileNamePart(text) {
  return text.replace(/[\u0000-\u001f\u007f/\\:*?"<>|]/g, '_').replace(/[ .]+$/, '');
}

// The output name without its extension, as the desktop's export names it: the song file's name
// and title 1 ("PIANO002 Twinkle, Twinkle").
export function outputStem(songFile, title) {
  const stem = fileNamePart(songFile.replace(/\.[^.]*$/, '')) || 'song';
  const shown = fileNamePart(title).replace(/^ +/, '');
  return shown ? `${stem} ${shown}` : stem;
}

export function save(bytes, name, type = 'application/octet-stream') {
  const link = document.createElement('a');
  link.href = URL.createObjectURL(new Blob([bytes], { type }));
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(link.href), 60_000);
}

export class Exporter {
  constructor(page, say) {
    this.page = page;
    this.say = say;
    const wire = (id, action) => document.getElementById(id).addEventListener('click', () => {
      action().catch((error) => say(`${document.getElementById(id).textContent}: ${error.message}`));
    });
    wire('download', () => this.download());
    wire('export-midi', () => this.exportMidi());
    wire('export-wav', () => this.exportWav());
  }

  // The song on show: { drive, folder: [names], name, title (16 bytes) }.
  onShow() {
    const path = this.page.songOnShow();
    const instance = this.page.run?.instance;
    if (!path || !instance) throw new Error('no song is on show');
    const title = withBytes(instance, new Uint8Array(16), (pointer) => {
      instance._tavik_title_on_show(pointer, 16);
      return instance.HEAPU8.slice(pointer, pointer + 16);
    });
    const parts = path.slice(3).split('\\').filter((part) => part !== '');
    return { drive: path[0], folder: parts.slice(0, -1), name: parts.at(-1), title };
  }

  // Where the song's drive lies in a module's file system, and what to put there.
  async volumeOf(song) {
    const { library } = this.page;
    await library.settled();
    if (song.drive === 'A' && this.page.shown.image) {
      if (song.folder.length > 0) throw new Error('only a song at the root of a disk image can be read here');
      const path = `/images/${this.page.shown.image}`;
      return { path, files: [[path, await library.read(path.slice(1))]] };
    }
    if (song.drive !== 'C') throw new Error(`drive ${song.drive}: is not the library`);
    const folder = ['library', ...song.folder].join('/');
    const files = (await library.files(folder)).map(([path, bytes]) => [`/${path}`, bytes]);
    return { path: `/${folder}`, files: [[`/${folder}`, null], ...files] };
  }

  async songBytes(song) {
    const volume = await this.volumeOf(song);
    const tool = await toolInstance(volume.files);
    const bytes = withString(tool, volume.path, (path) => withString(tool, song.name,
      (name) => result(tool, tool._tavik_read_song_file(path, name))));
    const title = new TextDecoder().decode(withBytes(tool, song.title, (field) => result(tool, tool._tavik_title_utf8(field))));
    return { tool, bytes, title };
  }

  async download() {
    const { shown, library } = this.page;
    if (shown.image) {
      await library.settled();
      save(await library.read(`images/${shown.image}`), shown.image);
      return;
    }
    const song = this.onShow();
    save((await this.songBytes(song)).bytes, song.name);
  }

  async exportMidi() {
    const song = this.onShow();
    const { tool, bytes, title } = await this.songBytes(song);
    const midi = withBytes(tool, bytes, (pointer, size) => withBytes(tool, song.title,
      (field) => result(tool, tool._tavik_midi_file_of_song(pointer, size, field))));
    save(midi, `${outputStem(song.name, title)}.mid`, 'audio/midi');
  }

  // The song played once by the program, headless in virtual time, on a copy of its bytes (a
  // song of a disk image has no file of its own), as the desktop's export renders it.
  async exportWav() {
    const song = this.onShow();
    const { tool, bytes, title } = await this.songBytes(song);
    const length_ms = withBytes(tool, bytes, (pointer, size) => tool._tavik_song_length_ms(pointer, size));
    if (length_ms < 0) throw new Error(tool.result.problem);
    this.say('Rendering the WAV ...');
    const messages = [];
    let end_us = 0;
    const files = [['/library/EXPORT', null], [`/library/EXPORT/${song.name}`, bytes]];
    for (const [path, settings] of await this.page.library.files('settings')) files.push([`/${path}`, settings]);
    const run = await startRun(['--headless', `--lang=${this.page.language}`,
      `--timeout=${Math.floor(length_ms / 1000) + kRenderSlack_s}`, `C:\\EXPORT\\${song.name}`], files, {
      onMidiOut: (time_ms, message) => messages.push([time_ms * 1000, message]),
      onMidiClosed: (time_ms) => { end_us = time_ms * 1000; },
    });
    const { code } = await run.ended;
    if (code !== 0) throw new Error(code === 124 ? 'the render did not end' : `the song did not play (exit ${code})`);
    const wav = await renderWav(this.page.library, messages, end_us);
    save(wav, `${outputStem(song.name, title)}.wav`, 'audio/wav');
    this.say(`Exported ${outputStem(song.name, title)}.wav`);
  }
}
