#!/usr/bin/env bash
# quarvel-webui's memory around large request bodies: a 90 MB body through the web
# terminal proxy ("/shell", to a stand-in terminal that reads it and answers), a
# configuration document of 90 MB (400,000 VLAN rows, read whole and refused by the
# staging), then two such documents at once. Prints RSS before, after each and at the peak.
#   bench/webui/large_body.sh
# Goal: one second after the answers, RSS within 10 MB of its figure before them.
set -euo pipefail
QUARVEL_WEB_TERMINAL_PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
export QUARVEL_WEB_TERMINAL_PORT
source "$(dirname "$0")/setup.sh"
echo "load average before: $(load_average)"
api="http://127.0.0.1:$web_port/api.php/v1"

# The stand-in terminal: reads each request's body to its end and answers "ok".
python3 - "$QUARVEL_WEB_TERMINAL_PORT" > "$root/var/log/terminal.log" 2>&1 <<'PY' &
import socket, sys
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.1", int(sys.argv[1])))
server.listen(8)
while True:
    c, _ = server.accept()
    data = b""
    while b"\r\n\r\n" not in data:
        data += c.recv(65536)
    head, rest = data.split(b"\r\n\r\n", 1)
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    left = length - len(rest)
    while left > 0:
        got = c.recv(min(left, 1 << 20))
        if not got:
            break
        left -= len(got)
    c.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok")
    c.close()
PY
pids+=("$!")

curl -sf -H "Cookie: $cookie" "$api/config" > "$root/doc.json"
python3 - "$root/doc.json" "$root/large.json" "$root/large.bin" <<'PY'
import json, sys
doc = json.load(open(sys.argv[1]))
template = doc["VLANs"][0]
size = len(json.dumps(template, separators=(",", ":"))) + 1
doc["VLANs"] = [dict(template, ID=str(i % 4094 + 1), Name=f"v{i}")
                for i in range(90_000_000 // size)]
json.dump(doc, open(sys.argv[2], "w"), separators=(",", ":"))
with open(sys.argv[3], "wb") as f:
    f.truncate(90_000_000)
PY
post_config() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $cookie" \
    -H 'Content-Type: application/json' --data-binary @"$1" "$api/config"
}
post_shell() {
  curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $cookie" \
    -H 'Content-Type: application/octet-stream' --data-binary @"$1" \
    "http://127.0.0.1:$web_port/shell/upload"
}
# The same routes with small bodies first: the figure before counts their code pages.
post_config "$root/doc.json" > /dev/null
printf 'x' > "$root/small.bin"
[ "$(post_shell "$root/small.bin" | cut -d' ' -f1)" = 200 ] ||
  { echo "the terminal proxy did not answer 200" >&2; exit 1; }
sleep 1
before=$(rss_kb "$web_pid")
echo "quarvel-webui before: $(memory "$web_pid"), peak RSS $(peak_kb "$web_pid") kB"

worst=0
report() {  # label, answers
  local now later
  now=$(rss_kb "$web_pid")
  sleep 1
  later=$(rss_kb "$web_pid")
  echo "$1: answered $2; RSS at once $now kB, 1 s later $later kB ($(private_kb "$web_pid") kB private), peak $(peak_kb "$web_pid") kB"
  [ $((later - before)) -gt "$worst" ] && worst=$((later - before))
  return 0
}
report "90 MB body through /shell" "$(post_shell "$root/large.bin")"
report "90 MB configuration document ($(stat -c %s "$root/large.json") bytes)" "$(post_config "$root/large.json")"
post_config "$root/large.json" > "$root/one.out" &
first=$!
post_config "$root/large.json" > "$root/two.out" &
second=$!
wait "$first" "$second"
report "two 90 MB documents at once" "$(cat "$root/one.out"), $(cat "$root/two.out")"

echo "load average after: $(load_average)"
echo "largest RSS 1 s after the answers: $worst kB above the figure before (goal <= 10240)"
[ "$worst" -le 10240 ]
