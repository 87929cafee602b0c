// Conversion between the stored settings record and the page's own form.
import { DEFAULT_MODEL, GATEWAY_BASE_URL, GATEWAY_PROVIDER, MODELS } from "./config";
import type { PageSettings, StoredSettings } from "./types";

export const DEFAULT_MAX_TOKENS = 4096;
export const DEFAULT_TEMPERATURE = 0.7;

export const DEFAULT_SETTINGS: PageSettings = {
  apiKey: "",
  model: DEFAULT_MODEL,
  baseUrl: GATEWAY_BASE_URL,
  maxTokens: DEFAULT_MAX_TOKENS,
  temperature: DEFAULT_TEMPERATURE,
  providerKeys: {},
};

export function isPageModel(model: string): boolean {
  return MODELS.some((m) => m.id === model);
}

function nonEmptyText(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

// The stored record as the page shows it. A model the page does not offer (the native
// default on a first start, say) becomes the page's default, so that what the drop-down
// shows is what gets saved and used.
export function fromStoredSettings(stored: Partial<StoredSettings>): PageSettings {
  const storedKeys = stored.provider_keys ?? {};
  const key = nonEmptyText(storedKeys[GATEWAY_PROVIDER]) ?? nonEmptyText(stored.api_key) ?? "";
  const providerKeys = { ...storedKeys };
  if (key !== "" && !(GATEWAY_PROVIDER in storedKeys)) providerKeys[GATEWAY_PROVIDER] = key;
  const model = nonEmptyText(stored.model);
  return {
    apiKey: key,
    model: model !== undefined && isPageModel(model) ? model : DEFAULT_MODEL,
    baseUrl: GATEWAY_BASE_URL,
    maxTokens: stored.max_tokens ? stored.max_tokens : DEFAULT_MAX_TOKENS,
    temperature: stored.temperature ?? DEFAULT_TEMPERATURE,
    providerKeys,
  };
}

// The record sent with `save_settings`. No `provider`: the native side infers it from the
// model id.
export function toStoredSettings(s: PageSettings): StoredSettings {
  const providerKeys = { ...s.providerKeys };
  if (s.apiKey !== "") providerKeys[GATEWAY_PROVIDER] = s.apiKey;
  return {
    api_key: s.apiKey,
    model: s.model,
    base_url: GATEWAY_BASE_URL,
    max_tokens: s.maxTokens,
    temperature: s.temperature ?? DEFAULT_TEMPERATURE,
    provider_keys: providerKeys,
  };
}

// A copy of the settings with one field changed, as every edit makes it.
export function withSetting<K extends keyof PageSettings>(
  s: PageSettings,
  field: K,
  value: PageSettings[K],
): PageSettings {
  const next: PageSettings = { ...s, [field]: value };
  if (field === "apiKey" && typeof value === "string") {
    next.providerKeys = { ...s.providerKeys, [GATEWAY_PROVIDER]: value };
  }
  next.baseUrl = GATEWAY_BASE_URL;
  return next;
}

// What the "Max response tokens" field saves for the text typed into it.
export function parseMaxTokens(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) || value === 0 ? DEFAULT_MAX_TOKENS : value;
}
