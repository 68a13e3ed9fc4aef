/* Error codes: 0xA0 | module << 16 | 0x8000 | error number. */
#ifndef HI_ERRNO_H
#define HI_ERRNO_H

#include "hi_type.h"

/* Packs a module number and an error number into one signed status code, with the error numbers
   below shared by the modules. */
#define HI_ERR_APPID 0x80000000u
#define HI_ERR_LEVEL_ERROR 4u
/* Module 2 with error 3 gives 0xA0028003; the top bit is set, so as HI_S32 it is negative and
   cannot equal HI_SUCCESS. */
#define HI_DEF_ERR(mod, err) \
  ((HI_S32)(0xA0000000u | ((HI_U32)(mod) << 16) | 0x8000u | (HI_U32)(err)))

/* Error numbers shared by every module. */
enum {
  EN_ERR_INVALID_DEVID = 1,
  EN_ERR_INVALID_CHNID = 2,
  EN_ERR_ILLEGAL_PARAM = 3,
  EN_ERR_EXIST = 4,
  EN_ERR_UNEXIST = 5,
  EN_ERR_NULL_PTR = 6,
  EN_ERR_NOT_CONFIG = 7,
  EN_ERR_NOT_SUPPORT = 8,
  EN_ERR_NOT_PERM = 9,
  EN_ERR_NOMEM = 12,
  EN_ERR_NOBUF = 13,
  EN_ERR_BUF_EMPTY = 14,
  EN_ERR_BUF_FULL = 15,
  EN_ERR_SYS_NOTREADY = 16,
  EN_ERR_BADADDR = 17,
  EN_ERR_BUSY = 18,
  EN_ERR_TIMEOUT = 0x40,
};

#endif
