/* The AAC decoder library ("libaacdec.so"): ADTS (or raw) AAC frames to 16-bit PCM. */
#ifndef PANEL_AACDEC_H
#define PANEL_AACDEC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { AACDEC_ADTS = 0, AACDEC_LOAS = 1, AACDEC_LATM_MCP1 = 2 } AACDECTransportType;
typedef void* HAACDecoder;

typedef struct {
  int bitRate;
  int nChans;
  int sampRateCore;
  int sampRateOut;
  int bitsPerSample;
  int outputSamps; /* all channels together */
  int profile;
  int tnsUsed;
  int pnsUsed;
} AACFrameInfo;

typedef struct {
  unsigned char aVersion[64];
} AACDEC_VERSION_S;

/* Most samples one frame can give (all channels). */
#define AACDEC_MAX_OUTPUT_SAMPLES 4096

#define ERR_AAC_NONE 0
#define ERR_AAC_INDATA_UNDERFLOW (-1)
#define ERR_AAC_NULL_POINTER (-2)
#define ERR_AAC_INVALID_FRAME (-3)
#define ERR_AAC_DECODE_FAILED (-4)

int HI_AACDEC_GetVersion(AACDEC_VERSION_S* version);
HAACDecoder AACInitDecoder(AACDECTransportType transport);
void AACFreeDecoder(HAACDecoder decoder);
/* Raw frames without ADTS: the channel count and rate they were made with. */
int AACSetRawMode(HAACDecoder decoder, int nChans, int sampRate);
/* Offset of the next ADTS sync word in *inbuf, or -1. */
int AACDecodeFindSyncHeader(HAACDecoder decoder, unsigned char** inbuf, int* bytesLeft);
/* One frame from *inbuf (advanced past it) into outPcm (AACDEC_MAX_OUTPUT_SAMPLES,
   interleaved). 0 or an ERR_AAC_ code. */
int AACDecodeFrame(HAACDecoder decoder, unsigned char** inbuf, int* bytesLeft, short* outPcm);
void AACGetLastFrameInfo(HAACDecoder decoder, AACFrameInfo* info);
int AACDecoderSetEosFlag(HAACDecoder decoder, int eos);
void AACFlushCodec(HAACDecoder decoder);

#ifdef __cplusplus
}
#endif
#endif
