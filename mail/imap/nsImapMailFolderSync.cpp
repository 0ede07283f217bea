// The IMAP folder brought in line with the server: what a SELECT reported
// reconciles the summary, fetched headers become summary rows, server
// flags and keywords reach the rows, and message bodies are written to a
// file or the offline store.
#include <strings.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "nsComponentManagerUtils.h"
#include "nsIDBFolderInfo.h"
#include "nsIFile.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapProtocol.h"
#include "nsIImapUrl.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgParseMailMsgState.h"
#include "nsIOutputStream.h"
#include "nsISimpleEnumerator.h"
#include "nsIImapHeaderXferInfo.h"
#include "nsImapHostSessionList.h"
#include "nsImapLog.h"
#include "nsImapMailFolder.h"
#include "nsImapMailboxSpec.h"
#include "nsImapUtils.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"
#include "nsIThread.h"
#include "nsIAtom.h"
#include "nsIImapService.h"
#include "nsMsgUtils.h"

namespace {
constexpr nsImapAction kActionFetchPreview = 0x10000024;
// These are bits of the summary's own flag word, not the server's. The two sets differ in layout,
// so server flags go through SummaryFlagsFor or ApplyServerFlags before they touch a row.
// kMsgLabels covers three bits, 25 to 27, and holds a number rather than three separate switches.
constexpr uint32_t kMsgRead = 0x1, kMsgReplied = 0x2, kMsgMarked = 0x4, kMsgForwarded = 0x1000,
                   kMsgNew = 0x10000, kMsgImapDeleted = 0x200000, kMsgMdnNeeded = 0x400000,
                   kMsgMdnSent = 0x800000, kMsgLabels = 0x0E000000;
// Also the starting value of UID variables that a getter fills in, so ParseMsgHdrs can tell that a
// header came without a UID and skip it.
constexpr uint32_t kNoUid = 0xFFFFFFFF;
constexpr uint32_t kHeadersPerCommit = 2000;

// Decides whether reconciliation may remove a row whose key the server did not report. Key 0 and
// keys with the top bit set are kept: 17 may go, 0x80000011 stays. kNoUid has the top bit set too
// but is let through by the first test.
bool Deletable(nsMsgKey aKey) { return aKey == kNoUid || (aKey && !(aKey & 0x80000000u)); }

// Summary flags of a header not yet in the summary, from server flags.
uint32_t SummaryFlagsFor(uint16_t aServer, uint32_t aSupported) {
  uint32_t flags = 0;
  // Exactly one of the two is set, so an unseen message starts out as new as well as unread.
  flags |= (aServer & kImapMsgSeen) ? kMsgRead : kMsgNew;
  if (aServer & kImapMsgAnswered) flags |= kMsgReplied;
  if (aServer & kImapMsgFlagged) flags |= kMsgMarked;
  if (aServer & kImapMsgDeleted) flags |= kMsgImapDeleted;
  if (aServer & kImapMsgForwarded) flags |= kMsgForwarded;
  // The MDN bit counts only if the folder announced support for that flag or for user flags in
  // general.
  if ((aServer & kImapMsgMdnSent) && (aSupported & (kImapMsgSupportMDNSentFlag | kImapMsgSupportUserFlag)))
    flags |= kMsgMdnSent;
  // The label number sits in bits 9 to 11 of the server word and moves to bits 25 to 27. Label 3
  // arrives as 0x0600 and becomes 0x06000000, which ApplyServerFlags reads back as 3 with a shift
  // by 25.
  if (aServer & kImapMsgLabelFlags) flags |= uint32_t(aServer & kImapMsgLabelFlags) << 16;
  return flags;
}

// Changes ASCII letters only and ignores the locale, so keywords compare and store the same way on
// each system. Bytes outside A to Z pass through untouched.
std::string Lower(std::string_view aText) {
  std::string out(aText);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}
}  // namespace

// Splits the list at spaces and compares whole words, so "junkyard" does not count as "junk". The
// result is a string literal that the caller must not free. An empty result means the keywords say
// nothing about junk, which HandleCustomFlags takes as "leave the stored score alone".
const char* nsImapMailFolder::JunkScoreForKeywords(const std::string& aKeywords) {
  bool junk = false, notJunk = false;
  size_t pos = 0;
  while (pos < aKeywords.size()) {
    size_t end = aKeywords.find(' ', pos);
    if (end == std::string::npos) end = aKeywords.size();
    std::string word = Lower(std::string_view(aKeywords).substr(pos, end - pos));
    if (word == "nonjunk" || word == "notjunk" || word == "$notjunk") notJunk = true;
    else if (word == "junk" || word == "$junk") junk = true;
    pos = end + 1;
  }
  // A not-junk keyword wins whatever the order: "Junk NonJunk" gives "0", not "100".
  if (notJunk) return "0";
  if (junk) return "100";
  return "";
}

uint32_t nsImapMailFolder::GetSupportedUserFlags() {
  // Zero doubles as "not loaded yet", so a folder without any supported user flags asks the
  // summary again on each call.
  if (mSupportedUserFlags) return mSupportedUserFlags;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_SUCCEEDED(GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) && info)
    info->GetUint32Property("imapFlags", 0, &mSupportedUserFlags);
  return mSupportedUserFlags;
}

// The member is updated even with no summary open; the stored copy is written only when mDatabase
// is set. GetSupportedUserFlags falls back on that stored copy while the member is still zero.
void nsImapMailFolder::SetSupportedUserFlags(uint32_t aFlags) {
  mSupportedUserFlags = aFlags;
  nsCOMPtr<nsIDBFolderInfo> info;
  if (mDatabase && NS_SUCCEEDED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) && info)
    info->SetUint32Property("imapFlags", aFlags);
}

