// Settings files (WriteJsonToFile / ReadFileToJson) in a folder of the test:
// what is written reads back, and a write that dies or fails half-way leaves
// the stored file as it was.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "json.h"
#include "logger.h"
#include "raii.h"
#include "stderr_capture.h"

namespace fs = std::filesystem;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string t = (fs::temp_directory_path() / "settings_XXXXXX").string();
        ASSERT_NE(mkdtemp(t.data()), nullptr);
        dir_ = t + "/";
    }
    void TearDown() override { fs::remove_all(dir_); }

    static JsonRef Parse(const std::string &text)
    {
        json_error_t e;
        return JsonRef(json_loads(text.c_str(), 0, &e));
    }
    static std::string Read(const std::string &path)
    {
        std::ifstream in(path);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Names in the folder other than the stored file: temporaries.
    std::vector<std::string> Others(const std::string &name) const
    {
        std::vector<std::string> out;
        for (const auto &e : fs::directory_iterator(dir_))
            if (e.path().filename() != name)
                out.push_back(e.path().filename().string());
        return out;
    }
    // A value whose text is far longer than the write limit of the crash cases.
    static JsonRef Big()
    {
        JsonRef v(json_object());
        for (int i = 0; i < 2000; i++)
            json_object_set_new(v.Get(), ("key" + std::to_string(i)).c_str(), json_string("a long enough value"));
        return v;
    }

    std::string dir_;
};

const char kBig[] = "big";  // in a list of writes: the value of Big()

TEST_F(SettingsFile, WhatIsWrittenReadsBack)
{
    struct Case {
        const char *name;
        std::vector<std::string> writes;  // in order; the last one must read back
    } cases[] = {
        {"a new file", {R"({"Brightness":50,"Hue":[1,2,3]})"}},
        {"nested members and text",
         {R"({"codec":{"bitrate":2048,"gop":30,"name":"main \"\u043a\u0430\u043c\u0435\u0440\u0430\""},"on":true,)"
          R"("ratio":0.5,"none":null})"}},
        {"a shorter file over a longer one", {kBig, R"({"a":1})"}},
        {"an empty object over a file", {R"({"a":1})", "{}"}},
    };
    LogSetLevel(LOG_LEVEL_INFO);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(dir_ + "picture");
        StderrCapture cap;
        for (const std::string &w : c.writes) {
            if (w == kBig) {
                WriteJsonToFileIn(dir_, Big().Get(), "picture");
                continue;
            }
            JsonRef v = Parse(w);
            ASSERT_TRUE(v) << w;
            WriteJsonToFileIn(dir_, v.Get(), "picture");
        }
        std::string err = cap.Text();
        JsonRef want = Parse(c.writes.back());
        JsonRef got(ReadFileToJsonIn(dir_, "picture"));
        ASSERT_TRUE(got);
        EXPECT_TRUE(json_equal(got.Get(), want.Get())) << Read(dir_ + "picture");
        // The text is the compact form; the file is new once.
        JsonRef again(ReadFileToJsonIn(dir_, "picture"));
        EXPECT_TRUE(json_equal(again.Get(), want.Get()));
        size_t created = 0;
        for (size_t p = err.find("WriteJsonToFile: create new file: picture"); p != std::string::npos;
             p = err.find("WriteJsonToFile: create new file: picture", p + 1))
            created++;
        EXPECT_EQ(created, 1u) << err;
        EXPECT_TRUE(Others("picture").empty()) << "no temporary is left";
    }
}

TEST_F(SettingsFile, AFailedWriteKeepsTheStoredFile)
{
    const std::string old = R"({"Brightness":50})";
    struct Case {
        const char *name;
        json_t *(*value)();
        const char *folder;  // under the test's folder; "" = the folder itself
        const char *line;
    } cases[] = {
        {"no value", [] { return static_cast<json_t *>(nullptr); }, "", "the value has no JSON text, the file is kept"},
        {"a value that is no object or array", [] { return json_integer(7); }, "",
         "the value has no JSON text, the file is kept"},
        {"a folder that does not exist", [] { return json_pack("{s:i}", "a", 1); }, "missing/",
         "WriteJsonToFile: Cannot open file: picture"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir_ + "picture") << old;
        json_t *v = c.value();
        StderrCapture cap;
        WriteJsonToFileIn(dir_ + c.folder, v, "picture");
        std::string err = cap.Text();
        json_decref(v);
        EXPECT_NE(err.find(c.line), std::string::npos) << err;
        EXPECT_EQ(Read(dir_ + "picture"), old);
        EXPECT_TRUE(Others("picture").empty());
    }
    EXPECT_FALSE(fs::exists(dir_ + "missing"));
}

// The writer is stopped after 4096 bytes of the new text: killed by the kernel
// (SIGXFSZ, as a crash or power loss would stop it), or with the write
// refused (EFBIG). Either way the stored file is whole and reads back as before.
TEST_F(SettingsFile, AWriteStoppedMidwayCannotLoseTheStoredFile)
{
    const std::string old = R"({"Brightness":50,"Contrast":40})";
    struct Case {
        const char *name;
        bool killed;  // default SIGXFSZ action; else ignored and the write fails
    } cases[] = {{"the writer is killed mid-write", true}, {"the write is refused mid-way", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &n : Others(""))
            fs::remove(dir_ + n);
        std::ofstream(dir_ + "picture") << old;
        JsonRef big = Big();
        std::unique_ptr<char, decltype(&free)> text(json_dumps(big.Get(), JSON_COMPACT), &free);
        ASSERT_GT(strlen(text.get()), 8192u);
        fflush(nullptr);
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            struct rlimit core = {0, 0};
            setrlimit(RLIMIT_CORE, &core);
            struct rlimit size = {4096, 4096};
            setrlimit(RLIMIT_FSIZE, &size);
            signal(SIGXFSZ, c.killed ? SIG_DFL : SIG_IGN);
            LogSetQuiet(1);
            WriteJsonToFileIn(dir_, big.Get(), "picture");
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        if (c.killed) {
            ASSERT_TRUE(WIFSIGNALED(status)) << status;
            EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
            // It died with part of the new text written: the part is in a
            // temporary beside the file, never in the file.
            std::vector<std::string> left = Others("picture");
            ASSERT_EQ(left.size(), 1u);
            EXPECT_EQ(left[0].rfind("picture.", 0), 0u) << left[0];
            EXPECT_EQ(fs::file_size(dir_ + left[0]), 4096u);
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << status;
            EXPECT_EQ(WEXITSTATUS(status), 0);
            EXPECT_TRUE(Others("picture").empty()) << "the failed write removes its temporary";
        }
        EXPECT_EQ(Read(dir_ + "picture"), old);
        JsonRef got(ReadFileToJsonIn(dir_, "picture"));
        JsonRef want = Parse(old);
        EXPECT_TRUE(json_equal(got.Get(), want.Get()));
    }
}

}  // namespace
