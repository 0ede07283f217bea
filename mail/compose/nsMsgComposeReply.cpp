/*
 * Turns the headers of an original message into the fields of a reply, and does the text work
 * around it: subject, citation line, message URIs and the check on template replies. The raw
 * values go into nsReplyOriginal first; CompleteReplyFields then decodes them, picks a target by
 * compose type and lets later headers override earlier choices, so its steps depend on their
 * order. DecodeAddressList makes the quoted list, and AddressMailboxes reduces such a list to
 * mailboxes that can be compared. No state is kept between calls; services are fetched where they
 * are needed.
 */
#include "nsMsgComposeReply.h"
#include <algorithm>
#include <cctype>
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIDateTimeFormat.h"
#include "nsILocaleService.h"
#include "nsIMimeConverter.h"
#include "nsIMailtoUrl.h"
#include "nsIURI.h"
#include "nsMemory.h"
#include "nsIMimeHeaders.h"
#include "nsIMsgHeaderParser.h"
#include "nsINetUtil.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsMsgUtils.h"
#include "nsMsgComposeStrings.h"
#include "nsServiceManagerUtils.h"
#include "nsStringAPI.h"

namespace {

using composestr::Take;

std::string Lower(std::string aText) {
  // tolower needs an unsigned char value, so the cast keeps UTF-8 bytes above 0x7F from going in
  // as negative numbers.
  for (char& c : aText) c = char(tolower(static_cast<unsigned char>(c)));
  return aText;
}

// Strips spaces and tabs but not CR or LF, so line breaks have to be replaced or dropped before
// the call. A text of blanks gives an empty string, as b then meets e.
std::string Trim(std::string_view aText) {
  size_t b = 0, e = aText.size();
  while (b < e && (aText[b] == ' ' || aText[b] == '\t')) ++b;
  while (e > b && (aText[e - 1] == ' ' || aText[e - 1] == '\t')) --e;
  return std::string(aText.substr(b, e - b));
}

// Controls (NUL, CR, LF and the rest below 0x20 but tab) become spaces, as
// unfolding makes of a line break: a header value stays one line and keeps
// its length.
std::string NoControls(std::string aText) {
  for (char& c : aText)
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
  return aText;
}

// The empty checks keep a stray ", " out of the result, so calls can be chained from a field that
// is still empty.
std::string Join(const std::string& aFirst, const std::string& aSecond) {
  if (aFirst.empty()) return aSecond;
  if (aSecond.empty()) return aFirst;
  return aFirst + ", " + aSecond;
}

// Compares whole mailboxes without regard to case. Empty entries of aSelf are skipped, so an
// identity without an address does not match an empty mailbox.
bool IsSelf(const std::string& aMailbox, const std::vector<std::string>& aSelf) {
  std::string m = Lower(aMailbox);
  for (const std::string& s : aSelf)
    if (!s.empty() && Lower(s) == m) return true;
  return false;
}

// aList without the mailboxes of aOthers and without repeats.
std::string RemoveDuplicates(const std::string& aList, const std::string& aOthers) {
  if (aList.empty()) return aList;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  // Without the parser the list goes back as it is: repeats stay, but no recipient is lost.
  if (!parser) return aList;
  char* result = nullptr;
  parser->RemoveDuplicateAddresses("UTF-8", aList.c_str(), aOthers.c_str(), PR_FALSE, &result);
  return Take(result);
}

}  // namespace

// The forwards and kReplyWithTemplate are not replies here, so CompleteReplyFields leaves their
// fields untouched and a template reply has no queued disposition.
bool MsgCompTypeIsReply(int32_t aType) {
  switch (aType) {
    case nsMsgCompType::kReply:
    case nsMsgCompType::kReplyAll:
    case nsMsgCompType::kReplyToSender:
    case nsMsgCompType::kReplyToGroup:
    case nsMsgCompType::kReplyToSenderAndGroup:
    case nsMsgCompType::kReplyToList:
      return true;
    default:
      return false;
  }
}

