// The "none" server of Local Folders: the default mailboxes of a fresh
// directory, their flags and modes, and fetching for deferred accounts.
#include "nsIMsgAccount.h"
#include "nsINoIncomingServer.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "test_local_delete_utils.h"

using namespace lftest;

namespace {

// Adds helpers for deferral and folder flags to the shared local folder fixture. What discovery
// finds or creates depends on the accounts and files present, so a test sets these up before it
// looks for the folders they affect.
class NoneServerTest : public LocalFolderTest {
 protected:
  // Gives this server an account and defers another server's mail to it.
  // Deferral is the other server's preference alone, whatever its type.
  void DeferAnotherServer(const char* aHostPrefix) {
    // The server needs an account of its own, because deferral names its target by account key. A
    // failed ASSERT leaves only this helper, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
    // to stop as well.
    nsCOMPtr<nsIMsgAccount> account;
    ASSERT_EQ(NS_OK, am->CreateAccount(getter_AddRefs(account)));
    ASSERT_EQ(NS_OK, account->SetIncomingServer(server));
    nsCString accountKey;
    account->GetKey(accountKey);
    nsCOMPtr<nsIMsgIncomingServer> other;
    ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("user"), nsCString((aHostPrefix + host).c_str()),
                                              NS_LITERAL_CSTRING("none"), getter_AddRefs(other)));
    // This one preference makes the link. The other server has type "none", which
    // GetNewMailNeedsAPop3DeferredServer relies on.
    ASSERT_EQ(NS_OK, other->SetCharValue("deferred_to_account", accountKey));
  }
  // A folder that is not found gives 0, so a comparison with an expected flag fails instead of
  // crashing on a null folder.
  uint32_t FlagsOf(const char* aName) {
    nsCOMPtr<nsIMsgFolder> folder = Discover(aName);
    uint32_t flags = 0;
    if (folder) folder->GetFlags(&flags);
    return flags;
  }
};

}  // namespace

TEST_F(NoneServerTest, FreshDirectoryGetsTrashAndUnsentOwnerOnly) {
  EXPECT_EQ((std::set<std::string>{"Trash", "Unsent Messages"}), ChildNames(root));
  EXPECT_EQ(0700u, ModeOf(dir));
  EXPECT_EQ(0600u, ModeOf(dir + "/Trash"));
  EXPECT_EQ(0600u, ModeOf(dir + "/Unsent Messages"));
  EXPECT_FALSE(Exists(dir + "/Inbox"));
  EXPECT_FALSE(Exists(dir + "/Sent"));
  // The mask keeps bits 0x100 to 0x1000, 0x400000 and 0x40000000. Equality with 0x100 therefore
  // demands that bit and rules out the other six, while flags outside the mask may take any value.
  EXPECT_EQ(0x100u, FlagsOf("Trash") & 0x40401F00);
  EXPECT_EQ(0x800u, FlagsOf("Unsent Messages") & 0x40401F00);
}

TEST_F(NoneServerTest, SecondDiscoveryOverwritesNothing) {
  // The first discovery has to be over before Trash is filled, or the later listing would not be a
  // second one.
  ASSERT_EQ(2u, ChildNames(root).size());
  WriteFile(dir + "/Trash", kThreeMessages);
  FileMark mark = Mark(dir + "/Trash");
  // Shutting down with the children makes root forget its folders, so the next listing goes back
  // to the directory.
  root->Shutdown(PR_TRUE);
  EXPECT_EQ((std::set<std::string>{"Trash", "Unsent Messages"}), ChildNames(root));
  EXPECT_TRUE(mark == Mark(dir + "/Trash"));
}

TEST_F(NoneServerTest, DeferredAccountBringsInbox) {
  // The deferral must be in place before root first lists its children, since it decides whether
  // an Inbox is among the defaults.
  ASSERT_NO_FATAL_FAILURE(DeferAnotherServer("other."));
  PRBool deferredTo = PR_FALSE;
  ASSERT_EQ(NS_OK, server->GetIsDeferredTo(&deferredTo));
  ASSERT_TRUE(deferredTo);
  EXPECT_EQ((std::set<std::string>{"Inbox", "Trash", "Unsent Messages"}), ChildNames(root));
  EXPECT_EQ(0600u, ModeOf(dir + "/Inbox"));
  EXPECT_EQ(0x1000u, FlagsOf("Inbox") & 0x40401F00);
  EXPECT_EQ(0x100u, FlagsOf("Trash") & 0x40401F00);
}

TEST_F(NoneServerTest, GetNewMailWithoutDeferredAccountsEndsAtOnce) {
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
  ASSERT_TRUE(local);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  // Starting from a failure code means that NS_OK below can only come from the stop notification.
  listener->status = NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> url;
  EXPECT_EQ(NS_OK, local->GetNewMail(window, listener, nullptr, getter_AddRefs(url)));
  // No events are processed in between, so the stop arrived before GetNewMail returned. With
  // nothing to fetch there is no URL to hand back either.
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
  EXPECT_FALSE(url);
}

