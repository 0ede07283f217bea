// The end of a POP3 delivery from a real dovecot into real local folders:
// the Inbox's new messages go to the junk classifier of the server's spam
// settings and junk moves to the junk folder when the settings say so; the
// folder open in the window gets its new messages classified as well.
#include <fstream>

#include "mailbox_test_fakes.h"
#include "nsDovecotServer.h"
#include "nsIJunkMailPlugin.h"
#include "nsIPop3IncomingServer.h"
#include "nsISpamSettings.h"
#include "nsTestEventLoop.h"
#include "pop3_account_fixture.h"

using namespace lftest;

namespace {

// Class id under which SetUp registers the recording plugin for the junk plugin's contract id. It
// has to differ from the ids of real components.
const nsCID kFakeJunkCID = {0x5e1f3a70, 0x2c4b, 0x4d11, {0x9a, 0x06, 0x71, 0x3b, 0xd2, 0x44, 0x8e, 0x15}};

// The included file supplies the interface's methods, so the class below overrides just those this
// test cares about.
class StubJunkPlugin : public nsIJunkMailPlugin {
 public:
#include "nsIJunkMailPlugin_stubs.inc"
};

// Keeps each batch it is given; the test hands out the verdicts.
class RecordingJunkPlugin final : public StubJunkPlugin {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Shutdown() override { return NS_OK; }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) override {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  // Returns without calling the listener, which leaves the moment and the content of the verdicts
  // to the test. The URIs are copied because the array belongs to the caller.
  NS_IMETHOD ClassifyMessages(uint32_t aCount, const char** aURIs, nsIMsgWindow*,
                              nsIJunkMailClassificationListener* aListener) override {
    Batch batch;
    for (uint32_t i = 0; i < aCount; ++i) batch.uris.push_back(aURIs[i]);
    batch.listener = aListener;
    batches.push_back(batch);
    return NS_OK;
  }
  struct Batch {
    std::vector<std::string> uris;
    // A strong reference: the listener is called long after ClassifyMessages has returned and must
    // still be alive then.
    nsCOMPtr<nsIJunkMailClassificationListener> listener;
  };
  std::vector<Batch> batches;

 private:
  // Private, so that the object dies through Release alone and cannot be put on the stack.
  ~RecordingJunkPlugin() = default;
};
NS_IMPL_ISUPPORTS(RecordingJunkPlugin, nsIJunkMailPlugin, nsIMsgFilterPlugin)

// The window of the run, showing aOpen.
class OpenFolderWindow final : public StubWindow {
 public:
  NS_DECL_ISUPPORTS
  explicit OpenFolderWindow(nsIMsgFolder* aOpen) : mOpen(aOpen) {}
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** aFolder) override {
    // The caller receives its own reference and releases it; a null folder is passed on as null.
    NS_IF_ADDREF(*aFolder = mOpen);
    return NS_OK;
  }
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override {
    *aFeedback = nullptr;
    return NS_OK;
  }
  NS_IMETHOD GetStopped(PRBool* aStopped) override {
    *aStopped = PR_FALSE;
    return NS_OK;
  }

 private:
  ~OpenFolderWindow() = default;
  nsCOMPtr<nsIMsgFolder> mOpen;
};
NS_IMPL_ISUPPORTS(OpenFolderWindow, nsIMsgWindow)

const std::string kGood = "From: Carol <carol@example.org>\r\nSubject: minutes\r\nMessage-ID: <good@x>\r\n\r\nhello\r\n";
// The verdict does not come from this text but from the test. The Message-IDs are what tells the
// two messages apart, read back without their angle brackets.
const std::string kJunk = "From: Win <win@example.net>\r\nSubject: prize\r\nMessage-ID: <junk@x>\r\n\r\nclaim it\r\n";

