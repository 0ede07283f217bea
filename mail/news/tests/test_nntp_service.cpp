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
#include "nsNntpUrl.h"

using namespace newstest;

namespace {

const nsCID kAccountManagerCID = {0x1a2b3c4d, 0x5e6f, 0x4a1b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x5d}};

class NntpService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterNewsModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    accounts = new FakeAccountManager();
    contract.emplace(kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, accounts);
    service = do_GetService(NS_NNTPSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
  }
  nsRefPtr<FakeAccountManager> accounts;
  std::optional<ScopedFake> contract;
  nsCOMPtr<nsINntpService> service;
};

}  // namespace

TEST_F(NntpService, HeaderValuesForPosting) {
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
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    char* groups = nullptr;
    char* host = nullptr;
    EXPECT_EQ(c.rv, service->GenerateNewsHeaderValsForPosting(c.list, &groups, &host));
    if (NS_SUCCEEDED(c.rv)) {
      EXPECT_STREQ(c.groups, groups);
      EXPECT_STREQ(c.host, host);
    }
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
  for (const char* bad : {"news-message://h/g", "news-message://h/g#x1", "news-message://h/g#",
                          "news-message://h/g#99999999999"}) {
    EXPECT_EQ(NS_ERROR_FAILURE, uris->DecomposeNewsURI(bad, getter_AddRefs(folder), &key)) << bad;
    EXPECT_FALSE(folder);
  }
  EXPECT_EQ(NS_OK, uris->DecomposeNewsURI("news://h/g?group=g&key=abc", getter_AddRefs(folder), &key));
  EXPECT_FALSE(folder);
  EXPECT_EQ(nsMsgKey_None, key);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, uris->DecomposeNewsURI(nullptr, getter_AddRefs(folder), &key));
}

TEST_F(NntpService, HandlerAndAccountFacts) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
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
    EXPECT_EQ(0x65u, flags);
    EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->GetDefaultPort(nullptr));
  }
  nsCOMPtr<nsIURI> uri;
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
  info->GetDefaultServerPort(PR_TRUE, &port);
  EXPECT_EQ(563, port);
  info->GetDefaultServerPort(PR_FALSE, &port);
  EXPECT_EQ(119, port);
  PRBool value = PR_TRUE;
  info->GetRequiresUsername(&value);
  EXPECT_FALSE(value);
  info->GetCanDelete(&value);
  EXPECT_TRUE(value);
  info->GetCanGetMessages(&value);
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, info->GetDefaultDoBiff(nullptr));
  nsIID* iid = nullptr;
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
  EXPECT_EQ(0700u, st.st_mode & 0777) << path.get();
  EXPECT_EQ(NS_ERROR_INVALID_ARG, info->SetDefaultLocalPath(nullptr));
}

namespace {

class CommandLineStubs : public nsICommandLine {
 public:
#include "nsICommandLine_stubs.inc"
};

class FakeCommandLine final : public CommandLineStubs {
 public:
  NS_DECL_ISUPPORTS
  bool hasNews = false, prevented = false;
  NS_IMETHOD HandleFlag(const nsAString& aFlag, PRBool, PRBool* aFound) override {
    *aFound = hasNews && aFlag.EqualsLiteral("news");
    if (*aFound) hasNews = false;
    return NS_OK;
  }
  NS_IMETHOD SetPreventDefault(PRBool a) override {
    prevented = a;
    return NS_OK;
  }

 private:
  ~FakeCommandLine() override = default;
};
NS_IMPL_ISUPPORTS(FakeCommandLine, nsICommandLine)

class WatcherStubs : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};

class FakeWatcher final : public WatcherStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> opened;
  NS_IMETHOD OpenWindow(nsIDOMWindow*, const char* aUrl, const char* aName, const char* aFeatures, nsISupports*,
                        nsIDOMWindow** aResult) override {
    opened.push_back(std::string(aUrl) + " " + aName + " " + aFeatures);
    *aResult = nullptr;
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
  ASSERT_EQ(NS_OK, categories->GetCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-news", &entry));
  EXPECT_STREQ(NS_NNTPSERVICE_CONTRACTID, entry);
  NS_Free(entry);
  nsCOMPtr<nsICommandLineHandler> handler = do_QueryInterface(service);
  ASSERT_TRUE(handler);
  nsCString help;
  handler->GetHelpInfo(help);
  EXPECT_EQ(45u, help.Length());
  EXPECT_STREQ("  -news                Open the news client.\n", help.get());
  nsRefPtr<FakeWatcher> watcher = new FakeWatcher();
  ScopedFake watching(kWatcherCID, NS_WINDOWWATCHER_CONTRACTID, static_cast<nsIWindowWatcher*>(watcher));
  nsRefPtr<FakeCommandLine> without = new FakeCommandLine();
  ASSERT_EQ(NS_OK, handler->Handle(without));
  EXPECT_TRUE(watcher->opened.empty());
  EXPECT_FALSE(without->prevented);
  nsRefPtr<FakeCommandLine> with = new FakeCommandLine();
  with->hasNews = true;
  ASSERT_EQ(NS_OK, handler->Handle(with));
  EXPECT_EQ(std::vector<std::string>{"chrome://messenger/content/ _blank chrome,dialog=no,all"}, watcher->opened);
  EXPECT_TRUE(with->prevented);
}
