/*
 * Sends the messages waiting in the unsent folder one at a time, going on to the next when one
 * fails. SendUnsentMessages takes a list of the queue, and for each entry StartNextMailFileSend
 * asks the message service to stream the message back into this same object. The stream callbacks
 * cut the data into lines, collect the header block, rewrite it and write the result to a
 * temporary file, which CompleteMailFileSend then hands to the sender. The per-message members
 * (mCurrent, mTempFile, mHeaders, mValues and the buffers) are shared by these steps, so only one
 * message may be in progress at a time. From there SendLaterSendListener drives the queue: it
 * reports the outcome, then calls back to start the next message.
 */
#include "nsMsgSendLater.h"

#include <strings.h>

#include <cstring>
#include <functional>

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIFile.h"
#include "nsIInputStream.h"
#include "nsIMimeConverter.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgSend.h"
#include "nsIMsgSendListener.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIOutputStream.h"
#include "nsIPrefBranch.h"
#include "nsIPrompt.h"
#include "nsMemory.h"
#include "nsIPrefService.h"
#include "nsISimpleEnumerator.h"
#include "nsLog.h"
#include "nsModule.h"
#include "nsMsgCompUtils.h"
#include "nsMsgMdnGenerator.h"
#include "nsMsgPrompts.h"
#include "nsMsgSend.h"
#include "nsMsgUtils.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(SendLaterLog, "SendLater")

namespace {

// A header block this long is no queued message the client wrote.
constexpr size_t kMaxHeaderBytes = 4u << 20;
// Covers each way the temporary copy can go wrong: no file to open, a short write, or a header
// block over the limit.
constexpr nsresult kReadQueuedFailed = nsresult(0x805530E0u);  // error writing nsqmail.tmp
constexpr int32_t kUnableToReadQueued = 12519;
// 65536 bytes; mPending may pass this by up to one line before it is flushed.
constexpr size_t kWriteBlock = 64 * 1024;

enum class Collect { None, To, Bcc, Fcc, Newsgroups, NewsHost, IdentityKey, AccountKey, DraftInfo };
// The two decisions are independent. To, CC and Newsgroups are collected and also stay in the
// text; BCC is collected but taken out, since recipients must not see it; Content-Length is only
// taken out, as the rewritten message may have another size.
struct HeaderRule {
  const char* name;
  Collect collect;
  bool drop;
};
// Names are compared whole: "T:" is no To header.
const HeaderRule kRules[] = {
    {"BCC", Collect::Bcc, true},
    {"CC", Collect::To, false},
    {"Content-Length", Collect::None, true},
    {"FCC", Collect::Fcc, true},
    {"Lines", Collect::None, true},
    {"Newsgroups", Collect::Newsgroups, false},
    {"Sender", Collect::None, true},
    {"To", Collect::To, false},
    {"X-Divovid-Status2", Collect::None, true},
    {"X-Divovid-Status", Collect::None, true},
    {"X-Divovid-Draft-Info", Collect::DraftInfo, true},
    {"X-Divovid-Keys", Collect::None, true},
    {"X-Divovid-News-Host", Collect::NewsHost, true},
    {"X-Identity-Key", Collect::IdentityKey, true},
    {"X-Account-Key", Collect::AccountKey, true},
};

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// Joins repeated headers instead of letting the last one win: "a@x" followed by "b@x" gives "a@x,
// b@x", and the first value gets no separator.
void Append(std::string& aField, const std::string& aValue) {
  if (!aField.empty()) aField += ", ";
  aField += aValue;
}

}  // namespace

