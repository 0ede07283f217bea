// An external converter that renders one content type to HTML, named by
// its type in the category "simple-mime-converters" and shown through
// the simple-converter stub of the MIME object parser.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIURI;

#define NS_ISIMPLEMIMECONVERTER_IID {0x6a1c7f3e, 0x42b8, 0x4d0e, {0x9f, 0x61, 0x2e, 0x85, 0xb4, 0x0c, 0x77, 0xd1}}

class nsISimpleMimeConverter : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISIMPLEMIMECONVERTER_IID)
  NS_IMETHOD GetUri(nsIURI** aUri) = 0;
  NS_IMETHOD SetUri(nsIURI* aUri) = 0;
  // aData is the whole part, decoded and in UTF-8; aResult is HTML.
  NS_IMETHOD ConvertToHTML(const nsACString& aContentType, const nsACString& aData, nsACString& aResult) = 0;
};
