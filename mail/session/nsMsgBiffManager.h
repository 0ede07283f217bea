// Checks servers for new mail at their intervals: one entry per server,
// kept sorted by next check, and one one-shot timer for the earliest.
#pragma once

#include <cstdint>
#include <vector>
#include <prlog.h>
#include "nsCOMPtr.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgBiffManager.h"
#include "nsIMsgIncomingServer.h"
#include "nsITimer.h"
#include "nsIWeakReference.h"

#define NS_MSGBIFFMANAGER_CID {0x71f7a1f3, 0xb11f, 0x4eb3, {0xa0, 0x25, 0x61, 0x71, 0x72, 0x3e, 0xcc, 0xf5}}
#define NS_STATUSBARBIFFMANAGER_CONTRACTID "@zoduvid.ezu/messenger/statusBarBiffManager;1"

struct nsBiffEntry {
  nsCOMPtr<nsIMsgIncomingServer> server;
  int64_t nextBiffTime;  // microseconds since 1970
};

// The "MsgBiff" log.
PRLogModuleInfo* BiffLogModule();

class nsMsgBiffManager final : public nsIMsgBiffManager,
                               public nsIIncomingServerListener,
                               public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init() override;
  NS_IMETHOD AddServerBiff(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD RemoveServerBiff(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD ReservedSucceeds1() override;
  NS_IMETHOD ReservedSucceeds2() override;
  NS_IMETHOD Shutdown() override;
  NS_IMETHOD OnServerLoaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD OnServerUnloaded(nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD OnServerChanged(nsIMsgIncomingServer* aServer) override;

  // Longest delay the timer is armed for; a later check re-arms on waking.
  static const uint32_t kMaxTimerDelayMs = 0x7FFFFFFF;
  static const int64_t kOverdueDelayUs = 30000000;

  // For tests: the entries in their order.
  const std::vector<nsBiffEntry>& Entries() const { return mBiffArray; }

 private:
  ~nsMsgBiffManager();
  static void OnBiffTimer(nsITimer* aTimer, void* aClosure);
  int32_t FindServer(nsIMsgIncomingServer* aServer) const;
  void AddBiffEntry(nsBiffEntry&& aEntry);
  nsresult SetNextBiffTime(nsBiffEntry& aEntry, int64_t aCurrentTime);
  void SetupNextBiff();
  void PerformBiff();

  std::vector<nsBiffEntry> mBiffArray;
  nsCOMPtr<nsITimer> mBiffTimer;
  bool mInited = false;
  bool mHaveShutdown = false;
};
