// One message header: a thin view over its row in the summary store.
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolder.h"
#include "nsMemory.h"
#include "nsMsgDatabase.h"
#include "nsDBFolderInfo.h"
#include "nsMsgHdr.h"
#include "nsMsgUtils.h"
#include "nsIMimeConverter.h"
#include "nsIMsgHeaderParser.h"

// Bits of m_initedValues. Each one says that a group of members already holds valid values, so the
// row is read for that group on first use and not again.
enum : uint32_t { kFlagsInited = 0x1, kCachedValuesInited = 0x2, kReferencesInited = 0x4 };

// A header built with both a row and a database takes its key from the row and registers itself
// under that key. With either one null it stays detached: setters then change members only, or
// fail where there is no member to hold the value.
nsMsgHdr::nsMsgHdr(nsMsgDatabase* aDb, nsIMdbRow* aRow) : m_mdb(aDb), m_mdbRow(aRow) {
  if (m_mdbRow && m_mdb) {
    mdbOid oid{};
    // The key has to be known before the registration below, because the use cache is addressed by
    // it.
    m_mdbRow->GetOid(m_mdb->GetEnv(), &oid);
    m_messageKey = oid.mOid_Id;
    m_mdb->AddHdrToUseCache(this, m_messageKey);
  }
}

// The entry is removed under the current m_messageKey, so that member must match the key the
// header was registered with. SetMessageKey keeps the two in step.
nsMsgHdr::~nsMsgHdr() {
  m_mdbRow = nullptr;
  if (m_mdb) {
    // Needs m_mdb, which is therefore cleared only afterwards. ClearDatabase drops just the row,
    // so a header cut off from its row still gets here and leaves the cache.
    m_mdb->RemoveHdrFromUseCache(this, m_messageKey);
    m_mdb = nullptr;
  }
}

NS_IMPL_ADDREF(nsMsgHdr)
NS_IMPL_RELEASE(nsMsgHdr)

NS_MSGDB_IMPL_QUERY_INTERFACE(nsMsgHdr, nsIMsgDBHdr)

void nsMsgHdr::ClearDatabase() { m_mdbRow = nullptr; }

// The result is emptied first, so callers that ignore the return code see an empty string and not
// old content when there is no row.
nsresult nsMsgHdr::GetCell(mdb_token aColumn, nsCString& aResult) {
  aResult.Truncate();
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->RowCellColumnToCharPtr(m_mdbRow, aColumn, aResult);
}
nsresult nsMsgHdr::SetCell(mdb_token aColumn, const char* aValue) {
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->CharPtrToRowCellColumn(m_mdbRow, aColumn, aValue);
}
// Writes the default before anything can fail, so the result is defined even on an error. It does
// not check aResult for null; the public getters do that before calling.
nsresult nsMsgHdr::GetUInt32Cell(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault) {
  *aResult = aDefault;
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->RowCellColumnToUInt32(m_mdbRow, aColumn, aResult, aDefault);
}
nsresult nsMsgHdr::SetUInt32Cell(mdb_token aColumn, uint32_t aValue) {
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->UInt32ToRowCellColumn(m_mdbRow, aColumn, aValue);
}
// Hands out a newly allocated string that the caller must free. A failed read still allocates an
// empty string and returns the error of the read, so the result has to be freed in that case too.
nsresult nsMsgHdr::CopyCellOut(mdb_token aColumn, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsCString value;
  nsresult rv = GetCell(aColumn, value);
  *aResult = ToNewCString(value);
  // A failed allocation takes precedence over the result of the read.
  return *aResult ? rv : NS_ERROR_OUT_OF_MEMORY;
}

