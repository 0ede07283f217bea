// The local folder tree on disk: making, renaming and deleting folders and
// emptying the trash, with what each leaves in the directory.
#include <filesystem>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgFolder.h"
#include "nsMemory.h"
#include "test_local_delete_utils.h"

using namespace lftest;

namespace {

// Refused creates and refused renames are both expected to show this text word for word, since the
// tests compare it with the window's whole alert list.
const char kFolderExists[] = "A folder with that name already exists. Please enter a different name.";

// Returns bare file names from one level, without descending. The set makes comparisons
// independent of the order in which the directory is read.
std::set<std::string> Listing(const std::string& aDir) {
  std::set<std::string> names;
  // A missing directory gives the empty set, because directory_iterator would throw on it. An
  // absent directory and an empty one therefore compare equal in these tests.
  if (!std::filesystem::is_directory(aDir)) return names;
  for (const auto& entry : std::filesystem::directory_iterator(aDir)) names.insert(entry.path().filename().string());
  return names;
}

// Each test starts with one mailbox, work, holding three messages. The mbox is written before
// Discover looks for it, so the folder comes from a file already on disk. Tests that add files
// behind the tree's back call root->Shutdown and discover again.
class FolderTreeTest : public LocalFolderTest {
 protected:
  void SetUp() override {
    LocalFolderTest::SetUp();
    MakeDir();
    WriteFile(dir + "/work", kThreeMessages);
    work = Discover("work");
    ASSERT_TRUE(work);
  }
  std::string PrettyOf(nsIMsgFolder* aFolder) {
    nsString name;
    aFolder->GetPrettyName(name);
    return Utf8(name);
  }
  // DeleteSubFolders takes an array, so this wraps a single folder. PR_FALSE asks for a strong
  // reference, which keeps the folder alive as long as the array.
  static nsCOMPtr<nsIMutableArray> One(nsIMsgFolder* aFolder) {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    array->AppendElement(aFolder, PR_FALSE);
    return array;
  }
  nsCOMPtr<nsIMsgFolder> work;
};

}  // namespace

TEST_F(FolderTreeTest, CreateMakesMboxSummaryAndDirectoryOwnerOnly) {
  // Compared again at the end: making a subfolder must leave the parent's own mbox as it was.
  FileMark mark = Mark(dir + "/work");
  EXPECT_EQ(NS_OK, work->CreateSubfolder(NS_LITERAL_STRING("news"), window));
  // 0700 lets only the owner list and enter the directory, and 0600 lets only the owner read and
  // write the mbox. Any group or other bit fails the exact comparison.
  EXPECT_EQ(0700u, ModeOf(dir + "/work.sbd"));
  EXPECT_EQ(0600u, ModeOf(dir + "/work.sbd/news"));
  EXPECT_TRUE(Exists(dir + "/work.sbd/news.msf"));
  EXPECT_EQ("", ReadFile(dir + "/work.sbd/news"));
  EXPECT_EQ((std::set<std::string>{"news"}), ChildNames(work));
  EXPECT_TRUE(window->Alerts().empty());
  EXPECT_TRUE(mark == Mark(dir + "/work"));
}

TEST_F(FolderTreeTest, CreateRefusesANameThatDiffersOnlyInCase) {
  ASSERT_EQ(NS_OK, work->CreateSubfolder(NS_LITERAL_STRING("Notes"), window));
  std::set<std::string> before = Listing(dir + "/work.sbd");
  // Notes and NOTES could be two files on a case-sensitive disk, yet they count as the same name.
  // The unchanged listing shows that the refusal comes before a file is made.
  EXPECT_EQ(nsresult(0x80550013), work->CreateSubfolder(NS_LITERAL_STRING("NOTES"), window));
  EXPECT_EQ(std::vector<std::string>{kFolderExists}, window->Alerts());
  EXPECT_EQ(before, Listing(dir + "/work.sbd"));
}

