// Door-call test support shared by the door-call integration tests: the
// panel in one sandbox (sipp as the apartment and registrar, the camera,
// velmoro), the apartment's scenario pieces and the frames the door
// controller received, and the record of the prompt player's stand-in
// (tools/prompt-sink).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"

namespace door_call {

using namespace harness;

// The frames the door controller got from the call service: orvenna shares the controller
// and asks for and reports the night mode (codes 0x35 and 0x3C).
inline std::vector<std::string> CallFrames(Sandbox &sb)
{
    std::vector<std::string> out;
    for (const std::string &r : StandinRecords(sb, "uart")) {
        size_t sp = r.find(' ');
        std::string code = sp == std::string::npos ? "" : r.substr(sp + 5, 2);
        if (code != "35" && code != "3c") out.push_back(r);
    }
    return out;
}

inline const std::string kSippDir = SourceDir() + "/tests/integration/sipp";
inline constexpr const char kVideoPort[] = "7402";

// The apartment picks up with `body` as its description.
inline std::string Answer200(const std::string &body)
{
    return R"(<send retrans="500"><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Content-Type: application/sdp
Content-Length: [len]

)" + body + "\n]]></send>\n";
}

// The apartment picks up: its SDP names audio at sipp's media port and video at kVideoPort.
inline const std::string kAnswer = Answer200(std::string(R"(v=0
o=apt 1 1 IN IP4 [local_ip]
s=-
c=IN IP4 [media_ip]
t=0 0
m=audio [media_port] RTP/AVP 8 101
a=rtpmap:8 PCMA/8000
a=rtpmap:101 telephone-event/8000
a=fmtp:101 0-15
m=video )") + kVideoPort + R"( RTP/AVP 96
a=rtpmap:96 H264/90000
a=fmtp:96 packetization-mode=1
a=recvonly
)") + R"(<recv request="ACK" crlf="true"><action>
<ereg regexp=".*" search_in="hdr" header="From:" assign_to="remote_from" />
<ereg regexp=".*" search_in="hdr" header="To:" assign_to="local_to" />
</action></recv>
<Reference variables="remote_from,local_to" />
)";

// The pid a program of the sandbox wrote to the sandbox's `file`.
inline std::string PidOf(Sandbox &sb, const std::string &file)
{
    std::string pid = ReadFile(sb.StateDir() + "/" + file);
    pid.erase(pid.find_last_not_of("\n") + 1);
    return pid;
}

// RSS (kB), open descriptors and threads of a program in the sandbox.
struct Usage {
    long rss = -1, fds = -1, threads = -1;
};

inline Usage UsageOf(Sandbox &sb, const std::string &pidFile)
{
    std::string pid = PidOf(sb, pidFile);
    ExecResult r = sb.Exec({"sh", "-c",
                            "grep -E '^(VmRSS|Threads):' /proc/" + pid + "/status | tr -s ' \t' ' '; ls /proc/" +
                                pid + "/fd | wc -l"});
    Usage u;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex("VmRSS: ([0-9]+) kB"))) u.rss = std::stol(m[1]);
    if (std::regex_search(r.out, m, std::regex("Threads: ([0-9]+)"))) u.threads = std::stol(m[1]);
    if (std::regex_search(r.out, m, std::regex("\n([0-9]+)\n?$"))) u.fds = std::stol(m[1]);
    return u;
}

// The apartment hangs up after `ms`.
inline std::string ApartmentBye(int ms)
{
    return "<pause milliseconds=\"" + std::to_string(ms) + R"(" />
<send retrans="500"><![CDATA[
BYE [next_url] SIP/2.0
Via: SIP/2.0/[transport] [local_ip]:[local_port];branch=[branch]
From:[$local_to]
To:[$remote_from]
[last_Call-ID:]
CSeq: 10 BYE
Contact: <sip:[local_ip]:[local_port];transport=[transport]>
Max-Forwards: 70
Content-Length: 0

]]></send>
<recv response="200" />
)";
}

