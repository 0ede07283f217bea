// Copies and moves within one server with undo allowed: shown at once under
// pseudo keys, played to the server when the source's half-second timer
// fires (the test clock), the pseudo headers then replaced by the UIDs the
// server names. Against dovecot: the table of copies and moves, an undo
// before the playback, and a copy refused over quota.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "nsClock.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsDovecotServer.h"
#include "nsIArray.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIIOService.h"
#include "nsIImapService.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolderCache.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIMsgWindow.h"
#include "nsIThread.h"
#include "nsITransactionManager.h"
#include "nsIUrlListener.h"
#include "nsImapIncomingServer.h"
#include "nsImapMailFolder.h"
#include "nsImapModule.h"
#include "nsImapOfflineSync.h"
#include "nsMailLocalModule.h"
#include "nsMailModule.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsMsgSearchModule.h"
#include "nsMsgSessionModule.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "RunProgram.h"
#include "nsScriptedServer.h"
#include "tw_testing.h"
#include "imap_test_stop.h"
#include "imap_move_copy_heard.h"

namespace {

const nsMsgKey kPseudoFloor = 0xFFF00000;

void RegisterModules() {
  static bool registered = false;
  if (registered) return;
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

// A summary's rows in key order: "key subject", pseudo keys as "pseudo",
// " deleted" after a row marked deleted.
std::string Rows(nsImapMailFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  nsMsgKeyArray keys;
  if (db) db->ListAllKeys(&keys);
  std::sort(keys.begin(), keys.end());
  std::string out;
  for (nsMsgKey key : keys) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    nsCString subject;
    uint32_t flags = 0;
    if (hdr) {
      hdr->GetSubject(getter_Copies(subject));
      hdr->GetFlags(&flags);
    }
    out += (out.empty() ? "" : "; ") + (key >= kPseudoFloor ? std::string("pseudo") : std::to_string(key)) + " " +
           std::string(subject.get()) + ((flags & nsMsgMessageFlags::ImapDeleted) ? " deleted" : "");
  }
  return out;
}

class PseudoCopyDovecot : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DovecotServer::ImapInstalled()) {
      if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "dovecot missing under CI";
      GTEST_SKIP() << "needs the Debian packages dovecot-core and dovecot-imapd";
    }
    RegisterModules();
    DovecotServer::Options options;
    options.imap = true;
    options.quotaKiB = mQuotaKiB;
    dc = std::make_unique<DovecotServer>(std::vector<DovecotServer::User>{{"ann", "pw"}}, options);
    ASSERT_TRUE(dc->Started()) << dc->Error();
    for (int i = 1; i <= mMessages; ++i)
      ASSERT_TRUE(dc->AddMessage("ann", "From: b@example.org\r\nSubject: m" + std::to_string(i) +
                                            "\r\nMessage-ID: <m" + std::to_string(i) + "@example.org>\r\n\r\n" +
                                            mBody + "\r\n"));
    ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Archive"}));
    nsresult rv;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
    ASSERT_TRUE(am);
    nsCOMPtr<nsIMsgIncomingServer> server;
    am->CreateIncomingServer(nsCString("ann"), nsCString("127.0.0.1"), nsCString("imap"), getter_AddRefs(server));
    ASSERT_TRUE(server);
    am->CreateAccount(getter_AddRefs(mAccount));
    ASSERT_TRUE(mAccount);
    mAccount->SetIncomingServer(server);
    server->SetIntValue("port", dc->ImapPort());
    server->SetSocketType(0);
    server->SetPassword(nsCString("pw"));
    server->SetIntValue("spamLevel", 0);
    nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
    mServer = static_cast<nsImapIncomingServer*>(imap.get());
    service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
    nsCOMPtr<nsIMsgFolder> root;
    server->GetRootFolder(getter_AddRefs(root));
    nsRefPtr<TestStop> discovered = new TestStop();
    ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, discovered, nullptr, nullptr));
    ASSERT_EQ(NS_OK, WaitForEnd(discovered));
    mInbox = nsImapMailFolder::FindOnServer(server, "INBOX");
    mArchive = nsImapMailFolder::FindOnServer(server, "Archive");
    ASSERT_TRUE(mInbox && mArchive);
    Select(mInbox);
    Select(mArchive);
    window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
    ASSERT_TRUE(window);
    copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
    ASSERT_TRUE(copier);
    TW_FreezeClock();
  }
  void TearDown() override {
    if (TW_ClockFrozen()) {
      TW_AdvanceClock(1000);  // a timer still armed lets its folder go
      TW_ThawClock();
    }
    if (mServer) {
      mServer->CloseCachedConnections();
      for (int i = 0; i < 500 && mServer->CountConnections(); ++i)
        if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
    }
    mInbox = mArchive = nullptr;
    window = nullptr;
    nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    if (am && mAccount) am->RemoveAccount(mAccount);
    mAccount = nullptr;
    mServer = nullptr;
    dc.reset();
  }
  void Select(nsImapMailFolder* aFolder) {
    nsRefPtr<TestStop> selected = new TestStop();
    ASSERT_EQ(NS_OK, service->SelectFolder(Here(), aFolder, selected, nullptr, nullptr));
    ASSERT_EQ(NS_OK, WaitForEnd(selected));
  }
  nsCOMPtr<nsIMsgDatabase> Db(nsImapMailFolder* aFolder) {
    nsCOMPtr<nsIMsgDatabase> db;
    aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    return db;
  }
  nsCOMPtr<nsIArray> Headers(nsImapMailFolder* aFolder, std::vector<nsMsgKey> aKeys) {
    nsCOMPtr<nsIMsgDatabase> db = Db(aFolder);
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    for (nsMsgKey key : aKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (db) db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      EXPECT_TRUE(hdr) << key;
      if (hdr) array->AppendElement(hdr, PR_FALSE);
    }
    return array.get();
  }
  // "uid subject" of a box's messages on the server (undeleted only when
  // asked), in UID order.
  std::string ServerRows(const char* aBox, bool aUndeleted = false) {
    std::string text;
    dc->Doveadm({"fetch", "-u", "ann", "uid hdr.subject", "mailbox", aBox, aUndeleted ? "undeleted" : "all"}, &text);
    std::string out, uid;
    for (size_t pos = 0; pos < text.size();) {
      size_t end = text.find('\n', pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      if (line.rfind("uid: ", 0) == 0) uid = line.substr(5);
      if (line.rfind("hdr.subject: ", 0) == 0) out += (out.empty() ? "" : "; ") + uid + " " + line.substr(13);
    }
    return out;
  }
  // Runs events for a while without moving the test clock.
  void Spin(int aMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(aMs);
    while (std::chrono::steady_clock::now() < until)
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  }
  nsresult Copy(std::vector<nsMsgKey> aKeys, bool aMove, TestStop* aStop) {
    return copier->CopyMessages(mInbox, Headers(mInbox, aKeys), mArchive, aMove, aStop, window, PR_TRUE);
  }
  bool Queued(nsImapMailFolder* aFolder, nsMsgKey aKey, uint32_t aKind) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    nsCOMPtr<nsIMsgDatabase> db = Db(aFolder);
    if (db) db->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
    uint32_t kinds = 0;
    if (op) op->GetOperation(&kinds);
    return kinds & aKind;
  }

  std::unique_ptr<DovecotServer> dc;
  nsRefPtr<nsImapIncomingServer> mServer;
  nsCOMPtr<nsIMsgAccount> mAccount;
  nsCOMPtr<nsIImapService> service;
  nsCOMPtr<nsIMsgCopyService> copier;
  nsCOMPtr<nsIMsgWindow> window;
  nsRefPtr<nsImapMailFolder> mInbox, mArchive;
  uint32_t mQuotaKiB = 0;
  int mMessages = 4;
  std::string mBody = "body";
};

