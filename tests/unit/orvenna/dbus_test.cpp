// The D-Bus service against a private bus: command replies, log level, payload
// sizes, the night-mode event's sender, signals, the store client's bytes.
#include "dbus.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "json.h"
#include "logger.h"
#include "stderr_capture.h"
#include "utils.h"

namespace {

using Bytes = std::string;

// Polls every 10 ms, so 5000 ms means up to 500 sleeps. The last call of pred catches a condition
// that came true during the final sleep.
bool WaitFor(const std::function<bool()> &pred, int timeoutMs = 5000)
{
    for (int waited = 0; waited < timeoutMs; waited += 10) {
        if (pred()) return true;
        usleep(10000);
    }
    return pred();
}

// A dbus-daemon of our own on a socket in a temp directory.
class PrivateBus {
public:
    // Writes a configuration, starts dbus-daemon on it and reads back the address it prints. A
    // constructor has no return value, so failure to start shows as an empty Address(), which the
    // fixture checks first.
    PrivateBus()
    {
        char tmpl[] = "/tmp/dbus_test.XXXXXX";
        dir_ = mkdtemp(tmpl);
        std::string conf = dir_ + "/bus.conf";
        FILE *f = fopen(conf.c_str(), "w");
        // The policy lets any user own any name and send to any destination, so the tests can take
        // the qe.tarvix names without a policy file installed on the machine.
        fprintf(f,
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                "<busconfig><type>custom</type><listen>unix:path=%s/bus</listen><auth>EXTERNAL</auth>\n"
                "<policy context=\"default\"><allow user=\"*\"/><allow own=\"*\"/>"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/></policy>"
                "</busconfig>\n",
                dir_.c_str());
        // The file has to be closed before the fork: the daemon must find it complete, and the
        // child must not inherit unwritten buffer contents.
        fclose(f);
        int fds[2];
        if (pipe(fds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(fds[0]);
            std::string cf = "--config-file=" + conf;
            // The write end of the pipe stays open across exec, and the daemon prints its address
            // to that descriptor number.
            std::string pa = "--print-address=" + std::to_string(fds[1]);
            // With --nofork the daemon remains our direct child, so pid_ is the process that Stop
            // signals and waits for.
            execlp("dbus-daemon", "dbus-daemon", cf.c_str(), "--nofork", "--nopidfile", pa.c_str(), (char *)nullptr);
            // Reached only when exec fails. _exit skips the exit handlers and stdio buffers copied
            // from the test process.
            _exit(127);
        }
        // The parent has to give up its own write end. Otherwise the read below would never see
        // the end of the pipe when the daemon dies without printing, and the test would hang.
        close(fds[1]);
        char buf[512];
        ssize_t n;
        // The address may arrive in pieces, so reading goes on until a newline or the end of the
        // pipe.
        while ((n = read(fds[0], buf, sizeof buf)) > 0) {
            address_.append(buf, static_cast<size_t>(n));
            if (address_.find('\n') != std::string::npos) break;
        }
        close(fds[0]);
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();
    }
    // Can be called again without effect, because pid_ goes back to -1. A test that stops the bus
    // early relies on this when the destructor calls it a second time. waitpid also keeps the
    // ended daemon from staying behind as a zombie.
    void Stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }
    ~PrivateBus()
    {
        Stop();
        std::string cmd = "rm -rf '" + dir_ + "'";
        if (system(cmd.c_str()) != 0) {
        }
    }
    const std::string &Address() const { return address_; }

private:
    std::string dir_;
    std::string address_;
    pid_t pid_ = -1;
};

// Opens a connection of its own, not the one libdbus shares within a process, so each caller gets
// a separate unique name and looks like another process to the bus. Returns null on failure. The
// caller owns the result and has to close it before dropping the last reference, as libdbus
// demands for private connections.
DBusConnection *Connect(const std::string &address)
{
    DBusError e;
    dbus_error_init(&e);
    DBusConnection *c = dbus_connection_open_private(address.c_str(), &e);
    if (c == nullptr) return nullptr;
    // Keeps libdbus from ending the whole test process when the daemon goes away.
    dbus_connection_set_exit_on_disconnect(c, FALSE);
    // Until it is registered, the connection has no unique name and the bus does not route
    // messages for it.
    if (!dbus_bus_register(c, &e)) {
        dbus_error_free(&e);
        dbus_connection_close(c);
        dbus_connection_unref(c);
        return nullptr;
    }
    return c;
}

Bytes ArrayArg(DBusMessage *m)
{
    DBusMessageIter it, sub;
    if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_ARRAY) return "<none>";
    dbus_message_iter_recurse(&it, &sub);
    const char *p = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&sub, &p, &n);
    return Bytes(p, static_cast<size_t>(n));
}

