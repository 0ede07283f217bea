// The built chatlogs program with the stand-in library, under an X server
// of its own (Xvfb): the calls in order, the window shown and closed, the
// display option, other arguments.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "XvfbServer.h"

namespace {

const std::string kProgram = std::string(TW_BIN_DIR) + "/chatlogs";

class Chatlogs : public ::testing::Test {
 protected:
  void SetUp() override {
    mDisplay = twtools::XvfbServer::Get()->Display();
    if (mDisplay.empty()) TW_SKIP_OR_FAIL_WITHOUT("xvfb", "Xvfb could not be started");
    char tmpl[] = "/tmp/tw-chatlogs-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    mRecord = mDir + "/record";
    // GTK and its libraries keep caches for the life of the process.
    mSuppressions = mDir + "/lsan.supp";
    std::ofstream(mSuppressions) << "leak:libgtk-x11-2.0\nleak:libgdk-x11-2.0\nleak:libglib-2.0\n"
                                    "leak:libgobject-2.0\nleak:libpango\nleak:libfontconfig\n"
                                    "leak:libX11\nleak:libcairo\nleak:libgio-2.0\n"
                                    "leak:libgdk_pixbuf\n";
  }
  void TearDown() override {
    // TearDown runs even when SetUp stops early, and mDir is then still empty.
    if (!mDir.empty()) std::filesystem::remove_all(mDir);
  }

  twtools::RunResult Launch(const std::vector<std::string>& aArgs, bool aWithDisplay,
                            const std::string& aScreenshot) {
    std::filesystem::remove(mRecord);
    twtools::RunOptions o;
    o.timeoutSeconds = 60;
    if (aWithDisplay) {
      o.env["DISPLAY"] = mDisplay;
    } else {
      o.env["DISPLAY"] = std::nullopt;
    }
    o.env["WRENFOLD_STUB_RECORD"] = mRecord;
    o.env["WRENFOLD_STUB_SCREENSHOT"] = aScreenshot;
    o.env["LSAN_OPTIONS"] = "suppressions=" + mSuppressions;
    o.env["NO_AT_BRIDGE"] = "1";
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv, o);
  }

  // Splits at the first "=", so "screenshot=/a=b" gives the value "/a=b". A repeated key keeps its
  // last value, and a missing file gives an empty map.
  std::map<std::string, std::string> Record() {
    std::map<std::string, std::string> seen;
    std::ifstream in(mRecord);
    for (std::string line; std::getline(in, line);) {
      size_t eq = line.find('=');
      if (eq != std::string::npos) seen[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return seen;
  }

  // What the stand-in must have seen on a normal run.
  void ExpectNormalRun(const twtools::RunResult& aRun, const std::string& aDisplay) {
    EXPECT_EQ(aRun.status, 0) << aRun.err;
    EXPECT_FALSE(aRun.timedOut);
    std::map<std::string, std::string> seen = Record();
    EXPECT_EQ(seen["init.gtk_ready"], "yes");  // gtk_init came first
    EXPECT_EQ(seen["init.display"], aDisplay);
    // Named only after the library's initialisation.
    EXPECT_NE(seen["init.application_name"], "Wrenfold");
    EXPECT_EQ(seen["show.initialised"], "yes");
    EXPECT_EQ(seen["show.application_name"], "Wrenfold");
    EXPECT_EQ(seen["show.icon_name"], "wrenfold");
    EXPECT_EQ(seen["window.mapped"], "yes");
  }

  std::string mDisplay, mDir, mRecord, mSuppressions;
};

TEST_F(Chatlogs, ShowsTheLogWindowAndEndsWhenItCloses) {
  // Kept in the working directory, not in mDir, so the picture outlives TearDown.
  std::string shot = std::filesystem::current_path() / "chatlogs_window.png";
  std::filesystem::remove(shot);
  twtools::RunResult r = Launch({}, true, shot);
  ExpectNormalRun(r, mDisplay);
  EXPECT_EQ(Record()["screenshot"], shot);
  std::ifstream png(shot, std::ios::binary);
  // A missing or short file leaves zero bytes here, so the comparison fails.
  std::string magic(8, '\0');
  png.read(magic.data(), 8);
  EXPECT_EQ(magic, "\x89PNG\r\n\x1a\n");
}

TEST_F(Chatlogs, DisplayOptionWithoutDisplayVariable) {
  std::string shot = mDir + "/shot.png";
  ExpectNormalRun(Launch({"--display=" + mDisplay}, false, shot), mDisplay);
  ExpectNormalRun(Launch({"--display", mDisplay}, false, shot), mDisplay);
}

TEST_F(Chatlogs, OtherArgumentsAreIgnored) {
  std::string shot = mDir + "/shot.png";
  ExpectNormalRun(Launch({"foo", "--bar", "-x", "baz qux", ""}, true, shot), mDisplay);
}

TEST_F(Chatlogs, NoDisplayAtAllFails) {
  twtools::RunResult r = Launch({}, false, mDir + "/shot.png");
  EXPECT_NE(r.status, 0);
  EXPECT_FALSE(r.timedOut);
  // gtk_init ends the process when it cannot open a display, so the log window is never asked for.
  EXPECT_EQ(Record().count("show.initialised"), 0u);
}

}  // namespace
