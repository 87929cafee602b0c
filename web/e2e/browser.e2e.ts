// The page in a plain browser, without the desktop app's global: settings and tasks in
// local storage, the connection test sent by the page itself.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { GOOD_KEY } from "./gatewayPeer";
import { screenshot, useHostAndBrowser } from "./harness";

const env = useHostAndBrowser();

// The host's page with its script for the global left empty: a plain browser.
async function openPlainPage(): Promise<{ page: Page; logs: string[]; requests: string[] }> {
  const page = await env.browser.newPage({ viewport: { width: 1200, height: 800 } });
  const logs: string[] = [];
  const requests: string[] = [];
  page.on("console", (message) => logs.push(message.text()));
  page.on("request", (request) => requests.push(new URL(request.url()).pathname));
  await page.route("**/__tandri_host.js", (route) =>
    route.fulfill({ contentType: "text/javascript", body: "" }),
  );
  await page.goto(`http://127.0.0.1:${env.host.port}/`);
  await page.locator(".app.agent-layout").waitFor();
  return { page, logs, requests };
}

test("settings and tasks live in local storage; the test goes straight to the gateway", async () => {
  const { page, logs, requests } = await openPlainPage();
  expect(await page.evaluate(() => "__TANDRI__" in window)).toBe(false);

  await page.getByRole("button", { name: "Settings", exact: true }).click();
  // Nothing stored: the browser default model is not offered, so the page's own is shown.
  expect(await page.locator("#model").inputValue()).toBe("quorvel-ai");
  expect(await page.locator(".test-btn").isDisabled()).toBe(true);
  expect(requests.some((p) => p.includes("ai-client"))).toBe(false);

  await page.locator("#apiKey").fill("qvai_wrong");
  await page.locator(".test-btn").click();
  await page.locator(".test-error").waitFor();
  expect(await page.locator(".test-error").textContent()).toBe("Error: Invalid API key");
  expect(requests.filter((p) => p.includes("ai-client"))).toHaveLength(1);

  await page.locator("#apiKey").fill(GOOD_KEY);
  await page.locator(".test-btn").click();
  await page.locator(".test-success").waitFor();
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quorvel-tandri-settings")!));
  expect(stored).toMatchObject({ apiKey: GOOD_KEY, model: "quorvel-ai", providerKeys: { quorvel: GOOD_KEY } });
  await screenshot(page, "browser-mode-settings");

  // A task is created locally; the run is refused and the request leaves the view.
  await page.locator(".settings .close-btn").click();
  await page.locator("textarea").fill("Tidy the notes");
  await page.locator(".submit-btn").click();
  const row = page.locator(".task-item", { hasText: "Tidy the notes" });
  await row.waitFor();
  expect(await row.locator(".task-icon").textContent()).toBe("○");
  await expect.poll(() => logs.some((l) => l.includes("Task agent requires the desktop app"))).toBe(true);
  expect(await page.locator(".task-panel .task-status").textContent()).toBe("Planning...");
  expect(await page.locator(".message").count()).toBe(0);

  await row.locator(".task-delete-btn").click({ force: true });
  await expect.poll(() => page.locator(".task-item").count()).toBe(0);
  expect(await page.evaluate(() => localStorage.getItem("quorvel-tandri-tasks"))).toBe("[]");
  await page.close();
});
