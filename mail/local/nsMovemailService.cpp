/*
 * Moves mail from the system spool into the account's Inbox. GetNewMail finds the spool, marks the
 * server busy and runs MoveSpool, which locks the spool, then takes the folder's semaphore. Every
 * line passes through the parser, which builds the summary, and through a buffered writer, which
 * fills the file, so the two must see the same bytes in the same order. Failures are shown by
 * Alert in the window remembered from the latest GetNewMail call.
 */
#include "nsMovemailService.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "nsIDocShell.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPrompt.h"
#include "nsISeekableStream.h"
#include "nsIStringBundle.h"
#include "nsIUrlListener.h"
#include "nsILocalFile.h"
#include "nsINoIncomingServer.h"
#include "nsLocalUtils.h"
#include "nsLog.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "nsMovemailIncomingServer.h"
#include "nsMovemailSpool.h"
#include "nsMsgUtils.h"
#include "nsParseNewMail.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MovemailLog, "Movemail")
#define MOVEMAILLOG(args) PR_LOG(MovemailLog(), PR_LOG_DEBUG, args)

#define LOCAL_MSGS_URL "chrome://messenger/locale/localMsgs.properties"
#define NS_MSG_INVALID_OR_MISSING_SERVER nsresult(0x80550016)

namespace {

constexpr uint32_t kInboxFlag = 0x1000;
constexpr int kLockAttempts = 5;
// Bytes gathered before a write to the Inbox; also the largest piece of
// an over-long line handed on at once.
constexpr size_t kWriteChunk = 64 * 1024;

// Writes the Inbox through a buffer; the first failure sticks.
class InboxWriter {
 public:
  explicit InboxWriter(nsIOutputStream* aStream) : mStream(aStream) {}
  // Success may only mean the bytes are buffered; a caller that needs them in the stream must call
  // Flush. With 65,000 bytes waiting, 600 more pass the 65,536 limit and trigger a write.
  nsresult Append(const char* aData, size_t aLength) {
    if (NS_FAILED(mStatus)) return mStatus;
    mBuffer.append(aData, aLength);
    return mBuffer.size() >= kWriteChunk ? Flush() : NS_OK;
  }
  nsresult Flush() {
    if (NS_FAILED(mStatus)) return mStatus;
    const char* data = mBuffer.data();
    size_t left = mBuffer.size();
    while (left && NS_SUCCEEDED(mStatus)) {
      uint32_t n = 0;
      mStatus = mStream->Write(data, uint32_t(std::min<size_t>(left, 0x7fffffff)), &n);
      // A write that succeeds without taking anything would otherwise repeat forever.
      if (NS_SUCCEEDED(mStatus) && n == 0) mStatus = NS_ERROR_FAILURE;
      data += n;
      left -= n;
    }
    mBuffer.clear();
    return mStatus;
  }
  nsresult Status() const { return mStatus; }

