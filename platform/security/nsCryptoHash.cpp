/*
 * Computes plain digests and HMACs with NSS's hash functions, and MD4 with code of its own.
 * nsDigest does the work for both: it feeds an NSS context as data arrives or, for MD2 and MD4,
 * gathers the bytes and hashes them at End. nsCryptoHash and nsCryptoHMAC are used in the order
 * Init, updates, Finish. After Finish a hash needs a new Init, while an HMAC starts itself again
 * with the same key. The two functions at the end run the whole sequence over one string.
 */
#include "nsCryptoHash.h"

#include <secitem.h>
#include <sechash.h>
#include <cctype>
#include <cstring>
#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsIInputStream.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrorState.h"
#include "nsSecurityErrors.h"

// MD4 has no case here. nsCryptoHash::Init takes it out beforehand, and nsCryptoHMAC::Init
// therefore refuses it as an invalid argument.
static HASH_HashType HashType(uint32_t aAlgorithm) {
  switch (aAlgorithm) {
    case nsICryptoHash::MD2: return HASH_AlgMD2;
    case nsICryptoHash::MD5: return HASH_AlgMD5;
    case nsICryptoHash::SHA1: return HASH_AlgSHA1;
    case nsICryptoHash::SHA256: return HASH_AlgSHA256;
    case nsICryptoHash::SHA384: return HASH_AlgSHA384;
    case nsICryptoHash::SHA512: return HASH_AlgSHA512;
    case nsICryptoHash::SHA224: return HASH_AlgSHA224;
    default: return HASH_AlgNULL;
  }
}

// A template, so that both classes can share the loop through their own Update. A length of
// PR_UINT32_MAX means reading to the end of the stream.
template <class T>
static nsresult FeedFromStream(T* aSelf, nsIInputStream* aStream, uint32_t aLen) {
  if (!aStream) return NS_ERROR_INVALID_ARG;
  char buf[4096];
  while (aLen > 0) {
    uint32_t got = 0;
    // A length of 5000 asks for 4096 bytes first and, if they all come, for 904 next.
    nsresult rv = aStream->Read(buf, aLen < sizeof buf ? aLen : uint32_t(sizeof buf), &got);
    if (NS_FAILED(rv)) return rv;
    // Zero bytes read is the end of the stream. That is success when reading to the end, but an
    // error when a definite length was asked for; the bytes already read stay in the digest.
    if (got == 0) return aLen == PR_UINT32_MAX ? NS_OK : NS_ERROR_NOT_AVAILABLE;
    rv = aSelf->Update(reinterpret_cast<const uint8_t*>(buf), got);
    if (NS_FAILED(rv)) return rv;
    // The marker must not be counted down, or the next turn would take it for a real length.
    if (aLen != PR_UINT32_MAX) aLen -= got;
  }
  return NS_OK;
}

