// The local folder's storage: how the tree is found on disk, what it makes
// there and with which modes, names, URIs, sizes and the summary opens that
// never rebuild.
#include <fcntl.h>
#include <cstring>
#include <filesystem>

#include "nsIAtom.h"
#include "nsIDBFolderInfo.h"
#include "nsIFolderListener.h"
#include "nsIMsgAccount.h"
#include "nsIMsgFolderCache.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "test_local_folder_fixture.h"

using namespace lftest;

namespace {

// One row of the directory table. The directory field picks mkdir or a plain file when the row is
// set up, and listed says whether discovery must offer a child folder of exactly that name.
struct Entry {
  const char* name;
  bool directory;
  bool listed;
};

// What a mail directory may hold beside its mboxes.
const Entry kEntries[] = {
    {"Inbox", false, true},
    {"notes.txt", false, true},  // not an mbox, still a folder: nothing tells
    {"Inbox.msf", false, false},
    {"x.MSF", false, false},
    {".msf", false, false},
    {"popstate.dat", false, false},
    {"feeds.rdf", false, false},
    {"feeditems.rdf", false, false},
    {"MsgFilterRules.dat", false, false},
    {"rules.dat", false, false},
    {"filterlog.html", false, false},
    {"JunkLog.html", false, false},
    {"rulesbackup.dat", false, false},
    {"sort.dat", false, false},
    {"mailfilt.log", false, false},
    {"filters.js", false, false},
    {".hidden", false, false},
    {"#scratch", false, false},
    {"Drafts~", false, false},
    {"old.toc", false, false},
    {"Mail.SNM", false, false},
    {"x.divomsgs", false, false},
    {"Sent.sbd", true, false},
    {"stray", true, false},  // a directory is no mbox
    {"ctl\x01name", false, false},  // its folder's mbox would have another name
};

}  // namespace

// Builds the whole table on disk, lists the root once, then checks three things against it: the
// names offered, the marks of what was there before, and the full set of names in the directory
// afterwards.
TEST_F(LocalFolderTest, DiscoveryListsOnlyWhatCanBeAFolder) {
  MakeDir();
  for (const Entry& e : kEntries) {
    std::string path = dir + "/" + e.name;
    if (e.directory)
      mkdir(path.c_str(), 0700);
    else
      WriteFile(path, std::string("contents of ") + e.name + "\n");
  }
  // This has to follow the loop, which creates Sent.sbd, and come before the marks are taken,
  // because adding a file changes the directory that holds it.
  WriteFile(dir + "/Sent.sbd/Archive", "");
  std::vector<FileMark> before;
  // The marks are stored in table order, so before[i] belongs to kEntries[i] in the comparison
  // below.
  for (const Entry& e : kEntries) before.push_back(Mark(dir + "/" + e.name));

  std::set<std::string> names = ChildNames(root);
  // Checks both directions at once. For x.MSF the count is 0 and listed is false, which also shows
  // that the suffix is matched whatever its case.
  for (const Entry& e : kEntries) EXPECT_EQ(e.listed, names.count(e.name) == 1) << e.name;
  // Local Folders' own defaults are made and listed too.
  EXPECT_EQ((std::set<std::string>{"Inbox", "notes.txt", "Trash", "Unsent Messages"}), names);
  // The folders inside Sent.sbd wait for a folder Sent.
  EXPECT_EQ(0u, names.count("Archive"));

  // Looking changes nothing that was there; only the summary that does not
  // describe its mbox may go, to be rebuilt.
  for (size_t i = 0; i < std::size(kEntries); i++)
    if (strcmp(kEntries[i].name, "Inbox.msf") != 0) {
      // Inbox.msf is left out because its text, "contents of Inbox.msf", is no summary of the
      // Inbox, so discovery may remove it.
      EXPECT_TRUE(before[i] == Mark(dir + "/" + kEntries[i].name)) << kEntries[i].name;
    }
  // A lone Sent.sbd must not cause an mbox named Sent to be made for it.
  EXPECT_FALSE(Exists(dir + "/Sent"));
  // Only the default mailboxes were added, with the summaries of their
  // empty mboxes.
  std::set<std::string> onDisk;
  // The iterator does not descend, so Archive inside Sent.sbd does not show up in this set.
  for (const auto& entry : std::filesystem::directory_iterator(dir)) onDisk.insert(entry.path().filename().string());
  std::set<std::string> expected{"Trash", "Unsent Messages", "Trash.msf", "Unsent Messages.msf"};
  // Rows that are listed but not empty add no summary to the expected set: notes.txt is offered as
  // a folder, yet a notes.txt.msf would fail the test.
  for (const Entry& e : kEntries) expected.insert(e.name);
  // Erased from both sets, so the comparison holds whether the unusable summary was removed or is
  // still there.
  onDisk.erase("Inbox.msf");
  expected.erase("Inbox.msf");
  EXPECT_EQ(expected, onDisk);
}

