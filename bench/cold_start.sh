#!/usr/bin/env bash
# Cold start to the scene "start" with nothing to update: the launcher alone on the virtual clock
# (--fast), against the demo CDN, from a data folder that a first run brought up to date. Prints
# the frames the boot took until the demo game's component started and the wall time until then
# (best and median of several runs, each a new process). Builds nothing: give the Release build
# folder as $1 (built with the launcher, cdnserver and the demo stores).
#   bash bench/cold_start.sh build-bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD="${1:-build-bench}"
ROUNDS="${2:-9}"
LAUNCHER="$BUILD/apps/launcher/launcher"
CDN="$BUILD/tools/cdnserver"
PACKAGE="$BUILD/demo/package"
[[ -x "$LAUNCHER" && -x "$CDN" && -d "$PACKAGE" ]] || { echo "no launcher, cdnserver or demo package under $BUILD" >&2; exit 1; }

work="$(mktemp -d)"
ready="$work/ready"
"$CDN" --root "$BUILD/demo/cdn" --port 18650 --ready-file "$ready" >/dev/null 2>&1 &
cdn=$!
trap 'kill $cdn 2>/dev/null || true; wait $cdn 2>/dev/null || true; rm -rf "$work"' EXIT
for _ in $(seq 100); do [[ -s "$ready" ]] && break; sleep 0.05; done
[[ -s "$ready" ]] || { echo "the demo CDN did not start on 127.0.0.1:18650" >&2; exit 1; }

data="$work/data"
# The first run downloads the patch: on the wall clock, until the demo game quits.
"$LAUNCHER" --frames 3000 --data "$data" >"$work/first.log" 2>&1
grep -q "the game took over" "$work/first.log" || { echo "the first run did not reach start" >&2; tail -20 "$work/first.log" >&2; exit 1; }

now() { date +%s%N; }
: >"$work/times"
for ((i = 0; i < ROUNDS; i++)); do
  t0="$(now)"
  # Read the launcher's lines as they come; the time is taken when the component reports. On the
  # virtual clock a frame takes microseconds, so the frame budget is large: the boot's requests
  # to the demo CDN take real time while the frames run on.
  frames=""
  while IFS= read -r line; do
    if [[ "$line" == *"the game took over in scene start at frame "* ]]; then
      t1="$(now)"
      frames="${line##*at frame }"; frames="${frames%% *}"
    fi
  done < <("$LAUNCHER" --fast --frames 20000000 --data "$data" 2>&1)
  [[ -n "$frames" ]] || { echo "run $i did not reach start" >&2; exit 1; }
  echo "$frames $(((t1 - t0) / 1000))" >>"$work/times"
done
sort -n -k2 "$work/times" | awk -v n="$ROUNDS" '
  { f[NR] = $1; t[NR] = $2 }
  END {
    m = int((NR + 1) / 2)
    printf "cold start to \"start\", nothing to update, virtual clock, %d runs\n", n
    printf "  frames: %d (best run), %d (median run)\n", f[1], f[m]
    printf "  wall time: best %.1f ms, median %.1f ms\n", t[1] / 1000, t[m] / 1000
  }'
