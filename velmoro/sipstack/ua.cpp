// The user agent: SIP stack, account registration, calls and their media.
#include <arpa/inet.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <string>

#include "logger.h"
#include "sipstack.h"

#define DEBUG_MODULE "sipstack"
#define DEBUG_LEVEL 5
#include <re_dbg.h>

static const char kLogFile[] = "sipstack.c";

namespace {

constexpr int kPtPcma = 8;
constexpr int kPtPcmu = 0;
constexpr int kPtTelev = 101;
constexpr uint32_t kPtimeMs = 20;
constexpr size_t kSamples = 160;

enum MqId { MQ_WAKE = 0, MQ_CLOSED = 1 };

struct Handler {
    ua_event_h *h;
    void *arg;
};

}  // namespace

struct account {
    std::string aor;       // sip:user@host (without parameters)
    std::string user;
    std::string host;      // host[:port] of the registrar
    std::string password;  // unescaped
};

struct call {
    struct ua *ua = nullptr;
    struct sipsess *sess = nullptr;
    struct sdp_session *sdp = nullptr;
    struct sdp_media *audio = nullptr;
    struct sdp_media *video = nullptr;
    struct rtp_sock *rtp = nullptr;
    struct rtp_sock *vrtp = nullptr;
    struct telev *telev = nullptr;
    struct tmr tx;
    struct dtmf_rx rx {};
    std::string local_uri;
    std::string req_uri_text;
    struct uri req_uri {};
    bool incoming = false;
    bool answered = false;   // incoming: our 200 OK went out
    bool established = false;
    bool closed = false;     // CALL_CLOSED raised
    bool offer_in_invite = false;
    uint16_t scode = 0;
    uint32_t ts = 0;
    uint32_t ev_ts = 0;
    int audio_pt = kPtPcma;
    int telev_pt = kPtTelev;
    int key_down = -1;  // event code of the key being sent
};

struct ua {
    struct account acc;
    struct sipreg *reg = nullptr;
    bool registered = false;
    std::list<struct call *> calls;
};

namespace {

struct Stack {
    struct config *cfg = nullptr;
    struct sip *sip = nullptr;
    struct sipsess_sock *sock = nullptr;
    struct dnsc *dnsc = nullptr;
    struct mqueue *mq = nullptr;
    struct sa laddr;        // SIP and media address
    std::string software;
    struct ua *ua = nullptr;
    std::list<Handler> handlers;
    ua_exit_h *exith = nullptr;
    void *exitarg = nullptr;
    struct tmr exit_tmr;
    bool stopping = false;
    bool inited = false;
};

Stack S;
pthread_t g_mainThread;
std::atomic<bool> g_mainSet{false};

// Signal pipe: written in signal context, read on the main loop.
int g_sigPipe[2] = {-1, -1};
void (*g_sigHandler)(int) = nullptr;

const char *kEventNames[] = {
    "REGISTERING",   "REGISTER_OK",      "REGISTER_FAIL",       "UNREGISTERING",
    "SHUTDOWN",      "EXIT",             "MWI_NOTIFY",          "CALL_INCOMING",
    "CALL_RINGING",  "CALL_PROGRESS",    "CALL_ESTABLISHED",    "CALL_CLOSED",
    "CALL_TRANSFER", "CALL_TRANSFER_FAILED", "CALL_DTMF_START", "CALL_DTMF_END",
};

void Emit(struct ua *ua, enum ua_event ev, struct call *c, const char *prm)
{
    // A copy: a handler may register or unregister while we walk.
    std::list<Handler> hs = S.handlers;
    for (const auto &h : hs) h.h(ua, ev, c, prm ? prm : "", h.arg);
}

void Wake()
{
    if (S.mq) mqueue_push(S.mq, MQ_WAKE, nullptr);
}

bool OnMainThread()
{
    return g_mainSet.load() && pthread_equal(g_mainThread, pthread_self());
}

// ---- media ----

void MediaStop(struct call *c)
{
    tmr_cancel(&c->tx);
    c->rtp = static_cast<struct rtp_sock *>(mem_deref(c->rtp));
    c->vrtp = static_cast<struct rtp_sock *>(mem_deref(c->vrtp));
}

void UpdateRemoteFormats(struct call *c)
{
    if (!c->audio) return;
    const struct sdp_format *f = sdp_media_rformat(c->audio, nullptr);
    if (f && f->name && strcasecmp(f->name, "telephone-event") != 0) {
        c->audio_pt = strcasecmp(f->name, "PCMU") == 0 ? kPtPcmu : kPtPcma;
    }
    const struct sdp_format *te = sdp_media_rformat(c->audio, "telephone-event");
    if (te) c->telev_pt = te->pt;
}

void TxTick(void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    tmr_start(&c->tx, kPtimeMs, TxTick, c);
    if (!c->rtp || !c->audio) return;
    const struct sa *dst = sdp_media_raddr(c->audio);
    if (!dst || !sa_isset(dst, SA_ALL)) return;
    struct mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + kSamples);
    if (!mb) return;
    mb->pos = RTP_HEADER_SIZE;
    mb->end = RTP_HEADER_SIZE;
    bool marker = false;
    if (c->telev && telev_poll(c->telev, &marker, mb) == 0 && mb->end > RTP_HEADER_SIZE) {
        if (marker) c->ev_ts = c->ts;
        mb->pos = RTP_HEADER_SIZE;
        rtp_send(c->rtp, dst, false, marker, static_cast<uint8_t>(c->telev_pt), c->ev_ts, mb);
    } else {
        // The panel's microphone is not ours to send: the call carries silence.
        mb->pos = RTP_HEADER_SIZE;
        mb->end = RTP_HEADER_SIZE;
        mbuf_fill(mb, c->audio_pt == kPtPcmu ? 0xFF : 0xD5, kSamples);
        mb->pos = RTP_HEADER_SIZE;
        rtp_send(c->rtp, dst, false, false, static_cast<uint8_t>(c->audio_pt), c->ts, mb);
    }
    c->ts += kSamples;
    mem_deref(mb);
}

