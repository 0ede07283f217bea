// A form of a page and the fields inside it.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMHTMLDocument;

#define NS_IDOMHTMLFORMELEMENT_IID {0x1f0c9e6a, 0x3b52, 0x47d8, {0xa4, 0x0e, 0x6c, 0x71, 0x2b, 0x95, 0xe8, 0x37}}
#define NS_IDOMHTMLINPUTELEMENT_IID {0x8b47d2c3, 0x05e1, 0x4f6a, {0xbd, 0x38, 0x92, 0x1a, 0x4c, 0x60, 0x7f, 0x19}}
#define NS_IDOMHTMLSELECTELEMENT_IID {0x26e9a4f1, 0xc873, 0x4d12, {0x85, 0x5b, 0xe7, 0x03, 0x9d, 0x3a, 0x61, 0xc8}}

// Attributes are matched without ASCII case; a missing one reads empty.
class nsIDOMHTMLFormElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLFORMELEMENT_IID)
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) = 0;
  // The input and select elements inside the form, in document order;
  // each answers nsIDOMHTMLInputElement or nsIDOMHTMLSelectElement.
  NS_IMETHOD GetElementCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetElementAt(uint32_t aIndex, nsISupports** aElement) = 0;
  NS_IMETHOD GetOwnerDocument(nsIDOMHTMLDocument** aDocument) = 0;
  // Submits the form as the user's click would: the "firstformsubmit"
  // services are made on the process's first submission, then every
  // "earlyformsubmit" observer hears it. Nothing goes to the network.
  NS_IMETHOD Submit() = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDOMHTMLFormElement, NS_IDOMHTMLFORMELEMENT_IID)

class nsIDOMHTMLInputElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLINPUTELEMENT_IID)
  // The "type" attribute in lower case; empty when there is none.
  NS_IMETHOD GetType(nsAString& aType) = 0;
  NS_IMETHOD GetName(nsAString& aName) = 0;
  // The current value: the "value" attribute until one was set.
  NS_IMETHOD GetValue(nsAString& aValue) = 0;
  NS_IMETHOD SetValue(const nsAString& aValue) = 0;
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  NS_IMETHOD HasAttribute(const nsAString& aName, PRBool* aHas) = 0;
  // The form it is inside; null when none.
  NS_IMETHOD GetForm(nsIDOMHTMLFormElement** aForm) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDOMHTMLInputElement, NS_IDOMHTMLINPUTELEMENT_IID)

class nsIDOMHTMLSelectElement : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLSELECTELEMENT_IID)
  NS_IMETHOD GetName(nsAString& aName) = 0;
  NS_IMETHOD GetLength(uint32_t* aLength) = 0;
  // An option's value is its "value" attribute, else its text; its text
  // has its white space collapsed and trimmed.
  NS_IMETHOD GetOptionValue(uint32_t aIndex, nsAString& aValue) = 0;
  NS_IMETHOD GetOptionText(uint32_t aIndex, nsAString& aText) = 0;
  // The last option marked "selected", else the first; -1 without options.
  NS_IMETHOD GetSelectedIndex(int32_t* aIndex) = 0;
  // An index outside the options gives NS_ERROR_INVALID_ARG.
  NS_IMETHOD SetSelectedIndex(int32_t aIndex) = 0;
  NS_IMETHOD GetAttribute(const nsAString& aName, nsAString& aValue) = 0;
  NS_IMETHOD GetForm(nsIDOMHTMLFormElement** aForm) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDOMHTMLSelectElement, NS_IDOMHTMLSELECTELEMENT_IID)
