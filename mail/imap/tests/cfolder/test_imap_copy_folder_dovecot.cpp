// Whole folders copied and moved into IMAP folders through the copy service,
// against dovecot: within one account, between two accounts both ways and
// from Local Folders, each with a subfolder; what the servers hold is read
// back with doveadm. A move refused part-way keeps its source whole, a
// refused server move lets the copy service go on, and a saved search moves
// without the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDovecotServer.h"
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIIOService.h"
#include "nsIImapService.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "imap_test_stop.h"

namespace {

// Runs folder copies, moves and deletes against a private dovecot with two users, ann and bob. A
// test creates mailboxes with doveadm, runs Discover so the client's folder tree learns of them,
// sends its request and waits for the listener. Results are then read mainly from the server, so a
// client that merely believes it succeeded fails. Waiting must process this thread's events,
// because connections report here: RunUntil does so until its condition holds or the time is up,
// and returns the condition's last value.
template <class Done>
bool RunUntil(Done aDone, int aSeconds = 60) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(aSeconds);
  while (!aDone() && std::chrono::steady_clock::now() < deadline) {
    // PR_FALSE keeps the call from blocking when no event is pending; a blocking call could sit
    // past the deadline. The short sleep happens only when there was nothing to process.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(5));
  }
  // The condition is tested once more, so work finished by the very last event still counts
  // although the deadline has passed.
  return aDone();
}

// The end, then a little more time: a second report would come now.
nsresult Wait(TestStop* aEnds) {
  nsresult status = WaitForEnd(aEnds);
  // Up to 50 idle rounds of 2 ms give about 100 ms extra. The status is taken before them, while a
  // late second report still raises the stop count that tests compare with 1.
  for (int i = 0; i < 50; ++i)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  return status;
}

std::string Message(const std::string& aId, size_t aBodyBytes = 10) {
  return "From: c@example.org\r\nSubject: " + aId + "\r\nMessage-ID: <" + aId + "@example.org>\r\n\r\n" +
         std::string(aBodyBytes, 'b') + "\r\n";
}

// Reads the client's own summary, not the server. A folder whose messages cannot be listed gives
// an empty result, just as an empty folder does.
std::vector<nsCOMPtr<nsIMsgDBHdr>> HeadersOf(nsIMsgFolder* aFolder) {
  std::vector<nsCOMPtr<nsIMsgDBHdr>> hdrs;
  nsCOMPtr<nsISimpleEnumerator> all;
  if (NS_FAILED(aFolder->GetMessages(nullptr, getter_AddRefs(all))) || !all) return hdrs;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(all->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    all->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (hdr) hdrs.push_back(hdr);
  }
  return hdrs;
}

// The Message-IDs of a folder's summary, sorted, space-separated.
std::string SummaryIds(nsIMsgFolder* aFolder) {
  std::vector<std::string> ids;
  for (const auto& hdr : HeadersOf(aFolder)) {
    // The getter hands over an allocated string, or leaves null, which is recorded as an empty id.
    // NS_Free accepts null, so both cases share one path.
    char* id = nullptr;
    hdr->GetMessageId(&id);
    ids.push_back(id ? id : "");
    NS_Free(id);
  }
  // Copies may arrive in any order; sorting lets a test compare the whole folder with one fixed
  // string.
  std::sort(ids.begin(), ids.end());
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : " ") + id;
  return out;
}