// The counterpart to the lone Sent.sbd above: once an mbox Sent stands beside it, the directory's
// contents become children of the folder Sent.
TEST_F(LocalFolderTest, SubfolderDirectoryAppearsBelowItsMbox) {
  MakeDir();
  WriteFile(dir + "/Sent", "");
  mkdir((dir + "/Sent.sbd").c_str(), 0700);
  WriteFile(dir + "/Sent.sbd/Archive", "");
  WriteFile(dir + "/Sent.sbd/Archive.msf", "");
  nsCOMPtr<nsIMsgFolder> sent = Discover("Sent");
  ASSERT_TRUE(sent);
  // An exact set, so the Archive.msf lying next to the mbox must not turn up as a second child.
  EXPECT_EQ((std::set<std::string>{"Archive"}), ChildNames(sent));
  uint32_t flags = 0;
  sent->GetFlags(&flags);
  // Comparing with the mask, not with zero, requires all of its bits: a folder with just 0x04 set
  // would give 0x04 and fail.
  EXPECT_EQ(0x1Cu, flags & 0x1Cu);
  nsCOMPtr<nsIMsgFolder> archive = ChildNamed(sent, "Archive");
  ASSERT_TRUE(archive);
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, archive->GetFilePath(getter_AddRefs(path)));
  nsCString native;
  path->GetNativePath(native);
  // The child's path runs through Sent.sbd, since Sent itself is a file and cannot hold anything.
  EXPECT_EQ(dir + "/Sent.sbd/Archive", native.get());
}

// Listing the children is what creates the directory and the default mailboxes here; nothing else
// in the test writes to disk.
TEST_F(LocalFolderTest, MissingRootIsMadeForTheOwnerOnly) {
  // Setting the path made it: take it away again.
  ASSERT_EQ(0, rmdir(dir.c_str()));
  std::set<std::string> names = ChildNames(root);
  EXPECT_EQ((std::set<std::string>{"Trash", "Unsent Messages"}), names);
  // The exact mode is compared, so a directory left readable to the group, such as 0750, fails.
  // The x bit is there because a directory cannot be entered without it; the mboxes below have
  // none.
  EXPECT_EQ(0700u, ModeOf(dir));
  EXPECT_EQ(0600u, ModeOf(dir + "/Trash"));
  EXPECT_EQ(0600u, ModeOf(dir + "/Unsent Messages"));
  uint32_t flags = 0;
  root->GetFlags(&flags);
  EXPECT_EQ(0x1Cu, flags & 0x1Cu);
  nsCOMPtr<nsIMsgFolder> trash = ChildNamed(root, "Trash");
  ASSERT_TRUE(trash);
  trash->GetFlags(&flags);
  EXPECT_TRUE(flags & nsMsgFolderFlags::Trash);
}

TEST_F(LocalFolderTest, NewSubfolderMboxIsTheOwnersAndAnOldOneIsKept) {
  MakeDir();
  WriteFile(dir + "/Kept", kThreeMessages);
  // Marked before the listing, so that both the listing and the creation of a sibling folder are
  // covered by the comparison at the end.
  FileMark kept = Mark(dir + "/Kept");
  ChildNames(root);
  nsCOMPtr<nsIMsgFolder> fresh;
  ASSERT_EQ(NS_OK, root->AddSubfolder(NS_LITERAL_STRING("Fresh"), getter_AddRefs(fresh)));
  EXPECT_TRUE(Exists(dir + "/Fresh"));
  EXPECT_EQ(0600u, ModeOf(dir + "/Fresh"));
  // A new mbox starts with no bytes at all, not with a separator line or a placeholder message.
  EXPECT_EQ(0, Mark(dir + "/Fresh").size);
  EXPECT_TRUE(kept == Mark(dir + "/Kept"));
}