// The apartment plays RFC 4733 key 1, then hangs up.
inline const std::string kDtmfThenBye =
    "<nop><action><exec play_pcap_audio=\"/usr/share/sip-tester/dtmf_2833_1.pcap\" /></action></nop>" +
    ApartmentBye(1500);

// The panel hangs up: BYE after answer.
inline constexpr const char kPanelBye[] = R"(<recv request="BYE" />
<send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
)";

// The panel hangs up while the apartment rings: CANCEL, 200, 487, ACK.
inline constexpr const char kPanelCancel[] = R"(<recv request="CANCEL"><action>
<ereg regexp="[0-9]+" search_in="hdr" header="CSeq:" assign_to="cs" />
</action></recv>
<send><![CDATA[
SIP/2.0 200 OK
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
<send><![CDATA[
SIP/2.0 487 Request Terminated
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
CSeq: [$cs] INVITE
Content-Length: 0

]]></send>
<recv request="ACK" />
<Reference variables="cs" />
)";

// The apartment is busy.
inline constexpr const char kBusy[] = R"(<send><![CDATA[
SIP/2.0 486 Busy Here
[last_Via:]
[last_From:]
[last_To:];tag=[pid]SIPpTag01[call_number]
[last_Call-ID:]
[last_CSeq:]
Content-Length: 0

]]></send>
<recv request="ACK" />
)";

// The SIP account velmoro registers (at sipp, when a Panel runs).
inline std::vector<std::pair<std::string, std::string>> AccountValues()
{
    return {{"velmoro_server", "127.0.0.1:5070"}, {"velmoro_login", "1001"}, {"velmoro_pass", "x"}};
}

// What a test changes about the panel: the program that serves the camera's
// RTSP (orvenna unless a test stands in for it), the line that tells it is
// up, environment entries for the panel's script, and text replacements in
// the apartment's scenario.
struct PanelExtras {
    std::string camera;  // empty: orvenna
    std::string ready = "Start get stream ring for 2 chn";
    std::vector<std::string> env;
    std::vector<std::pair<std::string, std::string>> scenario;  // from, to
    std::string phrases;  // a folder whose media/assistant tree is the phrase set ("": the build's)
    bool sink = false;    // the prompt player's stand-in records to /run/sandbox/sink.rec
};

