// libaacdec.so: ADTS or raw AAC frames to interleaved 16-bit PCM over libavcodec's decoder.
#include "aacdec.h"

#include <string.h>

#include <new>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}

namespace {

// Turns AAC frames into interleaved 16-bit PCM with libavcodec, keeping one decoder object behind
// each opaque handle. Opening gives an ADTS decoder; raw mode replaces its codec context with one
// set up from a channel count and rate. A decode call finds the frame length, sends one packet,
// receives one frame, converts the samples and stores the frame's details for the info getter.
// Packet and frame objects are reused between calls. No lock is taken, so calls on one handle must
// not overlap.
struct Decoder {
  AVCodecContext* ctx = nullptr;
  AVPacket* pkt = nullptr;
  AVFrame* frame = nullptr;
  AACDECTransportType transport = AACDEC_ADTS;
  bool raw = false;
  int rawChans = 0, rawRate = 0;
  bool eos = false;
  // Written at the end of a successful decode, so after a failure it still describes the last good
  // frame.
  AACFrameInfo last{};
};

// The position is the MPEG-4 sampling rate index that goes into the config bytes.
const int kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                        16000, 12000, 11025, 8000,  7350,  0,     0,     0};

// On failure the context may stay in d->ctx; AACFreeDecoder or the next CloseCtx releases it.
bool OpenCtx(Decoder* d) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_AAC);
  if (!codec) return false;
  d->ctx = avcodec_alloc_context3(codec);
  if (!d->ctx) return false;
  if (d->raw) {
    // Raw frames carry no header: give the decoder an AudioSpecificConfig.
    int idx = 15;
    for (int i = 0; i < 13; ++i)
      if (kRates[i] == d->rawRate) idx = i;
    if (idx == 15) return false;
    // libavcodec needs zeroed padding after the extradata and frees the block with the context, so
    // it must come from its own allocator.
    d->ctx->extradata = static_cast<uint8_t*>(av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!d->ctx->extradata) return false;
    // Five bits of object type (2, AAC-LC), four of rate index, four of channels. 48000 Hz stereo
    // has index 3 and gives 0x11 0x90.
    d->ctx->extradata[0] = static_cast<uint8_t>((2 << 3) | (idx >> 1));
    d->ctx->extradata[1] = static_cast<uint8_t>(((idx & 1) << 7) | (d->rawChans << 3));
    d->ctx->extradata_size = 2;
  }
  return avcodec_open2(d->ctx, codec, nullptr) == 0;
}

// Also sets the pointer to null, so closing twice does no harm.
void CloseCtx(Decoder* d) { avcodec_free_context(&d->ctx); }

// Full scale is clamped and the rest truncated toward zero: 0.5 becomes 16383.
int16_t ToS16(float v) {
  if (v >= 1.0f) return 32767;
  if (v <= -1.0f) return -32768;
  return static_cast<int16_t>(v * 32767.0f);
}

// Length of the ADTS frame at p, or 0 when there is none.
int AdtsLength(const unsigned char* p, int left) {
  // The mask tests the sync bits and the two layer bits, and ignores the MPEG version and CRC
  // bits, so 0xF1 and 0xF9 both pass.
  if (left < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
  // The 13-bit length includes the header: low bits 0, then 0x2E and 0x9F, give 46 * 8 + 4 = 372.
  return ((p[3] & 0x03) << 11) | (p[4] << 3) | (p[5] >> 5);
}

}  // namespace

