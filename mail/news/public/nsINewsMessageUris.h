// What the news service answers about news URIs, for the news URL and the
// protocol: the folder and article key a "news-message:/" or news URI names.
#pragma once

#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsICacheSession;
class nsIMsgFolder;

#define NS_INEWSMESSAGEURIS_IID {0x2b9e7a13, 0x64c0, 0x4d5f, {0xa1, 0x8e, 0x0f, 0x37, 0xc9, 0x52, 0x6b, 0xd4}}

class nsINewsMessageUris : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INEWSMESSAGEURIS_IID)
  NS_IMETHOD DecomposeNewsURI(const char* aUri, nsIMsgFolder** aFolder, nsMsgKey* aKey) = 0;
  // The memory cache session articles are kept in ("NNTP-memory-only").
  NS_IMETHOD GetCacheSession(nsICacheSession** aSession) = 0;
  // A whole article of aSize bytes now sits in that cache under aKey; the
  // oldest entries are dropped when the cache would hold too much.
  NS_IMETHOD NoteCachedArticle(const nsACString& aKey, uint32_t aSize) = 0;
};
