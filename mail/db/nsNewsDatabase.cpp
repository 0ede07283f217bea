// News summaries: read state lives in the newsgroup's read set.
#include "nsDBFolderInfo.h"
#include "nsMsgHdr.h"
#include "nsNewsDatabase.h"
#include "nsMemory.h"
#include "nsMsgKeySet.h"

// The read set pointer starts as null; until SetReadSet supplies one, IsRead fails with
// NS_ERROR_FAILURE.
nsNewsDatabase::nsNewsDatabase() {}
// The set is not deleted here, because it belongs to the newsgroup folder.
nsNewsDatabase::~nsNewsDatabase() {}

// Both base classes derive from nsISupports, so reference counting is passed on to nsMsgDatabase
// to keep one count per object. QueryInterface answers nsINewsDatabase here and leaves other
// interfaces to the base.
NS_IMPL_ADDREF_INHERITED(nsNewsDatabase, nsMsgDatabase)
NS_IMPL_RELEASE_INHERITED(nsNewsDatabase, nsMsgDatabase)
NS_INTERFACE_MAP_BEGIN(nsNewsDatabase)
  NS_INTERFACE_MAP_ENTRY(nsINewsDatabase)
NS_INTERFACE_MAP_END_INHERITING(nsMsgDatabase)

NS_IMETHODIMP nsNewsDatabase::Close(PRBool aForceCommit) { return CloseMDB(aForceCommit); }

// The set's text goes into the folder info before the base commit, so both are written together.
// If Output fails, the property keeps its earlier text. SetReadSet compares against this text at
// the next open.
NS_IMETHODIMP nsNewsDatabase::Commit(int32_t aCommitType) {
  if (m_dbFolderInfo && m_readSet) {
    char* text = nullptr;
    if (NS_SUCCEEDED(m_readSet->Output(&text)) && text) m_dbFolderInfo->SetCharPtrProperty("readSet", text);
    NS_Free(text);
  }
  return nsMsgDatabase::Commit(aCommitType);
}

// The answer comes from the set alone, without looking up a header, so a key with no message here
// also gets one. Keys above 0x7FFFFFFF would turn negative in the cast and are reported as unread.
NS_IMETHODIMP nsNewsDatabase::IsRead(nsMsgKey aKey, PRBool* aRead) {
  if (!aRead) return NS_ERROR_NULL_POINTER;
  if (!m_readSet) return NS_ERROR_FAILURE;
  *aRead = aKey <= 0x7FFFFFFF && m_readSet->IsMember(int32_t(aKey));
  return NS_OK;
}

nsresult nsNewsDatabase::IsHeaderRead(nsIMsgDBHdr* aHdr, PRBool* aIsRead) {
  if (!aHdr || !aIsRead) return NS_ERROR_NULL_POINTER;
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  return IsRead(key, aIsRead);
}

// Returns false when the set already had the wanted state, and true otherwise. Without a set,
// IsHeaderRead fails, so the header bit is written and the result is true.
PRBool nsNewsDatabase::SetHdrReadFlag(nsIMsgDBHdr* aHdr, PRBool aRead) {
  PRBool isRead = false;
  nsresult rv = IsHeaderRead(aHdr, &isRead);
  // Both sides are reduced to 0 or 1, so that any nonzero PRBool counts as true.
  if (NS_SUCCEEDED(rv) && !!isRead == !!aRead) {
    // The set already agrees: only the header's own bit follows.
    nsMsgDatabase::SetHdrFlag(aHdr, aRead, nsMsgMessageFlags::Read);
    return false;
  }
  nsMsgDatabase::SetHdrFlag(aHdr, aRead, nsMsgMessageFlags::Read);
  nsMsgKey key;
  aHdr->GetMessageKey(&key);
  if (m_readSet && key <= 0x7FFFFFFF) {
    if (aRead) m_readSet->Add(int32_t(key));
    else m_readSet->Remove(int32_t(key));
    // Announced after the set is updated, so a listener that calls IsRead gets the new state.
    NotifyReadChanged(nullptr);
  }
  return true;
}

NS_IMETHODIMP nsNewsDatabase::GetReadSet(nsMsgKeySet** aReadSet) {
  if (!aReadSet) return NS_ERROR_NULL_POINTER;
  *aReadSet = m_readSet;
  return NS_OK;
}

