// The search session over two real local folders and a fake server scope
// (an adapter and a message service that record what they are asked and
// stop their URL when the test says so).
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <atomic>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgSearchServerAdapter.h"
#include "nsIMsgSearchValidity.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsMsgSearchSession.h"
#include "nsMsgSearchTerm.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"
#include "tw_testing.h"

namespace {

// Expected from Search when the session has a scope but no terms.
const nsresult kNoTerms = nsresult(0x80550010);
// Expected for a session without scopes as well as for a scope that fails validation.
// ServerAdapter::ValidateTerms returns the same value, so a test sees the adapter's result come
// back through Search unchanged.
const nsresult kBadScopes = nsresult(0x80550011);

// Takes the interface's other methods from the .inc file, so TestWindow can be instantiated while
// it overrides just the few that matter here.
class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// Supports weak references because the session holds its window weakly, as the Slots test checks.
// The fixture's pointer is what keeps the window alive during a test.
class TestWindow final : public WindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = stopped;
    return NS_OK;
  }
  NS_IMETHOD SetStopped(PRBool aStopped) override {
    stopped = aStopped;
    return NS_OK;
  }
  NS_IMETHOD StopUrls() override {
    stopUrls++;
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  // Starts as true so that both outcomes show: a Search that begins must turn it false, and a
  // Search that is refused must leave it true.
  PRBool stopped = PR_TRUE;
  int stopUrls = 0;

 private:
  ~TestWindow() override = default;
};
NS_IMPL_ISUPPORTS(TestWindow, nsIMsgWindow, nsISupportsWeakReference)

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// A server folder: its URI names the fake message service; it records
// notifications switched and summaries let go.
class ServerFolder final : public FolderStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit ServerFolder(const char* aName, uint32_t aFlags = 0) : name(aName), flags(aFlags) {}
  NS_IMETHOD GetURI(nsACString& aURI) override {
    // The scheme has to match the type in the contract ID that SetUp registers for the message
    // service. The part after the last slash is what ServerAdapter::Name cuts out again.
    aURI.Assign("fakeimap://user@host/");
    aURI.Append(name.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = flags;
    return NS_OK;
  }
  NS_IMETHOD EnableNotifications(int32_t aType, PRBool aEnable, PRBool aBatching) override {
    // Entries look like "off0": the switch, the type, and a "b" at the end if batching was asked
    // for. An expected "off0" therefore also checks that batching was off.
    log.push_back(std::string(aEnable ? "on" : "off") + std::to_string(aType) + (aBatching ? "b" : ""));
    return NS_OK;
  }
  NS_IMETHOD SetMsgDatabase(nsIMsgDatabase* aDb) override {
    // A null database is how a folder is told to let its summary go, and it is logged as
    // "release".
    log.push_back(aDb ? "db" : "release");
    return NS_OK;
  }
  std::string name;
  // Zero unless given. ServerScopeThatCannotBeSent passes 0x1000 for the one folder that must not
  // get a "release" entry.
  uint32_t flags;
  std::vector<std::string> log;

 private:
  ~ServerFolder() override = default;
};
NS_IMPL_ISUPPORTS(ServerFolder, nsIMsgFolder)

class AdapterStubs : public nsIMsgSearchAdapter {
 public:
#include "nsIMsgSearchAdapter_stubs.inc"
};

// Global because the adapters are made inside the factory in SetUp, where a test cannot get hold
// of them. SetUp clears it, so no entry carries over from the test before.
std::vector<std::string> gAdapterLog;

