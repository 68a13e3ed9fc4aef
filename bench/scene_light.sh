#!/usr/bin/env bash
# Scene tuning under changing light: runs orvenna in the sandbox with the platform's control
# socket and steps the emulated scene's brightness (bench/scene_light.py).
#   bench/scene_light.sh [BUILD_DIR] soak [SECONDS] [STEP]   10 min, a step every 20 s by default
#   bench/scene_light.sh [BUILD_DIR] bench                   thread CPU and exposure settling
# The scene is steady between steps (the textured box stopped); BOX_MOVING=1 keeps it moving.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
MODE=${2:-soak}
cmake --build "$BUILD" --target orvenna >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp -a tools/device "$WORK/device"
mkdir -p "$WORK/device/etc/default/orvenna"
printf 'control_socket=1\nbrightness=2000\nbox_moving=%s\n' "${BOX_MOVING:-0}" >"$WORK/device/etc/default/orvenna/platform.conf"
ARGS=(--mode "$MODE")
if [ "$MODE" = soak ]; then ARGS+=(--seconds "${3:-600}" --step "${4:-20}"); fi
tools/sandbox --device "$WORK/device" --state "$WORK/state" -- \
  python3 "$(pwd)/bench/scene_light.py" --orvenna "$(pwd)/$BUILD/orvenna/orvenna" "${ARGS[@]}"
