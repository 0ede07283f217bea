// CMS (PKCS #7) messages over NSS: decoding signed and enveloped data,
// verifying a signature against the profile's certificate database, and
// the certificates a message carries.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IX509CERT_IID {0x2b6e7d31, 0x90a4, 0x4c1e, {0x8f, 0x55, 0x31, 0x0d, 0x7a, 0x6b, 0x42, 0xe9}}
#define NS_ICMSMESSAGE_IID {0x7c4f2a16, 0x3e5b, 0x4d0a, {0xb1, 0x92, 0x5e, 0x08, 0xc3, 0x7f, 0x61, 0x2d}}
#define NS_ICMSMESSAGE2_IID {0xa1d03e57, 0x6c29, 0x4b8f, {0x9e, 0x14, 0x72, 0xc5, 0x0b, 0x3a, 0xd8, 0x16}}
#define NS_ISMIMEVERIFICATIONLISTENER_IID \
  {0x4e9b15c2, 0x8d7a, 0x4f30, {0xa6, 0x5e, 0x19, 0xf2, 0x4c, 0x83, 0x07, 0xbb}}
#define NS_ICMSDECODER_IID {0x0f83c6e9, 0x52b1, 0x47d4, {0x8a, 0x2c, 0xe6, 0x71, 0x9d, 0x04, 0x5b, 0x38}}

#define NS_ICMSENCODER_IID {0x5d2e8f14, 0x7b63, 0x4a9c, {0x91, 0x0e, 0x3c, 0x58, 0xa7, 0xd2, 0x46, 0x1b}}
#define NS_ISMIMECERT_IID {0x93c4e1a8, 0x2d57, 0x4b06, {0x8e, 0x3f, 0x61, 0xa9, 0x0c, 0x5d, 0x27, 0xf4}}
#define NS_IX509CERTDB_IID {0xc8b7a2e0, 0x1f4d, 0x4e95, {0xa3, 0x6b, 0x0d, 0x92, 0x5f, 0x17, 0xe8, 0x4c}}

#define NS_CMSMESSAGE_CONTRACTID "@zoduvid.ezu/nsCMSMessage;1"
#define NS_CMSDECODER_CONTRACTID "@zoduvid.ezu/nsCMSDecoder;1"
#define NS_CMSENCODER_CONTRACTID "@zoduvid.ezu/nsCMSEncoder;1"
#define NS_X509CERTDB_CONTRACTID "@zoduvid.ezu/security/x509certdb;1"

// NSS errors travel as failures of the security module whose code is the
// low 16 bits of the NSS error number.
#define NS_ERROR_FROM_NSS_ERROR(err) \
  NS_ERROR_GENERATE_FAILURE(NS_ERROR_MODULE_SECURITY, static_cast<uint32_t>(err) & 0xFFFF)

// NSS's SEC_ERROR_PKCS7_BAD_SIGNATURE and SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED.
#define NS_ERROR_CMS_BAD_SIGNATURE NS_ERROR_FROM_NSS_ERROR(-8192 + 47)
#define NS_ERROR_CMS_ALGORITHM_DISABLED NS_ERROR_FROM_NSS_ERROR(-8192 + 181)

struct CERTCertificateStr;

class nsIX509Cert : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IX509CERT_IID)
  // The first e-mail address the certificate names; empty when none.
  NS_IMETHOD GetEmailAddress(nsACString& aAddress) = 0;
  // Whether any address of the certificate is aAddress (without case).
  NS_IMETHOD ContainsEmailAddress(const nsACString& aAddress, PRBool* aResult) = 0;
  NS_IMETHOD GetSubjectName(nsACString& aName) = 0;
  // NSS's own certificate; no reference is added.
  virtual CERTCertificateStr* GetCert() = 0;
  // Every e-mail address the certificate names, in its order; the array
  // and each entry are NS_Free'd by the caller, null when there is none.
  NS_IMETHOD GetEmailAddresses(uint32_t* aLength, PRUnichar*** aAddresses) = 0;
  // The first and the last day of its validity as short dates of the
  // local zone; NS_ERROR_NOT_AVAILABLE when its validity does not read.
  NS_IMETHOD GetValidityDays(nsAString& aNotBefore, nsAString& aNotAfter) = 0;
};