// An empty b still adds an argument, an array of length zero, which is not the same message as one
// without arguments.
void AppendBytes(DBusMessage *m, const Bytes &b)
{
    DBusMessageIter it, sub;
    dbus_message_iter_init_append(m, &it);
    dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "y", &sub);
    const char *p = b.data();
    dbus_message_iter_append_fixed_array(&sub, DBUS_TYPE_BYTE, &p, static_cast<int>(b.size()));
    dbus_message_iter_close_container(&it, &sub);
}

// Another process on the bus: optionally owns a name, answers store calls,
// records every message it receives.
class Peer {
public:
    // kLate: answers 1.5 s after the caller's time-out; kNoPayload: a return without arguments.
    enum StoreMode { kAnswer, kSilent, kLate, kNoPayload };

    // Without a connection no thread is started, and the destructor copes with both being absent.
    Peer(const std::string &address, const char *name) : conn_(Connect(address))
    {
        if (conn_ == nullptr) return;
        if (name != nullptr) {
            DBusError e;
            dbus_error_init(&e);
            // The name is requested before the worker starts reading from the connection. With
            // DO_NOT_QUEUE a name that is already taken is refused at once and not handed over
            // later.
            dbus_bus_request_name(conn_, name, DBUS_NAME_FLAG_DO_NOT_QUEUE, &e);
            dbus_error_free(&e);
        }
        worker_ = std::thread([this] { Loop(); });
    }
    // The worker uses conn_ and late_, so it is joined before either is released. Closing the
    // connection also makes the bus give up the name this peer owned.
    ~Peer()
    {
        stop_ = true;
        if (worker_.joinable()) worker_.join();
        if (late_ != nullptr) dbus_message_unref(late_);
        if (conn_ != nullptr) {
            dbus_connection_close(conn_);
            dbus_connection_unref(conn_);
        }
    }
    DBusConnection *Conn() const { return conn_; }
    std::string UniqueName() const { return dbus_bus_get_unique_name(conn_); }
    void SetStoreValue(const std::string &v) { std::lock_guard<std::mutex> g(m_); value_ = v; }
    void SetStoreMode(StoreMode mode) { std::lock_guard<std::mutex> g(m_); mode_ = mode; }
    void AddMatch(const char *rule)
    {
        DBusError e;
        dbus_error_init(&e);
        // Passing an error object makes this call wait for the bus to answer, so the rule is in
        // force before the test triggers the signal it watches for.
        dbus_bus_add_match(conn_, rule, &e);
        dbus_error_free(&e);
    }

    void EmitSignal(const char *member, const Bytes &payload)
    {
        DBusMessage *s = dbus_message_new_signal("/qe/tarvix/Signal", "qe.tarvix.Signal", member);
        AppendBytes(s, payload);
        dbus_connection_send(conn_, s, nullptr);
        // The flush pushes the signal out before the method returns, without waiting for the
        // worker's next round.
        dbus_connection_flush(conn_);
        dbus_message_unref(s);
    }

    // Records "member:bytes" of store calls and "signal:member" of signals.
    bool WaitRecord(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        // The count covers everything recorded since the peer was created, not just new entries,
        // so a test waits for 1, then 2. It returns as soon as the number is reached, and more
        // records may still follow.
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, timeout, [&] { return records_.size() >= count; });
    }
    bool WaitLateSent()
    {
        std::unique_lock<std::mutex> lk(m_);
        return cv_.wait_for(lk, std::chrono::seconds(10), [&] { return lateSent_; });
    }
    std::vector<std::string> Records()
    {
        std::lock_guard<std::mutex> g(m_);
        return records_;
    }

