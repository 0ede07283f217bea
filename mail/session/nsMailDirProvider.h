// Mail's directory-service keys: "MFCaF", the folder cache file in the
// profile, and "ISPDL", the directories of shipped ISP files.
#pragma once

#include "nsIDirectoryService.h"

#define NS_MAILDIRPROVIDER_CONTRACTID "@zoduvid.ezu/mail/dir-provider;1"
#define NS_MAILDIRPROVIDER_CID {0x3c9d0e61, 0x77b2, 0x4a8f, {0x81, 0x5d, 0x2e, 0xf0, 0x49, 0xb6, 0x13, 0xa7}}
#define NS_APP_MESSENGER_FOLDER_CACHE_50_FILE "MFCaF"
#define ISP_DIRECTORY_LIST "ISPDL"

class nsMailDirProvider final : public nsIDirectoryServiceProvider2 {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetFile(const char* aKey, PRBool* aPersistent, nsIFile** aResult) override;
  NS_IMETHOD GetFiles(const char* aKey, nsISimpleEnumerator** aResult) override;

 private:
  ~nsMailDirProvider() = default;
};
