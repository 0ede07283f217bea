// The header mending of folder compaction: while a message's bytes are
// copied into the new store, a message without status lines gets them
// after its "From " line, and one with status lines but no keywords line
// (or one marked "growKeywords") gets its "X-Divovid-Keys" line written
// with room to grow. The compactor components are built on it.
#pragma once

#include <cstdint>
#include <string>
#include "nsError.h"
#include "nsStringAPI.h"

// What the summary knows of the message being copied.
struct nsCompactMessageFacts {
  uint32_t flags = 0;
  // Offset of its "X-Divovid-Status" line from the message start; 0: none.
  uint32_t statusOffset = 0;
  nsCString keywords;
  bool growKeywords = false;
};

class nsCompactMessageRewriter {
 public:
  // Status offsets beyond this leave the keywords alone.
  static constexpr uint32_t kMaxKeywordStatusOffset = 15361;
  static constexpr uint32_t kBlockSize = 16384;
  // "X-Divovid-Keys: " and 80 blanks, and the line of 81 blanks: room for
  // keywords to be written in place later.
  static constexpr uint32_t kKeywordsLineLength = 97;
  static constexpr uint32_t kPaddingLineLength = 82;
  static constexpr uint32_t kKeywordsWrapColumn = 90;

  // A new message begins; aFacts null when the summary has no header.
  void StartMessage(const nsCompactMessageFacts* aFacts);
  // The next block (at most kBlockSize bytes) of the message, appended to
  // aOut as it goes into the new store.
  nsresult WriteBlock(const char* aData, uint32_t aLength, std::string& aOut);

  // The status offset in the new store (set when status lines were added).
  uint32_t StatusOffset() const { return mStatusOffset; }
  // Bytes the new copy is longer than the old one (may be negative).
  int32_t AddedHeaderSize() const { return mAddedHeaderSize; }
  // The message was written with its keywords rewrapped: "growKeywords"
  // is to be cleared on its header.
  bool KeywordsRewritten() const { return mKeywordsRewritten; }
  // Status lines were wanted but the message does not begin "From ": the
  // folder's summary no longer matches its store.
  bool SummaryInvalid() const { return mSummaryInvalid; }

  static void StatusLines(uint32_t aFlags, std::string& aOut);
  // Keywords as a header value can carry them: CR, LF and NUL become
  // blanks, so no keyword can start a header line of its own.
  static std::string SafeKeywords(const nsACString& aKeywords);

 private:
  void WriteKeywordsLine(const std::string& aKeywords, std::string& aOut);
  void WriteWrappedKeywords(const std::string& aKeywords, std::string& aOut);

  nsCompactMessageFacts mFacts;
  bool mHaveFacts = false;
  bool mStartOfMessage = true;
  bool mNeedStatusLine = false;
  bool mCheckKeywords = false;
  bool mAddKeywordsLine = false;
  bool mGrowKeywords = false;
  bool mKeywordsRewritten = false;
  bool mSummaryInvalid = false;
  uint32_t mStatusOffset = 0;
  int32_t mAddedHeaderSize = 0;
};

// "@zoduvid.ezu/messenger/localfoldercompactor;1": rewrites a local
// folder's mbox without the messages its summary no longer holds, with a
// new summary beside it. The new store is written beside the old one and
// renamed over it in one step once it and its summary are on disk.
#include <memory>
#include <vector>
#include "MailNewsTypes.h"
#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsICopyMessageStreamListener.h"
#include "nsILocalFile.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindow.h"
#include "nsISupportsArray.h"
#include "nsIStreamListener.h"
#include "nsIUrlListener.h"

#define NS_MSGLOCALFOLDERCOMPACTOR_CID {0x5e2f8a10, 0x43b7, 0x4c1d, {0x9e, 0x6a, 0x0b, 0x71, 0xd4, 0x28, 0xc3, 0x5f}}
#define NS_MSG_ERROR_WRITING_MAIL_FOLDER nsresult(0x8055000F)

#define NS_MSGOFFLINESTORECOMPACTOR_CID {0x8b41c6e2, 0x5d09, 0x4f3a, {0xa7, 0x2e, 0x91, 0x0c, 0x6f, 0xd3, 0x48, 0xb5}}