// The first listing is remembered, so a file that appears later stays unseen until Shutdown drops
// the children and the next listing goes back to the disk.
TEST_F(LocalFolderTest, ShutdownLetsTheNextListingReadTheDiskAgain) {
  MakeDir();
  WriteFile(dir + "/Inbox", "");
  EXPECT_EQ(1u, ChildNames(root).count("Inbox"));
  WriteFile(dir + "/Later", "");
  EXPECT_EQ(0u, ChildNames(root).count("Later"));
  root->Shutdown(PR_TRUE);
  EXPECT_EQ(1u, ChildNames(root).count("Later"));
}

// Flags reach a folder in two ways, by its name when it is added and by the mask given to
// SetFlagsOnDefaultMailboxes. The test clears what discovery set on four folders to tell the two
// apart.
TEST_F(LocalFolderTest, SpecialNamesGetTheirFlags) {
  MakeDir();
  for (const char* name : {"Inbox", "Sent", "Drafts", "Templates", "Junk"}) WriteFile(dir + "/" + name, "");
  // Called for its effect: the child folders must exist before their flags can be cleared and set
  // again.
  ChildNames(root);
  // Discovery has the server flag every default mailbox; start again from
  // none so that only the mask given below counts.
  for (const char* name : {"Sent", "Drafts", "Templates", "Junk"})
    if (nsCOMPtr<nsIMsgFolder> folder = ChildNamed(root, name)) folder->ClearFlag(0x40400F00);
  nsCOMPtr<nsIMsgLocalMailFolder> local = Local(root);
  ASSERT_TRUE(local);
  EXPECT_EQ(NS_OK, local->SetFlagsOnDefaultMailboxes(nsMsgFolderFlags::SentMail | nsMsgFolderFlags::Junk |
                                                     nsMsgFolderFlags::Queue));
  // Each row gives the flag to test and whether it must be set. Drafts, for example, was cleared
  // above and is not in the mask, so its bit must still be 0. Inbox was not cleared, so its flag
  // is the one from discovery.
  struct {
    const char* name;
    uint32_t flag;
    bool set;
  } kRows[] = {
      {"Inbox", nsMsgFolderFlags::Inbox, true},  // by its name when added
      {"Sent", nsMsgFolderFlags::SentMail, true},
      {"Junk", nsMsgFolderFlags::Junk, true},
      {"Drafts", nsMsgFolderFlags::Drafts, false},  // not asked for
      {"Templates", nsMsgFolderFlags::Templates, false},
  };
  for (const auto& row : kRows) {
    nsCOMPtr<nsIMsgFolder> folder = ChildNamed(root, row.name);
    ASSERT_TRUE(folder) << row.name;
    uint32_t flags = 0;
    folder->GetFlags(&flags);
    EXPECT_EQ(row.set, (flags & row.flag) != 0) << row.name;
  }
}

// The two mailbox forms differ in what follows the scheme: the URI carries the user and host,
// while the folder URL carries the path on disk.
TEST_F(LocalFolderTest, UrisNamesAndServer) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  nsCString uri, base, url;
  inbox->GetURI(uri);
  EXPECT_EQ("mailbox://nobody@" + host + "/Inbox", uri.get());
  ASSERT_EQ(NS_OK, inbox->GetBaseMessageURI(base));
  EXPECT_EQ("mailbox-message://nobody@" + host + "/Inbox", base.get());
  ASSERT_EQ(NS_OK, inbox->GetFolderURL(url));
  EXPECT_EQ("mailbox://" + dir + "/Inbox", url.get());
  nsString name;
  root->GetName(name);
  nsString serverName;
  server->GetPrettyName(serverName);
  EXPECT_EQ(Utf8(serverName), Utf8(name));

  // A folder object reached by its URI alone finds its server by the kind
  // of account the URI names.
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> resource;
  // No file named Elsewhere is written: the RDF service still hands out a folder object, and its
  // server and path have to be worked out from the URI alone.
  ASSERT_EQ(NS_OK, rdf->GetResource(nsCString(("mailbox://nobody@" + host + "/Elsewhere").c_str()),
                                    getter_AddRefs(resource)));
  nsCOMPtr<nsIMsgFolder> loose = do_QueryInterface(resource);
  ASSERT_TRUE(loose);
  nsCOMPtr<nsIMsgIncomingServer> found;
  ASSERT_EQ(NS_OK, loose->GetServer(getter_AddRefs(found)));
  // Compares pointers, so an equal but separate server object would not do.
  EXPECT_EQ(server.get(), found.get());
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, loose->GetFilePath(getter_AddRefs(path)));
  nsCString native;
  path->GetNativePath(native);
  EXPECT_EQ(dir + "/Elsewhere", native.get());
}

