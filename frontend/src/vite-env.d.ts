/// <reference types="vite/client" />

interface ImportMetaEnv {
  readonly VITE_SONAVELL_SERVER_URL?: string;
}
