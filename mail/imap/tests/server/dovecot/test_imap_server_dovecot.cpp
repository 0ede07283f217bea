// The IMAP server object, its connection cache and the real connections
// against dovecot: URLs placed at once on one or five connections, the
// queue played as each URL ends, and a refused login with URLs queued.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>
#include "nsCOMPtr.h"
#include "nsDovecotServer.h"
#include "nsIEventTarget.h"
#include "nsIImapMailFolderSink.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsIImapHostServerInfo.h"
#include "nsImapHostSessionList.h"
#include "nsIInterfaceRequestor.h"
#include "nsISSLSocketControl.h"
#include "nsISocketTransport.h"
#include "nsIProgressEventSink.h"
#include "nsImapIncomingServer.h"
#include "nsImapMockChannel.h"
#include "nsIImapService.h"
#include "nsIMsgFolder.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsServiceManagerUtils.h"
#include "nsImapUrl.h"
#include "nsLoopbackPorts.h"
#include "nsScriptedServer.h"
#include "nsMsgSessionModule.h"
#include "nsTestCerts.h"
#include "nsTestEventLoop.h"
#include "nsThreadUtils.h"
#include "../imap_fake_protocol.h"
#include "nsILocalFile.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageService.h"
#include "nsImapUtils.h"

namespace {

using Listener = RecordingUrlListener;

// Gives both sinks below a base whose methods come from the included stubs, so a sink overrides
// just SetUrlState and the reference counting.
class FolderSinkStubs : public nsIImapMailFolderSink {
 public:
#include "nsIImapMailFolderSink_stubs.inc"
};
// Stands in for the folder: passes the URL's state on, as a folder does.
class StateSink final : public FolderSinkStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetUrlState(nsIImapProtocol*, nsIMsgMailNewsUrl* aUrl, PRBool aRunning, nsresult aStatus) override {
    // The waits in these tests end when a listener records a stop, and the listeners are
    // registered on the URL. A sink that kept the state to itself would leave them waiting until
    // the time limit. A null URL counts as success.
    return aUrl ? aUrl->SetUrlState(aRunning, aStatus) : NS_OK;
  }

 private:
  ~StateSink() = default;
};
NS_IMPL_ISUPPORTS(StateSink, nsIImapMailFolderSink, nsISupportsWeakReference)

class ImapServerDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DovecotServer::ImapInstalled()) {
      // Under CI a missing server is a failure, because a skip would let the run pass with none of
      // these tests done. The variable has to be exactly "true"; with another value, or unset, the
      // test is skipped.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    // SetUp runs once per test, so within one process these registrations are repeated and must
    // return NS_OK each time. A failed assertion here also keeps the test body from running.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterImapModule());
    nsCOMPtr<nsIThread> thread;
    NS_GetCurrentThread(getter_AddRefs(thread));
    // URLs are started with this thread as their event target. It is the same thread that waits in
    // SpinUntil and in Close, so a wait that blocked without running events would never see a URL
    // end.
    mThread = do_QueryInterface(thread);
    mSink = new StateSink();
  }
  // Builds a server object that has not connected yet; the first URL placed on it does that.
  // aLimit caps its connections: with 1, a second URL placed at the same time has to queue.
  nsCOMPtr<nsImapIncomingServer> MakeServer(uint16_t aPort, const char* aPassword, int32_t aLimit) {
    static int serial = 0;
    nsCOMPtr<nsImapIncomingServer> server = new nsImapIncomingServer();
    // The serial makes the keys "dovecot1", "dovecot2" and so on for the whole process. The host
    // session list is looked up by this key, so a reused key would let one test see the namespaces
    // another one learned. EXPECT is used since ASSERT cannot return from a function with a
    // result.
    EXPECT_EQ(NS_OK, server->SetKey(nsCString("dovecot" + std::to_string(++serial))));
    server->SetHostName(nsCString("127.0.0.1"));
    server->SetRealHostName(nsCString("127.0.0.1"));
    server->SetUsername(nsCString("alice"));
    server->SetIntValue("port", aPort);
    server->SetPassword(nsCString(aPassword));
    server->SetMaximumConnectionsNumber(aLimit);
    server->SetType(nsCString("imap"));
    return server;
  }
  // Prepares a URL without starting it; Run does that. The sink is taken from mSink at this
  // moment, so a test that wants its own sink must set mSink before it calls this.
  nsCOMPtr<nsIImapUrl> Url(nsImapIncomingServer* aServer, uint16_t aPort, const std::string& aPath,
                           Listener* aListener) {
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIMsgMailNewsUrl> mail = do_QueryInterface(url);
    mail->SetSpec(nsCString("imap://alice@127.0.0.1:" + std::to_string(aPort) + aPath));
    mail->RegisterListener(aListener);
    url->SetImapServerSink(aServer);
    url->SetImapMailFolderSink(mSink);
    return url;
  }
  // Places the URLs in order and then runs events until each listener has heard at least one stop.
  // It does not judge the results: callers compare the whole list of stops, which also shows a URL
  // that stopped twice.
  void Run(nsImapIncomingServer* aServer, const std::vector<nsCOMPtr<nsIImapUrl>>& aUrls,
           const std::vector<nsCOMPtr<Listener>>& aListeners) {
    // No events are run between the calls, so the later URLs arrive while the first is still under
    // way. That is what fills the queue at a limit of one and opens several connections at a
    // higher limit.
    for (const auto& url : aUrls) {
      nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
      // The returned status is not looked at, since success and failure are both read from the
      // listeners.
      aServer->GetImapConnectionAndLoadUrl(mThread, uri, nullptr);
    }
    bool done = SpinUntil(
        [&] {
          for (const auto& l : aListeners) {
            if (l->stops.empty()) return false;
          }
          return true;
        },
        30000);
    // This does not end the calling test, so a listener may still have no stops when Run returns.
    // Callers that index into stops assert its size first.
    EXPECT_TRUE(done) << "not every URL stopped";
  }
  // The server's root with the folders listed, as discovery leaves them.
  static nsRefPtr<nsImapMailFolder> ListedRoot(nsImapIncomingServer* aServer, std::vector<const char*> aNames) {
    // Feeds the names to the server object as if a folder list had come in, so folders exist
    // without any connection being made. The delimiter is '/', and the names must fit it.
    for (const char* name : aNames) {
      PRBool created = PR_FALSE;
      EXPECT_EQ(NS_OK, aServer->PossibleImapMailbox(name, '/', 0, &created));
    }
    nsCOMPtr<nsIMsgFolder> root;
    aServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<nsImapMailFolder> imapRoot;
    // Asks for the concrete class, because the tests need its FindChild. Without a root the result
    // stays null, which callers have to check.
    if (root) root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    return imapRoot;
  }
  // Call this before the server reference goes out of scope. It asks the cached connections to
  // end, waits for the count to reach zero, then drains what they posted to this thread.
  void Close(nsImapIncomingServer* aServer) {
    aServer->CloseCachedConnections();
    // The result is dropped on purpose of the flow: cleanup goes on even if a connection lingers.
    // Tests that care about it check CountConnections afterwards.
    SpinUntil([&] { return aServer->CountConnections() == 0; }, 10000);
    // What the ended connections hand to this thread, their last releases
    // among it, runs before the test lets go of the server.
    auto quiet = std::chrono::steady_clock::now();
    // Two limits hold here: 50 ms without an event ends the loop early, and one second ends it in
    // any case. If the last event runs at 30 ms, quiet moves to 30 and the loop ends at about 80
    // ms.
    auto end = quiet + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - quiet < std::chrono::milliseconds(50)) {
      // PR_FALSE means do not wait for an event. A false result says nothing was pending, and the
      // short sleep below then keeps the loop from spinning at full speed.
      if (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
        quiet = std::chrono::steady_clock::now();
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
  }
  nsCOMPtr<nsIEventTarget> mThread;
  // Keeps the sink alive for the whole test; the sinks support weak references, so a URL need not
  // be the one that holds them. One test puts its own sink here.
  nsCOMPtr<nsIImapMailFolderSink> mSink;
};

// Plays the same five URLs at both limits. At 1 they must follow one another over a single
// connection; at 5 each gets its own. In both cases the queue must be empty at the end.
TEST_F(ImapServerDovecot, QueueOnOneConnectionAndFiveConnections) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // The dovecot process is shared by the two passes, but the server object is new in each, so its
  // connection and queue counts start from nothing.
  for (int32_t limit : {1, 5}) {
    SCOPED_TRACE(limit);
    nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", limit);
    std::vector<nsCOMPtr<Listener>> listeners;
    std::vector<nsCOMPtr<nsIImapUrl>> urls;
    for (int i = 0; i < 5; ++i) {
      listeners.push_back(new Listener());
      // Selects: each needs a connection with the folder open, and none
      // changes what the others see.
      urls.push_back(Url(server, dc.ImapPort(), "/select>/INBOX", listeners.back()));
    }
    Run(server, urls, listeners);
    // Comparing the whole list catches an error code, a missing stop and a second stop in one
    // check.
    for (const auto& l : listeners) EXPECT_EQ(std::vector<nsresult>({NS_OK}), l->stops) << dc.Log();
    // The connections stay in the cache after their URLs end, so the count still equals the limit
    // here and drops to zero only after Close.
    EXPECT_EQ(uint32_t(limit), server->CountConnections());
    EXPECT_EQ(0u, server->CountQueuedUrls());
    PRBool authenticated = PR_FALSE;
    server->GetUserAuthenticated(&authenticated);
    Close(server);
    EXPECT_EQ(0u, server->CountConnections());
  }
}

