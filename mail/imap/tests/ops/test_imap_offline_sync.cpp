// Offline playback over a real summary: the kinds in their order (flags
// before copies before moves), a refused step kept queued with the
// folder's has-operations flag, a queued append whose stand-in goes only
// once the copy stored it, a copy across servers through the copy
// service, and an aborted URL ending the playback.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIIOService.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapService.h"
#include "nsILocalFile.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIRDFNode.h"
#include "nsIRDFService.h"
#include "nsIURI.h"
#include "nsIWeakReference.h"
#include "nsImapOfflineSync.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsMimeCodecModule.h"
#include "nsMsgDBModule.h"
#include "nsNetUtil.h"
#include "nsScopedContract.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"
#include "ops_test_folder.h"

namespace Op = nsMsgOfflineImapOperationType;

namespace {

// A step the fake services accepted but have not ended. The services fill one of the two listeners
// and leave the other null, and End calls whichever is set. The strong references keep the waiting
// party alive until then.
struct Pending {
  std::string what;
  nsCOMPtr<nsIUrlListener> url;
  nsCOMPtr<nsIMsgCopyServiceListener> copy;
};
// Points at the running test's pending vector, so the fake services can reach it without knowing
// the fixture. SetUp sets it and TearDown nulls it; the services use it unchecked, so they must
// not be called outside that span.
std::vector<Pending>* gPending = nullptr;

class SyncServerStubs : public nsIMsgIncomingServer {
 public:
#include "nsIMsgIncomingServer_stubs.inc"
};
// A server is the same as another just when it is the same object. A test gets a second server by
// creating a second SyncServer, which is what turns a server-side copy into a streamed one.
class SyncServer final : public SyncServerStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Equals(nsIMsgIncomingServer* aOther, PRBool* aSame) override {
    *aSame = aOther == static_cast<nsIMsgIncomingServer*>(this);
    return NS_OK;
  }

 private:
  ~SyncServer() override = default;
};
NS_IMPL_ISUPPORTS(SyncServer, nsIMsgIncomingServer)

class ResourceStubs : public nsIRDFResource {
 public:
#include "nsIRDFResource_stubs.inc"
  // EqualsNode belongs to the base interface nsIRDFNode; without an override here the class would
  // stay abstract and SyncFolder could not be created.
  NS_IMETHOD EqualsNode(nsIRDFNode*, PRBool*) override { return NS_ERROR_NOT_IMPLEMENTED; }
};

// A folder with a real summary database but flags and offline store in memory. It is also an RDF
// resource, because the playback finds destination folders by URI through FolderLookup, which
// hands out resources.
class SyncFolder final : public OpsFolderStubs, public ResourceStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  SyncFolder(const char* aName, SyncServer* aServer, nsIMsgDatabase* aDb) : name(aName), server(aServer), db(aDb) {}
  std::string name;
  nsRefPtr<SyncServer> server;
  nsCOMPtr<nsIMsgDatabase> db;
  // OfflineEvents is set from the start, so a test can tell whether a playback cleared it (queue
  // empty) or left it (something still queued).
  uint32_t flags = nsMsgFolderFlags::ImapBox | nsMsgFolderFlags::OfflineEvents;
  std::string store;  // the offline store
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    NS_IF_ADDREF(*aServer = server);
    return NS_OK;
  }
  // Without a database the call fails instead of returning success with a null pointer.
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDb) override {
    NS_IF_ADDREF(*aDb = db);
    return db ? NS_OK : NS_ERROR_FAILURE;
  }
  // The user and host are the same for every SyncFolder, even one given another SyncServer; the
  // servers differ through GetServer and Equals, not through the URI.
  NS_IMETHOD GetURI(nsACString& aUri) override {
    aUri.Assign(("imap://u@h/" + name).c_str());
    return NS_OK;
  }
  // The folder is its own parent, so a loop that climbs until the parent is null would never end
  // here.
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override {
    NS_ADDREF(*aParent = this);  // any parent: the folder is in a tree
    return NS_OK;
  }
  NS_IMETHOD GetFlag(uint32_t aFlag, PRBool* aSet) override {
    *aSet = (flags & aFlag) != 0;
    return NS_OK;
  }
  NS_IMETHOD SetFlag(uint32_t aFlag) override {
    flags |= aFlag;
    return NS_OK;
  }
  NS_IMETHOD ClearFlag(uint32_t aFlag) override {
    flags &= ~aFlag;
    return NS_OK;
  }
  NS_IMETHOD SummaryChanged() override { return NS_OK; }
  NS_IMETHOD GetName(nsAString& aName) override {
    aName.Assign(NS_ConvertUTF8toUTF16(name.c_str()));
    return NS_OK;
  }
  // The returned stream already starts at the offset and runs to the end of the store; it is not
  // cut at aSize, so the reader has to stop there itself. The store must hold at least the one
  // leading byte, or substr(1) throws.
  NS_IMETHOD GetOfflineFileStream(nsMsgKey aKey, uint32_t* aOffset, uint32_t* aSize,
                                  nsIInputStream** aStream) override {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    if (!hdr) return NS_ERROR_FAILURE;
    // A local summary's offsets are its keys: the store here holds one
    // message, after one byte.
    *aOffset = 1;
    hdr->GetOfflineMessageSize(aSize);
    const std::string rest = store.substr(*aOffset);
    // The string is built from pointer and length, so NUL bytes inside a message reach the stream.
    return NS_NewCStringInputStream(aStream, nsCString(rest.data(), rest.size()));
  }

 private:
  ~SyncFolder() override = default;
};
// QueryInterface is written out because the class inherits nsISupports by several paths. Each cast
// names the base it goes through, and a request for nsISupports is answered by the nsIMsgFolder
// path each time, which keeps the object's COM identity stable. The three bases share one
// reference count.
NS_IMPL_ADDREF(SyncFolder)
NS_IMPL_RELEASE(SyncFolder)
NS_IMETHODIMP SyncFolder::QueryInterface(REFNSIID aIID, void** aResult) {
  nsISupports* found = nullptr;
  if (aIID.Equals(NS_GET_IID(nsISupports)) || aIID.Equals(NS_GET_IID(nsIMsgFolder)))
    found = static_cast<nsIMsgFolder*>(this);
  else if (aIID.Equals(NS_GET_IID(nsIRDFResource)))
    found = static_cast<nsIRDFResource*>(this);
  else if (aIID.Equals(NS_GET_IID(nsISupportsWeakReference)))
    found = static_cast<nsISupportsWeakReference*>(this);
  *aResult = found;
  if (!found) return NS_NOINTERFACE;
  found->AddRef();
  return NS_OK;
}

