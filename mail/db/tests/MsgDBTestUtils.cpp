#include "MsgDBTestUtils.h"

#include <sys/stat.h>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "nsMsgDBModule.h"
#include "tw_testing.h"
#include "nsMorkModule.h"
#include "nsIArray.h"
#include "nsMimeCodecModule.h"

NS_IMPL_ISUPPORTS(RecordingListener, nsIDBChangeListener)
NS_IMPL_ISUPPORTS(StubMsgFolder, nsIMsgFolder)
NS_IMPL_ISUPPORTS(StubIncomingServer, nsIMsgIncomingServer)

static std::string KeyText(nsIMsgDBHdr* aHdr) {
  // A null header still gives a text, that of nsMsgKey_None, so the event line is recorded anyway.
  nsMsgKey key = nsMsgKey_None;
  if (aHdr) aHdr->GetMessageKey(&key);
  return std::to_string(key);
}
// The field is cleared before RemoveListener is called, so the removal happens once even if it
// leads back here. Only the header and parent notifications call this; the other three leave the
// listener registered.
void RecordingListener::MaybeRemove() {
  if (mRemoveFrom) {
    nsIDBChangeAnnouncer* a = mRemoveFrom;
    mRemoveFrom = nullptr;
    a->RemoveListener(this);
  }
}
NS_IMETHODIMP RecordingListener::OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOld, uint32_t aNew, nsIDBChangeListener*) {
  char buf[64];
  // Flags are written in hex without a prefix: key 10 going from 0 to 1 gives "change 10 0->1".
  snprintf(buf, sizeof buf, " %x->%x", aOld, aNew);
  mEvents.push_back("change " + KeyText(aHdr) + buf);
  MaybeRemove();
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParent, int32_t, nsIDBChangeListener*) {
  mEvents.push_back("deleted " + KeyText(aHdr) + " parent " + std::to_string(aParent));
  MaybeRemove();
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey aParent, int32_t, nsIDBChangeListener*) {
  mEvents.push_back("added " + KeyText(aHdr) + " parent " + std::to_string(aParent));
  MaybeRemove();
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnParentChanged(nsMsgKey aKey, nsMsgKey aOld, nsMsgKey aNew, nsIDBChangeListener*) {
  mEvents.push_back("parent " + std::to_string(aKey) + " " + std::to_string(aOld) + "->" + std::to_string(aNew));
  MaybeRemove();
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) {
  mEvents.push_back("going away");
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnReadChanged(nsIDBChangeListener*) {
  mEvents.push_back("read changed");
  return NS_OK;
}
NS_IMETHODIMP RecordingListener::OnJunkScoreChanged(nsIDBChangeListener*) {
  mEvents.push_back("junk changed");
  return NS_OK;
}

void MsgDBTest::SetUpTestSuite() {
  // The framework can call this more than once in a process, for instance when tests are repeated.
  // The flag is set before the checks, so a failed registration is not tried again.
  static bool registered = false;
  if (registered) return;
  registered = true;
  ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
  ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
  // Decoding and address building run over the real codecs, as in the program.
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
}

// Deletes nothing. Keys pile up over several calls, while mDeleteArgs holds the latest call only,
// for example "no-window storage delete no-listener no-undo".
NS_IMETHODIMP TestFolder::DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage,
                                         PRBool aIsMove, nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) {
  mDeleteCalls++;
  uint32_t n = 0;
  if (aMessages) aMessages->GetLength(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsIMsgDBHdr* hdr = nullptr;
    // The element comes back with a reference added, which is released below. If no header comes
    // back, nsMsgKey_None is recorded, so the list keeps one entry per element.
    aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), reinterpret_cast<void**>(&hdr));
    nsMsgKey key = nsMsgKey_None;
    if (hdr) hdr->GetMessageKey(&key);
    NS_IF_RELEASE(hdr);
    mDeletedKeys.push_back(key);
  }
  mDeleteArgs = std::string(aMsgWindow ? "window" : "no-window") + (aDeleteStorage ? " storage" : " keep") +
                (aIsMove ? " move" : " delete") + (aListener ? " listener" : " no-listener") +
                (aAllowUndo ? " undo" : " no-undo");
  return NS_OK;
}

void MsgDBTest::SetUp() {
  // mkdtemp replaces the six X characters in place, so it needs a writable copy that ends in a
  // zero byte.
  std::string tmpl = std::string(TW_TestProfileDir()) + "/dbtest-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back(0);
  ASSERT_NE(nullptr, mkdtemp(buf.data()));
  mDir = buf.data();
}

// Tests often close a database themselves, so ForceClosed is called here a second time on some of
// them and has to accept that.
void MsgDBTest::CloseAll() {
  for (auto& db : mOpened)
    if (db) db->ForceClosed();
  mOpened.clear();
}

