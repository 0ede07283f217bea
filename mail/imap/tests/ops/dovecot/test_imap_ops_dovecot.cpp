// The folder's operations over the real service, connection and dovecot:
// flags stored, a move within the server, a delete by model, and an
// offline flag change played back that keeps the flags it never touched.
#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "RunProgram.h"
#include "imap_ops_driver_fixture.h"
#include "imap_move_copy_heard.h"
#include "imap_test_stop.h"
#include "nsDovecotServer.h"
#include "tw_testing.h"
#include <filesystem>
#include <fstream>
#include "nsIArray.h"
#include "nsIDBFolderInfo.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsILocalFile.h"
#include "nsIMsgComposeService.h"
#include "nsIMsgIdentity.h"
#include "nsMsgFilterCore.h"
#include "nsScopedContract.h"
#include "nsIIOService.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMsgOfflineSteps.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsISupportsArray.h"
#include "nsIThread.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapOfflineSync.h"
#include "nsImapModule.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMsgSearchModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

void SetOffline(bool aOffline) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (io) io->SetOffline(aOffline);
}

class ImapOpsDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DovecotServer::ImapInstalled()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
      ASSERT_EQ(NS_OK, NS_RegisterMailModule());
      ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
      ASSERT_EQ(NS_OK, NS_RegisterImapModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgSearchModule());
      ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    }
    DovecotServer::Options options;
    options.imap = true;
    options.quotaKiB = mQuotaKiB;
    dc = std::make_unique<DovecotServer>(std::vector<DovecotServer::User>{{"ann", "pw"}, {"bob", "pw"}}, options);
    ASSERT_TRUE(dc->Started()) << dc->Error();
    for (int i = 1; i <= 3; ++i)
      ASSERT_TRUE(dc->AddMessage("ann", "From: b@example.org\r\nSubject: m" + std::to_string(i) +
                                            "\r\nMessage-ID: <m" + std::to_string(i) + "@example.org>\r\n\r\nbody\r\n"));
    ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Archive"}));
    for (const std::string& box : mExtraBoxes) ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", box}));

    nsCOMPtr<nsIMsgIncomingServer> server;
    ASSERT_NO_FATAL_FAILURE(MakeAccount("ann", getter_AddRefs(server)));
    nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
    mServer = static_cast<nsImapIncomingServer*>(imap.get());
    mServer->SetDeleteModel(1);
    mInbox = nsImapMailFolder::FindOnServer(server, "INBOX");
    mArchive = nsImapMailFolder::FindOnServer(server, "Archive");
    ASSERT_TRUE(mInbox && mArchive);
    Select(mInbox);
    Select(mArchive);
  }
  // An account for aUser of the dovecot, its folders listed.
  void MakeAccount(const char* aUser, nsIMsgIncomingServer** aServer) {
    nsresult rv;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    ASSERT_TRUE(am);
    nsCOMPtr<nsIMsgIncomingServer> server;
    rv = am->CreateIncomingServer(nsCString(aUser), nsCString("127.0.0.1"), nsCString("imap"),
                                  getter_AddRefs(server));
    ASSERT_TRUE(server) << std::hex << unsigned(rv);
    nsCOMPtr<nsIMsgAccount> account;
    am->CreateAccount(getter_AddRefs(account));
    ASSERT_TRUE(account);
    account->SetIncomingServer(server);
    server->SetIntValue("port", dc->ImapPort());
    server->SetSocketType(0);
    server->SetPassword(nsCString("pw"));
    server->SetIntValue("spamLevel", 0);
    mAccounts.push_back(account);
    service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<TestStop> discovered = new TestStop();
    ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, discovered, nullptr, nullptr));
    ASSERT_EQ(NS_OK, WaitForEnd(discovered));
    server.forget(aServer);
  }
  void TearDown() override {
    SetOffline(false);
    if (mServer) {
      mServer->CloseCachedConnections();
      for (int i = 0; i < 500 && mServer->CountConnections(); ++i) {
        if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
      }
    }
    mInbox = mArchive = nullptr;
    // The next test makes its accounts afresh, against its own server.
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    for (auto& account : mAccounts) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      account->GetIncomingServer(getter_AddRefs(server));
      if (server) server->CloseCachedConnections();
      if (am) am->RemoveAccount(account);
    }
    mAccounts.clear();
    mServer = nullptr;
    dc.reset();
  }
  void Select(nsImapMailFolder* aFolder) {
    nsRefPtr<TestStop> selected = new TestStop();
    ASSERT_EQ(NS_OK, service->SelectFolder(Here(), aFolder, selected, nullptr, nullptr));
    ASSERT_EQ(NS_OK, WaitForEnd(selected));
  }
  // "uid flags" per message of a box, as dovecot has them.
  std::string ServerFlags(const char* aBox) {
    std::string out;
    dc->Doveadm({"fetch", "-u", "ann", "uid flags", "mailbox", aBox, "all"}, &out);
    std::string compact;
    for (size_t pos = 0; pos < out.size();) {
      size_t end = out.find('\n', pos);
      if (end == std::string::npos) end = out.size();
      std::string line = out.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("uid: ", 0) == 0) compact += (compact.empty() ? "" : "; ") + line.substr(5);
      if (line.rfind("flags:", 0) == 0) {
        std::string flags = line.substr(6);
        while (!flags.empty() && flags.front() == ' ') flags.erase(0, 1);
        while (!flags.empty() && flags.back() == ' ') flags.pop_back();
        compact += " " + (flags.empty() ? std::string("-") : flags);
      }
    }
    return compact;
  }
  nsCOMPtr<nsIArray> Headers(nsImapMailFolder* aFolder, std::vector<nsMsgKey> aKeys) {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    for (nsMsgKey key : aKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (db) db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      EXPECT_TRUE(hdr) << key;
      if (hdr) array->AppendElement(hdr, PR_FALSE);
    }
    return array.get();
  }
  // Every queued offline operation played back; the playback's status.
  nsresult PlayBackAll() {
    nsCOMPtr<nsIMsgOfflineImapService> steps = do_QueryInterface(service);
    if (!steps) return NS_ERROR_NO_INTERFACE;
    nsRefPtr<TestStop> played = new TestStop();
    nsCOMPtr<nsIURI> url;
    nsresult rv = steps->PlaybackAllOfflineOperations(nullptr, played, getter_AddRefs(url));
    return NS_SUCCEEDED(rv) ? WaitForEnd(played) : rv;
  }
  // Offline: "Projects" made below the root (a second time refused) and
  // message 2 of the Inbox moved into it.
  void MakeProjectsOfflineAndMoveIntoIt(nsRefPtr<nsImapMailFolder>& aProjects) {
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<nsImapMailFolder> imapRoot;
    if (root) root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
    ASSERT_TRUE(imapRoot);
    SetOffline(true);
    ASSERT_EQ(NS_OK, imapRoot->CreateSubfolder(NS_LITERAL_STRING("Projects"), nullptr));
    EXPECT_EQ(NS_MSG_FOLDER_EXISTS, imapRoot->CreateSubfolder(NS_LITERAL_STRING("Projects"), nullptr));
    aProjects = nsImapMailFolder::FindOnServer(mServer, "Projects");
    ASSERT_TRUE(aProjects);
    nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    nsRefPtr<TestStop> moved = new TestStop();
    ASSERT_EQ(NS_OK,
              copier->CopyMessages(mInbox, Headers(mInbox, {2}), aProjects, PR_TRUE, moved, nullptr, PR_FALSE));
    WaitForEnd(moved);
  }
  // A full discovery as the client runs it, the server hearing its end
  // (and so removing what the server no longer lists).
  void Rediscover() {
    mServer->ResetFoldersToUnverified();
    nsCOMPtr<nsIMsgFolder> root;
    mServer->GetRootFolder(getter_AddRefs(root));
    nsCOMPtr<nsIURI> url;
    ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, mServer, nullptr, getter_AddRefs(url)));
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(url);
    ASSERT_TRUE(mailUrl);
    nsRefPtr<TestStop> discovered = new TestStop();
    mailUrl->RegisterListener(discovered);
    ASSERT_EQ(NS_OK, WaitForEnd(discovered));
  }
  bool Queued(nsImapMailFolder* aFolder, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    if (db) db->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
    return op != nullptr;
  }
  bool Has(nsImapMailFolder* aFolder, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    PRBool has = PR_FALSE;
    if (db) db->ContainsKey(aKey, &has);
    return has;
  }

  std::unique_ptr<DovecotServer> dc;
  nsRefPtr<nsImapIncomingServer> mServer;
  nsCOMPtr<nsIImapService> service;
  nsRefPtr<nsImapMailFolder> mInbox, mArchive;
  std::vector<nsCOMPtr<nsIMsgAccount>> mAccounts;
  uint32_t mQuotaKiB = 0;
  std::vector<std::string> mExtraBoxes;
};

