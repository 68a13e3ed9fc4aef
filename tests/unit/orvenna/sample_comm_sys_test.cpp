// Media system of the sample layer on the emulated platform: picture sizes,
// SYS/VB bring-up and exit, the bind helpers, the register helpers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_layer_test.h"

using ::testing::ContainsRegex;
using ::testing::HasSubstr;

namespace {

// Everything not set here stays zero from the braces. The count of 2 is also what the bring-up
// test expects to find again in the vbPools counter, so a change here must be followed there.
VB_CONFIG_S TwoPools()
{
    VB_CONFIG_S cfg{};
    cfg.u32MaxPoolCnt = 2;
    cfg.astCommPool[0].u64BlkSize = 1382400;
    cfg.astCommPool[0].u32BlkCnt = 3;
    cfg.astCommPool[1].u64BlkSize = 460800;
    cfg.astCommPool[1].u32BlkCnt = 3;
    return cfg;
}

class SampleSys : public PlatformResetTest {};

}  // namespace

// ------------------------------------------------------------ picture sizes

TEST(SamplePicSize, EveryCodeGivesItsWidthAndHeight)
{
    // Rows are kept in code order without gaps. Codes 1 and 3 both give 640x360, so a size can't
    // be turned back into a single code.
    struct Case {
        int32_t code;
        uint32_t width, height;
    };
    const Case cases[] = {
        {0, 352, 288},    {1, 640, 360},    {2, 640, 480},    {3, 640, 360},    {4, 720, 576},
        {5, 720, 480},    {6, 1280, 720},   {7, 1920, 1080},  {8, 2304, 1296},  {9, 2592, 1520},
        {10, 2592, 1536}, {11, 2592, 1944}, {12, 2688, 1520}, {13, 2688, 1536}, {14, 2688, 1944},
        {15, 2716, 1524}, {16, 3840, 2160}, {17, 4096, 2160}, {18, 3000, 3000}, {19, 4000, 3000},
        {20, 7680, 4320}, {21, 3840, 8640},
    };
    // A code added to the table without a row here stops the test. It also keeps the indexing
    // below in range: the 22 rows carry codes 0 to 21, and the table must have just as many
    // entries.
    ASSERT_EQ(std::size(cases), static_cast<size_t>(kSamplePicSizeCount));
    for (const Case &c : cases) {
        // Starting from 0x0, a call that returned 0 without filling the record would fail both
        // comparisons.
        SIZE_S size{0, 0};
        ASSERT_EQ(SAMPLE_COMM_SYS_GetPicSize(c.code, &size), 0) << c.code;
        EXPECT_EQ(size.u32Width, c.width) << "code " << c.code;
        EXPECT_EQ(size.u32Height, c.height) << "code " << c.code;
        // The code has to equal its own position, so the table may be indexed directly and its
        // rows can't be reordered.
        EXPECT_EQ(kSamplePicSizes[c.code].code, c.code);
    }
}

TEST(SamplePicSize, UnknownCodeLeavesTheRecordAlone)
{
    // 22 is the first value past the last code and -1 the last one before the first. The two
    // extremes catch a range check that does arithmetic on the code.
    for (int32_t code : {-1, 22, 23, 1000, INT_MIN, INT_MAX}) {
        // No picture size is 11 or 13 in either direction, so a write to either field shows, even
        // if the call still returns -1.
        SIZE_S size{11, 13};
        EXPECT_EQ(SAMPLE_COMM_SYS_GetPicSize(code, &size), -1) << code;
        EXPECT_EQ(size.u32Width, 11u) << code;
        EXPECT_EQ(size.u32Height, 13u) << code;
    }
    // Code 6 is valid, which leaves the null record as the only ground for refusal.
    EXPECT_EQ(SAMPLE_COMM_SYS_GetPicSize(6, nullptr), -1);
}

// ------------------------------------------------------------- bring-up

