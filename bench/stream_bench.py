#!/usr/bin/env python3
"""Streaming benchmark (run by hand, never by the tests): a loopback provider streams one reply
of N small pieces as fast as it can, and the real window with the real page runs a task on it
through the page's own flow, beside tandri-test-host on the same stream read by a plain SSE
client. Window and host runs alternate, on fresh data folders.

    xvfb-run -a -s "-screen 0 1400x1000x24" bench/stream_bench.py \
        --app build/quorvel-tandri --host build/tests/host/tandri-test-host \
        [--pieces 2000,8000,32000] [--rounds 3] [--only window|host] [--piece-chars 5]
        [--flow task|chat|chat-events|chat-tools]
    bench/stream_bench.py --host build/tests/host/tandri-test-host --flow chat \
        --pieces 32000 --piece-chars 7

Per run, one JSON line on stdout; a summary of medians at the end:
- window: send -> final text (the click on "Start Task" to the frame after the reply's last
  piece is on screen; also to the first streamed text), CPU time of the app and of the web
  process over the run, the largest lateness of a 20 ms page timer during the run (and when,
  in ms after the click, it ran more than 50 ms late: [due, late]), the time the page takes
  to lay out the final reply once more after one more piece, and the peak RSS of both
  processes;
- host: the same flow through /invoke (create_task, list_tasks, run_task_agent) to the moment
  the reply's last piece arrives on /events, with the host's CPU time and peak RSS.
With --flow other than task, the host alone runs a chat command on a new conversation instead
(the page never calls them): chat is send_chat_message ("chat-stream" events), chat-events
send_chat_with_tools without tools and chat-tools with tools ("chat-event" events). The host
reads /events to the command's final event, so stream_mib is every event payload delivered;
send_to_answer_s is the time to the command's answer.
The window runs under WebKitWebDriver with WEBKIT_DISABLE_COMPOSITING_MODE=1, the rendering
policy the app itself picks on a machine without a GPU.
"""
import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "shell"))
from app_process import descendants, fresh_environment, process_name  # noqa: E402
from window_driver import Driver, _ready, free_port, wait_for  # noqa: E402

# Ends the reply and appears nowhere else: the text that holds it is the final one.
SENTINEL = "@@END-OF-REPLY@@"
KEY = "qvai_bench"
RUN_TIMEOUT_S = 1800


def reply_body(pieces, piece_chars=5):
    """An OpenAI-style streamed reply of `pieces` text pieces of `piece_chars` characters."""
    digits = max(piece_chars - 2, 1)
    def chunk(delta, finish=None):
        return "data: " + json.dumps({
            "id": "chatcmpl-bench", "object": "chat.completion.chunk",
            "choices": [{"index": 0, "delta": delta, "finish_reason": finish}]},
            separators=(",", ":")) + "\n\n"
    parts = [chunk({"role": "assistant", "content": ""})]
    parts.extend(chunk({"content": f"w{i % 10**digits:0{digits}d} "}) for i in range(pieces - 1))
    parts.append(chunk({"content": SENTINEL}))
    parts.append(chunk({}, "stop"))
    parts.append("data: [DONE]\n\n")
    return "".join(parts).encode()


class ProviderPeer:
    """Answers every POST …/chat/completions with the current reply, written in one go."""

    def __init__(self):
        peer = self
        self.body = b""

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                if not self.path.endswith("/chat/completions"):
                    self.send_error(404)
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/event-stream")
                self.send_header("Content-Length", str(len(peer.body)))
                self.end_headers()
                self.wfile.write(peer.body)

            def log_message(self, *args):
                pass

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.server.daemon_threads = True
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.base_url = f"http://127.0.0.1:{self.server.server_address[1]}/qapi/v1"

    def settings(self):
        return {"api_key": KEY, "model": "quorvel-ai", "base_url": self.base_url,
                "max_tokens": 4096, "temperature": 0.7, "provider_keys": {"quorvel": KEY}}


