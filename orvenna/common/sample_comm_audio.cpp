// Audio helpers of the media sample layer (see sample_comm_audio.h).
#include "sample_comm_audio.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "aac_adapter.h"
#include "platform_dev.h"
#include "sample_comm_print.h"

namespace {

// The codec is reached through its device node with raw request codes rather than through an
// HI_MPI call; CfgAudio below opens it, sends the requests and closes it again.
constexpr const char *kAcodecFile = "/dev/acodec";
// This request is sent with a null argument, while the two after it take a pointer to an unsigned
// int.
constexpr unsigned long ACODEC_SOFT_RESET_CTRL = 0x4100;
constexpr unsigned long ACODEC_SET_I2S1_FS = 0xC0044105;
constexpr unsigned long ACODEC_SET_MIXER_MIC = 0xC0044106;

// With two slots and the index device * 2 + channel, device 0 fills the whole table: channel 0
// gets slot 0, channel 1 gets slot 1. Raising this alone is not enough, since DestoryAllTrd walks
// device 0 with a fixed limit of two.
constexpr int kAiSlots = 2;  // device x 2 + channel
constexpr int kChnSlots = 32;

// Work order of one capture pump. The starter fills it before the thread exists and the thread
// then reads the plain fields without a lock, so they must not change while the pump runs. Only
// bStart is shared both ways: the stopper clears it to ask for an end, and the pump clears it to
// report that it ended by itself.
struct AiThreadArg {
    std::atomic<HI_BOOL> bStart{HI_FALSE};
    AUDIO_DEV AiDev = 0;
    AI_CHN AiChn = 0;
    AENC_CHN AencChn = 0;
    AUDIO_DEV AoDev = 0;
    AO_CHN AoChn = 0;
    HI_BOOL bSendAenc = HI_FALSE;
    HI_BOOL bSendAo = HI_FALSE;
    pthread_t stAiPid{};
};
// Work order of one encoder pump, under the same rule as the capture one: bStart is the shared
// field, the rest is fixed before the thread starts.
struct AencThreadArg {
    std::atomic<HI_BOOL> bStart{HI_FALSE};
    pthread_t stAencPid{};
    AENC_CHN AeChn = 0;
    ADEC_CHN AdChn = 0;
    // Owned by the running pump, which closes it and sets it to null on its way out; the stopper
    // leaves it alone.
    FILE *pfd = nullptr;
    HI_BOOL bSendAdChn = HI_FALSE;
};
// Work order of one file-to-decoder pump; its file is read, rewound and finally closed by the
// thread.
struct AdecThreadArg {
    std::atomic<HI_BOOL> bStart{HI_FALSE};
    ADEC_CHN AdChn = 0;
    FILE *pfd = nullptr;
    pthread_t stAdPid{};
};
// Work order of the volume demonstration. Its thread leaves only after seeing bStart cleared, so
// unlike the other pumps it has no need to clear the flag itself.
struct AoVolThreadArg {
    AUDIO_DEV AoDev = 0;
    std::atomic<HI_BOOL> bStart{HI_FALSE};
    pthread_t stAoVolPid{};
};

// Stoppers join only a thread that was created (its joinable mark is set after a
// successful creation), including one that already ended by itself.
AiThreadArg gs_stSampleAi[kAiSlots];
// Indexed by encoder channel, and the next table by decoder channel, so one channel has at most
// one pump of each kind.
AencThreadArg gs_stSampleAenc[kChnSlots];
AdecThreadArg gs_stSampleAdec[kChnSlots];
AoVolThreadArg gs_stSampleAoVol[1];
// Read together with bStart, the mark gives a slot's state. Both set: the pump runs. Mark set but
// flag clear: the thread has ended or is about to return, and a join is still owed. Both clear:
// the slot is free. Static storage starts them all at false.
std::atomic<bool> gAiJoin[kAiSlots], gAencJoin[kChnSlots], gAdecJoin[kChnSlots], gVolJoin[1];

// The channel test is needed besides the index test: without it device 0, channel 2 would share
// its index with device 1, channel 0. With two slots, device 1 is refused because 1 * 2 + 0 is not
// below 2.
bool AiSlotOk(AUDIO_DEV d, AI_CHN c) { return d >= 0 && c >= 0 && c < 2 && d * 2 + c < kAiSlots; }
bool ChnSlotOk(int c) { return c >= 0 && c < kChnSlots; }

// Capture pump: waits for a frame on one AI channel, passes it to the encoder or the output as the
// slot says, and gives it back. A frame that was fetched is released on every way out of the loop,
// because it is on loan from the platform.
void *SAMPLE_COMM_AUDIO_AiProc(void *parg) {
    auto *pstAiCtl = static_cast<AiThreadArg *>(parg);
    AI_CHN_PARAM_S stAiChnPara;
    // The present parameters are read first so that writing them back changes the frame depth and
    // nothing else.
    HI_S32 s32Ret = HI_MPI_AI_GetChnParam(pstAiCtl->AiDev, pstAiCtl->AiChn, &stAiChnPara);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: Get ai chn param failed\n", __FUNCTION__);
        // Clearing the flag before an early return lets SlotFree join this thread and reuse the
        // slot; left set, the slot would look busy until someone stopped it.
        pstAiCtl->bStart = HI_FALSE;
        return nullptr;
    }
    stAiChnPara.u32UsrFrmDepth = 30;
    s32Ret = HI_MPI_AI_SetChnParam(pstAiCtl->AiDev, pstAiCtl->AiChn, &stAiChnPara);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: set ai chn param failed\n", __FUNCTION__);
        pstAiCtl->bStart = HI_FALSE;
        return nullptr;
    }
    while (pstAiCtl->bStart) {
        HI_S32 aiFd = HI_MPI_AI_GetFd(pstAiCtl->AiDev, pstAiCtl->AiChn);
        if (aiFd < 0) break;
        struct pollfd p = {aiFd, POLLIN, 0};
        // The one-second limit also bounds the time a stop request can go unnoticed here, since
        // the flag is looked at between waits. A signal that interrupts poll gives a negative
        // result and ends the pump as well.
        s32Ret = poll(&p, 1, 1000);
        if (s32Ret < 0) break;
        // A silent second ends the pump instead of being retried, so the AI channel has to be
        // delivering frames soon after the start.
        if (s32Ret == 0) {
            printf("%s: get ai frame select time out\n", __FUNCTION__);
            break;
        }
        AUDIO_FRAME_S stFrame;
        AEC_FRAME_S stAecFrm;
        s32Ret = HI_MPI_AI_GetFrame(pstAiCtl->AiDev, pstAiCtl->AiChn, &stFrame, &stAecFrm, 0);
        // No frame was obtained, so there is nothing to release; the loop goes back to test the
        // flag and wait again.
        if (s32Ret != HI_SUCCESS) continue;
        if (pstAiCtl->bSendAenc) {
            s32Ret = HI_MPI_AENC_SendFrame(pstAiCtl->AencChn, &stFrame, &stAecFrm);
            if (s32Ret != HI_SUCCESS) {
                printf("%s: HI_MPI_AENC_SendFrame(%d), failed with %#x!\n", __FUNCTION__, pstAiCtl->AencChn, s32Ret);
                // The normal release further down is skipped by the break, so the frame must be
                // handed back here.
                HI_MPI_AI_ReleaseFrame(pstAiCtl->AiDev, pstAiCtl->AiChn, &stFrame, &stAecFrm);
                break;
            }
        }
        if (pstAiCtl->bSendAo) {
            s32Ret = HI_MPI_AO_SendFrame(pstAiCtl->AoDev, pstAiCtl->AoChn, &stFrame, 1000);
            if (s32Ret != HI_SUCCESS) {
                printf("%s: HI_MPI_AO_SendFrame(%d, %d), failed with %#x!\n", __FUNCTION__, pstAiCtl->AoDev,
                       pstAiCtl->AoChn, s32Ret);
                HI_MPI_AI_ReleaseFrame(pstAiCtl->AiDev, pstAiCtl->AiChn, &stFrame, &stAecFrm);
                break;
            }
        }
        // Comes after both sends because they read the frame; releasing it earlier would give away
        // data still in use.
        s32Ret = HI_MPI_AI_ReleaseFrame(pstAiCtl->AiDev, pstAiCtl->AiChn, &stFrame, &stAecFrm);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AI_ReleaseFrame(%d, %d), failed with %#x!\n", __FUNCTION__, pstAiCtl->AiDev,
                   pstAiCtl->AiChn, s32Ret);
            break;
        }
    }
    // Reached after a stop and after an error alike. In the second case this is what tells
    // SlotFree that the pump is over.
    pstAiCtl->bStart = HI_FALSE;
    return nullptr;
}

