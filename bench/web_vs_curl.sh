#!/usr/bin/env bash
# Our web requests beside the curl program on the same files in the same run, served by one local
# nginx on 127.0.0.1 (a generated config in a temporary folder): one 1 GiB file through the file
# handler, and 2,000 files of 16 KiB one after another (curl gets all URLs in one invocation, so
# it keeps its connection). Our frames run back to back; both sides are timed as whole processes.
# Then the 1 GiB file once more at 60 frames a second, for the main thread's busy time per frame,
# and once 120 of the small files one after another at 60 frames a second.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   BUILD_DIR=build-bench BUILD_TARGETS=web_request_bench bash scripts/build -DCMAKE_BUILD_TYPE=Release
#   bash bench/web_vs_curl.sh build-bench/bench/web_request_bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/local_nginx.sh
BIN="${1:-build-bench/bench/web_request_bench}"
ROUNDS="${2:-3}"
SMALL=2000
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
for tool in nginx curl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done

dir="$(mktemp -d)"
cleanup() {
  stop_nginx "$dir"
  rm -rf "$dir"
}
trap cleanup EXIT
mkdir -p "$dir/www/small" "$dir/out"
head -c $((1 << 30)) /dev/urandom >"$dir/www/big.bin"
head -c $((SMALL * 16384)) /dev/urandom | split -b 16384 -d -a 5 --additional-suffix=.bin - "$dir/www/small/"
cat "$dir/www/big.bin" "$dir/www/small/"* >/dev/null  # warm the page cache

start_nginx "$dir" "$dir/www"
port="$NGINX_PORT"
base="http://127.0.0.1:$port"
for ((i = 0; i < 100; i++)); do curl -sf -o /dev/null "$base/small/00000.bin" && break; sleep 0.05; done

: >"$dir/urls.cfg"
for ((i = 0; i < SMALL; i++)); do
  printf 'url = "%s/small/%05d.bin"\noutput = "/dev/null"\n' "$base" "$i" >>"$dir/urls.cfg"
done

now() { date +%s%N; }
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average before the first round: $(loadavg) ($(nproc) CPUs)"
big_ratios=""; many_ratios=""
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
printf '%-6s %12s %12s %8s   %12s %12s %8s\n' "round" "1GiB ours" "curl" "ratio" "2000x16K ours" "curl" "ratio"
for ((r = 1; r <= ROUNDS; r++)); do
  rm -f "$dir/out/"*
  t0="$(now)"; big_ours="$("$BIN" --file="$base/big.bin" --out="$dir/out/ours.bin")"; t1="$(now)"
  rm -f "$dir/out/"*
  t2="$(now)"; curl -sf -o "$dir/out/curl.bin" "$base/big.bin"; t3="$(now)"
  [[ "$(stat -c %s "$dir/out/curl.bin")" == $((1 << 30)) ]] || { echo "curl's copy is short" >&2; exit 1; }
  if ((r == 1)); then
    "$BIN" --file="$base/big.bin" --out="$dir/out/ours.bin" >/dev/null
    cmp -s "$dir/out/ours.bin" "$dir/www/big.bin" || { echo "our copy differs" >&2; exit 1; }
  fi
  rm -f "$dir/out/"*
  t4="$(now)"; many_ours="$("$BIN" --many="$base/small/" --count="$SMALL")"; t5="$(now)"
  t6="$(now)"; curl -sf -K "$dir/urls.cfg"; t7="$(now)"
  awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) -v c=$((t5 - t4)) -v d=$((t7 - t6)) -v r="$r" 'BEGIN {
    mb = 1073741824 / 1e6
    printf "%-6s %7.0f MB/s %7.0f MB/s %8.2f   %10.3f s %10.3f s %8.2f\n", r, mb / (a / 1e9), mb / (b / 1e9), b / a,
      c / 1e9, d / 1e9, d / c
  }'
  big_ratios+=" $(awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN { printf "%.3f", b / a }')"
  many_ratios+=" $(awk -v c=$((t5 - t4)) -v d=$((t7 - t6)) 'BEGIN { printf "%.3f", d / c }')"
  echo "       threads (before first, after first, at end): 1 GiB $(field "$big_ours" threads_before)," \
    "$(field "$big_ours" threads_after_first), $(field "$big_ours" threads_after_all);" \
    "2000 files $(field "$many_ours" threads_before), $(field "$many_ours" threads_after_first)," \
    "$(field "$many_ours" threads_after_all)"
  rm -f "$dir/out/"*
  paced="$("$BIN" --file="$base/big.bin" --out="$dir/out/ours.bin" --fps=60)"
  echo "       1 GiB at 60 frames/s: $(field "$paced" frames) frames, main-thread busy per frame" \
    "median $(field "$paced" busy_median_ms) ms, max $(field "$paced" busy_max_ms) ms"
done
# One after another at the frame rate, as game code that awaits each request runs them: a
# request's end is seen at the start of a frame, so each takes at least one frame.
paced="$("$BIN" --many="$base/small/" --count=120 --fps=60)"
echo "120 x 16 KiB one after another at 60 frames/s: $(field "$paced" seconds) s," \
  "$(field "$paced" per_request_us) us per request, $(field "$paced" frames) frames"
echo "ratio: curl's time / ours (above 1: we are faster)"
echo "median ratio over $ROUNDS rounds: 1 GiB $(median "$big_ratios"), 2000 x 16 KiB one after another $(median "$many_ratios")"
echo "load average after the last round: $(loadavg)"