// The adapter a server's code would register: its request is its folder's
// name; a validation failure can be asked for by naming the folder "bad".
class ServerAdapter final : public AdapterStubs, public nsIMsgSearchServerAdapter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIMsgSearchScopeTerm* aScope, nsISupportsArray*) override {
    scope = aScope;
    return NS_OK;
  }
  NS_IMETHOD ValidateTerms() override { return Name() == "bad" ? kBadScopes : NS_OK; }
  // The string is allocated with NS_strdup because the caller takes ownership and frees it. For a
  // folder named INBOX it reads "SEARCH INBOX", which is the text FakeMessageService then records.
  NS_IMETHOD GetEncoding(char** aEncoding) override {
    *aEncoding = NS_strdup(("SEARCH " + Name()).c_str());
    return NS_OK;
  }
  NS_IMETHOD CurrentUrlDone(nsresult aStatus) override {
    // Eight hex digits and the closing zero take 9 of the 16 bytes, so the status is never cut
    // short.
    char text[16];
    snprintf(text, sizeof(text), "%08x", unsigned(aStatus));
    gAdapterLog.push_back("url done " + Name() + " " + text);
    return NS_OK;
  }
  // Server scopes go out through the message service and not in slices. A stray call is logged as
  // well as failed, so it shows where a test compares gAdapterLog.
  NS_IMETHOD Search(PRBool*) override {
    gAdapterLog.push_back("offline slice asked of a server adapter");
    return NS_ERROR_FAILURE;
  }
  std::string Name() {
    nsCOMPtr<nsIMsgFolder> folder;
    scope->GetFolder(getter_AddRefs(folder));
    nsCString uri;
    if (folder) folder->GetURI(uri);
    return std::string(uri).substr(std::string(uri).rfind('/') + 1);
  }
  // Not an owning reference: the scope has to outlive its use here, and Init has to run before
  // Name(), which reads through this pointer.
  nsIMsgSearchScopeTerm* scope = nullptr;

 private:
  ~ServerAdapter() override = default;
};
NS_IMPL_ISUPPORTS(ServerAdapter, nsIMsgSearchAdapter, nsIMsgSearchServerAdapter)

class ServiceStubs : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// Records each request; the test stops its URL later through the session.
class FakeMessageService final : public ServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Search(nsIMsgSearchSession* aSession, nsIMsgWindow*, nsIMsgFolder*, const char* aText) override {
    requests.push_back(aText);
    sessions.emplace_back(aSession);
    return NS_OK;
  }
  std::vector<std::string> requests;
  // Strong references: a session that has sent a request lives at least as long as this service.
  std::vector<nsCOMPtr<nsIMsgSearchSession>> sessions;

 private:
  ~FakeMessageService() override = default;
};
NS_IMPL_ISUPPORTS(FakeMessageService, nsIMsgMessageService)

// Records the search as one line per event; hooks let a test act inside
// the callbacks.
class Listener final : public nsIMsgSearchNotify {
 public:
  NS_DECL_ISUPPORTS
  explicit Listener(std::vector<std::string>* aLog, const char* aName = "") : log(aLog), name(aName) {}
  NS_IMETHOD OnSearchHit(nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder) override {
    nsCString subject;
    aHdr->GetSubject(getter_Copies(subject));
    nsString folderName;
    if (aFolder) aFolder->GetName(folderName);
    log->push_back(name + "hit " + NS_ConvertUTF16toUTF8(folderName).get() + ":" + subject.get());
    hits++;
    // The hook runs after the line is logged and the count raised, so inside onHit the first hit
    // already has hits == 1. The pause and interrupt tests compare with that value.
    if (onHit) onHit();
    return NS_OK;
  }
  NS_IMETHOD OnSearchDone(nsresult aStatus) override {
    char text[16];
    // Padded to eight digits, so NS_OK is logged as "done 00000000" and NS_ERROR_FAILURE as "done
    // 80004005".
    snprintf(text, sizeof(text), "%08x", unsigned(aStatus));
    log->push_back(name + "done " + text);
    dones++;
    if (onDone) onDone();
    return NS_OK;
  }
  NS_IMETHOD OnNewSearch() override {
    log->push_back(name + "new");
    return NS_OK;
  }
  // Not owned, so the vector must outlive the listener. Several listeners can share one vector,
  // which then shows the order of events between them; the name is put in front to tell them
  // apart, as in "a:new" and "b:new".
  std::vector<std::string>* log;
  std::string name;
  int hits = 0, dones = 0;
  // Empty unless a test sets them. They capture by reference, so whatever they name must still
  // exist while a search can call back.
  std::function<void()> onHit, onDone;

 private:
  ~Listener() override = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIMsgSearchNotify)

class UrlDone final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  // The exit status is ignored: Child waits just for the count to leave zero.
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult) override {
    stops++;
    return NS_OK;
  }
  int stops = 0;

 private:
  ~UrlDone() override = default;
};
NS_IMPL_ISUPPORTS(UrlDone, nsIUrlListener)

std::string Mbox(const std::vector<std::string>& aSubjects) {
  std::string out;
  int n = 0;
  for (const std::string& s : aSubjects) {
    n++;
    out += "From - Thu Jan  1 10:00:00 2026\nFrom: a@example.org\nTo: b@example.org\nSubject: " + s +
           "\nDate: Thu, 1 Jan 2026 10:00:00 +0000\nMessage-ID: <" + std::to_string(n) + "." + s.substr(0, 3) +
           "@example.org>\n\nbody\n\n";
  }
  return out;
}

