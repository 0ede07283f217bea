/*
 * Exercises the headless window services: opening, naming, ordering and closing windows, the
 * hidden window, quitting, and prompts reached through a docshell. The services are looked up by
 * contract ID and outlive a single test, so WindowTest closes windows and empties the open log
 * before each one. Tests act through the interfaces and then check logs, observer topics and
 * window state. TopicRecorder both listens to notifications and, when told to, vetoes a quit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsHeadlessAppStartup.h"
#include "nsHeadlessPrompter.h"
#include "nsHeadlessWindowWatcher.h"
#include "nsIDocShell.h"
#include "nsIAuthPrompt.h"
#include "nsMemory.h"
#include "nsIPrompt.h"
#include "nsIAppShellService.h"
#include "nsIAppStartup.h"
#include "nsIObserverService.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowMediator.h"
#include "nsIWindowWatcher.h"

namespace {

// Keeps topics in the order they arrive. With mCancelQuit set, it also cancels a quit by writing
// PR_TRUE into the nsISupportsPRBool that comes as the subject of the request.
class TopicRecorder final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  explicit TopicRecorder(bool aCancelQuit = false) : mCancelQuit(aCancelQuit) {}
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) override {
    mTopics.push_back(aTopic);
    // The veto belongs to the request topic; quit-application is recorded and nothing more.
    if (mCancelQuit && strcmp(aTopic, "quit-application-requested") == 0) {
      nsCOMPtr<nsISupportsPRBool> cancel = do_QueryInterface(aSubject);
      if (cancel) cancel->SetData(PR_TRUE);
    }
    return NS_OK;
  }
  std::vector<std::string> mTopics;
  // Left changeable so that the quit test can lift the veto halfway without registering another
  // observer.
  bool mCancelQuit;

 private:
  ~TopicRecorder() override = default;
};
NS_IMPL_ISUPPORTS(TopicRecorder, nsIObserver)

std::vector<std::string> Names(nsISimpleEnumerator* aEnum) {
  std::vector<std::string> out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(aEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    aEnum->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(item);
    nsString name;
    // An item that is not a window adds an empty name instead of being skipped, so the result is
    // as long as the enumeration.
    if (window) window->GetName(name);
    out.push_back(NS_ConvertUTF16toUTF8(name));
  }
  return out;
}

// Opens a window without a parent, using one fixed feature string. The check has to be an EXPECT,
// since ASSERT cannot be used in a function that returns a value; after a failure the test goes on
// and the pointer may be null.
nsCOMPtr<nsIDOMWindow> Open(nsIWindowWatcher* aWatcher, const char* aURL, const char* aName,
                            nsISupports* aArgs = nullptr) {
  nsCOMPtr<nsIDOMWindow> window;
  EXPECT_EQ(NS_OK, aWatcher->OpenWindow(nullptr, aURL, aName, "chrome,dialog=no,all", aArgs, getter_AddRefs(window)));
  return window;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    mWatcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    mMediator = do_GetService(NS_WINDOWMEDIATOR_CONTRACTID);
    ASSERT_TRUE(mWatcher && mMediator);
    // The tests open windows through the interface but read the log through Get(), so both must be
    // the same object.
    ASSERT_EQ(nsHeadlessWindowWatcher::Get(), static_cast<nsIWindowWatcher*>(mWatcher.get()));
    nsHeadlessWindowWatcher::Get()->CloseAll();
    // Throws away entries left by earlier tests, so that log sizes can be checked exactly.
    nsHeadlessWindowWatcher::Get()->TakeOpenLog();
  }
  void TearDown() override { nsHeadlessWindowWatcher::Get()->CloseAll(); }
  nsCOMPtr<nsIWindowWatcher> mWatcher;
  nsCOMPtr<nsIWindowMediator> mMediator;
};

}  // namespace

// Follows one open through the window, the log and the observer. The arguments must arrive as the
// same object in both the window and the log.
TEST_F(WindowTest, OpenWindowIsRecorded) {
  nsCOMPtr<nsISupports> args = NS_NewSupportsCString(nsCString("mailbox-message://x#1"));
  nsCOMPtr<TopicRecorder> seen = new TopicRecorder();
  // Registered before the open and removed after the close, so that both notifications are caught.
  mWatcher->RegisterNotification(seen);
  nsCOMPtr<nsIDOMWindow> w =
      Open(mWatcher, "chrome://messenger/content/messageWindow.xul", "_blank", args);
  ASSERT_TRUE(w);
  nsCString url;
  w->GetURL(url);
  EXPECT_EQ("chrome://messenger/content/messageWindow.xul", url);
  nsCOMPtr<nsISupports> gotArgs;
  w->GetArguments(getter_AddRefs(gotArgs));
  EXPECT_EQ(args.get(), gotArgs.get());

  auto log = nsHeadlessWindowWatcher::Get()->TakeOpenLog();
  // Fatal, because log[0] is read next and an empty log has no such element.
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("chrome://messenger/content/messageWindow.xul", log[0].url);
  EXPECT_EQ("_blank", log[0].name);
  EXPECT_EQ("chrome,dialog=no,all", log[0].features);
  EXPECT_EQ(args.get(), log[0].arguments.get());
  EXPECT_EQ(w.get(), log[0].window.get());

  w->Close();
  PRBool closed = PR_FALSE;
  w->GetClosed(&closed);
  EXPECT_TRUE(closed);
  mWatcher->UnregisterNotification(seen);
  EXPECT_EQ((std::vector<std::string>{"domwindowopened", "domwindowclosed"}), seen->mTopics);
}

TEST_F(WindowTest, NamedWindowsAreReused) {
  nsCOMPtr<nsIDOMWindow> a = Open(mWatcher, "chrome://a", "addressbookWindow");
  nsCOMPtr<nsIDOMWindow> b = Open(mWatcher, "chrome://b", "addressbookWindow");
  nsCOMPtr<nsIDOMWindow> c = Open(mWatcher, "chrome://c", "_blank");
  nsCOMPtr<nsIDOMWindow> d = Open(mWatcher, "chrome://d", "");
  EXPECT_EQ(a.get(), b.get());
  EXPECT_NE(c.get(), d.get());
  nsCString url;
  a->GetURL(url);
  EXPECT_EQ("chrome://b", url);
  nsCOMPtr<nsIDOMWindow> found;
  mWatcher->GetWindowByName(u"addressbookWindow", nullptr, getter_AddRefs(found));
  EXPECT_EQ(a.get(), found.get());
  mWatcher->GetWindowByName(u"nosuch", nullptr, getter_AddRefs(found));
  EXPECT_FALSE(found);
  // Reuse is logged like a fresh open: four calls give four entries, though only three windows
  // exist.
  EXPECT_EQ(4u, nsHeadlessWindowWatcher::Get()->TakeOpenLog().size());
  a->Close();
  mWatcher->GetWindowByName(u"addressbookWindow", nullptr, getter_AddRefs(found));
  EXPECT_FALSE(found);
}

// The mediator keeps two orders, by opening and by z-order. Windows open as m1, c1, m2, with the
// newest on top; activating m1 changes the z-order to m1, m2, c1 and leaves the opening order
// alone.
TEST_F(WindowTest, MediatorKnowsTypesAndZOrder) {
  nsCOMPtr<nsIDOMWindow> mail1 = Open(mWatcher, "chrome://vidudu/content/", "m1");
  nsCOMPtr<nsIDOMWindow> compose = Open(mWatcher, "chrome://compose", "c1");
  nsCOMPtr<nsIDOMWindow> mail2 = Open(mWatcher, "chrome://vidudu/content/", "m2");
  mail1->SetWindowType(nsString(u"mail:3pane"));
  mail2->SetWindowType(nsString(u"mail:3pane"));
  compose->SetWindowType(nsString(u"msgcompose"));

  nsCOMPtr<nsIDOMWindow> recent;
  mMediator->GetMostRecentWindow(u"mail:3pane", getter_AddRefs(recent));
  EXPECT_EQ(mail2.get(), recent.get());
  mWatcher->SetActiveWindow(mail1);
  mMediator->GetMostRecentWindow(u"mail:3pane", getter_AddRefs(recent));
  EXPECT_EQ(mail1.get(), recent.get());
  // A null type matches windows of any type, so this asks for the topmost one.
  mMediator->GetMostRecentWindow(nullptr, getter_AddRefs(recent));
  EXPECT_EQ(mail1.get(), recent.get());
  mMediator->GetMostRecentWindow(u"addressbook", getter_AddRefs(recent));
  EXPECT_FALSE(recent);

  nsCOMPtr<nsISimpleEnumerator> e;
  // PR_TRUE lists from front to back, PR_FALSE the other way round.
  mMediator->GetZOrderDOMWindowEnumerator(nullptr, PR_TRUE, getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"m1", "m2", "c1"}), Names(e));
  mMediator->GetZOrderDOMWindowEnumerator(nullptr, PR_FALSE, getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"c1", "m2", "m1"}), Names(e));
  mMediator->GetEnumerator(u"mail:3pane", getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"m1", "m2"}), Names(e));

  mail1->Close();
  // Opening order again: c1 comes before m2 although m2 lies above it.
  mMediator->GetEnumerator(nullptr, getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"c1", "m2"}), Names(e));
  mWatcher->GetWindowEnumerator(getter_AddRefs(e));
  EXPECT_EQ((std::vector<std::string>{"c1", "m2"}), Names(e));
}

// The hidden window is made once and then handed out again. With no other window open, a null
// answer from the mediator shows that the hidden one is not counted.
TEST_F(WindowTest, HiddenWindowStaysOutOfTheMediator) {
  nsCOMPtr<nsIAppShellService> shell = do_GetService(NS_APPSHELLSERVICE_CONTRACTID);
  ASSERT_TRUE(shell);
  nsCOMPtr<nsIDOMWindow> hidden, again, recent;
  ASSERT_EQ(NS_OK, shell->GetHiddenDOMWindow(getter_AddRefs(hidden)));
  shell->GetHiddenDOMWindow(getter_AddRefs(again));
  EXPECT_TRUE(hidden);
  EXPECT_EQ(hidden.get(), again.get());
  mMediator->GetMostRecentWindow(nullptr, getter_AddRefs(recent));
  EXPECT_FALSE(recent);
}

// The startup service keeps its state between calls, so the steps build on one another: a vetoed
// request, a survival area, an attempt that goes through and, after a reset, a request nobody
// vetoes.
TEST_F(WindowTest, QuitAsksObserversAndCanBeCancelled) {
  nsHeadlessAppStartup::ResetForTesting();
  nsCOMPtr<nsIAppStartup> startup = do_GetService(NS_APPSTARTUP_CONTRACTID);
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  ASSERT_TRUE(startup && obs);
  nsCOMPtr<TopicRecorder> canceller = new TopicRecorder(true);
  obs->AddObserver(canceller, "quit-application-requested", PR_FALSE);
  obs->AddObserver(canceller, "quit-application", PR_FALSE);

  PRBool down = PR_TRUE;
  // A vetoed quit still returns NS_OK; the shutting-down flag and the topics tell what happened.
  EXPECT_EQ(NS_OK, startup->Quit(nsIAppStartup::eConsiderQuit));
  startup->GetShuttingDown(&down);
  EXPECT_FALSE(down);
  EXPECT_EQ((std::vector<std::string>{"quit-application-requested"}), canceller->mTopics);

  // Inside a survival area nobody is even asked.
  canceller->mTopics.clear();
  startup->EnterLastWindowClosingSurvivalArea();
  startup->Quit(nsIAppStartup::eConsiderQuit);
  startup->ExitLastWindowClosingSurvivalArea();
  // Enter and exit must balance, so a second exit with no matching enter fails.
  EXPECT_EQ(NS_ERROR_FAILURE, startup->ExitLastWindowClosingSurvivalArea());
  EXPECT_TRUE(canceller->mTopics.empty());

  // The canceller, once ready, quits without a second request.
  nsCOMPtr<nsIDOMWindow> w = Open(mWatcher, "chrome://vidudu/content/", "main");
  // mCancelQuit is still set, but the veto cannot act because the request topic is not sent.
  EXPECT_EQ(NS_OK, startup->Quit(nsIAppStartup::eAttemptQuit));
  startup->GetShuttingDown(&down);
  EXPECT_TRUE(down);
  EXPECT_TRUE(nsHeadlessAppStartup::QuitRequested());
  EXPECT_EQ((std::vector<std::string>{"quit-application"}), canceller->mTopics);
  PRBool closed = PR_FALSE;
  w->GetClosed(&closed);
  EXPECT_TRUE(closed);
  // An unknown mode is refused even while the service is shutting down.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, startup->Quit(7));

  // Without a cancel, considering to quit quits.
  nsHeadlessAppStartup::ResetForTesting();
  canceller->mCancelQuit = false;
  canceller->mTopics.clear();
  startup->Quit(nsIAppStartup::eConsiderQuit);
  EXPECT_TRUE(nsHeadlessAppStartup::QuitRequested());
  EXPECT_EQ((std::vector<std::string>{"quit-application-requested", "quit-application"}), canceller->mTopics);

  // The observer service outlives this test, so a recorder left registered would be notified by
  // later ones.
  obs->RemoveObserver(canceller, "quit-application-requested");
  obs->RemoveObserver(canceller, "quit-application");
  nsHeadlessAppStartup::ResetForTesting();
}

// A window has one docshell, which takes its type from the window and leads back to it. The
// prompts obtained from it must record their dialogs with a parent.
TEST_F(WindowTest, RootDocShellCarriesTypeAndPrompt) {
  nsHeadlessPrompter::Get()->Reset();
  nsCOMPtr<nsIDOMWindow> w = Open(mWatcher, "chrome://messenger/content/", "_blank");
  ASSERT_TRUE(w);
  w->SetWindowType(nsString(u"mail:3pane"));
  nsCOMPtr<nsIDocShell> shell, again;
  ASSERT_EQ(NS_OK, w->GetDocShell(getter_AddRefs(shell)));
  ASSERT_EQ(NS_OK, w->GetDocShell(getter_AddRefs(again)));
  ASSERT_TRUE(shell);
  EXPECT_EQ(shell.get(), again.get());
  nsString type;
  shell->GetWindowType(type);
  EXPECT_EQ(nsString(u"mail:3pane"), type);
  nsCOMPtr<nsIDOMWindow> back;
  shell->GetDOMWindow(getter_AddRefs(back));
  EXPECT_EQ(w.get(), back.get());

  // An alert through the docshell's prompt is parented to its window.
  nsCOMPtr<nsIPrompt> prompt;
  ASSERT_EQ(NS_OK, shell->GetInterface(NS_GET_IID(nsIPrompt), getter_AddRefs(prompt)));
  ASSERT_TRUE(prompt);
  EXPECT_EQ(NS_OK, prompt->Alert(u"Title", u"Folder exists"));
  auto log = nsHeadlessPrompter::Get()->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("alert", log[0].kind);
  EXPECT_EQ(nsString(u"Folder exists"), log[0].text);
  EXPECT_TRUE(log[0].hasParent);

  // So is a password dialog through its authentication prompt.
  nsCOMPtr<nsIAuthPrompt> auth;
  ASSERT_EQ(NS_OK, shell->GetInterface(NS_GET_IID(nsIAuthPrompt), getter_AddRefs(auth)));
  ASSERT_TRUE(auth);
  PRUnichar* password = nullptr;
  PRBool accepted = PR_TRUE;
  auth->PromptPassword(u"Mail", u"Password?", u"pop3://anna@host", nsIAuthPrompt::SAVE_PASSWORD_FOR_SESSION,
                       &password, &accepted);
  // The string belongs to the caller. The test looks at the log and not at the answer.
  NS_Free(password);
  // The earlier TakeLog emptied the log, so the password dialog is its only entry.
  log = nsHeadlessPrompter::Get()->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("authPromptPassword", log[0].kind);
  EXPECT_TRUE(log[0].hasParent);

  uint32_t stops = 5;
  shell->Stop();
  shell->GetStopCount(&stops);
  // One Stop giving 1 also shows that the count began at 0.
  EXPECT_EQ(1u, stops);
}
