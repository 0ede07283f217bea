// build/bin/news-sync: subscribing, the group list, the header download,
// the count pass, list-ids, searches, offline download and cancels, and
// the newsrc it leaves, against a real INN; its usage.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "RunProgram.h"
#include "nsInnServer.h"
#include "nsScratchDir.h"

namespace fs = std::filesystem;

namespace {

using Args = std::vector<std::string>;

std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

bool OnCi() { return getenv("CI") && std::string(getenv("CI")) == "true"; }

#define REQUIRE_INN(inn)                                                           \
  if (!(inn).Started()) {                                                          \
    if (OnCi()) FAIL() << "INN did not start: " << (inn).Error();                  \
    GTEST_SKIP() << "INN (Debian package inn2) did not start: " << (inn).Error(); \
  }

class NewsSync : public ::testing::Test {
 protected:
  void SetUp() override { dir = tw::MakeScratchDirForRun("news-sync"); }
  twtools::RunResult Sync(uint16_t aPort, const Args& aArgs) {
    Args argv = {TW_NEWS_SYNC, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port", std::to_string(aPort)};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // The newsrc of the account, wherever the profile keeps its newsrc root.
  std::string Newsrc() {
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/profile"))
      if (entry.path().filename() == "newsrc-127.0.0.1") return ReadFile(entry.path().string());
    return "<none>";
  }
  std::string dir;
};

std::vector<std::string> Lines(const std::string& aText) {
  std::vector<std::string> lines;
  std::istringstream in(aText);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The lines of aText that begin with aPrefix.
std::vector<std::string> LinesStarting(const std::string& aText, const std::string& aPrefix) {
  std::vector<std::string> found;
  for (const std::string& line : Lines(aText))
    if (line.rfind(aPrefix, 0) == 0) found.push_back(line);
  return found;
}

// The flags field of the header line of aKey, as a number.
unsigned FlagsOf(const std::string& aText, unsigned aKey) {
  for (const std::string& line : LinesStarting(aText, "header\t" + std::to_string(aKey) + "\t")) {
    size_t at = line.find('\t', 7);
    return unsigned(std::stoul(line.substr(at + 1, line.find('\t', at + 1) - at - 1), nullptr, 16));
  }
  return ~0u;
}

std::vector<std::string> ThreeArticles(const std::string& aGroup) {
  std::vector<std::string> feed;
  for (int i = 1; i <= 3; ++i)
    feed.push_back("From: a" + std::to_string(i) + "@x.test\nNewsgroups: " + aGroup + "\nSubject: " +
                   (i == 2 ? std::string("Re: second") : "article " + std::to_string(i)) + "\nMessage-ID: <s" +
                   std::to_string(i) + "@" + aGroup + ">\nDate: Thu, 01 Jan 2026 00:00:0" + std::to_string(i) +
                   " +0000\n\nbody " + std::to_string(i) + "\nFrom the start of a line\n");
  return feed;
}

}  // namespace

TEST_F(NewsSync, BadUsage) {
  for (const Args& args : {Args{"--dialog", "all"}, Args{"--mark-old-read"}, Args{"--download", "--max-articles", "5"},
                           Args{"--new-only"}, Args{"--bogus"}, Args{"--cancel", "g:1"}, Args{"--search", "g"},
                           Args{"--list-ids"}, Args{"--offline"}, Args{"--from", "a@b"}}) {
    twtools::RunResult r = Sync(119, args);
    EXPECT_EQ(2, r.status) << args[0];
    EXPECT_EQ("", r.out);
  }
}

// Subscribing makes the groups' lines, the download fills them with the
// articles INN holds, the group list shows both groups subscribed, and a
// later run's unsubscribe takes the line away while the other keeps its
// headers; a step not there yet fails cleanly and prints no group lines.
TEST_F(NewsSync, SubscribeDownloadAndUnsubscribe) {
  InnServer inn(InnServer::Options{});
  REQUIRE_INN(inn);
  std::vector<std::string> feed;
  for (int i = 1; i <= 3; ++i)
    feed.push_back("From: a" + std::to_string(i) + "@x.test\nNewsgroups: comp.test\nSubject: " +
                   (i == 2 ? std::string("Re: second") : "article " + std::to_string(i)) + "\nMessage-ID: <s" +
                   std::to_string(i) + "@tw.test>\nDate: Thu, 01 Jan 2026 00:00:0" + std::to_string(i) +
                   " +0000\n\nbody\n");
  ASSERT_TRUE(inn.AddArticles(feed)) << inn.Log();

  twtools::RunResult r = Sync(inn.Port(), {"--subscribe", "comp.test", "--subscribe", "tw.test", "--download"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(5u, lines.size()) << r.out;
  EXPECT_EQ("group\tcomp.test\t\t3\t3", lines[0]);
  EXPECT_EQ(0u, lines[1].rfind("header\t1\t", 0)) << lines[1];
  EXPECT_NE(std::string::npos, lines[1].find("\tarticle 1\ta1@x.test\ts1@tw.test")) << lines[1];
  EXPECT_NE(std::string::npos, lines[2].find("\tsecond\ta2@x.test\ts2@tw.test")) << lines[2];
  EXPECT_EQ("group\ttw.test\t\t0\t0", lines[4]);
  EXPECT_EQ("comp.test:\ntw.test:\n", Newsrc());

  r = Sync(inn.Port(), {"--list-groups", "--force"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Lines(r.out);
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "server-group\tcomp.test\t1")) << r.out;
  EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "server-group\ttw.test\t1")) << r.out;

  r = Sync(inn.Port(), {"--unsubscribe", "tw.test"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Lines(r.out);
  ASSERT_EQ(4u, lines.size()) << r.out;
  EXPECT_EQ("group\tcomp.test\t\t3\t3", lines[0]);
  EXPECT_EQ("comp.test:\n", Newsrc());

  // A step that fails prints nothing more and keeps what finished.
  r = Sync(inn.Port(), {"--subscribe", "tw.test", "--offline", "no.such.group"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("news-sync: 0x80004005 ", 0)) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("comp.test:\ntw.test:\n", Newsrc());

  // Twelve new articles, five at most: the dialog answered without all
  // takes the newest five and marks the older ones read.
  feed.clear();
  for (int i = 1; i <= 12; ++i)
    feed.push_back("From: b@x.test\nNewsgroups: tw.test\nSubject: n" + std::to_string(i) + "\nMessage-ID: <n" +
                   std::to_string(i) + "@tw.test>\nDate: Fri, 02 Jan 2026 00:00:00 +0000\n\nbody\n");
  ASSERT_TRUE(inn.AddArticles(feed)) << inn.Log();
  r = Sync(inn.Port(), {"--download", "--max-articles", "5", "--mark-old-read", "--dialog", "some"});
  ASSERT_EQ(0, r.status) << r.err;
  lines = Lines(r.out);
  auto at = std::find(lines.begin(), lines.end(), "group\ttw.test\t1-7\t5\t5");
  ASSERT_NE(lines.end(), at) << r.out;
  ASSERT_EQ(5, lines.end() - at - 1) << r.out;
  EXPECT_EQ(0u, at[1].rfind("header\t8\t", 0)) << at[1];
  EXPECT_EQ("comp.test:\ntw.test: 1-7\n", Newsrc());
}

// The articles of a group taken offline: each stored whole once, the
// store holding their bodies as the server sent them; a second run finds
// nothing left to fetch.
TEST_F(NewsSync, OfflineStoresEachArticleOnce) {
  InnServer inn(InnServer::Options{});
  REQUIRE_INN(inn);
  ASSERT_TRUE(inn.AddArticles(ThreeArticles("comp.test"))) << inn.Log();
  twtools::RunResult r = Sync(inn.Port(), {"--subscribe", "comp.test", "--download", "--offline", "comp.test"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  EXPECT_EQ((std::vector<std::string>{"offline\tcomp.test\t1", "offline\tcomp.test\t2", "offline\tcomp.test\t3"}),
            LinesStarting(r.out, "offline\t"))
      << r.out;
  for (unsigned key = 1; key <= 3; ++key) EXPECT_EQ(0x80u, FlagsOf(r.out, key) & 0x80u) << r.out;
  std::string store;
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/profile"))
    if (entry.path().filename() == "comp.test") store = ReadFile(entry.path().string());
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NE(std::string::npos, store.find("Message-ID: <s" + std::to_string(i) + "@comp.test>")) << store;
    EXPECT_NE(std::string::npos, store.find("\nbody " + std::to_string(i) + "\n>From the start")) << store;
  }
  EXPECT_EQ(0u, store.rfind("From - ", 0)) << store.substr(0, 80);

  r = Sync(inn.Port(), {"--offline", "comp.test"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(LinesStarting(r.out, "offline\t").empty()) << r.out;
  EXPECT_EQ(3u, LinesStarting(r.out, "header\t").size()) << r.out;

  // Unsubscribing takes the group's line, summary and offline store away
  // (its rules file stays).
  r = Sync(inn.Port(), {"--unsubscribe", "comp.test"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ("", Newsrc());
  for (const auto& entry : fs::recursive_directory_iterator(dir + "/profile")) {
    std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "comp.test.dat" || name.rfind("comp.test", 0) != 0) << entry.path();
  }
}

// The count pass on a server that asks for a login at the first GROUP:
// the pass logs in and goes on, and each group's line shows the server's
// counts as pending ones, no header fetched.
TEST_F(NewsSync, CountsLogInMidway) {
  InnServer::Options options;
  options.users = {{"reader", "s3cret"}};
  InnServer inn(options);
  REQUIRE_INN(inn);
  ASSERT_TRUE(inn.AddArticles(ThreeArticles("comp.test"))) << inn.Log();
  std::string passwordFile = dir + "/password";
  std::ofstream(passwordFile) << "s3cret\n";
  Args login = {"--user", "reader", "--password-file", passwordFile};
  Args args = login;
  args.insert(args.end(), {"--subscribe", "comp.test", "--subscribe", "tw.test", "--counts"});
  twtools::RunResult r = Sync(inn.Port(), args);
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  EXPECT_EQ((std::vector<std::string>{"group\tcomp.test\t\t3\t3", "group\ttw.test\t\t0\t0"}), Lines(r.out)) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("s3cret"));
}

// Searches on the server: each one's hits in key order with their
// message ids, a later search's after the earlier one's.
TEST_F(NewsSync, SearchesOnTheServer) {
  InnServer inn(InnServer::Options{});
  REQUIRE_INN(inn);
  ASSERT_TRUE(inn.AddArticles(ThreeArticles("comp.test"))) << inn.Log();
  twtools::RunResult r = Sync(inn.Port(), {"--subscribe", "comp.test", "--download"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  // Two more on the server, one after the download: its number is a hit
  // without a header in the summary, so it is not printed.
  ASSERT_TRUE(inn.AddArticles({"From: q@x.test\nNewsgroups: comp.test\nSubject: odd (paren) article\n"
                               "Message-ID: <odd@comp.test>\nDate: Thu, 01 Jan 2026 00:00:09 +0000\n\nbody\n"}));
  r = Sync(inn.Port(), {"--download"});
  ASSERT_EQ(0, r.status) << r.err;
  ASSERT_TRUE(inn.AddArticles({"From: late@x.test\nNewsgroups: comp.test\nSubject: late article\n"
                               "Message-ID: <late@comp.test>\nDate: Thu, 01 Jan 2026 00:00:10 +0000\n\nbody\n"}));
  r = Sync(inn.Port(), {"--search", "comp.test", "AND (subject,contains,article)", "--search", "comp.test",
                        "OR (from,is,a2@x.test) OR (subject,begins with,article 3)", "--search", "comp.test",
                        "AND (subject,contains,*)", "--search", "comp.test", "AND (subject,contains,\"(paren)\")"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  EXPECT_EQ((std::vector<std::string>{"hit\tcomp.test\t1\ts1@comp.test", "hit\tcomp.test\t3\ts3@comp.test",
                                      "hit\tcomp.test\t4\todd@comp.test", "hit\tcomp.test\t2\ts2@comp.test",
                                      "hit\tcomp.test\t3\ts3@comp.test", "hit\tcomp.test\t4\todd@comp.test"}),
            LinesStarting(r.out, "hit\t"))
      << r.out;
}

// An own article cancelled on the server leaves the summary at once;
// another reader's list of ids then drops it too, and nntplib no longer
// gets it. A foreign article is refused before anything is posted.
TEST_F(NewsSync, CancelAndListIds) {
  InnServer inn(InnServer::Options{});
  REQUIRE_INN(inn);
  ASSERT_TRUE(inn.AddArticles(ThreeArticles("comp.test"))) << inn.Log();
  std::string mine = dir + "/profile";
  twtools::RunResult r = Sync(inn.Port(), {"--subscribe", "comp.test", "--download"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  std::string other = dir;
  dir = tw::MakeScratchDirForRun("news-sync-other");
  r = Sync(inn.Port(), {"--subscribe", "comp.test", "--download"});
  ASSERT_EQ(0, r.status) << r.err;

  r = Sync(inn.Port(), {"--cancel", "comp.test:1", "--from", "someone@else.test"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("news-sync: 0x80004005 ", 0)) << r.err;
  EXPECT_EQ("", r.out);

  r = Sync(inn.Port(), {"--cancel", "comp.test:2", "--from", "a2@x.test"});
  ASSERT_EQ(0, r.status) << r.err << inn.Log();
  EXPECT_EQ("group\tcomp.test\t\t2\t2", Lines(r.out)[0]) << r.out;
  EXPECT_EQ(~0u, FlagsOf(r.out, 2)) << r.out;

  const std::string script = R"(
import nntplib, sys
s = nntplib.NNTP("127.0.0.1", int(sys.argv[1]), readermode=True)
for mid in sys.argv[2:]:
  try:
    s.article(mid)
    print(mid, "there")
  except nntplib.NNTPTemporaryError as e:
    print(mid, str(e)[:3])
s.quit()
)";
  twtools::RunResult py =
      twtools::Run({"/usr/bin/python3", "-c", script, std::to_string(inn.Port()), "<s1@comp.test>", "<s2@comp.test>"});
  EXPECT_EQ("<s1@comp.test> there\n<s2@comp.test> 430\n", py.out) << py.err;

  dir = other;
  r = Sync(inn.Port(), {"--list-ids", "comp.test"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(~0u, FlagsOf(r.out, 2)) << r.out;
  EXPECT_NE(~0u, FlagsOf(r.out, 1)) << r.out;
  EXPECT_NE(~0u, FlagsOf(r.out, 3)) << r.out;
}

// The group list: every group a line, depth first, a level before what is
// below it and siblings by bytes; the cached "hostinfo.dat" answers with
// the server gone; new groups only come by NEWGROUPS and leave the file as
// it was; a forced list with no server fails and keeps the file.
TEST_F(NewsSync, GroupListCachedAndNewGroups) {
  std::string hostinfo;
  std::vector<std::string> listed;
  uint16_t port = 0;
  {
    InnServer::Options options;
    options.groups = {"comp.test", "alt.x.y", "alt.b", "comp.lang.c", "alt.x.a"};
    InnServer inn(options);
    REQUIRE_INN(inn);
    port = inn.Port();
    twtools::RunResult r = Sync(inn.Port(), {"--subscribe", "alt.b", "--list-groups", "--force"});
    ASSERT_EQ(0, r.status) << r.err << inn.Log();
    listed = LinesStarting(r.out, "server-group\t");
    // INN's own groups are there too; "control" is a group and a level.
    EXPECT_EQ((std::vector<std::string>{"server-group\talt.b\t1", "server-group\talt.x.a\t0", "server-group\talt.x.y\t0",
                                        "server-group\tcomp.lang.c\t0", "server-group\tcomp.test\t0",
                                        "server-group\tcontrol\t0", "server-group\tcontrol.cancel\t0",
                                        "server-group\tjunk\t0"}),
              listed);
    for (const auto& entry : fs::recursive_directory_iterator(dir + "/profile"))
      if (entry.path().filename() == "hostinfo.dat") hostinfo = entry.path().string();
    ASSERT_FALSE(hostinfo.empty());
    std::string before = ReadFile(hostinfo);
    EXPECT_NE(std::string::npos, before.find("\nbegingroups\n")) << before;

    ASSERT_TRUE(inn.NewGroup("alt.x.new")) << inn.Error();
    // Without --force the cached list is the answer, new groups or not.
    r = Sync(inn.Port(), {"--list-groups", "--new-only"});
    ASSERT_EQ(0, r.status) << r.err;
    EXPECT_EQ(listed, LinesStarting(r.out, "server-group\t"));
    r = Sync(inn.Port(), {"--list-groups", "--new-only", "--force"});
    ASSERT_EQ(0, r.status) << r.err << inn.Log();
    EXPECT_EQ((std::vector<std::string>{"server-group\talt.x.new\t0"}), LinesStarting(r.out, "server-group\t"));
    EXPECT_EQ(before, ReadFile(hostinfo));
  }
  // INN is gone: the cached list answers, the file stays.
  std::string before = ReadFile(hostinfo);
  twtools::RunResult r = Sync(port, {"--list-groups"});
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(listed, LinesStarting(r.out, "server-group\t"));
  EXPECT_EQ(before, ReadFile(hostinfo));
  r = Sync(port, {"--list-groups", "--force"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("news-sync: 0x", 0)) << r.err;
  EXPECT_EQ("", r.out);
  EXPECT_EQ(before, ReadFile(hostinfo));
}
