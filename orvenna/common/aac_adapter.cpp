// AAC encoder adapter: the codec library bound at run time, its AENC registration, channel 0
// with the ReadyEnc collector, and the decoder half for ADEC.
//
// lock order: AacCtlLock (start/stop), then EncoderLock, then AudioRingMutex.
#include "aac_adapter.h"

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <stdio.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <new>
#include <thread>

#include "logger.h"

static const char kLogFile[] = "audio_aac_adp.c";

// Being macros, these print the line of the place that reports; inside a function __LINE__ would
// give the same number each time.
#define AAC_REPORT(func, info) printf("[Func]:%s [Line]:%d [Info]:%s\n", (func), __LINE__, (info))
#define AAC_REPORT_RET(func, ret) printf("[Func]:%s [Line]:%d s32Ret:0x%x.#########\n", (func), __LINE__, unsigned(ret))

// Shared by the collector thread, by start and stop, and by the users of the encoded frames. The
// flags are atomic, while AacHandOver and FrameReady are written under EncoderLock.
AacEncoderState gAacEncoder;

namespace {

// The codec library, by the names it exports.
struct AacEncLibRecord {
    // Counts successful loads not yet given back. The library is opened on the step from 0 to 1
    // and closed on the step back to 0.
    int32_t refCount;
    void *handle;
    int (*GetVersion)(AACENC_VERSION_S *);
    int (*InitDefaultConfig)(AACENC_CONFIG *);
    int (*EncoderOpen)(AAC_ENCODER_S **, const AACENC_CONFIG *);
    int (*EncoderFrame)(AAC_ENCODER_S *, short *, unsigned char *, int *);
    void (*EncoderClose)(AAC_ENCODER_S *);
};
AacEncLibRecord AacEncLib;  // AacCtlLock; read by the callbacks under the kit's channel calls

struct AacDecLibRecord {
    int32_t refCount;
    void *handle;
    int (*GetVersion)(AACDEC_VERSION_S *);
    HAACDecoder (*InitDecoder)(AACDECTransportType);
    void (*FreeDecoder)(HAACDecoder);
    int (*SetRawMode)(HAACDecoder, int, int);
    int (*FindSyncHeader)(HAACDecoder, unsigned char **, int *);
    int (*DecodeFrame)(HAACDecoder, unsigned char **, int *, short *);
    void (*GetLastFrameInfo)(HAACDecoder, AACFrameInfo *);
    int (*SetEosFlag)(HAACDecoder, int);
    void (*FlushCodec)(HAACDecoder);
};
AacDecLibRecord AacDecLib;

std::mutex AacCtlLock;                    // serialises StartAacEncoder / StopAacEncoder
// -1 while no encoder is registered; HI_MPI_AENC_AacDeInit puts it back after a successful
// unregister.
HI_S32 gEncoderHandle = -1;               // AacCtlLock
HI_S32 gDecoderHandle = -1;
std::thread gReadyEncThread;              // AacCtlLock
int gWakeFd = -1;                         // AacCtlLock to create; ReadyEnc polls it
// Raised when ReadyEnc starts and lowered as it leaves, so it reflects running collectors rather
// than the request to run.
std::atomic<int> gReadyEncAlive{0};
bool gPcmFrameFilled = false;             // AacCtlLock

// One open encoder, as handed to the kit through the opaque pointer. work holds the interleaved
// samples of one frame; its 4096 entries are exactly the largest case, 2048 points in two
// channels.
struct AencAacInstance {
    AAC_ENCODER_S *handle;
    AENC_ATTR_AAC_S attr;
    HI_S16 work[4096];
};

// The transport is kept beside the handle because ResetAACDecoder needs it to create a fresh
// decoder.
struct AacDecoderInstance {
    HAACDecoder handle;
    AACDECTransportType transport;
};

// Both records are static because attr points at aac and the caller gets a pointer to attr. The
// 1024 has to agree with the 1024 points EncodeAACFrm demands of an AACLC frame.
const AENC_CHN_ATTR_S *ChannelAttr()
{
    static AENC_ATTR_AAC_S aac = {AAC_TYPE_AACLC,   16000, 8000, AUDIO_BIT_WIDTH_16, AUDIO_SOUND_MODE_MONO,
                                  AAC_TRANS_TYPE_ADTS, 0};
    static AENC_CHN_ATTR_S attr = {PT_AAC, 1024, 30, &aac};
    return &attr;
}

const char *FamilyName(int32_t format)
{
    switch (format) {
    case AAC_TYPE_AACLC: return "AACLC";
    case AAC_TYPE_EAAC: return "EAAC";
    case AAC_TYPE_EAACPLUS: return "EAACPLUS";
    case AAC_TYPE_AACLD: return "AACLD";
    default: return "AACELD";
    }
}

template <class Fn>
int LookUp(void *handle, Fn *out, const char *name)
{
    // The function type is deduced from the record member passed as out, so each symbol is cast to
    // the signature declared there. On failure the member is left alone; AudioDlsym has already
    // printed the reason.
    void *p = nullptr;
    if (AudioDlsym(&p, handle, name) != 0) {
        return -1;
    }
    *out = reinterpret_cast<Fn>(p);
    return 0;
}

}  // namespace

// ------------------------------------------------------------- dl helpers

int AudioDlopen(void **handle, const char *path)
{
    // With RTLD_LAZY, functions the library itself needs are resolved at their first call, so a
    // missing one may show up later than this open.
    if (handle == nullptr || path == nullptr) {
        return -1;
    }
    *handle = dlopen(path, RTLD_LAZY);
    if (*handle == nullptr) {
        const char *why = dlerror();
        if (why != nullptr) {
            printf("dlopen %s failed! %s \n", path, why);
        }
        return -1;
    }
    return 0;
}

int AudioDlsym(void **symbol, void *handle, const char *name)
{
    if (handle == nullptr) {
        printf("LibHandle is empty!");
        return -1;
    }
    // Clears an older error, so that the text fetched after a failed lookup belongs to this
    // symbol.
    dlerror();
    *symbol = dlsym(handle, name);
    // A symbol whose address is null counts as missing too. dlerror may then have nothing to say,
    // hence the empty fallback text.
    if (*symbol == nullptr) {
        const char *why = dlerror();
        printf("dlsym %s fail,error msg is %s!\n", name, why != nullptr ? why : "");
        return -1;
    }
    return 0;
}

