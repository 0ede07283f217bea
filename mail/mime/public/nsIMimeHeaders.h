// "@zoduvid.ezu/messenger/mimeheaders;1": one parsed header block for
// code that knows only interfaces.
#pragma once
#include "nsISupports.h"

#define NS_IMIMEHEADERS_IID {0x13e16676, 0x6648, 0x11d3, {0xa7, 0x2f, 0x00, 0x60, 0xb0, 0xeb, 0x39, 0xb5}}
#define NS_IMIMEHEADERS_CID {0x13e16677, 0x6648, 0x11d3, {0xa7, 0x2f, 0x00, 0x60, 0xb0, 0xeb, 0x39, 0xb5}}
#define NS_IMIMEHEADERS_CONTRACTID "@zoduvid.ezu/messenger/mimeheaders;1"

class nsIMimeHeaders : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMEHEADERS_IID)
  NS_IMETHOD Initialize(const char* aAllHeaders, PRInt32 aAllHeadersSize) = 0;
  // *aResult NS_Alloc'ed, null when the header is absent.
  NS_IMETHOD ExtractHeader(const char* aHeaderName, PRBool aGetAllOfThem, char** aResult) = 0;
  NS_IMETHOD GetAllHeaders(char** aAllHeaders) = 0;
};

// Receives the root headers of a conversion when it ends.
#define NS_IMIMEHEADERSLISTENER_IID {0x7ed7d4d2, 0x1a92, 0x4c2e, {0x86, 0x3b, 0x4f, 0x10, 0xc9, 0x5e, 0x22, 0x37}}
class nsIMimeHeadersListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMIMEHEADERSLISTENER_IID)
  NS_IMETHOD OnHeaders(nsIMimeHeaders* aHeaders) = 0;
};
