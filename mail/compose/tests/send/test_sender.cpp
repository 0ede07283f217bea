// The sender in process over the real account manager, Local Folders and
// copy service: where the copy goes, BCC, news before mail, the second
// copy, the saved modes, the large-message question, Abort in each stage,
// and the message file copied byte for byte. Its own program: it
// registers a news service of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>
#include "ComposeTestUtils.h"
#include "SmtpPeer.h"
#include "nsComponentManagerUtils.h"
#include "nsFileFaults.h"
#include "nsIMsgSendReport.h"
#include "nsHeadlessPrompter.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgFolder.h"
#include "nsIMsgComposeSecure.h"
#include "nsIMsgQuote.h"
#include "nsMsgUtils.h"
#include "nsIStreamListener.h"
#include "nsIInputStream.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgSendListener.h"
#include "nsINntpService.h"
#include "nsIUrlListener.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsAddressBookModule.h"
#include "nsIAbAddressCollector.h"
#include "nsIAbCard.h"
#include "nsMorkModule.h"
#include "nsMsgCompFields.h"
#include "nsMsgDBModule.h"
#include "nsMsgSend.h"
#include "nsMsgSessionModule.h"
#include "nsTestEventLoop.h"
#include "nsTestSMIME.h"
#include "nsThreadUtils.h"

namespace fs = std::filesystem;
using namespace composetest;
using namespace smtppeer;

namespace {

// Hears both the sending and the copying half of a send, so that a test can wait on the single
// flag done. The hooks let a test act in the middle of a stage, for instance to abort.
class Listener final : public nsIMsgSendListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  std::function<void()> onStartSending, onStartCopy, onStopSending;
  // A list, because one send can report more than one stop.
  std::vector<nsresult> stops;
  int copyStops = 0;
  nsresult copyStatus = NS_OK;
  nsCOMPtr<nsIFile> returnFile;
  // Set once nothing more is expected; Sender::Send() spins the event loop until then.
  bool done = false;
  NS_IMETHOD OnStartSending(const char*, PRUint32) override {
    if (onStartSending) onStartSending();
    return NS_OK;
  }
  NS_IMETHOD OnProgress(const char*, PRUint32, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnStatus(const char*, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnStopSending(const char*, nsresult aStatus, const PRUnichar*, nsIFile* aFile) override {
    stops.push_back(aStatus);
    // Runs before done is set and before the copy, so a hook sees the state at the moment the
    // sending ended.
    if (onStopSending) onStopSending();
    if (aFile) returnFile = aFile;
    // A success without a file is not the end, as the copy still follows and OnStopCopy sets the
    // flag. A failure ends the send here, and so does a returned file, which is how an undelivered
    // message arrives.
    if (NS_FAILED(aStatus) || aFile) done = true;
    return NS_OK;
  }
  NS_IMETHOD OnGetDraftFolderURI(const char*) override { return NS_OK; }
  NS_IMETHOD OnSendNotPerformed(const char*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnStartCopy() override {
    if (onStartCopy) onStartCopy();
    return NS_OK;
  }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_OK; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_OK; }
  // Ends the wait for a failed copy as well; tests read copyStatus to tell the two apart.
  NS_IMETHOD OnStopCopy(nsresult aStatus) override {
    copyStops++;
    copyStatus = aStatus;
    done = true;
    return NS_OK;
  }
  bool Failed() const {
    for (nsresult s : stops)
      if (NS_FAILED(s)) return true;
    return false;
  }
  // The first failing status in order of arrival, so a later one cannot hide the cause. NS_OK
  // means that no stop failed.
  nsresult FirstFailure() const {
    for (nsresult s : stops)
      if (NS_FAILED(s)) return s;
    return NS_OK;
  }

 private:
  ~Listener() = default;
};
NS_IMPL_ISUPPORTS(Listener, nsIMsgSendListener, nsIMsgCopyServiceListener)

// A news service that takes every posting: it records the order of
// events and ends the URL on the next turn of the event loop.
std::vector<std::string> gEvents;

class FakeNewsPoster final : public nsINntpService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char* aList, char** aGroups, char** aHost) override {
    *aGroups = NS_strdup(aList);
    *aHost = NS_strdup("news.test");
    return NS_OK;
  }
  NS_IMETHOD PostMessage(nsIFile*, const char* aGroups, const char*, nsIUrlListener* aListener, nsIMsgWindow*,
                         nsIURI**) override {
    // Recorded at once, while the start of the URL is only reported on a later turn; the posting
    // therefore comes before its own start in the list.
    gEvents.push_back(std::string("post ") + aGroups);
    // The runnable captures this strong reference, which keeps the listener alive after the caller
    // has returned.
    nsCOMPtr<nsIUrlListener> listener = aListener;
    nsCOMPtr<nsIRunnable> end = NS_NewRunnableFunction([listener] {
      listener->OnStartRunningUrl(nullptr);
      listener->OnStopRunningUrl(nullptr, NS_OK);
    });
    NS_DispatchToCurrentThread(end);
    return NS_OK;
  }

 private:
  ~FakeNewsPoster() = default;
};
NS_IMPL_ISUPPORTS(FakeNewsPoster, nsINntpService)

class PosterFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // The local reference is dropped on return. If the interface is not supported the object goes
    // with it; otherwise the caller holds the reference that QueryInterface added.
    nsCOMPtr<nsINntpService> s = new FakeNewsPoster();
    return s->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~PosterFactory() = default;
};
NS_IMPL_ISUPPORTS(PosterFactory, nsIFactory)

// Registers the poster for the news service while it lives.
class NewsPoster {
 public:
  // Registering under the contract ID makes the sender find this poster when it asks for the news
  // service.
  NewsPoster() {
    NS_GetComponentRegistrar(getter_AddRefs(mRegistrar));
    mFactory = new PosterFactory();
    EXPECT_EQ(NS_OK, mRegistrar->RegisterFactory(kCID, "news poster", NS_NNTPSERVICE_CONTRACTID, mFactory));
  }
  // Takes the registration back with the same class ID and factory, so later tests again run
  // without a news service. NewsIsPostedBeforeMailAndCopiedOnce relies on that for its first half.
  ~NewsPoster() { mRegistrar->UnregisterFactory(kCID, mFactory); }

 private:
  static constexpr nsCID kCID = {0x7d3e91a0, 0x52c4, 0x4b8e, {0x9c, 0x21, 0x3f, 0x60, 0x1a, 0xd4, 0x85, 0x0b}};
  nsCOMPtr<nsIComponentRegistrar> mRegistrar;
  nsCOMPtr<nsIFactory> mFactory;
};

