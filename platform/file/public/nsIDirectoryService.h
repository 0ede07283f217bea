// The directory service: named locations ("ProfD", "TmpD", ...) looked up
// in values set directly, then in built-in keys, then in providers
// (registered ones and those listed in the category
// "xpcom-directory-providers", created on the first lookup they could
// answer). File values are handed out as clones.
#pragma once
#include "nsIFile.h"

#define NS_IPROPERTIES_IID {0xfaf3131d, 0x7b06, 0x42ef, {0xa9, 0x58, 0x0e, 0xc9, 0x0c, 0xb2, 0xf5, 0xc9}}
#define NS_IDIRECTORYSERVICEPROVIDER_IID {0x45f7c86f, 0x0548, 0x4a62, {0x8b, 0xcd, 0x12, 0xc1, 0xeb, 0xea, 0x79, 0x14}}
#define NS_IDIRECTORYSERVICEPROVIDER2_IID {0xfe6b5f17, 0x7f6d, 0x4546, {0xa7, 0x15, 0x0f, 0x79, 0x1a, 0xc2, 0x3e, 0xb3}}
#define NS_IDIRECTORYSERVICE_IID {0xeb6a705f, 0xee01, 0x4c06, {0x8a, 0xde, 0xa1, 0x00, 0xdd, 0x5e, 0xbd, 0x50}}
#define NS_DIRECTORY_SERVICE_CID {0x7dbca849, 0xbbd2, 0x4a85, {0x93, 0x65, 0xcd, 0xd7, 0xf8, 0x97, 0x36, 0x1c}}
#define NS_DIRECTORY_SERVICE_CONTRACTID "@zoduvid.ezu/file/directory_service;1"
#define NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY "xpcom-directory-providers"

// Keys.
#define NS_APP_USER_PROFILE_50_DIR "ProfD"
#define NS_OS_TEMP_DIR "TmpD"
#define NS_OS_HOME_DIR "Home"
#define NS_XPCOM_CURRENT_PROCESS_DIR "XCurProcD"
#define NS_OS_CURRENT_PROCESS_DIR "CurProcD"
#define NS_APP_DEFAULTS_50_DIR "DefRt"
#define NS_APP_PREF_DEFAULTS_50_DIR "PrefD"
#define NS_APP_MAIL_50_DIR "MailD"
#define NS_APP_IMAP_MAIL_50_DIR "IMapMD"
#define NS_APP_NEWS_50_DIR "NewsD"
#define NS_APP_PREFS_50_FILE "PrefF"
#define NS_APP_CHROME_DIR "AChrom"

class nsIProperties : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IPROPERTIES_IID)
  // NS_ERROR_FAILURE when nobody knows the key.
  NS_IMETHOD Get(const char* aProp, REFNSIID aIID, void** aResult) = 0;
  NS_IMETHOD Set(const char* aProp, nsISupports* aValue) = 0;
  NS_IMETHOD Has(const char* aProp, PRBool* aResult) = 0;
  NS_IMETHOD Undefine(const char* aProp) = 0;
};

class nsIDirectoryServiceProvider : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDIRECTORYSERVICEPROVIDER_IID)
  // A failure or a null result means "not mine". *aPersistent: the
  // service may cache the answer.
  NS_IMETHOD GetFile(const char* aProp, PRBool* aPersistent, nsIFile** aResult) = 0;
};

class nsIDirectoryServiceProvider2 : public nsIDirectoryServiceProvider {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDIRECTORYSERVICEPROVIDER2_IID)
  // Lists of locations (keys ending "L" by habit), as an enumerator of nsIFile.
  NS_IMETHOD GetFiles(const char* aProp, nsISimpleEnumerator** aResult) = 0;
};

class nsIDirectoryService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDIRECTORYSERVICE_IID)
  NS_IMETHOD Init() = 0;
  // Later registrations are asked first.
  NS_IMETHOD RegisterProvider(nsIDirectoryServiceProvider* aProvider) = 0;
  NS_IMETHOD UnregisterProvider(nsIDirectoryServiceProvider* aProvider) = 0;
};
