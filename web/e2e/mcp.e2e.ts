// The MCP panel against the real core and the SDK peer: a saved server is listed, connects
// with its OAuth client credentials, shows its tools, keeps its secret on the native side,
// disconnects and is deleted.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { openApp, screenshot, useHostAndBrowser } from "./harness";
import { type McpPeer, PEER_CLIENT_ID, PEER_CLIENT_SECRET, startMcpPeer } from "./mcpPeer";

const env = useHostAndBrowser();
let peer: McpPeer;

beforeAll(async () => {
  peer = await startMcpPeer({ requireToken: true });
});
afterAll(async () => {
  await peer?.stop();
});

async function addServer(page: Page, name: string, url: string, secret: string) {
  await page.getByRole("button", { name: "Add Server" }).click();
  await page.locator("#mcp-name").fill(name);
  await page.locator("#mcp-url").fill(url);
  await page.locator(".advanced-settings summary").click();
  await page.locator("#mcp-client-id").fill(PEER_CLIENT_ID);
  await page.locator("#mcp-client-secret").fill(secret);
  await page.locator(".save-btn").click();
  await page.locator(".add-form").waitFor({ state: "detached" });
}

function card(page: Page, name: string) {
  return page.locator(".server-card", { has: page.locator("h4", { hasText: name }) });
}

test("a saved server connects with its token, lists its tools and goes again", async () => {
  const { page, logs } = await openApp(env.browser, env.host);
  const dialogs: string[] = [];
  page.on("dialog", (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });
  await page.getByRole("button", { name: "MCPs" }).click();
  await page.locator(".mcp-settings .empty-state").waitFor();

  await addServer(page, "Test peer", `${peer.url}/mcp`, PEER_CLIENT_SECRET);
  const server = card(page, "Test peer");
  await server.waitFor();
  expect(await server.locator(".status-badge").textContent()).toBe("Disconnected");
  expect(await server.locator(".server-details").textContent()).toContain("OAuth: Configured");

  await server.getByRole("button", { name: "Connect" }).click();
  await expect.poll(() => server.locator(".status-badge").textContent()).toBe("Connected");
  expect(await server.locator(".status-badge").getAttribute("class")).toContain("green");
  expect(await server.locator(".server-details").textContent()).toContain(
    "Tools: echo, add, fail, sleep",
  );
  await screenshot(page, "mcp-connected");

  // The secret stays on the native side: the page holds a placeholder, and saving the
  // placeholder back keeps the secret, so the server still connects.
  const listed = (await env.host.invoke("list_mcp_servers")).ok as Record<string, unknown>[];
  expect(listed[0].oauth_client_secret).not.toBe(PEER_CLIENT_SECRET);
  await server.getByRole("button", { name: "Edit" }).click();
  expect(await page.locator("#mcp-client-secret").inputValue()).not.toBe(PEER_CLIENT_SECRET);
  await page.locator("#mcp-name").fill("Test peer (renamed)");
  await page.locator(".save-btn").click();
  const renamed = card(page, "Test peer (renamed)");
  await renamed.waitFor();
  await renamed.getByRole("button", { name: "Disconnect" }).click();
  await expect.poll(() => renamed.locator(".status-badge").textContent()).toBe("Disconnected");
  await renamed.getByRole("button", { name: "Connect" }).click();
  await expect.poll(() => renamed.locator(".status-badge").textContent()).toBe("Connected");

  await renamed.getByRole("button", { name: "Delete" }).click();
  await page.locator(".mcp-settings .empty-state").waitFor();
  expect(dialogs).toEqual(["Are you sure you want to delete this MCP server?"]);
  await expect.poll(async () => (await env.host.invoke("get_mcp_server_statuses")).ok).toEqual([]);
  expect(logs.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  await page.close();
});

test("a refused secret shows the alert, then the error state with its reason", async () => {
  const { page } = await openApp(env.browser, env.host);
  const alerts: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.accept();
  });
  await page.getByRole("button", { name: "MCPs" }).click();
  await addServer(page, "Wrong secret", peer.url, "not-the-secret");
  const server = card(page, "Wrong secret");
  await server.getByRole("button", { name: "Connect" }).click();
  await expect.poll(() => alerts).toEqual(["Failed to connect/disconnect server"]);

  await page.locator(".refresh-btn").click();
  const badge = server.locator(".status-badge");
  await expect.poll(() => badge.textContent()).toBe("Error");
  expect(await badge.getAttribute("title")).toBe(
    'OAuth failed: OAuth request failed: 401 Unauthorized - {"error":"invalid_client"}',
  );
  await screenshot(page, "mcp-error");
  await page.close();
});
