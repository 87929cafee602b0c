/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import solid from "vite-plugin-solid";

export default defineConfig({
  plugins: [solid()],
  // The development server the page is loaded from in a development build.
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    // The build passes its own folder's web/dist; "dist" serves a build by hand.
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // Every file becomes its own asset so that the window serves exactly what is in dist/.
    assetsInlineLimit: 0,
  },
  test: {
    environment: "node",
    include: ["src/**/*.test.ts"],
  },
});
