// The directory service. Lookup order for a key: values set with Set()
// (and persistent answers cached from providers), then registered
// providers newest first, then the providers named in the category
// "xpcom-directory-providers" (created on the first miss after their
// entry appears), then the built-in keys, which derive from "ProfD" and
// "XCurProcD" as set by the start-up. Any thread; providers are called
// without the lock held.
#pragma once
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDirectoryService.h"

class nsDirectoryService final : public nsIDirectoryService,
                                 public nsIProperties,
                                 public nsIDirectoryServiceProvider2 {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD Init() override;
  NS_IMETHOD RegisterProvider(nsIDirectoryServiceProvider* aProvider) override;
  NS_IMETHOD UnregisterProvider(nsIDirectoryServiceProvider* aProvider) override;

  NS_IMETHOD Get(const char* aProp, REFNSIID aIID, void** aResult) override;
  NS_IMETHOD Set(const char* aProp, nsISupports* aValue) override;
  NS_IMETHOD Has(const char* aProp, PRBool* aResult) override;
  NS_IMETHOD Undefine(const char* aProp) override;

  // The built-in keys.
  NS_IMETHOD GetFile(const char* aProp, PRBool* aPersistent, nsIFile** aResult) override;
  NS_IMETHOD GetFiles(const char* aProp, nsISimpleEnumerator** aResult) override;

 private:
  ~nsDirectoryService() override = default;
  std::vector<nsCOMPtr<nsIDirectoryServiceProvider>> SnapshotProviders();
  nsresult GetStoredFile(const char* aProp, nsIFile** aResult);

  std::mutex mLock;  // Protects mValues, mProviders, mCategoryProviders, mLoadedEntries.
  std::map<std::string, nsCOMPtr<nsISupports>> mValues;
  std::vector<nsCOMPtr<nsIDirectoryServiceProvider>> mProviders;
  std::vector<nsCOMPtr<nsIDirectoryServiceProvider>> mCategoryProviders;
  std::set<std::string> mLoadedEntries;
};
