// The IMAP message service: message URIs resolved to their folder and key,
// the fetch URL each operation builds and the action it runs, a display
// served from the memory cache through the MIME converter, and attachment
// names that cannot add options of their own.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsICacheService.h"
#include "nsIImapProtocol.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIImapMessageSink.h"
#include "nsIMsgDBHdr.h"
#include "nsIRDFNode.h"
#include "nsIRDFService.h"
#include "nsMemory.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIImapService.h"
#include "nsIThread.h"
#include "nsThreadUtils.h"
#include "nsIMsgMessageService.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrompt.h"
#include "nsIWindowWatcher.h"
#include "nsIMessengerWindowService.h"
#include "nsIMsgMessageFetchPartService.h"
#include "nsIURILoader.h"
#include "nsIMsgAccountManager.h"
#include "nsIImapServerSink.h"
#include "nsIImapIncomingServer.h"
#include "nsIChannel.h"
#include "nsIIOService.h"
#include "nsIPrefService.h"
#include "nsIStreamListener.h"
#include "imap_fake_protocol.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapMockChannel.h"
#include "nsImapModule.h"
#include "nsImapService.h"
#include "nsImapUrl.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsScopedContract.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"

namespace {


// Puts a fake protocol in place of the real connection and gives it mSpecs to record the URL texts
// it is asked to run. A test reads from that list which way a message came: an empty list means
// the cache or the offline store served it, an entry means a connection was asked.
class ImapMessageService : public ::testing::Test {
 protected:
  // A fatal failure in here makes gtest skip the test body, so the tests can use mInbox and
  // mService without checking them.
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterImapModule());
    ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    // The account manager, for the servers links and URIs name.
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    static const nsCID kProtocolCID = NS_IMAPPROTOCOL_CID;
    // Makes a new fake for each request, and they all write to the one mSpecs. The lambda keeps
    // the fixture's address, so the factory must not be used after the fixture is gone.
    mFactory = new tw::TestFactory([this](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<FakeImapProtocol> p = new FakeImapProtocol();
      p->takesAll = true;
      p->specs = &mSpecs;
      // QueryInterface adds the caller's reference before p drops its own at the end of the scope,
      // so the fake survives the return.
      return p->QueryInterface(aIID, aResult);
    });
    mContract = std::make_unique<tw::ScopedContract>(kProtocolCID, "@zoduvid.ezu/test/imap-protocol;1", mFactory);
    // The fixture is built anew for each test but this counter goes on, so the first test gets
    // "msgsvc1.test" and the next "msgsvc2.test". Cache entries and folder URIs contain the host,
    // and a repeated name could find those of an earlier test.
    static int serial = 0;
    mHost = "msgsvc" + std::to_string(++serial) + ".test";
    mServer = new nsImapIncomingServer();
    // Uses the number that the host line above has already raised; taken before it, key and host
    // would carry different numbers.
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString("msgsvc" + std::to_string(serial))));
    mServer->SetType(nsCString("imap"));
    mServer->SetHostName(nsCString(mHost));
    mServer->SetUsername(nsCString("alice"));
    PRBool created = PR_FALSE;
    // Reports INBOX as a folder the server lists. This makes the folder that FindChild looks up
    // below.
    ASSERT_EQ(NS_OK, mServer->PossibleImapMailbox("INBOX", '/', 0, &created));
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<nsImapMailFolder> imapRoot;
    // Asks for the concrete class, because the fixture calls its FindChild and SetUidValidity.
    root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    mInbox = imapRoot->FindChild("INBOX");
    ASSERT_TRUE(mInbox);
    // In IMAP a UID names a message only together with the folder's UIDVALIDITY, so the folder
    // gets a fixed one before a test builds URLs or cache keys from UIDs.
    mInbox->SetUidValidity(0x77);
    mService = do_GetService("@zoduvid.ezu/messenger/messageservice;1?type=imap-message");
    ASSERT_TRUE(mService);
  }
  // Connections the server keeps are closed while the fixture is still whole, since the fakes hold
  // a plain pointer to mSpecs. The preferences belong to the process and would carry over into the
  // next test; clearing them here also covers a test that stopped at a failed assertion.
  void TearDown() override {
    mServer->CloseCachedConnections();
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    prefs->ClearUserPref("mailnews.mark_message_read.delay");
    prefs->ClearUserPref("mailnews.mark_message_read.auto");
  }
  // A server the account manager made, as links and URIs find theirs,
  // with the folders listed.
  static nsCOMPtr<nsIMsgIncomingServer> AccountServer(const std::string& aHost, std::vector<const char*> aNames) {
    // Fails softly: without a manager or a server the result is null, and the callers assert on
    // it. mServer cannot serve here, as the fixture creates it directly and not through the
    // manager.
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (am) am->CreateIncomingServer(nsCString("alice"), nsCString(aHost), nsCString("imap"), getter_AddRefs(server));
    nsCOMPtr<nsIImapServerSink> sink = do_QueryInterface(server);
    for (const char* name : aNames) {
      PRBool created = PR_FALSE;
      if (sink) {
        // EXPECT and not ASSERT, because a fatal gtest assertion returns without a value and this
        // function has one to return.
        EXPECT_EQ(NS_OK, sink->PossibleImapMailbox(name, '/', 0, &created));
      }
    }
    return server;
  }
  std::string MessageUri(const std::string& aKey) { return "imap-message://alice@" + mHost + "/INBOX#" + aKey; }
  std::string Fetch(const std::string& aTail) { return "imap://alice@" + mHost + ":143/fetch>UID>/INBOX>" + aTail; }
  // A null URL gives an empty text, so a missing URL shows up as a failed comparison and not as a
  // crash.
  static std::string Spec(nsIURI* aUrl) {
    nsCString spec;
    if (aUrl) aUrl->GetSpec(spec);
    return spec;
  }
  // Gives 0 for a null URL or one that is not an IMAP URL; none of the tests expects that value.
  static nsImapAction Action(nsIURI* aUrl) {
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
    nsImapAction action = 0;
    if (imapUrl) imapUrl->GetImapAction(&action);
    return action;
  }
  // The message as the cache holds one that was fetched whole.
  void Cache(const std::string& aSpec, const std::string& aMessage) {
    // The key is computed from a real URL with the folder's sinks attached, not written by hand,
    // so that the entry lies where a channel for the same message looks. Sinks and spec both have
    // to be set before CacheKey is asked.
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    nsImapService::AttachUrlSinks(static_cast<nsIMsgFolder*>(mInbox.get()), url);
    mailUrl->SetSpec(nsCString(aSpec));
    nsCString key;
    ASSERT_EQ(NS_OK, nsImapMockChannel::CacheKey(url, key));
    nsCOMPtr<nsIImapService> imap = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    nsCOMPtr<nsICacheSession> session;
    ASSERT_EQ(NS_OK, imap->GetCacheSession(getter_AddRefs(session)));
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    // Opened for writing in blocking mode, so the descriptor is ready when the call returns and no
    // listener is needed.
    ASSERT_EQ(NS_OK, session->OpenCacheEntry(key, nsICache::ACCESS_WRITE, PR_TRUE, getter_AddRefs(entry)));
    nsCOMPtr<nsIOutputStream> out;
    ASSERT_EQ(NS_OK, entry->OpenOutputStream(0, getter_AddRefs(out)));
    uint32_t written = 0;
    out->Write(aMessage.data(), uint32_t(aMessage.size()), &written);
    out->Close();
    entry->SetMetaDataElement("ContentModified", "Not Modified");
    // MarkValid releases the entry to readers. It comes after the data and the metadata, so that
    // no reader meets a half-written message.
    entry->MarkValid();
    entry->Close();
  }

  // Members are destroyed in reverse order, so mSpecs goes after the contract and the factory
  // whose fakes write to it. Keep it declared ahead of them.
  std::vector<std::string> mSpecs;
  nsCOMPtr<nsIFactory> mFactory;
  std::unique_ptr<tw::ScopedContract> mContract;
  std::string mHost;
  nsCOMPtr<nsImapIncomingServer> mServer;
  nsRefPtr<nsImapMailFolder> mInbox;
  nsCOMPtr<nsIMsgMessageService> mService;
};

