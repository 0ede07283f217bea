/*
 * Carries the sink and the message URI of a POP3 run; reference counting and all interfaces but
 * nsIPop3URL come from nsMsgMailNewsUrl.
 */
#include "nsPop3URL.h"

#include "nsMemory.h"

NS_IMPL_ADDREF_INHERITED(nsPop3URL, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(nsPop3URL, nsMsgMailNewsUrl)
NS_INTERFACE_MAP_BEGIN(nsPop3URL)
  NS_INTERFACE_MAP_ENTRY(nsIPop3URL)
NS_INTERFACE_MAP_END_INHERITING(nsMsgMailNewsUrl)

NS_IMETHODIMP nsPop3URL::GetPop3Sink(nsIPop3Sink** aSink) {
  if (aSink) NS_IF_ADDREF(*aSink = mSink);
  return NS_OK;
}

NS_IMETHODIMP nsPop3URL::SetPop3Sink(nsIPop3Sink* aSink) {
  // Null is ignored with NS_OK: a sink can be replaced, not cleared.
  if (aSink) mSink = aSink;
  return NS_OK;
}

NS_IMETHODIMP nsPop3URL::GetMessageUri(char** aUri) {
  // An unset URI fails just as a null aUri does.
  if (!aUri || mMessageUri.IsEmpty()) return NS_ERROR_NULL_POINTER;
  *aUri = ToNewCString(mMessageUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3URL::SetMessageUri(const char* aUri) {
  if (aUri) mMessageUri.Assign(aUri);
  return NS_OK;
}
