// The "pop" protocol handler: the URL that fetches the rest of a partial
// message into the local folder it names, its channel, and a busy server.
#include <cstring>
#include <fstream>

#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPop3Service.h"
#include "nsIPop3Sink.h"
#include "nsIPop3URL.h"
#include "nsScriptedServer.h"
#include "nsTestEventLoop.h"
#include "pop3_account_fixture.h"

using namespace lftest;

namespace {

// Takes the "pop" handler through its two steps on an account made by the fixture: NewURI turns a
// folder URI with a message number and UIDL into a pop URL, and NewChannel turns that URL into a
// channel. The first test checks the parts of the URL and the refusals without opening a channel;
// the second opens one against a scripted server and follows the message into the mbox file. The
// server's busy flag ties the steps together: NewChannel refuses while it is set, and an opened
// channel holds it until the run ends. The Inbox file has to be written before the folder is
// discovered.
class PopHandler : public Pop3AccountTest {
 protected:
  void SetUp() override { SetUpAccount("pop-handler"); }
};

}  // namespace

TEST_F(PopHandler, BuildsTheUrlThatFetchesTheRestOfAMessage) {
  MakeDir();
  // The UIDL contains a space, so the URLs below have to carry it escaped, as U%201.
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
  // Port 25 is SMTP's, yet the handler must accept it for a POP server too.
  handler->AllowPort(25, "pop", &allowed);
  EXPECT_TRUE(allowed);
  // One object: the handler is the POP3 service.
  nsCOMPtr<nsIPop3Service> service = do_QueryInterface(handler);
  EXPECT_TRUE(service);

  struct Case {
    // -1 means no port is set, and the URL then shows the default 110; 1110 appears as it is.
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
    // Port and user are set before NewURI because the URL is built from the server's current
    // values.
    server->SetPort(c.port);
    server->SetUsername(nsCString(c.user));
    nsCString given(inboxUri);
    // Folder and number do not appear in the resulting spec; they are found again through the
    // message URI and the sink below.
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
    // Swaps the scheme by skipping the 7 characters of "mailbox" in the folder URI; the "#0" at
    // the end comes from number=0.
    nsCString expected("mailbox-message");
    expected.Append(inboxUri.get() + strlen("mailbox"));
    expected.Append("#0");
    EXPECT_STREQ(expected.get(), messageUri);
    // The string from GetMessageUri belongs to the caller.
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
    // With no folder targetUri stays empty, so the comparison fails instead of the test crashing.
    if (target) target->GetURI(targetUri);
    EXPECT_STREQ(inboxUri.get(), targetUri.get());

    // A second connection for the server waits: the busy alert, no channel.
    server->SetServerBusy(PR_TRUE);
    nsCOMPtr<nsIChannel> channel;
    EXPECT_EQ(nsresult(0x8055000a), handler->NewChannel(uri, getter_AddRefs(channel)));
    EXPECT_FALSE(channel);
    // Left set, the flag would make the next NewChannel fail as well.
    server->SetServerBusy(PR_FALSE);
    // A free one: the channel of this URL, not yet running.
    ASSERT_EQ(NS_OK, handler->NewChannel(uri, getter_AddRefs(channel)));
    ASSERT_TRUE(channel);
    nsCOMPtr<nsIURI> channelUri;
    channel->GetURI(getter_AddRefs(channelUri));
    // Compares pointers: the channel must hold this very URL object, not an equal one.
    EXPECT_EQ(uri, channelUri);
    PRBool busy = PR_TRUE;
    server->GetServerBusy(&busy);
    // Making a channel does not claim the server; opening it does, as the next test shows.
    EXPECT_FALSE(busy);
  }
  // Undoes the "a@b:c" user name of the last case.
  server->SetUsername(NS_LITERAL_CSTRING("alice"));
  nsCOMPtr<nsIURI> none;
  EXPECT_EQ(NS_ERROR_FAILURE, handler->NewURI(inboxUri, nullptr, nullptr, getter_AddRefs(none)));
  // A UIDL without a number is refused with the plain failure code, even though the result pointer
  // is null too.
  EXPECT_EQ(NS_ERROR_FAILURE, handler->NewURI(inboxUri + NS_LITERAL_CSTRING("?uidl=x"), nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, handler->NewChannel(nullptr, nullptr));
}

// Opening the channel runs the URL: the one message is fetched whole into
// the folder the URL names.
TEST_F(PopHandler, OpeningTheChannelFetchesTheMessageIntoItsFolder) {
  MakeDir();
  // The text ends with the blank line that closes an mbox message, so its size is also the offset
  // where the next message starts.
  const std::string partial = "From - Thu Jan  1 10:00:00 2026\nX-UIDL: U1\nX-Divovid-Status: 0400\n"
                              "Subject: head only\n\nfirst lines\n\n";
  std::ofstream(dir + "/Inbox") << partial;
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  // Its summary, as a folder that holds a partial message has one.
  nsCOMPtr<RecordingUrlListener> parsed = new RecordingUrlListener();
  nsCOMPtr<nsIMsgDatabase> db;
  // This code means a reparse is under way and the listener will hear of its end; with another
  // result there is nothing to wait for.
  if (Local(inbox)->GetDatabaseWithReparse(parsed, nullptr, getter_AddRefs(db)) == NS_ERROR_NOT_INITIALIZED)
    SpinUntil([&] { return parsed->stops > 0; }, 20000);
  db = nullptr;
  // Succeeds only with a usable summary, so it confirms the setup before the fetch starts.
  ASSERT_EQ(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  // U1 is message 2 on this server and X9 is message 1, so the client must find the number through
  // UIDL. RETR and DELE name 2 alone; X9 is left as it was.
  ScriptedServer srv({"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS pw", "S: +OK", "C: STAT", "S: +OK 2 90",
                      "C: LIST", "S: +OK\r\n1 50\r\n2 40\r\n.", "C: UIDL", "S: +OK\r\n1 X9\r\n2 U1\r\n.", "C: RETR 2",
                      "S: +OK 40 octets\r\nSubject: head only\r\n\r\nfirst lines\r\nand the rest\r\n.", "C: DELE 2",
                      "S: +OK", "C: QUIT", "S: +OK bye"});
  server->SetRealHostName(NS_LITERAL_CSTRING("127.0.0.1"));
  server->SetPort(srv.Port());
  server->SetPassword(NS_LITERAL_CSTRING("pw"));
  nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
  ASSERT_TRUE(pop);
  // With this off the client starts with USER, as the script expects, and sends no AUTH or CAPA
  // first.
  pop->SetAuthLogin(PR_FALSE);
  nsCString rootUri;
  root->GetURI(rootUri);
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "pop");
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIURI> uri;
  ASSERT_EQ(NS_OK, handler->NewURI(rootUri + NS_LITERAL_CSTRING("/Inbox?number=0&uidl=U1"), nullptr, nullptr,
                                   getter_AddRefs(uri)));
  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_OK, handler->NewChannel(uri, getter_AddRefs(channel)));
  ASSERT_EQ(NS_OK, channel->AsyncOpen(nullptr, nullptr));
  PRBool busy = PR_FALSE;
  server->GetServerBusy(&busy);
  // The flag is already up when AsyncOpen returns, before the event loop has run.
  EXPECT_TRUE(busy);
  // No listener was passed to AsyncOpen, so the falling busy flag is the sign that the run is
  // over. After a timeout it is still set and the next check reports it.
  SpinUntil([&] {
    server->GetServerBusy(&busy);
    return !busy;
  }, 20000);
  EXPECT_FALSE(busy);
  // The script has to finish first, or the list of mismatches could be incomplete.
  srv.Wait();
  EXPECT_EQ(std::vector<std::string>{}, srv.Mismatches());
  std::string mbox = ReadFile(dir + "/Inbox");
  // The partial copy stays in place until compaction, marked deleted.
  std::string gone = partial;
  // Both texts are 12 characters long, so the status is changed in place and no offset moves.
  gone.replace(gone.find("Status: 0400"), 12, "Status: 0408");
  // Fatal on failure, because the cut below relies on the old copy filling exactly the first
  // partial.size() bytes.
  ASSERT_EQ(0u, mbox.find(gone)) << mbox;
  std::string added = mbox.substr(partial.size());
  EXPECT_EQ(0u, added.find("From - ")) << added;
  EXPECT_NE(std::string::npos, added.find("\nX-UIDL: U1\n"));
  // "and the rest" is missing from the partial copy, so it proves that the whole message was
  // fetched.
  EXPECT_NE(std::string::npos, added.find("first lines\nand the rest\n"));
}