// Gives each test a fresh server, two discovered accounts, one message in each INBOX and an empty
// "Dest" in each account. The accounts are two users of the same dovecot, so "across accounts"
// means two logins and two sets of connections.
class ImapCopyFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DovecotServer::ImapInstalled()) {
      // A developer's machine without dovecot skips these tests, but under CI a missing package
      // fails, so that the suite cannot silently stop running there.
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    // SetUp runs once for each test while component registration lasts for the whole process. The
    // flag is set before the calls, so a failed registration is reported by the first test and not
    // tried again.
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
      ASSERT_EQ(NS_OK, NS_RegisterImapModule());
      ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    }
    DovecotServer::Options options;
    options.imap = true;
    options.quotaKiB = mQuotaKiB;
    dc = std::make_unique<DovecotServer>(std::vector<DovecotServer::User>{{"ann", "pw"}, {"bob", "pw"}}, options);
    ASSERT_TRUE(dc->Started()) << dc->Error();
    // This has to come before MakeAccount: its discovery is what puts "Dest" into the client's
    // tree, and several tests look up "Dest" without another Discover.
    for (const char* user : {"ann", "bob"}) {
      ASSERT_TRUE(dc->AddMessage(user, Message(std::string(user) + "-inbox")));
      ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", user, "Dest"}));
    }
    service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    ASSERT_TRUE(service && copier);
    // An ASSERT inside a helper leaves just that helper. This wrapper makes SetUp stop as well, so
    // that no test body runs with a null server.
    ASSERT_NO_FATAL_FAILURE(MakeAccount("ann", getter_AddRefs(ann)));
    ASSERT_NO_FATAL_FAILURE(MakeAccount("bob", getter_AddRefs(bob)));
  }
  // GoogleTest calls this even when SetUp failed or skipped, so accounts, the account manager and
  // the dovecot object may be missing here.
  void TearDown() override {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    for (auto& account : mAccounts) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      account->GetIncomingServer(getter_AddRefs(server));
      nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
      if (imap) {
        server->CloseCachedConnections();
        auto* cache = static_cast<nsImapIncomingServer*>(imap.get());
        // Closing only asks the connection threads to end. The wait lets them finish while the
        // account and dovecot still exist; after 5 seconds teardown goes on regardless.
        RunUntil([&] { return cache->CountConnections() == 0; }, 5);
      }
      if (am) am->RemoveAccount(account);
    }
    // Client references are dropped before dovecot is stopped, so no account outlives the server
    // it talks to.
    mAccounts.clear();
    ann = bob = nullptr;
    dc.reset();
  }
  // aServer is filled at the very end, after a successful discovery. On an earlier failure the
  // caller's pointer stays null.
  void MakeAccount(const char* aUser, nsIMsgIncomingServer** aServer) {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    ASSERT_TRUE(am);
    nsCOMPtr<nsIMsgIncomingServer> server;
    am->CreateIncomingServer(nsCString(aUser), nsCString("127.0.0.1"), nsCString("imap"), getter_AddRefs(server));
    ASSERT_TRUE(server);
    nsCOMPtr<nsIMsgAccount> account;
    am->CreateAccount(getter_AddRefs(account));
    ASSERT_TRUE(account);
    account->SetIncomingServer(server);
    // Port, socket type and password must be set before Discover opens the first connection.
    // Discover passes no window, so the password has to be there without a prompt.
    server->SetIntValue("port", dc->ImapPort());
    server->SetSocketType(0);
    server->SetPassword(nsCString("pw"));
    server->SetIntValue("spamLevel", 0);
    // Recorded before discovery, so TearDown removes the account even if discovery fails.
    mAccounts.push_back(account);
    ASSERT_NO_FATAL_FAILURE(Discover(server));
    server.forget(aServer);
  }
  // Needed after each change made with doveadm that the client should know of. Tests that leave it
  // out do so to keep the client unaware.
  void Discover(nsIMsgIncomingServer* aServer) {
    nsCOMPtr<nsIMsgFolder> root;
    aServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<TestStop> done = new TestStop();
    ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, done, nullptr, nullptr));
    ASSERT_EQ(NS_OK, Wait(done));
  }
  // Besides loading the folder, this leaves a cached connection with it selected, which the delete
  // test needs as its starting state.
  void Select(nsIMsgFolder* aFolder) {
    nsRefPtr<TestStop> done = new TestStop();
    ASSERT_EQ(NS_OK, service->SelectFolder(Here(), aFolder, done, nullptr, nullptr));
    ASSERT_EQ(NS_OK, Wait(done));
  }
  // "BOX" (NAME unless given) with the messages NAME-a and NAME-b, and
  // "BOX/Sub" with NAME-c, made on the server behind the client's back.
  void MakeServerTree(const char* aUser, const std::string& aName, size_t aBodyBytes = 10, std::string aBox = "") {
    if (aBox.empty()) aBox = aName;
    // Both mailboxes must exist before the loop, because each message is moved into one of them.
    ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", aUser, aBox, aBox + "/Sub"}));
    for (const char* tail : {"-a", "-b", "-c"}) {
      const std::string id = aName + tail;
      ASSERT_TRUE(dc->AddMessage(aUser, Message(id, aBodyBytes)));
      const std::string box = std::string(tail) == "-c" ? aBox + "/Sub" : aBox;
      // AddMessage takes a user and no mailbox, so the message lands in INBOX first and is moved
      // from there by its Message-ID. For name "Big", "Big-a" and "Big-b" go to "Big" and "Big-c"
      // to "Big/Sub". INBOX is left as it was.
      ASSERT_EQ(0, dc->Doveadm({"move", "-u", aUser, box, "mailbox", "INBOX", "header", "Message-ID", id}));
    }
  }
  // The same in Local Folders, each message stored there from a file.
  void MakeLocalTree(const std::string& aName, nsIMsgFolder** aTop) {
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgIncomingServer> local;
    // Local Folders is created on first use and found again by later cases in the same process.
    if (NS_FAILED(am->GetLocalFoldersServer(getter_AddRefs(local))) || !local) {
      ASSERT_EQ(NS_OK, am->CreateLocalMailAccount());
      ASSERT_EQ(NS_OK, am->GetLocalFoldersServer(getter_AddRefs(local)));
    }
    nsCOMPtr<nsIMsgFolder> root, top, sub;
    local->GetRootMsgFolder(getter_AddRefs(root));
    const nsString name = NS_ConvertUTF8toUTF16(nsCString(aName.c_str()));
    ASSERT_EQ(NS_OK, root->CreateSubfolder(name, nullptr));
    root->GetChildNamed(name, getter_AddRefs(top));
    ASSERT_TRUE(top);
    ASSERT_EQ(NS_OK, top->CreateSubfolder(NS_LITERAL_STRING("Sub"), nullptr));
    top->GetChildNamed(NS_LITERAL_STRING("Sub"), getter_AddRefs(sub));
    ASSERT_TRUE(sub);
    const std::string dir = dc->Dir() + "/local-" + aName;
    // create_directories returns false for a directory that already exists, so a name can be used
    // once per dovecot directory.
    ASSERT_TRUE(std::filesystem::create_directories(dir));
    for (const char* tail : {"-a", "-b", "-c"}) {
      const std::string file = dir + "/" + tail + ".eml";
      // The temporary stream is closed at the end of this statement, so the file is complete
      // before it is copied.
      std::ofstream(file, std::ios::binary) << Message(aName + tail);
      nsCOMPtr<nsILocalFile> messageFile;
      ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(file.c_str()), PR_TRUE, getter_AddRefs(messageFile)));
      nsIMsgFolder* into = std::string(tail) == "-c" ? sub.get() : top.get();
      // No listener is passed and no events are processed before the check below, so the message
      // has to be stored when this call returns.
      ASSERT_EQ(NS_OK, into->CopyFileMessage(messageFile, nullptr, PR_FALSE, 0, nullptr, nullptr));
    }
    ASSERT_EQ(aName + "-a@example.org " + aName + "-b@example.org", SummaryIds(top));
    ASSERT_EQ(aName + "-c@example.org", SummaryIds(sub));
    top.forget(aTop);
  }
  // Message-IDs in a box, sorted, space-separated; "missing" without it.
  std::string ServerIds(const char* aUser, const std::string& aBox) {
    std::string out;
    if (dc->Doveadm({"fetch", "-u", aUser, "hdr.message-id flags", "mailbox", aBox, "all"}, &out) != 0)
      return "missing";
    std::vector<std::string> ids;
    for (size_t at = out.find('<'); at != std::string::npos; at = out.find('<', at + 1)) {
      size_t end = out.find('>', at);
      if (end == std::string::npos) break;
      ids.push_back(out.substr(at + 1, end - at - 1));
    }
    // One marker is added however many messages carry the flag. A plain list of ids therefore also
    // proves that nothing in the box is marked deleted.
    if (out.find("\\Deleted") != std::string::npos) ids.push_back("(deleted)");
    std::sort(ids.begin(), ids.end());
    std::string text;
    for (const auto& id : ids) text += (text.empty() ? "" : " ") + id;
    return text;
  }
  bool HasBox(const char* aUser, const std::string& aBox) {
    std::string out;
    dc->Doveadm({"mailbox", "list", "-u", aUser}, &out);
    // Line breaks around both strings make the match cover a whole line: "Dest/Small" does not
    // match "Dest/Small/Sub", and the first line of the output can match too.
    return ("\n" + out).find("\n" + aBox + "\n") != std::string::npos;
  }
  // The return value tells whether the request was accepted; the outcome comes to aEnds. The copy
  // service takes an array of folders, here with one element.
  nsresult CopyFolder(nsIMsgFolder* aSrc, nsIMsgFolder* aDst, bool aMove, TestStop* aEnds) {
    nsCOMPtr<nsISupportsArray> folders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
    folders->AppendElement(aSrc);
    return copier->CopyFolders(folders, aDst, aMove, aEnds, nullptr);
  }

  std::unique_ptr<DovecotServer> dc;
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIMsgCopyService> copier;
  nsCOMPtr<nsIMsgIncomingServer> ann, bob;
  std::vector<nsCOMPtr<nsIMsgAccount>> mAccounts;
  // Read once, when SetUp starts dovecot. A later change has no effect.
  uint32_t mQuotaKiB = 0;
};

