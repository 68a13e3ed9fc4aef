#!/usr/bin/python3
"""Settings-store stand-in: qe.tarvix.store, GetVar/SetVar over STATE/store.json.

Request: one byte array "GROUP\nKEY\n" + NUL (GetVar), "GROUP\nKEY\nVALUE\n" + NUL
(SetVar) or "GROUP\nKEY\n" + NUL (SetVar: removes the key). GetVar answers the
value text with its NUL, a key it does not hold with an empty array. Per-key
faults (STATE/store.faults.json): error, noreply, delay:MS; the key "KEY",
"GetVar:KEY" or "SetVar:KEY" (one method only), "*" or "GetVar:*"/"SetVar:*".
"""

import os
import sys

from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402


def parse_request(payload, member):
    """-> (group, key, value or None) or raises ValueError with the reason."""
    if payload is None:
        raise ValueError("expected one argument of type ay")
    if not payload.endswith(b"\0"):
        raise ValueError("request text without its terminating NUL")
    text = payload[:-1]
    if b"\0" in text:
        raise ValueError("NUL inside the request text")
    parts = text.split(b"\n", 2)
    if len(parts) < 3:
        raise ValueError("request text needs a group line and a key line")
    group, key, rest = parts
    if not key:
        raise ValueError("empty key")
    if member == "GetVar":
        if rest:
            raise ValueError("GetVar takes no value line")
        return group, key, None
    if not rest:
        return group, key, None
    if not rest.endswith(b"\n"):
        raise ValueError("value line without its newline")
    return group, key, rest[:-1]


def dec(b):
    return b.decode("utf-8", "surrogateescape")


def enc(s):
    return s.encode("utf-8", "surrogateescape")


class Store(common.Standin):
    def __init__(self):
        super().__init__("qe.tarvix.store", "store")
        self.values_path = self.path("store.json")
        self.faults_path = self.path("store.faults.json")

    def fault(self, member, key):
        faults = common.read_json(self.faults_path, {})
        for k in (member + ":" + key, key, member + ":*", "*"):
            if k in faults:
                return faults[k]
        return "none"

    def handle(self, msg, member, payload):
        if member not in ("GetVar", "SetVar"):
            self.error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "no method " + member)
            return
        try:
            _group, key, value = parse_request(payload, member)
        except ValueError as e:
            self.error(msg, "org.freedesktop.DBus.Error.InvalidArgs", str(e))
            return
        key = dec(key)
        mode = self.fault(member, key)
        if mode == "noreply":
            return
        if mode == "error":
            self.error(msg, "org.freedesktop.DBus.Error.Failed", "store fault for " + key)
            return
        delay = 0
        if mode.startswith("delay:"):
            delay = int(mode[6:])

        def answer():
            # The store changes when the answer goes out, as a slow store would.
            if member == "SetVar":
                with common.Locked(self.values_path):
                    values = common.read_json(self.values_path, {})
                    if value is None:
                        values.pop(key, None)
                    else:
                        values[key] = dec(value)
                    common.write_json(self.values_path, values)
                self.reply(msg, b"")
            else:
                with common.Locked(self.values_path):
                    values = common.read_json(self.values_path, {})
                v = values.get(key)
                self.reply(msg, b"" if v is None else enc(v) + b"\0")
            return False

        if delay > 0:
            GLib.timeout_add(delay, answer)
        else:
            answer()


if __name__ == "__main__":
    Store().run()
