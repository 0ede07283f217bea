// build/bin/signon: commands, exit codes and what it prints.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// What one run of the driver left behind. The status is the exit code, or -1 when the process did
// not end by exiting, so a crash cannot pass for one of the expected codes.
struct Result {
  int status;
  std::string out, err;
};

class SignonDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array and not a pointer to a literal, because mkdtemp() puts the final name in
    // place of the X's.
    char tmpl[] = "/tmp/tw-signon-driver-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    dir = tmpl;
    profile = dir + "/profile";  // made by the driver
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  static std::string Slurp(const std::string& aPath) {
    std::ifstream in(aPath);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // The arguments pass through a shell, so callers quote them for it: '' is an empty user.
  // Standard input always comes from a file, empty by default, so a driver that reads it gets an
  // end of file and cannot hang.
  Result Run(const std::string& aArgs, const std::string& aStdin = "") {
    std::string in = dir + "/in", out = dir + "/out", err = dir + "/err";
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // command starts.
    std::ofstream(in) << aStdin;
    std::string cmd = std::string(TW_SIGNON_DRIVER) + " " + aArgs + " <" + in + " >" + out + " 2>" + err;
    int rc = system(cmd.c_str());
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, Slurp(out), Slurp(err)};
  }
  std::string P() { return "--profile " + profile + " "; }
  std::string dir, profile;
};

TEST_F(SignonDriverTest, AddFindListRemove) {
  // Only the first line is the password; the lookup below must not return the second.
  std::ofstream(dir + "/pw") << "s3cret\nsecond line\n";
  Result r = Run(P() + "add imap://mail.example.com '' " + dir + "/pw");
  ASSERT_EQ(0, r.status) << r.err;
  struct stat st;
  ASSERT_EQ(0, stat(profile.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  r = Run(P() + "add 'news://h' 'tab\there\\' -", "fr0m-stdin\n");
  ASSERT_EQ(0, r.status) << r.err;
  r = Run(P() + "find imap://mail.example.com");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("s3cret\n", r.out);
  r = Run(P() + "find news://h");
  EXPECT_EQ("fr0m-stdin\n", r.out);
  r = Run(P() + "list");
  EXPECT_EQ(0, r.status);
  // Tab and backslash in a user are printed as \t and \\, so the single real tab on a line is the
  // one between host and user.
  EXPECT_EQ("imap://mail.example.com\t\nnews://h\ttab\\there\\\\\n", r.out);
  EXPECT_EQ(std::string::npos, r.out.find("s3cret"));
  r = Run(P() + "remove imap://mail.example.com ''");
  EXPECT_EQ(0, r.status);
  r = Run(P() + "find imap://mail.example.com");
  EXPECT_EQ(1, r.status);
  // rfind() with position 0 tests for a prefix.
  EXPECT_EQ(0u, r.err.rfind("signon: ", 0));
}

TEST_F(SignonDriverTest, BadInputAndUsage) {
  std::ofstream(dir + "/pw") << "p\n";
  struct Case {
    std::string args;
    int status;
  };
  // Status 1 is a well-formed command that could not be carried out, 2 a command line that is
  // wrong in itself. The printf runs in the shell and yields a key with a real line feed, which is
  // refused.
  const Case cases[] = {
      {P() + "remove imap://none ''", 1},
      {P() + "find ''", 1},
      {P() + "add \"$(printf 'a\\nb')\" u " + dir + "/pw", 1},
      {P() + "add k u " + dir + "/missing", 1},
      {P() + "add k u", 2},
      {P() + "frobnicate", 2},
      {"list", 2},
      {"--profile", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    Result r = Run(c.args);
    EXPECT_EQ(c.status, r.status);
    if (c.status == 1) {
      EXPECT_EQ(0u, r.err.rfind("signon: ", 0)) << r.err;
    }
    if (c.status == 2) {
      EXPECT_EQ(0u, r.err.rfind("usage: signon", 0)) << r.err;
    }
  }
  // None of the failed commands may have stored a login.
  Result r = Run(P() + "list");
  EXPECT_EQ("", r.out);
}

// --help needs no profile: the usage on standard output, naming what each
// command prints; the same text goes to standard error for bad usage.
TEST_F(SignonDriverTest, HelpPrintsTheUsageAndTheOutputColumns) {
  Result help = Run("--help");
  EXPECT_EQ(0, help.status);
  EXPECT_EQ("", help.err);
  EXPECT_EQ(0u, help.out.rfind("usage: signon --profile DIR add URI USER PASSWORD-FILE", 0)) << help.out;
  EXPECT_NE(std::string::npos, help.out.find("  find  the password\n"));
  EXPECT_NE(std::string::npos, help.out.find("  list  a login: host, user (separated by a tab"));
  EXPECT_FALSE(std::filesystem::exists(profile));
  // After a profile, --help is not a command, so it counts as bad usage.
  Result bad = Run(P() + "--help");
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ(help.out, bad.err);
}

}  // namespace