void RtpRecv(const struct sa *, const struct rtp_header *hdr, struct mbuf *mb, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    if (c->closed || !hdr) return;
    if (hdr->pt != c->telev_pt && hdr->pt != kPtTelev) return;
    char key = dtmf_rx_packet(&c->rx, hdr->ts, mbuf_buf(mb), mbuf_get_left(mb));
    if (key) {
        char k[2] = {key, 0};
        Emit(c->ua, UA_EVENT_CALL_DTMF_START, c, k);
    }
}

void VideoRecv(const struct sa *, const struct rtp_header *, struct mbuf *, void *) {}

void MediaStart(struct call *c)
{
    if (!c->rtp) return;
    UpdateRemoteFormats(c);
    if (!tmr_isrunning(&c->tx)) tmr_start(&c->tx, 0, TxTick, c);
}

int MediaAlloc(struct call *c, bool video, bool video_send, uint32_t ssrc)
{
    int err = sdp_session_alloc(&c->sdp, &S.laddr);
    if (err) return err;
    err = rtp_listen(&c->rtp, IPPROTO_UDP, &S.laddr, S.cfg->rtp_min, S.cfg->rtp_max, false, RtpRecv,
                     nullptr, c);
    if (err) return err;
    err = sdp_media_add(&c->audio, c->sdp, sdp_media_audio, sa_port(rtp_local(c->rtp)),
                        sdp_proto_rtpavp);
    if (err) return err;
    err |= sdp_format_add(nullptr, c->audio, false, "8", "PCMA", 8000, 1, nullptr, nullptr, nullptr,
                          false, nullptr);
    err |= sdp_format_add(nullptr, c->audio, false, "0", "PCMU", 8000, 1, nullptr, nullptr, nullptr,
                          false, nullptr);
    err |= sdp_format_add(nullptr, c->audio, false, "101", "telephone-event", 8000, 1, nullptr,
                          nullptr, nullptr, false, "0-15");
    sdp_media_set_lattr(c->audio, true, sdp_attr_ptime, "%u", kPtimeMs);
    if (err) return err;
    err = telev_alloc(&c->telev, kPtimeMs);
    if (err) return err;
    if (video) {
        // The video port only receives the peer's RTCP; the stream itself comes from orvenna.
        err = rtp_listen(&c->vrtp, IPPROTO_UDP, &S.laddr, S.cfg->rtp_min, S.cfg->rtp_max, false,
                         VideoRecv, nullptr, c);
        if (err) return err;
        err = sdp_media_add(&c->video, c->sdp, sdp_media_video, sa_port(rtp_local(c->vrtp)),
                            sdp_proto_rtpavp);
        if (err) return err;
        err = sdp_format_add(nullptr, c->video, false, "96", "H264", 90000, 1, nullptr, nullptr,
                             nullptr, false, "packetization-mode=1");
        if (err) return err;
        if (video_send) {
            sdp_media_set_ldir(c->video, SDP_SENDONLY);
            sdp_media_set_lattr(c->video, true, "ssrc", "%u cname:velmoro", ssrc);
        }
    }
    tmr_init(&c->tx);
    return 0;
}

