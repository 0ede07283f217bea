// A local folder receiving copied messages through its copy listener:
// what lands in the mbox, how the summary follows it, and what a failed
// write leaves behind.
#include <sys/resource.h>
#include <sys/wait.h>
#include "RunProgram.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIStringStream.h"
#include "nsLocalMailFolder.h"
#include "nsLocalUndoTxn.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsMboxFormat.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// The copy listener driven the way a message service drives it.
class ReceivingFolder : public nsMsgLocalMailFolder {
 public:
  // Sets up the copy state directly, without a source folder. The calls must run Begin, BeginCopy,
  // CopyData for each piece, then EndCopy. With aParse false no parser is attached, and the folder
  // has to find the lines to escape itself.
  nsresult Begin(bool aDummyEnvelope, bool aParse, uint32_t aTotal = 0) {
    nsresult rv = InitCopyState(nullptr, nullptr, PR_FALSE, nullptr, nullptr, PR_FALSE, PR_FALSE);
    if (NS_FAILED(rv)) return rv;
    // Set first, because the parser below is given the same database through m_destDB.
    mCopyState->m_destDB = summary;
    mCopyState->m_totalMsgCount = aTotal;
    mCopyState->m_dummyEnvelopeNeeded = aDummyEnvelope;
    if (aParse) {
      mCopyState->m_parseMsgState = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID);
      mCopyState->m_parseMsgState->SetMailDB(mCopyState->m_destDB);
    }
    return NS_OK;
  }
  // Filled in by MakeDest. It holds the database between copies, so successive messages add to one
  // summary.
  nsCOMPtr<nsIMsgDatabase> summary;
  bool HasCopyState() const { return mCopyState != nullptr; }
  // Several messages in one run, with an undo record whose window shows
  // the progress.
  void BeginRun(uint32_t aTotal, nsIMsgWindow* aWindow) {
    // Needs a Begin before it, since the copy state is used without a check.
    mCopyState->m_totalMsgCount = aTotal;
    mCopyState->m_copyingMultipleMessages = true;
    nsRefPtr<nsLocalMoveCopyMsgTxn> txn = new nsLocalMoveCopyMsgTxn;
    txn->SetMsgWindow(aWindow);
    mCopyState->m_undoMsgTxn = txn;
  }
  void NextMessageProgress() {
    // Counted up before the display, so the first message shows as 1 and the tenth of ten as 100
    // percent.
    mCopyState->m_curCopyIndex++;
    ShowCopyProgress();
  }
  // Defined further down, after the stream class it needs.
  void FailWritesAfter(uint32_t aBytes);
  nsCOMPtr<nsIOutputStream>& Stream() { return mCopyState->m_fileStream; }
};

// Hands one piece to the listener as a stream and returns the listener's own result, so that a
// test can see a failed write.
nsresult Feed(nsICopyMessageListener* aListener, const std::string& aBytes) {
  nsCOMPtr<nsIStringInputStream> in = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
  in->SetData(aBytes.data(), int32_t(aBytes.size()));
  return aListener->CopyData(in, int32_t(aBytes.size()));
}

// An output stream that refuses every byte past a budget.
class FailingStream final : public nsIOutputStream, public nsISeekableStream {
 public:
  NS_DECL_ISUPPORTS
  FailingStream(nsIOutputStream* aInner, uint32_t aBudget)
      : mInner(aInner), mSeek(do_QueryInterface(aInner)), mBudget(aBudget) {}
  NS_IMETHOD Close() override { return mInner->Close(); }
  NS_IMETHOD Flush() override { return mInner->Flush(); }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    // With a budget of 20, a write of 58 bytes passes on 20 and returns NS_OK with a short count;
    // the next one passes on none and fails. The caller thus meets a partial write first and the
    // error after it.
    uint32_t take = std::min(aCount, mBudget);
    *aWritten = 0;
    if (take) mInner->Write(aBuf, take, aWritten);
    mBudget -= *aWritten;
    // A request for zero bytes succeeds even when the budget is spent.
    return take < aCount && *aWritten == 0 ? NS_ERROR_FAILURE : NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override {
    *aNonBlocking = PR_FALSE;
    return NS_OK;
  }
  // Seeking and cutting the file are outside the budget, so the folder can still restore the mbox
  // after its writes have failed.
  NS_IMETHOD Seek(int32_t aWhence, int64_t aOffset) override { return mSeek->Seek(aWhence, aOffset); }
  NS_IMETHOD Tell(int64_t* aResult) override { return mSeek->Tell(aResult); }
  NS_IMETHOD SetEOF() override { return mSeek->SetEOF(); }

