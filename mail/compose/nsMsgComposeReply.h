// What a reply or forward takes from its original before the editor
// opens: the addresses of a reply, its subject, References and citation
// line, the cleaned message URI, a draft's remembered disposition, and
// whether a template reply may go out at all. UTF-8 std::string in and
// out; the header parser and MIME converter are reached by contract ID.
// Main thread.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>
#include "nsISupports.h"

class nsIMimeHeaders;

// The 32-bit compose types handed between the service, the session and
// the sender.
namespace nsMsgCompType {
enum : int32_t {
  kNew = 0,
  kReply = 1,
  kReplyAll = 2,
  kForwardAsAttachment = 3,
  kForwardInline = 4,
  kNewsPost = 5,
  kReplyToSender = 6,
  kReplyToGroup = 7,
  kReplyToSenderAndGroup = 8,
  kDraft = 9,
  kTemplate = 10,
  kMailToUrl = 11,
  kReplyWithTemplate = 12,
  kReplyToList = 13,
};
}  // namespace nsMsgCompType

bool MsgCompTypeIsReply(int32_t aType);

// The address and threading headers of the original as they stand in the
// message: undecoded, unfolded.
struct nsReplyOriginal {
  std::string from, to, cc, bcc, mailFollowupTo, listPost, replyTo, mailReplyTo, newsgroups, followupTo, messageId,
      references;
};
// Reads them from a parsed header block.
nsReplyOriginal ReplyOriginalFromHeaders(nsIMimeHeaders* aHeaders);
// The same from a raw message (its header block ends at the first empty
// line, CR LF or LF).
nsReplyOriginal ReplyOriginalFromMessage(std::string_view aMessage);

// The reply's fields; to, cc and bcc hold what the session already put
// there (the identity's Bcc list) and are completed in place.
struct nsReplyFields {
  std::string to, cc, bcc, newsgroups, references;
  // A news "Followup-To: poster": the caller tells the user the reply
  // goes by mail.
  bool followupToPoster = false;
};

// Completes the reply's addresses from the original. aSelf: the user's own
// addresses (the composing identity, or every identity). Address lists come
// back as "name <mailbox>" entries joined by ", ", each name decoded on its
// own and quoted again, so a decoded name never yields an address. The
// original's Bcc is taken only when the user wrote the original.
nsresult CompleteReplyFields(int32_t aType, const nsReplyOriginal& aOriginal, const std::vector<std::string>& aSelf,
                             nsReplyFields& aFields);

// One header's addresses as a reply writes them: each name decoded alone
// (controls become spaces), then "name <mailbox>" quoted; joined by ", ".
std::string DecodeAddressList(const std::string& aRawHeader);
// The mailboxes of an address list, lower-cased.
std::vector<std::string> AddressMailboxes(const std::string& aList);

// "Re: " + the subject as the summary keeps it.
std::string ReplySubject(const std::string& aStoredSubject);
// "[Fwd: " + subject + "]", "Re: " put back when the summary had taken it off.
std::string ForwardSubject(const std::string& aStoredSubject, bool aHadReplyPrefix);

// The message URI a composition quotes or attaches: the display type is
// taken off, and only then is the message asked for as message/rfc822.
std::string CleanOriginalURI(const std::string& aURI);

// Whether an object URL of a quoted message's document points into that
// message: the same URL up to its query and the same "number=" (a mailbox
// URL of another message of the folder differs only there).
bool SameMessageURL(const std::string& aObject, const std::string& aOriginal);

// A draft's "queuedDisposition": 0 replied, 1 forwarded, -1 none.
int32_t ParseQueuedDisposition(const std::string& aValue);
const char* QueuedDispositionText(int32_t aType);

// The reply header line above the quote.
struct nsReplyHeaderPatterns {
  int32_t type = 1;
  std::string authorWrote = "%s wrote";
  std::string onDate = "On %s";
  std::string separator = ", ";
  std::string colon = ":";
  std::string originalMessage = "--- Original Message ---";
};
// The preferences "mailnews.reply_header_*", the defaults where unset.
nsReplyHeaderPatterns ReadReplyHeaderPatterns();
// The citation prefix: the leading line feeds (one when the signature sits
// above the quote and the reply on top, else two, and none when the reply
// goes below), then the line for the pattern type; type 0 (and no author)
// gives the original-message block. aAuthorName is decoded, aDateText
// formatted by the caller.
std::string BuildCitationPrefix(const nsReplyHeaderPatterns& aPatterns, const std::string& aAuthorName,
                                const std::string& aDateText, int32_t aReplyOnTop, bool aSignatureAbove);
// The author's display name from a raw From (its mailbox when it has none).
std::string AuthorName(const std::string& aRawFrom);
// "mid:" and the Message-ID without brackets, escaped; empty without one.
std::string CitationReference(const std::string& aMessageId);
// The message date in short date and short time, in aLocale or the
// application's.
std::string FormatReplyDate(int64_t aSeconds, const std::string& aLocale);

// Whether a reply built from a template may answer this message (RFC 3834):
// not to automatic mail, lists, bulk, bounces or the user's own mail.
bool TemplateReplyAllowed(std::string_view aMessage, const std::vector<std::string>& aSelf);
// Where a template's body starts: after the first empty line, CR LF or LF;
// the end when there is none.
size_t TemplateBodyOffset(std::string_view aMessage);
