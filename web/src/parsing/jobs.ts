/**
 * The work the parse worker does: one function a kind, each taking the file's bytes and
 * answering plain data and the buffers to transfer back. The page never runs these itself.
 */
import { parseDxf } from "./dxf";
import { dxfPicture, type DxfCanvas, type DxfDrawn, type DxfEntity } from "./dxfDrawing";
import { refuseOtherFormat } from "./fileSignature";
import { readGltfScene } from "./gltfScene";
import { meshesVolume, trianglesVolume } from "./meshVolume";
import { parseObj } from "./obj";
import { packScene, type NodeRecord, type PictureRecord } from "./sceneTransfer";
import { parseStl, type StlMesh } from "./stl";
import { svgVerdict, type SvgVerdict } from "./svgExpansion";
import { parseThreeMf } from "./threeMf";

/** A mesh's enclosed volume, measured on the very triangles the view shows. */
export interface Measured {
  volume: number;
}

export interface JobResults {
  stl: StlMesh & Measured;
  obj: { scene: NodeRecord } & Measured;
  "3mf": NodeRecord;
  gltf: { scene: NodeRecord; pictures: PictureRecord[] };
  dxf: DxfDrawn;
  /** Whether an SVG drawing may be drawn, counted from its markup. */
  svg: SvgVerdict;
}
export type JobKind = keyof JobResults;

export interface JobRequest {
  kind: JobKind;
  bytes: Uint8Array;
  /** For a drawing: the canvas it is painted for. */
  canvas?: DxfCanvas;
}

export interface JobOutcome<K extends JobKind = JobKind> {
  value: JobResults[K];
  transfer: Transferable[];
}

const text = (bytes: Uint8Array) => new TextDecoder().decode(bytes);

/**
 * Runs the job. `parsed` is called where the file has been read through but work is left that
 * cannot run forever (painting a drawing), so that the page's time limit, meant for a parse that
 * never ends, stops counting there.
 */
export async function runJob(request: JobRequest, parsed: () => void = () => {}): Promise<JobOutcome> {
  const { bytes } = request;
  switch (request.kind) {
    case "stl": {
      const mesh = parseStl(bytes);
      return {
        value: { ...mesh, volume: trianglesVolume(mesh.positions) },
        transfer: [mesh.positions.buffer, mesh.normals.buffer] as ArrayBuffer[],
      };
    }
    case "obj": {
      refuseOtherFormat(bytes, "obj");
      const root = parseObj(text(bytes), bytes.length);
      const volume = meshesVolume(root);
      const { record, transfer } = packScene(root);
      return { value: { scene: record, volume }, transfer };
    }
    case "3mf": {
      refuseOtherFormat(bytes, "3mf");
      const { record, transfer } = packScene(parseThreeMf(bytes));
      return { value: record, transfer };
    }
    case "gltf": {
      refuseOtherFormat(bytes, "gltf");
      const { scene, pictures, transfer } = await readGltfScene(bytes);
      return { value: { scene, pictures }, transfer };
    }
    case "dxf": {
      const drawing = (await parseDxf(text(bytes))) as { entities?: DxfEntity[] } | null;
      parsed();
      return dxfPicture(drawing, request.canvas);
    }
    case "svg":
      return { value: svgVerdict(text(bytes)), transfer: [] };
  }
}
