#include "nsMsgFolderCompactor.h"

#include <cstdio>
#include <cstring>

namespace {

const char kStatusHeader[] = "X-Divovid-Status";
const char kStatus2Header[] = "X-Divovid-Status2";
const char kKeywordsHeader[] = "X-Divovid-Keys";
const char kKeywordsPrefix[] = "X-Divovid-Keys: ";

bool BeginsWith(const char* aData, uint32_t aLength, uint32_t aOffset, const char* aText) {
  size_t n = strlen(aText);
  return aOffset <= aLength && aLength - aOffset >= n && memcmp(aData + aOffset, aText, n) == 0;
}

// Past the end of the line at aOffset (CR LF counts as one line end).
uint32_t NextLine(const char* aData, uint32_t aLength, uint32_t aOffset) {
  while (aOffset < aLength && aData[aOffset] != '\r' && aData[aOffset] != '\n') ++aOffset;
  if (aOffset < aLength && aData[aOffset] == '\r') {
    ++aOffset;
    if (aOffset < aLength && aData[aOffset] == '\n') ++aOffset;
  } else if (aOffset < aLength) {
    ++aOffset;
  }
  return aOffset;
}

bool Contains(const char* aData, uint32_t aLength, const char* aText) {
  return memmem(aData, aLength, aText, strlen(aText)) != nullptr;
}

// Past the status line at aOffset and the status 2 line after it, where
// they are; this is where the keywords line stands.
uint32_t PastStatusLines(const char* aData, uint32_t aLength, uint32_t aOffset) {
  if (BeginsWith(aData, aLength, aOffset, kStatusHeader) && !BeginsWith(aData, aLength, aOffset, kStatus2Header))
    aOffset = NextLine(aData, aLength, aOffset);
  if (BeginsWith(aData, aLength, aOffset, kStatus2Header)) aOffset = NextLine(aData, aLength, aOffset);
  return aOffset;
}

}  // namespace

void nsCompactMessageRewriter::StatusLines(uint32_t aFlags, std::string& aOut) {
  char line[64];
  snprintf(line, sizeof(line), "X-Divovid-Status: %.4x\n", unsigned(aFlags & 0xFFFF));
  aOut += line;
  snprintf(line, sizeof(line), "X-Divovid-Status2: %.8x\n", unsigned(aFlags & 0xFFFF0000));
  aOut += line;
}

std::string nsCompactMessageRewriter::SafeKeywords(const nsACString& aKeywords) {
  std::string text(nsCString(aKeywords).get(), aKeywords.Length());
  for (char& c : text)
    if (c == '\r' || c == '\n' || c == '\0') c = ' ';
  return text;
}

void nsCompactMessageRewriter::StartMessage(const nsCompactMessageFacts* aFacts) {
  mHaveFacts = aFacts != nullptr;
  mFacts = aFacts ? *aFacts : nsCompactMessageFacts();
  mStartOfMessage = true;
  mStatusOffset = mFacts.statusOffset;
  mAddedHeaderSize = 0;
  mNeedStatusLine = mHaveFacts && mStatusOffset == 0;
  mCheckKeywords = mHaveFacts && mStatusOffset <= kMaxKeywordStatusOffset;
  mAddKeywordsLine = mGrowKeywords = mKeywordsRewritten = mSummaryInvalid = false;
}

void nsCompactMessageRewriter::WriteKeywordsLine(const std::string& aKeywords, std::string& aOut) {
  const size_t room = kKeywordsLineLength - (sizeof(kKeywordsPrefix) - 1) - 1;  // the 80 blanks
  if (aKeywords.size() <= room) {
    std::string line = kKeywordsPrefix + aKeywords;
    line.append(room - aKeywords.size(), ' ');
    line += '\n';
    aOut += line;
    return;
  }
  aOut += kKeywordsPrefix + aKeywords + "\n";
  aOut.append(kPaddingLineLength - 1, ' ');
  aOut += '\n';
}

void nsCompactMessageRewriter::WriteWrappedKeywords(const std::string& aKeywords, std::string& aOut) {
  size_t lineStart = 0;
  aOut += kKeywordsPrefix;
  for (size_t i = 0; i < aKeywords.size(); ++i) {
    if (aKeywords[i] != ' ' || i - lineStart <= kKeywordsWrapColumn) continue;
    // The blank the line is cut at begins the next line.
    aOut.append(aKeywords, lineStart, i - lineStart);
    aOut += '\n';
    lineStart = i;
  }
  aOut.append(aKeywords, lineStart, std::string::npos);
  aOut += '\n';
  aOut.append(kPaddingLineLength - 1, ' ');
  aOut += '\n';
}