class PseudoCopyDovecotQuota : public PseudoCopyDovecot {
 protected:
  void SetUp() override {
    mQuotaKiB = 8;
    mMessages = 1;
    mBody = std::string(5000, 'x');
    PseudoCopyDovecot::SetUp();
  }
};

}  // namespace

// Each row one copy or move of one message under a delete model: at once
// the destination shows it under a pseudo key and the source as the model
// says, while the server has nothing yet; when the timer fires the server
// holds the copy and the summary has its real UID.
TEST_F(PseudoCopyDovecot, CopyAndMoveOnTheTestClock) {
  struct Row {
    nsMsgKey key;
    bool move;
    int32_t model;
    const char* sourceBefore;  // the source's row for the key before the playback
    const char* sourceAfter;
    bool serverSourceKept;  // undeleted on the server afterwards
  };
  const Row rows[] = {
      {1, false, 1, "1 m1", "1 m1", true},
      {2, true, 1, "", "", false},
      {3, true, 0, "3 m3 deleted", "3 m3 deleted", false},
      {4, true, 2, "", "", false},
  };
  std::string archive;
  for (const Row& r : rows) {
    SCOPED_TRACE("key " + std::to_string(r.key) + (r.move ? " move" : " copy") + " model " +
                 std::to_string(r.model));
    mServer->SetDeleteModel(r.model);
    const std::string subject = "m" + std::to_string(r.key);
    auto rowOf = [&](const std::string& aRows) {
      std::string key = std::to_string(r.key) + " ";
      for (size_t pos = 0; pos < aRows.size();) {
        size_t end = aRows.find("; ", pos);
        if (end == std::string::npos) end = aRows.size();
        std::string one = aRows.substr(pos, end - pos);
        if (one.rfind(key, 0) == 0) return one;
        pos = end + 2;
      }
      return std::string();
    };
    nsRefPtr<TestStop> stop = new TestStop();
    ASSERT_EQ(NS_OK, Copy({r.key}, r.move, stop));
    EXPECT_EQ(archive + (archive.empty() ? "" : "; ") + "pseudo " + subject, Rows(mArchive));
    EXPECT_EQ(r.sourceBefore, rowOf(Rows(mInbox)));
    Spin(300);
    EXPECT_FALSE(stop->stopped);
    EXPECT_EQ(std::string::npos, ServerRows("Archive").find(subject)) << ServerRows("Archive");
    ASSERT_TRUE(TW_AdvanceClock(499));
    Spin(100);
    EXPECT_FALSE(stop->stopped);
    EXPECT_EQ(std::string::npos, ServerRows("Archive").find(subject)) << ServerRows("Archive");
    ASSERT_TRUE(TW_AdvanceClock(1));
    EXPECT_EQ(NS_OK, WaitForEnd(stop));
    EXPECT_EQ(1, stop->stops);
    // The server's copy under its UID, in the summary under the same one.
    std::string server = ServerRows("Archive");
    size_t at = server.find(" " + subject);
    ASSERT_NE(std::string::npos, at) << server;
    std::string uid = server.substr(server.rfind("; ", at) == std::string::npos ? 0 : server.rfind("; ", at) + 2);
    uid = uid.substr(0, uid.find(' '));
    archive += (archive.empty() ? "" : "; ") + uid + " " + subject;
    EXPECT_EQ(archive, Rows(mArchive));
    EXPECT_EQ(r.sourceAfter, rowOf(Rows(mInbox)));
    EXPECT_EQ(r.serverSourceKept, ServerRows("INBOX", true).find(subject) != std::string::npos)
        << ServerRows("INBOX", true);
    EXPECT_FALSE(Queued(mInbox, r.key, nsMsgOfflineImapOperationType::kMsgMoved |
                                           nsMsgOfflineImapOperationType::kMsgCopy));
    // A header download finds nothing new to add.
    Select(mArchive);
    EXPECT_EQ(archive, Rows(mArchive));
  }
}

