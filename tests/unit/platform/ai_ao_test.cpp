// AI, AO and ADEC state machines and the inner codec's requests: every call out of order,
// on a wrong device or channel, or with a null record gets its module's code.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hi_platform.h"
#include "platform_testctl.h"

namespace {

// These three put the module id into the expected code, so an AI call that answers with the AO
// code for the same error fails the test.
constexpr HI_S32 Ai(int e) { return HI_DEF_ERR(HI_ID_AI, e); }
constexpr HI_S32 Ao(int e) { return HI_DEF_ERR(HI_ID_AO, e); }
constexpr HI_S32 Adec(int e) { return HI_DEF_ERR(HI_ID_ADEC, e); }

// A valid baseline that tests copy and spoil in one field. A frame has 160 samples of 16 bits, or
// 320 bytes, which is 20 ms at 8000 Hz. The single channel is what makes channel 1 invalid in the
// AI test.
AIO_ATTR_S Attr()
{
    AIO_ATTR_S a{};
    a.enSamplerate = AUDIO_SAMPLE_RATE_8000;
    a.enBitwidth = AUDIO_BIT_WIDTH_16;
    a.enSoundmode = AUDIO_SOUND_MODE_MONO;
    a.u32FrmNum = 30;
    a.u32PtNumPerFrm = 160;
    a.u32ChnCnt = 1;
    return a;
}

// Brings up the buffer pool and then the system. Return values are not checked here, so a failure
// shows up only in the steps that follow.
void SysUp()
{
    VB_CONFIG_S vb{};
    HI_MPI_VB_SetConfig(&vb);
    HI_MPI_VB_Init();
    HI_MPI_SYS_Init();
}

// The platform state outlives a test, so it is reset on both sides. Each test starts with the
// system down, which the "before the system" steps depend on, and a test that stops halfway leaves
// nothing for the next one.
class AiAo : public ::testing::Test {
protected:
    void SetUp() override { PlatformTestResetAll(); }
    void TearDown() override { PlatformTestResetAll(); }
};

// The call is stored rather than made, so it runs when RunSteps reaches it and not while the list
// is being built.
struct Step {
    const char *what;
    std::function<HI_S32()> call;
    HI_S32 expect;
};

void RunSteps(const std::vector<Step> &steps)
{
    // A mismatch does not stop the list. Later steps build on the state left by earlier ones, so
    // the first reported failure is the one to look at.
    for (const Step &s : steps) EXPECT_EQ(s.call(), s.expect) << s.what;
}

}  // namespace

TEST_F(AiAo, AiDeviceAndChannelOrder)
{
    AIO_ATTR_S a = Attr();
    AIO_ATTR_S bad = a;
    // 7000 is not a rate of the enumeration, and the other fields stay valid, so the rate alone
    // causes the refusal.
    bad.enSamplerate = static_cast<AUDIO_SAMPLE_RATE_E>(7000);
    AI_CHN_PARAM_S p{5};
    AUDIO_FRAME_S f;
    // The system is still down here, yet wrong device, null record and bad rate get their own
    // codes, so these argument checks do not wait for the system.
    RunSteps({
        {"enable before the system", [] { return HI_MPI_AI_Enable(0); }, Ai(EN_ERR_SYS_NOTREADY)},
        {"attr wrong device", [&] { return HI_MPI_AI_SetPubAttr(1, &a); }, Ai(EN_ERR_INVALID_DEVID)},
        {"attr null", [] { return HI_MPI_AI_SetPubAttr(0, nullptr); }, Ai(EN_ERR_NULL_PTR)},
        {"attr bad rate", [&] { return HI_MPI_AI_SetPubAttr(0, &bad); }, Ai(EN_ERR_ILLEGAL_PARAM)},
    });
    SysUp();
    // The order is attributes, device, channel, then channel parameters, and taking it apart runs
    // backwards: the device cannot go off while a channel is on. Attributes are locked once the
    // device is enabled. GetFrame is refused until SetChnParam gives the user a queue depth, and
    // after that an empty queue is reported with a different code.
    RunSteps({
        {"enable unconfigured", [] { return HI_MPI_AI_Enable(0); }, Ai(EN_ERR_NOT_CONFIG)},
        {"channel before device", [] { return HI_MPI_AI_EnableChn(0, 0); }, Ai(EN_ERR_NOT_PERM)},
        {"attr", [&] { return HI_MPI_AI_SetPubAttr(0, &a); }, 0},
        {"enable", [] { return HI_MPI_AI_Enable(0); }, 0},
        {"attr while enabled", [&] { return HI_MPI_AI_SetPubAttr(0, &a); }, Ai(EN_ERR_NOT_PERM)},
        {"channel beyond the count", [] { return HI_MPI_AI_EnableChn(0, 1); }, Ai(EN_ERR_INVALID_CHNID)},
        {"channel out of range", [] { return HI_MPI_AI_EnableChn(0, 2); }, Ai(EN_ERR_INVALID_CHNID)},
        {"param before channel", [&] { return HI_MPI_AI_SetChnParam(0, 0, &p); }, Ai(EN_ERR_NOT_PERM)},
        {"channel", [] { return HI_MPI_AI_EnableChn(0, 0); }, 0},
        {"frame without a user queue", [&] { return HI_MPI_AI_GetFrame(0, 0, &f, nullptr, 0); }, Ai(EN_ERR_NOT_PERM)},
        {"param", [&] { return HI_MPI_AI_SetChnParam(0, 0, &p); }, 0},
        {"no frame yet", [&] { return HI_MPI_AI_GetFrame(0, 0, &f, nullptr, 0); }, Ai(EN_ERR_BUF_EMPTY)},
        {"vqe enable unset", [] { return HI_MPI_AI_EnableVqe(0, 0); }, Ai(EN_ERR_NOT_CONFIG)},
        {"resample bad rate", [] { return HI_MPI_AI_EnableReSmp(0, 0, static_cast<AUDIO_SAMPLE_RATE_E>(1)); },
         Ai(EN_ERR_ILLEGAL_PARAM)},
        {"device off with a channel on", [] { return HI_MPI_AI_Disable(0); }, Ai(EN_ERR_NOT_PERM)},
        {"channel off", [] { return HI_MPI_AI_DisableChn(0, 0); }, 0},
        {"device off", [] { return HI_MPI_AI_Disable(0); }, 0},
    });
}