int AudioDlclose(void *handle)
{
    // A null handle is refused here because dlclose must be given a handle that dlopen returned.
    if (handle == nullptr) {
        printf("LibHandle is empty!");
        return -1;
    }
    return dlclose(handle) == 0 ? 0 : -1;
}

// The path is ignored and success reported; AudioDlopen relies on the loader's own search.
int AudioDlSetLibPath(const char *) { return 0; }

// ------------------------------------------------------------- library

HI_S32 AACInitEncLib()
{
    // Later calls skip the loading and just add a reference, but each call registers the encoder
    // type again.
    if (AacEncLib.refCount == 0) {
        // Filled locally and copied to AacEncLib once all five symbols are found, so the callbacks
        // do not meet a half-filled record. On a missing symbol the library is closed and the
        // global stays empty.
        AacEncLibRecord lib{};
        if (AudioDlopen(&lib.handle, "libaacenc.so") != 0) {
            AAC_REPORT("AACInitEncLib", "load aenc lib fail!\n");
            return kAencErrNotSupport;
        }
        if (LookUp(lib.handle, &lib.GetVersion, "HI_AACENC_GetVersion") != 0 ||
            LookUp(lib.handle, &lib.InitDefaultConfig, "AACInitDefaultConfig") != 0 ||
            LookUp(lib.handle, &lib.EncoderOpen, "AACEncoderOpen") != 0 ||
            LookUp(lib.handle, &lib.EncoderFrame, "AACEncoderFrame") != 0 ||
            LookUp(lib.handle, &lib.EncoderClose, "AACEncoderClose") != 0) {
            AAC_REPORT("AACInitEncLib", "find symbol error!\n");
            AudioDlclose(lib.handle);
            return kAencErrNotSupport;
        }
        AacEncLib = lib;
    }
    // Counted before the registration, so the failure path below has a reference to give back.
    AacEncLib.refCount++;

    AENC_ENCODER_S enc{};
    // The kit drives the codec through these three callbacks: open when a channel is created,
    // encode per frame, close at the end. Registration must therefore precede
    // HI_MPI_AENC_CreateChn.
    enc.enType = PT_AAC;
    enc.u32MaxFrmLen = kAacMaxFrameBytes;
    snprintf(enc.aszName, sizeof enc.aszName, "%s", "Aac");
    enc.pfnOpenEncoder = OpenAACEncoder;
    enc.pfnEncodeFrm = EncodeAACFrm;
    enc.pfnCloseEncoder = CloseAACEncoder;
    HI_S32 handle = -1;
    HI_S32 r = HI_MPI_AENC_RegisterEncoder(&handle, &enc);
    if (r != HI_SUCCESS) {
        printf("\n Encoder register failed");
        // Give the reference back, or every later start would find the type taken.
        AACDeInitEncLib(0);
        return r;
    }
    gEncoderHandle = handle;
    return HI_SUCCESS;
}

// While references remain, value comes back unchanged as the result. The last release returns the
// outcome of closing the library, 0 or -1, and a count already at 0 does not go negative.
HI_S32 AACDeInitEncLib(HI_S32 value)
{
    if (AacEncLib.refCount > 0) {
        AacEncLib.refCount--;
    }
    if (AacEncLib.refCount > 0) {
        return value;
    }
    int r = 0;
    if (AacEncLib.handle != nullptr) {
        r = AudioDlclose(AacEncLib.handle);
    }
    // Emptied even if the close failed. The null pointers make the _Adp wrappers answer
    // kAencErrNotSupport instead of jumping into unmapped code.
    AacEncLib = AacEncLibRecord{};
    return r;
}

extern "C" HI_S32 HI_MPI_AENC_AacDeInit()
{
    // Unregisters before the library may go, since a registered encoder can still be called. If
    // the kit refuses, handle and reference are both kept, so a later call can try again.
    HI_S32 r = HI_MPI_AENC_UnRegisterEncoder(gEncoderHandle);
    if (r == HI_SUCCESS) {
        gEncoderHandle = -1;
        AACDeInitEncLib(0);
    }
    return r;
}

HI_S32 HI_AACENC_GetVersion_Adp(AACENC_VERSION_S *version)
{
    // Null before the first load and after the last release. The other encoder wrappers below make
    // the same test for their own pointer.
    if (AacEncLib.GetVersion == nullptr) {
        AAC_REPORT("HI_AACENC_GetVersion_Adp", "call aac function fail!\n");
        return kAencErrNotSupport;
    }
    return AacEncLib.GetVersion(version);
}

HI_S32 AACInitDefaultConfig_Adp(AACENC_CONFIG *config)
{
    if (AacEncLib.InitDefaultConfig == nullptr) {
        AAC_REPORT("AACInitDefaultConfig_Adp", "call aac function fail!\n");
        return kAencErrNotSupport;
    }
    return AacEncLib.InitDefaultConfig(config);
}

HI_S32 AACEncoderOpen_Adp(AAC_ENCODER_S **encoder, AACENC_CONFIG *config)
{
    if (AacEncLib.EncoderOpen == nullptr) {
        AAC_REPORT("AACEncoderOpen_Adp", "call aac function fail!\n");
        return kAencErrNotSupport;
    }
    return AacEncLib.EncoderOpen(encoder, config);
}

HI_S32 AACEncoderFrame_Adp(AAC_ENCODER_S *encoder, HI_S16 *pcm, HI_U8 *out, HI_S32 *outBytes)
{
    if (AacEncLib.EncoderFrame == nullptr) {
        AAC_REPORT("AACEncoderFrame_Adp", "call aac function fail!\n");
        return kAencErrNotSupport;
    }
    return AacEncLib.EncoderFrame(encoder, pcm, out, outBytes);
}

HI_VOID AACEncoderClose_Adp(AAC_ENCODER_S *encoder)
{
    // Has no result to return, so a missing library shows only in the printed report.
    if (AacEncLib.EncoderClose == nullptr) {
        AAC_REPORT("AACEncoderClose_Adp", "call aac function fail!\n");
        return;
    }
    AacEncLib.EncoderClose(encoder);
}

