"""Shared parts of the outside-service stand-ins: the bus connection, the
state files shared with tools/standin-ctl, the records and the control socket."""

import argparse
import fcntl
import json
import os
import socket
import sys
import time

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
from gi.repository import GLib

METHOD_PATH = "/qe/tarvix/Method"
METHOD_IFACE = "qe.tarvix.Method"
SIGNAL_PATH = "/qe/tarvix/Signal"
SIGNAL_IFACE = "qe.tarvix.Signal"


class Locked:
    """flock on PATH.lock, shared with tools/sandbox and tools/standin-ctl."""

    def __init__(self, path):
        self.path = path + ".lock"

    def __enter__(self):
        self.fd = os.open(self.path, os.O_CREAT | os.O_RDWR, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def __exit__(self, *exc):
        os.close(self.fd)


def read_json(path, default):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def write_json(path, obj):
    tmp = "%s.new.%d" % (path, os.getpid())
    with open(tmp, "w") as f:
        json.dump(obj, f, ensure_ascii=True, indent=1, sort_keys=True)
    os.replace(tmp, path)


def log(msg):
    sys.stderr.write("%s %s\n" % (time.strftime("%H:%M:%S"), msg))
    sys.stderr.flush()


class Standin:
    """One bus name, a filter for its method calls, records and a control socket."""

    def __init__(self, name, short):
        ap = argparse.ArgumentParser()
        ap.add_argument("--state", required=True)
        ap.add_argument("--ready-fd", type=int, default=-1)
        self.args = ap.parse_args()
        self.name = name
        self.short = short
        self.state = self.args.state
        self.records_path = os.path.join(self.state, short + ".records.jsonl")
        dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
        self.loop = GLib.MainLoop()
        self.bus = dbus.SystemBus()
        self.bus.add_message_filter(self._filter)
        self.ops = {"ping": lambda req: {"ok": True}, "stop": self.stop}
        self.stopping = False

    def path(self, name):
        return os.path.join(self.state, name)

    def record(self, msg, member, payload):
        rec = {"t": time.time(), "member": member, "sender": msg.get_sender() or "",
               "hex": payload.hex() if payload is not None else None,
               "signature": msg.get_signature() or ""}
        line = json.dumps(rec) + "\n"
        with Locked(self.records_path):
            with open(self.records_path, "a") as f:
                f.write(line)

    @staticmethod
    def payload_of(msg):
        """The single byte-array argument, or None when the message carries anything else."""
        if msg.get_signature() != "ay":
            return None
        return bytes(msg.get_args_list(byte_arrays=True)[0])

    def reply(self, msg, payload=None):
        ret = dbus.lowlevel.MethodReturnMessage(msg)
        if payload is not None:
            ret.append(dbus.ByteArray(payload), signature="ay")
        self.bus.send_message(ret)

    def error(self, msg, name, text):
        self.bus.send_message(dbus.lowlevel.ErrorMessage(msg, name, text))

    def _filter(self, _conn, msg):
        if msg.get_type() != 1:  # method calls only
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        if msg.get_destination() not in (self.name, self.bus.get_unique_name()):
            return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
        member = msg.get_member()
        payload = self.payload_of(msg)
        if msg.get_path() != METHOD_PATH or msg.get_interface() != METHOD_IFACE:
            self.record(msg, "%s:%s.%s" % (msg.get_path(), msg.get_interface(), member), payload)
            self.error(msg, "org.freedesktop.DBus.Error.UnknownMethod",
                       "no method %s.%s on %s" % (msg.get_interface(), member, msg.get_path()))
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        self.record(msg, member, payload)
        try:
            self.handle(msg, member, payload)
        except Exception as e:  # a stand-in answers, it never dies of a request
            log("%s: %r" % (member, e))
            if not msg.get_no_reply():
                self.error(msg, "org.freedesktop.DBus.Error.Failed", str(e))
        return dbus.lowlevel.HANDLER_RESULT_HANDLED

    def handle(self, msg, member, payload):
        raise NotImplementedError

    def stop(self, _req):
        # The name is gone before the order is answered: callers may rely on it.
        self.bus.release_name(self.name)
        self.stopping = True
        GLib.idle_add(self.loop.quit)
        return {"ok": True}

    def _ctl_accept(self, sock, _cond):
        try:
            conn, _ = sock.accept()
        except OSError:
            return True
        try:
            conn.settimeout(5)
            data = b""
            while not data.endswith(b"\n"):
                chunk = conn.recv(65536)
                if not chunk:
                    break
                data += chunk
            try:
                req = json.loads(data.decode())
                op = self.ops.get(req.get("op"))
                resp = op(req) if op else {"ok": False, "error": "unknown order %r" % req.get("op")}
            except Exception as e:
                resp = {"ok": False, "error": str(e)}
            conn.sendall((json.dumps(resp) + "\n").encode())
            if self.stopping:
                self._unlink_ctl()
        except OSError:
            pass
        finally:
            conn.close()
        return True

    def _unlink_ctl(self):
        try:
            os.unlink(self.path(self.short + ".ctl"))
        except FileNotFoundError:
            pass

    def run(self):
        ctl_path = self.path(self.short + ".ctl")
        try:
            os.unlink(ctl_path)
        except FileNotFoundError:
            pass
        ctl = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        ctl.bind(ctl_path)
        os.chmod(ctl_path, 0o600)
        ctl.listen(16)
        GLib.io_add_watch(ctl.fileno(), GLib.IO_IN, lambda _fd, cond: self._ctl_accept(ctl, cond))
        # Not queued: a second instance must fail instead of waiting for the name.
        res = self.bus.request_name(self.name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
        if res != dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER:
            log("cannot own %s (%d)" % (self.name, res))
            sys.exit(1)
        log("%s ready as %s" % (self.name, self.bus.get_unique_name()))
        if self.args.ready_fd >= 0:
            os.write(self.args.ready_fd, b"ready\n")
            os.close(self.args.ready_fd)
        self.loop.run()
        log("%s stopped" % self.name)
