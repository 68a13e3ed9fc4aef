/*
 * Checks how command-line words become the stream table: names to size indexes and payload
 * numbers, options to integers, and the per-stream lists to heap-allocated entries that the tests
 * release with free. The later tests publish such a table through the global gStreamTable and
 * query it, then check the port and size-index helpers. Calls that end the process run under
 * EXPECT_EXIT, in a child process, so the test program itself survives.
 */
#include "parse_cla.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "logger.h"
#include "argv.h"
#include "stderr_capture.h"

namespace {

TEST(PicSize, NamesAndEdges)
{
    // Two indexes may share one name, so a name does not identify its index. The last named index
    // is 22, and 23 already falls back to the unknown text.
    EXPECT_STREQ(GetPicSizeName(1), GetPicSizeName(3));
    EXPECT_STREQ(GetPicSizeName(22), "BUTTER");
    EXPECT_STREQ(GetPicSizeName(23), "Unknown!");
    EXPECT_STREQ(GetPicSizeName(7), "1080P_1920x1080");
}

TEST(PicSize, WordsPickFirstContainingName)
{
    // A word matches the first name that contains it, so a short word can land earlier than a full
    // one: "720" gives 4, while "720P" gives 6. Reordering the names would change these results.
    struct { const char *word; int32_t index; } cases[] = {
        {"720", 4}, {"640", 1}, {"1080", 7}, {"720P", 6}, {"VGA", 2}, {"CIF", 0}, {"3840x2160", 16},
    };
    for (auto &c : cases) EXPECT_EQ(ParsePicSize(c.word), c.index) << c.word;
}

// An exit handler that changes the status: the usage exits must not run
// them (the D-Bus thread is already up when the command line is read).
void ExitHandlerChangesStatus() { _exit(7); }

TEST(PicSize, UnknownWordExits1)
{
    EXPECT_EXIT(ParsePicSize("999P"), testing::ExitedWithCode(1), "Can not parse resolution: 999P");
    EXPECT_EXIT(ParseStreamFormat("vp8"), testing::ExitedWithCode(1), "Can not parse format: vp8");
}

TEST(PicSize, UsageExitsRunNoExitHandlers)
{
    Argv a({"orvenna", "-streams", "1", "-port", "5"});
    // The comma expression registers the handler inside the child before the call under test. If
    // the exit ran handlers, _exit(7) would replace the expected status 1.
    EXPECT_EXIT((atexit(ExitHandlerChangesStatus), ParsePicSize("999P")), testing::ExitedWithCode(1), "");
    EXPECT_EXIT((atexit(ExitHandlerChangesStatus), ParseStreamFormat("vp8")), testing::ExitedWithCode(1), "");
    EXPECT_EXIT((atexit(ExitHandlerChangesStatus), ParseStreamLists(a.argc(), a.argv(), 1)),
                testing::ExitedWithCode(1), "");
}

TEST(StreamFormat, AcceptedWords)
{
    struct { const char *word; int32_t payload; } cases[] = {
        {"h264", 96}, {"H264", 96}, {"h265", 265}, {"H265", 265},
        {"jpeg", 26}, {"JPEG", 26}, {"mjpeg", 1002}, {"MJPEG", 1002},
    };
    for (auto &c : cases) EXPECT_EQ(ParseStreamFormat(c.word), c.payload) << c.word;
}

TEST(IntOption, ScanRules)
{
    // The raw value comes back without a range check: 65590 stays 65590 here, and
    // RtspPortFromOption narrows it later. A non-numeric value gives 0, which differs from the -1
    // for an absent option or value.
    Argv a({"orvenna", "-port", "65590", "-md", "1", "-x", "abc", "-last"});
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "port"), 65590);
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "md"), 1);
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "x"), 0);       // not a number
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "last"), -1);   // no value word
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "streams"), -1);
    EXPECT_EQ(GetIntOption(a.argc(), a.argv(), "Port"), -1);   // case-sensitive
}

TEST(StreamLists, TwoH264)
{
    // The lists pair up by position: entry 0 takes 720P and the first h264, entry 1 takes VGA and
    // the second.
    Argv a({"orvenna", "-streams", "2", "-r", "720P", "VGA", "-f", "h264", "h264"});
    StreamEntry *e = ParseStreamLists(a.argc(), a.argv(), 2);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0].payload, 96);
    EXPECT_EQ(e[0].picSize, 6);
    EXPECT_EQ(e[1].payload, 96);
    EXPECT_EQ(e[1].picSize, 2);
    free(e);
}

TEST(StreamLists, ShortListGivesNoTable)
{
    LogSetLevel(0);
    // Only -r is short, with two values for three streams. That alone rejects the whole table,
    // although -f is complete.
    Argv a({"orvenna", "-streams", "3", "-r", "720P", "VGA", "-f", "h264", "mjpeg", "h264"});
    StderrCapture cap;
    EXPECT_EQ(ParseStreamLists(a.argc(), a.argv(), 3), nullptr);
    std::string out = cap.Text();
    EXPECT_NE(out.find("Not enough parameters for 3 streams count!!!\n"), std::string::npos) << out;
}

