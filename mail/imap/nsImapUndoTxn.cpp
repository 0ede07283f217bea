#include "nsImapUndoTxn.h"

#include "nsIEventTarget.h"
#include "nsIImapIncomingServer.h"
#include "nsIImapService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgImapMailFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgOfflineImapOperation.h"
#include "nsIURI.h"
#include "nsIIOService.h"
#include "nsImapLog.h"
#include "nsImapOfflineFlags.h"
#include "nsImapUtils.h"
#include "nsMemory.h"

#include <cstdlib>
#include <cstring>
#include "nsServiceManagerUtils.h"

namespace {

const uint32_t kImapMsgDeletedFlag = 0x8;  // \Deleted on the server

bool IsImapFolder(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgImapMailFolder> imap = do_QueryInterface(aFolder);
  return bool(imap);
}

bool IsOffline() {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  PRBool offline = PR_FALSE;
  if (io) io->GetOffline(&offline);
  return offline;
}

// The cells a summary keeps per message (its thread cells are rebuilt).
const char* const kSnapshotFields[] = {
    "subject", "sender", "message-id", "references", "recipients", "date", "size", "flags", "priority", "label",
    "statusOfset", "numLines", "ccList", "msgCharSet", "msgOffset", "offlineMsgSize", "keywords", "junkscore",
    "junkscoreorigin", "replyTo", "bccList", "storeToken", "preview", "dateReceived", "pendingRemoval"};

}  // namespace

nsImapHdrSnapshot nsImapHdrSnapshot::Of(nsIMsgDBHdr* aHdr) {
  nsImapHdrSnapshot snap;
  if (!aHdr) return snap;
  aHdr->GetMessageKey(&snap.key);
  for (const char* name : kSnapshotFields) {
    char* value = nullptr;
    if (NS_SUCCEEDED(aHdr->GetStringProperty(name, &value)) && value && *value)
      snap.fields.push_back({name, nsCString(value)});
    NS_Free(value);
  }
  return snap;
}

nsresult nsImapHdrSnapshot::Restore(nsIMsgDatabase* aDb, nsIMsgDBHdr** aHdr) const {
  NS_ENSURE_ARG(aDb);
  if (key == nsMsgKey_None || fields.empty()) return NS_ERROR_NOT_AVAILABLE;
  PRBool has = PR_FALSE;
  aDb->ContainsKey(key, &has);
  if (has) return NS_OK;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  nsresult rv = aDb->CreateNewHdr(key, getter_AddRefs(hdr));
  if (NS_FAILED(rv)) return rv;
  for (const auto& [name, value] : fields) hdr->SetStringProperty(name, value.get());
  for (const auto& [name, value] : fields)
    if (!strcmp(name, "flags")) hdr->SetFlags(uint32_t(strtoul(value.get(), nullptr, 16)));
  rv = aDb->AddNewHdrToDB(hdr, PR_TRUE);
  if (NS_SUCCEEDED(rv) && aHdr) hdr.forget(aHdr);
  return rv;
}

nsresult GetImapDeleteModel(nsIMsgFolder* aFolder, int32_t* aModel) {
  NS_ENSURE_ARG_POINTER(aModel);
  NS_ENSURE_ARG_POINTER(aFolder);
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = aFolder->GetServer(getter_AddRefs(server));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIImapIncomingServer> imap = do_QueryInterface(server);
  if (!imap) return NS_ERROR_FAILURE;
  return imap->GetDeleteModel(aModel);
}

