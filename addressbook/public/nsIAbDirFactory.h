// Directory factories, one per URI scheme, and the service that finds them.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbDirectory;
class nsISimpleEnumerator;

#define NS_ABDIRFACTORYSERVICE_CONTRACTID "@zoduvid.ezu/addressbook/directory-factory-service;1"
#define NS_ABDIRFACTORY_CONTRACTID_PREFIX "@zoduvid.ezu/addressbook/directory-factory;1?name="

#define NS_IABDIRFACTORY_IID \
  {0xad61b4fc, 0xd8d8, 0x40b2, {0xb9, 0x24, 0x4c, 0x10, 0xf2, 0x8a, 0x8a, 0x17}}
class nsIAbDirFactory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRFACTORY_IID)
  NS_IMETHOD CreateDirectory(const nsAString& aName, const nsACString& aURI, const nsACString& aPrefId,
                             nsISimpleEnumerator** aDirectories) = 0;
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) = 0;
};

#define NS_IABDIRFACTORYSERVICE_IID \
  {0x154a951b, 0xa310, 0x400c, {0xb9, 0x8f, 0xd7, 0x69, 0xcc, 0x5d, 0x57, 0x5f}}
class nsIAbDirFactoryService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRFACTORYSERVICE_IID)
  NS_IMETHOD GetDirFactory(const nsACString& aURI, nsIAbDirFactory** aFactory) = 0;
};
