/*
 * Drives the folder cache through its interface and judges it mostly by what a second instance
 * reads back from the same file. The fixture sets a scratch path, and its helpers for opening a
 * cache and for reading or writing the raw file all use that path. Tests that reopen usually keep
 * the writing instance in an inner block, so its reference is gone before the next Open. Some
 * tests look at the file itself: its leading text, its permission bits, or whether it was left in
 * place.
 */
#include <sys/stat.h>
#include <chrono>
#include <fstream>
#include <sstream>
#include "SessionTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIMsgFolderCache.h"
#include "nsMorkModule.h"
#include "nsMsgSessionModule.h"

namespace {

const char kCacheContractID[] = "@zoduvid.ezu/messenger/msgFolderCache;1";

class FolderCacheTest : public ::testing::Test {
 protected:
  // Creating the cache by contract ID depends on both modules being registered. The static flag
  // limits that to once per process, because gtest calls this again when the suite is repeated.
  static void SetUpTestSuite() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
    ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
  }
  void SetUp() override { path = ScratchDir("foldercache") + "/redudav.dat"; }

  // Without aInit, a failing Init fails the test. With aInit the result goes to the caller
  // instead, and the cache is returned even when Init failed, so its behaviour in that state can
  // be tested. The result is null only when the instance could not be created.
  nsCOMPtr<nsIMsgFolderCache> Open(nsresult* aInit = nullptr) {
    nsresult rv;
    nsCOMPtr<nsIMsgFolderCache> cache = do_CreateInstance(kCacheContractID, &rv);
    EXPECT_EQ(NS_OK, rv);
    if (!cache) return cache;
    rv = cache->Init(LocalFile(path));
    if (aInit)
      *aInit = rv;
    else
      EXPECT_EQ(NS_OK, rv);
    return cache;
  }
  // Drops the result code, so a null element is the only sign of failure here. Tests that care
  // about the exact code call GetCacheElement themselves.
  nsCOMPtr<nsIMsgFolderCacheElement> Element(nsIMsgFolderCache* aCache, const char* aKey, bool aCreate) {
    nsCOMPtr<nsIMsgFolderCacheElement> element;
    aCache->GetCacheElement(nsDependentCString(aKey), aCreate, getter_AddRefs(element));
    return element;
  }
  std::string FileText() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The stream flushes and closes when it goes out of scope, so the bytes are in the file before
  // the caller opens a cache on it.
  void WriteFile(const std::string& aText) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << aText;
  }
  std::string path;
};

// The buffer starts out holding aUntouched, which separates three outcomes: "error" for a failing
// call, "?" for a success that wrote nothing, and otherwise the value.
std::string StringProperty(nsIMsgFolderCacheElement* aElement, const char* aName, const char* aUntouched = "?") {
  nsCString value(aUntouched);
  nsresult rv = aElement->GetStringProperty(aName, value);
  if (NS_FAILED(rv)) return "error";
  return std::string(value.get());
}

}  // namespace

