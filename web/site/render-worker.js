// The WAV renderer, off the page's thread: what a run sent, played by FluidSynth (js-synthesizer)
// into 44.1 kHz 16-bit stereo, each message at the sample of its machine time and 2 s after the
// run's end for the last notes to ring out, as the desktop's --render-wav makes it. As fast as
// the synth can go, so faster than real time.
/* global JSSynth, TavikSynthCore */
const kSampleRate = 44100;
const kTail_ms = 2000;
const kChunkFrames = 4096;

function frameAt(time_us) {
  return Math.floor(time_us * kSampleRate / 1e6);
}

function wavFile(left, right, frames) {
  const bytes = new ArrayBuffer(44 + frames * 4);
  const view = new DataView(bytes);
  const text = (at, value) => { for (let i = 0; i < value.length; i++) view.setUint8(at + i, value.charCodeAt(i)); };
  text(0, 'RIFF'); view.setUint32(4, 36 + frames * 4, true); text(8, 'WAVE');
  text(12, 'fmt '); view.setUint32(16, 16, true); view.setUint16(20, 1, true); view.setUint16(22, 2, true);
  view.setUint32(24, kSampleRate, true); view.setUint32(28, kSampleRate * 4, true); view.setUint16(32, 4, true);
  view.setUint16(34, 16, true); text(36, 'data'); view.setUint32(40, frames * 4, true);
  // Samples past full scale are clipped, not wrapped.
  const sample = (value) => Math.max(-32768, Math.min(32767, Math.round(value * 32767)));
  for (let i = 0; i < frames; i++) {
    view.setInt16(44 + i * 4, sample(left[i]), true);
    view.setInt16(46 + i * 4, sample(right[i]), true);
  }
  return bytes;
}

self.onmessage = async ({ data }) => {
  try {
    importScripts(data.fluidsynth, 'synth/js-synthesizer.min.js', 'synth-core.js');
    await JSSynth.Synthesizer.waitForWasmInitialized();
    const synth = new JSSynth.Synthesizer();
    synth.init(kSampleRate, { initialGain: TavikSynthCore.kGain });
    await synth.loadSFont(data.font);
    const limiter = new TavikSynthCore.PeakLimiter(kSampleRate);
    const total = Math.max(frameAt(data.end_us), 0) + frameAt(kTail_ms * 1000);
    const left = new Float32Array(total);
    const right = new Float32Array(total);
    let done = 0;
    const renderTo = (frame) => {
      frame = Math.min(frame, total);
      while (done < frame) {
        const count = Math.min(frame - done, kChunkFrames);
        const l = left.subarray(done, done + count);
        const r = right.subarray(done, done + count);
        synth.render([l, r]);
        limiter.process(l, r);
        done += count;
      }
    };
    for (const [time_us, bytes] of data.messages) {
      renderTo(frameAt(time_us));
      TavikSynthCore.applyMessage(synth, bytes);
    }
    renderTo(total);
    synth.close();
    const wav = wavFile(left, right, total);
    self.postMessage({ wav, frames: total }, [wav]);
  } catch (error) {
    self.postMessage({ failed: String(error && error.message || error) });
  }
};