private:
    // One round sends a late answer that has fallen due, waits up to 20 ms for traffic and then
    // handles every queued message. The 20 ms also bound how long an idle worker takes to notice
    // stop_ or a due answer.
    void Loop()
    {
        while (!stop_) {
            {
                std::lock_guard<std::mutex> g(m_);
                if (late_ != nullptr && std::chrono::steady_clock::now() >= lateDue_) {
                    DBusMessage *r = dbus_message_new_method_return(late_);
                    // The late answer carries value_ as it is when sent, not as it was when the
                    // call came in.
                    AppendBytes(r, value_);
                    dbus_connection_send(conn_, r, nullptr);
                    dbus_message_unref(r);
                    dbus_message_unref(late_);
                    late_ = nullptr;
                    lateSent_ = true;
                    cv_.notify_all();
                }
            }
            dbus_connection_read_write(conn_, 20);
            DBusMessage *m;
            while ((m = dbus_connection_pop_message(conn_)) != nullptr) {
                Handle(m);
                dbus_message_unref(m);
            }
        }
    }
    // Records a call before answering it, with the lock held throughout. A test whose store call
    // has returned can therefore read Records() at once, without waiting. Signals of other
    // interfaces, such as the bus's own, are ignored.
    void Handle(DBusMessage *m)
    {
        std::lock_guard<std::mutex> g(m_);
        if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_METHOD_CALL &&
            dbus_message_has_interface(m, "qe.tarvix.Method")) {
            records_.push_back(std::string(dbus_message_get_member(m)) + ":" + ArrayArg(m));
            if (mode_ == kLate && late_ == nullptr) {
                // Loop drops its reference once Handle returns, so the call kept for later needs
                // one of its own. One call is held at a time; a further one that arrives meanwhile
                // is recorded but gets no answer.
                late_ = dbus_message_ref(m);
                // The 1.5 s count from the arrival of the call and have to exceed the store
                // client's time-out, or the answer would not be late.
                lateDue_ = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
            } else if (mode_ == kAnswer || mode_ == kNoPayload) {
                DBusMessage *r = dbus_message_new_method_return(m);
                if (mode_ == kAnswer) AppendBytes(r, value_);
                dbus_connection_send(conn_, r, nullptr);
                dbus_message_unref(r);
            }
            cv_.notify_all();
        } else if (dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_SIGNAL &&
                   dbus_message_has_interface(m, "qe.tarvix.Signal")) {
            records_.push_back(std::string("signal:") + dbus_message_get_member(m));
            cv_.notify_all();
        }
    }

    DBusConnection *conn_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::string> records_;
    std::string value_ = "1";
    StoreMode mode_ = kAnswer;
    DBusMessage *late_ = nullptr;
    std::chrono::steady_clock::time_point lateDue_;
    bool lateSent_ = false;
};

// The handler is a plain function without a context argument, so its results go to globals. They
// are atomic because the test thread reads what the service thread writes.
std::atomic<int> NightCalls{0};
std::atomic<int> LastNightFlag{-1};
void RecordNight(int32_t flag)
{
    // The flag is stored before the count goes up, so whoever sees the new count also sees the
    // flag that belongs to it.
    LastNightFlag = flag;
    NightCalls++;
}

// Runs the service thread on a private bus with three partners: store_ answers its variable calls,
// uart_ plays the door controller, and client_ sends commands. The service's state is global, so
// each test starts it in SetUp and stops it in TearDown. bus_ is declared before the peers and so
// is destroyed after them.
class DbusService : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(bus_.Address().empty());
        store_ = std::make_unique<Peer>(bus_.Address(), "qe.tarvix.store");
        uart_ = std::make_unique<Peer>(bus_.Address(), "qe.tarvix.uart");
        client_ = Connect(bus_.Address());
        ASSERT_NE(client_, nullptr);
        NightCalls = 0;
        LastNightFlag = -1;
        DbusSetNightModeHandler(RecordNight);
        DbusInitAt(bus_.Address().c_str());
        ASSERT_EQ(gDbus.connected.load(), 1);
        pthread_t t;
        ASSERT_EQ(pthread_create(&t, nullptr, DbusThread, nullptr), 0);
        // Nobody joins this thread; DbusStopThread in TearDown is what ends it.
        pthread_detach(t);
    }
    void TearDown() override
    {
        // The service is stopped first, while the bus and its peers are still there. The handler
        // is removed only after that, when nothing can call it any more.
        DbusStopThread();
        DbusSetNightModeHandler(nullptr);
        dbus_connection_close(client_);
        dbus_connection_unref(client_);
        store_.reset();
        uart_.reset();
        // The log level belongs to the whole process, and a level changed by one test would
        // otherwise carry over to the next.
        LogSetLevel(LOG_LEVEL_INFO);
    }

    // The caller owns the returned message and has to unref it after sending.
    DBusMessage *NewCall(const char *member, const Bytes &payload)
    {
        DBusMessage *m = dbus_message_new_method_call("qe.tarvix.camera", "/qe/tarvix/Method", "qe.tarvix.Method",
                                                      member);
        AppendBytes(m, payload);
        return m;
    }
    // The reply payload, or "<no reply>".
    Bytes CallReply(const Bytes &payload, int timeoutMs = 5000)
    {
        DBusMessage *m = NewCall("DBusCmdReply", payload);
        DBusError e;
        dbus_error_init(&e);
        DBusMessage *r = dbus_connection_send_with_reply_and_block(client_, m, timeoutMs, &e);
        dbus_message_unref(m);
        dbus_error_free(&e);
        // A null reply covers both a time-out and an error reply, so a test sees the same "<no
        // reply>" for either.
        if (r == nullptr) return "<no reply>";
        Bytes b = ArrayArg(r);
        dbus_message_unref(r);
        return b;
    }
    void Send(const char *member, const Bytes &payload)
    {
        DBusMessage *m = NewCall(member, payload);
        // The flag tells the service that no answer is wanted. A test that needs the effect calls
        // Sync afterwards, which travels over the same connection and so arrives behind this
        // message.
        dbus_message_set_no_reply(m, TRUE);
        dbus_connection_send(client_, m, nullptr);
        dbus_connection_flush(client_);
        dbus_message_unref(m);
    }
    // Sends a call that wants a reply and checks that, once the service has
    // handled it, none came.
    void ExpectNoReply(const char *member, const Bytes &payload)
    {
        DBusMessage *m = NewCall(member, payload);
        DBusPendingCall *p = nullptr;
        ASSERT_TRUE(dbus_connection_send_with_reply(client_, m, &p, 30000));
        dbus_message_unref(m);
        Sync();
        dbus_connection_read_write(client_, 0);
        EXPECT_FALSE(dbus_pending_call_get_completed(p)) << member;
        dbus_pending_call_cancel(p);
        dbus_pending_call_unref(p);
    }
    // Every message sent before has been handled once this returns
    // (the thread takes them in order).
    void Sync() { ASSERT_EQ(CallReply(Text(R"({"command":"get_resolution"})")), kComingSoon); }

    // The NUL is added as a one-character string, because appending the literal "\0" would add
    // nothing.
    static Bytes Text(const std::string &s) { return s + std::string(1, '\0'); }
    const Bytes kComingSoon = R"({"resp_code":200,"data":"Coming soon"})";

    PrivateBus bus_;
    std::unique_ptr<Peer> store_;
    std::unique_ptr<Peer> uart_;
    DBusConnection *client_ = nullptr;
};

