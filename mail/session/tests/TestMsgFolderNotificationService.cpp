/*
 * Checks which listeners the folder notification service calls, and in what order, by letting them
 * write to a log owned by the test. Each listener appends its name and the event, and the tests
 * compare the whole vector, so an extra, lost or misplaced call shows up. The headers and folders
 * passed are null, which works because the listeners ignore them. One test also has a listener
 * change the registrations while a notification is being delivered.
 */
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"

namespace {

class RecordingMsgFolderListener final : public nsIMsgFolderListener {
 public:
  NS_DECL_ISUPPORTS
  RecordingMsgFolderListener(std::string aName, std::vector<std::string>* aLog)
      : mName(std::move(aName)), mLog(aLog) {}
  // Optional action run inside FolderDeleted, at most once for each time it is set.
  std::function<void()> mOnFolderDeleted;

  NS_IMETHOD ItemAdded(nsIMsgDBHdr*) override { return Log("itemAdded"); }
  NS_IMETHOD ItemDeleted(nsIArray*) override { return Log("itemDeleted"); }
  NS_IMETHOD ItemMoveCopyCompleted(PRBool aMove, nsIArray*, nsIMsgFolder*) override {
    return Log(aMove ? "itemMoved" : "itemCopied");
  }
  NS_IMETHOD FolderDeleted(nsIMsgFolder*) override {
    Log("folderDeleted");
    if (mOnFolderDeleted) {
      // The action is moved out and the member cleared before the call, so a nested FolderDeleted
      // on this listener would not run it again.
      auto action = std::move(mOnFolderDeleted);
      mOnFolderDeleted = nullptr;
      action();
    }
    return NS_OK;
  }
  NS_IMETHOD FolderMoveCopyCompleted(PRBool aMove, nsIMsgFolder*, nsIMsgFolder*) override {
    return Log(aMove ? "folderMoved" : "folderCopied");
  }
  NS_IMETHOD FolderRenamed(nsIMsgFolder*, nsIMsgFolder*) override { return Log("folderRenamed"); }

