// The folder-graph driver: its listings of a real profile, its commands
// with answered prompts, the subscribe tree, usage and failures.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "RunProgram.h"
#include "tw_testing.h"

namespace {

// The counter gives each call its own number, so two tests using the same name still get separate
// directories, such as graph-tree-1 and graph-tree-2. The driver's profile goes into a "p" below
// it, apart from the input files.
std::string Scratch(const char* aName) {
  static std::atomic<int> n{0};
  std::string dir = std::string(TW_TestProfileDir()) + "/graph-" + aName + "-" + std::to_string(++n);
  mkdir(dir.c_str(), 0700);
  return dir;
}

// The stream is a temporary and closes at the end of its statement, so the text is on disk before
// the path is handed to the driver. Binary mode keeps line ends such as "\r\n" as given.
std::string Write(const std::string& aPath, const std::string& aText) {
  std::ofstream(aPath, std::ios::binary) << aText;
  return aPath;
}

twtools::RunResult Graph(std::vector<std::string> aArgs) {
  aArgs.insert(aArgs.begin(), TW_FOLDER_GRAPH);
  return twtools::Run(aArgs);
}

// Returns the lines that begin with the prefix, in their order and without the newline. A last
// line with no newline still counts, and empty output gives an empty list.
std::vector<std::string> Lines(const std::string& aOut, const std::string& aPrefix) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < aOut.size()) {
    size_t nl = aOut.find('\n', at);
    std::string line = aOut.substr(at, nl == std::string::npos ? std::string::npos : nl - at);
    if (line.compare(0, aPrefix.size(), aPrefix) == 0) out.push_back(line);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return out;
}

// Two messages, the first unread ("0000") and the second read ("0001"). A folder filled from this
// text has 2 messages in all and 1 unread.
const char kMbox[] =
    "From - Thu Jan  1 10:00:00 2026\nX-Divovid-Status: 0000\nSubject: a\n\nbody\n\n"
    "From - Thu Jan  1 10:00:00 2026\nX-Divovid-Status: 0001\nSubject: b\n\nbody\n";
const char kRoot[] = "mailbox://nobody@Local%20Folders";

}  // namespace

TEST(FolderGraphDriver, WalksTheFolderTree) {
  std::string dir = Scratch("tree");
  std::string mbox = Write(dir + "/m.mbox", kMbox);
  auto r = Graph({"--profile", dir + "/p", "--mbox", "Inbox=" + mbox, "--mbox", "a/b=" + mbox, "--flag", "Inbox=100",
                  "--datasource", "mailnewsfolders"});
  ASSERT_EQ(0, r.status) << r.err;
  std::string root(kRoot);
  // Each line holds the depth and the URI, with a parent ahead of its children. Trash and Unsent
  // Messages appear without having been asked for, and "a" is made on the way to "a/b". A space in
  // a name is escaped in the URI.
  EXPECT_EQ((std::vector<std::string>{"res\t0\t" + root, "res\t1\t" + root + "/Inbox", "res\t1\t" + root + "/Trash",
                                      "res\t1\t" + root + "/Unsent%20Messages", "res\t1\t" + root + "/a",
                                      "res\t2\t" + root + "/a/b"}),
            Lines(r.out, "res\t"));
  // The Inbox's own arcs: Inbox wins over Trash, one of two unread.
  size_t inbox = r.out.find("res\t1\t" + root + "/Inbox\n");
  ASSERT_NE(std::string::npos, inbox);
  // The block runs from the folder's own "res" line to the next one. The search starts at inbox +
  // 1 so that it does not find the same line again, and with no later "res" line the block reaches
  // the end of the output.
  std::string block = r.out.substr(inbox, r.out.find("res\t", inbox + 1) - inbox);
  for (const char* line : {"arc\t#SpecialFolder\tInbox\n", "arc\t#FolderTreeName\tInbox (1)\n",
                           "arc\t#TotalMessages\t2\n", "arc\t#TotalUnreadMessages\t1\n", "arc\t#HasUnreadMessages\ttrue\n",
                           "arc\t#FolderSize\t1KB\n"})
    EXPECT_NE(std::string::npos, block.find(line)) << line << block;
  // The parent of a/b tells its subfolders have unread mail.
  size_t a = r.out.find("res\t1\t" + root + "/a\n");
  std::string aBlock = r.out.substr(a, r.out.find("res\t", a + 1) - a);
  // "a" was given no mail of its own. The value comes from a/b, which holds one unread message.
  EXPECT_NE(std::string::npos, aBlock.find("arc\t#SubfoldersHaveUnreadMessages\ttrue\n")) << aBlock;
  EXPECT_NE(std::string::npos, aBlock.find("target\t#child\t" + root + "/a/b\n"));
}