// A message held offline in the source is readable offline in the
// destination at once, and still once its pseudo header became the real one.
TEST_F(PseudoCopyDovecot, OfflineTextGoesAlong) {
  ASSERT_EQ(NS_OK, mInbox->DownloadMessagesForOffline(Headers(mInbox, {1}), window));
  auto offline = [&](nsImapMailFolder* aFolder, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    nsCOMPtr<nsIMsgDatabase> db = Db(aFolder);
    if (db) db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    uint32_t flags = 0;
    if (hdr) hdr->GetFlags(&flags);
    return bool(flags & nsMsgMessageFlags::Offline);
  };
  auto text = [&](nsImapMailFolder* aFolder, nsMsgKey aKey) {
    uint32_t offset = 0, size = 0;
    nsCOMPtr<nsIInputStream> in;
    if (NS_FAILED(aFolder->GetOfflineFileStream(aKey, &offset, &size, getter_AddRefs(in))) || !in)
      return std::string();
    std::string out(size, '\0');
    uint32_t got = 0;
    in->Read(out.data(), size, &got);
    in->Close();
    out.resize(got);
    return out;
  };
  for (int i = 0; i < 3000 && !offline(mInbox, 1); ++i) Spin(10);
  ASSERT_TRUE(offline(mInbox, 1));
  const std::string original = text(mInbox, 1);
  ASSERT_NE(std::string::npos, original.find("Subject: m1")) << original;
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({1}, false, stop));
  nsMsgKeyArray keys;
  Db(mArchive)->ListAllKeys(&keys);
  ASSERT_EQ(1u, keys.size());
  ASSERT_GE(keys[0], kPseudoFloor);
  EXPECT_TRUE(offline(mArchive, keys[0]));
  EXPECT_EQ(original, text(mArchive, keys[0]));
  ASSERT_TRUE(TW_AdvanceClock(500));
  ASSERT_EQ(NS_OK, WaitForEnd(stop));
  EXPECT_EQ("1 m1", Rows(mArchive));
  EXPECT_TRUE(offline(mArchive, 1));
  EXPECT_EQ(original, text(mArchive, 1));
}

// Undone before the timer fires: the source has its message again, the
// destination loses the pseudo header, and the server never hears of it.
TEST_F(PseudoCopyDovecot, UndoBeforeThePlayback) {
  mServer->SetDeleteModel(1);
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({2}, true, stop));
  EXPECT_EQ("pseudo m2", Rows(mArchive));
  EXPECT_EQ("1 m1; 3 m3; 4 m4", Rows(mInbox));
  nsCOMPtr<nsITransactionManager> manager;
  window->GetTransactionManager(getter_AddRefs(manager));
  ASSERT_TRUE(manager);
  ASSERT_EQ(NS_OK, manager->UndoTransaction());
  EXPECT_EQ("", Rows(mArchive));
  EXPECT_EQ("1 m1; 2 m2; 3 m3; 4 m4", Rows(mInbox));
  EXPECT_FALSE(Queued(mInbox, 2, nsMsgOfflineImapOperationType::kMsgMoved));
  EXPECT_TRUE(stop->stopped);
  EXPECT_EQ(NS_OK, stop->status);
  ASSERT_TRUE(TW_AdvanceClock(500));
  Spin(300);
  EXPECT_EQ("", ServerRows("Archive"));
  EXPECT_EQ("1 m1; 2 m2; 3 m3; 4 m4", ServerRows("INBOX", true));
  EXPECT_EQ(1, stop->stops);

  // Redone, it is queued again and played when the timer fires.
  ASSERT_EQ(NS_OK, manager->RedoTransaction());
  EXPECT_EQ("pseudo m2", Rows(mArchive));
  EXPECT_EQ("1 m1; 3 m3; 4 m4", Rows(mInbox));
  ASSERT_TRUE(TW_AdvanceClock(500));
  for (int i = 0; i < 3000 && Rows(mArchive).find("pseudo") != std::string::npos; ++i) Spin(10);
  EXPECT_EQ("1 m2", ServerRows("Archive"));
  EXPECT_EQ("1 m2", Rows(mArchive));
  EXPECT_EQ("1 m1; 3 m3; 4 m4", ServerRows("INBOX", true));
}

