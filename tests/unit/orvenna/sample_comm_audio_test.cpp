// Audio and video-output helpers of the sample layer on the emulated platform: the inner
// codec's requests, AI/AO/AENC/ADEC set-up and the pumps, the VO sync table and the VO
// start on a chip without a display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform_testctl.h"
#include "sample_comm.h"
#include "sample_comm_audio.h"
#include "sample_comm_vo.h"
#include "sample_layer_test.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// Runs the sample layer's audio and video-output helpers against the emulated platform and judges
// them by return value, printed text, call log and the samples that reach AO. The audio tests
// build chains from AI through encoder, file and decoder to AO; they feed a computed tone at one
// end and compare it at the other. Pumps run on their own threads, so these tests wait for a
// visible result first, then join the pumps, and only then stop channels and devices. The codec
// and VO tests are mostly tables of inputs with expected answers.
constexpr uint32_t kReset = 0x4100, kRate = 0xC0044105, kMode = 0xC0044106;

// Returned by value so that a test can change single fields before use, such as the channel count
// or the rate. With the default 320 points a frame lasts 40 ms at 8000 Hz; with 160 it lasts 20
// ms.
AIO_ATTR_S Mono8k(HI_U32 points = 320)
{
    AIO_ATTR_S a{};
    a.enSamplerate = AUDIO_SAMPLE_RATE_8000;
    a.enBitwidth = AUDIO_BIT_WIDTH_16;
    a.enWorkmode = AIO_MODE_I2S_MASTER;
    a.enSoundmode = AUDIO_SOUND_MODE_MONO;
    a.u32FrmNum = 30;
    a.u32PtNumPerFrm = points;
    a.u32ChnCnt = 1;
    a.u32ClkSel = 0;
    a.enI2sType = AIO_I2STYPE_INNERCODEC;
    return a;
}

// The tone starts at phase zero, so sample 0 is 0. The amplitude must stay within 32767 because
// the cast to 16 bits does not clamp; the default 8000 leaves ample room.
std::vector<int16_t> Tone(double hz, int rate, int n, double amp = 8000)
{
    std::vector<int16_t> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<int16_t>(std::lround(amp * std::sin(2 * M_PI * hz * i / rate)));
    return v;
}

// Frequency from the upward zero crossings of the samples.
double Pitch(const std::vector<int16_t> &s, int rate)
{
    // Counting n crossings spans n - 1 whole periods, which is why one is taken off below. For
    // 8000 samples of 1000 Hz at 8000 Hz the crossings fall at 8, 16 up to 7992: n is 999, and 998
    // * 8000 / 7984 gives 1000.
    int first = -1, last = -1, n = 0;
    for (size_t i = 1; i < s.size(); ++i) {
        if (s[i - 1] < 0 && s[i] >= 0) {
            if (first < 0) first = static_cast<int>(i);
            last = static_cast<int>(i);
            ++n;
        }
    }
    // One crossing has no period to measure, and last - first would be 0 in the division.
    if (n < 2) return 0;
    return (n - 1) * static_cast<double>(rate) / (last - first);
}

// Waits (bounded) until pred holds; the platform's threads make it true.
template <class F>
bool WaitFor(F pred)
{
    // 2000 rounds of 5 ms give the threads at least ten seconds. A condition that never holds
    // therefore fails the caller's expectation instead of hanging the test.
    for (int i = 0; i < 2000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // One more look after the last sleep, since the condition may have become true during it.
    return pred();
}

std::string TempPath(const char *tag)
{
    // The process id keeps test processes that run at the same time off each other's files. Within
    // one process the tag alone tells paths apart, so each test needs its own.
    return std::string("/tmp/sample_audio_") + tag + "_" + std::to_string(getpid());
}

// Tests on this fixture do not call PlatformTestResetAll themselves, whereas the inner codec
// tests, which use no fixture, call it at their start and end. Tests here undo their own channels,
// binds and threads.
class SampleAudio : public SampleSysUpTest {
protected:
    SampleAudio() : SampleSysUpTest(4096) {}
};

}  // namespace

// ------------------------------------------------------------ inner codec

