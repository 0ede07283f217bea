/*
 * Serves one mail window: shows messages in its docshell, keeps back and forward history, runs
 * undo and redo, and saves, detaches or deletes attachments. SetWindow must come first, since it
 * supplies the docshell, message window and transaction manager. Displays go through the message
 * service chosen by the URI; saves give that service an nsSaveListener, which writes the stream to
 * a file. Detaching waits for its saves, then an nsDelAttachListener files a stripped copy before
 * deleting the original. Display, navigation and folder removals share one flat history of message
 * and folder URI pairs.
 */
#include "nsMessenger.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIChannel.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIDocShellDocument.h"
#include "nsIWebProgress.h"
#include "nsIExternalProtocolService.h"
#include "nsIFilePicker.h"
#include "nsIHTMLToTextSink.h"
#include "nsIIOService.h"
#include "nsIInputStream.h"
#include "nsILocalFile.h"
#include "nsIMIMEService.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgSendLater.h"
#include "nsIMsgWindow.h"
#include "nsIMsgWindowCommands.h"
#include "nsIOutputStream.h"
#include "nsIParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIPrompt.h"
#include "nsIPropertyBag.h"
#include "nsISafeOutputStream.h"
#include "nsIURI.h"
#include "nsIStreamConverter.h"
#include "nsIStreamListener.h"
#include "nsIStringBundle.h"
#include "nsITransactionManager.h"
#include "nsITransfer.h"
#include "nsIUrlListener.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

const char kBundleURL[] = "chrome://messenger/locale/messenger.properties";
const char kPluginsPref[] = "mailnews.message_display.allow.plugins";
const char kSaveDirPref[] = "messenger.save.dir";
const char kMessageDisplay[] = "type=application/x-message-display";

// Recognizes a message that was opened from a file, either by its scheme or by the message-display
// type anywhere in the URI. MsgHdrFromURI relies on it to refuse such URIs before it looks for a
// service.
bool IsMessageFile(const nsACString& aURI) {
  std::string_view u(aURI.BeginReading(), aURI.Length());
  return u.starts_with("file:") || u.find(kMessageDisplay) != std::string_view::npos;
}

// Part numbers compare as dot-separated decimal numbers.
std::vector<uint32_t> PartComponents(const std::string& aPart) {
  std::vector<uint32_t> out;
  size_t at = 0;
  // The <= makes an empty last component count as 0: "" gives {0} and "1." gives {1, 0}. "1.10"
  // gives {1, 10}, which sorts after the {1, 9} of "1.9", where a plain string comparison would
  // put it first.
  while (at <= aPart.size()) {
    size_t dot = aPart.find('.', at);
    if (dot == std::string::npos) dot = aPart.size();
    out.push_back(uint32_t(strtoul(aPart.substr(at, dot - at).c_str(), nullptr, 10)));
    at = dot + 1;
  }
  return out;
}

// Reads aCount bytes of aFrom in 4096-byte pieces into aTo. A write
// failure is kept in aWriteStatus and the rest read and dropped, so the
// stream runs to its end and the save fails there.
nsresult CopyInto(nsIInputStream* aFrom, uint32_t aCount, nsIOutputStream* aTo, nsresult& aWriteStatus) {
  char buffer[4096];
  while (aCount > 0) {
    uint32_t read = 0;
    nsresult rv = aFrom->Read(buffer, std::min<uint32_t>(aCount, sizeof buffer), &read);
    // A stream that ends before aCount bytes is an error even if Read itself succeeded; without
    // the zero check the loop would never finish.
    if (NS_FAILED(rv) || read == 0) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    aCount -= read;
    // Write may take fewer bytes than offered, so the rest is offered again from the new position.
    // With a null aTo the input is still consumed and aWriteStatus stays as it was.
    for (uint32_t at = 0; at < read && NS_SUCCEEDED(aWriteStatus) && aTo;) {
      uint32_t written = 0;
      aWriteStatus = aTo->Write(buffer + at, read - at, &written);
      // A write that succeeds with zero bytes would repeat forever, so it is turned into a
      // failure.
      if (NS_SUCCEEDED(aWriteStatus) && written == 0) aWriteStatus = NS_ERROR_FAILURE;
      at += written;
    }
  }
  return NS_OK;
}

// A stream into a file: the save of a message or attachment. The file is
// written beside its place and put there only when all of it arrived.
class nsSaveListener final : public nsIStreamListener, public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSIURLLISTENER

  nsSaveListener(nsMessenger* aMessenger, nsILocalFile* aFile, bool aAttachment,
                 std::function<void(nsresult)> aDone = nullptr)
      : mMessenger(aMessenger), mFile(aFile), mAttachment(aAttachment), mDone(std::move(aDone)) {}
  // An attachment's type and URL, for the progress of its save.
  void SetAttachment(const nsACString& aContentType, const nsACString& aURL) {
    // OnStartRequest starts no transfer while the type is empty, so SetAttachment has to run
    // before the stream starts.
    mContentType = aContentType;
    mURL = aURL;
  }
  // Opens the output with owner-only permissions (0600). Nothing appears under the final name
  // until Finish on this stream succeeds.
  nsresult Open() { return NS_NewSafeLocalFileOutputStream(getter_AddRefs(mStream), mFile, -1, 0600); }
  // The stream is a page to be written as plain text.
  void ConvertToText() { mPlainText = true; }
  // Ends the save exactly once, whoever calls first: the stream's stop, the URL's stop, or a
  // caller whose request never got going. It commits or abandons the file, closes the transfer,
  // alerts on failure and runs the callback.
  void Finish(nsresult aStatus);
  // Set at the start of Finish; later calls return at once, so the first status decides.
  bool done = false;
  nsresult status = NS_OK;

 private:
  ~nsSaveListener() = default;
  // A strong reference, so the messenger is still there to show an alert when the stream ends.
  nsCOMPtr<nsMessenger> mMessenger;
  nsCOMPtr<nsILocalFile> mFile;
  // Null before Open and again after Finish.
  nsCOMPtr<nsIOutputStream> mStream;
  // Picks the alert text and decides whether a transfer may be shown.
  bool mAttachment;
  std::function<void(nsresult)> mDone;
  // The first write failure, kept apart from the stream's own status until Finish joins them.
  nsresult mWriteStatus = NS_OK;
  bool mPlainText = false;
  // Holds the whole page when it is to become plain text, since the conversion runs in one go at
  // the end.
  nsCString mPage;
  nsCString mContentType, mURL;
  nsCOMPtr<nsIMIMEInfo> mMIMEInfo;
  nsCOMPtr<nsITransfer> mTransfer;
  // Stays -1 when the channel gives no length; no transfer is made in that case.
  int64_t mContentLength = -1;
  int64_t mReceived = 0;
};
NS_IMPL_ISUPPORTS(nsSaveListener, nsIStreamListener, nsIRequestObserver, nsIUrlListener)

NS_IMETHODIMP nsSaveListener::OnStartRequest(nsIRequest* aRequest, nsISupports*) {
  // Messages and attachments without a type are saved without a transfer. An mTransfer already
  // present means the start was reported before, and a second transfer would show the same save
  // twice.
  if (!mAttachment || mContentType.IsEmpty() || mTransfer) return NS_OK;
  nsCOMPtr<nsIMIMEService> mime = do_GetService(NS_MIMESERVICE_CONTRACTID);
  if (mime) mime->GetFromTypeAndExtension(mContentType, EmptyCString(), getter_AddRefs(mMIMEInfo));
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  int32_t length = -1;
  if (channel) channel->GetContentLength(&length);
  // Progress needs a total, so an unknown length means the file is saved with no transfer to
  // report to.
  if (length < 0) return NS_OK;
  mContentLength = length;
  // A download manager shows the save when one is there.
  nsCOMPtr<nsITransfer> transfer = do_CreateInstance(NS_TRANSFER_CONTRACTID);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIURI> source, target;
  if (!transfer || !io) return NS_OK;
  io->NewURI(mURL, nullptr, nullptr, getter_AddRefs(source));
  io->NewFileURI(mFile, getter_AddRefs(target));
  nsCString leaf;
  mFile->GetNativeLeafName(leaf);
  // The member is set only after Init succeeds, because the progress and stop code treats a
  // non-null mTransfer as ready for use.
  if (NS_SUCCEEDED(transfer->Init(source, target, NS_ConvertUTF8toUTF16(leaf), mMIMEInfo, PR_Now(), nullptr,
                                  aRequest)))
    mTransfer = transfer;
  return NS_OK;
}

NS_IMETHODIMP nsSaveListener::OnDataAvailable(nsIRequest* aRequest, nsISupports*, nsIInputStream* aStream, uint32_t,
                                              uint32_t aCount) {
  mReceived += aCount;
  if (mTransfer) {
    // The progress interface takes 32-bit numbers while the counters are 64-bit. Larger values
    // stay at INT32_MAX instead of wrapping to negative ones.
    auto clamp = [](int64_t v) { return int32_t(std::min<int64_t>(v, INT32_MAX)); };
    mTransfer->OnProgressChange(nullptr, aRequest, clamp(mReceived), clamp(mContentLength), clamp(mReceived),
                                clamp(mContentLength));
  }
  // Nothing is written to the file in this mode yet; the pieces are gathered here and Finish
  // writes the converted text.
  if (mPlainText) {
    nsCString piece;
    nsresult rv = NS_ReadInputStreamToString(aStream, piece, aCount);
    if (NS_FAILED(rv)) return rv;
    mPage.Append(piece);
    return NS_OK;
  }
  return CopyInto(aStream, aCount, mStream, mWriteStatus);
}

