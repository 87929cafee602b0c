import { createResource, Show } from "solid-js";
import { getPlatform } from "./commands";

function describeError(error: unknown): string {
  if (typeof error === "string") return error;
  if (error && typeof error === "object" && "message" in error) return String(error.message);
  return String(error);
}

export default function App() {
  const [platform] = createResource(() =>
    getPlatform().catch((error: unknown) => {
      console.error("Failed to get platform:", error);
      return `error: ${describeError(error)}`;
    }),
  );

  return (
    <main class="loading-screen">
      <h1>Quorvel AI Tandri</h1>
      <Show when={platform()} fallback={<p>Loading...</p>}>
        <p>
          Platform: <span id="platform">{platform()}</span>
        </p>
      </Show>
    </main>
  );
}
