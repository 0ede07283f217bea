/*
 * Logs requests to open a URI and keeps a list of content listeners for one shared loader object.
 * Listeners are held weakly where they allow it, so code that walks the list goes through Resolve
 * and must expect null. TakeOpenLog empties the log as it hands it over, so a second call returns
 * only what was opened since. NS_GetContentHandler uses none of this state: it checks a content
 * type and creates the handler whose contract ID ends in it.
 */
#include "nsHeadlessURILoader.h"

#include "nsComponentManagerUtils.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(URILoaderLog, "URILoader")

nsHeadlessURILoader* nsHeadlessURILoader::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsHeadlessURILoader, nsIURILoader)

already_AddRefed<nsHeadlessURILoader> nsHeadlessURILoader::GetSingleton() {
  if (!sInstance) {
    sInstance = new nsHeadlessURILoader();
    sInstance->AddRef();  // released by ReleaseSingleton at shutdown
  }
  sInstance->AddRef();
  return already_AddRefed<nsHeadlessURILoader>(sInstance);
}

void nsHeadlessURILoader::ReleaseSingleton() {
  nsHeadlessURILoader* loader = sInstance;
  if (!loader) return;
  // Cleared first, so code run by the destructors of dropped listeners gets null from Get() and
  // not a loader being emptied.
  sInstance = nullptr;
  loader->mListeners.clear();
  loader->mOpenLog.clear();
  loader->Release();
}

// Returns null once a weakly held listener has died.
nsCOMPtr<nsIURIContentListener> nsHeadlessURILoader::Resolve(const Entry& aEntry) {
  if (aEntry.strong) return aEntry.strong;
  nsCOMPtr<nsIURIContentListener> listener = do_QueryReferent(aEntry.weak);
  return listener;
}

NS_IMETHODIMP nsHeadlessURILoader::OpenURI(nsIChannel* aChannel, PRBool aIsContentPreferred,
                                           nsIInterfaceRequestor* aWindowContext) {
  NS_ENSURE_ARG_POINTER(aChannel);
  PR_LOG(URILoaderLog(), PR_LOG_DEBUG, ("OpenURI (%p)", static_cast<void*>(aChannel)));
  nsOpenURIRecord record;
  record.channel = aChannel;
  record.isContentPreferred = aIsContentPreferred;
  record.windowContext = aWindowContext;
  mOpenLog.push_back(std::move(record));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessURILoader::RegisterContentListener(nsIURIContentListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  for (auto it = mListeners.begin(); it != mListeners.end();) {
    nsCOMPtr<nsIURIContentListener> live = Resolve(*it);
    if (!live) {
      // erase returns the next position, so this branch must not advance the iterator itself. Dead
      // entries are pruned only here; the other methods pass over them.
      it = mListeners.erase(it);  // gone without unregistering
      continue;
    }
    if (live == aListener) return NS_OK;
    ++it;
  }
  Entry entry;
  entry.weak = do_GetWeakReference(aListener);
  // Without weak reference support the loader keeps the listener alive until it is unregistered or
  // ReleaseSingleton runs.
  if (!entry.weak) entry.strong = aListener;
  mListeners.push_back(std::move(entry));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessURILoader::UnRegisterContentListener(nsIURIContentListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  for (auto it = mListeners.begin(); it != mListeners.end(); ++it) {
    if (Resolve(*it) == aListener) {
      mListeners.erase(it);
      return NS_OK;
    }
  }
  // An unknown listener is not an error.
  return NS_OK;
}

std::vector<nsOpenURIRecord> nsHeadlessURILoader::TakeOpenLog() {
  std::vector<nsOpenURIRecord> log;
  log.swap(mOpenLog);
  return log;
}

std::vector<nsCOMPtr<nsIURIContentListener>> nsHeadlessURILoader::ContentListeners() {
  std::vector<nsCOMPtr<nsIURIContentListener>> out;
  for (const Entry& entry : mListeners)
    if (nsCOMPtr<nsIURIContentListener> live = Resolve(entry)) out.push_back(live);
  return out;
}

// A MIME type is token "/" token; anything else could reach into other
// contract IDs.
static bool IsContentType(const nsACString& aType) {
  size_t slash = aType.find('/');
  // The empty test comes first because size() - 1 would wrap. "/plain" fails with its slash at 0,
  // "text/" with its slash at 4, the last index.
  if (aType.IsEmpty() || slash == 0 || slash == aType.size() - 1) return false;
  bool sawSlash = false;
  for (char c : aType) {
    if (c == '/') {
      if (sawSlash) return false;
      sawSlash = true;
      continue;
    }
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '+' ||
              c == '.' || c == '_';
    // Parameters are refused too: "text/html; charset=utf-8" stops at the semicolon.
    if (!ok) return false;
  }
  return true;
}

nsresult NS_GetContentHandler(const nsACString& aContentType, nsIContentHandler** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // "x-application-newsgroup" style types have no slash.
  bool bare = !aContentType.IsEmpty() && aContentType.find('/') == std::string::npos &&
              IsContentType(nsCString(aContentType + "/x"));
  if (!bare && !IsContentType(aContentType)) return NS_ERROR_INVALID_ARG;
  nsCString contractID(NS_CONTENT_HANDLER_CONTRACTID_PREFIX);
  // The type is appended as given, with no change of case.
  contractID.Append(aContentType);
  nsresult rv = NS_OK;
  nsCOMPtr<nsIContentHandler> handler = do_CreateInstance(contractID.get(), &rv);
  if (NS_FAILED(rv)) return rv;
  handler.forget(aResult);
  return NS_OK;
}