extern "C" {

int HI_AACDEC_GetVersion(AACDEC_VERSION_S* version) {
  if (!version) return ERR_AAC_NULL_POINTER;
  memset(version, 0, sizeof *version);
  strncpy(reinterpret_cast<char*>(version->aVersion), "panel aacdec 1.0 (libavcodec)", sizeof version->aVersion - 1);
  return 0;
}

HAACDecoder AACInitDecoder(AACDECTransportType transport) {
  if (transport != AACDEC_ADTS) return nullptr;  // LOAS/LATM are not carried by the panel
  auto* d = new (std::nothrow) Decoder;
  if (!d) return nullptr;
  d->transport = transport;
  d->pkt = av_packet_alloc();
  d->frame = av_frame_alloc();
  // The free function copes with members that are still null, so one path cleans up after any of
  // the three failures.
  if (!d->pkt || !d->frame || !OpenCtx(d)) {
    AACFreeDecoder(d);
    return nullptr;
  }
  return d;
}

void AACFreeDecoder(HAACDecoder h) {
  auto* d = static_cast<Decoder*>(h);
  if (!d) return;
  CloseCtx(d);
  av_packet_free(&d->pkt);
  av_frame_free(&d->frame);
  delete d;
}

int AACSetRawMode(HAACDecoder h, int nChans, int sampRate) {
  auto* d = static_cast<Decoder*>(h);
  if (!d) return ERR_AAC_NULL_POINTER;
  if (nChans < 1 || nChans > 2) return ERR_AAC_INVALID_FRAME;
  // The config is read when a codec opens, so the old context cannot be switched over and is
  // replaced.
  CloseCtx(d);
  d->raw = true;
  d->rawChans = nChans;
  d->rawRate = sampRate;
  return OpenCtx(d) ? 0 : ERR_AAC_INVALID_FRAME;
}

int AACDecodeFindSyncHeader(HAACDecoder h, unsigned char** inbuf, int* bytesLeft) {
  if (!h || !inbuf || !*inbuf || !bytesLeft) return ERR_AAC_NULL_POINTER;
  const unsigned char* p = *inbuf;
  // Does not move *inbuf; the caller must skip the returned offset. The same two bytes can also
  // occur inside frame data.
  for (int i = 0; i + 1 < *bytesLeft; ++i)
    if (p[i] == 0xFF && (p[i + 1] & 0xF6) == 0xF0) return i;
  return -1;
}

int AACDecodeFrame(HAACDecoder h, unsigned char** inbuf, int* bytesLeft, short* outPcm) {
  auto* d = static_cast<Decoder*>(h);
  if (!d || !inbuf || !*inbuf || !bytesLeft || !outPcm) return ERR_AAC_NULL_POINTER;
  // Raw data has no length field, so all the bytes passed in are taken as one frame.
  int len = d->raw ? *bytesLeft : AdtsLength(*inbuf, *bytesLeft);
  if (len <= 0) return ERR_AAC_INVALID_FRAME;
  // Nothing has been consumed yet, so the caller can add data and try again.
  if (len > *bytesLeft) return ERR_AAC_INDATA_UNDERFLOW;
  if (av_new_packet(d->pkt, len) < 0) return ERR_AAC_DECODE_FAILED;
  memcpy(d->pkt->data, *inbuf, static_cast<size_t>(len));
  int r = avcodec_send_packet(d->ctx, d->pkt);
  av_packet_unref(d->pkt);
  if (r < 0) return ERR_AAC_DECODE_FAILED;
  *inbuf += len;
  *bytesLeft -= len;
  // The input has already been advanced here, so a failure from now on loses this frame and the
  // next call goes on after it.
  r = avcodec_receive_frame(d->ctx, d->frame);
  if (r < 0) return ERR_AAC_DECODE_FAILED;
  int ch = d->frame->ch_layout.nb_channels;
  int n = d->frame->nb_samples;
  // Keeps the loop below within the caller's buffer: 2048 stereo samples fill the 4096 exactly.
  if (ch < 1 || ch > 2 || n * ch > AACDEC_MAX_OUTPUT_SAMPLES) {
    av_frame_unref(d->frame);
    return ERR_AAC_DECODE_FAILED;
  }
  // Planar frames have one array per channel, packed ones a single interleaved array. Any other
  // sample format comes out as silence.
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < ch; ++c) {
      float v = d->frame->format == AV_SAMPLE_FMT_FLTP ? reinterpret_cast<const float*>(d->frame->data[c])[i]
                : d->frame->format == AV_SAMPLE_FMT_FLT ? reinterpret_cast<const float*>(d->frame->data[0])[i * ch + c]
                                                        : 0.0f;
      outPcm[i * ch + c] = ToS16(v);
    }
  d->last.nChans = ch;
  d->last.sampRateCore = d->ctx->sample_rate;
  d->last.sampRateOut = d->frame->sample_rate;
  d->last.bitsPerSample = 16;
  d->last.outputSamps = n * ch;
  d->last.profile = d->ctx->profile < 0 ? 1 : d->ctx->profile;
  d->last.bitRate = static_cast<int>(d->ctx->bit_rate);
  av_frame_unref(d->frame);
  return 0;
}

void AACGetLastFrameInfo(HAACDecoder h, AACFrameInfo* info) {
  auto* d = static_cast<Decoder*>(h);
  if (!d || !info) return;
  *info = d->last;
}

int AACDecoderSetEosFlag(HAACDecoder h, int eos) {
  auto* d = static_cast<Decoder*>(h);
  if (!d) return ERR_AAC_NULL_POINTER;
  d->eos = eos != 0;
  return 0;
}

// Drops what the decoder carries over from earlier frames, for use when the input jumps.
void AACFlushCodec(HAACDecoder h) {
  auto* d = static_cast<Decoder*>(h);
  if (d && d->ctx) avcodec_flush_buffers(d->ctx);
}

}  // extern "C"
