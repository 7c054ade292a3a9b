#!/usr/bin/env bash
# Requests per second, CPU per request and memory of quarvel-webui under keep-alive load on
# loopback: a static file beside nginx serving the same file, the 30-second status API and
# the configuration document. Any answer that is not 2xx fails the run.
#   bench/webui/load.sh [seconds per run, default 10]
# Installs nginx and wrk when missing (this script only); see setup.sh for the rest.
set -euo pipefail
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

source "$(dirname "$0")/setup.sh"
echo "load average before: $(load_average)"

mkdir -p "$root/nginx"
nginx_port=$(free_port)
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
taskset -c "$cores" nginx -c "$root/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
pids+=("$nginx_pid")
wait_port "$nginx_port"

# The CPU ticks of a process and its children (nginx's workers).
tree_ticks() {
  local n=0 p
  for p in "$1" $(pgrep -P "$1" || true); do n=$((n + $(cpu_ticks "$p"))); done
  echo "$n"
}

# One wrk run against a URL that must answer 200 first; prints "<req/s> <µs CPU per request>"
# of the process tree `pid`. Fails on any answer that is not 2xx.
measure() {
  local pid=$1 url=$2; shift 2
  local code out before after requests rps
  code=$(curl -s -o /dev/null -w '%{http_code}' "$@" "$url")
  [ "$code" = 200 ] || { echo "$url answered $code" >&2; exit 1; }
  before=$(tree_ticks "$pid")
  out=$(pin wrk -t"$threads" -c"$connections" -d"${seconds}s" "$@" "$url")
  after=$(tree_ticks "$pid")
  if grep -q "Non-2xx or 3xx responses" <<<"$out"; then
    echo "$url: answers that are not 2xx under load:" >&2
    echo "$out" >&2
    exit 1
  fi
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  awk -v rps="$rps" -v r="$requests" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %.1f", rps, t / hz * 1e6 / r }'
}

file=/Content/style.css
echo "quarvel-webui idle: $(memory "$web_pid")"
read -r web_static web_static_cpu < <(measure "$web_pid" "http://127.0.0.1:$web_port$file")
read -r nginx_static nginx_static_cpu < <(measure "$nginx_pid" "http://127.0.0.1:$nginx_port$file")
read -r web_status web_status_cpu < <(measure "$web_pid" \
  "http://127.0.0.1:$web_port/api.php/v1/status/30sec" -H "Cookie: $cookie")
read -r web_config web_config_cpu < <(measure "$web_pid" \
  "http://127.0.0.1:$web_port/api.php/v1/config" -H "Cookie: $cookie")

row() { printf '%-36s %10s req/s %8s µs CPU/request\n' "$1" "$2" "$3"; }
row "static $file, quarvel-webui:" "$web_static" "$web_static_cpu"
row "static $file, nginx:" "$nginx_static" "$nginx_static_cpu"
awk -v a="$web_static" -v b="$nginx_static" 'BEGIN { printf "%-36s %.2fx (goal >= 0.80x)\n", "static ratio:", a / b }'
row "status API, quarvel-webui:" "$web_status" "$web_status_cpu"
row "configuration GET, quarvel-webui:" "$web_config" "$web_config_cpu"
echo "quarvel-webui after the runs: $(memory "$web_pid"), peak RSS $(peak_kb "$web_pid") kB"
echo "load average after: $(load_average) (cores 0,1 are kept for other work; figures on a busy machine are low)"