NS_IMPL_ADDREF_INHERITED(nsImapMoveCopyMsgTxn, nsMsgTxn)
NS_IMPL_RELEASE_INHERITED(nsImapMoveCopyMsgTxn, nsMsgTxn)
NS_INTERFACE_MAP_BEGIN(nsImapMoveCopyMsgTxn)
  NS_INTERFACE_MAP_ENTRY(nsIUrlListener)
  } else if (aIID.Equals(NS_GET_IID(nsImapMoveCopyMsgTxn))) {
    foundInterface = static_cast<nsITransaction*>(this);
NS_INTERFACE_MAP_END_INHERITING(nsMsgTxn)

nsImapMoveCopyMsgTxn::nsImapMoveCopyMsgTxn() = default;
nsImapMoveCopyMsgTxn::~nsImapMoveCopyMsgTxn() = default;

nsresult nsImapMoveCopyMsgTxn::Init(nsIMsgFolder* aSrcFolder, const std::vector<nsMsgKey>& aSrcKeys,
                                    const char* aSrcMsgIdString, nsIMsgFolder* aDstFolder, bool aIdsAreUids,
                                    bool aIsMove, nsIEventTarget* aEventTarget, nsIUrlListener* aUrlListener) {
  nsresult rv = nsMsgTxn::Init();
  if (NS_FAILED(rv)) return rv;
  NS_ENSURE_ARG(aSrcFolder);
  m_srcMsgIdString = aSrcMsgIdString ? aSrcMsgIdString : "";
  m_idsAreUids = aIdsAreUids;
  m_isMove = aIsMove;
  m_eventTarget = aEventTarget;
  m_urlListener = aUrlListener;
  m_srcKeys = aSrcKeys;
  m_srcFolder = do_GetWeakReference(aSrcFolder, &rv);
  if (NS_FAILED(rv)) return rv;
  if (aDstFolder) {
    m_dstFolder = do_GetWeakReference(aDstFolder, &rv);
    if (NS_FAILED(rv)) return rv;
    m_dstIsImap = IsImapFolder(aDstFolder);
  }
  if (m_srcMsgIdString.IsEmpty() && !m_srcKeys.empty()) {
    uint32_t count = uint32_t(m_srcKeys.size());
    AllocateImapUidString(m_srcKeys.data(), count, nullptr, m_srcMsgIdString);
  }
  m_srcIsPop3 = !IsImapFolder(aSrcFolder);
  if (m_srcIsPop3) {
    // A local source's messages leave its summary: keep their headers.
    nsCOMPtr<nsIMsgDatabase> db;
    aSrcFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
    for (nsMsgKey key : m_srcKeys) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (db) db->GetMsgHdrForKey(key, getter_AddRefs(hdr));
      uint32_t size = 0;
      if (hdr) hdr->GetMessageSize(&size);
      m_srcHdrs.push_back(nsImapHdrSnapshot::Of(hdr));
      m_srcSizes.push_back(size);
    }
  }
  return NS_OK;
}

nsresult nsImapMoveCopyMsgTxn::SetCopyResponseUid(const char* aMsgIdString) {
  NS_ENSURE_ARG_POINTER(aMsgIdString);
  m_dstMsgIdString.Truncate();
  // Only a set of as many UIDs as were copied names the copies: "*", a
  // wrong count or a huge range would name messages nobody copied.
  std::string_view text(aMsgIdString);
  std::vector<uint32_t> keys;
  if (text.empty() || text.find('*') != std::string_view::npos) return NS_OK;
  const uint32_t expected = m_srcKeys.empty() ? 1 : uint32_t(m_srcKeys.size());
  if (!ParseUidString(text, keys, expected) || keys.size() != (m_srcKeys.empty() ? keys.size() : expected))
    return NS_OK;
  m_dstMsgIdString = aMsgIdString;
  return NS_OK;
}

nsresult nsImapMoveCopyMsgTxn::GetSrcKeyArray(std::vector<nsMsgKey>& aKeys) {
  aKeys = m_srcKeys;
  return NS_OK;
}

NS_IMETHODIMP nsImapMoveCopyMsgTxn::UndoTransaction() {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> dst = do_QueryReferent(m_dstFolder);
  if (m_isMove || !m_dstFolder) {
    if (m_srcIsPop3) {
      rv = UndoMailboxDelete();
      if (NS_FAILED(rv)) return rv;
    } else {
      nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
      if (src) {
        nsCOMPtr<nsIUrlListener> srcListener = do_QueryInterface(src);
        int32_t model = 0;
        rv = GetImapDeleteModel(src, &model);
        if (NS_FAILED(rv)) return rv;
        if (model != 0 && m_isMove && dst && m_dstIsImap) {
          // The move took the messages out of the source for good: the
          // destination copies are the only ones left. They go back first,
          // and are deleted only once the copy back has succeeded.
          if (m_dstMsgIdString.IsEmpty()) {
            PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("undo of a move kept its copies: no destination UIDs"));
            src->ThrowAlertMsg("imapUndoMoveKept", mMsgWindow);
            return NS_OK;
          }
          // The destination's connection learns of the copies first: a
          // copy of UIDs it does not know yet copies nothing.
          nsCOMPtr<nsIUrlListener> dstListener = do_QueryInterface(dst);
          service->SelectFolder(m_eventTarget, dst, dstListener, nullptr, nullptr);
          m_copyBackUids.Truncate();
          nsCOMPtr<nsIURI> url;
          rv = service->OnlineMessageCopy(m_eventTarget, dst, m_dstMsgIdString, src, PR_TRUE, PR_FALSE, this,
                                          getter_AddRefs(url), static_cast<nsITransaction*>(this), mMsgWindow);
          if (NS_FAILED(rv)) {
            src->ThrowAlertMsg("imapUndoMoveKept", mMsgWindow);
            return rv;
          }
          m_copyBackUrl = url;
          return NS_OK;
        }
        service->LiteSelectFolder(m_eventTarget, src, srcListener, nullptr);
        if (!m_srcKeys.empty()) {
          PRBool deleted = PR_TRUE;
          if (model == 0) IsMsgImapDeleted(src, m_srcKeys[0], &deleted);
          if (deleted)
            service->SubtractMessageFlags(m_eventTarget, src, srcListener, nullptr, m_srcMsgIdString,
                                          kImapMsgDeletedFlag, m_idsAreUids);
          else
            service->AddMessageFlags(m_eventTarget, src, srcListener, nullptr, m_srcMsgIdString,
                                     kImapMsgDeletedFlag, m_idsAreUids);
        }
        if (model != 0)
          service->GetHeaders(m_eventTarget, src, srcListener, nullptr, m_srcMsgIdString, PR_TRUE);
      }
    }
  }
  if (dst && m_dstIsImap) return DeleteDestinationCopies();
  return NS_OK;
}

