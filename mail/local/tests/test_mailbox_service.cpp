// The mailbox service and protocol over small mbox files with known
// offsets: what each operation reads, where it goes and how it ends.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mailbox_test_fakes.h"
#include "nsIChannel.h"
#include "nsICopyMessageStreamListener.h"
#include "nsIDocShell.h"
#include "nsIMsgMessageUrl.h"
#include "nsIStreamConverter.h"
#include "nsIURILoader.h"
#include "nsMailboxService.h"
#include "nsMsgSessionModule.h"
#include "nsMailboxUrl.h"
#include "nsMsgLineBuffer.h"
#include "nsNetUtil.h"

using namespace mailboxtest;

namespace {

// ScopedFake takes one of these class IDs together with the contract ID that callers ask for. The
// values are made up for the tests; what matters is that the four differ, so that two fakes in
// place at once do not share an ID.
const nsCID kAccountManagerCID = {0x2b7e4d10, 0x93a1, 0x4c55, {0x8f, 0x0d, 0x61, 0x2e, 0x7a, 0x45, 0xb9, 0x33}};
const nsCID kDBServiceCID = {0x7c3a9e20, 0x45d2, 0x4e8b, {0x91, 0x6f, 0x0b, 0x3d, 0x28, 0xc7, 0x5e, 0x44}};
const nsCID kConverterCID = {0x3e91d0a4, 0x6b27, 0x4f18, {0xa5, 0x3c, 0x9d, 0x40, 0x1e, 0x77, 0x2c, 0x55}};
const nsCID kURILoaderCID = {0x9b0f6c35, 0x1a84, 0x4d29, {0xb6, 0x4e, 0x2c, 0x51, 0x8f, 0x03, 0x6d, 0x66}};

// Both constants name the same Inbox, once as a folder and once as the start of a message URI.
// User, host and folder must agree with what SetUp gives the account manager; the host's space is
// written %20 here but plain there.
const char kFolderURI[] = "mailbox://nobody@Local%20Folders/Inbox";
const char kBaseURI[] = "mailbox-message://nobody@Local%20Folders/Inbox";

// Puts "[converted]" before what it passes on.
class FakeConverter final : public nsIStreamConverter {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIStreamListener> target;
  // The types asked for last. They outlive the load, so a test can check them after the listener
  // has been let go.
  std::string from, to;
  // True once the mark has been put in. A message may come in several pieces, and without this
  // flag each piece would carry its own mark.
  bool tagged = false;
  NS_IMETHOD Convert(nsIInputStream*, const char*, const char*, nsISupports*, nsIInputStream**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // Begins a conversion: keeps the listener and clears the flag, so one converter object can serve
  // several loads one after another. It must come before the request calls below, since they use
  // target without checking it.
  NS_IMETHOD AsyncConvertData(const char* aFrom, const char* aTo, nsIStreamListener* aListener,
                              nsISupports*) override {
    from = aFrom;
    to = aTo;
    target = aListener;
    tagged = false;
    return NS_OK;
  }
  NS_IMETHOD OnStartRequest(nsIRequest* r, nsISupports* c) override { return target->OnStartRequest(r, c); }
  // The listener is told of the end first and released afterwards, with its answer saved in
  // between. Dropping it keeps a converter that lives on through a whole test from holding the
  // listener of a finished load.
  NS_IMETHOD OnStopRequest(nsIRequest* r, nsISupports* c, nsresult s) override {
    nsresult rv = target->OnStopRequest(r, c, s);
    target = nullptr;
    return rv;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest* r, nsISupports* c, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    nsCString bytes;
    // Takes the piece out of the source stream and hands on a new stream with its own length. A
    // first piece of 10 bytes goes on as 21, because the mark adds 11; the offset is passed on
    // unchanged and so still counts source bytes.
    NS_ReadInputStreamToString(aStream, bytes, aCount);
    if (!tagged) bytes.insert(0, "[converted]");
    tagged = true;
    nsCOMPtr<nsIInputStream> out;
    NS_NewCStringInputStream(getter_AddRefs(out), bytes);
    return target->OnDataAvailable(r, c, out, aOffset, uint32_t(bytes.size()));
  }

 private:
  // Private, so the object can be neither a local variable nor deleted from outside: it goes when
  // its last reference is released. The other fakes here do the same.
  ~FakeConverter() override = default;
};
NS_IMPL_ISUPPORTS(FakeConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver)

class FakeDocShell final : public nsIDocShell {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetInterface(const nsIID&, void**) override { return NS_ERROR_NO_INTERFACE; }
  NS_IMETHOD GetDOMWindow(nsIDOMWindow** r) override { *r = nullptr; return NS_OK; }
  NS_IMETHOD GetWindowType(nsAString&) override { return NS_OK; }
  NS_IMETHOD Stop() override { return NS_OK; }
  NS_IMETHOD GetStopCount(uint32_t* r) override { *r = 0; return NS_OK; }

 private:
  ~FakeDocShell() override = default;
};
// These are the interfaces the shell admits to. nsIStreamListener is not among them, so a caller
// handed this object as a consumer cannot query it for a place to send bytes.
NS_IMPL_ISUPPORTS(FakeDocShell, nsIDocShell, nsIInterfaceRequestor)

class FakeURILoader final : public nsIURILoader {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::pair<std::string, bool>> opened;  // spec, content preferred
  // Not owned and never called through; it is kept just to compare which object was passed as the
  // context.
  nsISupports* lastContext = nullptr;
  // Notes the request and reports success without opening the channel, so no message data flows
  // from here. A channel without a URI is still recorded, with an empty spec, which keeps the
  // number of entries equal to the number of calls.
  NS_IMETHOD OpenURI(nsIChannel* aChannel, PRBool aPreferred, nsIInterfaceRequestor* aContext) override {
    nsCOMPtr<nsIURI> uri;
    aChannel->GetURI(getter_AddRefs(uri));
    nsCString spec;
    if (uri) uri->GetSpec(spec);
    opened.emplace_back(spec, aPreferred != PR_FALSE);
    lastContext = aContext;
    return NS_OK;
  }
  NS_IMETHOD RegisterContentListener(nsIURIContentListener*) override { return NS_OK; }
  NS_IMETHOD UnRegisterContentListener(nsIURIContentListener*) override { return NS_OK; }

