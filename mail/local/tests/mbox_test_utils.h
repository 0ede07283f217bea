// Shared set-up of the mbox parser tests and fuzz target: the storage,
// database, codec and local-folder modules registered once, a folder over a
// scratch mbox file, and the parse of a whole file (fed in chosen pieces)
// into a summary that is read back as plain records. No test framework in
// here: the fuzz target uses it too.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringStream.h"
#include "nsIWeakReference.h"
#include "nsMailLocalModule.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgMailNewsUrl.h"
#include "nsNetUtil.h"
#include "nsParseMailbox.h"
#include "nsServiceManagerUtils.h"

namespace mboxtest {

// The static runs the registrations once per process, in this order, and stops at the first that
// fails. The outcome is kept, so a failure is not tried again by later calls.
inline bool RegisterModules() {
  static const bool registered = NS_SUCCEEDED(NS_RegisterMorkModule()) && NS_SUCCEEDED(NS_RegisterMsgDBModule()) &&
                                 NS_SUCCEEDED(NS_RegisterMimeCodecModule()) &&
                                 NS_SUCCEEDED(NS_RegisterMailLocalModule());
  return registered;
}

// The included file supplies the interface's methods, which leaves a derived class to override
// only what the parser needs answered.
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};

class StubServer : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(nsACString& aType) override {
    aType.assign("mailbox");
    return NS_OK;
  }

 protected:
  virtual ~StubServer() = default;
};

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// A folder over one mbox file, with the folder lock of the folder base.
class TestFolder final : public FolderStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  explicit TestFolder(const std::string& aPath) : mServer(new StubServer()) {
    NS_NewNativeLocalFile(nsCString(aPath.c_str()), true, getter_AddRefs(mPath));
  }
  // The server is made in the constructor, so it can be counted without a null check. The path
  // below comes from a call that may fail and is therefore counted with the null-tolerant macro.
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override {
    NS_IF_ADDREF(*aPath = mPath);
    return NS_OK;
  }
  NS_IMETHOD GetName(nsAString& aName) override {
    aName.AssignASCII("Inbox");
    return NS_OK;
  }
  NS_IMETHOD GetLocked(PRBool* aLocked) override {
    *aLocked = mHolder != nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = 0x4;
    return NS_OK;
  }
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override {
    *aOverride = PR_FALSE;
    return NS_OK;
  }
  // The same holder may take the lock again, but this is not counted: a single release frees it
  // however often it was taken. Another holder gets an error and the lock stays where it is.
  NS_IMETHOD AcquireSemaphore(nsISupports* aHolder) override {
    if (mHolder && mHolder != aHolder) return nsresult(0x8055000a);
    mHolder = aHolder;
    return NS_OK;
  }
  NS_IMETHOD ReleaseSemaphore(nsISupports* aHolder) override {
    // A release by anyone but the holder changes nothing and still reports success.
    if (mHolder == aHolder) mHolder = nullptr;
    return NS_OK;
  }
  NS_IMETHOD TestSemaphore(nsISupports* aHolder, PRBool* aResult) override {
    *aResult = mHolder == aHolder;
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> mPath;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  // Not counted, because it is only compared and never called through. It marks who has the lock
  // and does not keep that object alive.
  nsISupports* mHolder = nullptr;

 private:
  ~TestFolder() override = default;
};

// Records what the parser shows.
class RecordingFeedback final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    nsCString narrow;
    // Works on single UTF-16 units: anything outside ASCII becomes a question mark, so an accented
    // letter gives one and a surrogate pair gives two. Tests should compare against the narrowed
    // text.
    for (PRUnichar c : aStatus) narrow.push_back(c < 0x80 ? char(c) : '?');
    mStatus.push_back(narrow);
    return NS_OK;
  }
  NS_IMETHOD StartMeteors() override { return NS_OK; }
  NS_IMETHOD StopMeteors() override { return NS_OK; }
  NS_IMETHOD ShowProgress(int32_t aPercent) override {
    // Every call is kept, repeats included, so a test can check the order of the percentages as
    // well as the last one.
    mProgress.push_back(aPercent);
    return NS_OK;
  }
  NS_IMETHOD SetStatusString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }
  std::vector<std::string> mStatus;
  std::vector<int32_t> mProgress;

 private:
  ~RecordingFeedback() = default;
};

