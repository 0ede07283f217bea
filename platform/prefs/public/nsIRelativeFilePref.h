// A file kept in a preference relative to a directory-service key, so a
// profile can move: stored as "[ProfD]Mail/Local Folders".
#pragma once
#include "nsILocalFile.h"

#define NS_IRELATIVEFILEPREF_IID {0x9588a35f, 0x949d, 0x4270, {0xae, 0xac, 0x79, 0x20, 0xa1, 0xb9, 0x34, 0x4b}}
#define NS_RELATIVEFILEPREF_CID {0x95cced01, 0xab57, 0x4989, {0x8c, 0x1b, 0x06, 0xce, 0xfa, 0x5a, 0x07, 0x69}}
#define NS_RELATIVEFILEPREF_CONTRACTID "@zoduvid.ezu/pref-relativefile;1"

class nsIRelativeFilePref : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRELATIVEFILEPREF_IID)
  NS_IMETHOD GetFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD SetFile(nsILocalFile* aFile) = 0;
  NS_IMETHOD GetRelativeToKey(nsACString& aKey) = 0;
  NS_IMETHOD SetRelativeToKey(const nsACString& aKey) = 0;
};

nsresult NS_NewRelativeFilePref(nsILocalFile* aFile, const nsACString& aRelativeToKey, nsIRelativeFilePref** aResult);
