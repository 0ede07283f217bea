// The header mending of compaction, byte for byte, and an mbox of mended
// messages read back by Python's mailbox module.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>
#include "SessionTestUtils.h"
#include "nsIMsgThread.h"
#include "nsMemory.h"
#include "nsMsgFolderCompactor.h"

namespace {

// An array and not a pointer, so that sizeof(kFrom) - 1 gives the line's length of 32 bytes, which
// is also where the status lines begin.
const char kFrom[] = "From - Thu Dec 31 12:00:00 2026\n";
// The two lines take 23 and 28 bytes, 51 together, the number the tests expect when a message
// gains both.
const char kStatus[] = "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
// A 16-byte header name with its blank, 80 blanks to hold keywords, and the line end: 97 bytes.
const std::string kBlankKeys = "X-Divovid-Keys: " + std::string(80, ' ') + "\n";
const std::string kPadding = std::string(81, ' ') + "\n";

// A status offset of 0 stands for a message without status lines. The keywords are assigned with
// their length, so a NUL inside them reaches the rewriter.
nsCompactMessageFacts Facts(uint32_t aFlags, uint32_t aStatusOffset, const std::string& aKeywords = "",
                            bool aGrow = false) {
  nsCompactMessageFacts facts;
  facts.flags = aFlags;
  facts.statusOffset = aStatusOffset;
  facts.keywords.Assign(aKeywords.data(), aKeywords.size());
  facts.growKeywords = aGrow;
  return facts;
}

// The message through the rewriter in blocks of at most aBlock bytes.
std::string Rewrite(nsCompactMessageRewriter& aRewriter, const nsCompactMessageFacts* aFacts, const std::string& aMsg,
                    size_t aBlock = nsCompactMessageRewriter::kBlockSize) {
  // Starts the rewriter on a new message before its first block; the blocks must then follow in
  // order, since the header mending concerns the first one.
  aRewriter.StartMessage(aFacts);
  std::string out;
  // A message of 100 bytes with aBlock 40 goes in as 40, 40 and 20. WriteBlock appends to out, so
  // the result is the whole rewritten message.
  for (size_t pos = 0; pos < aMsg.size(); pos += aBlock) {
    size_t n = std::min(aBlock, aMsg.size() - pos);
    EXPECT_EQ(NS_OK, aRewriter.WriteBlock(aMsg.data() + pos, uint32_t(n), out));
  }
  return out;
}

TEST(CompactionRewrite, AMessageWithoutStatusLinesGetsBothAfterItsFromLine) {
  nsCompactMessageRewriter rewriter;
  std::string msg = std::string(kFrom) + "Subject: hi\n\nbody\n";
  // The flags are split over the two lines: of 0x10005 the low 16 bits become 0005 and the high
  // ones 00010000.
  nsCompactMessageFacts facts = Facts(0x10005, 0);
  std::string out = Rewrite(rewriter, &facts, msg);
  EXPECT_EQ(std::string(kFrom) + "X-Divovid-Status: 0005\nX-Divovid-Status2: 00010000\nSubject: hi\n\nbody\n", out);
  // The summary gave offset 0, so the rewriter has to report where it put the new lines: at 32,
  // right after the From line.
  EXPECT_EQ(sizeof(kFrom) - 1, rewriter.StatusOffset());
  EXPECT_EQ(int32_t(out.size() - msg.size()), rewriter.AddedHeaderSize());
  EXPECT_EQ(51, rewriter.AddedHeaderSize());
  EXPECT_FALSE(rewriter.SummaryInvalid());
}

TEST(CompactionRewrite, AStoreThatDoesNotBeginWithFromIsCopiedAsItIsAndTheSummaryGoesInvalid) {
  nsCompactMessageRewriter rewriter;
  std::string msg = "Subject: no envelope\n\nbody\n";
  // Offset 0 asks for status lines, but without a From line there is no place to put them. The
  // bytes go through unchanged and the caller learns from SummaryInvalid that the summary cannot
  // be relied on.
  nsCompactMessageFacts facts = Facts(1, 0);
  EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg));
  EXPECT_TRUE(rewriter.SummaryInvalid());
  EXPECT_EQ(0, rewriter.AddedHeaderSize());
}

// A message with status lines and no keywords line, by its keywords.
TEST(CompactionRewrite, TheKeywordsLineGoesRightAfterTheStatusLines) {
  // 60 + 1 + 30 makes 91 characters, past the 80 that the line is padded to. Such keywords get no
  // padding on their own line but a separate line of blanks after it. At exactly 80 there is
  // neither, and the 12 characters of "work $label1" are followed by 68 blanks.
  const std::string longKeywords = std::string(60, 'a') + " " + std::string(30, 'b');
  struct Case {
    std::string keywords;
    std::string keysLines;
  } cases[] = {
      {"", kBlankKeys},
      {"work $label1", "X-Divovid-Keys: work $label1" + std::string(80 - 12, ' ') + "\n"},
      {std::string(80, 'k'), "X-Divovid-Keys: " + std::string(80, 'k') + "\n"},
      {longKeywords, "X-Divovid-Keys: " + longKeywords + "\n" + kPadding},
  };
  for (const Case& c : cases) {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + kStatus + "Subject: x\n\nbody\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, c.keywords);
    std::string out = Rewrite(rewriter, &facts, msg);
    EXPECT_EQ(std::string(kFrom) + kStatus + c.keysLines + "Subject: x\n\nbody\n", out) << c.keywords;
    EXPECT_EQ(int32_t(c.keysLines.size()), rewriter.AddedHeaderSize());
    EXPECT_EQ(sizeof(kFrom) - 1, rewriter.StatusOffset());
    // A line that is newly added does not count as rewritten; that is reported when an old
    // keywords header is replaced, as in the next test.
    EXPECT_FALSE(rewriter.KeywordsRewritten());
  }
  EXPECT_EQ(97u, kBlankKeys.size());
  EXPECT_EQ(82u, kPadding.size());
}

TEST(CompactionRewrite, GrowKeywordsRewrapsTheOldLinesAtNinety) {
  std::string words;
  // 30 words, keyword0 to keyword29: 260 characters of words and 29 blanks make 289, enough for
  // several wrapped lines.
  for (int i = 0; i < 30; ++i) words += (i ? " " : "") + std::string("keyword") + std::to_string(i);
  nsCompactMessageRewriter rewriter;
  // The old header is folded over two lines. Both have to go: a leftover " continued" would end up
  // among the new lines and spoil the joined text below.
  std::string oldKeys = "X-Divovid-Keys: keyword0 keyword1\n continued\n";
  std::string msg = std::string(kFrom) + kStatus + oldKeys + "Subject: x\n\nbody\n";
  nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, words, true);
  std::string out = Rewrite(rewriter, &facts, msg);
  EXPECT_TRUE(rewriter.KeywordsRewritten());
  std::string head = std::string(kFrom) + kStatus;
  ASSERT_EQ(head, out.substr(0, head.size()));
  std::string tail = kPadding + "Subject: x\n\nbody\n";
  ASSERT_EQ(tail, out.substr(out.size() - tail.size()));
  // What lies between the unchanged start and the padding line is the new keywords header alone,
  // whatever its number of lines.
  std::string keys = out.substr(head.size(), out.size() - head.size() - tail.size());
  // Lines cut at the first blank past 90 keyword characters; later lines
  // begin with that blank; together they give back the keywords.
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < keys.size();) {
    size_t nl = keys.find('\n', pos);
    lines.push_back(keys.substr(pos, nl - pos));
    pos = nl + 1;
  }
  // The first ten words and their blanks fill 90 characters, so the first line runs on to the end
  // of keyword10, 99 characters. The 190 left need two more lines at least.
  ASSERT_GE(lines.size(), 3u);
  ASSERT_EQ(0u, lines[0].find("X-Divovid-Keys: "));
  // 16 is the length of "X-Divovid-Keys: ".
  std::string joined = lines[0].substr(16);
  for (size_t i = 1; i < lines.size(); ++i) {
    // The blank at the cut doubles as the mark of a continuation line and no second one is added,
    // which is why joining the lines without a separator gives the words back exactly.
    EXPECT_EQ(' ', lines[i][0]) << i;
    EXPECT_NE(' ', lines[i][1]) << i;
    joined += lines[i];
  }
  EXPECT_EQ(words, joined);
  std::string first = lines[0].substr(16);
  EXPECT_GT(first.size(), 90u);
  // A blank at index 91 or later would mean that the line ran past the first place where it could
  // be cut.
  EXPECT_EQ(std::string::npos, first.find(' ', 91));
  EXPECT_EQ(int32_t(out.size()) - int32_t(msg.size()), rewriter.AddedHeaderSize());
}

