import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, beforeAll, describe, expect, it, vi } from "vitest";
import { DEFAULT_SETTINGS } from "./settings";

// A gateway on loopback whose answer depends on the key sent.
let server: Server;
let origin: string;
const seen: { url?: string; auth?: string; body: unknown }[] = [];

beforeAll(async () => {
  server = createServer((req, res) => {
    let body = "";
    req.on("data", (c: Buffer) => (body += c));
    req.on("end", () => {
      seen.push({ url: req.url, auth: req.headers.authorization, body: JSON.parse(body) });
      const key = req.headers.authorization?.slice("Bearer ".length);
      if (key === "good") return res.writeHead(200, { "Content-Type": "application/json" }).end("{}");
      if (key === "bad") {
        return res
          .writeHead(401, { "Content-Type": "application/json" })
          .end(JSON.stringify({ error: { message: "Invalid API key" } }));
      }
      if (key === "empty-message") {
        return res.writeHead(403).end(JSON.stringify({ error: { message: "" } }));
      }
      res.writeHead(500).end("<html>oops</html>");
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
});

afterAll(() => new Promise((resolve) => server.close(resolve)));

async function testConnectionAt(gateway: string, apiKey: string) {
  vi.stubEnv("VITE_TANDRI_GATEWAY_ORIGIN", gateway);
  vi.resetModules();
  const { testConnection } = await import("./ai-client");
  vi.unstubAllEnvs();
  return testConnection({ ...DEFAULT_SETTINGS, apiKey, model: "quorvel-ai" });
}

describe("the browser's connection test", () => {
  it("sends the smallest chat request to the gateway", async () => {
    seen.length = 0;
    await expect(testConnectionAt(origin, "good")).resolves.toBe("success");
    expect(seen).toEqual([
      {
        url: "/qapi/v1/chat/completions",
        auth: "Bearer good",
        body: { model: "quorvel-ai", max_tokens: 10, messages: [{ role: "user", content: "Hi" }] },
      },
    ]);
  });

  it.each([
    ["bad", "Error: Invalid API key"],
    ["empty-message", "Error: 403"],
    ["other", "Error: 500"],
  ])("key %j answers %j", async (key, verdict) => {
    await expect(testConnectionAt(origin, key)).resolves.toBe(verdict);
  });

  it("answers the transport failure instead of rejecting", async () => {
    const verdict = await testConnectionAt("http://127.0.0.1:1", "good");
    expect(verdict).toMatch(/^Error: ./);
  });
});
