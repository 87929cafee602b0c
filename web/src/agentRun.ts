// What a run shows while it goes on, and how each agent event changes it. The run's own
// copy of its task takes the plan, step and status changes, so a task the user selects
// meanwhile is never touched.
import type { AgentEvent, Task, ToolEntry } from "./types";

export interface RunView {
  taskId: string;
  task: Task | null;
  currentText: string;
  toolExecutions: ToolEntry[];
}

export function startRun(task: Task): RunView {
  return { taskId: task.id, task, currentText: "", toolExecutions: [] };
}

function withPlan(task: Task | null, change: (task: Task & { plan: NonNullable<Task["plan"]> }) => Task) {
  return task && task.plan ? change(task as Task & { plan: NonNullable<Task["plan"]> }) : task;
}

export function applyAgentEvent(run: RunView, event: AgentEvent): RunView {
  switch (event.type) {
    case "text":
      return { ...run, currentText: event.content };
    case "plan":
      if (!run.task) return run;
      return {
        ...run,
        task: {
          ...run.task,
          plan: event.steps.map((s) => ({ step: s.step, description: s.description, status: "pending" })),
        },
      };
    case "step_start":
      return {
        ...run,
        task: withPlan(run.task, (t) => ({
          ...t,
          current_step: event.step,
          plan: t.plan.map((s) => (s.step === event.step ? { ...s, status: "running" } : s)),
        })),
      };
    case "step_done":
      return {
        ...run,
        task: withPlan(run.task, (t) => ({
          ...t,
          plan: t.plan.map((s) => (s.step === event.step ? { ...s, status: "completed" } : s)),
        })),
      };
    case "tool_start":
      return { ...run, toolExecutions: [...run.toolExecutions, { tool: event.tool, status: "running" }] };
    case "tool_end": {
      const tools = run.toolExecutions;
      let index = tools.length - 1;
      while (index >= 0 && !(tools[index].tool === event.tool && tools[index].status === "running")) {
        index--;
      }
      if (index < 0) return run;
      const ended: ToolEntry = { tool: event.tool, status: event.success ? "completed" : "error" };
      return { ...run, toolExecutions: tools.map((t, i) => (i === index ? ended : t)) };
    }
    case "done":
      return run.task ? { ...run, task: { ...run.task, status: "completed" } } : run;
    case "error":
      return run.task ? { ...run, task: { ...run.task, status: "failed" } } : run;
    default:
      return run;
  }
}