// Undone after the playback: the online undo, which copies the message
// back before the moved copy goes (its source was expunged).
TEST_F(PseudoCopyDovecot, UndoAfterThePlayback) {
  mServer->SetDeleteModel(2);
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({1}, true, stop));
  ASSERT_TRUE(TW_AdvanceClock(500));
  ASSERT_EQ(NS_OK, WaitForEnd(stop));
  EXPECT_EQ("1 m1", Rows(mArchive));
  nsCOMPtr<nsITransactionManager> manager;
  window->GetTransactionManager(getter_AddRefs(manager));
  ASSERT_TRUE(manager);
  ASSERT_EQ(NS_OK, manager->UndoTransaction());
  for (int i = 0; i < 3000 && ServerRows("INBOX", true).find("m1") == std::string::npos; ++i) Spin(10);
  for (int i = 0; i < 3000 && ServerRows("Archive", true).find("m1") != std::string::npos; ++i) Spin(10);
  EXPECT_NE(std::string::npos, ServerRows("INBOX", true).find("m1")) << ServerRows("INBOX", true);
  EXPECT_EQ("", ServerRows("Archive", true));
}

// Undone while the server works on it: the undo waits for the playback's
// end, then copies the message back before the moved copy goes.
TEST_F(PseudoCopyDovecot, UndoDuringThePlayback) {
  mServer->SetDeleteModel(1);
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({3}, true, stop));
  ASSERT_TRUE(TW_AdvanceClock(500));  // the playback's COPY is on its way
  nsCOMPtr<nsITransactionManager> manager;
  window->GetTransactionManager(getter_AddRefs(manager));
  ASSERT_TRUE(manager);
  ASSERT_EQ(NS_OK, manager->UndoTransaction());
  EXPECT_FALSE(stop->stopped);
  EXPECT_EQ(NS_OK, WaitForEnd(stop));
  for (int i = 0; i < 3000 && ServerRows("Archive", true) != ""; ++i) Spin(10);
  EXPECT_EQ("", ServerRows("Archive", true));
  EXPECT_EQ("1 m1; 2 m2; 4 m4; 5 m3", ServerRows("INBOX", true));
}

// A copy the server refuses ([OVERQUOTA]): the message stays in its
// source, the pseudo header goes, the move stays queued, the copy service
// hears the failure once.
TEST_F(PseudoCopyDovecotQuota, RefusedMoveKeepsTheSource) {
  mServer->SetDeleteModel(1);
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({1}, true, stop));
  EXPECT_EQ("pseudo m1", Rows(mArchive));
  EXPECT_EQ("", Rows(mInbox));
  ASSERT_TRUE(TW_AdvanceClock(500));
  nsresult status = WaitForEnd(stop);
  EXPECT_TRUE(NS_FAILED(status)) << std::hex << unsigned(status);
  Spin(200);
  EXPECT_EQ(1, stop->stops);
  EXPECT_EQ("1 m1", Rows(mInbox));
  EXPECT_EQ("", Rows(mArchive));
  EXPECT_EQ("1 m1", ServerRows("INBOX", true));
  EXPECT_EQ("", ServerRows("Archive"));
  EXPECT_TRUE(Queued(mInbox, 1, nsMsgOfflineImapOperationType::kMsgMoved));
  // The next header download keeps the row.
  Select(mInbox);
  EXPECT_EQ("1 m1", Rows(mInbox));
  PRBool queued = PR_FALSE;
  mInbox->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
  EXPECT_TRUE(queued);
}

// The imap-ops driver's copy and move take this road: each OP's line comes
// once its playback ended, the listing shows the copies under their real
// UIDs, and an undo of the move brings the message back to the Inbox.
TEST_F(PseudoCopyDovecot, DriverCopyMoveAndUndo) {
  const std::string dir = std::string(TW_TestProfileDir()) + "/imap-ops-pseudo";
  std::filesystem::create_directories(dir);
  std::ofstream(dir + "/pw") << "pw\n";
  std::vector<std::string> argv = {TW_IMAP_OPS, "--profile", dir + "/profile", "--host", "127.0.0.1", "--port",
                                   std::to_string(dc->ImapPort()), "--user", "ann", "--password-file", dir + "/pw",
                                   "--delete-model", "1", "copy:INBOX:1:Archive", "move:INBOX:2:Archive", "undo"};
  twtools::RunOptions o;
  o.timeoutSeconds = 120;
  auto r = twtools::Run(argv, o);
  ASSERT_EQ(0, r.status) << r.err << r.out;
  EXPECT_EQ(0u, r.out.find("op\t1\tcopy\t0x00000000\nop\t2\tmove\t0x00000000\nop\t3\tundo\t0x00000000\n")) << r.out;
  EXPECT_NE(std::string::npos, r.out.find("msg\tArchive\t1\t")) << r.out;
  EXPECT_EQ(std::string::npos, r.out.find("\t42949")) << r.out;  // no pseudo key listed
  EXPECT_EQ("1 m1; 3 m3; 4 m4; 5 m2", ServerRows("INBOX", true));
  EXPECT_EQ("1 m1", ServerRows("Archive", true));
}

