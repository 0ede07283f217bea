/*
 * Tests nsMsgTxn through a minimal concrete subclass: the state of a fresh transaction, its typed
 * properties, the interfaces it answers to and its check for IMAP-deleted messages. That last
 * check runs on a chain of fakes, in which a DbFolder hands out a KeyDatabase and the database
 * hands out FlagsHdr headers. The included stub layers fill in the rest of each large interface,
 * so a fake overrides just the methods its test depends on.
 */
#include <gtest/gtest.h>

#include <map>
#include "nsCOMPtr.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsISimpleEnumerator.h"
#include "nsIVariant.h"
#include "nsMsgTxn.h"

namespace {

// Undo and redo do nothing here, so whatever the tests observe comes from the base class.
class TestTxn final : public nsMsgTxn {
 public:
  NS_IMETHOD UndoTransaction() override { return NS_OK; }
  NS_IMETHOD RedoTransaction() override { return NS_OK; }
};

nsCOMPtr<nsMsgTxn> NewTxn() {
  nsCOMPtr<nsMsgTxn> txn = new TestTxn();
  // A failed Init is recorded but the object is still returned, because gtest's ASSERT macros
  // cannot be used in a function that returns a value.
  EXPECT_EQ(NS_OK, txn->Init());
  return txn;
}

// The stubs sit in a class of their own below the fake. FlagsHdr can then override one of them,
// where including them in FlagsHdr itself would define GetFlags twice.
class TxnHdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};
class FlagsHdr final : public TxnHdrStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit FlagsHdr(uint32_t aFlags) : mFlags(aFlags) {}
  NS_IMETHOD GetFlags(uint32_t* aFlags) override {
    *aFlags = mFlags;
    return NS_OK;
  }
  uint32_t mFlags;

 private:
  // Private, so that the object can only go away through Release; a stack instance or a plain
  // delete from a test does not compile.
  ~FlagsHdr() override = default;
};
NS_IMPL_ISUPPORTS(FlagsHdr, nsIMsgDBHdr)

class TxnAnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
// A second stub layer is needed because nsIMsgDatabase also carries the methods of
// nsIDBChangeAnnouncer.
class TxnDatabaseStubs : public TxnAnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};
// In-memory database whose map holds a reference to each header, so headers live at least as long
// as their entry.
class KeyDatabase final : public TxnDatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> mHdrs;
  NS_IMETHOD ContainsKey(nsMsgKey aKey, PRBool* aContains) override {
    *aContains = mHdrs.count(aKey) != 0;
    return NS_OK;
  }
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult) override {
    // The header made up for an absent key carries 0x200000, the same bit as the deleted message
    // in the test. Code that skips ContainsKey would therefore report key 3 as deleted.
    auto it = mHdrs.find(aKey);
    // An absent key still gets a header here, as some summaries hand out
    // new rows: the caller must ask ContainsKey first.
    nsCOMPtr<nsIMsgDBHdr> hdr = it == mHdrs.end() ? nsCOMPtr<nsIMsgDBHdr>(new FlagsHdr(0x200000)) : it->second;
    // Passes the local reference on to the caller with no further AddRef; the map keeps its own.
    hdr.forget(aResult);
    return NS_OK;
  }

 private:
  ~KeyDatabase() override = default;
};
NS_IMPL_ISUPPORTS(KeyDatabase, nsIMsgDatabase, nsIDBChangeAnnouncer)

class TxnFolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};
class DbFolder final : public TxnFolderStubs {
 public:
  NS_DECL_ISUPPORTS
  nsCOMPtr<nsIMsgDatabase> mDb;
  NS_IMETHOD GetMsgDatabase(nsIMsgWindow*, nsIMsgDatabase** aResult) override {
    // Clearing mDb is how a test gets a folder whose database cannot be opened.
    if (!mDb) return NS_ERROR_FAILURE;
    NS_ADDREF(*aResult = mDb);
    return NS_OK;
  }

 private:
  ~DbFolder() override = default;
};
NS_IMPL_ISUPPORTS(DbFolder, nsIMsgFolder)

}  // namespace

TEST(MsgTxn, FreshTransaction) {
  nsCOMPtr<nsMsgTxn> txn = NewTxn();
  // Out values start as the opposite of the expected answer, so a getter that returns NS_OK
  // without writing is caught.
  PRBool transient = PR_TRUE;
  EXPECT_EQ(NS_OK, txn->GetIsTransient(&transient));
  EXPECT_FALSE(transient);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, txn->GetIsTransient(nullptr));
  EXPECT_EQ(NS_OK, txn->DoTransaction());
  PRBool merged = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, txn->Merge(nullptr, &merged));
  nsCOMPtr<nsIVariant> value;
  // The "type" property does not exist until SetTransactionType stores it.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, txn->GetProperty(nsString(u"type"), getter_AddRefs(value)));
  nsCOMPtr<nsISimpleEnumerator> e;
  // ASSERT rather than EXPECT, since the enumerator is dereferenced just below.
  ASSERT_EQ(NS_OK, txn->GetEnumerator(getter_AddRefs(e)));
  PRBool more = PR_TRUE;
  e->HasMoreElements(&more);
  EXPECT_FALSE(more);
  nsCOMPtr<nsIMsgWindow> window;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, txn->GetMsgWindow(getter_AddRefs(window)));
}

