// Session model: builders, copy, removal, lookups and the writer.
#include "sdp.h"

#include <strings.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

// Fills, edits, searches, deep-copies and prints a session description held in memory. Builders
// check their pointers first, then change the model inside guarded, which turns a failed
// allocation into a result code. The copy walks the source and feeds its fields back through those
// same builders, so it has to avoid or work around values they refuse. The writer appends
// formatted lines to one growing string and hands out a malloc'ed duplicate. Pointers returned by
// lookups and builders point at std::list nodes: adding elements leaves them valid, but removing
// that element, clearing its list or freeing the session ends them.
bool sdp_parse_duration(std::string_view s, uint64_t &v);

namespace {

bool ieq(const std::string &a, const char *b)
{
    return strcasecmp(a.c_str(), b) == 0;
}

// Runs a builder body; a failed allocation leaves the holder as it was.
template <typename F>
int guarded(F f)
{
    try {
        return f();
    } catch (const std::bad_alloc &) {
        // Only std::bad_alloc becomes a result code; any other exception passes through to the
        // caller.
        return SDP_ENOMEM;
    }
}

// Runs of white space count as one separator, and leading or trailing ones are ignored, so "  0
// 25h " gives "0" and "25h". Blank text gives no words and still returns true.
bool split_ws(const char *text, std::list<std::string> &out)
{
    const char *p = text;
    // strchr also matches the terminating NUL of its set, so the skip loop must test *p first;
    // without that test it would run past the end of the text.
    while (*p) {
        while (*p && strchr(" \t\r\n\v\f", *p)) p++;
        const char *b = p;
        while (*p && !strchr(" \t\r\n\v\f", *p)) p++;
        // Trailing white space ends the loop with p equal to b, and that empty word is not stored.
        if (p > b) out.emplace_back(b, p - b);
    }
    return true;
}

}  // namespace

// Returns the first match in list order, ignoring case. The result points into the list and ends
// with its element.
const sdp_attribute *sdp_attribute_find(const sdp_attribute_list *list, const char *name)
{
    if (!list || !name || !*name) return nullptr;
    for (const sdp_attribute &a : *list) {
        if (ieq(a.name, name)) return &a;
    }
    return nullptr;
}

const sdp_media *sdp_media_find(const sdp_media_list *list, const char *type)
{
    if (!list || !type || !*type) return nullptr;
    for (const sdp_media &m : *list) {
        if (ieq(m.type, type)) return &m;
    }
    return nullptr;
}

// Compares text with the start of each rtpmap value, ignoring case and white space before the
// value. It is a prefix test: for "96 H264/90000" both "96" and "96 h264" match, and an empty text
// matches the first rtpmap that has a value.
const sdp_attribute *sdp_rtpmap_find(const sdp_media *media, const char *text)
{
    if (!media || !text) return nullptr;
    size_t n = strlen(text);
    for (const sdp_attribute &a : media->attributes) {
        if (!ieq(a.name, "rtpmap") || !a.value) continue;
        const char *v = a.value->c_str();
        while (*v && strchr(" \t\r\n\v\f", *v)) v++;
        if (strncasecmp(v, text, n) == 0) return &a;
    }
    return nullptr;
}

// Reports a failed allocation by throwing std::bad_alloc, not by returning null, so callers need a
// handler as sdp_session_copy and sdp_session_parse have.
sdp_session *sdp_session_new()
{
    sdp_session *s = new sdp_session();
    s->marker = 1;
    return s;
}

// Null is accepted, since delete ignores it. Every time, media and attribute pointer obtained from
// this session is dead afterwards.
void sdp_session_free(sdp_session *session)
{
    delete session;
}

