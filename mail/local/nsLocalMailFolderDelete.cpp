// Deleting messages, keywords written back into the mbox, compaction,
// new mail and previews.
#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolderCompactor.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsINoIncomingServer.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISpamSettings.h"
#include "nsISeekableStream.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "nsNetUtil.h"
#include "nsLocalMailFolder.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// Each atom is made on the first call and held in a static from then on, so later calls hand back
// the same pointer and the caller has nothing to release.
nsIAtom* DeleteOrMoveMsgAtom(bool aFailed) {
  static nsIAtom* sCompleted = NS_NewAtom("DeleteOrMoveMsgCompleted");
  static nsIAtom* sFailed = NS_NewAtom("DeleteOrMoveMsgFailed");
  return aFailed ? sFailed : sCompleted;
}

// Read once per run: whether a message moved out of a POP3 inbox also
// leaves the server.
bool DeleteFromServerOnMove() {
  // The initializer runs on the first call only. Without a preference service the answer is false,
  // and that answer too is kept until the program ends.
  static const bool sValue = [] {
    PRBool value = PR_FALSE;
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (prefs) prefs->GetBoolPref("mail.pop3.deleteFromServerOnMove", &value);
    return value != PR_FALSE;
  }();
  return sValue;
}

// A keyword holding a line break, NUL or any other control byte would
// write header lines of its own into the mbox.
bool KeywordsAreSafe(const nsACString& aKeywords) {
  nsCString text(aKeywords);
  for (size_t i = 0; i < text.Length(); i++) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would compare as negative,
    // fall below 0x20 and be refused. A space passes because it separates the words of a list,
    // while a tab counts as a control byte.
    unsigned char c = (unsigned char)text[i];
    if (c < 0x20 || c == 0x7F) return false;
  }
  return true;
}

// Sets both the longest line text that HeaderLineReader keeps whole and the chunk size of the
// reads in Fill and ReadAtMost.
constexpr uint32_t kKeywordLineBuffer = 4108;

// One header line of the mbox: its content without the line end, where
// it starts, and whether it was whole (a line longer than the buffer is
// never rewritten).
struct MboxLine {
  // Absolute position in the mbox, not relative to the message, so an index into text added to it
  // gives the place to write at.
  int64_t start = 0;
  std::string text;
  // Once false, text holds only the first part of the line. Its length then says nothing about the
  // room left in the line, and writing it back must not be tried.
  bool whole = true;
  bool atEnd = false;
};

// Reads lines from the stream's position; the line end is LF, CRLF or a
// lone CR, and is left out of the text.
class HeaderLineReader {
 public:
  // Takes borrowed stream pointers, which must outlive the reader. aStart and aLimit are absolute
  // positions, and the byte at aLimit is no longer read.
  HeaderLineReader(nsIInputStream* aInput, nsISeekableStream* aSeekable, int64_t aStart, int64_t aLimit)
      : mInput(aInput), mSeekable(aSeekable), mPos(aStart), mLimit(aLimit) {}

  // Builds one line byte by byte and answers false when nothing is left. An empty text with a true
  // answer is a blank line, which ChangeKeywordInPlace takes as the end of the headers, so the two
  // cases must stay distinct.
  bool Next(MboxLine& aLine) {
    aLine = MboxLine();
    aLine.start = mPos;
    if (mPos >= mLimit) {
      aLine.atEnd = true;
      return false;
    }
    for (;;) {
      int c = Byte();
      // The limit, the end of the file and a failed read all arrive here as -1. Text gathered so
      // far still counts as a line, even without its line end; only an empty rest ends the
      // reading.
      if (c < 0) {
        aLine.atEnd = aLine.text.empty();
        return !aLine.text.empty();
      }
      if (c == '\n') return true;
      if (c == '\r') {
        // The LF is looked at before it is taken, so CRLF counts as one line end and a lone CR
        // does not swallow the first byte of the next line. Peek refills the buffer if the pair is
        // split between two chunks.
        if (Peek() == '\n') Byte();
        return true;
      }
      // Bytes past the cap are dropped but still consumed, so the position stays right and the
      // next line starts where it should.
      if (aLine.text.size() < kKeywordLineBuffer)
        aLine.text.push_back(char(c));
      else
        aLine.whole = false;
    }
  }

