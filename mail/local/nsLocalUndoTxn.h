// The undo record of a move or copy into a local folder: which source
// message landed at which destination key. Undo and redo act on the two
// summaries (and on an IMAP source's deleted flags); the copied bytes stay
// in the destination mbox, so a redo re-creates the entries at the same
// keys.
#pragma once

#include <vector>
#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsIFolderListener.h"
#include "nsIWeakReference.h"
#include "nsMsgTxn.h"

class nsIMsgFolder;
class nsLocalUndoFolderListener;

#define NS_LOCALMOVECOPYMSGTXN_IID {0x874363b4, 0x242e, 0x11d3, {0xaf, 0xad, 0x00, 0x10, 0x83, 0x00, 0x2d, 0xa8}}

class nsLocalMoveCopyMsgTxn : public nsMsgTxn {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_LOCALMOVECOPYMSGTXN_IID)
  NS_DECL_ISUPPORTS_INHERITED

  nsLocalMoveCopyMsgTxn();

  NS_IMETHOD UndoTransaction() override;
  NS_IMETHOD RedoTransaction() override;

  nsresult Init(nsIMsgFolder* aSrcFolder, nsIMsgFolder* aDstFolder, PRBool aIsMove);
  nsresult AddSrcKey(nsMsgKey aKey);
  nsresult AddSrcStatusOffset(uint32_t aOffset);
  nsresult AddDstKey(nsMsgKey aKey);
  nsresult AddDstMsgSize(uint32_t aSize);
  nsresult GetSrcIsImap(PRBool* aIsImap);
  nsresult UndoTransactionInternal();
  // Sets (aDeleteFlag) or clears the IMAP deleted flag of every key on the
  // server; the IMAP URL's result is returned.
  nsresult UndoImapDeleteFlag(nsIMsgFolder* aFolder, const std::vector<nsMsgKey>& aKeys, PRBool aDeleteFlag);

  size_t NumKeys() const { return m_srcKeyArray.size(); }

 protected:
  ~nsLocalMoveCopyMsgTxn() override;

  nsCOMPtr<nsIWeakReference> m_srcFolder;
  std::vector<nsMsgKey> m_srcKeyArray;
  std::vector<uint32_t> m_srcStatusOffsetArray;
  nsCOMPtr<nsIWeakReference> m_dstFolder;
  std::vector<nsMsgKey> m_dstKeyArray;
  bool m_isMove = false;
  bool m_srcIsImap4 = false;
  std::vector<uint32_t> m_dstSizeArray;
  nsRefPtr<nsLocalUndoFolderListener> mUndoFolderListener;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsLocalMoveCopyMsgTxn, NS_LOCALMOVECOPYMSGTXN_IID)

// Runs a postponed undo once its folder has loaded its summary.
class nsLocalUndoFolderListener : public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIFOLDERLISTENER

  nsLocalUndoFolderListener(nsLocalMoveCopyMsgTxn* aTxn, nsIMsgFolder* aFolder);

 private:
  virtual ~nsLocalUndoFolderListener() = default;
  nsLocalMoveCopyMsgTxn* mTxn;
  nsIMsgFolder* mFolder;
};
