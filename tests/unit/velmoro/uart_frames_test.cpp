/*
 * Checks the pure functions of the serial protocol, without a port: the CRC, the frame builders,
 * the code and frame type names, and the key format. A frame starts as a body, a two-byte header
 * followed by a code and its payload, and uart_line_frame then adds the AA 55 prefix and the CRC.
 * The tests compare bodies and line bytes as hex text, so a failure shows the differing bytes.
 * Known values are written out by hand instead of being computed with the code under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "uart/uart.h"

namespace {

std::string Hex(const std::string &b)
{
    std::string s;
    // Room for a space, two hex digits and the terminator.
    char t[4];
    for (unsigned char c : b) {
        snprintf(t, sizeof t, "%s%02X", s.empty() ? "" : " ", c);
        s += t;
    }
    return s;
}

std::string Bytes(const uint8_t *b, size_t n)
{
    return std::string(reinterpret_cast<const char *>(b), n);
}

// The protocol runs the CRC-16/ARC algorithm from 0x3784 instead of 0, so the standard check value
// appears with a start of 0. Over no bytes the start value comes back unchanged.
TEST(UartCrc, CheckValues)
{
    const uint8_t bye[] = {0x06, 0x00, 0x20};
    EXPECT_EQ(uart_crc16(0x3784, bye, 3), 0xC0B7);
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(uart_crc16(0, digits, 9), 0xBB3D) << "CRC-16/ARC check value";
    EXPECT_EQ(uart_crc16(0x3784, digits, 0), 0x3784);
}

// Every frame the call flows send: body, CRC and the bytes on the line.
TEST(UartFrames, BodiesAndLineBytes)
{
    uint8_t b[8];
    struct Case {
        const char *name;
        size_t n;
        std::string body;
        uint16_t crc;
        std::string line;
    };
    // A crc of 0 or an empty line means that the case gives no expected value for it; the body and
    // the CRC byte order are checked in either case.
    std::vector<Case> cases;
    size_t n;
    // Each builder overwrites b, so the body has to be copied into its case before the next build.
    n = uart_build_bye(b);
    cases.push_back({"CMD_BYE", n, Bytes(b, n), 0xC0B7, "AA 55 06 00 20 B7 C0"});
    n = uart_build_call_th(5, b);
    cases.push_back({"CMD_CALL_TH 5", n, Bytes(b, n), 0x36E5, "AA 55 16 00 31 05 00 E5 36"});
    n = uart_build_call_th(0x012A, b);
    cases.push_back({"CMD_CALL_TH 298", n, Bytes(b, n), 0, ""});
    n = uart_build_answer(b);
    cases.push_back({"CMD_ANSWER", n, Bytes(b, n), 0, ""});
    n = uart_build_set_err(b);
    cases.push_back({"CMD_SET_ERR", n, Bytes(b, n), 0, ""});
    n = uart_build_open_door(1, b);
    cases.push_back({"CMD_OPEN_DOOR 1", n, Bytes(b, n), 0, ""});
    n = uart_build_open_door(2, b);
    cases.push_back({"CMD_OPEN_DOOR 2", n, Bytes(b, n), 0, ""});
    // The header holds the type in the low 3 bits and the payload count above them, low byte
    // first. For CMD_CALL_TH that is 2 * 8 + 6 = 0x16, and apartment 298 = 0x012A follows as 2A
    // 01.
    const std::map<std::string, std::string> bodies{
        {"CMD_BYE", "06 00 20"},          {"CMD_CALL_TH 5", "16 00 31 05 00"},   {"CMD_CALL_TH 298", "16 00 31 2A 01"},
        {"CMD_ANSWER", "06 00 21"},       {"CMD_SET_ERR", "06 00 36"},           {"CMD_OPEN_DOOR 1", "0E 00 22 01"},
        {"CMD_OPEN_DOOR 2", "0E 00 22 02"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Hex(c.body), bodies.at(c.name)) << c.name;
        EXPECT_EQ(c.n, c.body.size()) << c.name;
        const uint8_t *p = reinterpret_cast<const uint8_t *>(c.body.data());
        std::string line = uart_line_frame(p, c.body.size());
        if (c.crc) {
            EXPECT_EQ(uart_crc16(0x3784, p, c.body.size()), c.crc) << c.name;
        }
        if (!c.line.empty()) {
            EXPECT_EQ(Hex(line), c.line) << c.name;
        }
        // The line frame carries its body's CRC, low byte first.
        uint16_t crc = uart_crc16(kUartCrcStart, p, c.body.size());
        EXPECT_EQ(uint8_t(line[line.size() - 2]), crc & 0xFF) << c.name;
        EXPECT_EQ(uint8_t(line[line.size() - 1]), crc >> 8) << c.name;
        EXPECT_STREQ(uart_code_name(p[2]), std::string(c.name).substr(0, std::string(c.name).find(' ')).c_str());
    }
}

// Two header bytes, the code and two payload bytes make 5, which does not fit in 4, so the builder
// returns 0. The largest count the 13 bits hold is 8191, giving 0xFFFE with type 6.
TEST(UartFrames, BuilderRefusesWhatDoesNotFit)
{
    uint8_t b[4];
    const uint8_t p[2] = {1, 2};
    EXPECT_EQ(uart_build_cmd(0x31, p, 2, b, 4), 0u);
    EXPECT_EQ(uart_build_cmd(0x31, p, 1, b, 4), 4u);
    EXPECT_EQ(uart_header_word(6, 8191), 0xFFFE);
    EXPECT_EQ(uart_header_word(1, 4096), 0x8001);
}

TEST(UartCodes, NamesAndSpellings)
{
    struct Case {
        unsigned code;
        const char *name;
    } cases[] = {
        {0x00, "CMD_ADD_KEY"},
        {0x0F, "CMD_SET_FLAT_PASS"},
        {0x1F, "CMD_USE_OFFSET"},
        {0x20, "CMD_BYE"},
        {0x2D, "CMD_ON_OFF_AUTH_KEY"},
        {0x2E, "UNKNOWN_EVENT"},
        {0x2F, "CMD_COM_ROOM_FOR_OPEN"},
        {0x31, "CMD_CALL_TH"},
        {0x36, "CMD_SET_ERR"},
        {0x39, "CMD_VOLUME_REAL_TIME"},
        {0x3A, "UNKNOWN_EVENT"},
        {0x3C, "UNKNOWN_EVENT"},
        {0x63, "UNKNOWN_EVENT"},
        {0x64, "UART_EVENT_DIAL"},
        {0x6F, "UART_EVENT_CONCIERGE"},
        {0x70, "UART_EVENT_CONCIERGE_FAILED"},
        {0x73, "UART_EVENT_RESTORE_SUCCESSFULL"},
        {0x77, "UART_EVENT_CONSIERGE_FAILED"},
        {0x7A, "UART_EVENT_OPEN_HANDSET"},
        {0x7B, "UART_EVENT_DIAL_GATE"},
        {0x7F, "UART_EVENT_RESET_CFG"},
        {0x80, "UART_EVENT_RFID_OPEN_ENC"},
        {0x88, "UART_EVENT_BLOCK_INC_UNCORRECT"},
        {0x89, "UART_EVENT_OPEN_KEY_FAILED_INC"},
        {0x8A, "UNKNOWN_EVENT"},
        {0xFE, "UNKNOWN_EVENT"},
        {0xFF, "UART_EVENT_DEBUG_PRINT"},
        {0x100, "UNKNOWN_EVENT"},
    };
    for (const Case &c : cases) EXPECT_STREQ(uart_code_name(c.code), c.name) << std::hex << c.code;
    // Each named code must map back to itself, so two codes can't share a name. That is why the
    // odd spelling at 0x77 matters: it keeps the name apart from the one at 0x70. 256 - 160 leaves
    // 96 named codes.
    int unknown = 0;
    for (unsigned i = 0; i < 256; i++) {
        if (strcmp(uart_code_name(i), "UNKNOWN_EVENT") == 0) unknown++;
        else EXPECT_EQ(uart_code_of(uart_code_name(i)), int(i));
    }
    EXPECT_EQ(unknown, 160);
    EXPECT_EQ(uart_code_of("UART_EVENT_CONSIERGE_FAILED"), 0x77);
    EXPECT_EQ(uart_code_of("UNKNOWN_EVENT"), -1);
}

// Keys arrive low byte first and print in reverse, padded to 14 digits: 78 56 34 12 becomes
// 00000012345678.
TEST(UartCodes, FrameTypeNamesAndKeys)
{
    EXPECT_STREQ(uart_frame_type_name(1), "AU");
    EXPECT_STREQ(uart_frame_type_name(2), "Unknown frame");
    EXPECT_STREQ(uart_frame_type_name(3), "RDL");
    EXPECT_STREQ(uart_frame_type_name(6), "CMD");
    EXPECT_STREQ(uart_frame_type_name(7), "WRL");
    EXPECT_STREQ(uart_frame_type_name(0), "Unknown frame");
    const uint8_t k4[] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_EQ(uart_format_key(4, k4), "00000012345678");
    const uint8_t k7[] = {0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0xA1};
    EXPECT_EQ(uart_format_key(7, k7), "A1020304050607");
}

}  // namespace
