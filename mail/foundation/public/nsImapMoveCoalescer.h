// Collects the moves that incoming filters ask for while they run over a
// folder's new messages, and issues one copy-service move per destination
// at the end. As URL listener it counts the moves still outstanding and,
// when the last has finished, lets the source folder announce new mail.
#pragma once

#include <cstdint>
#include <vector>
#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsIMsgCopyServiceListener.h"
#include "nsIMsgFolder.h"
#include "nsIMsgWindow.h"
#include "nsIUrlListener.h"

// What a folder that announces new mail itself (an IMAP folder) answers
// once the moves out of its new messages are done.
#define NS_IMSGBIFFNOTIFIER_IID {0xb97aed11, 0x5435, 0x43ec, {0x91, 0xf2, 0x3b, 0xc0, 0xec, 0x03, 0x46, 0xe7}}
class nsIMsgBiffNotifier : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGBIFFNOTIFIER_IID)
  NS_IMETHOD PerformBiffNotifications() = 0;
};

// Whether the folder belongs to an IMAP server.
bool MsgFolderIsImap(nsIMsgFolder* aFolder);

class nsImapMoveCoalescer final : public nsIUrlListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIURLLISTENER

  nsImapMoveCoalescer(nsIMsgFolder* aSourceFolder, nsIMsgWindow* aMsgWindow);

  nsresult AddMove(nsIMsgFolder* aDestFolder, nsMsgKey aKey);
  nsresult PlaybackMoves(PRBool aDoNewMailNotification = PR_FALSE);
  // The keys waiting for the destination at aIndex (the list grows with
  // empty buckets up to it); null when it cannot grow.
  std::vector<nsMsgKey>* GetKeyBucket(uint32_t aIndex);
  int32_t GetOutstandingMoves() const { return mOutstandingMoves; }
  bool HasPendingMoves() const { return mHasPendingMoves; }

  // A move reached its end and no selection of its destination follows.
  void MoveDone();

 private:
  ~nsImapMoveCoalescer() = default;

  nsCOMPtr<nsIMsgFolder> mSourceFolder;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  bool mDoNewMailNotification = false;
  std::vector<nsCOMPtr<nsIMsgFolder>> mDestFolders;
  std::vector<std::vector<nsMsgKey>> mSourceKeyArrays;
  int32_t mOutstandingMoves = 0;
  bool mHasPendingMoves = false;
};

class nsMoveCoalescerCopyListener final : public nsIMsgCopyServiceListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIMSGCOPYSERVICELISTENER
  nsMoveCoalescerCopyListener(nsImapMoveCoalescer* aCoalescer, nsIMsgFolder* aDestFolder);
  // OnStopCopy has come.
  bool Stopped() const { return mStopped; }

 private:
  ~nsMoveCoalescerCopyListener() = default;
  nsRefPtr<nsImapMoveCoalescer> mCoalescer;
  nsCOMPtr<nsIMsgFolder> mDestFolder;
  bool mStopped = false;
};
