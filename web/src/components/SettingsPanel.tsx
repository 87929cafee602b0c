import { createSignal, For, Show } from "solid-js";
import { runConnectionTest } from "../commands";
import {
  APP_NAME,
  APP_VERSION,
  GATEWAY_BASE_URL,
  GATEWAY_HOST,
  GATEWAY_KEY_PREFIX,
  MODELS,
} from "../config";
import { errorMessage } from "../errors";
import { DEFAULT_MAX_TOKENS, parseMaxTokens } from "../settings";
import { useSettings } from "../settingsStore";

export default function SettingsPanel() {
  const { settings, updateSetting, toggleSettings, saved } = useSettings();
  const [isTesting, setIsTesting] = createSignal(false);
  const [testResult, setTestResult] = createSignal<string | null>(null);

  async function testConnection() {
    setIsTesting(true);
    setTestResult(null);
    try {
      // The core tests what is stored: let the last edit land first.
      await saved();
      setTestResult(await runConnectionTest());
    } catch (error) {
      setTestResult(`Error: ${errorMessage(error)}`);
    } finally {
      setIsTesting(false);
    }
  }

  function onMaxTokensInput(field: HTMLInputElement) {
    const value = parseMaxTokens(field.value);
    // An empty or zero entry falls back to the default, and the field says so at once.
    if (value === DEFAULT_MAX_TOKENS && Number.parseInt(field.value, 10) !== value) {
      field.value = String(value);
    }
    void updateSetting("maxTokens", value);
  }

  return (
    <div class="settings">
      <div class="settings-header">
        <h2>Settings</h2>
        <button class="close-btn" onClick={() => toggleSettings()}>
          Close
        </button>
      </div>

      <div class="settings-content">
        <section class="settings-section">
          <h3>Quorvel AI Key</h3>
          <div class="form-group">
            <label for="apiKey">API Key</label>
            <input
              id="apiKey"
              type="password"
              placeholder={`${GATEWAY_KEY_PREFIX}...`}
              value={settings().apiKey}
              onInput={(e) => void updateSetting("apiKey", e.currentTarget.value)}
            />
            <p class="hint">
              Enter your Quorvel commercial API key (starts with {GATEWAY_KEY_PREFIX})
            </p>
          </div>
          <div class="form-group">
            <label for="apiEndpoint">Endpoint</label>
            <input
              id="apiEndpoint"
              type="text"
              value={GATEWAY_BASE_URL}
              disabled
              style={{ opacity: "0.55", cursor: "not-allowed" }}
            />
            <p class="hint">Auto-configured — Quorvel AI commercial API</p>
          </div>
          <div class="form-group">
            <button
              class="test-btn"
              disabled={isTesting() || settings().apiKey === ""}
              onClick={() => void testConnection()}
            >
              {isTesting() ? "Testing…" : "Test Connection"}
            </button>
            <Show when={testResult()}>
              {(result) => (
                <Show
                  when={result() === "success"}
                  fallback={<span class="test-error">{result()}</span>}
                >
                  <span class="test-success">✓ Connected to Quorvel AI</span>
                </Show>
              )}
            </Show>
          </div>
        </section>

        <section class="settings-section">
          <h3>Model</h3>
          <div class="form-group">
            <label for="model">Select model</label>
            <select
              id="model"
              style={{
                width: "100%",
                padding: ".45rem .6rem",
                "border-radius": "6px",
                border: "1px solid var(--border, #ddd)",
              }}
              value={settings().model}
              onChange={(e) => void updateSetting("model", e.currentTarget.value)}
            >
              <For each={MODELS}>
                {(model) => (
                  <option value={model.id} selected={model.id === settings().model}>
                    {model.name} — {model.description}
                  </option>
                )}
              </For>
            </select>
          </div>
          <div class="form-group">
            <label for="maxTokens">Max response tokens</label>
            <input
              id="maxTokens"
              type="number"
              min={256}
              max={32000}
              value={settings().maxTokens}
              onInput={(e) => onMaxTokensInput(e.currentTarget)}
            />
          </div>
        </section>

        <section class="settings-section">
          <h3>About</h3>
          <p class="hint" style={{ margin: "0", "line-height": "1.6" }}>
            {APP_NAME} v{APP_VERSION}
            <br />
            All data is stored locally on your device in a SQLite database.
            <br />
            Your API key is only sent to <strong>{GATEWAY_HOST}</strong>.
          </p>
        </section>
      </div>
    </div>
  );
}
