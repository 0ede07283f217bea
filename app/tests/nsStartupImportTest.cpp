// The start-up without a profile list: an old installation's registry is
// imported and the program goes on with the profile it listed. Each start
// runs the real start-up in a child process, on the registry the test
// wrote into that process's registry store.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsLegacyRegistry.h"
#include "nsMailCompsModule.h"
#include "nsXPCOMInit.h"
#include "nsXULAppAPI.h"

namespace {

namespace fs = std::filesystem;

// Forks a child for each start, runs XRE_main there against a throwaway home directory, and judges
// the start by what it leaves behind. StartProgram is the one way in: the child sends its output
// to files under mHome, runs the start-up and records the final XRE_IMPORT_PROFILES, and the
// parent waits before reading all of it into a Start. The fork keeps one start's environment and
// registered modules out of the next, so what carries over is the files under mHome. The tests
// build on that, starting twice to see the written list reused, or deleting the data directory to
// begin afresh.
const TWModuleRegistrar kModules[] = {NS_RegisterMailCompsModule};

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

class StartupImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-startup-import-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    // Symbolic links are resolved because the tests compare profile paths as plain text.
    mHome = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mHome, ec);
  }
  struct Start {
    // Stays -1 when the fork or the wait fails, or when a signal ends the child; a real exit
    // status is 0 to 255.
    int status = -1;
    std::string out, err, profile;
    std::string env;  // XRE_IMPORT_PROFILES once the start-up ended
  };
  // With aRegistry written for "$HOME/.tarnwick/appreg" (when aRegistryFile, that file exists too).
  Start StartProgram(const std::vector<tw::RegistryProfile>& aRegistry, bool aRegistryFile, bool aImported) {
    Start result;
    if (aRegistryFile) {
      fs::create_directories(mHome + "/.tarnwick");
      std::ofstream(mHome + "/.tarnwick/appreg") << "registry";
    }
    const std::string out = mHome + "/out", err = mHome + "/err";
    // Text still buffered at the fork would be copied into the child and could be written twice.
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      setenv("HOME", mHome.c_str(), 1);
      // Set or cleared explicitly, since the child inherits whatever the test runner had in its
      // environment.
      if (aImported) setenv("XRE_IMPORT_PROFILES", "1", 1);
      else unsetenv("XRE_IMPORT_PROFILES");
      // Exit codes 120 and 121 tell a set-up that failed in the child from a start-up that failed.
      if (!freopen(out.c_str(), "w", stdout) || !freopen(err.c_str(), "w", stderr)) _exit(120);
      tw::WriteRegistryProfiles(mHome + "/.tarnwick/appreg", aRegistry);
      TW_SetProductModules(kModules, 1);
      nsCOMPtr<nsILocalFile> ini;
      nsXREAppData* data = nullptr;
      if (NS_FAILED(NS_NewNativeLocalFile(nsCString(TW_SOURCE_DIR "/app/application.ini"), PR_TRUE,
                                          getter_AddRefs(ini))) ||
          NS_FAILED(XRE_CreateAppData(ini, &data)))
        _exit(121);
      char program[] = "tarnwick", headless[] = "-headless";
      char* argv[] = {program, headless, nullptr};
      int status = XRE_main(2, argv, data);
      const char* tried = getenv("XRE_IMPORT_PROFILES");
      // "(unset)" keeps a missing variable apart from an empty one. The temporary stream closes at
      // the end of the statement, so the file is complete before _exit.
      std::ofstream(mHome + "/env") << (tried ? tried : "(unset)");
      // _exit flushes no stdio buffers, and it keeps the child from running the test program's own
      // exit handlers.
      fflush(nullptr);
      _exit(status);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return result;
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = ReadFile(out);
    result.err = ReadFile(err);
    result.env = ReadFile(mHome + "/env");
    size_t at = result.err.find("started profile ");
    if (at != std::string::npos) {
      // 16 is the length of "started profile ". From "started profile /h/p; registered" this
      // leaves "/h/p"; without a ';' the rest of the text is taken.
      at += 16;
      result.profile = result.err.substr(at, result.err.find(';', at) - at);
    }
    return result;
  }
  std::string mHome;
};

TEST_F(StartupImportTest, ImportedProfileIsStarted) {
  fs::create_directories(mHome + "/old/one");
  // "broken" has no directory, so it is passed over and "old one" becomes Profile0. Its directory
  // lies outside ".tarnwick", hence the absolute path and IsRelative=0 expected below.
  Start s = StartProgram({{"broken", {{"migrated", "yes"}}}, {"old one", {{"directory", mHome + "/old/one"}}}}, true,
                         false);
  ASSERT_EQ(0, s.status) << s.err;
  EXPECT_EQ("", s.out);
  EXPECT_EQ(mHome + "/old/one", s.profile) << s.err;
  EXPECT_EQ("1", s.env);
  EXPECT_TRUE(fs::exists(mHome + "/old/one/prefs.js"));
  EXPECT_FALSE(fs::exists(mHome + "/.tarnwick/default"));
  EXPECT_EQ("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=old one\nIsRelative=0\nPath=" + mHome +
                "/old/one\n\n",
            ReadFile(mHome + "/.tarnwick/profiles.ini"));
  // Listed now: the next start takes it from the list, with no registry.
  s = StartProgram({}, false, false);
  EXPECT_EQ(mHome + "/old/one", s.profile) << s.err;
  EXPECT_EQ("(unset)", s.env);  // nothing to import with a list
}

TEST_F(StartupImportTest, NothingImportedMakesDefault) {
  // Each case takes away one condition of the import. The first and third still hold an entry with
  // an existing directory, so the missing file or the marker alone must stop it.
  struct Case {
    const char* what;
    std::vector<tw::RegistryProfile> registry;
    bool file, imported;
  } cases[] = {
      {"no registry file", {{"old", {{"directory", "/tmp"}}}}, false, false},
      {"no usable entry", {{"broken", {{"migrated", "yes"}}}}, true, false},
      {"import already tried", {{"old", {{"directory", "/tmp"}}}}, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A profiles.ini left by the previous case would be followed, and the case would not get as
    // far as the import.
    fs::remove_all(mHome + "/.tarnwick");
    Start s = StartProgram(c.registry, c.file, c.imported);
    ASSERT_EQ(0, s.status) << s.err;
    EXPECT_EQ("", s.out);
    EXPECT_EQ(mHome + "/.tarnwick/default", s.profile) << s.err;
    EXPECT_EQ("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=default\n\n",
              ReadFile(mHome + "/.tarnwick/profiles.ini"));
  }
}

}  // namespace
