// Threads, event loops, timers, proxies and monitors.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include "nsAutoLock.h"
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIConsoleService.h"
#include "nsITimer.h"
#include "nsProxyObject.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"
#include <prtime.h>

namespace {

TEST(Threads, MainThreadIsKnown) {
  EXPECT_TRUE(NS_IsMainThread());
  nsCOMPtr<nsIThread> main, current;
  ASSERT_EQ(NS_OK, NS_GetMainThread(getter_AddRefs(main)));
  ASSERT_EQ(NS_OK, NS_GetCurrentThread(getter_AddRefs(current)));
  // Compares object identity: both calls must hand out the same thread object, not two wrappers
  // for one thread.
  EXPECT_EQ(main.get(), current.get());
  nsCOMPtr<nsIThreadManager> manager = do_GetService(NS_THREADMANAGER_CONTRACTID);
  ASSERT_TRUE(manager);
  PRBool isMain = PR_FALSE;
  manager->GetIsMainThread(&isMain);
  EXPECT_TRUE(isMain);
}

// Event 2 queues its extra event while 3 and 4 are already waiting, so 9 comes last. It also shows
// that running until idle includes events queued during the run.
TEST(Threads, EventsRunInOrderAndUntilIdle) {
  std::vector<int> order;
  for (int i = 0; i < 5; ++i) {
    nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&order, i] {
      order.push_back(i);
      if (i == 2) NS_DispatchToMainThread(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&order] { order.push_back(9); })));
    });
    ASSERT_EQ(NS_OK, NS_DispatchToMainThread(r));
  }
  EXPECT_TRUE(NS_HasPendingEvents());
  ASSERT_EQ(NS_OK, NS_ProcessPendingEventsUntilIdle());
  EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4, 9}), order);
  EXPECT_FALSE(NS_HasPendingEvents());
}

TEST(Threads, DispatchSyncToWorkerWaitsForTheEvent) {
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  // Starts true, so the check below fails if the runnable never ran.
  std::atomic<bool> onMain{true};
  int value = 0;
  nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&] {
    // Gives a dispatch that returns too early time to show itself: value would still be 0 when the
    // main thread reads it.
    PR_Sleep(PR_MillisecondsToInterval(20));
    onMain = NS_IsMainThread();
    value = 42;
  });
  ASSERT_EQ(NS_OK, worker->Dispatch(r, nsIEventTarget::DISPATCH_SYNC));
  // A plain int is enough, because the main thread reads it after the synchronous dispatch has
  // returned.
  EXPECT_EQ(42, value);
  EXPECT_FALSE(onMain);
  PRBool onWorker = PR_TRUE;
  worker->IsOnCurrentThread(&onWorker);
  EXPECT_FALSE(onWorker);
  ASSERT_EQ(NS_OK, worker->Shutdown());
  EXPECT_EQ(NS_ERROR_UNEXPECTED, worker->Dispatch(r, nsIEventTarget::DISPATCH_NORMAL));
}

TEST(Threads, WorkerCallingBackSynchronouslyDoesNotDeadlock) {
  // Main dispatches sync to the worker, which dispatches sync back to main.
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  bool ranOnMain = false;
  nsCOMPtr<nsIRunnable> r = NS_NewRunnableFunction([&] {
    nsCOMPtr<nsIRunnable> back = NS_NewRunnableFunction([&] { ranOnMain = NS_IsMainThread(); });
    // The main thread is itself blocked in a synchronous dispatch here. This returns because that
    // wait goes on running the main thread's events; otherwise each thread would wait for the
    // other.
    NS_DispatchToMainThread(back, nsIEventTarget::DISPATCH_SYNC);
  });
  ASSERT_EQ(NS_OK, worker->Dispatch(r, nsIEventTarget::DISPATCH_SYNC));
  EXPECT_TRUE(ranOnMain);
  ASSERT_EQ(NS_OK, worker->Shutdown());
}

