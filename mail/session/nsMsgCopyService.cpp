#include "nsMsgCopyService.h"

#include <algorithm>
#include "nsIArray.h"
#include "nsILocalFile.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolderNotificationService.h"
#include "nsISupportsArray.h"
#include "nsLog.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(CopyServiceLog, "MsgCopyService")

nsCopySource::nsCopySource(nsIMsgFolder* aFolder) : mMsgFolder(aFolder) {
  NS_NewArray(getter_AddRefs(mMessageArray));
}

nsresult nsCopySource::AddMessage(nsIMsgDBHdr* aMsg) {
  if (!mMessageArray) return NS_ERROR_OUT_OF_MEMORY;
  return mMessageArray->AppendElement(aMsg, PR_FALSE);
}

nsresult nsCopyRequest::Init(nsCopyRequestType aType, nsISupports* aSupport, nsIMsgFolder* aDstFolder,
                             PRBool aIsMove, uint32_t aNewMsgFlags, nsIMsgCopyServiceListener* aListener,
                             nsIMsgWindow* aMsgWindow, PRBool aAllowUndo) {
  mRequestType = aType;
  mSrcSupport = aSupport;
  mDstFolder = aDstFolder;
  mIsMoveOrDraft = aIsMove;
  mAllowUndo = aAllowUndo;
  mNewMsgFlags = aNewMsgFlags;
  mListener = aListener;
  if (aMsgWindow) {
    mMsgWindow = aMsgWindow;
    if (aAllowUndo) aMsgWindow->GetTransactionManager(getter_AddRefs(mTxnMgr));
  }
  return NS_OK;
}

nsCopySource* nsCopyRequest::AddNewCopySource(nsIMsgFolder* aSrcFolder) {
  auto source = std::make_unique<nsCopySource>(aSrcFolder);
  if (!source->mMessageArray) return nullptr;
  if (SameCOMIdentity(aSrcFolder, mDstFolder.get())) source->mProcessed = true;
  mCopySourceArray.push_back(std::move(source));
  return mCopySourceArray.back().get();
}

bool nsCopyRequest::AllSourcesProcessed() const {
  return std::all_of(mCopySourceArray.begin(), mCopySourceArray.end(),
                     [](const std::unique_ptr<nsCopySource>& s) { return s->mProcessed; });
}

NS_IMPL_ISUPPORTS(nsMsgCopyService, nsIMsgCopyService)

nsMsgCopyService::~nsMsgCopyService() {
  // Whatever is still queued will never run: every listener hears so.
  while (!mCopyRequests.empty()) ClearRequest(mCopyRequests.back(), NS_ERROR_FAILURE);
}

bool nsMsgCopyService::IsQueued(const RequestPtr& aRequest) const {
  return std::find(mCopyRequests.begin(), mCopyRequests.end(), aRequest) != mCopyRequests.end();
}

void nsMsgCopyService::ClearRequest(const RequestPtr& aRequest, nsresult aResult) {
  RequestPtr request = aRequest;  // keep it while its listener runs
  if (request->mRequestType == nsCopyFoldersType && NS_SUCCEEDED(aResult)) {
    nsCOMPtr<nsIMsgFolderNotificationService> notifier = do_GetService(NS_MSGNOTIFICATIONSERVICE_CONTRACTID);
    PRBool hasListeners = PR_FALSE;
    if (notifier) notifier->GetHasListeners(&hasListeners);
    if (hasListeners) {
      for (const auto& source : request->mCopySourceArray)
        notifier->NotifyFolderMoveCopyCompleted(request->mIsMoveOrDraft, source->mMsgFolder, request->mDstFolder);
    }
  }
  if (request->mBatchOpen) {
    request->mBatchOpen = false;
    request->mTxnMgr->EndBatch();
  }
  auto it = std::find(mCopyRequests.begin(), mCopyRequests.end(), request);
  if (it == mCopyRequests.end()) return;  // finished already, from inside a callback
  mCopyRequests.erase(it);
  PR_LOG(CopyServiceLog(), PR_LOG_DEBUG, ("(%p) request %p finished: %x", this, request.get(), unsigned(aResult)));
  if (request->mListener) request->mListener->OnStopCopy(aResult);
}

