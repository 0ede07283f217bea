/*
 * Drives a message window, created through its contract ID, over its undo manager, stop flag,
 * prompts, character set, data URLs, closing and weak references. The fixture makes a new window
 * for each test and closes it afterwards. A DOM window is opened just by the tests that need a
 * docshell, and it has to be handed over through SetDomWindow or SetRootDocShell before a stop or
 * a prompt can reach that docshell. The results are read back through the window's getters.
 */
#include <gtest/gtest.h>

#include <string>

#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICharsetAlias.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIPrompt.h"
#include "nsITransactionManager.h"
#include "nsIWeakReference.h"
#include "nsIWindowWatcher.h"
#include "nsMsgSessionModule.h"
#include "nsMsgWindow.h"
#include "nsServiceManagerUtils.h"

namespace {

class MsgWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, so this call is repeated within one process and has to return
    // NS_OK on the later calls too.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    nsresult rv;
    window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
    ASSERT_TRUE(window);
  }
  void TearDown() override {
    // The window is null here when SetUp stopped early or a test dropped it. Tests that closed it
    // themselves get a second CloseWindow call, which must do no harm.
    if (window) window->CloseWindow();
    if (domWindow) domWindow->Close();
  }
  // Keeps the opened window in the fixture so that TearDown closes it. The result of OpenWindow is
  // not checked here; callers assert on the returned pointer instead.
  nsCOMPtr<nsIDOMWindow> OpenDomWindow() {
    nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
    EXPECT_TRUE(watcher);
    if (watcher)
      watcher->OpenWindow(nullptr, "chrome://messenger/content/", "mail", "chrome", nullptr,
                          getter_AddRefs(domWindow));
    return domWindow;
  }
  nsCOMPtr<nsIMsgWindow> window;
  nsCOMPtr<nsIDOMWindow> domWindow;
};

TEST_F(MsgWindowTest, UndoStackHasNoLimit) {
  nsCOMPtr<nsITransactionManager> txnMgr;
  ASSERT_EQ(NS_OK, window->GetTransactionManager(getter_AddRefs(txnMgr)));
  ASSERT_TRUE(txnMgr);
  // Starts at 0 so that a getter which leaves the value alone cannot pass for -1.
  int32_t max = 0;
  txnMgr->GetMaxTransactionCount(&max);
  EXPECT_EQ(-1, max);
  // Each window has its own.
  nsCOMPtr<nsIMsgWindow> other = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
  nsCOMPtr<nsITransactionManager> otherMgr;
  other->GetTransactionManager(getter_AddRefs(otherMgr));
  EXPECT_NE(txnMgr.get(), otherMgr.get());
  // The fixture knows nothing of this second window, so TearDown would not close it.
  other->CloseWindow();
}

TEST_F(MsgWindowTest, StopUrlsStopsTheDocShellAndStaysStopped) {
  ASSERT_TRUE(OpenDomWindow());
  ASSERT_EQ(NS_OK, window->SetDomWindow(domWindow));
  nsCOMPtr<nsIDocShell> expected, docShell;
  domWindow->GetDocShell(getter_AddRefs(expected));
  // No root docshell was set directly: it has to follow from SetDomWindow alone.
  window->GetRootDocShell(getter_AddRefs(docShell));
  ASSERT_EQ(expected.get(), docShell.get());
  uint32_t before = 0, after = 0;
  docShell->GetStopCount(&before);
  EXPECT_EQ(NS_OK, window->StopUrls());
  docShell->GetStopCount(&after);
  // Compared with the count before, as the docshell may have been stopped already: 0 must become
  // 1, 3 must become 4.
  EXPECT_EQ(before + 1, after);
  PRBool stopped = PR_FALSE;
  window->GetStopped(&stopped);
  EXPECT_TRUE(stopped);
  // A second read shows that reading the flag does not clear it; it takes SetStopped.
  window->GetStopped(&stopped);
  EXPECT_TRUE(stopped);
  window->SetStopped(PR_FALSE);
  window->GetStopped(&stopped);
  EXPECT_FALSE(stopped);
}

TEST_F(MsgWindowTest, PromptComesFromTheRootDocShell) {
  nsCOMPtr<nsIPrompt> prompt;
  // With no docshell yet there is nothing to ask for a prompt, so the call fails and leaves the
  // pointer null.
  EXPECT_TRUE(NS_FAILED(window->GetPromptDialog(getter_AddRefs(prompt))));
  EXPECT_FALSE(prompt);
  ASSERT_TRUE(OpenDomWindow());
  nsCOMPtr<nsIDocShell> docShell;
  domWindow->GetDocShell(getter_AddRefs(docShell));
  // Sets the docshell without the DOM window, so the prompt can come from nowhere else.
  window->SetRootDocShell(docShell);
  EXPECT_EQ(NS_OK, window->GetPromptDialog(getter_AddRefs(prompt)));
  EXPECT_TRUE(prompt);
}

