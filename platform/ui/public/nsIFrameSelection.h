// What the user selected in a frame's page (a window's "messagepane"): the
// headless build has no DOM, so a selection is kept as the HTML it covers
// and its text. Both empty when nothing is selected; a new load clears it.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IFRAMESELECTION_IID {0x5b0d9e27, 0x73c4, 0x4f1a, {0x9e, 0x8b, 0x21, 0x6f, 0xd4, 0x03, 0xa5, 0x7c}}

class nsIFrameSelection : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IFRAMESELECTION_IID)
  NS_IMETHOD SetSelection(const nsAString& aHTML, const nsAString& aText) = 0;
  NS_IMETHOD GetSelectionHTML(nsAString& aHTML) = 0;
  NS_IMETHOD GetSelectionText(nsAString& aText) = 0;
};