 private:
  ~FakeURILoader() override = default;
};
NS_IMPL_ISUPPORTS(FakeURILoader, nsIURILoader)

// A parser that takes the folder's bytes; can be told to fail.
class RecordingParser final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::string data;
  int starts = 0, stops = 0;
  nsresult stopStatus = NS_OK;
  // Two separate ways to fail: this one refuses the bytes when they come, while startResult is the
  // answer given before any byte is offered.
  bool fail = false;
  nsresult startResult = NS_OK;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override {
    starts++;
    return startResult;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult s) override {
    stops++;
    stopStatus = s;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    // Returns before touching the stream, so data stays empty. AFailingParserFailsTheUrl expects
    // this very code as the status of the URL.
    if (fail) return NS_ERROR_OUT_OF_MEMORY;
    nsCString bytes;
    NS_ReadInputStreamToString(aStream, bytes, aCount);
    data += bytes;
    return NS_OK;
  }

 private:
  ~RecordingParser() override = default;
};
NS_IMPL_ISUPPORTS(RecordingParser, nsIStreamListener, nsIRequestObserver)

// A copy listener that also hears where one message ends and the next
// starts; logs every call in order.
class RecordingCopyListener final : public nsIStreamListener, public nsICopyMessageStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> events;
  NS_IMETHOD Init(nsIMsgFolder*, nsICopyMessageListener*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD StartMessage() override { events.push_back("start message"); return NS_OK; }
  NS_IMETHOD EndMessage(nsMsgKey) override { events.push_back("end message"); return NS_OK; }
  // The entry tells whether the object passed is a mailbox URL ("url") or is missing or something
  // else ("none"), and then how the copy ended. A good message thus gives "end copy url ok".
  NS_IMETHOD EndCopy(nsISupports* aUrl, nsresult aStatus) override {
    nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(aUrl);
    events.push_back(std::string("end copy ") + (url ? "url " : "none ") + (NS_SUCCEEDED(aStatus) ? "ok" : "failed"));
    return NS_OK;
  }
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { events.push_back("start request"); return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    events.push_back(std::string("stop request ") + (NS_SUCCEEDED(aStatus) ? "ok" : "failed"));
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports* aContext, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    nsCString bytes;
    NS_ReadInputStreamToString(aStream, bytes, aCount);
    // A value no three-message copy can reach. If the context is not a mailbox URL, the log says
    // "data 99" and the comparison in the test fails visibly.
    uint32_t index = 99;
    nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(aContext);
    if (url) url->GetCurMoveCopyMsgIndex(&index);
    std::string event = "data " + std::to_string(index);
    // Pieces of one message that follow each other directly become one entry, so the log does not
    // depend on how the reads are cut up. Two pieces of message 1 give a single "data 1"; after
    // any other event a new entry is made.
    if (events.empty() || events.back() != event) events.push_back(event);
    return NS_OK;
  }

 private:
  ~RecordingCopyListener() override = default;
};
// Listing nsICopyMessageStreamListener is what lets a caller find StartMessage and EndCopy through
// QueryInterface. RecordingStreamListener does not list it, so copies to that one go without these
// calls.
NS_IMPL_ISUPPORTS(RecordingCopyListener, nsIStreamListener, nsIRequestObserver, nsICopyMessageStreamListener)

struct Message {
  std::string text;
  // Stays 0 until WriteInbox sets it, so URIs must be built after that call.
  nsMsgKey key = 0;
};

// Runs the mailbox service against a fake account manager and a fake database service, with real
// files in a scratch directory. A test usually writes an Inbox, starts an operation, spins the
// event loop until the URL listener hears the end, and then compares bytes and counts.
class MailboxService : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
    // URL listeners are kept by the session's listener manager.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    // Named after the running test, so tests do not read each other's files.
    mDir = ScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    mAccounts = new FakeAccountManager();
    mAccountsFake = std::make_unique<ScopedFake>(kAccountManagerCID, NS_MSGACCOUNTMANAGER_CONTRACTID, mAccounts);
    mAccounts->AddServer("none", "nobody", "Local Folders", mDir.string());
    mDBs = new FakeDBService();
    mDBsFake = std::make_unique<ScopedFake>(kDBServiceCID, NS_MSGDB_SERVICE_CONTRACTID, mDBs);
    mFolder = new FakeFolder();
    mFolder->uri = kFolderURI;
    // The database is found by the path of its mbox file, so this key has to match the directory
    // given to AddServer with "Inbox" added. The service is fetched after this, when both fakes
    // are already in place.
    mDBs->dbs[(mDir / "Inbox").string()] = mFolder->db.get();
    mService = do_GetService(NS_MAILBOXSERVICE_CONTRACTID3);
    // A fatal failure in SetUp makes gtest skip the test body, so the tests can use mService
    // without checking it.
    ASSERT_TRUE(mService);
  }

  // Writes the messages one after another as the Inbox, each keyed by
  // its offset.
  void WriteInbox(std::vector<Message>& aMessages) {
    // The key is taken before the text is added, when the length so far is exactly where the
    // message will start. The texts of ThreeMessages are 57, 62 and 75 bytes long, so their keys
    // are 0, 57 and 119 and the file has 194 bytes.
    std::string all;
    for (auto& m : aMessages) {
      m.key = nsMsgKey(all.size());
      mFolder->AddMessage(m.key, uint32_t(m.text.size()));
      all += m.text;
    }
    WriteFile(mDir / "Inbox", all);
    // Kept so that a test can show afterwards that the file on disk was not changed, or that all
    // of it was delivered.
    mInbox = all;
  }

  // The tail goes after the key: key 57 with "?part=1.2" ends in "Inbox#57?part=1.2". The query is
  // therefore behind the '#', unlike in the mailbox URL made from it.
  std::string Uri(nsMsgKey aKey, const char* aTail = "") {
    return std::string(kBaseURI) + "#" + std::to_string(aKey) + aTail;
  }

  // The path as it must appear in a URL, worked out from mDir at the time of the call, so a test
  // that changes mDir gets the new one. Without esc_AlwaysCopy, a path with nothing to escape
  // would leave the result empty.
  std::string EscapedInbox() {
    nsCString escaped;
    NS_EscapeURL(nsCString((mDir / "Inbox").string()), esc_Directory | esc_Forced | esc_AlwaysCopy, escaped);
    return escaped;
  }

  // A null URI gives an empty string, so a URL that was never made shows up as a failed comparison
  // and not as a crash.
  static std::string Spec(nsIURI* aURI) {
    nsCString spec;
    if (aURI) aURI->GetSpec(spec);
    return spec;
  }

  std::filesystem::path mDir;
  std::string mInbox;
  // Members are destroyed in reverse order: the service reference goes first, and each ScopedFake
  // goes before this fixture's reference to the fake it put in place. Keep each fake declared
  // ahead of its ScopedFake.
  nsRefPtr<FakeAccountManager> mAccounts;
  std::unique_ptr<ScopedFake> mAccountsFake;
  nsRefPtr<FakeDBService> mDBs;
  std::unique_ptr<ScopedFake> mDBsFake;
  nsRefPtr<FakeFolder> mFolder;
  nsCOMPtr<nsIMsgMessageService> mService;
};

