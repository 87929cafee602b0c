"""The real app started as a user starts it (no driver), on a fresh data folder, with the
start-up probe on: its process tree and the page's start-up marks."""
import os
import pty
import queue
import signal
import subprocess
import tempfile
import threading
import time


def fresh_environment(home):
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env[f"XDG_{name}_HOME"] = os.path.join(home, name.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700, exist_ok=True)
    env["HOME"] = home
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def children_of(pid):
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(fields[1]) == pid:
            found.append(int(entry))
    return found


def descendants(pid):
    out = []
    for child in children_of(pid):
        out.append(child)
        out.extend(descendants(child))
    return out


def process_name(pid):
    with open(f"/proc/{pid}/comm") as f:
        return f.read().strip()


class DirectStart:
    """Starts the app on enter (exec time in `exec_ms`, wall clock) and ends it and the WebKit
    processes it started on exit. The page reports its marks on the app's output."""

    def __init__(self, app, env=None):
        self.app = app
        self._home = tempfile.TemporaryDirectory(prefix="tandri-direct-")
        self.env = dict(env or fresh_environment(self._home.name), TANDRI_STARTUP_PROBE="1")
        self.marks = {}
        self.output = []
        self._lines = queue.Queue()

    def __enter__(self):
        # A terminal, so that the web process writes each console line as it comes rather
        # than when its buffer fills.
        reader, writer = pty.openpty()
        self.exec_ms = time.time() * 1000
        self.process = subprocess.Popen([self.app], env=self.env, stdout=writer, stderr=writer,
                                        start_new_session=True)
        os.close(writer)
        threading.Thread(target=self._read, args=(reader,), daemon=True).start()
        return self

    def __exit__(self, *exc):
        # The app and the WebKit processes it started share its session.
        try:
            os.killpg(self.process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        self.process.wait(timeout=10)
        self._home.cleanup()

    def _read(self, reader):
        with open(reader, errors="replace") as out:
            try:
                for line in out:
                    self._lines.put(line)
            except OSError:  # the terminal closes when the last writer exits
                pass
        self._lines.put(None)

    def wait_for_marks(self, names, timeout=30):
        """Waits until the page reported every mark in `names`; returns the marks seen."""
        deadline = time.monotonic() + timeout
        while not all(name in self.marks for name in names):
            try:
                line = self._lines.get(timeout=max(0.05, deadline - time.monotonic()))
            except queue.Empty:
                break
            if line is None:
                break
            self.output.append(line)
            words = line.split()
            if "tandri-startup" in words:
                at = words.index("tandri-startup")
                self.marks[words[at + 1]] = float(words[at + 2])
            if time.monotonic() > deadline:
                break
        return self.marks

    def pids(self):
        return [self.process.pid] + descendants(self.process.pid)