TEST_F(LocalFolderTest, PrettyNameIsKeptInTheSummary) {
  MakeDir();
  WriteFile(dir + "/Box", "");
  nsCOMPtr<nsIMsgFolder> box = Discover("Box");
  ASSERT_TRUE(box);
  EXPECT_EQ(NS_OK, box->SetPrettyName(NS_LITERAL_STRING("Caf\u00e9 box")));
  nsCString stored;
  ASSERT_EQ(NS_OK, box->GetStringProperty("folderName", stored));
  // The name goes in as UTF-16 and is stored as UTF-8: U+00E9 becomes the two bytes C3 A9.
  EXPECT_EQ("Caf\xc3\xa9 box", std::string(stored.get()));
  nsString name;
  box->GetName(name);
  EXPECT_EQ("Caf\xc3\xa9 box", Utf8(name));
}

// Sparse files: only the size matters.
TEST_F(LocalFolderTest, TooBigAtOneMebibyteShortOfFourGibibytes) {
  MakeDir();
  // The limit is 0x100000000 - 0x100000 = 0xFFF00000. A file of exactly that size still passes and
  // one byte more is too big. The last row needs 33 bits: its low 32 bits are 5, yet it must still
  // count as too big, so the check cannot rest on the 32-bit size.
  struct {
    int64_t size;
    bool tooBig;
    uint32_t sizeOnDisk;
  } kRows[] = {
      {0, false, 0},
      {0xFFF00000LL, false, 0xFFF00000u},
      {0xFFF00001LL, true, 0xFFF00001u},
      {0x100000005LL, true, 5u},  // the low 32 bits, as the folder cache keeps it
  };
  // Gives each row a file name of its own, Big0 to Big3, so that no row meets a folder whose size
  // was already cached.
  int i = 0;
  for (const auto& row : kRows) {
    std::string name = "Big" + std::to_string(i++);
    std::string path = dir + "/" + name;
    WriteFile(path, "");
    ASSERT_EQ(0, truncate(path.c_str(), off_t(row.size))) << "sparse file of " << row.size;
    // Drops the remembered children; without it Discover would not see the file just written.
    root->Shutdown(PR_TRUE);
    nsCOMPtr<nsIMsgFolder> folder = Discover(name.c_str());
    ASSERT_TRUE(folder) << name;
    nsCOMPtr<nsIMsgLocalMailFolder> local = Local(folder);
    // The window gathers alerts across all rows, so each row counts just the ones it adds.
    size_t alertsBefore = window->Alerts().size();
    // Starts as the opposite of the expected answer, so a call that succeeds without setting it
    // fails the check.
    PRBool tooBig = !row.tooBig;
    ASSERT_EQ(NS_OK, local->WarnIfLocalFileTooBig(window, &tooBig));
    EXPECT_EQ(row.tooBig, bool(tooBig)) << row.size;
    EXPECT_EQ(row.tooBig ? 1u : 0u, window->Alerts().size() - alertsBefore) << row.size;
    if (row.tooBig) {
      // The alert has to name the folder concerned.
      EXPECT_NE(std::string::npos, window->Alerts().back().find(name)) << window->Alerts().back();
    }
    uint32_t onDisk = 0;
    ASSERT_EQ(NS_OK, folder->GetSizeOnDisk(&onDisk));
    EXPECT_EQ(row.sizeOnDisk, onDisk);
    // Compared in 64 bits, so the real length is checked even in the row where the folder reports
    // 5.
    EXPECT_EQ(row.size, Mark(path, false).size);
    unlink(path.c_str());
  }
}

