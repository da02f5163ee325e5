#!/usr/bin/env bash
# The update's bundle transport (BundleUpdate::DownloadFile) beside the curl program on the same
# 200 MiB bundle in the same run, over HTTPS from one local nginx on 127.0.0.1 with a CA and a
# server certificate made for the run. Our frames run back to back; both sides are timed as whole
# processes. Then the same download at 60 frames a second on the wall clock, for the main
# thread's busy time per frame (the handler writes every chunk on the main thread).
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   BUILD_DIR=build-bench BUILD_TARGETS=download_file_bench bash scripts/build -DCMAKE_BUILD_TYPE=Release
#   bash bench/download_file_vs_curl.sh build-bench/bench/download_file_bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/local_nginx.sh
BIN="${1:-build-bench/bench/download_file_bench}"
ROUNDS="${2:-3}"
SIZE=$((200 << 20))
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
for tool in nginx curl openssl md5sum; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done

dir="$(mktemp -d)"
cleanup() {
  stop_nginx "$dir"
  rm -rf "$dir"
}
trap cleanup EXIT

# A CA of the run and a server certificate for 127.0.0.1 signed by it.
make_loopback_certs "$dir"

mkdir -p "$dir/www/patch/Resources" "$dir/data" "$dir/out"
head -c "$SIZE" /dev/urandom >"$dir/bundle.bin"
md5="$(md5sum "$dir/bundle.bin" | cut -d' ' -f1)"
mv "$dir/bundle.bin" "$dir/www/patch/Resources/$md5"
cat "$dir/www/patch/Resources/$md5" >/dev/null  # warm the page cache
chmod -R a+rX "$dir/www"

start_nginx "$dir" "$dir/www" "$dir/server.pem" "$dir/server.key"
base="https://127.0.0.1:$NGINX_PORT/patch/"
url="${base}Resources/$md5"
for ((i = 0; i < 100; i++)); do curl -sf --cacert "$dir/ca.pem" -o /dev/null -r 0-0 "$url" && break; sleep 0.05; done

now() { date +%s%N; }
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
ours() { "$BIN" --base="$base" --md5="$md5" --size="$SIZE" --data="$dir/data" --ca="$dir/ca.pem" "$@"; }

printf '%-6s %14s %14s %8s\n' "round" "200MiB ours" "curl" "ratio"
for ((r = 1; r <= ROUNDS; r++)); do
  rm -rf "$dir/data/"* "$dir/out/"*
  t0="$(now)"; ours >/dev/null; t1="$(now)"
  if ((r == 1)); then
    [[ "$(md5sum "$dir/data/Patches/$md5" | cut -d' ' -f1)" == "$md5" ]] || { echo "our copy differs" >&2; exit 1; }
  fi
  t2="$(now)"; curl -sf --cacert "$dir/ca.pem" -o "$dir/out/curl.bin" "$url"; t3="$(now)"
  [[ "$(stat -c %s "$dir/out/curl.bin")" == "$SIZE" ]] || { echo "curl's copy is short" >&2; exit 1; }
  awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) -v r="$r" -v n="$SIZE" 'BEGIN {
    printf "%-6s %9.0f MB/s %9.0f MB/s %8.2f\n", r, n / 1e6 / (a / 1e9), n / 1e6 / (b / 1e9), b / a
  }'
  rm -rf "$dir/data/"*
  paced="$(ours --fps=60)"
  echo "       at 60 frames/s: $(field "$paced" frames) frames, main-thread busy per frame" \
    "median $(field "$paced" busy_median_ms) ms, max $(field "$paced" busy_max_ms) ms"
done
echo "ratio: curl's time / ours (above 1: we are faster)"