// ---- call lifetime ----

void CallFree(struct call *c)
{
    MediaStop(c);
    mem_deref(c->sess);
    mem_deref(c->sdp);
    mem_deref(c->telev);
    if (c->ua) c->ua->calls.remove(c);
    delete c;
}

// Raises CALL_CLOSED once; the call is freed once the event went out.
void CallClose(struct call *c, bool deferred)
{
    if (c->closed) return;
    c->closed = true;
    MediaStop(c);
    if (deferred && S.mq) {
        mqueue_push(S.mq, MQ_CLOSED, c);
        return;
    }
    Emit(c->ua, UA_EVENT_CALL_CLOSED, c, "");
    CallFree(c);
}

bool CallAlive(struct call *c)
{
    if (!c || !S.ua) return false;
    for (struct call *x : S.ua->calls)
        if (x == c) return true;
    return false;
}

int OfferHandler(struct mbuf **descp, const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    int err = sdp_decode(c->sdp, msg->mb, true);
    if (err) return err;
    UpdateRemoteFormats(c);
    return sdp_encode(descp, c->sdp, false);
}

int AnswerHandler(const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    if (mbuf_get_left(msg->mb) == 0) return 0;
    int err = sdp_decode(c->sdp, msg->mb, false);
    if (err) {
        LOGW("call: bad SDP answer (%d)", err);
        return err;
    }
    MediaStart(c);
    return 0;
}

void ProgressHandler(const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    Emit(c->ua, msg->scode == 180 ? UA_EVENT_CALL_RINGING : UA_EVENT_CALL_PROGRESS, c, "");
}

void EstabHandler(const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    if (!c->incoming) c->scode = msg ? msg->scode : 200;
    c->established = true;
    MediaStart(c);
    Emit(c->ua, UA_EVENT_CALL_ESTABLISHED, c, "");
}

void InfoHandler(struct sip *sip, const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    char sub[32] = "";
    if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf-relay")) {
        strcpy(sub, "dtmf-relay");
    } else if (msg_ctype_cmp(&msg->ctyp, "application", "dtmf")) {
        strcpy(sub, "dtmf");
    } else {
        sip_reply(sip, msg, 415, "Unsupported Media Type");
        return;
    }
    char key = dtmf_info_key(sub, reinterpret_cast<const char *>(mbuf_buf(msg->mb)),
                             mbuf_get_left(msg->mb));
    sip_reply(sip, msg, 200, "OK");
    if (key && !c->closed) {
        char k[2] = {key, 0};
        Emit(c->ua, UA_EVENT_CALL_DTMF_START, c, k);
    }
}

void CloseHandler(int err, const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    if (msg) c->scode = msg->scode;
    if (err && err != ECONNRESET && !msg) LOGI("call: closed (%s)", strerror(err));
    c->sess = static_cast<struct sipsess *>(mem_deref(c->sess));
    if (c->incoming && !c->answered) {
        // CANCEL of a call still ringing: it ends here.
    }
    CallClose(c, true);
}

int AuthHandler(char **user, char **pass, const char *, void *arg)
{
    struct ua *ua = static_cast<struct ua *>(arg);
    int err = str_dup(user, ua->acc.user.c_str());
    err |= str_dup(pass, ua->acc.password.c_str());
    return err;
}

