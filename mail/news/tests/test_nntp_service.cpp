// The news service's answers that need no connection: the posting header
// values, news-message URIs, the protocol handler and account facts.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "news_test_fakes.h"
#include "nsICategoryManager.h"
#include "nsICommandLine.h"
#include "nsIIOService.h"
#include "nsIWindowWatcher.h"
#include "nsILocalFile.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgProtocolInfo.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"
#include "nsINntpUrl.h"
#include "nsMemory.h"
#include "nsMsgSessionModule.h"
#include "nsNewsModule.h"
#include "nsIChannel.h"
#include "nsICacheService.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageService.h"
#include "nsIOutputStream.h"
#include "nsIURILoader.h"
#include "nsNntpService.h"
#include "nsNntpUrl.h"

using namespace newstest;

namespace {

// Goes into ScopedFake together with the account manager's contract ID, so the fake is registered
// under both a class ID and a contract ID.
const nsCID kAccountManagerCID = {0x1a2b3c4d, 0x5e6f, 0x4a1b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d}};

// Puts a fake account manager in place and then fetches the real news service, which the tests
// call through its interfaces. Members are destroyed in reverse order: the service reference goes
// first, then the registration of the fake, then the fake itself. Keep the declarations in this
// order, so the registration does not outlast the object it names.
class NntpService : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test in the same process, so both registrations have to return NS_OK
    // on repeated calls too.
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    accounts = new FakeAccountManager();
    // The optional delays the registration until `accounts` exists; a plain member would have to
    // be built together with the fixture. It comes before the service is fetched, so that a lookup
    // made while the service starts up already meets the fake.
    contract.emplace(kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, accounts);
    // A service is one shared object, so whatever a test leaves in it can still be there for the
    // next test.
    service = do_GetService(NS_NNTPSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
  }
  nsRefPtr<FakeAccountManager> accounts;
  std::optional<ScopedFake> contract;
  nsCOMPtr<nsINntpService> service;
};

}  // namespace

TEST_F(NntpService, HeaderValuesForPosting) {
  // `groups` and `host` are compared for succeeding rows only; in failing rows the empty strings
  // are placeholders.
  struct Case {
    const char* list;
    nsresult rv;
    const char* groups;
    const char* host;
  } cases[] = {
      {" news://a/x.y , b.z ", NS_OK, "x.y,b.z", "a"},
      {"news://a/x.y,news://a/q", NS_OK, "x.y,q", "a"},
      {"comp.test,,  ", NS_OK, "comp.test", ""},
      {"news://a/x.y,news://b/q", nsresult(0x8055310A), "", ""},
      {"http://a/x", NS_ERROR_FAILURE, "", ""},
      {"news://a/", NS_ERROR_FAILURE, "", ""},
      {"", NS_ERROR_NULL_POINTER, "", ""},
  };
  // URLs that name one host twice are merged, as in "x.y,q" on "a", while the hosts "a" and "b" in
  // one list end in an error code of their own. A URL with no group after the slash fails even
  // though it has a host.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Both start as null so that the frees below are defined even when a failing call sets
    // neither.
    char* groups = nullptr;
    char* host = nullptr;
    EXPECT_EQ(c.rv, service->GenerateNewsHeaderValsForPosting(c.list, &groups, &host));
    if (NS_SUCCEEDED(c.rv)) {
      EXPECT_STREQ(c.groups, groups);
      // For "comp.test,,  " the host must be an empty string and not null, because EXPECT_STREQ
      // tells the two apart.
      EXPECT_STREQ(c.host, host);
    }
    // The strings belong to the caller, hence the release on every pass through the loop.
    NS_Free(groups);
    NS_Free(host);
  }
}

