// The news service's answers that need no connection: the posting header
// values, news-message URIs, the protocol handler and account facts.
#include <gtest/gtest.h>

#include "news_test_fakes.h"
#include "nsIIOService.h"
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
