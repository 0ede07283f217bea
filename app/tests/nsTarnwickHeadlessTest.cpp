// The program's command line run headless: each window it opens is
// printed as a line on standard output, and nothing else is.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "RunProgram.h"

namespace {

namespace fs = std::filesystem;

// Runs the built program as a child process and checks its exit status, its whole standard output
// and parts of its standard error. The fixture gives each test a fresh directory that serves as
// home, working directory and parent of the profile, so relative file names on the command line
// resolve there. The command line tests go through HeadlessTest::Run, which puts the headless and
// profile options first; the other tests build their own argument list, because they need
// "-profile" left out or without its value. A window line is split by tabs into the word "window",
// the address, a field that is empty in these cases, the features and, where there is one, the
// argument.
const std::string kBinary = std::string(TW_BIN_DIR) + "/tarnwick";
const std::string kBrowserFeatures = "chrome,extrachrome,menubar,resizable,scrollbars,status,toolbar,dialog=no";

class HeadlessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-headless-test-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    // Resolved because the expected file URLs and profile paths are built from mDir and compared
    // as text.
    mDir = fs::canonical(tmpl).string();
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(mDir, ec);
  }
  twtools::RunResult Run(const std::vector<std::string>& aArgs) {
    // The test does not create the profile directory. The cases of one test share it, so the later
    // ones run on the profile the first one left.
    std::vector<std::string> argv = {kBinary, "-headless", "-profile", mDir + "/profile"};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.env["HOME"] = mDir;
    options.cwd = mDir;
    return twtools::Run(argv, options);
  }
  std::string mDir;
};

TEST_F(HeadlessTest, WindowsOfTheMailCommandLine) {
  std::ofstream(mDir + "/msg.eml") << "Subject: hi\n\nbody\n";
  std::ofstream(mDir + "/a?b#c%d.eml") << "Subject: odd\n\nbody\n";
  // The whole output is compared, so a second window would fail a case: "-options" with "-mail"
  // must open the preferences alone. The tab inside "bare\targument" is a real one, and is
  // expected back as a backslash and a "t", so it cannot be taken for a field separator.
  struct Case {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{}, ""},
      {{"-mail"}, "window\tchrome://vidudu/content/\t\t" + kBrowserFeatures + "\n"},
      {{"-mail", "mailbox://nobody@Local%20Folders/Inbox"},
       "window\tchrome://vidudu/content/\t\t" + kBrowserFeatures + "\tmailbox://nobody@Local%20Folders/Inbox\n"},
      {{"bare\targument"}, "window\tchrome://vidudu/content/\t\t" + kBrowserFeatures + "\tbare\\targument\n"},
      {{"-options", "-mail"}, "window\tchrome://messenger/content/preferences/preferences.xul\t\tchrome,dialog=no,all\n"},
      {{"msg.eml"}, "window\tchrome://messenger/content/messageWindow.xul\t\t" + kBrowserFeatures + "\tfile://" + mDir +
                        "/msg.eml?type=application/x-message-display\n"},
      // The file's own '?', '#' and '%' are escaped: it is still that file.
      {{"a?b#c%d.eml"}, "window\tchrome://messenger/content/messageWindow.xul\t\t" + kBrowserFeatures + "\tfile://" +
                            mDir + "/a%3Fb%23c%25d.eml?type=application/x-message-display\n"},
  };
  for (const auto& c : cases) {
    // The first case has no arguments, so there is no args[0] to name it by.
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    auto r = Run(c.args);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.out, r.out) << r.err;
  }
}

TEST_F(HeadlessTest, ArgumentsThatOpenNothing) {
  // Nothing ever writes to this pipe, so a program that opened it for reading in the usual
  // blocking way would hang here.
  ASSERT_EQ(0, mkfifo((mDir + "/pipe.eml").c_str(), 0600));
  fs::create_directory(mDir + "/folder.eml");
  // The text in err may stand anywhere in the message. 4294967000 still fits in 32 bits (the
  // largest is 4294967295), so it is a well-formed number that names no message. The long argument
  // is 102400 bytes, under the system's 131072, so it reaches the program and must be refused
  // there.
  struct Case {
    std::string arg;
    std::string err;
  } cases[] = {
      {"pipe.eml", "is no message file that can be read"},
      {"folder.eml", "is no message file that can be read"},
      {"missing.eml", "is no message file that can be read"},
      {"mailbox-message://nobody@Local%20Folders/Inbox#4294967000", "Error: no message for"},
      {"mailbox-message://nobody@Local%20Folders/Inbox\x01#1", "control characters"},
      // The system takes at most 128 KB in one argument.
      {std::string(100 * 1024, 'x'), "too long"},
  };
  for (const auto& c : cases) {
    // Cut to 60 characters, or the long argument would fill the trace with 102400 of them.
    SCOPED_TRACE(c.arg.substr(0, 60));
    auto r = Run({c.arg});
    // A refused argument does not fail the start: the status stays 0 and the reason goes to
    // standard error.
    EXPECT_EQ(0, r.status);
    EXPECT_EQ("", r.out);
    EXPECT_NE(std::string::npos, r.err.find(c.err)) << r.err;
  }
}