TEST(CompactionRewrite, FarOrLateStatusLinesAndLaterBlocksAreLeftAlone) {
  // The status line beyond the keyword limit.
  {
    nsCompactMessageRewriter rewriter;
    // The filler line takes 15411 bytes, which puts the status lines at offset 15443.
    std::string filler = "X-Filler: " + std::string(15400, 'f') + "\n";
    std::string msg = std::string(kFrom) + filler + kStatus + "\nbody\n";
    nsCompactMessageFacts facts = Facts(1, uint32_t(sizeof(kFrom) - 1 + filler.size()), "kw");
    EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg));
  }
  // The status line past the first block.
  {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + kStatus + "\nbody\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, "kw");
    // The status lines end at byte 83, where the keywords line would go, but the first block holds
    // 40 bytes. The keywords are left out of the store and the message is copied as it is.
    EXPECT_EQ(msg, Rewrite(rewriter, &facts, msg, 40));
  }
  // "X-Divovid-Keys" text in a later block changes nothing there.
  {
    nsCompactMessageRewriter rewriter;
    // The headers take 180 bytes and the blank line one more, so the body's line starts at 181 and
    // is cut by the block end at 200. It must come out whole although the first block is
    // rewritten.
    std::string msg = std::string(kFrom) + kStatus + kBlankKeys + "\nX-Divovid-Keys: in the body\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, "kw", true);
    std::string out = Rewrite(rewriter, &facts, msg, 200);
    EXPECT_TRUE(rewriter.KeywordsRewritten());
    // The reported growth must equal the real one, since the compactor works out message sizes
    // from it.
    EXPECT_EQ(0, int32_t(out.size()) - int32_t(msg.size()) - rewriter.AddedHeaderSize());
    EXPECT_NE(std::string::npos, out.find("\nX-Divovid-Keys: in the body\n"));
  }
  // No header in the summary: copied as it is.
  {
    nsCompactMessageRewriter rewriter;
    std::string msg = std::string(kFrom) + "Subject: x\n\nbody\n";
    // This message lacks status lines too, but without facts there are no flags to write, so none
    // are added.
    EXPECT_EQ(msg, Rewrite(rewriter, nullptr, msg));
  }
}

TEST(CompactionRewrite, ABlockLargerThanTheBufferIsRefused) {
  nsCompactMessageRewriter rewriter;
  rewriter.StartMessage(nullptr);
  // One byte over the limit. The refusal has to come before anything is appended, so that out does
  // not hold part of a block.
  std::string big(nsCompactMessageRewriter::kBlockSize + 1, 'x'), out;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, rewriter.WriteBlock(big.data(), uint32_t(big.size()), out));
  EXPECT_TRUE(out.empty());
}

// Runs a script with one argument and returns what it printed. Both paths are put between single
// quotes, so neither may contain one.
std::string RunPython(const std::string& aScript, const std::string& aArg) {
  std::string cmd = "/usr/bin/python3 '" + aScript + "' '" + aArg + "'";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(no python)";
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // A failed run adds its status to the text, so output that was right up to the failure still
  // does not match what a test expects.
  if (status != 0) out += "(exit " + std::to_string(status) + ")";
  return out;
}

// Keywords carrying line ends or NULs stay inside the keywords header, and
// the store reads back as an mbox of the same messages.
TEST(CompactionRewrite, KeywordsNeverAddHeaderLinesAndTheStoreReadsBackAsAnMbox) {
  // The sets reach the different ways of writing keywords: short and padded, longer than 80, and
  // regrown over several lines. The one with a NUL is built with its length of 12, as the
  // constructor would otherwise stop at the NUL.
  struct Case {
    std::string keywords;
    bool grow;
  } cases[] = {
      {"plain", false},
      {std::string("a\r\nBcc: evil@example.org"), false},
      {std::string("b\nX-Injected: 1 ") + std::string(90, 'c'), false},
      {std::string("nul\0X-Nul: 1", 12), false},
      {std::string("grown\nX-Grown: 1 ") + std::string(200, 'd'), true},
  };
  std::string mbox;
  for (const Case& c : cases) {
    nsCompactMessageRewriter rewriter;
    // Regrowing needs an old keywords line to replace; the other cases start without one and have
    // it inserted.
    std::string keysLine = c.grow ? "X-Divovid-Keys: old\n" : "";
    // The message ends in an empty line, which mbox readers expect before the next From line.
    std::string msg = std::string(kFrom) + kStatus + keysLine + "Subject: case\n\nbody\n\n";
    nsCompactMessageFacts facts = Facts(1, sizeof(kFrom) - 1, c.keywords, c.grow);
    mbox += Rewrite(rewriter, &facts, msg);
  }
  std::string dir = ScratchDir("compaction");
  std::string mboxPath = dir + "/Inbox", script = dir + "/read.py";
  // The stream is a temporary, so the file is closed and complete at the end of the statement,
  // before Python reads it. The script below is written the same way.
  std::ofstream(mboxPath, std::ios::binary) << mbox;
  std::ofstream(script) << "import mailbox, sys\n"
                           "for m in mailbox.mbox(sys.argv[1]):\n"
                           "    print('|'.join(k for k in m.keys()))\n"
                           "    print(m['X-Divovid-Status'], m['X-Divovid-Status2'], m['Subject'])\n";
  // All header names in their order: a line end that got through from the keywords would show up
  // as one more name, or as a message cut short.
  std::string expectedNames = "X-Divovid-Status|X-Divovid-Status2|X-Divovid-Keys|Subject\n";
  std::string expected;
  for (size_t i = 0; i < std::size(cases); ++i) expected += expectedNames + "0001 00000000 case\n";
  EXPECT_EQ(expected, RunPython(script, mboxPath));
}

}  // namespace

// The local folder compactor over a real summary, a fake folder and a
// message service that reads the mbox by the summary's offsets.
#include <dirent.h>
#include <cstring>
#include <map>
#include <set>
#include "nsComponentManagerUtils.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIDBFolderInfo.h"
#include "nsIInputStream.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIStreamListener.h"
#include "nsMailModule.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

// Shared by the fake folder and the message service, so one list shows the order of their calls.
// SetUp empties it for each test.
std::vector<std::string> gCompactLog;