TEST(Threads, InitialEventAndShutdownFromAMainThreadRunnable) {
  // The pattern of the protocol threads: a loop in the initial event, and
  // at its end a runnable that shuts the thread down from the main thread.
  std::atomic<bool> stop{false}, shutDown{false};
  std::atomic<int> turns{0};
  nsCOMPtr<nsIThread> worker;
  nsCOMPtr<nsIRunnable> loop = NS_NewRunnableFunction([&] {
    while (!stop) {
      ++turns;
      PR_Sleep(PR_MillisecondsToInterval(1));
    }
    // A thread may not shut itself down, so it passes a strong reference to itself to the main
    // thread. The runnable's copy keeps the thread object alive until Shutdown has returned.
    nsCOMPtr<nsIThread> self;
    NS_GetCurrentThread(getter_AddRefs(self));
    NS_DispatchToMainThread(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([self, &shutDown] {
      EXPECT_EQ(NS_OK, self->Shutdown());
      shutDown = true;
    })));
  });
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker), loop));
  ASSERT_TRUE(SpinUntil([&] { return turns > 3; }));
  stop = true;
  // The shutdown runnable sits in the main thread's queue, so this wait has to run that queue. It
  // also keeps shutDown, captured by reference, in scope until the runnable has written it.
  ASSERT_TRUE(SpinUntil([&] { return bool(shutDown); }));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, worker->Dispatch(loop, nsIEventTarget::DISPATCH_NORMAL));
  EXPECT_EQ(NS_OK, worker->Shutdown());  // a second call does nothing
}

// The events are dispatched without waiting, so some may still be queued when Shutdown is called.
// The count must be exactly 20 once the worker is joined.
TEST(Threads, ShutdownRunsWhatIsQueued) {
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  std::atomic<int> ran{0};
  for (int i = 0; i < 20; ++i) {
    worker->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&ran] { ++ran; })),
                     nsIEventTarget::DISPATCH_NORMAL);
  }
  ASSERT_EQ(NS_OK, worker->Shutdown());
  EXPECT_EQ(20, ran.load());
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  EXPECT_EQ(NS_ERROR_UNEXPECTED, main->Shutdown());
}

// --- timers

struct TimerLog {
  // Names in firing order. There is no lock: the timers that log here are created on the main
  // thread, so they are written and read there.
  std::vector<std::string> fired;
};

// Serves both arming forms: Notify logs the bare name and Observe adds ":" and the topic, so the
// log shows which path the timer took.
class RecordingCallback final : public nsITimerCallback, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  RecordingCallback(TimerLog* aLog, const char* aName) : mLog(aLog), mName(aName) {}
  NS_IMETHOD Notify(nsITimer* aTimer) override {
    mLog->fired.push_back(mName);
    return NS_OK;
  }
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override {
    mLog->fired.push_back(mName + ":" + aTopic);
    return NS_OK;
  }

 private:
  ~RecordingCallback() = default;
  // Not owned: the log must outlive every timer that can still fire into it.
  TimerLog* mLog;
  std::string mName;
};
NS_IMPL_ISUPPORTS(RecordingCallback, nsITimerCallback, nsIObserver)