nsresult nsCompactMessageRewriter::WriteBlock(const char* aData, uint32_t aLength, std::string& aOut) {
  if (!aData && aLength) return NS_ERROR_NULL_POINTER;
  if (aLength > kBlockSize) return NS_ERROR_INVALID_ARG;
  uint32_t blockOffset = 0;
  if (mStartOfMessage) {
    mStartOfMessage = false;
    if (mCheckKeywords && mStatusOffset + 16 > aLength) mCheckKeywords = false;
    if (mCheckKeywords && BeginsWith(aData, aLength, mStatusOffset, kStatusHeader)) {
      if (Contains(aData, aLength, kKeywordsHeader)) mGrowKeywords = mFacts.growKeywords;
      else mAddKeywordsLine = true;
    }
    mCheckKeywords = false;

    if (mNeedStatusLine) {
      mNeedStatusLine = false;
      if (BeginsWith(aData, aLength, 0, "From ")) {
        blockOffset = NextLine(aData, aLength, 0);
        aOut.append(aData, blockOffset);
        mStatusOffset = blockOffset;
        std::string lines;
        StatusLines(mFacts.flags, lines);
        aOut += lines;
        mAddedHeaderSize += int32_t(lines.size());
      } else {
        mSummaryInvalid = true;
      }
    }

    std::string keywords = SafeKeywords(mFacts.keywords);
    if (mAddKeywordsLine) {
      mAddKeywordsLine = false;
      blockOffset = PastStatusLines(aData, aLength, mStatusOffset);
      aOut.append(aData, blockOffset);
      size_t before = aOut.size();
      WriteKeywordsLine(keywords, aOut);
      mAddedHeaderSize += int32_t(aOut.size() - before);
    } else if (mGrowKeywords) {
      mGrowKeywords = false;
      uint32_t keywordStart = PastStatusLines(aData, aLength, mStatusOffset);
      uint32_t end = keywordStart;
      if (BeginsWith(aData, aLength, end, kKeywordsHeader)) {
        end = NextLine(aData, aLength, end);
        while (end < aLength && aData[end] == ' ') end = NextLine(aData, aLength, end);
      }
      aOut.append(aData, keywordStart);
      size_t before = aOut.size();
      WriteWrappedKeywords(keywords, aOut);
      mAddedHeaderSize += int32_t(aOut.size() - before) - int32_t(end - keywordStart);
      mKeywordsRewritten = true;
      blockOffset = end;
    }
  }
  aOut.append(aData + blockOffset, aLength - blockOffset);
  return NS_OK;
}

// The local folder compactor.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <thread>
#include "nsIDBFolderInfo.h"
#include "nsIInputStream.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgStatusFeedback.h"
#include "nsImapMoveCoalescer.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsPosixFile.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(CompactLog, "MsgCompact")

namespace {
// Written in blocks of this size; the disk is asked to start writing
// every few of them, so the final flush finds little left to do.
constexpr size_t kStoreWriteSize = 1 << 20;
constexpr uint64_t kWritebackStep = 8 << 20;

// The store about to be replaced, held open across the swap: renaming over
// the last name of a file frees its blocks and cached pages there and then,
// most of a second for a gigabyte. Held open, the file goes with its last
// descriptor instead, closed on a thread of its own once the new store is
// in place, so the folder does not wait for it.
int HoldReplacedStore(const std::string& aPath) { return open(aPath.c_str(), O_RDONLY | O_CLOEXEC); }

void ReleaseReplacedStore(int aFd) {
  if (aFd < 0) return;
  try {
    std::thread([aFd] { close(aFd); }).detach();
  } catch (const std::system_error&) {
    close(aFd);
  }
}
}  // namespace

NS_IMPL_ISUPPORTS(nsFolderCompactState, nsIMsgFolderCompactor, nsIStreamListener, nsIRequestObserver,
                  nsICopyMessageStreamListener, nsIUrlListener)

nsFolderCompactState::~nsFolderCompactState() {
  if (NS_FAILED(mStatus)) CleanupTempFiles();
}

void nsFolderCompactState::CleanupTempFiles() {
  std::string temp = mStore ? mStore->TempPath() : std::string();
  mStore = nullptr;  // removes the new store
  mOut.clear();
  if (mNewDB) {
    mNewDB->ForceClosed();
    mNewDB = nullptr;
  }
  if (!temp.empty()) tw::RemovePath((temp + ".msf").c_str());
}