// The same with an 8 KiB quota for each user.
class ImapOpsDovecotQuota : public ImapOpsDovecot {
 protected:
  void SetUp() override {
    mQuotaKiB = 8;
    ImapOpsDovecot::SetUp();
  }
};

// With a Trash and a folder "Old" holding "Old/Sub".
class ImapOpsDovecotTree : public ImapOpsDovecot {
 protected:
  void SetUp() override {
    mExtraBoxes = {"Trash", "Old", "Old/Sub"};
    ImapOpsDovecot::SetUp();
  }
  std::string Boxes() {
    std::string out;
    dc->Doveadm({"mailbox", "list", "-u", "ann"}, &out);
    return out;
  }
  bool HasBox(const std::string& aBox) {
    std::string boxes = "\n" + Boxes();
    return boxes.find("\n" + aBox + "\n") != std::string::npos;
  }
  // Runs events until aDone holds, for at most 30 seconds.
  template <class Done>
  bool RunUntil(Done aDone) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!aDone() && std::chrono::steady_clock::now() < deadline) {
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(5));
    }
    return aDone();
  }
};

class PromptStubs : public nsIPrompt {
 public:
#include "nsIPrompt_stubs.inc"
};
class AnsweringPrompt final : public PromptStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Confirm(const PRUnichar*, const PRUnichar* aText, PRBool* aResult) override {
    nsCString utf8;
    CopyUTF16toUTF8(nsString(aText ? aText : u""), utf8);
    asked.push_back(std::string(utf8));
    *aResult = answer ? PR_TRUE : PR_FALSE;
    return NS_OK;
  }
  bool answer = false;
  std::vector<std::string> asked;

 private:
  ~AnsweringPrompt() override = default;
};
NS_IMPL_ISUPPORTS(AnsweringPrompt, nsIPrompt)

class WindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};
class PromptWindow final : public WindowStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override {
    NS_IF_ADDREF(*aPrompt = prompt);
    return NS_OK;
  }
  nsRefPtr<AnsweringPrompt> prompt = new AnsweringPrompt();

 private:
  ~PromptWindow() override = default;
};
NS_IMPL_ISUPPORTS(PromptWindow, nsIMsgWindow)

nsCOMPtr<nsIArray> OneFolder(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
  array->AppendElement(aFolder, PR_FALSE);
  return array.get();
}

}  // namespace

// A folder deleted outright (no Trash in the delete model) asks first; a
// refusal keeps it and its child on the server and in the tree, and an
// agreement deletes both on the server, then from the tree.
TEST_F(ImapOpsDovecotTree, DeleteSubFoldersAsksThenDeletesOnTheServer) {
  mServer->SetDeleteModel(2);
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<nsImapMailFolder> old = nsImapMailFolder::FindOnServer(mServer, "Old");
  ASSERT_TRUE(old && nsImapMailFolder::FindOnServer(mServer, "Old/Sub"));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, root->DeleteSubFolders(OneFolder(old), nullptr));

  nsRefPtr<PromptWindow> window = new PromptWindow();
  window->prompt->answer = false;
  ASSERT_EQ(NS_OK, root->DeleteSubFolders(OneFolder(old), window));
  ASSERT_EQ(1u, window->prompt->asked.size());
  EXPECT_NE(std::string::npos, window->prompt->asked[0].find("cannot be undone")) << window->prompt->asked[0];
  for (int i = 0; i < 20; ++i) NS_ProcessNextEvent(nullptr, PR_FALSE);
  EXPECT_TRUE(HasBox("Old") && HasBox("Old/Sub")) << Boxes();
  EXPECT_TRUE(nsImapMailFolder::FindOnServer(mServer, "Old") && nsImapMailFolder::FindOnServer(mServer, "Old/Sub"));

  window->prompt->answer = true;
  ASSERT_EQ(NS_OK, root->DeleteSubFolders(OneFolder(old), window));
  EXPECT_EQ(2u, window->prompt->asked.size());
  EXPECT_TRUE(RunUntil([&] { return !nsImapMailFolder::FindOnServer(mServer, "Old"); }));
  EXPECT_FALSE(HasBox("Old")) << Boxes();
  EXPECT_FALSE(HasBox("Old/Sub")) << Boxes();
  EXPECT_FALSE(nsImapMailFolder::FindOnServer(mServer, "Old/Sub"));
  EXPECT_TRUE(HasBox("Archive") && nsImapMailFolder::FindOnServer(mServer, "Archive")) << Boxes();
}

// Under the move-to-Trash model the folder goes below the Trash by the
// server's folder move, after the move question (as the preference asks).
TEST_F(ImapOpsDovecotTree, DeleteSubFoldersMovesToTheTrash) {
  mServer->SetDeleteModel(1);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetBoolPref("mailnews.confirm.moveFoldersToTrash", PR_TRUE);
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<nsImapMailFolder> old = nsImapMailFolder::FindOnServer(mServer, "Old");
  ASSERT_TRUE(old);
  nsRefPtr<PromptWindow> window = new PromptWindow();
  window->prompt->answer = true;
  ASSERT_EQ(NS_OK, root->DeleteSubFolders(OneFolder(old), window));
  ASSERT_EQ(1u, window->prompt->asked.size());
  EXPECT_NE(std::string::npos, window->prompt->asked[0].find("to the Trash")) << window->prompt->asked[0];
  EXPECT_TRUE(RunUntil([&] { return nsImapMailFolder::FindOnServer(mServer, "Trash/Old") != nullptr; }));
  EXPECT_TRUE(HasBox("Trash/Old") && HasBox("Trash/Old/Sub")) << Boxes();
  EXPECT_FALSE(HasBox("Old")) << Boxes();
  EXPECT_FALSE(nsImapMailFolder::FindOnServer(mServer, "Old"));
  prefs->ClearUserPref("mailnews.confirm.moveFoldersToTrash");
}

