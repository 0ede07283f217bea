// The offline manager's sequences over recording IMAP, news and send-later
// stand-ins (or none), the progress object's listeners and the
// message-display content handler.
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsILoadGroup.h"
#include "nsIWeakReference.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgOfflineManager.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgSendLater.h"
#include "nsINntpService.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIURILoader.h"
#include "nsIUrlListener.h"
#include "nsComponentManagerUtils.h"
#include "nsMailModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "periphery_fakes.h"

using namespace periphery;

namespace {

// A single log shared by all fakes, so a test can check the order of events across services and
// not just within one. It is null outside a running test.
std::vector<std::string>* gLog = nullptr;
void Log(const std::string& aEvent) {
  // A fake can still be called after its test has ended. Without the null test it would write to a
  // log that no longer exists.
  if (gLog) gLog->push_back(aEvent);
}

class StubStatusFeedback : public nsIMsgStatusFeedback {
 public:
#include "nsIMsgStatusFeedback_stubs.inc"
};
class StubMsgWindow : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};
class StubAccountManager : public nsIMsgAccountManager {
 public:
#include "nsIMsgAccountManager_stubs.inc"
};

// Records the status line as UTF-8 under "status:", so the moment a text is shown can be compared
// with the moment its step starts.
class LoggingFeedback final : public StubStatusFeedback {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ShowStatusString(const nsAString& aStatus) override {
    Log("status:" + std::string(NS_ConvertUTF16toUTF8(aStatus).get()));
    return NS_OK;
  }

 private:
  ~LoggingFeedback() = default;
};
NS_IMPL_ISUPPORTS(LoggingFeedback, nsIMsgStatusFeedback)

class FeedbackWindow final : public StubMsgWindow, public nsSupportsWeakReference {
 public:
  // Supports weak references as well, so an object under test can refer to the window without
  // keeping it alive.
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    // Null once someone has called SetStatusFeedback with null, so the AddRef has to allow for it.
    NS_IF_ADDREF(*aFeedback = feedback);
    return NS_OK;
  }
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) override {
    feedback = aFeedback;
    // The two texts tell setting a feedback from removing one. The progress test relies on the
    // second.
    Log(aFeedback ? "window:feedback" : "window:no-feedback");
    return NS_OK;
  }
  NS_IMETHOD StopUrls() override {
    Log("window:stop");
    return NS_OK;
  }
  nsCOMPtr<nsIMsgStatusFeedback> feedback = new LoggingFeedback();

 private:
  ~FeedbackWindow() = default;
};
NS_IMPL_ISUPPORTS(FeedbackWindow, nsIMsgWindow, nsISupportsWeakReference)

// Each stand-in keeps the listener of its running step.
nsCOMPtr<nsIUrlListener> gUrlListener;
// Set by AddListener and cleared by RemoveListener. EndStep takes a listener here as the sign that
// sending is the running step.
nsCOMPtr<nsIMsgSendLaterListener> gSendListener;

// Starting a step logs it, keeps the listener and returns at once. The step then counts as running
// until the test calls EndStep, so the state between two steps can be looked at.
class FakeImap final : public nsIMsgOfflineImapService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD DownloadAllOfflineImapFolders(nsIMsgWindow*, nsIUrlListener* aListener) override {
    Log("imap:download");
    gUrlListener = aListener;
    return NS_OK;
  }
  NS_IMETHOD PlaybackAllOfflineOperations(nsIMsgWindow*, nsIUrlListener* aListener, nsIURI** aURL) override {
    Log("imap:playback");
    gUrlListener = aListener;
    *aURL = nullptr;
    return NS_OK;
  }

 private:
  ~FakeImap() = default;
};
NS_IMPL_ISUPPORTS(FakeImap, nsIMsgOfflineImapService)

class FakeNews final : public nsINntpService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char*, char**, char**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DownloadNewsgroupsForOffline(nsIMsgWindow*, nsIUrlListener* aListener) override {
    Log("news:download");
    gUrlListener = aListener;
    return NS_OK;
  }

 private:
  ~FakeNews() = default;
};
NS_IMPL_ISUPPORTS(FakeNews, nsINntpService)

