/*
 * Checks the scene engine at two levels: pure helper functions with hand-computed numbers, and the
 * running engine against an emulated camera platform. The platform tests share a fixture that
 * brings the pipeline up before each test and takes it down in reverse order. They load the
 * built-in parameter sets, call into the engine, then read the ISP attributes back or search the
 * platform's call log for ISP "Set" calls. The log is cleared just before the action under test,
 * so what it holds belongs to that action. Engine state outlives a single call, which is why some
 * tests reset it or stop the threads explicitly.
 */
#include "hi_scene.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include "../platform/platform_rig.h"
#include "hi_scene_setparam.h"
#include "scene.h"
#include "scene_3dnr.h"
#include "scene_builtin.h"
#include "stderr_capture.h"

namespace {

TEST(SceneHelpers, Table)
{
    // The result is rounded, not cut: for 149 it is 10 + 10 * 49 / 100 = 14.9, which gives 15. The
    // signed variant below lands exactly: -10 - 6 * 3 / 6 = -13.
    EXPECT_EQ(SCENE_Interpolate(150, 100, 10, 200, 20), 15u);
    EXPECT_EQ(SCENE_Interpolate(149, 100, 10, 200, 20), 15u);
    EXPECT_EQ(SCENE_Interpolate(100, 100, 10, 200, 20), 10u);
    EXPECT_EQ(SCENE_Interpolate(250, 100, 10, 200, 20), 20u);
    EXPECT_EQ(SCENE_Interpolate(100, 100, 10, 100, 20), 10u);  // x0 equal to x1: no division
    EXPECT_EQ(SCENE_Interpolate(101, 100, 10, 100, 20), 20u);
    EXPECT_EQ(SCENE_InterpolateSigned(6, 3, -10, 9, -16), -13);  // negative words stay right
    // Arguments are start, target, step count and step index. Step 0 of 10 from 50 to 100 gives 50
    // + 5 + 1 = 56. Going up, the extra 1 is capped at the target, so step 9 gives 100. Going down
    // it is not: 100 - 50 - 1 = 49. Equal ends return the value even with a step count of 0.
    EXPECT_EQ(SCENE_TimeFilter(100, 50, 10, 9), 49u);
    EXPECT_EQ(SCENE_TimeFilter(50, 100, 10, 9), 100u);
    EXPECT_EQ(SCENE_TimeFilter(50, 100, 10, 0), 56u);
    EXPECT_EQ(SCENE_TimeFilter(7, 7, 0, 3), 7u);
    const HI_U32 thr[3] = {10, 20, 30};
    // 15 lies between 10 and 20 and yields the upper index, 1. A value above the last threshold
    // stays on the last index, and an empty table yields -1, which callers must not use as an
    // index.
    EXPECT_EQ(SCENE_GetLevelIndex(15, 3, thr), 1);
    EXPECT_EQ(SCENE_GetLevelIndex(99, 3, thr), 2);
    EXPECT_EQ(SCENE_GetLevelIndex(5, 0, thr), -1);
    const struct {
        HI_U32 iso;
        HI_S32 index;
    } iso[] = {{50, 50}, {71, 71}, {75, -3}, {100, 0}, {113, 1}, {142, 3}, {200, 6}, {400, 12}, {204800, 66}};
    // From ISO 100 upwards there are six steps per doubling: 200 is 6, 400 is 12, and 204800 is
    // eleven doublings, so 66. The two lowest inputs, 50 and 71, come back unchanged instead of as
    // a negative index.
    for (const auto &c : iso) EXPECT_EQ(SCENE_IsoToLogIndex(c.iso), c.index) << c.iso;
}

TEST(SceneHelpers, QpByBitsPerMb)
{
    VENC_RC_PARAM_S rc{};
    SCENE_SetQpByBitsPerMb(1920, 1080, 2048, 265, &rc);
    EXPECT_EQ(rc.stParamH265AVbr.u32MinIQp, 26u);
    EXPECT_EQ(rc.stParamH265AVbr.u32MinQp, 28u);
    EXPECT_EQ(rc.stParamH265AVbr.u32MaxQp, 42u);
    EXPECT_EQ(rc.stParamH265AVbr.u32MaxIQp, 42u);
    EXPECT_EQ(rc.stParamH265AVbr.s32MaxReEncodeTimes, 2);
    SCENE_SetQpByBitsPerMb(1920, 1080, 2048, 96, &rc);
    EXPECT_EQ(rc.stParamH265AVbr.u32MinIQp, 27u);  // H.264 rows
    SCENE_SetQpByBitsPerMb(0, 1080, 2048, 265, &rc);
    EXPECT_EQ(rc.stParamH265AVbr.u32MaxQp, 48u);  // no macroblock: the lowest row
}

TEST(Scene3dnrLevels, BetweenTwoLevels)
{
    auto m = std::make_unique<SceneStatic3dnr>();
    memset(m.get(), 0, sizeof *m);
    m->_3DNRCount = 2;
    m->IsoThresh[0] = 100;
    m->IsoThresh[1] = 200;
    for (int n = 0; n < SCENE_3DNR_NUMBERS; n++) {
        int w = Scene3dnrWordOfNumber(n);
        m->_3DnrParam[0].words[w] = 10;
        m->_3DnrParam[1].words[w] = 16;
    }
    m->_3DnrParam[0].words[656] = 1;  // mode
    m->_3DnrParam[1].words[656] = 2;
    m->_3DnrParam[0].words[45] = -10;  // a negative word
    m->_3DnrParam[1].words[45] = -16;
    Scene3dnrRecord r{};
    // ISO 142 is 42 hundredths of the way from 100 to 200, so a word moves from 10 to 10 + 6 *
    // 0.42 = 12.52, rounded to 13, and the negative word mirrors this to -13. Some words are not
    // blended but taken whole from one of the two levels.
    SCENE_Build3dnrRecord(*m, 142, &r);
    EXPECT_EQ(r.words[46], 13);
    EXPECT_EQ(r.words[45], -13);
    EXPECT_EQ(r.words[30], 10);   // nXsf6 from the lower level
    EXPECT_EQ(r.words[589], 10);  // ref
    EXPECT_EQ(r.words[352], 10);  // the last number of the SelRt row
    EXPECT_EQ(r.words[656], 2);   // mode from the upper level
    SCENE_Build3dnrRecord(*m, 90, &r);
    EXPECT_EQ(r.words[46], 10);
    m->_3DNRCount = 0;
    // The record still holds 10 from the build before, so the 0 shows that a build without levels
    // clears it.
    SCENE_Build3dnrRecord(*m, 142, &r);  // no level: nothing indexed
    EXPECT_EQ(r.words[46], 0);
}

// The camera's ISP and processing group on the emulated platform.
class SceneOnPlatform : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The reset comes first so that no state or log from an earlier test leaks in. If a step
        // fails here the test body is skipped, but TearDown still runs.
        PlatformTestResetAll();
        ASSERT_EQ(rig::InitSys(1920 * 1080 * 2, 1280 * 720 * 2), 0);
        ASSERT_EQ(vi.Start(), 0);
        VPSS_CHN_ATTR_S chns[3] = {rig::VpssChn(1280, 720), rig::VpssChn(640, 480), rig::VpssChn(640, 480)};
        bool enable[3] = {true, false, false};
        ASSERT_EQ(rig::StartGroup(chns, enable), 0);
    }
    void TearDown() override
    {
        // The engine goes first, since its threads use the ISP and the group that the next lines
        // take down.
        HI_SCENE_Deinit();
        rig::StopGroup();
        vi.Stop();
        HI_MPI_SYS_Exit();
        HI_MPI_VB_Exit();
    }
    static std::unique_ptr<SceneParamSetTable> Builtin()
    {
        auto t = std::make_unique<SceneParamSetTable>();
        memset(t.get(), 0, sizeof *t);
        // The writer takes no set number, so the sets are identical. Parsing works on the 3DNR
        // data just written, so it has to come second.
        for (auto &s : t->sets) {
            SceneWriteBuiltinSet(&s);
            Parse3dnrParamTexts(&s.static_3dnr);
        }
        return t;
    }
    rig::Vi vi;
};