 private:
  ~FailingStream() = default;
  nsCOMPtr<nsIOutputStream> mInner;
  nsCOMPtr<nsISeekableStream> mSeek;
  uint32_t mBudget;
};
NS_IMPL_ISUPPORTS(FailingStream, nsIOutputStream, nsISeekableStream)

void ReceivingFolder::FailWritesAfter(uint32_t aBytes) {
  // Wraps the stream that Begin opened. The new object takes its reference before the assignment
  // drops the old one, so the inner stream stays alive.
  mCopyState->m_fileStream = new FailingStream(mCopyState->m_fileStream, aBytes);
}

// Has one body line that needs a ">" and one that already has it and must stay as it is. The
// "From:" header must not be touched either, since a colon follows instead of a space.
const char kOne[] =
    "From - Thu Jan 01 10:00:00 2026\n"
    "From: Alice <alice@example.org>\n"
    "Subject: one\n"
    "Message-ID: <one@example.org>\n"
    "\n"
    "From the start of a body line\n"
    ">From an escaped one\n"
    "last\n";

class LocalCopyTest : public LocalFolderTest {
 protected:
  // Makes an mbox, a folder over it and its summary. Each call also points path at the new file,
  // so ReadFile(path) reads the folder made last.
  nsRefPtr<ReceivingFolder> MakeDest(const char* aName, const std::string& aContent = "") {
    MakeDir();
    WriteFile(dir + "/" + aName, aContent);
    nsRefPtr<ReceivingFolder> folder = new ReceivingFolder;
    std::string uri = "mailbox://nobody@" + host + "/" + aName;
    EXPECT_EQ(NS_OK, folder->Init(uri.c_str()));
    path = dir + "/" + aName;
    // The summary, opened (and made) without a rebuild.
    nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgDatabase> db;
    EXPECT_TRUE(dbService);
    if (dbService) dbService->OpenFolderDB(folder, PR_TRUE, PR_FALSE, getter_AddRefs(db));
    EXPECT_TRUE(db);
    if (db) db->SetSummaryValid(PR_TRUE);
    folder->summary = db;
    return folder;
  }
  nsCOMPtr<nsIMsgDatabase> DB(ReceivingFolder* aFolder) { return aFolder->summary; }
  // Copies aMessage in pieces of aPiece bytes (0: whole).
  void CopyOne(ReceivingFolder* aFolder, const std::string& aMessage, size_t aPiece, bool aDummy = false,
               bool aParse = true) {
    ASSERT_EQ(NS_OK, aFolder->Begin(aDummy, aParse, 1));
    ASSERT_EQ(NS_OK, aFolder->BeginCopy(nullptr));
    // A step of 0 would never advance the loop, so 0 becomes the whole length.
    if (!aPiece) aPiece = aMessage.size();
    for (size_t at = 0; at < aMessage.size(); at += aPiece)
      ASSERT_EQ(NS_OK, Feed(aFolder, aMessage.substr(at, aPiece)));
    // Must also free the copy state, or the next Begin on this folder is refused.
    ASSERT_EQ(NS_OK, aFolder->EndCopy(PR_TRUE));
    EXPECT_FALSE(aFolder->HasCopyState());
  }
  std::string path;
};

