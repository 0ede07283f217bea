// The test switch that fails the Nth write, sync, rename or remove: it
// counts only while on, fails the one call it was armed for, and the
// callers above it report the failure and keep what they had.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsFileFaults.h"
#include "nsILocalFile.h"
#include "nsPosixFile.h"
#include "nsStringAPI.h"

namespace fs = std::filesystem;

namespace {

class FileFaultTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-faults-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    mDir = tmpl;
  }
  void TearDown() override { fs::remove_all(mDir); }
  std::string Path(const char* aLeaf) const { return mDir + "/" + aLeaf; }
  static std::string Read(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  size_t EntryCount() const { return size_t(std::distance(fs::directory_iterator(mDir), fs::directory_iterator())); }
  std::string mDir;
};

TEST_F(FileFaultTest, OffByDefaultAndCountsOnlyWhileOn) {
  EXPECT_EQ(0, tw::FileFaultFor(tw::FileOp::kWrite));
  ASSERT_EQ(NS_OK, tw::WriteFileAtomically(Path("a"), "one"));
  {
    tw::FileFaultScope counting;
    ASSERT_EQ(NS_OK, tw::WriteFileAtomically(Path("a"), "two"));
    EXPECT_EQ(1u, tw::FileFaultScope::Count(tw::FileOp::kWrite));
    // The file's sync and the directory's.
    EXPECT_EQ(2u, tw::FileFaultScope::Count(tw::FileOp::kSync));
    EXPECT_EQ(1u, tw::FileFaultScope::Count(tw::FileOp::kRename));
    EXPECT_FALSE(tw::FileFaultScope::Fired());
  }
  EXPECT_EQ("two", Read(Path("a")));
}

// Each step of an atomic rewrite failed in turn: the old content stays and
// no temporary is left, except that a directory which will not flush
// leaves the new content in place and is no failure of the write.
TEST_F(FileFaultTest, EachFailedStepOfAnAtomicRewriteKeepsTheOldContent) {
  struct Case {
    tw::FileOp op;
    uint32_t nth;
    bool newContent;
  } cases[] = {
      {tw::FileOp::kWrite, 1, false},
      {tw::FileOp::kSync, 1, false},
      {tw::FileOp::kRename, 1, false},
      {tw::FileOp::kSync, 2, true},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(NS_OK, tw::WriteFileAtomically(Path("target"), "old"));
    nsresult rv;
    {
      tw::FileFaultScope fault(c.op, c.nth, ENOSPC);
      rv = tw::WriteFileAtomically(Path("target"), "new");
      EXPECT_TRUE(tw::FileFaultScope::Fired()) << tw::FileOpName(c.op) << c.nth;
    }
    EXPECT_EQ(c.newContent ? NS_OK : NS_ERROR_FILE_DISK_FULL, rv) << tw::FileOpName(c.op) << c.nth;
    EXPECT_EQ(c.newContent ? "new" : "old", Read(Path("target"))) << tw::FileOpName(c.op) << c.nth;
    EXPECT_EQ(1u, EntryCount()) << tw::FileOpName(c.op) << c.nth;
  }
}

TEST_F(FileFaultTest, AFailedRenameOrRemoveOfALocalFileLeavesItWhereItWas) {
  std::ofstream(Path("from")) << "data";
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(Path("from").c_str()), PR_TRUE, getter_AddRefs(file)));
  {
    tw::FileFaultScope fault(tw::FileOp::kRename, 1, EACCES);
    EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, file->MoveToNative(nullptr, nsCString("to")));
  }
  EXPECT_EQ("data", Read(Path("from")));
  EXPECT_FALSE(fs::exists(Path("to")));
  {
    tw::FileFaultScope fault(tw::FileOp::kRemove, 1, EBUSY);
    EXPECT_EQ(NS_ERROR_FILE_IS_LOCKED, file->Remove(PR_FALSE));
  }
  EXPECT_TRUE(fs::exists(Path("from")));
  // Only the armed call fails: the next one goes through.
  {
    tw::FileFaultScope fault(tw::FileOp::kRemove, 2, EBUSY);
    EXPECT_EQ(NS_OK, file->Remove(PR_FALSE));
    EXPECT_FALSE(tw::FileFaultScope::Fired());
  }
  EXPECT_FALSE(fs::exists(Path("from")));
}

