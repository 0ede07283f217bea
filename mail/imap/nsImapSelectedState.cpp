// URLs that need their folder selected: SELECT (or the folder already
// selected), the UID-validity and read-only stops, and the actions on the
// selected folder: mailbox update, STORE, EXPUNGE, COPY, APPEND, SEARCH.
#include <cstring>
#include <strings.h>
#include <ctime>
#include "nsClock.h"
#include "nsIFile.h"
#include "nsIFileStreams.h"
#include "nsIImapMailFolderSink.h"
#include "nsIImapMessageSink.h"
#include "nsIImapServerSink.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgMessageUrl.h"
#include "nsImapLog.h"
#include "nsImapMailboxSpec.h"
#include "nsImapUrl.h"
#include "nsImapUrlRunner.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsString.h"

using namespace nsImapActions;

namespace {
bool EqualsIgnoreCase(std::string_view aA, std::string_view aB) {
  if (aA.size() != aB.size()) return false;
  for (size_t i = 0; i < aA.size(); ++i) {
    if (tolower(static_cast<unsigned char>(aA[i])) != tolower(static_cast<unsigned char>(aB[i]))) return false;
  }
  return true;
}

// IMAP treats INBOX without regard to case, while other names must match byte for byte: "inbox"
// equals "INBOX", but "Work" and "work" are two folders.
bool SameMailbox(const std::string& aA, const std::string& aB) {
  if (EqualsIgnoreCase(aA, "INBOX")) return EqualsIgnoreCase(aB, "INBOX");
  return aA == aB;
}

// Tests each 8-byte window, the length of \Deleted, so the flag is found anywhere in the list.
// Writing the bound as i + 8 keeps a text shorter than 8 from wrapping the unsigned size.
bool ContainsDeleted(std::string_view aFlags) {
  for (size_t i = 0; i + 8 <= aFlags.size(); ++i) {
    if (EqualsIgnoreCase(aFlags.substr(i, 8), "\\Deleted")) return true;
  }
  return false;
}

// Actions that RunSelected refuses when the folder is selected read-only. Copying is absent
// because it only reads the selected folder; a new action that writes to the folder must be added
// here.
bool ChangesFolder(uint32_t aAction) {
  switch (aAction) {
    case kDeleteMsg: case kDeleteAllMsgs: case kAddMsgFlags: case kSubtractMsgFlags: case kSetMsgFlags:
    case kOnlineMove: case kOnlineToOfflineMove: case kExpungeFolder: case kUidExpunge: case kAppendMsgFromFile:
    case kAppendDraftFromFile: case kDeleteFolderAndMsgs: case kMsgStoreCustomKeywords:
      return true;
    default:
      return false;
  }
}

// Takes ownership of a string a getter allocated: copies it, frees the original and turns null
// into an empty string, so a getter that leaves the pointer null needs no separate check.
std::string TakeString(char* aText) {
  std::string s = aText ? aText : "";
  NS_Free(aText);
  return s;
}

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}  // namespace

nsImapDefaultRoutines* nsImapDefaultRoutines::Get() {
  static nsImapDefaultRoutines sRoutines;
  return &sRoutines;
}

// The runner lives just for this call: its constructor makes it the protocol's data observer, so
// parser data reaches it while RunSelected works, and its destructor unregisters it.
void nsImapDefaultRoutines::ProcessSelectedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl,
                                                     nsImapConnection& aConn) {
  nsImapUrlRunner runner(aProtocol, aConn, aUrl);
  runner.RunSelected();
}

void nsImapDefaultRoutines::ProcessAuthenticatedStateURL(nsImapProtocol& aProtocol, nsIImapUrl* aUrl,
                                                          nsImapConnection& aConn) {
  nsImapUrlRunner runner(aProtocol, aConn, aUrl);
  runner.RunAuthenticated();
}

// Decides whether a word can stand unquoted in a command; spaces, control bytes, bytes from 127 up
// and the listed specials would end the word or change how the server reads the line. The range
// test comes first also because strchr would match a zero byte with its terminator.
bool nsImapIsKeywordAtom(std::string_view aWord) {
  if (aWord.empty() || aWord.size() > 1000) return false;
  for (unsigned char c : aWord) {
    if (c <= 32 || c >= 127) return false;
    if (strchr("(){%*\"\\]", c)) return false;
  }
  return true;
}

