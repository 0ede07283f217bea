// Building the headers of outgoing messages and of their MIME parts, the
// generated identifiers, and the small helpers the sender, the compose
// window model and the send-later service share. Results are NS_Alloc'ed
// and freed by the caller. Main thread.
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgIdentity;
class nsIURI;
class nsMsgComposeFields;
class nsMsgSendAttachment;

// What the sender does with the message.
namespace nsMsgDeliverMode {
enum : int32_t {
  kDeliverNow = 0,
  kQueueForLater = 1,
  kSave = 2,
  kSaveAs = 3,
  kSaveAsDraft = 4,
  kSaveAsTemplate = 5,
  kSendUnsent = 6,
  kAutoSaveAsDraft = 7,
};
}  // namespace nsMsgDeliverMode

#define NS_MSG_NO_RECIPIENTS nsresult(0x805530DFu)
#define NS_MSG_COMPOSE_NO_SENDER nsresult(0x805530DEu)
#define HEADER_X_DRAFT_INFO "X-Divovid-Draft-Info"
#define HEADER_X_NEWS_HOST "X-Divovid-News-Host"

// ---- message headers and identifiers ----

// The whole top-level header block, CR LF after each line; null with
// *aStatus set on failure. aUnused is not read.
char* GenerateMessageHeaders(nsMsgComposeFields* aFields, const char* aCharset, int32_t aDeliverMode, void* aUnused,
                             nsresult* aStatus);
// "------------" + prefix + 24 digits: 12 values 0-9 as "%02X".
char* MakeMimeSeparator(const char* aPrefix);
// "partN.XXXXXXXX.XXXXXXXX@domain", without angle brackets.
char* GenerateContentId(int32_t aPartNum, const char* aSenderAddress);
// "<seconds.random@host>", or null when the identity gives no valid host.
char* GenerateMessageId(nsIMsgIdentity* aIdentity);
// "Date: " and the local time with its zone, CR LF ended, as messages carry it.
nsCString MsgDateHeaderLine();
// The User-Agent messages carry; empty when there is none.
nsCString MsgUserAgent();
void SetStrictHeaderEncoding(bool aStrict);
bool GetStrictHeaderEncoding();
// Fills aCount bytes with values 0-9 from the system's random source.
void GenerateRandomDigits(unsigned char* aBuffer, int32_t aCount);
// Skips leading and NUL-terminates trailing space, tab, CR and LF.
char* TrimWhitespaceInPlace(char* aText);
// Letters, digits, "-", "_" and "." only; false for null and "".
bool IsValidHostName(const char* aHost);

// ---- part headers ----

// The header block of one MIME part. aDigest and aAttachment are not read.
char* GenerateAttachmentHeaders(const char* aContentType, const char* aTypeParams, const char* aEncoding,
                                const char* aDescription, const char* aMacType, const char* aMacCreator,
                                const char* aRealName, const char* aBaseUrl, bool aDigest,
                                nsMsgSendAttachment* aAttachment, const char* aAttachmentCharset,
                                const char* aBodyCharset, bool aBodyIsAsciiOnly, const char* aContentId,
                                bool aIsMainBody);
// The quoted-string content of an RFC 2047 encoded parameter value.
char* EncodeParameterRfc2047(const char* aCharset, const char* aValue, int32_t aFoldingMode);
// Backslashes before quotes and backslashes; CR dropped; see the .cpp.
char* QuoteParameterText(const char* aText, bool aUnfold);
// Chooses the attachment's file name: kept when set, else the proposed
// name, else the last segment of the URL (unescaped); a uuencode ending
// goes when the attachment is uuencoded. Control bytes become spaces.
void PickAttachmentRealName(nsCString& aRealName, const nsCString& aUrlSpec, const char* aEncoding,
                            bool aUuencode, const PRUnichar* aProposedName);
bool RequiresBase64(const char* aContentType);
char* NormalizeHeaderValue(const char* aValue, bool aAddressMode, bool aNewsMode);
inline char* NormalizeNewsHeaderValue(const char* aValue) { return NormalizeHeaderValue(aValue, false, true); }
inline char* NormalizeAddressHeaderValue(const char* aValue) { return NormalizeHeaderValue(aValue, true, false); }
inline char* NormalizePlainHeaderValue(const char* aValue) { return NormalizeHeaderValue(aValue, false, false); }
// NS_MSG_COMPOSE_NO_SENDER, NS_MSG_NO_RECIPIENTS or NS_OK.
nsresult CheckRecipientHeaders(const char* aFrom, const char* aReplyTo, const char* aTo, const char* aCc,
                               const char* aBcc, const char* aFcc, const char* aNewsgroups, const char* aFollowupTo,
                               const char* aSubject, const char* aReferences, const char* aOrganization,
                               const char* aOtherHeaders);
bool ShouldUseFormatFlowed(const char* aCharset);
nsresult ConvertHtmlToPlainText(nsAString& aText, bool aFlowed);

// ---- files and URLs ----

// A new empty file, mode 0600, made exclusively in "TmpD" and named after
// the leaf and this process: "nscopy.tmp" gives "nscopy-<pid>-<16 hex
// digits>.tmp" (leaf "nsmail.tmp" by default). Those of processes no longer
// running are removed at the next start-up.
nsresult MakeComposeTempFile(const char* aLeafName, nsIFile** aResult);
char* MakeComposeTempFileName(const char* aLeafName);
// Where a stored copy goes for the deliver mode.
void GetFolderUriFromPrefs(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, nsCString& aUri);
nsresult NewUrlWithDefaultScheme(nsIURI** aResult, const char* aSpec);
char* GetUrlHostName(const char* aSpec);
bool IsFileUrl(const char* aText);
bool IsTextContentType(const char* aContentType);