 private:
  // Loads the next chunk from mPos. It seeks each time, so the reader does not depend on where the
  // shared stream was left. A failure leaves the buffer empty, which Peek reports as -1.
  void Fill() {
    mBuf.clear();
    mAt = 0;
    if (mPos >= mLimit) return;
    if (NS_FAILED(mSeekable->Seek(nsISeekableStream::NS_SEEK_SET, mPos))) return;
    char chunk[kKeywordLineBuffer];
    // Clamped so that no byte beyond the limit is requested: with mPos at 1400 and the limit at
    // 1500, 100 bytes are asked for.
    uint32_t want = uint32_t(std::min<int64_t>(sizeof chunk, mLimit - mPos));
    uint32_t got = 0;
    if (NS_FAILED(mInput->Read(chunk, want, &got))) return;
    mBuf.assign(chunk, got);
  }
  int Peek() {
    if (mAt >= mBuf.size()) Fill();
    if (mAt >= mBuf.size()) return -1;
    return (unsigned char)mBuf[mAt];
  }
  int Byte() {
    int c = Peek();
    if (c >= 0) {
      // Both move together: mAt walks the buffer and mPos the file. When the buffer is used up,
      // mPos is therefore exactly where the next Fill must start.
      mAt++;
      mPos++;
    }
    return c;
  }

  nsIInputStream* mInput;
  nsISeekableStream* mSeekable;
  int64_t mPos;
  int64_t mLimit;
  std::string mBuf;
  size_t mAt = 0;
};

// Overwrites bytes at an absolute position and counts a short write as a failure. It cannot
// insert: callers must pass data that fits the bytes already there.
bool WriteAt(nsISeekableStream* aSeekable, nsIOutputStream* aOutput, int64_t aPos, const char* aData, uint32_t aLen) {
  if (NS_FAILED(aSeekable->Seek(nsISeekableStream::NS_SEEK_SET, aPos))) return false;
  uint32_t written = 0;
  return NS_SUCCEEDED(aOutput->Write(aData, aLen, &written)) && written == aLen;
}

// Adds or removes aKeyword in the first keys header of the message that
// starts at aOffset. Only bytes inside the header's lines change; the
// line ends stay where they are. Answers false when an added keyword
// found no room.
bool ChangeKeywordInPlace(nsIInputStream* aInput, nsISeekableStream* aSeekable, nsIOutputStream* aOutput,
                          int64_t aFrom, int64_t aLimit, const nsCString& aKeyword, bool aAdd) {
  // The leading space separates the new word from the one before it. On a continuation line that
  // was blank it also keeps the first byte a space, so the line still belongs to the header.
  const std::string toWrite = " " + std::string(aKeyword.get());
  HeaderLineReader reader(aInput, aSeekable, aFrom, aLimit);
  bool inKeys = false;
  // First spot with enough room, or -1. It is only remembered during the walk, because the keyword
  // may already stand on a later continuation line and must not be added twice.
  int64_t place = -1;
  MboxLine line;
  while (reader.Next(line)) {
    if (line.text.empty()) break;
    size_t valueStart = 0;
    if (!inKeys) {
      // Lines ahead of the keys header are passed over. From the match on, inKeys makes the loop
      // accept only continuation lines, which begin with a space or a tab; any other line ends the
      // search.
      if (line.text.compare(0, X_DIVOVID_KEYS_LEN, X_DIVOVID_KEYS) != 0) continue;
      inKeys = true;
      valueStart = X_DIVOVID_KEYS_LEN;
      if (valueStart < line.text.size() && line.text[valueStart] == ':') valueStart++;
    } else if (line.text[0] != ' ' && line.text[0] != '\t') {
      break;
    }
    // The check comes after inKeys is set, so an overlong keys line is skipped while its
    // continuation lines are still looked at.
    if (!line.whole) continue;
    // Search the value only, with tabs counting as separators.
    nsCString value(line.text.c_str() + valueStart, uint32_t(line.text.size() - valueStart));
    // One byte replaces one byte, so an index found in value is still right for line.text once
    // valueStart is added.
    value.ReplaceChar('\t', ' ');
    int32_t at = -1, length = 0;
    if (MsgFindKeyword(aKeyword, value, &at, &length)) {
      if (aAdd) return true;
      std::string text = line.text;
      // The rest of the line moves left and the freed bytes become spaces at its end, so the
      // length is unchanged. In a value "a work b", a match at 2 with length 5 leaves "a b"
      // followed by five spaces.
      text.erase(valueStart + size_t(at), size_t(length));
      text.append(size_t(length), ' ');
      WriteAt(aSeekable, aOutput, line.start, text.data(), uint32_t(text.size()));
      return true;
    }
    if (aAdd && place < 0) {
      // Trailing spaces are the free room of the line. A value that is all spaces is raised to
      // valueStart, so the word never lands in the header's name.
      size_t used = line.text.find_last_not_of(' ');
      used = used == std::string::npos ? 0 : used + 1;
      if (used < valueStart) used = valueStart;
      // The comparison is strict, so at least one space remains after the new word. With 20 bytes
      // used, " work" needs 5: a line of 26 bytes takes it, one of 25 does not.
      if (used + toWrite.size() < line.text.size()) place = line.start + int64_t(used);
    }
  }
  // Removing a keyword that is not there counts as done; only an addition can report that there
  // was no room.
  if (!aAdd) return true;
  if (place < 0) return false;
  return WriteAt(aSeekable, aOutput, place, toWrite.data(), uint32_t(toWrite.size()));
}

