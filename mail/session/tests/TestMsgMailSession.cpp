#include <sys/stat.h>
#include <fstream>
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIDOMWindow.h"
#include "nsIDirectoryService.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgMailSession.h"
#include "nsIUrlListener.h"
#include "nsIUrlListenerManager.h"
#include "nsIWindowMediator.h"
#include "nsIWindowWatcher.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgUtils.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"

namespace {

// Stand-ins for the account manager, the shutdown service and a message
// service, until those components exist.
int gCleanupCalls = 0;
// While this is true, FakeShutdownServiceConstructor refuses to make the service. No fixture
// resets it, so a test that sets it has to clear it before other tests create a session.
bool gShutdownServiceFails = false;
// Counts successful constructions only, because the constructor returns before the increment when
// told to fail. Nothing sets it back to zero, so a test can check a lower bound but not an exact
// number.
int gShutdownServiceMade = 0;

// Implements the exit cleanup interface and nothing of nsIMsgAccountManager. Code that asks this
// object for the full account manager interface gets no answer.
class FakeAccountManager final : public nsIMsgSessionExitCleanup {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CleanupOnExit() override {
    gCleanupCalls++;
    return NS_OK;
  }

 private:
  // Private, so that only Release can delete the object; a stack instance or a direct delete would
  // not compile outside the class.
  ~FakeAccountManager() = default;
};
NS_IMPL_ISUPPORTS(FakeAccountManager, nsIMsgSessionExitCleanup)

class FakeShutdownService final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~FakeShutdownService() = default;
};
NS_IMPL_ISUPPORTS0(FakeShutdownService)

class FakeMessageService final : public StubMessageService {
 public:
  NS_IMETHOD GetUrlForUri(const char* aMessageURI, nsIURI** aURL, nsIMsgWindow*) override {
    std::string uri(aMessageURI);
    if (uri.find("#broken") != std::string::npos) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIURI> url = MakeURI(("fakeproto://host/msg?number=" + uri.substr(uri.find('#') + 1)).c_str());
    // Hands the reference over to the caller, who must release it; the local pointer is empty
    // afterwards.
    url.forget(aURL);
    return NS_OK;
  }
  NS_IMETHOD MessageURIToMsgHdr(const char* aURI, nsIMsgDBHdr** aHdr) override {
    *aHdr = nullptr;
    // Recorded before the failing return, so a test can check both that the URI arrived unchanged
    // and that the error code came back.
    lastHdrURI = aURI;
    return NS_ERROR_NOT_AVAILABLE;  // the answer the caller must see
  }
  // Static because the component manager creates the service: a test has no pointer to the
  // concrete object and can read only what belongs to the class.
  static std::string lastHdrURI;
};
std::string FakeMessageService::lastHdrURI;

// The two macros generate the FakeAccountManagerConstructor and FakeMessageServiceConstructor
// named in kStandIns. The shutdown service has a written-out constructor because it must also fail
// on demand and count.
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeAccountManager)
NS_GENERIC_FACTORY_CONSTRUCTOR(FakeMessageService)
static nsresult FakeShutdownServiceConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  *aResult = nullptr;
  if (gShutdownServiceFails) return NS_ERROR_FAILURE;
  gShutdownServiceMade++;
  // The local reference keeps the new object alive across QueryInterface, which adds the caller's
  // own. If the interface is not supported, the object is destroyed when this pointer goes out of
  // scope.
  nsCOMPtr<nsISupports> service = new FakeShutdownService();
  return service->QueryInterface(aIID, aResult);
}

// Components are found by contract ID, so these entries answer wherever the same ID is looked up.
// The message service's ID ends in "type=fake-message", which is the scheme the tests put in front
// of their URIs.
const nsModuleComponentInfo kStandIns[] = {
    {"account manager stand-in",
     {0x5f0f3c8e, 0x1b4e, 0x4a61, {0x9d, 0x0a, 0x63, 0x11, 0x2e, 0x7b, 0x90, 0x41}},
     "@zoduvid.ezu/messenger/account-manager;1", FakeAccountManagerConstructor, nullptr, nullptr},
    {"shutdown service stand-in",
     {0x7c3a4b1d, 0x55e2, 0x4c0f, {0x8b, 0x6e, 0x02, 0x9a, 0xd1, 0x44, 0x3c, 0x7f}},
     "@zoduvid.ezu/messenger/msgshutdownservice;1", FakeShutdownServiceConstructor, nullptr, nullptr},
    {"message service stand-in",
     {0x1e9d2f60, 0x3a7b, 0x4d15, {0xa2, 0x4c, 0x7e, 0x58, 0x0b, 0x9f, 0x61, 0xd3}},
     "@zoduvid.ezu/messenger/messageservice;1?type=fake-message", FakeMessageServiceConstructor, nullptr,
     nullptr},
};
// The count is taken from the array itself, so a new entry in kStandIns needs no change here.
const nsModuleInfo kStandInModule = {"session test stand-ins", kStandIns, NS_MODULE_COUNT(kStandIns), nullptr};