 private:
  // Private, so the object has to live on the heap and goes away through Release.
  ~RecordingMsgFolderListener() = default;
  nsresult Log(const std::string& aWhat) {
    mLog->push_back(mName + " " + aWhat);
    return NS_ERROR_FAILURE;  // ignored by the service
  }
  std::string mName;
  // Not owned: the vector must outlive every notification sent to this listener.
  std::vector<std::string>* mLog;
};
NS_IMPL_ISUPPORTS(RecordingMsgFolderListener, nsIMsgFolderListener)

nsCOMPtr<nsIMsgFolderNotificationService> NewService() {
  static bool registered = false;
  if (!registered) {
    registered = true;
    EXPECT_EQ(NS_OK, NS_RegisterMsgSessionModule());
  }
  nsresult rv;
  // Creates a fresh instance, not the shared service, so registrations from one test cannot reach
  // another.
  nsCOMPtr<nsIMsgFolderNotificationService> service = do_CreateInstance(NS_MSGNOTIFICATIONSERVICE_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  return service;
}

// Sends each notification once, with move before copy where there are both. Every call must return
// NS_OK although the listeners mostly return a failure.
void SendAll(nsIMsgFolderNotificationService* aService) {
  EXPECT_EQ(NS_OK, aService->NotifyItemAdded(nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyItemDeleted(nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyItemMoveCopyCompleted(PR_TRUE, nullptr, nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyItemMoveCopyCompleted(PR_FALSE, nullptr, nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyFolderDeleted(nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyFolderMoveCopyCompleted(PR_TRUE, nullptr, nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyFolderMoveCopyCompleted(PR_FALSE, nullptr, nullptr));
  EXPECT_EQ(NS_OK, aService->NotifyFolderRenamed(nullptr, nullptr));
}

}  // namespace

// One flag covers both the move and the copy form of an event, so itemMoveCopyCompleted yields two
// log entries. A mask of 0 registers the listener but delivers nothing.
TEST(MsgFolderNotificationService, FlagsSelectTheEvents) {
  struct Case {
    uint32_t flags;
    std::vector<std::string> expected;
  } cases[] = {
      {nsIMsgFolderListenerFlags::itemAdded, {"l itemAdded"}},
      {nsIMsgFolderListenerFlags::itemDeleted, {"l itemDeleted"}},
      {nsIMsgFolderListenerFlags::itemMoveCopyCompleted, {"l itemMoved", "l itemCopied"}},
      {nsIMsgFolderListenerFlags::folderDeleted, {"l folderDeleted"}},
      {nsIMsgFolderListenerFlags::folderMoveCopyCompleted, {"l folderMoved", "l folderCopied"}},
      {nsIMsgFolderListenerFlags::folderRenamed, {"l folderRenamed"}},
      {0, {}},
      {nsIMsgFolderListenerFlags::all,
       {"l itemAdded", "l itemDeleted", "l itemMoved", "l itemCopied", "l folderDeleted", "l folderMoved",
        "l folderCopied", "l folderRenamed"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    nsCOMPtr<nsIMsgFolderNotificationService> service = NewService();
    std::vector<std::string> log;
    nsCOMPtr<nsIMsgFolderListener> l = new RecordingMsgFolderListener("l", &log);
    ASSERT_EQ(NS_OK, service->AddListener(l, c.flags));
    SendAll(service);
    EXPECT_EQ(c.expected, log);
  }
}

TEST(MsgFolderNotificationService, HasListenersAndRegistration) {
  nsCOMPtr<nsIMsgFolderNotificationService> service = NewService();
  // Starts as true, so the false expected below must come from the service.
  PRBool has = PR_TRUE;
  ASSERT_EQ(NS_OK, service->GetHasListeners(&has));
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->GetHasListeners(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->AddListener(nullptr, 0x3F));
  std::vector<std::string> log;
  nsCOMPtr<nsIMsgFolderListener> a = new RecordingMsgFolderListener("a", &log);
  nsCOMPtr<nsIMsgFolderListener> b = new RecordingMsgFolderListener("b", &log);
  service->AddListener(a, nsIMsgFolderListenerFlags::itemAdded);
  service->AddListener(b, nsIMsgFolderListenerFlags::itemAdded);
  // Registering again changes the mask, not the order or the count.
  service->AddListener(a, nsIMsgFolderListenerFlags::itemAdded | nsIMsgFolderListenerFlags::folderRenamed);
  service->GetHasListeners(&has);
  EXPECT_TRUE(has);
  service->NotifyItemAdded(nullptr);
  service->NotifyFolderRenamed(nullptr, nullptr);
  // "a" still comes before "b" after its second AddListener, and it alone gets the rename because
  // only its new mask includes that event.
  EXPECT_EQ((std::vector<std::string>{"a itemAdded", "b itemAdded", "a folderRenamed"}), log);
  service->RemoveListener(a);
  service->RemoveListener(b);
  service->GetHasListeners(&has);
  EXPECT_FALSE(has);
}

// The walk must survive removals, additions and a nested walk. When "b" acts, the list goes from
// a, b, c to c, d. The nested rename reaches c and d, then the outer walk goes on to c and d, once
// each. A plain index would move on from 1 to 2, past the end of the shortened list, and skip
// both.
TEST(MsgFolderNotificationService, ListenersChangingTheListDuringAWalk) {
  nsCOMPtr<nsIMsgFolderNotificationService> service = NewService();
  std::vector<std::string> log;
  nsCOMPtr<nsIMsgFolderListener> a = new RecordingMsgFolderListener("a", &log);
  // The action is a member of the concrete class and not of the interface, hence the extra raw
  // pointer. The nsCOMPtr on the next line holds the reference, which also keeps the listener
  // alive when it removes itself.
  RecordingMsgFolderListener* bRaw = new RecordingMsgFolderListener("b", &log);
  nsCOMPtr<nsIMsgFolderListener> b = bRaw;
  nsCOMPtr<nsIMsgFolderListener> c = new RecordingMsgFolderListener("c", &log);
  nsCOMPtr<nsIMsgFolderListener> d = new RecordingMsgFolderListener("d", &log);
  service->AddListener(a, nsIMsgFolderListenerFlags::all);
  service->AddListener(b, nsIMsgFolderListenerFlags::all);
  service->AddListener(c, nsIMsgFolderListenerFlags::all);
  bRaw->mOnFolderDeleted = [&]() {
    service->RemoveListener(b);
    service->RemoveListener(a);
    service->AddListener(d, nsIMsgFolderListenerFlags::all);
    service->NotifyFolderRenamed(nullptr, nullptr);  // notifies again, nested
  };
  service->NotifyFolderDeleted(nullptr);
  EXPECT_EQ((std::vector<std::string>{"a folderDeleted", "b folderDeleted", "c folderRenamed", "d folderRenamed",
                                      "c folderDeleted", "d folderDeleted"}),
            log);
}