// Three kinds of line end, one for each message: plain LF; CRLF with a lone CR inside a body line;
// and LF with nothing after the last line. The third also makes the end of the message the end of
// the file.
std::vector<Message> ThreeMessages() {
  return {{"From - Mon Jan  5 10:00:00 2026\nSubject: one\n\nfirst body\n"},
          {"From - Mon Jan  5 10:01:00 2026\r\nSubject: two\r\n\r\nsecond\rbody\r\n"},
          {"From - Mon Jan  5 10:02:00 2026\nSubject: three\n\nthird\nlast line without end"}};
}

TEST_F(MailboxService, DisplayReadsExactlyTheMessage) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // Fresh listeners for each message, so the counts of one start and one stop belong to that load
  // alone.
  for (const auto& m : msgs) {
    nsRefPtr<RecordingStreamListener> consumer = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->DisplayMessage(Uri(m.key).c_str(), consumer, nullptr, urlListener, "UTF-8",
                                              getter_AddRefs(url)));
    EXPECT_EQ("mailbox://" + EscapedInbox() + "?number=" + std::to_string(m.key), Spec(url));
    ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
    // Both ends of the range matter. The second message is bytes 57 to 118: one byte more would
    // take the 'F' of the next envelope line, and one less would lose its final LF.
    EXPECT_EQ(m.text, consumer->data);
    EXPECT_EQ(1, consumer->starts);
    EXPECT_EQ(1, consumer->stops);
    EXPECT_EQ(NS_OK, urlListener->status);
    EXPECT_EQ(1, urlListener->started);
    nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(url);
    nsCString charset;
    i18n->GetCharsetOverRide(charset);
    EXPECT_EQ("UTF-8", charset);
    nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
    nsCString original;
    msgUrl->GetOriginalSpec(original);
    EXPECT_EQ(Uri(m.key), original);
  }
  // Displaying must leave the mbox as it was, down to the byte.
  EXPECT_EQ(mInbox, ReadFile(mDir / "Inbox"));
}

TEST_F(MailboxService, AUrlGivenAnotherFileReadsThatFile) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // A file of the same length with other bytes, in a folder with a space
  // and a non-ASCII letter in its name.
  std::filesystem::create_directories(mDir / "Old \xc3\xa9");
  std::string other(mInbox.size(), 'x');
  // The letters run in a cycle of 26, so a read that starts a little off gives other text. From
  // offset 57 the first letter must be 'f', since 57 % 26 is 5.
  for (size_t i = 0; i < other.size(); i++) other[i] = char('a' + i % 26);
  WriteFile(mDir / "Old \xc3\xa9" / "Inbox", other);
  const Message& m = msgs[1];
  struct Case {
    const char* name;
    bool moved;
  };
  for (const Case& c : {Case{"same file", false}, Case{"file path set afterwards", true}}) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->GetUrlForUri(Uri(m.key).c_str(), getter_AddRefs(url), nullptr));
    nsCOMPtr<nsIURL> asUrl = do_QueryInterface(url);
    nsCOMPtr<nsIMailboxUrl> mailboxUrl = do_QueryInterface(url);
    ASSERT_TRUE(asUrl && mailboxUrl);
    // With the size set by hand, both cases ask for the same range, 62 bytes from offset 57. As
    // the two files are equally long, the range exists in either, and just the bytes tell which
    // one was read.
    mailboxUrl->SetMessageSize(uint32_t(m.text.size()));
    if (c.moved) {
      nsCString escaped;
      NS_EscapeURL(nsCString((mDir / "Old \xc3\xa9" / "Inbox").string()), esc_Directory | esc_Forced | esc_AlwaysCopy,
                   escaped);
      // Replaces the path and leaves the query alone, so "number=57" still says where to start.
      ASSERT_EQ(NS_OK, asUrl->SetFilePath(escaped));
    }
    nsCOMPtr<nsIMsgMessageFetchPartService> parts = do_QueryInterface(mService);
    ASSERT_TRUE(parts);
    nsRefPtr<RecordingStreamListener> consumer = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
    ASSERT_EQ(NS_OK, parts->FetchMimePart(url, nullptr, consumer, nullptr, urlListener, nullptr));
    ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
    EXPECT_EQ(NS_OK, urlListener->status);
    // The protocol reads the file the URL names now, not the one it was
    // made with.
    EXPECT_EQ(c.moved ? other.substr(m.key, m.text.size()) : m.text, consumer->data);
  }
}

