// The connection object: its own thread runs the URLs handed to it, sinks
// hear from it only on the main thread, the main thread never waits for
// the network, and a URL is run again only when it wrote nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <cstring>
#include <chrono>
#include <thread>
#include "nsIImapHostServerInfo.h"
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISocketTransport.h"
#include "nsIURI.h"
#include "nsImapProtocol.h"
#include "nsImapSinkProxies.h"
#include "nsProxyObject.h"
#include "nsMsgProtocol.h"
#include "nsMemory.h"
#include "nsScriptedServer.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "imap_engine_fakes.h"

namespace {

// Counts calls made on the wrong thread. It is atomic because those calls come from other threads
// by definition. Tests compare it with 0 at the end, so a wrong call is noted without stopping the
// connection thread in the middle of its work.
std::atomic<int> gOffMainThreadSinkCalls{0};
void CheckMain() {
  if (!NS_IsMainThread()) ++gOffMainThreadSinkCalls;
}

// The server and the plain host list are the engine tests' doubles.
using FakeServer = TestServer;
using FakeHostList = TestHostList;

// A host list that also keeps what a login learns (any thread, locked).
class InfoHostList final : public HostListStubs, public nsIImapHostServerInfo {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetCapabilityForHost(const char* aKey, uint32_t aCaps) override {
    // Keeps one bit of the word, 1 when LITERAL+ was announced and 0 otherwise, so the expected
    // list does not depend on the other capabilities.
    Add(std::string("caps ") + aKey + " " + std::to_string(aCaps & kLiteralPlusCapability ? 1 : 0));
    return NS_OK;
  }
  NS_IMETHOD GetNamespacesOverridableForHost(const char*, PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD ClearServerAdvertisedNamespacesForHost(const char* aKey) override {
    Add(std::string("clear ") + aKey);
    return NS_OK;
  }
  // Together with the setter below this gives the host a memory: false until the first connection
  // has asked, true for the second, which then skips XSERVERINFO. The key is ignored, because the
  // test uses a single host.
  NS_IMETHOD GetHostHasAdminURL(const char*, PRBool* aResult) override {
    *aResult = hasAdminUrl;
    return NS_OK;
  }
  NS_IMETHOD SetHostHasAdminURL(const char*, PRBool aHas) override {
    hasAdminUrl = aHas;
    return NS_OK;
  }
  // Works like the admin URL flag, for the NAMESPACE command.
  NS_IMETHOD GetGotNamespacesForHost(const char*, PRBool* aResult) override {
    *aResult = gotNamespaces;
    return NS_OK;
  }
  NS_IMETHOD SetGotNamespacesForHost(const char*, PRBool aGot) override {
    gotNamespaces = aGot;
    return NS_OK;
  }
  // Written as key, kind, prefix in brackets and delimiter, for example "namespace server1 0
  // [INBOX.] .".
  NS_IMETHOD AddHostServerNamespace(const char* aKey, int32_t aKind, const char* aPrefix, char aDelim) override {
    Add(std::string("namespace ") + aKey + " " + std::to_string(aKind) + " [" + aPrefix + "] " + aDelim);
    return NS_OK;
  }
  void Add(const std::string& aEvent) {
    std::lock_guard<std::mutex> lock(mutex);
    events.push_back(aEvent);
  }
  // Returns a copy made under the lock, so the caller can compare it while another thread still
  // adds to the list.
  std::vector<std::string> Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  // Atomic because these two are read and set without the mutex, possibly by a connection's
  // thread.
  std::atomic<bool> hasAdminUrl{false}, gotNamespaces{false};

 private:
  // Private, so the object can end only through Release and cannot be put on the stack by mistake.
  ~InfoHostList() = default;
  std::mutex mutex;
  std::vector<std::string> events;
};
NS_IMPL_ADDREF(InfoHostList)
NS_IMPL_RELEASE(InfoHostList)
NS_INTERFACE_MAP_BEGIN(InfoHostList)
  NS_INTERFACE_MAP_ENTRY(nsIImapHostSessionList)
  NS_INTERFACE_MAP_ENTRY(nsIImapHostServerInfo)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIImapHostSessionList)
NS_INTERFACE_MAP_END

class FakeFolderSink final : public FolderSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetUrlState(nsIImapProtocol*, nsIMsgMailNewsUrl*, PRBool aRunning, nsresult aStatus) override {
    CheckMain();
    (aRunning ? started : stopped)++;
    // The status passed at the start of a URL is ignored; lastStatus is the result of the last URL
    // that ended.
    if (!aRunning) lastStatus = aStatus;
    return NS_OK;
  }
  // Keeps every state in order, so a test can tell one change from a repeated one. In the tests
  // below 1 stands for no new mail and 2 for unknown.
  NS_IMETHOD SetBiffStateAndUpdate(int32_t aState) override {
    CheckMain();
    biff.push_back(aState);
    return NS_OK;
  }
  std::vector<int32_t> biff;
  // One entry for each finished URL: true when a streamed copy may go on, false when the URL
  // failed.
  NS_IMETHOD CopyNextStreamMessage(PRBool aSucceeded, nsISupports*) override {
    CheckMain();
    copies.push_back(aSucceeded);
    return NS_OK;
  }
  std::vector<bool> copies;
  // Stored as whole percent, so 10 of 10 becomes 100. aMax must not be 0 here; the one URL that
  // reports progress uses 10.
  NS_IMETHOD PercentProgress(nsIImapProtocol*, const PRUnichar*, int64_t aCurrent, int64_t aMax) override {
    CheckMain();
    percents.push_back(aCurrent * 100 / aMax);
    return NS_OK;
  }
  // Plain ints suffice for these: the sink is called on the main thread, where the tests read them
  // as well, and CheckMain counts any call that breaks this.
  int started = 0, stopped = 0;
  nsresult lastStatus = NS_OK;
  std::vector<int64_t> percents;

