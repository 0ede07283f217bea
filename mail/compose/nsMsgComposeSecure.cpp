/*
 * Wraps an outgoing message in S/MIME: signed, encrypted, or signed inside an encrypted envelope.
 * BeginCryptoEncapsulation settles what is wanted, checks the certificates and writes the opening
 * headers; the body then passes through MimeCryptoWriteBlock, which escapes, hashes and encrypts
 * or writes it; FinishCryptoEncapsulation adds the signature and closes the envelope. These calls
 * share the object's state and must come in that order. Beside this stand the per-message sign and
 * encrypt flags, a helper that tells the compose window about recipients' certificates, and a list
 * of URIs shown decrypted.
 */
#include "nsMsgComposeSecure.h"

#include <cstring>
#include <string>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsICryptoHash.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgSendReport.h"
#include "nsIOutputStream.h"
#include "nsIStringBundle.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgCompUtils.h"
#include "nsSecurityErrorState.h"
#include "nsServiceManagerUtils.h"

#define SMIME_STRBUNDLE_URL "chrome://messenger/locale/am-smime.properties"

// Plaintext is gathered to this size before it goes to the CMS encoder, so that short body lines
// do not each cause an Update call.
static constexpr size_t kEncryptBlock = 8192;

// ---- compose fields

NS_IMPL_ISUPPORTS(nsMsgSMIMEComposeFields, nsIMsgSMIMEComposeFields)

