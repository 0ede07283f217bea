// Signing and encrypting an outgoing message as the sender writes it: the
// sender asks whether the message needs it, begins it when the top part
// starts, passes every byte of the body through MimeCryptoWriteBlock and
// finishes it after the last part.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

class nsIOutputStream;
class nsIMsgIdentity;
class nsIMsgComposeFields;
class nsIMsgSendErrorReport;
class nsIX509Cert;

#define NS_IMSGCOMPOSESECURE_IID {0x245f2adc, 0x410e, 0x4bdb, {0x91, 0xe2, 0xa7, 0xbb, 0x42, 0xd6, 0x17, 0x87}}
#define NS_IMSGSMIMECOMPFIELDS_IID {0x338e91f9, 0x5970, 0x4f81, {0xb7, 0x71, 0x08, 0x22, 0xa3, 0x2b, 0x11, 0x61}}

#define NS_MSGCOMPOSESECURE_CONTRACTID "@zoduvid.ezu/messengercompose/composesecure;1"
#define NS_MSGSMIMECOMPFIELDS_CONTRACTID "@zoduvid.ezu/messenger-smime/composefields;1"

class nsIMsgComposeSecure : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSESECURE_IID)
  NS_IMETHOD RequiresCryptoEncapsulation(nsIMsgIdentity* aIdentity, nsIMsgComposeFields* aFields, PRBool* aResult) = 0;
  // aRecipients: every recipient, comma-separated.
  NS_IMETHOD BeginCryptoEncapsulation(nsIOutputStream* aStream, const char* aRecipients, nsIMsgComposeFields* aFields,
                                      nsIMsgIdentity* aIdentity, nsIMsgSendErrorReport* aReport, PRBool aIsDraft) = 0;
  NS_IMETHOD FinishCryptoEncapsulation(PRBool aAbort, nsIMsgSendErrorReport* aReport) = 0;
  // 0, or a negative value.
  virtual int32_t MimeCryptoWriteBlock(const char* aBuf, int32_t aLen) = 0;
};

// The compose window's choice, carried as the compose fields' security
// info.
class nsIMsgSMIMEComposeFields : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSMIMECOMPFIELDS_IID)
  NS_IMETHOD GetSignMessage(PRBool* aValue) = 0;
  NS_IMETHOD SetSignMessage(PRBool aValue) = 0;
  NS_IMETHOD GetRequireEncryptMessage(PRBool* aValue) = 0;
  NS_IMETHOD SetRequireEncryptMessage(PRBool aValue) = 0;
};

#define NS_IENCRYPTEDSMIMEURISSERVICE_IID {0xf86e55c9, 0x530b, 0x483f, {0x91, 0xa7, 0x10, 0xfb, 0x5b, 0x85, 0x24, 0x88}}
#define NS_SMIMEENCRYPTURISERVICE_CONTRACTID "@zoduvid.ezu/messenger-smime/smime-encrypted-uris-service;1"

// The message URIs shown decrypted in this session, so that what is done
// with them later (quoting, forwarding) can tell. A URI may be remembered
// more than once; each forget drops one.
class nsIEncryptedSMIMEURIsService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IENCRYPTEDSMIMEURISSERVICE_IID)
  NS_IMETHOD RememberEncrypted(const nsACString& aUri) = 0;
  NS_IMETHOD ForgetEncrypted(const nsACString& aUri) = 0;
  NS_IMETHOD IsEncrypted(const nsACString& aUri, PRBool* aResult) = 0;
};

#define NS_ISMIMEJSHELPER_IID {0xa54e3c8f, 0xa000, 0x4901, {0x89, 0x8f, 0xfa, 0xfb, 0x29, 0x7b, 0x15, 0x46}}
#define NS_SMIMEJSHELPER_CONTRACTID "@zoduvid.ezu/messenger-smime/smimejshelper;1"

// What the compose window asks before encrypting.
class nsISMimeJSHelper : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_ISMIMEJSHELPER_IID)
  // Per recipient (To, Cc, Bcc, in order, once each): its address, the
  // usage check of its certificate (0 good, 1 when the check itself
  // failed, 0 without certificate), the certificate's first and last valid
  // day (null entries when unknown) and the certificate (null when none).
  // *aCanEncrypt when every recipient has a certificate that holds. Every
  // array is NS_Free'd by the caller (the certificates released); all are
  // null when the count is 0.
  NS_IMETHOD GetRecipientCertsInfo(nsIMsgComposeFields* aFields, uint32_t* aCount, PRUnichar*** aAddresses,
                                   int32_t** aVerification, PRUnichar*** aValidFrom, PRUnichar*** aValidTo,
                                   nsIX509Cert*** aCerts, PRBool* aCanEncrypt) = 0;
  // The recipients (To, Cc, Bcc) without a certificate that holds now for
  // receiving mail, lower-cased, in order; the array (and each entry) is
  // NS_Free'd by the caller, null when the count is 0.
  NS_IMETHOD GetNoCertAddresses(nsIMsgComposeFields* aFields, uint32_t* aCount, PRUnichar*** aAddresses) = 0;
};

// Registers the compose-secure components.
nsresult NS_RegisterSMIMEComposeModule();