// Loads key, size, date, thread id and reference count from the row in one go. Without a row it
// fails and leaves the bit unset, so values put in by the setters of a detached header survive.
nsresult nsMsgHdr::InitCachedValues() {
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  if (m_initedValues & kCachedValuesInited) return NS_OK;
  mdbOid oid{};
  m_mdbRow->GetOid(m_mdb->GetEnv(), &oid);
  m_messageKey = oid.mOid_Id;
  uint32_t value = 0;
  GetUInt32Cell(m_mdb->Tokens().messageSizeColumn, &m_messageSize);
  GetUInt32Cell(m_mdb->Tokens().dateColumn, &value);
  // The cell holds whole seconds, while m_date is a PRTime in microseconds: a stored 5 becomes
  // 5000000.
  Seconds2PRTime(value, &m_date);
  GetUInt32Cell(m_mdb->Tokens().messageThreadIdColumn, &m_threadId);
  // Reusing value is fine here: GetUInt32Cell overwrites it with the default first, so the date
  // cannot leak into the count.
  GetUInt32Cell(m_mdb->Tokens().numReferencesColumn, &value);
  m_numReferences = uint16_t(value);
  m_initedValues |= kCachedValuesInited;
  return NS_OK;
}

// Loads the stored flags once. The bit is tested before the row, so flags given to a detached
// header through SetFlags count as loaded and the call succeeds.
nsresult nsMsgHdr::InitFlags() {
  if (m_initedValues & kFlagsInited) return NS_OK;
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  GetUInt32Cell(m_mdb->Tokens().flagsColumn, &m_flags);
  // New is a state of the running session and is not taken from the row. SetFlags masks it out on
  // writing in the same way.
  m_flags &= ~nsMsgMessageFlags::New;
  m_initedValues |= kFlagsInited;
  return NS_OK;
}

// The flags as this object holds them, without the GetStatusFlags step that GetFlags adds.
uint32_t nsMsgHdr::GetRawFlags() {
  InitFlags();
  return m_flags;
}

// ---------------------------------------------------------------------------
// Named properties.