// The origin can be set once; a second call gets SDP_EPROTO until sdp_session_delete_field with
// 'o' clears it. Empty strings pass here, unlike in set_single.
int sdp_session_set_origin(sdp_session *s, const char *user, uint64_t id, uint64_t version, const char *net_type,
                           const char *addr_type, const char *address)
{
    if (!s || !user || !net_type || !addr_type || !address) return SDP_EINVAL;
    if (s->origin) return SDP_EPROTO;
    return guarded([&] {
        // The temporary is complete before it is moved into the optional, so an allocation that
        // fails while copying a string leaves the origin unset.
        s->origin = sdp_origin{user, id, version, net_type, addr_type, address};
        return SDP_OK;
    });
}

// Empty stands for "not set" in these fields. That is why empty text is refused and why a field
// that is not empty counts as already set. Callers turn a null session into a null field, which
// ends in SDP_EINVAL here.
static int set_single(std::string *field, const char *text)
{
    if (!field || !text || !*text) return SDP_EINVAL;
    if (!field->empty()) return SDP_EPROTO;
    return guarded([&] {
        *field = text;
        return SDP_OK;
    });
}

int sdp_session_set_name(sdp_session *s, const char *text)
{
    return set_single(s ? &s->name : nullptr, text);
}

int sdp_session_set_uri(sdp_session *s, const char *text)
{
    return set_single(s ? &s->uri : nullptr, text);
}

int sdp_set_info(std::string *holder, const char *text)
{
    return set_single(holder, text);
}

// Unlike set_single this may be called repeatedly: entries are appended, order is kept and
// duplicates are not looked for.
static int add_text(std::list<std::string> *list, const char *text)
{
    if (!list || !text || !*text) return SDP_EINVAL;
    return guarded([&] {
        list->emplace_back(text);
        return SDP_OK;
    });
}

int sdp_session_add_email(sdp_session *s, const char *text)
{
    return add_text(s ? &s->emails : nullptr, text);
}

int sdp_session_add_phone(sdp_session *s, const char *text)
{
    return add_text(s ? &s->phones : nullptr, text);
}

int sdp_connection_add(sdp_connection_list *list, const char *net_type, const char *addr_type, const char *address,
                       uint8_t ttl, int32_t count)
{
    if (!list || !net_type || !addr_type || !address) return SDP_EINVAL;
    return guarded([&] {
        // The struct declares count before ttl, the reverse of the parameter order, and this
        // initializer goes by the struct.
        list->push_back(sdp_connection{net_type, addr_type, address, count, ttl});
        return SDP_OK;
    });
}

int sdp_bandwidth_add(sdp_bandwidth_list *list, const char *type, uint64_t value)
{
    if (!list || !type) return SDP_EINVAL;
    return guarded([&] {
        list->push_back(sdp_bandwidth{type, value});
        return SDP_OK;
    });
}

// out is optional. The pointer it receives is what sdp_repeat_add needs, and it stays valid while
// further times are added.
int sdp_time_add(sdp_session *s, uint64_t start, uint64_t stop, sdp_time **out)
{
    if (!s) return SDP_EINVAL;
    return guarded([&] {
        s->times.push_back(sdp_time{start, stop, {}});
        if (out) *out = &s->times.back();
        return SDP_OK;
    });
}

int sdp_repeat_add(sdp_time *t, uint64_t interval, uint64_t duration, const char *offsets)
{
    if (!t || !offsets) return SDP_EINVAL;
    return guarded([&] {
        // The repeat is built aside and appended only after every offset has been read, so a bad
        // word leaves t unchanged. "0 25h" gives the offsets 0 and 90000; blank text gives a
        // repeat with no offsets.
        sdp_repeat r{interval, duration, {}};
        std::list<std::string> words;
        split_ws(offsets, words);
        for (const std::string &w : words) {
            uint64_t v;
            if (!sdp_parse_duration(w, v)) return int(SDP_EINVAL);
            r.offsets.push_back(v);
        }
        t->repeats.push_back(std::move(r));
        return int(SDP_OK);
    });
}

int sdp_zone_add(sdp_session *s, uint64_t time, const char *offset)
{
    if (!s || !offset) return SDP_EINVAL;
    return guarded([&] {
        // The offset is stored as text and not parsed, so its sign and unit come back from the
        // writer as they were given.
        s->zones.push_back(sdp_zone{time, offset});
        return SDP_OK;
    });
}

