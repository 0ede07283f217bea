// The copy encoder: a selection, given as the HTML it covers, written
// back as well-formed HTML.
#pragma once
#include "nsIDocumentEncoder.h"

class nsHTMLCopyEncoder final : public nsIDocumentEncoder {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD Init(const nsACString& aMimeType, uint32_t aFlags) override;
  NS_IMETHOD SetSelection(const nsAString& aSelectionHTML) override;
  NS_IMETHOD EncodeToString(nsAString& aOutput) override;

 private:
  ~nsHTMLCopyEncoder() override = default;

  bool mInitialized = false;
  uint32_t mFlags = 0;
  nsString mSelection;
};