TEST_F(AiAo, AiFramesComeFromTheFedSamplesAndGoBack)
{
    SysUp();
    AIO_ATTR_S a = Attr();
    ASSERT_EQ(HI_MPI_AI_SetPubAttr(0, &a), 0);
    ASSERT_EQ(HI_MPI_AI_Enable(0), 0);
    ASSERT_EQ(HI_MPI_AI_EnableChn(0, 0), 0);
    // With a depth of 1 the caller can hold one frame at a time and must release it to get the
    // next.
    AI_CHN_PARAM_S p{1};
    ASSERT_EQ(HI_MPI_AI_SetChnParam(0, 0, &p), 0);
    // 400 samples make two frames of 160 and leave 80 over. Each sample holds its own index, so a
    // value read back shows its position in the input.
    std::vector<int16_t> pcm(400);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = static_cast<int16_t>(i);
    PlatformTestAiFeed(0, 0, pcm);
    AUDIO_FRAME_S f;
    ASSERT_EQ(HI_MPI_AI_GetFrame(0, 0, &f, nullptr, -1), 0);
    EXPECT_EQ(f.u32Len, 320u);
    EXPECT_EQ(reinterpret_cast<int16_t *>(f.u64VirAddr[0])[159], 159);
    AUDIO_FRAME_S g;
    EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &g, nullptr, 0), Ai(EN_ERR_BUF_EMPTY));  // the depth of 1 is held
    AUDIO_FRAME_S forged = f;
    // The copy has the same data address but another sequence number, and that is enough to refuse
    // it. The real frame must still be releasable afterwards.
    forged.u32Seq = 77;
    EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &forged, nullptr), Ai(EN_ERR_ILLEGAL_PARAM));
    EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &f, nullptr), 0);
    ASSERT_EQ(HI_MPI_AI_GetFrame(0, 0, &g, nullptr, 0), 0);
    // The second frame starts at sample 160, so nothing was lost while the first one was held.
    EXPECT_EQ(reinterpret_cast<int16_t *>(g.u64VirAddr[0])[0], 160);
    EXPECT_EQ(HI_MPI_AI_ReleaseFrame(0, 0, &g, nullptr), 0);
    EXPECT_EQ(HI_MPI_AI_GetFrame(0, 0, &g, nullptr, 0), Ai(EN_ERR_BUF_EMPTY));  // 80 samples are not a frame
}

