// The mailbox URL's forms, query keys and actions, its message bookkeeping,
// and the "mailbox" protocol handler's answers.
#include <gtest/gtest.h>

#include "mailbox_test_fakes.h"
#include "nsIChannel.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsMailboxService.h"
#include "nsMsgSessionModule.h"
#include "nsMailboxUrl.h"
#include "nsMsgUtils.h"

using namespace mailboxtest;

namespace {

// Each of these IDs is paired with a contract ID when a ScopedFake puts a fake in place: this one
// for the database service in InboxSummary, the next for the POP3 handler in the uidl test.
const nsCID kDBServiceCID = {0x1f0e5a92, 0x6c3d, 0x4b7a, {0x8e, 0x21, 0x5a, 0x90, 0x3c, 0x4d, 0x7e, 0x01}};
const nsCID kPop3HandlerCID = {0x8a4b2c61, 0x0d9e, 0x4f35, {0xb7, 0x12, 0x63, 0xc8, 0x2e, 0x9f, 0x41, 0x0a}};

// Returns null when the I/O service is missing or refuses the spec. The reason goes to aRv only if
// the caller passed one, so a test that leaves it out has to check the pointer. No charset and no
// base are given, so aSpec must be absolute.
nsCOMPtr<nsIURI> NewUri(const char* aSpec, nsresult* aRv = nullptr) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> uri;
  nsresult rv = io ? io->NewURI(nsCString(aSpec), nullptr, nullptr, getter_AddRefs(uri)) : NS_ERROR_FAILURE;
  if (aRv) *aRv = rv;
  return uri;
}

// SetUp runs again before each test, so in one process both registrations must keep returning
// NS_OK when repeated. If an assertion in it fails, the test body is not run.
class MailboxUrl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
    // URL listeners are kept by the session's listener manager.
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
  }
};

TEST_F(MailboxUrl, MadeByTheIOServiceForTheScheme) {
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///tmp/Inbox?number=1");
  nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  // One object has to answer for all these interfaces: later tests query the same URI for
  // whichever of them they need, and state set through one is read through another.
  EXPECT_TRUE(nsCOMPtr<nsIMsgMessageUrl>(do_QueryInterface(uri)));
  EXPECT_TRUE(nsCOMPtr<nsIMsgI18NUrl>(do_QueryInterface(uri)));
  EXPECT_TRUE(nsCOMPtr<nsIMsgMailNewsUrl>(do_QueryInterface(uri)));
  nsCOMPtr<nsIMailboxUrl> made = do_CreateInstance(NS_MAILBOXURL_CONTRACTID);
  EXPECT_TRUE(made);
}

// A message URI's kind picks the URL object made for it at start-up.
TEST_F(MailboxUrl, StartupUrlOfAMessageUri) {
  nsCOMPtr<nsIURI> url;
  ASSERT_EQ(NS_OK, CreateStartupUrl("mailbox:///tmp/mb/Inbox?number=42", getter_AddRefs(url)));
  nsCOMPtr<nsIMailboxUrl> mailbox = do_QueryInterface(url);
  ASSERT_TRUE(mailbox);
  nsCString spec;
  url->GetSpec(spec);
  EXPECT_STREQ("mailbox:///tmp/mb/Inbox?number=42", spec.get());
  // With the earlier URL dropped, the null check below speaks only of the refused call.
  url = nullptr;
  EXPECT_EQ(NS_ERROR_UNEXPECTED, CreateStartupUrl("http://example.org/", getter_AddRefs(url)));
  EXPECT_FALSE(url);
  // No IMAP or news URL kind is registered here: a clear failure.
  EXPECT_TRUE(NS_FAILED(CreateStartupUrl("imap://me@host/INBOX", getter_AddRefs(url))));
  EXPECT_FALSE(url);
}