NS_IMETHODIMP nsMsgHdr::GetProperty(const char* aPropertyName, nsAString& aResult) {
  // The result is set even when there is no database: value stays empty, aResult becomes empty and
  // the error is returned.
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  nsCString value;
  nsresult rv = m_mdb ? m_mdb->GetPropertyAsCString(m_mdbRow, aPropertyName, value) : NS_ERROR_NULL_POINTER;
  // Stored as UTF-8 so that non-ASCII text survives.
  CopyUTF8toUTF16(value, aResult);
  return rv;
}
NS_IMETHODIMP nsMsgHdr::SetProperty(const char* aPropertyName, const nsAString& aValue) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  if (!m_mdb) return NS_ERROR_NULL_POINTER;
  // Converted to UTF-8 to match GetProperty, which decodes the stored bytes as UTF-8.
  return m_mdb->SetPropertyFromCString(m_mdbRow, aPropertyName, NS_ConvertUTF16toUTF8(aValue));
}
NS_IMETHODIMP nsMsgHdr::SetStringProperty(const char* aPropertyName, const char* aValue) {
  // A null value is refused here, not treated as a removal. SetAccountKey turns null into an empty
  // string for this reason.
  if (!aPropertyName || !aValue) return NS_ERROR_NULL_POINTER;
  if (!m_mdb) return NS_ERROR_NULL_POINTER;
  return m_mdb->SetPropertyFromCString(m_mdbRow, aPropertyName, nsCString(aValue));
}
// The caller frees the string. As in CopyCellOut, one is allocated even when the property could
// not be read.
NS_IMETHODIMP nsMsgHdr::GetStringProperty(const char* aPropertyName, char** aResult) {
  if (!aPropertyName || !aResult) return NS_ERROR_NULL_POINTER;
  nsCString value;
  nsresult rv = m_mdb ? m_mdb->GetPropertyAsCString(m_mdbRow, aPropertyName, value) : NS_ERROR_NULL_POINTER;
  *aResult = ToNewCString(value);
  return rv;
}
NS_IMETHODIMP nsMsgHdr::GetUint32Property(const char* aPropertyName, uint32_t* aResult) {
  if (!aPropertyName || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = 0;
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->RowCellColumnToUInt32(m_mdbRow, m_mdb->ExistingToken(aPropertyName), aResult, 0);
}
NS_IMETHODIMP nsMsgHdr::SetUint32Property(const char* aPropertyName, uint32_t aValue) {
  if (!aPropertyName) return NS_ERROR_NULL_POINTER;
  if (!m_mdb || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_mdb->UInt32ToRowCellColumn(m_mdbRow, m_mdb->Token(aPropertyName), aValue);
}

// ---------------------------------------------------------------------------
// Flags and state.

NS_IMETHODIMP nsMsgHdr::GetIsRead(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  uint32_t flags;
  GetFlags(&flags);
  *aResult = (flags & nsMsgMessageFlags::Read) != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetIsFlagged(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  uint32_t flags;
  GetFlags(&flags);
  *aResult = (flags & nsMsgMessageFlags::Marked) != 0;
  return NS_OK;
}
// With a database the answer comes from HdrAncestryIgnored, not from this header's own flag alone.
// The Ignored bit decides only when there is no database to ask.
NS_IMETHODIMP nsMsgHdr::GetIsIgnored(PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!m_mdb) {
    uint32_t flags;
    GetFlags(&flags);
    *aResult = (flags & nsMsgMessageFlags::Ignored) != 0;
    return NS_OK;
  }
  *aResult = m_mdb->HdrAncestryIgnored(this);
  return NS_OK;
}
// Goes through the database by key and leaves the flag members to it. A header without a database
// ignores the request and reports success, as do MarkFlagged and MarkHasAttachments.
NS_IMETHODIMP nsMsgHdr::MarkRead(PRBool aRead) {
  return m_mdb ? m_mdb->MarkRead(m_messageKey, aRead, nullptr) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::MarkFlagged(PRBool aFlagged) {
  return m_mdb ? m_mdb->MarkMarked(m_messageKey, aFlagged, nullptr) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::MarkHasAttachments(PRBool aHasAttachments) {
  return m_mdb ? m_mdb->MarkHasAttachments(m_messageKey, aHasAttachments, nullptr) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetPriority(nsMsgPriorityValue* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  uint32_t v = 0;
  nsresult rv = m_mdb ? GetUInt32Cell(m_mdb->Tokens().priorityColumn, &v) : NS_ERROR_NULL_POINTER;
  *aResult = nsMsgPriorityValue(v);
  return rv;
}
NS_IMETHODIMP nsMsgHdr::SetPriority(nsMsgPriorityValue aPriority) {
  if (!m_mdb) return NS_ERROR_NULL_POINTER;
  return SetUInt32Cell(m_mdb->Tokens().priorityColumn, uint32_t(aPriority));
}
// The priority starts as normal, so it is defined even if the conversion leaves it untouched.
NS_IMETHODIMP nsMsgHdr::SetPriorityString(const char* aPriority) {
  nsMsgPriorityValue priority = nsMsgPriority::normal;
  MsgGetPriorityFromString(aPriority, priority);
  return SetPriority(priority);
}
// Passes the cached flags through the database, which may answer with other status bits than
// m_flags holds. OrFlags and AndFlags return m_flags itself, so their result can differ from this
// one.
NS_IMETHODIMP nsMsgHdr::GetFlags(uint32_t* aFlags) {
  if (!aFlags) return NS_ERROR_NULL_POINTER;
  InitFlags();
  *aFlags = m_mdb ? m_mdb->GetStatusFlags(this, m_flags) : m_flags;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::SetFlags(uint32_t aFlags) {
  // Marked as loaded before anything else, so a later InitFlags does not replace the new flags
  // with those in the row.
  m_initedValues |= kFlagsInited;
  m_flags = aFlags;
  if (!m_mdb || !m_mdbRow) return NS_OK;
  // New stays in m_flags but is kept out of the row. After SetFlags(New | Read) the member has
  // both bits and the cell only Read.
  return SetUInt32Cell(m_mdb->Tokens().flagsColumn, m_flags & ~nsMsgMessageFlags::New);
}
// Loads the stored flags first, since otherwise the bits already in the row would be lost on
// writing. The row is written only if a bit is really added: 0x1 with aFlags 0x1 writes nothing,
// with 0x4 it stores 0x5.
NS_IMETHODIMP nsMsgHdr::OrFlags(uint32_t aFlags, uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  InitFlags();
  if ((m_flags | aFlags) != m_flags) SetFlags(m_flags | aFlags);
  *aResult = m_flags;
  return NS_OK;
}
// aFlags is the mask of bits to keep, so a caller clears a bit by passing its complement. Flags
// 0x5 with mask 0x4 become 0x4; a mask that removes nothing causes no write.
NS_IMETHODIMP nsMsgHdr::AndFlags(uint32_t aFlags, uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  InitFlags();
  if ((m_flags & aFlags) != m_flags) SetFlags(m_flags & aFlags);
  *aResult = m_flags;
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Plain fields.

NS_IMETHODIMP nsMsgHdr::GetThreadId(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!(m_initedValues & kCachedValuesInited)) InitCachedValues();
  *aResult = m_threadId;
  return NS_OK;
}
// Writes both member and cell, so a first InitCachedValues after this reads the new id back from
// the row.
NS_IMETHODIMP nsMsgHdr::SetThreadId(nsMsgKey aThreadId) {
  m_threadId = aThreadId;
  if (!m_mdb) return NS_OK;
  return SetUInt32Cell(m_mdb->Tokens().messageThreadIdColumn, aThreadId);
}
NS_IMETHODIMP nsMsgHdr::GetMessageKey(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Fetches the key late for a header whose member still says None although a row is there.
  if (m_messageKey == nsMsgKey_None && m_mdbRow && m_mdb) {
    mdbOid oid{};
    m_mdbRow->GetOid(m_mdb->GetEnv(), &oid);
    m_messageKey = oid.mOid_Id;
  }
  *aResult = m_messageKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::SetMessageKey(nsMsgKey aKey) {
  // The database finds headers in use by key: the entry moves with the key,
  // or it would outlive this header under the old one.
  if (m_mdb && m_mdbRow && aKey != m_messageKey) {
    // Told while m_messageKey still holds the old key. The removal below needs the old key as
    // well, so the member changes only between removal and re-adding.
    m_mdb->NoteHdrKeyChange(m_mdbRow, aKey);
    m_mdb->RemoveHdrFromUseCache(this, m_messageKey);
    m_messageKey = aKey;
    m_mdb->AddHdrToUseCache(this, aKey);
    return NS_OK;
  }
  // Reached when the header is detached or the key stays the same; the cache needs no update in
  // either case.
  m_messageKey = aKey;
  return NS_OK;
}
// The row is the authority while there is one, and each read refreshes the member. After
// ClearDatabase the last value read or set is returned. GetMessageSize works the same way.
NS_IMETHODIMP nsMsgHdr::GetThreadParent(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!m_mdb || !m_mdbRow) {
    *aResult = m_threadParent;
    return NS_OK;
  }
  // A missing cell reads as nsMsgKey_None and not as 0, so that "no parent" is not mistaken for a
  // parent with key 0.
  GetUInt32Cell(m_mdb->Tokens().threadParentColumn, aResult, nsMsgKey_None);
  m_threadParent = *aResult;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::SetThreadParent(nsMsgKey aKey) {
  m_threadParent = aKey;
  if (!m_mdb) return NS_OK;
  return SetUInt32Cell(m_mdb->Tokens().threadParentColumn, aKey);
}
NS_IMETHODIMP nsMsgHdr::GetMessageSize(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!m_mdb || !m_mdbRow) {
    *aResult = m_messageSize;
    return NS_OK;
  }
  GetUInt32Cell(m_mdb->Tokens().messageSizeColumn, aResult);
  m_messageSize = *aResult;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::SetMessageSize(uint32_t aSize) {
  m_messageSize = aSize;
  if (!m_mdb) return NS_OK;
  return SetUInt32Cell(m_mdb->Tokens().messageSizeColumn, aSize);
}
NS_IMETHODIMP nsMsgHdr::GetLineCount(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // No member backs this value: without a database it is 0 with success, while a database without
  // a row gives 0 with an error.
  return m_mdb ? GetUInt32Cell(m_mdb->Tokens().numLinesColumn, aResult) : (*aResult = 0, NS_OK);
}
NS_IMETHODIMP nsMsgHdr::SetLineCount(uint32_t aCount) {
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().numLinesColumn, aCount) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetStatusOffset(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return m_mdb ? GetUInt32Cell(m_mdb->Tokens().statusOffsetColumn, aResult) : (*aResult = 0, NS_OK);
}
NS_IMETHODIMP nsMsgHdr::SetStatusOffset(uint32_t aOffset) {
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().statusOffsetColumn, aOffset) : NS_OK;
}
// Only a message with the Offline flag uses the stored offset. For all others, and without a
// database, the message key itself is returned as the offset.
NS_IMETHODIMP nsMsgHdr::GetMessageOffset(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  InitFlags();
  if ((m_flags & nsMsgMessageFlags::Offline) && m_mdb)
    return GetUInt32Cell(m_mdb->Tokens().messageOffsetColumn, aResult);
  *aResult = m_messageKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgHdr::SetMessageOffset(uint32_t aOffset) {
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().messageOffsetColumn, aOffset) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetOfflineMessageSize(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return m_mdb ? GetUInt32Cell(m_mdb->Tokens().offlineMsgSizeColumn, aResult) : (*aResult = 0, NS_OK);
}
NS_IMETHODIMP nsMsgHdr::SetOfflineMessageSize(uint32_t aSize) {
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().offlineMsgSizeColumn, aSize) : NS_OK;
}
// Served from the cached values. For a detached header InitCachedValues fails and m_date is
// returned as last set.
NS_IMETHODIMP nsMsgHdr::GetDate(PRTime* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!(m_initedValues & kCachedValuesInited)) InitCachedValues();
  *aResult = m_date;
  return NS_OK;
}
// The member keeps the full PRTime, the cell only seconds. A fraction of a second is therefore
// gone once the date is read back from the row.
NS_IMETHODIMP nsMsgHdr::SetDate(PRTime aDate) {
  m_date = aDate;
  uint32_t seconds;
  PRTime2Seconds(aDate, &seconds);
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().dateColumn, seconds) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetDateInSeconds(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!m_mdb || !m_mdbRow) {
    PRTime2Seconds(m_date, aResult);
    return NS_OK;
  }
  return GetUInt32Cell(m_mdb->Tokens().dateColumn, aResult);
}
NS_IMETHODIMP nsMsgHdr::GetMessageId(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().messageIdColumn, aResult) : NS_ERROR_NULL_POINTER;
}
// Stores the id without its angle brackets. "<a@b>" and "<a@b" both become "a@b", while "a@b>"
// stays as it is, because the closing bracket is looked at only after an opening one was cut.
NS_IMETHODIMP nsMsgHdr::SetMessageId(const char* aMessageId) {
  if (!aMessageId) return NS_ERROR_NULL_POINTER;
  nsCString id(aMessageId);
  if (!id.IsEmpty() && id[0] == '<') {
    id.Cut(0, 1);
    // Length is checked again because cutting "<" from an id of that single character leaves
    // nothing to index.
    if (!id.IsEmpty() && id[id.Length() - 1] == '>') id.Truncate(id.Length() - 1);
  }
  return m_mdb ? SetCell(m_mdb->Tokens().messageIdColumn, id.get()) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetCcList(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().ccListColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::SetCcList(const char* aCcList) {
  return m_mdb ? SetCell(m_mdb->Tokens().ccListColumn, aCcList) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetAuthor(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().senderColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::SetAuthor(const char* aAuthor) {
  return m_mdb ? SetCell(m_mdb->Tokens().senderColumn, aAuthor) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetSubject(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().subjectColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::SetSubject(const char* aSubject) {
  return m_mdb ? SetCell(m_mdb->Tokens().subjectColumn, aSubject) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetRecipients(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().recipientsColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::SetRecipients(const char* aRecipients) {
  return m_mdb ? SetCell(m_mdb->Tokens().recipientsColumn, aRecipients) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetCharset(char** aResult) {
  return m_mdb ? CopyCellOut(m_mdb->Tokens().messageCharSetColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::SetCharset(const char* aCharset) {
  return m_mdb ? SetCell(m_mdb->Tokens().messageCharSetColumn, aCharset) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetLabel(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  return m_mdb ? GetUInt32Cell(m_mdb->Tokens().labelColumn, aResult) : (*aResult = 0, NS_OK);
}
NS_IMETHODIMP nsMsgHdr::SetLabel(uint32_t aLabel) {
  // The label lives in three flag bits: a larger one cannot be stored.
  if (aLabel > kMaxLabel) return NS_ERROR_INVALID_ARG;
  return m_mdb ? SetUInt32Cell(m_mdb->Tokens().labelColumn, aLabel) : NS_OK;
}
NS_IMETHODIMP nsMsgHdr::GetAccountKey(char** aResult) { return GetStringProperty("account", aResult); }
NS_IMETHODIMP nsMsgHdr::SetAccountKey(const char* aAccountKey) {
  return SetStringProperty("account", aAccountKey ? aAccountKey : "");
}
// The caller receives its own reference and must release it. A header without a database yields a
// null folder and still succeeds, so callers have to test the pointer.
NS_IMETHODIMP nsMsgHdr::GetFolder(nsIMsgFolder** aFolder) {
  if (!aFolder) return NS_ERROR_INVALID_ARG;
  *aFolder = m_mdb ? m_mdb->GetFolder() : nullptr;
  NS_IF_ADDREF(*aFolder);
  return NS_OK;
}

// ---------------------------------------------------------------------------
// References.

nsresult nsMsgHdr::ParseReferences(const char* aReferences) {
  m_references.clear();
  if (!aReferences) return NS_OK;
  const char* p = aReferences;
  while (*p) {
    while (*p == '\t' || *p == '\n' || *p == '\r' || *p == ' ' || *p == '<') p++;
    const char* start = p;
    while (*p && *p != '>') p++;
    // Hostile headers: keep at most what the 16-bit count can tell.
    if (m_references.size() < kMaxReferences) m_references.emplace_back(start, p - start);
    // Steps over the bracket so the next pass starts behind it. At the end of the string p stays
    // on the terminator, which ends the loop.
    if (*p == '>') p++;
  }
  // The cast loses nothing, because the list stops growing at kMaxReferences.
  m_numReferences = uint16_t(m_references.size());
  return NS_OK;
}

// The row gets the header text as passed in, not the parsed list, so InitReferences can parse it
// again later. The count is stored beside it, which lets GetNumReferences answer without parsing.
NS_IMETHODIMP nsMsgHdr::SetReferences(const char* aReferences) {
  if (!aReferences) return NS_ERROR_NULL_POINTER;
  ParseReferences(aReferences);
  // Keeps InitReferences from parsing again, and for a header without a database from wiping the
  // list just set.
  m_initedValues |= kReferencesInited;
  if (!m_mdb) return NS_OK;
  SetUInt32Cell(m_mdb->Tokens().numReferencesColumn, m_numReferences);
  return SetCell(m_mdb->Tokens().referencesColumn, aReferences);
}

// Parses the stored header on first use. The bit is set whatever was found, so a message without
// references is not read again at each call.
nsresult nsMsgHdr::InitReferences() {
  if (m_initedValues & kReferencesInited) return NS_OK;
  nsCString refs;
  if (m_mdb) GetCell(m_mdb->Tokens().referencesColumn, refs);
  ParseReferences(refs.get());
  m_initedValues |= kReferencesInited;
  return NS_OK;
}

// Uses the cheapest source at hand: the parsed list if there is one, otherwise the stored count.
// It never parses the header just to count.
NS_IMETHODIMP nsMsgHdr::GetNumReferences(uint16_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (!(m_initedValues & kReferencesInited) && !(m_initedValues & kCachedValuesInited)) InitCachedValues();
  *aResult = (m_initedValues & kReferencesInited) ? uint16_t(m_references.size()) : m_numReferences;
  return NS_OK;
}

// An index that is negative or past the end leaves aResult as it was and still returns success, so
// callers should compare with GetNumReferences first.
NS_IMETHODIMP nsMsgHdr::GetStringReference(int32_t aRefNum, nsACString& aResult) {
  InitReferences();
  if (aRefNum >= 0 && size_t(aRefNum) < m_references.size()) aResult = m_references[aRefNum];
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Recipient lists, decoding and collation.

nsresult nsMsgHdr::BuildRecipientsFromArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses,
                                            nsCString& aResult) {
  aResult.Truncate();
  // Null arrays are acceptable only for an empty list, which leaves aResult empty.
  if (!aNames || !aAddresses) return aNumAddresses ? NS_ERROR_NULL_POINTER : NS_OK;
  nsCOMPtr<nsIMsgHeaderParser> parser;
  if (m_mdb) m_mdb->GetHeaderParser(getter_AddRefs(parser));
  const char* name = aNames;
  const char* address = aAddresses;
  for (uint32_t i = 0; i < aNumAddresses; i++) {
    if (i) aResult.Append(", ");
    nsCString full;
    if (parser) {
      char* made = nullptr;
      if (NS_SUCCEEDED(parser->MakeFullAddressString(name, address, &made)) && made) full.Assign(made);
      // Freed on every path; made starts as null, so this also holds when the parser returned
      // nothing.
      NS_Free(made);
    }
    // Fallback for a missing parser, a failed call or an empty result: the address is put together
    // by hand, without quoting the name.
    if (full.IsEmpty()) {
      // No space after a name without an address: it would stand before the ", ".
      full.Append(name);
      if (*address) {
        if (*name) full.Append(" ");
        full.Append("<");
        full.Append(address);
        full.Append(">");
      }
    }
    aResult.Append(full);
    // Moves past the string and its terminator. An empty name still takes up one byte, which keeps
    // names and addresses paired.
    name += strlen(name) + 1;
    address += strlen(address) + 1;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgHdr::SetRecipientsArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) {
  nsCString list;
  nsresult rv = BuildRecipientsFromArray(aNames, aAddresses, aNumAddresses, list);
  // On failure the stored recipients stay unchanged.
  if (NS_FAILED(rv)) return rv;
  return SetRecipients(list.get());
}
NS_IMETHODIMP nsMsgHdr::SetCCListArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) {
  nsCString list;
  nsresult rv = BuildRecipientsFromArray(aNames, aAddresses, aNumAddresses, list);
  if (NS_FAILED(rv)) return rv;
  return SetCcList(list.get());
}

// Picks the charset for headers that do not name their own. The message's charset is used unless
// it is empty, is us-ascii, or the folder demands an override; then the folder's charset replaces
// it. Without folder info the message's value stays, even if empty.
nsresult nsMsgHdr::GetCharsetForDecoding(nsCString& aCharset, PRBool* aOverride) {
  *aOverride = false;
  if (m_mdb) GetCell(m_mdb->Tokens().messageCharSetColumn, aCharset);
  nsIMsgFolder* folder = m_mdb ? m_mdb->GetFolder() : nullptr;
  if (folder) folder->GetCharsetOverride(aOverride);
  if (aCharset.IsEmpty() || aCharset.LowerCaseEqualsLiteral("us-ascii") || *aOverride) {
    nsDBFolderInfo* info = m_mdb ? m_mdb->FolderInfo() : nullptr;
    if (info) {
      char* cs = nullptr;
      info->GetCharacterSet(&cs);
      aCharset.Assign(cs ? cs : "");
      NS_Free(cs);
    }
  }
  return NS_OK;
}

// Decodes a raw header cell for display. The result of GetCell is ignored on purpose of the flow:
// a failed read leaves raw empty, which is then decoded like any empty header.
nsresult nsMsgHdr::DecodeColumn(mdb_token aColumn, nsAString& aResult) {
  aResult.Truncate();
  nsCString raw;
  GetCell(aColumn, raw);
  nsCString charset;
  PRBool override = false;
  GetCharsetForDecoding(charset, &override);
  nsCOMPtr<nsIMimeConverter> converter;
  if (m_mdb) m_mdb->GetMimeConverter(getter_AddRefs(converter));
  if (converter) return converter->DecodeMimeHeaderToUnicode(raw.get(), charset.get(), override, true, aResult);
  // Without a converter the raw bytes are taken as UTF-8, so encoded words remain visible as they
  // are stored.
  CopyUTF8toUTF16(raw, aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMsgHdr::GetDecodedAuthor(nsAString& aResult) {
  return m_mdb ? DecodeColumn(m_mdb->Tokens().senderColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetDecodedSubject(nsAString& aResult) {
  return m_mdb ? DecodeColumn(m_mdb->Tokens().subjectColumn, aResult) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetDecodedRecipients(nsAString& aResult) {
  return m_mdb ? DecodeColumn(m_mdb->Tokens().recipientsColumn, aResult) : NS_ERROR_NULL_POINTER;
}

// Builds a sort key in three steps: decode the cell to UTF-8, reduce an author to the name part,
// and let the database make the key. Sorting thus follows the readable text and not its MIME
// encoding.
nsresult nsMsgHdr::CollationKeyOf(mdb_token aColumn, bool aAuthor, uint8_t** aKey, uint32_t* aLength) {
  if (!aKey || !aLength) return NS_ERROR_NULL_POINTER;
  if (!m_mdb) return NS_ERROR_NULL_POINTER;
  nsCString raw;
  GetCell(aColumn, raw);
  nsCString charset;
  PRBool override = false;
  GetCharsetForDecoding(charset, &override);
  nsCString decoded;
  nsCOMPtr<nsIMimeConverter> converter;
  m_mdb->GetMimeConverter(getter_AddRefs(converter));
  if (converter) {
    char* out = nullptr;
    if (NS_SUCCEEDED(converter->DecodeMimeHeader(raw.get(), charset.get(), override, true, &out)) && out)
      decoded.Assign(out);
    NS_Free(out);
  }
  // Falls back to the raw cell when there is no converter, or when decoding failed or gave
  // nothing.
  if (decoded.IsEmpty()) decoded = raw;
  // Only the author is reduced, so that senders sort by name. If no name can be extracted, the
  // whole decoded header is used. Recipients are keyed on the full list.
  if (aAuthor) {
    nsCOMPtr<nsIMsgHeaderParser> parser;
    m_mdb->GetHeaderParser(getter_AddRefs(parser));
    if (parser) {
      char* name = nullptr;
      if (NS_SUCCEEDED(parser->ExtractHeaderAddressName("UTF-8", decoded.get(), &name)) && name)
        decoded.Assign(name);
      NS_Free(name);
    }
  }
  return m_mdb->CreateCollationKey(NS_ConvertUTF8toUTF16(decoded), aKey, aLength);
}

NS_IMETHODIMP nsMsgHdr::GetAuthorCollationKey(uint8_t** aKey, uint32_t* aLength) {
  return m_mdb ? CollationKeyOf(m_mdb->Tokens().senderColumn, true, aKey, aLength) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetSubjectCollationKey(uint8_t** aKey, uint32_t* aLength) {
  return m_mdb ? CollationKeyOf(m_mdb->Tokens().subjectColumn, false, aKey, aLength) : NS_ERROR_NULL_POINTER;
}
NS_IMETHODIMP nsMsgHdr::GetRecipientsCollationKey(uint8_t** aKey, uint32_t* aLength) {
  return m_mdb ? CollationKeyOf(m_mdb->Tokens().recipientsColumn, false, aKey, aLength) : NS_ERROR_NULL_POINTER;
}
