/*
 * Stores the messages of one POP3 run in the Inbox file and its summary database.
 * BeginMailDelivery locks the folder, opens the file to write (the Inbox, or a temporary file if
 * the preference says so) and makes the parser; EndMailDelivery or AbortMailDelivery closes
 * everything and gives the lock back. In between, a message passes through IncorporateBegin,
 * IncorporateWrite for its lines and IncorporateComplete, or IncorporateAbort if it is cut short.
 * Lines go to the parser and then into mBuffer. mWritten is the end of the written file with the
 * buffered bytes counted in, and mMsgOffset is where the current message starts, set to -1 once it
 * is completed or aborted.
 */
#include "nsPop3Sink.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "nsIDocShell.h"
#include "nsIDOMWindow.h"
#include "nsIFile.h"
#include "nsILocalFile.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsMsgFilterCore.h"
#include "nsIMsgFolder.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPop3IncomingServer.h"
#include "nsIPop3Protocol.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIPromptService.h"
#include "nsISeekableStream.h"
#include "nsISimpleEnumerator.h"
#include "nsIStringBundle.h"
#include "nsLocalUtils.h"
#include "nsLog.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsParseNewMail.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(Pop3SinkLog, "POP3")
#define SINKLOG(args) PR_LOG(Pop3SinkLog(), PR_LOG_ALWAYS, args)

#define LOCAL_MSGS_URL "chrome://messenger/locale/localMsgs.properties"

namespace {
// Bytes gathered before a write to the file.
constexpr size_t kWriteChunk = 64 * 1024;
// These three are bits of a message header's flags; kPartialFlag also goes into the status line
// that IncorporateBegin writes.
constexpr uint32_t kPartialFlag = 0x400;
constexpr uint32_t kReadFlag = 0x1;
constexpr uint32_t kNewFlag = 0x10000;
// Id of the text in LOCAL_MSGS_URL that CopyFailed fills with the author and the subject, in that
// order.
constexpr int32_t kTmpDownloadFailed = 4038;
// Yes as the first button, no as the second.
constexpr uint32_t kYesNoButtons = 1027;

// Moves the stream itself to its end, so the next write appends. aPos may be null when only the
// move matters; it is left alone if the seek fails.
nsresult SeekEnd(nsIOutputStream* aStream, int64_t* aPos) {
  nsCOMPtr<nsISeekableStream> seekable = do_QueryInterface(aStream);
  if (!seekable) return NS_ERROR_NO_INTERFACE;
  nsresult rv = seekable->Seek(nsISeekableStream::NS_SEEK_END, 0);
  if (NS_SUCCEEDED(rv) && aPos) rv = seekable->Tell(aPos);
  return rv;
}

// Gives -1 for a null file or a size that can't be read, so callers must rule out negative values
// before using the result as an offset or key.
int64_t FileSize(nsILocalFile* aFile) {
  int64_t size = -1;
  if (!aFile || NS_FAILED(aFile->GetFileSize(&size))) return -1;
  return size;
}
}  // namespace

NS_IMPL_ISUPPORTS(nsPop3Sink, nsIPop3Sink)

nsPop3Sink::nsPop3Sink() = default;

// The file is closed before it is removed and the lock goes last. After a normal end each step
// finds its member already cleared and does nothing. Bytes still in mBuffer are not written here.
nsPop3Sink::~nsPop3Sink() {
  CloseFiles();
  RemoveTempFile();
  ReleaseFolder();
}

void nsPop3Sink::SetMsgWindow(nsIMsgWindow* aWindow) { mWindow = aWindow; }

NS_IMETHODIMP nsPop3Sink::GetUserAuthenticated(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mPopServer) return NS_ERROR_NULL_POINTER;
  return mPopServer->GetAuthenticated(aResult);
}

// The password is stored only on a successful login, and the result of storing it becomes the
// result of this call. The server object must have been set, as the flag is kept there too.
NS_IMETHODIMP nsPop3Sink::SetUserAuthenticated(PRBool aAuthenticated) {
  mAuthenticated = aAuthenticated;
  if (!mPopServer) return NS_ERROR_NULL_POINTER;
  mPopServer->SetAuthenticated(aAuthenticated);
  if (aAuthenticated) {
    nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(mPopServer);
    if (!server) return NS_ERROR_UNEXPECTED;
    return server->StorePassword();
  }
  return NS_OK;
}

// An empty URL is no error here: the caller gets null and NS_OK. Otherwise the caller owns the
// copy.
NS_IMETHODIMP nsPop3Sink::GetMailAccountURL(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mAccountUrl.IsEmpty() ? nullptr : ToNewCString(mAccountUrl);
  return NS_OK;
}

