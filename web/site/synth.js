// The built-in synth: the desktop's engine, FluidSynth, compiled to WebAssembly by js-synthesizer,
// with the General MIDI sound font the site ships (TimGM6mb, fetched when the synth is first
// used) or one the user opened (.sf2 or .sf3, kept in the library for next time). Live, it plays
// on the audio thread (synth-worklet.js); for Export WAV it renders off the page's thread
// (render-worker.js).
const kShippedFont = 'soundfonts/TimGM6mb.sf2';
// FluidSynth reads .sf3's compressed samples only in its build with libsndfile (a larger file,
// fetched only for such a font).
const kFluidSynth = 'synth/libfluidsynth-2.3.0.js';
const kFluidSynthSf3 = 'synth/libfluidsynth-2.3.0-with-libsndfile.js';

function siteUrl(path) {
  return new URL(path, import.meta.url).href;
}

// The sound font to play with: the user's, kept in the library, else the site's.
export async function soundfont(library) {
  const name = library.page.soundfont;
  if (name) {
    const bytes = await library.read(`soundfonts/${name}`);
    if (bytes) return { name, bytes: bytes.buffer, sf3: name.toLowerCase().endsWith('.sf3') };
  }
  const response = await fetch(siteUrl(kShippedFont));
  if (!response.ok) throw new Error(`the sound font ${kShippedFont}: ${response.status}`);
  return { name: 'TimGM6mb.sf2', bytes: await response.arrayBuffer(), sf3: false };
}

export class LiveSynth {
  static async create(library, say) {
    const font = await soundfont(library);
    const context = new AudioContext({ latencyHint: 'interactive' });
    await context.audioWorklet.addModule(siteUrl(font.sf3 ? kFluidSynthSf3 : kFluidSynth));
    await context.audioWorklet.addModule(siteUrl('synth/js-synthesizer.worklet.min.js'));
    await context.audioWorklet.addModule(siteUrl('synth-core.js'));
    await context.audioWorklet.addModule(siteUrl('synth-worklet.js'));
    const node = new AudioWorkletNode(context, 'tavik-synth', { numberOfInputs: 0, outputChannelCount: [2] });
    await new Promise((ready, failed) => {
      node.port.onmessage = ({ data }) => (data.ready ? ready() : failed(new Error(data.failed)));
      node.port.postMessage({ font: font.bytes }, [font.bytes]);
    });
    node.connect(context.destination);
    // A browser lets sound start only after the user has done something on the page.
    const resume = () => context.resume();
    for (const kind of ['pointerdown', 'keydown']) document.addEventListener(kind, resume, { capture: true });
    if (context.state !== 'running') say('The built-in synth sounds once you click or press a key on the page.');
    return new LiveSynth(context, node);
  }

  constructor(context, node) {
    this.context = context;
    this.node = node;
  }

  // A message to sound at the browser's time at_ms (performance.now()'s clock).
  send(at_ms, bytes) {
    // While the browser holds the sound back (no click or key on the page yet), notes would only
    // pile up and sound all at once later: the synth keeps its settings and lets them go.
    if (this.context.state !== 'running') {
      if ((bytes[0] & 0xE0) !== 0x80) this.node.port.postMessage({ frame: 0, bytes });
      return;
    }
    const { contextTime, performanceTime } = this.context.getOutputTimestamp();
    const audio_s = performanceTime > 0 ? contextTime + (at_ms - performanceTime) / 1000
      : this.context.currentTime + (at_ms - performance.now()) / 1000 + this.context.baseLatency;
    this.node.port.postMessage({ frame: audio_s * this.context.sampleRate, bytes });
  }

  flushLater() {}

  close() {
    this.node.disconnect();
    this.context.close();
  }
}

// What a run sent ([[time_us, bytes]...], the run's end at end_us) as a WAV file's bytes.
export async function renderWav(library, messages, end_us) {
  const font = await soundfont(library);
  const worker = new Worker(siteUrl('render-worker.js'));
  try {
    return await new Promise((done, failed) => {
      worker.onmessage = ({ data }) => (data.wav ? done(new Uint8Array(data.wav)) : failed(new Error(data.failed)));
      worker.onerror = (event) => failed(new Error(event.message || 'the renderer failed'));
      worker.postMessage({ fluidsynth: siteUrl(font.sf3 ? kFluidSynthSf3 : kFluidSynth), font: font.bytes, messages, end_us },
        [font.bytes]);
    });
  } finally {
    worker.terminate();
  }
}
