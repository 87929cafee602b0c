// The MCP panel's records: the form, the record it saves, and the rows it lists.
import type { MCPServerConfig, McpServerState } from "./types";

export interface ServerForm {
  name: string;
  serverUrl: string;
  oauthClientId: string;
  oauthClientSecret: string;
}

export const EMPTY_FORM: ServerForm = {
  name: "",
  serverUrl: "",
  oauthClientId: "",
  oauthClientSecret: "",
};

export function formFromServer(server: MCPServerConfig): ServerForm {
  return {
    name: server.name ?? "",
    serverUrl: server.server_url ?? "",
    oauthClientId: server.oauth_client_id ?? "",
    oauthClientSecret: server.oauth_client_secret ?? "",
  };
}

// The alert text that refuses the form, or nothing when it can be saved.
export function formProblem(form: ServerForm): string | null {
  if (form.name.trim() === "") return "Server name is required";
  if (form.serverUrl.trim() === "") return "Server URL is required";
  return null;
}

// The record to save: a new one, or the edited one with its id, state and creation time.
export function buildServerRecord(
  form: ServerForm,
  editing: MCPServerConfig | null,
  now: Date,
  newId: () => string,
): MCPServerConfig {
  const time = now.toISOString();
  const clientId = form.oauthClientId.trim();
  const secret = form.oauthClientSecret.trim();
  return {
    id: editing ? editing.id : newId(),
    name: form.name,
    server_url: form.serverUrl,
    ...(clientId !== "" && { oauth_client_id: clientId }),
    ...(secret !== "" && { oauth_client_secret: secret }),
    enabled: editing ? editing.enabled : true,
    created_at: editing && editing.created_at ? editing.created_at : time,
    updated_at: time,
  };
}

export interface ServerRow {
  server: MCPServerConfig;
  status: McpServerState | undefined;
}

// Each stored server with its live state; when several states share an id the last counts.
export function serverRows(servers: MCPServerConfig[], statuses: McpServerState[]): ServerRow[] {
  const byId = new Map<string, McpServerState>();
  for (const status of statuses) byId.set(status.id, status);
  return servers.map((server) => ({ server, status: byId.get(server.id) }));
}

export function badgeColor(status: string | undefined): "green" | "orange" | "red" | "gray" {
  switch (status) {
    case "Connected":
      return "green";
    case "Connecting":
      return "orange";
    case "Error":
      return "red";
    default:
      return "gray";
  }
}