// A null URL keeps the earlier one instead of clearing it.
NS_IMETHODIMP nsPop3Sink::SetMailAccountURL(const char* aUrl) {
  if (aUrl) mAccountUrl.Assign(aUrl);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetBuildMessageUri(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = mBuildMessageUri;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetBuildMessageUri(PRBool aBuild) {
  mBuildMessageUri = aBuild;
  return NS_OK;
}

// In contrast to GetMailAccountURL, an empty URI is a failure. The value comes from SetMessageUri
// or, when building is switched on, from IncorporateComplete.
NS_IMETHODIMP nsPop3Sink::GetMessageUri(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mMessageUri.IsEmpty()) return NS_ERROR_FAILURE;
  *aResult = ToNewCString(mMessageUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetMessageUri(const char* aUri) {
  NS_ENSURE_ARG_POINTER(aUri);
  mMessageUri.Assign(aUri);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetBaseMessageUri(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (mBaseMessageUri.IsEmpty()) return NS_ERROR_FAILURE;
  *aResult = ToNewCString(mBaseMessageUri);
  return NS_OK;
}

// IncorporateComplete joins this base with the envelope's offset to make the message URI; while
// the base is empty no URI is built.
NS_IMETHODIMP nsPop3Sink::SetBaseMessageUri(const char* aUri) {
  NS_ENSURE_ARG_POINTER(aUri);
  mBaseMessageUri.Assign(aUri);
  return NS_OK;
}

// Needs the server and the folder set beforehand. aStarted turns true only once everything is
// open; each failure after the lock is taken undoes the work so far and gives the lock back.
NS_IMETHODIMP nsPop3Sink::BeginMailDelivery(PRBool aUidlDownload, nsIMsgWindow* aWindow, PRBool* aStarted) {
  NS_ENSURE_ARG_POINTER(aStarted);
  *aStarted = PR_FALSE;
  if (aWindow) mWindow = aWindow;
  nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(mPopServer);
  if (!server || !mFolder) return NS_ERROR_UNEXPECTED;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (am) {
    nsCOMPtr<nsIMsgAccount> account;
    am->FindAccountForServer(server, getter_AddRefs(account));
    if (account) account->GetKey(mAccountKey);
  }

  PRBool locked = PR_FALSE;
  mFolder->GetLocked(&locked);
  if (locked) return NS_MSG_FOLDER_BUSY;
  // The lock is held in the name of this nsIPop3Sink pointer, and ReleaseFolder must pass the same
  // pointer. From here on an early return has to call ReleaseFolder, or the Inbox stays locked.
  rv = mFolder->AcquireSemaphore(static_cast<nsIPop3Sink*>(this));
  if (NS_FAILED(rv)) return rv;
  mHoldsLock = true;

  rv = mFolder->GetFilePath(getter_AddRefs(mInboxFile));
  if (NS_FAILED(rv) || !mInboxFile) {
    ReleaseFolder();
    return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }

  // The summary must describe the file as it is now: a missing one is
  // made only for an empty (or new) Inbox.
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (local) rv = local->GetDatabaseWOReparse(getter_AddRefs(mDatabase));
  if (!mDatabase) {
    // A new summary knows nothing of messages already in the file, so a non-empty Inbox without a
    // usable summary stops the run. An absent file has size -1 and counts as empty here.
    if (FileSize(mInboxFile) > 0) {
      ReleaseFolder();
      return NS_FAILED(rv) ? rv : NS_MSG_ERROR_FOLDER_SUMMARY_OUT_OF_DATE;
    }
    nsCOMPtr<nsIMsgDBService> dbService = do_GetService(NS_MSGDB_SERVICE_CONTRACTID, &rv);
    if (dbService) rv = dbService->OpenFolderDB(mFolder, PR_TRUE, PR_TRUE, getter_AddRefs(mDatabase));
    if (!mDatabase) {
      ReleaseFolder();
      return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    }
  }

  // Without the preference service or the preference, the value stays false and messages are
  // written straight to the Inbox.
  PRBool useTemp = PR_FALSE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->GetBoolPref("mailnews.downloadToTempFile", &useTemp);
  mTempMode = useTemp;
  // A plain pointer to whichever file is written; mInboxFile or mTempFile keeps the object alive.
  nsILocalFile* written = mInboxFile;
  if (mTempMode) {
    // Made anew, for this user alone.
    nsCOMPtr<nsIFile> tmp;
    rv = MsgCreateProcessTempFile("newmsg", getter_AddRefs(tmp));
    if (NS_SUCCEEDED(rv)) mTempFile = do_QueryInterface(tmp, &rv);
    nsCString tmpPath;
    if (NS_SUCCEEDED(rv)) rv = mTempFile->GetNativePath(tmpPath);
    if (NS_SUCCEEDED(rv)) {
      mTempPath = tmpPath.get();
      // What was made must still be our plain file, not a link
      // planted in its place.
      struct stat st;
      if (lstat(mTempPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid())
        rv = NS_ERROR_FILE_ACCESS_DENIED;
    }
    written = mTempFile;
  }
  // In temporary mode the open stream is not the Inbox's, so the Inbox's last line is completed
  // separately, once, before anything is copied there.
  if (NS_SUCCEEDED(rv) && mTempMode) rv = EndInboxOnFreshLine();
  if (NS_SUCCEEDED(rv)) rv = MsgGetFileStream(written, getter_AddRefs(mOutStream));
  if (NS_SUCCEEDED(rv) && !mOutStream) rv = NS_ERROR_OUT_OF_MEMORY;
  // Starting mWritten at the file's real end makes it, and each mMsgOffset taken from it, a true
  // file offset: with an Inbox of 12,000 bytes the first envelope is at 12,000.
  if (NS_SUCCEEDED(rv)) rv = SeekEnd(mOutStream, &mWritten);
  // A message cut off at the Inbox's end never takes the next envelope
  // line into its last line.
  if (NS_SUCCEEDED(rv) && !mTempMode) rv = MsgStartAppendOnFreshLine(mInboxFile, mOutStream, &mWritten);
  if (NS_FAILED(rv)) {
    CloseFiles();
    RemoveTempFile();
    ReleaseFolder();
    return rv;
  }
  // EndMailDelivery subtracts this count, so messages that were new before the run are not counted
  // again.
  mFolder->GetNumNewMessages(PR_FALSE, &mNewAtStart);

  nsCOMPtr<nsIMsgFolder> root;
  server->GetRootFolder(getter_AddRefs(root));
  mParser = new nsParseNewMailState();
  rv = mParser->Init(root, mFolder, written, mOutStream, mWindow, mTempMode);
  if (NS_FAILED(rv)) {
    SINKLOG(("(%p) new-mail parser failed (0x%08x): delivery goes on without it", this, unsigned(rv)));
    mParser = nullptr;
  } else {
    mParser->SetDBFolderStream(mOutStream);
    // Messages end up behind the Inbox's present content, so the parser's first position is the
    // Inbox's size and not 0, the offset in the temporary file.
    if (mTempMode) mParser->SetEnvelopePos(uint32_t(FileSize(mInboxFile)));
    // With filters off, the list of partial messages stays empty as well, and CheckPartialMessages
    // then has nothing to remove.
    if (aUidlDownload) mParser->SetDisableFilters(true);
    else FindPartialMessages();
  }
  // When true, each completed message is flushed at once. A missing parser also forces this; with
  // aUidlDownload set and a parser present, no filter will read the file, so messages may stay
  // buffered.
  mFileReadBack = !mParser || (!aUidlDownload && MayReadBack(server, root));
  *aStarted = PR_TRUE;
  SINKLOG(("(%p) delivery into the Inbox begins", this));
  return NS_OK;
}

// The Inbox, which the temporary file's messages are appended to, ends
// on a line feed.
nsresult nsPop3Sink::EndInboxOnFreshLine() {
  // The copies are later made through mInboxFile and not through this stream, so it is closed
  // here. A failing close is reported unless an earlier step failed first.
  nsCOMPtr<nsIOutputStream> inbox;
  nsresult rv = MsgGetFileStream(mInboxFile, getter_AddRefs(inbox));
  int64_t end = 0;
  if (NS_SUCCEEDED(rv)) rv = SeekEnd(inbox, &end);
  if (NS_SUCCEEDED(rv)) rv = MsgStartAppendOnFreshLine(mInboxFile, inbox, &end);
  if (inbox) {
    nsresult crv = inbox->Close();
    if (NS_SUCCEEDED(rv)) rv = crv;
  }
  return rv;
}

// Whether a filter or the duplicate rule may read a delivered message back
// from the Inbox or cut it off again; when none can, messages stay in the
// buffer until it is full or the delivery ends.
bool nsPop3Sink::MayReadBack(nsIMsgIncomingServer* aServer, nsIMsgFolder* aRoot) {
  // Whatever can't be determined counts as yes: a needless flush costs only time, while a missed
  // one would let a filter read a message that is not in the file yet.
  int32_t dupAction = 0;
  if (NS_FAILED(aServer->GetIncomingDuplicateAction(&dupAction)) || dupAction) return true;
  auto hasFilters = [this](nsIMsgIncomingServer* aOwner) {
    nsCOMPtr<nsIMsgFilterList> filters;
    uint32_t count = 0;
    if (NS_FAILED(aOwner->GetFilterList(mWindow, getter_AddRefs(filters)))) return true;
    return filters && (NS_FAILED(filters->GetFilterCount(&count)) || count > 0);
  };
  if (hasFilters(aServer)) return true;
  // A deferred account's mail gets the other account's filters too.
  nsCOMPtr<nsIMsgFolder> deliveryRoot;
  aServer->GetRootMsgFolder(getter_AddRefs(deliveryRoot));
  if (deliveryRoot && deliveryRoot != aRoot) {
    nsCOMPtr<nsIMsgIncomingServer> deferred;
    deliveryRoot->GetServer(getter_AddRefs(deferred));
    if (!deferred || hasFilters(deferred)) return true;
  }
  return false;
}

// Partial messages of this account in the Inbox: those the server no
// longer has leave the summary at the end.
void nsPop3Sink::FindPartialMessages() {
  // One scan state serves the whole walk. It is opened at the first partial message, so an Inbox
  // without any is not opened for this, and its stream is closed after the loop.
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  nsCOMPtr<nsISimpleEnumerator> messages;
  if (!local || !mDatabase || NS_FAILED(mDatabase->EnumerateMessages(getter_AddRefs(messages))) || !messages) return;
  MboxHeaderScanState state;
  bool scanOpen = false;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(messages->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    messages->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    uint32_t flags = 0;
    if (!hdr || NS_FAILED(hdr->GetFlags(&flags)) || !(flags & kPartialFlag)) continue;
    if (!scanOpen) {
      if (NS_FAILED(local->GetFolderScanState(&state))) break;
      scanOpen = true;
    }
    local->GetUidlFromFolder(&state, hdr);
    // The Inbox can hold mail of several accounts, so only messages with this account's key are
    // kept. The UIDL is copied because the next lookup reuses the state.
    if (state.mUidl && state.mAccountKey.EqualsIgnoreCase(mAccountKey.get()))
      mPartialMsgs.push_back(PartialMsg{hdr, nsCString(state.mUidl)});
  }
  if (scanOpen && state.mFileStream) state.mFileStream->Close();
}

// Must run while the database is open, and both ways of ending a run call it first. onServer
// starts as true, so without a protocol object to ask no header is deleted. Clearing the list
// makes a second call harmless.
void nsPop3Sink::CheckPartialMessages(nsIPop3Protocol* aProtocol) {
  bool deleted = false;
  for (PartialMsg& partial : mPartialMsgs) {
    PRBool onServer = PR_TRUE;
    if (aProtocol) aProtocol->CheckMessage(partial.uidl.get(), &onServer);
    if (!onServer && mDatabase) {
      mDatabase->DeleteHeader(partial.hdr, nullptr, PR_FALSE, PR_TRUE);
      deleted = true;
    }
  }
  mPartialMsgs.clear();
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (deleted && local) local->NotifyDelete();
}

// Write may take fewer bytes than offered, so the loop goes on with the rest; a write of 0 bytes
// counts as a failure, as the loop would otherwise never end. The buffer is emptied even after a
// failure, so no bytes are written twice.
nsresult nsPop3Sink::FlushBuffer() {
  if (mBuffer.empty()) return NS_OK;
  if (!mOutStream) return NS_ERROR_OUT_OF_MEMORY;
  const char* data = mBuffer.data();
  size_t left = mBuffer.size();
  nsresult rv = NS_OK;
  while (left) {
    uint32_t n = 0;
    rv = mOutStream->Write(data, uint32_t(left), &n);
    if (NS_FAILED(rv)) break;
    if (n == 0) {
      rv = NS_ERROR_FAILURE;
      break;
    }
    data += n;
    left -= n;
  }
  mBuffer.clear();
  return rv;
}

// Asks the file for its end instead of trusting mWritten, which is wrong once a filter has cut the
// Inbox. It also puts the stream there for the next write.
nsresult nsPop3Sink::InboxEnd(int64_t* aSize) { return SeekEnd(mOutStream, aSize); }

// Takes one whole line, line feed included. The parser sees it first, and a line that it or the
// size limit refuses is neither buffered nor counted. In temporary mode the limit is checked
// later, when the message is copied to the Inbox.
nsresult nsPop3Sink::WriteLine(const char* aData, size_t aLength) {
  if (!mOutStream) return NS_ERROR_OUT_OF_MEMORY;
  if (!mTempMode && uint64_t(mWritten) + aLength > kMboxMaxFileSize) return NS_MSG_ERROR_MBOX_TOO_LARGE;
  if (mParser) {
    // The parser reports errors as an nsresult in a signed integer. Failure codes have the top bit
    // set, so 0x80004005 arrives as a negative number and is cast back unchanged.
    int32_t status = mParser->HandleLine(aData, uint32_t(aLength));
    if (status < 0) return nsresult(status);
  }
  mBuffer.append(aData, aLength);
  mWritten += int64_t(aLength);
  // Lines are not split at the limit: with 65,500 bytes waiting, a line of 80 makes 65,580, and
  // all of them are written.
  if (mBuffer.size() >= kWriteChunk) return FlushBuffer();
  return NS_OK;
}

// Writes the envelope line and this program's own header lines, ahead of the message's first line
// from the server. A null or empty UIDL just leaves out the X-UIDL line. aClosure is set only on
// success and holds no reference to the sink.
NS_IMETHODIMP nsPop3Sink::IncorporateBegin(const char* aUidl, nsIURI*, uint32_t aFlags, void** aClosure) {
  NS_ENSURE_ARG_POINTER(aClosure);
  if (!mOutStream) return NS_ERROR_OUT_OF_MEMORY;
  // Taken before the envelope is added, so that IncorporateAbort removes the envelope too.
  mMsgOffset = mWritten;
  mUidl = aUidl ? aUidl : "";
  // The local time's date is made once a second: each making reads the
  // time zone file again.
  time_t now = time(nullptr);
  if (now != mEnvelopeTime || mEnvelope.IsEmpty()) {
    MboxEnvelopeLine(MboxDateForm::kCtime, "\n", mEnvelope);
    mEnvelopeTime = now;
  }
  nsCString line(mEnvelope);
  if (mParser) {
    mParser->Clear();
    // The key is the offset in the Inbox, whichever file is written.
    int64_t key = mTempMode ? FileSize(mInboxFile) : mMsgOffset;
    // An unreadable size gives -1, which as an unsigned key would become 4294967295.
    if (key < 0) return NS_ERROR_FAILURE;
    mParser->SetEnvelopePos(uint32_t(key));
    int32_t status = mParser->StartNewEnvelope(line.get(), line.Length());
    if (status < 0) return nsresult(status);
  }
  // The parser got this line through StartNewEnvelope, so it is buffered by hand; WriteLine would
  // pass it to HandleLine a second time.
  mBuffer.append(line.get(), line.Length());
  mWritten += line.Length();
  nsresult rv = NS_OK;
  if (!mAccountKey.IsEmpty()) {
    line.Assign("X-Account-Key: ");
    line.Append(mAccountKey);
    line.Append('\n');
    rv = WriteLine(line.get(), line.Length());
    if (NS_FAILED(rv)) return rv;
  }
  if (aUidl && *aUidl) {
    line.Assign("X-UIDL: ");
    line.Append(aUidl);
    line.Append('\n');
    rv = WriteLine(line.get(), line.Length());
    if (NS_FAILED(rv)) return rv;
  }
  // The two bits are independent: a partial message from an authenticated sender gets 0x400 |
  // 0x200 = 0x600.
  uint32_t status = 0;
  if (aFlags & FLAG_PARTIAL) status |= kPartialFlag;
  if (aFlags & FLAG_SENDER_AUTHED) status |= 0x200;
  MboxStatusLine(status, "\n", line);
  rv = WriteLine(line.get(), line.Length());
  if (NS_SUCCEEDED(rv)) {
    MboxStatus2Line(0, "\n", line);
    rv = WriteLine(line.get(), line.Length());
  }
  if (NS_SUCCEEDED(rv)) rv = WriteLine(kMboxKeysLine, kMboxKeysLineLength);
  if (NS_FAILED(rv)) return rv;
  *aClosure = static_cast<nsIPop3Sink*>(this);
  return NS_OK;
}

// In an mbox file a line starting with "From " opens a new message, so such a line in the text
// gets a '>' in front: "From me" is stored as ">From me". The test looks only at the start of the
// block, so each call must bring one line. The added byte is counted in mWritten.
NS_IMETHODIMP nsPop3Sink::IncorporateWrite(const char* aBlock, int32_t aLength) {
  if (!aBlock || aLength < 0) return NS_ERROR_INVALID_ARG;
  if (aLength >= 5 && !memcmp(aBlock, "From ", 5)) {
    mLine.assign(1, '>');
    mLine.append(aBlock, size_t(aLength));
    return WriteLine(mLine.data(), mLine.size());
  }
  return WriteLine(aBlock, size_t(aLength));
}

// Empties the temporary file for the next message: nothing of this one
// may reach another.
nsresult nsPop3Sink::ResetTempFile() {
  // The stream is closed before the file is cut to zero, then opened again for the next message.
  // Reopening is tried even if the cut failed, but the cut's error is the one returned. With
  // mWritten at 0 the next envelope starts at offset 0.
  mBuffer.clear();
  mWritten = 0;
  if (mOutStream) mOutStream->Close();
  nsresult rv = mTempFile ? mTempFile->SetFileSize(0) : NS_ERROR_NULL_POINTER;
  nsresult orv = mTempFile ? MsgReopenFileStream(mTempFile, mOutStream) : NS_ERROR_NULL_POINTER;
  return NS_FAILED(rv) ? rv : orv;
}

// The copy out of the temporary file failed: the user decides whether the
// download goes on. The message is not in the Inbox either way.
nsresult nsPop3Sink::CopyFailed(nsIMsgWindow* aWindow, nsIMsgDBHdr* aHdr) {
  // Returns NS_POP3_MESSAGE_NOT_STORED if the user wants to go on and
  // NS_MSG_ERROR_COPYING_FROM_TMP_DOWNLOAD if not; when the text or the prompt service can't be
  // had, it returns that error. Without a header, author and subject are empty.
  if (mParser) mParser->Clear();
  nsCOMPtr<nsIStringBundle> bundle;
  nsresult rv = NS_GetStringBundle(LOCAL_MSGS_URL, getter_AddRefs(bundle));
  if (NS_FAILED(rv) || !bundle) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsString author, subject;
  if (aHdr) {
    aHdr->GetDecodedAuthor(author);
    aHdr->GetDecodedSubject(subject);
  }
  const PRUnichar* params[] = {author.get(), subject.get()};
  PRUnichar* text = nullptr;
  rv = bundle->FormatStringFromID(kTmpDownloadFailed, params, 2, &text);
  if (NS_FAILED(rv) || !text) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsString message;
  message.Assign(text);
  NS_Free(text);
  nsCOMPtr<nsIPromptService> prompts = do_GetService(NS_PROMPTSERVICE_CONTRACTID, &rv);
  if (!prompts) return rv;
  nsCOMPtr<nsIDOMWindow> parent;
  nsIMsgWindow* window = aWindow ? aWindow : mWindow.get();
  if (window) {
    nsCOMPtr<nsIDocShell> docShell;
    window->GetRootDocShell(getter_AddRefs(docShell));
    parent = do_QueryInterface(docShell);
  }
  // Starts as the second button, no, so a dialog that sets no answer stops the download.
  int32_t button = 1;
  rv = prompts->ConfirmEx(parent, nullptr, message.get(), kYesNoButtons, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &button);
  SINKLOG(("(%p) copy out of the temporary file failed; the user chose %s", this, button == 0 ? "to go on" : "to stop"));
  return NS_SUCCEEDED(rv) && button == 0 ? NS_POP3_MESSAGE_NOT_STORED : NS_MSG_ERROR_COPYING_FROM_TMP_DOWNLOAD;
}

// Filters run on the message in the temporary file; one that stays is
// copied to the end of the Inbox.
nsresult nsPop3Sink::CompleteInTempFile(nsIMsgWindow* aWindow, nsIMsgDBHdr* aHdr, bool* aStored) {
  *aStored = false;
  // Everything must be in the file, and the stream closed and reopened, before filters read the
  // message. If any of this fails the user is asked, and the answer is returned whatever
  // ResetTempFile reports.
  nsresult rv = FlushBuffer();
  if (mOutStream) mOutStream->Close();
  mParser->FinishHeader();
  PRBool exists = PR_FALSE;
  if (NS_FAILED(rv) || NS_FAILED(mTempFile->Exists(&exists)) || !exists ||
      NS_FAILED(MsgReopenFileStream(mTempFile, mOutStream))) {
    nsresult result = CopyFailed(aWindow, aHdr);
    ResetTempFile();
    return result;
  }
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  // While filters run, the message lies at offset 0 of the temporary file, so the header's key has
  // to be 0; its own key is put back afterwards.
  aHdr->SetMessageKey(0);
  PRBool moved = PR_FALSE;
  mParser->ApplyFilters(&moved, aWindow, 0);
  aHdr->SetMessageKey(key);
  if (moved) {
    // A moved message does not join the Inbox, so its row is dropped. aStored stays false.
    if (mDatabase) mDatabase->RemoveHeaderMdbRow(aHdr);
  } else {
    // Read after the filters have run, as this is where the copy will begin: with an Inbox of
    // 12,000 bytes the key becomes 12,000.
    int64_t inboxSize = FileSize(mInboxFile);
    uint32_t size = 0;
    aHdr->GetMessageSize(&size);
    aHdr->SetMessageKey(nsMsgKey(inboxSize));
    nsCOMPtr<nsIInputStream> input = do_QueryInterface(mOutStream);
    // A temporary file shorter than the header's size means the message is incomplete, and it is
    // not copied. An Inbox that would end exactly at kMboxMaxFileSize is still accepted.
    if (inboxSize < 0 || FileSize(mTempFile) < int64_t(size) || !input ||
        uint64_t(inboxSize) + size > kMboxMaxFileSize ||
        NS_FAILED(mParser->AppendMsgFromFile(input, 0, size, mInboxFile))) {
      nsresult result = CopyFailed(aWindow, aHdr);
      ResetTempFile();
      return result;
    }
    if (mDatabase) {
      uint32_t flags = 0;
      aHdr->GetFlags(&flags);
      char* score = nullptr;
      aHdr->GetStringProperty("junkscore", &score);
      // A missing score counts as 0. An unread message with 49 is marked new, one with 50 is not.
      int junk = score ? atoi(score) : 0;
      if (score) NS_Free(score);
      if (!(flags & kReadFlag) && junk < 50) {
        aHdr->OrFlags(kNewFlag, &flags);
        mDatabase->AddToNewList(nsMsgKey(inboxSize));
      }
      // The header joins the summary only after the text is in the Inbox, so a failed copy leaves
      // no row without a message.
      rv = mDatabase->AddNewHdrToDB(aHdr, PR_TRUE);
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
      if (notifier) notifier->NotifyItemAdded(aHdr);
    }
    *aStored = true;
  }
  // The next message will follow what was just appended, so the parser's position is read from the
  // Inbox's new size.
  mParser->SetEnvelopePos(uint32_t(FileSize(mInboxFile)));
  return ResetTempFile();
}

// aSize is 0 for a message fetched whole; otherwise it is recorded as the header's onlineSize.
NS_IMETHODIMP nsPop3Sink::IncorporateComplete(nsIMsgWindow* aWindow, int32_t aSize) {
  if (!aWindow) aWindow = mWindow;
  if (mBuildMessageUri && !mBaseMessageUri.IsEmpty() && mParser) {
    uint32_t pos = 0;
    mParser->GetEnvelopePos(&pos);
    nsCString uri;
    if (NS_SUCCEEDED(MsgBuildLocalMessageUri(mBaseMessageUri, pos, uri))) mMessageUri = uri;
  }
  // The empty line separates this message from the next envelope.
  nsresult rv = WriteLine("\n", 1);
  // Filters read the message back from the file.
  if (NS_SUCCEEDED(rv) && (mFileReadBack || mTempMode)) rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  // mMsgOffset is given up only now that the text is written. On the failing returns above it
  // still marks the start, so IncorporateAbort can remove the message; from here on it counts as
  // delivered whole.
  int64_t start = mMsgOffset;
  mMsgOffset = -1;
  if (!mParser) return NS_OK;

  nsCOMPtr<nsIMsgDBHdr> hdr;
  mParser->GetNewMsgHdr(getter_AddRefs(hdr));
  if (!hdr) return NS_OK;
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  PRBool doSelect = PR_FALSE;
  // A whole copy replaces an earlier partial one.
  if (local && aSize == 0) local->DeleteDownloadMsg(hdr, &doSelect);

  bool stored = false;
  if (!mTempMode) {
    mParser->PublishMsgHeader(aWindow);
    // A filter move or a duplicate cut the Inbox back to the envelope.
    if (mFileReadBack) {
      // Suppose the message began at 5,000 and mWritten is 6,200. If a filter moved it away and
      // cut the file, the end is 5,000 again; mWritten must follow, or later offsets would be
      // 1,200 too high. The test below then sees 5,000 > 5,000 and counts the message as not
      // stored.
      rv = InboxEnd(&mWritten);
      if (NS_FAILED(rv)) return rv;
    }
    stored = mWritten > start;
  } else {
    rv = CompleteInTempFile(aWindow, hdr, &stored);
    // NS_POP3_MESSAGE_NOT_STORED is compared by itself, so it reaches the caller whether or not
    // NS_FAILED covers it.
    if (rv == NS_POP3_MESSAGE_NOT_STORED || NS_FAILED(rv)) return rv;
  }
  // Also reached for messages a filter has moved, which mOnDelivered below does not report.
  mParser->ApplyForwardAndReplyFilter(aWindow);
  if (aSize) hdr->SetUint32Property("onlineSize", uint32_t(aSize));
  else if (doSelect && local) local->SelectDownloadMsg();
  if (stored && mOnDelivered) mOnDelivered(hdr, mUidl);
  return NS_OK;
}

// Takes back the current message and nothing before it. How depends on where its bytes are: in the
// temporary file, wholly in the buffer, or partly in the Inbox already.
NS_IMETHODIMP nsPop3Sink::IncorporateAbort(PRBool) {
  mLine.clear();
  if (mParser) mParser->Clear();
  if (mTempMode) {
    mBuffer.clear();
    nsresult rv = ResetTempFile();
    mMsgOffset = -1;
    return rv;
  }
  // Messages delivered whole before this one may still be in the buffer.
  int64_t bufferStart = mWritten - int64_t(mBuffer.size());
  // With mWritten at 70,000 and 4,000 bytes buffered, the buffer starts at 66,000. A message begun
  // at 68,000 is then entirely in memory: the buffer keeps its first 2,000 bytes, which belong to
  // earlier messages, and the file is not touched.
  if (mMsgOffset >= bufferStart && mMsgOffset >= 0) {
    // Nothing of this message reached the file.
    mBuffer.resize(size_t(mMsgOffset - bufferStart));
    mWritten = mMsgOffset;
    if (mParser) mParser->SetEnvelopePos(uint32_t(mMsgOffset));
    mMsgOffset = -1;
    return NS_OK;
  }
  // Here the message began before the buffer did, say at 60,000 with the buffer starting at
  // 66,000. All buffered bytes are its own and can go, and the file is cut back to 60,000.
  mBuffer.clear();
  if (mMsgOffset >= 0 && mOutStream) {
    // Nothing of the part-written message stays in the Inbox.
    mOutStream->Close();
    nsresult rv = mInboxFile->SetFileSize(mMsgOffset);
    nsresult orv = MsgReopenFileStream(mInboxFile, mOutStream);
    // A reopened stream need not stand at the end, and the next message must be appended there.
    if (NS_SUCCEEDED(orv)) orv = SeekEnd(mOutStream, nullptr);
    mWritten = mMsgOffset;
    if (mParser) mParser->SetEnvelopePos(uint32_t(mMsgOffset));
    mMsgOffset = -1;
    return NS_FAILED(rv) ? rv : orv;
  }
  mMsgOffset = -1;
  return NS_OK;
}

// Text goes to disk before the summary. If the program stops in between, there may be text without
// a row, but no row pointing at text that was not saved.
NS_IMETHODIMP nsPop3Sink::SyncDeliveredMail() {
  nsresult rv = FlushBuffer();
  if (NS_FAILED(rv)) return rv;
  // The stream's flush brings the file to disk; the temporary-file copies
  // and the filter moves were synced as they were made.
  if (mOutStream && !mTempMode) {
    rv = mOutStream->Flush();
    if (NS_FAILED(rv)) return rv;
  }
  if (mDatabase) {
    rv = mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// Does not write mBuffer, so callers that want to keep its content must call FlushBuffer first.
void nsPop3Sink::CloseFiles() {
  if (mOutStream) mOutStream->Close();
  mOutStream = nullptr;
}

void nsPop3Sink::RemoveTempFile() {
  if (mTempFile) mTempFile->Remove(PR_FALSE);
  mTempFile = nullptr;
  mTempPath.clear();
}

// mHoldsLock makes sure that only a lock taken by this sink is released, and only once.
void nsPop3Sink::ReleaseFolder() {
  if (mHoldsLock && mFolder) mFolder->ReleaseSemaphore(static_cast<nsIPop3Sink*>(this));
  mHoldsLock = false;
}

// The order matters: the buffer is written before the parser finishes, files are closed before the
// summary is committed, and the lock is released before filter plugins run on the folder.
NS_IMETHODIMP nsPop3Sink::EndMailDelivery(nsIPop3Protocol* aProtocol) {
  CheckPartialMessages(aProtocol);
  nsresult rv = FlushBuffer();
  if (NS_SUCCEEDED(rv) && mOutStream && !mTempMode) rv = mOutStream->Flush();
  if (mParser) {
    mParser->OnStopRequest(nullptr, nullptr, NS_OK);
    mParser->SetDBFolderStream(nullptr);
    mParser->EndMsgDownload();
  }
  CloseFiles();
  RemoveTempFile();
  if (mDatabase) {
    // If the text could not be written completely, the summary is marked invalid, as it may list
    // messages the file lacks.
    mDatabase->SetSummaryValid(NS_SUCCEEDED(rv));
    nsresult crv = mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
    if (NS_SUCCEEDED(rv)) rv = crv;
  }
  ReleaseFolder();
  // The parser's window is fetched before the parser is dropped; the reference keeps it alive for
  // the steps below.
  nsCOMPtr<nsIMsgWindow> window = mParser ? mParser->GetMsgWindow() : mWindow.get();
  mParser = nullptr;
  if (mFolder) {
    PRBool classifying = PR_FALSE;
    mFolder->CallFilterPlugins(window, &classifying);
    int32_t now = 0;
    mFolder->GetNumNewMessages(PR_FALSE, &now);
    // With 3 new messages at the start, 3 now and 4 reported by the run, the count becomes 3 + 4 -
    // 3 = 4.
    int32_t count = now + mNumNewMessages - mNewAtStart;
    mFolder->SetNumNewMessages(count);
    // The biff state is set here only when no classification was started and there is something
    // new.
    if (!classifying && count > 0) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      mFolder->GetServer(getter_AddRefs(server));
      if (server) server->SetPerformingBiff(PR_TRUE);
      mFolder->SetBiffState(mBiffState);
      if (server) server->SetPerformingBiff(PR_FALSE);
    }
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
    if (local) local->RefreshSizeOnDisk();
    nsCOMPtr<nsIMsgIncomingServer> server = do_QueryInterface(mPopServer);
    nsCOMPtr<nsIMsgFilterList> filters;
    if (server) server->GetFilterList(nullptr, getter_AddRefs(filters));
    if (filters) {
      nsresult frv = filters->FlushLogIfNecessary();
      if (NS_SUCCEEDED(rv)) rv = frv;
    }
    mFolder->UpdateSummaryTotals(PR_TRUE);
  }
  if (window && mFolder) {
    // The folder shown gets its junk classification too.
    nsCOMPtr<nsIMsgFolder> open;
    window->GetOpenFolder(getter_AddRefs(open));
    nsCOMPtr<nsIMsgLocalMailFolder> openLocal = do_QueryInterface(open);
    // The starting values mean "leave it alone": if either question fails, the open folder is not
    // classified.
    PRBool hasNew = PR_FALSE, locked = PR_TRUE;
    if (open && open != mFolder && openLocal) {
      open->GetHasNewMessages(&hasNew);
      open->GetLocked(&locked);
      PRBool started = PR_FALSE;
      if (hasNew && !locked) open->CallFilterPlugins(window, &started);
    }
  }
  return rv;
}

// Still returns NS_OK when writing fails; the failure shows only in the summary being marked
// invalid.
NS_IMETHODIMP nsPop3Sink::AbortMailDelivery(nsIPop3Protocol* aProtocol) {
  CheckPartialMessages(aProtocol);
  // An offset of 0 or more marks an unfinished message. It must go before the flush below, which
  // would otherwise write its buffered part to the file.
  if (mMsgOffset >= 0) IncorporateAbort(PR_FALSE);
  // What was delivered whole stays; its summary rows go to disk with it.
  nsresult rv = FlushBuffer();
  if (mParser) mParser->SetDBFolderStream(nullptr);
  CloseFiles();
  RemoveTempFile();
  mParser = nullptr;
  if (mDatabase) {
    mDatabase->SetSummaryValid(NS_SUCCEEDED(rv));
    mDatabase->Commit(nsMsgDBCommitType::kLargeCommit);
  }
  ReleaseFolder();
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::BiffGetNewMail() { return NS_OK; }

// Messages the parser does not count as new are taken off first: 5 reported with 2 such leave 3.
// The folder is told only for state 0 and a positive, changed number, but state and number are
// always kept for EndMailDelivery.
NS_IMETHODIMP nsPop3Sink::SetBiffStateAndUpdateFE(uint32_t aBiffState, int32_t aNumNewMessages, PRBool aNotify) {
  mBiffState = aBiffState;
  if (mParser) aNumNewMessages -= mParser->NumNotNewMessages();
  if (aNotify && mFolder && aNumNewMessages > 0 && aNumNewMessages != mNumNewMessages && aBiffState == 0) {
    mFolder->SetNumNewMessages(aNumNewMessages);
    mFolder->SetBiffState(0);
  }
  mNumNewMessages = aNumNewMessages;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetSenderAuthedFlag(void*, PRBool aAuthed) {
  mSenderAuthed = aAuthed;
  return NS_OK;
}

// The caller gets its own reference, or null with NS_OK when no server was set.
NS_IMETHODIMP nsPop3Sink::GetPopServer(nsIPop3IncomingServer** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mPopServer);
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::SetPopServer(nsIPop3IncomingServer* aServer) {
  mPopServer = aServer;
  return NS_OK;
}

NS_IMETHODIMP nsPop3Sink::GetFolder(nsIMsgFolder** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  NS_IF_ADDREF(*aResult = mFolder);
  return NS_OK;
}

// Set before BeginMailDelivery and not changed during a run: ReleaseFolder unlocks whatever folder
// is set at that time.
NS_IMETHODIMP nsPop3Sink::SetFolder(nsIMsgFolder* aFolder) {
  mFolder = aFolder;
  return NS_OK;
}