void nsFolderCompactState::ReleaseFolderLock() {
  if (!mFolder) return;
  PRBool held = PR_FALSE;
  nsISupports* holder = static_cast<nsIMsgFolderCompactor*>(this);
  if (NS_SUCCEEDED(mFolder->TestSemaphore(holder, &held)) && held) mFolder->ReleaseSemaphore(holder);
}

void nsFolderCompactState::ShowStatus(const char* aName) {
  if (!mMsgWindow || !mFolder) return;
  nsString text;
  mFolder->GetStringWithFolderNameFromBundle(aName, text);
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  mMsgWindow->GetStatusFeedback(getter_AddRefs(feedback));
  if (feedback && !text.IsEmpty()) feedback->ShowStatusString(text);
}

void nsFolderCompactState::ShowProgress() {
  if (!mMsgWindow || mKeys.empty()) return;
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  mMsgWindow->GetStatusFeedback(getter_AddRefs(feedback));
  if (feedback) feedback->ShowProgress(int32_t(100 * int64_t(mCurIndex) / int64_t(mKeys.size())));
}

NS_IMETHODIMP nsFolderCompactState::Compact(nsIMsgFolder* aFolder, PRBool aOfflineStore, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolder);
  // An IMAP folder compacts on its server.
  if (!aOfflineStore && !mCompactingOfflineNow && MsgFolderIsImap(aFolder)) return aFolder->Compact(this, aMsgWindow);
  mMsgWindow = aMsgWindow;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (local) {
    // A summary that is missing or out of date is rebuilt from the mbox
    // first; the compaction starts again once that is done.
    rv = local->GetDatabaseWOReparse(getter_AddRefs(db));
    bool stale = rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
    // Once per folder: a rebuild that leaves the summary stale again ends it.
    if (stale && mRebuiltFolder != aFolder) {
      mRebuiltFolder = aFolder;
      mFolder = aFolder;
      mParsingFolder = true;
      mSelf = this;
      db = nullptr;
      rv = local->GetDatabaseWithReparse(this, aMsgWindow, getter_AddRefs(db));
      if (rv == NS_ERROR_NOT_INITIALIZED) return NS_OK;  // being rebuilt: we hear when it is done
      mParsingFolder = false;
      nsRefPtr<nsFolderCompactState> grip = mSelf.forget();
      if (NS_SUCCEEDED(rv) && db) return Compact(aFolder, aOfflineStore, aMsgWindow);
      PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) summary rebuild did not start: %x", this, unsigned(rv)));
      aFolder->NotifyCompactCompleted();
      if (mCompactAll) CompactNextFolder();
      return rv;
    }
  } else {
    rv = aFolder->GetMsgDatabase(aMsgWindow, getter_AddRefs(db));
  }
  if (NS_FAILED(rv) || !db) {
    aFolder->NotifyCompactCompleted();
    if (mCompactAll) CompactNextFolder();
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  if (!valid) {
    // A summary that no longer matches its store is rebuilt first.
    aFolder->NotifyCompactCompleted();
    return mCompactAll ? CompactNextFolder() : NS_OK;
  }
  nsCOMPtr<nsILocalFile> path;
  rv = aFolder->GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCString baseURI;
  rv = aFolder->GetBaseMessageURI(baseURI);
  if (NS_FAILED(rv)) return rv;
  rv = Init(aFolder, baseURI, db, path, aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  PRBool locked = PR_FALSE;
  aFolder->GetLocked(&locked);
  if (locked) {
    aFolder->NotifyCompactCompleted();
    aFolder->ThrowAlertMsg("compactFolderDeniedLock", aMsgWindow);
    CleanupTempFiles();
    return mCompactAll ? CompactNextFolder() : NS_OK;
  }
  aFolder->AcquireSemaphore(static_cast<nsIMsgFolderCompactor*>(this));
  return StartCopying();
}

nsresult nsFolderCompactState::Init(nsIMsgFolder* aFolder, const nsACString& aBaseURI, nsIMsgDatabase* aDB,
                                    nsILocalFile* aPath, nsIMsgWindow* aMsgWindow) {
  mFolder = aFolder;
  mBaseMessageUri = aBaseURI;
  mSourceDB = aDB;
  mMsgWindow = aMsgWindow;
  mStoreSize = 0;
  mWritebackStart = 0;
  mOut.clear();
  mOut.reserve(kStoreWriteSize + 2 * nsCompactMessageRewriter::kBlockSize);
  mSummaryInvalid = false;
  mStartOfMessage = true;
  nsCString mboxPath;
  nsresult rv = aPath->GetNativePath(mboxPath);
  if (NS_FAILED(rv)) return rv;
  // The new store goes beside the old one, exclusively created, 0600.
  mStore = std::make_unique<tw::AtomicFileWriter>();
  rv = mStore->Open(mboxPath.get(), 0600);
  if (NS_FAILED(rv)) {
    aFolder->ThrowAlertMsg("compactFolderWriteFailed", aMsgWindow);
    mStatus = rv;
    return rv;
  }
  rv = NS_NewNativeLocalFile(nsCString(mStore->TempPath().c_str()), PR_TRUE, getter_AddRefs(mTempFile));
  if (NS_FAILED(rv)) return mStatus = rv;
  mKeys.clear();
  mNewOffsets.clear();
  mNewKeys.clear();
  if (mOfflineStore) {
    // The folder's own summary stays; only its offline messages are kept.
    rv = aDB->ListAllOfflineMsgs(&mKeys);
    if (NS_FAILED(rv)) return mStatus = rv;
    mCurIndex = 0;
    rv = GetMessageServiceFromURI(mBaseMessageUri, getter_AddRefs(mMessageService));
    if (NS_FAILED(rv)) mStatus = rv;
    return rv;
  }
  rv = aDB->ListAllKeys(&mKeys);
  if (NS_FAILED(rv)) return mStatus = rv;
  nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return mStatus = rv;
  rv = dbService->OpenMailDBFromFile(mTempFile, PR_TRUE, PR_FALSE, getter_AddRefs(mNewDB));
  if (rv == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE || rv == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING)
    rv = dbService->OpenMailDBFromFile(mTempFile, PR_TRUE, PR_TRUE, getter_AddRefs(mNewDB));
  if (NS_FAILED(rv)) return mStatus = rv;
  mCurIndex = 0;
  rv = GetMessageServiceFromURI(mBaseMessageUri, getter_AddRefs(mMessageService));
  if (NS_FAILED(rv)) mStatus = rv;
  return rv;
}

nsresult nsFolderCompactState::StartCopying() {
  if (mOfflineStore) {
    if (mKeys.empty() || mCurIndex != 0) return FinishOfflineCompaction();
    ShowStatus("compactingFolder");
    mSelf = this;
    return CopyNextOfflineMessage();
  }
  if (mKeys.empty()) return FinishCompaction();
  ShowStatus("compactingFolder");
  mSelf = this;
  nsresult rv = mMessageService->CopyMessages(uint32_t(mKeys.size()), mKeys.data(), mFolder, this, PR_FALSE, nullptr,
                                              mMsgWindow, nullptr);
  if (NS_FAILED(rv)) {
    mStatus = rv;
    mFolder->NotifyCompactCompleted();
    ReleaseFolderLock();
    CleanupTempFiles();
    mSelf = nullptr;
  }
  return rv;
}

NS_IMETHODIMP nsFolderCompactState::Init(nsIMsgFolder*, nsICopyMessageListener*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP nsFolderCompactState::StartMessage() {
  if (!mStore || !mStore->IsOpen()) return NS_ERROR_FAILURE;
  mStartOfNewMsg = uint32_t(mStoreSize);
  mStartOfMessage = true;
  return NS_OK;
}

NS_IMETHODIMP nsFolderCompactState::EndMessage(nsMsgKey) { return NS_OK; }

nsresult nsFolderCompactState::Wrote(size_t aAdded) {
  // Keys are 32-bit offsets into the store: a store that would outgrow
  // them is not written at all.
  if (mStoreSize + aAdded > mMaxStoreSize) {
    PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) new store would pass %llu bytes", this,
                                          static_cast<unsigned long long>(mMaxStoreSize)));
    mOut.clear();
    return NS_ERROR_FILE_TOO_BIG;
  }
  mStoreSize += aAdded;
  return mOut.size() >= kStoreWriteSize ? FlushOut() : NS_OK;
}

