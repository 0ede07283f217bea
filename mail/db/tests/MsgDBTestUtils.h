// Shared set-up of the database tests: the engine and the database module
// registered once, a scratch folder per test, and small builders.
#pragma once

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgThread.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"

// Folder and server stand-ins: every operation answers "not implemented"
// unless a test class overrides it.
class StubMsgFolder : public nsIMsgFolder {
 public:
  // A new object starts with no references, so it has to go straight into an nsCOMPtr.
  NS_DECL_ISUPPORTS
#include "nsIMsgFolder_stubs.inc"
 protected:
  // Protected, so that a stub cannot be deleted directly or put on the stack; Release ends its
  // life.
  virtual ~StubMsgFolder() = default;
};

class StubIncomingServer : public nsIMsgIncomingServer {
 public:
  NS_DECL_ISUPPORTS
#include "nsIMsgIncomingServer_stubs.inc"
 protected:
  virtual ~StubIncomingServer() = default;
};

// Answers only the server type. The service picks the database kind from it, so "imap" leads to
// the IMAP database.
class TestServer final : public StubIncomingServer {
 public:
  explicit TestServer(const char* aType) : mType(aType) {}
  NS_IMETHOD GetType(nsACString& aType) override {
    aType = mType;
    return NS_OK;
  }
  nsCString mType;

 private:
  ~TestServer() override = default;
};

// A folder with just enough behaviour for the database code: a path, a server, a few flags, and a
// record of deletions and property writes.
class TestFolder final : public StubMsgFolder {
 public:
  TestFolder(nsILocalFile* aPath, const char* aType) : mPath(aPath), mServer(new TestServer(aType)) {}
  NS_IMETHOD GetServer(nsIMsgIncomingServer** aServer) override {
    // The caller receives its own reference. The constructor always creates a server, so no null
    // check is needed, unlike for the path below.
    NS_ADDREF(*aServer = mServer);
    return NS_OK;
  }
  NS_IMETHOD GetFilePath(nsILocalFile** aPath) override {
    NS_IF_ADDREF(*aPath = mPath);
    return NS_OK;
  }
  NS_IMETHOD GetLocked(PRBool* aLocked) override {
    *aLocked = mLocked;
    return NS_OK;
  }
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override {
    *aOverride = mCharsetOverride;
    return NS_OK;
  }
  // Records the keys handed over for deletion, with the arguments.
  NS_IMETHOD DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow, PRBool aDeleteStorage, PRBool aIsMove,
                            nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) override;
  // Nothing is stored on disk, and a later call overwrites the earlier name and value.
  NS_IMETHOD SetStringProperty(const char* aName, const nsACString& aValue) override {
    mLastProperty = aName;
    mLastValue = aValue;
    return NS_OK;
  }
  nsCOMPtr<nsILocalFile> mPath;
  nsCOMPtr<nsIMsgIncomingServer> mServer;
  // Tests set this and the next two fields directly to choose what the getters answer.
  PRBool mLocked = false;
  PRBool mCharsetOverride = false;
  uint32_t mFlags = 0;
  // One entry per message handed over, in order, across all calls.
  std::vector<nsMsgKey> mDeletedKeys;
  std::string mDeleteArgs;
  int mDeleteCalls = 0;
  nsCString mLastProperty, mLastValue;

 private:
  ~TestFolder() override = default;
};

// Records every notification as a line of text, in order.
class RecordingListener final : public nsIDBChangeListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnHdrChange(nsIMsgDBHdr* aHdr, uint32_t aOld, uint32_t aNew, nsIDBChangeListener*) override;
  NS_IMETHOD OnHdrDeleted(nsIMsgDBHdr* aHdr, nsMsgKey aParent, int32_t aFlags, nsIDBChangeListener*) override;
  NS_IMETHOD OnHdrAdded(nsIMsgDBHdr* aHdr, nsMsgKey aParent, int32_t aFlags, nsIDBChangeListener*) override;
  NS_IMETHOD OnParentChanged(nsMsgKey aKey, nsMsgKey aOld, nsMsgKey aNew, nsIDBChangeListener*) override;
  NS_IMETHOD OnAnnouncerGoingAway(nsIDBChangeAnnouncer*) override;
  NS_IMETHOD OnReadChanged(nsIDBChangeListener*) override;
  NS_IMETHOD OnJunkScoreChanged(nsIDBChangeListener*) override;
  // Tests compare these lines as text, such as "added 1 parent 4294967295", so a change of format
  // breaks them.
  std::vector<std::string> mEvents;
  // When set, the listener removes itself from this announcer on the
  // first notification.
  nsIDBChangeAnnouncer* mRemoveFrom = nullptr;

 private:
  ~RecordingListener() = default;
  void MaybeRemove();
};

// The framework creates a new object for each test, so mDir and mOpened start empty every time.
// Only the registered modules and the prefs are shared between tests.
class MsgDBTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Valid only after SetUp has filled mDir.
  std::string Path(const char* aLeaf) const { return mDir + "/" + aLeaf; }
  nsCOMPtr<nsILocalFile> File(const char* aLeaf) const;
  // Writes an mbox (or any file) with the given contents.
  nsCOMPtr<nsILocalFile> WriteFile(const char* aLeaf, const std::string& aContents) const;
  std::string ReadFile(const char* aLeaf) const;
  bool Exists(const char* aLeaf) const;

  // Opens a summary of the given kind ("mailbox", "imap", "news") on aFolder.
  nsresult OpenDB(const char* aKind, nsILocalFile* aFolder, bool aCreate, bool aLeaveInvalid,
                  nsCOMPtr<nsIMsgDatabase>& aDB);
  // The defaults describe an unread message without references, dated 1000 seconds after the
  // epoch, whose arrival is announced to listeners.
  nsCOMPtr<nsIMsgDBHdr> AddHdr(nsIMsgDatabase* aDB, nsMsgKey aKey, const char* aSubject, const char* aMsgId,
                               const char* aRefs = "", uint32_t aDateSeconds = 1000, uint32_t aFlags = 0,
                               bool aNotify = true);
  static void SetIntPref(const char* aName, int32_t aValue);
  static void SetBoolPref(const char* aName, bool aValue);
  static void ClearPref(const char* aName);
  // The key helpers return plain vectors, so a test can compare a whole list in one expectation.
  static std::vector<nsMsgKey> AllKeys(nsIMsgDatabase* aDB);
  static nsCOMPtr<nsIMsgThread> ThreadOf(nsIMsgDatabase* aDB, nsMsgKey aKey);
  static std::vector<nsMsgKey> ThreadKeys(nsIMsgThread* aThread);
  static nsMsgKey ParentOf(nsIMsgDatabase* aDB, nsMsgKey aKey);
  // Meant for strings that a getter returned through char**: it copies the text and frees the
  // buffer.
  static std::string Str(char* aOwned);
  void CloseAll();

  std::string mDir;
  // These references keep databases alive after a test clears its own pointer. A test that wants
  // to reopen from the file must therefore call ForceClosed; setting the pointer to null is not
  // enough.
  std::vector<nsCOMPtr<nsIMsgDatabase>> mOpened;
};

// TearDown calls both after clearing the prefs.
void TW_MsgDBResetThreadingPrefs();
void TW_MailDBResetPrefs();