NS_IMETHODIMP nsMsgSMIMEComposeFields::GetSignMessage(PRBool* aValue) {
  *aValue = mSign;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSMIMEComposeFields::SetSignMessage(PRBool aValue) {
  mSign = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSMIMEComposeFields::GetRequireEncryptMessage(PRBool* aValue) {
  *aValue = mEncrypt;
  return NS_OK;
}
NS_IMETHODIMP nsMsgSMIMEComposeFields::SetRequireEncryptMessage(PRBool aValue) {
  mEncrypt = aValue;
  return NS_OK;
}

// ---- compose secure

NS_IMPL_ISUPPORTS(nsMsgComposeSecure, nsIMsgComposeSecure)

nsMsgComposeSecure::~nsMsgComposeSecure() {
  // An encoder is still set here when an operation was aborted or failed midway. true aborts it,
  // so its pending base64 is dropped and not written.
  if (mSigEncoder) MimeTransferEncoder_Destroy(mSigEncoder, true);
  if (mEncryptBase64) MimeTransferEncoder_Destroy(mEncryptBase64, true);
}

// Flags on the message win over the identity: once the compose fields carry S/MIME info, both
// answers come from there, even if both are off. The identity's settings count only for a message
// without that info.
nsresult nsMsgComposeSecure::Decide(nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields, bool* aSign,
                                    bool* aEncrypt) {
  *aSign = *aEncrypt = false;
  if (!aFields && !aIdentity) return NS_ERROR_FAILURE;
  nsCOMPtr<nsISupports> info;
  if (aFields) aFields->GetSecurityInfo(getter_AddRefs(info));
  if (nsCOMPtr<nsIMsgSMIMEComposeFields> smime = do_QueryInterface(info)) {
    PRBool sign = PR_FALSE, encrypt = PR_FALSE;
    smime->GetSignMessage(&sign);
    smime->GetRequireEncryptMessage(&encrypt);
    *aSign = sign;
    *aEncrypt = encrypt;
    return NS_OK;
  }
  // Fields without S/MIME info and no identity to ask: neither is wanted, which is not an error.
  if (!aIdentity) return NS_OK;
  int32_t policy = 0;
  // Any policy above 0 asks for encryption. An attribute that cannot be read leaves its answer at
  // false.
  if (NS_SUCCEEDED(aIdentity->GetIntAttribute("encryptionpolicy", &policy))) *aEncrypt = policy > 0;
  PRBool sign = PR_FALSE;
  if (NS_SUCCEEDED(aIdentity->GetBoolAttribute("sign_mail", &sign))) *aSign = sign;
  return NS_OK;
}

// A failed Decide is answered with false and NS_OK. The error itself comes out of
// BeginCryptoEncapsulation, which runs Decide again.
NS_IMETHODIMP nsMsgComposeSecure::RequiresCryptoEncapsulation(nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields,
                                                              PRBool* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  bool sign = false, encrypt = false;
  *aResult = NS_SUCCEEDED(Decide(aIdentity, aFields, &sign, &encrypt)) && (sign || encrypt);
  return NS_OK;
}

// Gives one message per encapsulation: the first report sets mErrorReported, and later, more
// general ones are dropped until BeginCryptoEncapsulation clears it. A call without a report
// object does not use up that turn.
void nsMsgComposeSecure::ReportError(nsIMsgSendErrorReport* aReport, const char* aKey, const char* aParam) {
  if (!aReport || !aKey || mErrorReported) return;
  mErrorReported = true;
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (sbs) sbs->CreateBundle(SMIME_STRBUNDLE_URL, getter_AddRefs(bundle));
  if (!bundle) return;
  nsString key = NS_ConvertUTF8toUTF16(aKey);
  PRUnichar* text = nullptr;
  if (aParam) {
    nsString param = NS_ConvertUTF8toUTF16(aParam);
    // params points into param, which therefore has to live until FormatStringFromName has
    // returned.
    const PRUnichar* params[] = {param.get()};
    bundle->FormatStringFromName(key.get(), params, 1, &text);
  } else {
    bundle->GetStringFromName(key.get(), &text);
  }
  if (text && *text) aReport->SetMessage(nsMsgSendStage::kCurrent, nsDependentString(text), PR_TRUE);
  NS_Free(text);
}

// Looks up the sender's certificates by the names read from the identity and, when encrypting,
// fills mRecipientCerts. It writes nothing to the stream, so a missing certificate stops the
// operation before any output.
nsresult nsMsgComposeSecure::SetUpCertificates(const char* aRecipients, nsIMsgSendErrorReport* aReport, bool aSign,
                                               bool aEncrypt) {
  nsresult rv;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIX509CertDB> db = do_GetService(NS_X509CERTDB_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  db->FindCertByNickname(NS_ConvertUTF16toUTF8(mEncryptionCertName), getter_AddRefs(mEncryptionCert));
  db->FindCertByNickname(NS_ConvertUTF16toUTF8(mSigningCertName), getter_AddRefs(mSigningCert));
  // Our own certificates must hold now for what they are used for.
  int32_t result = -1;
  if (mSigningCert && (NS_FAILED(db->VerifyCertNow(mSigningCert, nsIX509CertDB::UsageEmailSigner, &result)) || result))
    mSigningCert = nullptr;
  result = -1;
  if (mEncryptionCert &&
      (NS_FAILED(db->VerifyCertNow(mEncryptionCert, nsIX509CertDB::UsageEmailRecipient, &result)) || result))
    mEncryptionCert = nullptr;
  // A certificate dropped above matters only for the operation asked for: signing alone goes on
  // without an encryption certificate.
  if (aSign && !mSigningCert) {
    ReportError(aReport, "NoSenderSigningCert");
    return NS_ERROR_FAILURE;
  }
  if (aEncrypt && !mEncryptionCert) {
    ReportError(aReport, "NoSenderEncryptionCert");
    return NS_ERROR_FAILURE;
  }
  if (!aEncrypt) return NS_OK;
  // The database then knows our certificate as this address's current one.
  nsCOMPtr<nsISMimeCert> smimeCert = do_QueryInterface(mEncryptionCert);
  if (smimeCert) smimeCert->SaveSMimeProfile();

  // Reduces the recipients to bare mailboxes, removes repeats and then splits the list, so each
  // address is looked up once.
  char* mailboxes = nullptr;
  parser->ExtractHeaderAddressMailboxes(nullptr, aRecipients ? aRecipients : "", &mailboxes);
  char* unique = nullptr;
  parser->RemoveDuplicateAddresses(nullptr, mailboxes ? mailboxes : "", nullptr, PR_FALSE, &unique);
  NS_Free(mailboxes);
  char* names = nullptr;
  char* addrs = nullptr;
  PRInt32 count = 0;
  if (unique) parser->ParseHeaderAddresses(nullptr, unique, &names, &addrs, &count);
  NS_Free(unique);
  mRecipientCerts.clear();
  bool ownPresent = false;
  rv = NS_OK;
  // addrs holds count NUL-terminated strings laid end to end, which is why the loop steps by
  // strlen + 1. The null test covers a parse that gave no array.
  const char* a = addrs;
  for (PRInt32 i = 0; i < count && a; ++i, a += strlen(a) + 1) {
    std::string mailbox(a);
    // Lower-cased before the lookup, as in nsSMIMEJSHelper, so the compose window and the sender
    // ask the database for the same spelling.
    for (char& c : mailbox) c = char(tolower(static_cast<unsigned char>(c)));
    nsCOMPtr<nsIX509Cert> cert;
    db->FindCertByEmailAddress(nsCString(mailbox.c_str()), getter_AddRefs(cert));
    result = -1;
    if (!cert || NS_FAILED(db->VerifyCertNow(cert, nsIX509CertDB::UsageEmailRecipient, &result)) || result) {
      // One recipient without a usable certificate fails the whole message; it is not encrypted
      // for the others alone. The loop is left by break so that names and addrs are still freed
      // below.
      ReportError(aReport, "MissingRecipientEncryptionCert", mailbox.c_str());
      rv = NS_ERROR_FAILURE;
      break;
    }
    PRBool same = PR_FALSE;
    // Compares the underlying certificates, since two wrapper objects can stand for the same one.
    if (cert->GetCert() == mEncryptionCert->GetCert()) same = PR_TRUE;
    ownPresent = ownPresent || same;
    mRecipientCerts.push_back(cert);
  }
  NS_Free(names);
  NS_Free(addrs);
  if (NS_FAILED(rv)) return rv;
  // The sender can always read what was sent.
  if (!ownPresent) mRecipientCerts.push_back(mEncryptionCert);
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeSecure::BeginCryptoEncapsulation(nsIOutputStream* aStream, const char* aRecipients,
                                                           nsIMsgComposeFields* aFields, nsIMsgIdentity* aIdentity,
                                                           nsIMsgSendErrorReport* aReport, PRBool aIsDraft) {
  // Both marks stick once set. Without this reset an earlier failure would block the writes and
  // silence the errors of the new message.
  mErrorReported = false;
  mFailure = 0;
  bool sign = false, encrypt = false;
  nsresult rv = Decide(aIdentity, aFields, &sign, &encrypt);
  if (NS_FAILED(rv)) return rv;
  // A message that wants neither is refused, not passed through unchanged;
  // RequiresCryptoEncapsulation answers that question beforehand.
  if (!sign && !encrypt) return NS_ERROR_FAILURE;
  mStream = aStream;
  mIsDraft = aIsDraft;
  mAtLineStart = true;
  mHeld.clear();
  // FinishCryptoEncapsulation does not run Decide again; it picks its closing steps by this value.
  mKind = encrypt ? (sign ? kSignedEncrypted : kEncrypted) : kSigned;
  if (aIdentity) {
    aIdentity->GetUnicharAttribute("signing_cert_name", mSigningCertName);
    aIdentity->GetUnicharAttribute("encryption_cert_name", mEncryptionCertName);
  }
  // Comes before the Start calls because those already write headers to the stream.
  rv = SetUpCertificates(aRecipients, aReport, sign, encrypt);
  if (NS_FAILED(rv)) return rv;
  switch (mKind) {
    // Signing alone makes the signed part the outermost layer. With both, the envelope is started
    // first and the signed part then begins inside it.
    case kSigned:
      return StartSigned(true);
    case kEncrypted:
      return StartEncryption(aReport, false);
    case kSignedEncrypted:
      return StartEncryption(aReport, true);
    default:
      return NS_ERROR_NOT_IMPLEMENTED;
  }
}

// The stream may take fewer bytes than offered, so the rest is offered again. Zero bytes without
// an error counts as failure, since the loop would otherwise never end.
nsresult nsMsgComposeSecure::WriteStream(const char* aBuf, uint32_t aLen) {
  if (!mStream) return NS_ERROR_FAILURE;
  while (aLen) {
    uint32_t written = 0;
    nsresult rv = mStream->Write(aBuf, aLen, &written);
    if (NS_FAILED(rv) || !written) return NS_ERROR_FAILURE;
    aBuf += written;
    aLen -= written;
  }
  return NS_OK;
}

// Sends the multipart's own lines to the layer they belong to: straight to the stream when the
// signed part is outermost, otherwise through MimeCryptoWriteBlock into the envelope.
nsresult nsMsgComposeSecure::WriteLayer(bool aOuter, const std::string& aText) {
  if (aOuter) return WriteStream(aText.data(), uint32_t(aText.size()));
  return MimeCryptoWriteBlock(aText.data(), int32_t(aText.size())) < 0 ? NS_ERROR_FAILURE : NS_OK;
}

nsresult nsMsgComposeSecure::StartSigned(bool aOuter) {
  char* boundary = MakeMimeSeparator("ms");
  if (!boundary) return NS_ERROR_OUT_OF_MEMORY;
  mBoundary = boundary;
  NS_Free(boundary);
  std::string header = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; "
                       "boundary=\"" + mBoundary + "\"\r\n\r\n" +
                       (aOuter ? "This is a cryptographically signed message in MIME format.\r\n\r\n" : "") + "--" +
                       mBoundary + "\r\n";
  // Written before the digest is created, so the multipart header and the first boundary stay out
  // of the hash; the signature covers what follows the boundary line.
  nsresult rv = WriteLayer(aOuter, header);
  if (NS_FAILED(rv)) return rv;
  mSigOuter = aOuter;
  // The body lines are hashed with their ">From " escapes, as stored.
  mAtLineStart = true;
  nsSecurityErrorScope scope;
  mDigest = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Must agree with the micalg named in the header above, from which a reader learns how to hash
  // the body.
  return mDigest->Init(nsICryptoHash::SHA256);
}

// The envelope's encoding goes to its base64 encoder, the signature's to
// its own (which, inside an envelope, writes into the envelope). A failure
// is left in the thread's security error for the code that called the CMS
// encoder, and nothing more is written after it.
void nsMsgComposeSecure::CMSOut(void* aArg, const char* aBuf, unsigned long aLen) {
  nsMsgComposeSecure* self = static_cast<nsMsgComposeSecure*>(aArg);
  if (NS_GetSecurityError() < 0 || !self->mEncryptBase64) return;
  NS_SetSecurityError(MimeTransferEncoder_Write(self->mEncryptBase64, aBuf, int32_t(aLen)));
}

void nsMsgComposeSecure::CMSSignatureOut(void* aArg, const char* aBuf, unsigned long aLen) {
  nsMsgComposeSecure* self = static_cast<nsMsgComposeSecure*>(aArg);
  if (NS_GetSecurityError() < 0 || !self->mSigEncoder) return;
  NS_SetSecurityError(MimeTransferEncoder_Write(self->mSigEncoder, aBuf, int32_t(aLen)));
}

// Keeps the first failure: WriteUnescaped then refuses further data and FinishSigned makes no
// signature. The result is always negative; Spend(0), as after an Update that failed without
// setting a security error, gives -1.
int32_t nsMsgComposeSecure::Spend(int32_t aError) {
  if (!mFailure) mFailure = aError < 0 ? aError : -1;
  return mFailure;
}

// Inside an envelope the signature's base64 goes back through MimeCryptoWriteBlock and is
// encrypted like the body. FinishSigned has dropped mDigest by then, so the signature is not
// hashed.
int nsMsgComposeSecure::SignatureBase64Out(const char* aBuf, int32_t aLen, void* aClosure) {
  nsMsgComposeSecure* self = static_cast<nsMsgComposeSecure*>(aClosure);
  if (self->mSigOuter) return NS_FAILED(self->WriteStream(aBuf, uint32_t(aLen))) ? -1 : 0;
  return self->MimeCryptoWriteBlock(aBuf, aLen);
}

// Writes directly to the stream: this is finished envelope text, and MimeCryptoWriteBlock would
// feed it to the encoder again.
int nsMsgComposeSecure::EncryptionBase64Out(const char* aBuf, int32_t aLen, void* aClosure) {
  nsMsgComposeSecure* self = static_cast<nsMsgComposeSecure*>(aClosure);
  return NS_FAILED(self->WriteStream(aBuf, uint32_t(aLen))) ? -1 : 0;
}

nsresult nsMsgComposeSecure::StartEncryption(nsIMsgSendErrorReport* aReport, bool aSign) {
  static const char kHeader[] =
      "Content-Type: application/pkcs7-mime; name=\"smime.p7m\"\r\n"
      "Content-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n"
      "Content-Description: S/MIME Encrypted Message\r\n\r\n";
  // These headers stay readable and go around the encoder, which does not exist yet. The - 1
  // leaves out the literal's NUL.
  if (NS_FAILED(WriteStream(kHeader, sizeof kHeader - 1))) return NS_ERROR_FAILURE;
  if (!mIsDraft && mRecipientCerts.empty()) return NS_ERROR_FAILURE;
  mEncryptBase64 = MimeTransferEncoder_CreateBase64(EncryptionBase64Out, this);
  if (!mEncryptBase64) return NS_ERROR_OUT_OF_MEMORY;
  nsresult rv;
  nsSecurityErrorScope scope;
  mEncryptMessage = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) {
    std::vector<nsIX509Cert*> certs;
    // Only pointers are borrowed here; mRecipientCerts keeps the references during the call.
    for (auto& c : mRecipientCerts) certs.push_back(c);
    rv = mEncryptMessage->CreateEncrypted(certs.data(), uint32_t(certs.size()));
  }
  if (NS_SUCCEEDED(rv)) mEncryptEncoder = do_CreateInstance(NS_CMSENCODER_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) {
    mBuffer.clear();
    mBuffer.reserve(kEncryptBlock);
    rv = mEncryptEncoder->Start(mEncryptMessage, CMSOut, this);
    // Start may already send output through CMSOut, whose failure shows in the security error and
    // not in rv.
    if (NS_SUCCEEDED(rv) && scope.Error() < 0) rv = NS_ERROR_FAILURE;
  }
  if (NS_FAILED(rv)) {
    mEncryptEncoder = nullptr;
    ReportError(aReport, "ErrorCanNotEncrypt");
    return rv;
  }
  // The signed part's header has to go through the encoder, so it is written after the encoder has
  // started.
  return aSign ? StartSigned(false) : NS_OK;
}

// Takes bytes that are already escaped. They are hashed first and encrypted afterwards, because
// the recipient checks the signature on the decrypted text. Whether mDigest and mEncryptEncoder
// are set decides which steps run; without an encoder the bytes go straight to the stream.
int32_t nsMsgComposeSecure::WriteUnescaped(const char* aBuf, int32_t aLen) {
  if (mFailure) return mFailure;
  if (aLen <= 0) return 0;
  if (mDigest) {
    nsSecurityErrorScope scope;
    if (NS_FAILED(mDigest->Update(reinterpret_cast<const uint8_t*>(aBuf), uint32_t(aLen))) || scope.Error() < 0)
      return Spend(scope.Error());
  }
  if (mEncryptEncoder) {
    nsSecurityErrorScope scope;
    while (aLen > 0) {
      // Example: with 8190 bytes buffered and 5 arriving, 2 complete the block of 8192 and are
      // passed on with it, and the other 3 start the next block.
      size_t take = std::min(size_t(aLen), kEncryptBlock - mBuffer.size());
      mBuffer.append(aBuf, take);
      aBuf += take;
      aLen -= int32_t(take);
      if (mBuffer.size() == kEncryptBlock) {
        nsresult rv = mEncryptEncoder->Update(mBuffer.data(), int32_t(mBuffer.size()));
        // Emptied before the status is tested, so a block that failed is not offered a second
        // time.
        mBuffer.clear();
        if (NS_FAILED(rv) || scope.Error() < 0) return Spend(scope.Error());
      }
    }
    return 0;
  }
  return NS_FAILED(WriteStream(aBuf, uint32_t(aLen))) ? Spend(-1) : 0;
}

// A line that starts "From " gains ">", wherever the block boundaries
// fall: a line start that could still become "From " waits for more.
int32_t nsMsgComposeSecure::WriteEscaped(const char* aBuf, int32_t aLen) {
  static const char kFrom[] = "From ";
  const char* p = aBuf;
  const char* end = aBuf + aLen;
  // Marks the first byte not yet passed on, so neighbouring lines that need no ">" leave in one
  // call.
  const char* start = aBuf;
  while (p < end) {
    if (mAtLineStart) {
      size_t rest = size_t(end - p);
      // Example: "x\nFr" writes "x\n" and holds "Fr", with mAtLineStart still true. If "om me\n"
      // follows, the joined "From me\n" leaves as ">From me\n"; if "ee" follows, "Free" leaves
      // unchanged.
      if (rest < 5 && !memcmp(p, kFrom, rest)) {
        int32_t status = WriteUnescaped(start, int32_t(p - start));
        if (status < 0) return status;
        mHeld.assign(p, rest);
        return 0;
      }
      if (rest >= 5 && !memcmp(p, kFrom, 5)) {
        // What stands before the line has to go out first, so that ">" lands directly in front of
        // "From ".
        int32_t status = WriteUnescaped(start, int32_t(p - start));
        if (status < 0) return status;
        status = WriteUnescaped(">", 1);
        if (status < 0) return status;
        start = p;
      }
      mAtLineStart = false;
    }
    const char* nl = static_cast<const char*>(memchr(p, '\n', size_t(end - p)));
    if (!nl) break;
    p = nl + 1;
    // Outlives the call: a block that ends in a line feed makes the next block begin at a line
    // start.
    mAtLineStart = true;
  }
  return WriteUnescaped(start, int32_t(end - start));
}

int32_t nsMsgComposeSecure::MimeCryptoWriteBlock(const char* aBuf, int32_t aLen) {
  // A negative length would become a huge size in the conversions below.
  if (aLen < 0) return -1;
  if (mHeld.empty()) return WriteEscaped(aBuf, aLen);
  std::string joined = mHeld + std::string(aBuf, size_t(aLen));
  // Emptied before WriteEscaped, which may hold bytes again, for instance when the text arrives
  // one character at a time.
  mHeld.clear();
  return WriteEscaped(joined.data(), int32_t(joined.size()));
}

nsresult nsMsgComposeSecure::FinishSigned(bool aOuter, nsIMsgSendErrorReport* aReport) {
  // A part of the body is missing: no signature is made over the rest.
  if (mFailure) return NS_ERROR_FAILURE;
  // What waited for its line start is written as it is.
  if (!mHeld.empty()) {
    std::string held;
    held.swap(mHeld);
    // At most four bytes, such as "Fro", which can no longer become "From ". They belong to the
    // body and must reach the digest before it is finished.
    if (WriteUnescaped(held.data(), int32_t(held.size())) < 0) return NS_ERROR_FAILURE;
  }
  nsresult rv;
  nsCOMPtr<nsICMSMessage> msg = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsICMSEncoder> encoder = do_CreateInstance(NS_CMSENCODER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!mDigest) return NS_ERROR_FAILURE;
  nsCString digest;
  {
    nsSecurityErrorScope scope;
    rv = mDigest->Finish(PR_FALSE, digest);
    // Ends the hashing: the boundary and signature lines that follow pass through WriteUnescaped
    // without being hashed.
    mDigest = nullptr;
    if (NS_SUCCEEDED(rv) && scope.Error() < 0) rv = NS_ERROR_FAILURE;
  }
  if (NS_FAILED(rv)) return rv;
  // In MIME the line break before a boundary belongs to the boundary and not to the part, so it is
  // written after the digest is finished.
  std::string header = "\r\n--" + mBoundary +
                       "\r\nContent-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
                       "Content-Description: S/MIME Cryptographic Signature\r\n\r\n";
  rv = WriteLayer(aOuter, header);
  if (NS_FAILED(rv)) return rv;
  nsSecurityErrorScope scope;
  // The CMS message receives the finished hash and not the body, which stays readable in the first
  // part of the multipart.
  rv = msg->CreateSigned(mSigningCert, mEncryptionCert, reinterpret_cast<const uint8_t*>(digest.data()),
                         uint32_t(digest.size()));
  if (NS_FAILED(rv)) {
    ReportError(aReport, "ErrorCanNotSign");
    return rv;
  }
  // Tells SignatureBase64Out which layer takes the signature; it has to be set before the encoder
  // starts to write.
  mSigOuter = aOuter;
  mSigEncoder = MimeTransferEncoder_CreateBase64(SignatureBase64Out, this);
  if (!mSigEncoder) return NS_ERROR_OUT_OF_MEMORY;
  rv = encoder->Start(msg, CMSSignatureOut, this);
  // No Update stands between Start and Finish, because the content is represented by its hash. The
  // callback's failures are picked up from the security error on the next line.
  if (NS_SUCCEEDED(rv)) rv = encoder->Finish();
  if (NS_SUCCEEDED(rv) && scope.Error() < 0) rv = NS_ERROR_FAILURE;
  MimeTransferEncoder* sig = mSigEncoder;
  // Cleared before the call to Destroy so that the destructor does not destroy the encoder again.
  // Destroy also runs after a failure; false lets it write the last incomplete base64 group, and
  // status says whether that worked.
  mSigEncoder = nullptr;
  int status = MimeTransferEncoder_Destroy(sig, false);
  if (NS_FAILED(rv)) {
    ReportError(aReport, "ErrorCanNotSign");
    return rv;
  }
  if (status < 0) return NS_ERROR_FAILURE;
  rv = WriteLayer(aOuter, "\r\n--" + mBoundary + "--\r\n");
  mBoundary.clear();
  return rv;
}

// Closes from the inside out: the signed part, the buffered plaintext, the CMS message, its
// base64, and a last line break. Each step still writes into the one after it, so the order cannot
// change.
nsresult nsMsgComposeSecure::FinishEncryption(bool aSign, nsIMsgSendErrorReport* aReport) {
  nsresult rv;
  if (aSign) {
    rv = FinishSigned(false, aReport);
    if (NS_FAILED(rv)) return rv;
  }
  if (!mEncryptEncoder) return NS_ERROR_FAILURE;
  // Serves the message that is encrypted but not signed; with a signature, FinishSigned has
  // already passed the held bytes on.
  if (!mHeld.empty()) {
    std::string held;
    held.swap(mHeld);
    if (WriteUnescaped(held.data(), int32_t(held.size())) < 0) return NS_ERROR_FAILURE;
  }
  nsSecurityErrorScope scope;
  // After an earlier failure the envelope is not completed, but the encoder and message are still
  // released and the error is reported below.
  if (mFailure) {
    rv = NS_ERROR_FAILURE;
  } else {
    // The rest is shorter than kEncryptBlock and would be missing from the message if Finish came
    // first.
    if (!mBuffer.empty()) {
      rv = mEncryptEncoder->Update(mBuffer.data(), int32_t(mBuffer.size()));
      mBuffer.clear();
      if (NS_FAILED(rv)) return rv;
    }
    rv = mEncryptEncoder->Finish();
    if (NS_SUCCEEDED(rv) && scope.Error() < 0) rv = NS_ERROR_FAILURE;
  }
  mEncryptEncoder = nullptr;
  mEncryptMessage = nullptr;
  if (NS_FAILED(rv)) {
    ReportError(aReport, "ErrorCanNotEncrypt");
    return rv;
  }
  // Closed only after the CMS encoder's Finish, which still sends its last bytes here through
  // CMSOut.
  MimeTransferEncoder* b64 = mEncryptBase64;
  mEncryptBase64 = nullptr;
  if (b64 && MimeTransferEncoder_Destroy(b64, false) < 0) return NS_ERROR_FAILURE;
  return WriteStream("\r\n", 2);
}

NS_IMETHODIMP nsMsgComposeSecure::FinishCryptoEncapsulation(PRBool aAbort, nsIMsgSendErrorReport* aReport) {
  // Nothing more is written, so the output stays incomplete. A base64 encoder left open is
  // destroyed together with this object.
  if (aAbort) return NS_OK;
  switch (mKind) {
    case kSigned:
      return FinishSigned(true, aReport);
    case kEncrypted:
      return FinishEncryption(false, aReport);
    case kSignedEncrypted:
      return FinishEncryption(true, aReport);
    default:
      return NS_ERROR_FAILURE;
  }
}

// ---- the compose window's helper

NS_IMPL_ISUPPORTS(nsSMIMEJSHelper, nsISMimeJSHelper)

namespace {

// The fields' recipients as the sender reads them: To, Cc and Bcc each
// followed by ",", then Newsgroups; mailboxes once each, in order. And the
// certificate database they are looked up in.
nsresult RecipientMailboxes(nsIMsgComposeFields* aFields, nsCOMPtr<nsIX509CertDB>& aDB,
                            std::vector<std::string>& aMailboxes) {
  aMailboxes.clear();
  nsresult rv;
  aDB = do_GetService(NS_X509CERTDB_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString all;
  nsString value;
  aFields->GetTo(value);
  all += NS_ConvertUTF16toUTF8(value);
  // The commas keep the last address of one field and the first of the next apart.
  all += ",";
  aFields->GetCc(value);
  all += NS_ConvertUTF16toUTF8(value);
  all += ",";
  aFields->GetBcc(value);
  all += NS_ConvertUTF16toUTF8(value);
  all += ",";
  aFields->GetNewsgroups(value);
  all += NS_ConvertUTF16toUTF8(value);
  char* mailboxes = nullptr;
  parser->ExtractHeaderAddressMailboxes(nullptr, all.get(), &mailboxes);
  char* unique = nullptr;
  parser->RemoveDuplicateAddresses(nullptr, mailboxes ? mailboxes : "", nullptr, PR_FALSE, &unique);
  NS_Free(mailboxes);
  // Reported as an error, so that a parser failure is not mistaken for a message without
  // recipients.
  if (!unique) return NS_ERROR_FAILURE;
  char* names = nullptr;
  char* addrs = nullptr;
  PRInt32 count = 0;
  parser->ParseHeaderAddresses(nullptr, unique, &names, &addrs, &count);
  NS_Free(unique);
  NS_Free(names);
  const char* a = addrs;
  // Each address is copied into the vector, so addrs can be freed right after the loop.
  for (PRInt32 i = 0; i < count && a; ++i, a += strlen(a) + 1) aMailboxes.emplace_back(a);
  NS_Free(addrs);
  return NS_OK;
}

std::string Lower(std::string aText) {
  for (char& c : aText) c = char(tolower(static_cast<unsigned char>(c)));
  return aText;
}

// An NS_Alloc'd copy, or null when out of memory.
PRUnichar* Wide(const nsString& aText) {
  // The extra element is for the terminating NUL, which memcpy copies along with the text.
  auto* out = static_cast<PRUnichar*>(NS_Alloc(sizeof(PRUnichar) * (aText.size() + 1)));
  if (out) memcpy(out, aText.get(), sizeof(PRUnichar) * (aText.size() + 1));
  return out;
}

// Frees the first aCount strings and then the array itself; the count allows an array that is
// filled only in part.
void FreeStrings(PRUnichar** aArray, size_t aCount) {
  if (!aArray) return;
  for (size_t i = 0; i < aCount; ++i) NS_Free(aArray[i]);
  NS_Free(aArray);
}

}  // namespace

// Returns parallel arrays with one slot per mailbox, in the same order; on success the caller owns
// the arrays, their strings and the certificate references. The outputs are assigned at the very
// end, so after a later failure they still hold the zeros and nulls set at the start.
NS_IMETHODIMP nsSMIMEJSHelper::GetRecipientCertsInfo(nsIMsgComposeFields* aFields, uint32_t* aCount,
                                                     PRUnichar*** aAddresses, int32_t** aVerification,
                                                     PRUnichar*** aValidFrom, PRUnichar*** aValidTo,
                                                     nsIX509Cert*** aCerts, PRBool* aCanEncrypt) {
  if (!aFields || !aCount || !aAddresses || !aVerification || !aValidFrom || !aValidTo || !aCerts || !aCanEncrypt)
    return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  *aAddresses = *aValidFrom = *aValidTo = nullptr;
  *aVerification = nullptr;
  *aCerts = nullptr;
  *aCanEncrypt = PR_FALSE;
  nsCOMPtr<nsIX509CertDB> db;
  std::vector<std::string> mailboxes;
  nsresult rv = RecipientMailboxes(aFields, db, mailboxes);
  if (NS_FAILED(rv)) return rv;
  // Without recipients the call succeeds with a count of 0, and aCanEncrypt stays false.
  if (mailboxes.empty()) return NS_OK;
  size_t n = mailboxes.size();
  auto** addresses = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * n));
  auto** from = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * n));
  auto** to = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * n));
  auto* verification = static_cast<int32_t*>(NS_Alloc(sizeof(int32_t) * n));
  auto** certs = static_cast<nsIX509Cert**>(NS_Alloc(sizeof(nsIX509Cert*) * n));
  size_t filled = 0;
  // Releases what the slots below filled hold, then the arrays, and supplies the error to return.
  auto fail = [&] {
    FreeStrings(addresses, filled);
    FreeStrings(from, filled);
    FreeStrings(to, filled);
    NS_Free(verification);
    if (certs)
      for (size_t i = 0; i < filled; ++i) NS_IF_RELEASE(certs[i]);
    NS_Free(certs);
    return NS_ERROR_OUT_OF_MEMORY;
  };
  // One test covers all the allocations: filled is still 0, and FreeStrings returns at once for a
  // null array.
  if (!addresses || !from || !to || !verification || !certs) return fail();
  bool canEncrypt = true;
  for (; filled < n;) {
    size_t i = filled;
    addresses[i] = Wide(NS_ConvertUTF8toUTF16(mailboxes[i].c_str()));
    from[i] = to[i] = nullptr;
    certs[i] = nullptr;
    verification[i] = 0;
    // Counted once the slot's entries are set but before the first exit, so fail() covers this
    // slot and never reads an uninitialised pointer.
    ++filled;
    if (!addresses[i]) return fail();
    nsCOMPtr<nsIX509Cert> cert;
    db->FindCertByEmailAddress(nsCString(Lower(mailboxes[i]).c_str()), getter_AddRefs(cert));
    // The slot keeps a null certificate, null dates and a verification of 0; the null certificate
    // is what tells it apart from one that verified.
    if (!cert) {
      canEncrypt = false;
      continue;
    }
    int32_t result = 0;
    // A check that could not be carried out is stored as non-zero, like one that failed, and also
    // rules out encryption.
    if (NS_FAILED(db->VerifyCertNow(cert, nsIX509CertDB::UsageEmailRecipient, &result))) result = 1;
    verification[i] = result;
    if (result) canEncrypt = false;
    nsString notBefore, notAfter;
    // Dates that cannot be read leave both entries null and do not fail the call; running out of
    // memory does.
    if (NS_SUCCEEDED(cert->GetValidityDays(notBefore, notAfter))) {
      from[i] = Wide(notBefore);
      to[i] = Wide(notAfter);
      if (!from[i] || !to[i]) return fail();
    }
    // The reference moves from cert into the array, and from now on fail() or the caller has to
    // release it.
    certs[i] = cert.forget().take();
  }
  *aCount = uint32_t(n);
  *aAddresses = addresses;
  *aVerification = verification;
  *aValidFrom = from;
  *aValidTo = to;
  *aCerts = certs;
  *aCanEncrypt = canEncrypt;
  return NS_OK;
}