nsCOMPtr<nsITimer> NewTimer() {
  nsresult rv;
  // The creating thread is the one the timer fires on, so the thread that calls this helper
  // decides where the callback runs.
  nsCOMPtr<nsITimer> timer = do_CreateInstance(NS_TIMER_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  return timer;
}

TEST(Timers, OneShotsFireInDueOrder) {
  TimerLog log;
  struct Row {
    const char* name;
    uint32_t delay;
  };
  const Row kRows[] = {{"c", 60}, {"a", 0}, {"b", 30}, {"a2", 0}, {"d", 90}};
  std::vector<nsCOMPtr<nsITimer>> timers;
  for (const Row& row : kRows) {
    nsCOMPtr<nsITimer> t = NewTimer();
    // The new callback has no other owner; the timer's reference keeps it alive until the one-shot
    // has fired.
    ASSERT_EQ(NS_OK, t->InitWithCallback(new RecordingCallback(&log, row.name), row.delay, nsITimer::TYPE_ONE_SHOT));
    timers.push_back(t);
  }
  ASSERT_TRUE(SpinUntil([&] { return log.fired.size() == 5; }));
  // By delay the order is 0, 0, 30, 60, 90. The two zero delays keep their arming order, "a"
  // before "a2", although "c" was armed first of all.
  EXPECT_EQ((std::vector<std::string>{"a", "a2", "b", "c", "d"}), log.fired);
  // Nothing fires twice.
  PR_Sleep(PR_MillisecondsToInterval(20));
  NS_ProcessPendingEvents(nullptr, 50);
  EXPECT_EQ(5u, log.fired.size());
}

TEST(Timers, ObserverGetsTopicAndCancelledTimerNeverFires) {
  TimerLog log;
  nsCOMPtr<nsITimer> observed = NewTimer(), cancelled = NewTimer();
  ASSERT_EQ(NS_OK, observed->Init(new RecordingCallback(&log, "obs"), 20, nsITimer::TYPE_ONE_SHOT));
  // Due at 5 ms, well before the observed timer's 20 ms, so a Cancel without effect would put "no"
  // into the log ahead of "obs".
  ASSERT_EQ(NS_OK, cancelled->InitWithCallback(new RecordingCallback(&log, "no"), 5, nsITimer::TYPE_ONE_SHOT));
  ASSERT_EQ(NS_OK, cancelled->Cancel());
  ASSERT_TRUE(SpinUntil([&] { return !log.fired.empty(); }));
  NS_ProcessPendingEvents(nullptr, 30);
  EXPECT_EQ((std::vector<std::string>{"obs:timer-callback"}), log.fired);
}

struct FuncState {
  int count = 0;
  // Kept for comparing the address, not as a reference.
  nsITimer* seen = nullptr;
};
// Cancels from inside the callback, at the third firing. A repeating timer must honour this and
// not re-arm itself once the callback returns.
void CountAndMaybeCancel(nsITimer* aTimer, void* aClosure) {
  auto* state = static_cast<FuncState*>(aClosure);
  state->seen = aTimer;
  if (++state->count == 3) aTimer->Cancel();
}

TEST(Timers, RepeatingFiresUntilCancelled) {
  for (uint32_t type : {uint32_t(nsITimer::TYPE_REPEATING_SLACK), uint32_t(nsITimer::TYPE_REPEATING_PRECISE)}) {
    SCOPED_TRACE(type);
    FuncState state;
    nsCOMPtr<nsITimer> t = NewTimer();
    ASSERT_EQ(NS_OK, t->InitWithFuncCallback(CountAndMaybeCancel, &state, 5, type));
    // Both start with values the timer was not given, so a getter that writes nothing is noticed.
    uint32_t gotType = 99, delay = 0;
    t->GetType(&gotType);
    t->GetDelay(&delay);
    EXPECT_EQ(type, gotType);
    EXPECT_EQ(5u, delay);
    ASSERT_TRUE(SpinUntil([&] { return state.count >= 3; }));
    // Thirty milliseconds is six periods of 5 ms, enough for a timer that ignored the cancel to
    // push the count past 3.
    PR_Sleep(PR_MillisecondsToInterval(30));
    NS_ProcessPendingEvents(nullptr, 30);
    EXPECT_EQ(3, state.count);
    EXPECT_EQ(t.get(), state.seen);
  }
}

TEST(Timers, ReInitReplacesAndBadTypeFails) {
  TimerLog log;
  nsCOMPtr<nsITimer> t = NewTimer();
  ASSERT_EQ(NS_OK, t->InitWithCallback(new RecordingCallback(&log, "first"), 5, nsITimer::TYPE_ONE_SHOT));
  ASSERT_EQ(NS_OK, t->InitWithCallback(new RecordingCallback(&log, "second"), 10, nsITimer::TYPE_ONE_SHOT));
  // The first arming would be due at 5 ms and the second at 10 ms, so a surviving first one would
  // be in the log before this wait ends.
  ASSERT_TRUE(SpinUntil([&] { return !log.fired.empty(); }));
  NS_ProcessPendingEvents(nullptr, 20);
  EXPECT_EQ((std::vector<std::string>{"second"}), log.fired);
  // Held here so that the callback still has an owner when the Init call refuses it. Type 7 is
  // none of the three timer types.
  nsCOMPtr<nsITimerCallback> unused = new RecordingCallback(&log, "x");
  EXPECT_EQ(NS_ERROR_INVALID_ARG, t->InitWithCallback(unused, 1, 7));
}

TEST(Timers, TimerFiresOnTheThreadThatCreatedIt) {
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  std::atomic<bool> fired{false}, onWorker{false};
  nsCOMPtr<nsITimer> timer;
  // The callback is a plain function pointer and cannot capture, so what it needs travels through
  // the closure pointer. The struct lives on the test's stack and must stay there until the timer
  // has fired.
  struct Ctx {
    std::atomic<bool>* fired;
    std::atomic<bool>* onWorker;
    nsIThread* worker;
  } ctx{&fired, &onWorker, worker};
  nsCOMPtr<nsIRunnable> arm = NS_NewRunnableFunction([&] {
    // Created inside the runnable on purpose: created on the main thread, the timer would fire
    // there instead.
    timer = NewTimer();
    timer->InitWithFuncCallback(
        [](nsITimer*, void* aClosure) {
          auto* c = static_cast<Ctx*>(aClosure);
          PRBool on = PR_FALSE;
          // The thread check is stored before fired is set, so onWorker is final once the main
          // thread sees fired.
          c->worker->IsOnCurrentThread(&on);
          *c->onWorker = on;
          *c->fired = true;
        },
        &ctx, 10, nsITimer::TYPE_ONE_SHOT);
  });
  // Synchronous, so timer is assigned and armed before the main thread goes on.
  ASSERT_EQ(NS_OK, worker->Dispatch(arm, nsIEventTarget::DISPATCH_SYNC));
  ASSERT_TRUE(SpinUntil([&] { return bool(fired); }));
  EXPECT_TRUE(onWorker);
  ASSERT_EQ(NS_OK, worker->Shutdown());
  timer = nullptr;
}

// The reverse of the test above: the creating thread counts, not the one that calls Init.
TEST(Timers, TimerMadeOnMainButArmedByAWorkerFiresOnMain) {
  nsCOMPtr<nsITimer> timer = NewTimer();
  std::atomic<bool> fired{false}, onMain{false};
  struct Ctx {
    std::atomic<bool>* fired;
    std::atomic<bool>* onMain;
  } ctx{&fired, &onMain};
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  nsCOMPtr<nsIRunnable> arm = NS_NewRunnableFunction([&] {
    timer->InitWithFuncCallback(
        [](nsITimer*, void* aClosure) {
          auto* c = static_cast<Ctx*>(aClosure);
          *c->onMain = bool(NS_IsMainThread());
          *c->fired = true;
        },
        &ctx, 5, nsITimer::TYPE_ONE_SHOT);
  });
  ASSERT_EQ(NS_OK, worker->Dispatch(arm, nsIEventTarget::DISPATCH_SYNC));
  // The arming thread is gone before the wait below starts; the timer has to outlast it, since it
  // belongs to the main thread's loop.
  ASSERT_EQ(NS_OK, worker->Shutdown());
  ASSERT_TRUE(SpinUntil([&] { return bool(fired); }));
  EXPECT_TRUE(onMain);
}

// --- proxies: a hand-written proxy class, as protocol code writes them

#define TW_ITESTADDER_IID {0x6f1b2c3d, 0x4e5f, 0x4a6b, {0x8c, 0x7d, 0x9e, 0x0f, 0x1a, 0x2b, 0x3c, 0x4d}}
// The two methods cover the two awkward cases of a proxy: an out parameter, and a string that must
// be copied for a later call.
class nsITestAdder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(TW_ITESTADDER_IID)
  NS_IMETHOD Add(int32_t aValue, int32_t* aTotal) = 0;
  NS_IMETHOD Note(const nsACString& aText) = 0;
};

