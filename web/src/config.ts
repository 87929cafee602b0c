// Constants of the page, fixed when it is built.

// The maker's AI gateway. A packager points the page elsewhere with
// VITE_TANDRI_GATEWAY_ORIGIN at build time, as the native side's TANDRI_GATEWAY_ORIGIN.
const GATEWAY_ORIGIN: string =
  import.meta.env.VITE_TANDRI_GATEWAY_ORIGIN || "https://gateway.quorvel.ai";

export const GATEWAY_BASE_URL = `${GATEWAY_ORIGIN.replace(/\/+$/, "")}/qapi/v1`;
export const GATEWAY_HOST = new URL(GATEWAY_BASE_URL).hostname;
// The provider id under which the gateway key is filed in `provider_keys`.
export const GATEWAY_PROVIDER = "quorvel";
// Every gateway key begins with this.
export const GATEWAY_KEY_PREFIX = "qvai_";

export const APP_NAME = "Quorvel AI Tandri";
export const APP_VERSION = "0.1.0";

export interface ModelOption {
  id: string;
  name: string;
  description: string;
}

export const MODELS: readonly ModelOption[] = [
  { id: "quorvel-ai", name: "Quorvel AI", description: "General purpose — chat, tools, analysis" },
  {
    id: "quorvel-ai-multilingual",
    name: "Quorvel AI Multilingual",
    description: "Indian & global languages",
  },
];

export const DEFAULT_MODEL = "quorvel-ai";

// Every run the page starts may take this many turns.
export const TASK_MAX_TURNS = 50;
