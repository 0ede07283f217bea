// Enumerators over headers and threads, retention and download settings of
// a database, and the search-result caches.
#include <algorithm>
#include <cstring>
#include <ctime>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIMsgFolder.h"
#include "nsMemory.h"
#include "nsMsgDatabase.h"
#include "nsMsgUtils.h"

// ---------------------------------------------------------------------------
// Headers.

nsMsgDBEnumerator::nsMsgDBEnumerator(nsMsgDatabase* aDb, nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter,
                                     void* aClosure)
    : mDBHolder(aDb), mDB(aDb), mTable(aTable), mFilter(aFilter), mClosure(aClosure) {}

nsMsgDBEnumerator::~nsMsgDBEnumerator() = default;

NS_IMPL_ISUPPORTS(nsMsgDBEnumerator, nsISimpleEnumerator)

nsresult nsMsgDBEnumerator::PrefetchNext() {
  if (!mTable || !mDB->GetEnv()) {
    mDone = true;
    return NS_ERROR_NULL_POINTER;
  }
  if (!mRowCursor) {
    nsresult rv = mTable->GetTableRowCursor(mDB->GetEnv(), -1, getter_AddRefs(mRowCursor));
    if (NS_FAILED(rv) || !mRowCursor) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
  }
  mResultHdr = nullptr;
  for (;;) {
    nsCOMPtr<nsIMdbRow> row;
    mdb_pos pos = -1;
    nsresult rv = mRowCursor->NextRow(mDB->GetEnv(), getter_AddRefs(row), &pos);
    if (NS_FAILED(rv) || !row) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
    mDB->GetMsgHdrForRow(row, getter_AddRefs(mResultHdr));
    if (!mResultHdr) continue;
    if (!mFilter || mFilter(mResultHdr, mClosure)) break;
    uint32_t flags = 0;
    mResultHdr->GetFlags(&flags);
    if (flags & nsMsgMessageFlags::Expunged) break;
    mResultHdr = nullptr;
  }
  mNextPrefetched = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBEnumerator::HasMoreElements(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  *aResult = mResultHdr != nullptr && !mDone;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBEnumerator::GetNext(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  if (mDone || !mResultHdr) return NS_ERROR_FAILURE;
  mNextPrefetched = false;
  *aResult = mResultHdr.forget().take();
  return NS_OK;
}

nsresult nsMsgDatabase::EnumerateMessagesFiltered(nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter,
                                                  void* aClosure, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aTable) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsMsgDBEnumerator(this, aTable, aFilter, aClosure));
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::EnumerateMessages(nsISimpleEnumerator** aResult) {
  return EnumerateMessagesFiltered(m_mdbAllMsgHeadersTable, nullptr, nullptr, aResult);
}

static PRBool HdrHasFlags(nsIMsgDBHdr* aHdr, void* aClosure) {
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  return (flags & *static_cast<uint32_t*>(aClosure)) != 0;
}

nsresult nsMsgDatabase::EnumerateMessagesWithFlag(nsISimpleEnumerator** aResult, uint32_t* aFlag) {
  return EnumerateMessagesFiltered(m_mdbAllMsgHeadersTable, HdrHasFlags, aFlag, aResult);
}

// ---------------------------------------------------------------------------
// Threads.

nsMsgDBThreadEnumerator::nsMsgDBThreadEnumerator(nsMsgDatabase* aDb) : mDB(aDb) {
  NS_ADDREF(mDB);
  mDB->AddListener(this);
}

nsMsgDBThreadEnumerator::~nsMsgDBThreadEnumerator() {
  mTableCursor = nullptr;
  mResultThread = nullptr;
  if (mDB) {
    nsMsgDatabase* db = mDB;
    mDB = nullptr;
    db->RemoveListener(this);
    db->Release();
  }
}

NS_IMPL_ISUPPORTS(nsMsgDBThreadEnumerator, nsISimpleEnumerator, nsIDBChangeListener)

NS_IMETHODIMP nsMsgDBThreadEnumerator::OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) {
  mTableCursor = nullptr;
  mResultThread = nullptr;
  if (mDB) {
    nsMsgDatabase* db = mDB;
    mDB = nullptr;
    nsCOMPtr<nsIDBChangeListener> self(this);
    db->RemoveListener(this);
    db->Release();
  }
  return NS_OK;
}

