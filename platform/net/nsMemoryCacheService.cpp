#include "nsMemoryCacheService.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include "nsIInputStream.h"
#include "nsIOutputStream.h"
#include "nsThreadUtils.h"

// An entry's bytes in blocks that double up to 1 MB, so a growing entry
// is never copied to a larger buffer.
class nsMemoryCacheData {
 public:
  size_t size() const { return mSize; }
  void append(const char* aData, size_t aCount) {
    while (aCount) {
      if (mBlocks.empty() || mBlocks.back().used == mBlocks.back().capacity) {
        size_t capacity = std::min<size_t>(std::max<size_t>(mSize, 4096), kMaxBlock);
        mBlocks.push_back({std::make_unique_for_overwrite<char[]>(capacity), capacity, 0});
      }
      Block& b = mBlocks.back();
      size_t n = std::min(aCount, b.capacity - b.used);
      memcpy(b.bytes.get() + b.used, aData, n);
      b.used += n;
      mSize += n;
      aData += n;
      aCount -= n;
    }
  }
  // Up to aCount bytes from aPos on; returns how many.
  size_t copy(size_t aPos, char* aOut, size_t aCount) const {
    size_t done = 0, start = 0;
    for (const Block& b : mBlocks) {
      if (done == aCount) break;
      if (aPos < start + b.used) {
        size_t from = aPos - start;
        size_t n = std::min(aCount - done, b.used - from);
        memcpy(aOut + done, b.bytes.get() + from, n);
        done += n;
        aPos += n;
      }
      start += b.used;
    }
    return done;
  }
  void truncate(size_t aSize) {
    if (aSize >= mSize) return;
    size_t start = 0, keep = 0;
    while (keep < mBlocks.size() && start + mBlocks[keep].used <= aSize) start += mBlocks[keep++].used;
    if (keep < mBlocks.size() && aSize > start) mBlocks[keep++].used = aSize - start;
    mBlocks.resize(keep);
    mSize = aSize;
  }

 private:
  static constexpr size_t kMaxBlock = 1 << 20;
  struct Block {
    std::unique_ptr<char[]> bytes;
    size_t capacity;
    size_t used;
  };
  std::vector<Block> mBlocks;
  size_t mSize = 0;
};

struct nsMemoryCacheEntry {
  nsCString key;
  nsMemoryCacheData data;
  std::map<nsCString, nsCString> meta;
  bool valid = false;
};

std::mutex& nsMemoryCacheService::Lock() {
  static std::mutex sLock;
  return sLock;
}

