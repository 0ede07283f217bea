// Local mail (mbox) summaries: validity against the mbox, batches, and the
// in-place rewrite of a message's status lines.
#include "nsMailDatabase.h"
#include "nsDBFolderInfo.h"
#include "nsMsgHdr.h"
#include "nsMsgOfflineImapOperation.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIInputStream.h"
#include "nsIMsgFolder.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISeekableStream.h"
#include "nsHex.h"
#include "nsLog.h"
#include "nsMsgFileStream.h"
#include "nsMsgUtils.h"

TW_LAZY_LOG_MODULE(MailDBLog, "MailDB")

static const char kOfflineOpsScope[] = "ns:msg:db:row:scope:ops:all";
static const char kOfflineOpsTableKind[] = "ns:msg:db:table:kind:ops";

static int32_t gTimeStampLeeway = 0;
static bool gGotMailPrefs = false;

nsMailDatabase::nsMailDatabase() {}
nsMailDatabase::~nsMailDatabase() {}

NS_IMETHODIMP nsMailDatabase::Open(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB) {
  m_folderFile = aFolderName;
  return nsMsgDatabase::Open(aFolderName, aCreate, aLeaveInvalidDB);
}

NS_IMETHODIMP nsMailDatabase::ForceClosed() {
  if (!FolderIsLocked()) FlushPendingStatusRewrites();
  m_mdbAllOfflineOpsTable = nullptr;
  return nsMsgDatabase::ForceClosed();
}

NS_IMETHODIMP nsMailDatabase::Close(PRBool aForceCommit) {
  if (!FolderIsLocked()) FlushPendingStatusRewrites();
  return nsMsgDatabase::Close(aForceCommit);
}

uint32_t nsMailDatabase::GetCurVersion() { return kMsgDBVersion; }

nsresult nsMailDatabase::GetGlobalPrefs() {
  if (!gGotMailPrefs) {
    gTimeStampLeeway = 0;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    int32_t v = 0;
    if (prefs && NS_SUCCEEDED(prefs->GetIntPref("mail.db_timestamp_leeway", &v))) gTimeStampLeeway = v;
    gGotMailPrefs = true;
  }
  return nsMsgDatabase::GetGlobalPrefs();
}

// For tests: the leeway preference is read once per process.
void TW_MailDBResetPrefs() { gGotMailPrefs = false; }

bool nsMailDatabase::FolderIsLocked() {
  if (!m_folder) return false;
  PRBool locked = false;
  m_folder->GetLocked(&locked);
  return locked;
}

// ---------------------------------------------------------------------------
// Validity.

NS_IMETHODIMP nsMailDatabase::GetSummaryValid(PRBool* aValid) {
  if (!aValid) return NS_ERROR_NULL_POINTER;
  *aValid = false;
  GetGlobalPrefs();
  if (!m_folderFile || !m_dbFolderInfo) return NS_OK;
  PRBool exists = false;
  m_folderFile->Exists(&exists);
  if (!exists) return NS_OK;
  PRInt64 modTime = 0, fileSize = 0;
  uint32_t actualFolderTimeStamp = 0;
  if (NS_SUCCEEDED(m_folderFile->GetLastModifiedTime(&modTime))) actualFolderTimeStamp = uint32_t(modTime / 1000);
  m_folderFile->GetFileSize(&fileSize);
  int32_t numUnread = 0;
  uint32_t folderSize = 0, folderDate = 0, version = 0;
  m_dbFolderInfo->GetNumUnreadMessages(&numUnread);
  m_dbFolderInfo->GetFolderSize(&folderSize);
  m_dbFolderInfo->GetFolderDate(&folderDate);
  m_dbFolderInfo->GetVersion(&version);
  bool dateOk;
  if (gTimeStampLeeway > 0) {
    int64_t diff = int64_t(actualFolderTimeStamp) - int64_t(folderDate);
    if (diff < 0) diff = -diff;
    dateOk = diff <= gTimeStampLeeway;
  } else {
    dateOk = actualFolderTimeStamp == folderDate;
  }
  *aValid = fileSize >= 0 && fileSize <= PRInt64(UINT32_MAX) && uint32_t(fileSize) == folderSize && numUnread >= 0 &&
            version == GetCurVersion() && dateOk;
  return NS_OK;
}

