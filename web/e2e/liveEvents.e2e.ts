// How the agent view and the task panel follow a run's events, in a real browser engine.
// The page talks to an in-page stand-in for the desktop app that plays a scripted run.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { screenshot, useHostAndBrowser } from "./harness";

const FAKE_SHELL = readFileSync(join(import.meta.dirname, "fakeShell.js"), "utf8");

const env = useHostAndBrowser();

async function openWithScript(script: unknown[]): Promise<Page> {
  const page = await env.browser.newPage({ viewport: { width: 1200, height: 800 } });
  await page.route("**/__tandri_host.js", (route) =>
    route.fulfill({ contentType: "text/javascript", body: FAKE_SHELL }),
  );
  await page.goto(env.host.url);
  await page.locator(".app.agent-layout").waitFor();
  await page.evaluate((events) => ((window as unknown as { __agentScript: unknown[] }).__agentScript = events), script);
  return page;
}

const RUN = [
  { type: "text", content: "Let me plan" },
  { type: "text", content: "Let me plan this out." },
  { type: "plan", steps: [{ step: 1, description: "Look around" }, { step: 2, description: "Write the fix" }] },
  { type: "step_start", step: 1 },
  { type: "tool_start", tool: "list_dir", input: { path: "." } },
  { type: "tool_end", tool: "list_dir", result: "a\nb", success: true },
  { type: "tool_start", tool: "read_file", input: { path: "a" } },
  { type: "tool_start", tool: "read_file", input: { path: "missing" } },
  { type: "tool_end", tool: "read_file", result: "File not found", success: false },
  { type: "turn_complete", turn: 1 },
  "pause",
  { type: "step_done", step: 1 },
  { type: "step_start", step: 2 },
  { type: "text", content: "Fixed it." },
  { type: "step_done", step: 2 },
  { type: "done", total_turns: 2 },
  "pause",
];

test("a run shows its reply, plan, steps and tools live, then the stored result", async () => {
  const page = await openWithScript(RUN);
  expect(await page.locator(".task-item .task-date").allTextContents()).toEqual(["Yesterday", expect.any(String)]);
  await page.locator(".path-toggle").click();
  expect(await page.locator(".paths-label").textContent()).toBe("Mounted Folders (2)");
  expect(await page.locator(".path-text").allTextContents()).toEqual(["project", "/srv/data/"]);
  expect(await page.locator(".path-count").textContent()).toBe("2");

  await page.locator("textarea").fill("Fix the bug\nin the parser please");
  await page.locator(".submit-btn").click();
  const panel = page.locator(".task-panel");
  await panel.locator(".tool-item.error").waitFor();

  // Mid-run.
  expect(await page.locator(".submit-btn").textContent()).toBe("Running...");
  expect(await page.locator("textarea").isDisabled()).toBe(true);
  expect(await page.locator(".message.streaming .message-content").textContent()).toBe("Let me plan this out.");
  expect(await page.locator(".message.user .message-content").textContent()).toBe("Fix the bug\nin the parser please");
  expect(await panel.locator(".task-title").textContent()).toBe("Fix the bug");
  expect(await panel.locator(".task-status").textContent()).toBe("Planning...");
  expect(await panel.locator(".plan-step").evaluateAll((rows) => rows.map((r) => r.className))).toEqual([
    "plan-step running",
    "plan-step pending",
  ]);
  expect(await panel.locator(".tool-item").evaluateAll((rows) => rows.map((r) => r.textContent))).toEqual([
    "list_dir✓",
    "read_file...",
    "read_file✗",
  ]);
  expect(await panel.locator(".running-indicator").textContent()).toBe("Working...");
  await screenshot(page, "task-running-live");

  // Another task selected meanwhile keeps its own state while the run's events go on.
  await page.locator(".task-item", { hasText: "Earlier finished task" }).click();
  await page.evaluate(() => (window as unknown as { __resumeRun: () => void }).__resumeRun());
  await page.waitForTimeout(300);
  expect(await panel.locator(".task-title").textContent()).toBe("Earlier finished task");
  expect(await panel.locator(".task-status").textContent()).toBe("Completed");
  expect(await panel.locator(".plan-section").count()).toBe(0);
  expect(await panel.locator(".tool-item").count()).toBe(0);
  expect(await page.locator(".message.streaming").count()).toBe(0);

  // At the end the run's task is shown as stored.
  await page.evaluate(() => (window as unknown as { __resumeRun: () => void }).__resumeRun());
  await panel.locator(".task-title", { hasText: "Fix the bug" }).waitFor();
  expect(await panel.locator(".task-status").textContent()).toBe("Completed");
  expect(await page.locator(".message.assistant .message-content").textContent()).toBe("Fixed it.");
  expect(await page.locator(".submit-btn").textContent()).toBe("Send");
  expect(await page.locator(".task-item.active .task-icon").textContent()).toBe("✓");
  // The run's tool calls stay listed until another task is selected.
  expect(await panel.locator(".tool-item").count()).toBe(3);
  await screenshot(page, "task-completed-live");
  await page.locator(".task-item", { hasText: "Earlier finished task" }).click();
  await page.locator(".task-item", { hasText: "Fix the bug" }).click();
  await panel.locator(".task-title", { hasText: "Fix the bug" }).waitFor();
  expect(await panel.locator(".tool-item").count()).toBe(0);
  expect(await panel.locator(".plan-step.completed").count()).toBe(0);
  await page.close();
});

test("deleting the selected task empties both views; a row's delete does not select it", async () => {
  const page = await openWithScript([]);
  await page.locator(".task-item", { hasText: "Earlier finished task" }).click();
  expect(await page.locator(".message").count()).toBe(2);
  const other = page.locator(".task-item", { hasText: "A task that failed" });
  await other.hover();
  await other.locator(".task-delete-btn").click();
  await expect.poll(() => page.locator(".task-item").count()).toBe(1);
  expect(await page.locator(".task-panel .task-title").textContent()).toBe("Earlier finished task");
  const selected = page.locator(".task-item.active");
  await selected.hover();
  await selected.locator(".task-delete-btn").click();
  await page.locator(".task-panel-empty").waitFor();
  expect(await page.locator(".empty-state h2").textContent()).toBe("Agent Mode");
  await page.close();
});
