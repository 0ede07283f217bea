// Recording doubles of the sinks, the server, the host list and the URL
// for tests of the engine's URL routines, and one engine to run them on.
// Each sink call becomes a line of a journal (main thread). Include in
// one test file per program (everything is in an unnamed namespace).
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>
#include "nsIImapHeaderXferInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMessageUrl.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsClock.h"
#include "nsIURI.h"
#include "nsImapMailboxSpec.h"
#include "nsImapProtocol.h"
#include "nsMemory.h"
#include "nsThreadUtils.h"

namespace {

// NS_Alloc memory suits XPCOM string results, which the receiver frees with NS_Free; memory from
// new or a pointer into aText would not do. The terminator is copied too, so "INBOX" takes 6
// bytes, and an empty text gives an allocated "" and not null.
char* Copy(const std::string& aText) {
  char* p = static_cast<char*>(NS_Alloc(aText.size() + 1));
  memcpy(p, aText.c_str(), aText.size() + 1);
  return p;
}

// The included .inc supplies bodies for the interface's methods, which leaves TestServer to
// override those whose answers matter. Without them the final class would stay abstract and could
// not be created. The other *Stubs classes follow the same pattern.
class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
class ImapServerStubs : public nsIImapIncomingServer {
 public:
#include "nsIImapIncomingServer_stubs.inc"
};
// Answers the engine's questions about the account from plain public fields. They have no lock, so
// set them while no URL is running. Both bases bring their own nsISupports, and the single AddRef,
// Release and QueryInterface of this class serve both.
class TestServer final : public ServerStubs, public ImapServerStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit TestServer(uint16_t aPort) : mPort(aPort) {}
  NS_IMETHOD GetRealHostName(nsACString& aHost) override {
    aHost.Assign("127.0.0.1");
    return NS_OK;
  }
  NS_IMETHOD GetRealUsername(nsACString& aUser) override {
    aUser.Assign(user.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetPassword(nsACString& aPassword) override {
    aPassword.Assign(password.c_str());
    return NS_OK;
  }
  // Engine's constructor overwrites both, and its default arguments repeat these values.
  std::string user = "u", password = "pw";
  NS_IMETHOD GetPort(int32_t* aPort) override {
    *aPort = mPort;
    return NS_OK;
  }
  NS_IMETHOD GetSocketType(int32_t* aType) override {
    *aType = socketType;
    return NS_OK;
  }
  int32_t socketType = 0;  // 3: TLS from the start
  NS_IMETHOD GetUseSecAuth(PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_OK;
  }
  // Any name other than "use_idle" reads as false with NS_OK, so a preference the engine newly
  // asks for is silently off until it is handled here. aName goes straight into a std::string and
  // must not be null.
  NS_IMETHOD GetBoolValue(const char* aName, PRBool* aValue) override {
    *aValue = std::string(aName) == "use_idle" && useIdle;
    return NS_OK;
  }
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey.Assign("server1");
    return NS_OK;
  }
  // Must arrive on the main thread. A call from elsewhere fails the test but is still counted, as
  // EXPECT does not return.
  NS_IMETHOD RemoveConnection(nsIImapProtocol*) override {
    EXPECT_TRUE(NS_IsMainThread());
    ++removed;
    return NS_OK;
  }
  std::atomic<int> removed{0};
  NS_IMETHOD GetShuttingDown(PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetDeleteModel(int32_t* aModel) override {
    *aModel = deleteModel;
    return NS_OK;
  }
  NS_IMETHOD GetFetchByChunks(PRBool* aValue) override {
    *aValue = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD GetUsingSubscription(PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_OK;
  }
  bool useIdle = false;
  // Handed out unchanged by GetDeleteModel; set through Engine's aDeleteModel argument.
  int32_t deleteModel = 0;

 private:
  // Private, so the object can't live on the stack or be deleted directly; the last Release
  // destroys it. The other doubles do the same.
  ~TestServer() = default;
  uint16_t mPort;
};
// Written out by hand because nsISupports is reachable through two bases. The AMBIGUOUS entry
// settles on the nsIMsgIncomingServer one, so a query for nsISupports gives the same pointer
// whichever interface it starts from, as XPCOM identity requires.
NS_IMPL_ADDREF(TestServer)
NS_IMPL_RELEASE(TestServer)
NS_INTERFACE_MAP_BEGIN(TestServer)
  NS_INTERFACE_MAP_ENTRY(nsIMsgIncomingServer)
  NS_INTERFACE_MAP_ENTRY(nsIImapIncomingServer)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgIncomingServer)
NS_INTERFACE_MAP_END

class HostListStubs : public nsIImapHostSessionList {
 public:
#include "nsIImapHostSessionList_stubs.inc"
};
// Adds just reference counting; calls on the host list get the answers of the stubs.
class TestHostList final : public HostListStubs {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~TestHostList() = default;
};
NS_IMPL_ISUPPORTS(TestHostList, nsIImapHostSessionList)

// Every sink call, in order, as a line of text (main thread only).
struct Journal {
  std::vector<std::string> lines;
  // There is no lock, hence the thread check. A call from another thread fails the test with the
  // line as its message, and the line is still appended.
  void Add(const std::string& aLine) {
    EXPECT_TRUE(NS_IsMainThread()) << aLine;
    lines.push_back(aLine);
  }
  // Matches the start of a line, so Has("end-write 1") is also true for "end-write 12 read". Give
  // enough of the line to tell numbers apart. An empty prefix matches as soon as there is one
  // line.
  bool Has(const std::string& aPrefix) const {
    for (const auto& l : lines) {
      if (l.compare(0, aPrefix.size(), aPrefix) == 0) return true;
    }
    return false;
  }
};

class FolderSinkStubs : public nsIImapMailFolderSink {
 public:
#include "nsIImapMailFolderSink_stubs.inc"
};
// Keeps a reference to the journal, not a copy, so the journal must outlive the last reference to
// this object. Apart from writing lines it steers the engine through its public fields, such as
// wanted and uidValidity.
class RecordingFolder final : public FolderSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit RecordingFolder(Journal& aJournal) : mJournal(aJournal) {}
  // Only the end of a run is recorded; the start is ignored. Setting stopped here is what lets
  // Engine::RunUrl leave its first wait.
  NS_IMETHOD SetUrlState(nsIImapProtocol*, nsIMsgMailNewsUrl*, PRBool aRunning, nsresult aStatus) override {
    if (!aRunning) {
      stopped = true;
      mJournal.Add(std::string("url-stopped ") + (NS_SUCCEEDED(aStatus) ? "ok" : "failed"));
    }
    return NS_OK;
  }
  NS_IMETHOD GetUidValidity(int32_t* aResult) override {
    *aResult = uidValidity;
    return NS_OK;
  }
  NS_IMETHOD GetOnlineDelimiter(char* aResult) override {
    *aResult = '/';
    return NS_OK;
  }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // Writes down what a SELECT found, then answers at once with the UIDs whose headers are wanted.
  // With UIDs 3 and 7, two messages and a complete flag state, the line is "update INBOX uids=3,7
  // exists=2 complete=1". The UIDs come from the flag state and exists from the spec, so a
  // mismatch between the two shows in the line.
  NS_IMETHOD UpdateImapMailboxInfo(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) override {
    int32_t n = 0;
    aSpec->flagState->GetNumberOfMessages(&n);
    std::string uids;
    for (int32_t i = 0; i < n; ++i) {
      uint32_t uid = 0;
      aSpec->flagState->GetUidOfMessage(i, &uid);
      uids += (uids.empty() ? "" : ",") + std::to_string(uid);
    }
    mJournal.Add("update " + aSpec->allocatedPathName + " uids=" + uids + " exists=" +
                 std::to_string(aSpec->numMessages) + " complete=" + (aSpec->flagStateComplete ? "1" : "0"));
    // Called even when wanted is empty, with a count of 0. Fill wanted before running the URL,
    // since it is read during this callback.
    aProtocol->NotifyHdrsToDownload(wanted.data(), uint32_t(wanted.size()));
    return NS_OK;
  }
  // One call makes one line, with UID/size/header length per message: "headers 7/1200/85 9/300/40"
  // stands for two messages. A batch without headers still leaves the bare word "headers".
  NS_IMETHOD ParseMsgHdrs(nsIImapProtocol*, nsISupports* aInfo) override {
    nsCOMPtr<nsIImapHeaderXferInfo> info = do_QueryInterface(aInfo);
    int32_t n = 0;
    info->GetNumHeaders(&n);
    std::string line = "headers";
    for (int32_t i = 0; i < n; ++i) {
      nsCOMPtr<nsIImapHeaderInfo> h;
      info->GetHeader(i, getter_AddRefs(h));
      uint32_t uid = 0, size = 0, len = 0;
      const char* text = nullptr;
      h->GetMsgUid(&uid);
      h->GetMsgSize(&size);
      h->GetMsgHdrs(&text, &len);
      // Takes exactly len bytes, so the text needs no terminator, and the copy does not depend on
      // h, which is released at the end of this pass.
      headers.emplace_back(text, len);
      line += " " + std::to_string(uid) + "/" + std::to_string(size) + "/" + std::to_string(len);
    }
    mJournal.Add(line);
    return NS_OK;
  }
  NS_IMETHOD SetAppendMsgUid(uint32_t aUid, nsIImapUrl*) override {
    mJournal.Add("append-uid " + std::to_string(aUid));
    return NS_OK;
  }
  NS_IMETHOD GetMessageId(nsIImapUrl*, char** aResult) override {
    *aResult = Copy(messageId);
    return NS_OK;
  }
  std::string messageId;
  // aHitLine is appended as a C string and must not be null.
  NS_IMETHOD NotifySearchHit(nsIMsgMailNewsUrl*, const char* aHitLine) override {
    mJournal.Add(std::string("search-hit ") + aHitLine);
    return NS_OK;
  }
  NS_IMETHOD HeaderFetchCompleted(nsIImapProtocol*) override {
    mJournal.Add("header-fetch-completed");
    return NS_OK;
  }
  // Progress calls leave no line, so their number does not affect a test that compares the
  // journal.
  NS_IMETHOD ProgressStatus(nsIImapProtocol*, uint32_t, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD PercentProgress(nsIImapProtocol*, const PRUnichar*, int64_t, int64_t) override { return NS_OK; }
  NS_IMETHOD EndMessage(nsIMsgMailNewsUrl*, uint32_t aUid) override {
    mJournal.Add("end-message " + std::to_string(aUid));
    return NS_OK;
  }
  // Counted as well as journaled, so a test can wait for the next notice by number, while Has
  // can't tell a second one from the first.
  NS_IMETHOD OnNewIdleMessages() override {
    mJournal.Add("idle-news");
    ++idleNews;
    return NS_OK;
  }
  NS_IMETHOD CopyNextStreamMessage(PRBool, nsISupports*) override { return NS_OK; }
  NS_IMETHOD SetBiffStateAndUpdate(int32_t aState) override {
    mJournal.Add("biff " + std::to_string(aState));
    return NS_OK;
  }
  NS_IMETHOD GetFolderQuotaCommandIssued(PRBool* aResult) override {
    *aResult = quotaAsked;
    return NS_OK;
  }
  // The flag is kept for the life of the folder and is not reset between URLs; a test that wants
  // the quota asked for again must clear quotaAsked itself.
  NS_IMETHOD SetFolderQuotaCommandIssued(PRBool aValue) override {
    quotaAsked = aValue;
    return NS_OK;
  }
  // Used comes before the maximum: root "INBOX" with 10 of 100 gives "quota [INBOX] 10/100".
  NS_IMETHOD SetFolderQuotaData(const char* aRoot, uint32_t aUsed, uint32_t aMax) override {
    mJournal.Add(std::string("quota [") + aRoot + "] " + std::to_string(aUsed) + "/" + std::to_string(aMax));
    return NS_OK;
  }
  bool quotaAsked = false;
  NS_IMETHOD GetAclFlags(uint32_t* aResult) override {
    *aResult = 0;
    return NS_OK;
  }
  std::vector<uint32_t> wanted;
  // Grows over all ParseMsgHdrs calls and is never cleared here, so indexes run on across batches
  // and URLs.
  std::vector<std::string> headers;
  int32_t uidValidity = -1;
  // Cleared by Engine::RunUrl before each load and set by SetUrlState.
  bool stopped = false;
  int idleNews = 0;

 private:
  ~RecordingFolder() = default;
  Journal& mJournal;
};
NS_IMPL_ISUPPORTS(RecordingFolder, nsIImapMailFolderSink)

class MessageSinkStubs : public nsIImapMessageSink {
 public:
#include "nsIImapMessageSink_stubs.inc"
};
// Journals the start and end of a message's stream but collects its text in body, so the text
// itself does not appear in the journal. The journal must outlive this object.
class RecordingMessages final : public MessageSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit RecordingMessages(Journal& aJournal) : mJournal(aJournal) {}
  NS_IMETHOD SetupMsgWriteStream(nsISupports*, PRBool, const char* aKey) override {
    mJournal.Add(std::string("write-stream ") + aKey);
    // A new stream drops the former message, so body holds the latest one alone.
    body.clear();
    return NS_OK;
  }
  NS_IMETHOD ParseAdoptedMsgLine(const char* aLine, uint32_t aLength, uint32_t, nsIImapUrl*) override {
    // Appends by length, which keeps NUL bytes, and adds no separator; line ends are in body just
    // as they were passed in.
    body.append(aLine, aLength);
    return NS_OK;
  }
  NS_IMETHOD NormalEndMsgWriteStream(uint32_t aUid, PRBool aRead, nsIImapUrl*) override {
    mJournal.Add("end-write " + std::to_string(aUid) + (aRead ? " read" : ""));
    return NS_OK;
  }
  // body is left as it was, so a test can still look at what arrived before the abort.
  NS_IMETHOD AbortMsgWriteStream() override {
    mJournal.Add("abort-write");
    return NS_OK;
  }
  NS_IMETHOD SetContentModified(nsIImapUrl*, int32_t aModified) override {
    mJournal.Add("content-modified " + std::to_string(aModified));
    return NS_OK;
  }
  NS_IMETHOD GetMessageSizeFromDB(const char*, uint32_t* aSize) override {
    *aSize = size;
    return NS_OK;
  }
  // The line turns the argument order round: UID first, then the flags in decimal, so flags 5 on
  // UID 9 gives "flags 9 5".
  NS_IMETHOD NotifyMessageFlags(uint32_t aFlags, const char*, uint32_t aUid) override {
    mJournal.Add("flags " + std::to_string(aUid) + " " + std::to_string(aFlags));
    return NS_OK;
  }
  NS_IMETHOD NotifyMessageDeleted(const char* aBox, PRBool aAll, const char* aIds) override {
    // aIds is read only when aAll is false, so it may be null for a whole mailbox. The results
    // look like "deleted INBOX all" or "deleted INBOX 3,4".
    mJournal.Add(std::string("deleted ") + aBox + (aAll ? " all" : std::string(" ") + aIds));
    return NS_OK;
  }
  // Fails without touching the out parameters, so a caller must check the result before reading
  // them.
  NS_IMETHOD GetCurMoveCopyMessageInfo(nsIImapUrl*, int64_t*, char**, uint32_t*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  std::string body;
  uint32_t size = 0;

 private:
  ~RecordingMessages() = default;
  Journal& mJournal;
};
NS_IMPL_ISUPPORTS(RecordingMessages, nsIImapMessageSink)

class ServerSinkStubs : public nsIImapServerSink {
 public:
#include "nsIImapServerSink_stubs.inc"
};
// Records into its own mailboxes list and not the journal, so the order between these calls and
// the folder or message calls can't be read back. Unlike Journal::Add, it does not check the
// thread.
class TestServerSink final : public ServerSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol*, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD AbortQueuedUrls() override { return NS_OK; }
  NS_IMETHOD RetryUrl(nsIImapUrl*) override { return NS_OK; }
  // No text is available for any ID: callers get null and a failure, and have to cope without the
  // message.
  NS_IMETHOD GetImapStringByID(int32_t, PRUnichar** aString) override {
    *aString = nullptr;
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD SetCapability(uint32_t) override { return NS_OK; }
  NS_IMETHOD SetUserAuthenticated(PRBool) override { return NS_OK; }
  NS_IMETHOD GetArbitraryHeaders(char** aResult) override {
    *aResult = static_cast<char*>(NS_Alloc(arbitrary.size() + 1));
    memcpy(*aResult, arbitrary.c_str(), arbitrary.size() + 1);
    return NS_OK;
  }
  NS_IMETHOD FEAlertFromServer(const char*, nsIMsgWindow*) override { return NS_OK; }
  // Records path, delimiter and flags in hex, so "Work" with '/' and flags 20 becomes "Work / 14".
  // The mailbox is reported as new only if its exact path is in newFolders, so by default none is.
  NS_IMETHOD PossibleImapMailbox(const char* aPath, char aDelimiter, int32_t aFlags, PRBool* aNew) override {
    // Ample room: a 32-bit value takes at most 8 hex digits and a terminator.
    char hex[16];
    snprintf(hex, sizeof hex, "%x", unsigned(aFlags));
    mailboxes.push_back(std::string(aPath) + " " + aDelimiter + " " + hex);
    *aNew = std::find(newFolders.begin(), newFolders.end(), std::string(aPath)) != newFolders.end();
    return NS_OK;
  }
  std::vector<std::string> newFolders;  // canonical names PossibleImapMailbox calls new
  NS_IMETHOD FolderNeedsACLInitialized(const char*, PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD AddFolderRights(const char* aBox, const char* aUser, const char* aRights) override {
    mailboxes.push_back(std::string("rights ") + aBox + " [" + aUser + "] " + aRights);
    return NS_OK;
  }
  NS_IMETHOD RefreshFolderRights(const char* aBox) override {
    mailboxes.push_back(std::string("refresh-rights ") + aBox);
    return NS_OK;
  }
  NS_IMETHOD SetFolderAdminURL(const char* aBox, const char* aUrl) override {
    mailboxes.push_back(std::string("admin-url ") + aBox + " " + aUrl);
    return NS_OK;
  }
  NS_IMETHOD OnlineFolderRename(nsIMsgWindow*, const char* aOld, const char* aNew) override {
    mailboxes.push_back(std::string("renamed ") + aOld + " " + aNew);
    return NS_OK;
  }
  NS_IMETHOD OnlineFolderDelete(const char* aName) override {
    mailboxes.push_back(std::string("deleted ") + aName);
    return NS_OK;
  }
  NS_IMETHOD GetShowAttachmentsInline(PRBool* aResult) override {
    *aResult = showInline;
    return NS_OK;
  }
  std::string arbitrary;
  bool showInline = true;
  // Holds the discovered mailboxes as well as the rights, admin URL, rename and delete calls, in
  // order of arrival. All but the discovered ones start with a word such as "rights" or "renamed".
  std::vector<std::string> mailboxes;  // main thread

 private:
  ~TestServerSink() = default;
};
NS_IMPL_ISUPPORTS(TestServerSink, nsIImapServerSink)

class UrlStubs : public nsIImapUrl {
 public:
#include "nsIImapUrl_stubs.inc"
};
class UriStubs : public nsIURI {
 public:
#include "nsIURI_stubs.inc"
};
class MessageUrlStubs : public nsIMsgMessageUrl {
 public:
#include "nsIMsgMessageUrl_stubs.inc"
};
// A URL whose parts are plain fields instead of a parsed spec. Engine::NewUrl fills the usual
// ones; set the rest before RunUrl, because the engine reads them through the getters while the
// URL runs.
class TestUrl final : public UrlStubs, public UriStubs, public MessageUrlStubs {
 public:
  NS_DECL_ISUPPORTS
  TestUrl(nsIImapMailFolderSink* aFolder, nsIImapMessageSink* aMessages, nsIImapServerSink* aServer)
      : mFolder(aFolder), mMessages(aMessages), mServer(aServer) {}
  NS_IMETHOD GetImapMailFolderSink(nsIImapMailFolderSink** aSink) override {
    // The caller receives its own reference and must release it. A null sink is passed on as null
    // with NS_OK, which the IF form of the macro allows.
    NS_IF_ADDREF(*aSink = mFolder);
    return NS_OK;
  }
  NS_IMETHOD GetImapMessageSink(nsIImapMessageSink** aSink) override {
    NS_IF_ADDREF(*aSink = mMessages);
    return NS_OK;
  }
  NS_IMETHOD GetImapServerSink(nsIImapServerSink** aSink) override {
    NS_IF_ADDREF(*aSink = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetRequiredImapState(nsImapState* aState) override {
    *aState = state;
    return NS_OK;
  }
  NS_IMETHOD CreateServerDestinationFolderPathString(char** aResult) override {
    *aResult = Copy(destination);
    return NS_OK;
  }
  NS_IMETHOD GetImapAction(nsImapAction* aAction) override {
    *aAction = action;
    return NS_OK;
  }
  NS_IMETHOD CreateServerSourceFolderPathString(char** aResult) override {
    *aResult = Copy(folder);
    return NS_OK;
  }
  NS_IMETHOD CreateListOfMessageIdsString(char** aResult) override {
    *aResult = Copy(ids);
    return NS_OK;
  }
  NS_IMETHOD CreateSearchCriteriaString(char** aResult) override {
    *aResult = Copy(criteria);
    return NS_OK;
  }
  std::string criteria;
  NS_IMETHOD GetOnlineSubDirSeparator(char* aSeparator) override {
    // With no delimiter set, the call fails and leaves *aSeparator untouched, which is how a test
    // plays a hierarchy separator not yet known.
    if (!delimiter) return NS_ERROR_NOT_IMPLEMENTED;
    *aSeparator = delimiter;
    return NS_OK;
  }
  char delimiter = 0;  // 0: unknown
  NS_IMETHOD GetCustomAttributeToFetch(char** aAttribute) override {
    *aAttribute = Copy(customAttribute);
    return NS_OK;
  }
  NS_IMETHOD SetCustomAttributeResult(const char* aResult) override {
    // A null result is stored as "", while customResult starts as "(none)". A test can thus tell a
    // call without a value from no call at all.
    customResult = aResult ? aResult : "";
    return NS_OK;
  }
  std::string customAttribute, customResult = "(none)";
  NS_IMETHOD GetFlaggedSender(char** aSender) override {
    *aSender = Copy(flaggedSender);
    return NS_OK;
  }
  std::string flaggedSender;
  NS_IMETHOD MessageIdsAreUids(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD GetMsgFlags(uint16_t* aFlags) override {
    *aFlags = flags;
    return NS_OK;
  }
  // Succeeds with null, meaning no single part is asked for; the channel and copy state getters
  // below answer null in the same way.
  NS_IMETHOD GetImapPartToFetch(char** aPart) override {
    *aPart = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetMockChannel(nsIImapMockChannel** aChannel) override {
    *aChannel = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetCopyState(nsISupports** aState) override {
    *aState = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetCustomAddFlags(char** aFlags) override {
    *aFlags = Copy(addKeywords);
    return NS_OK;
  }
  NS_IMETHOD GetCustomSubtractFlags(char** aFlags) override {
    *aFlags = Copy(subtractKeywords);
    return NS_OK;
  }
  std::string addKeywords, subtractKeywords;
  NS_IMETHOD GetFetchPartsOnDemand(PRBool* aOnDemand) override {
    *aOnDemand = partsOnDemand;
    return NS_OK;
  }
  // Kept in a field of the URL; the message sink's method of the same name writes a journal line
  // instead.
  NS_IMETHOD SetContentModified(nsImapContentModifiedType aModified) override {
    contentModified = aModified;
    return NS_OK;
  }
  bool partsOnDemand = false;
  nsImapContentModifiedType contentModified = 0;
  // Without a file the caller gets both null and a failure; with one, it gets a reference to
  // release.
  NS_IMETHOD GetMessageFile(nsIFile** aFile) override {
    NS_IF_ADDREF(*aFile = file);
    return file ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetAddDummyEnvelope(PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetUsername(nsACString& aUser) override {
    aUser.Assign(user.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetAsciiHost(nsACString& aHost) override {
    aHost.Assign("127.0.0.1");
    return NS_OK;
  }
  // NewUrl replaces action, folder, ids and user; the other fields keep the defaults given here
  // unless the test changes them.
  nsImapAction action = 0x10000002;
  std::string folder = "INBOX", ids, user = "u", destination;
  nsImapState state = 1;
  nsCOMPtr<nsIFile> file;  // of an append
  uint16_t flags = 0;

 private:
  ~TestUrl() = default;
  // Strong references, so the sinks live at least as long as a URL the engine still holds.
  nsCOMPtr<nsIImapMailFolderSink> mFolder;
  nsCOMPtr<nsIImapMessageSink> mMessages;
  nsCOMPtr<nsIImapServerSink> mServer;
};
// Three bases each carry an nsISupports, so the map names nsIImapUrl's as the one identity. A
// query for an interface not listed here fails.
NS_IMPL_ADDREF(TestUrl)
NS_IMPL_RELEASE(TestUrl)
NS_INTERFACE_MAP_BEGIN(TestUrl)
  NS_INTERFACE_MAP_ENTRY(nsIImapUrl)
  NS_INTERFACE_MAP_ENTRY(nsIURI)
  NS_INTERFACE_MAP_ENTRY(nsIMsgMessageUrl)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIImapUrl)
NS_INTERFACE_MAP_END

template <class F>
void SpinUntil(F aDone, int aSeconds = 20) {
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  // A steady clock keeps the limit right even if the system time is changed during a test.
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  // The condition is tested first, so if it already holds no event is processed. Running out of
  // time returns silently; a caller that cares must test its condition again, as RunUrl does.
  while (!aDone() && std::chrono::steady_clock::now() < end) {
    // PR_FALSE asks for an event without waiting, as a blocking call could overrun the deadline.
    // The 1 ms sleep happens only when the queue was empty, so waiting events run back to back.
    if (!NS_ProcessNextEvent(main, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(1));
  }
}

// One engine against one server at aPort, with recording sinks.
struct Engine {
  explicit Engine(uint16_t aPort, int32_t aDeleteModel = 0, const char* aUser = "u", const char* aPassword = "pw") {
    // A static call, so it acts on the whole program and not just on this engine; it comes before
    // the protocol object exists.
    nsImapProtocol::SetStateRoutines(nullptr);
    folder = new RecordingFolder(journal);
    messages = new RecordingMessages(journal);
    serverSink = new TestServerSink();
    server = new TestServer(aPort);
    // The server's answers are set before Initialize hands it to the engine.
    server->deleteModel = aDeleteModel;
    server->user = aUser;
    server->password = aPassword;
    protocol = new nsImapProtocol();
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    // The host list is passed straight in, and Engine keeps no pointer to it. A failed Initialize
    // fails the test, but the constructor still finishes.
    EXPECT_EQ(NS_OK, protocol->Initialize(new TestHostList(), server, main));
  }
  // The URL shares this engine's sinks and takes the user name the server has now; changing
  // server->user later does not reach URLs already made.
  nsCOMPtr<TestUrl> NewUrl(nsImapAction aAction, const std::string& aFolder = "INBOX", const std::string& aIds = "") {
    nsCOMPtr<TestUrl> url = new TestUrl(folder, messages, serverSink);
    url->action = aAction;
    url->folder = aFolder;
    url->ids = aIds;
    url->user = server->user;
    return url;
  }
  void RunUrl(TestUrl* aUrl) {
    // Must come before the load: a true left over from the previous URL would end the wait below
    // at once.
    folder->stopped = false;
    protocol->LoadImapUrl(aUrl, nullptr);
    SpinUntil([&] { return folder->stopped; });
    // SpinUntil does not report a timeout, so this turns a URL that never ended into a test
    // failure. The function then carries on.
    EXPECT_TRUE(folder->stopped);
    // The connection takes the next URL once it has let this one go.
    SpinUntil([&] {
      // busy starts true so that a successful call has to clear it. A failing IsBusy also ends the
      // wait, since a connection that can't answer won't become free.
      PRBool busy = PR_TRUE, inbox = PR_FALSE;
      return NS_FAILED(protocol->IsBusy(&busy, &inbox)) || !busy;
    });
  }
  // Asks the engine's thread to end, keeps the main loop running until it has, then gives events
  // it left behind a short, bounded time to run. Engine has no destructor that does this, so a
  // test calls it before the Engine goes away.
  void Stop() {
    protocol->TellThreadToDie(PR_TRUE);
    SpinUntil([&] { return protocol->ThreadEnded(); });
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    NS_ProcessPendingEvents(main, 10);
  }
  // Must stay declared before folder and messages: members are destroyed in reverse order, and
  // both of those hold a reference to the journal.
  Journal journal;
  // Held by concrete type so that tests can reach the doubles' fields, which the interfaces do not
  // expose.
  nsCOMPtr<RecordingFolder> folder;
  nsCOMPtr<RecordingMessages> messages;
  nsCOMPtr<TestServerSink> serverSink;
  nsCOMPtr<TestServer> server;
  nsCOMPtr<nsImapProtocol> protocol;
};

}  // namespace