nsresult nsFolderCompactState::FlushOut() {
  if (mOut.empty()) return NS_OK;
  nsresult rv = mStore ? mStore->Write(mOut) : NS_ERROR_FAILURE;
  mOut.clear();
  if (NS_FAILED(rv)) {
    if (mFolder) mFolder->ThrowAlertMsg("compactFolderWriteFailed", mMsgWindow);
    return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
#ifdef __linux__
  if (mStoreSize - mWritebackStart >= kWritebackStep) {
    // Only starts the writing; the commit's sync still waits for all of it.
    sync_file_range(mStore->Fd(), off_t(mWritebackStart), off_t(mStoreSize - mWritebackStart), SYNC_FILE_RANGE_WRITE);
    mWritebackStart = mStoreSize;
  }
#endif
  return NS_OK;
}

NS_IMETHODIMP nsFolderCompactState::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream,
                                                    uint32_t, uint32_t aCount) {
  if (!mStore || !mStore->IsOpen() || !aStream) return NS_ERROR_FAILURE;
  if (mStartOfMessage) {
    mStartOfMessage = false;
    // Single-message copies into an offline store come without StartMessage.
    mStartOfNewMsg = uint32_t(mStoreSize);
    mCurSrcHdr = nullptr;
    if (mCurIndex >= 0 && size_t(mCurIndex) < mKeys.size() && mSourceDB)
      mSourceDB->GetMsgHdrForKey(mKeys[mCurIndex], getter_AddRefs(mCurSrcHdr));
    nsCompactMessageFacts facts;
    if (mCurSrcHdr) {
      mCurSrcHdr->GetFlags(&facts.flags);
      mCurSrcHdr->GetStatusOffset(&facts.statusOffset);
      char* keywords = nullptr;
      mCurSrcHdr->GetStringProperty("keywords", &keywords);
      if (keywords) facts.keywords.Assign(keywords);
      NS_Free(keywords);
      uint32_t grow = 0;
      mCurSrcHdr->GetUint32Property("growKeywords", &grow);
      facts.growKeywords = grow != 0;
    }
    // An offline store keeps its messages byte for byte: the summary's
    // sizes of them are not rewritten, so no line may be added.
    mRewriter.StartMessage(mCurSrcHdr && !mOfflineStore ? &facts : nullptr);
    uint32_t size = nsCompactMessageRewriter::kBlockSize;
    if (mCurSrcHdr) mCurSrcHdr->GetMessageSize(&size);
    mFirstBlockLength = std::min<uint32_t>(std::max<uint32_t>(size, 1), nsCompactMessageRewriter::kBlockSize);
    mFirstBlock.clear();
    mFirstBlockDone = false;
  }
  // The stream's own buffer is read in place where it lends it; the bytes
  // are copied once, into the new store's block.
  TakeState take{this, NS_OK};
  uint32_t taken = 0;
  nsresult rv = aStream->ReadSegments(TakeSegment, &take, aCount, &taken);
  if (rv != NS_ERROR_NOT_IMPLEMENTED) {
    if (NS_FAILED(take.status)) return take.status;
    if (NS_FAILED(rv)) return rv;
    return taken == aCount ? NS_OK : NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  }
  mReadBuffer.resize(nsCompactMessageRewriter::kBlockSize);
  char* const buffer = mReadBuffer.data();
  while (aCount > 0) {
    uint32_t want = std::min<uint32_t>(aCount, nsCompactMessageRewriter::kBlockSize), got = 0;
    rv = aStream->Read(buffer, want, &got);
    if (NS_FAILED(rv)) return rv;
    if (!got) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
    aCount -= got;
    rv = Take(buffer, got);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

nsresult nsFolderCompactState::TakeSegment(nsIInputStream*, void* aClosure, const char* aData, uint32_t,
                                           uint32_t aCount, uint32_t* aTaken) {
  auto* take = static_cast<TakeState*>(aClosure);
  *aTaken = 0;
  take->status = take->self->Take(aData, aCount);
  if (NS_FAILED(take->status)) return take->status;
  *aTaken = aCount;
  return NS_OK;
}

nsresult nsFolderCompactState::Take(const char* aData, uint32_t aLength) {
  if (mFirstBlockDone) return Rewrite(aData, aLength);
  if (mFirstBlock.empty() && aLength >= mFirstBlockLength) {
    // The first block came whole: no need to gather it.
    mFirstBlockDone = true;
    nsresult rv = Rewrite(aData, mFirstBlockLength);
    if (NS_SUCCEEDED(rv) && aLength > mFirstBlockLength)
      rv = Rewrite(aData + mFirstBlockLength, aLength - mFirstBlockLength);
    return rv;
  }
  mFirstBlock.append(aData, aLength);
  return mFirstBlock.size() >= mFirstBlockLength ? FlushFirstBlock() : NS_OK;
}

nsresult nsFolderCompactState::Rewrite(const char* aData, uint32_t aLength) {
  while (aLength) {
    uint32_t n = std::min<uint32_t>(aLength, nsCompactMessageRewriter::kBlockSize);
    size_t before = mOut.size();
    nsresult rv = mRewriter.WriteBlock(aData, n, mOut);
    if (NS_SUCCEEDED(rv)) rv = Wrote(mOut.size() - before);
    if (NS_FAILED(rv)) return rv;
    if (mRewriter.SummaryInvalid()) mSummaryInvalid = true;
    aData += n;
    aLength -= n;
  }
  return NS_OK;
}

// The first block goes through whole, then what came after it.
nsresult nsFolderCompactState::FlushFirstBlock() {
  if (mFirstBlockDone) return NS_OK;
  mFirstBlockDone = true;
  std::string gathered;
  gathered.swap(mFirstBlock);
  uint32_t first = std::min<uint32_t>(uint32_t(gathered.size()), mFirstBlockLength);
  nsresult rv = Rewrite(gathered.data(), first);
  if (NS_SUCCEEDED(rv) && gathered.size() > first)
    rv = Rewrite(gathered.data() + first, uint32_t(gathered.size() - first));
  return rv;
}

NS_IMETHODIMP nsFolderCompactState::EndCopy(nsISupports*, nsresult) {
  if (mCurIndex < 0 || size_t(mCurIndex) >= mKeys.size()) return NS_OK;
  // A message shorter than its summary says ends before its first block.
  if (!mStartOfMessage && NS_FAILED(FlushFirstBlock())) return NS_MSG_ERROR_WRITING_MAIL_FOLDER;
  if (mCurSrcHdr && mNewDB) {
    nsCOMPtr<nsIMsgDBHdr> newHdr;
    mNewDB->CopyHdrFromExistingHdr(mStartOfNewMsg, mCurSrcHdr, PR_FALSE, getter_AddRefs(newHdr));
    if (newHdr) {
      mNewKeys.push_back(mStartOfNewMsg);
      if (mRewriter.StatusOffset()) newHdr->SetStatusOffset(mRewriter.StatusOffset());
      if (int32_t added = mRewriter.AddedHeaderSize()) {
        uint32_t size = 0;
        newHdr->GetMessageSize(&size);
        newHdr->SetMessageSize(uint32_t(int64_t(size) + added));
      }
      if (mRewriter.KeywordsRewritten()) newHdr->SetUint32Property("growKeywords", 0);
    }
  }
  mCurSrcHdr = nullptr;
  ++mCurIndex;
  mStartOfMessage = true;
  ShowProgress();
  return NS_OK;
}

NS_IMETHODIMP nsFolderCompactState::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

nsresult nsFolderCompactState::CopyNextOfflineMessage() {
  nsCString uri(mBaseMessageUri);
  uri.Append('#');
  uri.AppendInt(int32_t(mKeys[mCurIndex]));
  nsresult rv = mMessageService->CopyMessage(uri.get(), this, PR_FALSE, nullptr, mMsgWindow, nullptr);
  if (NS_FAILED(rv)) {
    mStatus = rv;
    EndRun();
  }
  return rv;
}

NS_IMETHODIMP nsFolderCompactState::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) {
  nsRefPtr<nsFolderCompactState> kungFuDeathGrip = this;
  if (mOfflineStore) {
    // The folder stays locked until the new store is in place.
    if (NS_SUCCEEDED(aStatus) && !mStartOfMessage) aStatus = FlushFirstBlock();
    if (NS_FAILED(aStatus) || mCurIndex < 0 || size_t(mCurIndex) >= mKeys.size()) {
      mStatus = NS_FAILED(aStatus) ? aStatus : NS_ERROR_FAILURE;
      EndRun();
      return NS_OK;
    }
    mNewOffsets.emplace_back(mKeys[mCurIndex], mStartOfNewMsg);
    ShowProgress();
    ++mCurIndex;
    mStartOfMessage = true;
    if (size_t(mCurIndex) < mKeys.size()) {
      CopyNextOfflineMessage();
      return NS_OK;
    }
    FinishOfflineCompaction();
    mSelf = nullptr;
    return NS_OK;
  }
  if (NS_FAILED(aStatus)) {
    mStatus = aStatus;
    EndRun();
    return NS_OK;
  }
  if (NS_FAILED(EndCopy(nullptr, NS_OK))) {
    mStatus = NS_MSG_ERROR_WRITING_MAIL_FOLDER;
    EndRun();
    return NS_OK;
  }
  if (size_t(mCurIndex) == mKeys.size()) {
    FinishCompaction();
  } else {
    mStatus = NS_ERROR_FAILURE;  // the copy ended early
    EndRun();
  }
  mSelf = nullptr;
  return NS_OK;
}

// A run that cannot finish: the folder keeps its old store and summary.
void nsFolderCompactState::EndRun() {
  if (mFolder) mFolder->NotifyCompactCompleted();
  CleanupTempFiles();
  ReleaseFolderLock();
  mSelf = nullptr;
}

nsresult nsFolderCompactState::FinishCompaction() {
  nsresult rv = NS_OK;
  if (!mStore) return NS_ERROR_FAILURE;
  std::string tempSummary = mStore->TempPath() + ".msf";
  nsCOMPtr<nsILocalFile> path;
  nsCOMPtr<nsILocalFile> oldSummary;
  nsCString oldSummaryPath;
  rv = FlushOut();
  if (NS_SUCCEEDED(rv)) rv = mFolder->GetFilePath(getter_AddRefs(path));
  if (NS_SUCCEEDED(rv)) rv = GetSummaryFileLocation(path, getter_AddRefs(oldSummary));
  if (NS_SUCCEEDED(rv)) rv = oldSummary->GetNativePath(oldSummaryPath);
  // The copy's buffers are not needed again.
  std::string().swap(mOut);
  std::vector<char>().swap(mReadBuffer);
  // The old summary is closed before the new one is threaded; its file
  // stays as it is until the swap. What it held only in memory goes to the
  // file first (nothing is written when it is clean), so a run that fails
  // from here on reopens it as the user left it; if that commit fails, the
  // run stops with the summary still open.
  if (NS_SUCCEEDED(rv) && mSourceDB) rv = mSourceDB->Commit(nsMsgDBCommitType::kLargeCommit);
  nsCOMPtr<nsIDBFolderInfo> transferInfo;
  if (NS_SUCCEEDED(rv)) mFolder->GetDBTransferInfo(getter_AddRefs(transferInfo));
  if (NS_SUCCEEDED(rv)) {
    mCurSrcHdr = nullptr;
    mSourceDB = nullptr;
    mFolder->ForceDBClosed();
  }
  if (NS_SUCCEEDED(rv)) rv = ThreadNewHeaders();
  // The new summary goes to disk before anything old is touched, already
  // with the folder's properties and nothing expunged: once in place it
  // need not be opened and committed again.
  if (NS_SUCCEEDED(rv) && mNewDB) {
    nsCOMPtr<nsIDBFolderInfo> newInfo;
    mNewDB->GetDBFolderInfo(getter_AddRefs(newInfo));
    if (newInfo) {
      if (transferInfo) newInfo->InitFromPropertyCopy(transferInfo);
      newInfo->SetExpungedBytes(0);
    }
    mNewDB->SetSummaryValid(PR_TRUE);
    // Committed on its own: closing does not say whether the commit worked.
    rv = mNewDB->Commit(nsMsgDBCommitType::kSessionCommit);
    if (NS_SUCCEEDED(rv)) rv = mNewDB->Close(PR_FALSE);
    mNewDB = nullptr;
  }
  if (NS_SUCCEEDED(rv) && !tempSummary.empty()) rv = tw::SyncParentDirectory(tempSummary);
  if (NS_FAILED(rv)) {
    PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) new summary not written: %x", this, unsigned(rv)));
    mStatus = rv;
    EndRun();
    return rv;
  }

  // The store in one step: flushed, renamed over the old one, the
  // directory flushed. Until then the old files stand as they were.
  int replaced = HoldReplacedStore(mStore->TargetPath());
  rv = mStore->Commit();
  mStore = nullptr;
  ReleaseReplacedStore(replaced);
  if (NS_FAILED(rv)) {
    PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) new store not put in place: %x", this, unsigned(rv)));
    mStatus = rv;
    tw::RemovePath(tempSummary.c_str());
    ReleaseFolderLock();
    mFolder->NotifyCompactCompleted();
    return rv;
  }
  bool summaryInPlace = tw::RenamePath(tempSummary.c_str(), oldSummaryPath.get()) == 0 &&
                        NS_SUCCEEDED(tw::SyncParentDirectory(oldSummaryPath.get()));
  ReleaseFolderLock();
  if (!summaryInPlace || mSummaryInvalid) {
    // The store is new, the summary is not: mark it so it is rebuilt.
    tw::RemovePath(tempSummary.c_str());
    nsCOMPtr<nsIMsgDatabase> db;
    mFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    if (db) {
      db->SetSummaryValid(PR_FALSE);
      db->ForceClosed();
    }
  }
  mFolder->NotifyCompactCompleted();
  if (mCompactAll) return CompactNextFolder();
  ShowStatus("doneCompacting");
  return NS_OK;
}