// Names the store uses for its own files get a hashed file name; the
// folder keeps the name it was given.
TEST_F(FolderTreeTest, ReservedNamesGetHashedFiles) {
  ASSERT_EQ(NS_OK, work->CreateSubfolder(NS_LITERAL_STRING("Foo"), window));
  // Foo has to exist first: its summary is Foo.msf, so the reserved names Foo.msf and Foo.sbd
  // below would land on files belonging to it. The mark shows at the end whether its summary was
  // overwritten.
  const FileMark fooSummary = Mark(dir + "/work.sbd/Foo.msf");
  const char* const reserved[] = {"popstate.dat", "msgFilterRules.dat", ".x", "x~", "Foo.msf", "Foo.sbd",
                                  "rules.dat",    "junklog.html",       "a.snm"};
  for (const char* name : reserved) {
    std::set<std::string> before = Listing(dir + "/work.sbd");
    EXPECT_EQ(NS_OK, work->CreateSubfolder(NS_ConvertUTF8toUTF16(name), window)) << name;
    std::set<std::string> after = Listing(dir + "/work.sbd");
    // Only a newly appeared name counts as a failure. Foo.msf is in the listing before its turn as
    // Foo's summary, so its mere presence proves nothing.
    EXPECT_FALSE(after.count(name) && !before.count(name)) << name << " made under its own name";
    // The directory grows by exactly two each round: Foo and Foo.msf make 2 entries, the first
    // reserved name brings them to 4, and the ninth to 20.
    EXPECT_EQ(before.size() + 2, after.size()) << name;  // the mbox and its summary
    nsCOMPtr<nsIMsgFolder> child;
    // The child is looked up by its display name because its file name isn't known in advance.
    // Finding it also shows that hashing did not leak into the name the user sees.
    for (const auto& c : Children(work))
      if (PrettyOf(c) == name) child = c;
    ASSERT_TRUE(child) << name;
    nsCOMPtr<nsILocalFile> path;
    child->GetFilePath(getter_AddRefs(path));
    nsCString leaf;
    path->GetNativeLeafName(leaf);
    EXPECT_NE(std::string(name), std::string(leaf.get()));
    EXPECT_TRUE(Exists(dir + "/work.sbd/" + leaf.get()));
  }
  EXPECT_TRUE(fooSummary == Mark(dir + "/work.sbd/Foo.msf"));
  EXPECT_TRUE(std::filesystem::is_regular_file(dir + "/work.sbd/Foo.msf"));
  EXPECT_FALSE(Exists(dir + "/work.sbd/Foo.sbd"));
}

TEST_F(FolderTreeTest, RenameOnlyChangingCaseOrToASiblingIsRefused) {
  WriteFile(dir + "/other", "");
  // Shuts the old tree down so that the next Discover sees the file just written. work is fetched
  // again because the earlier pointer belongs to the old tree.
  root->Shutdown(PR_TRUE);
  work = Discover("work");
  ASSERT_TRUE(work);
  std::set<std::string> before = Listing(dir);
  // Work clashes with the folder's own present name and OTHER with its sibling other. Each refusal
  // adds one alert, hence two in the list.
  EXPECT_EQ(nsresult(0x80550013), work->Rename(NS_LITERAL_STRING("Work"), window));
  EXPECT_EQ(nsresult(0x80550013), work->Rename(NS_LITERAL_STRING("OTHER"), window));
  EXPECT_EQ((std::vector<std::string>{kFolderExists, kFolderExists}), window->Alerts());
  EXPECT_EQ(before, Listing(dir));
}

