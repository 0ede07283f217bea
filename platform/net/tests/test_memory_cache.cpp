// The memory cache as IMAP and news use it: open for read and write,
// fill, validate, read back with meta-data, doom.
#include <gtest/gtest.h>

#include "nsICacheService.h"
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsSocketTestUtil.h"

using namespace sockettest;

namespace {
class CacheListener final : public nsICacheListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnCacheEntryAvailable(nsICacheEntryDescriptor* aDesc, nsCacheAccessMode aAccess, nsresult aStatus) override {
    // Holding the descriptor keeps the entry usable for the test after the callback has returned.
    desc = aDesc;
    access = aAccess;
    status = aStatus;
    called = true;
    return NS_OK;
  }
  nsCOMPtr<nsICacheEntryDescriptor> desc;
  nsCacheAccessMode access = -1;
  // Starts as a failure, so a callback that does not come cannot pass for a successful open.
  nsresult status = NS_ERROR_FAILURE;
  bool called = false;

 private:
  ~CacheListener() = default;
};
NS_IMPL_ISUPPORTS(CacheListener, nsICacheListener)

nsCOMPtr<nsICacheSession> Session(const char* aId) {
  nsCOMPtr<nsICacheService> cache = do_GetService(NS_CACHESERVICE_CONTRACTID);
  nsCOMPtr<nsICacheSession> s;
  // Entries are shared by sessions with the same ID and hidden from others. If the service is
  // missing, the null session is returned for the caller to check.
  if (cache) cache->CreateSession(aId, nsICache::STORE_IN_MEMORY, nsICache::STREAM_BASED, getter_AddRefs(s));
  return s;
}

nsCOMPtr<CacheListener> AsyncOpen(nsICacheSession* aSession, const char* aKey, nsCacheAccessMode aAccess) {
  // Uses EXPECT throughout, since ASSERT cannot be used in a function that returns a value. If the
  // wait fails, the caller gets a listener with a failing status and no descriptor.
  nsRefPtr<CacheListener> l = new CacheListener();
  EXPECT_EQ(NS_OK, aSession->AsyncOpenCacheEntry(nsCString(aKey), aAccess, l));
  EXPECT_FALSE(l->called);  // always answered later, never inside the call
  EXPECT_TRUE(SpinUntil([&] { return l->called; }));
  return nsCOMPtr<CacheListener>(l.get());
}
}  // namespace

TEST(MemoryCache, WriteValidateReadDoom) {
  nsCOMPtr<nsICacheSession> s = Session("IMAP-memory-only");
  ASSERT_TRUE(s);
  s->SetDoomEntriesIfExpired(PR_FALSE);
  const char* key = "1a2b3cimap://u@h:143/fetch>UID>/INBOX>7";
  auto l = AsyncOpen(s, key, nsICache::ACCESS_READ_WRITE);
  ASSERT_EQ(NS_OK, l->status);
  EXPECT_EQ(nsICache::ACCESS_WRITE, l->access);  // new entry: fill it
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, l->desc->OpenOutputStream(0, getter_AddRefs(out)));
  uint32_t n = 0;
  // 12 bytes of subject line, 2 for the empty line and 6 of body make the 20 written here and
  // expected again as the data size.
  ASSERT_EQ(NS_OK, out->Write("Subject: x\r\n\r\nbody\r\n", 20, &n));
  out->Close();
  ASSERT_EQ(NS_OK, l->desc->SetMetaDataElement("ContentModified", "Not Modified"));
  // Not valid yet: a reader finds nothing.
  nsCOMPtr<nsICacheEntryDescriptor> d;
  EXPECT_EQ(NS_ERROR_CACHE_KEY_NOT_FOUND, s->OpenCacheEntry(nsCString(key), nsICache::ACCESS_READ, PR_FALSE,
                                                            getter_AddRefs(d)));
  // This is the step that publishes the entry: the key that was not found a moment ago can be
  // opened from here on, while the writer's descriptor is still held.
  ASSERT_EQ(NS_OK, l->desc->MarkValid());

  // Another session of the same client sees it; another client does not.
  auto r = AsyncOpen(Session("IMAP-memory-only"), key, nsICache::ACCESS_READ_WRITE);
  ASSERT_EQ(NS_OK, r->status);
  // The granted access tells an opener what to do: ACCESS_WRITE meant a new entry to fill, and
  // ACCESS_READ_WRITE means there is valid data to read.
  EXPECT_EQ(nsICache::ACCESS_READ_WRITE, r->access);
  nsCString v;
  ASSERT_EQ(NS_OK, r->desc->GetMetaDataElement("ContentModified", v));
  EXPECT_EQ("Not Modified", v);
  // A missing element is an error and not an empty value.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, r->desc->GetMetaDataElement("contentType", v));
  nsCOMPtr<nsIInputStream> in;
  ASSERT_EQ(NS_OK, r->desc->OpenInputStream(0, getter_AddRefs(in)));
  char buf[64];
  ASSERT_EQ(NS_OK, in->Read(buf, sizeof buf, &n));
  EXPECT_EQ("Subject: x\r\n\r\nbody\r\n", std::string(buf, n));
  auto other = AsyncOpen(Session("NNTP-memory-only"), key, nsICache::ACCESS_READ);
  EXPECT_EQ(NS_ERROR_CACHE_KEY_NOT_FOUND, other->status);
  EXPECT_FALSE(other->desc);

  // Doomed: gone for new openers, still readable through the old descriptor.
  ASSERT_EQ(NS_OK, r->desc->Doom());
  EXPECT_EQ(NS_ERROR_CACHE_KEY_NOT_FOUND, s->OpenCacheEntry(nsCString(key), nsICache::ACCESS_READ, PR_FALSE,
                                                            getter_AddRefs(d)));
  uint32_t size = 0;
  r->desc->GetDataSize(&size);
  EXPECT_EQ(20u, size);
  // Read-only access cannot write.
  auto ro = AsyncOpen(s, key, nsICache::ACCESS_READ);
  EXPECT_FALSE(ro->desc);
  // An access mode of 0 is refused by the call itself, so no callback has to be waited for.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, s->AsyncOpenCacheEntry(nsCString(key), 0, ro));
  nsCOMPtr<nsICacheService> cache = do_GetService(NS_CACHESERVICE_CONTRACTID);
  nsCOMPtr<nsICacheSession> disk;
  // Disk storage is turned down when the session is created, before any entry could be opened.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, cache->CreateSession("x", nsICache::STORE_ON_DISK, PR_TRUE, getter_AddRefs(disk)));
}