 private:
  ~FakeFolderSink() = default;
};
NS_IMPL_ISUPPORTS(FakeFolderSink, nsIImapMailFolderSink)

class FakeServerSink final : public ServerSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol*, PRBool* aResult) override {
    CheckMain();
    // The tests wait on this counter: it is their sign that a URL ended well and the connection
    // asks for the next one. The PR_FALSE below says that none was queued.
    ++loadNext;
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // A URL ends in one of three ways that the tests tell apart: the next one is loaded, this one is
  // handed back for a retry, or the queue is aborted.
  NS_IMETHOD RetryUrl(nsIImapUrl*) override {
    CheckMain();
    ++retried;
    return NS_OK;
  }
  NS_IMETHOD AbortQueuedUrls() override {
    CheckMain();
    ++aborted;
    return NS_OK;
  }
  // Notes which alert text was wanted, then fails with a null string, so the test needs no string
  // bundle.
  NS_IMETHOD GetImapStringByID(int32_t aId, PRUnichar** aString) override {
    CheckMain();
    alerts.push_back(aId);
    *aString = nullptr;
    return NS_ERROR_FAILURE;
  }
  // Answers as a user who cancels, which keeps a refused login from trying further passwords.
  NS_IMETHOD PromptForPassword(char**, nsIMsgWindow*) override {
    CheckMain();
    return NS_MSG_PASSWORD_PROMPT_CANCELLED;
  }
  NS_IMETHOD ForgetPassword() override {
    CheckMain();
    return NS_OK;
  }
  NS_IMETHOD SetCapability(uint32_t) override {
    CheckMain();
    events.push_back("capability");
    return NS_OK;
  }
  NS_IMETHOD SetUserAuthenticated(PRBool) override {
    CheckMain();
    events.push_back("authenticated");
    return NS_OK;
  }
  NS_IMETHOD SetMailServerUrls(const char* aAccount, const char* aLists, const char* aFilters) override {
    CheckMain();
    events.push_back(std::string("urls ") + aAccount + " " + aLists + " " + aFilters);
    return NS_OK;
  }
  NS_IMETHOD CommitNamespaces() override {
    CheckMain();
    events.push_back("commit");
    return NS_OK;
  }
  // Atomic, while the two lists below are not: those are touched on the main thread alone.
  std::atomic<int> loadNext{0}, retried{0}, aborted{0};
  std::vector<int32_t> alerts;       // main thread
  std::vector<std::string> events;  // main thread

 private:
  ~FakeServerSink() = default;
};
NS_IMPL_ISUPPORTS(FakeServerSink, nsIImapServerSink)

