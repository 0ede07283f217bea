/*
 * Builds the header text of outgoing mail: the message header block, the MIME headers of each
 * part, boundaries, Content-IDs and Message-IDs, with helpers for temporary files, folder URIs and
 * URLs. A header value typically has its control bytes blanked, is encoded for its charset and is
 * appended as a CRLF-ended line to one string, which is handed back as an NS_strdup copy that the
 * caller frees. The encoding calls share gStrictHeaderEncoding, so SetStrictHeaderEncoding has to
 * run before headers are generated for the setting to count. Other preferences are read anew on
 * each call. The nsMsgComposeUtils methods at the end are thin wrappers that add argument checks.
 */
#include "nsMsgCompUtils.h"

#include <sys/random.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>
#include "MailNewsTypes.h"
#include "nsAtomicFileWriter.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIDirectoryService.h"
#include "nsILocalFile.h"
#include "nsHex.h"
#include "nsIContentSink.h"
#include "nsIDocumentEncoder.h"
#include "nsIFile.h"
#include "nsIHTMLToTextSink.h"
#include "nsIHttpProtocolHandler.h"
#include "nsIIOService.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsINntpService.h"
#include "nsIParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStringBundle.h"
#include "nsIURI.h"
#include "nsIXULAppInfo.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgCompFields.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsSmtpErrors.h"

TW_LAZY_LOG_MODULE(ComposeUtilsLog, "msgcompose")

namespace {

bool gStrictHeaderEncoding = false;

// Limit in bytes for the References value alone. It stays below the 998 characters that mail
// standards allow for a line, and the 12 of "References: " still fit: 985 + 12 = 997.
constexpr size_t kMaxReferencesLength = 985;
constexpr int32_t kUndisclosedRecipientsID = 12566;
const char kDefaultContentIdDomain[] = "@tarnwick.invalid";

nsCOMPtr<nsIPrefBranch> RootPrefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// Gives aDefault both when there is no preference service and when the read fails, so callers can
// pass a null aPrefs and never see a half-written value.
bool BoolPref(nsIPrefBranch* aPrefs, const char* aName, bool aDefault) {
  PRBool value = aDefault ? PR_TRUE : PR_FALSE;
  if (aPrefs && NS_FAILED(aPrefs->GetBoolPref(aName, &value))) return aDefault;
  return value;
}

int32_t IntPref(nsIPrefBranch* aPrefs, const char* aName, int32_t aDefault) {
  PRInt32 value = aDefault;
  if (!aPrefs || NS_FAILED(aPrefs->GetIntPref(aName, &value))) return aDefault;
  return value;
}

// A null aText never matches, so callers need no check of their own. aPrefix is measured with
// strlen and must not be null.
bool StartsWithNoCase(const char* aText, const char* aPrefix) {
  return aText && strncasecmp(aText, aPrefix, strlen(aPrefix)) == 0;
}

bool IsEmpty(const char* aText) { return !aText || !*aText; }

// The copy comes from NS_strdup, so whoever receives it releases it with NS_Free. It ends at the
// first NUL in aText.
char* Copy(const nsCString& aText) { return NS_strdup(aText.get()); }

// Control bytes (C0 and DEL) become spaces: a name or description taken
// from a forwarded part or a decoded URL must not end a header line.
nsCString SpacedControls(const nsCString& aText) {
  // The length never changes, as each control byte is replaced by one space. The cast to unsigned
  // char matters: where char is signed, the bytes of a UTF-8 sequence are negative and would pass
  // the "< 0x20" test, turning accented letters into blanks. Tabs are replaced here too, unlike in
  // GenerateMessageHeaders.
  nsCString out(aText);
  for (char& c : out)
    if ((unsigned char)c < 0x20 || c == 0x7F) c = ' ';
  return out;
}
nsCString SpacedControls(const char* aText) { return SpacedControls(nsCString(aText ? aText : "")); }

// The header value of aIndex encoded for the header line, or the raw
// UTF-8 when the encoder gives nothing.
nsCString Encoded(const char* aValue, bool aStructured, const char* aCharset, int32_t aNameLength, bool aStrict) {
  // aStructured is true for address headers and false for free text. aNameLength is the length of
  // the header name with its colon and space, for example 6 for "From: " or 9 for "Subject: ", and
  // has to change along with the name. The encoder's buffer is adopted by the result, so it is not
  // freed here.
  char* encoded = MsgI18NEncodeMimePartIIStr(aValue, aStructured ? PR_TRUE : PR_FALSE, aCharset, aNameLength,
                                             aStrict ? PR_TRUE : PR_FALSE);
  nsCString result;
  if (encoded)
    result.Adopt(encoded);
  else
    result.Assign(aValue);
  return result;
}

void AppendHeader(nsCString& aBlock, const char* aName, const nsCString& aValue) {
  aBlock.Append(aName);
  aBlock.Append(aValue);
  aBlock.AppendLiteral("\r\n");
}

void AppendDate(nsCString& aBlock) {
  // Mail dates need the English names whatever the user's locale is, which is why fixed tables are
  // used and not strftime.
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  // tm_gmtoff is the zone's offset with daylight saving applied.
  long offset = local.tm_gmtoff / 60;
  // The sign is printed separately, so hours and minutes are taken from the absolute value. A zone
  // at -12600 seconds gives an offset of -210 minutes; 210 / 60 is 3 and 210 % 60 is 30, which
  // prints as "-0330".
  long absolute = offset < 0 ? -offset : offset;
  char line[80];
  snprintf(line, sizeof line, "Date: %s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld\r\n", kDays[local.tm_wday % 7],
           local.tm_mday, kMonths[local.tm_mon % 12], local.tm_year + 1900, local.tm_hour, local.tm_min,
           local.tm_sec, offset < 0 ? '-' : '+', absolute / 60, absolute % 60);
  aBlock.Append(line);
}

// "a, b" and "a b" both become "a,b".
nsCString NormalizeNewsgroupList(const char* aTrimmed) {
  nsCString out;
  bool afterComma = false;
  for (const char* p = aTrimmed; *p; p++) {
    char c = isspace((unsigned char)*p) ? ',' : *p;
    // Blanks after a comma are dropped, whether that comma was in the text or was itself made from
    // a blank. In "a  b" the first blank becomes the comma and the second is skipped, giving
    // "a,b".
    if (afterComma && isspace((unsigned char)*p)) continue;
    out.Append(c);
    afterComma = c == ',';
  }
  return out;
}

// Works on its own copy because the trim writes NULs into the buffer. The trimmed pointer points
// into that copy and is used only while the copy lives.
nsCString TrimmedNewsgroups(const char* aValue) {
  nsCString copy(aValue);
  return NormalizeNewsgroupList(TrimWhitespaceInPlace(copy.data()));
}

// The result is the bare value, without header name or line end, and is empty when the HTTP
// handler or the application info is unavailable. The handler is looked up first, so even the
// override preference has no effect without it. Without an override the form is "name/version
// (platform; productSub)".
nsCString UserAgent(nsIPrefBranch* aPrefs) {
  nsCString agent;
  nsCOMPtr<nsIHttpProtocolHandler> http =
      do_GetService(NS_NETWORK_PROTOCOL_CONTRACTID_PREFIX "http");
  if (!http) return agent;
  if (NS_SUCCEEDED(MsgGetCharPref(aPrefs, "general.useragent.override", agent)) && !agent.IsEmpty()) return agent;
  // Clears whatever the preference read left behind, so that the early return below gives an empty
  // string.
  agent.Truncate();
  nsCOMPtr<nsIXULAppInfo> appInfo = do_GetService(NS_XULAPPINFO_CONTRACTID);
  if (!appInfo) return agent;
  nsCString name, version, platform, productSub;
  appInfo->GetName(name);
  appInfo->GetVersion(version);
  http->GetPlatform(platform);
  http->GetProductSub(productSub);
  agent = name + "/" + version + " (" + platform + "; " + productSub + ")";
  return agent;
}

// Gives the localized text, or an empty string when the string bundle can't be loaded or lacks the
// entry; the caller then writes no To line. The string from the bundle is owned here and is freed
// after conversion.
nsCString UndisclosedRecipients() {
  nsCString text;
  nsCOMPtr<nsIStringBundleService> sbs = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (!sbs || NS_FAILED(sbs->CreateBundle(NS_MSG_COMPOSE_STRINGS_URL, getter_AddRefs(bundle))) || !bundle)
    return text;
  PRUnichar* value = nullptr;
  if (NS_SUCCEEDED(bundle->GetStringFromID(kUndisclosedRecipientsID, &value)) && value) {
    CopyUTF16toUTF8(nsString(value), text);
    NS_Free(value);
  }
  return text;
}

// The first reference stays; those after it go, oldest first, until the
// text fits.
nsCString ShortenedReferences(const char* aReferences) {
  nsCString refs(aReferences);
  if (refs.Length() <= kMaxReferencesLength) return refs;
  // The search starts at 1 to step over the "<" that opens the first reference, so despite its
  // name firstEnd is where the second one begins. With a single reference there is nothing to drop
  // and the text stays as it is, even when too long.
  size_t firstEnd = refs.find('<', 1);
  if (firstEnd == nsCString::npos) return refs;
  size_t cut = firstEnd;
  // Each p is a possible new start for the kept tail. With 1200 bytes, firstEnd 100 and further
  // references at 300 and 500, p = 300 leaves 100 + 900 = 1000, still over 985, while p = 500
  // leaves 100 + 700 = 800 and ends the loop; bytes 100 to 499 are erased. If nothing fits, cut
  // ends on the last reference, so the first and the last remain.
  for (size_t p = refs.find('<', firstEnd + 1); p != nsCString::npos; p = refs.find('<', p + 1)) {
    cut = p;
    if (firstEnd + (refs.Length() - p) <= kMaxReferencesLength) break;
  }
  refs.erase(firstEnd, cut - firstEnd);
  return refs;
}

void AppendPriority(nsCString& aBlock, const char* aPriority) {
  nsMsgPriorityValue value = nsMsgPriority::notSet;
  MsgGetPriorityFromString(aPriority, value);
  // Normal priority is what a message without the header has, so no line is written for it.
  if (value == nsMsgPriority::normal) return;
  nsCString digit, word;
  MsgGetPriorityDigitString(value, digit);
  MsgGetPriorityValueString(value, word);
  aBlock.AppendLiteral("X-Priority: ");
  aBlock.Append(digit);
  aBlock.AppendLiteral(" (");
  aBlock.Append(word);
  aBlock.AppendLiteral(")\r\n");
}

}  // namespace