NS_IMETHODIMP nsSaveListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatusCode) {
  // The listener is often both the stream's consumer and the URL's listener, so this and
  // OnStopRunningUrl can both arrive. Whichever comes first settles the save.
  Finish(aStatusCode);
  return NS_OK;
}

NS_IMETHODIMP nsSaveListener::OnStartRunningUrl(nsIURI*) { return NS_OK; }
NS_IMETHODIMP nsSaveListener::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  Finish(aExitCode);
  return NS_OK;
}

void nsSaveListener::Finish(nsresult aStatus) {
  if (done) return;
  done = true;
  // A failed stream outranks a failed write. When the stream succeeded, an earlier write failure
  // still makes the save fail.
  status = NS_FAILED(aStatus) ? aStatus : mWriteStatus;
  if (mPlainText && NS_SUCCEEDED(status) && mStream) {
    nsString plain;
    // The parser's creation sets status, and each later step runs only while it is a success. A
    // missing sink needs its own check, since its creation code is not kept.
    nsCOMPtr<nsIParser> parser = do_CreateInstance(NS_PARSER_CID, &status);
    nsCOMPtr<nsIContentSink> sink = do_CreateInstance(NS_PLAINTEXTSINK_CONTRACTID);
    nsCOMPtr<nsIHTMLToTextSink> textSink = do_QueryInterface(sink);
    if (NS_SUCCEEDED(status) && !textSink) status = NS_ERROR_FAILURE;
    // Formatted output wrapped at 72 columns, collected in plain.
    if (NS_SUCCEEDED(status)) status = textSink->Initialize(&plain, nsIDocumentEncoder::OutputFormatted, 72);
    if (NS_SUCCEEDED(status)) {
      parser->SetContentSink(sink);
      status = parser->Parse(NS_ConvertUTF8toUTF16(mPage), nullptr, nsCString("text/html"), PR_TRUE);
    }
    if (NS_SUCCEEDED(status)) {
      nsCString text = NS_ConvertUTF16toUTF8(plain);
      nsCOMPtr<nsIInputStream> in;
      status = NS_NewCStringInputStream(getter_AddRefs(in), text);
      // CopyInto returns read errors only and leaves write errors in mWriteStatus, so both have to
      // be looked at before the text counts as written.
      if (NS_SUCCEEDED(status)) status = CopyInto(in, text.Length(), mStream, mWriteStatus);
      if (NS_SUCCEEDED(status)) status = mWriteStatus;
    }
  }
  if (mStream) {
    nsCOMPtr<nsISafeOutputStream> safe = do_QueryInterface(mStream);
    // Finish on the stream moves the new file into place, and its result becomes the status: a
    // file that arrived whole but could not be put there is a failed save.
    if (NS_SUCCEEDED(status) && safe) status = safe->Finish();
    else mStream->Close();  // a safe stream closed unfinished leaves the old file
    mStream = nullptr;
  }
  if (mTransfer) {
    nsCOMPtr<nsITransfer> transfer;
    // The member is emptied before the call, so a callback that comes back into this listener
    // finds no transfer to stop again.
    transfer.swap(mTransfer);
    transfer->OnStateChange(nullptr, nullptr,
                            nsIWebProgressListener::STATE_STOP | nsIWebProgressListener::STATE_IS_NETWORK, status);
  }
  // The alert comes after the file and transfer are closed, so nothing is left open while the
  // dialog is up.
  if (NS_FAILED(status) && mMessenger) mMessenger->Alert(mAttachment ? "saveAttachmentFailed" : "saveMessageFailed");
  if (mDone) {
    // Moved to a local first: the callback may start further work or let go of this listener, and
    // what it captured is released when this block ends.
    auto done = std::move(mDone);
    mDone = nullptr;
    done(status);
  }
}

// Removal of attachments from one message: streams it with the parts
// replaced into a private temporary file, files that as a new message in
// the same folder and deletes the original only once the new one is there.
// An IMAP folder learns of the new message with its next update, so there
// the original goes when the folder reports "FolderLoaded".
class nsDelAttachListener final : public nsIStreamListener,
                                  public nsIUrlListener,
                                  public nsIMsgCopyServiceListener,
                                  public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  NS_DECL_NSIURLLISTENER
  NS_DECL_NSIMSGCOPYSERVICELISTENER
  NS_DECL_NSIFOLDERLISTENER

  enum State { eIdle = 0, eCopyingNewMsg = 1, eUpdatingFolder = 2, eDeletingOldMessage = 3 };

  nsresult Start(nsMessenger* aMessenger, const nsACString& aMessageUri, const nsACString& aHeader);
  // Tells the callbacks which step is running. OnStopCopy acts only in eCopyingNewMsg and
  // OnItemEvent only in eUpdatingFolder, so late or foreign notifications are ignored.
  State state = eIdle;
  // The key of the replacement as reported through SetMessageKey; nsMsgKey_None means its filing
  // is not confirmed.
  nsMsgKey newKey = nsMsgKey_None;

 private:
  // Covers the case where the listener is let go before the copy has ended, so the temporary file
  // does not stay on disk.
  ~nsDelAttachListener() { RemoveTemp(); }
  void RemoveTemp() {
    // The stream is closed before the file is removed, and both members are cleared, so repeated
    // calls do nothing more.
    if (mStream) mStream->Close();
    mStream = nullptr;
    if (mTemp) mTemp->Remove(PR_FALSE);
    mTemp = nullptr;
  }
  void Fail(nsresult aStatus);
  void SelectNewMessage();
  void DeleteOriginal();
  void StopListening();

  nsCOMPtr<nsMessenger> mMessenger;
  nsCOMPtr<nsIMsgMessageService> mService;
  // The original's header, held from Start until it is deleted, because the deletion works on the
  // header and not on the URI.
  nsCOMPtr<nsIMsgDBHdr> mHdr;
  nsCOMPtr<nsIMsgFolder> mFolder;
  nsCString mMessageUri;
  nsMsgKey mKey = nsMsgKey_None;
  // The original's flags, given to the copy so the replacement keeps them.
  uint32_t mFlags = 0;
  nsCOMPtr<nsIMsgWindow> mWindow;
  nsCOMPtr<nsIFile> mTemp;
  nsCOMPtr<nsIOutputStream> mStream;
  nsresult mWriteStatus = NS_OK;
  // Guards against a second URL stop, which would otherwise file the message twice.
  bool mStreamEnded = false;
  bool mListening = false;
};
NS_IMPL_ISUPPORTS(nsDelAttachListener, nsIStreamListener, nsIRequestObserver, nsIUrlListener,
                  nsIMsgCopyServiceListener, nsIFolderListener)

nsresult nsDelAttachListener::Start(nsMessenger* aMessenger, const nsACString& aMessageUri,
                                    const nsACString& aHeader) {
  // Everything the later callbacks need is gathered before streaming begins, because the stream
  // may report back at any time after StreamMessage is called.
  mMessenger = aMessenger;
  mWindow = aMessenger->MsgWindow();
  mMessageUri = aMessageUri;
  nsresult rv = GetMessageServiceFromURI(aMessageUri, getter_AddRefs(mService));
  if (NS_FAILED(rv)) return rv;
  rv = mService->MessageURIToMsgHdr(mMessageUri.get(), getter_AddRefs(mHdr));
  if (NS_FAILED(rv) || !mHdr) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  mHdr->GetFolder(getter_AddRefs(mFolder));
  mHdr->GetMessageKey(&mKey);
  mHdr->GetFlags(&mFlags);
  if (!mFolder) return NS_ERROR_FAILURE;
  PRBool canFile = PR_FALSE, canDelete = PR_FALSE;
  mFolder->GetCanFileMessages(&canFile);
  mFolder->GetCanDeleteMessages(&canDelete);
  // Both rights are checked up front. A folder that takes new messages but refuses deletion would
  // end up with the original and the stripped copy side by side.
  if (!canFile || !canDelete) return NS_ERROR_FAILURE;
  rv = MsgCreateProcessTempFile("nsmail.tmp", getter_AddRefs(mTemp));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIOutputStream> raw;
  rv = NS_NewLocalFileOutputStream(getter_AddRefs(raw), mTemp, -1, 0600);
  // Small pieces are collected into 4096-byte writes. Some data may therefore reach the file only
  // at Close, which is why OnStopRunningUrl checks the result of Close.
  if (NS_SUCCEEDED(rv)) rv = NS_NewBufferedOutputStream(getter_AddRefs(mStream), raw, 4096);
  if (NS_FAILED(rv)) {
    RemoveTemp();
    return rv;
  }
  // This object is passed twice, as the consumer of the data and as the URL listener. The first
  // role fills the temporary file and the second starts the filing.
  rv = mService->StreamMessage(mMessageUri.get(), static_cast<nsIStreamListener*>(this), mWindow, this, PR_TRUE,
                               nsCString(aHeader).get(), nullptr);
  if (NS_FAILED(rv)) RemoveTemp();
  return rv;
}

