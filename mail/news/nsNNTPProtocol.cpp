/*
 * Runs one news server connection as a state machine that turns a URL into NNTP commands and their
 * answers into calls on the listener, folder, server object and cache entry. AsyncOpen tries the
 * offline store, then the memory cache, then the network, where LoadUrl picks m_typeWanted.
 * ProcessProtocolState runs handlers until one must wait for data. SendCommand stores the state to
 * enter after the answer; NewsResponse reads the status line and goes there, or to the login
 * states. Initialize must come first, as it sets the server and line buffer. Fail keeps the first
 * error, and CleanupAfterRunningUrl reports it once and clears the per-URL fields.
 */
#include "nsNNTPProtocol.h"

#include <prtime.h>

#include "nsClock.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <iterator>

#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsIArray.h"
#include "nsICacheService.h"
#include "nsIIOService.h"
#include "nsIInputStreamPump.h"
#include "nsIOutputStream.h"
#include "nsIStreamConverter.h"
#include "nsIInputStream.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgFolder.h"
#include "nsIMsgHeaderParser.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIInterfaceRequestor.h"
#include "nsIProgressEventSink.h"
#include "nsINNTPNewsgroupPost.h"
#include "nsINewsMessageUris.h"
#include "nsINntpService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIProtocolProxyService.h"
#include "nsISocketTransport.h"
#include "nsIStringBundle.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsMsgSearchCore.h"
#include "nsNetUtil.h"
#include "nsNntpUrl.h"
#include "nsServiceManagerUtils.h"

namespace {

TW_LAZY_LOG_MODULE(NntpLog, "NNTP")
#define NNTP_LOG(args) PR_LOG(NntpLog(), PR_LOG_ALWAYS, args)

const char kNewsProperties[] = "chrome://messenger/locale/news.properties";
const uint32_t kBufferSize = 8192;
// RFC 3977: a command line, CR LF included, is at most 512 bytes.
const size_t kMaxCommandLine = 512;
// Article bytes are handed on in pieces of about this size.
const size_t kArticlePiece = 64 * 1024;
// Number of the bundle string that AlertError puts in front of its detail text.
const int32_t kNewsErrorId = -304;
// The largest article the memory cache keeps.
const uint64_t kMaxCachedArticle = 1024 * 1024;

// The pause flag and the other bits of the base's flag word.
enum : uint32_t {
  // While this bit is set, the loop in ProcessProtocolState stops and waits for more data.
  // SendCommand and ReadLine set it; a handler that can go on without new input clears it again.
  NNTP_PAUSE_FOR_READ = 0x1,
  // Set while a pass over the groups that need counts is under way. DisplayNewsRC starts a new
  // pass when it finds the bit clear, so NewsResponse clears it to make the pass start over after
  // a login.
  NNTP_NEWSRC_PERFORMED = 0x8,
  // Records that MODE READER has been answered, so a login that comes later goes on to the first
  // command and does not send it again.
  NNTP_READER_PERFORMED = 0x10,
  NNTP_USE_FANCY_NEWSGROUP = 0x20,
  NNTP_SOME_PROTOCOL_SUCCEEDED = 0x80,
  // Remembered after an XOVER answer other than 224, so FigureNextChunk sends later chunks down
  // the HEAD path without trying XOVER again.
  NNTP_NO_XOVER_SUPPORT = 0x100,
};

// One row per state, found by using the state number as the index. needsInput marks states that
// must not run without a stream: the loop pauses in front of them. States such as
// NNTP_READ_ARTICLE are marked false although they read lines, because ReadLine can still serve
// them from lines already buffered.
struct StateInfo {
  const char* name;
  bool needsInput;
};

// The order must be that of the state enum, since kStates[m_nextState] is read directly. The two
// XACTIVE rows look reversed but match the handlers: ExtensionState sends the command in
// NNTP_LIST_XACTIVE_RESPONSE and reads the answer in NNTP_LIST_XACTIVE, so it is the latter that
// needs input.
const StateInfo kStates[] = {
    {"NNTP_RESPONSE", true},
    {"NNTP_CONNECT", false},
    {"NNTP_CONNECT_WAIT", false},
    {"NNTP_LOGIN_RESPONSE", true},
    {"NNTP_SEND_MODE_READER", false},
    {"NNTP_SEND_MODE_READER_RESPONSE", true},
    {"SEND_LIST_EXTENSIONS", false},
    {"SEND_LIST_EXTENSIONS_RESPONSE", true},
    {"SEND_LIST_SEARCHES", false},
    {"SEND_LIST_SEARCHES_RESPONSE", true},
    {"NNTP_LIST_SEARCH_HEADERS", false},
    {"NNTP_LIST_SEARCH_HEADERS_RESPONSE", true},
    {"NNTP_GET_PROPERTIES", false},
    {"NNTP_GET_PROPERTIES_RESPONSE", true},
    {"SEND_LIST_SUBSCRIPTIONS", false},
    {"SEND_LIST_SUBSCRIPTIONS_RESPONSE", true},
    {"SEND_FIRST_NNTP_COMMAND", false},
    {"SEND_FIRST_NNTP_COMMAND_RESPONSE", true},
    {"SETUP_NEWS_STREAM", false},
    {"NNTP_BEGIN_AUTHORIZE", false},
    {"NNTP_AUTHORIZE_RESPONSE", true},
    {"NNTP_PASSWORD_RESPONSE", true},
    {"NNTP_READ_LIST_BEGIN", false},
    {"NNTP_READ_LIST", false},
    {"DISPLAY_NEWSGROUPS", false},
    {"NNTP_NEWGROUPS_BEGIN", false},
    {"NNTP_NEWGROUPS", false},
    {"NNTP_BEGIN_ARTICLE", false},
    {"NNTP_READ_ARTICLE", false},
    {"NNTP_XOVER_BEGIN", false},
    {"NNTP_FIGURE_NEXT_CHUNK", false},
    {"NNTP_XOVER_SEND", false},
    {"NNTP_XOVER_RESPONSE", true},
    {"NNTP_XOVER", false},
    {"NEWS_PROCESS_XOVER", false},
    {"NNTP_READ_GROUP", false},
    {"NNTP_READ_GROUP_RESPONSE", true},
    {"NNTP_READ_GROUP_BODY", false},
    {"NNTP_SEND_GROUP_FOR_ARTICLE", false},
    {"NNTP_SEND_GROUP_FOR_ARTICLE_RESPONSE", true},
    {"NNTP_PROFILE_ADD", false},
    {"NNTP_PROFILE_ADD_RESPONSE", false},
    {"NNTP_PROFILE_DELETE", false},
    {"NNTP_PROFILE_DELETE_RESPONSE", false},
    {"NNTP_SEND_ARTICLE_NUMBER", false},
    {"NEWS_PROCESS_BODIES", false},
    {"NNTP_PRINT_ARTICLE_HEADERS", false},
    {"NNTP_SEND_POST_DATA", false},
    {"NNTP_SEND_POST_DATA_RESPONSE", true},
    {"NNTP_CHECK_FOR_MESSAGE", false},
    {"NEWS_NEWS_RC_POST", false},
    {"NEWS_DISPLAY_NEWS_RC", false},
    {"NEWS_DISPLAY_NEWS_RC_RESPONSE", true},
    {"NEWS_START_CANCEL", false},
    {"NEWS_DO_CANCEL", false},
    {"NNTP_XPAT_SEND", false},
    {"NNTP_XPAT_RESPONSE", true},
    {"NNTP_SEARCH", false},
    {"NNTP_SEARCH_RESPONSE", true},
    {"NNTP_SEARCH_RESULTS", false},
    {"NNTP_LIST_PRETTY_NAMES", false},
    {"NNTP_LIST_PRETTY_NAMES_RESPONSE", true},
    {"NNTP_LIST_XACTIVE_RESPONSE", false},
    {"NNTP_LIST_XACTIVE", true},
    {"NNTP_LIST_GROUP", false},
    {"NNTP_LIST_GROUP_RESPONSE", true},
    {"NEWS_DONE", false},
    {"NEWS_POST_DONE", false},
    {"NEWS_ERROR", false},
    {"NNTP_ERROR", false},
    {"NEWS_FREE", false},
    {"NEWS_FINISHED", false},
};
// A state added to the enum without a row in the table would make the lookup run past its end, so
// the build stops instead.
static_assert(std::size(kStates) == NNTP_STATE_COUNT, "one entry per state");
static_assert(NNTP_STATE_COUNT == 72, "the machine has 72 states");
// A matching count does not show that a state was moved, so two positions are pinned as well:
// index 65 and the last one, 71.
static_assert(NNTP_LIST_GROUP_RESPONSE == 65 && NEWS_FINISHED == 71, "states keep their numbers");

// Compares bytes, so upper and lower case differ. The length is tested first, which keeps memcmp
// inside a text shorter than the prefix: "XPAT" against "XPAT " is false without a comparison.
bool StartsWith(const nsACString& aText, const char* aPrefix) {
  size_t n = strlen(aPrefix);
  return aText.Length() >= n && memcmp(aText.BeginReading(), aPrefix, n) == 0;
}

// A path value with its %-escapes undone.
nsCString Unescaped(const nsACString& aText) {
  // esu_AlwaysCopy makes the result land in out even when the text holds no escape; without the
  // flag such a text would leave out empty. One pass is made, so "a%20b" gives "a b" and "%2541"
  // gives "%41".
  nsCString out;
  NS_UnescapeURL(aText.BeginReading(), int32_t(aText.Length()), esu_AlwaysCopy, out);
  return out;
}

// The search text: "\XX" gives the byte of hex XX ('X' when that is not
// hex or is 0).
nsCString UnescapeSearch(const nsACString& aText) {
  // XPATSend cuts the search text at '/' before it calls this, so a pattern that contains a slash
  // has to carry it in escaped form. Example: "a\2Fb" gives "a/b", while "a\00b" and "a\zzb" both
  // give "aXb".
  nsCString out;
  const char* p = aText.BeginReading();
  const char* end = aText.EndReading();
  // Gives -1 for a character that is not hex, so that it can be told from the digit 0.
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  while (p < end) {
    // A backslash with fewer than two characters behind it is copied as it stands, which also
    // keeps p[2] inside the text.
    if (*p == '\\' && end - p >= 3) {
      int hi = hex(p[1]), lo = hex(p[2]);
      int value = hi >= 0 && lo >= 0 ? hi * 16 + lo : 0;
      out.Append(value ? char(value) : 'X');
      // Both characters behind the backslash are consumed even if they were not hex, so they do
      // not appear in the result next to the 'X'.
      p += 3;
    } else {
      out.Append(*p++);
    }
  }
  return out;
}

// Reads one unsigned decimal number and leaves aPos just behind it, so calls can be chained along
// a line. Leading blanks are skipped, and the number must end at a blank, a tab or the end of the
// text. "12 34" gives 12 and then 34; "12a", "-5" and an empty text fail. On failure aValue is
// untouched, but aPos may have moved.
bool ParseNumber(const char*& aPos, const char* aEnd, uint32_t& aValue) {
  while (aPos < aEnd && *aPos == ' ') ++aPos;
  const char* start = aPos;
  uint64_t value = 0;
  while (aPos < aEnd && *aPos >= '0' && *aPos <= '9') {
    value = value * 10 + uint64_t(*aPos - '0');
    // Tested after each digit, so the 64-bit value cannot wrap however long the number is:
    // 4294967295 passes and 4294967296 is refused.
    if (value > 0xFFFFFFFFu) return false;
    ++aPos;
  }
  if (aPos == start) return false;
  if (aPos < aEnd && *aPos != ' ' && *aPos != '\t') return false;
  aValue = uint32_t(value);
  return true;
}

}  // namespace

// Counting goes to the base, so the object has a single reference count for the interfaces added
// here and those of nsMsgProtocol.
NS_IMPL_ADDREF_INHERITED(nsNNTPProtocol, nsMsgProtocol)
NS_IMPL_RELEASE_INHERITED(nsNNTPProtocol, nsMsgProtocol)
NS_INTERFACE_MAP_BEGIN(nsNNTPProtocol)
  NS_INTERFACE_MAP_ENTRY(nsINNTPProtocol)
  NS_INTERFACE_MAP_ENTRY(nsITimerCallback)
  NS_INTERFACE_MAP_ENTRY(nsICacheListener)
NS_INTERFACE_MAP_END_INHERITING(nsMsgProtocol)

namespace {

// Hands a cached article to the channel's listener with the channel as
// the request, then lets the connection end the URL.
class nsNntpCacheReader final : public nsIStreamListener {
 public:
  // Both members are strong references, so the protocol object and the listener stay alive while
  // the pump reads. The start and data calls pass the protocol object as the request, since that
  // is the channel the listener was opened on; the pump itself is unknown to it.
  NS_DECL_ISUPPORTS
  nsNntpCacheReader(nsNNTPProtocol* aProtocol, nsIStreamListener* aListener)
      : mProtocol(aProtocol), mListener(aListener) {}
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports* aContext) override {
    return mListener->OnStartRequest(static_cast<nsIChannel*>(mProtocol.get()), aContext);
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports* aContext, nsIInputStream* aStream, uint32_t aOffset,
                             uint32_t aCount) override {
    return mListener->OnDataAvailable(static_cast<nsIChannel*>(mProtocol.get()), aContext, aStream, aOffset,
                                      aCount);
  }
  // The stop is not forwarded to mListener here. CachedReadEnded runs CleanupAfterRunningUrl,
  // which sends OnStopRequest to the channel's listener, and forwarding it as well would deliver
  // it twice.
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    mProtocol->CachedReadEnded(aStatus);
    // Releases the protocol object as soon as the read is over. The start and data methods would
    // pass a null request after this, so it belongs in the last callback of the read.
    mProtocol = nullptr;
    return NS_OK;
  }

 private:
  // Private because the object is destroyed by Release when its count reaches zero, not by its
  // users.
  ~nsNntpCacheReader() = default;
  nsRefPtr<nsNNTPProtocol> mProtocol;
  nsCOMPtr<nsIStreamListener> mListener;
};
NS_IMPL_ISUPPORTS(nsNntpCacheReader, nsIStreamListener, nsIRequestObserver)

}  // namespace

// Does no network work: Initialize looks up the server and opens the socket. The start time set
// here is replaced when a list of groups begins.
nsNNTPProtocol::nsNNTPProtocol(nsIURI* aURL, nsIMsgWindow* aMsgWindow) : nsMsgProtocol(aURL), m_msgWindow(aMsgWindow) {
  NNTP_LOG(("(%p) creating", this));
  NNTP_LOG(("(%p) initializing, so unset m_currentGroup", this));
  m_startTime = TW_Now();
}

nsNNTPProtocol::~nsNNTPProtocol() {
  NNTP_LOG(("(%p) destroying", this));
  if (m_yieldTimer) m_yieldTimer->Cancel();
}

PRLogModuleInfo* nsNNTPProtocol::LogModule() { return NntpLog(); }

// The range is checked here because the dispatcher logs m_nextState before it tests that value
// itself.
const char* nsNNTPProtocol::StateName(int32_t aState) {
  return aState >= 0 && aState < NNTP_STATE_COUNT ? kStates[aState].name : "(unknown state)";
}

// ---------------------------------------------------------------- helpers

bool nsNNTPProtocol::IsWireSafe(const nsACString& aValue, bool aNoBlanks) {
  // A CR or LF inside a value would end the command line early and make a second command of the
  // rest. A NUL would cut the text, since SendData measures it with strlen. aNoBlanks is for
  // values that have to remain one word, such as a group name or a message id. An empty value
  // passes.
  for (char c : std::string_view(aValue.BeginReading(), aValue.Length())) {
    if (c == '\r' || c == '\n' || c == '\0') return false;
    if (aNoBlanks && (c == ' ' || c == '\t')) return false;
  }
  return true;
}

// Accepts three digits followed by a blank, a tab or the end of the line. "211 3 10 12" gives 211
// and "200" gives 200, while "2111" and "21" give -1. NewsResponse stores -1 as 0, a code that no
// handler takes for success.
int32_t nsNNTPProtocol::ParseStatusCode(const char* aLine, uint32_t aLength) {
  if (!aLine || aLength < 3) return -1;
  for (int i = 0; i < 3; ++i) {
    if (aLine[i] < '0' || aLine[i] > '9') return -1;
  }
  if (aLength > 3 && aLine[3] != ' ' && aLine[3] != '\t') return -1;
  return (aLine[0] - '0') * 100 + (aLine[1] - '0') * 10 + (aLine[2] - '0');
}

// Reads count, first and last in this order from the text behind the status code: "3 10 12
// misc.test" gives 3, 10 and 12, and the name after them is ignored. On failure the numbers before
// the bad one have already been stored, so the outputs may be used only when this returns true.
bool nsNNTPProtocol::ParseGroupCounts(const nsACString& aText, uint32_t& aCount, uint32_t& aFirst, uint32_t& aLast) {
  const char* p = aText.BeginReading();
  const char* end = aText.EndReading();
  return ParseNumber(p, end, aCount) && ParseNumber(p, end, aFirst) && ParseNumber(p, end, aLast);
}