class FakeUrl final : public UrlStubs, public UriStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeUrl(nsIImapMailFolderSink* aFolder, nsIImapServerSink* aServer, std::string aCommand)
      : mFolder(aFolder), mServer(aServer), command(std::move(aCommand)) {}
  NS_IMETHOD GetImapMailFolderSink(nsIImapMailFolderSink** aSink) override {
    // COM getters hand out a counted reference that the caller releases. The IF form allows a null
    // sink.
    NS_IF_ADDREF(*aSink = mFolder);
    return NS_OK;
  }
  // No message sink: the URLs in these tests do not deliver message data.
  NS_IMETHOD GetImapMessageSink(nsIImapMessageSink** aSink) override {
    *aSink = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetImapServerSink(nsIImapServerSink** aSink) override {
    NS_IF_ADDREF(*aSink = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetRequiredImapState(nsImapState* aState) override {
    *aState = state;
    return NS_OK;
  }
  NS_IMETHOD GetImapAction(nsImapAction* aAction) override {
    *aAction = action;
    return NS_OK;
  }
  // The caller owns the result and frees it, so it comes from NS_Alloc and not from new. The extra
  // byte copies the terminator; an empty folder gives an empty string, not null.
  NS_IMETHOD CreateServerSourceFolderPathString(char** aResult) override {
    *aResult = static_cast<char*>(NS_Alloc(folder.size() + 1));
    memcpy(*aResult, folder.c_str(), folder.size() + 1);
    return NS_OK;
  }
  NS_IMETHOD GetUsername(nsACString& aUser) override {
    aUser.Assign(user.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetAsciiHost(nsACString& aHost) override {
    aHost.Assign(host.c_str());
    return NS_OK;
  }
  // 0 asks for an authenticated session, 1 for a selected folder, which is then named by folder
  // below. A test changes these before it hands the URL over, because the connection's thread may
  // read them afterwards.
  nsImapState state = 0;
  nsImapAction action = 0;
  std::string folder, user = "u", host = "127.0.0.1";
  NS_IMETHOD SetRerunningUrl(PRBool aRerunning) override {
    rerunning = aRerunning;
    return NS_OK;
  }
  // Atomic so that the test can read it on the main thread whichever thread sets it.
  std::atomic<bool> rerunning{false};

 private:
  ~FakeUrl() = default;
  // Counted references: the URL keeps its sinks alive for as long as a connection holds the URL.
  nsCOMPtr<nsIImapMailFolderSink> mFolder;
  nsCOMPtr<nsIImapServerSink> mServer;

 public:
  // What OneCommand runs, without tag. The word "progress" is special: it sends nothing and
  // reports figures instead.
  std::string command;
};
NS_IMPL_ADDREF(FakeUrl)
NS_IMPL_RELEASE(FakeUrl)
NS_INTERFACE_MAP_BEGIN(FakeUrl)
  NS_INTERFACE_MAP_ENTRY(nsIImapUrl)
  NS_INTERFACE_MAP_ENTRY(nsIURI)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIImapUrl)
NS_INTERFACE_MAP_END

// The folders' routines, as a double: one command from the URL.
class OneCommand : public nsImapStateRoutines {
 public:
  // Treated alike, so a URL's command runs whether or not a folder is selected at that moment.
  void ProcessSelectedStateURL(nsImapProtocol& aP, nsIImapUrl* aUrl, nsImapConnection& aConn) override {
    ProcessAuthenticatedStateURL(aP, aUrl, aConn);
  }
  void ProcessAuthenticatedStateURL(nsImapProtocol& aP, nsIImapUrl* aUrl, nsImapConnection& aConn) override {
    // The counter serves the opposite check here: this code belongs on the connection's thread, so
    // running on the main thread is what counts as wrong.
    if (NS_IsMainThread()) ++gOffMainThreadSinkCalls;  // must not run on the main thread
    // The cast holds because the tests load no other kind of URL than FakeUrl.
    const std::string& command = static_cast<FakeUrl*>(aUrl)->command;
    if (command == "progress") {
      // Three figures in a row: the middle one comes too soon.
      aP.PercentProgressUpdateWithText(nullptr, 0, 10);
      aP.PercentProgressUpdateWithText(nullptr, 5, 10);
      aP.PercentProgressUpdateWithText(nullptr, 10, 10);
    } else {
      // The connection puts the tag in front, which is why the scripts expect "2 noop" for the
      // command "noop" once the login has used tag 1.
      aConn.RunCommand(command);
    }
    // Counted last, so ran stands for URLs whose command has returned and not for those just
    // started.
    ++ran;
  }
  std::atomic<int> ran{0};
};

// Gives each test a routines double and a way to start and stop one connection. A test calls
// Start, loads URLs, waits on a sink's counter, then calls Stop before it waits for the server,
// because the LOGOUT that ends many scripts is sent by Stop.
class ImapProtocolThread : public ::testing::Test {
 protected:
  void SetUp() override {
    gOffMainThreadSinkCalls = 0;
    // The routines are shared by all connections, so they have to be in place before one runs a
    // URL.
    nsImapProtocol::SetStateRoutines(&mRoutines);
  }
  // mRoutines is destroyed with the fixture, so the shared pointer must not outlive it.
  void TearDown() override { nsImapProtocol::SetStateRoutines(nullptr); }
  nsCOMPtr<nsImapProtocol> Start(uint16_t aPort, bool aUseIdle = false, nsIImapHostSessionList* aHosts = nullptr) {
    nsCOMPtr<nsImapProtocol> p = new nsImapProtocol();
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    nsCOMPtr<FakeServer> server = new FakeServer(aPort);
    // Set before Initialize, so the connection sees it from the beginning.
    server->useIdle = aUseIdle;
    // Deleted messages move to the trash: a safe end may CLOSE.
    server->deleteModel = 1;
    mServer = server;
    nsCOMPtr<nsIImapHostSessionList> hosts = aHosts;
    // Without a list of its own a test gets a fresh one, and connections of different tests share
    // nothing learned about a host.
    if (!hosts) hosts = new FakeHostList();
    EXPECT_EQ(NS_OK, p->Initialize(hosts, server, main));
    return p;
  }
  // May be called for a connection that was already told to die or has ended by itself; several
  // tests below rely on that.
  void Stop(nsImapProtocol* aP) {
    aP->TellThreadToDie(PR_TRUE);
    // Spins the event loop instead of joining the thread. The ending thread may still call a sink
    // and wait for the main thread to run that call, so blocking here could leave both waiting.
    SpinUntil([&] { return aP->ThreadEnded(); });
    EXPECT_TRUE(aP->ThreadEnded());
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    // Runs what the thread left in the main queue, so that it does not arrive during a later test.
    NS_ProcessPendingEvents(main, 10);
  }
  OneCommand mRoutines;
  // Kept so that a test can see how often the connection was removed from its server.
  nsCOMPtr<FakeServer> mServer;  // of the last Start
};

TEST_F(ImapProtocolThread, RunsUrlsOnItsThreadAndSinksOnTheMainThread) {
  // S lines are sent, C lines are what the client must write. The greeting already lists the
  // capabilities, so the login is the first command and takes tag 1; the two URLs take 2 and 3 and
  // the LOGOUT 4.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                      "S: 1 OK [CAPABILITY IMAP4rev1 IDLE] in", "C: 2 noop", "S: 2 OK", "C: 3 noop", "S: 3 OK",
                      "C: 4 logout", "S: * BYE\r\n4 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  for (int i = 0; i < 2; ++i) {
    nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
    // Waits for the first URL to end before the second is loaded: the connection is handed one URL
    // at a time.
    SpinUntil([&] { return serverSink->loadNext == i + 1; });
  }
  EXPECT_EQ(2, mRoutines.ran);
  EXPECT_EQ(2, folder->started);
  EXPECT_EQ(2, folder->stopped);
  // A streamed copy hears after each URL whether it may go on.
  EXPECT_EQ((std::vector<bool>{true, true}), folder->copies);
  // Logged in once: the new-mail state goes from unknown to none, once.
  EXPECT_EQ(std::vector<int32_t>{1}, folder->biff);
  EXPECT_EQ(NS_OK, folder->lastStatus);
  // Both start true, so the check of busy fails unless IsBusy writes its answer.
  PRBool busy = PR_TRUE, inbox = PR_TRUE;
  EXPECT_EQ(NS_OK, p->IsBusy(&busy, &inbox));
  EXPECT_FALSE(busy);
  // Stop comes before srv.Wait: the script's last step expects the LOGOUT that Stop causes.
  Stop(p);
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

TEST_F(ImapProtocolThread, TellThreadToDieNeverWaitsForTheServer) {
  // The server sits on the command; the main thread's call returns while
  // it still does, and the connection logs out once the answer came --
  // unless the URL was appending a message, where a LOGOUT could be taken
  // for the message's bytes.
  struct Case {
    const char* name;
    nsImapAction action;
    // Whether a LOGOUT must follow the answer.
    bool logout;
  };
  // The action alone makes a URL an append here. The command on the wire is a noop in all three
  // cases, so the difference in the ending comes from the action.
  const Case cases[] = {{"a noop", 0, true}, {"an append", 15, false}, {"an append of a draft", 0x10000028, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> script = {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                                       "S: 1 OK [CAPABILITY IMAP4rev1] in", "C: 2 noop", "WAIT 800", "S: 2 OK"};
    // The append cases expect the client to stay silent after the answer, so their script has no
    // LOGOUT step.
    if (c.logout) script.insert(script.end(), {"C: 3 logout", "S: 3 OK"});
    script.push_back("WAIT 200");
    ScriptedServer srv(script);
    nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
    nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
    nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
    nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
    url->action = c.action;
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
    // Makes sure that the command has reached the server. Told to die earlier, the connection
    // might end without sending it, and the case would test nothing.
    SpinUntil([&] { return srv.Received().find("2 noop") != std::string::npos; });
    p->TellThreadToDie(PR_TRUE);
    // The server is still inside its 800 ms pause, so the call above returned without waiting for
    // the answer.
    EXPECT_FALSE(srv.Finished());
    // Tells the thread to die a second time and then waits, now with the event loop running.
    Stop(p);
    srv.Wait();
    EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
    EXPECT_EQ(c.logout, srv.Received().find("logout") != std::string::npos);
  }
}

TEST_F(ImapProtocolThread, OnlyAUrlThatWroteNothingRunsAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    // Expected counts; in each case one is 1 and the other 0.
    int retried, aborted;
  };
  // The common beginning of both scripts. It ends after a successful login, so what fails is the
  // URL's command and not the connecting.
  const std::vector<std::string> login = {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                                          "S: 1 OK [CAPABILITY IMAP4rev1] in"};
  // Copies the login steps and appends the tail, so login itself stays unchanged for the next
  // case.
  auto with = [&](std::vector<std::string> aTail) {
    std::vector<std::string> s = login;
    s.insert(s.end(), aTail.begin(), aTail.end());
    return s;
  };
  const Case cases[] = {
      // The command went out and the answer never came: running it again
      // could repeat a change.
      {"written, then lost", with({"C: 2 noop", "X"}), 0, 1},
      // The peer reset the connection: the command could not be written.
      {"never written", with({"RST"}), 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedServer srv(c.script);
    nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
    nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
    nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
    nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
    // Waits for either outcome, so a wrong one fails the comparison below at once instead of
    // running into the wait's limit.
    SpinUntil([&] { return serverSink->retried + serverSink->aborted > 0; });
    EXPECT_EQ(c.retried, serverSink->retried);
    EXPECT_EQ(c.aborted, serverSink->aborted);
    // The URL has to carry the mark exactly when it is handed back, since that is how a second run
    // can be recognised.
    EXPECT_EQ(c.retried == 1, bool(url->rerunning));
    Stop(p);
    srv.Wait();
  }
}

TEST(ImapProgressThrottle, RepeatsAndQuickFollowersAreDropped) {
  nsImapProgressThrottle t;
  // ShouldReport takes microseconds, so this converts the table's milliseconds.
  const int64_t ms = 1000;
  struct Step {
    int64_t current, max, nowUs;
    bool reported;
  };
  // The steps share one throttle, so their order matters. The figure at 3000 ms is dropped and
  // therefore does not move the time of the last report. The next two are measured from 1000 ms:
  // 1500 is 500 ms later and too soon, 1750 is 750 ms later and passes. At 1760 only 10 ms have
  // gone by, but 100 % passes. At 9000 the same 100 % is a repeat, while 5 of 0 counts as 0 % and
  // is new.
  const Step steps[] = {
      {0, 100, 1000 * ms, true},    // the first report
      {0, 100, 3000 * ms, false},   // the same figure
      {10, 100, 1500 * ms, false},  // 500 ms after the last report
      {10, 100, 1750 * ms, true},   // 750 ms after it
      {100, 100, 1760 * ms, true},  // 100 % never waits
      {100, 100, 9000 * ms, false},
      {5, 0, 9000 * ms, true},  // no maximum counts as 0 %, a new figure
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(std::to_string(s.current) + "/" + std::to_string(s.max) + " at " + std::to_string(s.nowUs));
    EXPECT_EQ(s.reported, t.ShouldReport(s.current, s.max, s.nowUs));
  }
  t.Reset();
  EXPECT_TRUE(t.ShouldReport(100, 100, 9000 * ms));
}

// The settings are read into one shared place when a connection is constructed and nothing is
// there yet. The test goes through that twice, first with changed preferences and then with the
// defaults.
TEST(ImapProtocolStatics, ReadOnceByTheFirstConnection) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetBoolPref("mail.imap.use_literal_plus", PR_FALSE);
  prefs->SetIntPref("mail.imap.chunk_size", 5000);
  // Connections of earlier tests may have read the settings already; without this the changed
  // preferences would go unnoticed.
  nsImapProtocol::ForgetStaticsForTesting();
  nsCOMPtr<nsImapProtocol> first = new nsImapProtocol();
  EXPECT_FALSE(nsImapProtocol::Statics().useLiteralPlus);
  EXPECT_EQ(5000, nsImapProtocol::Statics().chunkSize);
  // The threshold does not follow the chunk size: it keeps its default although the size is now
  // 5000.
  EXPECT_EQ(14336, nsImapProtocol::Statics().chunkThreshold);
  // Later changes reach no connection made afterwards.
  prefs->SetIntPref("mail.imap.chunk_size", 7000);
  nsCOMPtr<nsImapProtocol> second = new nsImapProtocol();
  EXPECT_EQ(5000, nsImapProtocol::Statics().chunkSize);
  // Clearing the preferences is not enough, because the values already read stay in force. They
  // are forgotten as well, so the third connection reads the defaults and later tests start from
  // those.
  prefs->ClearUserPref("mail.imap.use_literal_plus");
  prefs->ClearUserPref("mail.imap.chunk_size");
  nsImapProtocol::ForgetStaticsForTesting();
  nsCOMPtr<nsImapProtocol> third = new nsImapProtocol();
  EXPECT_TRUE(nsImapProtocol::Statics().useLiteralPlus);
  EXPECT_EQ(10240, nsImapProtocol::Statics().chunkSize);
}

TEST_F(ImapProtocolThread, ProgressReachesTheFolderSinkThrottled) {
  // The URL sends no command, so the tag after the login goes straight to the LOGOUT.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 logout", "S: 2 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "progress");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  SpinUntil([&] { return serverSink->loadNext == 1; });
  // 0 of 10 is the first report. 5 of 10 follows at once and is dropped. 10 of 10 comes just as
  // fast but is 100 %, which does not wait.
  EXPECT_EQ((std::vector<int64_t>{0, 100}), folder->percents);
  Stop(p);
  srv.Wait();
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

TEST_F(ImapProtocolThread, CanHandleUrlTable) {
  // The 1500 ms pause holds the second URL open while the table for a busy connection is checked.
  // With INBOX selected, the ending is a CLOSE followed by a LOGOUT.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 select \"INBOX\"", "S: * 3 EXISTS\r\n2 OK [READ-WRITE] done", "C: 3 noop", "WAIT 1500",
                      "S: 3 OK", "C: 4 close", "S: 4 OK", "C: 5 logout", "S: 5 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> select = new FakeUrl(folder, serverSink, "select \"INBOX\"");
  // Says what the URL needs. The connection compares later URLs with this state and folder, while
  // the command string merely plays the server's part of the selection.
  select->state = 1;
  select->folder = "INBOX";
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(select), nullptr));
  SpinUntil([&] { return serverSink->loadNext == 1; });
  struct Case {
    const char* name;
    nsImapState state;
    nsImapAction action;
    const char* folder;
    const char* user;
    const char* host;
    // Three answers are possible: canRun takes the URL now, hasToWait keeps it for this
    // connection, and neither sends it to another connection.
    bool canRun, hasToWait;
  };
  auto check = [&](const Case& c) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<FakeUrl> u = new FakeUrl(folder, serverSink, "");
    u->state = c.state;
    u->action = c.action;
    u->folder = c.folder;
    u->user = c.user;
    u->host = c.host;
    // Both start true, so each false in the tables has to be written by the call.
    PRBool canRun = PR_TRUE, hasToWait = PR_TRUE;
    // A URL that does not fit is still NS_OK; the refusal is in the two flags. An error is kept
    // for a connection that is gone, as the tests further down show.
    EXPECT_EQ(NS_OK, p->CanHandleUrl(u, &canRun, &hasToWait));
    EXPECT_EQ(c.canRun, bool(canRun));
    EXPECT_EQ(c.hasToWait, bool(hasToWait));
  };
  // Idle, with INBOX selected.
  const Case idle[] = {
      {"authenticated-state URL", 0, 13, "", "u", "127.0.0.1", true, false},
      {"host in another case", 0, 13, "", "U", "127.0.0.1", true, false},
      {"another user", 0, 13, "", "v", "127.0.0.1", false, false},
      {"another host", 0, 13, "", "u", "127.0.0.2", false, false},
      {"the selected folder, any case of INBOX", 1, 0x10000018, "inbox", "u", "127.0.0.1", true, false},
      {"another folder", 1, 0x10000018, "Drafts", "u", "127.0.0.1", false, false},
      {"an action of the selected state", 0, 6, "INBOX", "u", "127.0.0.1", true, false},
  };
  for (const auto& c : idle) check(c);
  // Busy with a URL of the exclusive group that is selecting Drafts.
  nsCOMPtr<FakeUrl> busy = new FakeUrl(folder, serverSink, "noop");
  // The URL claims to need Drafts but its command is a noop, so the server sees no second SELECT.
  // That leaves INBOX as the folder selected before and Drafts as the one being selected, and the
  // table needs both.
  busy->state = 1;
  busy->action = 13;
  busy->folder = "Drafts";
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(busy), nullptr));
  // From here until the server's pause ends the connection is known to be busy, so the answers
  // below do not depend on timing at the start.
  SpinUntil([&] { return srv.Received().find("3 noop") != std::string::npos; });
  // 13 and 16 are both exclusive, so the second waits for this connection. 0x10000026 is not in
  // that group and may run elsewhere at the same time. Drafts and INBOX both wait, whereas Sent
  // has no tie to this connection.
  const Case running[] = {
      {"another exclusive action waits", 0, 16, "", "u", "127.0.0.1", false, true},
      {"another authenticated-state URL goes elsewhere", 0, 0x10000026, "", "u", "127.0.0.1", false, false},
      {"the folder being selected waits", 1, 0x10000018, "Drafts", "u", "127.0.0.1", false, true},
      {"the folder selected before waits too", 1, 0x10000018, "INBOX", "u", "127.0.0.1", false, true},
      {"a third folder goes elsewhere", 1, 0x10000018, "Sent", "u", "127.0.0.1", false, false},
  };
  for (const auto& c : running) check(c);
  // The second URL must end normally before Stop, or the CLOSE and LOGOUT would not follow as
  // scripted.
  SpinUntil([&] { return serverSink->loadNext == 2; });
  Stop(p);
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

