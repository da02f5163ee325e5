#!/usr/bin/env bash
# The framework downloader (threaded transfers, MaxRequests 5, frames back to back, no speed cap
# unless said) beside curl, wget and aria2c on the same files in the same run, served by a local
# nginx on 127.0.0.1 over HTTP and HTTPS (a CA made for the run). Every side is timed as a whole
# process. Runs: one 256 MiB file (HTTP, HTTPS) against curl -o and wget -O; 5 x 64 MiB against
# aria2c -j5 (curl --parallel stands in when aria2c is missing); a resume of 256 MiB with 128 MiB
# present against curl -C -; the speed cap at 512 KiB/s and 4 MiB/s with 1 and 5 transfers over
# 10 s beside curl --limit-rate; 1,000 files of 4 KiB at 60 frames a second.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   BUILD_DIR=build-bench BUILD_TARGETS=download_bench bash scripts/build -DCMAKE_BUILD_TYPE=Release
#   bash bench/download_vs_peers.sh build-bench/bench/download_bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
BIN="$(realpath "${1:-build-bench/bench/download_bench}")"
ROUNDS="${2:-3}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
for tool in nginx curl wget openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
source bench/lib/local_nginx.sh

dir="$(mktemp -d)"
cleanup() {
  stop_nginx "$dir/plain"
  stop_nginx "$dir/tls"
  rm -rf "$dir"
}
trap cleanup EXIT
chmod 755 "$dir"
mkdir -p "$dir/www/small" "$dir/out" "$dir/plain" "$dir/tls" "$dir/pki"
MiB=$((1 << 20))
head -c $((256 * MiB)) /dev/urandom >"$dir/www/big.bin"
for i in 0 1 2 3 4; do head -c $((64 * MiB)) /dev/urandom >"$dir/www/p$i.bin"; done
head -c $((1000 * 4096)) /dev/urandom | split -b 4096 -d -a 4 --additional-suffix=.bin - "$dir/www/small/"
cat "$dir/www/"*.bin "$dir/www/small/"* >/dev/null  # warm the page cache

pki="$dir/pki"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/ca.key" -out "$pki/ca.pem" \
  -days 2 -subj /CN=bench-ca 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout "$pki/srv.key" -out "$pki/srv.csr" \
  -subj /CN=127.0.0.1 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$pki/ext"
openssl x509 -req -in "$pki/srv.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -out "$pki/srv.pem" \
  -days 2 -extfile "$pki/ext" 2>/dev/null
chmod 644 "$pki/"*

start_nginx "$dir/plain" "$dir/www"
http="http://127.0.0.1:$NGINX_PORT"
start_nginx "$dir/tls" "$dir/www" "$pki/srv.pem" "$pki/srv.key"
https="https://127.0.0.1:$NGINX_PORT"
for ((i = 0; i < 100; i++)); do curl -sf -o /dev/null "$http/small/0000.bin" && break; sleep 0.05; done
for ((i = 0; i < 100; i++)); do curl -sf --cacert "$pki/ca.pem" -o /dev/null "$https/small/0000.bin" && break; sleep 0.05; done

now() { date +%s%N; }
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }
urls() { # base, names...
  local base="$1"; shift
  for n in "$@"; do echo "$base/$n"; done
}
# Prints the seconds a command took; its output goes away.
timed() {
  local t0 t1
  t0="$(now)"; "$@" >/dev/null 2>&1; t1="$(now)"
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }'
}
ratio() { awk -v ours="$1" -v peer="$2" 'BEGIN { printf "%.2f", peer / ours }'; }
mbps() { awk -v bytes="$1" -v s="$2" 'BEGIN { printf "%.0f", bytes / s / 1e6 }'; }
clean_out() { rm -rf "$dir/out" && mkdir -p "$dir/out"; }

urls "$http" big.bin >"$dir/big-http.txt"
urls "$https" big.bin >"$dir/big-https.txt"
urls "$http" p0.bin p1.bin p2.bin p3.bin p4.bin >"$dir/five.txt"
for ((i = 0; i < 1000; i++)); do printf '%s/small/%04d.bin\n' "$http" "$i"; done >"$dir/small.txt"
size_big=$((256 * MiB))

