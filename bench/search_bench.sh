#!/usr/bin/env bash
# Times our grep and glob tools against ripgrep and fd on a large source tree, and grep
# against ripgrep on one 1 GiB log; and grep on a folder whose answer is full before a
# 20 GiB log against the same folder without the log.
#
#   bench/search_bench.sh [--build-dir DIR] [--runs N] [--previous-build DIR]
#
# The corpus is Debian's linux-source-6.1 package unpacked once into bench/cache/linux;
# when that package cannot be installed, a generated tree of 60,000 files is used instead.
# With --previous-build, the tools of another build folder (an earlier version, say) are
# timed against ours on the same corpus as well.
# Every command runs once to warm the page cache, then N timed runs in turns with its rival
# (so a busy moment on the machine hits both alike); the best run of each counts.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD_DIR=build
RUNS=5
PREVIOUS_BUILD=
while (($#)); do
  case $1 in
    --build-dir) BUILD_DIR=$2; shift 2 ;;
    --runs) RUNS=$2; shift 2 ;;
    --previous-build) PREVIOUS_BUILD=$2; shift 2 ;;
    *) echo "usage: $0 [--build-dir DIR] [--runs N] [--previous-build DIR]" >&2; exit 2 ;;
  esac
done

CACHE=bench/cache
mkdir -p "$CACHE"

prepare_linux_source() {
  [[ -d $CACHE/linux ]] && return 0
  local tarball
  tarball=$(ls /usr/src/linux-source-6.1*.tar.xz 2>/dev/null | head -n1 || true)
  if [[ -z $tarball ]]; then
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo=sudo
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq >/dev/null 2>&1 || true
    $sudo apt-get install -y -qq --no-install-recommends linux-source-6.1 >/dev/null 2>&1 || return 1
    tarball=$(ls /usr/src/linux-source-6.1*.tar.xz 2>/dev/null | head -n1 || true)
    [[ -n $tarball ]] || return 1
  fi
  echo "unpacking $tarball into $CACHE/linux"
  rm -rf "$CACHE/linux.tmp" && mkdir -p "$CACHE/linux.tmp"
  tar -xJf "$tarball" -C "$CACHE/linux.tmp" --strip-components=1
  mv "$CACHE/linux.tmp" "$CACHE/linux"
}

prepare_generated_tree() {
  [[ -d $CACHE/generated ]] && return 0
  echo "generating a tree of 60,000 files in $CACHE/generated"
  python3 - "$CACHE/generated.tmp" <<'PY'
import os, random, sys
root = sys.argv[1]
rng = random.Random(42)
words = ("alpha beta gamma delta kernel buffer device driver mutex queue page cache "
         "inode socket timer region struct return static const unsigned int").split()
for d in range(600):
    folder = os.path.join(root, f"dir{d // 30:02d}", f"sub{d:03d}")
    os.makedirs(folder, exist_ok=True)
    for f in range(100):
        ext = (".c", ".h", ".txt", ".md")[f % 4]
        with open(os.path.join(folder, f"file{f:03d}{ext}"), "w") as out:
            for _ in range(rng.randint(20, 400)):
                out.write(" ".join(rng.choice(words) for _ in range(rng.randint(3, 12))) + "\n")
PY
  mv "$CACHE/generated.tmp" "$CACHE/generated"
}

