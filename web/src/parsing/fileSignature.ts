/**
 * What a model file holds when its first bytes say it is something else: a picture, a document
 * or an archive saved under a model's extension. Model formats themselves (binary STL, OBJ text)
 * carry no signature of their own, so only these others can be told apart for certain.
 */

/** How a 3D file is read: GLB is read as glTF. */
export type ModelFormat = "stl" | "obj" | "3mf" | "gltf";

interface Signature {
  what: string;
  bytes: (number | null)[]; // null: any byte
  /** The model format whose files start so: a 3MF package is a ZIP archive, a GLB is a glTF. */
  expectedFor?: ModelFormat;
}

const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

const signatures: Signature[] = [
  { what: "a PNG picture", bytes: [0x89, ...ascii("PNG"), 0x0d, 0x0a, 0x1a, 0x0a] },
  { what: "a JPEG picture", bytes: [0xff, 0xd8, 0xff] },
  { what: "a GIF picture", bytes: ascii("GIF8") },
  { what: "a WebP picture", bytes: [...ascii("RIFF"), null, null, null, null, ...ascii("WEBP")] },
  { what: "a PDF document", bytes: ascii("%PDF-") },
  { what: "a ZIP archive", bytes: [...ascii("PK"), 0x03, 0x04], expectedFor: "3mf" },
  { what: "a GLB model", bytes: ascii("glTF"), expectedFor: "gltf" },
  { what: "a gzip archive", bytes: [0x1f, 0x8b] },
  { what: "a 7-Zip archive", bytes: [...ascii("7z"), 0xbc, 0xaf, 0x27, 0x1c] },
  { what: "a RAR archive", bytes: [...ascii("Rar!"), 0x1a, 0x07] },
];

const names: Record<ModelFormat, string> = { stl: "STL", obj: "OBJ", "3mf": "3MF", gltf: "glTF" };

const startsWith = (bytes: Uint8Array, signature: Signature) =>
  bytes.length >= signature.bytes.length && signature.bytes.every((byte, i) => byte === null || bytes[i] === byte);

/** Throws "Not a <kind> file: it holds <what>" when the bytes begin as another known format does. */
export function refuseOtherFormat(bytes: Uint8Array, kind: ModelFormat): void {
  const other = signatures.find((signature) => signature.expectedFor !== kind && startsWith(bytes, signature));
  if (other) throw new Error(`Not ${kind === "stl" || kind === "obj" ? "an" : "a"} ${names[kind]} file: it holds ${other.what}`);
}
