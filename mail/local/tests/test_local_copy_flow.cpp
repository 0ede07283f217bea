// Whole copies and moves between local folders through the copy service
// and the mailbox service: the order in which the destination hears of
// each message, what the copy service's listener is told, what both
// mboxes and summaries hold afterwards, and a destination that runs out
// of room in the middle of a message.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include "RunProgram.h"
#include <memory>
#include "nsComponentManagerUtils.h"
#include "nsFileFaults.h"
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsIStringStream.h"
#include "nsLocalMailFolder.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// A destination that writes down each copy-listener call it gets.
class RecordingFolder : public nsMsgLocalMailFolder {
 public:
  NS_IMETHOD BeginCopy(nsIMsgDBHdr* aMessage) override {
    Note("BeginCopy");
    return nsMsgLocalMailFolder::BeginCopy(aMessage);
  }
  NS_IMETHOD StartMessage() override {
    Note("StartMessage");
    return nsMsgLocalMailFolder::StartMessage();
  }
  NS_IMETHOD CopyData(nsIInputStream* aStream, int32_t aLength) override {
    // Runs of data are one entry: how the bytes are cut is the source's.
    if (calls.empty() || calls.back() != "CopyData") Note("CopyData");
    nsresult rv = nsMsgLocalMailFolder::CopyData(aStream, aLength);
    if (mCopyState) maxBuffer = std::max(maxBuffer, mCopyState->m_dataBuffer.capacity());
    return rv;
  }
  NS_IMETHOD EndMessage(nsMsgKey aKey) override {
    Note("EndMessage");
    return nsMsgLocalMailFolder::EndMessage(aKey);
  }
  NS_IMETHOD EndCopy(PRBool aCopySucceeded) override {
    Note(aCopySucceeded ? "EndCopy" : "EndCopy(failed)");
    return nsMsgLocalMailFolder::EndCopy(aCopySucceeded);
  }
  NS_IMETHOD EndMove(PRBool aMoveSucceeded) override {
    Note(aMoveSucceeded ? "EndMove" : "EndMove(failed)");
    // From the last message's end on, the first sync fails.
    std::unique_ptr<tw::FileFaultScope> fault;
    if (failFirstSyncAtTheEnd && mCopyState && mCopyState->m_curCopyIndex >= mCopyState->m_totalMsgCount)
      fault = std::make_unique<tw::FileFaultScope>(tw::FileOp::kSync, 1);
    nsresult rv = nsMsgLocalMailFolder::EndMove(aMoveSucceeded);
    if (fault) syncFailed = tw::FileFaultScope::Fired();
    return rv;
  }
  bool failFirstSyncAtTheEnd = false;
  bool syncFailed = false;
  void Note(const char* aCall) {
    if (record) calls.push_back(aCall);
  }
  bool HasCopyState() const { return mCopyState != nullptr; }
  // A copy from a source that is no mbox, started the way CopyMessages
  // starts one for several messages.
  nsresult BeginStreamed(nsIMsgFolder* aSrc, nsIArray* aMessages, nsIMsgCopyServiceListener* aListener) {
    nsresult rv = InitCopyState(aSrc, aMessages, PR_FALSE, aListener, nullptr, PR_FALSE, PR_FALSE);
    if (NS_FAILED(rv)) return rv;
    mCopyState->m_dummyEnvelopeNeeded = true;
    mCopyState->m_copyingMultipleMessages = true;
    mCopyState->m_parseMsgState = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID);
    if (!mCopyState->m_parseMsgState) return NS_ERROR_FAILURE;
    mCopyState->m_parseMsgState->SetMailDB(mCopyState->m_destDB);
    return NS_OK;
  }
  std::vector<std::string> calls;
  bool record = true;
  size_t maxBuffer = 0;
};

class StubCopyListener : public nsIMsgCopyServiceListener {
 public:
#include "nsIMsgCopyServiceListener_stubs.inc"
};

class CopyListener final : public StubCopyListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartCopy() override {
    ++starts;
    return NS_OK;
  }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override {
    keys.push_back(aKey);
    return NS_OK;
  }
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    ++stops;
    status = aStatus;
    return NS_OK;
  }
  int starts = 0, stops = 0;
  nsresult status = NS_ERROR_UNEXPECTED;
  std::vector<nsMsgKey> keys;

 private:
  ~CopyListener() = default;
};
NS_IMPL_ISUPPORTS(CopyListener, nsIMsgCopyServiceListener)

nsresult Feed(nsICopyMessageListener* aListener, const std::string& aBytes) {
  nsCOMPtr<nsIStringInputStream> in = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID);
  in->SetData(aBytes.data(), int32_t(aBytes.size()));
  return aListener->CopyData(in, int32_t(aBytes.size()));
}

