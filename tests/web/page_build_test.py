#!/usr/bin/env python3
"""The page's build steps with the Makefile generator, in a small build of this tree (no
window, tests or benchmarks) in a temporary folder. Each step belongs to one target only: a
step copied into a second target runs twice at once in a parallel build, and two Vite builds
(or two `npm ci`) then share one folder. A changed page is built once and embedded again.

    page_build_test.py <cmake> <source folder>
"""
import glob
import os
import subprocess
import sys
import tempfile

FAILURES = []

# Each step's comment, and the one target whose rules may run it.
OWNERS = [
    ("Checking the page's npm packages", "tandri_web"),
    ("Building the page", "tandri_web"),
    ("Embedding the page", "tandri_shell_base"),
]


def check(label, ok, detail=""):
    print(f"{'ok  ' if ok else 'FAIL'} {label}{': ' + detail if detail else ''}")
    if not ok:
        FAILURES.append(label)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True, timeout=600)
    if result.returncode != 0:
        print(result.stdout + result.stderr)
        sys.exit(f"failed: {' '.join(args)}")
    return result.stdout


def configure(cmake, source, build, origin):
    run([cmake, "-S", source, "-B", build, "-G", "Unix Makefiles", "-DTANDRI_BUILD_SHELL=OFF",
         "-DTANDRI_BUILD_TESTS=OFF", "-DTANDRI_BUILD_BENCH=OFF",
         f"-DTANDRI_GATEWAY_ORIGIN={origin}"])


def build_steps(cmake, build, label, expected):
    log = run([cmake, "--build", build, "-j2", "--target", "tandri_shell_base"])
    counts = {step: sum(step in line for line in log.splitlines()) for step, _ in OWNERS[1:]}
    check(label, counts == expected, str(counts))


def main():
    cmake, source = sys.argv[1], os.path.abspath(sys.argv[2])
    with tempfile.TemporaryDirectory(prefix="tandri-page-build-") as build:
        configure(cmake, source, build, "https://one.example")
        for step, owner in OWNERS:
            targets = sorted(
                os.path.basename(os.path.dirname(path))[: -len(".dir")]
                for path in glob.glob(os.path.join(build, "CMakeFiles", "*.dir", "build.make"))
                if step in open(path).read())
            check(f"'{step}' runs in {owner} only", targets == [owner], str(targets))

        build_steps(cmake, build, "a new folder builds and embeds the page once",
                    {"Building the page": 1, "Embedding the page": 1})
        build_steps(cmake, build, "nothing changed: neither step runs",
                    {"Building the page": 0, "Embedding the page": 0})

        # The gateway origin is an input of the page kept in the build folder, so changing it
        # stands for an edited page without touching the source tree.
        configure(cmake, source, build, "https://two.example")
        build_steps(cmake, build, "a changed page is built and embedded again, once each",
                    {"Building the page": 1, "Embedding the page": 1})
        page = "".join(open(path).read() for path in
                       glob.glob(os.path.join(build, "web", "dist", "**", "*.js"), recursive=True))
        check("the rebuilt page has the new origin",
              "two.example" in page and "one.example" not in page)

    if FAILURES:
        sys.exit(f"{len(FAILURES)} failed: {', '.join(FAILURES)}")


if __name__ == "__main__":
    main()