void ConnHandler(const struct sip_msg *msg, void *)
{
    struct ua *ua = S.ua;
    if (!ua || S.stopping) {
        sip_treply(nullptr, S.sip, msg, 503, "Service Unavailable");
        return;
    }
    struct call *c = new call();
    c->ua = ua;
    c->incoming = true;
    ua->calls.push_back(c);
    c->local_uri.assign(msg->to.auri.p, msg->to.auri.l);
    c->req_uri_text.assign(msg->ruri.p, msg->ruri.l);
    struct pl pl;
    pl_set_str(&pl, c->req_uri_text.c_str());
    if (uri_decode(&c->req_uri, &pl) != 0) memset(&c->req_uri, 0, sizeof c->req_uri);
    int err = MediaAlloc(c, true, true, 0);
    c->offer_in_invite = mbuf_get_left(msg->mb) > 0;
    if (!err && c->offer_in_invite) {
        err = sdp_decode(c->sdp, msg->mb, true);
        if (err) {
            LOGW("call: unreadable SDP offer (%s)", strerror(err));
            sip_treply(nullptr, S.sip, msg, 488, "Not Acceptable Here");
            CallFree(c);
            return;
        }
        UpdateRemoteFormats(c);
    }
    if (!err) {
        err = sipsess_accept(&c->sess, S.sock, msg, 180, "Ringing", ua->acc.user.c_str(),
                             "application/sdp", nullptr, AuthHandler, ua, false, OfferHandler,
                             AnswerHandler, EstabHandler, InfoHandler, nullptr, CloseHandler, c, nullptr);
    }
    if (err) {
        LOGW("call: cannot take incoming call (%s)", strerror(err));
        if (!c->sess) sip_treply(nullptr, S.sip, msg, 500, "Server Internal Error");
        CallFree(c);
        return;
    }
    Emit(ua, UA_EVENT_CALL_INCOMING, c, c->req_uri_text.c_str());
}

void MqHandler(int id, void *data, void *)
{
    if (id == MQ_CLOSED) {
        struct call *c = static_cast<struct call *>(data);
        Emit(c->ua, UA_EVENT_CALL_CLOSED, c, "");
        CallFree(c);
    }
}

void RegResp(int err, const struct sip_msg *msg, void *arg)
{
    struct ua *ua = static_cast<struct ua *>(arg);
    if (err) {
        ua->registered = false;
        Emit(ua, UA_EVENT_REGISTER_FAIL, nullptr, strerror(err));
        return;
    }
    if (msg->scode >= 200 && msg->scode < 300) {
        ua->registered = true;
        char t[64];
        snprintf(t, sizeof t, "%u %.*s", msg->scode, static_cast<int>(msg->reason.l), msg->reason.p);
        Emit(ua, UA_EVENT_REGISTER_OK, nullptr, t);
    } else if (msg->scode >= 300) {
        ua->registered = false;
        char t[64];
        snprintf(t, sizeof t, "%u %.*s", msg->scode, static_cast<int>(msg->reason.l), msg->reason.p);
        Emit(ua, UA_EVENT_REGISTER_FAIL, nullptr, t);
    }
}

void ExitTimer(void *)
{
    if (S.exith) S.exith(S.exitarg);
}

void SipExit(void *)
{
    tmr_start(&S.exit_tmr, 0, ExitTimer, nullptr);
}

void SigPipeRead(int, void *)
{
    int sig = 0;
    while (read(g_sigPipe[0], &sig, sizeof sig) == static_cast<ssize_t>(sizeof sig)) {
        if (g_sigHandler) g_sigHandler(sig);
    }
}

// The SDP's origin address must be one the peer can reach.
void PickMediaAddress(const struct sa *listen)
{
    S.laddr = *listen;
    if (sa_is_any(&S.laddr)) {
        struct sa def;
        if (net_default_source_addr_get(AF_INET, &def) == 0) {
            S.laddr = def;
        } else {
            sa_set_str(&S.laddr, "127.0.0.1", 0);
        }
    }
    sa_set_port(&S.laddr, 0);
}

}  // namespace

SipThreadLock::SipThreadLock() : entered(!OnMainThread())
{
    if (entered) re_thread_enter();
}

SipThreadLock::~SipThreadLock()
{
    if (entered) {
        Wake();
        re_thread_leave();
    }
}

void sipstack_main_thread_set()
{
    g_mainThread = pthread_self();
    g_mainSet = true;
}

int sipstack_signals_init(void (*h)(int signo))
{
    g_sigHandler = h;
    if (g_sigPipe[0] < 0 && pipe2(g_sigPipe, O_CLOEXEC | O_NONBLOCK) != 0) return errno;
    return fd_listen(g_sigPipe[0], FD_READ, SigPipeRead, nullptr);
}

void sipstack_signals_close()
{
    if (g_sigPipe[0] >= 0) fd_close(g_sigPipe[0]);
}

void sipstack_signal_post(int signo)
{
    if (g_sigPipe[1] >= 0) {
        int saved = errno;
        ssize_t r = write(g_sigPipe[1], &signo, sizeof signo);
        (void)r;
        errno = saved;
    }
}

