// The page's shell against the real core: start-up, the sidebar, and switching between
// the main column's views.
import { expect, test } from "vitest";
import { openApp, screenshot, useHostAndBrowser } from "./harness";

const env = useHostAndBrowser();

test("the page starts on the agent view and switches panels from the sidebar", async () => {
  const { page, logs } = await openApp(env.browser, env.host);
  await expect(page.title()).resolves.toBe("Quorvel AI Tandri");
  expect(await page.locator(".app-title").textContent()).toBe("Quorvel AI Tandri");
  expect(await page.locator(".empty-state h2").textContent()).toBe("Agent Mode");
  expect(await page.locator(".task-panel-empty").textContent()).toContain("No active task");
  await expect(page.locator(".submit-btn").isDisabled()).resolves.toBe(true);
  // The logo and the bundled font load from the page's own files.
  expect(await page.locator(".logo-image").evaluate((img: HTMLImageElement) => img.naturalWidth)).toBe(256);
  await page.evaluate(() => document.fonts.ready);
  expect(await page.evaluate(() => document.fonts.check('500 14px "Poppins"'))).toBe(true);
  await screenshot(page, "agent-view");

  const main = page.locator(".main-content");
  await page.getByRole("button", { name: "Skills" }).click();
  await main.locator(".skills-grid, .skills-empty").first().waitFor();
  await screenshot(page, "skills-view");
  await page.getByRole("button", { name: "MCPs" }).click();
  await main.locator(".mcp-settings").waitFor();
  expect(await main.locator(".skills-list").count()).toBe(0);
  await screenshot(page, "mcp-panel");
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await main.locator(".settings").waitFor();
  expect(await main.locator(".mcp-settings").count()).toBe(0);
  await screenshot(page, "settings-panel");
  await page.getByRole("button", { name: "Settings", exact: true }).click();
  await main.locator(".agent-main").waitFor();

  // A panel's "Close" goes back to the agent view, which starts empty again.
  await page.locator("textarea").fill("half-typed request");
  await page.getByRole("button", { name: "MCPs" }).click();
  await page.locator(".mcp-settings .close-btn").click();
  expect(await page.locator("textarea").inputValue()).toBe("");
  expect(logs.filter((l) => l.startsWith("pageerror"))).toEqual([]);
  await page.close();
});

test("the page asks for its settings and its task list at once", async () => {
  const page = await env.browser.newPage({ viewport: { width: 1200, height: 800 } });
  let settingsAnswered = false;
  let listAskedFirst: boolean | undefined;
  let listAsked = () => {};
  const listSeen = new Promise<void>((resolve) => (listAsked = resolve));
  await page.route("**/invoke", async (route) => {
    const { cmd } = JSON.parse(route.request().postData() ?? "{}");
    if (cmd === "list_tasks") {
      listAskedFirst ??= !settingsAnswered;
      listAsked();
    }
    // The settings' answer waits a while for the task list to be asked for.
    if (cmd === "get_settings") {
      await Promise.race([listSeen, new Promise((resolve) => setTimeout(resolve, 3000))]);
      settingsAnswered = true;
    }
    await route.continue();
  });
  await page.goto(env.host.url);
  await page.waitForSelector(".app.agent-layout");
  expect(listAskedFirst).toBe(true);
  await page.close();
});

test("the MCP form refuses blank fields with alerts", async () => {
  const { page } = await openApp(env.browser, env.host);
  const alerts: string[] = [];
  page.on("dialog", (dialog) => {
    alerts.push(dialog.message());
    void dialog.dismiss();
  });
  await page.getByRole("button", { name: "MCPs" }).click();
  await page.getByRole("button", { name: "Add Server" }).click();
  expect(await page.locator(".add-form h3").textContent()).toBe("Add MCP Server");
  await page.locator("#mcp-name").fill("   ");
  await page.locator(".save-btn").click();
  await page.locator("#mcp-name").fill("files");
  await page.locator(".save-btn").click();
  await expect.poll(() => alerts).toEqual(["Server name is required", "Server URL is required"]);
  await page.locator(".cancel-btn").click();
  expect(await page.locator(".add-form").count()).toBe(0);
  await page.close();
});

test("the host's global keeps the desktop shell's contract", async () => {
  const { page } = await openApp(env.browser, env.host);
  const answers = await page.evaluate(async () => {
    const shell = window.__TANDRI__!;
    const rejection = await shell.invoke("nope").catch((error: unknown) => error);
    const unlisten = await shell.listen("agent-event", () => {});
    unlisten();
    return {
      platform: await shell.invoke("get_platform"),
      rejection,
      unlisten: typeof unlisten,
      folders: await shell.dialog.open({ directory: true, multiple: true }),
    };
  });
  expect(answers).toEqual({
    platform: "linux",
    rejection: "Command nope not found",
    unlisten: "function",
    folders: null,
  });
  await page.close();
});