struct AcodecCase {
    int rate;
    // Argument expected with the rate request. The supported rates count up from 1 in ascending
    // order, and a rate outside the table is expected to send 0.
    uint32_t index;
    int32_t result;
};

TEST(SampleInnerCodec, RequestsResetRateIndexThenInputMode)
{
    const AcodecCase cases[] = {
        {8000, 1, 0},   {11025, 2, 0},  {12000, 3, 0}, {16000, 4, 0},  {22050, 5, 0},  {24000, 6, 0},
        {32000, 7, 0},  {44100, 8, 0},  {48000, 9, 0}, {64000, 10, 0}, {96000, 11, 0},
        {7000, 0, -1},  {0, 0, -1},
    };
    for (const AcodecCase &c : cases) {
        SCOPED_TRACE(c.rate);
        // Clears the requests of the previous case; without it the count of three below would grow
        // with every rate.
        PlatformTestResetAll();
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_INNER_CODEC_CfgAudio(static_cast<AUDIO_SAMPLE_RATE_E>(c.rate)), c.result);
        std::string text = out.Text();
        auto req = PlatformTestAcodecRequests();
        // All three requests are expected even for 7000 and 0. An unsupported rate does not cut
        // the sequence short: the input mode is still set after it, and only the return value and
        // the text tell of the failure.
        ASSERT_EQ(req.size(), 3u);
        EXPECT_EQ(req[0].request, kReset);
        EXPECT_FALSE(req[0].hasArg);
        EXPECT_EQ(req[1].request, kRate);
        EXPECT_TRUE(req[1].hasArg);
        EXPECT_EQ(req[1].arg, c.index);
        EXPECT_EQ(req[2].request, kMode);
        EXPECT_EQ(req[2].arg, 1u);
        if (c.result != 0) {
            EXPECT_THAT(text, HasSubstr("SAMPLE_INNER_CODEC_CfgAudio: not support enSample:" + std::to_string(c.rate) + "\n"));
            EXPECT_THAT(text, HasSubstr("SAMPLE_INNER_CODEC_CfgAudio: set acodec sample rate failed\n"));
        } else {
            EXPECT_EQ(text, "");
        }
        EXPECT_EQ(PlatformTestCounters().devFds, 0);  // closed again
    }
    PlatformTestResetAll();
}

TEST(SampleInnerCodec, CfgAcodecReportsTheFailure)
{
    PlatformTestResetAll();
    AIO_ATTR_S a = Mono8k();
    a.enSamplerate = static_cast<AUDIO_SAMPLE_RATE_E>(7000);
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_COMM_AUDIO_CfgAcodec(&a), -1);
    EXPECT_THAT(out.Text(), HasSubstr("SAMPLE_COMM_AUDIO_CfgAcodec:SAMPLE_INNER_CODEC_CfgAudio failed\n"));
    // The same attributes with a supported rate succeed with no reset in between, so a failed call
    // must leave nothing behind that blocks the next one.
    a.enSamplerate = AUDIO_SAMPLE_RATE_48000;
    EXPECT_EQ(SAMPLE_COMM_AUDIO_CfgAcodec(&a), 0);
    PlatformTestResetAll();
}

TEST(SampleInnerCodec, NoDeviceNodeFailsAtOpen)
{
    PlatformTestResetAll();
    PlatformTestInjectFault("platform_dev_open", 1, -1);
    StdoutCapture out;
    EXPECT_EQ(SAMPLE_INNER_CODEC_CfgAudio(AUDIO_SAMPLE_RATE_8000), -1);
    EXPECT_THAT(out.Text(), HasSubstr("SAMPLE_INNER_CODEC_CfgAudio: can't open Acodec,/dev/acodec\n"));
    // The open comes before the first request, so a failed open must leave the request list empty.
    EXPECT_TRUE(PlatformTestAcodecRequests().empty());
    PlatformTestResetAll();
}

// ------------------------------------------------------------ AI / AO set-up