// Enough of a message for its headers and the start of its text.
constexpr uint32_t kPreviewSourceLimit = 64 * 1024;

// Loops because a stream may return less than was asked for. Reaching the end early is no error:
// the caller gets NS_OK with fewer bytes than aCount, possibly none.
nsresult ReadAtMost(nsIInputStream* aInput, uint32_t aCount, nsCString& aBytes) {
  aBytes.Truncate();
  char chunk[kKeywordLineBuffer];
  while (aBytes.Length() < aCount) {
    uint32_t got = 0;
    nsresult rv = aInput->Read(chunk, std::min<uint32_t>(sizeof chunk, aCount - aBytes.Length()), &got);
    if (NS_FAILED(rv)) return rv;
    if (got == 0) break;
    aBytes.Append(chunk, got);
  }
  return NS_OK;
}

}  // namespace

nsresult nsMsgLocalMailFolder::FindTrashFolder(nsIMsgFolder** aTrash) {
  NS_ENSURE_ARG_POINTER(aTrash);
  *aTrash = nullptr;
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_ERROR_FAILURE;
  // The call's own result is not looked at; the pointer cleared above decides, so a root without a
  // trash folder becomes a failure.
  root->GetFolderWithFlags(nsMsgFolderFlags::Trash, aTrash);
  return *aTrash ? NS_OK : NS_ERROR_FAILURE;
}

// A server's root is never deletable, nor is a folder that carries any of the flag bits in the
// mask; one such bit is enough.
NS_IMETHODIMP nsMsgLocalMailFolder::GetDeletable(PRBool* aDeletable) {
  NS_ENSURE_ARG_POINTER(aDeletable);
  PRBool isServer = PR_FALSE;
  GetIsServer(&isServer);
  uint32_t flags = 0;
  GetFlags(&flags);
  *aDeletable = !isServer && !(flags & 0x40401500);
  return NS_OK;
}

