// The description parser: one pass over the lines, order rules per level,
// every fault recorded as a flag bit; only a failed allocation aborts.
#include <cstring>
#include <new>
#include <string_view>

#include "sdp.h"

namespace {

// Turns description text into a session model. sdp_session_parse cuts the input at line feeds and
// passes each line to Parser::line, which checks the letter against the line before it, reads the
// value with the matching helper and stores the result in the session or in the latest media
// description. From the first "m=" on, the letters i, c, b, k and a belong to media. Faulty lines
// do not stop the reading, so a caller must look at the flags even when the result is SDP_OK. The
// helpers work on views into the caller's text, and what the model keeps is copied into strings.
bool is_ws(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool has_ws(std::string_view s)
{
    for (char c : s) {
        if (is_ws(c)) return true;
    }
    return false;
}

// Cuts the next token: up to `sep` (required), or with to_end the rest.
bool token(std::string_view s, size_t &pos, char sep, bool to_end, std::string_view &out)
{
    // pos can equal the size after a separator at the very end; the token is then empty and is
    // refused below.
    if (pos > s.size()) return false;
    size_t end;
    if (to_end) {
        end = s.size();
    } else {
        end = s.find(sep, pos);
        if (end == std::string_view::npos) return false;
    }
    out = s.substr(pos, end - pos);
    // An empty token means a doubled, leading or trailing separator. The white space test also
    // refuses a last token with further words in it, so "h x" cannot pass as one address.
    if (out.empty() || has_ws(out)) return false;
    // Moves past the separator only on success; a refused token leaves pos where it was.
    pos = to_end ? end : end + 1;
    return true;
}

// Accepts decimal digits only: no sign, no spaces. On failure v may hold the digits read so far,
// such as 12 for "12x", so callers must not use it then.
bool number(std::string_view s, uint64_t &v)
{
    if (s.empty()) return false;
    v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        v = v * 10 + uint64_t(c - '0');
    }
    return true;
}

}  // namespace

// Shared with the repeat builder: a number of seconds with an optional unit.
bool sdp_parse_duration(std::string_view s, uint64_t &v)
{
    // back() needs at least one character.
    if (s.empty()) return false;
    uint64_t mul = 1;
    char last = s.back();
    if (last < '0' || last > '9') {
        switch (last) {
        case 'd': mul = 86400; break;
        case 'h': mul = 3600; break;
        case 'm': mul = 60; break;
        case 's': mul = 1; break;
        default: return false;
        }
        // With the unit cut off, number sees digits only: "25h" becomes 25 * 3600 = 90000. A lone
        // "h" leaves an empty string and fails, and so does a signed value such as "-1h".
        s.remove_suffix(1);
    }
    if (!number(s, v)) return false;
    v *= mul;
    return true;
}

