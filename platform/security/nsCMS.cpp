/*
 * Wraps the S/MIME functions of NSS in reference-counted objects for certificates, messages,
 * encoding, decoding and certificate lookup. A received message goes through the decoder's Start,
 * Update and Finish; Finish returns an nsCMSMessage that owns the NSS message and can then name
 * its signer and verify the signature. For sending, CreateSigned or CreateEncrypted builds the NSS
 * message, and the encoder's Start, Update and Finish turn it into output through a callback. The
 * objects share NSS's default certificate database and its per-thread error code, which has to be
 * read before another NSS call can overwrite it.
 */
#include "nsCMS.h"

#include <cmsreclist.h>
#include <pk11pub.h>
#include <keyhi.h>
#include <prerror.h>
#include <secerr.h>
#include <smime.h>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include "nsMemory.h"
#include "nsICryptoHash.h"
#include "nsIThread.h"
#include "nsNSSComponent.h"
#include "nsSecurityErrorState.h"
#include "nsSecurityErrors.h"
#include "nsThreadUtils.h"

// Verify builds its results from NSS codes with NS_ERROR_FROM_NSS_ERROR. These checks stop the
// build if the named constants and the computed values ever drift apart, since a caller comparing
// against the names would then miss the error.
static_assert(NS_ERROR_CMS_BAD_SIGNATURE == NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE));
static_assert(NS_ERROR_CMS_ALGORITHM_DISABLED == NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED));

// ---- certificates

NS_IMPL_ISUPPORTS(nsX509Cert, nsIX509Cert, nsISMimeCert)

nsX509Cert::~nsX509Cert() {
  if (mCert) CERT_DestroyCertificate(mCert);
}

// A certificate without an address gives an empty string and NS_OK, so callers have to test the
// string and not the result code.
NS_IMETHODIMP nsX509Cert::GetEmailAddress(nsACString& aAddress) {
  aAddress.clear();
  const char* first = mCert ? CERT_GetFirstEmailAddress(mCert) : nullptr;
  if (first) aAddress = nsCString(first);
  return NS_OK;
}

NS_IMETHODIMP nsX509Cert::ContainsEmailAddress(const nsACString& aAddress, PRBool* aResult) {
  *aResult = PR_FALSE;
  if (!mCert || aAddress.empty()) return NS_OK;
  nsCString wanted(aAddress);
  for (const char* a = CERT_GetFirstEmailAddress(mCert); a; a = CERT_GetNextEmailAddress(mCert, a)) {
    if (!PL_strcasecmp(a, wanted.get())) {
      *aResult = PR_TRUE;
      break;
    }
  }
  return NS_OK;
}

// Returns an array of separately allocated strings; the caller frees each string and then the
// array. The outputs are set to zero and null first and filled in at the very end, so a failure
// never exposes a half-built array.
NS_IMETHODIMP nsX509Cert::GetEmailAddresses(uint32_t* aLength, PRUnichar*** aAddresses) {
  if (!aLength || !aAddresses) return NS_ERROR_NULL_POINTER;
  *aLength = 0;
  *aAddresses = nullptr;
  std::vector<nsString> all;
  std::vector<std::string> seen;
  // NSS lists the subject's address and the alternative names apart: each once.
  if (mCert)
    for (const char* a = CERT_GetFirstEmailAddress(mCert); a; a = CERT_GetNextEmailAddress(mCert, a)) {
      bool again = false;
      // The case-insensitive comparison matches ContainsEmailAddress. The first spelling met is
      // the one that is kept.
      for (const std::string& s : seen) again = again || !PL_strcasecmp(s.c_str(), a);
      if (again) continue;
      seen.emplace_back(a);
      all.push_back(NS_ConvertUTF8toUTF16(a));
    }
  if (all.empty()) return NS_OK;
  auto** out = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * all.size()));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < all.size(); ++i) {
    // One unit more than the length, for the terminating zero that the copy below takes along.
    out[i] = static_cast<PRUnichar*>(NS_Alloc(sizeof(PRUnichar) * (all[i].size() + 1)));
    if (!out[i]) {
      // Entries before i were allocated and are freed one by one; entry i is null and later ones
      // were never set.
      for (size_t j = 0; j < i; ++j) NS_Free(out[j]);
      NS_Free(out);
      return NS_ERROR_OUT_OF_MEMORY;
    }
    memcpy(out[i], all[i].get(), sizeof(PRUnichar) * (all[i].size() + 1));
  }
  *aLength = uint32_t(all.size());
  *aAddresses = out;
  return NS_OK;
}

