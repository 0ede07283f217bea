// The 4.x mail importer through the generic mail driver into a real Local
// Folders tree: the finder's walk, the copy, and what a run may never touch.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>

#include "ImportTestUtils.h"
#include "nsComm4xMailImport.h"
#include "nsImportGenericMail.h"
#include "nsComponentManagerUtils.h"
#include "nsIImportDescriptors.h"
#include "nsIImportModule.h"
#include "nsIImportService.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsISupportsArray.h"
#include "nsISupportsPrimitives.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "tw_testing.h"

namespace fs = std::filesystem;

namespace {

// Drives the 4.x mail importer from a scratch source directory into the Local Folders tree on disk
// and compares the resulting files byte for byte. The fixture gives each test its own source
// directory and generic driver; a test sets the driver's data, calls Run, then reads the logs and
// folder files. Run reaches its end by pumping main-thread events here, because progress is polled
// and not signalled. The Local Folders account is shared: a test finds the one an earlier test
// made, so checks go through the destination's name and not a fixed path.
void RunUntil(const std::function<bool()>& aDone, int aMs = 30000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
  while (!aDone() && std::chrono::steady_clock::now() < end)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(1000);
}

// The text depends only on the arguments, so a test can build the expected content again instead
// of storing it. Mbox(1, "old") is 98 bytes: 49 for the separator line, 25 for the sender, 16 for
// the subject with its blank line and 8 for the body.
std::string Mbox(int aCount, const std::string& aTag) {
  std::string out;
  for (int i = 0; i < aCount; i++)
    out += "From sender@example.org Mon Jan  1 00:00:00 2001\nFrom: sender@example.org\nSubject: " + aTag + " " +
           std::to_string(i) + "\n\nbody " + std::to_string(i) + "\n\n";
  return out;
}

class Comm4xMail : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Guards against registering twice in one process, as when the suite is repeated.
    static bool registered = false;
    if (registered) return;
    registered = true;
    ImportRegisterModules();
    ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailModule());
    ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
  }
  void SetUp() override {
    // Named after the running test, so the sources of two tests do not mix.
    mSource = ImportScratchDir(std::string("4x-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(accounts);
    nsCOMPtr<nsIMsgIncomingServer> server;
    accounts->GetLocalFoldersServer(getter_AddRefs(server));
    // Only the first test in a process with a fresh profile needs to create the account.
    if (!server) {
      ASSERT_EQ(NS_OK, accounts->CreateLocalMailAccount());
      accounts->GetLocalFoldersServer(getter_AddRefs(server));
    }
    ASSERT_TRUE(server);
    ASSERT_EQ(NS_OK, server->GetRootMsgFolder(getter_AddRefs(mRoot)));
    nsCOMPtr<nsILocalFile> path;
    mRoot->GetFilePath(getter_AddRefs(path));
    nsCString native;
    path->GetNativePath(native);
    // The checks read folder files straight from this directory, without going through the folder
    // objects.
    mLocalDir = std::string(native);
    // A new instance is asked for in each test, since the driver holds the location, destination
    // and mailbox list of its run.
    nsCOMPtr<nsIImportModule> module = do_CreateInstance(NS_COMM4XMAILIMPORT_CONTRACTID);
    ASSERT_TRUE(module);
    nsCOMPtr<nsISupports> generic;
    ASSERT_EQ(NS_OK, module->GetImportInterface("mail", getter_AddRefs(generic)));
    mGeneric = do_QueryInterface(generic);
    ASSERT_TRUE(mGeneric);
    mSuccess = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
    mError = do_CreateInstance(NS_SUPPORTS_STRING_CONTRACTID);
  }
  // Makes missing parent directories, so "Sent.sbd/Old" can be written in one call.
  void Write(const std::string& aRel, const std::string& aData) {
    fs::create_directories(fs::path(mSource + "/" + aRel).parent_path());
    ImportWriteFile(mSource + "/" + aRel, aData);
  }
  // The descriptors: "depth name size" lines.
  std::string Boxes() {
    nsCOMPtr<nsISupports> item;
    mGeneric->GetData("mailBoxes", getter_AddRefs(item));
    nsCOMPtr<nsISupportsArray> boxes = do_QueryInterface(item);
    std::string out;
    uint32_t count = 0;
    if (boxes) boxes->Count(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIImportMailboxDescriptor> box;
      boxes->QueryElementAt(i, NS_GET_IID(nsIImportMailboxDescriptor), getter_AddRefs(box));
      uint32_t depth = 0;
      // 64 bits wide so that the size of a mailbox of 4 GiB or more is printed whole.
      uint64_t size = 0;
      PRUnichar* name = nullptr;
      box->GetDepth(&depth);
      box->GetSize(&size);
      box->GetDisplayName(&name);
      out += std::to_string(depth) + " " + ImportUTF8(name) + " " + std::to_string(size) + "\n";
      // The name is handed over to the caller, so it is freed once its text is copied into out.
      NS_Free(name);
    }
    return out;
  }
  // True means that the run started and progress came to 100, not that all mail was imported: a
  // mailbox that failed shows only in mError.
  bool Run() {
    PRBool wants = PR_FALSE, ok = PR_FALSE;
    mGeneric->WantsProgress(&wants);
    if (NS_FAILED(mGeneric->BeginImport(mSuccess, mError, PR_FALSE, &ok)) || !ok) return false;
    int32_t progress = 0;
    RunUntil([&] {
      mGeneric->GetProgress(&progress);
      return progress == 100;
    });
    // The condition never holds, so this simply runs events for 50 ms and lets late ones finish
    // before files are checked.
    RunUntil([] { return false; }, 50);
    return progress == 100;
  }
  std::string Log(nsISupportsString* aLog) {
    nsString text;
    aLog->GetData(text);
    return std::string(NS_ConvertUTF16toUTF8(text));
  }
  // Asking for the destination can create it when none was set, so a call before Run has an effect
  // on disk. The result is empty if the driver gives no folder.
  std::string Destination() {
    nsCOMPtr<nsISupports> item;
    mGeneric->GetData("mailDestination", getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
    nsString name;
    if (folder) folder->GetName(name);
    return std::string(NS_ConvertUTF16toUTF8(name));
  }
  std::string mSource, mLocalDir;
  nsCOMPtr<nsIMsgFolder> mRoot;
  nsCOMPtr<nsIImportGeneric> mGeneric;
  nsCOMPtr<nsISupportsString> mSuccess, mError;
};

TEST(Comm4xNames, WhatIsAMailbox) {
  // The table pins how case counts: "Inbox.snm" is refused but "Old.SNM" is a mailbox, while
  // "RULES.DAT" is refused in capitals. An empty name is no mailbox either.
  struct Case {
    const char* leaf;
    bool mailbox;
  } cases[] = {{"Inbox", true},      {"Inbox.snm", false}, {"Sent.sbd", false},   {"popstate.dat", false},
               {"RULES.DAT", false}, {"Trash~", false},    {"#draft#", false},    {".hidden", false},
               {"Old.SNM", true},    {"notes.toc", false}, {"filters.js", false}, {"", false}};
  for (const Case& c : cases) EXPECT_EQ(c.mailbox, nsComm4xMailboxFinder::IsMailboxName(nsCString(c.leaf))) << c.leaf;
}

TEST_F(Comm4xMail, EachFolderIsFollowedByItsSubtreeAndCopiedWhole) {
  // The tree is three levels deep, with subfolders in a ".sbd" directory beside their parent's
  // mailbox, and has summary and settings files that must not turn into folders.
  Write("Inbox", Mbox(3, "in"));
  Write("Inbox.snm", "summary");
  Write("Sent", Mbox(2, "sent"));
  Write("Sent.sbd/Old", Mbox(1, "old"));
  Write("Sent.sbd/Old.sbd/Older", Mbox(1, "older"));
  Write("Drafts.sbd/Lost", Mbox(1, "lost"));  // no mailbox Drafts: never scanned
  Write("popstate.dat", "x");
  Write("rules.dat", "x");
  ASSERT_EQ(NS_OK, mGeneric->SetData("mailLocation", ImportFile(mSource)));
  std::string boxes = Boxes();
  for (const char* line : {"1 Inbox ", "1 Sent ", "2 Old ", "3 Older "})
    EXPECT_NE(std::string::npos, boxes.find(line)) << boxes;
  EXPECT_EQ(std::string::npos, boxes.find("Lost")) << boxes;
  EXPECT_EQ(std::string::npos, boxes.find("popstate")) << boxes;
  EXPECT_LT(boxes.find("1 Sent "), boxes.find("2 Old "));
  // Requires "Older" to follow "Old" with nothing between. The text "2 Old 98\n" is 9 characters
  // long, so the next entry must start 9 places on; the 98 is the byte size of Mbox(1, "old").
  EXPECT_EQ(boxes.find("2 Old ") + std::string("2 Old 98\n").size(), boxes.find("3 Older ")) << boxes;

  ASSERT_TRUE(Run()) << Log(mError);
  EXPECT_EQ("", Log(mError));
  std::string dest = Destination();
  ASSERT_FALSE(dest.empty());
  std::string base = mLocalDir + "/" + dest;
  // Below the destination the layout is the same as in the source: the mail of Sent is in "Sent"
  // and its children are in "Sent.sbd". Comparing whole files catches lost, added or rewritten
  // bytes.
  EXPECT_EQ(Mbox(3, "in"), ImportReadFile(base + ".sbd/Inbox"));
  EXPECT_EQ(Mbox(2, "sent"), ImportReadFile(base + ".sbd/Sent"));
  EXPECT_EQ(Mbox(1, "old"), ImportReadFile(base + ".sbd/Sent.sbd/Old"));
  EXPECT_EQ(Mbox(1, "older"), ImportReadFile(base + ".sbd/Sent.sbd/Old.sbd/Older"));
  // Python's mailbox reads the imported folder back message for message.
  int status = -1;
  std::string subjects = ImportPython(
      "import mailbox\nfor m in mailbox.mbox('" + base + ".sbd/Inbox'):\n    print(m['Subject'])\n", &status);
  ASSERT_EQ(0, status);
  EXPECT_EQ("in 0\nin 1\nin 2\n", subjects);
  EXPECT_NE(std::string::npos, Log(mSuccess).find("Inbox")) << Log(mSuccess);
  // The source is read, never changed.
  EXPECT_EQ(Mbox(3, "in"), ImportReadFile(mSource + "/Inbox"));
}

TEST_F(Comm4xMail, LinksPipesAndHugeMailboxesAreNeverCopied) {
  Write("Inbox", Mbox(1, "in"));
  // The link leads to a readable file, so a finder that followed links would list it as a mailbox.
  ASSERT_EQ(0, symlink("/etc/passwd", (mSource + "/Secrets").c_str()));
  ASSERT_EQ(0, symlink("..", (mSource + "/Inbox.sbd").c_str()));  // would loop
  // Opening a pipe for reading waits for a writer, and none ever comes here, so trying to copy it
  // could hang the run.
  ASSERT_EQ(0, mkfifo((mSource + "/Pipe").c_str(), 0600));
  // A sparse mailbox of 4 GiB: more than the local store can hold.
  {
    FILE* f = fopen((mSource + "/Huge").c_str(), "wb");
    ASSERT_TRUE(f);
    // Setting the length writes no data, so the file takes almost no disk space. The cast comes
    // before the shift because 4 << 30 does not fit in an int.
    ASSERT_EQ(0, ftruncate(fileno(f), off_t(4) << 30));
    fclose(f);
  }
  ASSERT_EQ(NS_OK, mGeneric->SetData("mailLocation", ImportFile(mSource)));
  std::string boxes = Boxes();
  EXPECT_EQ(std::string::npos, boxes.find("Secrets")) << boxes;
  EXPECT_EQ(std::string::npos, boxes.find("Pipe")) << boxes;
  // 4294967296 is 2 to the power 32; cut to 32 bits it would be listed as 0.
  EXPECT_NE(std::string::npos, boxes.find("1 Huge 4294967296")) << boxes;  // its size is whole
  ASSERT_TRUE(Run());
  std::string base = mLocalDir + "/" + Destination() + ".sbd";
  // One mailbox that cannot be copied must not keep the others from arriving.
  EXPECT_EQ(Mbox(1, "in"), ImportReadFile(base + "/Inbox"));
  EXPECT_FALSE(fs::exists(base + "/Secrets"));
  // The folder for the huge mailbox is made but stays empty, and the error log names it.
  EXPECT_EQ(0u, fs::file_size(base + "/Huge"));
  EXPECT_NE(std::string::npos, Log(mError).find("Huge")) << Log(mError);
}

TEST_F(Comm4xMail, AGivenDestinationIsNeverDeletedAndItsMailNeverReplaced) {
  // The user's own folder, holding mail, as the destination.
  mRoot->CreateSubfolder(nsString(u"Mine"), nullptr);
  nsCOMPtr<nsIMsgFolder> mine;
  mRoot->GetChildNamed(nsString(u"Mine"), getter_AddRefs(mine));
  ASSERT_TRUE(mine);
  mine->CreateSubfolder(nsString(u"Inbox"), nullptr);
  std::string existing = mLocalDir + "/Mine.sbd/Inbox";
  // Writes into the file behind the folder, so Inbox exists by name and is not empty when the
  // import meets it.
  ImportWriteFile(existing, Mbox(2, "mine"));
  Write("Inbox", Mbox(1, "in"));
  ASSERT_EQ(NS_OK, mGeneric->SetData("mailLocation", ImportFile(mSource)));
  // Set by the test and not made by the run, which is why the cancel below must leave it alone.
  ASSERT_EQ(NS_OK, mGeneric->SetData("mailDestination", mine));
  nsCOMPtr<nsISupportsPRBool> migration = do_CreateInstance(NS_SUPPORTS_PRBOOL_CONTRACTID);
  migration->SetData(PR_TRUE);  // migration takes existing names, but only empty ones
  mGeneric->SetData("migration", migration);
  ASSERT_TRUE(Run()) << Log(mError);
  EXPECT_EQ(Mbox(2, "mine"), ImportReadFile(existing));
  bool copied = false;
  // The new folder's name is not fixed by this test, so it looks for a file other than Inbox that
  // holds exactly the imported mail. Summaries are passed over.
  for (const auto& entry : fs::directory_iterator(mLocalDir + "/Mine.sbd"))
    if (entry.path().filename() != "Inbox" && entry.path().extension() != ".msf" &&
        ImportReadFile(entry.path().string()) == Mbox(1, "in"))
      copied = true;
  EXPECT_TRUE(copied) << "the import took a new name beside the user's Inbox";
  // A cancel after the run may delete only what the run made.
  mGeneric->CancelImport();
  EXPECT_TRUE(fs::exists(existing));
  // "Mine" is the folder's own mail file, beside the "Mine.sbd" directory that holds its children.
  EXPECT_TRUE(fs::exists(mLocalDir + "/Mine"));
}

TEST_F(Comm4xMail, AFirstMailboxTooDeepStopsTheRunAndRemovesTheFolderItMade) {
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
  nsCOMPtr<nsIImportMailboxDescriptor> box;
  service->CreateNewMailboxDescriptor(getter_AddRefs(box));
  // Depth 1 lies directly under the destination, so a first mailbox at depth 2 has no parent to go
  // into. No source file is needed, because the run stops before copying.
  box->SetDepth(2);
  box->SetDisplayName(u"Deep");
  box->SetSize(10);
  nsCOMPtr<nsISupportsArray> boxes;
  NS_NewISupportsArray(getter_AddRefs(boxes));
  boxes->AppendElement(box);
  mGeneric->SetData("mailBoxes", boxes);
  std::string dest = Destination();  // made now, owned by the run
  ASSERT_FALSE(dest.empty());
  EXPECT_TRUE(fs::exists(mLocalDir + "/" + dest));
  // Progress ends at 100 for a stopped run too; ContinueImport is what tells the two apart.
  ASSERT_TRUE(Run());
  // Starts true so that the false expected below must have been written by the call.
  PRBool more = PR_TRUE;
  mGeneric->ContinueImport(&more);
  EXPECT_FALSE(more);
  EXPECT_FALSE(Log(mError).empty());
  // The driver made this folder for the run, so after the failure it is the driver's to remove.
  EXPECT_FALSE(fs::exists(mLocalDir + "/" + dest));
  EXPECT_TRUE(fs::exists(mLocalDir));  // the root stays
}

TEST_F(Comm4xMail, AFailedMigrationNeverDeletesLocalFolders) {
  mRoot->CreateSubfolder(nsString(u"Kept"), nullptr);
  ImportWriteFile(mLocalDir + "/Kept", Mbox(1, "kept"));
  nsCOMPtr<nsISupportsPRBool> migration = do_CreateInstance(NS_SUPPORTS_PRBOOL_CONTRACTID);
  migration->SetData(PR_TRUE);
  // The flag is set before the destination is first asked for, because it decides which folder is
  // used.
  mGeneric->SetData("migration", migration);
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
  nsCOMPtr<nsIImportMailboxDescriptor> box;
  service->CreateNewMailboxDescriptor(getter_AddRefs(box));
  // The same depth failure as in the test before, but here the destination is not a folder the run
  // made, and clearing it away would take the user's mail along.
  box->SetDepth(2);
  box->SetSize(10);
  nsCOMPtr<nsISupportsArray> boxes;
  NS_NewISupportsArray(getter_AddRefs(boxes));
  boxes->AppendElement(box);
  mGeneric->SetData("mailBoxes", boxes);
  // In migration the destination is the Local Folders root itself.
  nsCOMPtr<nsISupports> item;
  mGeneric->GetData("mailDestination", getter_AddRefs(item));
  nsCOMPtr<nsIMsgFolder> dest = do_QueryInterface(item);
  // The pointers are compared, so this must be the very same folder object and not one with an
  // equal name.
  ASSERT_EQ(mRoot.get(), dest.get());
  ASSERT_TRUE(Run());
  // A second chance to delete, after the failed run itself; the mail in Kept and the root
  // directory must outlast both.
  mGeneric->CancelImport();
  EXPECT_EQ(Mbox(1, "kept"), ImportReadFile(mLocalDir + "/Kept"));
  EXPECT_TRUE(fs::exists(mLocalDir));
}

TEST_F(Comm4xMail, DepthsPlaceEachFolderBelowTheLastOneLevelAtATime) {
  struct Case {
    // Depths and expected paths run in parallel, and entry i is named by the letter 'A' + i. In
    // {1, 2, 2, 1, 2}, B goes under A, C returns to A's level of children, D starts again at the
    // top and E goes under D.
    std::vector<uint32_t> depths;
    std::vector<std::string> made;
  } cases[] = {
      {{1, 2, 3, 1}, {"A", "A/B", "A/B/C", "D"}},
      {{1, 3}, {"A", "A/B"}},  // one level down, however deep
      {{1, 2, 2, 1, 2}, {"A", "A/B", "A/C", "D", "D/E"}},
  };
  nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
  for (const Case& c : cases) {
    nsCOMPtr<nsIImportModule> module = do_CreateInstance(NS_COMM4XMAILIMPORT_CONTRACTID);
    nsCOMPtr<nsISupports> item;
    module->GetImportInterface("mail", getter_AddRefs(item));
    // Each case gets a driver of its own, put in mGeneric so that Run and Destination act on it.
    // The logs are shared by the cases.
    mGeneric = do_QueryInterface(item);
    nsCOMPtr<nsISupportsArray> boxes;
    NS_NewISupportsArray(getter_AddRefs(boxes));
    for (size_t i = 0; i < c.depths.size(); i++) {
      std::string name(1, char('A' + i));
      Write(name, Mbox(1, name));
      nsCOMPtr<nsIImportMailboxDescriptor> box;
      service->CreateNewMailboxDescriptor(getter_AddRefs(box));
      box->SetDepth(c.depths[i]);
      box->SetDisplayName(NS_ConvertUTF8toUTF16(name.c_str()).get());
      box->SetSize(fs::file_size(mSource + "/" + name));
      nsCOMPtr<nsIFile> file;
      box->GetFile(getter_AddRefs(file));
      nsCOMPtr<nsILocalFile> local = do_QueryInterface(file);
      // The file object got from the descriptor is pointed at the source in place, which is how
      // the descriptor learns where its mail is.
      local->InitWithNativePath(nsCString((mSource + "/" + name).c_str()));
      boxes->AppendElement(box);
    }
    mGeneric->SetData("mailBoxes", boxes);
    ASSERT_TRUE(Run()) << Log(mError);
    auto* impl = static_cast<nsImportGenericMail*>(mGeneric.get());
    std::string base = mLocalDir + "/" + Destination();
    for (size_t i = 0; i < c.made.size(); i++) {
      EXPECT_EQ(c.made[i], std::string(NS_ConvertUTF16toUTF8(impl->MadeFolderPath(uint32_t(i)))));
      // Turns a folder path into its file: each level adds ".sbd/" and a name, so "A/B/C" becomes
      // base + ".sbd/A.sbd/B.sbd/C". The loop takes the names before a slash and the line after it
      // adds the last one.
      std::string file = base;
      size_t start = 0;
      for (size_t slash; (slash = c.made[i].find('/', start)) != std::string::npos; start = slash + 1)
        file += ".sbd/" + c.made[i].substr(start, slash - start);
      file += ".sbd/" + c.made[i].substr(start);
      EXPECT_EQ(Mbox(1, std::string(1, char('A' + i))), ImportReadFile(file)) << file;
    }
  }
}

TEST_F(Comm4xMail, OddNamesBecomeFoldersAndTheSourceStaysAsItWas) {
  // Each name is awkward in its own way: one ends like a summary file, one is 255 bytes long and
  // leaves no room for a suffix under the usual file name limit, one has a control character, one
  // is not valid UTF-8, and the last starts with a dot and is not listed.
  std::vector<std::string> names = {"Inbox.msf", std::string(255, 'n'), "ctl\x01name", "bad\xff\xfeutf8", "..dots"};
  for (size_t i = 0; i < names.size(); i++) Write(names[i], Mbox(1, "m" + std::to_string(i)));
  // Prints one content hash per file in name order. A changed, added or missing file alters the
  // output, and the odd names themselves are never printed.
  std::string before = ImportPython("import hashlib, os\nfor n in sorted(os.listdir('" + mSource +
                                    "')):\n    print(hashlib.sha256(open(os.path.join('" + mSource +
                                    "', n), 'rb').read()).hexdigest())\n");
  ASSERT_EQ(NS_OK, mGeneric->SetData("mailLocation", ImportFile(mSource)));
  ASSERT_TRUE(Run()) << Log(mError);
  std::string after = ImportPython("import hashlib, os\nfor n in sorted(os.listdir('" + mSource +
                                   "')):\n    print(hashlib.sha256(open(os.path.join('" + mSource +
                                   "', n), 'rb').read()).hexdigest())\n");
  EXPECT_EQ(before, after);
  // Every mailbox but the hidden one landed in a folder file of its own,
  // and no summary was written over by mail.
  std::string base = mLocalDir + "/" + Destination() + ".sbd";
  int found = 0;
  for (const auto& entry : fs::directory_iterator(base)) {
    std::string content = ImportReadFile(entry.path().string());
    // Stops at 4 because the fifth name, "..dots", is the hidden one. The tag in the subject
    // differs for each source, so the mail of one cannot be counted as that of another.
    for (size_t i = 0; i < 4; i++)
      if (content == Mbox(1, "m" + std::to_string(i))) found++;
    // "Inbox.msf" copied under its own name would show up here as a summary file with mail in it.
    if (entry.path().extension() == ".msf") {
      EXPECT_EQ(std::string::npos, content.find("From sender")) << entry.path();
    }
  }
  // Less than 4 means a mailbox was lost or overwritten by another, more that one was copied
  // twice.
  EXPECT_EQ(4, found);
}

}  // namespace