// Each failed lookup answers false, which means messages flagged deleted on the server are treated
// as hidden. UpdateImapMailboxInfo then removes their rows, so the answer decides what stays in
// the summary.
bool nsImapMailFolder::ShowDeletedMessages() {
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(GetServer(getter_AddRefs(server))) || !server) return false;
  nsCString key;
  server->GetKey(key);
  nsRefPtr<nsImapHostSessionList> hosts;
  if (NS_FAILED(nsImapHostSessionList::Get(getter_AddRefs(hosts))) || !hosts) return false;
  PRBool show = PR_FALSE;
  hosts->GetShowDeletedMessagesForHost(key.get(), &show);
  return show;
}

// Brings an existing row in line with the server's flags. The row's flags are read once, and a
// database setter is called only where the two sides differ, so a sync without changes writes
// nothing. Needs mDatabase open.
nsresult nsImapMailFolder::ApplyServerFlags(nsIMsgDBHdr* aHdr, uint16_t aFlags) {
  if (!aHdr || !mDatabase) return NS_ERROR_NULL_POINTER;
  nsMsgKey key = 0;
  aHdr->GetMessageKey(&key);
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  auto differs = [&](uint32_t aSummary, bool aOn) { return bool(flags & aSummary) != aOn; };
  if (differs(kMsgRead, aFlags & kImapMsgSeen)) mDatabase->MarkHdrRead(aHdr, (aFlags & kImapMsgSeen) != 0, nullptr);
  if (differs(kMsgReplied, aFlags & kImapMsgAnswered))
    mDatabase->MarkHdrReplied(aHdr, (aFlags & kImapMsgAnswered) != 0, nullptr);
  if (differs(kMsgMarked, aFlags & kImapMsgFlagged))
    mDatabase->MarkHdrMarked(aHdr, (aFlags & kImapMsgFlagged) != 0, nullptr);
  if (differs(kMsgImapDeleted, aFlags & kImapMsgDeleted))
    mDatabase->MarkImapDeleted(key, (aFlags & kImapMsgDeleted) != 0, nullptr);
  if (differs(kMsgForwarded, aFlags & kImapMsgForwarded))
    mDatabase->MarkForwarded(key, (aFlags & kImapMsgForwarded) != 0, nullptr);
  uint32_t label = (aFlags & kImapMsgLabelFlags) >> 9;
  if (label) {
    // Both sides are reduced to the plain label number before comparing: server 0x0400 shifted by
    // 9 and summary 0x04000000 shifted by 25 both give 2, and nothing is written.
    if (((flags & kMsgLabels) >> 25) != label) mDatabase->SetLabel(key, label);
  } else if ((GetSupportedUserFlags() & kImapMsgLabelFlags) && (flags & kMsgLabels)) {
    mDatabase->SetLabel(key, 0);
  }
  // This flag is only ever switched on. A server that doesn't report it can't undo the record that
  // a receipt was sent.
  if ((aFlags & kImapMsgMdnSent) && !(flags & kMsgMdnSent)) mDatabase->MarkMDNSent(key, PR_TRUE, nullptr);
  return NS_OK;
}

// Stores the keywords in lower case, replacing the earlier list; null stores an empty one. Works
// for rows in the summary and for the detached header ParseOneHeader is still building, which is
// why key and header are both passed.
nsresult nsImapMailFolder::HandleCustomFlags(nsMsgKey aKey, nsIMsgDBHdr* aHdr, const char* aKeywords) {
  if (!aHdr) return NS_ERROR_NULL_POINTER;
  std::string keywords = Lower(aKeywords ? aKeywords : "");
  const char* score = JunkScoreForKeywords(keywords);
  if (*score) {
    if (!strcmp(score, "100")) {
      uint32_t flags = 0;
      // Junk must not be announced as new mail, so the new bit goes as soon as the score is 100.
      aHdr->AndFlags(~kMsgNew, &flags);
    }
    // A header not yet in the summary takes its properties directly.
    PRBool inDb = PR_FALSE;
    if (mDatabase) mDatabase->ContainsKey(aKey, &inDb);
    if (inDb) mDatabase->SetStringProperty(aKey, "junkscore", score);
    else aHdr->SetStringProperty("junkscore", score);
    char* origin = nullptr;
    aHdr->GetStringProperty("junkscoreorigin", &origin);
    // An origin already recorded is kept; only a score with no known source is put down to the
    // server's keywords.
    if (!origin || !*origin) aHdr->SetStringProperty("junkscoreorigin", "imapflag");
    NS_Free(origin);
  }
  return aHdr->SetStringProperty("keywords", keywords.c_str());
}

// Folder sink: reconciliation ---------------------------------------------

void nsImapMailFolder::SyncFlags(nsIImapFlagAndUidState* aFlagState, const std::vector<nsMsgKey>& aKnown) {
  if (!aFlagState || !mDatabase) return;
  int32_t count = 0;
  aFlagState->GetNumberOfMessages(&count);
  int64_t size = 0;
  size_t next = 0;
  for (int32_t i = 0; i < count && next < aKnown.size(); ++i) {
    uint32_t uid = kNoUid;
    uint16_t flags = 0;
    aFlagState->GetUidOfMessage(i, &uid);
    // Only rows the summary has (both lists ascend).
    while (next < aKnown.size() && aKnown[next] < uid) ++next;
    if (next >= aKnown.size() || aKnown[next] != uid) continue;
    aFlagState->GetMessageFlags(i, &flags);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(uid, getter_AddRefs(hdr));
    // aKnown was gathered before UpdateImapMailboxInfo deleted rows, so a key in it may no longer
    // have a header.
    if (!hdr) continue;
    uint32_t hdrSize = 0;
    hdr->GetMessageSize(&hdrSize);
    size += hdrSize;
    if (flags & kImapMsgKeywords) {
      char* custom = nullptr;
      aFlagState->GetCustomFlags(uid, &custom);
      HandleCustomFlags(uid, hdr, custom);
      NS_Free(custom);
    }
    ApplyServerFlags(hdr, flags);
  }
  // The sum replaces the old folder size and covers only rows present on both sides. Messages
  // about to be fetched are not in it; ParseOneHeader adds each of those as it arrives.
  if (int32_t(size) != mFolderSize) {
    int32_t old = mFolderSize;
    mFolderSize = int32_t(size);
    nsCOMPtr<nsIAtom> atom = dont_AddRef(NS_NewAtom("FolderSize"));
    NotifyIntPropertyChanged(atom, old, mFolderSize);
  }
}