// Splits the raw block into headers, looks each up in kRules, and replaces aHeaders with the text
// that stays while aOut receives the collected values. aOut is reset first, so nothing from the
// previous message carries over.
nsresult MsgBuildQueuedHeaders(std::string& aHeaders, nsMsgQueuedHeaders& aOut) {
  aOut = nsMsgQueuedHeaders();
  std::string kept;
  // The result can't outgrow this: each header is copied at most once, plus the two bytes added at
  // the end.
  kept.reserve(aHeaders.size() + 2);
  size_t pos = 0;
  const size_t end = aHeaders.size();
  while (pos < end) {
    // One header: its line and the continuation lines after it.
    size_t stop = pos;
    // A line end followed by a space or tab does not finish the header. With "To: a\r\n\tb\r\nCc:
    // c", the first end leads to the tab at 7, so the scan goes on to 11, where "C" stops it, and
    // the header is the first 11 bytes.
    for (;;) {
      while (stop < end && !IsLineEnd(aHeaders[stop])) ++stop;
      if (stop >= end) break;
      size_t next = stop + ((aHeaders[stop] == '\r' && stop + 1 < end && aHeaders[stop + 1] == '\n') ? 2 : 1);
      stop = next;
      if (stop >= end || (aHeaders[stop] != ' ' && aHeaders[stop] != '\t')) break;
    }
    std::string header = aHeaders.substr(pos, stop - pos);
    pos = stop;
    size_t colon = header.find(':');
    const HeaderRule* rule = nullptr;
    if (colon != std::string::npos) {
      // Blanks before the colon are not part of the name, so "To : a" still matches the To rule.
      size_t nameEnd = colon;
      while (nameEnd > 0 && (header[nameEnd - 1] == ' ' || header[nameEnd - 1] == '\t')) --nameEnd;
      std::string name = header.substr(0, nameEnd);
      for (const HeaderRule& r : kRules)
        if (!strcasecmp(name.c_str(), r.name)) rule = &r;
    }
    // Headers without a rule, and lines without a colon, pass through unchanged with their line
    // ends.
    if (!rule) {
      kept += header;
      continue;
    }
    if (rule->collect != Collect::None) {
      size_t v = colon + 1;
      while (v < header.size() && (header[v] == ' ' || header[v] == '\t')) ++v;
      // Only the line ends at the tail are cut; those inside a folded value stay in it.
      size_t e = header.size();
      while (e > v && IsLineEnd(header[e - 1])) --e;
      std::string value = header.substr(v, e - v);
      switch (rule->collect) {
        case Collect::To: Append(aOut.to, value); break;
        case Collect::Bcc: Append(aOut.bcc, value); break;
        case Collect::Fcc: Append(aOut.fcc, value); break;
        case Collect::Newsgroups: Append(aOut.newsgroups, value); break;
        case Collect::NewsHost: Append(aOut.newsHost, value); break;
        case Collect::IdentityKey: Append(aOut.identityKey, value); break;
        case Collect::AccountKey: Append(aOut.accountKey, value); break;
        case Collect::DraftInfo: {
          // A queued message keeps the delivery report it asked for.
          std::string lower = value;
          for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
          size_t at = lower.find("dsn=");
          // The match must start the value or follow a space or semicolon, so "nodsn=1" does not
          // count. For "x=1; DSN=1" the key is found at 5, the byte before it is a space and the
          // byte at 9 is "1", so the flag is set.
          aOut.dsn = at != std::string::npos && (at == 0 || lower[at - 1] == ' ' || lower[at - 1] == ';') &&
                     at + 4 < lower.size() && lower[at + 4] == '1';
          break;
        }
        case Collect::None: break;
      }
    }
    if (!rule->drop) kept += header;
  }
  // The blank line that ended the header block was consumed by ProcessLine without being stored,
  // so the separator before the body is put back here.
  kept += "\r\n";
  aHeaders = std::move(kept);
  return NS_OK;
}

// ---- the listener of one message's send