class LocalCopyFlowTest : public LocalFolderTest {
 protected:
  // Src is a folder of the tree; Dst a recording folder beside it.
  void Make(const std::string& aSrcMbox, const std::string& aDstMbox = "") {
    MakeDir();
    WriteFile(dir + "/Src", aSrcMbox);
    src = Discover("Src");
    ASSERT_TRUE(src);
    srcDB = Ready(src);
    ASSERT_TRUE(srcDB);
    WriteFile(dir + "/Dst", aDstMbox);
    dst = new RecordingFolder;
    ASSERT_EQ(NS_OK, dst->Init(("mailbox://nobody@" + host + "/Dst").c_str()));
    dstDB = Ready(dst);
    ASSERT_TRUE(dstDB);
  }
  // The source's headers for these keys, in the order given.
  nsCOMPtr<nsIMutableArray> Headers(const std::vector<nsMsgKey>& aKeys) {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    for (nsMsgKey key : aKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      srcDB->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      EXPECT_TRUE(hdr) << key;
      if (hdr) array->AppendElement(hdr, PR_FALSE);
    }
    return array;
  }
  nsCOMPtr<CopyListener> Copy(nsIArray* aMessages, bool aMove) {
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    EXPECT_TRUE(copyService);
    nsCOMPtr<CopyListener> listener = new CopyListener();
    if (!copyService) return listener;
    EXPECT_EQ(NS_OK, copyService->CopyMessages(src, aMessages, dst, aMove, listener, window, PR_TRUE));
    EXPECT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 120000));
    return listener;
  }
  std::vector<std::string> Subjects(nsIMsgDatabase* aDb) {
    std::vector<std::string> subjects;
    for (nsMsgKey key : Keys(aDb)) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      nsCString subject;
      if (hdr) hdr->GetSubject(getter_Copies(subject));
      subjects.push_back(subject.get());
    }
    return subjects;
  }
  nsCOMPtr<nsIMsgFolder> src;
  nsRefPtr<RecordingFolder> dst;
  nsCOMPtr<nsIMsgDatabase> srcDB, dstDB;
};

// "Re: " is kept as a flag, not in the subject.
const std::vector<std::string> kThreeSubjects = {"one", "two", "three"};

}  // namespace

// Three messages handed over out of order are read front to back, each
// started and ended in turn; the listener hears once, at the end.
TEST_F(LocalCopyFlowTest, CopyOfThreeMessagesInKeyOrder) {
  Make(kThreeMessages);
  std::vector<nsMsgKey> keys = Keys(srcDB);
  ASSERT_EQ(3u, keys.size());
  nsCOMPtr<CopyListener> listener = Copy(Headers({keys[2], keys[0], keys[1]}), false);
  EXPECT_EQ(1, listener->starts);
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
  const std::vector<std::string> perMessage = {"StartMessage", "CopyData", "EndCopy"};
  std::vector<std::string> expect;
  for (int i = 0; i < 3; ++i) {
    expect.insert(expect.end(), perMessage.begin(), perMessage.end());
    if (i == 0) expect.insert(expect.begin() + 1, "BeginCopy");
  }
  EXPECT_EQ(expect, dst->calls);
  EXPECT_FALSE(dst->HasCopyState());
  // The bytes arrive as they stand in the source, escapes included.
  std::string mbox = ReadFile(dir + "/Dst");
  EXPECT_EQ(std::string(kThreeMessages), mbox);
  nsCOMPtr<nsIMsgDatabase> db = Ready(dst);
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  EXPECT_EQ(kThreeSubjects, Subjects(db));
  // A copy leaves the source alone.
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Src"));
  EXPECT_EQ(keys, Keys(Ready(src)));
  PRBool locked = PR_TRUE;
  dst->GetLocked(&locked);
  EXPECT_FALSE(locked);
}

// A move ends each message with EndCopy and EndMove; only after the last
// are the sources deleted (their summary entries; the bytes wait for
// compaction).
TEST_F(LocalCopyFlowTest, MoveDeletesTheSourcesAfterTheLastMessage) {
  Make(kThreeMessages, "From - Thu Jan 01 08:00:00 2026\nSubject: old\n\nold\n\n");
  const std::string before = ReadFile(dir + "/Dst");
  std::vector<nsMsgKey> keys = Keys(srcDB);
  nsCOMPtr<CopyListener> listener = Copy(Headers(keys), true);
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
  std::vector<std::string> expect;
  for (int i = 0; i < 3; ++i) {
    for (const char* call : {"StartMessage", "CopyData", "EndCopy", "EndMove"}) expect.push_back(call);
    if (i == 0) expect.insert(expect.begin() + 1, "BeginCopy");
  }
  EXPECT_EQ(expect, dst->calls);
  std::string mbox = ReadFile(dir + "/Dst");
  EXPECT_EQ(before + kThreeMessages, mbox);
  nsCOMPtr<nsIMsgDatabase> db = Ready(dst);
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  std::vector<std::string> subjects = {"old"};
  subjects.insert(subjects.end(), kThreeSubjects.begin(), kThreeSubjects.end());
  EXPECT_EQ(subjects, Subjects(db));
  EXPECT_TRUE(Keys(Ready(src)).empty());
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Src"));
}

