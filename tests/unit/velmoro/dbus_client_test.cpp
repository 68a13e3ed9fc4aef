// The call service's D-Bus layer on a bus of the test's own.
#include <dbus/dbus.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "call_state.h"
#include "dbus.h"
#include "dbus_th.h"
#include "logger.h"
#include "stderr_capture.h"
#include "store/store.h"

namespace {

// Builds an unsent method call carrying the bytes as its payload; the caller owns the reference
// and must drop it. The names only have to be well formed for libdbus.
DBusMessage *NewBytesMessage(const void *bytes, int len)
{
    DBusMessage *m = dbus_message_new_method_call("a.b", "/a", "a.b", "M");
    EXPECT_EQ(dbus_pack_payload(m, bytes, static_cast<size_t>(len)), 1);
    return m;
}

// The result is the full payload length even when the buffer holds less: five bytes against a
// capacity of 3 return 5 and copy three. A caller can therefore tell a cut payload by a result
// above its capacity.
TEST(DbusPayload, UnpackBoundedByCapacity)
{
    struct Case {
        std::string bytes;
        size_t capacity;
        size_t result;
        std::string copied;
    } cases[] = {
        {std::string("\x01\x02\x03\x04\x05", 5), 3, 5, std::string("\x01\x02\x03", 3)},
        {std::string("ab\0", 3), 16, 3, std::string("ab\0", 3)},
        {"", 16, 0, ""},
        {std::string(600, 'x'), 512, 600, std::string(512, 'x')},
    };
    for (const auto &c : cases) {
        DBusMessage *m = NewBytesMessage(c.bytes.data(), static_cast<int>(c.bytes.size()));
        // Eight spare bytes filled with 0x7f follow the capacity, so a write one past the end
        // changes buf[capacity] without leaving the vector.
        std::vector<char> buf(c.capacity + 8, '\x7f');
        EXPECT_EQ(dbus_unpack_payload(m, buf.data(), c.capacity), c.result);
        EXPECT_EQ(std::string(buf.data(), c.copied.size()), c.copied);
        EXPECT_EQ(buf[c.capacity], '\x7f') << "wrote past the capacity";
        dbus_message_unref(m);
    }
}

// A string argument and a message without arguments both give 0, the same result as an empty byte
// array; what sets them apart is the error line.
TEST(DbusPayload, OtherArgumentsUnpackToNothing)
{
    DBusMessage *m = dbus_message_new_method_call("a.b", "/a", "a.b", "M");
    const char *s = "text";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID);
    DBusMessage *none = dbus_message_new_method_call("a.b", "/a", "a.b", "M");
    char buf[8];
    StderrCapture cap;
    EXPECT_EQ(dbus_unpack_payload(m, buf, sizeof buf), 0u);
    EXPECT_EQ(dbus_unpack_payload(none, buf, sizeof buf), 0u);
    std::string err = cap.Text();
    EXPECT_NE(err.find("Ошибка при получении ответа на dbus сообщение"), std::string::npos) << err;
    dbus_message_unref(m);
    dbus_message_unref(none);
}

// A call is dumped with its interface and member, a return without them. An empty return still
// prints a blank line when packed, but only the heading when unpacked.
TEST(DbusPayload, HexDumpsAtDebugOnly)
{
    struct Case {
        const char *name;
        int level;
        bool isReturn;
        std::string bytes;
        std::string packDump, unpackDump;
    } cases[] = {
        {"call", LOG_LEVEL_DEBUG, false, std::string("\x01\xab\0", 3), ">>> TO DBUS: qe.tarvix.Method.GetVar\n01AB00\n",
         ">>> FROM DBUS: qe.tarvix.Method.GetVar\n01AB00\n"},
        {"return", LOG_LEVEL_DEBUG, true, "ok", ">>> TO DBUS\n6F6B\n", ">>> ANSWER DBUS\n6F6B\n"},
        {"empty return", LOG_LEVEL_DEBUG, true, "", ">>> TO DBUS\n\n", ">>> ANSWER DBUS\n"},
        {"info", LOG_LEVEL_INFO, false, "ok", "", ""},
    };
    for (const auto &c : cases) {
        DBusMessage *call = dbus_message_new_method_call("a.b", "/a", "qe.tarvix.Method", "GetVar");
        // The method return takes over this serial as its reply serial, and libdbus does not
        // accept 0 there. A message that was never sent has no serial yet, so one is set by hand.
        dbus_message_set_serial(call, 7);
        // The plain call gets a second reference, so the two unrefs at the end of the round
        // balance in both cases.
        DBusMessage *m = c.isReturn ? dbus_message_new_method_return(call) : dbus_message_ref(call);
        LogSetLevel(c.level);
        std::string packed, unpacked;
        {
            // Packing and unpacking are captured in separate scopes to keep their dumps apart.
            StdoutCapture out;
            EXPECT_EQ(dbus_pack_payload(m, c.bytes.data(), c.bytes.size()), 1) << c.name;
            packed = out.Text();
        }
        {
            StdoutCapture out;
            char buf[8];
            EXPECT_EQ(dbus_unpack_payload(m, buf, sizeof buf), c.bytes.size()) << c.name;
            unpacked = out.Text();
        }
        EXPECT_EQ(packed, c.packDump) << c.name;
        EXPECT_EQ(unpacked, c.unpackDump) << c.name;
        dbus_message_unref(m);
        dbus_message_unref(call);
    }
    LogSetLevel(0);
}

