// NSS for the whole program: opened read-write on the profile's database
// ("sql:" + the profile directory, created when missing) on first use, and
// shut down when the profile goes or XPCOM shuts down. The component is
// registered as "@zoduvid.ezu/psm;1": being able to get it means TLS and
// the crypto services are there.
#pragma once
#include <mutex>
#include "nsCOMPtr.h"
#include "nsIObserver.h"

#define NS_PSM_CONTRACTID "@zoduvid.ezu/psm;1"

class nsNSSComponent final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER

  static nsNSSComponent* GetSingleton();  // added reference
  // Callable from any thread; cheap once NSS runs.
  static nsresult EnsureInitialized();
  nsresult Init();

  // The shortest RSA or DH key a certificate may carry.
  static constexpr int32_t kMinKeyBits = 2048;

 private:
  nsNSSComponent() = default;
  ~nsNSSComponent() = default;
  nsresult InitNSS();
  void ShutdownNSS();

  std::mutex mLock;  // Protects mInitialized.
  bool mInitialized = false;
};