std::set<std::string> ThreadNames()
{
    std::set<std::string> names;
    DIR *d = opendir("/proc/self/task");
    // A failed opendir leaves the loop unentered and the set empty. A thread that ends between
    // readdir and the open only adds an empty name.
    while (dirent *e = d ? readdir(d) : nullptr) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string n;
        std::getline(f, n);
        names.insert(n);
    }
    if (d) closedir(d);
    return names;
}

TEST_F(SceneOnPlatform, StartAppliesTheStaticSettingsAndStopEndsTheThreads)
{
    ASSERT_EQ(StartSceneAuto(), 0);
    // The threads name themselves as they start.
    std::set<std::string> names;
    // Polls for at most 200 rounds of 5 ms, about one second, and leaves early once both names are
    // there.
    for (int i = 0; i < 200 && !(names.count("HI_SCENE_Normal") && names.count("hi_AutoVenc")); i++) {
        usleep(5000);
        names = ThreadNames();
    }
    EXPECT_TRUE(names.count("HI_SCENE_Normal"));  // 15 characters of "HI_SCENE_NormalThread"
    EXPECT_TRUE(names.count("HI_SCENE_Lumina"));
    EXPECT_TRUE(names.count("hi_AutoVenc"));
    // rfind with position 0 matches only at the start of the string, so npos means "does not begin
    // with". The prefix has 15 characters, as many as Linux keeps of a thread name.
    for (const auto &n : names) EXPECT_EQ(n.rfind("HI_SCENE_NotLin", 0), std::string::npos) << "linear mode";
    EXPECT_TRUE(SceneThreadRunning(0));
    EXPECT_FALSE(SceneThreadRunning(2));

    ISP_EXPOSURE_ATTR_S exp{};
    ASSERT_EQ(HI_MPI_ISP_GetExposureAttr(0, &exp), 0);
    EXPECT_EQ(exp.stAuto.u8Speed, 64);
    EXPECT_EQ(exp.stAuto.u8Tolerance, 2);
    ISP_AE_ROUTE_EX_S route{};
    ASSERT_EQ(HI_MPI_ISP_GetAERouteAttrEx(0, &route), 0);
    EXPECT_EQ(route.u32TotalNum, 5u);
    EXPECT_EQ(route.astRouteExNode[4].u32IspDgain, 2048u);
    auto sharpen = std::make_unique<ISP_SHARPEN_ATTR_S>();
    ASSERT_EQ(HI_MPI_ISP_GetIspSharpenAttr(0, sharpen.get()), 0);
    EXPECT_EQ(sharpen->stAuto.au16TextureStr[0][5], 491);
    EXPECT_EQ(sharpen->stAuto.au8OverShoot[10], 40);
    ISP_CSC_ATTR_S csc{};
    ASSERT_EQ(HI_MPI_ISP_GetCSCAttr(0, &csc), 0);
    EXPECT_EQ(csc.u8Luma, 52);
    EXPECT_EQ(csc.u8Contr, 42);
    ISP_COLORMATRIX_ATTR_S ccm{};
    ASSERT_EQ(HI_MPI_ISP_GetCCMAttr(0, &ccm), 0);
    EXPECT_EQ(ccm.stAuto.u16CCMTabNum, 3);
    EXPECT_EQ(ccm.stAuto.astCCMTab[0].au16CCM[1], 0x8000 | 199);

    StopSceneAuto();
    EXPECT_FALSE(SceneThreadRunning(0));
    for (const auto &n : ThreadNames()) EXPECT_EQ(n.rfind("HI_SCENE", 0), std::string::npos) << n;
    // Cleared after the stop, so that calls made while the threads ran do not count. A thread
    // still tuning would show up during the 100 ms wait.
    PlatformTestClearCallLog();
    usleep(100000);
    for (const auto &c : PlatformTestCallLog()) EXPECT_EQ(c.rfind("HI_MPI_ISP_Set", 0), std::string::npos) << c;
    // StopSceneAuto has already deinitialised the engine, so a second call reports that.
    EXPECT_EQ(HI_SCENE_Deinit(), static_cast<HI_S32>(HI_SCENE_ENOTINIT));
}