// A day as the locale writes it short, in the local zone.
static nsString LocalDay(PRTime aTime) {
  // PRTime counts microseconds and time_t seconds, so 1,500,000 becomes 1.
  time_t seconds = time_t(aTime / PR_USEC_PER_SEC);
  struct tm day {};
  char text[64] = "";
  if (localtime_r(&seconds, &day)) strftime(text, sizeof(text), "%x", &day);
  return NS_ConvertUTF8toUTF16(text);
}

// Both strings are emptied before anything can fail, so with NS_ERROR_NOT_AVAILABLE the caller
// finds no old text in them.
NS_IMETHODIMP nsX509Cert::GetValidityDays(nsAString& aNotBefore, nsAString& aNotAfter) {
  aNotBefore.clear();
  aNotAfter.clear();
  PRTime notBefore = 0, notAfter = 0;
  if (!mCert || CERT_GetCertTimes(mCert, &notBefore, &notAfter) != SECSuccess) return NS_ERROR_NOT_AVAILABLE;
  aNotBefore = LocalDay(notBefore);
  aNotAfter = LocalDay(notAfter);
  return NS_OK;
}

NS_IMETHODIMP nsX509Cert::SaveSMimeProfile() {
  if (!mCert) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  // Without a profile of capabilities NSS records the certificate as the
  // address's current one.
  return CERT_SaveSMimeProfile(mCert, nullptr, nullptr) == SECSuccess ? NS_OK
                                                                       : NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
}

NS_IMETHODIMP nsX509Cert::GetSubjectName(nsACString& aName) {
  aName.clear();
  if (mCert && mCert->subjectName) aName = nsCString(mCert->subjectName);
  return NS_OK;
}

// ---- messages

NS_IMPL_ISUPPORTS(nsCMSMessage, nsICMSMessage, nsICMSMessage2)

nsCMSMessage::~nsCMSMessage() {
  // The NSS message is destroyed with this object, and with it the signed data, signer and
  // recipient structures that the methods below look up. Pointers to those must not outlive the
  // message.
  if (mMsg) NSS_CMSMessage_Destroy(mMsg);
}

// Without an NSS message the answer is no, and the call still succeeds.
NS_IMETHODIMP nsCMSMessage::ContentIsSigned(PRBool* aSigned) {
  *aSigned = mMsg && NSS_CMSMessage_IsSigned(mMsg);
  return NS_OK;
}

NS_IMETHODIMP nsCMSMessage::ContentIsEncrypted(PRBool* aEncrypted) {
  *aEncrypted = mMsg && NSS_CMSMessage_IsEncrypted(mMsg);
  return NS_OK;
}

// Walks the nested content from the outside in and returns the first signed layer. For a message
// signed and then encrypted, level 0 is the envelope and level 1 the signed data, so the signature
// inside is found. The result belongs to the message.
static NSSCMSSignedData* SignedData(NSSCMSMessage* aMsg) {
  if (!aMsg) return nullptr;
  int n = NSS_CMSMessage_ContentLevelCount(aMsg);
  for (int i = 0; i < n; ++i) {
    NSSCMSContentInfo* ci = NSS_CMSMessage_ContentLevel(aMsg, i);
    if (ci && NSS_CMSContentInfo_GetContentTypeTag(ci) == SEC_OID_PKCS7_SIGNED_DATA)
      return static_cast<NSSCMSSignedData*>(NSS_CMSContentInfo_GetContent(ci));
  }
  return nullptr;
}

// The first signer stands for the whole message here and in Verify; further signers are not looked
// at. Null means no signed layer or a signed layer without signers.
NSSCMSSignerInfo* nsCMSMessage::SignerInfo() {
  NSSCMSSignedData* sigd = SignedData(mMsg);
  if (!sigd || NSS_CMSSignedData_SignerInfoCount(sigd) < 1) return nullptr;
  return NSS_CMSSignedData_GetSignerInfo(sigd, 0);
}