// Safe to call any number of times: only the first call registers. The flag is set before the
// registration, so a failed one is reported once and not tried again. The function returns void
// because ASSERT_EQ needs that, and its failure leaves this function but not the calling test.
void RegisterOnce() {
  static bool done = false;
  if (done) return;
  done = true;
  ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
}

// The stand-ins answer for one test at a time: the other suites of this
// program (the account manager's, the shutdown service's) meet the real
// components, whatever order the tests run in.
class StandInTest : public ::testing::Test {
 protected:
  void SetUp() override { RegisterOnce(); }
  tw::ScopedStandIns mStandIns{kStandInModule};
};
class MsgMailSession : public StandInTest {};
class UrlListenerManager : public StandInTest {};

// A new session object for each test (the service itself is shared).
nsCOMPtr<nsIMsgMailSession> NewSession() {
  RegisterOnce();
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_CreateInstance(NS_MSGMAILSESSION_CONTRACTID, &rv);
  // An EXPECT, since ASSERT cannot be used in a function that returns a value. On failure the
  // caller receives a null session.
  EXPECT_EQ(NS_OK, rv);
  return session;
}

// The session is a folder listener itself: what is sent to this interface is passed on to the
// listeners registered with it. The result is another interface of the same object, not a copy.
nsCOMPtr<nsIFolderListener> AsListener(nsIMsgMailSession* aSession) {
  nsCOMPtr<nsIFolderListener> listener = do_QueryInterface(aSession);
  EXPECT_TRUE(listener);
  return listener;
}

// Sends one notification of each of the eight kinds.
void SendAll(nsIFolderListener* aSession) {
  // NS_NewAtom returns a pointer that already carries a reference. Taking it with dont_AddRef
  // avoids adding a second one that nobody would release.
  nsCOMPtr<nsIAtom> atom = dont_AddRef(NS_NewAtom("TotalMessages"));
  aSession->OnItemAdded(nullptr, nullptr);
  aSession->OnItemRemoved(nullptr, nullptr);
  // From here on, where there are old and new values to log, the two differ, so swapped arguments
  // would show up in the text, for example as "b->a" or "2->1".
  aSession->OnItemPropertyChanged(nullptr, atom, "a", "b");
  aSession->OnItemIntPropertyChanged(nullptr, atom, 1, 2);
  aSession->OnItemBoolPropertyChanged(nullptr, atom, PR_FALSE, PR_TRUE);
  aSession->OnItemUnicharPropertyChanged(nullptr, atom, nullptr, nullptr);
  aSession->OnItemPropertyFlagChanged(nullptr, atom, 3, 4);
  aSession->OnItemEvent(nullptr, atom);
}

}  // namespace

// Each test has a shutdown service of its own: made on first use, it stays.
TEST_F(MsgMailSession, CreationNeedsTheShutdownService) {
  RegisterOnce();
  // Set before the session is requested, because the session asks for the shutdown service while
  // it is being created, and its creation must fail along with the service.
  gShutdownServiceFails = true;
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_CreateInstance(NS_MSGMAILSESSION_CONTRACTID, &rv);
  EXPECT_TRUE(NS_FAILED(rv));
  EXPECT_FALSE(session);
  // The checks above are EXPECTs, so this line is reached even when they fail; an ASSERT there
  // could leave the switch set for later tests. The next request must succeed, which shows that a
  // failed creation does not block a later one.
  gShutdownServiceFails = false;
  session = do_CreateInstance(NS_MSGMAILSESSION_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  EXPECT_TRUE(session);
  EXPECT_GE(gShutdownServiceMade, 1);
}

TEST_F(MsgMailSession, MaskSelectsTheForwardedNotifications) {
  // The mask bits follow the order of the calls in SendAll: bit 0 is the added notification, bit 7
  // the event. So 0x81, which is 0x80 + 0x01, lets the first and the last through and holds back
  // the six between them.
  struct Case {
    uint32_t mask;
    std::vector<std::string> expected;
  } cases[] = {
      {0x1, {"l added"}},
      {0x2, {"l removed"}},
      {0x4, {"l property TotalMessages a->b"}},
      {0x8, {"l int TotalMessages 1->2"}},
      {0x10, {"l bool TotalMessages 0->1"}},
      {0x20, {"l unichar TotalMessages"}},
      {0x40, {"l flag TotalMessages 3->4"}},
      {0x80, {"l event TotalMessages"}},
      {0x0, {}},
      {0x100, {}},  // only the low eight bits count
      {0x81, {"l added", "l event TotalMessages"}},
      {0xFF,
       {"l added", "l removed", "l property TotalMessages a->b", "l int TotalMessages 1->2",
        "l bool TotalMessages 0->1", "l unichar TotalMessages", "l flag TotalMessages 3->4",
        "l event TotalMessages"}},
  };
  for (const Case& c : cases) {
    // The trace prints the mask in decimal: a failure for 0x81 is reported under 129.
    SCOPED_TRACE(c.mask);
    nsCOMPtr<nsIMsgMailSession> session = NewSession();
    std::vector<std::string> log;
    nsCOMPtr<nsIFolderListener> l = new RecordingFolderListener("l", &log);
    ASSERT_EQ(NS_OK, session->AddFolderListener(l, c.mask));
    // All eight kinds are sent whatever the mask is, so the comparison catches a notification that
    // should have been held back as well as one that is missing.
    SendAll(AsListener(session));
    EXPECT_EQ(c.expected, log);
  }
}

TEST_F(MsgMailSession, SecondAddKeepsFirstMaskAndOneRemovalRemoves) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> l = new RecordingFolderListener("l", &log);
  ASSERT_EQ(NS_OK, session->AddFolderListener(l, 0x1));
  // Succeeds but changes nothing: the listener is neither entered twice nor given the wider mask.
  // Of the eight notifications sent next, only the one for 0x1 arrives.
  ASSERT_EQ(NS_OK, session->AddFolderListener(l, 0xFF));
  SendAll(AsListener(session));
  EXPECT_EQ(std::vector<std::string>{"l added"}, log);
  // Two adds do not need two removals, since the second add left no entry and no count behind.
  ASSERT_EQ(NS_OK, session->RemoveFolderListener(l));
  log.clear();
  SendAll(AsListener(session));
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(NS_OK, session->RemoveFolderListener(l));  // absent: still success
}

