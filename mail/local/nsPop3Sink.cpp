#include "nsPop3Sink.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsLocalUtils.h"
#include "nsLog.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsParseMailbox.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(Pop3SinkLog, "POP3")
#define SINKLOG(args) PR_LOG(Pop3SinkLog(), PR_LOG_ALWAYS, args)

namespace {
// Bytes gathered before a write to the file.
constexpr size_t kWriteChunk = 64 * 1024;

nsresult ErrnoResult(int aErr) {
  return aErr == ENOSPC || aErr == EDQUOT ? NS_ERROR_FILE_NO_DEVICE_SPACE : NS_ERROR_FAILURE;
}

nsresult WriteAll(int aFd, const char* aData, size_t aLength) {
  while (aLength) {
    ssize_t n = ::write(aFd, aData, aLength);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrnoResult(errno);
    }
    aData += n;
    aLength -= size_t(n);
  }
  return NS_OK;
}

int64_t FileSize(int aFd) {
  struct stat st;
  return fstat(aFd, &st) == 0 ? int64_t(st.st_size) : -1;
}
}  // namespace

NS_IMPL_ISUPPORTS(nsPop3Sink, nsIPop3Sink)

nsPop3Sink::nsPop3Sink() = default;

nsPop3Sink::~nsPop3Sink() {
  CloseFiles();
  RemoveTempFile();
  ReleaseFolder();
}

NS_IMETHODIMP nsPop3Sink::GetUserAuthenticated(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mPopServer) return NS_ERROR_NULL_POINTER;
  return mPopServer->GetAuthenticated(aResult);
}