// What the tests share: one identity, and the local folders both as a URI for the sender and as a
// directory for reading the mbox files.
struct Profile {
  nsCOMPtr<nsIMsgIdentity> identity;
  std::string localUri, localDir;
};

// Set up once per process, on the first call. The accounts and folders then stay, so later tests
// find the messages of earlier ones and have to measure what they add themselves.
Profile& Local() {
  static Profile p = [] {
    Profile r;
    // The modules have to be registered before the first service below is asked for.
    EXPECT_EQ(NS_OK, RegisterModules());
    EXPECT_EQ(NS_OK, NS_RegisterMorkModule());
    EXPECT_EQ(NS_OK, NS_RegisterAddressBookModule());
    EXPECT_EQ(NS_OK, NS_RegisterMsgDBModule());
    EXPECT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    EXPECT_EQ(NS_OK, NS_RegisterMailModule());
    EXPECT_EQ(NS_OK, NS_RegisterMailLocalModule());
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    EXPECT_TRUE(am);
    am->LoadAccounts();
    nsCOMPtr<nsIMsgIncomingServer> server;
    // A new profile has no Local Folders server yet, so it is created and then asked for again.
    if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(server))) || !server) {
      EXPECT_EQ(NS_OK, am->CreateLocalMailAccount());
      am->GetLocalFoldersServer(getter_AddRefs(server));
    }
    nsCString uri;
    server->GetServerURI(uri);
    r.localUri = uri.get();
    nsCOMPtr<nsILocalFile> dir;
    server->GetLocalPath(getter_AddRefs(dir));
    nsCString path;
    dir->GetNativePath(path);
    r.localDir = path.get();
    nsCOMPtr<nsIMsgAccount> account;
    am->FindAccountForServer(server, getter_AddRefs(account));
    am->CreateIdentity(getter_AddRefs(r.identity));
    r.identity->SetEmail(nsCString("me@example.org"));
    account->AddIdentity(r.identity);
    // A folder's URI is the server URI with the folder name added. The mbox file of the same name
    // lies in localDir.
    r.identity->SetFccFolder(nsCString((r.localUri + "/Sent").c_str()));
    r.identity->SetDraftFolder(nsCString((r.localUri + "/Drafts").c_str()));
    r.identity->SetStationeryFolder(nsCString((r.localUri + "/Templates").c_str()));
    // The URI has the space escaped, while the file on disk is named with a plain space.
    Prefs()->SetCharPref("mail.default_sendlater_uri", (r.localUri + "/Unsent%20Messages").c_str());
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootMsgFolder(getter_AddRefs(root));
    // Created up front because a caller's folder is only honoured when it exists, as FccRules
    // shows with NoSuchFolder.
    root->CreateSubfolder(NS_ConvertUTF8toUTF16("Archive"), nullptr);
    return r;
  }();
  return p;
}

// Points the one SMTP server of the profile at a local port, replacing what an earlier test set.
void SetSmtpPort(uint16_t aPort) {
  Prefs()->SetCharPref("mail.smtpservers", "smtp1");
  Prefs()->SetCharPref("mail.smtpserver.smtp1.hostname", "127.0.0.1");
  Prefs()->SetIntPref("mail.smtpserver.smtp1.port", aPort);
  Prefs()->SetIntPref("mail.smtpserver.smtp1.auth_method", 0);
  Prefs()->SetCharPref("mail.smtp.defaultserver", "smtp1");
}

// Gives each test fresh compose fields on top of the shared profile, runs a send to its end and
// shows what it added to each folder.
class Sender : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    mProfile = &Local();
    ASSERT_TRUE(mProfile->identity);
    // The identity is shared and FccRules changes both settings, so they are put back before each
    // test.
    mProfile->identity->SetDoFcc(PR_TRUE);
    mProfile->identity->SetFccFolder(nsCString((mProfile->localUri + "/Sent").c_str()));
    fields = static_cast<nsMsgComposeFields*>(
        nsCOMPtr<nsIMsgComposeFields>(do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID)).get());
    fields->SetFrom(NS_ConvertUTF8toUTF16("me@example.org"));
    fields->SetSubject(NS_ConvertUTF8toUTF16("status"));
    fields->SetCharacterSet("UTF-8");
    fields->SetBodyIsAsciiOnly(PR_TRUE);
    // The default has no test peer behind it; a test that delivers sets the port of its own.
    SetSmtpPort(1);
    for (const char* name : {"Sent", "Archive", "Drafts", "Templates", "Unsent Messages"})
      mBefore[name] = FileSize(name);
  }
  // The sender goes first because its temporary files go with it, and then the base class can tidy
  // up.
  void TearDown() override {
    sender = nullptr;
    listener = nullptr;
    Prefs()->ClearUserPref("mailnews.message_warning_size");
    ComposeTest::TearDown();
  }
  // A folder that has no file yet counts as empty; the error code form keeps file_size from
  // throwing.
  uintmax_t FileSize(const std::string& aFolder) {
    std::error_code ec;
    uintmax_t n = fs::file_size(mProfile->localDir + "/" + aFolder, ec);
    return ec ? 0 : n;
  }
  // What the send appended to the folder's mbox file.
  std::string Appended(const std::string& aFolder) {
    // Returns the bytes past the size noted in mBefore, or an empty string if the file has not
    // grown. The mark does not move by itself: a test that sends repeatedly to one folder sets it
    // again before each send.
    std::string all = ReadFile(mProfile->localDir + "/" + aFolder);
    return all.size() > mBefore[aFolder] ? all.substr(mBefore[aFolder]) : std::string();
  }
  // Runs the send to its end (a failure, the last copy, or the file).
  nsresult Send(int32_t aMode = 0, bool aDontDeliver = false, const std::string& aBody = "body line\n") {
    // A new sender for each send; it stays in the member afterwards so that tests can read its
    // fields and report.
    sender = new nsMsgSend();
    // A listener set beforehand is kept, so that hooks can be installed. A test that sends twice
    // has to clear it in between: the old one still has done set, and the wait below would end at
    // once.
    if (!listener) listener = new Listener();
    nsresult rv = sender->CreateAndSendMessage(
        nullptr, mProfile->identity, "account9", fields, PR_FALSE, aDontDeliver, aMode, nullptr, "text/plain",
        aBody.c_str(), uint32_t(aBody.size()), nullptr, nullptr, nullptr, nullptr, nullptr,
        static_cast<nsIMsgSendListener*>(listener.get()), nullptr, nsCString(), 0);
    // A send refused straight away returns here without waiting, as the listener may never be told
    // that it ended.
    if (NS_FAILED(rv)) return rv;
    EXPECT_TRUE(SpinUntil([&] { return listener->done; }, 30000)) << "the send never ended";
    return NS_OK;
  }
  // Read from the sender's own fields, which hold the folder chosen by its rules, and not from the
  // caller's.
  std::string Fcc() { return sender->Fields()->GetHeaderByIndex(MSG_FCC_HEADER_ID); }
  // The returned file is the listener's to remove, so a test that is done with it deletes it here.
  void DropReturnFile() {
    if (listener && listener->returnFile) listener->returnFile->Remove(PR_FALSE);
  }

  Profile* mProfile = nullptr;
  std::map<std::string, uintmax_t> mBefore;
  nsRefPtr<nsMsgComposeFields> fields;
  nsRefPtr<nsMsgSend> sender;
  nsRefPtr<Listener> listener;
};

