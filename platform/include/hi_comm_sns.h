/* Sensor driver object (nine slots) and the IMX307 two-lane driver. */
#ifndef HI_COMM_SNS_H
#define HI_COMM_SNS_H

#include "hi_comm_3a.h"

/* Describes how a sensor driver is reached: a table of function pointers, plus the bus record and
   the start-up exposure and colour record that two of its calls take. Every pointer takes the pipe
   number first, so a caller states the pipe anew with each call. */
typedef union {
  HI_S8 s8I2cDev;
  struct {
    /* Both four-bit fields share the byte that s8I2cDev occupies, so storing one bus form
       overwrites the other, and the union does not record which was stored. */
    HI_S8 bit4SspDev : 4;
    HI_S8 bit4SspCs : 4;
  } s8SspDev;
} ISP_SNS_COMMBUS_U;

typedef struct {
  HI_U32 u32ExpTime;
  HI_U32 u32AGain;
  HI_U32 u32DGain;
  HI_U32 u32ISPDGain;
  HI_U32 u32Exposure;
  HI_U32 u32LinesPer500ms;
  HI_U32 u32PirisFNO;
  HI_U16 u16WBRgain;
  HI_U16 u16WBGgain;
  HI_U16 u16WBBgain;
  HI_U16 u16SampleRgain;
  HI_U16 u16SampleBgain;
  HI_U16 au16CCM[9];
  HI_BOOL bIsInitExposure;
} ISP_INIT_ATTR_S;

typedef struct {
  HI_S32 (*pfnRegisterCallback)(VI_PIPE ViPipe, ALG_LIB_S* pstAeLib, ALG_LIB_S* pstAwbLib);
  HI_S32 (*pfnUnRegisterCallback)(VI_PIPE ViPipe, ALG_LIB_S* pstAeLib, ALG_LIB_S* pstAwbLib);
  HI_S32 (*pfnSetBusInfo)(VI_PIPE ViPipe, ISP_SNS_COMMBUS_U unSNSBusInfo);
  HI_VOID (*pfnStandby)(VI_PIPE ViPipe);
  HI_VOID (*pfnRestart)(VI_PIPE ViPipe);
  HI_VOID (*pfnMirrorFlip)(VI_PIPE ViPipe, MIRRORFLIP_TYPE_E eSnsMirrorFlip);
  HI_S32 (*pfnWriteReg)(VI_PIPE ViPipe, HI_S32 s32Addr, HI_S32 s32Data);
  HI_S32 (*pfnReadReg)(VI_PIPE ViPipe, HI_S32 s32Addr);
  HI_S32 (*pfnSetInit)(VI_PIPE ViPipe, ISP_INIT_ATTR_S* pstInitAttr);
} ISP_SNS_OBJ_S;

HI_EXTERN_C_BEGIN
/* The IMX307 on two MIPI lanes, 1920x1080 at 30 frames per second. */
extern ISP_SNS_OBJ_S stSnsImx307_2l_Obj;
HI_EXTERN_C_END

#endif
