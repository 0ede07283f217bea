// The undo records of IMAP moves, copies and deletions: an online one undone
// and redone by flag, select, copy and header URLs through the IMAP
// service, and an offline one undone and redone in the source summary's
// queued operations. Main thread.
#pragma once

#include <vector>

#include "MailNewsTypes.h"
#include "nsCOMPtr.h"
#include "nsIUrlListener.h"
#include "nsIWeakReference.h"
#include "nsMsgTxn.h"

class nsIEventTarget;
class nsIMsgDBHdr;
class nsIMsgDatabase;
class nsIMsgFolder;

// The stored fields of a header, kept apart from its summary: a deleted
// header's row is emptied, so an undo puts back these.
struct nsImapHdrSnapshot {
  nsMsgKey key = nsMsgKey_None;
  std::vector<std::pair<const char*, nsCString>> fields;
  bool IsEmpty() const { return fields.empty(); }
  static nsImapHdrSnapshot Of(nsIMsgDBHdr* aHdr);
  // A header of the key with the fields, added to aDb.
  nsresult Restore(nsIMsgDatabase* aDb, nsIMsgDBHdr** aHdr = nullptr) const;
};

#define NS_IMAPMOVECOPYMSGTXN_IID {0x51c925b0, 0x208e, 0x11d3, {0xab, 0xea, 0x00, 0x80, 0x5f, 0x8a, 0xc9, 0x68}}

// The delete model of the folder's IMAP server (0 mark deleted, 1 move to
// the trash, 2 delete at once); a failure when it has none.
nsresult GetImapDeleteModel(nsIMsgFolder* aFolder, int32_t* aModel);

class nsImapMoveCopyMsgTxn : public nsMsgTxn, public nsIUrlListener {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAPMOVECOPYMSGTXN_IID)
  NS_DECL_ISUPPORTS_INHERITED
  NS_DECL_NSIURLLISTENER

  nsImapMoveCopyMsgTxn();
  // A local source (not IMAP) keeps copies of the source headers so that
  // an undo can put them back.
  nsresult Init(nsIMsgFolder* aSrcFolder, const std::vector<nsMsgKey>& aSrcKeys, const char* aSrcMsgIdString,
                nsIMsgFolder* aDstFolder, bool aIdsAreUids, bool aIsMove, nsIEventTarget* aEventTarget,
                nsIUrlListener* aUrlListener);

  NS_IMETHOD UndoTransaction() override;
  NS_IMETHOD RedoTransaction() override;

  // What the copy produced in the destination (COPYUID, appends).
  nsresult SetCopyResponseUid(const char* aMsgIdString);
  nsresult GetSrcKeyArray(std::vector<nsMsgKey>& aKeys);
  void AddDstKey(nsMsgKey aKey) { m_dstKeys.push_back(aKey); }
  void AddDstMsgSize(uint32_t aSize) { m_dstSizes.push_back(aSize); }
  const nsCString& DstMsgIdString() const { return m_dstMsgIdString; }
  // The COPYUID of the undo's copy back: only a copy the server confirmed
  // for every message counts as done.
  void SetCopyBackUids(const char* aMsgIdString) { m_copyBackUids = aMsgIdString ? aMsgIdString : ""; }
  bool IsMove() const { return m_isMove; }

 protected:
  ~nsImapMoveCopyMsgTxn() override;
  nsresult UndoMailboxDelete();
  nsresult RedoMailboxDelete();
  // Flags the destination copies deleted: the undo's last step.
  nsresult DeleteDestinationCopies();

  nsCOMPtr<nsIWeakReference> m_srcFolder;
  std::vector<nsImapHdrSnapshot> m_srcHdrs;
  std::vector<nsMsgKey> m_srcKeys;
  std::vector<uint32_t> m_srcSizes;
  nsCString m_srcMsgIdString;
  nsCOMPtr<nsIWeakReference> m_dstFolder;
  nsCString m_dstMsgIdString;
  bool m_dstIsImap = false;
  nsCOMPtr<nsIEventTarget> m_eventTarget;
  nsCOMPtr<nsIUrlListener> m_urlListener;
  bool m_idsAreUids = true;
  bool m_isMove = false;
  bool m_srcIsPop3 = false;
  std::vector<nsMsgKey> m_dstKeys;
  std::vector<uint32_t> m_dstSizes;
  // The URL copying the destination's messages back into an expunged
  // source; its end decides whether the destination copies go.
  nsCOMPtr<nsIURI> m_copyBackUrl;
  nsCString m_copyBackUids;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsImapMoveCopyMsgTxn, NS_IMAPMOVECOPYMSGTXN_IID)

class nsImapOfflineTxn : public nsImapMoveCopyMsgTxn {
 public:
  // aOpType: one bit of the operation word (1 flags, 2 moved, 4 copied,
  // 32 header added, 64 deleted, 128 marked deleted).
  nsImapOfflineTxn(nsIMsgFolder* aSrcFolder, const std::vector<nsMsgKey>& aSrcKeys, const char* aSrcMsgIdString,
                   nsIMsgFolder* aDstFolder, bool aIsMove, uint32_t aOpType, nsIMsgDBHdr* aHeader,
                   nsIEventTarget* aEventTarget, nsIUrlListener* aUrlListener);

  NS_IMETHOD UndoTransaction() override;
  NS_IMETHOD RedoTransaction() override;
  void SetAddFlags(bool aAddFlags) { m_addFlags = aAddFlags; }
  void SetFlags(uint32_t aFlags) { m_flags = uint16_t(aFlags); }

 protected:
  ~nsImapOfflineTxn() override;
  uint32_t m_opType;
  nsCOMPtr<nsIMsgDBHdr> m_header;
  nsImapHdrSnapshot m_saved;  // for a deletion
  nsMsgKey m_key = nsMsgKey_None;
  bool m_addFlags = false;
  uint16_t m_flags = 0;
};
