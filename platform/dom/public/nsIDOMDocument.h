// The document an editor holds. The headless build has no layout: a
// document is its element tree and the URL it was loaded from.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IDOMDOCUMENT_IID {0xa34a4e40, 0x17c5, 0x49fb, {0xb6, 0xf2, 0x16, 0x4b, 0x19, 0x89, 0x06, 0x68}}

class nsIDOMDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMDOCUMENT_IID)
  // The spec the document was loaded with (UTF-8); empty when none was given.
  NS_IMETHOD GetURL(nsACString& aURL) = 0;
};