// Compares the summary with the result of a SELECT, removes rows the server no longer has,
// refreshes the flags of the rest and hands the protocol the UIDs whose headers are needed. The
// headers come back later through ParseMsgHdrs, and HeaderFetchCompleted closes the round.
NS_IMETHODIMP nsImapMailFolder::UpdateImapMailboxInfo(nsIImapProtocol* aProtocol, nsImapMailboxSpec* aSpec) {
  NS_ENSURE_ARG_POINTER(aSpec);
  // Adding the negated current value brings both pending counts to zero. They were estimates made
  // by UpdateImapMailboxStatus, and keeping them would count the same messages twice once their
  // rows exist.
  ChangeNumPendingTotalMessages(-GetNumPendingTotalMessages());
  ChangeNumPendingUnread(-GetNumPendingUnread());
  mServerRecentCount = mServerUnseenCount = 0;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;

  nsCOMPtr<nsIDBFolderInfo> info;
  mDatabase->GetDBFolderInfo(getter_AddRefs(info));
  int32_t dbValidity = -1;
  if (info) info->GetImapUidValidity(&dbValidity);
  nsMsgKeyArray existing;
  mDatabase->ListAllKeys(&existing);
  // Messages deleted offline count as known too; otherwise the server's copy would look new and be
  // downloaded again.
  nsMsgKeyArray offlineDeletes;
  mDatabase->ListAllOfflineDeletes(&offlineDeletes);
  existing.insert(existing.end(), offlineDeletes.begin(), offlineDeletes.end());
  std::sort(existing.begin(), existing.end());
  // A row whose move is still queued is in both lists: once is enough, or
  // the second would count as gone from the server.
  existing.erase(std::unique(existing.begin(), existing.end()), existing.end());

  nsCOMPtr<nsIImapFlagAndUidState> flagState = aSpec->flagState;
  SetSupportedUserFlags(uint32_t(aSpec->supportedUserFlags));
  mUidValidity = aSpec->folderUidValidity;

  // A fresh summary, with no positive validity stored and no rows, has nothing to invalidate and
  // simply takes the server's value below. Rows without a usable validity do force a rebuild,
  // since their UIDs can't be matched to anything.
  if (dbValidity != aSpec->folderUidValidity && (dbValidity > 0 || !existing.empty())) {
    // New UID validity: every UID means another message now. The summary
    // starts again, keeping the folder's own properties.
    PR_LOG(IMAPLog(), PR_LOG_DEBUG,
           ("folder %s: UID validity %d -> %d, summary rebuilt", mOnlineName.c_str(), dbValidity,
            aSpec->folderUidValidity));
    nsCOMPtr<nsIDBFolderInfo> snapshot;
    // The copy has to be taken while the old summary is still open. The reference to its folder
    // info is then dropped before the database is forced closed and its file removed.
    if (info) info->GetPropertyCopy(getter_AddRefs(snapshot));
    info = nullptr;
    mDatabase->ForceClosed();
    mDatabase = nullptr;
    nsCOMPtr<nsILocalFile> path;
    GetFilePath(getter_AddRefs(path));
    nsCOMPtr<nsILocalFile> summary;
    if (path && NS_SUCCEEDED(GetSummaryFileLocation(path, getter_AddRefs(summary))) && summary)
      summary->Remove(PR_FALSE);
    nsCOMPtr<nsIMsgDBService> service = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv)) rv = service->OpenFolderDB(this, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
    if (!mDatabase) {
      if (path) path->Remove(PR_FALSE);
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
    mDatabase->GetDBFolderInfo(getter_AddRefs(info));
    if (info && snapshot) info->InitFromPropertyCopy(snapshot);
    SummaryChanged();
    // The listener was registered with the database object just closed, so the new one needs its
    // own registration.
    if (mAddListener) mDatabase->AddListener(this);
    // The earlier call wrote to the summary that has since been removed; the new one needs the
    // value as well.
    SetSupportedUserFlags(uint32_t(aSpec->supportedUserFlags));
    // With no known keys left, the merge below treats each visible server message as missing and
    // fetches its header again.
    existing.clear();
  }
  if (info) info->SetImapUidValidity(aSpec->folderUidValidity);

  const bool showDeleted = ShowDeletedMessages();
  nsMsgKeyArray toDelete;
  std::vector<uint32_t> toFetch;
  int32_t newUnread = 0;
  int32_t count = 0;
  if (flagState) flagState->GetNumberOfMessages(&count);
  // Rows go only when the flag fetch ended well and reported every message
  // the server has: a reply cut short never empties the summary.
  const bool complete = flagState && aSpec->flagStateComplete && count >= aSpec->numMessages;
  if (flagState) {
    size_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
      uint32_t uid = kNoUid;
      uint16_t flags = 0;
      flagState->GetUidOfMessage(i, &uid);
      flagState->GetMessageFlags(i, &flags);
      bool hidden = (flags & kImapMsgDeleted) && !showDeleted;
      // Merge of two ascending lists. With rows 3, 5, 8 and server UIDs 5, 8, 9: 3 is lower than
      // 5, so it is gone from the server; 5 and 8 match; 9 has no row and is fetched. Without a
      // complete reply the walk is the same but nothing is marked for deletion.
      while (next < existing.size() && existing[next] < uid) {
        if (complete && Deletable(existing[next])) toDelete.push_back(existing[next]);
        ++next;
      }
      bool known = next < existing.size() && existing[next] == uid;
      if (known) {
        // A message still on the server but flagged deleted loses its row when deleted messages
        // are not shown.
        if (complete && hidden && Deletable(uid)) toDelete.push_back(uid);
        ++next;
        continue;
      }
      // With this box flag set, known rows are still reconciled but no header is requested for
      // UIDs the summary lacks.
      if (aSpec->boxFlags & kImapBoxJustExpanded) continue;
      // Not among the summary's keys, so not in the summary.
      if (!uid || uid == kNoUid || hidden) continue;
      toFetch.push_back(uid);
      if (!(flags & kImapMsgSeen)) ++newUnread;
    }
    // Rows left over lie above the last UID the server reported, so they are gone as well.
    for (; next < existing.size(); ++next)
      if (complete && Deletable(existing[next])) toDelete.push_back(existing[next]);
  }
  if (!complete)
    PR_LOG(IMAPLog(), PR_LOG_DEBUG,
           ("folder %s: flag state incomplete (%d of %d), no rows removed", mOnlineName.c_str(), count,
            aSpec->numMessages));
  // Comes before SyncFlags so that removed rows get no flag updates and don't count in the folder
  // size.
  if (!toDelete.empty()) mDatabase->DeleteMessages(&toDelete, nullptr);

  if (mPerformingBiff && newUnread > 0) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(GetServer(getter_AddRefs(server))) && server) server->SetPerformingBiff(PR_TRUE);
    SetNumNewMessages(newUnread);
  }
  SyncFlags(flagState, existing);
  int32_t unread = 0;
  if (info) info->GetNumUnreadMessages(&unread);
  // The server's unseen count should at least cover the local unread rows. If it is lower than
  // those plus the headers still to come, the stored counts may have drifted and are recounted
  // from the rows.
  if (aSpec->numUnseenMessages < unread + int32_t(toFetch.size())) mDatabase->SyncCounts();

  if (!aProtocol) return NS_OK;
  if (!toFetch.empty()) {
    std::vector<uint32_t> keys(toFetch);
    aProtocol->NotifyHdrsToDownload(keys.data(), uint32_t(keys.size()));
    aProtocol->NotifyBodysToDownload(nullptr, 0);
  } else {
    // The protocol gets an answer even when there is nothing to fetch. The new-mail check ends
    // here in that case; with headers on the way the flag stays set, because HeaderFetchCompleted
    // still needs it to announce them.
    aProtocol->NotifyHdrsToDownload(nullptr, 0);
    mPerformingBiff = false;
  }
  return NS_OK;
}

