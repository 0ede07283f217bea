// The IMAP server's connection cache and URL queue over connection
// doubles: which connection a URL gets, when it waits, when a connection
// is made or dropped, and that every queued URL ends with its listeners
// told once, whatever happens to the connections.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIEventTarget.h"
#include "nsIFile.h"
#include "nsIImapProtocol.h"
#include "nsIPrefService.h"
#include "nsILocalFile.h"
#include "nsIRequest.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "imap_fake_protocol.h"
#include "nsImapMockChannel.h"
#include "nsImapUrl.h"
#include "nsMemory.h"
#include "nsMsgSessionModule.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"
#include "nsIThread.h"
#include "nsThreadUtils.h"

namespace {

// Fake time in microseconds, as kMinute shows. It is a global because the server reads it through
// the plain function TestNow while each fake connection holds a pointer to it, so both sides see
// the same moment.
int64_t gNow = 0;
int64_t TestNow() { return gNow; }
constexpr int64_t kMinute = 60 * 1000000;

using FakeProtocol = FakeImapProtocol;

using Listener = RecordingUrlListener;


// Gives each test one server whose connections are fakes. A test drives them by hand: it sets
// busy, selected and lastActive on an entry of made, places a URL, then reads loaded, died and the
// server's counts.
class ImapServerCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    // Starting at 1000 minutes leaves room to set lastActive half an hour back without reaching
    // zero or below.
    gNow = 1000 * kMinute;
    nsImapIncomingServer::SetClockForTesting(TestNow);
    static const nsCID kProtocolCID = NS_IMAPPROTOCOL_CID;
    // Creating a protocol object runs this lambda, so the position in made is the order of
    // creation: made[0] is the first connection the server asked for. The lambda captures the
    // fixture, so the fixture must outlive its use.
    mFactory = new tw::TestFactory([this](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<FakeProtocol> p = new FakeProtocol();
      p->now = &gNow;
      made.push_back(p);
      return p->QueryInterface(aIID, aResult);
    });
    // Held in a member rather than a local, so the object lives past SetUp and through the test
    // body.
    mContract = std::make_unique<tw::ScopedContract>(kProtocolCID, "@zoduvid.ezu/test/imap-protocol;1", mFactory);
    // Static, so the tests of one process get different keys (cache1, cache2 and so on) and none
    // takes over the server key of another.
    static int serial = 0;
    mServer = new nsImapIncomingServer();
    std::string key = "cache" + std::to_string(++serial);
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString(key)));
    mServer->SetHostName(nsCString("127.0.0.1"));
    mServer->SetUsername(nsCString("alice"));
    nsCOMPtr<nsIThread> thread;
    NS_GetCurrentThread(getter_AddRefs(thread));
    mThread = do_QueryInterface(thread);
  }
  void TearDown() override {
    // The clock is put back only after the connections are closed, so closing still runs on the
    // fake time.
    mServer->CloseCachedConnections();
    nsImapIncomingServer::SetClockForTesting(nullptr);
  }
  nsCOMPtr<nsIImapUrl> Url(const char* aPath, Listener* aListener = nullptr) {
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIMsgMailNewsUrl> mail = do_QueryInterface(url);
    mail->SetSpec(nsCString(std::string("imap://alice@127.0.0.1:143") + aPath));
    if (aListener) mail->RegisterListener(aListener);
    return url;
  }
  // With aMayCreate false the server gets a null event target, which is how the tests express that
  // no connection can be made for the URL.
  nsresult Place(nsIImapUrl* aUrl, bool aMayCreate = true) {
    nsCOMPtr<nsIURI> uri = do_QueryInterface(aUrl);
    return mServer->GetImapConnectionAndLoadUrl(aMayCreate ? mThread.get() : nullptr, uri, nullptr);
  }
  nsCOMPtr<nsIEventTarget> mThread;
  nsCOMPtr<nsIFactory> mFactory;
  std::unique_ptr<tw::ScopedContract> mContract;
  nsCOMPtr<nsImapIncomingServer> mServer;
  // These are owning references, so a fake can still be inspected after the server has dropped it
  // from its cache.
  std::vector<nsCOMPtr<FakeProtocol>> made;
};

