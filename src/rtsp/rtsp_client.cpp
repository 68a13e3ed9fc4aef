/*
 * Runs RTSP requests through a single libcurl handle kept in g_client. sdp_find_attribute opens
 * the client, sends OPTIONS and DESCRIBE and takes the SSRC from the description;
 * rtsp_client_start_stream then sends SETUP and PLAY, and rtsp_client_stop_stream sends TEARDOWN
 * and closes. Each step sets its request type and goes through rtsp_client_perform, which adds the
 * Authorization header and collects the body in the client's response. The public operations hold
 * g_lock across their network requests, while the single steps expect it to be held and, except
 * for open and close, need an existing client.
 */
#include "rtsp_client.h"

#include <curl/curl.h>
#include <string.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "logger.h"
#include "sdp/sdp.h"

static const char kLogFile[] = "rtsp.c";

const char kRtspVideoUrl[] = "rtsp://127.0.0.1:554/ch1/trackID=0";

namespace {

const char kUserAgent[] = "velmoro-rtsp-client/1.0";
const char kShadow[] = "/etc/shadow";
// A description is a few hundred bytes; anything far larger is not one.
constexpr size_t kMaxBody = 1 << 20;
// orvenna answers at once on loopback; a server that hangs must not hold
// the call forever.
constexpr long kConnectTimeoutS = 5;
constexpr long kRequestTimeoutS = 10;

// Made by rtsp_client_open and deleted by rtsp_client_close. libcurl is given the address of
// response, so the object must stay in place as long as the handle is used.
struct RtspCurlClient {
    CURL *curl = nullptr;
    RtspResponse response;
    std::string url;
};

std::mutex g_lock;                  // serialises the three operations
RtspCurlClient *g_client = nullptr;  // guarded by g_lock

void wipe(void *p, size_t n)
{
    // Unlike a plain memset, this is not optimised away when the buffer is not read again.
    explicit_bzero(p, n);
}

// Frees a header list after wiping every entry: one of them holds the token.
void free_headers(curl_slist *list)
{
    for (curl_slist *h = list; h; h = h->next) {
        if (h->data) wipe(h->data, strlen(h->data));
    }
    curl_slist_free_all(list);
}

// For a response already in use: it frees the old body first. The one-byte buffer makes the body
// an empty string when a reply brings none.
void response_reset(RtspResponse *r)
{
    free(r->body);
    r->body = static_cast<char *>(calloc(1, 1));
    r->size = 0;
    r->code = 0;
}

}  // namespace

// For a fresh response only; on one in use it would leak the body, which is what response_reset is
// for.
void rtsp_response_init(RtspResponse *r)
{
    r->body = static_cast<char *>(calloc(1, 1));
    r->size = 0;
    r->code = 0;
}

void rtsp_response_free(RtspResponse *r)
{
    free(r->body);
    r->body = nullptr;
    r->size = 0;
    r->code = 0;
}

// Reads the file line by line and stops at the first root entry. out is always terminated and
// stays empty when the result is 0.
int get_root_password_hash_from(const char *path, char out[256])
{
    out[0] = '\0';
    FILE *f = fopen(path, "r");
    if (!f) return 0;
    char line[256];
    bool continuation = false;
    int found = 0;
    while (fgets(line, sizeof line, f)) {
        size_t n = strlen(line);
        bool whole = n > 0 && line[n - 1] == '\n';
        // The tail of an over-long line is not a line of its own.
        bool skip = continuation;
        // A 600-character line arrives in three pieces; the first is examined and the other two
        // are skipped, so text in the middle of a line cannot pass for a root entry. At end of
        // file a missing newline does not mean that more follows.
        continuation = !whole && !feof(f);
        if (skip) continue;
        if (whole) line[--n] = '\0';
        char *save = nullptr;
        char *name = strtok_r(line, ":", &save);
        // strtok_r skips leading colons, so ":root:x" would also yield "root"; the test of line[0]
        // rejects such a line.
        if (!name || strcmp(name, "root") != 0 || line[0] == ':') continue;
        char *hash = strtok_r(nullptr, ":", &save);
        if (hash && *hash) {
            snprintf(out, 256, "%s", hash);
            found = 1;
        }
        break;
    }
    // The buffer may still hold the hash, so it is cleared on every way out of the loop.
    wipe(line, sizeof line);
    fclose(f);
    return found;
}

int get_root_password_hash(char out[256])
{
    return get_root_password_hash_from(kShadow, out);
}