// A news-message URI without a key, or with one that is not a number,
// names nothing; other forms are no folder of the service's.
TEST_F(NntpService, NewsMessageUris) {
  nsCOMPtr<nsINewsMessageUris> uris = do_QueryInterface(service);
  ASSERT_TRUE(uris);
  nsCOMPtr<nsIMsgFolder> folder;
  nsMsgKey key = 0;
  // The last entry is numeric but too large for a 32-bit key, whose maximum is 4294967295. It has
  // to be refused and not wrapped round to some other article's key.
  for (const char* bad : {"news-message://h/g", "news-message://h/g#x1", "news-message://h/g#",
                          "news-message://h/g#99999999999"}) {
    EXPECT_EQ(NS_ERROR_FAILURE, uris->DecomposeNewsURI(bad, getter_AddRefs(folder), &key)) << bad;
    // getter_AddRefs clears the pointer before the call, so this looks at the result of this URI
    // and not of an earlier one.
    EXPECT_FALSE(folder);
  }
  // The same kind of mistake in a "news:" URL is no error: the call succeeds with no folder and
  // with nsMsgKey_None, so callers have to look at the results as well as the return code.
  EXPECT_EQ(NS_OK, uris->DecomposeNewsURI("news://h/g?group=g&key=abc", getter_AddRefs(folder), &key));
  EXPECT_FALSE(folder);
  EXPECT_EQ(nsMsgKey_None, key);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, uris->DecomposeNewsURI(nullptr, getter_AddRefs(folder), &key));
}

TEST_F(NntpService, HandlerAndAccountFacts) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  // All three schemes lead to a handler that calls itself "news" and gives port 119, "snews"
  // included. The port for secure connections comes from the protocol info further down.
  for (const char* scheme : {"news", "snews", "nntp"}) {
    nsCOMPtr<nsIProtocolHandler> handler;
    ASSERT_EQ(NS_OK, io->GetProtocolHandler(scheme, getter_AddRefs(handler))) << scheme;
    nsCString name;
    handler->GetScheme(name);
    EXPECT_STREQ("news", name.get());
    int32_t port = 0;
    handler->GetDefaultPort(&port);
    EXPECT_EQ(119, port);
    uint32_t flags = 0;
    handler->GetProtocolFlags(&flags);
    // The whole flag word is compared, so adding or dropping a single protocol flag shows up here.
    EXPECT_EQ(0x65u, flags);
    EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->GetDefaultPort(nullptr));
  }
  nsCOMPtr<nsIURI> uri;
  // NewURI picks the handler by scheme, so this also shows that the handler builds a news URL. The
  // "@" in the path marks a message id, which gives action 2.
  ASSERT_EQ(NS_OK, io->NewURI(NS_LITERAL_CSTRING("news://h.test/abc@x.test"), nullptr, nullptr,
                              getter_AddRefs(uri)));
  nsCOMPtr<nsINntpUrl> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  nsNewsAction action = 0;
  url->GetNewsAction(&action);
  EXPECT_EQ(2, action);

  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "nntp");
  ASSERT_TRUE(info);
  int32_t port = 0;
  // The argument selects the secure port: PR_TRUE gives 563, PR_FALSE gives 119.
  info->GetDefaultServerPort(PR_TRUE, &port);
  EXPECT_EQ(563, port);
  info->GetDefaultServerPort(PR_FALSE, &port);
  EXPECT_EQ(119, port);
  // Each expected answer is the opposite of what `value` holds before the call: true then false,
  // false then true, true then false. A getter that returned without writing would therefore be
  // noticed. Keep this alternation when adding a getter.
  PRBool value = PR_TRUE;
  info->GetRequiresUsername(&value);
  EXPECT_FALSE(value);
  info->GetCanDelete(&value);
  EXPECT_TRUE(value);
  info->GetCanGetMessages(&value);
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, info->GetDefaultDoBiff(nullptr));
  nsIID* iid = nullptr;
  // The IID is allocated for the caller, who has to free it.
  ASSERT_EQ(NS_OK, info->GetServerIID(&iid));
  EXPECT_TRUE(iid->Equals(NS_GET_IID(nsINntpIncomingServer)));
  NS_Free(iid);
}

