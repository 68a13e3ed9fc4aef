// The AAC adapter: the configuration check as data, the frame-size refusal, the encoder
// through AENC with the real codec library, stops with nothing running, the decoder half.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "aac_adapter.h"
#include "platform_testctl.h"
#include "stderr_capture.h"

namespace {

// Checks the AAC adapter from configuration tables up to a full encode and decode round trip.
// Refusals are judged by both the return code and the text printed on standard output, which is
// captured around the calls. The encoder and decoder tests reset the emulated platform first,
// initialise the codec library, and release it after closing their instances. The round trip
// shares the global encoder state with a running thread, so it takes frames under that state's
// lock.
AACENC_CONFIG LcMono(int rate, int bitRate)
{
    AACENC_CONFIG c{};
    c.quality = 1;
    c.coderFormat = AACLC;
    c.bitsPerSample = 16;
    c.sampleRate = rate;
    c.bitRate = bitRate;
    c.nChannelsIn = 1;
    c.nChannelsOut = 1;
    c.transtype = AACENC_ADTS;
    return c;
}

// One configuration with its expected verdict; the text must match the whole output, so a passing
// row also proves that nothing was printed.
struct CheckCase {
    const char *name;
    AACENC_CONFIG config;
    HI_S32 result;
    const char *text;  // printed on refusal ("" when it passes)
};

// Takes the configuration by value and returns the changed copy, so a table row can state just how
// it differs from LcMono. The function pointer accepts only lambdas without captures.
AACENC_CONFIG With(AACENC_CONFIG c, void (*f)(AACENC_CONFIG &))
{
    f(c);
    return c;
}

TEST(AencAACCheckConfig, TableOfCases)
{
    // Bit-rate rows sit on the limits and one step outside: for 8000 Hz mono, 16000 and 48000 pass
    // while 15999 and 48001 are refused. In stereo 96000 passes, twice the mono maximum.
    const CheckCase cases[] = {
        {"lc 8k mono lowest", LcMono(8000, 16000), 0, ""},
        {"lc 8k mono highest", LcMono(8000, 48000), 0, ""},
        {"lc 8k mono below", LcMono(8000, 15999), kAencErrIllegalParam,
         "AACLC 8000 Hz bitRate(15999) should be 16000 ~ 48000, recommed 24000\n"},
        {"lc 8k mono above", LcMono(8000, 48001), kAencErrIllegalParam,
         "AACLC 8000 Hz bitRate(48001) should be 16000 ~ 48000, recommed 24000\n"},
        {"lc 8k stereo top", With(LcMono(8000, 96000), [](AACENC_CONFIG &c) { c.nChannelsIn = c.nChannelsOut = 2; }),
         0, ""},
        {"lc odd rate", LcMono(11025, 32000), kAencErrIllegalParam, "AACLC invalid samplerate(11025)\n"},
        {"eaac has no 8k", With(LcMono(8000, 32000), [](AACENC_CONFIG &c) { c.coderFormat = EAAC; }),
         kAencErrIllegalParam, "EAAC invalid samplerate(8000)\n"},
        {"eaacplus mono", With(LcMono(16000, 32000), [](AACENC_CONFIG &c) { c.coderFormat = EAACPLUS; }),
         kAencErrIllegalParam, "EAACPLUS nChannelsOut(1) and nChannelsIn(1) should be 2\n"},
        {"eaacplus 48k low",
         With(LcMono(48000, 15000),
              [](AACENC_CONFIG &c) {
                  // Both channel counts become 2 because mono is refused for this format with a
                  // channel message, as the row above shows; here the bit rate has to be the
                  // reason.
                  c.coderFormat = EAACPLUS;
                  c.nChannelsIn = c.nChannelsOut = 2;
              }),
         kAencErrIllegalParam, "EAACPLUS 48000 Hz bitRate(15000) should be 16000 ~ 64000, recommed 48000\n"},
        {"ld channels", With(LcMono(16000, 48000), [](AACENC_CONFIG &c) { c.coderFormat = AACLD; c.nChannelsOut = 2; }),
         kAencErrIllegalParam, "AACLD nChannelsOut(2) in not equal to nChannelsIn(1)\n"},
        {"eld 44.1k stereo",
         With(LcMono(44100, 100000), [](AACENC_CONFIG &c) { c.coderFormat = AACELD; c.nChannelsIn = c.nChannelsOut = 2; }),
         kAencErrIllegalParam, "AACELD 44100 Hz bitRate(100000) should be 192000 ~ 320000, recommed 256000\n"},
        {"format", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.coderFormat = 5; }), kAencErrIllegalParam,
         "aacenc coderFormat(5) invalid\n"},
        {"quality", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.quality = 4; }), kAencErrIllegalParam,
         "aacenc quality(4) invalid\n"},
        {"bits", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.bitsPerSample = 8; }), kAencErrIllegalParam,
         "aacenc bitsPerSample(8) should be 16\n"},
        {"transport", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.transtype = 3; }), kAencErrIllegalParam,
         "invalid transtype(3), not in [0, 2]\n"},
        {"band width", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.bandWidth = 4001; }), kAencErrIllegalParam,
         "AAC bandWidth(4001) should be 0, or 1000 ~ 4000\n"},
        {"band width edge", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.bandWidth = 4000; }), 0, ""},
        {"lc channels", With(LcMono(8000, 16000), [](AACENC_CONFIG &c) { c.nChannelsOut = 2; }), kAencErrIllegalParam,
         "AACLC nChannelsOut(2) in not equal to nChannelsIn(1)\n"},
    };
    for (const CheckCase &c : cases) {
        // A new capture for each row keeps one row's message out of the next comparison.
        StreamCapture out(stdout, 1);
        EXPECT_EQ(AencAACCheckConfig(&c.config), c.result) << c.name;
        EXPECT_EQ(out.Text(), c.text) << c.name;
    }
    StreamCapture out(stdout, 1);
    EXPECT_EQ(AencAACCheckConfig(nullptr), kAencErrNullPtr);
    EXPECT_NE(out.Text().find("[Info]:pconfig is null"), std::string::npos);
}

