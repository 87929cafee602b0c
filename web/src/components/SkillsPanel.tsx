import { createSignal, For, onMount, Show } from "solid-js";
import { getSkillsList } from "../commands";
import type { SkillInfo } from "../types";

const HOW_SKILLS_WORK = [
  "Skills are stored in the app data directory for better compatibility",
  "On first run, skills are automatically migrated from ~/.quorvel-tandri/skills/",
  "Each skill is a folder with a SKILL.md file containing instructions",
  "Skills include PDF, DOCX, XLSX, and PPTX processing capabilities",
  "Skills are automatically mounted in Docker containers at /skills",
];

export default function SkillsPanel() {
  const [skillList, setSkillList] = createSignal<SkillInfo[]>([]);
  const [isLoadingSkills, setIsLoadingSkills] = createSignal(true);
  const [selectedSkill, setSelectedSkill] = createSignal<string | null>(null);

  onMount(async () => {
    try {
      setSkillList(await getSkillsList());
    } catch (error) {
      console.error("Failed to load skills:", error);
    } finally {
      setIsLoadingSkills(false);
    }
  });

  return (
    <div class="skills-list">
      <div class="skills-header">
        <h2>Available Skills</h2>
        <p>Skills enhance Claude's ability to process specific file types and perform specialized tasks.</p>
      </div>

      <Show when={!isLoadingSkills()} fallback={<div class="skills-loading">Loading skills...</div>}>
        <Show
          when={skillList().length > 0}
          fallback={
            <div class="skills-empty">
              <h3>No Skills Found</h3>
              <p>Skills will be automatically detected from the app data directory</p>
              <div class="skills-help">
                <h4>How skills work:</h4>
                <ol>
                  <For each={HOW_SKILLS_WORK}>{(line) => <li>{line}</li>}</For>
                </ol>
              </div>
            </div>
          }
        >
          <div class="skills-grid">
            <For each={skillList()}>
              {(skill) => (
                <div class="skill-card">
                  <div class="skill-header">
                    <h3 class="skill-name">{skill.name}</h3>
                    <span class="skill-badge">Active</span>
                  </div>
                  <p class="skill-description">{skill.description}</p>
                  <div class="skill-actions">
                    <button class="skill-button" onClick={() => setSelectedSkill(skill.name)}>
                      View Details
                    </button>
                  </div>
                </div>
              )}
            </For>
          </div>
        </Show>
      </Show>

      <Show when={selectedSkill()}>
        {(name) => (
          <div
            class="skill-modal-overlay"
            onClick={(e) => {
              if (e.target === e.currentTarget) setSelectedSkill(null);
            }}
          >
            <div class="skill-modal">
              <div class="skill-modal-header">
                <h3>Skill: {name()}</h3>
                <button class="skill-modal-close" onClick={() => setSelectedSkill(null)}>
                  ×
                </button>
              </div>
              <div class="skill-modal-content">
                <p>
                  <strong>Location:</strong> App data directory/skills/{name()}/
                </p>
                <p>
                  <strong>Files:</strong>
                </p>
                <ul>
                  <li>SKILL.md - Main skill documentation</li>
                  <li>scripts/ - Executable Python scripts</li>
                  <li>*.md - Additional reference documentation</li>
                </ul>
                <p>
                  <strong>Usage:</strong> Skills are automatically available to Claude when
                  processing relevant file types.
                </p>
                <p>
                  <strong>Platform paths:</strong>
                </p>
                <ul>
                  <li>macOS: ~/Library/Application Support/quorvel-tandri/skills/</li>
                  <li>Windows: %APPDATA%\quorvel-tandri\skills\</li>
                  <li>Linux: ~/.local/share/quorvel-tandri/skills/</li>
                </ul>
              </div>
            </div>
          </div>
        )}
      </Show>
    </div>
  );
}
