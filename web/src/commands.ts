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
