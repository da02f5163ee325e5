#!/usr/bin/env bash
# Our GetMD5HashFromFile beside md5sum on the same 256 MiB file, in the same run, with a warm
# page cache: both timed as whole processes, best of several rounds, and the ratio of our
# throughput to md5sum's. Builds nothing: give the built bench program as $1 (Release).
#   bash bench/md5_vs_md5sum.sh build-bench/bench/md5_bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build-bench/bench/md5_bench}"
ROUNDS="${2:-7}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
file="$dir/bundle.bin"
head -c $((256 << 20)) /dev/urandom >"$file"
cat "$file" >/dev/null  # warm

now() { date +%s%N; }
best_ours="" best_theirs=""
for ((i = 0; i < ROUNDS; i++)); do
  t0="$(now)"; theirs_hex="$(md5sum "$file" | cut -d' ' -f1)"; t1="$(now)"
  ours_hex="$("$BIN" --md5-file="$file" | cut -d' ' -f1)"; t2="$(now)"
  [[ "$ours_hex" == "$theirs_hex" ]] || { echo "digests differ: $ours_hex vs $theirs_hex" >&2; exit 1; }
  a=$((t2 - t1)) b=$((t1 - t0))
  [[ -z "$best_ours" || $a -lt $best_ours ]] && best_ours=$a
  [[ -z "$best_theirs" || $b -lt $best_theirs ]] && best_theirs=$b
done
awk -v a="$best_ours" -v b="$best_theirs" -v n="$ROUNDS" 'BEGIN {
  mb = 256 * 1048576 / 1e6
  printf "%-8s %10s %10s\n", "", "best s", "MB/s"
  printf "%-8s %10.3f %10.1f\n", "ours", a / 1e9, mb / (a / 1e9)
  printf "%-8s %10.3f %10.1f\n", "md5sum", b / 1e9, mb / (b / 1e9)
  printf "ratio (ours / md5sum throughput, best of %d): %.3f\n", n, b / a
}'
