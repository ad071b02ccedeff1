export class LiveSynth {
  static async create() { throw new Error('not yet'); }
}