// A folder moved within the server goes with its child by the server's
// folder move; the copy service hears the end once; a move below itself
// is refused and changes nothing.
TEST_F(ImapOpsDovecotTree, CopyFolderMovesOnTheServer) {
  nsRefPtr<nsImapMailFolder> old = nsImapMailFolder::FindOnServer(mServer, "Old");
  nsRefPtr<nsImapMailFolder> sub = nsImapMailFolder::FindOnServer(mServer, "Old/Sub");
  ASSERT_TRUE(old && sub);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, sub->CopyFolder(old, PR_TRUE, nullptr, nullptr));
  EXPECT_TRUE(HasBox("Old") && HasBox("Old/Sub")) << Boxes();
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsCOMPtr<nsISupportsArray> folders = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  ASSERT_TRUE(copier && folders);
  folders->AppendElement(static_cast<nsIMsgFolder*>(old.get()));
  nsRefPtr<TestStop> moved = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyFolders(folders, mArchive, PR_TRUE, moved, nullptr));
  EXPECT_EQ(NS_OK, WaitForEnd(moved));
  EXPECT_TRUE(HasBox("Archive/Old") && HasBox("Archive/Old/Sub")) << Boxes();
  EXPECT_FALSE(HasBox("Old")) << Boxes();
  EXPECT_TRUE(nsImapMailFolder::FindOnServer(mServer, "Archive/Old/Sub"));
  EXPECT_FALSE(nsImapMailFolder::FindOnServer(mServer, "Old"));
  // A second "Old" where one stands is refused at once; both stay, and
  // the copy service takes the next request.
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Old"}));
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<TestStop> discovered = new TestStop();
  ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, discovered, nullptr, nullptr));
  ASSERT_EQ(NS_OK, WaitForEnd(discovered));
  nsRefPtr<nsImapMailFolder> again = nsImapMailFolder::FindOnServer(mServer, "Old");
  ASSERT_TRUE(again);
  folders->Clear();
  folders->AppendElement(static_cast<nsIMsgFolder*>(again.get()));
  nsRefPtr<TestStop> refused = new TestStop();
  copier->CopyFolders(folders, mArchive, PR_TRUE, refused, nullptr);
  EXPECT_TRUE(NS_FAILED(WaitForEnd(refused)));
  EXPECT_TRUE(HasBox("Old") && HasBox("Archive/Old/Sub")) << Boxes();
  nsRefPtr<nsImapMailFolder> moveBack = nsImapMailFolder::FindOnServer(mServer, "Archive/Old/Sub");
  ASSERT_TRUE(moveBack);
  folders->Clear();
  folders->AppendElement(static_cast<nsIMsgFolder*>(moveBack.get()));
  nsRefPtr<TestStop> next = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyFolders(folders, mArchive, PR_TRUE, next, nullptr));
  EXPECT_EQ(NS_OK, WaitForEnd(next));
  EXPECT_TRUE(HasBox("Archive/Sub")) << Boxes();
}

// Messages moved to another account are streamed there one by one; they
// leave the source only when all are stored.
TEST_F(ImapOpsDovecot, MoveAcrossAccountsStreamsThenDeletesTheSource) {
  nsCOMPtr<nsIMsgIncomingServer> bob;
  ASSERT_NO_FATAL_FAILURE(MakeAccount("bob", getter_AddRefs(bob)));
  nsRefPtr<nsImapMailFolder> bobInbox = nsImapMailFolder::FindOnServer(bob, "INBOX");
  ASSERT_TRUE(bobInbox);
  Select(bobInbox);
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsRefPtr<TestStop> copied = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {1}), bobInbox, PR_FALSE, copied, nullptr, PR_FALSE));
  EXPECT_EQ(NS_OK, WaitForEnd(copied));
  nsRefPtr<TestStop> moved = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {2, 3}), bobInbox, PR_TRUE, moved, nullptr, PR_FALSE));
  EXPECT_EQ(NS_OK, WaitForEnd(moved));
  std::string bobs, anns;
  dc->Doveadm({"fetch", "-u", "bob", "hdr.message-id", "mailbox", "INBOX", "all"}, &bobs);
  for (const char* id : {"<m1@example.org>", "<m2@example.org>", "<m3@example.org>"})
    EXPECT_NE(std::string::npos, bobs.find(id)) << bobs;
  // The copy keeps its source; the moved ones are gone from it.
  for (int i = 0; i < 500; ++i) {
    dc->Doveadm({"fetch", "-u", "ann", "hdr.message-id", "mailbox", "INBOX", "undeleted"}, &anns);
    if (anns.find("<m2@example.org>") == std::string::npos) break;
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  }
  EXPECT_NE(std::string::npos, anns.find("<m1@example.org>")) << anns;
  EXPECT_EQ(std::string::npos, anns.find("<m2@example.org>")) << anns;
  EXPECT_EQ(std::string::npos, anns.find("<m3@example.org>")) << anns;
  EXPECT_FALSE(Has(mInbox, 2));
}

// A move to another account that the destination refuses part-way (over
// its quota) leaves every message in its source.
TEST_F(ImapOpsDovecotQuota, MoveAcrossAccountsRefusedKeepsTheSource) {
  // Bob's quota holds one of the two messages but not both.
  for (const char* id : {"<b1@example.org>", "<b2@example.org>"})
    ASSERT_TRUE(dc->AddMessage("ann", std::string("From: b@example.org\r\nSubject: big\r\nMessage-ID: ") + id +
                                          "\r\n\r\n" + std::string(3000, 'x') + "\r\n"));
  ASSERT_TRUE(dc->AddMessage("bob", "From: b@example.org\r\nSubject: filler\r\n\r\n" + std::string(3000, 'f') +
                                        "\r\n"));
  Select(mInbox);
  nsCOMPtr<nsIMsgIncomingServer> bob;
  ASSERT_NO_FATAL_FAILURE(MakeAccount("bob", getter_AddRefs(bob)));
  nsRefPtr<nsImapMailFolder> bobInbox = nsImapMailFolder::FindOnServer(bob, "INBOX");
  ASSERT_TRUE(bobInbox);
  Select(bobInbox);
  ASSERT_TRUE(Has(mInbox, 4) && Has(mInbox, 5));
  const std::vector<nsMsgKey> keys = {4, 5};
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsRefPtr<TestStop> moved = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, keys), bobInbox, PR_TRUE, moved, nullptr, PR_FALSE));
  const nsresult status = WaitForEnd(moved);
  EXPECT_TRUE(NS_FAILED(status)) << std::hex << unsigned(status);
  std::string anns;
  dc->Doveadm({"fetch", "-u", "ann", "hdr.message-id flags", "mailbox", "INBOX", "all"}, &anns);
  EXPECT_NE(std::string::npos, anns.find("<b1@example.org>")) << anns;
  EXPECT_NE(std::string::npos, anns.find("<b2@example.org>")) << anns;
  EXPECT_EQ(std::string::npos, anns.find("\\Deleted")) << anns;
  EXPECT_TRUE(Has(mInbox, 4));
  EXPECT_TRUE(Has(mInbox, 5));
  // One did arrive before the refusal: it is a copy, its source stays.
  std::string bobs;
  dc->Doveadm({"fetch", "-u", "bob", "hdr.message-id", "mailbox", "INBOX", "all"}, &bobs);
  EXPECT_NE(bobs.find("<b1@example.org>") == std::string::npos, bobs.find("<b2@example.org>") == std::string::npos)
      << bobs;
}