class ImapCopyFolderQuota : public ImapCopyFolder {
 protected:
  void SetUp() override {
    // Must be set before the base SetUp, which passes it to dovecot at start.
    mQuotaKiB = 8;
    ImapCopyFolder::SetUp();
  }
};

struct Case {
  // Also the prefix of the message ids and the name for the trace. It has to be unique among the
  // cases, as trees from earlier ones stay in "Dest".
  const char* name;
  const char* from;  // "ann", "bob" or "local"
  const char* to;    // the account whose "Dest" takes the tree
  bool move;
  const char* box = nullptr;     // the folder's name, when not NAME
  const char* online = nullptr;  // its name on the server (modified UTF-7)
};

}  // namespace

// Every way a folder tree reaches an IMAP folder: the tree arrives whole
// with its messages, the listener hears one success, and only a move takes
// the source away (on its server and from its tree).
TEST_F(ImapCopyFolder, CopiesAndMovesATreeWithItsMessages) {
  // The cases share one pair of accounts, so each runs with what the earlier ones left behind, in
  // the folder trees and in the cached connections.
  const Case cases[] = {
      {"SameCopy", "ann", "ann", false}, {"SameMove", "ann", "ann", true},  {"AnnToBob", "ann", "bob", true},
      {"BobToAnn", "bob", "ann", true},  {"CopyAcross", "ann", "bob", false}, {"LocalCopy", "local", "ann", false},
      {"LocalMove", "local", "bob", true},  {"Accented", "ann", "bob", true, "Caf\xc3\xa9", "Caf&AOk-"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For "Accented" the message ids start with "Accented", the folder is shown as "Café", and the
    // server name is "Caf&AOk-". doveadm and GetChildNamed take the shown form, FindOnServer the
    // encoded one.
    const std::string name = c.name, box = c.box ? c.box : c.name, online = c.online ? c.online : c.name;
    const std::string a = name + "-a@example.org", b = name + "-b@example.org", cid = name + "-c@example.org";
    nsCOMPtr<nsIMsgFolder> src;
    nsCOMPtr<nsIMsgFolder> srcParent;
    // For a local source this falls back to ann, but the value is not used on that path.
    nsCOMPtr<nsIMsgIncomingServer> fromServer = std::string(c.from) == "bob" ? bob : ann;
    if (std::string(c.from) == "local") {
      ASSERT_NO_FATAL_FAILURE(MakeLocalTree(name, getter_AddRefs(src)));
    } else {
      ASSERT_NO_FATAL_FAILURE(MakeServerTree(c.from, name, 10, box));
      ASSERT_NO_FATAL_FAILURE(Discover(fromServer));
      src = nsImapMailFolder::FindOnServer(fromServer, online);
    }
    ASSERT_TRUE(src);
    // Fetched before the copy: a move takes the source out of its tree, and the parent is then
    // needed to check that it is gone.
    src->GetParent(getter_AddRefs(srcParent));
    nsCOMPtr<nsIMsgIncomingServer> toServer = std::string(c.to) == "bob" ? bob : ann;
    nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(toServer, "Dest");
    ASSERT_TRUE(dest);

    nsRefPtr<TestStop> ends = new TestStop();
    ASSERT_EQ(NS_OK, CopyFolder(src, dest, c.move, ends));
    EXPECT_EQ(NS_OK, Wait(ends));
    EXPECT_EQ(1, ends->stops);

    EXPECT_EQ(a + " " + b, ServerIds(c.to, "Dest/" + box));
    EXPECT_EQ(cid, ServerIds(c.to, "Dest/" + box + "/Sub"));
    // No Discover runs in between, so the client must have added the new folders to its own tree
    // during the copy.
    EXPECT_TRUE(nsImapMailFolder::FindOnServer(toServer, "Dest/" + online + "/Sub"));
    nsCOMPtr<nsIMsgFolder> stillThere;
    srcParent->GetChildNamed(NS_ConvertUTF8toUTF16(nsCString(box.c_str())), getter_AddRefs(stillThere));
    if (std::string(c.from) == "local") {
      EXPECT_EQ(!c.move, bool(stillThere));
      nsCOMPtr<nsILocalFile> path;
      // The folder object is still held by src after a move, so its path can be read to check that
      // the mailbox file went as well.
      src->GetFilePath(getter_AddRefs(path));
      PRBool exists = PR_FALSE;
      if (path) path->Exists(&exists);
      EXPECT_EQ(!c.move, bool(exists));
      if (!c.move) {
        EXPECT_EQ(a + " " + b, SummaryIds(src));
      }
    } else if (c.move) {
      // Gone from its server, with its child, and from the tree.
      EXPECT_TRUE(RunUntil([&] { return !HasBox(c.from, box) && !HasBox(c.from, box + "/Sub"); }));
      // Looked up before the wait above. The client's tree must have dropped the folder by the
      // time the listener heard success, while the server gets up to 60 seconds.
      EXPECT_FALSE(stillThere);
      EXPECT_FALSE(nsImapMailFolder::FindOnServer(fromServer, online + "/Sub"));
    } else {
      EXPECT_EQ(a + " " + b, ServerIds(c.from, box));
      EXPECT_EQ(cid, ServerIds(c.from, box + "/Sub"));
      EXPECT_TRUE(stillThere);
    }
  }
}

// A tree whose name the destination holds already is refused at once and
// nothing changes.
TEST_F(ImapCopyFolder, NameTakenRefusedBeforeTheServer) {
  ASSERT_NO_FATAL_FAILURE(MakeServerTree("ann", "Twice"));
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "bob", "Dest/Twice"}));
  ASSERT_NO_FATAL_FAILURE(Discover(ann));
  // Bob is discovered after "Dest/Twice" was made, so the client knows the name is taken and can
  // refuse without asking the server.
  ASSERT_NO_FATAL_FAILURE(Discover(bob));
  nsRefPtr<nsImapMailFolder> src = nsImapMailFolder::FindOnServer(ann, "Twice");
  nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(bob, "Dest");
  ASSERT_TRUE(src && dest);
  nsRefPtr<TestStop> ends = new TestStop();
  // The return value is left unchecked, since the test fixes only that the listener hears one
  // failure.
  CopyFolder(src, dest, true, ends);
  EXPECT_TRUE(NS_FAILED(Wait(ends)));
  EXPECT_EQ(1, ends->stops);
  // An empty result means bob's folder is still there and took no message from the refused tree.
  EXPECT_EQ("", ServerIds("bob", "Dest/Twice"));
  EXPECT_EQ("Twice-a@example.org Twice-b@example.org", ServerIds("ann", "Twice"));
}