// The cache is filled under the text the service is expected to build, so a different URL would
// miss the entry and turn up in mSpecs.
TEST_F(ImapMessageService, DisplayReadsTheCachedMessageThroughAChannel) {
  const std::string message = "Subject: cached\r\nContent-Type: text/plain\r\n\r\nfrom the cache\r\n";
  Cache(Fetch("41"), message);
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->DisplayMessage(MessageUri("41").c_str(), listener, nullptr, nullptr, nullptr,
                                            getter_AddRefs(url)));
  EXPECT_EQ(Fetch("41"), Spec(url));
  EXPECT_EQ(nsImapAction(0x10000018), Action(url));
  // The data arrives through the event loop after DisplayMessage has returned. SpinUntil runs
  // events until the listener has seen the stop; an earlier look could find part of the message or
  // nothing.
  ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }));
  // Display hands over the message as it was stored, headers included. Conversion belongs to the
  // streaming call in the next test.
  EXPECT_EQ(message, listener->data);
  // Nothing went to a connection.
  EXPECT_TRUE(mSpecs.empty());
}

TEST_F(ImapMessageService, StreamedMessageIsConvertedForDisplay) {
  const std::string message =
      "Subject: converted\r\nContent-Type: text/plain\r\n\r\nthe body line <b>\r\n";
  Cache(Fetch("42"), message);
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  nsCOMPtr<nsIURI> url;
  // PR_TRUE asks for the conversion. The checks below look for pieces of the result and not for a
  // full text, so they do not depend on the markup the converter puts around the body.
  ASSERT_EQ(NS_OK, mService->StreamMessage(MessageUri("42").c_str(), listener, nullptr, nullptr, PR_TRUE, nullptr,
                                           getter_AddRefs(url)));
  // A streamed fetch leaves the message unread on the server.
  EXPECT_EQ(nsImapAction(0x10000036), Action(url));
  ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }));
  EXPECT_NE(std::string::npos, listener->data.find("the body line"));
  // Markup of the message shows as text, not as markup.
  EXPECT_EQ(std::string::npos, listener->data.find("line <b>"));
  // Rules out a stream that passed the message through unconverted, which would also contain the
  // body line.
  EXPECT_NE(message, listener->data);
}

// The counterpart of the cached display: nothing is stored for key 43, so the same call has to
// reach the fake. The wait ends with the request, not with the listener, because the URL asked for
// is what counts here.
TEST_F(ImapMessageService, MessageNotCachedGoesToAConnection) {
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->DisplayMessage(MessageUri("43").c_str(), listener, nullptr, nullptr, nullptr,
                                            getter_AddRefs(url)));
  ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
  EXPECT_EQ(Fetch("43"), mSpecs[0]);
}

// One display call and what it should give. delay acts as a switch: null turns the preference off
// and any text turns it on, without the text being read.
struct Row {
  const char* name;
  const char* delay;  // "mailnews.mark_message_read.delay"
  bool printing;
  const char* uri;    // behind "imap-message://alice@HOST/INBOX"
  const char* tail;   // behind the fetch text's "/INBOX>"
  nsImapAction action;
};

