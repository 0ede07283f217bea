/*
 * Answers string keys with file locations or other stored objects. Get tries the stored values,
 * then a snapshot of the providers, then the service's own GetFile, and stops at the first answer.
 * The tables are shared under mLock; lookups copy what they need while holding it and release it
 * before calling providers, the category manager or Clone. Stored files are cloned on the way in
 * and on the way out, so callers work on their own objects.
 */
#include "nsDirectoryService.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsILocalFile.h"
#include "nsISupportsPrimitives.h"
#include "nsLog.h"

TW_LAZY_LOG_MODULE(DirLog, "nsDirectoryService")

NS_IMPL_ISUPPORTS(nsDirectoryService, nsIDirectoryService, nsIProperties, nsIDirectoryServiceProvider,
                  nsIDirectoryServiceProvider2)

NS_IMETHODIMP nsDirectoryService::Init() { return NS_OK; }

NS_IMETHODIMP nsDirectoryService::RegisterProvider(nsIDirectoryServiceProvider* aProvider) {
  NS_ENSURE_ARG_POINTER(aProvider);
  std::lock_guard<std::mutex> guard(mLock);
  mProviders.emplace_back(aProvider);
  return NS_OK;
}

// Removes one registration, the oldest, so a provider registered twice stays in the list once.
// Providers that came from the category are not searched.
NS_IMETHODIMP nsDirectoryService::UnregisterProvider(nsIDirectoryServiceProvider* aProvider) {
  NS_ENSURE_ARG_POINTER(aProvider);
  std::lock_guard<std::mutex> guard(mLock);
  for (auto it = mProviders.begin(); it != mProviders.end(); ++it) {
    if (it->get() == aProvider) {
      mProviders.erase(it);
      return NS_OK;
    }
  }
  return NS_ERROR_FAILURE;
}

// Returns owning references, so a provider unregistered during a lookup stays alive and may still
// be asked. New category entries are gathered first, then created, then the combined list is
// copied under the lock.
std::vector<nsCOMPtr<nsIDirectoryServiceProvider>> nsDirectoryService::SnapshotProviders() {
  // Pick up category entries added since the last miss.
  std::vector<std::pair<std::string, std::string>> fresh;
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (catman && NS_SUCCEEDED(catman->EnumerateCategory(NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY, getter_AddRefs(entries))) &&
      entries) {
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) break;
      nsCOMPtr<nsISupportsCString> name = do_QueryInterface(item);
      if (!name) continue;
      nsCString entry;
      name->GetData(entry);
      {
        std::lock_guard<std::mutex> guard(mLock);
        // Entries handled by an earlier snapshot are skipped, so their providers are not added
        // again.
        if (mLoadedEntries.count(entry)) continue;
      }
      nsCString contract;
      if (NS_FAILED(catman->GetCategoryEntry(NS_XPCOM_DIRECTORY_PROVIDER_CATEGORY, entry.get(), getter_Copies(contract))))
        continue;
      fresh.emplace_back(entry, contract);
    }
  }
  for (auto& [entry, contract] : fresh) {
    nsresult rv;
    // Created without the lock: a provider may call back into this service while starting, and
    // std::mutex cannot be locked twice by one thread.
    nsCOMPtr<nsIDirectoryServiceProvider> provider = do_GetService(contract.c_str(), &rv);
    PR_LOG(DirLog(), PR_LOG_DEBUG, ("provider %s (%s): 0x%08x", entry.c_str(), contract.c_str(), rv));
    std::lock_guard<std::mutex> guard(mLock);
    // Recorded even when creation failed, so a broken entry is not retried on later lookups.
    mLoadedEntries.insert(entry);
    if (provider) mCategoryProviders.push_back(provider);
  }
  std::lock_guard<std::mutex> guard(mLock);
  // Reversed, so the newest registration is asked first and can override older ones; category
  // providers follow in the order they were loaded.
  std::vector<nsCOMPtr<nsIDirectoryServiceProvider>> all(mProviders.rbegin(), mProviders.rend());
  all.insert(all.end(), mCategoryProviders.begin(), mCategoryProviders.end());
  return all;
}

