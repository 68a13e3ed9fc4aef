/*
 * Checks the loading of scene parameters from ini files, from the number-list parser and the
 * fixed-width 3DNR text up to whole configurations in a temporary directory. A top file names the
 * modules, each module names its own file, and the loader fills one table of parameter sets and
 * one of video modes. The hand-written cases pin truncation, counts, missing keys and error
 * messages. The round-trip tests walk the loader's own item description to write sets as text,
 * reload them and compare bytes with a separately built expectation. That comparison relies on
 * records being zeroed before they are filled.
 */
#include "scene_loader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scene_3dnr.h"
#include "scene_builtin.h"
#include "stderr_capture.h"

namespace {

namespace fs = std::filesystem;

// ---- the number lists

struct ListCase {
    const char *text;
    std::vector<int64_t> values;
};

TEST(SceneValueList, Table)
{
    // An empty place between separators counts as 0, but a trailing separator adds nothing. A
    // number is read from at most 19 characters with the sign included, so "-9223372036854775809"
    // loses its last digit and gives -922337203685477580. A blank before a decimal number is
    // skipped, whereas in "0x10, 0x20" the second value becomes 0.
    const ListCase cases[] = {
        {"1,2,3", {1, 2, 3}},
        {"1, 2, 3", {1, 2, 3}},
        {"0x10|0x1F", {16, 31}},
        {"0x1f,0x20", {31, 32}},
        {"0x10,20", {16, 20}},
        {"5,,7", {5, 0, 7}},
        {",4", {0, 4}},
        {"4,", {4}},
        {"0x10, 0x20", {16, 0}},
        {"12abc", {12}},
        {"-7|+8", {-7, 8}},
        {"12345678901234567890", {1234567890123456789}},  // 19 characters read
        {"99999999999999999999", {INT64_MAX}},            // saturated
        {"-9223372036854775809", {-922337203685477580}},
        {"", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SCENE_ParseValueList(c.text), static_cast<int32_t>(c.values.size()));
        for (size_t i = 0; i < c.values.size(); i++) EXPECT_EQ(SceneValueBuffer[i], c.values[i]) << i;
        // The cases share one global buffer, so this also shows that a longer list parsed earlier
        // leaves no value directly behind a shorter one.
        EXPECT_EQ(SceneValueBuffer[c.values.size()], 0);
    }
}

TEST(SceneValueList, MoreThanTheBufferIsCountedNotStored)
{
    std::string text;
    for (int i = 0; i < 5003; i++) text += std::to_string(i + 1) + ",";
    // The returned count can be larger than what was stored, so a caller must limit it before
    // using it to index the buffer. The value i + 1 sits at index i, hence 5000 at index 4999.
    EXPECT_EQ(SCENE_ParseValueList(text.c_str()), 5003);
    EXPECT_EQ(SceneValueBuffer[4999], 5000);
}

// ---- the 3DNR text

Scene3dnrRecord Filled(int32_t v)
{
    Scene3dnrRecord r;
    for (auto &w : r.words) w = v;
    return r;
}

TEST(Scene3dnr, FormatThenScanSetsExactlyTheTemplateWords)
{
    Scene3dnrRecord src{};
    std::vector<bool> used(SCENE_3DNR_WORDS, false);
    for (int n = 0; n < SCENE_3DNR_NUMBERS; n++) {
        int w = Scene3dnrWordOfNumber(n);
        ASSERT_GE(w, 0);
        // Two numbers of the text sharing one word would overwrite each other, and the comparison
        // below could no longer tell which of them was read.
        ASSERT_FALSE(used[w]);
        used[w] = true;
        // The values stay within three characters, the width of a number field, and repeat only
        // after 1099 numbers, so a shifted or swapped field shows up.
        src.words[w] = (n * 37) % 1099 - 99;  // -99 .. 999
    }
    Scene3dnrText text = Scene3dnrFormat(src);
    ASSERT_EQ(text.size(), static_cast<size_t>(SCENE_3DNR_TEXT_LEN));
    Scene3dnrRecord back = Filled(0);
    Scene3dnrScan(text, &back);
    // Words outside the template must still hold the 0 that back started with, which catches a
    // scan that writes too much.
    for (int w = 0; w < SCENE_3DNR_WORDS; w++) EXPECT_EQ(back.words[w], used[w] ? src.words[w] : 0) << w;
}

TEST(Scene3dnr, ScanStops)
{
    const Scene3dnrText text = Scene3dnrFormat(Filled(7));
    const int row = SCENE_3DNR_ROW_LEN;
    struct Case {
        const char *name;
        std::string text;
        int numbersSet;  // numbers read before the stop
        int lastValue;   // value of the last number read (when different from 7)
    } cases[] = {
        // Row 1's first number stands at columns 11-13: "1234" there reads 123 and then stops.
        {"four digits", text.substr(0, 11) + "1234" + text.substr(14), 1, 123},
        // Rows 1 to 7 hold 3+3+3+3 + 3+3+3+3 + 4 + 2 + 3 + 20 numbers.
        {"line break before -dzsf5", text.substr(0, 7 * row) + "\n" + text.substr(7 * row), 12 + 12 + 12 + 4 + 2 + 3 + 20, 7},
        {"empty text", "", 0, 7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // -5 appears in none of the texts, so a word still holding it was not written by the scan.
        Scene3dnrRecord r = Filled(-5);
        Scene3dnrScan(c.text, &r);
        for (int n = 0; n < SCENE_3DNR_NUMBERS; n++) {
            int want = n < c.numbersSet ? (n == c.numbersSet - 1 ? c.lastValue : 7) : -5;
            EXPECT_EQ(r.words[Scene3dnrWordOfNumber(n)], want) << n;
        }
    }
}

TEST(Scene3dnr, PrintShowsTheTable)
{
    Scene3dnrRecord r = Filled(1);
    // Different values in a table otherwise full of 1 tie each label to its own word. A swapped
    // pair of columns would fail the searches below.
    r.words[551] = 11;
    r.words[552] = 12;
    r.words[554] = 14;
    r.words[556] = 16;
    StdoutCapture out;
    SCENE_Print3dnrParam(&r);
    std::string text = out.Text();
    EXPECT_EQ(text.rfind("\n**********N0************|*******N1*******|*******N2*******|**************N3***************\n -nXsf1", 0), 0u);
    EXPECT_NE(text.find("| -mXmath       11"), std::string::npos);
    EXPECT_NE(text.find("| -mXmate       14"), std::string::npos);
    EXPECT_NE(text.find("| -mXmabw       16"), std::string::npos);
    EXPECT_NE(text.find("| -mXmathd      12"), std::string::npos);
    EXPECT_NE(text.find("| -mode                       "), std::string::npos);  // left out
    EXPECT_NE(text.find("\n" + std::string(89, '*') + "\n"), std::string::npos);
}

// ---- the loader, over directories the tests write

class SceneLoader : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/scene_loader_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a load can read it. An existing file is replaced.
    void Write(const std::string &name, const std::string &text) { std::ofstream(dir_ + "/" + name) << text; }
    // A top file naming `sets` parameter modules and the video modes.
    void WriteTop(int sets, int moduleNum = -1)
    {
        // The count includes the video mode module, so one set gives module_num = 2. Passing
        // moduleNum writes a count that disagrees with the modules named below, which the failure
        // cases use.
        std::string top = "[module]\nmodule_num = " + std::to_string(moduleNum < 0 ? sets + 1 : moduleNum) + "\n";
        for (int i = 0; i < sets; i++) top += "module" + std::to_string(i + 1) + " = scene_param_" + std::to_string(i) + "\n";
        top += "module" + std::to_string(sets + 1) + " = scene_mode\n";
        for (int i = 0; i < sets; i++)
            top += "[scene_param_" + std::to_string(i) + "]\ncfg_filename = scene_param_" + std::to_string(i) + ".ini\n";
        top += "[scene_mode]\ncfg_filename = scene_mode.ini\n";
        Write("config_cfgaccess_hd.ini", top);
        // An existing mode file is kept, so a test may write its own before or after this call.
        if (!fs::exists(dir_ + "/scene_mode.ini")) Write("scene_mode.ini", "[pipe_comm_0]\nSCENE_MODE = 0\n");
    }
    // Loads into fresh tables; returns the result and what was printed.
    int Load(std::unique_ptr<SceneParamSetTable> &sets, std::unique_ptr<SceneVideoModeTable> &modes, std::string *out)
    {
        sets = std::make_unique<SceneParamSetTable>();
        modes = std::make_unique<SceneVideoModeTable>();
        // Zeroed so that a test can tell what the loader wrote from what it left alone, and so
        // that whole records can be compared with memcmp.
        memset(sets.get(), 0, sizeof *sets);
        memset(modes.get(), 0, sizeof *modes);
        StdoutCapture cap;
        StderrCapture err;
        // Both captures must exist before this call, and the text is fetched while they are still
        // active. Callers that do not need it pass a null out.
        int r = HI_SCENE_CreateParam(dir_.c_str(), sets.get(), modes.get());
        if (out) *out = cap.Text();
        return r;
    }

    std::string dir_;
};

TEST_F(SceneLoader, EdgeCasesOfOneSet)
{
    WriteTop(1);
    // Several lists are longer than their count, and some counts or first rows are missing on
    // purpose. The checks below show what survives.
    Write("scene_param_0.ini",
          "[module_state]\nbDebug = 1\nbDynamicDrc = 1\nbDynamicLinearDrc = 0\n"
          "[static_ae]\nAutoSpeed = 300\nAutoSysGainMax = 2097152\n"
          "[static_awb]\nAutoCrMax = 1,2,3\n"
          "[dynamic_drc]\nRationCnt = 2\nLocalMixingBrightMax = 9,9,9\nIsoLevel = 5,6\n"
          "AutoStrength_1 = 4,4\nDetailAdjustFactor = -3\nDRCTMValueLow = 0x10|0x20\n"
          "[dynamic_linear_drc]\nIsoCnt = 2\nIsoLevel = 1,2\n"
          "[dynamic_gamma]\nOption = 0\nTotalNum = 2\ngammaExpThreshLtoH = 10,20,30\nTable_0 = 1,2\nTable_1 = 3\n"
          "u8IsoCount = 3\n"
          "[dynamic_fswdr]\nRatioLtoHThresh = 1,2\n"
          "[dynamic_blc]\nBLCCount = 2\nR = 5,6,7\nGb = 8\n"
          "[static_3dnr]\n3DNRCount = 1\nIsoThresh = 100,200\n3DnrParam_0 = -nXsf1  1:  2:  3 |\n");
    Write("scene_mode.ini", "[pipe_comm_0]\nSCENE_MODE = 258\n[pipe_0_0]\nEnable = 1\nVcapPipeHdl = 0\n"
                            "PipeParamIndex = 257\nPipeType = 1\n[pipe_6_7]\nVencHdl = 3\n");
    std::unique_ptr<SceneParamSetTable> sets;
    std::unique_ptr<SceneVideoModeTable> modes;
    std::string out;
    ASSERT_EQ(Load(sets, modes, &out), 0) << out;
    EXPECT_NE(out.find("NUM MODULE = 2\n"), std::string::npos);
    EXPECT_NE(out.find("str = 1"), std::string::npos);
    const SceneParamSet &s = sets->sets[0];
    EXPECT_EQ(s.module_state.bDebug, 1u);
    // 300 is 256 + 44, so the byte member holds 44. The mode file shows the same cut: 258 becomes
    // 2 and 257 becomes 1.
    EXPECT_EQ(s.static_ae.AutoSpeed, 300 & 0xFF);  // low 8 bits
    EXPECT_EQ(s.static_ae.AutoSysGainMax, 2097152u);
    EXPECT_EQ(s.static_awb.AutoCrMax[2], 3);
    EXPECT_EQ(s.static_awb.AutoCrMax[3], 0);  // no count: the rest is 0
    // IsoCnt absent: its lists copy nothing; AutoStrength_0 absent: no row is read.
    EXPECT_EQ(s.dynamic_drc.LocalMixingBrightMax[0], 0);
    EXPECT_EQ(s.dynamic_drc.IsoLevel[0], 0u);
    EXPECT_EQ(s.dynamic_drc.AutoStrength[1][0], 0);
    EXPECT_EQ(s.dynamic_drc.RationCnt, 2u);
    EXPECT_EQ(s.dynamic_drc.DRCTMValueLow[1], 32);
    // Linear DRC flag 0: nothing of it is read.
    EXPECT_EQ(s.dynamic_linear_drc.IsoCnt, 0u);
    // Option 0: rows of Table by TotalNum, the WDR items are not read.
    EXPECT_EQ(s.dynamic_gamma.gammaExpThreshLtoH[1], 20u);
    // The file lists 10, 20 and 30, but TotalNum is 2, so the third threshold is dropped.
    EXPECT_EQ(s.dynamic_gamma.gammaExpThreshLtoH[2], 0u);
    EXPECT_EQ(s.dynamic_gamma.Table[0][1], 2);
    EXPECT_EQ(s.dynamic_gamma.Table[1][0], 3);
    EXPECT_EQ(s.dynamic_gamma.u8IsoCount, 0);
    // The file holds the ratio in whole units and the loader multiplies by 64: 1 becomes 64 and 2
    // becomes 128.
    EXPECT_EQ(s.dynamic_fswdr.RatioLtoHThresh[0], 64u);
    EXPECT_EQ(s.dynamic_fswdr.RatioLtoHThresh[1], 128u);
    EXPECT_EQ(s.dynamic_fswdr.RatioLtoHThresh[2], 0u);
    // R lists 5, 6 and 7 against a count of 2, so 6 is the last one kept. Gb lists a single value,
    // which lands in entry 0.
    EXPECT_EQ(s.dynamic_blc.BlackLevel[1].R, 6u);
    EXPECT_EQ(s.dynamic_blc.BlackLevel[2].R, 0u);  // beyond BLCCount
    EXPECT_EQ(s.dynamic_blc.BlackLevel[0].Gb, 8u);
    EXPECT_EQ(s.static_3dnr.IsoThresh[1], 0u);
    // The 3DNR text ends after its first few numbers. The scan keeps those it read, and the load
    // still succeeds.
    EXPECT_EQ(s.static_3dnr._3DnrParam[0].words[45], 1);
    EXPECT_EQ(s.static_3dnr._3DnrParam[0].words[47], 3);
    EXPECT_EQ(modes->modes[0].SCENE_MODE, 2u);
    EXPECT_EQ(modes->modes[0].pipes[0].PipeParamIndex, 1u);
    EXPECT_EQ(modes->modes[0].pipes[0].PipeType, 1u);
    // The section name carries the mode first and the pipe second. A section with a single key is
    // enough.
    EXPECT_EQ(modes->modes[6].pipes[7].VencHdl, 3u);
    // The other three sets stay zero.
    SceneParamSet zero;
    memset(&zero, 0, sizeof zero);
    // memcmp also looks at padding bytes, so both sides have to come from memset.
    EXPECT_EQ(memcmp(&sets->sets[1], &zero, sizeof zero), 0);
}

TEST_F(SceneLoader, NoSetsStillLoadsTheModes)
{
    // With no set the top file counts one module, the video modes. The write below replaces the
    // default mode file made here.
    WriteTop(0);
    Write("scene_mode.ini", "[pipe_comm_3]\nSCENE_MODE = 1\n");
    std::unique_ptr<SceneParamSetTable> sets;
    std::unique_ptr<SceneVideoModeTable> modes;
    ASSERT_EQ(Load(sets, modes, nullptr), 0);
    EXPECT_EQ(modes->modes[3].SCENE_MODE, 1u);
}

struct FailCase {
    const char *name;
    std::string paramText;
    int moduleNum;  // -1: one set and the modes
    // Each string is searched for on its own, so neither their order nor the text between them is
    // checked.
    std::vector<std::string> lines;
};

TEST_F(SceneLoader, FailuresAndThenAGoodLoad)
{
    // An error is reported again at each level on its way up, from the item to
    // HI_SCENE_CreateParam. The DRC case has to switch bDynamicDrc on, because the section is not
    // read otherwise. A count of 7 stands for six sets and the modes, more than the four sets the
    // table holds.
    const FailCase cases[] = {
        {"count above its arrays",
         "[module_state]\nbDynamicDrc = 1\n[dynamic_drc]\nIsoCnt = 17\n",
         -1,
         {"(SCENE_LoadDynamicDrc-", ":1): load dynamic_drc:IsoCnt failed\n", ":1): SCENE_LoadThreadDrc failed\n",
          ":1): load scene[0] config failed\n", "(HI_SCENE_CreateParam-", ":1): SCENE_LoadConf failed!\n"}},
        {"negative count", "[dynamic_ae]\naeExpCount = -1\n", -1,
         {":1): load dynamic_ae:aeExpCount failed\n", ":1): SCENE_LoadDynamicAE failed\n"}},
        {"module counted but not loadable", "[module_state]\nbDebug = 0\n", 3,
         {":1):  Load [module_state:bDebug] failed\n", ":1): load scene[1] config failed\n"}},
        {"more modules than sets can take", "", 7, {":1): SCENE_LoadConf failed!\n"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        WriteTop(1, c.moduleNum);
        Write("scene_param_0.ini", c.paramText);
        std::unique_ptr<SceneParamSetTable> sets;
        std::unique_ptr<SceneVideoModeTable> modes;
        std::string out;
        EXPECT_EQ(Load(sets, modes, &out), -1);
        // What stands between the dash after a function name and ":1)" is left out of the expected
        // strings, so the test does not pin it.
        for (const auto &l : c.lines) EXPECT_NE(out.find(l), std::string::npos) << l << "\n" << out;
        // The caller's records are untouched and the next good load opens the configuration again.
        SceneParamSet zero;
        memset(&zero, 0, sizeof zero);
        EXPECT_EQ(memcmp(&sets->sets[0], &zero, sizeof zero), 0);
        // Restores the matching module count. Otherwise the cases that changed it would fail again
        // for the same reason.
        WriteTop(1);
        Write("scene_param_0.ini", "[static_ae]\nAutoSpeed = 64\n");
        ASSERT_EQ(Load(sets, modes, &out), 0) << out;
        EXPECT_EQ(sets->sets[0].static_ae.AutoSpeed, 64);
    }
}

TEST_F(SceneLoader, RefusesWhatItCannotOpenWhole)
{
    std::unique_ptr<SceneParamSetTable> sets;
    std::unique_ptr<SceneVideoModeTable> modes;
    std::string out;
    EXPECT_EQ(Load(sets, modes, &out), -1);  // no top file
    EXPECT_NE(out.find(":1): load ini [" + dir_ + "/config_cfgaccess_hd.ini] failed [ffffffff]\n"), std::string::npos);

    // The captures inside Load have ended by now, so the two direct calls need their own.
    StdoutCapture cap;
    SceneParamSetTable t;
    SceneVideoModeTable m;
    EXPECT_EQ(HI_SCENE_CreateParam(dir_.c_str(), nullptr, &m), -1);
    std::string longDir = "/tmp/" + std::string(110, 'd');  // path of 128 characters
    EXPECT_EQ(HI_SCENE_CreateParam(longDir.c_str(), &t, &m), -1);
    std::string text = cap.Text();
    EXPECT_NE(text.find(":1): Null Pointer."), std::string::npos);
    EXPECT_NE(text.find("[80100000]"), std::string::npos);
}

// ---- random sets written and read back

// Writes every item a set load reads, with the set's values, as the loader expects them.
std::string WriteSet(const SceneParamSet &s)
{
    std::string out;
    // Values are copied out with memcpy because the pointer is only a byte offset into the set. A
    // 32-bit member of 0xFFFFFFFF is written as -1 and reads back as the same bits.
    auto num = [&](const SceneItem &it, const uint8_t *p) -> long long {
        switch (it.width) {
        case 1: return it.isSigned ? static_cast<int8_t>(*p) : *p;
        case 2: { uint16_t v; memcpy(&v, p, 2); return v; }
        case 4: { int32_t v; memcpy(&v, p, 4); return v; }  // written as the 32-bit signed text
        default: { int64_t v; memcpy(&v, p, 8); return v; }
        }
    };
    // A null key means that the item has no count and its full length is used. A key that names no
    // number item in the same section gives 0, which leaves the list empty.
    auto countOf = [&](const SceneReader &r, const char *key, uint32_t limit) -> uint32_t {
        if (key == nullptr) return limit;
        for (const auto &it : r.items)
            if (it.kind == SceneItemKind::Number && strcmp(it.key, key) == 0)
                return static_cast<uint32_t>(num(it, reinterpret_cast<const uint8_t *>(&s) + it.offset));
        return 0;
    };
    for (const auto &r : SceneSetReaders()) {
        out += std::string("[") + r.section + "]\n";
        for (const auto &it : r.items) {
            const uint8_t *base = reinterpret_cast<const uint8_t *>(&s) + it.offset;
            auto list = [&](const uint8_t *p, uint32_t k) {
                std::string t;
                for (uint32_t i = 0; i < k; i++) {
                    long long v = num(it, p + i * it.stride);
                    // The loader multiplies by the scale, so the text holds the quotient: 128 with
                    // scale 64 is written as 2. The cast matters from 0x80000000 up, where num
                    // returns a negative number: 4294967232 must give 67108863, not -1.
                    if (it.scale > 1) v = static_cast<uint32_t>(v) / it.scale;
                    t += (i ? "," : "") + std::to_string(v);
                }
                return t;
            };
            switch (it.kind) {
            case SceneItemKind::Number:
                out += std::string(it.key) + " = " + std::to_string(num(it, base)) + "\n";
                break;
            case SceneItemKind::List:
                out += std::string(it.key) + " = " + list(base, countOf(r, it.count, it.length)) + "\n";
                break;
            case SceneItemKind::Rows:
            case SceneItemKind::Text3dnr: {
                // Rows become separate keys with the row number appended, such as Table_0 and
                // Table_1. A 3DNR row is one formatted record, so cols plays no part in it.
                uint32_t rows = countOf(r, it.count, it.rows), cols = countOf(r, it.colCount, it.length);
                for (uint32_t row = 0; row < rows; row++) {
                    const uint8_t *p = base + row * it.rowStride;
                    out += std::string(it.key) + "_" + std::to_string(row) + " = " +
                           (it.kind == SceneItemKind::Rows
                                ? list(p, cols)
                                : Scene3dnrFormat(*reinterpret_cast<const Scene3dnrRecord *>(p))) +
                           "\n";
                }
                break;
            }
            }
        }
    }
    return out;
}

// Fills what a load of the set reads with random values of each member's own width.
void RandomSet(SceneParamSet &s, std::mt19937_64 &rng, bool wdrGamma)
{
    memset(&s, 0, sizeof s);
    auto put = [](uint8_t *p, uint8_t width, uint64_t v) { memcpy(p, &v, width); };  // little-endian low bytes
    for (const auto &r : SceneSetReaders()) {
        for (const auto &it : r.items) {
            uint8_t *base = reinterpret_cast<uint8_t *>(&s) + it.offset;
            auto value = [&]() -> uint64_t {
                uint64_t v = rng();
                // Dropping the top bit keeps the number within 19 digits, the most the list parser
                // reads. A negative one could need 20 characters.
                if (it.width == 8) return v >> 1;  // a positive 64-bit number
                // Only multiples of the scale survive the division in the file. With scale 64 the
                // largest result is 67108862 * 64 = 4294967168, which still fits 32 bits.
                if (it.scale > 1) return (v % (0xFFFFFFFFu / it.scale)) * it.scale;
                return v;
            };
            if (it.kind == SceneItemKind::Number) {
                // A cap marks a number with an upper limit, and 0 to cap inclusive may be drawn.
                // Anything above it, such as a count larger than its array, would make the whole
                // load fail.
                put(base, it.width, it.cap ? rng() % (it.cap + 1) : value());
            } else if (it.kind == SceneItemKind::List) {
                // The whole array is filled, also beyond the random count, so that the reload
                // shows whether the surplus is left out.
                for (uint32_t i = 0; i < it.length; i++) put(base + i * it.stride, it.width, value());
            } else if (it.kind == SceneItemKind::Rows) {
                for (uint32_t row = 0; row < it.rows; row++)
                    for (uint32_t i = 0; i < it.length; i++) put(base + row * it.rowStride + i * it.stride, it.width, value());
            } else {
                for (uint32_t row = 0; row < it.rows; row++) {
                    auto *rec = reinterpret_cast<Scene3dnrRecord *>(base + row * it.rowStride);
                    for (int n = 0; n < SCENE_3DNR_NUMBERS; n++)
                        rec->words[Scene3dnrWordOfNumber(n)] = static_cast<int32_t>(rng() % 1099) - 99;
                }
            }
        }
    }
    // Set after the loop, which has just put random values into these members. A flag that came
    // out as 0 would leave a DRC section unread.
    s.module_state.bDynamicDrc = 1;
    s.module_state.bDynamicLinearDrc = 1;
    s.dynamic_gamma.Option = wdrGamma ? 1 : 0;
}

// What a load gives back: only the elements in use by the counts, the rest 0.
void Expected(const SceneParamSet &in, SceneParamSet &out)
{
    memset(&out, 0, sizeof out);
    for (const auto &r : SceneSetReaders()) {
        auto countOf = [&](const char *key, uint32_t limit) -> uint32_t {
            if (key == nullptr) return limit;
            for (const auto &it : r.items)
                if (it.kind == SceneItemKind::Number && strcmp(it.key, key) == 0) {
                    uint64_t v = 0;
                    // Copying only the item's width into a zeroed 64-bit value extends it without
                    // sign, which relies on little-endian byte order.
                    memcpy(&v, reinterpret_cast<const uint8_t *>(&in) + it.offset, it.width);
                    return static_cast<uint32_t>(v);
                }
            return 0;
        };
        bool optionZero = in.dynamic_gamma.Option == 0;
        for (size_t k = 0; k < r.items.size(); k++) {
            const SceneItem &it = r.items[k];
            // The first five gamma items are read in either case. Item 5 belongs to Option 0, and
            // the items after it to the other options. The test goes by position, so a change in
            // the order of the reader's items must be followed here.
            if (strcmp(r.section, "dynamic_gamma") == 0 && k >= 5 && (optionZero ? k != 5 : k == 5)) continue;
            const uint8_t *src = reinterpret_cast<const uint8_t *>(&in) + it.offset;
            uint8_t *dst = reinterpret_cast<uint8_t *>(&out) + it.offset;
            uint32_t rows = it.kind == SceneItemKind::Rows || it.kind == SceneItemKind::Text3dnr ? countOf(it.count, it.rows) : 1;
            uint32_t cols = it.kind == SceneItemKind::Number ? 1
                            : it.kind == SceneItemKind::Rows ? countOf(it.colCount, it.length)
                            : countOf(it.count, it.length);
            if (it.kind == SceneItemKind::Text3dnr) {
                // Copies the complete records, including words that the text does not carry. Those
                // words must therefore be 0 in the input, as the memset in RandomSet ensures.
                memcpy(dst, src, rows * it.rowStride);
                continue;
            }
            // Numbers and lists have a single row, so row stays 0 and their rowStride has no
            // effect.
            for (uint32_t row = 0; row < rows; row++)
                for (uint32_t i = 0; i < cols; i++)
                    memcpy(dst + row * it.rowStride + i * it.stride, src + row * it.rowStride + i * it.stride, it.width);
        }
    }
    // The DRC modules are read only when their flags are on.
    if (in.module_state.bDynamicDrc == 0) memset(&out.dynamic_drc, 0, sizeof out.dynamic_drc);
    if (in.module_state.bDynamicLinearDrc == 0) memset(&out.dynamic_linear_drc, 0, sizeof out.dynamic_linear_drc);
}

// The item at the first byte where two sets differ, or "".
std::string FirstDifference(const SceneParamSet &a, const SceneParamSet &b)
{
    const auto *pa = reinterpret_cast<const uint8_t *>(&a), *pb = reinterpret_cast<const uint8_t *>(&b);
    size_t at = 0;
    while (at < sizeof a && pa[at] == pb[at]) at++;
    if (at == sizeof a) return "";
    std::string where = "byte " + std::to_string(at);
    // The loop keeps the last item that starts at or before the differing byte, going by the
    // readers' order. The name is a hint for the failure message and does not affect the result.
    for (const auto &r : SceneSetReaders())
        for (const auto &it : r.items)
            if (it.offset <= at) where = std::string("byte ") + std::to_string(at) + " after " + r.section + ":" + it.key;
    return where;
}

TEST_F(SceneLoader, RandomSetsRoundTrip)
{
    // A fixed seed makes a failure repeatable.
    std::mt19937_64 rng(20261226);
    const int kSets = 4;
    WriteTop(kSets);
    std::vector<std::unique_ptr<SceneParamSet>> want;
    for (int i = 0; i < kSets; i++) {
        auto s = std::make_unique<SceneParamSet>();
        RandomSet(*s, rng, i % 2 == 1);
        // The file holds the gamma items of both options, while the expectation keeps only those
        // of the chosen one. Sets 1 and 3 take the WDR branch, sets 0 and 2 the other.
        Write("scene_param_" + std::to_string(i) + ".ini", WriteSet(*s));
        auto e = std::make_unique<SceneParamSet>();
        Expected(*s, *e);
        want.push_back(std::move(e));
    }
    std::unique_ptr<SceneParamSetTable> sets;
    std::unique_ptr<SceneVideoModeTable> modes;
    std::string out;
    ASSERT_EQ(Load(sets, modes, &out), 0) << out.substr(0, 2000);
    for (int i = 0; i < kSets; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(FirstDifference(sets->sets[i], *want[i]), "");
        EXPECT_EQ(sets->sets[i].dynamic_gamma.Option, i % 2 == 1 ? 1 : 0);
    }
}

TEST_F(SceneLoader, BuiltinSetsWrittenAndReloaded)
{
    WriteTop(4);
    auto builtin = std::make_unique<SceneParamSet>();
    memset(builtin.get(), 0, sizeof *builtin);
    SceneWriteBuiltinSet(builtin.get());
    // WriteSet formats the 3DNR words, so the built-in texts have to be parsed into words first.
    Parse3dnrParamTexts(&builtin->static_3dnr);
    for (int i = 0; i < 4; i++) Write("scene_param_" + std::to_string(i) + ".ini", WriteSet(*builtin));
    auto want = std::make_unique<SceneParamSet>();
    Expected(*builtin, *want);
    // Files hold exposure-ratio thresholds in 64ths: the built-in 1, 2, 4 ... cannot be written.
    for (auto &v : want->dynamic_fswdr.RatioLtoHThresh) v = v / 64 * 64;
    std::unique_ptr<SceneParamSetTable> sets;
    std::unique_ptr<SceneVideoModeTable> modes;
    std::string out;
    ASSERT_EQ(Load(sets, modes, &out), 0) << out.substr(0, 2000);
    for (int i = 0; i < 4; i++) EXPECT_EQ(FirstDifference(sets->sets[i], *want), "") << i;
    // What a set load reads of the built-in values is all of them but the unread modules and the DRC.
    EXPECT_EQ(sets->sets[0].dynamic_gamma.Table[3][256], 2145);
    EXPECT_EQ(sets->sets[0].static_3dnr._3DnrParam[11].words[551], 900);
}

}  // namespace