// With the delay on, a display gets the action that the streamed fetch above uses to leave the
// message unread. The printing row starts from a plain "#8", so "?header=print" has to come from
// the service.
TEST_F(ImapMessageService, DisplayRowsWriteTheirTextAndAction) {
  const Row rows[] = {
      {"plain", nullptr, false, "#7", "7", 0x10000018},
      {"read later", "true", false, "#7", "7", 0x10000036},
      {"printing", nullptr, true, "#8", "8?header=print", 0x10000018},
  };
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Written for each row, the false ones too, so that a row does not inherit the setting of the
    // row before it.
    prefs->SetBoolPref("mailnews.mark_message_read.delay", r.delay != nullptr);
    nsCOMPtr<nsIURI> url;
    std::string uri = "imap-message://alice@" + mHost + "/INBOX" + r.uri;
    // The listener is null and nothing waits for the run; text and action are already on the URL
    // when the call returns.
    nsresult rv = r.printing ? mService->DisplayMessageForPrinting(uri.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                                   getter_AddRefs(url))
                             : mService->DisplayMessage(uri.c_str(), nullptr, nullptr, nullptr, nullptr,
                                                        getter_AddRefs(url));
    ASSERT_EQ(NS_OK, rv);
    EXPECT_EQ(Fetch(r.tail), Spec(url));
    EXPECT_EQ(r.action, Action(url));
  }
  // Marked read at once when the window does not mark it itself.
  prefs->SetBoolPref("mailnews.mark_message_read.delay", PR_TRUE);
  // With the delay on as well, switching this off brings back the action of the plain row,
  // 0x10000018 in place of 0x10000036.
  prefs->SetBoolPref("mailnews.mark_message_read.auto", PR_FALSE);
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK,
            mService->DisplayMessage(MessageUri("9").c_str(), nullptr, nullptr, nullptr, nullptr, getter_AddRefs(url)));
  EXPECT_EQ(nsImapAction(0x10000018), Action(url));
}

TEST_F(ImapMessageService, UrlForUriAndBadUris) {
  nsCOMPtr<nsIURI> url;
  // Only translates the URI. In contrast to the display calls it starts no fetch, so the list of
  // the fake stays empty.
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(MessageUri("12").c_str(), getter_AddRefs(url), nullptr));
  EXPECT_EQ(Fetch("12"), Spec(url));
  EXPECT_TRUE(mSpecs.empty());
  // A message URI without its key names no message.
  EXPECT_EQ(nsresult(0x80550008), mService->DisplayMessage(MessageUri("").c_str(), nullptr, nullptr, nullptr,
                                                           nullptr, getter_AddRefs(url)));
  // A key that is not a number is refused with the same code as a missing one.
  EXPECT_EQ(nsresult(0x80550008), mService->StreamMessage(MessageUri("x").c_str(), nullptr, nullptr, nullptr,
                                                          PR_FALSE, nullptr, getter_AddRefs(url)));
  nsCOMPtr<nsIStreamListener> listener = new CollectingListener();
  // A copy needs a listener to take the data, so null is refused here, while the display rows
  // above pass null without an error.
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            mService->CopyMessage(MessageUri("1").c_str(), nullptr, PR_FALSE, nullptr, nullptr, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mService->CopyMessage(nullptr, listener, PR_FALSE, nullptr, nullptr, nullptr));
}

// Copy and move fetch the same text, so the action is the one thing that tells them apart.
TEST_F(ImapMessageService, CopiesFetchWithTheirAction) {
  nsCOMPtr<nsIStreamListener> listener = new CollectingListener();
  nsCOMPtr<nsIURI> copy, move, many;
  ASSERT_EQ(NS_OK,
            mService->CopyMessage(MessageUri("5").c_str(), listener, PR_FALSE, nullptr, nullptr, getter_AddRefs(copy)));
  EXPECT_EQ(Fetch("5"), Spec(copy));
  EXPECT_EQ(nsImapAction(0x10000022), Action(copy));
  ASSERT_EQ(NS_OK,
            mService->CopyMessage(MessageUri("5").c_str(), listener, PR_TRUE, nullptr, nullptr, getter_AddRefs(move)));
  EXPECT_EQ(nsImapAction(0x10000023), Action(move));
  const nsMsgKey keys[] = {3, 4, 5, 9};
  // Neighbouring keys are folded into ranges: 3, 4 and 5 become "3:5" and the lone 9 follows after
  // a comma.
  ASSERT_EQ(NS_OK, mService->CopyMessages(4, keys, static_cast<nsIMsgFolder*>(mInbox.get()), listener, PR_FALSE,
                                          nullptr, nullptr, getter_AddRefs(many)));
  EXPECT_EQ(Fetch("3:5,9"), Spec(many));
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(many);
  nsCOMPtr<nsISupports> state;
  imapUrl->GetCopyState(getter_AddRefs(state));
  // Pointers to different interfaces of one object may differ, while its nsISupports pointer is
  // always the same. Both sides are therefore compared as nsISupports.
  nsCOMPtr<nsISupports> expected = do_QueryInterface(listener);
  EXPECT_EQ(expected, state);
}

