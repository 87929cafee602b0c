// A stand-in for the AI gateway on loopback: OpenAI-style chat completions, plain or
// streamed. The key "qvai_good" is accepted; any other gets a 401 with a JSON error. A
// request that offers tools gets the scripted agent run below.
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export const GOOD_KEY = "qvai_good";
export const NOTES_TEXT = "hello from the mounted folder";
export const FINAL_REPLY = "The notes say: hello from the mounted folder";
// A run whose request contains this is slowed down, so a test can act mid-run: a pause
// before the first reply and a longer one before the last.
export const SLOW_MARK = "[slow]";
const SLOW_FIRST_MS = 1500;
const SLOW_LAST_MS = 4000;

interface ChatRequest {
  stream?: boolean;
  tools?: unknown[];
  messages?: { role: string; content?: unknown }[];
}

interface Turn {
  text: string;
  toolCalls: { id: string; name: string; arguments: string }[];
}

// First turn: a plan, step 1 started, and one tool call. Once the tool has answered: the
// steps marked done and the final reply.
function agentTurn(request: ChatRequest): Turn {
  const answered = (request.messages ?? []).some((m) => m.role === "tool");
  if (!answered) {
    return {
      text: "<plan>\n1. Read the notes\n2. Report what they say\n</plan>\n[STEP 1 START]",
      toolCalls: [{ id: "call_1", name: "read_file", arguments: JSON.stringify({ path: "notes.txt" }) }],
    };
  }
  return { text: `[STEP 1 DONE]\n[STEP 2 START]\n${FINAL_REPLY}\n[STEP 2 DONE]`, toolCalls: [] };
}

function readBody(req: IncomingMessage): Promise<string> {
  return new Promise((resolve, reject) => {
    let body = "";
    req.setEncoding("utf8");
    req.on("data", (chunk) => (body += chunk));
    req.on("end", () => resolve(body));
    req.on("error", reject);
  });
}

function sendJson(res: ServerResponse, status: number, body: unknown) {
  res.writeHead(status, { "Content-Type": "application/json" });
  res.end(JSON.stringify(body));
}

function streamTurn(res: ServerResponse, turn: Turn) {
  res.writeHead(200, { "Content-Type": "text/event-stream", "Cache-Control": "no-cache" });
  const chunk = (delta: unknown, finish: string | null = null) =>
    res.write(
      `data: ${JSON.stringify({
        id: "chatcmpl-peer",
        object: "chat.completion.chunk",
        choices: [{ index: 0, delta, finish_reason: finish }],
      })}\n\n`,
    );
  chunk({ role: "assistant", content: "" });
  // The text in a few pieces, as a model streams it.
  for (const piece of turn.text.match(/[\s\S]{1,12}/g) ?? []) chunk({ content: piece });
  turn.toolCalls.forEach((call, index) =>
    chunk({
      tool_calls: [
        { index, id: call.id, type: "function", function: { name: call.name, arguments: call.arguments } },
      ],
    }),
  );
  chunk({}, turn.toolCalls.length > 0 ? "tool_calls" : "stop");
  res.end("data: [DONE]\n\n");
}

function completion(turn: Turn) {
  return {
    id: "chatcmpl-peer",
    object: "chat.completion",
    choices: [
      {
        index: 0,
        message: {
          role: "assistant",
          content: turn.text,
          ...(turn.toolCalls.length > 0 && {
            tool_calls: turn.toolCalls.map((c) => ({
              id: c.id,
              type: "function",
              function: { name: c.name, arguments: c.arguments },
            })),
          }),
        },
        finish_reason: turn.toolCalls.length > 0 ? "tool_calls" : "stop",
      },
    ],
    usage: { prompt_tokens: 1, completion_tokens: 1, total_tokens: 2 },
  };
}

async function handle(req: IncomingMessage, res: ServerResponse) {
  // A page in a plain browser calls the gateway across origins.
  res.setHeader("Access-Control-Allow-Origin", "*");
  if (req.method === "OPTIONS") {
    res.writeHead(204, {
      "Access-Control-Allow-Methods": "POST",
      "Access-Control-Allow-Headers": "Authorization, Content-Type",
    });
    return res.end();
  }
  const body = await readBody(req);
  if (req.method !== "POST" || !req.url?.endsWith("/chat/completions")) {
    return sendJson(res, 404, { error: { message: "not found" } });
  }
  if (req.headers.authorization !== `Bearer ${GOOD_KEY}`) {
    return sendJson(res, 401, { error: { message: "Invalid API key", type: "auth_error" } });
  }
  let request: ChatRequest;
  try {
    request = JSON.parse(body);
  } catch {
    return sendJson(res, 400, { error: { message: "body is not JSON" } });
  }
  const turn = request.tools?.length ? agentTurn(request) : { text: "Hello", toolCalls: [] };
  if (JSON.stringify(request.messages ?? []).includes(SLOW_MARK)) {
    const last = (request.messages ?? []).some((m) => m.role === "tool");
    await new Promise((resolve) => setTimeout(resolve, last ? SLOW_LAST_MS : SLOW_FIRST_MS));
  }
  if (request.stream) streamTurn(res, turn);
  else sendJson(res, 200, completion(turn));
}

export async function startGatewayPeer(): Promise<{ origin: string; server: Server }> {
  const server = createServer((req, res) => {
    handle(req, res).catch(() => sendJson(res, 500, { error: { message: "peer failed" } }));
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return { origin: `http://127.0.0.1:${port}`, server };
}