// With one connection and a wrong password, the first URL carries the login attempt and four wait
// behind it. They cannot run without a login, so they must be ended too, or their listeners would
// wait for good.
TEST_F(ImapServerDovecot, RefusedLoginEndsEveryQueuedUrl) {
  DovecotServer::Options options;
  options.imap = true;
  options.extraConfig = "auth_failure_delay = 0\n";  // refusals at once: the test waits for them
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "wrong", 1);
  std::vector<nsCOMPtr<Listener>> listeners;
  std::vector<nsCOMPtr<nsIImapUrl>> urls;
  for (int i = 0; i < 5; ++i) {
    listeners.push_back(new Listener());
    urls.push_back(Url(server, dc.ImapPort(), "/select>/INBOX", listeners.back()));
  }
  Run(server, urls, listeners);
  // Stops the test before the next line reads stops[0], which would be out of range if the URL
  // never ended.
  ASSERT_EQ(1u, listeners[0]->stops.size());
  EXPECT_TRUE(NS_FAILED(listeners[0]->stops[0]));
  // The first URL reports the failure itself, with whatever error code it has. Those behind it
  // never ran and are told apart by the abort code.
  for (size_t i = 1; i < listeners.size(); ++i)
    EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), listeners[i]->stops);
  EXPECT_EQ(0u, server->CountQueuedUrls());
  Close(server);
}

// Here the failure comes at connecting, before any greeting or login. The folder name in the URLs
// does not matter, as no command is ever sent.
TEST_F(ImapServerDovecot, UnreachableHostEndsEveryQueuedUrl) {
  uint16_t port = TW_FreeLoopbackPort();  // nobody listens there
  ASSERT_NE(0, port);
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(port, "pw", 1);
  std::vector<nsCOMPtr<Listener>> listeners;
  std::vector<nsCOMPtr<nsIImapUrl>> urls;
  for (int i = 0; i < 5; ++i) {
    listeners.push_back(new Listener());
    urls.push_back(Url(server, port, "/create>/x", listeners.back()));
  }
  Run(server, urls, listeners);
  for (const auto& l : listeners) {
    ASSERT_EQ(1u, l->stops.size());
    // Any failure code will do for each of the five, unlike in the refused login test, where the
    // queued ones must carry the abort code.
    EXPECT_TRUE(NS_FAILED(l->stops[0]));
  }
  Close(server);
}

// The URLs are built by the IMAP service, not by Url, so the real folder takes the place of the
// test's sink and has to pass the end of each URL on to its listener.
TEST_F(ImapServerDovecot, ServiceUrlsOnDiscoveredFoldersEndThroughTheFolder) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  // The Inbox must be known before the service can be given it, and no discovery runs in this
  // test, so it is listed by hand.
  nsRefPtr<nsImapMailFolder> imapRoot = ListedRoot(server, {"INBOX"});
  ASSERT_TRUE(imapRoot);
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(imapRoot.get());
  nsCOMPtr<nsIMsgFolder> inbox = imapRoot->FindChild("INBOX");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  ASSERT_TRUE(service);
  std::vector<nsCOMPtr<Listener>> listeners;
  for (int i = 0; i < 4; ++i) listeners.push_back(new Listener());
  // Four different kinds of URL are posted without running events in between. CreateFolder gets
  // the root as the parent of the new folder; the others work on the Inbox.
  ASSERT_EQ(NS_OK, service->Noop(mThread, inbox, listeners[0], nullptr));
  ASSERT_EQ(NS_OK, service->SelectFolder(mThread, inbox, listeners[1], nullptr, nullptr));
  ASSERT_EQ(NS_OK, service->UpdateFolderStatus(mThread, inbox, listeners[2], nullptr));
  ASSERT_EQ(NS_OK, service->CreateFolder(mThread, root, u"New", listeners[3], nullptr));
  // Four URLs were placed and the limit is one: the first holds the connection, so 4 - 1 = 3 are
  // queued. This has to be checked before the wait below, which lets the queue play.
  EXPECT_EQ(3u, server->CountQueuedUrls());
  EXPECT_TRUE(SpinUntil(
      [&] {
        for (const auto& l : listeners) {
          if (l->stops.empty()) return false;
        }
        return true;
      },
      30000));
  for (const auto& l : listeners) EXPECT_EQ(std::vector<nsresult>({NS_OK}), l->stops) << dc.Log();
  EXPECT_EQ(1u, server->CountConnections());
  Close(server);
}

// Servers that go away before the queue can run: every URL ends once.
TEST_F(ImapServerDovecot, ServerGoneBeforeTheQueueRuns) {
  // The rows differ in how far the session gets: no greeting, a refusal as greeting, a greeting
  // and then the end, and a reset during the login. None gets as far as a finished login, so no
  // create command can succeed.
  const struct {
    const char* name;
    std::vector<std::string> script;
  } rows[] = {
      {"hang-up after the greeting", {"S: * OK ready", "X"}},
      {"BYE for a greeting", {"S: * BYE shutting down", "X"}},
      {"reset while logging in", {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "WAIT 100", "RST"}},
      {"no greeting at all", {"X"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row gets its own scripted server and its own server object, so a connection or queue
    // left by one row cannot colour the next.
    ScriptedServer srv(row.script);
    nsCOMPtr<nsImapIncomingServer> server = MakeServer(srv.Port(), "pw", 1);
    std::vector<nsCOMPtr<Listener>> listeners;
    std::vector<nsCOMPtr<nsIImapUrl>> urls;
    for (int i = 0; i < 5; ++i) {
      listeners.push_back(new Listener());
      urls.push_back(Url(server, srv.Port(), "/create>/x" + std::to_string(i), listeners.back()));
    }
    Run(server, urls, listeners);
    ASSERT_EQ(1u, listeners[0]->stops.size());
    EXPECT_TRUE(NS_FAILED(listeners[0]->stops[0]));
    // The URL that had the connection reports the failure; the four behind it are aborted. If the
    // queue were instead replayed on fresh connections, they would show other codes.
    for (size_t i = 1; i < listeners.size(); ++i)
      EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), listeners[i]->stops) << i;
    EXPECT_EQ(0u, server->CountQueuedUrls());
    Close(server);
    EXPECT_EQ(0u, server->CountConnections());
  }
}

