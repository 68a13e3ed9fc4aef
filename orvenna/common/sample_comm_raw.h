// Raw sensor data helpers of the media sample layer's video-input module: raw frame dump,
// fixed-pattern-noise calibration and correction, the user picture, and the frame buffers
// they share. A device engineer's tools; no flow of orvenna calls them.
#pragma once

#include <cstdint>
#include <cstdio>

#include "hi_platform.h"

typedef struct {
    HI_U32 u32Width;
    HI_U32 u32Height;
    HI_U32 u32ByteAlign;  // 1: compressed raw
    PIXEL_FORMAT_E enPixelFormat;
    VIDEO_FORMAT_E enVideoFormat;
    COMPRESS_MODE_E enCompressMode;
    DYNAMIC_RANGE_E enDynamicRange;
} SAMPLE_VI_FRAME_CONFIG_S;

typedef struct {
    VB_BLK VbBlk;
    HI_U32 u32Size;
    VIDEO_FRAME_INFO_S stVideoFrameInfo;
} SAMPLE_VI_FRAME_INFO_S;

typedef struct {
    HI_U32 u32Threshold;
    HI_U32 u32FrameNum;
    ISP_FPN_TYPE_E enFpnType;
    PIXEL_FORMAT_E enPixelFormat;
    COMPRESS_MODE_E enCompressMode;
} SAMPLE_VI_FPN_CALIBRATE_INFO_S;

typedef struct {
    ISP_OP_TYPE_E enOpType;
    ISP_FPN_TYPE_E enFpnType;
    HI_U32 u32Strength;
    PIXEL_FORMAT_E enPixelFormat;
    COMPRESS_MODE_E enCompressMode;
    SAMPLE_VI_FRAME_INFO_S stViFrameInfo;  // kept while correction is on
} SAMPLE_VI_FPN_CORRECTION_CONFIG_S;

typedef struct {
    HI_U32 u32Width;
    HI_U32 u32Height;
    PIXEL_FORMAT_E enPixelFormat;
    VIDEO_FRAME_INFO_S stUsrPicFrm;  // the loaded frame's description
} SAMPLE_VI_USERPIC_S;

// Stride, block size and plane offsets of a frame buffer request.
struct SampleViFrameLayout {
    HI_U32 stride;
    HI_U32 blockSize;
    HI_U32 planeOffset[3];
};
SampleViFrameLayout SAMPLE_VI_GetFrameLayout(const SAMPLE_VI_FRAME_CONFIG_S *pstFrameCfg);

HI_U32 SAMPLE_COMM_VI_GetFrameBitWidth(const VIDEO_FRAME_S *pstVFrame);
HI_S32 SAMPLE_COMM_VI_GetRawPixelFormat(HI_U32 u32Nbit, PIXEL_FORMAT_E *penPixelFormat);
HI_S32 SAMPLE_COMM_VI_IsNotYvu420(PIXEL_FORMAT_E enPixelFormat);
HI_S32 SAMPLE_COMM_VI_ConvertBitPixel(const HI_U8 *pu8Data, HI_U32 u32DataNum, HI_U32 u32BitWidth, HI_U16 *pu16OutData);
HI_S32 SAMPLE_COMM_VI_SaveUncompressRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd);
HI_S32 SAMPLE_COMM_VI_SaveCompressedRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd);
HI_S32 SAMPLE_COMM_VI_SaveRaw(const VIDEO_FRAME_S *pVBuf, HI_U32 u32Nbit, FILE *pfd);
// The dump file's name (without the directory rules of the caller).
void SAMPLE_COMM_VI_DumpFileName(char *name, size_t len, const char *dumpName, VI_PIPE ViPipe, const VIDEO_FRAME_S *frame,
                                 HI_U32 u32Nbit, HI_U32 frameCount);
void SAMPLE_COMM_VI_FpnFileName(char *name, size_t len, ISP_FPN_TYPE_E type, HI_U32 w, HI_U32 h, HI_U32 bits);
HI_S32 SAMPLE_COMM_VI_StartDumpRawThread(VI_PIPE ViPipe, HI_S32 s32Cnt, const HI_CHAR *pzsName);
HI_S32 SAMPLE_COMM_VI_StopDumpRawThread();

HI_S32 SAMPLE_VI_GetFrameBlkInfo(const SAMPLE_VI_FRAME_CONFIG_S *pstFrmCfg, HI_S32 s32FrmCnt,
                                 SAMPLE_VI_FRAME_INFO_S *pastViFrameInfo);
HI_S32 SAMPLE_VI_COMM_ReleaseFrameBlkInfo(HI_S32 s32FrmCnt, SAMPLE_VI_FRAME_INFO_S *pastViFrameInfo);

HI_S32 SAMPLE_COMM_VI_FpnCalibrateConfig(VI_PIPE ViPipe, const SAMPLE_VI_FPN_CALIBRATE_INFO_S *pstViFpnCalibrateCfg);
HI_S32 SAMPLE_COMM_VI_FpnCorrectionConfig(VI_PIPE ViPipe, SAMPLE_VI_FPN_CORRECTION_CONFIG_S *pstViFpnCorrectionCfg);
HI_S32 SAMPLE_COMM_VI_DisableFpnCorrection(VI_PIPE ViPipe, SAMPLE_VI_FPN_CORRECTION_CONFIG_S *pstViFpnCorrectionCfg);

HI_S32 SAMPLE_COMM_VI_Load_UserPic(const char *pszYuvFile, SAMPLE_VI_USERPIC_S *pstUsrPic,
                                   SAMPLE_VI_FRAME_INFO_S *pstViFrameInfo);
HI_VOID SAMPLE_COMM_VI_Release_UserPic(SAMPLE_VI_FRAME_INFO_S *pstViFrameInfo);