loadavg() { cut -d' ' -f1-3 /proc/loadavg; }
echo "load average before the first round: $(loadavg) ($(nproc) CPUs)"
echo "ratio: the peer's time / ours (1 or more: at least as fast as the peer)"
declare -A ratios=()
keep() { ratios[$1]="${ratios[$1]:-} $2"; }
median() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
for ((r = 1; r <= ROUNDS; r++)); do
  echo "== round $r"
  for scheme in http https; do
    base="$http"; ca=()
    [[ $scheme == https ]] && base="$https" && ca=(--ca="$pki/ca.pem")
    clean_out; t_ours="$(timed "$BIN" --urls="$dir/big-$scheme.txt" --out="$dir/out" "${ca[@]}")"
    [[ "$(stat -c %s "$dir/out/big.bin")" == "$size_big" ]] || { echo "our copy is short" >&2; exit 1; }
    if ((r == 1)); then cmp -s "$dir/out/big.bin" "$dir/www/big.bin" || { echo "our copy differs" >&2; exit 1; }; fi
    cacurl=(); cawget=()
    [[ $scheme == https ]] && cacurl=(--cacert "$pki/ca.pem") && cawget=(--ca-certificate="$pki/ca.pem")
    clean_out; t_curl="$(timed curl -sf "${cacurl[@]}" -o "$dir/out/c.bin" "$base/big.bin")"
    clean_out; t_wget="$(timed wget -q "${cawget[@]}" -O "$dir/out/w.bin" "$base/big.bin")"
    keep "256 MiB $scheme vs curl -o" "$(ratio "$t_ours" "$t_curl")"
    keep "256 MiB $scheme vs wget -O" "$(ratio "$t_ours" "$t_wget")"
    printf '256 MiB %-5s  ours %5s MB/s   curl -o %5s MB/s (%s)   wget -O %5s MB/s (%s)\n' "$scheme" \
      "$(mbps $size_big "$t_ours")" "$(mbps $size_big "$t_curl")" "$(ratio "$t_ours" "$t_curl")" \
      "$(mbps $size_big "$t_wget")" "$(ratio "$t_ours" "$t_wget")"
  done

  clean_out; t_ours="$(timed "$BIN" --urls="$dir/five.txt" --out="$dir/out")"
  clean_out
  if command -v aria2c >/dev/null; then
    peer="aria2c -j5"
    t_peer="$(timed aria2c -q -j5 -x1 --allow-overwrite=true -d "$dir/out" -i "$dir/five.txt")"
  else
    peer="curl --parallel (no aria2c here)"
    args=(); for n in 0 1 2 3 4; do args+=(-o "$dir/out/p$n.bin" "$http/p$n.bin"); done
    t_peer="$(timed curl -sf --parallel --parallel-max 5 "${args[@]}")"
  fi
  keep "5 x 64 MiB vs $peer" "$(ratio "$t_ours" "$t_peer")"
  printf '5 x 64 MiB     ours %5s MB/s   %s %5s MB/s (%s)\n' "$(mbps $((320 * MiB)) "$t_ours")" "$peer" \
    "$(mbps $((320 * MiB)) "$t_peer")" "$(ratio "$t_ours" "$t_peer")"

  clean_out; head -c $((128 * MiB)) "$dir/www/big.bin" >"$dir/out/big.bin.part"
  t0="$(now)"; line="$("$BIN" --urls="$dir/big-http.txt" --out="$dir/out")"; t1="$(now)"
  t_ours="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
  fetched_ours="$(field "$line" fetched)"
  cmp -s "$dir/out/big.bin" "$dir/www/big.bin" || { echo "our resumed copy differs" >&2; exit 1; }
  clean_out; head -c $((128 * MiB)) "$dir/www/big.bin" >"$dir/out/c.bin"
  t0="$(now)"; fetched_curl="$(curl -sf -C - -o "$dir/out/c.bin" -w '%{size_download}' "$http/big.bin")"; t1="$(now)"
  t_curl="$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", (b - a) / 1e9 }')"
  keep "resume vs curl -C -" "$(ratio "$t_ours" "$t_curl")"
  printf 'resume 128 of 256 MiB  ours %.3f s, fetched %s   curl -C - %.3f s, fetched %s (%s); missing %s\n' \
    "$t_ours" "$fetched_ours" "$t_curl" "$fetched_curl" "$(ratio "$t_ours" "$t_curl")" $((128 * MiB))
done

echo "== medians of the ratios over $ROUNDS rounds (load average now: $(loadavg))"
for k in "${!ratios[@]}"; do printf '%-45s %s\n' "$k" "$(median "${ratios[$k]}")"; done | sort

echo "== speed cap over 10 s (mean = bytes received in the 10 s / 10 s)"
for cap in $((512 * 1024)) $((4 * MiB)); do
  for n in 1 5; do
    clean_out; head -n "$n" "$dir/five.txt" >"$dir/cap.txt"
    line="$("$BIN" --urls="$dir/cap.txt" --out="$dir/out" --cap="$cap" --seconds=10 || true)"
    ours="$(field "$line" rate)"
    # curl's limit is per transfer: n processes at cap / n each.
    clean_out; i=0; pids=()
    while read -r u; do
      curl -s --limit-rate $((cap / n)) --max-time 10 -o "$dir/out/c$i.bin" -w '%{size_download}\n' "$u" \
        >"$dir/out/c$i.size" 2>/dev/null &
      pids+=($!); i=$((i + 1))
    done <"$dir/cap.txt"
    wait "${pids[@]}" || true
    peer="$(cat "$dir/out/"c*.size | awk '{ s += $1 } END { printf "%.0f", s / 10 }')"
    line="$(awk -v cap="$cap" -v n="$n" -v ours="$ours" -v peer="$peer" 'BEGIN {
      printf "cap %8d B/s, %d transfer(s): ours %9.0f B/s (%+.2f %%)   curl --limit-rate %9.0f B/s (%+.2f %%)",
        cap, n, ours, (ours / cap - 1) * 100, peer, (peer / cap - 1) * 100 }')"
    echo "$line"
  done
done

echo "== 1,000 x 4 KiB at 60 frames a second, MaxRequests 5"
clean_out; line="$("$BIN" --urls="$dir/small.txt" --out="$dir/out" --fps=60)"
awk -v s="$(field "$line" seconds)" -v frames="$(field "$line" frames)" 'BEGIN {
  bound = 5 * 60 / 3
  printf "%.2f s, %d frames, %.1f files/s; the admission bound is %.0f files/s (a slot serves one file per 3 frames: admitted, seen done, collected): %.0f %%\n",
    s, frames, 1000 / s, bound, 1000 / s / bound * 100 }'
