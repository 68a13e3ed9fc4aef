// The user agent: SIP stack, account registration, calls and their media.
#include <arpa/inet.h>
#include <ctype.h>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <list>
#include <new>
#include <string>
#include <vector>

#include "logger.h"
#include "sipstack.h"

#define DEBUG_MODULE "sipstack"
#define DEBUG_LEVEL 5
#include <re_dbg.h>

static const char kLogFile[] = "sipstack.c";

namespace {

// 8 and 0 are the static RTP numbers of the two G.711 codecs. 101 is our own choice from the
// dynamic range for key events; a peer may pick another number, which UpdateRemoteFormats stores
// in telev_pt.
constexpr int kPtPcma = 8;
constexpr int kPtPcmu = 0;
constexpr int kPtTelev = 101;
constexpr uint32_t kPtimeMs = 20;
// 20 ms at 8000 Hz are 160 samples, and G.711 takes one byte for each, so this is both the payload
// size and the step of the RTP clock. It must change together with kPtimeMs.
constexpr size_t kSamples = 160;
constexpr const char kAllowHdr[] = "Allow: INVITE, ACK, BYE, CANCEL, OPTIONS, INFO\r\n";
// No extensions: neither 100rel nor session timers.
constexpr const char kSupportedHdr[] = "Supported: \r\n";
// Being up to 5 packets (100 ms) late is made good by sending them at once; beyond that TxTick
// drops the lost time.
constexpr uint32_t kMaxBurst = 5;

// MQ_WAKE has no branch in MqHandler: its arrival alone makes the main loop return from its wait
// and look at its timers again.
enum MqId { MQ_WAKE = 0, MQ_CLOSED = 1, MQ_POST = 2 };

// Allocated by sipstack_post and owned by the queue once the push succeeded; MqHandler deletes it
// after running fn. What arg points to stays the poster's concern.
struct Posted {
    void (*fn)(void *);
    void *arg;
};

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

// One call in either direction. It lives in libre's reference-counted memory: CallNew constructs
// it in place, CallFree drops the stack's reference, and CallDestructor runs when the last holder
// lets go. closed and freed are separate because a closed call stays in the list until its event
// has been delivered from the queue.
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
    // Owns the characters that the pointers inside req_uri refer to, so it must not change once
    // ConnHandler has decoded it.
    std::string req_uri_text;
    struct uri req_uri {};
    bool incoming = false;
    bool answered = false;   // incoming: our 200 OK went out
    bool established = false;
    bool closed = false;     // CALL_CLOSED raised
    bool freed = false;      // the stack's reference dropped
    bool offer_in_invite = false;
    uint16_t scode = 0;
    uint32_t ts = 0;         // RTP clock, random start (RFC 3550)
    // RTP timestamp of the key event being sent. It stays at the value ts had on the event's first
    // packet, because a receiver tells presses apart by timestamp.
    uint32_t ev_ts = 0;
    uint64_t tx_next = 0;    // monotonic ms of the next packet
    int audio_pt = -1;       // negotiated payload type we send, -1 none usable
    bool pcmu = false;       // audio_pt carries PCMU (else PCMA)
    int telev_pt = kPtTelev;
    int key_down = -1;  // event code of the key being sent
};

struct ua {
    struct account acc;
    // Registration: our own client, so that retries, challenges and the
    // granted expiry are decided here and not inside the stack.
    struct sip_request *req = nullptr;
    struct sip_auth *auth = nullptr;
    struct tmr rtmr;
    // The Call-ID and From tag stay the same for all REGISTERs of this account while cseq rises,
    // so the registrar sees one sequence of refreshes rather than new clients.
    std::string callid;
    std::string ftag;
    std::string contact;      // sip:user@addr:port, what we register
    uint32_t cseq = 0;
    uint32_t expires = 0;     // what we ask for
    uint32_t failc = 0;       // failed attempts in a row
    // Allows one answer per attempt. Success, a retry after a failure and a new ua_register or
    // ua_unregister set it back to 0.
    int auth_tries = 0;       // challenges answered since the last success
    bool reg_active = false;  // ua_register called and not unregistered
    bool registered = false;
    bool unregistering = false;
    std::vector<struct sa> server_addrs;  // where the registrar's answers came from
    std::list<struct call *> calls;
};