int sdp_key_set(std::optional<sdp_key> *slot, const char *method, const char *key)
{
    if (!slot || !method) return SDP_EINVAL;
    if (*slot) return SDP_EPROTO;
    return guarded([&] {
        sdp_key k{method, {}};
        // Null and empty differ: null leaves the key absent and prints as "k=method", while an
        // empty string is stored and prints as "k=method:".
        if (key) k.key = std::string(key);
        *slot = std::move(k);
        return SDP_OK;
    });
}

// Attributes may repeat and are appended in call order. A null value makes a bare "a=name" line,
// an empty one "a=name:".
int sdp_attribute_add(sdp_attribute_list *list, const char *name, const char *value)
{
    if (!list || !name) return SDP_EINVAL;
    return guarded([&] {
        sdp_attribute a{name, {}};
        if (value) a.value = std::string(value);
        list->push_back(std::move(a));
        return SDP_OK;
    });
}

// port_count must be at least 1, which copy_into has to work around. formats is split at white
// space and may turn out empty; port is stored unchecked.
int sdp_media_add(sdp_session *s, const char *type, int32_t port, int32_t port_count, const char *protocol,
                  const char *formats, sdp_media **out)
{
    if (!s || !type || !protocol || !formats || port_count <= 0) return SDP_EINVAL;
    return guarded([&] {
        sdp_media m;
        m.type = type;
        m.port = port;
        m.port_count = port_count;
        m.protocol = protocol;
        split_ws(formats, m.formats);
        // A plain back pointer to the owning session. It must be set for each session the media
        // belongs to, which is why copying goes through this builder.
        m.session = s;
        s->media.push_back(std::move(m));
        if (out) *out = &s->media.back();
        return SDP_OK;
    });
}

// letter is the line letter of the field. 'v' and 'r' have no case and return SDP_EINVAL; repeats
// go away together with their times under 't'. Clearing an absent field succeeds, and afterwards a
// single field can be set again. Clearing 'a', 'm' or 't' ends the pointers into those lists.
int sdp_session_delete_field(sdp_session *s, char letter)
{
    if (!s) return SDP_EINVAL;
    switch (letter) {
    case 'a': s->attributes.clear(); break;
    case 'b': s->bandwidths.clear(); break;
    case 'c': s->connections.clear(); break;
    case 'e': s->emails.clear(); break;
    case 'i': s->information.clear(); break;
    case 'k': s->key.reset(); break;
    case 'm': s->media.clear(); break;
    case 'o': s->origin.reset(); break;
    case 'p': s->phones.clear(); break;
    case 's': s->name.clear(); break;
    case 't': s->times.clear(); break;
    case 'u': s->uri.clear(); break;
    case 'z': s->zones.clear(); break;
    default: return SDP_EINVAL;
    }
    return SDP_OK;
}

// Takes only the letters a media description can hold next to its own "m=" line.
int sdp_media_delete_field(sdp_media *m, char letter)
{
    if (!m) return SDP_EINVAL;
    switch (letter) {
    case 'a': m->attributes.clear(); break;
    case 'b': m->bandwidths.clear(); break;
    case 'c': m->connections.clear(); break;
    case 'i': m->information.clear(); break;
    case 'k': m->key.reset(); break;
    default: return SDP_EINVAL;
    }
    return SDP_OK;
}

// Finds the element by address, not by content, so e must come from this very list. An equal
// element of another list gives SDP_EINVAL and nothing is removed.
template <typename L, typename T>
static int remove_from(L *list, const T *e)
{
    if (!list || !e) return SDP_EINVAL;
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (&*it == e) {
            // erase destroys the element and invalidates the iterator, so the loop must be left at
            // once.
            list->erase(it);
            return SDP_OK;
        }
    }
    return SDP_EINVAL;
}

