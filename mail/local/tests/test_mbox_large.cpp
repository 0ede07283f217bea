// Folder files at the edge of what 32-bit keys address, as sparse files:
// the largest one parses whole; one past 4 GiB stops the parse with
// "too large" before any key would wrap, leaves the summary invalid and
// the folder file as it was.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "mbox_test_utils.h"
#include "tw_testing.h"
#include "nsMboxFormat.h"

using namespace mboxtest;

namespace {

const char kEnv[] = "From - Mon Jan  1 00:00:00 2024\n";

class LargeMboxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(RegisterModules());
    mDir = ScratchDir(TW_TestProfileDir(), "large");
    ASSERT_FALSE(mDir.empty());
    mPath = mDir + "/Inbox";
  }
  void TearDown() override {
    unlink(mPath.c_str());
    unlink((mPath + ".msf").c_str());
    unlink((mDir + "/Small").c_str());
    unlink((mDir + "/Small.msf").c_str());
    rmdir(mDir.c_str());
  }

  // A sparse file of aSize bytes: aHead at the start, aTail at the end.
  void MakeSparse(uint64_t aSize, const std::string& aHead, const std::string& aTail) {
    int fd = open(mPath.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ssize_t(aHead.size()), pwrite(fd, aHead.data(), aHead.size(), 0));
    ASSERT_EQ(0, ftruncate(fd, off_t(aSize)));
    ASSERT_EQ(ssize_t(aTail.size()), pwrite(fd, aTail.data(), aTail.size(), off_t(aSize - aTail.size())));
    close(fd);
  }

  // Runs the parser for aFolderPath's folder over the bytes of mPath, in
  // blocks of 1 MiB; answers the status that stopped it.
  nsresult ParseFileInto(const std::string& aFolderPath, Summary& aSummary) {
    nsCOMPtr<TestFolder> folder = new TestFolder(aFolderPath);
    nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
    nsCOMPtr<nsMsgMailboxParser> parser = new nsMsgMailboxParser(folder);
    nsresult rv = parser->OnStartRequest(nullptr, url);
    struct stat st;
    stat(mPath.c_str(), &st);
    uint64_t size = uint64_t(st.st_size);
    int fd = open(mPath.c_str(), O_RDONLY);
    if (fd < 0) return NS_ERROR_FILE_NOT_FOUND;
    for (uint64_t pos = 0; NS_SUCCEEDED(rv) && pos < size;) {
      uint32_t n = uint32_t(std::min<uint64_t>(1u << 20, size - pos));
      nsCOMPtr<nsIInputStream> stream = new FileRangeStream(fd, pos);
      rv = parser->OnDataAvailable(nullptr, url, stream, uint32_t(pos), n);
      pos += n;
    }
    close(fd);
    parser->OnStopRequest(nullptr, url, rv);
    nsCOMPtr<nsIMsgDatabase> db = OpenDB(folder);
    aSummary = ReadSummary(db);
    if (db) db->ForceClosed();
    return rv;
  }

  std::string mDir, mPath;
};

// Up to the last byte a 32-bit key and size reach: 0xFFF00000 is where
// the folder starts warning, 0xFFFFFFFF the largest file keys address.
TEST_F(LargeMboxTest, LargestFoldersParseWhole) {
  for (uint64_t size : {0xFFF00000ull, 0xFFFFFFFFull}) {
    SCOPED_TRACE(size);
    std::string head = std::string(kEnv) + "Subject: first\n\nbody\n";
    std::string tail = "\n" + std::string(kEnv) + "Subject: last\n\nend\n";
    MakeSparse(size, head, tail);
    Summary s;
    ASSERT_EQ(NS_OK, ParseFileInto(mPath, s));
    ASSERT_EQ(2u, s.entries.size());
    uint32_t lastKey = uint32_t(size - tail.size() + 1);
    EXPECT_EQ(0u, s.entries[0].key);
    EXPECT_EQ(lastKey, s.entries[0].size);
    EXPECT_EQ("first", s.entries[0].subject);
    EXPECT_EQ(lastKey, s.entries[1].key);
    EXPECT_EQ(tail.size() - 1, s.entries[1].size);
    EXPECT_EQ("last", s.entries[1].subject);
    EXPECT_TRUE(s.valid);
    unlink((mPath + ".msf").c_str());
  }
}

TEST_F(LargeMboxTest, PastFourGiBStopsBeforeAKeyWraps) {
  // One byte more than the largest: the last message's size would wrap.
  const uint64_t size = 0x100000000ull;
  std::string head = std::string(kEnv) + "Subject: first\n\nbody\n";
  std::string tail = "\n" + std::string(kEnv) + "Subject: past\n\nend\n";
  MakeSparse(size, head, tail);
  struct stat before;
  ASSERT_EQ(0, stat(mPath.c_str(), &before));

  // Refused at the start: the folder file's size is known.
  Summary s;
  EXPECT_EQ(NS_MSG_ERROR_MBOX_TOO_LARGE, ParseFileInto(mPath, s));
  EXPECT_FALSE(s.valid);
  for (const Entry& e : s.entries) EXPECT_LT(uint64_t(e.key) + e.size, 0x100000000ull) << e;

  // Stopped on the way when the size was not known up front: nothing past
  // the last byte that a key and size can address is taken.
  WriteFile(mDir + "/Small", head);
  EXPECT_EQ(NS_MSG_ERROR_MBOX_TOO_LARGE, ParseFileInto(mDir + "/Small", s));
  EXPECT_FALSE(s.valid);
  ASSERT_FALSE(s.entries.empty());
  EXPECT_EQ("first", s.entries[0].subject);
  for (const Entry& e : s.entries) EXPECT_LE(uint64_t(e.key) + e.size, 0xFFFFFFFFull) << e;

  struct stat after;
  ASSERT_EQ(0, stat(mPath.c_str(), &after));
  EXPECT_EQ(before.st_size, after.st_size);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  int fd = open(mPath.c_str(), O_RDONLY);
  std::string start(head.size(), '\0'), end(tail.size(), '\0');
  ASSERT_EQ(ssize_t(head.size()), pread(fd, start.data(), start.size(), 0));
  ASSERT_EQ(ssize_t(tail.size()), pread(fd, end.data(), end.size(), off_t(size - tail.size())));
  close(fd);
  EXPECT_EQ(head, start);
  EXPECT_EQ(tail, end);
}

}  // namespace
