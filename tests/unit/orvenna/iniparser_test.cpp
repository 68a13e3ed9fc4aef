/*
 * Checks INI parsing, lookup, editing and writing, mostly on text held in memory. The table test
 * parses each sample, flattens the occupied dictionary slots with EntriesOf and compares entries
 * and comments in order. The writer tests build the expected column layout with Pad and Item, then
 * parse the written text again to show that nothing is lost and that a second write gives the same
 * bytes. Dictionaries live in an IniPtr for the length of a test, and output captures are created
 * before the call whose messages they collect.
 */
#include "iniparser.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "stderr_capture.h"

namespace {

// An item's key is "section:item", while a section is stored under its bare name. A null value
// therefore marks a section, and "" marks an item with nothing after its name or '='. In results
// from EntriesOf, value points into the dictionary, so the dictionary must outlive the entry.
struct Entry {
    std::string key;
    const char *value;  // nullptr: a section entry
};
struct Comment {
    uint8_t kind;
    std::string owner;  // key whose hash owns it; "" for the top of the file
    // Null for a kept blank line, which has a kind and an owner but no text.
    const char *text;
};
struct ParseCase {
    const char *name;
    std::string text;
    std::vector<Entry> entries;
    std::vector<Comment> comments;
};

// Must stay above kParseCases: objects in one source file are initialised in order, and the table
// copies this string.
const std::string kLong(10000, 'z');

// A comment belongs to the entry last seen before it, or to the top of the file if there is none.
// An unquoted value keeps '#', so "v # c" is all value, but after a closing quote or a section
// header '#' starts a comment just as ';' does. The NUL row passes its length, 17, because
// building a string from the bare literal would stop at the NUL and lose "j = 2" before the parser
// saw it.
const ParseCase kParseCases[] = {
    {"section, plain item, quoted item with trailing comment, comment line",
     "[a]\nx = 1\ny = \"two words\" ;c\n;after\n",
     {{"a", nullptr}, {"a:x", "1"}, {"a:y", "two words"}},
     {{INI_COMMENT_TRAILING, "a:y", ";c"}, {INI_COMMENT_LINE, "a:y", ";after"}}},
    {"semicolon starts a trailing comment", "[s]\nk = v ;c\n", {{"s", nullptr}, {"s:k", "v"}},
     {{INI_COMMENT_TRAILING, "s:k", ";c"}}},
    {"hash sign is part of the value", "[s]\nk = v # c\n", {{"s", nullptr}, {"s:k", "v # c"}}, {}},
    {"empty values", "[s]\nk =\nj\nq = \"\"\nr = ''\n",
     {{"s", nullptr}, {"s:k", ""}, {"s:j", ""}, {"s:q", ""}, {"s:r", ""}}, {}},
    {"value that starts with a semicolon", "[s]\nk = ;only\n", {{"s", nullptr}, {"s:k", ""}},
     {{INI_COMMENT_TRAILING, "s:k", ";only"}}},
    {"quotes keep separators", "[s]\nk = \"a;b#c\"\nm = 'x y' #t\n",
     {{"s", nullptr}, {"s:k", "a;b#c"}, {"s:m", "x y"}}, {{INI_COMMENT_TRAILING, "s:m", "#t"}}},
    {"key before any section", "k = 1\n;c\n[s]\n", {{":k", "1"}, {"s", nullptr}},
     {{INI_COMMENT_LINE, ":k", ";c"}}},
    {"comments at the top and indented", "# top\n[s]\n  ; in\n", {{"s", nullptr}},
     {{INI_COMMENT_LINE, "", "# top"}, {INI_COMMENT_INDENTED, "s", "; in"}}},
    {"section header with trailing comment and without bracket", "[s] ;sc\n[t\n",
     {{"s", nullptr}, {"t", nullptr}}, {{INI_COMMENT_TRAILING, "s", ";sc"}}},
    {"CRLF blank line is kept, LF blank line disappears", "[s]\r\n\r\nk = 1\r\n\n",
     {{"s", nullptr}, {"s:k", "1"}}, {{INI_COMMENT_BLANK, "s", nullptr}}},
    {"line starting with '=' is unreadable", "[s]\n= 5\n", {{"s", nullptr}},
     {{INI_COMMENT_BLANK, "s", nullptr}}},
    {"backslash joins lines", "[s]\nk = a\\\nb\n", {{"s", nullptr}, {"s:k", "ab"}}, {}},
    {"open continuation at the end is dropped", "[s]\nk = a\\", {{"s", nullptr}}, {}},
    {"line too long is skipped whole", "[s]\nk = " + kLong + "\nj = 2\n", {{"s", nullptr}, {"s:j", "2"}}, {}},
    {"last value wins, repeated section changes nothing, case kept", "[S]\nk = 1\n[S]\nk = 2\nK = 3\n",
     {{"S", nullptr}, {"S:k", "2"}, {"S:K", "3"}}, {}},
    {"text ends at the first NUL", std::string("[s]\nk = 1\n\0j = 2\n", 17), {{"s", nullptr}, {"s:k", "1"}}, {}},
};

std::vector<Entry> EntriesOf(const IniDictionary *d)
{
    std::vector<Entry> out;
    // The bound is capacity, not count, since free slots are recognised by their null key and
    // skipped. Slot order is the order the table expects.
    for (int32_t i = 0; i < d->capacity; i++)
        if (d->key[i]) out.push_back({*d->key[i], d->value[i] ? d->value[i]->c_str() : nullptr});
    return out;
}

TEST(IniParser, ParseTable)
{
    for (const auto &c : kParseCases) {
        SCOPED_TRACE(c.name);
        StderrCapture err;
        IniPtr d(IniParseText("t.ini", c.text));
        ASSERT_TRUE(d);
        auto got = EntriesOf(d.get());
        // Fatal on a mismatch, because the loop below indexes both vectors with one counter.
        ASSERT_EQ(got.size(), c.entries.size());
        // The dictionary's count includes section entries: one section with two items gives 3.
        EXPECT_EQ(d->count, static_cast<int32_t>(c.entries.size()));
        for (size_t i = 0; i < got.size(); i++) {
            EXPECT_EQ(got[i].key, c.entries[i].key);
            if (c.entries[i].value == nullptr)
                EXPECT_EQ(got[i].value, nullptr) << got[i].key;
            else
                EXPECT_STREQ(got[i].value, c.entries[i].value) << got[i].key;
        }
        std::vector<const IniComment *> comments;
        // The comment list can hold unused slots, which must be left out before positions are
        // compared.
        for (const auto &k : d->comments)
            if (k.kind != INI_COMMENT_FREE) comments.push_back(&k);
        ASSERT_EQ(comments.size(), c.comments.size());
        for (size_t i = 0; i < comments.size(); i++) {
            EXPECT_EQ(comments[i]->kind, c.comments[i].kind);
            // A comment stores its owner as a hash, so the expected key is hashed too. The top of
            // the file has its own marker and is not the hash of an empty key.
            EXPECT_EQ(comments[i]->owner, c.comments[i].owner.empty() ? INI_OWNER_TOP : IniHash(c.comments[i].owner));
            if (c.comments[i].text == nullptr)
                EXPECT_FALSE(comments[i]->text);
            else
                EXPECT_EQ(comments[i]->text.value_or("<none>"), c.comments[i].text);
        }
    }
}

TEST(IniParser, LineTooLongNamesFileAndLine)
{
    StderrCapture err;
    IniPtr d(IniParseText("long.ini", "[s]\nk = " + kLong + "\n"));
    ASSERT_TRUE(d);
    std::string text = err.Text();
    // The message gives the file name passed in, the line number counted from 1, and the start of
    // the rejected line. Only the first characters of that line are checked.
    EXPECT_NE(text.find("iniparser: input line too long in long.ini (2):k = zzz"), std::string::npos);
    EXPECT_EQ(IniFindEntry(d.get(), "s:k"), 0);
}

TEST(IniParser, Getters)
{
    // Integers follow C prefixes, so 0x10 reads as 16 and 010 as 8. The defaults used below differ
    // from the expected values, which makes an unwanted fallback visible.
    IniPtr d(IniParseText("g.ini", "[s]\nhex = 0x10\noct = 010\nb1 = yes\nb0 = False\nbx = maybe\nf = 2.5\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(IniGetInt(d.get(), "s:hex", -1), 16);
    EXPECT_EQ(IniGetInt(d.get(), "s:oct", -1), 8);
    EXPECT_EQ(IniGetInt(d.get(), "s", -7), -7);  // a section has no value
    EXPECT_EQ(IniGetInt(d.get(), "s:absent", -9), -9);
    EXPECT_EQ(IniGetBool(d.get(), "s:b1", 5), 1);
    EXPECT_EQ(IniGetBool(d.get(), "s:b0", 5), 0);
    // An unrecognised word returns the caller's default as it is, here 5, not reduced to 0 or 1.
    EXPECT_EQ(IniGetBool(d.get(), "s:bx", 5), 5);
    EXPECT_DOUBLE_EQ(IniGetDouble(d.get(), "s:f", 0), 2.5);
    // The default is for absent keys only. A section is present with a null value, so null comes
    // back and callers must be ready for it.
    EXPECT_EQ(IniGetString(d.get(), "s", "def"), nullptr);
    EXPECT_STREQ(IniGetString(d.get(), "s:nope", "def"), "def");
    EXPECT_EQ(IniFindEntry(d.get(), "s:hex"), 1);
    EXPECT_EQ(IniFindEntry(d.get(), "S:hex"), 0);
}

TEST(IniParser, ThousandKeysGrowTheTable)
{
    std::string text = "[big]\n";
    for (int i = 0; i < 1000; i++) text += "key" + std::to_string(i) + " = " + std::to_string(i * 3) + "\n";
    IniPtr d(IniParseText("big.ini", text));
    ASSERT_TRUE(d);
    // 1000 items plus the entry for [big] itself; the section's key count further down leaves that
    // entry out and gives 1000.
    EXPECT_EQ(d->count, 1001);
    EXPECT_GE(d->capacity, 1001);
    for (int i = 0; i < 1000; i += 37) EXPECT_EQ(IniGetInt(d.get(), ("big:key" + std::to_string(i)).c_str(), -1), i * 3);
    EXPECT_EQ(IniSectionKeyCount(d.get(), "big"), 1000);
}

TEST(IniParser, SectionsAndKeys)
{
    IniPtr d(IniParseText("s.ini", "[one]\na = 1\n[two]\nb = 2\nc = 3\n"));
    ASSERT_TRUE(d);
    EXPECT_EQ(IniSectionCount(d.get()), 2);
    EXPECT_STREQ(IniSectionName(d.get(), 1), "two");
    EXPECT_EQ(IniSectionName(d.get(), 2), nullptr);
    // Deliberately smaller than the two keys in [two], so the result shows that the call stops at
    // the array size and returns the number stored.
    const char *keys[1] = {};
    // Listing the keys also prints each stored one to standard output, hence the capture.
    StdoutCapture out;
    EXPECT_EQ(IniSectionKeys(d.get(), "two", keys, 1), 1);  // never past the array
    EXPECT_STREQ(keys[0], "two:b");
    EXPECT_EQ(out.Text(), "keys[0]:two:b\n");

    IniUnsetEntry(d.get(), "two:b");
    EXPECT_EQ(IniFindEntry(d.get(), "two:b"), 0);
    // Adding takes section and item separately, whereas lookup and removal take the joined "two:b"
    // form.
    EXPECT_EQ(IniSet(d.get(), "two", "d", "4"), 0);
    EXPECT_EQ(IniGetInt(d.get(), "two:d", 0), 4);
}

std::string Pad(std::string s, size_t width)
{
    // Longer text is returned whole, never cut.
    if (s.size() < width) s.append(width - s.size(), ' ');
    return s;
}
std::string Item(const std::string &k, const std::string &v)
{
    // The line is 30 + 4 + 15 + 1 = 50 characters before the newline, so substr(0, 50) in the
    // tests drops just the newline and lets a trailing comment follow. The value is padded inside
    // its quotes, so reading it back depends on the parser removing trailing spaces.
    return Pad(k, 30) + " = \"" + Pad(v, 15) + "\"\n";
}

TEST(IniWriter, GoldenText)
{
    const std::string in = "; top comment\n[main]\nx = 1\ny = \"two words\" ;c\n;after\n\n  ; indented\n"
                           "[second] ;sc\nk = v\n\r\n";
    IniPtr d(IniParseText("w.ini", in));
    ASSERT_TRUE(d);
    // Headers are padded to 49 characters, even without a comment, and indented comments are moved
    // to 50 spaces. The plain blank line vanishes, while the CRLF one is written back as CRLF.
    const std::string want = "; top comment\n" + Pad("[main]", 49) + "\n" + Item("x", "1") +
                             Item("y", "two words").substr(0, 50) + ";c\n" + ";after\n" + std::string(50, ' ') +
                             "; indented\n" + Pad("[second]", 49) + ";sc\n" + Item("k", "v") + "\r\n";
    EXPECT_EQ(IniFormatIni(d.get()), want);
}

TEST(IniWriter, LongSectionNameAndSectionlessItems)
{
    // With brackets the header is 52 characters, past the 49 of padding, so it must come out whole
    // with no spaces added.
    const std::string name(50, 'n');
    IniPtr d(IniParseText("w.ini", "k = 1\n;c\n[" + name + "]\nj = 2\n"));
    ASSERT_TRUE(d);
    const std::string want = Item("k", "1") + ";c\n[" + name + "]\n" + Item("j", "2");
    EXPECT_EQ(IniFormatIni(d.get()), want);

    // Without any section the items come back without the colon.
    IniPtr flat(IniParseText("f.ini", "a = 1\nb = two ;x\n"));
    ASSERT_TRUE(flat);
    EXPECT_EQ(IniFormatIni(flat.get()), Item("a", "1") + Item("b", "two").substr(0, 50) + ";x\n");
}

TEST(IniWriter, ReloadIsEqualAndStable)
{
    const std::string in = "# head\nloose = 7 ;l\n[a]\nx = 1\n  ; ind\ny = \"q w\" ;c\n[b] #sc\n\r\nz = 0x10\n";
    IniPtr first(IniParseText("r.ini", in));
    ASSERT_TRUE(first);
    const std::string once = IniFormatIni(first.get());
    IniPtr second(IniParseText("r.ini", once));
    ASSERT_TRUE(second);
    auto a = EntriesOf(first.get()), b = EntriesOf(second.get());
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        EXPECT_EQ(a[i].key, b[i].key);
        EXPECT_STREQ(a[i].value ? a[i].value : "<null>", b[i].value ? b[i].value : "<null>");
    }
    // Compared with the first output, not with the input, whose spacing the writer changes.
    EXPECT_EQ(IniFormatIni(second.get()), once);

    // Through a real file as well.
    char path[] = "/tmp/ini_writer_XXXXXX";
    int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    // The stream takes over the descriptor, so fclose closes both; it also flushes the text, which
    // must happen before IniLoad opens the path.
    FILE *f = fdopen(fd, "w");
    IniDumpIni(first.get(), f);
    fclose(f);
    IniPtr third(IniLoad(path));
    // Removed before the assertion, so that a failed load leaves no file behind.
    unlink(path);
    ASSERT_TRUE(third);
    EXPECT_EQ(IniFormatIni(third.get()), once);
}

TEST(IniParser, LoadFailures)
{
    StderrCapture err;
    EXPECT_EQ(IniLoad("/nonexistent/dir/x.ini"), nullptr);
    EXPECT_NE(err.Text().find("iniparser: cannot open /nonexistent/dir/x.ini\n"), std::string::npos);
}

TEST(IniParser, DebugListings)
{
    IniPtr d(IniParseText("d.ini", "[s]\nk = v\n"));
    ASSERT_TRUE(d);
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    IniDump(d.get(), f);
    IniDictDump(d.get(), f);
    IniPtr empty(IniDictNew(0));
    IniDictDump(empty.get(), f);
    // open_memstream guarantees buf and len only after a flush or close, so the stream is closed
    // before they are read. The buffer then belongs to the test, which frees it.
    fclose(f);
    EXPECT_EQ(std::string(buf, len), "[s]=UNDEF\n[s:k]=[v]\n                   s\t[UNDEF]\n                 s:k\t[v]\n"
                                     "empty dictionary\n");
    free(buf);
}

}  // namespace
