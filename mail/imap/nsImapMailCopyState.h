// One copy into an IMAP folder while it runs: its source (a folder or a
// file), the messages and their keys, what kind of copy it is, and its
// undo record. The IMAP URL carries it and the folder finds it again.
#pragma once

#include <vector>

#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsIArray.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgWindow.h"
#include "nsImapUndoTxn.h"

#define NS_IMAPMAILCOPYSTATE_IID {0x8b5e3a70, 0x4c21, 0x4f0e, {0xb6, 0x3d, 0x90, 0x1a, 0x27, 0x5c, 0xe4, 0x08}}

class nsImapMailCopyState final : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAPMAILCOPYSTATE_IID)
  NS_DECL_ISUPPORTS

  nsCOMPtr<nsISupports> mSrc;  // the source folder or file
  nsCOMPtr<nsIArray> mMessages;
  std::vector<nsMsgKey> mSrcKeys;
  uint32_t mTotalCount = 0;
  uint32_t mCurIndex = 0;
  nsCOMPtr<nsIMsgDBHdr> mCurrentHdr;
  bool mIsMove = false;
  bool mIsDraft = false;
  bool mSelectedState = false;
  bool mAllowUndo = false;
  nsRefPtr<nsImapMoveCopyMsgTxn> mUndoTxn;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  nsCOMPtr<nsIMsgCopyServiceListener> mListener;
  uint32_t mNewMsgFlags = 0;

 private:
  ~nsImapMailCopyState() = default;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsImapMailCopyState, NS_IMAPMAILCOPYSTATE_IID)