// Has two outcomes. Without aDeleteStorage, and outside the trash, the messages are handed to the
// copy service as a move to the trash and nothing is deleted here. Otherwise their headers are
// deleted from the summary. aIsMove marks the second half of a move, where the copies already
// exist elsewhere.
NS_IMETHODIMP nsMsgLocalMailFolder::DeleteMessages(nsIArray* aMessages, nsIMsgWindow* aMsgWindow,
                                                   PRBool aDeleteStorage, PRBool aIsMove,
                                                   nsIMsgCopyServiceListener* aListener, PRBool aAllowUndo) {
  if (!aMessages) return NS_ERROR_NULL_POINTER;
  if (aDeleteStorage && !aIsMove) MarkMsgsOnPop3Server(aMessages, 1);
  uint32_t flags = 0;
  GetFlags(&flags);
  bool reallyDelete = aDeleteStorage || (flags & nsMsgFolderFlags::Trash);
  if (!reallyDelete) {
    nsCOMPtr<nsIMsgFolder> trash;
    nsresult rv = FindTrashFolder(getter_AddRefs(trash));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    return copyService->CopyMessages(this, aMessages, trash, PR_TRUE, aListener, aMsgWindow, aAllowUndo);
  }

  if (!aIsMove) {
    // Sent before any header is deleted, while the messages still have their rows in the summary.
    // A move sends no deletion notice, as its messages live on in another folder.
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    if (notifier) notifier->NotifyItemDeleted(aMessages);
  }
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = GetDatabaseWOReparse(getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (aIsMove && DeleteFromServerOnMove()) MarkMsgsOnPop3Server(aMessages, 1);

  // A move synced its copies before this: only status bytes change here,
  // so the batch writes them through a stream of ours that it does not
  // sync at its end.
  nsCOMPtr<nsIOutputStream> moveStream;
  PRBool locked = PR_FALSE;
  GetLocked(&locked);
  nsCOMPtr<nsILocalFile> mbox;
  // The stream is lent only for a move in an unlocked folder whose mbox opens. In the other cases
  // moveStream stays null and the database uses its own stream.
  if (aIsMove && !locked && NS_SUCCEEDED(GetFilePath(getter_AddRefs(mbox))) &&
      NS_SUCCEEDED(MsgGetFileStream(mbox, getter_AddRefs(moveStream))))
    db->SetFolderStream(moveStream);

  // Starts the batch. If it cannot start, no header is deleted and the failure becomes the result;
  // a busy folder also gets an alert in the window.
  nsresult result = EnableNotifications(0, PR_FALSE, PR_TRUE);
  if (NS_SUCCEEDED(result)) {
    uint32_t count = 0;
    aMessages->GetLength(&count);
    // Newest first: the summary's tables find and drop their last rows at
    // once, where the oldest cost a walk and a shift of every row.
    for (uint32_t i = count; i-- > 0;) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
      nsresult one = db->DeleteHeader(hdr, nullptr, PR_FALSE, PR_TRUE);
      // One failure does not stop the others. The result is the last failure met, even if later
      // deletions succeed.
      if (NS_FAILED(one)) result = one;
    }
  } else if (result == NS_MSG_FOLDER_BUSY) {
    ThrowAlertMsg("deletingMsgsFailed", aMsgWindow);
  }
  EnableNotifications(0, PR_TRUE, PR_TRUE);
  if (moveStream) {
    // This must follow the end of the batch, which still writes through the stream, and come
    // before Close, so that the database is not left holding a closed stream.
    db->SetFolderStream(nullptr);
    moveStream->Close();
  }
  if (!aIsMove) {
    NotifyFolderEvent(DeleteOrMoveMsgAtom(NS_FAILED(result)));
    if (aMsgWindow) AutoCompact(aMsgWindow);
  }
  return result;
}

NS_IMETHODIMP nsMsgLocalMailFolder::AddKeywordsToMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  return ChangeKeywords(aMessages, aKeywords, true);
}

NS_IMETHODIMP nsMsgLocalMailFolder::RemoveKeywordsFromMessages(nsIArray* aMessages, const nsACString& aKeywords) {
  return ChangeKeywords(aMessages, aKeywords, false);
}

// Changes the keywords in the summary first, through the base class, and then in the mbox, word by
// word. From StartBatch on, errors are carried in rv instead of returned, so that EndBatch is
// always reached.
nsresult nsMsgLocalMailFolder::ChangeKeywords(nsIArray* aMessages, const nsACString& aKeywords, bool aAdd) {
  if (!KeywordsAreSafe(aKeywords)) return NS_ERROR_INVALID_ARG;
  nsresult rv = aAdd ? nsMsgDBFolder::AddKeywordsToMessages(aMessages, aKeywords)
                     : nsMsgDBFolder::RemoveKeywordsFromMessages(aMessages, aKeywords);
  if (NS_FAILED(rv)) return rv;
  rv = GetDatabase(nullptr);
  if (NS_FAILED(rv)) return rv;
  if (!mDatabase) return NS_ERROR_FAILURE;
  rv = mDatabase->StartBatch();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIOutputStream> output;
  rv = mDatabase->GetFolderStream(getter_AddRefs(output));
  // One stream object must serve for reading, seeking and writing, since a change in place reads a
  // line and writes back into it. If either interface is missing, the mbox is not touched.
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(output);
  nsCOMPtr<nsIInputStream> input = do_QueryInterface(output);
  if (NS_SUCCEEDED(rv) && (!seekable || !input)) rv = NS_ERROR_FAILURE;
  uint32_t count = 0;
  if (aMessages) aMessages->GetLength(&count);
  // A null array ends here too, with its count still 0, so the loop below never uses a null
  // aMessages.
  if (NS_SUCCEEDED(rv) && count == 0) rv = NS_ERROR_INVALID_ARG;
  if (NS_SUCCEEDED(rv)) {
    const nsCString list(aKeywords);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (NS_FAILED(aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr))) || !hdr) continue;
      uint32_t offset = 0;
      uint32_t statusOffset = 0, size = 0;
      hdr->GetMessageOffset(&offset);
      hdr->GetStatusOffset(&statusOffset);
      hdr->GetMessageSize(&size);
      // The search never leaves the message.
      int64_t limit = size ? int64_t(offset) + size : INT64_MAX;
      // Splits the list at spaces, and runs of spaces give empty words that are skipped. In "a  b"
      // the words are "a", an empty one and "b"; the last one ends at the list's length, which
      // puts the index past it and ends the loop.
      for (size_t at = 0; at < list.Length();) {
        size_t space = list.find(' ', at);
        if (space == nsCString::npos) space = list.Length();
        nsCString word(list, at, space - at);
        at = space + 1;
        if (word.IsEmpty()) continue;
        // Each word is searched from the headers' start again, because the word before it may have
        // used up room. One that cannot be put in only marks the header; the remaining words and
        // messages go on, and rv stays a success.
        if (!ChangeKeywordInPlace(input, seekable, output, int64_t(offset) + statusOffset, limit, word, aAdd))
          hdr->SetUint32Property("growKeywords", 1);
      }
    }
  }
  mDatabase->EndBatch();
  return rv;
}

