// The compose fields object. The sender, the compose window model and the
// send-later service reach the header slots by index through the class
// operations; scripts use the interface.
#pragma once
#include <vector>
#include "nsCOMPtr.h"
#include "nsIMsgComposeFields.h"
#include "nsISupportsArray.h"

// Slot numbers for mHeaders, running without gaps from 0 to 20.
enum ComposeHeaderIndex : int32_t {
  MSG_FROM_HEADER_ID = 0,
  MSG_REPLY_TO_HEADER_ID,
  MSG_TO_HEADER_ID,
  MSG_CC_HEADER_ID,
  MSG_BCC_HEADER_ID,
  MSG_FCC_HEADER_ID,
  MSG_FCC2_HEADER_ID,
  MSG_NEWSGROUPS_HEADER_ID,
  MSG_FOLLOWUP_TO_HEADER_ID,
  MSG_SUBJECT_HEADER_ID,
  MSG_ASCII_FIELD10_HEADER_ID,
  MSG_ORGANIZATION_HEADER_ID,
  MSG_REFERENCES_HEADER_ID,
  MSG_OTHERRANDOMHEADERS_HEADER_ID,
  // Reached through two attribute pairs, NewsPostUrl and NewsPostUrlAlias.
  MSG_NEWSPOSTURL_HEADER_ID,
  MSG_PRIORITY_HEADER_ID,
  MSG_CHARACTER_SET_HEADER_ID,
  MSG_MESSAGE_ID_HEADER_ID,
  MSG_UNICODE_FIELD18_HEADER_ID,
  MSG_DRAFT_ID_HEADER_ID,
  MSG_ASCII_FIELD20_HEADER_ID,
  // Not a slot but their number, 21: it sizes mHeaders and bounds the index checks, so a new slot
  // has to go before it.
  MSG_MAX_HEADERS
};

// One recipient as the compose window checks it against the address
// books; the two numbers are the caller's.
struct ComposeRecipientEntry {
  nsString mAddress;  // full form: name and mailbox
  nsString mEmail;    // bare mailbox
  // Both numbers start at 0 and are left there by SplitRecipientsToEntries.
  int32_t mPreferFormat = 0;
  int32_t mProcessed = 0;
};

// Reference counted and meant for the heap: hold it in an nsCOMPtr or nsRefPtr, never on the stack
// or under delete. Headers can be reached by named attribute or by slot index, and both routes see
// the same storage, so a change through one shows at once in the other. Nothing here locks.
class nsMsgComposeFields final : public nsIMsgComposeFields {
 public:
  // Leaves the headers unset apart from the character set, which starts as the user's default for
  // sending.
  nsMsgComposeFields();
  NS_DECL_ISUPPORTS

