// The compose service's own life: cached windows closed when the program
// quits or the profile changes, the cache following its preference, the
// shipped HTML domains merged into the user's list once, and the
// performance log.
#include <fstream>
#include <regex>
#include <sstream>

#include "ComposeTestUtils.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIFrameSelection.h"
#include "nsIMsgWindow.h"
#include "nsIWebProgress.h"
#include "nsIWindowWatcher.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgComposeService.h"
#include "nsIObserverService.h"
#include "nsIPrefService.h"
#include "nsMsgComposeService.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

using namespace composetest;

namespace {

// A window that exists only as an object: Close raises a flag and GetClosed reports it. The tests
// keep their own reference, so they can still read the flag after the cache has let the window go.
class FakeWindow final : public nsIDOMWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetName(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetURL(nsACString&) override { return NS_OK; }
  NS_IMETHOD GetFeatures(nsACString&) override { return NS_OK; }
  NS_IMETHOD GetWindowType(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetWindowType(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetArguments(nsISupports** a) override {
    *a = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetOpener(nsIDOMWindow** a) override {
    *a = nullptr;
    return NS_OK;
  }
  NS_IMETHOD Close() override {
    closed = true;
    return NS_OK;
  }
  NS_IMETHOD GetClosed(PRBool* a) override {
    *a = closed;
    return NS_OK;
  }
  NS_IMETHOD GetDocShell(nsIDocShell** a) override {
    *a = nullptr;
    return NS_OK;
  }
  bool closed = false;

 private:
  ~FakeWindow() = default;
};
NS_IMPL_ISUPPORTS(FakeWindow, nsIDOMWindow)

class Recycler final : public nsIMsgComposeRecyclingListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnClose() override { return NS_OK; }
  NS_IMETHOD OnReopen(nsIMsgComposeParams*) override { return NS_OK; }

 private:
  ~Recycler() = default;
};
NS_IMPL_ISUPPORTS(Recycler, nsIMsgComposeRecyclingListener)

class ComposeService : public ComposeTest {
 protected:
  // do_GetService hands out the one shared service, so windows cached by one case would still be
  // there in the next. TearDown therefore empties the cache.
  void SetUp() override {
    ComposeTest::SetUp();
    mService = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
    ASSERT_TRUE(mService);
  }
  void TearDown() override {
    // The size limit goes back to its default before the cache is emptied, and both happen before
    // the base class tears down what it set up.
    Prefs()->ClearUserPref("mail.compose.max_recycled_windows");
    Notify("quit-application");  // nothing cached is left for the next case
    ComposeTest::TearDown();
  }
  // Goes through the real observer service, so a test also covers that the compose service listens
  // for the topic. Observers run before NotifyObservers returns, which lets the callers check the
  // windows right away.
  void Notify(const char* aTopic) {
    nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    ASSERT_TRUE(observers);
    observers->NotifyObservers(nullptr, aTopic, nullptr);
  }
  bool Cached(nsIDOMWindow* aWindow) {
    // Starts as PR_FALSE, so a call that fails without writing a result reads as not cached.
    PRBool cached = PR_FALSE;
    mService->IsCachedWindow(aWindow, &cached);
    return cached;
  }
  nsCOMPtr<nsIMsgComposeService> mService;
};

TEST_F(ComposeService, QuitAndProfileChangeCloseCachedWindows) {
  for (const char* topic : {"quit-application", "profile-do-change"}) {
    SCOPED_TRACE(topic);
    // Has to come before CacheWindow, which refuses windows when the size does not allow them. Two
    // places are enough for one HTML and one plain text window.
    Prefs()->SetIntPref("mail.compose.max_recycled_windows", 2);
    nsRefPtr<FakeWindow> html = new FakeWindow(), plain = new FakeWindow();
    // CacheWindow takes a recycling listener along with the window. This one answers NS_OK to both
    // of its calls, since only the windows matter here.
    nsRefPtr<Recycler> recycler = new Recycler();
    ASSERT_EQ(NS_OK, mService->CacheWindow(html, PR_TRUE, recycler));
    ASSERT_EQ(NS_OK, mService->CacheWindow(plain, PR_FALSE, recycler));
    EXPECT_TRUE(Cached(html) && Cached(plain));
    Notify(topic);
    EXPECT_TRUE(html->closed);
    EXPECT_TRUE(plain->closed);
    EXPECT_FALSE(Cached(html) || Cached(plain));
    // The cache is there again for the next window.
    nsRefPtr<FakeWindow> next = new FakeWindow();
    EXPECT_EQ(NS_OK, mService->CacheWindow(next, PR_TRUE, recycler));
    EXPECT_TRUE(Cached(next));
    // Sent again to clear the window just cached, so that the next topic starts with an empty
    // cache.
    Notify(topic);
  }
}

// Changing the preference acts on windows that are already cached, without a restart or another
// CacheWindow call. Going from 2 to 1 closes the second window and keeps the first; going to 0
// closes that one too and refuses new ones.
TEST_F(ComposeService, CacheFollowsItsPreference) {
  nsRefPtr<Recycler> recycler = new Recycler();
  Prefs()->SetIntPref("mail.compose.max_recycled_windows", 2);
  nsRefPtr<FakeWindow> first = new FakeWindow(), second = new FakeWindow(), third = new FakeWindow();
  ASSERT_EQ(NS_OK, mService->CacheWindow(first, PR_TRUE, recycler));
  ASSERT_EQ(NS_OK, mService->CacheWindow(second, PR_FALSE, recycler));
  // Full, and a window of the same kind is already there.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mService->CacheWindow(third, PR_TRUE, recycler));
  Prefs()->SetIntPref("mail.compose.max_recycled_windows", 1);
  EXPECT_TRUE(Cached(first));
  EXPECT_FALSE(Cached(second));
  EXPECT_TRUE(second->closed) << "a window beyond the new size is closed";
  EXPECT_FALSE(first->closed);
  Prefs()->SetIntPref("mail.compose.max_recycled_windows", 0);
  EXPECT_TRUE(first->closed);
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, mService->CacheWindow(third, PR_TRUE, recycler));
}

// Reads a localized text preference as UTF-8, falling back to the default passed in when there is
// no value.
std::string Unichar(const char* aName) {
  nsString value;
  GetLocalizedUnicharPrefWithDefault(Prefs(), aName, nsString(), value);
  return NS_ConvertUTF16toUTF8(value).get();
}

// The shipped list has version 3, and a finished merge leaves 4 in the user's version. A stored 2
// therefore merges, while a stored 4 leaves the list as it is.
TEST_F(ComposeService, ShippedHtmlDomainsMergeOnce) {
  nsCOMPtr<nsIPrefService> prefService = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> shipped;
  // Names on this branch are relative to "mailnews.". Its values are defaults, which lie beneath
  // the user values that the test writes through Prefs() with full names.
  ASSERT_EQ(NS_OK, prefService->GetDefaultBranch("mailnews.", getter_AddRefs(shipped)));
  shipped->SetIntPref("global_html_domains.version", 3);
  // The blank after the first comma and the empty entry between two commas must not reach the
  // user's list, while the capital in C.example is kept as written.
  shipped->SetCharPref("global_html_domains", "a.example, b.example,C.example,,d.example");
  struct Case {
    const char* label;
    int userVersion;  // -1: never merged
    const char* html;
    const char* plain;
    // The HTML list after the merge. In the second row b.example is already in it, and C.example
    // matches c.example in the plain text list whatever the case. Only a.example and d.example are
    // new, and they go behind what was there: b.example,a.example,d.example.
    const char* expected;
  } cases[] = {
      {"a fresh profile", -1, "", "", "a.example,b.example,C.example,d.example"},
      {"known domains stay where they are", 2, "b.example", "c.example", "b.example,a.example,d.example"},
      {"already merged", 4, "x.example", "", "x.example"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prefs()->ClearUserPref("mailnews.global_html_domains.version");
    // With -1 the user value stays cleared, so a read falls through to the default of 3. The merge
    // is still expected to run, as 3 is not yet the 4 that marks it done.
    if (c.userVersion >= 0) Prefs()->SetIntPref("mailnews.global_html_domains.version", c.userVersion);
    MsgSetUnicharPref(Prefs(), "mailnews.html_domains", NS_ConvertUTF8toUTF16(c.html));
    MsgSetUnicharPref(Prefs(), "mailnews.plaintext_domains", NS_ConvertUTF8toUTF16(c.plain));
    nsRefPtr<nsMsgComposeService> service = new nsMsgComposeService();
    ASSERT_EQ(NS_OK, service->MigrateDomainLists());
    EXPECT_EQ(c.expected, Unichar("mailnews.html_domains"));
    // The plain text list is only consulted, never changed.
    EXPECT_EQ(c.plain, Unichar("mailnews.plaintext_domains"));
    PRInt32 version = 0;
    Prefs()->GetIntPref("mailnews.global_html_domains.version", &version);
    EXPECT_EQ(4, version);
    // The merge does not run again: a domain the user removed stays out.
    MsgSetUnicharPref(Prefs(), "mailnews.html_domains", NS_ConvertUTF8toUTF16("y.example"));
    ASSERT_EQ(NS_OK, service->MigrateDomainLists());
    EXPECT_EQ("y.example", Unichar("mailnews.html_domains"));
  }
  for (const char* name : {"mailnews.global_html_domains.version", "mailnews.html_domains",
                           "mailnews.plaintext_domains"})
    Prefs()->ClearUserPref(name);
  // ClearUserPref does not touch default values, so these two are set back by hand. Otherwise the
  // made-up domains would stay the shipped list for later tests in the same process.
  shipped->SetIntPref("global_html_domains.version", 0);
  shipped->SetCharPref("global_html_domains", "");
}

// Returns the bytes unchanged. A file that cannot be opened gives an empty string, so the check
// for an empty log also holds when no file was written.
std::string ReadAll(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(ComposeService, PerformanceLogStampsWhenAsked) {
  const std::string logPath = std::string(TW_TestProfileDir()) + "/compose-performance.log";
  PRLogModuleInfo* module = MsgComposeLogModule();
  // The log module is shared by the whole process, so its level is put back at the end.
  PRLogModuleLevel saved = module->level;
  // Lets every level through, which leaves the preference as the only thing that decides whether a
  // line is written.
  module->level = PR_LOG_ALWAYS;
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    remove(logPath.c_str());
    Prefs()->SetBoolPref("mailnews.logComposePerformance", on);
    // A new service is made and initialised after the preference is set, so that each round starts
    // with the value under test.
    nsRefPtr<nsMsgComposeService> service = new nsMsgComposeService();
    ASSERT_EQ(NS_OK, service->Init());
    ASSERT_TRUE(PR_SetLogFile(logPath.c_str()));
    service->TimeStamp("Start opening the window", PR_TRUE);
    service->TimeStamp("Done", PR_FALSE);
    // Log lines may still sit in a buffer. They are flushed, and the log is then pointed
    // elsewhere, before the file is read.
    PR_LogFlush();
    PR_SetLogFile("/dev/null");
    std::string log = ReadAll(logPath);
    if (!on) {
      EXPECT_EQ("", log);
      continue;
    }
    EXPECT_NE(std::string::npos, log.find("\n[process]: [totalTime][deltaTime]\n--------------------\n")) << log;
    // The call with PR_TRUE starts the clock, so both its total and its delta have to be below one
    // second. The later stamp may show any number of seconds, as a slow machine must not fail the
    // test.
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[ ?0\\.\\d\\d\\]\\[ ?0\\.\\d\\d\\] - Start opening the window")))
        << log;
    EXPECT_TRUE(std::regex_search(log, std::regex("\\[ *\\d+\\.\\d\\d\\]\\[ *\\d+\\.\\d\\d\\] - Done"))) << log;
    EXPECT_LT(log.find("Start opening"), log.find("Done"));
  }
  module->level = saved;
  Prefs()->ClearUserPref("mailnews.logComposePerformance");
  remove(logPath.c_str());
}

class StubMsgWindow : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// A message window over a real stand-in window, whose message pane holds
// the selection.
class PaneWindow final : public StubMsgWindow {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetRootDocShell(nsIDocShell** aDocShell) override {
    // The caller receives a reference of its own and releases it. The IF form also copes with a
    // root that has not been set.
    NS_IF_ADDREF(*aDocShell = root);
    return NS_OK;
  }
  nsCOMPtr<nsIDocShell> root;

 private:
  ~PaneWindow() = default;
};
NS_IMPL_ISUPPORTS(PaneWindow, nsIMsgWindow)

TEST_F(ComposeService, SelectionQuotedWhenItQualifies) {
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsCOMPtr<nsIDOMWindow> window;
  // A real window is needed because the selection is read from a live frame called messagepane.
  // The service is given only the message window, and GetRootDocShell is the one method PaneWindow
  // answers itself, so that is its way to the pane.
  ASSERT_EQ(NS_OK, watcher->OpenWindow(nullptr, "chrome://messenger/content/", "_blank", "chrome", nullptr,
                                       getter_AddRefs(window)));
  nsRefPtr<PaneWindow> msgWindow = new PaneWindow();
  window->GetDocShell(getter_AddRefs(msgWindow->root));
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(msgWindow->root);
  ASSERT_TRUE(node);
  nsCOMPtr<nsIDocShell> pane;
  node->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(pane));
  nsCOMPtr<nsIFrameSelection> selection = do_QueryInterface(pane);
  // do_QueryInterface on a null pointer gives null, so this also catches a window without a
  // message pane.
  ASSERT_TRUE(selection);
  // A selection has to pass three tests: quoting is on, it has more than one word if multiWord
  // asks for that, and it holds one of the characters in onlyIfChars if any are given. With ".?"
  // the text "the point?" passes on its question mark alone, while "the point" has neither
  // character and is refused.
  struct Case {
    const char* label;
    bool on, multiWord;
    const char* onlyIfChars;
    const char16_t* html;
    const char16_t* text;
    bool quoted;
  } cases[] = {
      {"off", false, false, "", u"<b>the</b> point", u"the point", false},
      {"on", true, false, "", u"<b>the</b> point", u"the point", true},
      {"nothing selected", true, false, "", u"", u"", false},
      {"one word, multi-word asked", true, true, "", u"<i>point</i>", u"point", false},
      {"two words, multi-word asked", true, true, "", u"<b>the</b> point", u"the point", true},
      {"none of the characters", true, false, ".?", u"<b>the</b> point", u"the point", false},
      {"one of the characters", true, false, ".?", u"the point?", u"the point?", true},
  };
  nsRefPtr<nsMsgComposeService> service = new nsMsgComposeService();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Prefs()->SetBoolPref("mailnews.reply_quoting_selection", c.on);
    Prefs()->SetBoolPref("mailnews.reply_quoting_selection.multi_word", c.multiWord);
    Prefs()->SetCharPref("mailnews.reply_quoting_selection.only_if_chars", c.onlyIfChars);
    // Markup and plain text are set separately, so each row has to keep the two in step.
    selection->SetSelection(nsString(c.html), nsString(c.text));
    std::string html;
    ASSERT_EQ(NS_OK, service->SelectionToQuote(msgWindow, html));
    if (!c.quoted) {
      EXPECT_EQ("", html);
      continue;
    }
    // As the copy encoder writes it back.
    EXPECT_NE(std::string::npos, html.find("point")) << html;
    // Rows without bold text have no markup to look for. In the others the tags must survive,
    // which shows that the quote is HTML and not the bare text.
    if (std::u16string(c.html).find(u"<b>") != std::u16string::npos) {
      EXPECT_NE(std::string::npos, html.find("<b>the</b>")) << html;
    }
  }
  std::string html;
  // No message window is not an error: the call succeeds with nothing to quote.
  EXPECT_EQ(NS_OK, service->SelectionToQuote(nullptr, html));
  EXPECT_EQ("", html);
  for (const char* name : {"mailnews.reply_quoting_selection", "mailnews.reply_quoting_selection.multi_word",
                           "mailnews.reply_quoting_selection.only_if_chars"})
    Prefs()->ClearUserPref(name);
  window->Close();
}

}  // namespace
