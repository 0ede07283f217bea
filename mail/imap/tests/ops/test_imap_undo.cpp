// Undo and redo of IMAP moves and copies: the URLs each sends through the
// IMAP service by delete model, the copy back that must succeed before an
// expunged source's only copies are deleted, and the offline records
// undone and redone in a real summary.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsMemory.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIWeakReference.h"
#include "nsImapUndoTxn.h"
#include "ops_test_folder.h"
#include "nsMorkModule.h"
#include "nsMsgDBModule.h"
#include "nsScopedContract.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"
#include "nsILocalFile.h"
#include "nsIURI.h"
#include "nsIIOService.h"

namespace {

// Runs nsImapMoveCopyMsgTxn and nsImapOfflineTxn with stub folders, a stub server and a stub IMAP
// service, while the message summaries are real databases in a scratch directory. The fixture
// registers RecordingService under the IMAP service contract, so a request made through that
// contract becomes a line of text in the vector gCalls points to. The tests compare that vector
// after an undo or redo and clear it before the next step. No URL runs by itself: for a copy back
// the service keeps the listener and the URL, and the test ends the URL by hand. gCalls is valid
// from SetUp to TearDown and is written through without a check.
std::vector<std::string>* gCalls = nullptr;

// Takes its method bodies from the included file, so RecordingService overrides just the requests
// it writes down.
class ServiceStubs : public nsIImapService {
 public:
#include "nsIImapService_stubs.inc"
};

// Each URL the transaction asks for, as "verb folder ids [flags]".
class RecordingService final : public ServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  static std::string Name(nsIMsgFolder* aFolder);
  // Reports success without starting a URL: the listener is not called and the URL out parameter
  // is left as the caller set it. The other recorders except OnlineMessageCopy do the same.
  NS_IMETHOD LiteSelectFolder(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener*, nsIURI**) override {
    gCalls->push_back("liteselect " + Name(aFolder));
    return NS_OK;
  }
  NS_IMETHOD SelectFolder(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener*, nsIMsgWindow*,
                          nsIURI**) override {
    gCalls->push_back("select " + Name(aFolder));
    return NS_OK;
  }
  // The flags are written in decimal, so ids "10:11" with a mask of 8 on folder dst give "add dst
  // 10:11 8". SubtractMessageFlags writes the same form with "sub".
  NS_IMETHOD AddMessageFlags(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener*, nsIURI**,
                             const nsACString& aIds, uint32_t aFlags, PRBool) override {
    gCalls->push_back("add " + Name(aFolder) + " " + aIds.get() + " " + std::to_string(aFlags));
    return NS_OK;
  }
  NS_IMETHOD SubtractMessageFlags(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener*, nsIURI**,
                                  const nsACString& aIds, uint32_t aFlags, PRBool) override {
    gCalls->push_back("sub " + Name(aFolder) + " " + aIds.get() + " " + std::to_string(aFlags));
    return NS_OK;
  }
  NS_IMETHOD GetHeaders(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener*, nsIURI**, const nsACString& aIds,
                        PRBool) override {
    gCalls->push_back("headers " + Name(aFolder) + " " + aIds.get());
    return NS_OK;
  }
  // The request is recorded before copyFails is looked at, so a copy that does not start still
  // appears in the calls.
  NS_IMETHOD OnlineMessageCopy(nsIEventTarget*, nsIMsgFolder* aSrc, const nsACString& aIds, nsIMsgFolder* aDst,
                               PRBool, PRBool aIsMove, nsIUrlListener* aListener, nsIURI** aUrl, nsISupports*,
                               nsIMsgWindow*) override {
    gCalls->push_back(std::string(aIsMove ? "move " : "copy ") + Name(aSrc) + " " + aIds.get() + " to " +
                      Name(aDst));
    // Kept so that the test can end the URL itself, with the status it chooses, after it has
    // checked what undo sent at once.
    copyListener = aListener;
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    nsCOMPtr<nsIURI> url;
    // The URL is never loaded; it serves as the object the transaction receives here and gets back
    // in OnStopRunningUrl.
    if (io) io->NewURI(nsCString("imap://copy/back"), nullptr, nullptr, getter_AddRefs(url));
    copyUrl = url;
    // The caller receives its own reference, and a URL is handed out even when the call then
    // returns a failure.
    if (aUrl) NS_IF_ADDREF(*aUrl = url);
    return copyFails ? NS_ERROR_FAILURE : NS_OK;
  }
  // Listener of the latest copy. A test sets it to null before a case, so null afterwards means
  // that the case asked for no copy.
  nsCOMPtr<nsIUrlListener> copyListener;
  nsCOMPtr<nsIURI> copyUrl;
  // Makes OnlineMessageCopy return NS_ERROR_FAILURE, as when the copy's URL cannot be started.
  bool copyFails = false;