// Works from a count alone, without selecting the folder, so it can only adjust the pending
// numbers. The baseline is the unseen count from the last status, or, if that is zero, the
// summary's unread plus what is already pending. With 3 unread, 2 pending and 8 on the server, the
// change is 3.
NS_IMETHODIMP nsImapMailFolder::UpdateImapMailboxStatus(nsIImapProtocol*, nsImapMailboxSpec* aSpec) {
  NS_ENSURE_ARG_POINTER(aSpec);
  int32_t previous = mServerUnseenCount;
  if (!previous) {
    int32_t unread = 0;
    nsCOMPtr<nsIDBFolderInfo> info;
    if (!mDatabase) GetDatabase(nullptr);
    if (mDatabase && NS_SUCCEEDED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) && info)
      info->GetNumUnreadMessages(&unread);
    else
      GetNumUnread(PR_FALSE, &unread);
    previous = GetNumPendingUnread() + std::max(unread, 0);
  }
  int32_t delta = aSpec->numUnseenMessages - previous;
  if (delta) {
    ChangeNumPendingUnread(delta);
    // The total moves by the same amount, on the assumption that a change in unseen messages is a
    // change in messages. The next UpdateImapMailboxInfo resets both figures.
    ChangeNumPendingTotalMessages(delta);
    // A drop in unseen messages, read elsewhere for instance, corrects the counts but is not news.
    if (delta > 0) {
      SetHasNewMessages(PR_TRUE);
      SetNumNewMessages(delta);
      SetBiffState(0);
    }
    SummaryChanged();
  }
  mPerformingBiff = false;
  mServerUnseenCount = aSpec->numUnseenMessages;
  return NS_OK;
}

// Folder sink: header download --------------------------------------------