int32_t gUnsentTotal = 0;

// Unlike the other services it gets its listener through AddListener and not with the call that
// starts the work, which is why it has a slot of its own.
class FakeSendLater final : public nsIMsgSendLater {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity*) override {
    Log("sendlater:send");
    return NS_OK;
  }
  NS_IMETHOD GetMsgWindow(nsIMsgWindow** aWindow) override {
    *aWindow = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetMsgWindow(nsIMsgWindow*) override { return NS_OK; }
  NS_IMETHOD AddListener(nsIMsgSendLaterListener* aListener) override {
    gSendListener = aListener;
    return NS_OK;
  }
  NS_IMETHOD RemoveListener(nsIMsgSendLaterListener*) override {
    // There is a single slot, so the argument is not compared. Once it is empty, EndStep turns to
    // gUrlListener again.
    gSendListener = nullptr;
    return NS_OK;
  }
  // Defined further down, because it creates an UnsentFolder, whose class has to be complete by
  // then.
  NS_IMETHOD GetUnsentMessagesFolder(nsIMsgIdentity*, nsIMsgFolder** aFolder) override;

 private:
  ~FakeSendLater() = default;
};
NS_IMPL_ISUPPORTS(FakeSendLater, nsIMsgSendLater)

class UnsentFolder final : public StubFolder {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetTotalMessages(PRBool, int32_t* aTotal) override {
    *aTotal = gUnsentTotal;
    return NS_OK;
  }

 private:
  ~UnsentFolder() = default;
};
NS_IMPL_ISUPPORTS(UnsentFolder, nsIMsgFolder)

NS_IMETHODIMP FakeSendLater::GetUnsentMessagesFolder(nsIMsgIdentity*, nsIMsgFolder** aFolder) {
  NS_ADDREF(*aFolder = new UnsentFolder());
  return NS_OK;
}

class OneIdentityManager final : public StubAccountManager {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetAllIdentities(nsIArray** aIdentities) override {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    nsCOMPtr<nsIMsgIdentity> identity = do_CreateInstance("@zoduvid.ezu/messenger/identity;1");
    // The identity is added with a strong reference (PR_FALSE means not weak), so it outlives the
    // local pointer. If none could be created the array stays empty.
    if (identity) array->AppendElement(identity, PR_FALSE);
    // Hands the array's reference to the caller instead of adding one, so nothing is left to
    // release here.
    array.forget(reinterpret_cast<nsIMutableArray**>(aIdentities));
    return NS_OK;
  }

 private:
  ~OneIdentityManager() = default;
};
NS_IMPL_ISUPPORTS(OneIdentityManager, nsIMsgAccountManager)

const nsCID kImapCID = {0x3c5e11a0, 0x2f11, 0x4e55, {0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x01}};
const nsCID kNewsCID = {0x3c5e11a0, 0x2f11, 0x4e55, {0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x02}};
const nsCID kSendLaterCID = {0x3c5e11a0, 0x2f11, 0x4e55, {0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x03}};
const nsCID kAccountsCID = {0x3c5e11a0, 0x2f11, 0x4e55, {0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x04}};

