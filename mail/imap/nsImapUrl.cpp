/*
 * Parses an IMAP URL into the fields of a command and hands them out as strings, paths and flags.
 * Setting a spec or query unescapes the path and walks it with one cursor over fields parted by
 * '>': the first is a keyword whose table row says which fields follow. A missing or unfit folder,
 * id list or search text clears the valid flag instead of failing the call, so callers have to ask
 * GetValidUrl. Folder paths are stored in canonical form and converted to the server's on request,
 * with the host's online directory. One recursive lock guards the paths, ids, copy state and
 * channel.
 */
#include "nsImapUrl.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsICacheService.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapMockChannel.h"
#include "nsIImapProtocol.h"
#include "nsIImapServerSink.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsImapHostSessionList.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"

NS_IMPL_ADDREF_INHERITED(nsImapUrl, nsMsgMailNewsUrl)
NS_IMPL_RELEASE_INHERITED(nsImapUrl, nsMsgMailNewsUrl)
NS_IMETHODIMP nsImapUrl::QueryInterface(REFNSIID aIID, void** aInstancePtr) {
  NS_ENSURE_ARG_POINTER(aInstancePtr);
  // The interfaces this class adds are tried first. Whatever doesn't match goes on to the base
  // class, whose reference count is the one used by the inherited AddRef and Release.
  if (tw::QueryInterfaceList<nsImapUrl, nsIImapUrl, nsIMsgMessageUrl, nsIMsgI18NUrl>(this, aIID, aInstancePtr) ==
      NS_OK)
    return NS_OK;
  return nsMsgMailNewsUrl::QueryInterface(aIID, aInstancePtr);
}