TEST_F(AiAo, AoAndAdecOrder)
{
    AIO_ATTR_S a = Attr();
    ADEC_CHN_ATTR_S d{PT_G711A, 20, ADEC_MODE_STREAM, nullptr};
    // Differs from the G.711 attributes only in payload type, so the refusal below is about the
    // missing decoder.
    ADEC_CHN_ATTR_S aac{PT_AAC, 20, ADEC_MODE_STREAM, nullptr};
    uint8_t bytes[4] = {0xD5, 0xD5, 0x55, 0x55};
    AUDIO_STREAM_S s{bytes, 0, 4, 0, 0};
    int16_t pcm[8] = {};
    AUDIO_FRAME_S fr{};
    fr.enBitwidth = AUDIO_BIT_WIDTH_16;
    fr.u64VirAddr[0] = reinterpret_cast<HI_U8 *>(pcm);
    // The length is in bytes: 8 samples of 2 bytes are 16.
    fr.u32Len = sizeof pcm;
    RunSteps({
        {"adec before the system", [&] { return HI_MPI_ADEC_CreateChn(0, &d); }, Adec(EN_ERR_SYS_NOTREADY)},
    });
    SysUp();
    // Output follows the same order as input: a volume or channel call before the device is on is
    // refused. Channel 2 is accepted although the attributes ask for one channel, while 3 is out
    // of range. The decoder part needs the system but no device, and a channel must exist before
    // it takes a stream and can be destroyed only once.
    RunSteps({
        {"ao channel before device", [] { return HI_MPI_AO_EnableChn(0, 0); }, Ao(EN_ERR_NOT_PERM)},
        {"ao volume off", [] { return HI_MPI_AO_SetVolume(0, 0); }, Ao(EN_ERR_NOT_PERM)},
        {"ao attr", [&] { return HI_MPI_AO_SetPubAttr(0, &a); }, 0},
        {"ao enable", [] { return HI_MPI_AO_Enable(0); }, 0},
        {"ao send on a channel off", [&] { return HI_MPI_AO_SendFrame(0, 0, &fr, 0); }, Ao(EN_ERR_NOT_PERM)},
        {"ao system channel", [] { return HI_MPI_AO_EnableChn(0, 2); }, 0},
        {"ao channel beyond", [] { return HI_MPI_AO_EnableChn(0, 3); }, Ao(EN_ERR_INVALID_CHNID)},
        {"ao channel", [] { return HI_MPI_AO_EnableChn(0, 0); }, 0},
        {"ao send", [&] { return HI_MPI_AO_SendFrame(0, 0, &fr, 0); }, 0},
        {"ao volume too loud", [] { return HI_MPI_AO_SetVolume(0, 7); }, Ao(EN_ERR_ILLEGAL_PARAM)},
        {"ao volume", [] { return HI_MPI_AO_SetVolume(0, -15); }, 0},
        {"adec decoder type not here", [&] { return HI_MPI_ADEC_CreateChn(0, &aac); }, Adec(EN_ERR_NOT_SUPPORT)},
        {"adec wrong channel", [&] { return HI_MPI_ADEC_CreateChn(32, &d); }, Adec(EN_ERR_INVALID_CHNID)},
        {"adec send before create", [&] { return HI_MPI_ADEC_SendStream(0, &s, HI_TRUE); }, Adec(EN_ERR_UNEXIST)},
        {"adec create", [&] { return HI_MPI_ADEC_CreateChn(0, &d); }, 0},
        {"adec twice", [&] { return HI_MPI_ADEC_CreateChn(0, &d); }, Adec(EN_ERR_EXIST)},
        {"adec send", [&] { return HI_MPI_ADEC_SendStream(0, &s, HI_TRUE); }, 0},
        {"adec null", [] { return HI_MPI_ADEC_SendStream(0, nullptr, HI_TRUE); }, Adec(EN_ERR_NULL_PTR)},
        {"adec destroy", [] { return HI_MPI_ADEC_DestroyChn(0); }, 0},
        {"adec destroy again", [] { return HI_MPI_ADEC_DestroyChn(0); }, Adec(EN_ERR_UNEXIST)},
        {"ao off", [] { return HI_MPI_AO_Disable(0); }, 0},
    });
    // One frame of 8 samples was accepted; the send on the disabled channel must not add to it.
    // Samples and volume are read after the device went off, so disabling keeps both.
    EXPECT_EQ(PlatformTestAoSamples(0, 0).size(), 8u);
    EXPECT_EQ(PlatformTestAoState(0).volume, -15);
}

TEST_F(AiAo, AcodecRequestsAreRecordedAndCheckedTheirArgument)
{
    int fd = platform_dev_open("/dev/acodec", O_RDWR);
    ASSERT_GE(fd, 0);
    unsigned v = 12;
    EXPECT_EQ(platform_dev_ioctl(fd, 0x4100, nullptr), 0);
    // The same request refuses 12 and accepts 9 further down, so the value is checked and not just
    // the pointer.
    EXPECT_EQ(platform_dev_ioctl(fd, 0xC0044105, &v), -1);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(platform_dev_ioctl(fd, 0xC0044105, nullptr), -1);
    EXPECT_EQ(errno, EFAULT);
    v = 9;
    EXPECT_EQ(platform_dev_ioctl(fd, 0xC0044105, &v), 0);
    platform_dev_close(fd);
    auto r = PlatformTestAcodecRequests();
    // All four requests are recorded, the two refused ones included, and the list can still be
    // read after the device is closed. A null argument is kept as an entry without one.
    ASSERT_EQ(r.size(), 4u);
    EXPECT_EQ(r[1].arg, 12u);
    EXPECT_FALSE(r[2].hasArg);
    EXPECT_EQ(r[3].arg, 9u);
}