// ------------------------------------------------------------- configuration check

// AAC-LC, EAAC, EAACPLUS (stereo only), AACLD, AACELD; the codec's accepted bit rates.
const AacBitRateRange AacBitRateTable[] = {
    {AAC_TYPE_AACLC, 8000, 16000, 48000, 24000, 16000, 96000, 32000},
    {AAC_TYPE_AACLC, 16000, 24000, 96000, 48000, 24000, 192000, 48000},
    {AAC_TYPE_AACLC, 22050, 32000, 132000, 64000, 32000, 265000, 48000},
    {AAC_TYPE_AACLC, 24000, 32000, 144000, 48000, 32000, 288000, 48000},
    {AAC_TYPE_AACLC, 32000, 32000, 192000, 48000, 32000, 320000, 128000},
    {AAC_TYPE_AACLC, 44100, 48000, 265000, 64000, 48000, 320000, 128000},
    {AAC_TYPE_AACLC, 48000, 48000, 288000, 64000, 48000, 320000, 128000},
    {AAC_TYPE_EAAC, 16000, 24000, 48000, 32000, 24000, 96000, 32000},
    {AAC_TYPE_EAAC, 22050, 32000, 64000, 48000, 32000, 128000, 64000},
    {AAC_TYPE_EAAC, 24000, 32000, 64000, 48000, 32000, 128000, 64000},
    {AAC_TYPE_EAAC, 32000, 32000, 64000, 48000, 32000, 128000, 64000},
    {AAC_TYPE_EAAC, 44100, 32000, 64000, 48000, 32000, 128000, 64000},
    {AAC_TYPE_EAAC, 48000, 32000, 64000, 48000, 32000, 128000, 64000},
    {AAC_TYPE_EAACPLUS, 16000, 0, 0, 0, 16000, 48000, 32000},
    {AAC_TYPE_EAACPLUS, 22050, 0, 0, 0, 16000, 64000, 32000},
    {AAC_TYPE_EAACPLUS, 24000, 0, 0, 0, 16000, 64000, 32000},
    {AAC_TYPE_EAACPLUS, 32000, 0, 0, 0, 16000, 64000, 32000},
    {AAC_TYPE_EAACPLUS, 44100, 0, 0, 0, 16000, 64000, 48000},
    {AAC_TYPE_EAACPLUS, 48000, 0, 0, 0, 16000, 64000, 48000},
    {AAC_TYPE_AACLD, 8000, 16000, 96000, 24000, 16000, 192000, 48000},
    {AAC_TYPE_AACLD, 16000, 24000, 192000, 48000, 32000, 320000, 96000},
    {AAC_TYPE_AACLD, 22050, 32000, 256000, 48000, 48000, 320000, 96000},
    {AAC_TYPE_AACLD, 24000, 32000, 256000, 64000, 48000, 320000, 128000},
    {AAC_TYPE_AACLD, 32000, 48000, 320000, 64000, 64000, 320000, 128000},
    {AAC_TYPE_AACLD, 44100, 64000, 320000, 128000, 44000, 320000, 256000},
    {AAC_TYPE_AACLD, 48000, 64000, 320000, 128000, 64000, 320000, 256000},
    {AAC_TYPE_AACELD, 8000, 32000, 96000, 32000, 64000, 192000, 64000},
    {AAC_TYPE_AACELD, 16000, 16000, 256000, 48000, 32000, 320000, 96000},
    {AAC_TYPE_AACELD, 22050, 24000, 256000, 48000, 32000, 320000, 96000},
    {AAC_TYPE_AACELD, 24000, 24000, 256000, 64000, 32000, 320000, 128000},
    {AAC_TYPE_AACELD, 32000, 32000, 320000, 64000, 64000, 320000, 128000},
    {AAC_TYPE_AACELD, 44100, 96000, 320000, 128000, 192000, 320000, 256000},
    {AAC_TYPE_AACELD, 48000, 96000, 320000, 128000, 192000, 320000, 256000},
};
// Derived from the array, so a new row needs no change here.
const int AacBitRateTableSize = int(sizeof AacBitRateTable / sizeof AacBitRateTable[0]);

