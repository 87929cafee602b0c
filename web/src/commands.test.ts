import { afterEach, describe, expect, it, vi } from "vitest";
import { getPlatform, invoke, isDesktopShell, listen, openDialog, type TandriShell } from "./commands";

function installShell(shell: TandriShell) {
  vi.stubGlobal("window", { __TANDRI__: shell });
}

afterEach(() => vi.unstubAllGlobals());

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
