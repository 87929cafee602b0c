// The page's one way to the native side.
//
// The window (and any test harness that serves this page) injects `window.__TANDRI__` before
// the page's scripts run. Its contract: `invoke(cmd, args?)` sends a command name and a JSON
// object of arguments and returns a promise that resolves with the command's JSON value, or
// rejects with the rejection value exactly as the native side sent it: a JSON string (an
// unknown command, bad arguments, a refused shell service) or an object `{message}` (a
// command's own error). `listen(event, handler)` subscribes `handler` to the window event of
// that name; the handler receives the event's payload, and the promise resolves, once the
// subscription stands, with a function that ends it. `dialog.open({directory?, multiple?,
// title?})` shows the native file or folder picker and resolves with null (cancelled), one
// path, or a list of paths when `multiple` is set. Services of the shell itself are invoked
// by the names "plugin:<group>|<command>" (listen and unlisten go through
// "plugin:event|listen" and "plugin:event|unlisten", the picker through
// "plugin:dialog|open"); the shell checks them against the window's grant and rejects a
// refused one with "Command <name> not allowed by ACL".

import * as browser from "./browserStore";
import type {
  AgentEvent,
  MCPServerConfig,
  McpServerState,
  SkillInfo,
  StoredSettings,
  Task,
  TaskAgentRequest,
  TaskMessage,
} from "./types";

export type Unlisten = () => void;

export interface OpenDialogOptions {
  directory?: boolean;
  multiple?: boolean;
  title?: string;
}

export interface TandriShell {
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
  dialog: {
    open(options: OpenDialogOptions): Promise<string | string[] | null>;
  };
}

declare global {
  interface Window {
    __TANDRI__?: TandriShell;
  }
}

function shell(): TandriShell {
  const injected = globalThis.window?.__TANDRI__;
  if (!injected) throw new Error("The desktop shell is not available");
  return injected;
}

export function isDesktopShell(): boolean {
  return globalThis.window?.__TANDRI__ !== undefined;
}

export async function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return (await shell().invoke(cmd, args)) as T;
}

export function listen<T>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  return shell().listen(event, (payload) => handler(payload as T));
}

export function openDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return shell().dialog.open(options);
}

export function getPlatform(): Promise<string> {
  return invoke<string>("get_platform");
}

// The page's operations. Those with a browser form decide on every call: the desktop app
// when its global is there, the browser's local storage otherwise.

// Argument objects leave out keys whose value is absent.
function args(values: Record<string, unknown>): Record<string, unknown> {
  return Object.fromEntries(Object.entries(values).filter(([, v]) => v !== undefined));
}

// The browser form runs asynchronously like the desktop one, so a storage failure rejects.
async function local<T>(operation: (storage: Storage) => T): Promise<T> {
  return operation(window.localStorage);
}

export function getSettings(): Promise<StoredSettings> {
  if (isDesktopShell()) return invoke<StoredSettings>("get_settings");
  return local((s) => browser.getSettings(s));
}

export function saveSettings(settings: StoredSettings): Promise<null> {
  if (isDesktopShell()) return invoke<null>("save_settings", { settings });
  return local((s) => {
    browser.saveSettings(s, settings);
    return null;
  });
}

let aiClient: Promise<typeof import("./ai-client")> | undefined;

export async function runConnectionTest(): Promise<string> {
  if (isDesktopShell()) {
    console.log("[test_connection] calling the desktop app");
    const result = await invoke<string>("test_connection");
    console.log("[test_connection] result:", result);
    return result;
  }
  console.log("[test_connection] called outside the desktop app: testing from the browser");
  const settings = await getSettings();
  if (!settings.api_key) return "No API key configured";
  aiClient ??= import("./ai-client");
  const { testConnection } = await aiClient;
  return testConnection({
    apiKey: settings.api_key,
    model: settings.model,
    baseUrl: settings.base_url,
    maxTokens: settings.max_tokens,
    temperature: settings.temperature ?? 0.7,
    providerKeys: settings.provider_keys ?? {},
  });
}

export function listTasks(): Promise<Task[]> {
  if (isDesktopShell()) return invoke<Task[]>("list_tasks");
  return local((s) => browser.listTasks(s));
}

export function getTask(id: string): Promise<Task | null> {
  if (isDesktopShell()) return invoke<Task | null>("get_task", { id });
  return local((s) => browser.getTask(s, id));
}

export function createTask(title: string, description: string, projectPath?: string): Promise<Task> {
  if (isDesktopShell()) {
    return invoke<Task>("create_task", args({ title, description, projectPath }));
  }
  return local((s) =>
    browser.createTask(s, { title, description, projectPath }, Date.now(), () =>
      crypto.randomUUID(),
    ),
  );
}

export function deleteTask(id: string): Promise<null> {
  if (isDesktopShell()) return invoke<null>("delete_task", { id });
  return local((s) => {
    browser.deleteTask(s, id);
    return null;
  });
}

export function getTaskMessages(taskId: string): Promise<TaskMessage[]> {
  if (isDesktopShell()) return invoke<TaskMessage[]>("get_task_messages", { taskId });
  return local((s) => browser.getTaskMessages(s, taskId));
}

// Runs the agent on a stored task, handing every "agent-event" to `onEvent` while the
// command runs.
export async function runTaskAgent(
  request: TaskAgentRequest,
  onEvent: (event: AgentEvent) => void,
): Promise<string> {
  if (!isDesktopShell()) throw new Error("Task agent requires the desktop app");
  const unlisten = await listen<AgentEvent>("agent-event", onEvent);
  try {
    return await invoke<string>("run_task_agent", { request: args({ ...request }) });
  } finally {
    unlisten();
  }
}

export async function selectFolders(): Promise<string[]> {
  if (!isDesktopShell()) return [];
  const picked = await openDialog({
    directory: true,
    multiple: true,
    title: "Select folders to mount",
  });
  if (picked === null) return [];
  return Array.isArray(picked) ? picked : [picked];
}

export function getSkillsList(): Promise<SkillInfo[]> {
  if (isDesktopShell()) return invoke<SkillInfo[]>("get_skills_list");
  return Promise.resolve([]);
}

// The MCP operations exist only in the desktop app.
export function listMcpServers(): Promise<MCPServerConfig[]> {
  return invoke<MCPServerConfig[]>("list_mcp_servers");
}

export function saveMcpServer(config: MCPServerConfig): Promise<null> {
  return invoke<null>("save_mcp_server", { config });
}

export function deleteMcpServer(id: string): Promise<null> {
  return invoke<null>("delete_mcp_server", { id });
}

export function connectMcpServer(id: string): Promise<null> {
  return invoke<null>("connect_mcp_server", { id });
}

export function disconnectMcpServer(id: string): Promise<null> {
  return invoke<null>("disconnect_mcp_server", { id });
}

export function getMcpServerStatuses(): Promise<McpServerState[]> {
  return invoke<McpServerState[]>("get_mcp_server_statuses");
}