// Replies are compared byte for byte, so a trailing NUL or added white space would fail the test.
// An unknown command still gets an answer, with code 400 and its own name in the text.
TEST_F(DbusService, CommandRepliesAreCompactWithoutNul)
{
    struct {
        const char *request;
        Bytes reply;
    } cases[] = {
        {R"({"command":"get_resolution"})", R"({"resp_code":200,"data":"Coming soon"})"},
        {R"({"command":"nope"})", R"({"resp_code":400,"data":"Неизвестная команда: nope"})"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(CallReply(Text(c.request)), c.reply) << c.request;
    }
    // Also without the sender's NUL.
    EXPECT_EQ(CallReply(R"({"command":"get_resolution"})"), kComingSoon);
}

TEST_F(DbusService, RefusedRequestsGetNoReplyAndTheLoopGoesOn)
{
    // In turn: no JSON at all, a number as the command, set_md with nothing else, an array in
    // place of an object, and an empty payload.
    const char *bad[] = {"not json", R"({"command":7})", R"({"command":"set_md"})", "[1,2]", ""};
    std::vector<DBusPendingCall *> pending;
    for (const char *b : bad) {
        // The empty entry is sent as zero bytes, without even the NUL that Text would add.
        DBusMessage *m = NewCall("DBusCmdReply", *b ? Text(b) : Bytes());
        DBusPendingCall *p = nullptr;
        ASSERT_TRUE(dbus_connection_send_with_reply(client_, m, &p, 30000));
        dbus_message_unref(m);
        pending.push_back(p);
    }
    dbus_connection_flush(client_);
    Sync();  // handled after all the bad ones
    dbus_connection_read_write(client_, 0);
    for (size_t i = 0; i < pending.size(); i++) {
        EXPECT_FALSE(dbus_pending_call_get_completed(pending[i])) << bad[i];
        dbus_pending_call_cancel(pending[i]);
        dbus_pending_call_unref(pending[i]);
    }
}

TEST_F(DbusService, DBusCmdSendsNothingBack)
{
    ExpectNoReply("DBusCmd", Text(R"({"command":"get_resolution"})"));
}

TEST_F(DbusService, SetLogLevel)
{
    struct {
        Bytes payload;
        int level;
    } cases[] = {{Text("5"), 5}, {Text("abc"), 0}, {Text("2"), 2}, {"4", 4}};
    for (const auto &c : cases) {
        // Each case starts from the same level, so the result of one cannot pass for that of the
        // next.
        LogSetLevel(LOG_LEVEL_INFO);
        Send("DBusSetLogLevel", c.payload);
        Sync();
        EXPECT_EQ(LogGetLevel(), c.level) << c.payload;
    }
    // No payload: level unchanged.
    LogSetLevel(LOG_LEVEL_WARN);
    // An empty array is not treated like unreadable text: "abc" sets level 0, while this leaves
    // the level as it was.
    Send("DBusSetLogLevel", Bytes());
    Sync();
    EXPECT_EQ(LogGetLevel(), LOG_LEVEL_WARN);
}

TEST_F(DbusService, PayloadSizes)
{
    // Padded with spaces to the exact byte counts (NUL included).
    auto padded = [](size_t total) {
        // The request has 28 characters, so for 10000 bytes 9971 spaces and one NUL are added.
        // Trailing spaces keep the JSON valid.
        std::string s = R"({"command":"get_resolution"})";
        s.append(total - 1 - s.size(), ' ');
        return s + std::string(1, '\0');
    };
    EXPECT_EQ(CallReply(padded(10000)), kComingSoon);
    // One byte past what DbusRecvBuffer takes, so this payload is read through separately
    // allocated memory and must give the same answer.
    EXPECT_EQ(CallReply(padded(10001)), kComingSoon);
    EXPECT_EQ(CallReply(padded(65535)), kComingSoon);
    // Beyond the 16-bit count: refused, never cut.
    ExpectNoReply("DBusCmdReply", padded(65536));
}

TEST_F(DbusService, NightEventOnlyFromTheDoorController)
{
    Peer other(bus_.Address(), nullptr);
    // The two senders use different flags: 1 would be stored as "1", while 2 is stored as "0". The
    // value in the record therefore shows whose signal was heard.
    other.EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes(1, '\1'));
    uart_->EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes(1, '\2'));
    ASSERT_TRUE(store_->WaitRecord(1));
    Sync();
    auto rec = store_->Records();
    ASSERT_EQ(rec.size(), 1u);
    // "(null)" is the text a null first argument turns into. The NUL added at the end is part of
    // the payload.
    EXPECT_EQ(rec[0], Bytes("SetVar:(null)\nNightMode\n0\n") + '\0');
    EXPECT_EQ(NightCalls.load(), 1);
    // The handler gets the raw flag 2, although the store was given 0.
    EXPECT_EQ(LastNightFlag.load(), 2);

    uart_->EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes(1, '\1'));
    ASSERT_TRUE(store_->WaitRecord(2));
    EXPECT_EQ(store_->Records()[1], Bytes("SetVar:(null)\nNightMode\n1\n") + '\0');
    EXPECT_EQ(LastNightFlag.load(), 1);

    // Without payload nothing happens.
    uart_->EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes());
    Sync();
    EXPECT_EQ(store_->Records().size(), 2u);
}

