#include "nsLocalUndoTxn.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIAtom.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIMsgMailSession.h"
#include "nsServiceManagerUtils.h"

namespace {

// Folder events only.
constexpr uint32_t kFolderEventNotifications = 0x80;

nsIAtom* FolderLoadedAtom() {
  static nsIAtom* sAtom = NS_NewAtom("FolderLoaded");
  return sAtom;
}

nsresult OpenFolderAndDB(nsIWeakReference* aRef, nsIMsgFolder** aFolder, nsIMsgDatabase** aDB) {
  nsresult rv;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryReferent(aRef, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!folder) return NS_ERROR_NULL_POINTER;
  rv = folder->GetMsgDatabase(nullptr, aDB);
  if (NS_FAILED(rv)) return rv;
  if (!*aDB) return NS_ERROR_NULL_POINTER;
  folder.forget(aFolder);
  return NS_OK;
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsLocalMoveCopyMsgTxn, nsMsgTxn)
NS_IMPL_RELEASE_INHERITED(nsLocalMoveCopyMsgTxn, nsMsgTxn)
// The class ID answers with the object itself (its first base).
NS_INTERFACE_MAP_BEGIN(nsLocalMoveCopyMsgTxn)
  } else if (aIID.Equals(NS_GET_IID(nsLocalMoveCopyMsgTxn))) {
    foundInterface = static_cast<nsITransaction*>(this);
NS_INTERFACE_MAP_END_INHERITING(nsMsgTxn)

nsLocalMoveCopyMsgTxn::nsLocalMoveCopyMsgTxn() = default;
nsLocalMoveCopyMsgTxn::~nsLocalMoveCopyMsgTxn() = default;

nsresult nsLocalMoveCopyMsgTxn::Init(nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDstFolder, PRBool aIsMove) {
  nsresult rv = NS_OK;
  if (aSrcFolder)
    m_srcFolder = do_GetWeakReference(aSrcFolder, &rv);
  else
    rv = NS_ERROR_NULL_POINTER;
  if (aDstFolder)
    m_dstFolder = do_GetWeakReference(aDstFolder, &rv);
  else
    rv = NS_ERROR_NULL_POINTER;
  mUndoFolderListener = nullptr;
  m_isMove = aIsMove;
  if (aSrcFolder) {
    nsCString uri;
    aSrcFolder->GetURI(uri);
    int32_t colon = uri.FindChar(':');
    if (colon >= 0) {
      nsCString scheme(Substring(uri, 0, colon));
      m_srcIsImap4 = scheme.LowerCaseEqualsLiteral("imap");
    }
  }
  nsresult initRv = nsMsgTxn::Init();
  return NS_FAILED(rv) ? rv : initRv;
}

nsresult nsLocalMoveCopyMsgTxn::AddSrcKey(nsMsgKey aKey) {
  m_srcKeyArray.push_back(aKey);
  return NS_OK;
}
nsresult nsLocalMoveCopyMsgTxn::AddSrcStatusOffset(uint32_t aOffset) {
  m_srcStatusOffsetArray.push_back(aOffset);
  return NS_OK;
}
nsresult nsLocalMoveCopyMsgTxn::AddDstKey(nsMsgKey aKey) {
  m_dstKeyArray.push_back(aKey);
  return NS_OK;
}
nsresult nsLocalMoveCopyMsgTxn::AddDstMsgSize(uint32_t aSize) {
  m_dstSizeArray.push_back(aSize);
  return NS_OK;
}
nsresult nsLocalMoveCopyMsgTxn::GetSrcIsImap(PRBool* aIsImap) {
  if (!aIsImap) return NS_ERROR_NULL_POINTER;
  *aIsImap = m_srcIsImap4;
  return NS_OK;
}

// The deleted flag is set (redo) or cleared (undo) on every message alike:
// the messages' current state says nothing about what the user undoes.
nsresult nsLocalMoveCopyMsgTxn::UndoImapDeleteFlag(nsIMsgFolder* aFolder, const std::vector<nsMsgKey>&,
                                                   PRBool) {
  if (!m_srcIsImap4 || !aFolder) return NS_ERROR_FAILURE;
  // No IMAP service is registered in this build: the caller learns that
  // the server was not changed.
  return NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsLocalMoveCopyMsgTxn::UndoTransaction() {
  nsresult rv;
  nsCOMPtr<nsIMsgFolder> dstFolder = do_QueryReferent(m_dstFolder, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!dstFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgLocalMailFolder> localFolder = do_QueryInterface(dstFolder, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgDatabase> dstDB;
  localFolder->GetDatabaseWOReparse(getter_AddRefs(dstDB));
  if (dstDB) return UndoTransactionInternal();

  // The summary is being rebuilt: undo once the folder has loaded it.
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsLocalUndoFolderListener> listener = new nsLocalUndoFolderListener(this, dstFolder);
  rv = session->AddFolderListener(listener, kFolderEventNotifications);
  if (NS_FAILED(rv)) return rv;
  mUndoFolderListener = listener;
  // Asking for the summary starts its rebuild; while that runs there is
  // none to hand back, and the undo waits for "FolderLoaded".
  rv = localFolder->GetDatabaseWithReparse(nullptr, mMsgWindow, getter_AddRefs(dstDB));
  if (dstDB) return UndoTransactionInternal();
  if (NS_FAILED(rv) && rv != NS_ERROR_NOT_INITIALIZED) {
    session->RemoveFolderListener(mUndoFolderListener);
    mUndoFolderListener = nullptr;
    return rv;
  }
  return NS_OK;
}

nsresult nsLocalMoveCopyMsgTxn::UndoTransactionInternal() {
  nsresult rv;
  if (mUndoFolderListener) {
    nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    rv = session->RemoveFolderListener(mUndoFolderListener);
    if (NS_FAILED(rv)) return rv;
    mUndoFolderListener = nullptr;
  }
  nsCOMPtr<nsIMsgFolder> srcFolder, dstFolder;
  nsCOMPtr<nsIMsgDatabase> srcDB, dstDB;
  rv = OpenFolderAndDB(m_srcFolder, getter_AddRefs(srcFolder), getter_AddRefs(srcDB));
  if (NS_FAILED(rv)) return rv;
  rv = OpenFolderAndDB(m_dstFolder, getter_AddRefs(dstFolder), getter_AddRefs(dstDB));
  if (NS_FAILED(rv)) return rv;
  if (m_srcKeyArray.empty()) return NS_ERROR_UNEXPECTED;

  if (m_isMove) {
    if (m_srcIsImap4) {
      rv = UndoImapDeleteFlag(srcFolder, m_srcKeyArray, PR_FALSE);
    } else {
      nsCOMPtr<nsIMutableArray> restored = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
      if (NS_FAILED(rv)) return rv;
      for (size_t i = 0; i < m_srcKeyArray.size() && i < m_dstKeyArray.size(); ++i) {
        nsCOMPtr<nsIMsgDBHdr> dstHdr;
        rv = dstDB->GetMsgHdrForKey(m_dstKeyArray[i], getter_AddRefs(dstHdr));
        if (NS_FAILED(rv) || !dstHdr) continue;
        nsCOMPtr<nsIMsgDBHdr> srcHdr;
        rv = srcDB->CopyHdrFromExistingHdr(m_srcKeyArray[i], dstHdr, PR_TRUE, getter_AddRefs(srcHdr));
        if (NS_FAILED(rv) || !srcHdr) continue;
        if (i < m_srcStatusOffsetArray.size()) srcHdr->SetStatusOffset(m_srcStatusOffsetArray[i]);
        srcDB->UndoDelete(srcHdr);
        restored->AppendElement(srcHdr, PR_FALSE);
      }
      nsCOMPtr<nsIMsgLocalMailFolder> localSrc = do_QueryInterface(srcFolder);
      if (localSrc) localSrc->MarkMsgsOnPop3Server(restored, 0);
    }
    srcDB->SetSummaryValid(PR_TRUE);
  }
  nsMsgKeyArray dstKeys(m_dstKeyArray);
  dstDB->DeleteMessages(&dstKeys, nullptr);
  dstDB->SetSummaryValid(PR_TRUE);
  return rv;
}

NS_IMETHODIMP nsLocalMoveCopyMsgTxn::RedoTransaction() {
  nsresult rv;
  nsCOMPtr<nsIMsgFolder> srcFolder, dstFolder;
  nsCOMPtr<nsIMsgDatabase> srcDB, dstDB;
  rv = OpenFolderAndDB(m_srcFolder, getter_AddRefs(srcFolder), getter_AddRefs(srcDB));
  if (NS_FAILED(rv)) return rv;
  rv = OpenFolderAndDB(m_dstFolder, getter_AddRefs(dstFolder), getter_AddRefs(dstDB));
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMutableArray> moved = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  for (size_t i = 0; i < m_srcKeyArray.size() && i < m_dstKeyArray.size(); ++i) {
    nsCOMPtr<nsIMsgDBHdr> srcHdr;
    rv = srcDB->GetMsgHdrForKey(m_srcKeyArray[i], getter_AddRefs(srcHdr));
    if (NS_FAILED(rv) || !srcHdr) continue;
    moved->AppendElement(srcHdr, PR_FALSE);
    nsCOMPtr<nsIMsgDBHdr> dstHdr;
    rv = dstDB->CopyHdrFromExistingHdr(m_dstKeyArray[i], srcHdr, PR_TRUE, getter_AddRefs(dstHdr));
    if (NS_FAILED(rv) || !dstHdr) continue;
    if (i < m_dstSizeArray.size()) dstHdr->SetMessageSize(m_dstSizeArray[i]);
    dstDB->UndoDelete(dstHdr);
  }
  dstDB->SetSummaryValid(PR_TRUE);
  if (!m_isMove) return rv;

  if (m_srcIsImap4) {
    if (m_srcKeyArray.empty()) return NS_ERROR_UNEXPECTED;
    return UndoImapDeleteFlag(srcFolder, m_srcKeyArray, PR_TRUE);
  }
  nsCOMPtr<nsIMsgLocalMailFolder> localSrc = do_QueryInterface(srcFolder);
  if (localSrc) localSrc->MarkMsgsOnPop3Server(moved, 1);
  nsMsgKeyArray srcKeys(m_srcKeyArray);
  rv = srcDB->DeleteMessages(&srcKeys, nullptr);
  srcDB->SetSummaryValid(PR_TRUE);
  return rv;
}

NS_IMPL_ISUPPORTS(nsLocalUndoFolderListener, nsIFolderListener)

nsLocalUndoFolderListener::nsLocalUndoFolderListener(nsLocalMoveCopyMsgTxn* aTxn, nsIMsgFolder* aFolder)
    : mTxn(aTxn), mFolder(aFolder) {}

NS_IMETHODIMP nsLocalUndoFolderListener::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_OK;
}
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_OK;
}
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                      const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsLocalUndoFolderListener::OnItemEvent(nsIMsgFolder* aItem, nsIAtom* aEvent) {
  if (!mTxn || !mFolder || aItem != mFolder) return NS_ERROR_FAILURE;
  if (aEvent != FolderLoadedAtom()) return NS_ERROR_FAILURE;
  return mTxn->UndoTransactionInternal();
}