nsReplyOriginal ReplyOriginalFromHeaders(nsIMimeHeaders* aHeaders) {
  nsReplyOriginal o;
  if (!aHeaders) return o;
  // aAll asks for every instance of a header. It is set for the recipient lists, which may be
  // spread over repeated headers, and left off where one value is wanted.
  auto take = [&](const char* aName, bool aAll) {
    char* value = nullptr;
    aHeaders->ExtractHeader(aName, aAll ? PR_TRUE : PR_FALSE, &value);
    // Unfolded: a fold's line break goes, its white space stays.
    std::string v = Take(value), out;
    out.reserve(v.size());
    for (char c : v)
      if (c != '\r' && c != '\n') out += c;
    return Trim(out);
  };
  o.from = take("From", false);
  o.to = take("To", true);
  o.cc = take("CC", true);
  o.bcc = take("BCC", true);
  o.mailFollowupTo = take("Mail-Followup-To", true);
  o.listPost = take("List-Post", false);
  o.replyTo = take("Reply-To", true);
  o.mailReplyTo = take("Mail-Reply-To", true);
  o.newsgroups = take("Newsgroups", false);
  o.followupTo = take("Followup-To", false);
  o.messageId = take("Message-ID", false);
  o.references = take("References", false);
  return o;
}

// Example: in "A: b\r\n\r\nHi" the empty line starts at index 6, so 8 is returned and the body is
// "Hi". The header block cut with this offset keeps its closing empty line.
size_t TemplateBodyOffset(std::string_view aMessage) {
  // The first empty line: a line break at the start or right after another.
  for (size_t i = 0; i < aMessage.size(); ++i) {
    bool lineStart = i == 0 || aMessage[i - 1] == '\n';
    if (!lineStart) continue;
    if (aMessage[i] == '\n') return i + 1;
    // A CR counts only together with the LF after it; a lone CR does not end the headers.
    if (aMessage[i] == '\r' && i + 1 < aMessage.size() && aMessage[i + 1] == '\n') return i + 2;
  }
  return aMessage.size();
}

nsReplyOriginal ReplyOriginalFromMessage(std::string_view aMessage) {
  std::string_view block = aMessage.substr(0, TemplateBodyOffset(aMessage));
  nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
  // The length is a signed 32-bit number, so the size is capped before the cast; a larger one
  // could turn negative. The block is a view into aMessage with no NUL at its end, which is why a
  // length is passed at all.
  if (!headers || NS_FAILED(headers->Initialize(block.data(), PRInt32(std::min<size_t>(block.size(), INT32_MAX)))))
    return nsReplyOriginal();
  return ReplyOriginalFromHeaders(headers);
}

// The list is split while its names are still encoded, and each name is decoded afterwards. A name
// that decodes to "Sales, EU" therefore stays one name, and MakeFullAddressString quotes it again.
std::string DecodeAddressList(const std::string& aRawHeader) {
  std::string raw = NoControls(aRawHeader);
  if (Trim(raw).empty()) return std::string();
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  nsCOMPtr<nsIMimeConverter> mime = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  // Without the services the header goes back undecoded, with its controls already replaced.
  if (!parser || !mime) return raw;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  if (NS_FAILED(parser->ParseHeaderAddresses("UTF-8", raw.c_str(), &names, &addresses, &count)) || count <= 0) {
    NS_Free(names);
    NS_Free(addresses);
    return std::string();
  }
  std::string out;
  // names and addresses each hold count NUL-terminated strings laid end to end; an entry without a
  // name has an empty string in names.
  const char* name = names;
  const char* address = addresses;
  for (PRInt32 i = 0; i < count; ++i) {
    std::string mailbox = address;
    std::string display;
    if (*name) {
      char* unquoted = nullptr;
      parser->UnquotePhraseOrAddr(name, PR_FALSE, &unquoted);
      std::string phrase = Take(unquoted);
      char* decoded = nullptr;
      mime->DecodeMimeHeader(phrase.c_str(), "UTF-8", PR_FALSE, PR_TRUE, &decoded);
      // When decoding gives nothing, the unquoted phrase is used as it stands.
      display = decoded ? std::string(decoded) : phrase;
      NS_Free(decoded);
      // Decoding can bring out line breaks that were hidden in an encoded word, so controls are
      // replaced a second time.
      display = Trim(NoControls(display));
    }
    // Both cursors move before the tests that may drop the entry; otherwise later names would be
    // paired with the wrong mailboxes.
    name += strlen(name) + 1;
    address += strlen(address) + 1;
    if (mailbox.empty()) continue;
    char* full = nullptr;
    parser->MakeFullAddressString(display.empty() ? nullptr : display.c_str(), mailbox.c_str(), &full);
    std::string entry = Take(full);
    if (entry.empty()) continue;
    if (!out.empty()) out += ", ";
    out += entry;
  }
  NS_Free(names);
  NS_Free(addresses);
  return out;
}

