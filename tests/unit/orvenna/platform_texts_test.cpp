/*
 * Checks the texts for platform error codes and the names for enumeration values. The expected
 * names and error numbers are listed here by module, CodeOf builds the full code from them, and
 * the row test compares the result with both the table from MppErrorRows and the text from
 * GetMppErrorText. Further tests fix some complete sentences, the fallback for unknown codes with
 * its per-thread buffer, and the edges of each enumeration lookup.
 */
#include "platform_texts.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

// The upper field holds the top 16 bits of a module's codes and is compared with code >> 16. The
// module name only labels failures. When the platform table gains a row, its name and number must
// be added here too, or the counts no longer agree.
struct ModuleRows {
    uint32_t upper;
    const char *module;
    std::vector<std::pair<const char *, uint32_t>> names;  // name, error number
};

// Every platform module with the names of its codes.
const ModuleRows kModules[] = {
    {0x804D, "cipher", {{"ERR_CIPHER_NOT_INIT", 0x01}, {"ERR_CIPHER_INVALID_HANDLE", 0x02}, {"ERR_CIPHER_INVALID_POINT", 0x03}, {"ERR_CIPHER_INVALID_PARA", 0x04}, {"ERR_CIPHER_FAILED_INIT", 0x05}, {"ERR_CIPHER_FAILED_GETHANDLE", 0x06}}},
    {0xA001, "VB", {{"ERR_VB_ILLEGAL_PARAM", 0x03}, {"ERR_VB_UNEXIST", 0x05}, {"ERR_VB_NULL_PTR", 0x06}, {"ERR_VB_NOT_PERM", 0x09}, {"ERR_VB_NOMEM", 0x0C}, {"ERR_VB_NOBUF", 0x0D}, {"ERR_VB_NOTREADY", 0x10}, {"ERR_VB_BUSY", 0x12}, {"ERR_VB_2MPOOLS", 0x40}}},
    {0xA002, "SYS", {{"ERR_SYS_NULL_PTR", 0x06}, {"ERR_SYS_NOT_PERM", 0x09}, {"ERR_SYS_NOMEM", 0x0C}, {"ERR_SYS_NOTREADY", 0x10}, {"ERR_SYS_BUSY", 0x12}}},
    {0xA003, "RGN", {{"ERR_RGN_INVALID_DEVID", 0x01}, {"ERR_RGN_INVALID_CHNID", 0x02}, {"ERR_RGN_ILLEGAL_PARAM", 0x03}, {"ERR_RGN_EXIST", 0x04}, {"ERR_RGN_UNEXIST", 0x05}, {"ERR_RGN_NULL_PTR", 0x06}, {"ERR_RGN_NOT_CONFIG", 0x07}, {"ERR_RGN_NOT_SUPPORT", 0x08}, {"ERR_RGN_NOT_PERM", 0x09}, {"ERR_RGN_NOMEM", 0x0C}, {"ERR_RGN_NOBUF", 0x0D}, {"ERR_RGN_BUF_EMPTY", 0x0E}, {"ERR_RGN_BUF_FULL", 0x0F}, {"ERR_RGN_NOTREADY", 0x10}, {"ERR_RGN_BADADDR", 0x11}, {"ERR_RGN_BUSY", 0x12}}},
    {0xA007, "VPSS", {{"ERR_VPSS_INVALID_DEVID", 0x01}, {"ERR_VPSS_INVALID_CHNID", 0x02}, {"ERR_VPSS_ILLEGAL_PARAM", 0x03}, {"ERR_VPSS_EXIST", 0x04}, {"ERR_VPSS_UNEXIST", 0x05}, {"ERR_VPSS_NULL_PTR", 0x06}, {"ERR_VPSS_NOT_SUPPORT", 0x08}, {"ERR_VPSS_NOT_PERM", 0x09}, {"ERR_VPSS_NOMEM", 0x0C}, {"ERR_VPSS_NOBUF", 0x0D}, {"ERR_VPSS_BUF_EMPTY", 0x0E}, {"ERR_VPSS_NOTREADY", 0x10}, {"ERR_VPSS_BUSY", 0x12}}},
    {0xA008, "VENC", {{"ERR_VENC_INVALID_CHNID", 0x02}, {"ERR_VENC_ILLEGAL_PARAM", 0x03}, {"ERR_VENC_EXIST", 0x04}, {"ERR_VENC_UNEXIST", 0x05}, {"ERR_VENC_NULL_PTR", 0x06}, {"ERR_VENC_NOT_CONFIG", 0x07}, {"ERR_VENC_NOT_SUPPORT", 0x08}, {"ERR_VENC_NOT_PERM", 0x09}, {"ERR_VENC_NOMEM", 0x0C}, {"ERR_VENC_NOBUF", 0x0D}, {"ERR_VENC_BUF_EMPTY", 0x0E}, {"ERR_VENC_BUF_FULL", 0x0F}, {"ERR_VENC_SYS_NOTREADY", 0x10}, {"ERR_VENC_BUSY", 0x12}}},
    {0xA009, "VDA", {{"ERR_VDA_INVALID_DEVID", 0x01}, {"ERR_VDA_INVALID_CHNID", 0x02}, {"ERR_VDA_ILLEGAL_PARAM", 0x03}, {"ERR_VDA_EXIST", 0x04}, {"ERR_VDA_UNEXIST", 0x05}, {"ERR_VDA_NULL_PTR", 0x06}, {"ERR_VDA_NOT_CONFIG", 0x07}, {"ERR_VDA_NOT_SUPPORT", 0x08}, {"ERR_VDA_NOT_PERM", 0x09}, {"ERR_VDA_NOMEM", 0x0C}, {"ERR_VDA_NOBUF", 0x0D}, {"ERR_VDA_BUF_EMPTY", 0x0E}, {"ERR_VDA_BUF_FULL", 0x0F}, {"ERR_VDA_SYS_NOTREADY", 0x10}, {"ERR_VDA_BUSY", 0x12}}},
    {0xA00F, "VO", {{"ERR_VO_INVALID_DEVID", 0x01}, {"ERR_VO_INVALID_CHNID", 0x02}, {"ERR_VO_ILLEGAL_PARAM", 0x03}, {"ERR_VO_NULL_PTR", 0x06}, {"ERR_VO_NOT_SUPPORT", 0x08}, {"ERR_VO_NOT_PERMIT", 0x09}, {"ERR_VO_NO_MEM", 0x0C}, {"ERR_VO_SYS_NOTREADY", 0x10}, {"ERR_VO_BUSY", 0x12}, {"ERR_VO_DEV_NOT_CONFIG", 0x40}, {"ERR_VO_DEV_NOT_ENABLE", 0x41}, {"ERR_VO_DEV_HAS_ENABLED", 0x42}, {"ERR_VO_DEV_HAS_BINDED", 0x43}, {"ERR_VO_DEV_NOT_BINDED", 0x44}, {"ERR_VO_VIDEO_NOT_ENABLE", 0x45}, {"ERR_VO_VIDEO_NOT_DISABLE", 0x46}, {"ERR_VO_VIDEO_NOT_CONFIG", 0x47}, {"ERR_VO_CHN_NOT_DISABLE", 0x48}, {"ERR_VO_CHN_NOT_ENABLE", 0x49}, {"ERR_VO_CHN_NOT_CONFIG", 0x4A}, {"ERR_VO_CHN_NOT_ALLOC", 0x4B}, {"ERR_VO_INVALID_PATTERN", 0x4C}, {"ERR_VO_INVALID_POSITION", 0x4D}, {"ERR_VO_WAIT_TIMEOUT", 0x4E}, {"ERR_VO_INVALID_VFRAME", 0x4F}, {"ERR_VO_INVALID_RECT_PARA", 0x50}, {"ERR_VO_SETBEGIN_ALREADY", 0x51}, {"ERR_VO_SETBEGIN_NOTYET", 0x52}, {"ERR_VO_SETEND_ALREADY", 0x53}, {"ERR_VO_SETEND_NOTYET", 0x54}, {"ERR_VO_GFX_NOT_DISABLE", 0x65}, {"ERR_VO_GFX_NOT_BIND", 0x66}, {"ERR_VO_GFX_NOT_UNBIND", 0x67}, {"ERR_VO_GFX_INVALID_ID", 0x68}, {"ERR_VO_CHN_AREA_OVERLAP", 0x6B}, {"ERR_VO_INVALID_LAYERID", 0x6D}, {"ERR_VO_VIDEO_HAS_BINDED", 0x6E}, {"ERR_VO_VIDEO_NOT_BINDED", 0x6F}}},
    {0xA010, "VI", {{"ERR_VI_INVALID_DEVID", 0x01}, {"ERR_VI_INVALID_CHNID", 0x02}, {"ERR_VI_INVALID_PARA", 0x03}, {"ERR_VI_INVALID_NULL_PTR", 0x06}, {"ERR_VI_FAILED_NOTCONFIG", 0x07}, {"ERR_VI_NOT_SUPPORT", 0x08}, {"ERR_VI_NOT_PERM", 0x09}, {"ERR_VI_NOMEM", 0x0C}, {"ERR_VI_BUF_EMPTY", 0x0E}, {"ERR_VI_BUF_FULL", 0x0F}, {"ERR_VI_SYS_NOTREADY", 0x10}, {"ERR_VI_BUSY", 0x12}, {"ERR_VI_FAILED_NOTENABLE", 0x40}, {"ERR_VI_FAILED_NOTDISABLE", 0x41}, {"ERR_VI_FAILED_CHNOTDISABLE", 0x42}, {"ERR_VI_CFG_TIMEOUT", 0x43}, {"ERR_VI_NORM_UNMATCH", 0x44}, {"ERR_VI_INVALID_WAYID", 0x45}, {"ERR_VI_INVALID_PHYCHNID", 0x46}, {"ERR_VI_FAILED_NOTBIND", 0x47}, {"ERR_VI_FAILED_BINDED", 0x48}, {"ERR_VI_DIS_PROCESS_FAIL", 0x49}}},
    {0xA015, "AI", {{"ERR_AI_INVALID_DEVID", 0x01}, {"ERR_AI_INVALID_CHNID", 0x02}, {"ERR_AI_ILLEGAL_PARAM", 0x03}, {"ERR_AI_NOT_ENABLED", 0x05}, {"ERR_AI_NULL_PTR", 0x06}, {"ERR_AI_NOT_CONFIG", 0x07}, {"ERR_AI_NOT_SUPPORT", 0x08}, {"ERR_AI_NOT_PERM", 0x09}, {"ERR_AI_NOMEM", 0x0C}, {"ERR_AI_NOBUF", 0x0D}, {"ERR_AI_BUF_EMPTY", 0x0E}, {"ERR_AI_BUF_FULL", 0x0F}, {"ERR_AI_SYS_NOTREADY", 0x10}, {"ERR_AI_BUSY", 0x12}, {"ERR_AI_VQE_ERR", 0x41}}},
    {0xA016, "AO", {{"ERR_AO_INVALID_DEVID", 0x01}, {"ERR_AO_INVALID_CHNID", 0x02}, {"ERR_AO_ILLEGAL_PARAM", 0x03}, {"ERR_AO_NOT_ENABLED", 0x05}, {"ERR_AO_NULL_PTR", 0x06}, {"ERR_AO_NOT_CONFIG", 0x07}, {"ERR_AO_NOT_SUPPORT", 0x08}, {"ERR_AO_NOT_PERM", 0x09}, {"ERR_AO_NOMEM", 0x0C}, {"ERR_AO_NOBUF", 0x0D}, {"ERR_AO_BUF_EMPTY", 0x0E}, {"ERR_AO_BUF_FULL", 0x0F}, {"ERR_AO_SYS_NOTREADY", 0x10}, {"ERR_AO_BUSY", 0x12}, {"ERR_AO_VQE_ERR", 0x41}}},
    {0xA017, "AENC", {{"ERR_AENC_INVALID_DEVID", 0x01}, {"ERR_AENC_INVALID_CHNID", 0x02}, {"ERR_AENC_ILLEGAL_PARAM", 0x03}, {"ERR_AENC_EXIST", 0x04}, {"ERR_AENC_UNEXIST", 0x05}, {"ERR_AENC_NULL_PTR", 0x06}, {"ERR_AENC_NOT_CONFIG", 0x07}, {"ERR_AENC_NOT_SUPPORT", 0x08}, {"ERR_AENC_NOT_PERM", 0x09}, {"ERR_AENC_NOMEM", 0x0C}, {"ERR_AENC_NOBUF", 0x0D}, {"ERR_AENC_BUF_EMPTY", 0x0E}, {"ERR_AENC_BUF_FULL", 0x0F}, {"ERR_AENC_SYS_NOTREADY", 0x10}, {"ERR_AENC_ENCODER_ERR", 0x40}, {"ERR_AENC_VQE_ERR", 0x41}}},
    {0xA018, "ADEC", {{"ERR_ADEC_INVALID_DEVID", 0x01}, {"ERR_ADEC_INVALID_CHNID", 0x02}, {"ERR_ADEC_ILLEGAL_PARAM", 0x03}, {"ERR_ADEC_EXIST", 0x04}, {"ERR_ADEC_UNEXIST", 0x05}, {"ERR_ADEC_NULL_PTR", 0x06}, {"ERR_ADEC_NOT_CONFIG", 0x07}, {"ERR_ADEC_NOT_SUPPORT", 0x08}, {"ERR_ADEC_NOT_PERM", 0x09}, {"ERR_ADEC_NOMEM", 0x0C}, {"ERR_ADEC_NOBUF", 0x0D}, {"ERR_ADEC_BUF_EMPTY", 0x0E}, {"ERR_ADEC_BUF_FULL", 0x0F}, {"ERR_ADEC_SYS_NOTREADY", 0x10}, {"ERR_ADEC_DECODER_ERR", 0x40}, {"ERR_ADEC_BUF_LACK", 0x41}}},
    {0xA01C, "ISP", {{"ERR_ISP_ILLEGAL_PARAM", 0x03}, {"ERR_ISP_NULL_PTR", 0x06}, {"ERR_ISP_NOT_SUPPORT", 0x08}, {"ERR_ISP_NOT_INIT", 0x40}, {"ERR_ISP_MEM_NOT_INIT", 0x41}, {"ERR_ISP_ATTR_NOT_CFG", 0x42}, {"ERR_ISP_SNS_UNREGISTER", 0x43}, {"ERR_ISP_INVALID_ADDR", 0x44}}},
    {0xA01D, "IVE", {{"HI_ERR_IVE_INVALID_DEVID", 0x01}, {"HI_ERR_IVE_INVALID_CHNID", 0x02}, {"HI_ERR_IVE_ILLEGAL_PARAM", 0x03}, {"HI_ERR_IVE_EXIST", 0x04}, {"HI_ERR_IVE_UNEXIST", 0x05}, {"HI_ERR_IVE_NULL_PTR", 0x06}, {"HI_ERR_IVE_NOT_CONFIG", 0x07}, {"HI_ERR_IVE_NOT_SUPPORT", 0x08}, {"HI_ERR_IVE_NOT_PERM", 0x09}, {"HI_ERR_IVE_NOMEM", 0x0C}, {"HI_ERR_IVE_NOBUF", 0x0D}, {"HI_ERR_IVE_BUF_EMPTY", 0x0E}, {"HI_ERR_IVE_BUF_FULL", 0x0F}, {"HI_ERR_IVE_NOTREADY", 0x10}, {"HI_ERR_IVE_BADADDR", 0x11}, {"HI_ERR_IVE_BUSY", 0x12}, {"HI_ERR_IVE_SYS_TIMEOUT", 0x40}, {"HI_ERR_IVE_QUERY_TIMEOUT", 0x41}, {"HI_ERR_IVE_OPEN_FILE", 0x42}, {"HI_ERR_IVE_READ_FILE", 0x43}, {"HI_ERR_IVE_WRITE_FILE", 0x44}}},
    {0xA02D, "VGS", {{"ERR_VGS_ILLEGAL_PARAM", 0x03}, {"ERR_VGS_NULL_PTR", 0x06}, {"ERR_VGS_NOT_SUPPORT", 0x08}, {"ERR_VGS_NOT_PERMITTED", 0x09}, {"ERR_VGS_NOBUF", 0x0D}, {"ERR_VGS_BUF_EMPTY", 0x0E}, {"ERR_VGS_SYS_NOTREADY", 0x10}}},
    {0xA030, "ODT", {{"HI_ERR_ODT_INVALID_CHNID", 0x02}, {"HI_ERR_ODT_EXIST", 0x04}, {"HI_ERR_ODT_UNEXIST", 0x05}, {"HI_ERR_ODT_NOT_PERM", 0x09}, {"HI_ERR_ODT_NOTREADY", 0x10}, {"HI_ERR_ODT_BUSY", 0x12}}},
    {0xA033, "FISHEYE", {{"ERR_FISHEYE_ILLEGAL_PARAM", 0x03}, {"ERR_FISHEYE_NULL_PTR", 0x06}, {"ERR_FISHEYE_NOT_SUPPORT", 0x08}, {"ERR_FISHEYE_NOT_PERMITTED", 0x09}, {"ERR_FISHEYE_NOBUF", 0x0D}, {"ERR_FISHEYE_BUF_EMPTY", 0x0E}, {"ERR_FISHEYE_SYS_NOTREADY", 0x10}}},
    {0xA064, "TDE", {{"ERR_TDE_DEV_NOT_OPEN", 0x01}, {"ERR_TDE_DEV_OPEN_FAILED", 0x02}, {"ERR_TDE_NULL_PTR", 0x03}, {"ERR_TDE_NO_MEM", 0x04}, {"ERR_TDE_INVALID_HANDLE", 0x05}, {"ERR_TDE_INVALID_PARA", 0x06}, {"ERR_TDE_NOT_ALIGNED", 0x07}, {"ERR_TDE_MINIFICATION", 0x08}, {"ERR_TDE_CLIP_AREA", 0x09}, {"ERR_TDE_JOB_TIMEOUT", 0x0A}, {"ERR_TDE_UNSUPPORTED_OPERATION", 0x0B}, {"ERR_TDE_QUERY_TIMEOUT", 0x0C}, {"ERR_TDE_INTERRUPT", 0x0E}}},
};