// The expected file for messages with LF line ends. The first line is the envelope and stays bare;
// in kOne "From the start" gains a ">" and ">From an escaped one" does not change.
std::string Escaped(const std::string& aMessage) {
  std::string out;
  size_t at = 0;
  bool first = true;
  while (at < aMessage.size()) {
    size_t nl = aMessage.find('\n', at);
    // A last line without a line end is taken to the end of the text.
    std::string line = aMessage.substr(at, nl == std::string::npos ? std::string::npos : nl - at + 1);
    if (!first && line.rfind("From ", 0) == 0) out += ">";
    out += line;
    first = false;
    at += line.size();
  }
  return out;
}

// The included stubs supply the rest of the interface, so the class below overrides just the two
// calls it records.
class StubFeedback : public nsIMsgStatusFeedback {
 public:
#include "nsIMsgStatusFeedback_stubs.inc"
};

class RecordingFeedback final : public StubFeedback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    texts.push_back(NS_ConvertUTF16toUTF8(aStatus).get());
    return NS_OK;
  }
  NS_IMETHOD ShowProgress(int32_t aPercent) override {
    percents.push_back(aPercent);
    return NS_OK;
  }
  std::vector<std::string> texts;
  std::vector<int32_t> percents;

 private:
  ~RecordingFeedback() = default;
};
NS_IMPL_ISUPPORTS(RecordingFeedback, nsIMsgStatusFeedback)

class FeedbackWindow final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    // The caller receives its own reference, as with other XPCOM getters.
    NS_ADDREF(*aFeedback = feedback);
    return NS_OK;
  }
  nsCOMPtr<RecordingFeedback> feedback = new RecordingFeedback();

 private:
  ~FeedbackWindow() = default;
};
NS_IMPL_ISUPPORTS(FeedbackWindow, nsIMsgWindow)

}  // namespace

// The status line names the message being copied: the first at once, the
// last always, and in between at most one every half second.
TEST_F(LocalCopyTest, ProgressIsShownAtMostEveryHalfSecond) {
  // At 300 ms a step, message 2 comes 300 ms after the first and is skipped, message 3 comes at
  // 600 ms and is shown; so it goes on with 5, 7 and 9, and 10 is shown as the last. At 10 ms all
  // ten fall within 90 ms, leaving the first and the last.
  struct Case {
    int64_t stepMs;
    std::vector<int32_t> shown;  // percents
  } cases[] = {
      {10, {10, 100}},                    // ten messages in a tenth of a second
      {300, {10, 30, 50, 70, 90, 100}},  // every other one
      {600, {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stepMs);
    nsRefPtr<ReceivingFolder> dest = MakeDest(("Progress" + std::to_string(++n)).c_str());
    nsCOMPtr<FeedbackWindow> feedbackWindow = new FeedbackWindow();
    ASSERT_EQ(NS_OK, dest->Begin(false, false, 10));
    dest->BeginRun(10, feedbackWindow);
    for (int i = 0; i < 10; ++i) {
      // The first message is shown before the clock moves; the steps lie between messages.
      if (i) TW_AdvanceClock(c.stepMs);
      dest->NextMessageProgress();
    }
    EXPECT_EQ(c.shown, feedbackWindow->feedback->percents);
    // Has to stop the test on a mismatch, since front() below needs at least one text.
    ASSERT_EQ(c.shown.size(), feedbackWindow->feedback->texts.size());
    // "Copying message 1 of 10 to <folder>" in the shipped wording.
    const std::string& first = feedbackWindow->feedback->texts.front();
    EXPECT_NE(std::string::npos, first.find("1")) << first;
    EXPECT_NE(std::string::npos, first.find("10")) << first;
    EXPECT_NE(std::string::npos, first.find("Progress")) << first;
    EXPECT_EQ(NS_OK, dest->EndCopy(PR_FALSE));
    dest->Shutdown(PR_TRUE);
  }
}

TEST_F(LocalCopyTest, BodyFromLinesAreEscapedAtEverySplit) {
  // Size 1 spreads each "From " over five calls. The envelope line is 32 bytes long, so 33 ends
  // the first piece just after the "F" of the "From:" header.
  for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(7), size_t(33)}) {
    nsRefPtr<ReceivingFolder> dest = MakeDest(("Split" + std::to_string(piece)).c_str());
    CopyOne(dest, kOne, piece);
    EXPECT_EQ(Escaped(kOne), ReadFile(path)) << "piece " << piece;
    // The one message begins at the start of the file, so its key is 0.
    EXPECT_EQ((std::vector<nsMsgKey>{0}), Keys(DB(dest))) << "piece " << piece;
    dest->Shutdown(PR_TRUE);
  }
}

