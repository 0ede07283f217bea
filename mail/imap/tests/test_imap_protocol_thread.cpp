// The connection object: its own thread runs the URLs handed to it, sinks
// hear from it only on the main thread, the main thread never waits for
// the network, and a URL is run again only when it wrote nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include "nsIImapHostSessionList.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIMsgIncomingServer.h"
#include "nsIURI.h"
#include "nsImapProtocol.h"
#include "nsMemory.h"
#include "nsScriptedServer.h"
#include "nsThreadUtils.h"

namespace {

std::atomic<int> gOffMainThreadSinkCalls{0};
void CheckMain() {
  if (!NS_IsMainThread()) ++gOffMainThreadSinkCalls;
}

class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
class FakeServer final : public ServerStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeServer(uint16_t aPort) : mPort(aPort) {}
  NS_IMETHOD GetRealHostName(nsACString& aHost) override {
    aHost.Assign("127.0.0.1");
    return NS_OK;
  }
  NS_IMETHOD GetRealUsername(nsACString& aUser) override {
    aUser.Assign("u");
    return NS_OK;
  }
  NS_IMETHOD GetPassword(nsACString& aPassword) override {
    aPassword.Assign("pw");
    return NS_OK;
  }
  NS_IMETHOD GetPort(int32_t* aPort) override {
    *aPort = mPort;
    return NS_OK;
  }
  NS_IMETHOD GetSocketType(int32_t* aType) override {
    *aType = 0;
    return NS_OK;
  }
  NS_IMETHOD GetUseSecAuth(PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_OK;
  }

 private:
  ~FakeServer() = default;
  uint16_t mPort;
};
NS_IMPL_ISUPPORTS(FakeServer, nsIMsgIncomingServer)

class HostListStubs : public nsIImapHostSessionList {
 public:
#include "nsIImapHostSessionList_stubs.inc"
};
class FakeHostList final : public HostListStubs {
 public:
  NS_DECL_ISUPPORTS
 private:
  ~FakeHostList() = default;
};
NS_IMPL_ISUPPORTS(FakeHostList, nsIImapHostSessionList)

class FolderSinkStubs : public nsIImapMailFolderSink {
 public:
#include "nsIImapMailFolderSink_stubs.inc"
};
class FakeFolderSink final : public FolderSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SetUrlState(nsIImapProtocol*, nsIMsgMailNewsUrl*, PRBool aRunning, nsresult aStatus) override {
    CheckMain();
    (aRunning ? started : stopped)++;
    if (!aRunning) lastStatus = aStatus;
    return NS_OK;
  }
  int started = 0, stopped = 0;
  nsresult lastStatus = NS_OK;

 private:
  ~FakeFolderSink() = default;
};
NS_IMPL_ISUPPORTS(FakeFolderSink, nsIImapMailFolderSink)

class ServerSinkStubs : public nsIImapServerSink {
 public:
#include "nsIImapServerSink_stubs.inc"
};
class FakeServerSink final : public ServerSinkStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LoadNextQueuedUrl(nsIImapProtocol*, PRBool* aResult) override {
    CheckMain();
    ++loadNext;
    *aResult = PR_FALSE;
    return NS_OK;
  }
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
  NS_IMETHOD GetImapStringByID(int32_t, PRUnichar** aString) override {
    CheckMain();
    *aString = nullptr;
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD PromptForPassword(char**, nsIMsgWindow*) override {
    CheckMain();
    return NS_MSG_PASSWORD_PROMPT_CANCELLED;
  }
  NS_IMETHOD ForgetPassword() override {
    CheckMain();
    return NS_OK;
  }
  std::atomic<int> loadNext{0}, retried{0}, aborted{0};

 private:
  ~FakeServerSink() = default;
};
NS_IMPL_ISUPPORTS(FakeServerSink, nsIImapServerSink)