// Keeps the order of the list, which CompleteReplyFields relies on when it takes the front entry
// as the author. Entries without a mailbox are left out, and a failed parse gives an empty vector.
std::vector<std::string> AddressMailboxes(const std::string& aList) {
  std::vector<std::string> out;
  if (aList.empty()) return out;
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!parser) return out;
  char* names = nullptr;
  char* addresses = nullptr;
  PRInt32 count = 0;
  if (NS_SUCCEEDED(parser->ParseHeaderAddresses("UTF-8", aList.c_str(), &names, &addresses, &count))) {
    const char* a = addresses;
    for (PRInt32 i = 0; i < count; ++i) {
      if (*a) out.push_back(Lower(a));
      a += strlen(a) + 1;
    }
  }
  NS_Free(names);
  NS_Free(addresses);
  return out;
}

namespace {

// The address a "List-Post: <mailto:...>" names, through the mailto URL's
// own parser; empty for "NO", other schemes or no address.
std::string ListPostAddress(const std::string& aListPost) {
  std::string v = Trim(aListPost);
  static const char kOpen[] = "<mailto:";
  // sizeof kOpen counts the NUL, so at least 9 characters are needed: the eight of the opening and
  // the closing bracket. Text after the bracket makes the value count as no address.
  if (v.size() < sizeof kOpen || strncasecmp(v.c_str(), kOpen, sizeof kOpen - 1) || v.back() != '>')
    return std::string();
  // Takes off the two brackets: "<mailto:x>" becomes "mailto:x".
  std::string spec = v.substr(1, v.size() - 2);
  nsCOMPtr<nsIURI> url = do_CreateInstance(NS_MAILTOURL_CONTRACTID);
  nsCOMPtr<nsIMailtoUrl> mailto = do_QueryInterface(url);
  if (!mailto || NS_FAILED(url->SetSpec(nsCString(spec.c_str())))) return std::string();
  char *to = nullptr, *cc = nullptr, *bcc = nullptr, *subject = nullptr, *body = nullptr, *html = nullptr,
       *refs = nullptr, *groups = nullptr;
  PRInt32 format = 0;
  mailto->GetMessageContents(&to, &cc, &bcc, &subject, &body, &html, &refs, &groups, &format);
  // GetMessageContents hands out each part as a string of its own. Those not needed are freed
  // here, while to goes on to Take.
  for (char* p : {cc, bcc, subject, body, html, refs, groups}) NS_Free(p);
  return DecodeAddressList(Take(to));
}

}  // namespace

