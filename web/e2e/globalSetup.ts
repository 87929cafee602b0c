// Once per end-to-end run: the gateway stand-in, and the page built to talk to it (the
// gateway origin is a build-time setting of the page, as of the native side).
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import type { TestProject } from "vitest/node";
import { build } from "vite";
import { startGatewayPeer } from "./gatewayPeer";
import { OUT_DIR } from "./outDir";

declare module "vitest" {
  export interface ProvidedContext {
    gatewayOrigin: string;
    webRoot: string;
  }
}

export default async function setup(project: TestProject) {
  const peer = await startGatewayPeer();
  const outDir = mkdtempSync(join(tmpdir(), "tandri-e2e-page-"));
  mkdirSync(OUT_DIR, { recursive: true });
  process.env.VITE_TANDRI_GATEWAY_ORIGIN = peer.origin;
  await build({
    root: join(import.meta.dirname, ".."),
    logLevel: "warn",
    build: { outDir, emptyOutDir: true },
  });
  project.provide("gatewayOrigin", peer.origin);
  project.provide("webRoot", outDir);
  return async () => {
    await new Promise((resolve) => peer.server.close(resolve));
    rmSync(outDir, { recursive: true, force: true });
  };
}