// Checks from general to specific: ranges of the single fields, then the channel rule of the
// family, then the bit rate against the table row. The first violation is printed and ends the
// check.
HI_S32 AencAACCheckConfig(const AACENC_CONFIG *c)
{
    if (c == nullptr) {
        AAC_REPORT("AencAACCheckConfig", "pconfig is null");
        return kAencErrNullPtr;
    }
    if (c->coderFormat < AAC_TYPE_AACLC || c->coderFormat > AAC_TYPE_AACELD) {
        printf("aacenc coderFormat(%d) invalid\n", c->coderFormat);
        return kAencErrIllegalParam;
    }
    if (c->quality < 0 || c->quality > 3) {
        printf("aacenc quality(%d) invalid\n", c->quality);
        return kAencErrIllegalParam;
    }
    if (c->bitsPerSample != 16) {
        printf("aacenc bitsPerSample(%d) should be 16\n", c->bitsPerSample);
        return kAencErrIllegalParam;
    }
    if (c->transtype < 0 || c->transtype > 2) {
        printf("invalid transtype(%d), not in [0, 2]\n", c->transtype);
        return kAencErrIllegalParam;
    }
    // 0 passes as it is. Otherwise the upper limit is half the sample rate, for example 1000 to
    // 8000 at 16000 Hz.
    if (c->bandWidth != 0 && (c->bandWidth < 1000 || c->bandWidth > c->sampleRate / 2)) {
        printf("AAC bandWidth(%d) should be 0, or 1000 ~ %d\n", c->bandWidth, c->sampleRate / 2);
        return kAencErrIllegalParam;
    }
    // EAACPLUS insists on two channels in and out; the other families only want both counts equal.
    switch (c->coderFormat) {
    case AAC_TYPE_AACLC:
        if (c->nChannelsOut != c->nChannelsIn) {
            printf("AACLC nChannelsOut(%d) in not equal to nChannelsIn(%d)\n", c->nChannelsOut, c->nChannelsIn);
            return kAencErrIllegalParam;
        }
        break;
    case AAC_TYPE_EAAC:
        if (c->nChannelsOut != c->nChannelsIn) {
            printf("EAAC nChannelsOut(%d) is not equal to nChannelsIn(%d)\n", c->nChannelsOut, c->nChannelsIn);
            return kAencErrIllegalParam;
        }
        break;
    case AAC_TYPE_EAACPLUS:
        if (c->nChannelsOut != 2 || c->nChannelsIn != 2) {
            printf("EAACPLUS nChannelsOut(%d) and nChannelsIn(%d) should be 2\n", c->nChannelsOut, c->nChannelsIn);
            return kAencErrIllegalParam;
        }
        break;
    case AAC_TYPE_AACLD:
        if (c->nChannelsOut != c->nChannelsIn) {
            printf("AACLD nChannelsOut(%d) in not equal to nChannelsIn(%d)\n", c->nChannelsOut, c->nChannelsIn);
            return kAencErrIllegalParam;
        }
        break;
    default:
        if (c->nChannelsOut != c->nChannelsIn) {
            printf("AACELD nChannelsOut(%d) in not equal to nChannelsIn(%d)\n", c->nChannelsOut, c->nChannelsIn);
            return kAencErrIllegalParam;
        }
        break;
    }
    const AacBitRateRange *row = nullptr;
    // Looks for the row with this family and rate. Each pair occurs once in the table, so running
    // on after a match changes nothing; no row means the family does not support that rate.
    for (const AacBitRateRange &r : AacBitRateTable) {
        if (r.coderFormat == c->coderFormat && r.sampleRate == c->sampleRate) {
            row = &r;
        }
    }
    if (row == nullptr) {
        printf("%s invalid samplerate(%d)\n", FamilyName(c->coderFormat), c->sampleRate);
        return kAencErrIllegalParam;
    }
    // EAACPLUS rows carry zeros in the mono columns and so always use the stereo limits. For AACLC
    // at 16000 Hz mono the limits are 24000 to 96000, so 20000 is refused; in stereo the upper
    // limit is 192000.
    bool stereo = c->nChannelsIn == 2 || row->monoMax == 0;
    int32_t lo = stereo ? row->stereoMin : row->monoMin;
    int32_t hi = stereo ? row->stereoMax : row->monoMax;
    int32_t rec = stereo ? row->stereoRecommended : row->monoRecommended;
    if (c->bitRate < lo || c->bitRate > hi) {
        printf("%s %d Hz bitRate(%d) should be %d ~ %d, recommed %d\n", FamilyName(c->coderFormat), c->sampleRate,
               c->bitRate, lo, hi, rec);
        return kAencErrIllegalParam;
    }
    return HI_SUCCESS;
}

// ------------------------------------------------------------- encoder callbacks

HI_S32 OpenAACEncoder(HI_VOID *attribute, HI_VOID **encoder)
{
    if (attribute == nullptr || encoder == nullptr) {
        return -1;
    }
    AENC_ATTR_AAC_S *attr = static_cast<AENC_ATTR_AAC_S *>(attribute);
    // Overwrites the caller's own record: whatever width was asked for, the encoder is opened with
    // 16 bits.
    attr->enBitWidth = AUDIO_BIT_WIDTH_16;
    const char *bad = nullptr;
    // Combinations refused before anything is allocated: more than two channels, EAACPLUS without
    // stereo, and ADTS framing with the two low-delay families.
    if (attr->enSoundMode > AUDIO_SOUND_MODE_STEREO ||
        (attr->enAACType == AAC_TYPE_EAACPLUS && attr->enSoundMode != AUDIO_SOUND_MODE_STEREO)) {
        bad = "invalid sound mode for AAC encoder";
    } else if (attr->enTransType == AAC_TRANS_TYPE_ADTS &&
               (attr->enAACType == AAC_TYPE_AACLD || attr->enAACType == AAC_TYPE_AACELD)) {
        bad = "AACLD or AACELD not support AAC_TRANS_TYPE_ADTS";
    }
    if (bad != nullptr) {
        AAC_REPORT("AencCheckAACAttr", bad);
        AAC_REPORT_RET("OpenAACEncoder", kAencErrIllegalParam);
        return kAencErrIllegalParam;
    }
    // Zeroed on creation. Until the final assignment to *encoder this function owns it, which is
    // why each failure below deletes it.
    AencAacInstance *inst = new (std::nothrow) AencAacInstance{};
    if (inst == nullptr) {
        AAC_REPORT("OpenAACEncoder", "no memory");
        return kAencErrNoMem;
    }
    AACENC_CONFIG config{};
    // The library's defaults come first, so fields not set below keep them; calling it later would
    // wipe the values taken from attr.
    HI_S32 r = AACInitDefaultConfig_Adp(&config);
    if (r != 0) {
        delete inst;
        AAC_REPORT_RET("OpenAACEncoder", r);
        return r;
    }
    config.quality = 1;
    config.coderFormat = attr->enAACType;
    // The enum counts widths in powers of two: 16 bit is 1, and 8 << 1 gives 16.
    config.bitsPerSample = int16_t(8 << attr->enBitWidth);
    config.sampleRate = attr->enSmpRate;
    config.bitRate = attr->enBitRate;
    bool two = attr->enSoundMode == AUDIO_SOUND_MODE_STEREO || attr->enAACType == AAC_TYPE_EAACPLUS;
    config.nChannelsIn = two ? 2 : 1;
    config.nChannelsOut = two ? 2 : 1;
    config.bandWidth = attr->s16BandWidth;
    config.transtype = attr->enTransType;
    // Checked here before the library sees it, so a bad setting is reported with its allowed
    // range.
    if (AencAACCheckConfig(&config) != HI_SUCCESS) {
        delete inst;
        printf("[Func]:%s [Line]:%d #########\n", "OpenAACEncoder", __LINE__);
        return kAencErrIllegalParam;
    }
    r = AACEncoderOpen_Adp(&inst->handle, &config);
    if (r != 0) {
        delete inst;
        AAC_REPORT_RET("OpenAACEncoder", r);
        return r;
    }
    // EncodeAACFrm reads family and sound mode from this copy, so the kit's attribute record need
    // not outlive the open.
    inst->attr = *attr;
    *encoder = inst;
    return HI_SUCCESS;
}