// What the first login learns of the host is kept in the host session
// list: a second connection neither asks the namespaces again nor loses
// them. The server's raw logs show each session's commands.
TEST_F(ImapServerDovecot, SecondConnectionAsksNoNamespacesAgain) {
  // The prefix "INBOX." gives the login something to learn that can be recognised later in the
  // host session list.
  DovecotServer::Options options;
  options.imap = true;
  options.personalPrefix = "INBOX.";
  options.extraConfig = "rawlog_dir = %h/rawlog\n";
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  const std::string rawlog = dc.Dir() + "/home/alice/rawlog";
  std::error_code ec;
  // Dovecot writes raw logs only into a directory that already exists, so it is made before the
  // first login. It is opened to all users because the session's process may run under another
  // user id than the test.
  std::filesystem::create_directories(rawlog, ec);
  std::filesystem::permissions(rawlog, std::filesystem::perms::all, ec);
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  // Both references lead to the same list. The interface has the calls by host key, while the
  // default namespace lookup is on the concrete class. The cast picks one base, since the class
  // has more than one way to nsISupports.
  nsCOMPtr<nsIImapHostServerInfo> info = do_QueryInterface(static_cast<nsIImapHostSessionList*>(hosts));
  ASSERT_TRUE(info);
  nsCString key;
  server->GetKey(key);
  // The first round learns the namespaces, the second must still have them. The same server
  // object, and so the same key, is used for both.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    nsCOMPtr<Listener> listener = new Listener();
    Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", listener)}, {listener});
    EXPECT_EQ(std::vector<nsresult>({NS_OK}), listener->stops) << dc.Log();
    // Without this the second round would run on the cached connection, there would be one session
    // in all, and the test would say nothing about a second login.
    Close(server);
    PRBool got = PR_FALSE;
    EXPECT_EQ(NS_OK, info->GetGotNamespacesForHost(key.get(), &got));
    EXPECT_TRUE(got);
    nsImapHostSessionList::NamespaceInfo personal;
    bool found = false;
    EXPECT_EQ(NS_OK, hosts->GetDefaultNamespaceOfType(key.get(), kPersonalNamespace, &personal, &found));
    EXPECT_TRUE(found);
    EXPECT_EQ("INBOX.", personal.prefix);
    // The namespace must be marked as learned from the server, not as one taken from the
    // preferences.
    EXPECT_FALSE(personal.fromPrefs);
  }
  // Two sessions, one NAMESPACE command between them.
  int sessions = 0, asked = 0;
  // The log files may show up a little after the session ends, so this looks up to 50 times with
  // 100 ms between, about five seconds. Both counts start again from zero on each look, or files
  // seen twice would be counted twice.
  for (int i = 0; i < 50 && sessions < 2; ++i) {
    sessions = asked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(rawlog, ec)) {
      // The ".in" files hold what the client sent. The server's answers are in other files, and a
      // capability list there could name NAMESPACE without any command having been sent.
      if (entry.path().extension() != ".in") continue;
      ++sessions;
      std::ifstream in(entry.path());
      for (std::string line; std::getline(in, line);) {
        std::string upper;
        for (char c : line) upper += char(toupper(static_cast<unsigned char>(c)));
        // The leading space matches the word after the command's tag, and the line is put in upper
        // case first because IMAP commands may be sent in either case.
        if (upper.find(" NAMESPACE") != std::string::npos) ++asked;
      }
    }
    if (sessions < 2) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_EQ(2, sessions) << dc.Log();
  EXPECT_EQ(1, asked);
  // An unknown server key is refused, not answered.
  PRBool got = PR_TRUE;
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, info->GetGotNamespacesForHost("no-such-server", &got));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, info->AddHostServerNamespace("no-such-server", kPersonalNamespace, "", '.'));
  // The key is a known one here, so it is the namespace kind 7 that gets refused, with a different
  // error from that for an unknown key.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->AddHostServerNamespace(key.get(), 7, "", '.'));
}

