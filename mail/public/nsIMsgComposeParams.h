// What a compose window opens with ("@zoduvid.ezu/messengercompose/
// composeparams;1") and what the send progress dialog shows
// ("@zoduvid.ezu/messengercompose/composeprogressparameters;1"). Values
// only. String getters hand out NS_Alloc'ed copies; object getters add a
// reference.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGCOMPOSEPARAMS_IID {0x2a0c7e31, 0x5b84, 0x4d9f, {0xa6, 0x17, 0x3e, 0x90, 0xc2, 0x5d, 0x48, 0x7b}}
#define NS_MSGCOMPOSEPARAMS_CID {0x2a0c7e32, 0x5b84, 0x4d9f, {0xa6, 0x17, 0x3e, 0x90, 0xc2, 0x5d, 0x48, 0x7b}}
#define NS_MSGCOMPOSEPARAMS_CONTRACTID "@zoduvid.ezu/messengercompose/composeparams;1"
#define NS_IMSGCOMPOSEPROGRESSPARAMS_IID {0x2a0c7e33, 0x5b84, 0x4d9f, {0xa6, 0x17, 0x3e, 0x90, 0xc2, 0x5d, 0x48, 0x7b}}
#define NS_MSGCOMPOSEPROGRESSPARAMS_CID {0x2a0c7e34, 0x5b84, 0x4d9f, {0xa6, 0x17, 0x3e, 0x90, 0xc2, 0x5d, 0x48, 0x7b}}
#define NS_MSGCOMPOSEPROGRESSPARAMS_CONTRACTID "@zoduvid.ezu/messengercompose/composeprogressparameters;1"

class nsIMsgComposeFields;
class nsIMsgDBHdr;
class nsIMsgIdentity;
class nsIMsgSendListener;

// Compose types.
namespace nsIMsgCompType {
enum : PRInt32 {
  New = 0,
  Reply = 1,
  ReplyAll = 2,
  ForwardAsAttachment = 3,
  ForwardInline = 4,
  NewsPost = 5,
  ReplyToSender = 6,
  ReplyToGroup = 7,
  ReplyToSenderAndGroup = 8,
  Draft = 9,
  Template = 10,
  MailToUrl = 11,
  ReplyWithTemplate = 12,
  ReplyToList = 13,
};
}
// Compose formats.
namespace nsIMsgCompFormat {
enum : PRInt32 { Default = 0, HTML = 1, PlainText = 2, OppositeOfDefault = 3 };
}

class nsIMsgComposeParams : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSEPARAMS_IID)
  NS_IMETHOD GetType(PRInt32* aValue) = 0;
  NS_IMETHOD SetType(PRInt32 aValue) = 0;
  NS_IMETHOD GetFormat(PRInt32* aValue) = 0;
  NS_IMETHOD SetFormat(PRInt32 aValue) = 0;
  NS_IMETHOD GetOriginalMsgURI(char** aValue) = 0;
  NS_IMETHOD SetOriginalMsgURI(const char* aValue) = 0;
  NS_IMETHOD GetIdentity(nsIMsgIdentity** aValue) = 0;
  NS_IMETHOD SetIdentity(nsIMsgIdentity* aValue) = 0;
  NS_IMETHOD GetComposeFields(nsIMsgComposeFields** aValue) = 0;
  NS_IMETHOD SetComposeFields(nsIMsgComposeFields* aValue) = 0;
  NS_IMETHOD GetBodyIsLink(PRBool* aValue) = 0;
  NS_IMETHOD SetBodyIsLink(PRBool aValue) = 0;
  NS_IMETHOD GetSendListener(nsIMsgSendListener** aValue) = 0;
  NS_IMETHOD SetSendListener(nsIMsgSendListener* aValue) = 0;
  NS_IMETHOD GetSmtpPassword(char** aValue) = 0;
  NS_IMETHOD SetSmtpPassword(const char* aValue) = 0;
  NS_IMETHOD GetOrigMsgHdr(nsIMsgDBHdr** aValue) = 0;
  NS_IMETHOD SetOrigMsgHdr(nsIMsgDBHdr* aValue) = 0;
  // The quoted selection of a reply.
  NS_IMETHOD GetHtmlToQuote(char** aValue) = 0;
  NS_IMETHOD SetHtmlToQuote(const char* aValue) = 0;
};

class nsIMsgComposeProgressParams : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSEPROGRESSPARAMS_IID)
  NS_IMETHOD GetSubject(nsAString& aValue) = 0;
  NS_IMETHOD SetSubject(const nsAString& aValue) = 0;
  NS_IMETHOD GetDeliveryMode(PRInt32* aValue) = 0;
  NS_IMETHOD SetDeliveryMode(PRInt32 aValue) = 0;
};
