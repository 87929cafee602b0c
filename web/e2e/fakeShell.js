// A stand-in for the desktop app's global, kept in the page: tasks in memory, and a task
// run that plays `window.__agentScript` as "agent-event" payloads. The entry "pause" waits
// for `window.__resumeRun()`, so a test can look at the page mid-run.
(() => {
  const tasks = [];
  const messages = {};
  const listeners = new Set();
  let resume = null;
  window.__resumeRun = () => resume && resume();
  window.__agentScript = [];
  const now = Date.now();
  const stored = (id, title, status, daysAgo) => ({
    id, title, description: title, status, plan: null, current_step: 0, project_path: null,
    created_at: now - daysAgo * 86400000, updated_at: now - daysAgo * 86400000,
  });
  tasks.push(stored("older-1", "Earlier finished task", "completed", 1));
  tasks.push(stored("older-2", "A task that failed last week with a very long title to cut", "failed", 8));
  messages["older-1"] = [{ role: "user", content: "Earlier finished task" }, { role: "assistant", content: "All done." }];
  messages["older-2"] = [];

  async function invoke(cmd, args = {}) {
    switch (cmd) {
      case "get_settings":
        return { api_key: "qvai_x", model: "quorvel-ai", base_url: "", max_tokens: 4096, temperature: 0.7, provider_keys: {} };
      case "save_settings":
        return null;
      case "list_tasks":
        return tasks.map((t) => ({ ...t }));
      case "delete_task": {
        const index = tasks.findIndex((t) => t.id === args.id);
        if (index >= 0) tasks.splice(index, 1);
        return null;
      }
      case "get_task":
        return tasks.find((t) => t.id === args.id) ?? null;
      case "get_task_messages":
        return messages[args.taskId] ?? [];
      case "create_task": {
        const task = stored(crypto.randomUUID(), args.title, "planning", 0);
        task.description = args.description;
        task.project_path = args.projectPath ?? null;
        tasks.unshift(task);
        messages[task.id] = [];
        return { ...task };
      }
      case "run_task_agent": {
        const { task_id, message } = args.request;
        messages[task_id].push({ role: "user", content: message });
        let last = "";
        for (const event of window.__agentScript) {
          if (event === "pause") {
            await new Promise((r) => (resume = r));
            continue;
          }
          if (event.type === "text") last = event.content;
          for (const handler of [...listeners]) handler(event);
          await new Promise((r) => setTimeout(r, 10));
        }
        const task = tasks.find((t) => t.id === task_id);
        task.status = "completed";
        messages[task_id].push({ role: "assistant", content: last });
        return "Task completed successfully";
      }
    }
    throw `Command ${cmd} not found`;
  }

  async function listen(event, handler) {
    if (event === "agent-event") listeners.add(handler);
    return () => listeners.delete(handler);
  }

  window.__TANDRI__ = {
    invoke,
    listen,
    dialog: { open: async () => ["/home/me/project", "/srv/data/"] },
  };
})();
