#!/usr/bin/env python3
"""Raw RTSP/RTP viewer for the audio tests: DESCRIBE, SETUP of the named tracks interleaved on
the RTSP connection, PLAY, then one line per RTP packet:

  RTP ch=2 pt=8 m=1 seq=5 ts=123 t=<monotonic ns> len=512 head=d5d5d5d5d5d5d5d5

The description's lines come first as "SDP <line>"; "CLOSED" when the server drops the
connection; "END" when --seconds or --packets is reached.
  rtp_listen.py URL [--track N ...] [--seconds S] [--packets N] [--describe-only]
"""
import argparse
import base64
import socket
import sys
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("url")
    ap.add_argument("--track", type=int, action="append", default=[])
    ap.add_argument("--seconds", type=float, default=10)
    ap.add_argument("--packets", type=int, default=0)
    ap.add_argument("--describe-only", action="store_true")
    ap.add_argument("--auth", default="user:pass")
    a = ap.parse_args()
    host = a.url.split("//", 1)[1].split("/", 1)[0].split("@")[-1]
    port = int(host.split(":")[1]) if ":" in host else 554
    base = "rtsp://127.0.0.1:%d/%s" % (port, a.url.split("//", 1)[1].split("/", 1)[1])
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    auth = "Authorization: Basic " + base64.b64encode(a.auth.encode()).decode()
    buf = b""
    cseq = [0]

    def fill():
        nonlocal buf
        try:
            d = s.recv(65536)
        except (ConnectionResetError, BrokenPipeError):
            d = b""
        if not d:
            print("CLOSED", flush=True)
            sys.exit(0)
        buf += d

    def request(method, url, extra=""):
        nonlocal buf
        cseq[0] += 1
        s.sendall(("%s %s RTSP/1.0\r\nCSeq: %d\r\n%s%s\r\n\r\n" % (method, url, cseq[0], extra, auth)).encode())
        while True:
            while buf.startswith(b"$"):
                if len(buf) < 4:
                    fill()
                    continue
                n = int.from_bytes(buf[2:4], "big")
                while len(buf) < 4 + n:
                    fill()
                buf = buf[4 + n:]
            i = buf.find(b"\r\n\r\n")
            if i >= 0 and not buf.startswith(b"$"):
                head = buf[:i].decode(errors="replace")
                length = 0
                for line in head.split("\r\n"):
                    if line.lower().startswith("content-length:"):
                        length = int(line.split(":", 1)[1])
                while len(buf) < i + 4 + length:
                    fill()
                body = buf[i + 4:i + 4 + length].decode(errors="replace")
                buf = buf[i + 4 + length:]
                return head, body
            fill()

    head, body = request("DESCRIBE", base, "Accept: application/sdp\r\n")
    for line in body.splitlines():
        print("SDP " + line, flush=True)
    if a.describe_only:
        print("END", flush=True)
        return
    session = ""
    for k, t in enumerate(a.track):
        extra = "Transport: RTP/AVP/TCP;unicast;interleaved=%d-%d\r\n" % (2 * k, 2 * k + 1)
        if session:
            extra += "Session: %s\r\n" % session
        head, _ = request("SETUP", base + "/trackID=%d" % t, extra)
        print("SETUP " + head.split("\r\n")[0], flush=True)
        for line in head.split("\r\n"):
            if line.lower().startswith("session:"):
                session = line.split(":", 1)[1].strip().split(";")[0]
    head, _ = request("PLAY", base, "Session: %s\r\n" % session)
    print("PLAY " + head.split("\r\n")[0], flush=True)
    end = time.monotonic() + a.seconds
    count = 0
    s.settimeout(1)
    while time.monotonic() < end and (a.packets == 0 or count < a.packets):
        if len(buf) < 4:
            try:
                fill()
            except socket.timeout:
                continue
            continue
        if not buf.startswith(b"$"):
            i = buf.find(b"$")
            buf = buf[i:] if i >= 0 else b""
            continue
        n = int.from_bytes(buf[2:4], "big")
        if len(buf) < 4 + n:
            try:
                fill()
            except socket.timeout:
                pass
            continue
        ch, p = buf[1], buf[4:4 + n]
        buf = buf[4 + n:]
        if len(p) < 12 or ch % 2 == 1:
            continue
        print("RTP ch=%d pt=%d m=%d seq=%d ts=%d t=%d len=%d head=%s" % (
            ch, p[1] & 0x7F, p[1] >> 7, int.from_bytes(p[2:4], "big"), int.from_bytes(p[4:8], "big"),
            time.monotonic_ns(), len(p) - 12, p[12:20].hex()), flush=True)
        count += 1
    print("END", flush=True)


if __name__ == "__main__":
    main()