// Builds the argument of a STORE, or an empty string when no flag survives the filters, which
// Store then ignores. Adding Seen and Flagged where only Seen is settable gives "+Flags (\Seen)".
std::string nsImapStoreFlagString(bool aAdd, uint16_t aFlags, uint16_t aSettable, uint16_t aSupportedUserFlags) {
  // No PERMANENTFLAGS: every system flag may be set.
  if (!aSettable) aSettable = kImapMsgSeen | kImapMsgAnswered | kImapMsgFlagged | kImapMsgDeleted | kImapMsgDraft;
  std::string s = aAdd ? "+Flags (" : "-Flags (";
  struct Flag {
    uint16_t bit;
    const char* text;
  };
  static const Flag kSystem[] = {{kImapMsgSeen, "\\Seen "}, {kImapMsgAnswered, "\\Answered "},
                                 {kImapMsgFlagged, "\\Flagged "}, {kImapMsgDeleted, "\\Deleted "},
                                 {kImapMsgDraft, "\\Draft "}};
  for (const Flag& f : kSystem) {
    if ((aFlags & f.bit) && (aSettable & f.bit)) s += f.text;
  }
  bool anyUser = aSupportedUserFlags & kImapMsgSupportUserFlag;
  if ((aFlags & kImapMsgForwarded) && (anyUser || (aSupportedUserFlags & kImapMsgSupportForwardedFlag))) {
    s += "$Forwarded ";
  }
  if ((aFlags & kImapMsgMdnSent) && (anyUser || (aSupportedUserFlags & kImapMsgSupportMDNSentFlag))) {
    s += "$MDNSent ";
  }
  // The opening "+Flags (" is 8 characters, so a length of 8 means no flag was added. Otherwise
  // the text ends in a space, which becomes the closing parenthesis.
  if (s.size() <= 8) return std::string();
  s.back() = ')';
  return s;
}

// Formats microseconds since the epoch in local time as IMAP's date-time: day, month name, year,
// time and zone. The result is empty when localtime_r fails, and AppendFromFile then leaves the
// date out.
std::string nsImapAppendDate(int64_t aTimeUs) {
  time_t t = time_t(aTimeUs / 1000000);
  struct tm local;
  if (!localtime_r(&t, &local)) return std::string();
  // The offset of that moment, not of today: daylight saving differs.
  long offsetMin = local.tm_gmtoff / 60;
  // The sign is taken off first so that quotient and remainder are both positive: an offset of
  // -210 minutes gives '-', 03 and 30, thus -0330.
  char sign = offsetMin < 0 ? '-' : '+';
  if (offsetMin < 0) offsetMin = -offsetMin;
  char buf[64];
  snprintf(buf, sizeof buf, "%02d-%s-%04d %02d:%02d:%02d %c%02ld%02ld", local.tm_mday, kMonths[local.tm_mon % 12],
           local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sign, offsetMin / 60, offsetMin % 60);
  return buf;
}

// Reads the action, the kind of ids and the source folder from the URL once; ids count as UIDs
// unless the URL says otherwise. Registering as data observer comes last, when these fields are
// set.
nsImapUrlRunner::nsImapUrlRunner(nsImapProtocol& aProtocol, nsImapConnection& aConn, nsIImapUrl* aUrl)
    : mProtocol(aProtocol), mConn(aConn), mUrl(aUrl), mSession(aProtocol.Session()) {
  if (mUrl) {
    mUrl->GetImapAction(&mAction);
    PRBool uids = PR_TRUE;
    mUrl->MessageIdsAreUids(&uids);
    mUids = uids;
    mMailbox = TakeString([&] {
      char* p = nullptr;
      mUrl->CreateServerSourceFolderPathString(&p);
      return p;
    }());
  }
  mProtocol.SetDataObserver(this);
}

// Closes a stream left open by a broken-off download, then makes the protocol drop its pointer to
// this object, which would dangle otherwise.
nsImapUrlRunner::~nsImapUrlRunner() {
  if (mStreamOpen) EndMessageDownLoad(false);
  mProtocol.SetDataObserver(nullptr);
}

void nsImapUrlRunner::Log(const char* aWhat) {
  PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("%p:%s", static_cast<void*>(&mProtocol), aWhat));
}

void nsImapUrlRunner::Progress(uint32_t aId, const std::string& aExtra) {
  if (!mProtocol.FolderSink()) return;
  nsString extra;
  for (unsigned char c : aExtra) extra.Append(PRUnichar(c));
  mProtocol.FolderSink()->ProgressStatus(&mProtocol, aId, aExtra.empty() ? nullptr : extra.get());
}

// The result says whether the connection survived, not whether the server accepted the command;
// Succeeded tells that.
bool nsImapUrlRunner::Run(const std::string& aCommand) {
  if (!mConn.Connected()) return false;
  if (mQuiet) {
    mConn.RunCommandQuietly(aCommand);
  } else {
    mConn.RunCommand(aCommand);
  }
  return mConn.Connected();
}

bool nsImapUrlRunner::Succeeded() const {
  return mConn.Connected() && mConn.Parser().LastCommandSuccessful();
}

// Appends the quoted name to aOut, which stays untouched on failure. A name that would need a
// literal is refused, since the callers build their command as one line.
bool nsImapUrlRunner::QuoteName(const std::string& aName, std::string& aOut) {
  bool literal = false;
  std::string quoted;
  if (!nsImapConnection::AppendQuoted(aName, quoted, &literal) || literal) {
    Log("a folder name that cannot be sent as a quoted string");
    return false;
  }
  aOut += quoted;
  return true;
}

// A CHECK falls due after 10 counted commands or 600 seconds since the last one, whichever comes
// first.
bool nsImapUrlRunner::CheckDue() const {
  return mSession.commandsSinceCheck >= 10 || TW_IntervalNowMs() - mSession.lastCheckMs >= 600 * 1000;
}