TEST(AencAACCheckConfig, ThirtyThreeRowsEachRecommendingInsideItsRange)
{
    // Stops the test on a mismatch, before the loop goes through the table.
    ASSERT_EQ(AacBitRateTableSize, 33);
    for (int i = 0; i < AacBitRateTableSize; i++) {
        const AacBitRateRange &r = AacBitRateTable[i];
        // A monoMax of 0 is taken to mean that the row has no mono range; the stereo range is
        // checked for every row.
        if (r.monoMax != 0) {
            EXPECT_LE(r.monoMin, r.monoRecommended) << i;
            EXPECT_LE(r.monoRecommended, r.monoMax) << i;
        }
        EXPECT_LE(r.stereoMin, r.stereoRecommended) << i;
        EXPECT_LE(r.stereoRecommended, r.stereoMax) << i;
    }
}

// An encoder instance made through the callbacks with the real library.
struct Opened {
    HI_VOID *enc = nullptr;
    // Uses EXPECT because gtest's ASSERT macros return from the function and cannot be used in a
    // constructor. A failed open therefore does not stop the test here, and users must check enc
    // themselves.
    Opened()
    {
        PlatformTestResetAll();
        EXPECT_EQ(AACInitEncLib(), HI_SUCCESS);
        // The 8-bit width is given on purpose, so that the check after the open can see it
        // rewritten in the caller's struct.
        AENC_ATTR_AAC_S a{AAC_TYPE_AACLC, 16000, 8000, AUDIO_BIT_WIDTH_8, AUDIO_SOUND_MODE_MONO, AAC_TRANS_TYPE_ADTS, 0};
        EXPECT_EQ(OpenAACEncoder(&a, &enc), HI_SUCCESS);
        EXPECT_EQ(a.enBitWidth, AUDIO_BIT_WIDTH_16);  // forced to 16 bits
    }
    ~Opened()
    {
        // The instance is closed before the library behind it is released.
        CloseAACEncoder(enc);
        EXPECT_EQ(HI_MPI_AENC_AacDeInit(), HI_SUCCESS);
    }
};