TEST_F(SampleSys, InitWithoutConfigExitsSysAndVbFirstThenRefuses)
{
    // One capture spans both calls, so the two messages are told apart by the helper name in
    // brackets.
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_SYS_Init(nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_SYS_InitWithVbSupplement(nullptr, 1), -1);
    const std::string text = out.Text();
    // The digits after the bracket are matched only as a number, so the message may move within
    // its source without breaking the test. The rest must match letter for letter.
    EXPECT_THAT(text, ContainsRegex(R"(\[SAMPLE_COMM_SYS_Init\]-[0-9]+: input parameter is null, it is invaild!)"));
    EXPECT_THAT(text, ContainsRegex(
                          R"(\[SAMPLE_COMM_SYS_InitWithVbSupplement\]-[0-9]+: input parameter is null, it is invaild!)"));
    const auto log = PlatformTestCallLog();
    const int sysExit = FindOp(log, "HI_MPI_SYS_Exit");
    // This has to stop the test on a miss: with sysExit at -1, a VB exit anywhere in the log would
    // satisfy the comparison below.
    ASSERT_GE(sysExit, 0);
    EXPECT_GT(FindOp(log, "HI_MPI_VB_Exit", sysExit), sysExit);
    // The log still holds both refused calls, so these two checks show that neither helper got as
    // far as configuring or starting VB.
    EXPECT_EQ(FindLine(log, "HI_MPI_VB_SetConf"), -1);
    EXPECT_EQ(FindOp(log, "HI_MPI_VB_Init"), -1);
}

TEST_F(SampleSys, InitAndExitLeaveNothingBehind)
{
    const VB_CONFIG_S cfg = TwoPools();
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&cfg), 0);
    // The counters are the platform's view of what is open, independent of the return value
    // checked above.
    PlatformCounters c = PlatformTestCounters();
    EXPECT_EQ(c.sysInited, 1);
    EXPECT_EQ(c.vbInited, 1);
    EXPECT_EQ(c.vbPools, 2);

    // Bring-up itself begins with a SYS and a VB exit, as the null-config test shows. Without
    // clearing the log, the searches below could find those instead of the ones made by the
    // shutdown.
    PlatformTestClearCallLog();
    SAMPLE_COMM_SYS_Exit();
    const auto log = PlatformTestCallLog();
    const int sysExit = FindOp(log, "HI_MPI_SYS_Exit");
    const int modPool = FindLine(log, "HI_MPI_VB_ExitModCommPool uid=4");
    // The search must take the whole call name. HI_MPI_VB_ExitModCommPool begins with the same
    // letters, and a prefix match would give modPool again and fail the strict order below.
    const int vbExit = FindOp(log, "HI_MPI_VB_Exit");
    ASSERT_GE(sysExit, 0);
    EXPECT_GT(modPool, sysExit);
    EXPECT_GT(vbExit, modPool);
    // Total() has to be zero after the exit, so anything left open fails the test, and the
    // streamed text tells what it was.
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(SampleSys, SupplementMaskReachesThePlatform)
{
    const VB_CONFIG_S cfg = TwoPools();
    ASSERT_EQ(SAMPLE_COMM_SYS_InitWithVbSupplement(&cfg, VB_SUPPLEMENT_JPEG_MASK), 0);
    const auto log = PlatformTestCallLog();
    // The mask passed to the helper is looked up in the logged call, where it appears as 0x1. The
    // VB init must come later in the log, so the supplement is in place before VB starts.
    const int sup = FindLine(log, "HI_MPI_VB_SetSupplementConfig mask=0x1");
    ASSERT_GE(sup, 0);
    EXPECT_GT(FindOp(log, "HI_MPI_VB_Init", sup), sup);
    SAMPLE_COMM_SYS_Exit();
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
}

