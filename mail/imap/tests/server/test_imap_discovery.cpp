// Folder discovery: listed names become IMAP folders with summaries on
// disk below the server directory, names from a hostile server stay
// inside it, and only a discovery that ended well removes folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <functional>
#include <fstream>
#include <set>
#include <string>
#include "nsCOMPtr.h"
#include "nsILocalFile.h"
#include "nsIMsgFolder.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIImapUrl.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapOfflineSync.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsImapModule.h"
#include "imap_fake_protocol.h"
#include "nsImapUrl.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsMailModule.h"
#include "nsMsgViewsModule.h"
#include "nsISubscribableServer.h"
#include "nsIMsgAccountManager.h"
#include "nsIChannel.h"
#include "nsICacheService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsIStreamListener.h"
#include "nsImapMockChannel.h"
#include "nsTestEventLoop.h"
#include "nsIIOService.h"
#include "nsServiceManagerUtils.h"
#include "nsImapService.h"
#include "nsIImapProtocol.h"
#include "nsScopedContract.h"
#include "nsImapHostSessionList.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"

namespace {

namespace fs = std::filesystem;


// Gives each test a server of its own, with a directory on disk and no account manager behind it.
// A test plays the connection's part: List hands over names as a listing would, EndDiscovery tells
// the server how the listing ended, and Root, Files and Beside show what became of the folder tree
// and the disk.
class ImapDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterImapModule());
    static int serial = 0;
    // The counter is static, so it runs on across the tests of one process: the first gets host
    // disc1.test and key discovery1, the next disc2.test and discovery2. A shared key or host
    // would let folders and files of an earlier test show up in a later one.
    std::string host = "disc" + std::to_string(++serial) + ".test";
    mServer = new nsImapIncomingServer();
    ASSERT_EQ(NS_OK, mServer->SetKey(nsCString("discovery" + std::to_string(serial))));
    mServer->SetType(nsCString("imap"));
    mServer->SetHostName(nsCString(host));
    mServer->SetUsername(nsCString("alice"));
    nsCOMPtr<nsILocalFile> dir;
    ASSERT_EQ(NS_OK, mServer->GetLocalPath(getter_AddRefs(dir)));
    nsCString path;
    dir->GetNativePath(path);
    mDir = std::string(path);
    // What sits beside the server directory must stay untouched.
    mOutside = fs::path(mDir).parent_path();
  }
  // Runs after the test body's locals are gone. A test whose connections write into a local vector
  // therefore closes them itself at its end, while that vector still exists; this call serves the
  // tests that do not.
  void TearDown() override { mServer->CloseCachedConnections(); }
  // Returns whether the name made a new folder, so a known or skipped name gives false. The call
  // itself must still answer NS_OK, even for a name it skips; a test that expects an error code
  // has to call PossibleImapMailbox directly.
  bool List(const char* aName, char aDelimiter = '/', int32_t aFlags = 0) {
    PRBool created = PR_FALSE;
    EXPECT_EQ(NS_OK, mServer->PossibleImapMailbox(aName, aDelimiter, aFlags, &created));
    return created;
  }
  // Asks the root for its concrete class by that class's IID, since tests need FindChild and other
  // methods outside nsIMsgFolder. Null comes back when there is no root or it is of another class.
  nsRefPtr<nsImapMailFolder> Root() {
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<nsImapMailFolder> imap;
    if (root) root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imap));
    return imap;
  }
  // Connections are doubles that take every URL and keep its text.
  static std::unique_ptr<tw::ScopedContract> RecordSpecs(std::vector<std::string>& aSpecs) {
    static const nsCID kProtocolCID = NS_IMAPPROTOCOL_CID;
    // The factory keeps a pointer to the caller's vector, not a copy, and passes it to each double
    // it makes. The vector must outlive them all, which is why tests declare it before the object
    // returned here: locals are destroyed in reverse order.
    std::vector<std::string>* specs = &aSpecs;
    nsCOMPtr<nsIFactory> factory = new tw::TestFactory([specs](nsISupports*, REFNSIID aIID, void** aResult) {
      nsCOMPtr<FakeImapProtocol> p = new FakeImapProtocol();
      // With takesAll set, a double answers that it can run any URL and stays free after loading
      // one, so no URL waits for a connection. Without it the first URL would leave the double
      // busy for good, as nothing in it ever clears that state.
      p->takesAll = true;
      p->specs = specs;
      // QueryInterface takes a reference for the caller before p drops its own at the end of the
      // factory call. If the interface is not supported, p held the sole reference and the double
      // is freed here.
      return p->QueryInterface(aIID, aResult);
    });
    return std::make_unique<tw::ScopedContract>(kProtocolCID, "@zoduvid.ezu/test/imap-protocol;1", factory);
  }
  // What sits beside the server directory.
  std::set<std::string> Beside() {
    // Looks one level deep and at names alone, so it notices an entry added, removed or renamed
    // beside the server directory, but not a change inside one of them.
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(mOutside)) out.insert(e.path().filename().string());
    return out;
  }
  // Every file below the server directory, relative to it.
  std::set<std::string> Files() {
    // Directories are in the set as well as files: a folder INBOX with a child Sub gives
    // INBOX.msf, INBOX.sbd and INBOX.sbd/Sub.msf. Expected sets must name the .sbd entries too.
    std::set<std::string> out;
    for (auto& e : fs::recursive_directory_iterator(mDir)) out.insert(fs::relative(e.path(), mDir).string());
    return out;
  }
  // Reports the end straight to the server, with no connection involved. The URL has an action but
  // no spec, so what follows depends on that action, on aStatus and on which folders were verified
  // since the last reset.
  void EndDiscovery(nsresult aStatus) {
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    url->SetImapAction(13);
    nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
    mServer->OnStopRunningUrl(uri, aStatus);
  }
  nsCOMPtr<nsImapIncomingServer> mServer;
  std::string mDir;
  fs::path mOutside;
};

TEST_F(ImapDiscovery, NamesBecomeATreeOfSummaries) {
  // The first part is INBOX in whatever case the server writes it, so one listed name makes two
  // folders: the parent under its canonical spelling and Sub below it.
  EXPECT_TRUE(List("inbox/Sub"));
  // A trailing delimiter is not part of the name. This makes the folder Archive, and listing it
  // again without the delimiter finds that folder instead of making a second.
  EXPECT_TRUE(List("Archive/"));
  EXPECT_FALSE(List("Archive"));
  EXPECT_EQ(std::set<std::string>({"INBOX.msf", "INBOX.sbd", "INBOX.sbd/Sub.msf", "Archive.msf"}), Files());
  nsRefPtr<nsImapMailFolder> root = Root();
  ASSERT_TRUE(root);
  nsImapMailFolder* inbox = root->FindChild("INBOX");
  ASSERT_TRUE(inbox);
  uint32_t flags = 0;
  inbox->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::ImapNoselect);  // made as the parent, not listed itself
  EXPECT_TRUE(flags & nsMsgFolderFlags::ImapBox);
  nsImapMailFolder* sub = inbox->FindChild("Sub");
  ASSERT_TRUE(sub);
  nsCString online;
  sub->GetOnlineName(online);
  EXPECT_EQ("INBOX/Sub", online);
  // A child that was listed vouches for its parent: INBOX counts as verified although no listing
  // named it. Otherwise the end of a discovery could remove a parent from above a folder the
  // server has.
  EXPECT_TRUE(inbox->GetVerifiedAsOnlineFolder());
}

