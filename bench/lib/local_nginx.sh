# Sourced by the benchmark scripts: one nginx on 127.0.0.1 serving a folder, from a generated
# configuration in the caller's temporary folder, on a free port.
#   start_nginx DIR ROOT [CERT KEY [EXTRA]]   # sets NGINX_PORT; HTTPS with CERT and KEY; EXTRA:
#                                             # more directives for the server block ("" for HTTP)
#   stop_nginx DIR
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