// One server for the whole run: an account is made once per profile.
TEST_F(ImapOpsDovecot, FlagsMoveDeleteAndPlayback) {
  const nsMsgKey keys[] = {1, 2};
  nsRefPtr<TestStop> stored = new TestStop();
  ASSERT_EQ(NS_OK, mInbox->StoreImapFlags(kImapMsgSeen | kImapMsgFlagged, PR_TRUE, keys, 2, stored));
  EXPECT_EQ(NS_OK, WaitForEnd(stored));
  EXPECT_EQ("1 \\Flagged \\Seen; 2 \\Flagged \\Seen; 3 -", ServerFlags("INBOX"));

  // A move within the server: the copy lands, the source row goes.
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsRefPtr<TestStop> moved = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {3}), mArchive, PR_TRUE, moved, nullptr, PR_FALSE));
  EXPECT_EQ(NS_OK, WaitForEnd(moved));
  EXPECT_FALSE(Has(mInbox, 3));
  // The copy is new to the server (recent); the source is gone or marked.
  EXPECT_EQ("1 \\Recent", ServerFlags("Archive"));
  std::string inbox = ServerFlags("INBOX");
  EXPECT_TRUE(inbox == "1 \\Flagged \\Seen; 2 \\Flagged \\Seen" ||
              inbox == "1 \\Flagged \\Seen; 2 \\Flagged \\Seen; 3 \\Deleted")
      << inbox;

  // Deleted at once: stored seen and deleted, the row gone.
  mServer->SetDeleteModel(2);
  nsRefPtr<TestStop> deleted = new TestStop();
  ASSERT_EQ(NS_OK, mInbox->DeleteMessages(Headers(mInbox, {2}), nullptr, PR_TRUE, PR_FALSE, deleted, PR_FALSE));
  Select(mInbox);
  EXPECT_FALSE(Has(mInbox, 2));
  EXPECT_NE(std::string::npos, ServerFlags("INBOX").find("2 \\Flagged \\Deleted \\Seen")) << ServerFlags("INBOX");

  // Offline, \Seen is taken off message 1; played back on going online,
  // the server keeps \Flagged, which the change never touched.
  const nsMsgKey one = 1;
  Select(mInbox);  // the summary learns the flags
  SetOffline(true);
  ASSERT_EQ(NS_OK, mInbox->StoreImapFlags(kImapMsgSeen, PR_FALSE, &one, 1, nullptr));
  EXPECT_EQ(0u, ServerFlags("INBOX").rfind("1 \\Flagged \\Seen", 0)) << ServerFlags("INBOX");
  SetOffline(false);
  EXPECT_EQ(NS_OK, PlayBackAll());
  std::string flags = ServerFlags("INBOX");
  EXPECT_EQ(0u, flags.rfind("1 \\Flagged", 0)) << flags;
  EXPECT_EQ(std::string::npos, flags.find("1 \\Flagged \\Seen")) << flags;
  PRBool queued = PR_TRUE;
  mInbox->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
  EXPECT_FALSE(queued);
}

// A folder made offline is in the tree at once and reaches the server on
// going online before any operation plays, so a move made offline into
// it lands there although the source comes first in the walk.
TEST_F(ImapOpsDovecot, FolderMadeOfflineIsCreatedBeforeMovesIntoIt) {
  nsRefPtr<nsImapMailFolder> projects;
  ASSERT_NO_FATAL_FAILURE(MakeProjectsOfflineAndMoveIntoIt(projects));
  std::string boxes;
  dc->Doveadm({"mailbox", "list", "-u", "ann"}, &boxes);
  EXPECT_EQ(std::string::npos, boxes.find("Projects")) << boxes;

  SetOffline(false);
  EXPECT_EQ(NS_OK, PlayBackAll());
  dc->Doveadm({"mailbox", "list", "-u", "ann"}, &boxes);
  EXPECT_NE(std::string::npos, boxes.find("Projects")) << boxes;
  std::string inProjects;
  dc->Doveadm({"fetch", "-u", "ann", "hdr.message-id", "mailbox", "Projects", "all"}, &inProjects);
  EXPECT_NE(std::string::npos, inProjects.find("<m2@example.org>")) << inProjects;
  nsCString mark;
  projects->GetStringProperty("createdOffline", mark);
  EXPECT_TRUE(mark.IsEmpty());
  // Played once: a second playback has nothing left that could fail.
  EXPECT_EQ(NS_OK, PlayBackAll());
}

// A full discovery between going online and the playback (the next start
// runs one first) does not take away a folder made offline, which the
// server cannot list yet: it is kept with its mark, then created with the
// move made into it, and listed by the next discovery.
TEST_F(ImapOpsDovecot, FolderMadeOfflineOutlivesADiscoveryBeforeThePlayback) {
  nsRefPtr<nsImapMailFolder> projects;
  ASSERT_NO_FATAL_FAILURE(MakeProjectsOfflineAndMoveIntoIt(projects));
  ASSERT_TRUE(Queued(mInbox, 2));

  SetOffline(false);
  ASSERT_NO_FATAL_FAILURE(Rediscover());
  ASSERT_EQ(projects, nsImapMailFolder::FindOnServer(mServer, "Projects"));
  EXPECT_TRUE(IsCreatedOffline(projects));
  EXPECT_EQ(NS_OK, PlayBackAll());
  EXPECT_FALSE(IsCreatedOffline(projects));
  std::string inProjects, inInbox;
  dc->Doveadm({"fetch", "-u", "ann", "hdr.message-id", "mailbox", "Projects", "all"}, &inProjects);
  EXPECT_NE(std::string::npos, inProjects.find("<m2@example.org>")) << inProjects;
  dc->Doveadm({"fetch", "-u", "ann", "hdr.message-id", "mailbox", "INBOX", "undeleted"}, &inInbox);
  EXPECT_EQ(std::string::npos, inInbox.find("<m2@example.org>")) << inInbox;
  EXPECT_FALSE(Queued(mInbox, 2));
  // On the server now, the next discovery lists it.
  ASSERT_NO_FATAL_FAILURE(Rediscover());
  nsRefPtr<nsImapMailFolder> listed = nsImapMailFolder::FindOnServer(mServer, "Projects");
  EXPECT_EQ(projects, listed);
  ASSERT_TRUE(listed);
  EXPECT_TRUE(listed->GetVerifiedAsOnlineFolder());
}