struct Panel {
    std::unique_ptr<Sandbox> sb;
    bool ok = false;  // registered, camera up
    explicit Panel(const std::string &answer, const std::string &action, bool video = false,
                   std::vector<std::pair<std::string, std::string>> store = {},
                   std::vector<std::string> sippExtra = {}, PanelExtras extras = {})
    {
        SandboxOptions o;
        o.storeValues = AccountValues();
        o.storeValues.insert(o.storeValues.end(), store.begin(), store.end());
        if (!extras.phrases.empty()) o.extraArgs = {"--phrases", extras.phrases};
        sb = std::make_unique<Sandbox>(o);
        std::string text = ReadFile(kSippDir + "/apartment.xml");
        auto put = [&](const std::string &mark, const std::string &with) {
            size_t at = text.find(mark);
            EXPECT_NE(at, std::string::npos) << mark;
            if (at != std::string::npos) text.replace(at, mark.size(), with);
        };
        put("<!--ANSWER-->", answer);
        put("<!--ACTION-->", action);
        for (const auto &[from, to] : extras.scenario)
            for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
                text.replace(at, from.size(), to);
        std::ofstream(sb->StateDir() + "/apartment.xml") << text;
        std::vector<std::string> env = {"env"};
        env.insert(env.end(), extras.env.begin(), extras.env.end());
        if (video) {
            std::ofstream(sb->StateDir() + "/video.sdp")
                << "v=0\no=- 0 0 IN IP4 127.0.0.1\ns=door\nc=IN IP4 127.0.0.1\nt=0 0\nm=video " << kVideoPort
                << " RTP/AVP 96\na=rtpmap:96 H264/90000\na=fmtp:96 packetization-mode=1\n";
            env.push_back("VIDEO_SDP=/run/sandbox/video.sdp");
            env.push_back("VIDEO_OUT=/run/sandbox/video.out");
        }
        if (extras.sink) env.push_back("PROMPT_SINK=/run/sandbox/sink.rec");
        std::vector<std::string> cmd = env;
        for (std::string a : {kSippDir + "/with_panel.sh", std::string("5070"), std::string("/run/sandbox/sipp.out"),
                              extras.camera.empty() ? Orvenna() : extras.camera, Velmoro(), std::string("-sf"), std::string("/run/sandbox/apartment.xml"),
                              std::string("-i"), std::string("127.0.0.1"), std::string("-p"), std::string("5070"),
                              std::string("-mp"), std::string("6000"), std::string("-trace_msg"),
                              std::string("-message_file"), std::string("/run/sandbox/sipp.log"),
                              std::string("-trace_logs"), std::string("-log_file"), std::string("/run/sandbox/sipp.calls")})
            cmd.push_back(a);
        cmd.insert(cmd.end(), sippExtra.begin(), sippExtra.end());
        ok = sb->Start(cmd) && sb->WaitStderr("Baresip event REGISTER_OK", 30s) &&
             sb->WaitStderr(extras.ready, 60s);
        ok = ok && WaitRtspListening(*sb);
        EXPECT_TRUE(ok) << SippOut() << sb->Stderr().substr(0, 8000);
    }
    ~Panel()
    {
        sb->Stop();
        // Under PANEL_VELMORO_BIN=<ThreadSanitizer build> a race report fails the case.
        EXPECT_EQ(sb->Stderr().find("WARNING: ThreadSanitizer"), std::string::npos) << sb->Stderr();
    }
    std::string SippLog() const { return ReadFile(sb->StateDir() + "/sipp.log"); }
    std::string SippOut() const { return ReadFile(sb->StateDir() + "/sipp.out"); }
    int CallsDone() const
    {
        std::string t = ReadFile(sb->StateDir() + "/sipp.calls");
        int n = 0;
        for (size_t at = t.find("DONE"); at != std::string::npos; at = t.find("DONE", at + 1)) n++;
        return n;
    }
    // Bodies the door controller received, as "MEMBER HEX".
    int Frames(const std::string &line) const
    {
        auto v = CallFrames(*sb);
        return int(std::count(v.begin(), v.end(), line));
    }
    void Emit(const std::string &member, const std::string &hex = "")
    {
        EXPECT_EQ(sb->StandinCtl({"uart", "emit", member, hex}).status, 0) << member;
    }
    // Back to idle after the n-th call.
    bool Idle(int n) const
    {
        return WaitFor([&] { return sb->CountStderr("Changed type from CALL_OUTGOING to EMPTY") >= n; }, 30s);
    }
};

inline constexpr const char kBye[] = "DBusCmdReply 060020";

inline constexpr const char kAnswerFrame[] = "DBusCmd 060021";

// One datagram the prompt player's stand-in received.
struct SinkDatagram {
    int64_t readNs = 0;     // CLOCK_MONOTONIC, when the stand-in read it
    int64_t arrivalNs = 0;  // CLOCK_REALTIME, when the kernel queued it at the socket (0: unknown)
    std::string bytes;
};

// The stand-in's record file, oldest first; a line still being written is left out.
inline std::vector<SinkDatagram> SinkRecord(const std::string &path)
{
    std::vector<SinkDatagram> out;
    std::string text = ReadFile(path);
    size_t end = text.rfind('\n');
    std::istringstream in(end == std::string::npos ? std::string() : text.substr(0, end + 1));
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        SinkDatagram d;
        size_t len = 0;
        std::string hex;
        if (!(f >> d.readNs >> len)) continue;
        if (len > 0 && !(f >> hex)) continue;
        f >> d.arrivalNs;
        if (hex.size() != 2 * len) continue;
        for (size_t i = 0; i < len; i++) d.bytes += static_cast<char>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
        out.push_back(d);
    }
    return out;
}

}  // namespace door_call
