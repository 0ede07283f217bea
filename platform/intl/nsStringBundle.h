// "@zoduvid.ezu/intl/stringbundle;1": the bundle service and its bundles.
// Bundles load their file on first lookup and are then read-only, so one
// bundle may be shared by threads; the load is guarded by a lock.
#pragma once
#include <map>
#include <mutex>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIStringBundle.h"

class nsStringBundle final : public nsIStringBundle {
 public:
  NS_DECL_ISUPPORTS
  // aPath: the file; aURL: for logging.
  nsStringBundle(const nsACString& aURL, const nsACString& aPath);
  NS_IMETHOD GetStringFromID(int32_t aID, PRUnichar** aResult) override;
  NS_IMETHOD GetStringFromName(const PRUnichar* aName, PRUnichar** aResult) override;
  NS_IMETHOD FormatStringFromID(int32_t aID, const PRUnichar** aParams, uint32_t aLength,
                                PRUnichar** aResult) override;
  NS_IMETHOD FormatStringFromName(const PRUnichar* aName, const PRUnichar** aParams, uint32_t aLength,
                                  PRUnichar** aResult) override;
  NS_IMETHOD GetSimpleEnumeration(nsISimpleEnumerator** aResult) override;

  // Parses properties text (UTF-8) into key/value pairs in file order.
  static void ParseProperties(const nsACString& aText, std::vector<std::pair<nsCString, nsString>>& aEntries);
  // Replaces %S, %N$S and %% in aFormat.
  static nsString Format(const nsAString& aFormat, const PRUnichar** aParams, uint32_t aLength);

 private:
  ~nsStringBundle() override = default;
  nsresult Load();
  nsresult Lookup(const nsACString& aKey, nsString& aValue);
  nsCString mURL;
  nsCString mPath;
  std::mutex mLock;  // Protects the load (mLoaded, mLoadResult, the tables).
  bool mLoaded = false;
  nsresult mLoadResult = NS_OK;
  std::vector<std::pair<nsCString, nsString>> mEntries;
  std::map<nsCString, size_t> mIndex;
};

class nsStringBundleService final : public nsIStringBundleService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateBundle(const char* aURLSpec, nsIStringBundle** aResult) override;
  NS_IMETHOD FormatStatusMessage(nsresult aStatus, const PRUnichar* aStatusArg, PRUnichar** aResult) override;
  NS_IMETHOD FlushBundles() override;

 private:
  ~nsStringBundleService() override = default;
  std::mutex mLock;  // Protects mCache.
  std::map<nsCString, nsCOMPtr<nsIStringBundle>> mCache;
};
