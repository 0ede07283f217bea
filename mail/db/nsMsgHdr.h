// One message of a summary: a thin view over its row, with a few values
// cached. Made only by its database, which shares it through its
// headers-in-use table.
#pragma once

#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsMsgDBImplCast.h"
#include "nsIMsgDBHdr.h"

// Declares a message header object that stands between callers and one database row. The property,
// flag and address methods implement nsIMsgDBHdr, while protected helpers take a column token and
// work on single cells. Key, thread, date, size, flag and reference values have cache members, and
// m_initedValues records whether they have been loaded. The header holds counted references to its
// database and its row, and each can be dropped while the header itself lives on, so code here has
// to allow for either being null.
class nsMsgDatabase;

// Answered only by nsMsgHdr: tells our headers from other implementations.
#define NS_MSGHDR_IMPL_IID {0xf0ead445, 0x0096, 0x4b43, {0xb8, 0xe0, 0x98, 0x62, 0xa9, 0x01, 0xdf, 0x6c}}

// Reference counted, with a destructor that outside code can't call, so a header lives on the heap
// and goes away through Release. The class is not final, and the virtual methods below can be
// replaced in a subclass.
class nsMsgHdr : public nsIMsgDBHdr {
 public:
  nsMsgHdr(nsMsgDatabase* aDb, nsIMdbRow* aRow);
  NS_DECL_ISUPPORTS
  static const nsIID& ImplIID() {
    // A function-local static is built once, on the first call, so the reference returned stays
    // valid for later callers.
    static const nsIID kIID = NS_MSGHDR_IMPL_IID;
    return kIID;
  }
  // The header behind an interface pointer; null for one that is not ours.
  // No reference is added: the caller holds the interface pointer.
  static nsMsgHdr* FromMsgDBHdr(nsIMsgDBHdr* aHdr) { return MsgDBImplFrom<nsMsgHdr>(aHdr); }
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) override;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) override;
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const char* aValue) override;
  NS_IMETHOD GetStringProperty(const char* aPropertyName, char** aResult) override;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t* aResult) override;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) override;
  NS_IMETHOD GetIsRead(PRBool* aResult) override;
  NS_IMETHOD GetIsFlagged(PRBool* aResult) override;
  NS_IMETHOD GetIsIgnored(PRBool* aResult) override;
  NS_IMETHOD MarkRead(PRBool aRead) override;
  NS_IMETHOD MarkFlagged(PRBool aFlagged) override;
  NS_IMETHOD MarkHasAttachments(PRBool aHasAttachments) override;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aResult) override;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) override;
  NS_IMETHOD SetPriorityString(const char* aPriority) override;
  NS_IMETHOD GetFlags(uint32_t* aFlags) override;
  NS_IMETHOD SetFlags(uint32_t aFlags) override;
  NS_IMETHOD OrFlags(uint32_t aFlags, uint32_t* aResult) override;
  NS_IMETHOD AndFlags(uint32_t aFlags, uint32_t* aResult) override;
  NS_IMETHOD GetThreadId(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadId(nsMsgKey aThreadId) override;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) override;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) override;
  NS_IMETHOD GetThreadParent(nsMsgKey* aResult) override;
  NS_IMETHOD SetThreadParent(nsMsgKey aKey) override;
  NS_IMETHOD GetMessageSize(uint32_t* aResult) override;
  NS_IMETHOD SetMessageSize(uint32_t aSize) override;
  NS_IMETHOD GetLineCount(uint32_t* aResult) override;
  NS_IMETHOD SetLineCount(uint32_t aCount) override;
  NS_IMETHOD GetStatusOffset(uint32_t* aResult) override;
  NS_IMETHOD SetStatusOffset(uint32_t aOffset) override;
  NS_IMETHOD GetMessageOffset(uint32_t* aResult) override;
  NS_IMETHOD SetMessageOffset(uint32_t aOffset) override;
  NS_IMETHOD GetOfflineMessageSize(uint32_t* aResult) override;
  NS_IMETHOD SetOfflineMessageSize(uint32_t aSize) override;
  NS_IMETHOD GetDate(PRTime* aResult) override;
  NS_IMETHOD SetDate(PRTime aDate) override;
  // PRTime counts microseconds, so a date of 5,000,000 is second 5. An unsigned 32-bit count of
  // seconds can't express times before 1970 or later than early 2106.
  NS_IMETHOD GetDateInSeconds(uint32_t* aResult) override;
  NS_IMETHOD GetMessageId(char** aResult) override;
  NS_IMETHOD SetMessageId(const char* aMessageId) override;
  NS_IMETHOD GetCcList(char** aResult) override;
  NS_IMETHOD SetCcList(const char* aCcList) override;
  NS_IMETHOD GetAuthor(char** aResult) override;
  NS_IMETHOD SetAuthor(const char* aAuthor) override;
  NS_IMETHOD GetSubject(char** aResult) override;
  NS_IMETHOD SetSubject(const char* aSubject) override;
  NS_IMETHOD GetRecipients(char** aResult) override;
  NS_IMETHOD SetRecipients(const char* aRecipients) override;
  NS_IMETHOD SetReferences(const char* aReferences) override;
  NS_IMETHOD GetNumReferences(uint16_t* aResult) override;
  NS_IMETHOD GetStringReference(int32_t aRefNum, nsACString& aResult) override;
  NS_IMETHOD SetRecipientsArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) override;
  NS_IMETHOD SetCCListArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) override;
  NS_IMETHOD GetDecodedAuthor(nsAString& aResult) override;
  NS_IMETHOD GetDecodedSubject(nsAString& aResult) override;
  NS_IMETHOD GetDecodedRecipients(nsAString& aResult) override;
  // The key is handed back as bytes with a separate length, so treat it as binary data and not as
  // a C string.
  NS_IMETHOD GetAuthorCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetSubjectCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetRecipientsCollationKey(uint8_t** aKey, uint32_t* aLength) override;
  NS_IMETHOD GetCharset(char** aResult) override;
  NS_IMETHOD SetCharset(const char* aCharset) override;
  NS_IMETHOD GetLabel(uint32_t* aResult) override;
  // With the label in bits 25 to 27, label 5 is 5 << 25, or 0x0A000000, and label 7 fills the
  // whole mask 0x0E000000. A larger number would spill into bit 28 and above.
  NS_IMETHOD SetLabel(uint32_t aLabel) override;
  NS_IMETHOD GetAccountKey(char** aResult) override;
  NS_IMETHOD SetAccountKey(const char* aAccountKey) override;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) override;

  virtual uint32_t GetRawFlags();
  virtual nsresult InitCachedValues();
  virtual nsresult InitFlags();

  // Borrowed pointer: no reference is added, and it is null once ReleaseMDBRow has run.
  nsIMdbRow* GetMDBRow() { return m_mdbRow; }
  // Gives up the row reference only. The database pointer, the cached values and m_initedValues
  // stay as they were.
  void ReleaseMDBRow() { m_mdbRow = nullptr; }
  nsMsgDatabase* GetMdb() { return m_mdb; }
  void ClearDatabase();
  // Forget cached values after the row's cells were replaced wholesale.
  void ClearCachedValues() { m_initedValues = 0; }
  // Sets bits in the cached flags only, so that the flag change that
  // follows finds them to clear.
  void SetCachedFlagBits(uint32_t aBits) { m_flags |= aBits; }
  // Longest references text kept for threading: hostile headers are cut.
  static const uint32_t kMaxReferences = 0xFFFF;
  // Labels take the three flag bits 25-27.
  static const uint32_t kMaxLabel = 7;

 protected:
  ~nsMsgHdr() override;
  nsresult ParseReferences(const char* aReferences);
  nsresult InitReferences();
  nsresult GetCell(mdb_token aColumn, nsCString& aResult);
  nsresult SetCell(mdb_token aColumn, const char* aValue);
  nsresult GetUInt32Cell(mdb_token aColumn, uint32_t* aResult, uint32_t aDefault = 0);
  nsresult SetUInt32Cell(mdb_token aColumn, uint32_t aValue);
  nsresult GetCharsetForDecoding(nsCString& aCharset, PRBool* aOverride);
  nsresult DecodeColumn(mdb_token aColumn, nsAString& aResult);
  // Both lists share one count, so aNames and aAddresses must describe the same number of entries.
  nsresult BuildRecipientsFromArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses,
                                    nsCString& aResult);
  nsresult CollationKeyOf(mdb_token aColumn, bool aAuthor, uint8_t** aKey, uint32_t* aLength);
  nsresult CopyCellOut(mdb_token aColumn, char** aResult);

  nsMsgKey m_threadId = nsMsgKey_None;
  nsMsgKey m_messageKey = nsMsgKey_None;
  nsMsgKey m_threadParent = nsMsgKey_None;
  PRTime m_date = 0;
  uint32_t m_messageSize = 0;
  // Can differ from the row for a while, because SetCachedFlagBits changes this copy and writes
  // nothing.
  uint32_t m_flags = 0;
  // Sixteen bits are enough: a reference needs at least one character, so text cut at 65535
  // characters can't hold more than 65535 of them.
  uint16_t m_numReferences = 0;
  std::vector<nsCString> m_references;
  // Declared before the row on purpose of lifetime: members are destroyed in reverse order, so a
  // row still held is released while the database is still referenced.
  nsRefPtr<nsMsgDatabase> m_mdb;
  nsCOMPtr<nsIMdbRow> m_mdbRow;
  // Zero means that nothing is cached. ClearCachedValues resets only this field and leaves old
  // contents in the other members, so check it before using any of them.
  uint32_t m_initedValues = 0;
};