 private:
  // Private, so that the object can go only through Release; a stack instance or a plain delete
  // does not compile.
  ~RecordingService() override = default;
};
NS_IMPL_ISUPPORTS(RecordingService, nsIImapService)

class ServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
class ImapServerStubs : public nsIImapIncomingServer {
 public:
#include "nsIImapIncomingServer_stubs.inc"
};
// One object answers for both server interfaces. The model is read at each GetDeleteModel call, so
// a test can change it between cases without making a new server.
class ModelServer final : public ServerStubs, public ImapServerStubs {
 public:
  NS_DECL_ISUPPORTS
  int32_t model = 0;
  NS_IMETHOD GetDeleteModel(int32_t* aModel) override {
    *aModel = model;
    return NS_OK;
  }

 private:
  ~ModelServer() override = default;
};
// Both interfaces are listed so that a server obtained as nsIMsgIncomingServer can be queried for
// nsIImapIncomingServer and its delete model.
NS_IMPL_ISUPPORTS(ModelServer, nsIMsgIncomingServer, nsIImapIncomingServer)

class ImapFolderStubs : public nsIMsgImapMailFolder {
 public:
#include "nsIMsgImapMailFolder_stubs.inc"
};

// A folder of a server with a delete model, over a real summary; an
// IMAP one answers nsIMsgImapMailFolder.
class UndoFolder final : public OpsFolderStubs, public ImapFolderStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  UndoFolder(const char* aName, bool aImap, ModelServer* aServer, nsIMsgDatabase* aDb)
      : name(aName), imap(aImap), server(aServer), db(aDb) {}
  // Last part of the folder's URI. Tests open the summary under a name of its own per case and
  // then set this to "src" or "dst", so the expected calls read the same in each case.
  std::string name;
  // False makes QueryInterface refuse nsIMsgImapMailFolder, which is how a folder passes for a
  // local one.
  bool imap;
  nsRefPtr<ModelServer> server;
  // Null when OpenDb failed; GetMsgDatabase then returns a failure along with the null.
  nsCOMPtr<nsIMsgDatabase> db;
  // Names of the alerts asked of this folder, in order, so a test sees both which alert came and
  // how often.
  std::vector<std::string> alerts;
  int summaryChanges = 0;
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = server);
    return server ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDb) override {
    NS_IF_ADDREF(*aDb = db);
    return db ? NS_OK : NS_ERROR_FAILURE;
  }
  NS_IMETHOD ThrowAlertMsg(const char* aName, nsIMsgWindow*) override {
    alerts.push_back(aName);
    return NS_OK;
  }
  NS_IMETHOD SummaryChanged() override {
    ++summaryChanges;
    return NS_OK;
  }
  // The name follows the last slash, where RecordingService::Name looks for it. The offline move
  // test also expects this URI as the queued destination.
  NS_IMETHOD GetURI(nsACString& aUri) override {
    aUri.Assign(("imap://u@h/" + name).c_str());
    return NS_OK;
  }

 private:
  ~UndoFolder() override = default;
};
// Written out instead of using NS_IMPL_ISUPPORTS because the interfaces answered depend on the
// imap field of each object.
NS_IMPL_ADDREF(UndoFolder)
NS_IMPL_RELEASE(UndoFolder)
NS_IMETHODIMP UndoFolder::QueryInterface(REFNSIID aIID, void** aResult) {
  // Several bases derive from nsISupports, so each answer needs its own cast to get the right
  // pointer. A query for nsISupports goes through nsIMsgFolder each time, which keeps the object's
  // identity the same for comparisons.
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsISupports)) || aIID.Equals(NS_GET_IID(nsIMsgFolder)))
    found = static_cast<nsIMsgFolder*>(this);
  else if (imap && aIID.Equals(NS_GET_IID(nsIMsgImapMailFolder)))
    found = static_cast<nsIMsgImapMailFolder*>(this);
  else if (aIID.Equals(NS_GET_IID(nsISupportsWeakReference)))
    found = static_cast<nsISupportsWeakReference*>(this);
  *aResult = found;
  if (!found) return NS_NOINTERFACE;
  // The caller owns this reference; on a refused interface the result is null and no reference is
  // added.
  found->AddRef();
  return NS_OK;
}