void nsImapUrlRunner::CheckIfDue() {
  if (!CheckDue() || !mConn.Connected()) return;
  mSession.commandsSinceCheck = 0;
  mSession.lastCheckMs = TW_IntervalNowMs();
  Run("check");
}

void nsImapUrlRunner::Noop() { Run("noop"); }

bool nsImapUrlRunner::SelectMailbox(const std::string& aName) {
  std::string cmd = "select ";
  if (!QuoteName(aName, cmd)) return false;
  Progress(5000, aName);
  mSession.deletionStored = false;
  Run(cmd);
  if (!Succeeded()) return false;
  // Zero means no time was taken yet; starting the clock here keeps CheckDue from measuring from
  // zero and finding a CHECK due at once.
  if (!mSession.lastCheckMs) mSession.lastCheckMs = TW_IntervalNowMs();
  return true;
}

void nsImapUrlRunner::Close() {
  if (mConn.Parser().GetIMAPstate() != eIMAPstate::kFolderSelected) return;
  Progress(5009);
  Run("close");
  mSession.deletionStored = false;
}

// Gets the URL's folder selected, compares its UID validity, refuses changes to a read-only
// folder, then dispatches on the action. The order matters: UidValidity and ReadOnly are the
// parser's view of the selected folder, so before the SELECT they would not describe this one.
void nsImapUrlRunner::RunSelected() {
  if (mMailbox.empty()) {
    Log("ProcessSelectedStateURL: error getting source folder path string");
    FinishChannelWithoutData(NS_ERROR_FAILURE);
    return;
  }
  nsImapServerResponseParser& parser = mConn.Parser();
  bool selected = parser.GetIMAPstate() == eIMAPstate::kFolderSelected &&
                  SameMailbox(parser.SelectedMailboxName(), mMailbox);
  nsImapProtocol::UrlSettings settings = mProtocol.CurrentUrlSettings();
  if (mProtocol.DeathSignalReceived()) return;
  if (!selected) {
    // The next SELECT leaves the old folder without expunging it; only a
    // delete model that hides deleted messages closes it first.
    if (parser.GetIMAPstate() == eIMAPstate::kFolderSelected && mSession.deletionStored &&
        settings.deleteModel != 0) {
      Close();
    }
    if (!SelectMailbox(mMailbox)) {
      FinishChannelWithoutData(NS_ERROR_FAILURE);
      return;
    }
  } else if (mAction == kSelectFolder || mAction == kSelectNoopFolder || mAction == kDeleteAllMsgs) {
    int32_t every = nsImapProtocol::Statics().noopCheckCount;
    // Testing every > 0 guards the remainder against division by zero and lets 0, the default,
    // switch the count rule off. With every = 5, four counted commands give (4 + 1) % 5 == 0, and
    // a CHECK goes out ahead of the NOOP.
    if ((every > 0 && (mSession.commandsSinceCheck + 1) % uint32_t(every) == 0) || CheckDue()) {
      mSession.commandsSinceCheck = 0;
      mSession.lastCheckMs = TW_IntervalNowMs();
      Run("check");
    }
    // A folder already selected gets no fresh SELECT answer, so the NOOP gives the server its
    // chance to report new or expunged messages.
    Noop();
    if (!mConn.Connected()) return;
  }
  // A changed UID validity means the stored UIDs may name other messages, so acting on them could
  // read or delete the wrong mail. Stored values of -1 and 0 skip the comparison, and so does
  // kSelectFolder, which hands the new value to the folder in MailboxUpdate.
  if (mAction != kSelectFolder && mAction != kLiteSelectFolder && mProtocol.FolderSink()) {
    int32_t stored = -1;
    if (NS_SUCCEEDED(mProtocol.FolderSink()->GetUidValidity(&stored)) && stored != -1 && stored != 0 &&
        uint32_t(stored) != parser.UidValidity()) {
      Log("uid validity not ok");
      FinishChannelWithoutData(NS_ERROR_FAILURE);
      return;
    }
  }
  if (parser.ReadOnly() && ChangesFolder(mAction)) {
    Log("current folder read only");
    return;
  }
  std::string ids = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateListOfMessageIdsString(&p);
    return p;
  }());
  switch (mAction) {
    case kSelectFolder:
    case kSelectNoopFolder:
      MailboxUpdate(true);
      break;
    case kLiteSelectFolder:
      break;
    case kExpungeFolder:
      Expunge();
      MailboxUpdate(false);
      break;
    case kUidExpunge:
      // UID EXPUNGE belongs to the UIDPLUS extension. There is no fallback to plain EXPUNGE, which
      // would remove every message marked deleted and not just these.
      if (IsSequenceSet(ids) && (parser.GetCapabilityFlag() & kUidplusCapability)) Run("uid expunge " + ids);
      break;
    case kMsgFetch:
    case kMsgFetchPeek:
    case kMsgPreview:
    case kSaveMessageToDisk:
    case kDownloadForOffline:
    case kOpenMimePart:
      FetchForDisplayOrStore();
      // A display channel waits for data or an end, so a fetch that streamed nothing must still
      // finish it.
      if (!mStreamedAny) FinishChannelWithoutData(NS_ERROR_FAILURE);
      break;
    case kMsgHeader: {
      std::vector<uint32_t> uids;
      if (ParseUidString(ids, uids)) DownloadHeaders(uids);
      if (mProtocol.FolderSink()) mProtocol.FolderSink()->HeaderFetchCompleted(&mProtocol);
      break;
    }
    case kSearch:
      Search();
      break;
    case kDeleteMsg:
      DeleteMessages(false);
      break;
    case kDeleteAllMsgs:
      DeleteMessages(true);
      break;
    case kDeleteFolderAndMsgs:
      // Emptied first, then the folder itself goes; a refusal there is
      // not the user's to hear.
      DeleteMessages(true);
      if (Succeeded()) {
        mQuiet = true;
        DeleteFolder();
        mQuiet = false;
      }
      break;
    case kFetchCustomMsgAttribute:
      FetchCustomAttribute(ids);
      break;
    case kAddMsgFlags:
    case kSubtractMsgFlags:
    case kSetMsgFlags: {
      uint16_t flags = 0;
      mUrl->GetMsgFlags(&flags);
      uint16_t settable = parser.SettableFlags();
      uint16_t supported = mConn.FlagState() ? mConn.FlagState()->GetSupportedUserFlags() : 0;
      // Setting flags takes two STOREs: one adds the wanted flags, the other removes the rest of
      // the mask. For flags 0x01 the second removes ~0x01 & 0xDF = 0xDE; bit 0x20 is outside the
      // mask and is not removed this way.
      if (mAction != kSubtractMsgFlags) Store(ids, nsImapStoreFlagString(true, flags, settable, supported), mUids);
      uint16_t remove = mAction == kSubtractMsgFlags ? flags : uint16_t(~flags & 0xDF);
      if (mAction != kAddMsgFlags) Store(ids, nsImapStoreFlagString(false, remove, settable, supported), mUids);
      break;
    }
    case kOnlineCopy:
    case kOnlineMove:
      OnlineCopy(mAction == kOnlineMove);
      break;
    case kOnlineToOfflineCopy:
    case kOnlineToOfflineMove:
      // The messages go to the other server through the message sink;
      // the folder deletes the originals once the copies are stored.
      FetchForDisplayOrStore();
      break;
    case kAppendMsgFromFile:
    case kAppendDraftFromFile:
      AppendFromFile(mAction == kAppendDraftFromFile);
      break;
    case kBiff:
      Biff();
      break;
    case kUserDefinedMsgCommand: {
      std::string command = TakeString([&] {
        char* p = nullptr;
        mUrl->GetCommand(&p);
        return p;
      }());
      if (nsImapIsKeywordAtom(command) && IsSequenceSet(ids)) Run("uid " + command + " " + ids);
      break;
    }
    case kMsgStoreCustomKeywords:
      StoreCustomKeywords();
      break;
    default:
      break;
  }
}