namespace {

// The state of the one stack in the process. Main-loop callbacks use it directly, other threads
// under SipThreadLock; sipstack_post is the exception and reads only mq.
struct Stack {
    struct config *cfg = nullptr;
    struct sip *sip = nullptr;
    struct sipsess_sock *sock = nullptr;
    struct sip_lsnr *lsnr = nullptr;
    struct dnsc *dnsc = nullptr;
    struct mqueue *mq = nullptr;
    struct sa laddr;        // SIP and media address
    uint16_t sip_port = 5060;
    std::string software;
    struct ua *ua = nullptr;
    std::list<Handler> handlers;
    ua_exit_h *exith = nullptr;
    void *exitarg = nullptr;
    struct tmr exit_tmr;
    // Set by ua_stop_all and cleared by ua_close. While it is set, new calls are refused in both
    // directions and the registration timers do nothing.
    bool stopping = false;
    bool inited = false;
};

Stack S;
// H.264 profile and level of the stream orvenna sends (Main); replaced from its description.
char g_h264Profile[7] = "4d0028";
bool g_incomingVideo = true;
uint32_t g_incomingSsrc = 0;
bool (*g_trustedCheck)(const struct sa *src) = nullptr;
pthread_t g_mainThread;
std::atomic<bool> g_mainSet{false};

// Signal pipe: written in signal context, read on the main loop.
int g_sigPipe[2] = {-1, -1};
void (*g_sigHandler)(int) = nullptr;

// Indexed by the event number in uag_event_str, so the order must follow enum ua_event.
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

// Says no until a main thread has been marked. The flag is stored after the thread id, so a reader
// that sees it set also sees the id.
bool OnMainThread()
{
    return g_mainSet.load() && pthread_equal(g_mainThread, pthread_self());
}

// ---- media ----

void MediaStop(struct call *c)
{
    // The timer goes first, since TxTick sends on the socket released next. mem_deref returns
    // null, which makes a second call harmless and keeps MediaStart from reviving a stopped call.
    tmr_cancel(&c->tx);
    c->rtp = static_cast<struct rtp_sock *>(mem_deref(c->rtp));
    c->vrtp = static_cast<struct rtp_sock *>(mem_deref(c->vrtp));
}

// The codec is chosen by the payload type the peer offered: phones leave out
// a=rtpmap for the static types 0 and 8, and may list telephone-event first.
void UpdateRemoteFormats(struct call *c)
{
    c->audio_pt = -1;
    // Port 0 is how SDP rejects a media line; audio_pt stays -1 and nothing is sent.
    if (!c->audio || sdp_media_rport(c->audio) == 0) return;
    const struct list *lst = sdp_media_format_lst(c->audio, false);
    for (struct le *le = lst ? lst->head : nullptr; le; le = le->next) {
        const struct sdp_format *f = static_cast<const struct sdp_format *>(le->data);
        if (f->name && strcasecmp(f->name, "telephone-event") == 0) {
            c->telev_pt = f->pt;
            continue;
        }
        // The first usable codec in the peer's order wins, but the loop runs on because
        // telephone-event may come later. For a list of 101, 8, 0 the number 101 sets telev_pt, 8
        // selects PCMA and 0 is passed over.
        if (c->audio_pt >= 0) continue;
        bool named = f->name && f->name[0];
        if (f->pt == kPtPcmu && (!named || strcasecmp(f->name, "PCMU") == 0)) {
            c->audio_pt = kPtPcmu;
            c->pcmu = true;
        } else if (f->pt == kPtPcma && (!named || strcasecmp(f->name, "PCMA") == 0)) {
            c->audio_pt = kPtPcma;
            c->pcmu = false;
        } else if (named && f->pt >= 96 && f->srate == 8000 &&
                   (strcasecmp(f->name, "PCMU") == 0 || strcasecmp(f->name, "PCMA") == 0)) {
            // A dynamic number means nothing by itself, so this branch demands both a codec name
            // and the 8000 Hz rate, unlike the static types above.
            c->audio_pt = f->pt;
            c->pcmu = strcasecmp(f->name, "PCMU") == 0;
        }
    }
}

// Audio goes out only with a codec, an open remote port and a direction that lets us send.
bool AudioSendable(const struct call *c)
{
    if (!c->rtp || !c->audio || c->audio_pt < 0 || sdp_media_rport(c->audio) == 0) return false;
    const struct sa *dst = sdp_media_raddr(c->audio);
    if (!dst || !sa_isset(dst, SA_ALL)) return false;
    // A bit test, not a comparison: send-and-receive contains the send-only bit and passes too,
    // while receive-only and inactive fail.
    return (sdp_media_dir(c->audio) & SDP_SENDONLY) != 0;
}

// Sends one 20 ms packet, a key event if telev has one pending, otherwise silence. The payload
// starts RTP_HEADER_SIZE into the buffer because rtp_send writes its header into that room.
void SendOne(struct call *c, const struct sa *dst)
{
    struct mbuf *mb = mbuf_alloc(RTP_HEADER_SIZE + kSamples);
    if (!mb) return;
    mb->pos = RTP_HEADER_SIZE;
    mb->end = RTP_HEADER_SIZE;
    bool marker = false;
    if (c->telev && telev_poll(c->telev, &marker, mb) == 0 && mb->end > RTP_HEADER_SIZE) {
        // The marker comes with the first packet of an event. Freezing the timestamp here gives
        // all its packets the same one while c->ts moves on.
        if (marker) c->ev_ts = c->ts;
        mb->pos = RTP_HEADER_SIZE;
        rtp_send(c->rtp, dst, false, marker, static_cast<uint8_t>(c->telev_pt), c->ev_ts, mb);
    } else {
        // The panel's microphone is not ours to send: the call carries silence.
        mb->pos = RTP_HEADER_SIZE;
        // telev_poll may have moved the positions, so both are put back before the silence is
        // filled in.
        mb->end = RTP_HEADER_SIZE;
        mbuf_fill(mb, c->pcmu ? 0xFF : 0xD5, kSamples);
        mb->pos = RTP_HEADER_SIZE;
        rtp_send(c->rtp, dst, false, false, static_cast<uint8_t>(c->audio_pt), c->ts, mb);
    }
    mem_deref(mb);
}

// Paced from the monotonic clock: each packet has its due time start + n * 20 ms,
// so timer lateness does not add up over a long call.
void TxTick(void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    uint64_t now = tmr_jiffies();
    uint32_t due = rtp_pace_due(c->tx_next, now, kPtimeMs);
    if (due > kMaxBurst) {
        // A stall (suspended process, clock jump): skip the lost time instead of bursting.
        c->ts += (due - 1) * kSamples;
        c->tx_next += static_cast<uint64_t>(due - 1) * kPtimeMs;
        due = 1;
    }
    bool send = AudioSendable(c);
    const struct sa *dst = send ? sdp_media_raddr(c->audio) : nullptr;
    // Time advances even when nothing may be sent, such as on hold, so the RTP clock is still
    // right when sending resumes. If the timer fires early, due is 0 and it is only set again.
    for (uint32_t i = 0; i < due; i++) {
        if (send) SendOne(c, dst);
        c->ts += kSamples;
        c->tx_next += kPtimeMs;
    }
    tmr_start(&c->tx, c->tx_next > now ? c->tx_next - now : 0, TxTick, c);
}

void RtpRecv(const struct sa *src, const struct rtp_header *hdr, struct mbuf *mb, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    if (c->closed || !hdr || !c->established || !c->audio) return;
    // Takes the peer's number for key events and also our own 101, which we name in our SDP and
    // which the peer may therefore use towards us.
    if (hdr->pt != c->telev_pt && hdr->pt != kPtTelev) return;
    // Only the answered peer's media may press keys: the negotiated address and port.
    const struct sa *peer = sdp_media_raddr(c->audio);
    if (!src || !peer || !sa_cmp(src, peer, SA_ALL)) return;
    char key = dtmf_rx_packet(&c->rx, hdr->ts, mbuf_buf(mb), mbuf_get_left(mb));
    if (key) {
        char k[2] = {key, 0};
        Emit(c->ua, UA_EVENT_CALL_DTMF_START, c, k);
    }
}

void VideoRecv(const struct sa *, const struct rtp_header *, struct mbuf *, void *) {}

// Called from ua_answer, AnswerHandler and EstabHandler, often more than once per call. Formats
// are read again each time, but a running timer is left alone so that the pacing does not jump.
// After MediaStop there is no socket and nothing happens.
void MediaStart(struct call *c)
{
    if (!c->rtp) return;
    UpdateRemoteFormats(c);
    if (!tmr_isrunning(&c->tx)) {
        c->tx_next = tmr_jiffies();
        tmr_start(&c->tx, 0, TxTick, c);
    }
}

// Builds the local side of a call: sockets first, because the SDP lines must name the ports they
// got. On an error the parts made so far stay in c, and the caller releases them through CallFree.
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
    // The order in which the formats are added is the order of preference in our SDP: PCMA before
    // PCMU. The 0-15 given for telephone-event matches the codes dtmf_code_key knows.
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
        // Receivers read the profile and level from here (Baseline 1.0 when missing).
        err = sdp_format_add(nullptr, c->video, false, "96", "H264", 90000, 1, nullptr, nullptr,
                             nullptr, false, "packetization-mode=1;profile-level-id=%s", g_h264Profile);
        if (err) return err;
        if (video_send) {
            sdp_media_set_ldir(c->video, SDP_SENDONLY);
            // An SSRC of 0 stands for none, and the a=ssrc line is left out.
            if (ssrc) sdp_media_set_lattr(c->video, true, "ssrc", "%u cname:velmoro", ssrc);
        }
    }
    tmr_init(&c->tx);
    c->ts = rand_u32();
    return 0;
}