// Each test gets its own directory, server, window and session, while the modules are registered
// once for the whole process. The fakes are put in place last, after both folders have been
// parsed.
class SearchSession : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static bool registered = false;
    // Googletest calls this again when the tests are repeated in one process, and the flag keeps
    // the modules from being registered twice. It is set before the checks, so a failed
    // registration is not tried again either.
    if (registered) return;
    registered = true;
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
  }

  void SetUp() override {
    // Numbers the tests within the process: the first one gets host "search1" and directory
    // "search-1", the next "search2" and "search-2", so tests do not share a server or a summary
    // file.
    static std::atomic<int> sCount{0};
    int n = ++sCount;
    std::string host = "search" + std::to_string(n);
    dir = std::string(TW_TestProfileDir()) + "/search-" + std::to_string(n);
    mkdir(dir.c_str(), 0700);
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(am);
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(host.c_str()),
                                              NS_LITERAL_CSTRING("none"), getter_AddRefs(server)));
    // The files must exist before Child lists the folders; each temporary stream closes at the end
    // of its statement, so its data is written by then. Two subjects in alpha and one in beta
    // contain "report", and the expected logs below count on that.
    std::ofstream(dir + "/alpha", std::ios::binary) << Mbox({"report one", "other", "report two"});
    std::ofstream(dir + "/beta", std::ios::binary) << Mbox({"report three", "nothing"});
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
    ASSERT_EQ(NS_OK, server->SetLocalPath(path));
    ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
    alpha = Child("alpha");
    beta = Child("beta");
    ASSERT_TRUE(alpha && beta);
    window = new TestWindow();
    session = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
    ASSERT_TRUE(session);
    static const nsCID kAdapterCID = {0x6f1d0c2e, 0x1b0a, 0x4e59, {0x91, 0x2d, 0x4c, 0x2a, 0x7e, 0x10, 0x55, 0x01}};
    static const nsCID kServiceCID = {0x6f1d0c2e, 0x1b0a, 0x4e59, {0x91, 0x2d, 0x4c, 0x2a, 0x7e, 0x10, 0x55, 0x02}};
    // Makes a new adapter for each request, since each one keeps a pointer to its own scope.
    // QueryInterface takes the reference the caller receives, and the local pointer drops its own
    // on return.
    nsCOMPtr<nsIFactory> adapters = new tw::TestFactory([](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<nsIMsgSearchServerAdapter> a = new ServerAdapter();
      return a->QueryInterface(aIID, aResult);
    });
    // The "2" is the scope type the tests pass to AddScopeTerm for server folders. No adapter is
    // registered for type 5, which is why FailuresBeforeAnyListenerHears expects a failure there.
    adapterContract = std::make_unique<tw::ScopedContract>(
        kAdapterCID, NS_MSGSEARCHSERVERADAPTER_CONTRACTID_PREFIX "2", adapters);
    service = new FakeMessageService();
    // Unlike the adapters, one service object answers each lookup, so a test can read its requests
    // afterwards. The lambda copies this pointer and so holds its own reference to the service.
    nsCOMPtr<nsIMsgMessageService> svc = service.get();
    nsCOMPtr<nsIFactory> services = new tw::TestFactory([svc](nsISupports*, REFNSIID aIID, void** aResult) {
      return svc->QueryInterface(aIID, aResult);
    });
    serviceContract = std::make_unique<tw::ScopedContract>(
        kServiceCID, "@zoduvid.ezu/messenger/messageservice;1?type=fakeimap", services);
    gAdapterLog.clear();
  }

  void TearDown() override {
    // Lets the fixture's session go before root shuts its folders down. TearDown also runs when
    // SetUp stopped at a failed assertion, and root may then still be null.
    session = nullptr;
    if (root) root->Shutdown(PR_TRUE);
  }

  // Looks through the direct subfolders of root and returns null if none has the name; SetUp turns
  // that into a failure.
  nsCOMPtr<nsIMsgFolder> Child(const char* aName) {
    nsCOMPtr<nsISimpleEnumerator> e;
    root->GetSubFolders(getter_AddRefs(e));
    PRBool more = PR_FALSE;
    while (e && NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      e->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
      nsString name;
      if (child) child->GetName(name);
      if (NS_ConvertUTF16toUTF8(name) == aName) {
        // Parse the mbox once so the search finds a summary.
        nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(child);
        nsCOMPtr<UrlDone> done = new UrlDone();
        nsCOMPtr<nsIMsgDatabase> db;
        // This result means the parse has been started and finishes later, so the event loop has
        // to run until the URL stops. With other results there is no stop to wait for.
        if (local->GetDatabaseWithReparse(done, nullptr, getter_AddRefs(db)) == NS_ERROR_NOT_INITIALIZED) {
          EXPECT_TRUE(SpinUntil([&] { return done->stops > 0; }, 60000));
        }
        return child;
      }
    }
    return nullptr;
  }

  // A failed ASSERT in here leaves just this helper: the test is marked as failed, but its next
  // lines still run.
  void AddTerm(const char* aCondition) {
    nsCOMPtr<nsIMsgSearchTerm> term = new nsMsgSearchTerm();
    ASSERT_EQ(NS_OK, static_cast<nsMsgSearchTerm*>(term.get())->ParseFromText(nsCString(aCondition)));
    // Terms are joined with AND, so a second call narrows the search: "report" and then "two"
    // leave just "report two".
    term->SetBooleanAnd(PR_TRUE);
    ASSERT_EQ(NS_OK, session->AppendTerm(term));
  }

  // Call this before Search, because "new" and the first slice's hits are told before Search
  // returns.
  nsCOMPtr<Listener> Listen(const char* aName = "") {
    nsCOMPtr<Listener> l = new Listener(&log, aName);
    session->RegisterListener(l);
    return l;
  }

  bool SpinUntilDone(Listener* aListener) {
    // Good for a listener's first search only: dones is never reset, so the condition stays true
    // from then on. SearchingAgainTellsANewSearch compares with a rising count instead.
    return SpinUntil([&] { return aListener->dones > 0; }, 20000);
  }

  std::string dir;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsCOMPtr<nsIMsgFolder> root, alpha, beta;
  nsCOMPtr<TestWindow> window;
  nsCOMPtr<nsIMsgSearchSession> session;
  nsCOMPtr<FakeMessageService> service;
  std::unique_ptr<tw::ScopedContract> adapterContract, serviceContract;
  std::vector<std::string> log;
};

