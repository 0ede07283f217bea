// File, string, buffered and safe streams.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsNetUtil.h"
#include "nsISeekableStream.h"
#include "nsILineInputStream.h"
#include "nsMemory.h"

namespace {

// A directory of its own for each test, removed with its contents when the object goes out of
// scope, including when an ASSERT leaves the test early.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/tw-io-test-XXXXXX";
    mPath = mkdtemp(tmpl);
  }
  ~TempDir() {
    // With an error code remove_all reports failure instead of throwing, which matters inside a
    // destructor.
    std::error_code ec;
    std::filesystem::remove_all(mPath, ec);
  }
  std::string Path(const char* aLeaf) const { return mPath + "/" + aLeaf; }
  // Counts what is in the directory, without "." and "..". The safe stream tests use it to notice
  // a temporary file next to the target.
  size_t EntryCount() const {
    size_t n = 0;
    for (auto& e : std::filesystem::directory_iterator(mPath)) (void)e, ++n;
    return n;
  }

 private:
  std::string mPath;
};

// The stream is closed when the function returns, so the data is in the file before the caller's
// next step.
void WriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aData;
}
// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Returns null when the file cannot be opened and records no test failure for it, so a test can
// use it for a missing file too. Only a failure to create the stream object is recorded here.
nsCOMPtr<nsIFileInputStream> OpenIn(const std::string& aPath, int32_t aBehavior = 0) {
  nsresult rv;
  nsCOMPtr<nsIFileInputStream> in = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  if (!in) return nullptr;
  rv = in->InitWithPath(nsCString(aPath), -1, -1, aBehavior);
  return NS_SUCCEEDED(rv) ? in : nullptr;
}

struct LineCase {
  const char* name;
  std::string data;
  std::vector<std::string> lines;  // the last one comes with more == false
};

TEST(FileStreams, ReadLineHandlesEveryLineEnd) {
  // The CR is byte 4096 of the file and the LF byte 4097, so a reader that fills 4096 bytes at a
  // time sees the CR without knowing yet whether an LF follows.
  const std::string longLine(4095, 'x');  // puts CR of CRLF at the read-ahead boundary
  const LineCase kCases[] = {
      {"LF", "a\nb\n", {"a", "b"}},
      {"CRLF", "a\r\nb\r\n", {"a", "b"}},
      {"lone CR", "a\rb\r", {"a", "b"}},
      {"mixed", "a\r\n\rb\nc", {"a", "", "b", "c"}},
      {"no final end", "abc", {"abc"}},
      {"empty file", "", {""}},
      {"blank lines", "\n\n", {"", ""}},
      {"CRLF across read-ahead", longLine + "\r\nz\n", {longLine, "z"}},
      {"CR ends read-ahead and file", longLine + "\r", {longLine}},
  };
  TempDir dir;
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFile(dir.Path("lines"), c.data);
    nsCOMPtr<nsIFileInputStream> in = OpenIn(dir.Path("lines"));
    ASSERT_TRUE(in);
    nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
    ASSERT_TRUE(lines);
    std::vector<std::string> got;
    PRBool more = PR_TRUE;
    // The guard ends the loop if ReadLine never reports the last line, so such a fault shows as a
    // wrong list and not as a hang.
    for (int guard = 0; more && guard < 100; ++guard) {
      nsCString line;
      // The end is reported together with the last line and not by an extra call: "a\nb\n" gives
      // "a" with more true, then "b" with more false, and no empty third line. An empty file still
      // gives one empty line.
      ASSERT_EQ(NS_OK, lines->ReadLine(line, &more));
      got.push_back(line);
    }
    EXPECT_EQ(c.lines, got);
  }
}

