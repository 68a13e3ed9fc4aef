// One table for the RTSP header layer: each row a message, the header looked
// for, the value located, and the line the parsed record formats back to
// ("" when the value does not parse, "-" when the layer only locates it). The unit test checks both directions;
// the header fuzzer runs every row first and its seed corpus is made from it.
#pragma once

#include <string>
#include <vector>

struct RtspHeaderCase {
    const char *name;
    std::string message;
    const char *header;
    bool found;
    std::string value;      // located value (when found)
    std::string formatted;  // format(parse(value)); "" when parse refuses
};

inline std::vector<RtspHeaderCase> RtspHeaderCases()
{
    const std::string rl = "OPTIONS rtsp://h/ch0 RTSP/1.0\r\n";
    return {
        {"cseq", rl + "CSeq: 2\r\n\r\n", "CSeq", true, "2", "CSeq: 2\r\n"},
        {"cseq lower case", rl + "cseq: 2\r\n\r\n", "CSeq", true, "2", "CSeq: 2\r\n"},
        {"cseq without blank", rl + "CSeq:2\r\n\r\n", "CSeq", true, "2", "CSeq: 2\r\n"},
        {"cseq blank before colon, tab after", rl + "CSeq :\t17 \r\n\r\n", "CSeq", true, "17", "CSeq: 17\r\n"},
        {"cseq in a User-Agent value", rl + "User-Agent: CSeq 9\r\nCSeq: 4\r\n\r\n", "CSeq", true, "4", "CSeq: 4\r\n"},
        {"cseq only in a value", rl + "User-Agent: CSeq: 9\r\n\r\n", "CSeq", false, "", ""},
        {"cseq LF line ends", "OPTIONS * RTSP/1.0\nCSeq: 5\n\n", "CSeq", true, "5", "CSeq: 5\r\n"},
        {"cseq not a number", rl + "CSeq: 2a\r\n\r\n", "CSeq", true, "2a", ""},
        {"cseq negative", rl + "CSeq: -1\r\n\r\n", "CSeq", true, "-1", ""},
        {"cseq too big", rl + "CSeq: 99999999999\r\n\r\n", "CSeq", true, "99999999999", ""},
        {"cseq first of two", rl + "CSeq: 1\r\nCSeq: 2\r\n\r\n", "CSeq", true, "1", "CSeq: 1\r\n"},
        {"cseq in the body", rl + "Content-Length: 9\r\n\r\nCSeq: 3\r\n", "CSeq", false, "", ""},
        {"cseq as the request line", "CSeq: 3 RTSP/1.0\r\n\r\n", "CSeq", false, "", ""},
        {"CSeqX is another header", rl + "CSeqX: 3\r\n\r\n", "CSeq", false, "", ""},
        {"session", rl + "Session: 12345\r\n\r\n", "Session", true, "12345", "Session: 12345\r\n"},
        {"session with time-out", rl + "session: 77;timeout=60\r\n\r\n", "Session", true, "77;timeout=60",
         "Session: 77\r\n"},
        {"session not a number", rl + "Session: ab12\r\n\r\n", "Session", true, "ab12", ""},
        {"session empty", rl + "Session:\r\n\r\n", "Session", true, "", ""},
        {"content-length", rl + "Content-Length: 10\r\n\r\n0123456789", "Content-Length", true, "10",
         "Content-Length: 10\r\n"},
        {"content-length upper case", rl + "CONTENT-LENGTH: 0\r\n\r\n", "Content-Length", true, "0",
         "Content-Length: 0\r\n"},
        {"date", rl + "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n\r\n", "Date", true, "Mon, 21 Dec 2026 10:00:00 GMT",
         "Date: Mon, 21 Dec 2026 10:00:00 GMT\r\n"},
        {"date too long", rl + "Date: " + std::string(130, 'd') + "\r\n\r\n", "Date", true, std::string(130, 'd'), ""},
        {"authorization basic", rl + "Authorization: Basic dXNlcjpwYXNz\r\n\r\n", "Authorization", true,
         "Basic dXNlcjpwYXNz", "Authorization: Basic dXNlcjpwYXNz\r\n"},
        {"authorization extra blanks", rl + "authorization:   Bearer   $6$x$y  \r\n\r\n", "Authorization", true,
         "Bearer   $6$x$y", "Authorization: Bearer $6$x$y\r\n"},
        {"authorization no token", rl + "Authorization: Basic\r\n\r\n", "Authorization", true, "Basic", ""},
        {"transport", rl + "Transport: RTP/AVP;unicast;client_port=5000-5001\r\n\r\n", "Transport", true,
         "RTP/AVP;unicast;client_port=5000-5001", "-"},  // read by RtpParseTransport
        {"no head end yet", rl + "CSeq: 8\r\n", "CSeq", true, "8", "CSeq: 8\r\n"},
        {"no header lines", rl + "\r\n", "CSeq", false, "", ""},
        {"empty", "", "CSeq", false, "", ""},
    };
}
