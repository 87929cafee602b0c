// Drives the real core through tandri-test-host and the page in headless Chromium.
import { type ChildProcess, spawn } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { type Browser, chromium, type Page } from "playwright-core";
import { afterAll, beforeAll, inject } from "vitest";
import { OUT_DIR } from "./outDir";

export const HOST_BINARY = process.env.TANDRI_TEST_HOST ?? "";

export function tempDir(prefix: string): { path: string; remove: () => void } {
  const path = mkdtempSync(join(tmpdir(), prefix));
  return { path, remove: () => rmSync(path, { recursive: true, force: true }) };
}

export interface Host {
  port: number;
  token: string;
  url: string; // the page, with the token
  invoke(cmd: string, args?: Record<string, unknown>): Promise<{ ok?: unknown; err?: unknown }>;
  stop(): Promise<void>;
}

// Starts the host on a fresh data folder; resolves once it prints its LISTENING line.
export async function startHost(options: {
  webRoot: string;
  dialogFolders?: string[];
}): Promise<Host> {
  if (!HOST_BINARY) throw new Error("TANDRI_TEST_HOST must name the tandri-test-host binary");
  const data = tempDir("tandri-e2e-data-");
  const args = ["--port", "0", "--web-root", options.webRoot];
  for (const folder of options.dialogFolders ?? []) args.push("--dialog-folder", folder);
  const child: ChildProcess = spawn(HOST_BINARY, args, {
    env: { ...process.env, XDG_DATA_HOME: data.path, XDG_CONFIG_HOME: join(data.path, "config") },
    stdio: ["ignore", "pipe", "inherit"],
  });
  const exited = new Promise<void>((resolve) => child.once("exit", () => resolve()));
  const line = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", resolve);
    child.once("exit", (code) => reject(new Error(`tandri-test-host exited (${code})`)));
  });
  const match = /^LISTENING (\d+) ([0-9a-f]+)$/.exec(line);
  if (!match) throw new Error(`unexpected first line from tandri-test-host: ${line}`);
  const port = Number(match[1]);
  const token = match[2];
  const base = `http://127.0.0.1:${port}`;
  return {
    port,
    token,
    url: `${base}/?token=${token}`,
    async invoke(cmd, args = {}) {
      const response = await fetch(`${base}/invoke`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tandri-Token": token },
        body: JSON.stringify({ cmd, args }),
      });
      return response.json();
    },
    async stop() {
      child.kill("SIGTERM");
      await exited;
      data.remove();
    },
  };
}

export interface HostAndBrowser {
  host: Host;
  browser: Browser;
}

// A host on a fresh data folder and a browser for the tests of one file: started before
// them, stopped after them. The fields are set once the tests and their hooks run;
// `hostOptions` is read then too.
export function useHostAndBrowser(
  hostOptions: () => { dialogFolders?: string[] } = () => ({}),
): HostAndBrowser {
  const env = {} as HostAndBrowser;
  beforeAll(async () => {
    env.host = await startHost({ webRoot: inject("webRoot"), ...hostOptions() });
    env.browser = await launchBrowser();
  });
  afterAll(async () => {
    await env.browser?.close();
    await env.host?.stop();
  });
  return env;
}

// True when the core serves the command (it does not answer "Command … not found").
export async function serves(host: Host, cmd: string, args?: Record<string, unknown>) {
  const answer = await host.invoke(cmd, args);
  return answer.err !== `Command ${cmd} not found`;
}

export async function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: process.env.TANDRI_CHROMIUM ?? "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

// A page of the app at the window's size, with console errors collected.
export async function openApp(browser: Browser, host: Host): Promise<{ page: Page; logs: string[] }> {
  const page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
  const logs: string[] = [];
  page.on("console", (message) => logs.push(`${message.type()}: ${message.text()}`));
  page.on("pageerror", (error) => logs.push(`pageerror: ${error.message}`));
  await page.goto(host.url);
  await page.waitForSelector(".app.agent-layout");
  return { page, logs };
}

export async function screenshot(page: Page, name: string) {
  // Finite animations (the fade-ins) are run to their end first.
  await page.screenshot({ path: join(OUT_DIR, `${name}.png`), animations: "disabled" });
}