// The URL's mock channel over TLS: it hears the connection's transport
// status with the host, gets the transport's security info, and its
// callbacks answer what the TLS layer asks beside the window's.
class ChannelCallbacks final : public nsIInterfaceRequestor, public nsIProgressEventSink {
 public:
  // The count is thread safe because the callbacks can be referenced from the connection's side as
  // well, although OnStatus itself must arrive on the main thread.
  NS_DECL_THREADSAFE_ISUPPORTS
  NS_IMETHOD GetInterface(const nsIID& aIID, void** aResult) override {
    // Answers for the progress sink alone. Anything else gets a null result and NS_NOINTERFACE,
    // which leaves the asker free to try elsewhere.
    if (aIID.Equals(NS_GET_IID(nsIProgressEventSink))) return QueryInterface(aIID, aResult);
    *aResult = nullptr;
    return NS_NOINTERFACE;
  }
  NS_IMETHOD OnProgress(nsIRequest*, nsISupports*, uint64_t, uint64_t) override { return NS_OK; }
  NS_IMETHOD OnStatus(nsIRequest* aRequest, nsISupports*, nsresult aStatus, const PRUnichar* aHost) override {
    EXPECT_TRUE(NS_IsMainThread());
    statuses.push_back(aStatus);
    // The host is optional, so hosts can be shorter than statuses; the two lists must not be
    // matched by index.
    if (aHost) hosts.push_back(NS_ConvertUTF16toUTF8(aHost).get());
    request = aRequest;
    return NS_OK;
  }
  std::vector<nsresult> statuses;
  std::vector<std::string> hosts;
  nsIRequest* request = nullptr;  // compared only: the channel holds these callbacks

 private:
  ~ChannelCallbacks() = default;
};
NS_IMPL_THREADSAFE_ISUPPORTS(ChannelCallbacks, nsIInterfaceRequestor, nsIProgressEventSink)

// Looks at the channel when the URL stops, before the connection lets go.
class ChannelSink final : public FolderSinkStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetUrlState(nsIImapProtocol*, nsIMsgMailNewsUrl* aUrl, PRBool aRunning, nsresult aStatus) override {
    // Looks only at the stop, and only if the test has set a channel. If there is no security
    // info, the query below yields null and tlsCallbacks stays as the test left it.
    if (!aRunning && channel) {
      nsCOMPtr<nsISupports> info;
      channel->GetSecurityInfo(getter_AddRefs(info));
      nsCOMPtr<nsISSLSocketControl> tls = do_QueryInterface(info);
      if (tls) tls->GetNotificationCallbacks(getter_AddRefs(tlsCallbacks));
      sawSecurityInfo = info != nullptr;
    }
    // Passing the state on comes last, since it is what tells the listeners that the URL has
    // ended.
    return aUrl ? aUrl->SetUrlState(aRunning, aStatus) : NS_OK;
  }
  nsCOMPtr<nsIImapMockChannel> channel;
  nsCOMPtr<nsIInterfaceRequestor> tlsCallbacks;
  bool sawSecurityInfo = false;

 private:
  ~ChannelSink() = default;
};
NS_IMPL_ISUPPORTS(ChannelSink, nsIImapMailFolderSink, nsISupportsWeakReference)

TEST_F(ImapServerDovecot, MockChannelHearsTheConnectionAndGivesItsCallbacks) {
  // The certificate authority has to be trusted before the first connection, otherwise the TLS
  // handshake with the test server would fail.
  ASSERT_TRUE(TW_TrustTestCA()) << "test certificates could not be made (Debian package openssl)";
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapsPort(), "pw", 1);
  // The socket type and the TLS port belong together: changing one without the other would have
  // one side speak plain text to the other.
  server->SetIntValue("socketType", 3);
  nsRefPtr<ChannelCallbacks> callbacks = new ChannelCallbacks();
  nsRefPtr<ChannelSink> sink = new ChannelSink();
  // Replaces the fixture's sink before Url is called, so the URLs below get this one. The separate
  // reference keeps the concrete type for reading its fields.
  mSink = sink;
  // The first round opens the connection, the second gives a new URL and a new channel to the
  // connection that is already there. The TLS layer must reach the callbacks through the current
  // channel in both.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    // The statuses are cleared for each round because both rounds check them. The hosts and the
    // request are read in the first round only and are left alone.
    callbacks->statuses.clear();
    nsCOMPtr<Listener> listener = new Listener();
    nsCOMPtr<nsIImapUrl> url = Url(server, dc.ImapsPort(), "/select>/INBOX", listener);
    nsCOMPtr<nsIImapMockChannel> channel = new nsImapMockChannel();
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    channel->SetURI(uri);
    channel->SetNotificationCallbacks(callbacks);
    url->SetMockChannel(channel);
    // The sink serves both rounds, so what it saw in the first is wiped; otherwise the second
    // could pass on old results.
    sink->channel = channel;
    sink->tlsCallbacks = nullptr;
    sink->sawSecurityInfo = false;
    Run(server, {url}, {listener});
    EXPECT_EQ(std::vector<nsresult>({NS_OK}), listener->stops) << dc.Log();
    EXPECT_TRUE(sink->sawSecurityInfo);
    ASSERT_TRUE(sink->tlsCallbacks);
    nsCOMPtr<nsIProgressEventSink> asked;
    sink->tlsCallbacks->GetInterface(NS_GET_IID(nsIProgressEventSink), getter_AddRefs(asked));
    // The object has two interface bases at different addresses. The cast picks the same base as
    // the query, so that equal pointers mean the same object.
    EXPECT_EQ(static_cast<nsIProgressEventSink*>(callbacks.get()), asked.get());
    if (round == 0) {
      // The first URL made the connection: its channel heard it.
      bool connected = false;
      for (nsresult s : callbacks->statuses) connected |= s == nsISocketTransport::STATUS_CONNECTED_TO;
      EXPECT_TRUE(connected);
      ASSERT_FALSE(callbacks->hosts.empty());
      EXPECT_EQ("127.0.0.1", callbacks->hosts.back());
      EXPECT_EQ(static_cast<nsIRequest*>(channel.get()), callbacks->request);
    }
    // Sending and receiving are reported by a transport for its raw traffic. They must not reach
    // the channel's callbacks, neither on a new connection nor on a reused one.
    for (nsresult s : callbacks->statuses) {
      EXPECT_NE(nsISocketTransport::STATUS_SENDING_TO, s);
      EXPECT_NE(nsISocketTransport::STATUS_RECEIVING_FROM, s);
    }
    channel->Close();
  }
  Close(server);
}

}  // namespace