// Integers are stored as bare lowercase hex, negative ones as 32-bit two's complement, so 26
// becomes "1a" and -1 becomes "ffffffff". Reading accepts either case and stops at the first
// character that is not a hex digit: "12zz" gives 0x12 and "zz" gives 0.
TEST_F(FolderCacheTest, IntegerValuesAsStoredAndAfterReopen) {
  struct Case {
    const char* name;
    const char* stored;  // written as a string; null: written as the integer
    int32_t written;
    // What the string getter should yield; "?" means it succeeded without touching the buffer.
    std::string text;
    nsresult rv;
    // Expected content of the out parameter after the call. In the failing cases it is 77, the
    // value check puts there beforehand, so a failed read must leave it alone.
    int32_t read;
  } cases[] = {
      {"totalMsgs", nullptr, 26, "1a", NS_OK, 26},
      {"minusOne", nullptr, -1, "ffffffff", NS_OK, -1},
      {"zero", nullptr, 0, "0", NS_OK, 0},
      {"min", nullptr, INT32_MIN, "80000000", NS_OK, INT32_MIN},
      {"upper", "1A", 0, "1A", NS_OK, 26},
      {"trailing", "12zz", 0, "12zz", NS_OK, 0x12},
      {"nodigits", "zz", 0, "zz", NS_OK, 0},
      {"long", "123456789", 0, "123456789", NS_OK, 0x23456789},  // high digits fall off
      {"empty", "", 0, "?", NS_ERROR_FAILURE, 77},
      {"absent", nullptr, 0, "?", NS_ERROR_FAILURE, 77},
  };
  // Run once on the live element and once after reopening, so both must give the same text and
  // numbers.
  auto check = [&](nsIMsgFolderCacheElement* aElement) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(c.text, StringProperty(aElement, c.name));
      int32_t value = 77;
      EXPECT_EQ(c.rv, aElement->GetInt32Property(c.name, &value));
      EXPECT_EQ(c.read, value);
    }
  };
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    nsCOMPtr<nsIMsgFolderCacheElement> element = Element(cache, "mailbox://nobody@Local%20Folders/Inbox", true);
    ASSERT_TRUE(element);
    for (const Case& c : cases) {
      // Never written, so it tests a property that does not exist. The "empty" case is written,
      // yet must read back exactly like this one.
      if (!strcmp(c.name, "absent")) continue;
      if (c.stored)
        ASSERT_EQ(NS_OK, element->SetStringProperty(c.name, nsDependentCString(c.stored)));
      else
        ASSERT_EQ(NS_OK, element->SetInt32Property(c.name, c.written));
    }
    check(element);
    ASSERT_EQ(NS_OK, cache->Close());
  }
  // Stays in scope until the end of the test because an element stops working once its cache is
  // gone.
  nsCOMPtr<nsIMsgFolderCache> reopened = Open();
  nsCOMPtr<nsIMsgFolderCacheElement> element = Element(reopened, "mailbox://nobody@Local%20Folders/Inbox", false);
  ASSERT_TRUE(element);
  check(element);
}

TEST_F(FolderCacheTest, ElementLookupRules) {
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  EXPECT_EQ(NS_ERROR_FAILURE, cache->GetCacheElement(nsCString("absent"), PR_FALSE, getter_AddRefs(element)));
  EXPECT_FALSE(element);
  // An empty key is refused even when creation is asked for.
  EXPECT_EQ(NS_ERROR_FAILURE, cache->GetCacheElement(nsCString(""), PR_TRUE, getter_AddRefs(element)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, cache->GetCacheElement(nsCString("a"), PR_TRUE, nullptr));
  EXPECT_EQ(NS_ERROR_FAILURE, cache->RemoveElement(nsCString("absent")));
  nsCOMPtr<nsIMsgFolderCacheElement> first = Element(cache, "a", true);
  nsCOMPtr<nsIMsgFolderCacheElement> again = Element(cache, "a", true);
  // While the first element is held, a second lookup returns the same object, not another wrapper
  // for the row.
  EXPECT_EQ(first.get(), again.get());
  // The key is an ordinary string property of the row as well as the result of GetKey.
  EXPECT_EQ("a", StringProperty(first, "key"));
  nsCString key;
  first->GetKey(key);
  EXPECT_STREQ("a", key.get());
  EXPECT_EQ(NS_ERROR_NULL_POINTER, first->GetStringProperty(nullptr, key));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, first->SetStringProperty(nullptr, key));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, first->GetInt32Property("x", nullptr));
  // A value ends at its first NUL.
  EXPECT_EQ(NS_OK, first->SetStringProperty("charset", nsCString(std::string("UTF-8\0junk", 10))));
  EXPECT_EQ("UTF-8", StringProperty(first, "charset"));
  // The absent lookup made no row.
  ASSERT_EQ(NS_OK, cache->Close());
  nsCOMPtr<nsIMsgFolderCache> reopened = Open();
  EXPECT_FALSE(Element(reopened, "absent", false));
  EXPECT_TRUE(Element(reopened, "a", false));
}