// The two lines that come straight after the envelope line in a copy filed as sent.
const std::string kStatusSent = "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 00800000\r\n";
// The separator line in front of a stored message, for example From - Mon Jan 05 09:07:03 2026
// with a CRLF. Its date varies, so tests match it by shape and compare what follows exactly.
const std::regex kEnvelope("^From - [A-Z][a-z]{2} [A-Z][a-z]{2} \\d\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\r\n");

TEST_F(Sender, FccRules) {
  std::string sent = mProfile->localUri + "/Sent", archive = mProfile->localUri + "/Archive";
  // Caller's folder and identity settings go in, the chosen folder comes out. An identity without
  // Fcc wins over a folder named by the caller, and an empty result means that no copy is made.
  struct Case {
    const char* label;
    std::string callerFcc;
    bool doFcc;
    std::string identityFcc;
    std::string expected;
  } cases[] = {
      {"default_is_identity_sent", "", true, sent, sent},
      {"existing_folder_kept", archive, true, sent, archive},
      {"missing_folder_falls_back", mProfile->localUri + "/NoSuchFolder", true, sent, sent},
      {"nocopy_any_case", "NoCoPy://", true, sent, ""},
      {"identity_without_fcc", archive, false, sent, ""},
      {"identity_nocopy", "", true, "nocopy://", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
    fields->SetFcc(NS_ConvertUTF8toUTF16(c.callerFcc.c_str()));
    mProfile->identity->SetDoFcc(c.doFcc);
    mProfile->identity->SetFccFolder(nsCString(c.identityFcc.c_str()));
    listener = nullptr;
    // Not delivering ends the send with a file, so no server is needed and the fields can be read
    // afterwards.
    ASSERT_EQ(NS_OK, Send(0, true));
    EXPECT_EQ(c.expected, Fcc());
    DropReturnFile();
  }
}

TEST_F(Sender, SecondFccIsKeptUnlessNocopy) {
  struct Case {
    const char* fcc2;
    // The nocopy value is dropped to an empty slot, while a real URI is kept unchanged, escapes
    // included.
    const char* stored;
  } cases[] = {{"nocopy://", ""}, {"mailbox://nobody@Local%20Folders/Archive", "mailbox://nobody@Local%20Folders/Archive"}};
  for (const Case& c : cases) {
    fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
    fields->SetFcc2(NS_ConvertUTF8toUTF16(c.fcc2));
    listener = nullptr;
    ASSERT_EQ(NS_OK, Send(0, true));
    EXPECT_EQ(c.stored, std::string(sender->Fields()->GetHeaderByIndex(MSG_FCC2_HEADER_ID)));
    DropReturnFile();
  }
}

TEST_F(Sender, SubjectOfSpacesLeavesTheSlotEmpty) {
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  fields->SetSubject(NS_ConvertUTF8toUTF16("   \t  "));
  ASSERT_EQ(NS_OK, Send(0, true));
  EXPECT_FALSE(listener->Failed());
  EXPECT_EQ("", std::string(sender->Fields()->GetHeaderByIndex(MSG_SUBJECT_HEADER_ID)));
  ASSERT_TRUE(listener->returnFile);
  nsCString path;
  listener->returnFile->GetNativePath(path);
  std::string message = ReadFile(path.get());
  // The slot in the fields and the written message are checked separately, since the spaces could
  // still reach the header.
  EXPECT_EQ(std::string::npos, message.find("Subject:   ")) << message;
  DropReturnFile();
}

// Sending gives each recipient field to the address collector; new cards
// only with "mail.collect_email_address_outgoing".
TEST_F(Sender, RecipientsAreCollected) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-collect");
  SetSmtpPort(peer.Port());
  nsCOMPtr<nsIAbAddressCollector> collector = do_GetService(NS_ABADDRESSCOLLECTER_CONTRACTID);
  ASSERT_TRUE(collector);
  // Looks an address up in the address book. The prefix tells a card without a name, which gives
  // card: alone, from no card, which gives none.
  auto known = [&](const char* aAddress) {
    nsCOMPtr<nsIAbCard> card;
    collector->GetCardFromAttribute("PrimaryEmail", aAddress, getter_AddRefs(card));
    nsString name;
    if (card) card->GetDisplayName(name);
    return card ? "card:" + std::string(NS_ConvertUTF16toUTF8(name)) : std::string("none");
  };
  // The case without collecting runs first, so that the address is known to be absent before the
  // setting changes.
  Prefs()->SetBoolPref("mail.collect_email_address_outgoing", PR_FALSE);
  fields->SetTo(NS_ConvertUTF8toUTF16("Not Kept <notkept@example.net>"));
  ASSERT_EQ(NS_OK, Send());
  EXPECT_FALSE(listener->Failed());
  EXPECT_EQ("none", known("notkept@example.net"));
  Prefs()->SetBoolPref("mail.collect_email_address_outgoing", PR_TRUE);
  listener = nullptr;
  fields->SetTo(NS_ConvertUTF8toUTF16("New Person <new@example.net>"));
  fields->SetBcc(NS_ConvertUTF8toUTF16("Blind Copy <blind@example.net>"));
  ASSERT_EQ(NS_OK, Send());
  EXPECT_FALSE(listener->Failed());
  EXPECT_EQ("card:New Person", known("new@example.net"));
  EXPECT_EQ("card:Blind Copy", known("blind@example.net"));
  // Switching the setting on affects only the recipients of later sends; the earlier address is
  // still unknown.
  EXPECT_EQ("none", known("notkept@example.net"));
  fields->SetBcc(nsString());
  Prefs()->ClearUserPref("mail.collect_email_address_outgoing");
}