// Splits the URL path into a message id or a group, plus the query. "misc.test?list-ids" gives the
// group "misc.test" and commandData "?list-ids"; "id@host?cancel" gives the id "id@host" and
// "?cancel". An "@", plain or as %40, marks an id. aParts is reset first, so nothing of an earlier
// URL remains, but it can be partly filled when an error is returned.
nsresult nsNNTPProtocol::SplitNewsPath(nsNewsAction aAction, const nsACString& aPath, nsNewsPathParts& aParts) {
  aParts = nsNewsPathParts();
  std::string_view path(aPath.BeginReading(), aPath.Length());
  // A search's patterns may hold "@" (a sender); its path is a group.
  bool isId = aAction != nsINntpUrl_ActionPostArticle && aAction != nsINntpUrl_ActionSearch &&
              (path.find('@') != std::string_view::npos || path.find("%40") != std::string_view::npos);
  // The query (or fragment) is cut off before anything is unescaped, so
  // an escaped '?' or '#' stays part of the name.
  size_t from = 0;
  // A '?' or '#' in front of the "@" belongs to the message id, so the search for the query starts
  // at the "@". "x?y@host?cancel" splits into "x?y@host" and "?cancel". A form that is absent has
  // the position npos, the largest value, so min picks the one that was found.
  if (isId) {
    size_t at = path.find('@');
    size_t escapedAt = path.find("%40");
    from = std::min(at, escapedAt);
  }
  size_t cut = path.find_first_of("?#", from);
  std::string_view name = path.substr(0, cut);
  if (cut != std::string_view::npos) aParts.commandData.Assign(path.data() + cut, uint32_t(path.size() - cut));
  nsCString raw(name.data(), uint32_t(name.size()));
  if (isId) {
    aParts.messageId = Unescaped(raw);
  } else if (aAction == nsINntpUrl_ActionPostArticle) {
    aParts.group = Unescaped(raw);
  } else {
    // The group goes on the wire as it was written, but never with a line
    // break or blank smuggled in as an escape.
    aParts.group = raw;
    if (!IsWireSafe(Unescaped(raw), true)) return NS_ERROR_INVALID_ARG;
  }
  if (!IsWireSafe(aParts.messageId, true) || !IsWireSafe(aParts.group, true)) return NS_ERROR_INVALID_ARG;
  // The query may hold blanks, because an XPAT command contains them, but no line breaks.
  // Backslash escapes have not been undone at this point, which is why XPATSend checks its
  // finished command again.
  if (!IsWireSafe(Unescaped(aParts.commandData), false)) return NS_ERROR_INVALID_ARG;
  return NS_OK;
}

// Falls back to a visible placeholder, "[StringNamefoo?]" for the name foo, so callers can show
// the result without testing for failure. The string that the bundle hands out belongs to the
// caller and is freed after the copy.
nsString nsNNTPProtocol::GetNewsString(const char* aName) {
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kNewsProperties, getter_AddRefs(bundle));
  nsString text;
  PRUnichar* found = nullptr;
  NS_ConvertUTF8toUTF16 name(aName);
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromName(name.get(), &found)) && found) {
    text.Assign(found);
    NS_Free(found);
    return text;
  }
  text.AssignLiteral("[StringName");
  text.Append(name);
  text.AppendLiteral("?]");
  return text;
}

// The same lookup by number; with no string for 7 the result is "[StringID7?]".
nsString nsNNTPProtocol::GetNewsString(int32_t aId) {
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(kNewsProperties, getter_AddRefs(bundle));
  nsString text;
  PRUnichar* found = nullptr;
  if (bundle && NS_SUCCEEDED(bundle->GetStringFromID(aId, &found)) && found) {
    text.Assign(found);
    NS_Free(found);
    return text;
  }
  text.AssignLiteral("[StringID");
  text.AppendInt(aId);
  text.AppendLiteral("?]");
  return text;
}

// Finds its prompt through m_runningURL, so an alert has to be shown before CleanupAfterRunningUrl
// clears that member. Without a URL or a prompt it returns silently.
void nsNNTPProtocol::AlertError(const nsAString& aDetail) {
  if (!m_runningURL) return;
  nsCOMPtr<nsIPrompt> prompt;
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  if (NS_FAILED(GetPromptDialogFromUrl(url, getter_AddRefs(prompt))) || !prompt) return;
  nsString text = GetNewsString(kNewsErrorId);
  text.AppendLiteral(" ");
  text.Append(aDetail);
  prompt->Alert(nullptr, text.get());
}

void nsNNTPProtocol::AlertResponse() { AlertError(NS_ConvertUTF8toUTF16(m_responseText)); }

// Keeps the first failure. Handlers often record a status and then return another code, which the
// dispatcher passes here too. After a refused login, HandleAuthenticationFailure has stored
// NS_ERROR_FAILURE, and the nsresult(-260) returned next no longer changes it.
void nsNNTPProtocol::Fail(nsresult aStatus) {
  if (NS_SUCCEEDED(m_urlStatus)) m_urlStatus = aStatus;
}

// Closes the cache stream and settles the entry, which is either marked valid or doomed.
// m_cacheOut tells whether this URL was still writing. Once an oversized article has been given up
// the stream is gone, so the later call with true returns early and does not mark the doomed entry
// valid.
void nsNNTPProtocol::FinishMemCacheEntry(bool aValid) {
  bool written = m_cacheOut != nullptr;
  if (m_cacheOut) {
    m_cacheOut->Close();
    m_cacheOut = nullptr;
  }
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  if (!mailUrl) return;
  nsCOMPtr<nsICacheEntryDescriptor> entry;
  mailUrl->GetMemCacheEntry(getter_AddRefs(entry));
  if (!entry) return;
  if (!aValid) {
    entry->Doom();
    return;
  }
  if (!written) return;
  entry->MarkValid();
  // The service keeps the whole cache within its budget.
  nsCOMPtr<nsINewsMessageUris> service = do_GetService(NS_NNTPSERVICE_CONTRACTID);
  nsCString key;
  uint32_t size = 0;
  entry->GetKey(key);
  entry->GetDataSize(&size);
  if (service) service->NoteCachedArticle(key, size);
}

// Sends the text as given and adds no line end. The state is left alone, so a caller that expects
// an answer has to set up the wait itself. With Suppress the text stays out of the log, as is
// needed for the password.
nsresult nsNNTPProtocol::SendData(nsIURI* aURL, const char* aData, DataLogging aLogging) {
  if (aLogging == DataLogging::Log)
    NNTP_LOG(("(%p) Sending: %s", this, EscapeForLog(nsDependentCString(aData)).get()));
  else
    NNTP_LOG(("(%p) Logging suppressed for this command (it probably contained authentication information)", this));
  NS_ENSURE_ARG(aData);
  if (!m_outputStream) return NS_ERROR_NULL_POINTER;
  uint32_t length = uint32_t(strlen(aData));
  // Write may take fewer bytes than it was offered, so the loop goes on with the rest. Zero bytes
  // without an error count as a failure; otherwise the loop would not end.
  while (length) {
    uint32_t written = 0;
    nsresult rv = m_outputStream->Write(aData, length, &written);
    if (NS_FAILED(rv)) return rv;
    if (!written) return NS_ERROR_FAILURE;
    aData += written;
    length -= written;
  }
  return NS_OK;
}

// Sends one command and arranges the wait for its answer: the next state becomes NNTP_RESPONSE,
// and NewsResponse moves on to aAfterResponse when it has read the status line. The pause flag
// ends the current run of the loop. If the write fails the states stay as they were, and the
// dispatcher turns the returned error into NNTP_ERROR.
nsresult nsNNTPProtocol::SendCommand(const nsACString& aCommand, int32_t aAfterResponse, DataLogging aLogging) {
  // A command that would not fit, or that carries its own line break,
  // is refused whole: cut, it would name something else.
  if (aCommand.Length() + 2 > kMaxCommandLine || !IsWireSafe(aCommand, false)) {
    // The two bytes added in the test are the CR LF, so 510 bytes is the longest command that goes
    // out.
    NNTP_LOG(("(%p) refusing a command that cannot be sent whole", this));
    Fail(NS_ERROR_INVALID_ARG);
    return NS_ERROR_INVALID_ARG;
  }
  nsCString line(aCommand);
  line.AppendLiteral("\r\n");
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  nsresult rv = SendData(url, line.get(), aLogging);
  if (NS_FAILED(rv)) return rv;
  m_nextState = NNTP_RESPONSE;
  m_nextStateAfterResponse = aAfterResponse;
  SetFlag(NNTP_PAUSE_FOR_READ);
  return NS_OK;
}

// Returns the next line without its line end, or with a LF when aAddLineEnd is set; the caller
// frees it with NS_Free. Null has two meanings. With a failure in aRv the read went wrong; with
// NS_OK no full line is there yet, the pause flag has been set, and the handler should return with
// its state unchanged.
char* nsNNTPProtocol::ReadLine(nsIInputStream* aStream, uint32_t& aLength, nsresult& aRv, bool aAddLineEnd) {
  aRv = NS_OK;
  aLength = 0;
  if (!m_lineStreamBuffer) {
    aRv = NS_ERROR_NOT_INITIALIZED;
    return nullptr;
  }
  // Without a stream the buffer cannot be refilled, so a line is read only if a full one is
  // already waiting.
  if (!aStream && !m_lineStreamBuffer->NextLineAvailable()) {
    SetFlag(NNTP_PAUSE_FOR_READ);
    return nullptr;
  }
  bool pause = false;
  char* line = m_lineStreamBuffer->ReadNextLine(aStream, aLength, pause, &aRv, aAddLineEnd);
  if (NS_FAILED(aRv)) return nullptr;
  if (!line) {
    SetFlag(NNTP_PAUSE_FOR_READ);
    return nullptr;
  }
  if (aLength > 1) {
    m_bytesReceived += aLength;
    m_bytesSinceStatus += aLength;
  }
  return line;
}

// Reads one line of a multi-line answer and undoes the dot escaping. The end is tested before a
// dot is removed: "." ends the answer, while ".." is the text "." and "..x" becomes ".x". False
// means that no line was read, either because more data is needed or because aRv holds an error.
bool nsNNTPProtocol::ReadAnswerLine(nsIInputStream* aStream, std::string& aText, bool& aEnd, nsresult& aRv) {
  uint32_t length = 0;
  char* line = ReadLine(aStream, length, aRv);
  if (!line) return false;
  aText.assign(line, length);
  NS_Free(line);
  aEnd = aText == ".";
  if (!aEnd && !aText.empty() && aText[0] == '.') aText.erase(0, 1);
  return true;
}

// ------------------------------------------------------------ the object