// Reads a file from an offset on: blocks of a large folder file handed to
// the parser straight from the file.
class FileRangeStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  FileRangeStream(int aFd, uint64_t aOffset) : mFd(aFd), mOffset(aOffset) {}
  NS_IMETHOD Close() override { return NS_OK; }
  // Reports nothing available at any time, so a reader must go by the byte count it was given and
  // not by this answer.
  NS_IMETHOD Available(uint32_t* aAvailable) override {
    *aAvailable = 0;
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aReadCount) override {
    // Reading at an explicit offset leaves the descriptor's own position alone, so several streams
    // can work on one descriptor. At the end of the file this succeeds with a count of zero.
    ssize_t n = pread(mFd, aBuf, aCount, off_t(mOffset));
    if (n < 0) return NS_ERROR_FAILURE;
    mOffset += uint64_t(n);
    *aReadCount = uint32_t(n);
    return NS_OK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aNonBlocking) override {
    *aNonBlocking = PR_FALSE;
    return NS_OK;
  }

 private:
  ~FileRangeStream() = default;
  // Borrowed: neither Close nor the destructor closes it, so the caller has to keep it open while
  // the stream is in use and close it afterwards.
  int mFd;
  uint64_t mOffset;
};

// One summary entry as plain values.
struct Entry {
  uint32_t key = 0, size = 0, lines = 0, flags = 0, statusOffset = 0, label = 0, dateReceived = 0;
  nsMsgPriorityValue priority = 0;
  PRTime date = 0;
  std::string subject, author, recipients, cc, messageId, charset, references, accountKey, replyTo, keywords;
  std::map<std::string, std::string> custom;

  // Compares every field of the struct. A field added above has to be added here as well, or
  // differences in it would go unnoticed when two parses are compared.
  bool operator==(const Entry& o) const {
    return key == o.key && size == o.size && lines == o.lines && flags == o.flags &&
           statusOffset == o.statusOffset && label == o.label && dateReceived == o.dateReceived &&
           priority == o.priority && date == o.date && subject == o.subject && author == o.author &&
           recipients == o.recipients && cc == o.cc && messageId == o.messageId && charset == o.charset &&
           references == o.references && accountKey == o.accountKey && replyTo == o.replyTo &&
           keywords == o.keywords && custom == o.custom;
  }
};

// Prints a selection only, so two entries that differ in, say, recipients or keywords are unequal
// and yet look the same in a failure message. The stream is set back to decimal after the flags.
inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  auto cut = [](const std::string& s) { return s.size() > 60 ? s.substr(0, 60) + "..." : s; };
  return os << "{key " << e.key << " size " << e.size << " lines " << e.lines << " flags 0x" << std::hex << e.flags
            << std::dec << " subject '" << cut(e.subject) << "' id '" << e.messageId << "' from '" << cut(e.author)
            << "' date " << e.date << "}";
}

// Takes over a string that a header getter allocated: copies it, then frees it. A null pointer
// becomes an empty string. The pointer must not be used afterwards.
inline std::string Take(char* aOwned) {
  std::string s = aOwned ? aOwned : "";
  NS_Free(aOwned);
  return s;
}

inline Entry EntryOf(nsIMsgDBHdr* aHdr, const std::vector<std::string>& aCustom = {}) {
  Entry e;
  char* s = nullptr;
  aHdr->GetMessageKey(&e.key);
  aHdr->GetMessageSize(&e.size);
  aHdr->GetLineCount(&e.lines);
  aHdr->GetFlags(&e.flags);
  aHdr->GetStatusOffset(&e.statusOffset);
  aHdr->GetLabel(&e.label);
  aHdr->GetPriority(&e.priority);
  aHdr->GetDate(&e.date);
  aHdr->GetUint32Property("dateReceived", &e.dateReceived);
  aHdr->GetSubject(&s);
  e.subject = Take(s);
  aHdr->GetAuthor(&s);
  e.author = Take(s);
  aHdr->GetRecipients(&s);
  e.recipients = Take(s);
  aHdr->GetCcList(&s);
  e.cc = Take(s);
  aHdr->GetMessageId(&s);
  e.messageId = Take(s);
  aHdr->GetCharset(&s);
  e.charset = Take(s);
  aHdr->GetAccountKey(&s);
  e.accountKey = Take(s);
  aHdr->GetStringProperty("replyTo", &s);
  e.replyTo = Take(s);
  aHdr->GetStringProperty("keywords", &s);
  e.keywords = Take(s);
  uint16_t refs = 0;
  aHdr->GetNumReferences(&refs);
  // The references are joined in their stored order with one space between them, so "a@x" and
  // "b@y" read as "a@x b@y" and a message without references leaves the field empty.
  for (uint16_t i = 0; i < refs; i++) {
    nsCString ref;
    aHdr->GetStringReference(i, ref);
    e.references += (i ? " " : "") + std::string(ref);
  }
  for (const auto& name : aCustom) {
    aHdr->GetStringProperty(name.c_str(), &s);
    std::string v = Take(s);
    // A property that is missing and one that is empty look alike: neither gets into the map. Only
    // the names the caller passed in are looked up.
    if (!v.empty()) e.custom[name] = v;
  }
  return e;
}