// A server that stops answering: the URL ends with the time-out's alert
// (once), its queue is aborted, and it is not run again.
TEST_F(ImapProtocolThread, SilenceEndsTheUrl) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // One second, well below the script's 2500 ms of silence. That way the client's own time-out
  // ends the wait, not the server closing the socket.
  prefs->SetIntPref("mailnews.tcptimeout", 1);
  // The time-out is remembered after its first use, so the new preference counts only once the old
  // value is forgotten.
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 noop", "WAIT 2500"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  // Includes the retry counter, so that a wrong retry ends the wait and is then reported.
  SpinUntil([&] { return serverSink->aborted + serverSink->retried > 0; });
  EXPECT_EQ(1, serverSink->aborted);
  EXPECT_EQ(0, serverSink->retried);
  EXPECT_EQ(1, folder->stopped);
  EXPECT_EQ(NS_ERROR_FAILURE, folder->lastStatus);
  // The whole list is compared: one alert, and no second one for the connection's end.
  EXPECT_EQ(std::vector<int32_t>{5054}, serverSink->alerts);
  EXPECT_EQ(std::vector<bool>{false}, folder->copies);
  // The connection is gone: the server dropped it and it takes no URL.
  SpinUntil([&] { return p->ThreadEnded(); });
  EXPECT_TRUE(p->ThreadEnded());
  EXPECT_EQ(1, mServer->removed);
  PRBool canRun = PR_TRUE, hasToWait = PR_TRUE;
  // The flags alone could mean that the URL belongs elsewhere. The error says that this connection
  // takes nothing more.
  EXPECT_EQ(NS_ERROR_FAILURE, p->CanHandleUrl(url, &canRun, &hasToWait));
  EXPECT_FALSE(canRun);
  Stop(p);
  srv.Wait();
  // Puts the default back and forgets the one-second value, which would otherwise cut short the
  // waits of later tests.
  prefs->ClearUserPref("mailnews.tcptimeout");
  nsMsgProtocol::ForgetTimeoutPrefForTesting();
}

