import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The bundle is embedded in the executable and served from the loopback
// shell at "/", so paths stay absolute and nothing is fetched at build time.
export default defineConfig({
  base: "/",
  plugins: [react()],
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 2048,
    rollupOptions: { output: { inlineDynamicImports: true } },
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
    // ctest runs these beside Wine and Chromium; a module loaded afresh in a
    // test can take seconds on a busy machine.
    testTimeout: 30000,
  },
});