using Log = std::vector<std::string>;

TEST_F(SearchSession, TwoLocalFoldersThenAServerScope) {
  AddTerm("subject,contains,report");
  nsCOMPtr<ServerFolder> imap = new ServerFolder("INBOX.lists");
  // Scopes run in the order they are added. Type 0 searches a local folder, here one folder to a
  // slice, and type 2 goes to the adapter registered in SetUp.
  ASSERT_EQ(NS_OK, session->AddScopeTerm(0, alpha));
  ASSERT_EQ(NS_OK, session->AddScopeTerm(0, beta));
  ASSERT_EQ(NS_OK, session->AddScopeTerm(2, imap));
  nsCOMPtr<Listener> l = Listen();
  ASSERT_EQ(NS_OK, session->Search(window));
  EXPECT_FALSE(window->stopped) << "Search clears the window's stopped state";
  // The first slice runs before Search returns.
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two"}), log);
  // The beta slice and the server request come from the event loop, so it has to run until the
  // request arrives.
  ASSERT_TRUE(SpinUntil([&] { return !service->requests.empty(); }));
  EXPECT_EQ(std::vector<std::string>({"SEARCH INBOX.lists"}), service->requests);
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two", "hit beta:report three"}), log);
  // The folder's notifications go off when its request is sent and come back on only after the URL
  // has stopped.
  EXPECT_EQ(std::vector<std::string>({"off0"}), imap->log);
  nsCOMPtr<nsIMsgSearchAdapter> running;
  session->GetRunningAdapter(getter_AddRefs(running));
  EXPECT_TRUE(running) << "the server scope's adapter runs";
  // Nothing more until the URL stops.
  SpinUntil([] { return false; }, 50);
  // The fake service never reports back by itself, so a "done" here would mean that the session
  // had closed the search without waiting for the URL.
  EXPECT_EQ(0, l->dones);
  nsCOMPtr<nsIUrlListener> url = do_QueryInterface(session);
  ASSERT_TRUE(url);
  // The session is its own URL listener, so the test can play the URL's part. The failure status
  // has to arrive both at the adapter and at the search listener.
  url->OnStopRunningUrl(nullptr, nsresult(0x80550005));
  EXPECT_EQ(std::vector<std::string>({"url done INBOX.lists 80550005"}), gAdapterLog);
  EXPECT_EQ("done 80550005", log.back()) << "the URL's exit status";
  EXPECT_EQ(1, l->dones);
  EXPECT_EQ(std::vector<std::string>({"off0", "on0", "release"}), imap->log);
  // getter_AddRefs empties the pointer before the call, so the adapter found earlier cannot be
  // mistaken for the new answer.
  session->GetRunningAdapter(getter_AddRefs(running));
  EXPECT_FALSE(running);
  SpinUntil([] { return false; }, 50);
  EXPECT_EQ(1, l->dones) << "done once";
}

