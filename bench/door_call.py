#!/usr/bin/python3
"""Door-call latencies, run inside the device sandbox by bench/door_call.sh.

Starts orvenna and velmoro, plays the apartment and its registrar itself (SIP
over UDP on 127.0.0.1:5070, audio and video ports of its own) and, for each
call, presses the keypad through the door-controller stand-in:

  keypad to ringing   UART_EVENT_DIAL sent on the bus (the stand-in's emitted
                      record) -> the INVITE datagram received here
  answer to picture   our 200 OK sent -> the last RTP packet of the first
                      decodable key frame (SPS, PPS and a complete IDR slice,
                      FU-A reassembled without a gap, marker bit) received
  DTMF to door        the first RFC 4733 packet of key 1 sent -> CMD_OPEN_DOOR
                      0e002201 received by the stand-in (its record)

then hangs up (the apartment's BYE) and waits for the panel to be idle before
the next call. Every stamp is time.time() (CLOCK_REALTIME) of a process in the
sandbox, like the stand-in's records.
"""

import argparse
import importlib.machinery
import importlib.util
import json
import os
import random
import select
import socket
import struct
import subprocess
import sys
import time

def load_standin_ctl():
    """tools/standin-ctl as a module: its client of the stand-ins' control sockets."""
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "standin-ctl")
    loader = importlib.machinery.SourceFileLoader("standin_ctl", path)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("standin_ctl", loader))
    loader.exec_module(module)
    return module


standin_ctl = load_standin_ctl()
STATE = "/run/sandbox"
SIP_PORT = 5070
AUDIO_PORT = 6000
VIDEO_PORT = 7402
TIMEOUT = 20.0


def log(msg):
    sys.stderr.write("door_call: %s\n" % msg)
    sys.stderr.flush()


class Fail(Exception):
    pass