// Flags from the listing are translated into folder flags, and translated again when they change:
// after SetBoxFlags(0) the no-inferiors flag is gone, while ImapBox, which marks any IMAP folder,
// stays.
TEST_F(ImapDiscovery, BoxFlagsDriveFolderFlags) {
  List("Trash", '.', kImapBoxTrash | kImapBoxNoInferiors);
  nsImapMailFolder* trash = Root()->FindChild("Trash");
  ASSERT_TRUE(trash);
  uint32_t flags = 0;
  trash->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::Trash);
  EXPECT_TRUE(flags & nsMsgFolderFlags::ImapNoinferiors);
  trash->SetBoxFlags(0);
  trash->GetFlags(&flags);
  EXPECT_FALSE(flags & nsMsgFolderFlags::ImapNoinferiors);
  EXPECT_TRUE(flags & nsMsgFolderFlags::ImapBox);
  char delimiter = 0;
  trash->GetHierarchyDelimiter(&delimiter);
  EXPECT_EQ('.', delimiter);
}

TEST_F(ImapDiscovery, HostileNamesStayInsideTheServerDirectory) {
  fs::path marker = mOutside / "outside-marker";
  { std::ofstream(marker) << "x"; }
  // A directory's write time changes when an entry is made or removed in it. The marker is
  // therefore written before the time is taken, and removed at the end after the times are
  // compared; in any other order the test would see its own change.
  auto before = fs::directory_entry(mOutside).last_write_time();
  // Gives the hostile name INBOX.msf below a real summary to collide with.
  List("INBOX");
  const char* hostile[] = {"..", "../escape", "a/../b", ".", "INBOX.msf", "X.sbd", "x/./y", ".hidden"};
  for (const char* name : hostile) {
    SCOPED_TRACE(name);
    // The result is ignored on purpose: a name may be skipped or stored under a changed file name.
    // What counts is the set of files left behind.
    List(name);
  }
  for (const std::string& f : Files()) {
    SCOPED_TRACE(f);
    // Stricter than a check of path components: two dots in a row are refused anywhere in a file
    // name.
    EXPECT_EQ(std::string::npos, f.find(".."));
    // Only our own suffixes: no listed name becomes a summary or directory of another.
    size_t msf = f.find(".msf"), sbd = f.find(".sbd");
    if (msf != std::string::npos) {
      // find gives the first match, so the suffix may occur once and at the very end.
      // INBOX.sbd/Sub.msf has 17 characters and the match at 13, which fits; INBOX.msf.msf has 13
      // and the match at 5 instead of 9, which fails.
      EXPECT_EQ(f.size() - 4, msf);
    }
    if (sbd != std::string::npos) {
      // Here the suffix may also end a directory part. In INBOX.sbd/Sub.msf it starts at 5 and
      // position 9 holds the slash; in X.sbd.msf it starts at 1 and position 5 holds a dot, so
      // that name fails.
      EXPECT_TRUE(sbd + 4 == f.size() || f[sbd + 4] == '/');
    }
  }
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "INBOX.msf"));
  EXPECT_FALSE(fs::exists(mOutside / "escape.msf"));
  EXPECT_EQ(before, fs::directory_entry(mOutside).last_write_time());
  fs::remove(marker);
}

TEST_F(ImapDiscovery, DeepAndBrokenNamesAreSkipped) {
  std::string deep;
  // This name has 1001 levels and is skipped whole, without leaving its upper levels on disk; the
  // one below has 100 and is accepted. The test fixes no exact limit, just that it lies between
  // the two.
  for (int i = 0; i < 1000; ++i) deep += "d/";
  deep += "leaf";
  EXPECT_FALSE(List(deep.c_str()));
  // A line break ends a command in IMAP, so a name holding one could not be sent back to the
  // server as one piece.
  EXPECT_FALSE(List("a\r\nb"));
  EXPECT_TRUE(Files().empty());
  std::string hundred;
  for (int i = 0; i < 99; ++i) hundred += "h/";
  hundred += "leaf";
  EXPECT_TRUE(List(hundred.c_str()));
  // Starts out true so that the false checked below proves the method writes its result on the
  // failing path too. An empty name is an error, unlike the names above, which are skipped with
  // NS_OK.
  PRBool created = PR_TRUE;
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->PossibleImapMailbox("", '/', 0, &created));
  EXPECT_FALSE(created);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mServer->PossibleImapMailbox("x", '/', 0, nullptr));
}

TEST_F(ImapDiscovery, OnlyADiscoveryThatEndedWellRemovesFolders) {
  List("INBOX");
  List("Old");
  ASSERT_TRUE(fs::exists(fs::path(mDir) / "Old.msf"));
  // Next discovery: the server lists INBOX, then the connection drops.
  mServer->ResetFoldersToUnverified();
  // Both rounds verify INBOX and leave Old unverified, so the status given to EndDiscovery is the
  // one thing that differs between them.
  List("INBOX");
  EndDiscovery(NS_ERROR_FAILURE);
  EXPECT_TRUE(Root()->FindChild("Old"));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Old.msf"));
  // A complete one that does not list it removes it with its summary.
  mServer->ResetFoldersToUnverified();
  List("INBOX");
  // Removal here relies on the server using subscriptions without being told to. With that setting
  // off, an unlisted folder is asked for by itself and kept, as
  // UnseenFoldersAreListedAgainOrRemoved shows, and the checks below would fail.
  EndDiscovery(NS_OK);
  EXPECT_FALSE(Root()->FindChild("Old"));
  EXPECT_FALSE(fs::exists(fs::path(mDir) / "Old.msf"));
  EXPECT_TRUE(Root()->FindChild("INBOX"));
}