// The real object behind the proxies. It records which thread each call and its destruction happen
// on.
class TestAdder final : public nsITestAdder {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Add(int32_t aValue, int32_t* aTotal) override {
    calledOnMain = NS_IsMainThread();
    mTotal += aValue;
    // Null is allowed, since an asynchronous proxy has nowhere to put the total.
    if (aTotal) *aTotal = mTotal;
    // A negative total gives the tests a failure to carry back: 5 followed by -100 leaves -95 and
    // returns NS_ERROR_FAILURE.
    return mTotal < 0 ? NS_ERROR_FAILURE : NS_OK;
  }
  NS_IMETHOD Note(const nsACString& aText) override {
    notes.push_back(std::string(aText) + (NS_IsMainThread() ? "@main" : "@other"));
    return NS_OK;
  }
  std::atomic<bool> calledOnMain{false};
  std::vector<std::string> notes;  // main thread only
  // Static because it is read after the object is gone. It keeps its value between tests, so a
  // test must reset it before relying on it.
  static std::atomic<bool> sDestroyedOnMain;

 private:
  ~TestAdder() { sDestroyedOnMain = NS_IsMainThread(); }
  int32_t mTotal = 0;
};
std::atomic<bool> TestAdder::sDestroyedOnMain{false};
NS_IMPL_ISUPPORTS(TestAdder, nsITestAdder)

class TestAdderProxy final : public nsITestAdder, public nsProxyObjectBase {
 public:
  NS_DECL_ISUPPORTS
  TestAdderProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  NS_IMETHOD Add(int32_t aValue, int32_t* aTotal) override {
    // An async call cannot fill an out parameter.
    if (Flags() & PROXY_ASYNC) aTotal = nullptr;
    // The lambda holds its own strong reference instead of using the proxy's member, so a queued
    // call stays valid if the proxy is released first.
    nsCOMPtr<nsITestAdder> real = mReal;
    return CallOnTarget([real, aValue, aTotal] { return real->Add(aValue, aTotal); });
  }
  NS_IMETHOD Note(const nsACString& aText) override {
    nsCOMPtr<nsITestAdder> real = mReal;
    // A deep enough copy for a queued call: the caller may change or free its string as soon as
    // Note returns.
    nsCString text(aText);
    return CallOnTarget([real, text] { return real->Note(text); });
  }

