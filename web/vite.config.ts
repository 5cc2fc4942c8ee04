import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// One script bundle, one style sheet, hashed asset names: the executable
// embeds dist/ as it is.
export default defineConfig({
  plugins: [react()],
  base: "/",
  server: { host: "127.0.0.1", port: 1420, strictPort: true },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    target: "es2022",
    // WebKitGTK and Chromium both read oklch(); keep the colour tokens as written.
    cssTarget: ["chrome120", "safari16.4"],
  },
  worker: {
    // The markdown workers are modules, as the page's own script.
    format: "es",
    plugins: () => [
      {
        // A worker has no document: the entity decoder is taken in the form that needs none.
        name: "worker-entities",
        enforce: "pre",
        resolveId: (id: string) =>
          id === "decode-named-character-reference"
            ? fileURLToPath(new URL("./node_modules/decode-named-character-reference/index.js", import.meta.url))
            : null,
      },
    ],
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
    // A busy machine runs jsdom tests several times slower than a quiet one; a hang still ends.
    testTimeout: 20000 * Math.max(1, Number(process.env.VELTO_TEST_SLOW) || 1),
  },
});