// Covers two ways of opening a summary without a rebuild. Both must report it missing, return no
// database and leave the disk as it was.
TEST_F(LocalFolderTest, OpeningWithoutRebuildNeverTouchesTheMbox) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  FileMark mbox = Mark(dir + "/Inbox");
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIMsgLocalMailFolder> local = Local(inbox);
  ASSERT_TRUE(local);
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, local->GetDatabaseWOReparse(getter_AddRefs(db)));
  EXPECT_FALSE(db);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, local->GetDatabaseWOReparse(nullptr));
  // A non-empty mbox without summary is not given an empty one.
  nsCOMPtr<nsIDBFolderInfo> info;
  EXPECT_EQ(NS_MSG_ERROR_FOLDER_SUMMARY_MISSING, inbox->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
  EXPECT_FALSE(db);
  EXPECT_FALSE(Exists(dir + "/Inbox.msf"));
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
}

// An empty mbox needs no parsing: a summary without messages already describes it in full, so it
// is created on the spot and counts as valid.
TEST_F(LocalFolderTest, EmptyMboxGetsAValidSummaryAtOnce) {
  MakeDir();
  WriteFile(dir + "/Empty", "");
  nsCOMPtr<nsIMsgFolder> empty = Discover("Empty");
  ASSERT_TRUE(empty);
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  ASSERT_EQ(NS_OK, empty->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
  ASSERT_TRUE(db);
  EXPECT_TRUE(info);
  PRBool valid = PR_FALSE;
  db->GetSummaryValid(&valid);
  EXPECT_TRUE(valid);
  EXPECT_TRUE(Exists(dir + "/Empty.msf"));
  EXPECT_EQ(0, Mark(dir + "/Empty").size);
  // The server's own folder has no summary.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, root->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
}

TEST_F(LocalFolderTest, MissingMboxIsNoSummary) {
  MakeDir();
  WriteFile(dir + "/Gone", "");
  // The folder has to be discovered while its mbox exists, since listing goes by what is on disk.
  nsCOMPtr<nsIMsgFolder> gone = Discover("Gone");
  ASSERT_TRUE(gone);
  // Closed before the files go, so that an already open database cannot answer in place of the
  // missing ones.
  gone->ForceDBClosed();
  unlink((dir + "/Gone").c_str());
  unlink((dir + "/Gone.msf").c_str());
  nsCOMPtr<nsIMsgDatabase> db;
  // Even the call that may rebuild gives up when there is no mbox to read, and the checks below
  // make sure that it creates neither file on the way.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, Local(gone)->GetDatabaseWithReparse(nullptr, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  EXPECT_FALSE(Exists(dir + "/Gone"));
  EXPECT_FALSE(Exists(dir + "/Gone.msf"));
}

TEST_F(LocalFolderTest, LockedFolderHasManyHeadersToDownload) {
  MakeDir();
  WriteFile(dir + "/Inbox", "");
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  // The semaphore belongs to whichever object took it, so the same pointer is kept for the release
  // at the end.
  nsCOMPtr<nsISupports> holder = do_QueryInterface(window);
  ASSERT_EQ(NS_OK, inbox->AcquireSemaphore(holder));
  PRBool many = PR_FALSE;
  ASSERT_EQ(NS_OK, inbox->GetManyHeadersToDownload(&many));
  // The Inbox is empty, so the lock is the reason for this answer, not a count of headers.
  EXPECT_TRUE(many);
  inbox->ReleaseSemaphore(holder);
}

TEST_F(LocalFolderTest, CopyOfTheRootIntoItsFolderIsRefused) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  nsCOMPtr<nsIMsgLocalMailFolder> local = Local(inbox);
  ASSERT_TRUE(local);
  FileMark mbox = Mark(dir + "/Inbox");
  // The server's root holds the folder itself: no copy of it is made.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, local->CopyFolderLocal(root, PR_FALSE, nullptr, nullptr));
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
  PRBool check = PR_FALSE;
  // A plain round trip of the flag: check starts false, so the value read back must come from this
  // call.
  EXPECT_EQ(NS_OK, local->SetCheckForNewMessagesAfterParsing(PR_TRUE));
  EXPECT_EQ(NS_OK, local->GetCheckForNewMessagesAfterParsing(&check));
  EXPECT_TRUE(check);
}