// An attachment's name and type are options of the URI; a name holding
// "&type=text/html" must stay part of the name.
TEST_F(ImapMessageService, AttachmentNameCannotAddOptions) {
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  // The URL already has a query, "?part=2", so the service has to append the type and the name
  // with '&'.
  std::string partUrl = "imap://alice@" + mHost + ":143/fetch>UID>/INBOX>6?part=2";
  ASSERT_EQ(NS_OK, mService->OpenAttachment("application/octet-stream", "x&type=text/html", partUrl.c_str(),
                                            MessageUri("6").c_str(), listener, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
  const std::string& spec = mSpecs[0];
  // Position 0 means that the spec starts with the given URL, and that the options come behind its
  // part number.
  EXPECT_EQ(0u, spec.find(Fetch("6?part=2&type=")));
  EXPECT_EQ(std::string::npos, spec.find("&type=text/html"));
  EXPECT_NE(std::string::npos, spec.find("&type=application%2Foctet-stream"));
  // In the name '&' becomes %26, '=' becomes %3D and '/' becomes %2F, so "x&type=text/html"
  // arrives as one value with no separator left in it.
  EXPECT_NE(std::string::npos, spec.find("&filename=x%26type%3Dtext%2Fhtml"));
}

TEST_F(ImapMessageService, AppendAndOfflineDownloadRows) {
  nsCOMPtr<nsIImapService> imap = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsIThread> current;
  NS_GetCurrentThread(getter_AddRefs(current));
  nsCOMPtr<nsIEventTarget> thread = do_QueryInterface(current);
  nsCOMPtr<nsILocalFile> file;
  // This makes a path object and does not create the file; the test compares the object and not
  // its contents.
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString("/tmp/draft.eml"), PR_TRUE, getter_AddRefs(file)));
  nsIMsgFolder* inbox = static_cast<nsIMsgFolder*>(mInbox.get());
  std::string base = "imap://alice@" + mHost + ":143";
  nsCOMPtr<nsIURI> plain, draft;
  // With an empty id and the draft flag off this is a plain append. The second call changes both,
  // and its text gains ">UID>12" and another command word.
  ASSERT_EQ(NS_OK, imap->AppendMessageFromFile(thread, file, inbox, nsCString(), PR_TRUE, PR_FALSE, nullptr,
                                               getter_AddRefs(plain), nullptr, nullptr));
  EXPECT_EQ(base + "/appendmsgfromfile>/INBOX", Spec(plain));
  EXPECT_EQ(nsImapAction(15), Action(plain));
  nsCOMPtr<nsIMsgMessageUrl> messageUrl = do_QueryInterface(plain);
  nsCOMPtr<nsIFile> held;
  messageUrl->GetMessageFile(getter_AddRefs(held));
  // The URL must hold the very file object it was given; the query brings it to the interface that
  // GetMessageFile returns.
  EXPECT_EQ(nsCOMPtr<nsIFile>(do_QueryInterface(file)), held);
  ASSERT_EQ(NS_OK, imap->AppendMessageFromFile(thread, file, inbox, nsCString("12"), PR_TRUE, PR_TRUE, nullptr,
                                               getter_AddRefs(draft), nullptr, nullptr));
  EXPECT_EQ(base + "/appenddraftfromfile>/INBOX>UID>12", Spec(draft));
  EXPECT_EQ(nsImapAction(0x10000028), Action(draft));
  // The replaced draft's id goes into a command: a sequence set or nothing.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, imap->AppendMessageFromFile(thread, file, inbox, nsCString("12 X"), PR_TRUE,
                                                              PR_TRUE, nullptr, nullptr, nullptr, nullptr));
  ASSERT_EQ(NS_OK, imap->DownloadMessagesForOffline(nsCString("3:4,9"), inbox, nullptr, nullptr));
  // Two appends were accepted and the one with a malformed id was refused, so the download is the
  // third text, at index 2. A refused append that still ran would shift it.
  ASSERT_TRUE(SpinUntil([&] { return mSpecs.size() >= 3; }));
  EXPECT_EQ(Fetch("3:4,9"), mSpecs[2]);
}

class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};
// Stands in for the user. Confirm returns at once with the value the test has set and keeps the
// question as UTF-8, so the test can check what was asked and how often.
class AnsweringPrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar* aText, PRBool* aResult) override {
    nsCString text;
    // A null text is taken as empty, because a string cannot be built from a null pointer.
    CopyUTF16toUTF8(nsString(aText ? aText : u""), text);
    asked.push_back(std::string(text));
    *aResult = answer ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }
  bool answer = false;
  std::vector<std::string> asked;

 private:
  ~AnsweringPrompt() override = default;
};
NS_IMPL_ISUPPORTS(AnsweringPrompt, nsIPrompt)

class WatcherStubs : public nsIWindowWatcher {
 public:
#include "nsIWindowWatcher_stubs.inc"
};
// Hands the same prompt to whoever asks for one, which is how the questions of the code under test
// end up in an object the test can read.
class PromptingWatcher final : public WatcherStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit PromptingWatcher(nsIPrompt* aPrompt) : mPrompt(aPrompt) {}
  NS_IMETHOD GetNewPrompter(nsIDOMWindow*, nsIPrompt** aResult) override {
    // An interface returned through an out parameter carries a reference that the caller releases,
    // so one is added for each request.
    NS_ADDREF(*aResult = mPrompt);
    return NS_OK;
  }

 private:
  ~PromptingWatcher() override = default;
  nsCOMPtr<nsIPrompt> mPrompt;
};
NS_IMPL_ISUPPORTS(PromptingWatcher, nsIWindowWatcher)

