// libaacenc.so: AAC-LC in ADTS frames over Debian's VisualOn encoder.
#include "aacenc.h"

#include <string.h>

#include <new>

#include <vo-aacenc/cmnMemory.h>
#include <vo-aacenc/voAAC.h>

// Wraps the VisualOn encoder so that fixed-size blocks of 16-bit PCM become AAC-LC frames with
// ADTS headers. Opening checks the settings, supplies memory functions, starts the encoder and
// sets its parameters. Each frame call then feeds one block and fetches one frame, and closing
// shuts the encoder down before freeing the instance. The instance must not move while open, as
// the encoder is given a pointer to its memory table.
struct AacEncoderInstance {
  VO_AUDIO_CODECAPI api{};
  VO_MEM_OPERATOR mem{};
  VO_HANDLE handle = nullptr;
  int channels = 1;
};

extern "C" {

int HI_AACENC_GetVersion(AACENC_VERSION_S* version) {
  if (!version) return -1;
  memset(version, 0, sizeof *version);
  // Copying one byte less than the cleared array keeps the text terminated.
  strncpy(reinterpret_cast<char*>(version->aVersion), "panel aacenc 1.0 (vo-aacenc 0.1.3)", sizeof version->aVersion - 1);
  return 0;
}

int AACInitDefaultConfig(AACENC_CONFIG* c) {
  if (!c) return -1;
  c->quality = 1;
  c->coderFormat = AACLC;
  c->bitsPerSample = 16;
  c->sampleRate = 48000;
  c->bitRate = 128000;
  c->nChannelsIn = 2;
  c->nChannelsOut = 2;
  c->bandWidth = 0;
  c->transtype = AACENC_ADTS;
  return 0;
}

int AACEncoderOpen(AAC_ENCODER_S** encoder, const AACENC_CONFIG* c) {
  if (!encoder || !c) return -1;
  *encoder = nullptr;
  // The VisualOn encoder makes AAC-LC only, and ADTS is the framing the RTP sender parses.
  if (c->coderFormat != AACLC || c->transtype != AACENC_ADTS || c->bitsPerSample != 16 || c->nChannelsIn < 1 ||
      c->nChannelsIn > 2 || c->nChannelsIn != c->nChannelsOut)
    return -1;
  auto* e = new (std::nothrow) AacEncoderInstance;
  if (!e) return -1;
  e->channels = c->nChannelsIn;
  e->mem.Alloc = cmnMemAlloc;
  e->mem.Free = cmnMemFree;
  e->mem.Set = cmnMemSet;
  e->mem.Copy = cmnMemCopy;
  e->mem.Check = cmnMemCheck;
  e->mem.Compare = cmnMemCompare;
  e->mem.Move = cmnMemMove;
  VO_CODEC_INIT_USERDATA user{};
  user.memflag = VO_IMF_USERMEMOPERATOR;
  user.memData = &e->mem;
  if (voGetAACEncAPI(&e->api) != VO_ERR_NONE || e->api.Init(&e->handle, VO_AUDIO_CodingAAC, &user) != VO_ERR_NONE) {
    delete e;
    return -1;
  }
  AACENC_PARAM p{};
  p.sampleRate = c->sampleRate;
  p.bitRate = c->bitRate;
  p.nChannels = c->nChannelsIn;
  p.adtsUsed = 1;
  // The encoder is running by now, so a failure here must shut it down before the instance is
  // deleted.
  if (e->api.SetParam(e->handle, VO_PID_AAC_ENCPARAM, &p) != VO_ERR_NONE) {
    e->api.Uninit(e->handle);
    delete e;
    return -1;
  }
  *encoder = e;
  return 0;
}

int AACEncoderFrame(AAC_ENCODER_S* e, short* pcm, unsigned char* out, int* outBytes) {
  if (!e || !pcm || !out || !outBytes) return -1;
  *outBytes = 0;
  VO_CODECBUFFER in{};
  in.Buffer = reinterpret_cast<VO_PBYTE>(pcm);
  // The length is in bytes, and the frame constant counts samples per channel, so stereo input
  // must hold twice as many samples.
  in.Length = static_cast<VO_U32>(AACENC_FRAME_SAMPLES * e->channels * sizeof(short));
  if (e->api.SetInputData(e->handle, &in) != VO_ERR_NONE) return -1;
  VO_CODECBUFFER o{};
  o.Buffer = out;
  // Goes in as the room in out, which the caller must provide in full, and comes back as the bytes
  // written.
  o.Length = AACENC_MAX_FRAME_BYTES;
  VO_AUDIO_OUTPUTINFO info{};
  VO_U32 r = e->api.GetOutputData(e->handle, &o, &info);
  if (r != VO_ERR_NONE || o.Length > AACENC_MAX_FRAME_BYTES) return -1;
  *outBytes = static_cast<int>(o.Length);
  return 0;
}

#ifndef AACENC_WITHOUT_CLOSE
void AACEncoderClose(AAC_ENCODER_S* e) {
  if (!e) return;
  e->api.Uninit(e->handle);
  delete e;
}
#endif

}  // extern "C"
