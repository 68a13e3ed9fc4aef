/*
 * Runs the service's SIP stack from start to teardown and wraps the call operations around it.
 * sip_init builds the stack, set_credentials creates and registers the account, and sip_run blocks
 * in the main loop until something cancels it. Dialling, answering and hanging up take
 * SipThreadLock before they look at g_stackUp, so other threads may call them. An ordered stop
 * lets the stack finish its transactions; its exit callback or a three-second timer then cancels
 * the loop, and sip_run releases what is left.
 */
#include "sip.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "call_state.h"
#include "logger.h"

static const char kLogFile[] = "sip.c";

namespace {

std::atomic<bool> g_stackUp{false};
bool g_loopDone = false;
bool g_released = false;
std::atomic<bool> g_sigOnce{false};
void (*g_stopHandler)(int) = nullptr;
struct tmr g_stopTmr;

// Runs on the main loop, fed from the signal pipe. Without a stop handler, and for other signals,
// re_signal_handler applies its own rule: the first signal stops in order, the next one exits.
void DeliverSignal(int sig)
{
    if ((sig == SIGINT || sig == SIGTERM || sig == SIGHUP) && g_stopHandler) {
        static bool stopping = false;
        if (stopping) {
            // A second stop signal while stopping ends the process at once.
            mod_close();
            _exit(0);
        }
        stopping = true;
        g_stopHandler(sig);
        return;
    }
    re_signal_handler(sig);
}

void StopTimeout(void *)
{
    LOGW("sip: stack did not finish in time, stopping main loop");
    re_cancel();
}

}  // namespace

bool sip_stack_up() { return g_stackUp.load(); }

void sip_set_stop_handler(void (*h)(int sig)) { g_stopHandler = h; }

// A colon is refused in the login but allowed in the server, where it introduces the port. Server
// pbx:5070, login 100 and password a;b give sip:100@pbx:5070;auth_pass=a%3Bb. Nothing is written
// to out unless the text and its terminator fit.
int sip_build_aor(const char *server, const char *login, const char *password, char *out,
                  size_t outsz, char *shown, size_t shownsz)
{
    if (!sip_uri_text_ok(server) || !sip_uri_text_ok(login) || !password) return -1;
    // The user part may not carry the separators of the AOR itself.
    if (strpbrk(login, "@:;?") || strpbrk(server, "@;?")) return -1;
    char esc[kAorMax + 1];
    if (sip_escape_param(esc, sizeof esc, password) < 0) return -1;
    char aor[kAorMax + 2];
    int n = snprintf(aor, sizeof aor, "sip:%s@%s;auth_pass=%s", login, server, esc);
    if (n < 0 || static_cast<size_t>(n) > kAorMax || static_cast<size_t>(n) >= outsz) return -1;
    memcpy(out, aor, static_cast<size_t>(n) + 1);
    if (shown && shownsz) snprintf(shown, shownsz, "sip:%s@%s;auth_pass=********", login, server);
    return 0;
}

int sip_init(ua_event_h *handler)
{
    int err = libre_init();
    if (err) return err;
    tmr_init(&g_stopTmr);
    sipstack_signals_init(DeliverSignal);
    err = conf_configure();
    if (err) {
        LOGW("main: configure failed: %s", strerror(err));
        sip_shutdown(err);
        return err;
    }
    err = baresip_init(conf_config(), false);
    if (err) {
        LOGW("main: baresip init failed (%s)", strerror(err));
        sip_shutdown(err);
        return err;
    }
    err = ua_init(kSoftwareName, true, true, true, false);
    if (err) {
        sip_shutdown(err);
        return err;
    }
    uag_set_exit_handler(ua_exit_handler, nullptr);
    // Incoming calls answer with our video line only when video is on; the SSRC is orvenna's.
    ua_set_incoming_video(call_state.core.video_enable, 0);
    err = conf_modules();
    if (!err) err = uag_event_register(handler, nullptr);
    if (err) {
        sip_shutdown(err);
        return err;
    }
    g_stackUp = true;
    g_released = false;
    return 0;
}