TEST_F(MailboxUrl, QueryKeysAndActions) {
  struct Case {
    const char* spec;
    nsMailboxAction action;
    nsMsgKey key;
    const char* messageId;
    const char* file;  // native path of the folder file, "" for none
  } cases[] = {
      {"mailbox:///tmp/mb/Inbox", nsIMailboxUrl::ActionParseMailbox, nsMsgKey_None, "", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?number=42", nsIMailboxUrl::ActionDisplayMessage, 42, "", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?number=42&part=1.2", nsIMailboxUrl::ActionFetchPart, 42, "", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?part=1.2&NUMBER=7", nsIMailboxUrl::ActionFetchPart, 7, "", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?header=filter&number=3000000000", nsIMailboxUrl::ActionDisplayMessage, 3000000000u,
       "", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?messageid=abc%40example.org&number=3", nsIMailboxUrl::ActionDisplayMessage, 3,
       "abc@example.org", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/mb/Inbox?MessageID=a%2Bb%40example.org&Part=2&Number=9", nsIMailboxUrl::ActionFetchPart, 9,
       "a+b@example.org", "/tmp/mb/Inbox"},
      {"mailbox:///tmp/My%20Mail/Sent.sbd/Old?number=5", nsIMailboxUrl::ActionDisplayMessage, 5, "",
       "/tmp/My Mail/Sent.sbd/Old"},
      {"mailbox:///x?number=1", nsIMailboxUrl::ActionDisplayMessage, 1, "", "/x"},
      // A path of one character names no file.
      {"mailbox:///?number=1", nsIMailboxUrl::ActionDisplayMessage, 1, "", ""},
      // Nor does one that a NUL would cut short.
      {"mailbox:///tmp/a%00b?number=1", nsIMailboxUrl::ActionDisplayMessage, 1, "", ""},
      // The number runs to the next key.
      {"mailbox:///tmp/mb/Inbox?number=12&number=13", nsIMailboxUrl::ActionDisplayMessage, 12, "", "/tmp/mb/Inbox"},
  };
  for (const auto& c : cases) {
    nsresult rv;
    nsCOMPtr<nsIURI> uri = NewUri(c.spec, &rv);
    ASSERT_EQ(NS_OK, rv) << c.spec;
    nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(uri);
    ASSERT_TRUE(url) << c.spec;
    nsMailboxAction action = -1;
    // No row expects key 0, so a getter that wrote nothing would fail its row.
    nsMsgKey key = 0;
    url->GetMailboxAction(&action);
    url->GetMessageKey(&key);
    EXPECT_EQ(c.action, action) << c.spec;
    EXPECT_EQ(c.key, key) << c.spec;
    // MessageId() and GetFolderFile() are called on the concrete class. The cast is not checked at
    // run time, so it holds only while "mailbox" specs are answered with an nsMailboxUrl.
    auto* impl = static_cast<nsMailboxUrl*>(url.get());
    EXPECT_EQ(c.messageId, impl->MessageId()) << c.spec;
    nsCOMPtr<nsILocalFile> file;
    impl->GetFolderFile(getter_AddRefs(file));
    nsCString path;
    // When there is no file the path stays empty, which is what the rows with "" compare against.
    if (file) file->GetNativePath(path);
    EXPECT_EQ(c.file, path) << c.spec;
  }
}

TEST_F(MailboxUrl, SettingTheQueryParsesAgain) {
  nsCOMPtr<nsIURL> uri = do_QueryInterface(NewUri("mailbox:///tmp/mb/Inbox"));
  nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(uri);
  ASSERT_TRUE(url);
  // The URL starts as a parse of the whole folder. Changing only the query must set both action
  // and key anew while the folder path stays, as PathWithQuery() shows below.
  ASSERT_EQ(NS_OK, uri->SetQuery(nsCString("number=9&part=2")));
  nsMailboxAction action = -1;
  nsMsgKey key = 0;
  url->GetMailboxAction(&action);
  url->GetMessageKey(&key);
  EXPECT_EQ(nsIMailboxUrl::ActionFetchPart, action);
  EXPECT_EQ(9u, key);
  EXPECT_EQ("/tmp/mb/Inbox?number=9&part=2", static_cast<nsMailboxUrl*>(url.get())->PathWithQuery());
  // A spec without a query is a parse again.
  ASSERT_EQ(NS_OK, uri->SetSpec(nsCString("mailbox:///tmp/mb/Trash")));
  url->GetMailboxAction(&action);
  // The action goes back from a part fetch to a parse, so nothing of the former query may linger
  // in it.
  EXPECT_EQ(nsIMailboxUrl::ActionParseMailbox, action);
}

