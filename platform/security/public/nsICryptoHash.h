// Message digests and HMACs over NSS. An object computes one digest at a
// time: Init, any number of Update calls, Finish (which resets it).
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_ICRYPTOHASH_IID {0x1e5b7c43, 0x4688, 0x45ce, {0x92, 0x1a, 0x7d, 0x4a, 0x5a, 0x1b, 0x2d, 0x53}}
#define NS_ICRYPTOHMAC_IID {0x8feb4c7c, 0x1641, 0x4a7b, {0xbc, 0x6d, 0x1e, 0x6c, 0x23, 0x5a, 0x79, 0x25}}
#define NS_CRYPTO_HASH_CONTRACTID "@zoduvid.ezu/security/hash;1"
#define NS_CRYPTO_HMAC_CONTRACTID "@zoduvid.ezu/security/hmac;1"

class nsIInputStream;

class nsICryptoHash : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICRYPTOHASH_IID)
  // MD4 (for the NTLM password hash only) is not one of NSS's digests.
  enum : uint32_t { MD2 = 1, MD5 = 2, SHA1 = 3, SHA256 = 4, SHA384 = 5, SHA512 = 6, SHA224 = 8, MD4 = 16 };
  NS_IMETHOD Init(uint32_t aAlgorithm) = 0;
  // "md2", "md5", "sha1", "sha256", "sha384", "sha512" (any case).
  NS_IMETHOD InitWithString(const nsACString& aAlgorithm) = 0;
  NS_IMETHOD Update(const uint8_t* aData, uint32_t aLen) = 0;
  // Reads aLen bytes (PR_UINT32_MAX: to the end) from a blocking stream.
  NS_IMETHOD UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) = 0;
  // The raw digest, or its base64 form when aASCII.
  NS_IMETHOD Finish(PRBool aASCII, nsACString& aResult) = 0;
};

class nsICryptoHMAC : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICRYPTOHMAC_IID)
  enum : uint32_t { MD2 = 1, MD5 = 2, SHA1 = 3, SHA256 = 4, SHA384 = 5, SHA512 = 6 };
  // The key is copied and wiped when the object goes.
  NS_IMETHOD Init(uint32_t aAlgorithm, const uint8_t* aKey, uint32_t aKeyLen) = 0;
  NS_IMETHOD Update(const uint8_t* aData, uint32_t aLen) = 0;
  NS_IMETHOD UpdateFromStream(nsIInputStream* aStream, uint32_t aLen) = 0;
  NS_IMETHOD Finish(PRBool aASCII, nsACString& aResult) = 0;
  // Starts a new digest with the same key.
  NS_IMETHOD Reset() = 0;
};

// One-call forms for C++ callers (CRAM-MD5, APOP, Message-ID): the raw
// digest in aResult.
nsresult NS_ComputeHash(uint32_t aAlgorithm, const nsACString& aData, nsACString& aResult);
nsresult NS_ComputeHMAC(uint32_t aAlgorithm, const nsACString& aKey, const nsACString& aData, nsACString& aResult);