// Offline work keeps a folder the server does not list: operations queued
// in it or below it (by the flag or in the summary), or the folder itself
// made offline and not created yet. The rest goes as before.
TEST_F(ImapDiscovery, OfflineWorkKeepsAnUnlistedFolder) {
  // Set explicitly because unlisted folders are removed only in this mode. Without it Plain would
  // stay as well, and the surviving folders would prove nothing about offline work.
  mServer->SetUsingSubscription(PR_TRUE);
  List("INBOX");
  List("Queued");
  List("Parent");
  List("Parent/Child");
  List("Plain");
  List("InSummary");
  List("Placeholders");
  // The first way to be kept: the flag alone, with no operation in the summary.
  Root()->FindChild("Queued")->SetFlag(nsMsgFolderFlags::OfflineEvents);
  {
    // An operation in the summary whose flag was lost.
    nsRefPtr<nsImapMailFolder> folder = Root()->FindChild("InSummary");
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, folder->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    // The second argument creates the operation for key 7, as the summary has none yet.
    ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(7, PR_TRUE, getter_AddRefs(op)));
    op->SetOperation(nsMsgOfflineImapOperationType::kFlagsChanged);
    db->Commit(nsMsgDBCommitType::kLargeCommit);
    // Cleared last, so that whatever the steps before did to the flag, the committed operation in
    // the summary is the only sign left of work waiting.
    folder->ClearFlag(nsMsgFolderFlags::OfflineEvents);
    // Only what moves made offline into it left: nothing to play for it.
    nsRefPtr<nsImapMailFolder> other = Root()->FindChild("Placeholders");
    ASSERT_EQ(NS_OK, other->GetMsgDatabase(nullptr, getter_AddRefs(db)));
    // This summary holds an operation too, but under a key from the range for messages made
    // offline and of the kind a move leaves at its target. The mere presence of an operation must
    // not keep a folder, so Placeholders is expected to go.
    ASSERT_EQ(NS_OK, db->GetOfflineOpForKey(kFirstFakeOfflineKey, PR_TRUE, getter_AddRefs(op)));
    op->SetOperation(nsMsgOfflineImapOperationType::kMoveResult);
    db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  // Parent has no work of its own. It must stay because removing it would take Child and the
  // operations queued there with it.
  Root()->FindChild("Parent")->FindChild("Child")->SetFlag(nsMsgFolderFlags::OfflineEvents);
  ASSERT_EQ(NS_OK, CreateImapFolderOffline(Root(), NS_LITERAL_STRING("Made")));
  // The mark alone, without the has-operations flag.
  Root()->FindChild("Made")->ClearFlag(nsMsgFolderFlags::OfflineEvents);
  mServer->ResetFoldersToUnverified();
  List("INBOX");
  EndDiscovery(NS_OK);
  for (const char* kept : {"Queued", "InSummary", "Parent", "Made"}) {
    EXPECT_TRUE(Root()->FindChild(kept)) << kept;
    EXPECT_TRUE(fs::exists(fs::path(mDir) / (std::string(kept) + ".msf"))) << kept;
  }
  ASSERT_TRUE(Root()->FindChild("Parent"));
  EXPECT_TRUE(Root()->FindChild("Parent")->FindChild("Child"));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Parent.sbd" / "Child.msf"));
  // Surviving is not enough: the mark must last through the discovery too, since it is what tells
  // that the folder has yet to be created on the server.
  EXPECT_TRUE(IsCreatedOffline(Root()->FindChild("Made")));
  for (const char* gone : {"Plain", "Placeholders"}) {
    EXPECT_FALSE(Root()->FindChild(gone)) << gone;
    EXPECT_FALSE(fs::exists(fs::path(mDir) / (std::string(gone) + ".msf"))) << gone;
  }
}

TEST_F(ImapDiscovery, OneTrashAfterDiscovery) {
  List("INBOX");
  List("Trash", '/', kImapBoxTrash);
  List("Deleted", '/', kImapBoxTrash);
  uint32_t flags = 0;
  Root()->FindChild("Deleted")->GetFlags(&flags);
  // Both folders carry the flag up to this point. Checking it before the discovery ends makes sure
  // that the flag missing from Deleted later was taken away then, not withheld from the start.
  ASSERT_TRUE(flags & nsMsgFolderFlags::Trash);
  EndDiscovery(NS_OK);
  Root()->FindChild("Trash")->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::Trash);
  Root()->FindChild("Deleted")->GetFlags(&flags);
  EXPECT_FALSE(flags & nsMsgFolderFlags::Trash);
}

// A folder missing from the listing is removed only when subscriptions
// decide what is listed; otherwise, or when listed as a directory, it is
// asked for on its own.
TEST_F(ImapDiscovery, UnseenFoldersAreListedAgainOrRemoved) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  struct {
    const char* name;
    bool subscription;
    bool listedAgain;
  } rows[] = {{"subscribed", true, false}, {"all", false, true}};
  // Both rows use the same server and tree. The first row removes Gone, so the second makes it
  // afresh, while the other names are already there; this is why the results of List are not
  // checked.
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    specs.clear();
    mServer->SetUsingSubscription(r.subscription);
    List("INBOX");
    List("Gone");
    List("Parent");
    List("Parent/Child");
    List("Dir/", '/');
    mServer->ResetFoldersToUnverified();
    // Of the five names, Gone is now missing altogether, Parent is vouched for by its child alone,
    // and the trailing delimiter lists Dir as a directory, not as a mailbox.
    List("INBOX");
    List("Parent/Child");
    List("Dir/", '/');
    EndDiscovery(NS_OK);
    // Requests may reach a connection by way of the event queue, so the queue is emptied before
    // the recorded URLs are read.
    NS_ProcessPendingEvents(nullptr);
    // The name must also end the URL, or Dir would match a request for a longer name such as
    // Directory. The end is worked out from the first place the name occurs, so a name tested here
    // must not also occur in the user or host part.
    auto listed = [&](const std::string& aName) {
      for (const auto& spec : specs)
        if (spec.find("/listfolder>/" + aName) != std::string::npos && spec.size() == spec.find(aName) + aName.size())
          return true;
      return false;
    };
    EXPECT_EQ(r.listedAgain, bool(Root()->FindChild("Gone")));
    EXPECT_EQ(r.listedAgain, listed("Gone"));
    // A folder seen below it keeps it; one listed as a directory is asked
    // for alone.
    EXPECT_TRUE(Root()->FindChild("Parent"));
    EXPECT_TRUE(listed("Dir")) << ::testing::PrintToString(specs);
    EXPECT_FALSE(listed("INBOX"));
    // Asking for Dir settles its wish to be verified by itself; if that stayed set, the same
    // folder would be asked for again.
    EXPECT_FALSE(Root()->FindChild("Dir")->GetExplicitlyVerify());
  }
  mServer->CloseCachedConnections();
}

// A rename by the server moves the summaries and subfolder directories
// to the new names, never outside the server directory.
TEST_F(ImapDiscovery, ServerRenameMovesTheFiles) {
  List("INBOX");
  List("A");
  List("A/B");
  List("Lists");
  ASSERT_TRUE(fs::exists(fs::path(mDir) / "A.sbd" / "B.msf"));
  // Lists has no subfolders yet, so the rename has to make Lists.sbd before A.msf can become
  // Lists.sbd/Z.msf. A.sbd moves along as Lists.sbd/Z.sbd, with B's summary inside.
  ASSERT_EQ(NS_OK, mServer->OnlineFolderRename(nullptr, "A", "Lists/Z"));
  EXPECT_FALSE(Root()->FindChild("A"));
  EXPECT_FALSE(fs::exists(fs::path(mDir) / "A.msf"));
  EXPECT_FALSE(fs::exists(fs::path(mDir) / "A.sbd"));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Lists.sbd" / "Z.msf"));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Lists.sbd" / "Z.sbd" / "B.msf"));
  nsRefPtr<nsImapMailFolder> z = Root()->FindChild("Lists")->FindChild("Z");
  ASSERT_TRUE(z);
  nsRefPtr<nsImapMailFolder> b = z->FindChild("B");
  ASSERT_TRUE(b);
  nsCString online;
  b->GetOnlineName(online);
  // The online name of a folder holds its full path, so renaming the parent must rewrite it in the
  // folders below as well; a stale A/B would name a mailbox the server no longer has.
  EXPECT_EQ("Lists/Z/B", online);
  // Names a server may send: each stays inside, and no summary is hit.
  const std::set<std::string> before = Files();
  const std::set<std::string> beside = Beside();
  // Taken literally as file names, these would mean the parent directory, the summary of INBOX and
  // the subfolder directory of Lists.
  for (const char* name : {"..", "INBOX.msf", "Lists.sbd"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(NS_OK, mServer->OnlineFolderRename(nullptr, "Lists/Z", name));
    EXPECT_TRUE(fs::exists(fs::path(mDir) / "INBOX.msf"));
    EXPECT_TRUE(fs::exists(fs::path(mDir) / "Lists.msf"));
    EXPECT_EQ(beside, Beside());
    // The folder is still found by the name the server gave, whatever its files are called.
    // Renaming it back gives each round the same start and lets the comparison after the loop
    // catch anything left behind.
    ASSERT_TRUE(Root()->FindChild(name));
    ASSERT_EQ(NS_OK, mServer->OnlineFolderRename(nullptr, name, "Lists/Z"));
  }
  EXPECT_EQ(before, Files());
  // Below itself, onto a taken name, or with a line break: refused, untouched.
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->OnlineFolderRename(nullptr, "Lists", "Lists/Z/B/Lists"));
  // Each refusal has to come before the first file moves; the comparison that follows would show a
  // rename that was begun and then given up.
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->OnlineFolderRename(nullptr, "Lists/Z", "INBOX"));
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->OnlineFolderRename(nullptr, "Lists/Z", "a\r\nb"));
  EXPECT_EQ(NS_ERROR_FAILURE, mServer->OnlineFolderRename(nullptr, "Nope", "Other"));
  EXPECT_EQ(before, Files());
}

