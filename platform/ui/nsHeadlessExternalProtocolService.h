// The headless external protocol service
// ("@zoduvid.ezu/uriloader/external-protocol-service;1"); see
// nsIExternalProtocolService.h. LoadUrl records the URI and starts nothing.
//
// Test use: nsHeadlessExternalProtocolService::Get()->TakeLoadLog().
#pragma once
#include <vector>
#include "nsIExternalProtocolService.h"
#include "nsIURI.h"

class nsHeadlessExternalProtocolService final : public nsIExternalProtocolService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ExternalProtocolHandlerExists(const char* aProtocolScheme, PRBool* aHandlerExists) override;
  NS_IMETHOD IsExposedProtocol(const char* aProtocolScheme, PRBool* aResult) override;
  NS_IMETHOD LoadUrl(nsIURI* aURL) override;

  static already_AddRefed<nsHeadlessExternalProtocolService> GetSingleton();
  // Adds no reference and creates nothing: null before the first GetSingleton and after
  // ReleaseSingleton.
  static nsHeadlessExternalProtocolService* Get() { return sInstance; }
  // Drops the service's reference to itself; does nothing if there is no instance.
  static void ReleaseSingleton();
  // Returns the URIs in the order LoadUrl received them and starts an empty log.
  std::vector<nsCOMPtr<nsIURI>> TakeLoadLog();

 private:
  // Private, so instances come only from GetSingleton.
  nsHeadlessExternalProtocolService() = default;
  ~nsHeadlessExternalProtocolService() override = default;
  static nsHeadlessExternalProtocolService* sInstance;
  // Grows with every LoadUrl until taken, as it has no limit.
  std::vector<nsCOMPtr<nsIURI>> mLoadLog;
};
