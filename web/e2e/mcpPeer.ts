// The MCP test peer (tests/peers/mcp: the official SDK server with a client-credentials
// token endpoint) as a child process, stopped by its process id.
import { type ChildProcess, spawn } from "node:child_process";
import { join } from "node:path";
import { createInterface } from "node:readline";

const SERVER = join(import.meta.dirname, "..", "..", "tests", "peers", "mcp", "server.mjs");
export const PEER_CLIENT_ID = "peer-client";
export const PEER_CLIENT_SECRET = "peer-secret";

export interface McpPeer {
  url: string; // "http://127.0.0.1:<port>"
  stop(): Promise<void>;
}

export async function startMcpPeer(options: { requireToken?: boolean } = {}): Promise<McpPeer> {
  const args = [SERVER, "--port", "0"];
  if (options.requireToken) args.push("--require-token");
  const child: ChildProcess = spawn(process.execPath, args, { stdio: ["ignore", "pipe", "inherit"] });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const line = await new Promise<string>((resolve, reject) => {
    createInterface({ input: child.stdout! }).once("line", resolve);
    child.once("exit", (code) => reject(new Error(`the MCP peer exited (${code})`)));
  });
  const match = /^MCP peer listening on (http:\/\/127\.0\.0\.1:\d+)$/.exec(line);
  if (!match) {
    child.kill("SIGTERM");
    throw new Error(`unexpected first line from the MCP peer: ${line}`);
  }
  return {
    url: match[1],
    async stop() {
      child.kill("SIGTERM");
      await exited;
    },
  };
}