NS_IMETHODIMP nsPop3Sink::SetUserAuthenticated(PRBool aAuthenticated) {
  mAuthenticated = aAuthenticated;
  if (!mPopServer) return NS_ERROR_NULL_POINTER;
  mPopServer->SetAuthenticated(aAuthenticated);
  if (aAuthenticated) {
    nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(mPopServer);
    if (!server) return NS_ERROR_UNEXPECTED;
    return server->StorePassword();
  }
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetMailAccountURL(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mAccountUrl.IsEmpty() ? nullptr : ToNewCString(mAccountUrl);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetMailAccountURL(const char* aUrl) {
  if (aUrl) mAccountUrl.Assign(aUrl);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetBuildMessageUri(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mBuildMessageUri;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetBuildMessageUri(PRBool aBuild) {
  mBuildMessageUri = aBuild;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetMessageUri(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mMessageUri.IsEmpty()) return NS_ERROR_FAILURE;
  *aResult = ToNewCString(mMessageUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetMessageUri(const char* aUri) {
  NS_ENSURE_ARG_POINTER(aUri);
  mMessageUri.Assign(aUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetBaseMessageUri(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mBaseMessageUri.IsEmpty()) return NS_ERROR_FAILURE;
  *aResult = ToNewCString(mBaseMessageUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetBaseMessageUri(const char* aUri) {
  NS_ENSURE_ARG_POINTER(aUri);
  mBaseMessageUri.Assign(aUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::BeginMailDelivery(PRBool aUidlDownload, nsIMsgWindow*, PRBool* aStarted) {
  NS_ENSURE_ARG_POINTER(aStarted);
  *aStarted = PR_FALSE;
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(mPopServer);
  if (!server || !mFolder) return NS_ERROR_UNEXPECTED;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (am) {
    nsCOMPtr<nsIMsgAccount> account;
    am->FindAccountForServer(server, getter_AddRefs(account));
    if (account) account->GetKey(mAccountKey);
  }

  PRBool locked = PR_FALSE;
  mFolder->GetLocked(&locked);
  if (locked) return NS_MSG_FOLDER_BUSY;
  rv = mFolder->AcquireSemaphore(static_cast<nsIPop3Sink*>(this));
  if (NS_FAILED(rv)) return rv;
  mHoldsLock = true;

  nsCOMPtr<nsILocalFile> path;
  rv = mFolder->GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv) || !path) {
    ReleaseFolder();
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  nsCString native;
  path->GetNativePath(native);
  mInboxPath = native.get();

  // The summary must describe the file as it is now: a missing one is
  // made only for an empty (or new) Inbox.
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (local) rv = local->GetDatabaseWOReparse(getter_AddRefs(mDatabase));
  if (!mDatabase) {
    struct stat st;
    if (stat(mInboxPath.c_str(), &st) == 0 && st.st_size > 0) {
      ReleaseFolder();
      return NS_FAILED(rv) ? rv : NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
    nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (dbService) rv = dbService->OpenFolderDB(mFolder, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
    if (!mDatabase) {
      ReleaseFolder();
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
  }

  mInboxFd = ::open(mInboxPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (mInboxFd < 0) {
    rv = ErrnoResult(errno);
    ReleaseFolder();
    return rv;
  }

  PRBool useTemp = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBoolPref("mailnews.downloadToTempFile", &useTemp);
  mTempMode = useTemp;
  if (mTempMode) {
    // Made anew, for this user alone: nothing else may open or plant it.
    nsCOMPtr<nsIFile> tmp;
    rv = GetSpecialDirectoryWithFileName("TmpD", "newmsg", getter_AddRefs(tmp));
    if (NS_SUCCEEDED(rv)) rv = tmp->CreateUnique(nsIFile::NORMAL_FILE_TYPE, 0600);
    nsCString tmpPath;
    if (NS_SUCCEEDED(rv)) rv = tmp->GetNativePath(tmpPath);
    if (NS_SUCCEEDED(rv)) {
      mTempPath = tmpPath.get();
      // CreateUnique left an empty file of ours; open it without following
      // a link that could have replaced it.
      mTempFd = ::open(mTempPath.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (mTempFd < 0) rv = ErrnoResult(errno);
    }
    if (NS_FAILED(rv)) {
      CloseFiles();
      RemoveTempFile();
      ReleaseFolder();
      return rv;
    }
  }
  mWritten = mTempMode ? 0 : FileSize(mInboxFd);
  if (mWritten < 0) {
    CloseFiles();
    RemoveTempFile();
    ReleaseFolder();
    return NS_ERROR_FAILURE;
  }
  mFolder->GetNumNewMessages(PR_FALSE, &mNewAtStart);
  mParser = new nsParseMailMessageState();
  mParser->SetMailDB(mDatabase);
  (void)aUidlDownload;  // no incoming filters run here
  *aStarted = PR_TRUE;
  SINKLOG(("(%p) delivery into %s begins", this, mInboxPath.c_str()));
  return NS_OK;
}

nsresult nsPop3Sink::FlushBuffer() {
  if (mBuffer.empty()) return NS_OK;
  int fd = mTempMode ? mTempFd : mInboxFd;
  if (fd < 0) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv = WriteAll(fd, mBuffer.data(), mBuffer.size());
  mBuffer.clear();
  return rv;
}

nsresult nsPop3Sink::WriteLine(const char* aData, size_t aLength) {
  if ((mTempMode ? mTempFd : mInboxFd) < 0) return NS_ERROR_OUT_OF_MEMORY;
  if (!mTempMode && uint64_t(mWritten) + aLength > kMboxMaxFileSize) return NS_MSG_ERROR_MBOX_TOO_LARGE;
  if (mParser) {
    int32_t status = mParser->ParseFolderLine(aData, uint32_t(aLength));
    if (status < 0) return nsresult(status);
  }
  mBuffer.append(aData, aLength);
  mWritten += int64_t(aLength);
  if (mBuffer.size() >= kWriteChunk) return FlushBuffer();
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::IncorporateBegin(const char* aUidl, nsIURI*, uint32_t aFlags, void** aClosure) {
  NS_ENSURE_ARG_POINTER(aClosure);
  if ((mTempMode ? mTempFd : mInboxFd) < 0) return NS_ERROR_OUT_OF_MEMORY;
  mMsgOffset = mWritten;
  mUidl = aUidl ? aUidl : "";
  nsCString line;
  MboxEnvelopeLine(MboxDateForm::kCtime, "\n", line);
  if (mParser) {
    mParser->Clear();
    // The key is the offset in the Inbox, whichever file is written.
    int64_t key = mTempMode ? FileSize(mInboxFd) : mMsgOffset;
    if (key < 0) return NS_ERROR_FAILURE;
    mParser->SetEnvelopePos(uint32_t(key));
    int32_t status = mParser->StartNewEnvelope(line.get(), line.Length());
    if (status < 0) return nsresult(status);
  }
  mBuffer.append(line.get(), line.Length());
  mWritten += line.Length();
  nsresult rv = NS_OK;
  if (!mAccountKey.IsEmpty()) {
    line.Assign("X-Account-Key: ");
    line.Append(mAccountKey);
    line.Append('\n');
    rv = WriteLine(line.get(), line.Length());
    if (NS_FAILED(rv)) return rv;
  }
  if (aUidl && *aUidl) {
    line.Assign("X-UIDL: ");
    line.Append(aUidl);
    line.Append('\n');
    rv = WriteLine(line.get(), line.Length());
    if (NS_FAILED(rv)) return rv;
  }
  uint32_t status = 0;
  if (aFlags & FLAG_PARTIAL) status |= 0x400;
  if (aFlags & FLAG_SENDER_AUTHED) status |= 0x200;
  MboxStatusLine(status, "\n", line);
  rv = WriteLine(line.get(), line.Length());
  if (NS_SUCCEEDED(rv)) {
    MboxStatus2Line(0, "\n", line);
    rv = WriteLine(line.get(), line.Length());
  }
  if (NS_SUCCEEDED(rv)) rv = WriteLine(kMboxKeysLine, kMboxKeysLineLength);
  if (NS_FAILED(rv)) return rv;
  *aClosure = static_cast<nsIPop3Sink*>(this);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::IncorporateWrite(const char* aBlock, int32_t aLength) {
  if (!aBlock || aLength < 0) return NS_ERROR_INVALID_ARG;
  if (aLength >= 5 && !memcmp(aBlock, "From ", 5)) {
    mLine.assign(1, '>');
    mLine.append(aBlock, size_t(aLength));
    return WriteLine(mLine.data(), mLine.size());
  }
  return WriteLine(aBlock, size_t(aLength));
}

nsresult nsPop3Sink::CopyTempIntoInbox(uint32_t* aKey) {
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  int64_t inboxSize = FileSize(mInboxFd);
  int64_t length = FileSize(mTempFd);
  if (inboxSize < 0 || length < 0) return NS_ERROR_FAILURE;
  if (uint64_t(inboxSize) + uint64_t(length) > kMboxMaxFileSize) return NS_MSG_ERROR_MBOX_TOO_LARGE;
  *aKey = uint32_t(inboxSize);
  char buf[kWriteChunk];
  off_t at = 0;
  while (at < length) {
    ssize_t n = ::pread(mTempFd, buf, sizeof(buf), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return NS_ERROR_FAILURE;
    rv = WriteAll(mInboxFd, buf, size_t(n));
    if (NS_FAILED(rv)) {
      // Nothing of a half-copied message stays in the Inbox.
      if (ftruncate(mInboxFd, inboxSize) != 0) SINKLOG(("(%p) cannot cut the Inbox back", this));
      return rv;
    }
    at += n;
  }
  if (ftruncate(mTempFd, 0) != 0 || lseek(mTempFd, 0, SEEK_SET) < 0) return NS_ERROR_FAILURE;
  mWritten = 0;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::IncorporateComplete(nsIMsgWindow*, int32_t aSize) {
  nsresult rv = WriteLine("\n", 1);
  if (NS_FAILED(rv)) return rv;
  if (aSize == 0 && !mTempMode) {
    rv = FlushBuffer();
    if (NS_FAILED(rv)) return rv;
  }
  uint32_t key = uint32_t(mMsgOffset);
  if (mTempMode) {
    rv = CopyTempIntoInbox(&key);
    if (NS_FAILED(rv)) return rv;
  }
  mMsgOffset = -1;
  if (!mParser) return NS_OK;
  rv = mParser->FinishHeader();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mParser->GetNewMsgHdr(getter_AddRefs(hdr));
  if (!hdr) return NS_OK;
  hdr->SetMessageKey(key);
  if (aSize) hdr->SetUint32Property("onlineSize", uint32_t(aSize));
  if (mBuildMessageUri && !mBaseMessageUri.IsEmpty()) {
    nsCString uri;
    if (NS_SUCCEEDED(MsgBuildLocalMessageUri(mBaseMessageUri, key, uri))) mMessageUri = uri;
  }
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  if (!(flags & 0x1)) {
    hdr->OrFlags(0x10000, &flags);
    mDatabase->AddToNewList(key);
  }
  rv = mDatabase->AddNewHdrToDB(hdr, PR_TRUE);
  if (NS_FAILED(rv)) return rv;
  if (mOnDelivered) mOnDelivered(hdr, mUidl);
  mParser->Clear();
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::IncorporateAbort(PRBool) {
  mBuffer.clear();
  mLine.clear();
  if (mParser) mParser->Clear();
  if (mTempMode) {
    if (mTempFd >= 0 && (ftruncate(mTempFd, 0) != 0 || lseek(mTempFd, 0, SEEK_SET) < 0)) return NS_ERROR_FAILURE;
    mWritten = 0;
  } else if (mMsgOffset >= 0 && mInboxFd >= 0) {
    // Nothing of the part-written message stays in the Inbox.
    if (ftruncate(mInboxFd, mMsgOffset) != 0) return NS_ERROR_FAILURE;
    mWritten = mMsgOffset;
  }
  mMsgOffset = -1;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SyncDeliveredMail() {
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  if (mInboxFd >= 0 && fsync(mInboxFd) != 0) return ErrnoResult(errno);
  if (mDatabase) {
    rv = mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

void nsPop3Sink::CloseFiles() {
  if (mInboxFd >= 0) ::close(mInboxFd);
  if (mTempFd >= 0) ::close(mTempFd);
  mInboxFd = mTempFd = -1;
}

void nsPop3Sink::RemoveTempFile() {
  if (!mTempPath.empty()) ::unlink(mTempPath.c_str());
  mTempPath.clear();
}

void nsPop3Sink::ReleaseFolder() {
  if (mHoldsLock && mFolder) mFolder->ReleaseSemaphore(static_cast<nsIPop3Sink*>(this));
  mHoldsLock = false;
}

NS_IMETHODIMP nsPop3Sink::EndMailDelivery(nsIPop3Protocol*) {
  nsresult rv = FlushBuffer();
  if (NS_SUCCEEDED(rv) && mInboxFd >= 0 && fsync(mInboxFd) != 0) rv = ErrnoResult(errno);
  CloseFiles();
  RemoveTempFile();
  mParser = nullptr;
  if (mDatabase) {
    mDatabase->SetSummaryValid(NS_SUCCEEDED(rv));
    nsresult crv = mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
    if (NS_SUCCEEDED(rv)) rv = crv;
  }
  ReleaseFolder();
  if (mFolder) {
    int32_t now = 0;
    mFolder->GetNumNewMessages(PR_FALSE, &now);
    int32_t count = now + mNumNewMessages - mNewAtStart;
    if (count > 0) {
      mFolder->SetNumNewMessages(count);
      mFolder->SetBiffState(mBiffState);
    }
    mFolder->UpdateSummaryTotals(PR_TRUE);
  }
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (local) local->RefreshSizeOnDisk();
  return rv;
}

NS_IMETHODIMP nsPop3Sink::AbortMailDelivery(nsIPop3Protocol*) {
  if (mMsgOffset >= 0) IncorporateAbort(PR_FALSE);
  // What was delivered whole stays; its summary rows go to disk with it.
  nsresult rv = FlushBuffer();
  CloseFiles();
  RemoveTempFile();
  mParser = nullptr;
  if (mDatabase) {
    mDatabase->SetSummaryValid(NS_SUCCEEDED(rv));
    mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  ReleaseFolder();
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::BiffGetNewMail() { return NS_OK; }

NS_IMETHODIMP nsPop3Sink::SetBiffStateAndUpdateFE(uint32_t aBiffState, int32_t aNumNewMessages, PRBool aNotify) {
  mBiffState = aBiffState;
  if (aNotify && mFolder && aNumNewMessages > 0 && aNumNewMessages != mNumNewMessages && aBiffState == 0) {
    mFolder->SetNumNewMessages(aNumNewMessages);
    mFolder->SetBiffState(0);
  }
  mNumNewMessages = aNumNewMessages;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetSenderAuthedFlag(void*, PRBool aAuthed) {
  mSenderAuthed = aAuthed;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetPopServer(nsIPop3IncomingServer** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mPopServer);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetPopServer(nsIPop3IncomingServer* aServer) {
  mPopServer = aServer;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetFolder(nsIMsgFolder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mFolder);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetFolder(nsIMsgFolder* aFolder) {
  mFolder = aFolder;
  return NS_OK;
}