class SendLaterSendListener final : public nsIMsgSendListener, public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  explicit SendLaterSendListener(nsMsgSendLater* aOwner) : mOwner(aOwner) {}
  NS_IMETHOD OnStartSending(const char*, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnProgress(const char*, PRUint32, PRUint32) override { return NS_OK; }
  NS_IMETHOD OnStatus(const char*, const PRUnichar*) override { return NS_OK; }
  // Records the result but moves the queue on only after a failure. After a success mOwner is
  // kept, because the next message waits for OnStopCopy. mStopped makes a second call do nothing,
  // so one message is not counted or deleted twice.
  NS_IMETHOD OnStopSending(const char*, nsresult aStatus, const PRUnichar*, nsIFile*) override {
    if (!mOwner || mStopped) return NS_OK;
    mStopped = true;
    mOwner->MessageSent(aStatus);
    if (NS_FAILED(aStatus)) {
      // No copy follows a failed send.
      nsRefPtr<nsMsgSendLater> owner = mOwner.forget();
      owner->Continue();
    }
    return NS_OK;
  }
  NS_IMETHOD OnGetDraftFolderURI(const char*) override { return NS_OK; }
  NS_IMETHOD OnSendNotPerformed(const char*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnStartCopy() override { return NS_OK; }
  NS_IMETHOD OnProgress(uint32_t, uint32_t) override { return NS_OK; }
  NS_IMETHOD SetMessageKey(nsMsgKey) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetMessageId(nsACString&) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Taking the reference out of mOwner before the call ends this listener's part: later callbacks
  // find it null and return. The local reference keeps the queue alive while CopyEnded starts the
  // next message. The copy's own status is not looked at.
  NS_IMETHOD OnStopCopy(nsresult) override {
    if (!mOwner) return NS_OK;
    nsRefPtr<nsMsgSendLater> owner = mOwner.forget();
    owner->CopyEnded();
    return NS_OK;
  }

 private:
  // Private, so the object is ended through Release and not by a direct delete.
  ~SendLaterSendListener() = default;
  nsRefPtr<nsMsgSendLater> mOwner;
  bool mStopped = false;
};
NS_IMPL_ISUPPORTS(SendLaterSendListener, nsIMsgSendListener, nsIMsgCopyServiceListener)

// ---- the queue

NS_IMPL_ISUPPORTS(nsMsgSendLater, nsIMsgSendLater, nsIStreamListener, nsIRequestObserver)

nsMsgSendLater::~nsMsgSendLater() { DropTempFile(); }

// The stream is closed before the file is removed, since some platforms refuse to delete an open
// file. Both members are cleared, so calling this again, or after the file has been handed to the
// sender, does nothing.
void nsMsgSendLater::DropTempFile() {
  if (mOut) mOut->Close();
  mOut = nullptr;
  if (mTempFile) mTempFile->Remove(PR_FALSE);
  mTempFile = nullptr;
}

NS_IMETHODIMP nsMsgSendLater::GetMsgWindow(nsIMsgWindow** aWindow) {
  if (!aWindow) return NS_ERROR_INVALID_ARG;
  // The caller receives its own reference; with no window set it gets null and still NS_OK.
  NS_IF_ADDREF(*aWindow = mWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendLater::SetMsgWindow(nsIMsgWindow* aWindow) {
  mWindow = aWindow;
  return NS_OK;
}

NS_IMETHODIMP nsMsgSendLater::AddListener(nsIMsgSendLaterListener* aListener) {
  mListeners.push_back(aListener);
  return NS_OK;
}

// Empties the slot instead of erasing it, and NotifyStop skips empty slots. One call clears one
// entry, so a listener added twice must be removed twice. Null or an unknown listener gives
// NS_ERROR_INVALID_ARG.
NS_IMETHODIMP nsMsgSendLater::RemoveListener(nsIMsgSendLaterListener* aListener) {
  for (auto& l : mListeners) {
    if (l && l == aListener) {
      l = nullptr;
      return NS_OK;
    }
  }
  return NS_ERROR_INVALID_ARG;
}

NS_IMETHODIMP nsMsgSendLater::GetUnsentMessagesFolder(nsIMsgIdentity* aIdentity, nsIMsgFolder** aFolder) {
  nsCString uri;
  GetFolderUriFromPrefs(nsMsgDeliverMode::kQueueForLater, aIdentity, uri);
  return FindCopyTargetFolder(aIdentity, nsMsgDeliverMode::kQueueForLater, uri, aFolder);
}

void nsMsgSendLater::NotifyStop(nsresult aStatus) {
  // A listener may drop the last reference to this sender when told.
  nsRefPtr<nsMsgSendLater> grip = this;
  // The run is closed before anyone is told, so a listener that calls SendUnsentMessages from its
  // callback is not turned away with NS_ERROR_IN_PROGRESS.
  mRunning = false;
  mMessages.clear();
  mNext = 0;
  // The loop walks a copy, because a listener may add or remove entries in mListeners while it is
  // being told.
  auto listeners = mListeners;
  for (auto& l : listeners)
    if (l) l->OnStopSending(aStatus, nullptr, mTried, mSent);
}

// Keeps the first failure of the run and ignores later ones; this is the status listeners get at
// the end, even if other messages were sent.
void nsMsgSendLater::NoteFailure(nsresult aStatus) {
  if (NS_FAILED(aStatus) && NS_SUCCEEDED(mFirstFailure)) mFirstFailure = aStatus;
}

// Starts a run and returns without waiting for the messages to go out; the final result arrives
// through OnStopSending. An empty folder ends the run at once, with NS_OK and both counts at zero.
NS_IMETHODIMP nsMsgSendLater::SendUnsentMessages(nsIMsgIdentity* aIdentity) {
  if (mRunning) return NS_ERROR_IN_PROGRESS;
  nsresult rv = GetUnsentMessagesFolder(aIdentity, getter_AddRefs(mUnsentFolder));
  if (NS_FAILED(rv)) return rv;
  if (!mUnsentFolder) return NS_ERROR_FAILURE;
  nsCOMPtr<nsISimpleEnumerator> messages;
  rv = mUnsentFolder->GetMessages(mWindow, getter_AddRefs(messages));
  if (NS_FAILED(rv) || !messages) return NS_ERROR_FAILURE;
  // Each run counts for itself.
  mSent = mTried = 0;
  mFirstFailure = NS_OK;
  mMessages.clear();
  mNext = 0;
  PRBool more = PR_FALSE;
  // The whole list is taken up front because sent messages are deleted from this folder during the
  // run. A message queued after this point waits for the next run.
  while (NS_SUCCEEDED(messages->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(messages->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    // An item that is not a message header is stored as null, which StartNextMailFileSend turns
    // into an error for that entry.
    mMessages.push_back(hdr);
  }
  mRunning = true;
  return StartNextMailFileSend();
}

// Tries entries until one starts or the queue is done. It can't loop forever, since each attempt
// advances mNext and the end of the list returns NS_OK. With three entries where the second can't
// start, its error is noted and the third is tried in the same call.
void nsMsgSendLater::Continue() {
  for (;;) {
    nsresult rv = StartNextMailFileSend();
    if (NS_SUCCEEDED(rv)) return;
    // This one could not start; the others still go.
    NoteFailure(rv);
    DropTempFile();
  }
}

// Clears what the last message left, takes the next entry and begins streaming it. NS_OK means
// either that a message is being read or that the queue was finished and the listeners were told.
nsresult nsMsgSendLater::StartNextMailFileSend() {
  DropTempFile();
  mCurrent = nullptr;
  if (mNext >= mMessages.size()) {
    NotifyStop(mFirstFailure);
    return NS_OK;
  }
  mCurrent = mMessages[mNext++];
  if (!mCurrent) return NS_ERROR_NOT_AVAILABLE;
  nsCString uri;
  nsresult rv = mUnsentFolder->GetUriForMsg(mCurrent, uri);
  if (NS_FAILED(rv)) return rv;
  rv = MakeComposeTempFile("nsqmail.tmp", getter_AddRefs(mTempFile));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMessageService> service;
  rv = GetMessageServiceFromURI(uri, getter_AddRefs(service));
  if (NS_FAILED(rv) && !service) return NS_ERROR_FACTORY_NOT_LOADED;
  // Counted only from here on: an entry that fails earlier, for want of a URI or a temporary file,
  // is noted as a failure but not as tried.
  ++mTried;
  // The parsing state must be reset before DisplayMessage, which feeds the new message into these
  // same members.
  mInHeaders = true;
  mFirstLine = true;
  mHeaders.clear();
  mLeftover.clear();
  mPending.clear();
  mReadFailure = NS_OK;
  // Holds the object for the length of the call, in case a callback made during it releases the
  // last outside reference.
  nsRefPtr<nsMsgSendLater> kungFuDeathGrip = this;
  return service->DisplayMessage(uri.get(), static_cast<nsIStreamListener*>(this), nullptr, nullptr, nullptr,
                                 nullptr);
}

NS_IMETHODIMP nsMsgSendLater::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

// Hands each complete line, with its line end, to aLine and leaves an unfinished tail in aPending
// for the next chunk. CR, LF, either pair of the two, and a NUL each end a line. With aFinal set,
// the tail is handed over as it is. The first error from aLine stops the cutting and is returned.
nsresult MsgCutQueuedLines(std::string& aPending, bool aFinal,
                           const std::function<nsresult(const char*, uint32_t)>& aLine) {
  size_t pos = 0;
  const size_t size = aPending.size();
  nsresult rv = NS_OK;
  while (pos < size && NS_SUCCEEDED(rv)) {
    size_t i = pos;
    while (i < size && aPending[i] != '\r' && aPending[i] != '\n' && aPending[i] != '\0') ++i;
    if (i >= size) {
      if (aFinal) {
        rv = aLine(aPending.data() + pos, uint32_t(size - pos));
        pos = size;
      }
      break;
    }
    // An end at the chunk's edge may be the first half of a pair.
    if (aPending[i] != '\0' && i + 1 >= size && !aFinal) break;
    // For "ab\r" at the end of a chunk nothing is cut yet; when "\ncd" arrives, "ab\r\n" goes out
    // as one line and "cd" stays. Cut early, the lone "\n" would look like a blank line and end
    // the headers too soon.
    size_t lineEnd = i + 1;
    if (lineEnd < size && ((aPending[i] == '\r' && aPending[lineEnd] == '\n') ||
                           (aPending[i] == '\n' && aPending[lineEnd] == '\r')))
      ++lineEnd;
    rv = aLine(aPending.data() + pos, uint32_t(lineEnd - pos));
    pos = lineEnd;
  }
  // Only the unfinished line stays; a long one is never copied again.
  if (pos) aPending.erase(0, pos);
  return rv;
}

// Appends the new bytes to the tail of the previous chunk and passes the complete lines to
// ProcessLine. An error is also kept in mReadFailure, so OnStopRequest reports it ahead of the
// request's own status.
NS_IMETHODIMP nsMsgSendLater::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                              uint32_t aCount) {
  size_t start = mLeftover.size();
  mLeftover.resize(start + aCount);
  uint32_t got = 0;
  while (got < aCount) {
    uint32_t n = 0;
    nsresult rv = aStream->Read(&mLeftover[start + got], aCount - got, &n);
    if (NS_FAILED(rv)) return rv;
    if (!n) break;
    got += n;
  }
  // The buffer was sized for aCount; if the stream gave less, the unused bytes must go or they
  // would be parsed as NULs.
  mLeftover.resize(start + got);
  nsresult rv = MsgCutQueuedLines(mLeftover, false, [this](const char* aLine, uint32_t aLength) {
    return ProcessLine(aLine, aLength);
  });
  if (NS_FAILED(rv)) {
    mReadFailure = rv;
    return rv;
  }
  // ProcessLine checks the limit only for complete lines, so the unfinished tail is counted here.
  // Otherwise a header line that never ends could grow without bound.
  if (mInHeaders && mHeaders.size() + mLeftover.size() > kMaxHeaderBytes) {
    mReadFailure = kReadQueuedFailed;
    return kReadQueuedFailed;
  }
  return NS_OK;
}

// Runs once per message, at the blank line or at the end of the data. It opens the temporary file,
// readable and writable by its owner alone, and writes the rewritten headers; body lines can be
// accepted only after this, since they need mOut.
nsresult nsMsgSendLater::EndHeaders() {
  mInHeaders = false;
  if (!mTempFile) return kReadQueuedFailed;
  nsresult rv = NS_NewLocalFileOutputStream(getter_AddRefs(mOut), mTempFile, -1, 0600);
  if (NS_FAILED(rv)) return kReadQueuedFailed;
  rv = MsgBuildQueuedHeaders(mHeaders, mValues);
  if (NS_FAILED(rv)) return rv;
  uint32_t written = 0;
  if (NS_FAILED(mOut->Write(mHeaders.data(), uint32_t(mHeaders.size()), &written)) || written != mHeaders.size())
    return kReadQueuedFailed;
  mHeaders.clear();
  return NS_OK;
}

// Sends a line to the header block or to the body buffer, depending on mInHeaders. aLine is not
// terminated, so aLength has to be checked before any byte is compared.
nsresult nsMsgSendLater::ProcessLine(const char* aLine, uint32_t aLength) {
  const bool first = mFirstLine;
  mFirstLine = false;
  // Only the envelope line; a body line that reads the same is the message's.
  if (first && aLength >= 7 && !strncasecmp(aLine, "From - ", 7)) return NS_OK;
  if (mInHeaders) {
    if (aLength == 0 || aLine[0] == '\r' || aLine[0] == '\n' || aLine[0] == '\0') return EndHeaders();
    if (mHeaders.size() + aLength > kMaxHeaderBytes) return kReadQueuedFailed;
    mHeaders.append(aLine, aLength);
    return NS_OK;
  }
  if (!mOut) return kReadQueuedFailed;
  // Written in blocks, not a system call per line.
  mPending.append(aLine, aLength);
  return mPending.size() >= kWriteBlock ? FlushPending() : NS_OK;
}

// Empties the buffer even when the write fails, and treats a short write as a failure. Nothing
// pending is a success, even with no stream open.
nsresult nsMsgSendLater::FlushPending() {
  if (mPending.empty()) return NS_OK;
  uint32_t written = 0;
  bool ok = mOut && NS_SUCCEEDED(mOut->Write(mPending.data(), uint32_t(mPending.size()), &written)) &&
            written == mPending.size();
  mPending.clear();
  return ok ? NS_OK : kReadQueuedFailed;
}

// Finishes the temporary file and hands it on. When the hand-over succeeds it returns without
// calling Continue, as the send listener will do that; on any failure it moves the queue on
// itself.
NS_IMETHODIMP nsMsgSendLater::OnStopRequest(nsIRequest* aRequest, nsISupports*, nsresult aStatus) {
  nsresult rv = NS_OK;
  if (NS_SUCCEEDED(aStatus) && NS_SUCCEEDED(mReadFailure)) {
    rv = MsgCutQueuedLines(mLeftover, true, [this](const char* aLine, uint32_t aLength) {
      return ProcessLine(aLine, aLength);
    });
    // A message without a blank line is all header.
    if (NS_SUCCEEDED(rv) && mInHeaders) rv = EndHeaders();
    if (NS_SUCCEEDED(rv)) rv = FlushPending();
  }
  mPending.clear();
  // Closed before CompleteMailFileSend, so the sender opens a file that is fully written.
  if (mOut) mOut->Close();
  mOut = nullptr;
  // The parsing error comes first, since the request may end with a less specific status because
  // of it; then the request's status, then that of the last lines.
  nsresult status = NS_FAILED(mReadFailure) ? mReadFailure : NS_FAILED(aStatus) ? aStatus : rv;
  if (NS_SUCCEEDED(status)) {
    rv = CompleteMailFileSend();
    if (NS_SUCCEEDED(rv)) return NS_OK;
    PR_LOG(SendLaterLog(), PR_LOG_ERROR, ("queued message not sent: 0x%08x", unsigned(rv)));
    NoteFailure(rv);
  } else {
    NoteFailure(status);
    nsCOMPtr<nsIPrompt> prompt;
    if (mWindow) mWindow->GetPromptDialog(getter_AddRefs(prompt));
    if (prompt) nsMsgDisplayMessageByID(prompt, kUnableToReadQueued);
    (void)aRequest;
  }
  Continue();
  return NS_OK;
}

// Picks the identity, fills the compose fields from the collected headers and gives the temporary
// file to a new sender. NS_OK means only that the send was started; its outcome comes through the
// listener.
nsresult nsMsgSendLater::CompleteMailFileSend() {
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIdentity> identity;
  if (!mValues.identityKey.empty()) {
    nsCOMPtr<nsIArray> all;
    uint32_t count = 0;
    if (NS_SUCCEEDED(am->GetAllIdentities(getter_AddRefs(all))) && all) all->GetLength(&count);
    for (uint32_t i = 0; i < count && !identity; ++i) {
      nsCOMPtr<nsIMsgIdentity> candidate;
      all->QueryElementAt(i, NS_GET_IID(nsIMsgIdentity), getter_AddRefs(candidate));
      nsCString key;
      if (candidate && NS_SUCCEEDED(candidate->GetKey(key)) && key.Equals(mValues.identityKey.c_str()))
        identity = candidate;
    }
  }
  // Reached when the message named no identity or the named one no longer exists; the default
  // account's identity is used instead, and without one the message fails.
  if (!identity) {
    nsCOMPtr<nsIMsgAccount> account;
    rv = am->GetDefaultAccount(getter_AddRefs(account));
    if (NS_FAILED(rv) || !account) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    rv = account->GetDefaultIdentity(getter_AddRefs(identity));
    if (NS_FAILED(rv) || !identity) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  }
  PRBool exists = PR_FALSE;
  if (!mTempFile || NS_FAILED(mTempFile->Exists(&exists)) || !exists) return NS_ERROR_FAILURE;
  char* author = nullptr;
  // No rule collects From, so the author is taken from the queue's database entry.
  if (NS_FAILED(mCurrent->GetAuthor(&author))) return NS_ERROR_UNEXPECTED;
  std::string from = author ? author : "";
  NS_Free(author);

  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgSend> sender = do_CreateInstance(NS_MSGSEND_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMimeConverter> converter = do_GetService("@zoduvid.ezu/messenger/mimeconverter;1", &rv);
  if (NS_FAILED(rv)) return rv;
  auto decoded = [&](const std::string& aValue) {
    char* out = nullptr;
    converter->DecodeMimeHeader(aValue.c_str(), nullptr, PR_FALSE, PR_TRUE, &out);
    // If decoding yields nothing, the raw header text is used, so a recipient list is not lost.
    std::string text = out && *out ? out : aValue;
    NS_Free(out);
    return NS_ConvertUTF8toUTF16(nsCString(text.c_str()));
  };
  if (!from.empty()) fields->SetFrom(decoded(from));
  if (!mValues.to.empty()) fields->SetTo(decoded(mValues.to));
  if (!mValues.bcc.empty()) fields->SetBcc(decoded(mValues.bcc));
  if (!mValues.fcc.empty()) fields->SetFcc(decoded(mValues.fcc));
  if (!mValues.newsgroups.empty()) fields->SetNewsgroups(NS_ConvertUTF8toUTF16(nsCString(mValues.newsgroups.c_str())));
  if (mValues.dsn) fields->SetDSN(PR_TRUE);

  nsRefPtr<SendLaterSendListener> listener = new SendLaterSendListener(this);
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  if (mWindow) mWindow->GetStatusFeedback(getter_AddRefs(feedback));
  // Giving up mTempFile matters beyond ownership: DropTempFile can no longer delete the file while
  // it is being sent. If the send can't start, it is removed below.
  nsCOMPtr<nsIFile> file = mTempFile.forget();  // the sender removes it
  rv = sender->SendMessageFile(identity, mValues.accountKey.c_str(), fields, file, PR_TRUE, PR_FALSE,
                               nsMsgDeliverMode::kSendUnsent, nullptr, listener, feedback, nullptr);
  if (NS_FAILED(rv)) file->Remove(PR_FALSE);
  return rv;
}

// Books the result of one send. A failed message stays in the folder and is met again by a later
// run.
void nsMsgSendLater::MessageSent(nsresult aStatus) {
  if (NS_FAILED(aStatus)) {
    NoteFailure(aStatus);
    return;
  }
  PRBool reallyDelete = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  // Deletion is the default: a missing preference, or no preference service, leaves this true.
  if (prefs && NS_FAILED(prefs->GetBoolPref("mail.really_delete_draft", &reallyDelete))) reallyDelete = PR_TRUE;
  // Must come before the deletion, as it reads its properties from mCurrent. Its result is
  // ignored, so a lost original does not keep the sent message in the queue.
  SetOrigMsgDisposition();
  // Kept or not, a sent message leaves the queue: the next run would
  // send it again.
  DeleteCurrentMessage(reallyDelete);
  ++mSent;
}

void nsMsgSendLater::CopyEnded() { Continue(); }

// Marks the messages this one answered or forwarded. "origURIs" is a comma-separated list; in
// "u1,,u2" the empty piece is skipped. Without a "queuedDisposition" nothing is marked, and a URI
// that can't be looked up ends the work early.
nsresult nsMsgSendLater::SetOrigMsgDisposition() {
  if (!mCurrent) return NS_ERROR_FAILURE;
  char* uris = nullptr;
  char* disposition = nullptr;
  mCurrent->GetStringProperty("origURIs", &uris);
  mCurrent->GetStringProperty("queuedDisposition", &disposition);
  std::string list = uris ? uris : "", kind = disposition ? disposition : "";
  NS_Free(uris);
  NS_Free(disposition);
  if (kind.empty()) return NS_OK;
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t comma = list.find(',', pos);
    std::string uri = list.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos);
    if (!uri.empty()) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      nsresult rv = GetMsgDBHdrFromURI(uri.c_str(), getter_AddRefs(hdr));
      if (NS_FAILED(rv)) return rv;
      nsCOMPtr<nsIMsgFolder> folder;
      if (hdr) hdr->GetFolder(getter_AddRefs(folder));
      // Only the exact text "forwarded" gives 1; any other non-empty value gives 0.
      if (folder) folder->AddMessageDispositionState(hdr, kind == "forwarded" ? 1 : 0);
    }
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  return NS_OK;
}

nsresult nsMsgSendLater::DeleteCurrentMessage(bool aDeleteStorage) {
  nsCOMPtr<nsIMutableArray> array;
  if (NS_FAILED(NS_NewArray(getter_AddRefs(array))) || !array) return NS_ERROR_FACTORY_NOT_LOADED;
  array->AppendElement(mCurrent, PR_FALSE);
  nsresult rv = mUnsentFolder->DeleteMessages(array, nullptr, aDeleteStorage, PR_FALSE, nullptr, PR_FALSE);
  return NS_FAILED(rv) ? NS_ERROR_FAILURE : NS_OK;
}

// ---- module

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgSendLater)

static const nsModuleComponentInfo kSendLaterComponents[] = {
    {"Msg Send Later", NS_MSGSENDLATER_CID, NS_MSGSENDLATER_CONTRACTID, nsMsgSendLaterConstructor, nullptr, nullptr},
};
static const nsModuleInfo kSendLaterModule = {"mail-sendlater", kSendLaterComponents,
                                              NS_MODULE_COUNT(kSendLaterComponents), nullptr};

// With the return-receipt generator, which sends beside it.
nsresult NS_RegisterSendLaterModule() {
  // If this fails, the receipt generator is not registered and the caller gets this error.
  nsresult rv = NS_RegisterStaticModule(kSendLaterModule);
  return NS_SUCCEEDED(rv) ? NS_RegisterMdnModule() : rv;
}