namespace {
// Shared by the test and the clock function below. It goes back to 0 before each connection is
// made, so that the times noted for it start from the real clock.
int64_t gClockAhead = 0;  // microseconds the test clock runs ahead
int64_t AheadNow() { return int64_t(PR_Now()) + gClockAhead; }
// PR_Now counts microseconds, so a minute is 60 x 1000000 = 60000000 and 29 minutes are
// 1740000000.
constexpr int64_t kMinute = 60 * 1000000;

// A real connection left idle is dropped (without a logout) once it has
// not been used for the time-out, 29 minutes by default, and the next URL
// gets a new one; before that it is used again.
TEST_F(ImapServerDovecot, IdleConnectionIsDroppedOnTheTestClock) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  // The clock is set for the class, not for one server object, so it must be taken out again at
  // the end or later tests would run on it.
  nsImapIncomingServer::SetClockForTesting(AheadNow);
  const struct {
    int minutes;
    // The rows sit on either side of the limit. At 28 minutes the second URL reuses the
    // connection, so one was made in all; at 29 the time-out already counts as reached and a
    // second one is made.
    uint32_t made;  // connections made after the second URL
  } rows[] = {{28, 1}, {29, 2}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.minutes);
    gClockAhead = 0;
    nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
    nsCOMPtr<Listener> first = new Listener();
    Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", first)}, {first});
    EXPECT_EQ(std::vector<nsresult>({NS_OK}), first->stops) << dc.Log();
    // The listener's stop can come before the connection is counted as idle. Moving the clock only
    // after this keeps the jump out of the connection's own last work.
    ASSERT_TRUE(SpinUntil([&] { return server->CountIdleConnections() == 1; }, 10000));
    gClockAhead = r.minutes * kMinute;
    nsCOMPtr<Listener> second = new Listener();
    Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", second)}, {second});
    EXPECT_EQ(std::vector<nsresult>({NS_OK}), second->stops) << dc.Log();
    EXPECT_EQ(r.made, server->CountConnectionsMade());
    // Made and present are counted apart: in the 29 minute row two were made, but the old one is
    // gone and one is left.
    EXPECT_EQ(1u, server->CountConnections());
    gClockAhead = 0;
    Close(server);
  }
  nsImapIncomingServer::SetClockForTesting(nullptr);
}

// A queued URL whose channel was cancelled while it waited is dropped when
// the queue plays, its listener hears the abort once, and the URL behind
// it runs.
TEST_F(ImapServerDovecot, CancelledChannelDoomsAQueuedUrl) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  std::vector<nsCOMPtr<Listener>> listeners;
  std::vector<nsCOMPtr<nsIImapUrl>> urls;
  // Three URLs at a limit of one: the middle one is to be dropped, and the third shows that the
  // queue goes on past it.
  for (int i = 0; i < 3; ++i) {
    listeners.push_back(new Listener());
    urls.push_back(Url(server, dc.ImapPort(), "/select>/INBOX", listeners.back()));
  }
  nsCOMPtr<nsIImapMockChannel> channel = new nsImapMockChannel();
  nsCOMPtr<nsIURI> uri = do_QueryInterface(urls[1]);
  channel->SetURI(uri);
  urls[1]->SetMockChannel(channel);
  // The cancel comes before Run, so the URL is already doomed when it is placed. The first URL
  // holds the connection, and the cancelled one is met when the queue plays.
  channel->Cancel(NS_BINDING_ABORTED);
  Run(server, urls, listeners);
  EXPECT_EQ(std::vector<nsresult>({NS_OK}), listeners[0]->stops) << dc.Log();
  EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), listeners[1]->stops);
  EXPECT_EQ(std::vector<nsresult>({NS_OK}), listeners[2]->stops) << dc.Log();
  // Dropping the middle URL must not cost the connection: the third one runs on the same
  // connection as the first.
  EXPECT_EQ(1u, server->CountConnectionsMade());
  EXPECT_EQ(0u, server->CountQueuedUrls());
  Close(server);
}