TEST_F(LocalCopyTest, LineEndsAreKeptAsReceived) {
  const std::string message = "From - Thu Jan 01 10:00:00 2026\r\nSubject: mixed\r\n\r\ncr\rlf\ncrlf\r\nFrom x\r\n";
  // At size 1 the CR and LF of a pair arrive in separate calls and must still count as one line
  // end.
  for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(5)}) {
    nsRefPtr<ReceivingFolder> dest = MakeDest(("Ends" + std::to_string(piece)).c_str());
    CopyOne(dest, message, piece);
    std::string expect = message;
    // The envelope reads "From -", so the search finds the last line.
    expect.insert(expect.find("From x"), ">");
    EXPECT_EQ(expect, ReadFile(path)) << "piece " << piece;
    dest->Shutdown(PR_TRUE);
  }
}

// Lines end at LF, CRLF or a lone CR; every line but the first that
// begins with "From " gets a ">".
std::string EscapedAnyEnds(const std::string& aMessage) {
  std::string out;
  size_t at = 0;
  while (at < aMessage.size()) {
    size_t end = aMessage.find_first_of("\r\n", at);
    // Without a line end the rest of the text is the last line. In "a\r\nFrom b" the CR is at 1,
    // the line ends at 3, and the "From " found there gets its ">".
    if (end == std::string::npos) end = aMessage.size();
    else if (aMessage[end] == '\r' && end + 1 < aMessage.size() && aMessage[end + 1] == '\n') end += 2;
    else end += 1;
    // A nonzero position means this isn't the envelope. A line shorter than five characters
    // compares unequal, so a bare "From" at the very end is left alone.
    if (at && aMessage.compare(at, 5, "From ") == 0) out += ">";
    out.append(aMessage, at, end - at);
    at = end;
  }
  return out;
}

// A copy from another mbox has no parser reading along; it looks for the
// lines to escape in whole pieces and must find the same ones.
TEST_F(LocalCopyTest, EscapesAreTheSameWithAndWithoutAParser) {
  // Forty candidates for the first letter of "From ", none of which begins it.
  const std::string longLine(40, 'F');
  std::vector<std::string> messages = {
      kOne,
      "From - Thu Jan 01 10:00:00 2026\r\nSubject: crlf\r\n\r\nFrom a\r\n" + longLine + "From b\r\nFrom c\r\n",
      "From - Thu Jan 01 10:00:00 2026\rSubject: cr\r\rFrom a\r" + longLine + "\rFrom \rFrom\rFrom b\r\n",
      // Line starts 16 bytes apart and more, an F that begins no line, a
      // "From" too short, a line that is only "From ".
      "From - Thu Jan 01 10:00:00 2026\n\n" + longLine + "\nFrom 1\nxFrom 2\n" + std::string(15, 'x') +
          "\nFrom 3\nFrom\nFro\nFrom \n\nFrom 4 " + longLine + "\n>From 5\nFFrom 6\n",
      "From - Thu Jan 01 10:00:00 2026\nFrom x\nFrom y\n",
  };
  // A line to escape at every position of the scan's 16- and 32-byte
  // steps, after every line end, and close to the end of the data.
  for (const char* end : {"\n", "\r\n", "\r"}) {
    std::string message = std::string("From - Thu Jan 01 10:00:00 2026") + end;
    // The filler grows by one byte a round, which shifts the next "From " against the block steps.
    // Each of the 70 rounds adds exactly one line to escape.
    for (int p = 0; p < 70; p++) message += std::string(size_t(p), 'F') + end + "From " + std::to_string(p) + end;
    // Ends in "From" with a line end where the space would be, so this line must stay bare.
    message += "From";
    messages.push_back(message + end);
  }
  int n = 0;
  for (const std::string& message : messages) {
    for (size_t piece : {size_t(0), size_t(1), size_t(2), size_t(5), size_t(6), size_t(16), size_t(17), size_t(31)}) {
      SCOPED_TRACE(testing::Message() << "message " << n << " piece " << piece);
      // Indexed by the bool below: 0 is the copy without a parser, 1 the one with it.
      std::string got[2];
      for (bool parse : {false, true}) {
        nsRefPtr<ReceivingFolder> dest = MakeDest(("Same" + std::to_string(n) + "_" + std::to_string(piece) +
                                                   (parse ? "p" : "")).c_str());
        CopyOne(dest, message, piece, false, parse);
        got[parse] = ReadFile(path);
        dest->Shutdown(PR_TRUE);
      }
      // Measured against the separate model first, so the two copies can't pass merely by sharing
      // a mistake.
      EXPECT_EQ(EscapedAnyEnds(message), got[0]);
      EXPECT_EQ(got[1], got[0]);
    }
    ++n;
  }
}

