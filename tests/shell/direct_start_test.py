#!/usr/bin/env python3
"""The real window started as a user starts it (no driver, so the view has the policy a user
gets) under Xvfb: the page paints and shows the task view, nothing warns, and on a machine
without a GPU the window's process stays off OpenGL while the web process starts with the
environment it was given.

    xvfb-run -a python3 direct_start_test.py build/quorvel-tandri
"""
import os
import sys

from app_process import DirectStart, process_name

FAILURES = []


def check(label, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {label}{': ' + str(detail) if detail and not ok else ''}")
    if not ok:
        FAILURES.append(label)


def mapped_files(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {line.split()[5] for line in f if len(line.split()) > 5}


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        entries = f.read().decode(errors="replace").split("\0")
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def has_render_node():
    try:
        return any(name.startswith("renderD") for name in os.listdir("/dev/dri"))
    except OSError:
        return False


def main():
    app = os.path.abspath(sys.argv[1])
    with DirectStart(app) as start:
        marks = start.wait_for_marks(["first-contentful-paint", "task-view"], timeout=60)
        check("the page paints", "first-contentful-paint" in marks, marks)
        check("the task view shows", "task-view" in marks, marks)

        web = [pid for pid in start.pids()[1:] if process_name(pid) == "WebKitWebProces"]
        check("one web process", len(web) == 1, web)
        if not has_render_node() and web:
            window_files = mapped_files(start.process.pid)
            gl = sorted(f for f in window_files if "_dri.so" in f or "libLLVM" in f)
            check("the window's process loads no GL driver", not gl, gl)
            given = environment(web[0])
            check("the web process gets the environment unchanged",
                  "GDK_GL" not in given and "__EGL_VENDOR_LIBRARY_DIRS" not in given)
        warnings = [line.strip() for line in start.output
                    if "WARNING **" in line or "CRITICAL **" in line]
        check("no warnings", not warnings, warnings)

    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
