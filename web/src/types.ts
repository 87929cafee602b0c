// Records as the native side sends them (snake-case fields) and the page's own records.

export type TaskStatus = "planning" | "running" | "completed" | "failed" | (string & {});
export type StepStatus = "pending" | "running" | "completed" | "failed" | (string & {});

export interface PlanStep {
  step: number;
  description: string;
  status: StepStatus;
}

export interface Task {
  id: string;
  title: string;
  description: string;
  status: TaskStatus;
  plan: PlanStep[] | null;
  current_step: number;
  project_path: string | null;
  created_at: number;
  updated_at: number;
}

export interface TaskMessage {
  id?: string;
  task_id?: string;
  role: string;
  content: string;
  timestamp?: number;
}

// The settings record as stored by the native side.
export interface StoredSettings {
  api_key: string;
  model: string;
  base_url: string;
  max_tokens: number;
  temperature?: number;
  provider?: string;
  provider_keys?: Record<string, string>;
  openai_organization?: string;
  openai_project?: string;
}

// The settings as the page shows and edits them.
export interface PageSettings {
  apiKey: string;
  model: string;
  baseUrl: string;
  maxTokens: number;
  temperature: number;
  providerKeys: Record<string, string>;
}

export interface TaskAgentRequest {
  task_id: string;
  message: string;
  project_path?: string;
  max_turns?: number;
}

export type AgentEvent =
  | { type: "text"; content: string }
  | { type: "plan"; steps: { step: number; description: string }[] }
  | { type: "step_start"; step: number }
  | { type: "step_done"; step: number }
  | { type: "tool_start"; tool: string; input: unknown }
  | { type: "tool_end"; tool: string; result: string; success: boolean }
  | { type: "turn_complete"; turn: number }
  | { type: "done"; total_turns: number }
  | { type: "error"; message: string };

export interface ToolEntry {
  tool: string;
  status: "running" | "completed" | "error";
}

export interface SkillInfo {
  name: string;
  description: string;
  path?: string;
}

export interface MCPServerConfig {
  id: string;
  name: string;
  server_url: string;
  oauth_client_id?: string | null;
  oauth_client_secret?: string | null;
  enabled: boolean;
  created_at: string;
  updated_at: string;
}

export interface McpServerState {
  id: string;
  name: string;
  status: string;
  tools: { name: string }[];
  last_error: string | null;
}
