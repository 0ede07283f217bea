// The CMS message, decoder and certificate objects over NSS's smime3.
#pragma once
#include "nscore.h"
#include <cert.h>
#include <cms.h>
#include "nsICMSMessage.h"
#include "nsMasterPassword.h"

// The constructor takes its own reference with CERT_DupCertificate, so the caller's reference to
// aCert stays the caller's to release.
class nsX509Cert final : public nsIX509Cert, public nsISMimeCert {
 public:
  NS_DECL_ISUPPORTS
  explicit nsX509Cert(CERTCertificate* aCert) : mCert(CERT_DupCertificate(aCert)) {}
  NS_IMETHOD GetEmailAddress(nsACString& aAddress) override;
  NS_IMETHOD ContainsEmailAddress(const nsACString& aAddress, PRBool* aResult) override;
  NS_IMETHOD GetSubjectName(nsACString& aName) override;
  // Hands out the member pointer with no reference added. A caller that needs the certificate
  // beyond this object's life must duplicate it first.
  CERTCertificateStr* GetCert() override { return mCert; }
  NS_IMETHOD GetEmailAddresses(uint32_t* aLength, PRUnichar*** aAddresses) override;
  NS_IMETHOD GetValidityDays(nsAString& aNotBefore, nsAString& aNotAfter) override;
  NS_IMETHOD SaveSMimeProfile() override;

 private:
  // Private, as in the other classes here, so that outside code ends an object's life through
  // Release and not with delete.
  ~nsX509Cert();
  CERTCertificate* mCert;
};

// Wraps one NSSCMSMessage. A default-constructed object has a null mMsg, so a method that reads
// the message must allow for there being none yet.
class nsCMSMessage final : public nsICMSMessage, public nsICMSMessage2 {
 public:
  NS_DECL_ISUPPORTS
  nsCMSMessage() = default;
  // Keeps the pointer as it is given, with no copy and no reference taken here, unlike
  // nsX509Cert's constructor.
  explicit nsCMSMessage(NSSCMSMessage* aMsg) : mMsg(aMsg) {}
  NS_IMETHOD ContentIsSigned(PRBool* aSigned) override;
  NS_IMETHOD ContentIsEncrypted(PRBool* aEncrypted) override;
  NS_IMETHOD GetSignerEmailAddress(nsACString& aAddress) override;
  NS_IMETHOD GetSignerCert(nsIX509Cert** aCert) override;
  NS_IMETHOD GetEncryptionCert(nsIX509Cert** aCert) override;
  NS_IMETHOD VerifySignature() override;
  // The length travels with the digest because it depends on the algorithm: 20 bytes for SHA-1, 32
  // for SHA-256.
  NS_IMETHOD VerifyDetachedSignature(uint32_t aDigestAlgorithm, const uint8_t* aDigest, uint32_t aDigestLen) override;
  NS_IMETHOD CreateEncrypted(nsIX509Cert* const* aRecipients, uint32_t aCount) override;
  NS_IMETHOD CreateSigned(nsIX509Cert* aSigner, nsIX509Cert* aEncryptCert, const uint8_t* aDigest,
                          uint32_t aDigestLen) override;
  // May be null, and adds no reference. The pointer still belongs to this object's side of the
  // bargain.
  NSSCMSMessage* Raw() { return mMsg; }
  NS_IMETHOD AsyncVerifySignature(nsISMimeVerificationListener* aListener) override;
  NS_IMETHOD AsyncVerifyDetachedSignature(nsISMimeVerificationListener* aListener, uint32_t aDigestAlgorithm,
                                          const uint8_t* aDigest, uint32_t aDigestLen) override;

 private:
  ~nsCMSMessage();
  nsresult Verify(uint32_t aDigestAlgorithm, const uint8_t* aDigest, uint32_t aDigestLen, bool aDetached);
  nsresult StartVerify(nsISMimeVerificationListener* aListener, uint32_t aDigestAlgorithm, const uint8_t* aDigest,
                       uint32_t aDigestLen, bool aDetached);
  NSSCMSSignerInfo* SignerInfo();
  NSSCMSMessage* mMsg = nullptr;
};

// The message goes in at Start, before the content, which Update then takes in pieces until
// Finish. nsCMSDecoder runs the other way and gives its message out at Finish.
class nsCMSEncoder final : public nsICMSEncoder {
 public:
  NS_DECL_ISUPPORTS
  nsCMSEncoder() = default;
  NS_IMETHOD Start(nsICMSMessage* aMessage, NSSCMSContentCallback aCallback, void* aArg) override;
  NS_IMETHOD Update(const char* aBuf, int32_t aLen) override;
  NS_IMETHOD Finish() override;

 private:
  ~nsCMSEncoder();
  NSSCMSEncoderContext* mCtx = nullptr;
  nsCOMPtr<nsICMSMessage> mMessage;  // alive while encoding
};

// Has no fields, so an instance carries nothing over from one call to the next and its destructor
// has nothing to release.
class nsX509CertDB final : public nsIX509CertDB {
 public:
  NS_DECL_ISUPPORTS
  nsX509CertDB() = default;
  NS_IMETHOD FindCertByNickname(const nsACString& aNickname, nsIX509Cert** aCert) override;
  NS_IMETHOD FindCertByEmailAddress(const nsACString& aAddress, nsIX509Cert** aCert) override;
  NS_IMETHOD VerifyCertNow(nsIX509Cert* aCert, uint32_t aUsage, int32_t* aResult) override;

 private:
  ~nsX509CertDB() = default;
};

// Takes the encoded bytes in pieces between Start and Finish. The message object is handed over
// only by Finish, so there is none to ask while bytes are still arriving.
class nsCMSDecoder final : public nsICMSDecoder {
 public:
  NS_DECL_ISUPPORTS
  nsCMSDecoder() = default;
  NS_IMETHOD Start(NSSCMSContentCallback aCallback, void* aArg) override;
  NS_IMETHOD Update(const char* aBuf, int32_t aLen) override;
  NS_IMETHOD Finish(nsICMSMessage** aMessage) override;

 private:
  ~nsCMSDecoder();
  NSSCMSDecoderContext* mCtx = nullptr;
  // A decryption needs the key: the master password is asked for it.
  MasterPasswordAsk mAsk;
};