TEST_F(FolderCacheTest, ClearAndCloseLeaveAnEmptyTable) {
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    for (const char* key : {"a", "b", "c"}) Element(cache, key, true)->SetInt32Property("flags", 4);
    ASSERT_EQ(NS_OK, cache->Close());
  }
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    EXPECT_TRUE(Element(cache, "b", false));
    ASSERT_EQ(NS_OK, cache->Clear());
    EXPECT_FALSE(Element(cache, "b", false));
    ASSERT_EQ(NS_OK, cache->Close());
  }
  // Clear empties the table but the store must still name its kind, here checked in the raw text.
  EXPECT_NE(std::string::npos, FileText().find("ns:msg:db:table:kind:folders"));
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  for (const char* key : {"a", "b", "c"}) EXPECT_FALSE(Element(cache, key, false)) << key;
  // Still a working cache.
  EXPECT_TRUE(Element(cache, "d", true));
}

// The writing instance is released without a Close, after one commit with PR_TRUE and one with
// PR_FALSE. Reading 2 and not 1 for "a" shows that the later change took effect over the earlier
// one.
TEST_F(FolderCacheTest, AppendedAndCompressedCommitsBothReopen) {
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    Element(cache, "a", true)->SetInt32Property("totalMsgs", 1);
    ASSERT_EQ(NS_OK, cache->Commit(PR_TRUE));
    Element(cache, "a", true)->SetInt32Property("totalMsgs", 2);
    Element(cache, "b", true)->SetStringProperty("charset", nsCString("ISO-8859-1"));
    ASSERT_EQ(NS_OK, cache->Commit(PR_FALSE));
  }
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  int32_t total = 0;
  ASSERT_TRUE(Element(cache, "a", false));
  EXPECT_EQ(NS_OK, Element(cache, "a", false)->GetInt32Property("totalMsgs", &total));
  EXPECT_EQ(2, total);
  ASSERT_TRUE(Element(cache, "b", false));
  EXPECT_EQ("ISO-8859-1", StringProperty(Element(cache, "b", false), "charset"));
}

// Rows that share a key: the last one counts, and after a removal no older
// row brings the key back.
TEST_F(FolderCacheTest, DuplicateKeysKeepTheLastRowAndRemovalSticks) {
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    Element(cache, "k", true)->SetInt32Property("totalMsgs", 1);
    // GetCacheElement returns the existing element for a known key, so a duplicate cannot be made
    // by asking for "k" twice. A row is created as "k2" and its key property is then overwritten.
    nsCOMPtr<nsIMsgFolderCacheElement> second = Element(cache, "k2", true);
    second->SetInt32Property("totalMsgs", 2);
    second->SetStringProperty("key", nsCString("k"));  // now two rows say "k"
    ASSERT_EQ(NS_OK, cache->Close());
  }
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    nsCOMPtr<nsIMsgFolderCacheElement> k = Element(cache, "k", false);
    ASSERT_TRUE(k);
    int32_t total = 0;
    k->GetInt32Property("totalMsgs", &total);
    EXPECT_EQ(2, total);
    // Has to deal with both rows. If just the later one went, the next open would find the older
    // row, with totalMsgs 1, under "k".
    ASSERT_EQ(NS_OK, cache->RemoveElement(nsCString("k")));
    ASSERT_EQ(NS_OK, cache->Close());
  }
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  EXPECT_FALSE(Element(cache, "k", false));
}

