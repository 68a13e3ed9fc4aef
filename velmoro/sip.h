// The call service's layer over its SIP user agent: start and stop the stack,
// the one account, dial, answer and hang up.
#pragma once

#include <cstdint>

#include "sipstack.h"

// Limits of the texts built from stored settings.
constexpr size_t kAorMax = 259;
constexpr size_t kDialUriMax = 255;
constexpr const char kSoftwareName[] = "baresip v0.6.2 (?/?)";

int sip_init(ua_event_h *handler);
int set_credentials(const char *server, const char *login, const char *password);
int sip_run();
void sip_shutdown(int err);
int sip_connect(const char *user, const char *host, uint32_t ssrc);
int sip_hangup_current();
int sip_answer();
void hangup_stored_call();
void re_signal_handler(int sig);
void ua_exit_handler(void *arg);

// The stop request of SIGINT runs `h` on the main loop, outside signal context.
void sip_set_stop_handler(void (*h)(int sig));
// Ends the main loop in order: un-REGISTER, let the stack finish, cancel.
void sip_stop_ordered();
bool sip_stack_up();

// Builds the account's AOR (password escaped) into out; the masked form
// (password shown as asterisks) into shown. 0, or -1 when a text is unfit
// or the AOR would pass kAorMax characters.
int sip_build_aor(const char *server, const char *login, const char *password, char *out,
                  size_t outsz, char *shown, size_t shownsz);