// The clone of a news URL is a news URL with the same message URI.
TEST_F(NntpService, CloneKeepsTheMessageUri) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_OK, io->NewURI(NS_LITERAL_CSTRING("news://h.test/abc@x.test"), nullptr, nullptr,
                              getter_AddRefs(uri)));
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  // The URI must differ from the spec here. An unset URI falls back to the spec, so a clone that
  // copied the spec and lost the URI would still pass if the two were equal.
  msgUrl->SetUri(NS_LITERAL_CSTRING("news-message://h.test/g#7"));
  nsCOMPtr<nsIURI> clone;
  ASSERT_EQ(NS_OK, uri->Clone(getter_AddRefs(clone)));
  nsCOMPtr<nsIMsgMessageUrl> cloned = do_QueryInterface(clone);
  ASSERT_TRUE(cloned);
  nsCString got;
  cloned->GetUri(got);
  EXPECT_STREQ("news-message://h.test/g#7", got.get());
}

// The news directory is made for this user alone.
TEST_F(NntpService, NewsDirectoryIsPrivate) {
  nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "nntp");
  ASSERT_TRUE(info);
  nsCOMPtr<nsILocalFile> dir;
  ASSERT_EQ(NS_OK, info->GetDefaultLocalPath(getter_AddRefs(dir)));
  ASSERT_TRUE(dir);
  nsCString path;
  dir->GetNativePath(path);
  struct stat st {};
  ASSERT_EQ(0, stat(path.get(), &st)) << path.get();
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The mask strips the file type bits and leaves the permissions. The match is exact: a directory
  // made with 0777 under a umask of 022 would come out as 0755 and fail.
  EXPECT_EQ(0700u, st.st_mode & 0777) << path.get();
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->SetDefaultLocalPath(nullptr));
}

namespace {

// Takes the remaining methods of the interface from the included stubs, so that the fake below
// spells out just the ones the test looks at.
class CommandLineStubs : public nsICommandLine {
 public:
#include "nsICommandLine_stubs.inc"
};

// Stands for a command line that may hold "-news", and remembers whether the handler asked to
// suppress the default action.
class FakeCommandLine final : public CommandLineStubs {
 public:
  NS_DECL_ISUPPORTS
  bool hasNews = false, prevented = false;
  NS_IMETHOD HandleFlag(const nsAString& aFlag, PRBool, PRBool* aFound) override {
    *aFound = hasNews && aFlag.EqualsLiteral("news");
    // Finding the flag uses it up, as on a real command line: the first call reports it, a second
    // call reports nothing.
    if (*aFound) hasNews = false;
    return NS_OK;
  }
  NS_IMETHOD SetPreventDefault(PRBool a) override {
    prevented = a;
    return NS_OK;
  }

 private:
  // Private because the object is reference counted: Release deletes it, and it can be neither put
  // on the stack nor deleted by hand.
  ~FakeCommandLine() override = default;
};
NS_IMPL_ISUPPORTS(FakeCommandLine, nsICommandLine)

class WatcherStubs : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};

// Notes each request for a window instead of opening one, so the test can compare both the number
// of windows and their arguments.
class FakeWatcher final : public WatcherStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> opened;
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aUrl, const char* aName, const char* aFeatures, nsISupports*,
                        nsIDOMWindow** aResult) override {
    // URL, name and features are joined with blanks into one string. All three must be non-null,
    // since a std::string cannot be made from a null pointer.
    opened.push_back(std::string(aUrl) + " " + aName + " " + aFeatures);
    *aResult = nullptr;
    // Success comes with a null window, so the code under test must not rely on getting a window
    // object back.
    return NS_OK;
  }

 private:
  ~FakeWatcher() override = default;
};
NS_IMPL_ISUPPORTS(FakeWatcher, nsIWindowWatcher)

const nsCID kWatcherCID = {0x3c4d5e6f, 0x7a8b, 0x4c9d, {0xae, 0xbf, 0xc0, 0xd1, 0xe2, 0xf3, 0x04, 0x15}};

}  // namespace