// Gives each test a new manager, window and log. The IO service, with its offline state, is shared
// by the whole process.
class OfflineManagerTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  }
  void SetUp() override {
    gLog = &log;
    io = do_GetService(NS_IOSERVICE_CONTRACTID);
    ASSERT_TRUE(io);
    manager = do_CreateInstance(NS_MSGOFFLINEMANAGER_CONTRACTID);
    ASSERT_TRUE(manager);
    window = new FeedbackWindow();
  }
  // The log is about to be destroyed with the fixture, so gLog is cleared first. Dropping the
  // listeners releases what the fakes kept, and going back online keeps a test that ended offline
  // from affecting the next.
  void TearDown() override {
    gLog = nullptr;
    gUrlListener = nullptr;
    gSendListener = nullptr;
    io->SetOffline(PR_FALSE);
  }
  bool Offline() {
    PRBool offline = PR_FALSE;
    io->GetOffline(&offline);
    return offline;
  }
  bool InProgress() {
    PRBool busy = PR_FALSE;
    manager->GetInProgress(&busy);
    return busy;
  }
  // Ends whichever step is running with aStatus, as its service would.
  void EndStep(nsresult aStatus) {
    if (gSendListener) {
      // The callback may remove the listener and so empty the global. The local reference keeps
      // the object alive until the call returns.
      nsCOMPtr<nsIMsgSendLaterListener> l = gSendListener;
      l->OnStopSending(aStatus, nullptr, 1, 1);
    } else if (gUrlListener) {
      // Emptied before the call and not after it: the callback may start the next step at once,
      // which stores a new listener in gUrlListener. Clearing it afterwards would lose that one,
      // and the following EndStep would do nothing.
      nsCOMPtr<nsIUrlListener> l = gUrlListener.forget();
      l->OnStopRunningUrl(nullptr, aStatus);
    }
  }

  std::vector<std::string> log;
  nsCOMPtr<nsIIOService> io;
  nsCOMPtr<nsIMsgOfflineManager> manager;
  nsCOMPtr<FeedbackWindow> window;
};

// Walks through news, mail and sending one EndStep at a time, checking that nothing later starts
// early.
TEST_F(OfflineManagerTest, GoingOfflineStepsThroughEveryServiceAndEnds) {
  ScopedFake<FakeImap> imap{NS_OFFLINE_IMAPSERVICE_CONTRACTID, kImapCID};
  ScopedFake<FakeNews> news{NS_NNTPSERVICE_CONTRACTID, kNewsCID};
  ScopedFake<FakeSendLater> sendLater{NS_MSGSENDLATER_CONTRACTID, kSendLaterCID};
  ScopedFake<OneIdentityManager> accounts{NS_MSGACCOUNTMANAGER_CONTRACTID, kAccountsCID};
  gUnsentTotal = 2;
  // The caller marks the manager busy. The sequence is expected to clear the mark itself when it
  // ends.
  manager->SetInProgress(PR_TRUE);
  ASSERT_EQ(NS_OK, manager->SynchronizeForOffline(PR_TRUE, PR_TRUE, PR_TRUE, PR_TRUE, window));
  EXPECT_EQ((std::vector<std::string>{"status:Downloading Newsgroups for Offline Use", "news:download"}), log);
  log.clear();
  EndStep(NS_OK);
  EXPECT_EQ((std::vector<std::string>{"status:Downloading Mail for Offline Use", "imap:download"}), log);
  log.clear();
  EndStep(NS_ERROR_FAILURE);  // a failed step does not stop the sequence
  // Here the service is called before the status text appears, the reverse of the two download
  // steps.
  EXPECT_EQ((std::vector<std::string>{"sendlater:send", "status:Sending Unsent Messages"}), log);
  // Still online while messages are being sent: going offline has to wait for the last step, as
  // sending needs the network.
  EXPECT_FALSE(Offline());
  EXPECT_TRUE(InProgress());
  EndStep(NS_OK);
  EXPECT_TRUE(Offline());
  EXPECT_FALSE(InProgress());
}