TEST_F(DbusService, NightEventFollowsTheNameOwner)
{
    std::string oldOwner = uart_->UniqueName();
    uart_.reset();  // the door controller leaves the bus
    Peer next(bus_.Address(), "qe.tarvix.uart");
    // The service learns of the new owner in its own time. A signal sent before that would be
    // measured against the old owner and ignored, so the test waits until the names agree.
    ASSERT_TRUE(WaitFor([&] {
        char owner[256] = "";
        DbusGetUartOwner(owner, sizeof owner);
        return owner == next.UniqueName();
    }));
    Peer stranger(bus_.Address(), nullptr);
    stranger.EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes(1, '\1'));
    // This is one byte of value 0, not an empty payload: it counts as an event and stores "0". The
    // stranger's 1 would have stored "1".
    next.EmitSignal("UART_EVENT_CHANGE_FLAG_NIGHT", Bytes(1, '\0'));
    ASSERT_TRUE(store_->WaitRecord(1));
    Sync();
    auto rec = store_->Records();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0], Bytes("SetVar:(null)\nNightMode\n0\n") + '\0');
}

TEST_F(DbusService, TwoDeadFlagsInOnePassGiveOneSignal)
{
    Peer watcher(bus_.Address(), nullptr);
    // Broadcast signals reach only connections that asked for them, so the watcher needs a match
    // rule before the flag is set.
    watcher.AddMatch("type='signal',interface='qe.tarvix.Signal',member='OrvennaIsDead'");
    {
        // The pass takes the lock: both requests land in the same pass.
        std::lock_guard<std::mutex> g(DbusLock);
        DbusSetDeadFlag();
        DbusSetDeadFlag();
    }
    ASSERT_TRUE(watcher.WaitRecord(1));
    // Two more round trips through the service give a second signal time to turn up before the
    // list is compared.
    Sync();
    Sync();
    EXPECT_EQ(watcher.Records(), std::vector<std::string>{"signal:OrvennaIsDead"});
    // A later request gives a further signal.
    DbusSetDeadFlag();
    ASSERT_TRUE(watcher.WaitRecord(2));
}

TEST_F(DbusService, MotionFlagGivesItsSignal)
{
    Peer watcher(bus_.Address(), nullptr);
    // The rule names no member, so any other signal of this interface would also be recorded and
    // make the comparison below fail.
    watcher.AddMatch("type='signal',interface='qe.tarvix.Signal'");
    DbusSetMotionFlag();
    ASSERT_TRUE(watcher.WaitRecord(1));
    Sync();
    Sync();
    EXPECT_EQ(watcher.Records(), std::vector<std::string>{"signal:MotionDetected"});
}

