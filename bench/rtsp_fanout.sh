#!/usr/bin/env bash
# Fan-out benchmark: makes a 1280x720 30 fps ~4 Mbit/s H.264 file and runs
# bench/rtsp_fanout (and GStreamer's RTSP server for reference) in the sandbox.
#   bench/rtsp_fanout.sh [BUILD_DIR] [SECONDS]     (GST= skips the GStreamer reference)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
SECS=${2:-20}
GST=${GST-1}
cmake --build "$BUILD" --target rtsp_fanout >/dev/null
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
  "$(pwd)/$BUILD/bench/rtsp_fanout" -h264 "$(pwd)/$CLIP" -seconds "$SECS" ${GST:+-gst "$(pwd)/bench/rtsp_fanout_gst.py"}