// For each content, Init must succeed, a new element must be storable, and a second instance must
// read it back.
TEST_F(FolderCacheTest, ForeignAndDamagedFilesAreReplaced) {
  struct Case {
    const char* name;
    // A std::string, since the binary case begins with a NUL; its explicit length of 6 keeps all
    // the bytes.
    std::string content;
  } cases[] = {
      {"text", "this is not a store\n"},
      {"empty", ""},
      {"binary", std::string("\0\1\2\3\xff\xfe", 6)},
      {"magic then garbage", "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n<(((((((((\n[[[[{{{{"},
      {"store without the folders table",
       "// <!-- <mdb:mork:z v=\"1.4\"/> -->\n< <(a=c)> // (f=iso-8859-1)\n  (B8=other)>\n{1:^80 {(k^B8:c)}}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(c.content);
    {
      nsCOMPtr<nsIMsgFolderCache> cache = Open();
      nsCOMPtr<nsIMsgFolderCacheElement> element = Element(cache, "x", true);
      ASSERT_TRUE(element);
      element->SetInt32Property("flags", 0x1000);
      ASSERT_EQ(NS_OK, cache->Close());
    }
    struct stat st {};
    ASSERT_EQ(0, stat(path.c_str(), &st));
    // WriteFile creates the file with the stream's default mode, but after Close it must be
    // readable and writable by its owner alone.
    EXPECT_EQ(0600u, st.st_mode & 0777);
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    nsCOMPtr<nsIMsgFolderCacheElement> element = Element(cache, "x", false);
    ASSERT_TRUE(element);
    int32_t flags = 0;
    element->GetInt32Property("flags", &flags);
    EXPECT_EQ(0x1000, flags);
    // Truncating an existing file keeps its mode. Removing it lets the next case start from the
    // default mode and not from the 0600 left by this one.
    unlink(path.c_str());
  }
}

// A "redudav.dat" that cannot be read is kept as it is; the run goes on
// without a cache.
TEST_F(FolderCacheTest, UnreadableFileIsKept) {
  // A directory at the path exists but cannot be read as a file, even when the tests run as root,
  // whom permission bits would not stop.
  ASSERT_EQ(0, mkdir(path.c_str(), 0700));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMsgFolderCache> cache = Open(&rv);
  EXPECT_TRUE(NS_FAILED(rv));
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  // With no store behind it, the cache cannot create elements either, while Close below still
  // succeeds.
  EXPECT_EQ(NS_ERROR_FAILURE, cache->GetCacheElement(nsCString("x"), PR_TRUE, getter_AddRefs(element)));
  EXPECT_EQ(NS_OK, cache->Close());
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FolderCacheTest, NewFileIsOwnerOnly) {
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  Element(cache, "a", true);
  ASSERT_EQ(NS_OK, cache->Close());
  struct stat st {};
  ASSERT_EQ(0, stat(path.c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  // Position 0 means that the header opens the file, not merely that it occurs somewhere.
  EXPECT_EQ(0u, FileText().find("// <!-- <mdb:mork:z v=\"1.4\"/> -->"));
}

// Both elements are held past the block that owns the cache, one of them already removed. Calls on
// them must return an error, and the failed read must leave value at 5.
TEST_F(FolderCacheTest, ElementOutlivingItsCacheFailsSafely) {
  nsCOMPtr<nsIMsgFolderCacheElement> element;
  nsCOMPtr<nsIMsgFolderCacheElement> removed;
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    element = Element(cache, "a", true);
    removed = Element(cache, "b", true);
    ASSERT_EQ(NS_OK, cache->RemoveElement(nsCString("b")));
  }
  int32_t value = 5;
  EXPECT_EQ(NS_ERROR_FAILURE, element->GetInt32Property("flags", &value));
  EXPECT_EQ(NS_ERROR_FAILURE, element->SetInt32Property("flags", 1));
  EXPECT_EQ(NS_ERROR_FAILURE, removed->SetInt32Property("flags", 1));
  EXPECT_EQ(5, value);
}

TEST_F(FolderCacheTest, HundredThousandElementsReopen) {
  const int kCount = 100000;
  {
    nsCOMPtr<nsIMsgFolderCache> cache = Open();
    for (int i = 0; i < kCount; i++) {
      // The temporary string lives until the end of the full expression, so its pointer stays
      // valid for the whole call.
      nsCOMPtr<nsIMsgFolderCacheElement> element = Element(cache, ("f" + std::to_string(i)).c_str(), true);
      ASSERT_TRUE(element);
      element->SetInt32Property("totalMsgs", i);
    }
    ASSERT_EQ(NS_OK, cache->Close());
  }
  nsCOMPtr<nsIMsgFolderCache> cache = Open();
  // Samples the first, second, middle and last elements: 0, 1, 50000 and 99999.
  for (int i : {0, 1, kCount / 2, kCount - 1}) {
    nsCOMPtr<nsIMsgFolderCacheElement> element = Element(cache, ("f" + std::to_string(i)).c_str(), false);
    ASSERT_TRUE(element) << i;
    // No element stores -5, so a read that leaves total alone cannot pass by chance.
    int32_t total = -5;
    element->GetInt32Property("totalMsgs", &total);
    EXPECT_EQ(i, total);
  }
  EXPECT_FALSE(Element(cache, ("f" + std::to_string(kCount)).c_str(), false));
}