namespace {
using namespace nsImapActions;

char* CopyOut(const std::string& aText) {
  char* out = static_cast<char*>(NS_Alloc(aText.size() + 1));
  // The extra byte copies the terminating null that std::string keeps behind its text, so the
  // result is a complete C string.
  if (out) memcpy(out, aText.data(), aText.size() + 1);
  return out;
}

// An empty text gives an allocated "" and not null, so a caller has to release the result with
// NS_Free after every success. Null in *aResult comes only with NS_ERROR_OUT_OF_MEMORY.
nsresult CopyOut(const std::string& aText, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = CopyOut(aText);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    // The casts are needed because tolower is undefined for negative values, which a plain char
    // can hold for bytes above 0x7f.
    if (tolower(static_cast<unsigned char>(a[i])) != tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Keywords go into STORE as atoms (RFC 3501 atom-char, no resp-specials):
// blanks separate them, nothing else that could end the command.
bool IsAtomList(std::string_view aText) {
  // An empty text passes, as no character fails it, and so do several words: "$Work $Home" is
  // accepted, "a)b" is not. IsAtom narrows this to exactly one word.
  for (unsigned char c : aText) {
    if (c == ' ') continue;
    // The range test also stops a zero byte before strchr sees it; strchr would match it against
    // the terminator of its own string.
    if (c <= 0x20 || c >= 0x7f || strchr("(){%*\"\\]", c)) return false;
  }
  return true;
}

bool IsAtom(std::string_view aText) { return !aText.empty() && aText.find(' ') == std::string_view::npos && IsAtomList(aText); }

// The row of the keyword table: its action (0: the service's own) and
// the fields that follow it.
enum class Fields : uint8_t {
  kNone,
  kFolder,
  kFolderDest,             // folder, destination folder
  kFolderOptDest,          // folder, destination only when text remains
  kDest,                   // destination folder
  kFolderOptIds,           // folder, ids only when text remains
  kFolderEmptyIds,         // folder; id list set empty
  kUidFolderIds,           // UID choice, folder, ids
  kUidFolderIdsFlags,      // ... flags
  kUidFolderIdsDest,       // ... destination folder
  kUidFolderIdsBytes,      // ... byte count
  kUidFolderIdsAttribute,  // ... custom attribute
  kUidFolderCriteria,      // UID choice, folder, criteria
  kFolderIds,              // folder, ids
  kFolderUidOptIds,        // folder, UID choice, ids only when text remains
};
struct KeywordRow {
  const char* keyword;
  // With 0 the action that was set on the URL before its spec stays in force, as for "customFetch"
  // and "previewBody".
  nsImapAction action;
  Fields fields;
};
// In the order the keywords are tried.
constexpr KeywordRow kKeywords[] = {
    {"fetch", kMsgFetch, Fields::kUidFolderIds},
    {"header", kMsgHeader, Fields::kUidFolderIds},
    {"customFetch", 0, Fields::kUidFolderIdsAttribute},
    {"previewBody", 0, Fields::kUidFolderIdsBytes},
    {"deletemsg", kDeleteMsg, Fields::kUidFolderIds},
    {"uidexpunge", kUidExpunge, Fields::kFolderIds},
    {"deleteallmsgs", kDeleteAllMsgs, Fields::kFolder},
    {"addmsgflags", kAddMsgFlags, Fields::kUidFolderIdsFlags},
    {"subtractmsgflags", kSubtractMsgFlags, Fields::kUidFolderIdsFlags},
    {"setmsgflags", kSetMsgFlags, Fields::kUidFolderIdsFlags},
    {"onlinecopy", kOnlineCopy, Fields::kUidFolderIdsDest},
    {"onlinemove", kOnlineMove, Fields::kUidFolderIdsDest},
    {"onlinetoofflinecopy", kOnlineToOfflineCopy, Fields::kUidFolderIdsDest},
    {"onlinetoofflinemove", kOnlineToOfflineMove, Fields::kUidFolderIdsDest},
    {"offlinetoonlinecopy", kOfflineToOnlineMove, Fields::kDest},
    {"search", kSearch, Fields::kUidFolderCriteria},
    {"test", kTest, Fields::kNone},
    {"select", kSelectFolder, Fields::kFolderOptIds},
    {"liteselect", kLiteSelectFolder, Fields::kFolder},
    {"selectnoop", kSelectNoopFolder, Fields::kFolderEmptyIds},
    {"expunge", kExpungeFolder, Fields::kFolderEmptyIds},
    {"create", kCreateFolder, Fields::kFolder},
    {"ensureExists", kEnsureExistsFolder, Fields::kFolder},
    {"discoverchildren", kDiscoverChildrenUrl, Fields::kFolder},
    {"discoverallboxes", kDiscoverAllBoxesUrl, Fields::kNone},
    {"discoverallandsubscribedboxes", kDiscoverAllAndSubscribedBoxesUrl, Fields::kNone},
    {"delete", kDeleteFolder, Fields::kFolder},
    {"deletefolder", kDeleteFolderAndMsgs, Fields::kFolder},
    {"rename", kRenameFolder, Fields::kFolderDest},
    {"movefolderhierarchy", kMoveFolderHierarchy, Fields::kFolderOptDest},
    {"list", kLsubFolders, Fields::kDest},
    {"biff", kBiff, Fields::kFolderIds},
    {"netscape", kGetMailAccountUrl, Fields::kNone},
    {"appendmsgfromfile", kAppendMsgFromFile, Fields::kFolder},
    {"appenddraftfromfile", kAppendDraftFromFile, Fields::kFolderUidOptIds},
    {"subscribe", kSubscribe, Fields::kFolder},
    {"unsubscribe", kUnsubscribe, Fields::kFolder},
    {"refreshacl", kRefreshACL, Fields::kFolder},
    {"refreshfolderurls", kRefreshFolderUrls, Fields::kFolder},
    {"refreshallacls", kRefreshAllACLs, Fields::kNone},
    {"listfolder", kListFolder, Fields::kFolder},
    {"upgradetosubscription", kUpgradeToSubscription, Fields::kFolder},
    {"folderstatus", kFolderStatus, Fields::kFolder},
};

// The host list's online directory of a server key ("" when none known).
nsresult OnlineDirectory(const nsCString& aServerKey, std::string& aDir) {
  // Cleared before the lookup, so that a failure leaves "" and not the caller's old text.
  aDir.clear();
  nsRefPtr<nsImapHostSessionList> hosts;
  nsresult rv = nsImapHostSessionList::Get(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  char* dir = nullptr;
  rv = hosts->GetOnlineDirForHost(aServerKey.get(), &dir);
  // The list hands over an allocated string. It is copied and released here whatever rv says, so a
  // failing result can't leak it.
  if (dir) {
    aDir = dir;
    NS_Free(dir);
  }
  return rv;
}
}  // namespace

nsImapUrl::nsImapUrl() = default;
nsImapUrl::~nsImapUrl() = default;

// The length 3 is spelled out because the set ends in a null byte, at which a view built from a
// plain C string would stop.
bool nsImapUrl::HasUnsafeByte(std::string_view aText) { return aText.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos; }

// Makes aDelimiter a '/' and escapes what would then be ambiguous: a literal '/' becomes '^' and a
// literal '^' becomes "^^". With '.' as delimiter "a.b/c^d" turns into "a/b^c^^d". When the
// server's delimiter already is '/', nothing is escaped, and CanonicalToServer leaves such names
// alone in the same way.
std::string nsImapUrl::ServerToCanonical(std::string_view aServer, char aDelimiter) {
  if (aDelimiter == '/') return std::string(aServer);
  std::string out;
  out.reserve(aServer.size());
  for (char c : aServer) {
    if (c == '^') {
      out += "^^";
    } else if (c == '/') {
      out += '^';
    } else if (c == aDelimiter) {
      out += '/';
    } else {
      out += c;
    }
  }
  return out;
}

std::string nsImapUrl::CanonicalToServer(std::string_view aCanonical, char aDelimiter) {
  std::string copy(aCanonical);
  // The delimiters have to be replaced before the escapes are undone, because undoing them brings
  // back literal '/' characters that must stay. With '.' the name "a/b^c^^d" is first "a.b^c^^d"
  // and then "a.b/c^d".
  for (char& c : copy) {
    if (c == '/') c = aDelimiter;
  }
  if (aDelimiter == '/') return copy;
  std::string out;
  out.reserve(copy.size());
  for (size_t i = 0; i < copy.size(); ++i) {
    // A pair is taken whole from the left before a single '^' is considered: "^^^" reads as "^^"
    // and "^" and gives "^/", the text ServerToCanonical had escaped.
    if (copy[i] == '^' && i + 1 < copy.size() && copy[i + 1] == '^') {
      out += '^';
      ++i;
    } else if (copy[i] == '^') {
      out += '/';
    } else {
      out += copy[i];
    }
  }
  return out;
}

NS_IMETHODIMP nsImapUrl::SetSpec(const nsACString& aSpec) {
  nsresult rv = nsMsgMailNewsUrl::SetSpec(aSpec);
  if (NS_SUCCEEDED(rv)) {
    // Raised before the parse, since the parse functions only ever clear it. A malformed path
    // therefore returns NS_OK here and shows only in GetValidUrl.
    mValidUrl = true;
    rv = ParseUrl();
  }
  return rv;
}

NS_IMETHODIMP nsImapUrl::SetQuery(const nsACString& aQuery) {
  nsresult rv = nsMsgMailNewsUrl::SetQuery(aQuery);
  // The whole path is parsed again. Unlike SetSpec this doesn't raise the valid flag first, so it
  // keeps its earlier value unless the parse clears it.
  if (NS_SUCCEEDED(rv)) rv = ParseUrl();
  return rv;
}

NS_IMETHODIMP nsImapUrl::Clone(nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsRefPtr<nsImapUrl> clone = new nsImapUrl();
  // Has to be copied before SetSpec: the parse of a keyword with no action of its own, or of one
  // that isn't in the table, depends on the action already set. A keyword with its own action
  // simply replaces this one.
  clone->mImapAction = mImapAction;
  clone->mExternalLinkUrl = mExternalLinkUrl;
  nsCString spec;
  nsresult rv = GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  rv = clone->SetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  // A URI given through SetUri isn't part of the spec, so the parse can't restore it. The sinks,
  // folder, copy state and channel aren't carried over by this method; a user of the clone has to
  // set them.
  clone->mURI = mURI;
  *aResult = static_cast<nsIMsgMailNewsUrl*>(clone.forget().take());
  return NS_OK;
}

nsresult nsImapUrl::ParseUrl() {
  nsCString user;
  GetUsername(user);
  mUserName = NS_UnescapeURL(user);
  nsCString path;
  nsresult rv = GetPath(path);
  // Decoded once: a "%25" stays a literal "%" in every field.
  std::string decoded = NS_UnescapeURL(path);
  if (NS_SUCCEEDED(rv) && !decoded.empty()) {
    // Only one leading '/' goes, the one that starts the path. "/select>/INBOX" becomes
    // "select>/INBOX", where the second '/' must survive because it is the delimiter character of
    // the folder field.
    mPathRest = decoded.substr(decoded[0] == '/' ? 1 : 0);
    mCursor = 0;
    ParseImapPart();
  }
  // NS_OK is returned even when there was no path to read; the fields of an earlier parse are then
  // left as they were.
  return NS_OK;
}

// Takes the text up to the next '>' and moves the cursor behind it. Leading separators are
// skipped, so "select>>/INBOX" yields "select" and "/INBOX", and an empty field can't be told from
// none. ParseCustomKeywords needs that difference and looks at the cursor itself. False means that
// no text was left.
bool nsImapUrl::NextField(std::string& aField) {
  aField.clear();
  while (mCursor < mPathRest.size() && mPathRest[mCursor] == '>') ++mCursor;
  if (mCursor >= mPathRest.size()) return false;
  size_t end = mPathRest.find('>', mCursor);
  if (end == std::string::npos) end = mPathRest.size();
  aField = mPathRest.substr(mCursor, end - mCursor);
  // The separator behind the field is taken with it.
  mCursor = end < mPathRest.size() ? end + 1 : end;
  return !aField.empty();
}

// Reads a field made of one delimiter character and the canonical path: ".INBOX/Work" gives the
// delimiter '.' and the path "INBOX/Work". NextField never succeeds with an empty field, so
// field[0] exists; a field of just the delimiter gives an empty path. When the field is missing,
// aPath keeps its old text and only the valid flag changes.
void nsImapUrl::ParseFolderPath(std::string& aPath) {
  std::string field;
  if (!NextField(field)) {
    mValidUrl = false;
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(mLock);
  char delimiter = field[0];
  aPath = field.substr(1);
  // The address tells which member the caller passed in, and with it which of the two flags to
  // set. A copy of the member passed instead would set neither.
  if (&aPath == &mSourceCanonicalFolderPathSubString) mHaveSourcePath = true;
  if (&aPath == &mDestinationCanonicalFolderPathSubString) mHaveDestPath = true;
  // '^' stands for an unknown delimiter and must not replace one that is already known. In a URL
  // with two folders the later known delimiter wins.
  if (delimiter != '^') SetOnlineSubDirSeparator(delimiter);
  // A line break or null byte in the path could end the command line early. The path is stored all
  // the same, so the valid flag has to be checked before it is used.
  if (HasUnsafeByte(aPath)) mValidUrl = false;
}

void nsImapUrl::ParseUidChoice() {
  std::string field;
  if (!NextField(field)) {
    mValidUrl = false;
    return;
  }
  // The comparison minds case: any other text, even "uid", makes the ids sequence numbers.
  mIdsAreUids = field == "UID";
}

// Reads the id list together with any MIME options behind it, as in "12?header=only". The field is
// stored whole; CreateListOfMessageIdsString and GetImapPartToFetch later cut out the portion they
// need. aSigned allows one '-' or '+' in front, which is left out of the check but kept in the
// stored text.
void nsImapUrl::ParseListOfMessageIds(bool aSigned) {
  std::string field;
  if (!NextField(field)) {
    mValidUrl = false;
    return;
  }
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mListOfMessageIds = field;
  mHaveIds = true;
  // The ids go into FETCH and STORE: only a sequence set may stand before
  // the MIME options.
  size_t options = field.find_first_of("?&;/");
  // Without options find_first_of gives npos and the whole field is checked. For
  // "12:15,20/;section=2" the set is "12:15,20".
  std::string_view set = std::string_view(field).substr(0, options);
  if (aSigned && !set.empty() && (set[0] == '-' || set[0] == '+')) set.remove_prefix(1);
  if (HasUnsafeByte(field) || !IsSequenceSet(set)) mValidUrl = false;
  mMimePartSelectorDetected = field.find("&part=") != std::string::npos || field.find("?part=") != std::string::npos;
  // Only ever raised here: a value that is already true, set by a caller or an earlier parse,
  // isn't taken back by a list without these options.
  if (!mFetchPartsOnDemand) {
    mFetchPartsOnDemand =
        field.find("?header=quotebody") != std::string::npos || field.find("?header=only") != std::string::npos;
  }
  // Replaces the action that ParseImapPart has just taken from the keyword row. The row's action
  // must therefore be stored before the fields are read, or "fetch" would overwrite the peek.
  if (field.find("?header=filter") != std::string::npos) mImapAction = kMsgFetchPeek;
}

// A missing field means no flags and leaves the URL valid. The number is decimal and only its low
// 16 bits are kept: 65537 gives 1.
void nsImapUrl::ParseMsgFlags() {
  std::string field;
  mFlags = 0;
  if (!NextField(field)) return;
  uint32_t value = uint32_t(strtoul(field.c_str(), nullptr, 10));
  mFlags = uint16_t(value);
}

void nsImapUrl::ParseNumBytes() {
  std::string field;
  // Reset first, so that a URL without a count asks for 0 bytes instead of the count of an earlier
  // parse. A missing count isn't an error.
  mNumBytesToFetch = 0;
  if (!NextField(field)) return;
  mNumBytesToFetch = int32_t(strtol(field.c_str(), nullptr, 10));
}

void nsImapUrl::ParseCustomMsgFetchAttribute() {
  NextField(mCustomAttributeToFetch);
  // The attribute is optional, but if present it has to be a single atom: "FLAGS" passes, while
  // "BODY[TEXT]" fails on its ']' and "A B" on the blank.
  if (!mCustomAttributeToFetch.empty() && !IsAtom(mCustomAttributeToFetch)) mValidUrl = false;
}

void nsImapUrl::ParseSearchCriteriaString() {
  while (mCursor < mPathRest.size() && mPathRest[mCursor] == '>') ++mCursor;
  // The last field: the rest, whatever its values (and literals) hold.
  mSearchCriteriaString = mPathRest.substr(mCursor);
  mCursor = mPathRest.size();
  mHaveCriteria = !mSearchCriteriaString.empty();
  std::vector<std::string> lines;
  // The split is run only for its verdict, and the lines it fills are dropped. Empty criteria make
  // the URL invalid without it.
  if (!mHaveCriteria || !SplitSearchCommand(mSearchCriteriaString, lines)) mValidUrl = false;
}

void nsImapUrl::ParseCustomKeywords() {
  mCustomAddFlags.clear();
  mCustomSubtractFlags.clear();
  if (AtEnd()) return;
  // NextField has already consumed the one '>' behind the id list, so another '>' here means that
  // the add field is empty. After the ids "12", the text ">$Work>$Home" adds "$Work" and subtracts
  // "$Home", while ">>$Home" only subtracts. Calling NextField straight away would skip the second
  // '>' and add "$Home" instead.
  if (mPathRest[mCursor] != '>') {
    NextField(mCustomAddFlags);
    NextField(mCustomSubtractFlags);
  } else {
    NextField(mCustomSubtractFlags);
  }
  if (!IsAtomList(mCustomAddFlags) || !IsAtomList(mCustomSubtractFlags)) mValidUrl = false;
}

// Finds the row of the first field and reads the others in the order its layout gives. A field
// that fails clears the valid flag but doesn't stop the ones after it from being read, so an
// invalid URL can be partly filled.
void nsImapUrl::ParseImapPart() {
  if (!NextField(mActionKeyword)) {
    mValidUrl = false;
    return;
  }
  const KeywordRow* row = nullptr;
  for (const KeywordRow& r : kKeywords) {
    // The whole keyword is compared, so "select" doesn't match "selectnoop" and the order of the
    // rows doesn't matter for such prefixes.
    if (SameNoCase(mActionKeyword, r.keyword)) {
      row = &r;
      break;
    }
  }
  if (!row) {
    // A keyword outside the table is accepted only if one of two actions was set before the spec.
    // For a user-defined command the keyword is itself the command, hence the atom check; for
    // custom keywords its text isn't looked at.
    if (mImapAction == kUserDefinedMsgCommand) {
      mCommand = mActionKeyword;
      if (!IsAtom(mCommand)) mValidUrl = false;
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
    } else if (mImapAction == kMsgStoreCustomKeywords) {
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      ParseCustomKeywords();
    } else {
      mValidUrl = false;
    }
    return;
  }
  if (row->action) mImapAction = row->action;
  // ParseFolderPath leaves the old path in place when its field is missing. Clearing it here keeps
  // a fetch URL from being left with the folder of an earlier parse.
  if (row->action == kMsgFetch) {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mSourceCanonicalFolderPathSubString.clear();
    mHaveSourcePath = false;
  }
  // An empty list still counts as present: with mHaveIds set, CreateListOfMessageIdsString returns
  // "" and not an error.
  auto emptyIds = [&] {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    mListOfMessageIds.clear();
    mHaveIds = true;
  };
  // The order of the calls in each case is the order of the fields in the URL, as they all move
  // the same cursor; swapping two calls would read one field as the other.
  switch (row->fields) {
    case Fields::kNone:
      break;
    case Fields::kFolder:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      break;
    case Fields::kFolderDest:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseFolderPath(mDestinationCanonicalFolderPathSubString);
      break;
    case Fields::kFolderOptDest:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      // The end is tested first because ParseFolderPath treats a missing field as an error, and
      // here the destination may be absent.
      if (!AtEnd()) ParseFolderPath(mDestinationCanonicalFolderPathSubString);
      break;
    case Fields::kDest:
      ParseFolderPath(mDestinationCanonicalFolderPathSubString);
      break;
    case Fields::kFolderOptIds:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      if (!AtEnd()) {
        // The only layout that lets the list begin with a sign.
        ParseListOfMessageIds(true);
      } else {
        emptyIds();
      }
      break;
    case Fields::kFolderEmptyIds:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      emptyIds();
      break;
    case Fields::kUidFolderIds:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      break;
    case Fields::kUidFolderIdsFlags:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      ParseMsgFlags();
      break;
    case Fields::kUidFolderIdsDest:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      ParseFolderPath(mDestinationCanonicalFolderPathSubString);
      break;
    case Fields::kUidFolderIdsBytes:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      ParseNumBytes();
      break;
    case Fields::kUidFolderIdsAttribute:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      ParseCustomMsgFetchAttribute();
      break;
    case Fields::kUidFolderCriteria:
      ParseUidChoice();
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseSearchCriteriaString();
      break;
    case Fields::kFolderIds:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      ParseListOfMessageIds();
      break;
    case Fields::kFolderUidOptIds:
      ParseFolderPath(mSourceCanonicalFolderPathSubString);
      // In this layout the UID choice comes after the folder, unlike in the others that have one.
      ParseUidChoice();
      if (!AtEnd()) {
        ParseListOfMessageIds();
      } else {
        emptyIds();
      }
      break;
  }
}

// Sinks and the connection are held weakly: the URL must not keep a
// folder or a connection alive.
#define WEAK_SINK(_iface, _member, _get, _set)                          \
  NS_IMETHODIMP nsImapUrl::_get(_iface** aSink) {                       \
    NS_ENSURE_ARG_POINTER(aSink);                                       \
    *aSink = nullptr;                                                   \
    if (!_member) return NS_ERROR_NULL_POINTER;                         \
    nsCOMPtr<_iface> sink = do_QueryReferent(_member);                  \
    if (!sink) return NS_ERROR_NULL_POINTER;                            \
    sink.forget(aSink);                                                 \
    return NS_OK;                                                       \
  }                                                                     \
  NS_IMETHODIMP nsImapUrl::_set(_iface* aSink) {                        \
    nsresult rv = NS_OK;                                                \
    _member = nullptr;                                                   \
    if (aSink) _member = do_GetWeakReference(aSink, &rv);               \
    return rv;                                                          \
  }
// A sink that has gone away since reads as NS_ERROR_NULL_POINTER, just like one never set. The
// setter drops the old reference first, so an object that can't be held weakly leaves no sink and
// its error is returned.
WEAK_SINK(nsIImapMailFolderSink, mImapMailFolderSink, GetImapMailFolderSink, SetImapMailFolderSink)
WEAK_SINK(nsIImapMessageSink, mImapMessageSink, GetImapMessageSink, SetImapMessageSink)
WEAK_SINK(nsIImapServerSink, mImapServerSink, GetImapServerSink, SetImapServerSink)
#undef WEAK_SINK

NS_IMETHODIMP nsImapUrl::GetImapAction(nsImapAction* aAction) {
  NS_ENSURE_ARG_POINTER(aAction);
  *aAction = mImapAction;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetImapAction(nsImapAction aAction) {
  mImapAction = aAction;
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::GetRequiredImapState(nsImapState* aState) {
  // The answer is carried by the action's own number: bit 0x10000000 gives 1, its absence 0. The
  // value given to an action thus also decides the state it needs. A null aState is accepted and
  // ignored.
  if (aState) *aState = (mImapAction & 0x10000000) ? 1 : 0;
  return NS_OK;
}

// Cuts the part number out of the stored id list. For "12/;section=1.2&part=1.2" the marker is
// found at 3, the number starts at 3 + 9 = 12 and ends at 15, before "&part=", which gives "1.2".
// A list without a section returns NS_OK and null, so callers have to test the pointer and not
// just the result.
NS_IMETHODIMP nsImapUrl::GetImapPartToFetch(char** aPart) {
  NS_ENSURE_ARG_POINTER(aPart);
  *aPart = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  size_t at = mListOfMessageIds.find(";section=");
  if (at == std::string::npos) at = mListOfMessageIds.find("?section=");
  if (at == std::string::npos) return NS_OK;
  // Both markers, ";section=" and "?section=", are 9 characters long, so one step fits either.
  at += 9;
  size_t end = std::min(mListOfMessageIds.find("&part=", at), mListOfMessageIds.find("?part=", at));
  std::string part = mListOfMessageIds.substr(at, end == std::string::npos ? std::string::npos : end - at);
  if (part.empty()) return NS_OK;
  return CopyOut(part, aPart);
}

NS_IMETHODIMP nsImapUrl::GetCustomAttributeToFetch(char** aResult) { return CopyOut(mCustomAttributeToFetch, aResult); }
NS_IMETHODIMP nsImapUrl::GetCustomAttributeResult(char** aResult) { return CopyOut(mCustomAttributeResult, aResult); }
NS_IMETHODIMP nsImapUrl::SetCustomAttributeResult(const char* aResult) {
  // A std::string can't be assigned from a null pointer, so null is stored as empty text.
  mCustomAttributeResult = aResult ? aResult : "";
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetCommand(char** aResult) { return CopyOut(mCommand, aResult); }
NS_IMETHODIMP nsImapUrl::GetCustomCommandResult(char** aResult) { return CopyOut(mCustomCommandResult, aResult); }
NS_IMETHODIMP nsImapUrl::SetCustomCommandResult(const char* aResult) {
  mCustomCommandResult = aResult ? aResult : "";
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetCustomAddFlags(char** aResult) { return CopyOut(mCustomAddFlags, aResult); }
NS_IMETHODIMP nsImapUrl::GetCustomSubtractFlags(char** aResult) { return CopyOut(mCustomSubtractFlags, aResult); }

NS_IMETHODIMP nsImapUrl::AllocateCanonicalPath(const char* aServerPath, char aDelimiter, char** aCanonicalPath) {
  NS_ENSURE_ARG_POINTER(aCanonicalPath);
  *aCanonicalPath = nullptr;
  // '^' and 0 both stand for an unknown delimiter; the one the URL learned from its folder field
  // is used then.
  char delimiter = (aDelimiter == '^' || aDelimiter == 0) ? mDelimiter : aDelimiter;
  std::string dir;
  nsresult rv = OnlineDirectory(mServerKey, dir);
  if (NS_FAILED(rv)) return rv;
  std::string_view server(aServerPath ? aServerPath : "");
  // Cuts the online directory off the front, so that the canonical path is relative to it. With
  // '.' and the directory "home/mail", dir becomes "home.mail."; "home.mail.a.b" is cut to "a.b"
  // and converted to "a/b". A path outside the directory is converted whole.
  if (!dir.empty()) {
    if (delimiter && delimiter != '^') {
      for (char& c : dir) {
        if (c == '/') c = delimiter;
      }
      // The closing delimiter makes the match end at a folder boundary: without it the directory
      // "mail" would also cut "mailbox" down to "box".
      if (dir.back() != delimiter) dir += delimiter;
    }
    if (server.substr(0, dir.size()) == dir) server.remove_prefix(dir.size());
  }
  return CopyOut(ServerToCanonical(server, delimiter), aCanonicalPath);
}

// The reverse of AllocateCanonicalPath: the delimiters and escapes are converted first and the
// online directory is put in front afterwards, as that step compares names in the server's form.
NS_IMETHODIMP nsImapUrl::AllocateServerPath(const char* aCanonicalPath, char aDelimiter, char** aServerPath) {
  char delimiter = aDelimiter == '^' ? mDelimiter : aDelimiter;
  std::string server = CanonicalToServer(aCanonicalPath ? aCanonicalPath : "", delimiter);
  char* withDir = nullptr;
  AddOnlineDirectoryIfNecessary(server.c_str(), &withDir);
  // Null means there is nothing to add, for instance for INBOX, for a name that already has its
  // prefix or when the host list can't be had. The converted name then stands as it is.
  if (withDir) {
    server = withDir;
    NS_Free(withDir);
  }
  if (aServerPath) return CopyOut(server, aServerPath);
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::CreateServerSourceFolderPathString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  // The lock is held through the conversion because c_str() points into the member, which a parse
  // on another thread could replace. Taking mLock again further down wouldn't block, as it is
  // recursive.
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return AllocateServerPath(mSourceCanonicalFolderPathSubString.c_str(), '^', aResult);
}

NS_IMETHODIMP nsImapUrl::CreateCanonicalSourceFolderPathString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  return CopyOut(mSourceCanonicalFolderPathSubString, aResult);
}

NS_IMETHODIMP nsImapUrl::CreateServerDestinationFolderPathString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  nsresult rv = AllocateServerPath(mDestinationCanonicalFolderPathSubString.c_str(), '^', aResult);
  if (NS_SUCCEEDED(rv) && !*aResult) rv = NS_ERROR_OUT_OF_MEMORY;
  return rv;
}

// Puts the host's online directory in front of a server name that lacks it. *aResult stays null
// when the name is to be used unchanged, so null with a success code is a normal outcome and
// AllocateServerPath relies on it. The directory is looked up by the server key, which SetFolder
// fills in.
NS_IMETHODIMP nsImapUrl::AddOnlineDirectoryIfNecessary(const char* aName, char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsRefPtr<nsImapHostSessionList> hosts;
  nsresult rv = nsImapHostSessionList::Get(getter_AddRefs(hosts));
  if (NS_FAILED(rv)) return rv;
  char* dirText = nullptr;
  rv = hosts->GetOnlineDirForHost(mServerKey.get(), &dirText);
  std::string dir = dirText ? dirText : "";
  NS_Free(dirText);
  if (!aName || dir.empty()) return rv;
  std::string_view name(aName);
  nsImapHostSessionList::NamespaceInfo ns;
  bool found = false;
  hosts->GetNamespaceForMailbox(mServerKey.get(), aName, &ns, &found);
  // A mailbox outside the known namespaces borrows the delimiter and prefix of the default
  // personal one.
  if (!found) hosts->GetDefaultNamespaceOfType(mServerKey.get(), kPersonalNamespace, &ns, &found);
  // INBOX is a fixed name in IMAP, matched without regard to case, and doesn't live under a
  // directory.
  if (SameNoCase(name, "INBOX")) return rv;
  // Without a known namespace delimiter the URL's own one joins the
  // directory and the name, so "mail" and "Sent" never run together.
  char delimiter = found && ns.delimiter && ns.delimiter != '^' ? ns.delimiter : mDelimiter;
  if (delimiter && delimiter != '^') {
    for (char& c : dir) {
      if (c == '/') c = delimiter;
    }
    if (dir.back() != delimiter) dir += delimiter;
    // An empty name asks for the directory itself, which is named without the closing delimiter:
    // "mail/" becomes "mail".
    if (name.empty()) dir.pop_back();
  }
  // When the namespace has a prefix of its own, a name that begins with it is already complete.
  // With the prefix "INBOX." and the directory "mail.", "INBOX.Sent" stays and "Sent" becomes
  // "mail.Sent". Otherwise the directory itself is the prefix to look for. The comparison needs
  // dir with its delimiters already converted, as done above.
  if (found && !ns.prefix.empty() && ns.prefix != dir) {
    if (name.substr(0, ns.prefix.size()) == ns.prefix) return rv;
  } else if (name.substr(0, dir.size()) == dir) {
    return rv;
  }
  rv = CopyOut(dir + std::string(name), aResult);
  return rv;
}

NS_IMETHODIMP nsImapUrl::CreateSearchCriteriaString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Set only by a parse that found criteria, so a URL of another kind gives an error here and not
  // an empty string.
  if (!mHaveCriteria) return NS_ERROR_NULL_POINTER;
  return CopyOut(mSearchCriteriaString, aResult);
}

NS_IMETHODIMP nsImapUrl::CreateListOfMessageIdsString(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  std::lock_guard<std::recursive_mutex> guard(mLock);
  if (!mHaveIds) return NS_ERROR_NULL_POINTER;
  // Only the ids are returned: "12?header=only" and "12/;section=1.2" both give "12". If neither
  // marker is found, end is npos and substr takes the whole list.
  size_t end = std::min(mListOfMessageIds.find('?'), mListOfMessageIds.find("/;section="));
  return CopyOut(mListOfMessageIds.substr(0, end), aResult);
}

NS_IMETHODIMP nsImapUrl::MessageIdsAreUids(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mIdsAreUids;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetMsgFlags(uint16_t* aFlags) {
  NS_ENSURE_ARG_POINTER(aFlags);
  *aFlags = mFlags;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetNumBytesToFetch(int32_t* aBytes) {
  NS_ENSURE_ARG_POINTER(aBytes);
  *aBytes = mNumBytesToFetch;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetOnlineSubDirSeparator(char* aSeparator) {
  NS_ENSURE_ARG_POINTER(aSeparator);
  *aSeparator = mDelimiter;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetOnlineSubDirSeparator(char aSeparator) {
  // ParseFolderPath also calls this, so a later spec that names a known delimiter replaces a value
  // set by a caller.
  mDelimiter = aSeparator;
  return NS_OK;
}

#define BOOL_ATTR(_get, _set, _member)         \
  NS_IMETHODIMP nsImapUrl::_get(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);             \
    *aValue = _member;                         \
    return NS_OK;                              \
  }                                            \
  NS_IMETHODIMP nsImapUrl::_set(PRBool aValue) { \
    _member = aValue;                          \
    return NS_OK;                              \
  }
// These flags are read and written without mLock. Parsing changes some of them too: SetSpec raises
// the valid flag and an id list sets the MIME part flag afresh, so a value set before the spec may
// not last.
BOOL_ATTR(GetAllowContentChange, SetAllowContentChange, mAllowContentChange)
BOOL_ATTR(GetMimePartSelectorDetected, SetMimePartSelectorDetected, mMimePartSelectorDetected)
BOOL_ATTR(GetFetchPartsOnDemand, SetFetchPartsOnDemand, mFetchPartsOnDemand)
BOOL_ATTR(GetMsgLoadingFromCache, SetMsgLoadingFromCache, mMsgLoadingFromCache)
BOOL_ATTR(GetExternalLinkUrl, SetExternalLinkUrl, mExternalLinkUrl)
BOOL_ATTR(GetValidUrl, SetValidUrl, mValidUrl)
BOOL_ATTR(GetStoreOfflineOnFallback, SetStoreOfflineOnFallback, mStoreOfflineOnFallback)
BOOL_ATTR(GetRerunningUrl, SetRerunningUrl, mRerunningUrl)
#undef BOOL_ATTR

NS_IMETHODIMP nsImapUrl::GetContentModified(nsImapContentModifiedType* aModified) {
  NS_ENSURE_ARG_POINTER(aModified);
  *aModified = mContentModified;
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::SetContentModified(nsImapContentModifiedType aModified) {
  mContentModified = aModified;
  nsCOMPtr<nsICacheEntryDescriptor> entry;
  // The cache entry is optional: without one the value lives only in this object and the call
  // still succeeds.
  if (NS_SUCCEEDED(GetMemCacheEntry(getter_AddRefs(entry))) && entry) {
    // Indexed by the value itself, so the texts have to keep the order of the type's numbers: 1
    // stores "Modified View Inline". The range test below writes "" for a value outside 0 to 3 and
    // keeps it from indexing past the table.
    static const char* const kTexts[] = {"Not Modified", "Modified View Inline", "Modified View As Link",
                                         "Force Content Not Modified"};
    entry->SetMetaDataElement("ContentModified", aModified >= 0 && aModified <= 3 ? kTexts[aModified] : "");
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::GetCopyState(nsISupports** aState) {
  NS_ENSURE_ARG_POINTER(aState);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  // The reference is added while the lock is held. Otherwise a SetCopyState on another thread
  // could release the object between the read and the AddRef. Null is a valid answer, returned
  // with NS_OK.
  NS_IF_ADDREF(*aState = mCopyState);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetCopyState(nsISupports* aState) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mCopyState = aState;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetMockChannel(nsIImapMockChannel** aChannel) {
  NS_ENSURE_ARG_POINTER(aChannel);
  std::lock_guard<std::recursive_mutex> guard(mLock);
  // Referenced under the lock for the same reason as the copy state; null comes back with NS_OK
  // when no channel is set.
  NS_IF_ADDREF(*aChannel = mMockChannel);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetMockChannel(nsIImapMockChannel* aChannel) {
  std::lock_guard<std::recursive_mutex> guard(mLock);
  mMockChannel = aChannel;
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::GetImapProtocol(nsIImapProtocol** aProtocol) {
  NS_ENSURE_ARG_POINTER(aProtocol);
  *aProtocol = nullptr;
  nsCOMPtr<nsIImapProtocol> protocol = do_QueryReferent(mImapProtocol);
  // Covers both a connection that was never set and one that has since been destroyed.
  if (!protocol) return NS_ERROR_FAILURE;
  protocol.forget(aProtocol);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetImapProtocol(nsIImapProtocol* aProtocol) {
  nsresult rv = NS_OK;
  mImapProtocol = nullptr;
  if (aProtocol) mImapProtocol = do_GetWeakReference(aProtocol, &rv);
  return rv;
}

NS_IMETHODIMP nsImapUrl::GetFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  *aFolder = nullptr;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryReferent(mImapFolder);
  if (!folder) return NS_ERROR_NULL_POINTER;
  folder.forget(aFolder);
  return NS_OK;
}

NS_IMETHODIMP nsImapUrl::SetFolder(nsIMsgFolder* aFolder) {
  nsresult rv = NS_OK;
  mImapFolder = nullptr;
  if (aFolder) mImapFolder = do_GetWeakReference(aFolder, &rv);
  // The server's key is taken along because the online directory is looked up by it; path
  // conversions before SetFolder run without the folder's key. Setting a null folder keeps the
  // last key.
  if (aFolder) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(aFolder->GetServer(getter_AddRefs(server))) && server) server->GetKey(mServerKey);
  }
  return rv;
}

// Type 0 asks whether the action is a copy, 1 a move and 2 a message fetch, each covering its
// variants. An unknown type answers false with NS_OK and not an error.
NS_IMETHODIMP nsImapUrl::IsUrlType(uint32_t aType, PRBool* aResult) {
  if (!aResult) return NS_ERROR_INVALID_ARG;
  switch (aType) {
    case 0:
      *aResult = mImapAction == kOnlineCopy || mImapAction == kOnlineToOfflineCopy || mImapAction == kOfflineToOnlineCopy;
      break;
    case 1:
      *aResult = mImapAction == kOnlineMove || mImapAction == kOnlineToOfflineMove || mImapAction == kOfflineToOnlineMove;
      break;
    case 2:
      *aResult = mImapAction == kMsgFetch || mImapAction == kMsgFetchPeek;
      break;
    default:
      *aResult = PR_FALSE;
  }
  return NS_OK;
}

// A URI given through SetUri wins. Otherwise one is put together from the user name, host, source
// folder and first message id.
NS_IMETHODIMP nsImapUrl::GetUri(nsACString& aUri) {
  if (!mURI.empty()) {
    aUri.assign(mURI);
    return NS_OK;
  }
  nsCString host;
  GetHost(host);
  std::string source;
  {
    // The path is copied in a short scope, so that the lock isn't held during the host list lookup
    // in AllocateCanonicalPath.
    std::lock_guard<std::recursive_mutex> guard(mLock);
    source = mSourceCanonicalFolderPathSubString;
  }
  char* canonical = nullptr;
  nsresult rv = AllocateCanonicalPath(source.c_str(), mDelimiter, &canonical);
  if (NS_FAILED(rv)) return rv;
  nsCString folderUri("imap://");
  folderUri.Append(mUserName);
  folderUri.Append('@');
  folderUri.Append(host);
  folderUri.Append('/');
  folderUri.Append(canonical ? canonical : "");
  NS_Free(canonical);
  nsCString base;
  CreateImapBaseMessageURI(folderUri, base);
  uint32_t key = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(mLock);
    // strtoul stops at the first character that isn't a digit, so "12:15?header=only" gives the
    // key 12, the first message of the list. An empty list gives 0.
    key = uint32_t(strtoul(mListOfMessageIds.c_str(), nullptr, 10));
  }
  return BuildImapMessageURI(base, key, aUri);
}

NS_IMETHODIMP nsImapUrl::SetUri(const nsACString& aUri) {
  // Stays in force over later specs, since the parse doesn't touch it; setting an empty text makes
  // GetUri build the URI again.
  mURI.assign(aUri);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetMessageFile(nsIFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  // With no file set the result is null and the call still succeeds.
  NS_IF_ADDREF(*aFile = mMessageFile);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetMessageFile(nsIFile* aFile) {
  mMessageFile = aFile;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetAddDummyEnvelope(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mAddDummyEnvelope;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetAddDummyEnvelope(PRBool aValue) {
  mAddDummyEnvelope = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetCanonicalLineEnding(PRBool* aValue) {
  NS_ENSURE_ARG_POINTER(aValue);
  *aValue = mCanonicalLineEnding;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetCanonicalLineEnding(PRBool aValue) {
  mCanonicalLineEnding = aValue;
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::GetOriginalSpec(nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsImapUrl::SetOriginalSpec(const nsACString&) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsImapUrl::GetMessageHeader(nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  nsCString uri;
  nsresult rv = GetUri(uri);
  if (NS_FAILED(rv)) return rv;
  // The lookup goes by URI and not by the stored folder: it finds the message named in SetUri if
  // there is one, or else the first id of the list.
  return GetMsgDBHdrFromURI(uri.get(), aHdr);
}

NS_IMETHODIMP nsImapUrl::GetFolderCharset(nsACString& aCharset) {
  aCharset.clear();
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMessageHeader(getter_AddRefs(hdr));
  // The header only serves as a condition here: the charset comes from the folder, but a URL whose
  // message can't be found gets no answer. Any lookup error is reported as NS_ERROR_FAILURE, with
  // aCharset left empty.
  if (NS_FAILED(rv) || !hdr) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> folder;
  GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetCharset(aCharset);
}

NS_IMETHODIMP nsImapUrl::GetFolderCharsetOverride(PRBool* aOverride) {
  NS_ENSURE_ARG_POINTER(aOverride);
  *aOverride = PR_FALSE;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = GetMessageHeader(getter_AddRefs(hdr));
  // Same conditions as GetFolderCharset: message and folder must both be found. On failure the
  // caller is left with PR_FALSE.
  if (NS_FAILED(rv) || !hdr) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> folder;
  GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  return folder->GetCharsetOverride(aOverride);
}

NS_IMETHODIMP nsImapUrl::GetCharsetOverRide(nsACString& aCharset) {
  // This is the charset set on this URL alone; it is independent of the folder's override flag
  // returned above.
  aCharset.assign(mCharsetOverride);
  return NS_OK;
}
NS_IMETHODIMP nsImapUrl::SetCharsetOverRide(const nsACString& aCharset) {
  mCharsetOverride.assign(aCharset);
  return NS_OK;
}