TEST_F(MsgMailSession, NullArgumentsAreRefused) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->AddFolderListener(nullptr, 0xFF));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->RemoveFolderListener(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->AddMsgWindow(nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->GetTopmostMsgWindow(nullptr));
  // A null folder is a valid question, as IsFolderOpenInWindowComparesObjects shows; the refusal
  // here is for the missing result pointer.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->IsFolderOpenInWindow(nullptr, nullptr));
  char* url = nullptr;
  // This call and the next each leave out one required argument and supply the other, so each
  // refusal has a single cause. The null message window is allowed: the successful conversions in
  // ConvertMsgURIToMsgURL pass one too.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->ConvertMsgURIToMsgURL(nullptr, nullptr, &url));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->ConvertMsgURIToMsgURL("fake-message://x#1", nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->GetDataFilesDir("x", nullptr));
  EXPECT_EQ(NS_OK, session->ReservedSucceeds());
}

// Listeners that change the list during a walk: no listener is skipped or
// called twice, and additions are reached by the same walk.
TEST_F(MsgMailSession, ListenersChangingTheListDuringAWalk) {
  // a, b and c are registered in that order and d is held back; the action runs inside b's
  // OnItemAdded. When b removes a, c moves from position 2 to position 1, so a walk that simply
  // went on from position 1 to 2 would miss it. The walk has to adjust its position to removals at
  // or before it.
  struct Case {
    const char* name;
    std::function<void(nsIMsgMailSession*, nsIFolderListener* a, nsIFolderListener* b, nsIFolderListener* c,
                       nsIFolderListener* d)>
        actionOfB;
    std::vector<std::string> expected;
  } cases[] = {
      {"b removes itself", [](nsIMsgMailSession* s, auto, auto b, auto, auto) { s->RemoveFolderListener(b); },
       {"a added", "b added", "c added"}},
      {"b removes a", [](nsIMsgMailSession* s, auto a, auto, auto, auto) { s->RemoveFolderListener(a); },
       {"a added", "b added", "c added"}},
      {"b removes c", [](nsIMsgMailSession* s, auto, auto, auto c, auto) { s->RemoveFolderListener(c); },
       {"a added", "b added"}},
      {"b adds d", [](nsIMsgMailSession* s, auto, auto, auto, auto d) { s->AddFolderListener(d, 0xFF); },
       {"a added", "b added", "c added", "d added"}},
      {"b removes a and itself",
       [](nsIMsgMailSession* s, auto a, auto b, auto, auto) {
         s->RemoveFolderListener(a);
         s->RemoveFolderListener(b);
       },
       {"a added", "b added", "c added"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIMsgMailSession> session = NewSession();
    std::vector<std::string> log;
    nsCOMPtr<nsIFolderListener> a = new RecordingFolderListener("a", &log);
    // mOnAdded belongs to the concrete class and cannot be reached through the interface pointer.
    // The raw pointer owns nothing and stays valid because b holds the object, even after the
    // session has dropped it.
    RecordingFolderListener* bRaw = new RecordingFolderListener("b", &log);
    nsCOMPtr<nsIFolderListener> b = bRaw;
    nsCOMPtr<nsIFolderListener> cl = new RecordingFolderListener("c", &log);
    nsCOMPtr<nsIFolderListener> d = new RecordingFolderListener("d", &log);
    session->AddFolderListener(a, 0xFF);
    session->AddFolderListener(b, 0xFF);
    session->AddFolderListener(cl, 0xFF);
    nsIMsgMailSession* s = session;
    // The hook captures the listeners by reference, so it may run only while this loop pass lasts.
    // It is set after the registrations and fires in the notification sent by the next statement.
    bRaw->mOnAdded = [&, s]() { c.actionOfB(s, a, b, cl, d); };
    AsListener(session)->OnItemAdded(nullptr, nullptr);
    EXPECT_EQ(c.expected, log);
  }
}

// A listener that notifies again: the inner walk runs completely, then the
// outer one goes on where it was.
TEST_F(MsgMailSession, NestedBroadcastsKeepTheirOwnPositions) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  std::vector<std::string> log;
  nsCOMPtr<nsIFolderListener> a = new RecordingFolderListener("a", &log);
  RecordingFolderListener* bRaw = new RecordingFolderListener("b", &log);
  nsCOMPtr<nsIFolderListener> b = bRaw;
  nsCOMPtr<nsIFolderListener> c = new RecordingFolderListener("c", &log);
  session->AddFolderListener(a, 0xFF);
  session->AddFolderListener(b, 0xFF);
  session->AddFolderListener(c, 0xFF);
  nsCOMPtr<nsIFolderListener> sessionListener = AsListener(session);
  // The outer walk has called a and b when the hook removes a and starts the inner walk over b and
  // c. The outer walk then still owes c its call, which gives a, b, b, c, c. The inner walk
  // reaches b again, so the hook must not act a second time, or the walks would nest without end.
  bRaw->mOnAdded = [&]() {
    session->RemoveFolderListener(a);
    sessionListener->OnItemAdded(nullptr, nullptr);
  };
  sessionListener->OnItemAdded(nullptr, nullptr);
  EXPECT_EQ((std::vector<std::string>{"a added", "b added", "b added", "c added", "c added"}), log);
}

TEST_F(MsgMailSession, LastWindowRemovedRunsExitCleanupOncePerEmptying) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  gCleanupCalls = 0;
  nsCOMPtr<nsIMsgWindow> w1 = new FakeMsgWindow();
  nsCOMPtr<nsIMsgWindow> w2 = new FakeMsgWindow();
  ASSERT_EQ(NS_OK, session->AddMsgWindow(w1));
  ASSERT_EQ(NS_OK, session->AddMsgWindow(w2));
  EXPECT_EQ(NS_OK, session->RemoveMsgWindow(w1));
  EXPECT_EQ(0, gCleanupCalls);
  EXPECT_EQ(NS_OK, session->RemoveMsgWindow(w2));
  EXPECT_EQ(1, gCleanupCalls);
  // Removing a window that is not there does not empty the list again.
  EXPECT_EQ(NS_OK, session->RemoveMsgWindow(w2));
  EXPECT_EQ(1, gCleanupCalls);
  // Cleanup is tied to the list going from one window to none, not to the life of the session.
  // Filling and emptying it again therefore brings the count to 2.
  ASSERT_EQ(NS_OK, session->AddMsgWindow(w1));
  EXPECT_EQ(NS_OK, session->RemoveMsgWindow(w1));
  EXPECT_EQ(2, gCleanupCalls);
}