// ---------------------------------------------------------------------------
// Compaction, new mail and previews.

NS_IMETHODIMP nsMsgLocalMailFolder::Compact(nsIUrlListener*, nsIMsgWindow* aMsgWindow) {
  uint32_t expunged = 0;
  GetExpungedBytes(&expunged);
  // With nothing to reclaim, the completion is still announced, so whoever waits for the event
  // hears it without a compactor being started.
  if (expunged == 0) return NotifyCompactCompleted();
  nsresult rv;
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return compactor->Compact(this, PR_FALSE, aMsgWindow);
}

NS_IMETHODIMP nsMsgLocalMailFolder::CompactAll(nsIUrlListener*, nsIMsgWindow* aMsgWindow,
                                               nsISupportsArray* aFolderArray, PRBool aCompactOfflineAlso,
                                               nsISupportsArray* aOfflineFolderArray) {
  nsresult rv;
  // A list passed in is used as it stands. Only the list built here is filtered, down to the
  // folders below the root that have expunged bytes.
  nsCOMPtr<nsISupportsArray> folders = aFolderArray;
  if (!folders) {
    nsCOMPtr<nsIMsgFolder> root;
    rv = GetRootFolder(getter_AddRefs(root));
    if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    nsCOMPtr<nsISupportsArray> all;
    rv = NS_NewISupportsArray(getter_AddRefs(all));
    if (NS_FAILED(rv)) return rv;
    rv = NS_NewISupportsArray(getter_AddRefs(folders));
    if (NS_FAILED(rv)) return rv;
    root->ListDescendants(all);
    uint32_t count = 0;
    all->Count(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsISupports> item;
      all->GetElementAt(i, getter_AddRefs(item));
      nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(item);
      uint32_t expunged = 0;
      if (folder && NS_SUCCEEDED(folder->GetExpungedBytes(&expunged)) && expunged > 0) folders->AppendElement(folder);
    }
    count = 0;
    folders->Count(&count);
    // No folder needs compacting, so this folder announces the completion itself instead of
    // starting a compactor on an empty list.
    if (count == 0) return NotifyCompactCompleted();
  }
  nsCOMPtr<nsIMsgFolderCompactor> compactor = do_CreateInstance(NS_MSGLOCALFOLDERCOMPACTOR_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return compactor->CompactAll(folders, aMsgWindow, aCompactOfflineAlso, aOfflineFolderArray);
}

// Brings the folder's own figures up to date before the event goes out, so listeners that ask for
// the expunged bytes or the size on disk meet the new state.
NS_IMETHODIMP nsMsgLocalMailFolder::NotifyCompactCompleted() {
  mExpungedBytes = 0;
  RefreshSizeOnDisk();
  CloseDBIfFolderNotOpen();
  static nsIAtom* sCompactCompleted = NS_NewAtom("CompactCompleted");
  return NotifyFolderEvent(sCompactCompleted);
}

// Feed accounts fetch for the folder that was asked; other local accounts always fetch into the
// inbox, whichever folder this is. That needs the inbox's summary to be valid, so the fetch either
// starts now or is left to the end of the rebuild.
NS_IMETHODIMP nsMsgLocalMailFolder::GetNewMessages(nsIMsgWindow* aWindow, nsIUrlListener* aListener) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_MSG_INVALID_OR_MISSING_SERVER;
  nsCOMPtr<nsILocalMailIncomingServer> localServer = do_QueryInterface(server);
  if (!localServer) return NS_MSG_INVALID_OR_MISSING_SERVER;
  // A feed folder fetches its own feed (the root every feed).
  nsCString type;
  if (NS_SUCCEEDED(server->GetType(type)) && type.EqualsLiteral("rss"))
    return localServer->GetNewMail(aWindow, aListener, this, nullptr);
  nsCOMPtr<nsIMsgFolder> root, inbox;
  rv = GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv) || !root) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  root->GetFolderWithFlags(nsMsgFolderFlags::Inbox, getter_AddRefs(inbox));
  nsCOMPtr<nsIMsgLocalMailFolder> localInbox = do_QueryInterface(inbox);
  // An account without a local inbox has nowhere to put new mail, which counts as success with
  // nothing done.
  if (!localInbox) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  rv = localInbox->GetDatabaseWithReparse(nullptr, aWindow, getter_AddRefs(db));
  // A rebuild in progress is an expected answer, not an error: the code falls through to the
  // validity check, and db may be null there.
  if (NS_FAILED(rv) && rv != NS_MSG_SUMMARY_BEING_REBUILT) return rv;
  PRBool valid = PR_FALSE;
  if (db) db->GetSummaryValid(&valid);
  if (valid) return localServer->GetNewMail(aWindow, aListener, inbox, nullptr);
  // The end of the rebuild starts the fetch.
  return localInbox->SetCheckForNewMessagesAfterParsing(PR_TRUE);
}