TEST_F(ImapServerCache, LimitsAreWrittenBack) {
  struct {
    int32_t stored;
    // A stored 0 means the default of 5, a negative number is raised to 1, and positive numbers
    // such as 1 and 7 stay as they are.
    int32_t limit;
  } rows[] = {{0, 5}, {-3, 1}, {1, 1}, {7, 7}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.stored);
    mServer->SetIntValue("max_cached_connections", r.stored);
    int32_t limit = 0;
    mServer->GetMaximumConnectionsNumber(&limit);
    EXPECT_EQ(r.limit, limit);
    // The raw setting is read again because the getter must also have stored the corrected limit:
    // after -3, both the returned and the stored value are 1.
    int32_t stored = 0;
    mServer->GetIntValue("max_cached_connections", &stored);
    EXPECT_EQ(r.limit, stored);
  }
  // Zero, a negative value and 30 all come back as 29 minutes, the same span at which an idle
  // connection is dropped further down.
  for (int32_t minutes : {0, 30, -1}) {
    mServer->SetIntValue("timeout", minutes);
    int32_t value = 0;
    mServer->GetTimeOutLimits(&value);
    EXPECT_EQ(29, value);
  }
}

// With every shipped default preference read, a new IMAP server keeps
// five connections: the shared server branch holds no limit of another
// server type. In a child process, so the other tests run without the
// shipped defaults.
TEST_F(ImapServerCache, ShippedDefaultsGiveFiveConnections) {
  // In this style the child starts the test program anew and runs this test up to the exit
  // statement, so SetUp happens again there and the fixture is complete.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Problems are returned as text instead of asserted, since a failed expectation in the child
  // would not be recorded in the parent. The parent sees just the exit code and what went to
  // stderr.
  auto check = [this]() -> std::string {
    nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (!prefs) return "no preference service";
    int read = 0;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(TW_SOURCE_DIR) + "/defaults/pref")) {
      if (entry.path().extension() != ".js") continue;
      nsCOMPtr<nsILocalFile> file;
      if (NS_FAILED(NS_NewNativeLocalFile(nsCString(entry.path().string()), PR_TRUE, getter_AddRefs(file))) ||
          NS_FAILED(prefs->ReadDefaultPrefFile(file)))
        return "unreadable " + entry.path().string();
      ++read;
    }
    // Guards against a directory with too few files: a limit of 5 would then prove nothing,
    // because an unset or zero limit also yields 5.
    if (read < 2) return "no shipped defaults";
    int32_t limit = 0;
    mServer->GetMaximumConnectionsNumber(&limit);
    if (limit != 5) return "limit " + std::to_string(limit);
    // Six URLs against a limit of five: each of the first five opens a connection since the
    // earlier ones are still busy, and the sixth must wait in the queue.
    nsCOMPtr<nsIImapUrl> urls[6];
    for (auto& url : urls) {
      url = Url("/select>/INBOX");
      if (NS_FAILED(Place(url))) return "not placed";
    }
    if (mServer->CountConnections() != 5 || mServer->CountQueuedUrls() != 1)
      return std::to_string(mServer->CountConnections()) + " connections, " +
             std::to_string(mServer->CountQueuedUrls()) + " queued";
    return "five connections";
  };
  // The child exits with 0 whatever check returned, so the pattern on stderr decides the result.
  // On a mismatch the text, such as "limit 2", shows up in the failure message. Leaving through
  // _exit skips the destructors and exit handlers of the child.
  EXPECT_EXIT(
      {
        std::string result = check();
        fprintf(stderr, "%s\n", result.c_str());
        _exit(0);
      },
      ::testing::ExitedWithCode(0), "^five connections\n");
}

TEST_F(ImapServerCache, OneConnectionQueuesAndPlaysOnTheFreedConnection) {
  mServer->SetMaximumConnectionsNumber(1);
  nsCOMPtr<nsIImapUrl> first = Url("/select>/INBOX"), second = Url("/create>/x");
  ASSERT_EQ(NS_OK, Place(first));
  ASSERT_EQ(1u, made.size());
  EXPECT_EQ(1u, made[0]->loaded.size());
  ASSERT_EQ(NS_OK, Place(second));
  EXPECT_EQ(1u, made.size());
  EXPECT_EQ(1u, mServer->CountQueuedUrls());
  // Clearing busy alone plays nothing. The queue moves when LoadNextQueuedUrl is called with the
  // freed connection, so both steps are needed, in this order.
  made[0]->busy = false;
  PRBool run = PR_FALSE;
  ASSERT_EQ(NS_OK, mServer->LoadNextQueuedUrl(made[0], &run));
  EXPECT_TRUE(run);
  ASSERT_EQ(2u, made[0]->loaded.size());
  // Both sides are nsIURI pointers, so this checks that the very object that was queued is loaded,
  // not an equal copy.
  EXPECT_EQ(nsCOMPtr<nsIURI>(do_QueryInterface(second)), made[0]->loaded[1]);
  EXPECT_EQ(0u, mServer->CountQueuedUrls());
  // An empty queue plays nothing.
  ASSERT_EQ(NS_OK, mServer->LoadNextQueuedUrl(made[0], &run));
  EXPECT_FALSE(run);
}

