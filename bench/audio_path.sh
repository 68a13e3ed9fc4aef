#!/usr/bin/env bash
# Audio path benchmark: orvenna in the sandbox, the feeder sending marked blocks at real-time
# pace, a raw RTP viewer on the audio track. Prints, for A-law and AAC, the mouth-to-wire
# latency (datagram sent -> its RTP packet received) p50/p99 and the CPU time of the audio
# threads (audioLoop, ReadyEnc) per second of sound.
#   bench/audio_path.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECS=${2:-30}
cmake --build "$BUILD" --target orvenna >/dev/null
THREADS='for t in /proc/[0-9]*/task/*; do n=$(cat $t/comm 2>/dev/null); case "$n" in audioLoop|ReadyEnc) echo "$n $(cut -d" " -f1 $t/schedstat)";; esac; done'
for codec in alaw aac; do
  STATE=$(mktemp -d)
  aac=0; track=1
  [ "$codec" = aac ] && aac=1 && track=2
  tools/sandbox --state "$STATE" --no-uart --store-value aac_enable=$aac -- \
    "$(pwd)/$BUILD/orvenna/orvenna" -loglevel info >"$STATE/orvenna.out" 2>&1 &
  SB=$!
  for _ in $(seq 200); do
    tools/sandbox-exec "$STATE" -- python3 "$(pwd)/tests/integration/rtp_listen.py" rtsp://127.0.0.1:554/ch0 \
      --describe-only >/dev/null 2>&1 && break
    sleep 0.1
  done
  tools/sandbox-exec "$STATE" -- sh -c "$THREADS" >"$STATE/cpu0"
  tools/sandbox-exec "$STATE" -- python3 "$(pwd)/tools/audio-feeder" marker --seconds "$SECS" --stamps /tmp/stamps &
  FEED=$!
  tools/sandbox-exec "$STATE" -- python3 "$(pwd)/tests/integration/rtp_listen.py" rtsp://127.0.0.1:554/ch0 \
    --track $track --seconds "$SECS" >"$STATE/rtp.txt"
  wait $FEED
  tools/sandbox-exec "$STATE" -- sh -c "$THREADS" >"$STATE/cpu1"
  python3 bench/audio_path.py "$codec" "$STATE/tmp/stamps" "$STATE/rtp.txt" "$STATE/cpu0" "$STATE/cpu1" "$SECS"
  kill -TERM $SB 2>/dev/null || true
  wait $SB 2>/dev/null || true
  rm -rf "$STATE"
done