  NS_IMETHOD GetFrom(nsAString& aValue) override;
  NS_IMETHOD SetFrom(const nsAString& aValue) override;
  NS_IMETHOD GetReplyTo(nsAString& aValue) override;
  NS_IMETHOD SetReplyTo(const nsAString& aValue) override;
  NS_IMETHOD GetTo(nsAString& aValue) override;
  NS_IMETHOD SetTo(const nsAString& aValue) override;
  NS_IMETHOD GetCc(nsAString& aValue) override;
  NS_IMETHOD SetCc(const nsAString& aValue) override;
  NS_IMETHOD GetBcc(nsAString& aValue) override;
  NS_IMETHOD SetBcc(const nsAString& aValue) override;
  NS_IMETHOD GetFcc(nsAString& aValue) override;
  NS_IMETHOD SetFcc(const nsAString& aValue) override;
  NS_IMETHOD GetFcc2(nsAString& aValue) override;
  NS_IMETHOD SetFcc2(const nsAString& aValue) override;
  NS_IMETHOD GetNewsgroups(nsAString& aValue) override;
  NS_IMETHOD SetNewsgroups(const nsAString& aValue) override;
  // As with the other char** getters here, the caller owns the returned string.
  NS_IMETHOD GetNewsPostUrlAlias(char** aValue) override;
  NS_IMETHOD SetNewsPostUrlAlias(const char* aValue) override;
  NS_IMETHOD GetNewsPostUrl(char** aValue) override;
  NS_IMETHOD SetNewsPostUrl(const char* aValue) override;
  NS_IMETHOD GetFollowupTo(char** aValue) override;
  NS_IMETHOD SetFollowupTo(const char* aValue) override;
  NS_IMETHOD GetSubject(nsAString& aValue) override;
  NS_IMETHOD SetSubject(const nsAString& aValue) override;
  NS_IMETHOD GetAsciiField10(char** aValue) override;
  NS_IMETHOD SetAsciiField10(const char* aValue) override;
  NS_IMETHOD GetOrganization(nsAString& aValue) override;
  NS_IMETHOD SetOrganization(const nsAString& aValue) override;
  NS_IMETHOD GetReferences(char** aValue) override;
  NS_IMETHOD SetReferences(const char* aValue) override;
  NS_IMETHOD GetPriority(char** aValue) override;
  NS_IMETHOD SetPriority(const char* aValue) override;
  NS_IMETHOD GetMessageId(char** aValue) override;
  NS_IMETHOD SetMessageId(const char* aValue) override;
  NS_IMETHOD GetCharacterSet(char** aValue) override;
  NS_IMETHOD SetCharacterSet(const char* aValue) override;
  // Has no setter: the value is fixed when the object is made.
  NS_IMETHOD GetDefaultCharacterSet(char** aValue) override;
  NS_IMETHOD GetUnicodeField18(nsAString& aValue) override;
  NS_IMETHOD SetUnicodeField18(const nsAString& aValue) override;
  NS_IMETHOD GetDraftId(char** aValue) override;
  NS_IMETHOD SetDraftId(const char* aValue) override;
  NS_IMETHOD GetReturnReceipt(PRBool* aValue) override;
  NS_IMETHOD SetReturnReceipt(PRBool aValue) override;
  NS_IMETHOD GetReceiptHeaderType(PRInt32* aValue) override;
  NS_IMETHOD SetReceiptHeaderType(PRInt32 aValue) override;
  NS_IMETHOD GetDSN(PRBool* aValue) override;
  NS_IMETHOD SetDSN(PRBool aValue) override;
  NS_IMETHOD GetAttachVCard(PRBool* aValue) override;
  NS_IMETHOD SetAttachVCard(PRBool aValue) override;
  NS_IMETHOD GetForcePlainText(PRBool* aValue) override;
  NS_IMETHOD SetForcePlainText(PRBool aValue) override;
  NS_IMETHOD GetUseMultipartAlternative(PRBool* aValue) override;
  NS_IMETHOD SetUseMultipartAlternative(PRBool aValue) override;
  NS_IMETHOD GetUuEncodeAttachments(PRBool* aValue) override;
  NS_IMETHOD SetUuEncodeAttachments(PRBool aValue) override;
  NS_IMETHOD GetBodyIsAsciiOnly(PRBool* aValue) override;
  NS_IMETHOD SetBodyIsAsciiOnly(PRBool aValue) override;
  NS_IMETHOD GetForceMsgEncoding(PRBool* aValue) override;
  NS_IMETHOD SetForceMsgEncoding(PRBool aValue) override;
  NS_IMETHOD GetOtherRandomHeaders(nsAString& aValue) override;
  NS_IMETHOD SetOtherRandomHeaders(const nsAString& aValue) override;
  NS_IMETHOD GetBody(nsAString& aValue) override;
  NS_IMETHOD SetBody(const nsAString& aValue) override;
  NS_IMETHOD GetAsciiField20(char** aValue) override;
  NS_IMETHOD SetAsciiField20(const char* aValue) override;
  NS_IMETHOD GetAttachments(nsISupportsArray** aValue) override;
  // Keeps at most one attachment for each URL it is given.
  NS_IMETHOD AddAttachment(nsIMsgComposeAttachment* aAttachment) override;
  NS_IMETHOD RemoveAttachment(nsIMsgComposeAttachment* aAttachment) override;
  NS_IMETHOD RemoveAttachments() override;
  // With aEmailAddressOnly set the array gets bare mailboxes, otherwise full addresses with the
  // name.
  NS_IMETHOD SplitRecipients(const nsAString& aRecipients, PRBool aEmailAddressOnly,
                             nsIMsgRecipientArray** aResult) override;
  // Replaces the HTML body with its plain text. An empty body is left alone and counts as success.
  NS_IMETHOD ConvertBodyToPlainText() override;
  // aResult tells whether the header text fits; aFallbackCharset is passed straight to the charset
  // check, which alone decides what to put there.
  NS_IMETHOD CheckCharsetConversion(char** aFallbackCharset, PRBool* aResult) override;
  NS_IMETHOD GetNeedToCheckCharset(PRBool* aValue) override;
  NS_IMETHOD SetNeedToCheckCharset(PRBool aValue) override;
  NS_IMETHOD GetSecurityInfo(nsISupports** aValue) override;
  NS_IMETHOD SetSecurityInfo(nsISupports* aValue) override;

