#!/usr/bin/python3
"""Reference for bench/rtsp_fanout: GStreamer's RTSP server serving the same
H.264 file at 30 fps on rtsp://127.0.0.1:PORT/ch0 (one shared pipeline).

usage: rtsp_fanout_gst.py FILE PORT
"""
import sys

import gi
gi.require_version("Gst", "1.0")
gi.require_version("GstRtspServer", "1.0")
from gi.repository import GLib, Gst, GstRtspServer  # noqa: E402

Gst.init(None)
path, port = sys.argv[1], sys.argv[2]
server = GstRtspServer.RTSPServer()
server.set_address("127.0.0.1")
server.set_service(port)
factory = GstRtspServer.RTSPMediaFactory()
factory.set_launch(
    "( multifilesrc location=%s loop=true caps=video/x-h264,stream-format=byte-stream,framerate=30/1 "
    "! h264parse ! rtph264pay name=pay0 pt=96 config-interval=-1 )" % path)
factory.set_shared(True)
server.get_mount_points().add_factory("/ch0", factory)
server.attach(None)
print("gst-rtsp-server ready", flush=True)
GLib.MainLoop().run()
