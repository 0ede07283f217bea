// The unread, favourite and recent folder lists over real local folders of
// two servers.
#include <algorithm>
#include <set>

#include "folder_ds_fixture.h"

#include "nsIAtom.h"
#include "nsILocalFile.h"
#include "nsMsgFlatFolderDataSource.h"

using namespace viewtest;

namespace {

// Makes aUnread unread messages, but at least one, so that a folder without unread mail is still
// not empty. Mails(3) is three messages with the default status; Mails(0) is one message marked as
// read.
std::vector<Msg> Mails(int aUnread) {
  std::vector<Msg> msgs(size_t(std::max(aUnread, 1)));
  if (aUnread == 0) msgs[0].status = "0001";
  return msgs;
}

// Adds a second server with its own directory and root to the one from the base fixture, so that
// folders of the same name can exist on both. The pretty names set in SetUp are what the lists use
// to tell such twins apart.
class FlatListTest : public FolderDSTest {
 protected:
  void SetUp() override {
    FolderDSTest::SetUp();
    if (HasFatalFailure()) return;
    otherDir = dir + "-other";
    mkdir(otherDir.c_str(), 0700);
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString((host + "other").c_str()),
                                              NS_LITERAL_CSTRING("none"), getter_AddRefs(other)));
    nsCOMPtr<nsILocalFile> path;
    ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(otherDir.c_str()), PR_TRUE, getter_AddRefs(path)));
    other->SetLocalPath(path);
    other->SetPrettyName(u"Other Mail");
    server->SetPrettyName(u"First Mail");
    other->GetRootFolder(getter_AddRefs(otherRoot));
    server->GetServerURI(uri1);
    other->GetServerURI(uri2);
  }
  void TearDown() override {
    // otherRoot is null if SetUp stopped early. The second tree is shut down here, ahead of the
    // base fixture's own teardown.
    if (otherRoot) otherRoot->Shutdown(PR_TRUE);
    FolderDSTest::TearDown();
  }
  // MakePath works on the fixture's dir and root, so both are pointed at the second server for the
  // call and then put back. Without the restore, later folders would land on the wrong server.
  nsCOMPtr<nsIMsgFolder> MakeOther(const std::string& aName, int aUnread) {
    std::string saveDir = dir;
    nsCOMPtr<nsIMsgFolder> saveRoot = root;
    dir = otherDir;
    root = otherRoot;
    nsCOMPtr<nsIMsgFolder> f = MakePath(aName, Mails(aUnread));
    dir = saveDir;
    root = saveRoot;
    return f;
  }
  // Creates a new instance on each call, so a list built by one test or case does not carry over
  // into the next. The check is not fatal because ASSERT macros cannot be used in a function that
  // returns a value.
  nsCOMPtr<nsIRDFDataSource> Create(const char* aName) {
    nsCString contract(NS_RDF_DATASOURCE_CONTRACTID_PREFIX);
    contract.Append(aName);
    nsCOMPtr<nsIRDFDataSource> d = do_CreateInstance(contract.get());
    EXPECT_TRUE(d) << aName;
    return d;
  }
  // The root's "#child" targets of this test's two servers, in order.
  std::vector<std::string> Children(nsIRDFDataSource* aDS, const char* aRoot) {
    nsCOMPtr<nsISimpleEnumerator> e;
    EXPECT_EQ(NS_OK, aDS->GetTargets(Res(aRoot), Prop("#child"), PR_TRUE, getter_AddRefs(e)));
    std::vector<std::string> mine;
    // Folders of any other server are dropped. The prefix includes the slash after the server's
    // URI, which also leaves out the two root folders themselves.
    for (const auto& uri : EnumText(e))
      if (uri.compare(0, uri1.size() + 1, std::string(uri1.get()) + "/") == 0 ||
          uri.compare(0, uri2.size() + 1, std::string(uri2.get()) + "/") == 0)
        mine.push_back(uri);
    return mine;
  }
  static std::string U(nsIMsgFolder* aFolder) {
    nsCString uri;
    aFolder->GetURI(uri);
    return uri.get();
  }
  std::string otherDir;
  nsCString uri1, uri2;
  nsCOMPtr<nsIMsgIncomingServer> other;
  nsCOMPtr<nsIMsgFolder> otherRoot;
};

}  // namespace

