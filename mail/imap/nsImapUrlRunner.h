// The commands a logged-in connection runs for one URL: selecting the
// folder and the selected-state actions, the authenticated-state actions,
// message and header fetches with their download stream, and IDLE
// between URLs. One runner lives for one URL (or one IDLE) on the
// connection thread; it hears the parser's data through the protocol and
// reports to the URL's sinks, whose proxies run them on the main thread.
#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIImapHeaderXferInfo.h"
#include "nsImapConnection.h"
#include "nsImapProtocol.h"

class nsIInputStreamCallback;
class nsIImapHeaderInfo;
class nsIImapUrl;
class nsIStreamListener;

// One message's header as it came, for the folder.
class nsImapHeaderRecord final : public nsIImapHeaderInfo {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD GetMsgUid(uint32_t* aUid) override {
    *aUid = uid;
    return NS_OK;
  }
  NS_IMETHOD GetMsgSize(uint32_t* aSize) override {
    *aSize = size;
    return NS_OK;
  }
  NS_IMETHOD GetMsgHdrs(const char** aHeaders, uint32_t* aLength) override {
    *aHeaders = text.data();
    *aLength = uint32_t(text.size());
    return NS_OK;
  }
  uint32_t uid = 0;
  uint32_t size = 0;
  std::string text;

 private:
  ~nsImapHeaderRecord() = default;
};

class nsImapHeaderBatch final : public nsIImapHeaderXferInfo {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD GetNumHeaders(int32_t* aCount) override {
    *aCount = int32_t(records.size());
    return NS_OK;
  }
  NS_IMETHOD GetHeader(int32_t aIndex, nsIImapHeaderInfo** aResult) override {
    if (aIndex < 0 || size_t(aIndex) >= records.size()) return NS_ERROR_ILLEGAL_VALUE;
    NS_ADDREF(*aResult = records[size_t(aIndex)]);
    return NS_OK;
  }
  std::vector<nsCOMPtr<nsImapHeaderRecord>> records;

 private:
  ~nsImapHeaderBatch() = default;
};
// Adaptive chunk sizes of one connection. Times in whole seconds.
struct nsImapChunkState {
  int32_t chunkSize = 10240;
  int32_t startChunkSize = 10240;
  int32_t chunkAdd = 2048;
  int32_t fastSeconds = 2;
  int32_t idealSeconds = 4;
  int32_t threshold = 14336;
  bool timing = false;
  uint64_t startMs = 0;
  void Init(const nsImapProtocolStatics& aStatics);
  // A chunk took aElapsedMs: grow, keep or shrink, and move the threshold
  // with a change.
  void Adjust(int64_t aElapsedMs);
};

// What a connection keeps between its URLs.
struct nsImapSessionState {
  nsImapChunkState chunks;
  bool deletionStored = false;  // a "\Deleted" went to the selected folder
  uint32_t commandsSinceCheck = 0;
  uint64_t lastCheckMs = 0;
  uint64_t idleSinceMs = 0;  // when the running IDLE was sent
  std::atomic<bool> idleWake{false};  // the socket said data is ready
  nsCOMPtr<nsIInputStreamCallback> idleCallback;
  bool initialized = false;
};

// The header list of a fetch (kind 2): the fixed names, then the
// server sink's and the custom headers not yet in it, each a field name.
std::string nsImapHeaderFieldList(bool aEnvelopeForm, std::string_view aArbitrary, std::string_view aCustom);
// The STORE flag text for aFlags, "" when none may be set.
std::string nsImapStoreFlagString(bool aAdd, uint16_t aFlags, uint16_t aSettable, uint16_t aSupportedUserFlags);
// The APPEND date of aTimeUs (UTC microseconds) as local time with the
// offset at that moment and English month names: "07-Mar-2027 10:05:00 -0500".
std::string nsImapAppendDate(int64_t aTimeUs);
// Whether aWord may go out as a flag keyword (an IMAP atom, no "\").
bool nsImapIsKeywordAtom(std::string_view aWord);

// The UIDs a header download asked for and which of them came: a sorted
// list and a bit each, not a tree node per UID.
class nsImapHeaderUidTally {
 public:
  void Ask(const std::vector<uint32_t>& aUids);
  void Clear();
  // True the first time an asked-for UID comes; false for one not asked
  // for or already come.
  bool Deliver(uint32_t aUid);

 private:
  std::vector<uint32_t> mWanted;
  std::vector<bool> mDelivered;
};

