// The "pop" protocol handler: the URL that fetches the rest of a partial
// message into the local folder it names, and a busy server.
#include <cstring>
#include <fstream>

#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsIPop3Service.h"
#include "nsIPop3Sink.h"
#include "nsIPop3URL.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// A POP3 account's server over a scratch directory.
class PopHandler : public LocalFolderTest {
 protected:
  void SetUp() override {
    static int sCount = 0;
    host = "pop" + std::to_string(++sCount) + ".example.org";
    dir = std::string(TW_TestProfileDir()) + "/pop-handler-" + std::to_string(sCount);
    am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(am);
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("alice"), nsCString(host.c_str()),
                                              NS_LITERAL_CSTRING("pop3"), getter_AddRefs(server)));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
    ASSERT_EQ(NS_OK, server->SetLocalPath(path));
    ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
    ASSERT_TRUE(root);
  }
};

}  // namespace

TEST_F(PopHandler, BuildsTheUrlThatFetchesTheRestOfAMessage) {
  MakeDir();
  std::ofstream(dir + "/Inbox") << "From - Thu Jan  1 10:00:00 2026\nX-UIDL: U 1\nX-Divovid-Status: 0400\n"
                                  "Subject: head only\n\nfirst lines\n";
  ASSERT_TRUE(Discover("Inbox"));
  nsCString rootUri;
  root->GetURI(rootUri);
  nsCString inboxUri(rootUri);
  inboxUri.Append("/Inbox");

  nsresult rv;
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "pop", &rv);
  ASSERT_TRUE(handler) << std::hex << unsigned(rv);
  uint32_t flags = 0;
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(133u, flags);
  int32_t port = 0;
  handler->GetDefaultPort(&port);
  EXPECT_EQ(110, port);
  PRBool allowed = PR_FALSE;
  handler->AllowPort(25, "pop", &allowed);
  EXPECT_TRUE(allowed);
  // One object: the handler is the POP3 service.
  nsCOMPtr<nsIPop3Service> service = do_QueryInterface(handler);
  EXPECT_TRUE(service);

  struct Case {
    int32_t port;
    const char* user;
    std::string spec;
  } cases[] = {
      {-1, "alice", "pop://alice@" + host + ":110/?uidl=U%201"},
      {1110, "alice", "pop://alice@" + host + ":1110/?uidl=U%201"},
      // "@" and ":" in the user name cannot move host or port.
      {-1, "a@b:c", "pop://a%40b%3Ac@" + host + ":110/?uidl=U%201"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.spec);
    server->SetPort(c.port);
    server->SetUsername(nsCString(c.user));
    nsCString given(inboxUri);
    given.Append("?number=0&uidl=U%201");
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(NS_OK, handler->NewURI(given, nullptr, nullptr, getter_AddRefs(uri)));
    nsCString spec;
    uri->GetSpec(spec);
    EXPECT_EQ(c.spec, spec.get());
    nsCString uriHost;
    uri->GetHost(uriHost);
    EXPECT_EQ(host, uriHost.get());
    nsCOMPtr<nsIPop3URL> popUrl = do_QueryInterface(uri);
    ASSERT_TRUE(popUrl);
    char* messageUri = nullptr;
    ASSERT_EQ(NS_OK, popUrl->GetMessageUri(&messageUri));
    nsCString expected("mailbox-message");
    expected.Append(inboxUri.get() + strlen("mailbox"));
    expected.Append("#0");
    EXPECT_STREQ(expected.get(), messageUri);
    NS_Free(messageUri);
    nsCOMPtr<nsIPop3Sink> sink;
    popUrl->GetPop3Sink(getter_AddRefs(sink));
    ASSERT_TRUE(sink);
    PRBool build = PR_FALSE;
    sink->GetBuildMessageUri(&build);
    EXPECT_TRUE(build);
    nsCOMPtr<nsIMsgFolder> target;
    sink->GetFolder(getter_AddRefs(target));
    nsCString targetUri;
    if (target) target->GetURI(targetUri);
    EXPECT_STREQ(inboxUri.get(), targetUri.get());

    // A second connection for the server waits: the busy alert, no channel.
    server->SetServerBusy(PR_TRUE);
    nsCOMPtr<nsIChannel> channel;
    EXPECT_EQ(nsresult(0x8055000a), handler->NewChannel(uri, getter_AddRefs(channel)));
    EXPECT_FALSE(channel);
    server->SetServerBusy(PR_FALSE);
  }
  server->SetUsername(NS_LITERAL_CSTRING("alice"));
  nsCOMPtr<nsIURI> none;
  EXPECT_EQ(NS_ERROR_FAILURE, handler->NewURI(inboxUri, nullptr, nullptr, getter_AddRefs(none)));
  EXPECT_EQ(NS_ERROR_FAILURE, handler->NewURI(inboxUri + NS_LITERAL_CSTRING("?uidl=x"), nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->NewChannel(nullptr, nullptr));
}