TEST_F(FlatListTest, UnreadListNamesTwinsByServerAndKeepsEachFolderOnce) {
  // The results come back in the order of the specs, so made[2] is "deep" and not its parent "a".
  auto made = MakePaths({{"Inbox", Mails(2)}, {"read", Mails(0)}, {"a/deep", Mails(1)}});
  nsCOMPtr<nsIMsgFolder> inbox1 = made[0], read = made[1], deep = made[2];
  nsCOMPtr<nsIMsgFolder> inbox2 = MakeOther("Inbox", 3);
  ASSERT_TRUE(inbox1 && read && deep && inbox2);
  nsCOMPtr<nsIRDFDataSource> unread = Create("mailnewsunreadfolders");
  ASSERT_TRUE(unread);
  char* uri = nullptr;
  unread->GetURI(&uri);
  EXPECT_STREQ("rdf:mailnewsunreadfolders", uri);
  // GetURI allocates the string, and the caller has to free it.
  NS_Free(uri);

  std::vector<std::string> first = Children(unread, "mailnewsunreadfolders:/");
  // Compared as a set because the order between servers is not under test here.
  std::set<std::string> got(first.begin(), first.end());
  EXPECT_EQ((std::set<std::string>{U(inbox1), U(deep), U(inbox2)}), got);
  // Both servers have an "Inbox", so the server's name is added, while "deep" is unique and stays
  // plain. The count in brackets belongs to "#FolderTreeName" alone; the simple name goes without
  // it.
  EXPECT_EQ("Inbox - First Mail (2)", Target(unread, inbox1, "#FolderTreeName"));
  EXPECT_EQ("Inbox - Other Mail", Target(unread, inbox2, "#FolderTreeSimpleName"));
  EXPECT_EQ("deep (1)", Target(unread, deep, "#FolderTreeName"));
  // The tree's datasource keeps the plain names.
  EXPECT_EQ("Inbox (2)", Target(inbox1, "#FolderTreeName"));
  // No "#child" value from a flat list.
  EXPECT_EQ("-", Target(unread, inbox1, "#child"));

  // Looking again answers the same and the list does not grow.
  auto* flat = static_cast<nsMsgFlatFolderDataSource*>(unread.get());
  size_t listed = flat->Folders().size();
  for (int i = 0; i < 5; i++) EXPECT_EQ(first, Children(unread, "mailnewsunreadfolders:/"));
  EXPECT_EQ(listed, flat->Folders().size());

  // Assertions: only wanted folders answer; the root's children are the
  // wanted folders that have a parent.
  PRBool has = PR_FALSE;
  nsCOMPtr<nsIRDFResource> r = do_QueryInterface(deep);
  EXPECT_EQ(NS_OK, unread->HasAssertion(Res("mailnewsunreadfolders:/"), Prop("#child"), r, PR_TRUE, &has));
  EXPECT_TRUE(has);
  nsCOMPtr<nsIRDFResource> readRes = do_QueryInterface(read);
  EXPECT_EQ(NS_OK, unread->HasAssertion(Res("mailnewsunreadfolders:/"), Prop("#child"), readRes, PR_TRUE, &has));
  EXPECT_FALSE(has);
  // The folder really is called "read", yet the statement is denied because the folder is not in
  // the list.
  EXPECT_EQ(NS_OK, unread->HasAssertion(readRes, Prop("#Name"), Literal("read"), PR_TRUE, &has));
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_OK, unread->HasAssertion(r, Prop("#Name"), Literal("deep"), PR_TRUE, &has));
  EXPECT_TRUE(has);
  // The root folder has no parent, so it is no child of the list.
  nsCOMPtr<nsIRDFResource> rootRes = do_QueryInterface(root);
  EXPECT_EQ(NS_OK, unread->HasAssertion(Res("mailnewsunreadfolders:/"), Prop("#child"), rootRes, PR_TRUE, &has));
  EXPECT_FALSE(has);
  // Other sources have no children.
  nsCOMPtr<nsISimpleEnumerator> e;
  EXPECT_EQ(NS_OK, unread->GetTargets(r, Prop("#child"), PR_TRUE, getter_AddRefs(e)));
  EXPECT_TRUE(EnumText(e).empty());
}