TEST(FileStreams, SeekTellAndReadAfterReadLine) {
  TempDir dir;
  WriteFile(dir.Path("f"), "first\r\nsecond\nthird");
  nsCOMPtr<nsIFileInputStream> in = OpenIn(dir.Path("f"));
  ASSERT_TRUE(in);
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(in);
  nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
  ASSERT_TRUE(seek && lines);
  nsCString line;
  PRBool more;
  ASSERT_EQ(NS_OK, lines->ReadLine(line, &more));
  int64_t pos = -1;
  ASSERT_EQ(NS_OK, seek->Tell(&pos));
  EXPECT_EQ(7, pos);  // after the CRLF, not after the read-ahead
  char buf[7] = {};
  uint32_t got = 0;
  // Read has to continue at byte 7, from the bytes ReadLine already fetched, not from where the
  // underlying file position stands.
  ASSERT_EQ(NS_OK, in->Read(buf, 6, &got));
  EXPECT_EQ("second", std::string(buf, got));
  uint32_t avail = 0;
  // The file has 19 bytes and the position is now 13.
  ASSERT_EQ(NS_OK, in->Available(&avail));
  EXPECT_EQ(6u, avail);  // "\nthird"
  // Moves to byte 14, the start of "third". The seek must also drop the read-ahead, or ReadLine
  // would go on with old bytes.
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_END, -5));
  ASSERT_EQ(NS_OK, lines->ReadLine(line, &more));
  EXPECT_EQ("third", std::string(line));
  EXPECT_FALSE(more);
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_SET, 2));
  // From 2 to 3, so the next two bytes are the "st" of "first".
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_CUR, 1));
  ASSERT_EQ(NS_OK, in->Read(buf, 2, &got));
  EXPECT_EQ("st", std::string(buf, got));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, seek->Seek(nsISeekableStream::NS_SEEK_SET, -1));
  ASSERT_EQ(NS_OK, in->Close());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, in->Read(buf, 1, &got));
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, in->Available(&avail));
}

// Available after every way the position moves (reads, line reads with
// their read-ahead, each kind of seek, a failed seek) and as the file grows
// behind the stream: always the bytes from the position to the end.
TEST(FileStreams, AvailableFollowsThePositionAndAGrowingFile) {
  TempDir dir;
  const std::string path = dir.Path("f");
  WriteFile(path, "0123456789\nabcdefghij\n");  // 22 bytes
  nsCOMPtr<nsIFileInputStream> in = OpenIn(path);
  ASSERT_TRUE(in);
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(in);
  nsCOMPtr<nsILineInputStream> lines = do_QueryInterface(in);
  // Exactly the final size of the file, 22 bytes plus the 10 appended, so the last Read can return
  // all of it in one call.
  char buf[32];
  uint32_t got = 0;
  nsCString line;
  PRBool more = PR_FALSE;
  struct Step {
    const char* what;
    std::function<void()> act;
    uint32_t expected;
  };
  // The steps build on each other, each starting at the position the one before left. After the
  // seek to 20, going back 5 gives 15, with 7 of 22 bytes left. The failed seek must not move the
  // position from 21, so after the file grows to 32 bytes the answer is 11. Adding or moving a
  // step changes the later numbers.
  const std::vector<Step> steps = {
      {"opened", [] {}, 22},
      {"read 4", [&] { in->Read(buf, 4, &got); }, 18},
      {"line", [&] { lines->ReadLine(line, &more); }, 11},
      {"read 3 from the read-ahead", [&] { in->Read(buf, 3, &got); }, 8},
      {"seek set 20", [&] { seek->Seek(nsISeekableStream::NS_SEEK_SET, 20); }, 2},
      {"seek cur -5", [&] { seek->Seek(nsISeekableStream::NS_SEEK_CUR, -5); }, 7},
      {"seek end -1", [&] { seek->Seek(nsISeekableStream::NS_SEEK_END, -1); }, 1},
      {"failed seek", [&] { seek->Seek(nsISeekableStream::NS_SEEK_SET, -1); }, 1},
      {"file grows by 10", [&] { std::ofstream(path, std::ios::app) << "klmnopqrs\n"; }, 11},
      {"read 8", [&] { in->Read(buf, 8, &got); }, 3},
      {"seek set 0", [&] { seek->Seek(nsISeekableStream::NS_SEEK_SET, 0); }, 32},
  };
  for (const Step& step : steps) {
    step.act();
    uint32_t avail = 0;
    ASSERT_EQ(NS_OK, in->Available(&avail)) << step.what;
    EXPECT_EQ(step.expected, avail) << step.what;
  }
  in->Read(buf, sizeof(buf), &got);
  EXPECT_EQ("0123456789\nabcdefghij\nklmnopqrs\n", std::string(buf, got));
}

