// The junk classifier's verdicts on a local inbox: scores written to the
// summary, junk collected over one batch and moved to the junk folder in
// one move once the last verdict is in.
#include "nsIJunkMailPlugin.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISpamSettings.h"
#include "nsLocalMailFolder.h"
#include "nsMsgUtils.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Supplies plain answers for the plugin interface, so that a test's plugin need only define what
// it cares about. ClassifyMessages is left to the derived class.
class StubJunkPlugin : public nsIJunkMailPlugin {
 public:
#include "nsIJunkMailPlugin_stubs.inc"
  NS_IMETHOD Shutdown() override { return NS_OK; }
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
};

// Takes the batch; the test hands out the verdicts one by one.
class BatchPlugin final : public StubJunkPlugin {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ClassifyMessages(uint32_t aCount, const char** aURIs, nsIMsgWindow*,
                              nsIJunkMailClassificationListener* aListener) override {
    // Copies the text, because the pointers belong to the caller's buffers and Classify's buffers
    // are gone by the time the verdicts are given.
    for (uint32_t i = 0; i < aCount; ++i) uris.push_back(aURIs[i]);
    // The strong reference keeps the listener alive after this call returns, so the test can
    // report verdicts later.
    listener = aListener;
    return NS_OK;
  }
  std::vector<std::string> uris;
  nsCOMPtr<nsIJunkMailClassificationListener> listener;

 private:
  // Private so that the object is destroyed only by its last Release; holders use nsRefPtr.
  ~BatchPlugin() = default;
};
NS_IMPL_ISUPPORTS(BatchPlugin, nsIJunkMailPlugin, nsIMsgFilterPlugin)

const char kFourth[] =
    "\nFrom dave@example.org Thu Jan  1 13:00:00 2026\n"
    "From: Dave <dave@example.org>\n"
    "Subject: four\n"
    "Message-ID: <four@example.org>\n"
    "\n"
    "fourth body\n";

// The inbox holds four messages with the subjects one to four. keys, the URIs sent to the plugin
// and the verdicts share one index, so keys[1] is always message two.
class LocalJunkTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    mbox = std::string(kThreeMessages) + kFourth;
    WriteFile(dir + "/Inbox", mbox);
    WriteFile(dir + "/Junk", "");
    inbox = Discover("Inbox");
    junk = Discover("Junk");
    ASSERT_TRUE(inbox && junk);
    inboxDB = Ready(inbox);
    ASSERT_TRUE(inboxDB && Ready(junk));
    keys = Keys(inboxDB);
    ASSERT_EQ(4u, keys.size());
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
    // The setting makes junk count as read, which the first test checks on the moved messages.
    prefs->SetBoolPref("mail.spam.markAsReadOnSpam", PR_TRUE);
  }
  void TearDown() override {
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    // Preferences belong to a service and not to the fixture, so the setting is put back for the
    // tests that follow.
    if (prefs) prefs->SetBoolPref("mail.spam.markAsReadOnSpam", PR_FALSE);
    LocalFolderTest::TearDown();
  }
  // Junk goes to aTarget (a folder name below the root).
  void MoveJunkTo(const std::string& aTarget) {
    // The settings are stored on the server and are in place before Classify in each test. Turning
    // the move on is not enough: the mode and the folder's URI select the target.
    server->SetBoolValue("moveOnSpam", PR_TRUE);
    server->SetIntValue("moveTargetMode", nsISpamSettings::MOVE_TARGET_MODE_FOLDER);
    server->SetCharValue("spamActionTargetFolder", nsCString(("mailbox://nobody@" + host + "/" + aTarget).c_str()));
  }
  // Sends the whole inbox as one batch and returns the plugin holding the URIs and the listener.
  // No verdict has been given yet; the test does that itself.
  nsRefPtr<BatchPlugin> Classify() {
    nsRefPtr<BatchPlugin> plugin = new BatchPlugin();
    // Sized in full up front. Growing it in the loop could move the strings and leave the pointers
    // already collected dangling.
    std::vector<nsCString> uris(keys.size());
    std::vector<const char*> pointers;
    for (size_t i = 0; i < keys.size(); ++i) {
      inbox->GenerateMessageURI(keys[i], uris[i]);
      pointers.push_back(uris[i].get());
    }
    auto* folder = static_cast<nsMsgLocalMailFolder*>(inbox.get());
    EXPECT_EQ(NS_OK, folder->SpamFilterClassifyMessages(pointers.data(), uint32_t(pointers.size()), nullptr, plugin));
    EXPECT_EQ(keys.size(), plugin->uris.size());
    return plugin;
  }
  // Gives an empty string when there is no header for the key, so the caller's comparison fails
  // instead of crashing.
  std::string Property(nsIMsgDatabase* aDb, nsMsgKey aKey, const char* aName) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    nsCString value;
    if (hdr) hdr->GetStringProperty(aName, getter_Copies(value));
    return value.get();
  }
  std::string mbox;
  nsCOMPtr<nsIMsgFolder> inbox, junk;
  nsCOMPtr<nsIMsgDatabase> inboxDB;
  std::vector<nsMsgKey> keys;
};

}  // namespace