// Hands out a clone the caller owns. A stored value that is not a file fails just like a missing
// key.
nsresult nsDirectoryService::GetStoredFile(const char* aProp, nsIFile** aResult) {
  *aResult = nullptr;
  nsCOMPtr<nsISupports> value;
  {
    std::lock_guard<std::mutex> guard(mLock);
    auto it = mValues.find(aProp);
    if (it == mValues.end()) return NS_ERROR_FAILURE;
    value = it->second;
  }
  nsCOMPtr<nsIFile> file = do_QueryInterface(value);
  if (!file) return NS_ERROR_FAILURE;
  return file->Clone(aResult);
}

NS_IMETHODIMP nsDirectoryService::Get(const char* aProp, REFNSIID aIID, void** aResult) {
  NS_ENSURE_ARG_POINTER(aProp);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;

  // Lists come from providers alone: the first non-null list wins, lists are not merged, and
  // stored values are not consulted.
  if (aIID.Equals(NS_GET_IID(nsISimpleEnumerator))) {
    for (auto& provider : SnapshotProviders()) {
      nsCOMPtr<nsIDirectoryServiceProvider2> lister = do_QueryInterface(provider);
      nsCOMPtr<nsISimpleEnumerator> list;
      if (lister && NS_SUCCEEDED(lister->GetFiles(aProp, getter_AddRefs(list))) && list)
        return list->QueryInterface(aIID, aResult);
    }
    return NS_ERROR_FAILURE;
  }

  // A value that is not a file is handed out as it is.
  {
    nsCOMPtr<nsISupports> value;
    {
      std::lock_guard<std::mutex> guard(mLock);
      auto it = mValues.find(aProp);
      if (it != mValues.end()) value = it->second;
    }
    if (value) {
      nsCOMPtr<nsIFile> file = do_QueryInterface(value);
      if (!file) return value->QueryInterface(aIID, aResult);
    }
  }

  // Files are cloned so a caller's Append() cannot change the stored value.
  nsCOMPtr<nsIFile> found;
  if (NS_FAILED(GetStoredFile(aProp, getter_AddRefs(found)))) {
    for (auto& provider : SnapshotProviders()) {
      PRBool persistent = PR_FALSE;
      nsCOMPtr<nsIFile> file;
      if (NS_FAILED(provider->GetFile(aProp, &persistent, getter_AddRefs(file))) || !file) continue;
      // A persistent answer is stored as a separate clone, so later lookups end at GetStoredFile
      // until Set or Undefine changes the key. Other answers are asked for again next time.
      if (persistent) {
        nsCOMPtr<nsIFile> cached;
        file->Clone(getter_AddRefs(cached));
        std::lock_guard<std::mutex> guard(mLock);
        mValues[aProp] = cached;
      }
      found = file;
      break;
    }
  }
  // The built-in answer is not cached, so a key derived from a base directory follows a later Set
  // of that base.
  if (!found) {
    PRBool persistent = PR_FALSE;
    GetFile(aProp, &persistent, getter_AddRefs(found));
  }
  if (!found) {
    PR_LOG(DirLog(), PR_LOG_DEBUG, ("no location for %s", aProp));
    return NS_ERROR_FAILURE;
  }
  return found->QueryInterface(aIID, aResult);
}

// A file is stored as a clone, so later changes to aValue do not reach the table; other objects
// are kept by reference. An earlier value for the key is replaced.
NS_IMETHODIMP nsDirectoryService::Set(const char* aProp, nsISupports* aValue) {
  NS_ENSURE_ARG_POINTER(aProp);
  NS_ENSURE_ARG_POINTER(aValue);
  nsCOMPtr<nsISupports> stored = aValue;
  nsCOMPtr<nsIFile> file = do_QueryInterface(aValue);
  if (file) {
    nsCOMPtr<nsIFile> copy;
    nsresult rv = file->Clone(getter_AddRefs(copy));
    NS_ENSURE_SUCCESS(rv, rv);
    stored = copy;
  }
  std::lock_guard<std::mutex> guard(mLock);
  mValues[aProp] = stored;
  return NS_OK;
}

// Runs a full Get, which may create category providers and cache a persistent answer. The second
// check finds stored values that are not files.
NS_IMETHODIMP nsDirectoryService::Has(const char* aProp, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aProp);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIFile> file;
  *aResult = NS_SUCCEEDED(Get(aProp, NS_GET_IID(nsIFile), getter_AddRefs(file))) && file;
  if (!*aResult) {
    std::lock_guard<std::mutex> guard(mLock);
    *aResult = mValues.count(aProp) != 0;
  }
  return NS_OK;
}