TEST(FileStreams, OpenErrorsAndNsIFile) {
  TempDir dir;
  EXPECT_FALSE(OpenIn(dir.Path("missing")));
  nsCOMPtr<nsIFileInputStream> in = do_CreateInstance(NS_LOCALFILEINPUTSTREAM_CONTRACTID);
  // OpenIn hides the status, so the stream is opened directly here to check which error a missing
  // file gives.
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, in->InitWithPath(nsCString(dir.Path("missing")), -1, -1, 0));
  WriteFile(dir.Path("there"), "data");
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.Path("there")), PR_TRUE, getter_AddRefs(file)));
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(NS_OK, NS_NewLocalFileInputStream(getter_AddRefs(stream), file));
  nsCString all;
  ASSERT_EQ(NS_OK, NS_ReadInputStreamToString(stream, all, 100));
  EXPECT_EQ("data", std::string(all));
}

TEST(FileStreams, OutputFlags) {
  TempDir dir;
  const std::string path = dir.Path("out");
  WriteFile(path, "old content");
  struct Row {
    const char* name;
    int32_t flags;
    const char* write;
    nsresult initResult;
    const char* expect;
  };
  // Each row starts from what the previous one left in the file, so the order matters. Writing "x"
  // in place changes one byte of "new+more" to give "xew+more", which shows that opening without
  // the truncate flag keeps the rest.
  const Row kRows[] = {
      {"default truncates", -1, "new", NS_OK, "new"},
      {"append", PR_WRONLY | PR_APPEND, "+more", NS_OK, "new+more"},
      {"exclusive on existing", PR_WRONLY | PR_CREATE_FILE | PR_EXCL, "x", NS_ERROR_FILE_ALREADY_EXISTS, "new+more"},
      {"write in place", PR_WRONLY, "x", NS_OK, "xew+more"},
  };
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID);
    ASSERT_TRUE(out);
    ASSERT_EQ(r.initResult, out->InitWithPath(nsCString(path), r.flags, -1, 0));
    if (NS_SUCCEEDED(r.initResult)) {
      uint32_t n = 0;
      ASSERT_EQ(NS_OK, out->Write(r.write, uint32_t(strlen(r.write)), &n));
      EXPECT_EQ(strlen(r.write), n);
      ASSERT_EQ(NS_OK, out->Close());
    }
    // Checked for the refused row as well: a failed open must leave the content alone.
    EXPECT_EQ(r.expect, ReadFile(path));
  }
  struct stat st;
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID);
  // With the umask cleared, the mode on disk is the one the stream asked for, which is 0664 by
  // default. The old mask is put back straight after the open because it applies to the whole
  // process.
  mode_t old = umask(0);
  ASSERT_EQ(NS_OK, out->InitWithPath(nsCString(dir.Path("fresh")), -1, -1, 0));
  umask(old);
  out->Close();
  ASSERT_EQ(0, stat(dir.Path("fresh").c_str(), &st));
  EXPECT_EQ(0664u, st.st_mode & 0777);
  nsCOMPtr<nsIFileOutputStream> missing = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID);
  // PR_WRONLY without PR_CREATE_FILE does not create the file.
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, missing->InitWithPath(nsCString(dir.Path("none")), PR_WRONLY, -1, 0));
}

TEST(FileStreams, OutputSeekAndSetEOF) {
  TempDir dir;
  const std::string path = dir.Path("seek");
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID);
  ASSERT_EQ(NS_OK, out->InitWithPath(nsCString(path), -1, -1, 0));
  uint32_t n;
  out->Write("0123456789", 10, &n);
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_SET, 4));
  out->Write("ab", 2, &n);
  // Cuts the file at the current position. After "ab" is written over bytes 4 and 5 the position
  // is 6, so "6789" goes and the position stays.
  ASSERT_EQ(NS_OK, seek->SetEOF());
  int64_t pos;
  seek->Tell(&pos);
  EXPECT_EQ(6, pos);
  out->Close();
  EXPECT_EQ("0123ab", ReadFile(path));
}

// --- safe output

