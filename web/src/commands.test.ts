import { afterEach, describe, expect, it, vi } from "vitest";
import { getPlatform, invoke, isDesktopShell, listen, openDialog, type TandriShell } from "./commands";

function installShell(shell: TandriShell) {
  vi.stubGlobal("window", { __TANDRI__: shell });
}

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("command layer", () => {
  it("reports a missing shell instead of hanging", async () => {
    vi.stubGlobal("window", {});
    expect(isDesktopShell()).toBe(false);
    await expect(getPlatform()).rejects.toThrow("The desktop shell is not available");
  });

  it("passes name and arguments through and keeps rejection values as received", async () => {
    const calls: unknown[] = [];
    installShell({
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        if (cmd === "get_platform") return "linux";
        if (cmd === "get_task") throw { message: "Task not found" };
        throw `Command ${cmd} not found`;
      },
      listen: async () => () => {},
      dialog: { open: async () => null },
    });
    expect(isDesktopShell()).toBe(true);
    await expect(getPlatform()).resolves.toBe("linux");
    await expect(invoke("get_task", { id: "x" })).rejects.toEqual({ message: "Task not found" });
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
    expect(calls).toEqual([
      ["get_platform", undefined],
      ["get_task", { id: "x" }],
      ["nope", undefined],
    ]);
  });

  it("hands payloads to listeners and forwards dialog options", async () => {
    let deliver: (payload: unknown) => void = () => {};
    const unlisten = vi.fn();
    const open = vi.fn(async () => ["/a", "/b"]);
    installShell({
      invoke: async () => null,
      listen: async (_event, handler) => {
        deliver = handler;
        return unlisten;
      },
      dialog: { open },
    });
    const seen: unknown[] = [];
    const stop = await listen("agent-event", (payload) => seen.push(payload));
    deliver({ type: "done", total_turns: 1 });
    stop();
    expect(seen).toEqual([{ type: "done", total_turns: 1 }]);
    expect(unlisten).toHaveBeenCalledOnce();
    const options = { directory: true, multiple: true, title: "Select folders to mount" };
    await expect(openDialog(options)).resolves.toEqual(["/a", "/b"]);
    expect(open).toHaveBeenCalledWith(options);
  });
});

describe("operations with a browser form", () => {
  function memoryStorage() {
    const items = new Map<string, string>();
    return {
      getItem: (k: string) => items.get(k) ?? null,
      setItem: (k: string, v: string) => void items.set(k, v),
    };
  }

  it("use local storage outside the desktop app, deciding on every call", async () => {
    const { createTask, listTasks, runConnectionTest, getSkillsList, selectFolders } = await import("./commands");
    vi.spyOn(console, "log").mockImplementation(() => {});
    vi.stubGlobal("window", { localStorage: memoryStorage() });
    const task = await createTask("t", "d");
    expect(task.project_path).toBeNull();
    await expect(listTasks()).resolves.toEqual([task]);
    await expect(runConnectionTest()).resolves.toBe("No API key configured");
    await expect(getSkillsList()).resolves.toEqual([]);
    await expect(selectFolders()).resolves.toEqual([]);

    const invoke = vi.fn(async () => []);
    vi.stubGlobal("window", { localStorage: memoryStorage(), __TANDRI__: { invoke } });
    await expect(listTasks()).resolves.toEqual([]);
    expect(invoke).toHaveBeenCalledWith("list_tasks", undefined);
  });

  it("refuse the agent outside the desktop app without listening", async () => {
    const { runTaskAgent } = await import("./commands");
    vi.stubGlobal("window", { localStorage: memoryStorage() });
    await expect(runTaskAgent({ task_id: "t", message: "m" }, () => {})).rejects.toThrow(
      "Task agent requires the desktop app",
    );
  });
});

describe("operations in the desktop app", () => {
  it("leave absent arguments out", async () => {
    const { createTask, runTaskAgent } = await import("./commands");
    const calls: unknown[] = [];
    installShell({
      invoke: async (cmd, args) => {
        calls.push([cmd, args]);
        return cmd === "create_task" ? { id: "t" } : "Task completed successfully";
      },
      listen: async () => () => {},
      dialog: { open: async () => null },
    });
    await createTask("title", "text");
    await createTask("title", "text", "/a,/b");
    await runTaskAgent({ task_id: "t", message: "m", project_path: undefined, max_turns: 50 }, () => {});
    expect(calls).toEqual([
      ["create_task", { title: "title", description: "text" }],
      ["create_task", { title: "title", description: "text", projectPath: "/a,/b" }],
      ["run_task_agent", { request: { task_id: "t", message: "m", max_turns: 50 } }],
    ]);
  });

  it("listen to agent events only while the run goes on, also when it fails", async () => {
    const { runTaskAgent } = await import("./commands");
    let deliver: ((payload: unknown) => void) | null = null;
    const unlisten = vi.fn(() => (deliver = null));
    installShell({
      invoke: async () => {
        deliver?.({ type: "text", content: "working" });
        throw { message: "API key not configured" };
      },
      listen: async (event, handler) => {
        expect(event).toBe("agent-event");
        deliver = handler;
        return unlisten;
      },
      dialog: { open: async () => null },
    });
    const events: unknown[] = [];
    await expect(runTaskAgent({ task_id: "t", message: "m" }, (e) => events.push(e))).rejects.toEqual({
      message: "API key not configured",
    });
    expect(events).toEqual([{ type: "text", content: "working" }]);
    expect(unlisten).toHaveBeenCalledOnce();
  });

  it.each([
    [null, []],
    ["/one", ["/one"]],
    [["/a", "/b"], ["/a", "/b"]],
  ])("the folder dialog's %j becomes %j", async (answer, paths) => {
    const { selectFolders } = await import("./commands");
    const open = vi.fn(async () => answer);
    installShell({ invoke: async () => null, listen: async () => () => {}, dialog: { open } });
    await expect(selectFolders()).resolves.toEqual(paths);
    expect(open).toHaveBeenCalledWith({ directory: true, multiple: true, title: "Select folders to mount" });
  });
});
