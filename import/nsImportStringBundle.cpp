/*
 * Loads string bundles, wraps them for use from worker threads, and turns message IDs into text. A
 * caller gets a bundle from GetStringBundle, passes it through GetStringBundleProxy for work off
 * the main thread, and hands either object to GetStringByID or FormatWithName, which see the same
 * interface. A failed lookup isn't reported to the caller of those two; a placeholder naming the
 * ID takes the place of the text.
 */
#include "nsImportStringBundle.h"

#include <mutex>

#include "nsCOMPtr.h"
#include "nsMemory.h"
#include "nsProxyObject.h"
#include "nsServiceManagerUtils.h"

namespace {

// Each method forwards to the real bundle through CallOnTarget. The lambdas copy the pointers, not
// what they point at, so arguments and result slots must stay valid until the call has run.
class nsStringBundleProxy final : public nsIStringBundle, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  nsStringBundleProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD GetStringFromID(int32_t aID, PRUnichar** aResult) override {
    return CallOnTarget([=, this] { return mReal->GetStringFromID(aID, aResult); });
  }
  NS_IMETHOD GetStringFromName(const PRUnichar* aName, PRUnichar** aResult) override {
    return CallOnTarget([=, this] { return mReal->GetStringFromName(aName, aResult); });
  }
  NS_IMETHOD FormatStringFromID(int32_t aID, const PRUnichar** aParams, uint32_t aLength,
                                PRUnichar** aResult) override {
    return CallOnTarget([=, this] { return mReal->FormatStringFromID(aID, aParams, aLength, aResult); });
  }
  NS_IMETHOD FormatStringFromName(const PRUnichar* aName, const PRUnichar** aParams, uint32_t aLength,
                                  PRUnichar** aResult) override {
    return CallOnTarget([=, this] { return mReal->FormatStringFromName(aName, aParams, aLength, aResult); });
  }
  NS_IMETHOD GetSimpleEnumeration(nsISimpleEnumerator** aResult) override {
    return CallOnTarget([=, this] { return mReal->GetSimpleEnumeration(aResult); });
  }

 private:
  // The last reference to the proxy may go on a worker, so the real bundle is handed to
  // ReleaseOnTarget and not released here.
  ~nsStringBundleProxy() { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsIStringBundle> mReal;
};
NS_IMPL_ISUPPORTS(nsStringBundleProxy, nsIStringBundle)

void RegisterBundleProxy() {
  static std::once_flag sOnce;
  // Several threads may ask for their first proxy at once; call_once registers the class a single
  // time and makes the others wait.
  std::call_once(sOnce, [] {
    NS_RegisterProxyClass(NS_GET_IID(nsIStringBundle), NS_PROXY_CLASS_FACTORY(nsStringBundleProxy, nsIStringBundle));
  });
}

}  // namespace

nsresult nsImportStringBundle::GetStringBundle(const char* aURL, nsIStringBundle** aBundle) {
  if (!aBundle) return NS_ERROR_NULL_POINTER;
  *aBundle = nullptr;
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> service = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->CreateBundle(aURL, aBundle);
}

nsresult nsImportStringBundle::GetStringBundleProxy(nsIStringBundle* aBundle, nsIStringBundle** aProxy) {
  if (!aProxy) return NS_ERROR_NULL_POINTER;
  *aProxy = nullptr;
  if (!aBundle) return NS_ERROR_FAILURE;
  RegisterBundleProxy();
  return NS_GetProxyForObject(nullptr, NS_GET_IID(nsIStringBundle), aBundle, PROXY_SYNC | PROXY_ALWAYS,
                              reinterpret_cast<void**>(aProxy));
}

// With ID 2002 and no text to be had, the result is "[StringID 2002?]".
void nsImportStringBundle::GetStringByID(int32_t aID, nsIStringBundle* aBundle, nsString& aResult) {
  aResult.Truncate();
  if (aBundle) {
    PRUnichar* text = nullptr;
    if (NS_SUCCEEDED(aBundle->GetStringFromID(aID, &text)) && text) {
      aResult.Assign(text);
      NS_Free(text);
      return;
    }
  }
  aResult.AssignLiteral("[StringID ");
  aResult.AppendInt(aID);
  aResult.AppendLiteral("?]");
}

PRUnichar* nsImportStringBundle::GetStringByID(int32_t aID, nsIStringBundle* aBundle) {
  nsString text;
  GetStringByID(aID, aBundle, text);
  return NS_strdup(text.get());
}

// aResult is cleared before aName is read, so the two must be different strings.
void nsImportStringBundle::FormatWithName(int32_t aID, nsIStringBundle* aBundle, const nsString& aName,
                                          nsString& aResult) {
  aResult.Truncate();
  PRUnichar* text = nullptr;
  const PRUnichar* params[1] = {aName.get()};
  if (aBundle && NS_SUCCEEDED(aBundle->FormatStringFromID(aID, params, 1, &text)) && text) {
    aResult.Assign(text);
    NS_Free(text);
  } else {
    // The null bundle skips a second lookup and goes straight to the placeholder.
    GetStringByID(aID, nullptr, aResult);
  }
  aResult.Append(PRUnichar('\n'));
}