NS_IMETHODIMP nsMailDatabase::SetSummaryValid(PRBool aValid) {
  if (!m_folderFile) return NS_MSG_ERROR_FOLDER_MISSING;
  PRBool exists = false;
  m_folderFile->Exists(&exists);
  if (!exists) return NS_MSG_ERROR_FOLDER_MISSING;
  if (m_dbFolderInfo) {
    if (aValid) {
      PRInt64 modTime = 0, fileSize = 0;
      m_folderFile->GetLastModifiedTime(&modTime);
      m_folderFile->GetFileSize(&fileSize);
      m_dbFolderInfo->SetFolderSize(uint32_t(fileSize));
      m_dbFolderInfo->SetFolderDate(uint32_t(modTime / 1000));
      m_dbFolderInfo->SetVersion(GetCurVersion());
    } else {
      m_dbFolderInfo->SetVersion(0);
    }
  }
  // A mark that never reached the file is not reported as made.
  return Commit(nsMsgDBCommitType::kLargeCommit);
}

nsresult nsMailDatabase::SetFolderInfoValid(nsILocalFile* aFolderName, int32_t aNumNewMessages,
                                            int32_t aNumMessages) {
  if (!aFolderName) return NS_ERROR_NULL_POINTER;
  PRBool exists = false;
  aFolderName->Exists(&exists);
  if (!exists) return NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
  nsCOMPtr<nsILocalFile> summary;
  nsresult rv = GetSummaryFileLocation(aFolderName, getter_AddRefs(summary));
  if (NS_FAILED(rv)) return rv;
  nsMsgDatabase* cached = FindInCache(summary);
  nsCOMPtr<nsIMsgDatabase> holder = dont_AddRef(static_cast<nsIMsgDatabase*>(cached));
  nsMailDatabase* db = static_cast<nsMailDatabase*>(cached);
  bool openedHere = false;
  if (!db) {
    db = new nsMailDatabase();
    holder = db;
    // The mbox changed, so the summary reads as out of date: open it
    // without dropping it, since this call is what makes it current again.
    rv = db->Open(aFolderName, false, true);
    if ((NS_FAILED(rv) && rv != NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE) || !db->m_dbFolderInfo) {
      db->ForceClosed();
      return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
    openedHere = true;
  }
  if (db->m_dbFolderInfo) {
    PRInt64 modTime = 0, fileSize = 0;
    aFolderName->GetLastModifiedTime(&modTime);
    aFolderName->GetFileSize(&fileSize);
    db->m_dbFolderInfo->SetFolderSize(uint32_t(fileSize));
    db->m_dbFolderInfo->SetFolderDate(uint32_t(modTime / 1000));
    db->m_dbFolderInfo->ChangeNumUnreadMessages(aNumNewMessages);
    db->m_dbFolderInfo->ChangeNumMessages(aNumMessages);
  }
  if (openedHere) {
    db->Close(true);
    db->ForceClosed();
  } else {
    db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Batches and the folder stream.

NS_IMETHODIMP nsMailDatabase::StartBatch() {
  if (m_folderStream) return NS_OK;
  if (FolderIsLocked()) return NS_MSG_FOLDER_BUSY;
  if (!m_folderFile) return NS_ERROR_NULL_POINTER;
  nsresult rv = MsgGetFileStream(m_folderFile, getter_AddRefs(m_folderStream));
  if (NS_SUCCEEDED(rv)) m_ownFolderStream = true;
  FlushPendingStatusRewrites();
  return rv;
}

NS_IMETHODIMP nsMailDatabase::EndBatch() {
  if (m_ownFolderStream && m_folderStream) {
    m_folderStream->Flush();
    m_folderStream->Close();
    m_folderStream = nullptr;
    m_ownFolderStream = false;
  }
  return SetSummaryValid(true);
}

NS_IMETHODIMP nsMailDatabase::GetFolderStream(nsIOutputStream** aStream) {
  if (!aStream) return NS_ERROR_NULL_POINTER;
  if (!m_folderStream && m_folderFile) {
    nsresult rv = MsgGetFileStream(m_folderFile, getter_AddRefs(m_folderStream));
    if (NS_FAILED(rv)) return rv;
    m_ownFolderStream = true;
  }
  NS_IF_ADDREF(*aStream = m_folderStream);
  return m_folderStream ? NS_OK : NS_ERROR_NULL_POINTER;
}

NS_IMETHODIMP nsMailDatabase::SetFolderStream(nsIOutputStream* aStream) {
  m_folderStream = aStream;
  m_ownFolderStream = false;
  return NS_OK;
}

NS_IMETHODIMP nsMailDatabase::DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) {
  bool ownStream = false;
  if (!m_folderStream && m_folderFile) {
    if (FolderIsLocked()) return NS_MSG_FOLDER_BUSY;
    if (NS_SUCCEEDED(MsgGetFileStream(m_folderFile, getter_AddRefs(m_folderStream)))) {
      ownStream = true;
      m_ownFolderStream = true;
    }
  }
  nsresult rv = nsMsgDatabase::DeleteMessages(aKeys, aInstigator);
  if (ownStream && m_folderStream) {
    m_folderStream->Flush();
    m_folderStream->Close();
    m_folderStream = nullptr;
    m_ownFolderStream = false;
  }
  NoteMboxChanged();
  return rv;
}

// ---------------------------------------------------------------------------
// Flags and the mbox status lines.

PRBool nsMailDatabase::SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag) {
  if (!aHdr) return false;
  bool locked = !m_folderStream && FolderIsLocked();
  // The summary always takes the change, so counts, threads and the header
  // stay in step; on a locked mbox only the status-line rewrite waits.
  if (!nsMsgDatabase::SetHdrFlag(aHdr, aSet, aFlag)) return false;
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  if (locked) {
    PendingStatus& pending = m_pendingStatus[key];
    aHdr->GetMessageOffset(&pending.msgOffset);
    aHdr->GetStatusOffset(&pending.statusOffset);
    aHdr->GetFlags(&pending.flags);
    PR_LOG(MailDBLog(), PR_LOG_DEBUG, ("(%p) mbox locked, status of %x rewritten later", this, key));
    return true;
  }
  m_pendingStatus.erase(key);
  FlushPendingStatusRewrites();
  nsCOMPtr<nsIOutputStream> stream;
  UpdateFolderFlag(aHdr, aSet, aFlag, getter_AddRefs(stream));
  if (stream) {
    stream->Flush();
    stream->Close();
    stream = nullptr;
    NoteMboxChanged();
  }
  return true;
}

// After a rewrite of the mbox: its size and date are ours again.
void nsMailDatabase::NoteMboxChanged() {
  if (!m_folderFile || !m_dbFolderInfo) return;
  PRInt64 modTime = 0, fileSize = 0;
  m_folderFile->GetLastModifiedTime(&modTime);
  m_folderFile->GetFileSize(&fileSize);
  m_dbFolderInfo->SetFolderSize(uint32_t(fileSize));
  m_dbFolderInfo->SetFolderDate(uint32_t(modTime / 1000));
  Commit(nsMsgDBCommitType::kLargeCommit);
}

void nsMailDatabase::FlushPendingStatusRewrites() {
  if (m_pendingStatus.empty() || !m_mdbStore) return;
  std::map<nsMsgKey, PendingStatus> pending;
  pending.swap(m_pendingStatus);
  nsCOMPtr<nsIOutputStream> stream;
  bool opened = false;
  for (auto& [key, status] : pending) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgHdrForKey(key, getter_AddRefs(hdr));
    nsIOutputStream* raw = stream;
    NS_IF_ADDREF(raw);
    if (hdr)
      UpdateFolderFlag(hdr, true, 0, &raw);
    else
      WriteStatusLines(status.msgOffset, status.statusOffset, status.flags, &raw);
    if (raw && !stream) opened = true;
    stream = dont_AddRef(raw);
  }
  if (opened && stream) {
    stream->Flush();
    stream->Close();
    NoteMboxChanged();
  }
}

