#!/usr/bin/env bash
# Requests per second, CPU per request and memory of quarvel-webui under keep-alive load on
# loopback: each static file of the set beside nginx serving the same files from the same
# root, then the 30-second status API and the configuration document. The set is the
# web root's style sheet and script and a script of over 300 KB made for the run. Prints
# the ratio to nginx per file. Any answer that is not 2xx fails the run.
#   bench/webui/load.sh [seconds per run, default 10]
# The servers run on cores 4-7 (BENCH_SERVER_CORES), wrk with two threads and 32
# connections (quarvel-webui's limit per client address) on cores 2-3
# (BENCH_CLIENT_CORES). Installs nginx and wrk when missing; see setup.sh for the rest.
set -euo pipefail
seconds=${1:-10}
threads=2
connections=32
export BENCH_SERVER_CORES=${BENCH_SERVER_CORES:-4-7}
client_cores=${BENCH_CLIENT_CORES:-2-3}

missing=()
for p in nginx wrk; do command -v "$p" >/dev/null 2>&1 || [ -x "/usr/sbin/$p" ] || missing+=("$p"); done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  apt_install() { DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "$@"; }
  # A new machine has no package lists yet.
  apt_install "${missing[@]}" || { $SUDO apt-get update -qq && apt_install "${missing[@]}"; }
fi
command -v nginx >/dev/null || PATH="$PATH:/usr/sbin"

source "$(dirname "$0")/setup.sh"
echo "load average before: $(load_average)"

web="$root/opt/quarvel/web"
# The large file: the web root's script repeated past 300 KB.
mkdir -p "$web/Scripts"
large=/Scripts/large.js
while [ "$(stat -c %s "$web$large" 2>/dev/null || echo 0)" -le $((350 * 1024)) ]; do
  cat "$web/Frontend.js" >> "$web$large"
done
files=(/Content/style.css /Frontend.js "$large")

mkdir -p "$root/nginx"
nginx_port=$(free_port)
# Four workers as quarvel-webui has four; connections kept open as quarvel-webui keeps
# them, spread over the workers by the kernel; files sent as Debian's own configuration
# sends them.
cat > "$root/nginx/nginx.conf" <<CONF
worker_processes 4;
pid $root/nginx/nginx.pid;
error_log $root/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  include /etc/nginx/mime.types;
  keepalive_requests 1000000;
  sendfile on;
  tcp_nopush on;
  client_body_temp_path $root/nginx;
  proxy_temp_path $root/nginx;
  fastcgi_temp_path $root/nginx;
  uwsgi_temp_path $root/nginx;
  scgi_temp_path $root/nginx;
  server {
    listen 127.0.0.1:$nginx_port reuseport;
    root $web;
  }
}
CONF
taskset -c "$BENCH_SERVER_CORES" nginx -c "$root/nginx/nginx.conf" -g 'daemon off;' &
nginx_pid=$!
pids+=("$nginx_pid")
wait_port "$nginx_port"

# The CPU ticks of a process and its children (nginx's workers).
tree_ticks() {
  local n=0 p
  for p in "$1" $(pgrep -P "$1" || true); do n=$((n + $(cpu_ticks "$p"))); done
  echo "$n"
}

# One wrk run against a URL that must answer 200 with `size` bytes (when given) first;
# prints "<req/s> <µs CPU per request>" of the process tree `pid`. Fails on any answer
# that is not 2xx.
measure() {
  local pid=$1 url=$2 size=$3; shift 3
  local got out before after requests rps
  got=$(curl -s -o /dev/null -w '%{http_code} %{size_download}' "$@" "$url")
  [ "${got% *}" = 200 ] || { echo "$url answered ${got% *}" >&2; exit 1; }
  [ -z "$size" ] || [ "${got#* }" = "$size" ] ||
    { echo "$url sent ${got#* } bytes, not $size" >&2; exit 1; }
  before=$(tree_ticks "$pid")
  out=$(taskset -c "$client_cores" wrk -t"$threads" -c"$connections" -d"${seconds}s" "$@" "$url")
  after=$(tree_ticks "$pid")
  if grep -q "Non-2xx or 3xx responses" <<<"$out"; then
    echo "$url: answers that are not 2xx under load:" >&2
    echo "$out" >&2
    exit 1
  fi
  requests=$(awk '/requests in/ {print $1}' <<<"$out")
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  awk -v rps="$rps" -v r="$requests" -v t=$((after - before)) -v hz="$(getconf CLK_TCK)" \
    'BEGIN { printf "%s %.1f\n", rps, t / hz * 1e6 / r }'
}

row() { printf '%-44s %10s req/s %8s µs CPU/request\n' "$1" "$2" "$3"; }
echo "quarvel-webui idle: $(memory "$web_pid")"
echo "servers on cores $BENCH_SERVER_CORES, wrk -t$threads -c$connections on cores $client_cores, ${seconds} s a run"
# Two runs a server and file, in the order quarvel-webui, nginx, nginx, quarvel-webui, so
# that neither the order nor the machine's drift decides; the figures are their means.
mean() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.1f", (a + b) / 2 }'; }
worst=
for file in "${files[@]}"; do
  size=$(stat -c %s "$web$file")
  read -r w1_rps w1_cpu < <(measure "$web_pid" "http://127.0.0.1:$web_port$file" "$size")
  read -r n1_rps n1_cpu < <(measure "$nginx_pid" "http://127.0.0.1:$nginx_port$file" "$size")
  read -r n2_rps n2_cpu < <(measure "$nginx_pid" "http://127.0.0.1:$nginx_port$file" "$size")
  read -r w2_rps w2_cpu < <(measure "$web_pid" "http://127.0.0.1:$web_port$file" "$size")
  w_rps=$(mean "$w1_rps" "$w2_rps") n_rps=$(mean "$n1_rps" "$n2_rps")
  row "static $file ($size B), quarvel-webui:" "$w_rps" "$(mean "$w1_cpu" "$w2_cpu")"
  row "static $file ($size B), nginx:" "$n_rps" "$(mean "$n1_cpu" "$n2_cpu")"
  ratio=$(awk -v a="$w_rps" -v b="$n_rps" 'BEGIN { printf "%.2f", a / b }')
  printf '%-44s %sx (goal >= 0.80x)\n' "static $file ratio:" "$ratio"
  worst=$(awk -v a="$worst" -v b="$ratio" 'BEGIN { print (a == "" || b < a) ? b : a }')
done
read -r web_status web_status_cpu < <(measure "$web_pid" \
  "http://127.0.0.1:$web_port/api.php/v1/status/30sec" "" -H "Cookie: $cookie")
read -r web_config web_config_cpu < <(measure "$web_pid" \
  "http://127.0.0.1:$web_port/api.php/v1/config" "" -H "Cookie: $cookie")
row "status API, quarvel-webui:" "$web_status" "$web_status_cpu"
row "configuration GET, quarvel-webui:" "$web_config" "$web_config_cpu"
echo "quarvel-webui after the runs: $(memory "$web_pid"), peak RSS $(peak_kb "$web_pid") kB"
echo "load average after: $(load_average) (figures on a busy machine are low; the ratios are of one run)"
awk -v w="$worst" 'BEGIN { printf "lowest static ratio %.2fx (goal >= 0.80x)\n", w; exit (w >= 0.8) ? 0 : 1 }'