// The level is the value of the byte itself. The messages go straight to dbus_handle_message, so
// no bus is needed.
TEST(DbusThreadMethods, LogLevelTakesExactlyOneByte)
{
    struct Case {
        std::string payload;
        int level;  // the level afterwards (it starts at 5)
    } cases[] = {
        {std::string("\x03", 1), 3},
        {std::string("\x02", 1), 2},
        {std::string("3\0", 2), 5},  // digits are orvenna's form, not ours
        {"", 5},
    };
    for (const auto &c : cases) {
        // Starting each round at 5 makes a refused payload visible as an unchanged level.
        LogSetLevel(5);
        DBusMessage *m = dbus_message_new_method_call("qe.tarvix.velmoro", "/qe/tarvix/Method", "qe.tarvix.Method",
                                                      "DBusSetLogLevel");
        ASSERT_EQ(dbus_pack_payload(m, c.payload.data(), c.payload.size()), 1);
        dbus_handle_message(m);
        dbus_message_unref(m);
        EXPECT_EQ(LogGetLevel(), c.level) << c.payload.size();
    }
    LogSetLevel(0);
}

// A private dbus-daemon, a settings-store peer and velmoro's connection.
class PrivateBus : public ::testing::Test {
protected:
    // The order matters: the daemon must print its address before anyone can connect, and the peer
    // must own the store's name before velmoro sends it a request. ASSERT failures leave early, so
    // TearDown has to cope with members still at their initial values.
    void SetUp() override
    {
        char tmpl[] = "/tmp/velmoro-dbus-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::string listen = "--address=unix:path=" + dir_ + "/bus";
        daemon_ = fork();
        if (daemon_ == 0) {
            // --print-address writes to standard output, which here is the pipe the parent reads.
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            execlp("dbus-daemon", "dbus-daemon", "--session", "--nofork", "--print-address", listen.c_str(),
                   static_cast<char *>(nullptr));
            // Reached only if exec failed; _exit keeps the forked copy from running the test
            // program's exit handlers and flushing its buffers a second time.
            _exit(127);
        }
        // With the parent's write end closed, fgets sees the end of the pipe if the daemon dies
        // early, instead of blocking for ever.
        close(fds[1]);
        FILE *f = fdopen(fds[0], "r");
        char line[512] = "";
        ASSERT_NE(fgets(line, sizeof line, f), nullptr) << "dbus-daemon did not start";
        fclose(f);
        address_ = line;
        while (!address_.empty() && address_.back() == '\n') address_.pop_back();

        DBusError e;
        dbus_error_init(&e);
        peer_ = Open("qe.tarvix.store");
        client_ = Open(nullptr);
        ASSERT_EQ(dbus_connect_address("qe.tarvix.velmoro", address_.c_str()), 1);
        dbus_set_reply_timeout_ms(10000);
        running_ = true;
        // Started last, because PeerLoop uses peer_ and returns at once while running_ is false.
        peerThread_ = std::thread([this] { PeerLoop(); });
    }