TEST_F(FolderTreeTest, RenameMovesMboxSummaryAndSubfolders) {
  // Files only: an unreadable summary (dropped once the renamed folder
  // opens it) and a subfolder directory.
  mkdir((dir + "/work.sbd").c_str(), 0700);
  WriteFile(dir + "/work.sbd/news", kThreeMessages);
  WriteFile(dir + "/work.msf", "unreadable");
  root->Shutdown(PR_TRUE);
  work = Discover("work");
  ASSERT_TRUE(work);
  // Makes sure the subfolder was known before the rename. Otherwise finding news under play later
  // could be the result of a fresh discovery instead of the move.
  ASSERT_EQ((std::set<std::string>{"news"}), ChildNames(work));
  // Read now, as the old path is gone after the rename. The new mbox must match it byte for byte.
  const std::string mbox = ReadFile(dir + "/work");
  EXPECT_EQ(NS_OK, work->Rename(NS_LITERAL_STRING("play"), window));
  EXPECT_FALSE(Exists(dir + "/work"));
  EXPECT_FALSE(Exists(dir + "/work.msf"));
  EXPECT_FALSE(Exists(dir + "/work.sbd"));
  EXPECT_EQ(mbox, ReadFile(dir + "/play"));
  EXPECT_EQ(kThreeMessages, ReadFile(dir + "/play.sbd/news"));
  nsCOMPtr<nsIMsgFolder> play = ChildNamed(root, "play");
  ASSERT_TRUE(play);
  EXPECT_FALSE(ChildNamed(root, "work"));
  EXPECT_EQ((std::set<std::string>{"news"}), ChildNames(play));
  nsCOMPtr<nsIMsgFolder> news = ChildNamed(play, "news");
  ASSERT_TRUE(news);
  // The child's stored path has to follow its parent's directory. A path still naming work.sbd
  // would point at a file that no longer exists.
  nsCOMPtr<nsILocalFile> path;
  news->GetFilePath(getter_AddRefs(path));
  nsCString native;
  path->GetNativePath(native);
  EXPECT_EQ(dir + "/play.sbd/news", std::string(native.get()));
}

TEST_F(FolderTreeTest, DeletingInsideTheTrashRemovesTheFiles) {
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  ASSERT_EQ(NS_OK, trash->CreateSubfolder(NS_LITERAL_STRING("old"), window));
  nsCOMPtr<nsIMsgFolder> old = ChildNamed(trash, "old");
  ASSERT_TRUE(old);
  ASSERT_EQ(NS_OK, old->CreateSubfolder(NS_LITERAL_STRING("older"), window));
  ASSERT_TRUE(Exists(dir + "/Trash.sbd/old.sbd/older"));
  EXPECT_EQ(NS_OK, trash->DeleteSubFolders(One(old), window));
  // One comparison covers the mbox, the summary and the old.sbd directory with older inside it. It
  // holds whether Trash.sbd is left empty or removed.
  EXPECT_EQ(std::set<std::string>{}, Listing(dir + "/Trash.sbd"));
  EXPECT_EQ(std::set<std::string>{}, ChildNames(trash));
}

TEST_F(FolderTreeTest, EmptyingAnEmptyTrashTouchesNothing) {
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  FileMark mark = Mark(dir + "/Trash");
  std::set<std::string> before = Listing(dir);
  EXPECT_EQ(NS_OK, root->EmptyTrash(window, nullptr));
  EXPECT_TRUE(mark == Mark(dir + "/Trash"));
  EXPECT_EQ(before, Listing(dir));
  // Compares pointers, not names: the same folder object must still be in the tree. The reference
  // held in trash keeps its address from being reused by a new object.
  EXPECT_EQ(trash.get(), Discover("Trash").get());
}