 private:
  // Empties mReal before the member is destroyed. Otherwise the reference would be dropped on
  // whichever thread released the proxy, and the real object could die there.
  ~TestAdderProxy() { ReleaseOnTarget(mReal); }
  nsCOMPtr<nsITestAdder> mReal;
};
NS_IMPL_ISUPPORTS(TestAdderProxy, nsITestAdder)

class Proxies : public ::testing::Test {
 protected:
  void SetUp() override {
    // Runs before each test; registering the same interface again just replaces the factory.
    ASSERT_EQ(NS_OK, NS_RegisterProxyClass(NS_GET_IID(nsITestAdder), NS_PROXY_CLASS_FACTORY(TestAdderProxy, nsITestAdder)));
    mManager = do_GetService(NS_XPCOMPROXY_CONTRACTID);
    ASSERT_TRUE(mManager);
    ASSERT_EQ(NS_OK, NS_GetMainThread(getter_AddRefs(mMain)));
  }
  nsCOMPtr<nsITestAdder> MakeProxy(nsITestAdder* aReal, int32_t aFlags) {
    nsCOMPtr<nsITestAdder> proxy;
    // A failure is recorded without ending the test, and a null proxy comes back, which is why
    // callers assert the result before using it.
    EXPECT_EQ(NS_OK, mManager->GetProxyForObject(mMain, NS_GET_IID(nsITestAdder), aReal, aFlags,
                                                 getter_AddRefs(proxy)));
    return proxy;
  }
  nsCOMPtr<nsIProxyObjectManager> mManager;
  nsCOMPtr<nsIThread> mMain;
};

TEST_F(Proxies, SyncCallFromWorkerRunsOnMainAndReturnsResult) {
  nsRefPtr<TestAdder> real = new TestAdder();
  // The test asks from the main thread, which is also the target. PROXY_ALWAYS is needed to get a
  // proxy there at all; without it the object itself comes back.
  nsCOMPtr<nsITestAdder> proxy = MakeProxy(real, PROXY_SYNC | PROXY_ALWAYS);
  ASSERT_TRUE(proxy);
  EXPECT_NE(static_cast<nsITestAdder*>(real.get()), proxy.get());
  std::atomic<bool> done{false};
  int32_t total = 0;
  // Both start as the opposite of what is expected, so a call that never returned a result cannot
  // pass.
  nsresult callRv = NS_ERROR_UNEXPECTED, failRv = NS_OK;
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  callRv = proxy->Add(5, &total);
                                  failRv = proxy->Add(-100, nullptr);
                                  proxy = nullptr;  // released on main
                                  done = true;
                                }))));
  // Each Add blocks the worker until the main thread has run it, so this wait must keep serving
  // the main thread's events.
  ASSERT_TRUE(SpinUntil([&] { return bool(done); }));
  EXPECT_EQ(NS_OK, callRv);
  EXPECT_EQ(5, total);
  EXPECT_EQ(NS_ERROR_FAILURE, failRv);  // the real result comes back
  EXPECT_TRUE(real->calledOnMain);
  ASSERT_EQ(NS_OK, worker->Shutdown());
  TestAdder::sDestroyedOnMain = false;
  real = nullptr;
  // The reference the proxy handed over may still wait in the queue, so the loop runs before the
  // destructor's flag is checked.
  NS_ProcessPendingEventsUntilIdle();
  EXPECT_TRUE(TestAdder::sDestroyedOnMain);
}

TEST_F(Proxies, AsyncCallRunsLaterOnMain) {
  nsRefPtr<TestAdder> real = new TestAdder();
  nsCOMPtr<nsITestAdder> proxy = MakeProxy(real, PROXY_ASYNC | PROXY_ALWAYS);
  ASSERT_TRUE(proxy);
  // Even on the main thread an async|always call waits for the loop.
  EXPECT_EQ(NS_OK, proxy->Note(NS_LITERAL_CSTRING("one")));
  // Nothing has run the loop since the call, so a note here would mean the call was made directly.
  EXPECT_TRUE(real->notes.empty());
  std::atomic<bool> done{false};
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  nsCString text("two");
                                  proxy->Note(text);
                                  text.Assign("changed");  // the proxy took a copy
                                  done = true;
                                }))));
  // Waits for both: done tells that the worker is past its call, while the second note arrives
  // through the main thread's queue. The notes are read on the main thread, where they are also
  // written.
  ASSERT_TRUE(SpinUntil([&] { return bool(done) && real->notes.size() == 2; }));
  EXPECT_EQ((std::vector<std::string>{"one@main", "two@main"}), real->notes);
  ASSERT_EQ(NS_OK, worker->Shutdown());
}

