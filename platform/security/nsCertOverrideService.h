// The store behind nsICertOverrideService.h. Loaded from the profile on
// first use; every change rewrites the file through a temporary and a
// rename, so a crash leaves the old list or the new one.
#pragma once
#include <map>
#include <mutex>
#include <string>
#include "nsICertOverrideService.h"

class nsCertOverrideService final : public nsICertOverrideService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD RememberValidityOverride(const nsACString& aHost, int32_t aPort, const nsACString& aFingerprint) override;
  NS_IMETHOD HasMatchingOverride(const nsACString& aHost, int32_t aPort, const nsACString& aFingerprint,
                                 PRBool* aResult) override;
  NS_IMETHOD ClearValidityOverride(const nsACString& aHost, int32_t aPort) override;

  static nsCertOverrideService* GetSingleton();  // added reference

  // One line of the file into aEntries; comments and lines that are no
  // entry are passed over. The file's text for aEntries.
  static void ReadLine(const nsACString& aLine, std::map<nsCString, nsCString>& aEntries);
  static std::string Serialize(const std::map<nsCString, nsCString>& aEntries);

 private:
  nsCertOverrideService() = default;
  ~nsCertOverrideService() = default;
  void LoadLocked();
  nsresult SaveLocked();
  static nsCString Key(const nsACString& aHost, int32_t aPort);

  std::mutex mLock;  // Protects mLoaded, mPath and mEntries.
  bool mLoaded = false;
  nsCString mPath;
  std::map<nsCString, nsCString> mEntries;  // "host:port" -> fingerprint
};