TEST_F(ImapDiscovery, TreeOperationsRunOnTheServer) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  List("INBOX");
  List("A");
  List("Trash", '/', kImapBoxTrash);
  // Root returns a temporary reference that ends with this statement, so the nsCOMPtr takes one of
  // its own.
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(Root().get());
  nsCOMPtr<nsIMsgFolder> a = static_cast<nsIMsgFolder*>(Root()->FindChild("A"));
  // Names the account already has, at the root: nothing is sent.
  EXPECT_EQ(nsresult(0x80550013), root->CreateSubfolder(u"inbox", nullptr));
  EXPECT_EQ(nsresult(0x80550013), root->CreateSubfolder(u"Trash", nullptr));
  // An empty name fails with a general error, apart from the code for a name already taken, so
  // callers can tell the two cases.
  EXPECT_EQ(NS_ERROR_FAILURE, root->CreateSubfolder(u"", nullptr));
  EXPECT_TRUE(specs.empty());
  const struct {
    const char* name;
    // Kept as a closure so that each operation starts inside the loop, after the recorded URLs
    // were cleared. The name inbox, refused at the root, is an ordinary one below A and keeps its
    // case in the URL.
    std::function<nsresult()> run;
    const char* tail;
  } rows[] = {
      {"create", [&] { return a->CreateSubfolder(u"inbox", nullptr); }, "/create>/A/inbox"},
      {"rename", [&] { return a->Rename(u"B", nullptr); }, "/rename>/A>/B"},
      {"compact", [&] { return a->Compact(nullptr, nullptr); }, "/Expunge>/A"},
      {"empty trash", [&] { return a->EmptyTrash(nullptr, nullptr); }, "/deleteallmsgs>/Trash"},
  };
  nsCString host;
  mServer->GetHostName(host);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    specs.clear();
    ASSERT_EQ(NS_OK, r.run());
    // An operation may reach the connection through the event loop and not within the call, so the
    // loop runs until a URL is recorded. The double reports no result, so the rename is never
    // completed and later rows still find the folder under the name A.
    ASSERT_TRUE(SpinUntil([&] { return !specs.empty(); }));
    EXPECT_EQ("imap://alice@" + std::string(host) + ":143" + r.tail, specs[0]);
  }
  mServer->CloseCachedConnections();
}

// Folders from an earlier session stand on disk: the tree is read back
// from the summaries before any discovery, with an Inbox at the root.
TEST_F(ImapDiscovery, SubfoldersAreReadFromDisk) {
  // The files are laid down before the tree is first asked for, because the disk is read once.
  // Empty summaries are enough here: the folder names come from the file names.
  fs::create_directories(fs::path(mDir) / "A.sbd");
  std::ofstream(fs::path(mDir) / "A.msf") << "";
  std::ofstream(fs::path(mDir) / "A.sbd" / "B.msf") << "";
  std::ofstream(fs::path(mDir) / "notes.txt") << "not a folder";
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(Root().get());
  nsCOMPtr<nsISimpleEnumerator> children;
  ASSERT_EQ(NS_OK, root->GetSubFolders(getter_AddRefs(children)));
  std::set<std::string> names;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    children->GetNext(getter_AddRefs(item));
    nsRefPtr<nsImapMailFolder> child;
    item->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(child));
    if (child) names.insert(child->FullName());
  }
  // INBOX has no file here and appears all the same, while notes.txt lacks the summary suffix and
  // is passed over. B is missing because these are the root's direct children.
  EXPECT_EQ((std::set<std::string>{"A", "INBOX"}), names);
  nsCOMPtr<nsIMsgFolder> a = static_cast<nsIMsgFolder*>(Root()->FindChild("A"));
  ASSERT_TRUE(a);
  ASSERT_EQ(NS_OK, a->GetSubFolders(getter_AddRefs(children)));
  ASSERT_TRUE(Root()->FindChild("A")->FindChild("B"));
  EXPECT_EQ("A/B", Root()->FindChild("A")->FindChild("B")->FullName());
  // Read once: a second call adds nothing.
  ASSERT_EQ(NS_OK, root->GetSubFolders(getter_AddRefs(children)));
  uint32_t count = 0;
  root->GetNumSubFolders(&count);
  // The two are A and INBOX. Reading the disk again on the second call would have doubled them.
  EXPECT_EQ(2u, count);
}

// One folder's cache entry, in memory.
class MemoryCacheElement final : public nsIMsgFolderCacheElement {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey.assign(key);
    return NS_OK;
  }
  NS_IMETHOD SetKey(const nsACString& aKey) override {
    key = std::string(aKey);
    return NS_OK;
  }
  NS_IMETHOD GetStringProperty(const char* aName, nsACString& aValue) override {
    // Looks up with find, as operator[] would add an empty value and hide that the property was
    // never written. The failure lets the caller tell a missing property from an empty one; the
    // integer getter does the same.
    auto it = strings.find(aName);
    if (it == strings.end()) return NS_ERROR_FAILURE;
    aValue.assign(it->second);
    return NS_OK;
  }
  NS_IMETHOD GetInt32Property(const char* aName, int32_t* aValue) override {
    auto it = ints.find(aName);
    if (it == ints.end()) return NS_ERROR_FAILURE;
    *aValue = it->second;
    return NS_OK;
  }
  NS_IMETHOD SetStringProperty(const char* aName, const nsACString& aValue) override {
    strings[aName] = std::string(aValue);
    return NS_OK;
  }
  NS_IMETHOD SetInt32Property(const char* aName, int32_t aValue) override {
    ints[aName] = aValue;
    return NS_OK;
  }
  std::string key;
  std::map<std::string, std::string> strings;
  std::map<std::string, int32_t> ints;

 private:
  ~MemoryCacheElement() = default;
};
NS_IMPL_ISUPPORTS(MemoryCacheElement, nsIMsgFolderCacheElement)