TEST_F(MailboxService, ThreeMessageCopyIsOneUrl) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // Not in file order: each range follows its key.
  const nsMsgKey keys[] = {msgs[2].key, msgs[0].key, msgs[1].key};
  nsRefPtr<RecordingStreamListener> copyListener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  // PR_FALSE asks for a copy and not a move, which the URL type is checked for below. The one URL
  // handles all three keys, so each listener hears a single start and a single stop.
  ASSERT_EQ(NS_OK, mService->CopyMessages(3, keys, mFolder, copyListener, PR_FALSE, urlListener, nullptr,
                                          getter_AddRefs(url)));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  EXPECT_EQ(1, urlListener->started);
  EXPECT_EQ(1, urlListener->stopped);
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ(1, copyListener->starts);
  EXPECT_EQ(1, copyListener->stops);
  ASSERT_EQ(3u, copyListener->pieces.size());
  // Maps the place in the copy to the message written: (i + 2) % 3 gives 2, 0, 1 for i = 0, 1, 2,
  // the order of keys. The first half of each piece is the index the URL gave while the bytes came
  // in.
  for (uint32_t i = 0; i < 3; i++) {
    EXPECT_EQ(i, copyListener->pieces[i].first);
    EXPECT_EQ(msgs[(i + 2) % 3].text, copyListener->pieces[i].second) << i;
  }
  nsCOMPtr<nsIMailboxUrl> mailboxUrl = do_QueryInterface(url);
  // The index starts at 0 and is not moved past the end: after three messages it stays at 2, the
  // last one copied.
  uint32_t index = 0;
  mailboxUrl->GetCurMoveCopyMsgIndex(&index);
  EXPECT_EQ(2u, index);
  PRBool copy = PR_FALSE;
  nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(url))->IsUrlType(0, &copy);
  EXPECT_TRUE(copy);
  // The URL names the message being copied.
  nsCString uri;
  nsCOMPtr<nsIMsgMessageUrl>(do_QueryInterface(url))->GetUri(uri);
  EXPECT_EQ(Uri(msgs[1].key), uri);
}

TEST_F(MailboxService, CopyListenerHearsEachMessageEnd) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  const nsMsgKey keys[] = {msgs[0].key, msgs[1].key, msgs[2].key};
  nsRefPtr<RecordingCopyListener> copyListener = new RecordingCopyListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, mService->CopyMessages(3, keys, mFolder, copyListener, PR_TRUE, urlListener, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  // The first message has no "start message" and the last has no "end copy", as the start and stop
  // of the request mark those two ends. Three messages therefore give two pairs in between. A
  // listener that counts messages by one kind of call alone would be one short.
  EXPECT_EQ((std::vector<std::string>{"start request", "data 0", "end copy url ok", "start message", "data 1",
                                      "end copy url ok", "start message", "data 2", "stop request ok"}),
            copyListener->events);
}

TEST_F(MailboxService, ACopyMissingAMessageFails) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // The middle key has no message and lies far beyond the 194 bytes of the file. Being in the
  // middle, it shows both that the message before it is delivered and that the one after it is
  // not.
  const nsMsgKey keys[] = {msgs[0].key, 999999, msgs[2].key};
  nsRefPtr<RecordingStreamListener> copyListener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, mService->CopyMessages(3, keys, mFolder, copyListener, PR_FALSE, urlListener, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  // CopyMessages itself returned NS_OK, because the missing message is met while the copy runs.
  // The failure must reach the URL listener and the stream listener alike, or a caller could take
  // a partial copy for a full one.
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  EXPECT_TRUE(NS_FAILED(copyListener->stopStatus));
  ASSERT_EQ(1u, copyListener->pieces.size());
  EXPECT_EQ(msgs[0].text, copyListener->pieces[0].second);
}

TEST_F(MailboxService, AStoppedWindowEndsACopyAfterTheMessage) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsRefPtr<FakeWindow> window = new FakeWindow();
  // Set before the copy begins, yet the first message still arrives whole. The stop takes effect
  // between messages, so the target is not left with half of one.
  window->stopped = true;
  const nsMsgKey keys[] = {msgs[0].key, msgs[1].key, msgs[2].key};
  nsRefPtr<RecordingStreamListener> copyListener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, mService->CopyMessages(3, keys, mFolder, copyListener, PR_TRUE, urlListener, window, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  ASSERT_EQ(1u, copyListener->pieces.size());
  EXPECT_EQ(msgs[0].text, copyListener->pieces[0].second);
  // The listener still hears the end, and hears it once, so it can close what it opened at the
  // start.
  EXPECT_EQ(1, copyListener->stops);
}

TEST_F(MailboxService, CopyMessagesNeedsAFolder) {
  // No Inbox is written, as the call is refused for its null folder before any message is needed.
  const nsMsgKey keys[] = {0};
  nsRefPtr<RecordingStreamListener> copyListener = new RecordingStreamListener();
  EXPECT_EQ(NS_ERROR_INVALID_ARG,
            mService->CopyMessages(1, keys, nullptr, copyListener, PR_FALSE, nullptr, nullptr, nullptr));
}