def percentile(values, p):
    """Nearest-rank percentile."""
    v = sorted(values)
    if not v:
        return float("nan")
    k = max(0, min(len(v) - 1, int(-(-p * len(v) // 100)) - 1))
    return v[k]


class LogWatch:
    """Counts of a line in a growing log file."""

    def __init__(self, path):
        self.path = path
        self.text = ""
        self.pos = 0

    def count(self, needle):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                data = f.read()
        except FileNotFoundError:
            data = b""
        self.pos += len(data)
        self.text += data.decode("utf-8", "replace")
        return self.text.count(needle)


class Records:
    """New lines of a stand-in's jsonl record file."""

    def __init__(self, path):
        self.path = path
        try:
            self.pos = os.path.getsize(path)
        except OSError:
            self.pos = 0
        self.partial = b""

    def new(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.pos)
                data = f.read()
        except FileNotFoundError:
            return []
        self.pos += len(data)
        data = self.partial + data
        lines = data.split(b"\n")
        self.partial = lines.pop()
        out = []
        for line in lines:
            try:
                out.append(json.loads(line))
            except ValueError:
                pass
        return out


def emit(signal, hexdata):
    """The stand-in emits SIGNAL; the stamp of its emitted record (after the bus flush)."""
    emitted = Records(os.path.join(STATE, "uart.emitted.jsonl"))
    standin_ctl.control(STATE, "uart", {"op": "emit", "signal": signal, "hex": hexdata})  # exits when refused
    for r in emitted.new():
        if r.get("signal") == signal:
            return r["t"]
    raise Fail("emit %s: no emitted record" % signal)


# ------------------------------------------------------------------ SIP

def parse_sip(data):
    text = data.decode("utf-8", "replace")
    head, _, body = text.partition("\r\n\r\n")
    lines = head.split("\r\n")
    hdrs = []
    for line in lines[1:]:
        if ":" in line:
            k, v = line.split(":", 1)
            hdrs.append((k.strip().lower(), v.strip()))
    return lines[0], hdrs, body


def hdr(hdrs, name, short=None):
    for k, v in hdrs:
        if k == name or (short and k == short):
            return v
    return None


def hdr_all(hdrs, name, short=None):
    return [v for k, v in hdrs if k == name or (short and k == short)]


class Sip:
    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", SIP_PORT))
        self.tag = "apt%d" % random.randrange(1 << 30)
        self.registered = False
        self.cseq = 100

    def response(self, hdrs, code, reason, to_tag=True, extra="", body=""):
        out = ["SIP/2.0 %d %s" % (code, reason)]
        out += ["Via: " + v for v in hdr_all(hdrs, "via", "v")]
        out.append("From: " + hdr(hdrs, "from", "f"))
        to = hdr(hdrs, "to", "t")
        if to_tag and ";tag=" not in to:
            to += ";tag=" + self.tag
        out.append("To: " + to)
        out.append("Call-ID: " + hdr(hdrs, "call-id", "i"))
        out.append("CSeq: " + hdr(hdrs, "cseq"))
        if extra:
            out.append(extra)
        if body:
            out.append("Content-Type: application/sdp")
        out.append("Content-Length: %d" % len(body.encode()))
        return ("\r\n".join(out) + "\r\n\r\n" + body).encode()

    def handle_other(self, start, hdrs, addr):
        """REGISTER, OPTIONS and the like: 200. True when handled."""
        method = start.split(" ", 1)[0]
        if method == "REGISTER":
            contact = hdr(hdrs, "contact", "m") or "<sip:1001@127.0.0.1>"
            self.sock.sendto(self.response(hdrs, 200, "OK", extra="Contact: %s;expires=3600\r\nExpires: 3600"
                                           % contact.split(";expires")[0]), addr)
            self.registered = True
            return True
        if method in ("OPTIONS", "NOTIFY", "SUBSCRIBE", "INFO", "UPDATE"):
            self.sock.sendto(self.response(hdrs, 200, "OK"), addr)
            return True
        return False

    def recv(self, timeout):
        r, _, _ = select.select([self.sock], [], [], timeout)
        if not r:
            return None
        data, addr = self.sock.recvfrom(65535)
        t = time.time()
        return t, data, addr


def sdp_media(body, kind):
    """(address, port) of the m= line of KIND, from the session or media c= line."""
    addr, port, cur = None, None, None
    for line in body.splitlines():
        if line.startswith("c=IN IP4 ") and (cur is None or cur == kind):
            addr = line.split()[2]
        elif line.startswith("m="):
            cur = line[2:].split()[0]
            if cur == kind:
                port = int(line.split()[1])
    return addr, port


ANSWER_SDP = ("v=0\r\no=apt 1 1 IN IP4 127.0.0.1\r\ns=-\r\nc=IN IP4 127.0.0.1\r\nt=0 0\r\n"
              "m=audio %d RTP/AVP 8 101\r\na=rtpmap:8 PCMA/8000\r\na=rtpmap:101 telephone-event/8000\r\n"
              "a=fmtp:101 0-15\r\na=sendrecv\r\n"
              "m=video %d RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
              "a=recvonly\r\n" % (AUDIO_PORT, VIDEO_PORT))


# ------------------------------------------------------------------ H.264 over RTP

class KeyFrames:
    """Finds complete key frames in an RTP H.264 stream (RFC 6184 modes 0 and 1)."""

    def __init__(self):
        self.reset()

    def reset(self):
        self.seq = None
        self.ts = None
        self.types = set()
        self.broken = False
        self.fu = None        # NAL type of the FU-A being reassembled
        self.sps = self.pps = False
        self.same_au = True   # SPS and PPS were in the key frame's own AU

    def packet(self, data):
        """Feeds a datagram; True when it completes a decodable key frame."""
        if len(data) < 12 or data[0] >> 6 != 2:
            return False
        cc = data[0] & 15
        marker = data[1] >> 7
        seq, ts = struct.unpack("!HI", data[2:8])
        off = 12 + 4 * cc
        if data[0] & 0x10:
            if len(data) < off + 4:
                return False
            off += 4 + 4 * struct.unpack("!H", data[off + 2:off + 4])[0]
        pl = data[off:]
        if data[0] & 0x20 and pl:
            pl = pl[:len(pl) - pl[-1]]
        gap = self.seq is not None and seq != (self.seq + 1) & 0xFFFF
        self.seq = seq
        if ts != self.ts:
            # A new access unit; a gap before it may have taken its first packets.
            self.ts = ts
            self.types = set()
            self.broken = False
            self.fu = None
        if gap:
            self.broken = True
            self.fu = None
        if not pl:
            return False
        t = pl[0] & 0x1F
        if 1 <= t <= 23:
            self.types.add(t)
        elif t == 24:
            i = 1
            while i + 2 <= len(pl):
                n = struct.unpack("!H", pl[i:i + 2])[0]
                if n == 0 or i + 2 + n > len(pl):
                    self.broken = True
                    break
                self.types.add(pl[i + 2] & 0x1F)
                i += 2 + n
        elif t == 28 and len(pl) >= 2:
            start, end, nt = pl[1] & 0x80, pl[1] & 0x40, pl[1] & 0x1F
            if start:
                self.fu = nt
            elif self.fu != nt:
                self.fu = None
                self.broken = True
            if end and self.fu == nt:
                self.types.add(nt)
                self.fu = None
        if 7 in self.types:
            self.sps = True
        if 8 in self.types:
            self.pps = True
        if not marker:
            return False
        done = 5 in self.types and self.sps and self.pps and not self.broken
        if done:
            self.same_au = 7 in self.types and 8 in self.types
        self.types = set()
        self.broken = False
        self.ts = None
        return done


def rtp_event(seq, ts, ssrc, event, end, duration, marker):
    hdr_ = struct.pack("!BBHII", 0x80, (0x80 if marker else 0) | 101, seq & 0xFFFF, ts, ssrc)
    return hdr_ + struct.pack("!BBH", event, (0x80 if end else 0) | 10, duration)


# ------------------------------------------------------------------ one call

class Bench:
    def __init__(self, args):
        self.args = args
        self.sip = Sip()
        self.audio = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.audio.bind(("127.0.0.1", AUDIO_PORT))
        self.video = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.video.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4 << 20)
        self.video.bind(("127.0.0.1", VIDEO_PORT))
        self.vel = LogWatch(os.path.join(STATE, "velmoro.err"))
        self.uart = Records(os.path.join(STATE, "uart.records.jsonl"))
        self.seq = random.randrange(1 << 16)
        self.ssrc = random.randrange(1 << 32)
        self.gops = []

    def drain(self, sock):
        try:
            while True:
                sock.recv(65535, socket.MSG_DONTWAIT)
        except BlockingIOError:
            pass

    def pump(self, until, deadline, on_video=None, on_sip=None, poll=None):
        """Serves every socket until until() holds; Fail past the deadline."""
        while not until():
            now = time.time()
            if now > deadline:
                raise Fail("time-out")
            r, _, _ = select.select([self.sip.sock, self.audio, self.video], [], [],
                                    min(0.002 if poll else 0.05, deadline - now))
            if self.video in r:
                try:
                    while True:
                        data = self.video.recv(65535, socket.MSG_DONTWAIT)
                        t = time.time()
                        if on_video:
                            on_video(t, data)
                except BlockingIOError:
                    pass
            if self.audio in r:
                self.drain(self.audio)
            if self.sip.sock in r:
                data, addr = self.sip.sock.recvfrom(65535)
                t = time.time()
                start, hdrs, body = parse_sip(data)
                if not self.sip.handle_other(start, hdrs, addr) and on_sip:
                    on_sip(t, start, hdrs, body, addr)
            if poll:
                poll()

    def wait_ready(self):
        orv = LogWatch(os.path.join(STATE, "orvenna.err"))
        deadline = time.time() + 60
        self.pump(lambda: self.sip.registered and orv.count("Start get stream ring for 2 chn") > 0, deadline)

    def call(self, n, gop):
        st = {}
        key = KeyFrames()
        idr_times = []

        def on_sip(t, start, hdrs, body, addr):
            method = start.split(" ", 1)[0]
            if method == "INVITE":
                if "invite" in st:  # a retransmission
                    return
                st["invite"] = t
                st["inv_hdrs"] = hdrs
                st["addr"] = addr
                st["audio"] = sdp_media(body, "audio")
                self.sip.sock.sendto(self.sip.response(hdrs, 180, "Ringing"), addr)
                contact = "Contact: <sip:42@127.0.0.1:%d>" % SIP_PORT
                ok = self.sip.response(hdrs, 200, "OK", extra=contact, body=ANSWER_SDP)
                st["ok_msg"] = ok
                key.reset()
                self.sip.sock.sendto(ok, addr)
                st["ok"] = time.time()
            elif method == "ACK":
                st["ack"] = t
            elif method == "BYE":
                self.sip.sock.sendto(self.sip.response(hdrs, 200, "OK", to_tag=False), addr)
                st["bye_in"] = t
            elif start.startswith("SIP/2.0 "):
                if "BYE" in (hdr(hdrs, "cseq") or ""):
                    st["bye_ok"] = t

        def on_video(t, data):
            if "ok" not in st:
                return
            if key.packet(data):
                if "picture" not in st:
                    st["picture"] = t
                    st["same_au"] = key.same_au
                idr_times.append(t)

        # A random pause first: the press falls anywhere in the encoder's key-frame
        # interval, not always at the same distance from the last key frame.
        if self.args.spread > 0:
            end = time.time() + random.uniform(0, self.args.spread / 1000.0)
            self.pump(lambda: time.time() >= end, end + 1, on_sip=on_sip)
        t_dial = emit("UART_EVENT_DIAL", "2a00")
        deadline = time.time() + TIMEOUT
        self.pump(lambda: "invite" in st, deadline, on_sip=on_sip)
        # The 200 goes again until the ACK (UDP).
        last = [time.time()]

        def retransmit():
            if "ack" not in st and time.time() - last[0] > 0.5:
                self.sip.sock.sendto(st["ok_msg"], st["addr"])
                last[0] = time.time()

        want_idrs = 2 if gop else 1
        self.pump(lambda: "ack" in st and len(idr_times) >= want_idrs, deadline, on_video=on_video, on_sip=on_sip,
                  poll=retransmit)
        if gop:
            self.gops.append(idr_times[1] - idr_times[0])

        # DTMF key 1 from the apartment's audio port to the panel's.
        target = st["audio"]
        if not target[1]:
            raise Fail("INVITE without an audio port")
        target = (target[0] or "127.0.0.1", target[1])
        doors = []

        def poll_door():
            for r in self.uart.new():
                if r.get("member") == "DBusCmdReply" and (r.get("hex") or "").startswith("0e0022"):
                    doors.append(r)

        ts = random.randrange(1 << 31)
        self.seq += 1
        pkt = rtp_event(self.seq, ts, self.ssrc, 1, False, 160, True)
        t_dtmf = time.time()
        self.audio.sendto(pkt, target)
        sent = 1
        # Further packets every 20 ms while the key is held (100 ms), then three end packets.
        next_at = t_dtmf + 0.02
        dtmf_done = [False]

        def dtmf_and_door():
            nonlocal sent, next_at
            poll_door()
            now = time.time()
            if not dtmf_done[0] and now >= next_at:
                self.seq += 1
                end = sent >= 5
                self.audio.sendto(rtp_event(self.seq, ts, self.ssrc, 1, end, 160 * (sent + 1), False), target)
                if end:
                    for _ in range(2):
                        self.seq += 1
                        self.audio.sendto(rtp_event(self.seq, ts, self.ssrc, 1, True, 160 * (sent + 1), False),
                                          target)
                    dtmf_done[0] = True
                sent += 1
                next_at += 0.02

        self.pump(lambda: doors and dtmf_done[0], deadline, on_video=None, on_sip=on_sip, poll=dtmf_and_door)
        t_door = doors[0]["t"]
        if doors[0]["hex"] != "0e002201":
            raise Fail("door frame %s" % doors[0]["hex"])

        # The apartment hangs up.
        inv = st["inv_hdrs"]
        contact = hdr(inv, "contact", "m") or ""
        uri = contact[contact.find("<") + 1:contact.find(">")] if "<" in contact else contact.split(";")[0]
        self.sip.cseq += 1
        to = hdr(inv, "to", "t")
        if ";tag=" not in to:
            to += ";tag=" + self.sip.tag
        bye = ("BYE %s SIP/2.0\r\nVia: SIP/2.0/UDP 127.0.0.1:%d;branch=z9hG4bK%d\r\nFrom: %s\r\nTo: %s\r\n"
               "Call-ID: %s\r\nCSeq: %d BYE\r\nMax-Forwards: 70\r\nContent-Length: 0\r\n\r\n"
               % (uri, SIP_PORT, random.randrange(1 << 30), to, hdr(inv, "from", "f"), hdr(inv, "call-id", "i"),
                  self.sip.cseq)).encode()
        self.sip.sock.sendto(bye, st["addr"])
        self.pump(lambda: "bye_ok" in st and self.vel.count("Changed type from CALL_OUTGOING to EMPTY") >= n
                  and self.vel.count("(Completed) RTSP: TEARDOWN") >= n, time.time() + TIMEOUT, on_sip=on_sip)
        return {"ring": st["invite"] - t_dial, "picture": st["picture"] - st["ok"], "door": t_door - t_dtmf,
                "same_au": st["same_au"]}


def report(name, values, goal):
    ms = [v * 1000 for v in values]
    line = "%-18s N=%d p50=%.1f ms p99=%.1f ms max=%.1f ms min=%.1f ms  goal: p99 < %.0f ms -> %s" % (
        name, len(ms), percentile(ms, 50), percentile(ms, 99), max(ms), min(ms), goal,
        "met" if percentile(ms, 99) < goal else "MISSED")
    print(line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orvenna", required=True)
    ap.add_argument("--velmoro", required=True)
    ap.add_argument("--calls", type=int, default=100)
    ap.add_argument("--spread", type=int, default=1200, help="random pause before each press, 0..MS")
    ap.add_argument("--raw", help="file for one JSON line per call")
    ap.add_argument("--strace", help="run velmoro under strace -f -ttt, its output to this file (profiling)")
    args = ap.parse_args()
    b = Bench(args)
    procs = []
    with open(os.path.join(STATE, "orvenna.err"), "wb") as oe, open(os.path.join(STATE, "velmoro.err"), "wb") as ve:
        procs.append(subprocess.Popen([args.orvenna, "-loglevel", "debug"], stdin=subprocess.DEVNULL,
                                      stdout=oe, stderr=subprocess.STDOUT))
        trace = ["strace", "-f", "-ttt", "-o", args.strace] if args.strace else []
        procs.append(subprocess.Popen(trace + [args.velmoro, "--debug=1"], stdin=subprocess.DEVNULL,
                                      stdout=ve, stderr=subprocess.STDOUT))
    results = []
    rc = 0
    try:
        b.wait_ready()
        raw = open(args.raw, "w") if args.raw else None
        for n in range(1, args.calls + 1):
            r = b.call(n, gop=n <= 5)
            results.append(r)
            if raw:
                raw.write(json.dumps(r) + "\n")
                raw.flush()
    except Fail as e:
        log("call %d failed: %s" % (len(results) + 1, e))
        rc = 1
    finally:
        for p in reversed(procs):
            p.terminate()
            try:
                p.wait(20)
            except subprocess.TimeoutExpired:
                p.kill()
    if results:
        gop = sorted(b.gops)[len(b.gops) // 2] if b.gops else float("nan")
        print("calls: %d of %d" % (len(results), args.calls))
        report("keypad to ringing", [r["ring"] for r in results], 50)
        report("answer to picture", [r["picture"] for r in results], gop * 1000 + 100)
        print("  (key-frame interval measured on the first %d calls: %.0f ms; SPS and PPS in the key frame's own "
              "access unit in %d of %d calls)" % (len(b.gops), gop * 1000, sum(r["same_au"] for r in results),
                                                 len(results)))
        report("DTMF to door", [r["door"] for r in results], 20)
    return rc


if __name__ == "__main__":
    sys.exit(main())
