/*
 * Turns numeric codes of the media platform into readable text. Enumeration values go through
 * small tables that one template scans from front to back, while 32-bit error codes are found by
 * binary search in one large table that must stay sorted. The tables are constant and need no
 * setup call, so the functions can be called in any order and from several threads. The one piece
 * of writable state is a per-thread buffer that holds the text for an unlisted error code.
 * Returned pointers refer to static or thread storage, so callers must not free them.
 */
#include "platform_texts.h"

#include <algorithm>
#include <cstdio>

namespace {

// The shared result for a value without a row. The array is private to this file, so a caller that
// wants to detect a miss has to compare the characters, not the pointer.
const char kUnknown[] = "Unknown!";
// Shared text for the closing row of several tables, placed above the highest real value. A caller
// that sees it passed a number the table does list, which is a different outcome from "Unknown!".
const char kButt[] = "BUTT";

// One row of an enumeration table. The rows are plain aggregates of constants, so the tables are
// built at compile time and can be used even while other static objects are still being
// initialized.
struct Name {
    // Unsigned like the parameter of Lookup, so the comparison involves no sign conversion. A
    // negative number passed by a caller wraps to a large value, for example -1 to 0xFFFFFFFF,
    // which has no row in these tables.
    uint32_t value;
    // Points to a string with static storage and is not null in any row below, so the pointer
    // Lookup hands out can go straight to a %s format. A new row must keep to this.
    const char *name;
};

// Finds the name by a linear scan. Taking the table by reference lets the compiler deduce N, so a
// row can be added without updating a count, and passing a bare pointer by mistake does not
// compile. The returned pointer is the one stored in the row; no text is copied.
template <size_t N>
const char *Lookup(const Name (&table)[N], uint32_t value)
{
    // Rows are tested in the order written and the scan does not rely on sorting, so gaps in the
    // numbering are fine. This differs from the error table, where order matters.
    for (const auto &e : table) {
        // The first match wins. If a value were listed twice, the later row would never be
        // reached.
        if (e.value == value) return e.name;
    }
    // Reached when no row matched, so callers get printable text rather than a null pointer even
    // for values newer than the table.
    return kUnknown;
}

// Two number ranges share one set of names: 11 to 17 repeat 1 to 7 in the same order, offset by
// 10, so 3 and 13 both give "AVBR". A name therefore can't be turned back into a single value.
// Zero and 8 to 10 have no row, so a zeroed field shows as "Unknown!" rather than as a mode.
const Name kVencRcModes[] = {
    {1, "CBR"}, {2, "VBR"}, {3, "AVBR"}, {4, "QVBR"}, {5, "CVBR"}, {6, "FIXQP"}, {7, "QPMAP"},
    {11, "CBR"}, {12, "VBR"}, {13, "AVBR"}, {14, "QVBR"}, {15, "CVBR"}, {16, "FIXQP"}, {17, "QPMAP"},
};
// Uses the same names as kVencRcModes with a different numbering, so the two tables are not
// interchangeable. Value 1 is "VBR" here but "CBR" there, and 4 is "QPMAP" here but "QVBR" there.
// Picking the wrong one gives a believable but false name instead of "Unknown!".
const Name kSampleRcs[] = {
    {0, "CBR"}, {1, "VBR"}, {2, "CVBR"}, {3, "AVBR"}, {4, "QPMAP"}, {5, "FIXQP"}, {6, "QVBR"},
};
// Has no closing BUTT row, so 3 already gives "Unknown!", unlike the tables below that list the
// number after their last real value.
const Name kGopModes[] = {{0, "NormalP"}, {1, "DualP"}, {2, "SmartP"}};
// Zero means "NONE" here, which shifts the other two names up by one compared with
// GetAutoManualName: 1 is "AUTO" in this table but "MANUAL" there.
const Name kNoneAutoManual[] = {{0, "NONE"}, {1, "AUTO"}, {2, "MANUAL"}, {3, kButt}};
// Values 0 to 5 are consecutive and 6 is the closing row, so 6 gives "BUTT" and 7 gives
// "Unknown!". Because 0 is a real row, a field that was merely zeroed reads as "SDR8". If a value
// is inserted in the middle, the numbers after it must move along with the closing row.
const Name kDynamicRanges[] = {
    {0, "SDR8"}, {1, "SDR10"}, {2, "HDR10"}, {3, "HLG"}, {4, "SLF"}, {5, "XDR"}, {6, kButt},
};
// The names are output text as they stand, including the lower-case x in the tile sizes. Anything
// that matches on log lines or replies sees a change here.
const Name kVideoFormats[] = {
    {0, "LINEAR"}, {1, "TILE_64x16"}, {2, "TILE_16x8"}, {3, "LINEAR_DESCRETE"}, {4, kButt},
};
// The "NONE" at 0 is the same text that kNoneAutoManual gives for its own 0, so the name alone
// doesn't tell which setting was printed. A caller should print the field's label beside it.
const Name kCompressModes[] = {
    {0, "NONE"}, {1, "SEG"}, {2, "TILE"}, {3, "LINE"}, {4, "FRAME"}, {5, kButt},
};
// The rows carry the full prefix, and so does the closing one: 5 gives "DATA_BITWIDTH_BUTT", not
// the shared "BUTT". Code that compares results with "BUTT" won't match it. The value is an index
// and not a bit count, so 1 stands for 10 bits and 10 itself gives "Unknown!".
const Name kDataBitWidths[] = {
    {0, "DATA_BITWIDTH_8"}, {1, "DATA_BITWIDTH_10"}, {2, "DATA_BITWIDTH_12"},
    {3, "DATA_BITWIDTH_14"}, {4, "DATA_BITWIDTH_16"}, {5, "DATA_BITWIDTH_BUTT"},
};
// The four real names keep their NR_TYPE_ prefix while the closing row is the plain shared text,
// so 3 gives "NR_TYPE_VIDEO_ENHANCE" and 4 gives just "BUTT".
const Name kNrTypes[] = {
    {0, "NR_TYPE_VIDEO"}, {1, "NR_TYPE_SNAP"}, {2, "NR_TYPE_VIDEO_SPATIAL"}, {3, "NR_TYPE_VIDEO_ENHANCE"}, {4, kButt},
};
// A two-way choice that still goes through a table, so 2 and 3 can be told apart from a real
// setting: they give "BUTT" and "Unknown!" where a simple zero test would have reported
// "COMPENSATE".
const Name kNormalCompensate[] = {{0, "NORMAL"}, {1, "COMPENSATE"}, {2, kButt}};
// The numbering has holes: 17 to 21 and 31 to 57 have no row and give "Unknown!", while 58 is the
// closing row. The explicit number in each row is what makes this work; indexing an array by value
// would need filler entries. YVU and YUV rows differ in chroma order, so 26 and 29 are both
// semi-planar 4:2:0 yet must not be swapped.
const Name kPixelFormats[] = {
    {0, "RGB_444"}, {1, "RGB_555"}, {2, "RGB_565"}, {3, "RGB_888"},
    {4, "BGR_444"}, {5, "BGR_555"}, {6, "BGR_565"}, {7, "BGR_888"},
    {8, "ARGB_1555"}, {9, "ARGB_4444"}, {10, "ARGB_8565"}, {11, "ARGB_8888"}, {12, "ARGB_2BPP"},
    {13, "ABGR_1555"}, {14, "ABGR_4444"}, {15, "ABGR_8565"}, {16, "ABGR_8888"},
    {22, "YVU_PLANAR_422"}, {23, "YVU_PLANAR_420"}, {24, "YVU_PLANAR_444"},
    {25, "YVU_SEMIPLANAR_422"}, {26, "YVU_SEMIPLANAR_420"}, {27, "YVU_SEMIPLANAR_444"},
    {28, "YUV_SEMIPLANAR_422"}, {29, "YUV_SEMIPLANAR_420"}, {30, "YUV_SEMIPLANAR_444"},
    {58, kButt},
};

// Sorted by code. Four VO rows write their last hex digit in lower case, as the
// platform's own texts always have.
const MppErrorRow kErrorRows[] = {
    {0x804D0001, "ERR_CIPHER_NOT_INIT (0x804D0001): The cipher device is not initialized."},
    {0x804D0002, "ERR_CIPHER_INVALID_HANDLE (0x804D0002): The cipher handle is invalid."},
    {0x804D0003, "ERR_CIPHER_INVALID_POINT (0x804D0003): The cipher pointer is invalid."},
    {0x804D0004, "ERR_CIPHER_INVALID_PARA (0x804D0004): The cipher parameter is invalid."},
    {0x804D0005, "ERR_CIPHER_FAILED_INIT (0x804D0005): The cipher device fails to be initialized."},
    {0x804D0006, "ERR_CIPHER_FAILED_GETHANDLE (0x804D0006): The cipher fails to get a handle."},
    {0xA0018003, "ERR_VB_ILLEGAL_PARAM (0xA0018003): The VB parameter is invalid."},
    {0xA0018005, "ERR_VB_UNEXIST (0xA0018005): The VB pool does not exist."},
    {0xA0018006, "ERR_VB_NULL_PTR (0xA0018006): A null pointer is passed to the VB."},
    {0xA0018009, "ERR_VB_NOT_PERM (0xA0018009): The VB operation is not permitted."},
    {0xA001800C, "ERR_VB_NOMEM (0xA001800C): The VB fails to allocate memory."},
    {0xA001800D, "ERR_VB_NOBUF (0xA001800D): The VB fails to allocate a buffer."},
    {0xA0018010, "ERR_VB_NOTREADY (0xA0018010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0018012, "ERR_VB_BUSY (0xA0018012): The VB is busy."},
    {0xA0018040, "ERR_VB_2MPOOLS (0xA0018040): Too many VB pools are created."},
    {0xA0028006, "ERR_SYS_NULL_PTR (0xA0028006): A null pointer is passed to the system."},
    {0xA0028009, "ERR_SYS_NOT_PERM (0xA0028009): The system operation is not permitted."},
    {0xA002800C, "ERR_SYS_NOMEM (0xA002800C): The system fails to allocate memory."},
    {0xA0028010, "ERR_SYS_NOTREADY (0xA0028010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0028012, "ERR_SYS_BUSY (0xA0028012): The system is busy."},
    {0xA0038001, "ERR_RGN_INVALID_DEVID (0xA0038001): The region device ID is invalid."},
    {0xA0038002, "ERR_RGN_INVALID_CHNID (0xA0038002): The region channel ID is invalid."},
    {0xA0038003, "ERR_RGN_ILLEGAL_PARAM (0xA0038003): The region parameter is invalid."},
    {0xA0038004, "ERR_RGN_EXIST (0xA0038004): The region already exists."},
    {0xA0038005, "ERR_RGN_UNEXIST (0xA0038005): The region does not exist."},
    {0xA0038006, "ERR_RGN_NULL_PTR (0xA0038006): A null pointer is passed to the region."},
    {0xA0038007, "ERR_RGN_NOT_CONFIG (0xA0038007): The region attributes are not configured."},
    {0xA0038008, "ERR_RGN_NOT_SUPPORT (0xA0038008): This function is not supported by the region."},
    {0xA0038009, "ERR_RGN_NOT_PERM (0xA0038009): The region operation is not permitted."},
    {0xA003800C, "ERR_RGN_NOMEM (0xA003800C): The region fails to allocate memory."},
    {0xA003800D, "ERR_RGN_NOBUF (0xA003800D): The region fails to allocate a buffer."},
    {0xA003800E, "ERR_RGN_BUF_EMPTY (0xA003800E): The region buffer is empty."},
    {0xA003800F, "ERR_RGN_BUF_FULL (0xA003800F): The region buffer is full."},
    {0xA0038010, "ERR_RGN_NOTREADY (0xA0038010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0038011, "ERR_RGN_BADADDR (0xA0038011): The region address is invalid."},
    {0xA0038012, "ERR_RGN_BUSY (0xA0038012): The region is busy."},
    {0xA0078001, "ERR_VPSS_INVALID_DEVID (0xA0078001): The VPSS device ID is invalid."},
    {0xA0078002, "ERR_VPSS_INVALID_CHNID (0xA0078002): The VPSS channel ID is invalid."},
    {0xA0078003, "ERR_VPSS_ILLEGAL_PARAM (0xA0078003): The VPSS parameter is invalid."},
    {0xA0078004, "ERR_VPSS_EXIST (0xA0078004): The VPSS group already exists."},
    {0xA0078005, "ERR_VPSS_UNEXIST (0xA0078005): The VPSS group does not exist."},
    {0xA0078006, "ERR_VPSS_NULL_PTR (0xA0078006): A null pointer is passed to the VPSS."},
    {0xA0078008, "ERR_VPSS_NOT_SUPPORT (0xA0078008): This function is not supported by the VPSS."},
    {0xA0078009, "ERR_VPSS_NOT_PERM (0xA0078009): The VPSS operation is not permitted."},
    {0xA007800C, "ERR_VPSS_NOMEM (0xA007800C): The VPSS fails to allocate memory."},
    {0xA007800D, "ERR_VPSS_NOBUF (0xA007800D): The VPSS fails to allocate a buffer."},
    {0xA007800E, "ERR_VPSS_BUF_EMPTY (0xA007800E): The VPSS buffer is empty."},
    {0xA0078010, "ERR_VPSS_NOTREADY (0xA0078010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0078012, "ERR_VPSS_BUSY (0xA0078012): The VPSS is busy."},
    {0xA0088002, "ERR_VENC_INVALID_CHNID (0xA0088002): The VENC channel ID is invalid."},
    {0xA0088003, "ERR_VENC_ILLEGAL_PARAM (0xA0088003): The VENC parameter is invalid."},
    {0xA0088004, "ERR_VENC_EXIST (0xA0088004): The VENC channel already exists."},
    {0xA0088005, "ERR_VENC_UNEXIST (0xA0088005): The VENC channel does not exist."},
    {0xA0088006, "ERR_VENC_NULL_PTR (0xA0088006): A null pointer is passed to the VENC."},
    {0xA0088007, "ERR_VENC_NOT_CONFIG (0xA0088007): The VENC attributes are not configured."},
    {0xA0088008, "ERR_VENC_NOT_SUPPORT (0xA0088008): This function is not supported by the VENC."},
    {0xA0088009, "ERR_VENC_NOT_PERM (0xA0088009): The VENC operation is not permitted."},
    {0xA008800C, "ERR_VENC_NOMEM (0xA008800C): The VENC fails to allocate memory."},
    {0xA008800D, "ERR_VENC_NOBUF (0xA008800D): The VENC fails to allocate a buffer."},
    {0xA008800E, "ERR_VENC_BUF_EMPTY (0xA008800E): The VENC buffer is empty."},
    {0xA008800F, "ERR_VENC_BUF_FULL (0xA008800F): The VENC buffer is full."},
    {0xA0088010, "ERR_VENC_SYS_NOTREADY (0xA0088010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0088012, "ERR_VENC_BUSY (0xA0088012): The VENC is busy."},
    {0xA0098001, "ERR_VDA_INVALID_DEVID (0xA0098001): The VDA device ID is invalid."},
    {0xA0098002, "ERR_VDA_INVALID_CHNID (0xA0098002): The VDA channel ID is invalid."},
    {0xA0098003, "ERR_VDA_ILLEGAL_PARAM (0xA0098003): The VDA parameter is invalid."},
    {0xA0098004, "ERR_VDA_EXIST (0xA0098004): The VDA channel already exists."},
    {0xA0098005, "ERR_VDA_UNEXIST (0xA0098005): The VDA channel does not exist."},
    {0xA0098006, "ERR_VDA_NULL_PTR (0xA0098006): A null pointer is passed to the VDA."},
    {0xA0098007, "ERR_VDA_NOT_CONFIG (0xA0098007): The VDA attributes are not configured."},
    {0xA0098008, "ERR_VDA_NOT_SUPPORT (0xA0098008): This function is not supported by the VDA."},
    {0xA0098009, "ERR_VDA_NOT_PERM (0xA0098009): The VDA operation is not permitted."},
    {0xA009800C, "ERR_VDA_NOMEM (0xA009800C): The VDA fails to allocate memory."},
    {0xA009800D, "ERR_VDA_NOBUF (0xA009800D): The VDA fails to allocate a buffer."},
    {0xA009800E, "ERR_VDA_BUF_EMPTY (0xA009800E): The VDA buffer is empty."},
    {0xA009800F, "ERR_VDA_BUF_FULL (0xA009800F): The VDA buffer is full."},
    {0xA0098010, "ERR_VDA_SYS_NOTREADY (0xA0098010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0098012, "ERR_VDA_BUSY (0xA0098012): The VDA is busy."},
    {0xA00F8001, "ERR_VO_INVALID_DEVID (0xA00F8001): The VO device ID is invalid."},
    {0xA00F8002, "ERR_VO_INVALID_CHNID (0xA00F8002): The VO channel ID is invalid."},
    {0xA00F8003, "ERR_VO_ILLEGAL_PARAM (0xA00F8003): The VO parameter is invalid."},
    {0xA00F8006, "ERR_VO_NULL_PTR (0xA00F8006): A null pointer is passed to the VO."},
    {0xA00F8008, "ERR_VO_NOT_SUPPORT (0xA00F8008): This function is not supported by the VO."},
    {0xA00F8009, "ERR_VO_NOT_PERMIT (0xA00F8009): The VO operation is not permitted."},
    {0xA00F800C, "ERR_VO_NO_MEM (0xA00F800C): The VO fails to allocate memory."},
    {0xA00F8010, "ERR_VO_SYS_NOTREADY (0xA00F8010): The system is not initialized or the corresponding module is not loaded."},
    {0xA00F8012, "ERR_VO_BUSY (0xA00F8012): The VO is busy."},
    {0xA00F8040, "ERR_VO_DEV_NOT_CONFIG (0xA00F8040): The VO device is not configured."},
    {0xA00F8041, "ERR_VO_DEV_NOT_ENABLE (0xA00F8041): The VO device is not enabled."},
    {0xA00F8042, "ERR_VO_DEV_HAS_ENABLED (0xA00F8042): The VO device is already enabled."},
    {0xA00F8043, "ERR_VO_DEV_HAS_BINDED (0xA00F8043): The VO device is already bound."},
    {0xA00F8044, "ERR_VO_DEV_NOT_BINDED (0xA00F8044): The VO device is not bound."},
    {0xA00F8045, "ERR_VO_VIDEO_NOT_ENABLE (0xA00F8045): The VO video layer is not enabled."},
    {0xA00F8046, "ERR_VO_VIDEO_NOT_DISABLE (0xA00F8046): The VO video layer is not disabled."},
    {0xA00F8047, "ERR_VO_VIDEO_NOT_CONFIG (0xA00F8047): The VO video layer is not configured."},
    {0xA00F8048, "ERR_VO_CHN_NOT_DISABLE (0xA00F8048): The VO channel is not disabled."},
    {0xA00F8049, "ERR_VO_CHN_NOT_ENABLE (0xA00F8049): The VO channel is not enabled."},
    {0xA00F804A, "ERR_VO_CHN_NOT_CONFIG (0xA00F804A): The VO channel is not configured."},
    {0xA00F804B, "ERR_VO_CHN_NOT_ALLOC (0xA00F804B): The VO channel is not allocated."},
    {0xA00F804C, "ERR_VO_INVALID_PATTERN (0xA00F804C): The VO pattern is invalid."},
    {0xA00F804D, "ERR_VO_INVALID_POSITION (0xA00F804D): The VO cascade position is invalid."},
    {0xA00F804E, "ERR_VO_WAIT_TIMEOUT (0xA00F804E): The VO wait times out."},
    {0xA00F804F, "ERR_VO_INVALID_VFRAME (0xA00F804F): The VO video frame is invalid."},
    {0xA00F8050, "ERR_VO_INVALID_RECT_PARA (0xA00F8050): The VO rectangle parameter is invalid."},
    {0xA00F8051, "ERR_VO_SETBEGIN_ALREADY (0xA00F8051): The VO batch setting has already begun."},
    {0xA00F8052, "ERR_VO_SETBEGIN_NOTYET (0xA00F8052): The VO batch setting has not begun yet."},
    {0xA00F8053, "ERR_VO_SETEND_ALREADY (0xA00F8053): The VO batch setting has already ended."},
    {0xA00F8054, "ERR_VO_SETEND_NOTYET (0xA00F8054): The VO batch setting has not ended yet."},
    {0xA00F8065, "ERR_VO_GFX_NOT_DISABLE (0xA00F8065): The VO graphics layer is not disabled."},
    {0xA00F8066, "ERR_VO_GFX_NOT_BIND (0xA00F8066): The VO graphics layer is not bound."},
    {0xA00F8067, "ERR_VO_GFX_NOT_UNBIND (0xA00F8067): The VO graphics layer is not unbound."},
    {0xA00F8068, "ERR_VO_GFX_INVALID_ID (0xA00F8068): The VO graphics layer ID is invalid."},
    {0xA00F806B, "ERR_VO_CHN_AREA_OVERLAP (0xA00F806b): The VO channel areas overlap."},
    {0xA00F806D, "ERR_VO_INVALID_LAYERID (0xA00F806d): The VO layer ID is invalid."},
    {0xA00F806E, "ERR_VO_VIDEO_HAS_BINDED (0xA00F806e): The VO video layer is already bound."},
    {0xA00F806F, "ERR_VO_VIDEO_NOT_BINDED (0xA00F806f): The VO video layer is not bound."},
    {0xA0108001, "ERR_VI_INVALID_DEVID (0xA0108001): The VI device ID is invalid."},
    {0xA0108002, "ERR_VI_INVALID_CHNID (0xA0108002): The VI channel ID is invalid."},
    {0xA0108003, "ERR_VI_INVALID_PARA (0xA0108003): The VI parameter is invalid."},
    {0xA0108006, "ERR_VI_INVALID_NULL_PTR (0xA0108006): A null pointer is passed to the VI."},
    {0xA0108007, "ERR_VI_FAILED_NOTCONFIG (0xA0108007): The VI attributes are not configured."},
    {0xA0108008, "ERR_VI_NOT_SUPPORT (0xA0108008): This function is not supported by the VI."},
    {0xA0108009, "ERR_VI_NOT_PERM (0xA0108009): The VI operation is not permitted."},
    {0xA010800C, "ERR_VI_NOMEM (0xA010800C): The VI fails to allocate memory."},
    {0xA010800E, "ERR_VI_BUF_EMPTY (0xA010800E): The VI buffer is empty."},
    {0xA010800F, "ERR_VI_BUF_FULL (0xA010800F): The VI buffer is full."},
    {0xA0108010, "ERR_VI_SYS_NOTREADY (0xA0108010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0108012, "ERR_VI_BUSY (0xA0108012): The VI is busy."},
    {0xA0108040, "ERR_VI_FAILED_NOTENABLE (0xA0108040): The VI device or channel is not enabled."},
    {0xA0108041, "ERR_VI_FAILED_NOTDISABLE (0xA0108041): The VI device is not disabled."},
    {0xA0108042, "ERR_VI_FAILED_CHNOTDISABLE (0xA0108042): The VI channel is not disabled."},
    {0xA0108043, "ERR_VI_CFG_TIMEOUT (0xA0108043): The VI configuration times out."},
    {0xA0108044, "ERR_VI_NORM_UNMATCH (0xA0108044): The VI video norm does not match."},
    {0xA0108045, "ERR_VI_INVALID_WAYID (0xA0108045): The VI way ID is invalid."},
    {0xA0108046, "ERR_VI_INVALID_PHYCHNID (0xA0108046): The VI physical channel ID is invalid."},
    {0xA0108047, "ERR_VI_FAILED_NOTBIND (0xA0108047): The VI channel is not bound."},
    {0xA0108048, "ERR_VI_FAILED_BINDED (0xA0108048): The VI channel is already bound."},
    {0xA0108049, "ERR_VI_DIS_PROCESS_FAIL (0xA0108049): The VI image stabilization processing fails."},
    {0xA0158001, "ERR_AI_INVALID_DEVID (0xA0158001): The AI device ID is invalid."},
    {0xA0158002, "ERR_AI_INVALID_CHNID (0xA0158002): The AI channel ID is invalid."},
    {0xA0158003, "ERR_AI_ILLEGAL_PARAM (0xA0158003): The AI parameter is invalid."},
    {0xA0158005, "ERR_AI_NOT_ENABLED (0xA0158005): The AI device or channel is not enabled."},
    {0xA0158006, "ERR_AI_NULL_PTR (0xA0158006): A null pointer is passed to the AI."},
    {0xA0158007, "ERR_AI_NOT_CONFIG (0xA0158007): The AI attributes are not configured."},
    {0xA0158008, "ERR_AI_NOT_SUPPORT (0xA0158008): This function is not supported by the AI."},
    {0xA0158009, "ERR_AI_NOT_PERM (0xA0158009): The AI operation is not permitted."},
    {0xA015800C, "ERR_AI_NOMEM (0xA015800C): The AI fails to allocate memory."},
    {0xA015800D, "ERR_AI_NOBUF (0xA015800D): The AI fails to allocate a buffer."},
    {0xA015800E, "ERR_AI_BUF_EMPTY (0xA015800E): The AI buffer is empty."},
    {0xA015800F, "ERR_AI_BUF_FULL (0xA015800F): The AI buffer is full."},
    {0xA0158010, "ERR_AI_SYS_NOTREADY (0xA0158010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0158012, "ERR_AI_BUSY (0xA0158012): The AI is busy."},
    {0xA0158041, "ERR_AI_VQE_ERR (0xA0158041): The AI voice quality enhancement fails."},
    {0xA0168001, "ERR_AO_INVALID_DEVID (0xA0168001): The AO device ID is invalid."},
    {0xA0168002, "ERR_AO_INVALID_CHNID (0xA0168002): The AO channel ID is invalid."},
    {0xA0168003, "ERR_AO_ILLEGAL_PARAM (0xA0168003): The AO parameter is invalid."},
    {0xA0168005, "ERR_AO_NOT_ENABLED (0xA0168005): The AO device or channel is not enabled."},
    {0xA0168006, "ERR_AO_NULL_PTR (0xA0168006): A null pointer is passed to the AO."},
    {0xA0168007, "ERR_AO_NOT_CONFIG (0xA0168007): The AO attributes are not configured."},
    {0xA0168008, "ERR_AO_NOT_SUPPORT (0xA0168008): This function is not supported by the AO."},
    {0xA0168009, "ERR_AO_NOT_PERM (0xA0168009): The AO operation is not permitted."},
    {0xA016800C, "ERR_AO_NOMEM (0xA016800C): The AO fails to allocate memory."},
    {0xA016800D, "ERR_AO_NOBUF (0xA016800D): The AO fails to allocate a buffer."},
    {0xA016800E, "ERR_AO_BUF_EMPTY (0xA016800E): The AO buffer is empty."},
    {0xA016800F, "ERR_AO_BUF_FULL (0xA016800F): The AO buffer is full."},
    {0xA0168010, "ERR_AO_SYS_NOTREADY (0xA0168010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0168012, "ERR_AO_BUSY (0xA0168012): The AO is busy."},
    {0xA0168041, "ERR_AO_VQE_ERR (0xA0168041): The AO voice quality enhancement fails."},
    {0xA0178001, "ERR_AENC_INVALID_DEVID (0xA0178001): The AENC device ID is invalid."},
    {0xA0178002, "ERR_AENC_INVALID_CHNID (0xA0178002): The AENC channel ID is invalid."},
    {0xA0178003, "ERR_AENC_ILLEGAL_PARAM (0xA0178003): The AENC parameter is invalid."},
    {0xA0178004, "ERR_AENC_EXIST (0xA0178004): The AENC channel already exists."},
    {0xA0178005, "ERR_AENC_UNEXIST (0xA0178005): The AENC channel does not exist."},
    {0xA0178006, "ERR_AENC_NULL_PTR (0xA0178006): A null pointer is passed to the AENC."},
    {0xA0178007, "ERR_AENC_NOT_CONFIG (0xA0178007): The AENC attributes are not configured."},
    {0xA0178008, "ERR_AENC_NOT_SUPPORT (0xA0178008): This function is not supported by the AENC."},
    {0xA0178009, "ERR_AENC_NOT_PERM (0xA0178009): The AENC operation is not permitted."},
    {0xA017800C, "ERR_AENC_NOMEM (0xA017800C): The AENC fails to allocate memory."},
    {0xA017800D, "ERR_AENC_NOBUF (0xA017800D): The AENC fails to allocate a buffer."},
    {0xA017800E, "ERR_AENC_BUF_EMPTY (0xA017800E): The AENC buffer is empty."},
    {0xA017800F, "ERR_AENC_BUF_FULL (0xA017800F): The AENC buffer is full."},
    {0xA0178010, "ERR_AENC_SYS_NOTREADY (0xA0178010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0178040, "ERR_AENC_ENCODER_ERR (0xA0178040): The audio encoder fails to encode the data."},
    {0xA0178041, "ERR_AENC_VQE_ERR (0xA0178041): The AENC voice quality enhancement fails."},
    {0xA0188001, "ERR_ADEC_INVALID_DEVID (0xA0188001): The ADEC device ID is invalid."},
    {0xA0188002, "ERR_ADEC_INVALID_CHNID (0xA0188002): The ADEC channel ID is invalid."},
    {0xA0188003, "ERR_ADEC_ILLEGAL_PARAM (0xA0188003): The ADEC parameter is invalid."},
    {0xA0188004, "ERR_ADEC_EXIST (0xA0188004): The ADEC channel already exists."},
    {0xA0188005, "ERR_ADEC_UNEXIST (0xA0188005): The ADEC channel does not exist."},
    {0xA0188006, "ERR_ADEC_NULL_PTR (0xA0188006): A null pointer is passed to the ADEC."},
    {0xA0188007, "ERR_ADEC_NOT_CONFIG (0xA0188007): The ADEC attributes are not configured."},
    {0xA0188008, "ERR_ADEC_NOT_SUPPORT (0xA0188008): This function is not supported by the ADEC."},
    {0xA0188009, "ERR_ADEC_NOT_PERM (0xA0188009): The ADEC operation is not permitted."},
    {0xA018800C, "ERR_ADEC_NOMEM (0xA018800C): The ADEC fails to allocate memory."},
    {0xA018800D, "ERR_ADEC_NOBUF (0xA018800D): The ADEC fails to allocate a buffer."},
    {0xA018800E, "ERR_ADEC_BUF_EMPTY (0xA018800E): The ADEC buffer is empty."},
    {0xA018800F, "ERR_ADEC_BUF_FULL (0xA018800F): The ADEC buffer is full."},
    {0xA0188010, "ERR_ADEC_SYS_NOTREADY (0xA0188010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0188040, "ERR_ADEC_DECODER_ERR (0xA0188040): The audio decoder fails to decode the data."},
    {0xA0188041, "ERR_ADEC_BUF_LACK (0xA0188041): The ADEC input buffer holds too little data."},
    {0xA01C8003, "ERR_ISP_ILLEGAL_PARAM (0xA01C8003): The ISP parameter is invalid."},
    {0xA01C8006, "ERR_ISP_NULL_PTR (0xA01C8006): A null pointer is passed to the ISP."},
    {0xA01C8008, "ERR_ISP_NOT_SUPPORT (0xA01C8008): This function is not supported by the ISP."},
    {0xA01C8040, "ERR_ISP_NOT_INIT (0xA01C8040): The ISP is not initialized."},
    {0xA01C8041, "ERR_ISP_MEM_NOT_INIT (0xA01C8041): The ISP memory is not initialized."},
    {0xA01C8042, "ERR_ISP_ATTR_NOT_CFG (0xA01C8042): The ISP attributes are not configured."},
    {0xA01C8043, "ERR_ISP_SNS_UNREGISTER (0xA01C8043): The sensor is not registered with the ISP."},
    {0xA01C8044, "ERR_ISP_INVALID_ADDR (0xA01C8044): The ISP address is invalid."},
    {0xA01D8001, "HI_ERR_IVE_INVALID_DEVID (0xA01D8001): The IVE device ID is invalid."},
    {0xA01D8002, "HI_ERR_IVE_INVALID_CHNID (0xA01D8002): The IVE channel ID is invalid."},
    {0xA01D8003, "HI_ERR_IVE_ILLEGAL_PARAM (0xA01D8003): The IVE parameter is invalid."},
    {0xA01D8004, "HI_ERR_IVE_EXIST (0xA01D8004): The IVE handle already exists."},
    {0xA01D8005, "HI_ERR_IVE_UNEXIST (0xA01D8005): The IVE handle does not exist."},
    {0xA01D8006, "HI_ERR_IVE_NULL_PTR (0xA01D8006): A null pointer is passed to the IVE."},
    {0xA01D8007, "HI_ERR_IVE_NOT_CONFIG (0xA01D8007): The IVE attributes are not configured."},
    {0xA01D8008, "HI_ERR_IVE_NOT_SUPPORT (0xA01D8008): This function is not supported by the IVE."},
    {0xA01D8009, "HI_ERR_IVE_NOT_PERM (0xA01D8009): The IVE operation is not permitted."},
    {0xA01D800C, "HI_ERR_IVE_NOMEM (0xA01D800C): The IVE fails to allocate memory."},
    {0xA01D800D, "HI_ERR_IVE_NOBUF (0xA01D800D): The IVE fails to allocate a buffer."},
    {0xA01D800E, "HI_ERR_IVE_BUF_EMPTY (0xA01D800E): The IVE buffer is empty."},
    {0xA01D800F, "HI_ERR_IVE_BUF_FULL (0xA01D800F): The IVE buffer is full."},
    {0xA01D8010, "HI_ERR_IVE_NOTREADY (0xA01D8010): The system is not initialized or the corresponding module is not loaded."},
    {0xA01D8011, "HI_ERR_IVE_BADADDR (0xA01D8011): The IVE address is invalid."},
    {0xA01D8012, "HI_ERR_IVE_BUSY (0xA01D8012): The IVE is busy."},
    {0xA01D8040, "HI_ERR_IVE_SYS_TIMEOUT (0xA01D8040): The IVE system times out."},
    {0xA01D8041, "HI_ERR_IVE_QUERY_TIMEOUT (0xA01D8041): The IVE query times out."},
    {0xA01D8042, "HI_ERR_IVE_OPEN_FILE (0xA01D8042): The IVE fails to open a file."},
    {0xA01D8043, "HI_ERR_IVE_READ_FILE (0xA01D8043): The IVE fails to read a file."},
    {0xA01D8044, "HI_ERR_IVE_WRITE_FILE (0xA01D8044): The IVE fails to write a file."},
    {0xA02D8003, "ERR_VGS_ILLEGAL_PARAM (0xA02D8003): The VGS parameter is invalid."},
    {0xA02D8006, "ERR_VGS_NULL_PTR (0xA02D8006): A null pointer is passed to the VGS."},
    {0xA02D8008, "ERR_VGS_NOT_SUPPORT (0xA02D8008): This function is not supported by the VGS."},
    {0xA02D8009, "ERR_VGS_NOT_PERMITTED (0xA02D8009): The VGS operation is not permitted."},
    {0xA02D800D, "ERR_VGS_NOBUF (0xA02D800D): The VGS fails to allocate a buffer."},
    {0xA02D800E, "ERR_VGS_BUF_EMPTY (0xA02D800E): The VGS buffer is empty."},
    {0xA02D8010, "ERR_VGS_SYS_NOTREADY (0xA02D8010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0308002, "HI_ERR_ODT_INVALID_CHNID (0xA0308002): The ODT channel ID is invalid."},
    {0xA0308004, "HI_ERR_ODT_EXIST (0xA0308004): The ODT channel already exists."},
    {0xA0308005, "HI_ERR_ODT_UNEXIST (0xA0308005): The ODT channel does not exist."},
    {0xA0308009, "HI_ERR_ODT_NOT_PERM (0xA0308009): The ODT operation is not permitted."},
    {0xA0308010, "HI_ERR_ODT_NOTREADY (0xA0308010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0308012, "HI_ERR_ODT_BUSY (0xA0308012): The ODT is busy."},
    {0xA0338003, "ERR_FISHEYE_ILLEGAL_PARAM (0xA0338003): The FISHEYE parameter is invalid."},
    {0xA0338006, "ERR_FISHEYE_NULL_PTR (0xA0338006): A null pointer is passed to the FISHEYE."},
    {0xA0338008, "ERR_FISHEYE_NOT_SUPPORT (0xA0338008): This function is not supported by the FISHEYE."},
    {0xA0338009, "ERR_FISHEYE_NOT_PERMITTED (0xA0338009): The FISHEYE operation is not permitted."},
    {0xA033800D, "ERR_FISHEYE_NOBUF (0xA033800D): The FISHEYE fails to allocate a buffer."},
    {0xA033800E, "ERR_FISHEYE_BUF_EMPTY (0xA033800E): The FISHEYE buffer is empty."},
    {0xA0338010, "ERR_FISHEYE_SYS_NOTREADY (0xA0338010): The system is not initialized or the corresponding module is not loaded."},
    {0xA0648001, "ERR_TDE_DEV_NOT_OPEN (0xA0648001): The TDE device is not opened."},
    {0xA0648002, "ERR_TDE_DEV_OPEN_FAILED (0xA0648002): The TDE device fails to be opened."},
    {0xA0648003, "ERR_TDE_NULL_PTR (0xA0648003): A null pointer is passed to the TDE."},
    {0xA0648004, "ERR_TDE_NO_MEM (0xA0648004): The TDE fails to allocate memory."},
    {0xA0648005, "ERR_TDE_INVALID_HANDLE (0xA0648005): The TDE job handle is invalid."},
    {0xA0648006, "ERR_TDE_INVALID_PARA (0xA0648006): The TDE parameter is invalid."},
    {0xA0648007, "ERR_TDE_NOT_ALIGNED (0xA0648007): The TDE address or stride is not aligned."},
    {0xA0648008, "ERR_TDE_MINIFICATION (0xA0648008): The multiple of down scaling exceeds the limitation (the maximum value is 255)."},
    {0xA0648009, "ERR_TDE_CLIP_AREA (0xA0648009): The TDE clip area and the operation area do not overlap."},
    {0xA064800A, "ERR_TDE_JOB_TIMEOUT (0xA064800A): The TDE job times out."},
    {0xA064800B, "ERR_TDE_UNSUPPORTED_OPERATION (0xA064800B): The TDE operation is not supported."},
    {0xA064800C, "ERR_TDE_QUERY_TIMEOUT (0xA064800C): The TDE query times out."},
    {0xA064800E, "ERR_TDE_INTERRUPT (0xA064800E): The TDE job is interrupted."},
};

}  // namespace

// Accepts values from either number range, so a caller need not subtract 10 first: 12 is matched
// directly and gives "VBR".
const char *GetVencRcModeName(uint32_t value) { return Lookup(kVencRcModes, value); }
// For values in the 0-based numbering of kSampleRcs. A number meant for GetVencRcModeName must not
// be passed here: 6 would come back as "QVBR" instead of "FIXQP".
const char *GetSampleRcName(uint32_t value) { return Lookup(kSampleRcs, value); }
// Covers 0 to 2, so a zeroed field reads as "NormalP".
const char *GetGopModeName(uint32_t value) { return Lookup(kGopModes, value); }
// Works without a table: zero is "AUTO" and any other number is "MANUAL", so 1 and 7 give the same
// text and "Unknown!" is never returned. That suits a two-state flag. A setting with a separate
// "NONE" state belongs in GetNoneAutoManualName.
const char *GetAutoManualName(uint32_t value) { return value == 0 ? "AUTO" : "MANUAL"; }
// For the three-state form of the setting: 2 gives "MANUAL", and 3 gives "BUTT" because that row
// is listed.
const char *GetNoneAutoManualName(uint32_t value) { return Lookup(kNoneAutoManual, value); }
// The result names the range and, for SDR, the bit depth as well: 1 gives "SDR10" and 2 gives
// "HDR10", so neighbouring values are easy to misread in a log.
const char *GetDynamicRangeName(uint32_t value) { return Lookup(kDynamicRanges, value); }
// Describes the memory layout of a frame, not its pixel format: 0 gives "LINEAR", whereas
// GetPixelFormatName gives "RGB_444" for the same number.
const char *GetVideoFormatName(uint32_t value) { return Lookup(kVideoFormats, value); }
// Zero gives the text "NONE", a listed result, so a caller can tell it from an unlisted value such
// as 6, which gives "Unknown!".
const char *GetCompressModeName(uint32_t value) { return Lookup(kCompressModes, value); }
// Expects the enumeration value, not the number of bits: for 12-bit data the argument is 2, and
// passing 12 finds no row.
const char *GetDataBitWidthName(uint32_t value) { return Lookup(kDataBitWidths, value); }
// The text already includes its NR_TYPE_ prefix, so a caller that adds a label of its own would
// repeat it.
const char *GetNrTypeName(uint32_t value) { return Lookup(kNrTypes, value); }
// Takes the raw value and not a bool: converting to bool first would turn 2 or 3 into 1 and report
// "COMPENSATE".
const char *GetNormalCompensateName(uint32_t value) { return Lookup(kNormalCompensate, value); }
// The longest scan of these lookups, since a miss walks the whole table. It is still a few dozen
// integer comparisons, which is small next to writing a log line.
const char *GetPixelFormatName(uint32_t value) { return Lookup(kPixelFormats, value); }

// Hands out a view of the static table without copying it. The length comes from the array itself,
// so new rows show up without another edit, and the view stays valid for the life of the program.
// Rows come in ascending unsigned order, the order GetMppErrorText depends on.
std::span<const MppErrorRow> MppErrorRows() { return kErrorRows; }

// Looks the code up by binary search, then falls back to a formatted text, so the result is never
// null. The two kinds of result live for different times: a table text is permanent, while the
// fallback is overwritten by this thread's next unlisted code and disappears when the thread ends.
// Copy it before storing it or passing it to another thread. Zero is not in the table and gives
// "Unknown error code (0).", so callers should handle success before asking for a text.
const char *GetMppErrorText(int32_t code)
{
    // The listed codes have their top bit set, so they arrive as negative numbers: -1610514429 is
    // 0xA0018003. The cast keeps the bit pattern, which gives the search the same unsigned order
    // as the table and gives %X the unsigned argument it expects.
    const uint32_t key = static_cast<uint32_t>(code);
    // One past the last row. It serves both as the limit of the search and as the mark for "no
    // such row", and must not be dereferenced.
    const MppErrorRow *end = std::end(kErrorRows);
    // Finds the first row whose code is not below the key, in about eight or nine comparisons for
    // well over two hundred rows. This holds only while the table is sorted by unsigned code. A
    // row added out of place could make itself, or rows near it, impossible to find without any
    // error being raised.
    const MppErrorRow *it =
        std::lower_bound(std::begin(kErrorRows), end, key, [](const MppErrorRow &r, uint32_t k) { return r.code < k; });
    // The search returns a position, not a match, so both tests are needed. For 0xA0018004 it
    // stops at the row for 0xA0018005, whose text would be wrong. For 0xFFFFFFFF it stops at the
    // end, where there is no row to read, so the end test has to come first.
    if (it != end && it->code == key) return it->text;
    // One buffer per thread, so threads reporting unlisted codes at the same time don't overwrite
    // each other. Within a thread it is shared: two unlisted codes looked up in the arguments of a
    // single log call both print the text written last. The size fits the longest case: 20
    // characters before the number, 8 hex digits, 2 after it and the terminator make 31 of 32
    // bytes.
    thread_local char unknown[32];
    // %X prints upper-case digits without a 0x prefix or leading zeros, so 0x1F appears as
    // "Unknown error code (1F).", unlike the listed texts, which show the prefix and eight digits.
    // If the wording grows, the buffer has to grow too, because snprintf cuts the text short
    // without any sign to the caller.
    snprintf(unknown, sizeof unknown, "Unknown error code (%X).", key);
    // Returning the array is valid because it has thread storage; with an ordinary local array the
    // pointer would dangle as soon as the function returned.
    return unknown;
}