// A message without a signer is an error here, while GetSignerCert answers the same case with
// NS_OK and a null certificate. A signer without an address gives NS_OK and an empty string.
NS_IMETHODIMP nsCMSMessage::GetSignerEmailAddress(nsACString& aAddress) {
  aAddress.clear();
  NSSCMSSignerInfo* si = SignerInfo();
  if (!si) return NS_ERROR_FAILURE;
  if (char* a = NSS_CMSSignerInfo_GetSignerEmailAddress(si)) {
    aAddress = nsCString(a);
    // NSS allocated the address for the caller, so it is released with NSS's own function once
    // copied.
    PORT_Free(a);
  }
  return NS_OK;
}

NS_IMETHODIMP nsCMSMessage::GetSignerCert(nsIX509Cert** aCert) {
  *aCert = nullptr;
  NSSCMSSignerInfo* si = SignerInfo();
  if (!si) return NS_OK;
  CERTCertificate* c = NSS_CMSSignerInfo_GetSigningCertificate(si, CERT_GetDefaultCertDB());
  if (c) NS_ADDREF(*aCert = new nsX509Cert(c));
  return NS_OK;
}

NS_IMETHODIMP nsCMSMessage::GetEncryptionCert(nsIX509Cert** aCert) {
  *aCert = nullptr;
  if (!mMsg) return NS_OK;
  // NSS keeps no note of the recipient whose key opened the envelope; it
  // took the first recipient whose certificate and key the database holds,
  // so that is the one looked up again here.
  int levels = NSS_CMSMessage_ContentLevelCount(mMsg);
  for (int i = 0; i < levels; ++i) {
    NSSCMSContentInfo* info = NSS_CMSMessage_ContentLevel(mMsg, i);
    if (!info || NSS_CMSContentInfo_GetContentTypeTag(info) != SEC_OID_PKCS7_ENVELOPED_DATA) continue;
    auto* envelope = static_cast<NSSCMSEnvelopedData*>(NSS_CMSContentInfo_GetContent(info));
    if (!envelope || !envelope->recipientInfos) return NS_OK;
    for (NSSCMSRecipientInfo** ri = envelope->recipientInfos; *ri; ++ri) {
      // Just the recipients addressed by key transport are considered; other kinds carry different
      // data in the union read below.
      if ((*ri)->recipientInfoType != NSSCMSRecipientInfoID_KeyTrans) continue;
      const NSSCMSRecipientIdentifier& id = (*ri)->ri.keyTransRecipientInfo.recipientIdentifier;
      CERTCertificate* cert = nullptr;
      // A recipient is named either by issuer and serial number or by subject key identifier, and
      // each form needs its own lookup. If neither applies, cert stays null and the recipient is
      // passed over.
      if (id.identifierType == NSSCMSRecipientID_IssuerSN && id.id.issuerAndSN)
        cert = CERT_FindCertByIssuerAndSN(CERT_GetDefaultCertDB(), id.id.issuerAndSN);
      else if (id.identifierType == NSSCMSRecipientID_SubjectKeyID && id.id.subjectKeyID)
        cert = CERT_FindCertBySubjectKeyID(CERT_GetDefaultCertDB(), id.id.subjectKeyID);
      if (!cert) continue;
      // No password callback argument: the key was just used, nothing is asked.
      SECKEYPrivateKey* key = PK11_FindKeyByAnyCert(cert, nullptr);
      // Holding the certificate isn't enough. If the database knows the certificates of both Ann
      // and the user but has a private key for the user alone, Ann's is released and the loop goes
      // on to the user's.
      if (key) {
        SECKEY_DestroyPrivateKey(key);
        NS_ADDREF(*aCert = new nsX509Cert(cert));
        CERT_DestroyCertificate(cert);
        return NS_OK;
      }
      CERT_DestroyCertificate(cert);
    }
    return NS_OK;
  }
  return NS_OK;
}