// Bob's quota takes the top folder's messages but not the subfolder's:
// the move stops there, every message stays in ann's tree undeleted, the
// listener hears one failure, and the copy service goes on with the next.
TEST_F(ImapCopyFolderQuota, MoveRefusedPartWayKeepsTheSource) {
  // Each message is 3074 bytes: 72 of headers and blank line, 3000 of body, 2 of line end. The two
  // in "Big" with bob's 92-byte INBOX message make 6240, under 8 KiB (8192). "Big-c" would bring
  // the total to 9314, so it is the one refused. Changing the size or the quota moves that point.
  ASSERT_NO_FATAL_FAILURE(MakeServerTree("ann", "Big", 3000));
  ASSERT_NO_FATAL_FAILURE(Discover(ann));
  nsRefPtr<nsImapMailFolder> src = nsImapMailFolder::FindOnServer(ann, "Big");
  nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(bob, "Dest");
  ASSERT_TRUE(src && dest);
  nsRefPtr<TestStop> ends = new TestStop();
  ASSERT_EQ(NS_OK, CopyFolder(src, dest, true, ends));
  const nsresult status = Wait(ends);
  EXPECT_TRUE(NS_FAILED(status)) << std::hex << unsigned(status);
  EXPECT_EQ(1, ends->stops);
  EXPECT_EQ("Big-a@example.org Big-b@example.org", ServerIds("bob", "Dest/Big"));
  // Empty and not "missing": the subfolder was created before its message was refused. What had
  // arrived by then stays in the destination.
  EXPECT_EQ("", ServerIds("bob", "Dest/Big/Sub"));
  EXPECT_EQ("Big-a@example.org Big-b@example.org", ServerIds("ann", "Big"));
  EXPECT_EQ("Big-c@example.org", ServerIds("ann", "Big/Sub"));
  EXPECT_TRUE(nsImapMailFolder::FindOnServer(ann, "Big/Sub"));

  // An empty mailbox needs no quota, so this request can succeed although bob has little room
  // left. Using the same destination shows that the failed move no longer occupies it.
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Small"}));
  ASSERT_NO_FATAL_FAILURE(Discover(ann));
  nsRefPtr<nsImapMailFolder> small = nsImapMailFolder::FindOnServer(ann, "Small");
  ASSERT_TRUE(small);
  nsRefPtr<TestStop> next = new TestStop();
  ASSERT_EQ(NS_OK, CopyFolder(small, dest, false, next));
  EXPECT_EQ(NS_OK, Wait(next));
  EXPECT_TRUE(HasBox("bob", "Dest/Small"));
}