std::string NameOf(nsIMsgFolder* aFolder) {
  nsCString uri;
  aFolder->GetURI(uri);
  std::string s(uri.get());
  return s.substr(s.rfind('/') + 1);
}

class ImapServiceStubs : public nsIImapService {
 public:
#include "nsIImapService_stubs.inc"
};
// Each method writes the request down as text and returns success without ending it; the test ends
// it later, with a status of its choice, through End. The URI out-parameters are left untouched.
class PlaybackService final : public ImapServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD LiteSelectFolder(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI**) override {
    gPending->push_back({"liteselect " + NameOf(aFolder), aListener, nullptr});
    return NS_OK;
  }
  // The text holds folder, key set and flags in decimal, for example "addflags src 1:2,6 1" for
  // keys 1, 2 and 6.
  NS_IMETHOD AddMessageFlags(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI**,
                             const nsACString& aIds, uint32_t aFlags, PRBool) override {
    gPending->push_back(
        {"addflags " + NameOf(aFolder) + " " + aIds.get() + " " + std::to_string(aFlags), aListener, nullptr});
    return NS_OK;
  }
  NS_IMETHOD SubtractMessageFlags(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener* aListener, nsIURI**,
                                  const nsACString& aIds, uint32_t aFlags, PRBool) override {
    gPending->push_back(
        {"subflags " + NameOf(aFolder) + " " + aIds.get() + " " + std::to_string(aFlags), aListener, nullptr});
    return NS_OK;
  }
  // The server-side copy or move. A streamed one goes through RecordingCopyService::CopyMessages
  // and reads "stream copy" or "stream move", so the text shows which way was taken.
  NS_IMETHOD OnlineMessageCopy(nsIEventTarget*, nsIMsgFolder* aSrc, const nsACString& aIds, nsIMsgFolder* aDst,
                               PRBool, PRBool aIsMove, nsIUrlListener* aListener, nsIURI**, nsISupports*,
                               nsIMsgWindow*) override {
    gPending->push_back({std::string(aIsMove ? "move " : "copy ") + NameOf(aSrc) + " " + aIds.get() + " to " +
                             NameOf(aDst),
                         aListener, nullptr});
    return NS_OK;
  }
  // Names the parent first and the new leaf second. As a SyncFolder is its own parent, creating
  // "made" reads "create made made".
  NS_IMETHOD CreateFolder(nsIEventTarget*, nsIMsgFolder* aParent, const nsAString& aLeaf, nsIUrlListener* aListener,
                          nsIURI**) override {
    gPending->push_back({"create " + NameOf(aParent) + " " + NS_ConvertUTF16toUTF8(aLeaf).get(), aListener, nullptr});
    return NS_OK;
  }
  // Recorded so that a delete-all that slipped past the abort in AbortEndsPlayback would show up
  // as a pending step.
  NS_IMETHOD DeleteAllMessages(nsIEventTarget*, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                               nsIURI**) override {
    gPending->push_back({"deleteall " + NameOf(aFolder), aListener, nullptr});
    return NS_OK;
  }

 private:
  ~PlaybackService() override = default;
};
NS_IMPL_ISUPPORTS(PlaybackService, nsIImapService)

class CopyServiceStubs : public nsIMsgCopyService {
 public:
#include "nsIMsgCopyService_stubs.inc"
};
// Takes down the content, path and mode of each appended file during the call itself, since the
// playback removes its temporary file once the append has ended and nothing would be left to look
// at.
class RecordingCopyService final : public CopyServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> files;  // what each appended file held
  std::vector<std::string> paths;
  std::vector<int> modes;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgFolder* aDst, nsIMsgDBHdr*, PRBool, uint32_t,
                             nsIMsgCopyServiceListener* aListener, nsIMsgWindow*) override {
    nsCString path;
    aFile->GetNativePath(path);
    // Opened in binary mode so that line ends and NUL bytes are kept and the tests can compare
    // byte for byte.
    std::ifstream in(path.get(), std::ios::binary);
    files.push_back(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()));
    paths.push_back(path.get());
    // Zeroed first: if stat fails the recorded mode is 0, which the check for 0600 then catches.
    struct stat st = {};
    stat(path.get(), &st);
    modes.push_back(int(st.st_mode & 0777));
    gPending->push_back({"append to " + NameOf(aDst), nullptr, aListener});
    return NS_OK;
  }
  // The number in the text is how many messages are copied, not a key: "stream copy gsrc 1 to far"
  // is one message, whose key in that test is 2.
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrc, nsIArray* aMessages, nsIMsgFolder* aDst, PRBool aIsMove,
                          nsIMsgCopyServiceListener* aListener, nsIMsgWindow*, PRBool) override {
    uint32_t count = 0;
    aMessages->GetLength(&count);
    gPending->push_back({std::string(aIsMove ? "stream move " : "stream copy ") + NameOf(aSrc) + " " +
                             std::to_string(count) + " to " + NameOf(aDst),
                         nullptr, aListener});
    return NS_OK;
  }

 private:
  ~RecordingCopyService() override = default;
};
NS_IMPL_ISUPPORTS(RecordingCopyService, nsIMsgCopyService)