// ---- identifiers ----

void SetStrictHeaderEncoding(bool aStrict) {
  // Passing true switches strict encoding on. Passing false does not switch it off but takes the
  // value of the preference, and if that can't be read the flag keeps the value it had.
  if (aStrict) {
    gStrictHeaderEncoding = true;
    return;
  }
  nsCOMPtr<nsIPrefBranch> prefs = RootPrefs();
  PRBool value;
  if (prefs && NS_SUCCEEDED(prefs->GetBoolPref("mail.strictly_mime_headers", &value))) gStrictHeaderEncoding = value;
}

bool GetStrictHeaderEncoding() { return gStrictHeaderEncoding; }

// Fills the whole buffer or ends the process; it never returns with bytes unset. getrandom may
// give fewer bytes than asked for, hence the loop, and a call interrupted by a signal (EINTR) is
// simply repeated. On other errors the rest is read from /dev/urandom, and if that falls short
// too, abort() keeps identifiers from being built on known bytes.
static void FillRandom(unsigned char* aBuffer, size_t aLength) {
  size_t done = 0;
  while (done < aLength) {
    ssize_t n = getrandom(aBuffer + done, aLength - done, 0);
    if (n > 0) {
      done += size_t(n);
    } else if (n < 0 && errno != EINTR) {
      // No kernel source: never leave the bytes predictable-as-zero silently.
      PR_LOG(ComposeUtilsLog(), PR_LOG_ERROR, ("getrandom failed: %d", errno));
      FILE* f = fopen("/dev/urandom", "rb");
      if (f) {
        done += fread(aBuffer + done, 1, aLength - done, f);
        fclose(f);
      }
      if (done < aLength) abort();
    }
  }
}

// Writes values 0 to 9, not the characters '0' to '9'. Bytes of 250 and above are thrown away,
// because keeping them would make 0 to 5 more likely than 6 to 9. A pool may therefore yield fewer
// than 64 digits, and the outer loop draws another until aCount is reached.
void GenerateRandomDigits(unsigned char* aBuffer, int32_t aCount) {
  int32_t filled = 0;
  unsigned char pool[64];
  while (filled < aCount) {
    FillRandom(pool, sizeof pool);
    // 250 is the largest multiple of 10 below 256: no digit is favoured.
    for (unsigned char b : pool)
      if (b < 250 && filled < aCount) aBuffer[filled++] = (unsigned char)(b % 10);
  }
}

// The result is twelve dashes, the prefix and 24 characters: each of the 12 digits is below 10 and
// prints as two characters, so 7 becomes "07". A null prefix counts as empty. The prefix is copied
// unchecked, so it must hold only characters allowed in a boundary.
char* MakeMimeSeparator(const char* aPrefix) {
  unsigned char digits[12];
  GenerateRandomDigits(digits, 12);
  nsCString out("------------");
  out.Append(aPrefix ? aPrefix : "");
  char pair[3];
  for (unsigned char d : digits) {
    snprintf(pair, sizeof pair, "%02X", d);
    out.Append(pair);
  }
  return Copy(out);
}