// A server move refused after it was sent (another client made the name
// meanwhile) ends the copy service's request: its listener hears one
// failure and the next request into the same folder runs.
TEST_F(ImapCopyFolder, RefusedServerMoveEndsTheRequest) {
  ASSERT_NO_FATAL_FAILURE(MakeServerTree("ann", "Clash"));
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Other"}));
  ASSERT_NO_FATAL_FAILURE(Discover(ann));
  // Made after Discover on purpose, so the client does not know the name is taken and sends the
  // move. Discovering again here would turn this into the refusal before the server.
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Dest/Clash"}));
  nsRefPtr<nsImapMailFolder> src = nsImapMailFolder::FindOnServer(ann, "Clash");
  nsRefPtr<nsImapMailFolder> other = nsImapMailFolder::FindOnServer(ann, "Other");
  nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(ann, "Dest");
  ASSERT_TRUE(src && other && dest);
  nsRefPtr<TestStop> refused = new TestStop();
  ASSERT_EQ(NS_OK, CopyFolder(src, dest, true, refused));
  EXPECT_TRUE(NS_FAILED(Wait(refused)));
  EXPECT_EQ(1, refused->stops);
  EXPECT_EQ("Clash-a@example.org Clash-b@example.org", ServerIds("ann", "Clash"));
  nsRefPtr<TestStop> next = new TestStop();
  // "Other" also goes from ann to ann's "Dest", so it takes the same server-side path as the
  // refused move.
  ASSERT_EQ(NS_OK, CopyFolder(other, dest, true, next));
  EXPECT_EQ(NS_OK, Wait(next));
  EXPECT_EQ(1, next->stops);
  EXPECT_TRUE(HasBox("ann", "Dest/Other"));
  EXPECT_FALSE(HasBox("ann", "Other"));
}