TEST_F(SampleSys, FailedStepsReportTheirTextAndOnlyPlainInitUndoesVb)
{
    struct Case {
        // This is the platform call that is made to fail, while text is what the helper prints.
        // They need not agree: the first row breaks HI_MPI_VB_SetConfig but expects
        // HI_MPI_VB_SetConf in the message.
        const char *op;
        bool supplement;
        const char *text;
        int vbLeft;  // VB still initialised after the failure
    };
    // The two HI_MPI_SYS_Init rows differ only in the helper. Plain init takes VB down again and
    // leaves 0, while the supplement variant returns with VB still up and leaves 1, so its caller
    // has to run the exit.
    const Case cases[] = {
        {"HI_MPI_VB_SetConfig", false, "HI_MPI_VB_SetConf failed!", 0},
        {"HI_MPI_VB_Init", false, "HI_MPI_VB_Init failed!", 0},
        {"HI_MPI_SYS_Init", false, "HI_MPI_SYS_Init failed!", 0},
        {"HI_MPI_VB_SetSupplementConfig", true, "HI_MPI_VB_SetSupplementConf failed!", 0},
        {"HI_MPI_SYS_Init", true, "HI_MPI_SYS_Init failed!", 1},
    };
    for (const Case &c : cases) {
        // The rows share one test body, so each needs its own reset. Otherwise a fault or a VB
        // left over from one row would carry into the next.
        PlatformTestResetAll();
        PlatformTestInjectFault(c.op, 1, HI_ERR_SYS_NOMEM);
        const VB_CONFIG_S cfg = TwoPools();
        StdoutCapture out;
        const int32_t ret = c.supplement ? SAMPLE_COMM_SYS_InitWithVbSupplement(&cfg, 1) : SAMPLE_COMM_SYS_Init(&cfg);
        const std::string text = out.Text();
        // The helpers return plain -1 for each failing step; which step it was can be read only
        // from the printed text.
        EXPECT_EQ(ret, -1) << c.op;
        EXPECT_THAT(text, HasSubstr(std::string("]-")));
        EXPECT_THAT(text, HasSubstr(std::string(": ") + c.text)) << c.op;
        EXPECT_EQ(PlatformTestCounters().vbInited, c.vbLeft) << c.op << " supplement " << c.supplement;
        EXPECT_EQ(PlatformTestCounters().sysInited, 0) << c.op;
        // The last row leaves VB initialised, and this exit is what ends it.
        SAMPLE_COMM_SYS_Exit();
    }
}

TEST_F(SampleSys, ExitWithoutAnyDisplayStillExitsEverything)
{
    const VB_CONFIG_S cfg = TwoPools();
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&cfg), 0);
    // Nothing but the bring-up has run, so the exit meets parts that were never started and must
    // still return 0 and clear the rest.
    EXPECT_EQ(SAMPLE_COMM_SYS_Exit(), 0);
    EXPECT_EQ(PlatformTestCounters().Total(), 0) << PlatformTestCountersText();
    // A second exit has nothing left to undo and reports nothing.
    StdoutCapture out;
    SAMPLE_COMM_SYS_Exit();
    EXPECT_EQ(out.Text(), "");
}

// ------------------------------------------------------------- bindings