// Also the offline store compactor ("@zoduvid.ezu/messenger/
// offlinestorecompactor;1"), made with aOfflineStore: it rewrites an IMAP
// or news folder's offline store, one message at a time, and keeps the
// folder's own summary, whose offsets change only once the new store is
// in place.
class nsFolderCompactState final : public nsIMsgFolderCompactor,
                                   public nsIStreamListener,
                                   public nsICopyMessageStreamListener,
                                   public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSICOPYMESSAGESTREAMLISTENER
  NS_DECL_NSIURLLISTENER
  NS_IMETHOD Compact(nsIMsgFolder* aFolder, PRBool aOfflineStore, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CompactAll(nsISupportsArray* aFolders, nsIMsgWindow* aMsgWindow, PRBool aCompactOfflineAlso,
                        nsISupportsArray* aOfflineFolders) override;

  explicit nsFolderCompactState(bool aOfflineStore = false) : mOfflineStore(aOfflineStore) {}

  // Message keys are 32-bit offsets: a new store may not grow past this.
  void SetMaxStoreSize(uint64_t aBytes) { mMaxStoreSize = aBytes; }

 private:
  ~nsFolderCompactState();
  nsresult Init(nsIMsgFolder* aFolder, const nsACString& aBaseURI, nsIMsgDatabase* aDB, nsILocalFile* aPath,
                nsIMsgWindow* aMsgWindow);
  nsresult StartCopying();
  nsresult FinishCompaction();
  nsresult FinishOfflineCompaction();
  nsresult ThreadNewHeaders();
  nsresult CopyNextOfflineMessage();
  nsresult CompactNextFolder();
  void CleanupTempFiles();
  void ReleaseFolderLock();
  void EndRun();
  void ShowStatus(const char* aName);
  void ShowProgress();
  // The new store's bytes are gathered in mOut and written in large
  // blocks; aAdded bytes were just appended there.
  nsresult Wrote(size_t aAdded);
  nsresult FlushOut();
  nsresult Rewrite(const char* aData, uint32_t aLength);
  // The next bytes of the current message, however many came.
  nsresult Take(const char* aData, uint32_t aLength);
  struct TakeState {
    nsFolderCompactState* self;
    nsresult status;
  };
  static nsresult TakeSegment(nsIInputStream* aStream, void* aClosure, const char* aData, uint32_t aOffset,
                              uint32_t aCount, uint32_t* aTaken);
  nsresult FlushFirstBlock();

  nsCString mBaseMessageUri;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCOMPtr<nsIMsgDatabase> mSourceDB;
  nsCOMPtr<nsIMsgDatabase> mNewDB;
  nsCOMPtr<nsILocalFile> mTempFile;
  std::unique_ptr<tw::AtomicFileWriter> mStore;
  uint64_t mStoreSize = 0;  // including what mOut still holds
  std::string mOut;
  uint64_t mWritebackStart = 0;  // bytes handed to the disk so far
  std::vector<char> mReadBuffer;
  uint64_t mMaxStoreSize = 0xFFFFFFFFull;
  nsMsgKeyArray mKeys;
  int32_t mCurIndex = -1;
  uint32_t mStartOfNewMsg = 0;
  nsresult mStatus = NS_OK;
  nsCOMPtr<nsIMsgMessageService> mMessageService;
  nsCOMPtr<nsISupportsArray> mFolderArray, mOfflineFolderArray;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  nsCOMPtr<nsIMsgDBHdr> mCurSrcHdr;
  uint32_t mFolderIndex = 0;
  bool mCompactAll = false, mCompactOfflineAlso = false, mCompactingOfflineNow = false;
  // A local folder's summary is being rebuilt before it is compacted.
  bool mParsingFolder = false;
  nsCOMPtr<nsIMsgFolder> mRebuiltFolder;
  bool mStartOfMessage = true;
  bool mSummaryInvalid = false;
  nsCompactMessageRewriter mRewriter;
  // The start of the current message, gathered until its first block (the
  // part whose header lines are mended) is whole, however the bytes come.
  std::string mFirstBlock;
  uint32_t mFirstBlockLength = 0;
  bool mFirstBlockDone = false;
  const bool mOfflineStore;
  // Offline store: where each copied message now begins, applied to the
  // headers only after the new store replaced the old.
  std::vector<std::pair<nsMsgKey, uint32_t>> mNewOffsets;
  // Local store: the keys of the headers copied into the new summary, in
  // copy order. They are threaded once the copy is done and the old
  // summary closed, so the two summaries are never whole in memory at once.
  nsMsgKeyArray mNewKeys;
  // Held while a copy runs, so the compactor outlives its creator's reference.
  nsRefPtr<nsFolderCompactState> mSelf;
};
