// Boot environment (fw_printenv / fw_setenv), its log-level lookup, and the
// shell-pipe runner of the call service.
#pragma once

#include <cstddef>

// The value of boot-environment variable `name` as a new heap text (free it),
// or nullptr when missing or empty.
char *fw_env_get(const char *name);
// 1 on success (or when nothing could be read back), 0 when the read-back differs.
int fw_env_set(const char *name, const char *value);
// Level from "log_level_<word>": 1..6 (or a negative value) as stored, else 3.
int log_level_from_env(const char *word);

// Runs `command` through the shell, logging each output line; 0 run, 1 not started.
int sys_pipe_run(const char *command);
int sys_pipe_run_sync(const char *command);

// One line of fw_printenv output: when the text before its first '=' is
// exactly `name`, copies the value (up to the next '=' or the end, without
// the line end) into `out` and returns its length; -1 when the line does not match.
int fw_env_match_line(const char *line, const char *name, char *out, size_t outsz);
// The level a boot-environment value gives (nullptr: unset).
int log_level_from_text(const char *value);
