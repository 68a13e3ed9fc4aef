/*
 * Parses INI text into a flat table of "section:key" names and text values, answers lookups on it
 * and writes it back as aligned INI text. IniLoad reads a file whole and hands it to IniParseText,
 * which joins continued lines and passes them to ParseLine; that stores entries through IniSet and
 * comments through IniAddComment. A section is an entry of its own, with no colon in its name.
 * Comments sit in a second table, tied to an entry by the hash of its full name. The formatters
 * walk both tables in slot order, so slot order decides output order.
 */
#include "iniparser.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>
#include <syslog.h>

namespace {

constexpr int32_t kMinSlots = 128;
// One more than the longest line, for the terminating NUL. The literal widths of 8191 in ParseLine
// have to stay below this size.
constexpr size_t kBuf = INI_LINE_MAX + 1;

std::string Strip(std::string_view s)
{
    // The casts matter: isspace is undefined for negative char values. All-blank text ends with b
    // == e and gives an empty string.
    size_t b = 0, e = s.size();
    while (b < e && isspace(static_cast<unsigned char>(s[b]))) b++;
    while (e > b && isspace(static_cast<unsigned char>(s[e - 1]))) e--;
    return std::string(s.substr(b, e - b));
}

int FindSlot(const IniDictionary *d, std::string_view key)
{
    if (d == nullptr) return -1;
    uint32_t h = IniHash(key);
    // The hash does not pick the slot; it only spares most string compares. Removed entries leave
    // holes, so the scan covers the whole capacity and cannot stop at count.
    for (int32_t i = 0; i < d->capacity; i++) {
        if (d->key[i] && d->hash[i] == h && *d->key[i] == key) return i;
    }
    return -1;
}

bool IsSectionKey(const std::optional<std::string> &k)
{
    return k && k->find(':') == std::string::npos;
}

// Appends the comments of any of the owners, in slot order.
void WriteComments(const IniDictionary *d, std::initializer_list<uint32_t> owners, std::string &out)
{
    for (int32_t i = 0; i < d->commentCapacity; i++) {
        const IniComment &c = d->comments[i];
        if (c.kind == INI_COMMENT_FREE) continue;
        bool mine = false;
        for (uint32_t o : owners) mine = mine || c.owner == o;
        if (!mine) continue;
        // A comment stored without text is written as a single space.
        const std::string text = c.text ? *c.text : std::string(" ");
        switch (c.kind) {
        case INI_COMMENT_LINE:
            out += text;
            out += '\n';
            break;
        case INI_COMMENT_TRAILING:
            // Same line as what was written just before it.
            if (!out.empty() && out.back() == '\n') out.pop_back();
            out += text;
            out += '\n';
            break;
        case INI_COMMENT_INDENTED:
            // Lines up after the value column (30 + 3 + 17).
            out.append(50, ' ');
            out += text;
            out += '\n';
            break;
        case INI_COMMENT_BLANK:
            // IniParseText reads CRLF back as a blank line, whereas it would drop a lone LF.
            out += "\r\n";
            break;
        default:
            break;
        }
    }
}

// "%-30s = \"%-15s\"\n", without a limit on the lengths.
void WriteItem(std::string_view name, const std::optional<std::string> &value, std::string &out)
{
    out += name;
    if (name.size() < 30) out.append(30 - name.size(), ' ');
    out += " = \"";
    const std::string_view v = value ? std::string_view(*value) : std::string_view();
    out += v;
    // The padding goes inside the quotes. It does no harm on reading, because ParseLine strips the
    // value: 12 is written with 13 spaces after it and comes back as 12.
    if (v.size() < 15) out.append(15 - v.size(), ' ');
    out += "\"\n";
}

// The reader of one load: hands out lines of at most INI_LINE_MAX characters.
struct LineReader {
    // Only a view: the caller's text has to outlive the reader.
    std::string_view text;
    size_t pos = 0;