TEST(EncodeAACFrm, RefusesFramesThatAreNotOneAacFrame)
{
    Opened o;
    ASSERT_NE(o.enc, nullptr);
    // Holds the largest case, 1024 samples; the shorter cases read from the same buffer and only
    // state a smaller length.
    std::vector<int16_t> pcm(1024, 0);
    uint8_t out[kAacMaxFrameBytes];
    struct Case {
        uint32_t samples;
        HI_S32 result;
    } cases[] = {{512, kAencErrIllegalParam}, {1023, kAencErrIllegalParam}, {1024, HI_SUCCESS}};
    for (const Case &c : cases) {
        AUDIO_FRAME_S f{};
        f.enBitwidth = AUDIO_BIT_WIDTH_16;
        f.u64VirAddr[0] = reinterpret_cast<HI_U8 *>(pcm.data());
        // The length is in bytes, two per 16-bit sample: 512 samples give 1024 and a full frame
        // gives 2048.
        f.u32Len = c.samples * 2;
        // Set again for each case, since the call receives it by pointer and may change it.
        HI_U32 len = sizeof out;
        StreamCapture cap(stdout, 1);
        EXPECT_EQ(EncodeAACFrm(o.enc, &f, out, &len), c.result) << c.samples;
        if (c.result != HI_SUCCESS) {
            // The printed number follows the field name with no space, as in "u32PtNumPerFrm512".
            EXPECT_NE(cap.Text().find("invalid u32PtNumPerFrm" + std::to_string(c.samples) + " for AACType:0"),
                      std::string::npos);
        }
    }
    EXPECT_EQ(EncodeAACFrm(nullptr, nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(CloseAACEncoder(nullptr), -1);
}

TEST(OpenAACEncoder, AttributeChecks)
{
    PlatformTestResetAll();
    ASSERT_EQ(AACInitEncLib(), HI_SUCCESS);
    struct Case {
        AENC_ATTR_AAC_S attr;
        const char *text;
    } cases[] = {
        {{AAC_TYPE_AACLC, 16000, 8000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_BUTT, AAC_TRANS_TYPE_ADTS, 0},
         "invalid sound mode for AAC encoder"},
        {{AAC_TYPE_EAACPLUS, 32000, 16000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_MONO, AAC_TRANS_TYPE_ADTS, 0},
         "invalid sound mode for AAC encoder"},
        {{AAC_TYPE_AACLD, 32000, 16000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_MONO, AAC_TRANS_TYPE_ADTS, 0},
         "AACLD or AACELD not support AAC_TRANS_TYPE_ADTS"},
    };
    // Not const, because OpenAACEncoder takes a modifiable attribute struct and can rewrite its
    // bit width.
    for (Case &c : cases) {
        HI_VOID *enc = nullptr;
        StreamCapture cap(stdout, 1);
        EXPECT_EQ(OpenAACEncoder(&c.attr, &enc), kAencErrIllegalParam);
        std::string t = cap.Text();
        EXPECT_NE(t.find("[Func]:AencCheckAACAttr"), std::string::npos) << t;
        EXPECT_NE(t.find(c.text), std::string::npos) << t;
        EXPECT_NE(t.find("s32Ret:0xa0178003.#########"), std::string::npos) << t;
        // A refused open must leave the caller's handle null, so there is nothing to close.
        EXPECT_EQ(enc, nullptr);
    }
    // One below the 16000 minimum for 8000 Hz mono: the attributes are well formed, and the bit
    // rate alone causes the refusal.
    AENC_ATTR_AAC_S low{AAC_TYPE_AACLC, 15999, 8000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_MONO, AAC_TRANS_TYPE_ADTS, 0};
    HI_VOID *enc = nullptr;
    EXPECT_EQ(OpenAACEncoder(&low, &enc), kAencErrIllegalParam);
    EXPECT_EQ(OpenAACEncoder(nullptr, &enc), -1);
    EXPECT_EQ(HI_MPI_AENC_AacDeInit(), HI_SUCCESS);
}

TEST(StopAacEncoder, TwiceWithoutStartOnlyLogsTheKitsCodes)
{
    PlatformTestResetAll();
    StopAacEncoder();
    StopAacEncoder();
    // The counters show that stopping without a start leaves neither a thread nor an encoder
    // channel behind.
    EXPECT_EQ(ReadyEncThreadCount(), 0);
    EXPECT_EQ(PlatformTestCounters().aencChns, 0);
}

// 1 kHz through channel 0: ADTS frames without CRC that the decoder half turns back into
// a tone; 512-sample submissions become one frame per two.
TEST(AacEncoder, ToneThroughChannelZeroDecodesBack)
{
    PlatformTestResetAll();
    ASSERT_EQ(StartAacEncoder(), 1);
    ASSERT_EQ(StartAacEncoder(), 1);  // already running
    AacEncoderState &st = gAacEncoder;
    std::vector<uint8_t> adts;
    int frames = 0;
    // 40 blocks of 512 samples make 20480 samples, or 20 frames of 1024, the count expected after
    // the stop.
    for (int block = 0; block < 40; block++) {
        int16_t samples[512];
        for (int i = 0; i < 512; i++) {
            // The phase runs on across blocks through block * 512 + i, so the tone has no jump at
            // block borders. One period is 8 samples.
            samples[i] = int16_t(12000 * std::sin(2 * M_PI * 1000 * (block * 512 + i) / 8000.0));
        }
        memcpy(st.pcmFrame.u64VirAddr[0], samples, sizeof samples);
        ASSERT_EQ(HI_MPI_AENC_SendFrame(0, &st.pcmFrame, nullptr), HI_SUCCESS);
        // Wait for ReadyEnc to take each frame (it polls the channel's descriptor);
        // the lock is not held while sleeping, or ReadyEnc could hardly hand over.
        for (int spin = 0; spin < 2000 && block % 2 == 1; spin++) {
            // Reached only for odd blocks, since an even block supplies just half a frame and
            // there is nothing to wait for. The wait ends after 2000 sleeps of 1 ms; a frame
            // missed that way shows up in the final count.
            bool took = false;
            {
                std::lock_guard<std::mutex> lock(st.EncoderLock);
                if (st.FrameReady) {
                    const uint8_t *p = st.AacHandOver.data;
                    // An ADTS header without CRC is 7 bytes, so this must hold before the header
                    // bytes below are read.
                    ASSERT_GE(st.AacHandOver.length, 7);
                    EXPECT_EQ(p[0], 0xFF);
                    EXPECT_EQ(p[1] & 0xF1, 0xF1);  // MPEG-4/2 sync, protection absent
                    // The 13-bit frame length is spread over three bytes: 2 bits, 8 bits, then 3
                    // bits. For 300 bytes p[3] gives 0, p[4] is 37 and p[5] >> 5 is 4, and 37 * 8
                    // + 4 = 300. It counts the header too, hence the match with the handed-over
                    // length.
                    int len = ((p[3] & 3) << 11) | (p[4] << 3) | (p[5] >> 5);
                    EXPECT_EQ(len, st.AacHandOver.length);
                    // Copied under the lock and before FrameReady is cleared, while the hand-over
                    // buffer still belongs to this side.
                    adts.insert(adts.end(), p, p + st.AacHandOver.length);
                    st.FrameReady = 0;
                    frames++;
                    took = true;
                }
            }
            if (took) break;
            usleep(1000);
        }
    }
    StopAacEncoder();
    EXPECT_EQ(ReadyEncThreadCount(), 0);
    EXPECT_EQ(PlatformTestCounters().aencChns, 0);
    EXPECT_EQ(frames, 20);

    ASSERT_EQ(AACInitDecLib(), HI_SUCCESS);
    ADEC_ATTR_AAC_S attr{AAC_TRANS_TYPE_ADTS};
    HI_VOID *dec = nullptr;
    ASSERT_EQ(OpenAACDecoder(&attr, &dec), HI_SUCCESS);
    // The decoder gets the addresses of in and left and moves them past what it consumed, which is
    // how the loop goes through the stream.
    HI_U8 *in = adts.data();
    HI_S32 left = HI_S32(adts.size());
    std::vector<int16_t> pcm;
    std::vector<HI_U16> out(AACDEC_MAX_OUTPUT_SAMPLES);
    while (left > 0) {
        HI_U32 len = 0, chans = 0;
        if (DecodeAACFrm(dec, &in, &left, out.data(), &len, &chans) != HI_SUCCESS) {
            // A decode failure only ends the loop; the minimum sample count below is what fails
            // the test if it happens too early.
            break;
        }
        EXPECT_EQ(chans, 1u);
        EXPECT_EQ(len, 2048u);
        // len is in bytes, so 2048 means 1024 mono samples. Going from HI_U16 to int16_t keeps the
        // bit pattern and restores the sign.
        pcm.insert(pcm.end(), out.begin(), out.begin() + len / 2);
    }
    AAC_FRAME_INFO_S info{};
    EXPECT_EQ(GetAACFrameInfo(dec, &info), HI_SUCCESS);
    EXPECT_EQ(info.s32Samplerate, 8000);
    EXPECT_EQ(ResetAACDecoder(dec), HI_SUCCESS);
    EXPECT_EQ(CloseAACDecoder(dec), HI_SUCCESS);
    EXPECT_EQ(AacDecoderUnregister(), HI_SUCCESS);
    // Eight frames are enough here, so the decoder may return fewer samples than the 20480 sent
    // in.
    ASSERT_GE(pcm.size(), 8192u);
    // Power at 1 kHz against 500 Hz and 2 kHz over the second half.
    auto power = [&](double f) {
        // Correlates the signal with a cosine and a sine at f and adds the squares, so the result
        // does not depend on the phase shift that the codec's delay brings.
        double re = 0, im = 0;
        // Starting halfway keeps the silence and settling at the start of the decoded signal out
        // of the sums.
        for (size_t i = pcm.size() / 2; i < pcm.size(); i++) {
            re += pcm[i] * std::cos(2 * M_PI * f * double(i) / 8000);
            im += pcm[i] * std::sin(2 * M_PI * f * double(i) / 8000);
        }
        return re * re + im * im;
    };
    // A factor of 100 in power is 20 dB.
    EXPECT_GT(power(1000), 100 * power(500));
    EXPECT_GT(power(1000), 100 * power(2000));
}

TEST(AacDecoderHalf, NoSyncHeader)
{
    PlatformTestResetAll();
    ASSERT_EQ(AACInitDecLib(), HI_SUCCESS);
    ADEC_ATTR_AAC_S attr{AAC_TRANS_TYPE_ADTS};
    HI_VOID *dec = nullptr;
    ASSERT_EQ(OpenAACDecoder(&attr, &dec), HI_SUCCESS);
    // 64 zero bytes cannot hold an ADTS sync word, which starts with 0xFF.
    HI_U8 junk[64] = {};
    HI_U8 *in = junk;
    HI_S32 left = sizeof junk;
    HI_U16 out[AACDEC_MAX_OUTPUT_SAMPLES];
    HI_U32 len = 0, chans = 0;
    StreamCapture cap(stdout, 1);
    EXPECT_EQ(DecodeAACFrm(dec, &in, &left, out, &len, &chans), kAdecErrNoSync);
    EXPECT_NE(cap.Text().find("AAC decoder can't find sync header"), std::string::npos);
    EXPECT_EQ(CloseAACDecoder(dec), HI_SUCCESS);
    EXPECT_EQ(AacDecoderUnregister(), HI_SUCCESS);
}

TEST(AudioDl, HelpersReportTheirFaults)
{
    // One capture spans all the helper calls, so the messages are looked up together at the end.
    StreamCapture cap(stdout, 1);
    void *h = nullptr;
    EXPECT_EQ(AudioDlopen(&h, "libpanel-no-such-codec.so"), -1);
    void *sym = nullptr;
    EXPECT_EQ(AudioDlsym(&sym, nullptr, "x"), -1);
    EXPECT_EQ(AudioDlclose(nullptr), -1);
    // A folder that does not exist is accepted, and the codec library still opens on the next
    // line.
    EXPECT_EQ(AudioDlSetLibPath("/nowhere"), 0);
    ASSERT_EQ(AudioDlopen(&h, "libaacenc.so"), 0);
    // The handle is valid this time, so the failure comes from the symbol lookup and not from the
    // empty-handle check tried earlier.
    EXPECT_EQ(AudioDlsym(&sym, h, "NoSuchEntry"), -1);
    EXPECT_EQ(AudioDlclose(h), 0);
    // Ends the capture, so it has to come after the last helper call whose output is checked.
    std::string t = cap.Text();
    EXPECT_NE(t.find("dlopen libpanel-no-such-codec.so failed! libpanel-no-such-codec.so: cannot open shared object "
                     "file: No such file or directory \n"),
              std::string::npos)
        << t;
    EXPECT_NE(t.find("LibHandle is empty!"), std::string::npos);
    EXPECT_NE(t.find("dlsym NoSuchEntry fail,error msg is "), std::string::npos);
}

}  // namespace
