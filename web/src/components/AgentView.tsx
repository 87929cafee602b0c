import { createSignal, For, Show } from "solid-js";
import { selectFolders } from "../commands";
import { folderName, taskTitle } from "../text";
import type { Task, TaskMessage } from "../types";

export interface AgentViewProps {
  activeTask: Task | null;
  messages: TaskMessage[];
  currentText: string;
  isRunning: boolean;
  onNewTask: (title: string, description: string, projectPath?: string) => void;
  onContinueTask: (message: string, projectPath?: string) => void;
  onNewConversation: () => void;
}

const CAPABILITIES = [
  ["📁", "Read, write, and edit files"],
  ["🔍", "Search and explore codebases"],
  ["⚡", "Run commands and scripts"],
  ["🐳", "Execute in Docker containers"],
] as const;

export default function AgentView(props: AgentViewProps) {
  const [requestText, setRequestText] = createSignal("");
  const [selectedPaths, setSelectedPaths] = createSignal<string[]>([]);
  const [showPaths, setShowPaths] = createSignal(false);

  const isContinuing = () => props.activeTask !== null && props.messages.length > 0;
  const isEmpty = () =>
    props.activeTask === null && props.currentText === "" && props.messages.length === 0;

  function submit() {
    const text = requestText().trim();
    if (text === "" || props.isRunning) return;
    const paths = selectedPaths();
    const projectPath = paths.length > 0 ? paths.join(",") : undefined;
    if (isContinuing()) props.onContinueTask(text, projectPath);
    else props.onNewTask(taskTitle(text), text, projectPath);
    setRequestText("");
  }

  async function addFolders() {
    let picked: string[];
    try {
      picked = await selectFolders();
    } catch (error) {
      console.error("Failed to select folders:", error);
      return;
    }
    if (picked.length === 0) return;
    setSelectedPaths((current) => [...current, ...picked.filter((p) => !current.includes(p))]);
    setShowPaths(true);
  }

  function removeFolder(path: string) {
    setSelectedPaths((current) => current.filter((p) => p !== path));
  }

  return (
    <div class="agent-main">
      <div class="agent-content">
        <div class="agent-output">
          <Show
            when={!isEmpty()}
            fallback={
              <div class="empty-state">
                <h2>Agent Mode</h2>
                <p>Describe a task and the agent will create a plan and execute it step by step.</p>
                <div class="capabilities">
                  <For each={CAPABILITIES}>
                    {([icon, text]) => (
                      <div class="capability">
                        <span class="capability-icon">{icon}</span>
                        <span>{text}</span>
                      </div>
                    )}
                  </For>
                </div>
              </div>
            }
          >
            <For each={props.messages}>
              {(message) => (
                <div class={`message ${message.role}`}>
                  <div class="message-label">{message.role === "user" ? "You" : "Agent"}</div>
                  <div class="message-content">{message.content}</div>
                </div>
              )}
            </For>
            <Show when={props.isRunning && props.currentText !== ""}>
              <div class="message assistant streaming">
                <div class="message-label">Agent</div>
                <div class="message-content">{props.currentText}</div>
              </div>
            </Show>
          </Show>
        </div>

        <div class="agent-input-area">
          <Show when={showPaths() && selectedPaths().length > 0}>
            <div class="selected-paths">
              <div class="paths-header">
                <span class="paths-label">Mounted Folders ({selectedPaths().length})</span>
                <button class="paths-close" title="Hide paths" onClick={() => setShowPaths(false)}>
                  ×
                </button>
              </div>
              <div class="paths-list">
                <For each={selectedPaths()}>
                  {(path) => (
                    <div class="path-item">
                      <span class="path-icon">📁</span>
                      <span class="path-text" title={path}>
                        {folderName(path)}
                      </span>
                      <button
                        class="path-remove"
                        title={`Remove ${path}`}
                        disabled={props.isRunning}
                        onClick={() => removeFolder(path)}
                      >
                        ×
                      </button>
                    </div>
                  )}
                </For>
              </div>
            </div>
          </Show>

          <form
            class="agent-form"
            onSubmit={(e) => {
              e.preventDefault();
              submit();
            }}
          >
            <div class="input-row">
              <textarea
                rows={3}
                value={requestText()}
                placeholder={
                  isContinuing()
                    ? "Continue the conversation..."
                    : "Describe a task... (e.g., 'Find and fix the authentication bug in auth.ts')"
                }
                disabled={props.isRunning}
                onInput={(e) => setRequestText(e.currentTarget.value)}
                onKeyDown={(e) => {
                  if (e.key === "Enter" && !e.shiftKey && !e.isComposing) {
                    e.preventDefault();
                    submit();
                  }
                }}
              />
              <div class="input-actions">
                <button
                  type="button"
                  class="path-toggle"
                  classList={{ active: selectedPaths().length > 0 }}
                  title="Add folders to mount"
                  disabled={props.isRunning}
                  onClick={() => void addFolders()}
                >
                  📁
                  <Show when={selectedPaths().length > 0}>
                    <span class="path-count">{selectedPaths().length}</span>
                  </Show>
                </button>
                <Show when={isContinuing()}>
                  <button
                    type="button"
                    class="new-chat-btn ghost"
                    title="Start new conversation"
                    disabled={props.isRunning}
                    onClick={() => props.onNewConversation()}
                  >
                    +
                  </button>
                </Show>
                <button
                  type="submit"
                  class="submit-btn"
                  disabled={props.isRunning || requestText().trim() === ""}
                >
                  {props.isRunning ? "Running..." : isContinuing() ? "Send" : "Start Task"}
                </button>
              </div>
            </div>
          </form>
        </div>
      </div>
    </div>
  );
}
