import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";
import { readFileSync } from "node:fs";

// Date helpers format in local time; pin the zone so their tests mean the same everywhere.
process.env.TZ = "America/New_York";

// WebKit reads woff2; dropping the woff fallbacks keeps ~40 unused files out of the executable.
function woff2Only(): Plugin {
  return {
    name: "woff2-only",
    enforce: "pre",
    transform(code, id) {
      if (!id.includes("@fontsource") || !id.endsWith(".css")) return null;
      return { code: code.replace(/,\s*url\([^)]*\.woff\) format\('woff'\)/g, ""), map: null };
    },
  };
}

// glTF files compressed with DRACO need three's decoder; the page serves its own copy (no remote
// folder), under the fixed names the decoder loader asks for.
function dracoDecoders(): Plugin {
  const folder = "node_modules/three/examples/jsm/libs/draco/gltf/";
  const files = ["draco_wasm_wrapper.js", "draco_decoder.wasm", "draco_decoder.js"];
  return {
    name: "draco-decoders",
    apply: "build",
    generateBundle() {
      for (const name of files)
        this.emitFile({ type: "asset", fileName: `draco/${name}`, source: readFileSync(folder + name) });
    },
  };
}

export default defineConfig({
  plugins: [react(), woff2Only(), dracoDecoders()],
  // The shell serves dist at the root of its own scheme.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    // The page is read from the executable, never downloaded: its one main chunk (React and
    // three.js, about 1.3 MB) costs no round trips, so the default 500 kB network budget does
    // not apply. A chunk well past this still warns.
    chunkSizeWarningLimit: 2000,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    css: false,
    // Interaction tests of whole pages take seconds on a loaded two-core machine; the default
    // 5 s limit would fail them for the machine's speed, not for what they check.
    testTimeout: 30000,
  },
});
