// The call service's RTSP client: one libcurl handle to orvenna's second
// H.264 stream, prepared before dialling (OPTIONS, DESCRIBE: the SSRC for
// the SIP offer), streaming to the SIP peer once the call is up (SETUP,
// PLAY) and torn down when it ends.
//
// lock order: RTSP client lock -> state_lock -> logger lock
#pragma once

#include <cstddef>
#include <cstdint>

extern const char kRtspVideoUrl[];  // "rtsp://127.0.0.1:554/ch1/trackID=0"

struct RtspResponse {
    uint32_t size = 0;
    char *body = nullptr;  // NUL-terminated
    long code = 0;
};

// The stream's SSRC from its description: 5 when it names none, 0 on any
// failure (or while the stream of another call is prepared).
uint32_t sdp_find_attribute(const char *url);
// SETUP with `transport`, then PLAY, when a client exists.
void rtsp_client_start_stream(const char *transport);
// TEARDOWN and close, when a client exists.
void rtsp_client_stop_stream();
// True while a client exists (tests).
bool rtsp_client_exists();

// The single steps; the caller holds the client lock (the three
// operations above take it).
void rtsp_client_open(const char *url);
void rtsp_client_close();
int rtsp_client_options();
int rtsp_client_describe();
int rtsp_client_setup(const char *transport);
int rtsp_client_play(const char *range);
int rtsp_client_teardown();
int rtsp_client_perform(const char *url, const char *extra_header);
size_t rtsp_client_on_body(char *data, size_t size, size_t count, void *response);

// Root's password-hash field of /etc/shadow (the Bearer token orvenna takes
// from the loopback address): 1 when a non-empty one was found.
int get_root_password_hash(char out[256]);
// The same from another file (tests).
int get_root_password_hash_from(const char *path, char out[256]);

void rtsp_response_init(RtspResponse *r);
void rtsp_response_free(RtspResponse *r);
