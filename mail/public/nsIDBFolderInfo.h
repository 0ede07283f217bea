// The folder-information row of a summary.
#pragma once

#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares access to the record a message database keeps about its folder: flags, key marks,
// sizes, message counts, view settings, character set and free-form named properties. Totals can
// be set outright or, for some, adjusted by a signed delta. Named properties come in string,
// number and boolean forms, and the whole set can be carried to another record with
// GetPropertyCopy and InitFromPropertyCopy.
#define NS_IDBFOLDERINFO_IID {0xb5811f62, 0x9d64, 0x4e50, {0xbc, 0x32, 0x2f, 0xdc, 0xd6, 0x87, 0xb9, 0x90}}

class nsIDBFolderInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDBFOLDERINFO_IID)
  NS_IMETHOD GetFlags(int32_t* aFlags) = 0;
  NS_IMETHOD SetFlags(int32_t aFlags) = 0;
  // Sets bits and reports the combined flags: 0x1 with aFlags 0x4 gives 0x5. To clear a bit, pass
  // its complement to AndFlags: 0x5 & ~0x4 gives 0x1.
  NS_IMETHOD OrFlags(int32_t aFlags, int32_t* aResult) = 0;
  NS_IMETHOD AndFlags(int32_t aFlags, int32_t* aResult) = 0;
  // Don't pass nsMsgKey_None as a mark: keys are unsigned, so its 0xFFFFFFFF compares above every
  // other key.
  NS_IMETHOD SetHighWater(nsMsgKey aHighWater) = 0;
  NS_IMETHOD GetHighWater(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetHighWaterForced(nsMsgKey aHighWater) = 0;
  NS_IMETHOD GetExpiredMark(nsMsgKey* aResult) = 0;
  NS_IMETHOD SetExpiredMark(nsMsgKey aExpiredKey) = 0;
  // A uint32_t can hold at most 4294967295 bytes.
  NS_IMETHOD GetFolderSize(uint32_t* aSize) = 0;
  NS_IMETHOD SetFolderSize(uint32_t aSize) = 0;
  NS_IMETHOD GetFolderDate(uint32_t* aDate) = 0;
  NS_IMETHOD SetFolderDate(uint32_t aDate) = 0;
  // The argument is a difference, not a new total: -1 records one unread message fewer.
  NS_IMETHOD ChangeNumUnreadMessages(int32_t aDelta) = 0;
  NS_IMETHOD ChangeNumMessages(int32_t aDelta) = 0;
  NS_IMETHOD GetNumUnreadMessages(int32_t* aResult) = 0;
  NS_IMETHOD SetNumUnreadMessages(int32_t aValue) = 0;
  NS_IMETHOD GetNumMessages(int32_t* aResult) = 0;
  NS_IMETHOD SetNumMessages(int32_t aValue) = 0;
  NS_IMETHOD GetExpungedBytes(uint32_t* aResult) = 0;
  NS_IMETHOD SetExpungedBytes(uint32_t aValue) = 0;
  // IMAP defines UIDVALIDITY as an unsigned 32-bit number, so one above 2147483647 appears
  // negative here. Compare for equality only.
  NS_IMETHOD GetImapUidValidity(int32_t* aResult) = 0;
  NS_IMETHOD SetImapUidValidity(int32_t aValue) = 0;
  NS_IMETHOD GetVersion(uint32_t* aResult) = 0;
  NS_IMETHOD SetVersion(uint32_t aVersion) = 0;
  NS_IMETHOD GetImapTotalPendingMessages(int32_t* aResult) = 0;
  NS_IMETHOD SetImapTotalPendingMessages(int32_t aValue) = 0;
  NS_IMETHOD GetImapUnreadPendingMessages(int32_t* aResult) = 0;
  NS_IMETHOD SetImapUnreadPendingMessages(int32_t aValue) = 0;
  NS_IMETHOD GetViewType(int32_t* aResult) = 0;
  NS_IMETHOD SetViewType(int32_t aValue) = 0;
  NS_IMETHOD GetViewFlags(int32_t* aResult) = 0;
  NS_IMETHOD SetViewFlags(int32_t aValue) = 0;
  NS_IMETHOD GetSortType(int32_t* aResult) = 0;
  NS_IMETHOD SetSortType(int32_t aValue) = 0;
  NS_IMETHOD GetSortOrder(int32_t* aResult) = 0;
  NS_IMETHOD SetSortOrder(int32_t aValue) = 0;
  // The total is unsigned but the delta is signed, so a single call can add at most 2147483647
  // bytes.
  NS_IMETHOD ChangeExpungedBytes(int32_t aDelta) = 0;
  // The caller frees this result, by XPCOM convention; GetProperty fills a caller's UTF-16 string
  // instead.
  NS_IMETHOD GetCharPtrProperty(const char* aPropertyName, char** aResult) = 0;
  NS_IMETHOD SetCharPtrProperty(const char* aPropertyName, const char* aValue) = 0;
  NS_IMETHOD SetUint32Property(const char* aPropertyName, uint32_t aValue) = 0;
  NS_IMETHOD GetUint32Property(const char* aPropertyName, uint32_t aDefaultValue, uint32_t* aResult) = 0;
  NS_IMETHOD GetBooleanProperty(const char* aPropertyName, PRBool aDefaultValue, PRBool* aResult) = 0;
  NS_IMETHOD SetBooleanProperty(const char* aPropertyName, PRBool aValue) = 0;
  // Returns a reference the caller releases. The copy has the same interface as the record, so
  // take it before the old record is discarded and hand it to InitFromPropertyCopy on the new one.
  NS_IMETHOD GetPropertyCopy(nsIDBFolderInfo** aResult) = 0;
  NS_IMETHOD InitFromPropertyCopy(nsIDBFolderInfo* aPropertyCopy) = 0;
  NS_IMETHOD GetEffectiveCharacterSet(nsACString& aResult) = 0;
  NS_IMETHOD SetCharacterSet(const char* aCharset) = 0;
  NS_IMETHOD GetCharacterSet(char** aResult) = 0;
  NS_IMETHOD GetCharacterSetOverride(PRBool* aResult) = 0;
  NS_IMETHOD SetCharacterSetOverride(PRBool aOverride) = 0;
  NS_IMETHOD GetLocale(nsAString& aResult) = 0;
  NS_IMETHOD SetLocale(const nsAString& aLocale) = 0;
  NS_IMETHOD GetMailboxName(nsAString& aResult) = 0;
  NS_IMETHOD SetMailboxName(const nsAString& aName) = 0;
  NS_IMETHOD GetProperty(const char* aPropertyName, nsAString& aResult) = 0;
  NS_IMETHOD SetProperty(const char* aPropertyName, const nsAString& aValue) = 0;
  NS_IMETHOD GetKnownArtsSet(char** aResult) = 0;
  NS_IMETHOD SetKnownArtsSet(const char* aSet) = 0;
  NS_IMETHOD GetFolderName(char** aResult) = 0;
  NS_IMETHOD SetFolderName(const char* aName) = 0;
};