// A folder deleted on the server while changes made offline to its
// messages wait: the discovery keeps the folder and its queue, and the
// playback reports the failure instead of dropping them.
TEST_F(ImapOpsDovecot, FolderGoneFromTheServerKeepsItsQueueAndFails) {
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsRefPtr<TestStop> copied = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {1}), mArchive, PR_FALSE, copied, nullptr, PR_FALSE));
  ASSERT_EQ(NS_OK, WaitForEnd(copied));
  Select(mArchive);
  ASSERT_TRUE(Has(mArchive, 1));
  SetOffline(true);
  const nsMsgKey one = 1;
  ASSERT_EQ(NS_OK, mArchive->StoreImapFlags(kImapMsgFlagged, PR_TRUE, &one, 1, nullptr));
  ASSERT_TRUE(Queued(mArchive, 1));
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "delete", "-u", "ann", "Archive"}));

  SetOffline(false);
  ASSERT_NO_FATAL_FAILURE(Rediscover());
  ASSERT_EQ(mArchive, nsImapMailFolder::FindOnServer(mServer, "Archive"));
  EXPECT_TRUE(Queued(mArchive, 1));
  EXPECT_TRUE(NS_FAILED(PlayBackAll()));
  EXPECT_TRUE(Queued(mArchive, 1));
  PRBool waiting = PR_FALSE;
  mArchive->GetFlag(nsMsgFolderFlags::OfflineEvents, &waiting);
  EXPECT_TRUE(waiting);
}