namespace {

// A header fetch answer for UIDs 1..n with subjects m1..mn.
std::string HeaderFetch(int aFrom, int aTo, const std::string& aTag) {
  std::string out;
  for (int i = aFrom; i <= aTo; ++i) {
    std::string hdr = "From: b@example.org\r\nSubject: m" + std::to_string(i) + "\r\nMessage-ID: <m" +
                      std::to_string(i) + "@example.org>\r\n\r\n";
    out += "* " + std::to_string(i) + " FETCH (UID " + std::to_string(i) + " RFC822.SIZE 70 FLAGS () " +
           "BODY[HEADER.FIELDS (FROM TO CC SUBJECT DATE MESSAGE-ID PRIORITY X-PRIORITY REFERENCES NEWSGROUPS " +
           "IN-REPLY-TO CONTENT-TYPE)] {" + std::to_string(hdr.size()) + "}\r\n" + hdr + ")\r\n";
  }
  return out + aTag + " OK Fetch completed";
}

const char* const kHeaderFields =
    " (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (From To Cc Subject Date Message-ID Priority X-Priority "
    "References Newsgroups In-Reply-To Content-Type)])";

const char* const kSelectInbox2 =
    "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 2 EXISTS\r\n* 0 RECENT\r\n"
    "* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 3] ok\r\n";

// A server without UIDPLUS: the greeting and the login.
std::vector<std::string> Login() {
  return {"S: * OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] ready", "C: 1 authenticate plain", "S: +", "C: credentials",
          "S: 1 OK [CAPABILITY IMAP4rev1 AUTH=PLAIN] logged in"};
}

// The first connection's discovery and the selects of both folders, INBOX
// holding m1 and m2, Archive empty.
std::vector<std::string> Opening() {
  std::vector<std::string> script = Login();
  for (const std::string& step : std::vector<std::string>{
           "C: 2 lsub \"\" \"*\"", "S: 2 OK done", "C: 3 list \"\" \"*\"",
           "S: * LIST (\\HasNoChildren) \"/\" Archive\r\n* LIST (\\HasNoChildren) \"/\" INBOX\r\n3 OK done",
           "C: 4 list \"\" \"INBOX\"", "S: * LIST (\\HasNoChildren) \"/\" INBOX\r\n4 OK done",
           "C: 5 select \"INBOX\"", std::string("S: ") + kSelectInbox2 + "5 OK [READ-WRITE] selected",
           "C: 6 UID fetch 1:* (FLAGS)", "S: * 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n6 OK done",
           std::string("C: 7 UID fetch 1:2") + kHeaderFields, "S: " + HeaderFetch(1, 2, "7"),
           "C: 8 select \"Archive\"",
           "S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 0 EXISTS\r\n* 0 RECENT\r\n"
           "* OK [UIDVALIDITY 9] ok\r\n* OK [UIDNEXT 1] ok\r\n8 OK [READ-WRITE] selected",
           "C: 9 UID fetch 1:* (FLAGS)", "S: 9 OK done"})
    script.push_back(step);
  return script;
}

class PseudoCopyScripted : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterModules();
    TW_FreezeClock();
  }
  void TearDown() override {
    TW_AdvanceClock(1000);
    TW_ThawClock();
  }
};

}  // namespace

