// Service construction across threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIFactory.h"
#include "nsThreadUtils.h"

namespace {

// Counts the TestService objects alive in the process. Atomic because the race test can construct
// two of them on different threads at once.
std::atomic<int> gLive{0};

class TestService final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
  TestService() { ++gLive; }

 private:
  // Private, so an instance goes away only through its last Release, and gLive drops exactly then.
  ~TestService() { --gLive; }
};
NS_IMPL_ISUPPORTS0(TestService)

// A factory whose construction runs aBefore first (on the calling thread).
class HookFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  explicit HookFactory(std::function<void()> aBefore) : mBefore(std::move(aBefore)) {}
  NS_IMETHOD CreateInstance(nsISupports* aOuter, REFNSIID aIID, void** aResult) override {
    *aResult = nullptr;
    if (aOuter) return NS_ERROR_NO_AGGREGATION;
    // The hook runs before the object exists, so gLive does not count it yet while the hook blocks
    // or asks for another service.
    if (mBefore) mBefore();
    // This reference keeps the new object alive across QueryInterface, which adds the caller's
    // own. If the interface is refused, its release destroys the object and nothing leaks.
    nsCOMPtr<nsISupports> s = new TestService();
    return s->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~HookFactory() = default;
  std::function<void()> mBefore;
};
NS_IMPL_ISUPPORTS(HookFactory, nsIFactory)

void Register(const nsCID& aCID, const char* aContract, std::function<void()> aBefore) {
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  // Hooks capture the registering test's locals by reference, so they may run only while that test
  // is still on the stack.
  nsCOMPtr<nsIFactory> factory = new HookFactory(std::move(aBefore));
  // A failed ASSERT returns from this helper alone; the calling test carries on.
  ASSERT_EQ(NS_OK, reg->RegisterFactory(aCID, "test service", aContract, factory));
}

void Unregister(const nsCID& aCID) {
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  reg->UnregisterFactory(aCID, nullptr);
}

// Aborts the process if the guarded scope does not end in time: a deadlock
// would otherwise hang the test run without saying where.
class Watchdog {
 public:
  Watchdog(const char* aWhat, std::chrono::seconds aLimit)
      : mThread([this, aWhat, aLimit] {
          std::unique_lock<std::mutex> lock(mMutex);
          // The predicate covers spurious wakeups and a notify sent before the wait began. The
          // result is false only if the limit passed with mDone still unset.
          if (!mCond.wait_for(lock, aLimit, [this] { return mDone; })) {
            fprintf(stderr, "deadlock: %s did not finish\n", aWhat);
            // A thread stuck in a deadlock cannot be unwound, so a normal test failure would never
            // be reported; aborting ends the run with the name printed.
            std::abort();
          }
        }) {}
  ~Watchdog() {
    {
      // Setting the flag under the mutex keeps the waiter from missing it between testing the
      // predicate and going to sleep.
      std::lock_guard<std::mutex> lock(mMutex);
      mDone = true;
    }
    mCond.notify_all();
    // The thread uses the mutex, condition and flag, so it has to finish before they are
    // destroyed.
    mThread.join();
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCond;
  bool mDone = false;
  // Declared last: members are initialised in declaration order, and the thread starts using the
  // others as soon as it is constructed.
  std::thread mThread;
};

const nsCID kOuterCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x01}};
const nsCID kInnerCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x02}};
const nsCID kRacedCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x03}};
const nsCID kSelfCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x04}};
const char kOuterContract[] = "@zoduvid.ezu/test/outer-service;1";
const char kInnerContract[] = "@zoduvid.ezu/test/inner-service;1";
const char kRacedContract[] = "@zoduvid.ezu/test/raced-service;1";
const char kSelfContract[] = "@zoduvid.ezu/test/self-service;1";

}  // namespace

// The outer construction blocks this thread until the worker has obtained the inner service. If a
// lock needed by the worker's lookup were held across CreateInstance, each thread would wait for
// the other.
TEST(ComponentManager, ConstructorProxyingToAThreadThatGetsAServiceDoesNotDeadlock) {
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  nsCOMPtr<nsISupports> innerSeenByWorker;
  // Starts as a failure, so a runnable that never ran is caught by the check after the lookup.
  nsresult workerRv = NS_ERROR_UNEXPECTED;
  Register(kInnerCID, kInnerContract, nullptr);
  Register(kOuterCID, kOuterContract, [&] {
    nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&] {
      innerSeenByWorker = do_GetService(kInnerContract, &workerRv);
    });
    // The synchronous dispatch returns only once the runnable has run, so the locals it writes can
    // be read afterwards without a lock.
    worker->Dispatch(r, nsIEventTarget::DISPATCH_SYNC);
  });
  {
    Watchdog dog("a service constructor proxying to a worker", std::chrono::seconds(20));
    nsresult rv;
    nsCOMPtr<nsISupports> outer = do_GetService(kOuterContract, &rv);
    EXPECT_EQ(NS_OK, rv);
    EXPECT_TRUE(outer);
  }
  EXPECT_EQ(NS_OK, workerRv);
  ASSERT_TRUE(innerSeenByWorker);
  nsCOMPtr<nsISupports> inner = do_GetService(kInnerContract);
  // The service built on the worker must be the one this thread gets too, not a second instance.
  EXPECT_EQ(innerSeenByWorker.get(), inner.get());
  worker->Shutdown();
  Unregister(kOuterCID);
  Unregister(kInnerCID);
}

