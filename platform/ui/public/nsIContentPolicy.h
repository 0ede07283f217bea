// Asked before content is loaded (ShouldLoad) and before it is used
// (ShouldProcess); a negative decision refuses. Implemented by the
// embedder's policies, which register in the category "content-policy".
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ICONTENTPOLICY_IID {0x187bce48, 0x5c1d, 0x4a45, {0xbc, 0x5f, 0xd4, 0x61, 0xe6, 0x03, 0xc8, 0x62}}
#define NS_CONTENTPOLICY_CATEGORY "content-policy"

class nsIURI;

class nsIContentPolicy : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICONTENTPOLICY_IID)
  // What is being loaded.
  enum : uint32_t {
    TYPE_OTHER = 1,
    TYPE_SCRIPT = 2,
    TYPE_IMAGE = 3,
    TYPE_STYLESHEET = 4,
    TYPE_OBJECT = 5,
    TYPE_DOCUMENT = 6,
    TYPE_SUBDOCUMENT = 7,
    TYPE_REFRESH = 8,
    TYPE_XBL = 9,
    TYPE_PING = 10,
    TYPE_XMLHTTPREQUEST = 11,
    TYPE_OBJECT_SUBREQUEST = 12,
    TYPE_DTD = 13
  };
  // Decisions.
  enum : int16_t {
    REJECT_REQUEST = -1,
    REJECT_TYPE = -2,
    REJECT_SERVER = -3,
    REJECT_OTHER = -4,
    ACCEPT = 1
  };
  NS_IMETHOD ShouldLoad(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                        nsISupports* aContext, const nsACString& aMimeTypeGuess, nsISupports* aExtra,
                        int16_t* aDecision) = 0;
  NS_IMETHOD ShouldProcess(uint32_t aContentType, nsIURI* aContentLocation, nsIURI* aRequestOrigin,
                           nsISupports* aContext, const nsACString& aMimeType, nsISupports* aExtra,
                           int16_t* aDecision) = 0;
};

inline bool NS_CP_ACCEPTED(int16_t aDecision) { return aDecision == nsIContentPolicy::ACCEPT; }
inline bool NS_CP_REJECTED(int16_t aDecision) { return aDecision != nsIContentPolicy::ACCEPT; }
