// The summary database: opening, committing, listeners, headers by key,
// flags, deletion, the new-message list and the open-database list.
#include "nsMsgDatabase.h"

#include "nsIMsgAccountManager.h"
#include "nsIMsgFolderCache.h"

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include "nsComponentManagerUtils.h"
#include "nsDBFolderInfo.h"
#include "nsIArray.h"
#include "nsMsgDBEnumerator.h"
#include "nsMsgDBImplCast.h"
#include "nsMsgDBThreadEnumerator.h"
#include "nsMsgDownloadSettings.h"
#include "nsMsgHdr.h"
#include "nsMsgRetentionSettings.h"
#include "nsMsgThread.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsThreadOwner.h"
#include "nsThreadUtils.h"
#include "nsIMimeConverter.h"
#include "nsIMsgHeaderParser.h"
#include "nsHex.h"
#include "nsICollation.h"
#include "nsILocaleService.h"

TW_LAZY_LOG_MODULE(MsgDBLog, "MsgDB")

static const char kMsgHdrsScope[] = "ns:msg:db:row:scope:msgs:all";
// These names are stored in the summary and looked up there as tokens. With a changed name, the
// tables and rows of existing summaries would no longer be found.
static const char kMsgHdrsTableKind[] = "ns:msg:db:table:kind:msgs";
static const char kThreadTableKind[] = "ns:msg:db:table:kind:thread";
static const char kThreadHdrsScope[] = "ns:msg:db:row:scope:threads:all";
static const char kAllThreadsTableKind[] = "ns:msg:db:table:kind:allthreads";

// Lower-case digits without leading zeros, as "%x" writes them; a summary
// writes several per header, so without a format parse.
static uint32_t HexDigitsOf(uint32_t aValue, char (&aBuf)[8]) {
  // Zero still gets one digit. For 0x2A the first loop counts 2 digits, and the second fills from
  // the right: 'a' at index 1, then '2' at index 0. A 32-bit value has at most 8 digits, the size
  // of the buffer, and no terminator is written, so callers must use the returned length.
  uint32_t count = 1;
  for (uint32_t rest = aValue >> 4; rest; rest >>= 4) count++;
  for (uint32_t i = count; i-- > 0; aValue >>= 4) aBuf[i] = tw::kHexLower[aValue & 0xF];
  return count;
}

void MsgUint32ToHex(uint32_t aValue, nsCString& aOut) {
  char buf[8];
  aOut.Assign(buf, HexDigitsOf(aValue, buf));
}

bool MsgHexToUint32(const char* aText, uint32_t aLength, uint32_t* aValue) {
  // Reads at most 8 digits, so the shifts lose no bits, and stops at the first character that is
  // no hex digit: "1f" gives 31, and "1g" gives 1. Without a digit at the start it returns false
  // and leaves aValue alone, on which RowCellColumnToUInt32 relies for its default.
  uint32_t v = 0;
  uint32_t i = 0;
  for (; i < aLength && i < 8; i++) {
    int d = tw::HexDigitValue(static_cast<unsigned char>(aText[i]));
    if (d < 0) break;
    v = (v << 4) | uint32_t(d);
  }
  if (i == 0) return false;
  *aValue = v;
  return true;
}

// ---------------------------------------------------------------------------
// Construction and the open-database list.

static std::vector<nsMsgDatabase*>* gDBCache = nullptr;

nsMsgDatabase::nsMsgDatabase() {}

nsMsgDatabase::~nsMsgDatabase() {
  // Headers and the kept thread let go of their rows and table before the tables, the store and
  // the environment are released further down.
  ClearCaches();
  m_refHash.reset();
  RemoveFromCache(this);
  // Listeners hear that we go; the thread enumerators among them let go of
  // their reference, but they cannot hold one here (we are already dying).
  NotifyAnnouncerGoingAway();
  if (m_dbFolderInfo) {
    // Somebody else may still hold the folder info, so its pointer back to this dying database is
    // cleared before our reference goes.
    m_dbFolderInfo->ReleaseExternalReferences();
    m_dbFolderInfo->SetDatabase(nullptr);
    m_dbFolderInfo = nullptr;
  }
  m_HeaderParser = nullptr;
  // A pack still running works on the store and the environment, so it runs to its end before they
  // are released.
  FinishPendingCommit();
  m_mdbAllMsgHeadersTable = nullptr;
  m_mdbAllThreadsTable = nullptr;
  m_mdbStore = nullptr;
  m_mdbEnv = nullptr;
}

NS_IMPL_ADDREF(nsMsgDatabase)
NS_IMPL_RELEASE(nsMsgDatabase)
NS_MSGDB_IMPL_QUERY_INTERFACE(nsMsgDatabase, nsIMsgDatabase, nsIDBChangeAnnouncer)

nsMsgDatabase* nsMsgDatabase::FromMsgDatabase(nsIMsgDatabase* aDb) { return MsgDBImplFrom<nsMsgDatabase>(aDb); }

std::vector<nsMsgDatabase*>* nsMsgDatabase::GetDBCache() {
  if (!gDBCache) gDBCache = new std::vector<nsMsgDatabase*>();
  return gDBCache;
}

void nsMsgDatabase::AddToCache(nsMsgDatabase* aDatabase) {
  // The list holds plain pointers without a reference, so an entry must be gone before its
  // database dies; the destructor and ForceClosed see to that. A database already listed is not
  // added twice.
  auto* cache = GetDBCache();
  if (std::find(cache->begin(), cache->end(), aDatabase) == cache->end()) cache->push_back(aDatabase);
}

nsMsgDatabase* nsMsgDatabase::FindInCache(nsILocalFile* aSummaryFile) {
  // The match is on the native path that OpenMDB noted in m_dbName, and only a database with an
  // open store counts. The reference added here belongs to the caller, who must release it.
  if (!aSummaryFile || !gDBCache) return nullptr;
  nsCString path;
  if (NS_FAILED(aSummaryFile->GetNativePath(path))) return nullptr;
  for (nsMsgDatabase* db : *gDBCache) {
    if (db->m_mdbStore && db->m_dbName == path) {
      db->AddRef();
      return db;
    }
  }
  return nullptr;
}

nsMsgDatabase* nsMsgDatabase::FindInCacheForFolder(nsIMsgFolder* aFolder) {
  // Goes from the folder to its file, from there to the summary's path, and looks that up. Null
  // can mean that the database is not open or that no path could be had.
  if (!aFolder) return nullptr;
  nsCOMPtr<nsILocalFile> folderPath, summary;
  if (NS_FAILED(aFolder->GetFilePath(getter_AddRefs(folderPath))) || !folderPath) return nullptr;
  if (NS_FAILED(GetSummaryFileLocation(folderPath, getter_AddRefs(summary)))) return nullptr;
  return FindInCache(summary);
}

void nsMsgDatabase::RemoveFromCache(nsMsgDatabase* aDatabase) {
  if (!gDBCache) return;
  auto it = std::find(gDBCache->begin(), gDBCache->end(), aDatabase);
  if (it != gDBCache->end()) gDBCache->erase(it);
}

void nsMsgDatabase::CleanupCache() {
  if (!gDBCache) return;
  // Each database is held while it is force-closed; one that others still
  // reference lives on, closed, until they let go.
  while (!gDBCache->empty()) {
    nsCOMPtr<nsIMsgDatabase> kungFuDeathGrip = gDBCache->back();
    nsMsgDatabase* db = gDBCache->back();
    // The entry leaves the list before ForceClosed, whose own RemoveFromCache then finds nothing
    // to erase, and the loop is sure to get shorter by one each time.
    gDBCache->pop_back();
    db->m_folder = nullptr;
    db->ForceClosed();
  }
  delete gDBCache;
  gDBCache = nullptr;
}

void nsMsgDatabase::SetFolder(nsIMsgFolder* aFolder) { m_folder = aFolder; }

void nsMsgDatabase::SyncCountsIfOff() {
  // A cheap test before a full walk: the table's row count is compared with the stored total, and
  // SyncCounts runs only when they differ. An unread count that is off by itself is not noticed
  // here.
  if (!m_mdbAllMsgHeadersTable || !m_dbFolderInfo) return;
  mdb_count numHdrsInTable = 0;
  int32_t numMessages = 0;
  m_mdbAllMsgHeadersTable->GetCount(GetEnv(), &numHdrsInTable);
  m_dbFolderInfo->GetNumMessages(&numMessages);
  if (int32_t(numHdrsInTable) != numMessages) SyncCounts();
}

// ---------------------------------------------------------------------------
// Listeners.

template <class F>
void nsMsgDatabase::ForEachListener(F aCall) {
  // The index is registered in m_liveIterators so that RemoveListener can correct it while a call
  // is under way, and it moves on before the call for the same reason. Notifications may nest;
  // each has its own index in the list. The size is read anew in each round, so a listener added
  // meanwhile is called as well.
  size_t i = 0;
  m_liveIterators.push_back(&i);
  while (i < m_ChangeListeners.size()) {
    nsCOMPtr<nsIDBChangeListener> listener = m_ChangeListeners[i];
    i++;
    aCall(listener.get());
  }
  m_liveIterators.erase(std::find(m_liveIterators.begin(), m_liveIterators.end(), &i));
}