TEST_F(Sender, BccTravelsInTheEnvelopeAndTheCopyOnly) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-bcc");
  SetSmtpPort(peer.Port());
  fields->SetTo(NS_ConvertUTF8toUTF16("To One <to@example.net>"));
  fields->SetCc(NS_ConvertUTF8toUTF16("cc@example.net"));
  fields->SetBcc(NS_ConvertUTF8toUTF16("Hidden Person <hidden@example.net>"));
  ASSERT_EQ(NS_OK, Send());
  EXPECT_FALSE(listener->Failed());
  EXPECT_EQ(1, listener->copyStops);
  // The recorded commands show the envelope, where the hidden recipient has to appear with the
  // others.
  std::string records = peer.Records();
  for (const char* rcpt : {"TO:<to@example.net>", "TO:<cc@example.net>", "TO:<hidden@example.net>"})
    EXPECT_NE(std::string::npos, records.find(rcpt)) << rcpt;
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  // The delivered text must not name the hidden recipient, neither in a header nor elsewhere.
  EXPECT_EQ(std::string::npos, messages[0].find("hidden@example.net"));
  std::string copy = Appended("Sent");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(copy, m, kEnvelope)) << copy.substr(0, 200);
  // The match starts at the envelope line, so its length is where the stored headers begin.
  std::string rest = copy.substr(m.length(0));
  // The keys line ends in a bare LF, unlike its neighbours with CRLF. The BCC line exists in the
  // copy only and stands in front of the delivered headers.
  std::string prefix = kStatusSent + "X-Divovid-Keys:" + std::string(81, ' ') + "\n" +
                       "BCC: Hidden Person <hidden@example.net>\r\n";
  ASSERT_EQ(prefix, rest.substr(0, prefix.size()));
  // After that prefix the copy equals, byte for byte, what the server received, plus one CRLF that
  // the folder copy ends with.
  EXPECT_EQ(messages[0] + "\r\n", rest.substr(prefix.size()));
}

TEST_F(Sender, NewsIsPostedBeforeMailAndCopiedOnce) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  // First without a news service: the posting fails before any delivery.
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  fields->SetNewsgroups(NS_ConvertUTF8toUTF16("comp.test"));
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-news");
  SetSmtpPort(peer.Port());
  // The failure shows twice, as the return value and at the listener, and no copy is filed.
  EXPECT_EQ(NS_ERROR_FAILURE, Send());
  EXPECT_EQ(NS_ERROR_FAILURE, listener->FirstFailure());
  EXPECT_EQ("", Appended("Sent"));

  // From here to the end of the test the news service exists.
  NewsPoster poster;
  gEvents.clear();
  // The hooks have to be in place before Send(), which keeps a listener that is already set.
  listener = new Listener();
  listener->onStartSending = [] { gEvents.push_back("start"); };
  listener->onStartCopy = [] { gEvents.push_back("copy"); };
  ASSERT_EQ(NS_OK, Send());
  EXPECT_FALSE(listener->Failed()) << std::hex << listener->FirstFailure();
  // The post's start, the post, then the SMTP URL's start, then one copy.
  EXPECT_EQ((std::vector<std::string>{"post comp.test", "start", "start", "copy"}), gEvents);
  // One message in total also proves that the first attempt, with its failed posting, did not
  // deliver any mail.
  EXPECT_EQ(1u, peer.Messages().size());
  std::string copy = Appended("Sent");
  EXPECT_NE("", copy);
  // A second envelope line would follow a line break. The first stands at the very start of the
  // added text, so this search does not find it.
  EXPECT_EQ(std::string::npos, copy.find("\nFrom - ")) << "only one message appended";
}

TEST_F(Sender, NoRecipientsWithSecondFccIsOnlyCopied) {
  // With no one to deliver to, the second folder alone gives the send something to do;
  // NoRecipientsAtAllFails is the same send without it.
  fields->SetFcc2(NS_ConvertUTF8toUTF16((mProfile->localUri + "/Archive").c_str()));
  ASSERT_EQ(NS_OK, Send());
  EXPECT_FALSE(listener->Failed()) << std::hex << listener->FirstFailure();
  // Two folders are written but one stop is reported, so a listener may take that stop as the end
  // of the whole send.
  EXPECT_EQ(1, listener->copyStops) << "the listener hears of the last copy only";
  std::string sent = Appended("Sent"), archive = Appended("Archive");
  EXPECT_NE("", sent);
  EXPECT_NE("", archive);
  EXPECT_NE(std::string::npos, archive.find("Subject: status\r\n"));
}

TEST_F(Sender, NoRecipientsAtAllFails) {
  EXPECT_EQ(NS_MSG_NO_RECIPIENTS, Send());
  EXPECT_EQ("", Appended("Sent"));
}

// Collects what the converter hands a quoting listener.
class QuoteCollector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  std::string text;
  bool stopped = false;
  nsresult status = NS_OK;
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    char buf[4096];
    // Reads exactly the announced count in pieces of at most 4096 bytes: 5000 bytes take one read
    // of 4096 and one of 904 if the stream fills each request. A read that gives nothing ends the
    // loop, which would otherwise not finish.
    while (aCount) {
      uint32_t got = 0;
      nsresult rv = aStream->Read(buf, aCount < sizeof buf ? aCount : sizeof buf, &got);
      if (NS_FAILED(rv) || !got) return rv;
      text.append(buf, got);
      aCount -= got;
    }
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    // Set for a failure too, so the waiting test ends and can look at the status.
    stopped = true;
    status = aStatus;
    return NS_OK;
  }

 private:
  ~QuoteCollector() = default;
};
NS_IMPL_ISUPPORTS(QuoteCollector, nsIStreamListener, nsIRequestObserver)