class nsImapUrlRunner final : public nsImapConnectionObserver {
 public:
  // Header lines are staged in a cache of this size before they reach the
  // message's record; a batch to the folder holds up to kBatchSize.
  static constexpr uint32_t kLineCacheSize = 16000;
  static constexpr size_t kBatchSize = 10;
  // A header longer than this is refused whole rather than cut.
  static constexpr size_t kMaxHeaderBytes = 64u << 20;
  static constexpr uint64_t kIdleRenewMs = 25ull * 60 * 1000;

  nsImapUrlRunner(nsImapProtocol& aProtocol, nsImapConnection& aConn, nsIImapUrl* aUrl);
  ~nsImapUrlRunner() override;

  void RunSelected();
  void RunAuthenticated();

  // IDLE between URLs (aUrl null).
  bool StartIdle();
  void HandleIdleResponses();
  void EndIdle();

  // nsImapParserHost data.
  bool GetNextLine(std::string&) override { return false; }
  void AppendUid(uint32_t aUid) override { mAppendUid = aUid; }
  void CopyUid(std::string_view aSet) override { mCopyUid.assign(aSet); }
  void FetchResponseEnds(const nsImapFetchResult& aResult) override;
  void BeginMessageData(uint32_t aSeq, uint32_t aUid, uint32_t aSize, bool aHeaderOnly) override;
  void HandleMessageDownLoadLine(const char* aLine, uint32_t aLength, bool aLast) override;
  void NormalMessageEndDownload() override;
  void AbortMessageDownLoad() override;
  void SearchLine(const std::vector<uint32_t>& aNumbers) override;
  void BodyShellRead(uint32_t aSeq, nsIMAPBodyShell* aShell) override { mShellRead = aShell; }
  void EnvelopeLine(uint32_t aSeq, std::string_view aLine) override;
  nsIMAPBodyShellCache* ShellCache() override;
  nsIMAPBodyShell::ContentMode ShellContentMode() override;
  void MailboxDiscovered(std::string_view aName, char aDelimiter, uint32_t aBoxFlags, bool aLsub) override;
  void StatusResponse(const nsImapStatusResult& aStatus) override;
  void RightsFound(std::string_view aBox, std::string_view aUser, std::string_view aRights) override;
  void QuotaFound(std::string_view aRoot, uint64_t aUsed, uint64_t aLimit) override;
  void MailboxInfoFound(std::string_view aMailbox, std::string_view aManageUrl) override;

 private:
  // Selection and actions.
  bool SelectMailbox(const std::string& aName);
  void MailboxUpdate(bool aHandleUndo);
  void FetchFlagsAfterSelect();
  void Store(const std::string& aSet, const std::string& aFlags, bool aUids);
  void Expunge();
  void Close();
  void OnlineCopy(bool aMove);
  void AppendFromFile(bool aDraft);
  void Search();
  void Biff();
  void DeleteMessages(bool aAll);
  void StoreCustomKeywords();
  void FetchCustomAttribute(const std::string& aIds);
  void CheckIfDue();
  bool CheckDue() const;
  void Noop();
  bool Run(const std::string& aCommand);
  bool Succeeded() const;

  // Fetches.
  void FetchMessage(const std::string& aSet, int aKind, bool aUids, const std::string& aPart, uint32_t aStart,
                    uint32_t aCount);
  void FetchTryChunking(uint32_t aUid, int aKind, bool aUids, const std::string& aPart, uint32_t aSize,
                        bool aTryChunking);
  void FetchForDisplayOrStore();
  void FetchUidsInSlices(const std::vector<uint32_t>& aUids, int aKind);
  void DownloadHeaders(const std::vector<uint32_t>& aUids);
  std::string ItemList(int aKind, const std::string& aPart, bool aChunk, uint32_t aStart, uint32_t aCount);
  uint32_t MessageSize(uint32_t aUid);
  // The message (or aPart of it) generated from its body shell; false
  // when no shell can be had, so the caller fetches as usual.
  bool FetchThroughShell(uint32_t aUid, const std::string& aPart);
  friend class nsImapShellWriter;

  // The download stream.
  void BeginMessageDownLoad(uint32_t aSize);
  void StreamBytes(const char* aData, uint32_t aLength);
  void AppendToStream(const char* aData, uint32_t aLength);
  void EmitToStream(const char* aData, uint32_t aLength);
  void WriteToStream(const char* aData, uint32_t aLength);
  void FlushStatusLine(bool aFlagged);
  void EndMessageDownLoad(bool aNormal);
  void FinishChannelWithoutData(nsresult aStatus);
  void HandOnHeaderLine(const char* aLine, uint32_t aLength);
  void FlushLineCache();
  void CompleteHeaderRecord();
  void SendHeaderBatch();