class RdfStubs : public nsIRDFService {
 public:
#include "nsIRDFService_stubs.inc"
};
// Maps a URI to a folder. A URI that was never entered fails the lookup, and that is how the tests
// make a destination that is gone.
class FolderLookup final : public RdfStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<std::string, nsCOMPtr<nsIRDFResource>> folders;
  NS_IMETHOD GetResource(const nsACString& aUri, nsIRDFResource** aResource) override {
    auto it = folders.find(aUri.get());
    if (it == folders.end()) return NS_ERROR_FAILURE;
    // The caller gets a reference of its own; the map keeps another, so a registered folder lives
    // on even when the test drops the pointer Folder returned.
    NS_ADDREF(*aResource = it->second);
    return NS_OK;
  }

 private:
  ~FolderLookup() override = default;
};
NS_IMPL_ISUPPORTS(FolderLookup, nsIRDFService)

class EndListener final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  int ends = 0;
  // Starts as an error so that an end never reported cannot pass for NS_OK. It would satisfy a
  // plain NS_FAILED check, which is why the tests also check the count of ends.
  nsresult status = NS_ERROR_UNEXPECTED;
  NS_IMETHOD OnStartRunningUrl(nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStopRunningUrl(nsIURI*, nsresult aStatus) override {
    ++ends;
    status = aStatus;
    return NS_OK;
  }

 private:
  ~EndListener() override = default;
};
NS_IMPL_ISUPPORTS(EndListener, nsIUrlListener)

template <class T>
std::unique_ptr<tw::ScopedContract> StandIn(const nsCID& aCID, const char* aContract, T* aObject) {
  // The factory's lambda holds this reference and answers each creation with the same object, so
  // the code under test and the test see one shared instance. The cast needs a class with a single
  // path to nsISupports; SyncFolder would not compile here.
  nsCOMPtr<nsISupports> keep = static_cast<nsISupports*>(aObject);
  return std::make_unique<tw::ScopedContract>(
      aCID, aContract,
      new tw::TestFactory([keep](nsISupports*, REFNSIID aIID, void** r) { return keep->QueryInterface(aIID, r); }));
}

