// The folder-information row of a summary.
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsMemory.h"
#include "nsMsgDatabase.h"
#include "nsDBFolderInfo.h"

// Caches a folder's counts, sizes, flags and charset in members and keeps them in one row of the
// summary database. Construction looks up the column tokens; then either AddToNewMDB creates the
// row or InitFromExistingDB finds it and loads the members. Fixed getters answer from members, and
// fixed setters update the member first and then the row. View settings and other named properties
// skip the members and go through GetStringProp and SetStringProp. An object built without a
// database serves as a detached property copy, and one process-wide observer supplies charset
// defaults to all instances.
static const char kDBFolderInfoScope[] = "ns:msg:db:row:scope:dbfolderinfo:all";
// Together with the scope string this identifies the table on disk. AddToNewMDB creates it and
// InitFromExistingDB looks it up under the same pair, so changing either string makes existing
// summaries fail to open here.
static const char kDBFolderInfoTableKind[] = "ns:msg:db:table:kind:dbfolderinfo";

// ---------------------------------------------------------------------------
// Process-wide charset defaults, kept current by a preference observer.

static nsCString* gDefaultCharacterSet = nullptr;
// Used by LoadMemberVariables for a row that has no charSetOverride property of its own.
static bool gDefaultCharacterOverride = false;
// Set by the first InitGlobals call and not cleared at shutdown, so the observer is registered
// once per process.
static bool gGlobalsInited = false;

// Reference counted: the global pointer holds one reference, and the preference and observer
// services hold others while it is registered. The Read methods refill the globals; Observe calls
// them again when a watched preference changes.
class nsFolderCharsetObserver final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;
  // Static, because InitGlobals runs both readers before any observer object exists.
  static void ReadCharset();
  static void ReadOverride();

 private:
  // Private so that the object can only go away through Release, not through a direct delete while
  // a service still refers to it.
  ~nsFolderCharsetObserver() = default;
};
NS_IMPL_ISUPPORTS(nsFolderCharsetObserver, nsIObserver)
static nsFolderCharsetObserver* gFolderCharsetObserver = nullptr;

// Tries the localized form of the preference first and the plain string form second. An empty or
// unreadable value leaves the previous default in place rather than clearing it.
void nsFolderCharsetObserver::ReadCharset() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return;
  nsCOMPtr<nsIPrefLocalizedString> str;
  nsCString value;
  if (NS_SUCCEEDED(prefs->GetComplexValue("mailnews.view_default_charset", NS_GET_IID(nsIPrefLocalizedString),
                                          getter_AddRefs(str))) &&
      str) {
    // GetData hands over an allocated buffer, so it has to be freed here once it has been copied
    // into value.
    PRUnichar* data = nullptr;
    str->GetData(&data);
    if (data) LossyCopyUTF16toASCII(nsString(data), value);
    NS_Free(data);
  } else {
    char* plain = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref("mailnews.view_default_charset", &plain)) && plain) value.Assign(plain);
    NS_Free(plain);
  }
  if (!value.IsEmpty()) {
    // Allocated on first use. The pointer stays null until a non-empty value has been read, so
    // readers of the global have to test it.
    if (!gDefaultCharacterSet) gDefaultCharacterSet = new nsCString();
    gDefaultCharacterSet->Assign(value);
  }
}

void nsFolderCharsetObserver::ReadOverride() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // The global is assigned only when the read succeeds; without the service or the preference it
  // keeps its earlier value.
  PRBool b = false;
  if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("mailnews.force_charset_override", &b)))
    gDefaultCharacterOverride = b;
}

