import { availableParallelism } from "node:os";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";
import { SLOW } from "./src/views/chat/agents/local/fixture.mjs";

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
    // A busy machine runs jsdom tests many times slower than a quiet one (a test of a
    // second alone took over 20 s in the whole suite beside a full CPU load); a hang
    // still ends. Every test's and hook's limit grows with the suite's factor (VELTO_TEST_SLOW).
    testTimeout: 60000 * SLOW,
    hookTimeout: 60000 * SLOW,
    // A worker has a fixed minute to start (its environment made, its first modules
    // read through the main process, which serves every worker), which no setting
    // lengthens: beside a full CPU load seven starting at once did not all make it.
    // With the suite's factor above one, fewer run at once.
    maxWorkers: SLOW > 1 ? Math.ceil(availableParallelism() / SLOW) : undefined,
  },
});