// A missing file reads as an empty string, just like an empty one, so tests that care about the
// difference also look at Entries.
std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Lists the directory by name, which lets a test see temporary files left behind as well as files
// that are gone.
std::set<std::string> Entries(const std::string& aDir) {
  std::set<std::string> names;
  if (DIR* d = opendir(aDir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// One flag sets both booleans of the call. The result is null when no summary could be opened, so
// callers check it. Tests that expect a summary marked invalid call the service themselves, with
// the second boolean true.
nsCOMPtr<nsIMsgDatabase> OpenSummary(const std::string& aMbox, bool aCreate) {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  if (service) service->OpenMailDBFromFile(LocalFile(aMbox), aCreate, aCreate, getter_AddRefs(db));
  return db;
}

// Stands in for a local folder: it opens its summary on demand, keeps the semaphore and logs what
// the compactor tells it. The tests look at mDB and mHolder directly to see what a run left open
// or held.
class LocalFolder final : public StubMsgFolder {
 public:
  explicit LocalFolder(const std::string& aMbox) : mMbox(aMbox) {}
  // The summary is opened at the first call and kept, so changes made through it stay in memory
  // for later callers. The caller gets a reference of its own.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDB) override {
    if (!mDB) mDB = OpenSummary(mMbox, false);
    if (!mDB) return NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
    NS_ADDREF(*aDB = mDB);
    return NS_OK;
  }
  NS_IMETHOD GetDBFolderInfoAndDB(nsIDBFolderInfo** aInfo, nsIMsgDatabase** aDB) override {
    nsresult rv = GetMsgDatabase(nullptr, aDB);
    if (NS_FAILED(rv)) return rv;
    return (*aDB)->GetDBFolderInfo(aInfo);
  }
  // Dropping the pointer matters as much as closing: the next GetMsgDatabase then opens the file
  // anew, which may by then be another one put in its place.
  NS_IMETHOD ForceDBClosed() override {
    if (mDB) mDB->ForceClosed();
    mDB = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override {
    nsCOMPtr<nsILocalFile> file = LocalFile(mMbox);
    file.forget(aPath);
    return NS_OK;
  }
  NS_IMETHOD GetBaseMessageURI(nsACString& aURI) override {
    aURI.Assign(("compacttest-message://" + mMbox).c_str());
    return NS_OK;
  }
  NS_IMETHOD GetLocked(PRBool* aLocked) override {
    *aLocked = mLocked || mHolder;
    return NS_OK;
  }
  // One holder at a time, compared by address and not kept alive. A second acquire fails, even
  // from the same holder, and release works for the holder alone.
  NS_IMETHOD AcquireSemaphore(nsISupports* aHolder) override {
    if (mHolder) return NS_ERROR_FAILURE;
    mHolder = aHolder;
    return NS_OK;
  }
  NS_IMETHOD ReleaseSemaphore(nsISupports* aHolder) override {
    if (mHolder != aHolder) return NS_ERROR_FAILURE;
    mHolder = nullptr;
    return NS_OK;
  }
  NS_IMETHOD TestSemaphore(nsISupports* aHolder, PRBool* aResult) override {
    *aResult = mHolder == aHolder;
    return NS_OK;
  }
  // As a folder hands them out: a copy of its summary's folder properties.
  NS_IMETHOD GetDBTransferInfo(nsIDBFolderInfo** aInfo) override {
    *aInfo = nullptr;
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    nsresult rv = GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db));
    return NS_FAILED(rv) ? rv : info->GetPropertyCopy(aInfo);
  }
  // Logged so that a call is noticed: tests that expect a log of just "completed" fail if the
  // properties are set through the folder after the swap.
  NS_IMETHOD SetDBTransferInfo(nsIDBFolderInfo*) override {
    gCompactLog.push_back("transfer info set");
    return NS_OK;
  }
  NS_IMETHOD NotifyCompactCompleted() override {
    gCompactLog.push_back("completed");
    return NS_OK;
  }
  NS_IMETHOD ThrowAlertMsg(const char* aName, nsIMsgWindow*) override {
    gCompactLog.push_back(std::string("alert ") + aName);
    return NS_OK;
  }
  NS_IMETHOD GetStringWithFolderNameFromBundle(const char*, nsAString& aText) override {
    aText.Truncate();
    return NS_OK;
  }
  std::string mMbox;
  nsCOMPtr<nsIMsgDatabase> mDB;
  bool mLocked = false;
  // Back to null after a run means that the compactor released the folder, which the tests check
  // after failed runs too.
  nsISupports* mHolder = nullptr;

 private:
  ~LocalFolder() override = default;
};

// A stream without a buffer of its own to lend: it only copies out.
class CopyOnlyStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  explicit CopyOnlyStream(std::string aData) : mData(std::move(aData)) {}
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Available(uint32_t* aAvailable) override {
    *aAvailable = uint32_t(mData.size() - mPos);
    return NS_OK;
  }
  // Gives what is left when less than aCount remains, and 0 bytes with NS_OK at the end, the usual
  // sign of the end of a stream.
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aRead) override {
    size_t n = std::min<size_t>(aCount, mData.size() - mPos);
    memcpy(aBuf, mData.data() + mPos, n);
    mPos += n;
    *aRead = uint32_t(n);
    return NS_OK;
  }
  // Refused, so a reader that asks for the stream's own buffer must fall back on Read.
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override {
    *aNonBlocking = PR_FALSE;
    return NS_OK;
  }

 private:
  ~CopyOnlyStream() = default;
  std::string mData;
  size_t mPos = 0;
};
NS_IMPL_ISUPPORTS(CopyOnlyStream, nsIInputStream)

// The copies hand over streams that only copy out.
bool gCopyOnlyStreams = false;

// Streams each message of the folder from its mbox, in two pieces, as a
// mailbox copy does: StartMessage, the bytes, EndCopy between messages and
// OnStopRequest after the last.
class MboxMessageService final : public StubMessageService {
 public:
  NS_IMETHOD CopyMessages(uint32_t aNumKeys, const nsMsgKey* aKeys, nsIMsgFolder* aFolder,
                          nsIStreamListener* aListener, PRBool, nsIUrlListener*, nsIMsgWindow*, nsIURI**) override {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    // The cast holds because the tests pass in a LocalFolder. The mbox is read once, before the
    // first message is copied.
    std::string mbox = ReadAll(static_cast<LocalFolder*>(aFolder)->mMbox);
    nsCOMPtr<nsICopyMessageStreamListener> copier = do_QueryInterface(aListener);
    nsresult status = NS_OK;
    // The first failure ends the run: the inner break leaves the message, and this condition
    // leaves the loop without going on to the next key.
    for (uint32_t i = 0; i < aNumKeys && NS_SUCCEEDED(status); ++i) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForKey(aKeys[i], getter_AddRefs(hdr));
      uint32_t offset = 0, size = 0;
      hdr->GetMessageOffset(&offset);
      hdr->GetMessageSize(&size);
      std::string bytes = mbox.substr(offset, size);
      copier->StartMessage();
      // Two pieces make the compactor put a message together from several OnDataAvailable calls,
      // with the cut falling anywhere in headers or body.
      size_t half = bytes.size() / 2;
      for (const std::string& piece : {bytes.substr(0, half), bytes.substr(half)}) {
        nsCOMPtr<nsIInputStream> stream;
        if (gCopyOnlyStreams)
          stream = new CopyOnlyStream(piece);
        else
          NS_NewCStringInputStream(getter_AddRefs(stream), nsCString(piece.data(), piece.size()));
        status = aListener->OnDataAvailable(nullptr, nullptr, stream, 0, uint32_t(piece.size()));
        if (NS_FAILED(status)) break;
      }
      // Three messages get two EndCopy calls; the last one is ended by OnStopRequest.
      if (NS_SUCCEEDED(status) && i + 1 < aNumKeys) copier->EndCopy(nullptr, NS_OK);
    }
    // Called after a failure as well, with the failing status, as this is where the compactor
    // learns that the copy is over.
    aListener->OnStopRequest(nullptr, nullptr, status);
    return NS_OK;
  }
  // One message by its URI ("<base>#<key>"), without StartMessage, as the
  // offline-store copies of IMAP and news come.
  NS_IMETHOD CopyMessage(const char* aSrcURI, nsIStreamListener* aListener, PRBool, nsIUrlListener*, nsIMsgWindow*,
                         nsIURI**) override {
    std::string uri(aSrcURI);
    // The key follows the last '#', so a path that contains one is still split in the right place.
    size_t hash = uri.rfind('#');
    std::string mboxPath = uri.substr(strlen("compacttest-message://"), hash - strlen("compacttest-message://"));
    nsMsgKey key = nsMsgKey(std::stoul(uri.substr(hash + 1)));
    // The log entry shows which messages were asked for, and in what order.
    gCompactLog.push_back("copy " + std::to_string(key));
    // No folder is passed in here, so the summary is opened by the path taken from the URI.
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mboxPath, false);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    uint32_t offset = 0, size = 0;
    hdr->GetMessageOffset(&offset);
    hdr->GetMessageSize(&size);
    std::string bytes = ReadAll(mboxPath).substr(offset, size);
    nsCOMPtr<nsIInputStream> stream;
    NS_NewCStringInputStream(getter_AddRefs(stream), nsCString(bytes.data(), bytes.size()));
    nsresult status = aListener->OnDataAvailable(nullptr, nullptr, stream, 0, uint32_t(bytes.size()));
    aListener->OnStopRequest(nullptr, nullptr, status);
    return NS_OK;
  }
};
// The contract ID below ends in the scheme that begins LocalFolder's base URI, which is how a
// message service is looked up. The two have to be changed together.
NS_GENERIC_FACTORY_CONSTRUCTOR(MboxMessageService)
const nsModuleComponentInfo kMboxService[] = {
    {"compaction test message service", {0x6d2a0c53, 0x1f4e, 0x4b27, {0x8d, 0x95, 0x3a, 0xe1, 0x07, 0xc6, 0x52, 0x9b}},
     "@zoduvid.ezu/messenger/messageservice;1?type=compacttest-message", MboxMessageServiceConstructor, nullptr,
     nullptr},
};
const nsModuleInfo kMboxServiceModule = {"compaction test", kMboxService, NS_MODULE_COUNT(kMboxService), nullptr};