// Handles two topics: a preference change rereads just the named preference, and shutdown undoes
// everything InitGlobals set up.
NS_IMETHODIMP nsFolderCharsetObserver::Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) {
  if (!strcmp(aTopic, "nsPref:changed")) {
    nsCString pref;
    if (aData) LossyCopyUTF16toASCII(nsString(aData), pref);
    if (pref.EqualsLiteral("mailnews.view_default_charset")) ReadCharset();
    else if (pref.EqualsLiteral("mailnews.force_charset_override")) ReadOverride();
  } else if (!strcmp(aTopic, "xpcom-shutdown")) {
    // Both preference registrations and the shutdown registration are removed while the global
    // reference still keeps this object alive.
    nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) {
      prefs->RemoveObserver("mailnews.view_default_charset", this);
      prefs->RemoveObserver("mailnews.force_charset_override", this);
    }
    nsCOMPtr<nsIObserverService> os = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    if (os) os->RemoveObserver(this, "xpcom-shutdown");
    delete gDefaultCharacterSet;
    // Nulled after the delete because folder infos may outlive this point; their charset getters
    // then skip the default instead of reading freed memory.
    gDefaultCharacterSet = nullptr;
    // Comes last, since it may drop the final reference; no member is used after it. The macro
    // also nulls the global.
    NS_IF_RELEASE(gFolderCharsetObserver);
  }
  return NS_OK;
}

// Runs from every constructor but does its work once. The defaults are read before the observer is
// registered, so the first folder info already sees them when it loads its row.
void nsDBFolderInfo::InitGlobals() {
  if (gGlobalsInited) return;
  gGlobalsInited = true;
  nsFolderCharsetObserver::ReadCharset();
  nsFolderCharsetObserver::ReadOverride();
  gFolderCharsetObserver = new nsFolderCharsetObserver();
  NS_ADDREF(gFolderCharsetObserver);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    // Passing false asks for a strong reference, so the service keeps the observer alive until
    // RemoveObserver is called at shutdown.
    prefs->AddObserver("mailnews.view_default_charset", gFolderCharsetObserver, false);
    prefs->AddObserver("mailnews.force_charset_override", gFolderCharsetObserver, false);
  }
  nsCOMPtr<nsIObserverService> os = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  if (os) os->AddObserver(gFolderCharsetObserver, "xpcom-shutdown", false);
}

// ---------------------------------------------------------------------------

nsDBFolderInfo::nsDBFolderInfo(nsMsgDatabase* aDb) : m_mdb(aDb) {
  // Must precede any row loading, because LoadMemberVariables uses the override default that this
  // call reads.
  InitGlobals();
  if (m_mdb) InitMDBInfo();
}

nsDBFolderInfo::~nsDBFolderInfo() { ReleaseExternalReferences(); }

NS_IMPL_ADDREF(nsDBFolderInfo)
NS_IMPL_RELEASE(nsDBFolderInfo)

NS_MSGDB_IMPL_QUERY_INTERFACE(nsDBFolderInfo, nsIDBFolderInfo)

void nsDBFolderInfo::ReleaseExternalReferences() {
  // Once these are null, CanWrite is false and property reads find no row. Fixed getters still
  // answer from the cached members, and fixed setters change memory only.
  m_mdbTable = nullptr;
  m_mdbRow = nullptr;
  m_mdb = nullptr;
}

// Turns each column name into the store's numeric token, once per object. With no open store it
// returns success but leaves the flag false, so a later call can still do the work. The tokens
// must be in place before AddToNewMDB or InitFromExistingDB, which do not call this themselves.
// The names are part of the stored format.
nsresult nsDBFolderInfo::InitMDBInfo() {
  if (m_mdbTokensInitialized || !m_mdb || !m_mdb->GetStore()) return NS_OK;
  m_rowScopeToken = m_mdb->Token(kDBFolderInfoScope);
  m_tableKindToken = m_mdb->Token(kDBFolderInfoTableKind);
  m_mailboxNameColumnToken = m_mdb->Token("mailboxName");
  m_numMessagesColumnToken = m_mdb->Token("numMsgs");
  // The column is called numNewMsgs, but it holds the unread count.
  m_numUnreadMessagesColumnToken = m_mdb->Token("numNewMsgs");
  m_flagsColumnToken = m_mdb->Token("flags");
  m_folderSizeColumnToken = m_mdb->Token("folderSize");
  m_expungedBytesColumnToken = m_mdb->Token("expungedBytes");
  m_folderDateColumnToken = m_mdb->Token("folderDate");
  m_highWaterMessageKeyColumnToken = m_mdb->Token("highWaterKey");
  m_imapUidValidityColumnToken = m_mdb->Token("UIDValidity");
  m_totalPendingMessagesColumnToken = m_mdb->Token("totPendingMsgs");
  m_unreadPendingMessagesColumnToken = m_mdb->Token("unreadPendingMsgs");
  m_expiredMarkColumnToken = m_mdb->Token("expiredMark");
  m_versionColumnToken = m_mdb->Token("version");
  m_mdbTokensInitialized = true;
  return NS_OK;
}

