// The built-in synth's part that the live synth (synth-worklet.js) and the WAV renderer
// (render-worker.js) share, as the desktop's FluidSynth class: the output level, the messages
// as FluidSynth takes them, and the limiter that keeps dense passages below full scale.
// A classic script that works as a worklet module too: what it gives is put on globalThis.
(() => {
  // The synth's output level: FluidSynth's own 0.2 leaves a forte piano at about -23 dBFS; this
  // puts its peaks near -6 dBFS.
  const kGain = 1.4;

  // One message, as the desktop's synth applies it.
  function applyMessage(synth, m) {
    if (m.length === 0) return;
    const status = m[0];
    const channel = status & 0x0F;
    const data1 = m.length > 1 ? m[1] : 0;
    const data2 = m.length > 2 ? m[2] : 0;
    switch (status & 0xF0) {
      case 0x80: synth.midiNoteOff(channel, data1); return;
      case 0x90:
        if (data2 === 0) synth.midiNoteOff(channel, data1);
        else synth.midiNoteOn(channel, data1, data2);
        return;
      case 0xA0: synth.midiKeyPressure(channel, data1, data2); return;
      case 0xB0: synth.midiControl(channel, data1, data2); return;
      case 0xC0: synth.midiProgramChange(channel, data1); return;
      case 0xD0: synth.midiChannelPressure(channel, data1); return;
      case 0xE0: synth.midiPitchBend(channel, data1 | (data2 << 7)); return;
      default: break;
    }
    if (status === 0xF0 && m.length >= 2) {
      const end = m[m.length - 1] === 0xF7 ? m.length - 1 : m.length;
      synth.midiSysEx(m.slice(1, end));
    } else if (status === 0xFF) {
      synth.midiSystemReset();
    }
  }

  // The gain drops at once to what the loudest sample of a frame needs and comes back over
  // about 200 ms, so nothing passes the ceiling and ordinary passages pass unchanged.
  class PeakLimiter {
    constructor(sampleRate) {
      this.ceiling = 0.891;  // -1 dBFS
      this.gain = 1;
      this.release = 1 - Math.exp(-1 / (0.2 * sampleRate));
    }

    process(left, right) {
      const ceiling = Math.fround(this.ceiling);
      for (let i = 0; i < left.length; i++) {
        const peak = Math.max(Math.abs(left[i]), Math.abs(right[i]));
        if (peak * this.gain > ceiling) {
          this.gain = ceiling / peak;
        } else {
          this.gain += (1 - this.gain) * this.release;
          if (peak * this.gain > ceiling) this.gain = ceiling / peak;
        }
        left[i] *= this.gain;
        right[i] *= this.gain;
      }
    }
  }

  globalThis.TavikSynthCore = { kGain, applyMessage, PeakLimiter };
})();
