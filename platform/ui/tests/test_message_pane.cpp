// A window's "messagepane" frame: it loads a URI through its channel and
// tells its web progress listeners of the start and the stop; stopping
// cancels a load under way; a listener offering a weak reference is not
// kept alive by the frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIDocShellDocument.h"
#include "nsIDocShellTreeItem.h"
#include "nsIFrameSelection.h"
#include "nsIRequest.h"
#include "nsIWeakReference.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"

namespace {

// Keeps every state change in arrival order for the tests to index. It supports weak references,
// so the pane need not own it, and each test must hold its own nsRefPtr for as long as it wants
// notifications.
class StateRecorder final : public nsIWebProgressListener, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest* aRequest, uint32_t aFlags, nsresult aStatus) override {
    // The request is reduced to whether there was one, so the recorder does not keep a finished
    // request alive.
    states.push_back({aFlags, aStatus, aRequest != nullptr});
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t, int32_t, int32_t, int32_t) override {
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  struct State {
    uint32_t flags;
    nsresult status;
    bool request;
  };
  std::vector<State> states;

 private:
  ~StateRecorder() = default;
};
NS_IMPL_ISUPPORTS(StateRecorder, nsIWebProgressListener, nsISupportsWeakReference)

class MessagePaneTest : public ::testing::Test {
 protected:
  // Opens the messenger window, then looks up the pane by name among the children of the window's
  // root docshell. A second lookup must give the same object, and an unknown name must give none.
  void SetUp() override {
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    ASSERT_TRUE(watcher);
    ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/", "pane-test", "chrome", nullptr,
                                         getter_AddRefs(mWindow)));
    nsCOMPtr<nsIDocShell> root;
    mWindow->GetDocShell(getter_AddRefs(root));
    nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(root);
    ASSERT_TRUE(node);
    ASSERT_EQ(NS_OK, node->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(mPane)));
    ASSERT_TRUE(mPane);
    nsCOMPtr<nsIDocShell> again, other;
    node->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(again));
    EXPECT_EQ(mPane.get(), again.get());
    node->FindChildWithName(nsString(u"sidebar"), getter_AddRefs(other));
    EXPECT_FALSE(other);
    // mPane, mProgress and mNavigation are three interfaces of one object, so a load started
    // through one is reported through another.
    mProgress = do_QueryInterface(mPane);
    mNavigation = do_QueryInterface(mPane);
    ASSERT_TRUE(mProgress && mNavigation);
    mRoot = root;
  }
  void TearDown() override {
    // TearDown runs even when an ASSERT in SetUp ended it early, and mWindow may then still be
    // null.
    if (mWindow) mWindow->Close();
  }
  nsCOMPtr<nsIDOMWindow> mWindow;
  nsCOMPtr<nsIDocShell> mRoot, mPane;
  nsCOMPtr<nsIWebProgress> mProgress;
  nsCOMPtr<nsIWebNavigation> mNavigation;
};

// The flags expected beside STATE_START or STATE_STOP. The tests compare with equality, so a
// missing bit and an extra bit both fail.
constexpr uint32_t kWhole = nsIWebProgressListener::STATE_IS_REQUEST | nsIWebProgressListener::STATE_IS_DOCUMENT |
                            nsIWebProgressListener::STATE_IS_NETWORK | nsIWebProgressListener::STATE_IS_WINDOW;

