/*
 * Builds the byte bodies of controller commands, passes them to the UART service over the bus, and
 * maps codes to names and back. The fixed builders all go through uart_build_cmd, which writes a
 * two-byte header word, the code and the payload. A body carries neither prefix nor CRC;
 * uart_line_frame adds both. The CRC table is computed at compile time, the name table on first
 * use.
 */
#include <cstdio>
#include <cstring>

#include "dbus.h"
#include "uart.h"

const char kUartService[] = "qe.tarvix.uart";

namespace {

// One entry for each byte value: the remainder after eight shifts, lowest bit first, with the
// reflected polynomial 0xA001. Entry 1 works out as 0xC0C1.
struct CrcTable {
    uint16_t t[256];
    constexpr CrcTable() : t()
    {
        for (unsigned i = 0; i < 256; i++) {
            uint16_t c = uint16_t(i);
            for (int b = 0; b < 8; b++) c = (c & 1) ? uint16_t((c >> 1) ^ 0xA001) : uint16_t(c >> 1);
            t[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

// The position in the list is the code, so the nullptr entries hold places: dropping the one at
// 0x2E would shift each later name by one. Entries past the end of the list are null.
const char *const kNames[256] = {
    // 0x00
    "CMD_ADD_KEY", "CMD_ADD_PASS", "CMD_DEL_KEY", "CMD_DEL_PASS", "CMD_SET_UUID", "CMD_GET_FLAT_KEYS",
    "CMD_GET_FLAT_PASS", "CMD_SET_OFFSET", "CMD_SET_CONCIERGE", "CMD_HANDSET_BLOCK", "CMD_HANDSET_UNBLOCK",
    "CMD_SIP_BLOCK", "CMD_SIP_UNBLOCK", "CMD_GET_BLOCK_STATE", "CMD_SET_FLAT_KEYS", "CMD_SET_FLAT_PASS",
    // 0x10
    "CMD_SET_FLAT_CONF", "CMD_SET_WD", "CMD_SET_ERROR_RESIST", "CMD_SET_BREAK_RESIST", "CMD_DEL_FLAT_CONFIG",
    "CMD_SET_PANEL_VOLUME", "CMD_GET_FLAT_CONFIG", "CMD_SET_COMM_TYPE", "CMD_SET_COMM_FLATS_COUNT",
    "CMD_SET_KEY_AUTH_TYPE", "CMD_SET_AUTH_KEY", "CMD_SET_AUTH_SECTOR", "CMD_COMM_TO_FLAT", "CMD_REBOOT_HARDWARE",
    "CMD_AUTOCOLLECT_MODE", "CMD_USE_OFFSET",
    // 0x20
    "CMD_BYE", "CMD_ANSWER", "CMD_OPEN_DOOR", "CMD_RESET_WD", "CMD_UPGRADE", "CMD_DELKEYS", "CMD_DELPASS",
    "CMD_DELCFG", "CMD_DELROOMS", "CMD_GET_VERSION", "CMD_GET_HANDSET_RESIST", "CMD_MAKE_BACKUP",
    "CMD_USE_KEYBOARD_CONTROL", "CMD_ON_OFF_AUTH_KEY", nullptr, "CMD_COM_ROOM_FOR_OPEN",
    // 0x30
    "CMD_ALWAYS_OPEN_DOOR", "CMD_CALL_TH", "CMD_START", "CMD_CHECK_CRC", "CMD_TEST_CALL", "CMD_NIGHT_MODE",
    "CMD_SET_ERR", "CMD_ERASE", "CMD_SET_UPDATE_MODE", "CMD_VOLUME_REAL_TIME", nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr,
    // 0x40-0x63
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 0x64
    "UART_EVENT_DIAL", "UART_EVENT_SOS", "UART_EVENT_ANSWER", "UART_EVENT_OPEN", "UART_EVENT_BYE",
    "UART_EVENT_OPEN_KEY", "UART_EVENT_OPEN_KEY_FAILED", "UART_EVENT_OPEN_PASS", "UART_EVENT_OPEN_PASS_FAILED",
    "UART_EVENT_TRYING_CALL", "UART_EVENT_CALL_FAILED", "UART_EVENT_CONCIERGE",
    // 0x70
    "UART_EVENT_CONCIERGE_FAILED", "UART_EVENT_ADD_KEY", "UART_EVENT_RESTORE_ERROR",
    "UART_EVENT_RESTORE_SUCCESSFULL", "UART_EVENT_NOT_EXIST_ROOM", "UART_EVENT_CONFIGURE_FROM_KB",
    "UART_EVENT_CONFIGURE_FROM_KB_FAILED", "UART_EVENT_CONSIERGE_FAILED", "UART_EVENT_SOS_FAILED",
    "UART_EVENT_SOS_NOT_SET", "UART_EVENT_OPEN_HANDSET", "UART_EVENT_DIAL_GATE", "UART_EVENT_OPEN_KEY_FAILED_AUTH",
    "UART_EVENT_DIAL_OVER_RESIST", "UART_EVENT_CHANGE_FLAG_NIGHT", "UART_EVENT_RESET_CFG",
    // 0x80
    "UART_EVENT_RFID_OPEN_ENC", "UART_EVENT_SUCCESS_WRITE_BLOCK_KEY", "UART_EVENT_KEY_REMOVED_MARKUP_INC",
    "UART_EVENT_NOT_AUTH_SECTOR_MARKUP_INC", "UART_EVENT_KEY_MARKUP_LOADED", "UART_EVENT_KEY_INC",
    "UART_EVENT_NOT_SAVE_SECTORS_STATE_KEY", "UART_EVENT_BITS_DENIED_MARKUP_INC", "UART_EVENT_BLOCK_INC_UNCORRECT",
    "UART_EVENT_OPEN_KEY_FAILED_INC",
    // 0x8A-0xFE stay unnamed; 0xFF is set below
};

// Copies the list and adds the one name at 0xFF, which saves writing out the 117 empty places
// before it.
struct NameTable {
    const char *n[256];
    NameTable()
    {
        for (int i = 0; i < 256; i++) n[i] = kNames[i];
        n[0xFF] = "UART_EVENT_DEBUG_PRINT";
    }
};
const NameTable &names()
{
    // A function-local static is built once, on the first call, even when several threads arrive
    // together.
    static const NameTable t;
    return t;
}

}  // namespace

uint16_t uart_crc16(uint16_t start, const uint8_t *bytes, size_t count)
{
    uint16_t crc = start;
    // The low CRC byte mixed with the input byte picks the entry, and the high byte moves down.
    // Since there is no final XOR, the result can serve as the start value for a following piece
    // of data.
    for (size_t i = 0; i < count; i++) crc = uint16_t(kCrc.t[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}

uint16_t uart_header_word(unsigned id, unsigned num)
{
    // Type 6 with 2 payload bytes gives 6 | (2 << 3) = 0x0016. A length above 8191 would lose its
    // high bits here, so callers limit it first.
    return uint16_t((id & 7) | ((num & 0x1FFF) << 3));
}

size_t uart_build_cmd(uint8_t code, const uint8_t *payload, size_t len, uint8_t *out, size_t capacity)
{
    // Everything is checked before the first byte is written, so a refused call leaves the output
    // untouched. With the length limited first, 3 + len cannot wrap.
    if (len > 0x1FFF || !out || capacity < 3 + len || (len && !payload)) return 0;
    uint16_t h = uart_header_word(UART_FRAME_CMD, unsigned(len));
    // The header word goes out low byte first, independent of the host's byte order.
    out[0] = uint8_t(h & 0xFF);
    out[1] = uint8_t(h >> 8);
    out[2] = code;
    if (len) memcpy(out + 3, payload, len);
    return 3 + len;
}

size_t uart_build_call_th(uint16_t apartment, uint8_t out[kUartCallThSize])
{
    // Apartment 300 is 0x012C and goes out as 2C 01, which makes the whole body 16 00 31 2C 01.
    const uint8_t p[2] = {uint8_t(apartment & 0xFF), uint8_t(apartment >> 8)};
    return uart_build_cmd(CMD_CALL_TH, p, 2, out, kUartCallThSize);
}

size_t uart_build_bye(uint8_t out[kUartPlainSize])
{
    // With no payload the header word is just the type, so the body is 06 00 20.
    return uart_build_cmd(CMD_BYE, nullptr, 0, out, kUartPlainSize);
}

size_t uart_build_answer(uint8_t out[kUartPlainSize])
{
    return uart_build_cmd(CMD_ANSWER, nullptr, 0, out, kUartPlainSize);
}

size_t uart_build_set_err(uint8_t out[kUartPlainSize])
{
    return uart_build_cmd(CMD_SET_ERR, nullptr, 0, out, kUartPlainSize);
}

size_t uart_build_open_door(uint8_t door, uint8_t out[kUartOpenDoorSize])
{
    // One payload byte gives the header word 0x000E; door 1 becomes 0E 00 22 01.
    return uart_build_cmd(CMD_OPEN_DOOR, &door, 1, out, kUartOpenDoorSize);
}

std::string uart_line_frame(const uint8_t *body, size_t len)
{
    std::string f("\xAA\x55", 2);
    f.append(reinterpret_cast<const char *>(body), len);
    // The CRC covers the body only. The two prefix bytes stay outside it, as they do on the
    // receiving side.
    uint16_t crc = uart_crc16(kUartCrcStart, body, len);
    f += char(crc & 0xFF);
    f += char(crc >> 8);
    return f;
}

// The reply lands in the frame buffer, cut to the frame's own size.
size_t uart_send_call_th(uint16_t apartment)
{
    uint8_t b[kUartCallThSize];
    size_t n = uart_build_call_th(apartment, b);
    return dbus_cmd_reply(kUartService, b, n, sizeof b);
}

size_t uart_send_bye()
{
    uint8_t b[kUartPlainSize];
    size_t n = uart_build_bye(b);
    return dbus_cmd_reply(kUartService, b, n, sizeof b);
}

size_t uart_send_set_err()
{
    uint8_t b[kUartPlainSize];
    size_t n = uart_build_set_err(b);
    return dbus_cmd_reply(kUartService, b, n, sizeof b);
}

size_t uart_send_open_door(uint8_t door)
{
    uint8_t b[kUartOpenDoorSize];
    size_t n = uart_build_open_door(door, b);
    return dbus_cmd_reply(kUartService, b, n, sizeof b);
}

int uart_send_answer()
{
    uint8_t b[kUartPlainSize];
    size_t n = uart_build_answer(b);
    return dbus_cmd(kUartService, b, n);
}

const char *uart_frame_type_name(unsigned id)
{
    switch (id) {
    case UART_FRAME_AU: return "AU";
    case UART_FRAME_RDL: return "RDL";
    case UART_FRAME_CMD: return "CMD";
    case UART_FRAME_WRL: return "WRL";
    }
    return "Unknown frame";
}

const char *uart_code_name(unsigned code)
{
    // The range test has to come first, because the argument may be larger than the table.
    if (code > 255 || !names().n[code]) return "UNKNOWN_EVENT";
    return names().n[code];
}

int uart_code_of(const char *name)
{
    if (!name) return -1;
    for (int i = 0; i < 256; i++) {
        if (names().n[i] && strcmp(names().n[i], name) == 0) return i;
    }
    return -1;
}

std::string uart_format_key(size_t key_len, const uint8_t *key)
{
    char out[15] = "00000000000000";
    // A null key or another length yields fourteen zeros, not an empty text.
    if (!key || (key_len != 4 && key_len != 7)) return out;
    // A 4-byte key starts at offset 6, behind six zeros. Bytes are printed from the last to the
    // first, so 01 02 03 04 becomes "00000004030201".
    char *p = out + (7 - key_len) * 2;
    for (size_t i = key_len; i-- > 0;) {
        // Size 3 leaves room for two digits and a terminator; the next pair overwrites that
        // terminator, and the last one lands on out[14].
        snprintf(p, 3, "%02X", key[i]);
        p += 2;
    }
    return out;
}
