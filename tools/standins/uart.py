#!/usr/bin/python3
"""Door-controller stand-in: qe.tarvix.uart.

DBusCmdReply(frame body) answers the reply configured for the frame's command
code (STATE/uart.replies.json: code in hex -> HEX bytes, "empty", "none" (no
answer), "error", each optionally after "delay:MS:"; "*" for every other code). Defaults: 35 (night-mode query)
-> 000000 (day, sensor value 0), every other code -> 01. DBusCmd(frame body)
is never answered. Every body is recorded. The control socket's "emit" order
sends a controller event as a qe.tarvix.Signal signal from this connection.

Handset mode (STATE/uart.handset.json {"answer_ms": N}): a CMD_CALL_TH that is
answered with a non-empty reply rings the analog handset, which picks up N ms
after the reply: UART_EVENT_ANSWER with the frame's apartment (u16) is emitted.
Every emitted event (ordered or from the handset) is recorded in
STATE/uart.emitted.jsonl.
"""

import json
import os
import sys
import time

import dbus
import dbus.lowlevel
from gi.repository import GLib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

DEFAULTS = {"35": "000000", "*": "01"}
CMD_CALL_TH = 0x31


def command_code(body):
    """cm_id of a CMD frame body (header word type 6), else None."""
    if body is None or len(body) < 3 or (body[0] & 7) != 6:
        return None
    return body[2]


class Uart(common.Standin):
    def __init__(self):
        super().__init__("qe.tarvix.uart", "uart")
        self.replies_path = self.path("uart.replies.json")
        self.ops["emit"] = self.emit
        self.handset_path = self.path("uart.handset.json")
        self.emitted_path = self.path("uart.emitted.jsonl")

    def reply_for(self, code):
        replies = dict(DEFAULTS)
        replies.update(common.read_json(self.replies_path, {}))
        if code is not None and "%02x" % code in replies:
            return replies["%02x" % code]
        return replies.get("*", "01")

    def handle(self, msg, member, payload):
        if member == "DBusCmd":
            return
        if member != "DBusCmdReply":
            self.error(msg, "org.freedesktop.DBus.Error.UnknownMethod", "no method " + member)
            return
        if payload is None:
            self.error(msg, "org.freedesktop.DBus.Error.InvalidArgs", "expected one argument of type ay")
            return
        what = self.reply_for(command_code(payload))
        delay = 0
        if what.startswith("delay:"):
            _, ms, what = what.split(":", 2)
            delay = int(ms)
        if what == "none":
            return

        def answer():
            if what == "error":
                self.error(msg, "org.freedesktop.DBus.Error.Failed", "door controller fault")
            else:
                self.reply(msg, b"" if what == "empty" else bytes.fromhex(what))
                if what != "empty":
                    self.ring_handset(payload)
            return False

        if delay > 0:
            GLib.timeout_add(delay, answer)
        else:
            answer()

    def ring_handset(self, body):
        """A confirmed CALL_TH in handset mode: the handset answers after the set delay."""
        if command_code(body) != CMD_CALL_TH or len(body) < 5:
            return
        mode = common.read_json(self.handset_path, None)
        if not isinstance(mode, dict) or not isinstance(mode.get("answer_ms"), int):
            return
        apartment = body[3:5].hex()

        def pick_up():
            self.emit({"signal": "UART_EVENT_ANSWER", "hex": apartment}, source="handset")
            return False

        GLib.timeout_add(max(0, mode["answer_ms"]), pick_up)

    def emit(self, req, source="ctl"):
        sig = dbus.lowlevel.SignalMessage(common.SIGNAL_PATH, common.SIGNAL_IFACE, req["signal"])
        if req.get("hex") is not None:
            sig.append(dbus.ByteArray(bytes.fromhex(req["hex"])), signature="ay")
        self.bus.send_message(sig)
        self.bus.flush()
        line = json.dumps({"t": time.time(), "signal": req["signal"], "hex": req.get("hex"),
                           "source": source}) + "\n"
        with common.Locked(self.emitted_path):
            with open(self.emitted_path, "a") as f:
                f.write(line)
        return {"ok": True}


if __name__ == "__main__":
    Uart().run()
