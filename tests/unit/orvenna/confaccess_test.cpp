/*
 * Checks the HI_CONFACCESS calls against real ini files in a temporary directory. SetUp writes a
 * top file that lists modules and one module file. A test then loads the top file under a name
 * with Init, reads values by that name, a module and a "section:key" item, and compares return
 * codes, outputs and the messages printed to stdout. Loaded configurations are kept by name
 * between calls, so a name has to be released with Deinit before it can be loaded again.
 */
#include "confaccess.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "stderr_capture.h"

namespace {

namespace fs = std::filesystem;

class ConfAccess : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // string literal.
        char tmpl[] = "/tmp/confaccess_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        // Only sceneA can load: noname has no section of its own, and sceneC points to a file that
        // does not exist.
        Write("top.ini",
              "[module]\nmodule_num = 3\nmodule1 = sceneA\nmodule2 = noname\nmodule3 = sceneC\n"
              "[sceneA]\ncfg_filename = a.ini\n[sceneC]\ncfg_filename = nofile.ini\n");
        Write("a.ini", "[s]\nhex = 0x10\nneg = -42\nbig = 123456789012\nf = 2.25\nyes = Yes\nodd = ?\nname = cam\n");
    }
    void TearDown() override
    {
        StdoutCapture quiet;
        // Some tests end with nothing loaded, so the result is ignored and the complaint is
        // captured. Without this call, a configuration left by one test would make the next Init
        // of "cfg" return HI_CONFACCESS_EREINIT.
        HI_CONFACCESS_Deinit("cfg");
        fs::remove_all(dir_);
    }
    void Write(const std::string &name, const std::string &text)
    {
        // The temporary stream is closed at the end of the statement, so the text is in the file
        // before the caller goes on.
        std::ofstream(dir_ + "/" + name) << text;
    }
    std::string Top() const { return dir_ + "/top.ini"; }

    std::string dir_;
};

TEST_F(ConfAccess, InitLoadsListedModulesAndReportsTheMissing)
{
    int32_t count = -1;
    StdoutCapture out;
    ASSERT_EQ(HI_CONFACCESS_Init("cfg", Top().c_str(), &count), 0);
    EXPECT_EQ(count, 3);  // what the file names, whatever loads
    std::string text = out.Text();
    EXPECT_NE(text.find("CONFACCESS(CONFACCESS_Init-"), std::string::npos);
    EXPECT_NE(text.find(":1): Load noname:cfg_filename failed\n"), std::string::npos);
    EXPECT_NE(text.find(":1): Load " + dir_ + "/nofile.ini failed\n"), std::string::npos);

    StdoutCapture quiet;
    char *s = nullptr;
    // A listed module that failed to load gets the same code as a name that was not listed at all.
    EXPECT_EQ(HI_CONFACCESS_GetString("cfg", "sceneC", "s:x", nullptr, &s), static_cast<int32_t>(HI_CONFACCESS_EMOD_NOTEXIST));
    EXPECT_EQ(HI_CONFACCESS_GetString("cfg", "sceneA", "s:name", nullptr, &s), 0);
    EXPECT_STREQ(s, "cam");
    free(s);
}