TEST_F(ImapServerCache, FreeConnectionWithoutAFolderIsPreferred) {
  mServer->SetMaximumConnectionsNumber(2);
  ASSERT_EQ(NS_OK, Place(Url("/select>/Sent")));
  ASSERT_EQ(NS_OK, Place(Url("/select>/Drafts")));
  ASSERT_EQ(2u, made.size());
  made[0]->busy = made[1]->busy = false;
  // The connection without a folder is deliberately the second one: a server that simply took the
  // first free connection would load the URL on made[0] and fail the counts below.
  made[0]->selected = "Sent";
  made[1]->selected = "";
  ASSERT_EQ(NS_OK, Place(Url("/create>/x")));
  EXPECT_EQ(2u, made.size());
  EXPECT_EQ(1u, made[0]->loaded.size());
  EXPECT_EQ(2u, made[1]->loaded.size());
}

TEST_F(ImapServerCache, SelectedStateGetsANewConnectionBelowTheLimit) {
  mServer->SetMaximumConnectionsNumber(3);
  ASSERT_EQ(NS_OK, Place(Url("/create>/x")));
  made[0]->busy = false;
  // A free connection exists, yet with one of three in use the select opens a second instead of
  // taking it over.
  ASSERT_EQ(NS_OK, Place(Url("/select>/Sent")));
  EXPECT_EQ(2u, made.size());
  // A URL for the folder a free connection has selected runs there.
  made[1]->busy = false;
  made[1]->selected = "Sent";
  // The limit would still allow a third connection, so the unchanged count shows that a matching
  // selected folder comes before opening a new one.
  ASSERT_EQ(NS_OK, Place(Url("/expunge>/Sent")));
  EXPECT_EQ(2u, made.size());
  EXPECT_EQ(2u, made[1]->loaded.size());
}

TEST_F(ImapServerCache, IdleConnectionIsDroppedWithoutLogout) {
  mServer->SetMaximumConnectionsNumber(2);
  ASSERT_EQ(NS_OK, Place(Url("/create>/a")));
  ASSERT_EQ(NS_OK, Place(Url("/create>/b")));
  ASSERT_EQ(2u, made.size());
  made[0]->busy = made[1]->busy = false;
  // The two values sit on either side of the limit: exactly 29 minutes idle is dropped, 28 is
  // kept. The check happens while the next URL is being placed, not on a timer.
  made[0]->lastActive = gNow - 29 * kMinute;
  made[1]->lastActive = gNow - 28 * kMinute;
  ASSERT_EQ(NS_OK, Place(Url("/create>/c")));
  EXPECT_TRUE(made[0]->died);
  EXPECT_FALSE(made[0]->diedSafely);
  EXPECT_FALSE(made[1]->died);
  EXPECT_EQ(2u, made[1]->loaded.size());  // the walk went on to the next entry
  EXPECT_EQ(1u, mServer->CountConnections());
}

TEST_F(ImapServerCache, DoomedUrlHearsAborted) {
  mServer->SetMaximumConnectionsNumber(1);
  ASSERT_EQ(NS_OK, Place(Url("/create>/a")));
  nsCOMPtr<Listener> listener = new Listener();
  nsCOMPtr<nsIImapUrl> doomed = Url("/create>/b", listener);
  // Its channel was cancelled while it waited.
  nsCOMPtr<nsIImapMockChannel> channel = new nsImapMockChannel();
  channel->SetURI(nsCOMPtr<nsIURI>(do_QueryInterface(doomed)));
  channel->Cancel(NS_ERROR_ABORT);
  doomed->SetMockChannel(channel);
  // Placing still succeeds although the channel is already cancelled, because the only connection
  // is busy and the URL is just queued. The cancellation takes effect when the queue is played.
  ASSERT_EQ(NS_OK, Place(doomed));
  made[0]->busy = false;
  // Starts as true so that the false expected below must have been written by the call.
  PRBool run = PR_TRUE;
  mServer->LoadNextQueuedUrl(made[0], &run);
  EXPECT_FALSE(run);
  EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), listener->stops);
  EXPECT_EQ(1u, made[0]->loaded.size());
  // The channel was given the URL and the URL the channel; clearing one side undoes that loop
  // before both go out of scope.
  doomed->SetMockChannel(nullptr);
}