// "-news" opens the main window once and no default window; the handler
// is listed under "m-news" with its help line.
TEST_F(NntpService, NewsFlagOpensOneWindow) {
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  char* entry = nullptr;
  // The value stored under the entry is a contract ID, through which the command line code finds
  // the handler. The string is a copy that the test frees.
  ASSERT_EQ(NS_OK, categories->GetCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-news", &entry));
  EXPECT_STREQ(NS_NNTPSERVICE_CONTRACTID, entry);
  NS_Free(entry);
  nsCOMPtr<nsICommandLineHandler> handler = do_QueryInterface(service);
  ASSERT_TRUE(handler);
  nsCString help;
  handler->GetHelpInfo(help);
  // The length is 7 for "  -news", 16 blanks, 21 for the sentence and 1 for the newline, 45 in
  // all. Checking it separately catches a stray null character at the end, which EXPECT_STREQ
  // would not see.
  EXPECT_EQ(45u, help.Length());
  EXPECT_STREQ("  -news                Open the news client.\n", help.get());
  nsRefPtr<FakeWatcher> watcher = new FakeWatcher();
  // Declared after `watcher`, so the registration is undone before the test's own reference to the
  // fake is dropped.
  ScopedFake watching(kWatcherCID, NS_WINDOWWATCHER_CONTRACTID, static_cast<nsIWindowWatcher*>(watcher));
  nsRefPtr<FakeCommandLine> without = new FakeCommandLine();
  // The run without the flag comes first, while `opened` is still empty, and shows that the
  // handler leaves the command line alone unless "-news" is there.
  ASSERT_EQ(NS_OK, handler->Handle(without));
  EXPECT_TRUE(watcher->opened.empty());
  EXPECT_FALSE(without->prevented);
  nsRefPtr<FakeCommandLine> with = new FakeCommandLine();
  with->hasNews = true;
  ASSERT_EQ(NS_OK, handler->Handle(with));
  // Comparing the whole vector checks the count too: a second window would make it differ.
  EXPECT_EQ(std::vector<std::string>{"chrome://messenger/content/ _blank chrome,dialog=no,all"}, watcher->opened);
  EXPECT_TRUE(with->prevented);
}

namespace {

// A connection that records the URLs it is given to run.
class FakeConnection final : public nsINNTPProtocol {
 public:
  NS_DECL_ISUPPORTS
  struct Run {
    // Plain copies, so a recorded run stays as it was even if the URL is changed or released
    // later.
    std::string spec, messageUri;
    nsNewsAction action = 0;
    // `consumer` is filled in by LoadNewsUrl alone, as Describe sees just the URL. The others keep
    // false when the URL lacks the interface they are read from.
    bool consumer = false, getOld = false, updating = false, local = false;
  };
  std::vector<Run> runs;
  // Reports idle whatever SetIsBusy was told, so one connection can serve any number of runs.
  NS_IMETHOD GetIsBusy(PRBool* r) override { *r = PR_FALSE; return NS_OK; }
  NS_IMETHOD SetIsBusy(PRBool) override { return NS_OK; }
  NS_IMETHOD Initialize(nsIURI*, nsIMsgWindow*) override { return NS_OK; }
  // Records the URL and returns at once. Nothing is loaded and no listener is called, so tests can
  // look at `runs` straight after the operation.
  NS_IMETHOD LoadNewsUrl(nsIURI* aUrl, nsISupports* aConsumer) override {
    runs.push_back(Describe(aUrl));
    runs.back().consumer = aConsumer != nullptr;
    return NS_OK;
  }
  // Static, so that a test can also take apart a URL that was built but not given to a connection.
  static Run Describe(nsIURI* aUrl) {
    Run run;
    nsCString spec, uri;
    aUrl->GetSpec(spec);
    run.spec = spec.get();
    nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(aUrl);
    // For a URL with no message URI this returns the spec and also fixes it as the URI from then
    // on, so the reading is not free of side effects.
    if (msgUrl) msgUrl->GetUri(uri);
    run.messageUri = uri.get();
    nsCOMPtr<nsINntpUrl> newsUrl = do_QueryInterface(aUrl);
    PRBool value = PR_FALSE;
    if (newsUrl) {
      newsUrl->GetNewsAction(&run.action);
      newsUrl->GetGetOldMessages(&value);
      run.getOld = value;
    }
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aUrl);
    if (mailUrl) {
      mailUrl->GetUpdatingFolder(&value);
      run.updating = value;
      mailUrl->GetMsgIsInLocalCache(&value);
      run.local = value;
    }
    return run;
  }
  NS_IMETHOD GetLastActiveTimeStamp(int64_t* r) override { *r = 0; return NS_OK; }
  NS_IMETHOD GetIsCachedConnection(PRBool* r) override { *r = PR_FALSE; return NS_OK; }
  NS_IMETHOD SetIsCachedConnection(PRBool) override { return NS_OK; }
  // There is no current folder; the out pointer is cleared along with the error so that no caller
  // reads a stale value.
  NS_IMETHOD GetCurrentFolder(nsIMsgFolder** r) override { *r = nullptr; return NS_ERROR_NULL_POINTER; }
  NS_IMETHOD CloseConnection() override { return NS_OK; }

 private:
  ~FakeConnection() override = default;
};
NS_IMPL_ISUPPORTS(FakeConnection, nsINNTPProtocol)

// A server "h.test" with the group "g" whose article 12 is <a%b@x.test>.
class NntpServiceRuns : public NntpService {
 protected:
  void SetUp() override {
    // Has to come first, because it creates `accounts`, to which the server is attached below.
    NntpService::SetUp();
    connection = new FakeConnection();
    server = new FakeNewsServer();
    server->connection = connection;
    root = new FakeNewsFolder();
    root->uri = "news://h.test";
    group = new FakeNewsFolder();
    group->name = "g";
    group->uri = "news://h.test/g";
    // The "%" inside the id is deliberate test data: it shows whether the id is escaped when it
    // goes into a URL.
    group->ids[12] = "<a%b@x.test>";
    group->messageUri = "news-message://h.test/g#12";
    group->rootFolder = root.get();
    root->children["g"] = static_cast<nsIMsgFolder*>(group.get());
    server->root = static_cast<nsIMsgFolder*>(root.get());
    // From here on the account manager has a server to offer; the plain NntpService fixture sets
    // none.
    accounts->server = static_cast<nsIMsgIncomingServer*>(server.get());
    // The same service object seen through its message interface, not a second service.
    messages = do_QueryInterface(service);
    ASSERT_TRUE(messages);
  }
  // Root holds the group as a child and the group holds the root, a cycle that reference counting
  // cannot free by itself. The links are cut here, and the fixture's members then drop their own
  // references. A new link between fakes needs its counterpart here.
  void TearDown() override {
    // The fakes hold each other; let go of the links.
    group->rootFolder = nullptr;
    root->children.clear();
    server->root = nullptr;
    server->connection = nullptr;
    accounts->server = nullptr;
  }
  nsRefPtr<FakeConnection> connection;
  nsRefPtr<FakeNewsServer> server;
  nsRefPtr<FakeNewsFolder> root, group;
  nsCOMPtr<nsIMsgMessageService> messages;
};

const char kArticleSpec[] = "news://h.test/%3Ca%25b@x.test%3E?group=g&key=12";

}  // namespace

