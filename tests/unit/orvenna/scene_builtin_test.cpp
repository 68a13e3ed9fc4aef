/*
 * Checks the built-in scene parameters and the two text parsers behind them. The generated source
 * is compared with a fresh run of its generator, and the set it writes is then tested by single
 * values, by the shape of its curves and by building it twice. The 3DNR settings exist as texts,
 * which are scanned into records and formatted back to prove that no number is lost. The number
 * list parser is tested on its own with small arrays. Most tests start from BuiltinSet, which
 * fills a zeroed set and then parses the 3DNR texts.
 */
#include "scene_builtin.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "scene_3dnr.h"

namespace {

// The set lives on the heap because it is large: its dynamic gamma tables alone hold 6 * 1025
// entries. The memset also clears padding bytes, which the bytewise comparison of two sets relies
// on. The texts are parsed last, once the set has been written.
std::unique_ptr<SceneParamSet> BuiltinSet()
{
    auto s = std::make_unique<SceneParamSet>();
    memset(s.get(), 0, sizeof *s);
    SceneWriteBuiltinSet(s.get());
    s->static_3dnr._3DNRCount = s->static_3dnr._3DNRCount;  // written by the generated code
    Parse3dnrParamTexts(&s->static_3dnr);
    return s;
}

// A file that cannot be opened gives an empty string, so a missing source appears as a mismatch in
// the comparison.
std::string ReadFile(const std::string &path)
{
    std::ifstream f(path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// Runs the generator into the build directory, so the checked-in file stays untouched whatever the
// result. It needs python3 on the path.
TEST(SceneBuiltin, GeneratedSourceIsCurrent)
{
    const std::string out = std::string(PANEL_BINARY_DIR) + "/scene_builtin_data.regen.cpp";
    const std::string cmd = "python3 " PANEL_SOURCE_DIR "/tools/scene_builtin_gen.py " PANEL_SOURCE_DIR " " + out;
    ASSERT_EQ(system(cmd.c_str()), 0);
    // Compared inside EXPECT_TRUE, so that a mismatch prints the hint below and not both files in
    // full.
    EXPECT_TRUE(ReadFile(out) == ReadFile(PANEL_SOURCE_DIR "/orvenna/scene_auto/scene_builtin_data.cpp"))
        << "run tools/scene_builtin_gen.py . orvenna/scene_auto/scene_builtin_data.cpp";
    remove(out.c_str());
}

TEST(SceneBuiltin, SpotValues)
{
    auto s = BuiltinSet();
    EXPECT_EQ(s->module_state.bStaticAE, 1u);
    EXPECT_EQ(s->module_state.bDebug, 0u);
    EXPECT_EQ(s->module_state.bDyanamic3DNR, 1u);
    EXPECT_EQ(s->static_ae.AutoSpeed, 64);
    EXPECT_EQ(s->static_ae.AutoTolerance, 2);
    EXPECT_EQ(s->static_aerouteex.RouteEXDGain[6], 1024u);
    EXPECT_EQ(s->static_aerouteex.RouteEXDGain[9], 38577u);
    EXPECT_EQ(s->static_aeweight.ExpWeight[6][4], 2);
    EXPECT_EQ(s->static_aeweight.ExpWeight[4][4], 1);
    EXPECT_EQ(s->static_aeweight.ExpWeight[10][11], 2);
    // Negative values are stored in different ways. Here and in ParamRedA it is two's complement,
    // so -17 in 16 bits is 65519, while the colour matrix sets bit 15 beside the magnitude: -168
    // becomes 0x80A8.
    EXPECT_EQ(s->static_awb.AutoCurvePara[5], static_cast<uint32_t>(-123691));
    EXPECT_EQ(s->static_awb.AutoCbMin[15], 28);
    EXPECT_EQ(s->static_ccm.AutoCCMTable[0][1], 0x8000 | 168);  // sign-magnitude
    EXPECT_EQ(s->static_ccm.AutoCCMTable[3][0], 535);
    EXPECT_EQ(s->static_globalcac.ParamRedA, static_cast<uint16_t>(-17));
    EXPECT_EQ(s->static_dehaze.DehazeLut[0], 57);
    EXPECT_EQ(s->static_dehaze.DehazeLut[255], 255);
    EXPECT_EQ(s->static_drc.DRCToneMappingValue[9], 31999);
    EXPECT_EQ(s->static_drc.DRCToneMappingValue[199], 65283);
    EXPECT_EQ(s->static_pregamma.Table[128], 97895u);
    EXPECT_EQ(s->static_pregamma.Table[256], 1048575u);
    EXPECT_EQ(s->static_sharpen.AutoTextureStr[0][5], 491);
    EXPECT_EQ(s->static_sharpen.AutoTextureStr[12][0], 355);
    EXPECT_EQ(s->static_sharpen.AutoEdgeStr[31][15], 326);
    EXPECT_EQ(s->dynamic_fswdr.MdThrLowGain[3][0], 24);
    EXPECT_EQ(s->dynamic_fswdr.MdThrHigGain[8][4], 255);
    EXPECT_EQ(s->dynamic_fswdr.RatioLtoHThresh[10], 64u);  // stored as the numbers
    EXPECT_EQ(s->dynamic_drc.AutoStrength[6][5], 1023);
    EXPECT_EQ(s->dynamic_drc.AutoStrength[6][6], 0);
    EXPECT_EQ(s->dynamic_gamma.Table[3][256], 2145);
    EXPECT_EQ(s->dynamic_gamma.Table[2][64], 920);
    EXPECT_EQ(s->dynamic_gamma.Table[5][1024], 4095);
    EXPECT_EQ(s->dynamic_gamma.Table[4][384], 2646);
    // Tables 0 and 1 are equal throughout. All six share their tail from entry 376 to 1024, which
    // is 649 entries or 1298 bytes, so Table[4][384] above is also the value of the other five.
    EXPECT_EQ(memcmp(s->dynamic_gamma.Table[0], s->dynamic_gamma.Table[1], sizeof s->dynamic_gamma.Table[0]), 0);
    for (int r = 1; r < 6; r++)
        EXPECT_EQ(memcmp(&s->dynamic_gamma.Table[0][376], &s->dynamic_gamma.Table[r][376], (1025 - 376) * 2), 0) << r;
    EXPECT_EQ(s->dynamic_nr.CoringRatio[0][3], 100);
    EXPECT_EQ(s->dynamic_nr.CoringRatio[3][1], 90);
    EXPECT_EQ(s->dynamic_linear_drc.DetailAdjustFactor[9], 15);
    EXPECT_EQ(s->static_3dnr.IsoThresh[11], 204800u);
    // The modules that keep every field 0.
    SceneStaticVenc venc{};
    EXPECT_EQ(memcmp(&s->static_venc, &venc, sizeof venc), 0);
    EXPECT_EQ(s->dynamic_ca.CACount, 0u);
}

// Equal neighbours are allowed, a drop is not. A wrong or misplaced number in the middle of a
// curve usually breaks this order, even where no spot value looks.
TEST(SceneBuiltin, CurvesRise)
{
    auto s = BuiltinSet();
    for (int r = 0; r < 6; r++)
        for (int i = 1; i < 1025; i++) ASSERT_GE(s->dynamic_gamma.Table[r][i], s->dynamic_gamma.Table[r][i - 1]) << r << ":" << i;
    for (int i = 1; i < 200; i++) {
        ASSERT_GE(s->static_drc.DRCToneMappingValue[i], s->static_drc.DRCToneMappingValue[i - 1]);
        ASSERT_GE(s->dynamic_drc.DRCTMValueLow[i], s->dynamic_drc.DRCTMValueLow[i - 1]);
        ASSERT_GE(s->dynamic_drc.DRCTMValueHigh[i], s->dynamic_drc.DRCTMValueHigh[i - 1]);
    }
    for (int i = 1; i < 257; i++) ASSERT_GE(s->static_pregamma.Table[i], s->static_pregamma.Table[i - 1]);
}

TEST(SceneBuiltin, FourSetsAreEqual)
{
    auto a = BuiltinSet(), b = BuiltinSet();
    // Compares raw bytes, so any field the two builds leave different counts, including one the
    // spot values do not name.
    EXPECT_EQ(memcmp(a.get(), b.get(), sizeof(SceneParamSet)), 0);
}

TEST(SceneBuiltin, ThreeDnrTextsScanWhole)
{
    const std::string prefix = "-nXsf1       7:  0:128 |     10:  0:128 |     15:  0:128 |";
    // rfind with position 0 can match at the start alone, which makes this a test for the prefix.
    // Its spacing matters, since the formatted text must later equal the original character by
    // character.
    EXPECT_EQ(std::string(SceneBuiltin3dnrText(0)).rfind(prefix, 0), 0u);
    EXPECT_EQ(SceneBuiltin3dnrText(12), nullptr);
    int same = 0;
    Scene3dnrRecord first{};
    Scene3dnrScan(SceneBuiltin3dnrText(0), &first);
    Scene3dnrRecord levels[12];
    for (int l = 0; l < 12; l++) {
        SCOPED_TRACE(l);
        Scene3dnrRecord r{};
        Scene3dnrScan(SceneBuiltin3dnrText(l), &r);
        EXPECT_EQ(Scene3dnrFormat(r), SceneBuiltin3dnrText(l));  // every number converted
        levels[l] = r;
    }
    for (int n = 0; n < SCENE_3DNR_NUMBERS; n++) {
        int w = Scene3dnrWordOfNumber(n);
        bool all = true;
        // A number counts as shared when its word is the same in all 12 levels; 198 of them are. A
        // changed count means that a level gained or lost a difference.
        for (int l = 1; l < 12; l++) all = all && levels[l].words[w] == first.words[w];
        same += all;
    }
    EXPECT_EQ(same, 198);
    const int sfc[12] = {5, 5, 16, 24, 24, 36, 48, 128, 255, 255, 255, 255};
    const int math[12] = {80, 80, 80, 80, 80, 120, 120, 200, 300, 450, 700, 900};
    for (int l = 0; l < 12; l++) {
        EXPECT_EQ(levels[l].words[652], sfc[l]);
        EXPECT_EQ(levels[l].words[551], math[l]);
        EXPECT_EQ(levels[l].words[552], math[l]);
    }
}

struct ListCase {
    const char *name;
    const char *text;
    int32_t count, width;
    // Held as 64-bit values so that one table can serve elements of 1, 4 and 8 bytes.
    int64_t want[5];  // elements after the walk; the array starts as 99
};

TEST(SceneParseNumberList, Table)
{
    // The list is aligned to the end of the array: "1,2,3" with count 5 lands in elements 2 to 4,
    // and with count 2 the 1 falls away. With width 1, 300 keeps its low byte, 300 - 256 = 44. The
    // 99s behind the count show that nothing is written past it.
    const ListCase cases[] = {
        {"fills the last elements", "1,2,3", 5, 4, {99, 99, 1, 2, 3}},
        {"drops the first ones", "1,2,3", 2, 4, {2, 3, 99, 99, 99}},
        {"exactly the count", "1,2,3", 3, 4, {1, 2, 3, 99, 99}},
        {"a single number stores nothing", "7", 3, 4, {99, 99, 99, 99, 99}},
        {"a leading comma alone", ",5", 3, 4, {99, 99, 5, 99, 99}},
        {"a leading comma and more", ",5,7", 3, 4, {99, 0, 7, 99, 99}},
        {"width 1 keeps the low bits", "300,1", 2, 1, {44, 1, 99, 99, 99}},
        {"width 8 widens the sign", "-1,2", 2, 8, {-1, 2, 99, 99, 99}},
        {"other widths store nothing", "1,2", 2, 3, {99, 99, 99, 99, 99}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One buffer seen at three element widths. The unsupported width 3 is filled and read as
        // 32-bit, so a stray write would disturb its 99s.
        union {
            uint8_t u8[5];
            int32_t i32[5];
            int64_t i64[5];
        } dst;
        for (int i = 0; i < 5; i++) {
            if (c.width == 1) dst.u8[i] = 99;
            else if (c.width == 8) dst.i64[i] = 99;
            else dst.i32[i] = 99;
        }
        // A copy, because the parser is given a writable buffer and the literals in the table must
        // not be modified.
        std::string text = c.text;
        SceneParseNumberList(text.data(), &dst, c.count, 0, c.width);
        for (int i = 0; i < 5; i++) {
            int64_t got = c.width == 1 ? dst.u8[i] : c.width == 8 ? dst.i64[i] : dst.i32[i];
            EXPECT_EQ(got, c.want[i]) << i;
        }
    }
}

}  // namespace