TEST_F(ConfAccess, TypedReaders)
{
    int32_t count = 0;
    StdoutCapture quiet;
    ASSERT_EQ(HI_CONFACCESS_Init("cfg", Top().c_str(), &count), 0);
    int32_t i = 0;
    // Reading "0x10" as decimal stops at the x and gives 0. The key exists, so the default 9 is
    // not used.
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "sceneA", "s:hex", 9, &i), 0);
    EXPECT_EQ(i, 0);  // decimal reading
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "sceneA", "s:neg", 9, &i), 0);
    EXPECT_EQ(i, -42);
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "sceneA", "s:absent", 9, &i), 0);
    EXPECT_EQ(i, 9);
    int64_t l = 0;
    // The value lies above 2147483647, so a 32-bit step on the way would change it.
    EXPECT_EQ(HI_CONFACCESS_GetLonglong("cfg", "sceneA", "s:big", -1, &l), 0);
    EXPECT_EQ(l, 123456789012LL);
    EXPECT_EQ(HI_CONFACCESS_GetLonglong("cfg", "sceneA", "s:absent", -1, &l), 0);
    EXPECT_EQ(l, -1);
    double f = 0;
    EXPECT_EQ(HI_CONFACCESS_GetDouble("cfg", "sceneA", "s:f", 0, &f), 0);
    EXPECT_DOUBLE_EQ(f, 2.25);
    int32_t b = 7;
    EXPECT_EQ(HI_CONFACCESS_GetBool("cfg", "sceneA", "s:yes", 0, &b), 0);
    EXPECT_EQ(b, 1);
    // b still holds 1 from the call before, so the 7 can only come from the default, which stands
    // in for text that is neither yes nor no.
    EXPECT_EQ(HI_CONFACCESS_GetBool("cfg", "sceneA", "s:odd", 7, &b), 0);
    EXPECT_EQ(b, 7);
    char *s = nullptr;
    EXPECT_EQ(HI_CONFACCESS_GetString("cfg", "sceneA", "s:absent", "dflt", &s), 0);
    EXPECT_STREQ(s, "dflt");
    free(s);
    // The non-null start value shows that the call itself writes the null for an absent key.
    s = reinterpret_cast<char *>(1);
    EXPECT_EQ(HI_CONFACCESS_GetStringNoDefault("cfg", "sceneA", "s:absent", &s), 0);
    EXPECT_EQ(s, nullptr);

    EXPECT_EQ(HI_CONFACCESS_SetString("cfg", "sceneA", "s:new", "5"), 0);
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "sceneA", "s:new", 0, &i), 0);
    EXPECT_EQ(i, 5);
}

TEST_F(ConfAccess, ErrorsLeaveTheOutputUntouched)
{
    int32_t count = 0;
    {
        StdoutCapture out;
        EXPECT_EQ(HI_CONFACCESS_Deinit("cfg"), static_cast<int32_t>(HI_CONFACCESS_ENOTINIT));
        EXPECT_NE(out.Text().find("\33[0;32;31m expr[s_s32CONFACCESSCount > 0] false\33[m\n"), std::string::npos);
    }
    StdoutCapture out;
    ASSERT_EQ(HI_CONFACCESS_Init("cfg", Top().c_str(), &count), 0);
    EXPECT_EQ(HI_CONFACCESS_Init("cfg", Top().c_str(), &count), static_cast<int32_t>(HI_CONFACCESS_EREINIT));
    int32_t i = 1234;
    EXPECT_EQ(HI_CONFACCESS_GetInt("other", "sceneA", "s:neg", 0, &i), static_cast<int32_t>(HI_CONFACCESS_ECFG_NOTEXIST));
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "nomod", "s:neg", 0, &i), static_cast<int32_t>(HI_CONFACCESS_EMOD_NOTEXIST));
    // Both failed lookups were given the default 0, so a default written on failure would show up
    // here in place of 1234.
    EXPECT_EQ(i, 1234);
    EXPECT_EQ(HI_CONFACCESS_Deinit("other"), static_cast<int32_t>(HI_CONFACCESS_ECFG_NOTEXIST));
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "sceneA", nullptr, 0, &i), static_cast<int32_t>(HI_CONFACCESS_EINVAL));
    std::string text = out.Text();
    EXPECT_NE(text.find("CONFACCESS(HI_CONFACCESS_GetInt-"), std::string::npos);
    EXPECT_NE(text.find("\33[0;32;31m ret[80100004]\33[m\n"), std::string::npos);
    EXPECT_NE(text.find("null pointer\n"), std::string::npos);
    EXPECT_NE(text.find("CHECK COMPLETE GETSTRING "), std::string::npos);
}

TEST_F(ConfAccess, TopFileThatCannotBeRead)
{
    int32_t count = 0;
    StdoutCapture out;
    StderrCapture err;
    const std::string missing = dir_ + "/none.ini";
    // The -1 appears in the message as ffffffff, its 32-bit hexadecimal form.
    EXPECT_EQ(HI_CONFACCESS_Init("cfg", missing.c_str(), &count), -1);
    std::string text = out.Text();
    EXPECT_NE(text.find("load " + missing + " failed\n"), std::string::npos);
    EXPECT_NE(text.find("\33[0;32;31m [AddCfg] failed[ffffffff]\33[m\n"), std::string::npos);
    // Nothing stays open: the next good init succeeds.
    EXPECT_EQ(HI_CONFACCESS_Init("cfg", Top().c_str(), &count), 0);
}

