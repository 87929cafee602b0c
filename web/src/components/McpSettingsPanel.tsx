import { createMemo, createSignal, For, onMount, Show } from "solid-js";
import {
  connectMcpServer,
  deleteMcpServer,
  disconnectMcpServer,
  getMcpServerStatuses,
  listMcpServers,
  saveMcpServer,
} from "../commands";
import {
  badgeColor,
  buildServerRecord,
  EMPTY_FORM,
  formFromServer,
  formProblem,
  type ServerForm,
  serverRows,
} from "../mcp";
import type { MCPServerConfig, McpServerState } from "../types";

export interface McpSettingsPanelProps {
  onClose: () => void;
}

export default function McpSettingsPanel(props: McpSettingsPanelProps) {
  const [serverList, setServerList] = createSignal<MCPServerConfig[]>([]);
  const [statusList, setStatusList] = createSignal<McpServerState[]>([]);
  const [showForm, setShowForm] = createSignal(false);
  const [editingServer, setEditingServer] = createSignal<MCPServerConfig | null>(null);
  const [isRefreshing, setIsRefreshing] = createSignal(false);
  const [serverForm, setServerForm] = createSignal<ServerForm>(EMPTY_FORM);

  const rows = createMemo(() => serverRows(serverList(), statusList()));

  async function refresh() {
    setIsRefreshing(true);
    try {
      const [servers, statuses] = await Promise.all([listMcpServers(), getMcpServerStatuses()]);
      setServerList(servers);
      setStatusList(statuses);
    } catch (error) {
      console.error("Failed to load MCP data:", error);
    } finally {
      setIsRefreshing(false);
    }
  }

  function resetForm() {
    setServerForm(EMPTY_FORM);
    setEditingServer(null);
    setShowForm(false);
  }

  function edit(server: MCPServerConfig) {
    setServerForm(formFromServer(server));
    setEditingServer(server);
    setShowForm(true);
  }

  function setField(field: keyof ServerForm, value: string) {
    setServerForm((form) => ({ ...form, [field]: value }));
  }

  async function save() {
    const problem = formProblem(serverForm());
    if (problem) {
      alert(problem);
      return;
    }
    const record = buildServerRecord(serverForm(), editingServer(), new Date(), () =>
      crypto.randomUUID(),
    );
    try {
      await saveMcpServer(record);
    } catch (error) {
      console.error("Failed to save server:", error);
      alert("Failed to save server configuration");
      return;
    }
    await refresh();
    resetForm();
  }

  async function remove(id: string) {
    if (!confirm("Are you sure you want to delete this MCP server?")) return;
    try {
      await deleteMcpServer(id);
    } catch (error) {
      console.error("Failed to delete server:", error);
      alert("Failed to delete server");
      return;
    }
    await refresh();
  }

  async function toggle(id: string, connected: boolean) {
    try {
      if (connected) await disconnectMcpServer(id);
      else await connectMcpServer(id);
    } catch (error) {
      console.error("Failed to toggle connection:", error);
      alert("Failed to connect/disconnect server");
      return;
    }
    await refresh();
  }

  onMount(() => void refresh());

  return (
    <div class="mcp-settings">
      <div class="mcp-settings-header">
        <h2>MCP Settings</h2>
        <div class="header-actions">
          <button class="add-btn" onClick={() => setShowForm(true)}>
            Add Server
          </button>
          <button class="refresh-btn" disabled={isRefreshing()} onClick={() => void refresh()}>
            {isRefreshing() ? "Loading..." : "Refresh"}
          </button>
          <button class="close-btn" onClick={() => props.onClose()}>
            Close
          </button>
        </div>
      </div>

      <div class="mcp-settings-content">
        <Show when={showForm()}>
          <div class="add-form">
            <h3>{editingServer() ? "Edit Server" : "Add MCP Server"}</h3>
            <div class="form-group">
              <label for="mcp-name">Name</label>
              <input
                id="mcp-name"
                type="text"
                placeholder="Server name"
                value={serverForm().name}
                onInput={(e) => setField("name", e.currentTarget.value)}
              />
            </div>
            <div class="form-group">
              <label for="mcp-url">Remote MCP server URL</label>
              <input
                id="mcp-url"
                type="url"
                placeholder="https://mcp.example-server.com/mcp"
                value={serverForm().serverUrl}
                onInput={(e) => setField("serverUrl", e.currentTarget.value)}
              />
            </div>
            <details class="advanced-settings">
              <summary>Advanced settings</summary>
              <div class="advanced-content">
                <div class="form-group">
                  <label for="mcp-client-id">OAuth Client ID (optional)</label>
                  <input
                    id="mcp-client-id"
                    type="text"
                    placeholder="your-oauth-client-id"
                    value={serverForm().oauthClientId}
                    onInput={(e) => setField("oauthClientId", e.currentTarget.value)}
                  />
                </div>
                <div class="form-group">
                  <label for="mcp-client-secret">OAuth Client Secret (optional)</label>
                  <input
                    id="mcp-client-secret"
                    type="password"
                    placeholder="your-oauth-client-secret"
                    value={serverForm().oauthClientSecret}
                    onInput={(e) => setField("oauthClientSecret", e.currentTarget.value)}
                  />
                </div>
              </div>
            </details>
            <p class="warning-text">
              <strong>Security Notice:</strong> Only use connectors from developers you trust. MCP
              servers have access to tools and data as configured, and this app cannot verify that
              they will work as intended or that they won't change.
            </p>
            <div class="form-actions">
              <button class="save-btn" onClick={() => void save()}>
                {editingServer() ? "Update" : "Add"}
              </button>
              <button class="cancel-btn" onClick={() => resetForm()}>
                Cancel
              </button>
            </div>
          </div>
        </Show>

        <div class="servers-list">
          <h3>MCP Servers</h3>
          <Show
            when={rows().length > 0}
            fallback={
              <div class="empty-state">
                <p>No MCP servers configured.</p>
                <p>Add your first server to get started with MCP tools.</p>
              </div>
            }
          >
            <div class="servers-grid">
              <For each={rows()}>
                {(row) => {
                  const status = () => row.status?.status;
                  const connected = () => status() === "Connected";
                  const tools = () => row.status?.tools ?? [];
                  return (
                    <div class="server-card">
                      <div class="server-header">
                        <div class="server-info">
                          <h4>{row.server.name}</h4>
                          <p>{row.server.server_url}</p>
                        </div>
                        <span
                          class={`status-badge ${badgeColor(status())}`}
                          title={row.status?.last_error ?? undefined}
                        >
                          {status() ?? "Disconnected"}
                        </span>
                      </div>
                      <div class="server-details">
                        <div class="detail-row">
                          <strong>URL:</strong> {row.server.server_url}
                        </div>
                        <Show when={row.server.oauth_client_id}>
                          <div class="detail-row">
                            <strong>OAuth:</strong> Configured
                          </div>
                        </Show>
                        <Show when={tools().length > 0}>
                          <div class="detail-row">
                            <strong>Tools:</strong> {tools().map((t) => t.name).join(", ")}
                          </div>
                        </Show>
                      </div>
                      <div class="server-actions">
                        <button
                          class={`toggle-btn ${connected() ? "disconnect" : "connect"}`}
                          disabled={status() === "Connecting"}
                          onClick={() => void toggle(row.server.id, connected())}
                        >
                          {connected()
                            ? "Disconnect"
                            : status() === "Connecting"
                              ? "Connecting..."
                              : "Connect"}
                        </button>
                        <button class="edit-btn" onClick={() => edit(row.server)}>
                          Edit
                        </button>
                        <button class="delete-btn" onClick={() => void remove(row.server.id)}>
                          Delete
                        </button>
                      </div>
                    </div>
                  );
                }}
              </For>
            </div>
          </Show>
        </div>
      </div>
    </div>
  );
}