class MemoryFolderCache final : public nsIMsgFolderCache {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsILocalFile*) override { return NS_OK; }
  NS_IMETHOD GetCacheElement(const nsACString& aKey, PRBool aCreate, nsIMsgFolderCacheElement** aElement) override {
    // A reference to the map's slot, so the new element assigned below is stored in the map and a
    // later request for the same key gets the same object.
    auto& element = elements[std::string(aKey)];
    if (!element) {
      if (!aCreate) return NS_ERROR_FAILURE;
      element = new MemoryCacheElement();
      element->key = std::string(aKey);
    }
    // The caller receives a reference of its own in addition to the one the map holds.
    NS_ADDREF(*aElement = element);
    return NS_OK;
  }
  NS_IMETHOD Clear() override { return NS_OK; }
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Commit(PRBool) override { return NS_OK; }
  NS_IMETHOD RemoveElement(const nsACString&) override { return NS_OK; }
  std::map<std::string, nsCOMPtr<MemoryCacheElement>> elements;

 private:
  ~MemoryFolderCache() = default;
};
NS_IMPL_ISUPPORTS(MemoryFolderCache, nsIMsgFolderCache)

TEST_F(ImapDiscovery, FolderCacheKeepsTheMailboxState) {
  List("Lists", '.', kImapBoxNoInferiors);
  nsRefPtr<nsImapMailFolder> lists = Root()->FindChild("Lists");
  lists->SetAclFlags(0x1f);
  nsCOMPtr<MemoryFolderCache> cache = new MemoryFolderCache();
  ASSERT_EQ(NS_OK, static_cast<nsIMsgFolder*>(lists.get())->WriteToFolderCache(cache, PR_FALSE));
  ASSERT_EQ(1u, cache->elements.size());
  MemoryCacheElement* element = cache->elements.begin()->second;
  // operator[] gives zero or an empty string for a property that was not written. The values
  // expected here are neither, so a missing property shows up as a mismatch.
  EXPECT_EQ(0x1f, element->ints["aclFlags"]);
  EXPECT_EQ(int32_t('.'), element->ints["hierDelim"]);
  EXPECT_EQ(int32_t(kImapBoxNoInferiors), element->ints["boxFlags"]);
  EXPECT_EQ("Lists", element->strings["onlineName"]);
}

TEST_F(ImapDiscovery, FoldersToStatRunOneAfterAnother) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  List("INBOX");
  List("A");
  List("B");
  List("Trash", '/', kImapBoxTrash);
  Root()->FindChild("A")->SetFlag(nsMsgFolderFlags::CheckNew);
  Root()->FindChild("B")->SetFlag(nsMsgFolderFlags::CheckNew);
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(Root().get());
  ASSERT_EQ(NS_OK, mServer->GetNewMessagesForNonInboxFolders(root, nullptr, PR_FALSE, PR_FALSE));
  // Two folders are due but one URL is out: the next STATUS waits until the server hears that the
  // one before has stopped.
  ASSERT_EQ(1u, specs.size());
  std::string first = specs[0];
  EXPECT_NE(std::string::npos, first.find("/folderstatus>"));
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  url->SetImapAction(22);
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  // The double never reports an end, so the test does it. This stop is what sends the request for
  // the second folder; the next finds the list empty and sends nothing.
  mServer->OnStopRunningUrl(uri, NS_OK);
  ASSERT_EQ(2u, specs.size());
  EXPECT_NE(first, specs[1]);
  mServer->OnStopRunningUrl(uri, NS_OK);
  EXPECT_EQ(2u, specs.size());  // the list is done
  // All folders: the Inbox and the Trash are left out.
  specs.clear();
  ASSERT_EQ(NS_OK, mServer->GetNewMessagesForNonInboxFolders(root, nullptr, PR_TRUE, PR_FALSE));
  // The call above already sent the first URL, and the first of these stops sends the second. The
  // two further stops would bring out requests for the Inbox or the Trash if those had been put on
  // the list.
  for (int i = 0; i < 3; ++i) mServer->OnStopRunningUrl(uri, NS_OK);
  ASSERT_EQ(2u, specs.size());
  for (const auto& spec : specs) {
    EXPECT_EQ(std::string::npos, spec.find("INBOX")) << spec;
    EXPECT_EQ(std::string::npos, spec.find("Trash")) << spec;
  }
  mServer->CloseCachedConnections();
}

// Without STATUS checks every folder to check is updated at once; a biff
// marks the folders it checks.
TEST_F(ImapDiscovery, FoldersUpdateAtOnceWithoutStatus) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Preferences are shared by the whole process, so this one is cleared as soon as the call that
  // reads it has returned, to leave later tests the default.
  prefs->SetBoolPref("mail.imap.use_status_for_biff", PR_FALSE);
  List("INBOX");
  List("A");
  List("B");
  Root()->FindChild("A")->SetFlag(nsMsgFolderFlags::CheckNew);
  nsCOMPtr<nsIMsgFolder> root = static_cast<nsIMsgFolder*>(Root().get());
  ASSERT_EQ(NS_OK, mServer->GetNewMessagesForNonInboxFolders(root, nullptr, PR_FALSE, PR_TRUE));
  prefs->ClearUserPref("mail.imap.use_status_for_biff");
  NS_ProcessPendingEvents(nullptr);
  for (const auto& spec : specs) EXPECT_EQ(std::string::npos, spec.find("/folderstatus>")) << spec;
  PRBool getting = PR_FALSE;
  Root()->FindChild("A")->GetGettingNewMessages(&getting);
  // The loop above would also pass with no URL at all; this flag is what shows that an update of A
  // was begun. B lacks CheckNew and must stay unmarked.
  EXPECT_TRUE(getting);
  EXPECT_TRUE(Root()->FindChild("A")->GetPerformingBiff());
  EXPECT_FALSE(Root()->FindChild("B")->GetPerformingBiff());
  mServer->CloseCachedConnections();
}

TEST_F(ImapDiscovery, FolderFromUriTriesThePersonalNamespace) {
  nsCString key;
  mServer->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  // The session list is shared and keyed by server. Clearing the entries for this key first makes
  // sure that no personal namespace exists for the first lookup; the call at the end takes away
  // the one set in between.
  hosts->ClearPrefsNamespacesForHost(key.get());
  List("INBOX", '.');
  List("INBOX/Sent", '.');  // canonical, as the engine hands it over
  nsCString rootUri;
  Root()->GetURI(rootUri);
  nsRefPtr<nsImapMailFolder> sent = Root()->FindChild("INBOX")->FindChild("Sent");
  ASSERT_TRUE(sent);
  nsCOMPtr<nsIMsgFolder> given = static_cast<nsIMsgFolder*>(Root()->FindChild("INBOX"));
  nsCOMPtr<nsIMsgFolder> found;
  // No namespace: a URI the account does not hold gives the folder asked with.
  ASSERT_EQ(NS_OK, mServer->GetMsgFolderFromURI(given, nsCString(std::string(rootUri) + "/Sent"),
                                                getter_AddRefs(found)));
  // The account has no Sent at its root, only INBOX/Sent. Without a namespace there is nothing
  // further to try, so the folder passed in comes back.
  EXPECT_EQ(given, found);
  hosts->SetHostNamespaceFromPref(key.get(), "INBOX.", kPersonalNamespace);
  const struct {
    std::string uri;
  } rows[] = {{std::string(rootUri) + "/Sent"}, {std::string(rootUri) + "/INBOX/Sent"}};
  for (const auto& r : rows) {
    SCOPED_TRACE(r.uri);
    // Passes no folder to fall back on, so a match can only come from the lookup. With the prefix
    // INBOX. the URI ending in /Sent is tried again as /INBOX/Sent, and the second row finds the
    // same folder directly.
    ASSERT_EQ(NS_OK, mServer->GetMsgFolderFromURI(nullptr, nsCString(r.uri), getter_AddRefs(found)));
    EXPECT_EQ(nsCOMPtr<nsIMsgFolder>(static_cast<nsIMsgFolder*>(sent.get())), found);
  }
  hosts->ClearPrefsNamespacesForHost(key.get());
}