NS_IMETHODIMP nsNNTPProtocol::GetIsBusy(PRBool* aBusy) {
  NS_ENSURE_ARG_POINTER(aBusy);
  *aBusy = m_isBusy;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPProtocol::SetIsBusy(PRBool aBusy) {
  NNTP_LOG(("(%p) setting busy to %d", this, int(aBusy)));
  m_isBusy = aBusy;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPProtocol::GetLastActiveTimeStamp(int64_t* aTime) {
  NS_ENSURE_ARG_POINTER(aTime);
  *aTime = m_lastActiveTime;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPProtocol::GetIsCachedConnection(PRBool* aCached) {
  NS_ENSURE_ARG_POINTER(aCached);
  *aCached = m_cachedConnection;
  return NS_OK;
}

NS_IMETHODIMP nsNNTPProtocol::SetIsCachedConnection(PRBool aCached) {
  m_cachedConnection = aCached;
  return NS_OK;
}

// Fails when no folder is set, rather than returning success with a null folder. That is the case
// after a URL has been cleaned up, for example.
NS_IMETHODIMP nsNNTPProtocol::GetCurrentFolder(nsIMsgFolder** aFolder) {
  if (!aFolder || !m_newsFolder) return NS_ERROR_NULL_POINTER;
  return m_newsFolder->QueryInterface(NS_GET_IID(nsIMsgFolder), reinterpret_cast<void**>(aFolder));
}

// A type that was set explicitly wins; otherwise m_typeWanted decides, and message/rfc822 is the
// fallback. LoadUrl clears m_ContentType, so the type of an earlier URL does not carry over.
NS_IMETHODIMP nsNNTPProtocol::GetContentType(nsACString& aContentType) {
  if (!m_ContentType.IsEmpty()) {
    aContentType = m_ContentType;
  } else if (m_typeWanted == kNntpGroup) {
    aContentType.AssignLiteral("x-application-newsgroup");
  } else if (m_typeWanted == kNntpIds) {
    aContentType.AssignLiteral("x-application-newsgroup-listids");
  } else {
    aContentType.AssignLiteral("message/rfc822");
  }
  return NS_OK;
}

// Tries the sources in order: offline store, memory cache, network. If a cache open could be
// started, the method returns at once and OnCacheEntryAvailable continues later. The listener and
// context are therefore stored before a source is tried.
NS_IMETHODIMP nsNNTPProtocol::AsyncOpen(nsIStreamListener* aListener, nsISupports* aContext) {
  if (!m_url || !m_runningURL) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  int32_t port = 0;
  m_url->GetPort(&port);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool allowed = PR_FALSE;
  io->AllowPort(port, "news", &allowed);
  if (!allowed) return NS_ERROR_PORT_ACCESS_NOT_ALLOWED;
  m_channelListener = aListener;
  m_channelContext = aContext;
  m_runningURL->GetNewsAction(&m_newsAction);
  // One part of the article: the MIME converter takes the article and
  // hands the listener that part.
  nsCString query;
  nsCOMPtr<nsIURL> asUrl = do_QueryInterface(m_url);
  if (asUrl) asUrl->GetQuery(query);
  std::string_view q(query.BeginReading(), query.Length());
  if (m_newsAction == nsINntpUrl_ActionFetchPart ||
      (m_newsAction == nsINntpUrl_ActionFetchArticle &&
       (q.find("header=filter") != std::string_view::npos || q.find("header=attach") != std::string_view::npos))) {
    nsCOMPtr<nsIStreamConverterService> converters = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID, &rv);
    nsCOMPtr<nsIStreamListener> converted;
    if (converters)
      rv = converters->AsyncConvertData("message/rfc822", "*/*", aListener, m_url, getter_AddRefs(converted));
    if (NS_FAILED(rv) || !converted) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    // From here on the article goes to the converter through m_channelListener, and the original
    // listener hears what the converter passes on.
    m_channelListener = converted;
  }
  if (m_newsAction == nsINntpUrl_ActionFetchArticle || m_newsAction == nsINntpUrl_ActionSaveMessageToDisk ||
      m_newsAction == nsINntpUrl_ActionFetchPart) {
    if (ReadFromOfflineStore()) return NS_OK;
    nsCOMPtr<nsINewsMessageUris> service = do_GetService(NS_NNTPSERVICE_CONTRACTID);
    nsCOMPtr<nsICacheSession> session;
    if (service && NS_SUCCEEDED(service->GetCacheSession(getter_AddRefs(session))) && session) {
      nsCString key;
      m_url->GetAsciiSpec(key);
      // Cuts the query off the key, so different views of an article share one cache entry:
      // "id@host?header=filter" and "id@host" lead to the same key.
      int32_t query = key.RFindChar('?');
      if (query >= 0) key.Truncate(uint32_t(query));
      if (NS_SUCCEEDED(session->AsyncOpenCacheEntry(key, nsICache::ACCESS_READ_WRITE, this))) return NS_OK;
    }
  }
  return RunFromNetwork();
}

// Returns true when the read from the store has started, and the caller must then leave the
// network alone. It relies on m_key and m_newsFolder as ParseURL set them; Initialize returns
// early for a stored article, before it would reset m_key.
bool nsNNTPProtocol::ReadFromOfflineStore() {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  PRBool local = PR_FALSE;
  if (mailUrl) mailUrl->GetMsgIsInLocalCache(&local);
  if (!local) return false;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(m_newsFolder);
  nsCOMPtr<nsIInputStream> stream;
  uint32_t offset = 0, size = 0;
  nsCOMPtr<nsIInputStreamPump> pump;
  if (folder && m_key != nsMsgKey_None &&
      NS_SUCCEEDED(folder->GetOfflineFileStream(m_key, &offset, &size, getter_AddRefs(stream))) && stream &&
      NS_SUCCEEDED(NS_NewInputStreamPump(getter_AddRefs(pump), stream, int64_t(offset), int64_t(size), 0, 0,
                                         PR_TRUE))) {
    m_typeWanted = kNntpArticle;
    m_ContentType.Truncate();
    mailUrl->SetUrlState(PR_TRUE, NS_OK);
    nsCOMPtr<nsIStreamListener> reader = new nsNntpCacheReader(this, m_channelListener);
    if (NS_SUCCEEDED(pump->AsyncRead(reader, m_channelContext))) return true;
  }
  // Not in the store after all: the server is asked.
  mailUrl->SetMsgIsInLocalCache(PR_FALSE);
  // Set up for the network, which a URL in the store skipped.
  nsresult rv = Initialize(m_url, m_msgWindow);
  if (NS_FAILED(rv)) Fail(rv);
  return false;
}

// Initialize opens no socket for an article in the offline store, so it is run again here when
// there is neither a transport nor an open socket. LoadUrl gets no consumer because AsyncOpen has
// already set m_channelListener.
nsresult nsNNTPProtocol::RunFromNetwork() {
  if (!m_transport && !m_socketIsOpen) {
    nsresult rv = Initialize(m_url, m_msgWindow);
    if (NS_FAILED(rv)) return rv;
  }
  return LoadUrl(m_url, nullptr);
}

// Reads the article from the entry if it holds one. Otherwise the server is asked and, with write
// access, the article is copied into the entry on the way. NS_OK is returned even when the network
// start fails, because that failure reaches the listener through CleanupAfterRunningUrl.
NS_IMETHODIMP nsNNTPProtocol::OnCacheEntryAvailable(nsICacheEntryDescriptor* aEntry, nsCacheAccessMode aAccess,
                                                    nsresult aStatus) {
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  nsresult rv = aStatus;
  if (NS_SUCCEEDED(rv) && aEntry && mailUrl) {
    mailUrl->SetMemCacheEntry(aEntry);
    // Read access is tested before write access: an entry opened with both rights may already hold
    // a copy, which is to be used and not overwritten.
    if (aAccess & nsICache::ACCESS_READ) {
      // A whole copy is kept: the server is not asked.
      nsCOMPtr<nsIInputStream> stream;
      nsCOMPtr<nsIInputStreamPump> pump;
      rv = aEntry->OpenInputStream(0, getter_AddRefs(stream));
      if (NS_SUCCEEDED(rv)) rv = NS_NewInputStreamPump(getter_AddRefs(pump), stream);
      if (NS_SUCCEEDED(rv)) {
        m_typeWanted = kNntpArticle;
        mailUrl->SetUrlState(PR_TRUE, NS_OK);
        // Initialize may have opened a transport that is not needed now. The base version is
        // called on purpose, since CloseSocket of this class also runs the cleanup and would end
        // the URL before the cached copy had been read.
        if (!m_socketIsOpen) nsMsgProtocol::CloseSocket();
        nsCOMPtr<nsIStreamListener> reader = new nsNntpCacheReader(this, m_channelListener);
        rv = pump->AsyncRead(reader, m_channelContext);
        if (NS_SUCCEEDED(rv)) return NS_OK;
      }
      // The copy could not be read. The URL lets go of the entry and the article comes from the
      // server; m_cacheOut is not opened on this path, so nothing is written to the cache.
      mailUrl->SetMemCacheEntry(nullptr);
    } else if (aAccess & nsICache::ACCESS_WRITE) {
      if (NS_FAILED(aEntry->OpenOutputStream(0, getter_AddRefs(m_cacheOut)))) m_cacheOut = nullptr;
    }
  }
  rv = RunFromNetwork();
  if (NS_FAILED(rv)) {
    Fail(rv);
    if (mailUrl) {
      // The URL is reported as started and then as stopped, so a listener that waits for both gets
      // a complete pair.
      mailUrl->SetUrlState(PR_TRUE, NS_OK);
      mailUrl->SetUrlState(PR_FALSE, rv);
    }
    CleanupAfterRunningUrl();
  }
  return NS_OK;
}

// Called by the cache reader in place of the network end states, for the offline store as well as
// the memory cache. A status of NS_OK leaves a successful URL successful.
void nsNNTPProtocol::CachedReadEnded(nsresult aStatus) {
  Fail(aStatus);
  m_lastActiveTime = TW_Now();
  CleanupAfterRunningUrl();
}

NS_IMETHODIMP nsNNTPProtocol::GetOriginalURI(nsIURI** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_IF_ADDREF(*aURI = m_url);
  return NS_OK;
}

NS_IMETHODIMP nsNNTPProtocol::SetOriginalURI(nsIURI*) { return NS_OK; }

// Binds the object to a URL: finds the server, checks the URL, opens a socket or reuses the open
// one, and resets the fields of the previous URL. ParseURL runs here so that a bad URL is refused
// before a connection is made. LoadUrl parses it again for the values, because m_key and others
// are cleared at the end of this method.
NS_IMETHODIMP nsNNTPProtocol::Initialize(nsIURI* aURL, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG(aURL);
  if (aMsgWindow) m_msgWindow = aMsgWindow;
  nsresult rv = InitFromURI(aURL);
  if (NS_FAILED(rv)) return rv;

  nsCString userPass, user, host;
  aURL->GetUserPass(userPass);
  user = Unescaped(userPass);
  aURL->GetAsciiHost(host);
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_SUCCEEDED(rv)) rv = accounts->FindServer(user, host, NS_LITERAL_CSTRING("nntp"), getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_NNTP_SERVER_NOT_FOUND;
  m_nntpServer = do_QueryInterface(server);
  if (!m_nntpServer) return NS_ERROR_NNTP_SERVER_NOT_FOUND;
  m_nntpServer->GetMaxArticles(&m_maxArticles);
  PRBool secure = PR_FALSE;
  server->GetIsSecure(&secure);

  int32_t port = 0;
  aURL->GetPort(&port);
  // The first positive port wins: the one in the URL, then the server's setting, then 563 for a
  // secure server or 119 for a plain one. It is written back so that the URL names the port in
  // use.
  if (port <= 0) {
    server->GetPort(&port);
    if (port <= 0) port = secure ? 563 : 119;
    aURL->SetPort(port);
  }

  // Has to be set before ParseURL, which takes the news action from m_runningURL and not from its
  // argument.
  m_runningURL = do_QueryInterface(aURL);
  if (!m_runningURL) return NS_ERROR_INVALID_ARG;
  SetIsBusy(PR_TRUE);
  // Arms CleanupAfterRunningUrl for this URL. The first call sets the flag again, and calls after
  // that do nothing.
  m_cleanedUp = false;
  m_urlStatus = NS_OK;
  nsNewsPathParts parts;
  rv = ParseURL(aURL, parts);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURL);
  if (mailUrl) mailUrl->SetMsgWindow(m_msgWindow);
  m_runningURL->GetNewsAction(&m_newsAction);
  if (NS_FAILED(rv)) {
    // Nothing is sent, no connection made: the URL ends with the refusal.
    if (rv == NS_ERROR_INVALID_ARG) AlertError(GetNewsString("valueRefused"));
    if (mailUrl) {
      mailUrl->SetUrlState(PR_TRUE, NS_OK);
      mailUrl->SetUrlState(PR_FALSE, rv);
    }
    // This URL ends without CleanupAfterRunningUrl, so the flag is set by hand; a later
    // CloseSocket would otherwise run a cleanup for a URL that is already over.
    m_runningURL = nullptr;
    m_cleanedUp = true;
    SetIsBusy(PR_FALSE);
    return rv;
  }

  if (m_newsAction == nsINntpUrl_ActionFetchArticle || m_newsAction == nsINntpUrl_ActionSaveMessageToDisk ||
      m_newsAction == nsINntpUrl_ActionFetchPart) {
    PRBool local = PR_FALSE;
    if (mailUrl) mailUrl->GetMsgIsInLocalCache(&local);
    // Leaves with m_key still set by ParseURL, as ReadFromOfflineStore needs it, and without
    // opening a socket.
    if (local) return NS_OK;
  }

  // An open connection has its greeting behind it, so work starts at the first command. A new one
  // has to read the greeting first.
  if (m_socketIsOpen) {
    m_nextState = SEND_FIRST_NNTP_COMMAND;
  } else {
    nsCOMPtr<nsIInterfaceRequestor> callbacks;
    nsCString realHost;
    server->GetRealHostName(realHost);
    if (realHost.IsEmpty()) realHost = host;
    NNTP_LOG(("(%p) opening connection to %s on port %d", this, realHost.get(), port));
    nsCOMPtr<nsIProxyInfo> proxy;
    nsCOMPtr<nsIProtocolProxyService> pps = do_GetService(NS_PROTOCOLPROXYSERVICE_CONTRACTID);
    if (pps) {
      nsCString proxySpec("nntp://");
      proxySpec.Append(realHost);
      proxySpec.AppendLiteral(":");
      proxySpec.AppendInt(port);
      nsCOMPtr<nsIURI> proxyUri = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
      // A failed lookup is not an error for the URL; the socket is then opened without a proxy.
      if (!proxyUri || NS_FAILED(proxyUri->SetSpec(proxySpec)) ||
          NS_FAILED(pps->Resolve(proxyUri, 0, getter_AddRefs(proxy))))
        proxy = nullptr;
    }
    rv = OpenNetworkSocketWithInfo(realHost.get(), port, secure ? "ssl" : nullptr, proxy, callbacks);
    if (NS_FAILED(rv)) return rv;
    m_nextState = NNTP_LOGIN_RESPONSE;
  }

  // Made once and then kept for later URLs, because it belongs to the connection and can hold
  // bytes that have arrived but have not been read.
  if (!m_lineStreamBuffer) m_lineStreamBuffer = std::make_unique<nsMsgLineStreamBuffer>(kBufferSize, true);
  m_typeWanted = 0;
  m_responseCode = 0;
  m_previousResponseCode = 0;
  m_responseText.Truncate();
  m_path.Truncate();
  m_messageID.Truncate();
  m_key = nsMsgKey_None;
  m_cancelFromHdr.Truncate();
  m_cancelNewsgroups.Truncate();
  m_cancelDistribution.Truncate();
  m_cancelID.Truncate();
  m_articleData.clear();
  m_articleOffset = 0;
  m_readingArticle = false;
  // Allows one login per URL. The two login handlers set this flag, and NewsResponse gives up if
  // the server asks for credentials again while it is set.
  m_authenticatedThisUrl = false;
  m_cancelSent = false;
  return NS_OK;
}

// Finds the folder and key of the URL and splits its path into aParts. A URL with an original
// message spec gets folder and key from DecomposeNewsURI and leaves aParts empty. A cancel is the
// exception: it also needs the message id from the path, so it runs on into the split.
nsresult nsNNTPProtocol::ParseURL(nsIURI* aURL, nsNewsPathParts& aParts) {
  NNTP_LOG(("(%p) ParseURL", this));
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(aURL);
  nsCString originalSpec;
  nsCOMPtr<nsINewsMessageUris> uris = do_GetService(NS_NNTPSERVICE_CONTRACTID);
  nsNewsAction action = 0;
  if (m_runningURL) m_runningURL->GetNewsAction(&action);
  if (msgUrl && NS_SUCCEEDED(msgUrl->GetOriginalSpec(originalSpec)) && !originalSpec.IsEmpty()) {
    NNTP_LOG(("(%p) original message spec = %s", this, originalSpec.get()));
    if (!uris) return NS_ERROR_FAILURE;
    nsCOMPtr<nsIMsgFolder> folder;
    nsresult rv = uris->DecomposeNewsURI(originalSpec.get(), getter_AddRefs(folder), &m_key);
    if (NS_FAILED(rv)) return rv;
    m_newsFolder = do_QueryInterface(folder);
    if (action != nsINntpUrl_ActionCancelArticle) return NS_OK;
  } else {
    m_newsFolder = nullptr;
    // Forgotten together with the folder, so the next article fetched by number selects its group
    // again.
    m_currentGroup.Truncate();
  }

  nsCString path;
  aURL->GetPath(path);
  NNTP_LOG(("(%p) fullPath = %s", this, EscapeForLog(path).get()));
  if (!path.IsEmpty() && path.First() == '/') path.Cut(0, 1);
  nsresult rv = SplitNewsPath(action, path, aParts);
  if (NS_FAILED(rv)) {
    NNTP_LOG(("(%p) the URL holds a value that cannot be sent", this));
    Fail(rv);
    return rv;
  }
  if (action == nsINntpUrl_ActionCancelArticle) return NS_OK;
  // An id or a pattern names no single group, but handlers such as BeginAuthorization need a
  // folder. It is looked up by the full URL for an id, and by the server part if that fails or the
  // path is a pattern. The key found here stays local, so m_key is not changed by it.
  if (uris && (!aParts.messageId.IsEmpty() || aParts.group.FindChar('*') >= 0)) {
    nsCString prePath;
    aURL->GetPrePath(prePath);
    if (!prePath.IsEmpty()) {
      nsCOMPtr<nsIMsgFolder> folder;
      nsMsgKey key = nsMsgKey_None;
      rv = NS_ERROR_FAILURE;
      if (!aParts.messageId.IsEmpty()) {
        nsCString spec;
        aURL->GetAsciiSpec(spec);
        rv = uris->DecomposeNewsURI(spec.get(), getter_AddRefs(folder), &key);
      }
      if (NS_FAILED(rv)) rv = uris->DecomposeNewsURI(prePath.get(), getter_AddRefs(folder), &key);
      if (NS_SUCCEEDED(rv) && folder) {
        m_newsFolder = do_QueryInterface(folder);
        m_currentGroup.Truncate();
      }
    }
  }
  return NS_OK;
}

// Starts a URL with an optional consumer. One that is a stream listener replaces
// m_channelListener; another kind is just passed on to the base.
NS_IMETHODIMP nsNNTPProtocol::LoadNewsUrl(nsIURI* aUrl, nsISupports* aConsumer) {
  if (aConsumer) {
    nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aConsumer);
    if (listener) m_channelListener = listener;
  }
  nsCOMPtr<nsINntpUrl> newsUrl = do_QueryInterface(aUrl);
  if (newsUrl) newsUrl->GetNewsAction(&m_newsAction);
  return LoadUrl(aUrl, aConsumer);
}

// Decides what the URL wants and starts the loop through the base. The order of the tests matters:
// a message to post, an article by id or key, a query, an empty group (read the newsrc), a pattern
// with '*' (list the groups) and last a plain group. Initialize must have run before, because
// groups, searches and id lists need m_nntpServer.
nsresult nsNNTPProtocol::LoadUrl(nsIURI* aURL, nsISupports* aConsumer) {
  if (!aURL) return NS_ERROR_NULL_POINTER;
  m_ContentType.Truncate();
  m_runningURL = do_QueryInterface(aURL);
  if (!m_runningURL) return NS_ERROR_INVALID_ARG;
  m_runningURL->GetNewsAction(&m_newsAction);
  SetIsBusy(PR_TRUE);
  m_cleanedUp = false;
  m_messageID.Truncate();

  nsNewsPathParts parts;
  nsresult rv = ParseURL(aURL, parts);
  m_messageID = parts.messageId;
  m_commandSpecificData = parts.commandData;
  NNTP_LOG(("(%p) m_messageID = %s", this, m_messageID.IsEmpty() ? "(null)" : m_messageID.get()));
  NNTP_LOG(("(%p) group = %s", this, EscapeForLog(parts.group).get()));
  NNTP_LOG(("(%p) commandSpecificData = %s", this, EscapeForLog(m_commandSpecificData).get()));
  NNTP_LOG(("(%p) m_key = %d", this, int(m_key)));
  m_path = m_messageID;

  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsINNTPNewsgroupPost> post;
    m_runningURL->GetMessageToPost(getter_AddRefs(post));
    if (post) {
      m_typeWanted = kNntpPost;
      m_path.Truncate();
    } else if (!m_messageID.IsEmpty() || m_key != nsMsgKey_None) {
      // A key alone is enough for an article: SendFirstNNTPCommand then selects the group and asks
      // by number. The comparison with "?cancel" is exact, while the query tests below accept
      // their word at any position.
      m_typeWanted = m_commandSpecificData.EqualsLiteral("?cancel") ? kNntpCancel : kNntpArticle;
    } else if (!m_commandSpecificData.IsEmpty()) {
      if (m_commandSpecificData.Find("?newgroups") >= 0) {
        m_typeWanted = kNntpNewGroups;
      } else if (m_commandSpecificData.Find("?list-pretty") >= 0) {
        m_typeWanted = kNntpPrettyNames;
      } else if (m_commandSpecificData.Find("?profile") >= 0) {
        m_typeWanted = kNntpProfile;
      } else if (m_commandSpecificData.Find("?list-ids") >= 0) {
        m_typeWanted = kNntpIds;
      } else {
        m_typeWanted = kNntpSearch;
        // A search runs only for a search session; else a link could send
        // any XPAT text the page chose.
        nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
        nsCOMPtr<nsIMsgSearchSession> session;
        if (mailUrl) mailUrl->GetSearchSession(getter_AddRefs(session));
        if (!session) rv = NS_ERROR_INVALID_ARG;
        m_searchAdapter = nullptr;
        // Makes XPATSend look for the first '/' from the beginning of the search text.
        m_searchCursor = 0;
      }
      if ((m_typeWanted == kNntpIds || m_typeWanted == kNntpSearch) && NS_SUCCEEDED(rv)) {
        if (!m_nntpServer) {
          rv = NS_ERROR_FAILURE;
        } else {
          m_newsFolder = nullptr;
          m_nntpServer->FindGroup(parts.group, getter_AddRefs(m_newsFolder));
          if (!m_newsFolder) rv = NS_ERROR_FAILURE;
        }
      }
    } else if (parts.group.IsEmpty()) {
      m_typeWanted = kNntpReadNewsrc;
    } else if (parts.group.FindChar('*') >= 0) {
      m_typeWanted = kNntpListAll;
    } else {
      m_typeWanted = kNntpGroup;
      if (!m_nntpServer) {
        rv = NS_ERROR_FAILURE;
      } else {
        PRBool subscribed = PR_FALSE;
        m_nntpServer->ContainsNewsgroup(parts.group, &subscribed);
        // The user is asked before a group is added to the subscriptions. Without a prompt yes
        // stays false, so the group is not subscribed silently and the URL ends with
        // NS_ERROR_ABORT.
        if (!subscribed) {
          nsCOMPtr<nsIPrompt> prompt;
          if (m_msgWindow) m_msgWindow->GetPromptDialog(getter_AddRefs(prompt));
          PRBool yes = PR_FALSE;
          if (prompt) {
            nsString text = GetNewsString("autoSubscribeText");
            nsString group = NS_ConvertUTF8toUTF16(parts.group);
            int32_t at = text.Find(NS_LITERAL_STRING("%1$S"));
            // Replaces the first %1$S, which is four characters long, with the group name. A
            // bundle text without the mark is shown unchanged.
            if (at >= 0) text.Replace(uint32_t(at), 4, group);
            prompt->Confirm(nullptr, text.get(), &yes);
          }
          // Not subscribed after all: the URL ends as aborted, its
          // listeners told like those of any URL refused here.
          if (!yes) FinishMemCacheEntry(false);
          if (!yes) rv = NS_ERROR_ABORT;
          else m_nntpServer->SubscribeToNewsgroup(parts.group);
        }
        if (NS_SUCCEEDED(rv)) {
          m_newsFolder = nullptr;
          m_nntpServer->FindGroup(parts.group, getter_AddRefs(m_newsFolder));
          if (!m_newsFolder) rv = NS_ERROR_FAILURE;
        }
      }
    }
  }

  // Tests rv and stands in front of the failure branch, so a refused URL gets no start
  // notification from here.
  if (m_cachedConnection && NS_SUCCEEDED(rv)) nsMsgProtocol::OnStartRequest(nullptr, aConsumer ? aConsumer : aURL);

  if (NS_FAILED(rv)) {
    // Nothing is sent: the URL ends here with what was wrong.
    Fail(rv);
    // Has to come before the cleanup below, which clears the m_runningURL that AlertError needs.
    if (rv == NS_ERROR_INVALID_ARG) AlertError(GetNewsString("valueRefused"));
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
    if (mailUrl) {
      mailUrl->SetUrlState(PR_TRUE, NS_OK);
      mailUrl->SetUrlState(PR_FALSE, rv);
    }
    CleanupAfterRunningUrl();
    // A connection made for this URL and never used goes again.
    if (!m_socketIsOpen) CloseConnection();
    return rv;
  }
  if (!m_socketIsOpen) {
    // On a new connection the server speaks first, so a line is read although nothing was sent.
    // The state chosen by Initialize, NNTP_LOGIN_RESPONSE, is therefore moved behind a plain
    // NNTP_RESPONSE, which reads the greeting.
    m_nextStateAfterResponse = m_nextState;
    m_nextState = NNTP_RESPONSE;
  }
  return nsMsgProtocol::LoadUrl(aURL, aConsumer);
}

