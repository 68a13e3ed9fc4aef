// What motion detection needs of the platform: the scene's box switched on and off by
// test control, and the MD channel's attributes in the call log.
#include <gtest/gtest.h>

#include <string>

#include "hi_platform.h"
#include "platform_testctl.h"

namespace {

// The whole reply is compared, newline included, so "box off" must give "ok 0" while "box stop"
// gives a bare "ok". An unknown word and a missing argument share one error text.
TEST(MotionScene, BoxRequests)
{
    PlatformTestResetAll();
    struct Case {
        const char *request;
        const char *answerStart;
    };
    for (const Case &c : {Case{"box off", "ok 0\n"}, Case{"box on", "ok 0\n"}, Case{"box stop", "ok\n"},
                          Case{"box move", "ok\n"}, Case{"box sideways", "error bad box\n"},
                          Case{"box", "error bad box\n"}}) {
        EXPECT_EQ(PlatformTestControlRequest(c.request), c.answerStart) << c.request;
    }
    PlatformTestResetAll();
}

TEST(MotionScene, CreateChnRecordsEveryAttribute)
{
    PlatformTestResetAll();
    ASSERT_EQ(HI_IVS_MD_Init(), 0);
    MD_ATTR_S a{};
    a.enAlgMode = MD_ALG_MODE_REF;
    a.enSadMode = IVE_SAD_MODE_MB_8X8;
    a.enSadOutCtrl = IVE_SAD_OUT_CTRL_THRESH;
    a.u32Width = 640;
    a.u32Height = 480;
    a.u16SadThr = 200;
    // The number 64/8 and the sizes above differ from one another, so two of these fields swapped
    // on the way to the log would change the line.
    a.stCclCtrl = {IVE_CCL_MODE_4C, 64, 8};
    a.stAddCtrl = {0x8000, 0x8000};
    // Cleared after Init so that the create call is the single entry, log[0].
    PlatformTestClearCallLog();
    ASSERT_EQ(HI_IVS_MD_CreateChn(0, &a), 0);
    auto log = PlatformTestCallLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], "HI_IVS_MD_CreateChn chn=0 size=640x480 alg=1 sad=1 thr=200 outctl=4 ccl=0/64/8 add=32768/32768");
    EXPECT_EQ(HI_IVS_MD_CreateChn(0, &a), HI_ERR_IVE_EXIST);
    // Exit is called with channel 0 still created; the counter shows it takes the channel along.
    EXPECT_EQ(HI_IVS_MD_Exit(), 0);
    EXPECT_EQ(PlatformTestCounters().mdChns, 0);
    PlatformTestResetAll();
}

}  // namespace
