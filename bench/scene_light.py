#!/usr/bin/env python3
"""Scene tuning under changing light, run inside the device sandbox by bench/scene_light.sh.

Starts orvenna, steps the emulated scene's brightness through the platform's control socket and
reports on standard output:
  soak   (--seconds, --step): every step's ISO spread once settled, orvenna's RSS over the run,
         "OrvennaIsDead" signals on the bus and in orvenna's output, orvenna's exit status;
  bench: CPU per second of each scene thread (/proc/<pid>/task/<tid>/stat and schedstat) on a steady
         scene and during a brightness step, and the frames the exposure takes after a step to
         come within the exposure tolerance and stay there.
Exit status 0 when the soak's checks hold (the bench always 0 once it ran).
"""
import argparse
import os
import signal
import socket
import subprocess
import sys
import time

CTL = "/tmp/platform.ctl"
SCENE_THREADS = ("HI_SCENE_NormalThread", "HI_SCENE_LuminanceThread", "hi_AutoVenc", "HI_SCENE_NotLinearThread")
TICKS = os.sysconf("SC_CLK_TCK")


def ctl(request, timeout=5.0):
    s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    s.settimeout(timeout)
    try:
        s.connect(CTL)
        s.sendall((request + "\n").encode())
        s.shutdown(socket.SHUT_WR)
        out = b""
        while True:
            d = s.recv(65536)
            if not d:
                break
            out += d
        return out.decode()
    finally:
        s.close()


def fields(reply):
    """ "ok a=1 b=2" -> {"a": "1", "b": "2"}"""
    out = {}
    for item in reply.split():
        if "=" in item:
            k, v = item.split("=", 1)
            out[k] = v
    return out


def exposure():
    """ISO, exposure and the AE's own state (compensation, tolerance, measured luma, frames)."""
    e = fields(ctl("exposure"))
    r = fields(ctl("record exposure"))
    if not e or not r:
        return None
    return {"iso": int(e["iso"]), "exposure": int(e["exposure"]), "comp": int(r["comp"]),
            "histoffset": int(r["histoffset"]), "tolerance": int(r["tolerance"]), "evbias": int(r["evbias"]),
            "measured": int(r["measured"]), "frames": int(r["frames"])}


def within_tolerance(x):
    # The platform's AE works on the 8-bit scale: target = compensation x 2 (x EV bias), band = tolerance x 2.
    target = min(max(x["comp"] * 2 * x["evbias"] / 1024.0, 8.0), 240.0)
    return abs(x["measured"] - target) <= max(x["tolerance"], 1) * 2


def rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def thread_times(pid):
    """{thread name: (utime + stime in seconds from stat, run time in seconds from schedstat)}."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                stat = f.read()
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                run_ns = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            continue
        name = stat[stat.index("(") + 1:stat.rindex(")")]
        rest = stat[stat.rindex(")") + 2:].split()
        if name in SCENE_THREADS or name.startswith("HI_SCENE_"):
            a, b = out.get(name, (0.0, 0.0))
            out[name] = (a + (int(rest[11]) + int(rest[12])) / TICKS, b + run_ns / 1e9)
    return out


def cpu_between(before, after, seconds):
    return {n: tuple((after[n][i] - before.get(n, (0.0, 0.0))[i]) / seconds for i in (0, 1)) for n in sorted(after)}


def print_cpu(cpu):
    for n, (st, sched) in cpu.items():
        print("    %-26s %.4f (stat)  %.4f (schedstat)" % (n, st, sched))


def wait_until(pred, limit, every=0.05):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        try:
            if pred():
                return True
        except (OSError, ValueError, KeyError):
            pass
        time.sleep(every)
    return False


def settle_frames(limit=60.0, hold=30):
    """Frames from now until the exposure is within the tolerance and stays there `hold` frames."""
    start = exposure()["frames"]
    first_in = None
    end = time.monotonic() + limit
    while time.monotonic() < end:
        x = exposure()
        if x and within_tolerance(x):
            if first_in is None:
                first_in = x["frames"]
            elif x["frames"] - first_in >= hold:
                return first_in - start, x
        else:
            first_in = None
        time.sleep(0.005)
    return None, exposure()


def start_orvenna(binary, errpath):
    err = open(errpath, "wb")
    p = subprocess.Popen([binary, "-loglevel", "info"], stdout=subprocess.DEVNULL, stderr=err)
    err.close()

    def started():
        with open(errpath, "rb") as f:
            return b"The sceneauto is started" in f.read()

    if not wait_until(started, 90):
        p.send_signal(signal.SIGTERM)
        p.wait(30)
        sys.exit("orvenna: no \"The sceneauto is started\" within 90 s")
    if not wait_until(lambda: exposure() is not None, 30):
        sys.exit("platform control socket does not answer")
    return p


def soak(p, args):
    levels = [2000, 300, 30, 3, 0, 3, 30, 300]
    ok = True
    rss = []
    steps = []
    t_end = time.monotonic() + args.seconds
    k = 0
    while time.monotonic() < t_end:
        lux = levels[k % len(levels)]
        k += 1
        ctl("brightness %d" % lux)
        t_step = time.monotonic()
        step_end = min(t_step + args.step, t_end)
        isos = []
        while time.monotonic() < step_end:
            if p.poll() is not None:
                print("orvenna ended during the run: status %s" % p.returncode)
                return False
            x = exposure()
            # The ISO counts as steady from half the step on (the exposure settles in about a second).
            if x and time.monotonic() - t_step >= args.step / 2:
                isos.append(x["iso"])
            rss.append((time.monotonic(), rss_kb(p.pid)))
            time.sleep(0.25)
        if isos:
            # A steady scene (the box stopped) holds its ISO; a moving box changes the picture's
            # mean, and the AE may then wander within its tolerance band (about 7 % at 120 +- 4).
            spread = (max(isos) - min(isos)) / max(min(isos), 1)
            steady = spread <= args.spread
            ok = ok and steady
            steps.append((lux, min(isos), max(isos), len(isos), steady))
            print("step %3d: lux %4d  ISO %6d..%6d over %d samples  %s" %
                  (k, lux, min(isos), max(isos), len(isos), "steady" if steady else "NOT STEADY"), flush=True)
    # RSS: after the first minute (pools and rings filled) against the end.
    warm = [r for t, r in rss if t - rss[0][0] >= 60] or [r for _, r in rss]
    grow = warm[-1] - warm[0]
    print("RSS kB: start %d, after 60 s %d, end %d, max %d (growth after warm-up %+d kB)" %
          (rss[0][1], warm[0], warm[-1], max(r for _, r in rss), grow))
    if grow > 2048:
        print("RSS NOT FLAT")
        ok = False
    return ok


def bench(p, args):
    print("scene threads, CPU seconds per second:")
    ctl("brightness 300")
    settle_frames()
    time.sleep(2)
    t0, a = time.monotonic(), thread_times(p.pid)
    time.sleep(args.window)
    t1, b = time.monotonic(), thread_times(p.pid)
    print("  steady scene (lux 300, %.0f s):" % (t1 - t0))
    print_cpu(cpu_between(a, b, t1 - t0))
    # During a step: each window starts with the change and covers the AE and gamma transitions.
    total = 0.0
    acc = {}
    for i in range(args.steps):
        t0, a = time.monotonic(), thread_times(p.pid)
        ctl("brightness %d" % (3 if i % 2 == 0 else 300))
        time.sleep(2)
        t1, b = time.monotonic(), thread_times(p.pid)
        total += t1 - t0
        for n in b:
            d = tuple(b[n][k] - a.get(n, (0.0, 0.0))[k] for k in (0, 1))
            acc[n] = tuple(acc.get(n, (0.0, 0.0))[k] + d[k] for k in (0, 1))
        settle_frames()
        time.sleep(1)
    print("  during a step (lux 300 <-> 3, the first 2 s of %d steps):" % args.steps)
    print_cpu({n: (v[0] / total, v[1] / total) for n, v in sorted(acc.items())})
    settle_frames()
    print("exposure settling, frames from the step to within the tolerance (held 30 frames):")
    results = []
    for i in range(args.repeats):
        for frm, to in ((2000, 30), (30, 2000), (2000, 300), (300, 3), (3, 2000)):
            ctl("brightness %d" % frm)
            settle_frames()
            time.sleep(0.5)
            ctl("brightness %d" % to)
            n, x = settle_frames()
            results.append((frm, to, n))
            print("  lux %4d -> %4d: %s frames (ISO %d, compensation %d)" %
                  (frm, to, n if n is not None else "not settled", x["iso"] if x else -1, x["comp"] if x else -1),
                  flush=True)
    return True


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--orvenna", required=True)
    ap.add_argument("--mode", choices=("soak", "bench"), default="soak")
    ap.add_argument("--seconds", type=float, default=600)
    ap.add_argument("--step", type=float, default=20)
    ap.add_argument("--window", type=float, default=20)
    ap.add_argument("--repeats", type=int, default=2)
    ap.add_argument("--steps", type=int, default=8)
    ap.add_argument("--spread", type=float, default=0.02, help="largest ISO spread (max-min)/min counted as steady")
    args = ap.parse_args()

    errpath = "/tmp/orvenna.stderr"
    mon = subprocess.Popen(["dbus-monitor", "--system", "type='signal',member='OrvennaIsDead'"],
                           stdout=open("/tmp/dead.log", "wb"), stderr=subprocess.DEVNULL)
    p = start_orvenna(args.orvenna, errpath)
    try:
        ok = soak(p, args) if args.mode == "soak" else bench(p, args)
    finally:
        if p.poll() is None:
            p.send_signal(signal.SIGTERM)
        try:
            status = p.wait(60)
        except subprocess.TimeoutExpired:
            p.kill()
            status = p.wait()
        mon.send_signal(signal.SIGTERM)
        mon.wait(10)
    with open(errpath, "rb") as f:
        err = f.read()
    with open("/tmp/dead.log", "rb") as f:
        signals = f.read().count(b"member=OrvennaIsDead")
    dead = signals + err.count(b"OrvennaIsDead")
    print("OrvennaIsDead: %d signals on the bus, %d in orvenna's output; \"The sceneauto is pause.\": %s; "
          "orvenna exit status %d" % (signals, err.count(b"OrvennaIsDead"),
                                      "yes" if b"The sceneauto is pause." in err else "no", status))
    ok = ok and dead == 0 and status == 0
    if args.mode == "soak":
        print("RESULT: %s" % ("pass" if ok else "FAIL"))
    sys.exit(0 if ok or args.mode == "bench" else 1)


if __name__ == "__main__":
    main()