nsresult nsImapMailFolder::EnsureHdrParser(nsIMsgParseMailMsgState** aParser) {
  nsresult rv = NS_OK;
  if (!mHdrParser) {
    nsCOMPtr<nsIMsgParseMailMsgState> parser = do_CreateInstance(NS_PARSEMAILMSGSTATE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    mHdrParser = parser;
  }
  return mHdrParser->QueryInterface(NS_GET_IID(nsIMsgParseMailMsgState), reinterpret_cast<void**>(aParser));
}

// Turns one message's raw header text into a row: parse, overlay the server's flags, handle
// duplicates, run filters, then add. The parser is shared, so its state is reset first and cleared
// again at the end. mDatabase must be open.
nsresult nsImapMailFolder::ParseOneHeader(nsIImapProtocol* aProtocol, nsIMsgParseMailMsgState* aParser,
                                          uint32_t aUid, uint32_t aSize, std::string_view aText) {
  aParser->Clear();
  aParser->SetMailDB(mDatabase);
  aParser->SetState(nsIMsgParseMailMsgStateValues::ParseHeadersState);
  aParser->SetEnvelopePos(aUid);
  mCurMsgKey = aUid;
  mCurMsgSize = aSize;
  nsresult rv = NS_OK;
  size_t pos = 0;
  // Feeds the parser one line at a time with its line ending included. A last line without a
  // newline is passed as it is: "A: 1\r\nB: 2" becomes pieces of 6 and 4 bytes.
  while (pos < aText.size() && NS_SUCCEEDED(rv)) {
    size_t end = aText.find('\n', pos);
    end = end == std::string_view::npos ? aText.size() : end + 1;
    rv = aParser->ParseAFolderLine(aText.data() + pos, uint32_t(end - pos));
    pos = end;
  }
  if (NS_FAILED(rv)) return rv;
  int32_t state = 0;
  aParser->GetState(&state);
  // If the text ended without the blank line that closes a header block, the parser is still
  // waiting for it. Supplying one lets it finish the header that is fetched next.
  if (state == nsIMsgParseMailMsgStateValues::ParseHeadersState) aParser->ParseAFolderLine("\r\n", 2);
  nsCOMPtr<nsIMsgDBHdr> hdr;
  aParser->GetNewMsgHdr(getter_AddRefs(hdr));
  if (!hdr) return NS_ERROR_FAILURE;
  hdr->SetMessageKey(aUid);
  // The size is the one the server gave for the whole message, not the length of the header text.
  hdr->SetMessageSize(aSize);
  uint16_t serverFlags = 0;
  PRBool found = PR_FALSE;
  char* custom = nullptr;
  if (aProtocol) aProtocol->GetFlagsForUID(aUid, &found, &serverFlags, &custom);
  if (found) {
    uint32_t flags = 0;
    hdr->GetFlags(&flags);
    // For these bits the server's word replaces whatever the parser set from the header text.
    // Other bits, such as the request for a receipt, survive.
    flags &= ~(kMsgRead | kMsgNew | kMsgReplied | kMsgMarked | kMsgImapDeleted | kMsgForwarded | kMsgLabels);
    flags |= SummaryFlagsFor(serverFlags, GetSupportedUserFlags());
    // A receipt already sent, perhaps from another client, must not be asked for again.
    if (flags & kMsgMdnSent) flags &= ~kMsgMdnNeeded;
    hdr->SetFlags(flags);
    if (serverFlags & kImapMsgLabelFlags) hdr->SetLabel((serverFlags & kImapMsgLabelFlags) >> 9);
    if ((serverFlags & kImapMsgKeywords) && custom) HandleCustomFlags(aUid, hdr, custom);
  } else {
    uint32_t flags = 0;
    hdr->OrFlags(kMsgNew, &flags);
  }
  NS_Free(custom);
  mFolderSize += int32_t(aSize);
  bool dropped = false;
  uint32_t flags = 0;
  hdr->GetFlags(&flags);
  // Duplicate handling and filters apply only to Inbox messages that are neither read nor deleted,
  // judged by the flags just merged from the server.
  if ((mFlags & nsMsgFolderFlags::Inbox) && !(flags & (kMsgRead | kMsgImapDeleted))) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    // Duplicates matter only when something is done with them.
    int32_t action = mBatchDuplicateAction;
    if (action < 0 || action) GetServer(getter_AddRefs(server));
    if (action < 0 && server) server->GetIncomingDuplicateAction(&action);
    PRBool duplicate = PR_FALSE;
    if (action > 0 && server) server->IsNewHdrDuplicate(hdr, &duplicate);
    if (!duplicate) action = 0;
    if (action == 1 || action == 3) {
      // Read (and for 1 deleted) here and on the server.
      uint32_t add = action == 1 ? (kMsgRead | kMsgImapDeleted) : kMsgRead;
      hdr->OrFlags(add, &flags);
      hdr->AndFlags(~kMsgNew, &flags);
      nsMsgKey key = aUid;
      StoreImapFlags(action == 1 ? (kImapMsgSeen | kImapMsgDeleted) : kImapMsgSeen, PR_TRUE, &key, 1, nullptr);
      dropped = action == 1;
      // The count was set from all unseen messages to be fetched, so a duplicate handled here is
      // taken off again before HeaderFetchCompleted announces it.
      if (mNumNewBiffMessages > 0) SetNumNewMessages(mNumNewBiffMessages - 1);
    } else if (action == 2) {
      // To the Trash with the download's other moves, once it has ended.
      mDuplicatesToTrash.push_back(aUid);
      if (mNumNewBiffMessages > 0) SetNumNewMessages(mNumNewBiffMessages - 1);
    }
    if (!dropped) ApplyIncomingFilters(aProtocol, hdr, aText, &dropped);
  }
  rv = NS_OK;
  // A dropped message gets no row unless the user sees deleted messages, in which case it shows up
  // flagged.
  if (!dropped || ShowDeletedMessages()) {
    rv = mDatabase->AddNewHdrToDB(hdr, PR_TRUE);
    NotifyHeaderAdded(hdr);
  }
  aParser->Clear();
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::ParseMsgHdrs(nsIImapProtocol* aProtocol, nsISupports* aHeaderInfo) {
  NS_ENSURE_ARG_POINTER(aHeaderInfo);
  nsCOMPtr<nsIImapHeaderXferInfo> batch = do_QueryInterface(aHeaderInfo);
  if (!batch) return NS_ERROR_INVALID_ARG;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsImapAction action = 0;
  if (aProtocol) {
    nsCOMPtr<nsIImapUrl> url;
    aProtocol->GetRunningImapURL(getter_AddRefs(url));
    if (url) url->GetImapAction(&action);
  }
  nsCOMPtr<nsIMsgParseMailMsgState> parser;
  rv = EnsureHdrParser(getter_AddRefs(parser));
  if (NS_FAILED(rv)) return rv;
  int32_t count = 0;
  batch->GetNumHeaders(&count);
  // The server's duplicate action, asked once for the batch.
  mBatchDuplicateAction = 0;
  if (mFlags & nsMsgFolderFlags::Inbox) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    GetServer(getter_AddRefs(server));
    if (server) server->GetIncomingDuplicateAction(&mBatchDuplicateAction);
  }
  for (int32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIImapHeaderInfo> header;
    batch->GetHeader(i, getter_AddRefs(header));
    if (!header) continue;
    uint32_t uid = kNoUid, size = 0, length = 0;
    const char* text = nullptr;
    header->GetMsgUid(&uid);
    header->GetMsgSize(&size);
    header->GetMsgHdrs(&text, &length);
    if (uid == kNoUid) continue;
    std::string_view bytes(text ? text : "", text ? length : 0);
    // In a preview fetch the text belongs to messages that already have rows. It only feeds their
    // preview and must not reach the header parser.
    if (action == kActionFetchPreview) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      mDatabase->GetMsgHdrForKey(uid, getter_AddRefs(hdr));
      nsCOMPtr<nsIInputStream> in;
      if (hdr && NS_SUCCEEDED(NS_NewCStringInputStream(getter_AddRefs(in), nsCString(std::string(bytes)))))
        GetMsgPreviewTextFromStream(hdr, in);
      continue;
    }
    PRBool known = PR_FALSE;
    mDatabase->ContainsKey(uid, &known);
    // A header delivered twice is ignored, which also keeps its size from being added to the
    // folder twice.
    if (known) continue;
    rv = ParseOneHeader(aProtocol, parser, uid, size, bytes);
    // A failed header ends the batch but not the function: the duplicate action and the parser's
    // database still have to be reset below.
    if (NS_FAILED(rv)) break;
    ++mHeadersSinceCommit;
  }
  mBatchDuplicateAction = -1;
  // The parser keeps no summary between batches (the summary listens to
  // this folder, which holds the parser).
  parser->SetMailDB(nullptr);
  // A long download is committed as it goes, a piece at a time, so that
  // no single commit holds the main thread for long.
  if (mHeadersSinceCommit >= kHeadersPerCommit) {
    mHeadersSinceCommit = 0;
    mDatabase->Commit(nsMsgDBCommitType::kIncrementalCommit);
  }
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::AbortHeaderParseStream(nsIImapProtocol*) { return NS_ERROR_FAILURE; }