TEST_F(MailboxUrl, UrlTypeFollowsTheAction) {
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///tmp/mb/Inbox?number=0");
  nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  // Types 0, 1 and 2 are asked for as copy, move and display. At most one of them is true for an
  // action, and saving to disk, fetching a part and parsing match none.
  struct Case {
    nsMailboxAction action;
    bool copy, move, display;
  } cases[] = {
      {nsIMailboxUrl::ActionParseMailbox, false, false, false},
      {nsIMailboxUrl::ActionDisplayMessage, false, false, true},
      {nsIMailboxUrl::ActionCopyMessage, true, false, false},
      {nsIMailboxUrl::ActionMoveMessage, false, true, false},
      {nsIMailboxUrl::ActionSaveMessageToDisk, false, false, false},
      {nsIMailboxUrl::ActionFetchPart, false, false, false},
  };
  // One URL serves all the rows, so the type has to be worked out from the current action at each
  // call and not fixed when the spec is parsed.
  for (const auto& c : cases) {
    url->SetMailboxAction(c.action);
    // Type 3 must be denied for each action in the table; starting from true shows up an answer
    // that was never written.
    PRBool copy, move, display, other = PR_TRUE;
    mailUrl->IsUrlType(0, &copy);
    mailUrl->IsUrlType(1, &move);
    mailUrl->IsUrlType(2, &display);
    mailUrl->IsUrlType(3, &other);
    EXPECT_EQ(c.copy, bool(copy)) << c.action;
    EXPECT_EQ(c.move, bool(move)) << c.action;
    EXPECT_EQ(c.display, bool(display)) << c.action;
    EXPECT_FALSE(other) << c.action;
  }
}

TEST_F(MailboxUrl, MoveCopyKeys) {
  // The query has no number, so the URL has no message key of its own when the list arrives, and
  // the first key of the list takes that place.
  nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(NewUri("mailbox:///tmp/mb/Inbox?type=x"));
  ASSERT_TRUE(url);
  const nsMsgKey first[] = {7, 9};
  ASSERT_EQ(NS_OK, url->SetMoveCopyMsgKeys(first, 2));
  nsMsgKey key = 0;
  url->GetMessageKey(&key);
  EXPECT_EQ(7u, key);
  const nsMsgKey more[] = {11};
  // A second call appends: the list becomes 7, 9, 11, hence the count of 3 below, while the
  // message key stays at the 7 taken from the first call.
  url->SetMoveCopyMsgKeys(more, 1);
  url->GetMessageKey(&key);
  EXPECT_EQ(7u, key);
  uint32_t count = 0;
  url->GetNumMoveCopyMsgs(&count);
  EXPECT_EQ(3u, count);

  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Index 0 is in range here, so it is the null out pointer that is rejected. With three keys the
  // valid indexes are 0 to 2, which makes 3 the first one not found.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, url->GetMoveCopyMsgHdrForIndex(0, nullptr));
  EXPECT_EQ(NS_MSG_MESSAGE_NOT_FOUND, url->GetMoveCopyMsgHdrForIndex(3, getter_AddRefs(hdr)));
  EXPECT_FALSE(hdr);

  // A key named by the spec stays the message key.
  nsCOMPtr<nsIMailboxUrl> numbered = do_QueryInterface(NewUri("mailbox:///tmp/mb/Inbox?number=5"));
  // The first key of the list is 7, yet 5 must come back.
  numbered->SetMoveCopyMsgKeys(first, 2);
  numbered->GetMessageKey(&key);
  EXPECT_EQ(5u, key);
  // Null listeners leave the ones set.
  nsRefPtr<RecordingStreamListener> parser = new RecordingStreamListener();
  nsRefPtr<RecordingStreamListener> handler = new RecordingStreamListener();
  // Parser and copy handler are separate slots. Two different listeners are used so that a mix-up
  // between the slots would show in the pointer comparisons.
  url->SetMailboxParser(parser);
  url->SetMailboxParser(nullptr);
  url->SetMailboxCopyHandler(handler);
  url->SetMailboxCopyHandler(nullptr);
  nsCOMPtr<nsIStreamListener> got;
  url->GetMailboxParser(getter_AddRefs(got));
  EXPECT_EQ(static_cast<nsIStreamListener*>(parser.get()), got.get());
  url->GetMailboxCopyHandler(getter_AddRefs(got));
  EXPECT_EQ(static_cast<nsIStreamListener*>(handler.get()), got.get());

  // An empty list changes nothing.
  nsCOMPtr<nsIMailboxUrl> empty = do_QueryInterface(NewUri("mailbox:///tmp/mb/Inbox?type=x"));
  empty->SetMoveCopyMsgKeys(nullptr, 0);
  // The variable still holds the 5 read above, so the getter itself has to write nsMsgKey_None.
  empty->GetMessageKey(&key);
  EXPECT_EQ(nsMsgKey_None, key);
}