// Fixed-width lower-case digits, as "%0*x" writes them.
static void PutHexDigits(char* aOut, uint32_t aValue, int aDigits) {
  for (int i = aDigits; i-- > 0; aValue >>= 4) aOut[i] = tw::kHexLower[aValue & 0xF];
}

static bool StartsWith(const char* aBuf, uint32_t aLen, const char* aPrefix) {
  size_t n = strlen(aPrefix);
  return aLen >= n && !memcmp(aBuf, aPrefix, n);
}

void nsMailDatabase::UpdateFolderFlag(nsIMsgDBHdr* aHdr, PRBool, uint32_t, nsIOutputStream** aStream) {
  if (!aHdr) return;
  uint32_t msgOffset = 0, statusOffset = 0, flags = 0;
  aHdr->GetMessageOffset(&msgOffset);
  aHdr->GetStatusOffset(&statusOffset);
  aHdr->GetFlags(&flags);
  WriteStatusLines(msgOffset, statusOffset, flags, aStream);
}

void nsMailDatabase::WriteStatusLines(uint32_t aMsgOffset, uint32_t aStatusOffset, uint32_t aFlags,
                                      nsIOutputStream** aStream) {
  static const char kStatus[] = "X-Divovid-Status: ";
  static const char kStatus2[] = "X-Divovid-Status2: ";
  const uint32_t kStatusLen = 22, kStatus2Len = 27;
  nsCOMPtr<nsIOutputStream> fileStream = m_folderStream ? m_folderStream.get() : (aStream ? *aStream : nullptr);
  const uint32_t statusOffset = aStatusOffset;
  if (statusOffset == 0) return;

  bool borrowed = false;
  int64_t savedPos = 0;
  if (fileStream && fileStream != m_folderStream) {
    borrowed = true;
    fileStream->Flush();
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(fileStream);
    if (seekable) seekable->Tell(&savedPos);
  } else if (!fileStream) {
    if (!m_folderFile || NS_FAILED(MsgGetFileStream(m_folderFile, getter_AddRefs(fileStream))) || !fileStream)
      return;
  }
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(fileStream);
  nsCOMPtr<nsIInputStream> input = do_QueryInterface(fileStream);
  if (!seekable || !input) return;

  int64_t position = int64_t(aMsgOffset) + statusOffset;
  // A folder file stream reads and writes in place without moving: a
  // batch of deletes rewrites thousands of these lines.
  nsMsgFileStream* direct = dynamic_cast<nsMsgFileStream*>(fileStream.get());
  // Enough for the first line, its line end (LF, CRLF or CR) and the second.
  char buf[kStatusLen + 2 + kStatus2Len];
  uint32_t got = 0;
  if (direct) {
    if (NS_FAILED(direct->ReadAt(position, buf, sizeof buf, &got))) got = 0;
  } else {
    seekable->Seek(nsISeekableStream::NS_SEEK_SET, position);
    while (got < sizeof buf) {
      uint32_t n = 0;
      if (NS_FAILED(input->Read(buf + got, sizeof buf - got, &n)) || n == 0) break;
      got += n;
    }
  }
  if (got < kStatusLen || !StartsWith(buf, got, kStatus)) {
    SetMemberFlag(1);
  } else {
    const uint32_t flags = aFlags;
    uint32_t curFlags;
    if (flags & nsMsgMessageFlags::Expunged) {
      curFlags = flags & ~nsMsgMessageFlags::Elided;
    } else {
      uint32_t oldStatus = 0;
      MsgHexToUint32(buf + 18, 4, &oldStatus);
      curFlags = (oldStatus & nsMsgMessageFlags::Queued) | (flags & ~nsMsgMessageFlags::Elided);
    }
    PutHexDigits(buf + kStatusLen - 4, curFlags & 0xFFFF, 4);
    uint32_t span = kStatusLen;

    uint32_t next = 0;
    if (got > kStatusLen + 1 && buf[kStatusLen] == '\r' && buf[kStatusLen + 1] == '\n') next = kStatusLen + 2;
    else if (got > kStatusLen && (buf[kStatusLen] == '\n' || buf[kStatusLen] == '\r')) next = kStatusLen + 1;
    if (next && got >= next + kStatus2Len && StartsWith(buf + next, got - next, kStatus2)) {
      PutHexDigits(buf + next + kStatus2Len - 8, flags & 0xFFFF0000, 8);
      span = next + kStatus2Len;
    }
    // Both lines and the line end between them (written back as read) in
    // one write: a batch of deletes touches thousands of them.
    if (direct) {
      direct->WriteAt(position, buf, span);
    } else {
      seekable->Seek(nsISeekableStream::NS_SEEK_SET, position);
      uint32_t written = 0;
      fileStream->Write(buf, span, &written);
    }
  }
  if (borrowed && !direct) {
    seekable->Seek(nsISeekableStream::NS_SEEK_SET, savedPos);
  } else if (fileStream != m_folderStream && aStream) {
    NS_IF_RELEASE(*aStream);
    fileStream.forget(aStream);
  } else if (fileStream != m_folderStream) {
    fileStream->Close();
  }
}