// The quote component streams a stored message in a quoting mode; a
// charset given to it overrides the one the message names.
TEST_F(Sender, QuoteDecodesByItsCharsetOverride) {
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  fields->SetCharacterSet("ISO-8859-1");
  fields->SetBodyIsAsciiOnly(PR_FALSE);
  listener = nullptr;
  // The body goes in as ISO-8859-1, with the single byte E9 for the accented letter, and is saved
  // as a draft to get a stored message to quote.
  ASSERT_EQ(NS_OK, Send(nsMsgDeliverMode::kSaveAsDraft, false, "caf\xe9 au lait\n"));
  ASSERT_FALSE(listener->Failed()) << std::hex << listener->FirstFailure();
  nsMsgKey key = nsMsgKey_None;
  // The key under which the copy was filed; together with the folder it makes the message URI.
  sender->GetMessageKey(&key);
  ASSERT_NE(nsMsgKey_None, key);
  nsCOMPtr<nsIMsgFolder> drafts;
  ASSERT_EQ(NS_OK, GetExistingFolder(nsCString((mProfile->localUri + "/Drafts").c_str()), getter_AddRefs(drafts)));
  ASSERT_TRUE(drafts);
  nsCString uri;
  drafts->GenerateMessageURI(key, uri);
  struct Case {
    const char* charset;
    const char* word;  // UTF-8
  } cases[] = {{"", "caf\xc3\xa9"}, {"KOI8-R", "caf\xd0\x98"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    nsCOMPtr<nsIMsgQuote> quote = do_CreateInstance(NS_MSGQUOTE_CONTRACTID);
    ASSERT_TRUE(quote);
    nsRefPtr<QuoteCollector> collector = new QuoteCollector();
    ASSERT_EQ(NS_OK, quote->QuoteMessage(uri.get(), PR_FALSE, collector, c.charset, PR_FALSE));
    // The text arrives through the event loop after QuoteMessage has returned.
    ASSERT_TRUE(SpinUntil([&] { return collector->stopped; }));
    EXPECT_EQ(NS_OK, collector->status);
    EXPECT_NE(std::string::npos, collector->text.find(c.word)) << collector->text;
    nsCOMPtr<nsIStreamListener> given;
    quote->GetStreamListener(getter_AddRefs(given));
    EXPECT_EQ(static_cast<nsIStreamListener*>(collector.get()), given.get());
    nsCOMPtr<nsIMsgQuoteListener> urlListener;
    quote->GetQuoteListener(getter_AddRefs(urlListener));
    ASSERT_TRUE(urlListener);
    nsCOMPtr<nsIMsgQuote> back;
    urlListener->GetMsgQuote(getter_AddRefs(back));
    // The listener leads back to the very quote object it came from.
    EXPECT_EQ(quote.get(), back.get());
  }
  nsCOMPtr<nsIMsgQuote> quote = do_CreateInstance(NS_MSGQUOTE_CONTRACTID);
  nsRefPtr<QuoteCollector> collector = new QuoteCollector();
  // A null URI is refused at once and not reported through the collector.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, quote->QuoteMessage(nullptr, PR_FALSE, collector, "", PR_FALSE));
}

TEST_F(Sender, SavedModesGoToTheirFolderWithTheirLines) {
  // Each mode has its own target folder and its own pair of status lines.
  struct Case {
    int32_t mode;
    const char* folder;
    const char* status;
  } cases[] = {{1, "Unsent Messages", "X-Divovid-Status: 0800\r\nX-Divovid-Status2: 00000000\r\n"},
               {4, "Drafts", "X-Divovid-Status: 0000\r\nX-Divovid-Status2: 00000000\r\n"},
               {5, "Templates", "X-Divovid-Status: 0001\r\nX-Divovid-Status2: 01000000\r\n"}};
  nsCString identityKey;
  mProfile->identity->GetKey(identityKey);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder);
    mBefore[c.folder] = FileSize(c.folder);
    fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
    fields->SetBcc(NS_ConvertUTF8toUTF16("b@example.net"));
    listener = nullptr;
    ASSERT_EQ(NS_OK, Send(c.mode));
    EXPECT_FALSE(listener->Failed()) << std::hex << listener->FirstFailure();
    EXPECT_EQ(1, listener->copyStops);
    std::string copy = Appended(c.folder);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(copy, m, kEnvelope)) << copy.substr(0, 200);
    // A saved message keeps what a later send needs: the Fcc folder, the identity, the account and
    // the hidden recipient. These lines come before the message's own headers, in this order.
    std::string expected = std::string(c.status) + "X-Divovid-Keys:" + std::string(81, ' ') + "\n" + "FCC: " +
                           mProfile->localUri + "/Sent\r\nX-Identity-Key: " + identityKey.get() +
                           "\r\nX-Account-Key: account9\r\nBCC: b@example.net\r\n";
    EXPECT_EQ(expected, copy.substr(m.length(0), expected.size()));
  }
}

TEST_F(Sender, LargeMessageQuestionIsAskedOneByteOver) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  // A made Message-ID varies in length (its hex has no leading zeros), and
  // with it the size: a fixed one keeps every send the same size.
  fields->SetMessageId("<large@example.org>");
  // A first send without delivery measures the message, so that the limits below can be set to the
  // exact byte.
  ASSERT_EQ(NS_OK, Send(0, true));
  PRInt64 size = 0;
  listener->returnFile->GetFileSize(&size);
  DropReturnFile();
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-large");
  SetSmtpPort(peer.Port());
  nsHeadlessPrompter* prompter = nsHeadlessPrompter::Get();
  // A limit equal to the size raises no question; one byte less does. So the message has to be
  // larger than the limit, not just as large.
  struct Case {
    int32_t limit;
    bool answer;
    bool asked, sent;
  } cases[] = {{int32_t(size), false, false, true}, {int32_t(size - 1), true, true, true},
               {int32_t(size - 1), false, true, false}};
  size_t sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    // Clears the log and an answer the last case did not use, as in the first case, where no
    // question comes.
    prompter->Reset();
    prompter->PushAnswer(c.answer ? nsPromptAnswer::OK() : nsPromptAnswer::Cancel());
    Prefs()->SetIntPref("mailnews.message_warning_size", c.limit);
    listener = nullptr;
    nsresult rv = Send();
    std::vector<nsPromptRecord> log = prompter->TakeLog();
    bool asked = false;
    for (const nsPromptRecord& r : log)
      if (r.kind.EqualsLiteral("confirm") &&
          NS_ConvertUTF16toUTF8(r.text).Find(std::to_string(size).c_str()) >= 0)
        asked = true;
    EXPECT_EQ(c.asked, asked) << "the question names the size";
    if (c.sent) {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_FALSE(listener->Failed());
      sent++;
    } else {
      EXPECT_EQ(NS_ERROR_FAILURE, rv);
      // A refusal by the user reaches the listener as a status of its own that asks for no alert,
      // while the caller sees a plain failure.
      EXPECT_EQ(NS_ERROR_BUT_DONT_SHOW_ALERT, listener->FirstFailure());
    }
  }
  prompter->Reset();
  // The refused send must not have reached the server: two of the three cases deliver.
  EXPECT_EQ(sent, peer.Messages().size());
}