// The summary of "/tmp/mb/Inbox", with messages 9 and 300, from a fake
// database service.
struct InboxSummary {
  // The members are all initialised before this body runs, so folder and dbs can be used here
  // although they are declared further down.
  InboxSummary() {
    folder->AddMessage(9, 120);
    folder->AddMessage(300, 40);
    dbs->dbs["/tmp/mb/Inbox"] = folder->db.get();
  }
  nsRefPtr<FakeDBService> dbs = new FakeDBService();
  // Built from dbs, so it must stay declared after it: members are initialised in declaration
  // order and destroyed in reverse.
  ScopedFake fake{kDBServiceCID, NS_MSGDB_SERVICE_CONTRACTID, dbs};
  nsRefPtr<FakeFolder> folder = new FakeFolder();
};

TEST_F(MailboxUrl, HeadersComeFromTheSummaryOfTheFile) {
  InboxSummary inbox;
  auto& dbs = inbox.dbs;
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///tmp/mb/Inbox?number=300");
  nsCOMPtr<nsIMailboxUrl> url = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  // The order matters: index 1 gives message 9, which is neither the URL's own key nor where a
  // sorted list would have it. A lookup by the wrong key or in another order would return 300.
  const nsMsgKey keys[] = {300, 9};
  url->SetMoveCopyMsgKeys(keys, 2);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, url->GetMoveCopyMsgHdrForIndex(1, getter_AddRefs(hdr)));
  nsMsgKey key = 0;
  hdr->GetMessageKey(&key);
  EXPECT_EQ(9u, key);
  // This lookup goes by the number in the spec, 300, and not by the list position asked for just
  // before.
  ASSERT_EQ(NS_OK, msgUrl->GetMessageHeader(getter_AddRefs(hdr)));
  hdr->GetMessageKey(&key);
  EXPECT_EQ(300u, key);
  // Opened as it is: never created, never left invalid.
  ASSERT_FALSE(dbs->opened.empty());
  EXPECT_EQ("/tmp/mb/Inbox", dbs->opened.back());

  // The charset questions go to the message's folder.
  nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(uri);
  nsCString charset;
  PRBool override = PR_FALSE;
  EXPECT_EQ(NS_OK, i18n->GetFolderCharset(charset));
  EXPECT_EQ("ISO-8859-2", charset);
  EXPECT_EQ(NS_OK, i18n->GetFolderCharsetOverride(&override));
  EXPECT_TRUE(override);
  // This override is a charset name kept by the URL itself, apart from the folder's yes-or-no
  // flag. It starts empty even though the folder's flag is true.
  i18n->GetCharsetOverRide(charset);
  EXPECT_TRUE(charset.IsEmpty());
  i18n->SetCharsetOverRide(nsCString("windows-1250"));
  i18n->GetCharsetOverRide(charset);
  EXPECT_EQ("windows-1250", charset);

  // Without a summary there is no header.
  nsCOMPtr<nsIMsgMessageUrl> other = do_QueryInterface(NewUri("mailbox:///tmp/mb/Nowhere?number=9"));
  EXPECT_TRUE(NS_FAILED(other->GetMessageHeader(getter_AddRefs(hdr))));
}