  // Borrowed; "" for an unset slot, never null.
  const char* GetHeaderByIndex(int32_t aIndex) const;
  // Copies aValue, so the caller keeps its own buffer. Any pointer taken earlier from
  // GetHeaderByIndex for this slot is dead once a different value has been stored.
  nsresult SetHeaderByIndex(int32_t aIndex, const char* aValue);
  // Converts from UTF-8, so a slot filled with raw bytes in another charset will not come through
  // correctly.
  nsresult GetUnicodeHeaderByIndex(int32_t aIndex, nsAString& aValue) const;
  nsresult SetUnicodeHeaderByIndex(int32_t aIndex, const nsAString& aValue);
  // Borrowed UTF-8 body.
  const char* GetBodyUtf8() const { return mBody.get(); }
  // Takes UTF-8 and does no checking. Pointers from GetBodyUtf8 must not be kept across this call
  // or SetBody.
  nsresult SetBodyUtf8(const char* aValue);
  // Adds to aResult in header order; clear it first if old entries are not wanted.
  nsresult SplitRecipientsToEntries(const nsAString& aRecipients, std::vector<ComposeRecipientEntry>& aResult);

  // Shortcuts the sender reads.
  bool HeaderIsSet(int32_t aIndex) const { return *GetHeaderByIndex(aIndex) != 0; }
  // These read the members directly, with no out pointer and no nsresult to handle; they reflect
  // the value at the time of the call.
  bool ReturnReceipt() const { return mReturnReceipt; }
  int32_t ReceiptHeaderType() const { return mReceiptHeaderType; }
  bool AttachVCard() const { return mAttachVCard; }
  bool DSN() const { return mDSN; }
  bool UuEncodeAttachments() const { return mUuEncodeAttachments; }

 private:
  // Private so that only Release can destroy the object while others may still hold references.
  ~nsMsgComposeFields();
  nsresult GetNarrowHeader(int32_t aIndex, char** aValue) const;

  // Each non-null entry is owned, made by NS_strdup and released by NS_Free, so the two must not
  // be mixed with new or delete. The empty initializer matters: SetHeaderByIndex frees whatever
  // the slot held before, and the constructor already calls it.
  char* mHeaders[MSG_MAX_HEADERS] = {};
  // Always kept as UTF-8; GetBody and SetBody convert, the Utf8 pair does not.
  nsCString mBody;
  // Shared with whoever called GetAttachments, and null if the array could not be created.
  nsCOMPtr<nsISupportsArray> mAttachments;
  PRBool mAttachVCard = PR_FALSE;
  PRBool mForcePlainText = PR_FALSE;
  PRBool mUseMultipartAlternative = PR_FALSE;
  PRBool mUuEncodeAttachments = PR_FALSE;
  PRBool mReturnReceipt = PR_FALSE;
  PRBool mDSN = PR_FALSE;
  PRBool mBodyIsAsciiOnly = PR_FALSE;
  PRBool mForceMsgEncoding = PR_FALSE;
  // Stored and returned as given, with no range check.
  int32_t mReceiptHeaderType = 0;
  nsCString mDefaultCharacterSet;
  // Starts out true, unlike the other flags. This class only stores it: CheckCharsetConversion
  // neither reads nor clears it.
  PRBool mNeedToCheckCharset = PR_TRUE;
  // Opaque to this class, which only keeps a reference and hands it back.
  nsCOMPtr<nsISupports> mSecurityInfo;
};

// The MIME subsystem's conversion when it rebuilds fields from a stored
// message: ConvertToUnicode, not strict.
nsresult ConvertRawBytesToUTF16(const char* aCharset, const char* aBytes, nsAString& aResult);
