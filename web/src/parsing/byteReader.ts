/**
 * Numbers and text read at offsets of a file's bytes, checked before each read. What a read
 * outside the bounds means is the format's own (ask for more bytes, or call the file broken),
 * so each reader says it in `need`; the reads are the same for all.
 */
export abstract class ByteReader {
  private readonly view: DataView;
  constructor(readonly bytes: Uint8Array) {
    this.view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  }
  /** Throws unless `[at, at + length)` may be read. */
  abstract need(at: number, length: number): void;
  u8(at: number) {
    return this.read(at, 1, () => this.bytes[at]);
  }
  u16le(at: number) {
    return this.read(at, 2, () => this.view.getUint16(at, true));
  }
  u16be(at: number) {
    return this.read(at, 2, () => this.view.getUint16(at, false));
  }
  u24le(at: number) {
    return this.read(at, 3, () => this.view.getUint16(at, true) | (this.bytes[at + 2] << 16));
  }
  u32le(at: number) {
    return this.read(at, 4, () => this.view.getUint32(at, true));
  }
  i32le(at: number) {
    return this.read(at, 4, () => this.view.getInt32(at, true));
  }
  u32be(at: number) {
    return this.read(at, 4, () => this.view.getUint32(at, false));
  }
  /** Unsigned; past 2^53 it loses the low bits, which a caller that needs them checks for. */
  u64le(at: number) {
    return this.read(at, 8, () => this.view.getUint32(at, true) + this.view.getUint32(at + 4, true) * 2 ** 32);
  }
  ascii(at: number, length: number) {
    return this.read(at, length, () => String.fromCharCode(...this.bytes.subarray(at, at + length)));
  }
  /** A view of the bytes, not a copy. */
  slice(at: number, length: number) {
    return this.read(at, length, () => this.bytes.subarray(at, at + length));
  }
  private read<T>(at: number, length: number, get: () => T): T {
    this.need(at, length);
    return get();
  }
}