// The search terms and scope a saved search keeps in its summary.
std::string SearchOf(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  nsCOMPtr<nsIDBFolderInfo> info;
  // A null folder is accepted and ends as "no summary", so a failed lookup shows up as a readable
  // mismatch.
  if (aFolder) aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (db) db->GetDBFolderInfo(getter_AddRefs(info));
  if (!info) return "no summary";
  char* terms = nullptr;
  char* scope = nullptr;
  info->GetCharPtrProperty("searchStr", &terms);
  info->GetCharPtrProperty("searchFolderUri", &scope);
  // A property that is missing prints as "-", so a summary without any search gives "- in -".
  std::string text = std::string(terms ? terms : "-") + " in " + (scope ? scope : "-");
  NS_Free(terms);
  NS_Free(scope);
  return text;
}

// A saved search copied or moved below another folder: no server command,
// the new one keeps the flags and the search, and only a move takes the old
// one away with its summary.
TEST_F(ImapCopyFolder, SavedSearchCopiedAndMovedWithoutTheServer) {
  nsRefPtr<nsImapMailFolder> inbox = nsImapMailFolder::FindOnServer(ann, "INBOX");
  nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(ann, "Dest");
  ASSERT_TRUE(inbox && dest);
  nsCString scope;
  inbox->GetURI(scope);
  // Built in the format SearchOf returns, so one comparison covers both the terms and the scope.
  const std::string search = "AND (subject,contains,inbox) in " + std::string(scope);
  std::string boxes;
  dc->Doveadm({"mailbox", "list", "-u", "ann"}, &boxes);
  for (bool move : {false, true}) {
    // The copy round leaves "SavedCopy" under both INBOX and "Dest", so the move round needs a
    // name of its own.
    const nsString name = move ? NS_LITERAL_STRING("SavedMove") : NS_LITERAL_STRING("SavedCopy");
    SCOPED_TRACE(move ? "move" : "copy");
    nsCOMPtr<nsIMsgFolder> saved;
    // Adds the folder to the client's tree alone; the mailbox list taken above stays valid as the
    // "before" state.
    ASSERT_EQ(NS_OK, inbox->AddSubfolder(name, getter_AddRefs(saved)));
    ASSERT_TRUE(saved);
    saved->SetFlag(nsMsgFolderFlags::Virtual);
    {
      nsCOMPtr<nsIDBFolderInfo> info;
      nsCOMPtr<nsIMsgDatabase> db;
      saved->GetMsgDatabase(nullptr, getter_AddRefs(db));
      ASSERT_TRUE(db);
      db->GetDBFolderInfo(getter_AddRefs(info));
      ASSERT_TRUE(info);
      info->SetCharPtrProperty("searchStr", "AND (subject,contains,inbox)");
      info->SetCharPtrProperty("searchFolderUri", scope.get());
      // Writes the search to the summary file. The database is closed below, so what is not
      // committed could not be read back by the copy.
      db->Commit(nsMsgDBCommitType::kLargeCommit);
    }
    ASSERT_EQ(search, SearchOf(saved));
    nsCOMPtr<nsILocalFile> path, summary;
    saved->GetFilePath(getter_AddRefs(path));
    ASSERT_TRUE(path);
    // The summary's location is worked out while the folder still exists, because after a move the
    // test must check that this file is gone.
    ASSERT_EQ(NS_OK, GetSummaryFileLocation(path, getter_AddRefs(summary)));
    // Makes the folder let go of its open summary, so the copy starts from the file on disk and a
    // move can delete it.
    saved->SetMsgDatabase(nullptr);

    nsRefPtr<TestStop> ends = new TestStop();
    ASSERT_EQ(NS_OK, CopyFolder(saved, dest, move, ends));
    EXPECT_EQ(NS_OK, Wait(ends));
    EXPECT_EQ(1, ends->stops);
    nsCOMPtr<nsIMsgFolder> made, left;
    dest->GetChildNamed(name, getter_AddRefs(made));
    inbox->GetChildNamed(name, getter_AddRefs(left));
    ASSERT_TRUE(made);
    uint32_t flags = 0;
    made->GetFlags(&flags);
    EXPECT_TRUE(flags & nsMsgFolderFlags::Virtual);
    EXPECT_EQ(search, SearchOf(made));
    EXPECT_EQ(!move, bool(left));
    PRBool exists = PR_FALSE;
    summary->Exists(&exists);
    EXPECT_EQ(!move, bool(exists)) << "the old summary";
    if (!move) {
      EXPECT_EQ(search, SearchOf(left));
    }
    std::string after;
    dc->Doveadm({"mailbox", "list", "-u", "ann"}, &after);
    // An unchanged list shows that the server neither created, renamed nor removed a mailbox in
    // this round.
    EXPECT_EQ(boxes, after);
  }
}