// Links: a message shows, a folder the account holds is selected, one it
// does not hold is offered for subscription and opens nothing.
TEST_F(ImapMessageService, LinksThroughTheProtocolHandler) {
  nsCOMPtr<AnsweringPrompt> prompt = new AnsweringPrompt();
  static const nsCID kWatcherCID = {0x5b1e0c44, 0x2f0d, 0x4d7e, {0x8a, 0x11, 0x6c, 0x3e, 0x90, 0x2b, 0x71, 0x0f}};
  nsCOMPtr<nsIWindowWatcher> watcher = new PromptingWatcher(prompt);
  // The lambda holds its own reference to the watcher, and each request gets that one object, as a
  // caller of a service expects.
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([watcher](nsISupports*, REFNSIID aIID, void** aResult) {
    return watcher->QueryInterface(aIID, aResult);
  });
  // The replacement is tied to this local object, so it must stay in scope as long as links are
  // followed.
  tw::ScopedContract contract(kWatcherCID, NS_WINDOWWATCHER_CONTRACTID, factory);
  // Links find their server through the account manager.
  std::string host = "links-" + mHost;
  // A host of its own, since the fixture's server already has the plain name. "INBOX" is listed
  // and "Lists" is not, which is what separates the two kinds of folder link below.
  nsCOMPtr<nsIMsgIncomingServer> server = AccountServer(host, {"INBOX"});
  ASSERT_TRUE(server);
  nsCOMPtr<nsIMsgFolder> root;
  server->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<nsImapMailFolder> imapRoot;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  nsRefPtr<nsImapMailFolder> inbox = imapRoot->FindChild("INBOX");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService("@zoduvid.ezu/network/protocol;1?name=imap");
  ASSERT_TRUE(handler);
  std::string base = "imap://alice@" + host + ":143";
  // Does what opening a link does: text to URL, then URL to channel. It stops when the first step
  // fails, because *aUrl may then be null.
  auto channelFor = [&](const std::string& aSpec, nsIURI** aUrl, nsIChannel** aChannel) {
    nsresult rv = handler->NewURI(nsCString(aSpec), nullptr, nullptr, aUrl);
    if (NS_FAILED(rv)) return rv;
    return handler->NewChannel(*aUrl, aChannel);
  };
  {
    SCOPED_TRACE("message");
    nsCOMPtr<nsIURI> url;
    nsCOMPtr<nsIChannel> channel;
    EXPECT_EQ(NS_OK, channelFor(base + "/fetch>UID>/INBOX>5", getter_AddRefs(url), getter_AddRefs(channel)));
    EXPECT_TRUE(channel);
    EXPECT_EQ(nsImapAction(0x10000018), Action(url));
    EXPECT_TRUE(prompt->asked.empty());
  }
  // Both answers give the same failed channel; they differ in whether a subscription runs. Prompt
  // and list are emptied each time, so the counts belong to one pass.
  for (bool answer : {false, true}) {
    SCOPED_TRACE(answer ? "subscribe" : "decline");
    prompt->answer = answer;
    prompt->asked.clear();
    mSpecs.clear();
    nsCOMPtr<nsIURI> url;
    nsCOMPtr<nsIChannel> channel;
    // Accepting the offer does not open the folder either: the link still fails, and the
    // subscription runs as a URL of its own.
    EXPECT_EQ(NS_ERROR_FAILURE, channelFor(base + "/select>/Lists", getter_AddRefs(url), getter_AddRefs(channel)));
    EXPECT_FALSE(channel);
    ASSERT_EQ(1u, prompt->asked.size());
    EXPECT_NE(std::string::npos, prompt->asked[0].find("Lists"));
    // Runs what is already queued, so that a subscription started in spite of a "no" would be in
    // mSpecs before the check for an empty list.
    NS_ProcessPendingEvents(nullptr);
    if (answer) {
      ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
      EXPECT_NE(std::string::npos, mSpecs[0].find("/subscribe>/Lists"));
    } else {
      EXPECT_TRUE(mSpecs.empty());
    }
  }
  {
    SCOPED_TRACE("held folder, no window");
    prompt->asked.clear();
    // The folder is marked as known to exist on the server before the link is followed. The link
    // is then expected to open without a question.
    inbox->SetVerifiedAsOnlineFolder(true);
    nsCOMPtr<nsIURI> url;
    nsCOMPtr<nsIChannel> channel;
    EXPECT_EQ(NS_OK, channelFor(base + "/liteselect>/INBOX", getter_AddRefs(url), getter_AddRefs(channel)));
    EXPECT_TRUE(channel);
    EXPECT_EQ(nsImapAction(0x10000002), Action(url));
    EXPECT_TRUE(prompt->asked.empty());
  }
  // TearDown closes the connections of mServer and knows nothing of this server, so they are
  // closed here while mSpecs exists. The cast to the concrete class relies on the account manager
  // having made an nsImapIncomingServer for the type "imap".
  nsCOMPtr<nsIImapIncomingServer> imapServer = do_QueryInterface(server);
  static_cast<nsImapIncomingServer*>(imapServer.get())->CloseCachedConnections();
}

class WindowServiceStubs : public nsIMessengerWindowService {
 public:
#include "nsIMessengerWindowService_stubs.inc"
};
// Records a request for a window and opens none. Type and URI are joined by a space, so one
// comparison covers both along with the number of windows.
class RecordingWindows final : public WindowServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OpenMessengerWindowWithUri(const char* aType, const char* aUri, nsMsgKey) override {
    opened.push_back(std::string(aType) + " " + aUri);
    return NS_OK;
  }
  std::vector<std::string> opened;

 private:
  ~RecordingWindows() override = default;
};
NS_IMPL_ISUPPORTS(RecordingWindows, nsIMessengerWindowService)