// Each operation runs one URL of its news action on the server's
// connection; the article URL carries the id escaped, "%" included.
TEST_F(NntpServiceRuns, OperationsRunTheirUrls) {
  nsIMsgFolder* folder = group.get();
  // The call is kept in a function so that the record can be cleared just before it runs. The
  // lambdas capture by reference and must be run inside this test.
  struct Case {
    const char* name;
    std::function<nsresult()> run;
    // Filled in the order spec, message URI, action, consumer, getOld, updating, local. Values
    // left out are false, so most rows also demand that getOld and updating stay unset.
    FakeConnection::Run want;
  } cases[] = {
      {"new headers", [&] { return service->GetNewNews(server, "news://h.test/g", PR_TRUE, nullptr, nullptr, nullptr); },
       {"news://h.test/g", "", 1, false, true, true}},
      {"cancel",
       [&] {
         // Both strings are passed on as given: the first becomes the spec and the second the
         // message URI.
         return service->CancelMessage("news://h.test/%3Ca%40x%3E?cancel", "news-message://h.test/g#3", nullptr,
                                       nullptr, nullptr, nullptr);
       },
       {"news://h.test/%3Ca%40x%3E?cancel", "news-message://h.test/g#3", 4}},
      {"all groups", [&] { return service->GetListOfGroupsOnServer(server, nullptr, PR_FALSE); },
       {"news://h.test/*", "", 8}},
      {"new groups", [&] { return service->GetListOfGroupsOnServer(server, nullptr, PR_TRUE); },
       {"news://h.test/?newgroups", "", 8}},
      {"counts", [&] { return service->UpdateCountsForNewsgroup(folder, nullptr); }, {"news://h.test/g", "", 7}},
      {"fetch", [&] { return service->FetchMessage(folder, 12, nullptr, nullptr, nullptr, nullptr); },
       {kArticleSpec, "news-message://h.test/g#12", 2}},
      {"display",
       [&] { return messages->DisplayMessage("news-message://h.test/g#12", nullptr, nullptr, nullptr, nullptr, nullptr); },
       {kArticleSpec, "news-message://h.test/g#12", 2}},
      {"print",
       [&] {
         // The print request is appended with "&", since the article URL already has a query, and
         // the message URI stays plain.
         return messages->DisplayMessageForPrinting("news-message://h.test/g#12", nullptr, nullptr, nullptr, nullptr,
                                                    nullptr);
       },
       {std::string(kArticleSpec) + "&header=print", "news-message://h.test/g#12", 2}},
      {"stream with a header",
       [&] {
         // Here it is the other way round from printing: the extra header goes into the message
         // URI, with "?", and the spec is left as it was.
         return messages->StreamMessage("news-message://h.test/g#12", nullptr, nullptr, nullptr, PR_FALSE, "filter",
                                        nullptr);
       },
       {kArticleSpec, "news-message://h.test/g#12?header=filter", 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    connection->runs.clear();
    ASSERT_EQ(NS_OK, c.run());
    // Fatal on purpose, because the next line reads the first element.
    ASSERT_EQ(1u, connection->runs.size());
    const FakeConnection::Run& got = connection->runs[0];
    EXPECT_EQ(c.want.spec, got.spec);
    // An empty expectation means "not compared": with no URI set, the recorded one would be the
    // spec.
    if (!c.want.messageUri.empty()) {
      EXPECT_EQ(c.want.messageUri, got.messageUri);
    }
    // "new headers" and "counts" have the same spec but the actions 1 and 7, so the path cannot be
    // what decides. The service must set the action after the spec, as setting a spec derives the
    // action anew.
    EXPECT_EQ(c.want.action, got.action);
    EXPECT_EQ(c.want.getOld, got.getOld);
    EXPECT_EQ(c.want.updating, got.updating);
  }
  // A printing run leaves later displays plain.
  connection->runs.clear();
  ASSERT_EQ(NS_OK, messages->DisplayMessage("news-message://h.test/g#12", nullptr, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(1u, connection->runs.size());
  EXPECT_EQ(kArticleSpec, connection->runs[0].spec);
}

// Refusals run nothing.
TEST_F(NntpServiceRuns, RefusalsRunNothing) {
  EXPECT_EQ(NS_ERROR_FAILURE, service->GetNewNews(server, "http://h.test/g", PR_FALSE, nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->GetNewNews(server, nullptr, PR_FALSE, nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->CancelMessage(nullptr, "x", nullptr, nullptr, nullptr, nullptr));
  // No id is known for key 13; key 0xFFFFFFFF is refused.
  EXPECT_TRUE(NS_FAILED(service->FetchMessage(group.get(), 13, nullptr, nullptr, nullptr, nullptr)));
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            service->FetchMessage(group.get(), nsMsgKey_None, nullptr, nullptr, nullptr, nullptr));
  // Even with nothing but null arguments the answer is "not implemented", so that comes before any
  // check of them.
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, messages->CopyMessages(0, nullptr, nullptr, nullptr, PR_FALSE, nullptr,
                                                             nullptr, nullptr));
  // The source URI is a good one, so the refusal is due to the null second argument.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, messages->CopyMessage("news-message://h.test/g#12", nullptr, PR_FALSE, nullptr,
                                                         nullptr, nullptr));
  nsCOMPtr<nsIURI> url;
  // This URI names a group but no article, and it gets the same code as a fetch of nsMsgKey_None.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, messages->GetUrlForUri("news://h.test/g", getter_AddRefs(url), nullptr));
  // Nothing clears `runs` in this test, so one check at the end covers all the calls above.
  EXPECT_TRUE(connection->runs.empty());
}

// The URL for a message URI is built, not run; it knows whether the
// article is in the offline store.
TEST_F(NntpServiceRuns, UrlForUriKnowsTheOfflineStore) {
  for (bool offline : {false, true}) {
    // Cleared on each pass so that the state depends on `offline` alone.
    group->offlineKeys.clear();
    if (offline) group->offlineKeys.push_back(12);
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, messages->GetUrlForUri("news-message://h.test/g#12", getter_AddRefs(url), nullptr));
    FakeConnection::Run got = FakeConnection::Describe(url);
    EXPECT_EQ(kArticleSpec, got.spec);
    EXPECT_EQ(2, got.action);
    EXPECT_EQ(offline, got.local);
  }
  EXPECT_TRUE(connection->runs.empty());
}

// The three URI forms resolve to the folder and key they name.
TEST_F(NntpServiceRuns, UriFormsResolve) {
  nsCOMPtr<nsINewsMessageUris> uris = do_QueryInterface(service);
  struct Case {
    const char* uri;
    nsresult rv;
    bool folder;
    nsMsgKey key;
  } cases[] = {
      {"news-message://h.test/g#12", NS_OK, true, 12},
      {"news-message://h.test/g#12?header=filter", NS_OK, true, 12},
      {"news://h.test/%3Ca%25b@x.test%3E?group=g&key=12", NS_OK, true, 12},
      {"news://h.test/%3Ca%25b@x.test%3E?group=g&key=1x", NS_OK, false, nsMsgKey_None},
      {"news://h.test/%3Ca%25b@x.test%3E?group=nothere&key=12", NS_ERROR_FAILURE, false, nsMsgKey_None},
      {"news://h.test/g", NS_OK, true, nsMsgKey_None},
      {"imap://h.test/INBOX", NS_OK, false, nsMsgKey_None},
  };
  // The "?header=filter" ending does not disturb the key, which is still 12. With "key=1x" the
  // folder is withheld too, although group "g" exists. An unknown group is a failure, whereas a
  // foreign scheme such as "imap:" succeeds with nothing found.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    nsCOMPtr<nsIMsgFolder> folder;
    // The 7 is in none of the rows, so a call that left the key unwritten would be caught. That
    // includes the failing row, where nsMsgKey_None is expected.
    nsMsgKey key = 7;
    EXPECT_EQ(c.rv, uris->DecomposeNewsURI(c.uri, getter_AddRefs(folder), &key));
    EXPECT_EQ(c.folder, folder != nullptr);
    if (c.folder) {
      // Asks for the very object the fixture made, not merely for some folder.
      EXPECT_EQ(static_cast<nsIMsgFolder*>(group.get()), folder.get());
    }
    EXPECT_EQ(c.key, key);
  }
}