TEST(FolderGraphDriver, CommandsAndPrompts) {
  std::string dir = Scratch("do");
  std::string mbox = Write(dir + "/m.mbox", kMbox);
  std::string root(kRoot);
  // The commands run in the order given, in one process. The flag value is hexadecimal, so "a=20"
  // makes "a" a saved search and the Delete below must ask, with "no" as the answer.
  auto r = Graph({"--profile", dir + "/p", "--mbox", "a=" + mbox, "--flag", "a=20", "--observe", "--answer", "no",
                  "--do", "NewFolder:" + root + "/a:kid", "--do", "Delete:" + root + ":" + root + "/a", "--do",
                  "Compact:urn:nothing", "--do", "Rename:" + root + "/a/kid", "--datasource", "mailnewsfolders"});
  ASSERT_EQ(0, r.status) << r.err;
  // The driver exits with 0 even when a command fails, and each result code stands on its own
  // line. The refused Delete counts as success, Compact on something that is no folder gives
  // 80004001 (not implemented), and Rename without a new name gives 80070057 (invalid argument).
  EXPECT_EQ((std::vector<std::string>{"do\tNewFolder\t00000000", "do\tDelete\t00000000", "do\tCompact\t80004001",
                                      "do\tRename\t80070057"}),
            Lines(r.out, "do\t"));
  // The refused saved search is still there, and the new folder is told.
  EXPECT_NE(std::string::npos, r.out.find("res\t1\t" + root + "/a\n"));
  EXPECT_NE(std::string::npos, r.out.find("notify\tassert\t" + root + "/a\t#child\t" + root + "/a/kid\n"));
  // Confirmed, the saved search goes.
  auto yes = Graph({"--profile", dir + "/p", "--flag", "a=20", "--answer", "yes", "--do",
                    "Delete:" + root + ":" + root + "/a", "--datasource", "mailnewsfolders"});
  // This second run opens the same profile without --mbox, so it finds the "a" that the first run
  // left there. The absent "res" line below therefore means that the deletion really took effect.
  ASSERT_EQ(0, yes.status) << yes.err;
  EXPECT_EQ(std::vector<std::string>{"do\tDelete\t00000000"}, Lines(yes.out, "do\t"));
  EXPECT_EQ(std::string::npos, yes.out.find("res\t1\t" + root + "/a\n")) << yes.out;
}

TEST(FolderGraphDriver, SubscribeTreeBothNameForms) {
  std::string dir = Scratch("sub");
  // The names are out of order, one carries a tab and "1", and one line ends in "\r\n". The sorted
  // result below shows that neither the order nor the line ending gets through.
  std::string names = Write(dir + "/names", "alt.test\nalt.binaries\t1\r\ncomp.lang\n&AOk-t&AOk-.x%20y\n");
  auto full = Graph({"--profile", dir + "/p", "--subscribe", names});
  ASSERT_EQ(0, full.status) << full.err;
  std::string s = "fakesub://subscribe.example/";
  // After the depth, URI and name come three marks. The first is 1 for alt.binaries, the one with
  // "\t1" in the file. The second is 1 for names that the file lists, so the "alt" and "comp" made
  // up as parents have 0. The third is 1 for nodes with children. "%20" stays in the URI but
  // becomes a space in the name.
  EXPECT_EQ((std::vector<std::string>{"node\t0\t" + s + "&AOk-t&AOk-\t&AOk-t&AOk-\t0\t0\t1",
                                      "node\t1\t" + s + "&AOk-t&AOk-.x%20y\t&AOk-t&AOk-.x y\t0\t1\t0",
                                      "node\t0\t" + s + "alt\talt\t0\t0\t1",
                                      "node\t1\t" + s + "alt.binaries\talt.binaries\t1\t1\t0",
                                      "node\t1\t" + s + "alt.test\talt.test\t0\t1\t0", "node\t0\t" + s + "comp\tcomp\t0\t0\t1",
                                      "node\t1\t" + s + "comp.lang\tcomp.lang\t0\t1\t0"}),
            Lines(full.out, "node\t"));
  auto shortNames = Graph({"--profile", dir + "/p", "--subscribe", names, "--short-names"});
  ASSERT_EQ(0, shortNames.status) << shortNames.err;
  // With --short-names the URI keeps the encoded form while the name is decoded, and its non-ASCII
  // bytes are printed as \x escapes.
  EXPECT_EQ("node\t0\t" + s + "&AOk-t&AOk-\t\\xc3\\xa9t\\xc3\\xa9\t0\t0\t1", Lines(shortNames.out, "node\t")[0]);
  auto ds = Graph({"--profile", dir + "/p", "--subscribe", names, "--datasource", "subscribe"});
  ASSERT_EQ(0, ds.status) << ds.err;
  EXPECT_EQ("res\t0\tfakesub://subscribe.example", Lines(ds.out, "res\t")[0]);
  EXPECT_NE(std::string::npos, ds.out.find("arc\t#ServerType\tnntp\n"));
}

TEST(FolderGraphDriver, UsageAndFailures) {
  std::string dir = Scratch("usage");
  // These must fail as usage errors with status 2: no operation, an unknown datasource,
  // "subscribe" without a list of names, a folder path with "..", a flag that is not a number, and
  // an answer other than yes or no.
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--profile", dir + "/p"},
      {"--profile", dir + "/p", "--datasource", "nosuch"},
      {"--profile", dir + "/p", "--datasource", "subscribe"},
      {"--profile", dir + "/p", "--mbox", "../x=y", "--datasource", "mailnewsfolders"},
      {"--profile", dir + "/p", "--flag", "Inbox=zz", "--datasource", "mailnewsfolders"},
      {"--profile", dir + "/p", "--answer", "maybe", "--datasource", "mailnewsfolders"},
  };
  for (const auto& args : bad) EXPECT_EQ(2, Graph(args).status);
  auto missing = Graph({"--profile", dir + "/p", "--mbox", "Inbox=" + dir + "/absent", "--datasource", "mailnewsfolders"});
  // Well-formed arguments that fail while running give status 1 instead of 2. The error line names
  // the code and the step, and standard output stays empty, so a caller never sees half a listing.
  EXPECT_EQ(1, missing.status);
  EXPECT_EQ("folder-graph: 0x80520012 mbox\n", missing.err);
  EXPECT_TRUE(missing.out.empty());
}