// No step in these rows has anything to wait for, so each sequence has to reach its end within the
// one call. A manager that waited for a missing service would stay in progress.
TEST_F(OfflineManagerTest, SequencesEndWithTheirStepsMissingOrSkipped) {
  struct Case {
    const char* name;
    bool goOffline;
    bool withSendLater;
    int32_t unsent;
    std::vector<std::string> log;
  };
  // The download texts are expected although neither service is there, so the status is shown
  // whether or not the step can start. With send-later present but no unsent messages,
  // "sendlater:send" must not appear.
  const Case cases[] = {
      {"no service at all", true, false, 0,
       {"status:Downloading Newsgroups for Offline Use", "status:Downloading Mail for Offline Use"}},
      {"not going offline", false, false, 0,
       {"status:Downloading Newsgroups for Offline Use", "status:Downloading Mail for Offline Use"}},
      {"nothing unsent", true, true, 0,
       {"status:Downloading Newsgroups for Offline Use", "status:Downloading Mail for Offline Use"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    log.clear();
    io->SetOffline(PR_FALSE);
    // Pointers, so that the fakes exist for the rows that ask for them and are gone again at the
    // end of each pass.
    std::unique_ptr<ScopedFake<FakeSendLater>> sendLater;
    std::unique_ptr<ScopedFake<OneIdentityManager>> accounts;
    if (c.withSendLater) {
      sendLater = std::make_unique<ScopedFake<FakeSendLater>>(NS_MSGSENDLATER_CONTRACTID, kSendLaterCID);
      accounts = std::make_unique<ScopedFake<OneIdentityManager>>(NS_MSGACCOUNTMANAGER_CONTRACTID, kAccountsCID);
    }
    gUnsentTotal = c.unsent;
    manager->SetInProgress(PR_TRUE);
    manager->SynchronizeForOffline(PR_TRUE, PR_TRUE, PR_TRUE, c.goOffline, window);
    EXPECT_EQ(c.log, log);
    // The last flag decides the final state: the second row runs the same steps as the first but
    // stays online.
    EXPECT_EQ(c.goOffline, Offline());
    EXPECT_FALSE(InProgress());
  }
  // Nothing asked but going offline.
  log.clear();
  io->SetOffline(PR_FALSE);
  manager->SetInProgress(PR_TRUE);
  manager->SynchronizeForOffline(PR_FALSE, PR_FALSE, PR_FALSE, PR_TRUE, window);
  EXPECT_TRUE(Offline());
  EXPECT_FALSE(InProgress());
  // With no step asked for, not even a status text is shown.
  EXPECT_TRUE(log.empty());
}

// The counterpart to the failed step above: NS_ERROR_FAILURE lets the next step start, while
// NS_BINDING_ABORTED ends the sequence. The mail step does not begin, and the manager stays online
// although going offline was asked for.
TEST_F(OfflineManagerTest, AnAbortStopsTheSequence) {
  ScopedFake<FakeImap> imap{NS_OFFLINE_IMAPSERVICE_CONTRACTID, kImapCID};
  ScopedFake<FakeNews> news{NS_NNTPSERVICE_CONTRACTID, kNewsCID};
  manager->SetInProgress(PR_TRUE);
  manager->SynchronizeForOffline(PR_TRUE, PR_TRUE, PR_FALSE, PR_TRUE, window);
  log.clear();
  EndStep(NS_BINDING_ABORTED);
  EXPECT_TRUE(log.empty());
  EXPECT_FALSE(InProgress());
  EXPECT_FALSE(Offline());
}

TEST_F(OfflineManagerTest, GoingOnlineSendsThenPlaysBack) {
  ScopedFake<FakeImap> imap{NS_OFFLINE_IMAPSERVICE_CONTRACTID, kImapCID};
  ScopedFake<FakeSendLater> sendLater{NS_MSGSENDLATER_CONTRACTID, kSendLaterCID};
  ScopedFake<OneIdentityManager> accounts{NS_MSGACCOUNTMANAGER_CONTRACTID, kAccountsCID};
  gUnsentTotal = 1;
  // Starts offline, so that the check after GoOnline proves a change.
  io->SetOffline(PR_TRUE);
  manager->SetInProgress(PR_TRUE);
  ASSERT_EQ(NS_OK, manager->GoOnline(PR_TRUE, PR_TRUE, window));
  // The network is back before the first step has ended, as sending and playback both need it.
  EXPECT_FALSE(Offline());
  EXPECT_EQ((std::vector<std::string>{"sendlater:send", "status:Sending Unsent Messages"}), log);
  log.clear();
  EndStep(NS_OK);
  // Playback is logged without a status text, unlike the sending step before it.
  EXPECT_EQ(std::vector<std::string>{"imap:playback"}, log);
  EXPECT_TRUE(InProgress());
  EndStep(NS_OK);
  EXPECT_FALSE(InProgress());
  nsCOMPtr<nsIMsgWindow> kept;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, manager->GetWindow(nullptr));
  manager->GetWindow(getter_AddRefs(kept));
  // The window can still be fetched after the sequence has ended.
  EXPECT_EQ(static_cast<nsIMsgWindow*>(window.get()), kept.get());
}

// Writes each notification under its own name, so one log shows both what was told and which
// listener heard it first.
class LoggingListener final : public nsIWebProgressListener {
 public:
  NS_DECL_ISUPPORTS
  explicit LoggingListener(const char* aName) : mName(aName) {}
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t aFlags, nsresult aStatus) override {
    char buf[64];
    // Flags and status are printed in hex: 0x10 with NS_ERROR_FAILURE gives ":state 10 80004005".
    // The longest text has 24 characters, well within the buffer.
    snprintf(buf, sizeof(buf), ":state %x %08x", unsigned(aFlags), unsigned(aStatus));
    Log(mName + buf);
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t aCur, int32_t aMax, int32_t, int32_t) override {
    Log(mName + ":progress " + std::to_string(aCur) + "/" + std::to_string(aMax));
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar* aMessage) override {
    // A null message is logged like an empty one, which leaves the blank after "status" at the end
    // of the line.
    Log(mName + ":status " + std::string(NS_ConvertUTF16toUTF8(nsDependentString(aMessage ? aMessage : u"")).get()));
    return NS_OK;
  }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }

 private:
  ~LoggingListener() = default;
  std::string mName;
};
NS_IMPL_ISUPPORTS(LoggingListener, nsIWebProgressListener)