// A server without UIDPLUS, one connection at a time: a move that
// succeeds without COPYUID drops the pseudo header for the header download
// that follows, which brings the copy under its UID; a COPYUID of the wrong
// size pairs nothing and the download brings the copy; a refused COPY
// keeps the message in its source. Each row a connection of its own.
TEST_F(PseudoCopyScripted, WithoutUidplusAndRefusals) {
  const std::string selectArchive =
      "S: * FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 1 EXISTS\r\n* 0 RECENT\r\n"
      "* OK [UIDVALIDITY 9] ok\r\n* OK [UIDNEXT 2] ok\r\n";
  const std::string selectInbox1 =
      "* FLAGS (\\Answered \\Flagged \\Deleted \\Seen \\Draft)\r\n* 1 EXISTS\r\n* 0 RECENT\r\n"
      "* OK [UIDVALIDITY 7] ok\r\n* OK [UIDNEXT 3] ok\r\n";
  struct Row {
    const char* name;
    nsMsgKey key;
    bool move;
    std::vector<std::string> script;  // after the login
    bool stored;
    const char* archiveAfter;
    const char* inboxAfter;
  };
  std::vector<Row> rows = {
      {"move without COPYUID", 1, true,
       {"C: 10 select \"INBOX\"", std::string("S: ") + kSelectInbox2 + "10 OK [READ-WRITE] selected",
        "C: 11 uid copy 1 \"Archive\"", "S: 11 OK copied", "C: 12 uid store 1 +FLAGS (\\Deleted \\Seen)",
        "S: * 1 FETCH (UID 1 FLAGS (\\Deleted \\Seen))\r\n12 OK done", "C: 13 expunge",
        "S: * 1 EXPUNGE\r\n13 OK done", "C: 14 close", "S: 14 OK closed", "C: 15 select \"Archive\"",
        selectArchive + "15 OK [READ-WRITE] selected", "C: 16 UID fetch 1:* (FLAGS)",
        "S: * 1 FETCH (UID 1 FLAGS ())\r\n16 OK done", std::string("C: 17 UID fetch 1") + kHeaderFields,
        "S: " + HeaderFetch(1, 1, "17"), "WAIT 300"},
       true, "1 m1", "2 m2"},
      {"copy with a COPYUID of two", 2, false,
       {"C: 2 select \"INBOX\"", "S: " + selectInbox1 + "2 OK [READ-WRITE] selected", "C: 3 uid copy 2 \"Archive\"",
        "S: 3 OK [COPYUID 9 2 5:6] copied", "C: 4 select \"Archive\"",
        "S: * FLAGS (\\Seen)\r\n* 2 EXISTS\r\n* OK [UIDVALIDITY 9] ok\r\n* OK [UIDNEXT 3] ok\r\n4 OK selected",
        "C: 5 UID fetch 1:* (FLAGS)", "S: * 1 FETCH (UID 1 FLAGS ())\r\n* 2 FETCH (UID 2 FLAGS ())\r\n5 OK done",
        std::string("C: 6 UID fetch 2") + kHeaderFields, "S: " + HeaderFetch(2, 2, "6"), "WAIT 300"},
       true, "1 m1; 2 m2", "2 m2"},
      {"move refused", 2, true,
       {"C: 2 select \"INBOX\"", "S: " + selectInbox1 + "2 OK [READ-WRITE] selected", "C: 3 uid copy 2 \"Archive\"",
        "S: 3 NO [TRYCREATE] no such mailbox", "WAIT 300"},
       false, "1 m1; 2 m2", "2 m2"},
  };
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  ASSERT_TRUE(am);
  nsCOMPtr<nsIMsgIncomingServer> server;
  am->CreateIncomingServer(nsCString("row"), nsCString("127.0.0.1"), nsCString("imap"), getter_AddRefs(server));
  ASSERT_TRUE(server);
  nsCOMPtr<nsIMsgAccount> account;
  am->CreateAccount(getter_AddRefs(account));
  account->SetIncomingServer(server);
  server->SetSocketType(0);
  server->SetPassword(nsCString("pw"));
  server->SetIntValue("spamLevel", 0);
  server->SetIntValue("max_cached_connections", 1);
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  nsRefPtr<nsImapIncomingServer> imapServer = static_cast<nsImapIncomingServer*>(imap.get());
  imapServer->SetDeleteModel(1);
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
  nsCOMPtr<nsIMsgWindow> window = do_CreateInstance(NS_MSGWINDOW_CONTRACTID);
  nsCOMPtr<nsIMsgCopyService> copier = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID);
  nsRefPtr<nsImapMailFolder> inbox, archive;
  bool first = true;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> script = first ? Opening() : Login();
    for (const std::string& step : r.script) script.push_back(step);
    script.push_back("X");
    ScriptedServer srv(script);
    server->SetIntValue("port", srv.Port());
    if (first) {
      nsCOMPtr<nsIMsgFolder> root;
      server->GetRootFolder(getter_AddRefs(root));
      nsRefPtr<TestStop> discovered = new TestStop();
      ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, discovered, nullptr, nullptr));
      ASSERT_EQ(NS_OK, WaitForEnd(discovered, 20));
      inbox = nsImapMailFolder::FindOnServer(server, "INBOX");
      archive = nsImapMailFolder::FindOnServer(server, "Archive");
      ASSERT_TRUE(inbox && archive);
      for (nsImapMailFolder* folder : {inbox.get(), archive.get()}) {
        nsRefPtr<TestStop> selected = new TestStop();
        ASSERT_EQ(NS_OK, service->SelectFolder(Here(), folder, selected, nullptr, nullptr));
        ASSERT_EQ(NS_OK, WaitForEnd(selected, 20));
      }
      ASSERT_EQ("1 m1; 2 m2", Rows(inbox));
    }
    first = false;
    const std::string archiveBefore = Rows(archive);
    nsCOMPtr<nsIMsgDatabase> inboxDb;
    inbox->GetMsgDatabase(nullptr, getter_AddRefs(inboxDb));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    inboxDb->GetMsgHdrForKey(r.key, getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
    messages->AppendElement(hdr, PR_FALSE);
    nsRefPtr<TestStop> stop = new TestStop();
    ASSERT_EQ(NS_OK, copier->CopyMessages(inbox, messages, archive, r.move, stop, window, PR_TRUE));
    EXPECT_EQ(archiveBefore + (archiveBefore.empty() ? "" : "; ") + "pseudo m" + std::to_string(r.key),
              Rows(archive));
    ASSERT_TRUE(TW_AdvanceClock(500));
    nsresult status = WaitForEnd(stop, 20);
    EXPECT_EQ(r.stored, NS_SUCCEEDED(status)) << std::hex << unsigned(status);
    // What the download after it brings, before the server hangs up.
    for (int i = 0; i < 2000 && Rows(archive) != r.archiveAfter; ++i)
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
    EXPECT_EQ(r.archiveAfter, Rows(archive));
    EXPECT_EQ(r.inboxAfter, Rows(inbox));
    EXPECT_EQ(1, stop->stops);
    EXPECT_TRUE(srv.Wait(20000));
    for (const std::string& m : srv.Mismatches())
      if (m.find("credentials") == std::string::npos) ADD_FAILURE() << m;
    imapServer->CloseCachedConnections();
    for (int i = 0; i < 500 && imapServer->CountConnections(); ++i)
      if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  }
  inbox = archive = nullptr;
  am->RemoveAccount(account);
}

namespace {

void SetOffline(bool aOffline) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  io->SetOffline(aOffline ? PR_TRUE : PR_FALSE);
}

}  // namespace

