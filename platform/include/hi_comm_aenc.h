/* Audio encoder: channels and registered encoders. */
#ifndef HI_COMM_AENC_H
#define HI_COMM_AENC_H

#include "hi_comm_aio.h"

/* Declares the audio encoder records: what a channel is configured with, and the callback table
   through which an encoder is plugged in. The open callback stores a handle through ppEncoder, and
   the encode and close callbacks receive it back. The pValue of a channel is untyped, so its
   contents must suit the encoder chosen by enType. */
#define AENC_MAX_CHN_NUM 32
/* Equals 96000. The parentheses keep it one value inside a larger expression such as a division. */
#define MAX_AUDIO_FRAME_LEN (48000 * 2)
#define MAX_ENCODER_NAME_LEN 17
#define AENC_MAX_ENCODER_NUM 20

typedef struct {
  /* Standard C has no structure without members, so a record with nothing to set still needs one. */
  HI_U32 resv;
} AENC_ATTR_G711_S;

typedef struct {
  PAYLOAD_TYPE_E enType;
  HI_U32 u32PtNumPerFrm;
  HI_U32 u32BufSize; /* frames the channel keeps */
  HI_VOID* pValue;   /* the encoder's attribute record */
} AENC_CHN_ATTR_S;

/* An encoder given to AENC. Encode is called with *pu32OutLen = the room in pu8Outbuf
   (u32MaxFrmLen) and sets it to the bytes written. */
typedef struct {
  PAYLOAD_TYPE_E enType;
  HI_U32 u32MaxFrmLen;
  HI_CHAR aszName[MAX_ENCODER_NAME_LEN];
  HI_S32 (*pfnOpenEncoder)(HI_VOID* pEncoderAttr, HI_VOID** ppEncoder);
  HI_S32 (*pfnEncodeFrm)(HI_VOID* pEncoder, const AUDIO_FRAME_S* pstData, HI_U8* pu8Outbuf, HI_U32* pu32OutLen);
  HI_S32 (*pfnCloseEncoder)(HI_VOID* pEncoder);
} AENC_ENCODER_S;

#define HI_ERR_AENC_INVALID_DEVID HI_DEF_ERR(HI_ID_AENC, EN_ERR_INVALID_DEVID)
#define HI_ERR_AENC_INVALID_CHNID HI_DEF_ERR(HI_ID_AENC, EN_ERR_INVALID_CHNID)
#define HI_ERR_AENC_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_AENC, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_AENC_EXIST HI_DEF_ERR(HI_ID_AENC, EN_ERR_EXIST)
#define HI_ERR_AENC_UNEXIST HI_DEF_ERR(HI_ID_AENC, EN_ERR_UNEXIST)
#define HI_ERR_AENC_NULL_PTR HI_DEF_ERR(HI_ID_AENC, EN_ERR_NULL_PTR)
#define HI_ERR_AENC_NOT_CONFIG HI_DEF_ERR(HI_ID_AENC, EN_ERR_NOT_CONFIG)
#define HI_ERR_AENC_NOT_SUPPORT HI_DEF_ERR(HI_ID_AENC, EN_ERR_NOT_SUPPORT)
#define HI_ERR_AENC_NOT_PERM HI_DEF_ERR(HI_ID_AENC, EN_ERR_NOT_PERM)
#define HI_ERR_AENC_NOMEM HI_DEF_ERR(HI_ID_AENC, EN_ERR_NOMEM)
#define HI_ERR_AENC_NOBUF HI_DEF_ERR(HI_ID_AENC, EN_ERR_NOBUF)
#define HI_ERR_AENC_BUF_EMPTY HI_DEF_ERR(HI_ID_AENC, EN_ERR_BUF_EMPTY)
#define HI_ERR_AENC_BUF_FULL HI_DEF_ERR(HI_ID_AENC, EN_ERR_BUF_FULL)
#define HI_ERR_AENC_SYS_NOTREADY HI_DEF_ERR(HI_ID_AENC, EN_ERR_SYS_NOTREADY)
/* ADEC and ISP use 0x40 for errors of their own; only the module id tells them apart. */
#define HI_ERR_AENC_ENCODER_ERR HI_DEF_ERR(HI_ID_AENC, 0x40)

#endif