// ---- call lifetime ----

void CallDestructor(void *arg)
{
    // May run long after CallFree when someone else still holds the call. libre frees only the raw
    // memory, so the destructor is called by hand to release the strings.
    struct call *c = static_cast<struct call *>(arg);
    MediaStop(c);
    mem_deref(c->sess);
    mem_deref(c->sdp);
    mem_deref(c->telev);
    c->~call();
}

// Calls are libre objects: whoever keeps a call past CALL_CLOSED holds a
// reference (mem_ref), so its address cannot be reused by a newer call.
struct call *CallNew(struct ua *ua)
{
    // The reference returned here is the stack's own, and the entry in ua->calls adds none. The
    // timer is initialised at once so that MediaStop may cancel it even if MediaAlloc never gets
    // that far.
    void *m = mem_zalloc(sizeof(struct call), CallDestructor);
    if (!m) return nullptr;
    struct call *c = new (m) call();
    c->ua = ua;
    tmr_init(&c->tx);
    ua->calls.push_back(c);
    return c;
}

// Drops the stack's own reference: the call leaves the list, its media and session go.
void CallFree(struct call *c)
{
    // Guards the stack's single reference: a second mem_deref would take one that belongs to
    // another holder.
    if (c->freed) return;
    c->freed = true;
    c->closed = true;
    MediaStop(c);
    // Released now rather than in CallDestructor, so that the SIP session ends even while another
    // holder keeps the call.
    c->sess = static_cast<struct sipsess *>(mem_deref(c->sess));
    if (c->ua) c->ua->calls.remove(c);
    mem_deref(c);
}

// Raises CALL_CLOSED once; the call is freed once the event went out.
void CallClose(struct call *c, bool deferred)
{
    // Deferred closing posts the call to the main loop, so the event goes out on that thread and
    // after the session callback or ua_hangup has returned. Until then the call is still in the
    // list with closed set, which is why callers test closed besides CallAlive.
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
    // Compares addresses only and never looks into c, so it also accepts a pointer to a call that
    // has gone.
    if (!c || !S.ua) return false;
    for (struct call *x : S.ua->calls)
        if (x == c) return true;
    return false;
}

// Answers an offer made during the call, such as hold or a changed media address. The formats are
// read again because the peer may have switched codec or numbers; the running TxTick picks them up
// with its next packet.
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
    // A message without a body carries no SDP and is no error.
    if (mbuf_get_left(msg->mb) == 0) return 0;
    int err = sdp_decode(c->sdp, msg->mb, false);
    if (err) {
        // The session ends itself on this error (ACK, then BYE): say so, and why.
        LOGW("call: unreadable SDP answer (%s): the call is ended", strerror(err));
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
    // An outgoing call takes the code of the final response. An incoming one already has the 200
    // that ua_answer stored.
    if (!c->incoming) c->scode = msg ? msg->scode : 200;
    // Set before the event, and from here on RtpRecv and InfoHandler pass keys on.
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
        sip_replyf(sip, msg, 415, "Unsupported Media Type",
                   "%s%sAccept: application/dtmf-relay, application/dtmf\r\nContent-Length: 0\r\n\r\n", kAllowHdr,
                   kSupportedHdr);
        return;
    }
    char key = dtmf_info_key(sub, reinterpret_cast<const char *>(mbuf_buf(msg->mb)),
                             mbuf_get_left(msg->mb));
    // The request is acknowledged even if no key was found in the body, and before the event, so a
    // slow handler does not make the peer repeat it.
    sip_replyf(sip, msg, 200, "OK", "%s%sContent-Length: 0\r\n\r\n", kAllowHdr, kSupportedHdr);
    // Keys count only on an answered call; INFO reaches us only inside its dialog.
    if (key && !c->closed && c->established) {
        char k[2] = {key, 0};
        Emit(c->ua, UA_EVENT_CALL_DTMF_START, c, k);
    }
}

void CloseHandler(int err, const struct sip_msg *msg, void *arg)
{
    struct call *c = static_cast<struct call *>(arg);
    // Without a message, as after a time-out or a network error, the code from earlier in the call
    // is kept.
    if (msg) c->scode = msg->scode;
    if (err && err != ECONNRESET && !msg) LOGI("call: closed (%s)", strerror(err));
    c->sess = static_cast<struct sipsess *>(mem_deref(c->sess));
    if (c->incoming && !c->answered) {
        // CANCEL of a call still ringing: it ends here.
    }
    CallClose(c, true);
}

void UaFree(struct ua *ua)
{
    // The timer and the request both hold ua as their argument, so they must go before the memory
    // does.
    tmr_cancel(&ua->rtmr);
    mem_deref(ua->req);
    mem_deref(ua->auth);
    delete ua;
}

// host:port of our Contact: the address SIP listens on, or the media address when that is "any".
std::string ContactHostPort()
{
    // Joins the media address, which is never the any address, with the SIP port, since laddr
    // itself keeps port 0. IPv6 needs brackets to tell its colons from the one before the port.
    char a[64] = "";
    struct sa c = S.laddr;
    sa_ntop(&c, a, sizeof a);
    std::string h = sa_af(&c) == AF_INET6 ? std::string("[") + a + "]" : std::string(a);
    return h + ":" + std::to_string(S.sip_port);
}

int AuthHandler(char **user, char **pass, const char *, void *arg)
{
    // Serves REGISTER and calls alike. The library takes over both copies and frees them, hence
    // str_dup rather than pointers into the account.
    struct ua *ua = static_cast<struct ua *>(arg);
    int err = str_dup(user, ua->acc.user.c_str());
    err |= str_dup(pass, ua->acc.password.c_str());
    return err;
}

std::string SaText(const struct sa *a)
{
    char t[64] = "";
    if (!a || sa_ntop(a, t, sizeof t) != 0) return "?";
    std::string h = sa_af(a) == AF_INET6 ? std::string("[") + t + "]" : std::string(t);
    return h + ":" + std::to_string(sa_port(a));
}