TEST_F(DbusService, StoreClientBytesAndReplies)
{
    store_->SetStoreValue("42");
    char out[8] = "";
    ASSERT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 1);
    EXPECT_STREQ(out, "42");
    ASSERT_EQ(StoreSetVar(nullptr, "key", "value"), 1);
    // A null value leaves out the value line altogether, as rec[2] shows, and does not send an
    // empty one.
    ASSERT_EQ(StoreSetVar(nullptr, "key", nullptr), 1);
    auto rec = store_->Records();
    ASSERT_EQ(rec.size(), 3u);
    EXPECT_EQ(rec[0], Bytes("GetVar:(null)\nNightMode\n") + '\0');
    // The prefix "GetVar:" is added by the peer. The 18 bytes are "(null)" and its newline, 7,
    // "NightMode" and its newline, 10, and the NUL.
    EXPECT_EQ(rec[0].size(), strlen("GetVar:") + 18);
    EXPECT_EQ(rec[1], Bytes("SetVar:(null)\nkey\nvalue\n") + '\0');
    EXPECT_EQ(rec[2], Bytes("SetVar:(null)\nkey\n") + '\0');

    // The stored text is read as a number and only 1 counts as true: "01" is true, "2" is false,
    // and text without a number or an empty reply is false. A NUL after the 1 does no harm.
    struct {
        Bytes stored;  // reply bytes
        bool value;
    } bools[] = {{"1", true}, {"01", true}, {"2", false}, {"", false}, {"yes", false}, {Bytes("1\0", 2), true}};
    for (const auto &b : bools) {
        store_->SetStoreValue(b.stored);
        EXPECT_EQ(StoreGetBool("FlipImage"), b.value) << b.stored;
    }

    // Value longer than the capacity: error, out untouched.
    store_->SetStoreValue(std::string(40, 'x'));
    // The 40-byte value does not fit the 32 bytes here. It is refused whole and not shortened, so
    // the old text must survive.
    char small[32] = "keep";
    StderrCapture cap;
    EXPECT_EQ(StoreGetVar(nullptr, "exposureLight", small, sizeof small), 0);
    EXPECT_STREQ(small, "keep");
    EXPECT_NE(cap.Text().find("Ошибка чтения параметра exposureLight из хранилища"), std::string::npos);
}

// The stored text is read as an integer and written back in plain form: "0042" becomes "42" and
// "abc" becomes "0". Numbers beyond 32 bits end at the nearest limit, so 99999999999 becomes
// 2147483647.
TEST_F(DbusService, StoreRewriteInt)
{
    struct {
        const char *stored;
        const char *written;
    } cases[] = {{"0042", "42"}, {"-7", "-7"}, {"abc", "0"}, {"99999999999", "2147483647"},
                 {"-99999999999", "-2147483648"}};
    size_t n = 0;
    for (const auto &c : cases) {
        store_->SetStoreValue(c.stored);
        EXPECT_EQ(StoreRewriteInt("RebootByBadIso"), 1);
        // Each rewrite makes two store calls, a read and a write. After the second case n is 4,
        // and the write is record 3.
        n += 2;
        ASSERT_TRUE(store_->WaitRecord(n));
        EXPECT_EQ(store_->Records()[n - 1], "SetVar:(null)\nRebootByBadIso\n" + std::string(c.written) + "\n" + '\0')
            << c.stored;
    }
}

TEST_F(DbusService, SilentStoreCostsOneTimeout)
{
    store_->SetStoreMode(Peer::kSilent);
    LogSetLevel(0);
    StderrCapture cap;
    char out[8] = "keep";
    EXPECT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");
    std::string err = cap.Text();
    // NoReply is the error libdbus itself produces when the time-out passes without an answer.
    EXPECT_NE(err.find("DbusMethodCall: Dbus message send error: org.freedesktop.DBus.Error.NoReply"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("Ошибка чтения параметра NightMode из хранилища"), std::string::npos) << err;
    // The service thread must still answer commands after the failed store call.
    Sync();
}

TEST_F(DbusService, LateStoreReplyIsDropped)
{
    store_->SetStoreMode(Peer::kLate);
    store_->SetStoreValue("1");
    LogSetLevel(0);
    StderrCapture cap;
    char out[8] = "keep";
    EXPECT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 0);
    // The first call has already given up by now. Waiting for the late answer to be sent ensures
    // that it exists before the next store call is made.
    ASSERT_TRUE(store_->WaitLateSent());
    Sync();
    Sync();
    // The late answer never reaches a later caller.
    store_->SetStoreMode(Peer::kAnswer);
    // The late answer carried "1", so reading "2" proves that the second call got its own reply.
    store_->SetStoreValue("2");
    EXPECT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 1);
    EXPECT_STREQ(out, "2");
    std::string err = cap.Text();
    EXPECT_NE(err.find("dropped, nobody waits for it"), std::string::npos) << err;
}

