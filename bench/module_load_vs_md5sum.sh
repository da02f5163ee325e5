#!/usr/bin/env bash
# The game init's module load (hash, read, load, bind) of a 20 MiB module beside md5sum of the
# same file, in the same run, warm page cache, one load per process as in the launcher: best of
# several rounds of each step, and md5sum's time over ours (1.0: the load costs what the hash
# costs). Builds nothing: give the Release build folder as $1.
#   bash bench/module_load_vs_md5sum.sh build-bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-bench}"
ROUNDS="${2:-9}"
BIN="$BUILD/bench/module_load_bench"
MODULE="$BUILD/bench/modules/bench_module_20m.so"
[[ -x "$BIN" && -f "$MODULE" ]] || { echo "no bench program or module under $BUILD (build with LAUNCHER_BENCH=ON)" >&2; exit 1; }
cat "$MODULE" >/dev/null  # warm

now() { date +%s%N; }
best_md5sum=""
results="$(mktemp)"
trap 'rm -f "$results"' EXIT
for ((i = 0; i < ROUNDS; i++)); do
  t0="$(now)"; theirs="$(md5sum "$MODULE" | cut -d' ' -f1)"; t1="$(now)"
  line="$("$BIN" --module="$MODULE")"
  [[ "${line%% *}" == "$theirs" ]] || { echo "digests differ: ${line%% *} vs $theirs" >&2; exit 1; }
  echo "$line" >>"$results"
  d=$((t1 - t0))
  [[ -z "$best_md5sum" || $d -lt $best_md5sum ]] && best_md5sum=$d
done
size="$(stat -c %s "$MODULE")"
awk -v m="$best_md5sum" -v n="$ROUNDS" -v size="$size" '
  { for (k = 2; k <= 6; k++) if (NR == 1 || $k < best[k]) best[k] = $k }
  END {
    printf "module of %.1f MiB, best of %d rounds (ms)\n", size / 1048576, n
    printf "  hash %.1f  read %.1f  load %.1f  bind %.3f  total %.1f\n", best[2] * 1e3, best[3] * 1e3, best[4] * 1e3, best[5] * 1e3, best[6] * 1e3
    printf "  md5sum (whole process) %.1f\n", m / 1e6
    printf "ratio (md5sum time / our whole load): %.3f\n", (m / 1e9) / best[6]
    printf "share of the hash in our load: %.0f%%\n", 100 * best[2] / best[6]
  }' "$results"
