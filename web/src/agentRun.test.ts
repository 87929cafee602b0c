import { describe, expect, it } from "vitest";
import { applyAgentEvent, type RunView, startRun } from "./agentRun";
import type { AgentEvent, Task } from "./types";

const task: Task = {
  id: "t1",
  title: "Fix it",
  description: "Fix it",
  status: "planning",
  plan: null,
  current_step: 0,
  project_path: null,
  created_at: 1,
  updated_at: 1,
};

const apply = (events: AgentEvent[], from: RunView = startRun(task)) => events.reduce(applyAgentEvent, from);

const plan: AgentEvent = {
  type: "plan",
  steps: [
    { step: 1, description: "Read" },
    { step: 2, description: "Write" },
  ],
};

describe("a run's events", () => {
  it("replace the reply text rather than appending to it", () => {
    const run = apply([
      { type: "text", content: "Hel" },
      { type: "text", content: "Hello there" },
    ]);
    expect(run.currentText).toBe("Hello there");
  });

  it("set the plan as pending steps and move step states", () => {
    const run = apply([plan, { type: "step_start", step: 1 }, { type: "step_done", step: 1 }, { type: "step_start", step: 2 }]);
    expect(run.task?.plan).toEqual([
      { step: 1, description: "Read", status: "completed" },
      { step: 2, description: "Write", status: "running" },
    ]);
    expect(run.task?.current_step).toBe(2);
  });

  it("replace an earlier plan and mark repeated step numbers together", () => {
    const run = apply([
      plan,
      { type: "step_done", step: 1 },
      { type: "plan", steps: [{ step: 3, description: "a" }, { step: 3, description: "b" }] },
      { type: "step_start", step: 3 },
    ]);
    expect(run.task?.plan?.map((s) => s.status)).toEqual(["running", "running"]);
  });

  it("change only current_step for a step the plan lacks, and nothing without a plan", () => {
    const withPlan = apply([plan, { type: "step_start", step: 9 }]);
    expect(withPlan.task?.current_step).toBe(9);
    expect(withPlan.task?.plan?.every((s) => s.status === "pending")).toBe(true);
    const noPlan = apply([{ type: "step_start", step: 1 }, { type: "step_done", step: 1 }]);
    expect(noPlan.task).toEqual(task);
  });

  it("end the last running entry of the same tool", () => {
    const run = apply([
      { type: "tool_start", tool: "read_file", input: { path: "a" } },
      { type: "tool_start", tool: "read_file", input: { path: "b" } },
      { type: "tool_end", tool: "read_file", result: "no such file", success: false },
      { type: "tool_start", tool: "bash", input: {} },
      { type: "tool_end", tool: "bash", result: "ok", success: true },
      { type: "tool_end", tool: "glob", result: "", success: true },
    ]);
    expect(run.toolExecutions).toEqual([
      { tool: "read_file", status: "running" },
      { tool: "read_file", status: "error" },
      { tool: "bash", status: "completed" },
    ]);
  });

  it.each([
    [{ type: "done", total_turns: 2 }, "completed"],
    [{ type: "error", message: "Reached maximum turns (50)" }, "failed"],
    [{ type: "turn_complete", turn: 1 }, "planning"],
    [{ type: "something_new" } as unknown as AgentEvent, "planning"],
  ] as [AgentEvent, string][])("%j leaves the task %s", (event, status) => {
    expect(apply([event]).task?.status).toBe(status);
  });

  it("never touch the task they started from", () => {
    const before = structuredClone(task);
    apply([plan, { type: "step_start", step: 1 }, { type: "done", total_turns: 1 }]);
    expect(task).toEqual(before);
  });

  it("need a task for plan and status changes", () => {
    const run = apply([plan, { type: "done", total_turns: 1 }, { type: "text", content: "x" }], {
      ...startRun(task),
      task: null,
    });
    expect(run).toMatchObject({ task: null, currentText: "x" });
  });
});