namespace {

// aS must lie between 1 and 31, because shifting a 32-bit value by 32 is undefined. The rounds use
// 3 to 19.
uint32_t Rotl(uint32_t aX, int aS) { return (aX << aS) | (aX >> (32 - aS)); }

// RFC 1320 over a whole message.
void MD4(const uint8_t* aData, size_t aLen, uint8_t aOut[16]) {
  uint32_t h[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  std::string msg(reinterpret_cast<const char*>(aData), aLen);
  // Padding is one 0x80 byte, then zeros until 8 bytes are left in the block for the length. A
  // 3-byte message fills one block of 64; one of 56 bytes has no room left for the length and
  // grows to 128.
  msg.push_back(char(0x80));
  while (msg.size() % 64 != 56) msg.push_back('\0');
  uint64_t bits = uint64_t(aLen) * 8;
  // The length is in bits, low byte first: 3 bytes are 24 bits, so the first of the eight is 0x18.
  for (int i = 0; i < 8; i++) msg.push_back(char((bits >> (8 * i)) & 0xff));
  for (size_t off = 0; off < msg.size(); off += 64) {
    uint32_t x[16];
    for (int i = 0; i < 16; i++) {
      const auto* p = reinterpret_cast<const uint8_t*>(msg.data() + off + 4 * i);
      // Words are put together byte by byte, low byte first, so the result doesn't depend on the
      // machine's byte order.
      x[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    uint32_t a = h[0], b = h[1], c = h[2], d = h[3];
    auto f = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (~x & z); };
    auto g = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) | (x & z) | (y & z); };
    auto hh = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
    static const int kS1[4] = {3, 7, 11, 19}, kS2[4] = {3, 5, 9, 13}, kS3[4] = {3, 9, 11, 15};
    static const int kOrder3[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    uint32_t* r[4] = {&a, &d, &c, &b};  // the registers in the order the rounds turn them
    // The references turn the roles of the registers instead of moving values. Step 0 changes a
    // from b, c and d; step 1 changes d from a, b and c, and already sees the new a.
    for (int i = 0; i < 16; i++) {
      uint32_t& t = *r[i % 4];
      uint32_t& u = *r[(i + 1) % 4];
      uint32_t& v = *r[(i + 2) % 4];
      uint32_t& w = *r[(i + 3) % 4];
      t = Rotl(t + f(w, v, u) + x[i], kS1[i % 4]);
    }
    for (int i = 0; i < 16; i++) {
      uint32_t& t = *r[i % 4];
      uint32_t& u = *r[(i + 1) % 4];
      uint32_t& v = *r[(i + 2) % 4];
      uint32_t& w = *r[(i + 3) % 4];
      // The second round reads the words by columns of a 4 by 4 table: 0, 4, 8, 12, then 1, 5 and
      // so on.
      t = Rotl(t + g(w, v, u) + x[(i % 4) * 4 + i / 4] + 0x5a827999, kS2[i % 4]);
    }
    for (int i = 0; i < 16; i++) {
      uint32_t& t = *r[i % 4];
      uint32_t& u = *r[(i + 1) % 4];
      uint32_t& v = *r[(i + 2) % 4];
      uint32_t& w = *r[(i + 3) % 4];
      t = Rotl(t + hh(w, v, u) + x[kOrder3[i]] + 0x6ed9eba1, kS3[i % 4]);
    }
    h[0] += a;
    h[1] += b;
    h[2] += c;
    h[3] += d;
    PORT_Memset(x, 0, sizeof x);
  }
  PORT_Memset(&msg[0], 0, msg.size());
  // The digest is written low byte first too, so h[0] fills aOut[0] to aOut[3].
  for (int i = 0; i < 4; i++)
    for (int j = 0; j < 4; j++) aOut[4 * i + j] = uint8_t(h[i] >> (8 * j));
}

}  // namespace

// Leaves mCtx null, which makes Update gather the bytes, and mMD4 then sends End to the function
// above.
void nsDigest::BeginMD4() {
  Reset();
  mMD4 = true;
}

// MD2 gets no context, so its data is gathered and hashed in one go by End. mType is set last: if
// HASH_Create fails, it is still HASH_AlgNULL from Reset.
bool nsDigest::Begin(HASH_HashType aType) {
  Reset();
  if (aType != HASH_AlgMD2) {
    mCtx = HASH_Create(aType);
    if (!mCtx) return false;
    HASH_Begin(mCtx);
  }
  mType = aType;
  return true;
}

void nsDigest::Update(const uint8_t* aData, uint32_t aLen) {
  // An empty update may come with a null pointer, which must not reach HASH_Update or append.
  if (!aLen) return;
  if (mCtx) HASH_Update(mCtx, aData, aLen);
  else mGathered.append(reinterpret_cast<const char*>(aData), aLen);
}

// aOut needs room for HASH_LENGTH_MAX bytes. The state is reset whether or not hashing worked, so
// each Begin gives one result.
bool nsDigest::End(uint8_t* aOut, uint32_t* aLen) {
  bool ok = true;
  unsigned int len = 0;
  if (mMD4) {
    MD4(reinterpret_cast<const uint8_t*>(mGathered.data()), mGathered.size(), aOut);
    len = 16;
  } else if (mCtx) {
    HASH_End(mCtx, aOut, &len, HASH_LENGTH_MAX);
  } else {
    const SECHashObject* obj = HASH_GetHashObject(mType);
    ok = obj && HASH_HashBuf(mType, aOut, reinterpret_cast<const unsigned char*>(mGathered.data()),
                             uint32_t(mGathered.size())) == SECSuccess;
    len = obj ? obj->length : 0;
  }
  *aLen = len;
  Reset();
  return ok;
}

void nsDigest::Reset() {
  if (mCtx) HASH_Destroy(mCtx);
  mCtx = nullptr;
  // clear() only sets the length to zero, so the gathered bytes are overwritten before it.
  if (!mGathered.empty()) PORT_Memset(&mGathered[0], 0, mGathered.size());
  mGathered.clear();
  mType = HASH_AlgNULL;
  mMD4 = false;
}

NS_IMPL_ISUPPORTS(nsCryptoHash, nsICryptoHash)

// A digest's failure is left for the caller in this thread's security
// error too: NSS's own when the failure is NSS's and it gave one.
static nsresult DigestFailure(nsresult aRv, int aNSSError = 0) {
  // NSS error codes are negative and 0 means none was set, so anything not below zero is recorded
  // as -1.
  NS_SetSecurityError(aNSSError < 0 ? aNSSError : -1);
  return aRv;
}

NS_IMETHODIMP nsCryptoHash::Init(uint32_t aAlgorithm) {
  // MD4 is computed in this code, so it works without NSS being initialized.
  if (aAlgorithm == MD4) {
    mDigest.BeginMD4();
    return NS_OK;
  }
  HASH_HashType type = HashType(aAlgorithm);
  if (type == HASH_AlgNULL) return DigestFailure(NS_ERROR_INVALID_ARG);
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return DigestFailure(rv);
  // Clears any code left by an earlier call, so that PORT_GetError after a failure can't report an
  // old one.
  PORT_SetError(0);
  return mDigest.Begin(type) ? NS_OK : DigestFailure(NS_ERROR_FAILURE, PORT_GetError());
}

// Case is ignored but spelling is not: "SHA256" is found, "sha-256" is not. Names outside the
// table, among them "md4" and "sha224", give 0, though Init takes those two by number.
static uint32_t AlgorithmFromName(const nsACString& aName) {
  nsCString n;
  for (char c : aName) n += char(tolower((unsigned char)c));
  static const struct {
    const char* name;
    uint32_t alg;
  } kNames[] = {{"md2", nsICryptoHash::MD2},       {"md5", nsICryptoHash::MD5},       {"sha1", nsICryptoHash::SHA1},
                {"sha256", nsICryptoHash::SHA256}, {"sha384", nsICryptoHash::SHA384}, {"sha512", nsICryptoHash::SHA512}};
  for (const auto& e : kNames)
    if (n == e.name) return e.alg;
  return 0;
}

NS_IMETHODIMP nsCryptoHash::InitWithString(const nsACString& aAlgorithm) { return Init(AlgorithmFromName(aAlgorithm)); }

NS_IMETHODIMP nsCryptoHash::Update(const uint8_t* aData, uint32_t aLen) {
  if (!mDigest.Running()) return DigestFailure(NS_ERROR_NOT_INITIALIZED);
  // A null pointer is accepted only together with a zero length.
  if (!aData && aLen) return DigestFailure(NS_ERROR_NULL_POINTER);
  mDigest.Update(aData, aLen);
  return NS_OK;
}

NS_IMETHODIMP nsCryptoHash::UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) {
  if (!mDigest.Running()) return NS_ERROR_NOT_INITIALIZED;
  return FeedFromStream(this, aStream, aLen);
}