// A compose service that records the replies and forwards filters ask for.
class RecordingCompose final : public nsIMsgComposeService {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> sent;
  NS_IMETHOD OpenComposeWindow(const char*, const char*, int32_t, int32_t, nsIMsgIdentity*, nsIMsgWindow*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD OpenComposeWindowWithURI(const char*, nsIURI*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD OpenComposeWindowWithParams(const char*, nsIMsgComposeParams*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD InitCompose(nsIDOMWindow*, nsIMsgComposeParams*, nsIMsgCompose**) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD GetDefaultIdentity(nsIMsgIdentity**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD TimeStamp(const char*, PRBool) override { return NS_OK; }
  NS_IMETHOD GetLogComposePerformance(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  NS_IMETHOD DetermineComposeHTML(nsIMsgIdentity*, int32_t, PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD CacheWindow(nsIDOMWindow*, PRBool, nsIMsgComposeRecyclingListener*) override {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsCachedWindow(nsIDOMWindow*, PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetParamsForMailto(nsIURI*, nsIMsgComposeParams**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD ForwardMessage(const nsAString&, nsIMsgDBHdr* aHdr, nsIMsgWindow*, nsIMsgIncomingServer*) override {
    return Record("forward", aHdr);
  }
  NS_IMETHOD ReplyWithTemplate(nsIMsgDBHdr* aHdr, const char*, nsIMsgWindow*, nsIMsgIncomingServer*) override {
    return Record("reply", aHdr);
  }
  NS_IMETHOD RegisterComposeWindow(nsIDOMWindow*, nsIMsgCompose*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD UnregisterComposeWindow(nsIDOMWindow*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMsgComposeForWindow(nsIDOMWindow*, nsIMsgCompose**) override { return NS_ERROR_NOT_IMPLEMENTED; }

 private:
  nsresult Record(const char* aWhat, nsIMsgDBHdr* aHdr) {
    nsCString subject;
    aHdr->GetSubject(getter_Copies(subject));
    sent.push_back(std::string(aWhat) + " " + subject.get());
    return NS_OK;
  }
  ~RecordingCompose() override = default;
};
NS_IMPL_ISUPPORTS(RecordingCompose, nsIMsgComposeService)

// A filter that replies and forwards answers only mail a person sent:
// automatic replies, bulk and list mail and the user's own go unanswered.
TEST_F(ImapOpsDovecot, FilterRepliesSkipAutomaticListAndOwnMail) {
  nsRefPtr<RecordingCompose> compose = new RecordingCompose();
  const nsCID kFakeCompose = {0x7a1c5e20, 0x3b9d, 0x4c61, {0x9a, 0x0e, 0x52, 0x13, 0x77, 0x6d, 0x40, 0x21}};
  tw::ScopedContract contract(kFakeCompose, NS_MSGCOMPOSESERVICE_CONTRACTID,
                              nsCOMPtr<nsIFactory>(new tw::TestFactory([compose](nsISupports*, REFNSIID aIID,
                                                                                   void** aResult) {
                                return compose->QueryInterface(aIID, aResult);
                              })));
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgIdentity> identity;
  am->CreateIdentity(getter_AddRefs(identity));
  ASSERT_TRUE(identity);
  identity->SetEmail(nsCString("ann@example.org"));
  nsCOMPtr<nsIMsgAccount> account;
  am->FindAccountForServer(mServer, getter_AddRefs(account));
  ASSERT_TRUE(account);
  account->AddIdentity(identity);

  const std::string rules = std::string(TW_TestProfileDir()) + "/loop-rules.dat";
  std::ofstream(rules, std::ios::binary)
      << "version=\"9\"\nlogging=\"no\"\nname=\"answer\"\nenabled=\"yes\"\ntype=\"1\"\n"
         "action=\"Reply\"\nactionValue=\"imap://ann@127.0.0.1/Templates#1\"\n"
         "action=\"Forward\"\nactionValue=\"x@example.org\"\ncondition=\"AND (subject,begins with,auto)\"\n";
  nsCOMPtr<nsILocalFile> file;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(rules.c_str()), PR_TRUE, getter_AddRefs(file)));
  nsCOMPtr<nsIMsgFilterService> filters = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID);
  ASSERT_TRUE(filters);
  nsCOMPtr<nsIMsgFolder> root;
  mServer->GetRootFolder(getter_AddRefs(root));
  nsCOMPtr<nsIMsgFilterList> list;
  ASSERT_EQ(NS_OK, filters->OpenFilterList(file, root, nullptr, getter_AddRefs(list)));
  ASSERT_EQ(NS_OK, mServer->SetFilterList(list));

  struct Mail {
    const char* subject;
    const char* extra;
  };
  const Mail mails[] = {
      {"auto plain", "From: b@example.org\r\n"},
      {"auto replied", "From: b@example.org\r\nAuto-Submitted: auto-replied\r\n"},
      {"auto not", "From: b@example.org\r\nAuto-Submitted: No\r\n"},
      {"auto bulk", "From: b@example.org\r\nPrecedence: bulk\r\n"},
      {"auto junk", "From: b@example.org\r\nPrecedence: junk\r\n"},
      {"auto list", "From: b@example.org\r\nList-Id: <l.example.org>\r\n"},
      {"auto own", "From: Ann <ANN@example.org>\r\n"},
  };
  for (const Mail& m : mails)
    ASSERT_TRUE(dc->AddMessage("ann", std::string(m.extra) + "Subject: " + m.subject + "\r\n\r\nbody\r\n"));
  Select(mInbox);
  std::sort(compose->sent.begin(), compose->sent.end());
  const std::vector<std::string> expected = {"forward auto not", "forward auto plain", "reply auto not",
                                             "reply auto plain"};
  EXPECT_EQ(expected, compose->sent);
  // Every message stays in the Inbox, answered or not.
  nsCOMPtr<nsIMsgDatabase> db;
  mInbox->GetMsgDatabase(nullptr, getter_AddRefs(db));
  ASSERT_TRUE(db);
  for (nsMsgKey key = 4; key <= 10; ++key) {
    PRBool has = PR_FALSE;
    db->ContainsKey(key, &has);
    EXPECT_TRUE(has) << key;
  }
  mServer->SetFilterList(nullptr);
}

// A dovecot with "alice"'s Inbox of numbered notes and an empty Archive,
// and imap-ops run against it.
class ImapOpsDriver : public ImapOpsDriverTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(StartServer("imap-ops-"));
    if (!dc) return;  // skipped
    ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "alice", "Archive"}));
  }
  void AddNotes(int aCount, const char* aIdPrefix) {
    for (int i = 1; i <= aCount; ++i)
      ASSERT_TRUE(dc->AddMessage("alice", "From: b@example.org\r\nSubject: note " + std::to_string(i) +
                                              "\r\nMessage-ID: <" + aIdPrefix + std::to_string(i) +
                                              "@example.org>\r\n\r\nbody\r\n"));
  }
  twtools::RunResult Run(const char* aModel, std::vector<std::string> aOps) {
    options = {"--delete-model", aModel};
    return ImapOpsDriverTest::Run(std::move(aOps));
  }
};

// The imap-ops driver: each OP's line with its status, then the folders
// it named as they stand on the server; bad usage exits 2.
TEST_F(ImapOpsDriver, OpsAndListing) {
  AddNotes(3, "n");
  auto r = Run("0", {"read:INBOX:1:1", "flag:INBOX:1,2:1", "tag:INBOX:2:+$label1", "move:INBOX:3:Archive",
                "delete:INBOX:2", "rights:INBOX", "read:INBOX:9:1", "offline", "read:INBOX:1:0", "online",
                     "junk:INBOX:1:100", "getmail"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < r.out.size();) {
    size_t end = r.out.find('\n', pos);
    lines.push_back(r.out.substr(pos, end - pos));
    pos = end == std::string::npos ? r.out.size() : end + 1;
  }
  const std::vector<std::string> ops = {
      "op\t1\tread\t0x00000000",  "op\t2\tflag\t0x00000000",   "op\t3\ttag\t0x00000000",
      "op\t4\tmove\t0x00000000",  "op\t5\tdelete\t0x00000000", "rights\tINBOX\t0xffffffff\t0",
      // A server without the ACL extension refuses MYRIGHTS: the rights
      // stay unknown.
      "op\t6\trights\t0x80004005", "op\t7\tread\t0x80550008",  "op\t8\toffline\t0x00000000",
      "op\t9\tread\t0x00000000",  "op\t10\tonline\t0x00000000", "op\t11\tjunk\t0x00000000",
      "op\t12\tgetmail\t0x00000000"};
  ASSERT_GE(lines.size(), ops.size()) << r.out;
  for (size_t i = 0; i < ops.size(); ++i) EXPECT_EQ(ops[i], lines[i]) << r.out;
  // The server has what the OPs did: 1 flagged and no longer seen, 2
  // flagged with its keyword and marked deleted, 3 in the Archive.
  std::string out;
  dc->Doveadm({"fetch", "-u", "alice", "uid flags", "mailbox", "INBOX", "all"}, &out);
  EXPECT_NE(std::string::npos, out.find("uid: 1\nflags: \\Flagged Junk\n")) << out;
  EXPECT_NE(std::string::npos, out.find("\\Deleted")) << out;
  EXPECT_NE(std::string::npos, out.find("$label1")) << out;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.subject", "mailbox", "Archive", "all"}, &out);
  EXPECT_NE(std::string::npos, out.find("note 3")) << out;
  // The listing follows: the Inbox first, as named first.
  ASSERT_GT(lines.size(), ops.size());
  EXPECT_EQ(0u, lines[ops.size()].rfind("folder\tINBOX\t/\t0\t", 0)) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("folder\tArchive\t/\t0\t")) << r.out;

  EXPECT_EQ(2, Run("0", {"frobnicate:INBOX"}).status);
  EXPECT_EQ(2, Run("0", {}).status);
  EXPECT_EQ(1, Run("0", {"read:Nowhere:1:1"}).status);
}

// Undo of a move under the delete-at-once model (the source was emptied)
// copies the message back before the moved copy goes; an appended file
// arrives with its bytes; a server search prints its command.
TEST_F(ImapOpsDriver, UndoAppendAndSearch) {
  AddNotes(2, "u");
  const std::string appended = "From: me@example.org\r\nSubject: sent copy\r\n\r\nFrom - a body line\r\n";
  std::ofstream(dir + "/sent.eml", std::ios::binary) << appended;
  auto r = Run("2", {"move:INBOX:1:Archive", "undo", "append:Archive:" + dir + "/sent.eml",
                     "search:INBOX:AND (subject,contains,note 2)"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\tmove\t0x00000000\nop\t2\tundo\t0x00000000\nop\t3\tappend\t0x00000000\n"
                           "search\tINBOX\tSEARCH UNDELETED SUBJECT \"note 2\"\nhit\tINBOX\t2\nop\t4\tsearch\t0x00000000\n"))
      << r.out;
  std::string out;
  dc->Doveadm({"search", "-u", "alice", "mailbox", "INBOX", "undeleted"}, &out);
  std::string inbox;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.message-id", "mailbox", "INBOX", "undeleted"}, &inbox);
  EXPECT_NE(std::string::npos, inbox.find("<u1@example.org>")) << inbox;
  EXPECT_NE(std::string::npos, inbox.find("<u2@example.org>")) << inbox;
  std::string archive;
  dc->Doveadm({"fetch", "-u", "alice", "text", "mailbox", "Archive", "undeleted"}, &archive);
  EXPECT_EQ(std::string::npos, archive.find("note 1")) << archive;
  EXPECT_NE(std::string::npos, archive.find("From - a body line")) << archive;
  EXPECT_NE(std::string::npos, r.out.find("msg\tINBOX\t3\t")) << r.out;  // the copy back's new UID
}

// A move made offline is played back on going online: the message lands in
// the Archive and leaves the Inbox only then.
TEST_F(ImapOpsDriver, OfflineMovePlayedBack) {
  AddNotes(2, "o");
  auto r = Run("1", {"tag:INBOX:2:+$label1", "offline", "move:INBOX:1:Archive", "flag:INBOX:2:1", "online"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\ttag\t0x00000000\nop\t2\toffline\t0x00000000\nop\t3\tmove\t0x00000000\n"
                           "op\t4\tflag\t0x00000000\nop\t5\tonline\t0x00000000\n"))
      << r.out;
  std::string archive, inbox;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.message-id", "mailbox", "Archive", "all"}, &archive);
  EXPECT_NE(std::string::npos, archive.find("<o1@example.org>")) << archive;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.message-id flags", "mailbox", "INBOX", "undeleted"}, &inbox);
  EXPECT_EQ(std::string::npos, inbox.find("<o1@example.org>")) << inbox;
  EXPECT_NE(std::string::npos, inbox.find("\\Flagged")) << inbox;
  // The flag change played back keeps the keyword it never touched.
  EXPECT_NE(std::string::npos, inbox.find("$label1")) << inbox;
  // The listing shows the Archive's real header after the playback, not
  // the stand-in.
  EXPECT_NE(std::string::npos, r.out.find("msg\tArchive\t1\t")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("msg\tArchive\t42949")) << r.out;
}

// Over quota, an append and a copy are refused: the OPs report it, the
// source keeps its message, and nothing arrives.
TEST(ImapOpsQuota, RefusedCopiesKeepTheSource) {
  if (!DovecotServer::ImapInstalled()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
    GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  }
  DovecotServer::Options options;
  options.imap = true;
  options.quotaKiB = 8;
  DovecotServer dc({{"alice", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "From: b@example.org\r\nSubject: big\r\nMessage-ID: <q1@example.org>\r\n\r\n" +
                                         std::string(5000, 'x') + "\r\n"));
  ASSERT_EQ(0, dc.Doveadm({"mailbox", "create", "-u", "alice", "Archive"}));
  std::string dir = std::string(TW_TestProfileDir()) + "/imap-ops-quota";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/pw") << "pw\n";
  std::ofstream(dir + "/big.eml", std::ios::binary) << "From: me@example.org\r\nSubject: too big\r\n\r\n"
                                                    << std::string(9000, 'y') << "\r\n";
  std::vector<std::string> argv = {TW_IMAP_OPS, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                   std::to_string(dc.ImapPort()), "--user", "alice", "--password-file", dir + "/pw",
                                   "--delete-model", "1", "append:Archive:" + dir + "/big.eml",
                                   "move:INBOX:1:Archive"};
  twtools::RunOptions o;
  o.timeoutSeconds = 120;
  auto r = twtools::Run(argv, o);
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("op\t1\tappend\t0x00000000")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("op\t2\tmove\t0x00000000")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("msg\tINBOX\t1\t")) << r.out;
  std::string inbox, archive;
  dc.Doveadm({"fetch", "-u", "alice", "hdr.message-id", "mailbox", "INBOX", "undeleted"}, &inbox);
  EXPECT_NE(std::string::npos, inbox.find("<q1@example.org>")) << inbox;
  dc.Doveadm({"search", "-u", "alice", "mailbox", "Archive", "all"}, &archive);
  EXPECT_EQ("", archive);
}

// Rights from the server's ACL: MYRIGHTS of the Inbox ("lrwstipekxacd"
// from dovecot's acl plugin) reach the folder's table through the server,
// and its own rights give the flag word 0x2FF.
TEST(ImapOpsRights, FromTheAcl) {
  if (!DovecotServer::ImapInstalled()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
    GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
  }
  DovecotServer::Options options;
  options.imap = true;
  options.sharedNamespace = true;
  options.personalPrefix = "INBOX.";
  DovecotServer dc({{"alice", "pw"}, {"bob", "pw"}}, options);
  ASSERT_TRUE(dc.Started()) << dc.Error();
  ASSERT_TRUE(dc.AddMessage("alice", "From: b@example.org\r\nSubject: s\r\n\r\nbody\r\n"));
  std::string dir = std::string(TW_TestProfileDir()) + "/imap-ops-rights";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/pw") << "pw\n";
  std::vector<std::string> argv = {TW_IMAP_OPS, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                   std::to_string(dc.ImapPort()), "--user", "alice", "--password-file", dir + "/pw",
                                   "rights:INBOX"};
  twtools::RunOptions o;
  o.timeoutSeconds = 120;
  auto r = twtools::Run(argv, o);
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("rights\tINBOX\t0x000002ff\t")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("op\t1\trights\t0x00000000\n")) << r.out;
}

// New Inbox mail meets the account's filters on Get Mail: each action of a
// rules-file fixture, one message a filter, reaches the server.
TEST_F(ImapOpsDriver, IncomingFiltersOnGetMail) {
  ASSERT_EQ(0, Run("0", {"getmail"}).status);  // the profile and account, before any mail
  const char* subjects[] = {"f-move", "f-read", "f-flag", "f-tag", "f-junk", "f-label",
                            "f-delete", "f-missing", "f-copy", "f-stop"};
  for (const char* s : subjects)
    ASSERT_TRUE(dc->AddMessage("alice", std::string("From: b@example.org\r\nSubject: ") + s +
                                            "\r\nMessage-ID: <" + s + "@example.org>\r\n\r\nbody\r\n"));
  const std::string archive = "imap://alice@127.0.0.1/Archive";
  auto rule = [](const std::string& aName, const std::string& aActions) {
    return "name=\"" + aName + "\"\nenabled=\"yes\"\ntype=\"1\"\n" + aActions + "condition=\"AND (subject,is," +
           aName + ")\"\n";
  };
  std::string rules = "version=\"9\"\nlogging=\"no\"\n";
  rules += rule("f-move", "action=\"Move to folder\"\nactionValue=\"" + archive + "\"\n");
  rules += rule("f-read", "action=\"Mark read\"\n");
  rules += rule("f-flag", "action=\"Mark flagged\"\n");
  rules += rule("f-tag", "action=\"AddTag\"\nactionValue=\"work\"\n");
  rules += rule("f-junk", "action=\"JunkScore\"\nactionValue=\"100\"\n");
  rules += rule("f-label", "action=\"Label\"\nactionValue=\"3\"\n");
  rules += rule("f-delete", "action=\"Delete\"\n");
  rules += rule("f-missing", "action=\"Move to folder\"\nactionValue=\"imap://alice@127.0.0.1/Nowhere\"\n");
  rules += rule("f-copy", "action=\"Copy to folder\"\nactionValue=\"" + archive + "\"\n");
  // Stop execution keeps the later filter of the same subject from running.
  rules += rule("f-stop", "action=\"Stop execution\"\n");
  rules += rule("f-stop", "action=\"Mark flagged\"\n");
  std::ofstream(dir + "/rules.dat", std::ios::binary) << rules;
  std::vector<std::string> argv = {TW_IMAP_OPS, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                   std::to_string(dc->ImapPort()), "--user", "alice", "--password-file",
                                   dir + "/pw", "--delete-model", "0", "--rules", dir + "/rules.dat", "getmail"};
  twtools::RunOptions o;
  o.timeoutSeconds = 120;
  auto r = twtools::Run(argv, o);
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\tgetmail\t0x00000000\n")) << r.out;
  std::string inbox, arch;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.subject flags", "mailbox", "INBOX", "all"}, &inbox);
  dc->Doveadm({"fetch", "-u", "alice", "hdr.subject", "mailbox", "Archive", "all"}, &arch);
  // doveadm prints "hdr.subject: S" then "flags: F" per message.
  auto flagsOf = [&inbox](const std::string& aSubject) {
    size_t at = inbox.find("hdr.subject: " + aSubject + "\n");
    if (at == std::string::npos) return std::string("(absent)");
    size_t f = inbox.find("flags:", at);
    size_t end = inbox.find('\n', f);
    return inbox.substr(f + 6, end - f - 6);
  };
  struct Expect {
    const char* subject;
    std::vector<const char*> has, lacks;
  };
  const Expect table[] = {
      {"f-read", {"\\Seen"}, {"\\Flagged", "\\Deleted"}},
      {"f-flag", {"\\Flagged"}, {"\\Seen"}},
      {"f-tag", {"work"}, {"\\Seen"}},
      {"f-junk", {"Junk"}, {"NonJunk"}},
      {"f-label", {"$label3"}, {}},
      {"f-delete", {"\\Deleted", "\\Seen"}, {}},
      {"f-missing", {}, {"\\Seen", "\\Deleted"}},
      {"f-copy", {}, {"\\Deleted"}},
      {"f-stop", {}, {"\\Flagged"}},
  };
  for (const Expect& e : table) {
    const std::string flags = flagsOf(e.subject);
    EXPECT_NE("(absent)", flags) << e.subject << "\n" << inbox;
    for (const char* f : e.has) EXPECT_NE(std::string::npos, flags.find(f)) << e.subject << ": " << flags;
    for (const char* f : e.lacks) EXPECT_EQ(std::string::npos, flags.find(f)) << e.subject << ": " << flags;
  }
  // The move left the Inbox only with its copy in the Archive; the copy
  // is in both.
  EXPECT_NE(std::string::npos, arch.find("f-move")) << arch;
  EXPECT_NE(std::string::npos, arch.find("f-copy")) << arch;
  const std::string moved = flagsOf("f-move");
  EXPECT_TRUE(moved == "(absent)" || moved.find("\\Deleted") != std::string::npos) << moved;
  // The filter whose folder is missing is switched off in the rules file.
  std::ifstream in(dir + "/profile/ImapMail/127.0.0.1/msgFilterRules.dat");
  std::string saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t missing = saved.find("name=\"f-missing\"");
  ASSERT_NE(std::string::npos, missing) << saved;
  EXPECT_EQ(missing + std::string("name=\"f-missing\"\n").size(), saved.find("enabled=\"no\"", missing)) << saved;
}

// A folder of Local Folders as the target: both are made, a copy keeps its
// source, a move takes it from the server only once stored locally, and
// the local folder is listed with its own keys.
TEST_F(ImapOpsDriver, CopyAndMoveToLocalFolders) {
  AddNotes(3, "l");
  auto r = Run("1", {"copy:INBOX:1:local:Saved", "move:INBOX:2:local:Saved"});
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\tcopy\t0x00000000\nop\t2\tmove\t0x00000000\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("folder\tlocal:Saved\t/\t0\t-\t2\t")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\tl1@example.org\t")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("\tl2@example.org\t")) << r.out;
  std::string inbox;
  dc->Doveadm({"fetch", "-u", "alice", "hdr.message-id", "mailbox", "INBOX", "undeleted"}, &inbox);
  EXPECT_NE(std::string::npos, inbox.find("<l1@example.org>")) << inbox;
  EXPECT_EQ(std::string::npos, inbox.find("<l2@example.org>")) << inbox;
  EXPECT_NE(std::string::npos, inbox.find("<l3@example.org>")) << inbox;
}

// Each copy or move is told to the notification service once, when its
// copies exist: within the server without undo (the server's COPY), to
// another account (streamed), and with undo (shown at once, played to the
// server later, and not told again then).
TEST_F(ImapOpsDovecot, CopiesAndMovesAreToldOnce) {
  nsCOMPtr<nsIMsgIncomingServer> bob;
  ASSERT_NO_FATAL_FAILURE(MakeAccount("bob", getter_AddRefs(bob)));
  nsRefPtr<nsImapMailFolder> bobInbox = nsImapMailFolder::FindOnServer(bob, "INBOX");
  ASSERT_TRUE(bobInbox);
  Select(bobInbox);
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(notifier);
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  ASSERT_TRUE(copier);
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
  ASSERT_TRUE(window);
  const struct {
    const char* what;
    nsMsgKey key;
    nsImapMailFolder* dest;
    bool move, undo;
    const char* heard;
  } rows[] = {
      {"copy within the server", 1, mArchive, false, false, "copy 1 Archive"},
      {"move within the server", 2, mArchive, true, false, "move 1 Archive"},
      {"copy to another account", 1, bobInbox, false, false, "copy 1 INBOX"},
      {"move with undo", 3, mArchive, true, true, "move 1 Archive"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    nsRefPtr<MoveCopyHeard> heard = new MoveCopyHeard();
    ASSERT_EQ(NS_OK, notifier->AddListener(heard, nsIMsgFolderListenerFlags::itemMoveCopyCompleted));
    nsRefPtr<TestStop> done = new TestStop();
    ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {row.key}), row.dest, row.move, done,
                                          row.undo ? window.get() : nullptr, row.undo));
    EXPECT_EQ(NS_OK, WaitForEnd(done));
    // Whatever comes after the copy's end (the queued copy played back).
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    while (std::chrono::steady_clock::now() < until)
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(5));
    notifier->RemoveListener(heard);
    EXPECT_EQ(std::vector<std::string>{row.heard}, heard->heard);
  }
}