# One log of 1 GiB: short lines, as an application writes them, in a block of 65,536
# different lines repeated.
prepare_big_log() {
  [[ -f $CACHE/big.log ]] && return 0
  echo "writing a 1 GiB log to $CACHE/big.log"
  python3 - "$CACHE/big.log.tmp" <<'PY'
import random, sys
rng = random.Random(7)
levels = ["INFO"] * 12 + ["DEBUG"] * 6 + ["WARN", "ERROR"]
paths = ["/api/orders", "/api/users", "/static/app.js", "/health", "/api/cart/items"]
lines = []
for i in range(65536):
    lines.append(f"2026-12-17 {i // 3600 % 24:02d}:{i // 60 % 60:02d}:{i % 60:02d}.{rng.randrange(1000):03d} "
                 f"{rng.choice(levels):5} [worker-{rng.randrange(16)}] {rng.choice(paths)} "
                 f"status={rng.choice([200, 200, 200, 304, 404, 500])} took={rng.randrange(1, 900)}ms "
                 f"request_id={rng.getrandbits(64):016x}\n")
block = "".join(lines).encode()
with open(sys.argv[1], "wb") as out:
    for _ in range((1 << 30) // len(block) + 1):
        out.write(block)
PY
  mv "$CACHE/big.log.tmp" "$CACHE/big.log"
}
prepare_big_log

# Two folders whose answer fills in their first file: one also holds a sparse 20 GiB log
# (NULs, a line every MiB), which a search may take up ahead of need but must not finish.
prepare_answer_first() {
  [[ -f $CACHE/answer_first_with_log/e_big.log ]] && return 0
  echo "writing $CACHE/answer_first and $CACHE/answer_first_with_log (a sparse 20 GiB log)"
  rm -rf "$CACHE/answer_first" "$CACHE/answer_first_with_log"
  mkdir -p "$CACHE/answer_first"
  for i in $(seq 1 60); do echo "NEEDLE $i"; done >"$CACHE/answer_first/a.txt"
  for f in b c d; do echo hay >"$CACHE/answer_first/$f.txt"; done
  cp -r "$CACHE/answer_first" "$CACHE/answer_first_with_log"
  python3 - "$CACHE/answer_first_with_log/e_big.log" <<'PY'
import sys
mib, size = 1 << 20, 20 << 30
with open(sys.argv[1], "wb") as out:
    for at in range(mib - 1, size, mib):
        out.seek(at)
        out.write(b"\n")
PY
}
prepare_answer_first

if prepare_linux_source; then
  CORPUS=$CACHE/linux
else
  echo "linux-source-6.1 is not available; using a generated tree"
  prepare_generated_tree
  CORPUS=$CACHE/generated
fi
CORPUS=$(cd "$CORPUS" && pwd)
BIG_LOG=$(cd "$CACHE" && pwd)/big.log
ANSWER_FIRST=$(cd "$CACHE" && pwd)/answer_first

if [[ ${PREPARE_ONLY:-} == 1 ]]; then exit 0; fi

cmake --build "$BUILD_DIR" --target tandri_search_bench >/dev/null
DRIVER=$BUILD_DIR/bench/tandri_search_bench
RG=$(command -v rg)
FD=$(command -v fdfind || command -v fd)

# Wall time of one run in nanoseconds (output discarded).
time_once() {
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1 || true
  t1=$(date +%s%N)
  echo $((t1 - t0))
}

# Runs our command and theirs in turns (so that a busy moment hits both alike), N times
# each after one warm-up run, and reports the best time of each and their ratio.
#   compare NAME OTHER_NAME -- OUR COMMAND... -- THEIR COMMAND...
compare() {
  local name=$1 other=$2
  shift 3
  local ours=() theirs=()
  while [[ $1 != -- ]]; do ours+=("$1"); shift; done
  shift
  theirs=("$@")
  local best_ours=0 best_theirs=0 t
  "${ours[@]}" >/dev/null 2>&1 || true
  "${theirs[@]}" >/dev/null 2>&1 || true
  for ((i = 0; i < RUNS; i++)); do
    t=$(time_once "${ours[@]}")
    if ((best_ours == 0 || t < best_ours)); then best_ours=$t; fi
    t=$(time_once "${theirs[@]}")
    if ((best_theirs == 0 || t < best_theirs)); then best_theirs=$t; fi
  done
  awk -v name="$name" -v ours="$best_ours" -v theirs="$best_theirs" -v other="$other" \
    'BEGIN { printf "%-28s ours %6.3fs   %-8s %6.3fs   ratio %.2f\n", name, ours / 1e9, other, theirs / 1e9, ours / theirs }'
}

LIMIT=100000000
RARE_LITERAL=zzq_never_here_xq
REGEX='spin_lock_irq(save|restore)\(&[a-z_]+->lock'

echo "corpus: $CORPUS ($(find "$CORPUS" -type f | wc -l) files)"
echo "result lines: grep literal $("$DRIVER" grep "$CORPUS" "$RARE_LITERAL" "$LIMIT" | tail -n1)," \
  "grep regex $("$DRIVER" grep "$CORPUS" "$REGEX" "$LIMIT" | tail -n1)," \
  "glob $("$DRIVER" glob "$CORPUS" '**/*.c' "$LIMIT" | tail -n1)"

RG_ARGS=(--no-ignore --hidden --follow --no-messages --line-number --no-heading --color never)
compare "grep rare literal" rg -- "$DRIVER" grep "$CORPUS" "$RARE_LITERAL" "$LIMIT" \
  -- "$RG" "${RG_ARGS[@]}" -e "$RARE_LITERAL" "$CORPUS"
compare "grep regex" rg -- "$DRIVER" grep "$CORPUS" "$REGEX" "$LIMIT" \
  -- "$RG" "${RG_ARGS[@]}" -e "$REGEX" "$CORPUS"
compare "glob **/*.c" fdfind -- "$DRIVER" glob "$CORPUS" '**/*.c' "$LIMIT" \
  -- "$FD" --unrestricted --follow --glob '*.c' "$CORPUS"
compare "grep 1 GiB log, rare literal" rg -- "$DRIVER" grep "$BIG_LOG" "$RARE_LITERAL" "$LIMIT" \
  -- "$RG" "${RG_ARGS[@]}" -e "$RARE_LITERAL" "$BIG_LOG"
compare "grep full before 20 GiB log" no-log -- "$DRIVER" grep "${ANSWER_FIRST}_with_log" NEEDLE 50 \
  -- "$DRIVER" grep "$ANSWER_FIRST" NEEDLE 50

if [[ -n $PREVIOUS_BUILD ]]; then
  cmake --build "$PREVIOUS_BUILD" --target tandri_search_bench >/dev/null
  PREVIOUS=$PREVIOUS_BUILD/bench/tandri_search_bench
  compare "grep rare literal" previous -- "$DRIVER" grep "$CORPUS" "$RARE_LITERAL" "$LIMIT" \
    -- "$PREVIOUS" grep "$CORPUS" "$RARE_LITERAL" "$LIMIT"
  compare "grep regex" previous -- "$DRIVER" grep "$CORPUS" "$REGEX" "$LIMIT" \
    -- "$PREVIOUS" grep "$CORPUS" "$REGEX" "$LIMIT"
fi