TEST_F(Sender, AbortWhileFetchingAnAttachment) {
  // Placed beside mTmp and not in it, since several tests here require mTmp to be empty. The
  // process ID keeps parallel runs apart.
  std::string path = mTmp + "/../attach-" + std::to_string(getpid()) + ".unknownext";
  std::ofstream(path, std::ios::binary) << std::string(50000, 'x');
  nsCOMPtr<nsIMsgComposeAttachment> a = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID);
  // The path contains a parent step, which is resolved before it goes into the URL.
  a->SetUrl(("file://" + fs::weakly_canonical(path).string()).c_str());
  fields->AddAttachment(a);
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  sender = new nsMsgSend();
  listener = new Listener();
  // Called directly and not through Send(), which would spin the event loop and let the fetch
  // finish before the abort.
  ASSERT_EQ(NS_OK, sender->CreateAndSendMessage(nullptr, mProfile->identity, nullptr, fields, PR_FALSE, PR_FALSE, 0,
                                                nullptr, "text/plain", "b", 1, nullptr, nullptr, nullptr, nullptr,
                                                nullptr, static_cast<nsIMsgSendListener*>(listener.get()), nullptr,
                                                nsCString(), 0));
  uint32_t pending = 0;
  sender->GetPendingAttachmentCount(&pending);
  // The event loop has not run since the call, so the fetch cannot have ended.
  EXPECT_EQ(1u, pending) << "the file is being fetched";
  sender->Abort();
  EXPECT_TRUE(SpinUntil([&] { return listener->done; }, 20000));
  EXPECT_EQ(NS_ERROR_ABORT, listener->FirstFailure());
  EXPECT_EQ("", Appended("Sent"));
  sender = nullptr;
  fs::remove(path);
}

TEST_F(Sender, AbortWhileDelivering) {
  if (!HaveAiosmtpd()) GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-abort");
  SetSmtpPort(peer.Port());
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  listener = new Listener();
  // The hook reads the member when it runs, and by then Send() has stored the new sender in it.
  listener->onStartSending = [this] { sender->Abort(); };
  // The abort comes after the send has started, so the call itself succeeds and only the listener
  // hears of the failure.
  ASSERT_EQ(NS_OK, Send());
  EXPECT_EQ(NS_ERROR_ABORT, listener->FirstFailure());
  EXPECT_TRUE(peer.Messages().empty());
  EXPECT_EQ("", Appended("Sent"));
}

TEST_F(Sender, AbortWhileCopying) {
  fields->SetFcc2(NS_ConvertUTF8toUTF16((mProfile->localUri + "/Archive").c_str()));
  listener = new Listener();
  // Aborts as the first of the two copies starts, so the second must not begin.
  listener->onStartCopy = [this] { sender->Abort(); };
  ASSERT_EQ(NS_OK, Send());
  EXPECT_EQ(NS_ERROR_ABORT, listener->FirstFailure());
  EXPECT_EQ(NS_ERROR_ABORT, listener->copyStatus);
  // The abort itself must not add another stop to that of the copy.
  EXPECT_EQ(1, listener->copyStops);
  EXPECT_EQ("", Appended("Archive")) << "no second copy after the abort";
  // The local folder copies in one go: the copy it began is whole or absent.
  std::string sent = Appended("Sent");
  // The expected ending is 13 bytes long, 9 of text and two CRLFs. Its first occurrence has to be
  // the end of the file's new part, so a cut-off or doubled message fails.
  EXPECT_TRUE(sent.empty() || sent.find("body line\r\n\r\n") == sent.size() - 13) << sent;
}

TEST_F(Sender, MessageFileIsCopiedByteForByte) {
  // Over the copy buffer, with NUL bytes at the start of a block.
  std::string message = "From: me@example.org\r\nSubject: bytes\r\n\r\n";
  while (message.size() < 10240) message += "0123456789abcdef\r\n";
  // The loop overshoots, so the text is cut to exactly 10240 bytes and the NULs that follow start
  // right at that offset.
  message.resize(10240);
  // The counted constructor is needed, as a literal would end at its first NUL. The whole message
  // comes to 40261 bytes.
  message += std::string(3, '\0') + "after the NULs\r\n" + std::string(30000, 'y') + "\r\n";
  std::string path = mTmp + "/../send-file-" + std::to_string(getpid()) + ".eml";
  std::ofstream(path, std::ios::binary) << message;
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  // No recipients: the two copies are all there is to do.
  fields->SetFcc(NS_ConvertUTF8toUTF16((mProfile->localUri + "/Archive").c_str()));
  fields->SetFcc2(NS_ConvertUTF8toUTF16((mProfile->localUri + "/Sent").c_str()));
  sender = new nsMsgSend();
  listener = new Listener();
  ASSERT_EQ(NS_OK, sender->SendMessageFile(mProfile->identity, nullptr, fields, file, PR_FALSE, PR_FALSE, 0,
                                           nullptr, static_cast<nsIMsgSendListener*>(listener.get()), nullptr,
                                           nullptr));
  ASSERT_TRUE(SpinUntil([&] { return listener->done; }, 20000));
  EXPECT_FALSE(listener->Failed()) << std::hex << listener->FirstFailure();
  for (const char* folder : {"Archive", "Sent"}) {
    SCOPED_TRACE(folder);
    std::string copy = Appended(folder);
    std::smatch m;
    ASSERT_TRUE(std::regex_search(copy, m, kEnvelope));
    std::string rest = copy.substr(m.length(0));
    size_t keys = rest.find("X-Divovid-Keys:");
    ASSERT_NE(std::string::npos, keys);
    // The keys line is 97 bytes long: 15 for the name and colon, 81 spaces and one LF. Behind it
    // comes the caller's file, unchanged.
    rest = rest.substr(keys + 97);
    EXPECT_TRUE(rest == message + "\r\n") << "copy differs at " << std::mismatch(rest.begin(), rest.end(), message.begin()).first - rest.begin();
  }
  sender = nullptr;
  EXPECT_TRUE(fs::exists(path)) << "the caller's file is kept";
  fs::remove(path);
}

