/*
 * Implements the observer service: a map from topic name to the observers registered for it,
 * guarded by one mutex. Registration stores a strong or weak reference per entry, and notification
 * first turns the live entries into a list of strong references under the lock, then calls them
 * with the lock released. Observers registered under the topic "*" hear every notification. Dead
 * weak entries are removed only when their topic is next collected.
 */
#include <map>
#include <mutex>
#include <string>
#include <vector>
#include "nsIObserverService.h"
#include "nsIWeakReference.h"
#include "nsModule.h"
#include "nsXPCOMModules.h"

namespace {
// One registration. AddObserver sets either mStrong or mWeak, not both.
struct ObserverRef {
  nsCOMPtr<nsIObserver> mStrong;
  nsCOMPtr<nsIWeakReference> mWeak;
  nsISupports* mIdentity;  // for removal; never dereferenced
  // Returns an owned reference, or null once a weakly held observer is gone.
  already_AddRefed<nsIObserver> Get() const {
    if (mStrong) {
      nsCOMPtr<nsIObserver> o = mStrong;
      return o.forget();
    }
    nsCOMPtr<nsIObserver> o = do_QueryReferent(mWeak);
    return o.forget();
  }
};

class nsObserverService final : public nsIObserverService {
 public:
  NS_DECL_ISUPPORTS

  NS_IMETHOD AddObserver(nsIObserver* aObserver, const char* aTopic, PRBool aOwnsWeak) override {
    NS_ENSURE_ARG(aObserver && aTopic);
    ObserverRef ref;
    // An object may expose different pointers for different interfaces, but COM requires
    // QueryInterface to nsISupports to give the same one each time. That makes it the key for
    // removal.
    nsCOMPtr<nsISupports> identity = do_QueryInterface(aObserver);
    ref.mIdentity = identity;
    if (aOwnsWeak) ref.mWeak = do_GetWeakReference(aObserver);
    if (!ref.mWeak) ref.mStrong = aObserver;  // no weak support: hold it
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // Duplicates are kept: an observer added twice is notified twice and needs two removals.
    mTopics[aTopic].push_back(ref);
    return NS_OK;
  }

  NS_IMETHOD RemoveObserver(nsIObserver* aObserver, const char* aTopic) override {
    NS_ENSURE_ARG(aObserver && aTopic);
    nsCOMPtr<nsISupports> identity = do_QueryInterface(aObserver);
    std::vector<ObserverRef> dropped;  // released outside the lock
    std::lock_guard<std::recursive_mutex> guard(mLock);
    auto it = mTopics.find(aTopic);
    if (it == mTopics.end()) return NS_ERROR_FAILURE;
    auto& list = it->second;
    for (auto r = list.begin(); r != list.end(); ++r) {
      if (r->mIdentity == identity.get()) {
        // This copy keeps the observer alive through the erase. dropped is declared before guard,
        // so it is destroyed after the unlock, and an observer's destructor never runs under mLock
        // because of this removal.
        dropped.push_back(*r);
        list.erase(r);
        return NS_OK;
      }
    }
    return NS_ERROR_FAILURE;
  }

  NS_IMETHOD NotifyObservers(nsISupports* aSubject, const char* aTopic, const PRUnichar* aSomeData) override {
    NS_ENSURE_ARG(aTopic);
    // The strong references keep each target alive during the calls, and observers may add or
    // remove registrations from Observe. Such changes affect the next notification: an observer
    // removed midway is still called if it is in this list.
    std::vector<nsCOMPtr<nsIObserver>> targets;
    {
      std::lock_guard<std::recursive_mutex> guard(mLock);
      CollectLive(aTopic, targets);
      // Wildcard observers come after the topic's own and receive the real topic, not "*".
      CollectLive("*", targets);
    }
    for (auto& o : targets) o->Observe(aSubject, aTopic, aSomeData);
    return NS_OK;
  }

  NS_IMETHOD EnumerateObservers(const char* aTopic, nsISimpleEnumerator** aResult) override {
    NS_ENSURE_ARG(aTopic && aResult);
    std::vector<nsCOMPtr<nsIObserver>> targets;
    {
      std::lock_guard<std::recursive_mutex> guard(mLock);
      CollectLive(aTopic, targets);
    }
    std::vector<nsCOMPtr<nsISupports>> items(targets.begin(), targets.end());
    return NS_NewArrayEnumerator(aResult, items);
  }

 private:
  ~nsObserverService() override = default;
  // Drops dead weak entries as it goes.
  void CollectLive(const char* aTopic, std::vector<nsCOMPtr<nsIObserver>>& aOut) {
    auto it = mTopics.find(aTopic);
    if (it == mTopics.end()) return;
    auto& list = it->second;
    for (auto r = list.begin(); r != list.end();) {
      nsCOMPtr<nsIObserver> o = r->Get();
      if (!o) {
        // erase returns the next entry, so r advances only when an entry is kept.
        r = list.erase(r);
        continue;
      }
      aOut.push_back(o);
      ++r;
    }
  }
  std::recursive_mutex mLock;  // Protects mTopics.
  std::map<std::string, std::vector<ObserverRef>> mTopics;
};

NS_IMPL_ISUPPORTS(nsObserverService, nsIObserverService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsObserverService)
}  // namespace

const nsModuleComponentInfo kObserverServiceComponent = {
    "Observer Service", {0xd07f5195, 0xe3d1, 0x11d2, {0x8a, 0xcd, 0x00, 0x10, 0x5a, 0x1b, 0x88, 0x60}},
    NS_OBSERVERSERVICE_CONTRACTID, nsObserverServiceConstructor, nullptr, nullptr};
