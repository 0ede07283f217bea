// The copy service: one queue of copy requests, at most one running into
// each destination folder at a time.
#pragma once

#include <memory>
#include <vector>
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgCopyService.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgFolder.h"
#include "nsIMsgWindow.h"
#include "nsITransactionManager.h"
#include "nsStringAPI.h"

#define NS_MSGCOPYSERVICE_CID {0x137d3558, 0x2fa9, 0x442d, {0xb7, 0xfb, 0xc1, 0xc7, 0xe3, 0x3c, 0xf2, 0x08}}

enum nsCopyRequestType { nsCopyMessagesType = 0, nsCopyFileMessageType = 1, nsCopyFoldersType = 2 };

// The messages of one source folder within a request.
struct nsCopySource {
  explicit nsCopySource(nsIMsgFolder* aFolder);
  nsresult AddMessage(nsIMsgDBHdr* aMsg);
  nsCOMPtr<nsIMsgFolder> mMsgFolder;
  nsCOMPtr<nsIMutableArray> mMessageArray;
  bool mProcessed = false;
};

struct nsCopyRequest {
  nsresult Init(nsCopyRequestType aType, nsISupports* aSupport, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                uint32_t aNewMsgFlags, nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow,
                PRBool aAllowUndo);
  // A source whose folder is the destination counts as done at once.
  nsCopySource* AddNewCopySource(nsIMsgFolder* aSrcFolder);
  bool AllSourcesProcessed() const;
  bool UsesUndoBatch() const { return mAllowUndo && mCopySourceArray.size() > 1 && mTxnMgr; }

  nsCopyRequestType mRequestType = nsCopyMessagesType;
  nsCOMPtr<nsISupports> mSrcSupport;
  nsCOMPtr<nsIMsgFolder> mDstFolder;
  nsCOMPtr<nsIMsgCopyServiceListener> mListener;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  nsCOMPtr<nsITransactionManager> mTxnMgr;
  nsString mDstFolderName;
  uint32_t mNewMsgFlags = 0;
  bool mIsMoveOrDraft = false;
  bool mAllowUndo = false;
  bool mProcessed = false;
  // A piece was handed to the destination and has not been reported back.
  bool mInFlight = false;
  bool mBatchOpen = false;
  std::vector<std::unique_ptr<nsCopySource>> mCopySourceArray;
};

class nsMsgCopyService final : public nsIMsgCopyService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD CopyMessages(nsIMsgFolder* aSrcFolder, nsIArray* aMessages, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                          nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow, PRBool aAllowUndo) override;
  NS_IMETHOD CopyFolders(nsISupportsArray* aFolders, nsIMsgFolder* aDstFolder, PRBool aIsMove,
                         nsIMsgCopyServiceListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD CopyFileMessage(nsILocalFile* aFile, nsIMsgFolder* aDstFolder, nsIMsgDBHdr* aMsgToReplace,
                             PRBool aIsDraft, uint32_t aMsgFlags, nsIMsgCopyServiceListener* aListener,
                             nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD NotifyCompletion(nsISupports* aSupport, nsIMsgFolder* aDstFolder, nsresult aResult) override;

 private:
  ~nsMsgCopyService();
  typedef std::shared_ptr<nsCopyRequest> RequestPtr;

  nsresult QueueRequest(const RequestPtr& aRequest);
  nsresult DoNextCopy();
  nsresult DispatchPiece(const RequestPtr& aRequest, nsCopySource* aSource);
  RequestPtr FindRequest(nsISupports* aSupport, nsIMsgFolder* aDstFolder);
  bool IsQueued(const RequestPtr& aRequest) const;
  void ClearRequest(const RequestPtr& aRequest, nsresult aResult);

  std::vector<RequestPtr> mCopyRequests;
};