TEST_F(LocalFolderTest, FolderCacheKeepsTheNameAsUtf8) {
  MakeDir();
  WriteFile(dir + "/Box", "");
  nsCOMPtr<nsIMsgFolderCache> cache;
  ASSERT_EQ(NS_OK, am->GetFolderCache(getter_AddRefs(cache)));
  // The cache files a folder under the path of its summary, not of its mbox.
  std::string key = dir + "/Box.msf";
  {
    // The inner block ends this reference before Shutdown, so that the later Discover works with a
    // folder read anew.
    nsCOMPtr<nsIMsgFolder> box = Discover("Box");
    ASSERT_TRUE(box);
    ASSERT_EQ(NS_OK, box->SetPrettyName(NS_LITERAL_STRING("Stra\u00dfe")));
    ASSERT_EQ(NS_OK, box->WriteToFolderCache(cache, PR_FALSE));
    nsCOMPtr<nsIMsgFolderCacheElement> element;
    ASSERT_EQ(NS_OK, cache->GetCacheElement(nsCString(key.c_str()), PR_FALSE, getter_AddRefs(element)));
    ASSERT_TRUE(element);
    nsCString name;
    ASSERT_EQ(NS_OK, element->GetStringProperty("folderName", name));
    // The literal is split because a hex escape takes in every hex digit that follows: unsplit,
    // the e would become part of \x9f. U+00DF is C3 9F in UTF-8.
    EXPECT_EQ("Stra\xc3\x9f" "e", std::string(name.get()));
    // What the cache says wins over the summary for a folder read anew.
    element->SetStringProperty("folderName", NS_LITERAL_CSTRING("Gr\xc3\xbc" "n"));
    box->ForceDBClosed();
  }
  root->Shutdown(PR_TRUE);
  // The summary was given the other name, so finding the folder under this one shows that the
  // cache was asked first.
  nsCOMPtr<nsIMsgFolder> again = Discover("Gr\xc3\xbc" "n");
  ASSERT_TRUE(again) << "names now: " << ::testing::PrintToString(ChildNames(root));
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, again->GetFilePath(getter_AddRefs(path)));
  nsCString native;
  path->GetNativePath(native);
  // A pretty name changes what is shown, while the mbox keeps its file name.
  EXPECT_EQ(dir + "/Box", native.get());
}

TEST_F(LocalFolderTest, LockedLocalCacheKeepsTheFolderShut) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  // Closes any summary opened during discovery, so that the calls below have to open it afresh and
  // meet the lock.
  inbox->ForceDBClosed();
  // The default account's server guards Local Folders; no password is
  // stored for it, so nothing can unlock the cache.
  nsCOMPtr<nsIMsgAccount> account;
  ASSERT_EQ(NS_OK, am->CreateAccount(getter_AddRefs(account)));
  ASSERT_EQ(NS_OK, account->SetIncomingServer(server));
  ASSERT_EQ(NS_OK, am->SetDefaultAccount(account));
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  ASSERT_EQ(NS_OK, prefs->SetBoolPref("mail.password_protect_local_cache", PR_TRUE));
  // The lock needs the preference and this state together; clearing the preference further down is
  // enough to open the folder again.
  ASSERT_EQ(NS_OK, am->SetUserNeedsToAuthenticate(PR_TRUE));
  FileMark mbox = Mark(dir + "/Inbox");
  EXPECT_EQ(NS_ERROR_FAILURE, inbox->UpdateFolder(window));
  // The refusal comes before any rebuild starts, so no summary file is left behind.
  EXPECT_FALSE(Exists(dir + "/Inbox.msf"));
  nsCOMPtr<nsIMsgDatabase> db;
  EXPECT_NE(NS_OK, Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db)));
  ASSERT_EQ(NS_OK, prefs->ClearUserPref("mail.password_protect_local_cache"));
  EXPECT_EQ(NS_OK, inbox->UpdateFolder(window));
  // UpdateFolder returns while the rebuild is still running, and the folder stays locked until it
  // ends. Since locked starts true, a failed GetLocked counts as still locked.
  EXPECT_TRUE(SpinUntil([&] {
    PRBool locked = PR_TRUE;
    inbox->GetLocked(&locked);
    return !locked;
  }, 20000));
  EXPECT_TRUE(mbox == Mark(dir + "/Inbox"));
  am->RemoveAccount(account);
}

