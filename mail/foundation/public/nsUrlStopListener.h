// Waits for a URL: remembers that it stopped and with what status, for
// callers that spin the event loop until then (drivers, benchmarks).
#pragma once

#include "nsIUrlListener.h"

class nsUrlStopListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI* aUrl) override;
  NS_IMETHOD OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) override;
  bool mDone = false;
  nsresult mStatus = NS_OK;

 private:
  ~nsUrlStopListener() = default;
};