  // Authenticated state.
  void DiscoverMailboxes(bool aWithLsub);
  void DiscoverChildren();
  void ListFolder(const std::string& aName, int32_t aMode);
  void CreateFolder();
  void DeleteFolder();
  void RenameFolder(const std::string& aOld, const std::string& aNew);
  void CollectChildren(const std::string& aName, std::vector<std::string>& aChildren);
  void Subscribe(const std::string& aName, bool aSubscribe);
  void FolderStatus();
  void RefreshAcl();
  void RefreshAllAcls();
  void FolderRights(const std::string& aName, char aDelimiter);
  // aDelimiter 0: learnt from the server when needed.
  void RefreshFolderUrls(const std::string& aName, char aDelimiter);
  void NewFolderPass();
  char DelimiterFor(const std::string& aName);
  bool QuoteName(const std::string& aName, std::string& aOut);
  std::string Canonical(const std::string& aServerName, char aDelimiter);

  void Progress(uint32_t aId, const std::string& aExtra = std::string());
  void Log(const char* aWhat);

  nsImapProtocol& mProtocol;
  nsImapConnection& mConn;
  nsCOMPtr<nsIImapUrl> mUrl;
  nsImapSessionState& mSession;
  uint32_t mAction = 0;
  std::string mMailbox;  // the server's name of the URL's folder
  bool mUids = true;

  // Fetch state.
  int mFetchKind = -1;
  uint32_t mFetchUid = 0;
  bool mChunking = false;
  uint32_t mChunkReceived = 0;
  uint32_t mBytesSoFar = 0;
  std::optional<uint32_t> mReportedSize;
  bool mStreamOpen = false;
  bool mStreamToChannel = false;
  bool mStreamedAny = false;
  bool mSkipData = false;
  bool mPrevWasCR = false;
  std::string mPending;  // bytes gathered for the pipe or the message sink
  std::string mFlaggedSender;  // the URL's, for the status line
  std::string mStatusLine;     // a header line held until it is known
  bool mStatusChecking = false;
  nsCOMPtr<nsIAsyncOutputStream> mPipeOut;
  nsCOMPtr<nsIStreamListener> mFeed;
  bool mGenerating = false;  // a shell writes the message: the stream stays open
  bool mWholeMessage = false;  // the message itself, not a part or a shell's text
  nsCOMPtr<nsIMAPBodyShell> mShellRead;

  // Header download.
  nsImapHeaderUidTally mHeaderUids;
  std::string mLineCache;
  std::string mEnvelope;  // header lines from an ENVELOPE, before the header's own
  nsCOMPtr<nsImapHeaderRecord> mRecord;
  bool mRecordEnded = false;
  bool mRecordRefused = false;
  nsCOMPtr<nsImapHeaderBatch> mBatch;
  bool mInHeaderDownload = false;

  bool mQuiet = false;  // a refusal is not shown to the user
  std::optional<std::string> mCustomValue;
  uint32_t mAppendUid = 0;
  std::string mCopyUid;
  std::vector<uint32_t> mSearchHits;
  uint32_t mFetchedNew = 0;  // FETCH responses past the known count (biff)
  int64_t mKnownBeforeFlags = -1;
  int32_t mDiscoveryMode = 0;
  std::vector<std::string> mCollected;
  // Folders the server sink called new, for the pass after the URL.
  static constexpr size_t kMaxNewFolders = 10000;
  std::vector<std::pair<std::string, char>> mNewFolders, mSelectable;
  std::string mMyRights;  // of the last MYRIGHTS
  char mRightsDelimiter = 0;  // of the folder whose rights are asked for
  std::optional<std::string> mManageUrl;
  char mListedDelimiter = 0;
};

// The routines every connection runs its URLs with.
class nsImapDefaultRoutines final : public nsImapStateRoutines {
 public:
  void ProcessSelectedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl, nsImapConnection& aConn) override;
  void ProcessAuthenticatedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl, nsImapConnection& aConn) override;
  bool StartIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) override;
  void HandleIdleResponses(nsImapProtocol& aProtocol, nsImapConnection& aConn) override;
  void EndIdle(nsImapProtocol& aProtocol, nsImapConnection& aConn) override;
  static nsImapDefaultRoutines* Get();
};