TEST_F(ImapMessageService, FolderContentOpensAMailWindow) {
  nsCOMPtr<RecordingWindows> windows = new RecordingWindows();
  static const nsCID kWindowsCID = {0x0e7d5a21, 0x93c4, 0x4b8f, {0xa6, 0x2d, 0x15, 0x88, 0x4e, 0xc9, 0x3b, 0x70}};
  nsCOMPtr<nsIMessengerWindowService> held = windows.get();
  nsCOMPtr<nsIFactory> factory = new tw::TestFactory([held](nsISupports*, REFNSIID aIID, void** aResult) {
    return held->QueryInterface(aIID, aResult);
  });
  tw::ScopedContract contract(kWindowsCID, NS_MESSENGERWINDOWSERVICE_CONTRACTID, factory);
  // Content handler and protocol handler are the same object under two interfaces, which is why
  // the next query can turn one into the other.
  nsCOMPtr<nsIContentHandler> handler =
      do_GetService("@zoduvid.ezu/uriloader/content-handler;1?type=x-application-imapfolder");
  ASSERT_TRUE(handler);
  nsCOMPtr<nsIProtocolHandler> protocol = do_QueryInterface(handler);
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  std::string spec = "imap://alice@" + mHost + ":143/select>/INBOX";
  // The URL is made by hand and passed straight to NewChannel, without the NewURI step the link
  // test uses.
  mailUrl->SetSpec(nsCString(spec));
  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_OK, protocol->NewChannel(mailUrl, getter_AddRefs(channel)));
  // A type that is not the folder type is turned down and opens no window, so the request can be
  // offered to another handler.
  EXPECT_EQ(NS_ERROR_WONT_HANDLE_CONTENT, handler->HandleContent("text/html", nullptr, channel));
  EXPECT_TRUE(windows->opened.empty());
  // Written in another case than the contract ID above, because content types compare without
  // regard to case.
  ASSERT_EQ(NS_OK, handler->HandleContent("X-Application-ImapFolder", nullptr, channel));
  EXPECT_EQ((std::vector<std::string>{"mail:3pane " + spec}), windows->opened);
  nsresult status = NS_OK;
  channel->GetStatus(&status);
  // The window loads the folder itself, so the channel that led here is cancelled. status starts
  // as NS_OK, so a channel left running would fail the check.
  EXPECT_EQ(NS_BINDING_ABORTED, status);
}

TEST_F(ImapMessageService, PartFetchRunsTheGivenUrl) {
  nsCOMPtr<nsIMsgMessageFetchPartService> parts = do_QueryInterface(mService);
  ASSERT_TRUE(parts);
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(MessageUri("6").c_str(), getter_AddRefs(url), nullptr));
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  nsCOMPtr<nsIURI> ran;
  // The "?part=2" in the message URI tells the service that a part is wanted, but it is not copied
  // into the URL. The given object runs as it is, so the recorded text is that of the whole
  // message 6.
  ASSERT_EQ(NS_OK, parts->FetchMimePart(url, (MessageUri("6") + "?part=2").c_str(), listener, nullptr, nullptr,
                                        getter_AddRefs(ran)));
  EXPECT_EQ(url, ran);
  EXPECT_EQ(nsImapAction(0x10000018), Action(ran));
  ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
  EXPECT_EQ(Fetch("6"), mSpecs[0]);
  // A URI naming no part runs nothing.
  mSpecs.clear();
  nsCOMPtr<nsIURI> none;
  // Succeeds without a URL. A caller has to look at the returned pointer, as the result code does
  // not show that nothing ran.
  EXPECT_EQ(NS_OK, parts->FetchMimePart(url, MessageUri("6").c_str(), listener, nullptr, nullptr,
                                        getter_AddRefs(none)));
  EXPECT_FALSE(none);
}

TEST_F(ImapMessageService, ChannelOpensSynchronously) {
  const std::string message = "Subject: sync\r\n\r\nread at once\r\n";
  Cache(Fetch("44"), message);
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, mService->GetUrlForUri(MessageUri("44").c_str(), getter_AddRefs(url), nullptr));
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
  // GetUrlForUri was used here and not DisplayMessage, so the test sets the display action itself,
  // before the channel is made from the URL.
  imapUrl->SetImapAction(0x10000018);
  nsCOMPtr<nsIProtocolHandler> handler = do_QueryInterface(mService);
  nsCOMPtr<nsIChannel> channel;
  ASSERT_EQ(NS_OK, handler->NewChannel(url, getter_AddRefs(channel)));
  nsCOMPtr<nsIInputStream> in;
  // No listener and no event loop from the test's side: Open itself returns the stream, and the
  // loop below reads it on this thread. A read may return less than the buffer holds, and a
  // successful read of 0 bytes is the end.
  ASSERT_EQ(NS_OK, channel->Open(getter_AddRefs(in)));
  std::string got;
  char buf[256];
  uint32_t read = 0;
  while (NS_SUCCEEDED(in->Read(buf, sizeof buf, &read)) && read) got.append(buf, read);
  EXPECT_EQ(message, got);
  EXPECT_TRUE(mSpecs.empty());
}

}  // namespace

namespace {
// The folder's offline store as a download leaves it: each message behind
// an envelope line, found through its summary header.
class OfflineStore {
 public:
  // Empties the folder's store file, or creates it, so that the first message starts at offset 0.
  // EXPECT is used because gtest's fatal assertions do not compile in a constructor.
  explicit OfflineStore(nsIMsgFolder* aFolder) : mFolder(aFolder) {
    nsCOMPtr<nsILocalFile> path;
    EXPECT_EQ(NS_OK, aFolder->GetFilePath(getter_AddRefs(path)));
    nsCString native;
    path->GetNativePath(native);
    mPath = std::string(native);
    std::ofstream(mPath, std::ios::binary | std::ios::trunc);
  }
  // Appends the message (aStored false: a header claims it, the store
  // holds something else) and marks it offline.
  void Add(nsMsgKey aKey, const std::string& aMessage, bool aStored = true) {
    std::ofstream out(mPath, std::ios::binary | std::ios::app);
    // Taken before the write, since the header needs the place where this message begins.
    uint32_t offset = uint32_t(out.tellp());
    std::string bytes = (aStored ? "From - Fri Jan  1 00:00:00 2027\r\n" : "") + aMessage;
    out << bytes;
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, mFolder->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    ASSERT_EQ(NS_OK, db->CreateNewHdr(aKey, getter_AddRefs(hdr)));
    hdr->SetMessageOffset(offset);
    // The two sizes differ by the envelope line, which is 33 bytes long. The first message of the
    // test below has 32 bytes, so its offline size is 65, its message size 32, and the next
    // message starts at offset 65.
    hdr->SetOfflineMessageSize(uint32_t(bytes.size()));
    hdr->SetMessageSize(uint32_t(aMessage.size()));
    hdr->SetFlags(0x80);
    // The new header joins the database with this call, so offset, sizes and flag are set on it
    // first.
    ASSERT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_FALSE));
  }

 private:
  nsCOMPtr<nsIMsgFolder> mFolder;
  std::string mPath;
};
}  // namespace