TEST_F(LocalJunkTest, ThreeJunkOfABatchMoveTogetherAfterTheLastVerdict) {
  MoveJunkTo("Junk");
  // All four count as new at first. Three are moved away as junk, so 4 - 3 = 1 is expected at the
  // end.
  inbox->SetNumNewMessages(4);
  nsRefPtr<BatchPlugin> plugin = Classify();
  const uint32_t verdicts[] = {nsIJunkMailPlugin::JUNK, nsIJunkMailPlugin::GOOD, nsIJunkMailPlugin::JUNK,
                               nsIJunkMailPlugin::JUNK};
  const uint32_t percents[] = {97, 3, 88, 100};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(NS_OK, plugin->listener->OnMessageClassified(plugin->uris[i].c_str(), verdicts[i], percents[i]));
    if (i < 3) {
      // Nothing moves before the batch is complete.
      EXPECT_EQ("", ReadFile(dir + "/Junk")) << i;
      EXPECT_EQ(keys, Keys(inboxDB)) << i;
    }
  }
  // The one move runs through the copy service.
  ASSERT_TRUE(SpinUntil([&] { return Keys(Ready(inbox)).size() == 1; }, 20000));
  nsCOMPtr<nsIMsgDatabase> db = Ready(inbox);
  EXPECT_EQ((std::vector<nsMsgKey>{keys[1]}), Keys(db));
  // The score is a plain yes or no, 0 for good and 100 for junk, while the plugin's own figure,
  // here 3, is kept as the percentage.
  EXPECT_EQ("0", Property(db, keys[1], "junkscore"));
  EXPECT_EQ("plugin", Property(db, keys[1], "junkscoreorigin"));
  EXPECT_EQ("3", Property(db, keys[1], "junkpercent"));
  int32_t numNew = -1;
  inbox->GetNumNewMessages(PR_FALSE, &numNew);
  EXPECT_EQ(1, numNew);
  uint32_t junkFlags = 0;
  junk->GetFlags(&junkFlags);
  // The target began as an ordinary empty mailbox; it now carries the junk flag.
  EXPECT_TRUE(junkFlags & nsMsgFolderFlags::Junk);

  std::string moved = ReadFile(dir + "/Junk");
  nsCOMPtr<nsIMsgDatabase> junkDB = Ready(junk);
  std::vector<nsMsgKey> junkKeys = Keys(junkDB);
  ASSERT_EQ(3u, junkKeys.size());
  // A message's key in the junk folder is the offset of its envelope line in the mbox, so both
  // lists must agree in order and value.
  EXPECT_EQ(EnvelopeOffsets(moved), junkKeys);
  // Batch positions 0, 2 and 3 were junk. They arrive in that order with their percentages 97, 88
  // and 100, though each has a junkscore of 100.
  const char* subjects[] = {"one", "three", "four"};
  const char* scores[] = {"97", "88", "100"};
  for (size_t i = 0; i < 3; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    junkDB->GetMsgHdrForKey(junkKeys[i], getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    nsCString subject;
    hdr->GetSubject(getter_Copies(subject));
    EXPECT_STREQ(subjects[i], subject.get());
    EXPECT_EQ("100", Property(junkDB, junkKeys[i], "junkscore"));
    EXPECT_EQ(scores[i], Property(junkDB, junkKeys[i], "junkpercent"));
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    EXPECT_TRUE(flags & nsMsgMessageFlags::Read) << subjects[i];
  }
}