namespace {

// The helpers take between two and four arguments, so each row wraps its calls in functions
// without arguments. In src and dst the first number is the module and the other two come from the
// helper's arguments or are 0.
struct BindCase {
    const char *bindHelper;
    std::function<int32_t()> bind;
    std::function<int32_t()> unbind;
    const char *src;  // as the platform logs it
    const char *dst;
    // When this is null, unbindText is null as well, and the failure test expects no output at all
    // from that pair.
    const char *bindText;  // nullptr: no message
    const char *unbindText;
};

// Distinct argument values show which argument lands in which field.
std::vector<BindCase> BindCases()
{
    // The rows must follow the order of kSampleBindTable, which is compared by index. A single
    // argument may land in either place: SAMPLE_COMM_VI_Bind_VPSS(1, 2, 5) gives {7,5,0}, but
    // SAMPLE_COMM_VI_Bind_VENC(1, 2, 9) gives {8,0,9}. The VO to VO unbind is given only its
    // destination, yet the source of the earlier bind is expected in the log.
    return {
        {"SAMPLE_COMM_VI_Bind_VO", [] { return SAMPLE_COMM_VI_Bind_VO(1, 2, 3, 4); },
         [] { return SAMPLE_COMM_VI_UnBind_VO(1, 2, 3, 4); }, "{16,1,2}", "{15,3,4}", "HI_MPI_SYS_Bind(VI-VO)",
         "HI_MPI_SYS_UnBind(VI-VO)"},
        {"SAMPLE_COMM_VI_Bind_VPSS", [] { return SAMPLE_COMM_VI_Bind_VPSS(1, 2, 5); },
         [] { return SAMPLE_COMM_VI_UnBind_VPSS(1, 2, 5); }, "{16,1,2}", "{7,5,0}", "HI_MPI_SYS_Bind(VI-VPSS)",
         "HI_MPI_SYS_UnBind(VI-VPSS)"},
        {"SAMPLE_COMM_VI_Bind_VENC", [] { return SAMPLE_COMM_VI_Bind_VENC(1, 2, 9); },
         [] { return SAMPLE_COMM_VI_UnBind_VENC(1, 2, 9); }, "{16,1,2}", "{8,0,9}", "HI_MPI_SYS_Bind(VI-VENC)",
         "HI_MPI_SYS_UnBind(VI-VENC)"},
        {"SAMPLE_COMM_VPSS_Bind_AVS", [] { return SAMPLE_COMM_VPSS_Bind_AVS(3, 2, 7, 1); },
         [] { return SAMPLE_COMM_VPSS_UnBind_AVS(3, 2, 7, 1); }, "{7,3,2}", "{6,7,1}", "HI_MPI_SYS_Bind(VPSS-AVS)",
         "HI_MPI_SYS_UnBind(VPSS-AVS)"},
        {"SAMPLE_COMM_VPSS_Bind_VO", [] { return SAMPLE_COMM_VPSS_Bind_VO(3, 2, 1, 6); },
         [] { return SAMPLE_COMM_VPSS_UnBind_VO(3, 2, 1, 6); }, "{7,3,2}", "{15,1,6}", "HI_MPI_SYS_Bind(VPSS-VO)",
         "HI_MPI_SYS_UnBind(VPSS-VO)"},
        {"SAMPLE_COMM_VPSS_Bind_VENC", [] { return SAMPLE_COMM_VPSS_Bind_VENC(3, 2, 11); },
         [] { return SAMPLE_COMM_VPSS_UnBind_VENC(3, 2, 11); }, "{7,3,2}", "{8,0,11}",
         "HI_MPI_SYS_Bind(VPSS-VENC)", "HI_MPI_SYS_UnBind(VPSS-VENC)"},
        {"SAMPLE_COMM_AVS_Bind_AVS", [] { return SAMPLE_COMM_AVS_Bind_AVS(4, 1, 5, 2); },
         [] { return SAMPLE_COMM_AVS_UnBind_AVS(4, 1, 5, 2); }, "{6,4,1}", "{6,5,2}", "HI_MPI_SYS_Bind(AVS-AVS)",
         "HI_MPI_SYS_UnBind(AVS-AVS)"},
        {"SAMPLE_COMM_AVS_Bind_VPSS", [] { return SAMPLE_COMM_AVS_Bind_VPSS(4, 1, 6); },
         [] { return SAMPLE_COMM_AVS_UnBind_VPSS(4, 1, 6); }, "{6,4,1}", "{7,6,0}", "HI_MPI_SYS_Bind(AVS-VPSS)",
         "HI_MPI_SYS_UnBind(AVS-VPSS)"},
        {"SAMPLE_COMM_AVS_Bind_VENC", [] { return SAMPLE_COMM_AVS_Bind_VENC(4, 1, 12); },
         [] { return SAMPLE_COMM_AVS_UnBind_VENC(4, 1, 12); }, "{6,4,1}", "{8,0,12}",
         "HI_MPI_SYS_Bind(AVS-VENC)", "HI_MPI_SYS_UnBind(AVS-VENC)"},
        {"SAMPLE_COMM_AVS_Bind_VO", [] { return SAMPLE_COMM_AVS_Bind_VO(4, 1, 2, 8); },
         [] { return SAMPLE_COMM_AVS_UnBind_VO(4, 1, 2, 8); }, "{6,4,1}", "{15,2,8}", "HI_MPI_SYS_Bind(AVS-VO)",
         "HI_MPI_SYS_UnBind(AVS-VO)"},
        {"SAMPLE_COMM_VDEC_Bind_VPSS", [] { return SAMPLE_COMM_VDEC_Bind_VPSS(13, 4); },
         [] { return SAMPLE_COMM_VDEC_UnBind_VPSS(13, 4); }, "{5,0,13}", "{7,4,0}", "HI_MPI_SYS_Bind(VDEC-VPSS)",
         "HI_MPI_SYS_UnBind(VDEC-VPSS)"},
        {"SAMPLE_COMM_VO_Bind_VO", [] { return SAMPLE_COMM_VO_Bind_VO(1, 5, 2, 7); },
         [] { return SAMPLE_COMM_VO_UnBind_VO(2, 7); }, "{15,1,5}", "{15,2,7}", nullptr, nullptr},
    };
}

}  // namespace