struct Summary {
  std::vector<Entry> entries;
  uint32_t expungedBytes = 0;
  bool valid = false;
  // ReadSummary leaves this at NS_OK, since a database knows nothing of the calls that filled it;
  // MboxHarness::Parse sets it afterwards.
  nsresult stopStatus = NS_OK;  // what a data or start call returned
  // Entries are compared in list order, so the same messages in another order make two summaries
  // unequal.
  bool operator==(const Summary& o) const {
    return entries == o.entries && expungedBytes == o.expungedBytes && valid == o.valid &&
           stopStatus == o.stopStatus;
  }
};

inline std::ostream& operator<<(std::ostream& os, const Summary& s) {
  os << (s.valid ? "valid" : "invalid") << ", expunged " << s.expungedBytes << ", status 0x" << std::hex
     << uint32_t(s.stopStatus) << std::dec << ":";
  for (const Entry& e : s.entries) os << "\n  " << e;
  return os;
}

// A new directory below aBase; empty when it cannot be made.
inline std::string ScratchDir(const std::string& aBase, const char* aPrefix) {
  std::string tmpl = aBase + "/" + aPrefix + "-XXXXXX";
  // mkdtemp writes the chosen name over the six X characters, so it needs a writable copy that
  // ends in a zero byte.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

inline void WriteFile(const std::string& aPath, const std::string& aContents) {
  std::ofstream f(aPath, std::ios::binary | std::ios::trunc);
  f << aContents;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& aPath) {
  std::ifstream f(aPath, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

inline nsresult SetCharPref(const char* aName, const char* aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return NS_ERROR_NOT_AVAILABLE;
  // A null value removes the user's setting, which brings the default back; this is how a test
  // undoes an earlier call.
  return aValue ? prefs->SetCharPref(aName, aValue) : prefs->ClearUserPref(aName);
}

// Gives null when the service is missing or no database comes back, which callers have to check;
// ReadSummary accepts null.
inline nsCOMPtr<nsIMsgDatabase> OpenDB(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgDatabase> db;
  if (service) service->OpenFolderDB(aFolder, PR_TRUE, PR_TRUE, getter_AddRefs(db));
  return db;
}

inline Summary ReadSummary(nsIMsgDatabase* aDB, const std::vector<std::string>& aCustom = {}) {
  Summary s;
  // Without a database the result is a default Summary: no entries and not valid.
  if (!aDB) return s;
  nsMsgKeyArray keys;
  aDB->ListAllKeys(&keys);
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDB->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    // Entries follow the order in which the database lists its keys. A key whose header cannot be
    // fetched is passed over, so the list can be shorter than the keys.
    if (hdr) s.entries.push_back(EntryOf(hdr, aCustom));
  }
  nsCOMPtr<nsIDBFolderInfo> info;
  aDB->GetDBFolderInfo(getter_AddRefs(info));
  if (info) info->GetExpungedBytes(&s.expungedBytes);
  PRBool valid = PR_FALSE;
  aDB->GetSummaryValid(&valid);
  s.valid = valid;
  return s;
}

// Feeds one block to the parser as the stream pump would.
inline nsresult Feed(nsIStreamListener* aParser, nsISupports* aContext, const char* aData, uint32_t aLength,
                     uint32_t aOffset) {
  nsCOMPtr<nsIInputStream> stream;
  // The block is copied into a string first, so aData needs to stay valid for this call only and
  // does not have to end in a zero byte.
  nsresult rv = NS_NewCStringInputStream(getter_AddRefs(stream), nsCString(aData, aLength));
  if (NS_FAILED(rv)) return rv;
  return aParser->OnDataAvailable(nullptr, aContext, stream, aOffset, aLength);
}

// Rebuilds the summary of aMbox (written to a scratch folder file) with the
// mailbox parser, handing it the bytes in the pieces that aSplits gives
// (the lengths of the pieces; the rest in one piece), and reads it back.
class MboxHarness {
 public:
  MboxHarness(const std::string& aBase, const char* aPrefix) : mDir(ScratchDir(aBase, aPrefix)) {
    // The modules have to be in place before Parse asks for the string stream and the database
    // service by contract ID.
    RegisterModules();
    mPath = mDir + "/Inbox";
  }
  ~MboxHarness() { Reset(); }

  // Brings the harness back to a state without a summary. The order matters: the folder is needed
  // to reach its database, and the database is closed before its file is removed, so the next
  // parse cannot pick up the old one. Before the first parse there is no folder, and the unlink of
  // a missing file does no harm.
  void Reset() {
    if (mFolder) {
      nsCOMPtr<nsIMsgDatabase> db = OpenDB(mFolder);
      if (db) db->ForceClosed();
    }
    mFolder = nullptr;
    unlink((mPath + ".msf").c_str());
  }

  // Runs one complete parse in the order a stream pump would: start, data, stop. The summary is
  // then read back through the database service and not from the parser, so it shows what was
  // stored. An empty mbox gets a start and a stop without any data call.
  Summary Parse(const std::string& aMbox, const std::vector<uint32_t>& aSplits = {},
                const std::vector<std::string>& aCustom = {}) {
    Reset();
    WriteFile(mPath, aMbox);
    // Has to follow WriteFile, which would set the time to now, and come before the parser sees
    // the file. A fixed time lets two parses of the same bytes yield the same stored date.
    if (mMboxTime) {
      struct timespec times[2] = {{mMboxTime, 0}, {mMboxTime, 0}};
      utimensat(AT_FDCWD, mPath.c_str(), times, 0);
    }
    mFolder = new TestFolder(mPath);
    mFeedback = new RecordingFeedback();
    nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
    url->SetStatusFeedback(mFeedback);
    mParser = new nsMsgMailboxParser(mFolder);
    Summary out;
    // One stream over the whole file, read a piece per call as a stream
    // pump reads its pipe: no copy of the bytes per piece.
    nsresult rv = NS_OK;
    nsCOMPtr<nsIStringInputStream> stream = do_CreateInstance(NS_STRINGINPUTSTREAM_CONTRACTID, &rv);
    // The stream reads straight from aMbox without a copy, so the string must stay unchanged until
    // the parse is over.
    if (stream) rv = stream->ShareData(aMbox.data(), int32_t(aMbox.size()));
    if (NS_SUCCEEDED(rv)) rv = mParser->OnStartRequest(nullptr, url);
    size_t pos = 0;
    for (size_t i = 0; NS_SUCCEEDED(rv) && pos < aMbox.size(); i++) {
      // For 10 bytes and splits of 4, 0 and 3 the parser gets 4 bytes at 0 and 3 at 4, then the
      // remaining 3 at 7. A split that reaches past the end is cut to what is left, and a zero is
      // skipped, so the parser is not called with an empty block.
      size_t n = i < aSplits.size() ? aSplits[i] : aMbox.size() - pos;
      if (n > aMbox.size() - pos) n = aMbox.size() - pos;
      if (n == 0) continue;
      rv = mParser->OnDataAvailable(nullptr, url, stream, uint32_t(pos), uint32_t(n));
      pos += n;
    }
    out.stopStatus = rv;
    // Called after a failure too, with the failing status, so the parser always gets its stop call
    // and can finish before the database is read.
    mParser->OnStopRequest(nullptr, url, rv);
    nsCOMPtr<nsIMsgDatabase> db = OpenDB(mFolder);
    Summary read = ReadSummary(db, aCustom);
    read.stopStatus = out.stopStatus;
    return read;
  }

  std::string mDir, mPath;
  time_t mMboxTime = 0;  // when set, the folder file's modification time (summaries to compare by bytes)
  // The folder, feedback and parser stay reachable after Parse so that tests can inspect them. The
  // next Parse replaces all three, while Reset alone drops only the folder.
  nsCOMPtr<TestFolder> mFolder;
  nsCOMPtr<RecordingFeedback> mFeedback;
  nsCOMPtr<nsMsgMailboxParser> mParser;
};

// Splits into pieces of aSize bytes.
inline std::vector<uint32_t> Pieces(size_t aTotal, uint32_t aSize) {
  // One piece more than the whole division gives, to cover a remainder: 10 bytes in fours make
  // three pieces, the last cut to 2 by Parse. For 8 bytes the third piece is never reached. The
  // size must not be zero, as it is the divisor.
  return std::vector<uint32_t>(aTotal / aSize + 1, aSize);
}

}  // namespace mboxtest