// Runs the playback against real summary databases in a scratch directory and recorded services. A
// test makes folders with Folder, fills their queues with Queue, starts the playback with
// ProcessNextOperation, then finishes each step with End. The listener runs inside End, so when
// End returns the next step is already pending, or the playback is over.
class ImapOfflineSync : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetUp runs before each test, but the modules are registered once per process. The mark is
    // set before the registrations, so one that failed is not tried again by the next test.
    static bool registered = false;
    if (!registered) {
      registered = true;
      ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
      ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
      ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
    }
    gPending = &pending;
    service = new PlaybackService();
    copier = new RecordingCopyService();
    rdf = new FolderLookup();
    // Each of the three registrations has a class ID of its own, differing in the last byte, so
    // none takes the place of another.
    contracts.push_back(StandIn({0x3a5c0e11, 0x2b4d, 0x4a8e, {0x91, 0x0c, 0x5e, 0x2f, 0x71, 0x44, 0x0a, 0x01}},
                                NS_IMAPSERVICE_CONTRACTID, service.get()));
    contracts.push_back(StandIn({0x3a5c0e11, 0x2b4d, 0x4a8e, {0x91, 0x0c, 0x5e, 0x2f, 0x71, 0x44, 0x0a, 0x02}},
                                NS_MSGCOPYSERVICE_CONTRACTID, copier.get()));
    contracts.push_back(StandIn({0x3a5c0e11, 0x2b4d, 0x4a8e, {0x91, 0x0c, 0x5e, 0x2f, 0x71, 0x44, 0x0a, 0x03}},
                                NS_RDF_SERVICE_CONTRACTID, rdf.get()));
    dir = tw::MakeScratchDir("imap-playback");
    ASSERT_FALSE(dir.empty());
    server = new SyncServer();
  }
  void TearDown() override {
    // The summaries are closed before their directory is removed, so no database is still open on
    // a file that is being deleted.
    for (auto& db : dbs) db->ForceClosed();
    contracts.clear();
    gPending = nullptr;
    std::error_code ec;
    // With an error_code the removal reports failure instead of throwing out of TearDown.
    std::filesystem::remove_all(dir, ec);
  }
  // Makes a folder with a new summary file in the scratch directory and registers it under its
  // URI, so other folders can name it as destination. The name is both file name and last URI
  // part, so it must be unique within a test. Without aServer the folder shares the fixture's
  // server and counts as local to it.
  nsRefPtr<SyncFolder> Folder(const char* aName, SyncServer* aServer = nullptr) {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString((dir + "/" + aName).c_str()), PR_TRUE, getter_AddRefs(file));
    nsCOMPtr<nsIMsgDBService> svc = do_GetService(NS_MSGDB_SERVICE_CONTRACTID);
    nsCOMPtr<nsIMsgDatabase> db;
    if (svc) svc->OpenMailDBFromFile(file, PR_TRUE, PR_TRUE, getter_AddRefs(db));
    EXPECT_TRUE(db);
    // Kept so that TearDown can close it.
    if (db) dbs.push_back(db);
    nsRefPtr<SyncFolder> folder = new SyncFolder(aName, aServer ? aServer : server.get(), db);
    nsCString uri;
    folder->GetURI(uri);
    rdf->folders[uri.get()] = static_cast<nsIRDFResource*>(folder.get());
    return folder;
  }
  // Queues an operation of kind aKind for the message, creating the message's header first if the
  // summary has none. Pass 0 when the caller sets the content next: SetFlagOperation and
  // AddMessageCopyOperation add their kind themselves. The operation is returned so that the call
  // can be chained.
  static nsCOMPtr<nsIMsgOfflineImapOperation> Queue(SyncFolder* aFolder, nsMsgKey aKey, uint32_t aKind) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aFolder->db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
    // An existing header is left alone. The append test relies on this: it adds a header with its
    // sizes before it calls Queue.
    if (!hdr) {
      aFolder->db->CreateNewHdr(aKey, getter_AddRefs(hdr));
      hdr->SetSubject(("m" + std::to_string(aKey)).c_str());
      aFolder->db->AddNewHdrToDB(hdr, PR_TRUE);
    }
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    aFolder->db->GetOfflineOpForKey(aKey, PR_TRUE, getter_AddRefs(op));
    EXPECT_TRUE(op);
    if (op) op->SetOperation(aKind);
    return op;
  }
  // The kinds still queued for a message. The lookup passes PR_FALSE so that asking does not
  // create an operation; 0xFFFFFFFF means there is none, as opposed to 0, an operation with no
  // kind left.
  static uint32_t Kinds(SyncFolder* aFolder, nsMsgKey aKey) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    aFolder->db->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
    uint32_t kinds = 0;
    if (!op) return 0xFFFFFFFF;  // none queued
    op->GetOperation(&kinds);
    return kinds;
  }
  // Ends the oldest step in flight with aStatus; its name.
  std::string End(nsresult aStatus) {
    // A text instead of a crash: a test that expects one more step than was sent fails on the
    // comparison and shows this.
    if (pending.empty()) return "(nothing in flight)";
    // Copied out and erased before the listener is called, because the listener starts the next
    // step, which pushes onto the same vector and could move its elements. The copy also keeps the
    // listener alive through its own call.
    Pending p = pending.front();
    pending.erase(pending.begin());
    if (p.url) p.url->OnStopRunningUrl(nullptr, aStatus);
    if (p.copy) p.copy->OnStopCopy(aStatus);
    return p.what;
  }

  std::vector<Pending> pending;
  nsRefPtr<PlaybackService> service;
  nsRefPtr<RecordingCopyService> copier;
  nsRefPtr<FolderLookup> rdf;
  std::vector<std::unique_ptr<tw::ScopedContract>> contracts;
  std::string dir;
  nsRefPtr<SyncServer> server;
  std::vector<nsCOMPtr<nsIMsgDatabase>> dbs;
};

}  // namespace