nsresult nsMsgCopyService::QueueRequest(const RequestPtr& aRequest) {
  if (!aRequest) return NS_ERROR_INVALID_ARG;
  bool wait = false;
  for (const RequestPtr& queued : mCopyRequests) {
    if (!SameCOMIdentity(queued->mDstFolder.get(), aRequest->mDstFolder.get())) continue;
    if (aRequest->mRequestType == nsCopyFoldersType &&
        !(queued->mRequestType == nsCopyFoldersType && queued->mDstFolderName.Equals(aRequest->mDstFolderName)))
      continue;
    wait = true;
    break;
  }
  mCopyRequests.push_back(aRequest);
  if (wait) return NS_OK;
  return DoNextCopy();
}

nsresult nsMsgCopyService::DoNextCopy() {
  for (;;) {
    if (mCopyRequests.empty()) return NS_OK;
    std::vector<nsIMsgFolder*> busy;
    auto isBusy = [&busy](nsIMsgFolder* aFolder) {
      return std::any_of(busy.begin(), busy.end(), [aFolder](nsIMsgFolder* f) { return SameCOMIdentity(f, aFolder); });
    };
    RequestPtr toRun;
    nsCopySource* source = nullptr;
    RequestPtr doneAtOnce;
    for (const RequestPtr& request : mCopyRequests) {
      // A request with a piece out at its destination holds it like a
      // processed one: one copy into a folder at a time.
      if (request->mProcessed || request->mInFlight) {
        busy.push_back(request->mDstFolder);
        continue;
      }
      if (isBusy(request->mDstFolder)) continue;
      if (request->mRequestType == nsCopyFileMessageType || request->mCopySourceArray.empty()) {
        toRun = request;
        break;
      }
      for (const auto& s : request->mCopySourceArray) {
        if (!s->mProcessed) {
          source = s.get();
          break;
        }
      }
      if (source) {
        toRun = request;
        break;
      }
      // Nothing of it needs copying (its messages are in the destination
      // already) and nothing is out: nobody would ever report it done.
      request->mProcessed = true;
      doneAtOnce = request;
      break;
    }
    if (doneAtOnce) {
      if (doneAtOnce->mListener) doneAtOnce->mListener->OnStartCopy();
      ClearRequest(doneAtOnce, NS_OK);
      continue;
    }
    if (!toRun) return NS_OK;
    if (toRun->mListener) toRun->mListener->OnStartCopy();
    return DispatchPiece(toRun, source);
  }
}