namespace {

using EntryPtr = std::shared_ptr<nsMemoryCacheEntry>;
using TablePtr = std::shared_ptr<nsMemoryCacheService::Table>;

class CacheInputStream final : public nsIInputStream {
 public:
  NS_DECL_ISUPPORTS
  CacheInputStream(EntryPtr aEntry, uint32_t aOffset) : mEntry(std::move(aEntry)), mPos(aOffset) {}
  NS_IMETHOD Close() override {
    mClosed = true;
    return NS_OK;
  }
  NS_IMETHOD Available(uint32_t* aAvail) override {
    if (mClosed) return NS_BASE_STREAM_CLOSED;
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    *aAvail = mPos < mEntry->data.size() ? uint32_t(mEntry->data.size() - mPos) : 0;
    return NS_OK;
  }
  NS_IMETHOD Read(char* aBuf, uint32_t aCount, uint32_t* aRead) override {
    *aRead = 0;
    if (mClosed) return NS_BASE_STREAM_CLOSED;
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    if (mPos >= mEntry->data.size()) return NS_OK;
    uint32_t n = uint32_t(mEntry->data.copy(mPos, aBuf, aCount));
    mPos += n;
    *aRead = n;
    return NS_OK;
  }
  NS_IMETHOD ReadSegments(nsWriteSegmentFun, void*, uint32_t, uint32_t* aRead) override {
    *aRead = 0;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  ~CacheInputStream() = default;
  EntryPtr mEntry;
  size_t mPos;
  bool mClosed = false;
};
NS_IMPL_ISUPPORTS(CacheInputStream, nsIInputStream)

class CacheOutputStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  explicit CacheOutputStream(EntryPtr aEntry) : mEntry(std::move(aEntry)) {}
  NS_IMETHOD Close() override {
    mClosed = true;
    return NS_OK;
  }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    *aWritten = 0;
    if (mClosed) return NS_BASE_STREAM_CLOSED;
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    mEntry->data.append(aBuf, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream* aFrom, uint32_t aCount, uint32_t* aWritten) override {
    *aWritten = 0;
    char buf[4096];
    while (aCount > 0) {
      uint32_t n = 0;
      nsresult rv = aFrom->Read(buf, std::min<uint32_t>(aCount, sizeof buf), &n);
      if (NS_FAILED(rv)) return *aWritten ? NS_OK : rv;
      if (n == 0) break;
      uint32_t w = 0;
      Write(buf, n, &w);
      *aWritten += n;
      aCount -= n;
    }
    return NS_OK;
  }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t* aWritten) override {
    *aWritten = 0;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  ~CacheOutputStream() = default;
  EntryPtr mEntry;
  bool mClosed = false;
};
NS_IMPL_ISUPPORTS(CacheOutputStream, nsIOutputStream)

class Descriptor final : public nsICacheEntryDescriptor {
 public:
  NS_DECL_ISUPPORTS
  Descriptor(TablePtr aTable, EntryPtr aEntry, nsCacheAccessMode aAccess)
      : mTable(std::move(aTable)), mEntry(std::move(aEntry)), mAccess(aAccess) {}
  NS_IMETHOD GetKey(nsACString& aKey) override {
    aKey = mEntry->key;
    return NS_OK;
  }
  NS_IMETHOD GetAccessGranted(nsCacheAccessMode* aAccess) override {
    *aAccess = mAccess;
    return NS_OK;
  }
  NS_IMETHOD GetDataSize(uint32_t* aSize) override {
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    *aSize = uint32_t(std::min<size_t>(mEntry->data.size(), UINT32_MAX));
    return NS_OK;
  }
  NS_IMETHOD GetIsValid(PRBool* aValid) override {
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    *aValid = mEntry->valid;
    return NS_OK;
  }
  NS_IMETHOD OpenInputStream(uint32_t aOffset, nsIInputStream** aResult) override {
    if (!(mAccess & nsICache::ACCESS_READ)) return NS_ERROR_NOT_AVAILABLE;
    NS_ADDREF(*aResult = new CacheInputStream(mEntry, aOffset));
    return NS_OK;
  }
  NS_IMETHOD OpenOutputStream(uint32_t aOffset, nsIOutputStream** aResult) override {
    if (!(mAccess & nsICache::ACCESS_WRITE)) return NS_ERROR_NOT_AVAILABLE;
    {
      std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
      mEntry->data.truncate(aOffset);
    }
    NS_ADDREF(*aResult = new CacheOutputStream(mEntry));
    return NS_OK;
  }
  NS_IMETHOD GetMetaDataElement(const char* aKey, nsACString& aValue) override {
    if (!aKey) return NS_ERROR_NULL_POINTER;
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    auto it = mEntry->meta.find(nsCString(aKey));
    if (it == mEntry->meta.end()) return NS_ERROR_NOT_AVAILABLE;
    aValue = it->second;
    return NS_OK;
  }
  NS_IMETHOD SetMetaDataElement(const char* aKey, const char* aValue) override {
    if (!aKey) return NS_ERROR_NULL_POINTER;
    if (!(mAccess & nsICache::ACCESS_WRITE)) return NS_ERROR_NOT_AVAILABLE;
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    if (aValue) mEntry->meta[nsCString(aKey)] = aValue;
    else mEntry->meta.erase(nsCString(aKey));
    return NS_OK;
  }
  NS_IMETHOD Doom() override {
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    auto it = mTable->find(mEntry->key);
    if (it != mTable->end() && it->second == mEntry) mTable->erase(it);
    return NS_OK;
  }
  NS_IMETHOD MarkValid() override {
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    mEntry->valid = true;
    return NS_OK;
  }
  NS_IMETHOD Close() override { return NS_OK; }