// Only newsgroup content is handled.
TEST_F(NntpServiceRuns, ContentHandlerTakesNewsgroupTypes) {
  // One object answers all nine.
  nsCOMPtr<nsISupports> one = do_QueryInterface(service);
  for (const char* contract : {NS_CONTENT_HANDLER_CONTRACTID_PREFIX "x-application-newsgroup",
                               NS_CONTENT_HANDLER_CONTRACTID_PREFIX "x-application-newsgroup-listids",
                               NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "news",
                               NS_MSGMESSAGESERVICE_CONTRACTID_PREFIX "news-message",
                               NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "nntp", NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "news",
                               NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "snews", NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "nntp"}) {
    nsCOMPtr<nsISupports> object = do_GetService(contract);
    EXPECT_TRUE(object) << contract;
    // Interface pointers to one object may differ, so both sides are first brought to nsISupports,
    // whose pointer is the object's identity in XPCOM.
    nsCOMPtr<nsISupports> same = do_QueryInterface(object);
    EXPECT_EQ(one.get(), same.get()) << contract;
    // Asking for a new instance must also yield the shared service, so its state is not split
    // between two objects.
    nsCOMPtr<nsISupports> made = do_CreateInstance(contract);
    nsCOMPtr<nsISupports> madeSame = do_QueryInterface(made);
    EXPECT_EQ(one.get(), madeSame.get()) << contract;
  }
  nsCOMPtr<nsIContentHandler> handler = do_QueryInterface(service);
  ASSERT_TRUE(handler);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->HandleContent("x-application-newsgroup", nullptr, nullptr));
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> channel;
  // Merely a valid request to hand over; it is not opened.
  ASSERT_EQ(NS_OK, io->NewChannel(NS_LITERAL_CSTRING("data:text/plain,x"), nullptr, nullptr, getter_AddRefs(channel)));
  EXPECT_EQ(NS_ERROR_WONT_HANDLE_CONTENT, handler->HandleContent("text/plain", nullptr, channel));
  // A type that is just the beginning of an accepted name is refused, while the next line shows
  // that upper and lower case do not matter.
  EXPECT_EQ(NS_ERROR_WONT_HANDLE_CONTENT, handler->HandleContent("x-application-news", nullptr, channel));
  EXPECT_EQ(NS_OK, handler->HandleContent("X-Application-Newsgroup-ListIds", nullptr, channel));
}