// Drops a stored or cached value; providers and built-in keys may still answer the same key
// afterwards.
NS_IMETHODIMP nsDirectoryService::Undefine(const char* aProp) {
  NS_ENSURE_ARG_POINTER(aProp);
  std::lock_guard<std::mutex> guard(mLock);
  return mValues.erase(aProp) ? NS_OK : NS_ERROR_FAILURE;
}

namespace {
nsresult FileFor(const nsACString& aPath, nsIFile** aResult) {
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = NS_NewNativeLocalFile(aPath, PR_TRUE, getter_AddRefs(file));
  NS_ENSURE_SUCCESS(rv, rv);
  file.forget(aResult);
  return NS_OK;
}

// A HOME that is unset or not absolute is passed over for the password database. An empty result
// means neither gave a directory.
nsCString HomePath() {
  const char* home = getenv("HOME");
  if (home && *home == '/') return nsCString(home);
  struct passwd* pw = getpwuid(getuid());
  return pw && pw->pw_dir ? nsCString(pw->pw_dir) : nsCString();
}
}  // namespace

// aPersistent may be null here, and is set to false otherwise.
NS_IMETHODIMP nsDirectoryService::GetFile(const char* aProp, PRBool* aPersistent, nsIFile** aResult) {
  NS_ENSURE_ARG_POINTER(aProp);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (aPersistent) *aPersistent = PR_FALSE;

  if (!strcmp(aProp, NS_OS_TEMP_DIR)) {
    const char* tmp = getenv("TMPDIR");
    // A relative TMPDIR would be refused by NS_NewNativeLocalFile, so "/tmp" takes its place.
    return FileFor(nsCString(tmp && *tmp == '/' ? tmp : "/tmp"), aResult);
  }
  if (!strcmp(aProp, NS_OS_HOME_DIR)) {
    nsCString home = HomePath();
    return home.empty() ? NS_ERROR_FAILURE : FileFor(home, aResult);
  }

  struct Derived {
    const char* mKey;
    const char* mBase;
    const char* mRelative;  // null: the base itself
  };
  static const Derived kDerived[] = {
      {NS_OS_CURRENT_PROCESS_DIR, NS_XPCOM_CURRENT_PROCESS_DIR, nullptr},
      {NS_APP_DEFAULTS_50_DIR, NS_XPCOM_CURRENT_PROCESS_DIR, "defaults"},
      {NS_APP_PREF_DEFAULTS_50_DIR, NS_XPCOM_CURRENT_PROCESS_DIR, "defaults/pref"},
      {NS_APP_CHROME_DIR, NS_XPCOM_CURRENT_PROCESS_DIR, "chrome"},
      {NS_APP_MAIL_50_DIR, NS_APP_USER_PROFILE_50_DIR, "Mail"},
      {NS_APP_IMAP_MAIL_50_DIR, NS_APP_USER_PROFILE_50_DIR, "ImapMail"},
      {NS_APP_NEWS_50_DIR, NS_APP_USER_PROFILE_50_DIR, "News"},
      {NS_APP_PREFS_50_FILE, NS_APP_USER_PROFILE_50_DIR, "prefs.js"},
  };
  for (const Derived& d : kDerived) {
    if (strcmp(aProp, d.mKey)) continue;
    nsCOMPtr<nsIFile> base;
    // Bases are read from the stored values, without asking providers, so they must have been set
    // or cached first. The result is a clone, which is why it can be extended in place below.
    nsresult rv = GetStoredFile(d.mBase, getter_AddRefs(base));
    NS_ENSURE_SUCCESS(rv, rv);
    if (d.mRelative) {
      nsCOMPtr<nsILocalFile> local = do_QueryInterface(base);
      if (!local) return NS_ERROR_FAILURE;
      // local and base are the same object, so the append shows in base. A base of "/home/u/p"
      // with "Mail" gives "/home/u/p/Mail".
      rv = local->AppendRelativeNativePath(nsCString(d.mRelative));
      NS_ENSURE_SUCCESS(rv, rv);
    }
    base.forget(aResult);
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

// The service has no lists of its own; list requests through Get are answered by the providers.
NS_IMETHODIMP nsDirectoryService::GetFiles(const char* aProp, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  return NS_ERROR_FAILURE;
}