TEST(SampleBindTable, RowsNameTheHelpersModulesAndTexts)
{
    const auto cases = BindCases();
    // Equal counts are required before the loop, since it indexes the table by the number of rows
    // listed here.
    ASSERT_EQ(cases.size(), static_cast<size_t>(kSampleBindRowCount));
    for (size_t i = 0; i < cases.size(); ++i) {
        const SampleBindRow &row = kSampleBindTable[i];
        EXPECT_STREQ(row.bindHelper, cases[i].bindHelper);
        // Whether a text is present is compared first, so a row with a text on one side only fails
        // here and the string comparisons below never see a null pointer.
        EXPECT_EQ(row.bindText == nullptr, cases[i].bindText == nullptr) << row.bindHelper;
        if (row.bindText && cases[i].bindText) {
            EXPECT_STREQ(row.bindText, cases[i].bindText);
            EXPECT_STREQ(row.unbindText, cases[i].unbindText);
        }
        std::string unbind = cases[i].bindHelper;
        // The underscore on each side keeps the match to the verb. SAMPLE_COMM_VI_Bind_VO becomes
        // SAMPLE_COMM_VI_UnBind_VO, with the six characters of _Bind_ replaced.
        unbind.replace(unbind.find("_Bind_"), 6, "_UnBind_");
        EXPECT_EQ(row.unbindHelper, unbind);
    }
}

TEST_F(SampleSys, EachBindHelperFillsSourceThenDestinationAndItsUnbindUndoesIt)
{
    const VB_CONFIG_S cfg = TwoPools();
    ASSERT_EQ(SAMPLE_COMM_SYS_Init(&cfg), 0);
    for (const BindCase &c : BindCases()) {
        // With an empty log, the bind has to be entry 0, which rules out any other logged call
        // before it.
        PlatformTestClearCallLog();
        EXPECT_EQ(c.bind(), 0) << c.bindHelper;
        const std::string want = std::string("src=") + c.src + " dst=" + c.dst;
        EXPECT_EQ(FindLine(PlatformTestCallLog(), "HI_MPI_SYS_Bind " + want), 0) << c.bindHelper;
        EXPECT_EQ(PlatformTestCounters().binds, 1) << c.bindHelper;
        PlatformTestClearCallLog();
        EXPECT_EQ(c.unbind(), 0) << c.bindHelper;
        // Here any position will do, so the unbind may log other calls first. The source and
        // destination must still be the ones that were bound.
        EXPECT_GE(FindLine(PlatformTestCallLog(), "HI_MPI_SYS_UnBind " + want), 0) << c.bindHelper;
        // Back at zero, so the next row can again expect exactly one binding.
        EXPECT_EQ(PlatformTestCounters().binds, 0) << c.bindHelper;
    }
    SAMPLE_COMM_SYS_Exit();
}

