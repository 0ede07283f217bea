#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDocumentLoader.h"
#include "nsIWeakReference.h"
#include "nsIWebProgress.h"

#define NS_DOCUMENTLOADER_SERVICE_CID {0x7b1d44e9, 0x90c2, 0x4b5f, {0xa8, 0x03, 0x2e, 0x6f, 0x51, 0xc7, 0x9d, 0x10}}

class nsDocLoaderService final : public nsIDocumentLoader, public nsIWebProgress {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadDocument(nsIDocShell* aDocShell, const nsACString& aURL, const nsAString& aHTML, nsresult aStatus,
                          nsIDOMHTMLDocument** aDocument) override;
  NS_IMETHOD AddProgressListener(nsIWebProgressListener* aListener, uint32_t aNotifyMask) override;
  NS_IMETHOD RemoveProgressListener(nsIWebProgressListener* aListener) override;

 private:
  ~nsDocLoaderService() = default;
  // Held weakly when the listener offers a weak reference.
  struct Held {
    nsCOMPtr<nsIWebProgressListener> mStrong;
    nsCOMPtr<nsIWeakReference> mWeak;
    nsIWebProgressListener* mRaw = nullptr;  // identity only
    bool Is(nsIWebProgressListener* aListener) const;
  };
  std::vector<Held> mListeners;
};
