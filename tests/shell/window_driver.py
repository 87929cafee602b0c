"""The real app's window driven through WebKitWebDriver: the driver's HTTP interface, and a
session started on a fresh data folder with `--automation`."""
import json
import os
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

from app_process import fresh_environment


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

    def wait_for_page(self):
        """Waits until the page shows its sidebar; returns the title it shows."""
        return wait_for(lambda: self.run(
            "const el = document.querySelector('.app-title'); return el && el.textContent;"), 30)


class WindowSession:
    """On enter: WebKitWebDriver on a free port and a session that starts the app on a fresh
    data folder (`driver`, `driver_process`). On exit: both end."""

    def __init__(self, app, driver_path):
        self.app = os.path.abspath(app)
        self.driver_path = driver_path

    def __enter__(self):
        self._home = tempfile.TemporaryDirectory(prefix="tandri-window-")
        env = fresh_environment(self._home.name)
        port = free_port()
        self.driver_process = subprocess.Popen([self.driver_path, f"--port={port}"], env=env,
                                               stdout=sys.stdout, stderr=sys.stderr)
        self.driver = Driver(port)
        try:
            wait_for(lambda: _ready(self.driver), 10)
            started = time.monotonic()
            self.driver.start(self.app)
            print(f"session started in {time.monotonic() - started:.1f} s")
        except BaseException:
            self.__exit__()
            raise
        return self

    def __exit__(self, *exc):
        self.driver.stop(self.driver_process)
        self._home.cleanup()


class Checks:
    """Prints each check's verdict; exit_code() is 1 when any failed."""

    def __init__(self):
        self.failed = []

    def __call__(self, label, actual, expected):
        if actual == expected:
            print(f"ok   {label}")
        else:
            print(f"FAIL {label}: got {actual!r}, expected {expected!r}")
            self.failed.append(label)

    def exit_code(self):
        if self.failed:
            print(f"{len(self.failed)} checks failed")
            return 1
        return 0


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


def _ready(driver):
    try:
        return driver.call("GET", "/status", timeout=2)["ready"]
    except Exception:
        return False