// A message held offline is shown from the folder's store without a
// connection, also while offline, and the URL ends as one that ran; a
// header whose store lost the message is fetched from the server again.
TEST_F(ImapMessageService, MessageHeldOfflineIsShownFromTheStore) {
  nsIMsgFolder* inbox = static_cast<nsIMsgFolder*>(mInbox.get());
  OfflineStore store(inbox);
  const std::string first = "Subject: first\r\n\r\nnot this one\r\n";
  const std::string second = "Subject: offline\r\nContent-Type: text/plain\r\n\r\nfrom the store\r\n";
  // Stored ahead of the message that is displayed, so that 61 lies at a nonzero offset. A read
  // from the start of the file would deliver this text instead.
  store.Add(60, first);
  store.Add(61, second);
  store.Add(62, "Subject: lost\r\n\r\ngone\r\n", false);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  for (bool offline : {false, true}) {
    SCOPED_TRACE(offline ? "offline" : "online");
    // The state belongs to the process and the last pass leaves it offline. It is switched back
    // after the loop, before message 62 has to reach a server.
    io->SetOffline(offline);
    nsCOMPtr<CollectingListener> listener = new CollectingListener();
    nsCOMPtr<RecordingUrlListener> urlListener = new RecordingUrlListener();
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->DisplayMessage(MessageUri("61").c_str(), listener, nullptr, urlListener, nullptr,
                                              getter_AddRefs(url)));
    // Waits for both listeners, because the end of the data and the end of the URL are reported
    // separately.
    ASSERT_TRUE(SpinUntil([&] { return listener->stopped && !urlListener->stops.empty(); }));
    EXPECT_EQ(second, listener->data);
    EXPECT_EQ(NS_OK, listener->status);
    nsCOMPtr<nsIChannel> channel = do_QueryInterface(listener->request);
    ASSERT_TRUE(channel);
    nsCOMPtr<nsIURI> channelUri;
    channel->GetURI(getter_AddRefs(channelUri));
    // The request the listener saw must be a channel for the same URL object that DisplayMessage
    // returned, not for a copy with the same text.
    EXPECT_EQ(url, channelUri);
    // Compared as a whole list, so a second stop notice would fail as well as a wrong status.
    EXPECT_EQ(std::vector<nsresult>{NS_OK}, urlListener->stops);
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    PRBool fromCache = PR_FALSE;
    imapUrl->GetMsgLoadingFromCache(&fromCache);
    EXPECT_TRUE(fromCache);
    EXPECT_TRUE(mSpecs.empty());
  }
  io->SetOffline(PR_FALSE);
  // The store does not hold what the header claims: the server is asked.
  nsCOMPtr<CollectingListener> listener = new CollectingListener();
  ASSERT_EQ(NS_OK, mService->DisplayMessage(MessageUri("62").c_str(), listener, nullptr, nullptr, nullptr, nullptr));
  ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
  EXPECT_EQ(Fetch("62"), mSpecs[0]);
  // Bytes found in the store must not reach the listener before the service turns to the server,
  // or the message would start with foreign text.
  EXPECT_TRUE(listener->data.empty());
  PRBool held = PR_TRUE;
  // The failed read also withdraws the header's claim, so a later display does not try the store
  // again. held starts as true, so the call has to write the false.
  inbox->HasMsgOffline(62, &held);
  EXPECT_FALSE(held);
}

