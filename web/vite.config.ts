import { defineConfig, type Plugin } from "vitest/config";
import react from "@vitejs/plugin-react";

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

export default defineConfig({
  plugins: [react(), woff2Only()],
  // The shell serves dist at the root of its own scheme.
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test/setup.ts"],
    css: false,
  },
});