char* GenerateContentId(int32_t aPartNum, const char* aSenderAddress) {
  unsigned char a[5], b[5];
  GenerateRandomDigits(a, 5);
  GenerateRandomDigits(b, 5);
  const char* domain = kDefaultContentIdDomain;
  // The domain is taken from the "@" onward, so it brings its own "@", just as the default does.
  // Part 2 with digits 3, 1, 4, 1 and 5, 9, 2, 6 becomes "part2.03010401.05090206" followed by
  // that domain. The angle brackets are added by GenerateAttachmentHeaders.
  if (!IsEmpty(aSenderAddress) && strchr(aSenderAddress, '@')) domain = strchr(aSenderAddress, '@');
  nsCString out;
  char head[64];
  snprintf(head, sizeof head, "part%d.%02X%02X%02X%02X.%02X%02X%02X%02X", aPartNum, a[0], a[1], a[2], a[3], b[0],
           b[1], b[2], b[3]);
  out.Assign(head);
  out.Append(domain);
  return Copy(out);
}

// Accepts ASCII letters, digits, "-", "_" and "." in any arrangement; it checks the characters,
// not whether the name is well formed or exists. A null or empty host is refused.
bool IsValidHostName(const char* aHost) {
  // "<...@>" is no Message-ID: the empty host is not a host.
  if (IsEmpty(aHost)) return false;
  for (const char* p = aHost; *p; p++) {
    unsigned char c = (unsigned char)*p;
    if (!(isascii(c) && (isalnum(c) || c == '-' || c == '_' || c == '.'))) return false;
  }
  return true;
}

// The host comes from the identity's FQDN attribute if that is valid, otherwise from the part of
// its e-mail address after the first "@". Returns null when there is no identity or neither source
// gives a valid host, so callers must be ready for a message without an ID.
char* GenerateMessageId(nsIMsgIdentity* aIdentity) {
  if (!aIdentity) return nullptr;
  nsCString host;
  if (NS_FAILED(aIdentity->GetCharAttribute("FQDN", host))) host.Truncate();
  if (!IsValidHostName(host.get())) {
    nsCString email;
    if (NS_SUCCEEDED(aIdentity->GetEmail(email)) && !email.IsEmpty()) {
      int32_t at = email.FindChar('@');
      if (at >= 0) host.Assign(email.c_str() + at + 1);
    }
  }
  if (!IsValidHostName(host.get())) return nullptr;
  // Two messages in the same second must not share an ID, nor may the ID
  // be guessed from the clock: the second field is a full random number.
  unsigned char random[4];
  FillRandom(random, sizeof random);
  // The four bytes are joined by shifts, lowest first. Each is widened to uint32_t before the
  // shift, as a byte promoted to int and shifted by 24 could overflow the sign bit.
  uint32_t number = uint32_t(random[0]) | uint32_t(random[1]) << 8 | uint32_t(random[2]) << 16 |
                    uint32_t(random[3]) << 24;
  uint32_t seconds = uint32_t(uint64_t(time(nullptr)) & 0xFFFFFFFFu);
  // The longest text is "<", eight hex digits, ".", eight more and "@", which is 19 characters
  // plus the NUL, so 32 bytes are enough.
  char head[32];
  snprintf(head, sizeof head, "<%X.%X@", seconds, number);
  nsCString out(head);
  out.Append(host);
  out.Append('>');
  return Copy(out);
}

// Returns a pointer into aText, moved past the leading blanks, and cuts the trailing ones by
// writing NULs. The caller must keep the original pointer for freeing, and the buffer has to be
// writable. Text made only of blanks gives an empty string, null gives null.
char* TrimWhitespaceInPlace(char* aText) {
  if (!aText) return nullptr;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (blank(*aText)) aText++;
  size_t length = strlen(aText);
  while (length > 0 && blank(aText[length - 1])) aText[--length] = '\0';
  return aText;
}

// ---- the message header block ----

