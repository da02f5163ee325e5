# Sourced by the benchmark scripts: one nginx on 127.0.0.1 serving a folder, from a generated
# configuration in the caller's temporary folder, on a free port.
#   start_nginx DIR ROOT [CERT KEY [EXTRA]]   # sets NGINX_PORT; HTTPS with CERT and KEY; EXTRA:
#                                             # more directives for the server block ("" for HTTP)
#   stop_nginx DIR
#   make_loopback_certs DIR                   # DIR/ca.pem (a CA of the run) and DIR/server.pem,
#                                             # DIR/server.key for 127.0.0.1, signed by it
start_nginx() {
  local dir="$1" root="$2" cert="${3:-}" key="${4:-}" extra="${5:-}"
  command -v nginx >/dev/null || { echo "nginx is needed (scripts/setup installs it)" >&2; return 1; }
  chmod 755 "$dir"  # nginx's workers may run as another user
  NGINX_PORT=""
  local p try
  for ((try = 0; try < 50; try++)); do
    p=$((20000 + RANDOM % 20000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then NGINX_PORT=$p; break; fi
  done
  [[ -n "$NGINX_PORT" ]] || { echo "no free port" >&2; return 1; }
  local listen="listen 127.0.0.1:$NGINX_PORT;" tls=""
  if [[ -n "$cert" ]]; then
    listen="listen 127.0.0.1:$NGINX_PORT ssl;"
    tls="ssl_certificate $cert; ssl_certificate_key $key; ssl_protocols TLSv1.2 TLSv1.3;"
  fi
  cat >"$dir/nginx.conf" <<CONF
worker_processes 2;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 256; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  keepalive_requests 100000;
  default_type application/octet-stream;
  server {
    $listen
    $tls
    root $root;
    $extra
  }
}
CONF
  nginx -e "$dir/error.log" -c "$dir/nginx.conf"
}

stop_nginx() {
  local dir="$1"
  [[ -s "$dir/nginx.pid" ]] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null || true
}

make_loopback_certs() {
  local dir="$1"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj "/CN=bench CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=127.0.0.1" \
    -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/ext.cnf"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 2 \
    -extfile "$dir/ext.cnf" -out "$dir/server.pem" 2>/dev/null
}