TEST_F(Sender, HtmlBodyAsAlternativeOrPlainLeavesNoTemporaryFile) {
  const std::string html = "<html><body><p>Hello <b>there</b></p></body></html>";
  // Both cases start from the same HTML: one sends it next to a plain form, the other sends the
  // plain form alone.
  struct Case {
    bool alternative, plain;
    const char* type;
  } cases[] = {{true, false, "multipart/alternative"}, {false, true, "text/plain"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
    fields->SetUseMultipartAlternative(c.alternative);
    fields->SetForcePlainText(c.plain);
    sender = new nsMsgSend();
    listener = new Listener();
    ASSERT_EQ(NS_OK, sender->CreateAndSendMessage(nullptr, mProfile->identity, nullptr, fields, PR_FALSE, PR_TRUE, 0,
                                                  nullptr, "text/html", html.c_str(), uint32_t(html.size()), nullptr,
                                                  nullptr, nullptr, nullptr, nullptr,
                                                  static_cast<nsIMsgSendListener*>(listener.get()), nullptr,
                                                  nsCString(), 0));
    ASSERT_TRUE(SpinUntil([&] { return listener->done; }, 20000));
    ASSERT_TRUE(listener->returnFile);
    nsCString path;
    listener->returnFile->GetNativePath(path);
    std::string message = ReadFile(path.get());
    EXPECT_NE(std::string::npos, message.find(std::string("Content-Type: ") + c.type)) << message;
    EXPECT_NE(std::string::npos, message.find("Hello")) << message;
    if (c.alternative) {
      size_t plain = message.find("Content-Type: text/plain"), rich = message.find("Content-Type: text/html");
      EXPECT_NE(std::string::npos, plain);
      EXPECT_NE(std::string::npos, rich);
      // In multipart/alternative a reader picks the last form it can show, so the plain text has
      // to come before the HTML.
      EXPECT_LT(plain, rich) << "plain text first";
    } else {
      EXPECT_EQ(std::string::npos, message.find("<b>")) << message;
    }
    DropReturnFile();
    // Only the message file was ours to keep; the HTML and its plain text
    // form are gone with the sender.
    sender = nullptr;
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(mTmp)) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left);
  }
}

TEST_F(Sender, FailedFetchLeavesNoTemporaryFile) {
  const std::string html = "<p>with a missing attachment</p>";
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  fields->SetUseMultipartAlternative(PR_TRUE);
  nsCOMPtr<nsIMsgComposeAttachment> a = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID);
  // The name holds the process ID, so the file can be relied on not to exist.
  a->SetUrl(("file://" + mTmp + "/../no-such-file-" + std::to_string(getpid()) + ".unknownext").c_str());
  fields->AddAttachment(a);
  sender = new nsMsgSend();
  listener = new Listener();
  nsresult rv = sender->CreateAndSendMessage(nullptr, mProfile->identity, nullptr, fields, PR_FALSE, PR_FALSE, 0,
                                             nullptr, "text/html", html.c_str(), uint32_t(html.size()), nullptr,
                                             nullptr, nullptr, nullptr, nullptr,
                                             static_cast<nsIMsgSendListener*>(listener.get()), nullptr, nsCString(), 0);
  // The failure may come back from the call or later through the listener; waiting makes sense
  // only in the second case.
  if (NS_SUCCEEDED(rv)) {
    ASSERT_TRUE(SpinUntil([&] { return listener->done; }, 20000));
  }
  EXPECT_TRUE(NS_FAILED(rv) || listener->Failed());
  EXPECT_EQ("", Appended("Sent"));
}

TEST_F(Sender, IdentityHeadersAndNewsMessageIds) {
  // The list names the attributes to read, each as header. plus the name. The empty entry between
  // the commas has to be passed over.
  mProfile->identity->SetCharAttribute("headers", nsCString("a,,b"));
  mProfile->identity->SetCharAttribute("header.a", nsCString("X-Team: Gr\xc3\xbcn"));
  // A value without a colon is not a header line and must not reach the message.
  mProfile->identity->SetCharAttribute("header.b", nsCString("no colon here"));
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  ASSERT_EQ(NS_OK, Send(0, true));
  nsCString path;
  listener->returnFile->GetNativePath(path);
  std::string message = ReadFile(path.get());
  // The five UTF-8 bytes of the value, 47 72 C3 BC 6E, become the eight base64 characters of the
  // encoded word.
  EXPECT_NE(std::string::npos, message.find("X-Team: =?UTF-8?B?R3LDvG4=?=\r\n")) << message;
  EXPECT_EQ(std::string::npos, message.find("no colon")) << message;
  EXPECT_NE(std::string::npos, message.find("Message-ID: <")) << message;
  DropReturnFile();
  // The identity is shared with the other tests, so the list is emptied again.
  mProfile->identity->SetCharAttribute("headers", nsCString(""));

  // News only: the identity decides whether there is a Message-ID.
  NewsPoster poster;
  for (bool generate : {false, true}) {
    SCOPED_TRACE(generate);
    // New fields, because the earlier ones have a mail recipient and this part needs a message
    // that goes to news only.
    fields = static_cast<nsMsgComposeFields*>(
        nsCOMPtr<nsIMsgComposeFields>(do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID)).get());
    fields->SetFrom(NS_ConvertUTF8toUTF16("me@example.org"));
    fields->SetNewsgroups(NS_ConvertUTF8toUTF16("comp.test"));
    fields->SetCharacterSet("UTF-8");
    mProfile->identity->SetBoolAttribute("generate_news_message_id", generate);
    listener = nullptr;
    ASSERT_EQ(NS_OK, Send(0, true));
    ASSERT_TRUE(listener->returnFile);
    listener->returnFile->GetNativePath(path);
    message = ReadFile(path.get());
    EXPECT_EQ(generate, message.find("Message-ID:") != std::string::npos) << message;
    DropReturnFile();
  }
}

TEST_F(Sender, EveryFailingWriteEndsTheSendCleanly) {
  // Fcc and Fcc2 without recipients: the message file, the copy files and
  // both folders are written, and nothing goes over the network.
  fields->SetFcc2(NS_ConvertUTF8toUTF16((mProfile->localUri + "/Archive").c_str()));
  // The number of writes is measured by one undisturbed send; the loop then lets each of them fail
  // in turn.
  uint32_t writes = 0;
  {
    tw::FileFaultScope count(tw::FileOp::kWrite);
    ASSERT_EQ(NS_OK, Send());
    ASSERT_FALSE(listener->Failed());
    // Read while the scope is still open, since the count belongs to it.
    writes = tw::FileFaultScope::Count(tw::FileOp::kWrite);
  }
  ASSERT_GT(writes, 3u);
  // A whole copy; the folder may end it with its own line break.
  auto complete = [](std::string aCopy) {
    if (aCopy.size() > 2 && aCopy.compare(aCopy.size() - 3, 3, "\r\n\n") == 0) aCopy.pop_back();
    const std::string end = "body line\r\n\r\n";
    return aCopy.find("Subject: status\r\n") != std::string::npos && aCopy.size() >= end.size() &&
           aCopy.compare(aCopy.size() - end.size(), end.size(), end) == 0;
  };
  int reportedFailures = 0;
  for (uint32_t n = 1; n <= writes; n++) {
    SCOPED_TRACE("write " + std::to_string(n));
    // Earlier turns may have filed whole copies, so the marks are set again for each turn.
    for (const char* name : {"Sent", "Archive"}) mBefore[name] = FileSize(name);
    listener = nullptr;
    nsresult rv;
    bool fired;
    {
      // The fault covers the send alone; it is lifted before the checks read the folders.
      tw::FileFaultScope fault(tw::FileOp::kWrite, n, 28 /* ENOSPC */);
      rv = Send();
      fired = tw::FileFaultScope::Fired();
    }
    // A run can make fewer writes than the measured one. Where the fault was not reached there is
    // nothing to judge.
    if (!fired) continue;
    // A failure can show in three places: the return value, a stop of the sending or the stop of
    // the copy.
    bool reported = NS_FAILED(rv) || listener->Failed() || NS_FAILED(listener->copyStatus);
    reportedFailures += reported;
    for (const char* name : {"Sent", "Archive"}) {
      std::string copy = Appended(name);
      // Never half a message; and a send reported done has both copies.
      EXPECT_TRUE(copy.empty() || complete(copy)) << name << " holds a partial message ending "
                                                << testing::PrintToString(copy.substr(copy.size() > 40 ? copy.size() - 40 : 0));
      // A reported failure may still leave one folder with a whole copy, so both are required only
      // of a send that claims success.
      if (!reported) {
        EXPECT_TRUE(complete(copy)) << name << " lacks its copy";
      }
    }
    // Releasing the sender lets its temporary files go, and then the directory has to be empty for
    // this failure too.
    sender = nullptr;
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(mTmp)) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left);
  }
  EXPECT_GT(reportedFailures, 3) << "the sender's own writes fail the send";
}