TEST_F(Proxies, OnTargetWithoutAlwaysGivesTheObjectItself) {
  nsRefPtr<TestAdder> real = new TestAdder();
  nsCOMPtr<nsITestAdder> direct = MakeProxy(real, PROXY_SYNC);
  EXPECT_EQ(static_cast<nsITestAdder*>(real.get()), direct.get());
  nsCOMPtr<nsISupports> unregistered;
  // TestAdder does not implement nsIRunnable, and this fixture registers no proxy class for it, so
  // there is nothing to build.
  EXPECT_EQ(NS_ERROR_NO_INTERFACE,
            mManager->GetProxyForObject(mMain, NS_GET_IID(nsIRunnable), real, PROXY_SYNC | PROXY_ALWAYS,
                                        getter_AddRefs(unregistered)));
}

TEST_F(Proxies, NestedLoopServesSyncProxyCall) {
  // The main thread waits in a nested loop inside an event while a worker
  // makes a synchronous call onto it.
  nsRefPtr<TestAdder> real = new TestAdder();
  nsCOMPtr<nsITestAdder> proxy = MakeProxy(real, PROXY_SYNC | PROXY_ALWAYS);
  std::atomic<bool> workerDone{false};
  bool outerFinished = false;
  int32_t total = 0;
  nsCOMPtr<nsIThread> worker;
  nsCOMPtr<nsIRunnable> outer = NS_NewRunnableFunction([&] {
    NS_NewThread(getter_AddRefs(worker), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                   proxy->Add(7, &total);
                   // Set after Add has returned, and by then the event that carried the call has
                   // already woken the main loop. Without the empty event that follows, the loop
                   // could go back to sleep and not look at this flag again.
                   workerDone = true;
                   // Wake the waiting loop.
                   NS_DispatchToMainThread(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})));
                 })));
    PRIntervalTime start = PR_IntervalNow();
    // The time limit is looked at between events, and unsigned subtraction keeps the elapsed time
    // right when the interval counter wraps.
    while (!workerDone && PR_IntervalToMilliseconds(PR_IntervalNow() - start) < 5000) {
      NS_ProcessNextEvent(nullptr, PR_TRUE);
    }
    outerFinished = true;
  });
  NS_DispatchToMainThread(outer);
  ASSERT_TRUE(SpinUntil([&] { return outerFinished; }));
  EXPECT_TRUE(workerDone);
  EXPECT_EQ(7, total);
  ASSERT_EQ(NS_OK, worker->Shutdown());
}

// --- monitors and console

TEST(Monitors, NamedMonitorIsSharedAndReentrant) {
  PRMonitor* a = nsAutoMonitor::GetNamedMonitor("signon-lock");
  PRMonitor* b = nsAutoMonitor::GetNamedMonitor("signon-lock");
  PRMonitor* c = nsAutoMonitor::GetNamedMonitor("other");
  ASSERT_TRUE(a);
  // The name decides: equal names share one monitor, and a different name gets another.
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  nsAutoMonitor outer(a);
  nsAutoMonitor inner(b);  // re-entry must not deadlock
}

TEST(Monitors, WaitAndNotifyAcrossThreads) {
  PRMonitor* mon = nsAutoMonitor::NewMonitor("test");
  bool ready = false;  // under mon
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker), nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([&] {
                                  nsAutoMonitor m(mon);
                                  ready = true;
                                  m.Notify();
                                }))));
  {
    // The flag is tested under the monitor before waiting, so a Notify sent before this thread
    // arrived is not missed. Wait gives the monitor up while sleeping, which lets the worker in to
    // set the flag.
    nsAutoMonitor m(mon);
    while (!ready) m.Wait(PR_MillisecondsToInterval(100));
  }
  ASSERT_EQ(NS_OK, worker->Shutdown());
  // Comes after the join: the worker may still be leaving the monitor when this thread first sees
  // ready.
  nsAutoMonitor::DestroyMonitor(mon);
  int key = 0;
  // This kind of monitor is found by an address, so any variable can serve as the key. NotifyAll
  // succeeds even though nobody waits.
  nsAutoCMonitor cmon(&key);
  EXPECT_EQ(PR_SUCCESS, cmon.NotifyAll());
}

