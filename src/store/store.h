// Settings-store client of the call service (read only in practice).
#pragma once

// Value of `key` in `group` (nullptr prints as "(null)") as a new heap text
// (release with free), or nullptr when the store has none or does not answer.
char *store_get_var(const char *group, const char *key);
// 1 when the store acknowledged, 0 otherwise. A null value deletes the key.
int store_set_var(const char *group, const char *key, const char *value);
