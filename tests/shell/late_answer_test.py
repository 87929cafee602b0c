#!/usr/bin/env python3
"""A call answered long after it was made: a chat whose model stream sends a first piece, goes
quiet for longer than the web view keeps its idle script engine, then drops, a few rounds in
a row. Nothing touches the page while the model is quiet. The app's process lives on well
past the last answer.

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

# WebKit lets its idle script engine of the app's process go after 10 s; the answer comes
# well after that. A body that ends at the close, after a silence this long, is the form
# that most often brought down a bridge that kept script values past the call's handler.
QUIET_SECONDS = 15
# Such a bridge crashed in about one round of five, so a few rounds run.
ROUNDS = 3
# How long the app must outlive the last round, with nothing touching the page. A bridge
# that kept script values crashed 13.7 to 14.8 s after a round's calls ended, so the watch
# runs well past that.
WATCH_SECONDS = 25


class QuietModel(BaseHTTPRequestHandler):
    """An OpenAI-style streamed chat completion whose body runs until the connection closes
    (no length, no chunks): one piece of text, silence, then the connection drops with no
    finish."""

    protocol_version = "HTTP/1.1"

    def do_POST(self):
        self.rfile.read(int(self.headers.get("Content-Length", 0)))
        if not self.path.endswith("/chat/completions"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Connection", "close")
        self.end_headers()
        self.send_piece("Hello")
        self.server.first_piece_at = time.monotonic()
        self.server.stop.wait(QUIET_SECONDS)
        self.close_connection = True
        self.connection.shutdown(socket.SHUT_RDWR)

    def send_piece(self, text):
        piece = {"id": "chatcmpl-peer", "object": "chat.completion.chunk",
                 "choices": [{"index": 0, "delta": {"content": text}, "finish_reason": None}]}
        self.wfile.write(f"data: {json.dumps(piece)}\n\n".encode())
        self.wfile.flush()

    def log_message(self, *args):
        pass


def late_round(driver, model, conversation, check, label):
    """A chat message the model answers late, then the calls a finished run makes. False when
    the driver lost the app."""
    try:
        # Cleared so a round whose request never reaches the model is not timed against the
        # round before.
        model.first_piece_at = None
        # One script call, made before the quiet spell and awaited through it (well within
        # the driver's 30 s script timeout): no other call reaches the page meanwhile.
        settled = driver.invoke("send_chat_message",
                                {"conversationId": conversation, "content": "Hi"})
        answered_at = time.monotonic()
        first_piece_at = model.first_piece_at
        check(f"{label}: the request reaches the model", first_piece_at is not None, True)
        quiet = answered_at - (first_piece_at or answered_at)
        print(f"{label}: answered after {quiet:.1f} quiet seconds: {settled}")
        check(f"{label}: the call is answered after the quiet spell", quiet >= QUIET_SECONDS,
              True)
        check(f"{label}: the cut stream rejects the call as cut short",
              settled[0] == "rejected"
              and "ended before it was complete" in json.dumps(settled[1]), True)

        # The page calls on at once, as it does when a run ends (the task, its messages).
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
            conversation)
        check(f"{label}: calls round-trip after the answer", burst, "ok")
        return True
    except (RuntimeError, OSError) as error:
        check(f"{label}: the driver reaches the app", str(error), None)
        return False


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

            for round_number in range(1, ROUNDS + 1):
                if not late_round(driver, model, made[1]["id"], check, f"round {round_number}"):
                    break
            last_round_at = time.monotonic()

            # No page call is made from here on, so WebKit lets the engine of the last round's
            # calls go after its idle time.
            deadline = last_round_at + WATCH_SECONDS
            while is_alive(pid) and time.monotonic() < deadline:
                time.sleep(0.1)
            check(f"the app lives {WATCH_SECONDS} s past the last round", is_alive(pid), True)
    finally:
        model.stop.set()
        model.shutdown()
    return check.exit_code()


if __name__ == "__main__":
    sys.exit(main())
