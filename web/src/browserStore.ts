// The page's records in the browser's local storage, for when it runs outside the desktop
// app. Reading a stored text that is not JSON fails; so does writing to a full or missing
// storage.
import type { StoredSettings, Task, TaskMessage } from "./types";

export const SETTINGS_KEY = "quorvel-tandri-settings";
export const TASKS_KEY = "quorvel-tandri-tasks";
export const TASK_MESSAGES_PREFIX = "quorvel-tandri-task-messages-";

export const BROWSER_DEFAULT_MODEL = "claude-sonnet-4-5-20250929";
const BROWSER_DEFAULT_BASE_URL = "https://api.anthropic.com";

export type KeyValueStorage = Pick<Storage, "getItem" | "setItem">;

// The settings in the page's form, as the browser keeps them.
interface BrowserSettings {
  apiKey?: string;
  model?: string;
  baseUrl?: string;
  maxTokens?: number;
  temperature?: number;
  providerKeys?: Record<string, string>;
}

function read<T>(storage: KeyValueStorage, key: string): T | null {
  const text = storage.getItem(key);
  return text === null ? null : (JSON.parse(text) as T);
}

export function getSettings(storage: KeyValueStorage): StoredSettings {
  const stored = read<BrowserSettings>(storage, SETTINGS_KEY);
  return {
    api_key: stored?.apiKey || "",
    model: stored?.model || BROWSER_DEFAULT_MODEL,
    base_url: stored?.baseUrl || BROWSER_DEFAULT_BASE_URL,
    max_tokens: stored?.maxTokens || 4096,
    temperature: stored?.temperature ?? 0.7,
    provider_keys: stored?.providerKeys || {},
  };
}

export function saveSettings(storage: KeyValueStorage, s: StoredSettings): void {
  const record: BrowserSettings = {
    apiKey: s.api_key,
    model: s.model,
    baseUrl: s.base_url,
    maxTokens: s.max_tokens,
    temperature: s.temperature,
    providerKeys: s.provider_keys,
  };
  storage.setItem(SETTINGS_KEY, JSON.stringify(record));
}

export function listTasks(storage: KeyValueStorage): Task[] {
  return read<Task[]>(storage, TASKS_KEY) ?? [];
}

export function getTask(storage: KeyValueStorage, id: string): Task | null {
  return listTasks(storage).find((t) => t.id === id) ?? null;
}

export function createTask(
  storage: KeyValueStorage,
  fields: { title: string; description: string; projectPath?: string },
  now: number,
  newId: () => string,
): Task {
  const task: Task = {
    id: newId(),
    title: fields.title,
    description: fields.description,
    status: "planning",
    plan: null,
    current_step: 0,
    project_path: fields.projectPath ?? null,
    created_at: now,
    updated_at: now,
  };
  storage.setItem(TASKS_KEY, JSON.stringify([task, ...listTasks(storage)]));
  return task;
}

// The task's messages entry stays; nothing in the browser writes or clears it.
export function deleteTask(storage: KeyValueStorage, id: string): void {
  storage.setItem(TASKS_KEY, JSON.stringify(listTasks(storage).filter((t) => t.id !== id)));
}

export function getTaskMessages(storage: KeyValueStorage, taskId: string): TaskMessage[] {
  return read<TaskMessage[]>(storage, TASK_MESSAGES_PREFIX + taskId) ?? [];
}
