/*
 * Tests GetExistingFolder and MsgGetHeadersFromKeys. For the first, a factory for a private URI
 * scheme is registered so that the RDF service can make FakeFolder objects, and the test then sets
 * a parent by hand to place a folder in a tree. For the second, an in-memory database supplies
 * headers, and KeysOf turns the resulting array back into keys to compare.
 */
#include <gtest/gtest.h>

#include <map>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIComponentManager.h"
#include "nsIFactory.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIRDFService.h"
#include "nsMsgUtils.h"
#include "nsRDFResource.h"
#include "nsServiceManagerUtils.h"

namespace {

class FolderStubs : public nsIMsgFolder {
 public:
#include "nsIMsgFolder_stubs.inc"
};

// A folder resource of the test scheme; a parent is set by the test.
class FakeFolder final : public nsRDFResource, public FolderStubs {
 public:
  // The inherited form leaves reference counting to nsRDFResource, so there is one count for both
  // bases.
  NS_DECL_ISUPPORTS_INHERITED
  nsCOMPtr<nsIMsgFolder> mParent;
  NS_IMETHOD GetParent(nsIMsgFolder** aParent) override {
    // A null parent is a normal answer: the call succeeds, and the null-tolerant macro skips the
    // AddRef.
    NS_IF_ADDREF(*aParent = mParent);
    return NS_OK;
  }

 private:
  ~FakeFolder() override = default;
};
NS_IMPL_ISUPPORTS_INHERITED(FakeFolder, nsRDFResource, nsIMsgFolder)

class FakeFolderFactory final : public nsIFactory {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CreateInstance(nsISupports*, REFNSIID aIID, void** aResult) override {
    // QueryInterface takes the caller's reference before this local one is released. If the
    // interface is not supported, the new object is destroyed on return.
    nsCOMPtr<nsIRDFResource> r = new FakeFolder();
    return r->QueryInterface(aIID, aResult);
  }
  NS_IMETHOD LockFactory(PRBool) override { return NS_OK; }

 private:
  ~FakeFolderFactory() override = default;
};
NS_IMPL_ISUPPORTS(FakeFolderFactory, nsIFactory)

void RegisterFakeFolders() {
  // The component registrar lasts for the whole process, so a further call must not register the
  // same class again.
  static bool done = false;
  if (done) return;
  done = true;
  static const nsCID kCID = {0x0c4f7e12, 0x9a3b, 0x4e55, {0xa2, 0x6d, 0x17, 0x8e, 0x30, 0xc9, 0x51, 0x6b}};
  nsCOMPtr<nsIComponentRegistrar> reg;
  ASSERT_EQ(NS_OK, NS_GetComponentRegistrar(getter_AddRefs(reg)));
  nsCOMPtr<nsIFactory> factory = new FakeFolderFactory();
  // The RDF service finds a resource factory by this prefix plus the URI scheme, which is why the
  // ID ends in "twmail".
  ASSERT_EQ(NS_OK, reg->RegisterFactory(kCID, "fake folder", NS_RDF_RESOURCE_FACTORY_CONTRACTID_PREFIX "twmail",
                                        factory));
}

// Returns a raw pointer that is good only while aHold keeps its reference, as the local folder
// pointer is released on return. The downcast is valid just for URIs of the registered scheme.
FakeFolder* Resolve(const char* aURI, nsCOMPtr<nsIRDFResource>& aHold) {
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  rdf->GetResource(nsCString(aURI), getter_AddRefs(aHold));
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aHold);
  return static_cast<FakeFolder*>(folder.get());
}

TEST(MsgUtilsFolders, GetExistingFolder) {
  RegisterFakeFolders();
  nsCOMPtr<nsIRDFResource> rootHold, childHold;
  FakeFolder* root = Resolve("twmail://user@host", rootHold);
  FakeFolder* child = Resolve("twmail://user@host/Inbox", childHold);
  ASSERT_TRUE(root && child);
  // Having a parent is what makes the child count as existing. The root has none, so looking it up
  // finds nothing even though the object is there.
  child->mParent = root;

  // A folder without a parent is a success with a null result, while a resource that is no folder
  // and an empty URI are errors.
  struct Case {
    const char* uri;
    nsresult rv;
    bool found;
  } cases[] = {
      {"twmail://user@host/Inbox", NS_OK, true},
      // Not in a tree: the lookup only just made it.
      {"twmail://user@host/Nowhere", NS_OK, false},
      {"twmail://user@host", NS_OK, false},
      // Not a folder at all.
      {"tw-plain-resource:x", NS_NOINTERFACE, false},
      {"", NS_ERROR_INVALID_ARG, false},
  };
  for (const auto& c : cases) {
    nsCOMPtr<nsIMsgFolder> folder;
    EXPECT_EQ(c.rv, GetExistingFolder(nsCString(c.uri), getter_AddRefs(folder))) << c.uri;
    EXPECT_EQ(c.found, bool(folder)) << c.uri;
  }
  nsCOMPtr<nsIMsgFolder> folder;
  GetExistingFolder(nsCString("twmail://user@host/Inbox"), getter_AddRefs(folder));
  // The RDF service hands out one object per URI while it is alive, and childHold keeps this one
  // alive.
  EXPECT_EQ(static_cast<nsIMsgFolder*>(child), folder.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, GetExistingFolder(nsCString("twmail://user@host/Inbox"), nullptr));
  // Undoes the link, so the child no longer holds a reference to the root.
  child->mParent = nullptr;
}

