// The built mediapoll program: usage, paths it must leave alone, and the
// opens it makes on block devices, seen through a preloaded shim.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace {

const std::string kProgram = std::string(TW_BIN_DIR) + "/mediapoll";

std::string Hex(int aFlags) {
  std::ostringstream s;
  s << "0x" << std::hex << aFlags;
  return s.str();
}

class MediaPoll : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-mediapoll-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    mLog = mDir + "/opens.log";
  }
  void TearDown() override { std::filesystem::remove_all(mDir); }

  // Runs mediapoll under the shim; `aDevices` are reported as block devices.
  twtools::RunResult Poll(const std::vector<std::string>& aArgs, const std::string& aDevices = "") {
    std::filesystem::remove(mLog);
    twtools::RunOptions o;
    o.env["LD_PRELOAD"] = TW_OPEN_SHIM;
    o.env["TW_SHIM_LOG"] = mLog;
    o.env["TW_SHIM_DEVICES"] = aDevices;
    // The shim comes before the sanitizer runtime in the search order.
    o.env["ASAN_OPTIONS"] = "verify_asan_link_order=0";
    o.timeoutSeconds = 10;
    std::vector<std::string> argv = {kProgram};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv, o);
  }

  // The shim's records that concern `aPath` (opens) and the closes.
  std::vector<std::string> Seen(const std::string& aPath) {
    std::vector<std::string> lines;
    std::ifstream in(mLog);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("close ", 0) == 0 || line.rfind("open " + aPath + " ", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  }

  // Every path opened under /dev or in the scratch directory.
  std::vector<std::string> OpenedPaths() {
    std::vector<std::string> paths;
    std::ifstream in(mLog);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("open /dev/", 0) == 0 || line.rfind("open " + mDir, 0) == 0) {
        paths.push_back(line);
      }
    }
    return paths;
  }

  std::string mDir;
  std::string mLog;
};

TEST_F(MediaPoll, WrongArgumentCounts) {
  const std::vector<std::vector<std::string>> cases = {
      {}, {"/dev/sr0", "/dev/sr1"}, {"a", "b", "c"}};
  for (const auto& args : cases) {
    twtools::RunResult r = Poll(args, "/dev/sr0");
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_EQ(r.err, "incorrect usage\n");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(OpenedPaths().empty());
  }
}

TEST_F(MediaPoll, OpticalDrivesOpenExclusiveNonBlocking) {
  const int flags = O_RDONLY | O_EXCL | O_NONBLOCK;
  for (const std::string dev : {"/dev/sr0", "/dev/scd0", "/dev/sr12"}) {
    twtools::RunResult r = Poll({dev}, dev);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(Seen(dev), (std::vector<std::string>{"open " + dev + " " + Hex(flags), "close 0"}))
        << dev;
  }
}

TEST_F(MediaPoll, OtherBlockDevicesOpenTwice) {
  const std::string dev = "/dev/vdz";
  twtools::RunResult r = Poll({dev}, dev);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  // Blocking first, then non-blocking; the first descriptor is closed first.
  EXPECT_EQ(Seen(dev), (std::vector<std::string>{"open " + dev + " " + Hex(O_RDONLY),
                                                 "open " + dev + " " + Hex(O_RDONLY | O_NONBLOCK),
                                                 "close 0", "close 1"}));
}

TEST_F(MediaPoll, FailedOpensCloseNothing) {
  twtools::RunResult r = Poll({"/dev/sr0"}, "!/dev/sr0");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(Seen("/dev/sr0"),
            (std::vector<std::string>{"open /dev/sr0 " + Hex(O_RDONLY | O_EXCL | O_NONBLOCK)}));
  r = Poll({"/dev/vdz"}, "!/dev/vdz");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Seen("/dev/vdz").size(), 2u);
}

// Anything but a block device is left alone: not opened, status 0, silent,
// and at once (a FIFO opened blocking would never return).
TEST_F(MediaPoll, NonBlockPathsAreLeftAlone) {
  std::string fifo = mDir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::string fifoSr = mDir + "/sr0";
  ASSERT_EQ(mkfifo(fifoSr.c_str(), 0600), 0);
  std::string link = mDir + "/link-to-fifo";
  ASSERT_EQ(symlink(fifo.c_str(), link.c_str()), 0);
  std::string file = mDir + "/file";
  std::ofstream(file) << "data";
  std::string sock = mDir + "/sock";
  int s = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un sa = {};
  sa.sun_family = AF_UNIX;
  snprintf(sa.sun_path, sizeof sa.sun_path, "%s", sock.c_str());
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa), 0);
  std::string longPath = "/dev/sr" + std::string(4993, 'x');

  const std::vector<std::string> paths = {
      mDir + "/missing", "/dev/sr-missing-tw", file, fifo, fifoSr, link, sock, mDir,
      "/dev/null", "/dev/zero", longPath, "", "/dev/tty"};
  for (const std::string& path : paths) {
    twtools::RunResult r = Poll({path}, "");
    EXPECT_EQ(r.status, 0) << path.substr(0, 80);
    EXPECT_FALSE(r.timedOut) << path.substr(0, 80);
    EXPECT_LT(r.seconds, 5.0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(OpenedPaths().empty()) << path.substr(0, 80);
  }
  close(s);
}

// Without the shim: a FIFO is still left alone by the real program.
TEST_F(MediaPoll, RealFifoReturnsAtOnce) {
  std::string fifo = mDir + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  twtools::RunOptions o;
  o.timeoutSeconds = 10;
  twtools::RunResult r = twtools::Run({kProgram, fifo}, o);
  EXPECT_FALSE(r.timedOut);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
}

}  // namespace
