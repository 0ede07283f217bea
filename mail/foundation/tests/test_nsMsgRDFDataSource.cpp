/*
 * Checks what nsMsgRDFDataSource does by itself: its answers when it holds no data, the order and
 * kind of observer notices, the cleanup on shutdown and the removal of an array's first element.
 * TestDataSource counts cleanups, the recording observers write into one shared log so that the
 * order between them shows, and TrackedWindow sets a flag when it is destroyed. The log and the
 * flag are plain variables of the test reached through raw pointers, so they have to exist for as
 * long as anything writes to them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIObserverService.h"
#include "nsISupportsArray.h"
#include "nsMsgRDFDataSource.h"
#include "nsServiceManagerUtils.h"

namespace {

class TestDataSource final : public nsMsgRDFDataSource {
 public:
  using nsMsgRDFDataSource::mShuttingDown;
  int mCleanups = 0;
  // Counts and then runs the base version, so the shutdown test sees the real cleanup and not just
  // the call.
  void Cleanup() override {
    mCleanups++;
    nsMsgRDFDataSource::Cleanup();
  }
};

class RecordingObserver final : public nsIRDFObserver {
 public:
  NS_DECL_ISUPPORTS
  RecordingObserver(std::string aName, std::vector<std::string>* aLog) : mName(std::move(aName)), mLog(aLog) {}
  NS_IMETHOD OnAssert(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    mLog->push_back(mName + " assert");
    return NS_OK;
  }
  NS_IMETHOD OnUnassert(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    mLog->push_back(mName + " unassert");
    return NS_OK;
  }
  NS_IMETHOD OnChange(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*, nsIRDFNode*) override {
    mLog->push_back(mName + " change");
    return NS_OK;
  }
  // Moves and batch marks leave no entry, so a comparison of the log would not notice them.
  NS_IMETHOD OnMove(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFResource*, nsIRDFNode*) override {
    return NS_OK;
  }
  NS_IMETHOD OnBeginUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }
  NS_IMETHOD OnEndUpdateBatch(nsIRDFDataSource*) override { return NS_OK; }

 private:
  // Private, so the object can go away only through Release and never from the stack or by a
  // direct delete.
  ~RecordingObserver() = default;
  std::string mName;
  // Not owned, and may be null as long as no notice is sent, as in the array test.
  std::vector<std::string>* mLog;
};
NS_IMPL_ISUPPORTS(RecordingObserver, nsIRDFObserver)

class TrackedWindow final : public nsIMsgWindow {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgWindow_stubs.inc"
  explicit TrackedWindow(bool* aGone) : mGone(aGone) {}

 private:
  // Runs when the last reference is dropped, which is how a test sees that nobody holds the window
  // any more.
  ~TrackedWindow() { *mGone = true; }
  bool* mGone;
};
NS_IMPL_ISUPPORTS(TrackedWindow, nsIMsgWindow)

}  // namespace

TEST(MsgRDFDataSource, EmptyAnswers) {
  nsCOMPtr<TestDataSource> ds = new TestDataSource();
  char* uri = nullptr;
  // The base class has no URI of its own, so asking for one is an error, whereas the queries below
  // answer "no value" or false.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, ds->GetURI(&uri));
  nsCOMPtr<nsIRDFNode> target;
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->GetTarget(nullptr, nullptr, PR_TRUE, getter_AddRefs(target)));
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->Assert(nullptr, nullptr, nullptr, PR_TRUE));
  EXPECT_EQ(NS_RDF_NO_VALUE, ds->DoCommand(nullptr, nullptr, nullptr));
  PRBool yes = PR_TRUE;
  EXPECT_EQ(NS_OK, ds->HasAssertion(nullptr, nullptr, nullptr, PR_TRUE, &yes));
  EXPECT_FALSE(yes);
  // Set to true again before the next call, or the false left by the last one would hide an
  // untouched result.
  yes = PR_TRUE;
  EXPECT_EQ(NS_OK, ds->HasArcOut(nullptr, nullptr, &yes));
  EXPECT_FALSE(yes);
  nsCOMPtr<nsISimpleEnumerator> labels;
  // Nothing to list is still a success: the caller gets an enumerator that is empty, not a null
  // one.
  ASSERT_EQ(NS_OK, ds->ArcLabelsIn(nullptr, getter_AddRefs(labels)));
  PRBool more = PR_TRUE;
  labels->HasMoreElements(&more);
  EXPECT_FALSE(more);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, ds->AddObserver(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, ds->RemoveObserver(nullptr));
  nsCOMPtr<nsIMsgRDFDataSource> msgDs = do_QueryInterface(static_cast<nsIRDFDataSource*>(ds.get()));
  EXPECT_TRUE(msgDs);
}

TEST(MsgRDFDataSource, ObserversInOrderAndTheNotifyKinds) {
  nsCOMPtr<TestDataSource> ds = new TestDataSource();
  std::vector<std::string> log;
  // Named against the order of registration: b is added first, so "b" before "a" in the log proves
  // that order, not sorting.
  nsCOMPtr<nsIRDFObserver> a = new RecordingObserver("a", &log), b = new RecordingObserver("b", &log);
  ASSERT_EQ(NS_OK, ds->AddObserver(b));  // initialises on the way
  ASSERT_EQ(NS_OK, ds->AddObserver(a));
  EXPECT_EQ(NS_ERROR_ALREADY_INITIALIZED, ds->Init());
  // The last two flags choose the kind: true and false give an assert, false and false an
  // unassert. A set last flag gives a change whatever the other says.
  ds->NotifyObservers(nullptr, nullptr, nullptr, nullptr, PR_TRUE, PR_FALSE);
  ds->NotifyObservers(nullptr, nullptr, nullptr, nullptr, PR_FALSE, PR_FALSE);
  ds->NotifyPropertyChanged(nullptr, nullptr, nullptr);
  // From here only a is notified, which is why the expected log ends with a single "a change".
  ds->RemoveObserver(b);
  ds->NotifyObservers(nullptr, nullptr, nullptr, nullptr, PR_TRUE, PR_TRUE);  // change wins over assert
  EXPECT_EQ((std::vector<std::string>{"b assert", "a assert", "b unassert", "a unassert", "b change", "a change",
                                      "a change"}),
            log);
}

TEST(MsgRDFDataSource, ShutdownCleansUpAndTheServiceIsNotTakenAgain) {
  nsCOMPtr<TestDataSource> ds = new TestDataSource();
  ASSERT_EQ(NS_OK, ds->Init());
  EXPECT_TRUE(ds->GetRDFService());
  bool windowGone = false;
  // The data source gets the only reference, so the flag turns true exactly when it lets the
  // window go.
  ds->SetWindow(new TrackedWindow(&windowGone));
  EXPECT_FALSE(windowGone);
  // Called directly instead of through the observer service, so nothing else in the process is
  // told to shut down.
  ds->Observe(nullptr, "xpcom-shutdown", nullptr);
  EXPECT_EQ(1, ds->mCleanups);
  EXPECT_TRUE(windowGone);  // the window is let go, no cycle keeps it
  // After shutdown the getter has to return null and not fetch the service anew.
  EXPECT_EQ(nullptr, ds->GetRDFService());
  nsCOMPtr<nsIMsgWindow> window;
  ds->GetWindow(getter_AddRefs(window));
  EXPECT_FALSE(window);
}

TEST(MsgRDFDataSource, FirstElementIsTakenOut) {
  nsCOMPtr<nsISupportsArray> array = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  ASSERT_TRUE(array);
  nsCOMPtr<nsIRDFObserver> first = new RecordingObserver("x", nullptr), second = new RecordingObserver("y", nullptr);
  array->AppendElement(first);
  array->AppendElement(second);
  // The element is handed over and also removed, so the count drops from two to one. A null array
  // gives null.
  nsCOMPtr<nsISupports> got = nsMsgRDFDataSource::GetFirstElement(array);
  EXPECT_EQ(static_cast<nsISupports*>(first.get()), got.get());
  uint32_t count = 0;
  array->Count(&count);
  EXPECT_EQ(1u, count);
  nsCOMPtr<nsISupports> none = nsMsgRDFDataSource::GetFirstElement(nullptr);
  EXPECT_FALSE(none);
}