TEST_F(ImapServerCache, FailedConnectionEndsEveryQueuedUrlOnce) {
  mServer->SetMaximumConnectionsNumber(1);
  ASSERT_EQ(NS_OK, Place(Url("/select>/INBOX")));
  std::vector<nsCOMPtr<Listener>> listeners;
  for (int i = 0; i < 5; ++i) {
    listeners.push_back(new Listener());
    // The test keeps no reference to the URL, so the queue must keep it alive until its listener
    // has been told.
    ASSERT_EQ(NS_OK, Place(Url("/create>/q", listeners.back())));
  }
  EXPECT_EQ(5u, mServer->CountQueuedUrls());
  // The connection's login was refused: it aborts the queue.
  ASSERT_EQ(NS_OK, mServer->AbortQueuedUrls());
  EXPECT_EQ(0u, mServer->CountQueuedUrls());
  for (const auto& l : listeners) EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), l->stops);
  // Nothing is played afterwards, and nobody hears twice.
  made[0]->busy = false;
  PRBool run = PR_TRUE;
  mServer->LoadNextQueuedUrl(made[0], &run);
  EXPECT_FALSE(run);
  for (const auto& l : listeners) EXPECT_EQ(1u, l->stops.size());
}

TEST_F(ImapServerCache, NoConnectionPossibleEndsAtOnce) {
  nsCOMPtr<Listener> listener = new Listener();
  // The caller gets the error and the listener is told once as well, while nothing is left in the
  // queue to be played later.
  EXPECT_EQ(NS_MSG_ERROR_URL_ABORTED, Place(Url("/create>/x", listener), false));
  EXPECT_EQ(std::vector<nsresult>({NS_MSG_ERROR_URL_ABORTED}), listener->stops);
  EXPECT_EQ(0u, mServer->CountQueuedUrls());
  EXPECT_TRUE(made.empty());
}

TEST_F(ImapServerCache, CloseCachedConnectionsAsksEachToLogOut) {
  mServer->SetMaximumConnectionsNumber(2);
  Place(Url("/create>/a"));
  Place(Url("/create>/b"));
  ASSERT_EQ(2u, made.size());
  mServer->CloseCachedConnections();
  for (const auto& p : made) {
    EXPECT_TRUE(p->died);
    EXPECT_TRUE(p->diedSafely);
  }
  EXPECT_EQ(2u, mServer->CountConnections());  // they leave as their threads end
  // Stands in for the connections leaving by themselves; closing has only asked them to die, and
  // the count falls when each one is removed.
  for (const auto& p : made) mServer->RemoveConnection(p);
  EXPECT_EQ(0u, mServer->CountConnections());
}

TEST_F(ImapServerCache, SocketTypeChangeEndsConnections) {
  Place(Url("/create>/a"));
  ASSERT_EQ(1u, made.size());
  int32_t type = 0;
  mServer->GetSocketType(&type);
  // Writing back the current value must not disturb the connection; only a real change ends it.
  mServer->SetSocketType(type);
  EXPECT_FALSE(made[0]->died);
  // Picks a value that surely differs from the current one: 0 if it is 3, otherwise 3.
  mServer->SetSocketType(type == 3 ? 0 : 3);
  EXPECT_TRUE(made[0]->died);
}

TEST_F(ImapServerCache, SettingsAndTexts) {
  nsString trash;
  mServer->GetTrashFolderName(trash);
  EXPECT_EQ(u"Trash", trash);
  PRUnichar* text = nullptr;
  // No text exists for this number, so the fallback carries the number itself. The returned buffer
  // belongs to the caller, hence the NS_Free.
  ASSERT_EQ(NS_OK, mServer->GetImapStringByID(999999, &text));
  EXPECT_EQ(u"String ID 999999", std::u16string(text));
  NS_Free(text);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mServer->GetDeleteModel(nullptr));
  nsCString type;
  mServer->GetLocalStoreType(type);
  EXPECT_EQ("imap", type);
  mServer->SetIntValue("port", 993);
  // With socket type 3, port 993 is the expected one and stays out of the name, while 1143 is
  // appended to the host.
  mServer->SetSocketType(3);
  nsString pretty;
  mServer->GeneratePrettyName(pretty);
  EXPECT_NE(std::u16string::npos, pretty.find(u"alice@127.0.0.1"));
  EXPECT_EQ(std::u16string::npos, pretty.find(u":993"));
  mServer->SetIntValue("port", 1143);
  mServer->GeneratePrettyName(pretty);
  EXPECT_NE(std::u16string::npos, pretty.find(u"alice@127.0.0.1:1143")) << std::string(pretty.begin(), pretty.end());
}

}  // namespace