TEST_F(FlatListTest, UnreadListFollowsNotifications) {
  nsCOMPtr<nsIMsgFolder> f = MakePath("later", Mails(0));
  ASSERT_TRUE(f);
  nsCOMPtr<nsIRDFDataSource> unread = Create("mailnewsunreadfolders");
  nsCOMPtr<RecordingObserver> rec = new RecordingObserver();
  unread->AddObserver(rec);
  nsCOMPtr<nsIAtom> atom = dont_AddRef(NS_NewAtom("TotalUnreadMessages"));
  // Gaining unread mail: the folder is listed and asserted under the root
  // before the change itself; told twice, listed once.
  nsCOMPtr<nsIMsgDatabase> fdb = dbs[0];
  // The message keys are the envelope offsets in the mailbox. Building the same content again with
  // Mails(0) gives the offsets that the folder's messages have.
  keys = EnvelopeOffsets(MakeMbox(Mails(0)));
  db = fdb;
  // Makes the folder's only message unread, so the database agrees with the change from 0 to 1
  // announced below.
  fdb->MarkRead(keys[0], PR_FALSE, nullptr);
  // Discards events caused by MarkRead itself; otherwise events[0] would not be the first
  // notification sent by hand.
  rec->Take();
  f->NotifyIntPropertyChanged(atom, 0, 1);
  f->NotifyIntPropertyChanged(atom, 0, 1);
  auto events = rec->Take();
  std::string child = "assert mailnewsunreadfolders:/ #child " + U(f);
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ("change " + U(f) + " #TotalUnreadMessages 1", events[0]);
  EXPECT_EQ(child, events[1]);
  EXPECT_EQ("change " + U(f) + " #HasUnreadMessages true", events[2]);
  // Each of the two notifications asserts the child again, but Folders() holds the folder only
  // once.
  EXPECT_EQ(2, std::count(events.begin(), events.end(), child));
  auto* flat = static_cast<nsMsgFlatFolderDataSource*>(unread.get());
  EXPECT_EQ(1u, flat->Folders().size());
  // A new folder is asserted under the root whatever its unread count.
  ASSERT_EQ(NS_OK, f->CreateSubfolder(u"empty", nullptr));
  nsCOMPtr<nsIMsgFolder> empty = FindChild(f, "empty");
  ASSERT_TRUE(empty);
  events = rec->Take();
  EXPECT_NE(events.end(), std::find(events.begin(), events.end(), "assert mailnewsunreadfolders:/ #child " + U(empty)));
  unread->RemoveObserver(rec);
}

TEST_F(FlatListTest, FavouritesAreTheFlaggedFolders) {
  auto made = MakePaths({{"a", Mails(0)}, {"c", Mails(4)}});
  nsCOMPtr<nsIMsgFolder> a = made[0], c = made[1];
  nsCOMPtr<nsIMsgFolder> b = MakeOther("b", 0);
  ASSERT_TRUE(a && b && c);
  // The flagged folders have no unread mail, while "c" has four unread messages and no flag. Only
  // the flag can explain the expected result.
  a->SetFlag(0x80000000u);
  b->SetFlag(0x80000000u);
  nsCOMPtr<nsIRDFDataSource> fave = Create("mailnewsfavefolders");
  std::vector<std::string> got = Children(fave, "mailnewsfavefolders:/");
  EXPECT_EQ((std::set<std::string>{U(a), U(b)}), std::set<std::string>(got.begin(), got.end()));
  EXPECT_EQ("a", Target(fave, a, "#FolderTreeName"));
}

namespace {

// kept holds the times expected to survive, in ascending order, because the test sorts what it
// finds before comparing.
struct RecentCase {
  const char* name;
  bool ascending;
  std::vector<uint32_t> kept;
};

}  // namespace