TEST_F(MsgMailSession, IsFolderOpenInWindowComparesObjects) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  // Both folders are built the same way and given no data, so nothing but the identity of the
  // object can tell them apart.
  nsCOMPtr<nsIMsgFolder> shown = new FakeFolder();
  nsCOMPtr<nsIMsgFolder> other = new FakeFolder();
  nsCOMPtr<nsIMsgWindow> w1 = new FakeMsgWindow();
  nsCOMPtr<nsIMsgWindow> w2 = new FakeMsgWindow();
  // w1 is registered first and shows no folder, so finding the shown one requires the search to go
  // on past a window that does not match.
  w2->SetOpenFolder(shown);
  session->AddMsgWindow(w1);
  session->AddMsgWindow(w2);
  // Starts as true so that the false expected below must have been written by the call.
  PRBool open = PR_TRUE;
  ASSERT_EQ(NS_OK, session->IsFolderOpenInWindow(other, &open));
  EXPECT_FALSE(open);
  ASSERT_EQ(NS_OK, session->IsFolderOpenInWindow(shown, &open));
  EXPECT_TRUE(open);
  ASSERT_EQ(NS_OK, session->IsFolderOpenInWindow(nullptr, &open));
  EXPECT_FALSE(open);  // a window showing nothing does not match null
}