namespace {
// Records each FolderSize change as a pair of old and new size and ignores other integer
// properties. It is reference counted with a private destructor, so create it with new and hold it
// in an nsCOMPtr.
class SizeListener final : public StubFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom* aProperty, int32_t aOld, int32_t aNew) override {
    nsCString name;
    aProperty->ToUTF8String(name);
    if (name.EqualsLiteral("FolderSize")) changes.emplace_back(aOld, aNew);
    return NS_OK;
  }
  std::vector<std::pair<int32_t, int32_t>> changes;

 private:
  ~SizeListener() = default;
};
NS_IMPL_ISUPPORTS(SizeListener, nsIFolderListener)
}  // namespace

TEST_F(LocalFolderTest, RefreshedSizeIsAnnounced) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  uint32_t size = 0;
  // This first read fills the cached size. The - 1 leaves out the literal's closing NUL, which
  // WriteFile does not put in the file.
  ASSERT_EQ(NS_OK, inbox->GetSizeOnDisk(&size));
  EXPECT_EQ(sizeof(kThreeMessages) - 1, size_t(size));
  nsCOMPtr<SizeListener> listener = new SizeListener();
  // Added after the first read, so that the list holds just what the refresh announces.
  inbox->AddFolderListener(listener);
  // One byte longer than before, so the new size is sizeof(kThreeMessages) itself.
  WriteFile(dir + "/Inbox", std::string(kThreeMessages) + "\n");
  // The cached size stands until it is refreshed.
  ASSERT_EQ(NS_OK, inbox->GetSizeOnDisk(&size));
  EXPECT_EQ(sizeof(kThreeMessages) - 1, size_t(size));
  ASSERT_EQ(NS_OK, Local(inbox)->RefreshSizeOnDisk());
  // Exactly one announcement is required; the assertion also protects the two index accesses that
  // follow.
  ASSERT_EQ(1u, listener->changes.size());
  EXPECT_EQ(int32_t(sizeof(kThreeMessages) - 1), listener->changes[0].first);
  EXPECT_EQ(int32_t(sizeof(kThreeMessages)), listener->changes[0].second);
  inbox->RemoveFolderListener(listener);
}

TEST_F(LocalFolderTest, FolderWithoutMboxGetsNoDirectoryInItsPlace) {
  MakeDir();
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFResource> resource;
  // Listing cannot find a folder that has no mbox, so the object is obtained by its URI.
  ASSERT_EQ(NS_OK, rdf->GetResource(nsCString(("mailbox://nobody@" + host + "/Nowhere").c_str()),
                                    getter_AddRefs(resource)));
  nsCOMPtr<nsIMsgFolder> nowhere = do_QueryInterface(resource);
  ASSERT_TRUE(nowhere);
  // Asking for children must not create a place to keep them.
  EXPECT_TRUE(Children(nowhere).empty());
  EXPECT_FALSE(Exists(dir + "/Nowhere"));
  EXPECT_FALSE(Exists(dir + "/Nowhere.sbd"));
}

TEST_F(LocalFolderTest, ServerFolderHasNoSummaryToRebuild) {
  MakeDir();
  WriteFile(dir + "/Inbox", kThreeMessages);
  ChildNames(root);
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIMsgLocalMailFolder> local = Local(root);
  ASSERT_TRUE(local);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, local->GetDatabaseWithReparse(nullptr, window, getter_AddRefs(db)));
  EXPECT_FALSE(db);
  // Any error will do here; what matters is that the parse is refused.
  EXPECT_NE(NS_OK, local->ParseFolder(window, nullptr));
  root->UpdateFolder(window);
  // The condition is never true, so events are processed for the whole time. A rebuild started by
  // mistake gets the chance to run and show itself in the checks below.
  SpinUntil([] { return false; }, 100);
  // Nothing beside the server's directory, nothing locked.
  EXPECT_FALSE(Exists(dir + ".msf"));
  // Starts true, so a GetLocked that fails to answer fails the test too.
  PRBool locked = PR_TRUE;
  root->GetLocked(&locked);
  EXPECT_FALSE(locked);
  EXPECT_TRUE(window->Alerts().empty());
}