TEST(StreamLists, TrailingOptionKeepsEntriesSoFar)
{
    LogSetLevel(0);
    Argv a({"orvenna", "-streams", "1", "-r", "720P", "-f"});
    StderrCapture cap;
    StreamEntry *e = ParseStreamLists(a.argc(), a.argv(), 1);
    std::string out = cap.Text();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0].picSize, 6);
    // The -f list has no value, so the payload stays 0 while the size already read from -r is
    // kept.
    EXPECT_EQ(e[0].payload, 0);
    EXPECT_NE(out.find("Find incomplete CLA input for parameter: -f. Skip this...\n"), std::string::npos) << out;
    free(e);
}

TEST(StreamLists, ExtraValuesAreIgnored)
{
    LogSetLevel(0);
    Argv a({"orvenna", "-streams", "1", "-r", "720P", "VGA", "CIF", "-f", "h264", "h264"});
    StderrCapture cap;
    StreamEntry *e = ParseStreamLists(a.argc(), a.argv(), 1);
    std::string out = cap.Text();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0].picSize, 6);
    EXPECT_EQ(e[0].payload, 96);
    // One WARN per list that runs over.
    EXPECT_NE(out.find("\033[33mWARN "), std::string::npos) << out;
    // With one stream, VGA is the first surplus size and is reported. CIF comes after it and must
    // not appear, which keeps the output to one warning per list.
    EXPECT_EQ(out.find("CIF"), std::string::npos) << out;
    EXPECT_NE(out.find("VGA"), std::string::npos) << out;
    free(e);
}

TEST(StreamLists, UnlistedOptionIsUsageError)
{
    for (const char *opt : {"-port", "-auEnc", "-auDec", "-nr"}) {
        // GetIntOption finds -port without trouble, but the list parser exits with the usage text
        // when it meets these options.
        Argv a({"orvenna", "-streams", "1", opt, "5", "-r", "720P", "-f", "h264"});
        EXPECT_EXIT(ParseStreamLists(a.argc(), a.argv(), 1), testing::ExitedWithCode(1), "Usage: orvenna") << opt;
    }
}

TEST(StreamTable, DefaultAndLookups)
{
    StreamEntry *e = NewDefaultStreamTable();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e[0].payload, 96);
    EXPECT_EQ(e[0].picSize, 6);
    EXPECT_EQ(e[1].payload, 1002);
    EXPECT_EQ(e[1].picSize, 6);
    EXPECT_EQ(e[2].payload, 96);
    EXPECT_EQ(e[2].picSize, 2);
    // Channel numbers equal to the row indexes make the lookup results below readable as rows.
    for (int i = 0; i < 3; i++) e[i].vencChn = i;

    EXPECT_EQ(GetStreamTable(), nullptr);  // unpublished: lookups see no table
    EXPECT_EQ(FindSnapStream(0), -1);
    // The global keeps pointing at e after this test, so freeing e here would leave a dangling
    // table.
    gStreamTable = {e, 3, 0, 0};
    PublishStreamTable();
    EXPECT_EQ(GetVencChnByPayload(1002), 1);
    EXPECT_EQ(GetJpegVencChn(), -1);
    EXPECT_EQ(FindSnapStream(0), 1);
    EXPECT_EQ(FindSnapStream(1), -1);

    UpdateLargestVideoSize();
    EXPECT_EQ(gStreamTable.largestWidth, 0u);  // widths not filled yet
    e[0].width = 1280; e[0].height = 720;
    // Row 1 gets no size, and the smallest size is still expected to be 640x480 from row 2.
    e[2].width = 640; e[2].height = 480;
    UpdateLargestVideoSize();
    EXPECT_EQ(gStreamTable.largestWidth, 1280u);
    EXPECT_EQ(gStreamTable.largestHeight, 720u);
    VideoSize s = GetSmallestVideoSize();
    EXPECT_EQ(s.width, 640u);
    EXPECT_EQ(s.height, 480u);
}

TEST(PortOption, Rules)
{
    // Only the low 16 bits of a positive value count: 65590 - 65536 = 54. Values below 1, and
    // those whose low bits are 0 such as 131072, give the default 554.
    struct { int32_t value; int32_t port; } cases[] = {
        {-1, 554}, {0, 554}, {-5, 554}, {1, 1}, {554, 554}, {8554, 8554},
        {65535, 65535}, {65536, 554}, {65590, 54}, {131072, 554}, {INT32_MAX, 65535},
    };
    for (auto &c : cases) EXPECT_EQ(RtspPortFromOption(c.value), c.port) << c.value;
}

TEST(SizeIndex, LargestAndSmallest)
{
    VideoSize list[] = {{640, 480}, {1920, 1080}, {1280, 720}};
    EXPECT_EQ(GetLargestSizeIndex(list, 3), 1);
    EXPECT_EQ(GetSmallestSizeIndex(list, 3), 0);
    // An empty list also gives 0, so the caller must check the count before using the index.
    EXPECT_EQ(GetLargestSizeIndex(list, 0), 0);
    EXPECT_EQ(GetSmallestSizeIndex(list, 0), 0);
}

}  // namespace
