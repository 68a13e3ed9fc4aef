#!/usr/bin/env python3
# A camera's RTSP server that answers by plan, for the faults orvenna itself
# cannot be made to show (a 500 to DESCRIBE or SETUP). Listens on
# 127.0.0.1:554 inside the sandbox. RTSP_PLAN holds METHOD=CODE pairs
# ("DESCRIBE=500,SETUP=500"); methods not named get 200, DESCRIBE with
# orvenna's kind of description. Every request is logged to stderr as
# "rtsp stand-in: METHOD -> CODE". Extra arguments (as orvenna's) are ignored.
import os
import socket
import sys
import threading

PLAN = {}
for item in os.environ.get("RTSP_PLAN", "").split(","):
    if "=" in item:
        m, c = item.split("=", 1)
        PLAN[m.strip().upper()] = int(c)

SDP = ("v=0\r\no=- 0 0 IN IP4 127.0.0.1\r\ns=camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
       "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:trackID=0\r\n")
REASON = {200: "OK", 401: "Unauthorized", 454: "Session Not Found", 500: "Internal Server Error"}


def log(text):
    sys.stderr.write("rtsp stand-in: " + text + "\n")
    sys.stderr.flush()


def serve(conn):
    buf = b""
    with conn:
        while True:
            while b"\r\n\r\n" not in buf:
                data = conn.recv(4096)
                if not data:
                    return
                buf += data
            head, buf = buf.split(b"\r\n\r\n", 1)
            lines = head.decode("latin-1").split("\r\n")
            method = lines[0].split(" ", 1)[0].upper()
            hdrs = {}
            for line in lines[1:]:
                if ":" in line:
                    k, v = line.split(":", 1)
                    hdrs[k.strip().lower()] = v.strip()
            length = int(hdrs.get("content-length", "0") or 0)
            while len(buf) < length:
                data = conn.recv(4096)
                if not data:
                    return
                buf += data
            buf = buf[length:]
            code = PLAN.get(method, 200)
            log("%s -> %d" % (method, code))
            out = "RTSP/1.0 %d %s\r\nCSeq: %s\r\n" % (code, REASON.get(code, "Error"), hdrs.get("cseq", "0"))
            body = ""
            if code == 200:
                if method == "OPTIONS":
                    out += "Public: OPTIONS,DESCRIBE,SETUP,PLAY,TEARDOWN\r\n"
                elif method == "DESCRIBE":
                    out += "Content-Type: application/sdp\r\nContent-Base: rtsp://127.0.0.1:554/ch1/\r\n"
                    body = SDP
                elif method == "SETUP":
                    out += "Transport: %s\r\nSession: 12345678\r\n" % hdrs.get("transport", "")
                elif method in ("PLAY", "TEARDOWN"):
                    out += "Session: 12345678\r\n"
            out += "Content-Length: %d\r\n\r\n%s" % (len(body), body)
            conn.sendall(out.encode("latin-1"))


def main():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 554))
    s.listen(8)
    log("listening")
    while True:
        conn, _ = s.accept()
        threading.Thread(target=serve, args=(conn,), daemon=True).start()


if __name__ == "__main__":
    main()
