/*
 * Feeds text to the line splitters in awkward pieces and checks that the same lines come out
 * wherever the input is cut. On the push side, Split passes pieces to BufferInput, which calls
 * HandleLine for finished lines, and FlushLastLine then delivers the rest. On the pull side,
 * ReadAll calls ReadNextLine repeatedly on a StringStream, which limits how many bytes a read
 * gives out. Other tests cover length limits, a handler that stops the input, pause and error
 * results, and the growing byte array.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsMemory.h"
#include "nsMsgLineBuffer.h"

namespace {

// Acts as its own handler: it gives the base a null handler and overrides HandleLine, so finished
// lines come back to this object. They are copied by length, which keeps them valid after the
// call.
class CollectingLineBuffer : public nsMsgLineBuffer {
 public:
  explicit CollectingLineBuffer(bool aConvert) : nsMsgLineBuffer(nullptr, aConvert) {}
  int32_t HandleLine(const char* aLine, uint32_t aLength) override {
    lines.emplace_back(aLine, aLength);
    // A stopAfter of 0 means no limit. Otherwise the line that reaches the limit is still stored,
    // and -7, a value easy to recognise, must come back out of BufferInput.
    return stopAfter && lines.size() >= stopAfter ? -7 : 0;
  }
  std::vector<std::string> lines;
  size_t stopAfter = 0;
};

// A separate handler object, as the protocol readers use it.
class Handler : public nsMsgLineBufferHandler {
 public:
  int32_t HandleLine(const char* aLine, uint32_t aLength) override {
    lines.emplace_back(aLine, aLength);
    return 0;
  }
  std::vector<std::string> lines;
};

std::vector<std::string> Split(const std::vector<std::string>& aPieces, bool aConvert, bool aCRLF = true,
                               bool aFlush = true) {
  CollectingLineBuffer buf(aConvert);
  buf.SetLookingForCRLF(aCRLF);
  for (const auto& p : aPieces) EXPECT_EQ(0, buf.BufferInput(p.data(), uint32_t(p.size())));
  // Without the flush an unterminated tail stays in the buffer. So does a CR at the very end of
  // the input, because an LF might still follow it.
  if (aFlush) {
    EXPECT_EQ(0, buf.FlushLastLine());
  }
  return buf.lines;
}

// One input with its options and the expected lines. The pieces are passed in order, one
// BufferInput call each; convert turns line ends into a single LF, and crlf is the value for
// SetLookingForCRLF.
struct SplitCase {
  const char* name;
  std::vector<std::string> pieces;
  bool convert;
  bool crlf;
  std::vector<std::string> lines;
};

TEST(MsgLineBuffer, SplitsLinesAcrossPieces) {
  // When a piece ends in CR, the line cannot be delivered until the next byte is known: a CR
  // followed by LF is one line end, while a CR followed by b ends the line alone. In CR CR LF the
  // first CR ends a line and the other two bytes form an empty one. With the CRLF search off, CR
  // and LF each end a line.
  const SplitCase kCases[] = {
      {"CRLF split after CR", {"a\r", "\nb\n"}, false, true, {"a\r\n", "b\n"}},
      {"CRLF converted", {"a\r", "\nb\n"}, true, true, {"a\n", "b\n"}},
      {"lone CR ends line", {"a\r", "b\n"}, false, true, {"a\r", "b\n"}},
      {"lone CR converted", {"a\r", "b\n"}, true, true, {"a\n", "b\n"}},
      {"CRLF search off", {"a\r\n"}, false, false, {"a\r", "\n"}},
      {"mixed ends", {"a\nb\r\nc\rd\n"}, false, true, {"a\n", "b\r\n", "c\r", "d\n"}},
      {"mixed ends converted", {"a\nb\r\nc\rd\n"}, true, true, {"a\n", "b\n", "c\n", "d\n"}},
      {"line over pieces", {"ab", "cd", "e\n"}, false, true, {"abcde\n"}},
      {"last line without end", {"a\nbc"}, false, true, {"a\n", "bc"}},
      {"final one-byte line kept", {"a\nb"}, false, true, {"a\n", "b"}},
      {"final lone CR", {"a\r"}, true, true, {"a\n"}},
      {"empty lines", {"\n\r\n\n"}, false, true, {"\n", "\r\n", "\n"}},
      {"nothing", {""}, false, true, {}},
      {"CR CR LF", {"a\r\r\n"}, false, true, {"a\r", "\r\n"}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.lines, Split(c.pieces, c.convert, c.crlf));
  }
}

// Whole input and the same input cut at every point (and byte by byte)
// give the same lines.
TEST(MsgLineBuffer, AnySplitGivesSameLines) {
  const std::string text = "From a\r\nSubject: x\r\n\r\nbody\rline\n\nlast\r\nend";
  for (bool convert : {false, true}) {
    // The uncut result is the reference for both loops below. The text mixes CRLF, lone CR,
    // doubled LF and an unfinished last line, so some of the cuts fall between a CR and its LF.
    const auto whole = Split({text}, convert);
    for (size_t cut = 1; cut < text.size(); cut++) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(whole, Split({text.substr(0, cut), text.substr(cut)}, convert));
    }
    std::vector<std::string> bytes;
    for (char ch : text) bytes.emplace_back(1, ch);
    EXPECT_EQ(whole, Split(bytes, convert));
  }
}

TEST(MsgLineBuffer, SeparateHandlerAndStop) {
  Handler h;
  // The buffer calls h during BufferInput, so h is declared first and outlives it.
  nsMsgLineBuffer buf(&h, false);
  const char data[] = "one\ntwo\n";
  EXPECT_EQ(0, buf.BufferInput(data, uint32_t(strlen(data))));
  EXPECT_EQ((std::vector<std::string>{"one\n", "two\n"}), h.lines);

  CollectingLineBuffer stop(false);
  stop.stopAfter = 1;
  // The handler's -7 ends the call at once, so the second line in the same input is not delivered.
  EXPECT_EQ(-7, stop.BufferInput(data, uint32_t(strlen(data))));
  EXPECT_EQ(1u, stop.lines.size());
}

TEST(MsgLineBuffer, OverlongLineFailsCleanly) {
  CollectingLineBuffer buf(false);
  // The limit includes the line end: 15 letters and an LF make exactly 16 and pass.
  buf.SetMaxLineLength(16);
  std::string fits(15, 'x');
  fits += '\n';
  EXPECT_EQ(0, buf.BufferInput(fits.data(), uint32_t(fits.size())));
  // No line end arrives here, so the length adds up over calls: 10 bytes are held, and the next 10
  // would make 20, which is over 16.
  std::string big(10, 'y');
  EXPECT_EQ(0, buf.BufferInput(big.data(), uint32_t(big.size())));
  EXPECT_EQ(int32_t(NS_ERROR_ILLEGAL_INPUT), buf.BufferInput(big.data(), uint32_t(big.size())));
  // The partial line is gone; the buffer works again afterwards.
  EXPECT_EQ(0, buf.BufferInput("ok\n", 3));
  EXPECT_EQ((std::vector<std::string>{fits, "ok\n"}), buf.lines);
  // A line can also be too long within a single call, even though its LF is already there.
  std::string oneShot(40, 'z');
  oneShot += '\n';
  EXPECT_EQ(int32_t(NS_ERROR_ILLEGAL_INPUT), buf.BufferInput(oneShot.data(), uint32_t(oneShot.size())));
}

TEST(ByteArray, GrowsAndAppends) {
  nsByteArray a;
  EXPECT_EQ(NS_OK, a.AppendString("abc"));
  EXPECT_EQ(3u, a.GetBufferPos());
  // Three bytes already get at least 1024, so the array grows in steps and not by exact need.
  EXPECT_GE(a.GetSize(), 1024u);
  EXPECT_EQ(NS_OK, a.AppendString(nullptr));
  // Asking for less than the present size succeeds. The next request forces real growth, and the
  // memcmp checks that the old bytes survive it.
  EXPECT_EQ(NS_OK, a.GrowBuffer(100));
  EXPECT_EQ(NS_OK, a.GrowBuffer(5000, 1024));
  EXPECT_GE(a.GetSize(), 5000u);
  EXPECT_EQ(0, memcmp(a.GetBuffer(), "abc", 3));
}

// A stream over a string, handing out at most mChunk bytes per Read.
class StringStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  StringStream(std::string aData, uint32_t aChunk, bool aNonBlocking, bool aReportAvailable = true)
      : mData(std::move(aData)), mChunk(aChunk), mNonBlocking(aNonBlocking), mReport(aReportAvailable) {}
  NS_IMETHOD Close() override { return NS_OK; }
  // Reports at most one chunk, as a slow connection would. With mReport off it says 0 although
  // bytes are left, and mFailAvailable makes it fail.
  NS_IMETHOD Available(uint32_t* aAvail) override {
    if (mFailAvailable) return NS_ERROR_FAILURE;
    uint32_t left = uint32_t(mData.size() - mPos);
    *aAvail = mReport ? (left < mChunk ? left : mChunk) : 0;
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aRead) override {
    uint32_t left = uint32_t(mData.size() - mPos);
    uint32_t n = aCount < left ? aCount : left;
    // The count is the smallest of the request, the bytes left and the chunk size. At the end it
    // is 0 with NS_OK, which is how an input stream signals its end.
    if (n > mChunk) n = mChunk;
    memcpy(aBuf, mData.data() + mPos, n);
    mPos += n;
    *aRead = n;
    return NS_OK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aNB) override {
    *aNB = mNonBlocking;
    return NS_OK;
  }
  bool mFailAvailable = false;

 private:
  // Private because the object is reference counted: Release deletes it, and an instance on the
  // stack would not compile.
  ~StringStream() = default;
  std::string mData;
  size_t mPos = 0;
  uint32_t mChunk;
  bool mNonBlocking;
  bool mReport;
};
NS_IMPL_ISUPPORTS(StringStream, nsIInputStream)

std::vector<std::string> ReadAll(nsMsgLineStreamBuffer& aBuf, nsIInputStream* aStream, bool aAddTerminator,
                                 int aMaxCalls = 10000) {
  std::vector<std::string> lines;
  // The cap turns a reader that makes no progress into a failed comparison instead of a hang.
  for (int i = 0; i < aMaxCalls; i++) {
    uint32_t len = 0;
    bool pause = false;
    nsresult rv = NS_OK;
    char* line = aBuf.ReadNextLine(aStream, len, pause, &rv, aAddTerminator);
    EXPECT_EQ(NS_OK, rv);
    // No line does not mean the end. With one-byte chunks most calls only add to a partial line,
    // so the loop goes on until the reader pauses, holds no further line and the stream has
    // nothing left.
    if (!line) {
      if (pause && !aBuf.NextLineAvailable()) {
        // Nothing more will come from the stream once it is drained.
        uint32_t avail = 0;
        aStream->Available(&avail);
        if (avail == 0) break;
      }
      continue;
    }
    lines.emplace_back(line, len);
    // Lines belong to the caller only if the buffer was built with true as its second argument, so
    // ReadAll must not be given one built with false.
    NS_Free(line);
  }
  return lines;
}

TEST(MsgLineStreamBuffer, ReadsLines) {
  struct Case {
    const char* name;
    std::string data;
    bool eat;
    bool addTerminator;
    std::vector<std::string> lines;
  };
  // Strings with NUL bytes are built with an explicit length, since the plain constructor would
  // stop at the first NUL. With both options on, the CRLF is removed first and one LF is added, so
  // abc CRLF gives abc LF.
  const Case kCases[] = {
      {"eat CRLF", "abc\r\n", true, false, {"abc"}},
      {"eat CRLF, add LF", "abc\r\n", true, true, {"abc\n"}},
      {"keep ends", "a\r\nb\n", false, false, {"a\r\n", "b\n"}},
      {"eat LF only", "a\nb\n", true, false, {"a", "b"}},
      {"NUL becomes blank", std::string("a\0b\n", 4), true, false, {"a b"}},
      {"every NUL of a read, first and last too", std::string("\0a\0\0b\0\nc\0\n", 11), true, false, {" a  b ", "c "}},
      {"unterminated tail waits", "a\nb", true, false, {"a"}},
      {"empty line", "\r\n\n", true, false, {"", ""}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A chunk of 1 separates every CR from its LF, while 1000 delivers any row's data in one read.
    for (uint32_t chunk : {1u, 2u, 3u, 7u, 1000u}) {
      SCOPED_TRACE(chunk);
      nsCOMPtr<nsIInputStream> s = new StringStream(c.data, chunk, true);
      nsMsgLineStreamBuffer buf(16, true, c.eat, '\n');
      EXPECT_EQ(c.lines, ReadAll(buf, s, c.addTerminator));
    }
  }
}

TEST(MsgLineStreamBuffer, EveryBufferSizeAndSplitAgrees) {
  std::string text;
  // Line lengths follow i * 7 % 50: 0 for i = 0, 49 for i = 7, 6 for i = 8. Some lines are
  // therefore empty and many exceed the small buffers below, which must then grow.
  for (int i = 0; i < 40; i++) text += std::string(size_t(i * 7 % 50), char('a' + i % 26)) + "\r\n";
  nsCOMPtr<nsIInputStream> whole = new StringStream(text, 1u << 20, true);
  nsMsgLineStreamBuffer ref(8192, true, false);
  const auto expect = ReadAll(ref, whole, false);
  // Checks the reference itself, since the comparisons below would also pass if all readers lost
  // the same lines.
  ASSERT_EQ(40u, expect.size());
  for (uint32_t size : {0u, 1u, 2u, 5u, 64u}) {
    for (uint32_t chunk : {1u, 3u, 64u, 5000u}) {
      SCOPED_TRACE(std::to_string(size) + "/" + std::to_string(chunk));
      nsCOMPtr<nsIInputStream> s = new StringStream(text, chunk, true);
      nsMsgLineStreamBuffer buf(size, true, false);
      EXPECT_EQ(expect, ReadAll(buf, s, false));
    }
  }
}

TEST(MsgLineStreamBuffer, BlockingStreamReportingNothingIsStillRead) {
  // Blocking and reporting 0 available: the reader must call Read anyway, or it would wait forever
  // for data that is there.
  nsCOMPtr<nsIInputStream> s = new StringStream("hello\nworld\n", 1000, false, false);
  nsMsgLineStreamBuffer buf(64, true, true);
  uint32_t len;
  bool pause;
  char* line = buf.ReadNextLine(s, len, pause);
  ASSERT_TRUE(line);
  EXPECT_STREQ("hello", line);
  NS_Free(line);
  // One read fetched all 12 bytes, so the second line is already in the buffer.
  EXPECT_TRUE(buf.NextLineAvailable());
}

TEST(MsgLineStreamBuffer, PauseAndErrors) {
  // The raw pointer stays to reach mFailAvailable, which is not in the interface; the nsCOMPtr
  // below keeps the object alive.
  auto* raw = new StringStream("partial", 100, true);
  nsCOMPtr<nsIInputStream> s = raw;
  nsMsgLineStreamBuffer buf(64, true, true);
  // The start values differ from the expected ones, which proves that the call sets the length,
  // the pause flag and the result.
  uint32_t len = 9;
  bool pause = false;
  nsresult rv = NS_ERROR_FAILURE;
  EXPECT_EQ(nullptr, buf.ReadNextLine(s, len, pause, &rv));
  EXPECT_TRUE(pause);
  EXPECT_EQ(NS_OK, rv);
  EXPECT_EQ(0u, len);

  raw->mFailAvailable = true;
  nsMsgLineStreamBuffer buf2(64, true, true);
  EXPECT_EQ(nullptr, buf2.ReadNextLine(s, len, pause, &rv));
  EXPECT_EQ(NS_ERROR_FAILURE, rv);
  // On a stream error the length is UINT32_MAX and there is no pause, which separates it from
  // merely waiting for data, where the length is 0.
  EXPECT_EQ(UINT32_MAX, len);
  EXPECT_FALSE(pause);
}

TEST(MsgLineStreamBuffer, OverlongLineFailsCleanly) {
  std::string data(5000, 'x');
  data += "\nnext\n";
  nsCOMPtr<nsIInputStream> s = new StringStream(data, 100000, true);
  nsMsgLineStreamBuffer buf(64, true, true);
  buf.SetMaxLineLength(1000);
  nsresult rv = NS_OK;
  uint32_t len;
  bool pause;
  char* line = nullptr;
  // Calls may return no line and no error while the buffer is still filling, so the loop runs
  // until something is decided, at most 100 times.
  for (int i = 0; i < 100 && rv == NS_OK && !line; i++) line = buf.ReadNextLine(s, len, pause, &rv);
  EXPECT_EQ(nullptr, line);
  EXPECT_EQ(NS_ERROR_ILLEGAL_INPUT, rv);
}

TEST(MsgLineStreamBuffer, LinesInsideTheBufferWhenNotAllocating) {
  nsCOMPtr<nsIInputStream> s = new StringStream("one\r\ntwo\r\n", 100, true);
  // With false as the second argument the lines lie inside the buffer. They must not be freed, and
  // each is copied into a string before the next call can reuse the space.
  nsMsgLineStreamBuffer buf(64, false, true);
  uint32_t len;
  bool pause;
  char* line = buf.ReadNextLine(s, len, pause, nullptr, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(std::string("one\n"), std::string(line, len));
  line = buf.ReadNextLine(s, len, pause, nullptr, true);
  ASSERT_TRUE(line);
  EXPECT_EQ(std::string("two\n"), std::string(line, len));
  buf.ClearBuffer();
  EXPECT_FALSE(buf.NextLineAvailable());
}

}  // namespace
