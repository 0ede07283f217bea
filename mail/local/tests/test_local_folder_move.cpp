// Moving a folder tree inside the local store (its files go along) and
// copying one (its messages are copied), with the question asked before
// a folder goes to the trash.
#include <filesystem>
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsComponentManagerUtils.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// Lists everything below aDir, directories included, as relative paths such as "work.sbd/news". A
// directory that does not exist gives an empty set. Contents are not compared, so tests read the
// files that matter.
std::set<std::string> Tree(const std::string& aDir) {
  std::set<std::string> names;
  if (!std::filesystem::is_directory(aDir)) return names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(aDir))
    names.insert(std::filesystem::relative(entry.path(), aDir).string());
  return names;
}

const char kNews[] = "From - Thu Jan 01 10:00:00 2026\nSubject: n1\nMessage-ID: <n1@x>\n\nnews one\n";

// Starts each test with "work" holding three messages and a subfolder "news" with one, an empty
// "Archive" and the trash, all but the trash with summaries already built.
class FolderMoveTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    WriteFile(dir + "/work", kThreeMessages);
    // The ".sbd" directory beside an mbox holds that folder's subfolders. The files must be on
    // disk before the first Discover, which reads the tree.
    mkdir((dir + "/work.sbd").c_str(), 0700);
    WriteFile(dir + "/work.sbd/news", kNews);
    WriteFile(dir + "/Archive", "");
    work = Discover("work");
    archive = Discover("Archive");
    // No file is written for it above: the assertion below relies on the server to supply the
    // trash.
    trash = Discover("Trash");
    ASSERT_TRUE(work && archive && trash);
    news = ChildNamed(work, "news");
    ASSERT_TRUE(news);
    ASSERT_TRUE(Ready(work) && Ready(news) && Ready(archive));
    // Kept so that a test can show that a moved or renamed folder still has the same headers.
    workKeys = Keys(Ready(work));
    prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(prefs);
  }
  void TearDown() override {
    // Preferences are shared by the whole process. A test that turned the question off would
    // otherwise change the ones after it.
    prefs->SetBoolPref("mailnews.confirm.moveFoldersToTrash", PR_TRUE);
    LocalFolderTest::TearDown();
  }
  nsCOMPtr<nsIMsgFolder> work, news, archive, trash;
  std::vector<nsMsgKey> workKeys;
  nsCOMPtr<nsIPrefBranch> prefs;
};

}  // namespace

TEST_F(FolderMoveTest, MoveTakesTheFilesAndTheSubfoldersAlong) {
  const std::set<std::string> before = Tree(dir);
  // The disk is examined directly after the call with no wait, so the move must be complete when
  // it returns.
  ASSERT_EQ(NS_OK, Local(archive)->CopyFolderLocal(work, PR_TRUE, window, nullptr));
  std::set<std::string> after = Tree(dir);
  for (const char* gone : {"work", "work.msf", "work.sbd", "work.sbd/news"}) EXPECT_EQ(0u, after.count(gone)) << gone;
  for (const char* made : {"Archive.sbd", "Archive.sbd/work", "Archive.sbd/work.msf", "Archive.sbd/work.sbd/news"})
    EXPECT_EQ(1u, after.count(made)) << made;
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Archive.sbd/work"));
  EXPECT_EQ(std::string(kNews), ReadFile(dir + "/Archive.sbd/work.sbd/news"));
  // The folder must leave the tree in memory too, not only the disk.
  EXPECT_EQ(0u, ChildNames(root).count("work"));
  nsCOMPtr<nsIMsgFolder> moved = ChildNamed(archive, "work");
  ASSERT_TRUE(moved);
  // The copied summary is taken as it is, not rebuilt.
  nsCOMPtr<nsIMsgDatabase> db;
  // This call does not start a rebuild, so success means that the moved summary still fits the
  // moved mbox.
  EXPECT_EQ(NS_OK, Local(moved)->GetDatabaseWOReparse(getter_AddRefs(db)));
  EXPECT_EQ(workKeys, Keys(db));
  nsCOMPtr<nsIMsgFolder> movedNews = ChildNamed(moved, "news");
  ASSERT_TRUE(movedNews);
  EXPECT_EQ(1u, Keys(Ready(movedNews)).size());
}