// Encoder pump: takes each packet from the AENC channel, optionally feeds it to a decoder, appends
// it to the file and releases it. Every exit from the loop runs through the closing code at the
// end, so the file is closed whether the pump was stopped or failed.
void *SAMPLE_COMM_AUDIO_AencProc(void *parg) {
    auto *pstAencCtl = static_cast<AencThreadArg *>(parg);
    while (pstAencCtl->bStart) {
        HI_S32 aencFd = HI_MPI_AENC_GetFd(pstAencCtl->AeChn);
        if (aencFd < 0) break;
        struct pollfd p = {aencFd, POLLIN, 0};
        HI_S32 s32Ret = poll(&p, 1, 1000);
        if (s32Ret < 0) break;
        if (s32Ret == 0) {
            printf("%s: get aenc stream select time out\n", __FUNCTION__);
            break;
        }
        AUDIO_STREAM_S stStream;
        s32Ret = HI_MPI_AENC_GetStream(pstAencCtl->AeChn, &stStream, 0);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AENC_GetStream(%d), failed with %#x!\n", __FUNCTION__, pstAencCtl->AeChn, s32Ret);
            // No packet is held at this point, so leaving needs no release.
            break;
        }
        // The decoder is served before the file. If it refuses the packet, the packet is released
        // and the pump ends without writing it.
        if (pstAencCtl->bSendAdChn) {
            s32Ret = HI_MPI_ADEC_SendStream(pstAencCtl->AdChn, &stStream, HI_TRUE);
            if (s32Ret != HI_SUCCESS) {
                printf("%s: HI_MPI_ADEC_SendStream(%d), failed with %#x!\n", __FUNCTION__, pstAencCtl->AdChn, s32Ret);
                HI_MPI_AENC_ReleaseStream(pstAencCtl->AeChn, &stStream);
                break;
            }
        }
        fwrite(stStream.pStream, 1, stStream.u32Len, pstAencCtl->pfd);
        // Flushed packet by packet, so what has been written so far can be read from the file
        // while the pump is still running.
        fflush(pstAencCtl->pfd);
        s32Ret = HI_MPI_AENC_ReleaseStream(pstAencCtl->AeChn, &stStream);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AENC_ReleaseStream(%d), failed with %#x!\n", __FUNCTION__, pstAencCtl->AeChn, s32Ret);
            break;
        }
    }
    // The file is closed and forgotten before the flag drops. Once the flag is clear a new start
    // may take the slot and store another file in pfd; SlotFree's join gives the same protection a
    // second time.
    fclose(pstAencCtl->pfd);
    pstAencCtl->pfd = nullptr;
    pstAencCtl->bStart = HI_FALSE;
    return nullptr;
}