// Works synchronously, which is why aAsyncResults is false: on return the previews are done.
// Inside the loop errors break instead of returning, so the one input stream shared by all the
// messages is closed on each of those paths.
NS_IMETHODIMP nsMsgLocalMailFolder::FetchMsgPreviewText(nsMsgKey* aKeysToFetch, uint32_t aNumKeys, PRBool,
                                                        nsIUrlListener*, PRBool* aAsyncResults) {
  if (!aKeysToFetch || !aAsyncResults) return NS_ERROR_NULL_POINTER;
  *aAsyncResults = PR_FALSE;
  nsCOMPtr<nsILocalFile> path;
  nsresult rv = GetFilePath(getter_AddRefs(path));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIInputStream> input;
  rv = NS_NewLocalFileInputStream(getter_AddRefs(input), path);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(input);
  if (!seekable) return NS_ERROR_FAILURE;
  for (uint32_t i = 0; i < aNumKeys; i++) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = GetMessageHeader(aKeysToFetch[i], getter_AddRefs(hdr));
    if (NS_FAILED(rv)) break;
    if (!hdr) continue;
    char* preview = nullptr;
    hdr->GetStringProperty("preview", &preview);
    // Worked out before the string is freed. An empty preview counts as none and is made again.
    bool have = preview && *preview;
    NS_Free(preview);
    if (have) continue;
    uint32_t offset = 0, size = 0;
    hdr->GetMessageOffset(&offset);
    hdr->GetMessageSize(&size);
    // The read for the message before left the stream somewhere else, and the keys may come in any
    // order, so each message needs its own seek.
    rv = seekable->Seek(nsISeekableStream::NS_SEEK_SET, int64_t(offset));
    if (NS_FAILED(rv)) break;
    // Only this message's bytes: the text reader would run on into the
    // messages after it.
    nsCString bytes;
    // Takes the smaller of the message and the limit: 3,000 bytes are read whole, while of 200,000
    // only the first 65,536 are.
    rv = ReadAtMost(input, std::min(size, kPreviewSourceLimit), bytes);
    if (NS_FAILED(rv)) break;
    nsCOMPtr<nsIInputStream> message;
    rv = NS_NewCStringInputStream(getter_AddRefs(message), bytes);
    if (NS_FAILED(rv)) break;
    rv = GetMsgPreviewTextFromStream(hdr, message);
    if (NS_FAILED(rv)) break;
  }
  input->Close();
  return rv;
}

// ---------------------------------------------------------------------------
// Junk classification: the verdicts of one batch are collected, and the
// junk among them goes to the junk folder in one move after the last.

nsresult nsMsgLocalMailFolder::SpamFilterClassifyMessage(const char* aURI, nsIMsgWindow* aMsgWindow,
                                                         nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  // Raised before the request, so that a verdict delivered during the call already finds itself
  // counted.
  ++mNumFilterClassifyRequests;
  return aJunkMailPlugin->ClassifyMessage(aURI, aMsgWindow, this);
}