TEST_F(SampleAudio, StartAoEnablesTheSystemChannelAndStopAoLeavesIt)
{
    AIO_ATTR_S a = Mono8k();
    a.u32ChnCnt = 2;
    // The count of 2 covers channels 0 and 1; the system channel is the one numbered 2, just past
    // them. Resampling is switched on with 16000 while the device itself runs at 8000.
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 2, &a, AUDIO_SAMPLE_RATE_16000, HI_TRUE), 0);
    PlatformAoState st = PlatformTestAoState(0);
    EXPECT_TRUE(st.enabled);
    EXPECT_TRUE(st.chnEnabled[0]);
    EXPECT_TRUE(st.chnEnabled[1]);
    EXPECT_TRUE(st.chnEnabled[2]);
    auto log = PlatformTestCallLog();
    int last = FindOp(log, "HI_MPI_AO_EnableChn dev=0 chn=1");
    ASSERT_GE(last, 0);
    // FindOp gives a position in the log, or -1 when nothing matches, so comparing two positions
    // checks the order: the system channel comes after the last ordinary one.
    EXPECT_GT(FindOp(log, "HI_MPI_AO_EnableChn dev=0 chn=2"), last);
    EXPECT_GE(FindOp(log, "HI_MPI_AO_EnableReSmp dev=0 chn=0 rate=16000"), 0);

    // Drops the lines of the start, so that the searches below see only what the stop did.
    PlatformTestClearCallLog();
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 2, HI_TRUE), 0);
    log = PlatformTestCallLog();
    EXPECT_GE(FindOp(log, "HI_MPI_AO_DisableChn dev=0 chn=1"), 0);
    // The stop loops over the ordinary channels only. Channel 2 gets no disable of its own before
    // the device goes down.
    EXPECT_EQ(FindOp(log, "HI_MPI_AO_DisableChn dev=0 chn=2"), -1);
    EXPECT_FALSE(PlatformTestAoState(0).enabled);
}

struct StartFailCase {
    const char *op;
    const char *text;
};

TEST_F(SampleAudio, StartAoFailuresReturnMinusOneWithTheirText)
{
    const StartFailCase cases[] = {
        {"HI_MPI_AO_SetPubAttr", "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_SetPubAttr(0) failed with 0xa0168003!\n"},
        {"HI_MPI_AO_Enable", "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_Enable(0) failed with 0xa0168003!\n"},
        {"HI_MPI_AO_EnableChn", "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_EnableChn(0) failed with 0xa0168003!\n"},
        {"HI_MPI_AO_EnableReSmp", "SAMPLE_COMM_AUDIO_StartAo: HI_MPI_AO_EnableReSmp(0,0) failed with 0xa0168003!\n"},
    };
    AIO_ATTR_S a = Mono8k();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.op);
        // A start that fails after the device was enabled may leave it on, so every case begins
        // from a disabled device.
        HI_MPI_AO_Disable(0);
        PlatformTestInjectFault(c.op, 1, static_cast<int32_t>(0xA0168003));
        StdoutCapture out;
        // The caller gets a plain -1 whichever step failed; the platform's own code, 0xa0168003,
        // shows up only in the printed text.
        EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &a, AUDIO_SAMPLE_RATE_16000, HI_TRUE), -1);
        EXPECT_THAT(out.Text(), HasSubstr(c.text));
        PlatformTestClearFaults();
    }
    HI_MPI_AO_Disable(0);
}