// The copies go to disk before the sources are deleted: when that sync
// fails, the move fails and the sources keep every message.
TEST_F(LocalCopyFlowTest, MoveKeepsItsSourcesWhenTheCopiesCannotBeSynced) {
  Make(kThreeMessages);
  std::vector<nsMsgKey> keys = Keys(srcDB);
  ASSERT_EQ(3u, keys.size());
  dst->failFirstSyncAtTheEnd = true;
  nsCOMPtr<CopyListener> listener = Copy(Headers(keys), true);
  EXPECT_TRUE(dst->syncFailed);
  EXPECT_EQ(1, listener->stops);
  EXPECT_TRUE(NS_FAILED(listener->status));
  EXPECT_EQ(keys, Keys(Ready(src)));
  EXPECT_EQ(kThreeSubjects, Subjects(Ready(src)));
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Src"));
  EXPECT_FALSE(dst->HasCopyState());
  PRBool locked = PR_TRUE;
  dst->GetLocked(&locked);
  EXPECT_FALSE(locked);
}

// The way an IMAP or news source hands messages over: the destination
// writes its own envelope and status lines, each message ends with
// EndMessage, which writes the separator and makes the summary entry at
// once, and EndCopy closes the lot.
TEST_F(LocalCopyFlowTest, EndMessageFinishesEachMessageOfAStreamedCopy) {
  Make(kThreeMessages);
  std::vector<nsMsgKey> keys = Keys(srcDB);
  nsCOMPtr<nsIMutableArray> messages = Headers({keys[0], keys[1]});
  nsCOMPtr<nsIMsgDBHdr> first;
  messages->QueryElementAt(0, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(first));
  ASSERT_TRUE(first);
  first->SetStringProperty("keywords", "work");
  nsCOMPtr<CopyListener> listener = new CopyListener();
  ASSERT_EQ(NS_OK, dst->BeginStreamed(src, messages, listener));
  const std::string pieces[] = {"Subject: a\nMessage-ID: <a@x>\n\nbody a\nFrom here\n",
                                "Subject: b\nMessage-ID: <b@x>\n\nno end"};
  std::vector<nsMsgKey> starts;
  for (size_t i = 0; i < 2; ++i) {
    starts.push_back(nsMsgKey(ReadFile(dir + "/Dst").size()));
    ASSERT_EQ(NS_OK, dst->StartMessage());
    ASSERT_EQ(NS_OK, Feed(dst, pieces[i]));
    ASSERT_EQ(NS_OK, dst->EndMessage(keys[i]));
  }
  ASSERT_EQ(NS_OK, dst->EndCopy(PR_TRUE));
  EXPECT_FALSE(dst->HasCopyState());
  EXPECT_EQ(starts, listener->keys);
  std::string mbox = ReadFile(dir + "/Dst");
  nsCOMPtr<nsIMsgDatabase> db = Ready(dst);
  EXPECT_EQ(starts, Keys(db));
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Subjects(db));
  // Each message: envelope, status lines, keys line, the text with its
  // body "From " escaped and its last line ended, then the separator.
  for (size_t i = 0; i < 2; ++i) {
    size_t at = starts[i];
    size_t body = mbox.find("Subject: ", at);
    ASSERT_NE(std::string::npos, body);
    std::string prefix = mbox.substr(at, body - at);
    EXPECT_EQ(0u, prefix.rfind("From - ", 0)) << prefix;
    EXPECT_NE(std::string::npos, prefix.find("\nX-Divovid-Status: ")) << prefix;
    EXPECT_NE(std::string::npos, prefix.find("\nX-Divovid-Status2: 00000000\n")) << prefix;
    EXPECT_NE(std::string::npos, prefix.find("\nX-Divovid-Keys: ")) << prefix;
  }
  EXPECT_NE(std::string::npos, mbox.find("body a\n>From here\n\nFrom - "));
  EXPECT_NE(std::string::npos, mbox.find("no end\n\n"));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(starts[0], getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  nsCString keywords;
  hdr->GetStringProperty("keywords", getter_Copies(keywords));
  EXPECT_STREQ("work", keywords.get());

  // Read back by a program of its own, the mbox splits where the summary
  // says it does.
  std::string copy = dir + "/streamed-copy";
  WriteFile(copy, mbox);
  twtools::RunOptions options;
  options.timeoutSeconds = 60;
  twtools::RunResult run = twtools::Run({TW_MBOX_SUMMARY, "--list", copy}, options);
  ASSERT_EQ(0, run.status) << run.err;
  EXPECT_EQ(0u, run.out.rfind(std::to_string(starts[0]) + "\t", 0)) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("\n" + std::to_string(starts[1]) + "\t")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("a@x")) << run.out;
  EXPECT_NE(std::string::npos, run.out.find("b@x")) << run.out;
}