TEST_F(MailboxService, MoveOfOneMessage) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsRefPtr<RecordingStreamListener> copyListener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->CopyMessage(Uri(msgs[1].key).c_str(), copyListener, PR_TRUE, urlListener, nullptr,
                                         getter_AddRefs(url)));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  EXPECT_EQ(msgs[1].text, copyListener->data);
  PRBool move = PR_FALSE;
  // Type 1 answers for a move here, where ThreeMessageCopyIsOneUrl asks for type 0 after a copy.
  // The test looks at the bytes and the URL type, not at any removal from the Inbox.
  nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(url))->IsUrlType(1, &move);
  EXPECT_TRUE(move);
}

TEST_F(MailboxService, SaveWithAndWithoutEnvelope) {
  std::string bigLine(kMaxLineLength + 10, 'x');
  std::vector<Message> msgs = ThreeMessages();
  msgs.push_back({"From - Mon Jan  5 10:03:00 2026\nSubject: big\n\n" + bigLine + "\nafter\n"});
  WriteInbox(msgs);
  // The envelope flag keeps or drops the leading "From - " line, and crlf picks the line end
  // written, whatever the mbox holds. The first message is 57 bytes as stored, 25 without its
  // envelope line, and 61 with the envelope and CRLF, one byte more for each of its 4 lines.
  struct Case {
    size_t msg;
    bool envelope;
    bool crlf;
    std::string expected;
  } cases[] = {
      {0, false, false, "Subject: one\n\nfirst body\n"},
      {0, true, false, "From - Mon Jan  5 10:00:00 2026\nSubject: one\n\nfirst body\n"},
      {0, true, true, "From - Mon Jan  5 10:00:00 2026\r\nSubject: one\r\n\r\nfirst body\r\n"},
      {0, false, true, "Subject: one\r\n\r\nfirst body\r\n"},
      // A lone CR inside a line is part of the line.
      {1, false, false, "Subject: two\n\nsecond\rbody\n"},
      {1, true, true, "From - Mon Jan  5 10:01:00 2026\r\nSubject: two\r\n\r\nsecond\rbody\r\n"},
      // The last line of the file has no line end: it is kept all the same.
      {2, false, false, "Subject: three\n\nthird\nlast line without end"},
      {2, true, true, "From - Mon Jan  5 10:02:00 2026\r\nSubject: three\r\n\r\nthird\r\nlast line without end"},
      // A line longer than any line buffer.
      {3, false, false, "Subject: big\n\n" + bigLine + "\nafter\n"},
      {3, false, true, "Subject: big\r\n\r\n" + bigLine + "\r\nafter\r\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case writes a file of its own, so nothing left by an earlier one can be mistaken for
    // output. n has already moved on when the checks print it: a message with 1 belongs to the
    // first case.
    auto out = mDir / ("saved" + std::to_string(n++) + ".eml");
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(out.string()), PR_TRUE, getter_AddRefs(file));
    nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->SaveMessageToDisk(Uri(msgs[c.msg].key).c_str(), file, c.envelope, urlListener,
                                                 getter_AddRefs(url), c.crlf, nullptr));
    ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }, 20000)) << n;
    EXPECT_EQ(NS_OK, urlListener->status) << n;
    std::string saved = ReadFile(out);
    EXPECT_EQ(c.expected.size(), saved.size()) << n;
    // Compared as a plain condition because EXPECT_EQ would print both texts on failure, and the
    // big message has a line longer than kMaxLineLength. The size check before it gives the short
    // hint.
    EXPECT_TRUE(c.expected == saved) << n;
    struct stat st;
    ASSERT_EQ(0, stat(out.c_str(), &st));
    // The saved mail may be read and written by its owner and nobody else. The mask leaves out the
    // file type bits that stat returns with the mode.
    EXPECT_EQ(0600u, st.st_mode & 0777u) << n;
  }
  EXPECT_EQ(mInbox, ReadFile(mDir / "Inbox"));
}

// A save that cannot write is not reported as done.
TEST_F(MailboxService, AFailedSaveFailsTheUrl) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString("/dev/full"), PR_TRUE, getter_AddRefs(file));
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  // Opening works; every write fails (no space left).
  ASSERT_EQ(NS_OK, mService->SaveMessageToDisk(Uri(msgs[0].key).c_str(), file, PR_TRUE, urlListener, nullptr,
                                               PR_FALSE, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  EXPECT_TRUE(NS_FAILED(urlListener->status));
  // A write error and the end of the read must not each end the URL: the listener hears one stop,
  // with the failure.
  EXPECT_EQ(1, urlListener->stopped);
}

TEST_F(MailboxService, ParseFeedsTheWholeFileToTheParser) {
  std::vector<Message> msgs = ThreeMessages();
  // A body this long makes it likely that the file comes in several pieces. The parser joins
  // whatever it is given, so the check holds however the reads are cut.
  msgs.push_back({"From - Mon Jan  5 10:03:00 2026\nSubject: big\n\n" + std::string(100000, 'y') + "\n"});
  // A directory name that needs escaping.
  mDir = mDir / "My Mail #1;a?b";
  // Has to follow the change of mDir, because the Inbox is written to the directory mDir names at
  // that moment.
  WriteInbox(msgs);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((mDir / "Inbox").string()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMailboxService> mailbox = do_QueryInterface(mService);
  nsRefPtr<RecordingParser> parser = new RecordingParser();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mailbox->ParseMailbox(nullptr, file, parser, urlListener, getter_AddRefs(url)));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  EXPECT_EQ(NS_OK, urlListener->status);
  EXPECT_EQ(1, parser->starts);
  EXPECT_EQ(1, parser->stops);
  EXPECT_EQ(NS_OK, parser->stopStatus);
  EXPECT_TRUE(mInbox == parser->data);
  PRBool updating = PR_FALSE;
  nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(url))->GetUpdatingFolder(&updating);
  EXPECT_TRUE(updating);
  // Starts at a value the test does not expect, so a getter that leaves it alone is noticed.
  nsMailboxAction action = -1;
  nsCOMPtr<nsIMailboxUrl>(do_QueryInterface(url))->GetMailboxAction(&action);
  EXPECT_EQ(nsIMailboxUrl::ActionParseMailbox, action);
  // Left bare, the '#' in the directory name would begin a fragment and cut the path off after "My
  // Mail ". The '?' is not searched for, since a URL may rightly hold one before its query.
  EXPECT_EQ(std::string::npos, Spec(url).find(' '));
  EXPECT_EQ(std::string::npos, Spec(url).find('#'));
  EXPECT_EQ(std::string::npos, Spec(url).find(';'));
}