 private:
  ~Descriptor() = default;
  TablePtr mTable;
  EntryPtr mEntry;
  nsCacheAccessMode mAccess;
};
NS_IMPL_ISUPPORTS(Descriptor, nsICacheEntryDescriptor)

class Session final : public nsICacheSession {
 public:
  NS_DECL_ISUPPORTS
  explicit Session(TablePtr aTable) : mTable(std::move(aTable)) {}
  NS_IMETHOD GetDoomEntriesIfExpired(PRBool* aResult) override {
    *aResult = mDoomIfExpired;
    return NS_OK;
  }
  NS_IMETHOD SetDoomEntriesIfExpired(PRBool aValue) override {
    mDoomIfExpired = aValue;  // memory entries never expire
    return NS_OK;
  }
  NS_IMETHOD OpenCacheEntry(const nsACString& aKey, nsCacheAccessMode aAccess, PRBool,
                            nsICacheEntryDescriptor** aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = nullptr;
    if (aAccess <= nsICache::ACCESS_NONE || aAccess > nsICache::ACCESS_READ_WRITE) return NS_ERROR_INVALID_ARG;
    EntryPtr entry;
    nsCacheAccessMode granted = aAccess;
    {
      std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
      auto it = mTable->find(nsCString(aKey));
      if (it != mTable->end() && it->second->valid) {
        entry = it->second;
      } else {
        // Missing, or left unfinished by an earlier writer: start again.
        if (!(aAccess & nsICache::ACCESS_WRITE)) return NS_ERROR_CACHE_KEY_NOT_FOUND;
        entry = std::make_shared<nsMemoryCacheEntry>();
        entry->key = aKey;
        (*mTable)[entry->key] = entry;
        granted = nsICache::ACCESS_WRITE;
      }
    }
    NS_ADDREF(*aResult = new Descriptor(mTable, entry, granted));
    return NS_OK;
  }
  NS_IMETHOD AsyncOpenCacheEntry(const nsACString& aKey, nsCacheAccessMode aAccess,
                                 nsICacheListener* aListener) override {
    if (!aListener) return NS_ERROR_NULL_POINTER;
    nsCOMPtr<nsICacheEntryDescriptor> desc;
    nsresult status = OpenCacheEntry(aKey, aAccess, PR_FALSE, getter_AddRefs(desc));
    if (status == NS_ERROR_INVALID_ARG) return status;
    nsCacheAccessMode granted = nsICache::ACCESS_NONE;
    if (desc) desc->GetAccessGranted(&granted);
    nsCOMPtr<nsICacheListener> listener(aListener);
    return NS_DispatchToCurrentThread(nsCOMPtr<nsIRunnable>(NS_NewRunnableFunction(
        [listener, desc, granted, status]() { listener->OnCacheEntryAvailable(desc, granted, status); })));
  }
  NS_IMETHOD EvictEntries() override {
    std::lock_guard<std::mutex> g(nsMemoryCacheService::Lock());
    mTable->clear();
    return NS_OK;
  }

 private:
  ~Session() = default;
  TablePtr mTable;
  PRBool mDoomIfExpired = PR_TRUE;
};
NS_IMPL_ISUPPORTS(Session, nsICacheSession)

}  // namespace

NS_IMPL_ISUPPORTS(nsMemoryCacheService, nsICacheService)

nsMemoryCacheService* nsMemoryCacheService::GetSingleton() {
  static nsMemoryCacheService* sService = [] {
    nsMemoryCacheService* s = new nsMemoryCacheService();
    s->AddRef();
    return s;
  }();
  sService->AddRef();
  return sService;
}

NS_IMETHODIMP nsMemoryCacheService::CreateSession(const char* aClientID, nsCacheStoragePolicy aStoragePolicy,
                                                  PRBool, nsICacheSession** aResult) {
  if (!aClientID || !aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aStoragePolicy == nsICache::STORE_ON_DISK) return NS_ERROR_NOT_AVAILABLE;
  TablePtr table;
  {
    std::lock_guard<std::mutex> g(Lock());
    auto& slot = mClients[nsCString(aClientID)];
    if (!slot) slot = std::make_shared<Table>();
    table = slot;
  }
  NS_ADDREF(*aResult = new Session(table));
  return NS_OK;
}

NS_IMETHODIMP nsMemoryCacheService::EvictEntries(nsCacheStoragePolicy) {
  std::lock_guard<std::mutex> g(Lock());
  for (auto& [id, table] : mClients) table->clear();
  return NS_OK;
}