void nsDelAttachListener::SelectNewMessage() {
  // The window showing the folder goes on with the new message.
  nsCOMPtr<nsIMsgFolder> open;
  nsCOMPtr<nsIMsgWindowCommands> commands;
  // Without a confirmed key there is no message to select.
  if (!mWindow || newKey == nsMsgKey_None) return;
  mWindow->GetOpenFolder(getter_AddRefs(open));
  mWindow->GetWindowCommands(getter_AddRefs(commands));
  // The selection moves only if the window still shows this folder; the user may have gone
  // elsewhere meanwhile. Identity is compared through SameCOMIdentity because two interface
  // pointers to one object need not be equal.
  if (!open || !commands || !SameCOMIdentity(open.get(), mFolder.get())) return;
  nsCString uri;
  if (NS_SUCCEEDED(mFolder->GenerateMessageURI(newKey, uri))) commands->SelectMessage(uri);
}

// Returns to idle and clears the key before the alert, so a notification that arrives while the
// dialog is up finds no step to continue. The status is not shown: each failure has the same text.
void nsDelAttachListener::Fail(nsresult) {
  state = eIdle;
  newKey = nsMsgKey_None;
  RemoveTemp();
  if (mMessenger) mMessenger->Alert("deleteAttachmentFailure");
}

NS_IMETHODIMP nsDelAttachListener::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP nsDelAttachListener::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                                   uint32_t aCount) {
  return CopyInto(aStream, aCount, mStream, mWriteStatus);
}

NS_IMETHODIMP nsDelAttachListener::OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatusCode) {
  // Only records the failure. The next step waits for OnStopRunningUrl, which sees the status
  // through mWriteStatus.
  if (NS_FAILED(aStatusCode)) mWriteStatus = aStatusCode;
  return NS_OK;
}

NS_IMETHODIMP nsDelAttachListener::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsDelAttachListener::OnStopRunningUrl(nsIURI*, nsresult aExitCode) {
  if (mStreamEnded) return NS_OK;
  mStreamEnded = true;
  // The URL's own failure comes first, then a failure of the stream or of a write. With either
  // one, nothing is filed and the original is left alone.
  nsresult rv = NS_FAILED(aExitCode) ? aExitCode : mWriteStatus;
  // Close writes out what is still buffered. A full disk may show up only here, and a cut-off file
  // must not be filed as the replacement.
  if (NS_SUCCEEDED(rv) && mStream) rv = mStream->Close();
  mStream = nullptr;
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(mTemp);
  if (NS_FAILED(rv) || !file) {
    Fail(rv);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgCopyService> copy = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) {
    Fail(rv);
    return NS_OK;
  }
  // Key and state are set before CopyFileMessage, because the copy may report its key and its stop
  // before that call returns.
  newKey = nsMsgKey_None;
  state = eCopyingNewMsg;
  nsCOMPtr<nsIMsgDBHdr> noReplace;
  // The null header means no message is replaced by the copy; removing the original is a separate,
  // later step.
  rv = copy->CopyFileMessage(file, mFolder, noReplace, PR_FALSE, mFlags, this, mWindow);
  if (NS_FAILED(rv)) Fail(rv);
  return NS_OK;
}

NS_IMETHODIMP nsDelAttachListener::OnStartCopy() { return NS_OK; }
NS_IMETHODIMP nsDelAttachListener::OnProgress(uint32_t, uint32_t) { return NS_OK; }
// Arrives during the copy, and OnStopCopy depends on it: a copy that succeeds without a key counts
// as failed.
NS_IMETHODIMP nsDelAttachListener::SetMessageKey(nsMsgKey aKey) {
  newKey = aKey;
  return NS_OK;
}
NS_IMETHODIMP nsDelAttachListener::GetMessageId(nsACString& aMessageId) {
  aMessageId.Truncate();
  return NS_OK;
}

NS_IMETHODIMP nsDelAttachListener::OnStopCopy(nsresult aStatus) {
  if (state != eCopyingNewMsg) return NS_OK;
  // The original goes only when its replacement is known to be filed.
  if (NS_FAILED(aStatus) || newKey == nsMsgKey_None) {
    Fail(NS_FAILED(aStatus) ? aStatus : NS_ERROR_FAILURE);
    return NS_OK;
  }
  // The folder has its own copy by now, so the temporary file can go before the slower steps.
  RemoveTemp();
  // Folders other than IMAP delete at once. The test is on the URI's prefix, so Find has to return
  // exactly 0.
  if (mMessageUri.Find("imap-message:") != 0) {
    DeleteOriginal();
    return NS_OK;
  }
  // Set before listening and updating, since OnItemEvent ignores "FolderLoaded" in any other
  // state, including one sent from inside UpdateFolder.
  state = eUpdatingFolder;
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_SUCCEEDED(rv)) rv = session->AddFolderListener(this, nsIFolderListenerMask::event);
  if (NS_SUCCEEDED(rv)) {
    // Set before UpdateFolder, so that an event arriving during that call can unregister through
    // StopListening.
    mListening = true;
    rv = mFolder->UpdateFolder(mWindow);  // may report "FolderLoaded" before it returns
  }
  // Without the update the original stays: the new message is on the
  // server, and the user keeps both rather than neither.
  if (NS_FAILED(rv) && state == eUpdatingFolder) {
    StopListening();
    Fail(rv);
  }
  return NS_OK;
}

void nsDelAttachListener::DeleteOriginal() {
  state = eDeletingOldMessage;
  nsCOMPtr<nsIMutableArray> messages;
  nsresult rv = NS_NewArray(getter_AddRefs(messages));
  if (NS_SUCCEEDED(rv)) rv = messages->AppendElement(mHdr, PR_FALSE);
  // The deletion is neither a move nor undoable, and no listener waits for it. Success here means
  // the folder accepted the request.
  if (NS_SUCCEEDED(rv)) rv = mFolder->DeleteMessages(messages, mWindow, PR_TRUE, PR_FALSE, nullptr, PR_FALSE);
  if (NS_FAILED(rv) && mMessenger) mMessenger->Alert("deleteAttachmentFailure");
  // The selection has to come before newKey is cleared below, because it is built from that key.
  if (NS_SUCCEEDED(rv)) SelectNewMessage();
  state = eIdle;
  newKey = nsMsgKey_None;
}

void nsDelAttachListener::StopListening() {
  if (!mListening) return;
  // Cleared before the session is called, so a nested call returns at once and the listener is
  // removed only once.
  mListening = false;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  if (session) session->RemoveFolderListener(this);
}

NS_IMETHODIMP nsDelAttachListener::OnItemEvent(nsIMsgFolder* aItem, nsIAtom* aEvent) {
  // Atoms are unique per string, so comparing pointers is enough. The static keeps its reference
  // for the life of the process.
  static nsIAtom* const sFolderLoaded = NS_NewAtom("FolderLoaded");
  // Other folders report their loads to the same listener, so the folder has to match too.
  if (state != eUpdatingFolder || aEvent != sFolderLoaded || !SameCOMIdentity(aItem, mFolder.get())) return NS_OK;
  nsRefPtr<nsDelAttachListener> kungFuDeathGrip = this;  // the session may hold the last reference
  // Listening stops before the deletion, because the deletion can cause further folder events.
  StopListening();
  DeleteOriginal();
  return NS_OK;
}

NS_IMETHODIMP nsDelAttachListener::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsDelAttachListener::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsDelAttachListener::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_OK;
}
NS_IMETHODIMP nsDelAttachListener::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsDelAttachListener::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_OK;
}
NS_IMETHODIMP nsDelAttachListener::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP nsDelAttachListener::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsMessenger, nsIMessenger, nsIObserver, nsISupportsWeakReference, nsIFolderListener)

nsMessenger::nsMessenger() = default;

nsMessenger::~nsMessenger() = default;

// Static helpers.

nsresult nsMessenger::SafeLeafName(const nsACString& aDisplayName, nsACString& aLeaf) {
  // Turns a display name into a bare file name. "docs/a.txt" and "C:\docs\a.txt" both become
  // "a.txt", and control characters are dropped. The name is only shortened or refused, so a
  // caller can append it to a directory as a single component.
  std::string_view name(aDisplayName.BeginReading(), aDisplayName.Length());
  size_t slash = name.find_last_of("/\\");
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  std::string leaf;
  for (char c : name)
    if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7f) leaf.push_back(c);
  if (leaf.size() > 255) {
    // Names are limited to 255 bytes without splitting a UTF-8 character. With 254 ASCII bytes
    // followed by a three-byte character, byte 255 is a continuation byte, so cut steps back to
    // 254 and the whole character is left out.
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(leaf[cut]) & 0xC0) == 0x80) cut--;
    leaf.resize(cut);
  }
  // Checked last, since stripping can produce these: "docs/" has nothing after the slash and
  // "a/.." leaves "..". Neither names a file.
  if (leaf.empty() || leaf == "." || leaf == "..") return NS_ERROR_FILE_UNRECOGNIZED_PATH;
  aLeaf.Assign(leaf.data(), uint32_t(leaf.size()));
  return NS_OK;
}

