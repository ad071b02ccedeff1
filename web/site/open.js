export class Opener {
  constructor(page, say) { this.page = page; this.say = say; }
  savedInPlace() {}
}