// One message of a test store. With kept false its bytes are in the mbox but the summary has no
// header for it, as for a deleted message. A statusOffset of 0 means no status lines. The strings
// are pointers that must outlive the call to Write.
struct Stored {
  std::string bytes;
  uint32_t statusOffset;
  const char* keywords;
  bool kept;
  uint32_t flags = 0x1;
  const char* messageId = nullptr;
  const char* references = nullptr;
};

class CompactorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The flag belongs to this method, so the derived fixtures share it and the modules are
    // registered once in the process, not once per suite.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
      ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kMboxServiceModule));
      registered = true;
    }
    gCompactLog.clear();
    mDir = ScratchDir("compactor");
    mMbox = mDir + "/Inbox";
  }
  // Writes the mbox and a summary holding the kept messages.
  void Write(const std::vector<Stored>& aMessages) {
    std::string mbox;
    std::vector<uint32_t> offsets;
    for (const Stored& m : aMessages) {
      // Offsets are counted over all messages, the deleted ones included, because their bytes
      // still take up room in the old store.
      offsets.push_back(uint32_t(mbox.size()));
      mbox += m.bytes;
    }
    std::ofstream(mMbox, std::ios::binary) << mbox;
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, true);
    ASSERT_TRUE(db);
    for (size_t i = 0; i < aMessages.size(); ++i) {
      if (!aMessages[i].kept) continue;
      nsCOMPtr<nsIMsgDBHdr> hdr;
      // The offset serves as the message key: after kA with 200 bytes and kB with 210, the next
      // message has key 410.
      ASSERT_EQ(NS_OK, db->CreateNewHdr(offsets[i], getter_AddRefs(hdr)));
      hdr->SetMessageSize(uint32_t(aMessages[i].bytes.size()));
      hdr->SetStatusOffset(aMessages[i].statusOffset);
      hdr->SetFlags(aMessages[i].flags);
      hdr->SetMessageOffset(offsets[i]);
      if (aMessages[i].keywords) hdr->SetStringProperty("keywords", aMessages[i].keywords);
      if (aMessages[i].messageId) hdr->SetMessageId(aMessages[i].messageId);
      if (aMessages[i].references) hdr->SetReferences(aMessages[i].references);
      ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_FALSE));
    }
    // The mbox is complete by now, which matters because the summary records the store's size and
    // date. Closing with a commit then puts the summary on disk for the folder to open.
    ASSERT_EQ(NS_OK, db->SetSummaryValid(PR_TRUE));
    ASSERT_EQ(NS_OK, db->Close(PR_TRUE));
  }
  // The message service calls back before it returns, so the run is over when this returns and the
  // files can be checked at once. With aMaxStore 0 the compactor keeps its own limit.
  nsresult Compact(LocalFolder* aFolder, uint64_t aMaxStore = 0) {
    nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID);
    EXPECT_TRUE(compactor);
    if (aMaxStore) static_cast<nsFolderCompactState*>(compactor.get())->SetMaxStoreSize(aMaxStore);
    return compactor->Compact(aFolder, PR_FALSE, nullptr);
  }
  std::string mDir, mMbox;
};

// The four differ in what they need: kA has all its lines and is copied as it is, kB is the one
// the local store tests delete, kC lacks status lines, and kD lacks just the keywords line. They
// take 200, 210, 52 and 103 bytes.
const std::string kA = std::string(kFrom) + kStatus + kBlankKeys + "Subject: A\n\nbody A\n\n";
const std::string kB = std::string(kFrom) + kStatus + kBlankKeys + "Subject: B (deleted)\n\nbody B\n\n";
const std::string kC = std::string(kFrom) + "Subject: C\n\nbody C\n\n";
const std::string kD = std::string(kFrom) + kStatus + "Subject: D\n\nbody D\n\n";
const uint32_t kStatusAt = sizeof(kFrom) - 1;

TEST_F(CompactorTest, DeletedMessagesGoAndTheRestGetTheirHeaderLines) {
  Write({{kA, kStatusAt, nullptr, true}, {kB, kStatusAt, nullptr, false}, {kC, 0, nullptr, true},
         {kD, kStatusAt, "work", true}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  // Closes whatever summary the folder still has, so the checks below read the one on disk.
  folder->ForceDBClosed();

  // A message that gains status lines gets no keywords line in the same run, so kC grows by 51
  // bytes to 103.
  std::string newC = std::string(kFrom) + "X-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\nSubject: C\n\nbody C\n\n";
  // "work" and 76 blanks fill the 80 characters, so kD grows by 97 bytes to 200.
  std::string newD = std::string(kFrom) + kStatus + "X-Divovid-Keys: work" + std::string(76, ' ') + "\n" +
                     "Subject: D\n\nbody D\n\n";
  EXPECT_EQ(kA + newC + newD, ReadAll(mMbox));
  EXPECT_EQ((std::vector<std::string>{"completed"}), gCompactLog);
  EXPECT_EQ(nullptr, folder->mHolder);
  // Just these two names: the temporary store and summary were renamed or removed.
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));

  // The new summary: keys are the new offsets, sizes and status offsets
  // follow the added lines, and it matches the new store.
  nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
  ASSERT_TRUE(db);
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  // The sizes 200, 103 and 200 put the keys at 0, 200 and 303. The listing has no promised order,
  // so it is sorted first.
  ASSERT_EQ((nsMsgKeyArray{0, nsMsgKey(kA.size()), nsMsgKey(kA.size() + newC.size())}), keys);
  struct Expect {
    nsMsgKey key;
    uint32_t size, statusOffset;
  } expects[] = {{keys[0], uint32_t(kA.size()), kStatusAt},
                 {keys[1], uint32_t(newC.size()), kStatusAt},
                 {keys[2], uint32_t(newD.size()), kStatusAt}};
  for (const Expect& e : expects) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(e.key, getter_AddRefs(hdr)));
    uint32_t size = 0, statusOffset = 0;
    hdr->GetMessageSize(&size);
    hdr->GetStatusOffset(&statusOffset);
    EXPECT_EQ(e.size, size) << e.key;
    EXPECT_EQ(e.statusOffset, statusOffset) << e.key;
  }
  db->Close(PR_FALSE);

  std::string script = mDir + "/../read-compacted.py";
  std::ofstream(script) << "import mailbox, sys\n"
                           "for m in mailbox.mbox(sys.argv[1]):\n"
                           "    keys = m.get('X-Divovid-Keys')\n"
                           "    print(m['Subject'], m['X-Divovid-Status'], repr(keys.strip() if keys is not None else None))\n";
  // The second message prints None because it has no keywords line at all, while the first has one
  // that is blank.
  EXPECT_EQ("A 0001 ''\nC 0001 None\nD 0001 'work'\n", RunPython(script, mMbox));
}

