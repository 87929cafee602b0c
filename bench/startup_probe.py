#!/usr/bin/env python3
"""One start of the real app under the current X display, driven by WebKitWebDriver: prints
the time from exec to the page's first contentful paint and to the ready page, and the PSS
of the app and its WebKit processes.

    startup_probe.py --app build/quorvel-tandri [--driver /usr/bin/WebKitWebDriver]

Output: one JSON line {"fcp_ms": …, "ready_ms": …, "pss_kib": {"quorvel-tandri": …, …}}.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after the page is ready before reading PSS")
    options = parser.parse_args()

    home = tempfile.TemporaryDirectory(prefix="tandri-bench-")
    env = dict(os.environ)
    for name in ("DATA", "CONFIG", "CACHE", "STATE"):
        env[f"XDG_{name}_HOME"] = os.path.join(home.name, name.lower())
    env["XDG_RUNTIME_DIR"] = os.path.join(home.name, "runtime")
    os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
    env["HOME"] = home.name
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)

    port = free_port()
    driver_process = subprocess.Popen([options.driver, f"--port={port}"], env=env,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    driver = Driver(port)
    try:
        wait_for(lambda: _ready(driver), 10)
        # The driver execs the app as soon as the session is asked for.
        exec_ms = time.time() * 1000
        driver.start(os.path.abspath(options.app))
        fcp = wait_for(lambda: driver.run(
            "const p = performance.getEntriesByName('first-contentful-paint')[0];"
            "return p ? performance.timeOrigin + p.startTime : null;"), 30, 0.05)
        ready = wait_for(lambda: driver.run(
            "return document.querySelector('.app-title') ? Date.now() : null;"), 30, 0.02)
        time.sleep(options.settle)
        pss = {}
        for pid in descendants(driver_process.pid):
            name = process_name(pid)
            pss[name] = pss.get(name, 0) + pss_kib(pid)
        print(json.dumps({
            "fcp_ms": round(fcp - exec_ms) if fcp else None,
            "ready_ms": round(ready - exec_ms) if ready else None,
            "pss_kib": pss,
        }))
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
    return 0


if __name__ == "__main__":
    sys.exit(main())