char* GenerateMessageHeaders(nsMsgComposeFields* aFields, const char* aCharset, int32_t aDeliverMode, void*,
                             nsresult* aStatus) {
  nsresult dummy;
  if (!aStatus) aStatus = &dummy;
  *aStatus = NS_OK;
  if (!aFields) {
    *aStatus = NS_ERROR_NULL_POINTER;
    return nullptr;
  }
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !prefs) {
    *aStatus = NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    return nullptr;
  }
  // The flag is read once, so all headers of one block are encoded under the same setting.
  const bool strict = gStrictHeaderEncoding;
  // Stored messages are those that wait in a folder. They get the draft info line, which keeps the
  // compose options, and no placeholder for undisclosed recipients.
  const bool stored = aDeliverMode == nsMsgDeliverMode::kQueueForLater ||
                      aDeliverMode == nsMsgDeliverMode::kSaveAsDraft ||
                      aDeliverMode == nsMsgDeliverMode::kSaveAsTemplate;
  // A value from a mailto URL or a rebuilt draft must not start a header
  // line of its own: its line breaks and other control bytes become
  // spaces. The extra header lines are written as they stand.
  std::vector<nsCString> oneLine(MSG_MAX_HEADERS);
  for (int32_t i = 0; i < MSG_MAX_HEADERS; i++) {
    oneLine[i].Assign(aFields->GetHeaderByIndex(i));
    // This field may hold several complete header lines, so its line breaks have to survive.
    // Blanking them would join those lines into one.
    if (i == MSG_OTHERRANDOMHEADERS_HEADER_ID) continue;
    for (char& c : oneLine[i])
      if (((unsigned char)c < 0x20 && c != '\t') || c == 0x7F) c = ' ';
  }
  // The pointers stay valid for the rest of the function because oneLine is neither resized nor
  // changed after the loop above.
  auto value = [&](int32_t aIndex) { return oneLine[aIndex].get(); };
  // Tests the field itself, before any cleaning, and dereferences it at once: an unset header has
  // to read as an empty string, not as null.
  auto set = [&](int32_t aIndex) { return *aFields->GetHeaderByIndex(aIndex) != 0; };
  nsCString block;

  if (set(MSG_MESSAGE_ID_HEADER_ID)) {
    AppendHeader(block, "Message-ID: ", nsCString(value(MSG_MESSAGE_ID_HEADER_ID)));
    // Receipt requests are left out of drafts and templates, where the choice is kept in the draft
    // info line instead. A queued message gets both.
    if (aFields->ReturnReceipt() && aDeliverMode != nsMsgDeliverMode::kSaveAsDraft &&
        aDeliverMode != nsMsgDeliverMode::kSaveAsTemplate) {
      // Type 0 asks with Disposition-Notification-To only, type 1 with Return-Receipt-To only, and
      // other values write both lines. The address is that of the From field, so the receipts come
      // back to the sender.
      int32_t type = aFields->ReceiptHeaderType();
      if (type != 1)
        AppendHeader(block, "Disposition-Notification-To: ",
                     Encoded(value(MSG_FROM_HEADER_ID), true, aCharset, 29, strict));
      if (type != 0)
        AppendHeader(block, "Return-Receipt-To: ", Encoded(value(MSG_FROM_HEADER_ID), true, aCharset, 19, strict));
    }
  }
  AppendDate(block);
  if (set(MSG_FROM_HEADER_ID)) AppendHeader(block, "From: ", Encoded(value(MSG_FROM_HEADER_ID), true, aCharset, 6, strict));
  if (set(MSG_REPLY_TO_HEADER_ID))
    AppendHeader(block, "Reply-To: ", Encoded(value(MSG_REPLY_TO_HEADER_ID), true, aCharset, 10, strict));
  if (set(MSG_ORGANIZATION_HEADER_ID))
    AppendHeader(block, "Organization: ", Encoded(value(MSG_ORGANIZATION_HEADER_ID), false, aCharset, 14, strict));
  if (stored) {
    nsCString info("internal/draft; ");
    info.Append(aFields->AttachVCard() ? "vcard=1" : "vcard=0");
    info.AppendLiteral("; ");
    if (aFields->ReturnReceipt()) {
      info.AppendLiteral("receipt=");
      // The type is stored plus one because 0 already means that no receipt is wanted: type 0 is
      // written as "receipt=1" and type 2 as "receipt=3". Code that reads the line back has to
      // subtract one.
      info.AppendInt(int32_t(aFields->ReceiptHeaderType() + 1));
    } else {
      info.AppendLiteral("receipt=0");
    }
    info.AppendLiteral("; ");
    info.Append(aFields->DSN() ? "DSN=1" : "DSN=0");
    info.AppendLiteral("; ");
    info.Append(aFields->UuEncodeAttachments() ? "uuencode=1" : "uuencode=0");
    AppendHeader(block, HEADER_X_DRAFT_INFO ": ", info);
  }
  nsCString agent = UserAgent(prefs);
  if (!agent.IsEmpty()) AppendHeader(block, "User-Agent: ", agent);
  block.AppendLiteral("MIME-Version: 1.0\r\n");

  bool hasRecipient = false;
  if (set(MSG_NEWSGROUPS_HEADER_ID)) {
    nsCString groups = TrimmedNewsgroups(value(MSG_NEWSGROUPS_HEADER_ID));
    nsCOMPtr<nsINntpService> news = do_GetService(NS_NNTPSERVICE_CONTRACTID);
    if (!news) {
      *aStatus = NS_ERROR_FAILURE;
      return nullptr;
    }
    char* groupsValue = nullptr;
    char* host = nullptr;
    rv = news->GenerateNewsHeaderValsForPosting(groups.get(), &groupsValue, &host);
    // Both buffers are adopted before rv is looked at, so they are released on the failure path as
    // well.
    nsCString groupsText, hostText;
    groupsText.Adopt(groupsValue);
    hostText.Adopt(host);
    if (NS_FAILED(rv)) {
      *aStatus = rv;
      return nullptr;
    }
    AppendHeader(block, "Newsgroups: ", Encoded(groupsText.get(), false, aCharset, 12, false));
    // The news host is noted only while the message is not going out in this step, so a queued or
    // saved message still carries it for later. For immediate sending and for sending queued mail
    // the line is left out.
    if (aDeliverMode != nsMsgDeliverMode::kDeliverNow && aDeliverMode != nsMsgDeliverMode::kSendUnsent)
      AppendHeader(block, HEADER_X_NEWS_HOST ": ", hostText);
    hasRecipient = true;
  }
  if (set(MSG_FOLLOWUP_TO_HEADER_ID))
    AppendHeader(block, "Followup-To: ", TrimmedNewsgroups(value(MSG_FOLLOWUP_TO_HEADER_ID)));
  if (set(MSG_TO_HEADER_ID)) {
    AppendHeader(block, "To: ", Encoded(value(MSG_TO_HEADER_ID), true, aCharset, 4, strict));
    hasRecipient = true;
  }
  if (set(MSG_CC_HEADER_ID)) {
    AppendHeader(block, "CC: ", Encoded(value(MSG_CC_HEADER_ID), true, aCharset, 4, strict));
    hasRecipient = true;
  }
  // This function writes no Bcc line of its own, so a message with only Bcc recipients would show
  // none at all. In that case To gets the localized text followed by ":;", which is the mail
  // syntax for a named group with no members.
  if (!hasRecipient && !stored && BoolPref(prefs, "mail.compose.add_undisclosed_recipients", true) &&
      set(MSG_BCC_HEADER_ID)) {
    nsCString text = UndisclosedRecipients();
    if (!text.IsEmpty()) AppendHeader(block, "To: ", text + ":;");
  }
  if (set(MSG_SUBJECT_HEADER_ID))
    AppendHeader(block, "Subject: ", Encoded(value(MSG_SUBJECT_HEADER_ID), false, aCharset, 9, strict));
  if (set(MSG_PRIORITY_HEADER_ID)) AppendPriority(block, value(MSG_PRIORITY_HEADER_ID));
  if (set(MSG_REFERENCES_HEADER_ID)) {
    // In-Reply-To names the message being answered, which is the last reference. It is taken from
    // the full text; shortening keeps that last reference, so both lines agree.
    const char* refs = value(MSG_REFERENCES_HEADER_ID);
    AppendHeader(block, "References: ", ShortenedReferences(refs));
    const char* last = strrchr(refs, '<');
    if (last) AppendHeader(block, "In-Reply-To: ", nsCString(last));
  }
  // Appended as it stands and without a line end, so the field has to bring its own CRLF after
  // each line.
  if (set(MSG_OTHERRANDOMHEADERS_HEADER_ID)) block.Append(value(MSG_OTHERRANDOMHEADERS_HEADER_ID));

  char* result = Copy(block);
  if (!result) *aStatus = NS_ERROR_OUT_OF_MEMORY;
  return result;
}

// ---- part headers ----

char* QuoteParameterText(const char* aText, bool aUnfold) {
  if (!aText) return nullptr;
  nsCString out;
  size_t length = strlen(aText);
  // A byte yields at most two bytes of output, so twice the length avoids any regrowth.
  out.reserve(length * 2);
  for (size_t i = 0; i < length; i++) {
    char c = aText[i];
    // Looking ahead can't pass the end of the string: i + 2 is read only if i + 1 held "\n", and
    // otherwise the closing NUL stops the test.
    bool foldAhead = c == '\r' && aText[i + 1] == '\n' && (aText[i + 2] == ' ' || aText[i + 2] == '\t');
    if (c == '\r') {
      if (aUnfold && foldAhead) {
        // The fold's white space stays: in a plain (not encoded) name it
        // is a space of the name itself.
        i += 1;
        continue;
      }
      if (!aUnfold && !foldAhead) out.Append('\\');
      continue;
    }
    if (c == '"' || c == '\\') out.Append('\\');
    out.Append(c);
  }
  return Copy(out);
}

char* EncodeParameterRfc2047(const char* aCharset, const char* aValue, int32_t aFoldingMode) {
  if (!aValue) return nullptr;
  char* encoded = MsgI18NEncodeMimePartIIStr(aValue, PR_FALSE, aCharset, 0, gStrictHeaderEncoding ? PR_TRUE : PR_FALSE);
  // When the encoder gives nothing, the raw value is quoted instead. text may point into encoded,
  // so encoded can be freed only after the quoting.
  const char* text = IsEmpty(encoded) ? aValue : encoded;
  // Modes 0 and 3 ask for an unfolded value on one line; the other modes leave the encoder's folds
  // to the quoting step.
  char* quoted = QuoteParameterText(text, aFoldingMode == 0 || aFoldingMode == 3);
  NS_Free(encoded);
  return quoted;
}