namespace {
class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
class MessageSinkStubs : public nsIImapMessageSink {
 public:
#include "nsIImapMessageSink_stubs.inc"
};
// A folder known to the RDF service that answers as a message sink: the
// sizes its summary would give, and whether downloaded lines were asked
// for the offline store.
class SizedFolder final : public FolderStubs,
                          public MessageSinkStubs,
                          public nsIRDFResource,
                          public nsIImapFolderNames,
                          public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  SizedFolder(nsIMsgIncomingServer* aServer, const std::string& aUri) : mServer(aServer), mUri(aUri) {}
  // NS_IF_ADDREF allows for a null server, where NS_ADDREF would crash.
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aUri) override {
    aUri.assign(mUri);
    return NS_OK;
  }
  // Wants every message for the offline store, and HasMsgOffline below says that none is there
  // yet. Whether lines are stored then depends on how the message is fetched.
  NS_IMETHOD ShouldStoreMsgOffline(nsMsgKey, PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  NS_IMETHOD HasMsgOffline(nsMsgKey, PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  // The row's URI thus picks the size: "#14999" is a message of 14999 bytes. strtoul stops at the
  // first character that is not a digit.
  NS_IMETHOD GetMessageSizeFromDB(const char* aId, uint32_t* aSize) override {
    *aSize = uint32_t(strtoul(aId, nullptr, 10));  // the key is the size
    return NS_OK;
  }
  NS_IMETHOD SetNotifyDownloadedLines(PRBool aValue) override {
    notifyLines = aValue != PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetHierarchyDelimiter(char* aDelimiter) override {
    *aDelimiter = '/';
    return NS_OK;
  }
  NS_IMETHOD GetOnlineName(nsACString& aName) override {
    aName.assign("Sized");
    return NS_OK;
  }
  // Compares identity and not text: another node with the same URI is a different node.
  NS_IMETHOD EqualsNode(nsIRDFNode* aNode, PRBool* aResult) override {
    *aResult = aNode == static_cast<nsIRDFResource*>(this);
    return NS_OK;
  }
  // Returns a copy that the caller frees, with one byte more than the length for the closing null.
  // GetValueConst below lends the folder's own string, which is valid as long as the folder lives.
  NS_IMETHOD GetValue(char** aValue) override {
    *aValue = static_cast<char*>(nsMemory::Clone(mUri.c_str(), mUri.size() + 1));
    return NS_OK;
  }
  NS_IMETHOD GetValueUTF8(nsACString& aValue) override { return GetURI(aValue); }
  NS_IMETHOD GetValueConst(const char** aValue) override {
    *aValue = mUri.c_str();
    return NS_OK;
  }
  NS_IMETHOD Init(const char*) override { return NS_OK; }
  // The null check comes first, because comparing a std::string with a null pointer is undefined.
  NS_IMETHOD EqualsString(const char* aUri, PRBool* aResult) override {
    *aResult = aUri && mUri == aUri;
    return NS_OK;
  }
  bool notifyLines = false;

 private:
  ~SizedFolder() = default;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  std::string mUri;
};
// nsIRDFNode is listed although nsIRDFResource derives from it, because QueryInterface answers
// just for the interfaces named here.
NS_IMPL_ISUPPORTS(SizedFolder, nsIMsgFolder, nsIImapMessageSink, nsIRDFResource, nsIRDFNode, nsIImapFolderNames,
                  nsISupportsWeakReference)
}  // namespace

// Large messages come by parts when the server fetches parts on demand:
// the size the folder's message sink gives decides, from 15000 bytes on,
// and a display that asks for the complete message gets it whole. A
// message fetched by parts is kept out of the memory cache and the
// offline store.
TEST_F(ImapMessageService, LargeMessagesComeByPartsFromTheThreshold) {
  const std::string uri = "imap://alice@" + mHost + "/Sized";
  nsCOMPtr<SizedFolder> folder = new SizedFolder(mServer, uri);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  // Registered under its URI, so that the service resolving the message URI finds this folder and
  // not one made by the resource factory. PR_TRUE lets it replace an earlier entry for the same
  // URI.
  ASSERT_EQ(NS_OK, rdf->RegisterResource(folder, PR_TRUE));
  // The rows 14999 and 15000 lie on the two sides of the limit. 4294967295 is the largest
  // uint32_t, which a signed size would turn into -1 and so below the limit.
  struct {
    const char* tail;  // behind "imap-message://alice@HOST/Sized#"
    bool serverOnDemand;
    bool byParts;
  } rows[] = {
      {"15000", true, true},
      {"4294967295", true, true},
      {"14999", true, false},
      {"15000?fetchCompleteMessage=true", true, false},
      {"15000", false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::string(r.tail) + (r.serverOnDemand ? " on demand" : ""));
    // Set before the display, since the choice between parts and whole is made while the URL is
    // being built.
    mServer->SetMimePartsOnDemand(r.serverOnDemand);
    folder->notifyLines = !r.byParts;
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, mService->DisplayMessage(("imap-message://alice@" + mHost + "/Sized#" + r.tail).c_str(), nullptr,
                                              nullptr, nullptr, nullptr, getter_AddRefs(url)));
    nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(url);
    ASSERT_TRUE(imapUrl);
    PRBool parts = PR_FALSE, fallback = PR_FALSE, cache = PR_FALSE;
    imapUrl->GetFetchPartsOnDemand(&parts);
    imapUrl->GetStoreOfflineOnFallback(&fallback);
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    mailUrl->GetAddToMemoryCache(&cache);
    // A PRBool is an integer, so it is converted before the comparison with a bool.
    EXPECT_EQ(r.byParts, bool(parts));
    EXPECT_EQ(r.byParts, bool(fallback));  // the store decision kept for later
    EXPECT_EQ(!r.byParts, bool(cache));
    EXPECT_EQ(!r.byParts, folder->notifyLines);
  }
  mServer->SetMimePartsOnDemand(PR_FALSE);
  // The service outlives this test, so the entry is removed while the folder still exists.
  rdf->UnregisterResource(folder);
}

// A folder known only by its URI (a special folder an identity names)
// finds its parent through the URI and is made on the server below it.
TEST_F(ImapMessageService, StorageIfMissingFindsTheParentOfAFolderKnownByUri) {
  std::string host = "storage-" + mHost;
  // "INBOX" and "Lists" exist on this server, while the folders of the rows do not. The first row
  // has its parent at the root and the second below a listed folder.
  nsCOMPtr<nsIMsgIncomingServer> server = AccountServer(host, {"INBOX", "Lists"});
  ASSERT_TRUE(server);
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  const struct {
    const char* path;
    const char* text;
  } rows[] = {{"/Sent", "/ensureExists>/Sent"}, {"/Lists/Kept", "/ensureExists>/Lists/Kept"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.path);
    mSpecs.clear();
    nsCOMPtr<nsIRDFResource> resource;
    // GetResource makes the folder object from its URI alone, without touching the folder tree.
    ASSERT_EQ(NS_OK, rdf->GetResource(nsCString("imap://alice@" + host + r.path), getter_AddRefs(resource)));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(resource);
    ASSERT_TRUE(folder);
    nsCOMPtr<nsIMsgFolder> parent;
    folder->GetParent(getter_AddRefs(parent));
    // Makes sure of the starting point: with a parent already set, the call below would not have
    // to work it out from the URI.
    ASSERT_FALSE(parent);
    nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
    ASSERT_EQ(NS_OK, folder->CreateStorageIfMissing(listener));
    ASSERT_TRUE(SpinUntil([&] { return !mSpecs.empty(); }));
    // The full path must appear, so "/Lists/Kept" is created below "Lists" and not as "Kept" at
    // the root.
    EXPECT_EQ("imap://alice@" + host + ":143" + r.text, mSpecs[0]);
  }
}