int baresip_init(struct config *cfg, bool)
{
    if (!cfg) return EINVAL;
    S.cfg = cfg;
    return 0;
}

void baresip_close() { S.cfg = nullptr; }

int ua_init(const char *software, bool udp, bool tcp, bool tls, bool)
{
    if (!S.cfg) S.cfg = conf_config();
    S.software = software ? software : "";
    sipstack_main_thread_set();
    tmr_init(&S.exit_tmr);
    int err = mqueue_alloc(&S.mq, MqHandler, nullptr);
    if (err) return err;
    struct sa ns[4];
    uint32_t nsn = 4;
    char domain[64] = "";
    if (dns_srv_get(domain, sizeof domain, ns, &nsn) != 0 || nsn == 0) {
        sa_set_str(&ns[0], "127.0.0.1", 53);
        nsn = 1;
    }
    err = dnsc_alloc(&S.dnsc, nullptr, ns, nsn);
    if (err) return err;
    err = sip_alloc(&S.sip, S.dnsc, 32, 32, 32, S.software.c_str(), SipExit, nullptr);
    if (err) return err;
    struct sa listen = S.cfg->sip_listen;
    if (!sa_isset(&listen, SA_PORT)) {
        // No sip_listen: the address the default route leaves from, else loopback.
        if (net_default_source_addr_get(AF_INET, &listen) != 0) sa_set_str(&listen, "127.0.0.1", 0);
        sa_set_port(&listen, 5060);
    }
    PickMediaAddress(&listen);
    if (udp) {
        err = sip_transp_add(S.sip, SIP_TRANSP_UDP, &listen);
        if (err) {
            char a[64] = "";
            sa_ntop(&listen, a, sizeof a);
            LOGE("sip: cannot listen on UDP %s:%u (%s)", a, sa_port(&listen), strerror(err));
            return err;
        }
    }
    if (tcp) {
        err = sip_transp_add(S.sip, SIP_TRANSP_TCP, &listen);
        if (err) {
            char a[64] = "";
            sa_ntop(&listen, a, sizeof a);
            LOGE("sip: cannot listen on TCP %s:%u (%s)", a, sa_port(&listen), strerror(err));
            return err;
        }
    }
    if (tls) LOGD("sip: no TLS transport (no certificate configured)");
    err = sipsess_listen(&S.sock, S.sip, 32, ConnHandler, nullptr);
    if (err) return err;
    S.inited = true;
    return 0;
}

void uag_set_exit_handler(ua_exit_h *exith, void *arg)
{
    S.exith = exith;
    S.exitarg = arg;
}

int uag_event_register(ua_event_h *h, void *arg)
{
    if (!h) return EINVAL;
    S.handlers.push_back({h, arg});
    return 0;
}

void uag_event_unregister(ua_event_h *h)
{
    S.handlers.remove_if([h](const Handler &x) { return x.h == h; });
}

const char *uag_event_str(enum ua_event ev)
{
    if (ev < 0 || ev >= UA_EVENT_MAX) return "?";
    return kEventNames[ev];
}

int ua_alloc(struct ua **uap, const char *aor)
{
    if (!uap || !aor || !S.inited) return EINVAL;
    struct pl pl;
    pl_set_str(&pl, aor);
    struct uri u;
    if (uri_decode(&u, &pl) != 0 || !pl_isset(&u.user) || !pl_isset(&u.host)) return EINVAL;
    struct ua *ua = new struct ua();
    ua->acc.user.assign(u.user.p, u.user.l);
    std::string host(u.host.p, u.host.l);
    if (u.af == AF_INET6) host = "[" + host + "]";
    if (u.port) host += ":" + std::to_string(u.port);
    ua->acc.host = host;
    ua->acc.aor = "sip:" + ua->acc.user + "@" + host;
    struct pl val;
    if (pl_isset(&u.params) && msg_param_decode(&u.params, "auth_pass", &val) == 0) {
        char *pw = nullptr;
        if (re_sdprintf(&pw, "%H", uri_param_unescape, &val) == 0 && pw) {
            ua->acc.password = pw;
            mem_deref(pw);
        }
    }
    if (S.ua) {
        ua_unregister(S.ua);
        delete S.ua;
    }
    S.ua = ua;
    *uap = ua;
    return 0;
}

struct account *ua_account(const struct ua *ua)
{
    return ua ? const_cast<struct account *>(&ua->acc) : nullptr;
}