namespace {

// "%XX" for every byte.
nsCString PercentEncodeAll(const nsCString& aBytes) {
  // Encoding even plain letters makes the result an unbroken row of three-character groups. The
  // splitting in Rfc2231FileName relies on that when it moves a cut back to a group's start.
  nsCString out;
  out.reserve(aBytes.Length() * 3);
  for (unsigned char b : aBytes) {
    out.Append('%');
    out.Append(tw::kHexUpper[b >> 4]);
    out.Append(tw::kHexUpper[b & 15]);
  }
  return out;
}

// The RFC 2231 filename parameter(s); "" when it cannot be made.
nsCString Rfc2231FileName(const nsString& aName, const nsCString& aUtf8Name, const char* aCharset) {
  // HZ and the ISO-2022 charsets write other scripts with 7-bit bytes, so ASCII-looking text can
  // mean something else in them. Names in these charsets are therefore encoded and labelled with
  // the charset even when they are pure ASCII.
  bool encode = !IsASCII(aName) || strcasecmp(aCharset, "HZ-GB-2312") == 0 || StartsWithNoCase(aCharset, "ISO-2022-");
  nsCString value;
  if (encode) {
    nsCString bytes;
    if (NS_FAILED(ConvertFromUnicode(aCharset, aName, bytes))) return nsCString();
    value = PercentEncodeAll(bytes);
  } else {
    char* quoted = QuoteParameterText(aUtf8Name.get(), true);
    if (!quoted) return nsCString();
    value.Adopt(quoted);
  }
  if (value.IsEmpty()) return value;
  const size_t charsetLength = strlen(aCharset);
  nsCString out;
  // The value counts in its quoted or encoded form. With "UTF-8" (5 characters) up to 74 - 13 - 5
  // = 56 characters go into a single parameter: an encoded name of 18 bytes takes 54 and fits, one
  // of 19 bytes takes 57 and is split.
  if (value.Length() + charsetLength + 13 <= 74) {
    if (encode) {
      out = nsCString("filename*=") + aCharset + "''" + value;
    } else {
      out = nsCString("filename=\"") + value + "\"";
    }
    return out;
  }
  size_t pos = 0;
  for (int32_t n = 0; pos < value.Length(); n++) {
    char number[16];
    snprintf(number, sizeof number, "*%d", n);
    if (n > 0) out.AppendLiteral(";\r\n ");
    out.AppendLiteral("filename");
    out.Append(number);
    // The room for a piece shrinks with the digits of its number: 61 for pieces 0 to 9, 60 from
    // piece 10 on. When encoding, piece 0 also carries the charset, which for "UTF-8" leaves 56.
    long room = 62 - long(strlen(number) - 1);
    if (encode) {
      out.AppendLiteral("*=");
      if (n == 0) {
        out.Append(aCharset);
        out.AppendLiteral("''");
        room -= long(charsetLength);
      }
    } else {
      out.AppendLiteral("=\"");
    }
    if (room < 4) room = 4;  // always progress, whatever the charset name
    size_t cut = std::min(size_t(value.Length()), pos + size_t(room));
    if (cut < value.Length()) {
      // Continuing that case, a cut at 56 falls after "%" and one digit, so value[54] is "%" and
      // the cut moves back to 54, which is 18 whole groups. The next piece starts at 54, aims for
      // 115 and ends at 114. The minimum room of 4 ensures that at least one group is left after
      // moving back.
      if (encode) {
        // Never end inside a %XX triple.
        if (value[cut - 1] == '%')
          cut -= 1;
        else if (value[cut - 2] == '%')
          cut -= 2;
      } else {
        // Never between a backslash and the character it quotes.
        size_t slashes = 0;
        while (cut - slashes > pos && value[cut - 1 - slashes] == '\\') slashes++;
        // An even run of backslashes consists of complete escaped pairs and may end a piece. In an
        // odd run the last one belongs to the character after the cut, so it moves to the next
        // piece.
        if (slashes % 2) cut -= 1;
      }
    }
    out.Append(value.c_str() + pos, cut - pos);
    if (!encode) out.Append('"');
    pos = cut;
  }
  return out;
}

bool IsOneOfNoCase(const char* aType, std::initializer_list<const char*> aList) {
  if (!aType) return false;
  for (const char* t : aList)
    if (strcasecmp(aType, t) == 0) return true;
  return false;
}

// The base URL as Content-Base / Content-Location write it, folded.
nsCString FoldedBaseUrl(const char* aName, const char* aUrl) {
  nsCString out(aName);
  out.Append('"');
  // Counts the characters on the current line without the header name. The first line takes 37
  // plain characters of the URL before it folds, later ones 38; an escape counts as 3 and is never
  // split. The fragment from "#" on is dropped.
  size_t sinceFold = 1;  // the quote
  for (const char* p = aUrl; *p && *p != '#'; p++) {
    if (sinceFold > 37) {
      out.AppendLiteral("\r\n\t");
      sinceFold = 0;
    }
    const char* text = nullptr;
    switch (*p) {
      case ' ': text = "%20"; break;
      case '\t': text = "%09"; break;
      case '\n': text = "%0A"; break;
      case '\r': text = "%0D"; break;
      default: break;
    }
    if (text) {
      out.Append(text);
      sinceFold += 3;
    } else {
      out.Append(*p);
      sinceFold++;
    }
  }
  out.AppendLiteral("\"\r\n");
  return out;
}

}  // namespace

