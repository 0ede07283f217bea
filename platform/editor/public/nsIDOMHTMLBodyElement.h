// The body element: its "background" attribute as written (not resolved).
#pragma once
#include "nsIDOMElement.h"

#define NS_IDOMHTMLBODYELEMENT_IID {0x44919bd8, 0x6e0d, 0x42dd, {0xb9, 0xcf, 0x8b, 0x12, 0x7c, 0x1a, 0x3a, 0xbe}}

class nsIDOMHTMLBodyElement : public nsIDOMElement {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLBODYELEMENT_IID)
  NS_IMETHOD GetBackground(nsAString& aBackground) = 0;
  NS_IMETHOD SetBackground(const nsAString& aBackground) = 0;
};
