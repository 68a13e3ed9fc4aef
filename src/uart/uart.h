// Door-controller frames: the CRC the controller checks, the frame bodies the
// call service sends through the UART service, and the code table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Frame types (bits 0-2 of the header word).
enum UartFrameType {
    UART_FRAME_AU = 1,
    UART_FRAME_RDL = 3,
    UART_FRAME_CMD = 6,
    UART_FRAME_WRL = 7,
};

// Command and event codes the call service sends or handles.
enum UartCode : uint8_t {
    CMD_BYE = 0x20,
    CMD_ANSWER = 0x21,
    CMD_OPEN_DOOR = 0x22,
    CMD_CALL_TH = 0x31,
    CMD_SET_ERR = 0x36,
    UART_EVENT_DIAL = 0x64,
    UART_EVENT_SOS = 0x65,
    UART_EVENT_ANSWER = 0x66,
    UART_EVENT_OPEN = 0x67,
    UART_EVENT_BYE = 0x68,
    UART_EVENT_TRYING_CALL = 0x6D,
    UART_EVENT_CONCIERGE = 0x6F,
    UART_EVENT_CONSIERGE_FAILED = 0x77,
    UART_EVENT_SOS_FAILED = 0x78,
    UART_EVENT_OPEN_HANDSET = 0x7A,
    UART_EVENT_DIAL_GATE = 0x7B,
    UART_EVENT_DEBUG_PRINT = 0xFF,
};

// The UART service's bus name.
extern const char kUartService[];

// The CRC seed the controller uses.
constexpr uint16_t kUartCrcStart = 0x3784;

// CRC-16/ARC table, from `start`, no final XOR. count 0 returns start.
uint16_t uart_crc16(uint16_t start, const uint8_t *bytes, size_t count);

// Header word: type in bits 0-2, payload length in bits 3-15.
uint16_t uart_header_word(unsigned id, unsigned num);

// A CMD frame body: header word, code, payload. Returns its length, 0 when
// `capacity` is too small or the payload longer than 8191 bytes.
size_t uart_build_cmd(uint8_t code, const uint8_t *payload, size_t len, uint8_t *out, size_t capacity);

// The bodies the call flows send.
constexpr size_t kUartCallThSize = 5;
constexpr size_t kUartPlainSize = 3;
constexpr size_t kUartOpenDoorSize = 4;
size_t uart_build_call_th(uint16_t apartment, uint8_t out[kUartCallThSize]);
size_t uart_build_bye(uint8_t out[kUartPlainSize]);
size_t uart_build_answer(uint8_t out[kUartPlainSize]);
size_t uart_build_set_err(uint8_t out[kUartPlainSize]);
size_t uart_build_open_door(uint8_t door, uint8_t out[kUartOpenDoorSize]);

// The line form of a body: AA 55, body, CRC low byte first.
std::string uart_line_frame(const uint8_t *body, size_t len);

// Sent to the UART service with DBusCmdReply; the reply length, 0 = failure.
size_t uart_send_call_th(uint16_t apartment);
size_t uart_send_bye();
size_t uart_send_set_err();
size_t uart_send_open_door(uint8_t door);
// DBusCmd, no reply: 1 sent, 0 not.
int uart_send_answer();

// "AU", "RDL", "CMD", "WRL"; "Unknown frame" for any other type.
const char *uart_frame_type_name(unsigned id);
// The code's name; "UNKNOWN_EVENT" for codes without one.
const char *uart_code_name(unsigned code);
// The code of a name from the table, -1 when none has it.
int uart_code_of(const char *name);
// A key as 14 hex digits, most significant byte first (4-byte keys get six
// leading zeros). `key_len` 4 or 7.
std::string uart_format_key(size_t key_len, const uint8_t *key);
