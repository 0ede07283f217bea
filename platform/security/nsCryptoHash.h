// nsICryptoHash and nsICryptoHMAC over NSS's HASH_ functions. HMAC is
// RFC 2104 on top of them, so any digest NSS has can key it.
#pragma once
#include "nscore.h"
#include <hasht.h>
#include "nsICryptoHash.h"

// The largest block of the digests above (SHA-384/512).
static constexpr uint32_t kMaxHashBlock = 128;

// One running digest. NSS's MD2 gives wrong results when its input comes
// in more than one piece, so MD2 input is gathered and hashed in one go.
// NSS has no MD4: its input is gathered too and hashed here (RFC 1320).
class nsDigest {
 public:
  ~nsDigest() { Reset(); }
  bool Begin(HASH_HashType aType);
  void BeginMD4();
  void Update(const uint8_t* aData, uint32_t aLen);
  // Fills aOut (room for HASH_LENGTH_MAX); the digest is gone afterwards.
  bool End(uint8_t* aOut, uint32_t* aLen);
  bool Running() const { return mType != HASH_AlgNULL || mMD4; }
  void Reset();

 private:
  HASH_HashType mType = HASH_AlgNULL;
  HASHContext* mCtx = nullptr;
  nsCString mGathered;  // MD2 and MD4 only
  bool mMD4 = false;
};

class nsCryptoHash final : public nsICryptoHash {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(uint32_t aAlgorithm) override;
  NS_IMETHOD InitWithString(const nsACString& aAlgorithm) override;
  NS_IMETHOD Update(const uint8_t* aData, uint32_t aLen) override;
  NS_IMETHOD UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) override;
  NS_IMETHOD Finish(PRBool aASCII, nsACString& aResult) override;

 private:
  ~nsCryptoHash() = default;
  nsDigest mDigest;
};

class nsCryptoHMAC final : public nsICryptoHMAC {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(uint32_t aAlgorithm, const uint8_t* aKey, uint32_t aKeyLen) override;
  NS_IMETHOD Update(const uint8_t* aData, uint32_t aLen) override;
  NS_IMETHOD UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) override;
  NS_IMETHOD Finish(PRBool aASCII, nsACString& aResult) override;
  NS_IMETHOD Reset() override;

 private:
  ~nsCryptoHMAC();
  void Clear();
  HASH_HashType mType = HASH_AlgNULL;
  nsDigest mInner;
  uint8_t mPad[kMaxHashBlock] = {};  // key padded to the block, the secret part
  uint32_t mBlock = 0;
};