void SipReply(const struct sip_msg *msg, uint16_t scode, const char *reason)
{
    sip_treplyf(nullptr, nullptr, S.sip, msg, false, scode, reason, "%s%sContent-Length: 0\r\n\r\n", kAllowHdr,
                kSupportedHdr);
}

// The account's calls come through its SIP server: its address, the address
// its answers came from, a host of the direct-dial rules, or one the config trusts.
bool InviteSourceTrusted(const struct sa *src)
{
    // Only addresses are compared, not ports, since a server may send from another port. A
    // registrar given by name cannot be parsed by sa_set_str; it is recognised through
    // server_addrs, which fills as its answers arrive.
    if (S.ua) {
        struct sa a;
        std::string h = S.ua->acc.host;
        // Strips the port from acc.host. Brackets mark IPv6; otherwise a colon is a port separator
        // only if it is the sole one, so pbx:5070 becomes pbx while a bare IPv6 address stays
        // whole.
        size_t colon = h.rfind(':');
        if (!h.empty() && h[0] == '[') {
            size_t e = h.find(']');
            h = e == std::string::npos ? h : h.substr(1, e - 1);
        } else if (colon != std::string::npos && h.find(':') == colon) {
            h = h.substr(0, colon);
        }
        if (sa_set_str(&a, h.c_str(), 0) == 0 && sa_cmp(&a, src, SA_ADDR)) return true;
        for (const struct sa &x : S.ua->server_addrs)
            if (sa_cmp(&x, src, SA_ADDR)) return true;
    }
    for (uint32_t i = 0; S.cfg && i < S.cfg->trustedc; i++)
        if (sa_cmp(&S.cfg->trusted[i], src, SA_ADDR)) return true;
    return g_trustedCheck && g_trustedCheck(src);
}

struct RequireScan {
    char tags[128];
};

bool RequireHandler(const struct sip_hdr *hdr, const struct sip_msg *, void *arg)
{
    RequireScan *r = static_cast<RequireScan *>(arg);
    // Appends one tag per call, separated by commas; text beyond the 127 characters is cut by
    // snprintf. Returning false makes the walk go on to the next Require header.
    size_t n = strlen(r->tags);
    snprintf(r->tags + n, sizeof r->tags - n, "%s%.*s", n ? ", " : "", static_cast<int>(hdr->val.l), hdr->val.p);
    return false;
}

// Sees every request before the session layer: keep-alives, extensions we lack, foreign INVITEs.
bool RequestHandler(const struct sip_msg *msg, void *)
{
    // Returning true means the request is dealt with; false passes it on to the session layer,
    // which brings new calls to ConnHandler.
    if (!pl_strcmp(&msg->met, "OPTIONS")) {
        sip_treplyf(nullptr, nullptr, S.sip, msg, false, 200, "OK",
                    "%s%sAccept: application/sdp\r\nContent-Length: 0\r\n\r\n", kAllowHdr, kSupportedHdr);
        return true;
    }
    // A tag in To means the INVITE belongs to an existing dialog. The session layer matches it to
    // its call, so the tests for new calls are skipped.
    if (pl_strcmp(&msg->met, "INVITE") != 0 || pl_isset(&msg->to.tag)) return false;
    RequireScan rs;
    rs.tags[0] = '\0';
    sip_msg_hdr_apply(msg, true, SIP_HDR_REQUIRE, RequireHandler, &rs);
    if (rs.tags[0]) {
        // We support no extension (no 100rel, no session timers).
        LOGW("sip: INVITE from %s requires %s: 420", SaText(&msg->src).c_str(), rs.tags);
        sip_treplyf(nullptr, nullptr, S.sip, msg, false, 420, "Bad Extension",
                    "Unsupported: %s\r\n%s%sContent-Length: 0\r\n\r\n", rs.tags, kAllowHdr, kSupportedHdr);
        return true;
    }
    if (!InviteSourceTrusted(&msg->src)) {
        LOGW("sip: INVITE from %s refused: not the SIP server nor a trusted host", SaText(&msg->src).c_str());
        SipReply(msg, 403, "Forbidden");
        return true;
    }
    return false;
}

// Takes a new call through to ringing: allocate, read the offer, let the session send 180, then
// raise CALL_INCOMING. ua_answer later sends the 200. Each way out before the session exists must
// send its own final reply, or the caller would keep repeating the INVITE.
void ConnHandler(const struct sip_msg *msg, void *)
{
    struct ua *ua = S.ua;
    if (!ua || S.stopping) {
        SipReply(msg, 503, "Service Unavailable");
        return;
    }
    struct call *c = CallNew(ua);
    if (!c) {
        SipReply(msg, 500, "Server Internal Error");
        return;
    }
    c->incoming = true;
    LOGI("call: incoming call from %.*s (%s) to %.*s", static_cast<int>(msg->from.auri.l), msg->from.auri.p,
         SaText(&msg->src).c_str(), static_cast<int>(msg->to.auri.l), msg->to.auri.p);
    c->local_uri.assign(msg->to.auri.p, msg->to.auri.l);
    c->req_uri_text.assign(msg->ruri.p, msg->ruri.l);
    struct pl pl;
    // Decoded from the call's own copy, because the result points into the text it was made from
    // and the message does not outlive this callback. A URI that cannot be read is zeroed, which
    // call_request_uri reports as null.
    pl_set_str(&pl, c->req_uri_text.c_str());
    if (uri_decode(&c->req_uri, &pl) != 0) memset(&c->req_uri, 0, sizeof c->req_uri);
    int err = MediaAlloc(c, g_incomingVideo, true, g_incomingSsrc);
    // Remembered for ua_answer: with an offer here the 200 carries our answer, without one it
    // carries our offer and the peer answers in its ACK.
    c->offer_in_invite = mbuf_get_left(msg->mb) > 0;
    if (!err && c->offer_in_invite) {
        err = sdp_decode(c->sdp, msg->mb, true);
        if (err) {
            LOGW("call: unreadable SDP offer (%s)", strerror(err));
            SipReply(msg, 488, "Not Acceptable Here");
            CallFree(c);
            return;
        }
        UpdateRemoteFormats(c);
        // Nothing we can send or receive (G.729 only, SRTP only ...): refuse before ringing.
        if (c->audio_pt < 0) {
            LOGW("call: offer from %s has no usable audio (PCMA or PCMU over RTP/AVP): 488", SaText(&msg->src).c_str());
            SipReply(msg, 488, "Not Acceptable Here");
            CallFree(c);
            return;
        }
    }
    if (!err) {
        err = sipsess_accept(&c->sess, S.sock, msg, 180, "Ringing", ua->acc.user.c_str(),
                             "application/sdp", nullptr, AuthHandler, ua, false, OfferHandler,
                             AnswerHandler, EstabHandler, InfoHandler, nullptr, CloseHandler, c, "%s%s",
                             kAllowHdr, kSupportedHdr);
    }
    if (err) {
        LOGW("call: cannot take incoming call (%s)", strerror(err));
        // If a session exists, it already owns the transaction and sends the final reply when
        // CallFree releases it; a second one from here would clash.
        if (!c->sess) SipReply(msg, 500, "Server Internal Error");
        CallFree(c);
        return;
    }
    Emit(ua, UA_EVENT_CALL_INCOMING, c, c->req_uri_text.c_str());
}