// Translates the hash numbers of nsICryptoHash into NSS tags. Unknown numbers give
// SEC_OID_UNKNOWN, which Verify refuses for a detached signature.
static SECOidTag DigestTag(uint32_t aAlgorithm) {
  switch (aAlgorithm) {
    case nsICryptoHash::MD2: return SEC_OID_MD2;
    case nsICryptoHash::MD5: return SEC_OID_MD5;
    case nsICryptoHash::SHA1: return SEC_OID_SHA1;
    case nsICryptoHash::SHA224: return SEC_OID_SHA224;
    case nsICryptoHash::SHA256: return SEC_OID_SHA256;
    case nsICryptoHash::SHA384: return SEC_OID_SHA384;
    case nsICryptoHash::SHA512: return SEC_OID_SHA512;
    default: return SEC_OID_UNKNOWN;
  }
}

// Digests for which a signature is refused whatever its mathematics say. Verify applies this both
// to the algorithm the caller names and to the one the signer recorded.
static bool BrokenDigest(SECOidTag aTag) { return aTag == SEC_OID_MD2 || aTag == SEC_OID_MD4 || aTag == SEC_OID_MD5; }

// Turns the signer's status into one error code. The default also takes in a status of good when
// the verification call itself failed, so that combination can't come out as success.
static nsresult StatusError(NSSCMSVerificationStatus aStatus) {
  switch (aStatus) {
    case NSSCMSVS_SigningCertNotFound: return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_UNKNOWN_CERT);
    case NSSCMSVS_SigningCertNotTrusted: return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_UNTRUSTED_CERT);
    case NSSCMSVS_SignatureAlgorithmUnsupported:
      return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED);
    case NSSCMSVS_DigestMismatch: return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_BAD_SIGNATURE);
    default: return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  }
}

// With aDetached the caller has hashed the signed part and passes the digest in; otherwise the
// content sits inside the message and NSS hashed it during decoding. The early checks refuse
// messages that can't be judged, then NSS verifies the signature and the signer's certificate for
// mail use. NS_OK is returned from a single place, where both the call and the signer's status
// report success.
nsresult nsCMSMessage::Verify(uint32_t aDigestAlgorithm, const uint8_t* aDigest, uint32_t aDigestLen, bool aDetached) {
  if (NS_FAILED(nsNSSComponent::EnsureInitialized())) return NS_ERROR_SEC_NOT_INITIALIZED;
  NSSCMSSignedData* sigd = SignedData(mMsg);
  if (!sigd) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  NSSCMSContentInfo* inner = NSS_CMSSignedData_GetContentInfo(sigd);
  SECItem* content = inner ? static_cast<SECItem*>(NSS_CMSContentInfo_GetContent(inner)) : nullptr;
  if (aDetached) {
    // Content of its own would be what the signature covers, not the
    // part shown beside it.
    if (content && content->len) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
    SECOidTag tag = DigestTag(aDigestAlgorithm);
    // Tested before the unknown-algorithm case so that MD5, for instance, is reported as a
    // disabled algorithm and not as a bad signature.
    if (BrokenDigest(tag)) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED);
    if (tag == SEC_OID_UNKNOWN || !aDigest) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
    SECItem digest{siBuffer, const_cast<uint8_t*>(aDigest), aDigestLen};
    if (NSS_CMSSignedData_SetDigestValue(sigd, tag, &digest) != SECSuccess)
      return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  } else if (!NSS_CMSSignedData_HasDigests(sigd)) {
    return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  }
  // Signed data may legally carry certificates and no signer at all. There is nothing to verify
  // then, so it counts as a bad signature.
  if (NSS_CMSSignedData_SignerInfoCount(sigd) < 1) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  NSSCMSSignerInfo* si = NSS_CMSSignedData_GetSignerInfo(sigd, 0);
  if (!si) return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  // The signer's recorded algorithm is separate from the tag checked above, and for content inside
  // the message this is the one check of the digest algorithm.
  if (BrokenDigest(SECOID_GetAlgorithmTag(&si->digestAlg)))
    return NS_ERROR_FROM_NSS_ERROR(SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED);
  // The certificates the message carries are only looked at, not kept.
  NSS_CMSSignedData_ImportCerts(sigd, CERT_GetDefaultCertDB(), certUsageEmailSigner, PR_FALSE);
  // Clears any older error of this thread, so the code read after the verification comes from the
  // verification itself.
  PORT_SetError(0);
  SECStatus st = NSS_CMSSignedData_VerifySignerInfo(sigd, 0, CERT_GetDefaultCertDB(), certUsageEmailSigner);
  NSSCMSVerificationStatus vs = NSS_CMSSignerInfo_GetVerificationStatus(si);
  if (st == SECSuccess && vs == NSSCMSVS_GoodSignature) return NS_OK;
  int err = PORT_GetError();
  // NSS's own code says more than the status does: for an expired certificate the status is just
  // "not trusted", while the error names the expiry. Without a usable code the general translation
  // below applies.
  if (vs == NSSCMSVS_SigningCertNotTrusted && err < 0 && IS_SEC_ERROR(err)) return NS_ERROR_FROM_NSS_ERROR(err);
  return StatusError(vs);
}

