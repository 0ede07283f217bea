#include "nsImapMoveCoalescer.h"

#include <algorithm>
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgIncomingServer.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

bool MsgFolderIsImap(nsIMsgFolder* aFolder) {
  if (!aFolder) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_FAILED(aFolder->GetServer(getter_AddRefs(server))) || !server) return false;
  nsCString type;
  server->GetType(type);
  return type.EqualsLiteral("imap");
}

NS_IMPL_ISUPPORTS(nsImapMoveCoalescer, nsIUrlListener)

nsImapMoveCoalescer::nsImapMoveCoalescer(nsIMsgFolder* aSourceFolder, nsIMsgWindow* aMsgWindow)
    : mSourceFolder(aSourceFolder), mMsgWindow(aMsgWindow) {}

nsresult nsImapMoveCoalescer::AddMove(nsIMsgFolder* aDestFolder, nsMsgKey aKey) {
  NS_ENSURE_ARG_POINTER(aDestFolder);
  try {
    auto it = std::find_if(mDestFolders.begin(), mDestFolders.end(),
                           [aDestFolder](const nsCOMPtr<nsIMsgFolder>& f) { return SameCOMIdentity(f.get(), aDestFolder); });
    size_t index = it - mDestFolders.begin();
    if (it == mDestFolders.end()) mDestFolders.push_back(aDestFolder);
    std::vector<nsMsgKey>* keys = GetKeyBucket(uint32_t(index));
    if (!keys) return NS_ERROR_OUT_OF_MEMORY;
    if (std::find(keys->begin(), keys->end(), aKey) == keys->end()) keys->push_back(aKey);
  } catch (const std::bad_alloc&) {
    return NS_ERROR_OUT_OF_MEMORY;
  }
  mHasPendingMoves = true;
  return NS_OK;
}

std::vector<nsMsgKey>* nsImapMoveCoalescer::GetKeyBucket(uint32_t aIndex) {
  try {
    if (mSourceKeyArrays.size() <= aIndex) mSourceKeyArrays.resize(size_t(aIndex) + 1);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  return &mSourceKeyArrays[aIndex];
}

nsresult nsImapMoveCoalescer::PlaybackMoves(PRBool aDoNewMailNotification) {
  if (mDestFolders.empty()) return NS_OK;
  mOutstandingMoves = 0;
  mDoNewMailNotification = aDoNewMailNotification;
  mHasPendingMoves = false;

  nsresult rv;
  nsCOMPtr<nsIMsgCopyService> copyService = do_GetService(NS_MSGCOPYSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDatabase> sourceDB;
  rv = mSourceFolder->GetMsgDatabase(nullptr, getter_AddRefs(sourceDB));
  if (NS_FAILED(rv)) return rv;

  // Copies, since a listener may add moves while the copy service runs.
  std::vector<nsCOMPtr<nsIMsgFolder>> destFolders = mDestFolders;
  for (size_t i = 0; i < destFolders.size(); ++i) {
    std::vector<nsMsgKey>* bucket = GetKeyBucket(uint32_t(i));
    if (!bucket || bucket->empty()) continue;
    std::vector<nsMsgKey> keys;
    keys.swap(*bucket);
    nsIMsgFolder* dest = destFolders[i];

    nsCOMPtr<nsIMutableArray> messages;
    rv = NS_NewArray(getter_AddRefs(messages));
    if (NS_FAILED(rv)) return rv;
    rv = MsgGetHeadersFromKeys(sourceDB, keys, messages);
    if (NS_FAILED(rv)) return rv;
    uint32_t count = 0;
    messages->GetLength(&count);
    int32_t numUnread = 0;
    for (uint32_t m = 0; m < count; ++m) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      messages->QueryElementAt(m, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
      PRBool isRead = PR_TRUE;
      if (hdr) hdr->GetIsRead(&isRead);
      if (!isRead) ++numUnread;
    }

    uint32_t destFlags = 0;
    dest->GetFlags(&destFlags);
    if (!(destFlags & nsMsgFolderFlags::Junk)) {
      dest->SetNumNewMessages(numUnread);
      if (numUnread) dest->SetHasNewMessages(PR_TRUE);
    }
    int32_t sourceNew = 0;
    mSourceFolder->GetNumNewMessages(PR_FALSE, &sourceNew);
    int32_t moved = int32_t(keys.size());
    mSourceFolder->SetNumNewMessages(sourceNew > moved ? sourceNew - moved : 0);

    if (!count) continue;  // none of the keys is in the summary any more
    nsRefPtr<nsMoveCoalescerCopyListener> listener;
    if (mDoNewMailNotification) listener = new nsMoveCoalescerCopyListener(this, dest);
    // Counted first: the copy may end before CopyMessages returns. A move
    // refused without a word to its listener is not outstanding.
    ++mOutstandingMoves;
    rv = copyService->CopyMessages(mSourceFolder, messages, dest, PR_TRUE, listener, mMsgWindow, PR_FALSE);
    if (NS_FAILED(rv) && (!listener || !listener->Stopped()) && mOutstandingMoves > 0) --mOutstandingMoves;
  }
  return NS_OK;
}

void nsImapMoveCoalescer::MoveDone() {
  if (mOutstandingMoves <= 0) return;
  if (--mOutstandingMoves != 0 || !mDoNewMailNotification) return;
  nsCOMPtr<nsIMsgBiffNotifier> notifier = do_QueryInterface(mSourceFolder);
  if (notifier && MsgFolderIsImap(mSourceFolder)) notifier->PerformBiffNotifications();
}

NS_IMETHODIMP nsImapMoveCoalescer::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsImapMoveCoalescer::OnStopRunningUrl(nsIURI*, nsresult) {
  MoveDone();
  return NS_OK;
}

NS_IMPL_ISUPPORTS(nsMoveCoalescerCopyListener, nsIMsgCopyServiceListener)

nsMoveCoalescerCopyListener::nsMoveCoalescerCopyListener(nsImapMoveCoalescer* aCoalescer, nsIMsgFolder* aDestFolder)
    : mCoalescer(aCoalescer), mDestFolder(aDestFolder) {}

NS_IMETHODIMP nsMoveCoalescerCopyListener::OnStartCopy() { return NS_OK; }
NS_IMETHODIMP nsMoveCoalescerCopyListener::OnProgress(uint32_t, uint32_t) { return NS_OK; }
NS_IMETHODIMP nsMoveCoalescerCopyListener::SetMessageKey(nsMsgKey) { return NS_OK; }
NS_IMETHODIMP nsMoveCoalescerCopyListener::GetMessageId(nsACString&) { return NS_OK; }

NS_IMETHODIMP nsMoveCoalescerCopyListener::OnStopCopy(nsresult aStatus) {
  mStopped = true;
  if (NS_FAILED(aStatus) || !mDestFolder) {
    mCoalescer->MoveDone();
    return NS_OK;
  }
  if (MsgFolderIsImap(mDestFolder)) {
    uint32_t flags = 0;
    mDestFolder->GetFlags(&flags);
    if (!(flags & (nsMsgFolderFlags::Junk | nsMsgFolderFlags::Trash))) {
      // Selecting the destination fetches what was moved in; the selection's
      // end counts the move down through the coalescer's URL listener.
      if (NS_SUCCEEDED(mDestFolder->GetNewMessages(nullptr, mCoalescer))) return NS_OK;
    }
  } else {
    PRBool filtersRun = PR_FALSE;
    mDestFolder->CallFilterPlugins(nullptr, &filtersRun);
  }
  mCoalescer->MoveDone();
  return NS_OK;
}