 private:
  // Not owned: MoveSpool's own reference outlives the writer. It is null when the Inbox could not
  // be opened, in which case nothing is appended or flushed.
  nsIOutputStream* mStream;
  std::string mBuffer;
  nsresult mStatus = NS_OK;
};

// The keys of the messages at or after aStart, in file order (keys only:
// a spool may hold many thousands).
std::vector<nsMsgKey> KeysFrom(nsIMsgDatabase* aDb, uint32_t aStart) {
  std::vector<nsMsgKey> keys;
  if (aDb) aDb->ListAllKeys(&keys);
  std::vector<nsMsgKey> out;
  // Keys are compared with a byte offset in the Inbox: for aStart 5000, keys 0, 3200, 5000 and
  // 7400 leave 5000 and 7400. A null database gives an empty list.
  for (nsMsgKey key : keys)
    if (key >= aStart) out.push_back(key);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// One set of hooks for the whole program, created on the first call. Callers test each hook before
// use, as it may be unset.
nsMovemailDriverHooks& MovemailDriverHooks() {
  static nsMovemailDriverHooks hooks;
  return hooks;
}

NS_IMPL_ISUPPORTS(nsMovemailService, nsIMovemailService, nsIMsgProtocolInfo)

nsMovemailService::nsMovemailService() { MOVEMAILLOG(("nsMovemailService created: 0x%p", static_cast<void*>(this))); }

NS_IMETHODIMP nsMovemailService::CheckForNewMail(nsIUrlListener*, nsIMsgFolder*, nsIMsgIncomingServer*,
                                                 nsIURI** aURL) {
  MOVEMAILLOG(("nsMovemailService::CheckForNewMail"));
  // No URL is ever run for movemail, so the caller gets null and success without the spool being
  // looked at.
  if (aURL) *aURL = nullptr;
  return NS_OK;
}

void nsMovemailService::Alert(int32_t aId, const std::string& aParam) {
  nsString text;
  nsCOMPtr<nsIStringBundle> bundle;
  if (NS_SUCCEEDED(NS_GetStringBundle(LOCAL_MSGS_URL, getter_AddRefs(bundle))) && bundle) {
    NS_ConvertUTF8toUTF16 param(aParam.c_str());
    const PRUnichar* params[] = {param.get()};
    PRUnichar* found = nullptr;
    // An empty aParam selects the plain string, any other the one with a placeholder.
    nsresult rv = aParam.empty() ? bundle->GetStringFromID(aId, &found)
                                 : bundle->FormatStringFromID(aId, params, 1, &found);
    if (NS_SUCCEEDED(rv) && found) {
      text.Assign(found);
      // The bundle hands over ownership of the string, so it is freed once copied.
      NS_Free(found);
    }
  }
  // Without a bundle or a matching string the user still sees the number of the error.
  if (text.IsEmpty()) {
    text.AssignLiteral("Movemail error ");
    text.AppendInt(aId);
  }
  MOVEMAILLOG(("alert %d: %s", aId, NS_ConvertUTF16toUTF8(text).get()));
  // The window's prompt, as the folders find theirs.
  nsCOMPtr<nsIPrompt> prompt;
  nsCOMPtr<nsIDocShell> docShell;
  if (mMsgWindow) mMsgWindow->GetRootDocShell(getter_AddRefs(docShell));
  if (docShell) docShell->GetInterface(NS_GET_IID(nsIPrompt), getter_AddRefs(prompt));
  // With no window, or none that offers a prompt, the text goes to the hook if one is set.
  if (prompt) prompt->Alert(nullptr, text.get());
  else if (MovemailDriverHooks().onAlert) MovemailDriverHooks().onAlert(aId, NS_ConvertUTF16toUTF8(text).get());
}

NS_IMETHODIMP nsMovemailService::GetNewMail(nsIMsgWindow* aMsgWindow, nsIUrlListener* aUrlListener,
                                            nsIMsgFolder*, nsIMsgIncomingServer* aServer, nsIURI** aURL) {
  MOVEMAILLOG(("nsMovemailService::GetNewMail"));
  if (aURL) *aURL = nullptr;
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(aServer);
  if (!server) return NS_MSG_INVALID_OR_MISSING_SERVER;
  // Set before the first Alert below, which takes its prompt from this window.
  mMsgWindow = aMsgWindow;

  std::string spool = MovemailFindSpool();
  if (spool.empty()) {
    Alert(MOVEMAIL_SPOOL_FILE_NOT_FOUND_NO_PATH, std::string());
    return NS_ERROR_FAILURE;
  }
  server->SetServerBusy(PR_TRUE);
  nsresult rv = MoveSpool(server, spool);
  server->SetServerBusy(PR_FALSE);
  MOVEMAILLOG(("GetNewMail returning rv=0x%08x", unsigned(rv)));
  // The listener is told of failures too, with a null URL since none was run.
  if (aUrlListener) aUrlListener->OnStopRunningUrl(nullptr, rv);
  return rv;
}

// Moves every message of the spool to the end of the Inbox. The spool is
// emptied only once all of it is on disk; any failure before that cuts
// the Inbox back to where it was and leaves the spool whole.
nsresult nsMovemailService::MoveSpool(nsIMsgIncomingServer* aServer, const std::string& aSpool) {
  nsCOMPtr<nsIMsgFolder> root, inbox;
  nsresult rv = aServer->GetRootMsgFolder(getter_AddRefs(root));
  if (NS_SUCCEEDED(rv) && root) root->GetFolderWithFlags(kInboxFlag, getter_AddRefs(inbox));
  if (!inbox) return NS_ERROR_FAILURE;
  nsCOMPtr<nsILocalFile> inboxFile;
  rv = inbox->GetFilePath(getter_AddRefs(inboxFile));
  if (NS_FAILED(rv) || !inboxFile) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;

  nsMovemailSpool file;
  // The spool is locked before the Inbox is touched, so these failures have nothing to undo.
  switch (file.Open(aSpool, kLockAttempts)) {
    case nsSpoolOpen::kOk:
      break;
    case nsSpoolOpen::kCannotOpen:
      Alert(MOVEMAIL_SPOOL_FILE_NOT_FOUND, aSpool);
      return NS_ERROR_FAILURE;
    case nsSpoolOpen::kCannotLock:
      Alert(MOVEMAIL_SPOOL_FILE_LOCKED, file.LockPath());
      return NS_ERROR_FAILURE;
  }

  PRBool locked = PR_FALSE;
  inbox->GetLocked(&locked);
  if (locked) {
    file.Release();
    return NS_MSG_FOLDER_BUSY;
  }
  // The service is its own token for the semaphore, and the same pointer must be passed to
  // ReleaseSemaphore. The cast picks one of the two interfaces that lead to nsISupports.
  nsCOMPtr<nsISupports> holder = do_QueryInterface(static_cast<nsIMovemailService*>(this));
  rv = inbox->AcquireSemaphore(holder);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIOutputStream> out;
  // Where this run's mail begins, once MsgStartAppendOnFreshLine has had its chance to adjust it.
  // It serves as the length to cut back to after a failure and as the lowest key of the new
  // messages.
  int64_t start = 0;
  rv = MsgGetFileStream(inboxFile, getter_AddRefs(out));
  if (NS_SUCCEEDED(rv) && !out) rv = NS_ERROR_OUT_OF_MEMORY;
  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
    rv = seekable ? seekable->Seek(nsISeekableStream::NS_SEEK_END, 0) : NS_ERROR_NO_INTERFACE;
    if (NS_SUCCEEDED(rv)) rv = seekable->Tell(&start);
  }
  if (NS_SUCCEEDED(rv)) rv = MsgStartAppendOnFreshLine(inboxFile, out, &start);
  nsRefPtr<nsParseNewMailState> parser;
  if (NS_SUCCEEDED(rv)) {
    parser = new nsParseNewMailState();
    rv = parser->Init(root, inbox, inboxFile, out, nullptr, PR_FALSE);
    if (NS_SUCCEEDED(rv)) parser->SetDBFolderStream(out);
  }

  InboxWriter writer(out);
  // An over-long line arrives in pieces, and only a piece after a newline starts a line. Of
  // 100,000 bytes the second piece, 34,464 long, is never taken for an envelope even if it begins
  // with "From ".
  bool lineStart = true;
  bool statusPending = false;
  bool readFailed = false;
  // Counts buffered bytes as well as those in the stream, so the size limit is met before the file
  // reaches it.
  uint64_t written = uint64_t(start);
  auto onLine = [&](const char* aLine, size_t aLength) -> bool {
    bool startsLine = lineStart;
    lineStart = aLine[aLength - 1] == '\n';
    bool envelope = startsLine && MboxIsEnvelopeLine(aLine, uint32_t(aLength));
    auto pass = [&](const char* aData, size_t aLen) -> bool {
      if (written + aLen > kMboxMaxFileSize) {
        rv = NS_MSG_ERROR_MBOX_TOO_LARGE;
        return false;
      }
      int32_t status = parser->HandleLine(aData, uint32_t(aLen));
      // The parser returns failure codes as negative numbers, because an nsresult error has its
      // top bit set: 0x80004005 is below zero as an int32_t.
      if (status < 0) {
        rv = nsresult(status);
        return false;
      }
      written += aLen;
      rv = writer.Append(aData, aLen);
      return NS_SUCCEEDED(rv);
    };
    // The status lines go after an envelope that more lines follow.
    if (statusPending && startsLine) {
      // Cleared first, so the two lines go out once per envelope. They pass through the parser
      // like spool text, which keeps its offsets in step with the file.
      statusPending = false;
      nsCString status;
      MboxStatusLine(0x8000, "\n", status);
      if (!pass(status.get(), status.Length())) return false;
      MboxStatus2Line(0, "\n", status);
      if (!pass(status.get(), status.Length())) return false;
    }
    if (envelope) {
      // Filters read the last message back from the file: it must be whole
      // there before the parser publishes it.
      rv = writer.Flush();
      if (NS_FAILED(rv)) return false;
      nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(out);
      int64_t end = 0;
      // A filter move or a duplicate may have cut the Inbox back.
      if (seekable && NS_SUCCEEDED(seekable->Tell(&end))) written = uint64_t(end);
    }
    if (!pass(aLine, aLength)) return false;
    // The status lines wait for the next line start; an envelope that ends the spool gets none.
    if (envelope) statusPending = true;
    return true;
  };
  if (NS_SUCCEEDED(rv)) {
    // Mail a delivery agent that ignores the locks appended meanwhile is
    // read too, so emptying the spool loses none.
    do {
      if (!file.ReadLines(kWriteChunk, onLine)) {
        // ReadLines also returns false when onLine stops it, but onLine has then put its error in
        // rv. An rv still successful therefore means the read itself failed, which decides the
        // alert shown below.
        if (NS_SUCCEEDED(rv)) {
          readFailed = true;
          rv = NS_ERROR_FAILURE;
        }
        break;
      }
    } while (!file.AtEnd());
  }
  if (parser) {
    if (NS_SUCCEEDED(rv)) rv = writer.Flush();
    // The Inbox is on disk before its last message is published.
    if (NS_SUCCEEDED(rv)) rv = out->Flush();
    if (NS_SUCCEEDED(rv)) {
      // Other messages are finished when the next envelope arrives; the last has none after it and
      // is finished here. The second flush covers anything written meanwhile.
      parser->OnStopRequest(nullptr, nullptr, NS_OK);
      parser->EndMsgDownload();
      rv = out->Flush();
    }
    // The parser must let go of the stream before it is closed.
    parser->SetDBFolderStream(nullptr);
  }
  nsresult closeRv = out ? out->Close() : NS_OK;
  // An error on closing counts as a failed write, so the spool is kept. An earlier error takes
  // precedence.
  if (NS_SUCCEEDED(rv)) rv = closeRv;

  nsCOMPtr<nsIMsgDatabase> db;
  inbox->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) {
    // Nothing of this run stays in the Inbox, in the file or its summary.
    if (out) inboxFile->SetFileSize(start);
    if (db) {
      // Cutting the file is not enough: headers with keys from start on would point past its end.
      for (nsMsgKey key : KeysFrom(db, uint32_t(start))) {
        nsCOMPtr<nsIMsgDBHdr> hdr;
        if (NS_SUCCEEDED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) && hdr)
          db->DeleteHeader(hdr, nullptr, PR_FALSE, PR_TRUE);
      }
      db->Commit(nsMsgDBCommitType::kLargeCommit);
    }
    inbox->ReleaseSemaphore(holder);
    file.Release();
    if (readFailed) Alert(MOVEMAIL_SPOOL_FILE_NOT_FOUND, aSpool);
    else Alert(MOVEMAIL_CANT_WRITE_INBOX, std::string());
    return rv;
  }
  // The summary is committed before the spool is emptied.
  if (db) db->Commit(nsMsgDBCommitType::kLargeCommit);
  inbox->ReleaseSemaphore(holder);

  // From here on nothing is rolled back: if the spool cannot be emptied, the user is told and the
  // Inbox keeps the mail.
  if (!file.Truncate()) {
    Alert(MOVEMAIL_CANT_TRUNCATE_SPOOL_FILE, aSpool);
    rv = NS_ERROR_FAILURE;
  }
  std::string lockPath = file.LockPath();
  // A lock that cannot be deleted brings an alert but does not turn the move into a failure.
  if (!file.Release()) Alert(MOVEMAIL_CANT_DELETE_LOCK, lockPath);
  if (NS_FAILED(rv)) return rv;

  int32_t now = 0;
  inbox->GetNumNewMessages(PR_FALSE, &now);
  int32_t count = 0;
  // db may be null here; KeysFrom then returns no keys and the loop body never runs.
  for (nsMsgKey key : KeysFrom(db, uint32_t(start))) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (NS_FAILED(db->GetMsgHdrForKey(key, getter_AddRefs(hdr))) || !hdr) continue;
    if (MovemailDriverHooks().onMoved) MovemailDriverHooks().onMoved(hdr);
    uint32_t flags = 0;
    if (NS_SUCCEEDED(hdr->GetFlags(&flags)) && (flags & 0x10000)) ++count;
  }
  // The number is only ever raised: 3 counted against 5 known leaves 5, against 1 it becomes 3.
  if (count > now) inbox->SetNumNewMessages(count);
  if (count > 0) {
    aServer->SetPerformingBiff(PR_TRUE);
    inbox->SetBiffState(0);
    aServer->SetPerformingBiff(PR_FALSE);
  }
  inbox->UpdateSummaryTotals(PR_TRUE);
  return NS_OK;
}