// A message moved back to the folder a still-queued move took it from: the
// earlier move is taken back instead of a second one queued, so the
// message shows under its own UID again, nothing is left queued in either
// folder and the server never hears of either move. Rows: online before
// the timer fires under each delete model, and offline.
TEST_F(PseudoCopyDovecot, MoveBackCancelsTheQueuedMove) {
  struct Row {
    const char* name;
    int32_t model;
    bool offline;
    nsMsgKey key;
  };
  const Row rows[] = {{"online, model 1", 1, false, 2}, {"online, model 0", 0, false, 3},
                      {"online, model 2", 2, false, 4}, {"offline, model 1", 1, true, 1}};
  const std::string all = "1 m1; 2 m2; 3 m3; 4 m4";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    mServer->SetDeleteModel(r.model);
    if (r.offline) SetOffline(true);
    nsRefPtr<TestStop> there = new TestStop();
    ASSERT_EQ(NS_OK, Copy({r.key}, true, there));
    nsMsgKeyArray shown;
    Db(mArchive)->ListAllKeys(&shown);
    ASSERT_EQ(1u, shown.size());
    ASSERT_GE(shown[0], kPseudoFloor);
    ASSERT_TRUE(Queued(mInbox, r.key, nsMsgOfflineImapOperationType::kMsgMoved));
    nsRefPtr<TestStop> back = new TestStop();
    ASSERT_EQ(NS_OK, copier->CopyMessages(mArchive, Headers(mArchive, {shown[0]}), mInbox, PR_TRUE, back, window,
                                          PR_TRUE));
    EXPECT_EQ(NS_OK, WaitForEnd(back, 5));
    EXPECT_EQ(all, Rows(mInbox));
    EXPECT_EQ("", Rows(mArchive));
    EXPECT_FALSE(Queued(mInbox, r.key, ~0u));
    EXPECT_FALSE(Queued(mArchive, shown[0], ~0u));
    PRBool queued = PR_TRUE;
    mArchive->GetFlag(nsMsgFolderFlags::OfflineEvents, &queued);
    EXPECT_FALSE(queued);
    if (r.offline) {
      SetOffline(false);
      EXPECT_EQ(NS_OK, WaitForEnd(there, 5));
      nsRefPtr<TestStop> played = new TestStop();
      nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(window, played, mInbox);
      sync->ProcessNextOperation();
      EXPECT_EQ(NS_OK, WaitForEnd(played));
    } else {
      // The first move's copy service hears its end once, at once: its
      // one message has nothing left to play.
      EXPECT_EQ(NS_OK, WaitForEnd(there, 5));
      ASSERT_TRUE(TW_AdvanceClock(500));
      Spin(300);
    }
    EXPECT_EQ(1, there->stops);
    EXPECT_EQ(1, back->stops);
    EXPECT_EQ(all, ServerRows("INBOX", true));
    EXPECT_EQ("", ServerRows("Archive"));
    Select(mInbox);
    EXPECT_EQ(all, Rows(mInbox));
  }
}

// A queued move carries the message's server flags: read, replied, marked
// and forwarded as \Seen, \Answered, \Flagged and $Forwarded, nothing else.
TEST_F(PseudoCopyDovecot, QueuedMoveCarriesTheServerFlags) {
  struct Row {
    nsMsgKey key;
    uint32_t msgFlags;
    uint16_t imapFlags;
  };
  const Row rows[] = {
      {1, 0, 0},
      {2, nsMsgMessageFlags::Read | nsMsgMessageFlags::Marked, 0x1 | 0x4},
      {3, nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded | nsMsgMessageFlags::MDNReportSent, 0x2 | 0x40},
  };
  mServer->SetDeleteModel(0);
  for (const Row& r : rows) {
    SCOPED_TRACE(r.key);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    Db(mInbox)->GetMsgHdrForKey(r.key, getter_AddRefs(hdr));
    ASSERT_TRUE(hdr);
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    hdr->SetFlags(flags | r.msgFlags);
    nsRefPtr<TestStop> stop = new TestStop();
    ASSERT_EQ(NS_OK, Copy({r.key}, true, stop));
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    Db(mInbox)->GetOfflineOpForKey(r.key, PR_FALSE, getter_AddRefs(op));
    ASSERT_TRUE(op);
    uint16_t carried = 0xFFFF;
    op->GetNewFlags(&carried);
    EXPECT_EQ(r.imapFlags, carried);
    ASSERT_TRUE(TW_AdvanceClock(500));
    EXPECT_EQ(NS_OK, WaitForEnd(stop));
  }
}

