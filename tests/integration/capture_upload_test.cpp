// The motion-snapshot upload from the emulated camera to an HTTP listener in the
// sandbox: the exact request, and a body whose picture a real decoder reads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "harness.h"

using namespace harness;

namespace {

// Records one request into /tmp/request.bin, answers 200, and tells the shell it
// listens by creating /tmp/listening.
const char kListener[] =
    "import socket\n"
    "s=socket.socket()\n"
    "s.setsockopt(socket.SOL_SOCKET,socket.SO_REUSEADDR,1)\n"
    "s.bind(('127.0.0.1',8080))\n"
    "s.listen(1)\n"
    "open('/tmp/listening','w').close()\n"
    "c,_=s.accept()\n"
    "c.settimeout(10)\n"
    "data=b''\n"
    "while True:\n"
    "  head=data.find(b'\\r\\n\\r\\n')\n"
    "  if head>=0:\n"
    "    i=data.find(b'Content-Length: ')\n"
    "    if i>=0 and len(data)>=head+4+int(data[i+16:data.find(b'\\r\\n',i)]): break\n"
    "  d=c.recv(65536)\n"
    "  if not d: break\n"
    "  data+=d\n"
    "open('/tmp/request.bin','wb').write(data)\n"
    "c.sendall(b'HTTP/1.0 200\\r\\n\\r\\n')\n"
    "c.close()\n";

void RunUpload(Sandbox &sb, const std::string &url, const std::string &hostname, const std::string &table = "default")
{
    std::string script =
        "python3 -c \"$0\" & while [ ! -e /tmp/listening ]; do sleep 0.05; done; exec \"$1\" \"$2\" \"$3\" \"$4\"";
    ASSERT_TRUE(sb.Start({"sh", "-c", script, kListener, Fixture("snapshot_upload"), url, hostname, table}));
    ASSERT_TRUE(sb.WaitStderr("fixture: upload done", 60s)) << sb.Stderr();
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
}

TEST(CaptureUpload, RequestAndPicture)
{
    Sandbox sb;
    RunUpload(sb, "http://127.0.0.1:8080/md/upload", "a1b2c3d4e5f6");
    std::string req = ReadFile(sb.TmpPath("request.bin"));
    size_t head = req.find("\r\n\r\n");
    ASSERT_NE(head, std::string::npos) << req.substr(0, 300);
    std::string body = req.substr(head + 4);
    std::string wantHead = "POST /md/upload HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n"
                           "Content-type: application/json\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n";
    EXPECT_EQ(req.substr(0, head + 2), wantHead);
    const std::string pre = "{\"df_id\":\"A1B2C3D4E5F6\",\"img_bytes\":\"";
    ASSERT_EQ(body.substr(0, pre.size()), pre) << body.substr(0, 200);
    size_t end = body.find("\",\"time\":\"", pre.size());
    ASSERT_NE(end, std::string::npos);
    std::string tail = body.substr(end);
    // "%y-%m-%d %H:%M:%S" and the closing CR LF.
    EXPECT_TRUE(std::regex_match(tail, std::regex("\",\"time\":\"\\d\\d-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\"\\}\r\n")))
        << tail;

    std::string jpeg = FromBase64(body.substr(pre.size(), end - pre.size()));
    std::string path = sb.StateDir() + "/upload.jpg";
    std::ofstream(path, std::ios::binary) << jpeg;
    ExecResult r = harness::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "compact",
                        path});
    EXPECT_NE(r.out.find("stream|codec_name=mjpeg|width=1280|height=720"), std::string::npos) << r.out << r.err;
    EXPECT_NE(sb.Stderr().find("SendSnapshotHTTP: get response with code 200"), std::string::npos) << sb.Stderr();
}

// The picture of the body, as ffprobe sees it ("" when there is no request).
std::string UploadedPicture(Sandbox &sb)
{
    std::string req = ReadFile(sb.TmpPath("request.bin"));
    const std::string pre = "\"img_bytes\":\"";
    size_t at = req.find(pre);
    if (at == std::string::npos) return "";
    size_t end = req.find('"', at + pre.size());
    std::string path = sb.StateDir() + "/upload.jpg";
    std::ofstream(path, std::ios::binary) << FromBase64(req.substr(at + pre.size(), end - at - pre.size()));
    return harness::Run({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,width,height", "-of",
                         "compact", path})
        .out;
}

TEST(CaptureUpload, PictureComesFromTheSnapshotChannel)
{
    // Encoder channel 1 is a 640x480 H.264 stream here; the JPEG stream is channel 2.
    Sandbox sb;
    RunUpload(sb, "http://127.0.0.1:8080/md/upload", "a1b2c3d4e5f6", "snap-last");
    EXPECT_NE(UploadedPicture(sb).find("stream|codec_name=mjpeg|width=640|height=480"), std::string::npos)
        << sb.Stderr();
}

TEST(CaptureUpload, NoUploadWithoutAnIdentifier)
{
    Sandbox sb;
    RunUpload(sb, "http://127.0.0.1:8080/md/upload", "panel");
    EXPECT_NE(sb.Stderr().find("GetMacAddress: undefined hostname 'panel'"), std::string::npos) << sb.Stderr();
    EXPECT_FALSE(std::filesystem::exists(sb.TmpPath("request.bin")));
}

}  // namespace
