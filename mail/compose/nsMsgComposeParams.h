// The value objects of a composition: compose and progress parameters,
// the compose attachment and the recipient array.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgSendListener.h"
#include "nsIMsgRecipientArray.h"

// Holds the settings a composition starts from. Nothing is validated or derived: each getter
// returns what its setter last stored, or the default below.
class nsMsgComposeParams final : public nsIMsgComposeParams {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetType(PRInt32* aValue) override;
  NS_IMETHOD SetType(PRInt32 aValue) override;
  NS_IMETHOD GetFormat(PRInt32* aValue) override;
  NS_IMETHOD SetFormat(PRInt32 aValue) override;
  NS_IMETHOD GetOriginalMsgURI(char** aValue) override;
  NS_IMETHOD SetOriginalMsgURI(const char* aValue) override;
  NS_IMETHOD GetIdentity(nsIMsgIdentity** aValue) override;
  NS_IMETHOD SetIdentity(nsIMsgIdentity* aValue) override;
  NS_IMETHOD GetComposeFields(nsIMsgComposeFields** aValue) override;
  NS_IMETHOD SetComposeFields(nsIMsgComposeFields* aValue) override;
  NS_IMETHOD GetBodyIsLink(PRBool* aValue) override;
  NS_IMETHOD SetBodyIsLink(PRBool aValue) override;
  NS_IMETHOD GetSendListener(nsIMsgSendListener** aValue) override;
  NS_IMETHOD SetSendListener(nsIMsgSendListener* aValue) override;
  NS_IMETHOD GetSmtpPassword(char** aValue) override;
  NS_IMETHOD SetSmtpPassword(const char* aValue) override;
  NS_IMETHOD GetOrigMsgHdr(nsIMsgDBHdr** aValue) override;
  NS_IMETHOD SetOrigMsgHdr(nsIMsgDBHdr* aValue) override;
  NS_IMETHOD GetHtmlToQuote(char** aValue) override;
  NS_IMETHOD SetHtmlToQuote(const char* aValue) override;

 private:
  // Private, so the object can be neither deleted directly nor placed on the stack; it goes away
  // when Release drops the last reference. The other classes here follow the same rule.
  ~nsMsgComposeParams() = default;
  PRInt32 mType = 0;
  PRInt32 mFormat = 0;
  nsCString mOriginalMsgUri;
  // Owning reference, like the other interface members: the object stays alive at least until it
  // is replaced or these parameters are destroyed.
  nsCOMPtr<nsIMsgIdentity> mIdentity;
  nsCOMPtr<nsIMsgComposeFields> mComposeFields;
  PRBool mBodyIsLink = PR_FALSE;
  nsCOMPtr<nsIMsgSendListener> mSendListener;
  nsCString mSmtpPassword;
  nsCOMPtr<nsIMsgDBHdr> mOrigMsgHdr;
  nsCString mHtmlToQuote;
};

// Carries the subject and delivery mode for a progress display. It sends no notification on
// change, so a reader has to ask again to see a new value.
class nsMsgComposeProgressParams final : public nsIMsgComposeProgressParams {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSubject(nsAString& aValue) override;
  NS_IMETHOD SetSubject(const nsAString& aValue) override;
  NS_IMETHOD GetDeliveryMode(PRInt32* aValue) override;
  NS_IMETHOD SetDeliveryMode(PRInt32 aValue) override;

 private:
  ~nsMsgComposeProgressParams() = default;
  nsString mSubject;
  PRInt32 mDeliveryMode = 0;
};

// Describes one attachment by URL and type. With the temporary flag set it also owns the file
// behind a "file:" URL, so two temporary attachments must not share one file: the first to be
// destroyed would take it away from the other.
class nsMsgComposeAttachment final : public nsIMsgComposeAttachment {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetName(nsAString& aValue) override;
  NS_IMETHOD SetName(const nsAString& aValue) override;
  NS_IMETHOD GetUrl(char** aValue) override;
  NS_IMETHOD SetUrl(const char* aValue) override;
  NS_IMETHOD GetUrlCharset(char** aValue) override;
  NS_IMETHOD SetUrlCharset(const char* aValue) override;
  NS_IMETHOD GetTemporary(PRBool* aValue) override;
  NS_IMETHOD SetTemporary(PRBool aValue) override;
  NS_IMETHOD GetContentLocation(char** aValue) override;
  NS_IMETHOD SetContentLocation(const char* aValue) override;
  NS_IMETHOD GetContentType(char** aValue) override;
  NS_IMETHOD SetContentType(const char* aValue) override;
  NS_IMETHOD GetContentTypeParam(char** aValue) override;
  NS_IMETHOD SetContentTypeParam(const char* aValue) override;
  NS_IMETHOD GetCharset(char** aValue) override;
  NS_IMETHOD SetCharset(const char* aValue) override;
  NS_IMETHOD GetMacType(char** aValue) override;
  NS_IMETHOD SetMacType(const char* aValue) override;
  NS_IMETHOD GetMacCreator(char** aValue) override;
  NS_IMETHOD SetMacCreator(const char* aValue) override;
  NS_IMETHOD EqualsUrl(nsIMsgComposeAttachment* aOther, PRBool* aResult) override;

 private:
  // Written out, unlike the other destructors here, because it removes the temporary file.
  ~nsMsgComposeAttachment();
  nsString mName;
  nsCString mUrl;
  nsCString mUrlCharset;
  // Off by default, so a file is deleted only after a caller has explicitly handed it over.
  PRBool mTemporary = PR_FALSE;
  nsCString mContentLocation;
  // The bare type without parameters; the setter cuts at the first semicolon.
  nsCString mContentType;
  // The parameters alone, without leading semicolons or spaces. Setting the type leaves this
  // untouched, so the two have to be kept in step by the caller.
  nsCString mContentTypeParam;
  nsCString mCharset;
  nsCString mMacType;
  nsCString mMacCreator;
};

// An ordered list that allows duplicates and empty entries. Indexes start at 0 and are valid only
// until the next removal or clear.
class nsMsgRecipientArray final : public nsIMsgRecipientArray {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD StringAt(PRInt32 aIndex, PRUnichar** aResult) override;
  NS_IMETHOD AppendString(const PRUnichar* aString, PRBool* aResult) override;
  NS_IMETHOD RemoveStringAt(PRInt32 aIndex, PRBool* aResult) override;
  NS_IMETHOD Clear() override;
  NS_IMETHOD GetCount(PRInt32* aResult) override;

 private:
  ~nsMsgRecipientArray() = default;
  std::vector<nsString> mStrings;
};
