# Sourced by scripts that serve a folder from nginx on loopback (plain http: the launcher fetches
# http addresses too, so no certificate has to be trusted).
#
#   start_nginx ROOT WORK_DIR [PORT] [RATE]
#
# serves ROOT on 127.0.0.1:PORT (a free port when none is given), with nginx's speed limit RATE per
# response (such as 1m) when given, and keeps its configuration and logs in WORK_DIR. Sets
# nginx_port and nginx_pid and returns once nginx answers; stop it with: kill "$nginx_pid".
start_nginx() {
  local root=$1 work=$2 rate=${4:-}
  nginx_port=${3:-$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
  mkdir -p "$work"
  cat >"$work/nginx.conf" <<CONF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  access_log $work/access.log;
  client_body_temp_path $work/body;
  proxy_temp_path $work/proxy;
  fastcgi_temp_path $work/fastcgi;
  uwsgi_temp_path $work/uwsgi;
  scgi_temp_path $work/scgi;
  types { application/json json; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root;
    ${rate:+limit_rate $rate;}
  }
}
CONF
  PATH=$PATH:/usr/sbin nginx -q -p "$work" -e "$work/error.log" -c "$work/nginx.conf" &
  nginx_pid=$!
  for _ in $(seq 200); do
    curl -s -o /dev/null "http://127.0.0.1:$nginx_port/" && return 0
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "nginx did not start:" >&2
  cat "$work/error.log" >&2
  return 1
}
