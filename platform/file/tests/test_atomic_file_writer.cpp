/*
 * Checks whole-file replacement, the temporaries it leaves or clears, and the errno and descriptor
 * helpers against a real file system. The fixture gives its tests a fresh directory under /tmp, so
 * a listing shows what a write left behind. Tests use the one-call WriteFileAtomically, or drive
 * Open, Write and Commit by hand to stop half way or reach the descriptor. Children are forked to
 * obtain a pid that has ended, or to keep a file size limit out of the test process. The umask
 * belongs to the whole process, so tests that change it put it back before they assert.
 */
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

  // A file that cannot be opened reads as an empty string, so a comparison with real content also
  // proves that the file exists.
  static std::string Read(const std::string& aPath) {
    std::ifstream in(aPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before the
  // caller goes on. The mode follows the umask; tests that depend on it call chmod afterwards.
  static void Put(const std::string& aPath, const std::string& aText) {
    std::ofstream(aPath, std::ios::binary) << aText;
  }
  // lstat reports on a link itself, which lets the link test tell a replaced link from a followed
  // one.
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
  // 0640 differs from the 0600 default, so the check below can tell a kept mode from a fresh one.
  chmod(target.c_str(), 0640);
  ASSERT_EQ(tw::WriteFileAtomically(target, "new"), NS_OK);
  EXPECT_EQ(Read(target), "new");
  EXPECT_EQ(Mode(target), 0640);

  // The fourth argument is what overrides the mode of an existing file; the third alone leaves it,
  // as the umask test shows with 0604.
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
  // The child must end through _exit: returning would run the fixture's TearDown there and delete
  // the directory the parent still checks.
  if (pid == 0) {
    // Unless ignored, SIGXFSZ kills the child at the limit; when it is ignored, the write fails
    // with EFBIG instead.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit lim = {4, 4};
    setrlimit(RLIMIT_FSIZE, &lim);
    tw::AtomicFileWriter w;
    // Exit codes tell the parent what happened: 3 if the open failed, 1 if the write or the commit
    // wrongly succeeded, 0 if both failed.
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
  // Until it is reaped, an ended child still holds its pid and would look alive.
  waitpid(dead, nullptr, 0);
  std::string stale = Path("popstate.dat.tmp-") + std::to_string(dead) + "-0123456789abcdef";
  Put(stale, std::string(1000, 'x'));
  // One of a live process (ours: pid 1 always runs) stays, and so do names
  // that only look alike.
  std::string live = Path("popstate.dat.tmp-1-0123456789abcdef");
  Put(live, "busy");
  std::string other = Path("popstate.dat.tmp-notapid");
  Put(other, "keep");
  // Its writer is dead too, but the leaf is popstate.datx, not popstate.dat, so a write to
  // popstate.dat has to leave it.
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
  // A missing parent directory must fail the write, not be created; which error comes back is left
  // open.
  EXPECT_TRUE(NS_FAILED(tw::WriteFileAtomically(Path("missing/dir/file"), "x")));
  tw::AtomicFileWriter w;
  EXPECT_EQ(w.Write("x"), NS_ERROR_NOT_INITIALIZED);
  EXPECT_EQ(w.Commit(), NS_ERROR_NOT_INITIALIZED);
}

TEST_F(AtomicFileWriterTest, CallerLayerThroughDuplicatedDescriptor) {
  std::string target = Path("training.dat");
  tw::AtomicFileWriter w;
  ASSERT_EQ(w.Open(target), NS_OK);
  // fclose closes the descriptor it was given, so stdio gets a duplicate and the writer keeps its
  // own for Commit. The two share one file offset.
  FILE* f = fdopen(dup(w.Fd()), "wb");
  ASSERT_NE(f, nullptr);
  fputs("through stdio", f);
  // This flushes stdio's buffer; a Commit before it could put a file in place that still lacks the
  // text.
  ASSERT_EQ(fclose(f), 0);
  ASSERT_EQ(w.Commit(), NS_OK);
  EXPECT_EQ(Read(target), "through stdio");
}

TEST_F(AtomicFileWriterTest, NewFileUnderTheUmaskWhenAsked) {
  // 0664 with the bits of 027 taken away is 0640, the mode expected of the new file below.
  mode_t old = umask(027);
  std::string target = Path("addressbook.txt");
  nsresult rv = tw::WriteFileAtomically(target, "x", 0664 | tw::AtomicFileWriter::kApplyUmask);
  std::string existing = Path("existing.txt");
  Put(existing, "old");
  chmod(existing.c_str(), 0604);
  nsresult rv2 = tw::WriteFileAtomically(existing, "new", 0664 | tw::AtomicFileWriter::kApplyUmask);
  // Restored before the first ASSERT, because a failed ASSERT returns from the test and would
  // leave the mask to later tests.
  umask(old);
  ASSERT_EQ(rv, NS_OK);
  EXPECT_EQ(Mode(target), 0640);
  ASSERT_EQ(rv2, NS_OK);
  EXPECT_EQ(Mode(existing), 0604);  // a replaced file keeps its own mode, umask or not
}

// ENOSPC, for one, is DISK_FULL for files and NO_DEVICE_SPACE for streams, and 0 is success for
// files but an OS error for streams. Leaving out the second argument selects the file column.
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
  // Counting up gives "0,1,2," and so on without a repeating block, so a lost, doubled or swapped
  // chunk shows in the comparison.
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

// training.dat as a link to a file readable by all: the link is replaced by
// a private file, and what it pointed to is left as it was.
TEST_F(AtomicFileWriterTest, LinkAtTheTargetIsReplacedNotFollowed) {
  std::string elsewhere = Path("elsewhere.dat");
  Put(elsewhere, "theirs");
  chmod(elsewhere.c_str(), 0644);
  std::string target = Path("training.dat");
  ASSERT_EQ(symlink(elsewhere.c_str(), target.c_str()), 0);
  ASSERT_EQ(tw::WriteFileAtomically(target, "tokens"), NS_OK);
  struct stat st;
  ASSERT_EQ(lstat(target.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  // 0600, not the 0644 of the file behind the link: the mode is not taken through it.
  EXPECT_EQ(Mode(target), 0600);
  EXPECT_EQ(Read(target), "tokens");
  EXPECT_EQ(Read(elsewhere), "theirs");
  EXPECT_EQ(Mode(elsewhere), 0644);

  // A dangling link, and one to a directory, are replaced the same way.
  std::string dangling = Path("popstate.dat");
  ASSERT_EQ(symlink(Path("gone").c_str(), dangling.c_str()), 0);
  ASSERT_EQ(tw::WriteFileAtomically(dangling, "state"), NS_OK);
  EXPECT_EQ(Mode(dangling), 0600);
  EXPECT_FALSE(fs::exists(Path("gone")));
  fs::create_directory(Path("dir"));
  std::string toDir = Path("signons.txt");
  ASSERT_EQ(symlink(Path("dir").c_str(), toDir.c_str()), 0);
  // A link to a directory is accepted, although a directory itself gives
  // NS_ERROR_FILE_IS_DIRECTORY.
  ASSERT_EQ(tw::WriteFileAtomically(toDir, "s"), NS_OK);
  EXPECT_EQ(Read(toDir), "s");
  EXPECT_TRUE(fs::is_empty(Path("dir")));
}

TEST(ProcessTemporary, WriterOfAName) {
  // An empty prefix or suffix leaves that part open; a pid of 0 means the name is not a process
  // temporary. The rejected names cover a wrong prefix, upper-case hex, 15 hex digits instead of
  // 16, a pid that is 0 or not a number, an empty stem, and a bad or empty extension.
  struct Case {
    const char* name;
    const char* prefix;
    const char* suffix;
    long pid;
  } kCases[] = {
      {"nscopy-123-0123456789abcdef.tmp", "nscopy-", ".tmp", 123},
      {"nscopy-123-0123456789abcdef.tmp", "", "", 123},
      {"nsemail-9-ffffffffffffffff.eml", "", "", 9},
      {"prefs.js.tmp-77-0123456789abcdef", "prefs.js.tmp-", "", 77},
      {"prefs.js.tmp-77-0123456789abcdef", "", "", 77},
      {"nscopy-123-0123456789abcdef.tmp", "nsmail-", ".tmp", 0},
      {"nscopy-123-0123456789ABCDEF.tmp", "", "", 0},
      {"nscopy-123-0123456789abcde.tmp", "", "", 0},
      {"nscopy-x123-0123456789abcdef.tmp", "", "", 0},
      {"nscopy-123-0123456789abcdef.t-p", "", "", 0},
      {"nscopy-123-0123456789abcdef.", "", "", 0},
      {"-123-0123456789abcdef.tmp", "", "", 0},
      {"nscopy-0-0123456789abcdef.tmp", "", "", 0},
      {"nscopy-1.tmp", "", "", 0},
  };
  for (const Case& c : kCases)
    EXPECT_EQ(c.pid, tw::ProcessTemporaryWriter(c.name, c.prefix, c.suffix)) << c.name << " " << c.prefix;
}

TEST_F(AtomicFileWriterTest, ProcessTemporariesArePrivateAndNamedAfterTheirWriter) {
  // With no mask in force, the 0600 below has to come from the call itself.
  mode_t old = umask(0);
  std::string path;
  int fd = -1;
  nsresult rv = tw::CreateProcessTemporary(mDir, "nscopy-", ".tmp", path, fd);
  umask(old);
  ASSERT_EQ(rv, NS_OK);
  close(fd);
  EXPECT_EQ(Mode(path), 0600);
  EXPECT_EQ(tw::ProcessTemporaryWriter(fs::path(path).filename().string(), "nscopy-", ".tmp"), long(getpid()));

  // Only a dead writer's files go, whatever their stem; a live writer's, a
  // look-alike and anything not a plain file stay.
  pid_t dead = fork();
  ASSERT_GE(dead, 0);
  if (dead == 0) _exit(0);
  waitpid(dead, nullptr, 0);
  std::string d = std::to_string(dead);
  for (const std::string& leaf : {"nscopy-" + d + "-0123456789abcdef.tmp", "nsemail-" + d + "-0123456789abcdef.eml",
                                  "x.dat.tmp-" + d + "-0123456789abcdef"})
    Put(mDir + "/" + leaf, "stale");
  Put(Path("nscopy-1-0123456789abcdef.tmp"), "live");
  // The last character, g, is not a hex digit, so the name does not match although its pid is
  // dead.
  Put(mDir + "/nscopy-" + d + "-0123456789abcdeg.tmp", "look-alike");
  // The directory and the link below have well-formed names and a dead pid, so their file type
  // alone must keep them.
  fs::create_directory(mDir + "/nsmail-" + d + "-0123456789abcdef.tmp");
  std::string link = mDir + "/nslink-" + d + "-0123456789abcdef.tmp";
  ASSERT_EQ(symlink(Path("nscopy-1-0123456789abcdef.tmp").c_str(), link.c_str()), 0);
  tw::RemoveDeadProcessTemporaries(mDir);
  std::vector<std::string> want = {fs::path(path).filename().string(),
                                   "nscopy-" + d + "-0123456789abcdeg.tmp",
                                   "nscopy-1-0123456789abcdef.tmp",
                                   "nslink-" + d + "-0123456789abcdef.tmp",
                                   "nsmail-" + d + "-0123456789abcdef.tmp"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Entries(), want);
}