// Builds the full code from a module's upper half and an error number. For VB and 0x40 it gives
// 0xA0000000 | 0x00010000 | 0x8000 | 0x40 = 0xA0018040.
uint32_t CodeOf(uint32_t upper, uint32_t err)
{
    // Cipher codes have their own layout, without the 0x8000 bit: error 0x01 becomes 0x804D0001.
    if (upper == 0x804D) return 0x804D0000u | err;
    // Keeping only the low byte of upper works because the other modules listed all start with
    // 0xA0. For VO, 0xA00F gives 0x0F, which lands in bits 16 to 23.
    return 0xA0000000u | ((upper & 0xFF) << 16) | 0x8000u | err;
}

// Walks the expected list and not the table, so a missing row shows up as a wrong text. The counts
// catch the opposite case, a row in the table that is not listed here.
TEST(PlatformTexts, EveryRowHasItsNameCodeAndSentence)
{
    size_t total = 0;
    // The texts of these four VO codes end in a lower-case hex digit, as in 0xA00F806b. The texts
    // are compared exactly, so the exception has to be kept.
    std::set<uint32_t> lowerHex = {0xA00F806B, 0xA00F806D, 0xA00F806E, 0xA00F806F};
    for (const auto &m : kModules) {
        SCOPED_TRACE(m.module);
        size_t inTable = 0;
        // Adds 1 for each row whose upper half belongs to this module. An extra or a missing row
        // therefore fails under the module's own trace label.
        for (const auto &r : MppErrorRows()) inTable += (r.code >> 16) == m.upper;
        EXPECT_EQ(inTable, m.names.size());
        for (const auto &[name, err] : m.names) {
            SCOPED_TRACE(name);
            uint32_t code = CodeOf(m.upper, err);
            char hex[16];
            // The text needs 11 bytes: "0x", eight digits and the terminating zero. The zero
            // padding keeps the width fixed.
            snprintf(hex, sizeof hex, "0x%08X", code);
            std::string h = hex;
            // Only the last character changes; the other hex letters stay in upper case.
            if (lowerHex.count(code)) h.back() = static_cast<char>(tolower(h.back()));
            // The fixed start of each text, for example "ERR_VB_BUSY (0xA0018012): ". What follows
            // it is the description.
            std::string prefix = std::string(name) + " (" + h + "): ";
            std::string text = GetMppErrorText(static_cast<int32_t>(code));
            // This must be an ASSERT: if the text were shorter than the prefix, the substr below
            // would throw std::out_of_range. A mismatch therefore ends the whole test at the first
            // wrong row.
            ASSERT_EQ(text.compare(0, prefix.size(), prefix), 0) << text;
            std::string desc = text.substr(prefix.size());
            // The wording itself is not compared here, only its form: longer than 8 characters, a
            // capital at the start and a full stop at the end. The exact sentences are covered for
            // a few codes in the next test.
            EXPECT_GT(desc.size(), 8u);
            // The cast matters because isupper is undefined for negative values, and plain char
            // may be signed.
            EXPECT_TRUE(isupper(static_cast<unsigned char>(desc[0]))) << desc;
            EXPECT_EQ(desc.back(), '.');
            // The names of IVE and ODT start with HI_ERR_, those of the other modules with ERR_.
            // Calling rfind with position 0 tests for a prefix, since a match can then only be at
            // the start.
            bool hi = m.upper == 0xA01D || m.upper == 0xA030;
            EXPECT_EQ(std::string(name).rfind(hi ? "HI_ERR_" : "ERR_", 0), 0u);
            total++;
        }
    }
    EXPECT_EQ(total, 262u);
    // Together with the counts per module, this rules out rows whose upper half belongs to no
    // listed module. Both totals have to change when a code is added or removed.
    EXPECT_EQ(MppErrorRows().size(), 262u);
    // Strictly rising codes mean that the table is sorted and holds no code twice. The comparison
    // is unsigned, so the cipher rows at 0x804D come before those at 0xA001.
    for (size_t i = 1; i < MppErrorRows().size(); i++) {
        EXPECT_LT(MppErrorRows()[i - 1].code, MppErrorRows()[i].code);
    }
}

