// nsIIOService; see nsIIOService.h. Main thread for the offline state
// (its notifications go to observers there); the rest from any thread.
#pragma once
#include <atomic>
#include "nsIIOService.h"

// The offline flag is the one piece of state in an instance; handlers are looked up anew for each
// request. Constructor and destructor are private, so instances come from GetSingleton and are
// managed by reference count.
class nsIOService final : public nsIIOService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetProtocolHandler(const char* aScheme, nsIProtocolHandler** aResult) override;
  NS_IMETHOD GetProtocolFlags(const char* aScheme, uint32_t* aFlags) override;
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI, nsIURI** aResult) override;
  NS_IMETHOD NewFileURI(nsIFile* aFile, nsIURI** aResult) override;
  NS_IMETHOD NewChannelFromURI(nsIURI* aURI, nsIChannel** aResult) override;
  NS_IMETHOD NewChannel(const nsACString& aSpec, const char* aOriginCharset, nsIURI* aBaseURI,
                        nsIChannel** aResult) override;
  NS_IMETHOD GetOffline(PRBool* aOffline) override;
  NS_IMETHOD SetOffline(PRBool aOffline) override;
  NS_IMETHOD AllowPort(int32_t aPort, const char* aScheme, PRBool* aResult) override;
  NS_IMETHOD ExtractScheme(const nsACString& aURLString, nsACString& aScheme) override;

  static nsIOService* GetSingleton();  // added reference

 private:
  nsIOService() = default;
  ~nsIOService() = default;
  // Atomic so that GetOffline can read it on another thread. SetOffline compares and stores in
  // separate steps, so it still depends on being called from one thread.
  std::atomic<bool> mOffline{false};
};