std::string RecordingService::Name(nsIMsgFolder* aFolder) {
  nsCString uri;
  aFolder->GetURI(uri);
  std::string s(uri.get());
  return s.substr(s.rfind('/') + 1);
}

const nsCID kServiceCID = {0x1c0e4d1a, 0x77b2, 0x4e0f, {0x9a, 0x31, 0x6d, 0x55, 0x0b, 0x2e, 0x8f, 0x41}};

// Gives each test its own call list, service, server and scratch directory. The databases opened
// through OpenDb are collected so that TearDown can close them before their files are removed.
class ImapUndo : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs once per test but the modules are registered once per process. The flag is set
    // before the asserts, so a failed registration is not tried again by the next test.
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
    }
    // Has to point to the vector before a transaction can reach the service, because the recorders
    // dereference it unchecked.
    gCalls = &calls;
    service = new RecordingService();
    // The factory's lambda captures this strong reference, so the service lives at least as long
    // as the factory that hands it out.
    nsCOMPtr<nsIImapService> keep = service.get();
    contract = std::make_unique<tw::ScopedContract>(
        kServiceCID, NS_IMAPSERVICE_CONTRACTID, new tw::TestFactory([keep](nsISupports*, REFNSIID aIID, void** r) {
          return keep->QueryInterface(aIID, r);
        }));
    dir = tw::MakeScratchDir("imap-undo");
    ASSERT_FALSE(dir.empty());
    server = new ModelServer();
  }
  void TearDown() override {
    // Closed while the directory still exists; the files are removed further down.
    for (auto& db : dbs) db->ForceClosed();
    // The contract is dropped before gCalls becomes null, so no new lookup finds a recorder with
    // nowhere to write.
    contract.reset();
    gCalls = nullptr;
    std::error_code ec;
    // The overload with an error code does not throw, so a leftover file cannot end the test run
    // from here.
    std::filesystem::remove_all(dir, ec);
  }
  // Opens the summary aName in the scratch directory and may return null. The checks are EXPECT
  // ones because gtest's ASSERT macros need a function that returns void.
  nsCOMPtr<nsIMsgDatabase> OpenDb(const std::string& aName) {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString((dir + "/" + aName).c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgDatabase> db;
    EXPECT_TRUE(svc);
    if (svc) svc->OpenMailDBFromFile(file, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    EXPECT_TRUE(db);
    if (db) dbs.push_back(db);
    return db;
  }
  // aName is the summary's file name as well as the folder's name, so two folders of one test need
  // different names to have separate summaries. They all share the fixture's server and thus its
  // delete model.
  nsRefPtr<UndoFolder> Folder(const char* aName, bool aImap = true) {
    return new UndoFolder(aName, aImap, server, OpenDb(aName));
  }
  // The subject is derived from the key, key 5 giving "m5", so a test can tell later whether a
  // header came back with its contents.
  static void AddHdr(nsIMsgDatabase* aDb, nsMsgKey aKey, uint32_t aFlags) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->CreateNewHdr(aKey, getter_AddRefs(hdr));
    hdr->SetSubject(("m" + std::to_string(aKey)).c_str());
    hdr->SetFlags(aFlags);
    aDb->AddNewHdrToDB(hdr, PR_TRUE);
  }
  // The default keys 1 and 2 are what the recorded calls show as "1:2". An empty list is accepted
  // as well: Init is expected to succeed and the refusal comes from the redo.
  nsRefPtr<nsImapMoveCopyMsgTxn> Txn(UndoFolder* aSrc, UndoFolder* aDst, bool aMove,
                                     std::vector<nsMsgKey> aKeys = {1, 2}) {
    nsRefPtr<nsImapMoveCopyMsgTxn> txn = new nsImapMoveCopyMsgTxn();
    EXPECT_EQ(NS_OK, txn->Init(aSrc, aKeys, nullptr, aDst, true, aMove, nullptr, nullptr));
    return txn;
  }

  std::vector<std::string> calls;
  nsRefPtr<RecordingService> service;
  std::unique_ptr<tw::ScopedContract> contract;
  std::string dir;
  nsRefPtr<ModelServer> server;
  // Keeps each opened database referenced until TearDown has closed it.
  std::vector<nsCOMPtr<nsIMsgDatabase>> dbs;
};

}  // namespace

