// Runs the real program the way a user or the desktop would start it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Starts the built program with fork and execve under a chosen executable, argv[0], working
// directory, HOME and PATH, and checks its exit status and standard error. A test describes the
// start in a RunOptions, and RunProgram turns it into a RunResult. Tests that need a missing
// application.ini or a pending update work on a copy made by Install, so the build directory stays
// as it was. Whatever passes from one start to the next lies on disk under mDir, which the fixture
// makes for each test and removes afterwards.
extern char** environ;

namespace {

namespace fs = std::filesystem;

const std::string kBinary = std::string(TW_BIN_DIR) + "/tarnwick";

struct RunResult {
  // -1 means that no exit status was obtained, for instance because a signal ended the program.
  int status = -1;
  std::string err;
};

// The executed file and argv[0] are separate because the program works out its own directory from
// argv[0], and from PATH when that is a bare name.
struct RunOptions {
  std::string program = kBinary;  // what is executed
  std::string argv0 = kBinary;    // what the program sees as argv[0]
  std::vector<std::string> args;
  std::string cwd = "/";
  // Left empty, the program runs with no HOME at all.
  std::string home;
  const char* path = nullptr;  // PATH; null = unset
};

RunResult RunProgram(const RunOptions& aOpt) {
  std::vector<std::string> env;
  // The inherited PATH and HOME are dropped before new ones are added, so neither can appear
  // twice. The '=' is part of the match, so a variable whose name merely begins with PATH is kept.
  for (char** e = environ; *e; e++) {
    std::string var(*e);
    if (!var.starts_with("PATH=") && !var.starts_with("HOME=")) env.push_back(var);
  }
  if (aOpt.path) env.push_back(std::string("PATH=") + aOpt.path);
  if (!aOpt.home.empty()) env.push_back("HOME=" + aOpt.home);
  // These hold bare pointers into env, argv0 and args, so those strings must not be changed or
  // moved before execve. Both arrays end with the null pointer execve requires, and are built
  // before the fork so that the child has little left to do.
  std::vector<char*> envp, argv;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string argv0 = aOpt.argv0;
  std::vector<std::string> args = aOpt.args;
  argv.push_back(argv0.data());
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipefd[2];
  if (pipe(pipefd) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    // Standard error alone goes into the pipe; standard output stays that of the test.
    dup2(pipefd[1], 2);
    close(pipefd[0]);
    close(pipefd[1]);
    if (chdir(aOpt.cwd.c_str()) != 0) _exit(127);
    execve(aOpt.program.c_str(), argv.data(), envp.data());
    // Reached when execve fails. The child must end here, or it would go on running the tests as a
    // second copy.
    _exit(127);
  }
  // While the parent holds a write end open, the read loop below would never see the end of the
  // file.
  close(pipefd[1]);
  RunResult result;
  char buffer[4096];
  ssize_t n;
  while ((n = read(pipefd[0], buffer, sizeof buffer)) > 0) result.err.append(buffer, size_t(n));
  close(pipefd[0]);
  int wstatus = 0;
  // Waiting comes after reading: a child that wrote more than the pipe holds would block, and the
  // two would wait for each other.
  waitpid(pid, &wstatus, 0);
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  return result;
}

class TarnwickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-app-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    // Kept as mkdtemp returns it, without resolving links; tests that compare against resolved
    // paths call fs::canonical themselves.
    mDir = tmpl;
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  // A private installation: the program and, when asked, its application.ini.
  std::string Install(const std::string& aName, bool aWithIni) {
    std::string dir = mDir + "/" + aName;
    fs::create_directories(dir);
    // A copy and not a link, because a link would lead the program back to the build directory and
    // the application.ini there.
    fs::copy_file(kBinary, dir + "/tarnwick");
    if (aWithIni) fs::copy_file(std::string(TW_BIN_DIR) + "/application.ini", dir + "/application.ini");
    return dir;
  }
  static std::string Read(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::string mDir;
};

TEST_F(TarnwickTest, FreshProfileExitsCleanlyWithPrefs) {
  RunOptions opt;
  opt.args = {"-profile", mDir + "/profile"};
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(mDir + "/profile/prefs.js"));
  // Again on the same profile: it reads what it wrote, and says only what
  // it started.
  r = RunProgram(opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1, std::count(r.err.begin(), r.err.end(), '\n')) << r.err;
  // rfind with position 0 can match at the very start and nowhere else, so this tests for a
  // prefix.
  EXPECT_EQ(0u, r.err.rfind("tarnwick: started profile ", 0)) << r.err;
}

// The one line on standard error names the profile as it is on disk and
// what the start registered: the program's seventeen modules and the count of
// all modules and contract IDs.
TEST_F(TarnwickTest, StartLineNamesTheProfileAndWhatWasRegistered) {
  fs::create_directories(mDir + "/work");
  RunOptions opt;
  // A relative path, which must be resolved against the working directory, giving "work/p".
  opt.args = {"-profile", "p"};
  opt.cwd = mDir + "/work";
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  ASSERT_EQ(0, r.status) << r.err;
  // canonical fails on a path that does not exist, so this has to follow the run that creates the
  // profile.
  std::string profile = fs::canonical(mDir + "/work/p").string();
  const std::string head = "tarnwick: started profile " + profile + "; registered 17 program modules (";
  ASSERT_EQ(0u, r.err.rfind(head, 0)) << r.err;
  unsigned long modules = 0, contracts = 0;
  char tail[64] = "";
  // "40 modules, 90 contract IDs in all)" and a newline would give 40, 90 and the last two
  // characters. The third conversion is reached when the fixed words before it match, so a result
  // of 3 checks the wording too. The limit of 63 leaves room in tail for the final null.
  ASSERT_EQ(3, sscanf(r.err.c_str() + head.size(), "%lu modules, %lu contract IDs in all%63[)\n]", &modules,
                      &contracts, tail))
      << r.err;
  EXPECT_EQ(")\n", std::string(tail));
  EXPECT_GT(modules, 17u);
  EXPECT_GT(contracts, modules);
  // A bare name (found on PATH) names itself the same way.
  opt.argv0 = "tarnwick";
  opt.path = TW_BIN_DIR;
  r = RunProgram(opt);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.err.rfind(head, 0)) << r.err;
}

