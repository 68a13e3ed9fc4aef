// Scene tuning in the running program: started after the pipeline with the built-in sets, its
// threads by name, the static settings visible through get_picture, paused and ended at the stop;
// the exposure, gamma, noise reduction and 3DNR following the emulated scene's light and ISO.
#include <signal.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

using namespace harness;

namespace {

std::string ThreadNames(Sandbox &sb)
{
    return sb.Exec({"sh", "-c", "cat /proc/[0-9]*/task/*/comm 2>/dev/null"}, 10s).out;
}

TEST(SceneAuto, StartsWithTheProgramAndStopsWithIt)
{
    Sandbox sb;
    ASSERT_TRUE(sb.Start({Orvenna(), "-loglevel", "info"}));
    ASSERT_TRUE(sb.WaitStderr("The sceneauto is started", 60s)) << sb.Stderr();
    EXPECT_TRUE(sb.WaitSyslog("The sceneauto is started", 10s)) << sb.Syslog();

    std::string names;
    EXPECT_TRUE(WaitFor([&] {
        names = ThreadNames(sb);
        return names.find("HI_SCENE_Normal") != std::string::npos &&
               names.find("HI_SCENE_Lumina") != std::string::npos && names.find("hi_AutoVenc") != std::string::npos;
    }, 20s)) << names;
    EXPECT_EQ(names.find("HI_SCENE_NotLin"), std::string::npos) << "linear mode has no WDR thread";

    // The static exposure settings of the built-in set.
    std::string picture;
    EXPECT_TRUE(WaitFor([&] {
        picture = CameraCommand(sb, R"({"command":"get_picture"})");
        return picture.find("\"u8Speed\":64") != std::string::npos;
    }, 20s)) << picture;
    EXPECT_NE(picture.find("\"u8Tolerance\":2"), std::string::npos) << picture;

    sb.Signal(SIGTERM);
    EXPECT_EQ(sb.Wait(30s), 0) << sb.Stderr();
    EXPECT_NE(sb.Stderr().find("The sceneauto is pause."), std::string::npos);
}

// A JSON member's integer value in a reply ("\"NAME\":V"); -1 when absent.
long JsonInt(const std::string &text, const std::string &name)
{
    size_t at = text.find("\"" + name + "\":");
    if (at == std::string::npos) return -1;
    return strtol(text.c_str() + at + name.size() + 3, nullptr, 10);
}

// A "key=a,b,c" list of a platform record line.
std::vector<long> RecordList(const std::string &record, const std::string &key)
{
    std::vector<long> v;
    size_t at = record.find(" " + key + "=");
    if (at == std::string::npos) return v;
    std::istringstream in(record.substr(at + key.size() + 2));
    std::string item;
    std::getline(in, item, ' ');
    std::istringstream items(item);
    while (std::getline(items, item, ',')) v.push_back(strtol(item.c_str(), nullptr, 10));
    return v;
}

std::vector<std::string> Lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

struct SceneCamera {
    DeviceDir dev{"control_socket=1\nbrightness=2000\n", "scene"};
    std::unique_ptr<Sandbox> sb;

