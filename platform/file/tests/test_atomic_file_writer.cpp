#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nsAtomicFileWriter.h"
#include "nsPosixFile.h"
#include "nsError.h"

namespace fs = std::filesystem;

namespace {

class AtomicFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/tw-atomic-XXXXXX";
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
  static void Put(const std::string& aPath, const std::string& aText) {
    std::ofstream(aPath, std::ios::binary) << aText;
  }
  static int Mode(const std::string& aPath) {
    struct stat st;
    EXPECT_EQ(lstat(aPath.c_str(), &st), 0) << aPath;
    return int(st.st_mode & 07777);
  }
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (auto& e : fs::directory_iterator(mDir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string mDir;
};

TEST_F(AtomicFileWriterTest, NewFileGetsTheGivenModeAndNoTemporaryStays) {
  std::string target = Path("prefs.js");
  ASSERT_EQ(tw::WriteFileAtomically(target, "one\n"), NS_OK);
  EXPECT_EQ(Read(target), "one\n");
  EXPECT_EQ(Mode(target), 0600);
  EXPECT_EQ(Entries(), std::vector<std::string>{"prefs.js"});

  std::string shared = Path("shared.txt");
  ASSERT_EQ(tw::WriteFileAtomically(shared, "x", 0644), NS_OK);
  EXPECT_EQ(Mode(shared), 0644);
}

TEST_F(AtomicFileWriterTest, ReplacedFileKeepsItsModeUnlessForced) {
  std::string target = Path("store.msf");
  Put(target, "old");
  chmod(target.c_str(), 0640);
  ASSERT_EQ(tw::WriteFileAtomically(target, "new"), NS_OK);
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target), 0640);

  ASSERT_EQ(tw::WriteFileAtomically(target, "newer", 0600, 0600), NS_OK);
  EXPECT_EQ(Mode(target), 0600);
}

TEST_F(AtomicFileWriterTest, AbandonOrFailureLeavesTheOldContent) {
  std::string target = Path("signons.txt");
  Put(target, "old content");
  {
    tw::AtomicFileWriter w;
    ASSERT_EQ(w.Open(target), NS_OK);
    ASSERT_EQ(w.Write("half of the new"), NS_OK);
    // Going out of scope without Commit throws the new content away.
  }
  EXPECT_EQ(Read(target), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"signons.txt"});

  // A write that fails (file size limit) makes the commit fail and keeps
  // the old file whole.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4, 4};
    setrlimit(RLIMIT_FSIZE, &lim);
    tw::AtomicFileWriter w;
    if (w.Open(target) != NS_OK) _exit(3);
    nsresult wrote = w.Write("far more than four bytes");
    nsresult committed = w.Commit();
    _exit(NS_FAILED(wrote) && NS_FAILED(committed) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(Read(target), "old content");
  EXPECT_EQ(Entries(), std::vector<std::string>{"signons.txt"});
}

TEST_F(AtomicFileWriterTest, StaleTemporariesOfDeadWritersAreRemoved) {
  std::string target = Path("popstate.dat");
  // A writer killed half way: its pid no longer runs.
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string stale = Path("popstate.dat.tmp-") + std::to_string(dead) + "-0123456789abcdef";
  Put(stale, std::string(1000, 'x'));
  // One of a live process (ours: pid 1 always runs) stays, and so do names
  // that only look alike.
  std::string live = Path("popstate.dat.tmp-1-0123456789abcdef");
  Put(live, "busy");
  std::string other = Path("popstate.dat.tmp-notapid");
  Put(other, "keep");
  std::string otherLeaf = Path("popstate.datx.tmp-") + std::to_string(dead) + "-00";
  Put(otherLeaf, "keep");

  ASSERT_EQ(tw::WriteFileAtomically(target, "state"), NS_OK);
  EXPECT_FALSE(fs::exists(stale));
  EXPECT_TRUE(fs::exists(live));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(otherLeaf));
  EXPECT_EQ(Read(target), "state");
}

