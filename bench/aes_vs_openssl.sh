#!/usr/bin/env bash
# Our AES-128-ECB throughput (reused encryptor, one padded message a call) beside
# `openssl speed -evp aes-128-ecb` (one context, bare updates) at 16 B and 16 KiB, and the ratio.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   bash bench/aes_vs_openssl.sh build-bench/bench/crypto_bench
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build-bench/bench/crypto_bench}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

ours_json="$("$BIN" --benchmark_filter='BM_AesEcb128Reused/(16|16384)$' --benchmark_format=json \
  --benchmark_min_time=2 2>/dev/null)"
ours() { jq -r --arg n "BM_AesEcb128Reused/$1" '.benchmarks[] | select(.name == $n) | .MB_per_s' <<<"$ours_json"; }

# Machine-readable line: +F:<n>:AES-128-ECB:<bytes/s at 16>:<64>:<256>:<1024>:<8192>:<16384>
f_line="$(openssl speed -evp aes-128-ecb -seconds 2 -mr 2>/dev/null | grep '^+F:')"
theirs() { awk -F: -v col="$1" '{ printf "%.1f", $col / 1e6 }' <<<"$f_line"; }

printf '%-10s %14s %14s %8s\n' "block" "ours MB/s" "openssl MB/s" "ratio"
for pair in "16:4" "16384:9"; do
  size="${pair%%:*}"
  a="$(ours "$size")"
  b="$(theirs "${pair##*:}")"
  awk -v s="$size" -v a="$a" -v b="$b" 'BEGIN { printf "%-10s %14.1f %14.1f %8.2f\n", s " B", a, b, a / b }'
done
