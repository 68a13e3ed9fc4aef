#!/usr/bin/env python3
"""RTP helper for the SIP tests, run inside the sandbox.

  rtp_probe.py listen PORT OUT [HOLD_FILE]
      Receives RTP on 127.0.0.1:PORT until 3 s pass without a packet (or 60 s in
      all) and writes to OUT: the first packet's payload type, sequence number
      and timestamp, the number of packets, and with HOLD_FILE the number of
      packets that arrived more than 200 ms after that file appeared.
  rtp_probe.py spoof HOST PORT...
      Sends one RFC 4733 key press ("1": start, then three end packets) to
      every PORT from a socket of its own.
"""
import os
import socket
import struct
import sys
import time


def listen(port, out, hold_file):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind(("127.0.0.1", port))
    s.settimeout(3.0)
    first = None
    count = 0
    held = 0
    hold_seen = None
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            data, src = s.recvfrom(2048)
        except socket.timeout:
            if count:
                break
            continue
        if len(data) < 12:
            continue
        now = time.monotonic()
        if hold_file and hold_seen is None and os.path.exists(hold_file):
            hold_seen = now
        if hold_seen is not None and now - hold_seen > 0.2:
            held += 1
        if first is None:
            first = (data[1] & 0x7F, struct.unpack("!H", data[2:4])[0], struct.unpack("!I", data[4:8])[0])
        count += 1
    with open(out, "w") as f:
        if first:
            f.write("pt=%d seq=%d ts=%d\n" % first)
        f.write("count=%d\nheld=%d\n" % (count, held))


def spoof(host, ports):
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    ssrc = 0x11223344
    ts = 123456
    seq = 100
    for port in ports:
        for i, end in enumerate([False, True, True, True]):
            hdr = struct.pack("!BBHII", 0x80, (0x80 if i == 0 else 0) | 101, seq, ts, ssrc)
            body = struct.pack("!BBH", 1, (0x80 if end else 0) | 10, 160 * (i + 1))
            s.sendto(hdr + body, (host, port))
            seq += 1
        ts += 8000


if __name__ == "__main__":
    if sys.argv[1] == "listen":
        listen(int(sys.argv[2]), sys.argv[3], sys.argv[4] if len(sys.argv) > 4 else None)
    else:
        spoof(sys.argv[2], [int(p) for p in sys.argv[3:]])