NS_IMETHODIMP nsCMSMessage::VerifySignature() { return Verify(0, nullptr, 0, false); }

NS_IMETHODIMP nsCMSMessage::VerifyDetachedSignature(uint32_t aDigestAlgorithm, const uint8_t* aDigest,
                                                    uint32_t aDigestLen) {
  return Verify(aDigestAlgorithm, aDigest, aDigestLen, true);
}

// Runs Verify on a new thread and returns at once; the result here tells whether the thread
// started, not whether the signature is good. The listener is called on that new thread, not on
// the caller's.
nsresult nsCMSMessage::StartVerify(nsISMimeVerificationListener* aListener, uint32_t aDigestAlgorithm,
                                   const uint8_t* aDigest, uint32_t aDigestLen, bool aDetached) {
  if (!aListener) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsISMimeVerificationListener> listener = aListener;
  // The references to listener and message, and the copy of the digest below, are captured by the
  // runnable because the caller may drop its own as soon as this method returns.
  nsRefPtr<nsCMSMessage> self = this;
  std::string digest = aDigest ? std::string(reinterpret_cast<const char*>(aDigest), aDigestLen) : std::string();
  nsCOMPtr<nsIRunnable> run = NS_NewRunnableFunction([listener, self, digest, aDigestAlgorithm, aDetached] {
    nsresult rv = self->Verify(aDigestAlgorithm, reinterpret_cast<const uint8_t*>(digest.data()),
                               uint32_t(digest.size()), aDetached);
    listener->Notify(self, rv);
    // The thread ends itself through the main thread once this returns.
    nsCOMPtr<nsIThread> current;
    NS_GetCurrentThread(getter_AddRefs(current));
    nsCOMPtr<nsIRunnable> end = NS_NewRunnableFunction([current] { current->Shutdown(); });
    NS_DispatchToMainThread(end);
  });
  nsCOMPtr<nsIThread> thread;
  return NS_NewThread(getter_AddRefs(thread), run);
}

NS_IMETHODIMP nsCMSMessage::AsyncVerifySignature(nsISMimeVerificationListener* aListener) {
  return StartVerify(aListener, 0, nullptr, 0, false);
}

NS_IMETHODIMP nsCMSMessage::AsyncVerifyDetachedSignature(nsISMimeVerificationListener* aListener,
                                                         uint32_t aDigestAlgorithm, const uint8_t* aDigest,
                                                         uint32_t aDigestLen) {
  return StartVerify(aListener, aDigestAlgorithm, aDigest, aDigestLen, true);
}

// Builds an enveloped message for the given recipients; the text itself comes later through the
// encoder. One object holds one message: mMsg stays set even if a later step fails, so another
// create call on it gets NS_ERROR_INVALID_ARG, and the destructor frees what was built.
NS_IMETHODIMP nsCMSMessage::CreateEncrypted(nsIX509Cert* const* aRecipients, uint32_t aCount) {
  if (mMsg || !aCount || !aRecipients) return NS_ERROR_INVALID_ARG;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  mMsg = NSS_CMSMessage_Create(nullptr);
  if (!mMsg) return NS_ERROR_OUT_OF_MEMORY;
  // One strong cipher for everyone: what recipients announce could pick
  // RC2 or triple DES.
  NSSCMSEnvelopedData* envd = NSS_CMSEnvelopedData_Create(mMsg, SEC_OID_AES_256_CBC, 256);
  if (!envd || NSS_CMSContentInfo_SetContent_EnvelopedData(mMsg, NSS_CMSMessage_GetContentInfo(mMsg), envd) !=
                   SECSuccess)
    return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  // Null data with PR_FALSE declares plain content that is part of the message and will be
  // supplied during encoding.
  if (NSS_CMSContentInfo_SetContent_Data(mMsg, NSS_CMSEnvelopedData_GetContentInfo(envd), nullptr, PR_FALSE) !=
      SECSuccess)
    return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  for (uint32_t i = 0; i < aCount; ++i) {
    CERTCertificate* cert = aRecipients[i] ? aRecipients[i]->GetCert() : nullptr;
    // One missing certificate fails the whole call, so a message is never built for just some of
    // the recipients asked for.
    if (!cert) return NS_ERROR_INVALID_ARG;
    NSSCMSRecipientInfo* ri = NSS_CMSRecipientInfo_Create(mMsg, cert);
    if (!ri || NSS_CMSEnvelopedData_AddRecipient(envd, ri) != SECSuccess)
      return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  }
  return NS_OK;
}

