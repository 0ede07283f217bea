/*
 * Drives the shutdown service from outside, through the observer service: fake tasks are
 * registered under "msg-shutdown" and a quit is then announced as "quit-application-requested".
 * Tasks and the runnables they post write to one shared log, and the tests compare its entries in
 * order. The log is read as soon as the quit notification returns, so the expected "done" entries
 * have to be written while that call is still in progress. Preferences and the observer service
 * outlive a test, so the fixture undoes what it changed in them.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgShutdown.h"
#include "nsIObserver.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsPrimitives.h"
#include "nsIUrlListener.h"
#include "nsMailModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Both Task and its posted runnables append here. SetUp and each table row clear it, so a late
// "done" from earlier work would show up as an extra entry.
std::vector<std::string> gLog;

// NotRunning succeeds but sets aRunning to false, so no report is due. ReportsLater and
// NeverReports both set it to true, and only the first posts a report.
enum class Behaviour { NotNeeded, NotRunning, ReportsLater, NeverReports, Fails };

class Task final : public nsIMsgShutdownTask, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  Task(const char* aName, Behaviour aBehaviour) : mName(aName), mBehaviour(aBehaviour) {}
  NS_IMETHOD GetNeedsToRunTask(PRBool* aNeeded) override {
    *aNeeded = mBehaviour != Behaviour::NotNeeded;
    return NS_OK;
  }
  NS_IMETHOD DoShutdownTask(nsIUrlListener* aListener, nsIMsgWindow*, PRBool* aRunning) override {
    gLog.push_back("start " + mName);
    // The start is already logged at this point, and aRunning is left unwritten on failure.
    if (mBehaviour == Behaviour::Fails) return NS_ERROR_FAILURE;
    *aRunning = mBehaviour != Behaviour::NotRunning;
    if (mBehaviour == Behaviour::ReportsLater) {
      // The strong reference keeps the listener alive until the runnable has run. The name is
      // copied because the task itself is not held by the closure.
      nsCOMPtr<nsIUrlListener> listener(aListener);
      std::string name = mName;
      nsCOMPtr<nsIRunnable> report = NS_NewRunnableFunction([listener, name]() {
        gLog.push_back("done " + name);
        listener->OnStopRunningUrl(nullptr, NS_OK);
      });
      // The report runs only when this thread next processes events, so "done b" cannot come
      // before DoShutdownTask has returned.
      NS_DispatchToCurrentThread(report);
    }
    return NS_OK;
  }
  NS_IMETHOD GetCurrentTaskName(nsAString& aName) override {
    CopyUTF8toUTF16(nsCString(mName.c_str()), aName);
    return NS_OK;
  }
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar*) override { return NS_OK; }

 private:
  ~Task() = default;
  std::string mName;
  Behaviour mBehaviour;
};
NS_IMPL_ISUPPORTS(Task, nsIMsgShutdownTask, nsIObserver)

class ShutdownServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the module is registered once per process.
    static bool registered = false;
    if (!registered) {
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      registered = true;
    }
    mService = do_GetService(NS_MSGSHUTDOWNSERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
    mObs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    gLog.clear();
  }
  void TearDown() override {
    // The observer service outlives the fixture, so a task left registered would also run in the
    // next test's quit.
    for (auto& t : mTasks) mObs->RemoveObserver(t, "msg-shutdown");
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    prefs->ClearUserPref("mail.shutdown.task_timeout_ms");
  }
  void Add(const char* aName, Behaviour aBehaviour) {
    nsCOMPtr<nsIObserver> task = new Task(aName, aBehaviour);
    mTasks.push_back(task);
    // PR_FALSE asks for a strong reference; Task offers no weak reference support.
    mObs->AddObserver(task, "msg-shutdown", PR_FALSE);
  }
  // Asks to quit; answers whether the quit was cancelled.
  bool RequestQuit() {
    // The flag travels as the notification's subject, so an observer can veto the quit by setting
    // it to true.
    nsCOMPtr<nsISupportsPRBool> cancel = do_CreateInstance(NS_SUPPORTS_PRBOOL_CONTRACTID);
    cancel->SetData(PR_FALSE);
    mObs->NotifyObservers(cancel, "quit-application-requested", nullptr);
    // Starts out true so that a failed GetData reads as a cancelled quit and fails the test.
    PRBool cancelled = PR_TRUE;
    cancel->GetData(&cancelled);
    return cancelled;
  }
  nsCOMPtr<nsIMsgShutdownService> mService;
  nsCOMPtr<nsIObserverService> mObs;
  std::vector<nsCOMPtr<nsIObserver>> mTasks;
};

TEST_F(ShutdownServiceTest, TasksRunHeadlessAndTheQuitGoesOn) {
  // In the last row "a" fails and the queue still moves on, and "start c" comes after "done b",
  // which shows that tasks run one at a time.
  struct Case {
    std::vector<std::pair<const char*, Behaviour>> tasks;
    std::vector<std::string> log;
  } cases[] = {
      {{}, {}},
      {{{"idle", Behaviour::NotNeeded}}, {}},
      {{{"a", Behaviour::NotRunning}, {"b", Behaviour::ReportsLater}}, {"start a", "start b", "done b"}},
      {{{"a", Behaviour::Fails}, {"b", Behaviour::ReportsLater}, {"c", Behaviour::ReportsLater}},
       {"start a", "start b", "done b", "start c", "done c"}},
  };
  for (const auto& c : cases) {
    // The previous row's tasks must go first, while mTasks still lists them, or they would run
    // again in this row.
    for (auto& t : mTasks) mObs->RemoveObserver(t, "msg-shutdown");
    mTasks.clear();
    gLog.clear();
    for (const auto& [name, behaviour] : c.tasks) Add(name, behaviour);
    EXPECT_FALSE(RequestQuit());
    EXPECT_EQ(c.log, gLog);
  }
}

TEST_F(ShutdownServiceTest, ATaskThatNeverReportsIsBounded) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  prefs->SetIntPref("mail.shutdown.task_timeout_ms", 50);
  Add("stuck", Behaviour::NeverReports);
  Add("after", Behaviour::ReportsLater);
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(RequestQuit());
  auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ((std::vector<std::string>{"start stuck", "start after", "done after"}), gLog);
  // The lower bound sits a little under the 50 ms timeout to allow for timer rounding; the upper
  // one is wide so that a slow machine still passes.
  EXPECT_GE(took, std::chrono::milliseconds(40)) << "it was waited for";
  EXPECT_LT(took, std::chrono::seconds(10));
}

TEST_F(ShutdownServiceTest, ListenerNeedsAProgressWindow) {
  EXPECT_EQ(NS_ERROR_FAILURE, mService->SetShutdownListener(nullptr));
  // Preset to 5, so the 0 below must have been written by the call.
  int32_t count = 5;
  EXPECT_EQ(NS_OK, mService->GetNumTasks(&count));
  EXPECT_EQ(0, count);
}

}  // namespace
