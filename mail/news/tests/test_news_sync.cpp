// build/bin/news-sync: subscribing, the group list, the header download
// and the newsrc it leaves, against a real INN; its usage and the steps
// not there yet.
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

}  // namespace

TEST_F(NewsSync, BadUsage) {
  for (const Args& args : {Args{"--dialog", "all"}, Args{"--mark-old-read"}, Args{"--download", "--max-articles", "5"},
                           Args{"--new-only"}, Args{"--bogus"}, Args{"--cancel", "g:1"}}) {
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

  r = Sync(inn.Port(), {"--subscribe", "tw.test", "--offline", "comp.test"});
  EXPECT_EQ(1, r.status);
  EXPECT_EQ(0u, r.err.rfind("news-sync: 0x80004001 ", 0)) << r.err;
  EXPECT_EQ("", r.out);
  // The subscription that finished is kept.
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