void MqHandler(int id, void *data, void *)
{
    if (id == MQ_POST) {
        Posted *p = static_cast<Posted *>(data);
        p->fn(p->arg);
        delete p;
        return;
    }
    if (id == MQ_CLOSED) {
        struct call *c = static_cast<struct call *>(data);
        // The event goes first, so that handlers can still read the call and take a reference
        // before CallFree drops the stack's.
        Emit(c->ua, UA_EVENT_CALL_CLOSED, c, "");
        CallFree(c);
    }
}

// ---- registration ----

constexpr uint32_t kRetryMinS = 30;
constexpr uint32_t kRetryMaxS = 600;

void RegSend(struct ua *ua, uint32_t expires);
void RegRespHandler(int err, const struct sip_msg *msg, void *arg);

// Doubles from 30 s: failures 1 to 5 wait 30, 60, 120, 240 and 480 s, and from the sixth on 960 is
// cut to 600. The loop stops at the cap, so a long outage cannot overflow w.
uint32_t RegRetryWait(uint32_t failc)
{
    uint32_t w = kRetryMinS;
    for (uint32_t i = 1; i < failc && w < kRetryMaxS; i++) w *= 2;
    return w < kRetryMaxS ? w : kRetryMaxS;
}

void RegRetryTimer(void *arg)
{
    struct ua *ua = static_cast<struct ua *>(arg);
    if (!ua->reg_active || S.stopping) return;
    // A new attempt starts clean: the stored challenge is forgotten and one answer is allowed
    // again. RegRefreshTimer keeps the challenge, so that a refresh can carry credentials straight
    // away.
    ua->auth_tries = 0;
    sip_auth_reset(ua->auth);
    Emit(ua, UA_EVENT_REGISTERING, nullptr, "");
    RegSend(ua, ua->expires);
}

void RegRefreshTimer(void *arg)
{
    struct ua *ua = static_cast<struct ua *>(arg);
    if (!ua->reg_active || S.stopping) return;
    RegSend(ua, ua->expires);
}

// A failed attempt: the stack stays, the next attempt waits 30 s, 60 s, ... up to 10 min.
void RegFail(struct ua *ua, const char *why)
{
    ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
    ua->registered = false;
    // After ua_unregister nobody wants the registration any more, so no timer is set and no event
    // raised.
    if (ua->unregistering || !ua->reg_active) return;
    ua->failc++;
    uint32_t wait = RegRetryWait(ua->failc);
    LOGW("register: %s failed: %s; next attempt in %u s", ua->acc.aor.c_str(), why, wait);
    // The timer is set before the event, so a handler that unregisters in response also cancels
    // it.
    tmr_start(&ua->rtmr, static_cast<uint64_t>(wait) * 1000, RegRetryTimer, ua);
    Emit(ua, UA_EVENT_REGISTER_FAIL, nullptr, why);
}

struct ContactMatch {
    const struct ua *ua;
    bool found;
    uint32_t expires;
};

// Is the Contact ours once parameters are ignored (registrars add ;transport=udp and the like)?
bool ContactHandler(const struct sip_hdr *hdr, const struct sip_msg *, void *arg)
{
    ContactMatch *m = static_cast<ContactMatch *>(arg);
    struct sip_addr addr;
    if (sip_addr_decode(&addr, &hdr->val) != 0) return false;
    struct pl ours;
    pl_set_str(&ours, m->ua->contact.c_str());
    struct uri u;
    if (uri_decode(&u, &ours) != 0) return false;
    if (pl_cmp(&addr.uri.user, &u.user) != 0 || pl_casecmp(&addr.uri.host, &u.host) != 0) return false;
    // A missing port means 5060, so a Contact returned without it still matches one of ours that
    // names it.
    uint16_t p1 = addr.uri.port ? addr.uri.port : 5060;
    uint16_t p2 = u.port ? u.port : 5060;
    if (p1 != p2) return false;
    struct pl v;
    if (msg_param_decode(&addr.params, "expires", &v) == 0) {
        m->found = true;
        m->expires = pl_u32(&v);
        // True ends the walk over the headers. A Contact of ours without an expires parameter
        // leaves found unset, and GrantedExpiry falls back on the other values.
        return true;
    }
    return false;
}

// What the registrar granted: our Contact's expires, the Expires header, else what we asked.
uint32_t GrantedExpiry(const struct ua *ua, const struct sip_msg *msg)
{
    // Each source can only lower the value. Asked for 3600 with 120 on our Contact and 300 in the
    // Expires header, the result is 120.
    uint32_t g = ua->expires;
    ContactMatch m{ua, false, 0};
    sip_msg_hdr_apply(msg, true, SIP_HDR_CONTACT, ContactHandler, &m);
    if (m.found && m.expires < g) g = m.expires;
    if (pl_isset(&msg->expires)) {
        uint32_t e = pl_u32(&msg->expires);
        if (e < g) g = e;
    }
    return g;
}

// A REGISTER that got no success: the un-REGISTER of a stopping account is
// only logged; a registration goes to the failure path.
void RegEnd(struct ua *ua, const char *verb, const char *why)
{
    if (ua->unregistering) {
        ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
        LOGW("register: un-REGISTER of %s %s: %s", ua->acc.aor.c_str(), verb, why);
        return;
    }
    RegFail(ua, why);
}