nsresult nsFolderCompactState::ThreadNewHeaders() {
  if (!mNewDB) return NS_OK;
  for (nsMsgKey key : mNewKeys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsresult rv = mNewDB->CreateNewHdr(key, getter_AddRefs(hdr));
    if (NS_SUCCEEDED(rv)) rv = mNewDB->AddNewHdrToDB(hdr, PR_TRUE);
    if (NS_FAILED(rv)) return rv;
  }
  mNewKeys = nsMsgKeyArray();
  return NS_OK;
}

nsresult nsFolderCompactState::FinishOfflineCompaction() {
  nsresult rv = mStore ? FlushOut() : NS_ERROR_FAILURE;
  if (NS_SUCCEEDED(rv)) {
    int replaced = HoldReplacedStore(mStore->TargetPath());
    rv = mStore->Commit();
    ReleaseReplacedStore(replaced);
  }
  mStore = nullptr;
  if (NS_FAILED(rv)) {
    // The old store stands, and so do the offsets that point into it.
    PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) new offline store not put in place: %x", this, unsigned(rv)));
    mStatus = rv;
    EndRun();
    return rv;
  }
  if (mSourceDB) {
    for (const auto& moved : mNewOffsets) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_SUCCEEDED(mSourceDB->GetMsgHdrForKey(moved.first, getter_AddRefs(hdr))) && hdr)
        hdr->SetMessageOffset(moved.second);
    }
    nsCOMPtr<nsIDBFolderInfo> folderInfo;
    mSourceDB->GetDBFolderInfo(getter_AddRefs(folderInfo));
    if (folderInfo) folderInfo->SetExpungedBytes(0);
    mSourceDB->SetSummaryValid(PR_TRUE);
    mSourceDB->Commit(1);
  }
  mFolder->UpdateSummaryTotals(PR_TRUE);
  ReleaseFolderLock();
  if (mMsgWindow) {
    nsCOMPtr<nsIMsgStatusFeedback> feedback;
    mMsgWindow->GetStatusFeedback(getter_AddRefs(feedback));
    if (feedback) feedback->ShowStatusString(EmptyString());
  }
  if (mCompactAll) return CompactNextFolder();
  return NS_OK;
}

