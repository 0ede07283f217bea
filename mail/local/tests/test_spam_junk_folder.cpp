// The junk folder of a server's spam settings on real local folders: made
// when missing, flagged, reused when there, and a failure to make it told.
#include "nsComponentManagerUtils.h"
#include "nsISpamSettings.h"
#include "nsMsgUtils.h"
#include "test_local_folder_fixture.h"

namespace lftest {
namespace {

// Runs the spam settings against a real server and folder tree on disk, so that a test can compare
// the stored target, the folder object and the mailbox file.
class JunkFolderTest : public LocalFolderTest {
 protected:
  std::string RootUri() { return "mailbox://nobody@" + host; }
  // The server's settings as a profile holds them, read by a new object.
  nsresult Initialize(bool aMove, int32_t aMode, const std::string& aTarget) {
    // The values have to be on the server before settings->Initialize, which takes them from
    // there.
    server->SetBoolValue("moveOnSpam", aMove ? PR_TRUE : PR_FALSE);
    server->SetIntValue("moveTargetMode", aMode);
    // Only the target that belongs to the mode is written; the other keeps what an earlier call
    // stored.
    if (aMode == nsISpamSettings::MOVE_TARGET_MODE_ACCOUNT)
      server->SetCharValue("spamActionTargetAccount", nsCString(aTarget.c_str()));
    else
      server->SetCharValue("spamActionTargetFolder", nsCString(aTarget.c_str()));
    // An object from an earlier call is used again unless the test has set it to null. Reuse shows
    // how a change of target is handled, a new object how a fresh start is.
    if (!settings) settings = do_CreateInstance(NS_SPAMSETTINGS_CONTRACTID);
    if (!settings) return NS_ERROR_FAILURE;
    return settings->Initialize(server);
  }
  // A URI with no folder in the tree gives null, which the tests use as proof that nothing was
  // made.
  static nsCOMPtr<nsIMsgFolder> InTree(const std::string& aUri) {
    nsCOMPtr<nsIMsgFolder> folder;
    GetExistingFolder(nsCString(aUri.c_str()), getter_AddRefs(folder));
    return folder;
  }
  // A null folder or a failed flag read counts as not junk, so callers can pass the result of
  // InTree unchecked.
  static bool IsJunk(nsIMsgFolder* aFolder) {
    uint32_t flags = 0;
    return aFolder && NS_SUCCEEDED(aFolder->GetFlags(&flags)) && (flags & nsMsgFolderFlags::Junk);
  }
  nsCOMPtr<nsISpamSettings> settings;
};

TEST_F(JunkFolderTest, MissingJunkFolderOfTheAccountIsMadeAndFlagged) {
  ASSERT_EQ(NS_OK, Initialize(true, nsISpamSettings::MOVE_TARGET_MODE_ACCOUNT, RootUri()));
  nsCString uri;
  settings->GetSpamFolderURI(uri);
  // In account mode the target names only the account, and the folder name "/Junk" is added to it.
  EXPECT_EQ(RootUri() + "/Junk", std::string(uri.get()));
  EXPECT_TRUE(Exists(dir + "/Junk"));
  EXPECT_EQ(0600u, ModeOf(dir + "/Junk"));
  nsCOMPtr<nsIMsgFolder> junk = InTree(RootUri() + "/Junk");
  ASSERT_TRUE(junk) << "the new folder stands in the tree";
  EXPECT_TRUE(IsJunk(junk));
  // Lookup by URI and a walk over the root's children have to give the same object, or flags set
  // on one would be missing on the other.
  EXPECT_EQ(junk.get(), ChildNamed(root, "Junk").get());
}

TEST_F(JunkFolderTest, NothingIsMadeWithoutMoving) {
  struct Case {
    bool move;
    int32_t mode;
    // "root" is replaced by RootUri() at the call below; an empty target is passed on as it is.
    std::string target;
  } cases[] = {
      {false, nsISpamSettings::MOVE_TARGET_MODE_ACCOUNT, "root"},
      {true, nsISpamSettings::MOVE_TARGET_MODE_ACCOUNT, ""},
      {true, nsISpamSettings::MOVE_TARGET_MODE_FOLDER, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target + (c.move ? " move" : " keep"));
    settings = nullptr;
    EXPECT_EQ(NS_OK, Initialize(c.move, c.mode, c.target == "root" ? RootUri() : c.target));
    EXPECT_FALSE(Exists(dir + "/Junk"));
    EXPECT_FALSE(InTree(RootUri() + "/Junk"));
  }
}

// A chosen folder already on disk keeps its mail and is only flagged,
// whether or not the folder tree has been read before.
TEST_F(JunkFolderTest, ExistingFolderIsReusedAndFlagged) {
  MakeDir();
  WriteFile(dir + "/Spam", kThreeMessages);
  const FileMark before = Mark(dir + "/Spam");
  // The unread case has to come first, because ChildNamed reads the tree and the same root cannot
  // go back to unread.
  for (bool treeRead : {false, true}) {
    SCOPED_TRACE(treeRead ? "tree read" : "tree not read");
    if (treeRead) {
      nsCOMPtr<nsIMsgFolder> spam = ChildNamed(root, "Spam");
      ASSERT_TRUE(spam);
      // The first pass left the flag set; without clearing it the second pass would succeed even
      // if Initialize did nothing.
      spam->ClearFlag(nsMsgFolderFlags::Junk);
    }
    settings = nullptr;
    ASSERT_EQ(NS_OK, Initialize(true, nsISpamSettings::MOVE_TARGET_MODE_FOLDER, RootUri() + "/Spam"));
    nsCOMPtr<nsIMsgFolder> spam = InTree(RootUri() + "/Spam");
    ASSERT_TRUE(spam);
    EXPECT_TRUE(IsJunk(spam));
    EXPECT_EQ(before, Mark(dir + "/Spam")) << "the folder's mail is kept";
    std::set<std::string> names = ChildNames(root);
    EXPECT_EQ(1u, names.count("Spam"));
    // In folder mode the chosen folder replaces the default one, so no "Junk" may appear beside
    // it.
    EXPECT_EQ(0u, names.count("Junk"));
  }
}

TEST_F(JunkFolderTest, ChangedTargetUnflagsTheOldFolder) {
  ASSERT_EQ(NS_OK, Initialize(true, nsISpamSettings::MOVE_TARGET_MODE_FOLDER, RootUri() + "/Spam"));
  nsCOMPtr<nsIMsgFolder> spam = InTree(RootUri() + "/Spam");
  ASSERT_TRUE(IsJunk(spam));
  // The same settings object is initialized again here, now with the account as target, so the
  // flag has to move from Spam to the new Junk.
  ASSERT_EQ(NS_OK, Initialize(true, nsISpamSettings::MOVE_TARGET_MODE_ACCOUNT, RootUri()));
  // This is the folder object held since before the change, so the check sees the flag go from the
  // very object that carried it.
  EXPECT_FALSE(IsJunk(spam));
  EXPECT_TRUE(IsJunk(InTree(RootUri() + "/Junk")));
  EXPECT_TRUE(Exists(dir + "/Spam")) << "the old folder stays, unflagged";
}

// "Lists.sbd" is a plain file, so nothing can be made below "Lists".
TEST_F(JunkFolderTest, FailureToMakeTheFolderIsReported) {
  MakeDir();
  WriteFile(dir + "/Lists", "");
  WriteFile(dir + "/Lists.sbd", "not a directory");
  const std::string uri = RootUri() + "/Lists/Junk";
  EXPECT_TRUE(NS_FAILED(Initialize(true, nsISpamSettings::MOVE_TARGET_MODE_FOLDER, uri)));
  EXPECT_FALSE(InTree(uri));
  EXPECT_EQ("not a directory", ReadFile(dir + "/Lists.sbd"));

  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  // Asks for the same folder directly, to compare the returned code with the one the listener
  // gets.
  nsresult rv = GetOrCreateFolder(nsCString(uri.c_str()), listener);
  EXPECT_TRUE(NS_FAILED(rv));
  // A failure is still told, and just once, so a caller waiting for the stop is not left hanging.
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(rv, listener->status) << "the listener hears the same failure";

  // A URI no folder kind answers is no folder at all.
  EXPECT_TRUE(NS_FAILED(GetOrCreateFolder(NS_LITERAL_CSTRING("nosuchscheme://nobody@x/Junk"), listener)));
}

TEST_F(JunkFolderTest, ListenerHearsOnlyOfAFolderMade) {
  const std::string uri = RootUri() + "/Caught";
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  bool inTreeAtStop = false;
  // Looks at the tree from inside the stop callback; a check after GetOrCreateFolder returns could
  // not tell which of the two came first.
  listener->onStop = [&] { inTreeAtStop = bool(InTree(uri)); };
  ASSERT_EQ(NS_OK, GetOrCreateFolder(nsCString(uri.c_str()), listener));
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
  EXPECT_TRUE(inTreeAtStop) << "the folder is there when the listener is told";
  // Puts mail into the folder so that a second call which made the file anew would be caught by
  // the lost content.
  WriteFile(dir + "/Caught", kThreeMessages);
  ASSERT_EQ(NS_OK, GetOrCreateFolder(nsCString(uri.c_str()), listener));
  EXPECT_EQ(1, listener->stops) << "nothing was made the second time";
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Caught"));
}

}  // namespace
}  // namespace lftest
