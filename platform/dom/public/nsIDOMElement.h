// An element of an editor's document. Every element answers this; an
// embedded object also answers the interface of its kind
// (nsIDOMHTMLBodyElement, nsIDOMHTMLImageElement, nsIDOMHTMLLinkElement,
// nsIDOMHTMLAnchorElement), so callers find the kind by QueryInterface.
// The same element gives the same object while anyone holds it.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMDocument;

#define NS_IDOMELEMENT_IID {0x1a2f619e, 0x18ad, 0x482d, {0x8f, 0x06, 0x87, 0x3c, 0x2d, 0x84, 0x7a, 0x86}}

class nsIDOMElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMELEMENT_IID)
  // Lower-case, as parsed.
  NS_IMETHOD GetTagName(nsAString& aTagName) = 0;
  // Attribute names are matched without ASCII case. A missing attribute
  // reads as empty; HasAttribute tells the two apart.
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) = 0;
  // Replaces the value in place, or appends the attribute. A name that no
  // well-formed tag can carry gives NS_ERROR_INVALID_ARG.
  NS_IMETHOD SetAttribute(const nsAString& aName, const nsAString& aValue) = 0;
  // Removing a missing attribute is no error.
  NS_IMETHOD RemoveAttribute(const nsAString& aName) = 0;
  NS_IMETHOD GetOwnerDocument(nsIDOMDocument** aDocument) = 0;
};
