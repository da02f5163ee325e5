#!/usr/bin/env bash
# Our AES-128-ECB throughput (reused encryptor, one padded message a call, into a new Bytes as the
# framework's encryptors return it and into one reused buffer) beside
# `openssl speed -evp aes-128-ecb` (one context, bare updates in place) at 16 B and 16 KiB, and the
# ratio; then the time a call of the one-off text-key forms.
# The machine may be busy with other work, so both sides run in turns, ours and then openssl's, for
# $ROUNDS rounds (5 by default): each figure is the median over the rounds, and the ratio is the
# median of each round's ratio, so that a busy stretch slows both sides of a ratio alike.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   bash bench/aes_vs_openssl.sh build-bench/bench/crypto_bench
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="${1:-build-bench/bench/crypto_bench}"
ROUNDS="${ROUNDS:-5}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
command -v jq >/dev/null || { echo "jq is needed" >&2; exit 1; }

SIZES=(16 16384)
FORMS=("BM_AesEcb128Reused:new Bytes" "BM_AesEcb128ReusedBuffer:reused buffer")
TEXT_KEY=("BM_AesTextKeyEncrypt:AESEncrypt(text, key)" "BM_AesTextKeyDecrypt:AESDecrypt(text, key)"
  "BM_AesTextKeyDecryptBytes:AESDecrypt(bytes, key)" "BM_AesTextKeyEncryptNewKey:AESEncrypt, a new key each call")

# One line a figure: "<key> <value>", every round appended.
samples="$(mktemp)"
trap 'rm -f "$samples"' EXIT

for ((round = 1; round <= ROUNDS; round++)); do
  "$BIN" --benchmark_filter='BM_AesEcb128Reused(Buffer)?/(16|16384)$|BM_AesTextKey' \
    --benchmark_format=json --benchmark_min_time=0.3 2>/dev/null |
    jq -r '.benchmarks[] | "\(.name).ns \(.real_time)", (select(.MB_per_s) | "\(.name).mbs \(.MB_per_s)")' \
      >>"$samples"
  for size in "${SIZES[@]}"; do
    # Machine-readable line: +F:<n>:AES-128-ECB:<bytes a second>
    openssl speed -evp aes-128-ecb -bytes "$size" -seconds 1 -mr 2>/dev/null |
      awk -F: -v s="$size" -v r="$round" '/^\+F:/ { printf "openssl/%s.mbs %f\nopenssl/%s.r%s %f\n", s, $4 / 1e6, s, r, $4 / 1e6 }' \
        >>"$samples"
  done
  # This round's ratios, against this round's openssl figure.
  for form in "${FORMS[@]}"; do
    for size in "${SIZES[@]}"; do
      name="${form%%:*}/$size"
      ours="$(awk -v k="$name.mbs" '$1 == k { v = $2 } END { print v }' "$samples")"
      theirs="$(awk -v k="openssl/$size.r$round" '$1 == k { v = $2 } END { print v }' "$samples")"
      awk -v n="$name" -v a="$ours" -v b="$theirs" 'BEGIN { if (a > 0 && b > 0) printf "%s.ratio %f\n", n, a / b }' >>"$samples"
    done
  done
done

median() {
  awk -v k="$1" '$1 == k { print $2 }' "$samples" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR == 0) print "nan"; else if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

echo "medians of $ROUNDS rounds, ours then openssl's in each"
printf '%-9s %-15s %9s %11s %13s %7s\n' "message" "our output" "ours ns" "ours MB/s" "openssl MB/s" "ratio"
for form in "${FORMS[@]}"; do
  for size in "${SIZES[@]}"; do
    name="${form%%:*}/$size"
    printf '%-9s %-15s %9.1f %11.1f %13.1f %7.2f\n' "$size B" "${form#*:}" "$(median "$name.ns")" \
      "$(median "$name.mbs")" "$(median "openssl/$size.mbs")" "$(median "$name.ratio")"
  done
done

echo "one-off text key (EncryptAES), ns a call:"
for pair in "${TEXT_KEY[@]}"; do
  printf '  %-38s %8.1f\n' "${pair#*:}" "$(median "${pair%%:*}.ns")"
done
