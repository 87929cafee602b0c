// The skills panel listing what the core installed in its skills folder.
import { expect, test } from "vitest";
import { openApp, screenshot, serves, useHostAndBrowser } from "./harness";

const env = useHostAndBrowser();

test("the skills panel lists the installed skills and their details", async (ctx) => {
  if (!(await serves(env.host, "get_skills_list"))) ctx.skip();
  const skills = (await env.host.invoke("get_skills_list")).ok as { name: string; description: string }[];
  const { page } = await openApp(env.browser, env.host);
  await page.getByRole("button", { name: "Skills" }).click();
  await page.locator(".skills-header h2").waitFor();
  expect(await page.locator(".skills-header h2").textContent()).toBe("Available Skills");

  if (skills.length === 0) {
    await page.locator(".skills-empty").waitFor();
    expect(await page.locator(".skills-empty h3").textContent()).toBe("No Skills Found");
    await screenshot(page, "skills-panel");
    return;
  }
  await page.locator(".skill-card").first().waitFor();
  expect(await page.locator(".skill-name").allTextContents()).toEqual(skills.map((s) => s.name));
  expect(await page.locator(".skill-badge").first().textContent()).toBe("Active");
  await screenshot(page, "skills-panel");

  await page.locator(".skill-button").first().click();
  const modal = page.locator(".skill-modal");
  await modal.waitFor();
  expect(await modal.locator("h3").textContent()).toBe(`Skill: ${skills[0].name}`);
  expect(await modal.textContent()).toContain(`App data directory/skills/${skills[0].name}/`);
  await screenshot(page, "skill-details");
  // A click inside the box keeps it; one on the dimmed layer closes it.
  await modal.locator(".skill-modal-content").click();
  expect(await modal.count()).toBe(1);
  await page.locator(".skill-modal-overlay").click({ position: { x: 5, y: 5 } });
  await expect.poll(() => page.locator(".skill-modal").count()).toBe(0);

  // The sidebar button closes the panel again.
  await page.getByRole("button", { name: "Skills" }).click();
  await page.locator(".agent-main").waitFor();
  await page.close();
});