// Validates one PCM frame, arranges it in work as the library expects, and encodes it straight
// into out.
HI_S32 EncodeAACFrm(HI_VOID *encoder, const AUDIO_FRAME_S *frame, HI_U8 *out, HI_U32 *outLength)
{
    if (encoder == nullptr || frame == nullptr || out == nullptr || outLength == nullptr) {
        return -1;
    }
    AencAacInstance *inst = static_cast<AencAacInstance *>(encoder);
    // One-sided on purpose of the test: a stereo encoder needs a stereo frame, while a mono
    // encoder accepts either and reads the first channel.
    if (inst->attr.enSoundMode == AUDIO_SOUND_MODE_STEREO && frame->enSoundmode != AUDIO_SOUND_MODE_STEREO) {
        AAC_REPORT("EncodeAACFrm", "AAC encode receive a frame which not match its Soundmode");
        return kAencErrIllegalParam;
    }
    // Samples per channel that one encoded frame of the family consumes; a frame of another length
    // is rejected, not padded or split.
    uint32_t points;
    switch (inst->attr.enAACType) {
    case AAC_TYPE_AACLC: points = 1024; break;
    case AAC_TYPE_EAAC:
    case AAC_TYPE_EAACPLUS: points = 2048; break;
    case AAC_TYPE_AACLD:
    case AAC_TYPE_AACELD: points = 512; break;
    default:
        AAC_REPORT("EncodeAACFrm", "invalid AAC coder type");
        return kAencErrIllegalParam;
    }
    // The width enum plus one is the bytes per sample, so 2048 bytes of 16-bit audio give 1024
    // points, right for AACLC.
    uint32_t got = frame->u32Len / (uint32_t(frame->enBitwidth) + 1);
    if (got != points) {
        printf("[Func]:%s [Line]:%d [Info]:invalid u32PtNumPerFrm%d for AACType:%d\n", "EncodeAACFrm", __LINE__, got,
               inst->attr.enAACType);
        return kAencErrIllegalParam;
    }
    bool stereo = inst->attr.enSoundMode == AUDIO_SOUND_MODE_STEREO;
    // Both planes must exist for stereo. The size test passes at its limit: 2048 points times 2
    // equals the 4096 entries of work.
    if (frame->u64VirAddr[0] == nullptr || (stereo && frame->u64VirAddr[1] == nullptr) ||
        points * (stereo ? 2 : 1) > sizeof inst->work / sizeof inst->work[0]) {
        return kAencErrIllegalParam;
    }
    // Turns separate channel planes into the interleaved order L0 R0 L1 R1; mono is copied
    // through. Using memcpy avoids assuming that the frame's bytes are aligned for 16-bit reads.
    for (uint32_t i = 0; i < points; i++) {
        HI_S16 l;
        memcpy(&l, frame->u64VirAddr[0] + 2 * i, 2);
        if (stereo) {
            HI_S16 r;
            memcpy(&r, frame->u64VirAddr[1] + 2 * i, 2);
            inst->work[2 * i] = l;
            inst->work[2 * i + 1] = r;
        } else {
            inst->work[i] = l;
        }
    }
    // outLength goes both ways: on entry the room in out, on return the bytes produced. The room
    // is tested first because the library call takes no size.
    if (*outLength < uint32_t(AACENC_MAX_FRAME_BYTES)) {
        return kAencErrIllegalParam;  // the library writes up to a whole frame
    }
    HI_S32 n = 0;
    HI_S32 r = AACEncoderFrame_Adp(inst->handle, inst->work, out, &n);
    if (r != 0) {
        printf("AAC encode failed");
        return r;
    }
    *outLength = n < 0 ? 0 : HI_U32(n);
    return HI_SUCCESS;
}

HI_S32 CloseAACEncoder(HI_VOID *encoder)
{
    if (encoder == nullptr) {
        return -1;
    }
    AencAacInstance *inst = static_cast<AencAacInstance *>(encoder);
    // The library's encoder is closed while the instance still holds its handle; the instance goes
    // after it.
    AACEncoderClose_Adp(inst->handle);
    delete inst;
    return HI_SUCCESS;
}

// ------------------------------------------------------------- channel 0 and ReadyEnc

int ReadyEncThreadCount() { return gReadyEncAlive.load(); }

// The stop writes the wake descriptor so the collector does not sit out its 1 s wait.
static void WaitWake(int ms)
{
    // poll skips a negative descriptor, so without a wake descriptor this is a plain sleep. The
    // wake count is not read here and stays pending until the next start drains it.
    struct pollfd p = {gWakeFd, POLLIN, 0};
    poll(&p, 1, ms);
}

