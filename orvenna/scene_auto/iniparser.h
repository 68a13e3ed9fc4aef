// Ini dictionary that keeps the comments of its file, so that it can be written back with them.
// Entries: a section is a key without a colon (value NULL); an item is "section:key"; an item
// before any section header is ":key".
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum IniCommentKind : uint8_t {
    INI_COMMENT_FREE = 0,
    INI_COMMENT_LINE = 1,      // ';' or '#' in column 1
    INI_COMMENT_TRAILING = 2,  // after a key's value or a section header
    INI_COMMENT_INDENTED = 3,  // ';' or '#' after leading blanks
    INI_COMMENT_BLANK = 4,     // a CR LF blank line or an unreadable line
};

// Owner of the comments at the top of a file, before any key or section.
constexpr uint32_t INI_OWNER_TOP = 0xFFFF;
// One line of an ini file holds at most this many characters.
constexpr int INI_LINE_MAX = 8191;

struct IniComment {
    uint8_t kind = INI_COMMENT_FREE;
    uint32_t owner = 0;
    std::optional<std::string> text;
};

struct IniDictionary {
    int32_t count = 0;
    int32_t capacity = 0;
    // Parallel arrays of `capacity` slots; a free slot has no key.
    std::vector<std::optional<std::string>> key;
    std::vector<std::optional<std::string>> value;
    std::vector<uint32_t> hash;

    int32_t commentCount = 0;
    int32_t commentCapacity = 0;
    std::vector<IniComment> comments;
};

uint32_t IniHash(std::string_view key);

IniDictionary *IniDictNew(int32_t capacity);
void IniFree(IniDictionary *d);
struct IniFreeDeleter {
    void operator()(IniDictionary *d) const { IniFree(d); }
};
using IniPtr = std::unique_ptr<IniDictionary, IniFreeDeleter>;

// Reads a file; NULL when it cannot be read (the reason on standard error).
IniDictionary *IniLoad(const char *path);
// The same parse over text already in memory; `path` only names it in messages.
IniDictionary *IniParseText(const char *path, std::string_view text);

// Full-key access.
int IniDictSet(IniDictionary *d, const char *key, const char *value);
void IniDictUnset(IniDictionary *d, const char *key);
int IniSetEntry(IniDictionary *d, const char *key, const char *value);
void IniUnsetEntry(IniDictionary *d, const char *key);
// section:key (or the section alone when key is NULL) = a copy of value; 0, or 1 without memory.
int IniSet(IniDictionary *d, const char *section, const char *key, const char *value);
int IniAddComment(IniDictionary *d, uint8_t kind, uint32_t owner, const char *text);

const char *IniGetString(const IniDictionary *d, const char *key, const char *def);
int IniGetInt(const IniDictionary *d, const char *key, int def);
double IniGetDouble(const IniDictionary *d, const char *key, double def);
int IniGetBool(const IniDictionary *d, const char *key, int def);
int IniFindEntry(const IniDictionary *d, const char *key);

int IniSectionCount(const IniDictionary *d);
const char *IniSectionName(const IniDictionary *d, int n);
int IniSectionKeyCount(const IniDictionary *d, const char *section);
// Fills at most `capacity` slots of `keys` with the section's full keys; returns how many.
int IniSectionKeys(const IniDictionary *d, const char *section, const char **keys, int capacity);

void IniDumpIni(const IniDictionary *d, FILE *f);
void IniDumpSection(const IniDictionary *d, const char *section, FILE *f);
// The same text as a string (what the two above write).
std::string IniFormatIni(const IniDictionary *d);
std::string IniFormatSection(const IniDictionary *d, const char *section);
void IniDump(const IniDictionary *d, FILE *f);
void IniDictDump(const IniDictionary *d, FILE *f);

// First-character rule of the boolean readers: 1, 0, or -1 when it is neither.
int IniBoolFromText(const char *text);