namespace {

TEST_F(ImapServerCache, CramMD5OfTheRfcExample) {
  char* digest = nullptr;
  ASSERT_EQ(NS_OK, mServer->CramMD5Hash("<1896.697170952@postoffice.reston.mci.net>", "tanstaaftanstaaf", &digest));
  static const unsigned char kExpected[16] = {0xb9, 0x13, 0xa6, 0x02, 0xc7, 0xed, 0xa7, 0xa4,
                                              0x95, 0xb4, 0xe6, 0xe7, 0x33, 0x4d, 0x38, 0x90};
  // The digest is 16 raw bytes, not hex text, so it is compared by length and not as a string.
  EXPECT_EQ(0, memcmp(kExpected, digest, 16));
  NS_Free(digest);
}

TEST_F(ImapServerCache, CapabilityReachesPreferenceAndHost) {
  // The two bits combine to 0x8020, which must come back unchanged from the preference.
  mServer->SetCapability(0x8000 | 0x20);
  int32_t pref = 0;
  mServer->GetCapabilityPref(&pref);
  EXPECT_EQ(0x8020, pref);
  PRBool aol = PR_FALSE;
  mServer->GetIsAOLServer(&aol);
  EXPECT_TRUE(aol);
  PRBool pfc = PR_TRUE;
  EXPECT_EQ(NS_ERROR_INVALID_ARG, mServer->GetIsPFC(nsCString("x"), nullptr));
  mServer->GetIsPFC(nsCString("certainly not the cabinet"), &pfc);
  EXPECT_FALSE(pfc);
}

}  // namespace

namespace {
// At the limit with every connection on the Inbox, a URL for another
// folder takes a free one of them while another stays there; a single
// Inbox connection is kept for the Inbox and the URL waits for another.
TEST_F(ImapServerCache, InboxConnectionsTakeAUrlWhenNothingElseCan) {
  mServer->SetMaximumConnectionsNumber(2);
  ASSERT_EQ(NS_OK, Place(Url("/select>/INBOX")));
  // The first connection is still busy, so the same folder gets a second connection.
  ASSERT_EQ(NS_OK, Place(Url("/select>/INBOX")));
  ASSERT_EQ(2u, made.size());
  made[0]->busy = false;
  made[0]->selected = "INBOX";
  made[1]->selected = "INBOX";
  nsCOMPtr<Listener> listener = new Listener();
  // Both connections have the Inbox selected and made[0] is free, so it may be taken: made[1]
  // still covers the Inbox. Its loaded count goes from 1 to 2.
  ASSERT_EQ(NS_OK, Place(Url("/rename>/Lists/Work>/Lists/Done", listener)));
  EXPECT_EQ(2u, made[0]->loaded.size());
  EXPECT_EQ(0u, mServer->CountQueuedUrls());
  // One connection on the Inbox, the other busy elsewhere: the URL waits
  // and runs on the other once it is free.
  made[0]->busy = false;
  made[1]->busy = true;
  made[1]->selected = "Sent";
  // Now made[0] is free but the sole Inbox connection, so the URL is queued even though an idle
  // connection exists.
  ASSERT_EQ(NS_OK, Place(Url("/create>/x")));
  EXPECT_EQ(2u, made[0]->loaded.size());
  EXPECT_EQ(1u, mServer->CountQueuedUrls());
  made[1]->busy = false;
  PRBool run = PR_FALSE;
  ASSERT_EQ(NS_OK, mServer->LoadNextQueuedUrl(made[1], &run));
  EXPECT_TRUE(run);
  // Two loads here are the first select and the URL that waited; made[0] staying at two shows it
  // was never borrowed.
  EXPECT_EQ(2u, made[1]->loaded.size());
  EXPECT_EQ(2u, made[0]->loaded.size());
  EXPECT_EQ(2u, made.size());
}
}  // namespace