TEST_F(SampleAudio, StartAiWithVqeKindsAndStopAi)
{
    AIO_ATTR_S a = Mono8k();
    AI_RECORDVQE_CONFIG_S rec{};
    rec.s32WorkSampleRate = 8000;
    // The argument after the config selects how the untyped config pointer is read: 1 goes with
    // the record config and 2 with the talk config below. The number and the struct passed must
    // match.
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &a, AUDIO_SAMPLE_RATE_16000, HI_TRUE, &rec, 1, 0), 0);
    auto log = PlatformTestCallLog();
    EXPECT_GE(FindOp(log, "HI_MPI_AI_EnableReSmp dev=0 chn=0 rate=16000"), 0);
    EXPECT_GE(FindOp(log, "HI_MPI_AI_SetRecordVqeAttr dev=0 chn=0"), 0);
    EXPECT_GE(FindOp(log, "HI_MPI_AI_EnableVqe dev=0 chn=0"), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_TRUE, HI_TRUE), 0);

    AI_TALKVQE_CONFIG_S talk{};
    talk.s32WorkSampleRate = 8000;
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE, &talk, 2, 0), 0);
    EXPECT_GE(FindOp(PlatformTestCallLog(), "HI_MPI_AI_SetTalkVqeAttr dev=0 chn=0 ao=0,0"), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_FALSE, HI_TRUE), 0);

    {
        StdoutCapture out;
        // No config kind has the number 5, so the start fails with -1, which the text prints as
        // 0xffffffff.
        EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE, &talk, 5, 0), -1);
        EXPECT_THAT(out.Text(), HasSubstr("SAMPLE_COMM_AUDIO_StartAi: SetAiVqe5(0,0) failed with 0xffffffff\n"));
    }
    // This stop succeeds although the start before it failed: the device and channel were already
    // up when the VQE step was refused. A caller must therefore stop AI after such a failure too.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_FALSE, HI_FALSE), 0);
    // stopping a device that is down: the channel disable is refused
    StdoutCapture out;
    EXPECT_NE(SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_FALSE, HI_FALSE), 0);
    // The text is checked in two pieces around the line number, so that edits to the helper's
    // source do not break the test.
    EXPECT_THAT(out.Text(), HasSubstr("[Func]:SAMPLE_COMM_AUDIO_StopAi [Line]:"));
    EXPECT_THAT(out.Text(), HasSubstr(" [Info]:failed\n"));
}

TEST_F(SampleAudio, EncoderAndDecoderPayloadTypes)
{
    AIO_ATTR_S a = Mono8k();
    struct Case {
        int32_t pt;
        int32_t aenc;  // 0: created; else the result
        int32_t adec;
    };
    // ADPCM, G.726 and AAC need a registered codec that these tests do not register
    const Case cases[] = {
        {SAMPLE_PT_G711A, 0, 0},
        {SAMPLE_PT_G711U, HI_ERR_AENC_NOT_SUPPORT, 0},
        {SAMPLE_PT_LPCM, HI_ERR_AENC_NOT_SUPPORT, 0},
        {SAMPLE_PT_ADPCMA, HI_ERR_AENC_NOT_SUPPORT, HI_ERR_ADEC_NOT_SUPPORT},
        {SAMPLE_PT_G726, HI_ERR_AENC_NOT_SUPPORT, HI_ERR_ADEC_NOT_SUPPORT},
        {99, -1, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pt);
        StdoutCapture out;
        // The 1 here is a number of channels, so channel 0 is created, while the 3 given to
        // StartAdec below is a channel number.
        HI_S32 r = SAMPLE_COMM_AUDIO_StartAenc(1, &a, c.pt);
        if (c.aenc == 0) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAenc(1), 0);
        } else if (c.aenc == -1) {
            EXPECT_EQ(r, -1);
        } else {
            // For the encoder a platform refusal only has to be nonzero, while the decoder's
            // result is compared with the exact code.
            EXPECT_NE(r, 0);
        }
        r = SAMPLE_COMM_AUDIO_StartAdec(3, c.pt);
        EXPECT_EQ(r, c.adec);
        if (r == 0) {
            EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(3), 0);
        }
        std::string text = out.Text();
        if (c.pt == 99) {
            EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_AUDIO_StartAenc: invalid aenc payload type:99\n"));
            EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_AUDIO_StartAdec: invalid aenc payload type:99\n"));
        }
    }
    StdoutCapture out;
    // The last case created no decoder and the earlier ones destroyed theirs, so channel 3 does
    // not exist at this point.
    EXPECT_NE(SAMPLE_COMM_AUDIO_StopAdec(3), 0);
    EXPECT_THAT(out.Text(), HasSubstr("SAMPLE_COMM_AUDIO_StopAdec: HI_MPI_ADEC_DestroyChn(3) failed with 0xa0188005!\n"));
}