// The whole flag state comes fresh after a SELECT (and a NOOP), so the
// folder can tell what the server no longer has.
void nsImapUrlRunner::FetchFlagsAfterSelect() {
  nsImapFlagAndUidState* state = mConn.FlagState();
  if (!state) return;
  state->Reset(PR_FALSE);
  mFetchKind = 4;
  Run("UID fetch 1:* (FLAGS)");
}

// Replays an undo or redo, fetches the flags, hands the folder a mailbox spec and downloads the
// headers it asks for in return. The Connected checks between the steps end the update early, so
// that a lost connection is not followed by further commands.
void nsImapUrlRunner::MailboxUpdate(bool aHandleUndo) {
  if (!mConn.Connected()) return;
  if (aHandleUndo && !mConn.Parser().ReadOnly()) {
    // "-" ids: the undo of their deletion; "+" ids: its redo.
    std::string ids = TakeString([&] {
      char* p = nullptr;
      mUrl->CreateListOfMessageIdsString(&p);
      return p;
    }());
    // Ids of "-5,9" send "-FLAGS (\Deleted)" for 5,9. A lone sign names no message and is passed
    // over.
    if (ids.size() > 1 && (ids[0] == '-' || ids[0] == '+')) {
      Store(ids.substr(1), ids[0] == '-' ? "-FLAGS (\\Deleted)" : "+FLAGS (\\Deleted)", true);
      if (!mConn.Connected()) return;
    }
  }
  FetchFlagsAfterSelect();
  if (!mConn.Connected()) return;
  nsImapServerResponseParser& parser = mConn.Parser();
  nsImapFlagAndUidState* state = mConn.FlagState();
  int32_t held = 0;
  if (state) state->GetNumberOfMessages(&held);
  nsCOMPtr<nsImapMailboxSpec> spec = new nsImapMailboxSpec();
  spec->connection = &mProtocol;
  spec->flagState = state;
  // True only when the fetch succeeded and the states held match the server's count. With 118
  // states for 120 messages it is false, and absence from the list is then no proof that a message
  // is gone.
  spec->flagStateComplete = Succeeded() && held >= 0 && uint32_t(held) == parser.NumberOfMessages();
  spec->folderUidValidity = int32_t(parser.UidValidity());
  spec->numMessages = int32_t(parser.NumberOfMessages());
  spec->numRecentMessages = int32_t(parser.NumberOfRecentMessages());
  spec->numUnseenMessages = 0;
  spec->supportedUserFlags = state ? state->GetSupportedUserFlags() : parser.SupportedUserFlags();
  spec->allocatedPathName = mMailbox;
  spec->folderSelected = true;
  char delimiter = 0;
  if (mProtocol.FolderSink()) mProtocol.FolderSink()->GetOnlineDelimiter(&delimiter);
  spec->hierarchySeparator = delimiter;
  if (!spec->flagStateComplete) Log("the flag fetch did not cover every message");
  if (!mProtocol.FolderSink()) return;
  // The quota once per folder and session of the folder, where offered.
  PRBool quotaAsked = PR_TRUE;
  if ((parser.GetCapabilityFlag() & kQuotaCapability) &&
      NS_SUCCEEDED(mProtocol.FolderSink()->GetFolderQuotaCommandIssued(&quotaAsked)) && !quotaAsked) {
    std::string cmd = "getquotaroot ";
    if (QuoteName(mMailbox, cmd)) {
      mConn.RunCommandQuietly(cmd);
      mProtocol.FolderSink()->SetFolderQuotaCommandIssued(PR_TRUE);
    }
    if (!mConn.Connected()) return;
  }
  // UpdateImapMailboxInfo runs on the main thread while this thread waits, and the folder can name
  // the headers it wants through NotifyHdrsToDownload meanwhile. Clearing the list after that call
  // would throw the request away.
  mProtocol.ClearHdrsToDownload();
  if (NS_FAILED(mProtocol.FolderSink()->UpdateImapMailboxInfo(&mProtocol, spec))) return;
  std::vector<uint32_t> uids;
  if (mProtocol.TakeHdrsToDownload(uids)) DownloadHeaders(uids);
  if (!mProtocol.DeathSignalReceived()) mProtocol.FolderSink()->HeaderFetchCompleted(&mProtocol);
}

