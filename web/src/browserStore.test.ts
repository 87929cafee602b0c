import { describe, expect, it } from "vitest";
import * as store from "./browserStore";

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => items.get(key) ?? null,
    setItem: (key: string, value: string) => void items.set(key, value),
  };
}

describe("browser settings", () => {
  it("answers the browser defaults when nothing is stored", () => {
    expect(store.getSettings(memoryStorage())).toMatchObject({
      api_key: "",
      model: "claude-sonnet-4-5-20250929",
      max_tokens: 4096,
      temperature: 0.7,
      provider_keys: {},
    });
  });

  it("stores the page's camel-case form and reads it back", () => {
    const storage = memoryStorage();
    store.saveSettings(storage, {
      api_key: "qvai_1",
      model: "quorvel-ai",
      base_url: "https://g/qapi/v1",
      max_tokens: 1000,
      temperature: 0.2,
      provider_keys: { quorvel: "qvai_1" },
    });
    const text = storage.items.get("quorvel-tandri-settings")!;
    expect(Object.keys(JSON.parse(text))).toEqual(["apiKey", "model", "baseUrl", "maxTokens", "temperature", "providerKeys"]);
    expect(store.getSettings(storage)).toEqual({
      api_key: "qvai_1",
      model: "quorvel-ai",
      base_url: "https://g/qapi/v1",
      max_tokens: 1000,
      temperature: 0.2,
      provider_keys: { quorvel: "qvai_1" },
    });
  });

  it("reads a zero token limit as 4096 and fails on text that is not JSON", () => {
    expect(store.getSettings(memoryStorage({ "quorvel-tandri-settings": '{"maxTokens":0}' })).max_tokens).toBe(4096);
    expect(() => store.getSettings(memoryStorage({ "quorvel-tandri-settings": "{oops" }))).toThrow();
  });
});

describe("browser tasks", () => {
  it("creates tasks newest first, finds and deletes them, and keeps their messages", () => {
    const storage = memoryStorage({
      "quorvel-tandri-task-messages-id-1": JSON.stringify([{ role: "user", content: "hi" }]),
    });
    let n = 0;
    const first = store.createTask(storage, { title: "One", description: "One" }, 1000, () => `id-${++n}`);
    const second = store.createTask(storage, { title: "Two", description: "Two", projectPath: "/p" }, 2000, () => `id-${++n}`);
    expect(first).toEqual({
      id: "id-1",
      title: "One",
      description: "One",
      status: "planning",
      plan: null,
      current_step: 0,
      project_path: null,
      created_at: 1000,
      updated_at: 1000,
    });
    expect(second.project_path).toBe("/p");
    expect(store.listTasks(storage).map((t) => t.id)).toEqual(["id-2", "id-1"]);
    expect(store.getTask(storage, "id-1")).toEqual(first);
    expect(store.getTask(storage, "nope")).toBeNull();
    expect(store.getTaskMessages(storage, "id-1")).toEqual([{ role: "user", content: "hi" }]);
    expect(store.getTaskMessages(storage, "id-2")).toEqual([]);

    store.deleteTask(storage, "id-1");
    expect(store.listTasks(storage).map((t) => t.id)).toEqual(["id-2"]);
    expect(storage.items.has("quorvel-tandri-task-messages-id-1")).toBe(true);
  });

  it("fails a creation when the storage refuses the write", () => {
    const full = { getItem: () => null, setItem: () => { throw new Error("QuotaExceededError"); } };
    expect(() => store.createTask(full, { title: "t", description: "d" }, 1, () => "x")).toThrow("QuotaExceededError");
  });
});