TEST_F(FolderTreeTest, EmptyingAFullTrashKeepsItsFolderInfo) {
  WriteFile(dir + "/Trash", kThreeMessages);
  root->Shutdown(PR_TRUE);
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  ASSERT_TRUE(RebuildSummary(trash, window));
  trash->SetFlag(0x100);
  ASSERT_EQ(NS_OK, trash->CreateSubfolder(NS_LITERAL_STRING("old"), window));
  // Set once more after the subfolder is made, so that the flag is surely on when the trash is
  // emptied.
  trash->SetFlag(0x100);
  {
    // The inner scope drops the references to the database and its info before EmptyTrash runs, so
    // the test itself doesn't hold them open.
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, trash->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
    ASSERT_TRUE(info);
    // The two values must fare differently: the count of 3 has to fall to 0 with the messages,
    // while the sort type 18 has to be carried over.
    info->SetNumMessages(3);
    info->SetSortType(18);
  }
  EXPECT_EQ(NS_OK, root->EmptyTrash(window, nullptr));
  EXPECT_EQ("", ReadFile(dir + "/Trash"));
  EXPECT_FALSE(Exists(dir + "/Trash.sbd/old"));
  nsCOMPtr<nsIMsgFolder> fresh = Discover("Trash");
  ASSERT_TRUE(fresh);
  uint32_t flags = 0;
  fresh->GetFlags(&flags);
  EXPECT_TRUE(flags & 0x100);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, fresh->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
  // The starting values differ from the expected 0 and 18, so a getter that writes nothing cannot
  // pass.
  int32_t count = -1, sort = 0;
  info->GetNumMessages(&count);
  info->GetSortType(&sort);
  EXPECT_EQ(0, count);
  EXPECT_EQ(18, sort);
}


// A folder copied or moved into its own subtree would copy itself without
// end: refused before anything is made.
TEST_F(FolderTreeTest, CopyIntoItsOwnSubtreeIsRefused) {
  ASSERT_EQ(NS_OK, work->CreateSubfolder(NS_LITERAL_STRING("news"), window));
  nsCOMPtr<nsIMsgFolder> news = ChildNamed(work, "news");
  ASSERT_TRUE(news);
  ASSERT_EQ(NS_OK, news->CreateSubfolder(NS_LITERAL_STRING("old"), window));
  nsCOMPtr<nsIMsgFolder> old = ChildNamed(news, "old");
  ASSERT_TRUE(old);
  // One listing for each level at which a copy could leave something: beside work, beside news and
  // beside old.
  const std::set<std::string> top = Listing(dir), below = Listing(dir + "/work.sbd"),
                              deepest = Listing(dir + "/work.sbd/news.sbd");
  // The folder itself, its child and its grandchild are each tried as a copy and as a move, six
  // calls in all. Checking only the direct parent would miss the grandchild.
  for (nsIMsgFolder* target : {work.get(), news.get(), old.get()}) {
    for (PRBool move : {PR_FALSE, PR_TRUE}) {
      EXPECT_EQ(NS_ERROR_INVALID_ARG, target->CopyFolder(work, move, window, nullptr));
    }
  }
  EXPECT_EQ(top, Listing(dir));
  EXPECT_EQ(below, Listing(dir + "/work.sbd"));
  EXPECT_EQ(deepest, Listing(dir + "/work.sbd/news.sbd"));
  EXPECT_FALSE(Exists(dir + "/work.sbd/news.sbd/old.sbd"));
  // A null source has its own error code, distinct from the one for a bad target.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, work->CopyFolder(nullptr, PR_FALSE, window, nullptr));
}

// A copy from elsewhere makes the folder under the new parent and leaves
// the source alone.
TEST_F(FolderTreeTest, CopyOfAnEmptyFolderMakesItUnderTheTarget) {
  WriteFile(dir + "/empty", "");
  root->Shutdown(PR_TRUE);
  work = Discover("work");
  nsCOMPtr<nsIMsgFolder> empty = Discover("empty");
  ASSERT_TRUE(work && empty);
  // Taken before the copy, so that the source's mbox can be shown untouched afterwards. The last
  // check adds that the source also stays in the folder tree.
  FileMark mark = Mark(dir + "/empty");
  work->CopyFolder(empty, PR_FALSE, window, nullptr);
  EXPECT_TRUE(Exists(dir + "/work.sbd/empty"));
  EXPECT_EQ(1u, ChildNames(work).count("empty"));
  EXPECT_TRUE(mark == Mark(dir + "/empty"));
  EXPECT_TRUE(ChildNamed(root, "empty"));
}