NS_IMETHODIMP nsMsgDatabase::AddListener(nsIDBChangeListener* aListener) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::AddListener");
  if (!aListener) return NS_ERROR_NULL_POINTER;
  // A listener added twice is kept once, so it hears each change once, and one RemoveListener is
  // enough.
  for (auto& l : m_ChangeListeners)
    if (l == aListener) return NS_OK;
  m_ChangeListeners.emplace_back(aListener);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::RemoveListener(nsIDBChangeListener* aListener) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::RemoveListener");
  for (size_t i = 0; i < m_ChangeListeners.size(); i++) {
    if (m_ChangeListeners[i] == aListener) {
      // The list's reference may be the last one, so the listener is held until the indexes below
      // are corrected.
      nsCOMPtr<nsIDBChangeListener> hold = m_ChangeListeners[i];
      m_ChangeListeners.erase(m_ChangeListeners.begin() + i);
      // Indexes past the removed place move back by one, or the next listener would be skipped.
      // With A, B and C, the index is 1 while A is called; if A removes itself from place 0 the
      // index becomes 0, which is now B's place.
      for (size_t* it : m_liveIterators)
        if (*it > i) (*it)--;
      return NS_OK;
    }
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::NotifyHdrChangeAll(nsIMsgDBHdr* aHdr, uint32_t aOldFlags, uint32_t aNewFlags,
                                                nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyHdrChangeAll");
  // A listener may drop the last other reference to the header, so one is held until the last
  // listener has been told.
  nsCOMPtr<nsIMsgDBHdr> hold = aHdr;
  ForEachListener([&](nsIDBChangeListener* l) { l->OnHdrChange(aHdr, aOldFlags, aNewFlags, aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyHdrAddedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                                               nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyHdrAddedAll");
  nsCOMPtr<nsIMsgDBHdr> hold = aHdr;
  ForEachListener([&](nsIDBChangeListener* l) { l->OnHdrAdded(aHdr, aParentKey, aFlags, aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyHdrDeletedAll(nsIMsgDBHdr* aHdr, nsMsgKey aParentKey, int32_t aFlags,
                                                 nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyHdrDeletedAll");
  nsCOMPtr<nsIMsgDBHdr> hold = aHdr;
  ForEachListener([&](nsIDBChangeListener* l) { l->OnHdrDeleted(aHdr, aParentKey, aFlags, aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyParentChangedAll(nsMsgKey aKeyReparented, nsMsgKey aOldParent,
                                                    nsMsgKey aNewParent, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyParentChangedAll");
  ForEachListener(
      [&](nsIDBChangeListener* l) { l->OnParentChanged(aKeyReparented, aOldParent, aNewParent, aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyReadChanged(nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyReadChanged");
  ForEachListener([&](nsIDBChangeListener* l) { l->OnReadChanged(aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyJunkScoreChanged(nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyJunkScoreChanged");
  ForEachListener([&](nsIDBChangeListener* l) { l->OnJunkScoreChanged(aInstigator); });
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::NotifyAnnouncerGoingAway() {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::NotifyAnnouncerGoingAway");
  // Listeners may take themselves off the list during this call, as the thread enumerators do;
  // ForEachListener allows for it.
  ForEachListener([&](nsIDBChangeListener* l) { l->OnAnnouncerGoingAway(this); });
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Cells.

mdb_token nsMsgDatabase::Token(const char* aName) {
  mdb_token t = 0;
  // Unlike ExistingToken, this makes the name known to the store when it is new. Without an open
  // store the answer is 0.
  if (m_mdbStore) m_mdbStore->StringToToken(GetEnv(), aName, &t);
  return t;
}

mdb_token nsMsgDatabase::ExistingToken(const char* aName) {
  // Naming a new column is a change to the file: a read must not make one.
  // 0 names no column, so a row has no cell under it.
  mdb_token t = 0;
  if (m_mdbStore) m_mdbStore->QueryToken(GetEnv(), aName, &t);
  return t;
}

nsresult nsMsgDatabase::RowCellColumnToCharPtr(nsIMdbRow* aRow, mdb_token aColumn, nsCString& aResult) {
  aResult.Truncate();
  if (!aRow || !m_mdbEnv) return NS_ERROR_NULL_POINTER;
  mdbYarn yarn{};
  // The yarn points at the cell's own bytes, so the text is copied out while the row is unchanged.
  // An absent or empty cell leaves aResult empty.
  nsresult rv = aRow->AliasCellYarn(GetEnv(), aColumn, &yarn);
  if (NS_SUCCEEDED(rv) && yarn.mYarn_Buf && yarn.mYarn_Fill)
    aResult.Assign(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill);
  return rv;
}

nsresult nsMsgDatabase::RowCellColumnToUInt32(nsIMdbRow* aRow, mdb_token aColumn, uint32_t* aResult,
                                              uint32_t aDefault) {
  *aResult = aDefault;
  // The default is in place before this check, so it also stands for a null row, for an empty
  // cell, and for text without a leading hex digit.
  if (!aRow || !m_mdbEnv) return NS_ERROR_NULL_POINTER;
  mdbYarn yarn{};
  nsresult rv = aRow->AliasCellYarn(GetEnv(), aColumn, &yarn);
  if (NS_SUCCEEDED(rv) && yarn.mYarn_Buf && yarn.mYarn_Fill)
    MsgHexToUint32(static_cast<const char*>(yarn.mYarn_Buf), yarn.mYarn_Fill, aResult);
  return rv;
}

nsresult nsMsgDatabase::UInt32ToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, uint32_t aValue) {
  if (!aRow || !m_mdbEnv) return NS_ERROR_NULL_POINTER;
  // Must come before AddColumn: NoteAncestryCellChange compares the new flags with those still in
  // the cell.
  if (!m_ignoredAncestry.empty()) NoteAncestryCellChange(aRow, aColumn, &aValue);
  char buf[8];
  uint32_t length = HexDigitsOf(aValue, buf);
  mdbYarn yarn{buf, mdb_fill(length), mdb_size(length), 0, 0, nullptr};
  return aRow->AddColumn(GetEnv(), aColumn, &yarn);
}

void nsMsgDatabase::NoteAncestryCellChange(nsIMdbRow* aRow, mdb_token aColumn, const uint32_t* aNewValue) {
  // The answers of HdrAncestryIgnored rest on these columns: the ignored flag, the link to the
  // parent and the thread id. Writes to other columns cannot change them.
  if (aColumn != m_tokens.flagsColumn && aColumn != m_tokens.threadParentColumn &&
      aColumn != m_tokens.messageThreadIdColumn)
    return;
  mdbOid oid{};
  // Rows of other scopes, such as thread rows, can have the same id as a header, so the scope must
  // fit as well.
  if (NS_FAILED(aRow->GetOid(GetEnv(), &oid)) || oid.mOid_Scope != m_tokens.hdrRowScope) return;
  if (!m_ignoredAncestry.count(oid.mOid_Id)) return;  // no remembered answer depends on this header
  if (aColumn == m_tokens.flagsColumn && aNewValue) {
    // Most flag changes (read, marked) leave the ignored bit alone.
    uint32_t old = 0;
    RowCellColumnToUInt32(aRow, aColumn, &old);
    if (!((old ^ *aNewValue) & nsMsgMessageFlags::Ignored)) return;
  }
  // Which answers passed through this header is not recorded, so all of them are dropped and built
  // again when next asked for.
  m_ignoredAncestry.clear();
}

void nsMsgDatabase::NoteHdrKeyChange(nsIMdbRow* aRow, nsMsgKey aNewKey) {
  // A header that gives up or takes on a key can stop or start being the parent that others name
  // by that key. If either id has a remembered answer, all go; a row whose id cannot be read is
  // taken as affected too.
  if (m_ignoredAncestry.empty()) return;
  mdbOid oid{};
  if (m_ignoredAncestry.count(aNewKey) || !aRow || NS_FAILED(aRow->GetOid(GetEnv(), &oid)) ||
      m_ignoredAncestry.count(oid.mOid_Id))
    m_ignoredAncestry.clear();
}

bool nsMsgDatabase::HdrAncestryIgnored(nsIMsgDBHdr* aHdr) {
  // Only walks that end on the header's own data or its ancestors' are
  // remembered (an ignored flag, a root, a parent that is itself); a walk
  // cut by a missing parent, a parent of another thread or a loop is not,
  // as its answer rests on headers no write here would report.
  std::vector<mdb_id> path;
  // Example: 30 replies to 20, which replies to the root 10, and none is ignored. The walk
  // collects 30, 20 and 10, settles at 10 and remembers false for the three. A later reply 40 to
  // 30 stops at 30's remembered answer and adds only its own.
  nsCOMPtr<nsIMsgDBHdr> current = aHdr;
  bool result = false, settled = false, rowless = false, fromMemo = false;
  // The bound ends a walk whose parent links form a loop. It is then unsettled, so the answer
  // false is given but not remembered.
  for (int guard = 0; guard < 100000 && current; guard++) {
    m_ancestrySteps++;
    nsMsgKey key, parent, threadId;
    current->GetMessageKey(&key);
    nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(current);
    mdbOid oid{};
    if (!hdr || !hdr->GetMDBRow() || NS_FAILED(hdr->GetMDBRow()->GetOid(GetEnv(), &oid))) {
      rowless = true;  // nothing would report a change to it
    } else {
      auto known = m_ignoredAncestry.find(oid.mOid_Id);
      if (known != m_ignoredAncestry.end()) {
        result = known->second;
        settled = fromMemo = true;
        break;
      }
      path.push_back(oid.mOid_Id);
    }
    uint32_t flags = 0;
    current->GetFlags(&flags);
    if (flags & nsMsgMessageFlags::Ignored) {
      result = settled = true;
      break;
    }
    current->GetThreadParent(&parent);
    current->GetThreadId(&threadId);
    // A header without a parent, or one that names itself, is a root. Reaching it without meeting
    // the ignored flag settles the answer as false.
    if (parent == nsMsgKey_None || parent == key) {
      settled = true;
      break;
    }
    nsCOMPtr<nsIMsgDBHdr> parentHdr;
    GetMsgHdrForKey(parent, getter_AddRefs(parentHdr));
    if (!parentHdr) break;
    nsMsgKey parentThread;
    parentHdr->GetThreadId(&parentThread);
    // A parent in another thread does not pass its ignored state on, so the walk ends there.
    if (parentThread != threadId) break;
    current = parentHdr;
  }
  // A header answered by its own row alone (a root, or ignored itself) is
  // as quick to ask again: kept, such answers would cost an entry for
  // nearly every header of a download.
  bool ownRowOnly = path.size() == 1 && !fromMemo;
  if (settled && !rowless && !ownRowOnly)
    for (mdb_id row : path) m_ignoredAncestry[row] = result;
  return result;
}

nsresult nsMsgDatabase::CharPtrToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, const char* aValue) {
  // A null string is stored as an empty one, so the cell is overwritten and does not keep its old
  // text.
  return StringToRowCellColumn(aRow, aColumn, nsCString(aValue ? aValue : ""));
}

nsresult nsMsgDatabase::StringToRowCellColumn(nsIMdbRow* aRow, mdb_token aColumn, const nsACString& aValue) {
  if (!aRow || !m_mdbEnv) return NS_ERROR_NULL_POINTER;
  // The null stands for "no number to compare": text written to one of the watched columns counts
  // as a change without a look at the old cell.
  if (!m_ignoredAncestry.empty()) NoteAncestryCellChange(aRow, aColumn, nullptr);
  mdbYarn yarn{const_cast<char*>(aValue.get()), mdb_fill(aValue.Length()), mdb_size(aValue.Length()), 0, 0,
               nullptr};
  return aRow->AddColumn(GetEnv(), aColumn, &yarn);
}

nsresult nsMsgDatabase::GetPropertyAsCString(nsIMdbRow* aRow, const char* aName, nsCString& aResult) {
  aResult.Truncate();
  if (!m_mdbStore || !aRow) return NS_ERROR_NULL_POINTER;
  return RowCellColumnToCharPtr(aRow, ExistingToken(aName), aResult);
}

nsresult nsMsgDatabase::SetPropertyFromCString(nsIMdbRow* aRow, const char* aName, const nsACString& aValue) {
  if (!m_mdbStore || !aRow) return NS_ERROR_NULL_POINTER;
  return StringToRowCellColumn(aRow, Token(aName), aValue);
}

// ---------------------------------------------------------------------------
// Opening.

NS_IMETHODIMP nsMsgDatabase::Open(nsILocalFile* aFolderName, PRBool aCreate, PRBool aLeaveInvalidDB) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::Open");
  if (!aFolderName) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsILocalFile> summaryFile;
  nsresult rv = GetSummaryFileLocation(aFolderName, getter_AddRefs(summaryFile));
  if (NS_FAILED(rv)) return rv;
  nsCString summaryPath;
  summaryFile->GetNativePath(summaryPath);

  // The file is looked at before OpenMDB, which may create it. An empty file counts as no summary,
  // so with aCreate it is treated as a new one.
  struct stat st;
  bool exists = stat(summaryPath.get(), &st) == 0;
  bool summaryPresent = exists && st.st_size > 0;
  bool newFile = !summaryPresent && aCreate;

  m_openReadError = false;
  nsresult err = OpenMDB(summaryPath.get(), aCreate);
  // There is no store in this case, so there is nothing to check, to list or to remove.
  if (err == NS_ERROR_FILE_COULD_NOT_CREATE_SUMMARY) return err;
  if (m_openReadError) {
    // The engine could not read the file at all (permissions, I/O): keep
    // it, it may hold offline operations and keywords no rebuild recovers.
    PR_LOG(MsgDBLog(), PR_LOG_ALWAYS, ("(%p) summary %s unreadable (0x%08x), kept", this, summaryPath.get(), err));
    ForceClosed();
    return NS_FAILED(err) ? err : NS_ERROR_FAILURE;
  }
  // Other failures are folded into "out of date", which leaves callers with two cases beyond those
  // returned above: no summary, or one that has to be rebuilt.
  if (NS_FAILED(err) && err != NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) err = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;

  if (NS_SUCCEEDED(err)) {
    if (!m_dbFolderInfo) {
      err = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    } else {
      // Only a summary that was there before can be stale against its folder; one created a moment
      // ago is not asked.
      if (!newFile && summaryPresent) {
        PRBool valid = false;
        GetSummaryValid(&valid);
        if (!valid) err = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
      }
      uint32_t version = 0;
      m_dbFolderInfo->GetVersion(&version);
      // A summary of another version is not converted but reported as out of date.
      // SetSummaryValid(false) makes use of this by storing version 0.
      if (version != GetCurVersion()) err = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
  }

  if (err == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE && !aLeaveInvalidDB) {
    PR_LOG(MsgDBLog(), PR_LOG_DEBUG, ("(%p) summary %s out of date, removed", this, summaryPath.get()));
    // The store is closed before its file is removed. With aLeaveInvalidDB neither happens: the
    // stale summary stays on disk and open, though it does not get onto the open list below.
    ForceClosed();
    summaryFile->Remove(false);
  }
  // A summary just created is empty, and this code tells the caller to fill it. The database
  // itself stays open and is put on the list in the next step.
  if (newFile && !aLeaveInvalidDB && NS_SUCCEEDED(err)) err = NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
  // From here on other opens of the same path find this object and share it, so two stores never
  // work on one file through the list.
  if ((NS_SUCCEEDED(err) || err == NS_MSG_ERROR_FOLDER_SUMMARY_MISSING) && m_mdbStore) AddToCache(this);
  // Comes after the listing because it changes only the returned code. A new summary opened with
  // aLeaveInvalidDB, for example, is listed as a success and then reported as missing.
  if (!summaryPresent && (NS_SUCCEEDED(err) || err == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE))
    err = NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
  return err;
}

nsresult nsMsgDatabase::OpenMDB(const char* aPath, PRBool aCreate) {
  nsresult ret = NS_OK;
  // The factory and the environment are not released by ForceClosed; when they are there already,
  // they are used again.
  if (!m_mdbFactory) {
    nsCOMPtr<nsIMdbFactoryService> service = do_GetService(MORK_CONTRACTID, &ret);
    if (NS_FAILED(ret) || !service) return NS_ERROR_FAILURE;
    service->GetMdbFactory(getter_AddRefs(m_mdbFactory));
    if (!m_mdbFactory) return NS_ERROR_FAILURE;
  }
  if (!m_mdbEnv) {
    ret = m_mdbFactory->MakeEnv(nullptr, getter_AddRefs(m_mdbEnv));
    if (NS_FAILED(ret) || !m_mdbEnv) return NS_ERROR_FAILURE;
  }
  m_mdbEnv->SetAutoClear(true);
  // The name is set before there is a store. A failed open is still not found by it, as
  // FindInCache also asks for an open store.
  m_dbName.Assign(aPath);

  struct stat st {};
  // A missing file is not yet a failure: with aCreate the store is made further down and the
  // result of InitNewDB is returned in place of this code.
  if (stat(aPath, &st) != 0) {
    ret = NS_MSG_ERROR_FOLDER_SUMMARY_MISSING;
  } else {
    nsCOMPtr<nsIMdbFile> oldFile;
    nsCOMPtr<nsIMdbThumb> thumb;
    ret = m_mdbFactory->OpenOldFile(GetEnv(), nullptr, aPath, false, getter_AddRefs(oldFile));
    if (NS_SUCCEEDED(ret) && oldFile) {
      mdb_bool canOpen = false;
      mdbYarn version{};
      ret = m_mdbFactory->CanOpenFilePort(GetEnv(), oldFile, &canOpen, &version);
      // The file could be read but is not in a form the engine opens. That counts as out of date,
      // so it may be replaced, unlike a file that could not be read at all.
      if (NS_FAILED(ret) || !canOpen) {
        ret = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
      } else {
        mdbOpenPolicy policy{};
        ret = m_mdbFactory->OpenFileStore(GetEnv(), nullptr, oldFile, &policy, getter_AddRefs(thumb));
      }
    } else {
      // An existing summary the engine cannot open: a read error, not a
      // summary to replace. Never create over it.
      m_openReadError = true;
      return NS_SUCCEEDED(ret) ? NS_ERROR_FAILURE : ret;
    }
    oldFile = nullptr;
    if (thumb && NS_SUCCEEDED(ret)) {
      // The engine loads the file in steps, and the loop goes on until it is done, broken or
      // failed. Only a load that reports done is turned into a store.
      mdb_count outTotal = 0, outCurrent = 0;
      mdb_bool done = false, broken = false;
      do {
        ret = thumb->DoMore(GetEnv(), &outTotal, &outCurrent, &done, &broken);
      } while (NS_SUCCEEDED(ret) && !broken && !done);
      if (NS_SUCCEEDED(ret) && done) {
        ret = m_mdbFactory->ThumbToOpenStore(GetEnv(), thumb, getter_AddRefs(m_mdbStore));
        if (NS_SUCCEEDED(ret)) ret = m_mdbStore ? InitExistingDB() : NS_ERROR_FAILURE;
      } else {
        // A damaged or truncated summary: treated as out of date.
        ret = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
      }
    }
  }
  // A store that opened but then failed in InitExistingDB is still set at this point, so it is not
  // created over; its error goes back to Open, which decides about removing the file.
  if (!m_mdbStore && aCreate) {
    // A damaged summary is replaced; a transient failure returned above.
    nsCOMPtr<nsIMdbFile> newFile;
    nsresult rv = m_mdbFactory->CreateNewFile(GetEnv(), nullptr, aPath, getter_AddRefs(newFile));
    if (NS_FAILED(rv) || !newFile) return NS_ERROR_FILE_COULD_NOT_CREATE_SUMMARY;
    mdbOpenPolicy policy{};
    rv = m_mdbFactory->CreateNewFileStore(GetEnv(), nullptr, newFile, &policy, getter_AddRefs(m_mdbStore));
    if (NS_SUCCEEDED(rv) && m_mdbStore) {
      rv = InitNewDB();
      // A damaged summary replaced by an empty one still needs a rebuild.
      if (ret == NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE && st.st_size > 0 && NS_SUCCEEDED(rv)) return ret;
      return rv;
    }
    return NS_ERROR_FILE_COULD_NOT_CREATE_SUMMARY;
  }
  return ret;
}

nsresult nsMsgDatabase::InitMDBInfo() {
  // Without an open store the flag stays clear, so a later call with a store still does the work.
  // Once the names have been looked up the call returns at once.
  if (m_mdbTokensInitialized || !m_mdbStore) return NS_OK;
  m_mdbTokensInitialized = true;
  m_tokens.hdrRowScope = Token(kMsgHdrsScope);
  m_tokens.subjectColumn = Token("subject");
  m_tokens.senderColumn = Token("sender");
  m_tokens.messageIdColumn = Token("message-id");
  m_tokens.referencesColumn = Token("references");
  m_tokens.recipientsColumn = Token("recipients");
  m_tokens.dateColumn = Token("date");
  m_tokens.messageSizeColumn = Token("size");
  m_tokens.flagsColumn = Token("flags");
  m_tokens.priorityColumn = Token("priority");
  m_tokens.labelColumn = Token("label");
  // The spelling is that of the column in the stored file. Written otherwise, the status offsets
  // of existing summaries would not be found.
  m_tokens.statusOffsetColumn = Token("statusOfset");
  m_tokens.numLinesColumn = Token("numLines");
  m_tokens.ccListColumn = Token("ccList");
  m_tokens.messageThreadIdColumn = Token("msgThreadId");
  m_tokens.threadIdColumn = Token("threadId");
  m_tokens.threadFlagsColumn = Token("threadFlags");
  m_tokens.threadNewestMsgDateColumn = Token("threadNewestMsgDate");
  m_tokens.threadChildrenColumn = Token("children");
  m_tokens.threadUnreadChildrenColumn = Token("unreadChildren");
  m_tokens.threadSubjectColumn = Token("threadSubject");
  m_tokens.numReferencesColumn = Token("numRefs");
  m_tokens.messageCharSetColumn = Token("msgCharSet");
  m_tokens.messageOffsetColumn = Token("msgOffset");
  m_tokens.offlineMsgSizeColumn = Token("offlineMsgSize");
  m_tokens.threadParentColumn = Token("threadParent");
  m_tokens.threadRootKeyColumn = Token("threadRoot");
  m_tokens.hdrTableKind = Token(kMsgHdrsTableKind);
  m_tokens.allThreadsTableKind = Token(kAllThreadsTableKind);
  m_tokens.threadTableKind = Token(kThreadTableKind);
  m_tokens.threadRowScope = Token(kThreadHdrsScope);
  return NS_OK;
}

nsresult nsMsgDatabase::InitExistingDB() {
  // The tokens come first, because the scope token is part of the table ids used from here on.
  nsresult err = InitMDBInfo();
  if (NS_FAILED(err)) return err;
  // The table of all messages has id 1 in the message scope. Threads have their tables in the same
  // scope, which is why a thread may never use id 1.
  mdbOid allMsgHdrsTableOID{m_tokens.hdrRowScope, 1};
  err = m_mdbStore->GetTable(GetEnv(), &allMsgHdrsTableOID, getter_AddRefs(m_mdbAllMsgHeadersTable));
  if (NS_FAILED(err)) return NS_ERROR_FAILURE;
  m_dbFolderInfo = new nsDBFolderInfo(this);
  err = m_dbFolderInfo->InitFromExistingDB();
  if (NS_FAILED(err)) {
    // No folder-info row: the summary is not one of ours.
    m_dbFolderInfo->ReleaseExternalReferences();
    m_dbFolderInfo = nullptr;
    return NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
  }
  // Missing tables are made only now, after the folder-info row has shown that the summary is one
  // of ours; a foreign file is not added to.
  if (!m_mdbAllMsgHeadersTable) {
    err = m_mdbStore->NewTableWithOid(GetEnv(), &allMsgHdrsTableOID, m_tokens.hdrTableKind, false, nullptr,
                                      getter_AddRefs(m_mdbAllMsgHeadersTable));
    if (NS_FAILED(err) || !m_mdbAllMsgHeadersTable) return NS_ERROR_FAILURE;
  }
  mdbOid allThreadsTableOID{m_tokens.threadRowScope, kAllThreadsTableKey};
  // The result is not looked at: whether the table is absent or could not be had, the pointer is
  // null and the table is made below.
  m_mdbStore->GetTable(GetEnv(), &allThreadsTableOID, getter_AddRefs(m_mdbAllThreadsTable));
  if (!m_mdbAllThreadsTable) {
    err = m_mdbStore->NewTableWithOid(GetEnv(), &allThreadsTableOID, m_tokens.allThreadsTableKind, false, nullptr,
                                      getter_AddRefs(m_mdbAllThreadsTable));
    if (NS_FAILED(err) || !m_mdbAllThreadsTable) return NS_ERROR_FAILURE;
  }
  // The property makes the walk over the headers happen once per summary. It is set whatever the
  // walk found, because a bad summary is reported as out of date and gets rebuilt.
  PRBool fixedBadRefThreading = false;
  m_dbFolderInfo->GetBooleanProperty("fixedBadRefThreading", false, &fixedBadRefThreading);
  if (!fixedBadRefThreading) {
    bool foundBad = false;
    CheckBadRefThreading(&foundBad);
    if (foundBad) err = NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    m_dbFolderInfo->SetBooleanProperty("fixedBadRefThreading", true);
  }
  return err;
}

// A summary written when a header could name itself as its first
// reference: such threads are wrong and the summary is rebuilt once.
nsresult nsMsgDatabase::CheckBadRefThreading(bool* aFoundBad) {
  *aFoundBad = false;
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    uint16_t numRefs = 0;
    hdr->GetNumReferences(&numRefs);
    if (!numRefs) continue;
    nsCString firstRef;
    hdr->GetStringReference(0, firstRef);
    char* id = nullptr;
    // GetMessageId hands out an allocated string, so it is freed before the loop can be left.
    hdr->GetMessageId(&id);
    bool bad = id && firstRef.Equals(id);
    NS_Free(id);
    if (bad) {
      *aFoundBad = true;
      break;
    }
  }
  return NS_OK;
}

nsresult nsMsgDatabase::InitNewDB() {
  nsresult err = InitMDBInfo();
  if (NS_FAILED(err)) return err;
  nsRefPtr<nsDBFolderInfo> info = new nsDBFolderInfo(this);
  err = info->AddToNewMDB();
  // This version is what Open compares at the next start. The property spares a new summary the
  // check for old threading, which it cannot need.
  info->SetVersion(GetCurVersion());
  info->SetBooleanProperty("fixedBadRefThreading", true);
  m_dbFolderInfo = info;
  // The table ids must be the same as in InitExistingDB, which looks for the tables under them
  // when the summary is opened again.
  mdbOid allMsgHdrsTableOID{m_tokens.hdrRowScope, 1};
  m_mdbStore->NewTableWithOid(GetEnv(), &allMsgHdrsTableOID, m_tokens.hdrTableKind, false, nullptr,
                              getter_AddRefs(m_mdbAllMsgHeadersTable));
  mdbOid allThreadsTableOID{m_tokens.threadRowScope, kAllThreadsTableKey};
  m_mdbStore->NewTableWithOid(GetEnv(), &allThreadsTableOID, m_tokens.allThreadsTableKind, false, nullptr,
                              getter_AddRefs(m_mdbAllThreadsTable));
  if (!m_mdbAllMsgHeadersTable || !m_mdbAllThreadsTable) return NS_ERROR_FAILURE;
  return err;
}

// ---------------------------------------------------------------------------
// Committing and closing.

NS_IMETHODIMP nsMsgDatabase::Commit(int32_t aCommitType) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::Commit");
  nsresult err = NS_OK;
  nsCOMPtr<nsIMdbThumb> commitThumb;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  // A session commit is the last before the summary closes: the rows it
  // writes are not packed for a stay in memory they will not have.
  const bool closing = aCommitType == nsMsgDBCommitType::kSessionCommit;
  // A pack may still run from an earlier commit, in parts or in its flush
  // to disk and rename: the last commit before closing waits for it (a
  // failed one leaves the store dirty, so this commit writes it whole).
  if (closing) {
    FinishPendingCommit();
    m_mdbStore->WaitForReplace(GetEnv());
  }
  if (aCommitType == nsMsgDBCommitType::kLargeCommit || aCommitType == nsMsgDBCommitType::kSessionCommit) {
    // Nothing changed since the last commit: the file already holds it all,
    // and rewriting it to drop waste can wait for a commit with news.
    mdb_bool dirty = true;
    if (NS_SUCCEEDED(m_mdbStore->GetIsStoreDirty(GetEnv(), &dirty)) && !dirty) return NS_OK;
    mdb_percent outActualWaste = 0;
    mdb_bool shouldCompress = false;
    // A session commit can turn into a compressing one here. The value of closing was taken
    // before, so the commit is still treated as the last and runs to its end.
    if (NS_SUCCEEDED(m_mdbStore->ShouldCompress(GetEnv(), 30, &outActualWaste, &shouldCompress)) && shouldCompress)
      aCommitType = nsMsgDBCommitType::kCompressCommit;
  }
  if (closing) m_mdbStore->SetClosingAfterCommit(GetEnv(), true);
  // A pack of a large summary would hold this thread while the disk takes
  // megabytes; it returns once the new file is written beside the old one.
  m_mdbStore->SetReplaceInBackground(GetEnv(), !closing);
  switch (aCommitType) {
    // Incremental commits take the same way as large ones. A type not listed here ends in
    // SmallCommit, which yields no thumb and so leaves nothing for later events.
    case nsMsgDBCommitType::kLargeCommit:
    case nsMsgDBCommitType::kIncrementalCommit:
      err = m_mdbStore->LargeCommit(GetEnv(), getter_AddRefs(commitThumb));
      break;
    case nsMsgDBCommitType::kSessionCommit:
      err = m_mdbStore->SessionCommit(GetEnv(), getter_AddRefs(commitThumb));
      break;
    case nsMsgDBCommitType::kCompressCommit:
      err = m_mdbStore->CompressCommit(GetEnv(), getter_AddRefs(commitThumb));
      break;
    default:
      err = m_mdbStore->SmallCommit(GetEnv());
      break;
  }
  if (commitThumb && NS_SUCCEEDED(err)) {
    // There is one place for a running commit, so an older one is run to its end before the new
    // one takes it.
    FinishPendingCommit();
    m_pendingCommit = commitThumb;
    // The last commit before closing runs to its end; others may leave the
    // rest of a long pack to later events.
    if (!StepCommit(closing)) {
      // StepCommit returned false, so part of the pack is left. If no event can be posted to go on
      // with it, the rest is done right here.
      nsCOMPtr<nsIRunnable> next = NS_NewRunnableMethod(this, &nsMsgDatabase::ContinueCommit);
      if (NS_FAILED(NS_DispatchToCurrentThread(next))) FinishPendingCommit();
    }
    // A commit that broke off wrote nothing usable: say so.
    mdb_bool broken = false;
    // StepCommit may have dropped m_pendingCommit by now, but the local thumb still answers for
    // this commit. For a commit that goes on in later events, only a break in its first slice can
    // be reported here.
    if (commitThumb->GetProgress(GetEnv(), nullptr, nullptr, nullptr, &broken) == NS_OK && broken)
      err = NS_ERROR_FAILURE;
  }
  // Taken back because the store can stay in use after a session commit.
  if (closing) m_mdbStore->SetClosingAfterCommit(GetEnv(), false);
  if (m_mdbEnv) m_mdbEnv->ClearErrors();
  UpdateFolderCacheCounts();
  return err;
}

namespace {
// What one event of a long commit may take of the owning thread.
constexpr auto kCommitSlice = std::chrono::milliseconds(5);
}  // namespace

bool nsMsgDatabase::StepCommit(bool aToTheEnd) {
  // True means that nothing is left to do, whether the commit ended, broke off or was never there.
  // False leaves m_pendingCommit in place for ContinueCommit.
  if (!m_pendingCommit) return true;
  const auto start = std::chrono::steady_clock::now();
  mdb_count total = 0, current = 0;
  mdb_bool done = false, broken = false;
  nsresult rv = NS_OK;
  while (!done && !broken && NS_SUCCEEDED(rv)) {
    rv = m_pendingCommit->DoMore(GetEnv(), &total, &current, &done, &broken);
    // The clock is read after the step, so each call gets at least one step done, and it can
    // exceed the slice by the length of that step.
    if (!aToTheEnd && std::chrono::steady_clock::now() - start >= kCommitSlice) break;
  }
  if (!done && !broken && NS_SUCCEEDED(rv)) return false;
  // A commit that broke off leaves the store to be written whole by the next.
  if (broken || NS_FAILED(rv))
    PR_LOG(MsgDBLog(), PR_LOG_ERROR, ("a summary commit broke off: 0x%08x", unsigned(rv)));
  // Dropped on success and on failure alike; a commit that broke off is not tried again from here.
  m_pendingCommit = nullptr;
  if (m_mdbEnv) m_mdbEnv->ClearErrors();
  return true;
}

void nsMsgDatabase::ContinueCommit() {
  // The commit may have been finished elsewhere before this event arrived, for instance by
  // FinishPendingCommit, and then there is nothing to do. Otherwise one slice is done, and the
  // event is posted again until none is left.
  if (!m_pendingCommit || StepCommit(false)) return;
  nsCOMPtr<nsIRunnable> next = NS_NewRunnableMethod(this, &nsMsgDatabase::ContinueCommit);
  if (NS_FAILED(NS_DispatchToCurrentThread(next))) FinishPendingCommit();
}

void nsMsgDatabase::FinishPendingCommit() { StepCommit(true); }

void nsMsgDatabase::UpdateFolderCacheCounts() {
  // The folder cache shows these counts at the next start without opening
  // this summary; only a folder the cache already knows is written.
  if (!m_dbFolderInfo || m_dbName.IsEmpty()) return;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  if (!accounts) return;
  nsCOMPtr<nsIMsgFolderCache> cache;
  if (NS_FAILED(accounts->GetFolderCache(getter_AddRefs(cache))) || !cache) return;
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  if (NS_FAILED(cache->GetCacheElement(m_dbName, PR_FALSE, getter_AddRefs(element))) || !element) return;
  // The values start at 0, so a count that cannot be read is written as 0.
  int32_t total = 0, unread = 0, pending = 0, pendingUnread = 0;
  m_dbFolderInfo->GetNumMessages(&total);
  m_dbFolderInfo->GetNumUnreadMessages(&unread);
  m_dbFolderInfo->GetImapTotalPendingMessages(&pending);
  m_dbFolderInfo->GetImapUnreadPendingMessages(&pendingUnread);
  element->SetInt32Property("totalMsgs", total);
  element->SetInt32Property("totalUnreadMsgs", unread);
  element->SetInt32Property("pendingMsgs", pending);
  element->SetInt32Property("pendingUnreadMsgs", pendingUnread);
  cache->Commit(PR_FALSE);
}

nsresult nsMsgDatabase::CloseMDB(PRBool aCommit) {
  // A close that was to commit says whether the changes reached the file.
  if (aCommit && m_mdbStore) return Commit(nsMsgDBCommitType::kSessionCommit);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::Close(PRBool aForceCommit) { return CloseMDB(aForceCommit); }

void nsMsgDatabase::ClearUseHdrCache() {
  // Headers still held elsewhere keep only their cached values.
  for (auto& [key, hdr] : m_headersInUse) {
    TW_ASSERT(hdr->GetMdb() == this, "the in-use table holds only this database's headers");
    hdr->ReleaseMDBRow();
  }
}

void nsMsgDatabase::ClearCaches() {
  // All that is dropped here rests on the open store: the remembered ancestry answers, the cached
  // headers, the rows of headers in use and the last thread. Anything new that is kept from the
  // store has to be dropped here as well.
  m_ignoredAncestry.clear();
  ClearCachedHdrs();
  ClearUseHdrCache();
  m_cachedThread = nullptr;
  m_cachedThreadId = nsMsgKey_None;
}

NS_IMETHODIMP nsMsgDatabase::ForceClosed() {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ForceClosed");
  nsresult err = NS_OK;
  // The listeners told next may hold the last references to this database, so one is held until
  // the method returns.
  nsCOMPtr<nsIMsgDatabase> kungFuDeathGrip(this);
  // The listeners hear of it first, while the tables and the store are still there for them to let
  // go of.
  NotifyAnnouncerGoingAway();
  if (m_dbFolderInfo) {
    m_dbFolderInfo->ReleaseExternalReferences();
    m_dbFolderInfo = nullptr;
  }
  FinishPendingCommit();
  // Nothing is committed here: apart from a commit already under way, which was finished above, a
  // caller who wants recent changes kept has to commit first.
  err = CloseMDB(false);
  // Headers and the kept thread give up their rows before the tables and the store are released.
  ClearCaches();
  m_refHash.reset();
  m_mdbAllMsgHeadersTable = nullptr;
  m_mdbAllThreadsTable = nullptr;
  m_mdbStore = nullptr;
  RemoveFromCache(this);
  return err;
}

NS_IMETHODIMP nsMsgDatabase::ForceFolderDBClosed(nsIMsgFolder* aFolder) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ForceFolderDBClosed");
  // The reference from the lookup keeps the database alive through ForceClosed and is given back
  // afterwards. A folder whose database is not open is no error.
  nsMsgDatabase* db = FindInCacheForFolder(aFolder);
  if (db) {
    db->ForceClosed();
    db->Release();
  }
  return NS_OK;
}

// ---------------------------------------------------------------------------
// The header caches.

NS_IMETHODIMP nsMsgDatabase::ClearCachedHdrs() {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ClearCachedHdrs");
  // The headers are moved out first and released afterwards, so whatever their release sets off
  // finds the member already empty and not half cleared.
  auto cached = std::move(m_cachedHeaders);
  m_cachedHeaders.clear();
  cached.clear();
  m_cachedThread = nullptr;
  m_cachedThreadId = nsMsgKey_None;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::ResetHdrCacheSize(uint32_t aSize) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ResetHdrCacheSize");
  // This can only lower the size, and it empties the cache when it does; a larger value is
  // ignored. SetMsgHdrCacheSize sets the size either way and leaves the cached headers alone.
  if (m_cacheSize > aSize) {
    m_cacheSize = aSize;
    ClearCachedHdrs();
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetMsgHdrCacheSize(uint32_t* aSize) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetMsgHdrCacheSize");
  if (!aSize) return NS_ERROR_NULL_POINTER;
  *aSize = m_cacheSize;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::SetMsgHdrCacheSize(uint32_t aSize) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetMsgHdrCacheSize");
  m_cacheSize = aSize;
  return NS_OK;
}

nsresult nsMsgDatabase::AddHdrToCache(nsIMsgDBHdr* aHdr, nsMsgKey aKey) {
  if (!m_bCacheHeaders) return NS_OK;
  if (m_cachedHeaders.empty()) m_cachedHeaders.reserve(m_cacheSize);
  // Full: emptied wholesale before the new entry goes in, so the cache
  // never holds more than its size.
  if (m_cachedHeaders.size() >= m_cacheSize) ClearCachedHdrs();
  // With a size of 0 nothing is kept, which turns the cache off.
  if (m_cacheSize) m_cachedHeaders[aKey] = aHdr;
  TW_ASSERT(m_cachedHeaders.size() <= m_cacheSize, "the header cache never holds more than its size");
  return NS_OK;
}

void nsMsgDatabase::AddHdrToUseCache(nsMsgHdr* aHdr, nsMsgKey aKey) {
  // Sized by the headers in use, not by the folder: a long walk over a big
  // folder (compaction, a search) holds a few at a time.
  if (m_headersInUse.empty()) m_headersInUse.reserve(512);
  m_headersInUse[aKey] = aHdr;
}

void nsMsgDatabase::RemoveHdrFromUseCache(nsMsgHdr* aHdr, nsMsgKey aKey) {
  // Another header object may have taken over the key by now, so the entry goes only if it is this
  // very object.
  auto it = m_headersInUse.find(aKey);
  if (it != m_headersInUse.end() && it->second == aHdr) m_headersInUse.erase(it);
}

nsresult nsMsgDatabase::CreateMsgHdr(nsIMdbRow* aRow, nsMsgKey aKey, nsIMsgDBHdr** aResult) {
  if (!aRow || !aResult) return NS_ERROR_NULL_POINTER;
  // A header in use is handed out again instead of being built twice. Two holders of a key thus
  // share one object and its cached values, and a change made by one is seen by the other.
  auto it = m_headersInUse.find(aKey);
  if (it != m_headersInUse.end()) {
    TW_ASSERT(it->second->GetMdb() == this, "the in-use table holds only this database's headers");
    NS_ADDREF(*aResult = it->second);
    return NS_OK;
  }
  nsMsgHdr* hdr = new nsMsgHdr(this, aRow);
  NS_ADDREF(*aResult = hdr);
  hdr->SetMessageKey(aKey);
  // The cache takes the header as well, so it can be found again after the caller has released it.
  AddHdrToCache(hdr, aKey);
  return NS_OK;
}

nsresult nsMsgDatabase::GetMsgHdrForRow(nsIMdbRow* aRow, nsIMsgDBHdr** aResult) {
  mdbOid oid{};
  // The row's id is the message key, so no cell has to be read for it.
  if (!aRow || NS_FAILED(aRow->GetOid(GetEnv(), &oid))) return NS_ERROR_FAILURE;
  return CreateMsgHdr(aRow, oid.mOid_Id, aResult);
}

NS_IMETHODIMP nsMsgDatabase::GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetMsgHdrForKey");
  if (!aResult || !m_mdbAllMsgHeadersTable || !m_mdbStore) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // Only keys in the messages table have headers; a row made by
  // CreateNewHdr but never added, or cut from the table, is not one.
  mdbOid oid{m_tokens.hdrRowScope, aKey};
  mdb_bool hasOid = false;
  nsresult err = m_mdbAllMsgHeadersTable->HasOid(GetEnv(), &oid, &hasOid);
  if (NS_FAILED(err)) return err;
  if (!hasOid) return NS_ERROR_NULL_POINTER;
  auto it = m_headersInUse.find(aKey);
  if (it != m_headersInUse.end()) {
    TW_ASSERT(it->second->GetMdb() == this, "the in-use table holds only this database's headers");
    NS_ADDREF(*aResult = it->second);
    return NS_OK;
  }
  nsCOMPtr<nsIMdbRow> row;
  err = m_mdbStore->GetRow(GetEnv(), &oid, getter_AddRefs(row));
  if (NS_FAILED(err)) return err;
  if (!row) return NS_ERROR_NULL_POINTER;
  return CreateMsgHdr(row, aKey, aResult);
}

NS_IMETHODIMP nsMsgDatabase::GetMsgHdrForMessageID(const char* aMsgID, nsIMsgDBHdr** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetMsgHdrForMessageID");
  // aMsgID is matched against the whole stored message-id cell, so it has to be in the same form
  // as the stored one.
  if (!aResult || !aMsgID) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  mdbYarn yarn{const_cast<char*>(aMsgID), mdb_fill(strlen(aMsgID)), mdb_size(strlen(aMsgID)), 0, 0, nullptr};
  mdbOid outOid{};
  nsCOMPtr<nsIMdbRow> row;
  nsresult rv = m_mdbStore->FindRow(GetEnv(), m_tokens.hdrRowScope, m_tokens.messageIdColumn, &yarn, &outOid,
                                    getter_AddRefs(row));
  // No match is not an error: the call returns NS_OK with a null header, so callers must test the
  // pointer. GetMsgHdrForKey, in contrast, fails when a key is unknown.
  if (NS_SUCCEEDED(rv) && row) CreateMsgHdr(row, outOid.mOid_Id, aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::ContainsKey(nsMsgKey aKey, PRBool* aContains) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ContainsKey");
  if (!aContains || !m_mdbAllMsgHeadersTable) return NS_ERROR_NULL_POINTER;
  mdbOid oid{m_tokens.hdrRowScope, aKey};
  mdb_bool has = false;
  // If the call fails, has keeps its false, so aContains says no along with the error code.
  nsresult rv = m_mdbAllMsgHeadersTable->HasOid(GetEnv(), &oid, &has);
  *aContains = has;
  return rv;
}

NS_IMETHODIMP nsMsgDatabase::CreateNewHdr(nsMsgKey aKey, nsIMsgDBHdr** aNewHdr) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::CreateNewHdr");
  if (!aNewHdr || !m_mdbStore) return NS_ERROR_NULL_POINTER;
  *aNewHdr = nullptr;
  mdbOid oid{m_tokens.hdrRowScope, aKey};
  nsCOMPtr<nsIMdbRow> row;
  // A row with this id may be in the store already. It is then used again with the cells it has,
  // which is why RemoveHeaderFromDB empties a row when it cuts it.
  m_mdbStore->GetRow(GetEnv(), &oid, getter_AddRefs(row));
  if (!row) {
    nsresult err = m_mdbStore->NewRowWithOid(GetEnv(), &oid, getter_AddRefs(row));
    if (NS_FAILED(err)) return err;
  }
  if (!row) return NS_ERROR_FAILURE;
  return CreateMsgHdr(row, aKey, aNewHdr);
}

NS_IMETHODIMP nsMsgDatabase::AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::AddNewHdrToDB");
  if (!aNewHdr || !m_mdbAllMsgHeadersTable) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aNewHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  PRBool newThread = false;
  // Threading comes first: if it fails, the header has not been counted, listed as new or put into
  // the messages table.
  nsresult err = ThreadNewHdr(hdr, newThread);
  if (NS_FAILED(err)) return err;
  nsMsgKey key;
  uint32_t flags;
  aNewHdr->GetMessageKey(&key);
  aNewHdr->GetFlags(&flags);
  // The New bit is not kept in the header: it is taken out of the stored flags, and the key goes
  // on the new list instead. The local copy gets the bit back so that the listeners below hear of
  // a new message.
  if (hdr->GetRawFlags() & nsMsgMessageFlags::New) {
    uint32_t newFlags;
    aNewHdr->AndFlags(~nsMsgMessageFlags::New, &newFlags);
    AddToNewList(key);
    flags |= nsMsgMessageFlags::New;
  }
  if (m_dbFolderInfo) {
    m_dbFolderInfo->ChangeNumMessages(1);
    // Starts as true, so a header whose read state cannot be had is not counted as unread.
    PRBool isRead = true;
    IsHeaderRead(aNewHdr, &isRead);
    if (!isRead) m_dbFolderInfo->ChangeNumUnreadMessages(1);
    m_dbFolderInfo->SetHighWater(key);
  }
  err = m_mdbAllMsgHeadersTable->AddRow(GetEnv(), hdr->GetMDBRow());
  // Told after the row is in the table, so that a listener can find the header by its key.
  if (aNotify) {
    nsMsgKey threadParent;
    aNewHdr->GetThreadParent(&threadParent);
    NotifyHdrAddedAll(aNewHdr, threadParent, flags, nullptr);
  }
  // This has to wait until now: the header was not in the messages table during ThreadNewHdr, so
  // an InitRefHash started there did not see it. If the reference table is not built yet the call
  // does nothing, and a later InitRefHash meets this header in its walk.
  if (UseCorrectThreading()) {
    nsMsgKey threadId;
    aNewHdr->GetThreadId(&threadId);
    AddRefsToHash(aNewHdr, threadId);
  }
  return err;
}

NS_IMETHODIMP nsMsgDatabase::CopyHdrFromExistingHdr(nsMsgKey aKey, nsIMsgDBHdr* aExistingHdr, PRBool aAddHdrToDB,
                                                    nsIMsgDBHdr** aNewHdr) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::CopyHdrFromExistingHdr");
  if (!aExistingHdr || !aNewHdr) return NS_ERROR_NULL_POINTER;
  if (aKey == nsMsgKey_None) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgHdr* source = nsMsgHdr::FromMsgDBHdr(aExistingHdr);
  if (!source) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgDBHdr> destHdr;
  nsresult err = CreateNewHdr(aKey, getter_AddRefs(destHdr));
  if (NS_FAILED(err)) return err;
  nsMsgHdr* dest = nsMsgHdr::FromMsgDBHdr(destHdr);
  nsIMdbRow* sourceRow = source->GetMDBRow();
  nsIMdbRow* destRow = dest ? dest->GetMDBRow() : nullptr;
  // Rows are copied cell by cell by the engine, so both headers must still have theirs; a header
  // whose database was closed has given its row up.
  if (!sourceRow || !destRow) return NS_ERROR_NULL_POINTER;
  err = destRow->SetRow(GetEnv(), sourceRow);
  if (NS_FAILED(err)) return err;
  // The copied cells are this database's now: drop what the header cached.
  dest->ClearCachedValues();
  // Set after the cached values were dropped, so the copy answers with its own key and not with
  // the one of the message it came from.
  dest->SetMessageKey(aKey);
  if (aAddHdrToDB) err = AddNewHdrToDB(destHdr, true);
  if (NS_SUCCEEDED(err)) destHdr.forget(aNewHdr);
  return err;
}

NS_IMETHODIMP nsMsgDatabase::ListAllKeys(nsMsgKeyArray* aOutputKeys) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ListAllKeys");
  if (!aOutputKeys || !m_mdbAllMsgHeadersTable) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  nsresult rv = m_mdbAllMsgHeadersTable->GetTableRowCursor(GetEnv(), -1, getter_AddRefs(cursor));
  if (NS_FAILED(rv) || !cursor) return NS_ERROR_FAILURE;
  // Keys the caller already had in the array stay where they are; only those added here are
  // sorted. With 9 in the array and rows 7 and 3, the result is 9, 3, 7.
  size_t start = aOutputKeys->size();
  for (;;) {
    mdbOid oid{};
    mdb_pos pos = -1;
    rv = cursor->NextRowOid(GetEnv(), &oid, &pos);
    // An id of -1 marks the end of the rows.
    if (NS_FAILED(rv) || oid.mOid_Id == mdb_id(-1)) break;
    aOutputKeys->push_back(oid.mOid_Id);
  }
  std::sort(aOutputKeys->begin() + start, aOutputKeys->end());
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SyncCounts() {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SyncCounts");
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  // The headers are counted first and the stored counts then moved by the difference: with 12
  // stored and 10 found, the total changes by -2.
  int32_t numUnread = 0, numHdrs = 0;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    numHdrs++;
    PRBool isRead = true;
    IsHeaderRead(hdr, &isRead);
    if (!isRead) numUnread++;
  }
  if (!m_dbFolderInfo) return NS_ERROR_NULL_POINTER;
  int32_t oldTotal = 0, oldUnread = 0;
  m_dbFolderInfo->GetNumUnreadMessages(&oldUnread);
  m_dbFolderInfo->GetNumMessages(&oldTotal);
  if (oldUnread != numUnread) m_dbFolderInfo->ChangeNumUnreadMessages(numUnread - oldUnread);
  if (oldTotal != numHdrs) m_dbFolderInfo->ChangeNumMessages(numHdrs - oldTotal);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetDBFolderInfo(nsIDBFolderInfo** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetDBFolderInfo");
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_dbFolderInfo;
  if (!m_dbFolderInfo) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Read state and flags.

nsresult nsMsgDatabase::IsHeaderRead(nsIMsgDBHdr* aHdr, PRBool* aIsRead) {
  if (!aHdr) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  // A failure above leaves aIsRead untouched, which is why callers set it to the answer they want
  // in that case before they ask.
  uint32_t flags = hdr->GetRawFlags();
  *aIsRead = (flags & nsMsgMessageFlags::Read) != 0;
  return NS_OK;
}

uint32_t nsMsgDatabase::GetStatusFlags(nsIMsgDBHdr* aHdr, uint32_t aOrigFlags) {
  uint32_t statusFlags = aOrigFlags;
  PRBool isRead = true;
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  // The new list decides about New, whatever the stored bit says, because AddNewHdrToDB takes that
  // bit out of the stored flags.
  if (InNewList(key)) statusFlags |= nsMsgMessageFlags::New;
  else statusFlags &= ~nsMsgMessageFlags::New;
  // Read can only be added here: a kind that keeps its read state elsewhere adds its answer to the
  // stored bit.
  if (NS_SUCCEEDED(IsHeaderRead(aHdr, &isRead)) && isRead) statusFlags |= nsMsgMessageFlags::Read;
  return statusFlags;
}

PRBool nsMsgDatabase::SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag) {
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aHdr);
  if (!hdr) return false;
  uint32_t statusFlags = GetStatusFlags(aHdr, hdr->GetRawFlags());
  uint32_t currentStatusFlags = statusFlags;
  // For a flag of several bits a single common bit counts as "already set", and setting it is then
  // skipped. SetLabel therefore clears the old label before it sets the new one.
  PRBool flagAlreadySet = (currentStatusFlags & aFlag) != 0;
  if ((flagAlreadySet && !aSet) || (!flagAlreadySet && aSet)) {
    uint32_t resultFlags;
    if (aSet) aHdr->OrFlags(aFlag, &resultFlags);
    else aHdr->AndFlags(~aFlag, &resultFlags);
    // True means that the stored flags were written. SetMsgHdrFlag tells the listeners only in
    // that case.
    return true;
  }
  return false;
}

PRBool nsMsgDatabase::SetHdrReadFlag(nsIMsgDBHdr* aHdr, PRBool aRead) {
  return SetHdrFlag(aHdr, aRead, nsMsgMessageFlags::Read);
}

nsresult nsMsgDatabase::SetMsgHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag,
                                      nsIDBChangeListener* aInstigator) {
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  uint32_t oldFlags;
  aHdr->GetFlags(&oldFlags);
  // A flag that already has the wanted state is no change, and nobody is told. The flags are
  // compared once more below, since what GetFlags reports may be the same as before.
  if (!SetHdrFlag(aHdr, aSet, aFlag)) return NS_OK;
  uint32_t flags;
  aHdr->GetFlags(&flags);
  if (oldFlags != flags) NotifyHdrChangeAll(aHdr, oldFlags, flags, aInstigator);
  return NS_OK;
}

nsresult nsMsgDatabase::SetKeyFlag(nsMsgKey aKey, PRBool aSet, uint32_t aFlag, nsIDBChangeListener* aInstigator) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  return SetMsgHdrFlag(hdr, aSet, aFlag, aInstigator);
}

nsresult nsMsgDatabase::MarkHdrReadInDB(nsIMsgDBHdr* aHdr, PRBool aRead, nsIDBChangeListener* aInstigator) {
  nsMsgKey key;
  uint32_t oldFlags;
  aHdr->GetMessageKey(&key);
  aHdr->GetFlags(&oldFlags);
  RemoveFromNewList(key);
  if (m_dbFolderInfo) {
    // A header that is not in the messages table is not part of the unread count, so a change of
    // its state must not move it. MarkHdrRead has made sure that the state really changes; without
    // that check, marking a message read twice would lower the count twice.
    PRBool inDB = false;
    ContainsKey(key, &inDB);
    if (inDB) m_dbFolderInfo->ChangeNumUnreadMessages(aRead ? -1 : 1);
  }
  SetHdrReadFlag(aHdr, aRead);
  uint32_t flags;
  aHdr->AndFlags(~nsMsgMessageFlags::New, &flags);
  // Replaces the value AndFlags gave, so that both sides of the comparison come from GetFlags.
  aHdr->GetFlags(&flags);
  if (oldFlags != flags) NotifyHdrChangeAll(aHdr, oldFlags, flags, aInstigator);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::MarkHdrRead(nsIMsgDBHdr* aMsgHdr, PRBool aRead, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkHdrRead");
  if (!aMsgHdr) return NS_ERROR_NULL_POINTER;
  PRBool isReadInDB = true;
  nsresult rv = IsHeaderRead(aMsgHdr, &isReadInDB);
  if (NS_FAILED(rv)) return rv;
  PRBool isRead = (nsMsgHdr::FromMsgDBHdr(aMsgHdr)->GetRawFlags() & nsMsgMessageFlags::Read) != 0;
  // Both the stored bit and the kind's answer (the news read set) must agree.
  if (!!isReadInDB == !!aRead && !!isRead == !!aRead) return NS_OK;
  // The thread is told on its own, as MarkHdrReadInDB deals only with the header and the folder's
  // count. A header without a thread is marked all the same.
  nsCOMPtr<nsIMsgThread> thread;
  GetThreadContainingMsgHdr(aMsgHdr, getter_AddRefs(thread));
  if (thread) thread->MarkChildRead(aRead);
  return MarkHdrReadInDB(aMsgHdr, aRead, aInstigator);
}

NS_IMETHODIMP nsMsgDatabase::MarkHdrReplied(nsIMsgDBHdr* aMsgHdr, PRBool aReplied,
                                            nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkHdrReplied");
  return SetMsgHdrFlag(aMsgHdr, aReplied, nsMsgMessageFlags::Replied, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkHdrMarked(nsIMsgDBHdr* aMsgHdr, PRBool aMarked, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkHdrMarked");
  return SetMsgHdrFlag(aMsgHdr, aMarked, nsMsgMessageFlags::Marked, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkMDNNeeded(nsMsgKey aKey, PRBool aNeeded, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkMDNNeeded");
  return SetKeyFlag(aKey, aNeeded, nsMsgMessageFlags::MDNReportNeeded, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkMDNSent(nsMsgKey aKey, PRBool aSent, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkMDNSent");
  return SetKeyFlag(aKey, aSent, nsMsgMessageFlags::MDNReportSent, aInstigator);
}

static nsresult KeyHasFlag(nsMsgDatabase* aDb, nsMsgKey aKey, uint32_t aFlag, PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = aDb->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  // When the message is not found aResult is left as it was, so callers must look at the returned
  // code.
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t flags;
  hdr->GetFlags(&flags);
  *aResult = (flags & aFlag) != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::IsMDNNeeded(nsMsgKey aKey, PRBool* aNeeded) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::IsMDNNeeded");
  return KeyHasFlag(this, aKey, nsMsgMessageFlags::MDNReportNeeded, aNeeded);
}
NS_IMETHODIMP nsMsgDatabase::IsMDNSent(nsMsgKey aKey, PRBool* aSent) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::IsMDNSent");
  return KeyHasFlag(this, aKey, nsMsgMessageFlags::MDNReportSent, aSent);
}
NS_IMETHODIMP nsMsgDatabase::IsMarked(nsMsgKey aKey, PRBool* aMarked) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::IsMarked");
  return KeyHasFlag(this, aKey, nsMsgMessageFlags::Marked, aMarked);
}
NS_IMETHODIMP nsMsgDatabase::HasAttachments(nsMsgKey aKey, PRBool* aHasAttachments) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::HasAttachments");
  return KeyHasFlag(this, aKey, nsMsgMessageFlags::Attachment, aHasAttachments);
}

NS_IMETHODIMP nsMsgDatabase::MarkRead(nsMsgKey aKey, PRBool aRead, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkRead");
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  return MarkHdrRead(hdr, aRead, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkReplied(nsMsgKey aKey, PRBool aReplied, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkReplied");
  return SetKeyFlag(aKey, aReplied, nsMsgMessageFlags::Replied, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkForwarded(nsMsgKey aKey, PRBool aForwarded, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkForwarded");
  return SetKeyFlag(aKey, aForwarded, nsMsgMessageFlags::Forwarded, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkHasAttachments(nsMsgKey aKey, PRBool aHasAttachments,
                                                nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkHasAttachments");
  return SetKeyFlag(aKey, aHasAttachments, nsMsgMessageFlags::Attachment, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkMarked(nsMsgKey aKey, PRBool aMarked, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkMarked");
  return SetKeyFlag(aKey, aMarked, nsMsgMessageFlags::Marked, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkOffline(nsMsgKey aKey, PRBool aOffline, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkOffline");
  return SetKeyFlag(aKey, aOffline, nsMsgMessageFlags::Offline, aInstigator);
}
NS_IMETHODIMP nsMsgDatabase::MarkImapDeleted(nsMsgKey aKey, PRBool aDeleted, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkImapDeleted");
  return SetKeyFlag(aKey, aDeleted, nsMsgMessageFlags::ImapDeleted, aInstigator);
}

NS_IMETHODIMP nsMsgDatabase::MarkHeaderIgnored(nsIMsgDBHdr* aMsgHdr, PRBool aIgnored,
                                               nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkHeaderIgnored");
  if (!aMsgHdr) return NS_ERROR_NULL_POINTER;
  uint32_t oldFlags;
  aMsgHdr->GetFlags(&oldFlags);
  // The bit is written without a look at its old state, and the listeners are told even when
  // nothing changed. The flags are read back after the write, so they hear what the header now
  // reports.
  uint32_t newFlags = aIgnored ? (oldFlags | nsMsgMessageFlags::Ignored) : (oldFlags & ~nsMsgMessageFlags::Ignored);
  aMsgHdr->SetFlags(newFlags);
  aMsgHdr->GetFlags(&newFlags);
  return NotifyHdrChangeAll(aMsgHdr, oldFlags, newFlags, aInstigator);
}

NS_IMETHODIMP nsMsgDatabase::IsRead(nsMsgKey aKey, PRBool* aRead) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::IsRead");
  if (!aRead) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  return IsHeaderRead(hdr, aRead);
}

NS_IMETHODIMP nsMsgDatabase::IsIgnored(nsMsgKey aKey, PRBool* aIgnored) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::IsIgnored");
  if (!aIgnored) return NS_ERROR_NULL_POINTER;
  // The answer comes from the flags of the whole thread, where MarkThreadIgnored puts the bit, and
  // not from the message's own flags.
  nsCOMPtr<nsIMsgThread> thread;
  GetThreadForMsgKey(aKey, getter_AddRefs(thread));
  if (!thread) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t flags;
  thread->GetFlags(&flags);
  *aIgnored = (flags & nsMsgMessageFlags::Ignored) != 0;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::MarkAllRead(nsMsgKeyArray* aThoseMarked) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkAllRead");
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    PRBool isRead = true;
    IsHeaderRead(hdr, &isRead);
    if (!isRead) {
      // The list is optional; a caller who wants to undo the change later can use the keys
      // collected in it.
      if (aThoseMarked) {
        nsMsgKey key;
        hdr->GetMessageKey(&key);
        aThoseMarked->push_back(key);
      }
      MarkHdrRead(hdr, true, nullptr);
    }
  }
  // MarkHdrRead has already lowered the count for each header it changed. What is left did not
  // belong to any unread header and is taken off: a count of 5 with 3 unread headers stands at 2
  // after the loop and at 0 after this.
  if (m_dbFolderInfo) {
    int32_t numUnread = 0;
    m_dbFolderInfo->GetNumUnreadMessages(&numUnread);
    m_dbFolderInfo->ChangeNumUnreadMessages(-numUnread);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::MarkReadByDate(PRTime aStartDate, PRTime aEndDate, nsMsgKeyArray* aMarkedIds) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkReadByDate");
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  int32_t numChanged = 0;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    PRTime date;
    hdr->GetDate(&date);
    // The start is exclusive and the end inclusive, so ranges that follow each other do not
    // overlap.
    if (date > aStartDate && date <= aEndDate) {
      PRBool isRead = true;
      IsHeaderRead(hdr, &isRead);
      if (!isRead) {
        numChanged++;
        if (aMarkedIds) {
          nsMsgKey key;
          hdr->GetMessageKey(&key);
          aMarkedIds->push_back(key);
        }
        MarkHdrRead(hdr, true, nullptr);
      }
    }
  }
  // One commit serves the whole walk, and there is none when nothing changed.
  if (numChanged > 0) Commit(nsMsgDBCommitType::kSmallCommit);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetLabel(nsMsgKey aKey, uint32_t aLabel) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetLabel");
  if (aLabel > nsMsgHdr::kMaxLabel) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  uint32_t oldLabel;
  hdr->GetLabel(&oldLabel);
  hdr->SetLabel(aLabel);
  if (oldLabel != aLabel) {
    // The label is also kept in three flag bits starting at bit 25. The old bits must go first,
    // because SetHdrFlag takes any common bit as already set: going from label 1 (0x02000000) to 3
    // (0x06000000), setting first would find bit 25 on and do nothing.
    if (oldLabel) SetKeyFlag(aKey, false, (oldLabel & 7) << 25, nullptr);
    if (aLabel) SetKeyFlag(aKey, true, aLabel << 25, nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetStringProperty(nsMsgKey aKey, const char* aProperty, const char* aValue) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetStringProperty");
  if (!aProperty) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  char* oldValue = nullptr;
  hdr->GetStringProperty(aProperty, &oldValue);
  // An absent property and a null value both count as empty text, so setting an absent property to
  // null changes nothing and tells no one.
  nsCString old(oldValue ? oldValue : "");
  NS_Free(oldValue);
  nsCString value(aValue ? aValue : "");
  if (old == value) return NS_OK;
  rv = hdr->SetStringProperty(aProperty, value.get());
  if (NS_FAILED(rv)) return rv;
  // A score that goes from unset to "0" is not announced as a junk change, while unset to "100"
  // and "100" to "0" are.
  if (!strcmp(aProperty, "junkscore") && (!old.IsEmpty() || !value.EqualsLiteral("0")))
    NotifyJunkScoreChanged(nullptr);
  uint32_t flags;
  hdr->GetFlags(&flags);
  // The old and the new flags are the same on purpose: the call only says that something about
  // this header has changed.
  return NotifyHdrChangeAll(hdr, flags, flags, nullptr);
}

// ---------------------------------------------------------------------------
// Deletion.

nsresult nsMsgDatabase::AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) {
  uint32_t size = 0;
  aHdr->GetMessageSize(&size);
  // The size is added to the bytes counted as expunged in the folder. Without folder info there is
  // nothing to count in, which is not an error.
  return m_dbFolderInfo ? m_dbFolderInfo->ChangeExpungedBytes(int32_t(size)) : NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::DeleteHeader(nsIMsgDBHdr* aMsgHdr, nsIDBChangeListener* aInstigator, PRBool aCommit,
                                          PRBool aNotify) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::DeleteHeader");
  if (!aMsgHdr) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aMsgHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  // The caches let go of the header further down, and it is still needed after that, so a
  // reference is held to the end.
  nsCOMPtr<nsIMsgDBHdr> hold = aMsgHdr;
  nsMsgKey key;
  aMsgHdr->GetMessageKey(&key);
  SetHdrFlag(aMsgHdr, true, nsMsgMessageFlags::Expunged);
  RemoveFromNewList(key);
  if (m_dbFolderInfo) {
    PRBool isRead = true;
    m_dbFolderInfo->ChangeNumMessages(-1);
    // Has to be asked before RemoveHeaderFromDB, because IsRead finds the header by its key in the
    // messages table. If it is not found, isRead stays true and the unread count is left alone.
    IsRead(key, &isRead);
    if (!isRead) m_dbFolderInfo->ChangeNumUnreadMessages(-1);
    AdjustExpungedBytesOnDelete(aMsgHdr);
  }
  if (aNotify) {
    nsMsgKey threadParent;
    uint32_t flags;
    // The parent and the flags are read before the header leaves its thread, so listeners learn
    // the place it had. They are told while the row still has its cells; those go in
    // RemoveHeaderFromDB.
    aMsgHdr->GetThreadParent(&threadParent);
    aMsgHdr->GetFlags(&flags);
    RemoveHeaderFromThread(hdr);
    NotifyHdrDeletedAll(aMsgHdr, threadParent, flags, aInstigator);
  } else {
    RemoveHeaderFromThread(hdr);
  }
  nsresult rv = RemoveHeaderFromDB(hdr);
  if (aCommit) Commit(nsMsgDBCommitType::kLargeCommit);
  return rv;
}

nsresult nsMsgDatabase::RemoveHeaderFromDB(nsMsgHdr* aHdr) {
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  // The references are read from the header's cells, so this must happen before the columns are
  // cut below.
  if (UseCorrectThreading()) RemoveRefsFromHash(aHdr);
  // Answers about replies may have passed through this header, so they are all dropped.
  if (m_ignoredAncestry.count(key)) m_ignoredAncestry.clear();
  // Both caches forget the header first. Otherwise a new header under the same key could be
  // answered with this object, whose row is gone.
  RemoveHdrFromUseCache(aHdr, key);
  m_cachedHeaders.erase(key);
  nsIMdbRow* row = aHdr->GetMDBRow();
  nsresult ret = NS_OK;
  if (row && m_mdbAllMsgHeadersTable) {
    // CutRow only takes the row out of the messages table. The cells are cut as well, so that a
    // row used again under this id starts without old values.
    ret = m_mdbAllMsgHeadersTable->CutRow(GetEnv(), row);
    row->CutAllColumns(GetEnv());
  }
  aHdr->ReleaseMDBRow();
  return ret;
}

NS_IMETHODIMP nsMsgDatabase::RemoveHeaderMdbRow(nsIMsgDBHdr* aMsgHdr) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::RemoveHeaderMdbRow");
  // Takes away the row and nothing else: the counts, the thread and the listeners are not touched.
  // DeleteHeader is the call that looks after those.
  if (!aMsgHdr) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aMsgHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  return RemoveHeaderFromDB(hdr);
}

NS_IMETHODIMP nsMsgDatabase::UndoDelete(nsIMsgDBHdr* aMsgHdr) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::UndoDelete");
  if (!aMsgHdr) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aMsgHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  // SetHdrFlag clears a flag only when it finds it set. The cached bit is switched on first, so
  // the next call does its work even if the header does not show the flag.
  hdr->SetCachedFlagBits(nsMsgMessageFlags::Expunged);
  SetHdrFlag(aMsgHdr, false, nsMsgMessageFlags::Expunged);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::DeleteMessage(nsMsgKey aKey, nsIDBChangeListener* aInstigator, PRBool aCommit) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::DeleteMessage");
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (NS_FAILED(rv) || !hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  return DeleteHeader(hdr, aInstigator, aCommit, true);
}

NS_IMETHODIMP nsMsgDatabase::DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::DeleteMessages");
  if (!aKeys) return NS_ERROR_NULL_POINTER;
  nsresult err = NS_OK;
  for (size_t i = 0; i < aKeys->size(); i++) {
    nsMsgKey key = (*aKeys)[i];
    PRBool has = false;
    // Keys that are not in the messages table, such as one given twice, are passed over without an
    // error.
    if (NS_FAILED(ContainsKey(key, &has)) || !has) continue;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    err = GetMsgHdrForKey(key, getter_AddRefs(hdr));
    if (NS_FAILED(err) || !hdr) {
      // The messages deleted so far stay deleted, so they are committed even though the call as a
      // whole fails.
      Commit(nsMsgDBCommitType::kSmallCommit);
      return NS_MSG_MESSAGE_NOT_FOUND;
    }
    // Commits at index 0, 300, 600 and so on, so a long deletion that is cut short loses at most
    // the work since the last of them. The commit after the loop covers the rest.
    err = DeleteHeader(hdr, aInstigator, i % 300 == 0, true);
    if (NS_FAILED(err)) break;
  }
  Commit(nsMsgDBCommitType::kSmallCommit);
  return err;
}

// ---------------------------------------------------------------------------
// The new-message list.

bool nsMsgDatabase::InNewList(nsMsgKey aKey) const {
  // The search needs the keys in ascending order, which AddToNewList keeps up.
  return !m_newSet.empty() && std::binary_search(m_newSet.begin(), m_newSet.end(), aKey);
}

void nsMsgDatabase::RemoveFromNewList(nsMsgKey aKey) {
  // The place found is the first key not below aKey, so it must be compared before it is erased; a
  // key that is not listed leaves the list as it is.
  auto it = std::lower_bound(m_newSet.begin(), m_newSet.end(), aKey);
  if (it != m_newSet.end() && *it == aKey) m_newSet.erase(it);
}

NS_IMETHODIMP nsMsgDatabase::AddToNewList(nsMsgKey aKey) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::AddToNewList");
  // Keys go only at the end and only when larger than the last, which keeps the list sorted and
  // free of duplicates. After 5 and 9, the key 12 is added, and 7 or another 9 is not.
  if (m_newSet.empty() || m_newSet.back() < aKey) m_newSet.push_back(aKey);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::ClearNewList(PRBool aNotify) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ClearNewList");
  if (!aNotify || m_newSet.empty()) return NS_OK;
  nsMsgKeyArray saved;
  // Emptied before anyone is told, so that a listener who asks HasNew or GetNewList during the
  // loop sees the cleared list.
  saved.swap(m_newSet);
  for (size_t i = saved.size(); i-- > 0;) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    GetMsgHdrForKey(saved[i], getter_AddRefs(hdr));
    if (!hdr) continue;
    uint32_t flags;
    hdr->GetFlags(&flags);
    // The listeners get the old flags with New and the current ones without it, which describes
    // the change although the bit was kept in the list. A header that still reports New is passed
    // over.
    if (!(flags & nsMsgMessageFlags::New)) NotifyHdrChangeAll(hdr, flags | nsMsgMessageFlags::New, flags, nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::HasNew(PRBool* aHasNew) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::HasNew");
  if (!aHasNew) return NS_ERROR_NULL_POINTER;
  *aHasNew = !m_newSet.empty();
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetFirstNew(nsMsgKey* aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetFirstNew");
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_newSet.empty() ? nsMsgKey_None : m_newSet.front();
  // The list is sorted, so this is the lowest new key. nsMsgKey_None stands for an empty list, and
  // the call succeeds either way.
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetNewList(uint32_t* aCount, nsMsgKey** aNewKeys) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetNewList");
  if (!aCount || !aNewKeys) return NS_ERROR_NULL_POINTER;
  *aCount = uint32_t(m_newSet.size());
  *aNewKeys = nullptr;
  // An empty list gives a count of 0 and a null array with NS_OK. Otherwise the caller owns the
  // array and has to free it with NS_Free.
  if (m_newSet.empty()) return NS_OK;
  *aNewKeys = static_cast<nsMsgKey*>(NS_Alloc(m_newSet.size() * sizeof(nsMsgKey)));
  if (!*aNewKeys) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aNewKeys, m_newSet.data(), m_newSet.size() * sizeof(nsMsgKey));
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Base answers of what the kinds implement.

NS_IMETHODIMP nsMsgDatabase::GetSummaryValid(PRBool* aValid) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetSummaryValid");
  if (!aValid) return NS_ERROR_NULL_POINTER;
  *aValid = true;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::SetSummaryValid(PRBool aValid) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetSummaryValid");
  // The summary is marked as stale through its version, which Open compares with GetCurVersion.
  // Passing true changes nothing here.
  if (!aValid && m_dbFolderInfo) m_dbFolderInfo->SetVersion(0);
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::StartBatch() { return NS_OK; }
NS_IMETHODIMP nsMsgDatabase::EndBatch() { return NS_OK; }
NS_IMETHODIMP nsMsgDatabase::GetOfflineOpForKey(nsMsgKey, PRBool, nsIMsgOfflineImapOperation**) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetOfflineOpForKey");
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgDatabase::RemoveOfflineOp(nsIMsgOfflineImapOperation*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDatabase::Reserved77() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDatabase::ListAllOfflineOpIds(nsMsgKeyArray*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDatabase::ListAllOfflineDeletes(nsMsgKeyArray* aOfflineDeletes) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ListAllOfflineDeletes");
  // Succeeds without adding a key, so callers can ask any kind of database for its offline
  // deletes.
  return aOfflineDeletes ? NS_OK : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgDatabase::SetAttributesOnPendingHdr(nsIMsgDBHdr*, const char*, const char*, int32_t) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetAttributesOnPendingHdr");
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMsgDatabase::GetLowWaterArticleNum(nsMsgKey*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDatabase::GetHighWaterArticleNum(nsMsgKey* aKey) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetHighWaterArticleNum");
  if (!aKey) return NS_ERROR_NULL_POINTER;
  // Also the case after ForceClosed, which drops the folder info.
  if (!m_dbFolderInfo) return NS_ERROR_NULL_POINTER;
  return m_dbFolderInfo->GetHighWater(aKey);
}
NS_IMETHODIMP nsMsgDatabase::GetFolderStream(nsIOutputStream**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgDatabase::SetFolderStream(nsIOutputStream*) { return NS_ERROR_NOT_IMPLEMENTED; }

static PRBool HdrIsOffline(nsIMsgDBHdr* aHdr, void*) {
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  return (flags & nsMsgMessageFlags::Offline) != 0;
}

NS_IMETHODIMP nsMsgDatabase::ListAllOfflineMsgs(nsMsgKeyArray* aKeys) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ListAllOfflineMsgs");
  if (!aKeys) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISimpleEnumerator> e;
  nsresult rv = EnumerateMessagesFiltered(m_mdbAllMsgHeadersTable, HdrIsOffline, nullptr, getter_AddRefs(e));
  if (NS_FAILED(rv)) return rv;
  size_t start = aKeys->size();
  PRBool more = false;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(e->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    // The enumerator hands out expunged headers even when the filter rejects them, so the flag is
    // tested again here.
    if (!hdr || !HdrIsOffline(hdr, nullptr)) continue;
    nsMsgKey key;
    hdr->GetMessageKey(&key);
    aKeys->push_back(key);
  }
  // Only the keys added by this call are sorted; what the caller had in the array before stays in
  // front.
  std::sort(aKeys->begin() + start, aKeys->end());
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetNextPseudoMsgKey(nsMsgKey* aKey) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetNextPseudoMsgKey");
  // The current value is handed out first and lowered afterwards: after SetNextPseudoMsgKey with
  // 100, two calls give 100 and 99.
  if (!aKey) return NS_ERROR_NULL_POINTER;
  *aKey = m_nextPseudoMsgKey--;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::SetNextPseudoMsgKey(nsMsgKey aKey) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetNextPseudoMsgKey");
  m_nextPseudoMsgKey = aKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgDatabase::GetNextFreeNegativeKey(nsMsgKey* aKey) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetNextFreeNegativeKey");
  if (!aKey) return NS_ERROR_NULL_POINTER;
  // The search goes down from a high value, which is -128 when read as a signed number, until a
  // key is free. With 0xFFFFFF80 and 0xFFFFFF7F in use the result is 0xFFFFFF7E. The key is not
  // reserved: until a header is added under it, the next call gives the same one.
  nsMsgKey key = 0xFFFFFF80;
  PRBool has = true;
  while (NS_SUCCEEDED(ContainsKey(key, &has)) && has) key--;
  *aKey = key;
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Collation.

NS_IMETHODIMP nsMsgDatabase::CreateCollationKey(const nsAString& aSource, uint8_t** aKey, uint32_t* aLength) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::CreateCollationKey");
  if (!aKey || !aLength) return NS_ERROR_NULL_POINTER;
  // The generator is made at the first use and kept, so keys made later by this database come from
  // the same collation and can be compared with earlier ones.
  if (!m_collationKeyGenerator) {
    nsCOMPtr<nsILocaleService> localeSvc = do_GetService(NS_LOCALESERVICE_CONTRACTID);
    nsCOMPtr<nsILocale> locale;
    if (localeSvc) localeSvc->GetApplicationLocale(getter_AddRefs(locale));
    nsCOMPtr<nsICollationFactory> factory = do_CreateInstance(NS_COLLATIONFACTORY_CONTRACTID);
    if (factory) factory->CreateCollation(locale, getter_AddRefs(m_collationKeyGenerator));
  }
  if (!m_collationKeyGenerator) return NS_ERROR_FAILURE;
  return m_collationKeyGenerator->AllocateRawSortKey(nsICollation::kCollationCaseInSensitive, aSource, aKey, aLength);
}

NS_IMETHODIMP nsMsgDatabase::CompareCollationKeys(const uint8_t* aKey1, uint32_t aLen1, const uint8_t* aKey2,
                                                  uint32_t aLen2, int32_t* aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::CompareCollationKeys");
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // This call does not make the generator itself, so it fails until CreateCollationKey has been
  // called on this database with success.
  if (!m_collationKeyGenerator) return NS_ERROR_FAILURE;
  return m_collationKeyGenerator->CompareRawSortKey(aKey1, aLen1, aKey2, aLen2, aResult);
}

// ---------------------------------------------------------------------------
// View preferences.

static void ReadIntPref(const char* aName, int32_t* aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  int32_t v;
  // A preference that is not set leaves the value as the caller passed it in, and the range checks
  // below then apply to that value.
  if (NS_SUCCEEDED(prefs->GetIntPref(aName, &v))) *aValue = v;
}

nsresult nsMsgDatabase::ReadDefaultViewFlags(const char* aPref, int32_t* aViewFlags) {
  if (!aViewFlags) return NS_ERROR_NULL_POINTER;
  ReadIntPref(aPref, aViewFlags);
  // A value outside 0 to 121 is replaced by 0, so that a damaged preference does not reach the
  // views.
  if (*aViewFlags < 0 || *aViewFlags > 121) *aViewFlags = 0;
  return NS_OK;
}
nsresult nsMsgDatabase::ReadDefaultSortType(const char* aPref, int32_t* aSortType) {
  if (!aSortType) return NS_ERROR_NULL_POINTER;
  ReadIntPref(aPref, aSortType);
  // Values from 18 to 33 are accepted; anything else becomes 18.
  if (*aSortType < 18 || *aSortType > 33) *aSortType = 18;
  return NS_OK;
}
nsresult nsMsgDatabase::ReadDefaultSortOrder(const char* aPref, int32_t* aSortOrder) {
  if (!aSortOrder) return NS_ERROR_NULL_POINTER;
  ReadIntPref(aPref, aSortOrder);
  // Only two values can come out: 2 stays, and everything else becomes 1.
  if (*aSortOrder != 2) *aSortOrder = 1;
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetDefaultViewFlags(int32_t* aViewFlags) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetDefaultViewFlags");
  return ReadDefaultViewFlags("mailnews.default_view_flags", aViewFlags);
}
NS_IMETHODIMP nsMsgDatabase::GetDefaultSortType(int32_t* aSortType) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetDefaultSortType");
  return ReadDefaultSortType("mailnews.default_sort_type", aSortType);
}
NS_IMETHODIMP nsMsgDatabase::GetDefaultSortOrder(int32_t* aSortOrder) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetDefaultSortOrder");
  return ReadDefaultSortOrder("mailnews.default_sort_order", aSortOrder);
}

// ---------------------------------------------------------------------------
// Helpers reached by contract ID.

nsresult nsMsgDatabase::GetHeaderParser(nsIMsgHeaderParser** aParser) {
  // The service is kept after the first lookup. If it cannot be had, aParser is set to null and
  // the next call tries again.
  if (!m_HeaderParser) m_HeaderParser = do_GetService("@zoduvid.ezu/messenger/headerparser;1");
  NS_IF_ADDREF(*aParser = m_HeaderParser);
  return m_HeaderParser ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsMsgDatabase::GetMimeConverter(nsIMimeConverter** aConverter) {
  // Kept and retried in the same way as the header parser.
  if (!m_mimeConverter) m_mimeConverter = do_GetService("@zoduvid.ezu/messenger/mimeconverter;1");
  NS_IF_ADDREF(*aConverter = m_mimeConverter);
  return m_mimeConverter ? NS_OK : NS_ERROR_FAILURE;
}

uint32_t nsMsgDatabase::GetCurVersion() { return kMsgDBVersion; }

// ---------------------------------------------------------------------------
// Enumerators.

nsresult nsMsgDatabase::EnumerateMessagesFiltered(nsIMdbTable* aTable, nsMsgDBEnumeratorFilter aFilter,
                                                  void* aClosure, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // After ForceClosed the messages table is null, so an enumeration started then fails here and
  // does not begin an empty walk.
  if (!aTable) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsMsgDBEnumerator(this, aTable, aFilter, aClosure));
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::EnumerateMessages(nsISimpleEnumerator** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::EnumerateMessages");
  return EnumerateMessagesFiltered(m_mdbAllMsgHeadersTable, nullptr, nullptr, aResult);
}

static PRBool HdrHasFlags(nsIMsgDBHdr* aHdr, void* aClosure) {
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  // One of the given bits is enough; they need not all be set.
  return (flags & *static_cast<uint32_t*>(aClosure)) != 0;
}

nsresult nsMsgDatabase::EnumerateMessagesWithFlag(nsISimpleEnumerator** aResult, uint32_t* aFlag) {
  // The enumerator keeps the pointer and not the value, and the filter reads it at each step. The
  // caller's variable must therefore live, and stay the same, until the walk is over.
  return EnumerateMessagesFiltered(m_mdbAllMsgHeadersTable, HdrHasFlags, aFlag, aResult);
}

NS_IMETHODIMP nsMsgDatabase::EnumerateThreads(nsISimpleEnumerator** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::EnumerateThreads");
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  // The new enumerator registers itself as a listener of this database, so it learns when the
  // database closes.
  NS_ADDREF(*aResult = new nsMsgDBThreadEnumerator(this));
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Retention and download settings.

NS_IMETHODIMP nsMsgDatabase::GetMsgRetentionSettings(nsIMsgRetentionSettings** aSettings) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetMsgRetentionSettings");
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_retentionSettings) {
    nsRefPtr<nsMsgRetentionSettings> settings = new nsMsgRetentionSettings();
    // Without folder info the new object keeps its own initial values. It is kept in either case,
    // so later calls return the same object.
    if (m_dbFolderInfo) settings->ReadFrom(m_dbFolderInfo);
    m_retentionSettings = settings.get();
  }
  NS_ADDREF(*aSettings = m_retentionSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetMsgRetentionSettings(nsIMsgRetentionSettings* aSettings) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetMsgRetentionSettings");
  // Later calls of GetMsgRetentionSettings return this object. After a null they read the stored
  // settings again.
  m_retentionSettings = aSettings;
  if (aSettings && m_dbFolderInfo) {
    nsresult rv = nsMsgRetentionSettings::WriteTo(aSettings, m_dbFolderInfo);
    if (NS_FAILED(rv)) return rv;
  }
  // Reached only if the settings could be written, as a failure returns above.
  Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::GetMsgDownloadSettings(nsIMsgDownloadSettings** aSettings) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetMsgDownloadSettings");
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_downloadSettings) {
    nsRefPtr<nsMsgDownloadSettings> settings = new nsMsgDownloadSettings();
    if (m_dbFolderInfo) settings->ReadFrom(m_dbFolderInfo);
    m_downloadSettings = settings.get();
  }
  NS_ADDREF(*aSettings = m_downloadSettings);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::SetMsgDownloadSettings(nsIMsgDownloadSettings* aSettings) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::SetMsgDownloadSettings");
  m_downloadSettings = aSettings;
  // No commit is made in this method, so the settings reach the file with a later commit.
  if (aSettings && m_dbFolderInfo) nsMsgDownloadSettings::WriteTo(aSettings, m_dbFolderInfo);
  return NS_OK;
}

NS_IMETHODIMP nsMsgDatabase::ApplyRetentionSettings(nsIMsgRetentionSettings* aSettings, PRBool aDeleteViaFolder) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::ApplyRetentionSettings");
  if (!aSettings) return NS_ERROR_NULL_POINTER;
  if (!m_mdbAllMsgHeadersTable) return NS_ERROR_NULL_POINTER;
  // As used below, 2 deletes by age and 3 by number. The value 1 sets no limit of its own, but
  // with keepUnreadOnly it still takes the counting branch, so that read messages go.
  int32_t retainBy = 1;
  uint32_t daysToKeep = 0, numToKeep = 0;
  PRBool keepUnreadOnly = false;
  aSettings->GetRetainByPreference(&retainBy);
  aSettings->GetDaysToKeepHdrs(&daysToKeep);
  aSettings->GetNumHeadersToKeep(&numToKeep);
  aSettings->GetKeepUnreadMessagesOnly(&keepUnreadOnly);

  // The headers are collected first and deleted after the walk, so the table does not change under
  // its enumerator.
  std::vector<nsCOMPtr<nsIMsgDBHdr>> toDelete;
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  mdb_count rowCount = 0;
  m_mdbAllMsgHeadersTable->GetCount(GetEnv(), &rowCount);
  // PRTime counts microseconds, so a day is 86400000000. For 30 days to keep, the cut-off lies
  // 2592000000000 before now.
  PRTime cutOff = PR_Now() - PRTime(daysToKeep) * PRTime(86400000000LL);
  uint32_t remaining = rowCount;
  bool byNumber = retainBy == 3 || (retainBy == 1 && keepUnreadOnly);
  // With the limit at the row count, remaining never exceeds it, so only the test for read
  // messages can pick a header.
  if (retainBy == 1 && keepUnreadOnly) numToKeep = rowCount;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    // Starts as false, so a header whose read state cannot be had is not deleted as read.
    PRBool isRead = false;
    IsHeaderRead(hdr, &isRead);
    bool del = false;
    if (retainBy == 2) {
      PRTime date;
      hdr->GetDate(&date);
      del = (keepUnreadOnly && isRead) || date < cutOff;
    } else if (byNumber) {
      // The count goes down with each header whether it is picked or not, so the rows at the front
      // go and the last ones stay. With 10 rows and 3 to keep, remaining runs from 10 to 4 for the
      // first 7, which are deleted, and the last 3 see 3, 2 and 1.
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
      // After more than 10 deletions the file is rewritten without the freed space; fewer are
      // written with a large commit.
      Commit(keys.size() > 10 ? nsMsgDBCommitType::kCompressCommit : nsMsgDBCommitType::kLargeCommit);
    }
  }
  if (m_folder) {
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Written whether or not anything was deleted. The day and month names come from the fixed
    // tables above, so the stored text does not depend on the locale.
    time_t now = time(nullptr);
    struct tm tmNow;
    localtime_r(&now, &tmNow);
    char buf[64];
    snprintf(buf, sizeof buf, "%s %s %02d %02d:%02d:%02d %d", kDays[tmNow.tm_wday], kMonths[tmNow.tm_mon],
             tmNow.tm_mday, tmNow.tm_hour, tmNow.tm_min, tmNow.tm_sec, tmNow.tm_year + 1900);
    m_folder->SetStringProperty("LastPurgeTime", nsCString(buf));
  }
  // In this mode the database only picks the headers and the folder deletes them; without a folder
  // they stay where they are.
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
  // The folder's URI serves as the name of the table kind, which is how the table of one virtual
  // folder is told from that of another.
  mdb_kind kind = Token(aUri);
  mdb_count count = 0;
  mdb_bool unique = false;
  m_mdbStore->GetTableKind(GetEnv(), m_tokens.hdrRowScope, kind, &count, &unique, aTable);
  if (!*aTable && aCreate) {
    // Thread tables take their root's key as table id in this same space, so
    // an id the store would hand out next (a small number) is a future
    // IMAP UID's thread. Cache tables are placed at the top of the id range,
    // where keys hardly reach.
    for (mdb_id id = 0xFFFFFFFE; id > 0xFFFFFF00 && !*aTable; --id) {
      // The ids from 0xFFFFFFFE down to 0xFFFFFF01 are tried, 254 in all. An id in use by another
      // table is skipped, and if none is free aTable stays null and the call fails.
      mdbOid oid{m_tokens.hdrRowScope, id};
      nsCOMPtr<nsIMdbTable> inUse;
      m_mdbStore->GetTable(GetEnv(), &oid, getter_AddRefs(inUse));
      if (inUse) continue;
      m_mdbStore->NewTableWithOid(GetEnv(), &oid, kind, false, nullptr, aTable);
    }
  }
  return *aTable ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgDatabase::GetCachedHits(const char* aSearchFolderUri, nsISimpleEnumerator** aEnumerator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetCachedHits");
  if (!aEnumerator) return NS_ERROR_NULL_POINTER;
  *aEnumerator = nullptr;
  nsCOMPtr<nsIMdbTable> table;
  GetSearchResultsTable(aSearchFolderUri, false, getter_AddRefs(table));
  // No table means that this search was never cached here, which the caller learns from the
  // failure; an empty cache gives an enumerator without elements.
  if (!table) return NS_ERROR_FAILURE;
  return EnumerateMessagesFiltered(table, nullptr, nullptr, aEnumerator);
}

NS_IMETHODIMP nsMsgDatabase::RefreshCache(const char* aSearchFolderUri, uint32_t aNumKeys, nsMsgKey* aNewHits,
                                          uint32_t* aNumBadHits, nsMsgKey** aStaleHits) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::RefreshCache");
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
  // Merges two ascending lists, the table's rows and the new hits, so aNewHits must be sorted.
  // With rows 2, 5, 9 and hits 5, 7, 9: row 2 is cut and goes to the stale list, 5 matches, 7 is
  // put in at place 1, and 9 matches.
  for (;;) {
    mdbOid oid{};
    nsMsgKey rowKey = nsMsgKey_None;
    // rowCount follows each cut and each insertion below, so it is the table's length at this
    // moment.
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
      mdbOid cut{m_tokens.hdrRowScope, rowKey};
      table->CutOid(GetEnv(), &cut);
      // The row index stays as it is, because the next row moves up into this place.
      rowCount--;
      stale.push_back(rowKey);
    } else {
      mdbOid add{m_tokens.hdrRowScope, aNewHits[newHitIndex]};
      nsCOMPtr<nsIMdbRow> hitRow;
      m_mdbStore->GetRow(GetEnv(), &add, getter_AddRefs(hitRow));
      // A hit whose message has no row in the store is passed over and not reported.
      if (hitRow) {
        table->AddRow(GetEnv(), hitRow);
        mdb_pos actual = 0;
        // AddRow alone does not put the row at its sorted place, and the merge and the binary
        // search in UpdateHdrInCache both need the order.
        table->MoveRow(GetEnv(), hitRow, -1, tableRowIndex, &actual);
        rowCount++;
        tableRowIndex++;
      }
      newHitIndex++;
    }
  }
  // The caller owns the array of stale keys and frees it with NS_Free. With nothing stale it stays
  // null and the count 0.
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
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::UpdateHdrInCache");
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aHdr);
  if (!hdr) return NS_ERROR_INVALID_ARG;
  nsCOMPtr<nsIMdbTable> table;
  nsresult err = GetSearchResultsTable(aSearchFolderUri, true, getter_AddRefs(table));
  if (NS_FAILED(err)) return err;
  nsIMdbRow* row = hdr->GetMDBRow();
  if (!row) return NS_ERROR_NULL_POINTER;
  if (!aAdd) return table->CutRow(GetEnv(), row);
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  mdbOid oid{m_tokens.hdrRowScope, key};
  mdb_bool has = false;
  table->HasOid(GetEnv(), &oid, &has);
  // A row that is already in the table keeps its place, so a repeated add changes nothing.
  if (has) return NS_OK;
  mdb_count count = 0;
  // The count is taken before AddRow, so the search covers the old rows only and can end just
  // behind them. With keys 3, 7, 9 and the new key 8, the middle 7 moves lo to 2, then 9 moves hi
  // to 2, and the row goes to place 2.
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
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::HdrIsInCache");
  if (!aHdr || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = false;
  nsCOMPtr<nsIMdbTable> table;
  nsresult err = GetSearchResultsTable(aSearchFolderUri, true, getter_AddRefs(table));
  if (NS_FAILED(err)) return err;
  // The question is settled by the key alone, so a header object of another origin with the same
  // key gets the same answer.
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  mdbOid oid{m_tokens.hdrRowScope, key};
  mdb_bool has = false;
  err = table->HasOid(GetEnv(), &oid, &has);
  *aResult = has;
  return err;
}

// ---------------------------------------------------------------------------
// Threading in the database.

static bool gGotThreadingPrefs = false;
// These hold their real values only after GetGlobalPrefs has run, so they are read through the
// three accessors below, which call it first. They are shared by the databases of the whole
// process.
static bool gThreadWithoutRe = false;
static bool gStrictThreading = false;
static bool gCorrectThreading = false;

nsresult nsMsgDatabase::GetGlobalPrefs() {
  if (!gGotThreadingPrefs) {
    gThreadWithoutRe = gStrictThreading = gCorrectThreading = false;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) {
      PRBool b = false;
      if (NS_SUCCEEDED(prefs->GetBoolPref("mail.thread_without_re", &b))) gThreadWithoutRe = b;
      b = false;
      if (NS_SUCCEEDED(prefs->GetBoolPref("mail.strict_threading", &b))) gStrictThreading = b;
      b = false;
      if (NS_SUCCEEDED(prefs->GetBoolPref("mail.correct_threading", &b))) gCorrectThreading = b;
    }
    // Set even if the preference service could not be had, in which case the three settings stay
    // false.
    gGotThreadingPrefs = true;
  }
  return NS_OK;
}

PRBool nsMsgDatabase::ThreadBySubjectWithoutRe() {
  GetGlobalPrefs();
  return gThreadWithoutRe;
}
PRBool nsMsgDatabase::UseStrictThreading() {
  GetGlobalPrefs();
  return gStrictThreading;
}
PRBool nsMsgDatabase::UseCorrectThreading() {
  GetGlobalPrefs();
  return gCorrectThreading;
}

// For tests: the threading preferences are read once per process.
void TW_MsgDBResetThreadingPrefs() { gGotThreadingPrefs = false; }

nsresult nsMsgDatabase::GetThreadForThreadId(nsMsgKey aKey, nsIMsgThread** aResult) {
  *aResult = nullptr;
  // Only the last thread is kept. ClearCachedHdrs drops it together with the cached headers.
  if (aKey == m_cachedThreadId && m_cachedThread) {
    NS_ADDREF(*aResult = m_cachedThread);
    return NS_OK;
  }
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  mdbOid tableId{m_tokens.hdrRowScope, aKey};
  nsCOMPtr<nsIMdbTable> threadTable;
  nsresult rv = m_mdbStore->GetTable(GetEnv(), &tableId, getter_AddRefs(threadTable));
  // No thread is reported as NS_OK with a null result, so callers must test the pointer. Id 1 is
  // the table of all messages, which must not be taken for a thread.
  if (NS_FAILED(rv) || !threadTable || aKey == 1) return NS_OK;
  mdb_kind kind = 0;
  threadTable->GetTableKind(GetEnv(), &kind);
  // Tables of cached search results have their ids in the same scope, so an id can name a table
  // that is no thread.
  if (kind != m_tokens.threadTableKind) return NS_OK;
  m_cachedThread = new nsMsgThread(this, threadTable);
  m_cachedThreadId = aKey;
  NS_ADDREF(*aResult = m_cachedThread);
  return NS_OK;
}

void nsMsgDatabase::CutThreadRow(nsMsgKey aThreadKey) {
  if (!m_mdbAllThreadsTable) return;
  mdbOid rowOid{m_tokens.threadRowScope, aThreadKey};
  // This ends the row's membership in the table of all threads. The row itself can remain in the
  // store, and CreateNewThread allows for finding it again.
  m_mdbAllThreadsTable->CutOid(GetEnv(), &rowOid);
}

nsresult nsMsgDatabase::GetThreadForMsgKey(nsMsgKey aKey, nsIMsgThread** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  if (!hdr) return NS_MSG_MESSAGE_NOT_FOUND;
  return GetThreadContainingMsgHdr(hdr, aResult);
}

NS_IMETHODIMP nsMsgDatabase::GetThreadContainingMsgHdr(nsIMsgDBHdr* aMsgHdr, nsIMsgThread** aResult) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::GetThreadContainingMsgHdr");
  if (!aMsgHdr || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsMsgKey threadId = nsMsgKey_None;
  aMsgHdr->GetThreadId(&threadId);
  // A header without a stored thread id is looked up under its own key, as a thread normally has
  // the key of its first message.
  if (threadId == nsMsgKey_None) aMsgHdr->GetMessageKey(&threadId);
  GetThreadForThreadId(threadId, aResult);
  return *aResult ? NS_OK : NS_ERROR_FAILURE;
}

nsresult nsMsgDatabase::CreateNewThread(nsMsgKey aKey, const char* aSubject, nsMsgThread** aResult) {
  *aResult = nullptr;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  // A thread consists of two things under one key: a table in the message scope that holds its
  // messages, and a row in the thread scope that holds its own data, such as the subject.
  mdbOid threadTableOid{m_tokens.hdrRowScope, aKey};
  nsCOMPtr<nsIMdbTable> threadTable;
  nsresult err = m_mdbStore->NewTableWithOid(GetEnv(), &threadTableOid, m_tokens.threadTableKind, false, nullptr,
                                             getter_AddRefs(threadTable));
  if (NS_FAILED(err) || !threadTable) return NS_ERROR_FAILURE;
  mdbOid threadRowOid{m_tokens.threadRowScope, aKey};
  nsCOMPtr<nsIMdbRow> threadRow;
  m_mdbStore->GetRow(GetEnv(), &threadRowOid, getter_AddRefs(threadRow));
  if (!threadRow) {
    err = m_mdbStore->NewRowWithOid(GetEnv(), &threadRowOid, getter_AddRefs(threadRow));
    if (NS_SUCCEEDED(err) && threadRow) {
      if (m_mdbAllThreadsTable) m_mdbAllThreadsTable->AddRow(GetEnv(), threadRow);
      // ThreadNewHdr searches this cell when it looks for a thread with the same subject.
      CharPtrToRowCellColumn(threadRow, m_tokens.threadSubjectColumn, aSubject);
    }
  } else if (m_mdbAllThreadsTable) {
    // A thread row left from a thread that emptied: make it a member again.
    m_mdbAllThreadsTable->AddRow(GetEnv(), threadRow);
  }
  nsMsgThread* thread = new nsMsgThread(this, threadTable);
  // This reference is the caller's to release, which AddNewThread does; m_cachedThread below takes
  // one of its own.
  NS_ADDREF(thread);
  thread->SetThreadKey(aKey);
  thread->SetValuesCached();
  *aResult = thread;
  m_cachedThread = thread;
  m_cachedThreadId = aKey;
  return NS_OK;
}

nsresult nsMsgDatabase::AddToThread(nsMsgHdr* aHdr, nsIMsgThread* aThread, nsIMsgDBHdr* aInReplyTo,
                                    PRBool aThreadInThread) {
  return aThread->AddChild(aHdr, aInReplyTo, aThreadInThread, this);
}

nsresult nsMsgDatabase::AddNewThread(nsMsgHdr* aHdr) {
  nsMsgKey threadKey;
  aHdr->GetMessageKey(&threadKey);
  // Id 1 of the message scope is the messages table.
  if (threadKey == 1) threadKey = kTableKeyForThreadOne;
  // The engine refuses table id 0, and a local message at the start of its
  // mbox has key 0: its thread takes a key of its own.
  if (threadKey == 0) threadKey = kTableKeyForThreadZero;
  char* subject = nullptr;
  aHdr->GetSubject(&subject);
  nsMsgThread* thread = nullptr;
  nsresult err = CreateNewThread(threadKey, subject, &thread);
  NS_Free(subject);
  // The thread's key is stored in the header, because for the keys 0 and 1 it differs from the
  // message's own key and could not be found through that.
  aHdr->SetThreadId(threadKey);
  if (thread) {
    err = AddToThread(aHdr, thread, nullptr, false);
    NS_RELEASE(thread);
  }
  return err;
}

nsresult nsMsgDatabase::ThreadNewHdr(nsMsgHdr* aHdr, PRBool& aNewThread) {
  // Four ways are tried in turn: the message's references, an equal subject, messages that already
  // refer to this one, and at last a new thread. The variable thread stays null until one of them
  // succeeds, and each later step runs only while it is null.
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  nsresult result = NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIMsgThread> thread;
  nsCOMPtr<nsIMsgDBHdr> replyToHdr;
  nsMsgKey threadId = nsMsgKey_None, newHdrKey;
  // A header copied from elsewhere brings the parent of its old place with it, so the link is
  // cleared before a new one is looked for.
  aHdr->SetThreadParent(nsMsgKey_None);
  uint32_t newHdrFlags = aHdr->GetRawFlags();
  uint16_t numReferences = 0;
  aHdr->GetNumReferences(&numReferences);
  aHdr->GetMessageKey(&newHdrKey);

  char* ownIdRaw = nullptr;
  aHdr->GetMessageId(&ownIdRaw);
  nsCString ownId(ownIdRaw ? ownIdRaw : "");
  NS_Free(ownIdRaw);
  // The references run from the oldest ancestor to the nearest, so they are tried from the end.
  // With a, b and c named and only a and b present, c finds nothing, and b supplies both the
  // thread and the parent.
  for (int32_t i = int32_t(numReferences) - 1; i >= 0; i--) {
    nsCString reference;
    aHdr->GetStringReference(i, reference);
    if (reference.IsEmpty()) break;
    if (reference == ownId) {
      // The message names itself: drop its id so it cannot anchor a loop.
      aHdr->SetMessageId("");
      ownId.Truncate();
      thread = nullptr;
      break;
    }
    thread = nullptr;
    replyToHdr = nullptr;
    GetMsgHdrForMessageID(reference.get(), getter_AddRefs(replyToHdr));
    if (replyToHdr) {
      nsMsgKey replyThreadId;
      replyToHdr->GetThreadId(&replyThreadId);
      GetThreadForThreadId(replyThreadId, getter_AddRefs(thread));
    } else if (UseCorrectThreading()) {
      // The ancestor itself is not here, but another message that refers to it may be. Its thread
      // is joined without a parent header to give to AddToThread.
      nsMsgKey refThreadKey = FindThreadKeyForRef(reference);
      if (refThreadKey != nsMsgKey_None) GetThreadForThreadId(refThreadKey, getter_AddRefs(thread));
    }
    if (!thread) continue;
    if (replyToHdr) {
      nsMsgKey replyKey;
      replyToHdr->GetMessageKey(&replyKey);
      // The search by message id can come upon the new header itself, as its row was made before
      // it is threaded.
      if (replyKey == newHdrKey) {
        // The message names itself: drop its id so it cannot anchor a loop.
        aHdr->SetMessageId("");
        thread = nullptr;
        result = NS_ERROR_UNEXPECTED;
        break;
      }
    }
    thread->GetThreadKey(&threadId);
    aHdr->SetThreadId(threadId);
    result = AddToThread(aHdr, thread, replyToHdr, true);
    break;
  }

  // Strict threading rules out threading by subject. Otherwise the message must carry the HasRe
  // flag, unless the preference for threading without it is on.
  if (!thread && !UseStrictThreading() &&
      (ThreadBySubjectWithoutRe() || (newHdrFlags & nsMsgMessageFlags::HasRe))) {
    char* subject = nullptr;
    aHdr->GetSubject(&subject);
    if (subject && *subject && m_mdbStore) {
      mdbYarn yarn{subject, mdb_fill(strlen(subject)), mdb_size(strlen(subject)), 0, 0, nullptr};
      mdbOid outOid{};
      nsCOMPtr<nsIMdbRow> threadRow;
      m_mdbStore->FindRow(GetEnv(), m_tokens.threadRowScope, m_tokens.threadSubjectColumn, &yarn, &outOid,
                          getter_AddRefs(threadRow));
      if (threadRow) GetThreadForThreadId(outOid.mOid_Id, getter_AddRefs(thread));
      if (thread) {
        uint32_t numChildren = 0;
        thread->GetNumChildren(&numChildren);
        if (!numChildren) thread = nullptr;  // an emptied thread's row
      }
      if (thread) {
        thread->GetThreadKey(&threadId);
        aHdr->SetThreadId(threadId);
        result = AddToThread(aHdr, thread, nullptr, true);
      }
    }
    NS_Free(subject);
  }

  // This is for a message that arrives after its replies: they named its id among their
  // references, so the reference table knows their thread.
  if (!thread && UseCorrectThreading()) {
    char* id = nullptr;
    aHdr->GetMessageId(&id);
    if (id && *id) {
      nsMsgKey refThreadKey = FindThreadKeyForRef(nsCString(id));
      if (refThreadKey != nsMsgKey_None) GetThreadForThreadId(refThreadKey, getter_AddRefs(thread));
      if (thread) {
        thread->GetThreadKey(&threadId);
        aHdr->SetThreadId(threadId);
        result = AddToThread(aHdr, thread, nullptr, true);
      }
    }
    NS_Free(id);
  }

  if (!thread) {
    result = AddNewThread(aHdr);
    aNewThread = true;
  } else {
    aNewThread = false;
  }
  return result;
}

nsresult nsMsgDatabase::RemoveHeaderFromThread(nsMsgHdr* aHdr) {
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgThread> thread;
  GetThreadContainingMsgHdr(aHdr, getter_AddRefs(thread));
  // A header that belongs to no thread has nothing to leave, and deleting it goes on.
  if (!thread) return NS_OK;
  return thread->RemoveChildHdr(aHdr, this);
}

NS_IMETHODIMP nsMsgDatabase::MarkThreadRead(nsIMsgThread* aThread, nsIDBChangeListener* aInstigator,
                                            nsMsgKeyArray* aThoseMarked) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkThreadRead");
  if (!aThread) return NS_ERROR_NULL_POINTER;
  uint32_t numChildren = 0;
  aThread->GetNumChildren(&numChildren);
  // Marking messages as read does not change which messages are in the thread, so the count read
  // once holds for the loop.
  for (uint32_t i = 0; i < numChildren; i++) {
    nsCOMPtr<nsIMsgDBHdr> child;
    aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
    if (!child) continue;
    PRBool isRead = true;
    IsHeaderRead(child, &isRead);
    if (!isRead) {
      if (aThoseMarked) {
        nsMsgKey key;
        child->GetMessageKey(&key);
        aThoseMarked->push_back(key);
      }
      MarkHdrRead(child, true, aInstigator);
    }
  }
  return NS_OK;
}

// Sets aOn (clearing aOther with it) or clears aOn in the thread's flags and
// tells the listeners about the thread's header. Watching tells them before
// the flags are stored, ignoring after; each keeps the order it has.
nsresult nsMsgDatabase::ChangeThreadFlag(nsIMsgThread* aThread, nsMsgKey aThreadKey, uint32_t aOn, uint32_t aOther,
                                         PRBool aSet, bool aNotifyFirst, nsIDBChangeListener* aInstigator) {
  if (!aThread) return NS_ERROR_INVALID_ARG;
  uint32_t oldFlags = 0;
  aThread->GetFlags(&oldFlags);
  // Ignored and watched exclude each other: setting one clears the other, while clearing one
  // leaves the other alone.
  uint32_t newFlags = aSet ? (oldFlags | aOn) & ~aOther : oldFlags & ~aOn;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // The listeners hear of the change through the header of aThreadKey, but the flags they get are
  // the thread's and not that header's.
  GetMsgHdrForKey(aThreadKey, getter_AddRefs(hdr));
  if (aNotifyFirst) {
    NotifyHdrChangeAll(hdr, oldFlags, newFlags, aInstigator);
    return aThread->SetFlags(newFlags);
  }
  aThread->SetFlags(newFlags);
  return NotifyHdrChangeAll(hdr, oldFlags, newFlags, aInstigator);
}

NS_IMETHODIMP nsMsgDatabase::MarkThreadIgnored(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aIgnored,
                                               nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkThreadIgnored");
  return ChangeThreadFlag(aThread, aThreadKey, nsMsgMessageFlags::Ignored, nsMsgMessageFlags::Watched, aIgnored,
                          false, aInstigator);
}

NS_IMETHODIMP nsMsgDatabase::MarkThreadWatched(nsIMsgThread* aThread, nsMsgKey aThreadKey, PRBool aWatched,
                                               nsIDBChangeListener* aInstigator) {
  TW_ASSERT_OWNING_THREAD(m_owner, "nsMsgDatabase::MarkThreadWatched");
  return ChangeThreadFlag(aThread, aThreadKey, nsMsgMessageFlags::Watched, nsMsgMessageFlags::Ignored, aWatched,
                          true, aInstigator);
}

// ---------------------------------------------------------------------------
// The reference table of correct threading.

nsresult nsMsgDatabase::InitRefHash() {
  // Once this object exists, AddRefsToHash and RemoveRefsFromHash keep it up to date; before that
  // they do nothing.
  m_refHash = std::make_unique<std::unordered_map<std::string, RefHashEntry>>();
  m_refHash->reserve(512);
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    uint16_t numRefs = 0;
    hdr->GetNumReferences(&numRefs);
    // A header without references has nothing to add to the table.
    if (!numRefs) continue;
    nsMsgKey threadId;
    hdr->GetThreadId(&threadId);
    AddRefsToHash(hdr, threadId);
  }
  return NS_OK;
}

nsresult nsMsgDatabase::AddRefsToHash(nsIMsgDBHdr* aHdr, nsMsgKey aThreadId) {
  // With no table built yet nothing is lost, since InitRefHash reads the headers from the messages
  // table when it is needed.
  if (!m_refHash) return NS_OK;
  uint16_t numRefs = 0;
  aHdr->GetNumReferences(&numRefs);
  for (uint16_t i = 0; i < numRefs; i++) {
    nsCString ref;
    aHdr->GetStringReference(i, ref);
    if (ref.IsEmpty()) break;
    auto& entry = (*m_refHash)[ref];
    // The first thread that names an id keeps it. If thread 5 names it twice and then thread 9
    // once, the entry has count 3 and still points to 5.
    if (entry.count == 0) entry.threadId = aThreadId;
    entry.count++;
  }
  return NS_OK;
}

nsresult nsMsgDatabase::RemoveRefsFromHash(nsIMsgDBHdr* aHdr) {
  if (!m_refHash) return NS_OK;
  uint16_t numRefs = 0;
  aHdr->GetNumReferences(&numRefs);
  for (uint16_t i = 0; i < numRefs; i++) {
    nsCString ref;
    aHdr->GetStringReference(i, ref);
    if (ref.IsEmpty()) break;
    auto it = m_refHash->find(ref);
    // An id that is not in the table has nothing to count down, and the header's other references
    // are still handled.
    if (it == m_refHash->end()) continue;
    TW_ASSERT(it->second.count > 0, "an entry of the reference table goes when its count reaches 0");
    // An entry lives as long as some header refers to its id: with a count of 2 the first deletion
    // leaves it in place and the second removes it.
    if (--it->second.count == 0) m_refHash->erase(it);
  }
  return NS_OK;
}

nsMsgKey nsMsgDatabase::FindThreadKeyForRef(const nsACString& aRef) {
  // The first lookup after an open pays for one walk over all headers. ForceClosed drops the
  // table, so it is built again from the store that is then open.
  if (!m_refHash) InitRefHash();
  auto it = m_refHash->find(aRef);
  return it == m_refHash->end() ? nsMsgKey_None : it->second.threadId;
}