// Sets up windows in two halves: a DOM window with a type, whose order the mediator keeps, and a
// FakeMsgWindow registered with the session. The docshell they share is the link by which the
// session gets from the front-most DOM window to its message window.
class TopmostWindowTest : public StandInTest {
 protected:
  void SetUp() override {
    StandInTest::SetUp();
    session = NewSession();
    nsresult rv;
    // The mediator learns of windows the watcher opens only once it exists.
    mediator = do_GetService(NS_WINDOWMEDIATOR_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
    watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
  }
  // The mediator and the watcher are services shared by the whole program. A window left open
  // would still be known to them in the next test and could be taken for the front-most one.
  void TearDown() override {
    for (auto& w : opened) w->Close();
  }
  // The window opened last counts as the front-most, and the tests rely on that for their order.
  // The type is set separately after opening, and a window that failed to open is returned as null
  // and not kept for TearDown.
  nsCOMPtr<nsIDOMWindow> Open(const char* aName, const char* aType) {
    nsCOMPtr<nsIDOMWindow> window;
    EXPECT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/", aName, "chrome", nullptr,
                                         getter_AddRefs(window)));
    if (window) {
      window->SetWindowType(NS_ConvertUTF8toUTF16(aType));
      opened.push_back(window);
    }
    return window;
  }
  // With a null window the docshell stays null too, which gives a message window that no open DOM
  // window can lead to.
  nsCOMPtr<nsIMsgWindow> MsgWindowFor(nsIDOMWindow* aWindow) {
    nsCOMPtr<FakeMsgWindow> msgWindow = new FakeMsgWindow();
    nsCOMPtr<nsIDocShell> docShell;
    if (aWindow) {
      EXPECT_EQ(NS_OK, aWindow->GetDocShell(getter_AddRefs(docShell)));
    }
    msgWindow->SetRootDocShell(docShell);
    // The new interface pointer takes its own reference before the local one is released, so the
    // object survives the return.
    return nsCOMPtr<nsIMsgWindow>(msgWindow.get());
  }
  // Registering a window the mediator already knows moves it to the front of its order.
  void BringToFront(nsIDOMWindow* aWindow) { mediator->RegisterWindow(aWindow); }
  nsCOMPtr<nsIMsgMailSession> session;
  nsCOMPtr<nsIWindowMediator> mediator;
  nsCOMPtr<nsIWindowWatcher> watcher;
  // Holds the windows open for the length of the test, even where the caller drops the pointer
  // returned by Open.
  std::vector<nsCOMPtr<nsIDOMWindow>> opened;
};