// Flags first, grouped by the flags they set, then copies, then moves;
// the refused flag change stays queued with the folder's flag, the rest
// leaves the summary.
TEST_F(ImapOfflineSync, KindsInOrderAndRefusalsKept) {
  nsRefPtr<SyncFolder> src = Folder("src");
  nsRefPtr<SyncFolder> dst = Folder("dst");
  // The move is queued before everything else and still plays last: the order comes from the
  // kinds, not from the time of queueing.
  Queue(src, 4, Op::kMsgMoved)->SetDestinationFolderURI("imap://u@h/dst");
  Queue(src, 1, 0)->SetFlagOperation(kImapMsgSeen);
  Queue(src, 2, 0)->SetFlagOperation(kImapMsgSeen);
  Queue(src, 3, 0)->SetFlagOperation(kImapMsgFlagged);
  Queue(src, 5, 0)->AddMessageCopyOperation("imap://u@h/dst");
  // Flags and a move on one message: the flags go first.
  nsCOMPtr<nsIMsgOfflineImapOperation> both = Queue(src, 6, Op::kMsgMoved);
  both->SetDestinationFolderURI("imap://u@h/dst");
  both->SetFlagOperation(kImapMsgSeen);
  nsRefPtr<EndListener> end = new EndListener();
  // Without a fourth argument the playback opens the folder first, hence the leading "liteselect
  // src". The tests that pass true see no such step.
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, src);
  ASSERT_EQ(NS_OK, sync->ProcessNextOperation());
  std::vector<std::string> steps;
  steps.push_back(End(NS_OK));
  steps.push_back(End(NS_OK));                  // flags of 1, 2 and 6 set
  steps.push_back(End(NS_OK));                  // and the others cleared, keywords untouched
  steps.push_back(End(NS_ERROR_FAILURE));       // 3 refused
  steps.push_back(End(NS_OK));                  // the copy
  steps.push_back(End(NS_OK));                  // the moves
  // Messages that set the same flags share one request: 1, 2 and 6 become "1:2,6". The added and
  // the subtracted value sum to 207 each time: 1 and 206 here, 4 and 203 for message 3 below.
  // Message 3 gets no "subflags" in this run, because its "addflags" was refused. Moves to one
  // folder are joined too, as "4,6".
  EXPECT_EQ((std::vector<std::string>{"liteselect src", "addflags src 1:2,6 1", "subflags src 1:2,6 206",
                                      "addflags src 3 4", "copy src 5 to dst", "move src 4,6 to dst"}),
            steps);
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  // The refusal is what gets reported, although the copy and the move after it succeeded.
  EXPECT_EQ(NS_ERROR_FAILURE, end->status);
  // Message 6 held two kinds, flags and a move; its operation is gone because both have played.
  for (nsMsgKey gone : {1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(0xFFFFFFFFu, Kinds(src, gone)) << gone;
  EXPECT_EQ(uint32_t(Op::kFlagsChanged), Kinds(src, 3) & Op::kFlagsChanged);
  EXPECT_TRUE(src->flags & nsMsgFolderFlags::OfflineEvents);

  // Played again, the kept change goes and the folder is clean.
  nsRefPtr<nsImapOfflineSync> again = new nsImapOfflineSync(nullptr, end, src);
  // A new playback object for the second run, with the same listener, so the count of ends goes to
  // 2.
  again->ProcessNextOperation();
  EXPECT_EQ("liteselect src", End(NS_OK));
  EXPECT_EQ("addflags src 3 4", End(NS_OK));
  EXPECT_EQ("subflags src 3 203", End(NS_OK));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(0xFFFFFFFFu, Kinds(src, 3));
  // Cleared now because the last queued operation has left the summary.
  EXPECT_FALSE(src->flags & nsMsgFolderFlags::OfflineEvents);
  EXPECT_EQ(2, end->ends);
}

// A target that is gone keeps the move; a copy to another server streams
// through the copy service.
TEST_F(ImapOfflineSync, GoneTargetAndOtherServer) {
  nsRefPtr<SyncServer> other = new SyncServer();
  nsRefPtr<SyncFolder> src = Folder("gsrc");
  nsRefPtr<SyncFolder> far = Folder("far", other);
  // No folder is registered under this URI, so the lookup fails and no request is sent for the
  // move.
  Queue(src, 1, Op::kMsgMoved)->SetDestinationFolderURI("imap://u@h/deleted-meanwhile");
  Queue(src, 2, 0)->AddMessageCopyOperation("imap://u@h/far");
  nsRefPtr<EndListener> end = new EndListener();
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, src, true);
  sync->ProcessNextOperation();
  // Message 2 is streamed because far has another SyncServer than gsrc. It is the first step to be
  // sent.
  EXPECT_EQ("stream copy gsrc 1 to far", End(NS_OK));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  // Any failure will do here; the refusals elsewhere check the exact status that End passed in.
  EXPECT_TRUE(NS_FAILED(end->status));  // the gone target is reported
  EXPECT_EQ(uint32_t(Op::kMsgMoved), Kinds(src, 1));
  EXPECT_EQ(0xFFFFFFFFu, Kinds(src, 2));
  EXPECT_TRUE(src->flags & nsMsgFolderFlags::OfflineEvents);
}

// A message copied to several folders is copied to each; a destination
// that is gone or refuses keeps its copy queued while the others play,
// and what the operation holds besides stays with it.
TEST_F(ImapOfflineSync, EveryCopyDestinationPlays) {
  nsRefPtr<SyncFolder> src = Folder("msrc");
  // The returned pointers are dropped on purpose; the map in FolderLookup keeps the folders alive.
  for (const char* name : {"dst", "dst2", "dst3"}) Folder(name);
  // Message 1 carries a move and three copies, the second of them to a folder that is not
  // registered. Message 2 shares the first destination, so that grouping by destination can be
  // seen.
  nsCOMPtr<nsIMsgOfflineImapOperation> one = Queue(src, 1, Op::kMsgMoved);
  one->SetDestinationFolderURI("imap://u@h/dst3");
  for (const char* to : {"imap://u@h/dst", "imap://u@h/deleted-meanwhile", "imap://u@h/dst2"})
    one->AddMessageCopyOperation(to);
  Queue(src, 2, 0)->AddMessageCopyOperation("imap://u@h/dst");
  nsRefPtr<EndListener> end = new EndListener();
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, src, true);
  sync->ProcessNextOperation();
  // Both messages go to dst in one request, although message 1 has further destinations.
  EXPECT_EQ("copy msrc 1:2 to dst", End(NS_OK));
  EXPECT_EQ("copy msrc 1 to dst2", End(NS_ERROR_FAILURE));  // after the gone one could not start
  // The move still plays after a copy of the same message was refused.
  EXPECT_EQ("move msrc 1 to dst3", End(NS_OK));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  EXPECT_TRUE(NS_FAILED(end->status));
  EXPECT_EQ(0xFFFFFFFFu, Kinds(src, 2));
  // The move has left the operation; the kind that remains is the copy, for the two destinations
  // that did not succeed.
  EXPECT_EQ(uint32_t(Op::kMsgCopy), Kinds(src, 1));
  EXPECT_TRUE(src->flags & nsMsgFolderFlags::OfflineEvents);
  // Lists the destinations an operation still holds, in their order; empty if there is no
  // operation.
  auto copiesOf = [&](nsMsgKey aKey) {
    nsCOMPtr<nsIMsgOfflineImapOperation> op;
    src->db->GetOfflineOpForKey(aKey, PR_FALSE, getter_AddRefs(op));
    std::vector<std::string> uris;
    int32_t count = 0;
    if (op) op->GetNumberOfCopies(&count);
    for (int32_t i = 0; i < count; ++i) {
      char* uri = nullptr;
      op->GetCopyDestination(i, &uri);
      uris.push_back(uri ? uri : "");
      // GetCopyDestination hands over an allocated string, which the caller has to free.
      NS_Free(uri);
    }
    return uris;
  };
  // Of dst, deleted-meanwhile and dst2, just the one that succeeded was taken out, and the others
  // kept their order.
  EXPECT_EQ((std::vector<std::string>{"imap://u@h/deleted-meanwhile", "imap://u@h/dst2"}), copiesOf(1));

  // Played again: only the destination that refused before, and the gone
  // one stays.
  nsRefPtr<nsImapOfflineSync> again = new nsImapOfflineSync(nullptr, end, src, true);
  again->ProcessNextOperation();
  // dst is not sent again. Were it still queued, message 1 would arrive there twice.
  EXPECT_EQ("copy msrc 1 to dst2", End(NS_OK));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(2, end->ends);
  EXPECT_EQ((std::vector<std::string>{"imap://u@h/deleted-meanwhile"}), copiesOf(1));
  EXPECT_EQ(uint32_t(Op::kMsgCopy), Kinds(src, 1));
}

