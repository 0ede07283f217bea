/*
 * Tests the status feedback object between its sources, direct calls and web progress events, and
 * the status bar it passes them on to. The fixture wraps a StatusBar that logs texts and
 * percentages separately, and freezes the clock so that the limit on progress updates can be
 * tested to the millisecond. Later tests call the feedback as a web progress listener, first with
 * hand-made flags and requests, then through the message pane of a real window. The feedback holds
 * the bar only weakly, so the fixture's own reference keeps it alive.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsClock.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIProgressEventSink.h"
#include "nsIWeakReference.h"
#include "nsMsgSessionModule.h"

namespace {

// The user interface's status bar object.
class StatusBar final : public nsIMsgStatusFeedback, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    events.push_back("status " + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
    return NS_OK;
  }
  NS_IMETHOD StartMeteors() override {
    events.push_back("start");
    return NS_OK;
  }
  NS_IMETHOD StopMeteors() override {
    events.push_back("stop");
    return NS_OK;
  }
  NS_IMETHOD ShowProgress(int32_t aPercent) override {
    // Kept apart from the events so that the text logs can be compared exactly, whatever progress
    // was shown.
    progress.push_back(aPercent);
    return NS_OK;
  }
  NS_IMETHOD SetStatusString(const nsAString& aStatus) override {
    // The different prefix separates this call from ShowStatusString, so passing a text to the
    // wrong one of the two would be noticed.
    events.push_back("default " + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
    return NS_OK;
  }
  NS_IMETHOD SetWrappedStatusFeedback(nsIMsgStatusFeedback*) override { return NS_OK; }
  std::vector<std::string> events;
  std::vector<int32_t> progress;

 private:
  ~StatusBar() override = default;
};
// The weak reference interface has to be listed: the feedback holds its wrapped object weakly and
// needs this interface to do so.
NS_IMPL_ISUPPORTS(StatusBar, nsIMsgStatusFeedback, nsISupportsWeakReference)

class StatusFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    nsresult rv;
    feedback = do_CreateInstance(NS_MSGSTATUSFEEDBACK_CONTRACTID, &rv);
    ASSERT_EQ(NS_OK, rv);
    bar = new StatusBar();
    ASSERT_EQ(NS_OK, feedback->SetWrappedStatusFeedback(bar));
    // From here on time moves only through TW_AdvanceClock, so a slow machine cannot change which
    // progress values are shown.
    TW_FreezeClock();
  }
  void TearDown() override { TW_ThawClock(); }
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  // The only lasting strong reference to the bar. Setting it to null destroys the bar while the
  // feedback still exists.
  nsCOMPtr<StatusBar> bar;
};

struct Step {
  // Time since the step before, not since the start: {0, 50}, {100, 60}, {300, 70} takes place at
  // 0, 100 and 400 ms.
  uint64_t afterMs;
  int32_t percent;
};

// A value is shown if it differs from the last one received and at least 250 ms have passed since
// one was shown. With 50 at 0 ms, 60 at 100 ms is too early but is remembered, so 60 at 400 ms
// counts as a repeat. A 100 ignores the interval, but is shown only after other progress and only
// once; after it, the next run may start at once, as 20 does 1 ms later.
TEST_F(StatusFeedbackTest, ProgressIsThrottledAndDeduplicated) {
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<int32_t> shown;
  } cases[] = {
      {"same value twice", {{0, 50}, {0, 50}}, {50}},
      {"too soon", {{0, 50}, {100, 60}}, {50}},
      {"dropped value still counts as the last", {{0, 50}, {100, 60}, {300, 60}}, {50}},
      {"after the interval", {{0, 50}, {100, 60}, {300, 70}}, {50, 70}},
      {"finish without progress", {{0, 100}}, {}},
      {"finish right after progress", {{0, 50}, {10, 100}}, {50, 100}},
      {"finish twice", {{0, 50}, {0, 100}, {0, 100}}, {50, 100}},
      {"new run after a finish", {{0, 50}, {0, 100}, {1, 20}}, {50, 100, 20}},
      {"exactly the interval", {{0, 10}, {250, 20}}, {10, 20}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // gtest has already run SetUp once for the test. Running it again for each case gives a new
    // feedback and a new bar, so no last value or time carries over.
    SetUp();
    for (const auto& s : c.steps) {
      if (s.afterMs) {
        ASSERT_TRUE(TW_AdvanceClock(s.afterMs));
      }
      EXPECT_EQ(NS_OK, feedback->ShowProgress(s.percent));
    }
    EXPECT_EQ(c.shown, bar->progress);
    TearDown();
  }
}

TEST_F(StatusFeedbackTest, PassesTextsAndMeteorsOn) {
  feedback->StartMeteors();
  feedback->ShowStatusString(nsString(u"Checking"));
  feedback->SetStatusString(nsString(u"Done"));
  feedback->StopMeteors();
  EXPECT_EQ((std::vector<std::string>{"start", "status Checking", "default Done", "stop"}), bar->events);
}

TEST_F(StatusFeedbackTest, StatusEventsBecomeBundleTexts) {
  // The same object is also a progress event sink; channels would report their status codes
  // through this interface.
  nsCOMPtr<nsIProgressEventSink> sink = do_QueryInterface(feedback);
  ASSERT_TRUE(sink);
  // A mail status code: its text is messenger.properties string 103.
  EXPECT_EQ(NS_OK, sink->OnStatus(nullptr, nullptr, nsresult(0x80550067), u"mail.example.org"));
  // The low part of the code, 0x67, is 6 * 16 + 7 = 103, the number of the string. The host name
  // passed as the argument is filled into the text.
  EXPECT_EQ(std::vector<std::string>{"status Could not connect to server mail.example.org; the connection was refused."},
            bar->events);
}

TEST_F(StatusFeedbackTest, WrappedFeedbackIsHeldWeakly) {
  EXPECT_EQ(NS_ERROR_NULL_POINTER, feedback->SetWrappedStatusFeedback(nullptr));
  // Destroys the bar. The calls below find the weak reference empty and must succeed without
  // passing anything on.
  bar = nullptr;
  EXPECT_EQ(NS_OK, feedback->ShowProgress(40));
  EXPECT_EQ(NS_OK, feedback->ShowStatusString(nsString(u"nobody listens")));
}

}  // namespace

// The status feedback as the message pane's web progress listener.
#include "SessionTestUtils.h"
#include "nsIMsgHeaderSink.h"
#include "nsIWebProgress.h"
#include "nsMsgMailNewsUrl.h"
#include "nsMsgProtocol.h"

namespace {

// The included file supplies the bodies of the interface's methods, so a subclass overrides only
// those it wants to observe.
class HeaderSinkStubs : public nsIMsgHeaderSink {
 public:
#include "nsIMsgHeaderSink_stubs.inc"
};

class RecordingHeaderSink final : public HeaderSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl* aUrl) override {
    // Stored as a counted reference, so the URL can still be compared after the notification has
    // returned.
    ends.push_back(aUrl);
    return NS_OK;
  }
  std::vector<nsCOMPtr<nsIMsgMailNewsUrl>> ends;

 private:
  ~RecordingHeaderSink() = default;
};
NS_IMPL_ISUPPORTS(RecordingHeaderSink, nsIMsgHeaderSink)

// A mail URL of a given type (2: a message being displayed).
class TypedUrl final : public nsMsgMailNewsUrl {
 public:
  explicit TypedUrl(uint32_t aType) : mType(aType) {}
  // True for exactly one type, so the feedback's question whether this is a displayed message is
  // decided by the number given to the constructor.
  NS_IMETHOD IsUrlType(uint32_t aType, PRBool* aResult) override {
    *aResult = aType == mType;
    return NS_OK;
  }

 private:
  uint32_t mType;
};

// A channel over the URL: the request the pane's progress reports.
class UrlChannel final : public nsMsgProtocol {
 public:
  explicit UrlChannel(nsIURI* aURL) : nsMsgProtocol(aURL) {}
  // No protocol is run. The channel serves only as a request from which the feedback can get to
  // the URL.
  nsresult ProcessProtocolState(nsIURI*, nsIInputStream*, uint32_t, uint32_t) override { return NS_OK; }
};

using WPL = nsIWebProgressListener;

TEST_F(StatusFeedbackTest, NetworkStateChangesStartAndStopTheMeteorsWithTheirTexts) {
  nsCOMPtr<nsIWebProgressListener> listener = do_QueryInterface(feedback);
  ASSERT_TRUE(listener);
  // Both the network flag and a start or stop are needed; further flags, like the request flag in
  // the first case, do not matter. A stop sends an empty text, logged as "status " with nothing
  // after it, which clears the loading message.
  struct Case {
    uint32_t flags;
    std::vector<std::string> events;
  } cases[] = {
      {WPL::STATE_START | WPL::STATE_IS_NETWORK | WPL::STATE_IS_REQUEST, {"start", "status Loading Message…"}},
      {WPL::STATE_STOP | WPL::STATE_IS_NETWORK, {"stop", "status "}},
      // Requests and documents without the network flag change nothing.
      {WPL::STATE_START | WPL::STATE_IS_REQUEST | WPL::STATE_IS_DOCUMENT, {}},
      {WPL::STATE_STOP | WPL::STATE_IS_REQUEST, {}},
      {WPL::STATE_TRANSFERRING | WPL::STATE_IS_NETWORK, {}},
  };
  for (const Case& c : cases) {
    // All cases share one bar, so the events of the case before have to go first.
    bar->events.clear();
    EXPECT_EQ(NS_OK, listener->OnStateChange(nullptr, nullptr, c.flags, NS_OK));
    EXPECT_EQ(c.events, bar->events) << std::hex << c.flags;
  }
}

TEST_F(StatusFeedbackTest, ALoadStartForgetsTheLastProgress) {
  nsCOMPtr<nsIWebProgressListener> listener = do_QueryInterface(feedback);
  feedback->ShowProgress(50);
  // 300 ms is more than the 250 ms interval, and the second advance below lets it pass again after
  // the load start. A missing second 50 could then only come from the comparison with the last
  // value.
  ASSERT_TRUE(TW_AdvanceClock(300));
  listener->OnStateChange(nullptr, nullptr, WPL::STATE_START | WPL::STATE_IS_NETWORK, NS_OK);
  ASSERT_TRUE(TW_AdvanceClock(300));
  // The same value again counts as new after a load started.
  feedback->ShowProgress(50);
  EXPECT_EQ((std::vector<int32_t>{50, 50}), bar->progress);
}

TEST_F(StatusFeedbackTest, TheEndOfADisplayedMessageReachesItsWindowsHeaderSink) {
  nsCOMPtr<nsIWebProgressListener> listener = do_QueryInterface(feedback);
  nsRefPtr<RecordingHeaderSink> sink = new RecordingHeaderSink();
  // URLs hold their window weakly: a real one.
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
  ASSERT_TRUE(window);
  window->SetMsgHeaderSink(sink);
  struct Case {
    uint32_t type;
    uint32_t flags;
    // The number of OnEndMsgDownload calls the sink should receive.
    size_t told;
  } cases[] = {
      {2, WPL::STATE_STOP | WPL::STATE_IS_NETWORK, 1},
      {2, WPL::STATE_START | WPL::STATE_IS_NETWORK, 0},  // only at the end
      {0, WPL::STATE_STOP | WPL::STATE_IS_NETWORK, 0},   // a copy, not a display
      {1, WPL::STATE_STOP | WPL::STATE_IS_NETWORK, 0},
  };
  for (const Case& c : cases) {
    sink->ends.clear();
    bar->events.clear();
    nsRefPtr<TypedUrl> url = new TypedUrl(c.type);
    url->SetSpec(nsCString("mailbox:///tmp/Inbox?number=0"));
    // This is the link to the sink: from the request the feedback gets the URL, from the URL the
    // window, and from the window the header sink set above.
    url->SetMsgWindow(window);
    nsRefPtr<UrlChannel> channel = new UrlChannel(url);
    EXPECT_EQ(NS_OK, listener->OnStateChange(nullptr, static_cast<nsIChannel*>(channel), c.flags, NS_OK));
    // An ASSERT, because the next check reads ends[0], which does not exist if the sink was not
    // told.
    ASSERT_EQ(c.told, sink->ends.size()) << c.type << " " << std::hex << c.flags;
    if (c.told) {
      EXPECT_TRUE(SameCOMIdentity(sink->ends[0].get(), static_cast<nsIMsgMailNewsUrl*>(url)));
    }
    // The meteors stop for a URL of any type; the type decides only whether the header sink is
    // told.
    if (c.flags & WPL::STATE_STOP) {
      EXPECT_EQ((std::vector<std::string>{"stop", "status "}), bar->events);
    }
  }
  window->CloseWindow();
}

}  // namespace

#include "nsIDOMWindow.h"
#include "nsIWindowWatcher.h"
#include "nsMsgWindow.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"

namespace {

// A real window's message pane: the page goes into it as a data URL, its
// load reaches the window's status feedback, and stopping the window
// stops the pane.
TEST_F(StatusFeedbackTest, TheWindowsMessagePaneLoadsThePageAndReportsTheLoad) {
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
  ASSERT_TRUE(window);
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  ASSERT_TRUE(watcher);
  nsCOMPtr<nsIDOMWindow> domWindow;
  watcher->OpenWindow(nullptr, "chrome://messenger/content/", "mail", "chrome", nullptr, getter_AddRefs(domWindow));
  ASSERT_TRUE(domWindow);
  // The feedback first, the docshell after: either order connects them.
  ASSERT_EQ(NS_OK, window->SetStatusFeedback(feedback));
  ASSERT_EQ(NS_OK, window->SetDomWindow(domWindow));

  nsCOMPtr<nsIDocShell> root, pane;
  // The pane is reached from the window's root docshell as its child named "messagepane", and is
  // then asked for its navigation side to see what was loaded.
  window->GetRootDocShell(getter_AddRefs(root));
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(root);
  ASSERT_TRUE(node);
  ASSERT_EQ(NS_OK, node->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(pane)));
  nsCOMPtr<nsIWebNavigation> navigation = do_QueryInterface(pane);
  ASSERT_TRUE(navigation);

  ASSERT_EQ(NS_OK, window->DisplayHTMLInMessagePane(nsString(), nsString(u"<p>offline</p>"), PR_FALSE));
  nsCString expected, loaded;
  // The expected address comes from the window class's own conversion, so this checks that the
  // page reaches the pane unchanged, not how it is encoded.
  ASSERT_EQ(NS_OK, nsMsgWindow::MessagePaneDataURL(nsString(u"<p>offline</p>"), expected));
  navigation->GetCurrentURI(loaded);
  EXPECT_EQ(std::string(expected.get()), std::string(loaded.get()));
  uint32_t loads = 0;
  navigation->GetLoadCount(&loads);
  // Exactly one load: the page must not be loaded a second time.
  EXPECT_EQ(1u, loads);
  // The load is reported through the event loop, so the test has to spin it until the four events
  // have arrived before comparing them.
  EXPECT_TRUE(SpinUntil([&] { return bar->events.size() >= 4; }));
  EXPECT_EQ((std::vector<std::string>{"start", "status Loading Message…", "stop", "status "}), bar->events);

  uint32_t before = 0, after = 0;
  // Compared as a difference, because the pane may have been stopped before for other reasons.
  pane->GetStopCount(&before);
  window->StopUrls();
  pane->GetStopCount(&after);
  EXPECT_EQ(before + 1, after);

  // Closed, the window's feedback hears the pane no more.
  window->CloseWindow();
  // Cleared after the window was closed, so that anything reported by the closing itself is not
  // taken for an event of the next load.
  bar->events.clear();
  // Loads directly in the pane, which the test's own references keep alive, so there is a load
  // that a feedback still connected would report.
  ASSERT_EQ(NS_OK, navigation->LoadURI(expected, 0, nullptr, nullptr, nullptr));
  // The condition is never true, so the loop runs until its limit and gives a late event time to
  // show up.
  SpinUntil([] { return false; }, 200);
  EXPECT_TRUE(bar->events.empty());
  domWindow->Close();
}

}  // namespace