// The namespaces a login learns: "INBOX." with "." as the personal one
// and the shared folders of other users.
TEST_F(ImapServerDovecot, LoginLearnsPersonalAndSharedNamespaces) {
  DovecotServer::Options options;
  options.imap = true;
  options.personalPrefix = "INBOX.";
  // Needs the second user, bob, whose folders are the shared ones seen by alice.
  options.sharedNamespace = true;
  DovecotServer dc({{"alice", "pw"}, {"bob", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  nsCOMPtr<Listener> listener = new Listener();
  Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", listener)}, {listener});
  EXPECT_EQ(std::vector<nsresult>({NS_OK}), listener->stops) << dc.Log();
  // The connection is gone before the list is read, so what follows shows that the namespaces
  // outlive the session that learned them.
  Close(server);
  nsRefPtr<nsImapHostSessionList> hosts;
  ASSERT_EQ(NS_OK, nsImapHostSessionList::Get(getter_AddRefs(hosts)));
  nsCString key;
  server->GetKey(key);
  const struct {
    int32_t kind;
    const char* prefix;
  } rows[] = {{kPersonalNamespace, "INBOX."}, {kOtherUsersNamespace, "shared."}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.prefix);
    nsImapHostSessionList::NamespaceInfo ns;
    bool found = false;
    ASSERT_EQ(NS_OK, hosts->GetDefaultNamespaceOfType(key.get(), r.kind, &ns, &found));
    ASSERT_TRUE(found);
    // A position of 0 means the prefix begins with the expected text, so a longer one such as
    // "shared.x." would pass as well.
    EXPECT_EQ(0u, ns.prefix.find(r.prefix)) << ns.prefix;
    EXPECT_EQ('.', ns.delimiter);
    EXPECT_FALSE(ns.fromPrefs);
  }
  // A folder of the shared tree belongs to it, the Inbox to the personal one.
  nsImapHostSessionList::NamespaceInfo ns;
  bool found = false;
  // The lookup goes by the name alone. No folder "Lists" is created in this test; the start
  // "shared." is enough to place it.
  ASSERT_EQ(NS_OK, hosts->GetNamespaceForMailbox(key.get(), "shared.bob.Lists", &ns, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(kOtherUsersNamespace, ns.kind);
  ASSERT_EQ(NS_OK, hosts->GetNamespaceForMailbox(key.get(), "INBOX", &ns, &found));
  ASSERT_TRUE(found);
  EXPECT_EQ(kPersonalNamespace, ns.kind);
}
}  // namespace

namespace {
// A message of a real folder shown through the message service: the
// channel gets it whole from the server, the memory cache keeps it as it
// goes, and the next display is served from there without the server.
TEST_F(ImapServerDovecot, MessageIsShownWholeFromTheServerThenTheMemoryCache) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  std::string body;
  // The lines have 42 fixed characters, line end included, plus their number: 2000 x 42 + 6890
  // digits = 90890 bytes. The CRLF endings are already those of mail on the wire, so the result
  // can be compared byte for byte.
  for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + " of a message longer than one chunk\r\n";
  const std::string message = "Subject: whole\r\nFrom: a@example.org\r\nContent-Type: text/plain\r\n\r\n" + body;
  ASSERT_TRUE(dc.AddMessage("alice", message));
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  nsRefPtr<nsImapMailFolder> imapRoot = ListedRoot(server, {"INBOX"});
  ASSERT_TRUE(imapRoot);
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(imapRoot.get());
  nsCOMPtr<nsIMsgFolder> inbox = imapRoot->FindChild("INBOX");
  ASSERT_TRUE(inbox);
  nsCString folderUri, base;
  inbox->GetURI(folderUri);
  ASSERT_EQ(NS_OK, CreateImapBaseMessageURI(folderUri, base));
  // The part after '#' is the message's key in the folder. The mailbox is new and holds one
  // message, so its key is 1.
  std::string uri = std::string(base) + "#1";
  nsCOMPtr<nsIMsgMessageService> messages =
      do_GetService("@zoduvid.ezu/messenger/messageservice;1?type=imap-message");
  ASSERT_TRUE(messages);
  // The folder is brought up to date first, as a window does before it
  // shows one of its messages.
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<Listener> selected = new Listener();
  ASSERT_EQ(NS_OK, service->SelectFolder(mThread, inbox, selected, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return !selected->stops.empty(); }, 30000)) << dc.Log();
  // The order matters: the first pass must come from the server, as it is the one that fills the
  // memory cache for the second.
  for (bool fromCache : {false, true}) {
    SCOPED_TRACE(fromCache ? "memory cache" : "server");
    nsCOMPtr<CollectingListener> shown = new CollectingListener();
    nsCOMPtr<Listener> listener = new Listener();
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, messages->DisplayMessage(uri.c_str(), shown, nullptr, listener, nullptr, getter_AddRefs(url)));
    // The data and the URL end by separate paths, and either can be first, so the wait is for
    // both.
    ASSERT_TRUE(SpinUntil([&] { return shown->stopped && !listener->stops.empty(); }, 30000)) << dc.Log();
    EXPECT_EQ(NS_OK, shown->status);
    EXPECT_EQ(std::vector<nsresult>({NS_OK}), listener->stops);
    // The size is asserted first, and the contents are compared as a plain truth value, so a
    // mismatch does not print some 90 KB of text twice.
    ASSERT_EQ(message.size(), shown->data.size());
    EXPECT_TRUE(shown->data == message);
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    PRBool loading = PR_FALSE;
    imapUrl->GetMsgLoadingFromCache(&loading);
    EXPECT_EQ(fromCache, bool(loading));
  }
  // The select and both displays share one connection; the cached display must not open another.
  EXPECT_EQ(1u, server->CountConnectionsMade());
  Close(server);
}
}  // namespace