TEST_F(SampleAudio, BindsGoThroughSys)
{
    EXPECT_EQ(SAMPLE_COMM_AUDIO_BindAiToAenc(0, 0, 1), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_BindAiToAo(0, 1, 0, 0), 0);
    // The arguments are AO device, AO channel, decoder channel, so the destination comes first.
    // (0, 1, 2) turns into source {24,0,2} and destination {22,0,1}, each triple being module,
    // device and channel.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_BindAdecToAo(0, 1, 2), 0);
    auto log = PlatformTestCallLog();
    EXPECT_GE(FindOp(log, "HI_MPI_SYS_Bind src={21,0,0} dst={23,0,1}"), 0);
    EXPECT_GE(FindOp(log, "HI_MPI_SYS_Bind src={21,0,1} dst={22,0,0}"), 0);
    EXPECT_GE(FindOp(log, "HI_MPI_SYS_Bind src={24,0,2} dst={22,0,1}"), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_UnbindAiFromAenc(0, 0, 1), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_UnbindAiFromAo(0, 1, 0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_UnbindAdecFromAo(0, 1, 2), 0);
    // The bind is already gone, so undoing it twice is an error, unlike joining a pump twice.
    EXPECT_NE(SAMPLE_COMM_AUDIO_UnbindAdecFromAo(0, 1, 2), 0);
    EXPECT_EQ(PlatformTestCounters().binds, 0);
}

// ------------------------------------------------------------ pumps

TEST_F(SampleAudio, ThreadStartersRefuseWhatTheyCannotRunAndStoppersJoinOnlyStarted)
{
    // The two starters that work on a file refuse a null one with -1 before any thread exists, so
    // the stop below finds nothing to join.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAencAdecThread(0, 0, nullptr), -1);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StartFileAdecThread(0, nullptr), -1);
    // never started: nothing to join
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryAllTrd(), 0);
    // the AI pump ends by itself on a channel that is not enabled, and is joined after
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StartAiAoThread(0, 0, 0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
    // The first call joined the thread and cleared its slot, so a second one has nothing to do and
    // still returns 0.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
}

TEST_F(SampleAudio, ToneThroughAiAencToFileAndAdecToAo)
{
    AIO_ATTR_S a = Mono8k();
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE, nullptr, 0, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAenc(1, &a, SAMPLE_PT_G711A), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(0, SAMPLE_PT_G711A), 0);
    // The decoder reaches AO through this bind alone; no pump of the test copies its output.
    ASSERT_EQ(SAMPLE_COMM_AUDIO_BindAdecToAo(0, 0, 0), 0);

    // 25 frames of 320 samples make 8000 samples, one second of tone.
    const int frames = 25;
    std::vector<int16_t> tone = Tone(1000, 8000, 320 * frames);
    PlatformTestAiFeed(0, 0, tone);
    std::string path = TempPath("g711");
    FILE *f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAiAencThread(0, 0, 0), 0);
    // This pump writes each encoded frame to the file and also hands it to the decoder, so one run
    // fills both the file and AO.
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAencAdecThread(0, 0, f), 0);
    // Stopping the pumps before the last sample has arrived would cut the tail off both AO and the
    // file.
    EXPECT_TRUE(WaitFor([&] { return PlatformTestAoSamples(0, 0).size() >= tone.size(); }));
    StdoutCapture out;
    // The producer is joined before the consumer. Both must be done before ffmpeg runs, because
    // data still buffered in the open file would be missing from its input.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(0), 0);  // closes the file
    out.Text();

    std::vector<int16_t> heard = PlatformTestAoSamples(0, 0);
    ASSERT_EQ(heard.size(), tone.size());
    EXPECT_NEAR(Pitch(heard, 8000), 1000, 5);

    // ffmpeg reads the file as raw A-law at 8 kHz and hears the same tone
    std::string pcmPath = path + ".pcm";
    std::string cmd = "ffmpeg -v error -y -f alaw -ar 8000 -ac 1 -i " + path + " -f s16le " + pcmPath;
    ASSERT_EQ(system(cmd.c_str()), 0);
    FILE *p = fopen(pcmPath.c_str(), "rb");
    ASSERT_NE(p, nullptr);
    // The 16 spare samples let a file that is too long show up as a wrong count instead of being
    // cut to the expected size.
    std::vector<int16_t> decoded(tone.size() + 16);
    size_t n = fread(decoded.data(), 2, decoded.size(), p);
    fclose(p);
    decoded.resize(n);
    EXPECT_EQ(n, tone.size());
    EXPECT_NEAR(Pitch(decoded, 8000), 1000, 5);
    // A-law is lossy: between 4096 and 8191 its steps are 256 wide, an error of up to about 128,
    // so 300 leaves a margin. The stride of 97 is one more than a multiple of the 8-sample period,
    // so the checks pass through all phases of the tone.
    for (size_t i = 0; i < n; i += 97) EXPECT_NEAR(decoded[i], tone[i], 300) << i;
    unlink(path.c_str());
    unlink(pcmPath.c_str());

    // The bind is undone first, then the stages are stopped from the decoder back to AI.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_UnbindAdecFromAo(0, 0, 0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(0), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAenc(1), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAo(0, 1, HI_FALSE), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_FALSE, HI_FALSE), 0);
}