class SafeStream : public ::testing::Test {
 protected:
  void SetUp() override {
    mPath = mDir.Path("prefs.js");
    WriteFile(mPath, "old settings\n");
    // Uses a mode narrower than the usual one for new files, so finding 0600 after Finish shows
    // that the target's permissions were carried over.
    chmod(mPath.c_str(), 0600);
  }
  nsCOMPtr<nsIOutputStream> Open() {
    nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
    EXPECT_TRUE(out);
    EXPECT_EQ(NS_OK, out->InitWithPath(nsCString(mPath), -1, -1, 0));
    return nsCOMPtr<nsIOutputStream>(out.get());
  }
  TempDir mDir;
  std::string mPath;
};

TEST_F(SafeStream, FinishReplacesAndKeepsPermissions) {
  nsCOMPtr<nsIOutputStream> out = Open();
  uint32_t n;
  ASSERT_EQ(NS_OK, out->Write("new settings\n", 13, &n));
  EXPECT_EQ("old settings\n", ReadFile(mPath));  // nothing visible yet
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  ASSERT_TRUE(safe);
  ASSERT_EQ(NS_OK, safe->Finish());
  EXPECT_EQ("new settings\n", ReadFile(mPath));
  struct stat st;
  ASSERT_EQ(0, stat(mPath.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  EXPECT_EQ(1u, mDir.EntryCount());  // no temporary file left
}

TEST_F(SafeStream, CloseOrReleaseWithoutFinishLeavesTheTarget) {
  for (bool close : {true, false}) {
    SCOPED_TRACE(close ? "close" : "release");
    nsCOMPtr<nsIOutputStream> out = Open();
    uint32_t n;
    ASSERT_EQ(NS_OK, out->Write("half", 4, &n));
    if (close) out->Close();
    // Drops the last reference. In the round without Close the destructor alone has to remove the
    // temporary file.
    out = nullptr;
    EXPECT_EQ("old settings\n", ReadFile(mPath));
    EXPECT_EQ(1u, mDir.EntryCount());
  }
}

TEST_F(SafeStream, FailedWriteLeavesTheTargetAndFinishFails) {
  // Writes past a file-size limit fail with EFBIG once the signal is off.
  struct rlimit old;
  getrlimit(RLIMIT_FSIZE, &old);
  // The default action of SIGXFSZ ends the process, so it has to be ignored for the failed write
  // to come back as an error.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  nsCOMPtr<nsIOutputStream> out = Open();
  nsCOMPtr<nsIOutputStream> buffered;
  ASSERT_EQ(NS_OK, NS_NewBufferedOutputStream(getter_AddRefs(buffered), out, 16));
  struct rlimit small = old;
  // Lowers the soft limit only. The hard limit stays, so the process may raise the soft one again
  // below.
  small.rlim_cur = 64;
  setrlimit(RLIMIT_FSIZE, &small);
  std::string big(200, 'z');
  uint32_t n = 0;
  // With a 16-byte buffer in front, 200 bytes must run into the 64-byte limit, but the error may
  // show here or not until Finish. The checks below accept either for Write and insist on it for
  // Finish.
  nsresult writeRv = buffered->Write(big.data(), uint32_t(big.size()), &n);
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(buffered);
  ASSERT_TRUE(safe);
  nsresult finishRv = safe->Finish();
  // The limit and the signal handler apply to the whole process, so both are put back before the
  // results are checked.
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, oldHandler);
  EXPECT_TRUE(NS_FAILED(writeRv) || NS_FAILED(finishRv));
  EXPECT_TRUE(NS_FAILED(finishRv));
  EXPECT_EQ("old settings\n", ReadFile(mPath));
  EXPECT_EQ(1u, mDir.EntryCount());
}

TEST_F(SafeStream, BufferedFinishWritesThrough) {
  nsCOMPtr<nsIOutputStream> out = Open();
  nsCOMPtr<nsIOutputStream> buffered;
  ASSERT_EQ(NS_OK, NS_NewBufferedOutputStream(getter_AddRefs(buffered), out, 4096));
  uint32_t n;
  ASSERT_EQ(NS_OK, buffered->Write("through the buffer", 18, &n));
  // The buffered stream itself has to offer nsISafeOutputStream. Its Finish must first pass on the
  // 18 bytes, which fit in the 4096-byte buffer, and then finish the file stream; the other order
  // would lose them.
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(buffered);
  ASSERT_TRUE(safe);
  ASSERT_EQ(NS_OK, safe->Finish());
  EXPECT_EQ("through the buffer", ReadFile(mPath));
}

TEST_F(SafeStream, AppendKeepsTheOldContent) {
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
  // The new content has to begin with a copy of the old, since Finish replaces the target as a
  // whole.
  ASSERT_EQ(NS_OK, out->InitWithPath(nsCString(mPath), PR_WRONLY | PR_APPEND, -1, 0));
  uint32_t n;
  out->Write("more\n", 5, &n);
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  ASSERT_EQ(NS_OK, safe->Finish());
  EXPECT_EQ("old settings\nmore\n", ReadFile(mPath));
}

TEST_F(SafeStream, NewFileTakesThePermissionsUnderTheUmask) {
  std::string fresh = mDir.Path("fresh.txt");
  // 0666 under a mask of 022 gives 0644. The mask is restored before Finish, so the result depends
  // on the mask in force at InitWithPath.
  mode_t old = umask(022);
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
  nsresult rv = out->InitWithPath(nsCString(fresh), -1, 0666, 0);
  umask(old);
  ASSERT_EQ(NS_OK, rv);
  uint32_t n;
  ASSERT_EQ(NS_OK, out->Write("x", 1, &n));
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  ASSERT_EQ(NS_OK, safe->Finish());
  struct stat st;
  ASSERT_EQ(0, stat(fresh.c_str(), &st));
  // The wider mask 07777 also checks that no set-user, set-group or sticky bit is set.
  EXPECT_EQ(0644u, st.st_mode & 07777);
  // Without the create flag a missing target is refused.
  nsCOMPtr<nsIFileOutputStream> none = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
  EXPECT_EQ(NS_ERROR_FILE_NOT_FOUND, none->InitWithPath(nsCString(mDir.Path("none")), PR_WRONLY, -1, 0));
}

TEST_F(SafeStream, SeekAndSetEOFWorkOnTheNewContent) {
  nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
  ASSERT_EQ(NS_OK, out->InitWithPath(nsCString(mPath), PR_WRONLY | PR_APPEND, -1, 0));
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
  ASSERT_TRUE(seek);
  int64_t pos = -1;
  ASSERT_EQ(NS_OK, seek->Tell(&pos));
  EXPECT_EQ(13, pos);  // after the copied old content
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_SET, 4));
  // Nothing is written in this test, so Finish has to carry out a plain cut as well: of the 13
  // copied bytes the first 4 remain.
  ASSERT_EQ(NS_OK, seek->SetEOF());
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  ASSERT_EQ(NS_OK, safe->Finish());
  EXPECT_EQ("old ", ReadFile(mPath));
  EXPECT_EQ(1u, mDir.EntryCount());
}