// Body of the collector thread: waits for an encoded frame on channel 0, copies it into
// AacHandOver, returns the kit's buffer and raises FrameReady. There is one slot, so a frame not
// yet picked up is overwritten by the next.
void *ReadyEnc(void *)
{
    gReadyEncAlive.fetch_add(1);
    pthread_setname_np(pthread_self(), "ReadyEnc");
    AacEncoderState &st = gAacEncoder;
    while (st.ReadyEncRunning.load() == 1) {
        // Asked for again on each pass, so a channel that was not available before is picked up
        // without restarting the thread.
        int fd = HI_MPI_AENC_GetFd(0);
        struct pollfd p[2] = {{fd, POLLIN, 0}, {gWakeFd, POLLIN, 0}};
        int n = fd >= 0 ? poll(p, 2, 1000) : -1;
        // Tested again after the wait because a stop ends the poll through the wake descriptor;
        // without this the wake would be treated as a stream event.
        if (st.ReadyEncRunning.load() != 1) {
            break;
        }
        if (n < 0) {
            LOGD("%s: exit", "ReadyEnc");
            LOGD("Last successful seq AAC: %d", st.lastSeq.load());
            WaitWake(1000);  // a missing channel must not spin
            continue;
        }
        if (n == 0) {
            LOGD("%s: get aenc stream select time out\n", "ReadyEnc");
            LOGD("Last successful seq AAC: %d", st.lastSeq.load());
            continue;
        }
        // Something other than readable data ended the poll, such as an error condition on the
        // stream descriptor.
        if ((p[0].revents & POLLIN) == 0) {
            LOGD("%s ERROR: FD_ISSET(AencFd, &read_fds)", "ReadyEnc");
            LOGD("Last successful seq AAC: %d", st.lastSeq.load());
            continue;
        }
        HI_S32 r = HI_MPI_AENC_GetStream(0, &st.stream, 0);
        if (r != HI_SUCCESS) {
            LOGE("Ошибка получения закодированного потока %#x!\n", unsigned(r));
            LOGD("Last successful seq AAC: %d", st.lastSeq.load());
            continue;
        }
        // Marks a kit buffer that is still out. If the release below fails the mark stays, and
        // StopAacEncoder tries the release once more.
        st.StreamHeld.store(1);
        {
            // The inner block ends the lock before the release, so users of the slot do not wait
            // for a kit call.
            std::lock_guard<std::mutex> lock(st.EncoderLock);
            // A longer frame is cut to the slot's limit, and length records what was copied, not
            // what the encoder delivered.
            uint32_t len = st.stream.u32Len > uint32_t(kAacMaxFrameBytes) ? kAacMaxFrameBytes : st.stream.u32Len;
            memcpy(st.AacHandOver.data, st.stream.pStream, len);
            st.AacHandOver.length = int32_t(len);
        }
        r = HI_MPI_AENC_ReleaseStream(0, &st.stream);
        if (r != HI_SUCCESS) {
            LOGD("%s: HI_MPI_AENC_ReleaseStream(%d), failed with %#x!\n", "GetFrameAac", 0, unsigned(r));
        } else {
            st.StreamHeld.store(0);
        }
        // The sequence number lives in our own copy of the descriptor, so it can be read after the
        // release; pStream may not.
        st.lastSeq.store(int32_t(st.stream.u32Seq));
        // FrameReady goes up after the data is complete and under the same lock, also when the
        // release failed, since the copy is already good.
        std::lock_guard<std::mutex> lock(st.EncoderLock);
        st.FrameReady = 1;
    }
    // Reached from both ways out of the loop, the flag test at its head and the break after the
    // wait.
    gReadyEncAlive.fetch_sub(1);
    return nullptr;
}

// Returns 1 when the encoder runs, also if it already did, and 0 on failure. Each failure after
// the registration undoes the earlier steps, so a later start begins afresh.
int StartAacEncoder()
{
    std::lock_guard<std::mutex> ctl(AacCtlLock);
    AacEncoderState &st = gAacEncoder;
    if (st.EncoderRunning.load() == 1) {
        return 1;
    }
    if (AACInitEncLib() != HI_SUCCESS) {
        return 0;
    }
    // Needs the registration made just before: creating the channel is what makes the kit use
    // OpenAACEncoder.
    HI_S32 r = HI_MPI_AENC_CreateChn(0, ChannelAttr());
    if (r != HI_SUCCESS) {
        LOGE("Ошибка создания канала энкодера AAC: %#x!\n", unsigned(r));
        // Leave no registration behind: the next start registers again.
        HI_MPI_AENC_AacDeInit();
        return 0;
    }
    if (!gPcmFrameFilled) {
        // Filled once: a submission in flight may read it while a later start runs.
        static uint8_t *pcm = new uint8_t[kAacPcmFrameBytes]();
        // Describes one mono 16-bit frame over the static buffer. The guard keeps a restart from
        // rewriting this record while a submission reads it.
        st.pcmFrame = AUDIO_FRAME_S{};
        st.pcmFrame.enBitwidth = AUDIO_BIT_WIDTH_16;
        st.pcmFrame.enSoundmode = AUDIO_SOUND_MODE_MONO;
        st.pcmFrame.u64VirAddr[0] = pcm;
        st.pcmFrame.u32Len = kAacPcmFrameBytes;
        gPcmFrameFilled = true;
    }
    if (gWakeFd < 0) {
        // Created once and kept over restarts. Non-blocking mode is what lets the drain loop below
        // end; if creation fails, the collector still works but a stop may take up to a second.
        gWakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    }
    uint64_t drain;
    // A wake left over from the last stop would make each poll of the new collector return at
    // once. One read resets the counter and the next one fails, which ends the loop.
    while (gWakeFd >= 0 && read(gWakeFd, &drain, sizeof drain) == sizeof drain) {
    }
    // Raised before the thread exists, because ReadyEnc leaves immediately when it finds
    // ReadyEncRunning not 1.
    st.ReadyEncRunning.store(1);
    st.EncoderRunning.store(1);
    // std::thread reports a failed start by throwing. The flags, the channel and the registration
    // are then taken back in reverse order.
    try {
        gReadyEncThread = std::thread(ReadyEnc, nullptr);
    } catch (...) {
        st.ReadyEncRunning.store(0);
        st.EncoderRunning.store(0);
        HI_MPI_AENC_DestroyChn(0);
        HI_MPI_AENC_AacDeInit();
        return 0;
    }
    return 1;
}

void StopAacEncoder()
{
    std::lock_guard<std::mutex> ctl(AacCtlLock);
    AacEncoderState &st = gAacEncoder;
    // Cleared before the wake is written, so the woken collector finds 0 and leaves.
    st.ReadyEncRunning.store(0);
    st.EncoderRunning.store(0);
    if (gReadyEncThread.joinable()) {
        uint64_t one = 1;
        if (gWakeFd >= 0 && write(gWakeFd, &one, sizeof one) < 0) {
            // the collector then ends after its 1 s wait
        }
        // Waits with AacCtlLock held, which works because ReadyEnc does not take that lock; taking
        // it there would deadlock the stop.
        gReadyEncThread.join();
    }
    // After the join nothing else writes st.stream. The buffer is offered back before the channel
    // it came from is destroyed.
    if (st.StreamHeld.load()) {
        HI_S32 r = HI_MPI_AENC_ReleaseStream(0, &st.stream);
        if (r == HI_SUCCESS) {
            st.StreamHeld.store(0);
        }
        LOGD("HI_MPI_AENC_ReleaseStream status = %x", unsigned(r));
    }
    // The channel goes before the registration, since closing it still needs the registered
    // callbacks and the loaded library.
    LOGD("HI_MPI_AENC_DestroyChn status = %x", unsigned(HI_MPI_AENC_DestroyChn(0)));
    LOGD("HI_MPI_AENC_AacDeInit status = %x", unsigned(HI_MPI_AENC_AacDeInit()));
}

