// The shell's own pattern for the addresses its opener takes, letter for letter: it compares
// case-sensitively, so "HTTPS://…" is refused there and must not count as openable here.
const openerPattern = /^((mailto:\w+)|(tel:\w+)|(https?:\/\/\w+)).+/;

/** Whether the shell's opener would hand the address on rather than refuse it. */
export function opensExternally(url: string): boolean {
  return openerPattern.test(url);
}