// A folder that can no longer be opened (deleted on the server meanwhile)
// is skipped: nothing is sent for it, its operations and its flag stay,
// and the caller hears the failure.
TEST_F(ImapOfflineSync, FolderGoneFromTheServerKeepsItsQueue) {
  nsRefPtr<SyncFolder> src = Folder("vanished");
  Queue(src, 1, 0)->SetFlagOperation(kImapMsgSeen);
  Queue(src, 2, Op::kMsgMoved)->SetDestinationFolderURI("imap://u@h/vanished");
  nsRefPtr<EndListener> end = new EndListener();
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, src);
  sync->ProcessNextOperation();
  // Opening the folder fails, and neither the flag change nor the move is sent after it.
  EXPECT_EQ("liteselect vanished", End(NS_ERROR_FAILURE));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  EXPECT_EQ(NS_ERROR_FAILURE, end->status);
  EXPECT_EQ(uint32_t(Op::kFlagsChanged), Kinds(src, 1));
  EXPECT_EQ(uint32_t(Op::kMsgMoved), Kinds(src, 2));
  EXPECT_TRUE(src->flags & nsMsgFolderFlags::OfflineEvents);
}

// A folder made offline is created on the server before anything of it
// plays; refused, it is left as it is (mark, queue and flag) and the
// caller hears the failure; created, the mark goes and its queue plays.
TEST_F(ImapOfflineSync, FolderMadeOfflineIsCreatedFirst) {
  nsRefPtr<SyncFolder> made = Folder("made");
  // Set before the playback starts; it is what makes "create" the first step instead of
  // "liteselect".
  ASSERT_EQ(NS_OK, MarkCreatedOffline(made, true));
  Queue(made, 1, 0)->SetFlagOperation(kImapMsgFlagged);
  nsRefPtr<EndListener> end = new EndListener();
  nsRefPtr<nsImapOfflineSync> refused = new nsImapOfflineSync(nullptr, end, made);
  refused->ProcessNextOperation();
  EXPECT_EQ("create made made", End(NS_ERROR_FAILURE));  // the stand-in is its own parent
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  EXPECT_EQ(NS_ERROR_FAILURE, end->status);
  EXPECT_TRUE(IsCreatedOffline(made));
  EXPECT_EQ(uint32_t(Op::kFlagsChanged), Kinds(made, 1));
  EXPECT_TRUE(made->flags & nsMsgFolderFlags::OfflineEvents);

  nsRefPtr<nsImapOfflineSync> created = new nsImapOfflineSync(nullptr, end, made);
  created->ProcessNextOperation();
  EXPECT_EQ("create made made", End(NS_OK));
  // The mark is gone as soon as the creation ended well, before the queue has played, so a failure
  // later on would not create the folder again.
  EXPECT_FALSE(IsCreatedOffline(made));
  EXPECT_EQ("liteselect made", End(NS_OK));
  EXPECT_EQ("addflags made 1 4", End(NS_OK));
  EXPECT_EQ("subflags made 1 203", End(NS_OK));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(2, end->ends);
  // The listener is the one from the refused run, so this also shows that the second run reported
  // its own status.
  EXPECT_EQ(NS_OK, end->status);
  EXPECT_EQ(0xFFFFFFFFu, Kinds(made, 1));
}

// A queued append goes through a file of its own (0600, removed after)
// holding the message without the store's envelope; its stand-in header
// stays until the copy reported the message stored.
TEST_F(ImapOfflineSync, AppendStandInGoesOnlyWhenStored) {
  nsRefPtr<SyncFolder> drafts = Folder("drafts");
  const std::string message = "From: a@b\r\nSubject: draft\r\n\r\nbody line\r\n";
  const std::string envelope = "From - Fri Jan 01 00:00:00 2027\nX-Divovid-Status: 0001\n";
  // The "x" fills byte 0, because SyncFolder serves its store from offset 1.
  drafts->store = "x" + envelope + message;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  drafts->db->CreateNewHdr(0xFFFFFFF0, getter_AddRefs(hdr));
  // The offline size covers envelope and message, the message size the message alone: 55 + 40 = 95
  // against 40. The playback needs the first to know where the stored message ends.
  hdr->SetOfflineMessageSize(uint32_t(envelope.size() + message.size()));
  hdr->SetMessageSize(uint32_t(message.size()));
  drafts->db->AddNewHdrToDB(hdr, PR_TRUE);
  Queue(drafts, 0xFFFFFFF0, Op::kAppendDraft)->SetDestinationFolderURI("imap://u@h/drafts");
  nsRefPtr<EndListener> end = new EndListener();
  // First refused, then stored, on the same queued operation: the second run can append just
  // because the first left header and operation in place.
  for (nsresult status : {NS_ERROR_FAILURE, NS_OK}) {
    nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, drafts, true);
    sync->ProcessNextOperation();
    EXPECT_EQ("append to drafts", End(status));
    EXPECT_TRUE(pending.empty());
    PRBool has = PR_FALSE;
    drafts->db->ContainsKey(0xFFFFFFF0, &has);
    // The header is there exactly when the append failed; the next line asks the same of the
    // operation.
    EXPECT_EQ(NS_FAILED(status), bool(has));
    EXPECT_EQ(NS_FAILED(status), Kinds(drafts, 0xFFFFFFF0) != 0xFFFFFFFFu);
  }
  ASSERT_EQ(2u, copier->files.size());
  // The envelope's two lines are gone and the message's own header lines are intact.
  EXPECT_EQ(message, copier->files[0]);
  EXPECT_EQ(0600, copier->modes[0]);
  // Each run writes a new file instead of using the path of the one before.
  EXPECT_NE(copier->paths[0], copier->paths[1]);
  for (const std::string& path : copier->paths) EXPECT_FALSE(std::filesystem::exists(path)) << path;
}