struct ModeCase {
    const char *name;
    int position;
    ScenePipeAttr pipe;
    uint32_t sceneMode;
    HI_S32 want;
};

TEST_F(SceneOnPlatform, SceneModeIsCheckedBeforeAnythingIsApplied)
{
    auto table = Builtin();
    ASSERT_EQ(HI_SCENE_Init(table.get()), 0);
    EXPECT_EQ(HI_SCENE_Init(table.get()), static_cast<HI_S32>(HI_SCENE_EINITIALIZED));
    // The accepted case must stay last: the pipe count checked after the loop reads the mode it
    // leaves behind. Its handle, parameter index and pipe type would each be refused if the entry
    // were enabled.
    const ModeCase cases[] = {
        {"handle not its position", 2, {1, 0, 3, 0, 0, 0, 0, 0, 1}, 0, static_cast<HI_S32>(HI_SCENE_EINVAL)},
        {"parameter index 4", 0, {1, 0, 0, 0, 0, 0, 0, 4, 1}, 0, static_cast<HI_S32>(HI_SCENE_EOUTOFRANGE)},
        {"pipe type 2", 0, {1, 0, 0, 0, 0, 0, 0, 0, 2}, 0, static_cast<HI_S32>(HI_SCENE_EOUTOFRANGE)},
        {"main pipe 8", 0, {1, 8, 0, 0, 0, 0, 0, 0, 1}, 0, static_cast<HI_S32>(HI_SCENE_EINVAL)},
        {"scene mode 3", 0, {1, 0, 0, 0, 0, 0, 0, 0, 1}, 3, static_cast<HI_S32>(HI_SCENE_EINVAL)},
        {"disabled entries are not examined", 5, {0, 9, 7, 0, 0, 0, 0, 9, 9}, 0, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SceneVideoMode mode;
        memset(&mode, 0, sizeof mode);
        mode.SCENE_MODE = c.sceneMode;
        mode.pipes[c.position] = c.pipe;
        PlatformTestClearCallLog();
        EXPECT_EQ(HI_SCENE_SetSceneMode(&mode), c.want);
        if (c.want != 0) {
            for (const auto &call : PlatformTestCallLog()) EXPECT_EQ(call.rfind("HI_MPI_ISP_Set", 0), std::string::npos);
        }
    }
    // Every entry off: accepted, nothing to tune, the threads only sleep.
    EXPECT_EQ(SceneMainPipeCount(), 0);
    EXPECT_EQ(HI_SCENE_Deinit(), 0);
}

TEST_F(SceneOnPlatform, NoiseReductionFollowsTheIso)
{
    auto table = Builtin();
    // Hands the sets to the engine without HI_SCENE_Init, so the test calls the tuning step itself
    // and no thread competes with it.
    ASSERT_EQ(SCENE_CopyParamSets(table.get(), 4), 0);
    struct {
        HI_U32 iso;
        HI_U16 first;
        HI_U8 shortStr, longStr;
    } cases[] = {{600, 68, 10, 3}, {100, 40, 5, 3}, {50, 40, 5, 3}, {2000, 75, 10, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.iso);
        ASSERT_EQ(HI_SCENE_SetDynamicNr(0, c.iso, c.iso, c.iso + 1, 0), 0);
        auto nr = std::make_unique<ISP_NR_ATTR_S>();
        ASSERT_EQ(HI_MPI_ISP_GetNRAttr(0, nr.get()), 0);
        EXPECT_EQ(nr->au16CoringRatio[0], c.first);
        EXPECT_EQ(nr->au8WDRFrameStr[0], c.shortStr);
        EXPECT_EQ(nr->au8WDRFrameStr[1], c.shortStr);
        EXPECT_EQ(nr->au8WDRFrameStr[3], c.longStr);
    }
    // An index above 3 does nothing.
    EXPECT_EQ(HI_SCENE_SetDynamicNr(0, 600, 600, 1, 7), 0);
}

TEST_F(SceneOnPlatform, VideoGammaMovesToTheNewTableInTenSteps)
{
    auto table = Builtin();
    ASSERT_EQ(SCENE_CopyParamSets(table.get(), 4), 0);
    const SceneDynamicGamma &g = table->sets[0].dynamic_gamma;
    // The move starts from the table remembered in the history, so a leftover from an earlier test
    // would change both the start and the number of steps.
    SCENE_ResetDynamicHistory();  // as at program start
    // Exposure 200000: the first falling threshold at least that is 286025, table 2.
    PlatformTestClearCallLog();
    ASSERT_EQ(HI_SCENE_SetDynamicVideoGamma(0, 0, 200000, 0, 0), 0);
    int sets = 0;
    for (const auto &c : PlatformTestCallLog()) sets += c.rfind("HI_MPI_ISP_SetGammaAttr", 0) == 0;
    EXPECT_EQ(sets, 10);
    auto a = std::make_unique<ISP_GAMMA_ATTR_S>();
    ASSERT_EQ(HI_MPI_ISP_GetGammaAttr(0, a.get()), 0);
    EXPECT_EQ(a->enCurveType, ISP_GAMMA_CURVE_USER_DEFINE);
    // Same arithmetic as SCENE_TimeFilter on its last step: 981 - 61 - 1 = 919.
    EXPECT_EQ(a->u16Table[64], 919);  // 981 in table 0, one above table 2's 920 when moving down
    // Only points that rise or stay level reach table 2 exactly, because the extra 1 is capped on
    // the way up. Falling points may end one below, so they are left out.
    for (int p = 0; p < 1025; p += 97) {
        if (g.Table[2][p] >= g.Table[0][p]) {
            EXPECT_EQ(a->u16Table[p], g.Table[2][p]) << p;
        }
    }
    // The same exposure again changes nothing.
    PlatformTestClearCallLog();
    ASSERT_EQ(HI_SCENE_SetDynamicVideoGamma(0, 0, 200000, 200000, 0), 0);
    for (const auto &c : PlatformTestCallLog()) EXPECT_EQ(c.rfind("HI_MPI_ISP_SetGammaAttr", 0), std::string::npos);
}

}  // namespace