int set_credentials(const char *server, const char *login, const char *password)
{
    if (!g_stackUp) return 1;
    char aor[kAorMax + 1];
    // The mask can be longer than the password it hides: with an empty password the AOR may have
    // 259 characters, and eight asterisks make that 267.
    char shown[kAorMax + 16];
    if (sip_build_aor(server, login, password, aor, sizeof aor, shown, sizeof shown) != 0) {
        LOGE("Baresip AOR refused: login or server unfit for a SIP URI, or longer than %zu characters",
             kAorMax);
        return 1;
    }
    LOGI("Baresip AOR: %s", shown);
    struct ua *ua = nullptr;
    int err = ua_alloc(&ua, aor);
    if (err) {
        sip_shutdown(err);
        return 1;
    }
    if (!ua_account(ua)) {
        LOGW("account: no account for this ua");
    } else {
        // An error here is a local one, such as a failed allocation. An unreachable registrar is
        // retried on a timer inside ua_register's machinery and does not bring the stack down.
        err = ua_register(ua);
        if (err) {
            LOGW("account: failed to register ua");
            sip_shutdown(err);
            return 1;
        }
    }
    LOGI("set_credentials success!");
    return 0;
}

int sip_run()
{
    sipstack_main_thread_set();
    int err = re_main(nullptr);
    g_loopDone = true;
    sip_shutdown(err);
    return 0;
}

// Works in two stages, each done once however often it is called. The first takes the stack down
// and may run while the main loop is still going, as after a failed set_credentials. The second
// frees the timer, signal listener and libre, which the loop itself uses, so it waits until
// sip_run has set g_loopDone.
void sip_shutdown(int err)
{
    if (!g_released) {
        g_stackUp = false;
        if (err) ua_stop_all(true);
        call_release_superseded();
        ua_close();
        module_app_unload();
        conf_close();
        baresip_close();
        LOGD("main: unloading modules..");
        mod_close();
        g_released = true;
    }
    // The main loop's own state goes only once the loop has run.
    if (g_loopDone) {
        tmr_cancel(&g_stopTmr);
        sipstack_signals_close();
        libre_close();
        g_loopDone = false;
    }
}

void sip_stop_ordered()
{
    if (!g_stackUp) {
        re_cancel();
        return;
    }
    // Unregisters, waits for the stack's open transactions, then the exit handler cancels.
    ua_stop_all(false);
    // The fallback for a transaction that never ends: without it re_main would keep running until
    // the stack reported its exit.
    tmr_start(&g_stopTmr, 3000, StopTimeout, nullptr);
}

int sip_connect(const char *user, const char *host, uint32_t ssrc)
{
    // Stored texts reach the INVITE only when they fit in a SIP URI.
    if (!sip_uri_text_ok(user) || !sip_uri_text_ok(host) || strpbrk(user, "@:;?") ||
        strpbrk(host, "@;?")) {
        LOGE("Calling refused: unfit SIP user or host");
        return 1;
    }
    char uri[kDialUriMax + 2];
    int n = snprintf(uri, sizeof uri, "sip:%s@%s", user, host);
    if (n < 0 || static_cast<size_t>(n) > kDialUriMax) {
        LOGE("Calling refused: SIP URI longer than %zu characters", kDialUriMax);
        return 1;
    }
    LOGI("Calling %s through account", uri);
    int v = call_state.core.video_enable ? 1 : 0;
    int err;
    {
        SipThreadLock lock;
        // Checked under the lock, so a shutdown on the main loop cannot fall between this test and
        // the dial.
        if (!g_stackUp) return 1;
        err = ua_connect(uag_current(), nullptr, nullptr, uri, v, v, v ? ssrc : 0);
    }
    // A failed dial leaves the stack running; only this call fails.
    if (err) LOGW("call: dial failed (%s)", strerror(err));
    return err ? 1 : 0;
}

int sip_hangup_current()
{
    SipThreadLock lock;
    // A null call makes ua_hangup pick the newest call that is not yet closed.
    if (g_stackUp && uag_current()) ua_hangup(uag_current(), nullptr, 0, nullptr);
    return 0;
}

int sip_answer()
{
    SipThreadLock lock;
    if (!g_stackUp || !uag_current()) return -1;
    return ua_answer(uag_current(), nullptr);
}

void hangup_stored_call()
{
    {
        SipThreadLock lock;
        // The current_call test matters: a null call would make ua_hangup end the newest call
        // instead of none.
        if (g_stackUp && uag_current() && call_state.current_call)
            ua_hangup(uag_current(), call_state.current_call.load(), 0, nullptr);
    }
    call_state.current_call = nullptr;
}

void re_signal_handler(int sig)
{
    if (!g_sigOnce.exchange(true)) {
        LOGI("terminated by signal %d", sig);
        if (g_stackUp) {
            ua_stop_all(false);
            tmr_start(&g_stopTmr, 3000, StopTimeout, nullptr);
        } else {
            re_cancel();
        }
        return;
    }
    mod_close();
    _exit(0);
}

void ua_exit_handler(void *)
{
    LOGD("ua exited -- stopping main runloop");
    re_cancel();
}