TEST(Console, KeepsMessages) {
  nsCOMPtr<nsIConsoleService> console = do_GetService(NS_CONSOLESERVICE_CONTRACTID);
  ASSERT_TRUE(console);
  // Drops what earlier code logged, so the count below is exact.
  console->Reset();
  console->LogStringMessage(u"first");
  console->LogStringMessage(nullptr);
  std::vector<nsString> messages;
  console->GetMessages(messages);
  ASSERT_EQ(2u, messages.size());
  EXPECT_TRUE(messages[0] == nsString(u"first"));
  // A null message is kept as an empty one rather than skipped, which makes the count 2.
  EXPECT_TRUE(messages[1].IsEmpty());
}

}  // namespace

namespace {

// The count is atomic because the observer is called on the dispatching thread: here the main
// thread for the event and the worker for the timer.
class CountingObserver final : public nsIThreadObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnDispatchedEvent(nsIThread* aThread) override {
    ++calls;
    return NS_OK;
  }
  std::atomic<int> calls{0};

 private:
  ~CountingObserver() = default;
};
NS_IMPL_ISUPPORTS(CountingObserver, nsIThreadObserver)

TEST(Threads, ObserverHearsOfDispatchesAndTimers) {
  // The hook a polling thread uses to wake its poll.
  nsCOMPtr<nsIThread> worker;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(worker)));
  nsCOMPtr<nsIThreadInternal> internal = do_QueryInterface(worker);
  ASSERT_TRUE(internal);
  nsRefPtr<CountingObserver> observer = new CountingObserver();
  ASSERT_EQ(NS_OK, internal->SetObserver(observer));
  uint32_t delay = 0;
  internal->GetNextTimerDelay(&delay);
  EXPECT_EQ(PR_UINT32_MAX, delay);
  nsCOMPtr<nsITimer> timer;
  nsCOMPtr<nsIRunnable> arm = NS_NewRunnableFunction([&] {
    timer = do_CreateInstance(NS_TIMER_CONTRACTID);
    timer->InitWithFuncCallback([](nsITimer*, void*) {}, nullptr, 60000, nsITimer::TYPE_ONE_SHOT);
    // Asked on the worker right after arming. The synchronous dispatch below makes delay readable
    // on the main thread afterwards.
    internal->GetNextTimerDelay(&delay);
  });
  ASSERT_EQ(NS_OK, worker->Dispatch(arm, nsIEventTarget::DISPATCH_SYNC));
  // A lower bound, so further dispatches to the worker would not break the test.
  EXPECT_GE(observer->calls.load(), 2);  // the event and the timer
  // Some time passes between arming and asking, so the delay may be a little under 60000; the
  // check allows up to a second.
  EXPECT_GT(delay, 59000u);
  EXPECT_LE(delay, 60000u);
  timer->Cancel();
  internal->SetObserver(nullptr);
  ASSERT_EQ(NS_OK, worker->Shutdown());
  timer = nullptr;
}

TEST(Threads, LeftRunningThreadIsJoinedAtShutdown) {
  // Not shut down here: "xpcom-shutdown-threads" at the end of the run
  // must join it (the run would hang or leak otherwise).
  static nsCOMPtr<nsIThread> sForgotten;
  ASSERT_EQ(NS_OK, NS_NewThread(getter_AddRefs(sForgotten)));
  sForgotten->Dispatch(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction([] {})), nsIEventTarget::DISPATCH_NORMAL);
  // Lets go of the thread without Shutdown; from here on joining it is up to the thread manager.
  sForgotten = nullptr;
}

TEST(Time, NSPRTimeFunctionsAreUsable) {
  PRTime t = 0;
  ASSERT_EQ(PR_SUCCESS, PR_ParseTimeString("Tue, 01 Jun 2004 12:34:56 GMT", PR_TRUE, &t));
  PRExplodedTime ex;
  PR_ExplodeTime(t, PR_GMTParameters, &ex);
  EXPECT_EQ(2004, ex.tm_year);
  EXPECT_EQ(5, ex.tm_month);  // 0-based
  EXPECT_EQ(34, ex.tm_min);
  char buf[64];
  PR_FormatTimeUSEnglish(buf, sizeof(buf), "%a, %d %b %Y %H:%M:%S", &ex);
  EXPECT_STREQ("Tue, 01 Jun 2004 12:34:56", buf);
  EXPECT_GT(PR_Now(), t);
}

}  // namespace