void RegRespHandler(int err, const struct sip_msg *msg, void *arg)
{
    struct ua *ua = static_cast<struct ua *>(arg);
    char why[96];
    if (err || !msg) {
        snprintf(why, sizeof why, "%s", err == ETIMEDOUT ? "408 time-out, no answer"
                                                          : strerror(err ? err : EPROTO));
        RegEnd(ua, "failed", why);
        return;
    }
    // A provisional response is not the end; the request stays open and the handler is called
    // again.
    if (msg->scode < 200) return;
    bool known = false;
    for (const struct sa &x : ua->server_addrs) known = known || sa_cmp(&x, &msg->src, SA_ADDR);
    // Final answers of any kind teach us the server's address, the first 401 included, so
    // InviteSourceTrusted knows a registrar given by name early. The list stops at 8.
    if (!known && ua->server_addrs.size() < 8) ua->server_addrs.push_back(msg->src);
    snprintf(why, sizeof why, "%u %.*s", msg->scode, static_cast<int>(msg->reason.l), msg->reason.p);
    if (msg->scode == 401 || msg->scode == 407) {
        // One answer to a challenge; a new challenge to the same credentials is a refusal
        // (registrars answer a bad digest with a fresh 401, not with 403).
        if (ua->auth_tries >= 1) {
            snprintf(why, sizeof why, "%u %.*s after credentials", msg->scode, static_cast<int>(msg->reason.l),
                     msg->reason.p);
            RegEnd(ua, "refused", why);
            return;
        }
        ua->auth_tries++;
        int e = sip_auth_authenticate(ua->auth, msg);
        if (e) {
            snprintf(why, sizeof why, "%u %.*s, challenge not answerable (%s)", msg->scode,
                     static_cast<int>(msg->reason.l), msg->reason.p, strerror(e));
            RegFail(ua, why);
            return;
        }
        // The repeat must ask for the same thing: 0 when leaving, otherwise an un-REGISTER that
        // was challenged would register us again.
        RegSend(ua, ua->unregistering ? 0 : ua->expires);
        return;
    }
    if (msg->scode == 423 && !ua->unregistering) {
        const struct sip_hdr *h = sip_msg_xhdr(msg, "Min-Expires");
        uint32_t me = h ? pl_u32(&h->val) : 0;
        // Only a value above the one we sent is worth another try. Since expires rises each time
        // and ends at 86400 (one day), this cannot go on for ever; other values fall through to
        // the failure path.
        if (me > ua->expires && me <= 86400) {
            LOGI("register: %s, asking again for %u s", why, me);
            ua->expires = me;
            RegSend(ua, ua->expires);
            return;
        }
    }
    if (msg->scode >= 300) {
        RegEnd(ua, "refused", why);
        return;
    }
    ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
    ua->auth_tries = 0;
    if (ua->unregistering) {
        LOGI("register: %s unregistered (%s)", ua->acc.aor.c_str(), why);
        return;
    }
    ua->failc = 0;
    uint32_t granted = GrantedExpiry(ua, msg);
    if (granted == 0) granted = 1;
    // Refresh before the granted expiry, not the one we asked for.
    uint64_t ms = static_cast<uint64_t>(granted) * 900;
    // Up to 60 s the refresh comes after nine tenths of the time, above that 30 s before the end:
    // 60 s gives 54 s, 3600 s gives 3570 s. A grant of 0 was raised to 1 and gives 900 ms.
    if (granted > 60) ms = (static_cast<uint64_t>(granted) - 30) * 1000;
    if (ms < 500) ms = 500;
    tmr_start(&ua->rtmr, ms, RegRefreshTimer, ua);
    if (!ua->registered) LOGI("register: %s registered for %u s (%s)", ua->acc.aor.c_str(), granted, why);
    ua->registered = true;
    Emit(ua, UA_EVENT_REGISTER_OK, nullptr, why);
}

void RegSend(struct ua *ua, uint32_t expires)
{
    // Dropping the earlier request first keeps a late answer to it from reaching RegRespHandler
    // beside the new one.
    ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
    // Every REGISTER needs a higher number under the same Call-ID, the repeat with credentials
    // included; the registrar may ignore one that does not rise.
    ua->cseq++;
    std::string uri = "sip:" + ua->acc.host;
    int err = sip_requestf(&ua->req, S.sip, true, "REGISTER", uri.c_str(), nullptr, ua->auth, nullptr,
                           RegRespHandler, ua,
                           "To: <%s>\r\n"
                           "From: <%s>;tag=%s\r\n"
                           "Call-ID: %s\r\n"
                           "CSeq: %u REGISTER\r\n"
                           "Contact: <%s>;expires=%u\r\n"
                           "Expires: %u\r\n"
                           "%s"
                           "User-Agent: %s\r\n"
                           "Content-Length: 0\r\n"
                           "\r\n",
                           ua->acc.aor.c_str(), ua->acc.aor.c_str(), ua->ftag.c_str(), ua->callid.c_str(),
                           ua->cseq, ua->contact.c_str(), expires, expires, kAllowHdr, S.software.c_str());
    // The request could not even be started, so RegRespHandler will not be called and the failure
    // has to be handled here.
    if (err) {
        char why[96];
        snprintf(why, sizeof why, "registrar %s unreachable (%s)", ua->acc.host.c_str(), strerror(err));
        if (ua->unregistering) {
            LOGW("register: un-REGISTER of %s not sent: %s", ua->acc.aor.c_str(), why);
            return;
        }
        RegFail(ua, why);
    }
}

void ExitTimer(void *)
{
    if (S.exith) S.exith(S.exitarg);
}

void SipExit(void *)
{
    // A timer of 0 ms puts the exit handler into a later turn of the main loop, so it does not run
    // inside the SIP stack's callback or in the middle of ua_stop_all. ua_close cancels it.
    tmr_start(&S.exit_tmr, 0, ExitTimer, nullptr);
}

void SigPipeRead(int, void *)
{
    int sig = 0;
    // Reads until the pipe is empty; it is non-blocking, so the last read fails instead of
    // stalling the loop. Several signals that arrived together are delivered one by one, in order.
    while (read(g_sigPipe[0], &sig, sizeof sig) == static_cast<ssize_t>(sizeof sig)) {
        if (g_sigHandler) g_sigHandler(sig);
    }
}