// Decoder pump: plays a file in a loop by sending it in small pieces and rewinding at its end. A
// file of 1500 bytes goes out as 640, 640 and 220 bytes; the fourth read returns 0, which marks
// the end of the stream, rewinds the file and begins the next pass.
void *SAMPLE_COMM_AUDIO_AdecProc(void *parg) {
    auto *pstAdecCtl = static_cast<AdecThreadArg *>(parg);
    constexpr HI_U32 u32Len = 640;
    auto *pu8AudioStream = static_cast<HI_U8 *>(malloc(16384));
    if (pu8AudioStream == nullptr) {
        printf("%s: malloc failed!\n", __FUNCTION__);
    } else {
        // Tells a real end of file from a file that yields nothing: it is set by the first
        // successful read of a pass and cleared after each rewind.
        bool readThisPass = false;
        while (pstAdecCtl->bStart) {
            AUDIO_STREAM_S stAudioStream{};
            size_t u32ReadLen = fread(pu8AudioStream, 1, u32Len, pstAdecCtl->pfd);
            if (u32ReadLen > 0) {
                readThisPass = true;
                stAudioStream.pStream = pu8AudioStream;
                // The length actually read is sent, as the last piece of a pass is usually shorter
                // than 640 bytes.
                stAudioStream.u32Len = static_cast<HI_U32>(u32ReadLen);
                HI_S32 s32Ret = HI_MPI_ADEC_SendStream(pstAdecCtl->AdChn, &stAudioStream, HI_TRUE);
                if (s32Ret != HI_SUCCESS) {
                    printf("%s: HI_MPI_ADEC_SendStream(%d) failed with %#x!\n", __FUNCTION__, pstAdecCtl->AdChn, s32Ret);
                    break;
                }
            } else {
                // Sent at the end of each pass, before the first piece of the next one, so the
                // decoder is told where one copy of the file stops.
                HI_S32 s32Ret = HI_MPI_ADEC_SendEndOfStream(pstAdecCtl->AdChn, HI_FALSE);
                if (s32Ret != HI_SUCCESS) printf("%s: HI_MPI_ADEC_SendEndOfStream failed!\n", __FUNCTION__);
                // Besides moving back to the start, fseek clears the end-of-file mark, without
                // which the next fread could keep returning 0.
                fseek(pstAdecCtl->pfd, 0, SEEK_SET);
                // an empty (or unreadable) file would spin here for ever
                if (s32Ret != HI_SUCCESS || !readThisPass) break;
                readThisPass = false;
            }
        }
    }
    free(pu8AudioStream);
    // Outside the malloc branch on purpose: the thread owns the file even when it had no buffer to
    // read it with. The free above accepts the null pointer of that case.
    fclose(pstAdecCtl->pfd);
    pstAdecCtl->pfd = nullptr;
    pstAdecCtl->bStart = HI_FALSE;
    return nullptr;
}

// Sleeps 2 s in slices, so a stop does not wait for the whole demonstration.
bool VolSleep(const AoVolThreadArg *c) {
    // Twenty slices of 100 ms make the 2 s, and the flag is tested before each one, so a stop is
    // noticed after about 100 ms. The result is false once a stop was asked for, which callers use
    // to leave their loops.
    for (int i = 0; i < 20 && c->bStart; ++i) usleep(100 * 1000);
    return c->bStart;
}

// Volume demonstration: runs the level up, down and back, then mutes and unmutes, until stopped.
// One round has 7 + 21 + 15 = 43 volume steps and 2 mute steps of 2 s each, so it takes about 90
// s.
void *SAMPLE_COMM_AUDIO_AoVolProc(void *parg) {
    auto *pstAoVolCtl = static_cast<AoVolThreadArg *>(parg);
    AUDIO_DEV AoDev = pstAoVolCtl->AoDev;
    while (pstAoVolCtl->bStart) {
        // Sets one level and holds it for 2 s. A refused level is printed and the round goes on;
        // the result reports only whether a stop was requested.
        auto step = [&](HI_S32 s32VolumeDb) {
            HI_S32 s32Ret = HI_MPI_AO_SetVolume(AoDev, s32VolumeDb);
            if (s32Ret != HI_SUCCESS) printf("%s: HI_MPI_AO_SetVolume(%d), failed with %#x!\n", __FUNCTION__, AoDev, s32Ret);
            printf("\rset volume %d          ", s32VolumeDb);
            fflush(stdout);
            return VolSleep(pstAoVolCtl);
        };
        bool go = true;
        // The three sweeps go 0 to 6, 5 to -15 and -14 to 0. Each starts one step past the
        // previous turning point, so 6 and -15 are not held twice. A false go skips the rest of
        // this sweep and the ones after it.
        for (HI_S32 v = 0; go && v <= 6; ++v) go = step(v);
        for (HI_S32 v = 5; go && v >= -15; --v) go = step(v);
        for (HI_S32 v = -14; go && v <= 0; ++v) go = step(v);
        if (!go) break;
        AUDIO_FADE_S stFade;
        stFade.bFade = HI_TRUE;
        stFade.u32FadeInRate = 7;
        stFade.u32FadeOutRate = 7;
        HI_MPI_AO_SetMute(AoDev, HI_TRUE, &stFade);
        printf("\rset Ao mute            ");
        fflush(stdout);
        if (!VolSleep(pstAoVolCtl)) break;
        HI_MPI_AO_SetMute(AoDev, HI_FALSE, nullptr);
        printf("\rset Ao unmute          ");
        fflush(stdout);
        // The result can be dropped here because the while condition tests the same flag next.
        VolSleep(pstAoVolCtl);
    }
    return nullptr;
}

// A slot whose pump still runs is refused; one that ended by itself is joined first.
bool SlotFree(pthread_t pid, std::atomic<HI_BOOL> *flag, std::atomic<bool> *joinable) {
    // No join is owed: the slot was never used, or its last thread has already been joined by a
    // stopper.
    if (!joinable->load()) return true;
    if (flag->load()) return false;
    // The flag is clear, so the thread is past its loop and the wait is short. Joining before the
    // starter refills the slot ensures the old thread no longer touches those fields, and frees
    // the old thread's resources before its id is overwritten.
    pthread_join(pid, nullptr);
    *joinable = false;
    return true;
}

// Shared start sequence of the pumps. The caller must have passed SlotFree and filled the slot,
// because the body may read it before this function returns.
HI_S32 StartThread(pthread_t *pid, void *(*body)(void *), void *arg, std::atomic<HI_BOOL> *flag,
                   std::atomic<bool> *joinable) {
    *flag = HI_TRUE;
    // The flag is already set at this point; set afterwards, the new thread could see it clear and
    // leave at once. On failure it is taken back so that the slot does not look busy.
    int e = pthread_create(pid, nullptr, body, arg);
    if (e != 0) {
        *flag = HI_FALSE;
        // pthread_create returns its error number instead of setting errno, so strerror gets the
        // returned value.
        printf("create audio thread failed! %s\n", strerror(e));
        return HI_FAILURE;
    }
    *joinable = true;
    return HI_SUCCESS;
}