// A refused Search must leave no trace. The empty log and the still stopped window are checked
// once at the end, for all the calls together.
TEST_F(SearchSession, FailuresBeforeAnyListenerHears) {
  nsCOMPtr<Listener> l = Listen();
  session->AddScopeTerm(0, alpha);
  EXPECT_EQ(kNoTerms, session->Search(window));
  session->ClearScopes();
  AddTerm("subject,contains,report");
  EXPECT_EQ(kBadScopes, session->Search(window)) << "no scopes";
  session->AddScopeTerm(0, alpha);
  AddTerm("junk percent,is greater than,50");
  session->AddScopeTerm(4, beta);
  EXPECT_EQ(kBadScopes, session->Search(window)) << "offline news has no junk percent";
  session->ClearScopes();
  nsCOMPtr<ServerFolder> bad = new ServerFolder("bad");
  session->AddScopeTerm(0, alpha);
  // The good local scope comes first, so the empty log also shows that the later scopes are
  // checked before the first slice reports a hit.
  session->AddScopeTerm(2, bad);
  EXPECT_EQ(kBadScopes, session->Search(window)) << "the server adapter's validation";
  session->ClearScopes();
  session->AddScopeTerm(5, bad);
  EXPECT_EQ(NS_ERROR_FAILURE, session->Search(window)) << "no news adapter registered";
  session->ClearScopes();
  session->AddScopeTerm(3, alpha);
  EXPECT_EQ(NS_ERROR_FAILURE, session->Search(window));
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(window->stopped) << "untouched";
}