// An answer that cannot be read (a NUL in a mailbox name) leaves the
// session out of step: the URL fails, the queue is aborted and the
// connection ends without another command.
TEST_F(ImapProtocolThread, ASyntaxErrorEndsTheSession) {
  // The answer contains a NUL, so the string is built with its length; a plain literal would end
  // there. The 30 bytes are 3 for the prefix, 21 for the LIST line and 6 for the completion. The
  // completion does arrive, so it is the unreadable line that fails the URL.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 list \"\" *", std::string("P: * LIST () \"/\" \"a\0b\"\r\n2 OK\r\n", 30), "WAIT 300"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "list \"\" *");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  // Any of the three outcomes ends the wait, and the lines below then require the aborted one.
  SpinUntil([&] { return serverSink->aborted + serverSink->loadNext + serverSink->retried > 0; });
  EXPECT_EQ(1, serverSink->aborted);
  EXPECT_EQ(0, serverSink->loadNext);
  EXPECT_EQ(NS_ERROR_FAILURE, folder->lastStatus);
  SpinUntil([&] { return mServer->removed > 0; });
  EXPECT_EQ(1, mServer->removed);
  Stop(p);
  srv.Wait();
  // After a line that could not be read, the next answer might belong to something else, so not
  // even a LOGOUT is sent.
  EXPECT_EQ(std::string::npos, srv.Received().find("logout"));
}