int ua_register(struct ua *ua)
{
    if (!ua || !S.sip) return EINVAL;
    ua->reg = static_cast<struct sipreg *>(mem_deref(ua->reg));
    std::string reg_uri = "sip:" + ua->acc.host;
    Emit(ua, UA_EVENT_REGISTERING, nullptr, "");
    return sipreg_register(&ua->reg, S.sip, reg_uri.c_str(), ua->acc.aor.c_str(), nullptr,
                           ua->acc.aor.c_str(), S.cfg->reg_expires, ua->acc.user.c_str(), nullptr, 0,
                           0, AuthHandler, ua, false, RegResp, ua, nullptr, nullptr);
}

void ua_unregister(struct ua *ua)
{
    if (!ua || !ua->reg) return;
    Emit(ua, UA_EVENT_UNREGISTERING, nullptr, "");
    // Releasing the registration sends REGISTER with Expires 0 when it was registered.
    ua->reg = static_cast<struct sipreg *>(mem_deref(ua->reg));
    ua->registered = false;
}

bool ua_isregistered(const struct ua *ua) { return ua && ua->registered; }

struct ua *uag_current() { return S.ua; }

int ua_connect(struct ua *ua, struct call **callp, const char *from_uri, const char *uri, int video,
               int video_send, uint32_t ssrc)
{
    if (!ua || !uri || !S.sock || S.stopping) return EINVAL;
    struct call *c = new call();
    c->ua = ua;
    c->local_uri = from_uri ? from_uri : ua->acc.aor;
    ua->calls.push_back(c);
    int err = MediaAlloc(c, video != 0, video_send != 0, ssrc);
    if (err) LOGW("call: no media for the call (%s)", strerror(err));
    struct mbuf *desc = nullptr;
    if (!err) err = sdp_encode(&desc, c->sdp, true);
    if (!err) {
        err = sipsess_connect(&c->sess, S.sock, uri, nullptr, c->local_uri.c_str(),
                              ua->acc.user.c_str(), nullptr, 0, "application/sdp", desc, AuthHandler,
                              ua, false, OfferHandler, AnswerHandler, ProgressHandler, EstabHandler,
                              InfoHandler, nullptr, CloseHandler, c, nullptr);
    }
    mem_deref(desc);
    if (err) {
        CallFree(c);
        return err;
    }
    if (callp) *callp = c;
    return 0;
}

int ua_answer(struct ua *ua, struct call *call)
{
    if (!ua) return EINVAL;
    if (!call) {
        for (struct call *x : ua->calls) {
            if (x->incoming && !x->answered && !x->closed) {
                call = x;
                break;
            }
        }
    }
    if (!call || !CallAlive(call) || !call->incoming || call->answered || !call->sess) return ENOENT;
    struct mbuf *desc = nullptr;
    int err = sdp_encode(&desc, call->sdp, !call->offer_in_invite);
    if (err) return err;
    err = sipsess_answer(call->sess, 200, "OK", desc, nullptr);
    mem_deref(desc);
    if (err) return err;
    call->answered = true;
    call->scode = 200;
    MediaStart(call);
    return 0;
}

void ua_hangup(struct ua *ua, struct call *call, uint16_t, const char *)
{
    if (!ua) return;
    if (!call) {
        for (auto it = ua->calls.rbegin(); it != ua->calls.rend(); ++it) {
            if (!(*it)->closed) {
                call = *it;
                break;
            }
        }
    }
    if (!call || !CallAlive(call) || call->closed) return;
    // Releasing the session sends BYE, CANCEL or a final reply as the dialog needs.
    if (call->incoming && !call->answered && call->sess) sipsess_reject(call->sess, 486, "Busy Here", nullptr);
    call->sess = static_cast<struct sipsess *>(mem_deref(call->sess));
    CallClose(call, true);
}

void call_hangup(struct call *call, uint16_t scode, const char *reason)
{
    if (!call || !CallAlive(call) || call->closed) return;
    if (call->incoming && !call->answered) {
        // Rejecting a call that was only ringing: nothing was set up, no event.
        if (call->sess) sipsess_reject(call->sess, scode ? scode : 486, reason ? reason : "Busy Here", nullptr);
        call->closed = true;
        CallFree(call);
        return;
    }
    ua_hangup(call->ua, call, scode, reason);
}