    // Both threads are joined before the connections they use are closed. After the join nobody
    // else touches held_, so it is released without the lock.
    void TearDown() override
    {
        StopReader();
        running_ = false;
        if (peerThread_.joinable()) peerThread_.join();
        if (held_) dbus_message_unref(held_);
        dbus_disconnect();
        for (DBusConnection *c : {peer_, client_}) {
            if (!c) continue;
            // A private connection must be closed explicitly before its last reference is dropped.
            dbus_connection_close(c);
            dbus_connection_unref(c);
        }
        if (daemon_ > 0) {
            kill(daemon_, SIGTERM);
            // Waiting for the daemon to exit comes before removing its socket, since rmdir needs
            // an empty directory. The result of unlink does not matter, as the socket may already
            // be gone.
            waitpid(daemon_, nullptr, 0);
        }
        std::string bus = dir_ + "/bus";
        unlink(bus.c_str());
        rmdir(dir_.c_str());
        LogSetLevel(0);
    }

    // Opens a private connection, because libdbus would otherwise hand out one shared connection
    // per address and the peer and the outside client would be the same one. Without a name it has
    // just the unique name the bus assigns. Returns null on failure; TearDown closes and unrefs
    // the results.
    DBusConnection *Open(const char *name)
    {
        DBusError e;
        dbus_error_init(&e);
        DBusConnection *c = dbus_connection_open_private(address_.c_str(), &e);
        EXPECT_NE(c, nullptr);
        if (!c) return nullptr;
        EXPECT_TRUE(dbus_bus_register(c, &e));
        if (name) {
            EXPECT_EQ(dbus_bus_request_name(c, name, 0, &e), DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER);
        }
        dbus_error_free(&e);
        return c;
    }

    // The stop flag is cleared before the thread starts, so a stop left over from earlier cannot
    // end it at once.
    void StartReader()
    {
        call_state.stop = false;
        reader_ = std::thread([] { dbus_thread(nullptr); });
    }
    // Does nothing when no reader runs, so TearDown can call it after a test has already stopped
    // its own.
    void StopReader()
    {
        if (!reader_.joinable()) return;
        call_state.stop = true;
        reader_.join();
        call_state.stop = false;
    }