// One row of the limit table. A pathLen of 0 means the ordinary top file, and a moduleLen or
// itemLen of 6 means the real names "sceneA" and "s:name". expr is the failed condition expected
// in the output, null when ok is true.
struct LimitCase {
    const char *name;
    size_t cfgLen, pathLen, moduleLen, itemLen;
    bool ok;
    const char *expr;
};

TEST_F(ConfAccess, NameAndPathLimits)
{
    const LimitCase cases[] = {
        {"32-character name", 32, 0, 6, 6, true, nullptr},
        {"33-character name", 33, 0, 6, 6, false, "strlen(pszCfgName) < HI_CONFACCESS_NAME_MAX_LEN"},
        {"255-character path", 3, 255, 6, 6, true, nullptr},
        {"256-character path", 3, 256, 6, 6, false, "strlen(pszCfgPath) < HI_CONFACCESS_PATH_MAX_LEN"},
        {"33-character module", 3, 0, 33, 6, false, "strlen(pszModule) < HI_CONFACCESS_NAME_MAX_LEN"},
        {"127-character item", 3, 0, 6, 127, true, nullptr},
        {"128-character item", 3, 0, 6, 128, false, "strlen(pszConfItem) < HI_CONFACCESS_KEY_MAX_LEN"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::string name(c.cfgLen, 'c');
        std::string path = Top();
        if (c.pathLen > 0) {
            // The top file under a path of exactly that length: dir_/ + padding + .ini
            std::string file = dir_ + "/" + std::string(c.pathLen - dir_.size() - 5, 'p') + ".ini";
            // The 5 taken off covers the slash and ".ini". With a 22-character dir_, a
            // 255-character path gets 228 letters of padding.
            ASSERT_EQ(file.size(), c.pathLen);
            // The copy lies beside a.ini, so the module's relative file name still resolves.
            if (c.ok) fs::copy_file(Top(), file, fs::copy_options::overwrite_existing);
            path = file;
        }
        std::string module = c.moduleLen == 6 ? "sceneA" : std::string(c.moduleLen, 'm');
        std::string item = c.itemLen == 6 ? "s:name" : std::string(c.itemLen, 'i');
        StdoutCapture out;
        int32_t count = 0;
        int32_t init = HI_CONFACCESS_Init(name.c_str(), path.c_str(), &count);
        int32_t get = -5;
        if (init == 0) {
            char *s = nullptr;
            // With the default "d" an absent item is still a success, which is how the
            // 127-character item, not present in a.ini, returns 0.
            get = HI_CONFACCESS_GetString(name.c_str(), module.c_str(), item.c_str(), "d", &s);
            free(s);
            // TearDown releases "cfg" only, so each case has to release its own name.
            HI_CONFACCESS_Deinit(name.c_str());
        }
        std::string text = out.Text();
        if (c.ok) {
            EXPECT_EQ(init, 0);
            EXPECT_EQ(get, 0);
        } else {
            // A bad name or path is refused by Init, a bad module or item by the read, so either
            // code may carry the error. The printed expression then tells which check it was.
            EXPECT_TRUE(init == static_cast<int32_t>(HI_CONFACCESS_EINVAL) || get == static_cast<int32_t>(HI_CONFACCESS_EINVAL));
            EXPECT_NE(text.find(std::string("expr[") + c.expr + "] false"), std::string::npos) << text;
        }
    }
}

TEST_F(ConfAccess, ModulePathTooLongIsRefusedNotCut)
{
    // dir_ + "/" + file of 260 characters: a cut path would name another file.
    const std::string file(260 - dir_.size() - 1, 'q');
    Write("long.ini", "[module]\nmodule_num = 1\nmodule1 = m\n[m]\ncfg_filename = " + file + "\n");
    // This file sits at the first 255 characters of the long path. If the path were cut there, the
    // module would load and the read below would give 1.
    Write(file.substr(0, 255 - dir_.size() - 1), "[s]\nk = 1\n");
    int32_t count = 0;
    StdoutCapture out;
    ASSERT_EQ(HI_CONFACCESS_Init("cfg", (dir_ + "/long.ini").c_str(), &count), 0);
    EXPECT_NE(out.Text().find("Load " + dir_ + "/" + file + " failed\n"), std::string::npos);
    int32_t v = 0;
    EXPECT_EQ(HI_CONFACCESS_GetInt("cfg", "m", "s:k", 0, &v), static_cast<int32_t>(HI_CONFACCESS_EMOD_NOTEXIST));
}

}  // namespace
