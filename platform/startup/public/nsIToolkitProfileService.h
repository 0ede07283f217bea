// The list of profiles the start-up chooses from ("profiles.ini"). The
// profile migrator adds the profiles an old installation listed.
#pragma once
#include "nsILocalFile.h"
#include "nsStringAPI.h"

#define NS_ITOOLKITPROFILE_IID {0x7422b090, 0x4a86, 0x4407, {0x97, 0x2e, 0x75, 0x46, 0x8a, 0x62, 0x53, 0x88}}
#define NS_ITOOLKITPROFILESERVICE_IID {0x9b434f48, 0x438c, 0x4f85, {0x89, 0xde, 0x30, 0x6b, 0x6d, 0x4e, 0x4c, 0x55}}
#define NS_PROFILESERVICE_CONTRACTID "@zoduvid.ezu/toolkit/profile-service;1"

class nsIToolkitProfile : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITOOLKITPROFILE_IID)
  NS_IMETHOD GetRootDir(nsILocalFile** aRootDir) = 0;
  NS_IMETHOD GetName(nsACString& aName) = 0;
};

class nsIToolkitProfileService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ITOOLKITPROFILESERVICE_IID)
  // aLocalDir may be null (no separate local directory).
  NS_IMETHOD CreateProfile(nsILocalFile* aRootDir, nsILocalFile* aLocalDir, const nsACString& aName,
                           nsIToolkitProfile** aResult) = 0;
};
