// The settings panel against the real core, with the gateway stand-in answering the
// connection test.
import type { Page } from "playwright-core";
import { expect, test } from "vitest";
import { GOOD_KEY } from "./gatewayPeer";
import { openApp, screenshot, serves, useHostAndBrowser } from "./harness";

const env = useHostAndBrowser();

async function openSettings(page: Page) {
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await page.locator(".settings").waitFor();
}

async function storedSettings() {
  const answer = await env.host.invoke("get_settings");
  return answer.ok as Record<string, unknown>;
}

test("edits are stored as typed, the last one winning, with the page's model", async (ctx) => {
  if (!(await serves(env.host, "save_settings", {}))) ctx.skip();
  const { page } = await openApp(env.browser, env.host);
  // On a first start the core's default model is not one the page offers: the page shows
  // and stores its own.
  await expect.poll(async () => (await storedSettings()).model).toBe("quorvel-ai");
  await openSettings(page);
  expect(await page.locator("#model").inputValue()).toBe("quorvel-ai");

  await page.locator("#apiKey").pressSequentially("qvai_typed_quickly");
  await page.locator("#model").selectOption("quorvel-ai-multilingual");
  await page.locator("#maxTokens").fill("");
  expect(await page.locator("#maxTokens").inputValue()).toBe("4096");
  await page.locator("#maxTokens").fill("2048");
  await expect
    .poll(storedSettings)
    .toMatchObject({
      api_key: "qvai_typed_quickly",
      model: "quorvel-ai-multilingual",
      max_tokens: 2048,
      provider_keys: { quorvel: "qvai_typed_quickly" },
    });

  // What was stored is what a fresh page shows.
  await page.reload();
  await openSettings(page);
  expect(await page.locator("#apiKey").inputValue()).toBe("qvai_typed_quickly");
  expect(await page.locator("#model").inputValue()).toBe("quorvel-ai-multilingual");
  expect(await page.locator("#maxTokens").inputValue()).toBe("2048");
  await page.close();
});

test("the connection test shows the core's verdicts", async (ctx) => {
  if (!(await serves(env.host, "test_connection"))) ctx.skip();
  const { page } = await openApp(env.browser, env.host);
  await openSettings(page);
  const button = page.locator(".test-btn");
  await page.locator("#apiKey").fill("");
  await expect.poll(() => button.isDisabled()).toBe(true);

  await page.locator("#apiKey").fill("qvai_wrong");
  await expect.poll(() => button.isDisabled()).toBe(false);
  await button.click();
  const failure = page.locator(".test-error");
  await failure.waitFor();
  expect(await failure.textContent()).toMatch(/^Error: /);
  await screenshot(page, "settings-test-error");

  await page.locator("#apiKey").fill(GOOD_KEY);
  await button.click();
  await page.locator(".test-success").waitFor();
  expect(await page.locator(".test-success").textContent()).toBe("✓ Connected to Quorvel AI");
  expect(await page.locator(".test-error").count()).toBe(0);
  await screenshot(page, "settings-test-success");
  await page.close();
});
