#!/usr/bin/env bash
# The web server's apply of a full VLAN table on the 14-port model: ten rounds, each
# posting a configuration document in which every one of the 4094 VLANs changed and
# then applying it, with a status request and a configuration GET (a page reloading)
# made while the apply runs. Prints each round's apply time, the two answer times and
# quarvel-webui's memory afterwards.
#   bench/webui/apply.sh [rounds, default 10]
# Goals: each apply within 2 s, each status and configuration answer within 1 s, RSS
# after the last round <= 30 MB and private memory <= 20 MB, and no growth from the
# third round on: the mean RSS after the later half of rounds 3 to the last within 1 MB
# of the mean after the earlier half (a round's own figure moves by a megabyte or so
# with what the allocator keeps in hand).
set -euo pipefail
rounds=${1:-10}
source "$(dirname "$0")/setup.sh"
echo "load average before: $(load_average)"
api="http://127.0.0.1:$web_port/api.php/v1"
echo "quarvel-webui before: $(memory "$web_pid")"

worst_apply=0 worst_answer=0 rss_rounds=()
for round in $(seq "$rounds"); do
  curl -sf -H "Cookie: $cookie" "$api/config" > "$root/doc.json"
  python3 - "$root/doc.json" "$round" <<'PY'
import json, sys
path, round_no = sys.argv[1], int(sys.argv[2])
doc = json.load(open(path))
vlans = doc["VLANs"]
template = vlans[0]
ports = len(template["PortSettings"])
table = []
for vid in range(1, 4095):
    v = dict(template)
    v["ID"] = str(vid)
    v["Name"] = f"vlan {vid} r{round_no}"
    if vid != 1:
        v["PortSettings"] = "".join("E" if (i + vid + round_no) % 3 == 0 else "T" for i in range(ports))
        v["IPv4_Enable"] = False
        v["IPv6_Enable"] = False
    table.append(v)
doc["VLANs"] = table
json.dump(doc, open(path, "w"))
PY
  code=$(curl -s -o "$root/post.out" -w '%{http_code}' -H "Cookie: $cookie" \
    -H 'Content-Type: application/json' --data-binary @"$root/doc.json" "$api/config")
  [ "$code" = 200 ] || { echo "staging answered $code: $(cat "$root/post.out")" >&2; exit 1; }

  curl -s -o "$root/apply.out" -w '%{http_code} %{time_total}\n' -X POST -H "Cookie: $cookie" \
    "$api/apply" > "$root/apply.time" &
  apply_curl=$!
  # The status request and the configuration GET go while the apply holds the switch.
  for _ in $(seq 200); do [ -e "$root/tmp/applying-updates" ] && break; sleep 0.01; done
  curl -s -o /dev/null -w '%{http_code} %{time_total}\n' -H "Cookie: $cookie" \
    "$api/status/30sec" > "$root/status.time" &
  status_curl=$!
  curl -s -o "$root/get.out" -w '%{http_code} %{time_total}\n' -H "Cookie: $cookie" \
    "$api/config" > "$root/get.time" &
  get_curl=$!
  wait "$apply_curl" "$status_curl" "$get_curl"
  read -r apply_code apply_s < "$root/apply.time"
  [ "$apply_code" = 200 ] && grep -q '"Ok"' "$root/apply.out" ||
    { echo "apply answered $apply_code: $(cat "$root/apply.out")" >&2; exit 1; }
  read -r status_code status_s < "$root/status.time"
  [ "$status_code" = 200 ] || { echo "status answered $status_code" >&2; exit 1; }
  read -r get_code get_s < "$root/get.time"
  [ "$get_code" = 200 ] || { echo "configuration GET answered $get_code" >&2; exit 1; }
  rss=$(rss_kb "$web_pid") private=$(private_kb "$web_pid")
  printf 'round %2s: apply %.2f s, status %.2f s, configuration GET %.2f s; RSS %s kB, private %s kB\n' \
    "$round" "$apply_s" "$status_s" "$get_s" "$rss" "$private"
  worst_apply=$(awk -v a="$worst_apply" -v b="$apply_s" 'BEGIN {print (b > a ? b : a)}')
  worst_answer=$(awk -v a="$worst_answer" -v b="$status_s" -v c="$get_s" \
    'BEGIN {m = a; if (b > m) m = b; if (c > m) m = c; print m}')
  [ "$round" -ge 3 ] && rss_rounds+=("$rss")
done
rss=$(rss_kb "$web_pid") private=$(private_kb "$web_pid")
echo "quarvel-webui after: $(memory "$web_pid"), peak RSS $(peak_kb "$web_pid") kB"
echo "load average after: $(load_average)"
awk -v a="$worst_apply" -v s="$worst_answer" -v r="$rss" -v p="$private" \
  -v rounds="${rss_rounds[*]}" 'BEGIN {
  n = split(rounds, v, " "); h = int(n / 2); early = late = 0
  for (i = 1; i <= h; i++) { early += v[i]; late += v[n - h + i] }
  growth = h ? (late - early) / h : 0
  printf "slowest apply %.2f s (goal <= 2), slowest answer during an apply %.2f s (goal <= 1),\n", a, s
  printf "RSS %d kB (goal <= 30720), private %d kB (goal <= 20480),\n", r, p
  printf "RSS growth from round 3 on (mean of the later rounds less the earlier) %d kB (goal <= 1024)\n", growth
  exit (a <= 2 && s <= 1 && r <= 30720 && p <= 20480 && growth <= 1024) ? 0 : 1 }'