TEST_F(MessagePaneTest, ThePaneIsMailContentBelowTheWindowsChrome) {
  nsCOMPtr<nsIDocShellTreeItem> pane = do_QueryInterface(mPane), root = do_QueryInterface(mRoot);
  ASSERT_TRUE(pane && root);
  struct Case {
    const char* name;
    nsIDocShellTreeItem* item;
    int32_t itemType;
    uint32_t appType;
    nsIDocShellTreeItem* parent;
  } cases[] = {
      {"the message pane", pane, nsIDocShellTreeItem::typeContent, nsIDocShellTreeItem::APP_TYPE_MAIL, root},
      {"the window", root, nsIDocShellTreeItem::typeChrome, nsIDocShellTreeItem::APP_TYPE_UNKNOWN, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Neither -1 nor 99 is an expected value, so a getter that succeeds without writing is caught.
    int32_t itemType = -1;
    uint32_t appType = 99;
    nsCOMPtr<nsIDocShellTreeItem> parent;
    EXPECT_EQ(NS_OK, c.item->GetItemType(&itemType));
    EXPECT_EQ(NS_OK, c.item->GetAppType(&appType));
    EXPECT_EQ(NS_OK, c.item->GetParent(getter_AddRefs(parent)));
    EXPECT_EQ(c.itemType, itemType);
    EXPECT_EQ(c.appType, appType);
    // One object can have different addresses through different interfaces, so COM identity is
    // compared instead of raw pointers. For the window both sides are null, as it has no parent.
    EXPECT_TRUE(SameCOMIdentity(parent.get(), c.parent));
  }
  // One application type, read through either interface.
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(mPane);
  // Written through the document interface and read back below through the tree item; two separate
  // copies of the value would still give APP_TYPE_MAIL there.
  ASSERT_EQ(NS_OK, shown->SetAppType(nsIDocShellTreeItem::APP_TYPE_EDITOR));
  uint32_t appType = 0;
  pane->GetAppType(&appType);
  EXPECT_EQ(uint32_t(nsIDocShellTreeItem::APP_TYPE_EDITOR), appType);
}

TEST_F(MessagePaneTest, ALoadStartsAndStopsOnceForEachListener) {
  nsRefPtr<StateRecorder> recorder = new StateRecorder();
  ASSERT_EQ(NS_OK, mProgress->AddProgressListener(recorder, nsIWebProgress::NOTIFY_STATE_ALL));
  // Adding the same listener again succeeds but must not register it twice. Otherwise one load
  // would record four states, not two.
  ASSERT_EQ(NS_OK, mProgress->AddProgressListener(recorder, nsIWebProgress::NOTIFY_STATE_ALL));
  const nsCString page("data:text/html;base64,PHA+aGk8L3A+");
  ASSERT_EQ(NS_OK, mNavigation->LoadURI(page, 0, nullptr, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return recorder->states.size() >= 2; }));
  // This predicate is never true, so the loop runs to its limit and gives surplus notifications
  // time to arrive before the exact count is checked.
  SpinUntil([] { return false; }, 50);
  ASSERT_EQ(2u, recorder->states.size());
  EXPECT_EQ(nsIWebProgressListener::STATE_START | kWhole, recorder->states[0].flags);
  EXPECT_EQ(nsIWebProgressListener::STATE_STOP | kWhole, recorder->states[1].flags);
  EXPECT_EQ(NS_OK, recorder->states[1].status);
  EXPECT_TRUE(recorder->states[0].request && recorder->states[1].request);
  nsCString current;
  mNavigation->GetCurrentURI(current);
  EXPECT_EQ(std::string(page.get()), std::string(current.get()));

  // Removed, it hears nothing more; a URI no channel opens is refused.
  ASSERT_EQ(NS_OK, mProgress->RemoveProgressListener(recorder));
  // The second removal finds nothing, which also shows that the double add above left a single
  // registration.
  EXPECT_EQ(NS_ERROR_FAILURE, mProgress->RemoveProgressListener(recorder));
  ASSERT_EQ(NS_OK, mNavigation->LoadURI(page, 0, nullptr, nullptr, nullptr));
  SpinUntil([] { return false; }, 100);
  // The second load ran with no listener registered, so the count stays at the two states of the
  // first.
  EXPECT_EQ(2u, recorder->states.size());
  EXPECT_TRUE(NS_FAILED(mNavigation->LoadURI(nsCString("nosuchscheme:x"), 0, nullptr, nullptr, nullptr)));
  uint32_t loads = 0;
  mNavigation->GetLoadCount(&loads);
  // The refused URI counts as well: two loads of the page plus one failed attempt make 3.
  EXPECT_EQ(3u, loads);
}

