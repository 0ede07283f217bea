// Everything about one outgoing message except its MIME body structure:
// header values, the body, the attachments to fetch, the delivery options
// and the S/MIME options ("@zoduvid.ezu/messengercompose/composefields;1").
// Scriptable: every slot is reachable from the user-interface scripts.
// Narrow getters hand out NS_Alloc'ed copies ("" when unset).
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

#define NS_IMSGCOMPOSEFIELDS_IID {0x9d9752b2, 0x1dd0, 0x466c, {0x92, 0x6f, 0x2f, 0xe5, 0x0a, 0x15, 0x34, 0x06}}
#define NS_MSGCOMPFIELDS_CID {0x6d222ba0, 0xbd46, 0x11d2, {0x82, 0x93, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}
#define NS_MSGCOMPFIELDS_CONTRACTID "@zoduvid.ezu/messengercompose/composefields;1"

class nsIMsgComposeAttachment;
class nsIMsgRecipientArray;
class nsISupportsArray;

class nsIMsgComposeFields : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGCOMPOSEFIELDS_IID)
  NS_IMETHOD GetFrom(nsAString& aValue) = 0;
  NS_IMETHOD SetFrom(const nsAString& aValue) = 0;
  NS_IMETHOD GetReplyTo(nsAString& aValue) = 0;
  NS_IMETHOD SetReplyTo(const nsAString& aValue) = 0;
  NS_IMETHOD GetTo(nsAString& aValue) = 0;
  NS_IMETHOD SetTo(const nsAString& aValue) = 0;
  NS_IMETHOD GetCc(nsAString& aValue) = 0;
  NS_IMETHOD SetCc(const nsAString& aValue) = 0;
  NS_IMETHOD GetBcc(nsAString& aValue) = 0;
  NS_IMETHOD SetBcc(const nsAString& aValue) = 0;
  NS_IMETHOD GetFcc(nsAString& aValue) = 0;
  NS_IMETHOD SetFcc(const nsAString& aValue) = 0;
  NS_IMETHOD GetFcc2(nsAString& aValue) = 0;
  NS_IMETHOD SetFcc2(const nsAString& aValue) = 0;
  NS_IMETHOD GetNewsgroups(nsAString& aValue) = 0;
  NS_IMETHOD SetNewsgroups(const nsAString& aValue) = 0;
  // Both pairs reach the same value: the news server to post to.
  NS_IMETHOD GetNewsPostUrlAlias(char** aValue) = 0;
  NS_IMETHOD SetNewsPostUrlAlias(const char* aValue) = 0;
  NS_IMETHOD GetNewsPostUrl(char** aValue) = 0;
  NS_IMETHOD SetNewsPostUrl(const char* aValue) = 0;
  NS_IMETHOD GetFollowupTo(char** aValue) = 0;
  NS_IMETHOD SetFollowupTo(const char* aValue) = 0;
  NS_IMETHOD GetSubject(nsAString& aValue) = 0;
  NS_IMETHOD SetSubject(const nsAString& aValue) = 0;
  NS_IMETHOD GetAsciiField10(char** aValue) = 0;
  NS_IMETHOD SetAsciiField10(const char* aValue) = 0;
  NS_IMETHOD GetOrganization(nsAString& aValue) = 0;
  NS_IMETHOD SetOrganization(const nsAString& aValue) = 0;
  NS_IMETHOD GetReferences(char** aValue) = 0;
  NS_IMETHOD SetReferences(const char* aValue) = 0;
  NS_IMETHOD GetPriority(char** aValue) = 0;
  NS_IMETHOD SetPriority(const char* aValue) = 0;
  NS_IMETHOD GetMessageId(char** aValue) = 0;
  NS_IMETHOD SetMessageId(const char* aValue) = 0;
  NS_IMETHOD GetCharacterSet(char** aValue) = 0;
  NS_IMETHOD SetCharacterSet(const char* aValue) = 0;
  NS_IMETHOD GetDefaultCharacterSet(char** aValue) = 0;
  NS_IMETHOD GetUnicodeField18(nsAString& aValue) = 0;
  NS_IMETHOD SetUnicodeField18(const nsAString& aValue) = 0;
  NS_IMETHOD GetDraftId(char** aValue) = 0;
  NS_IMETHOD SetDraftId(const char* aValue) = 0;
  NS_IMETHOD GetReturnReceipt(PRBool* aValue) = 0;
  NS_IMETHOD SetReturnReceipt(PRBool aValue) = 0;
  // 0 Disposition-Notification-To, 1 Return-Receipt-To, 2 both.
  NS_IMETHOD GetReceiptHeaderType(PRInt32* aValue) = 0;
  NS_IMETHOD SetReceiptHeaderType(PRInt32 aValue) = 0;
  NS_IMETHOD GetDSN(PRBool* aValue) = 0;
  NS_IMETHOD SetDSN(PRBool aValue) = 0;
  NS_IMETHOD GetAttachVCard(PRBool* aValue) = 0;
  NS_IMETHOD SetAttachVCard(PRBool aValue) = 0;
  NS_IMETHOD GetForcePlainText(PRBool* aValue) = 0;
  NS_IMETHOD SetForcePlainText(PRBool aValue) = 0;
  NS_IMETHOD GetUseMultipartAlternative(PRBool* aValue) = 0;
  NS_IMETHOD SetUseMultipartAlternative(PRBool aValue) = 0;
  NS_IMETHOD GetUuEncodeAttachments(PRBool* aValue) = 0;
  NS_IMETHOD SetUuEncodeAttachments(PRBool aValue) = 0;
  NS_IMETHOD GetBodyIsAsciiOnly(PRBool* aValue) = 0;
  NS_IMETHOD SetBodyIsAsciiOnly(PRBool aValue) = 0;
  NS_IMETHOD GetForceMsgEncoding(PRBool* aValue) = 0;
  NS_IMETHOD SetForceMsgEncoding(PRBool aValue) = 0;
  // Complete header lines, each ending in CR LF, written as they stand.
  NS_IMETHOD GetOtherRandomHeaders(nsAString& aValue) = 0;
  NS_IMETHOD SetOtherRandomHeaders(const nsAString& aValue) = 0;
  NS_IMETHOD GetBody(nsAString& aValue) = 0;
  NS_IMETHOD SetBody(const nsAString& aValue) = 0;
  NS_IMETHOD GetAsciiField20(char** aValue) = 0;
  NS_IMETHOD SetAsciiField20(const char* aValue) = 0;
  // The live array of nsIMsgComposeAttachment.
  NS_IMETHOD GetAttachments(nsISupportsArray** aValue) = 0;
  // Adds unless an attachment with the same URL is there already.
  NS_IMETHOD AddAttachment(nsIMsgComposeAttachment* aAttachment) = 0;
  NS_IMETHOD RemoveAttachment(nsIMsgComposeAttachment* aAttachment) = 0;
  NS_IMETHOD RemoveAttachments() = 0;
  NS_IMETHOD SplitRecipients(const nsAString& aRecipients, PRBool aEmailAddressOnly,
                             nsIMsgRecipientArray** aResult) = 0;
  NS_IMETHOD ConvertBodyToPlainText() = 0;
  // Whether the header values fit the message charset; *aFallbackCharset
  // (NS_Alloc'ed or null) may name one that does.
  NS_IMETHOD CheckCharsetConversion(char** aFallbackCharset, PRBool* aResult) = 0;
  NS_IMETHOD GetNeedToCheckCharset(PRBool* aValue) = 0;
  NS_IMETHOD SetNeedToCheckCharset(PRBool aValue) = 0;
  NS_IMETHOD GetSecurityInfo(nsISupports** aValue) = 0;
  NS_IMETHOD SetSecurityInfo(nsISupports* aValue) = 0;
};
