// AAC through AENC: binds the codec library "libaacenc.so", registers it as encoder type
// "Aac", runs AENC channel 0 for the audio loop and collects its frames on ReadyEnc; the
// matching decoder half ("libaacdec.so" with ADEC), which no flow calls; dl helpers.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "aacdec.h"
#include "aacenc.h"
#include "hi_platform.h"
#include "mpi_audio.h"

// The kit's AAC records.
typedef enum { AAC_TYPE_AACLC = 0, AAC_TYPE_EAAC = 1, AAC_TYPE_EAACPLUS = 2, AAC_TYPE_AACLD = 3, AAC_TYPE_AACELD = 4 } AAC_TYPE_E;
typedef enum { AAC_TRANS_TYPE_ADTS = 0, AAC_TRANS_TYPE_LOAS = 1, AAC_TRANS_TYPE_LATM_MCP1 = 2 } AAC_TRANS_TYPE_E;

struct AENC_ATTR_AAC_S {
    AAC_TYPE_E enAACType;
    int32_t enBitRate;  // bit/s
    int32_t enSmpRate;  // Hz
    AUDIO_BIT_WIDTH_E enBitWidth;
    AUDIO_SOUND_MODE_E enSoundMode;
    AAC_TRANS_TYPE_E enTransType;
    int16_t s16BandWidth;
};

struct ADEC_ATTR_AAC_S {
    AAC_TRANS_TYPE_E enTransType;
};

// Five of the decoder library's last-frame values, as ADEC reports them.
struct AAC_FRAME_INFO_S {
    int32_t s32Samplerate;
    int32_t s32BitRate;
    int32_t s32Profile;
    int32_t s32TnsUsed;
    int32_t s32PnsUsed;
};

constexpr HI_S32 kAencErrIllegalParam = static_cast<HI_S32>(0xA0178003);
constexpr HI_S32 kAencErrNullPtr = static_cast<HI_S32>(0xA0178006);
constexpr HI_S32 kAencErrNotSupport = static_cast<HI_S32>(0xA0178008);
constexpr HI_S32 kAencErrNoMem = static_cast<HI_S32>(0xA017800C);
constexpr HI_S32 kAdecErrNotSupport = static_cast<HI_S32>(0xA0188008);
constexpr HI_S32 kAdecErrNoMem = static_cast<HI_S32>(0xA018800C);
constexpr HI_S32 kAdecErrDecoder = static_cast<HI_S32>(0xA0188040);
constexpr HI_S32 kAdecErrNoSync = static_cast<HI_S32>(0xA0188041);

constexpr int kAacMaxFrameBytes = 1536;
constexpr int kAacPcmFrameBytes = 1024;  // 512 16-bit samples per submission

struct AacHandOverRecord {
    uint8_t data[kAacMaxFrameBytes];
    int32_t length;
};

// Shared with the audio loop. lock order: EncoderLock, then AudioRingMutex.
struct AacEncoderState {
    AUDIO_STREAM_S stream;          // ReadyEnc only
    AUDIO_FRAME_S pcmFrame;         // audio loop; its buffer lives as long as the process
    std::atomic<uint8_t> ReadyEncRunning;
    std::atomic<uint8_t> EncoderRunning;
    uint8_t FrameReady;             // EncoderLock
    std::atomic<uint8_t> StreamHeld;
    std::atomic<int32_t> lastSeq;
    AacHandOverRecord AacHandOver;  // EncoderLock
    std::mutex EncoderLock;
};
extern AacEncoderState gAacEncoder;

// 1 when the encoder runs, 0 on failure (library, registration or channel refused).
int StartAacEncoder();
// Stops and joins ReadyEnc, destroys channel 0, unregisters; also when never started.
void StopAacEncoder();
void *ReadyEnc(void *);
// ReadyEnc threads alive now (tests).
int ReadyEncThreadCount();

HI_S32 AACInitEncLib();
HI_S32 AACDeInitEncLib(HI_S32 value);
extern "C" HI_S32 HI_MPI_AENC_AacDeInit();

HI_S32 HI_AACENC_GetVersion_Adp(AACENC_VERSION_S *version);
HI_S32 AACInitDefaultConfig_Adp(AACENC_CONFIG *config);
HI_S32 AACEncoderOpen_Adp(AAC_ENCODER_S **encoder, AACENC_CONFIG *config);
HI_S32 AACEncoderFrame_Adp(AAC_ENCODER_S *encoder, HI_S16 *pcm, HI_U8 *out, HI_S32 *outBytes);
HI_VOID AACEncoderClose_Adp(AAC_ENCODER_S *encoder);

HI_S32 OpenAACEncoder(HI_VOID *attribute, HI_VOID **encoder);
HI_S32 EncodeAACFrm(HI_VOID *encoder, const AUDIO_FRAME_S *frame, HI_U8 *out, HI_U32 *outLength);
HI_S32 CloseAACEncoder(HI_VOID *encoder);
HI_S32 AencAACCheckConfig(const AACENC_CONFIG *config);

// Bit-rate range of one family at one sample rate (bit/s; both ends accepted).
struct AacBitRateRange {
    int32_t coderFormat;
    int32_t sampleRate;
    int32_t monoMin, monoMax, monoRecommended;      // 0: no mono
    int32_t stereoMin, stereoMax, stereoRecommended;
};
extern const AacBitRateRange AacBitRateTable[];
extern const int AacBitRateTableSize;

int AudioDlopen(void **handle, const char *path);
int AudioDlsym(void **symbol, void *handle, const char *name);
int AudioDlclose(void *handle);
int AudioDlSetLibPath(const char *path);

// Decoder half.
HI_S32 AACInitDecLib();
HI_S32 AacDecoderUnregister();
HI_S32 AACDeInitDecLib(HI_S32 value);
HI_S32 HI_AACDEC_GetVersion_Adp(AACDEC_VERSION_S *version);
HAACDecoder AACInitDecoder_Adp(AACDECTransportType transport);
HI_VOID AACFreeDecoder_Adp(HAACDecoder decoder);
HI_S32 AACSetRawMode_Adp(HAACDecoder decoder, HI_S32 chans, HI_S32 rate);
HI_S32 AACDecodeFindSyncHeader_Adp(HAACDecoder decoder, HI_U8 **in, HI_S32 *left);
HI_S32 AACDecodeFrame_Adp(HAACDecoder decoder, HI_U8 **in, HI_S32 *left, HI_S16 *out);
HI_S32 AACGetLastFrameInfo_Adp(HAACDecoder decoder, AACFrameInfo *info);
HI_S32 AACDecoderSetEosFlag_Adp(HAACDecoder decoder, HI_S32 eos);
HI_S32 AACFlushCodec_Adp(HAACDecoder decoder);
HI_S32 OpenAACDecoder(HI_VOID *attribute, HI_VOID **decoder);
HI_S32 DecodeAACFrm(HI_VOID *decoder, HI_U8 **in, HI_S32 *left, HI_U16 *out, HI_U32 *outLength, HI_U32 *chans);
HI_S32 GetAACFrameInfo(HI_VOID *decoder, HI_VOID *info);
HI_S32 CloseAACDecoder(HI_VOID *decoder);
HI_S32 ResetAACDecoder(HI_VOID *decoder);