nsresult nsMsgDBThreadEnumerator::PrefetchNext() {
  if (!mDB || !mDB->GetStore()) {
    mDone = true;
    return NS_ERROR_NULL_POINTER;
  }
  if (!mTableCursor) {
    nsresult rv = mDB->GetStore()->GetPortTableCursor(mDB->GetEnv(), mDB->m_hdrRowScopeToken,
                                                      mDB->m_threadTableKindToken, getter_AddRefs(mTableCursor));
    if (NS_FAILED(rv) || !mTableCursor) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
  }
  mResultThread = nullptr;
  for (;;) {
    nsCOMPtr<nsIMdbTable> table;
    nsresult rv = mTableCursor->NextTable(mDB->GetEnv(), getter_AddRefs(table));
    if (NS_FAILED(rv) || !table) {
      mDone = true;
      return NS_ERROR_FAILURE;
    }
    mdbOid oid{};
    table->GetOid(mDB->GetEnv(), &oid);
    if (oid.mOid_Id == 1) continue;  // never a thread: the messages table's id
    mResultThread = new nsMsgThread(mDB, table);
    uint32_t numChildren = 0;
    mResultThread->GetNumChildren(&numChildren);
    if (numChildren) break;
    mResultThread = nullptr;
  }
  mNextPrefetched = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBThreadEnumerator::HasMoreElements(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  *aResult = mResultThread != nullptr && !mDone;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDBThreadEnumerator::GetNext(nsISupports** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!mNextPrefetched && !mDone) PrefetchNext();
  if (mDone || !mResultThread) return NS_ERROR_FAILURE;
  mNextPrefetched = false;
  *aResult = mResultThread.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::EnumerateThreads(nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsMsgDBThreadEnumerator(this));
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Retention and download settings.

NS_IMETHODIMP nsMsgDatabase::GetMsgRetentionSettings(nsIMsgRetentionSettings** aSettings) {
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_retentionSettings) {
    m_retentionSettings = new nsMsgRetentionSettings();
    if (m_dbFolderInfo) {
      uint32_t retainBy = 1, daysToKeepHdrs = 0, numHdrsToKeep = 0, daysToKeepBodies = 0, keepUnreadOnly = 0;
      PRBool useServerDefaults = true, cleanupBodies = false;
      m_dbFolderInfo->GetUint32Property("retainBy", 1, &retainBy);
      m_dbFolderInfo->GetUint32Property("daysToKeepHdrs", 0, &daysToKeepHdrs);
      m_dbFolderInfo->GetUint32Property("numHdrsToKeep", 0, &numHdrsToKeep);
      m_dbFolderInfo->GetUint32Property("daysToKeepBodies", 0, &daysToKeepBodies);
      m_dbFolderInfo->GetUint32Property("keepUnreadOnly", 0, &keepUnreadOnly);
      m_dbFolderInfo->GetBooleanProperty("useServerDefaults", true, &useServerDefaults);
      m_dbFolderInfo->GetBooleanProperty("cleanupBodies", false, &cleanupBodies);
      m_retentionSettings->SetRetainByPreference(int32_t(retainBy));
      m_retentionSettings->SetDaysToKeepHdrs(daysToKeepHdrs);
      m_retentionSettings->SetNumHeadersToKeep(numHdrsToKeep);
      m_retentionSettings->SetDaysToKeepBodies(daysToKeepBodies);
      m_retentionSettings->SetKeepUnreadMessagesOnly(keepUnreadOnly == 1);
      m_retentionSettings->SetUseServerDefaults(useServerDefaults);
      m_retentionSettings->SetCleanupBodiesByDays(cleanupBodies);
    }
  }
  NS_ADDREF(*aSettings = m_retentionSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetMsgRetentionSettings(nsIMsgRetentionSettings* aSettings) {
  m_retentionSettings = aSettings;
  if (aSettings && m_dbFolderInfo) {
    nsresult rv;
    int32_t retainBy;
    uint32_t daysToKeepHdrs, numHdrsToKeep, daysToKeepBodies;
    PRBool keepUnreadOnly, useServerDefaults, cleanupBodies;
    if (NS_FAILED(rv = aSettings->GetRetainByPreference(&retainBy))) return rv;
    m_dbFolderInfo->SetUint32Property("retainBy", uint32_t(retainBy));
    if (NS_FAILED(rv = aSettings->GetDaysToKeepHdrs(&daysToKeepHdrs))) return rv;
    m_dbFolderInfo->SetUint32Property("daysToKeepHdrs", daysToKeepHdrs);
    if (NS_FAILED(rv = aSettings->GetNumHeadersToKeep(&numHdrsToKeep))) return rv;
    m_dbFolderInfo->SetUint32Property("numHdrsToKeep", numHdrsToKeep);
    if (NS_FAILED(rv = aSettings->GetDaysToKeepBodies(&daysToKeepBodies))) return rv;
    m_dbFolderInfo->SetUint32Property("daysToKeepBodies", daysToKeepBodies);
    if (NS_FAILED(rv = aSettings->GetKeepUnreadMessagesOnly(&keepUnreadOnly))) return rv;
    m_dbFolderInfo->SetUint32Property("keepUnreadOnly", keepUnreadOnly ? 1 : 0);
    if (NS_FAILED(rv = aSettings->GetCleanupBodiesByDays(&cleanupBodies))) return rv;
    m_dbFolderInfo->SetBooleanProperty("cleanupBodies", cleanupBodies);
    if (NS_FAILED(rv = aSettings->GetUseServerDefaults(&useServerDefaults))) return rv;
    m_dbFolderInfo->SetBooleanProperty("useServerDefaults", useServerDefaults);
  }
  Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetMsgDownloadSettings(nsIMsgDownloadSettings** aSettings) {
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_downloadSettings) {
    m_downloadSettings = new nsMsgDownloadSettings();
    if (m_dbFolderInfo) {
      PRBool useServerDefaults = true, downloadByDate = false, downloadUnreadOnly = false;
      uint32_t ageLimit = 0;
      m_dbFolderInfo->GetBooleanProperty("useServerDefaults", true, &useServerDefaults);
      m_dbFolderInfo->GetBooleanProperty("downloadByDate", false, &downloadByDate);
      m_dbFolderInfo->GetBooleanProperty("downloadUnreadOnly", false, &downloadUnreadOnly);
      m_dbFolderInfo->GetUint32Property("ageLimit", 0, &ageLimit);
      m_downloadSettings->SetUseServerDefaults(useServerDefaults);
      m_downloadSettings->SetDownloadByDate(downloadByDate);
      m_downloadSettings->SetDownloadUnreadOnly(downloadUnreadOnly);
      m_downloadSettings->SetAgeLimitOfMsgsToDownload(ageLimit);
    }
  }
  NS_ADDREF(*aSettings = m_downloadSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetMsgDownloadSettings(nsIMsgDownloadSettings* aSettings) {
  m_downloadSettings = aSettings;
  if (aSettings && m_dbFolderInfo) {
    PRBool useServerDefaults = false, downloadByDate = false, downloadUnreadOnly = false;
    uint32_t ageLimit = 0;
    aSettings->GetUseServerDefaults(&useServerDefaults);
    aSettings->GetDownloadByDate(&downloadByDate);
    aSettings->GetDownloadUnreadOnly(&downloadUnreadOnly);
    aSettings->GetAgeLimitOfMsgsToDownload(&ageLimit);
    m_dbFolderInfo->SetBooleanProperty("useServerDefaults", useServerDefaults);
    m_dbFolderInfo->SetBooleanProperty("downloadByDate", downloadByDate);
    m_dbFolderInfo->SetBooleanProperty("downloadUnreadOnly", downloadUnreadOnly);
    m_dbFolderInfo->SetUint32Property("ageLimit", ageLimit);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::ApplyRetentionSettings(nsIMsgRetentionSettings* aSettings, PRBool aDeleteViaFolder) {
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_mdbAllMsgHeadersTable) return NS_ERROR_NULL_POINTER;
  int32_t retainBy = 1;
  uint32_t daysToKeep = 0, numToKeep = 0;
  PRBool keepUnreadOnly = false;
  aSettings->GetRetainByPreference(&retainBy);
  aSettings->GetDaysToKeepHdrs(&daysToKeep);
  aSettings->GetNumHeadersToKeep(&numToKeep);
  aSettings->GetKeepUnreadMessagesOnly(&keepUnreadOnly);

  std::vector<nsCOMPtr<nsIMsgDBHdr>> toDelete;
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  mdb_count rowCount = 0;
  m_mdbAllMsgHeadersTable->GetCount(GetEnv(), &rowCount);
  PRTime cutOff = PR_Now() - PRTime(daysToKeep) * PRTime(86400000000LL);
  uint32_t remaining = rowCount;
  bool byNumber = retainBy == 3 || (retainBy == 1 && keepUnreadOnly);
  if (retainBy == 1 && keepUnreadOnly) numToKeep = rowCount;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    PRBool isRead = false;
    IsHeaderRead(hdr, &isRead);
    bool del = false;
    if (retainBy == 2) {
      PRTime date;
      hdr->GetDate(&date);
      del = (keepUnreadOnly && isRead) || date < cutOff;
    } else if (byNumber) {
      del = remaining > numToKeep || (keepUnreadOnly && isRead);
      remaining--;
    }
    if (del) toDelete.push_back(hdr);
  }

  if (!aDeleteViaFolder) {
    nsMsgKeyArray keys;
    for (auto& h : toDelete) {
      nsMsgKey key;
      h->GetMessageKey(&key);
      keys.push_back(key);
    }
    if (!keys.empty()) {
      DeleteMessages(&keys, nullptr);
      Commit(keys.size() > 10 ? nsMsgDBCommitType::kCompressCommit : nsMsgDBCommitType::kLargeCommit);
    }
  }
  if (m_folder) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t now = time(nullptr);
    struct tm tmNow;
    localtime_r(&now, &tmNow);
    char buf[64];
    snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", kDays[tmNow.tm_wday], kMonths[tmNow.tm_mon],
             tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec, tmNow.tm_year + 1900);
    m_folder->SetStringProperty("LastPurgeTime", nsCString(buf));
  }
  if (aDeleteViaFolder && !toDelete.empty() && m_folder) {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance("@zoduvid.ezu/array;1");
    if (array) {
      for (auto& h : toDelete) array->AppendElement(h, false);
      m_folder->DeleteMessages(array, nullptr, true, false, nullptr, false);
    }
  }
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Search-result caches: one table per virtual folder URI.

nsresult nsMsgDatabase::GetSearchResultsTable(const char* aUri, PRBool aCreate, nsIMdbTable** aTable) {
  *aTable = nullptr;
  if (!m_mdbStore || !aUri) return NS_ERROR_NULL_POINTER;
  mdb_kind kind = Token(aUri);
  mdb_count count = 0;
  mdb_bool unique = false;
  m_mdbStore->GetTableKind(GetEnv(), m_hdrRowScopeToken, kind, &count, &unique, aTable);
  if (!*aTable && aCreate)
    m_mdbStore->NewTable(GetEnv(), m_hdrRowScopeToken, kind, true, nullptr, aTable);
  return *aTable ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgDatabase::GetCachedHits(const char* aSearchFolderUri, nsISimpleEnumerator** aEnumerator) {
  if (!aEnumerator) return NS_ERROR_NULL_POINTER;
  *aEnumerator = nullptr;
  nsCOMPtr<nsIMdbTable> table;
  GetSearchResultsTable(aSearchFolderUri, false, getter_AddRefs(table));
  if (!table) return NS_ERROR_FAILURE;
  return EnumerateMessagesFiltered(table, nullptr, nullptr, aEnumerator);
}

NS_IMETHODIMP nsMsgDatabase::RefreshCache(const char* aSearchFolderUri, uint32_t aNumKeys, nsMsgKey* aNewHits,
                                          uint32_t* aNumBadHits, nsMsgKey** aStaleHits) {
  if (!aNumBadHits || !aStaleHits) return NS_ERROR_NULL_POINTER;
  *aNumBadHits = 0;
  *aStaleHits = nullptr;
  nsCOMPtr<nsIMdbTable> table;
  nsresult err = GetSearchResultsTable(aSearchFolderUri, true, getter_AddRefs(table));
  if (NS_FAILED(err)) return err;
  mdb_count rowCount = 0;
  table->GetCount(GetEnv(), &rowCount);
  nsMsgKeyArray stale;
  uint32_t newHitIndex = 0;
  mdb_pos tableRowIndex = 0;
  for (;;) {
    mdbOid oid{};
    nsMsgKey rowKey = nsMsgKey_None;
    bool haveRow = mdb_count(tableRowIndex) < rowCount;
    if (haveRow) {
      table->PosToOid(GetEnv(), tableRowIndex, &oid);
      rowKey = oid.mOid_Id;
    }
    bool haveHit = newHitIndex < aNumKeys;
    if (!haveRow && !haveHit) break;
    if (haveRow && haveHit && rowKey == aNewHits[newHitIndex]) {
      tableRowIndex++;
      newHitIndex++;
    } else if (haveRow && (!haveHit || rowKey < aNewHits[newHitIndex])) {
      mdbOid cut{m_hdrRowScopeToken, rowKey};
      table->CutOid(GetEnv(), &cut);
      rowCount--;
      stale.push_back(rowKey);
    } else {
      mdbOid add{m_hdrRowScopeToken, aNewHits[newHitIndex]};
      nsCOMPtr<nsIMdbRow> hitRow;
      m_mdbStore->GetRow(GetEnv(), &add, getter_AddRefs(hitRow));
      if (hitRow) {
        table->AddRow(GetEnv(), hitRow);
        mdb_pos actual = 0;
        table->MoveRow(GetEnv(), hitRow, -1, tableRowIndex, &actual);
        rowCount++;
        tableRowIndex++;
      }
      newHitIndex++;
    }
  }
  if (!stale.empty()) {
    *aStaleHits = static_cast<nsMsgKey*>(NS_Alloc(stale.size() * sizeof(nsMsgKey)));
    if (!*aStaleHits) return NS_ERROR_OUT_OF_MEMORY;
    memcpy(*aStaleHits, stale.data(), stale.size() * sizeof(nsMsgKey));
    *aNumBadHits = uint32_t(stale.size());
  }
  Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::UpdateHdrInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool aAdd) {
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbTable> table;
  nsresult err = GetSearchResultsTable(aSearchFolderUri, true, getter_AddRefs(table));
  if (NS_FAILED(err)) return err;
  nsIMdbRow* row = static_cast<nsMsgHdr*>(aHdr)->GetMDBRow();
  if (!row) return NS_ERROR_NULL_POINTER;
  if (!aAdd) return table->CutRow(GetEnv(), row);
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  mdbOid oid{m_hdrRowScopeToken, key};
  mdb_bool has = false;
  table->HasOid(GetEnv(), &oid, &has);
  if (has) return NS_OK;
  mdb_count count = 0;
  table->GetCount(GetEnv(), &count);
  // Binary search of the insertion point keeps the table sorted by key.
  mdb_pos lo = 0, hi = mdb_pos(count);
  while (lo < hi) {
    mdb_pos mid = (lo + hi) / 2;
    mdbOid midOid{};
    table->PosToOid(GetEnv(), mid, &midOid);
    if (midOid.mOid_Id < key) lo = mid + 1;
    else hi = mid;
  }
  table->AddRow(GetEnv(), row);
  mdb_pos actual = 0;
  return table->MoveRow(GetEnv(), row, -1, lo, &actual);
}

NS_IMETHODIMP nsMsgDatabase::HdrIsInCache(const char* aSearchFolderUri, nsIMsgDBHdr* aHdr, PRBool* aResult) {
  if (!aHdr || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = false;
  nsCOMPtr<nsIMdbTable> table;
  nsresult err = GetSearchResultsTable(aSearchFolderUri, true, getter_AddRefs(table));
  if (NS_FAILED(err)) return err;
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  mdbOid oid{m_hdrRowScopeToken, key};
  mdb_bool has = false;
  err = table->HasOid(GetEnv(), &oid, &has);
  *aResult = has;
  return err;
}
