// popstate.dat: the byte format, the load rules, the account-only rewrite
// and the bounds on bad input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "nsPop3UidlState.h"

namespace fs = std::filesystem;

namespace {

class UidlState : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() / ("pop3state-" + std::to_string(getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    fs::permissions(dir, fs::perms::owner_all);
    fs::remove_all(dir);
  }
  void Put(const std::string& aText) { std::ofstream(dir / "popstate.dat", std::ios::binary) << aText; }
  std::string Get() {
    std::ifstream in(dir / "popstate.dat", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  fs::path dir;
};

const std::string kHeader = "# POP3 State File\n# This is a generated file!  Do not edit.\n\n";

}  // namespace

TEST_F(UidlState, HeaderIsTheSixtyOneBytes) { EXPECT_EQ(61u, kHeader.size()); EXPECT_EQ(kHeader, kPop3StateHeader); }

TEST_F(UidlState, ReadAndWrittenBackByteForByte) {
  // One entry per block so the table order does not matter; the second
  // user name holds spaces, the third block is another account's.
  const std::string file = kHeader + "*pop.example.com alice\nk UID-1 1700000000\n" +
                           "*pop.example.com Bob Smith\nb big.1 1600000000\n" + "*other.example.org carol\nd x 0\n";
  Put(file);
  Pop3UidlHostList list = Pop3LoadUidlState("pop.example.com", "Bob Smith", dir.string());
  ASSERT_EQ(3u, list.size());
  EXPECT_EQ("Bob Smith", list[0].user);
  ASSERT_EQ(1u, list[0].table.count("big.1"));
  EXPECT_EQ('b', list[0].table["big.1"].status);
  EXPECT_EQ(1600000000, list[0].table["big.1"].receivedAt);
  ASSERT_EQ(NS_OK, Pop3WriteUidlState(list, dir.string()));
  // The asked-for account comes first, the others follow in file order.
  EXPECT_EQ(kHeader + "*pop.example.com Bob Smith\nb big.1 1600000000\n" + "*pop.example.com alice\nk UID-1 1700000000\n" +
                "*other.example.org carol\nd x 0\n",
            Get());
  struct stat st;
  ASSERT_EQ(0, stat((dir / "popstate.dat").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(UidlState, LoadRulesOnOddLines) {
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::pair<std::string, char>> expected;  // in the first record
  };
  const std::string big(5000, 'z');
  std::vector<Case> cases = {
      {"other letters dropped", "*h u\nk a 1\nx b 1\nK c 1\nf d 1\n", {{"a", 'k'}, {"d", 'f'}}},
      {"single field ignored", "*h u\nk\nk a 2\n", {{"a", 'k'}}},
      {"host line without user makes no block current", "*h\nk a 1\n*h u\nk b 1\n", {{"b", 'k'}}},
      {"entries before any host line ignored", "k a 1\n*h u\nk b 1\n", {{"b", 'k'}}},
      {"tabs split fields", "*h u\nk\ta\t1\n", {{"a", 'k'}}},
      {"CR LF line ends", "*h u\r\nk a 1\r\n", {{"a", 'k'}}},
      {"UIDL of 71 bytes refused", "*h u\nk " + std::string(71, 'u') + " 1\nk " + std::string(70, 'v') + " 1\n",
       {{std::string(70, 'v'), 'k'}}},
      {"control byte in a UIDL refused", "*h u\nk a\x01z 1\nk ok 1\n", {{"ok", 'k'}}},
      {"overlong line skipped whole, next read", "*h u\nk " + big + " 1\nk next 1\n", {{"next", 'k'}}},
      {"last line without LF", "*h u\nk a 1", {{"a", 'k'}}},
      {"NUL bytes do not hide the rest", std::string("*h u\nk a\0b 1\nk c 1\n", 19), {{"c", 'k'}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(kHeader + c.body);
    Pop3UidlHostList list = Pop3LoadUidlState("h", "u", dir.string());
    std::vector<std::pair<std::string, char>> got;
    for (auto& [k, e] : list[0].table) got.emplace_back(k, e.status);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(c.expected, got);
  }
}

TEST_F(UidlState, MissingTimeGetsNowAndIsWrittenBack) {
  Put(kHeader + "*h u\nk a\n");
  int32_t before = Pop3Now();
  Pop3UidlHostList list = Pop3LoadUidlState("h", "u", dir.string());
  ASSERT_EQ(1u, list[0].table.count("a"));
  int32_t t = list[0].table["a"].receivedAt;
  EXPECT_GE(t, before);
  EXPECT_LE(t, Pop3Now());
  ASSERT_EQ(NS_OK, Pop3WriteUidlState(list, dir.string()));
  EXPECT_EQ(kHeader + "*h u\nk a " + std::to_string(t) + "\n", Get());
}

TEST_F(UidlState, MissingFileIsAnEmptyMemoryAndEmptyHostsAreNotWritten) {
  Pop3UidlHostList list = Pop3LoadUidlState("h", "u", dir.string());
  ASSERT_EQ(1u, list.size());
  EXPECT_TRUE(list[0].table.empty());
  ASSERT_EQ(NS_OK, Pop3WriteUidlState(list, dir.string()));
  EXPECT_EQ(kHeader, Get());
}

TEST_F(UidlState, FailedWriteIsReported) {
  Pop3UidlHostList list = Pop3LoadUidlState("h", "u", dir.string());
  Pop3PutUidl(list[0].table, "new", 'k', 2);
  EXPECT_TRUE(NS_FAILED(Pop3WriteUidlState(list, (dir / "no" / "such").string())));
  EXPECT_TRUE(NS_FAILED(Pop3WriteUidlState(list, "")));
  // A directory in the file's place cannot be replaced and stays as it is.
  fs::create_directories(dir / "popstate.dat" / "inside");
  EXPECT_TRUE(NS_FAILED(Pop3WriteUidlState(list, dir.string())));
  EXPECT_TRUE(fs::is_directory(dir / "popstate.dat" / "inside"));
  std::vector<fs::path> left;
  for (auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
  EXPECT_EQ(std::vector<fs::path>{"popstate.dat"}, left);  // no temporary left behind
}

TEST_F(UidlState, AccountRewriteKeepsWhatOthersWroteMeanwhile) {
  Put(kHeader + "*h alice\nk a1 1\n");
  Pop3UidlHostList mine = Pop3LoadUidlState("h", "alice", dir.string());
  // Another account of the same directory commits while this one runs.
  Pop3UidlTable bobs;
  Pop3PutUidl(bobs, "b1", 'k', 5);
  ASSERT_EQ(NS_OK, Pop3WriteUidlStateForAccount("h", "bob", bobs, dir.string()));
  Pop3PutUidl(mine[0].table, "a2", 'b', 3);
  mine[0].table.erase("a1");
  ASSERT_EQ(NS_OK, Pop3WriteUidlStateForAccount("h", "alice", mine[0].table, dir.string()));
  EXPECT_EQ(kHeader + "*h alice\nb a2 3\n*h bob\nk b1 5\n", Get());
}

TEST_F(UidlState, InvalidUidlsNeverEnterATable) {
  Pop3UidlTable t;
  for (std::string bad : {std::string(""), std::string("a b"), std::string("a\r\nX-Injected: 1"), std::string(71, 'x'),
                          std::string("\x7f"), std::string("caf\xc3\xa9")})
    Pop3PutUidl(t, bad, 'k', 1);
  EXPECT_TRUE(t.empty());
  Pop3PutUidl(t, "!~", 'k', 1);
  Pop3PutUidl(t, "!~", 'd', 2);
  ASSERT_EQ(1u, t.size());
  EXPECT_EQ('d', t["!~"].status);
}

TEST_F(UidlState, AgeLimitMarksOnlyOlderEntries) {
  Pop3UidlTable t;
  const int32_t now = 1700000000;
  Pop3PutUidl(t, "old", 'k', now - 3 * 86400 - 1);
  Pop3PutUidl(t, "edge", 'k', now - 3 * 86400);
  Pop3PutUidl(t, "new", 'b', now);
  Pop3MarkOlderForDeletion(t, 3, now);
  EXPECT_EQ('d', t["old"].status);
  EXPECT_EQ('k', t["edge"].status);
  EXPECT_EQ('b', t["new"].status);
  Pop3MarkOlderForDeletion(t, 1000000, now);  // limit before 1970: nothing
  EXPECT_EQ('k', t["edge"].status);
}

TEST_F(UidlState, RelabelWritesOnlyOnChange) {
  const std::string file = kHeader + "*h u\nk a 7\n*h other\nk a 8\n";
  Put(file);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, RelabelUidlsForHost(nullptr, "u", dir.c_str(), {}));
  ASSERT_EQ(NS_OK, RelabelUidlsForHost("h", "u", dir.c_str(), {{"a", 'k'}, {"missing", 'd'}}));
  EXPECT_EQ(file, Get());
  ASSERT_EQ(NS_OK, RelabelUidlsForHost("h", "u", dir.c_str(), {{"a", 'd'}}));
  EXPECT_EQ(kHeader + "*h u\nd a 7\n*h other\nk a 8\n", Get());
}

TEST_F(UidlState, ManyBlocksAndRepeatedOnesReadInFileOrder) {
  // Blocks of one account that come back later add to its first record.
  std::string file = kHeader;
  const int kBlocks = 5000;
  for (int i = 0; i < kBlocks; i++)
    file += "*h" + std::to_string(i) + " u\nk a" + std::to_string(i) + " 1\n";
  file += "*h7 u\nk again 2\n*h u\nk mine 3\n*h0 u\nd zero 4\n*h u\nb mine2 5\n";
  Put(file);
  Pop3UidlHostList list = Pop3LoadUidlState("h", "u", dir.string());
  ASSERT_EQ(size_t(kBlocks + 1), list.size());
  EXPECT_EQ("h", list[0].host);
  EXPECT_EQ((std::vector<std::string>{"mine", "mine2"}),
            [&] {
              std::vector<std::string> k;
              for (auto& [key, e] : list[0].table) k.push_back(key);
              std::sort(k.begin(), k.end());
              return k;
            }());
  EXPECT_EQ("h0", list[1].host);
  EXPECT_EQ(2u, list[1].table.size());
  EXPECT_EQ('d', list[1].table["zero"].status);
  EXPECT_EQ("h7", list[8].host);
  EXPECT_EQ(2u, list[8].table.size());
  EXPECT_EQ("h4999", list.back().host);
  for (int i = 0; i < kBlocks; i++) ASSERT_EQ("h" + std::to_string(i), list[size_t(i) + 1].host);
}