TEST(PlatformTexts, KnownTextsExactly)
{
    // The codes are written as unsigned because they do not fit in a positive int32_t. The cast at
    // the call keeps the bit pattern, so 0xA01C8008 is looked up as the negative number with the
    // same bits.
    const std::pair<uint32_t, const char *> cases[] = {
        {0xA01C8008, "ERR_ISP_NOT_SUPPORT (0xA01C8008): This function is not supported by the ISP."},
        {0xA0108042, "ERR_VI_FAILED_CHNOTDISABLE (0xA0108042): The VI channel is not disabled."},
        {0xA0088010, "ERR_VENC_SYS_NOTREADY (0xA0088010): The system is not initialized or the corresponding module is not loaded."},
        {0xA0078012, "ERR_VPSS_BUSY (0xA0078012): The VPSS is busy."},
        {0xA0018040, "ERR_VB_2MPOOLS (0xA0018040): Too many VB pools are created."},
        {0xA00F806B, "ERR_VO_CHN_AREA_OVERLAP (0xA00F806b): The VO channel areas overlap."},
        {0x804D0001, "ERR_CIPHER_NOT_INIT (0x804D0001): The cipher device is not initialized."},
        {0xA0648008, "ERR_TDE_MINIFICATION (0xA0648008): The multiple of down scaling exceeds the limitation (the maximum value is 255)."},
    };
    for (const auto &[code, text] : cases) EXPECT_STREQ(GetMppErrorText(static_cast<int32_t>(code)), text);
}