// A store of several write blocks, with messages smaller and larger than
// the first block that is mended: every kept message lands whole where its
// new key says, the added status lines included.
TEST_F(CompactorTest, ALargeStoreKeepsEveryMessageWhereItsKeySays) {
  std::vector<Stored> stored;
  std::vector<std::string> expected;
  std::string expectedStore;
  for (int i = 0; i < 120; ++i) {
    // Bodies grow from 500 bytes by 397 per message up to 47743, and the letter changes with i, so
    // a message that lands in the wrong place does not compare equal.
    std::string body(500 + size_t(i) * 397 % 60000, char('a' + i % 26));
    for (size_t at = 70; at < body.size(); at += 71) body[at] = '\n';
    std::string subject = "Subject: m" + std::to_string(i) + "\n\n";
    // Every third message lacks status lines and gains 51 bytes; those with i % 5 == 2 are
    // deleted. The two patterns overlap, so growth and gaps both shift the messages that follow.
    bool hasStatus = i % 3 != 0;
    bool kept = i % 5 != 2;
    std::string old = std::string(kFrom) + (hasStatus ? std::string(kStatus) + kBlankKeys : "") + subject + body + "\n\n";
    stored.push_back({old, hasStatus ? kStatusAt : 0, nullptr, kept});
    if (!kept) continue;
    std::string now = hasStatus ? old : std::string(kFrom) + kStatus + subject + body + "\n\n";
    expected.push_back(now);
    expectedStore += now;
  }
  // Checks the fixture itself: a store of 2 MiB or less would not be sure to cover several write
  // blocks.
  ASSERT_GT(expectedStore.size(), size_t(2) << 20);
  Write(stored);
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();
  std::string store = ReadAll(mMbox);
  ASSERT_EQ(expectedStore.size(), store.size());
  // Compared as a boolean, since a failed EXPECT_EQ would print megabytes of text.
  EXPECT_TRUE(store == expectedStore);

  nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
  ASSERT_TRUE(db);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(expected.size(), keys.size());
  for (size_t i = 0; i < keys.size(); ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(keys[i], getter_AddRefs(hdr)));
    uint32_t size = 0;
    hdr->GetMessageSize(&size);
    // Sorted keys are offsets in store order, the order in which expected was filled, so index i
    // means the same message in both.
    EXPECT_TRUE(store.compare(keys[i], size, expected[i]) == 0) << "message " << i << " at " << keys[i];
  }
  db->Close(PR_FALSE);
}

// The summary put in place is final: it carries the old summary's folder
// properties, nothing expunged and the new store's size, with nothing
// left for the folder to open and commit after the swap.
TEST_F(CompactorTest, TheNewSummaryCarriesTheFolderPropertiesAndNothingExpunged) {
  Write({{kA, kStatusAt, nullptr, true}, {kB, kStatusAt, nullptr, false}, {kD, kStatusAt, nullptr, true}});
  {
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
    ASSERT_TRUE(db);
    nsCOMPtr<nsIDBFolderInfo> info;
    ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
    // Values that a new summary would not have by itself, so finding them afterwards shows that
    // they were carried over. The expunged bytes are the exception and have to return to 0.
    info->SetSortType(19);
    info->SetCharacterSet("ISO-8859-2");
    info->SetCharPtrProperty("columnStates", "subject,date");
    info->SetExpungedBytes(uint32_t(kB.size()));
    ASSERT_EQ(NS_OK, db->Close(PR_TRUE));
  }
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  EXPECT_EQ((std::vector<std::string>{"completed"}), gCompactLog);
  EXPECT_FALSE(folder->mDB) << "the folder's old summary stays closed";
  // Read before the summary is opened again, for the comparison at the end that shows whether
  // opening it changed the file.
  std::string summary = ReadAll(mMbox + ".msf");
  uint64_t oldSize = kA.size() + kB.size() + kD.size(), newSize = ReadAll(mMbox).size();
  // kD gains a blank keywords line, so the store goes from 513 to 400 bytes. If the sizes were
  // equal, the folder size check below could not tell the new store's size from the old one's.
  ASSERT_NE(oldSize, newSize);

  nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
  ASSERT_TRUE(db);
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  nsCOMPtr<nsIDBFolderInfo> info;
  ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
  int32_t sortType = 0, messages = 0;
  // Starts at 1, so a getter that leaves it untouched cannot pass for the expected 0.
  uint32_t expunged = 1, folderSize = 0;
  info->GetSortType(&sortType);
  info->GetNumMessages(&messages);
  info->GetExpungedBytes(&expunged);
  info->GetFolderSize(&folderSize);
  char* charset = nullptr;
  char* columns = nullptr;
  info->GetCharacterSet(&charset);
  info->GetCharPtrProperty("columnStates", &columns);
  EXPECT_EQ(19, sortType);
  EXPECT_STREQ("ISO-8859-2", charset);
  EXPECT_STREQ("subject,date", columns);
  // The getters hand over allocated strings, which the caller has to free.
  NS_Free(charset);
  NS_Free(columns);
  EXPECT_EQ(2, messages);
  EXPECT_EQ(0u, expunged);
  EXPECT_EQ(newSize, folderSize);
  db->Close(PR_FALSE);
  EXPECT_EQ(summary, ReadAll(mMbox + ".msf")) << "opening it read nothing that needed writing";
}

// The new summary's threads and counts are those of the copied headers:
// a reply lands in its parent's thread under the new keys.
TEST_F(CompactorTest, TheNewSummaryThreadsTheCopiedHeaders) {
  // kC refers to kA's message ID, and kD to nothing. Flag 0x1 marks a message as read, so of those
  // kept kC and kD are unread.
  Write({{kA, kStatusAt, nullptr, true, 0x1, "a@example.com"},
         {kB, kStatusAt, nullptr, false, 0x1, "b@example.com"},
         {kC, 0, nullptr, true, 0x0, "c@example.com", "<a@example.com>"},
         {kD, kStatusAt, nullptr, true, 0x0, "d@example.com"}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();

  nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
  ASSERT_TRUE(db);
  nsMsgKeyArray keys;
  db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  ASSERT_EQ(3u, keys.size());
  nsMsgKey threadOf[3] = {};
  uint32_t children[3] = {};
  for (size_t i = 0; i < 3; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(keys[i], getter_AddRefs(hdr)));
    nsCOMPtr<nsIMsgThread> thread;
    ASSERT_EQ(NS_OK, db->GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread)));
    ASSERT_TRUE(thread);
    thread->GetThreadKey(&threadOf[i]);
    thread->GetNumChildren(&children[i]);
  }
  EXPECT_EQ(threadOf[0], threadOf[1]) << "the reply is in its parent's thread";
  // A thread takes the key of its first message, so kD, alone in its thread, gives its own new
  // key.
  EXPECT_EQ(keys[2], threadOf[2]);
  EXPECT_NE(threadOf[0], threadOf[2]);
  EXPECT_EQ(2u, children[0]);
  EXPECT_EQ(1u, children[2]);
  nsCOMPtr<nsIDBFolderInfo> info;
  ASSERT_EQ(NS_OK, db->GetDBFolderInfo(getter_AddRefs(info)));
  int32_t messages = 0, unread = 0;
  info->GetNumMessages(&messages);
  info->GetNumUnreadMessages(&unread);
  EXPECT_EQ(3, messages);
  EXPECT_EQ(2, unread);
  db->Close(PR_FALSE);
}