    // Reads up to and including an LF into buf at `at`, at most `room` characters.
    // Returns the count read, 0 at the end.
    size_t Read(char *buf, size_t at, size_t room)
    {
        // The buffer needs room for at + room + 1 characters, because the NUL goes after the last
        // one read. A line that does not fit comes back without its LF, which is how IniParseText
        // recognises it.
        size_t n = 0;
        while (n < room && pos < text.size()) {
            char c = text[pos++];
            buf[at + n++] = c;
            if (c == '\n') break;
        }
        buf[at + n] = '\0';
        return n;
    }
    void SkipLine()
    {
        // The increment inside the condition consumes the LF too, so the next Read starts on a
        // fresh line.
        while (pos < text.size() && text[pos++] != '\n') {
        }
    }
};

void ParseLine(IniDictionary *d, const char *line, std::string &section, std::string &key, bool &haveSection,
               bool &haveKey)
{
    // Names the entry a comment belongs to: the latest key, else the latest section, else the top
    // of the text. The hashed name has to be built exactly as IniSet builds it, or the formatters
    // will not find the comment. It reads section and key at the time of the call.
    auto owner = [&]() -> uint32_t {
        if (haveSection && haveKey) return IniHash(section + ":" + key);
        if (haveSection) return IniHash(section);
        // Before any section the entry is ":key"; its comments belong to it.
        if (haveKey) return IniHash(":" + key);
        return INI_OWNER_TOP;
    };

    if (line[0] == ';' || line[0] == '#') {
        IniAddComment(d, INI_COMMENT_LINE, owner(), line);
        return;
    }
    const char *p = line;
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p))) p++;
    if (*p == ';' || *p == '#') {
        // Stored from p, without its leading blanks, since WriteComments puts its own 50 spaces in
        // front.
        IniAddComment(d, INI_COMMENT_INDENTED, owner(), p);
        return;
    }

    // Every buffer is as large as the line, so no conversion can overrun.
    static thread_local char a[kBuf], b[kBuf], c[kBuf];
    a[0] = b[0] = c[0] = '\0';

    // "[net] ; x" yields two fields, "net" and "; x". With nothing after the bracket the second
    // pattern matches and sets n to 1, so no comment is added. That pattern also accepts a name
    // whose closing bracket is missing.
    int n = sscanf(p, "[%8191[^]]] %8191[^\n]", a, c);
    if (n == 2 || (n = sscanf(p, "[%8191[^]]", a)) == 1) {
        section = a;
        haveSection = true;
        // Forgetting the key makes the comments that follow belong to the new section, not to the
        // last key of the previous one.
        key.clear();
        haveKey = false;
        IniSet(d, section.c_str(), nullptr, nullptr);
        if (n == 2) IniAddComment(d, INI_COMMENT_TRAILING, IniHash(section), c);
        return;
    }

    std::string value;
    bool comment = false;
    bool matched = true;
    a[0] = b[0] = c[0] = '\0';
    // The order of the patterns matters. Quoted forms come first, so that a ';' inside quotes
    // stays in the value, and each form is tried with a rest of line before it is tried without.
    // For size = 12 ; note the quoted patterns stop after one field, then the fifth gives "size ",
    // "12 " and "; note", and Strip leaves 12.
    if ((n = sscanf(p, "%8191[^=] = \"%8191[^\"]\" %8191[^\n]", a, b, c)) == 3 ||
        (n = sscanf(p, "%8191[^=] = \"%8191[^\"]\"", a, b)) == 2 ||
        (n = sscanf(p, "%8191[^=] = '%8191[^']' %8191[^\n]", a, b, c)) == 3 ||
        (n = sscanf(p, "%8191[^=] = '%8191[^']'", a, b)) == 2 ||
        (n = sscanf(p, "%8191[^=] = %8191[^;] %8191[^\n]", a, b, c)) == 3 ||
        (n = sscanf(p, "%8191[^=] = %8191[^;]", a, b)) == 2) {
        value = Strip(b);
        comment = n == 3;
    } else if (sscanf(p, "%8191[^=] = %8191[^\n]", a, c) == 2) {
        // The value starts with ';': nothing but a comment.
        comment = true;
    } else if (sscanf(p, "%8191[^=] = ", a) == 1) {
        // A key with nothing usable after it, or a line without '='.
    } else {
        matched = false;
    }
    if (!matched) {
        // Reached when the line holds nothing but blanks or starts with '='; no text is kept for
        // it.
        IniAddComment(d, INI_COMMENT_BLANK, owner(), nullptr);
        return;
    }
    // A scanset needs at least one character, so an empty pair of quotes fails the quoted patterns
    // and arrives here through the unquoted one, quotes included.
    if (value == "\"\"" || value == "''") value.clear();
    key = Strip(a);
    // Has to be set, like key, before the trailing comment is added below, because owner() then
    // names this entry. With no section yet, IniSet stores the entry as ":key".
    haveKey = true;
    IniSet(d, section.c_str(), key.c_str(), value.c_str());
    if (comment) IniAddComment(d, INI_COMMENT_TRAILING, owner(), c);
}

}  // namespace