// ------------------------------------------------------------ dispatcher

nsresult nsNNTPProtocol::ProcessProtocolState(nsIURI* aURL, nsIInputStream* aStream, uint32_t, uint32_t) {
  // Runs handlers one after another until one sets the pause flag or the URL ends. The position is
  // kept in m_nextState, so the next call with data goes on where this one stopped. A handler that
  // reads lines leaves its state unchanged and is called again for the next line, until it sees
  // the closing dot or ReadLine finds no full line.
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  if (!mailUrl) {
    // Data after the URL ended: nothing waits for it. A connection kept
    // for further URLs reads and drops it so the reader stays in step.
    if (aStream && m_lineStreamBuffer) {
      uint32_t n = 0;
      nsresult rv = NS_OK;
      char* line;
      // Ends when no full line is left; the beginning of an unfinished line stays in the buffer.
      while ((line = ReadLine(aStream, n, rv)) != nullptr) {
        NNTP_LOG(("(%p) Receiving: %s", this, EscapeForLog(nsDependentCString(line, n)).get()));
        NS_Free(line);
      }
    }
    return NS_OK;
  }
  nsresult status = NS_OK;
  // A new call brings new data or a new start, so the wait of the previous run is over.
  ClearFlag(NNTP_PAUSE_FOR_READ);
  while (!TestFlag(NNTP_PAUSE_FOR_READ)) {
    NNTP_LOG(("(%p) Next state: %s", this, StateName(m_nextState)));
    if (m_nextState < 0 || m_nextState >= NNTP_STATE_COUNT) return NS_ERROR_FAILURE;
    if (kStates[m_nextState].needsInput && !aStream) {
      SetFlag(NNTP_PAUSE_FOR_READ);
      break;
    }
    switch (m_nextState) {
      case NNTP_RESPONSE:
        status = NewsResponse(aStream);
        break;
      case NNTP_LOGIN_RESPONSE:
        status = LoginResponse();
        break;
      case NNTP_SEND_MODE_READER:
        status = SendModeReader();
        break;
      case NNTP_SEND_MODE_READER_RESPONSE:
        status = SendModeReaderResponse();
        break;
      // Nothing is asked in this state; it passes straight on to the first command.
      case SEND_LIST_SUBSCRIPTIONS:
        m_nextState = SEND_FIRST_NNTP_COMMAND;
        break;
      case SEND_LIST_EXTENSIONS:
      case SEND_LIST_EXTENSIONS_RESPONSE:
      case SEND_LIST_SEARCHES:
      case SEND_LIST_SEARCHES_RESPONSE:
      case NNTP_LIST_SEARCH_HEADERS:
      case NNTP_LIST_SEARCH_HEADERS_RESPONSE:
      case NNTP_GET_PROPERTIES:
      case NNTP_GET_PROPERTIES_RESPONSE:
      case SEND_LIST_SUBSCRIPTIONS_RESPONSE:
      case NNTP_CHECK_FOR_MESSAGE:
      case NEWS_NEWS_RC_POST:
      case NNTP_SEARCH:
      case NNTP_SEARCH_RESPONSE:
      case NNTP_SEARCH_RESULTS:
      case NNTP_LIST_PRETTY_NAMES:
      case NNTP_LIST_PRETTY_NAMES_RESPONSE:
      case NNTP_LIST_XACTIVE_RESPONSE:
      case NNTP_LIST_XACTIVE:
        status = ExtensionState(aStream);
        break;
      case SEND_FIRST_NNTP_COMMAND:
        status = SendFirstNNTPCommand();
        break;
      case SEND_FIRST_NNTP_COMMAND_RESPONSE:
        status = SendFirstNNTPCommandResponse();
        break;
      case SETUP_NEWS_STREAM:
        status = SetupNewsStream();
        break;
      case NNTP_BEGIN_AUTHORIZE:
        status = BeginAuthorization();
        break;
      case NNTP_AUTHORIZE_RESPONSE:
        status = AuthorizationResponse();
        break;
      case NNTP_PASSWORD_RESPONSE:
        status = PasswordResponse();
        break;
      case NNTP_READ_LIST_BEGIN:
        status = BeginReadNewsList();
        break;
      case NNTP_READ_LIST:
        status = ReadNewsList(aStream);
        break;
      case DISPLAY_NEWSGROUPS:
        // The names were handed to the server object while the list was being read, so nothing is
        // left but to finish.
        NNTP_LOG(("(%p) DisplayNewsgroups()", this));
        m_nextState = NEWS_DONE;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        break;
      case NNTP_NEWGROUPS_BEGIN:
        m_bytesReceived = m_bytesSinceStatus = 0;
        m_startTime = TW_Now();
        m_nextState = NNTP_NEWGROUPS;
        break;
      case NNTP_NEWGROUPS:
        status = ReadNewGroups(aStream);
        break;
      case NNTP_BEGIN_ARTICLE:
        status = BeginArticle();
        break;
      case NNTP_READ_ARTICLE:
        status = ReadArticle(aStream);
        break;
      case NNTP_SEND_GROUP_FOR_ARTICLE:
        status = SendGroupForArticle();
        break;
      case NNTP_SEND_GROUP_FOR_ARTICLE_RESPONSE:
        status = SendGroupForArticleResponse();
        break;
      case NNTP_SEND_ARTICLE_NUMBER:
        status = SendArticleNumber();
        break;
      case NNTP_SEND_POST_DATA:
        status = PostData();
        break;
      case NNTP_SEND_POST_DATA_RESPONSE:
        status = PostDataResponse();
        break;
      case NEWS_START_CANCEL:
        status = StartCancel();
        break;
      case NEWS_DO_CANCEL:
        status = DoCancel();
        break;
      case NNTP_XPAT_SEND:
        status = XPATSend();
        break;
      case NNTP_XPAT_RESPONSE:
        status = XPATResponse(aStream);
        break;
      case NNTP_XOVER_BEGIN:
        status = XoverBegin();
        break;
      case NNTP_FIGURE_NEXT_CHUNK:
        status = FigureNextChunk();
        break;
      case NNTP_XOVER_SEND:
        status = XoverSend();
        break;
      case NNTP_XOVER_RESPONSE:
        status = XoverResponse();
        break;
      case NNTP_XOVER:
        status = ReadXover(aStream);
        break;
      case NEWS_PROCESS_XOVER:
      case NEWS_PROCESS_BODIES:
        status = ProcessXover();
        break;
      case NNTP_READ_GROUP:
        status = ReadHeaders();
        break;
      case NNTP_READ_GROUP_RESPONSE:
        status = ReadHeadersResponse();
        break;
      case NNTP_READ_GROUP_BODY:
        status = ReadHeadersBody(aStream);
        break;
      case NEWS_DISPLAY_NEWS_RC:
        status = DisplayNewsRC();
        break;
      case NEWS_DISPLAY_NEWS_RC_RESPONSE:
        status = DisplayNewsRCResponse();
        break;
      case NNTP_LIST_GROUP:
        status = ListGroup();
        break;
      case NNTP_LIST_GROUP_RESPONSE:
        status = ListGroupResponse(aStream);
        break;
      case NEWS_DONE:
        status = NewsDone();
        break;
      case NEWS_POST_DONE:
        status = PostDone();
        break;
      case NEWS_ERROR:
        status = NewsError();
        break;
      // This state and the two after it leave by returning. In the first two the URL is over; in
      // NEWS_FINISHED the list of groups waits for its timer.
      case NNTP_ERROR:
        return NntpError();
      case NEWS_FREE:
        return NewsFree();
      case NEWS_FINISHED:
        return NS_OK;
      default:
        // The states without a handler (connect, the profile, printing).
        Fail(NS_ERROR_FAILURE);
        status = NS_ERROR_FAILURE;
        break;
    }
    // A handler that has already chosen one of these end states keeps it, whatever it returned.
    // Other failures go to NNTP_ERROR. The pause flag is cleared with them, since the loop would
    // otherwise stop before the error state ran and the URL would hang. Negative codes such as
    // nsresult(-216) count as failures because their top bit is set.
    if (NS_FAILED(status) && m_nextState != NEWS_ERROR && m_nextState != NNTP_ERROR && m_nextState != NEWS_FREE) {
      Fail(status);
      m_nextState = NNTP_ERROR;
      ClearFlag(NNTP_PAUSE_FOR_READ);
    }
  }
  return NS_OK;
}

// ------------------------------------------------------- status lines

nsresult nsNNTPProtocol::NewsResponse(nsIInputStream* aStream) {
  // Reads one status line and chooses the next state. "211 3 10 12 misc.test" gives the code 211
  // and the text "3 10 12 misc.test"; a line without a code gives 0 and is kept whole as text. The
  // codes 502, 450 and 480 are dealt with here whatever command was sent, so the handlers behind
  // it do not meet them.
  uint32_t length = 0;
  nsresult rv = NS_OK;
  char* line = ReadLine(aStream, length, rv);
  if (NS_FAILED(rv)) return rv;
  if (!line) return NS_OK;
  ClearFlag(NNTP_PAUSE_FOR_READ);
  NNTP_LOG(("(%p) Receiving: %s", this, EscapeForLog(nsDependentCString(line, length)).get()));
  m_previousResponseCode = m_responseCode;
  int32_t code = ParseStatusCode(line, length);
  m_responseCode = code < 0 ? 0 : code;
  if (m_responseCode && length > 3)
    m_responseText.Assign(line + 4 <= line + length ? line + 4 : line + length, length > 4 ? length - 4 : 0);
  else
    m_responseText.Assign(line, length);
  NS_Free(line);

  if (m_responseCode == 502) {
    // The server will not serve us: say so and end, rather than wait for
    // a line that will not come.
    AlertResponse();
    Fail(NS_ERROR_FAILURE);
    m_nextState = NNTP_ERROR;
    return NS_OK;
  }
  if (m_responseCode == 450 || m_responseCode == 480) {
    if (m_authenticatedThisUrl) {
      // Credentials just accepted and asked for again: no loop.
      AlertResponse();
      Fail(NS_ERROR_FAILURE);
      m_nextState = NNTP_ERROR;
      return NS_OK;
    }
    if (m_nextStateAfterResponse == NEWS_DISPLAY_NEWS_RC_RESPONSE) {
      // The pass starts again after the login, at the refused group.
      ClearFlag(NNTP_NEWSRC_PERFORMED);
      // DisplayNewsRC has already counted the refused group when it sent GROUP. If the third group
      // is refused, the index goes from 3 back to 2, and the new pass skips two groups and asks
      // for the third again.
      if (m_newsRCListIndex > 0) m_RCIndexToResumeAfterAuthRequest = --m_newsRCListIndex;
    }
    // The state in m_nextStateAfterResponse is given up here. After the login
    // SEND_FIRST_NNTP_COMMAND builds the URL's first command anew from m_typeWanted.
    m_nextState = NNTP_BEGIN_AUTHORIZE;
    return NS_OK;
  }
  m_nextState = m_nextStateAfterResponse;
  return NS_OK;
}

// Handles the greeting. Any 2xx code lets the connection go on, but only 200 is noted as
// permission to post; 201 is the greeting of a server that accepts no posts.
nsresult nsNNTPProtocol::LoginResponse() {
  if (m_responseCode / 100 != 2) {
    AlertResponse();
    Fail(NS_ERROR_FAILURE);
    m_nextState = NNTP_ERROR;
    return nsresult(-216);
  }
  if (m_nntpServer) m_nntpServer->SetPostingAllowed(m_responseCode == 200);
  m_nextState = NNTP_SEND_MODE_READER;
  return NS_OK;
}

nsresult nsNNTPProtocol::SendModeReader() {
  return SendCommand(NS_LITERAL_CSTRING("MODE READER"), NNTP_SEND_MODE_READER_RESPONSE);
}

// The answer code is not examined, so a server that does not know MODE READER is used all the
// same. Credentials are offered right away if the server is set up for that, otherwise when it
// asks for them.
nsresult nsNNTPProtocol::SendModeReaderResponse() {
  SetFlag(NNTP_READER_PERFORMED);
  PRBool always = PR_FALSE;
  if (m_nntpServer) m_nntpServer->GetAlwaysAuthenticate(&always);
  m_nextState = always ? NNTP_BEGIN_AUTHORIZE : SEND_FIRST_NNTP_COMMAND;
  return NS_OK;
}

// ------------------------------------------------------- first command