TEST_F(CompactorTest, AnEmptyFolderGetsAnEmptyStore) {
  // The one message is deleted, so the summary has no headers and nothing is copied. The store
  // must still be replaced by an empty file, and not be removed.
  Write({{kB, kStatusAt, nullptr, false}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();
  EXPECT_EQ("", ReadAll(mMbox));
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
}

TEST_F(CompactorTest, ALockedFolderIsLeftAsItWas) {
  Write({{kA, kStatusAt, nullptr, true}, {kB, kStatusAt, nullptr, false}});
  std::string mbox = ReadAll(mMbox), summary = ReadAll(mMbox + ".msf");
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  folder->mLocked = true;
  // A refused folder is still reported as NS_OK. The log tells it apart: completion comes first,
  // so that a caller waiting for it goes on, and then the alert.
  EXPECT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();
  EXPECT_EQ((std::vector<std::string>{"completed", "alert compactFolderDeniedLock"}), gCompactLog);
  EXPECT_EQ(mbox, ReadAll(mMbox));
  EXPECT_EQ(summary, ReadAll(mMbox + ".msf"));
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
}

// A store that would outgrow 32-bit keys fails before anything old is
// touched; only the new files go.
TEST_F(CompactorTest, AStorePastItsLimitFailsFirstAndKeepsTheOldFiles) {
  Write({{kA, kStatusAt, nullptr, true}, {kB, kStatusAt, nullptr, false}, {kC, 0, nullptr, true}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  nsCOMPtr<nsIMsgDatabase> before;
  // The summary is opened and closed through the folder before the snapshot, so a change that this
  // alone makes to the file is not taken for one made by the compaction.
  folder->GetMsgDatabase(nullptr, getter_AddRefs(before));
  before = nullptr;
  folder->ForceDBClosed();
  std::string mbox = ReadAll(mMbox), summary = ReadAll(mMbox + ".msf");
  // The limit is 210 bytes: kA fits with 200, and kC with its status lines would bring the store
  // to 303. The run has thus begun to write when it fails. The outcome is judged by the files, not
  // by the returned value.
  Compact(folder, kA.size() + 10);
  folder->ForceDBClosed();
  EXPECT_EQ(mbox, ReadAll(mMbox));
  EXPECT_EQ(summary, ReadAll(mMbox + ".msf"));
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
  EXPECT_EQ((std::vector<std::string>{"completed"}), gCompactLog);
  EXPECT_EQ(nullptr, folder->mHolder);
}

}  // namespace

namespace {

// A stored message that should have had status lines but does not begin
// "From ": the new store is kept, its summary marked for rebuilding.
TEST_F(CompactorTest, AMessageWithoutEnvelopeLeavesTheSummaryToBeRebuilt) {
  std::string bare = "Subject: no envelope\n\nbody\n\n";
  Write({{kA, kStatusAt, nullptr, true}, {bare, 0, nullptr, true}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();
  EXPECT_EQ(kA + bare, ReadAll(mMbox));
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  // The second boolean is true so that a summary marked invalid is opened all the same and its
  // mark can be read.
  service->OpenMailDBFromFile(LocalFile(mMbox), PR_FALSE, PR_TRUE, getter_AddRefs(db));
  ASSERT_TRUE(db);
  PRBool valid = PR_TRUE;
  db->GetSummaryValid(&valid);
  EXPECT_FALSE(valid);
  db->ForceClosed();
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
}

}  // namespace

namespace {

// The offline store keeps its messages byte for byte, drops those no
// longer held offline, and moves the offsets only once it is in place.
class OfflineCompactorTest : public CompactorTest {
 protected:
  // Like Compact, but with the offline store's compactor and PR_TRUE for the offline argument.
  nsresult CompactOffline(LocalFolder* aFolder, uint64_t aMaxStore = 0) {
    nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGOFFLINESTORECOMPACTOR_CONTRACTID);
    EXPECT_TRUE(compactor);
    if (aMaxStore) static_cast<nsFolderCompactState*>(compactor.get())->SetMaxStoreSize(aMaxStore);
    return compactor->Compact(aFolder, PR_TRUE, nullptr);
  }
  // Maps each key to its offset. In an offline store the key stays the same when a message moves,
  // so the two can differ after a compaction.
  std::map<uint32_t, uint32_t> Offsets() {
    std::map<uint32_t, uint32_t> offsets;
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
    nsMsgKeyArray keys;
    db->ListAllKeys(&keys);
    for (nsMsgKey key : keys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      uint32_t offset = 0;
      hdr->GetMessageOffset(&offset);
      offsets[key] = offset;
    }
    return offsets;
  }
};

TEST_F(OfflineCompactorTest, MessagesNoLongerOfflineGoAndOffsetsFollow) {
  // 0x81 is the offline flag 0x80 together with the read flag 0x1. kB has just 0x1, so its bytes
  // are dropped while its header stays in the summary.
  Write({{kA, kStatusAt, nullptr, true, 0x81}, {kB, kStatusAt, nullptr, true, 0x1}, {kC, 0, nullptr, true, 0x81}});
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, CompactOffline(folder));
  EXPECT_EQ(nullptr, folder->mHolder);
  folder->ForceDBClosed();
  // Byte for byte: no status lines are added to an offline store.
  EXPECT_EQ(kA + kC, ReadAll(mMbox));
  nsMsgKey keyA = 0, keyB = nsMsgKey(kA.size()), keyC = nsMsgKey(kA.size() + kB.size());
  // kC keeps key 410 while its offset moves to 200. The offset of kB is left at 200 as it was,
  // since the message has no bytes in the new store.
  std::map<uint32_t, uint32_t> expected = {{keyA, 0}, {keyB, keyB}, {keyC, uint32_t(kA.size())}};
  EXPECT_EQ(expected, Offsets());
  EXPECT_EQ((std::vector<std::string>{"copy 0", "copy " + std::to_string(keyC)}), gCompactLog);
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
}

TEST_F(OfflineCompactorTest, AFailedRunLeavesTheStoreAndItsOffsets) {
  Write({{kA, kStatusAt, nullptr, true, 0x81}, {kB, kStatusAt, nullptr, true, 0x1}, {kC, 0, nullptr, true, 0x81}});
  std::map<uint32_t, uint32_t> before = Offsets();
  std::string store = ReadAll(mMbox);
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  // The limit is 205 bytes: kA is written with its 200, and kC would make it 252. The run fails
  // with one message already copied, when offsets moved too early would show.
  CompactOffline(folder, kA.size() + 5);
  EXPECT_EQ(nullptr, folder->mHolder);
  folder->ForceDBClosed();
  EXPECT_EQ(store, ReadAll(mMbox));
  EXPECT_EQ(before, Offsets());
  EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir));
}

}  // namespace

#include <cerrno>
#include "nsFileFaults.h"

namespace {

// Copied into a plain vector and sorted, so two summaries compare equal whatever order they list
// their keys in.
std::vector<nsMsgKey> SortedKeys(nsIMsgDatabase* aDB) {
  nsMsgKeyArray keys;
  aDB->ListAllKeys(&keys);
  std::vector<nsMsgKey> sorted(keys.begin(), keys.end());
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

// Every write, flush, sync, rename and remove a compaction makes, failed
// in turn: the folder has its old mbox and summary byte for byte, or the
// new mbox with a summary that matches it or is marked for rebuilding.
TEST_F(CompactorTest, EachFailedFileStepLeavesTheOldFilesOrTheNewOnes) {
  const std::vector<Stored> fixture = {{kA, kStatusAt, nullptr, true},
                                       {kB, kStatusAt, nullptr, false},
                                       {kC, 0, nullptr, true},
                                       {kD, kStatusAt, "work", true}};
  // How often each kind of file operation happens in a run without faults. The loops below then
  // fail the first, the second and so on up to this count, so they follow the compactor when its
  // number of steps changes.
  uint32_t counts[tw::kFileOpCount] = {};
  std::string newMbox;
  std::vector<nsMsgKey> newKeys;
  {
    Write(fixture);
    nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
    {
      tw::FileFaultScope counting;
      ASSERT_EQ(NS_OK, Compact(folder));
      // Closed inside the scope, so the file operations of closing are counted too. The counts are
      // read before the scope ends.
      folder->ForceDBClosed();
      for (int op = 0; op < tw::kFileOpCount; ++op) counts[op] = tw::FileFaultScope::Count(tw::FileOp(op));
    }
    newMbox = ReadAll(mMbox);
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
    ASSERT_TRUE(db);
    newKeys = SortedKeys(db);
    db->Close(PR_FALSE);
  }
  // The store, its summary and the swap all pass through the hook.
  EXPECT_GT(counts[int(tw::FileOp::kWrite)], 1u);
  EXPECT_GE(counts[int(tw::FileOp::kSync)], 3u);
  EXPECT_GE(counts[int(tw::FileOp::kRename)], 2u);
  ASSERT_EQ(3u, newKeys.size());

  int oldKept = 0, newKept = 0, rebuilt = 0;
  for (int op = 0; op < tw::kFileOpCount; ++op) {
    for (uint32_t nth = 1; nth <= counts[op]; ++nth) {
      std::string what = std::string(tw::FileOpName(tw::FileOp(op))) + " " + std::to_string(nth);
      // A directory of its own for each fault, so files left by one run cannot be taken for those
      // of the next.
      mDir = ScratchDir("compactor-fault");
      mMbox = mDir + "/Inbox";
      // Written before the fault is set, so the steps of building the fixture are neither counted
      // nor failed.
      Write(fixture);
      std::string oldMbox = ReadAll(mMbox), oldSummary = ReadAll(mMbox + ".msf");
      nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
      {
        // The inner block ends the fault before the checks, which themselves open and read files.
        tw::FileFaultScope fault(tw::FileOp(op), nth, ENOSPC);
        Compact(folder);
        folder->ForceDBClosed();
        // Shows that the run really got to this step; without it a fault that was never reached
        // would count as survived.
        EXPECT_TRUE(tw::FileFaultScope::Fired()) << what;
      }
      EXPECT_EQ(nullptr, folder->mHolder) << what;
      std::string mbox = ReadAll(mMbox);
      // Which mbox is in place decides what the summary must be. A store that is neither the old
      // nor the new one fails the comparison in the else branch.
      if (mbox == oldMbox) {
        ++oldKept;
        EXPECT_EQ(oldSummary, ReadAll(mMbox + ".msf")) << what;
      } else {
        EXPECT_EQ(newMbox, mbox) << what;
        // A summary of the old store is either marked invalid or, found
        // out of date on opening, gone: rebuilt from the new mbox either way.
        nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
        nsCOMPtr<nsIMsgDatabase> db;
        // The summary is opened only if its file is there. Without one, db stays null and valid
        // stays false, which counts as to be rebuilt.
        if (Entries(mDir).count("Inbox.msf"))
          service->OpenMailDBFromFile(LocalFile(mMbox), PR_FALSE, PR_TRUE, getter_AddRefs(db));
        PRBool valid = PR_FALSE;
        if (db) db->GetSummaryValid(&valid);
        if (valid) {
          ++newKept;
          EXPECT_EQ(newKeys, SortedKeys(db)) << what;
        } else {
          // Every write, the new summary's included, comes before the swap:
          // a failed one never swaps in a store without its summary.
          EXPECT_NE(tw::FileOp::kWrite, tw::FileOp(op)) << what;
          ++rebuilt;
        }
        if (db) db->ForceClosed();
      }
      // Temporaries go, unless it was their own removal that failed.
      std::set<std::string> entries = Entries(mDir);
      // With the new mbox the summary may be there or gone, so it is taken out of the comparison.
      // With the old mbox it has to be there.
      entries.erase(mbox == oldMbox ? "" : "Inbox.msf");
      std::set<std::string> expected = {"Inbox"};
      if (mbox == oldMbox) expected.insert("Inbox.msf");
      if (tw::FileOp(op) != tw::FileOp::kRemove) {
        EXPECT_EQ(expected, entries) << what;
      } else {
        // After a failed removal extra files are accepted, but the expected ones must still be
        // present.
        for (const std::string& name : expected) EXPECT_TRUE(entries.count(name)) << what << " " << name;
      }
    }
  }
  // Both sides of the swap were reached.
  EXPECT_GT(oldKept, 0);
  EXPECT_GT(newKept + rebuilt, 0);
}

// A change the folder's summary holds only in memory when compaction starts
// (a message just flagged) survives a run that fails at any file step: in
// the old summary when the old files stay, in the new one otherwise.
TEST_F(CompactorTest, AChangeNotYetCommittedSurvivesAFailedRun) {
  const std::vector<Stored> fixture = {{kA, kStatusAt, nullptr, true},
                                       {kB, kStatusAt, nullptr, false},
                                       {kD, kStatusAt, nullptr, true}};
  // kD lies behind the 200 bytes of kA and the 210 of kB, so its key is 410.
  const nsMsgKey flaggedKey = nsMsgKey(kA.size() + kB.size());
  // Sets the flag through the folder's own summary and does not commit. The folder keeps that
  // summary open, so the change is in memory when Compact starts.
  auto flagD = [&](LocalFolder* aFolder) {
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(flaggedKey, getter_AddRefs(hdr)));
    uint32_t flags = 0;
    ASSERT_EQ(NS_OK, hdr->OrFlags(0x4, &flags));
  };
  uint32_t counts[tw::kFileOpCount] = {};
  {
    Write(fixture);
    nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
    // Flagged in the counting run too, so that the file operations needed to save the change are
    // part of the counts.
    flagD(folder);
    tw::FileFaultScope counting;
    ASSERT_EQ(NS_OK, Compact(folder));
    folder->ForceDBClosed();
    for (int op = 0; op < tw::kFileOpCount; ++op) counts[op] = tw::FileFaultScope::Count(tw::FileOp(op));
  }
  int oldKept = 0;
  for (int op = 0; op < tw::kFileOpCount; ++op) {
    for (uint32_t nth = 1; nth <= counts[op]; ++nth) {
      std::string what = std::string(tw::FileOpName(tw::FileOp(op))) + " " + std::to_string(nth);
      mDir = ScratchDir("compactor-uncommitted");
      mMbox = mDir + "/Inbox";
      Write(fixture);
      const std::string oldMbox = ReadAll(mMbox);
      nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
      flagD(folder);
      {
        tw::FileFaultScope fault(tw::FileOp(op), nth, ENOSPC);
        Compact(folder);
        EXPECT_TRUE(tw::FileFaultScope::Fired()) << what;
      }
      // A summary the run left open is the folder's, committed as usual.
      if (folder->mDB) folder->mDB->Commit(nsMsgDBCommitType::kLargeCommit);
      folder->ForceDBClosed();
      if (ReadAll(mMbox) != oldMbox) continue;  // the new files: checked by the test above
      ++oldKept;
      nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
      ASSERT_TRUE(db) << what;
      nsCOMPtr<nsIMsgDBHdr> hdr;
      ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(flaggedKey, getter_AddRefs(hdr))) << what;
      uint32_t flags = 0;
      hdr->GetFlags(&flags);
      // Read from the file after the folder's summary was closed, so the flag must have been
      // written and not just kept in memory.
      EXPECT_EQ(0x4u, flags & 0x4u) << what;
      db->ForceClosed();
    }
  }
  EXPECT_GT(oldKept, 0);
}

}  // namespace

