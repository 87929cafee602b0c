#!/usr/bin/env python3
"""Start-up failures of the real executable: each one ends the process with status 101 and
its message on stderr before any window exists. No display is given, so start-up that gets
past the store stops there, in the same way."""
import os
import subprocess
import sys
import tempfile

FAILURES = []


def run_app(app, env):
    env = {k: v for k, v in env.items() if k != "DISPLAY" and k != "WAYLAND_DISPLAY"}
    return subprocess.run([app], env=env, capture_output=True, text=True, timeout=30)


def expect(label, result, stderr_start):
    problems = []
    if result.returncode != 101:
        problems.append(f"exit status {result.returncode}")
    if not result.stderr.startswith(stderr_start) or result.stderr.count("\n") != 1:
        problems.append(f"stderr {result.stderr!r}")
    if result.stdout:
        problems.append(f"stdout {result.stdout!r}")
    if problems:
        FAILURES.append(label)
        print(f"FAIL {label}: " + ", ".join(problems))
    else:
        print(f"ok   {label}: {result.stderr.strip()}")


def main():
    app = os.path.abspath(sys.argv[1])
    base = {k: v for k, v in os.environ.items() if not k.startswith("XDG_") and k != "HOME"}

    expect("no data folder", run_app(app, base),
           "Failed to initialize database: Io(\"Could not find data directory\")")

    with tempfile.TemporaryDirectory(prefix="tandri-startup-") as home:
        folder = os.path.join(home, "quorvel-tandri")
        os.makedirs(folder)
        with open(os.path.join(folder, "quorvel-tandri.db"), "wb") as f:
            f.write(b"this is not a database, just some text that fills the header page" * 64)
        env = dict(base, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   HOME=home)
        expect("a data file that is not a database", run_app(app, env),
               "Failed to initialize database: Sqlite(")

    with tempfile.TemporaryDirectory(prefix="tandri-startup-") as home:
        # A folder name that is not UTF-8, and a store that cannot be opened (it is a folder):
        # the message shows the path with U+FFFD for the stray byte.
        data = os.path.join(home, os.fsdecode(b"data\xff"))
        os.makedirs(os.path.join(data, "quorvel-tandri", "quorvel-tandri.db"))
        env = dict(base, XDG_DATA_HOME=data, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   HOME=home)
        expect("a data path that is not UTF-8", run_app(app, env),
               "Failed to initialize database: Sqlite(\"unable to open database file: "
               + home + "/data\ufffd/")

    with tempfile.TemporaryDirectory(prefix="tandri-startup-") as home:
        env = dict(base, XDG_DATA_HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
                   HOME=home)
        expect("no display", run_app(app, env),
               "Failed to run the application: cannot open display: ")

    if FAILURES:
        print(f"{len(FAILURES)} checks failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