// False for a property copy, before a row has been created or found, and after
// ReleaseExternalReferences. Setters treat that as success without storing.
bool nsDBFolderInfo::CanWrite() const { return m_mdb && m_mdb->GetStore() && m_mdbRow; }

// Creates the table and its single row for a fresh store. The members are not written here; each
// column appears when its setter first runs.
nsresult nsDBFolderInfo::AddToNewMDB() {
  if (!m_mdb || !m_mdb->GetStore()) return NS_ERROR_NULL_POINTER;
  nsIMdbStore* store = m_mdb->GetStore();
  nsresult err = store->NewTable(m_mdb->GetEnv(), m_rowScopeToken, m_tableKindToken, true, nullptr,
                                 getter_AddRefs(m_mdbTable));
  if (NS_FAILED(err) || !m_mdbTable) return NS_ERROR_FAILURE;
  // The row gets the fixed id 1 within the folder-info scope.
  mdbOid oid{m_rowScopeToken, 1};
  err = store->NewRowWithOid(m_mdb->GetEnv(), &oid, getter_AddRefs(m_mdbRow));
  if (NS_FAILED(err) || !m_mdbRow) return NS_ERROR_FAILURE;
  // The row has to be in the table, because InitFromExistingDB reaches it by walking the table and
  // not by its id.
  return m_mdbTable->AddRow(m_mdb->GetEnv(), m_mdbRow);
}

// Finds the table by scope and kind, takes its first row and fills the members from it. A missing
// table or an empty one is reported as failure.
nsresult nsDBFolderInfo::InitFromExistingDB() {
  if (!m_mdb || !m_mdb->GetStore()) return NS_ERROR_NULL_POINTER;
  nsIMdbStore* store = m_mdb->GetStore();
  mdb_count count = 0;
  mdb_bool mustBeUnique = false;
  nsresult ret = store->GetTableKind(m_mdb->GetEnv(), m_rowScopeToken, m_tableKindToken, &count, &mustBeUnique,
                                     getter_AddRefs(m_mdbTable));
  if (NS_FAILED(ret) || !m_mdbTable) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMdbTableRowCursor> cursor;
  // Position -1 is before the first row, so the NextRow call below yields the first one.
  ret = m_mdbTable->GetTableRowCursor(m_mdb->GetEnv(), -1, getter_AddRefs(cursor));
  if (NS_FAILED(ret) || !cursor) return NS_ERROR_FAILURE;
  mdb_pos pos = -1;
  ret = cursor->NextRow(m_mdb->GetEnv(), getter_AddRefs(m_mdbRow), &pos);
  if (NS_FAILED(ret) || !m_mdbRow) return NS_ERROR_FAILURE;
  return LoadMemberVariables();
}

// Stores the default before anything can fail, so a caller that ignores the return code and reuses
// one variable never sees the previous column's value.
nsresult nsDBFolderInfo::GetUint32Column(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault) {
  *aResult = aDefault;
  if (!m_mdb || !m_mdbRow) return NS_OK;
  return m_mdb->RowCellColumnToUInt32(m_mdbRow, aColumn, aResult, aDefault);
}

// Without a writable row this succeeds and does nothing; the caller's member keeps the new value
// in memory.
nsresult nsDBFolderInfo::SetUint32Column(mdb_token aColumn, uint32_t aValue) {
  if (!CanWrite()) return NS_OK;
  return m_mdb->UInt32ToRowCellColumn(m_mdbRow, aColumn, aValue);
}