TEST_F(MailboxService, AFailingParserFailsTheUrl) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((mDir / "Inbox").string()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMailboxService> mailbox = do_QueryInterface(mService);
  nsRefPtr<RecordingParser> parser = new RecordingParser();
  parser->fail = true;
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, mailbox->ParseMailbox(nullptr, file, parser, urlListener, nullptr));
  // Waits for both ends, as the test does not rely on which of the two listeners hears first.
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0 && parser->stops > 0; }));
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, urlListener->status);
  EXPECT_EQ(1, urlListener->stopped);
  // The parser hears the end too (it holds the folder's lock until then).
  EXPECT_EQ(1, parser->stops);
  // Any failure will do for the parser, while the URL must carry the parser's own code.
  EXPECT_TRUE(NS_FAILED(parser->stopStatus));
}

// A parser that refuses the folder at the start: nothing is read, and its
// reason is the URL's.
TEST_F(MailboxService, AParserRefusingTheFolderStopsTheRead) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((mDir / "Inbox").string()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIMailboxService> mailbox = do_QueryInterface(mService);
  // The top bit makes this a failure code. It differs from the code the parser gives for refused
  // bytes, so finding it on the URL proves that it came from OnStartRequest.
  const nsresult kRefused = nsresult(0x80550099);
  nsRefPtr<RecordingParser> parser = new RecordingParser();
  parser->startResult = kRefused;
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, mailbox->ParseMailbox(nullptr, file, parser, urlListener, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0 && parser->stops > 0; }));
  EXPECT_EQ(kRefused, urlListener->status);
  EXPECT_EQ(1, urlListener->stopped);
  EXPECT_EQ(1, parser->stops);
  EXPECT_EQ(kRefused, parser->stopStatus);
  // A refusal at the start must come before the first piece. Since fail is off here, bytes offered
  // by mistake would be stored and seen.
  EXPECT_TRUE(parser->data.empty());
}

TEST_F(MailboxService, UrlForms) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // Number is the offset of the second message, 57. A tail on the message URI moves behind it:
  // "#57?part=1.2&type=image/png" becomes "?number=57&part=1.2&type=image/png".
  std::string base = "mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[1].key);
  struct Case {
    std::string uri;
    std::string spec;
    nsMailboxAction action;
  } cases[] = {
      {Uri(msgs[1].key), base, nsIMailboxUrl::ActionDisplayMessage},
      {Uri(msgs[1].key, "?part=1.2&type=image/png"), base + "&part=1.2&type=image/png",
       nsIMailboxUrl::ActionDisplayMessage},
      {Uri(msgs[1].key, "?header=quotebody"), base + "&header=quotebody", nsIMailboxUrl::ActionDisplayMessage},
      // Taken as they stand.
      {"mailbox:///some/file?number=12&part=1", "mailbox:///some/file?number=12&part=1",
       nsIMailboxUrl::ActionFetchPart},
      {"mailbox:///some/file?number=12&type=application/x-message-display",
       "mailbox:///some/file?number=12&type=application/x-message-display", nsIMailboxUrl::ActionDisplayMessage},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->GetUrlForUri(c.uri.c_str(), getter_AddRefs(url), nullptr)) << c.uri;
    EXPECT_EQ(c.spec, Spec(url)) << c.uri;
    nsMailboxAction action = -1;
    nsCOMPtr<nsIMailboxUrl>(do_QueryInterface(url))->GetMailboxAction(&action);
    // The same part query leads to different actions. On a message URI the action stays display;
    // on a ready-made mailbox URL "part=" makes it a part fetch, while the message display type
    // makes it a display.
    EXPECT_EQ(c.action, action) << c.uri;
  }
  nsCOMPtr<nsIURI> url;
  // SetUp adds no server named Nowhere, so there is no directory to build a path from. The second
  // URI names a known folder but has no "#key", so it does not say which message is meant.
  EXPECT_TRUE(NS_FAILED(mService->GetUrlForUri("mailbox-message://nobody@Nowhere/Inbox#0", getter_AddRefs(url),
                                               nullptr)));
  EXPECT_TRUE(NS_FAILED(mService->GetUrlForUri("mailbox-message://nobody@Local%20Folders/Inbox",
                                               getter_AddRefs(url), nullptr)));
}