// Sends a STORE for the set, in slices when it is a plain list of UIDs, so that a long list does
// not make an overlong command line. The first slice to fail ends the series; those before it stay
// applied.
void nsImapUrlRunner::Store(const std::string& aSet, const std::string& aFlags, bool aUids) {
  if (aFlags.empty() || aSet.empty() || !IsSequenceSet(aSet)) return;
  std::vector<std::string> slices;
  std::vector<uint32_t> keys;
  if (aUids && aSet.find('*') == std::string::npos && ParseUidString(aSet, keys)) {
    uint32_t done = 0;
    while (done < keys.size()) {
      // The count goes in as the number of keys left and comes back as the number the slice
      // covers: if 200 of 500 are taken, the next round starts at key 200 with 300 left. A zero
      // would loop forever, hence the break.
      uint32_t count = uint32_t(keys.size()) - done;
      nsCString slice;
      AllocateImapUidString(keys.data() + done, count, mConn.FlagState(), slice);
      if (!count) break;
      done += count;
      slices.emplace_back(slice.get(), slice.Length());
    }
  } else {
    slices.push_back(aSet);
  }
  bool deleted = ContainsDeleted(aFlags);
  for (const std::string& slice : slices) {
    if (mProtocol.DeathSignalReceived()) break;
    Run(std::string(aUids ? "uid store " : "store ") + slice + " " + aFlags);
    if (!Succeeded()) break;
    if (deleted && mConn.Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) mSession.deletionStored = true;
    ++mSession.commandsSinceCheck;
    CheckIfDue();
  }
}

void nsImapUrlRunner::Expunge() {
  eIMAPCapabilityFlags caps = mConn.Parser().GetCapabilityFlag();
  if ((caps & kACLCapability) && mProtocol.FolderSink()) {
    uint32_t acl = 0;
    // With ACL support, a known set of rights lacking bit 0x200 stops the EXPUNGE; a failed query
    // or a value of 0 does not.
    if (NS_SUCCEEDED(mProtocol.FolderSink()->GetAclFlags(&acl)) && acl && !(acl & 0x200)) return;
  }
  if (nsImapProtocol::Statics().checkDeletedBeforeExpunge) {
    // SearchLine adds to this list while the command runs, so it must be empty beforehand for the
    // test below to mean anything.
    mSearchHits.clear();
    Run("search deleted");
    if (!Succeeded() || mSearchHits.empty()) return;
  }
  Progress(5010);
  Run("expunge");
}

void nsImapUrlRunner::DeleteMessages(bool aAll) {
  nsIImapMessageSink* sink = mProtocol.MessageSink();
  if (aAll) {
    // In an empty folder "1:*" names no message and a server may reject it, so the STORE is
    // skipped; Succeeded below then still speaks of the command before it.
    if (mConn.Parser().NumberOfMessages()) {
      Store("1:*", "+FLAGS.SILENT (\\Deleted)", false);
      if (Succeeded()) Expunge();
    }
    if (Succeeded() && sink) sink->NotifyMessageDeleted(mMailbox.c_str(), PR_TRUE, nullptr);
    return;
  }
  std::string ids = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateListOfMessageIdsString(&p);
    return p;
  }());
  Progress(ids.find_first_of(",:") == std::string::npos ? 5038 : 5039);
  Store(ids, "+FLAGS (\\Deleted)", mUids);
  if (Succeeded() && sink) sink->NotifyMessageDeleted(mMailbox.c_str(), PR_FALSE, ids.c_str());
}

