export class Exporter {
  constructor(page, say) { this.page = page; this.say = say; }
}
