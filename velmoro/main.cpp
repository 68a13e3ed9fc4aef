// velmoro: the panel's SIP phone.
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>

#include "call_state.h"
#include "dbus.h"
#include "dbus_th.h"
#include "direct.h"
#include "logger.h"
#include "media.h"
#include "sip.h"
#include "sipstack.h"
#include "startup.h"
#include "store/store.h"
#include "sys_pipe.h"
#include "unix_socket.h"

static const char kLogFile[] = "main.c";

namespace {

constexpr const char kBusName[] = "qe.tarvix.velmoro";
constexpr const char kAssistSocket[] = "/tmp/offline.sock";

std::atomic<int> g_stopSignal{0};
pthread_mutex_t g_logMutex = PTHREAD_MUTEX_INITIALIZER;
VelmoroSettings g_settings;

// The flag goes up first, so that dbus_thread leaves its loop while the stack is still closing.
// Unregistering comes before the ordered stop because it needs the running user agent.
void StopSequence(int sig)
{
    LOGI("Stop velmoro service: %d", sig);
    call_state.stop = true;
    if (uag_current()) ua_unregister(uag_current());
    sip_stop_ordered();
}

}  // namespace

// Only records the request; the stop runs on the main loop.
void sigint_handler(int sig)
{
    g_stopSignal = sig;
    sipstack_signal_post(sig);
}

int main(int argc, char **argv)
{
    // Nothing has been started yet at this point, so a failure can simply return.
    if (!dbus_connect(kBusName)) {
        LOGE("Не удалось инициализировать шину DBus");
        return 1;
    }

    VelmoroDefaults defs;
    load_velmoro_defaults(kVelmoroDefaultsFile, &defs);
    read_velmoro_settings(store_get_var, defs, argc, argv, &g_settings);
    call_state.core.video_enable = g_settings.video_enable;
    call_state.core.assist_online = g_settings.assist_online;
    call_set_server(g_settings.server.c_str());

    LogOpenSyslog("VELMORO");
    LogSetLock(LogMutexLock, &g_logMutex);
    LogSetLevel(log_level_from_env("velmoro"));
    re_set_log_level(log_level_from_env("libre"));
    // Runs after the level from the environment is set, so the argument wins.
    for (int i = 0; i < argc; i++) {
        if (strcmp(argv[i], "--debug=1") == 0) LogSetLevel(LOG_LEVEL_DEBUG);
    }

    LOGI("Start velmoro service");

    call_state.assist_socket = UnixSocketBind(kAssistSocket, SOCK_CLOEXEC);
    // Not fatal: media_play_file refuses to play without the socket, and the rest of the service
    // runs on.
    if (call_state.assist_socket <= 0) LOGE("Ошибка открытия сокета ассистента");

    // Seeds the rand() that picks the assistant's phrase.
    srand(static_cast<unsigned>(time(nullptr)));

    // phrase_groups has no lock; it is filled here, before the threads that read it exist.
    assistant_scan_all();
    load_direct_rules(call_state.core);
    MediaHooks hooks;
    hooks.core = &call_state.core;
    hooks.assist_socket = call_state.assist_socket;
    hooks.post = call_post_kind;
    media_init(hooks);

    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = sigint_handler;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // The service manager stops with SIGTERM, a closed terminal sends SIGHUP: both stop in order too.
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    signal(SIGABRT, SIG_DFL);
    // Writing to a socket whose peer has closed then returns an error instead of ending the
    // process.
    signal(SIGPIPE, SIG_IGN);
    sip_set_stop_handler(StopSequence);

    conf_path_set(g_settings.conf_path.c_str());
    // Gate calls dial the rules' hosts directly: their INVITEs are taken too.
    sip_set_trusted_host_check(call_trusted_host);
    // A failure here is only logged; the D-Bus thread and sip_run below are still started.
    if (sip_init(ua_event_handler) != 0) {
        LOGE("baresip: init failed");
    } else if (set_credentials(g_settings.server.c_str(), g_settings.login.c_str(),
                               g_settings.password.c_str()) != 0) {
        LOGE("baresip: set_credentials failed");
    }

    // Owned by main and joined before it returns.
    pthread_t th;
    // Started after the phrases, rules and media hooks are in place, since the first signal it
    // reads may use them.
    bool dbusStarted = pthread_create(&th, nullptr, dbus_thread, nullptr) == 0;

    sip_run();

    // dbus_thread sees the stop flag within one turn.
    call_state.stop = true;
    // The flag is set again above because this join would wait forever if sip_run returned without
    // StopSequence having run. The thread is joined before the media shutdown, as its signals
    // reach the media code.
    if (dbusStarted) pthread_join(th, nullptr);
    media_shutdown();
    // Closed last, because a player may send through it until media_shutdown has joined its
    // thread.
    if (call_state.assist_socket > 0) UnixSocketClose(call_state.assist_socket);
    return 0;
}