nsresult nsImapMoveCopyMsgTxn::DeleteDestinationCopies() {
  nsCOMPtr<nsIMsgFolder> dst = do_QueryReferent(m_dstFolder);
  if (!dst || m_dstMsgIdString.IsEmpty()) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIUrlListener> dstListener = do_QueryInterface(dst);
  service->LiteSelectFolder(m_eventTarget, dst, dstListener, nullptr);
  return service->AddMessageFlags(m_eventTarget, dst, dstListener, nullptr, m_dstMsgIdString, kImapMsgDeletedFlag,
                                  m_idsAreUids);
}

NS_IMETHODIMP nsImapMoveCopyMsgTxn::OnStartRunningUrl(nsIURI*) { return NS_OK; }

NS_IMETHODIMP nsImapMoveCopyMsgTxn::OnStopRunningUrl(nsIURI* aUrl, nsresult aExitCode) {
  if (!m_copyBackUrl || aUrl != m_copyBackUrl) return NS_OK;
  m_copyBackUrl = nullptr;
  nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
  std::vector<uint32_t> dstKeys, backKeys;
  ParseUidString(std::string_view(m_dstMsgIdString.get()), dstKeys);
  if (NS_SUCCEEDED(aExitCode) &&
      (!ParseUidString(std::string_view(m_copyBackUids.get()), backKeys) || backKeys.size() != dstKeys.size()))
    aExitCode = NS_ERROR_FAILURE;  // the server copied not all of them, or did not say so
  if (NS_FAILED(aExitCode)) {
    PR_LOG(IMAPLog(), PR_LOG_ALWAYS, ("undo of a move kept its copies: copy back failed 0x%08x",
                                        static_cast<uint32_t>(aExitCode)));
    if (src) src->ThrowAlertMsg("imapUndoMoveKept", mMsgWindow);
    return NS_OK;
  }
  if (src) {
    nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID);
    nsCOMPtr<nsIUrlListener> srcListener = do_QueryInterface(src);
    // The copies back have UIDs of their own: a fresh header download
    // shows them.
    if (service) service->SelectFolder(m_eventTarget, src, srcListener, nullptr, nullptr);
  }
  return DeleteDestinationCopies();
}

