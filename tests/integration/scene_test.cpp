// Scene tuning in the running program: started after the pipeline with the built-in sets, its
// threads by name, the static settings visible through get_picture, paused and ended at the stop.
#include <signal.h>

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
