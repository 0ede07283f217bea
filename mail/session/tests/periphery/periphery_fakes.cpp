/*
 * Supplies the out-of-line parts of the periphery fakes: reference counting and interface queries
 * for each class, and the whole of the fake channel. The channel loads nothing. It hands out the
 * URI and callbacks it was given, records the status it is cancelled with, and answers nearly all
 * else with NS_ERROR_NOT_IMPLEMENTED, so that code leaning on more of a channel gets an error.
 */
#include "periphery_fakes.h"

namespace periphery {
NS_IMPL_ISUPPORTS(RecordingSound, nsISound)
NS_IMPL_ISUPPORTS(FakeDOMWindow, nsIDOMWindow)
NS_IMPL_ISUPPORTS(RecordingWindowWatcher, nsIWindowWatcher)
NS_IMPL_ISUPPORTS(NewMailFolder, nsIMsgFolder)

NS_IMPL_ISUPPORTS(FakeChannel, nsIChannel, nsIRequest)
NS_IMETHODIMP FakeChannel::GetName(nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::IsPending(PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetStatus(nsresult*) { return NS_ERROR_NOT_IMPLEMENTED; }
// Only notes the status; a later call overwrites an earlier one.
NS_IMETHODIMP FakeChannel::Cancel(nsresult aStatus) {
  cancelled = aStatus;
  return NS_OK;
}
NS_IMETHODIMP FakeChannel::Suspend() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::Resume() { return NS_ERROR_NOT_IMPLEMENTED; }
// Succeeds with null, which tells the caller that the channel belongs to no load group, and is not
// an error.
NS_IMETHODIMP FakeChannel::GetLoadGroup(nsILoadGroup** aGroup) {
  *aGroup = nullptr;
  return NS_OK;
}
NS_IMETHODIMP FakeChannel::SetLoadGroup(nsILoadGroup*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetLoadFlags(nsLoadFlags*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetLoadFlags(nsLoadFlags) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetOriginalURI(nsIURI**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetOriginalURI(nsIURI*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetURI(nsIURI** aURI) {
  // The IF form allows for a channel built with a null URI; otherwise the caller gets its own
  // reference.
  NS_IF_ADDREF(*aURI = mURI);
  return NS_OK;
}
NS_IMETHODIMP FakeChannel::GetOwner(nsISupports**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetOwner(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
// Returns the public callbacks member, which a test assigns directly, since the setter below
// refuses.
NS_IMETHODIMP FakeChannel::GetNotificationCallbacks(nsIInterfaceRequestor** aCallbacks) {
  NS_IF_ADDREF(*aCallbacks = callbacks);
  return NS_OK;
}
NS_IMETHODIMP FakeChannel::SetNotificationCallbacks(nsIInterfaceRequestor*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetSecurityInfo(nsISupports**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetContentType(nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetContentType(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetContentCharset(nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetContentCharset(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::GetContentLength(int32_t*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::SetContentLength(int32_t) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP FakeChannel::Open(nsIInputStream**) { return NS_ERROR_NOT_IMPLEMENTED; }
// Refuses at once, so the listener is never called.
NS_IMETHODIMP FakeChannel::AsyncOpen(nsIStreamListener*, nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }


}  // namespace periphery