TEST_F(FolderMoveTest, MovingIntoTheTrashAsksFirst) {
  // The refused case must come first: it leaves "work" in place for the second case to move. In
  // the second the answer is also no, but with the question turned off nobody asks for it.
  struct Case {
    bool confirmPref;
    PRBool answer;
    int asked;
    bool moved;
  } cases[] = {{true, PR_FALSE, 1, false}, {false, PR_FALSE, 0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.confirmPref);
    prefs->SetBoolPref("mailnews.confirm.moveFoldersToTrash", c.confirmPref ? PR_TRUE : PR_FALSE);
    window->prompt->confirmAnswer = c.answer;
    // The prompt lives as long as the window, so the questions of the previous case have to go
    // before counting.
    window->prompt->questions.clear();
    const std::set<std::string> before = Tree(dir);
    nsresult rv = Local(trash)->CopyFolderLocal(work, PR_TRUE, window, nullptr);
    EXPECT_EQ(size_t(c.asked), window->prompt->questions.size());
    if (!c.moved) {
      EXPECT_EQ(nsresult(0x8055001A), rv);
      // Declining leaves no trace, not even an empty "Trash.sbd".
      EXPECT_EQ(before, Tree(dir));
      EXPECT_EQ(1u, ChildNames(root).count("work"));
      // Stops the test here if nothing was asked, since the next line reads the first element.
      ASSERT_FALSE(window->prompt->questions.empty());
      EXPECT_FALSE(window->prompt->questions[0].empty());
    } else {
      EXPECT_EQ(NS_OK, rv);
      EXPECT_TRUE(Exists(dir + "/Trash.sbd/work"));
      EXPECT_FALSE(Exists(dir + "/work"));
    }
  }
}

TEST_F(FolderMoveTest, AcceptedMoveToTheTrashGoesAhead) {
  prefs->SetBoolPref("mailnews.confirm.moveFoldersToTrash", PR_TRUE);
  window->prompt->confirmAnswer = PR_TRUE;
  // Set on the source so that the check below has something to lose: a folder in the trash is no
  // longer a favourite.
  work->SetFlag(nsMsgFolderFlags::Favorite);
  ASSERT_EQ(NS_OK, Local(trash)->CopyFolderLocal(work, PR_TRUE, window, nullptr));
  EXPECT_EQ(1u, window->prompt->questions.size());
  nsCOMPtr<nsIMsgFolder> moved = ChildNamed(trash, "work");
  ASSERT_TRUE(moved);
  uint32_t flags = 0;
  moved->GetFlags(&flags);
  EXPECT_EQ(0u, flags & nsMsgFolderFlags::Favorite);
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/Trash.sbd/work"));
}

// A copy inside the local store goes message by message; the subfolders
// follow once the folder's own messages are in.
TEST_F(FolderMoveTest, CopyGoesThroughTheMessagesAndLeavesTheSource) {
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  ASSERT_TRUE(copyService);
  nsCOMPtr<nsISupportsArray> folders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  ASSERT_TRUE(folders);
  folders->AppendElement(work);
  // The copy runs on after this returns. Without a listener, the test watches the disk for its
  // end.
  ASSERT_EQ(NS_OK, copyService->CopyFolders(folders, archive, PR_FALSE, nullptr, nullptr));
  const std::string copied = dir + "/Archive.sbd/work";
  const std::string copiedNews = dir + "/Archive.sbd/work.sbd/news";
  // The subfolder's message arrives last, so its text shows that the parent's messages are in.
  // Until the file exists ReadFile gives an empty string, and the wait goes on.
  ASSERT_TRUE(SpinUntil([&] { return ReadFile(copiedNews).find("news one") != std::string::npos; }, 20000));
  // Through the copy listener: the summary entries are made anew, and no
  // summary file was copied over.
  nsCOMPtr<nsIMsgFolder> copy = ChildNamed(archive, "work");
  ASSERT_TRUE(copy);
  nsCOMPtr<nsIMsgDatabase> db = Ready(copy);
  ASSERT_TRUE(db);
  std::string mbox = ReadFile(copied);
  EXPECT_EQ(std::string(kThreeMessages), mbox);
  // The keys are checked against the copied file itself, since each key must be the offset at
  // which its message was written there.
  EXPECT_EQ(EnvelopeOffsets(mbox), Keys(db));
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/work"));
  EXPECT_EQ(std::string(kNews), ReadFile(dir + "/work.sbd/news"));
  EXPECT_EQ(1u, ChildNames(root).count("work"));
}

// The renamed folder opens the summary it brought along; with the leak
// checker on, the run also shows that nothing of the old one is left.
TEST_F(FolderMoveTest, RenamedFolderKeepsItsSummary) {
  ASSERT_EQ(NS_OK, work->Rename(NS_LITERAL_STRING("job"), window));
  // Looked up afresh from the root instead of assuming that "work" is still the right object.
  nsCOMPtr<nsIMsgFolder> job = ChildNamed(root, "job");
  ASSERT_TRUE(job);
  EXPECT_EQ(0u, ChildNames(root).count("work"));
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_OK, Local(job)->GetDatabaseWOReparse(getter_AddRefs(db)));
  // A rename leaves the mbox bytes alone, so each envelope offset, and with it each key, stays the
  // same.
  EXPECT_EQ(workKeys, Keys(db));
  EXPECT_EQ(std::string(kThreeMessages), ReadFile(dir + "/job"));
}