TEST_F(AtomicFileWriterTest, RefusesDirectoriesAndBadNames) {
  fs::create_directory(Path("Inbox.sbd"));
  EXPECT_EQ(tw::WriteFileAtomically(Path("Inbox.sbd"), "x"), NS_ERROR_FILE_IS_DIRECTORY);
  EXPECT_EQ(tw::WriteFileAtomically("", "x"), NS_ERROR_FILE_INVALID_PATH);
  EXPECT_EQ(tw::WriteFileAtomically(mDir + "/", "x"), NS_ERROR_FILE_INVALID_PATH);
  EXPECT_TRUE(NS_FAILED(tw::WriteFileAtomically(Path("missing/dir/file"), "x")));
  tw::AtomicFileWriter w;
  EXPECT_EQ(w.Write("x"), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(w.Commit(), NS_ERROR_NOT_INITIALIZED);
}

TEST_F(AtomicFileWriterTest, CallerLayerThroughDuplicatedDescriptor) {
  std::string target = Path("training.dat");
  tw::AtomicFileWriter w;
  ASSERT_EQ(w.Open(target), NS_OK);
  FILE* f = fdopen(dup(w.Fd()), "wb");
  ASSERT_NE(f, nullptr);
  fputs("through stdio", f);
  ASSERT_EQ(fclose(f), 0);
  ASSERT_EQ(w.Commit(), NS_OK);
  EXPECT_EQ(Read(target), "through stdio");
}

TEST_F(AtomicFileWriterTest, NewFileUnderTheUmaskWhenAsked) {
  mode_t old = umask(027);
  std::string target = Path("addressbook.txt");
  nsresult rv = tw::WriteFileAtomically(target, "x", 0664 | tw::AtomicFileWriter::kApplyUmask);
  std::string existing = Path("existing.txt");
  Put(existing, "old");
  chmod(existing.c_str(), 0604);
  nsresult rv2 = tw::WriteFileAtomically(existing, "new", 0664 | tw::AtomicFileWriter::kApplyUmask);
  umask(old);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(Mode(target), 0640);
  ASSERT_EQ(rv2, NS_OK);
  EXPECT_EQ(Mode(existing), 0604);  // a replaced file keeps its own mode, umask or not
}

TEST(PosixFile, OneErrnoTableForFilesAndStreams) {
  struct Row {
    int err;
    nsresult file;
    nsresult stream;
  } rows[] = {
      {ENOENT, NS_ERROR_FILE_NOT_FOUND, NS_ERROR_FILE_NOT_FOUND},
      {ENOTDIR, NS_ERROR_FILE_NOT_DIRECTORY, NS_ERROR_FILE_NOT_FOUND},
      {EACCES, NS_ERROR_FILE_ACCESS_DENIED, NS_ERROR_FILE_ACCESS_DENIED},
      {ENOSPC, NS_ERROR_FILE_DISK_FULL, NS_ERROR_FILE_NO_DEVICE_SPACE},
      {EDQUOT, NS_ERROR_FILE_DISK_FULL, NS_ERROR_FILE_NO_DEVICE_SPACE},
      {EFBIG, NS_ERROR_FILE_TOO_BIG, NS_ERROR_FILE_TOO_BIG},
      {ENOTEMPTY, NS_ERROR_FILE_DIR_NOT_EMPTY, NS_BASE_STREAM_OSERROR},
      {ELOOP, NS_ERROR_FILE_UNRESOLVABLE_SYMLINK, NS_BASE_STREAM_OSERROR},
      {EIO, NS_ERROR_FAILURE, NS_BASE_STREAM_OSERROR},
      {0, NS_OK, NS_BASE_STREAM_OSERROR},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.err);
    EXPECT_EQ(tw::ResultForErrno(r.err), r.file);
    EXPECT_EQ(tw::ResultForErrno(r.err, tw::ErrnoFor::kStream), r.stream);
  }
}

TEST_F(AtomicFileWriterTest, CopyFdContentCopiesPastOneBuffer) {
  std::string big;
  for (int i = 0; big.size() < 200000; ++i) big += std::to_string(i) + ",";
  Put(Path("from"), big);
  int from = open(Path("from").c_str(), O_RDONLY);
  int to = open(Path("to").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(from, 0);
  ASSERT_GE(to, 0);
  EXPECT_EQ(tw::CopyFdContent(from, to), 0);
  close(from);
  close(to);
  EXPECT_EQ(Read(Path("to")), big);
  // A descriptor that cannot be written gives its errno.
  int ro = open(Path("from").c_str(), O_RDONLY);
  EXPECT_EQ(tw::WriteAllToFd(ro, "x", 1), EBADF);
  close(ro);
}

}  // namespace