TEST_F(NoneServerTest, CopyDefaultMessagesNeedsArguments) {
  nsCOMPtr<nsINoIncomingServer> none = do_QueryInterface(server);
  ASSERT_TRUE(none);
  // Both arguments missing, then each one missing alone, so a check of just one of them would not
  // pass.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, none->CopyDefaultMessages(nullptr, nullptr));
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, none->CopyDefaultMessages(nullptr, path));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, none->CopyDefaultMessages("Templates", nullptr));
}

TEST_F(NoneServerTest, GetNewMessagesWithAValidInboxAsksTheServer) {
  MakeDir();
  // Without a deferred account a fresh directory gets no Inbox, so the test writes an empty one
  // and has the folders discovered again.
  WriteFile(dir + "/Inbox", "");
  root->Shutdown(PR_TRUE);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  nsCOMPtr<nsIMsgFolder> trash = Discover("Trash");
  ASSERT_TRUE(trash);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  listener->status = NS_ERROR_FAILURE;
  // Asked of any folder of the account, the fetch goes to its inbox.
  EXPECT_EQ(NS_OK, trash->GetNewMessages(window, listener));
  EXPECT_EQ(1, listener->stops);
  EXPECT_EQ(NS_OK, listener->status);
}

TEST_F(NoneServerTest, GetNewMessagesDuringARebuildWaitsForIt) {
  MakeDir();
  // The Inbox holds messages but has no summary yet, so asking it for new mail has to start a
  // rebuild first.
  WriteFile(dir + "/Inbox", kThreeMessages);
  root->Shutdown(PR_TRUE);
  nsCOMPtr<nsIMsgFolder> inbox = Discover("Inbox");
  ASSERT_TRUE(inbox);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  EXPECT_EQ(NS_OK, inbox->GetNewMessages(window, listener));
  // The call succeeds, yet the listener hears nothing. The request is kept as a flag on the
  // folder, to be taken up once parsing is done.
  EXPECT_EQ(0, listener->stops);
  PRBool check = PR_FALSE;
  Local(inbox)->GetCheckForNewMessagesAfterParsing(&check);
  EXPECT_TRUE(check);
  nsCOMPtr<nsIMsgDatabase> db;
  // Waits for the rebuild to finish, so that it is not still running on the folder when the
  // fixture is torn down.
  EXPECT_TRUE(SpinUntil([&] { return NS_SUCCEEDED(Local(inbox)->GetDatabaseWOReparse(getter_AddRefs(db))) && db; },
                        20000));
}

TEST_F(NoneServerTest, PreviewTextComesFromTheMbox) {
  MakeDir();
  WriteFile(dir + "/box", kThreeMessages);
  root->Shutdown(PR_TRUE);
  nsCOMPtr<nsIMsgFolder> box = Discover("box");
  ASSERT_TRUE(box);
  // Previews are stored on message headers, so the summary must be built before there are keys to
  // ask for.
  nsCOMPtr<nsIMsgDatabase> db = RebuildSummary(box, window);
  ASSERT_TRUE(db);
  std::vector<nsMsgKey> keys = Keys(db);
  ASSERT_EQ(3u, keys.size());
  nsCOMPtr<nsIMsgDBHdr> third;
  db->GetMsgHdrForKey(keys[2], getter_AddRefs(third));
  // A preview that is already present must survive the fetch, although the third key is passed
  // along with the others.
  third->SetStringProperty("preview", "kept as it was");
  PRBool async = PR_TRUE;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, box->FetchMsgPreviewText(nullptr, 0, PR_TRUE, nullptr, &async));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, box->FetchMsgPreviewText(keys.data(), 3, PR_TRUE, nullptr, nullptr));
  EXPECT_EQ(NS_OK, box->FetchMsgPreviewText(keys.data(), uint32_t(keys.size()), PR_TRUE, nullptr, &async));
  // A false value says that the previews were stored during the call, so the loop can read them
  // without waiting.
  EXPECT_FALSE(async);
  // The second body is a quoted line only, left out of previews.
  const char* expected[] = {"first body", nullptr, "kept as it was"};
  for (size_t i = 0; i < 3; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(keys[i], getter_AddRefs(hdr));
    char* preview = nullptr;
    hdr->GetStringProperty("preview", &preview);
    std::string text = preview ? preview : "";
    // The property is handed out as an allocated string. It is copied into text first and then
    // freed, and a null result reads as empty.
    NS_Free(preview);
    // A null expectation means that the exact text is left open, and only text from the
    // neighbouring message is ruled out.
    if (expected[i])
      EXPECT_EQ(expected[i], text) << i;
    else
      EXPECT_EQ(std::string::npos, text.find("carol")) << text;  // never the next message
  }
}

// Only a POP3 server can fetch for the accounts deferred here.
TEST_F(NoneServerTest, GetNewMailNeedsAPop3DeferredServer) {
  ASSERT_NO_FATAL_FAILURE(DeferAnotherServer("not-pop."));
  nsCOMPtr<nsILocalMailIncomingServer> local = do_QueryInterface(server);
  ASSERT_TRUE(local);
  nsCOMPtr<RecordingUrlListener> listener = new RecordingUrlListener();
  EXPECT_EQ(NS_ERROR_NO_INTERFACE, local->GetNewMail(window, listener, nullptr, nullptr));
  // The error is reported through the return value alone. A caller that waits for the listener
  // after such a failure would wait forever.
  EXPECT_EQ(0, listener->stops);
}
