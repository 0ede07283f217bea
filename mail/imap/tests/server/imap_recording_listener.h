// A URL listener that keeps every stop status it hears, in order; shared
// by the server's tests and the imap-url driver.
#pragma once
#include <vector>
#include "nsIUrlListener.h"

// One copy per file that includes it.
namespace {
class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    stops.push_back(aStatus);
    return NS_OK;
  }
  std::vector<nsresult> stops;

 private:
  ~RecordingUrlListener() = default;
};
NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)
}  // namespace