// Builds a detached signature: the content isn't stored, just its digest is signed. aDigest has to
// be a SHA-256 value, 32 bytes, because that algorithm is fixed below for both signer and digest.
// aEncryptCert may be null.
NS_IMETHODIMP nsCMSMessage::CreateSigned(nsIX509Cert* aSigner, nsIX509Cert* aEncryptCert, const uint8_t* aDigest,
                                         uint32_t aDigestLen) {
  if (mMsg || !aSigner || !aSigner->GetCert() || !aDigest) return NS_ERROR_INVALID_ARG;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  mMsg = NSS_CMSMessage_Create(nullptr);
  if (!mMsg) return NS_ERROR_OUT_OF_MEMORY;
  CERTCertificate* signer = aSigner->GetCert();
  CERTCertificate* encrypt = aEncryptCert ? aEncryptCert->GetCert() : nullptr;
  NSSCMSSignedData* sigd = NSS_CMSSignedData_Create(mMsg);
  if (!sigd || NSS_CMSContentInfo_SetContent_SignedData(mMsg, NSS_CMSMessage_GetContentInfo(mMsg), sigd) !=
                   SECSuccess ||
      NSS_CMSContentInfo_SetContent_Data(mMsg, NSS_CMSSignedData_GetContentInfo(sigd), nullptr, PR_TRUE) !=
          SECSuccess)
    return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  // The signer info carries the certificate chain, the signing time and the sender's S/MIME
  // capabilities, so a recipient can check the signature and learn what to use in a reply.
  NSSCMSSignerInfo* si = NSS_CMSSignerInfo_Create(mMsg, signer, SEC_OID_SHA256);
  if (!si || NSS_CMSSignerInfo_IncludeCerts(si, NSSCMSCM_CertChain, certUsageEmailSigner) != SECSuccess ||
      NSS_CMSSignerInfo_AddSigningTime(si, PR_Now()) != SECSuccess || NSS_CMSSignerInfo_AddSMIMECaps(si) != SECSuccess)
    return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  // Tells recipients which certificate to encrypt replies to, in both attribute forms NSS offers.
  // The certificate itself is added when it differs from the signer's, which is already included
  // with the chain.
  if (encrypt) {
    if (NSS_CMSSignerInfo_AddSMIMEEncKeyPrefs(si, encrypt, CERT_GetDefaultCertDB()) != SECSuccess ||
        NSS_CMSSignerInfo_AddMSSMIMEEncKeyPrefs(si, encrypt, CERT_GetDefaultCertDB()) != SECSuccess)
      return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
    if (!CERT_CompareCerts(encrypt, signer) && NSS_CMSSignedData_AddCertificate(sigd, encrypt) != SECSuccess)
      return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  }
  if (NSS_CMSSignedData_AddSignerInfo(sigd, si) != SECSuccess) return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  SECItem digest{siBuffer, const_cast<uint8_t*>(aDigest), aDigestLen};
  if (NSS_CMSSignedData_SetDigestValue(sigd, SEC_OID_SHA256, &digest) != SECSuccess)
    return NS_ERROR_FROM_NSS_ERROR(PORT_GetError());
  return NS_OK;
}

// An encoder's or decoder's NSS failure as the module's result, and left
// for the caller in this thread's security error too.
static nsresult CodecFailure() {
  // The code is read first, before another call can change it. NSS codes are negative, so a value
  // such as 0, meaning none was set, is recorded as -1 and still counts as a failure.
  int err = PORT_GetError();
  NS_SetSecurityError(err < 0 ? err : -1);
  return NS_ERROR_FROM_NSS_ERROR(err);
}

