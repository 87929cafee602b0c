#!/usr/bin/env bash
# Start-up benchmark of the real app (not a test): starts it under Xvfb on a fresh data
# folder several times and reports the time from exec to the page's first contentful
# paint (and to the task view), and the PSS of the app and its WebKit processes.
#
#   bench/app_startup.sh [RUNS] [direct|driver]
#
# BUILD_DIR (default build/) must hold quorvel-tandri. "direct" (the default) starts the app
# as a user does; "driver" starts it through WebKitWebDriver (see startup_probe.py).
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
MODE=${2:-direct}
APP=${BUILD_DIR:-build}/quorvel-tandri
[[ -x $APP ]] || { echo "app_startup: no $APP; build with the shell first" >&2; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((i = 1; i <= RUNS; i++)); do
  xvfb-run -a -s "-screen 0 1400x1000x24" python3 bench/startup_probe.py --app "$APP" --mode "$MODE" >>"$results"
done

python3 - "$results" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
def row(label, values, unit):
    values = [v for v in values if v is not None]
    print(f"{label:<28} median {statistics.median(values):>8.0f} {unit}   "
          f"min {min(values):>8.0f}   max {max(values):>8.0f}   ({len(values)} runs)")
if any(r.get("navigation_ms") is not None for r in runs):
    row("exec -> page load starts", [r.get("navigation_ms") for r in runs], "ms")
row("exec -> first contentful paint", [r["fcp_ms"] for r in runs], "ms")
row("exec -> task view", [r["ready_ms"] for r in runs], "ms")
if any(r.get("cpu_ms") is not None for r in runs):
    row("CPU time, all processes", [r.get("cpu_ms") for r in runs], "ms")
names = sorted({n for r in runs for n in r["pss_kib"]})
for name in names:
    row(f"PSS {name}", [r["pss_kib"].get(name, 0) / 1024 for r in runs], "MiB")
row("PSS total", [sum(r["pss_kib"].values()) / 1024 for r in runs], "MiB")
PY