int sdp_media_remove(sdp_media_list *list, const sdp_media *m)
{
    return remove_from(list, m);
}

int sdp_attribute_remove(sdp_attribute_list *list, const sdp_attribute *a)
{
    return remove_from(list, a);
}

// ---------------------------------------------------------------- copy

static int copy_common(const sdp_connection_list &c, const sdp_bandwidth_list &b, const std::optional<sdp_key> &k,
                       const sdp_attribute_list &a, sdp_connection_list *dc, sdp_bandwidth_list *db,
                       std::optional<sdp_key> *dk, sdp_attribute_list *da)
{
    // Serves both levels, session and media, through the target pointers. The first builder that
    // fails ends the copy, and what was added before stays in the target.
    int rc = 0;
    for (const sdp_connection &x : c) {
        if ((rc = sdp_connection_add(dc, x.net_type.c_str(), x.addr_type.c_str(), x.address.c_str(), x.ttl, x.count)))
            return rc;
    }
    for (const sdp_bandwidth &x : b) {
        if ((rc = sdp_bandwidth_add(db, x.type.c_str(), x.value))) return rc;
    }
    // An absent key is passed on as null, so "no key" and "empty key" stay distinct in the copy.
    if (k && (rc = sdp_key_set(dk, k->method.c_str(), k->key ? k->key->c_str() : nullptr))) return rc;
    for (const sdp_attribute &x : a) {
        if ((rc = sdp_attribute_add(da, x.name.c_str(), x.value ? x.value->c_str() : nullptr))) return rc;
    }
    return 0;
}

// Expects d to be freshly made, since the single-field builders refuse fields that are already
// set. On an error d stays partly filled and the caller has to free it.
static int copy_into(const sdp_session *s, sdp_session *d)
{
    int rc;
    d->marker = s->marker;
    d->version = s->version;
    if (s->origin) {
        const sdp_origin &o = *s->origin;
        if ((rc = sdp_session_set_origin(d, o.user.c_str(), o.id, o.version, o.net_type.c_str(), o.addr_type.c_str(),
                                         o.address.c_str())))
            return rc;
    }
    // The builder refuses empty text with SDP_EINVAL, so unset fields are skipped here, or a
    // session without a name could not be copied.
    if (!s->name.empty() && (rc = sdp_session_set_name(d, s->name.c_str()))) return rc;
    if (!s->information.empty() && (rc = sdp_set_info(&d->information, s->information.c_str()))) return rc;
    if (!s->uri.empty() && (rc = sdp_session_set_uri(d, s->uri.c_str()))) return rc;
    for (const std::string &e : s->emails) {
        if ((rc = sdp_session_add_email(d, e.c_str()))) return rc;
    }
    for (const std::string &p : s->phones) {
        if ((rc = sdp_session_add_phone(d, p.c_str()))) return rc;
    }
    for (const sdp_time &t : s->times) {
        sdp_time *nt = nullptr;
        if ((rc = sdp_time_add(d, t.start, t.stop, &nt))) return rc;
        for (const sdp_repeat &r : t.repeats) {
            std::string offs;
            // sdp_repeat_add takes text, so the offsets are printed as plain seconds and read back
            // without a unit: 0 and 90000 become "0 90000 ". split_ws ignores the trailing space.
            for (uint64_t o : r.offsets) offs += std::to_string(o) + " ";
            if ((rc = sdp_repeat_add(nt, r.interval, r.duration, offs.c_str()))) return rc;
        }
    }
    for (const sdp_zone &z : s->zones) {
        if ((rc = sdp_zone_add(d, z.time, z.offset.c_str()))) return rc;
    }
    if ((rc = copy_common(s->connections, s->bandwidths, s->key, s->attributes, &d->connections, &d->bandwidths,
                          &d->key, &d->attributes)))
        return rc;
    for (const sdp_media &m : s->media) {
        std::string fmts;
        for (const std::string &f : m.formats) fmts += f + " ";
        sdp_media *nm = nullptr;
        // A parsed "m=" may carry a count of 0, which the builder refuses.
        if ((rc = sdp_media_add(d, m.type.c_str(), m.port, m.port_count > 0 ? m.port_count : 1, m.protocol.c_str(),
                                fmts.c_str(), &nm)))
            return rc;
        // Puts the true count back after 1 was passed in place of a count the builder refuses.
        nm->port_count = m.port_count;
        if (!m.information.empty() && (rc = sdp_set_info(&nm->information, m.information.c_str()))) return rc;
        if ((rc = copy_common(m.connections, m.bandwidths, m.key, m.attributes, &nm->connections, &nm->bandwidths,
                              &nm->key, &nm->attributes)))
            return rc;
    }
    return 0;
}