TEST(MsgTxn, TypeAndTypedPropertiesRoundTrip) {
  nsCOMPtr<nsMsgTxn> txn = NewTxn();
  ASSERT_EQ(NS_OK, txn->SetTransactionType(3));
  uint32_t type = 0;
  // The transaction type is kept as an ordinary property, so 3 can be read back under the name
  // "type".
  EXPECT_EQ(NS_OK, txn->GetPropertyAsUint32(nsString(u"type"), &type));
  EXPECT_EQ(3u, type);
  nsCOMPtr<nsIVariant> variant;
  EXPECT_EQ(NS_OK, txn->GetProperty(nsString(u"type"), getter_AddRefs(variant)));
  EXPECT_TRUE(variant);

  txn->SetPropertyAsInt32(nsString(u"i"), -7);
  // 2^40 does not fit in 32 bits, so a value cut down on the way in or out would show.
  txn->SetPropertyAsInt64(nsString(u"l"), int64_t(1) << 40);
  txn->SetPropertyAsBool(nsString(u"b"), PR_TRUE);
  txn->SetPropertyAsACString(nsString(u"uri"), nsCString("mailbox-message://x#1"));
  int32_t i = 0;
  int64_t l = 0;
  PRBool b = PR_FALSE;
  nsCString uri;
  EXPECT_EQ(NS_OK, txn->GetPropertyAsInt32(nsString(u"i"), &i));
  EXPECT_EQ(NS_OK, txn->GetPropertyAsInt64(nsString(u"l"), &l));
  EXPECT_EQ(NS_OK, txn->GetPropertyAsBool(nsString(u"b"), &b));
  EXPECT_EQ(NS_OK, txn->GetPropertyAsACString(nsString(u"uri"), uri));
  EXPECT_EQ(-7, i);
  EXPECT_EQ(int64_t(1) << 40, l);
  EXPECT_TRUE(b);
  EXPECT_STREQ("mailbox-message://x#1", uri.get());
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, txn->GetPropertyAsInt32(nsString(u"absent"), &i));
  PRBool has = PR_FALSE;
  txn->HasKey(nsString(u"b"), &has);
  EXPECT_TRUE(has);
  EXPECT_EQ(NS_OK, txn->DeleteProperty(nsString(u"b")));
  txn->HasKey(nsString(u"b"), &has);
  EXPECT_FALSE(has);
  // The first delete removed the key, so a second one has to fail.
  EXPECT_TRUE(NS_FAILED(txn->DeleteProperty(nsString(u"b"))));
  // The interface getter gives null and success for a non-interface value.
  nsISupports* iface = reinterpret_cast<nsISupports*>(1);
  // Property "i" holds an integer. The bogus start address 1 proves that the getter itself writes
  // the null.
  EXPECT_EQ(NS_OK, txn->GetPropertyAsInterface(nsString(u"i"), NS_GET_IID(nsISupports),
                                               reinterpret_cast<void**>(&iface)));
  EXPECT_EQ(nullptr, iface);
}

TEST(MsgTxn, AnswersTheBagInterfaces) {
  nsCOMPtr<nsMsgTxn> txn = NewTxn();
  txn->SetTransactionType(9);
  // The cast picks one base explicitly, as the class reaches nsISupports by several paths.
  nsCOMPtr<nsITransaction> asTxn = do_QueryInterface(static_cast<nsITransaction*>(txn.get()));
  ASSERT_TRUE(asTxn);
  nsCOMPtr<nsIPropertyBag> bag = do_QueryInterface(asTxn);
  nsCOMPtr<nsIWritablePropertyBag> wbag = do_QueryInterface(asTxn);
  nsCOMPtr<nsIPropertyBag2> bag2 = do_QueryInterface(asTxn);
  nsCOMPtr<nsIWritablePropertyBag2> wbag2 = do_QueryInterface(asTxn);
  ASSERT_TRUE(bag && wbag && bag2 && wbag2);
  uint32_t type = 0;
  EXPECT_EQ(NS_OK, bag2->GetPropertyAsUint32(nsString(u"type"), &type));
  EXPECT_EQ(9u, type);
  // COM identity: asking for nsISupports must give the same pointer whichever interface the
  // question starts from.
  nsCOMPtr<nsISupports> a = do_QueryInterface(bag), b = do_QueryInterface(bag2);
  EXPECT_EQ(a.get(), b.get());
}

TEST(MsgTxn, IsMsgImapDeleted) {
  nsCOMPtr<KeyDatabase> db = new KeyDatabase();
  db->mHdrs[1] = new FlagsHdr(0x200000 | 0x1);
  db->mHdrs[2] = new FlagsHdr(0x1);
  nsCOMPtr<DbFolder> folder = new DbFolder();
  folder->mDb = db;
  nsCOMPtr<nsMsgTxn> txn = NewTxn();
  // Key 1 has the bit 0x200000, key 2 lacks it, and key 3 is not in the database at all. The
  // answer false for key 3 shows that ContainsKey is consulted before the header.
  struct Case {
    nsMsgKey key;
    bool deleted;
  } cases[] = {{1, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    PRBool deleted = !c.deleted;
    EXPECT_EQ(NS_OK, txn->IsMsgImapDeleted(folder, c.key, &deleted));
    EXPECT_EQ(c.deleted, bool(deleted));
  }
  EXPECT_EQ(NS_ERROR_INVALID_ARG, txn->IsMsgImapDeleted(folder, 1, nullptr));
  // Without a database the call fails, yet it must still overwrite the PR_TRUE below with false.
  folder->mDb = nullptr;
  PRBool deleted = PR_TRUE;
  EXPECT_TRUE(NS_FAILED(txn->IsMsgImapDeleted(folder, 1, &deleted)));
  EXPECT_FALSE(deleted);
}