TEST(PlatformTexts, UnknownCodes)
{
    // The fallback prints the code in upper-case hex without "0x" or leading zeros, so 0 appears
    // as "0". Some cases are near misses: 0xA0088001 has a known module but an unlisted error
    // number, and 0x804D0007 is one past the last cipher error.
    const std::pair<uint32_t, const char *> cases[] = {
        {0, "Unknown error code (0)."},
        {0xA0088001, "Unknown error code (A0088001)."},
        {0xFFFFFFFF, "Unknown error code (FFFFFFFF)."},
        {0x804D0007, "Unknown error code (804D0007)."},
        {0xA01C0008, "Unknown error code (A01C0008)."},  // without the 0x8000 bit
    };
    for (const auto &[code, text] : cases) {
        const char *got = GetMppErrorText(static_cast<int32_t>(code));
        EXPECT_STREQ(got, text);
        // The longest fallback has exactly 30 characters: 20 up to and including the opening
        // bracket, 8 hex digits and 2 for the ending. A longer wording would break this limit.
        EXPECT_LE(strlen(got), 30u);
    }
    // Each thread has its own buffer.
    const char *mine = GetMppErrorText(1);
    // The join makes sure that the other thread has written its text before mine is read again.
    // With one shared buffer, mine would now show 1234 instead of 1.
    std::thread([] { EXPECT_STREQ(GetMppErrorText(0x1234), "Unknown error code (1234)."); }).join();
    EXPECT_STREQ(mine, "Unknown error code (1).");
}

