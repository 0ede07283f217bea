// The real program: its command line, its exit status and the restart.
#include <gtest/gtest.h>

#include <pwd.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "Updater.h"
#include "UpdaterTestUtil.h"

using namespace updtest;

namespace {

const std::string kUpdater = std::string(TW_BIN_DIR) + "/updater";

// The callback: a shell that writes what it was started with.
std::vector<std::string> RecorderArgs(const std::string& aWorkDir, const std::string& aOut) {
  // The first element is the working directory, the rest the callback's own command line.
  // ${VAR-unset} prints "unset" only for a variable that does not exist, so an empty one shows as
  // []. After -c the shell takes "recorder" as $0, and printf repeats its format per argument, so
  // "two words" on one line proves that it was not split.
  return {aWorkDir, "/bin/sh", "-c",
          "{ printf 'NO_EM_RESTART=[%s]\\n' \"${NO_EM_RESTART-unset}\";"
          "  printf 'DIVO_LAUNCHED_CHILD=[%s]\\n' \"${DIVO_LAUNCHED_CHILD-unset}\";"
          "  printf 'pwd=%s\\n' \"$(pwd -P)\"; printf 'arg0=%s\\n' \"$0\";"
          "  printf 'arg=%s\\n' \"$@\"; } > '" + aOut + "'",
          "recorder", "--display=:99", "two words"};
}

}  // namespace

TEST(UpdaterProgram, UsageLine) {
  ScratchDir dir;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{}, std::vector<std::string>{"/tmp/u"}}) {
    SCOPED_TRACE(args.size());
    std::string err;
    EXPECT_EQ(RunProgram(kUpdater, args, dir.Path(), &err), 1);
    EXPECT_EQ(err, "Usage: updater <dir-path> <parent-pid> [working-dir callback args...]\n");
  }
  // The check of the arguments comes before logging starts, so a wrong call leaves no log in the
  // working directory.
  EXPECT_FALSE(Exists(dir / "update.log"));
}

TEST(UpdaterProgram, AppliesWithoutRestart) {
  ScratchDir dir;
  mkdir((dir / "install").c_str(), 0755);
  mkdir((dir / "upd").c_str(), 0755);
  WriteFile(dir / "install/old", "old");
  WriteFile(dir / "upd/update.mar", MarBuilder()
                                        .Add("bin/tool", "#!/bin/sh\n", 0755)
                                        .Add("update.manifest", "add \"bin/tool\"\nremove \"old\"\n")
                                        .Build());
  std::string err;
  // With only the directory and the pid given, there is no callback to start.
  EXPECT_EQ(RunProgram(kUpdater, {dir / "upd", "0"}, dir / "install", &err), 0);
  EXPECT_EQ(err, "");
  EXPECT_EQ(ReadFile(dir / "upd/update.status"), "succeeded\n");
  EXPECT_EQ(ReadFile(dir / "install/bin/tool"), "#!/bin/sh\n");
  // Only the owner's bits are compared, because the program runs under whatever umask the tests
  // were started with.
  EXPECT_EQ(ModeOf(dir / "install/bin/tool") & 0700, 0700u);
  EXPECT_FALSE(Exists(dir / "install/old"));
  EXPECT_EQ(ReadFile(dir / "upd/update.log"),
            "PREPARE ADD bin/tool\nPREPARE REMOVE old\nEXECUTE ADD bin/tool\nEXECUTE REMOVE old\n"
            "FINISH ADD bin/tool\nFINISH REMOVE old\nsucceeded\ncalling QuitProgressUI\n");
}

// There is no update.mar, so the update fails with status 6. The exit status is still 0 and the
// callback still runs, so the user gets the application back either way.
TEST(UpdaterProgram, FailedUpdateStillRestartsTheCallback) {
  ScratchDir dir;
  mkdir((dir / "install").c_str(), 0755);
  mkdir((dir / "upd").c_str(), 0755);
  mkdir((dir / "work").c_str(), 0755);
  std::vector<std::string> args = {dir / "upd", "0"};
  for (const std::string& a : RecorderArgs(dir / "work", dir / "record")) args.push_back(a);
  EXPECT_EQ(RunProgram(kUpdater, args, dir / "install"), 0);
  EXPECT_EQ(ReadFile(dir / "upd/update.status"), "failed: 6\n");
  char real[PATH_MAX];
  // The recorder prints its directory with pwd -P, which resolves links, so the expected path has
  // to be resolved too.
  ASSERT_TRUE(realpath((dir / "work").c_str(), real));
  // The record is read as soon as RunProgram returns, so the test relies on the callback having
  // finished by then.
  EXPECT_EQ(ReadFile(dir / "record"),
            "NO_EM_RESTART=[]\nDIVO_LAUNCHED_CHILD=[1]\npwd=" + std::string(real) +
                "\narg0=recorder\narg=--display=:99\narg=two words\n");
}