class Pop3DeliveryJunk : public Pop3AccountTest {
 protected:
  void SetUp() override {
    if (!DovecotServer::Installed()) {
      // A missing dovecot skips the test on a developer's machine but fails it under CI, where a
      // silent skip would hide lost coverage.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-pop3d";
    }
    SetUpAccount("pop-junk");
    // A fatal failure inside SetUpAccount leaves just that function, so it has to be checked
    // before going on.
    if (HasFatalFailure()) return;
    MakeDir();
    // Opening the streams creates empty files, which have to exist before Discover looks for the
    // folders.
    std::ofstream(dir + "/Inbox").flush();
    std::ofstream(dir + "/Junk").flush();
    std::ofstream(dir + "/Other") << kThreeMessages;
    inbox = Discover("Inbox");
    other = Discover("Other");
    ASSERT_TRUE(inbox && other && Discover("Junk"));
    inbox->SetFlag(nsMsgFolderFlags::Inbox);
    ASSERT_TRUE(Ready(inbox) && Ready(Discover("Junk")) && Ready(other));

    dc = std::make_unique<DovecotServer>(std::vector<DovecotServer::User>{{"alice", "pw"}});
    ASSERT_TRUE(dc->Started()) << dc->Error();
    // The account is pointed at the local dovecot; its port is known only once the server has
    // started.
    server->SetRealHostName(NS_LITERAL_CSTRING("127.0.0.1"));
    server->SetPort(dc->Pop3Port());
    server->SetPassword(NS_LITERAL_CSTRING("pw"));
    nsCOMPtr<nsIPop3IncomingServer> pop = do_QueryInterface(server);
    ASSERT_TRUE(pop);
    pop->SetAuthLogin(PR_FALSE);
    // Junk handling is switched on for the account, with the white list off so that a known sender
    // cannot keep a message from the plugin.
    server->SetIntValue("spamLevel", 90);
    server->SetBoolValue("useWhiteList", PR_FALSE);
    plugin = new RecordingJunkPlugin();
    fake = std::make_unique<mailboxtest::ScopedFake>(kFakeJunkCID, NS_JUNKMAILPLUGIN_CONTRACTID,
                                                     static_cast<nsIJunkMailPlugin*>(plugin.get()));
  }
  // Also called in the middle of a test, followed by SetUp, to get a fresh account. The fake
  // plugin is removed last, so code run by the base teardown still finds it. dc is not reset here:
  // SetUp starts the next server before the old one is destroyed.
  void TearDown() override {
    LocalFolderTest::TearDown();
    fake.reset();
  }
  // The target folder is set in both cases, so moveOnSpam alone decides whether junk moves.
  void MoveJunk(bool aMove) {
    server->SetBoolValue("moveOnSpam", aMove ? PR_TRUE : PR_FALSE);
    server->SetIntValue("moveTargetMode", nsISpamSettings::MOVE_TARGET_MODE_FOLDER);
    nsCString rootUri;
    root->GetURI(rootUri);
    server->SetCharValue("spamActionTargetFolder", rootUri + NS_LITERAL_CSTRING("/Junk"));
  }
  // Get Mail for the Inbox, to its end.
  void GetMail(nsIMsgWindow* aWindow) {
    // Returns void because the ASSERT macros need it. The fetch runs in the event loop, so the
    // loop is spun until the listener has seen its stop.
    nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
    ASSERT_EQ(NS_OK, server->GetNewMessages(inbox, aWindow, listener));
    ASSERT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 30000));
  }
  std::vector<std::string> UrisOf(nsIMsgFolder* aFolder) {
    std::vector<std::string> uris;
    for (nsMsgKey key : Keys(Ready(aFolder))) {
      nsCString uri;
      aFolder->GenerateMessageURI(key, uri);
      uris.push_back(uri.get());
    }
    return uris;
  }
  // Gives an empty string when the database, the header or the property is missing, so a lost
  // message shows up as a failed comparison instead of a crash.
  static std::string Property(nsIMsgFolder* aFolder, nsMsgKey aKey, const char* aName) {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (db) db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    nsCString value;
    if (hdr) hdr->GetStringProperty(aName, getter_Copies(value));
    return value.get();
  }
  static std::vector<std::string> MessageIds(nsIMsgDatabase* aDb) {
    std::vector<std::string> ids;
    for (nsMsgKey key : Keys(aDb)) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      aDb->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      char* id = nullptr;
      if (hdr) hdr->GetMessageId(&id);
      // A missing header or id still adds an empty entry, which keeps the list in step with the
      // keys. The id is a raw allocated string and is freed by hand.
      ids.push_back(id ? id : "");
      if (id) NS_Free(id);
    }
    return ids;
  }

  std::unique_ptr<DovecotServer> dc;
  nsRefPtr<RecordingJunkPlugin> plugin;
  std::unique_ptr<mailboxtest::ScopedFake> fake;
  nsCOMPtr<nsIMsgFolder> inbox, other;
};

}  // namespace