TEST_F(SafeStream, StaleTemporaryOfAKilledWriterIsRemoved) {
  // A writer killed between its first write and the rename leaves its
  // temporary; the next save removes it.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The child uses no gtest macros, because a failure recorded there would not reach the parent.
    // It reports through its exit code, where 3 means the file could not be opened.
    nsCOMPtr<nsIFileOutputStream> out = do_CreateInstance(NS_SAFELOCALFILEOUTPUTSTREAM_CONTRACTID);
    if (!out || NS_FAILED(out->InitWithPath(nsCString(mPath), -1, -1, 0))) _exit(3);
    uint32_t n;
    out->Write("half", 4, &n);
    _exit(0);  // no Finish, no destructor
  }
  int status = 0;
  ASSERT_EQ(pid, waitpid(pid, &status, 0));
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(0, WEXITSTATUS(status));
  // The target and the child's temporary file. This proves there is something to clean up before
  // the next save.
  ASSERT_EQ(2u, mDir.EntryCount());
  nsCOMPtr<nsIOutputStream> out = Open();
  uint32_t n;
  ASSERT_EQ(NS_OK, out->Write("whole\n", 6, &n));
  nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(out);
  ASSERT_EQ(NS_OK, safe->Finish());
  EXPECT_EQ("whole\n", ReadFile(mPath));
  EXPECT_EQ(1u, mDir.EntryCount());
}