// Lists the mailboxes without a usable certificate, lower-cased, whereas GetRecipientCertsInfo
// returns them as parsed. If nothing is missing, the call succeeds with a count of 0 and a null
// array.
NS_IMETHODIMP nsSMIMEJSHelper::GetNoCertAddresses(nsIMsgComposeFields* aFields, uint32_t* aCount,
                                                  PRUnichar*** aAddresses) {
  // The count is checked and zeroed before the other arguments are looked at, so a caller with
  // another null argument still reads 0.
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = 0;
  if (!aAddresses || !aFields) return NS_ERROR_NULL_POINTER;
  *aAddresses = nullptr;
  nsCOMPtr<nsIX509CertDB> db;
  std::vector<std::string> mailboxes;
  nsresult rv = RecipientMailboxes(aFields, db, mailboxes);
  if (NS_FAILED(rv)) return rv;
  std::vector<std::string> missing;
  for (const std::string& one : mailboxes) {
    std::string mailbox = Lower(one);
    nsCOMPtr<nsIX509Cert> cert;
    db->FindCertByEmailAddress(nsCString(mailbox.c_str()), getter_AddRefs(cert));
    int32_t result = -1;
    if (!cert || NS_FAILED(db->VerifyCertNow(cert, nsIX509CertDB::UsageEmailRecipient, &result)) || result)
      missing.push_back(mailbox);
  }
  if (missing.empty()) return NS_OK;
  auto** out = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * missing.size()));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < missing.size(); ++i) {
    out[i] = Wide(NS_ConvertUTF8toUTF16(missing[i].c_str()));
    if (!out[i]) {
      // Slot i has just failed, so the i strings before it are freed and then the array.
      FreeStrings(out, i);
      return NS_ERROR_OUT_OF_MEMORY;
    }
  }
  *aCount = uint32_t(missing.size());
  *aAddresses = out;
  return NS_OK;
}