// The SDP's origin address must be one the peer can reach.
void PickMediaAddress(const struct sa *listen)
{
    // A specific listen address is used as it is. For the any address the default route's IPv4
    // source is taken, and loopback if there is none. The port is cleared because each RTP socket
    // gets its own from the configured range.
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

namespace {
thread_local int t_lockDepth = 0;
}

// The stack's lock is not recursive: a nested use on the same thread only counts.
SipThreadLock::SipThreadLock() : entered(!OnMainThread() && t_lockDepth == 0)
{
    // Only the outermost lock of a thread other than the main one enters libre. The main thread
    // already holds it while its callbacks run, so entering again would block.
    if (entered) re_thread_enter();
    t_lockDepth++;
}

SipThreadLock::~SipThreadLock()
{
    t_lockDepth--;
    if (entered) {
        // Wakes the loop while the lock is still held, so S.mq cannot vanish under the push. The
        // loop then sees timers set meanwhile instead of sleeping past them.
        Wake();
        re_thread_leave();
    }
}

int sipstack_lock_depth() { return t_lockDepth; }

int sipstack_post(void (*fn)(void *arg), void *arg)
{
    if (!fn) return EINVAL;
    struct mqueue *mq = S.mq;
    if (!mq) return ENOTCONN;
    Posted *p = new (std::nothrow) Posted{fn, arg};
    if (!p) return ENOMEM;
    // If the push fails, nobody else knows of p and it is deleted here; fn will not run and the
    // caller still owns arg.
    int err = mqueue_push(mq, MQ_POST, p);
    if (err) delete p;
    return err;
}

void ua_set_incoming_video(bool on, uint32_t ssrc)
{
    g_incomingVideo = on;
    g_incomingSsrc = ssrc;
}

int sipstack_set_h264_profile(const char *id)
{
    if (!id || strlen(id) != 6) return EINVAL;
    for (const char *p = id; *p; p++)
        if (!isxdigit(static_cast<unsigned char>(*p))) return EINVAL;
    // Seven bytes include the terminator, which the length check above guarantees. MediaAlloc
    // copies the text into the SDP, so calls already set up keep their old value.
    memcpy(g_h264Profile, id, 7);
    return 0;
}

void sip_set_trusted_host_check(bool (*check)(const struct sa *src)) { g_trustedCheck = check; }

// Both ua_init and sip_run call this. The later call wins, so the loop may run on another thread
// than the one that built the stack.
void sipstack_main_thread_set()
{
    g_mainThread = pthread_self();
    g_mainSet = true;
}

int sipstack_signals_init(void (*h)(int signo))
{
    g_sigHandler = h;
    // The pipe is made once and kept: sipstack_signals_close only stops listening, and a later
    // start listens on the same descriptor again.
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
        // A signal handler may interrupt code that is about to read errno, so its value is put
        // back. If the pipe is full, the write fails at once and that signal is dropped.
        int saved = errno;
        ssize_t r = write(g_sigPipe[1], &signo, sizeof signo);
        (void)r;
        errno = saved;
    }
}

int baresip_init(struct config *cfg, bool)
{
    if (!cfg) return EINVAL;
    // Keeps the pointer, not a copy, so cfg must stay valid until baresip_close.
    S.cfg = cfg;
    return 0;
}

void baresip_close() { S.cfg = nullptr; }

// Builds the stack from the bottom up: queue, DNS client, SIP, transports, listeners. An error
// returns at once with the earlier parts still in S; the caller then has to run ua_close, which
// copes with parts that were never made.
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
    // Without a configured name server the client asks the local host, because dnsc_alloc needs
    // one; dialling numeric addresses works either way.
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
    S.sip_port = sa_port(&listen);
    // "Any" (0.0.0.0:5060, the usual form) is not a transport address: one per local address.
    std::vector<struct sa> addrs;
    if (sa_is_any(&listen)) {
        struct IfScan {
            std::vector<struct sa> *v;
            int af;
            uint16_t port;
        } scan{&addrs, sa_af(&listen), sa_port(&listen)};
        net_if_apply(
            [](const char *, const struct sa *a, void *arg) {
                IfScan *sc = static_cast<IfScan *>(arg);
                // False means carry on with the next address. Addresses of the other family are
                // passed over, and at most 16 are collected.
                if (sa_af(a) != sc->af || sc->v->size() >= 16) return false;
                struct sa x = *a;
                sa_set_port(&x, sc->port);
                sc->v->push_back(x);
                return false;
            },
            &scan);
        if (addrs.empty()) {
            struct sa lo;
            sa_set_str(&lo, sa_af(&listen) == AF_INET6 ? "::1" : "127.0.0.1", sa_port(&listen));
            addrs.push_back(lo);
        }
    } else {
        addrs.push_back(listen);
    }
    // One transport that cannot be bound makes the whole start fail, so a port taken by another
    // process shows up at once.
    for (const struct sa &a : addrs) {
        if (udp) {
            err = sip_transp_add(S.sip, SIP_TRANSP_UDP, &a);
            if (err) {
                LOGE("sip: cannot listen on UDP %s (%s)", SaText(&a).c_str(), strerror(err));
                return err;
            }
        }
        if (tcp) {
            err = sip_transp_add(S.sip, SIP_TRANSP_TCP, &a);
            if (err) {
                LOGE("sip: cannot listen on TCP %s (%s)", SaText(&a).c_str(), strerror(err));
                return err;
            }
        }
    }
    if (tls) LOGD("sip: no TLS transport (no certificate configured)");
    {
        const char *why = sa_isset(&S.cfg->sip_listen, SA_PORT)
                              ? "sip_listen"
                              : (sa_is_loopback(&listen) ? "no sip_listen and no default route"
                                                         : "no sip_listen: the default route's address");
        LOGI("sip: listening on %s (%s); media and Contact on %s", SaText(&listen).c_str(), why,
             ContactHostPort().c_str());
    }
    // RequestHandler is registered before the session socket, so it can take an INVITE away before
    // ConnHandler would see it.
    err = sip_listen(&S.lsnr, S.sip, true, RequestHandler, nullptr);
    if (err) return err;
    err = sipsess_listen(&S.sock, S.sip, 32, ConnHandler, nullptr);
    if (err) return err;
    // ua_alloc refuses to make an account until this is set.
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

// There is one account at a time: a new one replaces the old, which is unregistered and freed.
// Everything is checked before that, so a bad AOR leaves the present account in place.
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
    // uri_decode hands over an IPv6 host without its brackets; they are put back because acc.host
    // is later used in SIP URIs, with or without a port behind it.
    if (u.af == AF_INET6) host = "[" + host + "]";
    if (u.port) host += ":" + std::to_string(u.port);
    ua->acc.host = host;
    ua->acc.aor = "sip:" + ua->acc.user + "@" + host;
    struct pl val;
    if (pl_isset(&u.params) && msg_param_decode(&u.params, "auth_pass", &val) == 0) {
        char *pw = nullptr;
        // Undoes sip_escape_param, so a%3Bb is stored as a;b. Without an auth_pass parameter the
        // password stays empty.
        if (re_sdprintf(&pw, "%H", uri_param_unescape, &val) == 0 && pw) {
            ua->acc.password = pw;
            mem_deref(pw);
        }
    }
    if (S.ua) {
        ua_unregister(S.ua);
        UaFree(S.ua);
    }
    tmr_init(&ua->rtmr);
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
    tmr_cancel(&ua->rtmr);
    ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
    if (!ua->auth) {
        int err = sip_auth_alloc(&ua->auth, AuthHandler, ua, false);
        if (err) return err;
    }
    if (ua->callid.empty()) {
        char id[25], tag[17];
        // rand_str counts the terminator, so the texts have 24 and 16 characters. They are made
        // once and survive repeated ua_register calls.
        rand_str(id, sizeof id);
        rand_str(tag, sizeof tag);
        ua->callid = id;
        ua->ftag = tag;
    }
    ua->contact = "sip:" + ua->acc.user + "@" + ContactHostPort();
    ua->expires = S.cfg->reg_expires;
    ua->failc = 0;
    ua->auth_tries = 0;
    // Must be set before RegSend: if the first send fails at once, RegFail would otherwise return
    // early and no retry would ever be scheduled.
    ua->reg_active = true;
    ua->unregistering = false;
    Emit(ua, UA_EVENT_REGISTERING, nullptr, "");
    // A registrar that cannot be reached now is tried again later: never an error here.
    RegSend(ua, ua->expires);
    return 0;
}

