/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_TANDRI_GATEWAY_ORIGIN?: string;
}
