// Names of the media platform's enumeration values and readable texts of its
// 32-bit error codes, for log lines and JSON replies.
#pragma once

#include <cstdint>
#include <span>

// Each lookup returns a constant text; "Unknown!" outside its table.
const char *GetVencRcModeName(uint32_t value);
const char *GetSampleRcName(uint32_t value);
const char *GetGopModeName(uint32_t value);
const char *GetAutoManualName(uint32_t value);
const char *GetNoneAutoManualName(uint32_t value);
const char *GetDynamicRangeName(uint32_t value);
const char *GetVideoFormatName(uint32_t value);
const char *GetCompressModeName(uint32_t value);
const char *GetDataBitWidthName(uint32_t value);
const char *GetNrTypeName(uint32_t value);
const char *GetNormalCompensateName(uint32_t value);
const char *GetPixelFormatName(uint32_t value);

// "NAME (0xCODE): Description." for a known code; otherwise
// "Unknown error code (%X)." in a buffer of the calling thread, valid until
// that thread's next unknown code.
const char *GetMppErrorText(int32_t code);

struct MppErrorRow {
    uint32_t code;
    const char *text;
};
// Every known code, sorted by code.
std::span<const MppErrorRow> MppErrorRows();
