// GLB files made in the tests from a document and a binary chunk.

const encode = (text: string) => new TextEncoder().encode(text);

/**
 * A GLB of the document and binary chunk. With `jsonLength`, the document is padded with spaces
 * to that many bytes, so the file's length (and what it may expand to) stays the same while the
 * document changes.
 */
export function glb(document: object, bin = new Uint8Array(0), jsonLength = 0): Uint8Array {
  const text = encode(JSON.stringify(document));
  if (jsonLength && text.length > jsonLength) throw new Error(`document of ${text.length} bytes`);
  const padded = Math.max(jsonLength, Math.ceil(text.length / 4) * 4);
  const json = new Uint8Array(padded).fill(0x20);
  json.set(text);
  const hasBin = bin.length > 0;
  const total = 12 + 8 + json.length + (hasBin ? 8 + bin.length : 0);
  const bytes = new Uint8Array(total);
  const view = new DataView(bytes.buffer);
  view.setUint32(0, 0x46546c67, true);
  view.setUint32(4, 2, true);
  view.setUint32(8, total, true);
  view.setUint32(12, json.length, true);
  view.setUint32(16, 0x4e4f534a, true);
  bytes.set(json, 20);
  if (hasBin) {
    view.setUint32(20 + json.length, bin.length, true);
    view.setUint32(24 + json.length, 0x004e4942, true);
    bytes.set(bin, 28 + json.length);
  }
  return bytes;
}