// The memory cache holds articles within its budget: the oldest go first,
// the newest stay.
TEST_F(NntpServiceRuns, MemoryCacheStaysWithinItsBudget) {
  nsCOMPtr<nsINewsMessageUris> uris = do_QueryInterface(service);
  nsCOMPtr<nsICacheSession> session;
  ASSERT_EQ(NS_OK, uris->GetCacheSession(getter_AddRefs(session)));
  const uint32_t size = 512 * 1024;
  // With the oldest going first, the checks below suit a budget from 1 MB, the two newest entries,
  // to just under 5.5 MB. At 5.5 MB the entries 1 to 11 would all fit and entry 1 would stay.
  // Adjust this count or the size if the budget leaves that range.
  const int count = 12;  // 6 MB of articles
  std::string body(size, 'x');
  for (int i = 0; i < count; ++i) {
    nsCString key("news://h.test/budget");
    key.AppendInt(i);
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    ASSERT_EQ(NS_OK, session->OpenCacheEntry(key, nsICache::ACCESS_READ_WRITE, PR_TRUE, getter_AddRefs(entry)));
    nsCOMPtr<nsIOutputStream> out;
    ASSERT_EQ(NS_OK, entry->OpenOutputStream(0, getter_AddRefs(out)));
    uint32_t written = 0;
    ASSERT_EQ(NS_OK, out->Write(body.data(), size, &written));
    out->Close();
    // An entry must be marked valid before others can read it, and closed so that this descriptor
    // no longer holds it. Only then is the service told its size, which lets it evict older
    // articles.
    entry->MarkValid();
    entry->Close();
    uris->NoteCachedArticle(key, size);
  }
  int kept = 0;
  for (int i = 0; i < count; ++i) {
    nsCString key("news://h.test/budget");
    key.AppendInt(i);
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    // Read access does not create an entry, so success means that the article is still there.
    bool there = NS_SUCCEEDED(session->OpenCacheEntry(key, nsICache::ACCESS_READ, PR_TRUE, getter_AddRefs(entry)));
    if (entry) entry->Close();
    kept += there;
    // Entries 10 and 11 must be there, and 0 and 1 must be gone. Those in between are just
    // counted, as their fate depends on the budget.
    if (i >= count - 2) {
      EXPECT_TRUE(there) << i;
    }
    if (i < 2) {
      EXPECT_FALSE(there) << i;
    }
  }
  // Widened to 64 bits before multiplying, so the product cannot overflow.
  EXPECT_LE(uint64_t(kept) * size, nsNntpService::kMemoryCacheBudget);
  // The session belongs to a service that outlives this test, so the large entries are removed
  // here.
  session->EvictEntries();
}