// Example for kReplyAll: the original is from A, to me and B, with C in Cc. to becomes A, cc
// gathers me, B, C, and the last step takes out A and me, leaving B, C. With a Reply-To of L, to
// is L instead and A receives no copy.
nsresult CompleteReplyFields(int32_t aType, const nsReplyOriginal& aOriginal, const std::vector<std::string>& aSelf,
                             nsReplyFields& aFields) {
  if (!MsgCompTypeIsReply(aType)) return NS_OK;
  const std::string from = DecodeAddressList(aOriginal.from);
  const std::string to = DecodeAddressList(aOriginal.to);
  const std::string cc = DecodeAddressList(aOriginal.cc);
  const std::string replyTo = DecodeAddressList(aOriginal.replyTo);
  const std::string mailReplyTo = DecodeAddressList(aOriginal.mailReplyTo);
  const std::string followupAddrs = DecodeAddressList(aOriginal.mailFollowupTo);
  const std::vector<std::string> fromBoxes = AddressMailboxes(from);
  // With several authors the first one decides whether the message counts as the user's own.
  const bool ownMessage = !fromBoxes.empty() && IsSelf(fromBoxes.front(), aSelf);

  // The author answers unless a header below names another target; on the
  // user's own message the reply goes where the original went.
  if (aType != nsMsgCompType::kReplyToGroup) aFields.to = ownMessage && !to.empty() ? to : from;
  bool targetFromReplyTo = false;

  if (aType == nsMsgCompType::kReplyAll) {
    // A Bcc is only visible to us on mail we sent ourselves; anyone else's
    // would blind-copy every reply-all.
    if (ownMessage) aFields.bcc = RemoveDuplicates(Join(aFields.bcc, DecodeAddressList(aOriginal.bcc)), "");
    // Mail-Followup-To replaces the whole set of recipients: the original's To and Cc are not
    // added, and wantTarget below is false, so Reply-To cannot override it.
    if (!followupAddrs.empty())
      aFields.to = followupAddrs;
    else
      aFields.cc = ownMessage ? Join(aFields.cc, cc) : Join(aFields.cc, Join(to, cc));
  }
  bool listFound = false;
  if (aType == nsMsgCompType::kReplyToList) {
    std::string list = ListPostAddress(aOriginal.listPost);
    if (!list.empty()) {
      aFields.to = list;
      listFound = true;
    }
  }
  // A list address or Mail-Followup-To has already settled the target. Otherwise Mail-Reply-To
  // wins over Reply-To; on the user's own message both are passed over, as they say where answers
  // to the user should go.
  bool wantTarget = aType == nsMsgCompType::kReplyAll ? followupAddrs.empty() : !listFound;
  if (wantTarget && !ownMessage) {
    if (!mailReplyTo.empty()) {
      aFields.to = mailReplyTo;
      targetFromReplyTo = true;
    } else if (!replyTo.empty()) {
      aFields.to = replyTo;
      targetFromReplyTo = true;
    }
  }
  const std::string newsgroups = Trim(NoControls(aOriginal.newsgroups));
  // A plain reply and a reply to the sender set no newsgroups at this point. A group reply drops
  // the mail address, but only when the original names a group.
  if (!newsgroups.empty()) {
    if (aType != nsMsgCompType::kReply && aType != nsMsgCompType::kReplyToSender) aFields.newsgroups = newsgroups;
    if (aType == nsMsgCompType::kReplyToGroup) aFields.to.clear();
  }
  const std::string followupTo = Trim(NoControls(aOriginal.followupTo));
  if (!followupTo.empty()) {
    // The keyword, in any case, asks for mail instead of a post. The test runs after the target
    // was chosen and overwrites that choice.
    if (Lower(followupTo) == "poster") {
      aFields.followupToPoster = true;
      aFields.to = !replyTo.empty() ? replyTo : from;
      if (!newsgroups.empty()) aFields.newsgroups.clear();
    } else {
      // Named groups replace the ones taken from Newsgroups. A plain reply moves to these groups
      // and loses its mail address; a reply to the sender ignores the header.
      if (aType != nsMsgCompType::kReplyToSender) aFields.newsgroups = followupTo;
      if (aType == nsMsgCompType::kReply) aFields.to.clear();
    }
  }
  std::string refs = Trim(NoControls(aOriginal.references));
  std::string id = Trim(NoControls(aOriginal.messageId));
  // The reply continues the thread: a chain "a b" and the ID "c" give "a b c". Without a chain the
  // ID stands alone, and without an ID the chain is kept as it is.
  aFields.references = refs.empty() ? id : (id.empty() ? refs : refs + " " + id);

  // Runs last because it needs the final to: whoever is addressed there, and the user's own
  // addresses, are taken out of cc.
  if (aType == nsMsgCompType::kReplyAll || targetFromReplyTo) {
    std::string others = aFields.to;
    for (const std::string& s : aSelf) others = Join(others, s);
    aFields.cc = RemoveDuplicates(aFields.cc, others);
  }
  return NS_OK;
}

