/**
 * The work the parse worker does: one function a kind, each taking the file's bytes and
 * answering plain data and the buffers to transfer back. The page never runs these itself.
 */
import { parseDxf } from "./dxf";
import { objVolume, stlVolume } from "./meshVolume";
import { checkGltf } from "./gltf";
import { checkObj, parseObj } from "./obj";
import { packScene, type NodeRecord } from "./sceneTransfer";
import { parseStl, type StlMesh } from "./stl";
import { svgVerdict, type SvgVerdict } from "./svgExpansion";
import { parseThreeMf } from "./threeMf";

export interface JobResults {
  stl: StlMesh;
  obj: NodeRecord;
  "3mf": NodeRecord;
  /** The file's bytes, handed back once checked. */
  gltf: Uint8Array;
  dxf: unknown;
  /** Whether an SVG drawing may be drawn, counted from its markup. */
  svg: SvgVerdict;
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
    case "dxf":
      return { value: await parseDxf(text(bytes)), transfer: [] };
    case "volume": {
      if (request.format !== "obj") return { value: stlVolume(bytes), transfer: [] };
      // The estimate refuses what the view refuses, before the walk collects its triangles.
      const source = text(bytes);
      checkObj(source, bytes.length);
      return { value: objVolume(source), transfer: [] };
    }
    case "svg":
      return { value: svgVerdict(text(bytes)), transfer: [] };
  }
}
