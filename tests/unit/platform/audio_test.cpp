// The audio encoder: built-in A-law, registered encoders and the stream queue.
#include <gtest/gtest.h>
#include <poll.h>

#include "platform_rig.h"

namespace {

// A zero timeout makes poll report the present state without waiting, so the tests can also assert
// that nothing is ready.
bool Readable(int fd) {
  struct pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) == 1;
}

struct FakeCodec {
  static inline int opened = 0, closed = 0;
  static HI_S32 Open(HI_VOID* attr, HI_VOID** enc) {
    ++opened;
    *enc = attr;
    return 0;
  }
  static HI_S32 Encode(HI_VOID*, const AUDIO_FRAME_S* f, HI_U8* out, HI_U32* len) {
    if (*len < 3) return -1;
    // The third byte carries the input length in bytes divided by 16, so the test can see how much
    // the encoder got in one call.
    out[0] = 0xFF, out[1] = 0xF1, out[2] = static_cast<HI_U8>(f->u32Len >> 4);
    *len = 3;
    return 0;
  }
  static HI_S32 Close(HI_VOID*) {
    ++closed;
    return 0;
  }
};

TEST(Audio, ALawFramesQueueUntilTaken) {
  AENC_ATTR_G711_S g711{};
  AENC_CHN_ATTR_S a{PT_G711A, 320, 4, &g711};
  ASSERT_EQ(HI_MPI_AENC_CreateChn(0, &a), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_CreateChn(0, &a), static_cast<HI_S32>(0xA0178004));
  int fd = HI_MPI_AENC_GetFd(0);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd));
  // The last two samples are the loudest of each sign, and their codes 0xAA and 0x2A differ only
  // in the top bit, which carries the sign.
  struct Case {
    int16_t pcm;
    uint8_t alaw;
  } cases[] = {{0, 0xD5}, {-8, 0x55}, {1000, 0xFA}, {32767, 0xAA}, {-32768, 0x2A}};
  std::vector<int16_t> pcm;
  for (const Case& c : cases) pcm.push_back(c.pcm);
  AUDIO_FRAME_S f{};
  f.enBitwidth = AUDIO_BIT_WIDTH_16;
  f.enSoundmode = AUDIO_SOUND_MODE_MONO;
  f.u64VirAddr[0] = reinterpret_cast<HI_U8*>(pcm.data());
  f.u32Len = static_cast<HI_U32>(pcm.size() * 2);
  // Five samples give a stream at once although the attributes say 320 per frame, so the built-in
  // encoder does not collect a full frame first.
  ASSERT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), HI_SUCCESS);
  EXPECT_TRUE(Readable(fd));
  AUDIO_STREAM_S s{};
  ASSERT_EQ(HI_MPI_AENC_GetStream(0, &s, 0), HI_SUCCESS);
  // Taking the stream clears readiness, even before it is released.
  EXPECT_FALSE(Readable(fd));
  ASSERT_EQ(s.u32Len, pcm.size());
  for (size_t i = 0; i < pcm.size(); ++i) EXPECT_EQ(s.pStream[i], cases[i].alaw) << cases[i].pcm;
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &s), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &s), static_cast<HI_S32>(0xA0178003));
  EXPECT_EQ(HI_MPI_AENC_GetStream(0, &s, 0), static_cast<HI_S32>(0xA017800E));
  // The queue length in the attributes is 4, so four untaken streams fill it and the fifth frame
  // is refused.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), static_cast<HI_S32>(0xA017800F));  // reader behind
  // The queue is still full, but a wrong sample width gets a different code, so the format is
  // checked before the room.
  f.enBitwidth = AUDIO_BIT_WIDTH_8;
  EXPECT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), static_cast<HI_S32>(0xA0178003));
  f.enBitwidth = AUDIO_BIT_WIDTH_16;
  // Destroying works with four streams still queued, and the counter below must then be back at
  // zero.
  EXPECT_EQ(HI_MPI_AENC_DestroyChn(0), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), static_cast<HI_S32>(0xA0178005));
  EXPECT_EQ(PlatformTestCounters().aencChns, 0);
}

TEST(Audio, RegisteredEncoderServesItsPayloadType) {
  AENC_ENCODER_S e{PT_AAC, 1536, "Aac", FakeCodec::Open, FakeCodec::Encode, FakeCodec::Close};
  int attr = 0;
  AENC_CHN_ATTR_S a{PT_AAC, 1024, 30, &attr};
  EXPECT_EQ(HI_MPI_AENC_CreateChn(0, &a), static_cast<HI_S32>(0xA0178008));  // nothing registered yet
  HI_S32 h = -1;
  ASSERT_EQ(HI_MPI_AENC_RegisterEncoder(&h, &e), HI_SUCCESS);
  // A second encoder for the same payload type is refused, and the first stays in service.
  HI_S32 h2 = -1;
  EXPECT_EQ(HI_MPI_AENC_RegisterEncoder(&h2, &e), static_cast<HI_S32>(0xA0178009));
  ASSERT_EQ(HI_MPI_AENC_CreateChn(0, &a), HI_SUCCESS);
  EXPECT_EQ(FakeCodec::opened, 1);
  std::vector<int16_t> pcm(512, 100);
  AUDIO_FRAME_S f{};
  f.enBitwidth = AUDIO_BIT_WIDTH_16;
  f.u64VirAddr[0] = reinterpret_cast<HI_U8*>(pcm.data());
  // This is 1024 bytes, or 512 samples, while the 1024 in the channel attributes counts samples.
  // One send is therefore half a frame.
  f.u32Len = 1024;
  // Two blocks of 512 samples make one frame of the channel's 1024.
  ASSERT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), HI_SUCCESS);
  AUDIO_STREAM_S s{};
  EXPECT_EQ(HI_MPI_AENC_GetStream(0, &s, 0), static_cast<HI_S32>(0xA017800E));
  EXPECT_FALSE(Readable(HI_MPI_AENC_GetFd(0)));
  ASSERT_EQ(HI_MPI_AENC_SendFrame(0, &f, nullptr), HI_SUCCESS);
  // Waiting without limit is fine here because the second block has completed the frame.
  ASSERT_EQ(HI_MPI_AENC_GetStream(0, &s, -1), HI_SUCCESS);
  ASSERT_EQ(s.u32Len, 3u);
  EXPECT_EQ(s.pStream[2], 2048 >> 4);  // the encoder saw 1024 samples at once
  EXPECT_EQ(HI_MPI_AENC_ReleaseStream(0, &s), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_UnRegisterEncoder(h), static_cast<HI_S32>(0xA0178009));  // still in use
  // The channel must go before its encoder: destroying it calls Close, and only then does
  // unregistering succeed.
  EXPECT_EQ(HI_MPI_AENC_DestroyChn(0), HI_SUCCESS);
  EXPECT_EQ(FakeCodec::closed, 1);
  EXPECT_EQ(HI_MPI_AENC_UnRegisterEncoder(h), HI_SUCCESS);
  EXPECT_EQ(HI_MPI_AENC_DestroyChn(0), static_cast<HI_S32>(0xA0178005));
}

}  // namespace
