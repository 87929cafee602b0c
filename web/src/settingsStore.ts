// The page-wide settings store: what the settings panel shows and edits, saved on every
// change. Saves go one at a time and the newest record always lands last.
import { type Accessor, createRoot, createSignal } from "solid-js";
import * as commands from "./commands";
import { SaveQueue } from "./saveQueue";
import { DEFAULT_SETTINGS, fromStoredSettings, toStoredSettings, withSetting } from "./settings";
import type { PageSettings, StoredSettings } from "./types";

export interface SettingsStore {
  settings: Accessor<PageSettings>;
  showSettings: Accessor<boolean>;
  isLoading: Accessor<boolean>;
  toggleSettings(): void;
  updateSetting<K extends keyof PageSettings>(field: K, value: PageSettings[K]): Promise<void>;
  loadSettings(): Promise<void>;
  // Resolves when every edit so far is stored.
  saved(): Promise<void>;
}

export interface SettingsBackend {
  getSettings(): Promise<StoredSettings>;
  saveSettings(settings: StoredSettings): Promise<unknown>;
}

export function createSettingsStore(backend: SettingsBackend): SettingsStore {
  const [settings, setSettings] = createSignal<PageSettings>(DEFAULT_SETTINGS);
  const [showSettings, setShowSettings] = createSignal(false);
  const [isLoading, setIsLoading] = createSignal(true);

  const saves = new SaveQueue<PageSettings>(async (s) => {
    try {
      await backend.saveSettings(toStoredSettings(s));
    } catch (error) {
      console.error("Failed to save settings:", error);
    }
  });

  async function loadSettings() {
    setIsLoading(true);
    try {
      const stored = await backend.getSettings();
      const shown = fromStoredSettings(stored);
      setSettings(shown);
      // A stored model the page does not offer was replaced: store what is shown.
      if (stored.model !== shown.model) void saves.push(shown);
    } catch (error) {
      console.error("Failed to load settings:", error);
    } finally {
      setIsLoading(false);
    }
  }

  function updateSetting<K extends keyof PageSettings>(field: K, value: PageSettings[K]) {
    const next = withSetting(settings(), field, value);
    setSettings(next);
    return saves.push(next);
  }

  return {
    settings,
    showSettings,
    isLoading,
    toggleSettings: () => setShowSettings((open) => !open),
    updateSetting,
    loadSettings,
    saved: () => saves.idle(),
  };
}

let store: SettingsStore | undefined;

export function useSettings(): SettingsStore {
  store ??= createRoot(() => createSettingsStore(commands));
  return store;
}