// ---- the URIs shown decrypted

NS_IMPL_ISUPPORTS(nsSMIMEEncryptedURICacheService, nsIEncryptedSMIMEURIsService)

NS_IMETHODIMP nsSMIMEEncryptedURICacheService::RememberEncrypted(const nsACString& aUri) {
  // Repeats are stored too: a URI remembered twice needs two ForgetEncrypted calls before it is
  // gone.
  mUris.emplace_back(aUri.data(), aUri.size());
  return NS_OK;
}

NS_IMETHODIMP nsSMIMEEncryptedURICacheService::ForgetEncrypted(const nsACString& aUri) {
  std::string uri(aUri.data(), aUri.size());
  for (auto it = mUris.begin(); it != mUris.end(); ++it) {
    if (*it == uri) {
      // Removes one entry and leaves the loop, as erase makes the iterator invalid. A URI that is
      // not in the list is not an error.
      mUris.erase(it);
      break;
    }
  }
  return NS_OK;
}

// Compares the exact text, so a URI has to be asked for in the same spelling in which it was
// remembered.
NS_IMETHODIMP nsSMIMEEncryptedURICacheService::IsEncrypted(const nsACString& aUri, PRBool* aResult) {
  std::string uri(aUri.data(), aUri.size());
  *aResult = PR_FALSE;
  for (const std::string& u : mUris) *aResult = *aResult || u == uri;
  return NS_OK;
}