NS_IMETHODIMP nsImapMoveCopyMsgTxn::RedoTransaction() {
  nsresult rv;
  nsCOMPtr<nsIImapService> service = do_GetService(NS_IMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (m_isMove || !m_dstFolder) {
    if (m_srcIsPop3) {
      rv = RedoMailboxDelete();
      if (NS_FAILED(rv)) return rv;
    } else {
      nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
      if (src) {
        if (m_srcKeys.empty()) return NS_ERROR_UNEXPECTED;
        nsCOMPtr<nsIUrlListener> srcListener = do_QueryInterface(src);
        int32_t model = 0;
        rv = GetImapDeleteModel(src, &model);
        if (NS_FAILED(rv)) return rv;
        PRBool deleted = PR_FALSE;
        if (model == 0) IsMsgImapDeleted(src, m_srcKeys[0], &deleted);
        service->LiteSelectFolder(m_eventTarget, src, srcListener, nullptr);
        if (deleted)
          service->SubtractMessageFlags(m_eventTarget, src, srcListener, nullptr, m_srcMsgIdString,
                                        kImapMsgDeletedFlag, m_idsAreUids);
        else
          service->AddMessageFlags(m_eventTarget, src, srcListener, nullptr, m_srcMsgIdString,
                                   kImapMsgDeletedFlag, m_idsAreUids);
      }
    }
  }
  nsCOMPtr<nsIMsgFolder> dst = do_QueryReferent(m_dstFolder);
  if (dst && m_dstIsImap && !m_dstMsgIdString.IsEmpty()) {
    nsCOMPtr<nsIUrlListener> dstListener = do_QueryInterface(dst);
    service->LiteSelectFolder(m_eventTarget, dst, dstListener, nullptr);
    service->SubtractMessageFlags(m_eventTarget, dst, dstListener, nullptr, m_dstMsgIdString, kImapMsgDeletedFlag,
                                  m_idsAreUids);
    int32_t model = 0;
    rv = GetImapDeleteModel(dst, &model);
    if (NS_FAILED(rv) || model == 1)
      service->GetHeaders(m_eventTarget, dst, dstListener, nullptr, m_dstMsgIdString, PR_TRUE);
  }
  return NS_OK;
}

nsresult nsImapMoveCopyMsgTxn::UndoMailboxDelete() {
  nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
  if (!src) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_NULL_POINTER;
  for (size_t i = 0; i < m_srcHdrs.size() && i < m_srcKeys.size(); ++i) {
    if (m_srcHdrs[i].IsEmpty()) continue;
    nsCOMPtr<nsIMsgDBHdr> restored;
    rv = m_srcHdrs[i].Restore(db, getter_AddRefs(restored));
    if (NS_FAILED(rv) || !restored) continue;
    if (i < m_srcSizes.size() && m_srcSizes[i]) restored->SetMessageSize(m_srcSizes[i]);
    db->UndoDelete(restored);
  }
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  src->SummaryChanged();
  return NS_OK;
}

nsresult nsImapMoveCopyMsgTxn::RedoMailboxDelete() {
  nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
  if (!src) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_NULL_POINTER;
  nsMsgKeyArray keys(m_srcKeys);
  db->DeleteMessages(&keys, nullptr);
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  src->SummaryChanged();
  return NS_OK;
}

// ----------------------------------------------------------------- offline

nsImapOfflineTxn::nsImapOfflineTxn(nsIMsgFolder* aSrcFolder, const std::vector<nsMsgKey>& aSrcKeys,
                                   const char* aSrcMsgIdString, nsIMsgFolder* aDstFolder, bool aIsMove,
                                   uint32_t aOpType, nsIMsgDBHdr* aHeader, nsIEventTarget* aEventTarget,
                                   nsIUrlListener* aUrlListener)
    : m_opType(aOpType), m_header(aHeader) {
  if (aHeader) aHeader->GetMessageKey(&m_key);
  if (aOpType == nsMsgOfflineImapOperationType::kDeletedMsg) m_saved = nsImapHdrSnapshot::Of(aHeader);
  Init(aSrcFolder, aSrcKeys, aSrcMsgIdString, aDstFolder, true, aIsMove, aEventTarget, aUrlListener);
  // Offline, the source's messages stay in its summary until playback.
  m_srcIsPop3 = false;
  m_srcHdrs.clear();
}

nsImapOfflineTxn::~nsImapOfflineTxn() = default;

NS_IMETHODIMP nsImapOfflineTxn::UndoTransaction() {
  nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
  if (!src || !m_header) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_NULL_POINTER;
  const nsMsgKey key = m_key;
  switch (m_opType) {
    case nsMsgOfflineImapOperationType::kFlagsChanged:
    case nsMsgOfflineImapOperationType::kMsgMoved:
    case nsMsgOfflineImapOperationType::kMsgCopy:
    case nsMsgOfflineImapOperationType::kAddedHeader: {
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      db->GetOfflineOpForKey(key, PR_FALSE, getter_AddRefs(op));
      if (op) {
        PRBool playingBack = PR_FALSE;
        op->GetPlayingBack(&playingBack);
        db->RemoveOfflineOp(op);
        if (playingBack && !IsOffline()) {
          // Already on its way to the server: undo it there.
          db->Commit(nsMsgDBCommitType::kLargeCommit);
          return nsImapMoveCopyMsgTxn::UndoTransaction();
        }
      }
      if (m_opType == nsMsgOfflineImapOperationType::kAddedHeader) {
        nsCOMPtr<nsIMsgDBHdr> added;
        db->GetMsgHdrForKey(key, getter_AddRefs(added));
        if (added) db->DeleteHeader(added, nullptr, PR_TRUE, PR_TRUE);
      }
      break;
    }
    case nsMsgOfflineImapOperationType::kDeletedMsg: {
      nsCOMPtr<nsIMsgDBHdr> restored;
      if (NS_SUCCEEDED(m_saved.Restore(db, getter_AddRefs(restored))) && restored) m_header = restored;
      break;
    }
    case nsMsgOfflineImapOperationType::kMsgMarkedDeleted:
      db->MarkImapDeleted(key, PR_FALSE, nullptr);
      break;
    default:
      break;
  }
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  src->SummaryChanged();
  return NS_OK;
}

NS_IMETHODIMP nsImapOfflineTxn::RedoTransaction() {
  nsCOMPtr<nsIMsgFolder> src = do_QueryReferent(m_srcFolder);
  if (!src || !m_header) return NS_OK;
  nsCOMPtr<nsIMsgDatabase> db;
  nsresult rv = src->GetMsgDatabase(nullptr, getter_AddRefs(db));
  if (NS_FAILED(rv)) return rv;
  if (!db) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIMsgFolder> dst = do_QueryReferent(m_dstFolder);
  const nsMsgKey key = m_key;
  switch (m_opType) {
    case nsMsgOfflineImapOperationType::kFlagsChanged: {
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      db->GetOfflineOpForKey(key, PR_TRUE, getter_AddRefs(op));
      if (op) {
        uint32_t kinds = 0;
        op->GetOperation(&kinds);
        uint16_t flags = 0;
        if (kinds & nsMsgOfflineImapOperationType::kFlagsChanged) {
          op->GetNewFlags(&flags);
        } else {
          // A new operation starts from what the message has, so the
          // flags it replaces on the server are the message's own.
          uint32_t msgFlags = 0;
          m_header->GetFlags(&msgFlags);
          flags = ImapFlagsFromMsgFlags(msgFlags);
        }
        op->SetFlagOperation(m_addFlags ? uint16_t(flags | m_flags) : uint16_t(flags & ~m_flags));
      }
      break;
    }
    case nsMsgOfflineImapOperationType::kMsgMoved:
    case nsMsgOfflineImapOperationType::kMsgCopy: {
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      db->GetOfflineOpForKey(key, PR_TRUE, getter_AddRefs(op));
      if (op && dst) {
        nsCString uri;
        dst->GetURI(uri);
        if (m_opType == nsMsgOfflineImapOperationType::kMsgMoved) {
          op->SetDestinationFolderURI(uri.get());
          op->SetOperation(nsMsgOfflineImapOperationType::kMsgMoved);
        } else {
          op->SetOperation(nsMsgOfflineImapOperationType::kMsgCopy);
          op->AddMessageCopyOperation(uri.get());
        }
        dst->SummaryChanged();
      }
      break;
    }
    case nsMsgOfflineImapOperationType::kAddedHeader: {
      if (!dst) break;
      nsCOMPtr<nsIMsgDatabase> dstDb;
      rv = dst->GetMsgDatabase(nullptr, getter_AddRefs(dstDb));
      if (NS_FAILED(rv) || !dstDb) return NS_FAILED(rv) ? rv : NS_ERROR_NULL_POINTER;
      nsCOMPtr<nsIMsgDBHdr> copy;
      dstDb->CopyHdrFromExistingHdr(key, m_header, PR_TRUE, getter_AddRefs(copy));
      nsCOMPtr<nsIMsgOfflineImapOperation> op;
      dstDb->GetOfflineOpForKey(key, PR_TRUE, getter_AddRefs(op));
      if (op) {
        nsCString uri;
        src->GetURI(uri);
        op->SetSourceFolderURI(uri.get());
      }
      dstDb->Commit(nsMsgDBCommitType::kLargeCommit);
      dst->SummaryChanged();
      break;
    }
    case nsMsgOfflineImapOperationType::kDeletedMsg:
      db->DeleteMessage(key, nullptr, PR_TRUE);
      break;
    case nsMsgOfflineImapOperationType::kMsgMarkedDeleted:
      db->MarkImapDeleted(key, PR_TRUE, nullptr);
      break;
    default:
      break;
  }
  db->Commit(nsMsgDBCommitType::kLargeCommit);
  src->SummaryChanged();
  return NS_OK;
}