NS_IMETHODIMP nsImapMailFolder::HeaderFetchCompleted(nsIImapProtocol* aProtocol) {
  ++mHeaderFetchesCompleted;
  mHeadersSinceCommit = 0;
  if (mDatabase) {
    nsCOMPtr<nsIDBFolderInfo> info;
    if (NS_SUCCEEDED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) && info)
      info->SetFolderSize(uint32_t(std::max(mFolderSize, 0)));
    // The size goes in before the commit, so the URL's end finds nothing
    // left to write.
    mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  // Runs after the commit, when all rows of the download exist.
  MoveDuplicatesToTrash();
  nsCOMPtr<nsIMsgIncomingServer> server;
  GetServer(getter_AddRefs(server));
  PRBool autoSync = PR_FALSE, bodiesOnNewMail = PR_FALSE;
  if (server) {
    server->GetBoolValue("autosync_offline_stores", &autoSync);
    server->GetBoolValue("download_bodies_on_get_new_mail", &bodiesOnNewMail);
  }
  std::vector<uint32_t> bodies;
  // Bodies are wanted for any folder under auto-sync, or for the Inbox if new mail should come
  // with bodies. The semaphore is tried last, so it is never taken without need; if another
  // operation holds it, this round downloads no bodies.
  if (mDatabase && (autoSync || ((mFlags & nsMsgFolderFlags::Inbox) && bodiesOnNewMail)) &&
      NS_SUCCEEDED(AcquireSemaphore(static_cast<nsIMsgFolder*>(this)))) {
    mDownloadingForOffline = true;
    nsMsgKeyArray keys;
    mDatabase->ListAllKeys(&keys);
    for (nsMsgKey key : keys) {
      bool want = false;
      MsgFitsDownloadCriteria(key, &want);
      if (want) bodies.push_back(key);
    }
    // Nothing to download means no later step would end the download, so the semaphore is given
    // back at once. Otherwise EndOfflineDownload releases it when the URL stops.
    if (bodies.empty()) {
      mDownloadingForOffline = false;
      ReleaseSemaphore(static_cast<nsIMsgFolder*>(this));
    }
  }
  // This is what makes ParseAdoptedMsgLine write arriving lines to the offline store.
  if (!bodies.empty()) mNotifyDownloadedLines = true;
  if (aProtocol) aProtocol->NotifyBodysToDownload(bodies.empty() ? nullptr : bodies.data(), uint32_t(bodies.size()));
  if (mPerformingBiff && mDatabase) {
    int32_t numNew = 0;
    GetNumNewMessages(PR_FALSE, &numNew);
    if (numNew > 0) {
      SetHasNewMessages(PR_TRUE);
      // The server is marked as checking for mail only around the biff change, and the folder's
      // own flag is cleared afterwards, so the same messages are not announced twice.
      if (server) server->SetPerformingBiff(PR_TRUE);
      SetBiffState(0);
      if (server) server->SetPerformingBiff(PR_FALSE);
    }
    mPerformingBiff = false;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::StartMessage(nsIMsgMailNewsUrl* aUrl) {
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  return imapUrl ? NS_OK : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsImapMailFolder::EndMessage(nsIMsgMailNewsUrl* aUrl, uint32_t) {
  nsCOMPtr<nsIImapUrl> imapUrl = do_QueryInterface(aUrl);
  return imapUrl ? NS_OK : NS_ERROR_FAILURE;
}

// An unfinished message is abandoned before the stream it was written to is closed. The semaphore
// is released only if this folder took it for a download, as mDownloadingForOffline records.
void nsImapMailFolder::EndOfflineDownload() {
  if (mOfflineHeader) AbortNewOfflineMessage();
  CloseOfflineStream();
  if (mDatabase) mDatabase->Commit(nsMsgDBCommitType::kIncrementalCommit);
  if (mDownloadingForOffline) {
    mDownloadingForOffline = false;
    ReleaseSemaphore(static_cast<nsIMsgFolder*>(this));
  }
  mNotifyDownloadedLines = false;
}

// The URL's listeners hear of its start and end through the folder.
NS_IMETHODIMP nsImapMailFolder::SetUrlState(nsIImapProtocol* aProtocol, nsIMsgMailNewsUrl* aUrl, PRBool aIsRunning,
                                            nsresult aStatusCode) {
  if (!aUrl) return NS_ERROR_NULL_POINTER;
  // Cleaning up comes before the listeners are told, so a listener that reacts to the end finds
  // the file closed and the semaphore free.
  if (!aIsRunning) {
    ProgressStatus(aProtocol, 5050, nullptr);
    if (mDownloadingForOffline || mOfflineHeader || mOfflineStream) EndOfflineDownload();
    if (mMsgFileStream) {
      mMsgFileStream->Close();
      mMsgFileStream = nullptr;
    }
  }
  return aUrl->SetUrlState(aIsRunning, aStatusCode);
}

// Message sink ------------------------------------------------------------

NS_IMETHODIMP nsImapMailFolder::SetupMsgWriteStream(nsISupports* aFile, PRBool aAddDummyEnvelope, const char*) {
  nsCOMPtr<nsIFile> file = do_QueryInterface(aFile);
  if (!file) return NS_ERROR_INVALID_ARG;
  // One message file is open at a time; a stream left from an earlier message is closed before the
  // new one opens.
  if (mMsgFileStream) mMsgFileStream->Close();
  mMsgFileStream = nullptr;
  nsresult rv = NS_NewLocalFileOutputStream(getter_AddRefs(mMsgFileStream), file, 42, 0600);
  if (NS_FAILED(rv)) return rv;
  if (!aAddDummyEnvelope) return NS_OK;
  nsCString date;
  MsgFormatEnvelopeDate(date);
  std::string envelope = "From - " + std::string(date) + "\nX-Divovid-Status: 0001\nX-Divovid-Status2: 00000000\n";
  uint32_t written = 0;
  rv = mMsgFileStream->Write(envelope.data(), uint32_t(envelope.size()), &written);
  // A short write counts as failure, since a truncated envelope would leave a damaged file.
  if (NS_SUCCEEDED(rv) && written != envelope.size()) rv = NS_ERROR_FAILURE;
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::ParseAdoptedMsgLine(const char* aLine, uint32_t aLength, uint32_t aUid,
                                                    nsIImapUrl*) {
  if (!aLine && aLength) return NS_ERROR_NULL_POINTER;
  nsresult rv = NS_OK;
  // The first line of a body opens the offline copy; later lines find mOfflineHeader set and go
  // straight to the write. A message being saved to a file takes precedence, and one without a row
  // is passed over quietly.
  if (mNotifyDownloadedLines && !mOfflineHeader && !mMsgFileStream) {
    nsresult drv = GetDatabase(nullptr);
    if (NS_SUCCEEDED(drv) && mDatabase) mDatabase->GetMsgHdrForKey(aUid, getter_AddRefs(mOfflineHeader));
    if (mOfflineHeader) rv = StartNewOfflineMessage();
  }
  // A chunk may hold several lines or just a part of one, so newlines are counted rather than
  // calls.
  for (uint32_t i = 0; i < aLength; ++i)
    if (aLine[i] == '\n') ++mNumOfflineMsgLines;
  if (mMsgFileStream) {
    uint32_t written = 0;
    rv = mMsgFileStream->Write(aLine, aLength, &written);
    if (NS_SUCCEEDED(rv) && written != aLength) rv = NS_ERROR_FAILURE;
  } else if (mOfflineHeader) {
    rv = WriteOfflineMessageData(aLine, aLength);
  }
  return rv;
}

// Ends both possible targets and returns the first error. The file is only flushed here;
// SetUrlState closes it when the URL stops. Marking as read happens even after a failed store, and
// only in the summary.
NS_IMETHODIMP nsImapMailFolder::NormalEndMsgWriteStream(uint32_t aUid, PRBool aMarkMsgRead, nsIImapUrl*) {
  nsresult rv = NS_OK;
  if (mOfflineHeader) {
    rv = EndNewOfflineMessage();
    if (NS_FAILED(rv))
      PR_LOG(IMAPLog(), PR_LOG_ERROR,
             ("folder %s: offline copy of UID %u not stored: 0x%08x", mOnlineName.c_str(), aUid, unsigned(rv)));
  }
  if (mMsgFileStream) {
    nsresult frv = mMsgFileStream->Flush();
    if (NS_SUCCEEDED(rv)) rv = frv;
  }
  if (aMarkMsgRead && mDatabase) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    mDatabase->GetMsgHdrForKey(aUid, getter_AddRefs(hdr));
    if (hdr) mDatabase->MarkHdrRead(hdr, PR_TRUE, nullptr);
  }
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::AbortMsgWriteStream() {
  AbortNewOfflineMessage();
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsImapMailFolder::GetNotifyDownloadedLines(PRBool* aResult) {
  NS_ENSURE_ARG(aResult);
  *aResult = mNotifyDownloadedLines;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetNotifyDownloadedLines(PRBool aValue) {
  // Turning the flag off is ignored during an offline download, because the remaining bodies would
  // then not be stored. EndOfflineDownload clears the member directly.
  if (aValue || !mDownloadingForOffline) mNotifyDownloadedLines = aValue;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::BeginMessageUpload() { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsImapMailFolder::NotifyMessageFlags(uint32_t aFlags, const char* aKeywords, uint32_t aKey) {
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  // A flag update for a message without a row is no error; the flags arrive with its header later.
  if (!hdr) return NS_OK;
  if (aFlags & kImapMsgKeywords) HandleCustomFlags(aKey, hdr, aKeywords);
  return ApplyServerFlags(hdr, uint16_t(aFlags));
}

NS_IMETHODIMP nsImapMailFolder::NotifyMessageDeleted(const char*, PRBool aDeleteAllMsgs, const char* aMsgIdString) {
  if (aDeleteAllMsgs || !aMsgIdString) return NS_OK;
  std::vector<uint32_t> keys;
  // Checked ahead of the setting for deleted messages, so a malformed list is reported either way.
  if (!ParseUidString(aMsgIdString, keys)) return NS_ERROR_INVALID_ARG;
  if (ShowDeletedMessages()) return NS_OK;
  nsresult rv = GetDatabase(nullptr);
  if (NS_FAILED(rv) || !mDatabase) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  // Only keys that still have rows are passed on, as the same deletion may already have been
  // applied locally.
  nsMsgKeyArray present;
  for (uint32_t key : keys) {
    PRBool has = PR_FALSE;
    mDatabase->ContainsKey(key, &has);
    if (has) present.push_back(key);
  }
  if (!present.empty()) rv = mDatabase->DeleteMessages(&present, nullptr);
  return rv;
}

NS_IMETHODIMP nsImapMailFolder::GetMessageSizeFromDB(const char* aId, uint32_t* aSize) {
  NS_ENSURE_ARG_POINTER(aSize);
  *aSize = 0;
  if (!aId) return NS_ERROR_NULL_POINTER;
  char* end = nullptr;
  unsigned long uid = strtoul(aId, &end, 10);
  // The whole string must be one decimal number that fits a 32-bit key: "12" is looked up, "12:14"
  // is not. Such ids, and messages without a row, give size 0 with success.
  if (end == aId || *end || uid > 0xFFFFFFFFul) return NS_OK;
  if (NS_FAILED(GetDatabase(nullptr)) || !mDatabase) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  mDatabase->GetMsgHdrForKey(nsMsgKey(uid), getter_AddRefs(hdr));
  if (hdr) hdr->GetMessageSize(aSize);
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::SetContentModified(nsIImapUrl* aImapUrl, int32_t aContentModified) {
  NS_ENSURE_ARG_POINTER(aImapUrl);
  return aImapUrl->SetContentModified(aContentModified);
}

NS_IMETHODIMP nsImapMailFolder::SetImageCacheSessionForUrl(nsIMsgMailNewsUrl*) { return NS_OK; }

NS_IMETHODIMP nsImapMailFolder::GetCurMoveCopyMessageInfo(nsIImapUrl*, int64_t* aDate, char** aKeywords,
                                                          uint32_t* aFlags) {
  if (aDate) *aDate = 0;
  if (aKeywords) *aKeywords = nullptr;
  if (aFlags) *aFlags = 0;
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Folder ------------------------------------------------------------------

NS_IMETHODIMP nsImapMailFolder::GetMessages(nsIMsgWindow*, nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (!mDatabase) GetDatabase(nullptr);
  if (!mDatabase) return NS_ERROR_UNEXPECTED;
  return mDatabase->EnumerateMessages(aResult);
}

// Only starts the update. The results come in later through the sink methods above, beginning with
// UpdateImapMailboxInfo, so the caller must not expect fresh rows on return.
NS_IMETHODIMP nsImapMailFolder::UpdateFolder(nsIMsgWindow* aMsgWindow) {
  nsresult rv = GetDatabase(aMsgWindow);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIThread> thread;
  NS_GetCurrentThread(getter_AddRefs(thread));
  // Listening itself, the folder reports "FolderLoaded" when the update ends.
  return service->SelectFolder(thread, this, this, aMsgWindow, nullptr);
}

NS_IMETHODIMP nsImapMailFolder::GetNoSelect(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = (mFlags & nsMsgFolderFlags::ImapNoselect) != 0;
  return NS_OK;
}

NS_IMETHODIMP nsImapMailFolder::GetCanCreateSubfolders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = !(mFlags & (nsMsgFolderFlags::ImapNoinferiors | nsMsgFolderFlags::Virtual));
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  if (*aResult && !isServer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    PRBool dualUse = PR_TRUE;
    if (NS_SUCCEEDED(GetServer(getter_AddRefs(server))) && server)
      server->GetBoolValue("dual_use_folders", &dualUse);
    // Where a mailbox can't hold both messages and subfolders, only one that can't be selected may
    // have children. If the setting can't be read, dual use is assumed and the folder flags alone
    // decide.
    if (!dualUse) *aResult = (mFlags & nsMsgFolderFlags::ImapNoselect) != 0;
  }
  return NS_OK;
}

// Ends work in progress before the base class shuts down. The parser goes first, and an unfinished
// offline message is abandoned before its stream is closed, the same order as in
// EndOfflineDownload.
NS_IMETHODIMP nsImapMailFolder::Shutdown(PRBool aShutdownChildren) {
  mHdrParser = nullptr;
  if (mMsgFileStream) mMsgFileStream->Close();
  mMsgFileStream = nullptr;
  if (mOfflineHeader) AbortNewOfflineMessage();
  CloseOfflineStream();
  ShutdownPseudoCopies();
  mUrlRunning = false;
  return nsMsgDBFolder::Shutdown(aShutdownChildren);
}

NS_IMETHODIMP nsImapMailFolder::GetDeletable(PRBool*) { return NS_ERROR_FAILURE; }
NS_IMETHODIMP nsImapMailFolder::GetRequiresCleanup(PRBool*) { return NS_ERROR_FAILURE; }