// What a login learns goes to the host (capabilities, namespaces, the
// fact that the server information is known) and to the server sink on
// the main thread; a second connection to the host asks neither again.
TEST_F(ImapProtocolThread, AfterLoginFeedsTheHostAndTheServerSink) {
  // Created outside the loop: what the first connection stores here is what lets the second one
  // skip its questions.
  nsCOMPtr<InfoHostList> hosts = new InfoHostList();
  for (int connection = 0; connection < 2; ++connection) {
    SCOPED_TRACE(connection);
    // This greeting names no capabilities, so CAPABILITY becomes the first command, unlike in the
    // other scripts. The login's OK names them again, which is why they are stored twice for each
    // connection.
    std::vector<std::string> script = {"S: * OK hi", "C: 1 capability",
                                       "S: * CAPABILITY IMAP4rev1 LITERAL+ XSERVERINFO NAMESPACE AUTH=PLAIN\r\n1 OK",
                                       "C: 2 authenticate plain", "S: + ", "C: AHUAcHc=",
                                       "S: 2 OK [CAPABILITY IMAP4rev1 LITERAL+ XSERVERINFO NAMESPACE] in"};
    // Tag of the URL's own command. The first connection uses 3 and 4 for its two questions, so
    // its noop is 5 and its LOGOUT 6; the second connection uses 3 and 4 for those.
    int tag = 3;
    if (connection == 0) {
      script.insert(script.end(),
                    {"C: 3 XSERVERINFO MANAGEACCOUNTURL MANAGELISTSURL MANAGEFILTERSURL",
                     "S: * XSERVERINFO MANAGEACCOUNTURL a MANAGELISTSURL l MANAGEFILTERSURL f\r\n3 OK", "C: 4 namespace",
                     "S: * NAMESPACE ((\"INBOX.\" \".\")) NIL ((\"#pub/\" \"/\"))\r\n4 OK"});
      tag = 5;
    }
    script.insert(script.end(), {"C: " + std::to_string(tag) + " noop", "S: " + std::to_string(tag) + " OK",
                                 "C: " + std::to_string(tag + 1) + " logout", "S: " + std::to_string(tag + 1) + " OK"});
    ScriptedServer srv(script);
    nsCOMPtr<nsImapProtocol> p = Start(srv.Port(), false, hosts);
    nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
    nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
    nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
    SpinUntil([&] { return serverSink->loadNext == 1; });
    Stop(p);
    srv.Wait();
    EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
    // The first capability event stems from the CAPABILITY answer and the second from the login's
    // completion. Only after that is the user reported as authenticated.
    std::vector<std::string> sinkEvents = {"capability", "capability", "authenticated"};
    // The commit comes last, after the namespaces have been handed to the host list.
    if (connection == 0) sinkEvents.insert(sinkEvents.end(), {"urls a l f", "commit"});
    EXPECT_EQ(sinkEvents, serverSink->events);
  }
  // The old namespaces are cleared before new ones are added. Kinds 0 and 2 appear, and the NIL in
  // the middle of the answer adds nothing for kind 1. The last two entries are all that the second
  // connection contributes.
  EXPECT_EQ((std::vector<std::string>{"caps server1 1", "caps server1 1", "clear server1",
                                       "namespace server1 0 [INBOX.] .", "namespace server1 2 [#pub/] /",
                                       "caps server1 1", "caps server1 1"}),
            hosts->Events());
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

// A refused password leaves the new-mail state unknown; the prompt
// answers cancelled, so the login ends after one round.
TEST_F(ImapProtocolThread, ARefusedLoginLeavesTheNewMailStateUnknown) {
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 NO [AUTHENTICATIONFAILED] no",
                      "WAIT 100"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  SpinUntil([&] { return serverSink->aborted + serverSink->loadNext + serverSink->retried > 0; });
  EXPECT_EQ(1, serverSink->aborted);
  // The URL's command must not run in a session that did not log in.
  EXPECT_EQ(0, mRoutines.ran);
  // The loop below would pass on an empty list, so at least one report is required first. How many
  // there are is left open.
  ASSERT_FALSE(folder->biff.empty());
  for (int32_t state : folder->biff) EXPECT_EQ(2, state);
  EXPECT_EQ(NS_ERROR_FAILURE, folder->lastStatus);
  Stop(p);
  srv.Wait();
}

// A server that closed an idle connection: the next CanHandleUrl finds
// it gone, the connection ends without CLOSE or LOGOUT, and nobody is
// alerted.
TEST_F(ImapProtocolThread, AnIdleConnectionWhosePeerLeftEnds) {
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 noop", "S: 2 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  SpinUntil([&] { return serverSink->loadNext == 1; });
  srv.Wait();  // the script is over: the server has closed its side
  PRBool canRun = PR_TRUE, hasToWait = PR_TRUE;
  nsresult rv = NS_OK;
  // The close may take a moment to reach the client, so the question is repeated until it fails.
  // The event loop runs in between.
  SpinUntil([&] {
    rv = p->CanHandleUrl(url, &canRun, &hasToWait);
    return NS_FAILED(rv);
  });
  EXPECT_EQ(NS_ERROR_FAILURE, rv);
  EXPECT_FALSE(canRun);
  SpinUntil([&] { return p->ThreadEnded(); });
  EXPECT_TRUE(p->ThreadEnded());
  EXPECT_EQ(std::string::npos, srv.Received().find("logout"));
  // Unlike the time-out above, this end concerns no URL in progress, so there is nothing to tell
  // the user.
  EXPECT_EQ(std::vector<int32_t>{}, serverSink->alerts);
  Stop(p);
}

// The folders' IDLE, as a double: it records when the run loop starts,
// feeds and ends it.
class IdleRoutines : public OneCommand {
 public:
  bool StartIdle(nsImapProtocol&, nsImapConnection& aConn) override {
    Add("start");
    // Between URLs a read waits as long as the server stays quiet.
    uint32_t seconds = 0;
    aConn.Transport()->GetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, &seconds);
    // Added to the recorded events only when the wait is wrong. The expected strings do not
    // contain it, so it makes the case fail.
    if (seconds != PR_UINT32_MAX) Add("finite-wait");
    // Tells the run loop that IDLE is on, so it must later call EndIdle.
    return true;
  }
  void HandleIdleResponses(nsImapProtocol&, nsImapConnection&) override {
    if (NS_IsMainThread()) ++gOffMainThreadSinkCalls;
    // Counted apart from the events, because the number of calls depends on how long the test
    // takes between two URLs.
    ++fed;
  }
  void EndIdle(nsImapProtocol&, nsImapConnection&) override { Add("end"); }
  void ProcessAuthenticatedStateURL(nsImapProtocol& aP, nsIImapUrl* aUrl, nsImapConnection& aConn) override {
    Add("url");
    uint32_t seconds = 0;
    aConn.Transport()->GetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, &seconds);
    // The reverse of the check in StartIdle: while a URL runs the limited time-out must be back,
    // or a silent server would hold the URL for ever.
    if (seconds == PR_UINT32_MAX) Add("endless-wait");
    OneCommand::ProcessAuthenticatedStateURL(aP, aUrl, aConn);
  }
  // Joins the events with single spaces, without one in front, so a case can state the whole
  // sequence as one string.
  void Add(const char* aEvent) {
    std::lock_guard<std::mutex> lock(mutex);
    events += std::string(events.empty() ? "" : " ") + aEvent;
  }
  std::string Events() {
    std::lock_guard<std::mutex> lock(mutex);
    return events;
  }
  std::atomic<int> fed{0};

 private:
  // Guards events, which the connection's thread writes and the test reads on the main thread.
  std::mutex mutex;
  std::string events;
};