TEST(UpdaterProgram, RestartAfterSuccess) {
  ScratchDir dir;
  mkdir((dir / "install").c_str(), 0755);
  mkdir((dir / "upd").c_str(), 0755);
  WriteFile(dir / "upd/update.mar",
            MarBuilder().Add("f", "v2").Add("update.manifest", "add \"f\"\n").Build());
  std::vector<std::string> args = {dir / "upd", "0"};
  for (const std::string& a : RecorderArgs(dir / "install", dir / "record")) args.push_back(a);
  EXPECT_EQ(RunProgram(kUpdater, args, dir / "install"), 0);
  EXPECT_EQ(ReadFile(dir / "upd/update.status"), "succeeded\n");
  EXPECT_EQ(ReadFile(dir / "install/f"), "v2");
  // After a success the callback must see the same DIVO_LAUNCHED_CHILD value as after a failure.
  EXPECT_NE(ReadFile(dir / "record").find("DIVO_LAUNCHED_CHILD=[1]\n"), std::string::npos);
}

TEST(UpdaterProgram, RemoveInUnwritableDirectoryFailsInPrepare) {
  ScratchDir dir;
  mkdir((dir / "install").c_str(), 0755);
  mkdir((dir / "install/locked").c_str(), 0755);
  mkdir((dir / "upd").c_str(), 0777);
  // mkdir() applies the umask, so the full mode is set again with chmod(). All but "locked" is
  // left open to other users, which makes that directory the only obstacle.
  chmod((dir / "upd").c_str(), 0777);
  chmod(dir.Path().c_str(), 0755);
  WriteFile(dir / "install/locked/f", "stays", 0644);
  WriteFile(dir / "install/other", "old other", 0666);
  chmod((dir / "install").c_str(), 0777);
  WriteFile(dir / "upd/update.mar",
            MarBuilder()
                .Add("other", "new other")
                .Add("update.manifest", "add \"other\"\nremove \"locked/f\"\n")
                .Build(),
            0644);
  uid_t runAs = static_cast<uid_t>(-1);
  if (geteuid() == 0) {
    // Root may write anywhere: run the program as an ordinary user.
    struct passwd* nobody = getpwnam("nobody");
    // Debian always has "nobody" (base-passwd).
    ASSERT_NE(nobody, nullptr) << "running as root and no user \"nobody\" to drop to";
    // Permission bits do not stop root, so the program runs under another user id while "locked"
    // belongs to root with mode 0755.
    runAs = nobody->pw_uid;
    chown((dir / "install/locked").c_str(), 0, 0);
  } else {
    // An ordinary user owns the directory, so the write bits have to go for the remove to be
    // refused.
    chmod((dir / "install/locked").c_str(), 0555);
  }
  EXPECT_EQ(RunProgram(kUpdater, {dir / "upd", "0"}, dir / "install", nullptr, runAs), 0);
  // Write permission is given back so that the scratch directory can be cleaned up by an ordinary
  // user.
  chmod((dir / "install/locked").c_str(), 0755);
  EXPECT_EQ(ReadFile(dir / "upd/update.status"), "failed: 7\n");
  EXPECT_EQ(ReadFile(dir / "install/locked/f"), "stays");
  EXPECT_EQ(ReadFile(dir / "install/other"), "old other");
  // Removing a file needs write access to its directory; 13 is EACCES. It is found while
  // preparing, so "other" was prepared but not replaced.
  EXPECT_EQ(ReadFile(dir / "upd/update.log"),
            "PREPARE ADD other\nPREPARE REMOVE locked/f\naccess failed: 13\n"
            "failed: 7\ncalling QuitProgressUI\n");
}

TEST(UpdaterProgram, WaitsForTheParentProcess) {
  pid_t child = fork();
  if (child == 0) {
    usleep(300 * 1000);
    // _exit() skips the exit handlers and buffered output that the child inherited from the test
    // program.
    _exit(0);
  }
  ASSERT_GT(child, 0);
  // A child that has ended keeps its pid until it is waited for. The thread collects it, since a
  // wait that tests whether the pid exists would otherwise not end.
  std::thread reaper([child] { waitpid(child, nullptr, 0); });
  auto start = std::chrono::steady_clock::now();
  WaitForProcess(child);
  auto waited = std::chrono::steady_clock::now() - start;
  reaper.join();
  // The clock starts after the fork, when the child may already be sleeping, so slightly less than
  // its 300 ms is accepted.
  EXPECT_GE(waited, std::chrono::milliseconds(250));
  // Nothing to wait for.
  start = std::chrono::steady_clock::now();
  // For kill() the values 0 and -1 mean groups of processes, not a single one; as a parent pid
  // they must simply return at once.
  WaitForProcess(0);
  WaitForProcess(-1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));
}
