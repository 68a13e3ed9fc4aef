#!/usr/bin/env python3
"""Analysis of bench/audio_path.sh: latency percentiles and CPU per second of sound."""
import bisect
import sys

# The A-law code of each marker value 98 .. 157 (as the loop's table makes them).
def alaw(x):
    v = (x - 128) * 256
    sign = 0x80
    if v < 0:
        v, sign = -v - 1, 0
    v >>= 3
    if v < 32:
        code = v >> 1
    else:
        seg = 1
        while (v >> (seg + 4)) > 1 and seg < 7:
            seg += 1
        code = (seg << 4) | ((v >> seg) & 0x0F)
    return (code | sign) ^ 0x55


def pct(v, p):
    v = sorted(v)
    return v[min(len(v) - 1, int(p / 100 * len(v)))]


codec, stamps_path, rtp_path, cpu0, cpu1, secs = sys.argv[1:7]
sent = []  # (t, seq)
for line in open(stamps_path):
    seq, t = line.split()
    sent.append((int(t), int(seq)))
times = [t for t, _ in sent]
lat = []
for line in open(rtp_path):
    if not line.startswith("RTP "):
        continue
    f = dict(kv.split("=", 1) for kv in line.split()[1:])
    t = int(f["t"])
    i = bisect.bisect_right(times, t) - 1  # last datagram sent before the packet arrived
    if i < 1:
        continue
    if codec == "alaw":
        code = int(f["head"][:2], 16)
        # the newest datagram sent before arrival whose marker has this code
        for j in range(i, max(-1, i - 60), -1):
            if alaw(98 + sent[j][1] % 60) == code:
                lat.append((t - sent[j][0]) / 1e6)
                break
    else:
        # a frame leaves with the pass of the datagram after the one that completed it
        lat.append((t - sent[i - 1][0]) / 1e6)


def cpu(path):
    d = {}
    for line in open(path):
        n, ns = line.split()
        d[n] = d.get(n, 0) + int(ns)
    return d


c0, c1 = cpu(cpu0), cpu(cpu1)
total = sum(c1.get(k, 0) - c0.get(k, 0) for k in c1)
if lat:
    print("%-5s mouth-to-wire over %d packets: p50 %.1f ms, p99 %.1f ms; audio threads CPU %.3f ms per s of sound (%s)" % (
        codec, len(lat), pct(lat, 50), pct(lat, 99), total / 1e6 / float(secs),
        ", ".join("%s %.3f" % (k, (c1[k] - c0.get(k, 0)) / 1e6 / float(secs)) for k in sorted(c1))))
else:
    print("%s: no packets matched" % codec)