TEST_F(SampleAudio, AiPumpToAoEndsOnSilenceWithItsText)
{
    AIO_ATTR_S a = Mono8k(160);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAi(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE, nullptr, 0, 0), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE), 0);
    std::vector<int16_t> tone = Tone(400, 8000, 160 * 4);
    PlatformTestAiFeed(0, 0, tone);
    StdoutCapture out;
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAiAoThread(0, 0, 0, 0), 0);
    EXPECT_TRUE(WaitFor([&] { return PlatformTestAoSamples(0, 0).size() >= tone.size(); }));
    // No encoder lies on this path, so the 640 samples must arrive bit for bit, not just at the
    // right pitch.
    EXPECT_EQ(PlatformTestAoSamples(0, 0), tone);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAi(0, 0), 0);
    SAMPLE_COMM_AUDIO_StopAo(0, 1, HI_FALSE);
    SAMPLE_COMM_AUDIO_StopAi(0, 1, HI_FALSE, HI_FALSE);
    (void)out.Text();
}

TEST_F(SampleAudio, FileThroughAdecPumpLoopsIntoAo)
{
    AIO_ATTR_S a = Mono8k();
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(1, SAMPLE_PT_LPCM), 0);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_BindAdecToAo(0, 0, 1), 0);
    std::vector<int16_t> tone = Tone(500, 8000, 1000);  // 2000 bytes: three full reads and one short
    std::string path = TempPath("lpcm");
    {
        FILE *w = fopen(path.c_str(), "wb");
        ASSERT_NE(w, nullptr);
        fwrite(tone.data(), 2, tone.size(), w);
        fclose(w);
    }
    FILE *f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartFileAdecThread(1, f), 0);
    // Twice the length of the file can only be reached if the pump goes back to the start after
    // the end.
    EXPECT_TRUE(WaitFor([&] { return PlatformTestAoSamples(0, 0).size() >= 2 * tone.size(); }));
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(1), 0);
    std::vector<int16_t> heard = PlatformTestAoSamples(0, 0);
    // More than two rounds may have been played by the time the pump is joined, so the size has
    // only a lower bound and just the first 2000 samples are compared.
    ASSERT_GE(heard.size(), 2 * tone.size());
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), heard.begin()));
    EXPECT_TRUE(std::equal(tone.begin(), tone.end(), heard.begin() + tone.size()));  // from the start again
    EXPECT_GE(FindOp(PlatformTestCallLog(), "HI_MPI_ADEC_SendEndOfStream chn=1"), 0);
    unlink(path.c_str());
    SAMPLE_COMM_AUDIO_UnbindAdecFromAo(0, 0, 1);
    SAMPLE_COMM_AUDIO_StopAdec(1);
    SAMPLE_COMM_AUDIO_StopAo(0, 1, HI_FALSE);
}