TEST_F(MailboxUrl, TheMessageHeaderIsLookedUpOnceARun) {
  InboxSummary inbox;
  auto& dbs = inbox.dbs;
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///tmp/mb/Inbox?number=300");
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgI18NUrl> i18n = do_QueryInterface(uri);
  ASSERT_TRUE(msgUrl && mailUrl && i18n);
  // Asks for the header afresh on each call and returns its key, or nsMsgKey_None if there is no
  // header. An error status is recorded as a test failure but does not stop the test.
  auto keyOf = [&] {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    EXPECT_EQ(NS_OK, msgUrl->GetMessageHeader(getter_AddRefs(hdr)));
    nsMsgKey key = nsMsgKey_None;
    if (hdr) hdr->GetMessageKey(&key);
    return key;
  };
  // Marks the URL as running. The header found from here on may be reused until the run stops or
  // the spec changes.
  mailUrl->SetUrlState(PR_TRUE, NS_OK);
  EXPECT_EQ(300u, keyOf());
  nsCString charset;
  EXPECT_EQ(NS_OK, i18n->GetFolderCharset(charset));
  EXPECT_EQ(300u, keyOf());
  // Two header requests and a charset question have cost a single opening of the database. The
  // counts below build on this one, so an added lookup shifts them all.
  EXPECT_EQ(1u, dbs->opened.size());
  // A URL parsed again names another message.
  uri->SetSpec(nsCString("mailbox:///tmp/mb/Inbox?number=9"));
  EXPECT_EQ(9u, keyOf());
  // The URL is still running, so it is the new spec that made it drop the header of message 300
  // and open the summary a second time.
  EXPECT_EQ(2u, dbs->opened.size());
  // Once stopped, the next run asks the summary again.
  mailUrl->SetUrlState(PR_FALSE, NS_OK);
  EXPECT_EQ(9u, keyOf());
  // The key is 9 both before and after the stop, so only the third opening shows that the kept
  // header was let go.
  EXPECT_EQ(3u, dbs->opened.size());
  // A message not in the summary is looked for each time.
  uri->SetSpec(nsCString("mailbox:///tmp/mb/Inbox?number=77"));
  nsCOMPtr<nsIMsgDBHdr> none;
  msgUrl->GetMessageHeader(getter_AddRefs(none));
  EXPECT_FALSE(none);
  // Added after the failed lookup. Had the miss been remembered, the next call would still find
  // nothing.
  inbox.folder->AddMessage(77, 10);
  EXPECT_EQ(77u, keyOf());
}

TEST_F(MailboxUrl, WithoutAFileTheWindowsFolderAnswers) {
  nsRefPtr<FakeFolder> folder = new FakeFolder();
  folder->AddMessage(5, 10);
  nsRefPtr<FakeWindow> window = new FakeWindow();
  window->openFolder = folder.get();
  // The path is just "/", too short to name a folder file, so there is no summary to open and the
  // lookup turns to the folder open in the message window.
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///?number=5");
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(uri);
  // The window has to be set before the header is asked for, since it is the only way from this
  // URL to a folder.
  mailUrl->SetMsgWindow(window);
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  ASSERT_EQ(NS_OK, msgUrl->GetMessageHeader(getter_AddRefs(hdr)));
  nsMsgKey key = 0;
  hdr->GetMessageKey(&key);
  EXPECT_EQ(5u, key);
}