// 10,000 messages in one request: each arrives whole and in order, and
// the copy's buffer stays at its one fixed size throughout.
TEST_F(LocalCopyFlowTest, TenThousandMessagesInBoundedMemory) {
  std::string mbox;
  const std::string body(900, 'x');
  for (int i = 0; i < 10000; ++i) {
    mbox += "From - Thu Jan 01 10:00:00 2026\nSubject: m" + std::to_string(i) + "\nMessage-ID: <m" +
            std::to_string(i) + "@x>\n\n" + body + "\n>From inside\n\n";
  }
  Make(mbox);
  dst->record = false;
  std::vector<nsMsgKey> keys = Keys(srcDB);
  ASSERT_EQ(10000u, keys.size());
  nsCOMPtr<CopyListener> listener = Copy(Headers(keys), false);
  EXPECT_EQ(NS_OK, listener->status);
  std::string copied = ReadFile(dir + "/Dst");
  EXPECT_EQ(mbox.size(), copied.size());
  EXPECT_TRUE(copied == mbox);
  nsCOMPtr<nsIMsgDatabase> db = Ready(dst);
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  // One buffer of 16 KB and its spare byte, whatever the count.
  EXPECT_GT(dst->maxBuffer, 0u);
  EXPECT_LE(dst->maxBuffer, size_t(64 * 1024));
}

// A message file copied into a folder whose mbox may not grow past a
// given byte: whatever the byte, the folder ends where it began and its
// summary still matches it. Run in a child, where the limit is safe.
TEST_F(LocalCopyFlowTest, FileCopyCutOffByTheFileSizeLimitLeavesTheFolderAsItWas) {
  Make(kThreeMessages, "From - Thu Jan 01 08:00:00 2026\nSubject: old\nMessage-ID: <old@x>\n\nold\n\n");
  const std::string before = ReadFile(dir + "/Dst");
  const std::vector<nsMsgKey> keysBefore = Keys(dstDB);
  const std::string message =
      "From - Thu Jan 01 12:00:00 2026\nSubject: new\nMessage-ID: <new@x>\n\nnew body\nFrom line\nlast\n";
  const std::string file = dir + "/message.eml";
  WriteFile(file, message);
  nsCOMPtr<nsILocalFile> messageFile;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(file.c_str()), PR_TRUE, getter_AddRefs(messageFile)));
  for (size_t room : {size_t(0), size_t(1), size_t(40), message.size() - 1, message.size() + 20}) {
    SCOPED_TRACE(room);
    const bool fits = room >= message.size() + 1;  // the body's "From " gains a ">"
    std::string escaped = message;
    escaped.insert(escaped.find("From line"), ">");
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      signal(SIGXFSZ, SIG_IGN);
      struct rlimit lim = {rlim_t(before.size() + room), RLIM_INFINITY};
      setrlimit(RLIMIT_FSIZE, &lim);
      nsresult rv = dst->CopyFileMessage(messageFile, nullptr, PR_FALSE, 0, nullptr, nullptr);
      if (dst->HasCopyState()) _exit(2);
      PRBool locked = PR_TRUE;
      dst->GetLocked(&locked);
      if (locked) _exit(3);
      std::string now = ReadFile(dir + "/Dst");
      nsCOMPtr<nsIMsgDatabase> db;
      Local(dst)->GetDatabaseWOReparse(getter_AddRefs(db));
      if (!db || Keys(db) != EnvelopeOffsets(now)) _exit(4);
      if (fits) _exit(NS_SUCCEEDED(rv) && now == before + escaped ? 0 : 5);
      _exit(NS_FAILED(rv) && now == before ? 0 : 6);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    // Nothing of the child's attempt is left in the folder or the file.
    if (!fits) {
      EXPECT_EQ(before, ReadFile(dir + "/Dst"));
    }
    EXPECT_EQ(message, ReadFile(file));
    WriteFile(dir + "/Dst", before);
  }
  EXPECT_EQ(keysBefore, Keys(dstDB));
}