nsresult nsMsgLocalMailFolder::SpamFilterClassifyMessages(const char** aURIs, uint32_t aCount,
                                                          nsIMsgWindow* aMsgWindow,
                                                          nsIJunkMailPlugin* aJunkMailPlugin) {
  NS_ENSURE_ARG_POINTER(aJunkMailPlugin);
  // One verdict per URI is expected. The count is set before the call, because OnMessageClassified
  // takes a count of 0 as the end of the batch.
  mNumFilterClassifyRequests = int32_t(aCount);
  return aJunkMailPlugin->ClassifyMessages(aCount, aURIs, aMsgWindow, this);
}

// Runs once per verdict: it counts the verdict off, records it in the summary and notes junk that
// is to be moved. Only the call that brings the counter to 0 goes on to the move. For verdicts
// junk, good, junk the counter goes 2, 1, 0, and the third call moves two messages.
NS_IMETHODIMP nsMsgLocalMailFolder::OnMessageClassified(const char* aMsgURI, uint32_t aClassification,
                                                        uint32_t aJunkPercent) {
  // The guard keeps a verdict that was not counted from driving the counter below 0.
  if (mNumFilterClassifyRequests > 0) --mNumFilterClassifyRequests;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_MSG_INVALID_OR_MISSING_SERVER;
  nsCOMPtr<nsISpamSettings> spamSettings;
  server->GetSpamSettings(getter_AddRefs(spamSettings));

  nsCOMPtr<nsIMsgDBHdr> hdr;
  if (aMsgURI) GetMsgDBHdrFromURI(aMsgURI, getter_AddRefs(hdr));
  if (!mDatabase) GetDatabase(nullptr);
  if (hdr && mDatabase) {
    nsMsgKey key = nsMsgKey_None;
    hdr->GetMessageKey(&key);
    const bool junk = aClassification == nsIJunkMailPlugin::JUNK;
    // The score knows two values, 100 for junk and 0 for the rest; the classifier's finer figure
    // goes into junkpercent.
    mDatabase->SetStringProperty(key, "junkscore", junk ? "100" : "0");
    mDatabase->SetStringProperty(key, "junkscoreorigin", "plugin");
    nsCString percent;
    percent.AppendInt(int32_t(aJunkPercent));
    mDatabase->SetStringProperty(key, "junkpercent", percent.get());
    if (junk && spamSettings) {
      PRBool markRead = PR_FALSE;
      spamSettings->GetMarkAsReadOnSpam(&markRead);
      if (markRead) mDatabase->MarkRead(key, PR_TRUE, this);
      bool willMove = false;
      PRBool moveOnSpam = PR_FALSE;
      spamSettings->GetMoveOnSpam(&moveOnSpam);
      // Junk found in the junk folder or the trash stays there, since moving it would gain nothing
      // or bring it back from the trash.
      if (!(mFlags & (nsMsgFolderFlags::Junk | nsMsgFolderFlags::Trash)) && moveOnSpam) {
        nsCString junkUri;
        spamSettings->GetSpamFolderURI(junkUri);
        if (!junkUri.IsEmpty()) {
          mSpamFolderURI = junkUri;
          nsCOMPtr<nsIMsgFolder> junkFolder;
          GetExistingFolder(junkUri, getter_AddRefs(junkFolder));
          if (junkFolder) {
            junkFolder->SetFlag(nsMsgFolderFlags::Junk);
            // The key is kept rather than the header; the header is looked up again when the batch
            // ends, and a message gone by then is left out of the move.
            mSpamKeysToMove.push_back(key);
            willMove = true;
          } else {
            // Made now; this batch's junk stays where it is.
            GetOrCreateFolder(junkUri, nullptr);
          }
        }
      }
      spamSettings->LogJunkHit(hdr, willMove);
    }
  }

  if (mNumFilterClassifyRequests > 0) return NS_OK;
  if (!mSpamKeysToMove.empty() && !mSpamFolderURI.IsEmpty()) {
    nsCOMPtr<nsIMsgFolder> junkFolder;
    GetExistingFolder(mSpamFolderURI, getter_AddRefs(junkFolder));
    if (junkFolder && mDatabase) {
      nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
      if (NS_SUCCEEDED(rv)) {
        for (nsMsgKey key : mSpamKeysToMove) {
          nsCOMPtr<nsIMsgDBHdr> junkHdr;
          mDatabase->GetMsgHdrForKey(key, getter_AddRefs(junkHdr));
          // PR_FALSE asks for a strong reference, so the array keeps each header alive after
          // junkHdr goes out of scope.
          if (junkHdr) messages->AppendElement(junkHdr, PR_FALSE);
        }
        nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
        if (NS_SUCCEEDED(rv))
          rv = copyService->CopyMessages(this, messages, junkFolder, PR_TRUE, nullptr, nullptr, PR_FALSE);
        if (NS_FAILED(rv) && spamSettings) {
          char text[80];
          snprintf(text, sizeof text, "failed to copy junk messages to junk folder rv = %x", unsigned(rv));
          spamSettings->LogJunkString(text);
        }
      }
    }
  }
  int32_t numNew = 0;
  GetNumNewMessages(PR_FALSE, &numNew);
  // Messages collected for the junk folder no longer count as new here: with 5 new and 2
  // collected, 3 remain.
  SetNumNewMessages(numNew - int32_t(mSpamKeysToMove.size()));
  // Must come after the count above, which uses the list's size, and before the next batch, which
  // would otherwise move these keys again.
  mSpamKeysToMove.clear();
  return NS_OK;
}

