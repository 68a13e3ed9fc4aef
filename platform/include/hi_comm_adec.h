/* Audio decoder: channels and registered decoders. */
#ifndef HI_COMM_ADEC_H
#define HI_COMM_ADEC_H

#include "hi_comm_aio.h"

/* Declares the audio decoder records: the attributes of a channel and the callback table that
   describes a decoder. The handle that the open callback stores through ppDecoder is what the
   decode, info, reset and close callbacks take as their first argument. */
#define ADEC_MAX_CHN_NUM 32
/* Room for 16 characters and the terminating NUL. */
#define MAX_DECODER_NAME_LEN 17

typedef enum HI_ENUM_INT { ADEC_MODE_PACK = 0, ADEC_MODE_STREAM = 1, ADEC_MODE_BUTT } ADEC_MODE_E;

typedef struct {
  PAYLOAD_TYPE_E enType;
  HI_U32 u32BufSize;
  ADEC_MODE_E enMode;
  HI_VOID* pValue;
} ADEC_CHN_ATTR_S;

typedef struct {
  PAYLOAD_TYPE_E enType;
  HI_CHAR aszName[MAX_DECODER_NAME_LEN];
  HI_S32 (*pfnOpenDecoder)(HI_VOID* pDecoderAttr, HI_VOID** ppDecoder);
  /* The input pointer and the byte count are passed by address, which lets a decoder move both
     past the data it consumed. */
  HI_S32 (*pfnDecodeFrm)(HI_VOID* pDecoder, HI_U8** pu8Inbuf, HI_S32* ps32LeftByte, HI_U16* pu16Outbuf,
                         HI_U32* pu32OutLen, HI_U32* pu32Chns);
  HI_S32 (*pfnGetFrmInfo)(HI_VOID* pDecoder, HI_VOID* pInfo);
  HI_S32 (*pfnCloseDecoder)(HI_VOID* pDecoder);
  HI_S32 (*pfnResetDecoder)(HI_VOID* pDecoder);
} ADEC_DECODER_S;

#define HI_ERR_ADEC_ILLEGAL_PARAM HI_DEF_ERR(HI_ID_ADEC, EN_ERR_ILLEGAL_PARAM)
#define HI_ERR_ADEC_NULL_PTR HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NULL_PTR)
#define HI_ERR_ADEC_NOT_SUPPORT HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOT_SUPPORT)
#define HI_ERR_ADEC_NOMEM HI_DEF_ERR(HI_ID_ADEC, EN_ERR_NOMEM)
#define HI_ERR_ADEC_DECODER_ERR HI_DEF_ERR(HI_ID_ADEC, 0x40)
#define HI_ERR_ADEC_BUF_LACK HI_DEF_ERR(HI_ID_ADEC, 0x41)

#endif
