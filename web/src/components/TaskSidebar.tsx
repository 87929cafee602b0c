import { For, Show } from "solid-js";
import { APP_NAME } from "../config";
import { taskDate } from "../text";
import type { Task } from "../types";

export interface TaskSidebarProps {
  tasks: Task[];
  activeTaskId: string | null;
  onSelectTask: (task: Task) => void;
  onDeleteTask: (id: string) => void;
  onSettingsClick: () => void;
  onSkillsClick: () => void;
  onMCPClick: () => void;
}

const STATUS_ICONS: Record<string, string> = { completed: "✓", running: "●", failed: "✗" };

export default function TaskSidebar(props: TaskSidebarProps) {
  return (
    <aside class="task-sidebar">
      <div class="sidebar-header">
        <div class="logo-container">
          <img class="logo-image" src="/logo.png" alt={APP_NAME} />
          <span class="app-title">{APP_NAME}</span>
        </div>
      </div>

      <div class="task-list">
        <h3 class="task-list-header">Tasks</h3>
        <Show
          when={props.tasks.length > 0}
          fallback={
            <div class="no-tasks">
              <p>No tasks yet</p>
              <p class="hint">Create a new task to get started</p>
            </div>
          }
        >
          <For each={props.tasks}>
            {(task) => (
              <div
                class={`task-item ${task.status}`}
                classList={{ active: task.id === props.activeTaskId }}
                onClick={() => props.onSelectTask(task)}
              >
                <span class={`task-icon ${task.status}`}>{STATUS_ICONS[task.status] ?? "○"}</span>
                <div class="task-info">
                  <div class="task-item-title">{task.title}</div>
                  <div class="task-date">{taskDate(task.updated_at, Date.now())}</div>
                </div>
                <button
                  class="task-delete-btn"
                  title="Delete task"
                  onClick={(e) => {
                    e.stopPropagation();
                    props.onDeleteTask(task.id);
                  }}
                >
                  ×
                </button>
              </div>
            )}
          </For>
        </Show>
      </div>

      <div class="sidebar-footer">
        <button class="footer-btn primary-btn" onClick={() => props.onSkillsClick()}>
          Skills
        </button>
        <button class="footer-btn primary-btn" onClick={() => props.onMCPClick()}>
          MCPs
        </button>
        <button class="footer-btn primary-btn" onClick={() => props.onSettingsClick()}>
          Settings
        </button>
      </div>
    </aside>
  );
}