TEST_F(SampleAudio, EmptyFileEndsTheAdecPumpInsteadOfSpinning)
{
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAdec(4, SAMPLE_PT_G711A), 0);
    FILE *f = tmpfile();
    ASSERT_NE(f, nullptr);
    // The count of end-of-stream lines below must cover this run alone.
    PlatformTestClearCallLog();
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartFileAdecThread(4, f), 0);
    EXPECT_TRUE(WaitFor([] { return FindOp(PlatformTestCallLog(), "HI_MPI_ADEC_SendEndOfStream chn=4") >= 0; }));
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(4), 0);
    // Counted after the join, when the pump can add no more lines. A pump that kept rewinding the
    // empty file would have sent the end of stream again and again.
    EXPECT_EQ(CountLines(PlatformTestCallLog(), "HI_MPI_ADEC_SendEndOfStream"), 1);
    // the slot is free again
    FILE *g = tmpfile();
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartFileAdecThread(4, g), 0);
    // The general stop must also find and join a file pump, and it has to do so before the decoder
    // channel is destroyed under it.
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryAllTrd(), 0);
    EXPECT_EQ(SAMPLE_COMM_AUDIO_StopAdec(4), 0);
}

TEST_F(SampleAudio, VolumeThreadStepsAndStops)
{
    AIO_ATTR_S a = Mono8k();
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAo(0, 1, &a, AUDIO_SAMPLE_RATE_8000, HI_FALSE), 0);
    // Capture starts before the thread does, so that its first lines are not missed.
    StdoutCapture out;
    ASSERT_EQ(SAMPLE_COMM_AUDIO_StartAoVolThread(0), 0);
    EXPECT_TRUE(WaitFor([] { return FindOp(PlatformTestCallLog(), "HI_MPI_AO_SetVolume dev=0 db=0") >= 0; }));
    EXPECT_EQ(SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(0), 0);
    // Read after the join, when the thread has finished printing. The leading carriage return and
    // trailing blanks let each volume overwrite the previous one on a single console line.
    EXPECT_THAT(out.Text(), HasSubstr("\rset volume 0          "));
    SAMPLE_COMM_AUDIO_StopAo(0, 1, HI_FALSE);
}

// ------------------------------------------------------------ video output

struct WhCase {
    HI_U32 code;
    HI_S32 result;
    // Compared only for accepted codes; the zeros in the rejected rows are placeholders.
    HI_U32 w, h, frm;
};

TEST(SampleVoGetWH, SyncCodes)
{
    const WhCase cases[] = {
        {0, 0, 720, 576, 25},     {47, 0, 720, 576, 25},    {1, 0, 720, 480, 30},     {2, 0, 1920, 1080, 24},
        {4, 0, 1920, 1080, 30},   {5, 0, 1280, 720, 50},    {7, 0, 1920, 1080, 50},   {9, 0, 1920, 1080, 50},
        {10, 0, 1920, 1080, 60},  {16, 0, 1366, 768, 60},   {23, 0, 960, 576, 50},    {26, 0, 2560, 1440, 30},
        {28, 0, 2560, 1600, 60},  {31, 0, 3840, 2160, 30},  {33, 0, 3840, 2160, 60},  {39, 0, 320, 240, 60},
        {41, 0, 240, 320, 50},    {44, 0, 720, 1280, 60},   {45, 0, 1080, 1920, 60},  {46, 0, 7680, 4320, 30},
        {27, -1, 0, 0, 0},        {29, -1, 0, 0, 0},        {30, -1, 0, 0, 0},        {32, -1, 0, 0, 0},
        {34, -1, 0, 0, 0},        {38, -1, 0, 0, 0},        {48, -1, 0, 0, 0},
    };
    for (const WhCase &c : cases) {
        SCOPED_TRACE(c.code);
        // Fresh zeros for every code, so that a helper which leaves an output unset cannot pass on
        // the values of the case before.
        HI_U32 w = 0, h = 0, f = 0;
        StdoutCapture out;
        EXPECT_EQ(SAMPLE_COMM_VO_GetWH(c.code, &w, &h, &f), c.result);
        std::string text = out.Text();
        if (c.result == 0) {
            EXPECT_EQ(w, c.w);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(f, c.frm);
            EXPECT_EQ(text, "");
        } else {
            EXPECT_THAT(text, HasSubstr("vo enIntfSync " + std::to_string(c.code) + " not support!\n"));
        }
    }
}

