// The memory-only nsICacheService. Entries are shared by every session of
// a client id; all of it is guarded by one lock so protocol threads may
// use descriptors too.
#pragma once
#include <map>
#include <memory>
#include <mutex>
#include "nsICacheService.h"

struct nsMemoryCacheEntry;

class nsMemoryCacheService final : public nsICacheService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateSession(const char* aClientID, nsCacheStoragePolicy aStoragePolicy, PRBool aStreamBased,
                           nsICacheSession** aResult) override;
  NS_IMETHOD EvictEntries(nsCacheStoragePolicy aStoragePolicy) override;

  static nsMemoryCacheService* GetSingleton();  // added reference

  // Protects every entry table and entry.
  static std::mutex& Lock();
  using Table = std::map<nsCString, std::shared_ptr<nsMemoryCacheEntry>>;

 private:
  nsMemoryCacheService() = default;
  ~nsMemoryCacheService() = default;
  std::map<nsCString, std::shared_ptr<Table>> mClients;  // Protected by Lock().
};
