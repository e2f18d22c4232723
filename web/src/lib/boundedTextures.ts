/**
 * Texture pictures inside glTF and GLB files, checked from their headers before three's loader
 * hands them to the web view's decoder. A picture past the bounds, of a kind the headers cannot
 * tell, or past what the model's pictures may take together is left out: the mesh stays, without
 * that texture.
 */
import { LoaderUtils } from "three";
import { imageVerdict, maxDecodedBytes, type ImageFacts } from "../parsing/imageHeader";
import { imageFactsAt, imageFactsOf, tooLargeToPreview } from "./imageCheck";

interface ImageSource {
  uri?: string;
  bufferView?: number;
}

// What is used of the glTF loader and its parser (drei's, from three-stdlib).
interface GLTFParser {
  json: { images?: ImageSource[] };
  options: { path: string };
  getDependency(type: "bufferView", index: number): Promise<ArrayBuffer>;
  loadImageSource(index: number, loader: unknown): Promise<unknown>;
}
interface GLTFLoader {
  register(callback: (parser: GLTFParser) => { name: string }): unknown;
}

async function factsOfSource(parser: GLTFParser, source: ImageSource): Promise<ImageFacts | string> {
  if (source.bufferView !== undefined) {
    const view = await parser.getDependency("bufferView", source.bufferView);
    return imageFactsOf(new Uint8Array(view));
  }
  if (typeof source.uri !== "string") return "unreadable";
  // A data address is in memory already; a file beside the model is read only as far as needed.
  if (source.uri.startsWith("data:")) return imageFactsOf(new Uint8Array(await (await fetch(source.uri)).arrayBuffer()));
  return imageFactsAt(LoaderUtils.resolveURL(source.uri, parser.options.path));
}

function boundParser(parser: GLTFParser): void {
  const load = parser.loadImageSource.bind(parser);
  const checks = new Map<number, Promise<void>>();
  let spent = 0;
  const check = async (index: number) => {
    const facts = await factsOfSource(parser, parser.json.images?.[index] ?? {});
    if (typeof facts === "string") throw new Error(`Texture left out: ${facts}`);
    const bytes = facts.width * facts.height * facts.bytesPerPixel * facts.frames;
    if (imageVerdict(facts) !== "fits" || spent + bytes > maxDecodedBytes)
      throw new Error(`Texture left out: ${tooLargeToPreview.toLowerCase()}`);
    spent += bytes;
  };
  parser.loadImageSource = (index: number, loader: unknown) => {
    if (!checks.has(index)) checks.set(index, check(index));
    return checks.get(index)!.then(
      () => load(index, loader),
      (reason: Error) => {
        console.warn(reason.message);
        throw reason;
      },
    );
  };
}

const bounded = new WeakSet<object>();

/** Makes every parse of `loader`, a glTF loader, check its texture pictures first. */
export function boundTextures(loader: object): void {
  if (bounded.has(loader)) return;
  bounded.add(loader);
  (loader as GLTFLoader).register((parser) => {
    boundParser(parser);
    return { name: "bounded_textures" };
  });
}