// ---------------------------------------------------------------------------
// Offline operations.

nsresult nsMailDatabase::GetAllOfflineOpsTable() {
  if (m_mdbAllOfflineOpsTable) return NS_OK;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  m_offlineOpsRowScopeToken = Token(kOfflineOpsScope);
  m_offlineOpsTableKindToken = Token(kOfflineOpsTableKind);
  mdbOid oid{m_offlineOpsRowScopeToken, 1};
  m_mdbStore->GetTable(GetEnv(), &oid, getter_AddRefs(m_mdbAllOfflineOpsTable));
  if (!m_mdbAllOfflineOpsTable)
    m_mdbStore->NewTable(GetEnv(), m_offlineOpsRowScopeToken, m_offlineOpsTableKindToken, false, nullptr,
                         getter_AddRefs(m_mdbAllOfflineOpsTable));
  return m_mdbAllOfflineOpsTable ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMailDatabase::GetOfflineOpForKey(nsMsgKey aKey, PRBool aCreate, nsIMsgOfflineImapOperation** aOp) {
  if (!aOp) return NS_ERROR_NULL_POINTER;
  *aOp = nullptr;
  if (!m_mdbStore) return NS_OK;
  GetAllOfflineOpsTable();
  if (!m_mdbAllOfflineOpsTable) return NS_ERROR_NULL_POINTER;
  mdbOid rowOid{m_offlineOpsRowScopeToken, aKey};
  mdb_bool hasOid = false;
  if (NS_FAILED(m_mdbAllOfflineOpsTable->HasOid(GetEnv(), &rowOid, &hasOid))) return NS_ERROR_FAILURE;
  if (!hasOid && !aCreate) return NS_OK;
  nsCOMPtr<nsIMdbRow> row;
  nsresult err;
  if (hasOid) {
    err = m_mdbStore->GetRow(GetEnv(), &rowOid, getter_AddRefs(row));
  } else {
    err = m_mdbStore->NewRowWithOid(GetEnv(), &rowOid, getter_AddRefs(row));
    if (NS_SUCCEEDED(err) && row) err = m_mdbAllOfflineOpsTable->AddRow(GetEnv(), row);
  }
  if (NS_FAILED(err) || !row) return NS_ERROR_FAILURE;
  nsMsgOfflineImapOperation* op = new nsMsgOfflineImapOperation(this, row);
  NS_ADDREF(*aOp = op);
  op->SetMessageKey(aKey);
  if (!hasOid) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    if (hdr) {
      uint32_t flags = 0;
      hdr->GetFlags(&flags);
      op->SetNewFlags(uint16_t(flags & 0xFFFF));
    }
    if (m_dbFolderInfo) {
      int32_t newFlags;
      m_dbFolderInfo->OrFlags(int32_t(0x10000000), &newFlags);
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMailDatabase::RemoveOfflineOp(nsIMsgOfflineImapOperation* aOp) {
  if (!aOp) return NS_ERROR_NULL_POINTER;
  GetAllOfflineOpsTable();
  if (!m_mdbAllOfflineOpsTable) return NS_ERROR_NULL_POINTER;
  nsIMdbRow* row = static_cast<nsMsgOfflineImapOperation*>(aOp)->GetMDBRow();
  if (!row) return NS_ERROR_NULL_POINTER;
  nsresult rv = m_mdbAllOfflineOpsTable->CutRow(GetEnv(), row);
  row->CutAllColumns(GetEnv());
  return rv;
}

NS_IMETHODIMP nsMailDatabase::ListAllOfflineOpIds(nsMsgKeyArray* aOfflineOpIds) {
  if (!aOfflineOpIds) return NS_ERROR_INVALID_ARG;
  GetAllOfflineOpsTable();
  if (!m_mdbAllOfflineOpsTable) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  m_mdbAllOfflineOpsTable->GetTableRowCursor(GetEnv(), -1, getter_AddRefs(cursor));
  if (!cursor) return NS_ERROR_FAILURE;
  size_t start = aOfflineOpIds->size();
  for (;;) {
    mdbOid oid{};
    mdb_pos pos = -1;
    if (NS_FAILED(cursor->NextRowOid(GetEnv(), &oid, &pos)) || oid.mOid_Id == mdb_id(-1)) break;
    aOfflineOpIds->push_back(oid.mOid_Id);
  }
  std::sort(aOfflineOpIds->begin() + start, aOfflineOpIds->end());
  return NS_OK;
}

NS_IMETHODIMP nsMailDatabase::ListAllOfflineDeletes(nsMsgKeyArray* aOfflineDeletes) {
  if (!aOfflineDeletes) return NS_ERROR_NULL_POINTER;
  GetAllOfflineOpsTable();
  if (!m_mdbAllOfflineOpsTable) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  m_mdbAllOfflineOpsTable->GetTableRowCursor(GetEnv(), -1, getter_AddRefs(cursor));
  if (!cursor) return NS_ERROR_FAILURE;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    if (NS_FAILED(cursor->NextRow(GetEnv(), getter_AddRefs(row), &pos)) || !row) break;
    nsCOMPtr<nsIMsgOfflineImapOperation> op = new nsMsgOfflineImapOperation(this, row);
    uint32_t opType = 0;
    uint16_t newFlags = 0;
    op->GetOperation(&opType);
    op->GetNewFlags(&newFlags);
    if ((opType & nsMsgOfflineImapOperationType::kMsgMoved) ||
        ((opType & nsMsgOfflineImapOperationType::kFlagsChanged) && (newFlags & nsMsgMessageFlags::Offline))) {
      nsMsgKey key;
      op->GetMessageKey(&key);
      aOfflineDeletes->push_back(key);
    }
  }
  return NS_OK;
}