TEST_F(TopmostWindowTest, NoWindowFails) {
  nsCOMPtr<nsIMsgWindow> top;
  EXPECT_EQ(NS_ERROR_FAILURE, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_FALSE(top);
}

TEST_F(TopmostWindowTest, OneWindowIsReturnedWhateverIsInFront) {
  nsCOMPtr<nsIDOMWindow> mail = Open("mail1", "mail:3pane");
  nsCOMPtr<nsIMsgWindow> msgWindow = MsgWindowFor(mail);
  session->AddMsgWindow(msgWindow);
  // With a single registered message window, neither the order nor the type of the open windows
  // matters: a compose window in front does not change the answer.
  Open("compose", "msgcompose");
  nsCOMPtr<nsIMsgWindow> top;
  ASSERT_EQ(NS_OK, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_EQ(msgWindow.get(), top.get());
}

TEST_F(TopmostWindowTest, SeveralWindowsPickTheFrontMostMailWindow) {
  nsCOMPtr<nsIDOMWindow> mail = Open("mail1", "mail:3pane");
  nsCOMPtr<nsIDOMWindow> message = Open("message1", "mail:messageWindow");
  nsCOMPtr<nsIMsgWindow> forMail = MsgWindowFor(mail);
  nsCOMPtr<nsIMsgWindow> forMessage = MsgWindowFor(message);
  session->AddMsgWindow(forMail);
  session->AddMsgWindow(forMessage);
  Open("compose", "msgcompose");  // in front, but no mail window
  nsCOMPtr<nsIMsgWindow> top;
  ASSERT_EQ(NS_OK, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_EQ(forMessage.get(), top.get());
  // Before this the order from the front is compose, message1, mail1; compose is passed over for
  // its type and message1 wins. Now mail1 comes first, so the same question gives the other
  // window.
  BringToFront(mail);
  ASSERT_EQ(NS_OK, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_EQ(forMail.get(), top.get());
}

TEST_F(TopmostWindowTest, SeveralWindowsWithoutAnOpenMailWindowFail) {
  // Two windows are registered because a single one would be returned without a look at the open
  // windows. Neither has a docshell, so a match has to fail.
  nsCOMPtr<nsIMsgWindow> a = MsgWindowFor(nullptr);
  nsCOMPtr<nsIMsgWindow> b = MsgWindowFor(nullptr);
  session->AddMsgWindow(a);
  session->AddMsgWindow(b);
  Open("compose", "msgcompose");
  nsCOMPtr<nsIMsgWindow> top;
  EXPECT_EQ(NS_ERROR_FAILURE, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_FALSE(top);
  // A mail window whose docshell belongs to no registered message window.
  Open("mail1", "mail:3pane");
  EXPECT_EQ(NS_ERROR_FAILURE, session->GetTopmostMsgWindow(getter_AddRefs(top)));
  EXPECT_FALSE(top);
}

TEST_F(MsgMailSession, ConvertMsgURIToMsgURL) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  char* url = nullptr;
  ASSERT_EQ(NS_OK, session->ConvertMsgURIToMsgURL("fake-message://host/Inbox#42", nullptr, &url));
  ASSERT_TRUE(url);
  EXPECT_STREQ("fakeproto://host/msg?number=42", url);
  // The string is allocated for the caller, who frees it. The pointer is then cleared so that the
  // checks below can tell that a failed conversion returned nothing.
  NS_Free(url);
  url = nullptr;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->ConvertMsgURIToMsgURL("unknown-message://host/Inbox#1", nullptr, &url));
  EXPECT_FALSE(url);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->ConvertMsgURIToMsgURL("fake-message://host/x#broken", nullptr, &url));
  EXPECT_FALSE(url);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, session->ConvertMsgURIToMsgURL("no scheme", nullptr, &url));
}

TEST_F(MsgMailSession, GetDataFilesDirTakesTheLocaleFolderOnlyWhenItExists) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  nsCOMPtr<nsIProperties> dirService = do_GetService(NS_DIRECTORY_SERVICE_CONTRACTID);
  ASSERT_TRUE(dirService);
  std::string defaults = ScratchDir("defaults");
  // The directory service is shared by the program, so this points the defaults folder at a
  // scratch directory until the Undefine at the end.
  ASSERT_EQ(NS_OK, dirService->Set(NS_APP_DEFAULTS_50_DIR, LocalFile(defaults)));
  // mkdir makes one level at a time, so the parent has to come before its US folder.
  mkdir((defaults + "/withregion").c_str(), 0700);
  mkdir((defaults + "/withregion/US").c_str(), 0700);
  mkdir((defaults + "/plain").c_str(), 0700);
  // Only "withregion" has a US folder, so only there is it appended. "missing" does not exist at
  // all and is still returned as a path with success: the existence check concerns the locale
  // folder, not the named one.
  struct Case {
    const char* name;
    std::string expected;
  } cases[] = {
      {"withregion", defaults + "/withregion/US"},
      {"plain", defaults + "/plain"},
      {"missing", defaults + "/missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIFile> dir;
    ASSERT_EQ(NS_OK, session->GetDataFilesDir(c.name, getter_AddRefs(dir)));
    ASSERT_TRUE(dir);
    nsCString path;
    dir->GetNativePath(path);
    EXPECT_EQ(c.expected, std::string(path.get()));
  }
  dirService->Undefine(NS_APP_DEFAULTS_50_DIR);
}

TEST_F(MsgMailSession, IsAServiceByContractID) {
  RegisterOnce();
  // do_GetService gives the one shared object, where the do_CreateInstance in NewSession makes a
  // new one on each call.
  nsCOMPtr<nsIMsgMailSession> one = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIMsgMailSession> two = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  ASSERT_TRUE(one);
  EXPECT_EQ(one.get(), two.get());
  nsCOMPtr<nsIFolderListener> asListener = do_QueryInterface(one);
  EXPECT_TRUE(asListener);
}

// URL listener manager.

namespace {
// Writes a line for each call into a log that several listeners can share, which makes their
// relative order visible. The log is not owned and must outlive the calls.
class RecordingUrlListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER
  RecordingUrlListener(std::string aName, std::vector<std::string>* aLog) : mName(std::move(aName)), mLog(aLog) {}
  // Runs once, within the next start notification, and is then gone; a test sets it through a raw
  // pointer to the concrete class.
  std::function<void()> mOnStart;

 private:
  ~RecordingUrlListener() = default;
  std::string mName;
  std::vector<std::string>* mLog;
};
NS_IMPL_ISUPPORTS(RecordingUrlListener, nsIUrlListener)
NS_IMETHODIMP RecordingUrlListener::OnStartRunningUrl(nsIURI*) {
  mLog->push_back(mName + " start");
  if (mOnStart) {
    // The action is moved out and the member cleared before it runs, so a start notification sent
    // from within the action does not run it again. The explicit nullptr is needed because a
    // moved-from std::function is not guaranteed to be empty.
    auto action = std::move(mOnStart);
    mOnStart = nullptr;
    action();
  }
  return NS_OK;
}
NS_IMETHODIMP RecordingUrlListener::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  char code[16];
  // Eight hex digits and the terminator need 9 of the 16 bytes. 0x8055001B is logged as
  // "8055001b".
  snprintf(code, sizeof code, "%08x", uint32_t(aExitCode));
  mLog->push_back(mName + " stop " + code);
  return NS_ERROR_FAILURE;  // ignored by the manager
}

