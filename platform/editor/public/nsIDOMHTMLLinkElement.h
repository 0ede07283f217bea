// A link element (a style sheet or other resource of the document): "href"
// as written.
#pragma once
#include "nsIDOMElement.h"

#define NS_IDOMHTMLLINKELEMENT_IID {0x6bf4c71f, 0x90db, 0x4b06, {0xa2, 0x12, 0x81, 0xff, 0x57, 0x0d, 0xd7, 0x5f}}

class nsIDOMHTMLLinkElement : public nsIDOMElement {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLLINKELEMENT_IID)
  NS_IMETHOD GetHref(nsAString& aHref) = 0;
  NS_IMETHOD SetHref(const nsAString& aHref) = 0;
};
