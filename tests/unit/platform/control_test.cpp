// The control socket as black-box tests use it, through tools/platformctl.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform_testctl.h"

namespace {

// Starts the control socket in a private directory and drives it through the real command line
// tool, checking exit status and text. RunTool collects the output and gives -1 for a tool that
// did not exit normally; if popen fails it leaves status alone, so callers preset it.
std::string RunTool(const std::string& cmd, int* status) {
  std::string out;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int st = pclose(p);
  *status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return out;
}

TEST(ControlSocket, ServesTheClientAndIsPrivate) {
  char dir[] = "/tmp/platformctl_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  std::string sock = std::string(dir) + "/ctl";
  ASSERT_TRUE(PlatformTestStartControlSocket(sock));
  struct stat st{};
  ASSERT_EQ(stat(sock.c_str(), &st), 0);
  // Only the owner may read or write the socket.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::string tool = std::string(PANEL_SOURCE_DIR) + "/tools/platformctl --socket " + sock + " ";
  struct Case {
    const char* args;
    int status;
    const char* contains;
  } cases[] = {
      {"brightness 1234", 0, "ok"},
      {"counters", 0, "vencChns=0"},
      {"box 5", 1, "error bad box"},
      {"launch missiles", 1, "error unknown request"},
  };
  for (const Case& c : cases) {
    int status = -1;
    // Error text goes to stderr, so it is merged into the output searched below.
    std::string out = RunTool(tool + c.args + " 2>&1", &status);
    EXPECT_EQ(status, c.status) << c.args << ": " << out;
    EXPECT_NE(out.find(c.contains), std::string::npos) << c.args << ": " << out;
  }
  // Shows that the request reached the platform and was not merely answered.
  EXPECT_EQ(PlatformTestGetBrightness(), 1234u);
  // Removing the name makes new connections fail, and rmdir needs the directory empty.
  unlink(sock.c_str());
  int status = -1;
  RunTool(tool + "frames 2>/dev/null", &status);
  EXPECT_EQ(status, 2);  // nobody listens any more at that name
  rmdir(dir);
}

}  // namespace
