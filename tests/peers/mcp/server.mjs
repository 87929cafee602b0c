// A loopback MCP server for the client's tests, built on the official SDK: streamable HTTP
// with stateful sessions at /mcp and a client-credentials token endpoint at /oauth/token.
//
//   node server.mjs [--port N] [--json] [--require-token]
//                   [--client-id ID] [--client-secret SECRET]
//
// --json        answer requests with one JSON body; otherwise each answer is an event stream
// --require-token  every /mcp request must carry "Authorization: Bearer <token>" with a token
//               this process issued
// Listens on 127.0.0.1 only (port 0: the OS chooses) and prints one line when ready:
//   MCP peer listening on http://127.0.0.1:<port>
// GET /peer/requests answers every request received so far (method, path, headers, body).
import { randomUUID } from "node:crypto";
import { createServer } from "node:http";
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StreamableHTTPServerTransport } from "@modelcontextprotocol/sdk/server/streamableHttp.js";
import { isInitializeRequest } from "@modelcontextprotocol/sdk/types.js";
import { z } from "zod";

function parseOptions(argv) {
  const options = {
    port: 0,
    json: false,
    requireToken: false,
    clientId: "peer-client",
    clientSecret: "peer-secret",
  };
  for (let i = 0; i < argv.length; i++) {
    const arg = argv[i];
    if (arg === "--port") options.port = Number(argv[++i]);
    else if (arg === "--json") options.json = true;
    else if (arg === "--require-token") options.requireToken = true;
    else if (arg === "--client-id") options.clientId = argv[++i];
    else if (arg === "--client-secret") options.clientSecret = argv[++i];
    else throw new Error(`unknown option ${arg}`);
  }
  return options;
}

const options = parseOptions(process.argv.slice(2));
const issuedTokens = new Set();
const transports = new Map(); // session id -> transport
const received = [];

function text(value) {
  return { content: [{ type: "text", text: value }] };
}

// One MCP server per session, each with the same tools.
function buildServer() {
  const server = new McpServer({ name: "tandri-test-peer", version: "1.0.0" });
  server.registerTool(
    "echo",
    {
      description: "Echoes the given text",
      // Strict, so its schema carries "additionalProperties": false.
      inputSchema: z.object({ text: z.string().describe("Text to echo") }).strict(),
    },
    async ({ text: value }) => text(value),
  );
  server.registerTool(
    "add",
    {
      description: "Adds two numbers",
      inputSchema: { a: z.number(), b: z.number() },
    },
    async ({ a, b }) => text(String(a + b)),
  );
  server.registerTool(
    "fail",
    { description: "Always reports a failure of its own" },
    async () => ({ content: [{ type: "text", text: "the tool failed on purpose" }], isError: true }),
  );
  server.registerTool(
    "sleep",
    {
      description: "Waits the given number of seconds, then answers",
      inputSchema: { seconds: z.number() },
    },
    async ({ seconds }) => {
      await new Promise((resolve) => setTimeout(resolve, seconds * 1000));
      return text(`slept ${seconds}s`);
    },
  );
  return server;
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    req.on("data", (chunk) => chunks.push(chunk));
    req.on("end", () => resolve(Buffer.concat(chunks).toString("utf8")));
    req.on("error", reject);
  });
}

function answerJson(res, status, body, headers = {}) {
  res.writeHead(status, { "Content-Type": "application/json", ...headers });
  res.end(JSON.stringify(body));
}

function issueToken(res, body) {
  const form = new URLSearchParams(body);
  if (form.get("grant_type") !== "client_credentials") {
    answerJson(res, 400, { error: "unsupported_grant_type" });
    return;
  }
  if (form.get("client_id") !== options.clientId || form.get("client_secret") !== options.clientSecret) {
    answerJson(res, 401, { error: "invalid_client" });
    return;
  }
  const token = randomUUID();
  issuedTokens.add(token);
  answerJson(res, 200, { access_token: token, token_type: "Bearer", expires_in: 3600 });
}

function authorized(req) {
  const value = req.headers.authorization ?? "";
  const match = /^Bearer (\S+)$/.exec(value);
  return match !== null && issuedTokens.has(match[1]);
}

async function serveMcp(req, res, body) {
  if (options.requireToken && !authorized(req)) {
    answerJson(res, 401, { error: "invalid_token", error_description: "Missing or unknown bearer token" }, {
      "WWW-Authenticate": 'Bearer error="invalid_token"',
    });
    return;
  }
  let message;
  if (req.method === "POST") {
    try {
      message = JSON.parse(body);
    } catch {
      answerJson(res, 400, { jsonrpc: "2.0", error: { code: -32700, message: "Parse error" }, id: null });
      return;
    }
  }
  const sessionId = req.headers["mcp-session-id"];
  if (sessionId !== undefined) {
    const transport = transports.get(sessionId);
    if (!transport) {
      // An unknown session: the client must start a new one.
      answerJson(res, 404, { jsonrpc: "2.0", error: { code: -32001, message: "Session not found" }, id: null });
      return;
    }
    await transport.handleRequest(req, res, message);
    return;
  }
  if (req.method !== "POST" || !isInitializeRequest(message)) {
    answerJson(res, 400, {
      jsonrpc: "2.0",
      error: { code: -32000, message: "Bad Request: No valid session ID provided" },
      id: null,
    });
    return;
  }
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: options.json,
    onsessioninitialized: (id) => transports.set(id, transport),
  });
  transport.onclose = () => {
    if (transport.sessionId) transports.delete(transport.sessionId);
  };
  await buildServer().connect(transport);
  await transport.handleRequest(req, res, message);
}

const http = createServer(async (req, res) => {
  try {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    const body = await readBody(req);
    if (url.pathname === "/peer/requests" && req.method === "GET") {
      answerJson(res, 200, received);
      return;
    }
    received.push({ method: req.method, path: url.pathname, headers: req.headers, body });
    if (url.pathname === "/oauth/token" && req.method === "POST") issueToken(res, body);
    else if (url.pathname === "/mcp") await serveMcp(req, res, body);
    else answerJson(res, 404, { error: "not found" });
  } catch (error) {
    if (!res.headersSent) answerJson(res, 500, { error: String(error) });
    else res.end();
  }
});

http.listen(options.port, "127.0.0.1", () => {
  console.log(`MCP peer listening on http://127.0.0.1:${http.address().port}`);
});

// Ends cleanly when the test stops it.
process.on("SIGTERM", () => {
  http.closeAllConnections();
  http.close(() => process.exit(0));
  setTimeout(() => process.exit(0), 1000).unref();
});