TEST_F(ImapDiscovery, BiffAsksTheRootForNewMessages) {
  List("INBOX");
  // Cleared first, so that the true read below must come from PerformBiff.
  mServer->SetPerformingBiff(PR_FALSE);
  mServer->PerformBiff(nullptr);
  PRBool biff = PR_FALSE;
  mServer->GetPerformingBiff(&biff);
  EXPECT_TRUE(biff);
  mServer->CloseCachedConnections();
}

TEST_F(ImapDiscovery, NamespacePrefixForAUri) {
  nsCString key;
  mServer->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  nsImapHostSessionList::Get(getter_AddRefs(hosts));
  hosts->ClearPrefsNamespacesForHost(key.get());
  hosts->SetHostNamespaceFromPref(key.get(), "INBOX.", kPersonalNamespace);
  nsCString out;
  mServer->GetUriWithNamespacePrefixIfNecessary(kPersonalNamespace, nsCString("imap://alice@h/Sent"), out);
  // The prefix INBOX. carries the server's delimiter, which turns into a slash in the URI: /Sent
  // becomes /INBOX/Sent.
  EXPECT_EQ("imap://alice@h/INBOX/Sent", out);
  mServer->GetUriWithNamespacePrefixIfNecessary(kPersonalNamespace, nsCString("imap://alice@h/inbox"), out);
  // An empty answer means that no prefix is needed, and it must replace the URI left in out by the
  // call before. The Inbox itself takes no prefix, in any case of letters; neither does a path
  // that already has it, nor a kind of namespace the account lacks.
  EXPECT_EQ("", out);
  mServer->GetUriWithNamespacePrefixIfNecessary(kPersonalNamespace, nsCString("imap://alice@h/INBOX/Sent"), out);
  EXPECT_EQ("", out);
  mServer->GetUriWithNamespacePrefixIfNecessary(kPublicNamespace, nsCString("imap://alice@h/Sent"), out);
  EXPECT_EQ("", out);
}

TEST_F(ImapDiscovery, TrashNameMovesTheTrashFlag) {
  List("Trash", '/', kImapBoxTrash);
  uint32_t flags = 0;
  Root()->FindChild("Trash")->GetFlags(&flags);
  ASSERT_TRUE(flags & nsMsgFolderFlags::Trash);
  // No folder called Bin exists here, so the test can see just two effects: the old folder loses
  // the flag at once, without a new discovery, and the name is stored.
  mServer->SetTrashFolderName(u"Bin");
  Root()->FindChild("Trash")->GetFlags(&flags);
  EXPECT_FALSE(flags & nsMsgFolderFlags::Trash);
  nsString name;
  mServer->GetTrashFolderName(name);
  EXPECT_EQ(u"Bin", name);
}

TEST_F(ImapDiscovery, LinksMadeByTheHandlerAreLinks) {
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  ASSERT_TRUE(am);
  nsCOMPtr<nsIMsgIncomingServer> server;
  // The account is made through the account manager, not taken from the fixture, because the
  // handler has to find it from the URL. The host nowhere.test has no account, so NewURI refuses
  // it below.
  ASSERT_EQ(NS_OK, am->CreateIncomingServer(nsCString("alice"), nsCString("links.test"), nsCString("imap"),
                                            getter_AddRefs(server)));
  nsCOMPtr<nsIProtocolHandler> handler = do_GetService("@zoduvid.ezu/network/protocol;1?name=imap");
  ASSERT_TRUE(handler);
  uint32_t flags = 0;
  handler->GetProtocolFlags(&flags);
  EXPECT_EQ(0xA4u, flags);
  // The second link names no user, and the account is found by its host alone.
  for (const char* spec : {"imap://alice@links.test/fetch>UID>/INBOX>5", "imap://links.test/select>/INBOX"}) {
    SCOPED_TRACE(spec);
    nsCOMPtr<nsIURI> uri;
    ASSERT_EQ(NS_OK, handler->NewURI(nsCString(spec), nullptr, nullptr, getter_AddRefs(uri)));
    nsCOMPtr<nsIImapUrl> url = do_QueryInterface(uri);
    ASSERT_TRUE(url);
    PRBool link = PR_FALSE, valid = PR_FALSE;
    url->GetExternalLinkUrl(&link);
    url->GetValidUrl(&valid);
    EXPECT_TRUE(link);
    EXPECT_TRUE(valid);
  }
  nsCOMPtr<nsIURI> uri;
  EXPECT_EQ(NS_ERROR_FAILURE, handler->NewURI(nsCString("imap://alice@nowhere.test/select>/INBOX"), nullptr, nullptr,
                                              getter_AddRefs(uri)));
  // A link may show, never delete.
  nsCOMPtr<nsIChannel> channel;
  handler->NewURI(nsCString("imap://alice@links.test/deletemsg>UID>/INBOX>5"), nullptr, nullptr, getter_AddRefs(uri));
  // Making the URI and the channel succeeds even for an action that deletes. The refusal comes
  // when the channel is opened, so code that holds such a channel has to check the result of
  // AsyncOpen.
  ASSERT_EQ(NS_OK, handler->NewChannel(uri, getter_AddRefs(channel)));
  nsCOMPtr<nsIStreamListener> listener = new CollectingListener();
  EXPECT_EQ(NS_ERROR_FAILURE, channel->AsyncOpen(listener, nullptr));
}