void ua_unregister(struct ua *ua)
{
    if (!ua || !ua->reg_active) return;
    Emit(ua, UA_EVENT_UNREGISTERING, nullptr, "");
    // Cleared before anything is sent, so neither timer nor a late failure can start the
    // registration again.
    ua->reg_active = false;
    tmr_cancel(&ua->rtmr);
    bool was = ua->registered;
    ua->registered = false;
    ua->req = static_cast<struct sip_request *>(mem_deref(ua->req));
    // An account the registrar never confirmed has nothing to withdraw.
    if (!was || !S.sip) return;
    // Set before RegSend so that a challenge is answered with expires 0 and a failure is only
    // logged, not retried.
    ua->unregistering = true;
    ua->auth_tries = 0;
    RegSend(ua, 0);
}

bool ua_isregistered(const struct ua *ua) { return ua && ua->registered; }

struct ua *uag_current() { return S.ua; }

// Returns as soon as the INVITE is under way; progress, answer and end arrive through the
// handlers. *callp is a borrowed pointer, so whoever keeps it past CALL_CLOSED needs a reference
// of its own.
int ua_connect(struct ua *ua, struct call **callp, const char *from_uri, const char *uri, int video,
               int video_send, uint32_t ssrc)
{
    if (!ua || !uri || !S.sock || S.stopping) return EINVAL;
    struct call *c = CallNew(ua);
    if (!c) return ENOMEM;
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
        // A dial that fails here raises no CALL_CLOSED; the error code is all the caller gets.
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
            // Walks from the oldest call, so the one that has waited longest is answered first.
            if (x->incoming && !x->answered && !x->closed) {
                call = x;
                break;
            }
        }
    }
    if (!call || !CallAlive(call) || !call->incoming || call->answered || !call->sess) return ENOENT;
    struct mbuf *desc = nullptr;
    // The last argument says whether this is an offer. It is one only if the INVITE had no SDP;
    // the peer's answer then comes with the ACK and reaches AnswerHandler.
    int err = sdp_encode(&desc, call->sdp, !call->offer_in_invite);
    if (err) return err;
    err = sipsess_answer(call->sess, 200, "OK", desc, "%s%s", kAllowHdr, kSupportedHdr);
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
        // Walks from the newest call backwards and passes over those that are only waiting for
        // their event.
        for (auto it = ua->calls.rbegin(); it != ua->calls.rend(); ++it) {
            if (!(*it)->closed) {
                call = *it;
                break;
            }
        }
    }
    if (!call || !CallAlive(call) || call->closed) return;
    // Releasing the session sends BYE, CANCEL or a final reply as the dialog needs.
    if (call->incoming && !call->answered && call->sess) sipsess_reject(call->sess, 486, "Busy Here", "%s%s", kAllowHdr, kSupportedHdr);
    call->sess = static_cast<struct sipsess *>(mem_deref(call->sess));
    CallClose(call, true);
}

void call_hangup(struct call *call, uint16_t scode, const char *reason)
{
    if (!call || !CallAlive(call) || call->closed) return;
    if (call->incoming && !call->answered) {
        // Rejecting a call that was only ringing: nothing was set up, no event.
        if (call->sess) sipsess_reject(call->sess, scode ? scode : 486, reason ? reason : "Busy Here", "%s%s", kAllowHdr,
                                      kSupportedHdr);
        // Marked closed first so that CallClose, should it still be reached, raises nothing.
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
    // Only a video line the peer accepted: never the audio port, H.264 would land there.
    if (!call->video || sdp_media_rport(call->video) == 0) return ENOENT;
    const struct sa *ra = sdp_media_raddr(call->video);
    // The result is a sockaddr_in, so an IPv6 peer counts as having no usable address. libre keeps
    // address and port in host order, hence htonl and htons.
    if (!ra || !sa_isset(ra, SA_ALL) || sa_af(ra) != AF_INET) return ENOENT;
    memset(out, 0, sizeof *out);
    out->sin_family = AF_INET;
    out->sin_addr.s_addr = htonl(sa_in(ra));
    out->sin_port = htons(sa_port(ra));
    return 0;
}

const struct uri *call_request_uri(const struct call *call)
{
    // The pointer refers into the call and is good only as long as the call is.
    if (!call || !call->incoming || !pl_isset(&call->req_uri.scheme)) return nullptr;
    return &call->req_uri;
}

// Only hands the key to telev; SendOne fetches the packets one tick at a time in place of silence.
// key_down remembers the code because the release has to name the key it ends. A release with no
// key down is no error.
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
    // A second ordered stop is ignored, but a forced one may follow an ordered one that takes too
    // long.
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
        // Comes before sip_close, so that the un-REGISTER is among the transactions an ordered
        // close waits for.
        ua_unregister(S.ua);
    }
    if (S.sip) {
        if (forced && S.sock) sipsess_close_all(S.sock);
        // Unforced, the SIP stack calls SipExit by itself once its transactions are done. A forced
        // close does not wait, so the exit is scheduled here.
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
        UaFree(S.ua);
        S.ua = nullptr;
    }
    // Otherwise the exit handler could still fire after the state it belongs to is gone.
    tmr_cancel(&S.exit_tmr);
    // Session socket and listener go before the SIP stack they are attached to, and the DNS client
    // after it. The assignments leave null pointers, so a second call does nothing and ua_init can
    // build everything anew.
    S.sock = static_cast<struct sipsess_sock *>(mem_deref(S.sock));
    S.lsnr = static_cast<struct sip_lsnr *>(mem_deref(S.lsnr));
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
    // p is not terminated and may contain percent signs, so it is passed as data with its length,
    // never as the format. Trailing line ends were cut because the logger writes whole lines.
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
    // Values outside 1 to 6 go to the nearer end: 0 or less logs everything, 7 or more only
    // critical messages.
    default: dbg = level <= 0 ? DBG_DEBUG : DBG_CRIT; break;
    }
    dbg_init(dbg, DBG_NONE);
    dbg_handler_set(DbgToLog, nullptr);
}