std::string ReplySubject(const std::string& aStoredSubject) { return "Re: " + aStoredSubject; }

std::string ForwardSubject(const std::string& aStoredSubject, bool aHadReplyPrefix) {
  return "[Fwd: " + std::string(aHadReplyPrefix ? "Re: " : "") + aStoredSubject + "]";
}

std::string CleanOriginalURI(const std::string& aURI) {
  std::string uri = aURI;
  // In a file URL the type is the first parameter, so the next one has to take over the question
  // mark: "?type=application/x-message-display&number=5" becomes "?number=5".
  if (uri.compare(0, 5, "file:") == 0) {
    static const std::string kDisplay = "?type=application/x-message-display";
    size_t at = uri.find(kDisplay);
    if (at != std::string::npos) {
      uri.erase(at, kDisplay.size());
      if (at < uri.size() && uri[at] == '&') uri[at] = '?';
    }
    return uri;
  }
  // Here the type follows another parameter: "?number=5&type=application/x-message-display"
  // becomes "?number=5&realtype=message/rfc822".
  static const std::string kDisplay = "&type=application/x-message-display";
  size_t at = uri.find(kDisplay);
  // Only a URI that asked for the display gets the raw message back; any
  // other (a folder URI with "#key") must stay as it resolves.
  if (at != std::string::npos) {
    uri.erase(at, kDisplay.size());
    uri += "&realtype=message/rfc822";
  }
  return uri;
}

// The match is exact and case-sensitive; any other text, an empty one included, gives -1.
int32_t ParseQueuedDisposition(const std::string& aValue) {
  if (aValue == "replied") return 0;
  // Written "forwarded"; older drafts may say "forward".
  if (aValue == "forwarded" || aValue == "forward") return 1;
  return -1;
}

// Gives the words that ParseQueuedDisposition reads back as 0 and 1, or null for a type that
// leaves no mark. The strings are literals and must not be freed.
const char* QueuedDispositionText(int32_t aType) {
  if (aType == nsMsgCompType::kForwardAsAttachment || aType == nsMsgCompType::kForwardInline) return "forwarded";
  return MsgCompTypeIsReply(aType) ? "replied" : nullptr;
}

nsReplyHeaderPatterns ReadReplyHeaderPatterns() {
  nsReplyHeaderPatterns p;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return p;
  PRInt32 type = 1;
  if (NS_SUCCEEDED(prefs->GetIntPref("mailnews.reply_header_type", &type))) p.type = type;
  // The member's present value is passed as the fallback, so p must still hold its defaults when
  // this is called.
  auto localized = [&](const char* aName, std::string& aValue) {
    nsString value;
    GetLocalizedUnicharPrefWithDefault(prefs, aName, NS_ConvertUTF8toUTF16(aValue.c_str()), value);
    aValue = NS_ConvertUTF16toUTF8(value).get();
  };
  auto plain = [&](const char* aName, std::string& aValue) {
    char* value = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref(aName, &value)) && value) aValue = value;
    NS_Free(value);
  };
  localized("mailnews.reply_header_authorwrote", p.authorWrote);
  localized("mailnews.reply_header_ondate", p.onDate);
  plain("mailnews.reply_header_separator", p.separator);
  plain("mailnews.reply_header_colon", p.colon);
  localized("mailnews.reply_header_originalmessage", p.originalMessage);
  return p;
}