TEST_F(ImapDiscovery, SubscribeDialogFillsItsOwnTree) {
  ASSERT_EQ(NS_OK, NS_RegisterMsgViewsModule());
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  List("INBOX");
  // The server class has more than one interface base, so the cast picks the one through which it
  // is queried.
  nsCOMPtr<nsISubscribableServer> subscribable = do_QueryInterface(static_cast<nsIImapIncomingServer*>(mServer.get()));
  ASSERT_TRUE(subscribable);
  ASSERT_EQ(NS_OK, subscribable->StartPopulating(nullptr, PR_FALSE, PR_FALSE));
  ASSERT_EQ(1u, specs.size());
  EXPECT_NE(std::string::npos, specs[0].find("/discoverallandsubscribedboxes"));
  // Names listed while this is set count as subscribed ones, which is why Lists/Work is reported
  // so below.
  mServer->SetDoingLsub(PR_TRUE);
  List("Lists/Work");
  // Arrives after its own child, when the dialog's tree already needs a Lists node to hold Work.
  // The flag must still reach that node: Lists has children but cannot be subscribed to.
  List("Lists", '/', kImapBoxNoSelect);
  mServer->SetDoingLsub(PR_FALSE);
  // The folder tree is left alone; the dialog's tree has the names.
  EXPECT_FALSE(Root()->FindChild("Lists"));
  PRBool value = PR_FALSE;
  ASSERT_EQ(NS_OK, subscribable->HasChildren(nsCString("Lists"), &value));
  EXPECT_TRUE(value);
  subscribable->IsSubscribed(nsCString("Lists/Work"), &value);
  EXPECT_TRUE(value);
  subscribable->IsSubscribable(nsCString("Lists"), &value);
  EXPECT_FALSE(value);
  subscribable->GetSupportsSubscribeSearch(&value);
  EXPECT_FALSE(value);
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, subscribable->SetSearchValue(u"x"));
  // The dialog's discovery ends; names go to the folder tree again.
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  url->SetImapAction(14);
  nsCOMPtr<nsIURI> uri = do_QueryInterface(url);
  // Until this stop arrives, listed names belong to the dialog. Were the end missed, the next
  // ordinary discovery would fill the wrong tree and the folders would not appear.
  mServer->OnStopRunningUrl(uri, NS_OK);
  List("Lists/Work");
  EXPECT_TRUE(Root()->FindChild("Lists"));
  // Subscribing is a URL with the name in modified UTF-7.
  specs.clear();
  ASSERT_EQ(NS_OK, subscribable->Subscribe(u"Caf\u00e9"));
  ASSERT_EQ(1u, specs.size());
  EXPECT_NE(std::string::npos, specs[0].find("/subscribe>")) << specs[0];
  // In modified UTF-7 the last letter, U+00E9, is the 16 bits 00E9 split into sixes and padded: 0,
  // 14 and 36, or AOk in base64, between an ampersand and a hyphen. The ampersand is then escaped
  // as %26 for the URL.
  EXPECT_NE(std::string::npos, specs[0].find("Caf%26AOk-")) << specs[0];
  mServer->CloseCachedConnections();
}

// A message in the memory cache is shown from it, unless it was cached
// with parts left out; then the server is asked again.
TEST_F(ImapDiscovery, MockChannelServesTheMemoryCache) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  List("INBOX");
  nsRefPtr<nsImapMailFolder> inbox = Root()->FindChild("INBOX");
  // The validity becomes the front of the cache key in hex, so messages cached under an older
  // validity are not found once the server has given out its UIDs anew.
  inbox->SetUidValidity(0x1234);
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsICacheSession> session;
  ASSERT_EQ(NS_OK, service->GetCacheSession(getter_AddRefs(session)));
  const struct {
    const char* modified;
    bool fromCache;
  } rows[] = {{"Not Modified", true}, {"Modified View Inline", false}};
  // Raised before each use, so the rows read messages 41 and 42 and the second cannot be served
  // from the entry of the first.
  int uid = 40;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.modified);
    specs.clear();
    // The URL a display runs, as the message service builds it.
    nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    nsCString host;
    mServer->GetHostName(host);
    url->SetImapAction(0x10000018);
    // Ties the URL to the folder, from which the cache key takes the UID validity. It has to come
    // before CacheKey; the unattached URL at the end of this test gets -1 in that place.
    nsImapService::AttachUrlSinks(static_cast<nsIMsgFolder*>(inbox.get()), url);
    mailUrl->SetSpec(nsCString("imap://alice@" + std::string(host) + ":143/fetch>UID>/INBOX>" + std::to_string(++uid)));
    nsCString key;
    ASSERT_EQ(NS_OK, nsImapMockChannel::CacheKey(url, key));
    EXPECT_EQ(0u, key.find("1234imap://"));
    nsCOMPtr<nsICacheEntryDescriptor> entry;
    ASSERT_EQ(NS_OK, session->OpenCacheEntry(key, nsICache::ACCESS_WRITE, PR_TRUE, getter_AddRefs(entry)));
    nsCOMPtr<nsIOutputStream> out;
    ASSERT_EQ(NS_OK, entry->OpenOutputStream(0, getter_AddRefs(out)));
    uint32_t written = 0;
    const std::string message = "Subject: cached\r\n\r\nbody\r\n";
    out->Write(message.data(), uint32_t(message.size()), &written);
    out->Close();
    entry->SetMetaDataElement("ContentModified", row.modified);
    // The entry was opened for writing, so it is marked valid and closed before the channel looks
    // for it; a reader is not given an entry whose writer has not finished.
    entry->MarkValid();
    entry->Close();
    nsCOMPtr<nsIImapMockChannel> channel = new nsImapMockChannel();
    channel->SetURI(mailUrl);
    nsCOMPtr<CollectingListener> listener = new CollectingListener();
    ASSERT_EQ(NS_OK, channel->AsyncOpen(listener, nullptr));
    if (row.fromCache) {
      // The cached message arrives through the event loop, so the test waits for the stop and not
      // merely for AsyncOpen to return. That no URL was recorded shows that no connection was
      // used.
      ASSERT_TRUE(SpinUntil([&] { return listener->stopped; }));
      EXPECT_EQ(message, listener->data);
      PRBool loading = PR_FALSE;
      url->GetMsgLoadingFromCache(&loading);
      EXPECT_TRUE(loading);
      EXPECT_TRUE(specs.empty());
    } else {
      // The double takes the request without answering, so the recorded URL is all there is to
      // wait for. Waiting for the listener to stop would not end by itself.
      ASSERT_TRUE(SpinUntil([&] { return !specs.empty(); }));
      EXPECT_NE(std::string::npos, specs[0].find("/fetch>UID>/INBOX>"));
      EXPECT_TRUE(listener->data.empty());
    }
    channel->Close();
  }
  // The filter query leaves the key; another query stays in it.
  nsCOMPtr<nsIImapUrl> url = new nsImapUrl();
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
  mailUrl->SetSpec(nsCString("imap://alice@h:143/fetch>UID>/INBOX>5?header=filter"));
  nsCString key;
  nsImapMockChannel::CacheKey(url, key);
  // Both URLs name message 5, but a request for part 2 yields other content than the whole message
  // and needs an entry of its own, while the filter query shares the entry of the plain URL.
  EXPECT_EQ("-1imap://alice@h:143/fetch>UID>/INBOX>5", key);
  mailUrl->SetSpec(nsCString("imap://alice@h:143/fetch>UID>/INBOX>5?part=2"));
  nsImapMockChannel::CacheKey(url, key);
  EXPECT_EQ("-1imap://alice@h:143/fetch>UID>/INBOX>5?part=2", key);
  mServer->CloseCachedConnections();
}

}  // namespace