// What undo and redo send, by kind and delete model; the destination's
// UIDs came from COPYUID.
TEST_F(ImapUndo, OnlineUndoAndRedoByModel) {
  struct Case {
    const char* name;
    bool move;
    int32_t model;
    // Flags of message 1 alone; message 2 is added with none. This one value decides whether the
    // expected source request is "sub" or "add".
    uint32_t firstSrcFlags;
    // The service leaves the summaries as they are, so in the move cases the expected source
    // request is the same for undo and redo; the destination's turns from "add" to "sub".
    std::vector<std::string> undo, redo;
  } cases[] = {
      {"copy", false, 0, 0, {"liteselect dst", "add dst 10:11 8"},
       {"liteselect dst", "sub dst 10:11 8"}},
      {"copy, trash model", false, 1, 0, {"liteselect dst", "add dst 10:11 8"},
       {"liteselect dst", "sub dst 10:11 8", "headers dst 10:11"}},
      {"move, source marked deleted", true, 0, nsMsgMessageFlags::ImapDeleted,
       {"liteselect src", "sub src 1:2 8", "liteselect dst", "add dst 10:11 8"},
       {"liteselect src", "sub src 1:2 8", "liteselect dst", "sub dst 10:11 8"}},
      {"move, source not marked", true, 0, 0,
       {"liteselect src", "add src 1:2 8", "liteselect dst", "add dst 10:11 8"},
       {"liteselect src", "add src 1:2 8", "liteselect dst", "sub dst 10:11 8"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    calls.clear();
    server->model = c.model;
    // The case name is part of the file name, so no case finds the headers of an earlier one.
    nsRefPtr<UndoFolder> src = Folder((std::string(c.name) + ".src").c_str());
    src->name = "src";
    AddHdr(src->db, 1, c.firstSrcFlags);
    AddHdr(src->db, 2, 0);
    nsRefPtr<UndoFolder> dst = Folder((std::string(c.name) + ".dst").c_str());
    dst->name = "dst";
    nsRefPtr<nsImapMoveCopyMsgTxn> txn = Txn(src, dst, c.move);
    // Two UIDs for the two keys, in the form the expected destination requests repeat.
    txn->SetCopyResponseUid("10:11");
    EXPECT_EQ(NS_OK, txn->UndoTransaction());
    EXPECT_EQ(c.undo, calls);
    // Cleared so that the redo is compared alone and not with the undo's requests in front.
    calls.clear();
    EXPECT_EQ(NS_OK, txn->RedoTransaction());
    EXPECT_EQ(c.redo, calls);
  }
}

// After a move under the trash or delete-at-once model the source has no
// copy left: the destination's go back first, and are flagged deleted
// only once the copy back succeeded; otherwise they stay and the user is
// told.
TEST_F(ImapUndo, ExpungedSourceGetsItsCopiesBackFirst) {
  // Both models must give the same requests, so the one table is run for each.
  for (int32_t model : {1, 2}) {
    struct Case {
      const char* name;
      const char* dstIds;
      bool copyFails;
      nsresult urlStatus;
      const char* copyBackUids;  // the copy back's COPYUID, null for none
      // atUndo is what UndoTransaction sends at once, afterUrl what follows when the copy back's
      // URL ends. An empty afterUrl means the destination's copies were not flagged.
      std::vector<std::string> atUndo, afterUrl;
      // Whether the source folder is to receive "imapUndoMoveKept". It is set in every case but
      // the one where both copies came back: "20:21" names two messages for two keys, "20" only
      // one.
      bool alert;
    } cases[] = {
        {"copied back", "10:11", false, NS_OK, "20:21", {"select dst", "copy dst 10:11 to src"},
         {"select src", "liteselect dst", "add dst 10:11 8"}, false},
        // The server said OK but copied nothing (its view of the folder
        // was older than the copies): the copies stay.
        {"copy back unconfirmed", "10:11", false, NS_OK, nullptr, {"select dst", "copy dst 10:11 to src"}, {},
         true},
        {"copy back short", "10:11", false, NS_OK, "20", {"select dst", "copy dst 10:11 to src"}, {}, true},
        {"copy back refused", "10:11", false, NS_ERROR_FAILURE, "20:21", {"select dst", "copy dst 10:11 to src"},
         {}, true},
        {"copy back not started", "10:11", true, NS_OK, nullptr, {"select dst", "copy dst 10:11 to src"}, {}, true},
        {"no destination UIDs", "", false, NS_OK, nullptr, {}, {}, true},
        {"hostile destination UIDs", "1:*", false, NS_OK, nullptr, {}, {}, true},
        {"COPYUID of the wrong count", "10", false, NS_OK, nullptr, {}, {}, true},
        {"COPYUID of a huge range", "1:4294967295", false, NS_OK, nullptr, {}, {}, true},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " model " + std::to_string(model));
      calls.clear();
      server->model = model;
      service->copyFails = c.copyFails;
      // The service outlives the case, so a listener left from the previous one would be taken for
      // a copy of this one.
      service->copyListener = nullptr;
      nsRefPtr<UndoFolder> src = Folder((std::string(c.name) + std::to_string(model) + ".src").c_str());
      src->name = "src";
      nsRefPtr<UndoFolder> dst = Folder((std::string(c.name) + std::to_string(model) + ".dst").c_str());
      dst->name = "dst";
      nsRefPtr<nsImapMoveCopyMsgTxn> txn = Txn(src, dst, true);
      txn->SetCopyResponseUid(c.dstIds);
      txn->UndoTransaction();
      EXPECT_EQ(c.atUndo, calls);
      calls.clear();
      // The listener is recorded even when the copy did not start, but then there is no URL to
      // end, hence the second condition.
      if (service->copyListener && !c.copyFails) {
        // Has to come before the URL's end, since that is when the transaction decides whether the
        // copies are back.
        if (c.copyBackUids) txn->SetCopyBackUids(c.copyBackUids);
        service->copyListener->OnStopRunningUrl(service->copyUrl, c.urlStatus);
        // A second end of the same URL changes nothing.
        service->copyListener->OnStopRunningUrl(service->copyUrl, NS_OK);
      }
      EXPECT_EQ(c.afterUrl, calls);
      // The whole list is compared, so the alert has to come exactly once even though the URL is
      // ended twice.
      EXPECT_EQ(c.alert ? std::vector<std::string>{"imapUndoMoveKept"} : std::vector<std::string>{}, src->alerts);
    }
  }
  service->copyFails = false;
}

// A local source gets its saved headers back on undo and loses them
// again on redo; an IMAP redo without keys is refused.
TEST_F(ImapUndo, LocalSourceAndEmptyRedo) {
  nsRefPtr<UndoFolder> local = Folder("local", false);
  AddHdr(local->db, 5, nsMsgMessageFlags::Read);
  AddHdr(local->db, 6, 0);
  nsRefPtr<UndoFolder> dst = Folder("ldst");
  dst->name = "dst";
  // The headers are in the summary when Txn calls Init and are deleted after it, so the undo can
  // restore them only from what the transaction kept.
  nsRefPtr<nsImapMoveCopyMsgTxn> txn = Txn(local, dst, true, {5, 6});
  txn->SetCopyResponseUid("3:4");
  // The move took the messages out of the local summary.
  nsMsgKeyArray keys{5, 6};
  local->db->DeleteMessages(&keys, nullptr);
  EXPECT_EQ(NS_OK, txn->UndoTransaction());
  PRBool has5 = PR_FALSE, has6 = PR_FALSE;
  local->db->ContainsKey(5, &has5);
  local->db->ContainsKey(6, &has6);
  EXPECT_TRUE(has5 && has6);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  local->db->GetMsgHdrForKey(5, getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  nsCString subject;
  hdr->GetSubject(getter_Copies(subject));
  // The subject shows that the header came back with its contents and not just its key.
  EXPECT_STREQ("m5", subject.get());
  // The local source adds no request; all the service sees is the destination's copies being
  // flagged.
  EXPECT_EQ((std::vector<std::string>{"liteselect dst", "add dst 3:4 8"}), calls);
  EXPECT_EQ(NS_OK, txn->RedoTransaction());
  local->db->ContainsKey(5, &has5);
  EXPECT_FALSE(has5);

  nsRefPtr<UndoFolder> src = Folder("empty");
  nsRefPtr<nsImapMoveCopyMsgTxn> empty = Txn(src, dst, true, {});
  // Init accepted the empty key list, so this checks the redo's own test for keys.
  EXPECT_EQ(NS_ERROR_UNEXPECTED, empty->RedoTransaction());
}

// Offline records undone and redone in the source summary: the queued
// operation goes on undo and comes back on redo, a deleted header comes
// back, a mark is cleared and set again.
TEST_F(ImapUndo, OfflineRecords) {
  nsRefPtr<UndoFolder> src = Folder("osrc");
  nsRefPtr<UndoFolder> dst = Folder("odst");
  AddHdr(src->db, 7, nsMsgMessageFlags::Read | nsMsgMessageFlags::Marked | nsMsgMessageFlags::HasRe);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // This one header is handed to all four transactions below, which is why a null one ends the
  // test here.
  src->db->GetMsgHdrForKey(7, getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);

  // Flags: the redo's operation starts from the message's own flags, so
  // \Flagged survives a change of \Seen alone, and Re: is no \Draft.
  nsRefPtr<nsImapOfflineTxn> flags =
      new nsImapOfflineTxn(src, {7}, nullptr, nullptr, false, nsMsgOfflineImapOperationType::kFlagsChanged, hdr,
                           nullptr, nullptr);
  // False makes the change a removal. The message starts with \Seen and \Flagged, \Seen is taken
  // away, and \Flagged alone is expected in the operation.
  flags->SetAddFlags(false);
  flags->SetFlags(kImapMsgSeen);
  // In each of the four parts redo comes first, because it puts the offline change in place that
  // undo then takes back.
  EXPECT_EQ(NS_OK, flags->RedoTransaction());
  nsCOMPtr<nsIMsgOfflineImapOperation> op;
  src->db->GetOfflineOpForKey(7, PR_FALSE, getter_AddRefs(op));
  ASSERT_TRUE(op);
  uint16_t newFlags = 0;
  op->GetNewFlags(&newFlags);
  // Compared as a whole value, so an additional bit, such as one wrongly made from HasRe, fails
  // here as well.
  EXPECT_EQ(kImapMsgFlagged, newFlags);
  EXPECT_EQ(NS_OK, flags->UndoTransaction());
  // Cleared so that the check below sees the result of the new lookup and not the operation found
  // before.
  op = nullptr;
  src->db->GetOfflineOpForKey(7, PR_FALSE, getter_AddRefs(op));
  EXPECT_FALSE(op);

  // A move: redo queues it with its destination, undo takes it away.
  nsRefPtr<nsImapOfflineTxn> move = new nsImapOfflineTxn(
      src, {7}, nullptr, dst, true, nsMsgOfflineImapOperationType::kMsgMoved, hdr, nullptr, nullptr);
  EXPECT_EQ(NS_OK, move->RedoTransaction());
  src->db->GetOfflineOpForKey(7, PR_FALSE, getter_AddRefs(op));
  ASSERT_TRUE(op);
  char* dest = nullptr;
  op->GetDestinationFolderURI(&dest);
  // The destination is stored as the URI that UndoFolder::GetURI builds from the name "odst".
  EXPECT_STREQ("imap://u@h/odst", dest);
  // The getter hands over an allocated string, so the caller has to free it.
  NS_Free(dest);
  EXPECT_EQ(NS_OK, move->UndoTransaction());
  op = nullptr;
  src->db->GetOfflineOpForKey(7, PR_FALSE, getter_AddRefs(op));
  EXPECT_FALSE(op);

  // Marked deleted: redo sets the mark, undo clears it.
  nsRefPtr<nsImapOfflineTxn> mark = new nsImapOfflineTxn(
      src, {7}, nullptr, nullptr, false, nsMsgOfflineImapOperationType::kMsgMarkedDeleted, hdr, nullptr, nullptr);
  EXPECT_EQ(NS_OK, mark->RedoTransaction());
  uint32_t msgFlags = 0;
  // Read again through the header fetched at the start, so the transaction's change has to be
  // visible there.
  hdr->GetFlags(&msgFlags);
  EXPECT_TRUE(msgFlags & nsMsgMessageFlags::ImapDeleted);
  EXPECT_EQ(NS_OK, mark->UndoTransaction());
  hdr->GetFlags(&msgFlags);
  EXPECT_FALSE(msgFlags & nsMsgMessageFlags::ImapDeleted);

  // Deleted: redo removes the header, undo brings it back.
  nsRefPtr<nsImapOfflineTxn> del = new nsImapOfflineTxn(
      src, {7}, nullptr, nullptr, false, nsMsgOfflineImapOperationType::kDeletedMsg, hdr, nullptr, nullptr);
  EXPECT_EQ(NS_OK, del->RedoTransaction());
  // Preset to the opposite of what is expected, so a call that left it untouched would fail the
  // check. The value from this step does the same for the lookup after the undo.
  PRBool has = PR_TRUE;
  src->db->ContainsKey(7, &has);
  EXPECT_FALSE(has);
  EXPECT_EQ(NS_OK, del->UndoTransaction());
  src->db->ContainsKey(7, &has);
  EXPECT_TRUE(has);
  EXPECT_TRUE(calls.empty());  // nothing of it reached the server
}
