// Session descriptions (RFC 4566): the in-memory model, the parser with its
// fault flags, the writer, builders, deep copy, field removal and lookups.
// velmoro reads orvenna's DESCRIBE body with it (the video SSRC).
#pragma once

#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <string>

// Result codes of every operation.
enum {
    SDP_OK = 0,
    SDP_EINVAL = 22,
    SDP_ENOMEM = 12,
    SDP_EPROTO = 71,  // the single field is already set
};

// Parse flags: the parser's report.
enum : uint32_t {
    SDP_BAD_V = 0x1,
    SDP_BAD_O = 0x2,
    SDP_BAD_S = 0x4,
    SDP_BAD_I = 0x8,
    SDP_BAD_U = 0x10,
    SDP_BAD_E = 0x20,
    SDP_BAD_P = 0x40,
    SDP_BAD_C = 0x80,
    SDP_BAD_B = 0x100,
    SDP_BAD_T = 0x200,
    SDP_BAD_R = 0x400,
    SDP_BAD_Z = 0x800,
    SDP_BAD_K = 0x1000,
    SDP_BAD_A = 0x2000,
    SDP_BAD_M = 0x4000,
    SDP_BAD_ORDER = 0x8000,
    SDP_MISSING = 0x10000,
    SDP_NOMEM = 0x10000000,
};

struct sdp_origin {
    std::string user;
    uint64_t id = 0;
    uint64_t version = 0;
    std::string net_type;
    std::string addr_type;
    std::string address;
};

struct sdp_connection {
    std::string net_type;
    std::string addr_type;
    std::string address;
    int32_t count = 0;  // 0 when the line gives none
    uint8_t ttl = 0;
};

struct sdp_bandwidth {
    std::string type;
    uint64_t value = 0;
};

struct sdp_repeat {
    uint64_t interval = 0;  // seconds
    uint64_t duration = 0;
    std::list<uint64_t> offsets;
};

struct sdp_time {
    uint64_t start = 0;
    uint64_t stop = 0;
    std::list<sdp_repeat> repeats;
};

struct sdp_zone {
    uint64_t time = 0;
    std::string offset;  // as written, e.g. "-1h"
};

struct sdp_key {
    std::string method;
    std::optional<std::string> key;
};

struct sdp_attribute {
    std::string name;
    std::optional<std::string> value;
};

using sdp_attribute_list = std::list<sdp_attribute>;
using sdp_connection_list = std::list<sdp_connection>;
using sdp_bandwidth_list = std::list<sdp_bandwidth>;

struct sdp_session;

struct sdp_media {
    std::string type;
    int32_t port = 0;
    int32_t port_count = 1;
    std::string protocol;
    std::list<std::string> formats;
    std::string information;  // empty: none
    sdp_connection_list connections;
    sdp_bandwidth_list bandwidths;
    std::optional<sdp_key> key;
    sdp_attribute_list attributes;
    sdp_session *session = nullptr;  // owner, not owned
};

using sdp_media_list = std::list<sdp_media>;

struct sdp_session {
    int32_t marker = 0;
    int32_t version = 0;
    std::optional<sdp_origin> origin;
    std::string name;         // empty: none
    std::string information;  // empty: none
    std::string uri;          // empty: none
    std::list<std::string> emails;
    std::list<std::string> phones;
    sdp_connection_list connections;
    sdp_bandwidth_list bandwidths;
    std::list<sdp_time> times;
    std::list<sdp_zone> zones;
    std::optional<sdp_key> key;
    sdp_attribute_list attributes;
    sdp_media_list media;
};

// text/len: the description; reserved must be null. 0 also when flags are set.
int sdp_session_parse(const char *text, size_t len, const void *reserved, sdp_session **out, uint32_t *flags);

const sdp_attribute *sdp_attribute_find(const sdp_attribute_list *list, const char *name);
const sdp_media *sdp_media_find(const sdp_media_list *list, const char *type);
const sdp_attribute *sdp_rtpmap_find(const sdp_media *media, const char *text);

// A new NUL-terminated text (release with free), or null with *code set.
char *sdp_session_to_str(const sdp_session *session, int *code);

sdp_session *sdp_session_new();
void sdp_session_free(sdp_session *session);
sdp_session *sdp_session_copy(const sdp_session *session);

int sdp_session_set_origin(sdp_session *s, const char *user, uint64_t id, uint64_t version, const char *net_type,
                           const char *addr_type, const char *address);
int sdp_session_set_name(sdp_session *s, const char *text);
int sdp_session_set_uri(sdp_session *s, const char *text);
// Information of a session or of one media description.
int sdp_set_info(std::string *holder, const char *text);
int sdp_session_add_email(sdp_session *s, const char *text);
int sdp_session_add_phone(sdp_session *s, const char *text);
int sdp_connection_add(sdp_connection_list *list, const char *net_type, const char *addr_type, const char *address,
                       uint8_t ttl, int32_t count);
int sdp_bandwidth_add(sdp_bandwidth_list *list, const char *type, uint64_t value);
int sdp_time_add(sdp_session *s, uint64_t start, uint64_t stop, sdp_time **out);
// offsets: durations split at white space, each with an optional unit (d h m s).
int sdp_repeat_add(sdp_time *t, uint64_t interval, uint64_t duration, const char *offsets);
int sdp_zone_add(sdp_session *s, uint64_t time, const char *offset);
int sdp_key_set(std::optional<sdp_key> *slot, const char *method, const char *key);
int sdp_attribute_add(sdp_attribute_list *list, const char *name, const char *value);
int sdp_media_add(sdp_session *s, const char *type, int32_t port, int32_t port_count, const char *protocol,
                  const char *formats, sdp_media **out);
int sdp_session_delete_field(sdp_session *s, char letter);
int sdp_media_delete_field(sdp_media *m, char letter);
int sdp_media_remove(sdp_media_list *list, const sdp_media *m);
int sdp_attribute_remove(sdp_attribute_list *list, const sdp_attribute *a);
