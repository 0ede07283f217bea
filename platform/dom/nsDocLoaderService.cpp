// The document-loader service: loads handed-in pages into docshells and
// tells its web-progress listeners when each has loaded.
#include "nsDocLoaderService.h"

#include "nsDOMDocument.h"
#include "nsIDOMWindow.h"
#include "nsIDocShellDocument.h"
#include "nsIInterfaceRequestor.h"

namespace {

// What the listeners get as the web progress of one load: it leads to the
// docshell and the window the page went into.
class nsDocumentLoadProgress final : public nsIWebProgress, public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  explicit nsDocumentLoadProgress(nsIDocShell* aDocShell) : mDocShell(aDocShell) {}

  NS_IMETHOD AddProgressListener(nsIWebProgressListener*, uint32_t) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD RemoveProgressListener(nsIWebProgressListener*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    NS_ENSURE_ARG_POINTER(aResult);
    *aResult = nullptr;
    if (aIID.Equals(NS_GET_IID(nsIDocShell))) {
      NS_ADDREF(mDocShell);
      *aResult = static_cast<nsIDocShell*>(mDocShell);
      return NS_OK;
    }
    if (aIID.Equals(NS_GET_IID(nsIDOMWindow))) {
      nsCOMPtr<nsIDOMWindow> window;
      mDocShell->GetDOMWindow(getter_AddRefs(window));
      if (!window) return NS_ERROR_FAILURE;
      *aResult = window.forget().take();
      return NS_OK;
    }
    return QueryInterface(aIID, aResult);
  }

 private:
  ~nsDocumentLoadProgress() = default;
  nsCOMPtr<nsIDocShell> mDocShell;
};
NS_IMPL_ISUPPORTS(nsDocumentLoadProgress, nsIWebProgress, nsIInterfaceRequestor)

}  // namespace

NS_IMPL_ISUPPORTS(nsDocLoaderService, nsIDocumentLoader, nsIWebProgress)

NS_IMETHODIMP nsDocLoaderService::AddProgressListener(nsIWebProgressListener* aListener, uint32_t) {
  NS_ENSURE_ARG_POINTER(aListener);
  for (auto& held : mListeners)
    if (held.Is(aListener)) return NS_OK;
  Held entry;
  nsCOMPtr<nsISupportsWeakReference> weak = do_QueryInterface(aListener);
  if (weak) weak->GetWeakReference(getter_AddRefs(entry.mWeak));
  else entry.mStrong = aListener;
  entry.mRaw = aListener;
  mListeners.push_back(std::move(entry));
  return NS_OK;
}

NS_IMETHODIMP nsDocLoaderService::RemoveProgressListener(nsIWebProgressListener* aListener) {
  for (size_t i = 0; i < mListeners.size(); i++)
    if (mListeners[i].Is(aListener)) {
      mListeners.erase(mListeners.begin() + long(i));
      return NS_OK;
    }
  return NS_ERROR_FAILURE;
}

bool nsDocLoaderService::Held::Is(nsIWebProgressListener* aListener) const { return mRaw == aListener; }

NS_IMETHODIMP nsDocLoaderService::LoadDocument(nsIDocShell* aDocShell, const nsACString& aURL, const nsAString& aHTML,
                                               nsresult aStatus, nsIDOMHTMLDocument** aDocument) {
  NS_ENSURE_ARG_POINTER(aDocShell);
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(aDocShell);
  if (!shown) return NS_ERROR_INVALID_ARG;
  nsRefPtr<nsDOMDocument> document = new nsDOMDocument(aURL);
  nsresult rv = document->Parse(aHTML);
  if (NS_FAILED(rv)) return rv;
  document->SetContainer(aDocShell);
  shown->SetDocument(static_cast<nsIDOMHTMLDocument*>(document));

  nsCOMPtr<nsIWebProgress> progress = new nsDocumentLoadProgress(aDocShell);
  // A snapshot: listeners may come and go while they are told.
  std::vector<nsCOMPtr<nsIWebProgressListener>> listeners;
  for (auto& held : mListeners) {
    nsCOMPtr<nsIWebProgressListener> listener = held.mStrong;
    if (!listener && held.mWeak) listener = do_QueryReferent(held.mWeak);
    if (listener) listeners.push_back(listener);
  }
  for (auto& listener : listeners)
    listener->OnStateChange(progress, nullptr,
                            nsIWebProgressListener::STATE_STOP | nsIWebProgressListener::STATE_IS_DOCUMENT, aStatus);
  if (aDocument) NS_ADDREF(*aDocument = document);
  return NS_OK;
}