// IDLE needs both the server's offer and the user's setting. The doubles send nothing for it, so
// the same script serves all three cases and the order of calls is checked through the recorded
// events.
TEST_F(ImapProtocolThread, IdleBetweenUrlsTable) {
  struct Case {
    const char* name;
    bool useIdle;
    const char* caps;
    std::string events;
  };
  const Case cases[] = {
      // Ended before the next URL and before CLOSE and LOGOUT.
      {"IDLE offered and wanted", true, "IMAP4rev1 IDLE", "url start end url start end"},
      {"not wanted", false, "IMAP4rev1 IDLE", "url url"},
      {"not offered", true, "IMAP4rev1", "url url"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    IdleRoutines routines;
    // Replaces the fixture's routines before Start, so the connection does not meet the other
    // double.
    nsImapProtocol::SetStateRoutines(&routines);
    ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                        std::string("S: 1 OK [CAPABILITY ") + c.caps + "] in", "C: 2 select \"INBOX\"",
                        "S: * 1 EXISTS\r\n2 OK [READ-WRITE] done", "C: 3 noop", "S: 3 OK", "C: 4 close", "S: 4 OK",
                        "C: 5 logout", "S: 5 OK"});
    nsCOMPtr<nsImapProtocol> p = Start(srv.Port(), c.useIdle);
    nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
    nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
    nsCOMPtr<FakeUrl> select = new FakeUrl(folder, serverSink, "select \"INBOX\"");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(select), nullptr));
    SpinUntil([&] { return serverSink->loadNext == 1; });
    // The same condition the connection has to apply. In the other two cases waiting for fed would
    // last until the limit.
    if (c.useIdle && std::string(c.caps).find("IDLE") != std::string::npos) {
      // Between URLs the loop hands IDLE what came, once a second.
      SpinUntil([&] { return routines.fed > 0; });
      EXPECT_LT(0, routines.fed);
    }
    nsCOMPtr<FakeUrl> noop = new FakeUrl(folder, serverSink, "noop");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(noop), nullptr));
    SpinUntil([&] { return serverSink->loadNext == 2; });
    // Ends the thread before the events are compared, so that the last "end", which precedes CLOSE
    // and LOGOUT, is included.
    Stop(p);
    srv.Wait();
    EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
    EXPECT_EQ(c.events, routines.Events());
    if (!c.useIdle || std::string(c.caps).find("IDLE") == std::string::npos) {
      EXPECT_EQ(0, routines.fed);
    }
    // routines goes out of scope here, so the shared pointer returns to the fixture's double. This
    // is possible only after Stop, when no thread uses routines any more.
    nsImapProtocol::SetStateRoutines(&mRoutines);
  }
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

