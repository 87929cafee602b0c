// The browser's own connection test, loaded only when the page runs outside the desktop
// app: one tiny chat request straight to the gateway.
import { GATEWAY_BASE_URL } from "./config";
import type { PageSettings } from "./types";

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : "Unknown error";
}

// "success", or "Error: " and the reason. Never rejects.
export async function testConnection(config: PageSettings): Promise<string> {
  try {
    const response = await fetch(`${GATEWAY_BASE_URL}/chat/completions`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        Authorization: `Bearer ${config.apiKey}`,
      },
      body: JSON.stringify({
        model: config.model,
        max_tokens: 10,
        messages: [{ role: "user", content: "Hi" }],
      }),
    });
    if (response.ok) return "success";
    let message = "";
    try {
      const body = await response.json();
      const reported = body?.error?.message;
      if (typeof reported === "string") message = reported;
    } catch {
      // A body that is not JSON: the status says it all.
    }
    return `Error: ${message || response.status}`;
  } catch (error) {
    return `Error: ${errorText(error)}`;
  }
}
