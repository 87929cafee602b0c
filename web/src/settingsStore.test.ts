import { afterEach, describe, expect, it, vi } from "vitest";
import { SaveQueue } from "./saveQueue";
import { createSettingsStore } from "./settingsStore";
import type { StoredSettings } from "./types";

// A save that the test finishes by hand.
function manualSaves() {
  const saved: string[] = [];
  const pending: Array<() => void> = [];
  let inFlight = 0;
  let maxInFlight = 0;
  const save = (record: string) =>
    new Promise<void>((resolve) => {
      inFlight++;
      maxInFlight = Math.max(maxInFlight, inFlight);
      pending.push(() => {
        saved.push(record);
        inFlight--;
        resolve();
      });
    });
  const finishNext = async () => {
    pending.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
  };
  return { saved, save, finishNext, pendingCount: () => pending.length, maxInFlight: () => maxInFlight };
}

describe("SaveQueue", () => {
  it("keeps one save in flight and writes only the newest of those waiting", async () => {
    const saves = manualSaves();
    const queue = new SaveQueue(saves.save);
    const settled: string[] = [];
    for (const record of ["a", "ab", "abc", "abcd"]) void queue.push(record).then(() => settled.push(record));
    expect(saves.pendingCount()).toBe(1);
    await saves.finishNext();
    expect(settled).toEqual(["a"]);
    await saves.finishNext();
    expect(saves.saved).toEqual(["a", "abcd"]);
    expect(settled).toEqual(["a", "ab", "abc", "abcd"]);
    expect(saves.maxInFlight()).toBe(1);
    // Idle again: the next record goes straight out.
    void queue.push("z");
    await saves.finishNext();
    expect(saves.saved).toEqual(["a", "abcd", "z"]);
  });

  it("tells when every pushed record has been written", async () => {
    const saves = manualSaves();
    const queue = new SaveQueue(saves.save);
    let idle = false;
    await queue.idle();
    void queue.push("a");
    void queue.push("ab");
    void queue.idle().then(() => (idle = true));
    await saves.finishNext();
    expect(idle).toBe(false);
    await saves.finishNext();
    await Promise.resolve();
    expect(idle).toBe(true);
    expect(saves.saved).toEqual(["a", "ab"]);
  });

  it("goes on after a failed save", async () => {
    const written: number[] = [];
    const queue = new SaveQueue<number>(async (n) => {
      if (n === 1) throw new Error("disk full");
      written.push(n);
    });
    await Promise.all([queue.push(1), queue.push(2)]);
    expect(written).toEqual([2]);
  });
});

describe("settings store", () => {
  afterEach(() => vi.restoreAllMocks());

  const stored = (model: string): StoredSettings => ({
    api_key: "k",
    model,
    base_url: "",
    max_tokens: 4096,
    temperature: 0.7,
    provider_keys: {},
  });

  it("stores the page's model at once when the stored one is not offered", async () => {
    const saveSettings = vi.fn(async () => null);
    const store = createSettingsStore({ getSettings: async () => stored("claude-sonnet-4-20250514"), saveSettings });
    expect(store.isLoading()).toBe(true);
    await store.loadSettings();
    expect(store.isLoading()).toBe(false);
    expect(store.settings().model).toBe("quorvel-ai");
    await vi.waitFor(() => expect(saveSettings).toHaveBeenCalledOnce());
    expect(saveSettings.mock.calls[0]).toMatchObject([{ model: "quorvel-ai", api_key: "k" }]);
  });

  it("saves nothing on load when the stored model is offered", async () => {
    const saveSettings = vi.fn(async () => null);
    const store = createSettingsStore({ getSettings: async () => stored("quorvel-ai-multilingual"), saveSettings });
    await store.loadSettings();
    await new Promise((r) => setTimeout(r, 0));
    expect(saveSettings).not.toHaveBeenCalled();
  });

  it("opens with the defaults when loading fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createSettingsStore({
      getSettings: async () => {
        throw { message: "Lock error" };
      },
      saveSettings: async () => null,
    });
    await store.loadSettings();
    expect(store.isLoading()).toBe(false);
    expect(store.settings().model).toBe("quorvel-ai");
    expect(error).toHaveBeenCalledWith("Failed to load settings:", { message: "Lock error" });
  });

  it("lands the last of quick edits last, one save at a time", async () => {
    const written: StoredSettings[] = [];
    let inFlight = 0;
    let maxInFlight = 0;
    const store = createSettingsStore({
      getSettings: async () => stored("quorvel-ai"),
      saveSettings: async (s) => {
        maxInFlight = Math.max(maxInFlight, ++inFlight);
        await new Promise((r) => setTimeout(r, 5));
        written.push(s);
        inFlight--;
        return null;
      },
    });
    await store.loadSettings();
    const edits = ["q", "qv", "qva", "qvai", "qvai_"].map((key) => store.updateSetting("apiKey", key));
    await Promise.all(edits);
    expect(maxInFlight).toBe(1);
    expect(written.at(-1)).toMatchObject({ api_key: "qvai_", provider_keys: { quorvel: "qvai_" } });
    expect(written.length).toBeLessThan(5);
  });

  it("reports a failed save and keeps what is shown", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = createSettingsStore({
      getSettings: async () => stored("quorvel-ai"),
      saveSettings: async () => {
        throw "invalid args `settings` for command `save_settings`: invalid value";
      },
    });
    await store.loadSettings();
    await store.updateSetting("maxTokens", -5);
    expect(store.settings().maxTokens).toBe(-5);
    expect(error).toHaveBeenCalledWith(
      "Failed to save settings:",
      "invalid args `settings` for command `save_settings`: invalid value",
    );
  });

  it("toggles the panel", () => {
    const store = createSettingsStore({ getSettings: async () => stored("quorvel-ai"), saveSettings: async () => null });
    expect(store.showSettings()).toBe(false);
    store.toggleSettings();
    expect(store.showSettings()).toBe(true);
  });
});