// libcurl may call this several times per reply, so each piece is appended and the NUL renewed.
// Returning less than n makes libcurl abort the transfer with a write error.
size_t rtsp_client_on_body(char *data, size_t size, size_t count, void *arg)
{
    auto *r = static_cast<RtspResponse *>(arg);
    size_t n = size * count;
    char *grown = nullptr;
    // n is tested alone first so that the sum cannot wrap. When realloc fails the old body remains
    // valid and owned by r, which is why r->body is replaced only after the check.
    if (n <= kMaxBody && r->size + n <= kMaxBody) grown = static_cast<char *>(realloc(r->body, r->size + n + 1));
    if (!grown) {
        LOGE("failed to allocate memory size: %u", unsigned(n));
        return 0;
    }
    r->body = grown;
    memcpy(r->body + r->size, data, n);
    r->size += uint32_t(n);
    r->body[r->size] = '\0';
    return n;
}

// Sends nothing yet; the connection is made by the first request. An existing client is kept along
// with its URL, and url is copied.
void rtsp_client_open(const char *url)
{
    if (g_client) {
        LOGW("RTSP instance is already created");
        return;
    }
    CURL *h = curl_easy_init();
    if (!h) {
        LOGE("Failed to init curl");
        return;
    }
    g_client = new RtspCurlClient();
    g_client->curl = h;
    rtsp_response_init(&g_client->response);
    g_client->url = url;
}

void rtsp_client_close()
{
    if (!g_client) return;
    // The handle goes first because it still refers to the response freed next.
    curl_easy_cleanup(g_client->curl);
    rtsp_response_free(&g_client->response);
    delete g_client;
    g_client = nullptr;
}

// The caller selects the request type beforehand. The result is 0 for any completed exchange, even
// with a status such as 404; the status is left in response.code, and the body stays valid until
// the next request or the close.
int rtsp_client_perform(const char *url, const char *extra_header)
{
    RtspCurlClient *c = g_client;
    response_reset(&c->response);
    curl_easy_setopt(c->curl, CURLOPT_URL, url);
    // CURLOPT_URL decides where to connect, while the stream URI is what the request line names.
    curl_easy_setopt(c->curl, CURLOPT_RTSP_STREAM_URI, url);
    curl_easy_setopt(c->curl, CURLOPT_NOPROGRESS, 1L);
    curl_easy_setopt(c->curl, CURLOPT_VERBOSE, 0L);  // the headers carry the token
    curl_easy_setopt(c->curl, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(c->curl, CURLOPT_WRITEFUNCTION, rtsp_client_on_body);
    curl_easy_setopt(c->curl, CURLOPT_WRITEDATA, &c->response);
    curl_easy_setopt(c->curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutS);
    curl_easy_setopt(c->curl, CURLOPT_TIMEOUT, kRequestTimeoutS);

    curl_slist *headers = nullptr;
    if (extra_header) headers = curl_slist_append(headers, extra_header);
    char token[256];
    // Read anew for each request, so a changed password is picked up. Without a hash the request
    // goes out with no Authorization header.
    if (get_root_password_hash(token)) {
        char line[256 + 32];
        int n = snprintf(line, sizeof line, "Authorization: Bearer %s", token);
        // The header holds at most 255 characters.
        if (n > 0 && n < 256) {
            curl_slist *more = curl_slist_append(headers, line);
            // A failed append returns null but leaves the old list intact, so headers must not be
            // overwritten with it.
            if (more) headers = more;
        }
        wipe(line, sizeof line);
    }
    wipe(token, sizeof token);
    curl_easy_setopt(c->curl, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(c->curl);
    // libcurl keeps the list pointer without copying the list, so it is detached before the
    // entries are wiped and freed.
    curl_easy_setopt(c->curl, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    free_headers(headers);
    if (rc != CURLE_OK) {
        LOGE("Failed to curl_easy_perform. Error: %s (CURLcode: %d)", curl_easy_strerror(rc), int(rc));
        return int(rc);
    }
    long code = 0;
    curl_easy_getinfo(c->curl, CURLINFO_RESPONSE_CODE, &code);
    c->response.code = code;
    return 0;
}

int rtsp_client_options()
{
    const char *url = g_client->url.c_str();
    LOGD("(Inited) RTSP: OPTIONS %s", url);
    // The request type stays set on the handle, so each step has to choose its own before
    // performing.
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_OPTIONS));
    int rc = rtsp_client_perform(url, nullptr);
    if (rc) return rc;
    long code = g_client->response.code;
    LOGD("(Completed) RTSP: OPTIONS %s -> %ld", url, code);
    if (code == 401) {
        LOGE("RTSP: OPTIONS %s - Authorization is required", url);
        // The URL text belongs to the client, so it is logged before the close. Afterwards
        // g_client is null, and a caller must not go on to another step.
        rtsp_client_close();
        return 401;
    }
    return 0;
}

int rtsp_client_describe()
{
    std::string url = g_client->url;
    LOGD("(Inited) RTSP: DESCRIBE %s", url.c_str());
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_DESCRIBE));
    int rc = rtsp_client_perform(url.c_str(), "Accept: application/sdp");
    // After a libcurl error this is 0, because the response was reset before the request.
    long code = g_client->response.code;
    LOGD("(Completed) RTSP: DESCRIBE %s -> %ld", url.c_str(), code);
    if (code == 401) {
        rtsp_client_close();
        return 401;
    }
    return rc;
}

