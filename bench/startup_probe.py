#!/usr/bin/env python3
"""One start of the real app under the current X display, on a fresh data folder: prints the
time from exec to the page's first contentful paint and to the task view, and the PSS of the
app and its WebKit processes once the task view is up.

    startup_probe.py --app build/quorvel-tandri [--mode direct|driver] [--driver PATH]

"direct" (the default) starts the app as a user does and reads the page's paint times from
the lines the app prints when TANDRI_STARTUP_PROBE is set. "driver" starts it through
WebKitWebDriver, which keeps the view's default hardware-acceleration policy and adds the
driver's own session set-up, so it is not what a user gets.

Output: one JSON line {"fcp_ms": …, "ready_ms": …, "pss_kib": {"quorvel-tandri": …, …}}.
"""
import argparse
import json
import os
import pty
import queue
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "shell"))
from window_smoke_test import Driver, _ready, free_port, wait_for  # noqa: E402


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


def pss_kib(pid):
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return 0


def cpu_ms(pid):
    """User and system time the process has used so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000 / os.sysconf("SC_CLK_TCK")


def pss_by_name(pids):
    pss = {}
    for pid in pids:
        try:
            name = process_name(pid)
            pss[name] = pss.get(name, 0) + pss_kib(pid)
        except OSError:
            pass
    return pss


def fresh_environment(home):
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env[f"XDG_{name}_HOME"] = os.path.join(home, name.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    env["HOME"] = home
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    return env


def run_direct(app, env, settle):
    env = dict(env, TANDRI_STARTUP_PROBE="1")
    lines = queue.Queue()
    # A terminal, so that the web process writes each console line as it comes rather than
    # when its buffer fills.
    reader, writer = pty.openpty()
    exec_ms = time.time() * 1000
    process = subprocess.Popen([app], env=env, stdout=writer, stderr=writer,
                               start_new_session=True)
    os.close(writer)

    def read():
        with open(reader, errors="replace") as out:
            try:
                for line in out:
                    lines.put(line)
            except OSError:  # the terminal closes when the last writer exits
                pass
        lines.put(None)

    threading.Thread(target=read, daemon=True).start()
    seen = {}
    deadline = time.monotonic() + 30
    try:
        while "task-view" not in seen or "first-contentful-paint" not in seen:
            line = lines.get(timeout=max(0.1, deadline - time.monotonic()))
            if line is None:
                break
            words = line.split()
            if "tandri-startup" in words:
                at = words.index("tandri-startup")
                seen[words[at + 1]] = float(words[at + 2])
        time.sleep(settle)
        pids = [process.pid] + descendants(process.pid)
        pss = pss_by_name(pids)
        cpu = sum(cpu_ms(pid) for pid in pids)
    except queue.Empty:
        pss, cpu = {}, None
    finally:
        # The app and the WebKit processes it started share its session.
        os.killpg(process.pid, signal.SIGTERM)
        process.wait(timeout=10)
    fcp, ready = seen.get("first-contentful-paint"), seen.get("task-view")
    navigation = seen.get("navigation-start")
    return {
        "navigation_ms": round(navigation - exec_ms) if navigation else None,
        "fcp_ms": round(fcp - exec_ms) if fcp else None,
        "ready_ms": round(ready - exec_ms) if ready else None,
        "cpu_ms": round(cpu) if cpu is not None else None,
        "pss_kib": pss,
    }


def run_driver(app, driver_path, env, settle):
    port = free_port()
    driver_process = subprocess.Popen([driver_path, f"--port={port}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
    try:
        wait_for(lambda: _ready(driver), 10)
        # The driver execs the app as soon as the session is asked for.
        exec_ms = time.time() * 1000
        driver.start(app)
        fcp = wait_for(lambda: driver.run(
            "const p = performance.getEntriesByName('first-contentful-paint')[0];"
            "return p ? performance.timeOrigin + p.startTime : null;"), 30, 0.05)
        ready = wait_for(lambda: driver.run(
            "return document.querySelector('.app-title') ? Date.now() : null;"), 30, 0.02)
        time.sleep(settle)
        pss = pss_by_name(descendants(driver_process.pid))
        driver.call("DELETE", f"/session/{driver.session}")
        driver.session = None
    finally:
        if driver.session:
            try:
                driver.call("DELETE", f"/session/{driver.session}", timeout=10)
            except Exception:
                pass
        driver_process.terminate()
        driver_process.wait(timeout=10)
    return {
        "fcp_ms": round(fcp - exec_ms) if fcp else None,
        "ready_ms": round(ready - exec_ms) if ready else None,
        "pss_kib": pss,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--mode", choices=("direct", "driver"), default="direct")
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after the task view is up before reading PSS")
    options = parser.parse_args()

    home = tempfile.TemporaryDirectory(prefix="tandri-bench-")
    env = fresh_environment(home.name)
    app = os.path.abspath(options.app)
    if options.mode == "direct":
        result = run_direct(app, env, options.settle)
    else:
        result = run_driver(app, options.driver, env, options.settle)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