// ------------------------------------------------------------- decoder half

HI_S32 AACInitDecLib()
{
    // Follows the pattern of AACInitEncLib: open on the first reference, collect all nine symbols
    // in a local record, publish it complete, then register the callbacks.
    if (AacDecLib.refCount == 0) {
        AacDecLibRecord lib{};
        if (AudioDlopen(&lib.handle, "libaacdec.so") != 0) {
            AAC_REPORT("AACInitDecLib", "load aenc lib fail!\n");
            return kAdecErrNotSupport;
        }
        if (LookUp(lib.handle, &lib.GetVersion, "HI_AACDEC_GetVersion") != 0 ||
            LookUp(lib.handle, &lib.InitDecoder, "AACInitDecoder") != 0 ||
            LookUp(lib.handle, &lib.FreeDecoder, "AACFreeDecoder") != 0 ||
            LookUp(lib.handle, &lib.SetRawMode, "AACSetRawMode") != 0 ||
            LookUp(lib.handle, &lib.FindSyncHeader, "AACDecodeFindSyncHeader") != 0 ||
            LookUp(lib.handle, &lib.DecodeFrame, "AACDecodeFrame") != 0 ||
            LookUp(lib.handle, &lib.GetLastFrameInfo, "AACGetLastFrameInfo") != 0 ||
            LookUp(lib.handle, &lib.SetEosFlag, "AACDecoderSetEosFlag") != 0 ||
            LookUp(lib.handle, &lib.FlushCodec, "AACFlushCodec") != 0) {
            AAC_REPORT("AACInitDecLib", "find symbol error!\n");
            AudioDlclose(lib.handle);
            return kAdecErrNotSupport;
        }
        AacDecLib = lib;
    }
    AacDecLib.refCount++;
    ADEC_DECODER_S dec{};
    dec.enType = PT_AAC;
    snprintf(dec.aszName, sizeof dec.aszName, "%s", "Aac");
    dec.pfnOpenDecoder = OpenAACDecoder;
    dec.pfnDecodeFrm = DecodeAACFrm;
    dec.pfnGetFrmInfo = GetAACFrameInfo;
    dec.pfnCloseDecoder = CloseAACDecoder;
    dec.pfnResetDecoder = ResetAACDecoder;
    // Kept local until the registration succeeds, so a failure does not replace the handle of an
    // earlier one.
    HI_S32 handle = -1;
    HI_S32 r = HI_MPI_ADEC_RegisterDecoder(&handle, &dec);
    if (r != HI_SUCCESS) {
        printf("\n Decoder register failed");
        // Returns the reference taken above; if it was the first, this also closes the library.
        AACDeInitDecLib(0);
        return r;
    }
    gDecoderHandle = handle;
    return HI_SUCCESS;
}

// Passes value through while other references remain, otherwise returns the close result and
// empties the record, so the decoder wrappers see null pointers.
HI_S32 AACDeInitDecLib(HI_S32 value)
{
    if (AacDecLib.refCount > 0) {
        AacDecLib.refCount--;
    }
    if (AacDecLib.refCount > 0) {
        return value;
    }
    int r = 0;
    if (AacDecLib.handle != nullptr) {
        r = AudioDlclose(AacDecLib.handle);
    }
    AacDecLib = AacDecLibRecord{};
    return r;
}

HI_S32 AacDecoderUnregister()
{
    // The reference is dropped only after the kit has let go of the callbacks; a refused
    // unregister keeps both for another attempt.
    HI_S32 r = HI_MPI_ADEC_UnRegisterDecoder(gDecoderHandle);
    if (r == HI_SUCCESS) {
        gDecoderHandle = -1;
        AACDeInitDecLib(0);
    }
    return r;
}

// Contains the return itself, so it fits only functions with an HI_S32 result whose library call
// also returns one. The wrappers with a pointer, void or differing result spell the test out.
#define AAC_DEC_CALL(fn, name, ...)                          \
    do {                                                     \
        if (AacDecLib.fn == nullptr) {                       \
            AAC_REPORT(name, "call aac function fail!\n");  \
            return kAdecErrNotSupport;                       \
        }                                                    \
        return AacDecLib.fn(__VA_ARGS__);                    \
    } while (0)

HI_S32 HI_AACDEC_GetVersion_Adp(AACDEC_VERSION_S *v) { AAC_DEC_CALL(GetVersion, "HI_AACDEC_GetVersion_Adp", v); }
HAACDecoder AACInitDecoder_Adp(AACDECTransportType t)
{
    // A null decoder is the failure signal here, the same one OpenAACDecoder and ResetAACDecoder
    // test for.
    if (AacDecLib.InitDecoder == nullptr) {
        AAC_REPORT("AACInitDecoder_Adp", "call aac function fail!\n");
        return nullptr;
    }
    return AacDecLib.InitDecoder(t);
}
HI_VOID AACFreeDecoder_Adp(HAACDecoder d)
{
    if (AacDecLib.FreeDecoder == nullptr) {
        AAC_REPORT("AACFreeDecoder_Adp", "call aac function fail!\n");
        return;
    }
    AacDecLib.FreeDecoder(d);
}
HI_S32 AACSetRawMode_Adp(HAACDecoder d, HI_S32 c, HI_S32 r) { AAC_DEC_CALL(SetRawMode, "AACSetRawMode_Adp", d, c, r); }
HI_S32 AACDecodeFindSyncHeader_Adp(HAACDecoder d, HI_U8 **in, HI_S32 *left)
{
    AAC_DEC_CALL(FindSyncHeader, "AACDecodeFindSyncHeader_Adp", d, in, left);
}
HI_S32 AACDecodeFrame_Adp(HAACDecoder d, HI_U8 **in, HI_S32 *left, HI_S16 *out)
{
    AAC_DEC_CALL(DecodeFrame, "AACDecodeFrame_Adp", d, in, left, out);
}
HI_S32 AACGetLastFrameInfo_Adp(HAACDecoder d, AACFrameInfo *info)
{
    if (AacDecLib.GetLastFrameInfo == nullptr) {
        AAC_REPORT("AACGetLastFrameInfo_Adp", "call aac function fail!\n");
        return kAdecErrNotSupport;
    }
    // The library function returns nothing, so success means that the call was made, not that a
    // frame had been decoded.
    AacDecLib.GetLastFrameInfo(d, info);
    return HI_SUCCESS;
}
HI_S32 AACDecoderSetEosFlag_Adp(HAACDecoder d, HI_S32 eos) { AAC_DEC_CALL(SetEosFlag, "AACDecoderSetEosFlag_Adp", d, eos); }
HI_S32 AACFlushCodec_Adp(HAACDecoder d)
{
    if (AacDecLib.FlushCodec == nullptr) {
        AAC_REPORT("AACFlushCodec_Adp", "call aac function fail!\n");
        return kAdecErrNotSupport;
    }
    AacDecLib.FlushCodec(d);
    return HI_SUCCESS;
}

