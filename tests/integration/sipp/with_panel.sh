#!/bin/sh
# The whole panel in one sandbox against sipp: sipp (the apartment and
# registrar) on PORT, orvenna as the camera, then velmoro. With VIDEO_SDP
# set, ffmpeg first waits for the apartment's video on the port that file
# names and writes its verdict to VIDEO_OUT. With PROMPT_SINK set, the prompt
# player's stand-in (tools/prompt-sink) records into that file, bound before
# velmoro starts. SIGINT, SIGTERM and SIGHUP go to
# velmoro; when it ends, orvenna is stopped and sipp given time to finish.
# The pids are in /run/sandbox/orvenna.pid and velmoro.pid (tests stop the
# camera, read their resources); sipp.pid holds that of sipp's timeout
# wrapper (a TERM to it ends sipp: the registrar vanishes).
# Exits with velmoro's status.
#
# usage: with_panel.sh PORT SIPP_OUT ORVENNA VELMORO SIPP_ARG...
port=$1; out=$2; orvenna=$3; velmoro=$4; shift 4
if [ -n "$VIDEO_SDP" ]; then
    ( timeout 120 ffmpeg -nostdin -hide_banner -loglevel error -protocol_whitelist file,udp,rtp \
        -i "$VIDEO_SDP" -frames:v 10 -f null - > "$VIDEO_OUT.log" 2>&1
      echo "ffmpeg status $?" > "$VIDEO_OUT" ) &
fi
timeout 240 sipp "$@" -nostdin > "$out" 2>&1 &
sipp_pid=$!
until ss -Hlun "sport = :$port" | grep -q .; do
    kill -0 $sipp_pid 2>/dev/null || break
    sleep 0.02
done
if [ -n "$PROMPT_SINK" ]; then
    "$(dirname "$0")/../../../tools/prompt-sink" --record "$PROMPT_SINK" &
    sink_pid=$!
    until [ -S /tmp/offline_au.sock ]; do
        kill -0 $sink_pid 2>/dev/null || break
        sleep 0.02
    done
fi
"$orvenna" -loglevel debug &
orv_pid=$!
echo $orv_pid > /run/sandbox/orvenna.pid
echo $sipp_pid > /run/sandbox/sipp.pid
"$velmoro" --debug=1 &
vel_pid=$!
echo $vel_pid > /run/sandbox/velmoro.pid
trap 'kill -INT $vel_pid' INT
trap 'kill -TERM $vel_pid' TERM
trap 'kill -HUP $vel_pid' HUP
while kill -0 $vel_pid 2>/dev/null; do wait $vel_pid; rc=$?; done
kill -TERM $orv_pid 2>/dev/null
wait $orv_pid
kill -INT $sipp_pid 2>/dev/null
wait $sipp_pid
echo "sipp status $?" >> "$out"
exit $rc
