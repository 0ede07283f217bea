// One message of a folder's summary.
#pragma once

#include <cstdint>
#include <prtime.h>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgFolder;

// Message flags the summary keeps and interprets.
namespace nsMsgMessageFlags {
enum : uint32_t {
  Read = 0x1,
  Replied = 0x2,
  Marked = 0x4,
  Expunged = 0x8,
  HasRe = 0x10,
  Elided = 0x20,
  Offline = 0x80,
  Watched = 0x100,
  SenderAuthed = 0x200,
  Partial = 0x400,
  Queued = 0x800,
  Forwarded = 0x1000,
  Priorities = 0xE000,
  New = 0x10000,
  Ignored = 0x40000,
  ImapDeleted = 0x200000,
  MDNReportNeeded = 0x400000,
  MDNReportSent = 0x800000,
  Template = 0x1000000,
  Labels = 0xE000000,
  Attachment = 0x10000000
};
}  // namespace nsMsgMessageFlags

#define NS_IMSGDBHDR_IID {0x2ee582c7, 0x0719, 0x4f78, {0xa1, 0x23, 0x29, 0x60, 0xb0, 0xa2, 0xab, 0xca}}

class nsIMsgDBHdr : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDBHDR_IID)
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) = 0;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) = 0;
  NS_IMETHOD SetStringProperty(const char* aPropertyName, const char* aValue) = 0;
  NS_IMETHOD GetStringProperty(const char* aPropertyName, char** aResult) = 0;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t* aResult) = 0;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) = 0;
  NS_IMETHOD GetIsRead(PRBool* aResult) = 0;
  NS_IMETHOD GetIsFlagged(PRBool* aResult) = 0;
  NS_IMETHOD GetIsIgnored(PRBool* aResult) = 0;
  NS_IMETHOD MarkRead(PRBool aRead) = 0;
  NS_IMETHOD MarkFlagged(PRBool aFlagged) = 0;
  NS_IMETHOD MarkHasAttachments(PRBool aHasAttachments) = 0;
  NS_IMETHOD GetPriority(nsMsgPriorityValue* aResult) = 0;
  NS_IMETHOD SetPriority(nsMsgPriorityValue aPriority) = 0;
  NS_IMETHOD SetPriorityString(const char* aPriority) = 0;
  NS_IMETHOD GetFlags(uint32_t* aFlags) = 0;
  NS_IMETHOD SetFlags(uint32_t aFlags) = 0;
  NS_IMETHOD OrFlags(uint32_t aFlags, uint32_t* aResult) = 0;
  NS_IMETHOD AndFlags(uint32_t aFlags, uint32_t* aResult) = 0;
  NS_IMETHOD GetThreadId(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetThreadId(nsMsgKey aThreadId) = 0;
  NS_IMETHOD GetMessageKey(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetMessageKey(nsMsgKey aKey) = 0;
  NS_IMETHOD GetThreadParent(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetThreadParent(nsMsgKey aKey) = 0;
  NS_IMETHOD GetMessageSize(uint32_t* aResult) = 0;
  NS_IMETHOD SetMessageSize(uint32_t aSize) = 0;
  NS_IMETHOD GetLineCount(uint32_t* aResult) = 0;
  NS_IMETHOD SetLineCount(uint32_t aCount) = 0;
  NS_IMETHOD GetStatusOffset(uint32_t* aResult) = 0;
  NS_IMETHOD SetStatusOffset(uint32_t aOffset) = 0;
  NS_IMETHOD GetMessageOffset(uint32_t* aResult) = 0;
  NS_IMETHOD SetMessageOffset(uint32_t aOffset) = 0;
  NS_IMETHOD GetOfflineMessageSize(uint32_t* aResult) = 0;
  NS_IMETHOD SetOfflineMessageSize(uint32_t aSize) = 0;
  NS_IMETHOD GetDate(PRTime* aResult) = 0;
  NS_IMETHOD SetDate(PRTime aDate) = 0;
  NS_IMETHOD GetDateInSeconds(uint32_t* aResult) = 0;
  NS_IMETHOD GetMessageId(char** aResult) = 0;
  NS_IMETHOD SetMessageId(const char* aMessageId) = 0;
  NS_IMETHOD GetCcList(char** aResult) = 0;
  NS_IMETHOD SetCcList(const char* aCcList) = 0;
  NS_IMETHOD GetAuthor(char** aResult) = 0;
  NS_IMETHOD SetAuthor(const char* aAuthor) = 0;
  NS_IMETHOD GetSubject(char** aResult) = 0;
  NS_IMETHOD SetSubject(const char* aSubject) = 0;
  NS_IMETHOD GetRecipients(char** aResult) = 0;
  NS_IMETHOD SetRecipients(const char* aRecipients) = 0;
  NS_IMETHOD SetReferences(const char* aReferences) = 0;
  NS_IMETHOD GetNumReferences(uint16_t* aResult) = 0;
  NS_IMETHOD GetStringReference(int32_t aRefNum, nsACString& aResult) = 0;
  NS_IMETHOD SetRecipientsArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) = 0;
  NS_IMETHOD SetCCListArray(const char* aNames, const char* aAddresses, uint32_t aNumAddresses) = 0;
  NS_IMETHOD GetDecodedAuthor(nsAString& aResult) = 0;
  NS_IMETHOD GetDecodedSubject(nsAString& aResult) = 0;
  NS_IMETHOD GetDecodedRecipients(nsAString& aResult) = 0;
  NS_IMETHOD GetAuthorCollationKey(uint8_t** aKey, uint32_t* aLength) = 0;
  NS_IMETHOD GetSubjectCollationKey(uint8_t** aKey, uint32_t* aLength) = 0;
  NS_IMETHOD GetRecipientsCollationKey(uint8_t** aKey, uint32_t* aLength) = 0;
  NS_IMETHOD GetCharset(char** aResult) = 0;
  NS_IMETHOD SetCharset(const char* aCharset) = 0;
  NS_IMETHOD GetLabel(uint32_t* aResult) = 0;
  NS_IMETHOD SetLabel(uint32_t aLabel) = 0;
  NS_IMETHOD GetAccountKey(char** aResult) = 0;
  NS_IMETHOD SetAccountKey(const char* aAccountKey) = 0;
  NS_IMETHOD GetFolder(nsIMsgFolder** aFolder) = 0;
};