TEST_F(LocalJunkTest, VerdictsInTheJunkFolderItselfMoveNothing) {
  MoveJunkTo("Junk");
  // The flag makes the inbox count as a junk folder, although the configured target is another
  // one.
  inbox->SetFlag(nsMsgFolderFlags::Junk);
  nsRefPtr<BatchPlugin> plugin = Classify();
  for (const auto& uri : plugin->uris)
    ASSERT_EQ(NS_OK, plugin->listener->OnMessageClassified(uri.c_str(), nsIJunkMailPlugin::JUNK, 99));
  // The condition is never true, so this runs for the full limit and gives a wrongly started move
  // time to show itself.
  SpinUntil([] { return false; }, 200);
  EXPECT_EQ(keys, Keys(Ready(inbox)));
  EXPECT_EQ("", ReadFile(dir + "/Junk"));
  // The verdict is still recorded even though no message moves.
  EXPECT_EQ("100", Property(inboxDB, keys[0], "junkscore"));
}

// The verdict that finds the junk folder missing has it made and leaves
// its message; the verdicts after it find the folder.
TEST_F(LocalJunkTest, AMissingJunkFolderIsMadeOnTheFirstJunkVerdict) {
  MoveJunkTo("Spam");
  // The settings make their junk folder as they are read: take it away
  // again, as a user deleting it would.
  nsCOMPtr<nsISpamSettings> settings;
  ASSERT_EQ(NS_OK, server->GetSpamSettings(getter_AddRefs(settings)));
  nsCOMPtr<nsIMsgFolder> spam;
  GetExistingFolder(nsCString(("mailbox://nobody@" + host + "/Spam").c_str()), getter_AddRefs(spam));
  ASSERT_TRUE(spam);
  ASSERT_EQ(NS_OK, root->PropagateDelete(spam, PR_TRUE, nullptr));
  // Lets go of the deleted folder, so the test doesn't keep the old object alive while a new one
  // is made.
  spam = nullptr;
  ASSERT_FALSE(Exists(dir + "/Spam"));
  nsRefPtr<BatchPlugin> plugin = Classify();
  // Given on its own, so that the folder can be seen to appear at this first verdict and not at
  // the end of the batch.
  ASSERT_EQ(NS_OK, plugin->listener->OnMessageClassified(plugin->uris[0].c_str(), nsIJunkMailPlugin::JUNK, 99));
  EXPECT_TRUE(Exists(dir + "/Spam"));
  for (size_t i = 1; i < plugin->uris.size(); ++i)
    ASSERT_EQ(NS_OK, plugin->listener->OnMessageClassified(plugin->uris[i].c_str(), nsIJunkMailPlugin::JUNK, 99));
  ASSERT_TRUE(SpinUntil([&] { return Keys(Ready(inbox)).size() == 1; }, 20000));
  // Message 0 stays because its verdict came while the folder was missing. The other three move,
  // which gives the three envelopes counted in Spam below.
  EXPECT_EQ((std::vector<nsMsgKey>{keys[0]}), Keys(Ready(inbox)));
  EXPECT_EQ(mbox, ReadFile(dir + "/Inbox"));  // the bytes wait for compaction
  EXPECT_EQ(3u, EnvelopeOffsets(ReadFile(dir + "/Spam")).size());
}
