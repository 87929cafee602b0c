#!/usr/bin/env python3
"""One start of the real app under the current X display, on a fresh data folder: prints the
time from exec to the page's first contentful paint and to the task view, and the PSS of the
app and its WebKit processes once the task view is up.

    startup_probe.py --app build/quorvel-tandri [--mode direct|driver] [--driver PATH]

"direct" (the default) starts the app as a user does and reads the page's start-up marks from
the lines the app prints when TANDRI_STARTUP_PROBE is set. "driver" starts it through
WebKitWebDriver, which keeps the view's default hardware-acceleration policy and adds the
driver's own session set-up, so it is not what a user gets.

Output: one JSON line {"navigation_ms": …, "fcp_ms": …, "ready_ms": …, "cpu_ms": …,
"pss_kib": {"quorvel-tandri": …, …}}.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "shell"))
from app_process import DirectStart, descendants, fresh_environment, process_name  # noqa: E402
from window_driver import Driver, _ready, free_port, wait_for  # noqa: E402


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


def since(start_ms, at_ms):
    return round(at_ms - start_ms) if at_ms else None


def run_direct(app, settle):
    with DirectStart(app) as start:
        marks = start.wait_for_marks(["first-contentful-paint", "task-view"])
        pss, cpu = {}, None
        if "task-view" in marks:
            time.sleep(settle)
            pids = start.pids()
            pss = pss_by_name(pids)
            cpu = round(sum(cpu_ms(pid) for pid in pids))
    return {
        "navigation_ms": since(start.exec_ms, marks.get("navigation-start")),
        "fcp_ms": since(start.exec_ms, marks.get("first-contentful-paint")),
        "ready_ms": since(start.exec_ms, marks.get("task-view")),
        "cpu_ms": cpu,
        "pss_kib": pss,
    }


def run_driver(app, driver_path, settle):
    home = tempfile.TemporaryDirectory(prefix="tandri-bench-")
    port = free_port()
    driver_process = subprocess.Popen([driver_path, f"--port={port}"],
                                      env=fresh_environment(home.name),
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
    finally:
        driver.stop(driver_process)
    return {"fcp_ms": since(exec_ms, fcp), "ready_ms": since(exec_ms, ready), "pss_kib": pss}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--mode", choices=("direct", "driver"), default="direct")
    parser.add_argument("--driver", default="/usr/bin/WebKitWebDriver")
    parser.add_argument("--settle", type=float, default=2.0,
                        help="seconds to wait after the task view is up before reading PSS")
    options = parser.parse_args()

    app = os.path.abspath(options.app)
    if options.mode == "direct":
        result = run_direct(app, options.settle)
    else:
        result = run_driver(app, options.driver, options.settle)
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