// --- buffered and string streams

TEST(BufferedStreams, OutputWritesThroughOnCloseAndInputReadsAll) {
  TempDir dir;
  nsCOMPtr<nsIFileOutputStream> file = do_CreateInstance(NS_LOCALFILEOUTPUTSTREAM_CONTRACTID);
  ASSERT_EQ(NS_OK, file->InitWithPath(nsCString(dir.Path("b")), -1, -1, 0));
  nsCOMPtr<nsIOutputStream> out;
  // A buffer of 7 bytes is no multiple of the 2- and 3-byte pieces, so pieces have to be split
  // across two fillings.
  ASSERT_EQ(NS_OK, NS_NewBufferedOutputStream(getter_AddRefs(out), file, 7));
  std::string expected;
  for (int i = 0; i < 50; ++i) {
    std::string piece = std::to_string(i) + ",";
    uint32_t n;
    ASSERT_EQ(NS_OK, out->Write(piece.data(), uint32_t(piece.size()), &n));
    expected += piece;
  }
  // Closing the buffered stream must write out what is left in its buffer and close the file
  // below; the file is read back right after this.
  ASSERT_EQ(NS_OK, out->Close());
  EXPECT_EQ(expected, ReadFile(dir.Path("b")));
  nsCOMPtr<nsIInputStream> in;
  // Reads back with a different small buffer, so the result has to be put together from many
  // fillings.
  ASSERT_EQ(NS_OK, NS_NewBufferedInputStream(getter_AddRefs(in), OpenIn(dir.Path("b")), 5));
  nsCString all;
  ASSERT_EQ(NS_OK, NS_ReadInputStreamToString(in, all, 100000));
  EXPECT_EQ(expected, std::string(all));
}

TEST(StringStreams, SetShareAdoptAndSeek) {
  nsCOMPtr<nsIStringInputStream> s = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
  ASSERT_TRUE(s);
  // A length of -1 means that the text runs up to its terminating null.
  ASSERT_EQ(NS_OK, s->SetData("hello world", -1));
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(s);
  ASSERT_TRUE(seek);
  char buf[16];
  uint32_t n;
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_SET, 6));
  ASSERT_EQ(NS_OK, s->Read(buf, sizeof(buf), &n));
  EXPECT_EQ("world", std::string(buf, n));
  // Reading at the end is no error: the call succeeds with a count of 0.
  ASSERT_EQ(NS_OK, s->Read(buf, sizeof(buf), &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, seek->Seek(nsISeekableStream::NS_SEEK_END, 1));
  // The position is 11, the end, and the refused seek before this must have left it there. Going
  // back 12 would give -1.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, seek->Seek(nsISeekableStream::NS_SEEK_CUR, -12));
  ASSERT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_END, -5));
  int64_t pos;
  seek->Tell(&pos);
  EXPECT_EQ(6, pos);

  static const char kShared[] = "shared";
  // New data starts at its own beginning, although the position was 6 before. The array is static
  // because the stream shares the bytes rather than copying them, so they must outlive its use.
  ASSERT_EQ(NS_OK, s->ShareData(kShared, 3));
  ASSERT_EQ(NS_OK, s->Read(buf, sizeof(buf), &n));
  EXPECT_EQ("sha", std::string(buf, n));

  // Allocated with NS_Alloc because AdoptData hands the block to the stream, which frees it with
  // the matching call. The test must not free it. There is no terminating null, so the length is
  // given.
  char* adopted = static_cast<char*>(NS_Alloc(4));
  memcpy(adopted, "abcd", 4);
  ASSERT_EQ(NS_OK, s->AdoptData(adopted, 4));
  uint32_t avail;
  s->Available(&avail);
  EXPECT_EQ(4u, avail);

  nsCOMPtr<nsIInputStream> c;
  // The explicit length of 3 keeps the null byte inside the string; built from a plain C string it
  // would end after "a".
  ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(c), nsCString(std::string("a\0b", 3))));
  nsCString back;
  NS_ReadInputStreamToString(c, back, 10);
  EXPECT_EQ(std::string("a\0b", 3), std::string(back));
}

}  // namespace