def cpu_s(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def peak_rss_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0.0


# In the page: a 20 ms timer that records how late it runs, and an observer that notes the
# frame in which the reply's last piece is on screen.
INSTRUMENT = """
const sentinel = arguments[0];
const bench = (window.__bench = { lateMax: 0, lateRuns: [], firstAt: null, finalAt: null, stop: false });
let due = performance.now() + 20;
const tick = () => {
  const now = performance.now();
  bench.lateMax = Math.max(bench.lateMax, now - due);
  if (now - due > 50) bench.lateRuns.push([Math.round(due - bench.startAt), Math.round(now - due)]);
  if (bench.stop) return;
  due = now + 20;
  setTimeout(tick, 20);
};
setTimeout(tick, 20);
const holds = (node) =>
  node.nodeType === Node.TEXT_NODE ? node.data.endsWith(sentinel) : node.textContent.includes(sentinel);
const observer = new MutationObserver((records) => {
  if (bench.firstAt === null && document.querySelector(".message.streaming"))
    bench.firstAt = performance.now();
  for (const record of records) {
    const hit = record.type === "characterData"
      ? holds(record.target) : [...record.addedNodes].some(holds);
    if (!hit) continue;
    observer.disconnect();
    requestAnimationFrame(() => (bench.finalAt = performance.now()));
    return;
  }
});
observer.observe(document.querySelector(".agent-output"),
                 { subtree: true, childList: true, characterData: true });
const box = document.querySelector("textarea");
box.value = "Write a long reply";
box.dispatchEvent(new Event("input", { bubbles: true }));
bench.startAt = performance.now();
document.querySelector(".submit-btn").click();
return bench.startAt;
"""

WAIT_FOR_END = """
const done = arguments[arguments.length - 1];
const check = () => {
  const bench = window.__bench;
  const running = document.querySelector(".submit-btn")?.textContent === "Running...";
  if (bench.finalAt === null || running) return setTimeout(check, 100);
  bench.stop = true;
  // What one more piece costs the page once the reply is long: the layout of its whole text.
  const shown = [...document.querySelectorAll(".message.assistant .message-content")].pop();
  const node = shown?.firstChild;
  let relayout = null;
  if (node && node.nodeType === Node.TEXT_NODE) {
    const text = node.data;
    const times = [];
    for (let i = 0; i < 5; i++) {
      const t0 = performance.now();
      node.data = text + "w" + i;
      void shown.offsetHeight;
      times.push(performance.now() - t0);
    }
    node.data = text;
    relayout = times.sort((a, b) => a - b)[2] / 1000;
  }
  done({ relayout_final_text_s: relayout, send_to_final_s: (bench.finalAt - bench.startAt) / 1000,
         send_to_first_text_s: (bench.firstAt - bench.startAt) / 1000,
         late_max_s: bench.lateMax / 1000, late_over_50ms: bench.lateRuns.slice(0, 20) });
};
check();
"""


def run_window(app, driver_path, peer, pieces):
    home = tempfile.TemporaryDirectory(prefix="tandri-stream-")
    env = fresh_environment(home.name)
    env["WEBKIT_DISABLE_COMPOSITING_MODE"] = "1"
    port = free_port()
    driver_process = subprocess.Popen([driver_path, f"--port={port}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
    try:
        wait_for(lambda: _ready(driver), 10)
        driver.start(app)
        driver.call("POST", f"/session/{driver.session}/timeouts",
                    {"script": RUN_TIMEOUT_S * 1000})
        wait_for(lambda: driver.run("return !!document.querySelector('.app-title')"), 30)
        saved = driver.invoke("save_settings", {"settings": peer.settings()})
        if saved[0] != "ok":
            raise RuntimeError(f"save_settings: {saved}")
        pids = {}
        for pid in descendants(driver_process.pid):
            name = process_name(pid)
            if name == "quorvel-tandri":
                pids["app"] = pid
            elif name.startswith("WebKitWebProc"):
                pids["web"] = pid
        before = {k: cpu_s(p) for k, p in pids.items()}
        driver.run(INSTRUMENT, SENTINEL)
        result = driver.call("POST", f"/session/{driver.session}/execute/async",
                             {"script": WAIT_FOR_END, "args": []}, timeout=RUN_TIMEOUT_S + 60)
        # CPU up to the end of the run (the final reload included), read at once.
        result.update({f"cpu_{k}_s": round(cpu_s(p) - before[k], 2) for k, p in pids.items()})
        result.update({f"rss_{k}_mib": round(peak_rss_mib(p)) for k, p in pids.items()})
    finally:
        driver.stop(driver_process)
        home.cleanup()
    return result


class HostRun:
    def __init__(self, host_bin, web_root):
        self.home = tempfile.TemporaryDirectory(prefix="tandri-stream-host-")
        env = fresh_environment(self.home.name)
        args = [host_bin, "--port", "0"] + (["--web-root", web_root] if web_root else [])
        self.process = subprocess.Popen(args, env=env, stdout=subprocess.PIPE, text=True)
        words = self.process.stdout.readline().split()
        if len(words) != 3 or words[0] != "LISTENING":
            raise RuntimeError(f"tandri-test-host said {words}")
        self.port, self.token = int(words[1]), words[2]

    def invoke(self, cmd, args=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=RUN_TIMEOUT_S)
        conn.request("POST", "/invoke", json.dumps({"cmd": cmd, "args": args or {}}),
                     {"Content-Type": "application/json", "X-Tandri-Token": self.token})
        answer = json.loads(conn.getresponse().read())
        conn.close()
        if "ok" not in answer:
            raise RuntimeError(f"{cmd}: {answer}")
        return answer["ok"]

    def open_events(self):
        """The host's event stream, once it is open."""
        events = http.client.HTTPConnection("127.0.0.1", self.port, timeout=RUN_TIMEOUT_S)
        events.request("GET", f"/events?token={self.token}")
        stream = events.getresponse()
        seen = b""
        while b": open" not in seen:
            seen += stream.read1(4096)
        return stream

    def close(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.home.cleanup()


def run_host(host_bin, web_root, peer, pieces):
    host = HostRun(host_bin, web_root)
    try:
        host.invoke("save_settings", {"settings": peer.settings()})
        stream = host.open_events()
        cpu_before = cpu_s(host.process.pid)
        start = time.monotonic()
        task = host.invoke("create_task", {"title": "Write a long reply",
                                           "description": "Write a long reply"})
        host.invoke("list_tasks")
        request = {"task_id": task["id"], "message": "Write a long reply", "max_turns": 50}
        runner = threading.Thread(target=host.invoke, args=("run_task_agent", {"request": request}))
        runner.start()
        needle = SENTINEL.encode()
        tail = b""
        received = 0
        while True:
            data = stream.read1(1 << 20)
            if not data:
                raise RuntimeError("the event stream ended before the final text")
            received += len(data)
            if needle in tail + data:
                break
            tail = data[-len(needle):]
        final = time.monotonic() - start
        runner.join()
        stream.close()
        return {"send_to_final_s": round(final, 3),
                "cpu_host_s": round(cpu_s(host.process.pid) - cpu_before, 2),
                "rss_host_mib": round(peak_rss_mib(host.process.pid)),
                "stream_mib": round(received / 2**20, 1)}
    finally:
        host.close()


# The command, its arguments for conversation `id`, and the text that marks its final event.
CHAT_FLOWS = {
    "chat": ("send_chat_message",
             lambda id: {"conversationId": id, "content": "Write a long reply"},
             b'"done":true}'),
    "chat-events": ("send_chat_with_tools",
                    lambda id: {"request": {"conversation_id": id, "content": "Write a long reply",
                                            "project_path": "/tmp", "enable_tools": False}},
                    b'"type":"done"'),
    "chat-tools": ("send_chat_with_tools",
                   lambda id: {"request": {"conversation_id": id, "content": "Write a long reply",
                                           "project_path": "/tmp", "enable_tools": True}},
                   b'"type":"done"'),
}


def run_host_chat(host_bin, web_root, peer, flow):
    command, arguments, final_marker = CHAT_FLOWS[flow]
    host = HostRun(host_bin, web_root)
    try:
        host.invoke("save_settings", {"settings": peer.settings()})
        stream = host.open_events()
        conversation = host.invoke("create_conversation", {"title": "Bench"})
        cpu_before = cpu_s(host.process.pid)
        start = time.monotonic()
        answered = {}

        def call():
            answered["reply"] = host.invoke(command, arguments(conversation["id"]))
            answered["at"] = time.monotonic() - start

        runner = threading.Thread(target=call)
        runner.start()
        needle = SENTINEL.encode()
        tail = b""
        received = 0
        final = None
        while True:
            data = stream.read1(1 << 20)
            if not data:
                raise RuntimeError("the event stream ended before the final event")
            received += len(data)
            if final is None and needle in tail + data:
                final = time.monotonic() - start
            if final is not None and final_marker in tail + data:
                break
            tail = data[-max(len(needle), len(final_marker)):]
        runner.join()
        stream.close()
        if not answered.get("reply", "").endswith(SENTINEL):
            raise RuntimeError(f"{command} answered {answered.get('reply', '')[-40:]!r}")
        return {"send_to_final_s": round(final, 3),
                "send_to_answer_s": round(answered["at"], 3),
                "cpu_host_s": round(cpu_s(host.process.pid) - cpu_before, 2),
                "rss_host_mib": round(peak_rss_mib(host.process.pid)),
                "stream_mib": round(received / 2**20, 1)}
    finally:
        host.close()


def summarize(results):
    print("\nmedians (runs)", file=sys.stderr)
    keys = sorted({(r["side"], r["pieces"]) for r in results}, key=lambda k: (k[1], k[0]))
    for side, pieces in keys:
        runs = [r for r in results if r["side"] == side and r["pieces"] == pieces]
        fields = sorted({f for r in runs for f, v in r.items()
                         if f not in ("side", "pieces", "round") and not isinstance(v, list)})
        shown = "  ".join(
            f"{f} {statistics.median(r[f] for r in runs if f in r):g}" for f in fields)
        print(f"{side:<6} {pieces:>6} pieces ({len(runs)}): {shown}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", help="the window's binary (not needed with --only host)")
    parser.add_argument("--host", required=True)
    parser.add_argument("--web-root", help="the page the host serves (default: its own build's)")
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--pieces", default="2000,8000,32000")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--only", choices=("window", "host"))
    parser.add_argument("--piece-chars", type=int, default=5)
    parser.add_argument("--flow", choices=("task",) + tuple(CHAT_FLOWS), default="task")
    options = parser.parse_args()
    if options.flow != "task":
        options.only = "host"
    if options.only != "host" and not options.app:
        parser.error("the window runs need --app")

    peer = ProviderPeer()
    results = []
    for round_ in range(options.rounds):
        for pieces in (int(n) for n in options.pieces.split(",")):
            peer.body = reply_body(pieces, options.piece_chars)
            for side in ("window", "host"):
                if options.only and side != options.only:
                    continue
                if side == "window":
                    result = run_window(os.path.abspath(options.app), options.driver, peer, pieces)
                elif options.flow != "task":
                    result = run_host_chat(os.path.abspath(options.host),
                                           options.web_root and os.path.abspath(options.web_root),
                                           peer, options.flow)
                else:
                    result = run_host(os.path.abspath(options.host),
                                      options.web_root and os.path.abspath(options.web_root),
                                      peer, pieces)
                result.update(side=side, pieces=pieces, round=round_)
                print(json.dumps(result), flush=True)
                results.append(result)
    summarize(results)
    return 0


if __name__ == "__main__":
    sys.exit(main())
