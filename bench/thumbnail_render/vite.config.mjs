// Bundles the peer into one classic script that the benchmark injects into the app's web view.
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const three = path.resolve(here, "../../web/node_modules/three");

export default {
  root: here,
  logLevel: "warn",
  resolve: { alias: { three } },
  build: {
    outDir: process.env.PEER_OUT_DIR,
    emptyOutDir: true,
    minify: true,
    lib: { entry: path.join(here, "peer.js"), formats: ["iife"], name: "thumbnailPeerBundle", fileName: () => "peer.js" },
  },
};
