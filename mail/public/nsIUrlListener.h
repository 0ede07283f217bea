// Told when a mail or news URL starts and when it stops, once each.
#pragma once

#include "nsISupports.h"

class nsIURI;

#define NS_IURLLISTENER_IID {0xf2395a2e, 0x43da, 0x40b2, {0xb3, 0xc8, 0x30, 0x10, 0xaf, 0x47, 0x92, 0xae}}

class nsIUrlListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURLLISTENER_IID)
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) = 0;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) = 0;
};

#define NS_DECL_NSIURLLISTENER                           \
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override; \
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
