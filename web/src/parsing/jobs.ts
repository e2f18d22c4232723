/**
 * The work the parse worker does: one function a kind, each taking the file's bytes and
 * answering plain data and the buffers to transfer back. The page never runs these itself.
 */
import { objVolume, stlVolume } from "./meshVolume";
import { checkGltf } from "./gltf";
import { parseObj } from "./obj";
import { packScene, type NodeRecord } from "./sceneTransfer";
import { parseStl, type StlMesh } from "./stl";
import { parseThreeMf } from "./threeMf";

export interface JobResults {
  stl: StlMesh;
  obj: NodeRecord;
  "3mf": NodeRecord;
  /** The file's bytes, handed back once checked. */
  gltf: Uint8Array;
  dxf: unknown;
  volume: number;
}
export type JobKind = keyof JobResults;

export interface JobRequest {
  kind: JobKind;
  bytes: Uint8Array;
  /** For "volume": which reading of the bytes. */
  format?: "stl" | "obj";
}

export interface JobOutcome<K extends JobKind = JobKind> {
  value: JobResults[K];
  transfer: ArrayBuffer[];
}

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

// Loaded the first time a drawing is parsed: most sessions never see a DXF.
const loadDxfParser = () => import("dxf-parser").then((module) => module.default);

export async function runJob(request: JobRequest): Promise<JobOutcome> {
  const { bytes } = request;
  switch (request.kind) {
    case "stl": {
      const mesh = parseStl(bytes);
      return { value: mesh, transfer: [mesh.positions.buffer, mesh.normals.buffer] as ArrayBuffer[] };
    }
    case "obj": {
      const { record, transfer } = packScene(parseObj(text(bytes), bytes.length));
      return { value: record, transfer };
    }
    case "3mf": {
      const { record, transfer } = packScene(parseThreeMf(bytes));
      return { value: record, transfer };
    }
    case "gltf":
      checkGltf(bytes);
      return { value: bytes, transfer: [bytes.buffer as ArrayBuffer] };
    case "dxf": {
      const DxfParser = await loadDxfParser();
      return { value: new DxfParser().parseSync(text(bytes)), transfer: [] };
    }
    case "volume":
      return { value: request.format === "obj" ? objVolume(text(bytes)) : stlVolume(bytes), transfer: [] };
  }
}
