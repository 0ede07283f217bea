// One offline operation row of a mail or IMAP summary.
#include <cstring>
#include "nsLog.h"
#include "nsMailDatabase.h"
#include "nsMsgOfflineImapOperation.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"

// Keeps one pending IMAP operation in a database row and mirrors parts of it in members. Setters
// change the member first and then write the column through SetNumber or SetText. Getters for
// text, copies and new flags read the row again, whereas the operation bits, message key and flag
// operation come from members loaded in the constructor, so two objects over the same row can
// differ on those. Operation kinds gather as bits in the "op" column, and the details of each kind
// sit in columns of their own.
TW_LAZY_LOG_MODULE(IMAPOffline, "IMAPOFFLINE")

#define OFFLINE_LOG(args) PR_LOG(IMAPOffline(), PR_LOG_ALWAYS, args)

nsMsgOfflineImapOperation::nsMsgOfflineImapOperation(nsMailDatabase* aDb, nsIMdbRow* aRow)
    : m_db(aDb), m_mdbRow(aRow) {
  // One scratch variable serves both 16-bit fields. GetNumber stores its default before it reads,
  // so the first value can't leak into the second, and the casts keep the low 16 bits: 0x12345
  // would become 0x2345.
  uint32_t v = 0;
  GetNumber("op", &m_operation);
  // The explicit default matters, since GetNumber would otherwise report a missing key as 0, which
  // looks like a real key value.
  GetNumber("msgKey", &m_messageKey, nsMsgKey_None);
  GetNumber("opFlags", &v);
  m_operationFlags = uint16_t(v);
  GetNumber("newFlags", &v);
  m_newFlags = uint16_t(v);
}

// Defined here and not in the header, because destroying the nsRefPtr member needs the full
// nsMailDatabase type, which the header only forward-declares.
nsMsgOfflineImapOperation::~nsMsgOfflineImapOperation() = default;

NS_IMPL_ISUPPORTS(nsMsgOfflineImapOperation, nsIMsgOfflineImapOperation)