TEST_F(SampleSys, FailedBindPrintsTheRedCheckLineWithTheKitCode)
{
    // Without the media system every binding is refused.
    for (const BindCase &c : BindCases()) {
        StdoutCapture out;
        const int32_t ret = c.bind();
        const int32_t unret = c.unbind();
        const std::string text = out.Text();
        EXPECT_NE(ret, 0) << c.bindHelper;
        EXPECT_NE(unret, 0) << c.bindHelper;
        if (c.bindText == nullptr) {
            EXPECT_EQ(text, "") << c.bindHelper;
            continue;
        }
        char code[16];
        // The cast prints a negative result as its 32-bit pattern, for example -1 as 0xffffffff.
        // The longest text is ten characters and the terminator, which fits in the 16 bytes.
        snprintf(code, sizeof code, "%#x", static_cast<unsigned>(ret));
        // The escape sequence switches the terminal to red, and the line below expects the one
        // that ends it. The text stops before the line number, which may change freely.
        const std::string bindLine =
            std::string("\033[0;31m") + c.bindText + " failed at " + c.bindHelper + ": LINE: ";
        EXPECT_THAT(text, HasSubstr(bindLine)) << c.bindHelper;
        EXPECT_THAT(text, HasSubstr(std::string(" with ") + code + "!\033[0;39m\n")) << c.bindHelper;
        std::string unbindHelper = c.bindHelper;
        unbindHelper.replace(unbindHelper.find("_Bind_"), 6, "_UnBind_");
        EXPECT_THAT(text, HasSubstr(std::string("\033[0;31m") + c.unbindText + " failed at " + unbindHelper +
                                    ": LINE: "))
            << c.bindHelper;
    }
}

// ------------------------------------------------------ register helpers

TEST_F(SampleSys, RegisterHelpersUseThePlatformsMemoryNode)
{
    // Mid-page address: the pointer lands on that byte, and every mapping sees the same bytes.
    const uint64_t addr = 0x12030000ull + 0x7F4;
    // The address is 0x120307F4, and the 8 bytes cover the two registers p[0] and p[1].
    auto *p = static_cast<volatile uint32_t *>(SAMPLE_SYS_IOMmap(addr, 8));
    ASSERT_NE(p, nullptr);
    // Mappings start on page boundaries, so the helper has to add the offset within the 4096-byte
    // page, here 0x7F4.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) & 4095u, 0x7F4u);
    p[0] = 0xCAFEF00Du;
    uint32_t v = 0;
    EXPECT_EQ(SAMPLE_SYS_ReadReg32(addr, &v), 0);
    EXPECT_EQ(v, 0xCAFEF00Du);
    // The first register was written through the pointer and read by the helper; this one goes the
    // other way.
    EXPECT_EQ(SAMPLE_SYS_WriteReg32(addr + 4, 0x12345678u), 0);
    EXPECT_EQ(p[1], 0x12345678u);
    // The unmap gets the pointer inside the page and the size that was asked for, not the page
    // start.
    EXPECT_EQ(SAMPLE_SYS_IOUnmap(const_cast<uint32_t *>(p), 8), 0);

    // Straddling a page boundary maps both pages.
    auto *q = static_cast<volatile uint8_t *>(SAMPLE_SYS_IOMmap(0x20000FFEull, 4));
    ASSERT_NE(q, nullptr);
    q[3] = 0x5A;  // physical 0x20001001
    EXPECT_EQ(SAMPLE_SYS_ReadReg32(0x20001000ull, &v), 0);
    // The byte at 0x20001001 is the second of the word at 0x20001000, which on a little-endian
    // machine is bits 8 to 15.
    EXPECT_EQ((v >> 8) & 0xFFu, 0x5Au);
    EXPECT_EQ(SAMPLE_SYS_IOUnmap(const_cast<uint8_t *>(q), 4), 0);

    StdoutCapture out;
    EXPECT_EQ(SAMPLE_SYS_IOMmap(addr, 0), nullptr);
    // The constant doesn't fit a signed 32-bit value, so it is cast to compare with the helper's
    // return type.
    EXPECT_EQ(SAMPLE_SYS_ReadReg32(addr, nullptr), static_cast<int32_t>(0xA0028006u));
    EXPECT_THAT(out.Text(), ContainsRegex(R"(\[SAMPLE_SYS_IOMmap\]-[0-9]+: Func: SAMPLE_SYS_IOMmap u32Size can't be 0\.)"));
    // One descriptor of the platform's node, kept for the process.
    EXPECT_EQ(PlatformTestCounters().devFds, 1);
}