// A folder deleted while its child is the selected folder of the
// connection: the delete goes through (the server would drop a connection
// whose selected folder it deletes) and both folders are gone.
TEST_F(ImapCopyFolder, DeleteWithTheChildSelected) {
  ASSERT_NO_FATAL_FAILURE(MakeServerTree("bob", "Gone"));
  ASSERT_NO_FATAL_FAILURE(Discover(bob));
  nsRefPtr<nsImapMailFolder> top = nsImapMailFolder::FindOnServer(bob, "Gone");
  nsRefPtr<nsImapMailFolder> sub = nsImapMailFolder::FindOnServer(bob, "Gone/Sub");
  ASSERT_TRUE(top && sub);
  // Connections cached by discovery are closed first, so that Select opens a new one and the
  // delete finds the child selected on it.
  bob->CloseCachedConnections();
  ASSERT_NO_FATAL_FAILURE(Select(sub));
  nsRefPtr<TestStop> deleted = new TestStop();
  ASSERT_EQ(NS_OK, service->DeleteFolder(Here(), top, deleted, nullptr, nullptr));
  EXPECT_EQ(NS_OK, Wait(deleted));
  // Checked without a further wait: when the listener hears success, both mailboxes must already
  // be gone from the server.
  EXPECT_FALSE(HasBox("bob", "Gone/Sub"));
  EXPECT_FALSE(HasBox("bob", "Gone"));
}

