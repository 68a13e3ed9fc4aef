// WriteFileAtomic: the new content replaces the old whole, a symlink at the
// path is replaced and never followed, a failure names its step and leaves the
// old file and no temporary behind.
#include "write_file_atomic.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "raii.h"

namespace fs = std::filesystem;

namespace {

// Exercises the atomic file writer and the small owner types on real files, descriptors and
// library objects. Each fixture test works in its own temporary folder, removed with its contents
// afterwards, so leftovers can be found by listing that folder. The owner test needs no folder and
// stands outside the fixture.
class WriteFileAtomicTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X's, so it needs a modifiable string rather than
        // a constant.
        std::string t = (fs::temp_directory_path() / "wfa_XXXXXX").string();
        dir_ = mkdtemp(t.data());
    }
    void TearDown() override { fs::remove_all(dir_); }
    static std::string Read(const std::string &p)
    {
        std::ifstream in(p);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Counts direct children only; what lies inside a subfolder does not add to it.
    size_t Entries() const { return static_cast<size_t>(std::distance(fs::directory_iterator(dir_), {})); }
    std::string dir_;
};

TEST_F(WriteFileAtomicTest, CasesOfWhatIsAtThePath)
{
    struct Case {
        const char *name;
        // Prepares the path before the write; the lambdas capture nothing, so they convert to this
        // plain function pointer.
        void (*lay)(const std::string &path, const std::string &dir);
    } cases[] = {
        {"nothing", [](const std::string &, const std::string &) {}},
        {"an old, longer file", [](const std::string &p, const std::string &) { std::ofstream(p) << std::string(5000, 'x'); }},
        {"a symlink to another file",
         [](const std::string &p, const std::string &d) {
             std::ofstream(d + "/victim") << "keep";
             fs::create_symlink(d + "/victim", p);
         }},
        {"a dangling symlink", [](const std::string &p, const std::string &d) { fs::create_symlink(d + "/none", p); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Empties the folder between cases, or a victim file or link from one case would still be
        // there in the next.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        std::string path = dir_ + "/f.json";
        c.lay(path, dir_);
        WriteFileResult r = WriteFileAtomic(path, "{\"a\":1}\n", 0600);
        ASSERT_TRUE(r.ok) << r.step << " " << r.err;
        // Must come before the stat below, which follows links and would describe a link's target.
        EXPECT_FALSE(fs::is_symlink(path));
        // Equality also shows that nothing remains of the 5000-byte old file behind the 8 new
        // bytes.
        EXPECT_EQ(Read(path), "{\"a\":1}\n");
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        if (fs::exists(dir_ + "/victim")) {
            EXPECT_EQ(Read(dir_ + "/victim"), "keep");
        }
        // The target f.json has no dot after "json", so it passes; a name such as f.json.abc
        // counts as a leftover.
        for (auto &e : fs::directory_iterator(dir_))
            EXPECT_EQ(e.path().filename().string().find(".json."), std::string::npos) << "temporary left";
    }
}

TEST_F(WriteFileAtomicTest, FailureNamesTheStepAndKeepsTheOld)
{
    std::string path = dir_ + "/sub/f";
    WriteFileResult r = WriteFileAtomic(path, "x");  // no such folder
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.step, "open");
    EXPECT_EQ(r.err, ENOENT);

    // A folder at the path: the rename fails, the temporary goes.
    fs::create_directory(dir_ + "/d");
    std::ofstream(dir_ + "/d/inside") << "1";
    r = WriteFileAtomic(dir_ + "/d", "x");
    EXPECT_FALSE(r.ok);
    EXPECT_STREQ(r.step, "rename");
    // Only the folder d remains: neither failed write left a temporary, and the first did not
    // create sub.
    EXPECT_EQ(Entries(), 1u);
    EXPECT_EQ(Read(dir_ + "/d/inside"), "1");
}

TEST(Raii, OwnersFreeOnceAndMove)
{
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    {
        UniqueFd a(fds[0]);
        UniqueFd b(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(b.Get(), fds[0]);
        UniqueFd c(fds[1]);
        c = std::move(b);  // closes fds[1]
        // F_GETFD fails on a closed descriptor, so it tells open from closed without touching the
        // pipe's data.
        EXPECT_EQ(fcntl(fds[1], F_GETFD), -1);
        EXPECT_NE(fcntl(fds[0], F_GETFD), -1);
    }
    EXPECT_EQ(fcntl(fds[0], F_GETFD), -1);

    JsonRef j(json_pack("{s:i}", "a", 1));
    ASSERT_TRUE(j);
    // The extra reference raises the count to 2 and keeps the object readable after Reset() drops
    // it to 1.
    json_t *kept = json_incref(j.Get());
    j.Reset();
    EXPECT_EQ(kept->refcount, 1u);
    json_decref(kept);

    DbusMessageRef m(dbus_message_new_signal("/a", "a.b", "C"));
    EXPECT_TRUE(m);
    DbusErrorScope e;
    EXPECT_FALSE(e.IsSet());
    EXPECT_STREQ(e.Name(), "");
}

}  // namespace