TEST_F(DbusService, CmdReplyCallCopiesAtMostTheBuffer)
{
    // The fixture's peer has to leave the bus first, because its name can have only one owner.
    uart_.reset();
    Peer controller(bus_.Address(), "qe.tarvix.uart");
    controller.SetStoreValue("ABCDEFGH");
    uint8_t buf[4] = {9, 9, 9, 9};
    // The same buffer holds the request and takes the reply. The result is the full reply length,
    // 8, although only 3 bytes are copied; the fourth byte is there to show a write past the end.
    EXPECT_EQ(DbusCmdReplyCall(gDbus.connection, "qe.tarvix.uart", buf, 3), 8);
    EXPECT_EQ(memcmp(buf, "ABC\x09", 4), 0);
    ASSERT_TRUE(controller.WaitRecord(1));
    EXPECT_EQ(controller.Records()[0], Bytes("DBusCmdReply:\t\t\t"));
    controller.SetStoreValue("");
    uint8_t buf2[3] = {1, 2, 3};
    // An empty reply returns 0 and clears the buffer, so the old request bytes do not pass for an
    // answer.
    EXPECT_EQ(DbusCmdReplyCall(gDbus.connection, "qe.tarvix.uart", buf2, 3), 0);
    EXPECT_EQ(memcmp(buf2, "\0\0\0", 3), 0);

    // A return without a byte array, and no return at all: 0 and their error lines.
    StderrCapture cap;
    controller.SetStoreMode(Peer::kNoPayload);
    EXPECT_EQ(DbusCmdReplyCall(gDbus.connection, "qe.tarvix.uart", buf2, 3), 0);
    controller.SetStoreMode(Peer::kSilent);
    EXPECT_EQ(DbusCmdReplyCall(gDbus.connection, "qe.tarvix.uart", buf2, 3), 0);
    std::string err = cap.Text();
    EXPECT_NE(err.find("Ошибка при получении ответа на dbus сообщение: \n"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка отправки dbus сообшения qe.tarvix.uart.DBusCmdReply: "
                       "org.freedesktop.DBus.Error.NoReply\n"),
              std::string::npos)
        << err;
}

TEST(DbusServiceName, SecondOwnerIsRefused)
{
    PrivateBus bus;
    // This peer takes the service's name before DbusInitAt asks for it, so the request is bound to
    // be refused.
    Peer first(bus.Address(), "qe.tarvix.camera");
    StderrCapture cap;
    DbusInitAt(bus.Address().c_str());
    std::string err = cap.Text();
    EXPECT_EQ(gDbus.connected.load(), 0);
    EXPECT_NE(err.find("Ошибка регистрации в dbus, имя сервиса уже используется"), std::string::npos) << err;
    // The thread ends at once; the connection still serves client calls.
    DbusThread(nullptr);
    EXPECT_NE(gDbus.connection, nullptr);
    DbusStopThread();
}

TEST(DbusServiceName, LosingTheBusDoesNotEndTheProcess)
{
    PrivateBus bus;
    DbusInitAt(bus.Address().c_str());
    ASSERT_EQ(gDbus.connected.load(), 1);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, nullptr, DbusThread, nullptr), 0);
    pthread_detach(t);
    LogSetLevel(LOG_LEVEL_INFO);
    StderrCapture cap;
    // Ending the daemon closes its sockets, which is how the service finds out that the bus is
    // gone.
    bus.Stop();
    // The thread ends, client calls fail at once, the process goes on.
    ASSERT_TRUE(WaitFor([] { return gDbus.connected.load() == 0; }, 10000));
    char out[8] = "keep";
    EXPECT_EQ(StoreGetVar(nullptr, "NightMode", out, sizeof out), 0);
    EXPECT_STREQ(out, "keep");
    std::string err = cap.Text();
    EXPECT_NE(err.find("connection to the system bus lost"), std::string::npos) << err;
    EXPECT_NE(err.find("Ошибка чтения параметра NightMode из хранилища"), std::string::npos) << err;
    DbusStopThread();
}

TEST(DbusServiceName, NoBus)
{
    StderrCapture cap;
    DbusInitAt("unix:path=/nonexistent/bus");
    std::string err = cap.Text();
    // The text is matched only up to "Error.", so the test does not depend on which error name
    // libdbus chooses.
    EXPECT_NE(err.find("Ошибка соединения с dbus: org.freedesktop.DBus.Error."), std::string::npos) << err;
    EXPECT_EQ(gDbus.connected.load(), 0);
    EXPECT_EQ(DbusMethodCall("qe.tarvix.store", "GetVar", "x", nullptr, 0), 0);
    uint8_t b[1] = {0};
    // Without a connection the result is -1. A call that was sent but brought no usable answer
    // gives 0, as CmdReplyCallCopiesAtMostTheBuffer shows.
    EXPECT_EQ(DbusCmdReplyCall(gDbus.connection, "qe.tarvix.uart", b, 1), -1);
    DbusThread(nullptr);  // returns at once
    DbusStopThread();
}

}  // namespace