    // How PeerLoop treats a GetVar request: send value_, send an empty array, keep it unanswered
    // in held_, or send a D-Bus error.
    enum Mode { REPLY, EMPTY, HOLD, ERROR };
    // Mode and value change under one lock, so a request is answered with a matching pair.
    void SetMode(Mode m, const std::string &value = "")
    {
        std::lock_guard<std::mutex> lk(mu_);
        mode_ = m;
        value_ = value;
    }
    std::vector<std::string> Requests()
    {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    // Returns true once a request is parked in held_, or false after 30 seconds, so a request that
    // never arrives fails the test instead of hanging it.
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::seconds(30), [this] { return held_ != nullptr; });
    }
    // Answers the held request now, after its caller gave up.
    void ReleaseHeld(const std::string &value)
    {
        std::lock_guard<std::mutex> lk(mu_);
        ASSERT_NE(held_, nullptr);
        Reply(held_, value);
        // Drops the extra reference PeerLoop took when it parked the request.
        dbus_message_unref(held_);
        held_ = nullptr;
    }

    // Sends the value as one byte array; an empty value gives an array of length 0. It is packed
    // with plain libdbus calls and not with dbus_pack_payload, so the peer adds no debug dump of
    // its own to a captured standard output.
    void Reply(DBusMessage *req, const std::string &value)
    {
        DBusMessage *r = dbus_message_new_method_return(req);
        DBusMessageIter it, arr;
        dbus_message_iter_init_append(r, &it);
        dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "y", &arr);
        const unsigned char *p = reinterpret_cast<const unsigned char *>(value.data());
        // libdbus wants the address of the pointer to the data here, not the pointer itself.
        dbus_message_iter_append_fixed_array(&arr, DBUS_TYPE_BYTE, &p, static_cast<int>(value.size()));
        dbus_message_iter_close_container(&it, &arr);
        dbus_connection_send(peer_, r, nullptr);
        dbus_connection_flush(peer_);
        dbus_message_unref(r);
    }

    // Plays the settings store on its own thread: notes the text of each GetVar request, then
    // answers as mode_ says. Other messages, such as the bus's own signals, are taken off the
    // queue and dropped.
    void PeerLoop()
    {
        while (running_) {
            // The 10 ms limit bounds how long a cleared running_ goes unnoticed. This call only
            // moves bytes, so the messages have to be popped by hand.
            dbus_connection_read_write(peer_, 10);
            while (DBusMessage *m = dbus_connection_pop_message(peer_)) {
                if (dbus_message_is_method_call(m, "qe.tarvix.Method", "GetVar")) {
                    DBusMessageIter it, arr;
                    std::string req;
                    // A request without a byte array is still recorded, as an empty text.
                    if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
                        dbus_message_iter_recurse(&it, &arr);
                        const unsigned char *p = nullptr;
                        int n = 0;
                        dbus_message_iter_get_fixed_array(&arr, &p, &n);
                        req.assign(reinterpret_cast<const char *>(p), static_cast<size_t>(n));
                    }
                    std::lock_guard<std::mutex> lk(mu_);
                    requests_.push_back(req);
                    if (mode_ == REPLY) {
                        Reply(m, value_);
                    } else if (mode_ == EMPTY) {
                        Reply(m, "");
                    } else if (mode_ == ERROR) {
                        DBusMessage *r = dbus_message_new_error(m, "qe.tarvix.Error.NoKey", "no such key");
                        dbus_connection_send(peer_, r, nullptr);
                        dbus_connection_flush(peer_);
                        dbus_message_unref(r);
                    } else {
                        // The extra reference keeps the request alive past the unref at the end of
                        // this round.
                        dbus_message_ref(m);
                        held_ = m;
                        cv_.notify_all();
                    }
                }
                dbus_message_unref(m);
            }
        }
    }

    // GetSipRegisterStatus from an outside client: the answer byte, or -1.
    int RegisterStatus()
    {
        DBusMessage *m = dbus_message_new_method_call("qe.tarvix.velmoro", "/qe/tarvix/Method", "qe.tarvix.Method",
                                                      "GetSipRegisterStatus");
        DBusError e;
        dbus_error_init(&e);
        // Needs a running dbus_thread, since nothing else answers calls to velmoro here. A wedged
        // loop shows up as a null reply after 20 seconds, hence -1.
        DBusMessage *r = dbus_connection_send_with_reply_and_block(client_, m, 20000, &e);
        dbus_message_unref(m);
        dbus_error_free(&e);
        if (!r) return -1;
        unsigned char b[4] = {0xff};
        size_t n = dbus_unpack_payload(r, b, sizeof b);
        dbus_message_unref(r);
        // An answer of another length than one byte also counts as -1.
        return n == 1 ? b[0] : -1;
    }

    std::string dir_, address_;
    pid_t daemon_ = -1;
    DBusConnection *peer_ = nullptr;
    DBusConnection *client_ = nullptr;
    std::thread peerThread_, reader_;
    std::atomic<bool> running_{false};
    std::mutex mu_;
    std::condition_variable cv_;
    Mode mode_ = REPLY;
    std::string value_;
    std::vector<std::string> requests_;
    DBusMessage *held_ = nullptr;
};

// Runs the same checks twice: first with the calling thread fetching its own reply, then with
// dbus_thread reading the connection. The second reader runs on until TearDown.
TEST_F(PrivateBus, StoreRequestTextAndReply)
{
    struct Case {
        bool reader;  // dbus_thread running: the reply is handed over by serial
    } cases[] = {{false}, {true}};
    for (const auto &c : cases) {
        if (c.reader) StartReader();
        SetMode(REPLY, std::string("5\0", 2));
        char *v = store_get_var(nullptr, "dtmf_1");
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v, "5");
        free(v);
        ASSERT_FALSE(Requests().empty());
        // The null first argument appears as the text "(null)". The 15 bytes are 6 for it, 6 for
        // the key, two newlines and the closing zero, which is sent too.
        EXPECT_EQ(Requests().back(), std::string("(null)\ndtmf_1\n\0", 15));

        SetMode(REPLY, std::string(2000, 'v'));
        v = store_get_var(nullptr, "gate_direct");
        ASSERT_NE(v, nullptr);
        // A 2000-byte value without a closing zero comes back cut to 1023 characters and
        // terminated.
        EXPECT_EQ(strlen(v), 1023u);
        free(v);

        SetMode(EMPTY);
        StderrCapture cap;
        EXPECT_EQ(store_get_var(nullptr, "dtmf_2"), nullptr);
        EXPECT_NE(cap.Text().find("Ошибка чтения параметра (null)/dtmf_2 из хранилища"), std::string::npos);
    }
}

