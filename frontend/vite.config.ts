import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsDir: "assets",
  },
  server: {
    host: "127.0.0.1",
    port: 1420,
    strictPort: true,
    fs: { allow: [".."] },
  },
  test: {
    environment: "jsdom",
    globals: true,
    setupFiles: ["./src/test-setup.ts"],
    // The style sheets' own text, for the tests that read their rules.
    css: { include: [/\/src\/styles\/[^/]+\.css/] },
    // Generous, so that a busy or small machine slows the suite down rather than failing it.
    testTimeout: 30_000,
  },
});
