// Per-folder retention and download settings, values kept in the summary's
// folder-information row.
#pragma once

#include <cstdint>
#include "nsISupports.h"

namespace nsMsgRetainByPreference {
enum : int32_t { nsMsgRetainAll = 1, nsMsgRetainByAge = 2, nsMsgRetainByNumHeaders = 3 };
}

#define NS_IMSGRETENTIONSETTINGS_IID {0xb9659077, 0xd7ee, 0x4a13, {0xb3, 0xc7, 0xa6, 0xd0, 0xeb, 0x0e, 0xb4, 0x79}}
#define NS_IMSGDOWNLOADSETTINGS_IID {0x51368bac, 0x9408, 0x4e9b, {0xa1, 0xb0, 0xb3, 0xb7, 0xf4, 0xc2, 0x67, 0x3b}}

class nsIMsgRetentionSettings : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGRETENTIONSETTINGS_IID)
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) = 0;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) = 0;
  NS_IMETHOD GetRetainByPreference(int32_t* aResult) = 0;
  NS_IMETHOD SetRetainByPreference(int32_t aValue) = 0;
  NS_IMETHOD GetDaysToKeepHdrs(uint32_t* aResult) = 0;
  NS_IMETHOD SetDaysToKeepHdrs(uint32_t aValue) = 0;
  NS_IMETHOD GetNumHeadersToKeep(uint32_t* aResult) = 0;
  NS_IMETHOD SetNumHeadersToKeep(uint32_t aValue) = 0;
  NS_IMETHOD GetKeepUnreadMessagesOnly(PRBool* aResult) = 0;
  NS_IMETHOD SetKeepUnreadMessagesOnly(PRBool aValue) = 0;
  NS_IMETHOD GetCleanupBodiesByDays(PRBool* aResult) = 0;
  NS_IMETHOD SetCleanupBodiesByDays(PRBool aValue) = 0;
  NS_IMETHOD GetDaysToKeepBodies(uint32_t* aResult) = 0;
  NS_IMETHOD SetDaysToKeepBodies(uint32_t aValue) = 0;
};

class nsIMsgDownloadSettings : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGDOWNLOADSETTINGS_IID)
  NS_IMETHOD GetUseServerDefaults(PRBool* aResult) = 0;
  NS_IMETHOD SetUseServerDefaults(PRBool aValue) = 0;
  NS_IMETHOD GetDownloadByDate(PRBool* aResult) = 0;
  NS_IMETHOD SetDownloadByDate(PRBool aValue) = 0;
  NS_IMETHOD GetDownloadUnreadOnly(PRBool* aResult) = 0;
  NS_IMETHOD SetDownloadUnreadOnly(PRBool aValue) = 0;
  NS_IMETHOD GetAgeLimitOfMsgsToDownload(uint32_t* aResult) = 0;
  NS_IMETHOD SetAgeLimitOfMsgsToDownload(uint32_t aValue) = 0;
};
