// The mbox format functions: the separator test, the envelope read, the
// status values, the lines the writers make and the escaping of body lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

#include "nsCOMPtr.h"
#include "nsIOutputStream.h"
#include "nsMboxFormat.h"

namespace {

// Checks the mbox helpers with tables of input and expected output, passing explicit lengths so
// that no input needs a terminator. Each test stands alone and shares no state with the others.
// This in-memory sink serves the escaping test: it collects what MboxWriteEscaped sends, and can
// take only part of a write or refuse one, which drives the writer's short-write and error paths.
class CollectingStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    // Looks at the bytes collected before this call, so a write that starts below the limit is
    // taken even if it ends beyond it. On refusal aWritten is left untouched.
    if (failAfter >= 0 && int32_t(data.size()) >= failAfter) return NS_ERROR_FAILURE;
    // A short write still answers NS_OK; the caller has to read aWritten and go on from there.
    uint32_t n = aCount < maxPiece ? aCount : maxPiece;
    data.append(aBuf, n);
    *aWritten = n;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override {
    *aNonBlocking = PR_FALSE;
    return NS_OK;
  }
  std::string data;
  uint32_t maxPiece = UINT32_MAX;
  // Negative means that writes never fail.
  int32_t failAfter = -1;

 private:
  // Private because the object is reference counted: Release deletes it, so tests hold it in an
  // nsCOMPtr and never on the stack.
  ~CollectingStream() = default;
};
NS_IMPL_ISUPPORTS(CollectingStream, nsIOutputStream)