TEST(SampleVoDefaults, DefaultConfigs)
{
    PlatformTestResetAll();
    SAMPLE_VO_CONFIG_S c;
    ASSERT_EQ(SAMPLE_COMM_VO_GetDefConfig(&c), 0);
    EXPECT_EQ(c.VoDev, 0);
    EXPECT_EQ(c.enVoIntfType, 16u);
    // Sync code 4 is 1920x1080 at 30 in the table of the GetWH test, and the default rectangle,
    // image size and layer frame rate checked here agree with it. Changing one default means
    // changing the others.
    EXPECT_EQ(c.enIntfSync, 4u);
    EXPECT_EQ(c.u32BgColor, 255u);
    EXPECT_EQ(c.enPixFormat, 26);
    EXPECT_EQ(c.stDispRect.u32Width, 1920u);
    EXPECT_EQ(c.stImageSize.u32Height, 1080u);
    EXPECT_EQ(c.u32DisBufLen, 3u);
    SAMPLE_VO_LAYER_CONFIG_S l;
    ASSERT_EQ(SAMPLE_COMM_VO_GetDefLayerConfig(&l), 0);
    EXPECT_EQ(l.u32FrameRate, 30u);
    EXPECT_EQ(l.enIntfSync, 4u);
    StdoutCapture out;
    // A null config is refused with -1 and a message instead of being written to.
    EXPECT_EQ(SAMPLE_COMM_VO_GetDefConfig(nullptr), -1);
    EXPECT_THAT(out.Text(), HasSubstr("Error:argument can not be NULL"));
    PlatformTestResetAll();
}

TEST(SampleVoStart, LayerAnsweredNotSupportedAndTheDeviceStoppedAgain)
{
    PlatformTestResetAll();
    SAMPLE_VO_CONFIG_S c;
    ASSERT_EQ(SAMPLE_COMM_VO_GetDefConfig(&c), 0);
    StdoutCapture out;
    EXPECT_NE(SAMPLE_COMM_VO_StartVO(&c), 0);
    std::string text = out.Text();
    // The device itself can be enabled; it is the video layer that the platform refuses.
    EXPECT_THAT(text, HasSubstr("failed with 0xa00f8008!\n"));
    EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_VO_Start video layer failed!\n"));
    auto log = PlatformTestCallLog();
    int en = FindOp(log, "HI_MPI_VO_Enable dev=0");
    int layer = FindOp(log, "HI_MPI_VO_SetVideoLayerAttr layer=0");
    int dis = FindOp(log, "HI_MPI_VO_Disable dev=0");
    ASSERT_GE(en, 0);
    EXPECT_GT(layer, en);
    // The failed start cleans up after itself: the disable comes after the refused layer call, so
    // the device does not stay enabled.
    EXPECT_GT(dis, layer);

    StdoutCapture out2;
    SAMPLE_VO_LAYER_CONFIG_S l;
    SAMPLE_COMM_VO_GetDefLayerConfig(&l);
    EXPECT_NE(SAMPLE_COMM_VO_StartLayerChn(&l), 0);
    // Code 27 is among those GetWH rejects, so this start fails while looking up the size and
    // prints the synchronization text, whereas the call above got as far as the layer. Both texts
    // land in the same capture.
    l.enIntfSync = 27;
    EXPECT_NE(SAMPLE_COMM_VO_StartLayerChn(&l), 0);
    text = out2.Text();
    EXPECT_THAT(text, HasSubstr("SAMPLE_COMM_VO_Start video layer failed!\n"));
    EXPECT_THAT(text, HasSubstr("Can not get synchronization information!\n"));
    // Both stops return 0 although neither start succeeded, so a caller may run its usual clean-up
    // after a failed start. The layer config even still holds the rejected code 27.
    EXPECT_EQ(SAMPLE_COMM_VO_StopVO(&c), 0);
    EXPECT_EQ(SAMPLE_COMM_VO_StopLayerChn(&l), 0);
    PlatformTestResetAll();
}
