// make_snapshot's helpers and the HTTP upload against a loopback listener.
#include "snapshot.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <jansson.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "base64.h"
#include "logger.h"
#include "loopback.h"
#include "stderr_capture.h"

namespace {

struct UrlCase {
    const char *name;
    const char *url;
    bool ok;
    const char *host;
    uint16_t port;
    const char *path;
    const char *log;  // expected line for a refused URL ("" none)
};

// The expected path has no leading slash and may be empty. Ports are expected to wrap to 16 bits:
// 65617 - 65536 gives 81, while 65536 wraps to 0 and is refused like a missing port.
const UrlCase kUrlCases[] = {
    {"scheme host port path", "http://192.168.1.10:8080/upload", true, "192.168.1.10", 8080, "upload", ""},
    {"no scheme", "10.0.0.2:80/a/b?x=1", true, "10.0.0.2", 80, "a/b?x=1", ""},
    {"empty path", "10.0.0.2:80/", true, "10.0.0.2", 80, "", ""},
    {"port modulo", "10.0.0.2:65617/p", true, "10.0.0.2", 81, "p", ""},
    {"no port", "http://192.168.1.10/upload", false, "", 0, "",
     "SendSnapshotHTTP: can not parse port from URL string: 192.168.1.10/upload. Interrupt..."},
    {"no path", "http://192.168.1.10:8080", false, "", 0, "",
     "SendSnapshotHTTP: can not parse path from URL string: 8080. Interrupt..."},
    {"empty port", "1.2.3.4:/x", false, "", 0, "", "SendSnapshotHTTP: can not parse port from URL string: /x. Interrupt..."},
    {"port zero", "1.2.3.4:65536/x", false, "", 0, "",
     "SendSnapshotHTTP: can not parse port from URL string: 65536/x. Interrupt..."},
    {"blank in path", "1.2.3.4:80/a b", false, "", 0, "",
     "SendSnapshotHTTP: can not parse path from URL string: 80/a b. Interrupt..."},
    {"CR LF in path", "1.2.3.4:80/a\r\nX-Injected: 1", false, "", 0, "",
     "SendSnapshotHTTP: can not parse path from URL string: "},
    {"128 characters", "1.2.3.4:80/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", true, "1.2.3.4", 80, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", ""},
    {"129 characters", "1.2.3.4:80/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", false, "", 0, "", ""},
    {"too long", "1.2.3.4:80/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa",
     false, "", 0, "", ""},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const UrlCase &c, std::ostream *os) { *os << c.name; }

class SnapshotUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(SnapshotUrlTest, Parses)
{
    const UrlCase &c = GetParam();
    // The most detailed level, so that no line is filtered out: refusals are checked by their
    // text, and the silent ones by its absence.
    LogSetLevel(LOG_LEVEL_TRACE);
    StderrCapture cap;
    SnapshotUrl u;
    int r = ParseSnapshotUrl(c.url, &u);
    std::string err = cap.Text();
    EXPECT_EQ(r == 0, c.ok);
    if (c.ok) {
        EXPECT_EQ(u.host, c.host);
        EXPECT_EQ(u.port, c.port);
        EXPECT_EQ(u.path, c.path);
    } else if (c.log[0] != '\0') {
        EXPECT_NE(err.find(c.log), std::string::npos) << err;
    } else {
        EXPECT_EQ(err, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Table, SnapshotUrlTest, ::testing::ValuesIn(kUrlCases),
                         [](const auto &info) {
                             std::string n = info.param.name;
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, and they must be unique. The cast matters because isalnum is
                             // undefined for negative char values.
                             for (char &ch : n) if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

TEST(SnapshotTest, DeviceIdFromHostName)
{
    struct Case {
        const char *line;
        int ok;
        const char *id;
    } cases[] = {
        {"a1b2c3d4e5f6\n", 1, "A1B2C3D4E5F6"},
        {"a1b2c3d4e5f6", 1, "A1B2C3D4E5F6"},
        {"a1b2c3d4e5f6extra\n", 1, "A1B2C3D4E5F6"},
        {"Panel-0001ab\n", 1, "PANEL-0001AB"},
        {"a1b2c3d4e5f\n", 0, ""},  // 11 characters and the newline: not an identifier
        {"panel\n", 0, ""},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        char id[32];
        StderrCapture cap;
        EXPECT_EQ(MacAddressFromHostname(c.line, id, sizeof id), c.ok) << c.line;
        std::string err = cap.Text();
        if (c.ok) {
            EXPECT_STREQ(id, c.id);
        } else {
            EXPECT_NE(err.find("GetMacAddress: undefined hostname '"), std::string::npos) << err;
        }
    }
    // Twelve characters and the terminator need 13 bytes, so a valid name is still refused with
    // 12.
    char small[12];
    EXPECT_EQ(MacAddressFromHostname("a1b2c3d4e5f6\n", small, sizeof small), 0);
    char id[32];
    EXPECT_EQ(GetMacAddressChecked(id, 13), 0);
}

// 0 stands for no status found. The version is matched anywhere in the text, not just at its
// start, and HTTP/2 is not recognised.
TEST(SnapshotTest, HttpStatus)
{
    struct Case {
        const char *text;
        int code;
    } cases[] = {
        {"HTTP/1.1 404 Not Found\r\n\r\n", 404},
        {"HTTP/1.0 200\r\n", 200},
        {"HTTP/1.0 200", 200},
        {"garbage HTTP/1.1 500 x", 500},
        {"HTTP/2 200 OK", 0},
        {"", 0},
        {"HTTP/1.1", 0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ParseHttpStatus(c.text), c.code) << c.text;
    }
}

TEST(SnapshotTest, RequestText)
{
    SnapshotUrl u{"192.168.1.10", 8080, "upload"};
    // The closing zero byte shows that the length is honoured. FF D8 FF encodes to "/9j/" and D9
    // 00 to "2QA=".
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9, 0x00};
    std::string req = BuildSnapshotRequest(u, "A1B2C3D4E5F6", "26-12-21 10:00:01", jpeg, sizeof jpeg);
    std::string body = "{\"df_id\":\"A1B2C3D4E5F6\",\"img_bytes\":\"/9j/2QA=\",\"time\":\"26-12-21 10:00:01\"}\r\n";
    std::string want = "POST /upload HTTP/1.0\r\nHost: 192.168.1.10\r\nConnection: keep-alive\r\n"
                       "Content-type: application/json\r\nContent-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n" + body;
    EXPECT_EQ(req, want);
}

// Whatever the host name holds, the body stays valid JSON and carries it back.
TEST(SnapshotTest, DeviceIdIsEscapedInTheBody)
{
    const char *ids[] = {"A1B2C3D4E5F6", "AB\"CD\",\"x\":\"", "A\\B", "A\nB\tC", "\x01\x1f"};
    SnapshotUrl u{"h", 80, "p"};
    const uint8_t jpeg[] = {0xFF, 0xD8};
    for (const char *id : ids) {
        std::string req = BuildSnapshotRequest(u, id, "t", jpeg, sizeof jpeg);
        std::string body = req.substr(req.find("\r\n\r\n") + 4);
        json_error_t err;
        json_t *root = json_loads(body.c_str(), 0, &err);
        ASSERT_NE(root, nullptr) << id << ": " << err.text << "\n" << body;
        EXPECT_STREQ(json_string_value(json_object_get(root, "df_id")), id);
        // The second id tries to close its string and add a member x. Unescaped, it would change
        // the number of members from 3.
        EXPECT_EQ(json_object_size(root), 3u) << body;
        json_decref(root);
    }
}

// A one-shot HTTP server on 127.0.0.1 that records the request it gets.
class Listener {
public:
    explicit Listener(const char *reply) : reply_(reply)
    {
        sockaddr_in a;
        fd_ = LoopbackBound(SOCK_STREAM, &a);
        port_ = ntohs(a.sin_port);
        // Started in the constructor body, when all members are initialised; Serve reads stop_,
        // which is declared after thread_.
        thread_ = std::thread([this] { Serve(); });
    }
    ~Listener()
    {
        // Must come before the join: without a connection, Serve polls until it sees this flag.
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    uint16_t Port() const { return port_; }
    // The request of the connection that came (the caller has returned from
    // its send, so a connection is in the backlog or none will ever come).
    std::string Request()
    {
        stop_ = true;
        thread_.join();
        // An empty thread takes the place of the joined one, because the destructor joins
        // unconditionally and joining a thread that is not joinable throws.
        thread_ = std::thread([] {});
        return request_;
    }
    bool Accepted() const { return accepted_; }

private:
    void Serve()
    {
        pollfd p = {fd_, POLLIN, 0};
        for (;;) {
            // Read before the poll, so that after a stop there is still one poll without waiting.
            // It picks up a connection already in the backlog.
            bool last = stop_;
            if (poll(&p, 1, last ? 0 : 20) == 1 || last) break;
        }
        if ((p.revents & POLLIN) == 0) return;
        int c = accept(fd_, nullptr, nullptr);
        if (c < 0) return;
        accepted_ = true;
        char buf[65536];
        for (;;) {
            pollfd q = {c, POLLIN, 0};
            // Three seconds without data end the wait, so a stalled sender cannot hang the test.
            if (poll(&q, 1, 3000) != 1) break;
            ssize_t n = read(c, buf, sizeof buf);
            if (n <= 0) break;
            request_.append(buf, static_cast<size_t>(n));
            size_t head = request_.find("\r\n\r\n");
            size_t cl = request_.find("Content-Length: ");
            // The request asks for keep-alive, so the end is found by counting rather than by
            // waiting for a close. With the blank line at 120 and a length of 80, reading stops at
            // 204 bytes.
            if (head != std::string::npos && cl != std::string::npos &&
                request_.size() >= head + 4 + std::stoul(request_.substr(cl + 16))) {
                break;
            }
        }
        (void)!write(c, reply_.data(), reply_.size());
        close(c);
    }

    std::string reply_;
    int fd_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> accepted_{false};
    // Written by the server thread without a lock; Request reads it only after the join.
    std::string request_;
};

TEST(SnapshotTest, UploadSendsExactRequestAndLogsTheStatus)
{
    LogSetLevel(LOG_LEVEL_TRACE);
    std::string jpeg(5000, '\0');
    // Since 7 and 256 share no factor, every byte value occurs, zero and quotes included.
    for (size_t i = 0; i < jpeg.size(); i++) jpeg[i] = static_cast<char>(i * 7);
    Listener srv("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n");
    std::string url = "http://127.0.0.1:" + std::to_string(srv.Port()) + "/md/upload";
    StderrCapture cap;
    SendSnapshotRequest(url.c_str(), reinterpret_cast<const uint8_t *>(jpeg.data()), static_cast<int32_t>(jpeg.size()),
                        "A1B2C3D4E5F6", "26-12-21 10:00:01");
    std::string req = srv.Request();
    std::string err = cap.Text();
    SnapshotUrl u{"127.0.0.1", srv.Port(), "md/upload"};
    EXPECT_EQ(req, BuildSnapshotRequest(u, "A1B2C3D4E5F6", "26-12-21 10:00:01",
                                        reinterpret_cast<const uint8_t *>(jpeg.data()), jpeg.size()));
    size_t at = req.find("\"img_bytes\":\"");
    ASSERT_NE(at, std::string::npos);
    // 13 is the length of "img_bytes":" with its quotes and colon. Base64 contains no quote, so
    // the next one ends the value.
    size_t end = req.find('"', at + 13);
    EXPECT_EQ(Base64DecodeString(req.substr(at + 13, end - at - 13)), jpeg);
    EXPECT_EQ(req.substr(0, 28), "POST /md/upload HTTP/1.0\r\nHo");
    EXPECT_NE(err.find("SendSnapshotHTTP: send data successfull!"), std::string::npos) << err;
    EXPECT_NE(err.find("SendSnapshotHTTP: get response with code 404"), std::string::npos) << err;
}

TEST(SnapshotTest, UrlWithoutPortSendsNothing)
{
    Listener srv("HTTP/1.0 200 OK\r\n\r\n");
    // The port goes into the path, so the URL names the listener's host but has no port to parse.
    std::string url = "http://127.0.0.1/" + std::to_string(srv.Port());
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xD9};
    SendSnapshotRequest(url.c_str(), jpeg, sizeof jpeg, "A1B2C3D4E5F6", "26-12-21 10:00:01");
    EXPECT_EQ(srv.Request(), "");
    EXPECT_FALSE(srv.Accepted());
}

TEST(SnapshotTest, NoPictureNoUpload)
{
    StderrCapture cap;
    SendSnapshotData("127.0.0.1:1/x", nullptr, 0);
    EXPECT_NE(cap.Text().find("SendSnapshotHTTP: get snapshot failed: bufLen = 0"), std::string::npos);
}

}  // namespace