namespace {

// The offline store the same way: a failed step leaves the old store with
// the offsets into it, or the new store with offsets into the new one.
TEST_F(OfflineCompactorTest, EachFailedFileStepLeavesTheOldStoreOrTheNewWithItsOffsets) {
  const std::vector<Stored> fixture = {{kA, kStatusAt, nullptr, true, 0x81},
                                       {kB, kStatusAt, nullptr, true, 0x1},
                                       {kC, 0, nullptr, true, 0x81}};
  uint32_t counts[tw::kFileOpCount] = {};
  std::string newStore;
  std::map<uint32_t, uint32_t> newOffsets;
  {
    Write(fixture);
    nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
    {
      tw::FileFaultScope counting;
      ASSERT_EQ(NS_OK, CompactOffline(folder));
      folder->ForceDBClosed();
      for (int op = 0; op < tw::kFileOpCount; ++op) counts[op] = tw::FileFaultScope::Count(tw::FileOp(op));
    }
    newStore = ReadAll(mMbox);
    newOffsets = Offsets();
  }
  ASSERT_EQ(kA + kC, newStore);
  // The swap of the store needs at least one rename, so its failure is among the cases tried
  // below.
  EXPECT_GE(counts[int(tw::FileOp::kRename)], 1u);

  int oldKept = 0, newKept = 0;
  for (int op = 0; op < tw::kFileOpCount; ++op) {
    for (uint32_t nth = 1; nth <= counts[op]; ++nth) {
      std::string what = std::string(tw::FileOpName(tw::FileOp(op))) + " " + std::to_string(nth);
      mDir = ScratchDir("offline-fault");
      mMbox = mDir + "/Inbox";
      Write(fixture);
      std::string oldStore = ReadAll(mMbox);
      // Taken before the fault is set, for comparison if the old store stays.
      std::map<uint32_t, uint32_t> oldOffsets = Offsets();
      nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
      {
        tw::FileFaultScope fault(tw::FileOp(op), nth, ENOSPC);
        CompactOffline(folder);
        folder->ForceDBClosed();
        EXPECT_TRUE(tw::FileFaultScope::Fired()) << what;
      }
      EXPECT_EQ(nullptr, folder->mHolder) << what;
      std::string store = ReadAll(mMbox);
      if (store == oldStore) {
        ++oldKept;
        EXPECT_EQ(oldOffsets, Offsets()) << what;
      } else {
        ++newKept;
        EXPECT_EQ(newStore, store) << what;
        // A summary that calls itself valid points into the new store.
        nsCOMPtr<nsIMsgDatabase> db;
        nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
        // Opened with the second boolean true because a summary marked invalid is an accepted
        // outcome here. It is closed again before Offsets opens it a second time.
        service->OpenMailDBFromFile(LocalFile(mMbox), PR_FALSE, PR_TRUE, getter_AddRefs(db));
        PRBool valid = PR_FALSE;
        if (db) db->GetSummaryValid(&valid);
        if (db) db->ForceClosed();
        // An invalid summary makes no claim about the offsets, so they are compared just for a
        // valid one.
        if (valid) {
          EXPECT_EQ(newOffsets, Offsets()) << what;
        }
      }
      // When a removal was made to fail, the file it should have removed may still be there.
      if (tw::FileOp(op) != tw::FileOp::kRemove) {
        EXPECT_EQ((std::set<std::string>{"Inbox", "Inbox.msf"}), Entries(mDir)) << what;
      }
    }
  }
  EXPECT_GT(oldKept, 0);
  EXPECT_GT(newKept, 0);
}

}  // namespace