// Asks the pump to end and waits until it has. It does nothing harmful on an idle slot, where only
// an already clear flag is cleared again.
void StopThread(pthread_t pid, std::atomic<HI_BOOL> *flag, std::atomic<bool> *joinable) {
    *flag = HI_FALSE;
    // The exchange reads and clears the mark in one step, so if two stoppers meet, just one of
    // them joins; joining the same thread twice is undefined.
    if (joinable->exchange(false)) pthread_join(pid, nullptr);
}

}  // namespace

// Resets the inner codec, then sets its sample rate and input. Failures of the two settings are
// collected in ret instead of returned at once, so the descriptor is closed on a single path at
// the end.
HI_S32 SAMPLE_INNER_CODEC_CfgAudio(AUDIO_SAMPLE_RATE_E enSample) {
    HI_S32 fdAcodec = platform_dev_open(kAcodecFile, O_RDWR);
    if (fdAcodec < 0) {
        printf("%s: can't open Acodec,%s\n", __FUNCTION__, kAcodecFile);
        return -1;
    }
    HI_S32 ret = HI_SUCCESS;
    // Goes first so that the rate and the input are applied after the reset. A failed reset is
    // printed but does not change the result.
    if (platform_dev_ioctl(fdAcodec, ACODEC_SOFT_RESET_CTRL, nullptr)) printf("Reset audio codec error\n");

    unsigned int i2s_fs_sel;
    // The enum's value is the rate in Hz, and the driver wants a selector instead: 16000 becomes
    // 4, 48000 becomes 9. A rate outside the list, such as 88200, makes the function return
    // HI_FAILURE.
    switch (static_cast<int>(enSample)) {
        case 8000: i2s_fs_sel = 1; break;
        case 11025: i2s_fs_sel = 2; break;
        case 12000: i2s_fs_sel = 3; break;
        case 16000: i2s_fs_sel = 4; break;
        case 22050: i2s_fs_sel = 5; break;
        case 24000: i2s_fs_sel = 6; break;
        case 32000: i2s_fs_sel = 7; break;
        case 44100: i2s_fs_sel = 8; break;
        case 48000: i2s_fs_sel = 9; break;
        case 64000: i2s_fs_sel = 10; break;
        case 96000: i2s_fs_sel = 11; break;
        default:
            printf("%s: not support enSample:%d\n", __FUNCTION__, enSample);
            i2s_fs_sel = 0;
            ret = HI_FAILURE;
            break;
    }
    if (platform_dev_ioctl(fdAcodec, ACODEC_SET_I2S1_FS, &i2s_fs_sel)) {
        printf("%s: set acodec sample rate failed\n", __FUNCTION__);
        ret = HI_FAILURE;
    }
    unsigned int input_mode = 1;  // the board's microphone input
    if (platform_dev_ioctl(fdAcodec, ACODEC_SET_MIXER_MIC, &input_mode)) {
        printf("%s: select acodec input_mode failed\n", __FUNCTION__);
        ret = HI_FAILURE;
    }
    platform_dev_close(fdAcodec);
    return ret;
}