TEST_F(MailboxUrl, MessageUrlFields) {
  nsCOMPtr<nsIURI> uri = NewUri("mailbox:///tmp/mb/Inbox?number=5");
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(uri);
  nsCString value;
  // Until an original spec has been set, asking for it is an error and not an empty answer.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, msgUrl->GetOriginalSpec(value));
  msgUrl->SetOriginalSpec(nsCString("mailbox-message://nobody@Local%20Folders/Inbox#5"));
  EXPECT_EQ(NS_OK, msgUrl->GetOriginalSpec(value));
  EXPECT_EQ("mailbox-message://nobody@Local%20Folders/Inbox#5", value);
  msgUrl->SetUri(nsCString("mailbox-message://nobody@Local%20Folders/Inbox#5"));
  EXPECT_EQ(NS_OK, msgUrl->GetUri(value));
  EXPECT_EQ("mailbox-message://nobody@Local%20Folders/Inbox#5", value);
  // Starts as true so that the default of false has to be written by the getter.
  PRBool flag = PR_TRUE;
  msgUrl->GetAddDummyEnvelope(&flag);
  EXPECT_FALSE(flag);
  msgUrl->SetAddDummyEnvelope(PR_TRUE);
  msgUrl->GetAddDummyEnvelope(&flag);
  EXPECT_TRUE(flag);
  // The flag is true from the check above, so false here shows both that the getter writes it and
  // that the two settings are kept apart.
  msgUrl->GetCanonicalLineEnding(&flag);
  EXPECT_FALSE(flag);
  msgUrl->SetCanonicalLineEnding(PR_TRUE);
  msgUrl->GetCanonicalLineEnding(&flag);
  EXPECT_TRUE(flag);
}

TEST_F(MailboxUrl, HandlerAnswers) {
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_MAILBOXSERVICE_CONTRACTID4);
  ASSERT_TRUE(handler);
  nsCString scheme;
  handler->GetScheme(scheme);
  EXPECT_EQ("mailbox", scheme);
  int32_t port = 0;
  handler->GetDefaultPort(&port);
  // By the convention of nsIProtocolHandler, -1 means that the scheme has no default port.
  EXPECT_EQ(-1, port);
  uint32_t flags = 0;
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(160u, flags);
  // The handler allows none of these, not even -1 or ports that belong to mail protocols. The
  // answer starts as true, so the refusal must be written.
  for (int32_t p : {-1, 0, 25, 110, 143, 6000, 65535}) {
    PRBool allowed = PR_TRUE;
    handler->AllowPort(p, "mailbox", &allowed);
    EXPECT_FALSE(allowed) << p;
  }
  // The I/O service asks the handler about the ports it refuses itself.
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool allowed = PR_TRUE;
  io->AllowPort(25, "mailbox", &allowed);
  EXPECT_FALSE(allowed);

  // Every contract answers with the same kind of object.
  for (const char* contract : {NS_MAILBOXSERVICE_CONTRACTID1, NS_MAILBOXSERVICE_CONTRACTID2,
                               NS_MAILBOXSERVICE_CONTRACTID3}) {
    nsCOMPtr<nsIMsgMessageService> service = do_GetService(contract);
    EXPECT_TRUE(service) << contract;
    EXPECT_TRUE(nsCOMPtr<nsIMailboxService>(do_QueryInterface(service))) << contract;
    EXPECT_TRUE(nsCOMPtr<nsIMsgMessageFetchPartService>(do_QueryInterface(service))) << contract;
  }
}