// A move is a COPY followed by marking the originals deleted, unless the server offers XAOL-MOVE,
// which does both in one command. The originals are marked only after the COPY succeeded, so a
// refused copy loses no mail.
void nsImapUrlRunner::OnlineCopy(bool aMove) {
  std::string ids = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateListOfMessageIdsString(&p);
    return p;
  }());
  std::string dest = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateServerDestinationFolderPathString(&p);
    return p;
  }());
  bool single = ids.find_first_of(",:") == std::string::npos;
  Progress(aMove ? (single ? 0x13b2 : 0x13b3) : (single ? 0x13b0 : 0x13b1), dest);
  bool xaol = aMove && (mConn.Parser().GetCapabilityFlag() & kAOLImapCapability);
  std::string cmd = std::string(mUids ? "uid " : "") + (xaol ? "xaol-move " : "copy ") + ids + " ";
  bool ok = IsSequenceSet(ids) && QuoteName(dest, cmd);
  if (ok) {
    mCopyUid.clear();
    Run(cmd);
    ok = Succeeded();
  }
  if (ok && aMove && !xaol) {
    Store(ids, "+FLAGS (\\Deleted \\Seen)", mUids);
    if (Succeeded() && mProtocol.CurrentUrlSettings().deleteModel != 0) Expunge();
  }
  if (ok && !mCopyUid.empty() && mProtocol.FolderSink()) {
    mProtocol.FolderSink()->SetCopyResponseUid(mCopyUid.c_str(), mUrl);
  }
  // 1 copied, 2 moved, 3 copy failed, 4 move failed.
  int32_t state = ok ? (aMove ? 2 : 1) : (aMove ? 4 : 3);
  if (mProtocol.FolderSink()) mProtocol.FolderSink()->OnlineCopyCompleted(&mProtocol, state);
}

// The adapter's command goes out as it stands, after "uid"; a value it
// sent as a literal follows its "{N}" line once the server asks for it
// (at once with LITERAL+).
void nsImapUrlRunner::Search() {
  std::string criteria = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateSearchCriteriaString(&p);
    return p;
  }());
  std::vector<std::string> lines;
  // Only a search: the text is a command of its own after "uid".
  if (strncasecmp(criteria.c_str(), "SEARCH ", 7) != 0 || !SplitSearchCommand(criteria, lines)) {
    Log("search: criteria that cannot be sent");
    return;
  }
  bool literalPlus = mConn.Parser().GetCapabilityFlag() & kLiteralPlusCapability;
  if (literalPlus) {
    // The '+' goes before the closing brace, so "{5}" becomes "{5+}" and the server expects the
    // data without asking for it. The last line announces no literal and stays unchanged.
    for (size_t i = 0; i + 1 < lines.size(); ++i) lines[i].insert(lines[i].size() - 1, "+");
  }
  mSearchHits.clear();
  std::string first = (mUids ? "uid " : "") + lines[0];
  if (lines.size() == 1) {
    Run(first);
  } else {
    if (NS_FAILED(mConn.SendCommand(first))) return;
    for (size_t i = 1; i < lines.size(); ++i) {
      if (!literalPlus) {
        mConn.ReadResponse();
        // A refusal instead of the continuation ends the command.
        if (!mConn.Connected() || !mConn.Parser().WaitingForMoreClientInput()) return;
      }
      if (NS_FAILED(mConn.SendRaw(lines[i] + "\r\n"))) return;
    }
    mConn.ReadResponse();
  }
  if (!Succeeded() || !mProtocol.FolderSink()) return;
  // Hits from however many untagged lines are joined into one, in the form AddSearchResultLine
  // parses: 2 and 4 give "* SEARCH 2 4". A successful search without hits still reports the bare
  // head.
  std::string line = "* SEARCH";
  for (uint32_t n : mSearchHits) line += " " + std::to_string(n);
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(mUrl);
  mProtocol.FolderSink()->NotifySearchHit(mailUrl, line.c_str());
}

// One attribute the parser does not know, of the URL's messages; the
// value of the last message's answer goes to the URL.
void nsImapUrlRunner::FetchCustomAttribute(const std::string& aIds) {
  std::string attribute = TakeString([&] {
    char* p = nullptr;
    mUrl->GetCustomAttributeToFetch(&p);
    return p;
  }());
  if (!nsImapIsKeywordAtom(attribute) || !IsSequenceSet(aIds)) {
    Log("custom fetch: no attribute or no message set");
    return;
  }
  mCustomValue.reset();
  mConn.Parser().SetCustomFetchAttribute(attribute);
  mFetchKind = -1;
  Run(std::string(mUids ? "UID fetch " : "fetch ") + aIds + " (" + attribute + ")");
  mConn.Parser().SetCustomFetchAttribute(std::string_view());
  if (!Succeeded() || !mCustomValue) return;
  // SetCustomAttributeResult is given a C string, so a value with an embedded NUL would arrive cut
  // short.
  if (mCustomValue->find('\0') != std::string::npos) {
    Log("custom fetch: a value holding NUL refused");
    return;
  }
  mUrl->SetCustomAttributeResult(mCustomValue->c_str());
}