// ---- encoder

NS_IMPL_ISUPPORTS(nsCMSEncoder, nsICMSEncoder)

nsCMSEncoder::~nsCMSEncoder() {
  // A context left here means Finish was never called; cancelling releases it without completing
  // the output.
  if (mCtx) NSS_CMSEncoder_Cancel(mCtx);
}

NS_IMETHODIMP nsCMSEncoder::Start(nsICMSMessage* aMessage, NSSCMSContentCallback aCallback, void* aArg) {
  if (mCtx) return NS_ERROR_ALREADY_INITIALIZED;
  // The cast requires that aMessage really is an nsCMSMessage; another implementation of the
  // interface must not be passed. A message on which no create call has been made has no NSS
  // message and is refused.
  NSSCMSMessage* msg = aMessage ? static_cast<nsCMSMessage*>(aMessage)->Raw() : nullptr;
  if (!msg) return NS_ERROR_INVALID_ARG;
  mCtx = NSS_CMSEncoder_Start(msg, aCallback, aArg, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr);
  if (!mCtx) return CodecFailure();
  // Keeps the message alive while NSS works on it. The destructor cancels the context in its body,
  // before this member lets go.
  mMessage = aMessage;
  return NS_OK;
}

NS_IMETHODIMP nsCMSEncoder::Update(const char* aBuf, int32_t aLen) {
  if (!mCtx) return NS_ERROR_NOT_INITIALIZED;
  if (aLen < 0) return NS_ERROR_INVALID_ARG;
  return NSS_CMSEncoder_Update(mCtx, aBuf, static_cast<unsigned long>(aLen)) == SECSuccess ? NS_OK
                                                                                          : CodecFailure();
}

NS_IMETHODIMP nsCMSEncoder::Finish() {
  if (!mCtx) return NS_ERROR_NOT_INITIALIZED;
  SECStatus st = NSS_CMSEncoder_Finish(mCtx);
  // NSS frees the context in Finish whether it succeeds or not, so it is forgotten before the
  // status is looked at. Otherwise the destructor would cancel freed memory. The encoder can then
  // be started again.
  mCtx = nullptr;
  mMessage = nullptr;
  return st == SECSuccess ? NS_OK : CodecFailure();
}

// ---- certificate database

NS_IMPL_ISUPPORTS(nsX509CertDB, nsIX509CertDB)

NS_IMETHODIMP nsX509CertDB::FindCertByNickname(const nsACString& aNickname, nsIX509Cert** aCert) {
  *aCert = nullptr;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  // An empty nickname, like one that isn't found, gives NS_OK and a null certificate; errors are
  // kept for NSS not starting.
  if (aNickname.empty()) return NS_OK;
  nsCString nick(aNickname);
  // Asks the tokens first, smart cards included, and then the default database.
  CERTCertificate* c = PK11_FindCertFromNickname(nick.get(), nullptr);
  if (!c) c = CERT_FindCertByNickname(CERT_GetDefaultCertDB(), nick.get());
  if (c) {
    NS_ADDREF(*aCert = new nsX509Cert(c));
    // Drops the reference the lookup returned; the nsX509Cert releases its own in its destructor.
    CERT_DestroyCertificate(c);
  }
  return NS_OK;
}

NS_IMETHODIMP nsX509CertDB::FindCertByEmailAddress(const nsACString& aAddress, nsIX509Cert** aCert) {
  *aCert = nullptr;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  if (aAddress.empty()) return NS_OK;
  nsCString addr(aAddress);
  CERTCertList* list = PK11_FindCertsFromEmailAddress(addr.get(), nullptr);
  if (!list) return NS_OK;
  // The first that verifies now for mail, else the first there is.
  CERTCertificate* chosen = nullptr;
  for (CERTCertListNode* n = CERT_LIST_HEAD(list); !CERT_LIST_END(n, list); n = CERT_LIST_NEXT(n)) {
    if (CERT_VerifyCertNow(CERT_GetDefaultCertDB(), n->cert, PR_TRUE, certUsageEmailRecipient, nullptr) ==
        SECSuccess) {
      // Borrowed from the list. The object handed out is therefore created before the list is
      // destroyed below.
      chosen = n->cert;
      break;
    }
    if (!chosen) chosen = n->cert;
  }
  if (chosen) NS_ADDREF(*aCert = new nsX509Cert(chosen));
  CERT_DestroyCertList(list);
  return NS_OK;
}