TEST_F(LocalCopyTest, LastLineWithoutEndStaysInItsMessage) {
  nsRefPtr<ReceivingFolder> dest = MakeDest("Tail");
  const std::string first = "From - Thu Jan 01 10:00:00 2026\nSubject: a\n\nno line end";
  const std::string second = "From - Thu Jan 01 11:00:00 2026\nSubject: b\n\nbody\n";
  CopyOne(dest, first, 4);
  CopyOne(dest, second, 0);
  std::string mbox = ReadFile(path);
  // The missing line end is added, because the second envelope would otherwise run on from "no
  // line end". The second message already ends in one and gets no more.
  EXPECT_EQ(first + "\n" + second, mbox);
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(DB(dest)));
  EXPECT_EQ(2u, Keys(DB(dest)).size());
}

TEST_F(LocalCopyTest, OwnEnvelopeWritesStatusAndKeysLines) {
  nsRefPtr<ReceivingFolder> dest = MakeDest("Prefix");
  CopyOne(dest, "Subject: plain\n\nbody\n", 3, true);
  std::string mbox = ReadFile(path);
  // The offsets below are counted from the end of the envelope line, so the test stops if it isn't
  // there.
  ASSERT_EQ(0u, mbox.rfind("From - ", 0)) << mbox;
  size_t status = mbox.find('\n') + 1;
  // The two status lines take 23 and 28 bytes, 51 together; the keys line comes right after them.
  EXPECT_EQ("X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n", mbox.substr(status, 51));
  std::string keys = mbox.substr(status + 51, kMboxKeysLineLength);
  EXPECT_EQ(std::string(kMboxKeysLine, kMboxKeysLineLength), keys);
  // With an envelope written by the folder, a blank line also follows the body.
  EXPECT_EQ("Subject: plain\n\nbody\n\n", mbox.substr(status + 51 + kMboxKeysLineLength));
  EXPECT_EQ((std::vector<nsMsgKey>{0}), Keys(DB(dest)));
}

TEST_F(LocalCopyTest, StatusValueKeepsTheLowFlagsOnly) {
  // The test itself applies the mask. It drops everything above the low 16 bits as well as 0x80
  // and 0x20: 0x12345 becomes 0x2345, and 0x00A1 becomes 0x0001.
  struct Case {
    uint32_t flags;
    const char* line;
  } cases[] = {{0x12345, "X-Divovid-Status: 2345\n"}, {0x00A1, "X-Divovid-Status: 0001\n"}};
  for (const Case& c : cases) {
    nsCString line;
    MboxStatusLine(c.flags & 0xFF5F, "\n", line);
    EXPECT_EQ(c.line, std::string(line.get())) << std::hex << c.flags;
  }
}

