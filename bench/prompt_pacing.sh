#!/usr/bin/env bash
# Prompt pacing: velmoro in the sandbox plays a 16-bit 8 kHz file of SECONDS as a forced
# notification to the prompt player's stand-in, which notes the kernel's arrival time of each
# datagram. Prints the datagram sizes and the spacing between arrivals (mean, spread, quantiles),
# and how much faster than real time the player gets its audio.
#   bench/prompt_pacing.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECS=${2:-30}
cmake --build "$BUILD" --target velmoro >/dev/null
STATE=$(mktemp -d)
trap 'kill -TERM $SB 2>/dev/null || true; wait $SB 2>/dev/null || true; rm -rf "$STATE"' EXIT
python3 - "$STATE/pace.wav" "$SECS" <<'EOF'
import math, struct, sys
n = 8000 * int(sys.argv[2])
data = struct.pack("<%dh" % n, *(int(12000 * math.sin(2 * math.pi * 440 * i / 8000)) for i in range(n)))
with open(sys.argv[1], "wb") as f:
    f.write(b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " +
            struct.pack("<IHHIIHH", 16, 1, 1, 8000, 16000, 2, 16) + b"data" + struct.pack("<I", len(data)) + data)
EOF
tools/standin-ctl "$STATE" uart handset 0 >/dev/null
tools/sandbox --state "$STATE" --phrases none --store-value velmoro_server=127.0.0.1:5070 \
  --store-value velmoro_login=1001 --store-value velmoro_pass=x -- sh -c \
  "$(pwd)/tools/prompt-sink --record /run/sandbox/sink.rec & until [ -S /tmp/offline_au.sock ]; do sleep 0.02; done;
   exec $(pwd)/$BUILD/velmoro/velmoro" >"$STATE/velmoro.out" 2>&1 &
SB=$!
until grep -q "set_credentials success!" "$STATE/velmoro.out" 2>/dev/null; do
  kill -0 $SB 2>/dev/null || { cat "$STATE/velmoro.out"; exit 1; }
  sleep 0.1
done
json='{"path":"/run/sandbox/pace.wav","repeat":1}'
tools/standin-ctl "$STATE" uart emit NotificationForcedPlay "$(printf %s "$json" | od -An -tx1 | tr -d ' \n')" >/dev/null
until tools/standin-ctl "$STATE" uart records | grep -q "DBusCmdReply 060020"; do
  kill -0 $SB 2>/dev/null || { cat "$STATE/velmoro.out"; exit 1; }
  sleep 0.2
done
python3 - "$STATE/sink.rec" "$SECS" <<'EOF'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
sizes = [int(r[1]) for r in rows]
arr = [int(r[-1]) for r in rows]
gaps = [(b - a) / 1e6 for a, b in zip(arr, arr[1:])]
q = statistics.quantiles(gaps, n=100)
print("datagrams %d (%d of 512 bytes, last %d bytes), %d bytes for %s s of sound"
      % (len(sizes), sizes.count(512), sizes[-1], sum(sizes), sys.argv[2]))
print("spacing ms: mean %.3f  sd %.3f  min %.3f  p50 %.3f  p99 %.3f  max %.3f"
      % (statistics.mean(gaps), statistics.pstdev(gaps), min(gaps), q[49], q[98], max(gaps)))
print("audio per wall second: %.3f s (64 ms of sound per datagram)" % (64.0 / statistics.mean(gaps)))
EOF