class UrlStubs : public nsIImapUrl {
 public:
#include "nsIImapUrl_stubs.inc"
};
class UriStubs : public nsIURI {
 public:
#include "nsIURI_stubs.inc"
};
class FakeUrl final : public UrlStubs, public UriStubs {
 public:
  NS_DECL_ISUPPORTS
  FakeUrl(nsIImapMailFolderSink* aFolder, nsIImapServerSink* aServer, std::string aCommand)
      : mFolder(aFolder), mServer(aServer), command(std::move(aCommand)) {}
  NS_IMETHOD GetImapMailFolderSink(nsIImapMailFolderSink** aSink) override {
    NS_IF_ADDREF(*aSink = mFolder);
    return NS_OK;
  }
  NS_IMETHOD GetImapMessageSink(nsIImapMessageSink** aSink) override {
    *aSink = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetImapServerSink(nsIImapServerSink** aSink) override {
    NS_IF_ADDREF(*aSink = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetRequiredImapState(nsImapState* aState) override {
    *aState = 0;
    return NS_OK;
  }
  NS_IMETHOD GetImapAction(nsImapAction* aAction) override {
    *aAction = 0;
    return NS_OK;
  }
  NS_IMETHOD SetRerunningUrl(PRBool aRerunning) override {
    rerunning = aRerunning;
    return NS_OK;
  }
  std::atomic<bool> rerunning{false};

 private:
  ~FakeUrl() = default;
  nsCOMPtr<nsIImapMailFolderSink> mFolder;
  nsCOMPtr<nsIImapServerSink> mServer;

 public:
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
  void ProcessSelectedStateURL(nsImapProtocol& aP, nsIImapUrl* aUrl, nsImapConnection& aConn) override {
    ProcessAuthenticatedStateURL(aP, aUrl, aConn);
  }
  void ProcessAuthenticatedStateURL(nsImapProtocol&, nsIImapUrl* aUrl, nsImapConnection& aConn) override {
    if (NS_IsMainThread()) ++gOffMainThreadSinkCalls;  // must not run on the main thread
    aConn.RunCommand(static_cast<FakeUrl*>(aUrl)->command);
    ++ran;
  }
  std::atomic<int> ran{0};
};

// Runs the main thread's events until aDone (bounded, so a fault fails
// the test instead of hanging it).
template <class F>
void SpinUntil(F aDone) {
  nsCOMPtr<nsIThread> main;
  NS_GetMainThread(getter_AddRefs(main));
  auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!aDone() && std::chrono::steady_clock::now() < end) {
    if (!NS_ProcessNextEvent(main, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(1));
  }
}

class ImapProtocolThread : public ::testing::Test {
 protected:
  void SetUp() override {
    gOffMainThreadSinkCalls = 0;
    nsImapProtocol::SetStateRoutines(&mRoutines);
  }
  void TearDown() override { nsImapProtocol::SetStateRoutines(nullptr); }
  nsCOMPtr<nsImapProtocol> Start(uint16_t aPort) {
    nsCOMPtr<nsImapProtocol> p = new nsImapProtocol();
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    nsCOMPtr<nsIMsgIncomingServer> server = new FakeServer(aPort);
    nsCOMPtr<nsIImapHostSessionList> hosts = new FakeHostList();
    EXPECT_EQ(NS_OK, p->Initialize(hosts, server, main));
    return p;
  }
  void Stop(nsImapProtocol* aP) {
    aP->TellThreadToDie(PR_TRUE);
    SpinUntil([&] { return aP->ThreadEnded(); });
    EXPECT_TRUE(aP->ThreadEnded());
    nsCOMPtr<nsIThread> main;
    NS_GetMainThread(getter_AddRefs(main));
    NS_ProcessPendingEvents(main, 10);
  }
  OneCommand mRoutines;
};

TEST_F(ImapProtocolThread, RunsUrlsOnItsThreadAndSinksOnTheMainThread) {
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                      "S: 1 OK [CAPABILITY IMAP4rev1 IDLE] in", "C: 2 noop", "S: 2 OK", "C: 3 noop", "S: 3 OK",
                      "C: 4 logout", "S: * BYE\r\n4 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  for (int i = 0; i < 2; ++i) {
    nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
    ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
    SpinUntil([&] { return serverSink->loadNext == i + 1; });
  }
  EXPECT_EQ(2, mRoutines.ran);
  EXPECT_EQ(2, folder->started);
  EXPECT_EQ(2, folder->stopped);
  EXPECT_EQ(NS_OK, folder->lastStatus);
  PRBool busy = PR_TRUE, inbox = PR_TRUE;
  EXPECT_EQ(NS_OK, p->IsBusy(&busy, &inbox));
  EXPECT_FALSE(busy);
  Stop(p);
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  EXPECT_EQ(0, gOffMainThreadSinkCalls);
}

TEST_F(ImapProtocolThread, TellThreadToDieNeverWaitsForTheServer) {
  // The server sits on the command; the main thread's call returns while
  // it still does, and the connection logs out once the answer came.
  ScriptedServer srv({"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"", "S: 1 OK [CAPABILITY IMAP4rev1] in",
                      "C: 2 noop", "WAIT 1500", "S: 2 OK", "C: 3 logout", "S: 3 OK"});
  nsCOMPtr<nsImapProtocol> p = Start(srv.Port());
  nsCOMPtr<FakeFolderSink> folder = new FakeFolderSink();
  nsCOMPtr<FakeServerSink> serverSink = new FakeServerSink();
  nsCOMPtr<FakeUrl> url = new FakeUrl(folder, serverSink, "noop");
  ASSERT_EQ(NS_OK, p->LoadImapUrl(static_cast<nsIURI*>(url), nullptr));
  SpinUntil([&] { return srv.Received().find("2 noop") != std::string::npos; });
  p->TellThreadToDie(PR_TRUE);
  EXPECT_FALSE(srv.Finished());
  Stop(p);
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
}

TEST_F(ImapProtocolThread, OnlyAUrlThatWroteNothingRunsAgain) {
  struct Case {
    const char* name;
    std::vector<std::string> script;
    int retried, aborted;
  };
  const std::vector<std::string> login = {"S: * OK [CAPABILITY IMAP4rev1] hi", "C: 1 login \"u\" \"pw\"",
                                          "S: 1 OK [CAPABILITY IMAP4rev1] in"};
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
    SpinUntil([&] { return serverSink->retried + serverSink->aborted > 0; });
    EXPECT_EQ(c.retried, serverSink->retried);
    EXPECT_EQ(c.aborted, serverSink->aborted);
    EXPECT_EQ(c.retried == 1, bool(url->rerunning));
    Stop(p);
    srv.Wait();
  }
}

}  // namespace