// Each write after the message went out failing in turn: the send is
// never reported failed (it went out once and would go twice on a retry);
// a failing copy is the copy's failure, with the copy-failed text.
TEST_F(Sender, CopyFailingAfterSendingLeavesTheSendDone) {
  if (!HaveAiosmtpd()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
    GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  }
  Peer peer({}, std::string(TW_TestProfileDir()) + "/peer-copy-fails");
  SetSmtpPort(peer.Port());
  fields->SetTo(NS_ConvertUTF8toUTF16("a@example.net"));
  uint32_t atSent = 0, writes = 0;
  {
    tw::FileFaultScope count(tw::FileOp::kWrite);
    listener = new Listener();
    // Notes how many writes had been made when the message was out. With 5 noted and 8 in all, the
    // loop below lets writes 6, 7 and 8 fail.
    listener->onStopSending = [&] { atSent = tw::FileFaultScope::Count(tw::FileOp::kWrite); };
    ASSERT_EQ(NS_OK, Send());
    ASSERT_FALSE(listener->Failed());
    writes = tw::FileFaultScope::Count(tw::FileOp::kWrite);
  }
  // Without writes after the sending the loop would not run and the test would prove nothing.
  ASSERT_LT(atSent, writes) << "the copy writes after the send";
  // Starts at one for the measuring run, which delivered a message as well.
  size_t runs = 1;
  int copyFailures = 0;
  for (uint32_t n = atSent + 1; n <= writes; n++) {
    SCOPED_TRACE("write " + std::to_string(n));
    listener = nullptr;
    bool fired;
    {
      tw::FileFaultScope fault(tw::FileOp::kWrite, n, 28 /* ENOSPC */);
      // The call succeeds even in a run whose copy fails, because the delivery itself is not
      // disturbed.
      ASSERT_EQ(NS_OK, Send());
      fired = tw::FileFaultScope::Fired();
    }
    runs++;
    EXPECT_FALSE(listener->Failed()) << "the message went out: the send did not fail";
    EXPECT_FALSE(listener->stops.empty());
    // Not each failing write has to spoil the copy; the report is examined only where the copy did
    // fail.
    if (!fired || NS_SUCCEEDED(listener->copyStatus)) continue;
    copyFailures++;
    EXPECT_EQ(1, listener->copyStops);
    nsCOMPtr<nsIMsgSendErrorReport> report;
    sender->GetSendReport(getter_AddRefs(report));
    ASSERT_TRUE(report);
    int32_t stage = -1;
    report->GetCurrentProcess(&stage);
    // The report has to stand at the copying stage, so that the user is told about the copy and
    // not the delivery.
    EXPECT_EQ(nsMsgSendStage::kCopyToFcc, stage);
    nsCOMPtr<nsIMsgSendStageReport> copy;
    report->GetProcessReport(nsMsgSendStage::kCopyToFcc, getter_AddRefs(copy));
    nsresult error = NS_OK;
    copy->GetError(&error);
    // The error kept for that stage is the very status the listener was given.
    EXPECT_EQ(listener->copyStatus, error);
  }
  EXPECT_GE(copyFailures, 1);
  // Counts over all runs: a sender that tried again after a failed copy would deliver more
  // messages than there were sends.
  EXPECT_EQ(runs, peer.Messages().size()) << "one delivery per send";
}

// The assembled message of a signed send is strict MIME and its signature
// verifies with openssl over the body as stored.
TEST_F(Sender, SignedMessageVerifiesWithOpenssl) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIMsgSMIMEComposeFields> smime = do_CreateInstance(NS_MSGSMIMECOMPFIELDS_CONTRACTID);
  ASSERT_TRUE(smime);
  smime->SetSignMessage(PR_TRUE);
  // The request to sign travels with the fields, while the certificate is chosen by the identity
  // below.
  fields->SetSecurityInfo(smime);
  fields->SetTo(NS_ConvertUTF8toUTF16("alice@example.com"));
  mProfile->identity->SetUnicharAttribute("signing_cert_name", NS_ConvertUTF8toUTF16("alice"));
  // The second body line begins with From and a space, which an mbox file would take for a new
  // message.
  ASSERT_EQ(NS_OK, Send(0, true, "first line\nFrom the second line\n"));
  ASSERT_TRUE(listener->returnFile);
  nsCString path;
  listener->returnFile->GetNativePath(path);
  std::string message = ReadFile(path.get());
  EXPECT_NE(std::string::npos, message.find("Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                                            "micalg=sha-256; boundary=\"------------ms"))
      << message;
  // That line has to be quoted before signing. Quoting it only when it is stored would change the
  // signed bytes and break the signature.
  EXPECT_NE(std::string::npos, message.find("\r\n>From the second line")) << message;
  // An independent program checks the file as written, with the test authority as trust anchor;
  // the extracted content itself is not needed.
  EXPECT_TRUE(TW_SMIMERun("openssl cms -verify -in " + std::string(path.get()) + " -CAfile " +
                          TW_SMIMEPath("ca.pem") + " -out /dev/null"))
      << message;
  DropReturnFile();
  // The shared identity must not keep the certificate for later tests.
  mProfile->identity->SetUnicharAttribute("signing_cert_name", nsString());
}

}  // namespace