TEST_F(FileFaultTest, TheNthWriteFailsAndTheOnesBeforeItGoThrough) {
  tw::AtomicFileWriter writer;
  ASSERT_EQ(NS_OK, writer.Open(Path("w")));
  {
    tw::FileFaultScope fault(tw::FileOp::kWrite, 3, ENOSPC);
    EXPECT_EQ(NS_OK, writer.Write("a"));
    EXPECT_EQ(NS_OK, writer.Write("b"));
    EXPECT_EQ(NS_ERROR_FILE_DISK_FULL, writer.Write("c"));
    EXPECT_TRUE(tw::FileFaultScope::Fired());
  }
  // The failure sticks to the writer: nothing of it replaces the target.
  EXPECT_EQ(NS_ERROR_FILE_DISK_FULL, writer.Commit());
  EXPECT_FALSE(fs::exists(Path("w")));
  EXPECT_EQ(0u, EntryCount());
}

}  // namespace

// Opening and reading fail on cue whatever the file's mode says, so a test
// run as root still sees a file it may not open.
TEST_F(FileFaultTest, TheNthOpenFailsWhoeverRunsTheTest) {
  std::ofstream(Path("r")) << "content";
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(Path("r").c_str()), PR_TRUE, getter_AddRefs(file)));
  {
    tw::FileFaultScope fault(tw::FileOp::kOpen, 2, EACCES);
    FILE* f = nullptr;
    ASSERT_EQ(NS_OK, file->OpenANSIFileDesc("rb", &f));
    fclose(f);
    f = nullptr;
    EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, file->OpenANSIFileDesc("rb", &f));
    EXPECT_EQ(nullptr, f);
    EXPECT_TRUE(tw::FileFaultScope::Fired());
    PRFileDesc* fd = nullptr;
    ASSERT_EQ(NS_OK, file->OpenNSPRFileDesc(PR_RDONLY, 0, &fd));
    PR_Close(fd);
    EXPECT_EQ(3u, tw::FileFaultScope::Count(tw::FileOp::kOpen));
  }
  {
    tw::FileFaultScope fault(tw::FileOp::kOpen, 1, EACCES);
    PRFileDesc* fd = nullptr;
    EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, file->OpenNSPRFileDesc(PR_RDONLY, 0, &fd));
    EXPECT_EQ(nullptr, fd);
  }
  EXPECT_EQ("content", Read(Path("r")));
}

// A scope may fail every open of one file by name, and only that file's.
TEST_F(FileFaultTest, OpensOfANamedFileFail) {
  std::ofstream(Path("denied")) << "x";
  std::ofstream(Path("other")) << "y";
  {
    tw::FileFaultScope fault(Path("denied"), EACCES);
    errno = 0;
    EXPECT_EQ(-1, tw::OpenPath(Path("denied").c_str(), O_RDONLY));
    EXPECT_EQ(EACCES, errno);
    int fd = tw::OpenPath(Path("other").c_str(), O_RDONLY);
    EXPECT_GE(fd, 0);
    if (fd >= 0) close(fd);
    nsCOMPtr<nsILocalFile> file;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(Path("denied").c_str()), PR_TRUE, getter_AddRefs(file)));
    FILE* f = nullptr;
    EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, file->OpenANSIFileDesc("rb", &f));
    EXPECT_TRUE(tw::FileFaultScope::Fired());
    EXPECT_EQ(3u, tw::FileFaultScope::Count(tw::FileOp::kOpen));
  }
  int fd = tw::OpenPath(Path("denied").c_str(), O_RDONLY);
  EXPECT_GE(fd, 0);
  if (fd >= 0) close(fd);
}