TEST(PlatformTexts, EnumerationNames)
{
    // The lookups share one signature, so a function pointer lets a single loop cover them all.
    struct Case {
        const char *(*fn)(uint32_t);
        uint32_t value;
        const char *name;
    };
    // The cases sit mostly at the edges of each range. Rate-control modes form two runs with
    // repeated names, so 1 and 11 are both CBR and 7 and 17 are both QPMAP, while 0, 8, 10 and 18
    // fall outside. GetSampleRcName counts from 0 instead. GetAutoManualName has no unknown result
    // here: 5 and 0xFFFFFFFF both give MANUAL. Pixel formats have gaps, for example at 17 and 20,
    // and 57 is unknown although 58 is named. BUTT is a real name where listed, and the value
    // after it is unknown.
    const Case cases[] = {
        {GetVencRcModeName, 1, "CBR"}, {GetVencRcModeName, 11, "CBR"}, {GetVencRcModeName, 7, "QPMAP"},
        {GetVencRcModeName, 17, "QPMAP"}, {GetVencRcModeName, 14, "QVBR"}, {GetVencRcModeName, 0, "Unknown!"},
        {GetVencRcModeName, 8, "Unknown!"}, {GetVencRcModeName, 10, "Unknown!"}, {GetVencRcModeName, 18, "Unknown!"},
        {GetSampleRcName, 0, "CBR"}, {GetSampleRcName, 2, "CVBR"}, {GetSampleRcName, 6, "QVBR"},
        {GetSampleRcName, 7, "Unknown!"},
        {GetGopModeName, 0, "NormalP"}, {GetGopModeName, 2, "SmartP"}, {GetGopModeName, 3, "Unknown!"},
        {GetAutoManualName, 0, "AUTO"}, {GetAutoManualName, 5, "MANUAL"}, {GetAutoManualName, 0xFFFFFFFF, "MANUAL"},
        {GetNoneAutoManualName, 3, "BUTT"}, {GetNoneAutoManualName, 4, "Unknown!"},
        {GetDynamicRangeName, 5, "XDR"}, {GetDynamicRangeName, 6, "BUTT"}, {GetDynamicRangeName, 7, "Unknown!"},
        {GetVideoFormatName, 3, "LINEAR_DESCRETE"}, {GetVideoFormatName, 4, "BUTT"},
        {GetCompressModeName, 4, "FRAME"}, {GetCompressModeName, 6, "Unknown!"},
        {GetDataBitWidthName, 5, "DATA_BITWIDTH_BUTT"}, {GetDataBitWidthName, 6, "Unknown!"},
        {GetNrTypeName, 3, "NR_TYPE_VIDEO_ENHANCE"}, {GetNrTypeName, 4, "BUTT"},
        {GetNormalCompensateName, 1, "COMPENSATE"}, {GetNormalCompensateName, 2, "BUTT"},
        {GetPixelFormatName, 0, "RGB_444"}, {GetPixelFormatName, 16, "ABGR_8888"}, {GetPixelFormatName, 17, "Unknown!"},
        {GetPixelFormatName, 20, "Unknown!"}, {GetPixelFormatName, 22, "YVU_PLANAR_422"},
        {GetPixelFormatName, 30, "YUV_SEMIPLANAR_444"}, {GetPixelFormatName, 31, "Unknown!"},
        {GetPixelFormatName, 57, "Unknown!"}, {GetPixelFormatName, 58, "BUTT"}, {GetPixelFormatName, 59, "Unknown!"},
    };
    // A failure prints only the value, which several lookups share, so use the two strings in the
    // message to find the case.
    for (const auto &c : cases) EXPECT_STREQ(c.fn(c.value), c.name) << c.value;
}

}  // namespace