// The test clock: frozen, nothing fires however long we wait; advanced,
// the due timers fire in deadline order and repeating ones once per period.
class FrozenClockTest : public ::testing::Test {
 protected:
  void SetUp() override { TW_FreezeClock(); }
  // Thaws after a failed test too, so that later tests do not inherit a stopped clock.
  void TearDown() override { TW_ThawClock(); }
};

TEST_F(FrozenClockTest, AdvancingFiresDueTimersInOrder) {
  TimerLog log;
  nsCOMPtr<nsITimer> late = NewTimer(), early = NewTimer(), repeat = NewTimer(), tie = NewTimer();
  ASSERT_EQ(NS_OK, late->InitWithCallback(new RecordingCallback(&log, "late"), 5000, nsITimer::TYPE_ONE_SHOT));
  ASSERT_EQ(NS_OK, early->InitWithCallback(new RecordingCallback(&log, "early"), 100, nsITimer::TYPE_ONE_SHOT));
  ASSERT_EQ(NS_OK, repeat->InitWithCallback(new RecordingCallback(&log, "tick"), 1000,
                                            nsITimer::TYPE_REPEATING_PRECISE));
  ASSERT_EQ(NS_OK, tie->InitWithCallback(new RecordingCallback(&log, "tie"), 1000, nsITimer::TYPE_ONE_SHOT));
  // Longer than the 100 ms of the earliest timer, so a timer that followed real time would be due
  // by now.
  PR_Sleep(PR_MillisecondsToInterval(150));
  NS_ProcessPendingEvents(nullptr, 20);
  EXPECT_TRUE(log.fired.empty());  // real time passed, the clock did not

  int64_t wall = TW_Now();
  uint64_t interval = TW_IntervalNowMs();
  // Stops one millisecond short of the first deadline; the next step of 1 ms reaches it exactly.
  ASSERT_TRUE(TW_AdvanceClock(99));
  EXPECT_TRUE(log.fired.empty());
  ASSERT_TRUE(TW_AdvanceClock(1));
  EXPECT_EQ((std::vector<std::string>{"early"}), log.fired);
  ASSERT_TRUE(TW_AdvanceClock(3900));
  // The clock now stands at 99 + 1 + 3900 = 4000 ms. The repeating timer fired at 1000, 2000, 3000
  // and 4000, once per period although the clock moved in one step, and "tie" follows the first
  // tick because it was armed after it.
  EXPECT_EQ((std::vector<std::string>{"early", "tick", "tie", "tick", "tick", "tick"}), log.fired);
  // The wall clock counts microseconds and the interval clock milliseconds, so the same 4000 ms
  // step shows as 4000000 in one and 4000 in the other.
  EXPECT_EQ(wall + 4000 * 1000, TW_Now());
  EXPECT_EQ(interval + 4000, TW_IntervalNowMs());
  // Due at the same moment: the one armed first (the re-armed tick last).
  ASSERT_TRUE(TW_AdvanceClock(1000));
  // Both are due at 5000 ms. "late" was armed at the start, while the tick was last re-armed at
  // 4000 ms, so "late" goes first.
  EXPECT_EQ((std::vector<std::string>{"early", "tick", "tie", "tick", "tick", "tick", "late", "tick"}), log.fired);
  // The one timer still armed at this point, as the three one-shots have fired.
  repeat->Cancel();
}

TEST_F(FrozenClockTest, ThawingNeverGoesBackAndAdvanceNeedsAFrozenClock) {
  // Puts the clock an hour ahead of real time, so that falling back to the real time on thawing
  // would show as a step backwards.
  ASSERT_TRUE(TW_AdvanceClock(3600 * 1000));
  int64_t wall = TW_Now();
  uint64_t interval = TW_IntervalNowMs();
  TW_ThawClock();
  EXPECT_FALSE(TW_ClockFrozen());
  EXPECT_FALSE(TW_AdvanceClock(10));
  EXPECT_GE(TW_Now(), wall);
  EXPECT_GE(TW_IntervalNowMs(), interval);
  // The clock has to run on from the advanced reading and not leap ahead either; a minute is ample
  // room for a slow machine.
  EXPECT_LT(TW_Now(), wall + 60 * PR_USEC_PER_SEC);
  // Leaves the clock frozen, the state in which TearDown finds it after the other test of this
  // fixture.
  TW_FreezeClock();
}
