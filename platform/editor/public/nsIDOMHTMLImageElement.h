// An img element: "src", "name" and "longdesc" as written (a relative src
// is not resolved; the document's URL is there for that).
#pragma once
#include "nsIDOMElement.h"

#define NS_IDOMHTMLIMAGEELEMENT_IID {0x5bc19831, 0x834b, 0x4969, {0xb8, 0x05, 0x8d, 0x43, 0x32, 0xfe, 0xaf, 0xda}}

class nsIDOMHTMLImageElement : public nsIDOMElement {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLIMAGEELEMENT_IID)
  NS_IMETHOD GetSrc(nsAString& aSrc) = 0;
  NS_IMETHOD SetSrc(const nsAString& aSrc) = 0;
  NS_IMETHOD GetName(nsAString& aName) = 0;
  NS_IMETHOD GetLongDesc(nsAString& aLongDesc) = 0;
};