// The calls run in table order on one session, and later cases depend on earlier ones. "all groups
// without folder" leaves a single scope of type 9, which makes index 1 the first one past the end
// for "nth past".
TEST_F(SearchSession, Slots) {
  struct Case {
    const char* name;
    std::function<nsresult()> call;
    nsresult rv;
  } cases[] = {
      {"A", [&] { return session->UnimplementedA(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"B", [&] { return session->UnimplementedB(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"C", [&] { return session->UnimplementedC(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"D", [&] { return session->UnimplementedD(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"E", [&] { return session->UnimplementedE(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"F", [&] { return session->UnimplementedF(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"G", [&] { return session->UnimplementedG(); }, NS_ERROR_NOT_IMPLEMENTED},
      {"H null", [&] { return session->UnimplementedH(0, nullptr, nullptr); }, NS_ERROR_INVALID_ARG},
      {"H", [&] {
         // With somewhere to put the result, the same call passes the argument check and gets as
         // far as "not implemented".
         PRBool b;
         return session->UnimplementedH(0, nullptr, &b);
       }, NS_ERROR_NOT_IMPLEMENTED},
      {"pause idle", [&] { return session->PauseSearch(); }, NS_ERROR_FAILURE},
      {"resume idle", [&] { return session->ResumeSearch(); }, NS_ERROR_FAILURE},
      {"scope without folder", [&] { return session->AddScopeTerm(0, nullptr); }, NS_ERROR_NULL_POINTER},
      {"all groups without folder", [&] { return session->AddScopeTerm(9, nullptr); }, NS_OK},
      {"nth -1", [&] {
         int32_t t;
         nsCOMPtr<nsIMsgFolder> f;
         return session->GetNthSearchScope(-1, &t, getter_AddRefs(f));
       }, NS_ERROR_INVALID_ARG},
      {"nth past", [&] {
         int32_t t;
         nsCOMPtr<nsIMsgFolder> f;
         return session->GetNthSearchScope(1, &t, getter_AddRefs(f));
       }, NS_ERROR_INVALID_ARG},
      {"listener null", [&] { return session->RegisterListener(nullptr); }, NS_ERROR_NULL_POINTER},
      {"unregister null", [&] { return session->UnregisterListener(nullptr); }, NS_ERROR_NULL_POINTER},
      {"append null", [&] { return session->AppendTerm(nullptr); }, NS_ERROR_NULL_POINTER},
      {"terms count null", [&] { return session->GetNumSearchTerms(nullptr); }, NS_ERROR_INVALID_ARG},
      {"window null", [&] { return session->GetWindow(nullptr); }, NS_ERROR_INVALID_ARG},
      {"adapter null", [&] { return session->GetRunningAdapter(nullptr); }, NS_ERROR_INVALID_ARG},
      {"interrupt idle", [&] { return session->InterruptSearch(); }, NS_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(c.rv, c.call()) << c.name;
  int32_t type = -1;
  nsCOMPtr<nsIMsgFolder> folder;
  // Index 0 has type 9 only if the refused call with type 0 and no folder added nothing ahead of
  // it.
  ASSERT_EQ(NS_OK, session->GetNthSearchScope(0, &type, getter_AddRefs(folder)));
  EXPECT_EQ(9, type);
  EXPECT_FALSE(folder);
  session->SetWindow(window);
  nsCOMPtr<nsIMsgWindow> got;
  session->GetWindow(getter_AddRefs(got));
  EXPECT_EQ(static_cast<nsIMsgWindow*>(window.get()), got.get());
  // Two strong references have to go before the session's weak one can turn null: this one and the
  // fixture's window.
  got = nullptr;
  nsIMsgWindow* raw = window;
  (void)raw;
  window = nullptr;
  session->GetWindow(getter_AddRefs(got));
  EXPECT_FALSE(got) << "the window is held weakly";
}

TEST_F(SearchSession, MatchHdrWithTheCachedTree) {
  nsCOMPtr<nsIMsgDatabase> db;
  alpha->GetMsgDatabase(nullptr, getter_AddRefs(db));
  ASSERT_TRUE(db);
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  nsCOMPtr<nsISimpleEnumerator> e;
  db->EnumerateMessages(getter_AddRefs(e));
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    hdrs.emplace_back(do_QueryInterface(item));
  }
  ASSERT_EQ(3u, hdrs.size());
  AddTerm("subject,contains,report");
  // 7 is neither PR_TRUE nor PR_FALSE, so an output that was left alone can be told from a "no
  // match".
  PRBool matched = 7;
  EXPECT_EQ(NS_OK, session->MatchHdr(hdrs[0], db, &matched));
  EXPECT_EQ(7, matched) << "no scope: left alone";
  session->AddScopeTerm(0, alpha);
  std::vector<int> got;
  for (auto& h : hdrs) {
    matched = 7;
    EXPECT_EQ(NS_OK, session->MatchHdr(h, db, &matched));
    got.push_back(matched);
  }
  // The messages come in file order: "report one" matches, "other" does not, "report two" does.
  EXPECT_EQ(std::vector<int>({1, 0, 1}), got);
  // A new term drops the cached tree.
  AddTerm("subject,contains,two");
  got.clear();
  for (auto& h : hdrs) {
    session->MatchHdr(h, db, &matched);
    got.push_back(matched);
  }
  // Both terms must hold now, which only "report two" manages. A tree kept from before would give
  // 1, 0, 1 again.
  EXPECT_EQ(std::vector<int>({0, 0, 1}), got);
}

TEST_F(SearchSession, PauseAndResume) {
  AddTerm("subject,contains,report");
  session->AddScopeTerm(0, alpha);
  session->AddScopeTerm(0, beta);
  nsCOMPtr<Listener> l = Listen();
  l->onHit = [&] {
    // The first hit comes while Search is still on the stack, so the pause falls in the middle of
    // the first slice.
    if (l->hits == 1) {
      EXPECT_EQ(NS_OK, session->PauseSearch());
    }
  };
  ASSERT_EQ(NS_OK, session->Search(window));
  // The condition never holds, so this just runs the event loop for a while; a slice that was
  // wrongly scheduled would get its chance and show in the log.
  SpinUntil([] { return false; }, 100);
  // The slice that paused finishes its folder; nothing runs after it.
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two"}), log);
  EXPECT_EQ(NS_OK, session->ResumeSearch());
  EXPECT_EQ(NS_ERROR_FAILURE, session->ResumeSearch()) << "not paused any more";
  ASSERT_TRUE(SpinUntilDone(l));
  // Resuming goes on with beta: alpha's hits are not told a second time.
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two", "hit beta:report three", "done 00000000"}), log);
}

TEST_F(SearchSession, InterruptTellsDoneOnce) {
  AddTerm("subject,contains,report");
  session->AddScopeTerm(0, alpha);
  session->AddScopeTerm(0, beta);
  nsCOMPtr<Listener> l = Listen();
  l->onHit = [&] {
    if (l->hits == 1) session->InterruptSearch();
  };
  ASSERT_EQ(NS_OK, session->Search(window));
  SpinUntil([] { return false; }, 100);
  // InterruptSearch tells "done" before it returns, from inside the first hit, so the line stands
  // between alpha's two hits. The status is 0, so an interrupt does not count as a failure.
  EXPECT_EQ(Log({"new", "hit alpha:report one", "done 00000000", "hit alpha:report two"}), log)
      << "the slice in progress ends its loop; beta is never searched";
  EXPECT_EQ(1, l->dones);
  // The interrupt is passed on to the window, once.
  EXPECT_EQ(1, window->stopUrls);
}

// A stopped window ends the search at once instead of running the
// unfinished scope again.
TEST_F(SearchSession, StopEndsTheSearch) {
  AddTerm("subject,contains,report");
  session->AddScopeTerm(0, alpha);
  session->AddScopeTerm(0, beta);
  nsCOMPtr<ServerFolder> imap = new ServerFolder("INBOX");
  session->AddScopeTerm(2, imap);
  nsCOMPtr<Listener> l = Listen();
  // Search clears the flag when it starts, so the stop has to come from within the search. It
  // takes effect between slices: alpha's second hit still arrives, then "done", and neither beta
  // nor the server scope is started.
  l->onHit = [&] { window->stopped = PR_TRUE; };
  ASSERT_EQ(NS_OK, session->Search(window));
  ASSERT_TRUE(SpinUntilDone(l));
  SpinUntil([] { return false; }, 100);
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two", "done 00000000"}), log);
  EXPECT_TRUE(service->requests.empty());
}

// Without a window a server request cannot be sent; the search ends with
// a failure instead of staying open.
TEST_F(SearchSession, ServerScopeThatCannotBeSent) {
  AddTerm("subject,contains,report");
  nsCOMPtr<ServerFolder> imap = new ServerFolder("INBOX");
  session->AddScopeTerm(2, imap);
  nsCOMPtr<Listener> l = Listen();
  ASSERT_EQ(NS_OK, session->Search(nullptr));
  // Search itself returns NS_OK, so the failure reaches the caller through the listener alone. No
  // event loop runs in between, so "done" is told before Search returns.
  EXPECT_EQ(Log({"new", "done 80004005"}), log);
  EXPECT_TRUE(service->requests.empty());
  // Two server scopes in a row are queued together and sent in order.
  log.clear();
  nsCOMPtr<ServerFolder> inbox = new ServerFolder("INBOX", 0x1000);
  nsCOMPtr<ServerFolder> other = new ServerFolder("Other");
  // Scopes stay in the session after a search; without this the first one would run again ahead of
  // the two new ones.
  session->ClearScopes();
  session->AddScopeTerm(2, inbox);
  session->AddScopeTerm(2, other);
  ASSERT_EQ(NS_OK, session->Search(window));
  // Just one request is out at this point: the second scope waits until the first one's URL has
  // stopped.
  EXPECT_EQ(std::vector<std::string>({"SEARCH INBOX"}), service->requests);
  nsCOMPtr<nsIUrlListener> url = do_QueryInterface(session);
  url->OnStopRunningUrl(nullptr, NS_OK);
  EXPECT_EQ(std::vector<std::string>({"SEARCH INBOX", "SEARCH Other"}), service->requests);
  url->OnStopRunningUrl(nullptr, NS_OK);
  url->OnStopRunningUrl(nullptr, NS_OK);  // a late second stop is ignored
  EXPECT_EQ(Log({"new", "done 00000000"}), log);
  EXPECT_EQ(std::vector<std::string>({"off0", "on0"}), inbox->log) << "the Inbox keeps its summary";
  EXPECT_EQ(std::vector<std::string>({"off0", "on0", "release"}), other->log);
}

TEST_F(SearchSession, ListenersRemovedInCallbacks) {
  AddTerm("subject,contains,report");
  session->AddScopeTerm(0, alpha);
  session->AddScopeTerm(0, beta);
  nsCOMPtr<Listener> a = Listen("a:"), b = Listen("b:"), c = Listen("c:");
  // Here a removes itself and b removes c while the session is still going through its listeners.
  // The removal of a must not make it skip b, and c, whose turn comes after b, must not hear even
  // the first hit.
  a->onHit = [&] { session->UnregisterListener(a); };
  b->onHit = [&] {
    if (b->hits == 1) session->UnregisterListener(c);
  };
  ASSERT_EQ(NS_OK, session->Search(window));
  // Waits on b because it alone stays registered; a and c never hear "done".
  ASSERT_TRUE(SpinUntilDone(b));
  EXPECT_EQ(Log({"a:new", "b:new", "c:new", "a:hit alpha:report one", "b:hit alpha:report one",
                 "b:hit alpha:report two", "b:hit beta:report three", "b:done 00000000"}),
            log);
}

// A listener that drops the last reference to the session inside a
// callback: the session lives until the slice or loop that called it ends.
TEST_F(SearchSession, ListenerReleasesTheSession) {
  // The first round lets go during a hit, while Search is still on the stack; the second does so
  // in "done", which comes later from the event loop.
  for (bool inDone : {false, true}) {
    SCOPED_TRACE(inDone);
    log.clear();
    // A session of the test's own, because the fixture's member would keep its session alive.
    nsCOMPtr<nsIMsgSearchSession> s = do_CreateInstance(NS_MSGSEARCHSESSION_CONTRACTID);
    nsCOMPtr<nsISupportsArray> terms;
    // AddTerm works on the fixture's session, so the term goes in through this session's own
    // array. The hits expected below show that appending to the array is enough.
    s->GetSearchTerms(getter_AddRefs(terms));
    nsCOMPtr<nsIMsgSearchTerm> term = new nsMsgSearchTerm();
    static_cast<nsMsgSearchTerm*>(term.get())->ParseFromText(nsCString("subject,contains,report"));
    terms->AppendElement(term);
    s->AddScopeTerm(0, alpha);
    s->AddScopeTerm(0, beta);
    nsCOMPtr<Listener> l = new Listener(&log);
    nsCOMPtr<Listener> second = new Listener(&log, "2:");
    s->RegisterListener(l);
    s->RegisterListener(second);
    nsCOMPtr<nsIWeakReference> weak = do_GetWeakReference(s);
    // The hook sets s to null while Search may still be running, so the call goes through a plain
    // pointer. It must not be used after that, as the session may be gone.
    nsIMsgSearchSession* raw = s;
    if (inDone) l->onDone = [&] { s = nullptr; };
    else l->onHit = [&] { s = nullptr; };
    ASSERT_EQ(NS_OK, raw->Search(window));
    SpinUntil([&] { return inDone ? l->dones > 0 && !s : !s; }, 20000);
    SpinUntil([] { return false; }, 50);
    nsCOMPtr<nsIMsgSearchSession> alive = do_QueryReferent(weak);
    EXPECT_FALSE(alive) << "freed after the callback's loop";
    if (inDone) {
      EXPECT_EQ("2:done 00000000", log.back()) << "the other listener is still told";
    } else {
      // The first three lines are "new", "2:new" and the first listener's hit, so log[3] is the
      // second listener's turn at the same hit. The size is asserted first because the index would
      // otherwise be out of range.
      ASSERT_LE(4u, log.size());
      EXPECT_EQ("2:hit alpha:report one", log[3]);
    }
  }
}

// A listener that runs the event loop inside a hit (a dialog, say): the
// timer's tick then must not start a second slice over the same folder.
TEST_F(SearchSession, ListenerRunningTheEventLoopInAHit) {
  AddTerm("subject,contains,report");
  session->AddScopeTerm(0, alpha);
  session->AddScopeTerm(0, beta);
  nsCOMPtr<Listener> l = Listen();
  l->onHit = [&] {
    // PR_FALSE keeps a call from blocking when no event is waiting, so the hook ends after its 20
    // turns whether or not the timer has fired.
    for (int i = 0; i < 20; i++) NS_ProcessNextEvent(nullptr, PR_FALSE);
  };
  ASSERT_EQ(NS_OK, session->Search(window));
  ASSERT_TRUE(SpinUntil([&] { return l->dones > 0; }, 20000));
  SpinUntil([] { return false; }, 50);
  EXPECT_EQ(Log({"new", "hit alpha:report one", "hit alpha:report two", "hit beta:report three", "done 00000000"}), log);
}

TEST_F(SearchSession, SearchingAgainTellsANewSearch) {
  AddTerm("subject,contains,three");
  session->AddScopeTerm(0, beta);
  nsCOMPtr<Listener> l = Listen();
  for (int round = 0; round < 2; round++) {
    ASSERT_EQ(NS_OK, session->Search(window));
    // The listener counts across both searches, so the first round waits for 1 and the second for
    // 2.
    ASSERT_TRUE(SpinUntil([&] { return l->dones == round + 1; }, 20000));
  }
  // Terms, scopes and the listener are still in place for the second search, which starts over at
  // the first scope with a "new" of its own.
  EXPECT_EQ(Log({"new", "hit beta:report three", "done 00000000", "new", "hit beta:report three", "done 00000000"}),
            log);
}

}  // namespace