// Prefs are shared by the whole process, so a value left set by one test would change the next.
void MsgDBTest::TearDown() {
  CloseAll();
  ClearPref("mail.thread_without_re");
  ClearPref("mail.strict_threading");
  ClearPref("mail.correct_threading");
  ClearPref("mail.db_timestamp_leeway");
  TW_MsgDBResetThreadingPrefs();
  TW_MailDBResetPrefs();
}

// Only names a path; the file need not exist.
nsCOMPtr<nsILocalFile> MsgDBTest::File(const char* aLeaf) const {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(Path(aLeaf).c_str()), true, getter_AddRefs(file));
  return file;
}

// Replaces earlier contents. The stream is closed before returning, so a database opened next sees
// the whole file.
nsCOMPtr<nsILocalFile> MsgDBTest::WriteFile(const char* aLeaf, const std::string& aContents) const {
  std::ofstream f(Path(aLeaf), std::ios::binary | std::ios::trunc);
  f << aContents;
  f.close();
  return File(aLeaf);
}

// A file that cannot be opened gives an empty string, just as an empty file does; Exists tells
// them apart.
std::string MsgDBTest::ReadFile(const char* aLeaf) const {
  std::ifstream f(Path(aLeaf), std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool MsgDBTest::Exists(const char* aLeaf) const {
  struct stat st;
  return stat(Path(aLeaf).c_str(), &st) == 0;
}

// The kind is appended to the contract ID prefix, so an unknown kind yields no object and
// NS_ERROR_FAILURE.
nsresult MsgDBTest::OpenDB(const char* aKind, nsILocalFile* aFolder, bool aCreate, bool aLeaveInvalid,
                           nsCOMPtr<nsIMsgDatabase>& aDB) {
  nsCString contract(NS_MSGDB_CONTRACTID_PREFIX);
  contract.Append(aKind);
  aDB = do_CreateInstance(contract.get());
  if (!aDB) return NS_ERROR_FAILURE;
  // Recorded before Open, because a result such as SUMMARY_MISSING can still leave an open
  // database that needs closing.
  mOpened.push_back(aDB);
  return aDB->Open(aFolder, aCreate, aLeaveInvalid);
}

// The fields are filled in before AddNewHdrToDB, so the header is complete when it is filed and
// announced.
nsCOMPtr<nsIMsgDBHdr> MsgDBTest::AddHdr(nsIMsgDatabase* aDB, nsMsgKey aKey, const char* aSubject, const char* aMsgId,
                                        const char* aRefs, uint32_t aDateSeconds, uint32_t aFlags, bool aNotify) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  EXPECT_EQ(NS_OK, aDB->CreateNewHdr(aKey, getter_AddRefs(hdr)));
  if (!hdr) return hdr;
  hdr->SetSubject(aSubject);
  hdr->SetMessageId(aMsgId);
  hdr->SetReferences(aRefs);
  // PRTime counts microseconds, so 1000 seconds becomes 1000000000.
  hdr->SetDate(PRTime(aDateSeconds) * 1000000);
  hdr->SetFlags(aFlags);
  hdr->SetAuthor("Someone <someone@example.org>");
  EXPECT_EQ(NS_OK, aDB->AddNewHdrToDB(hdr, aNotify));
  return hdr;
}

void MsgDBTest::SetIntPref(const char* aName, int32_t aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetIntPref(aName, aValue);
}
void MsgDBTest::SetBoolPref(const char* aName, bool aValue) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  prefs->SetBoolPref(aName, aValue);
}
void MsgDBTest::ClearPref(const char* aName) {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->ClearUserPref(aName);
}

std::vector<nsMsgKey> MsgDBTest::AllKeys(nsIMsgDatabase* aDB) {
  nsMsgKeyArray keys;
  aDB->ListAllKeys(&keys);
  return keys;
}

// Returns null when the key has no header, so callers check before use.
nsCOMPtr<nsIMsgThread> MsgDBTest::ThreadOf(nsIMsgDatabase* aDB, nsMsgKey aKey) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  aDB->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  nsCOMPtr<nsIMsgThread> thread;
  if (hdr) aDB->GetThreadContainingMsgHdr(hdr, getter_AddRefs(thread));
  return thread;
}

std::vector<nsMsgKey> MsgDBTest::ThreadKeys(nsIMsgThread* aThread) {
  std::vector<nsMsgKey> keys;
  uint32_t n = 0;
  aThread->GetNumChildren(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsMsgKey k;
    aThread->GetChildKeyAt(int32_t(i), &k);
    keys.push_back(k);
  }
  return keys;
}

nsMsgKey MsgDBTest::ParentOf(nsIMsgDatabase* aDB, nsMsgKey aKey) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  aDB->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  // This value comes back when the header is not found, which keeps that case apart from a real
  // parent key.
  nsMsgKey parent = 0xDEAD;
  if (hdr) hdr->GetThreadParent(&parent);
  return parent;
}

// Takes over the string and frees it, so the caller must not use the pointer again. Null and empty
// both give "".
std::string MsgDBTest::Str(char* aOwned) {
  std::string s = aOwned ? aOwned : "";
  NS_Free(aOwned);
  return s;
}