// Uses nothing but the sample rate of the record. Passing the same record to StartAi or StartAo
// keeps the codec and the audio device at one rate.
HI_S32 SAMPLE_COMM_AUDIO_CfgAcodec(const AIO_ATTR_S *pstAioAttr) {
    HI_S32 s32Ret = SAMPLE_INNER_CODEC_CfgAudio(pstAioAttr->enSamplerate);
    if (s32Ret != HI_SUCCESS) {
        printf("%s:SAMPLE_INNER_CODEC_CfgAudio failed\n", __FUNCTION__);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Brings up an AI device in the order the later calls depend on: device attributes, device, then
// for each channel the channel itself, its resampler and its voice processing. AoDevId matters
// only for the talk type.
HI_S32 SAMPLE_COMM_AUDIO_StartAi(AUDIO_DEV AiDevId, HI_U32 u32AiChnCnt, const AIO_ATTR_S *pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enOutSampleRate, HI_BOOL bResampleEn, const HI_VOID *pstAiVqeAttr,
                                 HI_U32 u32AiVqeType, AUDIO_DEV AoDevId) {
    HI_S32 s32Ret = HI_MPI_AI_SetPubAttr(AiDevId, pstAioAttr);
    if (s32Ret) {
        printf("%s: HI_MPI_AI_SetPubAttr(%d) failed with %#x\n", __FUNCTION__, AiDevId, s32Ret);
        return s32Ret;
    }
    s32Ret = HI_MPI_AI_Enable(AiDevId);
    if (s32Ret) {
        printf("%s: HI_MPI_AI_Enable(%d) failed with %#x\n", __FUNCTION__, AiDevId, s32Ret);
        return s32Ret;
    }
    // The count is halved when enSoundmode is 1: a count of 2 then enables channel 0 alone, while
    // enSoundmode 0 enables channels 0 and 1.
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AiChnCnt >> pstAioAttr->enSoundmode); i++) {
        s32Ret = HI_MPI_AI_EnableChn(AiDevId, i);
        if (s32Ret) {
            printf("%s: HI_MPI_AI_EnableChn(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, s32Ret);
            return s32Ret;
        }
        if (bResampleEn == HI_TRUE) {
            s32Ret = HI_MPI_AI_EnableReSmp(AiDevId, i, enOutSampleRate);
            if (s32Ret) {
                printf("%s: HI_MPI_AI_EnableReSmp(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, s32Ret);
                return s32Ret;
            }
        }
        // A null attribute skips voice processing whatever u32AiVqeType says. With a non-null one,
        // the type decides how the untyped pointer is cast, so the two must agree.
        if (pstAiVqeAttr != nullptr) {
            HI_BOOL bAiVqe = HI_TRUE;
            switch (u32AiVqeType) {
                case SAMPLE_AUDIO_VQE_TYPE_NONE:
                    s32Ret = HI_SUCCESS;
                    bAiVqe = HI_FALSE;
                    break;
                case SAMPLE_AUDIO_VQE_TYPE_RECORD:
                    s32Ret = HI_MPI_AI_SetRecordVqeAttr(AiDevId, i, static_cast<const AI_RECORDVQE_CONFIG_S *>(pstAiVqeAttr));
                    break;
                case SAMPLE_AUDIO_VQE_TYPE_TALK:
                    // Pairs input channel i with output channel i of AoDevId, so the output device
                    // needs a channel for each input channel.
                    s32Ret = HI_MPI_AI_SetTalkVqeAttr(AiDevId, i, AoDevId, i,
                                                      static_cast<const AI_TALKVQE_CONFIG_S *>(pstAiVqeAttr));
                    break;
                default:
                    // An unknown type is turned into an error here and reported by the shared
                    // check below the switch.
                    s32Ret = HI_FAILURE;
                    break;
            }
            if (s32Ret) {
                printf("%s: SetAiVqe%d(%d,%d) failed with %#x\n", __FUNCTION__, u32AiVqeType, AiDevId, i, s32Ret);
                return s32Ret;
            }
            // Enabled after the attributes were accepted; the type NONE leaves the channel running
            // without voice processing.
            if (bAiVqe) {
                s32Ret = HI_MPI_AI_EnableVqe(AiDevId, i);
                if (s32Ret) {
                    printf("%s: HI_MPI_AI_EnableVqe(%d,%d) failed with %#x\n", __FUNCTION__, AiDevId, i, s32Ret);
                    return s32Ret;
                }
            }
        }
    }
    return HI_SUCCESS;
}

// Returns from the function that uses it and needs an s32Ret in scope there. The do-while form
// makes it a single statement, fit for an if without braces, and __LINE__ gives the line of the
// use, not of this definition.
#define AUDIO_STOP_FAIL()                                                                   \
    do {                                                                                    \
        printf("[Func]:%s [Line]:%d [Info]:%s\n", __FUNCTION__, __LINE__, "failed");        \
        return s32Ret;                                                                      \
    } while (0)

// Undoes StartAi from the inside out: resampler and voice processing, then the channel, then the
// device. The count is taken as it is, without the shift by sound mode, so pass the number of
// channels really enabled: 1 where StartAi was given 2 with enSoundmode 1. Both switches should
// match what was enabled.
HI_S32 SAMPLE_COMM_AUDIO_StopAi(AUDIO_DEV AiDevId, HI_U32 u32AiChnCnt, HI_BOOL bResampleEn, HI_BOOL bVqeEn) {
    HI_S32 s32Ret;
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AiChnCnt); i++) {
        if (bResampleEn == HI_TRUE) {
            s32Ret = HI_MPI_AI_DisableReSmp(AiDevId, i);
            if (s32Ret != HI_SUCCESS) AUDIO_STOP_FAIL();
        }
        if (bVqeEn == HI_TRUE) {
            s32Ret = HI_MPI_AI_DisableVqe(AiDevId, i);
            if (s32Ret != HI_SUCCESS) AUDIO_STOP_FAIL();
        }
        s32Ret = HI_MPI_AI_DisableChn(AiDevId, i);
        if (s32Ret != HI_SUCCESS) AUDIO_STOP_FAIL();
    }
    s32Ret = HI_MPI_AI_Disable(AiDevId);
    if (s32Ret != HI_SUCCESS) AUDIO_STOP_FAIL();
    return HI_SUCCESS;
}

// Brings up an AO device like StartAi does for input. It returns plain HI_FAILURE for any error,
// so the platform's own code appears only in the printed message.
HI_S32 SAMPLE_COMM_AUDIO_StartAo(AUDIO_DEV AoDevId, HI_U32 u32AoChnCnt, const AIO_ATTR_S *pstAioAttr,
                                 AUDIO_SAMPLE_RATE_E enInSampleRate, HI_BOOL bResampleEn) {
    HI_S32 s32Ret = HI_MPI_AO_SetPubAttr(AoDevId, pstAioAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_AO_SetPubAttr(%d) failed with %#x!\n", __FUNCTION__, AoDevId, s32Ret);
        return HI_FAILURE;
    }
    s32Ret = HI_MPI_AO_Enable(AoDevId);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_AO_Enable(%d) failed with %#x!\n", __FUNCTION__, AoDevId, s32Ret);
        return HI_FAILURE;
    }
    // The same shift as in StartAi: a count of 2 with enSoundmode 1 enables one channel.
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AoChnCnt >> pstAioAttr->enSoundmode); i++) {
        s32Ret = HI_MPI_AO_EnableChn(AoDevId, i);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AO_EnableChn(%d) failed with %#x!\n", __FUNCTION__, i, s32Ret);
            return HI_FAILURE;
        }
        if (bResampleEn == HI_TRUE) {
            // Drops a resampler left from an earlier setting. The result is ignored, since the
            // channel may have none; the enable that follows decides.
            HI_MPI_AO_DisableReSmp(AoDevId, i);
            s32Ret = HI_MPI_AO_EnableReSmp(AoDevId, i, enInSampleRate);
            if (s32Ret != HI_SUCCESS) {
                printf("%s: HI_MPI_AO_EnableReSmp(%d,%d) failed with %#x!\n", __FUNCTION__, AoDevId, i, s32Ret);
                return HI_FAILURE;
            }
        }
    }
    // the system channel, the echo canceller's reference
    s32Ret = HI_MPI_AO_EnableChn(AoDevId, 2);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_AO_EnableChn(%d) failed with %#x!\n", __FUNCTION__, 2, s32Ret);
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}

