/* The AAC codec library the panel loads at run time ("libaacenc.so"): AAC-LC with ADTS
   framing (no CRC). Entry points are looked up by name; the records are ours. */
#ifndef PANEL_AACENC_H
#define PANEL_AACENC_H

#ifdef __cplusplus
extern "C" {
#endif

typedef enum { AACLC = 0, EAAC = 1, EAACPLUS = 2, AACLD = 3, AACELD = 4 } AuEncoderFormat;
typedef enum { AACENC_ADTS = 0, AACENC_LOAS = 1, AACENC_LATM_MCP1 = 2 } AACENCTransportType;

typedef struct {
  int quality;          /* 0 .. 3 */
  int coderFormat;      /* AuEncoderFormat */
  short bitsPerSample;  /* 16 */
  int sampleRate;       /* Hz */
  int bitRate;          /* bit/s */
  short nChannelsIn;
  short nChannelsOut;
  short bandWidth;      /* 0: the codec's choice */
  int transtype;        /* AACENCTransportType */
} AACENC_CONFIG;

typedef struct {
  unsigned char aVersion[64];
} AACENC_VERSION_S;

typedef struct AacEncoderInstance AAC_ENCODER_S;

/* Room the caller gives AACEncoderFrame for one encoded frame. */
#define AACENC_MAX_FRAME_BYTES 1536
/* Samples per channel in one AAC-LC frame. */
#define AACENC_FRAME_SAMPLES 1024

int HI_AACENC_GetVersion(AACENC_VERSION_S* version);
int AACInitDefaultConfig(AACENC_CONFIG* config);
/* 0, or -1 for a configuration this library does not encode (only AAC-LC over ADTS). */
int AACEncoderOpen(AAC_ENCODER_S** encoder, const AACENC_CONFIG* config);
/* One frame of AACENC_FRAME_SAMPLES samples per channel (interleaved) into out (at least
   AACENC_MAX_FRAME_BYTES): one ADTS frame, its length in *outBytes. 0 or -1. */
int AACEncoderFrame(AAC_ENCODER_S* encoder, short* pcm, unsigned char* out, int* outBytes);
void AACEncoderClose(AAC_ENCODER_S* encoder);

#ifdef __cplusplus
}
#endif
#endif