// Appends rather than replaces, because a server may spread its hits over several untagged lines;
// the commands that read mSearchHits clear it first.
void nsImapUrlRunner::SearchLine(const std::vector<uint32_t>& aNumbers) {
  mSearchHits.insert(mSearchHits.end(), aNumbers.begin(), aNumbers.end());
}


// Compares the messages known from the flag state with the server's count after a CHECK. With 5
// known and 7 on the server it fetches flags for "6:*" and reports new mail only if mFetchedNew
// has risen. Without a selected folder the state is 2, unknown.
void nsImapUrlRunner::Biff() {
  int32_t state = 2;
  if (mConn.Parser().GetIMAPstate() == eIMAPstate::kFolderSelected) {
    Run("check");
    int32_t known = 0;
    if (mConn.FlagState()) mConn.FlagState()->GetNumberOfMessages(&known);
    if (!Succeeded()) {
      state = 2;
    } else if (uint32_t(known) == mConn.Parser().NumberOfMessages()) {
      state = 1;
    } else {
      // In IMAP "6:*" also matches the last message of a folder holding fewer than 6, so an answer
      // to the fetch alone does not prove new mail.
      mKnownBeforeFlags = known;
      mFetchedNew = 0;
      FetchMessage(std::to_string(known + 1) + ":*", 4, false, std::string(), 0, 0);
      state = Succeeded() && mFetchedNew > 0 ? 0 : 1;
      mKnownBeforeFlags = -1;
    }
  }
  // The folder hears only of a change.
  if (mProtocol.ChangeBiffState(state) && mProtocol.FolderSink()) mProtocol.FolderSink()->SetBiffStateAndUpdate(state);
}

void nsImapUrlRunner::StoreCustomKeywords() {
  std::string ids = TakeString([&] {
    char* p = nullptr;
    mUrl->CreateListOfMessageIdsString(&p);
    return p;
  }());
  // Keeps the words of a space-separated list that are valid atoms: "a  b( c" becomes "a c", the
  // double space giving an empty word that is skipped.
  auto atoms = [this](std::string aList) {
    std::string out;
    size_t at = 0;
    while (at < aList.size()) {
      size_t end = aList.find(' ', at);
      if (end == std::string::npos) end = aList.size();
      std::string word = aList.substr(at, end - at);
      if (!word.empty()) {
        if (nsImapIsKeywordAtom(word)) {
          out += (out.empty() ? "" : " ") + word;
        } else {
          Log("keywords: skipped one that is no atom");
        }
      }
      at = end + 1;
    }
    return out;
  };
  std::string add = atoms(TakeString([&] {
    char* p = nullptr;
    mUrl->GetCustomAddFlags(&p);
    return p;
  }()));
  std::string subtract = atoms(TakeString([&] {
    char* p = nullptr;
    mUrl->GetCustomSubtractFlags(&p);
    return p;
  }()));
  // Adding precedes removing, so a keyword in both lists ends up removed.
  if (!add.empty()) Store(ids, "+FLAGS (" + add + ")", true);
  if (!subtract.empty() && mConn.Connected()) Store(ids, "-FLAGS (" + subtract + ")", true);
}