char* GenerateAttachmentHeaders(const char* aContentType, const char* aTypeParams, const char* aEncoding,
                                const char* aDescription, const char* aMacType, const char* aMacCreator,
                                const char* aRealName, const char* aBaseUrl, bool, nsMsgSendAttachment*,
                                const char* aAttachmentCharset, const char* aBodyCharset, bool aBodyIsAsciiOnly,
                                const char* aContentId, bool aIsMainBody) {
  nsCOMPtr<nsIPrefBranch> prefs = RootPrefs();
  // Selects how the file name is written. Modes 0 and 1 use the RFC 2047 form in both Content-Type
  // and Content-Disposition. Mode 2, the default, writes only the RFC 2231 parameters in
  // Content-Disposition. Modes 3 and 4 write those and also an RFC 2047 name in Content-Type. The
  // variable may fall back to 0 below, so later stages must test it and not the preference.
  int32_t mode = prefs ? IntPref(prefs, "mail.strictly_mime.parm_folding", 2) : 2;
  const char* type = aContentType ? aContentType : "";
  const char* encoding = aEncoding ? aEncoding : "";

  // Stage 1: the file name value.
  nsCString nameValue;
  nsCString nameCharset;
  nsCString realName;
  nsString unicodeName;
  if (aRealName) {
    realName = SpacedControls(aRealName);
    CopyUTF8toUTF16(realName, unicodeName);
    // The name's charset is the body's if that can represent every character, otherwise the file
    // system's, and UTF-8 when neither can.
    if (!IsEmpty(aBodyCharset) && MsgI18NCheckDataInCharsetRange(aBodyCharset, unicodeName.get())) {
      nameCharset.Assign(aBodyCharset);
    } else {
      nameCharset.Assign(MsgI18NFileSystemCharset());
      if (!MsgI18NCheckDataInCharsetRange(nameCharset.get(), unicodeName.get())) nameCharset.AssignLiteral("UTF-8");
    }
    if (mode >= 2 && mode <= 4) {
      if (realName.IsEmpty()) {
        // An empty name, or one that can't be converted, has no RFC 2231 form. Mode 0 makes the
        // block below fill nameValue and makes the later stages quote it as a plain value.
        mode = 0;
      } else {
        nameValue = Rfc2231FileName(unicodeName, realName, nameCharset.get());
        if (nameValue.IsEmpty()) mode = 0;
      }
    }
    if (mode < 2 || mode > 4) {
      char* v = EncodeParameterRfc2047(nameCharset.get(), realName.get(), mode);
      nameValue.Adopt(v);
    }
  }
  // True for an empty name as well: only a null aRealName leaves out the name parameters and the
  // file disposition.
  const bool haveName = aRealName != nullptr;

  // Stage 2: Content-Type.
  nsCString block("Content-Type: ");
  block.Append(type);
  if (!IsEmpty(aTypeParams)) {
    if (aTypeParams[0] != ';') block.AppendLiteral("; ");
    block.Append(aTypeParams);
  }
  if (IsTextContentType(type)) {
    nsCString charset(aAttachmentCharset ? aAttachmentCharset : "");
    if (charset.Length() > 64) charset.Truncate(64);
    // Applies only when the preference is on, the encoding is 7bit and the body is known to be
    // ASCII; the label then replaces the attachment's own charset.
    if (BoolPref(prefs, "mail.label_ascii_only_mail_as_us_ascii", false) && strcasecmp(encoding, "7bit") == 0 &&
        aBodyIsAsciiOnly)
      charset.AssignLiteral("us-ascii");
    // For a base64 part of a text type outside this list, the charset is left out when it is
    // unknown or multibyte. The listed types keep their label in any case.
    bool omit = (!aAttachmentCharset || MsgI18NMultibyteCharset(aAttachmentCharset)) &&
                !IsOneOfNoCase(type, {"text/html", "text/mdl", "text/plain", "text/richtext", "text/enriched",
                                      "text/x-vcard", "application/directory", "text/css", "text/jsss"}) &&
                strcasecmp(encoding, "base64") == 0;
    if (!charset.IsEmpty() && !omit) {
      block.AppendLiteral("; charset=");
      block.Append(charset);
    }
  }
  if (aIsMainBody && strcasecmp(type, "text/plain") == 0 && ShouldUseFormatFlowed(aBodyCharset))
    block.AppendLiteral("; format=flowed");
  if (!IsEmpty(aMacType)) block.Append(nsCString("; x-mac-type=\"") + SpacedControls(aMacType) + "\"");
  if (!IsEmpty(aMacCreator)) block.Append(nsCString("; x-mac-creator=\"") + SpacedControls(aMacCreator) + "\"");
  if (haveName && mode != 2) {
    block.AppendLiteral(";\r\n name=\"");
    // In these modes nameValue already holds complete filename parameters, which would be wrong
    // inside name="...", so the quoted form is made separately. nameValue serves only if that
    // gives nothing.
    if (mode == 3 || mode == 4) {
      char* v = EncodeParameterRfc2047(nameCharset.get(), realName.get(), mode);
      block.Append(IsEmpty(v) ? nameValue.get() : v);
      NS_Free(v);
    } else {
      block.Append(nameValue);
    }
    block.Append('"');
  }
  block.AppendLiteral("\r\n");

  // Stage 3: encoding, description, ID, disposition.
  if (*encoding) AppendHeader(block, "Content-Transfer-Encoding: ", nsCString(encoding));
  if (!IsEmpty(aDescription)) {
    char* description = NormalizePlainHeaderValue(SpacedControls(aDescription).get());
    if (description) AppendHeader(block, "Content-Description: ", nsCString(description));
    NS_Free(description);
  }
  if (!IsEmpty(aContentId)) AppendHeader(block, "Content-ID: <", SpacedControls(aContentId) + ">");
  if (haveName) {
    int32_t dispositionPref = IntPref(prefs, "mail.content_disposition_type", 0);
    auto byDefault = [&] {
      return IsOneOfNoCase(type, {"application/octet-stream", "text/x-vcard", "application/directory"});
    };
    bool attachment;
    if (dispositionPref == 1) {
      attachment = true;
    } else if (dispositionPref == 2) {
      int32_t dot = nameValue.RFindChar('.');
      // Only four characters are compared, because in mode 2 nameValue may be a whole parameter
      // such as filename="a.txt", where the closing quote follows the extension.
      bool txt = dot >= 0 && strncasecmp(nameValue.c_str() + dot, ".txt", 4) == 0;
      attachment = strcasecmp(type, "text/plain") == 0 || txt || byDefault();
    } else {
      attachment = byDefault();
    }
    block.AppendLiteral("Content-Disposition: ");
    block.Append(attachment ? "attachment" : "inline");
    // Here nameValue is just the quoted text and needs the parameter name around it. In the RFC
    // 2231 modes it already contains "filename" and its line folds.
    if (mode == 0 || mode == 1)
      block.Append(nsCString(";\r\n filename=\"") + nameValue + "\"");
    else
      block.Append(nsCString(";\r\n ") + nameValue);
    block.AppendLiteral("\r\n");
  } else if (IsOneOfNoCase(type, {"message/rfc822", "message/news"})) {
    block.AppendLiteral("Content-Disposition: inline\r\n");
  }

  // Stage 4: where relative links of an HTML part resolve.
  if (IsOneOfNoCase(type, {"text/html", "text/mdl"}) && !IsEmpty(aBaseUrl) && strchr(aBaseUrl, ':') &&
      !StartsWithNoCase(aBaseUrl, "news:") && !StartsWithNoCase(aBaseUrl, "snews:") &&
      !StartsWithNoCase(aBaseUrl, "IMAP:") && !StartsWithNoCase(aBaseUrl, "file:") &&
      !StartsWithNoCase(aBaseUrl, "mailbox:")) {
    if (BoolPref(prefs, "mail.use_content_location_on_send", false)) {
      block.Append(FoldedBaseUrl("Content-Location: ", aBaseUrl));
    } else {
      block.Append(FoldedBaseUrl("Content-Base: ", aBaseUrl));
      block.Append(FoldedBaseUrl("Content-Location: ", aBaseUrl));
    }
  }
  return Copy(block);
}