namespace {

// Builds a message that is never sent, so the payload tests using it need no bus. The caller has
// to unref it.
DBusMessage *Msg()
{
    return dbus_message_new_signal("/qe/tarvix/Signal", "qe.tarvix.Signal", "X");
}

TEST(DbusPayload, Reader)
{
    // The rows cover payloads of the wrong type and both size limits. text says whether a string
    // is expected at all, and inBuffer whether it should lie in DbusRecvBuffer or in memory of its
    // own.
    struct {
        const char *name;
        int kind;  // 0 no argument, 1 int32 array, 2 byte array of `size`, 3 string argument
        size_t size;
        bool text;
        bool inBuffer;
    } cases[] = {
        {"no argument", 0, 0, false, false},
        {"array of int32", 1, 0, false, false},
        {"string argument", 3, 0, false, false},
        {"empty byte array", 2, 0, false, false},
        {"one byte", 2, 1, true, true},
        {"10000 bytes", 2, 10000, true, true},
        {"10001 bytes", 2, 10001, true, false},
        {"65535 bytes", 2, 65535, true, false},
        {"65536 bytes: refused", 2, 65536, false, false},
    };
    for (const auto &c : cases) {
        DBusMessage *m = Msg();
        Bytes payload(c.size, 'a');
        // The last byte differs from the others, so a payload that loses its end is noticed.
        if (c.size > 0) payload[c.size - 1] = 'z';
        if (c.kind == 1) {
            const dbus_int32_t v[2] = {1, 2};
            const dbus_int32_t *p = v;
            dbus_message_append_args(m, DBUS_TYPE_ARRAY, DBUS_TYPE_INT32, &p, 2, DBUS_TYPE_INVALID);
        } else if (c.kind == 2) {
            AppendBytes(m, payload);
        } else if (c.kind == 3) {
            const char *s = "text";
            dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
        }
        LogSetLevel(0);
        StderrCapture cap;
        char *text;
        {
            // DbusRecvBuffer is shared with the service thread, so it is used under DbusLock.
            std::lock_guard<std::mutex> g(DbusLock);
            // The old contents are non-zero, so a terminating NUL the reader forgot would show as
            // a wrong strlen below.
            memset(DbusRecvBuffer, 'q', sizeof DbusRecvBuffer);
            text = DbusGetStringFromMessage(m);
        }
        std::string err = cap.Text();
        EXPECT_EQ(text != nullptr, c.text) << c.name;
        if (text != nullptr) {
            EXPECT_EQ(text == DbusRecvBuffer, c.inBuffer) << c.name;
            EXPECT_EQ(strlen(text), c.size) << c.name;
            EXPECT_EQ(text[c.size - 1], 'z') << c.name;
        }
        if (c.kind == 0 || c.kind == 1 || c.kind == 3) {
            EXPECT_NE(err.find("DbusGetStringFromMessage:  - \n"), std::string::npos) << c.name << err;
        }
        // Called for a null result, for the shared buffer and for separate memory alike, so
        // DbusFreeString has to accept all three.
        DbusFreeString(text);
        dbus_message_unref(m);
    }
    LogSetLevel(LOG_LEVEL_INFO);
}

TEST(DbusPayload, WriterRefusesOver16Bits)
{
    Bytes big(65536, 'x');
    StderrCapture cap;
    // A payload of 65536 bytes no longer fits a 16-bit count, whose highest value is 65535. No
    // message is built, and the size appears in the error line.
    EXPECT_EQ(DbusNewMethodCall("qe.tarvix.store", "SetVar", big.data(), big.size()), nullptr);
    EXPECT_NE(cap.Text().find("65536"), std::string::npos);
    DBusMessage *m = DbusNewMethodCall("qe.tarvix.store", "SetVar", big.data(), 65535);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ArrayArg(m), Bytes(65535, 'x'));
    dbus_message_unref(m);
    m = DbusNewMethodCall("qe.tarvix.store", "SetVar", nullptr, 0);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ArrayArg(m), Bytes());
    EXPECT_STREQ(dbus_message_get_path(m), "/qe/tarvix/Method");
    EXPECT_STREQ(dbus_message_get_interface(m), "qe.tarvix.Method");
    EXPECT_STREQ(dbus_message_get_destination(m), "qe.tarvix.store");
    dbus_message_unref(m);
}

}  // namespace