// A certificate that keeps an S/MIME profile in the database: what the
// sender's capabilities were when it was last used for mail.
class nsISMimeCert : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMIMECERT_IID)
  NS_IMETHOD SaveSMimeProfile() = 0;
};

class nsICMSMessage : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICMSMESSAGE_IID)
  NS_IMETHOD ContentIsSigned(PRBool* aSigned) = 0;
  NS_IMETHOD ContentIsEncrypted(PRBool* aEncrypted) = 0;
  NS_IMETHOD GetSignerEmailAddress(nsACString& aAddress) = 0;
  // Null when the message names no signer the database or the message
  // holds.
  NS_IMETHOD GetSignerCert(nsIX509Cert** aCert) = 0;
  // The recipient certificate whose key opened the message, if any.
  NS_IMETHOD GetEncryptionCert(nsIX509Cert** aCert) = 0;
  // Checks the signature over the embedded content, or over content whose
  // digest (aDigestAlgorithm an nsICryptoHash number) is given.
  NS_IMETHOD VerifySignature() = 0;
  NS_IMETHOD VerifyDetachedSignature(uint32_t aDigestAlgorithm, const uint8_t* aDigest, uint32_t aDigestLen) = 0;
  // Makes this an enveloped message for the recipients, always under
  // AES-256-CBC whatever they announce.
  NS_IMETHOD CreateEncrypted(nsIX509Cert* const* aRecipients, uint32_t aCount) = 0;
  // Makes this a detached signature by aSigner over content whose SHA-256
  // digest is given, with the signing time, the S/MIME capabilities, the
  // encryption-key preference for aEncryptCert (may be null) and the
  // signer's chain.
  NS_IMETHOD CreateSigned(nsIX509Cert* aSigner, nsIX509Cert* aEncryptCert, const uint8_t* aDigest,
                          uint32_t aDigestLen) = 0;
};

class nsICMSMessage2;

class nsISMimeVerificationListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMIMEVERIFICATIONLISTENER_IID)
  // Called on the verifying thread, which is not the caller's.
  NS_IMETHOD Notify(nsICMSMessage2* aMessage, nsresult aStatus) = 0;
};

class nsICMSMessage2 : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICMSMESSAGE2_IID)
  // Verifies on a thread of its own and tells the listener there.
  NS_IMETHOD AsyncVerifySignature(nsISMimeVerificationListener* aListener) = 0;
  NS_IMETHOD AsyncVerifyDetachedSignature(nsISMimeVerificationListener* aListener, uint32_t aDigestAlgorithm,
                                          const uint8_t* aDigest, uint32_t aDigestLen) = 0;
};

// Decoded content as it comes out, in order.
typedef void (*NSSCMSContentCallback)(void* aArg, const char* aBuf, unsigned long aLen);

class nsICMSEncoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICMSENCODER_IID)
  // The DER encoding goes to aCallback as it is made.
  NS_IMETHOD Start(nsICMSMessage* aMessage, NSSCMSContentCallback aCallback, void* aArg) = 0;
  NS_IMETHOD Update(const char* aBuf, int32_t aLen) = 0;
  NS_IMETHOD Finish() = 0;
};

class nsIX509CertDB : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IX509CERTDB_IID)
  enum : uint32_t { UsageEmailSigner = 4, UsageEmailRecipient = 5 };
  // Null (and NS_OK) when there is none.
  NS_IMETHOD FindCertByNickname(const nsACString& aNickname, nsIX509Cert** aCert) = 0;
  NS_IMETHOD FindCertByEmailAddress(const nsACString& aAddress, nsIX509Cert** aCert) = 0;
  // *aResult 0 when the certificate verifies now for the usage, else the
  // NSS error's code (low 16 bits).
  NS_IMETHOD VerifyCertNow(nsIX509Cert* aCert, uint32_t aUsage, int32_t* aResult) = 0;
};

class nsICMSDecoder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ICMSDECODER_IID)
  // aCallback may be null (a detached signature has no content).
  NS_IMETHOD Start(NSSCMSContentCallback aCallback, void* aArg) = 0;
  NS_IMETHOD Update(const char* aBuf, int32_t aLen) = 0;
  NS_IMETHOD Finish(nsICMSMessage** aMessage) = 0;
};
