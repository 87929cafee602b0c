import { describe, expect, it } from "vitest";
import { GATEWAY_BASE_URL } from "./config";
import { fromStoredSettings, parseMaxTokens, toStoredSettings, withSetting } from "./settings";
import type { PageSettings, StoredSettings } from "./types";

const stored = (fields: Partial<StoredSettings>): StoredSettings => ({
  api_key: "",
  model: "quorvel-ai",
  base_url: "https://elsewhere.example/v1",
  max_tokens: 4096,
  temperature: 0.7,
  provider_keys: {},
  ...fields,
});

describe("fromStoredSettings", () => {
  it.each([
    ["the gateway entry wins over api_key", { api_key: "a", provider_keys: { quorvel: "q" } }, "q", { quorvel: "q" }],
    ["an empty gateway entry falls back to api_key", { api_key: "a", provider_keys: { quorvel: "" } }, "a", { quorvel: "" }],
    ["api_key alone is filed under quorvel", { api_key: "a" }, "a", { quorvel: "a" }],
    ["other providers' keys are kept", { api_key: "a", provider_keys: { openai: "o" } }, "a", { openai: "o", quorvel: "a" }],
    ["no key at all", {}, "", {}],
    ["provider_keys missing", { api_key: "", provider_keys: undefined }, "", {}],
  ])("%s", (_name, fields, apiKey, providerKeys) => {
    const page = fromStoredSettings(stored(fields));
    expect(page.apiKey).toBe(apiKey);
    expect(page.providerKeys).toEqual(providerKeys);
  });

  it("always uses the gateway and fills missing numbers", () => {
    const page = fromStoredSettings(stored({ max_tokens: 0, temperature: undefined }));
    expect(page.baseUrl).toBe(GATEWAY_BASE_URL);
    expect(page.maxTokens).toBe(4096);
    expect(page.temperature).toBe(0.7);
    expect(fromStoredSettings(stored({ max_tokens: 1000, temperature: 0 }))).toMatchObject({
      maxTokens: 1000,
      temperature: 0,
    });
  });

  it.each([
    ["quorvel-ai", "quorvel-ai"],
    ["quorvel-ai-multilingual", "quorvel-ai-multilingual"],
    ["claude-sonnet-4-20250514", "quorvel-ai"],
    ["", "quorvel-ai"],
  ])("model %j shows as %j", (model, shown) => {
    expect(fromStoredSettings(stored({ model })).model).toBe(shown);
  });
});

describe("toStoredSettings", () => {
  const page: PageSettings = {
    apiKey: "qvai_1",
    model: "quorvel-ai-multilingual",
    baseUrl: "ignored",
    maxTokens: 2048,
    temperature: 0.5,
    providerKeys: { openai: "o" },
  };

  it("writes the record in order, with the gateway URL and key, and no provider", () => {
    const out = toStoredSettings(page);
    expect(Object.keys(out)).toEqual(["api_key", "model", "base_url", "max_tokens", "temperature", "provider_keys"]);
    expect(out).toEqual({
      api_key: "qvai_1",
      model: "quorvel-ai-multilingual",
      base_url: GATEWAY_BASE_URL,
      max_tokens: 2048,
      temperature: 0.5,
      provider_keys: { openai: "o", quorvel: "qvai_1" },
    });
  });

  it("leaves the gateway entry alone when the key is empty", () => {
    expect(toStoredSettings({ ...page, apiKey: "", providerKeys: { quorvel: "" } }).provider_keys).toEqual({
      quorvel: "",
    });
    expect(toStoredSettings({ ...page, apiKey: "" }).provider_keys).toEqual({ openai: "o" });
  });

  it("reads back what it wrote", () => {
    const back = fromStoredSettings(toStoredSettings(page));
    expect(back).toEqual({ ...page, baseUrl: GATEWAY_BASE_URL, providerKeys: { openai: "o", quorvel: "qvai_1" } });
  });
});

describe("withSetting", () => {
  const base = fromStoredSettings(stored({ api_key: "old" }));

  it("files a new key under quorvel, also an empty one", () => {
    expect(withSetting(base, "apiKey", "new").providerKeys.quorvel).toBe("new");
    const cleared = withSetting(base, "apiKey", "");
    expect(cleared.apiKey).toBe("");
    expect(toStoredSettings(cleared)).toMatchObject({ api_key: "", provider_keys: { quorvel: "" } });
  });

  it("copies rather than changes, and keeps the gateway URL", () => {
    const next = withSetting({ ...base, baseUrl: "x" }, "maxTokens", 100);
    expect(next).toMatchObject({ maxTokens: 100, baseUrl: GATEWAY_BASE_URL });
    expect(base.maxTokens).toBe(4096);
  });
});

it.each([
  ["", 4096],
  ["0", 4096],
  ["100", 100],
  ["50000", 50000],
  ["-5", -5],
  ["12.7", 12],
])("max tokens typed as %j saves %d", (text, value) => {
  expect(parseMaxTokens(text)).toBe(value);
});