// Offline a tree cannot be made on the server: the copy is refused at once,
// its listener hears so once, and nothing changes.
TEST_F(ImapCopyFolder, OfflineCopyRefused) {
  ASSERT_NO_FATAL_FAILURE(MakeServerTree("ann", "Later"));
  ASSERT_NO_FATAL_FAILURE(Discover(ann));
  nsRefPtr<nsImapMailFolder> src = nsImapMailFolder::FindOnServer(ann, "Later");
  nsRefPtr<nsImapMailFolder> dest = nsImapMailFolder::FindOnServer(bob, "Dest");
  ASSERT_TRUE(src && dest);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  // Set after the discovery above, which needs the network. The setting belongs to the IO service
  // and so affects the whole process.
  io->SetOffline(PR_TRUE);
  nsRefPtr<TestStop> ends = new TestStop();
  CopyFolder(src, dest, true, ends);
  const nsresult status = Wait(ends);
  // Put back before the checks, so that a failing one cannot leave later tests, or this test's
  // teardown, offline.
  io->SetOffline(PR_FALSE);
  EXPECT_EQ(NS_ERROR_OFFLINE, status);
  EXPECT_EQ(1, ends->stops);
  // doveadm talks to dovecot directly, so this check does not depend on the client's online state.
  EXPECT_FALSE(HasBox("bob", "Dest/Later"));
  EXPECT_EQ("Later-a@example.org Later-b@example.org", ServerIds("ann", "Later"));
}
