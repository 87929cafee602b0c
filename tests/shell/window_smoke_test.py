#!/usr/bin/env python3
"""Drives the real window under Xvfb through WebKitWebDriver: the page shows, commands and
shell services round-trip through the bridge, the grant is enforced, and a screenshot of the
page is saved.

    xvfb-run -a python3 window_smoke_test.py --app build/quorvel-tandri --out build/
"""
import argparse
import base64
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

FAILURES = []


def check(label, actual, expected):
    if actual == expected:
        print(f"ok   {label}")
    else:
        print(f"FAIL {label}: got {actual!r}, expected {expected!r}")
        FAILURES.append(label)


class Driver:
    def __init__(self, port):
        self.base = f"http://127.0.0.1:{port}"
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method)
        request.add_header("Content-Type", "application/json")
        try:
            with urllib.request.urlopen(request, timeout=timeout) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            raise RuntimeError(f"{method} {path}: {error.code} {error.read().decode()}") from None

    def start(self, app):
        options = {"binary": app, "args": ["--automation"]}
        value = self.call("POST", "/session", {
            "capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": options}}})
        self.session = value["sessionId"]

    def stop(self, driver_process):
        """Ends the session (best effort) and the driver, which closes the app."""
        if self.session:
            try:
                self.call("DELETE", f"/session/{self.session}", timeout=10)
            except Exception:
                pass
            self.session = None
        driver_process.terminate()
        driver_process.wait(timeout=10)

    def run(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/sync",
                         {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.call("POST", f"/session/{self.session}/execute/async",
                         {"script": script, "args": list(args)})

    def invoke(self, command, args=None):
        """Calls window.__TANDRI__.invoke in the page: ["ok", value] or ["rejected", value]."""
        return self.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__TANDRI__.invoke(arguments[0], arguments[1]).then("
            "  (value) => done(['ok', value]), (error) => done(['rejected', error]));",
            command, args if args is not None else {})


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(probe, timeout, interval=0.2):
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() > deadline:
            return value
        time.sleep(interval)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--out", required=True)
    options = parser.parse_args()

    home = tempfile.TemporaryDirectory(prefix="tandri-window-")
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env[f"XDG_{name}_HOME"] = os.path.join(home.name, name.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home.name, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    env["HOME"] = home.name
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    port = free_port()
    driver_process = subprocess.Popen([options.driver, f"--port={port}"], env=env,
                                      stdout=sys.stdout, stderr=sys.stderr)
    driver = Driver(port)
    try:
        wait_for(lambda: _ready(driver), 10)
        started = time.monotonic()
        driver.start(os.path.abspath(options.app))
        print(f"session started in {time.monotonic() - started:.1f} s")

        title = wait_for(lambda: driver.run(
            "const el = document.querySelector('.app-title'); return el && el.textContent;"), 30)
        check("the page shows its sidebar", title, "Quorvel AI Tandri")
        check("agent view", driver.run("return document.querySelector('.empty-state h2').textContent"),
              "Agent Mode")
        check("page address", driver.call("GET", f"/session/{driver.session}/url"),
              "tandri://localhost/index.html")

        # Two animation frames: the latest state of the page has been painted.
        driver.run_async("const done = arguments[arguments.length - 1];"
                         "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        shot = driver.call("GET", f"/session/{driver.session}/screenshot")
        path = os.path.join(options.out, "window-smoke.png")
        with open(path, "wb") as f:
            f.write(base64.b64decode(shot))
        print(f"screenshot: {path}")

        check("command through the bridge", driver.invoke("get_platform"), ["ok", "linux"])
        check("ungranted shell service", driver.invoke("plugin:shell|execute"),
              ["rejected", "Command plugin:shell|execute not allowed by ACL"])
        check("ungranted window service", driver.invoke("plugin:window|close"),
              ["rejected", "Command plugin:window|close not allowed by ACL"])
        check("unknown command", driver.invoke("nope"), ["rejected", "Command nope not found"])

        check("the link opener refuses other schemes",
              driver.invoke("plugin:shell|open", {"path": "file:///etc/passwd"}),
              ["rejected", "Not allowed to open file:///etc/passwd"])
        # Settled later, from the launcher's callback: an answer after the handler returned.
        # (No desktop here handles tel: links, so it fails; either way it must settle.)
        opened = driver.invoke("plugin:shell|open", {"path": "tel:0123456789"})
        check(f"a late answer settles the call ({opened})",
              opened[0] == "ok" or isinstance(opened[1], str), True)

        # listen -> emit -> handler -> unlisten, all through the shell's event service.
        events = driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "const seen = [];"
            "window.__TANDRI__.listen('smoke-event', (p) => seen.push(p)).then(async (stop) => {"
            "  await window.__TANDRI__.invoke('plugin:event|emit',"
            "                                 {event: 'smoke-event', payload: {n: 1}});"
            "  await new Promise((r) => setTimeout(r, 200));"
            "  stop();"
            "  await window.__TANDRI__.invoke('plugin:event|emit',"
            "                                 {event: 'smoke-event', payload: {n: 2}});"
            "  await new Promise((r) => setTimeout(r, 200));"
            "  done(seen);"
            "}, (error) => done(['listen failed', error]));")
        check("events reach a listener until it unlistens", events, [{"n": 1}])

        check("the native handler is out of the page's reach",
              driver.run("return typeof (window.webkit && window.webkit.messageHandlers"
                         " && window.webkit.messageHandlers.tandri)"), "undefined")
        check("secure context", driver.run("return window.isSecureContext"), True)
        check("served types", driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "Promise.all(['/logo.png', '/quorvel-logo.png', '/index.html', '/nope'].map((p) =>"
            "  fetch(p).then((r) => [r.status, r.headers.get('content-type')])))"
            ".then(done, (e) => done(String(e)));"),
            [[200, "image/png"], [200, "image/png"], [200, "text/html; charset=utf-8"],
             [404, "text/plain; charset=utf-8"]])
        check("inline scripts are refused", driver.run_async(
            "const done = arguments[arguments.length - 1];"
            "window.__inlineRan = false;"
            "const s = document.createElement('script');"
            "s.textContent = 'window.__inlineRan = true';"
            "document.body.appendChild(s);"
            "setTimeout(() => done(window.__inlineRan), 100);"), False)

        driver.run("window.location.href = 'https://example.invalid/';")
        time.sleep(0.5)
        check("navigation away is refused", driver.call("GET", f"/session/{driver.session}/url"),
              "tandri://localhost/index.html")

    finally:
        driver.stop(driver_process)
    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        return 1
    return 0


def _ready(driver):
    try:
        return driver.call("GET", "/status", timeout=2)["ready"]
    except Exception:
        return False


if __name__ == "__main__":
    sys.exit(main())
