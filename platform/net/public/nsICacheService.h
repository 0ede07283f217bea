// The memory cache: sessions by client id ("IMAP-memory-only",
// "NNTP-memory-only"), entries by key with data, meta-data and a valid
// flag. Nothing is written to disk; an entry lives until it is doomed,
// evicted or the program ends.
#pragma once
#include "nsCOMPtr.h"
#include "nsError.h"
#include "nsStringAPI.h"

#define NS_ICACHESERVICE_IID {0x4a7ba0f8, 0x0c04, 0x4b4c, {0x8f, 0x37, 0x5b, 0x1a, 0x7e, 0x4f, 0x9b, 0x20}}
#define NS_ICACHESESSION_IID {0xae9e84b5, 0x3e2d, 0x457e, {0x8f, 0xcd, 0x5b, 0xc1, 0x2b, 0x6d, 0x7c, 0x4b}}
#define NS_ICACHEENTRYDESCRIPTOR_IID {0x49c1a11d, 0xf5d2, 0x4f09, {0x8d, 0xfa, 0x31, 0x96, 0x16, 0xdd, 0xe6, 0x9f}}
#define NS_ICACHELISTENER_IID {0x638c3848, 0x778b, 0x4851, {0x8f, 0xf3, 0x9f, 0x2f, 0x05, 0xc2, 0x75, 0x65}}
#define NS_CACHESERVICE_CONTRACTID "@zoduvid.ezu/network/cache-service;1"

typedef int32_t nsCacheAccessMode;
typedef int32_t nsCacheStoragePolicy;

class nsIInputStream;
class nsIOutputStream;
class nsICacheSession;

namespace nsICache {
enum : int32_t { ACCESS_NONE = 0, ACCESS_READ = 1, ACCESS_WRITE = 2, ACCESS_READ_WRITE = 3 };
enum : int32_t { STORE_ANYWHERE = 0, STORE_IN_MEMORY = 1, STORE_ON_DISK = 2 };
enum : int32_t { NOT_STREAM_BASED = 0, STREAM_BASED = 1 };
enum : int32_t { NON_BLOCKING = 0, BLOCKING = 1 };
}  // namespace nsICache

class nsICacheEntryDescriptor : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICACHEENTRYDESCRIPTOR_IID)
  NS_IMETHOD GetKey(nsACString& aKey) = 0;
  NS_IMETHOD GetAccessGranted(nsCacheAccessMode* aAccess) = 0;
  NS_IMETHOD GetDataSize(uint32_t* aSize) = 0;
  NS_IMETHOD GetIsValid(PRBool* aValid) = 0;
  // Needs read access; reads what the entry holds from aOffset.
  NS_IMETHOD OpenInputStream(uint32_t aOffset, nsIInputStream** aResult) = 0;
  // Needs write access; the data is cut at aOffset, then written to.
  NS_IMETHOD OpenOutputStream(uint32_t aOffset, nsIOutputStream** aResult) = 0;
  // NS_ERROR_NOT_AVAILABLE when the element is not there.
  NS_IMETHOD GetMetaDataElement(const char* aKey, nsACString& aValue) = 0;
  NS_IMETHOD SetMetaDataElement(const char* aKey, const char* aValue) = 0;
  // Removes the entry from its session; this descriptor keeps working.
  NS_IMETHOD Doom() = 0;
  NS_IMETHOD MarkValid() = 0;
  NS_IMETHOD Close() = 0;
};

class nsICacheListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICACHELISTENER_IID)
  NS_IMETHOD OnCacheEntryAvailable(nsICacheEntryDescriptor* aDescriptor, nsCacheAccessMode aAccessGranted,
                                   nsresult aStatus) = 0;
};

class nsICacheSession : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICACHESESSION_IID)
  NS_IMETHOD GetDoomEntriesIfExpired(PRBool* aResult) = 0;
  NS_IMETHOD SetDoomEntriesIfExpired(PRBool aValue) = 0;
  // A valid entry is granted what was asked; a missing (or never
  // validated) one is made new with write access, or refused with
  // NS_ERROR_CACHE_KEY_NOT_FOUND when only reading was asked.
  NS_IMETHOD OpenCacheEntry(const nsACString& aKey, nsCacheAccessMode aAccess, PRBool aBlocking,
                            nsICacheEntryDescriptor** aResult) = 0;
  // The same, answered through aListener from the caller's event queue.
  NS_IMETHOD AsyncOpenCacheEntry(const nsACString& aKey, nsCacheAccessMode aAccess, nsICacheListener* aListener) = 0;
  NS_IMETHOD EvictEntries() = 0;
};

class nsICacheService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICACHESERVICE_IID)
  // Sessions with the same client id share their entries. Only memory
  // storage exists; STORE_ON_DISK is refused.
  NS_IMETHOD CreateSession(const char* aClientID, nsCacheStoragePolicy aStoragePolicy, PRBool aStreamBased,
                           nsICacheSession** aResult) = 0;
  NS_IMETHOD EvictEntries(nsCacheStoragePolicy aStoragePolicy) = 0;
};
