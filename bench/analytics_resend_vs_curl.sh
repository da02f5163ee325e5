#!/usr/bin/env bash
# The analytics reporter's re-send of its cached records at start beside the curl program posting
# the same Base64 bodies with the same header, four at a time (curl --parallel --parallel-max 4),
# to the same local nginx over HTTPS (a CA and a server certificate made for the run; the post
# path answers 200). Our frames run back to back until the server took every record and the
# cache file is gone; both sides are timed as whole processes, for 1,000 and 2,000 records (the
# growth should be linear). Then one send a frame at 60 frames a second with 10,000 records in
# the cache, for the main thread's busy time per frame; then the re-send of 100,000 short cached
# records, for the bytes written to the cache's files meanwhile beside the file's size. Each
# round prints its figures; the end prints each figure's minimum and median round beside its goal.
# Builds nothing: give the built bench program as $1 (a Release build is the fair one).
#   BUILD_DIR=build-bench BUILD_TARGETS=analytics_resend_bench bash scripts/build -DCMAKE_BUILD_TYPE=Release -DLAUNCHER_TESTS=OFF
#   bash bench/analytics_resend_vs_curl.sh build-bench/bench/analytics_resend_bench [rounds]
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/lib/local_nginx.sh
BIN="${1:-build-bench/bench/analytics_resend_bench}"
ROUNDS="${2:-5}"
[[ -x "$BIN" ]] || { echo "no bench program at $BIN (build with LAUNCHER_BENCH=ON first)" >&2; exit 1; }
for tool in nginx curl openssl; do
  command -v "$tool" >/dev/null || { echo "$tool is needed (scripts/setup installs it)" >&2; exit 1; }
done

dir="$(mktemp -d)"
cleanup() {
  stop_nginx "$dir"
  rm -rf "$dir"
}
trap cleanup EXIT

echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
make_loopback_certs "$dir"
mkdir -p "$dir/www"
start_nginx "$dir" "$dir/www" "$dir/server.pem" "$dir/server.key" \
  'location = /tallowR/log { return 200 "{}"; } location = /refuse { return 503; }'
url="https://127.0.0.1:$NGINX_PORT/tallowR/log"
for ((i = 0; i < 100; i++)); do curl -sf --cacert "$dir/ca.pem" -o /dev/null -d x "$url" && break; sleep 0.05; done

now() { date +%s%N; }
field() { tr ' ' '\n' <<<"$1" | sed -n "s/^$2=//p"; }

# One curl config for N bodies: each transfer its own body, the header and the CA.
curl_config() {
  local n="$1" out="$2" i
  : >"$out"
  for ((i = 0; i < n; i++)); do
    ((i == 0)) || echo next >>"$out"
    printf 'url = "%s"\ndata-binary = "@%s/bodies/%05d"\nheader = "Content-Type: application/json;charset=utf-8"\ncacert = "%s"\noutput = "/dev/null"\nfail\n' \
      "$url" "$dir/w$n" "$i" "$dir/ca.pem" >>"$out"
  done
}

for n in 1000 2000; do
  rm -rf "$dir/w$n"
  "$BIN" --make="$n" --dir="$dir/w$n" >/dev/null
  cp "$dir/w$n/data/dotReportNew.txt" "$dir/cache$n.txt"
  curl_config "$n" "$dir/curl$n.cfg"
done
"$BIN" --make=100000 --short --no-bodies --dir="$dir/w100k" >/dev/null
cp "$dir/w100k/data/dotReportNew.txt" "$dir/cache100k.txt"

# Figures per round, one file each, for the summary.
summary() {
  local name="$1" goal="$2"
  sort -g "$dir/fig.$name" | awk -v name="$name" -v goal="$goal" '
    { v[NR] = $1 }
    END { printf "  %-26s min %9.3f  median %9.3f   goal %s\n", name, v[1], v[int((NR + 1) / 2)], goal }'
}

printf '%-6s %12s %12s %8s   %12s %12s %8s   %s\n' "round" "1000 ours" "curl" "ratio" "2000 ours" "curl" "ratio" \
  "2000/1000 ours"
for ((r = 1; r <= ROUNDS; r++)); do
  line="$(printf '%-6s' "$r")"
  declare -A took=()
  for n in 1000 2000; do
    cp "$dir/cache$n.txt" "$dir/w$n/data/dotReportNew.txt"
    t0="$(now)"; "$BIN" --resend --url="$url" --dir="$dir/w$n" --ca="$dir/ca.pem" >/dev/null; t1="$(now)"
    [[ ! -e "$dir/w$n/data/dotReportNew.txt" ]] || { echo "our re-send left records" >&2; exit 1; }
    t2="$(now)"; curl --parallel --parallel-max 4 -K "$dir/curl$n.cfg" 2>"$dir/curl.err" || { cat "$dir/curl.err" >&2; exit 1; }; t3="$(now)"
    took[$n]=$((t1 - t0))
    awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN { printf "%.4f\n", a / b }' >>"$dir/fig.resend$n"
    line+="$(awk -v a=$((t1 - t0)) -v b=$((t3 - t2)) 'BEGIN { printf " %10.3f s %10.3f s %8.2f  ", a / 1e9, b / 1e9, a / b }')"
  done
  line+="$(awk -v a="${took[1000]}" -v b="${took[2000]}" 'BEGIN { printf " %8.2f", b / a }')"
  echo "$line"

  rm -rf "$dir/w10k"
  paced="$("$BIN" --sends=300 --fps=60 --lines=10000 --url="https://127.0.0.1:$NGINX_PORT/refuse" \
    --dir="$dir/w10k" --ca="$dir/ca.pem" | tail -1)"
  for key in busy_median_ms busy_p99_ms busy_max_ms; do field "$paced" "$key" >>"$dir/fig.$key"; done
  echo "       a send a frame at 60 frames/s, 10,000 cached: busy per frame median $(field "$paced" busy_median_ms) ms," \
    "p99 $(field "$paced" busy_p99_ms) ms, max $(field "$paced" busy_max_ms) ms"

  cp "$dir/cache100k.txt" "$dir/w100k/data/dotReportNew.txt"
  big="$("$BIN" --resend --url="$url" --dir="$dir/w100k" --ca="$dir/ca.pem" | tail -1)"
  [[ ! -e "$dir/w100k/data/dotReportNew.txt" ]] || { echo "our re-send left records" >&2; exit 1; }
  written="$(field "$big" written_bytes)" size="$(field "$big" cache_bytes)"
  awk -v w="$written" -v s="$size" 'BEGIN { printf "%.4f\n", w / s }' >>"$dir/fig.written100k"
  awk -v w="$written" -v s="$size" -v t="$(field "$big" seconds)" 'BEGIN {
    printf "       100,000 cached re-sent: %.2f s, %.1f MB written to the cache for a %.2f MB file: %.2fx\n",
      t, w / 1e6, s / 1e6, w / s }'
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "summary over $ROUNDS rounds:"
summary resend1000 "<= 1.5 (our time / curl's, 1,000 records)"
summary resend2000 "<= 1.5 (the same, 2,000 records)"
summary busy_median_ms "<= 0.2 ms (main thread per frame, 10,000 cached)"
summary busy_p99_ms "(p99)"
summary busy_max_ms "<= 2 ms (max)"
summary written100k "<= 3 (bytes written / the file's size, 100,000 cached)"