nsresult nsNNTPProtocol::SendFirstNNTPCommand() {
  // Turns m_typeWanted into the command that starts the work, or into a change of state when no
  // command is needed yet. Cases that break send their command below and continue in
  // SendFirstNNTPCommandResponse; cases that return have chosen their own way. The method is
  // entered again after a login, so it must be able to build the same command twice.
  nsCString command;
  nsCString groupName;
  if (m_newsFolder) m_newsFolder->GetAsciiName(groupName);
  switch (m_typeWanted) {
    case kNntpListAll: {
      if (!m_nntpServer) {
        NNTP_LOG(("(%p) %s", this, "m_nntpServer is null, panic!"));
        return NS_ERROR_FAILURE;
      }
      ClearFlag(NNTP_USE_FANCY_NEWSGROUP);
      command.AssignLiteral("LIST");
      break;
    }
    case kNntpArticle:
      if (m_messageID.IsEmpty() && m_key != nsMsgKey_None) {
        NNTP_LOG(("(%p) current group = %s, desired group = %s", this, m_currentGroup.get(), groupName.get()));
        // The server remembers the selected group, so GROUP is left out when the wanted group is
        // the one last confirmed. An empty folder name also takes the GROUP way, where
        // SendGroupForArticle fails it.
        m_nextState = !groupName.IsEmpty() && groupName.Equals(m_currentGroup) ? NNTP_SEND_ARTICLE_NUMBER
                                                                                 : NNTP_SEND_GROUP_FOR_ARTICLE;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      [[fallthrough]];
    case kNntpCancel: {
      if (m_messageID.IsEmpty()) return NS_ERROR_FAILURE;
      command.Assign(m_typeWanted == kNntpCancel ? "HEAD " : "ARTICLE ");
      // Angle brackets are added where they are missing: "id@host" gives "ARTICLE <id@host>", and
      // an id that already has them stays as it is. The search for '>' starts at offset 8, the
      // length of "ARTICLE ".
      if (m_messageID.First() != '<') command.Append('<');
      command.Append(m_messageID);
      if (command.FindChar('>', 8) < 0) command.Append('>');
      break;
    }
    case kNntpGroup:
      if (!m_newsFolder || groupName.IsEmpty()) {
        NNTP_LOG(("(%p) %s", this, "m_newsFolder is null, panic!"));
        return NS_ERROR_FAILURE;
      }
      command.AssignLiteral("GROUP ");
      command.Append(groupName);
      // Zero tells FigureNextChunk that no chunk has been fetched yet, so it adds nothing to the
      // known articles on its first run.
      m_firstArticle = m_lastArticle = 0;
      break;
    case kNntpPost:
      command.AssignLiteral("POST");
      break;
    case kNntpIds:
      m_nextState = NNTP_LIST_GROUP;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      return NS_OK;
    case kNntpReadNewsrc:
      m_nextState = NEWS_DISPLAY_NEWS_RC;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      return NS_OK;
    case kNntpNewGroups: {
      if (!m_nntpServer) {
        NNTP_LOG(("(%p) %s", this, "m_nntpServer is null, panic!"));
        return NS_ERROR_FAILURE;
      }
      uint32_t last = 0;
      m_nntpServer->GetLastUpdatedTime(&last);
      // Without the time of an earlier update the full list is requested. ReadNewGroups copes with
      // both answers, because it uses just the first word of a line.
      if (!last) {
        command.AssignLiteral("LIST");
        break;
      }
      time_t when = time_t(last);
      struct tm local {};
      localtime_r(&when, &local);
      char stamp[32];
      strftime(stamp, sizeof stamp, "NEWGROUPS %y%m%d %H%M%S", &local);
      command.Assign(stamp);
      break;
    }
    case kNntpSearch:
      if (!m_newsFolder || groupName.IsEmpty()) return NS_ERROR_FAILURE;
      NNTP_LOG(("(%p) doing GROUP for XPAT", this));
      command.AssignLiteral("GROUP ");
      command.Append(groupName);
      // The command changes the group selected on the server without recording its name, so the
      // old name must not be trusted by a later fetch by number.
      m_currentGroup.Truncate();
      // The answer goes to XPATSend and not to the common response handler, because XPATSend
      // checks for 211 itself.
      return SendCommand(command, NNTP_XPAT_SEND);
    case kNntpPrettyNames:
      m_nextState = NNTP_ERROR;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      Fail(NS_ERROR_FAILURE);
      return NS_OK;
    default:
      // The newsrc pass, new groups and the profile need the news server
      // and newsgroup list of later work.
      Fail(NS_ERROR_NOT_IMPLEMENTED);
      return NS_ERROR_NOT_IMPLEMENTED;
  }
  return SendCommand(command, SEND_FIRST_NNTP_COMMAND_RESPONSE);
}

// POST needs a 3xx answer, the go-ahead for the text; the other commands need 2xx. A 4xx refusal
// goes to NEWS_ERROR, which keeps the connection, and other codes go to NNTP_ERROR, which closes
// it. The answer to SendArticleNumber arrives here too.
nsresult nsNNTPProtocol::SendFirstNNTPCommandResponse() {
  int32_t major = m_responseCode / 100;
  if ((major == 3 && m_typeWanted == kNntpPost) || (major == 2 && m_typeWanted != kNntpPost)) {
    SetFlag(NNTP_SOME_PROTOCOL_SUCCEEDED);
    m_nextState = SETUP_NEWS_STREAM;
    return NS_OK;
  }
  if (m_responseCode == 411 && m_typeWanted == kNntpGroup) {
    NNTP_LOG(("(%p) group (%s) not found, so unset m_currentGroup", this, m_currentGroup.get()));
    m_currentGroup.Truncate();
    nsCString name;
    if (m_newsFolder) m_newsFolder->GetAsciiName(name);
    if (m_nntpServer) m_nntpServer->GroupNotFound(m_msgWindow, NS_ConvertUTF8toUTF16(name), PR_TRUE);
  }
  m_nextState = major == 4 ? NEWS_ERROR : NNTP_ERROR;
  // Dooms the cache entry opened for this article, so a refusal does not leave an empty copy
  // behind.
  FinishMemCacheEntry(false);
  // A refused post says why.
  if (m_typeWanted == kNntpPost) AlertResponse();
  if (m_responseCode == 423 || m_responseCode == 430)
    Fail(NS_ERROR_NNTP_ARTICLE_NOT_FOUND);
  else
    Fail(NS_ERROR_FAILURE);

  nsCString name;
  if (m_newsFolder) m_newsFolder->GetAsciiName(name);
  // With a listener and a known group an error page is shown. The message then stays in the
  // folder, and the page offers a link that lists the ids of the group. The other branch shows
  // nothing and removes the message itself.
  if (m_channelListener && !name.IsEmpty()) {
    nsCOMPtr<nsIMsgWindow> window = m_msgWindow;
    if (!window) {
      nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
      if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
    }
    if (window) {
      // Server text goes into the page escaped.
      nsString body = GetNewsString("htmlNewsError");
      char* escaped = MsgEscapeHTML(m_responseText.get());
      body.AppendLiteral("<b>");
      body.Append(NS_ConvertUTF8toUTF16(escaped ? escaped : ""));
      body.AppendLiteral("</b><p>");
      NS_Free(escaped);
      body.Append(GetNewsString("articleExpired"));
      if (m_key != nsMsgKey_None) {
        nsCString id;
        // m_newsFolder cannot be null here: name is filled from it and was found to be non-empty.
        m_newsFolder->GetMessageIdForKey(m_key, id);
        char* escapedId = MsgEscapeHTML(id.get());
        nsCString keyText;
        keyText.AppendInt(int64_t(m_key));
        body.AppendLiteral("<P>&lt;");
        body.Append(NS_ConvertUTF8toUTF16(escapedId ? escapedId : ""));
        body.AppendLiteral("&gt; (");
        body.Append(NS_ConvertUTF8toUTF16(keyText));
        body.AppendLiteral(")");
        NS_Free(escapedId);
      }
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(m_newsFolder);
      nsCString uri;
      if (folder) folder->GetURI(uri);
      char* escapedUri = MsgEscapeHTML(uri.get());
      body.AppendLiteral("<P> <A HREF=\"");
      body.Append(NS_ConvertUTF8toUTF16(escapedUri ? escapedUri : ""));
      body.AppendLiteral("?list-ids\">");
      NS_Free(escapedUri);
      body.Append(GetNewsString("removeExpiredArtLinkText"));
      body.AppendLiteral("</A> </P>");
      window->DisplayHTMLInMessagePane(GetNewsString("htmlNewsErrorTitle"), body, PR_TRUE);
    }
  } else if (m_key != nsMsgKey_None && m_newsFolder &&
             (m_responseCode == 423 || m_responseCode == 430)) {
    // Only an answer that says the article is gone drops it here.
    m_newsFolder->RemoveMessage(m_key);
  }
  return nsresult(-217);
}

// Reached when the first command has succeeded, to choose the reader for what follows. Id lists,
// searches and the newsrc pass do not come through here, because their commands name other
// response states.
nsresult nsNNTPProtocol::SetupNewsStream() {
  switch (m_typeWanted) {
    case kNntpListAll:
      m_nextState = TestFlag(NNTP_USE_FANCY_NEWSGROUP) ? NNTP_LIST_XACTIVE : NNTP_READ_LIST_BEGIN;
      break;
    case kNntpArticle:
    case kNntpCancel:
      m_nextState = NNTP_BEGIN_ARTICLE;
      break;
    case kNntpPost:
      m_nextState = NNTP_SEND_POST_DATA;
      break;
    case kNntpGroup:
      m_nextState = NNTP_XOVER_BEGIN;
      break;
    case kNntpNewGroups:
      m_nextState = NNTP_NEWGROUPS_BEGIN;
      break;
    default:
      Fail(NS_ERROR_NOT_IMPLEMENTED);
      return NS_ERROR_FAILURE;
  }
  return NS_OK;
}

// ------------------------------------------------------- authentication

nsresult nsNNTPProtocol::BeginAuthorization() {
  // User name and password are asked of a folder. A URL that has none borrows the root folder of
  // the server; if that is missing too, the login fails and the dispatcher ends the URL.
  if (!m_newsFolder && m_nntpServer) {
    nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(m_nntpServer);
    nsCOMPtr<nsIMsgFolder> root;
    if (server) server->GetRootFolder(getter_AddRefs(root));
    m_newsFolder = do_QueryInterface(root);
  }
  if (!m_newsFolder) return nsresult(-260);
  nsCString user;
  nsresult rv = m_newsFolder->GetGroupUsername(user);
  if (NS_FAILED(rv) || user.IsEmpty()) {
    NNTP_LOG(("(%p) %s", this, "ask for the news username"));
    nsCOMPtr<nsIMsgWindow> window = m_msgWindow;
    if (!window) {
      nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
      if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
    }
    rv = m_newsFolder->GetGroupUsernameWithUI(GetNewsString("enterUsername"), nsString(), window, user);
    if (NS_FAILED(rv) || user.IsEmpty()) {
      AlertError(NS_LITERAL_STRING("Aborted by user"));
      return nsresult(-260);
    }
  }
  if (!IsWireSafe(user, false)) return NS_ERROR_INVALID_ARG;
  NNTP_LOG(("(%p) use %s as the username", this, EscapeForLog(user).get()));
  nsCString command("AUTHINFO user ");
  command.Append(user);
  return SendCommand(command, NNTP_AUTHORIZE_RESPONSE);
}

// 281 or 250 means that the name alone was enough, 381 asks for the password, and other codes are
// a refusal. After success the flow goes to MODE READER if that has not been answered yet,
// otherwise back to the first command, which is sent again.
nsresult nsNNTPProtocol::AuthorizationResponse() {
  if (m_responseCode == 281 || m_responseCode == 250) {
    m_authenticatedThisUrl = true;
    m_nextState = TestFlag(NNTP_READER_PERFORMED) ? SEND_FIRST_NNTP_COMMAND : NNTP_SEND_MODE_READER;
    return NS_OK;
  }
  if (m_responseCode != 381) {
    HandleAuthenticationFailure();
    return nsresult(-260);
  }
  if (!m_newsFolder) {
    NNTP_LOG(("(%p) we don't know the folder", this));
    NNTP_LOG(("(%p) this can happen if someone gives us just an article url", this));
    return nsresult(-260);
  }
  nsCString password;
  nsresult rv = m_newsFolder->GetGroupPassword(password);
  if (NS_FAILED(rv) || password.IsEmpty()) {
    NNTP_LOG(("(%p) ask for the news password", this));
    nsCOMPtr<nsIMsgWindow> window = m_msgWindow;
    if (!window) {
      nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
      if (mailUrl) mailUrl->GetMsgWindow(getter_AddRefs(window));
    }
    rv = m_newsFolder->GetGroupPasswordWithUI(GetNewsString("enterPassword"), GetNewsString("enterPasswordTitle"),
                                              window, password);
    if (NS_FAILED(rv) || password.IsEmpty()) {
      AlertError(NS_LITERAL_STRING("Aborted by user"));
      return nsresult(-260);
    }
  } else {
    NNTP_LOG(("(%p) use cached password", this));
  }
  if (!IsWireSafe(password, false)) return NS_ERROR_INVALID_ARG;
  nsCString command("AUTHINFO pass ");
  command.Append(password);
  // The limits of SendCommand on length and line breaks apply here as well, but the text does not
  // reach the log.
  return SendCommand(command, NNTP_PASSWORD_RESPONSE, DataLogging::Suppress);
}

// SetFlagState(PR_TRUE) records that the server took these credentials.
// HandleAuthenticationFailure reads the flag when a later login is refused.
nsresult nsNNTPProtocol::PasswordResponse() {
  if (m_responseCode == 281 || m_responseCode == 250) {
    if (m_nntpServer) m_nntpServer->SetFlagState(PR_TRUE);
    m_authenticatedThisUrl = true;
    m_nextState = TestFlag(NNTP_READER_PERFORMED) ? SEND_FIRST_NNTP_COMMAND : NNTP_SEND_MODE_READER;
    return NS_OK;
  }
  HandleAuthenticationFailure();
  return nsresult(-260);
}

// Credentials that have worked before survive one refusal: the flag is read and then cleared, so a
// second refusal in a row makes the folder forget them. Credentials that have not worked yet are
// forgotten at once, so the next login asks the user again.
void nsNNTPProtocol::HandleAuthenticationFailure() {
  PRBool accepted = PR_FALSE;
  if (m_nntpServer) m_nntpServer->GetFlagState(&accepted);
  AlertResponse();
  if (!accepted && m_newsFolder) {
    m_newsFolder->ForgetGroupUsername();
    m_newsFolder->ForgetGroupPassword();
  }
  if (m_nntpServer) m_nntpServer->SetFlagState(PR_FALSE);
  Fail(NS_ERROR_FAILURE);
}

// ------------------------------------------------------- list of groups

nsresult nsNNTPProtocol::BeginReadNewsList() {
  m_groupsListed = 0;
  m_groupsSincePause = 0;
  m_bytesReceived = 0;
  m_bytesSinceStatus = 0;
  m_startTime = TW_Now();
  m_nextState = NNTP_READ_LIST;
  return NS_OK;
}

// Takes one line of the list per call and passes its first word to the server object. The status
// text is renewed after more than 25600 bytes. After 500 groups the work pauses for 50
// milliseconds, and Notify takes it up again.
nsresult nsNNTPProtocol::ReadNewsList(nsIInputStream* aStream) {
  uint32_t length = 0;
  nsresult rv = NS_OK;
  char* line = ReadLine(aStream, length, rv);
  if (NS_FAILED(rv)) return rv;
  if (!line) return NS_OK;
  std::string_view text(line, length);
  if (text == ".") {
    NS_Free(line);
    m_nextState = DISPLAY_NEWSGROUPS;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  // Tested before the leading dot is removed, so that such lines are dropped and do not turn into
  // group names.
  if (text.substr(0, 2) == ". " || text.substr(0, 4) == "... ") {
    NS_Free(line);
    return NS_OK;
  }
  if (!text.empty() && text[0] == '.') text.remove_prefix(1);

  if (m_bytesSinceStatus > 25600 && m_msgWindow) {
    m_bytesSinceStatus = 0;
    nsCOMPtr<nsIMsgStatusFeedback> feedback;
    m_msgWindow->GetStatusFeedback(getter_AddRefs(feedback));
    if (feedback) {
      int64_t elapsed = TW_Now() - m_startTime;
      // Stays 0 until some time has passed, which avoids a division by zero.
      double rate = elapsed >= 1 ? m_bytesReceived * 976.5625 / double(elapsed) : 0;
      nsString status = GetNewsString("bytesReceived");
      char numbers[3][32];
      snprintf(numbers[0], sizeof numbers[0], "%u", m_groupsListed);
      snprintf(numbers[1], sizeof numbers[1], "%u", m_bytesReceived / 1024);
      snprintf(numbers[2], sizeof numbers[2], "%.1f", rate);
      // Groups, kilobytes and rate fill the %S marks of the text in this order, because each pass
      // replaces the first mark that is left. A text with fewer marks ends the loop early.
      for (auto& n : numbers) {
        int32_t at = status.Find(NS_LITERAL_STRING("%S"));
        if (at < 0) break;
        status.Replace(uint32_t(at), 2, NS_ConvertUTF8toUTF16(n));
      }
      feedback->ShowStatusString(status);
    }
  }

  size_t end = text.find_first_of(" \t");
  nsCString name(text.data(), uint32_t(end == std::string_view::npos ? text.size() : end));
  // text points into line, so the name had to be copied before the line is freed.
  NS_Free(line);
  if (!m_nntpServer) return NS_ERROR_FAILURE;
  rv = m_nntpServer->AddNewsgroupToList(name.get());
  ++m_groupsListed;
  ++m_groupsSincePause;
  if (m_groupsSincePause >= 500) {
    // Let the interface breathe; the timer takes up the list again.
    m_groupsSincePause = 0;
    if (m_yieldTimer) {
      m_yieldTimer->Cancel();
      m_yieldTimer = nullptr;
    }
    m_yieldTimer = do_CreateInstance(NS_TIMER_CONTRACTID);
    if (!m_yieldTimer || NS_FAILED(m_yieldTimer->InitWithCallback(this, 50, nsITimer::TYPE_ONE_SHOT)))
      return nsresult(-1);
    // Parks the work without ending the URL. NEWS_FINISHED makes the dispatcher return, the stream
    // is kept for Notify, and suspending the request keeps new data from entering the loop before
    // the timer fires.
    m_keptStream = aStream;
    m_nextState = NEWS_FINISHED;
    if (m_request) m_request->Suspend();
  }
  return NS_FAILED(rv) ? rv : NS_OK;
}

// A pause makes one Suspend and a timer call makes one Resume, so the two stay balanced. If the
// list pauses again inside ProcessProtocolState, the request remains suspended until the next
// timer call.
NS_IMETHODIMP nsNNTPProtocol::Notify(nsITimer*) {
  m_yieldTimer = nullptr;
  NNTP_LOG(("nsNNTPProtocol::TimerCallback\n"));
  m_nextState = NNTP_READ_LIST;
  nsCOMPtr<nsIInputStream> stream = m_keptStream;
  // Emptied before the loop runs, as m_yieldTimer was, because another pause inside the loop
  // stores a new stream and a new timer.
  m_keptStream = nullptr;
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  ProcessProtocolState(url, stream, 0, 0);
  if (m_request) m_request->Resume();
  return NS_OK;
}

// Passes the first word of a line to the server object: "misc.test 12 10 y" adds "misc.test". A
// line without a name is skipped.
nsresult nsNNTPProtocol::ReadNewGroups(nsIInputStream* aStream) {
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  if (!ReadAnswerLine(aStream, text, end, rv)) return rv;
  if (end) {
    ClearFlag(NNTP_PAUSE_FOR_READ);
    m_nextState = NEWS_DONE;
    return NS_OK;
  }
  std::string name = text.substr(0, text.find_first_of(" \t"));
  if (name.empty()) return NS_OK;
  if (!m_nntpServer) return NS_ERROR_FAILURE;
  return m_nntpServer->AddNewsgroupToList(name.c_str());
}

// ------------------------------------------------------------ articles

nsresult nsNNTPProtocol::BeginArticle() {
  if (m_typeWanted != kNntpArticle && m_typeWanted != kNntpCancel) return NS_ERROR_FAILURE;
  m_articleData.clear();
  m_articleOffset = 0;
  // Tells NntpError and OnStopRequest that a download was cut short, so that they report its
  // failure to the folder.
  m_readingArticle = true;
  m_nextState = NNTP_READ_ARTICLE;
  return NS_OK;
}

// Hands the collected text to the listener and to the cache entry, then empties the buffer. The
// offset moves on and the buffer is emptied even if the listener refused the data; its error is
// returned and ends the URL.
nsresult nsNNTPProtocol::FlushArticleData() {
  if (m_articleData.empty()) return NS_OK;
  nsresult rv = NS_OK;
  if (m_channelListener && m_typeWanted == kNntpArticle) {
    nsCOMPtr<nsIInputStream> piece;
    rv = NS_NewCStringInputStream(getter_AddRefs(piece),
                                  nsDependentCString(m_articleData.data(), uint32_t(m_articleData.size())));
    if (NS_SUCCEEDED(rv))
      rv = m_channelListener->OnDataAvailable(this, m_channelContext, piece, uint32_t(m_articleOffset),
                                              uint32_t(m_articleData.size()));
  }
  if (m_cacheOut && m_typeWanted == kNntpArticle && m_articleOffset + m_articleData.size() > kMaxCachedArticle) {
    // Kept in memory only up to a bound: a large article is read again.
    FinishMemCacheEntry(false);
  }
  // Skipped once the entry has been dropped, because that sets m_cacheOut to null. With 1,000,000
  // bytes already passed on, a piece of 65,536 makes 1,065,536, which is above the bound of
  // 1,048,576. The listener still gets the whole article, since its call comes first and does not
  // depend on the cache.
  if (m_cacheOut && m_typeWanted == kNntpArticle) {
    const char* data = m_articleData.data();
    uint32_t left = uint32_t(m_articleData.size());
    while (left) {
      uint32_t written = 0;
      if (NS_FAILED(m_cacheOut->Write(data, left, &written)) || !written) {
        // A copy that could not be kept whole is not kept.
        FinishMemCacheEntry(false);
        m_cacheOut = nullptr;
        break;
      }
      data += written;
      left -= written;
    }
  }
  m_articleOffset += m_articleData.size();
  m_articleData.clear();
  return rv;
}

// Reads one line per call and gathers the text into pieces. When no full line is there yet, the
// text gathered so far is flushed, so the listener does not wait for a piece to fill up.
nsresult nsNNTPProtocol::ReadArticle(nsIInputStream* aStream) {
  uint32_t length = 0;
  nsresult rv = NS_OK;
  char* line = ReadLine(aStream, length, rv, true);
  if (NS_FAILED(rv)) return rv;
  if (!line) return FlushArticleData();
  // The line comes with a LF appended (its CR removed).
  std::string_view text(line, length);
  if (text == ".\n") {
    NS_Free(line);
    // Cleared before the flush, so an error from it does not make NntpError report the end of the
    // download a second time.
    m_readingArticle = false;
    rv = FlushArticleData();
    if (m_newsFolder && m_key != nsMsgKey_None && m_typeWanted == kNntpArticle)
      m_newsFolder->NotifyDownloadEnded(m_key, NS_OK);
    if (m_typeWanted == kNntpArticle) FinishMemCacheEntry(true);
    // For a cancel the answer to HEAD has now been read, and StartCancel works with the fields
    // that ReadCancelHeaders picked from it.
    m_nextState = m_typeWanted == kNntpCancel ? NEWS_START_CANCEL : NEWS_DONE;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return rv;
  }
  // The sender doubles a dot at the start of a line, so "..x" stands for ".x". Doing this before
  // the end test would hide the closing dot.
  if (!text.empty() && text[0] == '.') text.remove_prefix(1);
  if (m_typeWanted == kNntpCancel) {
    rv = ReadCancelHeaders(text.data(), uint32_t(text.size()));
    NS_Free(line);
    return rv;
  }
  if (m_newsFolder && m_key != nsMsgKey_None)
    m_newsFolder->NotifyDownloadedLine(text.data(), uint32_t(text.size()), m_key);
  m_articleData.append(text);
  NS_Free(line);
  if (m_articleData.size() >= kArticlePiece) return FlushArticleData();
  return NS_OK;
}

nsresult nsNNTPProtocol::SendGroupForArticle() {
  nsCString name;
  if (m_newsFolder) m_newsFolder->GetAsciiName(name);
  if (name.IsEmpty()) return NS_ERROR_FAILURE;
  nsCString command("GROUP ");
  command.Append(name);
  return SendCommand(command, NNTP_SEND_GROUP_FOR_ARTICLE_RESPONSE);
}

nsresult nsNNTPProtocol::SendGroupForArticleResponse() {
  uint32_t count = 0, first = 0, last = 0;
  if (m_responseCode != 211 || !ParseGroupCounts(m_responseText, count, first, last)) {
    // The group was not selected: a number fetched now would come from
    // whatever group was current before.
    m_currentGroup.Truncate();
    NNTP_LOG(("(%p) error, so unset m_currentGroup", this));
    Fail(NS_ERROR_FAILURE);
    m_nextState = m_responseCode / 100 == 4 ? NEWS_ERROR : NNTP_ERROR;
    AlertResponse();
    return NS_OK;
  }
  // Recorded after the server has confirmed the group, because SendFirstNNTPCommand leaves GROUP
  // out on the strength of this name.
  if (m_newsFolder) m_newsFolder->GetAsciiName(m_currentGroup);
  NNTP_LOG(("(%p) SetCurrentGroup to %s", this, m_currentGroup.get()));
  m_nextState = NNTP_SEND_ARTICLE_NUMBER;
  return NS_OK;
}

// An article number has a meaning only within the selected group, so a successful GROUP must come
// first. The answer goes to the common response handler, which also covers 423 and 430 for an
// article that is gone.
nsresult nsNNTPProtocol::SendArticleNumber() {
  nsCString command("ARTICLE ");
  command.AppendInt(int64_t(m_key));
  return SendCommand(command, SEND_FIRST_NNTP_COMMAND_RESPONSE);
}

// ------------------------------------------------------------- posting

nsresult nsNNTPProtocol::PostData() {
  NNTP_LOG(("(%p) %s", this, "nsNNTPProtocol::PostData()"));
  nsCOMPtr<nsINNTPNewsgroupPost> post;
  m_runningURL->GetMessageToPost(getter_AddRefs(post));
  if (!post) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIFile> file;
  post->GetPostMessageFile(getter_AddRefs(file));
  if (!file) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  nsresult rv = PostMessage(url, file);
  if (NS_FAILED(rv)) return rv;
  // A lone dot ends the post only at the beginning of a line, so the text sent by PostMessage has
  // to end with a line break.
  rv = SendData(url, ".\r\n");
  if (NS_FAILED(rv)) return rv;
  // SendData does not arrange the wait for an answer, so the same fields are set here as
  // SendCommand would set.
  m_nextState = NNTP_RESPONSE;
  m_nextStateAfterResponse = NNTP_SEND_POST_DATA_RESPONSE;
  SetFlag(NNTP_PAUSE_FOR_READ);
  return NS_OK;
}

// Serves an ordinary post and a cancel message; 240 is success for both. A cancel also tells the
// folder the outcome through EndCancel.
nsresult nsNNTPProtocol::PostDataResponse() {
  if (m_typeWanted == kNntpCancel) {
    // The answer to the cancel message itself.
    if (m_responseCode == 240) {
      nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
      PRBool alert = PR_TRUE;
      // A preference that cannot be read counts as yes, so the user is told.
      if (!prefs || NS_FAILED(prefs->GetBoolPref("news.cancel.alert_on_success", &alert))) alert = PR_TRUE;
      if (alert) {
        nsCOMPtr<nsIPrompt> prompt;
        nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
        if (NS_SUCCEEDED(GetPromptDialogFromUrl(url, getter_AddRefs(prompt))) && prompt)
          prompt->Alert(nullptr, GetNewsString("messageCancelled").get());
      }
      // Done before EndCancel reports completion, so the message has left the folder by the time
      // the folder hears of it.
      if (m_newsFolder && m_key != nsMsgKey_None) m_newsFolder->RemoveMessage(m_key);
      EndCancel(true);
      m_nextState = NEWS_DONE;
      return NS_OK;
    }
    AlertResponse();
    EndCancel(false);
    Fail(NS_ERROR_FAILURE);
    m_nextState = NEWS_ERROR;
    return nsresult(-304);
  }
  if (m_responseCode == 240) {
    m_nextState = NEWS_POST_DONE;
    return NS_OK;
  }
  AlertResponse();
  Fail(NS_ERROR_FAILURE);
  m_nextState = NEWS_ERROR;
  return nsresult(-304);
}

// ---------------------------------------------------------- cancelling

nsresult nsNNTPProtocol::ReadCancelHeaders(const char* aLine, uint32_t aLength) {
  // Picks the four headers a cancel needs out of the answer to HEAD, one line per call.
  // "Message-ID: <id@host>" gives the name "message-id" and the value "<id@host>"; names are
  // compared in lower case. A line without a colon is ignored, and a repeated header replaces the
  // earlier value.
  std::string_view line(aLine, aLength);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return NS_OK;
  std::string name(line.substr(0, colon));
  // The cast matters: tolower is undefined for negative values, which a plain char may hold for
  // bytes above 127.
  for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  nsCString v(value.data(), uint32_t(value.size()));
  if (name == "from")
    m_cancelFromHdr = v;
  else if (name == "message-id")
    m_cancelID = v;
  else if (name == "newsgroups")
    m_cancelNewsgroups = v;
  else if (name == "distribution")
    m_cancelDistribution = v;
  return NS_OK;
}

// Tells the folder the outcome at most once per URL. Several paths report a failure and
// CleanupAfterRunningUrl does so again for a failed cancel, so the flag absorbs the repeats. It
// needs m_newsFolder and must run before that is cleared.
void nsNNTPProtocol::EndCancel(bool aDone) {
  if (m_cancelEnded || !m_newsFolder) return;
  m_cancelEnded = true;
  if (aDone) m_newsFolder->CancelComplete();
  else m_newsFolder->CancelFailed();
}

// Compares the sender of the article with the user's identities, asks for confirmation and then
// sends POST; DoCancel sends the text once the server agrees. The early returns report the failure
// through EndCancel first.
nsresult nsNNTPProtocol::StartCancel() {
  // Who posted it and whether the user means it are settled before POST,
  // so a refused or unconfirmed cancel sends nothing.
  if (m_cancelID.IsEmpty() || m_cancelNewsgroups.IsEmpty()) {
    EndCancel(false);
    return NS_ERROR_FAILURE;
  }
  nsCOMPtr<nsIPrompt> prompt;
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  nsresult rv = GetPromptDialogFromUrl(url, getter_AddRefs(prompt));
  if (NS_FAILED(rv)) {
    EndCancel(false);
    return rv;
  }
  NNTP_LOG(("(%p) %s", this, "CANCELCHK not supported"));
  nsCOMPtr<nsIMsgHeaderParser> parser = do_GetService(NS_MSGHEADERPARSER_CONTRACTID);
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCString them;
  char* mailbox = nullptr;
  if (parser && NS_SUCCEEDED(parser->ExtractHeaderAddressMailboxes(nullptr, m_cancelFromHdr.get(), &mailbox)) &&
      mailbox) {
    them.Assign(mailbox);
    NS_Free(mailbox);
  }
  NNTP_LOG(("from = %s", EscapeForLog(them).get()));
  m_cancelSender.Truncate();
  nsCOMPtr<nsIArray> identities;
  if (accounts && !them.IsEmpty()) accounts->GetAllIdentities(getter_AddRefs(identities));
  uint32_t count = 0;
  if (identities) identities->GetLength(&count);
  // Stops at the first identity whose mailbox equals the sender's, ignoring case. Both sides go
  // through the same parser, so a display name in the From header does not prevent a match.
  for (uint32_t i = 0; i < count && m_cancelSender.IsEmpty(); ++i) {
    nsCOMPtr<nsIMsgIdentity> identity;
    identities->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(identity));
    if (!identity) continue;
    nsCString email;
    identity->GetEmail(email);
    nsCString us;
    mailbox = nullptr;
    if (parser && NS_SUCCEEDED(parser->ExtractHeaderAddressMailboxes(nullptr, email.get(), &mailbox)) && mailbox) {
      us.Assign(mailbox);
      NS_Free(mailbox);
    }
    NNTP_LOG(("us = %s, them = %s", EscapeForLog(us).get(), EscapeForLog(them).get()));
    // Our own spelling of the mailbox is kept and later becomes the From line of the cancel
    // message, not the text that came from the server.
    if (!us.IsEmpty() && us.EqualsIgnoreCase(them.get())) m_cancelSender = us;
  }
  if (m_cancelSender.IsEmpty()) {
    prompt->Alert(nullptr, GetNewsString("cancelDisallowed").get());
    EndCancel(false);
    Fail(NS_ERROR_FAILURE);
    return nsresult(-427);
  }
  NNTP_LOG(("(%p) CANCELCHK not supported, so post the cancel message as %s", this, m_cancelSender.get()));
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool confirm = PR_TRUE;
  // As with the alert after success, an unreadable preference counts as yes, and the question is
  // asked.
  if (!prefs || NS_FAILED(prefs->GetBoolPref("news.cancel.confirm", &confirm))) confirm = PR_TRUE;
  if (confirm) {
    PRBool yes = PR_FALSE;
    prompt->Confirm(nullptr, GetNewsString("cancelConfirm").get(), &yes);
    if (!yes) {
      EndCancel(false);
      Fail(NS_ERROR_ABORT);
      return nsresult(-429);
    }
  }
  return SendCommand(NS_LITERAL_CSTRING("POST"), NEWS_DO_CANCEL);
}

// Entered with the answer to POST; 340 is the go-ahead to send the text. With another code nothing
// is sent, and a 4xx keeps the connection.
nsresult nsNNTPProtocol::DoCancel() {
  if (m_responseCode != 340) {
    AlertResponse();
    EndCancel(false);
    Fail(NS_ERROR_FAILURE);
    m_nextState = m_responseCode / 100 == 4 ? NEWS_ERROR : NNTP_ERROR;
    return NS_OK;
  }
  // Header values from the server go back on the wire: no line breaks.
  if (!IsWireSafe(m_cancelID, true) || !IsWireSafe(m_cancelNewsgroups, false) ||
      !IsWireSafe(m_cancelDistribution, false) || !IsWireSafe(m_cancelSender, false)) {
    EndCancel(false);
    return NS_ERROR_INVALID_ARG;
  }
  nsCString text;
  text.AppendLiteral("From: ");
  text.Append(m_cancelSender);
  text.AppendLiteral("\r\nNewsgroups: ");
  text.Append(m_cancelNewsgroups);
  text.AppendLiteral("\r\nSubject: cancel ");
  text.Append(m_cancelID);
  text.AppendLiteral("\r\nReferences: ");
  text.Append(m_cancelID);
  // This header makes the post a request to cancel the named article; without it the message would
  // be an ordinary one.
  text.AppendLiteral("\r\nControl: cancel ");
  text.Append(m_cancelID);
  text.AppendLiteral("\r\n");
  if (!m_cancelDistribution.IsEmpty()) {
    text.AppendLiteral("Distribution: ");
    text.Append(m_cancelDistribution);
    text.AppendLiteral("\r\n");
  }
  // The empty line ends the headers, and the dot on a line of its own ends the post. The text
  // contains line breaks, so it goes through SendData; SendCommand would refuse it.
  text.AppendLiteral("\r\nThis message was cancelled from within Divovid.\r\n.\r\n");
  nsCOMPtr<nsIURI> url = do_QueryInterface(m_runningURL);
  nsresult rv = SendData(url, text.get());
  if (NS_FAILED(rv)) {
    EndCancel(false);
    return rv;
  }
  m_cancelSent = true;
  m_nextState = NNTP_RESPONSE;
  m_nextStateAfterResponse = NNTP_SEND_POST_DATA_RESPONSE;
  SetFlag(NNTP_PAUSE_FOR_READ);
  return NS_OK;
}

// ------------------------------------------------ extension-gated lists

bool nsNNTPProtocol::HasExtension(const char* aName) {
  PRBool has = PR_FALSE;
  if (m_nntpServer) m_nntpServer->QueryExtension(aName, &has);
  return has;
}

// Handles the optional lists, each with a state that sends and a state that reads. The reading
// loops take lines while there are some. When ReadAnswerLine returns false with rv still NS_OK,
// the pause flag is set and the state unchanged, so the next data enters the same case again.
nsresult nsNNTPProtocol::ExtensionState(nsIInputStream* aStream) {
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  nsCString folderName;
  if (m_newsFolder) m_newsFolder->GetAsciiName(folderName);
  switch (m_nextState) {
    case SEND_LIST_EXTENSIONS:
      return SendCommand(NS_LITERAL_CSTRING("LIST EXTENSIONS"), SEND_LIST_EXTENSIONS_RESPONSE);
    case SEND_LIST_EXTENSIONS_RESPONSE:
      if (m_responseCode / 100 != 2) {
        if (m_nntpServer) m_nntpServer->SetSupportsExtensions(PR_FALSE);
        m_nextState = SEND_FIRST_NNTP_COMMAND;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      while (ReadAnswerLine(aStream, text, end, rv)) {
        if (end) {
          if (m_nntpServer) m_nntpServer->SetSupportsExtensions(PR_TRUE);
          m_nextState = SEND_LIST_SEARCHES;
          ClearFlag(NNTP_PAUSE_FOR_READ);
          return NS_OK;
        }
        if (m_nntpServer) m_nntpServer->AddExtension(text.c_str());
      }
      return rv;
    case SEND_LIST_SEARCHES:
      if (!HasExtension("SEARCH")) {
        m_nextState = NNTP_GET_PROPERTIES;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      return SendCommand(NS_LITERAL_CSTRING("LIST SEARCHES"), SEND_LIST_SEARCHES_RESPONSE);
    case SEND_LIST_SEARCHES_RESPONSE:
    case NNTP_LIST_SEARCH_HEADERS_RESPONSE:
    case NNTP_GET_PROPERTIES_RESPONSE:
      while (ReadAnswerLine(aStream, text, end, rv)) {
        if (end) {
          // The follower depends on the current state, which chains the lists: searches, search
          // headers, properties, then subscriptions.
          m_nextState = m_nextState == SEND_LIST_SEARCHES_RESPONSE      ? NNTP_LIST_SEARCH_HEADERS
                        : m_nextState == NNTP_LIST_SEARCH_HEADERS_RESPONSE ? NNTP_GET_PROPERTIES
                                                                           : SEND_LIST_SUBSCRIPTIONS;
          ClearFlag(NNTP_PAUSE_FOR_READ);
          return NS_OK;
        }
        // Without a server object the lines are still read up to the dot, so the connection stays
        // in step with the answer.
        if (!m_nntpServer) continue;
        if (m_nextState == SEND_LIST_SEARCHES_RESPONSE) {
          m_nntpServer->AddSearchableGroup(NS_ConvertUTF8toUTF16(text.c_str()));
        } else if (m_nextState == NNTP_LIST_SEARCH_HEADERS_RESPONSE) {
          m_nntpServer->AddSearchableHeader(text.c_str());
        } else {
          // Splits at the first blank: "A b c" gives the name "A" and the value "b c". A line
          // without a blank gives an empty value.
          size_t blank = text.find(' ');
          std::string name = text.substr(0, blank);
          std::string value = blank == std::string::npos ? std::string() : text.substr(blank + 1);
          m_nntpServer->AddPropertyForGet(name.c_str(), value.c_str());
        }
      }
      return rv;
    case NNTP_LIST_SEARCH_HEADERS:
      return SendCommand(NS_LITERAL_CSTRING("LIST SRCHFIELDS"), NNTP_LIST_SEARCH_HEADERS_RESPONSE);
    case NNTP_GET_PROPERTIES:
      if (!HasExtension("SETGET")) {
        m_nextState = SEND_LIST_SUBSCRIPTIONS;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      return SendCommand(NS_LITERAL_CSTRING("GET"), NNTP_GET_PROPERTIES_RESPONSE);
    case SEND_LIST_SUBSCRIPTIONS_RESPONSE:
    case NNTP_SEARCH_RESULTS:
      while (ReadAnswerLine(aStream, text, end, rv)) {
        if (!end) continue;
        m_nextState = m_nextState == NNTP_SEARCH_RESULTS ? NEWS_DONE : SEND_FIRST_NNTP_COMMAND;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      return rv;
    case NNTP_CHECK_FOR_MESSAGE:
      m_nextState = NEWS_ERROR;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      if (m_responseCode >= 220 && m_responseCode <= 223) return NS_OK;
      Fail(NS_ERROR_FAILURE);
      return NS_OK;
    case NEWS_NEWS_RC_POST:
    case NNTP_SEARCH:
      // Entered by no transition; left at once rather than spun on.
      Fail(NS_ERROR_UNEXPECTED);
      m_nextState = NEWS_ERROR;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      return NS_OK;
    case NNTP_SEARCH_RESPONSE:
      m_nextState = m_responseCode / 100 == 2 ? NNTP_SEARCH_RESULTS : NEWS_DONE;
      ClearFlag(NNTP_PAUSE_FOR_READ);
      return NS_OK;
    case NNTP_LIST_PRETTY_NAMES: {
      nsCString command("LIST PRETTYNAMES ");
      command.Append(folderName);
      NNTP_LOG(("(%p) %s", this, command.get()));
      return SendCommand(command, NNTP_LIST_PRETTY_NAMES_RESPONSE);
    }
    case NNTP_LIST_PRETTY_NAMES_RESPONSE:
      if (m_responseCode != 215) {
        m_nextState = DISPLAY_NEWSGROUPS;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      while (ReadAnswerLine(aStream, text, end, rv)) {
        if (!end) {
          NNTP_LOG(("(%p) Receiving: %s", this, EscapeForLog(nsCString(text.c_str())).get()));
          continue;
        }
        m_nextState = DISPLAY_NEWSGROUPS;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      return rv;
    case NNTP_LIST_XACTIVE_RESPONSE: {
      nsCString command("LIST XACTIVE ");
      command.Append(folderName);
      return SendCommand(command, NNTP_LIST_XACTIVE);
    }
    case NNTP_LIST_XACTIVE:
      if (m_responseCode != 215) {
        m_nextState = DISPLAY_NEWSGROUPS;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      while (ReadAnswerLine(aStream, text, end, rv)) {
        if (!end) {
          std::string name = text.substr(0, text.find_first_of(" \t"));
          NNTP_LOG(("(%p) got xactive for %s of %s", this, EscapeForLog(nsCString(name.c_str())).get(),
                    EscapeForLog(nsCString(text.c_str())).get()));
          continue;
        }
        m_nextState = HasExtension("LISTPNAME") ? NNTP_LIST_PRETTY_NAMES : DISPLAY_NEWSGROUPS;
        ClearFlag(NNTP_PAUSE_FOR_READ);
        return NS_OK;
      }
      return rv;
    default:
      return NS_ERROR_UNEXPECTED;
  }
}

// ---------------------------------------------------------------- XPAT

nsresult nsNNTPProtocol::XPATSend() {
  // Entered first with the answer to GROUP and later from XPATResponse, which stores 211 itself so
  // that this test passes again.
  if (m_nextStateAfterResponse == NNTP_XPAT_SEND && m_responseCode != 211) {
    // The group was not selected: searching would search another one.
    AlertResponse();
    Fail(NS_ERROR_FAILURE);
    m_nextState = m_responseCode / 100 == 4 ? NEWS_ERROR : NNTP_ERROR;
    return NS_OK;
  }
  std::string_view data(m_commandSpecificData.BeginReading(), m_commandSpecificData.Length());
  // The commands follow one another, each behind a '/'. With A and B as commands in "?q/A/B", the
  // first call finds the slash at 2, sends A and moves the cursor to 4. The second sends B and
  // sets the cursor to npos, and the third finds nothing left and ends the search.
  size_t start = m_searchCursor == std::string::npos ? std::string::npos : data.find('/', m_searchCursor);
  if (start == std::string::npos) {
    m_nextState = NEWS_DONE;
    return NS_OK;
  }
  size_t end = data.find('/', start + 1);
  std::string_view piece = data.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1);
  // The order matters: the text is cut at '/' first, then %-escapes are undone and backslash
  // escapes last. A slash that was escaped therefore stays inside its pattern.
  nsCString command = UnescapeSearch(Unescaped(nsCString(piece.data(), uint32_t(piece.size()))));
  // Only the search adapter's own commands: "XPAT header range pattern".
  if (!StartsWith(command, "XPAT ") || !IsWireSafe(command, false)) {
    Fail(NS_ERROR_INVALID_ARG);
    return NS_ERROR_INVALID_ARG;
  }
  m_searchCursor = end;
  m_xpatSeen.clear();
  m_nextStateAfterResponse = NNTP_XPAT_RESPONSE;
  return SendCommand(command, NNTP_XPAT_RESPONSE);
}

nsresult nsNNTPProtocol::XPATResponse(nsIInputStream* aStream) {
  // The code stays 221 while the lines arrive, so the test also passes when the loop comes back to
  // this state for more data.
  if (m_responseCode != 221) {
    AlertResponse();
    Fail(NS_ERROR_FAILURE);
    m_nextState = NNTP_ERROR;
    return nsresult(-217);
  }
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  if (!m_searchAdapter) {
    nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
    nsCOMPtr<nsIMsgSearchSession> session;
    if (mailUrl) mailUrl->GetSearchSession(getter_AddRefs(session));
    // Fetched once and kept for the remaining commands of the search. Without an adapter the lines
    // are still read, but no hits are reported.
    if (session) session->GetRunningAdapter(getter_AddRefs(m_searchAdapter));
  }
  while (!end) {
    if (!ReadAnswerLine(aStream, text, end, rv)) return rv;
    if (end) break;
    // Each line begins with an article number; a line without one, or
    // with one past 32 bits, is no hit.
    uint64_t number = 0;
    // Eleven digits are enough to show that a number is too large, and they fit easily in 64 bits.
    // If a twelfth digit follows, the character behind the eleventh is no blank, and the line is
    // skipped for that reason.
    size_t digits = 0;
    while (digits < text.size() && digits < 11 && text[digits] >= '0' && text[digits] <= '9')
      number = number * 10 + uint64_t(text[digits++] - '0');
    bool ends = digits == text.size() || text[digits] == ' ' || text[digits] == '\t';
    if (!digits || !ends || number == 0 || number >= nsMsgKey_None) {
      NNTP_LOG(("(%p) skipping an XPAT line without an article number", this));
      continue;
    }
    // Once per command: AND counts the commands a number matched.
    if (m_searchAdapter && m_xpatSeen.insert(nsMsgKey(number)).second) m_searchAdapter->AddHit(nsMsgKey(number));
  }
  m_nextStateAfterResponse = NNTP_XPAT_SEND;
  m_responseCode = 211;
  m_nextState = NNTP_XPAT_SEND;
  ClearFlag(NNTP_PAUSE_FOR_READ);
  return NS_OK;
}

// ------------------------------------------------------ header download

nsresult nsNNTPProtocol::XoverBegin() {
  // m_responseText still holds the answer to GROUP, as nothing has been sent since, and the
  // article range is taken from it. The group is recorded as current first and forgotten again if
  // that answer cannot be read.
  if (!m_newsFolder) return nsresult(-1);
  m_newsFolder->GetAsciiName(m_currentGroup);
  NNTP_LOG(("(%p) SetCurrentGroup to %s", this, m_currentGroup.get()));
  SetFlag(NNTP_SOME_PROTOCOL_SUCCEEDED);
  uint32_t count = 0, first = 0, last = 0;
  // A GROUP answer that does not parse ends the URL.
  if (!ParseGroupCounts(m_responseText, count, first, last) || first > 0x7FFFFFFF || last > 0x7FFFFFFF ||
      count > 0x7FFFFFFF) {
    m_currentGroup.Truncate();
    return nsresult(-1);
  }
  // The tests above keep the numbers within a signed 32-bit value, so the casts do not change
  // them.
  m_firstPossibleArticle = int32_t(first);
  m_lastPossibleArticle = int32_t(last);
  nsresult rv;
  m_newsgroupList = do_CreateInstance(NS_NNTPNEWSGROUPLIST_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !m_newsgroupList) return nsresult(-1);
  rv = m_newsgroupList->Initialize(m_runningURL, m_newsFolder);
  if (NS_FAILED(rv)) return nsresult(-1);
  m_newsFolder->UpdateSummaryFromNNTPInfo(m_firstPossibleArticle, m_lastPossibleArticle, int32_t(count));
  m_numArticlesLoaded = 0;
  // A limit of zero or less counts as no limit, and a very large number is used for it.
  m_numArticlesWanted = m_maxArticles > 0 ? m_maxArticles : 0x40000000;
  m_nextState = NNTP_FIGURE_NEXT_CHUNK;
  ClearFlag(NNTP_PAUSE_FOR_READ);
  return NS_OK;
}

// Entered before the first chunk and again after each one. The chunk just finished is added to the
// known articles, then the list is asked for a new range, until enough headers are loaded or no
// range is left. With 500 wanted and 200 loaded, 300 is passed as the number still to get.
nsresult nsNNTPProtocol::FigureNextChunk() {
  nsresult rv;
  if (m_firstArticle > 0) {
    NNTP_LOG(("(%p) add to known articles:  %d - %d", this, m_firstArticle, m_lastArticle));
    if (m_newsgroupList) {
      rv = m_newsgroupList->AddToKnownArticles(m_firstArticle, m_lastArticle);
      if (NS_FAILED(rv)) return rv;
    }
  }
  if (m_numArticlesLoaded >= m_numArticlesWanted) {
    m_nextState = NEWS_PROCESS_XOVER;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  if (!m_newsgroupList) return nsresult(-1);
  PRBool getOld = PR_FALSE;
  m_runningURL->GetGetOldMessages(&getOld);
  rv = m_newsgroupList->SetGetOldMessages(getOld);
  if (NS_FAILED(rv)) return rv;
  int32_t status = 0;
  rv = m_newsgroupList->GetRangeOfArtsToDownload(m_msgWindow, m_firstPossibleArticle, m_lastPossibleArticle,
                                                 m_numArticlesWanted - m_numArticlesLoaded, &m_firstArticle,
                                                 &m_lastArticle, &status);
  if (NS_FAILED(rv)) return rv;
  // A range that is empty or reversed means nothing more is to be fetched, and the headers read so
  // far are finished.
  if (m_firstArticle <= 0 || m_firstArticle > m_lastArticle) {
    m_nextState = NEWS_PROCESS_XOVER;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  NNTP_LOG(("(%p) Chunk will be (%d-%d)", this, m_firstArticle, m_lastArticle));
  // Start for ReadHeaders, in case this chunk is fetched with HEAD, either now or after XOVER has
  // been refused.
  m_articleNumber = m_firstArticle;
  rv = m_newsgroupList->InitXOVER(m_firstArticle, m_lastArticle);
  if (NS_FAILED(rv)) return rv;
  ClearFlag(NNTP_PAUSE_FOR_READ);
  m_nextState = TestFlag(NNTP_NO_XOVER_SUPPORT) ? NNTP_READ_GROUP : NNTP_XOVER_SEND;
  return NS_OK;
}

nsresult nsNNTPProtocol::XoverSend() {
  nsCString command("XOVER ");
  command.AppendInt(m_firstArticle);
  command.Append('-');
  command.AppendInt(m_lastArticle);
  return SendCommand(command, NNTP_XOVER_RESPONSE);
}

// With an answer other than 224 this chunk and those after it are read with HEAD. m_articleNumber
// still stands at the start of the chunk, so no article of it is left out.
nsresult nsNNTPProtocol::XoverResponse() {
  if (m_responseCode == 224) {
    m_nextState = NNTP_XOVER;
  } else {
    // No XOVER on this connection: headers one article at a time.
    SetFlag(NNTP_NO_XOVER_SUPPORT);
    m_nextState = NNTP_READ_GROUP;
  }
  return NS_OK;
}

// Passes one overview line per call to the list and stays in this state until the closing dot. The
// lines are counted, and FigureNextChunk compares that count with the number wanted.
nsresult nsNNTPProtocol::ReadXover(nsIInputStream* aStream) {
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  if (!ReadAnswerLine(aStream, text, end, rv)) return rv;
  if (end) {
    m_nextState = NNTP_FIGURE_NEXT_CHUNK;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  uint32_t status = 0;
  if (!m_newsgroupList) return nsresult(-1);
  rv = m_newsgroupList->ProcessXOVERLINE(text.c_str(), &status);
  ++m_numArticlesLoaded;
  return NS_FAILED(rv) ? nsresult(-1) : NS_OK;
}

// Asks for the headers of one article at a time. The number moves on while the command is built,
// so an article the server does not have is passed over. For 10 to 12 it sends HEAD 10, 11 and 12
// and, at 13, returns to FigureNextChunk.
nsresult nsNNTPProtocol::ReadHeaders() {
  if (m_articleNumber > m_lastArticle) {
    m_nextState = NNTP_FIGURE_NEXT_CHUNK;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  nsCString command("HEAD ");
  command.AppendInt(m_articleNumber++);
  return SendCommand(command, NNTP_READ_GROUP_RESPONSE);
}

nsresult nsNNTPProtocol::ReadHeadersResponse() {
  if (m_responseCode == 221) {
    m_key = nsMsgKey_None;
    // The status text, which begins with the article number, goes to the list ahead of the header
    // lines.
    if (m_newsgroupList) m_newsgroupList->ProcessNonXOVER(m_responseText.get());
    m_nextState = NNTP_READ_GROUP_BODY;
  } else {
    // A refused HEAD does not end the URL; the next article is asked for.
    NNTP_LOG(("(%p) %s", this, "Bad group header found!"));
    m_nextState = NNTP_READ_GROUP;
  }
  return NS_OK;
}

nsresult nsNNTPProtocol::ReadHeadersBody(nsIInputStream* aStream) {
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  if (!ReadAnswerLine(aStream, text, end, rv)) return rv;
  NNTP_LOG(("(%p) read_group_body: got line: %s|", this, EscapeForLog(nsCString(text.c_str())).get()));
  // The end of the headers is passed on as ".", so the list learns that this article is complete.
  nsresult listed = m_newsgroupList ? m_newsgroupList->ProcessNonXOVER(end ? "." : text.c_str()) : NS_ERROR_FAILURE;
  if (end) {
    m_nextState = NNTP_READ_GROUP;
    ClearFlag(NNTP_PAUSE_FOR_READ);
  }
  return NS_FAILED(listed) ? nsresult(1) : NS_OK;
}

// Reached when no further chunk is due. The list is finished and released here, so
// CleanupAfterRunningUrl does not finish it a second time.
nsresult nsNNTPProtocol::ProcessXover() {
  if (!m_newsgroupList) return nsresult(-1);
  int32_t status = 0;
  m_newsgroupList->FinishXOVERLINE(0, &status);
  m_newsgroupList = nullptr;
  if (status < 0) return nsresult(status);
  m_nextState = NEWS_DONE;
  return NS_OK;
}

// ------------------------------------------------------ the newsrc pass

nsresult nsNNTPProtocol::DisplayNewsRC() {
  // Asks for the counts of one group per call. DisplayNewsRCResponse returns to this state, so the
  // pass goes on until the server object has no group left to give.
  if (!m_nntpServer) return nsresult(-1);
  nsresult rv;
  if (!TestFlag(NNTP_NEWSRC_PERFORMED)) {
    SetFlag(NNTP_NEWSRC_PERFORMED);
    rv = m_nntpServer->StartGroupCountsUpdate(&m_newsRCListCount);
    if (NS_FAILED(rv)) {
      ClearFlag(NNTP_NEWSRC_PERFORMED);
      return nsresult(-1);
    }
    // After a login the pass resumes at the group that was refused.
    for (int32_t i = 0; i < m_RCIndexToResumeAfterAuthRequest; ++i) {
      nsCOMPtr<nsIMsgNewsFolder> skipped;
      // The group itself is not used. The call is made to move the server object past it, so that
      // the request below gets the group whose GROUP was refused.
      m_nntpServer->GetFirstGroupNeedingCounts(getter_AddRefs(skipped));
    }
    m_newsRCListIndex = m_RCIndexToResumeAfterAuthRequest;
    m_RCIndexToResumeAfterAuthRequest = 0;
  }
  nsCOMPtr<nsIMsgNewsFolder> group;
  rv = m_nntpServer->GetFirstGroupNeedingCounts(getter_AddRefs(group));
  if (NS_FAILED(rv)) {
    ClearFlag(NNTP_NEWSRC_PERFORMED);
    return nsresult(-1);
  }
  if (!group) {
    ClearFlag(NNTP_NEWSRC_PERFORMED);
    m_nextState = NEWS_DONE;
    m_newsRCListCount = 0;
    return NS_OK;
  }
  m_newsFolder = group;
  nsCString name;
  m_newsFolder->GetAsciiName(name);
  if (name.IsEmpty()) return nsresult(-1);
  ++m_newsRCListIndex;
  nsCString command("GROUP ");
  command.Append(name);
  return SendCommand(command, NEWS_DISPLAY_NEWS_RC_RESPONSE);
}

// A group that cannot be read is reported with counts of zero and the pass goes on, so one bad
// group does not end it. The current group is then cleared, because what the server has selected
// is not known.
nsresult nsNNTPProtocol::DisplayNewsRCResponse() {
  uint32_t count = 0, first = 0, last = 0;
  if (m_responseCode == 211 && ParseGroupCounts(m_responseText, count, first, last) && first <= 0x7FFFFFFF &&
      last <= 0x7FFFFFFF && count <= 0x7FFFFFFF) {
    if (m_newsFolder) m_newsFolder->GetAsciiName(m_currentGroup);
    if (m_nntpServer && m_newsFolder)
      m_nntpServer->DisplaySubscribedGroup(m_newsFolder, int32_t(first), int32_t(last), int32_t(count));
  } else {
    if (m_responseCode == 411 && m_nntpServer && m_newsFolder) {
      nsCString name;
      m_newsFolder->GetAsciiName(name);
      m_nntpServer->GroupNotFound(m_msgWindow, NS_ConvertUTF8toUTF16(name), PR_FALSE);
      NNTP_LOG(("(%p) NO_GROUP, so unset m_currentGroup", this));
    }
    if (m_nntpServer && m_newsFolder) m_nntpServer->DisplaySubscribedGroup(m_newsFolder, 0, 0, 0);
    NNTP_LOG(("(%p) error, so unset m_currentGroup", this));
    m_currentGroup.Truncate();
  }
  m_nextState = NEWS_DISPLAY_NEWS_RC;
  return NS_OK;
}

// ------------------------------------------------------- list of ids

nsresult nsNNTPProtocol::ListGroup() {
  nsCString name;
  if (m_newsFolder) m_newsFolder->GetAsciiName(name);
  if (name.IsEmpty()) return nsresult(-1);
  nsresult rv;
  // Made before the command is sent, so a failure here leaves no answer on the connection waiting
  // to be read.
  m_articleList = do_CreateInstance(NS_NNTPARTICLELIST_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !m_articleList) return nsresult(-1);
  rv = m_articleList->Initialize(m_newsFolder);
  if (NS_FAILED(rv)) return rv;
  nsCString command("listgroup ");
  command.Append(name);
  return SendCommand(command, NNTP_LIST_GROUP_RESPONSE);
}

// Takes one article number per call. An answer other than 211 ends the URL as done, and the list
// is later released without being finished.
nsresult nsNNTPProtocol::ListGroupResponse(nsIInputStream* aStream) {
  if (m_responseCode != 211) {
    m_nextState = NEWS_DONE;
    return NS_OK;
  }
  std::string text;
  bool end = false;
  nsresult rv = NS_OK;
  if (!ReadAnswerLine(aStream, text, end, rv)) return rv;
  if (end) {
    // After a number out of order m_articleList is already null, so a malformed list is not
    // finished even though its closing dot arrived.
    if (m_articleList) m_articleList->FinishAddingArticleKeys();
    m_articleList = nullptr;
    m_nextState = NEWS_DONE;
    ClearFlag(NNTP_PAUSE_FOR_READ);
    return NS_OK;
  }
  // Each line begins with an article number; anything else is skipped.
  uint64_t key = 0;
  size_t i = 0;
  // Stops as soon as the value reaches nsMsgKey_None, so the 64-bit value cannot overflow. The
  // test below then skips the line.
  while (i < text.size() && text[i] >= '0' && text[i] <= '9' && key < nsMsgKey_None)
    key = key * 10 + uint64_t(text[i++] - '0');
  if (i > 0 && key < nsMsgKey_None && m_articleList && NS_FAILED(m_articleList->AddArticleKey(nsMsgKey(key)))) {
    // Not above the number before it: the list is malformed and the
    // summary keeps what it has not yet matched.
    NNTP_LOG(("(%p) listgroup numbers out of order", this));
    // The remaining lines are still read up to the dot, which keeps the connection in step, but
    // nothing more is added.
    m_articleList = nullptr;
  }
  return NS_OK;
}

// ------------------------------------------------------------- the end

nsresult nsNNTPProtocol::NewsDone() {
  // m_urlStatus is left alone, so the URL ends with NS_OK unless a handler has recorded a failure.
  m_nextState = NEWS_FREE;
  return NS_OK;
}

nsresult nsNNTPProtocol::PostDone() {
  NNTP_LOG(("(%p) %s", this, "NEWS_POST_DONE"));
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  if (mailUrl) mailUrl->SetUrlState(PR_FALSE, NS_OK);
  m_nextState = NEWS_FREE;
  return NS_OK;
}

// Ends the URL with an error but keeps the connection. When a handler has already recorded a
// status, Fail changes nothing and that earlier status is reported.
nsresult nsNNTPProtocol::NewsError() {
  NNTP_LOG(("(%p) %s", this, "NEWS_ERROR"));
  nsresult status = m_responseCode == 423 || m_responseCode == 430 ? NS_ERROR_NNTP_ARTICLE_NOT_FOUND
                                                                    : NS_ERROR_FAILURE;
  Fail(status);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  if (mailUrl) mailUrl->SetUrlState(PR_FALSE, m_urlStatus);
  m_nextState = NEWS_FREE;
  return NS_OK;
}

// Ends the URL and closes the connection, except after 423 or 430, where just the article is
// missing and the connection can go on. A download in progress is reported as failed first, while
// the folder is still set.
nsresult nsNNTPProtocol::NntpError() {
  FinishMemCacheEntry(false);
  if (m_readingArticle && m_newsFolder && m_key != nsMsgKey_None)
    m_newsFolder->NotifyDownloadEnded(m_key, NS_ERROR_FAILURE);
  m_readingArticle = false;
  if (NS_SUCCEEDED(m_urlStatus)) m_urlStatus = NS_ERROR_FAILURE;
  if (m_responseCode == 423 || m_responseCode == 430) return NewsFree();
  return CloseConnection();
}

// The time is taken before the cleanup, which marks the connection as no longer busy.
nsresult nsNNTPProtocol::NewsFree() {
  m_lastActiveTime = TW_Now();
  return CleanupAfterRunningUrl();
}

// The common end of a URL. m_cleanedUp is set before a callback is made, so a call that leads back
// here, for example through CloseSocket, does nothing. The listener is told first, and the folder,
// the URL and the listener itself are released after that.
nsresult nsNNTPProtocol::CleanupAfterRunningUrl() {
  if (m_cleanedUp) return NS_OK;
  m_cleanedUp = true;
  NNTP_LOG(("(%p) CleanupAfterRunningUrl()", this));
  nsresult status = m_urlStatus;
  if (m_channelListener) m_channelListener->OnStopRequest(this, m_channelContext, status);
  if (m_loadGroup) m_loadGroup->RemoveRequest(static_cast<nsIRequest*>(this), nullptr, status);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(m_runningURL);
  // ReadArticle closes the stream when an article is complete, so one that is still open means the
  // copy is unfinished, and it is dropped.
  if (m_cacheOut) FinishMemCacheEntry(false);
  if (mailUrl) {
    mailUrl->SetUrlState(PR_FALSE, status);
    mailUrl->SetMemCacheEntry(nullptr);
  }
  // A cancel that ended any other way (the article gone, the connection
  // lost) failed too: the folder hears it once either way.
  if (m_typeWanted == kNntpCancel && NS_FAILED(status)) EndCancel(false);
  // Reset so that the next cancel on this connection can report its own outcome.
  m_cancelEnded = false;
  m_responseText.Truncate();
  m_path.Truncate();
  m_cancelFromHdr.Truncate();
  m_cancelNewsgroups.Truncate();
  m_cancelDistribution.Truncate();
  m_cancelID.Truncate();
  m_messageID.Truncate();
  m_commandSpecificData.Truncate();
  m_articleData.clear();
  // A list that is still here was not finished by ProcessXover. It is closed with -1 if the URL
  // failed and with 0 otherwise.
  if (m_newsgroupList) {
    int32_t ignored = 0;
    m_newsgroupList->FinishXOVERLINE(NS_FAILED(status) ? -1 : 0, &ignored);
    m_newsgroupList = nullptr;
  }
  // A list cut short is no list: only its final "." finishes it, else
  // every article not yet listed would be removed.
  m_articleList = nullptr;
  m_searchAdapter = nullptr;
  m_newsFolder = nullptr;
  m_channelListener = nullptr;
  m_channelContext = nullptr;
  mProgressEventSink = nullptr;
  m_runningURL = nullptr;
  m_loadGroup = nullptr;
  nsCOMPtr<nsISocketTransport> socket = do_QueryInterface(m_transport);
  if (socket) socket->SetTimeout(nsISocketTransport::TIMEOUT_READ_WRITE, 0xFFFFFFFF);
  // Done last: a connection that is not busy may be given the next URL, and by then the fields of
  // this one must be cleared.
  SetIsBusy(PR_FALSE);
  return NS_OK;
}

// m_nntpServer is cleared before RemoveConnection, so CloseSocket below finds it null and does not
// remove the connection again; the local pointer keeps the server object alive during the call.
// m_newsFolder is cleared after CloseSocket, because the cleanup in there may still need it for
// EndCancel.
NS_IMETHODIMP nsNNTPProtocol::CloseConnection() {
  NNTP_LOG(("(%p) ClosingConnection", this));
  if (m_outputStream) SendData(nullptr, "QUIT\r\n");
  nsCOMPtr<nsINntpIncomingServer> server = m_nntpServer;
  m_nntpServer = nullptr;
  if (server) server->RemoveConnection(this);
  CloseSocket();
  m_newsFolder = nullptr;
  m_key = nsMsgKey_None;
  return NS_OK;
}

// Can be called without CloseConnection, so it leaves the server object itself if that has not
// been done. The cleanup runs before the base closes the socket, since it still sets a timeout on
// the transport.
nsresult nsNNTPProtocol::CloseSocket() {
  NNTP_LOG(("(%p) ClosingSocket()", this));
  nsCOMPtr<nsINntpIncomingServer> server = m_nntpServer;
  m_nntpServer = nullptr;
  if (server) server->RemoveConnection(this);
  CleanupAfterRunningUrl();
  m_socketIsOpen = false;
  return nsMsgProtocol::CloseSocket();
}

NS_IMETHODIMP nsNNTPProtocol::OnStopRequest(nsIRequest* aRequest, nsISupports* aContext, nsresult aStatus) {
  // The connection ended. A URL still running did not get its answer:
  // an article cut short is never kept as whole.
  if (!m_cleanedUp) {
    // A connection that ends normally in the middle of a URL is still a failure for that URL, so a
    // success status becomes NS_ERROR_NET_INTERRUPT.
    Fail(NS_FAILED(aStatus) ? aStatus : NS_ERROR_NET_INTERRUPT);
    FinishMemCacheEntry(false);
    if (m_readingArticle && m_newsFolder && m_key != nsMsgKey_None)
      m_newsFolder->NotifyDownloadEnded(m_key, m_urlStatus);
    m_readingArticle = false;
    CleanupAfterRunningUrl();
  }
  nsCOMPtr<nsINntpIncomingServer> server = m_nntpServer;
  m_nntpServer = nullptr;
  if (server) server->RemoveConnection(this);
  // The listener has had its OnStopRequest from the cleanup, and this flag keeps the base from
  // sending it again.
  mSuppressListenerNotifications = true;
  nsMsgProtocol::OnStopRequest(aRequest, aContext, NS_FAILED(aStatus) ? aStatus : m_urlStatus);
  m_socketIsOpen = false;
  return NS_OK;
}

// Records the caller's reason, or NS_BINDING_ABORTED if the caller passed a success code; the base
// gets NS_BINDING_ABORTED in both cases. The loop is not run here. The state is set so that a
// later run goes to NntpError and not on with the work.
NS_IMETHODIMP nsNNTPProtocol::Cancel(nsresult aStatus) {
  m_nextState = NNTP_ERROR;
  Fail(NS_FAILED(aStatus) ? aStatus : NS_BINDING_ABORTED);
  return nsMsgProtocol::Cancel(NS_BINDING_ABORTED);
}
