import { For, Show } from "solid-js";
import type { Task, ToolEntry } from "../types";

export interface TaskPanelProps {
  task: Task | null;
  isRunning: boolean;
  toolExecutions: ToolEntry[];
}

const STATUS_LABELS: Record<string, string> = {
  planning: "Planning...",
  running: "Running",
  completed: "Completed",
  failed: "Failed",
};

const STEP_ICONS: Record<string, string> = { completed: "✓", running: "●", failed: "✗" };
const TOOL_MARKS: Record<string, string> = { running: "...", completed: "✓", error: "✗" };

export default function TaskPanel(props: TaskPanelProps) {
  return (
    <div class="task-panel">
      <Show
        when={props.task}
        fallback={
          <div class="task-panel-empty">
            <p>No active task</p>
            <p class="hint">Start a task from the main panel</p>
          </div>
        }
      >
        {(task) => (
          <>
            <div class="task-header">
              <h2 class="task-title">{task().title}</h2>
              <span class={`task-status ${task().status}`}>{STATUS_LABELS[task().status] ?? ""}</span>
            </div>
            <p class="task-description">{task().description}</p>

            <Show when={(task().plan?.length ?? 0) > 0}>
              <div class="plan-section">
                <h3 class="plan-header">Plan</h3>
                <div class="plan-steps">
                  <For each={task().plan ?? []}>
                    {(step) => (
                      <div class={`plan-step ${step.status}`}>
                        <span class="step-icon">{STEP_ICONS[step.status] ?? "○"}</span>
                        <span class="step-number">{step.step}.</span>
                        <span class="step-description">{step.description}</span>
                      </div>
                    )}
                  </For>
                </div>
              </div>
            </Show>
          </>
        )}
      </Show>

      <Show when={props.task && props.toolExecutions.length > 0}>
        <div class="tools-section">
          <h3 class="tools-header">Tools</h3>
          <div class="tool-list">
            <For each={props.toolExecutions}>
              {(entry) => (
                <div class={`tool-item ${entry.status}`}>
                  <span class="tool-name">{entry.tool}</span>
                  <span class="tool-status-icon">{TOOL_MARKS[entry.status]}</span>
                </div>
              )}
            </For>
          </div>
        </div>
      </Show>

      <Show when={props.task && props.isRunning}>
        <div class="running-indicator">
          <span class="pulse" />
          <span>Working...</span>
        </div>
      </Show>
    </div>
  );
}