// Takes the number of channels to disable, not shifted by sound mode as in StartAo, and ends at
// the first call that fails.
HI_S32 SAMPLE_COMM_AUDIO_StopAo(AUDIO_DEV AoDevId, HI_U32 u32AoChnCnt, HI_BOOL bResampleEn) {
    HI_S32 s32Ret;
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AoChnCnt); i++) {
        if (bResampleEn == HI_TRUE) {
            s32Ret = HI_MPI_AO_DisableReSmp(AoDevId, i);
            if (s32Ret != HI_SUCCESS) {
                printf("%s: HI_MPI_AO_DisableReSmp failed with %#x!\n", __FUNCTION__, s32Ret);
                return s32Ret;
            }
        }
        s32Ret = HI_MPI_AO_DisableChn(AoDevId, i);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AO_DisableChn failed with %#x!\n", __FUNCTION__, s32Ret);
            return s32Ret;
        }
    }
    s32Ret = HI_MPI_AO_Disable(AoDevId);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_AO_Disable failed with %#x!\n", __FUNCTION__, s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Creates encoder channels 0 to u32AencChnCnt - 1 with one common attribute. An unknown payload
// type is refused before any channel is created.
HI_S32 SAMPLE_COMM_AUDIO_StartAenc(HI_U32 u32AencChnCnt, const AIO_ATTR_S *pstAioAttr, int32_t enType) {
    AENC_CHN_ATTR_S stAencAttr{};
    // One record per codec, all at function level because pValue will point to one of them:
    // declared inside a case, it would be gone before the create calls read it.
    AENC_ATTR_ADPCM_S stAdpcmAenc{};
    AENC_ATTR_G711_S stAencG711{};
    AENC_ATTR_G726_S stAencG726{};
    AENC_ATTR_LPCM_S stAencLpcm{};
    AENC_ATTR_AAC_S stAencAac{};
    // Takes the frame length of the audio device's record, so that one captured frame fills one
    // encoder frame.
    stAencAttr.u32PtNumPerFrm = pstAioAttr->u32PtNumPerFrm;
    stAencAttr.u32BufSize = 30;
    switch (enType) {
        case SAMPLE_PT_ADPCMA:
            stAencAttr.enType = PT_ADPCMA;
            // The variant must equal the one StartAdec sets, or a decoder fed by the encoder pump
            // would misread the stream. The same holds for the G726 rate and the AAC transport
            // below.
            stAdpcmAenc.enADPCMType = ADPCM_TYPE_DVI4;
            stAencAttr.pValue = &stAdpcmAenc;
            break;
        case SAMPLE_PT_G711A:
        case SAMPLE_PT_G711U:
            stAencAttr.enType = enType == SAMPLE_PT_G711A ? PT_G711A : PT_G711U;
            stAencAttr.pValue = &stAencG711;
            break;
        case SAMPLE_PT_G726:
            stAencAttr.enType = PT_G726;
            stAencG726.enG726bps = MEDIA_G726_40K;
            stAencAttr.pValue = &stAencG726;
            break;
        case SAMPLE_PT_LPCM:
            stAencAttr.enType = PT_LPCM;
            stAencAttr.pValue = &stAencLpcm;
            break;
        case SAMPLE_PT_AAC:
            stAencAttr.enType = PT_AAC;
            stAencAac.enAACType = AAC_TYPE_AACLC;
            stAencAac.enBitRate = 128000;
            stAencAac.enBitWidth = AUDIO_BIT_WIDTH_16;
            // Rate and sound mode follow the capture record, so the AAC encoder is described the
            // same input that AI delivers.
            stAencAac.enSmpRate = pstAioAttr->enSamplerate;
            stAencAac.enSoundMode = pstAioAttr->enSoundmode;
            // ADTS puts a header in front of each AAC frame, so the file written by the encoder
            // pump can be cut into frames again without outside information.
            stAencAac.enTransType = AAC_TRANS_TYPE_ADTS;
            stAencAac.s16BandWidth = 0;
            stAencAttr.pValue = &stAencAac;
            break;
        default:
            printf("%s: invalid aenc payload type:%d\n", __FUNCTION__, enType);
            return HI_FAILURE;
    }
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AencChnCnt); i++) {
        HI_S32 s32Ret = HI_MPI_AENC_CreateChn(i, &stAencAttr);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AENC_CreateChn(%d) failed with %#x!\n", __FUNCTION__, i, s32Ret);
            return s32Ret;
        }
    }
    return HI_SUCCESS;
}

// Destroys channels 0 to the count less one, so it needs the count given to StartAenc. It ends at
// the first failure, leaving the higher channels in place.
HI_S32 SAMPLE_COMM_AUDIO_StopAenc(HI_U32 u32AencChnCnt) {
    for (HI_S32 i = 0; i < static_cast<HI_S32>(u32AencChnCnt); i++) {
        HI_S32 s32Ret = HI_MPI_AENC_DestroyChn(i);
        if (s32Ret != HI_SUCCESS) {
            printf("%s: HI_MPI_AENC_DestroyChn(%d) failed with %#x!\n", __FUNCTION__, i, s32Ret);
            return s32Ret;
        }
    }
    return HI_SUCCESS;
}

