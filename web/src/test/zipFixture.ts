// Zip archives laid out as real writers lay them out, made byte by byte so each layout is sure:
// sizes in a data descriptor after the data (streaming writers), zip64 extra fields, a zip64
// end record.
import { deflateSync } from "three/examples/jsm/libs/fflate.module.js";

export interface FixtureEntry {
  name: string;
  data: Uint8Array;
  /** Stored when true; deflated otherwise. */
  stored?: boolean;
  /** The inflated size the headers claim, when it should differ from the data's. */
  claimedSize?: number;
}

export interface ZipLayout {
  /** Local headers carry zeros and the sizes follow the data in a descriptor. */
  descriptor?: boolean;
  /** Every size and offset of the directory sits in a zip64 extra field. */
  zip64Entries?: boolean;
  /** The end of the directory is found through a zip64 end record. */
  zip64End?: boolean;
}

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(data: Uint8Array): number {
  let c = 0xffffffff;
  for (const byte of data) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

class Bytes {
  private readonly parts: number[] = [];
  get length() {
    return this.parts.length;
  }
  u16(value: number) {
    this.parts.push(value & 0xff, (value >>> 8) & 0xff);
  }
  u32(value: number) {
    for (let i = 0; i < 4; i++) this.parts.push((value >>> (8 * i)) & 0xff);
  }
  u64(value: number) {
    this.u32(value % 2 ** 32);
    this.u32(Math.floor(value / 2 ** 32));
  }
  bytes(data: Uint8Array) {
    for (const byte of data) this.parts.push(byte);
  }
  take() {
    return Uint8Array.from(this.parts);
  }
}

const full32 = 0xffffffff;

export function makeZip(entries: FixtureEntry[], layout: ZipLayout = {}): Uint8Array {
  const out = new Bytes();
  const central = new Bytes();
  const utf8 = new TextEncoder();
  for (const entry of entries) {
    const name = utf8.encode(entry.name);
    const body = entry.stored ? entry.data : deflateSync(entry.data);
    const size = entry.claimedSize ?? entry.data.length;
    const crc = crc32(entry.data);
    const offset = out.length;
    const flags = 0x800 | (layout.descriptor ? 0x8 : 0);
    out.u32(0x04034b50);
    out.u16(45);
    out.u16(flags);
    out.u16(entry.stored ? 0 : 8);
    out.u32(0x00210000);
    out.u32(layout.descriptor ? 0 : crc);
    out.u32(layout.descriptor ? 0 : body.length);
    out.u32(layout.descriptor ? 0 : size);
    out.u16(name.length);
    out.u16(0);
    out.bytes(name);
    out.bytes(body);
    if (layout.descriptor) {
      out.u32(0x08074b50);
      out.u32(crc);
      out.u32(body.length);
      out.u32(size);
    }
    central.u32(0x02014b50);
    central.u16(45);
    central.u16(45);
    central.u16(flags);
    central.u16(entry.stored ? 0 : 8);
    central.u32(0x00210000);
    central.u32(crc);
    central.u32(layout.zip64Entries ? full32 : body.length);
    central.u32(layout.zip64Entries ? full32 : size);
    central.u16(name.length);
    central.u16(layout.zip64Entries ? 28 : 0);
    central.u16(0);
    central.u16(0);
    central.u16(0);
    central.u32(0);
    central.u32(layout.zip64Entries ? full32 : offset);
    central.bytes(name);
    if (layout.zip64Entries) {
      central.u16(0x0001);
      central.u16(24);
      central.u64(size);
      central.u64(body.length);
      central.u64(offset);
    }
  }
  const directoryOffset = out.length;
  const directory = central.take();
  out.bytes(directory);
  if (layout.zip64End) {
    const record = out.length;
    out.u32(0x06064b50);
    out.u64(44);
    out.u16(45);
    out.u16(45);
    out.u32(0);
    out.u32(0);
    out.u64(entries.length);
    out.u64(entries.length);
    out.u64(directory.length);
    out.u64(directoryOffset);
    out.u32(0x07064b50);
    out.u32(0);
    out.u64(record);
    out.u32(1);
  }
  out.u32(0x06054b50);
  out.u16(0);
  out.u16(0);
  out.u16(layout.zip64End ? 0xffff : entries.length);
  out.u16(layout.zip64End ? 0xffff : entries.length);
  out.u32(layout.zip64End ? full32 : directory.length);
  out.u32(layout.zip64End ? full32 : directoryOffset);
  out.u16(0);
  return out.take();
}