namespace {
// A server that hangs up in the middle of its folder list: the discovery
// fails, its listener hears so once, what was listed is there, and no
// folder it did not get to list is removed with its summary.
TEST_F(ImapServerDovecot, DiscoveryCutShortAfterAListRemovesNothing) {
  // The tagged answers have to match the client's numbering: 1 for the login, 2 for the first
  // list. The second list gets one folder and then the connection ends without a tagged OK, so the
  // client cannot take that list as complete.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: 1 authenticate plain", "S: +",
                      "C: credentials", "S: 1 OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] logged in", "C: first list",
                      "S: * LSUB () \"/\" \"Listed\"\r\n2 OK done", "C: second list",
                      "S: * LIST () \"/\" \"Listed\"", "X"});
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(srv.Port(), "pw", 1);
  server->SetUsingSubscription(PR_TRUE);
  // Neither of these two is named in the script. "Old" is the folder that a complete discovery
  // could take for deleted.
  nsRefPtr<nsImapMailFolder> imapRoot = ListedRoot(server, {"INBOX", "Old"});
  ASSERT_TRUE(imapRoot);
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(imapRoot.get());
  nsCOMPtr<nsILocalFile> oldPath;
  ASSERT_EQ(NS_OK, imapRoot->FindChild("Old")->GetFilePath(getter_AddRefs(oldPath)));
  nsCString path;
  oldPath->GetNativePath(path);
  const std::filesystem::path oldSummary = std::string(path) + ".msf";
  // The summary must exist now, or finding it at the end would prove nothing about its being kept.
  ASSERT_TRUE(std::filesystem::exists(oldSummary)) << oldSummary;
  // Marks the known folders as not confirmed by the server. Discovery confirms those it sees
  // listed, and "Old" stays unconfirmed, which makes it a candidate for removal.
  server->ResetFoldersToUnverified();
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, service->DiscoverAllFolders(mThread, root, server, nullptr, getter_AddRefs(url)));
  nsCOMPtr<Listener> listener = new Listener();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  ASSERT_TRUE(mailUrl);
  // The URL has already been started here. The listener still hears the end, since no events have
  // run on this thread since then.
  mailUrl->RegisterListener(listener);
  ASSERT_TRUE(SpinUntil([&] { return !listener->stops.empty(); }, 30000));
  ASSERT_EQ(1u, listener->stops.size());
  EXPECT_TRUE(NS_FAILED(listener->stops[0]));
  // The folder listed before the hang-up is kept although the discovery as a whole failed.
  EXPECT_TRUE(imapRoot->FindChild("Listed"));
  EXPECT_TRUE(imapRoot->FindChild("Old"));
  EXPECT_TRUE(std::filesystem::exists(oldSummary));
  Close(server);
}
}  // namespace

namespace {
// The server drops an idle connection (an administrator kicks the user):
// the next URL finds it gone and runs on a new session, also at the
// limit of one.
TEST_F(ImapServerDovecot, UrlAfterADroppedConnectionRunsOnANewOne) {
  DovecotServer::Options options;
  options.imap = true;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  nsCOMPtr<nsImapIncomingServer> server = MakeServer(dc.ImapPort(), "pw", 1);
  nsCOMPtr<Listener> first = new Listener();
  Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", first)}, {first});
  ASSERT_EQ(std::vector<nsresult>({NS_OK}), first->stops) << dc.Log();
  std::string out;
  // Ends alice's session from the server's side, while the client's connection sits in the cache
  // without a URL.
  ASSERT_EQ(0, dc.Doveadm({"kick", "alice"}, &out)) << out;
  // The kick only signals the session's process: wait until it is gone, so
  // the next URL really meets a dropped connection, then let the hang-up
  // reach the socket.
  ASSERT_TRUE(SpinUntil(
      [&] {
        std::string who;
        // A failed command counts as not yet gone, so an empty answer from an error is not taken
        // for the end of the session.
        return dc.Doveadm({"who"}, &who) == 0 && who.find("alice") == std::string::npos;
      },
      10000))
      << "alice's session outlived the kick";
  // The condition is never true, so this just runs events for the whole time given, and its result
  // is of no interest.
  SpinUntil([] { return false; }, 300);
  nsCOMPtr<Listener> second = new Listener();
  Run(server, {Url(server, dc.ImapPort(), "/select>/INBOX", second)}, {second});
  EXPECT_EQ(std::vector<nsresult>({NS_OK}), second->stops) << dc.Log();
  // A new session on the server, whether the cache made a new connection
  // object or the old one dialled again.
  const std::string log = dc.Log();
  size_t logins = 0;
  // Counts the login lines in the server's log. Each search starts one character past the last
  // hit, or it would find the same line for ever. One login comes from the first URL and one from
  // the second, hence 2.
  for (size_t at = log.find("Login: user=<alice>"); at != std::string::npos;
       at = log.find("Login: user=<alice>", at + 1)) {
    ++logins;
  }
  EXPECT_EQ(2u, logins) << log;
  Close(server);
}
}  // namespace
