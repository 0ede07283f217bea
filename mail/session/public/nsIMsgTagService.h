// Message tags: a key (the keyword stored with a message), a display
// name, a colour and an ordinal, kept under "mailnews.tags.".
#pragma once

#include <cstdint>
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_MSGTAGSERVICE_CONTRACTID "@zoduvid.ezu/messenger/tagservice;1"
#define NS_IMSGTAG_IID {0x84d593a3, 0x5d8a, 0x45e6, {0x96, 0xe2, 0x9c, 0x75, 0xa9, 0x4d, 0x1b, 0x3e}}
#define NS_IMSGTAGSERVICE_IID {0x2e7b4c91, 0x0a5f, 0x4d3c, {0xa8, 0x6b, 0x13, 0x47, 0xe2, 0x90, 0x5c, 0xd1}}

// Has getters only: a tag object is a view for reading, and changes go through the service's
// setters, which take the key.
class nsIMsgTag : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGTAG_IID)
  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD GetTag(nsAString& aTag) = 0;
  NS_IMETHOD GetColor(nsACString& aColor) = 0;
  NS_IMETHOD GetOrdinal(nsACString& aOrdinal) = 0;
};

// The key identifies a tag in the getters and setters here, while the display name can change
// through SetTagForKey. Callers of GetAllTags release every element and then free the array itself
// with NS_Free.
class nsIMsgTagService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGTAGSERVICE_IID)
  NS_IMETHOD AddTag(const nsAString& aTag, const nsACString& aColor, const nsACString& aOrdinal) = 0;
  // Here the caller picks the key. AddTag takes none and returns none, so its caller asks
  // GetKeyForTag for it.
  NS_IMETHOD AddTagForKey(const nsACString& aKey, const nsAString& aTag, const nsACString& aColor,
                          const nsACString& aOrdinal) = 0;
  // The reverse of GetTagForKey: from the UTF-16 display name to the narrow-string key.
  NS_IMETHOD GetKeyForTag(const nsAString& aTag, nsACString& aKey) = 0;
  NS_IMETHOD GetTopKey(const nsACString& aKeyList, nsACString& aKey) = 0;
  NS_IMETHOD GetTagForKey(const nsACString& aKey, nsAString& aTag) = 0;
  NS_IMETHOD SetTagForKey(const nsACString& aKey, const nsAString& aTag) = 0;
  NS_IMETHOD GetColorForKey(const nsACString& aKey, nsACString& aColor) = 0;
  NS_IMETHOD SetColorForKey(const nsACString& aKey, const nsACString& aColor) = 0;
  NS_IMETHOD GetOrdinalForKey(const nsACString& aKey, nsACString& aOrdinal) = 0;
  NS_IMETHOD SetOrdinalForKey(const nsACString& aKey, const nsACString& aOrdinal) = 0;
  NS_IMETHOD DeleteKey(const nsACString& aKey) = 0;
  // *aTags is an NS_Alloc'ed array of *aCount added references.
  NS_IMETHOD GetAllTags(uint32_t* aCount, nsIMsgTag*** aTags) = 0;
  // The verdict comes back in *aResult, apart from the nsresult, so callers have to look at both.
  NS_IMETHOD IsValidKey(const nsACString& aKey, PRBool* aResult) = 0;
};