nsresult nsFolderCompactState::CompactNextFolder() {
  ++mFolderIndex;
  uint32_t count = 0;
  if (mFolderArray) mFolderArray->Count(&count);
  if (mFolderIndex == count) {
    if (!mCompactOfflineAlso) {
      ShowStatus("doneCompacting");
      return NS_OK;
    }
    mCompactingOfflineNow = true;
    nsCOMPtr<nsIMsgFolder> last;
    if (count) mFolderArray->QueryElementAt(count - 1, NS_GET_IID(nsIMsgFolder), getter_AddRefs(last));
    if (last) last->CompactAllOfflineStores(mMsgWindow, mOfflineFolderArray);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgFolder> next;
  if (mFolderIndex < count) mFolderArray->QueryElementAt(mFolderIndex, NS_GET_IID(nsIMsgFolder), getter_AddRefs(next));
  if (!next) {
    ShowStatus("doneCompacting");
    return NS_OK;
  }
  return Compact(next, mCompactingOfflineNow, mMsgWindow);
}

NS_IMETHODIMP nsFolderCompactState::CompactAll(nsISupportsArray* aFolders, nsIMsgWindow* aMsgWindow,
                                               PRBool aCompactOfflineAlso, nsISupportsArray* aOfflineFolders) {
  mMsgWindow = aMsgWindow;
  if (aFolders) {
    mFolderArray = aFolders;
  } else {
    mFolderArray = aOfflineFolders;
    mCompactingOfflineNow = true;
    aOfflineFolders = nullptr;
  }
  if (!mFolderArray) return NS_ERROR_NULL_POINTER;
  mCompactAll = true;
  mCompactOfflineAlso = aCompactOfflineAlso;
  if (aCompactOfflineAlso) mOfflineFolderArray = aOfflineFolders;
  mFolderIndex = 0;
  nsCOMPtr<nsIMsgFolder> first;
  nsresult rv = mFolderArray->QueryElementAt(0, NS_GET_IID(nsIMsgFolder), getter_AddRefs(first));
  if (NS_FAILED(rv) || !first) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return Compact(first, mCompactingOfflineNow, aMsgWindow);
}

NS_IMETHODIMP nsFolderCompactState::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsFolderCompactState::OnStopRunningUrl(nsIURI*, nsresult aStatus) {
  nsRefPtr<nsFolderCompactState> grip = this;
  if (mParsingFolder) {
    mParsingFolder = false;
    mSelf = nullptr;
    if (NS_SUCCEEDED(aStatus) && mFolder) {
      nsCOMPtr<nsIMsgFolder> folder = mFolder;
      Compact(folder, mCompactingOfflineNow, mMsgWindow);
      return NS_OK;
    }
    PR_LOG(CompactLog(), PR_LOG_WARNING, ("(%p) summary rebuild failed: %x", this, unsigned(aStatus)));
    if (mFolder) mFolder->NotifyCompactCompleted();
  }
  if (mCompactAll) CompactNextFolder();
  return NS_OK;
}