TEST(MboxFormat, SeparatorTest) {
  // Together the rows pin the rule: the first five bytes must be "From " in exactly this case, and
  // whatever follows does not matter.
  struct Case {
    std::string line;
    bool envelope;
  } cases[] = {
      {"From - Mon Jan  1 00:00:00 2024\n", true},
      {"From \n", true},
      {"From ", true},  // five bytes at the end of a file, no line end
      {"From x\r\n", true},
      {"From", false},
      {"From\n", false},
      {"From\r\n", false},
      {"from x\n", false},
      {"FROM x\n", false},
      {">From x\n", false},
      {" From x\n", false},
      {"Fromage\n", false},
      {"From:x\n", false},
      {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.envelope, MboxIsEnvelopeLine(c.line.data(), uint32_t(c.line.size()))) << '"' << c.line << '"';
}

// The sender is the first run of non-blank bytes after "From ", the date is the rest with white
// space trimmed at both ends. Tab, vertical tab and form feed count as white space too.
TEST(MboxFormat, EnvelopeRead) {
  // A literal such as "a\xA0" "b" is split because a hex escape swallows every hex digit after it,
  // and b is one.
  struct Case {
    std::string line, sender, date;
  } cases[] = {
      {"From - Mon Jan  1 00:00:00 2024\n", "-", "Mon Jan  1 00:00:00 2024"},
      {"From - Mon Jan 01 00:00:00 2024\r\n", "-", "Mon Jan 01 00:00:00 2024"},
      {"From   a@example.org \t Tue  \t\r\n", "a@example.org", "Tue"},
      {"From a@example.org\n", "a@example.org", ""},
      {"From \n", "", ""},
      {"From ", "", ""},
      // Bytes above 0x7F are no white space.
      {"From a\xA0" "b \xA0x\n", "a\xA0" "b", "\xA0x"},
      {"From x\v\fdate\f\n", "x", "date"},
  };
  for (const auto& c : cases) {
    MboxEnvelope env;
    MboxParseEnvelope(c.line.data(), uint32_t(c.line.size()), env);
    // Sender and date are pointer and length pairs, so the strings are built from both.
    EXPECT_EQ(c.sender, std::string(env.sender, env.senderLength)) << c.line;
    EXPECT_EQ(c.date, std::string(env.date, env.dateLength)) << c.line;
  }
}

// The top three bits hold the priority and the rest are flags: 0x8001 >> 13 is 4, with flag 0x0001
// left. For FFFF the priority is 7 and 0x1FFF without 0x20 and 0x80 gives 0x1F5F. Any length other
// than four is refused.
TEST(MboxFormat, StatusValues) {
  struct Case {
    std::string value;
    bool used;
    uint32_t flags;
    nsMsgPriorityValue priority;
  } cases[] = {
      {"8001", true, 0x0001, 4},
      {"0001", true, 0x0001, 0},
      {"0000", true, 0, 0},
      {"FFFF", true, 0x1F5F, 7},  // priority bits, 0x20 and 0x80 never flags
      {"ffff", true, 0x1F5F, 7},
      {"00a1", true, 0x0001, 0},
      {"0A0B", true, 0x0A0B, 0},
      {"00g1", true, 0x0001, 0},  // a non-hex character counts as 0
      {"001", false, 0, 0},
      {"00001", false, 0, 0},
      {"", false, 0, 0},
      {" 001", true, 0x0001, 0},
  };
  for (const auto& c : cases) {
    // Start values that no row expects, so a refused value passes only if the parser itself sets
    // both outputs to zero.
    uint32_t flags = 0xdead;
    nsMsgPriorityValue priority = 99;
    EXPECT_EQ(c.used, MboxParseStatus(c.value.data(), uint32_t(c.value.size()), &flags, &priority)) << c.value;
    EXPECT_EQ(c.flags, flags) << c.value;
    EXPECT_EQ(c.priority, priority) << c.value;
  }

  // The second value has no "used" answer: empty or unreadable text is simply 0. White space
  // around it is skipped, and 0x20 is kept here, unlike in the first value.
  struct Case2 {
    std::string value;
    uint32_t flags;
  } cases2[] = {
      {"00800000", 0x00800000},
      {"  0e000000 \t", 0x0e000000},
      {"000000ff", 0x7f},  // 0x80 never comes from the file
      {"10000000", 0x10000000},
      {"zz", 0},
      {"", 0},
  };
  for (const auto& c : cases2)
    EXPECT_EQ(c.flags, MboxParseStatus2(c.value.data(), uint32_t(c.value.size()))) << c.value;
}

TEST(MboxFormat, WrittenLines) {
  // One string is reused for all calls, so each writer must replace its content and not append.
  nsCString line;
  MboxStatusLine(0x8001, "\n", line);
  EXPECT_EQ("X-Divovid-Status: 8001\n", line);
  MboxStatusLine(0x1, "\r\n", line);
  EXPECT_EQ("X-Divovid-Status: 0001\r\n", line);
  MboxStatusLine(0x12345, "\n", line);  // the low 16 bits only
  EXPECT_EQ("X-Divovid-Status: 2345\n", line);
  // The high 16 bits only: ABCD is written as 0000.
  MboxStatus2Line(0x1234ABCD, "\n", line);
  EXPECT_EQ("X-Divovid-Status2: 12340000\n", line);
  MboxStatus2Line(0, "\r\n", line);
  EXPECT_EQ("X-Divovid-Status2: 00000000\r\n", line);

  std::string keys(kMboxKeysLine);
  // 15 characters of name and colon, 81 spaces and the line feed make 97.
  EXPECT_EQ(97u, keys.size());
  EXPECT_EQ(kMboxKeysLineLength, keys.size());
  EXPECT_EQ("X-Divovid-Keys:" + std::string(81, ' ') + "\n", keys);

  // Both envelope forms: "From - " and a 24-character date.
  const std::regex us("From - [A-Z][a-z]{2} [A-Z][a-z]{2} [0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\r\n");
  // Here the day may start with a space, which the other form does not allow. regex_match needs
  // the whole line to fit, so the line end is checked as well.
  const std::regex c("From - [A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9][0-9] [0-9]{2}:[0-9]{2}:[0-9]{2} [0-9]{4}\n");
  MboxEnvelopeLine(MboxDateForm::kUSEnglish, "\r\n", line);
  EXPECT_TRUE(std::regex_match(std::string(line), us)) << line;
  MboxEnvelopeLine(MboxDateForm::kCtime, "\n", line);
  EXPECT_TRUE(std::regex_match(std::string(line), c)) << line;
  // What the writer makes must pass the reader's separator test, or a written message would not be
  // found again.
  EXPECT_TRUE(MboxIsEnvelopeLine(line.data(), uint32_t(line.size())));
}

TEST(MboxFormat, CtimeDateIsTheCLibrarys) {
  // Days 1 to 9 are padded with a space, as ctime pads them.
  const time_t times[] = {0, 86400 * 3 + 3723, 951782400 /* 29 Feb 2000 */, 1704067199, 1709251200 + 86400 * 8};
  // The second time is 3 days, 1 hour, 2 minutes and 3 seconds after the epoch, the fourth the
  // last second of 2023 in UTC. ctime answers in local time, so both sides must use the zone of
  // the run.
  for (time_t t : times) {
    nsCString ours;
    // PRTime counts microseconds.
    MboxFormatCtimeDate(PRTime(t) * PR_USEC_PER_SEC, ours);
    // ctime reuses a static buffer, hence the copy; its 25th character is a line feed, which
    // substr drops.
    std::string theirs(ctime(&t));
    EXPECT_EQ(theirs.substr(0, 24), std::string(ours)) << t;
  }
}

TEST(MboxFormat, BodyEscaping) {
  // keepFirst spares the first line only, for text that begins with its own envelope; later lines
  // are escaped either way.
  struct Case {
    std::string in;
    bool keepFirst;
    std::string out;
  } cases[] = {
      {"From - date\nbody\nFrom here\n", true, "From - date\nbody\n>From here\n"},
      {"From here\nbody\n", false, ">From here\nbody\n"},
      // No second level of quoting; look-alikes stay as they are.
      {"a\n>From b\n>>From c\nFrom\nfrom d\n From e\n", false, "a\n>From b\n>>From c\nFrom\nfrom d\n From e\n"},
      {"a\r\nFrom b\r\nFrom c\r\n", false, "a\r\n>From b\r\n>From c\r\n"},
      {"a\nFrom ", false, "a\n>From "},  // last line without line end
      {"", false, ""},
  };
  for (const auto& c : cases) {
    // Taking everything at once and one byte per call must give the same bytes, which shows that
    // no rest of a short write is lost or sent twice.
    for (uint32_t piece : {UINT32_MAX, 1u}) {
      nsCOMPtr<CollectingStream> stream = new CollectingStream();
      stream->maxPiece = piece;
      EXPECT_EQ(NS_OK, MboxWriteEscaped(stream, c.in.data(), uint32_t(c.in.size()), c.keepFirst));
      EXPECT_EQ(c.out, stream->data) << c.in;
    }
  }
  nsCOMPtr<CollectingStream> failing = new CollectingStream();
  // Once the two bytes of "a\n" are in, the next write is refused, and the stream's own error has
  // to come back to the caller.
  failing->failAfter = 2;
  EXPECT_EQ(NS_ERROR_FAILURE, MboxWriteEscaped(failing, "a\nFrom b\n", 9, false));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MboxWriteEscaped(nullptr, "a", 1, false));
}

}  // namespace