// Creates one decoder channel, with codec settings that mirror StartAenc. Here too pValue points
// to a local record, which must live until the create call.
HI_S32 SAMPLE_COMM_AUDIO_StartAdec(ADEC_CHN AdChn, int32_t enType) {
    ADEC_CHN_ATTR_S stAdecAttr{};
    ADEC_ATTR_ADPCM_S stAdpcm{};
    ADEC_ATTR_G711_S stAdecG711{};
    ADEC_ATTR_G726_S stAdecG726{};
    ADEC_ATTR_LPCM_S stAdecLpcm{};
    ADEC_ATTR_AAC_S stAdecAac{};
    stAdecAttr.u32BufSize = 20;
    stAdecAttr.enMode = ADEC_MODE_STREAM;
    switch (enType) {
        case SAMPLE_PT_ADPCMA:
            stAdecAttr.enType = PT_ADPCMA;
            stAdpcm.enADPCMType = ADPCM_TYPE_DVI4;
            stAdecAttr.pValue = &stAdpcm;
            break;
        case SAMPLE_PT_G711A:
        case SAMPLE_PT_G711U:
            stAdecAttr.enType = enType == SAMPLE_PT_G711A ? PT_G711A : PT_G711U;
            stAdecAttr.pValue = &stAdecG711;
            break;
        case SAMPLE_PT_G726:
            stAdecAttr.enType = PT_G726;
            stAdecG726.enG726bps = MEDIA_G726_40K;
            stAdecAttr.pValue = &stAdecG726;
            break;
        case SAMPLE_PT_LPCM:
            stAdecAttr.enType = PT_LPCM;
            stAdecAttr.pValue = &stAdecLpcm;
            // Replaces the stream mode set before the switch; LPCM is the one payload here that
            // does so.
            stAdecAttr.enMode = ADEC_MODE_PACK;
            break;
        case SAMPLE_PT_AAC:
            stAdecAttr.enType = PT_AAC;
            stAdecAac.enTransType = AAC_TRANS_TYPE_ADTS;
            stAdecAttr.pValue = &stAdecAac;
            break;
        default:
            printf("%s: invalid aenc payload type:%d\n", __FUNCTION__, enType);
            return HI_FAILURE;
    }
    HI_S32 s32Ret = HI_MPI_ADEC_CreateChn(AdChn, &stAdecAttr);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_ADEC_CreateChn(%d) failed with %#x!\n", __FUNCTION__, AdChn, s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_StopAdec(ADEC_CHN AdChn) {
    HI_S32 s32Ret = HI_MPI_ADEC_DestroyChn(AdChn);
    if (s32Ret != HI_SUCCESS) {
        printf("%s: HI_MPI_ADEC_DestroyChn(%d) failed with %#x!\n", __FUNCTION__, AdChn, s32Ret);
        return s32Ret;
    }
    return HI_SUCCESS;
}