// Protocol information of "movemail".

NS_IMETHODIMP nsMovemailService::GetDefaultLocalPath(nsILocalFile** aPath) {
  // Uses the same pair of preferences that SetDefaultLocalPath stores; 0775 is octal.
  return MsgGetLocalDefaultRoot("mail.root.movemail-rel", "mail.root.movemail", 0775, aPath);
}

NS_IMETHODIMP nsMovemailService::SetDefaultLocalPath(nsILocalFile* aPath) {
  if (!aPath) return NS_ERROR_INVALID_ARG;
  return SetPersistentFilePref("mail.root.movemail-rel", "mail.root.movemail", aPath);
}

NS_IMETHODIMP nsMovemailService::GetServerIID(nsIID** aIID) {
  static const nsIID kIID = NS_ILOCALMAILINCOMINGSERVER_IID;
  return MsgCloneIID(kIID, aIID);
}

// Same pattern as the server's macro: null pointer refused, constant stored.
#define TW_MOVEMAIL_ANSWER(_name, _value)                       \
  NS_IMETHODIMP nsMovemailService::Get##_name(PRBool* aValue) { \
    NS_ENSURE_ARG_POINTER(aValue);                              \
    *aValue = _value;                                           \
    return NS_OK;                                               \
  }
TW_MOVEMAIL_ANSWER(RequiresUsername, PR_FALSE)
TW_MOVEMAIL_ANSWER(PreflightPrettyNameWithEmailAddress, PR_TRUE)
TW_MOVEMAIL_ANSWER(CanDelete, PR_TRUE)
TW_MOVEMAIL_ANSWER(CanLoginAtStartUp, PR_TRUE)
TW_MOVEMAIL_ANSWER(CanDuplicate, PR_FALSE)
TW_MOVEMAIL_ANSWER(CanGetMessages, PR_TRUE)
TW_MOVEMAIL_ANSWER(CanGetIncomingMessages, PR_TRUE)
TW_MOVEMAIL_ANSWER(DefaultDoBiff, PR_TRUE)
TW_MOVEMAIL_ANSWER(ShowComposeMsgLink, PR_TRUE)
TW_MOVEMAIL_ANSWER(NeedToBuildSpecialFolderURIs, PR_TRUE)

NS_IMETHODIMP nsMovemailService::GetDefaultServerPort(PRBool, int32_t* aPort) {
  // The PRBool argument is not read; the answer is -1 for either value.
  NS_ENSURE_ARG_POINTER(aPort);
  *aPort = -1;
  return NS_OK;
}