namespace {
// The pattern with its first "%s" replaced; no other directive is read.
std::string Fill(const std::string& aPattern, const std::string& aValue) {
  size_t at = aPattern.find("%s");
  if (at == std::string::npos) return aPattern;
  // The inserted value is not searched again, so a "%s" inside an author's name stays plain text.
  return aPattern.substr(0, at) + aValue + aPattern.substr(at + 2);
}
}  // namespace

// With the default patterns, type 2 gives "On DATE, NAME wrote:", type 3 gives "NAME wrote, On
// DATE:", and type 1 or an unknown number gives "NAME wrote:".
std::string BuildCitationPrefix(const nsReplyHeaderPatterns& aPatterns, const std::string& aAuthorName,
                                const std::string& aDateText, int32_t aReplyOnTop, bool aSignatureAbove) {
  std::string prefix;
  if (aReplyOnTop == 1) prefix = aSignatureAbove ? "\n" : "\n\n";
  const std::string wrote = Fill(aPatterns.authorWrote, aAuthorName);
  const std::string on = Fill(aPatterns.onDate, aDateText);
  std::string line;
  switch (aPatterns.type) {
    case 0:
      break;
    case 2:
      line = on + aPatterns.separator + wrote + aPatterns.colon;
      break;
    case 3:
      line = wrote + aPatterns.separator + on + aPatterns.colon;
      break;
    default:
      line = wrote + aPatterns.colon;
      break;
  }
  // The block brings its own line feeds, so prefix is not used. Besides type 0, patterns that the
  // preferences have set to empty texts can lead here.
  if (line.empty()) return "\n\n" + aPatterns.originalMessage + "\n";
  return prefix + line;
}

std::string AuthorName(const std::string& aRawFrom) {
  std::string list = DecodeAddressList(aRawFrom);
  // A From that yields no address is shown as its raw text, so the citation line still names
  // something.
  if (list.empty()) return Trim(NoControls(aRawFrom));
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  if (!parser) return list;
  char* name = nullptr;
  parser->ExtractHeaderAddressName("UTF-8", list.c_str(), &name);
  std::string out = Take(name);
  return out.empty() ? list : out;
}

std::string CitationReference(const std::string& aMessageId) {
  std::string id = Trim(NoControls(aMessageId));
  // Each bracket is tested for itself, so an ID with one or none is accepted too; "<>" leaves
  // nothing and gives an empty result.
  if (!id.empty() && id.front() == '<') id.erase(0, 1);
  if (!id.empty() && id.back() == '>') id.pop_back();
  if (id.empty()) return std::string();
  nsCString escaped;
  if (NS_FAILED(MsgEscapeString(nsCString(id.c_str()), nsINetUtil::ESCAPE_URL_PATH, escaped))) return std::string();
  return "mid:" + std::string(escaped.get());
}

std::string FormatReplyDate(int64_t aSeconds, const std::string& aLocale) {
  nsCOMPtr<nsIDateTimeFormat> format = do_CreateInstance(NS_DATETIMEFORMAT_CONTRACTID);
  if (!format) return std::string();
  // Stays null when aLocale is empty or the locale service is absent; the date then follows the
  // application's locale.
  nsCOMPtr<nsILocale> locale;
  if (!aLocale.empty()) {
    nsCOMPtr<nsILocaleService> locales = do_GetService(NS_LOCALESERVICE_CONTRACTID);
    if (locales) locales->NewLocale(NS_ConvertUTF8toUTF16(aLocale.c_str()), getter_AddRefs(locale));
  }
  nsString text;
  if (NS_FAILED(format->FormatTime(locale, kDateFormatShort, kTimeFormatNoSeconds, time_t(aSeconds), text)))
    return std::string();
  return NS_ConvertUTF16toUTF8(text).get();
}