// Header batches from the connection thread: the folder files them on the
// main thread in the order they came, never more than a few waiting, and
// all of them before the call that follows them.
class BatchFolder final : public FolderSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ParseMsgHdrs(nsIImapProtocol*, nsISupports* aHeaderInfo) override {
    CheckMain();
    // A slow main thread, so that batches wait.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::lock_guard<std::mutex> lock(mutex);
    // A bare pointer, kept just to compare identity and order. The test's own list keeps the
    // objects alive.
    seen.push_back(aHeaderInfo);
    ++filed;
    return NS_OK;
  }
  NS_IMETHOD HeaderFetchCompleted(nsIImapProtocol*) override {
    CheckMain();
    std::lock_guard<std::mutex> lock(mutex);
    // Notes how many batches had been filed at the moment of this call. Reading filed after the
    // test would not show a batch that came too late.
    filedAtEnd = filed;
    return NS_OK;
  }
  std::mutex mutex;
  std::vector<nsISupports*> seen;
  // Atomic without the mutex, because the connection's thread reads it while batches are being
  // filed.
  std::atomic<int> filed{0};
  // Stays -1 if the call never arrives, which differs from a call that came before any batch.
  int filedAtEnd = -1;

 private:
  ~BatchFolder() = default;
};
NS_IMPL_THREADSAFE_ISUPPORTS(BatchFolder, nsIImapMailFolderSink)

class Token final : public nsISupports {
 public:
  // The count has to be thread-safe: a batch is passed on one thread and filed on another.
  NS_DECL_THREADSAFE_ISUPPORTS
 private:
  ~Token() = default;
};
NS_IMPL_ISUPPORTS0(Token)

TEST(ImapSinkProxies, HeaderBatchesQueueInOrderAheadOfTheNextCall) {
  // This test does not use the fixture, so it resets the shared counter itself.
  gOffMainThreadSinkCalls = 0;
  ASSERT_EQ(NS_OK, nsImapRegisterSinkProxies());
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  nsCOMPtr<BatchFolder> folder = new BatchFolder();
  nsCOMPtr<nsIImapMailFolderSink> proxy;
  // Asks for a proxy that forwards to the main thread in every case and makes ordinary calls wait
  // for their result. The header batches are the exception under test: they may queue.
  ASSERT_EQ(NS_OK, NS_GetProxyForObject(main, NS_GET_IID(nsIImapMailFolderSink),
                                        static_cast<nsIImapMailFolderSink*>(folder), PROXY_SYNC | PROXY_ALWAYS,
                                        reinterpret_cast<void**>(static_cast<nsIImapMailFolderSink**>(
                                            getter_AddRefs(proxy)))));
  // Far more than the 8 allowed to wait, and each takes at least 1 ms to file, so a queue without
  // a limit would show.
  const int kBatches = 60;
  std::vector<nsCOMPtr<nsISupports>> batches;
  for (int i = 0; i < kBatches; ++i) batches.push_back(new Token());
  std::atomic<bool> done{false};
  int mostWaiting = 0;
  std::vector<nsresult> results;
  // The lambda uses the test's locals by reference. That holds because the thread is joined before
  // they go, and results and mostWaiting are read only after the join.
  std::thread connection([&] {
    for (int i = 0; i < kBatches; ++i) {
      results.push_back(proxy->ParseMsgHdrs(nullptr, batches[i]));
      // Batches sent so far minus batches filed: with the tenth sent (i is 9) and three filed, 7
      // are waiting.
      mostWaiting = std::max(mostWaiting, i + 1 - folder->filed.load());
    }
    results.push_back(proxy->HeaderFetchCompleted(nullptr));
    done = true;
  });
  // The main thread has to run events here, since it is the one that files the batches. Joining at
  // once would block the sender as soon as it waits for room.
  SpinUntil([&] { return done.load(); }, 60);
  connection.join();
  // One result for each batch and one for the closing call, which must all be NS_OK.
  EXPECT_EQ(std::vector<nsresult>(kBatches + 1, NS_OK), results);
  std::vector<nsISupports*> expected;
  for (auto& b : batches) expected.push_back(b.get());
  EXPECT_EQ(expected, folder->seen);
  // All 60 were filed when the closing call ran, so that call did not overtake the queue.
  EXPECT_EQ(kBatches, folder->filedAtEnd);
  EXPECT_LE(mostWaiting, 8);
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

}  // namespace
