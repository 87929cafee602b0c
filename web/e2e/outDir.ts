// Where the end-to-end run leaves its screenshots. Kept apart from the harness so that the
// global setup, which runs outside the test runner, can read it without loading vitest.
import { tmpdir } from "node:os";
import { join } from "node:path";

export const OUT_DIR = process.env.TANDRI_E2E_OUT ?? join(tmpdir(), "tandri-e2e");