// A large entry written in uneven pieces reads back byte for byte in
// other pieces; writing again from an offset keeps what lies before it.
TEST(MemoryCache, ALargeEntryReadsBackWholeAndCutsAtAnOffset) {
  nsCOMPtr<nsICacheSession> s = Session("IMAP-memory-only");
  ASSERT_TRUE(s);
  const char* key = "7imap://u@h:143/fetch>UID>/INBOX>large";
  auto l = AsyncOpen(s, key, nsICache::ACCESS_READ_WRITE);
  ASSERT_EQ(NS_OK, l->status);
  std::string sent;
  // Runs of one repeated byte, with lengths of 1, 7920, 6839 and so on, until 3 MiB are reached.
  // The uneven lengths make lost, doubled or shifted blocks visible.
  for (uint32_t i = 0; sent.size() < (3u << 20); ++i) sent += std::string(1 + (i * 7919) % 9000, char(i % 251));
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, l->desc->OpenOutputStream(0, getter_AddRefs(out)));
  for (size_t at = 0; at < sent.size();) {
    // Pieces start at 1, 32, 1024 and 32768 bytes and then vary up to 70000; the minimum trims the
    // last one to what is left.
    uint32_t piece = uint32_t(std::min<size_t>(sent.size() - at, 1 + (at * 31) % 70000)), n = 0;
    ASSERT_EQ(NS_OK, out->Write(sent.data() + at, piece, &n));
    ASSERT_EQ(piece, n);
    at += piece;
  }
  out->Close();
  ASSERT_EQ(NS_OK, l->desc->MarkValid());
  auto r = AsyncOpen(s, key, nsICache::ACCESS_READ_WRITE);
  ASSERT_EQ(nsICache::ACCESS_READ_WRITE, r->access);
  auto readAll = [&](uint32_t aOffset) {
    nsCOMPtr<nsIInputStream> in;
    EXPECT_EQ(NS_OK, r->desc->OpenInputStream(aOffset, getter_AddRefs(in)));
    std::string got;
    // An odd size, so the reads do not line up with the pieces written.
    char buf[50001];
    // A successful read of 0 bytes marks the end, and a null stream skips the loop.
    for (uint32_t n = 0; in && NS_SUCCEEDED(in->Read(buf, sizeof buf, &n)) && n;) got.append(buf, n);
    return got;
  };
  uint32_t size = 0;
  r->desc->GetDataSize(&size);
  EXPECT_EQ(sent.size(), size);
  // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
  EXPECT_TRUE(readAll(0) == sent);
  EXPECT_TRUE(readAll(1234567) == sent.substr(1234567));
  // The cuts have to go downwards: after the first, the entry is 2000004 bytes long and holds
  // "tail" at its end, so the next must lie below 2000000 to have the original bytes before it. At
  // 0 just "tail" is left.
  for (uint32_t cut : {2000000u, 4096u, 0u}) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(NS_OK, r->desc->OpenOutputStream(cut, getter_AddRefs(out)));
    uint32_t n = 0;
    ASSERT_EQ(NS_OK, out->Write("tail", 4, &n));
    out->Close();
    r->desc->GetDataSize(&size);
    EXPECT_EQ(cut + 4, size);
    EXPECT_TRUE(readAll(0) == sent.substr(0, cut) + "tail");
  }
  // Removes the entry from the shared cache, where a later session with the same ID would
  // otherwise find it.
  r->desc->Doom();
}
