// The per-profile folder cache ("redudav.dat") as the database sees it:
// the summary's counts are copied into the folder's element on commit.
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsILocalFile;

#define NS_IMSGFOLDERCACHEELEMENT_IID {0xd7ed2508, 0xa608, 0x46cd, {0xaa, 0x01, 0xfb, 0xb0, 0x19, 0xb0, 0xfa, 0x44}}
#define NS_IMSGFOLDERCACHE_IID {0x78c2b6a2, 0xe29f, 0x44de, {0x95, 0x43, 0x10, 0xdb, 0xb5, 0x1e, 0x24, 0x5c}}

class nsIMsgFolderCacheElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDERCACHEELEMENT_IID)
  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD SetKey(const nsACString& aKey) = 0;
  NS_IMETHOD GetStringProperty(const char* aName, nsACString& aValue) = 0;
  NS_IMETHOD GetInt32Property(const char* aName, int32_t* aValue) = 0;
  NS_IMETHOD SetStringProperty(const char* aName, const nsACString& aValue) = 0;
  NS_IMETHOD SetInt32Property(const char* aName, int32_t aValue) = 0;
};

class nsIMsgFolderCache : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGFOLDERCACHE_IID)
  NS_IMETHOD Init(nsILocalFile* aFile) = 0;
  NS_IMETHOD GetCacheElement(const nsACString& aKey, PRBool aCreateIfMissing,
                             nsIMsgFolderCacheElement** aElement) = 0;
  NS_IMETHOD Clear() = 0;
  NS_IMETHOD Close() = 0;
  NS_IMETHOD Commit(PRBool aCompress) = 0;
  NS_IMETHOD RemoveElement(const nsACString& aKey) = 0;
};
