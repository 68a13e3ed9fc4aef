#!/usr/bin/env bash
# Door-call latencies: orvenna and velmoro in the sandbox, bench/door_call.py as
# the apartment and its registrar. Prints, over CALLS calls, p50/p99/max of
# keypad to ringing (UART_EVENT_DIAL -> INVITE), answer to picture (200 OK ->
# first decodable key frame at the video port) and DTMF to door (first RFC 4733
# packet -> CMD_OPEN_DOOR at the door-controller stand-in).
#   bench/door_call.sh [BUILD_DIR] [CALLS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
CALLS=${2:-100}
cmake --build "$BUILD" --target orvenna velmoro >/dev/null
STATE=$(mktemp -d)
trap 'rm -rf "$STATE"' EXIT
tools/sandbox --state "$STATE" --font "$(pwd)/$BUILD/fonts/faldor_font_16.bin" \
  --store-value velmoro_server=127.0.0.1:5070 --store-value velmoro_login=1001 --store-value velmoro_pass=x -- \
  python3 "$(pwd)/bench/door_call.py" --orvenna "$(pwd)/$BUILD/orvenna/orvenna" \
  --velmoro "$(pwd)/$BUILD/velmoro/velmoro" --calls "$CALLS" --raw /run/sandbox/calls.jsonl || {
  rc=$?
  echo "door_call: failed ($rc); velmoro's last lines:" >&2
  tail -40 "$STATE/velmoro.err" >&2 || true
  [ -n "${KEEP:-}" ] && cp -r "$STATE" "$KEEP"
  exit $rc
}
[ -n "${KEEP:-}" ] && cp -r "$STATE" "$KEEP"
exit 0
