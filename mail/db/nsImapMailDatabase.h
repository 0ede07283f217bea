// The IMAP kind: a mail summary without an mbox to rewrite, with pending
// attributes for headers that have not arrived yet.
#pragma once

#include "nsMailDatabase.h"

class nsImapMailDatabase : public nsMailDatabase {
 public:
  nsImapMailDatabase();
  NS_IMETHOD ForceClosed() override;
  NS_IMETHOD AddNewHdrToDB(nsIMsgDBHdr* aNewHdr, PRBool aNotify) override;
  NS_IMETHOD GetSummaryValid(PRBool* aValid) override;
  NS_IMETHOD SetSummaryValid(PRBool aValid) override;
  NS_IMETHOD StartBatch() override { return NS_OK; }
  NS_IMETHOD EndBatch() override { return NS_OK; }
  NS_IMETHOD SetAttributesOnPendingHdr(nsIMsgDBHdr* aPendingHdr, const char* aProperty, const char* aPropertyVal,
                                       int32_t aFlags) override;
  NS_IMETHOD GetFolderStream(nsIOutputStream**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetFolderStream(nsIOutputStream*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DeleteMessages(nsMsgKeyArray* aKeys, nsIDBChangeListener* aInstigator) override {
    return nsMsgDatabase::DeleteMessages(aKeys, aInstigator);
  }
  PRBool SetHdrFlag(nsIMsgDBHdr* aHdr, PRBool aSet, uint32_t aFlag) override {
    return nsMsgDatabase::SetHdrFlag(aHdr, aSet, aFlag);
  }
  nsresult AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) override;
  void UpdateFolderFlag(nsIMsgDBHdr*, PRBool, uint32_t, nsIOutputStream**) override {}
  void WriteStatusLines(uint32_t, uint32_t, uint32_t, nsIOutputStream**) override {}

 protected:
  ~nsImapMailDatabase() override;
  nsresult GetAllPendingHdrsTable();
  void FindPendingRow(nsIMsgDBHdr* aHdr, nsCString& aMessageId, nsIMdbRow** aRow);
  nsCOMPtr<nsIMdbTable> m_mdbAllPendingHdrsTable;
  mdb_token m_pendingHdrsRowScopeToken = 0;
  mdb_token m_pendingHdrsTableKindToken = 0;
};