nsCOMPtr<nsIUrlListenerManager> NewUrlListenerManager() {
  RegisterOnce();
  nsresult rv;
  nsCOMPtr<nsIUrlListenerManager> manager = do_CreateInstance(NS_URLLISTENERMANAGER_CONTRACTID, &rv);
  EXPECT_EQ(NS_OK, rv);
  return manager;
}
}  // namespace

TEST_F(UrlListenerManager, LastRegisteredFirstAndTwiceIsTwice) {
  nsCOMPtr<nsIUrlListenerManager> manager = NewUrlListenerManager();
  nsCOMPtr<nsIUrlListenerManager> other = NewUrlListenerManager();
  EXPECT_NE(manager.get(), other.get());  // a new instance per request
  std::vector<std::string> log;
  nsCOMPtr<nsIUrlListener> a = new RecordingUrlListener("a", &log);
  nsCOMPtr<nsIUrlListener> b = new RecordingUrlListener("b", &log);
  manager->RegisterListener(a);
  manager->RegisterListener(b);
  // A listener registered twice has two entries and is called twice, unlike a folder listener in
  // the session, where a second add has no effect.
  manager->RegisterListener(a);
  // Accepted with success but adds no entry: the log below has three lines, not four.
  EXPECT_EQ(NS_OK, manager->RegisterListener(nullptr));
  nsCOMPtr<nsIURI> url = MakeURI("mailbox://x");
  EXPECT_EQ(NS_OK, manager->OnStartRunningUrl(url));
  EXPECT_EQ((std::vector<std::string>{"a start", "b start", "a start"}), log);
  log.clear();
  // Each listener returns a failure from its stop call, yet the rest are still called and the
  // manager itself reports success.
  EXPECT_EQ(NS_OK, manager->OnStopRunningUrl(url, nsresult(0x8055001B)));
  EXPECT_EQ((std::vector<std::string>{"a stop 8055001b", "b stop 8055001b", "a stop 8055001b"}), log);
  // A stop drops every listener.
  log.clear();
  manager->OnStartRunningUrl(url);
  manager->OnStopRunningUrl(url, NS_OK);
  EXPECT_TRUE(log.empty());
}

TEST_F(UrlListenerManager, UnregisterRemovesTheFirstOccurrence) {
  nsCOMPtr<nsIUrlListenerManager> manager = NewUrlListenerManager();
  std::vector<std::string> log;
  nsCOMPtr<nsIUrlListener> a = new RecordingUrlListener("a", &log);
  nsCOMPtr<nsIUrlListener> b = new RecordingUrlListener("b", &log);
  manager->RegisterListener(a);
  manager->RegisterListener(b);
  manager->RegisterListener(a);
  // The entries are a, b, a, and the first of them goes, leaving b, a. Called from the last to the
  // first, that logs a, then b; had the last entry been removed instead, the log would read b,
  // then a.
  EXPECT_EQ(NS_OK, manager->UnRegisterListener(a));
  EXPECT_EQ(NS_OK, manager->UnRegisterListener(nullptr));
  nsCOMPtr<nsIURI> url = MakeURI("mailbox://x");
  manager->OnStartRunningUrl(url);
  EXPECT_EQ((std::vector<std::string>{"a start", "b start"}), log);
  log.clear();
  // A null URL is answered with success, but no listener hears of it.
  EXPECT_EQ(NS_OK, manager->OnStartRunningUrl(nullptr));
  EXPECT_TRUE(log.empty());
}

TEST_F(UrlListenerManager, ListenerUnregisteringDuringTheWalk) {
  nsCOMPtr<nsIUrlListenerManager> manager = NewUrlListenerManager();
  std::vector<std::string> log;
  nsCOMPtr<nsIUrlListener> a = new RecordingUrlListener("a", &log);
  nsCOMPtr<nsIUrlListener> b = new RecordingUrlListener("b", &log);
  RecordingUrlListener* cRaw = new RecordingUrlListener("c", &log);
  nsCOMPtr<nsIUrlListener> c = cRaw;
  manager->RegisterListener(a);
  manager->RegisterListener(b);
  manager->RegisterListener(c);
  // The walk runs from the last entry to the first, so c is called first. It removes itself and b,
  // which has not been called yet; b must then be left out while a is still reached.
  cRaw->mOnStart = [&]() {
    manager->UnRegisterListener(c);
    manager->UnRegisterListener(b);
  };
  nsCOMPtr<nsIURI> url = MakeURI("mailbox://x");
  manager->OnStartRunningUrl(url);
  EXPECT_EQ((std::vector<std::string>{"c start", "a start"}), log);
}