// Lets the platform carry decoded audio to the output without a thread of this layer. The decoder
// side has no device number of its own, so 0 is used.
HI_S32 SAMPLE_COMM_AUDIO_BindAdecToAo(AUDIO_DEV AoDev, AO_CHN AoChn, ADEC_CHN AdChn) {
    MPP_CHN_S src{HI_ID_ADEC, 0, AdChn}, dst{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_Bind(&src, &dst);
}
// Must name the same pair as the bind, because the link is identified by its two ends.
HI_S32 SAMPLE_COMM_AUDIO_UnbindAdecFromAo(AUDIO_DEV AoDev, AO_CHN AoChn, ADEC_CHN AdChn) {
    MPP_CHN_S src{HI_ID_ADEC, 0, AdChn}, dst{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_UnBind(&src, &dst);
}
// The bound counterpart of StartAiAoThread: the same route from input to output, but with no
// frames passing through this code.
HI_S32 SAMPLE_COMM_AUDIO_BindAiToAo(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn) {
    MPP_CHN_S src{HI_ID_AI, AiDev, AiChn}, dst{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_Bind(&src, &dst);
}
HI_S32 SAMPLE_COMM_AUDIO_UnbindAiFromAo(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn) {
    MPP_CHN_S src{HI_ID_AI, AiDev, AiChn}, dst{HI_ID_AO, AoDev, AoChn};
    return HI_MPI_SYS_UnBind(&src, &dst);
}
// The bound counterpart of StartAiAencThread. The encoder's packets still have to be fetched,
// which StartAencAdecThread does.
HI_S32 SAMPLE_COMM_AUDIO_BindAiToAenc(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn) {
    MPP_CHN_S src{HI_ID_AI, AiDev, AiChn}, dst{HI_ID_AENC, 0, AeChn};
    return HI_MPI_SYS_Bind(&src, &dst);
}
HI_S32 SAMPLE_COMM_AUDIO_UnbindAiFromAenc(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn) {
    MPP_CHN_S src{HI_ID_AI, AiDev, AiChn}, dst{HI_ID_AENC, 0, AeChn};
    return HI_MPI_SYS_UnBind(&src, &dst);
}

// Starts the capture pump towards an output. It shares its slot with StartAiAencThread, so an AI
// channel feeds either an output or an encoder, and a second start is refused while the first pump
// runs.
HI_S32 SAMPLE_COMM_AUDIO_StartAiAoThread(AUDIO_DEV AiDev, AI_CHN AiChn, AUDIO_DEV AoDev, AO_CHN AoChn) {
    if (!AiSlotOk(AiDev, AiChn)) return HI_FAILURE;
    AiThreadArg *pstAi = &gs_stSampleAi[AiDev * 2 + AiChn];
    if (!SlotFree(pstAi->stAiPid, &pstAi->bStart, &gAiJoin[AiDev * 2 + AiChn])) return HI_FAILURE;
    // Both switches are written on each start, since the slot may still hold the opposite choice
    // from an earlier run.
    pstAi->bSendAenc = HI_FALSE;
    pstAi->bSendAo = HI_TRUE;
    pstAi->AiDev = AiDev;
    pstAi->AiChn = AiChn;
    pstAi->AoDev = AoDev;
    pstAi->AoChn = AoChn;
    return StartThread(&pstAi->stAiPid, SAMPLE_COMM_AUDIO_AiProc, pstAi, &pstAi->bStart, &gAiJoin[AiDev * 2 + AiChn]);
}

HI_S32 SAMPLE_COMM_AUDIO_StartAiAencThread(AUDIO_DEV AiDev, AI_CHN AiChn, AENC_CHN AeChn) {
    if (!AiSlotOk(AiDev, AiChn)) return HI_FAILURE;
    AiThreadArg *pstAi = &gs_stSampleAi[AiDev * 2 + AiChn];
    if (!SlotFree(pstAi->stAiPid, &pstAi->bStart, &gAiJoin[AiDev * 2 + AiChn])) return HI_FAILURE;
    pstAi->bSendAenc = HI_TRUE;
    pstAi->bSendAo = HI_FALSE;
    // The output fields keep whatever an earlier run left; the pump does not read them while
    // bSendAo is false.
    pstAi->AencChn = AeChn;
    pstAi->AiDev = AiDev;
    pstAi->AiChn = AiChn;
    return StartThread(&pstAi->stAiPid, SAMPLE_COMM_AUDIO_AiProc, pstAi, &pstAi->bStart, &gAiJoin[AiDev * 2 + AiChn]);
}

// Starts the encoder pump with both the decoder and the file as targets. On HI_FAILURE no thread
// took the file over, so it is still the caller's to close. The encoder channel alone picks the
// slot.
HI_S32 SAMPLE_COMM_AUDIO_StartAencAdecThread(AENC_CHN AeChn, ADEC_CHN AdChn, FILE *pAecFd) {
    // A null file is refused here because the pump writes to it and closes it without a test.
    if (pAecFd == nullptr || !ChnSlotOk(AeChn)) return HI_FAILURE;
    AencThreadArg *pstAenc = &gs_stSampleAenc[AeChn];
    if (!SlotFree(pstAenc->stAencPid, &pstAenc->bStart, &gAencJoin[AeChn])) return HI_FAILURE;
    pstAenc->AeChn = AeChn;
    pstAenc->AdChn = AdChn;
    pstAenc->bSendAdChn = HI_TRUE;
    pstAenc->pfd = pAecFd;
    return StartThread(&pstAenc->stAencPid, SAMPLE_COMM_AUDIO_AencProc, pstAenc, &pstAenc->bStart, &gAencJoin[AeChn]);
}

// Starts looped playback of a file into a decoder channel, which must have been created with the
// matching payload type. The file must allow seeking, as the pump rewinds it; after HI_FAILURE it
// still belongs to the caller.
HI_S32 SAMPLE_COMM_AUDIO_StartFileAdecThread(ADEC_CHN AdChn, FILE *pAdcFd) {
    if (pAdcFd == nullptr || !ChnSlotOk(AdChn)) return HI_FAILURE;
    AdecThreadArg *pstAdec = &gs_stSampleAdec[AdChn];
    if (!SlotFree(pstAdec->stAdPid, &pstAdec->bStart, &gAdecJoin[AdChn])) return HI_FAILURE;
    pstAdec->AdChn = AdChn;
    pstAdec->pfd = pAdcFd;
    return StartThread(&pstAdec->stAdPid, SAMPLE_COMM_AUDIO_AdecProc, pstAdec, &pstAdec->bStart, &gAdecJoin[AdChn]);
}

HI_S32 SAMPLE_COMM_AUDIO_StartAoVolThread(AUDIO_DEV AoDev) {
    // The table has a single entry, so any device but 0 would index past it.
    if (AoDev != 0) return HI_FAILURE;
    AoVolThreadArg *pstAoVol = &gs_stSampleAoVol[AoDev];
    if (!SlotFree(pstAoVol->stAoVolPid, &pstAoVol->bStart, &gVolJoin[AoDev])) return HI_FAILURE;
    pstAoVol->AoDev = AoDev;
    return StartThread(&pstAoVol->stAoVolPid, SAMPLE_COMM_AUDIO_AoVolProc, pstAoVol, &pstAoVol->bStart, &gVolJoin[AoDev]);
}

// Returns success for a valid slot even if no pump was started. It can block for about a second
// while the pump sits in poll.
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAi(AUDIO_DEV AiDev, AI_CHN AiChn) {
    if (!AiSlotOk(AiDev, AiChn)) return HI_FAILURE;
    AiThreadArg *pstAi = &gs_stSampleAi[AiDev * 2 + AiChn];
    StopThread(pstAi->stAiPid, &pstAi->bStart, &gAiJoin[AiDev * 2 + AiChn]);
    return HI_SUCCESS;
}

// When this returns the pump has ended and its file is closed, so the caller must not use that
// file any more.
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(AENC_CHN AeChn) {
    if (!ChnSlotOk(AeChn)) return HI_FAILURE;
    AencThreadArg *pstAenc = &gs_stSampleAenc[AeChn];
    StopThread(pstAenc->stAencPid, &pstAenc->bStart, &gAencJoin[AeChn]);
    return HI_SUCCESS;
}

// Waits for the piece being sent to finish; afterwards the thread has closed the file.
HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(ADEC_CHN AdChn) {
    if (!ChnSlotOk(AdChn)) return HI_FAILURE;
    AdecThreadArg *pstAdec = &gs_stSampleAdec[AdChn];
    StopThread(pstAdec->stAdPid, &pstAdec->bStart, &gAdecJoin[AdChn]);
    return HI_SUCCESS;
}

HI_S32 SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(AUDIO_DEV AoDev) {
    if (AoDev != 0) return HI_FAILURE;
    AoVolThreadArg *pstAoVol = &gs_stSampleAoVol[AoDev];
    // No cancel: the thread sleeps in short slices and sees the flag, and a cancelled
    // thread could die holding the platform's locks.
    StopThread(pstAoVol->stAoVolPid, &pstAoVol->bStart, &gVolJoin[AoDev]);
    return HI_SUCCESS;
}

// Stops all pumps from the source onwards: capture, encoders, file decoders, then volume. Idle
// slots cost next to nothing, while running ones are joined one after another, so their waits add
// up.
HI_S32 SAMPLE_COMM_AUDIO_DestoryAllTrd() {
    // The stoppers fail only for an index outside their table, so this limit has to stay in step
    // with kAiSlots, just as the loops below use kChnSlots.
    for (HI_S32 i = 0; i < 2; i++) {
        if (SAMPLE_COMM_AUDIO_DestoryTrdAi(0, i) != HI_SUCCESS) {
            printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAi(%d,%d) failed!\n", __FUNCTION__, 0, i);
            return HI_FAILURE;
        }
    }
    for (HI_S32 i = 0; i < kChnSlots; i++) {
        if (SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(i) != HI_SUCCESS) {
            printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAencAdec(%d) failed!\n", __FUNCTION__, i);
            return HI_FAILURE;
        }
    }
    for (HI_S32 i = 0; i < kChnSlots; i++) {
        if (SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(i) != HI_SUCCESS) {
            printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdFileAdec(%d) failed!\n", __FUNCTION__, i);
            return HI_FAILURE;
        }
    }
    if (SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(0) != HI_SUCCESS) {
        printf("%s: SAMPLE_COMM_AUDIO_DestoryTrdAoVolCtrl(%d) failed!\n", __FUNCTION__, 0);
        return HI_FAILURE;
    }
    return HI_SUCCESS;
}
