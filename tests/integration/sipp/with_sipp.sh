#!/bin/sh
# Runs sipp in the background, waits until it listens on its UDP port, then
# runs COMMAND. SIGINT, SIGTERM and SIGHUP go to COMMAND; once COMMAND ends, sipp is given the
# time to finish its scenario (bounded by its own timeout), so its message
# log is complete. Exits with COMMAND's status.
#
# usage: with_sipp.sh PORT SIPP_OUT SIPP_ARG... -- COMMAND [ARG...]
port=$1; out=$2; shift 2
sipp_args=""
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    sipp_args="$sipp_args '$(printf '%s' "$1" | sed "s/'/'\\\\''/g")'"
    shift
done
shift
eval "timeout 30 sipp $sipp_args -nostdin" > "$out" 2>&1 &
sipp_pid=$!
until ss -Hlun "sport = :$port" | grep -q .; do
    kill -0 $sipp_pid 2>/dev/null || break
    sleep 0.02
done
"$@" &
cmd_pid=$!
got_int=0
trap 'got_int=1; kill -INT $cmd_pid' INT
trap 'got_int=1; kill -TERM $cmd_pid' TERM
trap 'got_int=1; kill -HUP $cmd_pid' HUP
wait $cmd_pid
rc=$?
if [ $got_int = 1 ]; then
    wait $cmd_pid
    rc=$?
fi
wait $sipp_pid
echo "sipp status $?" >> "$out"
exit $rc