// Both new messages are classified once delivery ends; the junk verdict
// moves its message to the junk folder only when the settings move junk.
TEST_F(Pop3DeliveryJunk, NewMessagesAreClassifiedAndJunkMovesWhenTheSettingsSay) {
  for (bool move : {true, false}) {
    SCOPED_TRACE(move ? "junk moves" : "junk stays");
    if (!move) {
      // A fresh Inbox and Junk for the second round.
      TearDown();
      SetUp();
    }
    MoveJunk(move);
    ASSERT_TRUE(dc->AddMessage("alice", kGood));
    ASSERT_TRUE(dc->AddMessage("alice", kJunk));
    GetMail(nullptr);
    // The server's mailbox is empty afterwards: delivery has removed the messages it fetched.
    EXPECT_EQ(0u, dc->MessageCount("alice")) << dc->Log();
    ASSERT_EQ(1u, plugin->batches.size()) << "the end of delivery runs the classifier on the Inbox";
    std::vector<std::string> delivered = UrisOf(inbox);
    ASSERT_EQ(2u, delivered.size());
    EXPECT_EQ(delivered, plugin->batches[0].uris);
    // Taken before the verdicts, since a moved message can no longer be found in the Inbox
    // listing.
    std::vector<nsMsgKey> keys = Keys(Ready(inbox));
    auto& listener = plugin->batches[0].listener;
    ASSERT_TRUE(listener);
    // The percentages 2 and 98 are not what gets stored: junkscore becomes "0" for good and "100"
    // for junk, as checked below.
    ASSERT_EQ(NS_OK, listener->OnMessageClassified(delivered[0].c_str(), nsIJunkMailPlugin::GOOD, 2));
    ASSERT_EQ(NS_OK, listener->OnMessageClassified(delivered[1].c_str(), nsIJunkMailPlugin::JUNK, 98));
    nsCOMPtr<nsIMsgFolder> junk = Discover("Junk");
    ASSERT_TRUE(junk);
    if (move) {
      // The move finishes later in the event loop, so the test waits until one message is left in
      // the Inbox.
      ASSERT_TRUE(SpinUntil([&] { return Keys(Ready(inbox)).size() == 1; }, 20000));
      EXPECT_EQ(std::vector<std::string>{"good@x"}, MessageIds(Ready(inbox)));
      EXPECT_EQ(std::vector<std::string>{"junk@x"}, MessageIds(Ready(junk)));
      std::vector<nsMsgKey> junkKeys = Keys(Ready(junk));
      ASSERT_EQ(1u, junkKeys.size());
      EXPECT_EQ("100", Property(junk, junkKeys[0], "junkscore"));
      // The message came with CRLF line ends, while the folder file is expected to hold a bare LF.
      EXPECT_NE(std::string::npos, ReadFile(dir + "/Junk").find("Subject: prize\n"));
    } else {
      // Nothing signals that a move did not happen, so the loop is spun for a fixed time with a
      // condition that never holds, giving a wrong move the chance to show.
      SpinUntil([] { return false; }, 300);
      EXPECT_EQ(keys, Keys(Ready(inbox)));
      EXPECT_EQ((std::vector<std::string>{"good@x", "junk@x"}), MessageIds(Ready(inbox)));
      EXPECT_EQ(0u, Keys(Ready(junk)).size());
      EXPECT_EQ("", ReadFile(dir + "/Junk"));
    }
    EXPECT_EQ("0", Property(inbox, keys[0], "junkscore"));
    if (!move) {
      EXPECT_EQ("100", Property(inbox, keys[1], "junkscore"));
    }
  }
}

// The folder open in the window is classified at the end of delivery when
// it has new messages and nobody holds it; otherwise only the Inbox is.
TEST_F(Pop3DeliveryJunk, OpenFolderWithNewMessagesIsClassifiedToo) {
  struct Case {
    bool hasNew;
    bool locked;
    bool classified;
  } cases[] = {{true, false, true}, {false, false, false}, {true, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("new ") + (c.hasNew ? "yes" : "no") + ", locked " + (c.locked ? "yes" : "no"));
    // The first row uses the account that the framework's own SetUp made. The address comparison
    // works because c is a reference into the array.
    if (&c != cases) {
      TearDown();
      SetUp();
    }
    MoveJunk(false);
    nsCOMPtr<nsIMsgDatabase> otherDb = Ready(other);
    ASSERT_TRUE(otherDb);
    std::vector<nsMsgKey> otherKeys = Keys(otherDb);
    ASSERT_EQ(3u, otherKeys.size());
    if (c.hasNew) {
      // The first and third of three messages are marked new, so a classifier run over the whole
      // folder would differ from the expected batch.
      otherDb->AddToNewList(otherKeys[0]);
      otherDb->AddToNewList(otherKeys[2]);
    }
    other->SetHasNewMessages(c.hasNew ? PR_TRUE : PR_FALSE);
    nsCOMPtr<nsISupports> holder = do_QueryInterface(server);
    if (c.locked) {
      // The server merely serves as some object to hold the lock. The same pointer has to release
      // it, which happens before the checks, so a failed ASSERT does not leave the folder locked.
      ASSERT_EQ(NS_OK, other->AcquireSemaphore(holder));
    }
    ASSERT_TRUE(dc->AddMessage("alice", kGood));
    nsCOMPtr<nsIMsgWindow> shown = new OpenFolderWindow(other);
    GetMail(shown);
    if (c.locked) other->ReleaseSemaphore(holder);
    EXPECT_EQ(0u, dc->MessageCount("alice")) << dc->Log();
    // The Inbox batch comes first and the open folder's second. Without new messages, or with the
    // folder locked, the Inbox batch is the single one.
    ASSERT_EQ(c.classified ? 2u : 1u, plugin->batches.size());
    EXPECT_EQ(UrisOf(inbox), plugin->batches[0].uris);
    if (c.classified) {
      std::vector<std::string> expected;
      for (nsMsgKey key : {otherKeys[0], otherKeys[2]}) {
        nsCString uri;
        other->GenerateMessageURI(key, uri);
        expected.push_back(uri.get());
      }
      EXPECT_EQ(expected, plugin->batches[1].uris);
    }
  }
}