// A saved search under an IMAP account keeps its scope and terms in its
// summary's folder info, and so reaches the profile's saved-search file.
TEST_F(ImapOpsDovecot, SavedSearchOfAnImapAccountIsSaved) {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  ASSERT_TRUE(am);
  ASSERT_EQ(NS_OK, am->LoadVirtualFolders());
  nsCOMPtr<nsIMsgFolder> root;
  ASSERT_EQ(NS_OK, mServer->GetRootFolder(getter_AddRefs(root)));
  nsRefPtr<nsImapMailFolder> imapRoot, saved;
  root->QueryInterface(NS_GET_IID(nsImapMailFolder), getter_AddRefs(imapRoot));
  ASSERT_TRUE(imapRoot);
  ASSERT_EQ(NS_OK, imapRoot->CreateClientSubfolderInfo("Unread", "Unread", '/', 0, getter_AddRefs(saved)));
  saved->SetFlag(nsMsgFolderFlags::Virtual);
  nsCString scope;
  mInbox->GetURI(scope);
  {
    nsCOMPtr<nsIDBFolderInfo> info;
    nsCOMPtr<nsIMsgDatabase> db;
    ASSERT_EQ(NS_OK, saved->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db)));
    ASSERT_TRUE(info && db);
    info->SetCharPtrProperty("searchFolderUri", scope.get());
    info->SetCharPtrProperty("searchStr", "AND (isRead,is,false)");
    db->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  ASSERT_EQ(NS_OK, am->SaveVirtualFolders());
  std::ifstream in(std::string(TW_TestProfileDir()) + "/virtualFolders.dat", std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  nsCString uri;
  saved->GetURI(uri);
  const std::string record = std::string("uri=") + uri.get() + "\nscope=" + scope.get() +
                             "\nterms=AND (isRead,is,false)\n";
  EXPECT_NE(std::string::npos, text.find(record)) << text;
  imapRoot->RemoveSubFolder(saved);
  saved->Shutdown(PR_TRUE);
}
