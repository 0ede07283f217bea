// Transports over an existing stream. Reads happen on the caller's thread
// (file reads do not block for long), so the "async" stream a transport
// hands out is always ready: AsyncWait answers at once through the target.
#pragma once
#include "nsCOMPtr.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsIStreamTransportService.h"

class nsStreamTransportService final : public nsIStreamTransportService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInputTransport(nsIInputStream* aStream, int64_t aStartOffset, int64_t aReadLimit,
                                  PRBool aCloseWhenDone, nsITransport** aResult) override;
  NS_IMETHOD CreateOutputTransport(nsIOutputStream* aStream, int64_t aStartOffset, int64_t aWriteLimit,
                                   PRBool aCloseWhenDone, nsITransport** aResult) override;
  nsStreamTransportService() = default;

 private:
  ~nsStreamTransportService() = default;
};