class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

class FakeHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  explicit FakeHdr(nsMsgKey aKey) : mKey(aKey) {}
  NS_IMETHOD GetMessageKey(nsMsgKey* aKey) override {
    *aKey = mKey;
    return NS_OK;
  }
  nsMsgKey mKey;

 private:
  ~FakeHdr() override = default;
};
NS_IMPL_ISUPPORTS(FakeHdr, nsIMsgDBHdr)

class AnnouncerStubs : public nsIMsgDatabase {
 public:
#include "nsIDBChangeAnnouncer_stubs.inc"
};
// Stacked on the announcer stubs because nsIMsgDatabase inherits those methods too.
class DatabaseStubs : public AnnouncerStubs {
 public:
#include "nsIMsgDatabase_stubs.inc"
};

// Holds some keys; a key of kBrokenKey answers that it is there but fails to load.
const nsMsgKey kBrokenKey = 666;
class FakeDatabase final : public DatabaseStubs {
 public:
  NS_DECL_ISUPPORTS
  std::map<nsMsgKey, nsCOMPtr<nsIMsgDBHdr>> mHdrs;
  // Says yes to kBrokenKey although the map has no such entry; the load that follows then fails.
  // This is how the test reaches the error path after a positive ContainsKey.
  NS_IMETHOD ContainsKey(nsMsgKey aKey, PRBool* aContains) override {
    *aContains = mHdrs.count(aKey) || aKey == kBrokenKey;
    return NS_OK;
  }
  NS_IMETHOD GetMsgHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult) override {
    *aResult = nullptr;
    auto it = mHdrs.find(aKey);
    if (it == mHdrs.end()) return NS_ERROR_FAILURE;
    NS_ADDREF(*aResult = it->second);
    return NS_OK;
  }

 private:
  ~FakeDatabase() override = default;
};
NS_IMPL_ISUPPORTS(FakeDatabase, nsIMsgDatabase, nsIDBChangeAnnouncer)

std::vector<nsMsgKey> KeysOf(nsIArray* aArray) {
  std::vector<nsMsgKey> keys;
  uint32_t n = 0;
  aArray->GetLength(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aArray->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    // An element that is no header shows up as nsMsgKey_None instead of being skipped, so
    // positions and length still match the array.
    nsMsgKey key = nsMsgKey_None;
    if (hdr) hdr->GetMessageKey(&key);
    keys.push_back(key);
  }
  return keys;
}

TEST(MsgUtilsFolders, GetHeadersFromKeys) {
  nsCOMPtr<FakeDatabase> db = new FakeDatabase();
  for (nsMsgKey k : {1u, 5u, 9u}) db->mHdrs[k] = new FakeHdr(k);
  // Headers come out in the order of the keys given, not in database order, and a repeated key
  // gives a repeated header.
  struct Case {
    std::vector<nsMsgKey> keys;
    std::vector<nsMsgKey> found;
  } cases[] = {
      {{1, 5, 9}, {1, 5, 9}},
      {{9, 2, 1}, {9, 1}},  // keys the database lacks are left out
      {{}, {}},
      {{1, 1}, {1, 1}},
  };
  for (const auto& c : cases) {
    // A new array for each row, since the function appends to the one it is given.
    nsCOMPtr<nsIMutableArray> headers = do_CreateInstance(NS_ARRAY_CONTRACTID);
    ASSERT_TRUE(headers);
    EXPECT_EQ(NS_OK, MsgGetHeadersFromKeys(db, c.keys, headers));
    EXPECT_EQ(c.found, KeysOf(headers));
  }
  nsCOMPtr<nsIMutableArray> headers = do_CreateInstance(NS_ARRAY_CONTRACTID);
  // Key 1 is appended, the broken key stops the run with its error, and key 5 is never reached.
  // The array keeps what was added before the failure.
  EXPECT_EQ(NS_ERROR_FAILURE, MsgGetHeadersFromKeys(db, {1, kBrokenKey, 5}, headers));
  EXPECT_EQ(std::vector<nsMsgKey>{1}, KeysOf(headers));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgGetHeadersFromKeys(nullptr, {1}, headers));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, MsgGetHeadersFromKeys(db, {1}, nullptr));
}

}  // namespace
