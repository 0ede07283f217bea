/*
 * Turns a vCard the user opens into a new-card dialog by one of two routes. A link carries its
 * vCard inside the URL, so HandleContent cuts it out and goes straight to OpenNewCardDialog. A
 * vCard document is fetched again through a stream loader, and OnStreamComplete parses it, writes
 * it out as one text and escapes it before taking the same last step. The handler keeps no state
 * between calls: the window context travels with the load as its context argument.
 */
#include "nsAbContentHandler.h"

#include <strings.h>

#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbManager.h"
#include "nsIChannel.h"
#include "nsIDOMWindow.h"
#include "nsIIOService.h"
#include "nsIInterfaceRequestor.h"
#include "nsIMsgVCardService.h"
#include "nsIRequest.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ISUPPORTS2(nsAbContentHandler, nsIContentHandler, nsIStreamLoaderObserver)

namespace {

const char kDialogURL[] = "chrome://messenger/content/addressbook/abNewCardDialog.xul";
const char kDialogFeatures[] = "chrome,resizable=no,titlebar,modal,centerscreen";

}  // namespace

// Both routes end here. The manager builds the card from the escaped text, and a failure there is
// returned before any window is opened.
nsresult nsAbContentHandler::OpenNewCardDialog(nsISupports* aWindowContext, const char* aEscapedVCard) {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbCard> card;
  rv = manager->EscapedVCardToAbCard(aEscapedVCard, getter_AddRefs(card));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISupportsInterfacePointer> wrapper = do_CreateInstance(NS_SUPPORTS_INTERFACE_POINTER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // A window argument has to be an XPCOM object, so the card travels in an interface-pointer
  // wrapper; the IID records which interface the pointer is.
  wrapper->SetData(card);
  wrapper->SetDataIID(&NS_GET_IID(nsIAbCard));
  nsCOMPtr<nsIDOMWindow> parent;
  nsCOMPtr<nsIInterfaceRequestor> requestor = do_QueryInterface(aWindowContext);
  if (requestor) requestor->GetInterface(NS_GET_IID(nsIDOMWindow), getter_AddRefs(parent));
  // The context may hand out its window through GetInterface or be the window itself. If neither
  // holds, parent stays null and is passed on that way.
  if (!parent) parent = do_QueryInterface(aWindowContext);
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDOMWindow> dialog;
  return watcher->OpenWindow(parent, kDialogURL, "", kDialogFeatures, wrapper, getter_AddRefs(dialog));
}

NS_IMETHODIMP nsAbContentHandler::HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                                                nsIRequest* aRequest) {
  NS_ENSURE_ARG_POINTER(aRequest);
  nsresult rv;
  // Types are compared without regard to case, and a null type falls through both tests to the
  // refusal at the end.
  if (aContentType && !strcasecmp(aContentType, "application/x-addvcard")) {
    nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIURI> uri;
    rv = channel->GetURI(getter_AddRefs(uri));
    if (NS_FAILED(rv)) return rv;
    if (!uri) return NS_ERROR_FAILURE;
    nsCString path;
    rv = uri->GetPath(path);
    if (NS_FAILED(rv)) return rv;
    static const char kMark[] = "add?vcard=";
    // The mark is matched anywhere in the path. A link without it counts as handled and opens
    // nothing.
    int32_t at = path.Find(kMark);
    if (at < 0) return NS_OK;
    // The text after the mark is still escaped; the manager unescapes it
    // once, so "%2541" in a note stays "%41".
    nsCString escaped(path.substr(size_t(at) + sizeof(kMark) - 1));
    return OpenNewCardDialog(aWindowContext, escaped.get());
  }
  if (aContentType && !strcasecmp(aContentType, "text/x-vcard")) {
    nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest, &rv);
    if (NS_FAILED(rv)) return rv;
    // The channel is queried first, so a request of another kind is returned with an error and
    // left running. From here on the original load is over, even if a later step fails.
    aRequest->Cancel(NS_BINDING_ABORTED);
    nsCOMPtr<nsIURI> uri;
    rv = channel->GetURI(getter_AddRefs(uri));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIChannel> again;
    rv = io->NewChannelFromURI(uri, getter_AddRefs(again));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIStreamLoader> loader = do_CreateInstance(NS_STREAMLOADER_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = loader->Init(this);
    if (NS_FAILED(rv)) return rv;
    // The window context is given as the load's context, which is how OnStreamComplete gets it
    // back as aContext.
    return again->AsyncOpen(loader, aWindowContext);
  }
  return NS_ERROR_WONT_HANDLE_CONTENT;
}

NS_IMETHODIMP nsAbContentHandler::OnStreamComplete(nsIStreamLoader*, nsISupports* aContext, nsresult aStatus,
                                                   uint32_t aResultLength, const uint8_t* aResult) {
  NS_ENSURE_ARG_POINTER(aContext);
  if (NS_FAILED(aStatus)) return aStatus;
  nsresult rv;
  nsCOMPtr<nsIMsgVCardService> vcard = do_GetService(NS_MSGVCARDSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The loaded bytes carry their own length and need not end in NUL, so the length goes along with
  // the pointer.
  VObject* list = vcard->ParseVCard(reinterpret_cast<const char*>(aResult), aResultLength);
  if (!list) return NS_OK;
  size_t length = 0;
  char* text = vcard->WriteVObjects(nullptr, &length, list, false);
  // The parsed list is released before text is tested, so the out-of-memory return does not leak
  // it. The text itself is ours to free once it has been copied and escaped.
  vcard->FreeVObject(list);
  if (!text) return NS_ERROR_OUT_OF_MEMORY;
  // The manager takes escaped text: escape the written text once, so that
  // a "%41" in it is not read as "A".
  nsCString escaped;
  rv = MsgEscapeString(nsCString(text, length), 4, escaped);
  free(text);
  if (NS_FAILED(rv)) return rv;
  return OpenNewCardDialog(aContext, escaped.get());
}