TEST_F(MsgWindowTest, MailCharacterSetIsCanonical) {
  nsCOMPtr<nsICharsetAlias> alias = do_GetService(NS_CHARSETALIAS_CONTRACTID);
  ASSERT_TRUE(alias);
  nsCString preferred;
  ASSERT_EQ(NS_OK, alias->GetPreferred(nsCString("latin1"), preferred));
  // If the preferred name were "latin1" itself, the comparison below would pass without any
  // conversion.
  ASSERT_STRNE("latin1", preferred.get());
  window->SetMailCharacterSet(nsCString("latin1"));
  nsCString got;
  window->GetMailCharacterSet(got);
  EXPECT_STREQ(preferred.get(), got.get());
  // A name with no known alias is kept as given, not refused or emptied.
  window->SetMailCharacterSet(nsCString("x-tw-no-such-charset"));
  window->GetMailCharacterSet(got);
  EXPECT_STREQ("x-tw-no-such-charset", got.get());
}

TEST_F(MsgWindowTest, MessagePaneDataUrlIsExact) {
  // The body goes in as UTF-16 and must come out as UTF-8, as the page's meta tag declares: U+00E9
  // becomes C3 A9 and U+20AC becomes E2 82 AC. An empty body still gets the whole page around it.
  const struct {
    std::u16string body;
    std::string html;
  } cases[] = {
      {u"<p>Offline</p>", "<p>Offline</p>"},
      {u"", ""},
      {u"caf\u00e9 \u20ac", "caf\xc3\xa9 \xe2\x82\xac"},
  };
  for (const auto& c : cases) {
    nsCString url;
    ASSERT_EQ(NS_OK, nsMsgWindow::MessagePaneDataURL(nsString(c.body.c_str()), url));
    const std::string prefix = "data:text/html;base64,";
    // rfind from position 0 can match only at the start. It also ensures the URL is at least as
    // long as the prefix, which the pointer arithmetic below relies on.
    ASSERT_EQ(0u, std::string(url.get()).rfind(prefix, 0));
    nsCString decoded;
    ASSERT_EQ(NS_OK, NS_Base64Decode(nsCString(url.get() + prefix.size()), decoded));
    EXPECT_EQ("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>" +
                  c.html + "</body></html>",
              std::string(decoded.get(), decoded.Length()));
  }
  // No message pane to show it in: a plain failure.
  EXPECT_EQ(NS_ERROR_FAILURE, window->DisplayHTMLInMessagePane(nsString(), nsString(u"x"), PR_FALSE));
}

// Does nothing when called; the test needs it just for its identity.
class NullFeedback final : public nsIMsgStatusFeedback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD StartMeteors() override { return NS_OK; }
  NS_IMETHOD StopMeteors() override { return NS_OK; }
  NS_IMETHOD ShowProgress(int32_t) override { return NS_OK; }
  NS_IMETHOD SetStatusString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }

 private:
  ~NullFeedback() = default;
};
NS_IMPL_ISUPPORTS(NullFeedback, nsIMsgStatusFeedback)

TEST_F(MsgWindowTest, CloseWindowLetsGo) {
  ASSERT_TRUE(OpenDomWindow());
  window->SetDomWindow(domWindow);
  nsCOMPtr<nsIMsgStatusFeedback> feedback = new NullFeedback();
  window->SetStatusFeedback(feedback);
  nsCOMPtr<nsIMsgStatusFeedback> got;
  window->GetStatusFeedback(getter_AddRefs(got));
  EXPECT_EQ(feedback.get(), got.get());
  EXPECT_EQ(NS_OK, window->CloseWindow());
  // getter_AddRefs drops the old value of got before the call, so a leftover from the first read
  // cannot hide or fake the result.
  window->GetStatusFeedback(getter_AddRefs(got));
  EXPECT_FALSE(got);
  nsCOMPtr<nsIDocShell> docShell;
  window->GetRootDocShell(getter_AddRefs(docShell));
  EXPECT_FALSE(docShell);
  nsCOMPtr<nsIDOMWindow> dom;
  window->GetDomWindow(getter_AddRefs(dom));
  EXPECT_FALSE(dom);
}

TEST_F(MsgWindowTest, URLsCanHoldItWeakly) {
  nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(window);
  ASSERT_TRUE(weak);
  nsCOMPtr<nsIMsgWindow> back = do_QueryReferent(weak);
  EXPECT_EQ(window.get(), back.get());
  // This is a strong reference too. Left in place it would keep the window alive and the last
  // check would fail.
  back = nullptr;
  window->CloseWindow();
  window = nullptr;
  back = do_QueryReferent(weak);
  EXPECT_FALSE(back);
}

}  // namespace