TEST_F(PrivateBus, ErrorReplyReachesTheWaitingCaller)
{
    StartReader();
    SetMode(ERROR);
    StderrCapture cap;
    EXPECT_EQ(store_get_var(nullptr, "dtmf_1"), nullptr);
    // The error's own name shows that the reply arrived, not a time-out.
    EXPECT_NE(cap.Text().find("qe.tarvix.Error.NoKey"), std::string::npos);
}

TEST_F(PrivateBus, LateReplyDoesNotWedgeTheLoop)
{
    StartReader();
    // A short time-out makes the caller give up quickly while the peer holds its request.
    dbus_set_reply_timeout_ms(300);
    SetMode(HOLD);
    std::thread caller([] { EXPECT_EQ(store_get_var(nullptr, "velmoro_server"), nullptr); });
    // Waiting for the held request first proves that it reached the peer, so the caller gave up on
    // a reply and not on a failed send.
    ASSERT_TRUE(WaitHeld());
    caller.join();  // the caller gave up
    // This reply now reaches the reader with nobody waiting for its serial.
    ReleaseHeld(std::string("late\0", 5));
    dbus_set_reply_timeout_ms(10000);

    call_state.core.sip_registered = true;
    // Asking for both states shows that the loop still handles incoming calls and reads the
    // current flag.
    EXPECT_EQ(RegisterStatus(), 1);
    call_state.core.sip_registered = false;
    EXPECT_EQ(RegisterStatus(), 0);

    SetMode(REPLY, std::string("fresh\0", 6));
    std::string got;
    // A later caller must get the reply to its own request and not the stale "late".
    std::thread again([&] {
        char *v = store_get_var(nullptr, "velmoro_server");
        if (v) got = v;
        free(v);
    });
    again.join();
    EXPECT_EQ(got, "fresh");
}

// A call made just as the reader starts may be waiting inside libdbus; the
// reader must leave that call's reply to it.
TEST_F(PrivateBus, ReaderStartingDuringACallLeavesItsReply)
{
    // A lost reply costs one second here, and the loop ends at the first one.
    dbus_set_reply_timeout_ms(1000);
    SetMode(REPLY, std::string("1\0", 2));
    int lost = 0;
    for (int round = 0; round < 200 && lost == 0; round++) {
        StartReader();
        // The call lands at varied moments of the reader's start-up.
        std::this_thread::sleep_for(std::chrono::microseconds(round % 40 * 50));
        char *v = store_get_var(nullptr, "gate_direct");
        if (!v || strcmp(v, "1") != 0) lost++;
        free(v);
        StopReader();
    }
    dbus_set_reply_timeout_ms(10000);
    EXPECT_EQ(lost, 0);
}

// The caller must get the real password while the dump shows asterisks in place of its hex form.
// TearDown resets the log level.
TEST_F(PrivateBus, PasswordMaskedInDebugDumps)
{
    LogSetLevel(LOG_LEVEL_DEBUG);
    SetMode(REPLY, std::string("hunter2\0", 8));
    StdoutCapture out;
    char *v = store_get_var(nullptr, "velmoro_pass");
    std::string dump = out.Text();
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v, "hunter2");
    free(v);
    EXPECT_NE(dump.find(">>> TO DBUS: qe.tarvix.Method.GetVar"), std::string::npos) << dump;
    EXPECT_NE(dump.find(">>> ANSWER DBUS"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("68756E74657232"), std::string::npos) << dump;  // "hunter2" in hex
    EXPECT_NE(dump.find("********"), std::string::npos) << dump;
}

TEST_F(PrivateBus, SecondOwnerRefused)
{
    // Hiding the present connection makes the call open another one while the first still owns the
    // name. It is put back afterwards so that TearDown disconnects the original.
    DBusConnection *saved = dbus_conn;
    dbus_conn = nullptr;
    StderrCapture cap;
    EXPECT_EQ(dbus_connect_address("qe.tarvix.velmoro", address_.c_str()), 0);
    EXPECT_NE(cap.Text().find("Ошибка регистрации в dbus, имя сервиса уже используется"), std::string::npos);
    dbus_conn = saved;
}

}  // namespace