// The moved-or-copied notification is sent once per copy, when it shows,
// with the source's headers and the destination; the playback adds none.
// The destination becomes a recent folder, unless it is the Junk folder.
TEST_F(PseudoCopyDovecot, NotifiedOnceAndRecentFolder) {
  ASSERT_EQ(0, dc->Doveadm({"mailbox", "create", "-u", "ann", "Junk"}));
  nsCOMPtr<nsIMsgIncomingServer> server;
  mInbox->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIMsgFolder> root;
  server->GetRootFolder(getter_AddRefs(root));
  nsRefPtr<TestStop> discovered = new TestStop();
  ASSERT_EQ(NS_OK, service->DiscoverAllFolders(Here(), root, discovered, nullptr, nullptr));
  ASSERT_EQ(NS_OK, WaitForEnd(discovered));
  nsRefPtr<nsImapMailFolder> junk = nsImapMailFolder::FindOnServer(server, "Junk");
  ASSERT_TRUE(junk);
  Select(junk);
  junk->SetFlag(nsMsgFolderFlags::Junk);
  nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
  ASSERT_TRUE(notifier);
  nsRefPtr<MoveCopyHeard> heard = new MoveCopyHeard();
  ASSERT_EQ(NS_OK, notifier->AddListener(heard, nsIMsgFolderListenerFlags::itemMoveCopyCompleted));
  // The folders have their rows in the folder cache, as after a start-up.
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgFolderCache> cache;
  ASSERT_EQ(NS_OK, am->GetFolderCache(getter_AddRefs(cache)));
  ASSERT_EQ(NS_OK, mArchive->WriteToFolderCache(cache, PR_FALSE));
  ASSERT_EQ(NS_OK, junk->WriteToFolderCache(cache, PR_FALSE));
  auto mru = [](nsIMsgFolder* aFolder) {
    nsCString text;
    aFolder->GetStringProperty("MRUTime", text);
    return std::string(text.get());
  };
  mServer->SetDeleteModel(1);
  ASSERT_EQ("", mru(mArchive));
  nsRefPtr<TestStop> copied = new TestStop();
  ASSERT_EQ(NS_OK, Copy({1, 2}, false, copied));
  EXPECT_EQ(std::vector<std::string>{"copy 2 Archive"}, heard->heard);
  const std::string stamp = mru(mArchive);
  EXPECT_FALSE(stamp.empty());
  EXPECT_EQ(std::string::npos, stamp.find_first_not_of("0123456789")) << stamp;
  ASSERT_TRUE(TW_AdvanceClock(500));
  EXPECT_EQ(NS_OK, WaitForEnd(copied));
  nsRefPtr<TestStop> moved = new TestStop();
  ASSERT_EQ(NS_OK, copier->CopyMessages(mInbox, Headers(mInbox, {3}), junk, PR_TRUE, moved, window, PR_TRUE));
  ASSERT_TRUE(TW_AdvanceClock(500));
  EXPECT_EQ(NS_OK, WaitForEnd(moved));
  Spin(200);
  EXPECT_EQ((std::vector<std::string>{"copy 2 Archive", "move 1 Junk"}), heard->heard);
  EXPECT_EQ("", mru(junk));
  notifier->RemoveListener(heard);
  junk = nullptr;
}

// The account closes (the program quits) while a move waits for its timer:
// the timer stops and the folder lets go of itself, the copy service hears
// the copy ended unfinished, nothing reaches the server from the closed
// folder, and the move stays queued in the summary, with its placeholder in
// the destination, for the next playback.
TEST_F(PseudoCopyDovecot, ClosedWithTheTimerArmed) {
  mServer->SetDeleteModel(1);
  nsRefPtr<TestStop> stop = new TestStop();
  ASSERT_EQ(NS_OK, Copy({2}, true, stop));
  nsCOMPtr<nsILocalFile> inboxPath, archivePath;
  mInbox->GetFilePath(getter_AddRefs(inboxPath));
  mArchive->GetFilePath(getter_AddRefs(archivePath));
  ASSERT_TRUE(inboxPath && archivePath);
  nsCOMPtr<nsIMsgFolder> root;
  mInbox->GetRootFolder(getter_AddRefs(root));
  ASSERT_TRUE(root);
  // As the account manager closes an account: the server, then its folders.
  mServer->Shutdown();
  for (int i = 0; i < 500 && mServer->CountConnections(); ++i)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(10));
  root->Shutdown(PR_TRUE);
  root = nullptr;
  mInbox = mArchive = nullptr;
  EXPECT_EQ(1, stop->stops);
  EXPECT_EQ(NS_ERROR_ABORT, stop->status);
  ASSERT_TRUE(TW_AdvanceClock(1000));
  Spin(300);
  EXPECT_EQ(1, stop->stops);
  EXPECT_EQ("1 m1; 2 m2; 3 m3; 4 m4", ServerRows("INBOX", true));
  EXPECT_EQ("", ServerRows("Archive"));
  nsCOMPtr<nsIMsgDBService> dbs = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
  ASSERT_TRUE(dbs);
  nsCOMPtr<nsIMsgDatabase> inboxDb, archiveDb;
  ASSERT_EQ(NS_OK, dbs->OpenMailDBFromFile(inboxPath, PR_FALSE, PR_TRUE, getter_AddRefs(inboxDb)));
  ASSERT_EQ(NS_OK, dbs->OpenMailDBFromFile(archivePath, PR_FALSE, PR_TRUE, getter_AddRefs(archiveDb)));
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  inboxDb->GetOfflineOpForKey(2, PR_FALSE, getter_AddRefs(op));
  uint32_t kinds = 0;
  if (op) op->GetOperation(&kinds);
  EXPECT_TRUE(kinds & nsMsgOfflineImapOperationType::kMsgMoved);
  nsMsgKeyArray placeholders;
  archiveDb->ListAllOfflineOpIds(&placeholders);
  ASSERT_EQ(1u, placeholders.size());
  EXPECT_GE(placeholders[0], kPseudoFloor);
  op = nullptr;
  inboxDb->Close(PR_FALSE);
  archiveDb->Close(PR_FALSE);
}
