#!/usr/bin/env bash
# Soak: makes a 1280x720 30 fps ~4 Mbit/s H.264 file and runs bench/rtsp_soak
# in the sandbox.
#   bench/rtsp_soak.sh [BUILD_DIR] [CYCLES]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
CYCLES=${2:-10000}
cmake --build "$BUILD" --target rtsp_soak >/dev/null
MEDIA="$BUILD/bench/rtsp_fanout_media"
mkdir -p "$MEDIA"
CLIP="$MEDIA/720p_4M.h264"
if [ ! -f "$CLIP" ]; then
  ffmpeg -loglevel error -y -f lavfi -i "testsrc2=size=1280x720:rate=30,noise=alls=30:allf=t" -t 10 \
    -c:v libx264 -profile:v main -bf 0 -g 30 -pix_fmt yuv420p -b:v 4M -maxrate 4M -bufsize 1M \
    -x264-params keyint=30:min-keyint=30:scenecut=0:repeat-headers=1:slices=1 -f h264 "$CLIP.tmp"
  mv "$CLIP.tmp" "$CLIP"
fi
STATE=$(mktemp -d)
trap 'rm -rf "$STATE"' EXIT
tools/sandbox --state "$STATE" --no-store --no-uart -- \
  "$(pwd)/$BUILD/bench/rtsp_soak" -h264 "$(pwd)/$CLIP" -cycles "$CYCLES"