uint32_t IniHash(std::string_view key)
{
    // The one-at-a-time hash, wrapping modulo 2^32. Going through unsigned char keeps the result
    // the same whether char is signed or not.
    uint32_t h = 0;
    for (unsigned char ch : key) {
        h += ch;
        h += h << 10;
        h ^= h >> 6;
    }
    h += h << 3;
    h ^= h >> 11;
    h += h << 15;
    return h;
}

IniDictionary *IniDictNew(int32_t capacity)
{
    // Zero and negative requests end up here too and get the minimum.
    if (capacity < kMinSlots) capacity = kMinSlots;
    auto *d = new (std::nothrow) IniDictionary;
    if (d == nullptr) return nullptr;
    try {
        d->capacity = capacity;
        d->key.resize(capacity);
        d->value.resize(capacity);
        d->hash.resize(capacity);
        d->commentCapacity = kMinSlots;
        d->comments.resize(kMinSlots);
    } catch (const std::bad_alloc &) {
        delete d;
        return nullptr;
    }
    return d;
}

void IniFree(IniDictionary *d)
{
    delete d;
}

int IniDictSet(IniDictionary *d, const char *key, const char *value)
{
    if (d == nullptr || key == nullptr) return -1;
    try {
        // An existing key is overwritten in its slot, so a repeated key keeps its first position
        // in the output and takes the last value.
        int slot = FindSlot(d, key);
        if (slot >= 0) {
            d->value[slot] = value ? std::optional<std::string>(value) : std::nullopt;
            return 0;
        }
        // Growing when full guarantees a free slot, without which the search below would never
        // end. The capacity is raised only after all three parallel arrays have grown. Growing can
        // move the strings, so pointers returned earlier by IniGetString may go stale.
        if (d->count == d->capacity) {
            int32_t cap = d->capacity * 2;
            d->key.resize(cap);
            d->value.resize(cap);
            d->hash.resize(cap);
            d->capacity = cap;
        }
        // First free slot from `count` on, wrapping to 0.
        int32_t i = d->count;
        while (d->key[i]) i = (i + 1) % d->capacity;
        // Without removals the slots fill in the order of the text. After slot 0 of three is
        // removed, count is 2, slot 2 is taken, and the next key goes to slot 3; the hole waits
        // until the search wraps.
        d->key[i] = key;
        d->value[i] = value ? std::optional<std::string>(value) : std::nullopt;
        d->hash[i] = IniHash(key);
        d->count++;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

void IniDictUnset(IniDictionary *d, const char *key)
{
    if (key == nullptr) return;
    int slot = FindSlot(d, key);
    if (slot < 0) return;
    // The other entries stay where they are. Comments of the removed key remain in their table and
    // show up again if the same key is set later.
    d->key[slot].reset();
    d->value[slot].reset();
    d->hash[slot] = 0;
    d->count--;
}

int IniSetEntry(IniDictionary *d, const char *key, const char *value)
{
    return IniDictSet(d, key, value) == 0 ? 0 : -1;
}

void IniUnsetEntry(IniDictionary *d, const char *key)
{
    IniDictUnset(d, key);
}

int IniSet(IniDictionary *d, const char *section, const char *key, const char *value)
{
    if (d == nullptr || section == nullptr) return 1;
    try {
        // "net" and "port" make "net:port"; a null key makes the entry for the section itself.
        // Setting an item does not create its section entry, and IniFormatSection writes nothing
        // for a section without one.
        std::string full = section;
        if (key != nullptr) {
            full += ':';
            full += key;
        }
        return IniDictSet(d, full.c_str(), value) == 0 ? 0 : 1;
    } catch (const std::bad_alloc &) {
        return 1;
    }
}

int IniAddComment(IniDictionary *d, uint8_t kind, uint32_t owner, const char *text)
{
    if (d == nullptr) return -1;
    try {
        // Comments take the first free slot, which keeps them in the order they were added. The
        // owner is a bare hash, so its entry need not exist yet.
        int32_t i = 0;
        while (i < d->commentCapacity && d->comments[i].kind != INI_COMMENT_FREE) i++;
        if (i == d->commentCapacity) {
            d->commentCapacity *= 2;
            d->comments.resize(d->commentCapacity);
        }
        d->comments[i].kind = kind;
        d->comments[i].owner = owner;
        d->comments[i].text = text ? std::optional<std::string>(text) : std::nullopt;
        d->commentCount++;
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

const char *IniGetString(const IniDictionary *d, const char *key, const char *def)
{
    if (key == nullptr) return def;
    int slot = FindSlot(d, key);
    if (slot < 0) return def;
    // A key stored without a value, such as a section, gives null and not def. The pointer belongs
    // to the dictionary and goes stale when the entry is changed or removed.
    return d->value[slot] ? d->value[slot]->c_str() : nullptr;
}

int IniGetInt(const IniDictionary *d, const char *key, int def)
{
    const char *v = IniGetString(d, key, nullptr);
    if (v == nullptr) return def;
    // Base 0 follows the C prefixes: "0x10" gives 16 and "010" gives 8. Text that is no number
    // gives 0, not def.
    return static_cast<int>(strtol(v, nullptr, 0));
}

double IniGetDouble(const IniDictionary *d, const char *key, double def)
{
    const char *v = IniGetString(d, key, nullptr);
    return v == nullptr ? def : atof(v);
}

int IniBoolFromText(const char *text)
{
    if (text == nullptr) return -1;
    // Only the first character counts: "yes" and "10" are 1, "none" is 0, and "on" is -1, which
    // IniGetBool turns into its default.
    switch (text[0]) {
    case 'y': case 'Y': case 't': case 'T': case '1':
        return 1;
    case 'n': case 'N': case 'f': case 'F': case '0':
        return 0;
    default:
        return -1;
    }
}

int IniGetBool(const IniDictionary *d, const char *key, int def)
{
    int b = IniBoolFromText(IniGetString(d, key, nullptr));
    return b < 0 ? def : b;
}

int IniFindEntry(const IniDictionary *d, const char *key)
{
    return key != nullptr && FindSlot(d, key) >= 0 ? 1 : 0;
}

int IniSectionCount(const IniDictionary *d)
{
    if (d == nullptr) return -1;
    int n = 0;
    for (int32_t i = 0; i < d->capacity; i++) n += IsSectionKey(d->key[i]) ? 1 : 0;
    return n;
}

const char *IniSectionName(const IniDictionary *d, int n)
{
    if (d == nullptr || n < 0) return nullptr;
    for (int32_t i = 0; i < d->capacity; i++) {
        if (!IsSectionKey(d->key[i])) continue;
        // Sections are numbered in slot order, so removing one shifts the numbers of those after
        // it.
        if (n-- == 0) return d->key[i]->c_str();
    }
    return nullptr;
}

int IniSectionKeyCount(const IniDictionary *d, const char *section)
{
    return IniSectionKeys(d, section, nullptr, 0);
}

int IniSectionKeys(const IniDictionary *d, const char *section, const char **keys, int capacity)
{
    if (d == nullptr || section == nullptr) return 0;
    // The colon in the prefix keeps "net" from matching "network:port". An empty section name
    // selects the items that stand before any section.
    const std::string prefix = std::string(section) + ":";
    int n = 0;
    for (int32_t i = 0; i < d->capacity; i++) {
        if (!d->key[i] || d->key[i]->compare(0, prefix.size(), prefix) != 0) continue;
        if (keys != nullptr) {
            // The capacity limits only a call that fills keys; with null keys all matches are
            // counted. The names handed out are full ones and stay owned by the dictionary.
            if (n >= capacity) break;
            keys[n] = d->key[i]->c_str();
            printf("keys[%d]:%s\n", n, keys[n]);
        }
        n++;
    }
    return n;
}

std::string IniFormatSection(const IniDictionary *d, const char *section)
{
    std::string out;
    if (d == nullptr || section == nullptr || !IniFindEntry(d, section)) return out;
    const std::string name = section;
    out += '[';
    out += name;
    out += ']';
    // "[%-48s" with the first pad character turned into the closing bracket.
    if (name.size() < 48) out.append(47 - name.size(), ' ');
    // The newline has to be there before the comments are written: a trailing comment removes it
    // to join the header line.
    out += '\n';
    WriteComments(d, {IniHash(name)}, out);
    const std::string prefix = name + ":";
    for (int32_t i = 0; i < d->capacity; i++) {
        if (!d->key[i] || d->key[i]->compare(0, prefix.size(), prefix) != 0) continue;
        WriteItem(std::string_view(*d->key[i]).substr(prefix.size()), d->value[i], out);
        WriteComments(d, {d->hash[i]}, out);
    }
    return out;
}

std::string IniFormatIni(const IniDictionary *d)
{
    std::string out;
    if (d == nullptr) return out;
    WriteComments(d, {INI_OWNER_TOP}, out);
    bool sections = IniSectionCount(d) > 0;
    // Items before the first section come back as they were read: first, and without the colon.
    for (int32_t i = 0; i < d->capacity; i++) {
        if (!d->key[i] || IsSectionKey(d->key[i])) continue;
        std::string_view k = *d->key[i];
        // Once there are sections, their items are left to IniFormatSection below. With none, all
        // items are written here under their full names.
        if (sections && k[0] != ':') continue;
        // Reading the first character is fine, since a name without a colon was skipped above and
        // this one cannot be empty.
        if (k[0] == ':') k.remove_prefix(1);
        WriteItem(k, d->value[i], out);
        WriteComments(d, {d->hash[i]}, out);
    }
    for (int32_t i = 0; sections && i < d->capacity; i++) {
        if (IsSectionKey(d->key[i])) out += IniFormatSection(d, d->key[i]->c_str());
    }
    return out;
}

void IniDumpIni(const IniDictionary *d, FILE *f)
{
    if (f == nullptr) return;
    std::string s = IniFormatIni(d);
    fwrite(s.data(), 1, s.size(), f);
}

void IniDumpSection(const IniDictionary *d, const char *section, FILE *f)
{
    if (f == nullptr) return;
    std::string s = IniFormatSection(d, section);
    fwrite(s.data(), 1, s.size(), f);
}

void IniDump(const IniDictionary *d, FILE *f)
{
    if (d == nullptr || f == nullptr) return;
    for (int32_t i = 0; i < d->capacity; i++) {
        if (!d->key[i]) continue;
        // Section entries carry no value, so they are listed as UNDEF.
        if (d->value[i])
            fprintf(f, "[%s]=[%s]\n", d->key[i]->c_str(), d->value[i]->c_str());
        else
            fprintf(f, "[%s]=UNDEF\n", d->key[i]->c_str());
    }
}

void IniDictDump(const IniDictionary *d, FILE *f)
{
    if (d == nullptr || f == nullptr) return;
    if (d->count < 1) {
        fprintf(f, "empty dictionary\n");
        return;
    }
    for (int32_t i = 0; i < d->capacity; i++) {
        if (d->key[i]) fprintf(f, "%20s\t[%s]\n", d->key[i]->c_str(), d->value[i] ? d->value[i]->c_str() : "UNDEF");
    }
}

IniDictionary *IniParseText(const char *path, std::string_view text)
{
    if (path == nullptr) path = "";
    // The text ends at the first NUL, because the lines are handled as C strings from here on.
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);

    IniPtr d(IniDictNew(0));
    if (!d) return nullptr;
    LineReader reader{text};
    static thread_local char line[kBuf];
    std::string section, key;
    bool haveSection = false, haveKey = false;
    size_t last = 0;  // where a continued line goes on
    int lineno = 0;
    for (;;) {
        size_t n = reader.Read(line, last, INI_LINE_MAX - last);
        if (n == 0) break;
        // Counted before empty lines are dropped, so the number in the message matches the text.
        lineno++;
        // A lone LF never reaches ParseLine, while CRLF counts two characters and is recorded as a
        // blank line. A pending continuation stays pending, since last is not reset.
        if (n == 1) continue;
        size_t len = last + n;
        // The limit applies to the joined length of a continued line. The pieces read so far are
        // dropped with the rest of the line, and parsing goes on with the next.
        if (len == INI_LINE_MAX && line[len - 1] != '\n') {
            fprintf(stderr, "iniparser: input line too long in %s (%d):%s\n", path, lineno, line);
            syslog(LOG_NOTICE, "iniparser: input line too long in %s (%d)", path, lineno);
            reader.SkipLine();
            last = 0;
            continue;
        }
        while (len > 0 && (line[len - 1] == '\n' || line[len - 1] == '\r')) line[--len] = '\0';
        if (len > 0 && line[len - 1] == '\\') {
            // The next read starts on the backslash and overwrites it. Here len is below
            // INI_LINE_MAX, so there is still room to read; a room of 0 would look like the end of
            // the text.
            last = len - 1;
            continue;
        }
        last = 0;
        ParseLine(d.get(), line, section, key, haveSection, haveKey);
    }
    return d.release();
}

IniDictionary *IniLoad(const char *path)
{
    FILE *f = path ? fopen(path, "rb") : nullptr;
    if (f == nullptr) {
        fprintf(stderr, "iniparser: cannot open %s\n", path ? path : "(null)");
        return nullptr;
    }
    // Closes the file on each of the returns below.
    std::unique_ptr<FILE, int (*)(FILE *)> closer(f, fclose);
    long size = -1;
    if (fseek(f, 0, SEEK_END) == 0) size = ftell(f);
    if (size < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fprintf(stderr, "read inifile fail\n");
        fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }
    std::string text;
    try {
        text.resize(static_cast<size_t>(size));
    } catch (const std::bad_alloc &) {
        fprintf(stderr, "iniparser malloc fail\n");
        fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }
    // An empty file skips the read and gives an empty dictionary, not a failure; a short read
    // gives null.
    if (size > 0 && fread(text.data(), 1, text.size(), f) != text.size()) {
        fprintf(stderr, "read inifile fail\n");
        fprintf(stderr, "iniparser: cannot open %s\n", path);
        return nullptr;
    }
    // The dictionary keeps its own copies of the strings, so text may go away on return.
    return IniParseText(path, text);
}