namespace {

// A store of every kind of message compaction mends or copies as it is:
// without status lines, with status lines and no keywords line, with a
// keywords line to regrow, with CR LF line ends, below and above the
// mended first block and the write block, a fifth of them deleted.
std::vector<Stored> MixedStore() {
  // A fixed start value gives the same store in each run, which the recorded hashes depend on. One
  // more call to next, or another order of calls, changes everything after it.
  uint64_t state = 0x9e3779b97f4a7c15ull;
  auto next = [&](uint32_t aBelow) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    // Uses the upper bits and gives a number from 0 up to but not including aBelow, which must not
    // be 0.
    return uint32_t(state >> 33) % aBelow;
  };
  static std::vector<std::string> keywords;  // Stored holds pointers
  keywords.clear();
  // Stored points into these strings, so the vector must not move them while it grows: the reserve
  // has to cover every message made below. A second call to MixedStore ends the validity of
  // pointers from the first.
  keywords.reserve(400);
  std::vector<Stored> stored;
  for (uint32_t i = 0; i < 400; ++i) {
    // Kind 0 has no status lines, 1 and 4 have them without a keywords line, and 2 and 3 have an
    // old folded keywords line. Kind 4 is deleted.
    const int kind = int(i % 5);
    const bool crlf = i % 7 == 3;
    const char* eol = crlf ? "\r\n" : "\n";
    std::string head = "From - Thu Dec 31 12:00:00 2026";
    head += eol;
    uint32_t statusOffset = 0;
    if (kind != 0) {
      // Taken from the real length, as it depends on the line end: 32 with LF and 33 with CR LF.
      statusOffset = uint32_t(head.size());
      head += std::string("X-Divovid-Status: 0001") + eol + "X-Divovid-Status2: 00000000" + eol;
    }
    if (kind == 2 || kind == 3) head += "X-Divovid-Keys: old keys" + std::string(eol) + " more" + eol;
    head += "Subject: message " + std::to_string(i) + eol + "Message-ID: <m" + std::to_string(i) + "@example.com>" +
            eol;
    // Here i is at least 1, so i - 1 cannot wrap. The earlier message may be a deleted one: 10
    // refers to 9.
    if (i % 3 == 1) head += "References: <m" + std::to_string(i - 1) + "@example.com>" + eol;
    head += eol;
    // Message 123 gets a body of at least 1.5 MiB, larger than a write block. Every ninth of the
    // others starts from 200 to 70199 bytes, the rest from 200 to 6199, and whole lines are added
    // until that is reached.
    size_t want = i == 123 ? (size_t(3) << 20) / 2 : 200 + next(i % 9 == 0 ? 70000 : 6000);
    std::string body;
    while (body.size() < want) {
      std::string line;
      for (uint32_t n = 20 + next(60); line.size() < n;) line += char('a' + next(26));
      body += line + eol;
    }
    std::string kw;
    if (kind == 1) kw = "work $label" + std::to_string(i % 5);
    if (kind == 3 || kind == 4) {
      // From 1 to 40 tags, so some lists fit in the padded line and others have to be wrapped.
      for (uint32_t n = 0, count = 1 + next(40); n < count; ++n)
        kw += (n ? " tag" : "tag") + std::to_string(next(1000));
    }
    keywords.push_back(kw);
    Stored s{head + body + eol, statusOffset, kw.empty() ? nullptr : keywords.back().c_str(), i % 5 != 4,
             0x1u | (i % 4 == 0 ? 0x4u : 0u) | (i % 6 == 0 ? 0x10000u : 0u)};
    // The flags use bits on both sides of the 16-bit split, so both status lines vary: message 0
    // has 0x10005, written as 0005 and 00010000.
    stored.push_back(s);
  }
  return stored;
}

// The bytes a compaction writes, store and summary, for a store of every
// kind of message: any change to how the bytes are moved keeps them, from
// streams that lend their buffer and from streams that only copy out.
class MixedStoreTest : public CompactorTest, public ::testing::WithParamInterface<bool> {
 protected:
  // The switch is a global, so it is turned off again for the tests that run afterwards.
  void TearDown() override { gCopyOnlyStreams = false; }
};

TEST_P(MixedStoreTest, CompactsToTheSameStoreAndSummaryAsRecorded) {
  gCopyOnlyStreams = GetParam();
  std::vector<Stored> stored = MixedStore();
  Write(stored);
  {
    // A date of their own rather than the time of writing, and regrown
    // keywords asked for on some.
    nsCOMPtr<nsIMsgDatabase> db = OpenSummary(mMbox, false);
    ASSERT_TRUE(db);
    // Walks through the old store to find each key; deleted messages are stepped over but their
    // bytes still count.
    uint32_t at = 0;
    for (size_t i = 0; i < stored.size(); ++i) {
      if (stored[i].kept) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        ASSERT_EQ(NS_OK, db->GetMsgHdrForKey(at, getter_AddRefs(hdr)));
        // PRTime counts microseconds, so the seconds are multiplied by a million. The dates are an
        // hour apart and the same in each run.
        hdr->SetDate(PRTime(1798761600 + int64_t(i) * 3600) * 1000000);
        // Just kind 3, which has both an old keywords line and new keywords to put there.
        if (i % 5 == 3) hdr->SetUint32Property("growKeywords", 1);
      }
      at += uint32_t(stored[i].bytes.size());
    }
    ASSERT_EQ(NS_OK, db->Close(PR_TRUE));
  }
  nsRefPtr<LocalFolder> folder = new LocalFolder(mMbox);
  ASSERT_EQ(NS_OK, Compact(folder));
  folder->ForceDBClosed();
  // The summary's folder date is the new store's time of writing: it is
  // set to 0 before the hash, and so is its atom's id, which is one more
  // when the date was set again in a later second.
  std::string script = mDir + "/../hash-compacted.py";
  // Each substitution must hit exactly once; otherwise the assert ends the script with an error
  // status, which RunPython adds to the text. The fixed replacements keep the length of the
  // summary steady as well as its hash.
  std::ofstream(script) << "import hashlib, re, sys\n"
                           "store = open(sys.argv[1], 'rb').read()\n"
                           "summary = open(sys.argv[1] + '.msf', 'rb').read()\n"
                           "atom = re.search(rb'\\(\\^A6\\^([0-9A-F]+)\\)', summary).group(1)\n"
                           "summary, n = re.subn(rb'\\(' + atom + rb'=[0-9a-f]+\\)', b'(D=0)', summary)\n"
                           "assert n == 1\n"
                           "summary, n = re.subn(rb'\\(\\^A6\\^' + atom + rb'\\)', b'(^A6^D)', summary)\n"
                           "assert n == 1\n"
                           "for data in (store, summary):\n"
                           "    print(len(data), hashlib.sha256(data).hexdigest())\n";
  // Length and hash of the store, then of the summary. Both kinds of stream are held to the same
  // two lines, so how the bytes are read must not change what is written.
  EXPECT_EQ(
      "3829045 34715fe74502ab31b151693f32009c969760673b2230882c6a5c41c4fa4821dc\n"
      "80925 ac0d84979025a597adfaecda4165cdf0a27271a06fe33c225bab8e48fa5a888e\n",
      RunPython(script, mMbox));
}

// false takes the streams that lend their buffer, true those that only copy out.
INSTANTIATE_TEST_SUITE_P(Streams, MixedStoreTest, ::testing::Bool());

}  // namespace
