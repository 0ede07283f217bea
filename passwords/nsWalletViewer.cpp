// The three bridges of the wallet's dialogs, module nsWalletViewerModule.
// Each asks the wallet service for every call.
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIWalletService.h"
#include "nsIWalletViewers.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsReadableUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsWalletModule.h"

namespace {

// Passes text between the wallet's dialogs and the wallet service through three small XPCOM
// objects. Their getters run through TextFromService and their setters through TextToService, and
// both helpers fetch the service again with WalletService, so the objects hold nothing but their
// reference counts. A service error reaches the dialog unchanged. The table and module at the end
// tie each class ID and contract ID to its generated constructor, and the classes can be created
// by ID only after the module has been registered.
already_AddRefed<nsIWalletService> WalletService(nsresult* aRv) {
  static const nsCID kWalletCID = NS_WALLETSERVICE_CID;
  nsCOMPtr<nsIWalletService> service = do_GetService(kWalletCID, aRv);
  return service.forget();
}

// ToNewUnicode allocates a copy that outlives aText. The caller owns it and must free it with the
// XPCOM allocator.
nsresult HandOut(const nsString& aText, PRUnichar** aValue) {
  *aValue = ToNewUnicode(aText);
  return *aValue ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

template <class Get>
nsresult TextFromService(PRUnichar** aValue, Get aGet) {
  // Checked before the first write through the pointer. From then on *aValue is null until HandOut
  // fills it, so a failed call leaves the caller nothing to free.
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = nullptr;
  nsresult rv;
  nsCOMPtr<nsIWalletService> service = WalletService(&rv);
  // A null service must not come back as success, so a success code in rv is replaced by
  // NS_ERROR_FAILURE.
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsString text;
  rv = aGet(service.get(), text);
  if (NS_FAILED(rv)) return rv;
  return HandOut(text, aValue);
}

template <class Set>
nsresult TextToService(const PRUnichar* aValue, Set aSet) {
  // Null is refused because nsString(aValue) below reads up to a terminator. An empty string is
  // valid and goes to the service.
  NS_ENSURE_ARG_POINTER(aValue);
  nsresult rv;
  nsCOMPtr<nsIWalletService> service = WalletService(&rv);
  if (!service) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return aSet(service.get(), nsString(aValue));
}

class nsWalletPreview final : public nsIWalletPreview {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetValue(const PRUnichar* aValue, nsIDOMWindow* aWindow) override {
    // TextToService makes the same check, but only after the window would have closed; checking
    // here leaves the dialog open on null.
    NS_ENSURE_ARG_POINTER(aValue);
    // The window closes before the service sees the results, so it is gone even when the service
    // then returns an error.
    if (aWindow) aWindow->Close();
    return TextToService(aValue, [](nsIWalletService* s, const nsString& t) { return s->SetPrefillResults(t); });
  }
  NS_IMETHOD GetPrefillValue(PRUnichar** aValue) override {
    return TextFromService(aValue, [](nsIWalletService* s, nsString& t) { return s->GetPrefillList(nullptr, t); });
  }

 private:
  ~nsWalletPreview() = default;
};
NS_IMPL_ISUPPORTS(nsWalletPreview, nsIWalletPreview)

class nsSignonViewer final : public nsISignonViewer {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetValue(const PRUnichar* aValue) override {
    // The text does not replace a list: it tells the service which entries to remove.
    return TextToService(aValue, [](nsIWalletService* s, const nsString& t) { return s->RemoveUrlListEntries(t); });
  }
  NS_IMETHOD GetNopreviewValue(PRUnichar** aValue) override {
    return TextFromService(aValue, [](nsIWalletService* s, nsString& t) { return s->GetNopreviewList(t); });
  }
  NS_IMETHOD GetNocaptureValue(PRUnichar** aValue) override {
    return TextFromService(aValue, [](nsIWalletService* s, nsString& t) { return s->GetNocaptureList(t); });
  }

 private:
  ~nsSignonViewer() = default;
};
NS_IMPL_ISUPPORTS(nsSignonViewer, nsISignonViewer)

class nsWalletEditor final : public nsIWalletEditor {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetValue(const PRUnichar* aValue) override {
    return TextToService(aValue, [](nsIWalletService* s, const nsString& t) { return s->SetEditorText(t); });
  }
  NS_IMETHOD GetValue(PRUnichar** aValue) override {
    return TextFromService(aValue, [](nsIWalletService* s, nsString& t) { return s->GetEditorText(t); });
  }

 private:
  ~nsWalletEditor() = default;
};
NS_IMPL_ISUPPORTS(nsWalletEditor, nsIWalletEditor)

NS_GENERIC_FACTORY_CONSTRUCTOR(nsWalletPreview)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSignonViewer)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsWalletEditor)

const nsModuleComponentInfo kViewerComponents[] = {
    {"WalletPreview World Component", NS_WALLETPREVIEW_CID, NS_WALLETPREVIEW_CONTRACTID, nsWalletPreviewConstructor,
     nullptr, nullptr},
    {"SignonViewer World Component", NS_SIGNONVIEWER_CID, NS_SIGNONVIEWER_CONTRACTID, nsSignonViewerConstructor,
     nullptr, nullptr},
    {"WalletEditor World Component", NS_WALLETEDITOR_CID, NS_WALLETEDITOR_CONTRACTID, nsWalletEditorConstructor,
     nullptr, nullptr},
};

const nsModuleInfo kViewerModule = {"nsWalletViewerModule", kViewerComponents, NS_MODULE_COUNT(kViewerComponents),
                                    nullptr};

}  // namespace

nsresult NS_RegisterWalletViewerModule() { return NS_RegisterStaticModule(kViewerModule); }
