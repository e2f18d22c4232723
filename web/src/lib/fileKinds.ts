import type { ModelCategory } from "../api/types";
import type { ModelFormat } from "../parsing/fileSignature";

export type { ModelFormat };

/** The detail panel's pane for a file of the kind. */
export type PreviewKind = "3d" | "svg" | "dxf" | "image" | "facts";

/**
 * Where a card's picture comes from while the model has no stored thumbnail: the thumbnail queue
 * renders one ("rendered"), the card draws the file ("drawn"), the file is itself a picture
 * ("file"), or there is none.
 */
export type ThumbnailKind = "rendered" | "drawn" | "file" | null;

export interface FileKind {
  /** Lower-case, without the point. */
  extension: string;
  /** What the native side files the extension under at import; a record carries its own. */
  category: Exclude<ModelCategory, "OTHER">;
  /** The program the file belongs to, where the facts card names one. */
  label?: string;
  icon: string;
  preview: PreviewKind;
  thumbnail: ThumbnailKind;
  /** How the loaders read it, for the kinds drawn in 3D. */
  loader?: ModelFormat;
  /** The sibling viewer opens it. */
  viewer: boolean;
  /** Offered as a chip under the library's Format filter. */
  formatChip: boolean;
  /** May be chosen as a cover or a picture. */
  picture: boolean;
}

const model = (extension: string, loader: ModelFormat): FileKind => ({
  extension,
  category: "THREE_D",
  icon: "🧊",
  preview: "3d",
  thumbnail: "rendered",
  loader,
  viewer: true,
  formatChip: true,
  picture: false,
});

type DrawingFields = Pick<FileKind, "icon" | "preview" | "thumbnail" | "label">;

const drawing = (extension: string, fields: DrawingFields): FileKind => ({
  extension,
  category: "LASER_VECTOR",
  viewer: false,
  formatChip: true,
  picture: false,
  ...fields,
});

const image = (extension: string, fields: Pick<FileKind, "formatChip" | "picture">): FileKind => ({
  extension,
  category: "LASER_RASTER",
  icon: "🖼️",
  preview: "image",
  thumbnail: "file",
  viewer: false,
  ...fields,
});

/** Every kind the vault catalogues, in the order the page lists them. */
export const fileKinds: readonly FileKind[] = [
  model("stl", "stl"),
  model("obj", "obj"),
  model("glb", "gltf"),
  model("3mf", "3mf"),
  model("gltf", "gltf"),
  drawing("svg", { icon: "✏️", preview: "svg", thumbnail: "drawn" }),
  drawing("dxf", { icon: "✏️", preview: "dxf", thumbnail: null }),
  drawing("xcs", { icon: "⚡", preview: "facts", thumbnail: null, label: "xTool Creative Space" }),
  drawing("lbrn2", { icon: "⚡", preview: "facts", thumbnail: null, label: "LightBurn Project" }),
  drawing("ai", { icon: "✏️", preview: "facts", thumbnail: null }),
  image("png", { formatChip: true, picture: true }),
  image("jpg", { formatChip: true, picture: true }),
  image("jpeg", { formatChip: false, picture: true }),
  image("webp", { formatChip: false, picture: true }),
  image("bmp", { formatChip: true, picture: false }),
  image("gif", { formatChip: false, picture: true }),
];

const byExtension = new Map(fileKinds.map((kind) => [kind.extension, kind]));

/** The kind of a file with this extension, in any case; none for a kind the vault does not know. */
export function fileKindOf(extension: string): FileKind | undefined {
  return byExtension.get(extension.toLowerCase());
}

/** The extensions of the kinds that pass the test, in the table's order. */
export function extensionsWhere(test: (kind: FileKind) => boolean): string[] {
  return fileKinds.filter(test).map((kind) => kind.extension);
}

export const unknownFileIcon = "📄";

export function fileIcon(extension: string): string {
  return fileKindOf(extension)?.icon ?? unknownFileIcon;
}

export function modelFormatOf(extension: string): ModelFormat | null {
  return fileKindOf(extension)?.loader ?? null;
}