TEST_F(LocalCopyTest, FailedWriteCutsTheMboxBackToTheMessageStart) {
  const std::string before = Escaped(kOne);
  const std::string message = "From - Thu Jan 01 11:00:00 2026\nSubject: two\n\nsecond body\n";
  // The message is 58 bytes: 32 of envelope, 13 of subject, a blank line and 12 of body. The
  // budgets fail it before the first byte, within the envelope, right after the subject line and
  // one byte short of the end.
  for (uint32_t budget : {0u, 1u, 20u, 45u, uint32_t(message.size() - 1)}) {
    nsRefPtr<ReceivingFolder> dest = MakeDest(("Fail" + std::to_string(budget)).c_str());
    CopyOne(dest, kOne, 0);
    ASSERT_EQ(NS_OK, dest->Begin(false, true, 1));
    // Placed between Begin, which makes the copy state, and BeginCopy, so that whatever BeginCopy
    // writes is charged to the budget as well.
    dest->FailWritesAfter(budget);
    ASSERT_EQ(NS_OK, dest->BeginCopy(nullptr));
    nsresult rv = Feed(dest, message);
    // EndCopy runs even though the feed failed, and reports success itself; the error comes from
    // Feed alone.
    EXPECT_EQ(NS_OK, dest->EndCopy(PR_TRUE));
    EXPECT_EQ(NS_MSG_ERROR_WRITING_MAIL_FOLDER, rv) << budget;
    EXPECT_FALSE(dest->HasCopyState());
    EXPECT_EQ(before, ReadFile(path)) << budget;
    nsCOMPtr<nsIMsgDatabase> db = DB(dest);
    // The first message keeps its key and the failed one leaves none behind.
    EXPECT_EQ((std::vector<nsMsgKey>{0}), Keys(db)) << budget;
    dest->Shutdown(PR_TRUE);
  }
}

TEST_F(LocalCopyTest, SecondCopyWhileOneRunsIsRefused) {
  nsRefPtr<ReceivingFolder> dest = MakeDest("Busy");
  ASSERT_EQ(NS_OK, dest->Begin(false, true, 1));
  // The copy state of the first Begin is still there, so a second is turned away. EndCopy frees
  // it, even with no message copied, and Begin works again.
  EXPECT_EQ(NS_ERROR_FAILURE, dest->Begin(false, true, 1));
  EXPECT_EQ(NS_OK, dest->EndCopy(PR_FALSE));
  EXPECT_FALSE(dest->HasCopyState());
  EXPECT_EQ(NS_OK, dest->Begin(false, true, 1));
  EXPECT_EQ(NS_OK, dest->EndCopy(PR_FALSE));
}

TEST_F(LocalCopyTest, CopiedMboxParsesBackWithTheSummaryDriver) {
  nsRefPtr<ReceivingFolder> dest = MakeDest("Driver");
  CopyOne(dest, kOne, 5);
  // Arrives byte by byte and ends in an unfinished "From y" line, which has to be escaped or it
  // would begin a line the way an envelope does.
  CopyOne(dest, "From - Thu Jan 01 11:00:00 2026\nSubject: b\nMessage-ID: <b@x>\n\nFrom y", 1);
  std::string mbox = ReadFile(path);
  dest->Shutdown(PR_TRUE);
  std::string copy = dir + "/driver-copy";
  // The program reads a copy under another name rather than the folder's own mbox.
  WriteFile(copy, mbox);
  twtools::RunOptions options;
  options.timeoutSeconds = 60;
  twtools::RunResult run = twtools::Run({TW_MBOX_SUMMARY, "--list", copy}, options);
  ASSERT_EQ(0, run.status) << run.err;
  std::vector<nsMsgKey> offsets = EnvelopeOffsets(mbox);
  ASSERT_EQ(2u, offsets.size());
  // Each listed message begins with its offset and a tab, so the first is looked for at the very
  // start and the second after a line end.
  EXPECT_EQ(0u, run.out.rfind("0\t", 0)) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n" + std::to_string(offsets[1]) + "\t")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("b@x")) << run.out;
}