TEST_F(OfflineManagerTest, ProgressTellsListenersLastFirstAndReplaysTheState) {
  nsCOMPtr<nsIMsgProgress> progress = do_CreateInstance(NS_MSGPROGRESS_CONTRACTID);
  ASSERT_TRUE(progress);
  // The same object also takes status texts, and what is shown through this interface reaches the
  // registered listeners.
  nsCOMPtr<nsIMsgStatusFeedback> feedback = do_QueryInterface(progress);
  ASSERT_TRUE(feedback);
  // The progress object is itself a listener. Registered with itself it would pass its
  // notifications back to itself, so it refuses. A null listener is accepted without effect.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, progress->RegisterListener(progress));
  EXPECT_EQ(NS_OK, progress->RegisterListener(nullptr));
  nsCOMPtr<nsIWebProgressListener> a = new LoggingListener("a"), b = new LoggingListener("b");
  progress->RegisterListener(a);
  // The current text, still empty, is sent on registration. No state has been reported yet, so
  // none is replayed.
  EXPECT_EQ(std::vector<std::string>{"a:status "}, log);
  log.clear();
  feedback->ShowStatusString(NS_LITERAL_STRING("Copying"));
  progress->OnStateChange(nullptr, nullptr, 0x1, NS_OK);
  progress->RegisterListener(b);  // a late listener hears what it missed
  EXPECT_EQ((std::vector<std::string>{"a:status Copying", "a:state 1 00000000", "b:status Copying",
                                      "b:state 1 00000000"}),
            log);
  log.clear();
  progress->OnProgressChange(nullptr, nullptr, 3, 9, 3, 9);
  // The listener registered last, b, is told first.
  EXPECT_EQ((std::vector<std::string>{"b:progress 3/9", "a:progress 3/9"}), log);
  log.clear();
  // A failed stop stops the window's URLs and drops its feedback.
  progress->SetMsgWindow(window);
  progress->OnStateChange(nullptr, nullptr, 0x10, NS_ERROR_FAILURE);
  // The window is dealt with before the listeners hear of the stop, so they find its URLs already
  // stopped.
  EXPECT_EQ((std::vector<std::string>{"window:stop", "window:no-feedback", "b:state 10 80004005",
                                      "a:state 10 80004005"}),
            log);
  log.clear();
  progress->SetProcessCanceledByUser(PR_TRUE);
  nsCOMPtr<nsIWebProgressListener> c = new LoggingListener("c");
  progress->UnregisterListener(a);
  progress->RegisterListener(c);
  // Cancelling sends a stop with the abort code to b and a, which is still registered then. c
  // comes after the cancellation and gets a plain stop with status 0, without the text "Copying"
  // and without the abort code.
  EXPECT_EQ((std::vector<std::string>{"window:stop", "window:no-feedback", "b:state 10 804b0002",
                                      "a:state 10 804b0002", "c:state 10 00000000"}),
            log);
  nsCOMPtr<nsIPrompt> prompt;
  EXPECT_EQ(NS_ERROR_FAILURE, progress->GetPrompter(getter_AddRefs(prompt)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, progress->GetProcessCanceledByUser(nullptr));
}

const nsCID kContentWatcherCID = {0x3c5e11a0, 0x2f11, 0x4e55, {0x90, 0x01, 0x11, 0x22, 0x33, 0x44, 0x55, 0x05}};

TEST_F(OfflineManagerTest, OnlyMessageURLsOpenAMessageWindow) {
  // Takes the place of the real window watcher, so that opening a window is recorded and can be
  // checked.
  ScopedFake<RecordingWindowWatcher> watcher{NS_WINDOWWATCHER_CONTRACTID, kContentWatcherCID};
  nsCOMPtr<nsIContentHandler> handler = do_CreateInstance(NS_MESSENGERCONTENTHANDLER_CONTRACTID);
  ASSERT_TRUE(handler);
  struct Case {
    const char* type;
    const char* url;
    nsresult result;
    const char* opened;  // the URI the window got; null: none opened
  };
  // In the mailbox row "type=message/rfc822" in the query becomes
  // "type=application/x-message-display", while the file address has no such part and stays as it
  // is. The content type is matched without regard to case. An http or https address fails even
  // when its query names a message type, and a foreign content type is passed over with NS_OK and
  // no window.
  const Case cases[] = {
      {"application/x-message-display", "mailbox:///tmp/Inbox?number=1&type=message/rfc822", NS_OK,
       "mailbox:///tmp/Inbox?number=1&type=application/x-message-display"},
      {"APPLICATION/X-MESSAGE-DISPLAY", "file:///tmp/msg.eml", NS_OK, "file:///tmp/msg.eml"},
      {"application/x-message-display", "http://evil.test/page?type=message/rfc822", NS_ERROR_FAILURE, nullptr},
      {"application/x-message-display", "https://evil.test/", NS_ERROR_FAILURE, nullptr},
      {"text/html", "mailbox:///tmp/Inbox?number=1", NS_OK, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    // The watcher serves all rows, so a window recorded by an earlier one must not count for this
    // one.
    watcher.object->opened.clear();
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(NS_OK, io->NewURI(nsDependentCString(c.url), nullptr, nullptr, getter_AddRefs(uri)));
    nsCOMPtr<FakeChannel> channel = new FakeChannel(uri);
    EXPECT_EQ(c.result, handler->HandleContent(c.type, nullptr, channel));
    if (!c.opened) {
      EXPECT_TRUE(watcher.object->opened.empty());
      continue;
    }
    // Fatal, because the checks below read the first entry.
    ASSERT_EQ(1u, watcher.object->opened.size());
    // The channel that brought the content is cancelled once the window has been given the address
    // to show.
    EXPECT_EQ(NS_BINDING_ABORTED, channel->cancelled);
    EXPECT_EQ("chrome://messenger/content/messageWindow.xul", watcher.object->opened[0].url);
    EXPECT_EQ("all,chrome,dialog=no,status,toolbar", watcher.object->opened[0].features);
    nsCOMPtr<nsIURI> shown = do_QueryInterface(watcher.object->opened[0].arguments);
    nsCString spec;
    // If the argument is not a URI the spec stays empty and the comparison fails, instead of a
    // null pointer being used.
    if (shown) shown->GetSpec(spec);
    EXPECT_EQ(std::string(c.opened), spec.get());
  }
  EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->HandleContent("application/x-message-display", nullptr, nullptr));
}

}  // namespace