// Lists the part numbers to delete, in numeric order and without those already covered. Parts
// "1.10", "1.2.1" and "1.2" sort to "1.2", "1.2.1", "1.10"; "1.2.1" lies inside "1.2" and is
// dropped, which leaves "1.2" and "1.10".
std::vector<std::string> nsMessenger::PartsToRemove(const std::vector<std::string>& aURLs) {
  std::vector<std::string> parts;
  for (const auto& url : aURLs) {
    size_t at = url.find("part=");
    // The number runs from after "part=" to the next '&' or the end of the URL. A URL without a
    // part, or with an empty one, yields "0".
    std::string part = at == std::string::npos ? "0" : url.substr(at + 5, url.find('&', at) - at - 5);
    parts.push_back(part.empty() ? "0" : part);
  }
  std::sort(parts.begin(), parts.end(),
            [](const std::string& a, const std::string& b) { return PartComponents(a) < PartComponents(b); });
  std::vector<std::string> kept;
  for (const auto& part : parts) {
    if (!kept.empty()) {
      auto prev = PartComponents(kept.back()), cur = PartComponents(part);
      // Comparing with the last kept part is enough: in this order the parts inside another follow
      // directly after it. An equal part is also its own prefix, so duplicates fall out here as
      // well.
      if (cur.size() >= prev.size() && std::equal(prev.begin(), prev.end(), cur.begin())) continue;
    }
    kept.push_back(part);
  }
  return kept;
}

// Builds the extra header for the stripping stream. Parts "1.2" and "1.4" with one target ending
// in "a,b" give "attach&del=1.2,1.4&detachTo=" followed by that target with "a%2Cb" at its end.
nsCString nsMessenger::RemovalHeader(const std::vector<std::string>& aParts,
                                     const std::vector<std::string>& aDetachTo) {
  nsCString header("attach&del=");
  for (size_t i = 0; i < aParts.size(); i++) {
    if (i) header.Append(',');
    header.Append(aParts[i].c_str());
  }
  if (!aDetachTo.empty()) {
    header.Append("&detachTo=");
    for (size_t i = 0; i < aDetachTo.size(); i++) {
      if (i) header.Append(',');
      for (char c : aDetachTo[i]) {
        // Commas separate the targets and '&' separates the fields, so both are escaped within a
        // target. A file name holding either would otherwise be read as two entries.
        if (c == ',') header.Append("%2C");
        else if (c == '&') header.Append("%26");
        else header.Append(c);
      }
    }
  }
  return header;
}

nsCString nsMessenger::AttachmentFetchUrl(const nsACString& aContentType, const nsACString& aURL) {
  nsCString url(aURL);
  // A part named the IMAP way ("/;section=") is fetched as a query.
  url.ReplaceSubstring("/;section", "?section");
  // An attached message is asked for as a message display unless the URL already says so. The
  // replacement above has to run first: "/;section=2" becomes "?section=2", so the type is then
  // joined with '&' and not with a second '?'.
  if (nsCString(aContentType) == "message/rfc822" && url.Find(kMessageDisplay) < 0) {
    url.Append(url.FindChar('?') >= 0 ? "&" : "?");
    url.Append(kMessageDisplay);
  }
  return url;
}

nsString nsMessenger::Text(const char* aKey) {
  // The bundle is created on first use and kept. If creation fails the member stays null and the
  // next call tries again.
  if (!mStringBundle) {
    nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
    if (bundles) bundles->CreateBundle(kBundleURL, getter_AddRefs(mStringBundle));
  }
  PRUnichar* text = nullptr;
  if (mStringBundle && NS_SUCCEEDED(mStringBundle->GetStringFromName(NS_ConvertUTF8toUTF16(aKey).get(), &text)) &&
      text) {
    nsString result(text);
    NS_Free(text);
    return result;
  }
  // A missing bundle or string shows the key itself, so callers always have some text to put in a
  // dialog.
  return NS_ConvertUTF8toUTF16(aKey);
}

nsresult nsMessenger::Alert(const char* aKey) {
  nsCOMPtr<nsIPrompt> prompt;
  if (mMsgWindow) mMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
  // Without a message window there is no dialog to use; the failure is returned and nothing is
  // shown.
  if (!prompt) return NS_ERROR_FAILURE;
  return prompt->Alert(nullptr, Text(aKey).get());
}

bool nsMessenger::Confirm(const nsAString& aText) {
  nsCOMPtr<nsIPrompt> prompt;
  if (mMsgWindow) mMsgWindow->GetPromptDialog(getter_AddRefs(prompt));
  // With nobody to ask, the answer is no. Callers use this before overwriting files and removing
  // attachments, so those are then left alone.
  if (!prompt) return false;
  PRBool yes = PR_FALSE;
  if (NS_FAILED(prompt->Confirm(nullptr, nsString(aText).get(), &yes))) return false;
  return yes;
}

// Window, display and history.

NS_IMETHODIMP nsMessenger::SetWindow(nsIDOMWindow* aWindow, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID);
  nsCOMPtr<nsIPrefBranch2> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // A null window is the shutdown call: it takes back the pref observer and the folder listener,
  // then drops the references taken from the window. Until another window is set, display has no
  // docshell and undo has no manager.
  if (!aWindow) {
    if (prefs) prefs->RemoveObserver(kPluginsPref, this);
    if (session && mListening) session->RemoveFolderListener(this);
    mListening = false;
    mWindow = nullptr;
    mMsgWindow = nullptr;
    mDocShell = nullptr;
    mTxnMgr = nullptr;
    return NS_OK;
  }
  mWindow = aWindow;
  mMsgWindow = aMsgWindow;
  // Registered once across repeated calls and only for removals, which is what the history needs.
  // mListening records whether the registration worked, so the shutdown call removes only what was
  // added.
  if (session && !mListening) mListening = NS_SUCCEEDED(session->AddFolderListener(this, nsIFolderListenerMask::removed));
  nsCOMPtr<nsIDocShell> docShell;
  aWindow->GetDocShell(getter_AddRefs(docShell));
  if (!docShell) return NS_ERROR_FAILURE;
  // Messages show in the window's "messagepane" frame; a window without
  // one shows them in its own docshell.
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(docShell);
  nsCOMPtr<nsIDocShell> pane;
  if (node) node->FindChildWithName(NS_LITERAL_STRING("messagepane"), getter_AddRefs(pane));
  mDocShell = pane ? pane : docShell;
  mCurrentDisplayCharset.Truncate();
  if (mMsgWindow) mMsgWindow->GetTransactionManager(getter_AddRefs(mTxnMgr));
  // PR_TRUE asks for a weak observer, so the pref service does not keep this messenger alive.
  // nsISupportsWeakReference is in the interface list for this.
  if (prefs) prefs->AddObserver(kPluginsPref, this, PR_TRUE);
  // The observer reports only later changes, so the present value is applied here.
  ApplyPluginsPref();
  return NS_OK;
}

void nsMessenger::ApplyPluginsPref() {
  nsCOMPtr<nsIDocShellDocument> shown = do_QueryInterface(mDocShell);
  if (!shown) return;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool allow = PR_FALSE;  // unreadable: none
  // The value is forced back to false on failure because a failed read promises nothing about what
  // it left in allow.
  if (!prefs || NS_FAILED(prefs->GetBoolPref(kPluginsPref, &allow))) allow = PR_FALSE;
  shown->SetAllowPlugins(allow);
}