TEST(ComponentManager, ThreadsRacingForAServiceGetTheSameObjectAndTheLoserIsReleased) {
  // Each construction waits (a while at most) until both have started, so
  // the two really overlap where construction runs without the lock.
  std::mutex m;
  std::condition_variable cv;
  int started = 0;
  Register(kRacedCID, kRacedContract, [&] {
    std::unique_lock<std::mutex> lock(m);
    ++started;
    cv.notify_all();
    // Waiting releases m, which lets the other thread count itself. If constructions are
    // serialised, started stays at 1 and the wait ends after two seconds instead of hanging.
    cv.wait_for(lock, std::chrono::seconds(2), [&] { return started >= 2; });
  });
  const int liveBefore = gLive.load();
  nsCOMPtr<nsISupports> got[2];
  nsresult rv[2] = {NS_ERROR_UNEXPECTED, NS_ERROR_UNEXPECTED};
  {
    // The limit is far above the two-second wait in the hook, and the joins lie inside the scope,
    // so a stuck thread is caught here.
    Watchdog dog("two threads racing for a service", std::chrono::seconds(20));
    // Each thread writes only its own slots, and the joins make those writes visible to this
    // thread.
    std::thread a([&] { got[0] = do_GetService(kRacedContract, &rv[0]); });
    std::thread b([&] { got[1] = do_GetService(kRacedContract, &rv[1]); });
    a.join();
    b.join();
  }
  EXPECT_EQ(NS_OK, rv[0]);
  EXPECT_EQ(NS_OK, rv[1]);
  ASSERT_TRUE(got[0]);
  EXPECT_EQ(got[0].get(), got[1].get());
  nsCOMPtr<nsISupports> later = do_GetService(kRacedContract);
  EXPECT_EQ(got[0].get(), later.get());
  // All three pointers refer to one object, so the count is one above the start however many
  // references exist. A second object left over would make it two.
  EXPECT_EQ(liveBefore + 1, gLive.load()) << "the losing construction must be released";
  // These references must go first, or they would keep the object alive past Unregister and the
  // last count would be one too high.
  got[0] = got[1] = later = nullptr;
  Unregister(kRacedCID);
  EXPECT_EQ(liveBefore, gLive.load()) << "the published service is released with its class";
}

TEST(ComponentManager, ConstructorAskingForItsOwnServiceGetsAnError) {
  // Starts as success, so the error expected below can only come from the nested lookup.
  nsresult inner = NS_OK;
  int constructions = 0;
  Register(kSelfCID, kSelfContract, [&] {
    ++constructions;
    nsCOMPtr<nsISupports> self = do_GetService(kSelfContract, &inner);
  });
  nsresult rv;
  nsCOMPtr<nsISupports> s = do_GetService(kSelfContract, &rv);
  EXPECT_EQ(NS_OK, rv);
  EXPECT_TRUE(s);
  // The nested request fails without reaching the factory again, hence one construction, while the
  // outer request still succeeds because the hook ignores the error.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, inner);
  EXPECT_EQ(1, constructions);
  Unregister(kSelfCID);
}

TEST(ComponentManager, AContractAnswersWithTheServiceOfItsCurrentFactory) {
  // Two classes whose IDs differ in their last byte only.
  const nsCID kKeptCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x05}};
  const nsCID kOtherCID = {0x5c1e7a20, 0x31d4, 0x4b7e, {0x9a, 0x10, 0x2f, 0x61, 0x0b, 0x44, 0xd3, 0x06}};
  const char kKept[] = "@zoduvid.ezu/test/kept-service;1";
  const char kOther[] = "@zoduvid.ezu/test/other-service;1";
  Register(kKeptCID, kKept, nullptr);
  Register(kOtherCID, kOther, nullptr);

  nsCOMPtr<nsISupports> first = do_GetService(kKept);
  ASSERT_TRUE(first);
  // The contract read from another buffer, and the class ID, find the same one.
  std::string built = std::string("@zoduvid.ezu/test/") + "kept-service;1";
  // The same characters at a different address: a lookup that compared pointers rather than text
  // would miss here.
  nsCOMPtr<nsISupports> again = do_GetService(built.c_str());
  EXPECT_EQ(first, again);
  nsCOMPtr<nsISupports> byCID = do_GetService(kKeptCID);
  EXPECT_EQ(first, byCID);
  nsCOMPtr<nsISupports> other = do_GetService(kOther);
  ASSERT_TRUE(other);
  EXPECT_NE(first, other);
  // Instances are new each time and are not the service.
  nsCOMPtr<nsISupports> one = do_CreateInstance(kKept), two = do_CreateInstance(built.c_str());
  ASSERT_TRUE(one && two);
  EXPECT_NE(one, two);
  EXPECT_NE(first, one);

  // A replaced factory answers with a service of its own.
  Register(kKeptCID, kKept, nullptr);
  nsCOMPtr<nsISupports> replaced = do_GetService(kKept);
  ASSERT_TRUE(replaced);
  // The old service is still held by first, so its address cannot be reused and the inequality
  // proves a new object.
  EXPECT_NE(first, replaced);
  EXPECT_EQ(replaced, nsCOMPtr<nsISupports>(do_GetService(built.c_str())));

  // A removed class answers no more, by contract or instance.
  Unregister(kKeptCID);
  nsresult rv = NS_OK;
  nsCOMPtr<nsISupports> gone = do_GetService(kKept, &rv);
  EXPECT_FALSE(gone);
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, rv);
  nsCOMPtr<nsISupports> noInstance = do_CreateInstance(kKept, &rv);
  EXPECT_FALSE(noInstance);
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, rv);
  // Removing one class must leave alone its neighbour, whose ID is the same up to the last byte.
  EXPECT_EQ(other, nsCOMPtr<nsISupports>(do_GetService(kOther)));
  Unregister(kOtherCID);
}