// aASCII selects Base64, not hex: a 32-byte digest becomes 44 characters. End has reset the digest
// by then, so a second Finish without Init is refused.
NS_IMETHODIMP nsCryptoHash::Finish(PRBool aASCII, nsACString& aResult) {
  if (!mDigest.Running()) return DigestFailure(NS_ERROR_NOT_INITIALIZED);
  uint8_t digest[HASH_LENGTH_MAX];
  uint32_t len = 0;
  PORT_SetError(0);
  if (!mDigest.End(digest, &len)) return DigestFailure(NS_ERROR_FAILURE, PORT_GetError());
  nsCString raw(reinterpret_cast<char*>(digest), len);
  if (!aASCII) {
    aResult = raw;
    return NS_OK;
  }
  return NS_Base64Encode(raw, aResult);
}

NS_IMPL_ISUPPORTS(nsCryptoHMAC, nsICryptoHMAC)

nsCryptoHMAC::~nsCryptoHMAC() { Clear(); }

// Wipes the key, and with mType back at HASH_AlgNULL, Reset refuses to run until Init has set a
// new one. Init calls this first, so an early failure there leaves no former key in use.
void nsCryptoHMAC::Clear() {
  mInner.Reset();
  PORT_Memset(mPad, 0, sizeof mPad);
  mType = HASH_AlgNULL;
}

NS_IMETHODIMP nsCryptoHMAC::Init(uint32_t aAlgorithm, const uint8_t* aKey, uint32_t aKeyLen) {
  Clear();
  HASH_HashType type = HashType(aAlgorithm);
  if (type == HASH_AlgNULL) return NS_ERROR_INVALID_ARG;
  if (!aKey && aKeyLen) return NS_ERROR_NULL_POINTER;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  const SECHashObject* obj = HASH_GetHashObject(type);
  if (!obj) return NS_ERROR_FAILURE;
  mBlock = obj->blocklength;
  mType = type;
  if (aKeyLen > mBlock) {
    // RFC 2104: a key longer than the block is hashed first.
    if (HASH_HashBuf(type, mPad, aKey, aKeyLen) != SECSuccess) return NS_ERROR_FAILURE;
  } else if (aKeyLen) {
    // Clear has zeroed mPad, so a short key is already padded to the block: with SHA-256's 64-byte
    // block, a 5-byte key is followed by 59 zeros.
    memcpy(mPad, aKey, aKeyLen);
  }
  return Reset();
}

