import { describe, expect, it } from "vitest";
import { badgeColor, buildServerRecord, EMPTY_FORM, formFromServer, formProblem, serverRows } from "./mcp";
import type { MCPServerConfig, McpServerState } from "./types";

const now = new Date(Date.UTC(2025, 0, 31, 9, 5));
const stored: MCPServerConfig = {
  id: "srv-1",
  name: "files",
  server_url: "https://mcp.local/mcp",
  oauth_client_id: null,
  oauth_client_secret: null,
  enabled: false,
  created_at: "2024-12-01T00:00:00.000Z",
  updated_at: "2024-12-01T00:00:00.000Z",
};

describe("the MCP form", () => {
  it.each([
    [{ name: "   ", serverUrl: "" }, "Server name is required"],
    [{ name: "a", serverUrl: " " }, "Server URL is required"],
    [{ name: "a", serverUrl: "u" }, null],
  ])("%j is refused with %j", (fields, problem) => {
    expect(formProblem({ ...EMPTY_FORM, ...fields })).toBe(problem);
  });

  it("builds a new enabled record with trimmed OAuth fields, in order", () => {
    const record = buildServerRecord(
      { name: " docs ", serverUrl: " https://x/mcp ", oauthClientId: "  id  ", oauthClientSecret: "   " },
      null,
      now,
      () => "new-id",
    );
    expect(Object.keys(record)).toEqual(["id", "name", "server_url", "oauth_client_id", "enabled", "created_at", "updated_at"]);
    expect(record).toEqual({
      id: "new-id",
      name: " docs ",
      server_url: " https://x/mcp ",
      oauth_client_id: "id",
      enabled: true,
      created_at: "2025-01-31T09:05:00.000Z",
      updated_at: "2025-01-31T09:05:00.000Z",
    });
  });

  it("keeps an edited record's id, state and creation time", () => {
    const record = buildServerRecord({ ...formFromServer(stored), oauthClientSecret: "s" }, stored, now, () => "unused");
    expect(record).toMatchObject({
      id: "srv-1",
      enabled: false,
      created_at: stored.created_at,
      updated_at: "2025-01-31T09:05:00.000Z",
      oauth_client_secret: "s",
    });
    expect(record).not.toHaveProperty("oauth_client_id");
    expect(buildServerRecord(formFromServer(stored), { ...stored, created_at: "" }, now, () => "").created_at).toBe(
      "2025-01-31T09:05:00.000Z",
    );
  });

  it("fills the edit form with empty texts for missing values", () => {
    expect(formFromServer(stored)).toEqual({
      name: "files",
      serverUrl: "https://mcp.local/mcp",
      oauthClientId: "",
      oauthClientSecret: "",
    });
  });
});

describe("server rows", () => {
  const state = (id: string, status: string): McpServerState => ({ id, name: id, status, tools: [], last_error: null });

  it("pair each server with its state, the last of duplicates winning", () => {
    const other = { ...stored, id: "srv-2" };
    const rows = serverRows([stored, other], [state("srv-1", "Connecting"), state("srv-x", "Connected"), state("srv-1", "Error")]);
    expect(rows.map((r) => r.status?.status)).toEqual(["Error", undefined]);
  });

  it.each([
    ["Connected", "green"],
    ["Connecting", "orange"],
    ["Error", "red"],
    ["Disconnected", "gray"],
    [undefined, "gray"],
  ])("badge for %s is %s", (status, colour) => {
    expect(badgeColor(status)).toBe(colour);
  });
});
