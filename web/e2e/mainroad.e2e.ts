// The main road: set the key and model, mount a folder, start a task and watch it run to
// its end, then find it stored. Needs the agent in the core; skipped until it answers.
import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { afterAll, beforeAll, expect, test } from "vitest";
import { FINAL_REPLY, GOOD_KEY, NOTES_TEXT, SLOW_MARK } from "./gatewayPeer";
import { openApp, screenshot, serves, tempDir, useHostAndBrowser } from "./harness";

let folder: { path: string; remove: () => void };

beforeAll(() => {
  folder = tempDir("tandri-e2e-mount-");
  writeFileSync(join(folder.path, "notes.txt"), `${NOTES_TEXT}\n`);
});

afterAll(() => folder?.remove());

const env = useHostAndBrowser(() => ({ dialogFolders: [folder.path] }));

// run_task_agent answers "not found" until the agent has landed in the core.
async function agentReady() {
  return serves(env.host, "run_task_agent", {});
}

async function configure(page: Page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator("#apiKey").fill(GOOD_KEY);
  await page.locator("#model").selectOption("quorvel-ai");
  await page.locator(".settings .close-btn").click();
  await page.locator(".agent-main").waitFor();
}

async function startTask(page: Page, request: string) {
  await page.locator(".path-toggle").click();
  await page.locator(".path-item").waitFor();
  await page.locator("textarea").fill(request);
  await page.locator("textarea").press("Enter");
}

test("a task runs from request to stored result", async (ctx) => {
  if (!(await agentReady())) ctx.skip();
  const { page } = await openApp(env.browser, env.host);
  await configure(page);
  await startTask(page, "Read notes.txt and tell me what it says");
  expect(await page.locator(".path-text").textContent()).toBe(folder.path.split("/").pop());

  const panel = page.locator(".task-panel");
  await panel.locator(".plan-step").first().waitFor();
  expect(await panel.locator(".step-description").allTextContents()).toEqual([
    "Read the notes",
    "Report what they say",
  ]);
  await panel.locator(".tool-item", { hasText: "read_file" }).waitFor();
  await screenshot(page, "task-running");

  // The run ends: the stored messages replace the live bubble.
  await page.locator(".message.assistant:not(.streaming)").waitFor({ timeout: 30_000 });
  expect(await page.locator(".message.assistant .message-content").textContent()).toContain(FINAL_REPLY);
  expect(await page.locator(".message.user .message-content").first().textContent()).toBe(
    "Read notes.txt and tell me what it says",
  );
  expect(await panel.locator(".task-status").textContent()).toBe("Completed");
  expect(await panel.locator(".plan-step.completed").count()).toBe(2);
  expect(await page.locator(".submit-btn").textContent()).toBe("Send");
  await screenshot(page, "task-completed");

  await page.reload();
  const row = page.locator(".task-item", { hasText: "Read notes.txt and tell me what it says" });
  await row.waitFor();
  expect(await row.getAttribute("class")).toContain("completed");
  expect(await row.locator(".task-icon").textContent()).toBe("✓");
  await row.click();
  expect(await page.locator(".task-panel .task-status").textContent()).toBe("Completed");
  await page.close();
});

test("a run's events change its own task, not the one selected meanwhile", async (ctx) => {
  if (!(await agentReady())) ctx.skip();
  const { page } = await openApp(env.browser, env.host);
  await configure(page);
  // An earlier task to look at while the next one runs.
  const earlier = page.locator(".task-item").first();
  await earlier.waitFor();
  const earlierTitle = await earlier.locator(".task-item-title").textContent();

  await startTask(page, `Slow task ${SLOW_MARK}`);
  await page.locator(".submit-btn", { hasText: "Running..." }).waitFor();
  await page.locator(".task-item", { hasText: earlierTitle! }).click();
  const panel = page.locator(".task-panel");
  expect(await panel.locator(".task-title").textContent()).toBe(earlierTitle);
  const statusBefore = await panel.locator(".task-status").textContent();
  // Once the core has stored the slow run's plan, its events have gone out to the page.
  await expect
    .poll(async () => {
      const tasks = (await env.host.invoke("list_tasks")).ok as { title: string; plan: unknown }[];
      return tasks.find((t) => t.title.includes(SLOW_MARK))?.plan ?? null;
    }, { timeout: 15_000 })
    .not.toBeNull();
  await page.waitForTimeout(300);
  expect(await panel.locator(".task-title").textContent()).toBe(earlierTitle);
  expect(await panel.locator(".task-status").textContent()).toBe(statusBefore);
  expect(await panel.locator(".tool-item").count()).toBe(0);

  // At the end the run's own task is shown as stored.
  await panel.locator(".task-title", { hasText: `Slow task ${SLOW_MARK}` }).waitFor({ timeout: 30_000 });
  await expect
    .poll(() => panel.locator(".task-status").textContent(), { timeout: 15_000 })
    .toBe("Completed");
  await page.close();
});