NS_IMETHODIMP nsMessenger::Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) {
  // The pref name is compared in full, since an observer on a name is also told of prefs that
  // begin with it.
  if (aTopic && !strcmp(aTopic, "nsPref:changed") && aData && NS_ConvertUTF16toUTF8(aData).EqualsLiteral(kPluginsPref))
    ApplyPluginsPref();
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::SetDisplayCharset(const nsACString& aCharset) {
  // Without a docshell nothing is shown, so there is no charset to record and the call succeeds
  // quietly.
  if (!mDocShell) return NS_OK;
  mCurrentDisplayCharset = aCharset;
  if (mMsgWindow) mMsgWindow->SetMailCharacterSet(aCharset);
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetTransactionManager(nsITransactionManager** aManager) {
  NS_ENSURE_ARG_POINTER(aManager);
  // The caller gets its own reference, or null when no window is set.
  NS_IF_ADDREF(*aManager = mTxnMgr);
  return NS_OK;
}

// Inserts a message and its folder after the current entry and makes it current. With [A, fA, B,
// fB] at position 0, opening C gives [A, fA, C, fC, B, fB] at position 2. Entries further ahead
// are kept, not cut off.
void nsMessenger::AddToHistory(const nsACString& aURI) {
  nsCString uri(aURI);
  // The navigation getters set mNavigatingToUri to an existing entry. When the window then
  // displays that URI, this test keeps it from being added a second time.
  if (uri == mNavigatingToUri) return;
  if (mCurHistoryPos >= 0 && size_t(mCurHistoryPos) < mLoadedMsgHistory.size() &&
      mLoadedMsgHistory[size_t(mCurHistoryPos)] == uri)
    return;
  mNavigatingToUri = uri;
  nsCString folderUri;
  nsCOMPtr<nsIMsgFolder> folder;
  if (mMsgWindow) mMsgWindow->GetOpenFolder(getter_AddRefs(folder));
  if (folder) folder->GetURI(folderUri);
  // Two strings form one entry, so the next entry starts two places on. The limit below keeps the
  // insertion point within the list when the position is the last entry or the list is empty.
  size_t at = size_t(mCurHistoryPos + 2);
  at = std::min(at, mLoadedMsgHistory.size());
  mLoadedMsgHistory.insert(mLoadedMsgHistory.begin() + ptrdiff_t(at), {uri, folderUri});
  mCurHistoryPos = int32_t(at);
}

NS_IMETHODIMP nsMessenger::OpenURL(const nsACString& aURL) {
  SetDisplayCharset(NS_LITERAL_CSTRING("UTF-8"));
  nsCOMPtr<nsIMsgMessageService> service;
  if (NS_SUCCEEDED(GetMessageServiceFromURI(aURL, getter_AddRefs(service))) && service) {
    nsresult rv = service->DisplayMessage(nsCString(aURL).get(), mDocShell, mMsgWindow, nullptr, nullptr, nullptr);
    // Recorded whatever DisplayMessage returned; its status is still the result of the call.
    AddToHistory(aURL);
    mLastDisplayURI = aURL;
    return rv;
  }
  // Other URLs load into the pane as they are.
  nsCOMPtr<nsIWebNavigation> nav = do_QueryInterface(mDocShell);
  if (!nav) return NS_ERROR_FAILURE;
  return nav->LoadURI(aURL, 32, nullptr, nullptr, nullptr);
}

NS_IMETHODIMP nsMessenger::LoadURL(nsIDOMWindow*, const nsACString& aURL) {
  SetDisplayCharset(NS_LITERAL_CSTRING("UTF-8"));
  std::string url;
  // Line breaks inside the URL are removed wherever they occur, then spaces at both ends. A URL
  // that is empty after that is refused.
  for (char c : std::string_view(aURL.BeginReading(), aURL.Length()))
    if (c != '\r' && c != '\n') url.push_back(c);
  size_t first = url.find_first_not_of(' '), last = url.find_last_not_of(' ');
  url = first == std::string::npos ? std::string() : url.substr(first, last - first + 1);
  if (url.empty()) return NS_ERROR_FAILURE;
  nsCString spec(url.c_str());
  bool display = false;
  if (url.starts_with("file:")) {
    spec.Assign("mailbox:");
    spec.Append(url.substr(5).c_str());
    spec.Append("&number=0");
    display = true;
  } else if (url.find(kMessageDisplay) != std::string::npos) {
    display = true;
  }
  // Without web navigation in the pane only message displays load.
  nsresult rv = NS_OK;
  nsCOMPtr<nsIMsgMessageService> service;
  if (display && NS_SUCCEEDED(GetMessageServiceFromURI(spec, getter_AddRefs(service))) && service)
    rv = service->DisplayMessage(spec.get(), mDocShell, mMsgWindow, nullptr, nullptr, nullptr);
  AddToHistory(spec);
  // Clearing this makes SetDocumentCharset do nothing for a URL loaded this way, because it has no
  // URI to display again.
  mLastDisplayURI.Truncate();
  return rv;
}

NS_IMETHODIMP nsMessenger::LaunchExternalURL(const nsACString& aURL) {
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> uri;
  rv = io->NewURI(aURL, nullptr, nullptr, getter_AddRefs(uri));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIExternalProtocolService> external = do_GetService(NS_EXTERNALPROTOCOLSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return external->LoadUrl(uri);
}

NS_IMETHODIMP nsMessenger::CanUndo(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mTxnMgr) return NS_ERROR_NULL_POINTER;
  int32_t n = 0;
  // The count stays 0 if the manager fails, and the answer is then no.
  mTxnMgr->GetNumberOfUndoItems(&n);
  *aResult = n > 0;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::CanRedo(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!mTxnMgr) return NS_ERROR_NULL_POINTER;
  int32_t n = 0;
  mTxnMgr->GetNumberOfRedoItems(&n);
  *aResult = n > 0;
  return NS_OK;
}

// Reports the type of the transaction that undo or redo would run next. An empty stack, or a
// transaction without a property bag, leaves the 0 set at the start; only a missing manager is an
// error.
static nsresult TopType(nsITransactionManager* aMgr, bool aUndo, uint32_t* aType) {
  NS_ENSURE_ARG_POINTER(aType);
  *aType = 0;
  if (!aMgr) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsITransaction> txn;
  if (aUndo) aMgr->PeekUndoStack(getter_AddRefs(txn));
  else aMgr->PeekRedoStack(getter_AddRefs(txn));
  nsCOMPtr<nsIPropertyBag2> bag = do_QueryInterface(txn);
  if (bag) bag->GetPropertyAsUint32(NS_LITERAL_STRING("type"), aType);
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetUndoTransactionType(uint32_t* aType) { return TopType(mTxnMgr, true, aType); }
NS_IMETHODIMP nsMessenger::GetRedoTransactionType(uint32_t* aType) { return TopType(mTxnMgr, false, aType); }

// Unlike CanUndo and CanRedo, a missing manager or an empty stack is a quiet success here, so a
// command with nothing to do raises no error.
static nsresult RunTop(nsITransactionManager* aMgr, bool aUndo, nsIMsgWindow* aWindow) {
  if (!aMgr) return NS_OK;
  int32_t n = 0;
  if (aUndo) aMgr->GetNumberOfUndoItems(&n);
  else aMgr->GetNumberOfRedoItems(&n);
  if (n <= 0) return NS_OK;
  // The message transactions keep the window they were made with; no
  // interface hands them another.
  (void)aWindow;
  return aUndo ? aMgr->UndoTransaction() : aMgr->RedoTransaction();
}

NS_IMETHODIMP nsMessenger::Undo(nsIMsgWindow* aMsgWindow) { return RunTop(mTxnMgr, true, aMsgWindow); }
NS_IMETHODIMP nsMessenger::Redo(nsIMsgWindow* aMsgWindow) { return RunTop(mTxnMgr, false, aMsgWindow); }

namespace {

// Keeps the messenger's sending flag while a run of the queue lasts. It
// holds the sender until the run ends (the sender holds it back until
// then), and the messenger only weakly.
class SendUnsentListener final : public nsIMsgSendLaterListener {
 public:
  NS_DECL_ISUPPORTS
  SendUnsentListener(nsIMessenger* aMessenger, nsIMsgSendLater* aSender)
      : mMessenger(do_GetWeakReference(aMessenger)), mSender(aSender) {}
  NS_IMETHOD OnStartSending(uint32_t) override {
    SetFlag(PR_TRUE);
    return NS_OK;
  }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD OnStatus(const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnStopSending(nsresult, const PRUnichar*, uint32_t, uint32_t) override {
    SetFlag(PR_FALSE);
    Detach();
    return NS_OK;
  }
  void Detach() {
    // Takes the reference out of the member, which breaks the cycle between sender and listener
    // and makes a second Detach harmless. The local keeps the sender alive until RemoveListener
    // returns.
    nsCOMPtr<nsIMsgSendLater> sender = mSender.forget();
    // The sender may hold the last reference to this listener, so RemoveListener could otherwise
    // destroy it in the middle of the call.
    nsRefPtr<SendUnsentListener> grip = this;
    if (sender) sender->RemoveListener(this);
  }

 private:
  ~SendUnsentListener() = default;
  void SetFlag(PRBool aSending) {
    // If the messenger is gone by now, there is no flag left to set.
    nsCOMPtr<nsIMessenger> messenger = do_QueryReferent(mMessenger);
    if (messenger) messenger->SetSendingUnsentMsgs(aSending);
  }
  nsCOMPtr<nsIWeakReference> mMessenger;
  nsCOMPtr<nsIMsgSendLater> mSender;
};
NS_IMPL_ISUPPORTS(SendUnsentListener, nsIMsgSendLaterListener)

}  // namespace

NS_IMETHODIMP nsMessenger::SendUnsentMessages(nsIMsgIdentity* aIdentity, nsIMsgWindow* aMsgWindow) {
  nsresult rv;
  nsCOMPtr<nsIMsgSendLater> sender = do_CreateInstance(NS_MSGSENDLATER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<SendUnsentListener> listener = new SendUnsentListener(this, sender);
  rv = sender->AddListener(listener);
  if (NS_FAILED(rv)) return rv;
  sender->SetMsgWindow(aMsgWindow);
  // Set before the run starts. A run that ends inside SendUnsentMessages clears the flag through
  // the listener; setting it afterwards would leave it on for good.
  mSendingUnsentMsgs = PR_TRUE;
  rv = sender->SendUnsentMessages(aIdentity);
  if (NS_FAILED(rv)) {
    // A run that never started tells no listener: the flag must not stay.
    mSendingUnsentMsgs = PR_FALSE;
    // Without OnStopSending nobody else would break the cycle, and the sender and listener would
    // keep each other alive.
    listener->Detach();
  }
  return rv;
}

NS_IMETHODIMP nsMessenger::SetDocumentCharset(const nsACString& aCharset) {
  // Nothing was displayed through OpenURL, or a later LoadURL cleared it, so there is no message
  // to show again.
  if (mLastDisplayURI.IsEmpty()) return NS_OK;
  SetDisplayCharset(NS_LITERAL_CSTRING("UTF-8"));
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(mLastDisplayURI, getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  // Displays the same message once more, this time with the chosen charset as an override. The
  // history is not touched.
  return service->DisplayMessage(mLastDisplayURI.get(), mDocShell, mMsgWindow, nullptr, nsCString(aCharset).get(),
                                 nullptr);
}

NS_IMETHODIMP nsMessenger::GetSendingUnsentMsgs(PRBool* aSending) {
  NS_ENSURE_ARG_POINTER(aSending);
  *aSending = mSendingUnsentMsgs;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::SetSendingUnsentMsgs(PRBool aSending) {
  mSendingUnsentMsgs = aSending;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetLastDisplayedMessageUri(nsACString& aURI) {
  aURI = mLastDisplayURI;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::MessageServiceFromURI(const nsACString& aURI, nsIMsgMessageService** aService) {
  NS_ENSURE_ARG_POINTER(aService);
  return GetMessageServiceFromURI(aURI, aService);
}

NS_IMETHODIMP nsMessenger::MsgHdrFromURI(const nsACString& aURI, nsIMsgDBHdr** aHdr) {
  NS_ENSURE_ARG_POINTER(aHdr);
  *aHdr = nullptr;
  // A message file has no folder and so no header; the window's header
  // sink keeps none here either.
  if (IsMessageFile(aURI)) return NS_ERROR_NOT_AVAILABLE;
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(aURI, getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  return service->MessageURIToMsgHdr(nsCString(aURI).get(), aHdr);
}

NS_IMETHODIMP nsMessenger::GetMsgUriAtNavigatePos(int32_t aPos, nsACString& aMsgURI) {
  // aPos counts entries relative to the current one, and each entry takes two strings: at position
  // 2, -1 gives index 0, the previous message. The 64-bit sum keeps a large aPos from overflowing
  // before the range check.
  int64_t at = int64_t(mCurHistoryPos) + 2 * int64_t(aPos);
  if (at < 0 || at >= int64_t(mLoadedMsgHistory.size())) return NS_ERROR_FAILURE;
  // Announces the target, so the display that follows is not added to the history. The current
  // position does not move here; SetNavigatePos does that.
  mNavigatingToUri = mLoadedMsgHistory[size_t(at)];
  aMsgURI = mNavigatingToUri;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetFolderUriAtNavigatePos(int32_t aPos, nsACString& aFolderURI) {
  int64_t at = int64_t(mCurHistoryPos) + 2 * int64_t(aPos);
  // The folder URI is the second string of the pair, so that index has to exist as well.
  if (at < 0 || at + 1 >= int64_t(mLoadedMsgHistory.size())) return NS_ERROR_FAILURE;
  // Remembers the message URI, not the folder's, because AddToHistory compares messages.
  mNavigatingToUri = mLoadedMsgHistory[size_t(at)];
  aFolderURI = mLoadedMsgHistory[size_t(at) + 1];
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetNavigatePos(int32_t* aPos) {
  NS_ENSURE_ARG_POINTER(aPos);
  *aPos = mCurHistoryPos / 2;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::SetNavigatePos(int32_t aPos) {
  // aPos is an absolute entry number here. With four strings there are two entries: 1 becomes
  // index 2 and is accepted, 2 would be index 4 and is refused.
  if (aPos < 0 || 2 * int64_t(aPos) >= int64_t(mLoadedMsgHistory.size())) return NS_ERROR_INVALID_ARG;
  mCurHistoryPos = aPos * 2;
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::GetNavigateHistory(int32_t* aPos, uint32_t* aCount, char*** aHistory) {
  NS_ENSURE_ARG_POINTER(aPos);
  // The position counts entries, while the count is the number of strings and so twice the number
  // of entries.
  NS_ENSURE_ARG_POINTER(aCount);
  *aPos = mCurHistoryPos / 2;
  *aCount = uint32_t(mLoadedMsgHistory.size());
  // A caller that wants only the position and the count may pass no array.
  if (!aHistory) return NS_OK;
  *aHistory = nullptr;
  if (mLoadedMsgHistory.empty()) return NS_OK;
  // Array and strings are allocated with NS_Alloc and belong to the caller, who frees each string
  // and then the array.
  char** out = static_cast<char**>(NS_Alloc(sizeof(char*) * mLoadedMsgHistory.size()));
  if (!out) return NS_ERROR_OUT_OF_MEMORY;
  for (size_t i = 0; i < mLoadedMsgHistory.size(); i++) {
    out[i] = static_cast<char*>(NS_Alloc(mLoadedMsgHistory[i].Length() + 1));
    if (!out[i]) {
      // Only the strings before i were allocated, so only those are freed before the array.
      for (size_t j = 0; j < i; j++) NS_Free(out[j]);
      NS_Free(out);
      return NS_ERROR_OUT_OF_MEMORY;
    }
    memcpy(out[i], mLoadedMsgHistory[i].get(), mLoadedMsgHistory[i].Length() + 1);
  }
  *aHistory = out;
  return NS_OK;
}

// Folder listener: only removals matter.

NS_IMETHODIMP nsMessenger::OnItemRemoved(nsIMsgFolder*, nsISupports* aItem) {
  nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(aItem);
  // Subfolders are reported through the same call and have no message header; they do not affect
  // the history.
  if (!hdr) return NS_OK;
  nsCOMPtr<nsIMsgFolder> folder;
  hdr->GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_OK;
  nsMsgKey key = nsMsgKey_None;
  hdr->GetMessageKey(&key);
  nsCString uri;
  if (NS_FAILED(folder->GenerateMessageURI(key, uri))) return NS_OK;
  // Steps by two so that only message URIs are compared, never folder URIs.
  for (size_t i = 0; i + 1 < mLoadedMsgHistory.size(); i += 2) {
    if (mLoadedMsgHistory[i] != uri) continue;
    mLoadedMsgHistory.erase(mLoadedMsgHistory.begin() + ptrdiff_t(i), mLoadedMsgHistory.begin() + ptrdiff_t(i + 2));
    // Entries behind the removed one move down by a pair. At position 2, removing entry 0 gives
    // position 0, which is still the same message; removing the current entry itself steps back to
    // the one before it.
    if (mCurHistoryPos >= int32_t(i)) mCurHistoryPos -= 2;
    break;
  }
  return NS_OK;
}

// SetWindow registers for removals only, so these other notifications are not asked for.
NS_IMETHODIMP nsMessenger::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMessenger::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMessenger::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMessenger::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMessenger::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*, const PRUnichar*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMessenger::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsMessenger::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_ERROR_NOT_IMPLEMENTED; }

// Saving.

void nsMessenger::OfferSaveDir(nsIFilePicker* aPicker) {
  // A pref that is unset or cannot be read leaves dir null, and the picker opens where it likes.
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsILocalFile> dir;
  if (prefs) prefs->GetComplexValue(kSaveDirPref, NS_GET_IID(nsILocalFile), getter_AddRefs(dir));
  if (dir) aPicker->SetDisplayDirectory(dir);
}

void nsMessenger::RememberSaveDir(nsIFile* aChosen) {
  if (!aChosen) return;
  nsCOMPtr<nsIFile> dir;
  PRBool isDir = PR_FALSE;
  aChosen->IsDirectory(&isDir);
  // A chosen folder is remembered as it is, a chosen file through its parent, so both kinds of
  // picker share one pref.
  if (isDir) dir = aChosen;
  else aChosen->GetParent(getter_AddRefs(dir));
  nsCOMPtr<nsILocalFile> local = do_QueryInterface(dir);
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (local && prefs) prefs->SetComplexValue(kSaveDirPref, NS_GET_IID(nsILocalFile), local);
}

NS_IMETHODIMP nsMessenger::SaveAs(const nsACString& aURI, PRBool aAsFile, nsIMsgIdentity*, nsIMsgWindow* aMsgWindow) {
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(aURI, getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  // Saving as a template is not available here; the service lookup above still reports a bad URI
  // first.
  if (!aAsFile) return NS_ERROR_NOT_IMPLEMENTED;
  nsCOMPtr<nsIFilePicker> picker = do_CreateInstance(NS_FILEPICKER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  picker->Init(mWindow, Text("SaveMailAs"), nsIFilePicker::modeSave);
  // The subject names the file, never a path.
  nsCOMPtr<nsIMsgDBHdr> hdr;
  service->MessageURIToMsgHdr(nsCString(aURI).get(), getter_AddRefs(hdr));
  nsCString subject;
  if (hdr) {
    char* s = nullptr;
    // The header hands out an allocated copy of the subject, which is freed once it has been
    // assigned.
    if (NS_SUCCEEDED(hdr->GetSubject(&s)) && s) {
      subject = s;
      NS_Free(s);
    }
  }
  std::string name(subject.get());
  // Done before SafeLeafName, which keeps only what follows the last slash: "Re: a/b" is offered
  // as "Re: a-b.eml" and not as "b.eml".
  std::replace(name.begin(), name.end(), '/', '-');
  nsCString leaf;
  if (NS_SUCCEEDED(SafeLeafName(nsCString(name.c_str()), leaf))) leaf.Append(".eml");
  else leaf = NS_ConvertUTF16toUTF8(Text("defaultSaveMessageAsFileName"));
  picker->SetDefaultString(NS_ConvertUTF8toUTF16(leaf));
  picker->AppendFilter(Text("EMLFiles"), NS_LITERAL_STRING("*.eml"));
  OfferSaveDir(picker);
  int16_t answer = nsIFilePicker::returnCancel;
  rv = picker->Show(&answer);
  // Closing the picker is not an error for the caller.
  if (NS_FAILED(rv) || answer == nsIFilePicker::returnCancel) return NS_OK;
  nsCOMPtr<nsILocalFile> file;
  picker->GetFile(getter_AddRefs(file));
  if (!file) return NS_OK;
  RememberSaveDir(file);
  nsCString path;
  file->GetNativePath(path);
  std::string p(path.get());
  auto endsWith = [&](const char* ext) {
    size_t n = strlen(ext);
    if (p.size() < n) return false;
    // The extension is compared without regard to case, so "A.TXT" is saved as text too. It alone
    // decides the format; the filter picked in the dialog is not consulted.
    return strcasecmp(p.c_str() + p.size() - n, ext) == 0;
  };
  nsCOMPtr<nsSaveListener> listener = new nsSaveListener(this, file, false);
  rv = listener->Open();
  if (NS_FAILED(rv)) {
    // The alert is given here because Finish is not called on this path and so cannot give it.
    Alert("saveMessageFailed");
    return rv;
  }
  nsIMsgWindow* window = aMsgWindow ? aMsgWindow : mMsgWindow.get();
  bool asText = endsWith(".txt");
  // Has to be set before streaming, because the listener chooses between writing and collecting as
  // each piece arrives.
  if (asText) listener->ConvertToText();
  if (asText || endsWith(".htm") || endsWith(".html")) {
    // The message as a page: through the MIME converter, with the headers
    // laid out for saving.
    nsCOMPtr<nsIStreamConverterService> converters = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID, &rv);
    // The converter reads its options from the URL of a channel.
    nsCOMPtr<nsIURI> url;
    if (NS_SUCCEEDED(rv)) rv = service->GetUrlForUri(nsCString(aURI).get(), getter_AddRefs(url), window);
    nsCString spec;
    if (NS_SUCCEEDED(rv)) rv = url->GetSpec(spec);
    if (NS_SUCCEEDED(rv)) {
      const char* header = asText ? "header=print" : "header=saveas";
      // The header option joins an existing query with '&' and otherwise starts one, so the URL
      // stays well formed either way.
      spec.Append(spec.FindChar('?') >= 0 ? '&' : '?');
      spec.Append(header);
      rv = url->SetSpec(spec);
    }
    nsCOMPtr<nsIInputStreamChannel> channel;
    if (NS_SUCCEEDED(rv)) channel = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv)) rv = channel->SetURI(url);
    nsCOMPtr<nsIStreamListener> converter;
    // The converter sits between the service and the listener: the service streams the raw message
    // into it, and the listener receives HTML. The listener is still passed to the service as the
    // URL listener, so it hears of failures there.
    if (NS_SUCCEEDED(rv))
      rv = converters->AsyncConvertData("message/rfc822", "text/html", listener, channel, getter_AddRefs(converter));
    if (NS_SUCCEEDED(rv))
      rv = service->StreamMessage(nsCString(aURI).get(), converter, window, listener, PR_FALSE,
                                  asText ? "print" : "saveas", nullptr);
  } else {
    rv = service->StreamMessage(nsCString(aURI).get(), static_cast<nsIStreamListener*>(listener), window, listener,
                                PR_FALSE, nullptr, nullptr);
  }
  // If the request did not start, no stop may ever arrive. Finishing here abandons the new file
  // and alerts the user, and it does nothing if a stop already came.
  if (NS_FAILED(rv)) listener->Finish(rv);
  return rv;
}

NS_IMETHODIMP nsMessenger::OpenAttachment(const nsACString& aContentType, const nsACString& aURL,
                                          const nsACString& aDisplayName, const nsACString& aMessageUri,
                                          PRBool aIsExternal) {
  // An external attachment is only a link and has no part to fetch from the message.
  if (aIsExternal) return LoadURL(nullptr, aURL);
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(aMessageUri, getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  return service->OpenAttachment(nsCString(aContentType).get(), nsCString(aDisplayName).get(), nsCString(aURL).get(),
                                 nsCString(aMessageUri).get(), mDocShell, mMsgWindow, nullptr);
}

NS_IMETHODIMP nsMessenger::SaveAttachmentToFile(nsILocalFile* aFile, const nsACString& aURL,
                                                const nsACString& aMessageUri, const nsACString& aContentType,
                                                nsISupports*) {
  return SaveToFile(aFile, aURL, aMessageUri, aContentType, nullptr);
}

// Starts one attachment save and returns before the data has arrived. On each failing return aDone
// has already been run, directly or through Finish, so a caller must not report that failure to it
// again.
nsresult nsMessenger::SaveToFile(nsILocalFile* aFile, const nsACString& aURL, const nsACString& aMessageUri,
                                 const nsACString& aContentType, SaveDone aDone) {
  nsCOMPtr<nsIMsgMessageService> service;
  // A null file is turned into an error status here so that it takes the same path and still
  // reaches aDone.
  nsresult rv = aFile ? GetMessageServiceFromURI(aMessageUri, getter_AddRefs(service)) : NS_ERROR_INVALID_ARG;
  if (NS_FAILED(rv)) {
    if (aDone) aDone(rv);
    return rv;
  }
  nsCOMPtr<nsSaveListener> listener = new nsSaveListener(this, aFile, true, std::move(aDone));
  listener->SetAttachment(aContentType, aURL);
  rv = listener->Open();
  if (NS_FAILED(rv)) {
    // Finish gives the alert and runs the callback, which the listener owns from here on.
    listener->Finish(rv);
    return rv;
  }
  nsCString leaf;
  aFile->GetNativeLeafName(leaf);
  nsCString url = AttachmentFetchUrl(aContentType, aURL);
  // A BinHex attachment is saved decoded when a decoder is registered.
  nsCOMPtr<nsIStreamListener> sink = static_cast<nsIStreamListener*>(listener.get());
  nsCString type(aContentType);
  type.ToLowerCase();
  if (type.EqualsLiteral("application/mac-binhex40")) {
    nsCOMPtr<nsIStreamConverterService> converters = do_GetService(NS_STREAMCONVERTERSERVICE_CONTRACTID);
    nsCOMPtr<nsIStreamListener> decoded;
    // If there is no converter, or it declines, sink stays the plain listener and the attachment
    // is saved still encoded.
    if (converters && NS_SUCCEEDED(converters->AsyncConvertData("application/mac-binhex40", "*/*", listener, nullptr,
                                                                 getter_AddRefs(decoded))) &&
        decoded)
      sink = decoded;
  }
  // The data goes to sink, which may be the decoder, while the URL's end goes straight to the
  // listener.
  rv = service->OpenAttachment(nsCString(aContentType).get(), leaf.get(), url.get(), nsCString(aMessageUri).get(),
                               sink, mMsgWindow, listener);
  if (NS_FAILED(rv)) listener->Finish(rv);
  return rv;
}

// Saves under the attachment's own name inside aFolder. aDone is told the outcome on the early
// failures as well, so a caller that counts callbacks gets one for each attachment.
nsresult nsMessenger::SaveOneToFolder(const nsACString& aContentType, const nsACString& aURL,
                                      const nsACString& aDisplayName, const nsACString& aMessageUri,
                                      nsILocalFile* aFolder, bool aAsk, nsILocalFile** aResult, SaveDone aDone) {
  auto fail = [&](nsresult aStatus) {
    if (aDone) aDone(aStatus);
    return aStatus;
  };
  if (!aFolder) return fail(NS_ERROR_INVALID_ARG);
  nsCString leaf;
  nsresult rv = SafeLeafName(aDisplayName, leaf);
  if (NS_FAILED(rv)) {
    Alert("saveAttachmentFailed");
    return fail(rv);
  }
  nsCOMPtr<nsIFile> clone;
  // AppendNative changes the object it is called on, so a clone is extended and the caller's
  // folder can be used again for the next attachment.
  rv = aFolder->Clone(getter_AddRefs(clone));
  if (NS_SUCCEEDED(rv)) rv = clone->AppendNative(leaf);
  if (NS_FAILED(rv)) return fail(rv);
  nsCOMPtr<nsILocalFile> file = do_QueryInterface(clone);
  if (!file) return fail(NS_ERROR_FAILURE);
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  if (exists && aAsk) {
    nsString question = Text("fileExists");
    // Declining has its own error code, so that SaveAllAttachments can tell a user's choice from a
    // real failure.
    if (!Confirm(question)) return fail(NS_ERROR_FILE_ALREADY_EXISTS);
  }
  // aDone is moved away here, so the fail helper must not be used after this line.
  rv = SaveToFile(file, aURL, aMessageUri, aContentType, std::move(aDone));
  // The file is handed out once the save has started; its content may not be there yet.
  if (NS_SUCCEEDED(rv) && aResult) file.forget(aResult);
  return rv;
}

NS_IMETHODIMP nsMessenger::SaveAttachmentToFolder(const nsACString& aContentType, const nsACString& aURL,
                                                  const nsACString& aDisplayName, const nsACString& aMessageUri,
                                                  nsILocalFile* aDestFolder, nsILocalFile** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Overwrites an existing file without asking, since aAsk is false.
  return SaveOneToFolder(aContentType, aURL, aDisplayName, aMessageUri, aDestFolder, false, aResult);
}

NS_IMETHODIMP nsMessenger::SaveAttachment(const nsACString& aContentType, const nsACString& aURL,
                                          const nsACString& aDisplayName, const nsACString& aMessageUri,
                                          PRBool) {
  nsresult rv;
  nsCOMPtr<nsIFilePicker> picker = do_CreateInstance(NS_FILEPICKER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  picker->Init(mWindow, Text("SaveAttachment"), nsIFilePicker::modeSave);
  nsCString leaf;
  // If the name yields no usable file name, the picker opens without a suggestion and the user
  // types one.
  if (NS_SUCCEEDED(SafeLeafName(aDisplayName, leaf))) picker->SetDefaultString(NS_ConvertUTF8toUTF16(leaf));
  OfferSaveDir(picker);
  int16_t answer = nsIFilePicker::returnCancel;
  rv = picker->Show(&answer);
  if (NS_FAILED(rv) || answer == nsIFilePicker::returnCancel) return NS_OK;
  nsCOMPtr<nsILocalFile> file;
  picker->GetFile(getter_AddRefs(file));
  if (!file) return NS_OK;
  RememberSaveDir(file);
  return SaveAttachmentToFile(file, aURL, aMessageUri, aContentType, nullptr);
}

nsresult nsMessenger::PickFolder(const char* aTitleKey, nsILocalFile** aFolder) {
  *aFolder = nullptr;
  nsresult rv;
  nsCOMPtr<nsIFilePicker> picker = do_CreateInstance(NS_FILEPICKER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  picker->Init(mWindow, Text(aTitleKey), nsIFilePicker::modeGetFolder);
  OfferSaveDir(picker);
  int16_t answer = nsIFilePicker::returnCancel;
  rv = picker->Show(&answer);
  // Cancelling returns NS_OK with a null folder, so callers have to test the folder as well as the
  // status.
  if (NS_FAILED(rv) || answer == nsIFilePicker::returnCancel) return NS_OK;
  picker->GetFile(aFolder);
  if (*aFolder) RememberSaveDir(*aFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMessenger::SaveAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                              const char** aDisplayNames, const char** aMessageUris) {
  if (aCount == 0) return NS_ERROR_INVALID_ARG;
  NS_ENSURE_ARG(aContentTypes && aURLs && aDisplayNames && aMessageUris);
  nsCOMPtr<nsILocalFile> folder;
  nsresult rv = PickFolder("SaveAllAttachments", getter_AddRefs(folder));
  if (NS_FAILED(rv) || !folder) return rv;
  nsresult result = NS_OK;
  for (uint32_t i = 0; i < aCount; i++) {
    rv = SaveOneToFolder(nsDependentCString(aContentTypes[i]), nsDependentCString(aURLs[i]),
                         nsDependentCString(aDisplayNames[i]), nsDependentCString(aMessageUris[i]), folder, true,
                         nullptr);
    // One failure does not stop the others, and the last one is returned. A declined overwrite is
    // not counted. The result covers starting the saves; a stream that fails later is reported by
    // its listener's alert.
    if (NS_FAILED(rv) && rv != NS_ERROR_FILE_ALREADY_EXISTS) result = rv;
  }
  return result;
}

// Detaching and deleting.

NS_IMETHODIMP nsMessenger::DetachAttachment(const char* aContentType, const char* aURL, const char* aDisplayName,
                                            const char* aMessageUri, PRBool aSaveFirst, PRBool aWithoutWarning) {
  // The single case is a list of one, so both share the checks and the wait for the save.
  return DetachAllAttachments(1, &aContentType, &aURL, &aDisplayName, &aMessageUri, aSaveFirst, aWithoutWarning);
}

NS_IMETHODIMP nsMessenger::DetachAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                                const char** aDisplayNames, const char** aMessageUris,
                                                PRBool aSaveFirst, PRBool aWithoutWarning) {
  if (aCount == 0) return NS_ERROR_INVALID_ARG;
  NS_ENSURE_ARG_POINTER(aContentTypes);
  NS_ENSURE_ARG_POINTER(aURLs);
  NS_ENSURE_ARG_POINTER(aDisplayNames);
  NS_ENSURE_ARG_POINTER(aMessageUris);
  std::vector<std::string> types, urls, names, uris, detachTo;
  for (uint32_t i = 0; i < aCount; i++) {
    // Each array element is checked before anything is saved, so a bad list leaves no files
    // behind.
    if (!aContentTypes[i] || !aURLs[i] || !aDisplayNames[i] || !aMessageUris[i]) return NS_ERROR_NULL_POINTER;
    // Copied into owned strings because the saves finish after this call has returned, when the
    // caller's arrays may be gone.
    types.push_back(aContentTypes[i]);
    urls.push_back(aURLs[i]);
    names.push_back(aDisplayNames[i]);
    uris.push_back(aMessageUris[i]);
  }
  if (aSaveFirst) {
    nsCOMPtr<nsILocalFile> folder;
    nsresult rv = PickFolder("SaveAllAttachments", getter_AddRefs(folder));
    // Cancelling the folder choice also cancels the removal, so nothing is taken from the message.
    if (NS_FAILED(rv) || !folder) return rv;
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIProtocolHandler> handler;
    rv = io->GetProtocolHandler("file", getter_AddRefs(handler));
    nsCOMPtr<nsIFileProtocolHandler> files = do_QueryInterface(handler);
    if (!files) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    // The parts go only once every file is whole on disk: a removal that
    // ran beside a failing save would point at a file that is not there.
    struct Pending {
      uint32_t left;
      nsresult status = NS_OK;
      std::vector<std::string> detachTo;
    };
    // Shared by the callbacks of all the saves, and freed when the last of them is gone.
    auto pending = std::make_shared<Pending>();
    // Set to the full count before the first save starts. A save that ends at once would otherwise
    // bring the counter to zero while others are still to come.
    pending->left = aCount;
    pending->detachTo.resize(aCount);
    nsCOMPtr<nsMessenger> self = this;
    bool warn = !aWithoutWarning;
    // Captures copies and a strong reference to the messenger, since the last save may end long
    // after this function has returned.
    auto done = [self, pending, urls, uris, types, names, warn](nsresult aStatus) {
      if (NS_FAILED(aStatus)) pending->status = aStatus;
      // Only the last callback goes on. With three attachments the first two bring left to 2 and 1
      // and return, and the third decides for all of them.
      if (--pending->left > 0) return;
      // An empty entry means that no file URL was recorded for that attachment, so the message
      // would have nothing to point at.
      for (const auto& target : pending->detachTo)
        if (target.empty()) pending->status = NS_ERROR_FAILURE;
      if (NS_SUCCEEDED(pending->status))
        self->RemoveAttachments(urls, uris, types, names, pending->detachTo, true, !warn);
    };
    for (uint32_t i = 0; i < aCount; i++) {
      nsCOMPtr<nsILocalFile> saved;
      nsCString spec;
      // The file's URL is known before its bytes arrive.
      rv = SaveOneToFolder(nsCString(types[i].c_str()), nsCString(urls[i].c_str()), nsCString(names[i].c_str()),
                           nsCString(uris[i].c_str()), folder, true, getter_AddRefs(saved),
                           done);
      if (saved && NS_SUCCEEDED(files->GetURLSpecFromFile(saved, spec))) pending->detachTo[i] = spec.get();
      // One failed or declined save blocks the removal of all the parts, although the other files
      // are still written.
      if (NS_FAILED(rv)) pending->status = rv;
    }
    return pending->status;
  }
  return RemoveAttachments(urls, uris, types, names, detachTo, aSaveFirst, aWithoutWarning);
}

nsresult nsMessenger::RemoveAttachments(const std::vector<std::string>& aURLs,
                                        const std::vector<std::string>& aMessageUris,
                                        const std::vector<std::string>& aContentTypes,
                                        const std::vector<std::string>& aNames,
                                        const std::vector<std::string>& aDetachTo, bool aDetach,
                                        bool aWithoutWarning) {
  if (!aWithoutWarning) {
    std::string joined;
    for (size_t i = 0; i < aNames.size(); i++) {
      if (i) joined.push_back('\n');
      joined += aNames[i];
    }
    nsString question = Text(aDetach ? "detachAttachments" : "deleteAttachments");
    nsString names = NS_ConvertUTF8toUTF16(nsCString(joined.c_str()));
    // The names, one per line, take the place of the first "%S". A text without the marker is
    // shown as it is.
    int32_t at = question.Find(NS_LITERAL_STRING("%S"));
    if (at >= 0) question.Replace(uint32_t(at), 2, names);
    // Declining is a normal end, and the message stays unchanged.
    if (!Confirm(question)) return NS_OK;
  }
  for (size_t i = 0; i < aURLs.size(); i++) {
    // The listener rewrites a single message, so all the parts have to come from the same one. The
    // type check refuses the whole request, not just the part concerned.
    if (aMessageUris[i] != aMessageUris[0] || aContentTypes[i] == "text/x-divo-deleted") {
      Alert("deleteAttachmentFailure");
      return NS_ERROR_INVALID_ARG;
    }
  }
  std::vector<std::string> parts = PartsToRemove(aURLs);
  // The detached files go with their parts, in the parts' order.
  std::vector<std::string> targets;
  if (!aDetachTo.empty()) {
    // PartsToRemove sorts and drops parts, so targets no longer line up with aURLs. If the URLs
    // name parts 1.3 and 1.2 with files f3 and f2, parts is {1.2, 1.3} and targets becomes {f2,
    // f3}. A part nested in another has no entry of its own, and its file gets no target.
    for (const auto& part : parts) {
      for (size_t i = 0; i < aURLs.size(); i++) {
        // Running the single URL through the same function gives the same spelling of its number,
        // including "0" for a URL without a part.
        std::vector<std::string> one = PartsToRemove({aURLs[i]});
        if (!one.empty() && one[0] == part) {
          targets.push_back(aDetachTo[i]);
          break;
        }
      }
    }
  }
  // The local reference ends with this function; after that the listener lives on the references
  // held by those it was handed to.
  nsCOMPtr<nsDelAttachListener> listener = new nsDelAttachListener();
  return listener->Start(this, nsCString(aMessageUris[0].c_str()), RemovalHeader(parts, targets));
}
