// The folder-information row of a summary, with its counters cached; also
// a property copy (no database) that carries the row into a new summary.
#pragma once

#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsMsgDBImplCast.h"
#include "nsIDBFolderInfo.h"

class nsMsgDatabase;

// Answered only by nsDBFolderInfo: tells ours from other implementations.
#define NS_DBFOLDERINFO_IMPL_IID {0xc9bd4c40, 0x2c2c, 0x420c, {0xbf, 0x57, 0x43, 0xfb, 0xb6, 0x91, 0xc3, 0xc6}}

class nsDBFolderInfo : public nsIDBFolderInfo {
 public:
  explicit nsDBFolderInfo(nsMsgDatabase* aDb);
  NS_DECL_ISUPPORTS
  static const nsIID& ImplIID() {
    static const nsIID kIID = NS_DBFOLDERINFO_IMPL_IID;
    return kIID;
  }
  // The object behind an interface pointer; null for one that is not ours.
  // No reference is added: the caller holds the interface pointer.
  static nsDBFolderInfo* FromFolderInfo(nsIDBFolderInfo* aInfo) { return MsgDBImplFrom<nsDBFolderInfo>(aInfo); }
  NS_IMETHOD GetFlags(int32_t* aFlags) override;
  NS_IMETHOD SetFlags(int32_t aFlags) override;
  NS_IMETHOD OrFlags(int32_t aFlags, int32_t* aResult) override;
  NS_IMETHOD AndFlags(int32_t aFlags, int32_t* aResult) override;
  NS_IMETHOD SetHighWater(nsMsgKey aHighWater) override;
  NS_IMETHOD GetHighWater(nsMsgKey* aResult) override;
  NS_IMETHOD SetHighWaterForced(nsMsgKey aHighWater) override;
  NS_IMETHOD GetExpiredMark(nsMsgKey* aResult) override;
  NS_IMETHOD SetExpiredMark(nsMsgKey aExpiredKey) override;
  NS_IMETHOD GetFolderSize(uint32_t* aSize) override;
  NS_IMETHOD SetFolderSize(uint32_t aSize) override;
  NS_IMETHOD GetFolderDate(uint32_t* aDate) override;
  NS_IMETHOD SetFolderDate(uint32_t aDate) override;
  NS_IMETHOD ChangeNumUnreadMessages(int32_t aDelta) override;
  NS_IMETHOD ChangeNumMessages(int32_t aDelta) override;
  NS_IMETHOD GetNumUnreadMessages(int32_t* aResult) override;
  NS_IMETHOD SetNumUnreadMessages(int32_t aValue) override;
  NS_IMETHOD GetNumMessages(int32_t* aResult) override;
  NS_IMETHOD SetNumMessages(int32_t aValue) override;
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) override;
  NS_IMETHOD SetExpungedBytes(uint32_t aValue) override;
  NS_IMETHOD GetImapUidValidity(int32_t* aResult) override;
  NS_IMETHOD SetImapUidValidity(int32_t aValue) override;
  NS_IMETHOD GetVersion(uint32_t* aResult) override;
  NS_IMETHOD SetVersion(uint32_t aVersion) override;
  NS_IMETHOD GetImapTotalPendingMessages(int32_t* aResult) override;
  NS_IMETHOD SetImapTotalPendingMessages(int32_t aValue) override;
  NS_IMETHOD GetImapUnreadPendingMessages(int32_t* aResult) override;
  NS_IMETHOD SetImapUnreadPendingMessages(int32_t aValue) override;
  NS_IMETHOD GetViewType(int32_t* aResult) override;
  NS_IMETHOD SetViewType(int32_t aValue) override;
  NS_IMETHOD GetViewFlags(int32_t* aResult) override;
  NS_IMETHOD SetViewFlags(int32_t aValue) override;
  NS_IMETHOD GetSortType(int32_t* aResult) override;
  NS_IMETHOD SetSortType(int32_t aValue) override;
  NS_IMETHOD GetSortOrder(int32_t* aResult) override;
  NS_IMETHOD SetSortOrder(int32_t aValue) override;
  NS_IMETHOD ChangeExpungedBytes(int32_t aDelta) override;
  NS_IMETHOD GetCharPtrProperty(const char* aPropertyName, char** aResult) override;
  NS_IMETHOD SetCharPtrProperty(const char* aPropertyName, const char* aValue) override;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) override;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t aDefaultValue, uint32_t* aResult) override;
  NS_IMETHOD GetBooleanProperty(const char* aPropertyName, PRBool aDefaultValue, PRBool* aResult) override;
  NS_IMETHOD SetBooleanProperty(const char* aPropertyName, PRBool aValue) override;
  NS_IMETHOD GetPropertyCopy(nsIDBFolderInfo** aResult) override;
  NS_IMETHOD InitFromPropertyCopy(nsIDBFolderInfo* aPropertyCopy) override;
  NS_IMETHOD GetEffectiveCharacterSet(nsACString& aResult) override;
  NS_IMETHOD SetCharacterSet(const char* aCharset) override;
  NS_IMETHOD GetCharacterSet(char** aResult) override;
  NS_IMETHOD GetCharacterSetOverride(PRBool* aResult) override;
  NS_IMETHOD SetCharacterSetOverride(PRBool aOverride) override;
  NS_IMETHOD GetLocale(nsAString& aResult) override;
  NS_IMETHOD SetLocale(const nsAString& aLocale) override;
  NS_IMETHOD GetMailboxName(nsAString& aResult) override;
  NS_IMETHOD SetMailboxName(const nsAString& aName) override;
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) override;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) override;
  NS_IMETHOD GetKnownArtsSet(char** aResult) override;
  NS_IMETHOD SetKnownArtsSet(const char* aSet) override;
  NS_IMETHOD GetFolderName(char** aResult) override;
  NS_IMETHOD SetFolderName(const char* aName) override;

  nsresult AddToNewMDB();
  nsresult InitFromExistingDB();
  nsresult LoadMemberVariables();
  nsresult ChangeImapTotalPendingMessages(int32_t aDelta);
  nsresult ChangeImapUnreadPendingMessages(int32_t aDelta);
  void ReleaseExternalReferences();
  void SetDatabase(nsMsgDatabase* aDb) { m_mdb = aDb; }

  // Property copies (no database): names and values of every cell.
  std::vector<nsCString> m_copyNames, m_copyValues;

 protected:
  ~nsDBFolderInfo() override;
  nsresult InitMDBInfo();
  nsresult SetUint32Column(mdb_token aColumn, uint32_t aValue);
  nsresult GetUint32Column(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault = 0);
  nsresult GetStringProp(const char* aName, nsCString& aResult);
  nsresult SetStringProp(const char* aName, const nsACString& aValue);
  bool CanWrite() const;
  static void InitGlobals();

  uint32_t m_folderSize = 0;
  uint32_t m_expungedBytes = 0;
  uint32_t m_folderDate = 0;
  nsMsgKey m_highWaterMessageKey = 0;
  int32_t m_numUnreadMessages = 0;
  int32_t m_numMessages = 0;
  int32_t m_flags = 0;
  uint16_t m_version = 1;
  int32_t m_ImapUidValidity = 0;
  int32_t m_totalPendingMessages = 0;
  int32_t m_unreadPendingMessages = 0;
  nsMsgKey m_expiredMark = 0;
  nsMsgDatabase* m_mdb = nullptr;  // not a reference
  nsCOMPtr<nsIMdbTable> m_mdbTable;
  nsCOMPtr<nsIMdbRow> m_mdbRow;
  nsCString m_charSet;
  PRBool m_charSetOverride = false;
  mdb_token m_rowScopeToken = 0, m_tableKindToken = 0;
  mdb_token m_mailboxNameColumnToken = 0, m_numMessagesColumnToken = 0, m_numUnreadMessagesColumnToken = 0,
            m_flagsColumnToken = 0, m_folderSizeColumnToken = 0, m_expungedBytesColumnToken = 0,
            m_folderDateColumnToken = 0, m_highWaterMessageKeyColumnToken = 0, m_imapUidValidityColumnToken = 0,
            m_totalPendingMessagesColumnToken = 0, m_unreadPendingMessagesColumnToken = 0,
            m_expiredMarkColumnToken = 0, m_versionColumnToken = 0;
  PRBool m_mdbTokensInitialized = false;
};