TEST_F(MailboxUrl, ResolvedAgainstABase) {
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_MAILBOXSERVICE_CONTRACTID4);
  nsCOMPtr<nsIURI> base = NewUri("mailbox:///tmp/mb/Inbox?number=5");
  nsCOMPtr<nsIURI> uri;
  // The spec is absolute, so nothing of the base may show in the result: neither its folder nor
  // its number=5.
  ASSERT_EQ(NS_OK, handler->NewURI(nsCString("mailbox:///tmp/mb/Trash?number=6"), nullptr, base,
                                   getter_AddRefs(uri)));
  nsCString spec;
  uri->GetSpec(spec);
  EXPECT_EQ("mailbox:///tmp/mb/Trash?number=6", spec);
  EXPECT_TRUE(nsCOMPtr<nsIMailboxUrl>(do_QueryInterface(uri)));
}

TEST_F(MailboxUrl, AChannelOnAnotherPortIsRefused) {
  auto dir = ScratchDir("port");
  // The folder file really exists and holds a message, so the refusal below cannot be put down to
  // a missing file.
  WriteFile(dir / "Inbox", "From - Mon Jan  5 10:00:00 2026\nSubject: a\n\nbody\n");
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  // The path is joined straight after the port, so it has to begin with a slash for the port to
  // end there.
  std::string spec = "mailbox://localhost:25" + (dir / "Inbox").string() + "?number=0";
  nsCOMPtr<nsIURI> uri = NewUri(spec.c_str());
  ASSERT_TRUE(uri);
  nsCOMPtr<nsIChannel> channel;
  // Creating the channel succeeds even with port 25 in the URL; the port is refused only when the
  // channel is opened.
  ASSERT_EQ(NS_OK, io->NewChannelFromURI(uri, getter_AddRefs(channel)));
  nsRefPtr<RecordingStreamListener> listener = new RecordingStreamListener();
  EXPECT_EQ(NS_ERROR_PORT_ACCESS_NOT_ALLOWED, channel->AsyncOpen(listener, nullptr));
  // The condition never holds, so the wait runs to its limit. That gives a late notification time
  // to arrive before the listener is checked for silence.
  SpinUntil([] { return false; }, 50);
  EXPECT_EQ(0, listener->starts);
  EXPECT_TRUE(listener->data.empty());
}

// Content cannot make the client read a local file or a POP3 message.
TEST_F(MailboxUrl, UntrustedLoadsAreRefused) {
  // The refusal must not depend on the query, on a message being named or on the letter case of
  // the scheme, which URLs treat as insensitive.
  for (const char* spec : {"mailbox:///etc/passwd?number=0", "mailbox:///etc/passwd",
                           "mailbox:///tmp/Inbox?number=0&uidl=abc", "MAILBOX:///etc/passwd?number=0"}) {
    nsCOMPtr<nsIURI> uri = NewUri(spec);
    ASSERT_TRUE(uri) << spec;
    // The second argument alone decides: the same URI is refused with false and accepted with
    // true. Only the check is made here; nothing is loaded.
    EXPECT_EQ(NS_ERROR_DOM_BAD_URI, NS_CheckLoadURI(uri, false)) << spec;
    EXPECT_EQ(NS_OK, NS_CheckLoadURI(uri, true)) << spec;
  }
}

