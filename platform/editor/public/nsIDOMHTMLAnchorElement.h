// An a element: "href" and "name" as written.
#pragma once
#include "nsIDOMElement.h"

#define NS_IDOMHTMLANCHORELEMENT_IID {0xeb3c4b3f, 0x617e, 0x43db, {0xa6, 0xaf, 0x7b, 0xd8, 0x8b, 0x5b, 0x19, 0xe0}}

// Reached by do_QueryInterface from an nsIDOMElement; a null result there means the element is not
// an a element.
class nsIDOMHTMLAnchorElement : public nsIDOMElement {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLANCHORELEMENT_IID)
  NS_IMETHOD GetHref(nsAString& aHref) = 0;
  NS_IMETHOD SetHref(const nsAString& aHref) = 0;
  NS_IMETHOD GetName(nsAString& aName) = 0;
};