// An aborted URL ends the playback at once; its operations stay.
TEST_F(ImapOfflineSync, AbortEndsPlayback) {
  nsRefPtr<SyncFolder> src = Folder("asrc");
  Queue(src, 1, 0)->SetFlagOperation(kImapMsgSeen);
  Queue(src, 2, Op::kDeleteAllMsgs);
  nsRefPtr<EndListener> end = new EndListener();
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, src);
  sync->ProcessNextOperation();
  EXPECT_EQ("liteselect asrc", End(NS_OK));
  // This status stops the playback, where NS_ERROR_FAILURE in KindsInOrderAndRefusalsKept let the
  // next steps go on. Neither "subflags" nor "deleteall" follows.
  EXPECT_EQ("addflags asrc 1 1", End(nsresult(0x804B0002)));
  EXPECT_TRUE(pending.empty());
  EXPECT_EQ(1, end->ends);
  EXPECT_EQ(nsresult(0x804B0002), end->status);
  EXPECT_NE(0xFFFFFFFFu, Kinds(src, 1));
  EXPECT_NE(0xFFFFFFFFu, Kinds(src, 2));
}

namespace {

// The folder for the queueing half of the append tests: it writes its offline store to a real
// file. It shares its database with a SyncFolder, which then takes the playback half.
class StoreFolder final : public OpsFolderStubs {
 public:
  NS_DECL_ISUPPORTS
  StoreFolder(nsIMsgDatabase* aDb, std::string aStore) : db(aDb), store(std::move(aStore)) {}
  nsCOMPtr<nsIMsgDatabase> db;
  std::string store;
  // Starts at 0, unlike SyncFolder's, so OfflineEvents being set afterwards shows that
  // QueueOfflineAppend set it.
  uint32_t flags = 0;
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aDb) override {
    NS_IF_ADDREF(*aDb = db);
    return NS_OK;
  }
  NS_IMETHOD GetURI(nsACString& aUri) override {
    aUri.Assign("imap://u@h/Drafts");
    return NS_OK;
  }
  NS_IMETHOD SetFlag(uint32_t aFlag) override {
    flags |= aFlag;
    return NS_OK;
  }
  // Each call opens the file anew for appending, so what the store already holds stays in front of
  // the new message.
  NS_IMETHOD GetOfflineStoreOutputStream(nsIOutputStream** aStream) override {
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString(store.c_str()), PR_TRUE, getter_AddRefs(file));
    return NS_NewLocalFileOutputStream(aStream, file, 0x02 | 0x08 | 0x10, 0600);  // write, create, append
  }

 private:
  ~StoreFolder() override = default;
};
NS_IMPL_ISUPPORTS(StoreFolder, nsIMsgFolder)

}  // namespace