TEST_F(TarnwickTest, DefaultProfileUnderHome) {
  RunOptions opt;
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(mDir + "/.tarnwick/default/prefs.js"));
}

TEST_F(TarnwickTest, MissingApplicationIni) {
  std::string dir = Install("noini", false);
  RunOptions opt;
  // argv[0] is set as well, so that the program looks for application.ini beside the copy.
  opt.program = opt.argv0 = dir + "/tarnwick";
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(255, r.status);
  EXPECT_EQ("Couldn't read application.ini", r.err);
}

// What the start-up returns is the program's exit status: a start that
// fails before any profile is made gives 1, not 0 or 255.
TEST_F(TarnwickTest, StartUpStatusPassesThrough) {
  RunOptions opt;
  opt.home = mDir;
  opt.args = {"-profile"};
  RunResult r = RunProgram(opt);
  EXPECT_EQ(1, r.status) << r.err;
  EXPECT_EQ("Error: -profile needs the path of a profile directory\n", r.err);
  EXPECT_FALSE(fs::exists(mDir + "/.tarnwick"));
}

TEST_F(TarnwickTest, SymlinkInAnotherFolderUsesTheTarget) {
  fs::create_directories(mDir + "/links");
  fs::create_symlink(kBinary, mDir + "/links/tarnwick");  // no application.ini beside the link
  RunOptions opt;
  opt.program = opt.argv0 = mDir + "/links/tarnwick";
  opt.args = {"-profile", mDir + "/profile"};
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  // Status 0 shows that application.ini was found beside the real program; looking beside the link
  // would have ended like MissingApplicationIni, with 255.
  EXPECT_EQ(0, r.status) << r.err;
}

TEST_F(TarnwickTest, BareNameFoundThroughPath) {
  // The file executed is still kBinary by its full path, so execve succeeds in each case, and a
  // failed search of PATH is the program's own result.
  struct Case {
    const char* name;
    std::string path;  // "-" = unset
    int status;
    const char* err;
  } const kCases[] = {
      {"found on PATH", "/nonexistent:" + std::string(TW_BIN_DIR), 0, nullptr},
      {"not on PATH", "/nonexistent:/also/not", 255, "Couldn't calculate the application directory."},
      {"PATH unset", "-", 255, "Couldn't calculate the application directory."},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    RunOptions opt;
    opt.argv0 = "tarnwick";
    opt.cwd = mDir;  // holds no "tarnwick"
    opt.args = {"-profile", mDir + "/profile"};
    opt.home = mDir;
    // A null pointer makes RunProgram leave PATH out altogether, which differs from an empty PATH.
    opt.path = c.path == "-" ? nullptr : c.path.c_str();
    RunResult r = RunProgram(opt);
    EXPECT_EQ(c.status, r.status) << r.err;
    // A successful start prints its own line, so its text is not compared here.
    if (c.err) {
      EXPECT_EQ(c.err, r.err);
    }
  }
}

TEST_F(TarnwickTest, PendingUpdateStartsTheUpdater) {
  std::string dir = Install("inst", true);
  fs::create_directories(dir + "/updates/0");
  std::ofstream(dir + "/updates/0/update.status") << "pending\n";
  // A stand-in updater that records its arguments.
  {
    // The braces close the stream before the start: the script has to be written out, and the
    // system can refuse to execute a file that is still open for writing.
    std::ofstream script(dir + "/updater");
    script << "#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > \"" << mDir << "/updater-args\"\nexit 7\n";
  }
  // A file created through a stream has no execute permission.
  fs::permissions(dir + "/updater", fs::perms::owner_all);
  RunOptions opt;
  opt.program = opt.argv0 = dir + "/tarnwick";
  opt.args = {"-mail"};
  opt.cwd = mDir;
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(7, r.status);  // the process became the updater
  // The script does not touch this file, so the program itself changed "pending" to "applying"
  // before handing over.
  EXPECT_EQ("applying\n", Read(dir + "/updates/0/update.status"));
  std::string real = fs::canonical(dir).string();
  std::string cwd = fs::canonical(mDir).string();
  // The script writes one argument per line. The update directory appears under the path used to
  // start the program, while the working directory and the program's path are resolved; the user's
  // own "-mail" follows at the end.
  EXPECT_EQ(dir + "/updates/0\n0\n" + cwd + "\n" + real + "/tarnwick\n-mail\n", Read(mDir + "/updater-args"));
}

// Install copies no updater, so the pending update cannot be applied and the start must still
// reach the profile.
TEST_F(TarnwickTest, UpdateWithoutUpdaterCarriesOn) {
  std::string dir = Install("inst", true);
  fs::create_directories(dir + "/updates/0");
  std::ofstream(dir + "/updates/0/update.status") << "pending\n";
  RunOptions opt;
  opt.program = opt.argv0 = dir + "/tarnwick";
  opt.args = {"-profile", mDir + "/profile"};
  opt.home = mDir;
  RunResult r = RunProgram(opt);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(fs::exists(mDir + "/profile/prefs.js"));
}

}  // namespace
