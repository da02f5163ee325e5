#!/usr/bin/env bash
# The patch update (bench/patch_update_bench: AppUpdatePatchMgr with its five download slots)
# beside peers on the same files in the same run, over HTTPS from one local nginx on 127.0.0.1
# with a CA and a server certificate made for the run:
#   1. 200 x 1 MiB and 5 x 50 MiB, frames back to back, against aria2c -j5 (or, where aria2c is not
#      installed, curl --parallel --parallel-max 5): the throughput ratio ours/peer.
#   2. 10k x 10 KiB at 60 frames a second: files per second against the frame clock's bound. A
#      slot's next download starts at the end of the frame in which its last one completed, and a
#      completion reaches the main thread at the start of a frame: at most one file per slot per
#      frame, 5 x 60 = 300 files a second.
#   3. The check of a 2 GiB store (20 x 100 MiB, empty record), frames back to back, against
#      md5sum on the same files (page cache warm for both): the ratio md5sum time / ours, and the
#      longest frame of the check (six files are hashed between two frames).
# Ours is timed from the first download's start to the last one's end (the check by its own
# clock); the peers as whole processes. Builds nothing: give the bench folder of a Release build.
#   BUILD_DIR=build-bench BUILD_TARGETS=patch_update_bench bash scripts/build -DCMAKE_BUILD_TYPE=Release
#   bash bench/patch_update_vs_peers.sh build-bench/bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/local_nginx.sh
BIN="${1:-build-bench/bench}/patch_update_bench"
ROUNDS="${2:-2}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
for tool in nginx curl openssl md5sum split; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done
peer="curl"
if command -v aria2c >/dev/null; then
  peer="aria2c"
else
  echo "note: aria2c is not installed here; the download peer is curl --parallel --parallel-max 5" >&2
fi

dir="$(mktemp -d)"
cleanup() {
  stop_nginx "$dir"
  rm -rf "$dir"
}
trap cleanup EXIT

make_loopback_certs "$dir"

res="$dir/www/patch/Resources"
mkdir -p "$res"
# make_set VERSION COUNT SIZE: COUNT random files of SIZE bytes named by their MD5, and the list.
make_set() {
  local version="$1" count="$2" size="$3" work="$dir/gen-$1"
  mkdir -p "$work"
  head -c $((count * size)) /dev/urandom | (cd "$work" && split -b "$size" -a 6 -d - part_)
  printf '%s\n' "$version" >"$res/version_$version"
  (cd "$work" && md5sum part_*) | while read -r md5 file; do
    mv "$work/$file" "$res/$md5"
    printf 'bench/%s\t%s\t%s\t0\t0\n' "$file" "$md5" "$size" >>"$res/version_$version"
  done
  rmdir "$work"
}
make_set 1.0.0.2 200 $((1 << 20))
make_set 1.0.0.3 5 $((50 << 20))
make_set 1.0.0.4 10000 10240
chmod -R a+rX "$dir/www"
cat "$res"/* >/dev/null  # warm the page cache

start_nginx "$dir" "$dir/www" "$dir/server.pem" "$dir/server.key"
base="https://127.0.0.1:$NGINX_PORT/patch/"
for ((i = 0; i < 100; i++)); do curl -sf --cacert "$dir/ca.pem" -o /dev/null "${base}Resources/version_1.0.0.2" && break; sleep 0.05; done

now() { date +%s%N; }
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
run_peer() {  # VERSION OUT
  local version="$1" out="$2" list="$dir/peer-$1.txt"
  rm -rf "$out" && mkdir -p "$out"
  if [[ ! -s "$list" ]]; then
    tail -n +2 "$res/version_$version" | cut -f2 | while read -r md5; do
      if [[ "$peer" == aria2c ]]; then
        printf '%s\n  out=%s\n' "${base}Resources/$md5" "$md5"
      else
        printf 'url = "%s"\noutput = "%s"\n' "${base}Resources/$md5" "$out/$md5"
      fi
    done >"$list"
  fi
  if [[ "$peer" == aria2c ]]; then
    aria2c -q -j5 -x1 --ca-certificate="$dir/ca.pem" --allow-overwrite=true --auto-file-renaming=false \
      -d "$out" -i "$list"
  else
    curl -sf --no-progress-meter --cacert "$dir/ca.pem" --parallel --parallel-max 5 -K "$list"
  fi
}

echo "== downloads, five at a time, frames back to back; peer: $peer"
printf '%-10s %-6s %12s %12s %12s %8s\n' "set" "round" "ours MB/s" "$peer MB/s" "ours s" "ratio"
for spec in "1.0.0.2:200x1MiB" "1.0.0.3:5x50MiB"; do
  version="${spec%%:*}" label="${spec#*:}"
  bytes=$(awk -F'\t' 'NR > 1 { s += $3 } END { print s }' "$res/version_$version")
  for ((r = 1; r <= ROUNDS; r++)); do
    rm -rf "$dir/data"
    line="$("$BIN" --base="$base" --res="$version" --data="$dir/data" --ca="$dir/ca.pem" --downloads-only)"
    ours_s="$(field "$line" download_s)"
    t0="$(now)"; run_peer "$version" "$dir/out"; t1="$(now)"
    awk -v label="$label" -v r="$r" -v b="$bytes" -v o="$ours_s" -v p="$(((t1 - t0) / 1000))" 'BEGIN {
      p /= 1e6; printf "%-10s %-6s %12.1f %12.1f %12.3f %8.2f\n", label, r, b / 1048576 / o, b / 1048576 / p, o, p / o }'
  done
done
rm -rf "$dir/out"

echo "== 10k x 10 KiB at 60 frames a second (bound: 5 slots x 60 frames = 300 files/s)"
rm -rf "$dir/data"
line="$("$BIN" --base="$base" --res=1.0.0.4 --data="$dir/data" --ca="$dir/ca.pem" --fps=60 --downloads-only)"
echo "files=$(field "$line" files) download_s=$(field "$line" download_s) files_per_s=$(field "$line" files_per_s)"
rm -rf "$dir/data"

echo "== the check of a 2 GiB store (20 x 100 MiB, empty record) against md5sum"
store="$dir/check/Patches"
mkdir -p "$store"
(cd "$store" && head -c $((20 * 100 << 20)) /dev/urandom | split -b $((100 << 20)) -a 2 -d - part_)
printf '1.0.0.9\n' >"$store/version"
(cd "$store" && md5sum part_*) | while read -r md5 file; do
  mv "$store/$file" "$store/$md5"
  printf 'bench/%s\t%s\t%s\t0\t0\n' "$file" "$md5" $((100 << 20)) >>"$store/version"
done
files=$(tail -n +2 "$store/version" | cut -f2)
printf '%-6s %10s %10s %8s %18s\n' "round" "ours s" "md5sum s" "ratio" "longest frame ms"
for ((r = 1; r <= ROUNDS; r++)); do
  t0="$(now)"; (cd "$store" && md5sum $files >/dev/null); t1="$(now)"
  line="$("$BIN" --check --data="$dir/check")"
  awk -v r="$r" -v o="$(field "$line" check_s)" -v m="$(((t1 - t0) / 1000))" -v f="$(field "$line" max_check_frame_ms)" \
    'BEGIN { m /= 1e6; printf "%-6s %10.3f %10.3f %8.2f %18s\n", r, o, m, m / o, f }'
done
