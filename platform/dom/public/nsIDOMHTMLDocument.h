// A page loaded into a window: its element tree as the HTML parser built
// it, the forms in document order and the documents of its frames. The
// headless build has no layout and runs no script.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIDOMHTMLFormElement;
class nsIDocShell;

#define NS_IDOMHTMLDOCUMENT_IID {0x5d3b2a1e, 0x7c44, 0x4e0b, {0x9a, 0x61, 0x0f, 0x2c, 0x88, 0x13, 0xd4, 0x5b}}

class nsIDOMHTMLDocument : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IDOMHTMLDOCUMENT_IID)
  // The URI the page was loaded under (UTF-8).
  NS_IMETHOD GetURL(nsACString& aURL) = 0;
  NS_IMETHOD GetFormCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetFormAt(uint32_t aIndex, nsIDOMHTMLFormElement** aForm) = 0;
  // Frames ("iframe" or "frame" with a "srcdoc" page), in document order.
  NS_IMETHOD GetFrameCount(uint32_t* aCount) = 0;
  NS_IMETHOD GetFrameAt(uint32_t aIndex, nsIDOMHTMLDocument** aFrame) = 0;
  // The docshell the page is shown in; null when none (or for a frame's
  // page, its page's).
  NS_IMETHOD GetContainer(nsIDocShell** aDocShell) = 0;
  // The text of the text nodes before aElement (one of this document's
  // form fields), back to the previous input, select or textarea, without
  // the content of "script" elements; at most the last aMaxLength
  // characters of it.
  NS_IMETHOD GetTextBefore(nsISupports* aElement, uint32_t aMaxLength, nsAString& aText) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIDOMHTMLDocument, NS_IDOMHTMLDOCUMENT_IID)
