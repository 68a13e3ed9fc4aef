/* Basic types of the emulated media platform. */
#ifndef HI_TYPE_H
#define HI_TYPE_H

#include <stdint.h>
#include <stddef.h>

typedef uint8_t HI_U8;
typedef uint16_t HI_U16;
typedef uint32_t HI_U32;
typedef uint64_t HI_U64;
typedef int8_t HI_S8;
typedef int16_t HI_S16;
typedef int32_t HI_S32;
typedef int64_t HI_S64;
typedef char HI_CHAR;
typedef float HI_FLOAT;
typedef double HI_DOUBLE;
typedef void HI_VOID;
typedef uintptr_t HI_UINTPTR_T;
typedef uint32_t HI_HANDLE;

/* Enumerations hold any 32-bit value a caller passes (C++ sees a fixed int base), so a
   wrong value can be refused instead of being undefined. */
#ifdef __cplusplus
#define HI_ENUM_INT : int
#else
#define HI_ENUM_INT
#endif

typedef enum HI_ENUM_INT { HI_FALSE = 0, HI_TRUE = 1 } HI_BOOL;

#define HI_NULL 0L
#define HI_SUCCESS 0
#define HI_FAILURE (-1)

#ifdef __cplusplus
#define HI_EXTERN_C_BEGIN extern "C" {
#define HI_EXTERN_C_END }
#else
#define HI_EXTERN_C_BEGIN
#define HI_EXTERN_C_END
#endif

#endif
