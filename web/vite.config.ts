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

// glTF files compressed with DRACO are decoded in the parse worker by three's copy of the decoder:
// its wrapper script is turned into a module (it declares one global and, where it finds a
// `process` or CommonJS names, takes itself for Node), and its WebAssembly is served beside the page.
const dracoFolder = "node_modules/three/examples/jsm/libs/draco/gltf/";

function dracoModule(): Plugin {
  return {
    name: "draco-module",
    transform(code, id) {
      if (!id.endsWith("draco/gltf/draco_wasm_wrapper.js")) return null;
      // Unset, so it takes the module branch wherever it runs (a test runner gives it these).
      const hidden = "var process = undefined, exports = undefined, module = undefined, define = undefined;";
      // Its Node branch is never taken; its two requires would only be resolved for nothing.
      const withoutNode = code.replace(/require\("(fs|path)"\)/g, "undefined");
      return { code: `${hidden}\n${withoutNode}\nexport default DracoDecoderModule;`, map: null };
    },
  };
}

function dracoDecoders(): Plugin {
  return {
    name: "draco-decoders",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "draco/draco_decoder.wasm", source: readFileSync(`${dracoFolder}draco_decoder.wasm`) });
    },
  };
}

export default defineConfig({
  plugins: [react(), woff2Only(), dracoModule(), dracoDecoders()],
  // Worker bundles see only these plugins.
  worker: { plugins: () => [dracoModule()] },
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
    // Run through the plugins, so the DRACO wrapper is the same module here as in the page.
    server: { deps: { inline: [/draco_wasm_wrapper/] } },
  },
});