// Starts a new message under the key kept in mPad and drops whatever was fed before. The inner
// hash begins with a full block of key XOR 0x36, so it must go in ahead of the data.
NS_IMETHODIMP nsCryptoHMAC::Reset() {
  if (mType == HASH_AlgNULL) return NS_ERROR_NOT_INITIALIZED;
  if (!mInner.Begin(mType)) return NS_ERROR_FAILURE;
  uint8_t ipad[kMaxHashBlock];
  for (uint32_t i = 0; i < mBlock; ++i) ipad[i] = mPad[i] ^ 0x36;
  mInner.Update(ipad, mBlock);
  PORT_Memset(ipad, 0, sizeof ipad);
  return NS_OK;
}

NS_IMETHODIMP nsCryptoHMAC::Update(const uint8_t* aData, uint32_t aLen) {
  if (!mInner.Running()) return NS_ERROR_NOT_INITIALIZED;
  if (!aData && aLen) return NS_ERROR_NULL_POINTER;
  mInner.Update(aData, aLen);
  return NS_OK;
}

NS_IMETHODIMP nsCryptoHMAC::UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) {
  if (!mInner.Running()) return NS_ERROR_NOT_INITIALIZED;
  return FeedFromStream(this, aStream, aLen);
}

// The result is H(key XOR 0x5c, H(key XOR 0x36, data)). The inner hash has been running since
// Reset; the outer one is made here from one block and the inner digest.
NS_IMETHODIMP nsCryptoHMAC::Finish(PRBool aASCII, nsACString& aResult) {
  if (!mInner.Running()) return NS_ERROR_NOT_INITIALIZED;
  uint8_t inner[HASH_LENGTH_MAX], outer[HASH_LENGTH_MAX];
  uint32_t innerLen = 0, outerLen = 0;
  if (!mInner.End(inner, &innerLen)) return NS_ERROR_FAILURE;
  nsDigest o;
  if (!o.Begin(mType)) return NS_ERROR_FAILURE;
  uint8_t opad[kMaxHashBlock];
  for (uint32_t i = 0; i < mBlock; ++i) opad[i] = mPad[i] ^ 0x5c;
  o.Update(opad, mBlock);
  o.Update(inner, innerLen);
  bool ok = o.End(outer, &outerLen);
  // Done before the check of ok, so the key-derived block is cleared on failure as well.
  PORT_Memset(opad, 0, sizeof opad);
  if (!ok) return NS_ERROR_FAILURE;
  nsCString raw(reinterpret_cast<char*>(outer), outerLen);
  Reset();  // ready for the next digest with the same key
  if (!aASCII) {
    aResult = raw;
    return NS_OK;
  }
  return NS_Base64Encode(raw, aResult);
}

// The result is raw bytes, not Base64. Each step runs only if the one before succeeded, and
// aResult is written by Finish alone, so it is untouched when Init or Update fails.
nsresult NS_ComputeHash(uint32_t aAlgorithm, const nsACString& aData, nsACString& aResult) {
  nsRefPtr<nsCryptoHash> h = new nsCryptoHash();
  nsresult rv = h->Init(aAlgorithm);
  if (NS_SUCCEEDED(rv)) rv = h->Update(reinterpret_cast<const uint8_t*>(aData.data()), uint32_t(aData.size()));
  if (NS_SUCCEEDED(rv)) rv = h->Finish(PR_FALSE, aResult);
  return rv;
}

// Dropping the last reference on return runs the HMAC's destructor, whose Clear wipes the key
// block.
nsresult NS_ComputeHMAC(uint32_t aAlgorithm, const nsACString& aKey, const nsACString& aData, nsACString& aResult) {
  nsRefPtr<nsCryptoHMAC> h = new nsCryptoHMAC();
  nsresult rv = h->Init(aAlgorithm, reinterpret_cast<const uint8_t*>(aKey.data()), uint32_t(aKey.size()));
  if (NS_SUCCEEDED(rv)) rv = h->Update(reinterpret_cast<const uint8_t*>(aData.data()), uint32_t(aData.size()));
  if (NS_SUCCEEDED(rv)) rv = h->Finish(PR_FALSE, aResult);
  return rv;
}
