// Told when a mail or news URL starts and when it stops, once each.
#pragma once

#include "nsISupports.h"

class nsIURI;

#define NS_IURLLISTENER_IID {0x47618220, 0xd008, 0x11d2, {0x80, 0x69, 0x00, 0x60, 0x08, 0x12, 0x8c, 0x4e}}

class nsIUrlListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IURLLISTENER_IID)
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) = 0;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) = 0;
};

#define NS_DECL_NSIURLLISTENER                           \
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override; \
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
