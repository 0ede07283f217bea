// One offline operation of a mail or IMAP summary: a row of the operations
// table.
#pragma once

#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsStringAPI.h"

// Declares the object that represents one queued IMAP operation on top of a database row. Public
// methods follow the nsIMsgOfflineImapOperation interface, and the private helpers below them move
// numbers and text between named columns and the members. Both the database and the row are held
// by counted references for the life of the object.
class nsMailDatabase;

class nsMsgOfflineImapOperation final : public nsIMsgOfflineImapOperation {
 public:
  nsMsgOfflineImapOperation(nsMailDatabase* aDb, nsIMdbRow* aRow);
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetOperation(uint32_t* aResult) override;
  NS_IMETHOD SetOperation(uint32_t aOperation) override;
  NS_IMETHOD ClearOperation(uint32_t aOperation) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;
  NS_IMETHOD GetFlagOperation(uint16_t* aResult) override;
  NS_IMETHOD SetFlagOperation(uint16_t aFlags) override;
  NS_IMETHOD GetNewFlags(uint16_t* aResult) override;
  NS_IMETHOD SetNewFlags(uint16_t aFlags) override;
  NS_IMETHOD GetDestinationFolderURI(char** aResult) override;
  NS_IMETHOD SetDestinationFolderURI(const char* aUri) override;
  NS_IMETHOD GetSourceFolderURI(char** aResult) override;
  NS_IMETHOD SetSourceFolderURI(const char* aUri) override;
  NS_IMETHOD AddKeywordToAdd(const char* aKeyword) override;
  NS_IMETHOD AddKeywordToRemove(const char* aKeyword) override;
  NS_IMETHOD GetKeywordsToAdd(char** aResult) override;
  NS_IMETHOD GetKeywordsToRemove(char** aResult) override;
  NS_IMETHOD GetNumberOfCopies(int32_t* aResult) override;
  NS_IMETHOD AddMessageCopyOperation(const char* aDestinationBox) override;
  NS_IMETHOD GetCopyDestination(int32_t aCopyIndex, char** aResult) override;
  NS_IMETHOD GetMsgSize(uint32_t* aResult) override;
  NS_IMETHOD SetMsgSize(uint32_t aSize) override;
  NS_IMETHOD GetPlayingBack(PRBool* aResult) override;
  NS_IMETHOD SetPlayingBack(PRBool aPlayingBack) override;

  // Borrowed pointer: a caller that outlives this object must take its own reference.
  nsIMdbRow* GetMDBRow() { return m_mdbRow; }
  void Log();

 private:
  // Private, so the object can't live on the stack or be deleted directly; Release ends it.
  ~nsMsgOfflineImapOperation() override;
  nsresult GetCopiesFromDB();
  nsresult SetCopiesToDB();
  // aOwnColumn gains the keyword and aOtherColumn loses it, so swapping the two turns an add into
  // a remove.
  nsresult AddKeyword(const char* aKeyword, const char* aOwnColumn, const char* aOtherColumn, uint32_t aOperation);
  nsresult GetText(const char* aColumn, nsCString& aResult);
  nsresult SetText(const char* aColumn, const nsACString& aValue);
  nsresult SetNumber(const char* aColumn, uint32_t aValue);
  nsresult GetNumber(const char* aColumn, uint32_t* aResult, uint32_t aDefault = 0);

  // A set of operation kind bits, since one message can have several kinds pending.
  uint32_t m_operation = 0;
  nsMsgKey m_messageKey = nsMsgKey_None;
  uint16_t m_operationFlags = 0;
  uint16_t m_newFlags = 0;
  nsCString m_moveDestination;
  nsCString m_sourceFolder;
  // Working copy of the "copyDests" column, reloaded before it is counted, indexed or extended.
  std::vector<nsCString> m_copyDestinations;
  nsCString m_keywordsToAdd;
  nsCString m_keywordsToRemove;
  nsRefPtr<nsMailDatabase> m_db;
  nsCOMPtr<nsIMdbRow> m_mdbRow;
};
