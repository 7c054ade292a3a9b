# Sourced by the web server's benches: builds a release of the web server, the CLI and the
# simulator in a build folder of its own (build/bench-webui, or BENCH_BUILD), prepares a
# temporary root readable by other users (nginx's workers), starts the simulator on the
# 14-port model, runs the console set-up, starts quarvel-webui and logs in. Sets: here,
# bin, root, web_pid, web_port, cookie, pids (stopped on exit).
# Every bench process runs on cores 2-7 unless BENCH_CORES says otherwise; quarvel-webui
# on BENCH_SERVER_CORES when set.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cores=${BENCH_CORES:-2-7}
server_cores=${BENCH_SERVER_CORES:-$cores}
pin() { taskset -c "$cores" "$@"; }
# Background programs are started by taskset itself, so that $! is the program's own id.

# Not the checkout's build/release: what a developer built there, of whatever commit and
# with whatever options, is not what is measured.
bin=${BENCH_BUILD:-$here/build/bench-webui}
export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
cmake -S "$here" -B "$bin" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARVEL_UNITY_BUILD=ON >/dev/null
pin cmake --build "$bin" -j"${QUARVEL_BUILD_JOBS:-3}" \
  --target quarvel-webui quarvel_cli quarvel-fake-switch >/dev/null

root=$(mktemp -d)
chmod 755 "$root"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root"/{switch,tmp,var/log,var/run,etc,opt/quarvel/web,usr/sbin,bin}
cp -R "$here/webui/www/." "$root/opt/quarvel/web/"
printf '%s' "ZP8-14-600-AC" > "$root/tmp/switch_model"
# "/proc" is read under the root too (uptime, CPU load), as in scripts/run.
ln -sfn /proc "$root/proc"
for program in killall start-stop-daemon "$root/usr/sbin/snmpd"; do
  case "$program" in /*) stub=$program ;; *) stub="$root/bin/$program" ;; esac
  printf '#!/bin/sh\nexit 0\n' > "$stub"; chmod 755 "$stub"
done
export QUARVEL_ROOT="$root" PATH="$root/bin:$PATH"

taskset -c "$cores" "$bin/testing/fake-switch/quarvel-fake-switch" > "$root/var/log/fake-switch.log" 2>&1 &
pids+=("$!")
for _ in $(seq 100); do [ -S "$root/var/run/icli.socket" ] && break; sleep 0.1; done
pin "$bin/cli/quarvel_cli" < /dev/null > "$root/var/log/console.log" 2>&1 || true

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
wait_port() { for _ in $(seq 100); do (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return; sleep 0.1; done; }
web_port=$(free_port)
printf 'http_port=%s\n' "$web_port" > "$root/tmp/quarvel-webui-config"
taskset -c "$server_cores" "$bin/webui/quarvel-webui" > "$root/var/log/webui.out" 2>&1 &
web_pid=$!
pids+=("$web_pid")
wait_port "$web_port"

cookie=$(curl -s -o /dev/null -D - -d 'username=admin&password=admin' \
  "http://127.0.0.1:$web_port/login" | sed -n 's/^Set-Cookie: \([^;]*\).*/\1/p')
[ -n "$cookie" ] || { echo "login failed" >&2; exit 1; }

rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$1/status"; }
# What the board's other programs do not share: private clean and dirty pages.
private_kb() { awk '/Private_(Clean|Dirty)/ {n += $2} END {print n}' "/proc/$1/smaps_rollup"; }
peak_kb() { awk '/VmHWM/ {print $2}' "/proc/$1/status"; }
memory() { echo "RSS $(rss_kb "$1") kB, private $(private_kb "$1") kB"; }
# User and system CPU time of a process, in clock ticks.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
load_average() { cut -d' ' -f1-3 /proc/loadavg; }