nsresult nsMsgOfflineImapOperation::GetText(const char* aColumn, nsCString& aResult) {
  // Emptied before the checks, so a failed read leaves no stale text. Callers that ignore the
  // result depend on this.
  aResult.Truncate();
  if (!m_db || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_db->GetPropertyAsCString(m_mdbRow, aColumn, aResult);
}
nsresult nsMsgOfflineImapOperation::SetText(const char* aColumn, const nsACString& aValue) {
  if (!m_db || !m_mdbRow) return NS_ERROR_NULL_POINTER;
  return m_db->SetPropertyFromCString(m_mdbRow, aColumn, aValue);
}
// Stores aDefault before anything can fail, so *aResult is usable even when an error is returned.
// Unlike the text helpers, this one also needs an open store, because it looks up the column token
// itself.
nsresult nsMsgOfflineImapOperation::GetNumber(const char* aColumn, uint32_t* aResult, uint32_t aDefault) {
  *aResult = aDefault;
  if (!m_db || !m_mdbRow || !m_db->GetStore()) return NS_ERROR_NULL_POINTER;
  return m_db->RowCellColumnToUInt32(m_mdbRow, m_db->ExistingToken(aColumn), aResult, aDefault);
}
nsresult nsMsgOfflineImapOperation::SetNumber(const char* aColumn, uint32_t aValue) {
  if (!m_db || !m_mdbRow || !m_db->GetStore()) return NS_ERROR_NULL_POINTER;
  return m_db->UInt32ToRowCellColumn(m_mdbRow, m_db->Token(aColumn), aValue);
}

NS_IMETHODIMP nsMsgOfflineImapOperation::GetOperation(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = m_operation;
  return NS_OK;
}
// Adds to the recorded kinds and doesn't replace them: 0x1 followed by 0x4 gives 0x5. The member
// keeps the new bits even if the write to the row fails.
NS_IMETHODIMP nsMsgOfflineImapOperation::SetOperation(uint32_t aOperation) {
  OFFLINE_LOG(("msg id %x setOperation was %x add %x", m_messageKey, m_operation, aOperation));
  m_operation |= aOperation;
  return SetNumber("op", m_operation);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::ClearOperation(uint32_t aOperation) {
  OFFLINE_LOG(("msg id %x clearOperation was %x clear %x", m_messageKey, m_operation, aOperation));
  // Removes just the given bits, so clearing 0x1 from 0x5 leaves 0x4.
  m_operation &= ~aOperation;
  switch (aOperation) {
    case nsMsgOfflineImapOperationType::kMsgMoved:
    case nsMsgOfflineImapOperationType::kAppendTemplate:
    case nsMsgOfflineImapOperationType::kAppendDraft:
      m_moveDestination.Truncate();
      break;
    case nsMsgOfflineImapOperationType::kMsgCopy:
      if (!m_copyDestinations.empty()) m_copyDestinations.erase(m_copyDestinations.begin());
      break;
  }
  return SetNumber("op", m_operation);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetMessageKey(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = m_messageKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::SetMessageKey(nsMsgKey aKey) {
  m_messageKey = aKey;
  return SetNumber("msgKey", aKey);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetFlagOperation(uint16_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  *aResult = m_operationFlags;
  return NS_OK;
}
// The two flag fields behave differently: opFlags gathers the flags of successive calls, while
// newFlags holds the latest value only. Calls with 0x1 and then 0x4 leave opFlags at 0x5 and
// newFlags at 0x4.
NS_IMETHODIMP nsMsgOfflineImapOperation::SetFlagOperation(uint16_t aFlags) {
  OFFLINE_LOG(("msg id %x setFlagOperation was %x add %x", m_messageKey, m_operationFlags, aFlags));
  SetOperation(nsMsgOfflineImapOperationType::kFlagsChanged);
  nsresult rv = SetNewFlags(aFlags);
  // Leaving here keeps opFlags unchanged, though kFlagsChanged has already been added to the
  // operation.
  if (NS_FAILED(rv)) return rv;
  m_operationFlags |= aFlags;
  return SetNumber("opFlags", m_operationFlags);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetNewFlags(uint16_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  uint32_t v = m_newFlags;
  // The cached value serves as the default, so a missing cell or a lost database yields the last
  // known flags and not 0.
  GetNumber("newFlags", &v, m_newFlags);
  m_newFlags = uint16_t(v);
  *aResult = m_newFlags;
  return NS_OK;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::SetNewFlags(uint16_t aFlags) {
  // Only a real change is logged, but the column is written either way.
  if (m_newFlags != aFlags) OFFLINE_LOG(("msg id %x SetNewFlags was %x to %x", m_messageKey, m_newFlags, aFlags));
  m_newFlags = aFlags;
  return SetNumber("newFlags", m_newFlags);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetDestinationFolderURI(char** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  // The row is read again and its result ignored: if the read fails, the caller gets an empty
  // string with NS_OK. The returned copy is allocated, and the caller must free it.
  GetText("moveDest", m_moveDestination);
  *aResult = ToNewCString(m_moveDestination);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
// Records the destination only. The operation kind is not touched, so the caller has to set it
// through SetOperation.
NS_IMETHODIMP nsMsgOfflineImapOperation::SetDestinationFolderURI(const char* aUri) {
  // A null string must not reach %s, and a null URI is stored as empty text.
  OFFLINE_LOG(("msg id %x SetDestinationFolderURI to %s", m_messageKey, aUri ? aUri : ""));
  m_moveDestination.Assign(aUri ? aUri : "");
  return SetText("moveDest", m_moveDestination);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetSourceFolderURI(char** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  GetText("srcFolderURI", m_sourceFolder);
  *aResult = ToNewCString(m_sourceFolder);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::SetSourceFolderURI(const char* aUri) {
  m_sourceFolder.Assign(aUri ? aUri : "");
  // Unlike the destination setter, this one records its operation kind itself.
  SetOperation(nsMsgOfflineImapOperationType::kMoveResult);
  return SetText("srcFolderURI", m_sourceFolder);
}

// Puts a keyword in one blank-separated list and takes it out of the other, so that adding and
// removing the same keyword never both stay pending. The operation bit for the new list is set,
// but the bit of the other list is left alone even if that list becomes empty.
nsresult nsMsgOfflineImapOperation::AddKeyword(const char* aKeyword, const char* aOwnColumn,
                                               const char* aOtherColumn, uint32_t aOperation) {
  if (!aKeyword) return NS_ERROR_INVALID_ARG;
  nsCString keyword(aKeyword), own, other;
  GetText(aOwnColumn, own);
  GetText(aOtherColumn, other);
  int32_t start = 0, length = 0;
  // A keyword already listed is not added twice. The positions found here are not used; the next
  // search overwrites them.
  if (!MsgFindKeyword(keyword, own, &start, &length)) {
    if (!own.IsEmpty()) own.Append(' ');
    own.Append(keyword);
  }
  if (MsgFindKeyword(keyword, other, &start, &length)) {
    // Take the separating blank with it.
    if (start > 0 && other[start - 1] == ' ') {
      // Removing "z" from "y z w" finds start 2 and length 1; widening to start 1 and length 2
      // leaves "y w", with the other blank still separating the neighbours.
      start--;
      length++;
    } else if (size_t(start + length) < other.Length() && other[start + length] == ' ') {
      // The first word has no blank before it, so the one after it goes: "z w" becomes "w".
      length++;
    }
    other.Cut(start, length);
    SetText(aOtherColumn, other);
  }
  SetOperation(aOperation);
  return SetText(aOwnColumn, own);
}

NS_IMETHODIMP nsMsgOfflineImapOperation::AddKeywordToAdd(const char* aKeyword) {
  nsresult rv = AddKeyword(aKeyword, "addedKeywords", "removedKeywords", nsMsgOfflineImapOperationType::kAddKeywords);
  // AddKeyword works on local copies, so both members are reloaded from the row. Log prints these
  // members without reading the columns.
  GetText("addedKeywords", m_keywordsToAdd);
  GetText("removedKeywords", m_keywordsToRemove);
  return rv;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::AddKeywordToRemove(const char* aKeyword) {
  nsresult rv = AddKeyword(aKeyword, "removedKeywords", "addedKeywords", nsMsgOfflineImapOperationType::kRemoveKeywords);
  GetText("addedKeywords", m_keywordsToAdd);
  GetText("removedKeywords", m_keywordsToRemove);
  return rv;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetKeywordsToAdd(char** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  GetText("addedKeywords", m_keywordsToAdd);
  *aResult = ToNewCString(m_keywordsToAdd);
  return NS_OK;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetKeywordsToRemove(char** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  GetText("removedKeywords", m_keywordsToRemove);
  *aResult = ToNewCString(m_keywordsToRemove);
  return NS_OK;
}

// Rebuilds the list from text separated by \x01. "A\x01B" gives "A" from 0 to 1 and "B" from 2 to
// 3, then start is 4 and the loop ends. Empty text gives no entries, and a trailing separator adds
// none.
nsresult nsMsgOfflineImapOperation::GetCopiesFromDB() {
  m_copyDestinations.clear();
  nsCString text;
  GetText("copyDests", text);
  size_t start = 0;
  while (start < text.Length()) {
    size_t end = text.find('\x01', start);
    if (end == std::string::npos) end = text.Length();
    m_copyDestinations.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return NS_OK;
}
// Joins with no escaping, so a destination must not contain \x01 or it would be split in two on
// the next read.
nsresult nsMsgOfflineImapOperation::SetCopiesToDB() {
  nsCString text;
  for (size_t i = 0; i < m_copyDestinations.size(); i++) {
    if (i) text.Append('\x01');
    text.Append(m_copyDestinations[i]);
  }
  return SetText("copyDests", text);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetNumberOfCopies(int32_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  GetCopiesFromDB();
  *aResult = int32_t(m_copyDestinations.size());
  return NS_OK;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::AddMessageCopyOperation(const char* aDestinationBox) {
  if (!aDestinationBox) return NS_ERROR_INVALID_ARG;
  SetOperation(nsMsgOfflineImapOperationType::kMsgCopy);
  // Reload before appending, because SetCopiesToDB replaces the whole column and would drop copies
  // missing from the member. The same destination may be listed more than once.
  GetCopiesFromDB();
  m_copyDestinations.emplace_back(aDestinationBox);
  return SetCopiesToDB();
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetCopyDestination(int32_t aCopyIndex, char** aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  GetCopiesFromDB();
  // The index refers to the list just reloaded: with three copies, 0 to 2 are valid. Outside that
  // range *aResult is left untouched.
  if (aCopyIndex < 0 || size_t(aCopyIndex) >= m_copyDestinations.size()) return NS_ERROR_NULL_POINTER;
  *aResult = ToNewCString(m_copyDestinations[aCopyIndex]);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::GetMsgSize(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  // The size has no cached member. On failure the caller gets 0 together with the error code.
  return GetNumber("msgSize", aResult);
}
NS_IMETHODIMP nsMsgOfflineImapOperation::SetMsgSize(uint32_t aSize) { return SetNumber("msgSize", aSize); }
NS_IMETHODIMP nsMsgOfflineImapOperation::GetPlayingBack(PRBool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  uint32_t v = 0;
  GetNumber("inPlayback", &v);
  *aResult = v != 0;
  return NS_OK;
}
NS_IMETHODIMP nsMsgOfflineImapOperation::SetPlayingBack(PRBool aPlayingBack) {
  // Any non-zero PRBool is stored as 1.
  return SetNumber("inPlayback", aPlayingBack ? 1 : 0);
}

void nsMsgOfflineImapOperation::Log() {
  // Leaves before any column is read when logging is off. The tests below are independent, so an
  // operation with several kinds prints a line for each one handled here.
  if (!TW_LOG_ENABLED(IMAPOffline(), PR_LOG_ALWAYS)) return;
  if (m_operation & nsMsgOfflineImapOperationType::kFlagsChanged)
    OFFLINE_LOG(("msg id %x changeFlag:%x", m_messageKey, m_newFlags));
  if (m_operation & nsMsgOfflineImapOperationType::kMsgMoved) {
    GetText("moveDest", m_moveDestination);
    OFFLINE_LOG(("msg id %x moveTo:%s", m_messageKey, m_moveDestination.get()));
  }
  if (m_operation & nsMsgOfflineImapOperationType::kMsgCopy) {
    nsCString copies;
    GetText("copyDests", copies);
    OFFLINE_LOG(("msg id %x moveTo:%s", m_messageKey, copies.get()));
  }
  if (m_operation & nsMsgOfflineImapOperationType::kAppendDraft)
    OFFLINE_LOG(("msg id %x append draft", m_messageKey));
  if (m_operation & nsMsgOfflineImapOperationType::kAddKeywords)
    OFFLINE_LOG(("msg id %x add keyword:%s", m_messageKey, m_keywordsToAdd.get()));
  if (m_operation & nsMsgOfflineImapOperationType::kRemoveKeywords)
    OFFLINE_LOG(("msg id %x remove keyword:%s", m_messageKey, m_keywordsToRemove.get()));
}