nsresult nsMsgCopyService::DispatchPiece(const RequestPtr& aRequest, nsCopySource* aSource) {
  RequestPtr request = aRequest;  // the destination may finish it from inside its call
  nsresult rv = NS_OK;
  nsIMsgFolder* dst = request->mDstFolder;
  request->mInFlight = true;
  switch (request->mRequestType) {
    case nsCopyMessagesType:
      if (aSource) {
        aSource->mProcessed = true;
        nsCOMPtr<nsIMsgFolder> srcFolder = aSource->mMsgFolder;
        nsCOMPtr<nsIMutableArray> messages = aSource->mMessageArray;
        rv = dst->CopyMessages(srcFolder, messages, request->mIsMoveOrDraft, request->mMsgWindow,
                               request->mListener, PR_FALSE, request->mAllowUndo);
      }
      break;
    case nsCopyFoldersType:
      if (aSource) {
        aSource->mProcessed = true;
        nsCOMPtr<nsIMsgFolder> srcFolder = aSource->mMsgFolder;
        rv = dst->CopyFolder(srcFolder, request->mIsMoveOrDraft, request->mMsgWindow, request->mListener);
      }
      break;
    case nsCopyFileMessageType: {
      nsCOMPtr<nsILocalFile> file = do_QueryInterface(request->mSrcSupport, &rv);
      if (NS_FAILED(rv)) break;
      nsCOMPtr<nsIMsgDBHdr> msgToReplace;
      if (!request->mCopySourceArray.empty()) {
        nsCopySource* first = request->mCopySourceArray.front().get();
        uint32_t count = 0;
        first->mMessageArray->GetLength(&count);
        if (count) first->mMessageArray->QueryElementAt(0, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(msgToReplace));
        first->mProcessed = true;
      }
      request->mProcessed = true;
      rv = dst->CopyFileMessage(file, msgToReplace, request->mIsMoveOrDraft, request->mNewMsgFlags,
                                request->mMsgWindow, request->mListener);
      break;
    }
  }
  // A destination that refuses the piece outright and does not report it
  // would hold the queue for good; one that did report it is gone already.
  if (NS_FAILED(rv) && IsQueued(request)) {
    PR_LOG(CopyServiceLog(), PR_LOG_WARNING, ("(%p) destination refused request %p: %x", this, request.get(),
                                             unsigned(rv)));
    ClearRequest(request, rv);
    DoNextCopy();
  }
  return rv;
}

NS_IMETHODIMP nsMsgCopyService::CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, nsIMsgFolder* aDstFolder,
                                             PRBool aIsMove, nsIMsgCopyServiceListener* aListener,
                                             nsIMsgWindow* aMsgWindow, PRBool aAllowUndo) {
  NS_ENSURE_ARG_POINTER(aSrcFolder);
  NS_ENSURE_ARG_POINTER(aMessages);
  NS_ENSURE_ARG_POINTER(aDstFolder);
  uint32_t count = 0;
  nsresult rv = aMessages->GetLength(&count);
  if (NS_FAILED(rv)) return rv;
  // No message, no piece: nothing would ever report the copy done.
  if (!count) return NS_ERROR_INVALID_ARG;

  auto request = std::make_shared<nsCopyRequest>();
  rv = request->Init(nsCopyMessagesType, aSrcFolder, aDstFolder, aIsMove, 0, aListener, aMsgWindow, aAllowUndo);
  if (NS_FAILED(rv)) return rv;

  std::vector<nsCOMPtr<nsIMsgDBHdr>> work;
  work.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    rv = aMessages->QueryElementAt(i, NS_GET_IID(nsIMsgDBHdr), getter_AddRefs(hdr));
    if (NS_FAILED(rv)) return rv;
    work.push_back(hdr);
  }
  // Split by the folder each message names, scanning from the end.
  while (!work.empty()) {
    nsCOMPtr<nsIMsgFolder> folder;
    rv = work.back()->GetFolder(getter_AddRefs(folder));
    if (NS_FAILED(rv)) return rv;
    nsCopySource* source = request->AddNewCopySource(folder);
    if (!source) return NS_ERROR_OUT_OF_MEMORY;
    for (size_t i = work.size(); i-- > 0;) {
      nsCOMPtr<nsIMsgFolder> msgFolder;
      rv = work[i]->GetFolder(getter_AddRefs(msgFolder));
      if (NS_FAILED(rv)) return rv;
      if (!SameCOMIdentity(msgFolder.get(), folder.get())) continue;
      rv = source->AddMessage(work[i]);
      if (NS_FAILED(rv)) return NS_ERROR_OUT_OF_MEMORY;
      work.erase(work.begin() + i);
    }
  }
  if (request->UsesUndoBatch()) {
    request->mTxnMgr->BeginBatch();
    request->mBatchOpen = true;
  }
  return QueueRequest(request);
}