const char *call_localuri(const struct call *call) { return call ? call->local_uri.c_str() : nullptr; }

uint16_t call_scode(const struct call *call) { return call ? call->scode : 0; }

int call_get_raddress(const struct call *call, struct sockaddr_in *out)
{
    if (!call || !out) return EINVAL;
    const struct sa *ra = nullptr;
    if (call->video && sdp_media_rport(call->video) != 0) ra = sdp_media_raddr(call->video);
    if ((!ra || !sa_isset(ra, SA_ALL)) && call->audio) ra = sdp_media_raddr(call->audio);
    if (!ra || !sa_isset(ra, SA_ALL) || sa_af(ra) != AF_INET) return ENOENT;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = htonl(sa_in(ra));
    out->sin_port = htons(sa_port(ra));
    return 0;
}

const struct uri *call_request_uri(const struct call *call)
{
    if (!call || !call->incoming || !pl_isset(&call->req_uri.scheme)) return nullptr;
    return &call->req_uri;
}

int call_send_digit(struct call *call, char key)
{
    if (!call || !CallAlive(call) || !call->telev) return EINVAL;
    if (key == KEYCODE_REL) {
        if (call->key_down < 0) return 0;
        int err = telev_send(call->telev, call->key_down, true);
        call->key_down = -1;
        return err;
    }
    int code = telev_digit2code(static_cast<unsigned char>(key));
    if (code < 0) return EINVAL;
    call->key_down = code;
    return telev_send(call->telev, code, false);
}

void ua_stop_all(bool forced)
{
    if (S.stopping && !forced) return;
    S.stopping = true;
    if (S.ua) {
        std::list<struct call *> calls = S.ua->calls;
        for (struct call *c : calls) {
            if (c->closed) continue;
            c->sess = static_cast<struct sipsess *>(mem_deref(c->sess));
            c->closed = true;
            CallFree(c);
        }
        ua_unregister(S.ua);
    }
    if (S.sip) {
        if (forced && S.sock) sipsess_close_all(S.sock);
        sip_close(S.sip, forced);
        if (forced) SipExit(nullptr);
    } else {
        SipExit(nullptr);
    }
}

void ua_close()
{
    if (S.ua) {
        std::list<struct call *> calls = S.ua->calls;
        for (struct call *c : calls) {
            c->closed = true;
            CallFree(c);
        }
        S.ua->reg = static_cast<struct sipreg *>(mem_deref(S.ua->reg));
        delete S.ua;
        S.ua = nullptr;
    }
    tmr_cancel(&S.exit_tmr);
    S.sock = static_cast<struct sipsess_sock *>(mem_deref(S.sock));
    if (S.sip) sip_close(S.sip, true);
    S.sip = static_cast<struct sip *>(mem_deref(S.sip));
    S.dnsc = static_cast<struct dnsc *>(mem_deref(S.dnsc));
    S.mq = static_cast<struct mqueue *>(mem_deref(S.mq));
    S.handlers.clear();
    S.inited = false;
    S.stopping = false;
}

namespace {

// The stack's own messages go through our logger, like every other line.
void DbgToLog(int level, const char *p, size_t len, void *)
{
    while (len > 0 && (p[len - 1] == '\n' || p[len - 1] == '\r')) len--;
    int lv = LOG_LEVEL_DEBUG;
    if (level <= DBG_CRIT) lv = LOG_LEVEL_FATAL;
    else if (level == DBG_ERR) lv = LOG_LEVEL_ERROR;
    else if (level == DBG_WARNING) lv = LOG_LEVEL_WARN;
    else if (level <= DBG_INFO) lv = LOG_LEVEL_INFO;
    LogWrite(lv, "libre", 0, "%.*s", static_cast<int>(len), p);
}

}  // namespace

void re_set_log_level(int level)
{
    // Our levels 1 (trace) .. 6 (fatal) onto the stack's syslog-style levels.
    int dbg = DBG_INFO;
    switch (level) {
    case 1:
    case 2: dbg = DBG_DEBUG; break;
    case 3: dbg = DBG_INFO; break;
    case 4: dbg = DBG_WARNING; break;
    case 5: dbg = DBG_ERR; break;
    case 6: dbg = DBG_CRIT; break;
    default: dbg = level <= 0 ? DBG_DEBUG : DBG_CRIT; break;
    }
    dbg_init(dbg, DBG_NONE);
    dbg_handler_set(DbgToLog, nullptr);
}