TEST_F(MessagePaneTest, StoppingTheWindowCancelsTheLoadUnderWay) {
  nsRefPtr<StateRecorder> recorder = new StateRecorder();
  mProgress->AddProgressListener(recorder, nsIWebProgress::NOTIFY_STATE_ALL);
  ASSERT_EQ(NS_OK, mNavigation->LoadURI(nsCString("data:text/plain,stopped"), 0, nullptr, nullptr, nullptr));
  uint32_t before = 0, after = 0;
  mPane->GetStopCount(&before);
  // The event loop has not been spun since LoadURI, so the load is still pending here. Stopping
  // the root must reach the pane below it, whose stop count rises by exactly one.
  ASSERT_EQ(NS_OK, mRoot->Stop());
  mPane->GetStopCount(&after);
  EXPECT_EQ(before + 1, after);
  ASSERT_TRUE(SpinUntil([&] { return recorder->states.size() >= 2; }));
  // A cancelled load still sends its stop with the full set of flags; only the status tells it
  // from a load that finished.
  EXPECT_EQ(nsIWebProgressListener::STATE_STOP | kWhole, recorder->states[1].flags);
  EXPECT_EQ(NS_BINDING_ABORTED, recorder->states[1].status);
}

TEST_F(MessagePaneTest, AWeaklyHeldListenerThatWentAwayIsSkipped) {
  nsRefPtr<StateRecorder> recorder = new StateRecorder();
  // StateRecorder inherits nsISupports along two paths, so the cast picks one of them.
  nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(static_cast<nsIWebProgressListener*>(recorder));
  mProgress->AddProgressListener(recorder, nsIWebProgress::NOTIFY_STATE_ALL);
  // Drops the only strong reference the test holds. The weak reference then resolving to null
  // proves that the pane did not keep the recorder alive.
  recorder = nullptr;
  nsCOMPtr<nsIWebProgressListener> gone = do_QueryReferent(weak);
  EXPECT_FALSE(gone);
  ASSERT_EQ(NS_OK, mNavigation->LoadURI(nsCString("data:text/plain,x"), 0, nullptr, nullptr, nullptr));
  // Nothing is left to inspect: the test passes if the start and stop of this load go by without a
  // call into the destroyed listener.
  SpinUntil([] { return false; }, 50);
}

// The frame keeps what the user selected until the next page loads.
TEST_F(MessagePaneTest, SelectionLastsUntilTheNextLoad) {
  nsCOMPtr<nsIFrameSelection> selection = do_QueryInterface(mPane);
  ASSERT_TRUE(selection);
  nsString html, text;
  selection->GetSelectionText(text);
  EXPECT_TRUE(text.IsEmpty());
  // Markup and plain text are handed over separately and each comes back as given, so the caller
  // has to keep the two consistent.
  ASSERT_EQ(NS_OK, selection->SetSelection(nsString(u"<b>two</b> words"), nsString(u"two words")));
  selection->GetSelectionHTML(html);
  selection->GetSelectionText(text);
  EXPECT_EQ(nsString(u"<b>two</b> words"), html);
  EXPECT_EQ(nsString(u"two words"), text);
  nsRefPtr<StateRecorder> recorder = new StateRecorder();
  ASSERT_EQ(NS_OK, mProgress->AddProgressListener(recorder, nsIWebProgress::NOTIFY_STATE_ALL));
  ASSERT_EQ(NS_OK, mNavigation->LoadURI(nsCString("data:text/plain,next"), 0, nullptr, nullptr, nullptr));
  // Waits for both start and stop, so the selection is read after the load has ended and not in
  // the middle of it.
  ASSERT_TRUE(SpinUntil([&] { return recorder->states.size() >= 2; }));
  mProgress->RemoveProgressListener(recorder);
  // Both strings still hold the old selection, so they end up empty only if the getters overwrite
  // them.
  selection->GetSelectionHTML(html);
  selection->GetSelectionText(text);
  EXPECT_TRUE(html.IsEmpty());
  EXPECT_TRUE(text.IsEmpty());
}

}  // namespace
