// Two periodic clean-ups on one timer: the folders' retention settings,
// and old junk deleted from one junk folder a pass through a search.
#pragma once

#include <cstdint>
#include <prlog.h>
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgFolder.h"
#include "nsIMsgPurgeService.h"
#include "nsITimer.h"
#include "nsMsgSearchCore.h"

#define NS_MSGPURGESERVICE_CID {0x0e6b5a37, 0x6a0f, 0x4c8e, {0x9d, 0x3b, 0x52, 0x1e, 0x8f, 0x7c, 0x44, 0x91}}

// The "MsgPurge" log.
PRLogModuleInfo* PurgeLogModule();

class nsMsgPurgeService final : public nsIMsgPurgeService, public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init() override;
  NS_IMETHOD Shutdown() override;
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHeader, nsIMsgFolder* aFolder) override;
  NS_IMETHOD OnSearchDone(nsresult aStatus) override;
  NS_IMETHOD OnNewSearch() override;

  static const int32_t kDefaultMinDelayMinutes = 480;
  static const int32_t kDefaultTimerIntervalMinutes = 5;
  // Retention gets this much of a pass, in milliseconds.
  static const uint64_t kRetentionBudgetMs = 500;

  // For tests: runs a pass now.
  nsresult PerformPurge();
  int32_t MinDelayMinutes() const { return mMinDelayBetweenPurges; }
  int32_t TimerIntervalMinutes() const { return mPurgeTimerInterval; }

 private:
  ~nsMsgPurgeService();
  static void OnPurgeTimer(nsITimer* aTimer, void* aClosure);
  nsresult SetupNextPurge();
  nsresult SearchFolderToPurge(nsIMsgFolder* aFolder, int32_t aPurgeInterval);

  nsCOMPtr<nsITimer> mPurgeTimer;
  nsCOMPtr<nsIMsgSearchSession> mSearchSession;
  nsCOMPtr<nsIMsgFolder> mSearchFolder;
  nsCOMPtr<nsIMutableArray> mHdrsToDelete;
  int32_t mMinDelayBetweenPurges = kDefaultMinDelayMinutes;
  int32_t mPurgeTimerInterval = kDefaultTimerIntervalMinutes;
  bool mHaveShutdown = false;
};

// A folder purge time as the folder properties keep it (local time,
// "%a %b %d %H:%M:%S %Y"); 0 for an empty or unreadable text.
int64_t MsgParsePurgeTime(const nsACString& aText);
void MsgFormatPurgeTime(int64_t aTime, nsACString& aText);
