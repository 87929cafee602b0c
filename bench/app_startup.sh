#!/usr/bin/env bash
# Start-up benchmark of the real app (not a test): starts it under Xvfb on a fresh data
# folder several times and reports the time from exec to the page's first contentful
# paint (and to the ready page), and the PSS of the app and its WebKit processes.
#
#   bench/app_startup.sh [RUNS]        (BUILD_DIR, default build/, must hold quorvel-tandri)
set -euo pipefail
cd "$(dirname "$0")/.."
RUNS=${1:-5}
APP=${BUILD_DIR:-build}/quorvel-tandri
[[ -x $APP ]] || { echo "app_startup: no $APP; build with the shell first" >&2; exit 1; }

results=$(mktemp)
trap 'rm -f "$results"' EXIT
for ((i = 1; i <= RUNS; i++)); do
  xvfb-run -a -s "-screen 0 1400x1000x24" python3 bench/startup_probe.py --app "$APP" >>"$results"
done

python3 - "$results" <<'PY'
import json, statistics, sys
runs = [json.loads(line) for line in open(sys.argv[1]) if line.strip()]
def row(label, values, unit):
    values = [v for v in values if v is not None]
    print(f"{label:<28} median {statistics.median(values):>8.0f} {unit}   "
          f"min {min(values):>8.0f}   max {max(values):>8.0f}   ({len(values)} runs)")
row("exec -> first contentful paint", [r["fcp_ms"] for r in runs], "ms")
row("exec -> page ready", [r["ready_ms"] for r in runs], "ms")
names = sorted({n for r in runs for n in r["pss_kib"]})
for name in names:
    row(f"PSS {name}", [r["pss_kib"].get(name, 0) / 1024 for r in runs], "MiB")
row("PSS total", [sum(r["pss_kib"].values()) / 1024 for r in runs], "MiB")
PY