// ---------------------------------------------------------------------------
// Fetching the rest of partially downloaded messages: the POP3 server
// downloads them again whole, and each arriving copy replaces its partial
// one.

NS_IMETHODIMP nsMsgLocalMailFolder::DownloadMessagesForOffline(nsIArray* aMessages, nsIMsgWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aMessages);
  // One download at a time: the state, the list and the window are single members that a second
  // request would overwrite.
  if (mDownloadState != 0) return NS_ERROR_FAILURE;
  mDownloadState = 1;
  MarkMsgsOnPop3Server(aMessages, 2);
  mDownloadMessages.clear();
  uint32_t count = 0;
  aMessages->GetLength(&count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    uint32_t flags = 0;
    if (hdr) hdr->GetFlags(&flags);
    // Only partial messages are awaited. A missing header leaves flags at 0 and is passed over
    // here as well.
    if (flags & nsMsgMessageFlags::Partial) mDownloadMessages.push_back(hdr);
  }
  mDownloadWindow = aWindow;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = GetServer(getter_AddRefs(server));
  nsCOMPtr<nsILocalMailIncomingServer> localServer = do_QueryInterface(server);
  if (NS_FAILED(rv) || !localServer) {
    mDownloadState = 0;
    mDownloadMessages.clear();
    mDownloadWindow = nullptr;
    return NS_MSG_INVALID_OR_MISSING_SERVER;
  }
  // The folder passes itself twice, as the listener for the URL and as the folder to fetch for.
  // The state and the list are filled before this, ready for DeleteDownloadMsg when a message
  // arrives.
  rv = localServer->GetNewMail(aWindow, this, this, nullptr);
  if (NS_FAILED(rv)) {
    // No fetch runs that would end the download.
    mDownloadState = 0;
    mDownloadMessages.clear();
    mDownloadWindow = nullptr;
  }
  return rv;
}

// Called with a newly arrived message: finds the partial one with the same message ID, deletes its
// header and forgets it. Outside a download it does nothing and reports success.
NS_IMETHODIMP nsMsgLocalMailFolder::DeleteDownloadMsg(nsIMsgDBHdr* aMsgHdr, PRBool* aDoSelect) {
  NS_ENSURE_ARG_POINTER(aMsgHdr);
  NS_ENSURE_ARG_POINTER(aDoSelect);
  *aDoSelect = PR_FALSE;
  if (mDownloadState == 0) return NS_OK;
  if (mDownloadState == 1) {
    // The first arrival of the download fixes the key to select; later arrivals find state 2 or 3
    // and leave it alone.
    aMsgHdr->GetMessageKey(&mDownloadSelectKey);
    mDownloadState = 2;
  }
  nsCString newId;
  aMsgHdr->GetMessageId(getter_Copies(newId));
  for (auto it = mDownloadMessages.begin(); it != mDownloadMessages.end(); ++it) {
    nsCString oldId;
    (*it)->GetMessageId(getter_Copies(oldId));
    if (!oldId.Equals(newId)) continue;
    if (!mDatabase) GetDatabase(nullptr);
    if (mDatabase) mDatabase->DeleteHeader(*it, nullptr, PR_FALSE, PR_TRUE);
    *aDoSelect = mDownloadState == 2;
    // Erasing makes the iterator invalid, so the header is deleted through it beforehand and the
    // loop is left right after.
    mDownloadMessages.erase(it);
    break;
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgLocalMailFolder::SelectDownloadMsg() {
  if (mDownloadState == 2 && mDownloadWindow) {
    // The window's commands would show the whole message in place of the
    // partial one; no commands object exists here yet.
    nsCString uri;
    GenerateMessageURI(mDownloadSelectKey, uri);
    mDownloadState = 3;
  }
  return NS_OK;
}
