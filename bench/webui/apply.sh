#!/usr/bin/env bash
# The web server's apply of a full VLAN table on the 14-port model: three rounds, each
# posting a configuration document in which every one of the 4094 VLANs changed and
# then applying it, with a status request made while the apply runs. Prints the time of
# each apply and status answer, and quarvel-webui's memory before and after.
#   bench/webui/apply.sh [rounds, default 3]
# Goals: each apply within 2 s, each status answer within 1 s, RSS afterwards < 30 MB.
set -euo pipefail
rounds=${1:-3}
source "$(dirname "$0")/setup.sh"
echo "load average before: $(load_average)"
api="http://127.0.0.1:$web_port/api.php/v1"
echo "quarvel-webui before: $(memory "$web_pid")"

worst_apply=0 worst_status=0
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
  # The status request goes while the apply holds the switch.
  for _ in $(seq 200); do [ -e "$root/tmp/applying-updates" ] && break; sleep 0.01; done
  status=$(curl -s -o /dev/null -w '%{http_code} %{time_total}' -H "Cookie: $cookie" "$api/status/30sec")
  wait "$apply_curl"
  read -r apply_code apply_s < "$root/apply.time"
  [ "$apply_code" = 200 ] && grep -q '"Ok"' "$root/apply.out" ||
    { echo "apply answered $apply_code: $(cat "$root/apply.out")" >&2; exit 1; }
  read -r status_code status_s <<<"$status"
  [ "$status_code" = 200 ] || { echo "status answered $status_code" >&2; exit 1; }
  printf 'round %s: apply %.2f s, status during it %.2f s; %s\n' "$round" "$apply_s" "$status_s" \
    "$(memory "$web_pid")"
  worst_apply=$(awk -v a="$worst_apply" -v b="$apply_s" 'BEGIN {print (b > a ? b : a)}')
  worst_status=$(awk -v a="$worst_status" -v b="$status_s" 'BEGIN {print (b > a ? b : a)}')
done
rss=$(rss_kb "$web_pid")
echo "quarvel-webui after: $(memory "$web_pid"), peak RSS $(peak_kb "$web_pid") kB"
echo "load average after: $(load_average)"
awk -v a="$worst_apply" -v s="$worst_status" -v r="$rss" 'BEGIN {
  printf "slowest apply %.2f s (goal <= 2), slowest status %.2f s (goal <= 1), RSS %d kB (goal < 30720)\n", a, s, r
  exit (a <= 2 && s <= 1 && r < 30720) ? 0 : 1 }'