// Keeps a borrowed pointer, so the set must stay alive until it is replaced or cleared with null.
// If its text equals the one saved by Commit, the walk over all headers is skipped.
NS_IMETHODIMP nsNewsDatabase::SetReadSet(nsMsgKeySet* aReadSet) {
  m_readSet = aReadSet;
  if (!m_readSet || !m_dbFolderInfo) return NS_OK;
  char* stored = nullptr;
  m_dbFolderInfo->GetCharPtrProperty("readSet", &stored);
  char* current = nullptr;
  m_readSet->Output(&current);
  // A text that is absent on either side counts as different and leads to the full pass.
  bool same = stored && current && !strcmp(stored, current);
  NS_Free(stored);
  NS_Free(current);
  if (same) return NS_OK;
  // Bring every header's read bit into line with the set and recount.
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  bool changed = false;
  int32_t numMessages = 0, numUnread = 0;
  nsCOMPtr<nsIMsgDBHdr> hdr;
  while (NextHeader(hdrs, getter_AddRefs(hdr))) {
    numMessages++;
    PRBool readInSet = false;
    IsHeaderRead(hdr, &readInSet);
    nsMsgHdr* ours = nsMsgHdr::FromMsgDBHdr(hdr);
    if (!ours) continue;
    bool readInHdr = (ours->GetRawFlags() & nsMsgMessageFlags::Read) != 0;
    if (readInHdr != !!readInSet) {
      uint32_t dummy;
      if (readInSet) hdr->OrFlags(nsMsgMessageFlags::Read, &dummy);
      else hdr->AndFlags(~nsMsgMessageFlags::Read, &dummy);
      changed = true;
    }
    if (!readInSet) numUnread++;
  }
  int32_t oldMessages = 0, oldUnread = 0;
  m_dbFolderInfo->GetNumMessages(&oldMessages);
  m_dbFolderInfo->GetNumUnreadMessages(&oldUnread);
  // The folder info takes differences, not totals: 12 stored and 10 counted gives a change of -2.
  if (oldMessages != numMessages) {
    m_dbFolderInfo->ChangeNumMessages(numMessages - oldMessages);
    changed = true;
  }
  if (oldUnread != numUnread) {
    m_dbFolderInfo->ChangeNumUnreadMessages(numUnread - oldUnread);
    changed = true;
  }
  // Commit also stores the set's text, so the next call with the same set can return early.
  if (changed) Commit(nsMsgDBCommitType::kLargeCommit);
  return NS_OK;
}

// Works on the set on both sides of the base call: first the range below the lowest known article,
// then, once the headers are marked, everything up to the high water.
NS_IMETHODIMP nsNewsDatabase::MarkAllRead(nsMsgKeyArray* aThoseMarked) {
  nsMsgKey lowWater = 0, highWater = 0;
  if (m_dbFolderInfo) {
    char* knownArts = nullptr;
    m_dbFolderInfo->GetKnownArtsSet(&knownArts);
    nsMsgKeySet* known = knownArts && *knownArts ? nsMsgKeySet::CreateFromString(knownArts) : nullptr;
    NS_Free(knownArts);
    if (known) {
      int32_t first = known->GetFirstMember();
      // An empty known set gives 0, which adds no range. A first member of 101 leads to 1 to 100
      // being added.
      lowWater = first > 0 ? nsMsgKey(first) : 0;
      delete known;
    } else {
      GetLowWaterArticleNum(&lowWater);
    }
  }
  if (m_readSet && lowWater > 2 && lowWater <= 0x7FFFFFFF) m_readSet->AddRange(1, int32_t(lowWater - 1));
  nsresult rv = nsMsgDatabase::MarkAllRead(aThoseMarked);
  if (NS_SUCCEEDED(rv) && m_readSet) {
    GetHighWaterArticleNum(&highWater);
    // This also covers article numbers that have no header here. highWater stays 0 without a
    // folder info, and nothing is added.
    if (highWater && highWater <= 0x7FFFFFFF) m_readSet->AddRange(1, int32_t(highWater));
  }
  return rv;
}

// Takes the key of the first header enumerated, so it relies on the enumeration running in
// ascending key order. An empty database gives NS_OK and 0.
NS_IMETHODIMP nsNewsDatabase::GetLowWaterArticleNum(nsMsgKey* aKey) {
  if (!aKey) return NS_ERROR_NULL_POINTER;
  *aKey = 0;
  nsCOMPtr<nsISimpleEnumerator> hdrs;
  nsresult rv = EnumerateMessages(getter_AddRefs(hdrs));
  if (NS_FAILED(rv)) return rv;
  PRBool more = false;
  if (NS_SUCCEEDED(hdrs->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    hdrs->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgDBHdr> hdr = do_QueryInterface(item);
    if (hdr) hdr->GetMessageKey(aKey);
  }
  return NS_OK;
}

NS_IMETHODIMP nsNewsDatabase::GetHighWaterArticleNum(nsMsgKey* aKey) {
  if (!aKey) return NS_ERROR_NULL_POINTER;
  if (!m_dbFolderInfo) return NS_ERROR_FAILURE;
  return m_dbFolderInfo->GetHighWater(aKey);
}

// Only a message with the Offline flag adds its stored size to the expunged bytes. aHdr must not
// be null.
nsresult nsNewsDatabase::AdjustExpungedBytesOnDelete(nsIMsgDBHdr* aHdr) {
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  if (!(flags & nsMsgMessageFlags::Offline) || !m_dbFolderInfo) return NS_OK;
  uint32_t size = 0;
  aHdr->GetOfflineMessageSize(&size);
  return m_dbFolderInfo->ChangeExpungedBytes(int32_t(size));
}

#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsComponentManagerUtils.h"

NS_IMETHODIMP nsNewsDatabase::GetDefaultViewFlags(int32_t* aViewFlags) {
  return ReadDefaultViewFlags("mailnews.default_news_view_flags", aViewFlags);
}
NS_IMETHODIMP nsNewsDatabase::GetDefaultSortType(int32_t* aSortType) {
  return ReadDefaultSortType("mailnews.default_news_sort_type", aSortType);
}
NS_IMETHODIMP nsNewsDatabase::GetDefaultSortOrder(int32_t* aSortOrder) {
  return ReadDefaultSortOrder("mailnews.default_news_sort_order", aSortOrder);
}
