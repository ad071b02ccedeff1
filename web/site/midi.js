// MIDI out and in through Web MIDI, and the built-in synth. Every message the program sends is
// stamped with its machine time; it leaves here for the instrument at the run's start plus that
// time plus a fixed lead (Web MIDI's timestamps, the synth's sample clock), so what is heard
// keeps the program's timing however the browser's turns fall. Bytes from the instrument reach
// the machine at their events' own timestamps plus a fixed lead of their own.
export const kLead_ms = 40;
export const kInputLead_ms = 25;
const kSynth = 'synth';

function optionsOf(select, entries) {
  const chosen = select.value;
  select.replaceChildren(...entries.map(([value, label]) => new Option(label, value)));
  if (entries.some(([value]) => value === chosen)) select.value = chosen;
}

export class MidiPorts {
  constructor(library, say) {
    this.library = library;
    this.say = say;
    this.outSelect = document.getElementById('midi-out');
    this.inSelect = document.getElementById('midi-in');
    this.access = null;
    this.run = null;
    this.synth = null;     // the built-in synth, made when first used (synth.js)
    this.waiting = [];     // messages sent while the synth was still on its way
    this.input = null;
    this.outSelect.addEventListener('change', () => this.chooseOut(this.outSelect.value, true));
    this.inSelect.addEventListener('change', () => this.chooseIn(this.inSelect.value, true));
  }

  // Asks for the ports; without Web MIDI the synth plays and there is nothing to record from.
  async start() {
    const remembered = this.library.page;
    if (!navigator.requestMIDIAccess) {
      this.inSelect.disabled = true;
      this.say('This browser has no Web MIDI: the built-in synth plays.');
      return;
    }
    try {
      this.access = await navigator.requestMIDIAccess({ sysex: true });
    } catch {
      try {
        this.access = await navigator.requestMIDIAccess();
      } catch (error) {
        this.say(`No MIDI ports (${error.message}): the built-in synth plays.`);
        return;
      }
    }
    this.access.onstatechange = () => this.listPorts();
    this.listPorts();
    if (remembered.midiOut) this.chooseOut(remembered.midiOut, false);
    if (remembered.midiIn) this.chooseIn(remembered.midiIn, false);
  }

  // Ports by name, so a choice is the same port on the next visit; ports plugged in later too.
  listPorts() {
    const outs = [[kSynth, 'Built-in synth']];
    const ins = [['', 'None']];
    if (this.access) {
      for (const port of this.access.outputs.values()) if (port.state !== 'disconnected') outs.push([port.name, port.name]);
      for (const port of this.access.inputs.values()) if (port.state !== 'disconnected') ins.push([port.name, port.name]);
    }
    optionsOf(this.outSelect, outs);
    optionsOf(this.inSelect, ins);
    const remembered = this.library.page;
    if (remembered.midiOut && this.outSelect.value !== remembered.midiOut) this.chooseOut(remembered.midiOut, false);
    if (remembered.midiIn !== undefined && this.inSelect.value !== remembered.midiIn) this.chooseIn(remembered.midiIn, false);
  }

  portNamed(ports, name) {
    if (!this.access) return null;
    for (const port of ports.values()) if (port.name === name && port.state !== 'disconnected') return port;
    return null;
  }

  chooseOut(name, byUser) {
    if (byUser) this.library.remember({ midiOut: name });
    if (name !== kSynth && !this.portNamed(this.access?.outputs, name)) return;  // not plugged in (yet)
    this.outSelect.value = name;
  }

  chooseIn(name, byUser) {
    if (byUser) this.library.remember({ midiIn: name });
    if (this.input) this.input.onmidimessage = null;
    this.input = name ? this.portNamed(this.access?.inputs, name) : null;
    if (name && !this.input) return;
    this.inSelect.value = name;
    if (this.input) this.input.onmidimessage = (event) => this.received(event);
  }

  attach(run) {
    this.run = run;
  }

  // A message from the instrument: to the machine at its own time.
  received(event) {
    const run = this.run;
    if (!run || !event.data || event.data.length === 0) return;
    const stamp = event.timeStamp || performance.now();
    const time_us = (stamp - run.origin_ms + kInputLead_ms) * 1000;
    const instance = run.instance;
    const pointer = instance._malloc(event.data.length);
    instance.HEAPU8.set(event.data, pointer);
    instance._tavik_midi_in(time_us, pointer, event.data.length);
    instance._free(pointer);
  }

  // A message of the program, at machine time time_ms of its run.
  send(run, time_ms, bytes) {
    if (run !== this.run) return;
    const at_ms = run.origin_ms + time_ms + kLead_ms;
    const port = this.outSelect.value === kSynth ? null : this.portNamed(this.access?.outputs, this.outSelect.value);
    if (port) {
      try {
        port.send(bytes, Math.max(at_ms, performance.now()));
      } catch (error) {
        console.warn('tavik: a MIDI message was not sent:', error);
      }
      return;
    }
    if (this.synth) {
      this.synth.send(at_ms, bytes);
      return;
    }
    this.waiting.push([at_ms, bytes]);
    this.startSynth();
  }

  closed(run) {
    if (run === this.run) this.synth?.flushLater();
  }

  // The sound font changed: the next message starts a synth with the new one.
  dropSynth() {
    this.synth?.close();
    this.synth = null;
    this.synthStarting = null;
  }

  startSynth() {
    if (this.synthStarting) return;
    this.synthStarting = import('./synth.js')
      .then(({ LiveSynth }) => LiveSynth.create(this.library, this.say))
      .then((synth) => {
        this.synth = synth;
        for (const [at_ms, bytes] of this.waiting.splice(0)) synth.send(at_ms, bytes);
      })
      .catch((error) => {
        this.say(`The built-in synth cannot play: ${error.message}`);
        this.waiting = [];
      });
  }
}
