// The mail-periphery driver's movemail command on real spool files: its
// lines, its failures, and the dot lock taken through liblockfile's setgid
// helper where the user cannot write the spool directory.
#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "RunProgram.h"
#include "tw_testing.h"

namespace {

// A file that cannot be opened reads as an empty string too.
std::string Slurp(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void Put(const std::string& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aText;
}

std::string Msg(const std::string& aId) {
  return "From a@example.org Thu Jan  1 10:00:00 2026\nSubject: " + aId + "\nMessage-ID: <" + aId +
         "@example.org>\n\nbody\n\n";
}

class MovemailDriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    dir = std::string(TW_TestProfileDir()) + "/mmdriver-" + std::to_string(++n);
    mkdir(dir.c_str(), 0700);
    spool = dir + "/spool";
    // Only a path at this point: the program makes the profile directory itself, and the first
    // test checks its mode.
    profile = dir + "/profile";
  }
  twtools::RunResult Run(const std::vector<std::string>& aArgs, const std::string& aMail) {
    twtools::RunOptions options;
    // An empty aMail is passed on as nullopt, not as an empty string; the policy runs use this, as
    // they need no spool.
    if (!aMail.empty()) options.env["MAIL"] = aMail;
    else options.env["MAIL"] = std::nullopt;
    std::vector<std::string> argv = {TW_MAIL_PERIPHERY};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    return twtools::Run(argv, options);
  }
  std::string dir, spool, profile;
};

TEST_F(MovemailDriverTest, MovesPrintsAndReuses) {
  Put(spool, Msg("one") + Msg("two"));
  auto r = Run({"--profile", profile, "movemail"}, spool);
  ASSERT_EQ(0, r.status) << r.err;
  const size_t second = Msg("one").size() + 51;  // and its two status lines
  EXPECT_EQ("0\tone@example.org\n" + std::to_string(second) + "\ttwo@example.org\n" +
                "biff\t0\nalert\tmailbox://nobody@localhost\t2\n",
            r.out);
  EXPECT_EQ("", Slurp(spool));
  struct stat st {};
  ASSERT_EQ(0, stat(profile.c_str(), &st));
  EXPECT_EQ(0700u, st.st_mode & 0777);
  // The same account again: nothing new, no biff change.
  r = Run({"--profile", profile, "movemail"}, spool);
  EXPECT_EQ(0, r.status) << r.err;
  // An empty spool is a success without output, not a failure.
  EXPECT_EQ("", r.out);
}

TEST_F(MovemailDriverTest, FailuresAndUsage) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mail;
    int status;
    std::string err;
  };
  // Status 1 is a command that ran and failed, and its message is compared in full. Status 2 is a
  // wrong command line, where only the usage text is looked for.
  const Case cases[] = {
      {"no spool", {"--profile", profile, "movemail"}, dir + "/missing", 1,
       "mail-periphery: 4037 Unable to find the spool file.\n"},
      {"a link as spool", {"--profile", profile, "movemail"}, dir + "/link", 1,
       "mail-periphery: 4033 Unable to open the spool file " + dir + "/link.\n"},
      {"no command", {"--profile", profile}, spool, 2, ""},
      {"no profile", {"movemail"}, spool, 2, ""},
      {"an unknown command", {"--profile", profile, "fetch"}, spool, 2, ""},
  };
  // The link and its target have to exist before the loop; the cases above hold no more than the
  // path.
  Put(dir + "/target", Msg("kept"));
  symlink((dir + "/target").c_str(), (dir + "/link").c_str());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = Run(c.args, c.mail);
    EXPECT_EQ(c.status, r.status);
    EXPECT_EQ("", r.out);
    if (c.status == 1) EXPECT_EQ(c.err, r.err);
    else EXPECT_NE(std::string::npos, r.err.find("usage:"));
  }
  EXPECT_EQ(Msg("kept"), Slurp(dir + "/target"));
}