// The POP3 handler's part of a "uidl=" fetch, as recorded.
class FakePop3Handler final : public nsIProtocolHandler {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> newUris;
  // Not cleared between the rows of the test. The two rows that reach this handler have different
  // specs, so a value left from the first would fail the second.
  nsCString baseSpec;
  int channels = 0;
  nsCOMPtr<nsIChannel> channel;  // handed out
  NS_IMETHOD GetScheme(nsACString& a) override { a.Assign("pop3"); return NS_OK; }
  NS_IMETHOD GetDefaultPort(int32_t* a) override { *a = 110; return NS_OK; }
  NS_IMETHOD GetProtocolFlags(uint32_t* a) override { *a = 133; return NS_OK; }
  NS_IMETHOD NewURI(const nsACString& aSpec, const char* aCharset, nsIURI* aBase, nsIURI** r) override {
    // Recorded as "spec|charset", with "(null)" for a null charset so that it can be told from an
    // empty one.
    newUris.push_back(std::string(aSpec) + "|" + (aCharset ? aCharset : "(null)"));
    if (aBase) aBase->GetSpec(baseSpec);
    // The answer is the same fixed "pop" URL whatever was asked for; the test looks at the
    // arguments recorded and not at this result.
    nsCOMPtr<nsIURI> uri = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
    uri->SetSpec(nsCString("pop://me@pop.example.net:110?uidl=abc"));
    uri.forget(r);
    return NS_OK;
  }
  NS_IMETHOD NewChannel(nsIURI*, nsIChannel** r) override {
    channels++;
    // The caller gets its own reference. With no channel set, as in the test below, it gets null
    // and NS_ERROR_NOT_AVAILABLE.
    NS_IF_ADDREF(*r = channel);
    return channel ? NS_OK : NS_ERROR_NOT_AVAILABLE;
  }
  NS_IMETHOD AllowPort(int32_t, const char*, PRBool* r) override { *r = PR_TRUE; return NS_OK; }

 private:
  // Private, so the object can only live on the heap and goes away through Release(), not by a
  // direct delete or at the end of a scope.
  ~FakePop3Handler() override = default;
};
// Supplies the AddRef, Release and QueryInterface that NS_DECL_ISUPPORTS declares in the class.
NS_IMPL_ISUPPORTS(FakePop3Handler, nsIProtocolHandler)

TEST_F(MailboxUrl, UidlUrlsAreFetchedByThePop3Service) {
  nsRefPtr<FakePop3Handler> pop3 = new FakePop3Handler();
  ScopedFake fake(kPop3HandlerCID, NS_MAILBOX_POP3_HANDLER_CONTRACTID, pop3);
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService(NS_MAILBOXSERVICE_CONTRACTID4);
  // What counts is a query key named exactly "uidl", first or later in the query. A longer key
  // that ends in it, or the same text in the folder path, must leave the POP3 handler alone.
  struct Case {
    const char* spec;
    bool pop3;
  } cases[] = {
      {"mailbox:///tmp/mb/Inbox?number=10&uidl=UID10", true},
      {"mailbox:///tmp/mb/Inbox?uidl=UID10&number=10", true},
      // Not a query key of its own.
      {"mailbox:///tmp/mb/Inbox?number=10&xuidl=UID10", false},
      {"mailbox:///tmp/mb/uidl=Inbox?number=10", false},
  };
  for (const auto& c : cases) {
    // One fake serves all the rows, so its records are emptied first; otherwise the calls of the
    // first two rows would be counted against the later ones.
    pop3->newUris.clear();
    pop3->channels = 0;
    nsCOMPtr<nsIURI> uri = NewUri(c.spec);
    ASSERT_TRUE(uri) << c.spec;
    nsCOMPtr<nsIChannel> channel;
    nsresult rv = handler->NewChannel(uri, getter_AddRefs(channel));
    if (c.pop3) {
      EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, rv) << c.spec;  // what the fake answers
      ASSERT_EQ(1u, pop3->newUris.size()) << c.spec;
      // Nothing follows the bar: the charset arrives as an empty string, since a null one would
      // have been recorded as "(null)".
      EXPECT_EQ(std::string(c.spec) + "|", pop3->newUris[0]);
      // The mailbox URL is handed over twice, as the spec to parse and as the base URI.
      EXPECT_EQ(c.spec, pop3->baseSpec);
      EXPECT_EQ(1, pop3->channels);
    } else {
      // The status of NewChannel is not looked at for these rows; they only require that the POP3
      // handler was not called.
      EXPECT_TRUE(pop3->newUris.empty()) << c.spec;
      EXPECT_EQ(0, pop3->channels) << c.spec;
    }
  }
}

}  // namespace