// "-profile" comes last with no path after it, which is why the fixture's Run is not used: it
// would supply one.
TEST_F(HeadlessTest, HelpAndStatus) {
  // The start-up's own failure is the exit status, with nothing on standard output.
  auto r = twtools::Run({kBinary, "-headless", "-profile"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
}

// Started without "-profile": the list in "profiles.ini" is followed; with
// none and nothing an old installation left to import, "default" is made
// and listed, so the next start takes it from the list.
TEST_F(HeadlessTest, ProfileFromTheList) {
  const std::string data = mDir + "/.tarnwick";
  auto start = [&](const std::optional<std::string>& aImported) {
    twtools::RunOptions options;
    options.env["HOME"] = mDir;
    options.env["XRE_IMPORT_PROFILES"] = aImported;
    options.cwd = mDir;
    return twtools::Run({kBinary, "-headless"}, options);
  };
  auto started = [](const twtools::RunResult& r) {
    size_t at = r.err.find("started profile ");
    // An empty result matches none of the expected paths, so a start that names no profile fails
    // the comparison.
    if (at == std::string::npos) return std::string();
    // Skips the 16 characters of "started profile "; the path then runs up to the ';'.
    at += 16;
    return r.err.substr(at, r.err.find(';', at) - at);
  };
  auto r = start(std::nullopt);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(data + "/default", started(r));
  EXPECT_TRUE(fs::exists(data + "/default/prefs.js"));
  std::ifstream in(data + "/profiles.ini");
  std::string ini((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ("[General]\nStartWithLastProfile=1\n\n[Profile0]\nName=default\nIsRelative=1\nPath=default\n\n", ini);
  r = start(std::nullopt);
  EXPECT_EQ(data + "/default", started(r));
  std::ifstream again(data + "/profiles.ini");
  // The second start must leave the list byte for byte as it was. The file is opened anew because
  // the first stream has been read to its end.
  EXPECT_EQ(ini, std::string((std::istreambuf_iterator<char>(again)), {}));

  fs::create_directories(mDir + "/elsewhere");
  // Sections are followed by number, not by their order in the file: in the gap case Profile0 and
  // Profile1 are read, Profile2 is missing, and so Profile3 is not reached and its Default=1 has
  // no effect. In the last case Default=1 does not help the refused Profile0, and Profile1 is
  // started instead.
  struct Case {
    const char* what;
    std::string ini;
    std::string profile;
  } cases[] = {
      {"the default among several",
       "[Profile0]\nName=a\nIsRelative=1\nPath=a\n[Profile1]\nName=b\nIsRelative=0\nPath=" + mDir +
           "/elsewhere\nDefault=1\n",
       mDir + "/elsewhere"},
      {"the first without a default", "[Profile0]\nName=a\nIsRelative=1\nPath=a\n[Profile1]\nName=b\nIsRelative=1\nPath=b\n",
       data + "/a"},
      {"the list ends at the first gap",
       "[Profile1]\nName=b\nIsRelative=1\nPath=b\n[Profile0]\nName=a\nIsRelative=1\nPath=a\n"
       "[Profile3]\nName=c\nIsRelative=1\nPath=c\nDefault=1\n",
       data + "/a"},
      {"a path out of the data directory is passed over",
       "[Profile0]\nName=up\nIsRelative=1\nPath=../../x\nDefault=1\n[Profile1]\nName=b\nIsRelative=1\nPath=b\n",
       data + "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Opening the stream empties the old list, and the temporary closes at the end of the
    // statement, before the program reads the file.
    std::ofstream(data + "/profiles.ini") << c.ini;
    r = start(std::nullopt);
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(c.profile, started(r)) << r.err;
  }
  EXPECT_FALSE(fs::exists(mDir + "/x"));

  // An empty list with the import already tried: "default" again.
  fs::remove_all(data);
  r = start(std::string("1"));
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(data + "/default", started(r));
}

}  // namespace