namespace {

bool ieq(std::string_view a, const char *b)
{
    size_t n = strlen(b);
    // A view has no terminating NUL, so lengths are compared first and then the characters one by
    // one.
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; i++) {
        // tolower is undefined for negative values other than EOF, which a plain char may hold;
        // hence the casts.
        if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Free text: not empty; `trim_ok` false forbids white space at either end.
bool text(std::string_view s, bool trim_ok)
{
    if (s.empty()) return false;
    if (!trim_ok && (is_ws(s.front()) || is_ws(s.back()))) return false;
    return true;
}

// The first five tokens end at a space and the sixth takes the rest. The numbers are written into
// o before the texts, and a failure can leave o partly filled, so the caller uses it only on
// success.
bool parse_origin(std::string_view s, sdp_origin &o)
{
    size_t p = 0;
    std::string_view user, id, ver, nt, at, addr;
    if (!token(s, p, ' ', false, user) || !token(s, p, ' ', false, id) || !token(s, p, ' ', false, ver) ||
        !token(s, p, ' ', false, nt) || !token(s, p, ' ', false, at) || !token(s, p, 0, true, addr))
        return false;
    if (!number(id, o.id) || !number(ver, o.version)) return false;
    o.user = user;
    o.net_type = nt;
    o.addr_type = at;
    o.address = addr;
    return true;
}

bool parse_connection(std::string_view s, sdp_connection &c)
{
    size_t p = 0;
    std::string_view nt, at, rest;
    if (!token(s, p, ' ', false, nt) || !token(s, p, ' ', false, at) || !token(s, p, 0, true, rest)) return false;
    c.net_type = nt;
    c.addr_type = at;
    // Count 0 records that the line had no suffix; write_connections then prints the bare address
    // again.
    c.count = 0;
    c.ttl = 0;
    if (ieq(at, "IP4") || ieq(at, "IP6")) {
        size_t slash = rest.find('/');
        // Without a slash, find returns npos and substr(0, npos) is the whole rest.
        std::string_view addr = rest.substr(0, slash);
        if (addr.empty()) return false;
        c.address = addr;
        if (slash == std::string_view::npos) return true;
        std::string_view parts = rest.substr(slash + 1);
        uint64_t v;
        if (ieq(at, "IP4")) {
            size_t slash2 = parts.find('/');
            if (!number(parts.substr(0, slash2), v)) return false;
            c.ttl = uint8_t(v);
            c.count = 1;
            if (slash2 != std::string_view::npos) {
                uint64_t n;
                if (!number(parts.substr(slash2 + 1), n)) return false;
                c.count = int32_t(n);
            }
        } else {
            // IP6 has a single number after the slash, the count. A second slash makes number
            // fail.
            if (!number(parts, v)) return false;
            c.count = int32_t(v);
        }
        return true;
    }
    // Other address types are kept whole, with any slash left in the address.
    c.address = rest;
    return true;
}

// "AS:128" gives type "AS" and value 128; a missing colon or a value that is not all digits fails.
bool parse_bandwidth(std::string_view s, sdp_bandwidth &b)
{
    size_t p = 0;
    std::string_view type, val;
    if (!token(s, p, ':', false, type) || !token(s, p, 0, true, val) || !number(val, b.value)) return false;
    b.type = type;
    return true;
}

bool parse_time(std::string_view s, sdp_time &t)
{
    size_t p = 0;
    std::string_view a, b;
    return token(s, p, ' ', false, a) && token(s, p, 0, true, b) && number(a, t.start) && number(b, t.stop);
}

// Space-separated tokens, single spaces, none empty.
bool split_single(std::string_view s, std::list<std::string_view> &out)
{
    // The views stored in out point into s, so they are valid only as long as the line is.
    if (s.empty()) return false;
    size_t p = 0;
    while (true) {
        size_t sp = s.find(' ', p);
        std::string_view t = s.substr(p, sp == std::string_view::npos ? std::string_view::npos : sp - p);
        // A doubled, leading or trailing space gives an empty token and fails the line. This is
        // stricter than split_ws, which the builders use.
        if (t.empty() || has_ws(t)) return false;
        out.push_back(t);
        if (sp == std::string_view::npos) return true;
        p = sp + 1;
    }
}

bool parse_repeat(std::string_view s, sdp_repeat &r)
{
    std::list<std::string_view> parts;
    // Needs an interval, a duration and at least one offset. "7d 1h 0 25h" gives 604800, 3600 and
    // the offsets 0 and 90000.
    if (!split_single(s, parts) || parts.size() < 3) return false;
    auto it = parts.begin();
    if (!sdp_parse_duration(*it++, r.interval) || !sdp_parse_duration(*it++, r.duration)) return false;
    for (; it != parts.end(); ++it) {
        uint64_t v;
        if (!sdp_parse_duration(*it, v)) return false;
        r.offsets.push_back(v);
    }
    return true;
}

bool parse_zones(std::string_view s, std::list<sdp_zone> &zones)
{
    std::list<std::string_view> parts;
    // The tokens come in pairs of time and offset. An even number is what lets the loop step twice
    // per round without passing the end.
    if (!split_single(s, parts) || parts.size() % 2 != 0) return false;
    for (auto it = parts.begin(); it != parts.end();) {
        sdp_zone z;
        if (!number(*it++, z.time)) return false;
        z.offset = *it++;
        // Pairs go straight into the caller's list, so a bad later pair leaves the earlier ones
        // behind for the caller to clear.
        zones.push_back(std::move(z));
    }
    return true;
}

bool parse_key(std::string_view s, sdp_key &k)
{
    // Only the first colon divides: "base64:ab:c" gives method "base64" and key "ab:c". Without a
    // colon the key stays absent, while a colon with nothing after it fails.
    size_t colon = s.find(':');
    std::string_view method = s.substr(0, colon);
    if (method.empty() || has_ws(method)) return false;
    k.method = method;
    k.key.reset();
    if (colon != std::string_view::npos) {
        std::string_view key = s.substr(colon + 1);
        if (key.empty()) return false;
        k.key = std::string(key);
    }
    return true;
}

// Splits like parse_key. "sendrecv" has no value; "rtpmap:96 H264/90000" has the name "rtpmap" and
// the value "96 H264/90000", where white space is allowed.
bool parse_attribute(std::string_view s, sdp_attribute &a)
{
    size_t colon = s.find(':');
    std::string_view name = s.substr(0, colon);
    if (name.empty() || has_ws(name)) return false;
    a.name = name;
    a.value.reset();
    if (colon != std::string_view::npos) {
        std::string_view v = s.substr(colon + 1);
        if (v.empty()) return false;
        a.value = std::string(v);
    }
    return true;
}

bool parse_media(std::string_view s, sdp_media &m)
{
    std::list<std::string_view> parts;
    // Type, port, protocol and at least one format are required, which makes the three unchecked
    // steps of the iterator valid.
    if (!split_single(s, parts) || parts.size() < 4) return false;
    auto it = parts.begin();
    m.type = *it++;
    std::string_view port = *it++;
    size_t slash = port.find('/');
    uint64_t v;
    // "5000/2" gives port 5000 and count 2; without a slash the count stays 1.
    if (!number(port.substr(0, slash), v)) return false;
    m.port = int32_t(v);
    m.port_count = 1;
    if (slash != std::string_view::npos) {
        if (!number(port.substr(slash + 1), v)) return false;
        m.port_count = int32_t(v);
    }
    m.protocol = *it++;
    for (; it != parts.end(); ++it) m.formats.emplace_back(*it);
    return true;
}

// The position in the string is the bit number and must match the SDP_BAD_ values in the header:
// 'c' is at index 7, which gives 0x80. type has to occur in the string, or strchr returns null.
uint32_t bit_of(char type)
{
    static const char order[] = "vosiuepcbtrzkam";
    const char *p = strchr(order, type);
    return uint32_t(1) << (p - order);
}

struct Parser {
    sdp_session *s = nullptr;
    uint32_t flags = 0;
    char prev_session = 0;  // 0: no line yet
    char prev_media = 0;
    // Set by the first "m=" line, readable or not, and never cleared.
    bool in_media = false;
    bool seen_v = false;
    bool seen_t = false;
    // Takes the media-level lines that follow an unreadable "m=". They are still checked for
    // faults, but this object never joins the session.
    sdp_media sink;
    bool media_bad = false;  // the last "m=" could not be read

    // Tells whether a line may follow the previous one at its level. Each string lists the letters
    // accepted as predecessor, so "u" may come after "i" or "s" but not after "e".
    bool allowed(char type, bool media_level) const
    {
        char prev = media_level ? prev_media : prev_session;
        // strchr finds the NUL of the set when prev is 0, so without the first test any letter
        // would be accepted as the opening line.
        auto in = [prev](const char *set) { return prev != 0 && strchr(set, prev) != nullptr; };
        if (media_level) {
            switch (type) {
            case 'i': return in("m");
            case 'c': return in("cim");
            case 'b': return in("bcim");
            case 'k': return in("bcim");
            case 'a': return in("akbcim");
            }
            return false;
        }
        switch (type) {
        case 'v': return prev == 0;
        case 'o': return in("v");
        case 's': return in("o");
        case 'i': return in("s");
        case 'u': return in("is");
        case 'e': return in("euis");
        case 'p': return in("peuis");
        case 'c': return in("peuis");
        case 'b': return in("bcpeuis");
        // A new "t" may follow the repeats of an earlier one, but only if some "t" line was really
        // read.
        case 't': return in("tbcpeuis") || (seen_t && prev == 'r');
        case 'r': return in("rt");
        case 'z': return in("rt");
        case 'k': return in("zrt");
        case 'a': return in("akzrt");
        }
        return false;
    }

    void line(std::string_view l)
    {
        // The line must not be empty; sdp_session_parse skips white space before each line, so
        // there is at least one character.
        char type = l[0];
        if (!strchr("vosiuepcbtrzkam", type)) return;  // unknown letters are passed over
        bool session_only = strchr("vosuepzrt", type) != nullptr;
        bool media_level = in_media && !session_only;
        bool order_ok;
        if (type == 'm') {
            order_ok = in_media || (prev_session != 0 && strchr("makzrt", prev_session));
        } else {
            order_ok = allowed(type, media_level);
            // A session-only letter after the first "m=" is always out of order. Its value still
            // goes to the session, because media_level is false and m stays null.
            if (in_media && session_only) order_ok = false;
        }
        // An order fault does not stop the line: it becomes the new predecessor and its value is
        // still read.
        if (!order_ok) flags |= SDP_BAD_ORDER;
        if (type == 'm') {
            in_media = true;
            prev_media = 'm';
        } else if (media_level) {
            prev_media = type;
        } else {
            prev_session = type;
        }
        // A NUL cannot stand in the texts the model keeps.
        if (l.size() < 2 || l[1] != '=' || l.find('\0') != std::string_view::npos) {
            // A line such as "c" or "cIN" sets the bit of its letter and stores nothing, yet it
            // has already become the predecessor for the order check.
            flags |= bit_of(type);
            return;
        }
        std::string_view v = l.substr(2);
        bool ok = true;
        // Media lines after an "m=" that could not be read are checked and dropped,
        // so they cannot land on the description before it.
        sdp_media *m = media_level ? (media_bad || s->media.empty() ? &sink : &s->media.back()) : nullptr;
        switch (type) {
        case 'v': {
            uint64_t n;
            ok = number(v, n);
            if (ok) {
                if (seen_v) flags |= SDP_BAD_ORDER;
                s->version = int32_t(n);
                seen_v = true;
            }
            break;
        }
        case 'o': {
            sdp_origin o;
            ok = parse_origin(v, o);
            if (ok) {
                // The first origin is kept; a second one only sets the order flag.
                if (s->origin) flags |= SDP_BAD_ORDER;
                else s->origin = std::move(o);
            }
            break;
        }
        case 's':
            ok = text(v, true);
            if (ok) single(s->name, v);
            break;
        case 'i':
            ok = text(v, true);
            if (ok) single(m ? m->information : s->information, v);
            break;
        case 'u':
            ok = text(v, false);
            if (ok) single(s->uri, v);
            break;
        case 'e':
        case 'p':
            ok = text(v, false);
            if (ok) (type == 'e' ? s->emails : s->phones).emplace_back(v);
            break;
        case 'c': {
            sdp_connection c;
            ok = parse_connection(v, c);
            if (!ok) break;
            if (m) {
                m->connections.push_back(std::move(c));
            } else if (!s->connections.empty()) {
                // A session holds one connection, so a second is dropped with the order flag,
                // whereas a media description collects as many as it lists.
                flags |= SDP_BAD_ORDER;
            } else {
                s->connections.push_back(std::move(c));
            }
            break;
        }
        case 'b': {
            sdp_bandwidth b;
            ok = parse_bandwidth(v, b);
            if (ok) (m ? m->bandwidths : s->bandwidths).push_back(std::move(b));
            break;
        }
        case 't': {
            sdp_time t;
            ok = parse_time(v, t);
            if (ok) {
                s->times.push_back(std::move(t));
                seen_t = true;
            }
            break;
        }
        case 'r': {
            sdp_repeat r;
            ok = parse_repeat(v, r);
            // A repeat belongs to the latest stored time. If none was stored, it is checked and
            // dropped.
            if (ok && !s->times.empty()) s->times.back().repeats.push_back(std::move(r));
            break;
        }
        case 'z': {
            if (!s->zones.empty()) {
                flags |= SDP_BAD_ORDER;
                break;
            }
            ok = parse_zones(v, s->zones);
            // The list was empty before this line, so clearing it removes only pairs from the
            // failed line.
            if (!ok) s->zones.clear();
            break;
        }
        case 'k': {
            sdp_key k;
            ok = parse_key(v, k);
            if (!ok) break;
            std::optional<sdp_key> &slot = m ? m->key : s->key;
            if (slot) flags |= SDP_BAD_ORDER;
            else slot = std::move(k);
            break;
        }
        case 'a': {
            sdp_attribute a;
            ok = parse_attribute(v, a);
            if (ok) (m ? m->attributes : s->attributes).push_back(std::move(a));
            break;
        }
        case 'm': {
            // Parsed aside, so an unreadable line leaves no half-filled description in the
            // session.
            sdp_media nm;
            ok = parse_media(v, nm);
            media_bad = !ok;
            if (ok) {
                nm.session = s;
                s->media.push_back(std::move(nm));
            } else {
                // Starts empty for each unreadable "m=", or a key or information left from an
                // earlier one would count as a duplicate.
                sink = sdp_media();
            }
            break;
        }
        }
        if (!ok) flags |= bit_of(type);
    }

    // Keeps the first value of a field that may appear once; a later one is dropped and reported
    // as an order fault. Empty means unset, which works because text refuses empty values.
    void single(std::string &field, std::string_view v)
    {
        if (!field.empty()) flags |= SDP_BAD_ORDER;
        else field = v;
    }
};

}  // namespace

int sdp_session_parse(const char *text, size_t len, const void *reserved, sdp_session **out, uint32_t *flags)
{
    if (!text || len == 0 || reserved || !out || !flags) {
        // On a bad argument out is cleared where possible, but flags is left untouched.
        if (out) *out = nullptr;
        return SDP_EINVAL;
    }
    *out = nullptr;
    *flags = 0;
    sdp_session *s = nullptr;
    try {
        s = sdp_session_new();
        Parser p;
        p.s = s;
        std::string_view all(text, len);
        size_t pos = 0;
        while (pos < all.size() && is_ws(all[pos])) pos++;
        if (pos == all.size()) {
            sdp_session_free(s);
            return SDP_EINVAL;
        }
        while (pos < all.size()) {
            size_t nl = all.find('\n', pos);
            if (nl == std::string_view::npos) break;  // no line end: not a line
            size_t end = nl;
            // Accepts both line ends: a single '\r' before the '\n' is cut off, any further one
            // stays in the line.
            if (end > pos && all[end - 1] == '\r') end--;
            p.line(all.substr(pos, end - pos));
            pos = nl + 1;
            while (pos < all.size() && is_ws(all[pos])) pos++;
        }
        bool conn = !s->connections.empty();
        if (!conn && !s->media.empty()) {
            // Without a session-level connection, every media description needs its own; one that
            // lacks it sets SDP_MISSING. With neither a connection nor any media, conn stays
            // false.
            conn = true;
            for (const sdp_media &m : s->media) {
                if (m.connections.empty()) conn = false;
            }
        }
        // Checks what was stored, not which letters appeared, so an unreadable "o=" sets both its
        // own bit and SDP_MISSING.
        if (!p.seen_v || !s->origin || s->name.empty() || s->times.empty() || !conn) p.flags |= SDP_MISSING;
        *flags = p.flags;
        *out = s;
        return SDP_OK;
    } catch (const std::bad_alloc &) {
        // s is still null when sdp_session_new itself threw, which the free accepts. out was
        // cleared at the start and is set only after the last step that can throw, so the caller
        // never receives the freed session.
        sdp_session_free(s);
        *flags |= SDP_NOMEM;
        return SDP_ENOMEM;
    }
}