// A certificate that fails verification still gives NS_OK, with the reason in aResult; 0 means it
// verified. An error result means the question couldn't be asked, for instance with a usage other
// than the two known here.
NS_IMETHODIMP nsX509CertDB::VerifyCertNow(nsIX509Cert* aCert, uint32_t aUsage, int32_t* aResult) {
  *aResult = 0;
  CERTCertificate* c = aCert ? aCert->GetCert() : nullptr;
  if (!c) return NS_ERROR_INVALID_ARG;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  SECCertUsage usage;
  if (aUsage == UsageEmailSigner)
    usage = certUsageEmailSigner;
  else if (aUsage == UsageEmailRecipient)
    usage = certUsageEmailRecipient;
  else
    return NS_ERROR_INVALID_ARG;
  PORT_SetError(0);
  if (CERT_VerifyCertNow(CERT_GetDefaultCertDB(), c, PR_TRUE, usage, nullptr) != SECSuccess) {
    // Keeps the low 16 bits of the negative NSS code. SEC_ERROR_UNTRUSTED_CERT, -8171, becomes
    // 57365. It also stands in when NSS set no code, so a failure can't be mistaken for the 0 of
    // success.
    int err = PORT_GetError();
    *aResult = int32_t(uint32_t(err ? err : SEC_ERROR_UNTRUSTED_CERT) & 0xFFFF);
  }
  return NS_OK;
}

// ---- decoder

NS_IMPL_ISUPPORTS(nsCMSDecoder, nsICMSDecoder)

nsCMSDecoder::~nsCMSDecoder() {
  if (mCtx) NSS_CMSDecoder_Cancel(mCtx);
}

NS_IMETHODIMP nsCMSDecoder::Start(NSSCMSContentCallback aCallback, void* aArg) {
  if (mCtx) return NS_ERROR_ALREADY_INITIALIZED;
  nsresult rv = nsNSSComponent::EnsureInitialized();
  if (NS_FAILED(rv)) return rv;
  // NSS has one password function for the whole process. It receives the &mAsk given to the
  // decoder below, so mAsk must stay in place as long as the context does; being a member, it
  // does.
  PK11_SetPasswordFunc(NS_AskMasterPassword);
  mAsk = MasterPasswordAsk();
  // Lives until the method returns and so spans the NSS call. Update and Finish do the same, since
  // any of these steps may need a private key and ask for the password.
  CurrentAsk current(&mAsk);
  mCtx = NSS_CMSDecoder_Start(nullptr, aCallback, aArg, nullptr, &mAsk, nullptr, nullptr);
  return mCtx ? NS_OK : CodecFailure();
}

NS_IMETHODIMP nsCMSDecoder::Update(const char* aBuf, int32_t aLen) {
  if (!mCtx) return NS_ERROR_NOT_INITIALIZED;
  if (aLen < 0) return NS_ERROR_INVALID_ARG;
  CurrentAsk current(&mAsk);
  if (NSS_CMSDecoder_Update(mCtx, aBuf, static_cast<unsigned long>(aLen)) != SECSuccess) {
    // The decoder is spent after an error.
    return CodecFailure();
  }
  return NS_OK;
}

NS_IMETHODIMP nsCMSDecoder::Finish(nsICMSMessage** aMessage) {
  *aMessage = nullptr;
  if (!mCtx) return NS_ERROR_NOT_INITIALIZED;
  CurrentAsk current(&mAsk);
  NSSCMSMessage* msg = NSS_CMSDecoder_Finish(mCtx);
  // The context is used up by Finish even when no message comes out, so it is cleared before the
  // check and the destructor won't cancel it again.
  mCtx = nullptr;
  if (!msg) return CodecFailure();
  // The new object takes over the NSS message and destroys it in its destructor; the caller gets
  // the first reference.
  NS_ADDREF(*aMessage = new nsCMSMessage(msg));
  return NS_OK;
}