void PickAttachmentRealName(nsCString& aRealName, const nsCString& aUrlSpec, const char* aEncoding, bool aUuencode,
                            const PRUnichar* aProposedName) {
  // A name that is already set is left untouched, including its uuencode extension. Otherwise the
  // proposed name wins over one cut from the URL.
  if (!aRealName.IsEmpty()) return;
  if (aProposedName && *aProposedName) {
    CopyUTF16toUTF8(nsString(aProposedName), aRealName);
  } else {
    const char* url = aUrlSpec.get();
    if (StartsWithNoCase(url, "news:") || StartsWithNoCase(url, "snews:") || StartsWithNoCase(url, "IMAP:") ||
        StartsWithNoCase(url, "mailbox:"))
      return;
    const char* colon = strchr(url, ':');
    nsCString name(colon ? colon + 1 : url);
    int32_t slash = name.RFindChar('/');
    if (slash >= 0) name.Cut(0, size_t(slash) + 1);
    int32_t backslash = name.RFindChar('\\');
    if (backslash >= 0) name.Cut(0, size_t(backslash) + 1);
    int32_t query = name.FindChar('?');
    if (query >= 0) name.Truncate(size_t(query));
    int32_t ref = name.FindChar('#');
    if (ref >= 0) name.Truncate(size_t(ref));
    // Unescaping comes after the cuts, so an escaped "%2F" or "%3F" is not mistaken for a
    // separator and ends up as a character of the name. "a%20b" becomes "a b", while a "%" without
    // two hex digits behind it is kept as it is.
    nsCString unescaped;
    for (size_t i = 0; i < name.Length(); i++) {
      uint8_t byte;
      if (name[i] == '%' && i + 2 < name.Length() &&
          tw::DecodeHexPair((unsigned char)name[i + 1], (unsigned char)name[i + 2], &byte)) {
        unescaped.Append(char(byte));
        i += 2;
      } else {
        unescaped.Append(name[i]);
      }
    }
    aRealName = unescaped;
  }
  // Has to follow the unescaping, since "%0D%0A" in a URL turns into real line breaks only there.
  // The proposed name passes through here as well.
  aRealName = SpacedControls(aRealName);
  if (aUuencode && aEncoding &&
      (strcasecmp(aEncoding, "x-uuencode") == 0 || strcasecmp(aEncoding, "x-uue") == 0 ||
       strcasecmp(aEncoding, "uuencode") == 0 || strcasecmp(aEncoding, "uue") == 0)) {
    for (const char* ext : {"uu", "uue"}) {
      size_t extLength = strlen(ext);
      size_t length = aRealName.Length();
      // The length test keeps a name that is nothing but the extension, such as ".uu".
      // "data.txt.uu" becomes "data.txt", and at most one extension is removed.
      if (length > extLength + 1 && aRealName[length - extLength - 1] == '.' &&
          strcasecmp(aRealName.c_str() + length - extLength, ext) == 0) {
        aRealName.Truncate(length - extLength - 1);
        break;
      }
    }
  }
}

// Says whether a type's data should be sent as base64: true for image, audio, video and
// application types except those listed, whose data is text. A null or unknown type gives false,
// as do text and message types.
bool RequiresBase64(const char* aContentType) {
  static const char* const kExceptions[] = {
      "application/mac-binhex40", "application/pgp", "application/pgp-keys", "application/x-pgp-message",
      "application/postscript", "application/x-uuencode", "application/x-uue", "application/uue",
      "application/uuencode", "application/sgml", "application/x-csh", "application/javascript",
      "application/ecmascript", "application/x-javascript", "application/x-latex", "application/x-macbinhex40",
      "application/x-ns-proxy-autoconfig", "application/x-www-form-urlencoded", "application/x-perl",
      "application/x-sh", "application/x-shar", "application/x-tcl", "application/x-tex", "application/x-texinfo",
      "application/x-troff", "application/x-troff-man", "application/x-troff-me", "application/x-troff-ms",
      "application/x-troff-ms", "application/x-wais-source", "image/x-bitmap", "image/x-pbm", "image/x-pgm",
      "image/x-portable-anymap", "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap",
      "image/x-ppm", "image/x-xbitmap", "image/x-xbm", "image/xbm", "image/x-xpixmap", "image/x-xpm"};
  // The count has to be changed together with the list; otherwise the build stops here.
  static_assert(sizeof kExceptions / sizeof kExceptions[0] == 43);
  if (!aContentType || strcasecmp(aContentType, "application/x-unknown-content-type") == 0) return false;
  if (!StartsWithNoCase(aContentType, "image/") && !StartsWithNoCase(aContentType, "audio/") &&
      !StartsWithNoCase(aContentType, "video/") && !StartsWithNoCase(aContentType, "application/"))
    return false;
  for (const char* t : kExceptions)
    if (strcasecmp(aContentType, t) == 0) return false;
  return true;
}

// In address mode the header parser's result is returned directly; if it gives none, the value
// goes through the plain cleanup below. That cleanup trims both ends, and in news mode it also
// drops blanks after commas. Returns null when nothing but white space was there, so null does not
// only mean a lack of memory.
char* NormalizeHeaderValue(const char* aValue, bool aAddressMode, bool aNewsMode) {
  if (IsEmpty(aValue)) return nullptr;
  if (aAddressMode) {
    nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
    char* reformatted = nullptr;
    if (parser && NS_SUCCEEDED(parser->ReformatHeaderAddresses("UTF-8", aValue, &reformatted)) && reformatted)
      return reformatted;
  }
  const char* p = aValue;
  while (isspace((unsigned char)*p)) p++;
  nsCString out;
  while (*p) {
    if (*p == '\r' || *p == '\n') {
      // CR LF counts as one break, as does a lone CR or LF. Each becomes CRLF and a tab, which
      // makes the following text a continuation line and not a new header.
      if (p[0] == '\r' && p[1] == '\n') p++;
      p++;
      out.AppendLiteral("\r\n\t");
      continue;
    }
    if (aNewsMode && *p == ',') {
      out.Append(',');
      p++;
      while (isspace((unsigned char)*p)) p++;
      continue;
    }
    out.Append(*p++);
  }
  while (!out.IsEmpty() && isspace((unsigned char)out[out.Length() - 1])) out.Truncate(out.Length() - 1);
  if (out.IsEmpty()) return nullptr;
  return Copy(out);
}

nsresult CheckRecipientHeaders(const char* aFrom, const char*, const char* aTo, const char* aCc, const char* aBcc,
                               const char*, const char* aNewsgroups, const char*, const char*, const char*,
                               const char*, const char*) {
  auto filled = [](const char* s) {
    if (!s) return false;
    while (isspace((unsigned char)*s)) s++;
    return *s != 0;
  };
  // The sender is checked first, so a message lacking both sender and recipients reports the
  // missing sender. Fields made only of white space count as empty, and one filled field among To,
  // Cc, Bcc and Newsgroups is enough.
  if (!filled(aFrom)) return NS_MSG_COMPOSE_NO_SENDER;
  if (!filled(aTo) && !filled(aCc) && !filled(aBcc) && !filled(aNewsgroups)) return NS_MSG_NO_RECIPIENTS;
  return NS_OK;
}