// The file goes out as a literal in pieces of 16 KB, after the
// continuation unless the server takes LITERAL+.
void nsImapUrlRunner::AppendFromFile(bool aDraft) {
  nsCOMPtr<nsIMsgMessageUrl> msgUrl = do_QueryInterface(mUrl);
  nsCOMPtr<nsIFile> file;
  if (msgUrl) msgUrl->GetMessageFile(getter_AddRefs(file));
  if (!file) {
    Log("append: no message file");
    return;
  }
  int64_t fileSize = 0;
  if (NS_FAILED(file->GetFileSize(&fileSize)) || fileSize < 0 || fileSize > int64_t(UINT32_MAX)) return;
  nsCOMPtr<nsIInputStream> in;
  if (NS_FAILED(NS_NewLocalFileInputStream(getter_AddRefs(in), file))) return;
  std::string dest = mMailbox;
  if (mAction == kAppendMsgFromFile || mAction == kAppendDraftFromFile) {
    std::string d = TakeString([&] {
      char* p = nullptr;
      mUrl->CreateServerDestinationFolderPathString(&p);
      return p;
    }());
    if (!d.empty()) dest = d;
  }
  uint16_t flags = 0;
  mUrl->GetMsgFlags(&flags);
  int64_t date = 0;
  std::string keywords;
  if (mProtocol.MessageSink()) {
    char* kw = nullptr;
    uint32_t msgFlags = 0;
    if (NS_SUCCEEDED(mProtocol.MessageSink()->GetCurMoveCopyMessageInfo(mUrl, &date, &kw, &msgFlags))) {
      keywords = kw ? kw : "";
    }
    NS_Free(kw);
  }
  std::string cmd = "append ";
  if (!QuoteName(dest, cmd)) return;
  std::string flagText;
  if (flags) {
    nsCString f;
    FlagsToString(f, flags, mConn.FlagState() ? mConn.FlagState()->GetSupportedUserFlags() : 0);
    flagText.assign(f.get(), f.Length());
  }
  std::string kwText;
  for (size_t at = 0; at < keywords.size();) {
    size_t end = keywords.find(' ', at);
    if (end == std::string::npos) end = keywords.size();
    std::string word = keywords.substr(at, end - at);
    if (!word.empty() && nsImapIsKeywordAtom(word)) kwText += (kwText.empty() ? "" : " ") + word;
    at = end + 1;
  }
  if (!flagText.empty() || !kwText.empty()) {
    // IMAP fixes the order of the optional parts: flag list, date, then the literal's size. With
    // \Seen and a keyword "work" the list reads (\Seen work).
    cmd += " (" + flagText + (flagText.empty() || kwText.empty() ? "" : " ") + kwText + ")";
  }
  if (date > 0) {
    std::string d = nsImapAppendDate(date);
    if (!d.empty()) cmd += " \"" + d + "\"";
  }
  bool literalPlus = mConn.Parser().GetCapabilityFlag() & kLiteralPlusCapability;
  cmd += " {" + std::to_string(fileSize) + (literalPlus ? "+}" : "}");
  if (NS_FAILED(mConn.SendCommand(cmd))) return;
  if (!literalPlus) {
    mConn.ReadResponse();
    // Without LITERAL+ the server must first ask for the data; after a refusal, message bytes sent
    // anyway would be read as commands.
    if (!mConn.Connected() || !mConn.Parser().WaitingForMoreClientInput()) return;
  }
  static constexpr uint32_t kPiece = 16384;
  char buf[kPiece];
  int64_t sent = 0;
  while (sent < fileSize) {
    uint32_t n = 0;
    if (NS_FAILED(in->Read(buf, kPiece, &n)) || n == 0) break;
    // A file that grew since it was measured is cut at the announced size, because the server
    // would take the surplus for a new command.
    if (int64_t(n) > fileSize - sent) n = uint32_t(fileSize - sent);
    if (NS_FAILED(mConn.SendRaw(std::string_view(buf, n), false))) return;
    sent += n;
    mProtocol.PercentProgressUpdateWithText(nullptr, sent, fileSize);
  }
  in->Close();
  if (sent != fileSize) {
    // The literal promised more: the connection cannot go on.
    Log("append: the message file ended early");
    mConn.CloseConnection();
    return;
  }
  mAppendUid = 0;
  if (NS_FAILED(mConn.SendRaw("\r\n"))) return;
  mConn.ReadResponse();
  if (!Succeeded()) return;
  nsIImapMailFolderSink* folder = mProtocol.FolderSink();
  bool destSelected = mConn.Parser().GetIMAPstate() == eIMAPstate::kFolderSelected &&
                      SameMailbox(mConn.Parser().SelectedMailboxName(), dest);
  // With UIDPLUS the answer to APPEND can carry the new UID, so no search is needed. A draft's
  // older copy is removed only here, after the new one is stored.
  if (mConn.Parser().GetCapabilityFlag() & kUidplusCapability) {
    if (mAppendUid && folder) folder->SetAppendMsgUid(mAppendUid, mUrl);
    if (destSelected) Noop();
    if (aDraft) {
      std::string old = TakeString([&] {
        char* p = nullptr;
        mUrl->CreateListOfMessageIdsString(&p);
        return p;
      }());
      std::vector<uint32_t> oldUids;
      // The old UIDs are used only while the destination is selected; in another folder the same
      // numbers would name unrelated messages.
      if (!old.empty() && ParseUidString(old, oldUids) && destSelected) {
        Store(old, "+FLAGS (\\Deleted)", true);
        if (Succeeded()) Run("uid expunge " + old);
      }
    }
    return;
  }
  if (!aDraft || !folder) return;
  std::string messageId = TakeString([&] {
    char* p = nullptr;
    folder->GetMessageId(mUrl, &p);
    return p;
  }());
  if (messageId.empty()) return;
  // Without UIDPLUS the new draft is found by its Message-ID; "undeleted" keeps out copies already
  // marked deleted.
  std::string search = "uid search undeleted header Message-ID ";
  bool literal = false;
  std::string quoted;
  if (!nsImapConnection::AppendQuoted(messageId, quoted, &literal) || literal) {
    Log("append: a Message-ID that cannot be searched for");
    return;
  }
  search += quoted;
  // SEARCH looks only at the selected folder. If that is the destination, a NOOP lets the server
  // announce the message just appended; otherwise the destination is selected first.
  if (destSelected) {
    Noop();
  } else if (!SelectMailbox(dest)) {
    return;
  }
  mSearchHits.clear();
  Run(search);
  if (Succeeded() && !mSearchHits.empty()) folder->SetAppendMsgUid(mSearchHits.front(), mUrl);
}