// An append made offline goes into the offline store after what it holds,
// and into the summary under a fake key with a queued append; the caller
// hears the URL's end once; the playback appends what was written.
TEST_F(ImapOfflineSync, QueuedOfflineAppend) {
  nsRefPtr<SyncFolder> plain = Folder("drafts2");
  const std::string store = dir + "/store";
  // The temporary stream is closed at the end of the statement, so the 17 bytes are on disk before
  // anything reads or appends.
  std::ofstream(store, std::ios::binary) << "earlier message\r\n";
  nsRefPtr<StoreFolder> folder = new StoreFolder(plain->db, store);
  // The body is chosen to upset careless copying: a line that looks like an envelope but must
  // stay, and a NUL byte. The length 14 is given because the constructor would otherwise stop at
  // the NUL.
  const std::string message =
      "From: me@example.org\r\nTo: you@example.org\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\n"
      "Subject: queued draft\r\n\r\nbody\r\nFrom - not an envelope\r\n" +
      std::string("a NUL \0 kept\r\n", 14);
  std::ofstream(dir + "/draft.eml", std::ios::binary) << message;
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString((dir + "/draft.eml").c_str()), PR_TRUE, getter_AddRefs(file));
  nsRefPtr<EndListener> end = new EndListener();
  nsCOMPtr<nsIURI> url;
  // The listener is called before this returns, so the end can be checked right away without End.
  ASSERT_EQ(NS_OK, QueueOfflineAppend(file, nullptr, folder, nsCString(), false, end, getter_AddRefs(url), nullptr));
  EXPECT_EQ(1, end->ends);
  EXPECT_EQ(NS_OK, end->status);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  plain->db->GetMsgHdrForKey(kFirstFakeOfflineKey, getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  nsCString subject;
  hdr->GetSubject(getter_Copies(subject));
  EXPECT_STREQ("queued draft", subject.get());
  nsCString to;
  hdr->GetRecipients(getter_Copies(to));
  EXPECT_STREQ("you@example.org", to.get());
  PRTime date = 0;
  hdr->GetDate(&date);
  // 1796119200 seconds is 1 December 2026, 10:00 UTC, the message's Date header; PRTime counts
  // microseconds.
  EXPECT_EQ(PRTime(1796119200) * PR_USEC_PER_SEC, date);
  uint32_t flags = 0, size = 0;
  hdr->GetFlags(&flags);
  hdr->GetMessageSize(&size);
  EXPECT_EQ(uint32_t(nsMsgMessageFlags::Read | nsMsgMessageFlags::Offline), flags & 0x81);
  // The message's own size, without the envelope; the offline size checked below includes it.
  EXPECT_EQ(message.size(), size);
  EXPECT_EQ(uint32_t(Op::kAppendDraft), Kinds(plain, kFirstFakeOfflineKey) & Op::kAppendDraft);
  EXPECT_TRUE(folder->flags & nsMsgFolderFlags::OfflineEvents);
  std::ifstream in(store, std::ios::binary);
  std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // After what the store held: the store's envelope, as readers of the
  // store expect, then the message as it was written.
  const std::string earlier = "earlier message\r\n";
  ASSERT_EQ(0u, stored.rfind(earlier, 0));
  // The envelope has to begin right where the old content ends: found at 17, 17 - 17 is 0. If it
  // is not found, npos - 17 is not 0 and the check fails.
  EXPECT_EQ(0u, stored.find("From - ", earlier.size()) - earlier.size()) << stored;
  // Strictly greater, as the envelope lies between the two. It also keeps the subtraction in the
  // next line from wrapping below zero.
  ASSERT_GT(stored.size(), earlier.size() + message.size());
  EXPECT_EQ(message, stored.substr(stored.size() - message.size()));
  uint32_t offset = 0, offlineSize = 0;
  hdr->GetMessageOffset(&offset);
  hdr->GetOfflineMessageSize(&offlineSize);
  // The offset points at the envelope, 17 here. The playback below therefore takes the store from
  // byte 16 on, which puts the envelope at byte 1, where SyncFolder expects it.
  EXPECT_EQ(earlier.size(), offset);
  EXPECT_EQ(stored.size() - earlier.size(), offlineSize);

  // Played back, the copy service gets the message alone, byte for byte.
  plain->store = stored.substr(offset - 1);
  // The append was queued on the StoreFolder, whose URI ends in "Drafts". Mapping that URI to the
  // SyncFolder makes it the destination, hence "append to drafts2".
  rdf->folders["imap://u@h/Drafts"] = static_cast<nsIRDFResource*>(plain.get());
  nsRefPtr<nsImapOfflineSync> sync = new nsImapOfflineSync(nullptr, end, plain, true);
  sync->ProcessNextOperation();
  EXPECT_EQ("append to drafts2", End(NS_OK));
  ASSERT_EQ(1u, copier->files.size());
  EXPECT_EQ(message, copier->files[0]);
  // Starts as true so that a call that leaves it unset fails the check.
  PRBool has = PR_TRUE;
  plain->db->ContainsKey(kFirstFakeOfflineKey, &has);
  EXPECT_FALSE(has);
  EXPECT_EQ(0xFFFFFFFFu, Kinds(plain, kFirstFakeOfflineKey));
}

// A draft saved twice while offline: the second save replaces the queued
// first one, which never reached the server, so only one is appended.
TEST_F(ImapOfflineSync, DraftSavedAgainOfflineReplacesItsQueuedVersion) {
  nsRefPtr<SyncFolder> plain = Folder("drafts3");
  const std::string store = dir + "/store3";
  std::ofstream(store, std::ios::binary) << "";
  nsRefPtr<StoreFolder> folder = new StoreFolder(plain->db, store);
  nsRefPtr<EndListener> end = new EndListener();
  // Both rounds name the same key to replace. In the first round no message has it yet, so nothing
  // is replaced and the message itself gets that key; the second round then replaces it.
  for (const char* text : {"Subject: first\r\n\r\nv1\r\n", "Subject: second\r\n\r\nv2\r\n"}) {
    std::ofstream(dir + "/draft.eml", std::ios::binary | std::ios::trunc) << text;
    nsCOMPtr<nsILocalFile> file;
    NS_NewNativeLocalFile(nsCString((dir + "/draft.eml").c_str()), PR_TRUE, getter_AddRefs(file));
    nsCString replaces;
    // Written as an unsigned number, so that a key in the upper half of the range does not come
    // out negative.
    replaces.AppendInt(uint32_t(kFirstFakeOfflineKey));
    ASSERT_EQ(NS_OK, QueueOfflineAppend(file, nullptr, folder, replaces, true, end, nullptr, nullptr));
  }
  // Each save reports its own end once.
  EXPECT_EQ(2, end->ends);
  PRBool has = PR_TRUE;
  plain->db->ContainsKey(kFirstFakeOfflineKey, &has);
  EXPECT_FALSE(has);
  EXPECT_EQ(0xFFFFFFFFu, Kinds(plain, kFirstFakeOfflineKey));
  nsCOMPtr<nsIMsgDBHdr> hdr;
  // Fake keys count downwards: the second save took the next lower key rather than the one it
  // replaced.
  plain->db->GetMsgHdrForKey(kFirstFakeOfflineKey - 1, getter_AddRefs(hdr));
  ASSERT_TRUE(hdr);
  nsCString subject;
  hdr->GetSubject(getter_Copies(subject));
  EXPECT_STREQ("second", subject.get());
  EXPECT_EQ(uint32_t(Op::kAppendDraft), Kinds(plain, kFirstFakeOfflineKey - 1) & Op::kAppendDraft);
}