// The spool directory as Debian has /var/mail: 2775 root:mail, so a user
// locks through the setgid dotlockfile.
TEST_F(MovemailDriverTest, LocksThroughTheSetgidHelperAsAnOrdinaryUser) {
  struct group* mail = getgrnam("mail");
  struct stat helper {};
  // Root is needed to give files to another user and to switch to that user below, and without its
  // setgid bit the helper could not write into the directory either.
  if (geteuid() != 0 || !mail || stat("/usr/bin/dotlockfile", &helper) != 0 || !(helper.st_mode & S_ISGID)) {
    if (getenv("CI")) FAIL() << "needs root, the mail group and liblockfile-bin's setgid dotlockfile";
    GTEST_SKIP() << "needs root and liblockfile-bin";
  }
  char tmpl[] = "/tmp/tw-movemail-XXXXXX";
  ASSERT_TRUE(mkdtemp(tmpl));
  std::string top = tmpl;
  // mkdtemp makes the directory 0700, which user 65534 could not enter.
  chmod(top.c_str(), 0755);
  std::string spoolDir = top + "/mail";
  ASSERT_EQ(0, mkdir(spoolDir.c_str(), 0775));
  ASSERT_EQ(0, chown(spoolDir.c_str(), 0, mail->gr_gid));
  // The umask may have cut the mode given to mkdir, so the exact one is set here. Others cannot
  // write to the directory, so user 65534, outside the mail group, cannot create a lock file in
  // it.
  ASSERT_EQ(0, chmod(spoolDir.c_str(), 02775));
  std::string userSpool = spoolDir + "/nobody";
  Put(userSpool, Msg("setgid"));
  // The user owns the spool and can read and empty it; only the lock beside it needs the helper.
  ASSERT_EQ(0, chown(userSpool.c_str(), 65534, mail->gr_gid));
  chmod(userSpool.c_str(), 0660);
  std::string home = top + "/home";
  ASSERT_EQ(0, mkdir(home.c_str(), 0755));
  ASSERT_EQ(0, chown(home.c_str(), 65534, 65534));
  twtools::RunOptions options;
  options.env["MAIL"] = userSpool;
  options.env["USER"] = "nobody";
  options.env["HOME"] = home;
  // The supplementary groups are cleared so that the process does not gain access to the directory
  // through a group kept from root.
  auto r = twtools::Run({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", TW_MAIL_PERIPHERY,
                         "--profile", home + "/profile", "movemail"},
                        options);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("0\tsetgid@example.org\nbiff\t0\nalert\tmailbox://nobody@localhost\t1\n", r.out);
  EXPECT_EQ("", Slurp(userSpool));
  struct stat st {};
  EXPECT_NE(0, stat((userSpool + ".lock").c_str(), &st));
  std::string cleanup = "rm -rf '" + top + "'";
  EXPECT_EQ(0, system(cleanup.c_str()));
}

}  // namespace

namespace {

// Three remote images, and three references that no expected line mentions: a file: image, a cid:
// image and a plain link. The trusted name occurs in each remote address, but only
// img.trusted.example lies under it. In the second it merely begins the host
// trusted.example.evil.test, and in the third it stands before the @ as a user name, with
// evil.test as the host.
const char kPictures[] =
    "From: Friend <friend@example.org>\n"
    "To: me@example.org\n"
    "Subject: pictures\n"
    "Message-ID: <pics@example.org>\n"
    "MIME-Version: 1.0\n"
    "Content-Type: text/html; charset=utf-8\n"
    "\n"
    "<html><body><p>Hi</p><img src=\"http://img.trusted.example/a.png\">"
    "<img src=\"http://trusted.example.evil.test/b.png\"><img src=\"http://trusted.example@evil.test/c.png\">"
    "<img src=\"file:///etc/passwd\"><img src=\"cid:x@y\"><a href=\"http://evil.test/\">link</a></body></html>\n";

// The display of a message with remote images as the message pane shows
// it, for each way the user may have trusted it.
TEST_F(MovemailDriverTest, PolicyDecidesEachRemoteImageOfTheShownMessage) {
  Put(dir + "/pictures.eml", kPictures);
  const std::string a = "http://img.trusted.example/a.png\n", b = "http://trusted.example.evil.test/b.png\n",
                    c = "http://trusted.example@evil.test/c.png\n";
  struct Case {
    const char* name;
    std::vector<std::string> options;
    std::string out;
  };
  // A trusted domain covers its subdomain and accepts one image of three, while a card with allow
  // accepts all. Remote content is reported wherever an image was rejected. With --allow-remote no
  // line for a single image appears.
  const Case cases[] = {
      {"nobody trusted", {}, "reject\t" + a + "reject\t" + b + "reject\t" + c + "remote-content\treported\n"},
      {"a trusted domain", {"--trusted", "other.test,trusted.example"},
       "accept\t" + a + "reject\t" + b + "reject\t" + c + "remote-content\treported\n"},
      {"a sender who allows it", {"--card", "friend@example.org:allow"},
       "accept\t" + a + "accept\t" + b + "accept\t" + c + "remote-content\tnone\n"},
      {"a sender's card without the flag", {"--card", "friend@example.org"},
       "reject\t" + a + "reject\t" + b + "reject\t" + c + "remote-content\treported\n"},
      {"the message blocked", {"--remote-policy", "1"},
       "reject\t" + a + "reject\t" + b + "reject\t" + c + "remote-content\treported\n"},
      {"remote content on for all", {"--allow-remote"}, "remote-content\tnone\n"},
  };
  // Numbers the profiles: each case gets a fresh one, so a card or trusted domain from one cannot
  // affect the next.
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<std::string> args = {"--profile", profile + "-policy-" + std::to_string(++n), "policy",
                                     dir + "/pictures.eml"};
    args.insert(args.end(), k.options.begin(), k.options.end());
    auto r = Run(args, "");
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(k.out, r.out);
  }
  // A policy value that is not accepted counts as a wrong command line, an absent message file as
  // a failed command, the same split as in FailuresAndUsage.
  auto bad = Run({"--profile", profile, "policy", dir + "/pictures.eml", "--remote-policy", "7"}, "");
  EXPECT_EQ(2, bad.status);
  auto missing = Run({"--profile", profile, "policy", dir + "/none.eml"}, "");
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("", missing.out);
}

}  // namespace