// Decides in order: the main preference switched off gives false, an unknown charset gives true,
// and the CJK preference explicitly set to false gives true. Only then does the charset count,
// with multibyte ones refused. UTF-8 is accepted before that test, as it is not tied to CJK text.
bool ShouldUseFormatFlowed(const char* aCharset) {
  nsCOMPtr<nsIPrefBranch> prefs = RootPrefs();
  if (!prefs) return false;
  PRBool value;
  // value is looked at only after a successful read, so a missing preference counts as flowed
  // being allowed.
  if (NS_SUCCEEDED(prefs->GetBoolPref("mailnews.send_plaintext_flowed", &value)) && !value) return false;
  if (!aCharset) return true;
  if (NS_SUCCEEDED(prefs->GetBoolPref("mailnews.disable_format_flowed_for_cjk", &value)) && !value) return true;
  if (strcasecmp(aCharset, "UTF-8") == 0) return true;
  return !MsgI18NMultibyteCharset(aCharset);
}

nsresult ConvertHtmlToPlainText(nsAString& aText, bool aFlowed) {
  if (aText.IsEmpty()) return NS_OK;
  static const nsCID kParserCID = NS_PARSER_CID;
  nsresult rv;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!parser) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIContentSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
  nsCOMPtr<nsIHTMLToTextSink> textSink = do_QueryInterface(sink);
  if (!textSink) return NS_ERROR_FAILURE;
  // The sink keeps a pointer to this string and writes into it during Parse, so it has to live
  // until parsing is done. aText is replaced only on success; on failure the caller still has its
  // HTML.
  nsString plain;
  uint32_t flags = nsIDocumentEncoder::OutputFormatted | (aFlowed ? uint32_t(nsIDocumentEncoder::OutputFormatFlowed) : 0u);
  rv = textSink->Initialize(&plain, flags, 72);
  if (NS_FAILED(rv)) return rv;
  parser->SetContentSink(sink);
  rv = parser->Parse(aText, nullptr, nsCString("text/html"), PR_TRUE);
  if (NS_SUCCEEDED(rv)) aText = plain;
  return rv;
}

// ---- files and URLs ----

nsresult MakeComposeTempFile(const char* aLeafName, nsIFile** aResult) {
  return MsgCreateProcessTempFile(aLeafName && *aLeafName ? aLeafName : "nsmail.tmp", aResult);
}

// Returns the path of a file made by MakeComposeTempFile, or null if that fails. The caller owns
// the string.
char* MakeComposeTempFileName(const char* aLeafName) {
  nsCOMPtr<nsIFile> file;
  if (NS_FAILED(MakeComposeTempFile(aLeafName, getter_AddRefs(file)))) return nullptr;
  nsCString path;
  file->GetNativePath(path);
  char* copy = NS_strdup(path.get());
  return copy ? copy : NS_strdup("divomail.tmp");
}

void GetFolderUriFromPrefs(int32_t aDeliverMode, nsIMsgIdentity* aIdentity, nsCString& aUri) {
  aUri.Truncate();
  if (aDeliverMode == nsMsgDeliverMode::kQueueForLater) {
    nsCOMPtr<nsIPrefBranch> prefs = RootPrefs();
    if (prefs && NS_SUCCEEDED(MsgGetCharPref(prefs, "mail.default_sendlater_uri", aUri)) && !aUri.IsEmpty()) {
      if (aUri.FindChar(' ') >= 0) {
        // The corrected URI is written back to the preference, so later calls find no blanks and
        // skip this step.
        aUri.ReplaceSubstring(" ", "%20");
        prefs->SetCharPref("mail.default_sendlater_uri", aUri.get());
      }
    } else {
      aUri.AssignLiteral("anyfolder://");
    }
    return;
  }
  if (!aIdentity) return;
  nsresult rv;
  if (aDeliverMode == nsMsgDeliverMode::kSaveAsDraft) {
    rv = aIdentity->GetDraftFolder(aUri);
  } else if (aDeliverMode == nsMsgDeliverMode::kSaveAsTemplate) {
    rv = aIdentity->GetStationeryFolder(aUri);
  } else {
    PRBool doFcc = PR_FALSE;
    rv = aIdentity->GetDoFcc(&doFcc);
    if (NS_SUCCEEDED(rv) && doFcc) rv = aIdentity->GetFccFolder(aUri);
  }
  // Removes anything a failed getter may have left, so callers can rely on an empty URI meaning
  // that there is no folder.
  if (NS_FAILED(rv)) aUri.Truncate();
}

nsresult NewUrlWithDefaultScheme(nsIURI** aResult, const char* aSpec) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString spec(aSpec ? aSpec : "");
  if (spec.Find("://") < 0 && !StartsWithNoCase(spec.get(), "data:")) spec.Insert("http://", 0);
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return io->NewURI(spec, nullptr, nullptr, aResult);
}

// Accepts the same shorthand as NewUrlWithDefaultScheme, so a bare "host/page" gives "host".
// Returns null if the URL can't be parsed or has no host to report; otherwise the caller frees the
// string.
char* GetUrlHostName(const char* aSpec) {
  nsCOMPtr<nsIURI> uri;
  if (NS_FAILED(NewUrlWithDefaultScheme(getter_AddRefs(uri), aSpec)) || !uri) return nullptr;
  nsCString host;
  if (NS_FAILED(uri->GetHost(host))) return nullptr;
  return Copy(host);
}

bool IsFileUrl(const char* aText) { return StartsWithNoCase(aText, "file://"); }

bool IsTextContentType(const char* aContentType) { return !IsEmpty(aContentType) && StartsWithNoCase(aContentType, "text"); }

// ---- the component ----

#include "nsMsgComposeUtilsService.h"

NS_IMPL_ISUPPORTS(nsMsgComposeUtils, nsIMsgComposeUtils)

NS_IMETHODIMP nsMsgComposeUtils::MimeMakeSeparator(const char* aPrefix, char** aResult) {
  NS_ENSURE_ARG_POINTER(aPrefix);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = MakeMimeSeparator(aPrefix);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgComposeUtils::MsgGenerateMessageId(nsIMsgIdentity* aIdentity, char** aResult) {
  // Only null arguments are errors here. When no valid host is found the call still returns NS_OK
  // with a null ID, so callers have to check the pointer itself.
  NS_ENSURE_ARG_POINTER(aIdentity);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = GenerateMessageId(aIdentity);
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeUtils::GetMsgMimeConformToStandard(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = gStrictHeaderEncoding ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

// The whole line including "Date: " and the closing CRLF, ready to be appended to a header block.
// MsgUserAgent below differs in returning only the value.
nsCString MsgDateHeaderLine() {
  nsCString line;
  AppendDate(line);
  return line;
}

nsCString MsgUserAgent() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return UserAgent(prefs);
}
