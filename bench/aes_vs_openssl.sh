#!/usr/bin/env bash
# Our AES-128-ECB throughput (reused encryptor, one padded message a call, into a new Bytes as the
# framework's encryptors return it and into one reused buffer) beside
# `openssl speed -evp aes-128-ecb` (one context, bare updates in place) at 16 B and 16 KiB, and the
# ratio; then the time a call of the one-off text-key forms. Ours are the median of 5 repetitions
# (a single run swings with the machine's load); openssl's is one run of 2 s a size.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   bash bench/aes_vs_openssl.sh build-bench/bench/crypto_bench
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build-bench/bench/crypto_bench}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

ours_json="$("$BIN" --benchmark_filter='BM_AesEcb128Reused(Buffer)?/(16|16384)$|BM_AesTextKey' \
  --benchmark_format=json --benchmark_repetitions=5 --benchmark_min_time=0.5 2>/dev/null)"
# The median aggregate of a benchmark: field $2 of it (MB_per_s, real_time in ns).
median() {
  jq -r --arg n "$1" --arg f "$2" \
    '.benchmarks[] | select(.run_name == $n and .aggregate_name == "median") | .[$f]' <<<"$ours_json"
}

# Machine-readable line: +F:<n>:AES-128-ECB:<bytes/s at 16>:<64>:<256>:<1024>:<8192>:<16384>
f_line="$(openssl speed -evp aes-128-ecb -seconds 2 -mr 2>/dev/null | grep '^+F:')"
theirs() { awk -F: -v col="$1" '{ printf "%.1f", $col / 1e6 }' <<<"$f_line"; }

printf '%-9s %-17s %9s %11s %13s %7s\n' "message" "our output" "ours ns" "ours MB/s" "openssl MB/s" "ratio"
for bench in "BM_AesEcb128Reused:new Bytes" "BM_AesEcb128ReusedBuffer:reused buffer"; do
  for pair in "16:4" "16384:9"; do
    size="${pair%%:*}"
    name="${bench%%:*}/$size"
    a="$(median "$name" MB_per_s)"
    t="$(median "$name" real_time)"
    b="$(theirs "${pair##*:}")"
    awk -v s="$size B" -v form="${bench#*:}" -v t="$t" -v a="$a" -v b="$b" \
      'BEGIN { printf "%-9s %-17s %9.1f %11.1f %13.1f %7.2f\n", s, form, t, a, b, a / b }'
  done
done

echo "one-off text key (EncryptAES), ns a call:"
for pair in "BM_AesTextKeyEncrypt:AESEncrypt(text, key)" "BM_AesTextKeyDecrypt:AESDecrypt(text, key)" \
  "BM_AesTextKeyDecryptBytes:AESDecrypt(bytes, key)" "BM_AesTextKeyEncryptNewKey:AESEncrypt, a new key each call"; do
  printf '  %-38s %8.1f\n' "${pair#*:}" "$(median "${pair%%:*}" real_time)"
done