int rtsp_client_setup(const char *transport)
{
    const char *url = g_client->url.c_str();
    LOGD("(Inited) RTSP: SETUP %s", url);
    LOGD("RTSP Transport: %s", transport);
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_SETUP));
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_TRANSPORT, transport);
    int rc = rtsp_client_perform(url, nullptr);
    // Options persist on the handle, so the transport is cleared to keep it out of later requests.
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_TRANSPORT, static_cast<char *>(nullptr));
    LOGD("(Completed) RTSP: SETUP %s -> %ld", url, g_client->response.code);
    return rc;
}

int rtsp_client_play(const char *range)
{
    const char *url = g_client->url.c_str();
    LOGD("(Inited) RTSP: PLAY %s", url);
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_PLAY));
    curl_easy_setopt(g_client->curl, CURLOPT_RANGE, range);
    int rc = rtsp_client_perform(url, nullptr);
    curl_easy_setopt(g_client->curl, CURLOPT_RANGE, static_cast<char *>(nullptr));
    LOGD("(Completed) RTSP: PLAY %s -> %ld", url, g_client->response.code);
    return rc;
}

int rtsp_client_teardown()
{
    const char *url = g_client->url.c_str();
    LOGD("(Inited) RTSP: TEARDOWN %s", url);
    curl_easy_setopt(g_client->curl, CURLOPT_RTSP_REQUEST, long(CURL_RTSPREQ_TEARDOWN));
    int rc = rtsp_client_perform(url, nullptr);
    LOGD("(Completed) RTSP: TEARDOWN %s -> %ld", url, g_client->response.code);
    return rc;
}

uint32_t sdp_find_attribute(const char *url)
{
    std::lock_guard<std::mutex> l(g_lock);
    if (g_client) return 0;  // the stream of another call is still prepared
    rtsp_client_open(url);
    if (!g_client) return 0;
    // A libcurl error leaves the client open; the call's stop closes it.
    if (rtsp_client_options() > 0) return 0;
    if (rtsp_client_describe() > 0) return 0;
    sdp_session *s = nullptr;
    uint32_t flags = 0;
    int rc = sdp_session_parse(g_client->response.body, g_client->response.size, nullptr, &s, &flags);
    if (rc != 0 || !s) {
        sdp_session_free(s);
        return 0;
    }
    uint32_t ssrc = 0;
    bool found = false;
    // Only the first media section is searched.
    if (!s->media.empty()) {
        const sdp_attribute *a = sdp_attribute_find(&s->media.front().attributes, "ssrc");
        if (a) {
            found = true;
            // The value is read as hexadecimal: "1A2B3C4D" gives 439041101. An attribute without a
            // value gives 0, which the caller cannot tell from a failure.
            ssrc = a->value ? uint32_t(strtoul(a->value->c_str(), nullptr, 16)) : 0;
        }
    }
    sdp_session_free(s);
    if (!found) {
        LOGW("sdp_find_attribute: Baresip SDP not present the ssrc attribute. Return 5");
        return 5;
    }
    return ssrc;
}

void rtsp_client_start_stream(const char *transport)
{
    // SETUP has to precede PLAY, and both use the handle that made the description request, since
    // libcurl keeps the RTSP session in it. With two requests of at most 10 s each, the lock can
    // be held for about 20 s.
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_client) return;
    rtsp_client_setup(transport);
    rtsp_client_play("");
}

void rtsp_client_stop_stream()
{
    std::lock_guard<std::mutex> l(g_lock);
    if (!g_client) return;
    // The result is ignored so that the client is closed even when the server does not answer;
    // otherwise sdp_find_attribute would keep returning 0.
    rtsp_client_teardown();
    rtsp_client_close();
}

bool rtsp_client_exists()
{
    std::lock_guard<std::mutex> l(g_lock);
    return g_client != nullptr;
}