    SceneCamera()
    {
        SandboxOptions opts;
        opts.deviceDir = dev.Path();
        sb = std::make_unique<Sandbox>(opts);
        EXPECT_TRUE(sb->Start({Orvenna(), "-loglevel", "info"}));
    }
    ~SceneCamera() { sb->Stop(); }
    std::string Ctl(const std::string &request) { return PlatformControl(*sb, request); }
    std::string Picture() { return CameraCommand(*sb, R"({"command":"get_picture"})"); }
    // The platform's calls after the last test line starting with `marker`.
    std::vector<std::string> CallsSince(const std::string &marker, const std::string &op)
    {
        std::vector<std::string> all = Lines(Ctl("calllog")), out;
        for (const auto &l : all) {
            if (l.rfind(marker, 0) == 0) out.clear();
            else if (l.rfind(op + " ", 0) == 0 || l == op) out.push_back(l);
        }
        return out;
    }
    bool ExposureIs(long comp, long offset, Duration limit, std::string *last)
    {
        return WaitFor([&] {
            *last = Picture();
            return JsonInt(*last, "u8Compensation") == comp && JsonInt(*last, "u8MaxHistOffset") == offset;
        }, limit);
    }
};

long GammaPoint64(const std::string &line)
{
    size_t at = line.find("p64=");
    return at == std::string::npos ? -1 : strtol(line.c_str() + at + 4, nullptr, 10);
}

TEST(SceneAuto, BrightToVeryDarkMovesExposureGammaAndNoiseReduction)
{
    SceneCamera cam;
    ASSERT_TRUE(cam.sb->WaitStderr("The sceneauto is started", 60s)) << cam.sb->Stderr();

    // Bright scene: the lowest exposure level of the built-in set, gamma table 0, NR row 0.
    std::string picture, record;
    ASSERT_TRUE(cam.ExposureIs(60, 10, 60s, &picture)) << picture;
    EXPECT_TRUE(WaitFor([&] {
        record = cam.Ctl("record gamma");
        return RecordList(record, "table").size() == 1025 && RecordList(record, "table")[64] == 981;
    }, 30s)) << record;
    EXPECT_TRUE(WaitFor([&] {
        record = cam.Ctl("record nr");
        std::vector<long> coring = RecordList(record, "coring"), str = RecordList(record, "framestr");
        return coring.size() == 33 && coring[0] == 40 && str == std::vector<long>{5, 5, 3, 3};
    }, 30s)) << record;
    long brightIso = JsonInt(picture, "ISO");
    EXPECT_LE(brightIso, 110) << picture;

    // Very dark: the exposure runs to the top of the route, the highest level applies.
    ASSERT_EQ(cam.Ctl("brightness 0"), "ok\n");
    EXPECT_TRUE(cam.ExposureIs(36, 20, 90s, &picture)) << picture << "\n" << cam.Ctl("record exposure");
    EXPECT_GT(JsonInt(picture, "ISO"), 1600) << picture;

    // Gamma moves to table 5 (point 64: 799, ending one below where it falls) in transitions of 10 steps.
    EXPECT_TRUE(WaitFor([&] {
        record = cam.Ctl("record gamma");
        std::vector<long> t = RecordList(record, "table");
        return t.size() == 1025 && (t[64] == 798 || t[64] == 799);
    }, 60s)) << record;
    std::vector<std::string> gamma = cam.CallsSince("test brightness", "HI_MPI_ISP_SetGammaAttr");
    std::string seen;
    for (const auto &l : gamma) seen += l + "\n";
    // The last transition: 10 steps, each a new curve and none higher at point 64 (every table is
    // above table 5 there). A short transition, when the exposure climbed in two goes, can round
    // two steps to one value at that point.
    ASSERT_GE(gamma.size(), 10u) << seen;
    const size_t first = gamma.size() - 10;
    for (size_t i = first + 1; i < gamma.size(); i++) {
        EXPECT_NE(gamma[i], gamma[i - 1]) << "every step moves\n" << seen;
        EXPECT_LE(GammaPoint64(gamma[i]), GammaPoint64(gamma[i - 1])) << "no step back\n" << seen;
    }
    EXPECT_LT(GammaPoint64(gamma.back()), GammaPoint64(gamma[first])) << seen;
    EXPECT_EQ(GammaPoint64(gamma.back()), RecordList(record, "table")[64]) << seen;

    // NR: ISO above 1600 takes the last row.
    EXPECT_TRUE(WaitFor([&] {
        record = cam.Ctl("record nr");
        std::vector<long> coring = RecordList(record, "coring"), str = RecordList(record, "framestr");
        return coring.size() == 33 && coring[0] == 75 && coring[1] == 90 && str == std::vector<long>{10, 10, 3, 3};
    }, 30s)) << record;

    // Back to bright: the lowest level again.
    ASSERT_EQ(cam.Ctl("brightness 2000"), "ok\n");
    EXPECT_TRUE(cam.ExposureIs(60, 10, 90s, &picture)) << picture;

    EXPECT_EQ(cam.sb->Stop(), 0) << cam.sb->Stderr();
    FailOnSanitizerReport(cam.sb->Stderr(), "orvenna");
}

// The 3DNR words the Normal thread wrote once the exposure query answers `iso`: the second write
// after the change comes from a pass that measured after it.
std::vector<long> NrxAtIso(SceneCamera &cam, long iso)
{
    EXPECT_EQ(cam.Ctl("iso " + std::to_string(iso)), "ok\n");
    EXPECT_TRUE(WaitFor([&] { return cam.CallsSince("test iso", "HI_MPI_VPSS_SetGrpNRXParam").size() >= 2; }, 30s));
    std::string record = cam.Ctl("record nrx 0");
    std::vector<long> words = RecordList(record, "words");
    EXPECT_FALSE(words.empty()) << record;
    return words;
}

// Just above a level's threshold the record is that level's own (its mode from the next level);
// at ISO `mid`, 3 of 6 log steps above level `lo` below level `hi`, each number is halfway
// (10, 16 -> 13) or, for the labels taken whole and the mode, the lower level's record. Counts the
// halfway numbers and the whole-taken ones that differ from halfway.
void CheckBetweenLevels(SceneCamera &cam, long lo, long hi, long mid, int *between, int *whole)
{
    std::vector<long> atLo = NrxAtIso(cam, lo + 1), atHi = NrxAtIso(cam, hi + 1), atMid = NrxAtIso(cam, mid);
    ASSERT_EQ(atLo.size(), atMid.size());
    ASSERT_EQ(atHi.size(), atMid.size());
    EXPECT_NE(atLo, atHi) << "levels at ISO " << lo << " and " << hi << " differ";
    for (size_t w = 0; w < atMid.size(); w++) {
        int64_t y0 = atLo[w], y1 = atHi[w];
        int64_t half = (y0 * 3 + y1 * 3 + 3) / 6;
        EXPECT_TRUE(atMid[w] == half || atMid[w] == y0)
            << "ISO " << mid << " word " << w << ": " << y0 << " / " << y1 << " -> " << atMid[w];
        if (y0 != y1 && atMid[w] == half && half != y0 && half != y1) (*between)++;
        if (y0 != y1 && atMid[w] == y0 && half != y0) (*whole)++;
    }
}

TEST(SceneAuto, ThreeDnrFollowsTheIso)
{
    SceneCamera cam;
    ASSERT_TRUE(cam.sb->WaitStderr("The sceneauto is started", 60s)) << cam.sb->Stderr();
    int between = 0, whole = 0;
    CheckBetweenLevels(cam, 100, 200, 142, &between, &whole);
    EXPECT_GT(between, 0) << "ISO 142 interpolates between levels 0 and 1";
    CheckBetweenLevels(cam, 800, 1600, 1131, &between, &whole);
    EXPECT_GT(whole, 0) << "ISO 1131 takes the labels of level 3 whole";

    cam.Ctl("iso");
    EXPECT_EQ(cam.sb->Stop(), 0) << cam.sb->Stderr();
    FailOnSanitizerReport(cam.sb->Stderr(), "orvenna");
}

}  // namespace
