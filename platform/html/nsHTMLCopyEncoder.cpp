/*
 * Turns a stored HTML selection into well-formed HTML by parsing it as a fragment into a
 * serializer that writes straight to the caller's string; Init must have succeeded first.
 */
#include "nsHTMLCopyEncoder.h"

#include "nsHTMLSerializer.h"
#include "nsParser.h"

NS_IMPL_ISUPPORTS(nsHTMLCopyEncoder, nsIDocumentEncoder)

NS_IMETHODIMP nsHTMLCopyEncoder::Init(const nsACString& aMimeType, uint32_t aFlags) {
  if (!EqualsIgnoreCase(aMimeType, nsCString("text/html"))) return NS_ERROR_INVALID_ARG;
  mInitialized = true;
  mFlags = aFlags;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLCopyEncoder::SetSelection(const nsAString& aSelectionHTML) {
  mSelection = aSelectionHTML;
  return NS_OK;
}

NS_IMETHODIMP nsHTMLCopyEncoder::EncodeToString(nsAString& aOutput) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  // Cleared before the empty check, so an empty selection gives an empty string and NS_OK.
  aOutput.clear();
  if (mSelection.empty()) return NS_OK;
  nsCOMPtr<nsIParser> parser = new nsParser();
  nsCOMPtr<nsIContentSink> sink = new nsHTMLSerializer(&aOutput);
  parser->SetContentSink(sink);
  return parser->Parse(mSelection, nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_fragment);
}
