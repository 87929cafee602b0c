#!/usr/bin/env python3
"""A call answered long after it was made: a chat whose model stream sends a first piece, goes
quiet for longer than the web view keeps its idle script engine, then drops. The app's process
lives on well past the answer.

    xvfb-run -a python3 late_answer_test.py --app build/quorvel-tandri
"""
import argparse
import json
import socket
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

from app_process import descendants, process_name
from window_driver import Checks, WindowSession, wait_for

# WebKit lets its idle script engine of the app's process go after 10 s; the answer comes later.
QUIET_SECONDS = 10.5
# How long the app must outlive the answer: past WebKit's next 10 s idle release.
WATCH_SECONDS = 11.5


class QuietModel(BaseHTTPRequestHandler):
    """An OpenAI-style streamed chat completion: one piece of text, silence, then the
    connection breaks mid-stream."""

    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if not self.path.endswith("/chat/completions"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.send_piece("Hello")
        self.server.first_piece_at = time.monotonic()
        self.server.stop.wait(QUIET_SECONDS)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def send_piece(self, text):
        piece = {"id": "chatcmpl-peer", "object": "chat.completion.chunk",
                 "choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]}
        data = f"data: {json.dumps(piece)}\n\n".encode()
        self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
        self.wfile.flush()

    def log_message(self, *args):
        pass


def app_pid(driver_process):
    for pid in descendants(driver_process.pid):
        try:
            if process_name(pid) == "quorvel-tandri":
                return pid
        except OSError:
            pass
    return None


def is_alive(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    options = parser.parse_args()

    model = ThreadingHTTPServer(("127.0.0.1", 0), QuietModel)
    model.daemon_threads = True
    model.stop = threading.Event()
    model.first_piece_at = None
    threading.Thread(target=model.serve_forever, daemon=True).start()

    check = Checks()
    try:
        with WindowSession(options.app, options.driver) as window:
            driver = window.driver
            check("the page shows", driver.wait_for_page(), "Quorvel AI Tandri")
            pid = app_pid(window.driver_process)
            check("the app's process is found", pid is not None, True)

            # On a fresh data folder the page stores the model it offers once it has loaded;
            # the settings here must land after that.
            check("the page's own settings are stored", wait_for(
                lambda: driver.invoke("get_settings")[1]["model"] == "quorvel-ai", 10), True)
            settings = {"api_key": "sk-test", "model": "gpt-4o",
                        "base_url": f"http://127.0.0.1:{model.server_port}/v1",
                        "max_tokens": 64, "temperature": 0.5, "provider": "openai"}
            check("settings saved", driver.invoke("save_settings", {"settings": settings}),
                  ["ok", None])
            made = driver.invoke("create_conversation", {"title": "quiet"})
            check("conversation made", made[0], "ok")

            settled = driver.invoke("send_chat_message",
                                    {"conversationId": made[1]["id"], "content": "Hi"})
            answered_at = time.monotonic()
            quiet = answered_at - (model.first_piece_at or answered_at)
            print(f"answered after {quiet:.1f} quiet seconds: {settled}")
            check("the call is answered after the quiet spell", quiet >= 10, True)
            check("the broken stream rejects the call", settled[0], "rejected")

            # The page calls on at once, as it does when a run ends (the task, its messages),
            # and reads on while the app is watched past WebKit's next idle release.
            burst = driver.run_async(
                "const done = arguments[arguments.length - 1];"
                "const { invoke } = window.__TANDRI__;"
                "const id = arguments[0];"
                "const calls = [];"
                "for (let i = 0; i < 20; i++)"
                "  calls.push(invoke('update_conversation_title', {id, title: `quiet ${i}`}),"
                "             invoke('get_messages', {conversationId: id}),"
                "             invoke('list_conversations'), invoke('get_settings'));"
                "Promise.all(calls).then(() => done('ok'), (error) => done(['rejected', error]));",
                made[1]["id"])
            check("calls round-trip after the answer", burst, "ok")
            deadline = answered_at + WATCH_SECONDS
            while is_alive(pid) and time.monotonic() < deadline:
                try:
                    driver.run("return document.body.innerText")
                except Exception:
                    break
                time.sleep(0.1)
            check(f"the app lives {WATCH_SECONDS} s past the answer", is_alive(pid), True)
    finally:
        model.stop.set()
        model.shutdown()
    return check.exit_code()


if __name__ == "__main__":
    sys.exit(main())
