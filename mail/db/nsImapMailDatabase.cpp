// IMAP summaries: a version-only validity rule and the pending attributes
// of messages whose headers have not arrived yet.
#include <cstring>
#include "nsImapMailDatabase.h"
#include "nsDBFolderInfo.h"
#include "nsMsgHdr.h"
#include "nsMemory.h"

static const char kPendingHdrsScope[] = "ns:msg:db:row:scope:pending:all";
static const char kPendingHdrsTableKind[] = "ns:msg:db:table:kind:pending";

nsImapMailDatabase::nsImapMailDatabase() {}
nsImapMailDatabase::~nsImapMailDatabase() {}

NS_IMETHODIMP nsImapMailDatabase::ForceClosed() {
  m_mdbAllPendingHdrsTable = nullptr;
  return nsMailDatabase::ForceClosed();
}

NS_IMETHODIMP nsImapMailDatabase::GetSummaryValid(PRBool* aValid) {
  if (!aValid) return NS_ERROR_NULL_POINTER;
  uint32_t version = 0;
  if (m_dbFolderInfo) m_dbFolderInfo->GetVersion(&version);
  *aValid = version == GetCurVersion();
  return NS_OK;
}

NS_IMETHODIMP nsImapMailDatabase::SetSummaryValid(PRBool aValid) {
  if (m_dbFolderInfo) m_dbFolderInfo->SetVersion(aValid ? GetCurVersion() : 0);
  Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

nsresult nsImapMailDatabase::AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) {
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  if (!(flags & nsMsgMessageFlags::Offline) || !m_dbFolderInfo) return NS_OK;
  uint32_t size = 0;
  aHdr->GetOfflineMessageSize(&size);
  return m_dbFolderInfo->ChangeExpungedBytes(int32_t(size));
}

nsresult nsImapMailDatabase::GetAllPendingHdrsTable() {
  if (m_mdbAllPendingHdrsTable) return NS_OK;
  if (!m_mdbStore) return NS_ERROR_NULL_POINTER;
  m_pendingHdrsRowScopeToken = Token(kPendingHdrsScope);
  m_pendingHdrsTableKindToken = Token(kPendingHdrsTableKind);
  mdbOid oid{m_pendingHdrsRowScopeToken, 1};
  m_mdbStore->GetTable(GetEnv(), &oid, getter_AddRefs(m_mdbAllPendingHdrsTable));
  if (!m_mdbAllPendingHdrsTable)
    m_mdbStore->NewTable(GetEnv(), m_pendingHdrsRowScopeToken, m_pendingHdrsTableKindToken, false, nullptr,
                         getter_AddRefs(m_mdbAllPendingHdrsTable));
  return m_mdbAllPendingHdrsTable ? NS_OK : NS_ERROR_FAILURE;
}

// The pending row of a header is found by its message-id; a header without
// one has none.
void nsImapMailDatabase::FindPendingRow(nsIMsgDBHdr* aHdr, nsCString& aMessageId, nsIMdbRow** aRow) {
  *aRow = nullptr;
  char* idRaw = nullptr;
  aHdr->GetMessageId(&idRaw);
  aMessageId.Assign(idRaw ? idRaw : "");
  NS_Free(idRaw);
  if (aMessageId.IsEmpty()) return;
  mdbYarn yarn{const_cast<char*>(aMessageId.get()), mdb_fill(aMessageId.Length()), mdb_size(aMessageId.Length()), 0,
               0, nullptr};
  mdbOid outOid{};
  m_mdbStore->FindRow(GetEnv(), m_pendingHdrsRowScopeToken, m_tokens.messageIdColumn, &yarn, &outOid, aRow);
}

NS_IMETHODIMP nsImapMailDatabase::SetAttributesOnPendingHdr(nsIMsgDBHdr* aPendingHdr, const char* aProperty,
                                                            const char* aPropertyVal, int32_t aFlags) {
  if (!aPendingHdr) return NS_ERROR_NULL_POINTER;
  if (!aProperty) return NS_ERROR_NULL_POINTER;
  nsresult rv = GetAllPendingHdrsTable();
  if (NS_FAILED(rv)) return rv;
  nsCString messageId;
  nsCOMPtr<nsIMdbRow> pendingRow;
  FindPendingRow(aPendingHdr, messageId, getter_AddRefs(pendingRow));
  if (messageId.IsEmpty()) return NS_ERROR_FAILURE;
  if (!pendingRow) m_mdbStore->NewRow(GetEnv(), m_pendingHdrsRowScopeToken, getter_AddRefs(pendingRow));
  if (!pendingRow) return NS_ERROR_FAILURE;
  m_mdbAllPendingHdrsTable->AddRow(GetEnv(), pendingRow);
  // The message-id goes first: it is the cell the pending row is found by,
  // and every later cell is copied onto the header when it arrives.
  StringToRowCellColumn(pendingRow, m_tokens.messageIdColumn, messageId);
  SetPropertyFromCString(pendingRow, aProperty, nsCString(aPropertyVal ? aPropertyVal : ""));
  UInt32ToRowCellColumn(pendingRow, m_tokens.flagsColumn, uint32_t(aFlags));
  return NS_OK;
}

NS_IMETHODIMP nsImapMailDatabase::AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) {
  nsresult rv = nsMsgDatabase::AddNewHdrToDB(aNewHdr, aNotify);
  if (NS_FAILED(rv)) return rv;
  if (NS_FAILED(GetAllPendingHdrsTable()) || !m_mdbAllPendingHdrsTable) return rv;
  mdb_count numPending = 0;
  m_mdbAllPendingHdrsTable->GetCount(GetEnv(), &numPending);
  if (!numPending) return rv;
  nsCString messageId;
  nsCOMPtr<nsIMdbRow> pendingRow;
  FindPendingRow(aNewHdr, messageId, getter_AddRefs(pendingRow));
  if (!pendingRow) return rv;
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aNewHdr);
  nsIMdbRow* hdrRow = hdr ? hdr->GetMDBRow() : nullptr;
  if (!hdrRow) return rv;
  mdb_count numCells = 0;
  pendingRow->GetCount(GetEnv(), &numCells);
  for (mdb_count i = 1; i < numCells; i++) {
    mdb_column column = 0;
    mdbYarn value{};
    if (NS_FAILED(pendingRow->SeekCellYarn(GetEnv(), mdb_pos(i), &column, nullptr)) || !column) continue;
    pendingRow->AliasCellYarn(GetEnv(), column, &value);
    // A copy first: the aliased bytes belong to the pending row.
    nsCString copy(value.mYarn_Buf ? static_cast<const char*>(value.mYarn_Buf) : "",
                   value.mYarn_Buf ? value.mYarn_Fill : 0);
    StringToRowCellColumn(hdrRow, column, copy);
  }
  // The header's cached flags follow the copied cell.
  hdr->ClearCachedValues();
  m_mdbAllPendingHdrsTable->CutRow(GetEnv(), pendingRow);
  pendingRow->CutAllColumns(GetEnv());
  return rv;
}