// ---- module

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgComposeSecure)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSMIMEComposeFields)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSMIMEEncryptedURICacheService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsSMIMEJSHelper)

static const nsModuleComponentInfo kSMIMEComponents[] = {
    {"Msg Compose Secure", {0xdd753201, 0x9a23, 0x4e08, {0x95, 0x7f, 0xb3, 0x61, 0x6b, 0xf7, 0xe0, 0x12}},
     NS_MSGCOMPOSESECURE_CONTRACTID, nsMsgComposeSecureConstructor, nullptr, nullptr},
    {"Msg SMIME Compose Fields", {0x122c919c, 0x96b7, 0x49a0, {0xbb, 0xc8, 0x0a, 0xbc, 0x67, 0xee, 0xff, 0xe0}},
     NS_MSGSMIMECOMPFIELDS_CONTRACTID, nsMsgSMIMEComposeFieldsConstructor, nullptr, nullptr},
    {"SMIME JS Helper", {0xd57d928c, 0x60e4, 0x4f81, {0x99, 0x9d, 0x5c, 0x76, 0x2e, 0x61, 0x12, 0x05}},
     NS_SMIMEJSHELPER_CONTRACTID, nsSMIMEJSHelperConstructor, nullptr, nullptr},
    {"SMIME Encrypted URI Cache Service", {0xa0134d58, 0x018f, 0x4d40, {0xa0, 0x99, 0xfa, 0x07, 0x9e, 0x50, 0x24, 0xa6}},
     NS_SMIMEENCRYPTURISERVICE_CONTRACTID, nsSMIMEEncryptedURICacheServiceConstructor, nullptr, nullptr},
};
// Refers to the component table above; both are static, so they stay valid for as long as the
// program runs.
static const nsModuleInfo kSMIMEModule = {"nsMsgSMIMEModule", kSMIMEComponents, NS_MODULE_COUNT(kSMIMEComponents),
                                          nullptr};

// Registers the four classes with the component manager through their generic constructors, so
// that they can be created by contract ID.
nsresult NS_RegisterSMIMEComposeModule() { return NS_RegisterStaticModule(kSMIMEModule); }