namespace {
// What a connection asks of a folder by the name the server gives it.
TEST_F(ImapDiscovery, ConnectionsAskFoldersByTheirOnlineName) {
  List("INBOX");
  // The name comes in with slashes together with the server's own delimiter, a dot. The folder is
  // therefore Lists/Work within the tree and Lists.Work to a connection, and the rows below ask by
  // the latter.
  List("Lists/Work", '.');
  List("Lists/Shut", '.', kImapBoxNoSelect);
  const struct {
    const char* name;
    bool noSelect, verified, needsAcl;
  } rows[] = {
      {"inbox", false, true, true},
      {"Lists", true, true, true},  // made as the parent, not listed itself
      {"Lists.Work", false, true, true},
      {"Lists.Shut", true, true, true},
      {"Lists/Work", false, false, false},  // a canonical name is not the server's
      {"Nope", false, false, false},
      {"", false, false, false},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    // All three start out true, so the rows expecting false prove that the results are written
    // even for a name that matches no folder. Such a name is no error: the calls answer NS_OK.
    PRBool noSelect = PR_TRUE, verified = PR_TRUE, needsAcl = PR_TRUE;
    EXPECT_EQ(NS_OK, mServer->FolderIsNoSelect(r.name, &noSelect));
    EXPECT_EQ(NS_OK, mServer->FolderVerifiedOnline(r.name, &verified));
    EXPECT_EQ(NS_OK, mServer->FolderNeedsACLInitialized(r.name, &needsAcl));
    EXPECT_EQ(r.noSelect, bool(noSelect));
    EXPECT_EQ(r.verified, bool(verified));
    EXPECT_EQ(r.needsAcl, bool(needsAcl));
  }
  Root()->FindChild("Lists")->FindChild("Work")->SetFolderNeedsACLListed(PR_FALSE);
  mServer->ResetFoldersToUnverified();
  PRBool verified = PR_TRUE, needsAcl = PR_TRUE;
  mServer->FolderVerifiedOnline("Lists.Work", &verified);
  mServer->FolderNeedsACLInitialized("Lists.Work", &needsAcl);
  EXPECT_FALSE(verified);
  // The reset clears the verified state but not the note that the ACL was already listed, so a new
  // discovery does not have it fetched again for each folder.
  EXPECT_FALSE(needsAcl);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, mServer->FolderIsNoSelect("INBOX", nullptr));
}
}  // namespace

namespace {
// The renames the notification service tells, old folder and new.
class RenameRecorder final : public nsIMsgFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ItemAdded(nsIMsgDBHdr*) override { return NS_OK; }
  NS_IMETHOD ItemDeleted(nsIArray*) override { return NS_OK; }
  NS_IMETHOD ItemMoveCopyCompleted(PRBool, nsIArray*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderDeleted(nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderMoveCopyCompleted(PRBool, nsIMsgFolder*, nsIMsgFolder*) override { return NS_OK; }
  NS_IMETHOD FolderRenamed(nsIMsgFolder* aOld, nsIMsgFolder* aNew) override {
    // The pair holds strong references, so the old folder can still be compared after the tree has
    // let go of it.
    renames.emplace_back(aOld, aNew);
    return NS_OK;
  }
  std::vector<std::pair<nsCOMPtr<nsIMsgFolder>, nsCOMPtr<nsIMsgFolder>>> renames;

 private:
  ~RenameRecorder() = default;
};
NS_IMPL_ISUPPORTS(RenameRecorder, nsIMsgFolderListener)

// The two steps of a server's rename: the files move first, then the new
// parent makes the folder and its subfolders again, and the notification
// service hears the rename of the folder once.
TEST_F(ImapDiscovery, ServerRenameMovesFilesThenFolders) {
  List("A", '.');
  List("A/B", '.');
  List("Lists", '.');
  // Held by a strong reference because the second step takes A out of the tree, while the test
  // compares the old object with the one in the notification at the end.
  nsRefPtr<nsImapMailFolder> a = Root()->FindChild("A");
  nsRefPtr<nsImapMailFolder> lists = Root()->FindChild("Lists");
  // The target is given with slashes although the server uses a dot; the folder's delimiter is
  // applied when the online names are built, which gives Lists.Z.B further down.
  ASSERT_EQ(NS_OK, a->RenameLocal("Lists/Z", lists));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Lists.sbd" / "Z.msf"));
  EXPECT_TRUE(fs::exists(fs::path(mDir) / "Lists.sbd" / "Z.sbd" / "B.msf"));
  EXPECT_FALSE(fs::exists(fs::path(mDir) / "A.msf"));
  EXPECT_EQ(a.get(), Root()->FindChild("A"));  // the objects wait for the second step
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(notifier);
  nsCOMPtr<RenameRecorder> recorder = new RenameRecorder();
  notifier->AddListener(recorder, nsIMsgFolderListenerFlags::folderRenamed);
  // Only the folder of that name moves.
  nsRefPtr<nsImapMailFolder> z;
  // The folder passed in is A, so the call naming Other fails and must leave tree and listeners
  // alone. The single rename counted at the end covers this call as well.
  EXPECT_EQ(NS_ERROR_FAILURE, lists->RenameClient(nullptr, a, "Other", "Lists/Z", getter_AddRefs(z)));
  ASSERT_EQ(NS_OK, lists->RenameClient(nullptr, a, "A", "Lists/Z", getter_AddRefs(z)));
  notifier->RemoveListener(recorder);
  ASSERT_TRUE(z);
  EXPECT_FALSE(Root()->FindChild("A"));
  EXPECT_EQ(z.get(), lists->FindChild("Z"));
  nsRefPtr<nsImapMailFolder> b = z->FindChild("B");
  ASSERT_TRUE(b);
  nsCString online;
  b->GetOnlineName(online);
  EXPECT_EQ("Lists.Z.B", online);
  EXPECT_TRUE(b->GetVerifiedAsOnlineFolder());
  char delimiter = 0;
  b->GetHierarchyDelimiter(&delimiter);
  EXPECT_EQ('.', delimiter);
  // B was made again too, but it moved with its parent and gets no notification of its own.
  ASSERT_EQ(1u, recorder->renames.size());
  EXPECT_EQ(nsCOMPtr<nsIMsgFolder>(static_cast<nsIMsgFolder*>(a.get())), recorder->renames[0].first);
  EXPECT_EQ(nsCOMPtr<nsIMsgFolder>(static_cast<nsIMsgFolder*>(z.get())), recorder->renames[0].second);
}

// A folder the server may not hold yet is made there; one it holds asks
// nothing, and the caller waiting for the end hears it either way.
TEST_F(ImapDiscovery, StorageIfMissingAsksTheServerOnlyForUnknownFolders) {
  std::vector<std::string> specs;
  auto contract = RecordSpecs(specs);
  List("INBOX");
  List("Lists/Work");
  nsRefPtr<nsImapMailFolder> lists = Root()->FindChild("Lists");
  nsRefPtr<nsImapMailFolder> fresh;
  // Makes the folder in the local tree without a listing, so it is not verified as one the server
  // holds. That is what sets it apart from Work, which came in through List.
  ASSERT_EQ(NS_OK, lists->CreateClientSubfolderInfo("Lists/Fresh", "Fresh", '/', 0, getter_AddRefs(fresh)));
  nsCOMPtr<RecordingUrlListener> known = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, lists->FindChild("Work")->CreateStorageIfMissing(known));
  // The events are not run in between, so the listener has to be told within the call itself. A
  // caller that continues on the stop would otherwise wait for a URL that was never sent.
  EXPECT_EQ(std::vector<nsresult>{NS_OK}, known->stops);
  EXPECT_TRUE(specs.empty());
  nsCOMPtr<RecordingUrlListener> unknown = new RecordingUrlListener();
  ASSERT_EQ(NS_OK, fresh->CreateStorageIfMissing(unknown));
  ASSERT_EQ(1u, specs.size());
  EXPECT_NE(std::string::npos, specs[0].find("/ensureExists>/Lists/Fresh")) << specs[0];
}
}  // namespace