namespace {
// Held only by the session; removes itself and then still uses its members.
class SelfRemovingListener final : public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  SelfRemovingListener(nsIMsgMailSession* aSession, int* aCalls) : mSession(aSession), mCalls(aCalls) {}
  NS_IMETHOD OnItemAdded(nsIMsgFolder*, nsISupports*) override {
    // Gives up the session's reference, the only lasting one. The walk must hold a reference of
    // its own during the call, or the two statements after this would touch a destroyed object.
    mSession->RemoveFolderListener(this);
    (*mCalls)++;  // after the removal: the object must still be alive
    mName.assign("still here");
    return NS_OK;
  }
  NS_IMETHOD OnItemRemoved(nsIMsgFolder*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) override { return NS_OK; }
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) override { return NS_OK; }
  NS_IMETHOD OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) override { return NS_OK; }
  NS_IMETHOD OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*, const PRUnichar*) override {
    return NS_OK;
  }
  NS_IMETHOD OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD OnItemEvent(nsIMsgFolder*, nsIAtom*) override { return NS_OK; }

 private:
  // Adds 100 so that the destruction can be told from a call in one number: 1 call and 1
  // destruction give 101, while a listener that was never released would leave 1.
  ~SelfRemovingListener() { (*mCalls) += 100; }
  // Not counted on purpose of ownership: the session holds the listener, so an owning pointer back
  // would form a cycle. The session has to outlive the listener's calls.
  nsIMsgMailSession* mSession;
  int* mCalls;
  std::string mName;
};
NS_IMPL_ISUPPORTS(SelfRemovingListener, nsIFolderListener)
}  // namespace

TEST_F(MsgMailSession, ListenerHeldOnlyByTheSessionSurvivesItsOwnRemoval) {
  nsCOMPtr<nsIMsgMailSession> session = NewSession();
  int calls = 0;
  // The new object goes straight into the session and the test keeps no pointer to it, so its life
  // depends on the session and the running walk alone.
  session->AddFolderListener(new SelfRemovingListener(session, &calls), nsIFolderListenerMask::all);
  std::vector<std::string> log;
  // Registered second to show that the walk still finds the next listener after the first has
  // removed itself.
  nsCOMPtr<nsIFolderListener> after = new RecordingFolderListener("after", &log);
  session->AddFolderListener(after, nsIFolderListenerMask::all);
  AsListener(session)->OnItemAdded(nullptr, nullptr);
  EXPECT_EQ(101, calls);  // called once, released once the walk was over
  EXPECT_EQ(std::vector<std::string>{"after added"}, log);
}

TEST_F(MsgMailSession, MessageServiceLookups) {
  RegisterOnce();
  nsCOMPtr<nsIMsgMessageService> service;
  EXPECT_EQ(NS_OK, GetMessageServiceFromURI(nsCString("fake-message://h/f#3"), getter_AddRefs(service)));
  EXPECT_TRUE(service);
  // The service pointer still holds the result of the lookup before; a failed lookup must leave it
  // null and not with that earlier service.
  EXPECT_TRUE(NS_FAILED(GetMessageServiceFromURI(nsCString("nosuch-message://h/f#3"), getter_AddRefs(service))));
  EXPECT_FALSE(service);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, GetMsgDBHdrFromURI("fake-message://h/f#3", getter_AddRefs(hdr)));
  EXPECT_EQ("fake-message://h/f#3", FakeMessageService::lastHdrURI);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, GetMsgDBHdrFromURI(nullptr, getter_AddRefs(hdr)));
}

// A test's stand-ins go with it: the account manager of the mail module is
// the one answering again afterwards, the same object as before.
TEST(SessionStandIns, TheRealAccountManagerAnswersAgainAfterwards) {
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  nsCOMPtr<nsIMsgAccountManager> real = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  ASSERT_TRUE(real);
  {
    tw::ScopedStandIns standIns(kStandInModule);
    nsCOMPtr<nsISupports> standIn = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(standIn);
    // One object can have different addresses for different interfaces, so comparing the raw
    // pointers would prove nothing. SameCOMIdentity compares the objects themselves.
    EXPECT_FALSE(SameCOMIdentity(standIn.get(), real.get()));
  }
  nsCOMPtr<nsIMsgAccountManager> after = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  EXPECT_EQ(real.get(), after.get());
}