bool TemplateReplyAllowed(std::string_view aMessage, const std::vector<std::string>& aSelf) {
  std::string_view block = aMessage.substr(0, TemplateBodyOffset(aMessage));
  nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
  // Headers that cannot be read mean no automatic answer.
  if (!headers || NS_FAILED(headers->Initialize(block.data(), PRInt32(std::min<size_t>(block.size(), INT32_MAX)))))
    return false;
  auto value = [&](const char* aName, bool* aPresent) {
    char* v = nullptr;
    headers->ExtractHeader(aName, PR_FALSE, &v);
    // Presence is noted before the text is normalised, because afterwards a missing header looks
    // like an empty one. The List-Id and Return-Path tests need that difference.
    if (aPresent) *aPresent = v != nullptr;
    return Lower(Trim(NoControls(Take(v))));
  };
  bool present = false;
  std::string autoSubmitted = value("Auto-Submitted", &present);
  if (present) {
    // "no" with or without parameters is a person's message.
    std::string keyword = Trim(autoSubmitted.substr(0, autoSubmitted.find(';')));
    // Example: "auto-replied; x=1" is cut to "auto-replied" and refused, while "No; x=1",
    // lower-cased and cut to "no", passes.
    if (keyword != "no") return false;
  }
  std::string precedence = value("Precedence", nullptr);
  if (precedence == "bulk" || precedence == "list" || precedence == "junk") return false;
  value("List-Id", &present);
  if (present) return false;
  std::string returnPath = value("Return-Path", &present);
  // An empty return path, bare or as "<>", marks a bounce. A missing header proves nothing and
  // does not stop the reply.
  if (present && (returnPath.empty() || returnPath == "<>")) return false;
  // The lower-casing in value can spoil encoded names, which does no harm here because only the
  // mailboxes are used.
  std::vector<std::string> from = AddressMailboxes(DecodeAddressList(value("From", nullptr)));
  if (from.empty()) return false;
  // One own address among several authors is enough to refuse, which keeps the user's mail from
  // answering itself.
  for (const std::string& f : from)
    if (IsSelf(f, aSelf)) return false;
  return true;
}

namespace {
// The value of a query parameter, empty when absent.
std::string QueryValue(const std::string& aQuery, const std::string& aKey) {
  size_t start = 0;
  while (start < aQuery.size()) {
    size_t amp = aQuery.find('&', start);
    std::string pair = aQuery.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
    // The "=" is part of the comparison, so "number" does not match "numbers=1". The first match
    // wins, and the value is returned without unescaping.
    if (pair.compare(0, aKey.size() + 1, aKey + "=") == 0) return pair.substr(aKey.size() + 1);
    if (amp == std::string::npos) break;
    start = amp + 1;
  }
  return std::string();
}
}  // namespace

bool SameMessageURL(const std::string& aObject, const std::string& aOriginal) {
  auto split = [](const std::string& aURL, std::string& aBase, std::string& aQuery) {
    // The fragment is cut first, so it can end up neither in the base nor in the last query value.
    std::string url = aURL.substr(0, aURL.find('#'));
    size_t q = url.find('?');
    aBase = Lower(url.substr(0, q));
    aQuery = q == std::string::npos ? std::string() : url.substr(q + 1);
  };
  std::string objectBase, objectQuery, originalBase, originalQuery;
  split(aObject, objectBase, objectQuery);
  split(aOriginal, originalBase, originalQuery);
  if (objectBase.empty() || objectBase != originalBase) return false;
  // Example: "m?number=3&part=1.2" belongs to "m?number=3" but not to "m?number=4". When neither
  // URL has a number, both values are empty and equal bases are enough.
  return QueryValue(objectQuery, "number") == QueryValue(originalQuery, "number");
}