NS_IMETHODIMP nsMsgCopyService::CopyFolders(nsISupportsArray* aFolders, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                                            nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFolders);
  NS_ENSURE_ARG_POINTER(aDstFolder);
  nsCOMPtr<nsIMsgFolder> folder;
  nsresult rv = aFolders->QueryElementAt(0, NS_GET_IID(nsIMsgFolder), getter_AddRefs(folder));
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_INVALID_ARG;
  auto request = std::make_shared<nsCopyRequest>();
  rv = request->Init(nsCopyFoldersType, folder, aDstFolder, aIsMove, 0, aListener, aMsgWindow, PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  if (!request->AddNewCopySource(folder)) return NS_ERROR_OUT_OF_MEMORY;
  folder->GetName(request->mDstFolderName);
  return QueueRequest(request);
}

NS_IMETHODIMP nsMsgCopyService::CopyFileMessage(nsILocalFile* aFile, nsIMsgFolder* aDstFolder,
                                                nsIMsgDBHdr* aMsgToReplace, PRBool aIsDraft, uint32_t aMsgFlags,
                                                nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow) {
  NS_ENSURE_ARG_POINTER(aFile);
  NS_ENSURE_ARG_POINTER(aDstFolder);
  auto request = std::make_shared<nsCopyRequest>();
  nsresult rv =
      request->Init(nsCopyFileMessageType, aFile, aDstFolder, aIsDraft, aMsgFlags, aListener, aMsgWindow, PR_FALSE);
  if (NS_FAILED(rv)) return rv;
  if (aMsgToReplace) {
    nsCopySource* source = request->AddNewCopySource(aDstFolder);
    if (!source || NS_FAILED(source->AddMessage(aMsgToReplace))) return NS_ERROR_OUT_OF_MEMORY;
  }
  return QueueRequest(request);
}

nsMsgCopyService::RequestPtr nsMsgCopyService::FindRequest(nsISupports* aSupport, nsIMsgFolder* aDstFolder) {
  for (const RequestPtr& request : mCopyRequests) {
    if (request->mRequestType == nsCopyFoldersType) {
      if (!SameCOMIdentity(request->mSrcSupport.get(), aSupport) || !aDstFolder) continue;
      // A folder copy that made no folder (refused) reports by the destination.
      if (request->mInFlight && SameCOMIdentity(aDstFolder, request->mDstFolder.get())) return request;
      PRBool isServer = PR_FALSE;
      aDstFolder->GetIsServer(&isServer);
      if (isServer) continue;
      nsCOMPtr<nsIMsgFolder> parent;
      aDstFolder->GetParent(getter_AddRefs(parent));
      if (!parent || !SameCOMIdentity(parent.get(), request->mDstFolder.get())) continue;
      nsString name;
      aDstFolder->GetName(name);
      if (name.Equals(request->mDstFolderName)) return request;
      continue;
    }
    if (!SameCOMIdentity(request->mDstFolder.get(), aDstFolder)) continue;
    if (SameCOMIdentity(request->mSrcSupport.get(), aSupport)) return request;
    // A destination reports a piece by the folder it was given, which
    // for a split request need not be the folder the caller named.
    if (request->mRequestType == nsCopyMessagesType && request->mInFlight) {
      for (const auto& source : request->mCopySourceArray)
        if (source->mProcessed && SameCOMIdentity(source->mMsgFolder.get(), aSupport)) return request;
    }
  }
  return nullptr;
}

NS_IMETHODIMP nsMsgCopyService::NotifyCompletion(nsISupports* aSupport, nsIMsgFolder* aDstFolder, nsresult aResult) {
  for (;;) {
    RequestPtr request = FindRequest(aSupport, aDstFolder);
    if (!request) break;
    // Only a request that was handed out can be done; one still waiting
    // is ended here only by a failure (a sender giving up, say).
    bool wasInFlight = request->mInFlight;
    request->mInFlight = false;
    if (wasInFlight && request->AllSourcesProcessed()) request->mProcessed = true;
    if (!request->mProcessed && NS_SUCCEEDED(aResult)) break;  // more pieces follow
    ClearRequest(request, aResult);
  }
  return DoNextCopy();
}