TEST_F(FlatListTest, RecentListKeepsSixteenByTheCutOff) {
  std::vector<std::pair<std::string, std::vector<Msg>>> specs;
  // Counting from 100 gives "f100" to "f119", all four characters long, which is how the walk
  // below picks them out from other folders.
  for (int i = 0; i < 20; i++) specs.push_back({"f" + std::to_string(100 + i), Mails(0)});
  for (const auto& f : MakePaths(specs)) ASSERT_TRUE(f);
  // Times in the order the walk meets the folders.
  nsCOMPtr<nsISupportsArray> walk = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  root->ListDescendants(walk);
  std::vector<nsCOMPtr<nsIMsgFolder>> order;
  uint32_t n = 0;
  walk->Count(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsISupports> item;
    walk->GetElementAt(i, getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> f = do_QueryInterface(item);
    nsString name;
    if (f) f->GetName(name);
    if (f && name.size() == 4 && name[0] == 'f') order.push_back(f);
  }
  ASSERT_EQ(20u, order.size());
  std::vector<uint32_t> newest16, first16;
  // Times run from 1 to 20, so the newest sixteen are 5 to 20.
  for (uint32_t t = 5; t <= 20; t++) newest16.push_back(t);
  const RecentCase cases[] = {{"ascending", true, newest16}, {"descending", false, newest16}};
  for (const auto& c : cases) {
    for (size_t i = 0; i < order.size(); i++) {
      // The first folder of the walk gets 1 in the ascending case and 20 in the descending one.
      // Ascending, sixteen older folders fill the list first and later ones must push out 1 to 4.
      // Descending, the first sixteen are already the newest and 4 to 1 must be turned away.
      uint32_t t = c.ascending ? uint32_t(i + 1) : uint32_t(20 - i);
      order[i]->SetStringProperty("MRUTime", nsCString(std::to_string(t).c_str()));
    }
    nsCOMPtr<nsIRDFDataSource> recent = Create("mailnewsrecentfolders");
    std::vector<std::string> got = Children(recent, "mailnewsrecentfolders:/");
    std::vector<uint32_t> times;
    for (const auto& f : order) {
      if (std::find(got.begin(), got.end(), U(f)) == got.end()) continue;
      nsCString v;
      f->GetStringProperty("MRUTime", v);
      times.push_back(uint32_t(std::stoul(v.get())));
    }
    std::sort(times.begin(), times.end());
    EXPECT_EQ(c.kept, times) << c.name;
  }
}

TEST_F(FlatListTest, BadRecentTimesNeverEnter) {
  // Only a whole decimal number from 1 to 4294967295, the largest 32-bit value, gets a folder
  // listed. The other rows are empty, not a number, too large, negative, followed by a stray
  // letter, or zero.
  struct Row {
    const char* value;
    bool listed;
  } rows[] = {{"", false},  {"abc", false}, {"99999999999", false}, {"-5", false},
              {"12x", false}, {"0", false},  {"4294967295", true},  {"1700000000", true}};
  std::vector<std::pair<std::string, std::vector<Msg>>> specs;
  // Folders are named by row number, "m0" to "m7", so folders[i] belongs to rows[i] whatever the
  // value contains.
  for (size_t i = 0; i < std::size(rows); i++) specs.push_back({"m" + std::to_string(i), Mails(0)});
  std::vector<nsCOMPtr<nsIMsgFolder>> folders = MakePaths(specs);
  for (size_t i = 0; i < std::size(rows); i++) {
    ASSERT_TRUE(folders[i]);
    folders[i]->SetStringProperty("MRUTime", nsCString(rows[i].value));
  }
  nsCOMPtr<nsIRDFDataSource> recent = Create("mailnewsrecentfolders");
  std::vector<std::string> got = Children(recent, "mailnewsrecentfolders:/");
  for (size_t i = 0; i < std::size(rows); i++)
    EXPECT_EQ(rows[i].listed, std::find(got.begin(), got.end(), U(folders[i])) != got.end()) << rows[i].value;
}
