// Signs and encrypts an outgoing message as it is written: a
// multipart/signed layer over SHA-256, an enveloped application/pkcs7-mime
// layer under AES-256-CBC, or a signed layer inside an envelope.
#pragma once
#include <string>
#include <vector>

#include "MimeTransferCodec.h"
#include "nsCOMPtr.h"
#include "nsIMsgComposeSecure.h"

class nsICMSEncoder;
class nsICMSMessage;
class nsICryptoHash;
class nsIX509Cert;
class nsIStringBundle;

// Two independent choices, both false until a setter changes them, so a fresh object asks for
// neither signing nor encryption.
class nsMsgSMIMEComposeFields final : public nsIMsgSMIMEComposeFields {
 public:
  NS_DECL_ISUPPORTS
  nsMsgSMIMEComposeFields() = default;
  NS_IMETHOD GetSignMessage(PRBool* aValue) override;
  NS_IMETHOD SetSignMessage(PRBool aValue) override;
  NS_IMETHOD GetRequireEncryptMessage(PRBool* aValue) override;
  NS_IMETHOD SetRequireEncryptMessage(PRBool aValue) override;

 private:
  ~nsMsgSMIMEComposeFields() = default;
  bool mSign = false;
  bool mEncrypt = false;
};

class nsSMIMEEncryptedURICacheService final : public nsIEncryptedSMIMEURIsService {
 public:
  NS_DECL_ISUPPORTS
  nsSMIMEEncryptedURICacheService() = default;
  NS_IMETHOD RememberEncrypted(const nsACString& aUri) override;
  NS_IMETHOD ForgetEncrypted(const nsACString& aUri) override;
  NS_IMETHOD IsEncrypted(const nsACString& aUri, PRBool* aResult) override;

 private:
  ~nsSMIMEEncryptedURICacheService() = default;
  // Held only in memory: a new instance starts with an empty list.
  std::vector<std::string> mUris;
};

// Has no data members, so a call leaves nothing behind here and its answers go back through the
// out parameters.
class nsSMIMEJSHelper final : public nsISMimeJSHelper {
 public:
  NS_DECL_ISUPPORTS
  nsSMIMEJSHelper() = default;
  // One count is returned for all five arrays, so entry i of each belongs to the same recipient.
  NS_IMETHOD GetRecipientCertsInfo(nsIMsgComposeFields* aFields, uint32_t* aCount, PRUnichar*** aAddresses,
                                   int32_t** aVerification, PRUnichar*** aValidFrom, PRUnichar*** aValidTo,
                                   nsIX509Cert*** aCerts, PRBool* aCanEncrypt) override;
  NS_IMETHOD GetNoCertAddresses(nsIMsgComposeFields* aFields, uint32_t* aCount, PRUnichar*** aAddresses) override;

 private:
  ~nsSMIMEJSHelper() = default;
};

// One object carries one message at a time: BeginCryptoEncapsulation opens the layers,
// MimeCryptoWriteBlock passes the content through them and FinishCryptoEncapsulation closes them.
// What must last between those calls is kept in the members below.
class nsMsgComposeSecure final : public nsIMsgComposeSecure {
 public:
  NS_DECL_ISUPPORTS
  nsMsgComposeSecure() = default;
  NS_IMETHOD RequiresCryptoEncapsulation(nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields,
                                         PRBool* aResult) override;
  NS_IMETHOD BeginCryptoEncapsulation(nsIOutputStream* aStream, const char* aRecipients, nsIMsgComposeFields* aFields,
                                      nsIMsgIdentity* aIdentity, nsIMsgSendErrorReport* aReport,
                                      PRBool aIsDraft) override;
  NS_IMETHOD FinishCryptoEncapsulation(PRBool aAbort, nsIMsgSendErrorReport* aReport) override;
  // The result is an int32_t, as mFailure is, while the Begin and Finish calls return nsresult;
  // keep the two kinds of error apart.
  int32_t MimeCryptoWriteBlock(const char* aBuf, int32_t aLen) override;

  // The values are set by hand and leave out 2, so test them by name and not as a range or as
  // bits.
  enum Kind : int32_t { kNone = 0, kSigned = 1, kEncrypted = 3, kSignedEncrypted = 4 };

 private:
  // Private because Release() does the deleting: hold an instance through a reference, never on
  // the stack.
  ~nsMsgComposeSecure();
  nsresult Decide(nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields, bool* aSign, bool* aEncrypt);
  nsresult SetUpCertificates(const char* aRecipients, nsIMsgSendErrorReport* aReport, bool aSign, bool aEncrypt);
  nsresult StartSigned(bool aOuter);
  nsresult StartEncryption(nsIMsgSendErrorReport* aReport, bool aSign);
  nsresult FinishSigned(bool aOuter, nsIMsgSendErrorReport* aReport);
  nsresult FinishEncryption(bool aSign, nsIMsgSendErrorReport* aReport);
  void ReportError(nsIMsgSendErrorReport* aReport, const char* aKey, const char* aParam = nullptr);
  int32_t WriteEscaped(const char* aBuf, int32_t aLen);
  int32_t WriteUnescaped(const char* aBuf, int32_t aLen);
  int32_t Spend(int32_t aError);
  nsresult WriteStream(const char* aBuf, uint32_t aLen);
  nsresult WriteLayer(bool aOuter, const std::string& aText);
  // The output callbacks are static so that they can be passed as plain function pointers; the
  // object reaches them through the void pointer.
  static int SignatureBase64Out(const char* aBuf, int32_t aLen, void* aClosure);
  static int EncryptionBase64Out(const char* aBuf, int32_t aLen, void* aClosure);
  // The CMS callbacks return void, so a failed write cannot come back as a result and has to be
  // remembered in the object.
  static void CMSOut(void* aArg, const char* aBuf, unsigned long aLen);
  static void CMSSignatureOut(void* aArg, const char* aBuf, unsigned long aLen);

  Kind mKind = kNone;
  nsCOMPtr<nsIOutputStream> mStream;
  nsCOMPtr<nsICryptoHash> mDigest;
  // A raw pointer, as mEncryptBase64 is: unlike the nsCOMPtr members, it is not released just
  // because the object goes away.
  MimeTransferEncoder* mSigEncoder = nullptr;
  bool mSigOuter = true;
  std::string mBoundary;
  nsString mSigningCertName, mEncryptionCertName;
  nsCOMPtr<nsIX509Cert> mSigningCert, mEncryptionCert;
  std::vector<nsCOMPtr<nsIX509Cert>> mRecipientCerts;
  nsCOMPtr<nsICMSMessage> mEncryptMessage;
  nsCOMPtr<nsICMSEncoder> mEncryptEncoder;
  MimeTransferEncoder* mEncryptBase64 = nullptr;
  // The first failure of a write: nothing is written after it.
  int32_t mFailure = 0;
  bool mIsDraft = false;
  std::string mBuffer;  // the encrypter's input, passed on 8192 bytes at a time
  bool mErrorReported = false;
  // ">From " escaping: whether the next byte starts a line, and the start
  // of a line that may yet become "From ".
  bool mAtLineStart = true;
  // Needed because a block can end in the middle of the word: with "Fr" closing one call and "om "
  // opening the next, neither block shows the match alone.
  std::string mHeld;
};