TEST_F(MailboxService, PrintingAndStreamingHeaders) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  std::string base = "mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[0].key);
  nsRefPtr<RecordingStreamListener> consumer = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->DisplayMessageForPrinting(Uri(msgs[0].key, "?part=1").c_str(), consumer, nullptr,
                                                       urlListener, nullptr, getter_AddRefs(url)));
  // The "?part=1" of the URI is gone: printing puts its own header query in place of the tail. The
  // bytes read are still those of the whole message.
  EXPECT_EQ(base + "&header=print", Spec(url));
  ASSERT_TRUE(SpinUntil([&] { return urlListener->stopped > 0; }));
  EXPECT_EQ(msgs[0].text, consumer->data);
  // Printing is for that call only.
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(Uri(msgs[0].key).c_str(), getter_AddRefs(url), nullptr));
  EXPECT_EQ(base, Spec(url));

  struct Case {
    std::string uri;
    const char* header;
    std::string spec;
  } cases[] = {
      {Uri(msgs[0].key), "quotebody", base + "&header=quotebody"},
      {Uri(msgs[0].key, "?part=1.1"), "quotebody", base + "&part=1.1&header=quotebody"},
      {Uri(msgs[0].key), "", base},
  };
  // The header argument is added after whatever query the URI already has, and an empty one adds
  // nothing, not even a bare "&header=".
  for (const auto& c : cases) {
    nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    ASSERT_EQ(NS_OK, mService->StreamMessage(c.uri.c_str(), listener, nullptr, done, PR_FALSE, c.header,
                                             getter_AddRefs(url)));
    EXPECT_EQ(c.spec, Spec(url)) << c.uri;
    ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; }));
    EXPECT_EQ(msgs[0].text, listener->data) << c.uri;
  }
}

TEST_F(MailboxService, FilterAttachAndPartsGoThroughTheConverter) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // One converter serves all the cases, which works because AsyncConvertData sets it up afresh
  // each time. It is held by this test, so its from and to can be read after the loads.
  nsRefPtr<FakeConverter> converter = new FakeConverter();
  // The contract ID spells out both types, so the fake is found just for this pair. It is in place
  // until the test ends.
  ScopedFake fake(kConverterCID, NS_ISTREAMCONVERTER_KEY "?from=message/rfc822&to=*/*", converter);
  struct Case {
    std::string tail;
    bool converted;
  } cases[] = {
      {"?header=filter", true}, {"?header=attach", true}, {"?header=quotebody", false}, {"", false},
  };
  for (const auto& c : cases) {
    nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    ASSERT_EQ(NS_OK, mService->DisplayMessage(Uri(msgs[2].key, c.tail.c_str()).c_str(), listener, nullptr, done,
                                              nullptr, nullptr));
    ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; })) << c.tail;
    // The mark in front shows which loads went through the converter. The text behind it must be
    // whole in both cases, so conversion changes the route and not the range read.
    EXPECT_EQ((c.converted ? "[converted]" : "") + msgs[2].text, listener->data) << c.tail;
    EXPECT_EQ(1, listener->stops) << c.tail;
  }
  EXPECT_EQ("message/rfc822", converter->from);
  EXPECT_EQ("*/*", converter->to);

  // A part is always converted.
  nsCOMPtr<nsIURI> partUrl;
  std::string partSpec = "mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[2].key) + "&part=1";
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(partSpec.c_str(), getter_AddRefs(partUrl), nullptr));
  nsCOMPtr<nsIMsgMessageFetchPartService> parts = do_QueryInterface(mService);
  nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, parts->FetchMimePart(partUrl, Uri(msgs[2].key).c_str(), listener, nullptr, done,
                                        getter_AddRefs(url)));
  // The URL passed in is the one that runs and comes back, not a copy, so listeners and settings
  // on it stay in force.
  EXPECT_EQ(partUrl.get(), url.get());
  ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; }));
  EXPECT_EQ("[converted]" + msgs[2].text, listener->data);
}

TEST_F(MailboxService, MessageFilesFromDisk) {
  // Has no "From - " line: a message file is not an mbox, and all of it, from offset 0, is the
  // message.
  std::string eml = "From: a@example.org\nSubject: file\n\nfrom disk\n";
  WriteFile(mDir / "saved.eml", eml);
  std::string fileUrl = "file://" + (mDir / "saved.eml").string();
  for (std::string uri : {fileUrl, fileUrl + "?type=application/x-message-display"}) {
    nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
    nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->DisplayMessage(uri.c_str(), listener, nullptr, done, nullptr, getter_AddRefs(url)));
    std::string spec = Spec(url);
    EXPECT_EQ("mailbox:" + uri.substr(5) + (uri.find('?') == std::string::npos ? "?" : "&") + "number=0", spec);
    uint32_t size = 0;
    nsCOMPtr<nsIMailboxUrl>(do_QueryInterface(url))->GetMessageSize(&size);
    // No header was added for this file, so the size has to come from the file itself.
    EXPECT_EQ(eml.size(), size);
    ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; })) << uri;
    EXPECT_EQ(eml, listener->data) << uri;
  }

  // A display-type URL: the marker goes, the rest is the URL.
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  std::string spec = "mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[1].key);
  nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
  nsCOMPtr<nsIURI> url;
  // Here the display type is taken out of the spec, while the file URLs above keep theirs.
  ASSERT_EQ(NS_OK, mService->DisplayMessage((spec + "&type=application/x-message-display").c_str(), listener,
                                            nullptr, done, nullptr, getter_AddRefs(url)));
  EXPECT_EQ(spec, Spec(url));
  ASSERT_TRUE(SpinUntil([&] { return done->stopped > 0; }));
  EXPECT_EQ(msgs[1].text, listener->data);
}