HI_S32 OpenAACDecoder(HI_VOID *attribute, HI_VOID **decoder)
{
    if (attribute == nullptr || decoder == nullptr) {
        return -1;
    }
    AacDecoderInstance *inst = new (std::nothrow) AacDecoderInstance{};
    if (inst == nullptr) {
        AAC_REPORT("OpenAACDecoder", "no memory");
        return kAdecErrNoMem;
    }
    // Converts the kit's transport number to the library's enum by value, which requires both to
    // number the transports alike.
    inst->transport = AACDECTransportType(static_cast<ADEC_ATTR_AAC_S *>(attribute)->enTransType);
    inst->handle = AACInitDecoder_Adp(inst->transport);
    // No decoder means no instance: it is deleted here, and *decoder is left unwritten for the
    // caller.
    if (inst->handle == nullptr) {
        delete inst;
        AAC_REPORT("OpenAACDecoder", "AACInitDecoder failed");
        return kAdecErrDecoder;
    }
    *decoder = inst;
    return HI_SUCCESS;
}

// Decodes one frame: finds the sync header, skips to it, decodes, then checks the frame's shape.
// in and left belong to the caller and move forward past consumed input, so the next call
// continues there.
HI_S32 DecodeAACFrm(HI_VOID *decoder, HI_U8 **in, HI_S32 *left, HI_U16 *out, HI_U32 *outLength, HI_U32 *chans)
{
    if (decoder == nullptr || in == nullptr || left == nullptr || out == nullptr || outLength == nullptr ||
        chans == nullptr) {
        return -1;
    }
    AacDecoderInstance *inst = static_cast<AacDecoderInstance *>(decoder);
    *chans = 1;
    // The result is the distance to the header. An offset of 3 with 200 bytes left moves the input
    // on by 3 and leaves 197 to the decoder; a negative result means no header was found.
    HI_S32 off = AACDecodeFindSyncHeader_Adp(inst->handle, in, left);
    if (off < 0) {
        AAC_REPORT("DecodeAACFrm", "AAC decoder can't find sync header");
        return kAdecErrNoSync;
    }
    *in += off;
    *left -= off;
    HI_S32 r = AACDecodeFrame_Adp(inst->handle, in, left, reinterpret_cast<HI_S16 *>(out));
    if (r != 0) {
        printf("aac decoder failed!, s32Ret:0x%x\n", unsigned(r));
        return r;
    }
    // Zeroed first, so if the library gives no details the sample count is 0 and the size test
    // below rejects the frame.
    AACFrameInfo info{};
    AACGetLastFrameInfo_Adp(inst->handle, &info);
    // Guards the division below against a channel count of 0.
    int ch = info.nChans == 0 ? 1 : info.nChans;
    // outputSamps covers all channels: 2048 samples in stereo are 1024 per channel, reported as
    // 2048 bytes in outLength, again per channel.
    int samples = info.outputSamps / ch;
    if (samples != 512 && samples != 1024 && samples != 2048) {
        printf("aac decoder failed!");
        return kAdecErrDecoder;
    }
    *chans = HI_U32(ch);
    *outLength = HI_U32(samples * 2);
    return HI_SUCCESS;
}

// Reports on the frame decoded last by this instance. Starting from zeros, it returns zeros with
// success when the library is not loaded.
HI_S32 GetAACFrameInfo(HI_VOID *decoder, HI_VOID *info)
{
    if (decoder == nullptr || info == nullptr) {
        return -1;
    }
    AACFrameInfo last{};
    AACGetLastFrameInfo_Adp(static_cast<AacDecoderInstance *>(decoder)->handle, &last);
    AAC_FRAME_INFO_S *o = static_cast<AAC_FRAME_INFO_S *>(info);
    o->s32Samplerate = last.sampRateOut;
    o->s32BitRate = last.bitRate;
    o->s32Profile = last.profile;
    o->s32TnsUsed = last.tnsUsed;
    o->s32PnsUsed = last.pnsUsed;
    return HI_SUCCESS;
}

HI_S32 CloseAACDecoder(HI_VOID *decoder)
{
    if (decoder == nullptr) {
        return -1;
    }
    AacDecoderInstance *inst = static_cast<AacDecoderInstance *>(decoder);
    // The library's decoder is freed first, as its handle is stored in the instance deleted next.
    AACFreeDecoder_Adp(inst->handle);
    delete inst;
    return HI_SUCCESS;
}

// Resets by replacing the library decoder with a new one of the same transport. On failure the
// instance survives with a null handle and still belongs to the caller, who has to close it.
HI_S32 ResetAACDecoder(HI_VOID *decoder)
{
    if (decoder == nullptr) {
        return -1;
    }
    AacDecoderInstance *inst = static_cast<AacDecoderInstance *>(decoder);
    AACFreeDecoder_Adp(inst->handle);
    inst->handle = AACInitDecoder_Adp(inst->transport);
    if (inst->handle == nullptr) {
        AAC_REPORT("ResetAACDecoder", "AACResetDecoder failed");
        return kAdecErrDecoder;
    }
    return HI_SUCCESS;
}
