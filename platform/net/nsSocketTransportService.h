// The socket thread: one PR_Poll loop over every attached socket plus a
// pollable event that wakes it for posted work. Connects, TLS handshakes
// and the readiness callbacks of non-blocking streams run here; the
// callbacks themselves are dispatched to the stream user's target.
#pragma once
#include <prio.h>
#include <prthread.h>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIObserver.h"
#include "nsISocketTransport.h"

class nsSocketTransport;

class nsSocketTransportService final : public nsISocketTransportService, public nsIEventTarget, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateTransport(const char** aSocketTypes, uint32_t aTypeCount, const nsACString& aHost, int32_t aPort,
                             nsIProxyInfo* aProxyInfo, nsISocketTransport** aResult) override;
  NS_DECL_NSIEVENTTARGET
  NS_DECL_NSIOBSERVER

  NS_IMETHOD CloseAllSockets() override;

  static nsSocketTransportService* GetSingleton();  // added reference
  // Runs aWork on the socket thread (at once when called there with
  // aSync). Fails once the service is shut down.
  nsresult Post(std::function<void()> aWork, bool aSync = false);
  bool OnSocketThread() const;
  // Socket thread only: poll this transport until it detaches itself.
  void Attach(nsSocketTransport* aTransport);
  void Wake();

 private:
  nsSocketTransportService() = default;
  ~nsSocketTransportService();
  nsresult Init();
  void Shutdown();
  static void ThreadMain(void* aSelf);
  void Loop();

  PRThread* mThread = nullptr;
  PRFileDesc* mPollEvent = nullptr;
  std::mutex mLock;  // Protects mQueue and mShuttingDown.
  std::deque<std::function<void()>> mQueue;
  bool mShuttingDown = false;
  // Socket thread only.
  std::vector<nsRefPtr<nsSocketTransport>> mSockets;
};