TEST_F(MailboxService, AttachmentsIntoADocShell) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsRefPtr<FakeURILoader> loader = new FakeURILoader();
  ScopedFake fake(kURILoaderCID, NS_URI_LOADER_CONTRACTID, loader);
  nsRefPtr<FakeDocShell> docShell = new FakeDocShell();
  std::string part = "mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[0].key) + "&part=1.2";
  ASSERT_EQ(NS_OK, mService->OpenAttachment("image/png", "a.png", part.c_str(), Uri(msgs[0].key).c_str(), docShell,
                                            nullptr, nullptr));
  // No spinning is needed: the loader is called before OpenAttachment returns. As the fake opens
  // nothing, the recorded spec is all there is to check.
  ASSERT_EQ(1u, loader->opened.size());
  EXPECT_EQ(part + "&type=image/png&filename=a.png", loader->opened[0].first);
  EXPECT_TRUE(loader->opened[0].second);
  // Cast to the type OpenURI takes, so both sides of the comparison reach nsISupports by the same
  // base.
  EXPECT_EQ(static_cast<nsIInterfaceRequestor*>(docShell.get()), loader->lastContext);

  // A message shown in a document shell goes there too.
  ASSERT_EQ(NS_OK, mService->DisplayMessage(Uri(msgs[0].key).c_str(), docShell, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(2u, loader->opened.size());
  // The plain message URL goes to the loader, without the type and file name that the attachment
  // had.
  EXPECT_EQ("mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[0].key), loader->opened[1].first);
}

// A URL made from a file path names its message by the folder that file is.
TEST_F(MailboxService, MessageUriOfAUrlWithoutOne) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  WriteFile(mDir / "Archive.sbd" / "2026", msgs[0].text);
  // The path is turned back into a folder by way of the server's directory. "Archive.sbd" holds
  // the subfolders of Archive, so "Archive.sbd/2026" gives "Archive/2026". The last path lies
  // outside that directory and belongs to no folder.
  struct Case {
    std::string spec;
    nsresult rv;
    std::string uri;
  } cases[] = {
      {"mailbox://" + EscapedInbox() + "?number=" + std::to_string(msgs[2].key), NS_OK, Uri(msgs[2].key)},
      {"mailbox://" + (mDir / "Archive.sbd" / "2026").string() + "?number=0", NS_OK,
       "mailbox-message://nobody@Local%20Folders/Archive/2026#0"},
      {"mailbox:///elsewhere/Inbox?number=0", NS_ERROR_FAILURE, ""},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->GetUrlForUri(c.spec.c_str(), getter_AddRefs(url), nullptr));
    nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(url);
    nsCString uri;
    nsresult rv = msgUrl->GetUri(uri);
    // Compares success with success and failure with failure, so the exact code in the table does
    // not count. On failure the URI must also stay empty.
    EXPECT_EQ(NS_SUCCEEDED(c.rv), NS_SUCCEEDED(rv)) << c.spec;
    EXPECT_EQ(c.uri, uri) << c.spec;
  }
}

// Nothing to read: the call fails and no listener hears of a start it
// would wait for the end of.
TEST_F(MailboxService, UrlsWithoutAFileFailAtOnce) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
  nsRefPtr<RecordingUrlListener> done = new RecordingUrlListener();
  EXPECT_TRUE(NS_FAILED(mService->DisplayMessage("mailbox-message://nobody@Local%20Folders/Missing#0", listener,
                                                 nullptr, done, nullptr, nullptr)));
  nsCOMPtr<nsIURI> url;
  // Making the URL works even without a path; the failure is due when it is run, which is what the
  // next check needs.
  ASSERT_EQ(NS_OK, mService->GetUrlForUri("mailbox:///?number=0&part=1", getter_AddRefs(url), nullptr));
  nsCOMPtr<nsIMsgMessageFetchPartService> parts = do_QueryInterface(mService);
  EXPECT_TRUE(NS_FAILED(parts->FetchMimePart(url, "x", listener, nullptr, done, nullptr)));
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((mDir / "Missing").string()), PR_TRUE, getter_AddRefs(file));
  nsRefPtr<RecordingParser> parser = new RecordingParser();
  nsCOMPtr<nsIMailboxService> mailbox = do_QueryInterface(mService);
  EXPECT_TRUE(NS_FAILED(mailbox->ParseMailbox(nullptr, file, parser, done, nullptr)));
  // The condition never holds, so this just runs the event loop for a while. It gives a late
  // notice the chance to arrive, without which the zero counts below would prove little.
  SpinUntil([] { return false; }, 50);
  EXPECT_EQ(0, done->started);
  EXPECT_EQ(0, done->stopped);
  EXPECT_EQ(0, listener->starts);
  EXPECT_EQ(0, parser->starts);
}

TEST_F(MailboxService, HeadersOfMessageUris) {
  auto msgs = ThreeMessages();
  WriteInbox(msgs);
  // Gives the folder its URI before any lookup, as the end of this test needs to get this very
  // object back.
  ASSERT_EQ(NS_OK, mFolder->Init(kFolderURI));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, mService->MessageURIToMsgHdr(Uri(msgs[2].key).c_str(), getter_AddRefs(hdr)));
  // The message looked up has key 119, so a key that is not filled in stays 0 and is noticed.
  nsMsgKey key = 0;
  hdr->GetMessageKey(&key);
  EXPECT_EQ(msgs[2].key, key);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mService->MessageURIToMsgHdr(nullptr, getter_AddRefs(hdr)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mService->MessageURIToMsgHdr(Uri(0).c_str(), nullptr));
  // A folder without "#key" is a failed lookup, told apart from the null pointer errors for a
  // missing argument.
  EXPECT_EQ(NS_ERROR_FAILURE, mService->MessageURIToMsgHdr(kBaseURI, getter_AddRefs(hdr)));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, mService->Search(nullptr, nullptr, nullptr, "x"));

  // The URL's folder is the folder of its message's header.
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(Uri(msgs[1].key).c_str(), getter_AddRefs(url), nullptr));
  nsCOMPtr<nsIMsgFolder> folder;
  ASSERT_EQ(NS_OK, nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(url))->GetFolder(getter_AddRefs(folder)));
  // Compares identity, not just the URI: the folder must be the same object that holds the header.
  EXPECT_EQ(static_cast<nsIMsgFolder*>(mFolder.get()), folder.get());
}

}  // namespace
