// The "ssl" (TLS from the first byte) and "starttls" (plain text until
// nsISSLSocketControl::StartTLS) socket layers.
#pragma once
#include "nsISocketProvider.h"
#include "nsNSSSocketInfo.h"

class nsSSLSocketProvider : public nsISocketProvider {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSISOCKETPROVIDER
  explicit nsSSLSocketProvider(nsNSSSocketInfo::Mode aMode = nsNSSSocketInfo::Mode::kTLSNow) : mMode(aMode) {}

 protected:
  virtual ~nsSSLSocketProvider() = default;

 private:
  const nsNSSSocketInfo::Mode mMode;
};

class nsTLSSocketProvider final : public nsSSLSocketProvider {
 public:
  nsTLSSocketProvider() : nsSSLSocketProvider(nsNSSSocketInfo::Mode::kTLSLater) {}
};
