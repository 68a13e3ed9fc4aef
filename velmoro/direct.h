// Direct-dial rules of a gate panel: per house and flat range a SIP host to
// call instead of the account's server (store key gate_direct).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "call.h"

constexpr size_t kDirectHostSize = 128;

// Reads gate_direct from the store and loads it; sets core.direct_mode.
void load_direct_rules(CallCore &core);
// The same from a text (null: the store had none).
void load_direct_rules_text(CallCore &core, const char *text);
// 1 with the host in `host` (kDirectHostSize bytes, zeroed by the caller),
// else 0. Hosts longer than 127 characters or that cannot stand in a SIP
// URI are refused, never cut.
int direct_rule_lookup(uint16_t house, uint16_t flat, char *host);
// Drops the loaded rules (tests, shutdown).
void direct_rules_clear();

// The host of a gate call: with direct mode on or the account not
// registered, the rule's host; otherwise the account's server. 1 with the
// host in `host` (kDirectHostSize bytes, zeroed by the caller), else 0.
int direct_gate_host(const CallCore &core, uint16_t house, uint16_t flat, const char *server, char *host);

// Every host text of the loaded rules, in their order (the INVITE source check).
std::vector<std::string> direct_rule_hosts();
