const emojiByExtension: Record<string, string> = {
  stl: "🧊",
  obj: "🧊",
  glb: "🧊",
  gltf: "🧊",
  svg: "✏️",
  dxf: "✏️",
  ai: "✏️",
  xcs: "⚡",
  lbrn2: "⚡",
  png: "🖼️",
  jpg: "🖼️",
  jpeg: "🖼️",
  bmp: "🖼️",
  gif: "🖼️",
  webp: "🖼️",
};

export function fileTypeEmoji(extension: string): string {
  return Object.hasOwn(emojiByExtension, extension.toLowerCase())
    ? emojiByExtension[extension.toLowerCase()]
    : "📄";
}
