#!/usr/bin/env bash
# Requests per second and memory of quarvel-webui under keep-alive load on loopback, beside
# nginx serving the same static file: a static file, then the 30-second status API.
#   bench/webui/load.sh [seconds per run, default 10]
# Installs nginx and wrk when missing (this script only), builds a release of the web
# server, the CLI and the simulator, and runs everything in a temporary root.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
seconds=${1:-10}
threads=4
connections=64

missing=()
for p in nginx wrk; do command -v "$p" >/dev/null 2>&1 || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends nginx wrk
fi
command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"

bin="$here/build/release"
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$bin" --target quarvel-webui quarvel_cli quarvel-fake-switch >/dev/null

root=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root"/{switch,tmp,var/log,var/run,etc,opt/quarvel/web,usr/sbin,bin,nginx}
cp -R "$here/webui/www/." "$root/opt/quarvel/web/"
printf '%s' "ZP8-14-600-AC" > "$root/tmp/switch_model"
for program in killall start-stop-daemon "$root/usr/sbin/snmpd"; do
  case "$program" in /*) stub=$program ;; *) stub="$root/bin/$program" ;; esac
  printf '#!/bin/sh\nexit 0\n' > "$stub"; chmod 755 "$stub"
done
export QUARVEL_ROOT="$root" PATH="$root/bin:$PATH"

"$bin/testing/fake-switch/quarvel-fake-switch" > "$root/var/log/fake-switch.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -S "$root/var/run/icli.socket" ] && break; sleep 0.1; done
"$bin/cli/quarvel_cli" < /dev/null > "$root/var/log/console.log" 2>&1 || true

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
web_port=$(free_port)
nginx_port=$(free_port)
printf 'http_port=%s\n' "$web_port" > "$root/tmp/quarvel-webui-config"
"$bin/webui/quarvel-webui" > "$root/var/log/webui.out" 2>&1 &
web_pid=$!
pids+=("$web_pid")

cat > "$root/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $root/nginx/nginx.pid;
error_log $root/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  client_body_temp_path $root/nginx;
  proxy_temp_path $root/nginx;
  fastcgi_temp_path $root/nginx;
  uwsgi_temp_path $root/nginx;
  scgi_temp_path $root/nginx;
  server {
    listen 127.0.0.1:$nginx_port;
    root $root/opt/quarvel/web;
  }
}
CONF
nginx -c "$root/nginx/nginx.conf" -g 'daemon off;' &
pids+=("$!")
for port in "$web_port" "$nginx_port"; do
  for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
done

cookie=$(curl -s -o /dev/null -D - -d 'username=admin&password=admin' \
  "http://127.0.0.1:$web_port/login" | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p')

rps() { wrk -t"$threads" -c"$connections" -d"${seconds}s" "$@" | awk '/Requests\/sec/ {print $2}'; }
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
# Private memory, and the pages of the shared libraries (shared with the other programs).
rss_split() { awk '/RssAnon/ {a=$2} /RssFile/ {f=$2} END {printf "anonymous %s kB, library files %s kB", a, f}' "/proc/$1/status"; }
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }

file=/Content/style.css
echo "quarvel-webui idle RSS: $(rss_kb "$web_pid") kB ($(rss_split "$web_pid"))"
web_static=$(rps "http://127.0.0.1:$web_port$file")
nginx_static=$(rps "http://127.0.0.1:$nginx_port$file")
status_code=$(curl -s -o /dev/null -w '%{http_code}' -H "Cookie: $cookie" \
  "http://127.0.0.1:$web_port/api.php/v1/status/30sec")
if [ "$status_code" = 200 ]; then
  web_status=$(rps -H "Cookie: $cookie" "http://127.0.0.1:$web_port/api.php/v1/status/30sec")
else
  web_status="not served (status $status_code)"
fi

printf '%-34s %s\n' "static $file, quarvel-webui:" "$web_static req/s"
printf '%-34s %s\n' "static $file, nginx:" "$nginx_static req/s"
awk -v a="$web_static" -v b="$nginx_static" 'BEGIN { printf "%-34s %.2fx (goal >= 0.80x)\n", "ratio:", a / b }'
printf '%-34s %s\n' "status API, quarvel-webui:" "$web_status req/s"
echo "quarvel-webui RSS after the runs: $(rss_kb "$web_pid") kB ($(rss_split "$web_pid")), peak $(peak_kb "$web_pid") kB (goal < 10240 kB)"
