import { createSignal, Match, onMount, Show, Switch } from "solid-js";
import {
  createTask,
  deleteTask,
  getTask,
  getTaskMessages,
  listTasks,
  runTaskAgent,
} from "./commands";
import AgentView from "./components/AgentView";
import LoadingScreen from "./components/LoadingScreen";
import McpSettingsPanel from "./components/McpSettingsPanel";
import SettingsPanel from "./components/SettingsPanel";
import SkillsPanel from "./components/SkillsPanel";
import TaskPanel from "./components/TaskPanel";
import TaskSidebar from "./components/TaskSidebar";
import { applyAgentEvent, type RunView, startRun } from "./agentRun";
import { TASK_MAX_TURNS } from "./config";
import { useSettings } from "./settingsStore";
import type { AgentEvent, Task, TaskAgentRequest, TaskMessage } from "./types";

export default function App() {
  const { isLoading, showSettings, toggleSettings, loadSettings, saved } = useSettings();

  const [tasks, setTasks] = createSignal<Task[]>([]);
  const [activeTask, setActiveTask] = createSignal<Task | null>(null);
  const [messages, setMessages] = createSignal<TaskMessage[]>([]);
  const [isRunning, setIsRunning] = createSignal(false);
  const [run, setRun] = createSignal<RunView | null>(null);
  const [showSkills, setShowSkills] = createSignal(false);
  const [showMCP, setShowMCP] = createSignal(false);

  // The last run's view shows while its task is the selected one: the live task while the
  // run goes on, the tool calls until another task is selected or another run starts.
  const shownRun = () => {
    const current = run();
    return current && activeTask()?.id === current.taskId ? current : null;
  };
  const shownTask = () => (isRunning() ? shownRun()?.task : null) ?? activeTask();
  const currentText = () => shownRun()?.currentText ?? "";
  const toolExecutions = () => shownRun()?.toolExecutions ?? [];

  async function loadTasks() {
    setTasks(await listTasks());
  }

  // The first data is asked for at once and in parallel: the task list does not wait for the
  // settings, so it is there when the page leaves the loading screen.
  onMount(() => {
    void loadSettings();
    loadTasks().catch((error) => console.error("Failed to load tasks:", error));
  });

  async function selectTask(task: Task) {
    if (!isRunning()) setRun(null);
    setActiveTask(task);
    try {
      const loaded = await getTaskMessages(task.id);
      if (activeTask()?.id === task.id) setMessages(loaded);
    } catch (error) {
      console.error("Failed to load task messages:", error);
    }
  }

  async function removeTask(id: string) {
    try {
      await deleteTask(id);
    } catch (error) {
      console.error("Failed to delete task:", error);
      return;
    }
    if (activeTask()?.id === id) {
      setActiveTask(null);
      setMessages([]);
    }
    try {
      await loadTasks();
    } catch (error) {
      console.error("Failed to load tasks:", error);
    }
  }

  function handleAgentEvent(event: AgentEvent) {
    console.log("Agent event:", event);
    setRun((current) => (current ? applyAgentEvent(current, event) : current));
  }

  // Runs the agent on `task`, then shows the task, its messages and the list as stored.
  async function runAndReload(task: Task, request: TaskAgentRequest) {
    setIsRunning(true);
    setRun(startRun(task));
    try {
      // The run reads the stored settings: let the last edit land first.
      await saved();
      await runTaskAgent(request, handleAgentEvent);
    } catch (error) {
      console.error("Task error:", error);
    }
    // Keep what the run showed until the stored task replaces it.
    const finished = run();
    if (finished?.task && activeTask()?.id === task.id) setActiveTask(finished.task);
    setIsRunning(false);
    try {
      const stored = await getTask(task.id);
      if (stored) setActiveTask(stored);
      const loaded = await getTaskMessages(task.id);
      if (activeTask()?.id === task.id) setMessages(loaded);
      await loadTasks();
    } catch (error) {
      console.error("Failed to reload task:", error);
    }
  }

  async function newTask(title: string, description: string, projectPath?: string) {
    let task: Task;
    try {
      task = await createTask(title, description, projectPath);
    } catch (error) {
      console.error("Failed to create task:", error);
      return;
    }
    setActiveTask(task);
    setMessages([{ role: "user", content: description }]);
    try {
      await loadTasks();
    } catch (error) {
      console.error("Failed to load tasks:", error);
      return;
    }
    await runAndReload(task, {
      task_id: task.id,
      message: description,
      project_path: projectPath,
      max_turns: TASK_MAX_TURNS,
    });
  }

  async function continueTask(message: string, projectPath?: string) {
    const task = activeTask();
    if (!task) return;
    setMessages((current) => [...current, { role: "user", content: message }]);
    await runAndReload(task, {
      task_id: task.id,
      message,
      project_path: projectPath ?? (task.project_path || undefined),
      max_turns: TASK_MAX_TURNS,
    });
  }

  function newConversation() {
    setRun(null);
    setActiveTask(null);
    setMessages([]);
  }

  function toggleSkills() {
    setShowSkills((open) => !open);
    if (showSettings()) toggleSettings();
    setShowMCP(false);
  }

  function toggleMCP() {
    setShowMCP((open) => !open);
    if (showSettings()) toggleSettings();
    setShowSkills(false);
  }

  function openSettings() {
    setShowSkills(false);
    setShowMCP(false);
    toggleSettings();
  }

  return (
    <Show when={!isLoading()} fallback={<LoadingScreen />}>
      <div class="app agent-layout">
        <TaskSidebar
          tasks={tasks()}
          activeTaskId={activeTask()?.id ?? null}
          onSelectTask={(task) => void selectTask(task)}
          onDeleteTask={(id) => void removeTask(id)}
          onSettingsClick={openSettings}
          onSkillsClick={toggleSkills}
          onMCPClick={toggleMCP}
        />
        <main class="main-content">
          <Switch
            fallback={
              <AgentView
                activeTask={shownTask()}
                messages={messages()}
                currentText={currentText()}
                isRunning={isRunning()}
                onNewTask={(title, description, projectPath) =>
                  void newTask(title, description, projectPath)
                }
                onContinueTask={(message, projectPath) => void continueTask(message, projectPath)}
                onNewConversation={newConversation}
              />
            }
          >
            <Match when={showSettings()}>
              <SettingsPanel />
            </Match>
            <Match when={showSkills()}>
              <SkillsPanel />
            </Match>
            <Match when={showMCP()}>
              <McpSettingsPanel onClose={() => setShowMCP(false)} />
            </Match>
          </Switch>
        </main>
        <div class="task-panel-container">
          <TaskPanel task={shownTask()} isRunning={isRunning()} toolExecutions={toolExecutions()} />
        </div>
      </div>
    </Show>
  );
}
