import { describe, expect, it } from "vitest";
import { folderName, taskDate, taskTitle } from "./text";

describe("taskTitle", () => {
  const fifty = "x".repeat(50);
  it.each([
    [fifty, fifty],
    [`${fifty}y`, `${fifty}...`],
    ["First line\nsecond line", "First line"],
    [`${fifty}yz\nmore`, `${fifty}...`],
    ["  kept  \nx", "  kept  "],
    ["🐳".repeat(26), `${"🐳".repeat(25)}...`],
    // The 50th unit is the first half of an emoji: the emoji goes, never half of it.
    [`a${"🐳".repeat(25)}`, `a${"🐳".repeat(24)}...`],
  ])("%j → %j", (text, title) => {
    expect(taskTitle(text)).toBe(title);
  });
});

describe("taskDate", () => {
  const now = Date.UTC(2025, 5, 15, 12);
  const hours = (h: number) => now - h * 3_600_000;
  it.each([
    [hours(23), "Today"],
    [hours(25), "Yesterday"],
    [hours(6 * 24 + 23), "6 days ago"],
    [hours(2 * 24), "2 days ago"],
    [now + 3_600_000, "Today"],
  ])("%d → %s", (updated, text) => {
    expect(taskDate(updated, now)).toBe(text);
  });

  it("shows the date from seven days on", () => {
    const updated = hours(7 * 24);
    expect(taskDate(updated, now)).toBe(new Date(updated).toLocaleDateString());
  });
});

it.each([
  ["/home/me/project", "project"],
  ["C:\\Users\\me\\code", "code"],
  ["/", "/"],
  ["C:\\", "C:\\"],
  ["/srv/data/", "/srv/data/"],
])("folder %j shows as %j", (path, name) => {
  expect(folderName(path)).toBe(name);
});