sdp_session *sdp_session_copy(const sdp_session *session)
{
    if (!session) return nullptr;
    sdp_session *d = nullptr;
    try {
        d = sdp_session_new();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
    // A partial copy is not handed out: any builder error frees it and the caller gets null
    // without the reason.
    if (copy_into(session, d) != 0) {
        sdp_session_free(d);
        return nullptr;
    }
    return d;
}

// ---------------------------------------------------------------- writer

namespace {

struct Out {
    std::string text;
    // The member function's hidden this is argument 1, so the format string is 2 and the values
    // start at 3.
    void f(const char *fmt, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list ap, ap2;
        va_start(ap, fmt);
        // The first vsnprintf uses up ap, so the second pass needs its own copy of the arguments.
        va_copy(ap2, ap);
        int n = vsnprintf(nullptr, 0, fmt, ap);
        va_end(ap);
        if (n > 0) {
            size_t at = text.size();
            // vsnprintf also writes a NUL, so one extra character is reserved and then cut off.
            // With 5 characters held and n = 3, the text grows to 9, is written from index 5 and
            // shrinks to 8.
            text.resize(at + size_t(n) + 1);
            vsnprintf(&text[at], size_t(n) + 1, fmt, ap2);
            text.resize(at + size_t(n));
        }
        va_end(ap2);
    }
};

const char kEnd[] = "\r\n";

// count selects the suffix. An IP4 address with ttl 127 gets "/127/3" for count 3, "/127" for
// count 1 and nothing for count 0. IP6 has no ttl part and gets "/count" only above 1. Other
// address types are printed bare.
void write_connections(Out &o, const sdp_connection_list &list)
{
    for (const sdp_connection &c : list) {
        const char *nt = c.net_type.c_str(), *at = c.addr_type.c_str(), *ad = c.address.c_str();
        if (ieq(c.addr_type, "IP4") && c.count > 1) {
            o.f("c=%s %s %s/%d/%d%s", nt, at, ad, c.ttl, c.count, kEnd);
        } else if (ieq(c.addr_type, "IP4") && c.count == 1) {
            o.f("c=%s %s %s/%d%s", nt, at, ad, c.ttl, kEnd);
        } else if (ieq(c.addr_type, "IP6") && c.count > 1) {
            o.f("c=%s %s %s/%d%s", nt, at, ad, c.count, kEnd);
        } else {
            o.f("c=%s %s %s%s", nt, at, ad, kEnd);
        }
    }
}

// The session passes a null b because its bandwidths go before the times; a media description
// prints them here, directly ahead of its key.
void write_tail(Out &o, const sdp_bandwidth_list *b, const std::optional<sdp_key> *k, const sdp_attribute_list &a)
{
    if (b) {
        for (const sdp_bandwidth &x : *b) o.f("b=%s%c%llu%s", x.type.c_str(), ':', (unsigned long long)x.value, kEnd);
    }
    if (k && *k) {
        if ((*k)->key) o.f("k=%s%c%s%s", (*k)->method.c_str(), ':', (*k)->key->c_str(), kEnd);
        else o.f("k=%s%s", (*k)->method.c_str(), kEnd);
    }
    for (const sdp_attribute &x : a) {
        if (x.value) o.f("a=%s%c%s%s", x.name.c_str(), ':', x.value->c_str(), kEnd);
        else o.f("a=%s%s", x.name.c_str(), kEnd);
    }
}

}  // namespace

char *sdp_session_to_str(const sdp_session *s, int *code)
{
    // code is optional, so each write to it is guarded.
    if (code) *code = SDP_OK;
    if (!s) {
        if (code) *code = SDP_EINVAL;
        return nullptr;
    }
    try {
        Out o;
        // The lines from here on follow the order Parser::allowed accepts, at both levels; moving
        // one would make the parser report an order fault on this text.
        o.f("v=%d%s", s->version, kEnd);
        if (s->origin) {
            const sdp_origin &x = *s->origin;
            o.f("o=%s %llu %llu %s %s %s%s", x.user.c_str(), (unsigned long long)x.id, (unsigned long long)x.version,
                x.net_type.c_str(), x.addr_type.c_str(), x.address.c_str(), kEnd);
        }
        if (!s->name.empty()) o.f("s=%s%s", s->name.c_str(), kEnd);
        if (!s->information.empty()) o.f("i=%s%s", s->information.c_str(), kEnd);
        if (!s->uri.empty()) o.f("u=%s%s", s->uri.c_str(), kEnd);
        for (const std::string &e : s->emails) o.f("e=%s%s", e.c_str(), kEnd);
        for (const std::string &p : s->phones) o.f("p=%s%s", p.c_str(), kEnd);
        write_connections(o, s->connections);
        for (const sdp_bandwidth &x : s->bandwidths)
            o.f("b=%s%c%llu%s", x.type.c_str(), ':', (unsigned long long)x.value, kEnd);
        for (const sdp_time &t : s->times) {
            o.f("t=%llu %llu%s", (unsigned long long)t.start, (unsigned long long)t.stop, kEnd);
            for (const sdp_repeat &r : t.repeats) {
                o.f("r=%llu %llu", (unsigned long long)r.interval, (unsigned long long)r.duration);
                for (uint64_t off : r.offsets) o.f(" %llu", (unsigned long long)off);
                o.f("%s", kEnd);
            }
        }
        bool first = true;
        for (const sdp_zone &z : s->zones) {
            // All zones share one line: only the first pair carries "z=", the others begin with a
            // space. (100, "-1h") and (200, "0") give "z=100 -1h 200 0".
            o.f(first ? "z=%llu %s" : " %llu %s", (unsigned long long)z.time, z.offset.c_str());
            first = false;
        }
        if (!s->zones.empty()) o.f("%s", kEnd);
        write_tail(o, nullptr, &s->key, s->attributes);
        for (const sdp_media &m : s->media) {
            // A count of 1 is left out, as the parser assumes it when there is no slash. Any other
            // value is printed, including 0, as in "5000/0".
            if (m.port_count == 1) o.f("m=%s %d %s", m.type.c_str(), m.port, m.protocol.c_str());
            else o.f("m=%s %d/%d %s", m.type.c_str(), m.port, m.port_count, m.protocol.c_str());
            for (const std::string &f : m.formats) o.f(" %s", f.c_str());
            o.f("%s", kEnd);
            if (!m.information.empty()) o.f("i=%s%s", m.information.c_str(), kEnd);
            write_connections(o, m.connections);
            write_tail(o, &m.bandwidths, &m.key, m.attributes);
        }
        // Keeps the length including its NUL within the range of an int.
        if (o.text.size() >= size_t(INT_MAX)) {
            if (code) *code = SDP_EINVAL;
            return nullptr;
        }
        char *buf = static_cast<char *>(malloc(o.text.size() + 1));
        // Joins the handler below, so a failed malloc and a failed string growth report the same
        // code.
        if (!buf) throw std::bad_alloc();
        memcpy(buf, o.text.c_str(), o.text.size() + 1);
        return buf;
    } catch (const std::bad_alloc &) {
        if (code) *code = SDP_ENOMEM;
        return nullptr;
    }
}