// Refreshes every cached member from the row. Individual read failures are ignored, as each read
// then leaves its default. A new cached column needs a line here, or its member will not match the
// row after opening.
nsresult nsDBFolderInfo::LoadMemberVariables() {
  uint32_t v = 0;
  GetUint32Column(m_numMessagesColumnToken, &v);
  // Signed values are stored as unsigned and cast back: -1 is written as 4294967295 and becomes -1
  // again here.
  m_numMessages = int32_t(v);
  GetUint32Column(m_numUnreadMessagesColumnToken, &v);
  m_numUnreadMessages = int32_t(v);
  GetUint32Column(m_flagsColumnToken, &v);
  m_flags = int32_t(v);
  GetUint32Column(m_folderSizeColumnToken, &m_folderSize);
  GetUint32Column(m_folderDateColumnToken, &m_folderDate);
  GetUint32Column(m_imapUidValidityColumnToken, &v);
  m_ImapUidValidity = int32_t(v);
  GetUint32Column(m_expiredMarkColumnToken, &m_expiredMark);
  GetUint32Column(m_expungedBytesColumnToken, &m_expungedBytes);
  GetUint32Column(m_highWaterMessageKeyColumnToken, &m_highWaterMessageKey);
  // The pending counts are read back too, or the next commit writes zeros.
  GetUint32Column(m_totalPendingMessagesColumnToken, &v);
  m_totalPendingMessages = int32_t(v);
  GetUint32Column(m_unreadPendingMessagesColumnToken, &v);
  m_unreadPendingMessages = int32_t(v);
  GetUint32Column(m_versionColumnToken, &v);
  m_version = uint16_t(v);
  uint32_t override = 0;
  // The process default is captured at load time, so a later preference change does not affect a
  // folder info that is already loaded.
  GetUint32Property("charSetOverride", gDefaultCharacterOverride, &override);
  m_charSetOverride = override != 0;
  // Stays empty when the row has no charset. GetEffectiveCharacterSet then consults the global at
  // call time, so it does follow preference changes.
  GetStringProp("charSet", m_charSet);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Fixed members.

NS_IMETHODIMP nsDBFolderInfo::GetFlags(int32_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  *aFlags = m_flags;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetFlags(int32_t aFlags) {
  // An unchanged value skips the row write.
  if (m_flags == aFlags) return NS_OK;
  m_flags = aFlags;
  return SetUint32Column(m_flagsColumnToken, uint32_t(m_flags));
}
// Sets bits and returns the combined flags. With flags 4 and argument 1, the member, the result
// and the row all become 5.
NS_IMETHODIMP nsDBFolderInfo::OrFlags(int32_t aFlags, int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  m_flags |= aFlags;
  *aResult = m_flags;
  return SetUint32Column(m_flagsColumnToken, uint32_t(m_flags));
}
// The argument is the mask of bits to keep, so clearing a bit means passing its complement: flags
// 5 with ~1 leaves 4.
NS_IMETHODIMP nsDBFolderInfo::AndFlags(int32_t aFlags, int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  m_flags &= aFlags;
  *aResult = m_flags;
  return SetUint32Column(m_flagsColumnToken, uint32_t(m_flags));
}
NS_IMETHODIMP nsDBFolderInfo::SetHighWater(nsMsgKey aHighWater) {
  // The mark only moves up here: with a mark of 100, passing 90 changes nothing and 120 is stored.
  // Lowering it takes SetHighWaterForced.
  if (aHighWater > m_highWaterMessageKey) return SetHighWaterForced(aHighWater);
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetHighWaterForced(nsMsgKey aHighWater) {
  m_highWaterMessageKey = aHighWater;
  return SetUint32Column(m_highWaterMessageKeyColumnToken, aHighWater);
}
NS_IMETHODIMP nsDBFolderInfo::GetHighWater(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_highWaterMessageKey;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::GetExpiredMark(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_expiredMark;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetExpiredMark(nsMsgKey aExpiredKey) {
  m_expiredMark = aExpiredKey;
  return SetUint32Column(m_expiredMarkColumnToken, aExpiredKey);
}
NS_IMETHODIMP nsDBFolderInfo::GetFolderSize(uint32_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  *aSize = m_folderSize;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetFolderSize(uint32_t aSize) {
  m_folderSize = aSize;
  return SetUint32Column(m_folderSizeColumnToken, aSize);
}
NS_IMETHODIMP nsDBFolderInfo::GetFolderDate(uint32_t* aDate) {
  if (!aDate) return NS_ERROR_NULL_POINTER;
  *aDate = m_folderDate;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetFolderDate(uint32_t aDate) {
  m_folderDate = aDate;
  return SetUint32Column(m_folderDateColumnToken, aDate);
}
NS_IMETHODIMP nsDBFolderInfo::ChangeNumUnreadMessages(int32_t aDelta) {
  // Added in 64 bits so that the sum cannot overflow before the test, and a negative total is held
  // at zero: 3 unread with a delta of -5 gives -2, stored as 0.
  int64_t v = int64_t(m_numUnreadMessages) + aDelta;
  m_numUnreadMessages = v < 0 ? 0 : int32_t(v);
  return SetUint32Column(m_numUnreadMessagesColumnToken, uint32_t(m_numUnreadMessages));
}
NS_IMETHODIMP nsDBFolderInfo::ChangeNumMessages(int32_t aDelta) {
  // Same widening and floor at zero as for the unread count.
  int64_t v = int64_t(m_numMessages) + aDelta;
  m_numMessages = v < 0 ? 0 : int32_t(v);
  return SetUint32Column(m_numMessagesColumnToken, uint32_t(m_numMessages));
}
NS_IMETHODIMP nsDBFolderInfo::GetNumUnreadMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_numUnreadMessages;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetNumUnreadMessages(int32_t aValue) {
  m_numUnreadMessages = aValue;
  return SetUint32Column(m_numUnreadMessagesColumnToken, uint32_t(aValue));
}
NS_IMETHODIMP nsDBFolderInfo::GetNumMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_numMessages;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetNumMessages(int32_t aValue) {
  m_numMessages = aValue;
  return SetUint32Column(m_numMessagesColumnToken, uint32_t(aValue));
}
NS_IMETHODIMP nsDBFolderInfo::GetExpungedBytes(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_expungedBytes;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetExpungedBytes(uint32_t aValue) {
  m_expungedBytes = aValue;
  return SetUint32Column(m_expungedBytesColumnToken, aValue);
}
NS_IMETHODIMP nsDBFolderInfo::ChangeExpungedBytes(int32_t aDelta) {
  // A negative delta works through unsigned wraparound: 500 plus uint32_t(-100) is 400.
  return SetExpungedBytes(m_expungedBytes + uint32_t(aDelta));
}
NS_IMETHODIMP nsDBFolderInfo::GetImapUidValidity(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_ImapUidValidity;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetImapUidValidity(int32_t aValue) {
  m_ImapUidValidity = aValue;
  return SetUint32Column(m_imapUidValidityColumnToken, uint32_t(aValue));
}
NS_IMETHODIMP nsDBFolderInfo::GetVersion(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_version;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetVersion(uint32_t aVersion) {
  // Only the low 16 bits are kept, and the row is written from the member so the two agree: 65537
  // is stored as 1.
  m_version = uint16_t(aVersion);
  return SetUint32Column(m_versionColumnToken, m_version);
}
NS_IMETHODIMP nsDBFolderInfo::GetImapTotalPendingMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_totalPendingMessages;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetImapTotalPendingMessages(int32_t aValue) {
  m_totalPendingMessages = aValue;
  return SetUint32Column(m_totalPendingMessagesColumnToken, uint32_t(aValue));
}
NS_IMETHODIMP nsDBFolderInfo::GetImapUnreadPendingMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_unreadPendingMessages;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetImapUnreadPendingMessages(int32_t aValue) {
  m_unreadPendingMessages = aValue;
  return SetUint32Column(m_unreadPendingMessagesColumnToken, uint32_t(aValue));
}
nsresult nsDBFolderInfo::ChangeImapTotalPendingMessages(int32_t aDelta) {
  // Goes through the setter so that member and row change together. Unlike ChangeNumMessages, this
  // does not floor the result at zero.
  return SetImapTotalPendingMessages(m_totalPendingMessages + aDelta);
}
nsresult nsDBFolderInfo::ChangeImapUnreadPendingMessages(int32_t aDelta) {
  return SetImapUnreadPendingMessages(m_unreadPendingMessages + aDelta);
}

// ---------------------------------------------------------------------------
// View settings.

NS_IMETHODIMP nsDBFolderInfo::GetViewType(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Needs no initial value, because GetUint32Property writes the default before it reads, given a
  // non-null name and result.
  uint32_t v;
  nsresult rv = GetUint32Property("viewType", 0, &v);
  *aResult = int32_t(v);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetViewType(int32_t aValue) { return SetUint32Property("viewType", uint32_t(aValue)); }
// The database-wide default applies only when this folder has no stored viewFlags; it is not
// written to the row.
NS_IMETHODIMP nsDBFolderInfo::GetViewFlags(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  int32_t def = 0;
  if (m_mdb) m_mdb->GetDefaultViewFlags(&def);
  uint32_t v;
  nsresult rv = GetUint32Property("viewFlags", uint32_t(def), &v);
  *aResult = int32_t(v);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetViewFlags(int32_t aValue) {
  return SetUint32Property("viewFlags", uint32_t(aValue));
}
NS_IMETHODIMP nsDBFolderInfo::GetSortType(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Holds when there is no database to ask; otherwise GetDefaultSortType may replace it. A
  // sortType stored for the folder takes precedence over both.
  int32_t def = 18;
  if (m_mdb) m_mdb->GetDefaultSortType(&def);
  uint32_t v;
  nsresult rv = GetUint32Property("sortType", uint32_t(def), &v);
  *aResult = int32_t(v);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetSortType(int32_t aValue) { return SetUint32Property("sortType", uint32_t(aValue)); }
NS_IMETHODIMP nsDBFolderInfo::GetSortOrder(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  int32_t def = 1;
  if (m_mdb) m_mdb->GetDefaultSortOrder(&def);
  uint32_t v;
  nsresult rv = GetUint32Property("sortOrder", uint32_t(def), &v);
  *aResult = int32_t(v);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetSortOrder(int32_t aValue) {
  return SetUint32Property("sortOrder", uint32_t(aValue));
}

// ---------------------------------------------------------------------------
// Named properties.

nsresult nsDBFolderInfo::GetStringProp(const char* aName, nsCString& aResult) {
  // Cleared first, so an absent property reads as an empty string with a success code. Callers
  // cannot tell absent from stored-as-empty.
  aResult.Truncate();
  if (!m_mdb || !m_mdbRow) {
    // A property copy answers from its pairs.
    for (size_t i = 0; i < m_copyNames.size(); i++)
      if (m_copyNames[i].Equals(aName)) {
        aResult = m_copyValues[i];
        return NS_OK;
      }
    return NS_OK;
  }
  return m_mdb->GetPropertyAsCString(m_mdbRow, aName, aResult);
}

// Every named-property setter ends here. On a property copy it does nothing, so a copy's pairs
// cannot be changed through the setters.
nsresult nsDBFolderInfo::SetStringProp(const char* aName, const nsACString& aValue) {
  if (!CanWrite()) return NS_OK;
  return m_mdb->SetPropertyFromCString(m_mdbRow, aName, aValue);
}

NS_IMETHODIMP nsDBFolderInfo::GetCharPtrProperty(const char* aPropertyName, char** aResult) {
  if (!aPropertyName || !aResult) return NS_ERROR_NULL_POINTER;
  nsCString value;
  // The result is allocated even when the read fails, in which case it holds whatever the read
  // left, and the caller has to free it.
  nsresult rv = GetStringProp(aPropertyName, value);
  *aResult = ToNewCString(value);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetCharPtrProperty(const char* aPropertyName, const char* aValue) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  // A null value is stored as an empty string, which GetUint32Property later treats as not set.
  return SetStringProp(aPropertyName, nsCString(aValue ? aValue : ""));
}
// Numbers are stored as hex text. GetUint32Property parses them back as hex, so the two must
// change together.
NS_IMETHODIMP nsDBFolderInfo::SetUint32Property(const char* aPropertyName, uint32_t aValue) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  nsCString hex;
  MsgUint32ToHex(aValue, hex);
  return SetStringProp(aPropertyName, hex);
}
NS_IMETHODIMP nsDBFolderInfo::GetUint32Property(const char* aPropertyName, uint32_t aDefaultValue,
                                                uint32_t* aResult) {
  if (!aPropertyName || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = aDefaultValue;
  nsCString value;
  GetStringProp(aPropertyName, value);
  // Parsed only when there is text, so an absent or empty property gives the caller's default. A
  // failed read is also reported as success with that default.
  if (!value.IsEmpty()) MsgHexToUint32(value.get(), value.Length(), aResult);
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::GetBooleanProperty(const char* aPropertyName, PRBool aDefaultValue,
                                                 PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  uint32_t v;
  nsresult rv = GetUint32Property(aPropertyName, aDefaultValue ? 1 : 0, &v);
  *aResult = v != 0;
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetBooleanProperty(const char* aPropertyName, PRBool aValue) {
  return SetUint32Property(aPropertyName, aValue ? 1 : 0);
}

// Takes a snapshot of the row's cells as name and value pairs, to be applied to another folder
// info by InitFromPropertyCopy. The fixed members of the copy are not filled, so GetNumMessages on
// it does not report this folder's count; the number travels as a pair.
NS_IMETHODIMP nsDBFolderInfo::GetPropertyCopy(nsIDBFolderInfo** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // The null database is what makes GetStringProp answer from the pairs.
  nsDBFolderInfo* copy = new nsDBFolderInfo(nullptr);
  // This reference belongs to the caller.
  NS_ADDREF(copy);
  if (m_mdb && m_mdbRow) {
    mdb_count count = 0;
    m_mdbRow->GetCount(m_mdb->GetEnv(), &count);
    for (mdb_count i = 0; i < count; i++) {
      mdb_column column = 0;
      mdbYarn value{};
      // Cells are visited by position to learn each one's column token; a position that yields no
      // column is skipped.
      if (NS_FAILED(m_mdbRow->SeekCellYarn(m_mdb->GetEnv(), mdb_pos(i), &column, nullptr)) || !column) continue;
      // The yarn points at the row's own bytes instead of copying them, so they are copied into
      // the pair list before the next step.
      m_mdbRow->AliasCellYarn(m_mdb->GetEnv(), column, &value);
      char nameBuf[512];
      mdbYarn name{nameBuf, 0, sizeof nameBuf, 0, 0, nullptr};
      m_mdb->GetStore()->TokenToString(m_mdb->GetEnv(), column, &name);
      // The length comes from the yarn's fill count, not from a terminator. Names and values are
      // pushed together because lookups pair them by index.
      copy->m_copyNames.emplace_back(nameBuf, name.mYarn_Fill);
      copy->m_copyValues.emplace_back(value.mYarn_Buf ? static_cast<const char*>(value.mYarn_Buf) : "",
                                      value.mYarn_Buf ? value.mYarn_Fill : 0);
    }
  }
  *aResult = copy;
  return NS_OK;
}

// Writes the copy's pairs into this object's row. Properties already in the row but absent from
// the copy stay as they were, and a failed write of one pair does not stop the rest.
NS_IMETHODIMP nsDBFolderInfo::InitFromPropertyCopy(nsIDBFolderInfo* aPropertyCopy) {
  if (!aPropertyCopy) return NS_ERROR_INVALID_ARG;
  nsDBFolderInfo* copy = nsDBFolderInfo::FromFolderInfo(aPropertyCopy);
  if (!copy) return NS_ERROR_INVALID_ARG;
  for (size_t i = 0; i < copy->m_copyNames.size(); i++)
    SetCharPtrProperty(copy->m_copyNames[i].get(), copy->m_copyValues[i].get());
  // The loop writes cells by name and bypasses the cached members, so they must be reread or the
  // getters would return the old values.
  return LoadMemberVariables();
}

// ---------------------------------------------------------------------------
// Charset and text properties. UTF-16 values are stored as UTF-8: an ASCII
// copy would lose every non-ASCII character of a folder or mailbox name.

NS_IMETHODIMP nsDBFolderInfo::GetEffectiveCharacterSet(nsACString& aResult) {
  aResult.Truncate();
  // Uses the cached folder charset, then the process default. The result is empty if neither is
  // set.
  if (!m_charSet.IsEmpty()) aResult = m_charSet;
  else if (gDefaultCharacterSet) aResult = *gDefaultCharacterSet;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetCharacterSet(const char* aCharset) {
  // Updates the cache as well as the row, since GetEffectiveCharacterSet reads the member while
  // GetCharacterSet reads the property.
  m_charSet.Assign(aCharset ? aCharset : "");
  return SetCharPtrProperty("charSet", aCharset);
}
NS_IMETHODIMP nsDBFolderInfo::GetCharacterSet(char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCString value;
  nsresult rv = GetStringProp("charSet", value);
  // A failed read and an empty value both fall back to the process default, which is why the
  // method returns success either way.
  if ((NS_FAILED(rv) || value.IsEmpty()) && gDefaultCharacterSet) value = *gDefaultCharacterSet;
  *aResult = ToNewCString(value);
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::GetCharacterSetOverride(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_charSetOverride;
  return NS_OK;
}
NS_IMETHODIMP nsDBFolderInfo::SetCharacterSetOverride(PRBool aOverride) {
  m_charSetOverride = aOverride;
  return SetUint32Property("charSetOverride", aOverride ? 1 : 0);
}
NS_IMETHODIMP nsDBFolderInfo::GetLocale(nsAString& aResult) { return GetProperty("locale", aResult); }
NS_IMETHODIMP nsDBFolderInfo::SetLocale(const nsAString& aLocale) { return SetProperty("locale", aLocale); }
NS_IMETHODIMP nsDBFolderInfo::GetMailboxName(nsAString& aResult) { return GetProperty("mailboxName", aResult); }
NS_IMETHODIMP nsDBFolderInfo::SetMailboxName(const nsAString& aName) { return SetProperty("mailboxName", aName); }
NS_IMETHODIMP nsDBFolderInfo::GetProperty(const char* aPropertyName, nsAString& aResult) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  nsCString value;
  nsresult rv = GetStringProp(aPropertyName, value);
  // Runs on failure too, so the caller's string is overwritten instead of keeping old text.
  CopyUTF8toUTF16(value, aResult);
  return rv;
}
NS_IMETHODIMP nsDBFolderInfo::SetProperty(const char* aPropertyName, const nsAString& aValue) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  return SetStringProp(aPropertyName, NS_ConvertUTF16toUTF8(aValue));
}
// These last four pass bytes through without the UTF-16 conversion used for the mailbox name. Each
// getter returns a new string that the caller must free.
NS_IMETHODIMP nsDBFolderInfo::GetKnownArtsSet(char** aResult) { return GetCharPtrProperty("knownArts", aResult); }
NS_IMETHODIMP nsDBFolderInfo::SetKnownArtsSet(const char* aSet) { return SetCharPtrProperty("knownArts", aSet); }
NS_IMETHODIMP nsDBFolderInfo::GetFolderName(char** aResult) { return GetCharPtrProperty("folderName", aResult); }
NS_IMETHODIMP nsDBFolderInfo::SetFolderName(const char* aName) { return SetCharPtrProperty("folderName", aName); }

