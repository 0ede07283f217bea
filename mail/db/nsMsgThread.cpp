// Threads: a table of the thread kind holding the rows of its messages,
// plus a thread row with its counters.
#include <cstring>
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsComponentManagerUtils.h"
#include "nsMemory.h"
#include "nsMsgDatabase.h"
#include "nsMsgHdr.h"
#include "nsMsgThread.h"

// ---------------------------------------------------------------------------
// nsMsgThread

nsMsgThread::nsMsgThread(nsMsgDatabase* aDb, nsIMdbTable* aTable) : m_mdbDB(aDb), m_mdbTable(aTable) {
  // The thread row shares its id with the table: a table with id 42 has its counters in row 42 of
  // threadRowScope. That id is also the first thread key. If a step fails, m_metaRow stays null
  // and the thread works from its members alone.
  if (m_mdbTable && m_mdbDB && m_mdbDB->GetStore()) {
    mdbOid oid{};
    if (NS_SUCCEEDED(m_mdbTable->GetOid(m_mdbDB->GetEnv(), &oid))) {
      m_threadKey = oid.mOid_Id;
      mdbOid rowOid{m_mdbDB->Tokens().threadRowScope, oid.mOid_Id};
      m_mdbDB->GetStore()->GetRow(m_mdbDB->GetEnv(), &rowOid, getter_AddRefs(m_metaRow));
    }
  }
  // A virtual call from a constructor runs this class's own version, not that of a subclass.
  InitCachedValues();
}

nsMsgThread::~nsMsgThread() {
  // Table and row go before the database, since m_mdbDB may be the last reference that keeps the
  // database alive.
  m_mdbTable = nullptr;
  m_metaRow = nullptr;
  m_mdbDB = nullptr;
}

// Lets go of the table and row but keeps m_mdbDB. Afterwards the counter getters still answer from
// the members, setters with a member change just that member, and lookups of children return an
// error.
void nsMsgThread::Clear() {
  m_mdbTable = nullptr;
  m_metaRow = nullptr;
}

NS_IMPL_ISUPPORTS(nsMsgThread, nsIMsgThread)

nsresult nsMsgThread::InitCachedValues() {
  // Without a row the flag stays unset, so a later call can still load the values.
  if (m_cachedValuesInitialized || !m_mdbDB || !m_metaRow) return NS_OK;
  nsMsgDatabase* db = m_mdbDB;
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadFlagsColumn, &m_flags);
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadChildrenColumn, &m_numChildren);
  // The key taken from the table's oid is passed as the default, so a row without this cell keeps
  // it.
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadIdColumn, &m_threadKey, m_threadKey);
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadUnreadChildrenColumn, &m_numUnreadChildren);
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadRootKeyColumn, &m_threadRootKey, nsMsgKey_None);
  db->RowCellColumnToUInt32(m_metaRow, db->Tokens().threadNewestMsgDateColumn, &m_newestMsgDate, 0);
  // A thread whose row count says less than its counter was left behind by
  // an interrupted change: trust the rows.
  mdb_count rowCount = 0;
  if (m_mdbTable) m_mdbTable->GetCount(db->GetEnv(), &rowCount);
  // A counter of 5 over 3 rows becomes 3. A counter of 3 over 5 rows stays 3, and the test below
  // then marks the counts as not sound.
  if (rowCount < m_numChildren) m_numChildren = rowCount;
  // A value with the top bit set is a counter that was once taken below zero: 0xFFFFFFFF reads as
  // -1 and becomes 0.
  if (int32_t(m_numUnreadChildren) < 0) m_numUnreadChildren = 0;
  m_countsSound = rowCount == m_numChildren && m_numUnreadChildren <= m_numChildren;
  m_cachedValuesInitialized = true;
  return NS_OK;
}

NS_IMETHODIMP nsMsgThread::GetThreadKey(nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Reads the cell again on each call and falls back to the member, so a missing cell does not
  // lose the key.
  if (m_mdbDB && m_metaRow) m_mdbDB->RowCellColumnToUInt32(m_metaRow, m_mdbDB->Tokens().threadIdColumn, &m_threadKey, m_threadKey);
  *aResult = m_threadKey;
  return NS_OK;
}
NS_IMETHODIMP nsMsgThread::SetThreadKey(nsMsgKey aKey) {
  // The member is set first, so a thread without a row still returns the new key.
  m_threadKey = aKey;
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadIdColumn, aKey);
}
NS_IMETHODIMP nsMsgThread::GetFlags(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  if (m_mdbDB && m_metaRow) m_mdbDB->RowCellColumnToUInt32(m_metaRow, m_mdbDB->Tokens().threadFlagsColumn, &m_flags);
  *aResult = m_flags;
  return NS_OK;
}
NS_IMETHODIMP nsMsgThread::SetFlags(uint32_t aFlags) {
  m_flags = aFlags;
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadFlagsColumn, aFlags);
}
NS_IMETHODIMP nsMsgThread::GetSubject(nsACString& aResult) {
  aResult.Truncate();
  // The subject has no cached member, so without a row there is nothing to answer from; aResult is
  // already emptied by then.
  if (!m_mdbDB || !m_metaRow) return NS_ERROR_NULL_POINTER;
  return m_mdbDB->RowCellColumnToCharPtr(m_metaRow, m_mdbDB->Tokens().threadSubjectColumn, aResult);
}
NS_IMETHODIMP nsMsgThread::SetSubject(const nsACString& aSubject) {
  if (!m_mdbDB || !m_metaRow) return NS_ERROR_NULL_POINTER;
  return m_mdbDB->StringToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadSubjectColumn, aSubject);
}
NS_IMETHODIMP nsMsgThread::GetNewestMsgDate(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  // Zero stands for not known, which is how RemoveChildHdr leaves it when the newest message goes.
  // The scan keeps the largest date of the children in the member but does not write it to the
  // row.
  if (!m_newestMsgDate) {
    uint32_t numChildren = 0;
    GetNumChildren(&numChildren);
    for (uint32_t i = 0; i < numChildren; i++) {
      nsCOMPtr<nsIMsgDBHdr> child;
      GetChildHdrAt(int32_t(i), getter_AddRefs(child));
      if (!child) continue;
      uint32_t date = 0;
      child->GetDateInSeconds(&date);
      if (date > m_newestMsgDate) m_newestMsgDate = date;
    }
  }
  *aResult = m_newestMsgDate;
  return NS_OK;
}
NS_IMETHODIMP nsMsgThread::SetNewestMsgDate(uint32_t aDate) {
  m_newestMsgDate = aDate;
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadNewestMsgDateColumn, aDate);
}
NS_IMETHODIMP nsMsgThread::GetNumChildren(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_numChildren;
  return NS_OK;
}
NS_IMETHODIMP nsMsgThread::GetNumUnreadChildren(uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = m_numUnreadChildren;
  return NS_OK;
}

nsresult nsMsgThread::ChangeChildCount(int32_t aDelta) {
  uint32_t count = 0;
  if (m_mdbDB && m_metaRow)
    m_mdbDB->RowCellColumnToUInt32(m_metaRow, m_mdbDB->Tokens().threadChildrenColumn, &count);
  // The sum is made in 64 bits so that it can go negative: a count of 0 with a delta of -1 gives
  // -1 and is stored as 0, where unsigned arithmetic would wrap to 4294967295.
  int64_t v = int64_t(count) + aDelta;
  m_numChildren = v < 0 ? 0 : uint32_t(v);
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadChildrenColumn, m_numChildren);
}
nsresult nsMsgThread::ChangeUnreadChildCount(int32_t aDelta) {
  uint32_t count = 0;
  if (m_mdbDB && m_metaRow)
    m_mdbDB->RowCellColumnToUInt32(m_metaRow, m_mdbDB->Tokens().threadUnreadChildrenColumn, &count);
  int64_t v = int64_t(count) + aDelta;
  m_numUnreadChildren = v < 0 ? 0 : uint32_t(v);
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadUnreadChildrenColumn, m_numUnreadChildren);
}
// One child a row, and no more unread children than children.
void nsMsgThread::AssertCounts() {
#ifdef TW_ASSERTIONS
  if (!m_countsSound || !m_mdbTable || !m_mdbDB) return;
  mdb_count rows = 0;
  m_mdbTable->GetCount(m_mdbDB->GetEnv(), &rows);
  TW_ASSERT(m_numChildren == rows, "a thread counts one child a row of its table");
  TW_ASSERT(m_numUnreadChildren <= m_numChildren, "a thread has no more unread children than children");
#endif
}

nsresult nsMsgThread::SetThreadRootKey(nsMsgKey aKey) {
  m_threadRootKey = aKey;
  if (!m_mdbDB || !m_metaRow) return NS_OK;
  return m_mdbDB->UInt32ToRowCellColumn(m_metaRow, m_mdbDB->Tokens().threadRootKeyColumn, aKey);
}

NS_IMETHODIMP nsMsgThread::GetChildKeyAt(int32_t aIndex, nsMsgKey* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nsMsgKey_None;
  if (!m_mdbTable || !m_mdbDB) return NS_ERROR_NULL_POINTER;
  mdbOid oid{};
  nsresult rv = m_mdbTable->PosToOid(m_mdbDB->GetEnv(), aIndex, &oid);
  if (NS_FAILED(rv)) return rv;
  *aResult = oid.mOid_Id;
  return NS_OK;
}

NS_IMETHODIMP nsMsgThread::GetChildAt(int32_t aIndex, nsIMsgDBHdr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbTable || !m_mdbDB) return NS_ERROR_NULL_POINTER;
  mdb_count count = 0;
  m_mdbTable->GetCount(m_mdbDB->GetEnv(), &count);
  // The index is checked against the rows of the table, while GetChildHdrAt checks it against the
  // cached counter.
  if (aIndex < 0 || mdb_count(aIndex) >= count) return NS_MSG_MESSAGE_NOT_FOUND;
  nsMsgKey key;
  GetChildKeyAt(aIndex, &key);
  nsresult rv = m_mdbDB->GetMsgHdrForKey(key, aResult);
  // A lookup that succeeds without a header is still reported as not found, so NS_OK here means
  // that aResult is set.
  return *aResult ? NS_OK : (NS_FAILED(rv) ? rv : NS_MSG_MESSAGE_NOT_FOUND);
}

NS_IMETHODIMP nsMsgThread::GetChildHdrAt(int32_t aIndex, nsIMsgDBHdr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // An index out of range gives NS_OK with a null result, and so does a child whose header can't
  // be loaded. Callers must therefore test the pointer, not the return code, as the loops in this
  // class do.
  if (aIndex < 0 || uint32_t(aIndex) >= m_numChildren) return NS_OK;
  GetChildAt(aIndex, aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMsgThread::GetChild(nsMsgKey aKey, nsIMsgDBHdr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbTable || !m_mdbDB) return NS_ERROR_NULL_POINTER;
  mdbOid oid{m_mdbDB->Tokens().hdrRowScope, aKey};
  mdb_bool has = false;
  // The database lookup below would also find messages of other threads, so membership in this
  // table is tested first.
  m_mdbTable->HasOid(m_mdbDB->GetEnv(), &oid, &has);
  if (!has) return NS_MSG_MESSAGE_NOT_FOUND;
  return m_mdbDB->GetMsgHdrForKey(aKey, aResult);
}

nsresult nsMsgThread::GetChildHdrForKey(nsMsgKey aKey, nsIMsgDBHdr** aResult, int32_t* aIndex) {
  *aResult = nullptr;
  if (!m_mdbTable || !m_mdbDB) return NS_ERROR_NULL_POINTER;
  mdbOid oid{m_mdbDB->Tokens().hdrRowScope, aKey};
  mdb_pos pos = -1;
  m_mdbTable->OidToPos(m_mdbDB->GetEnv(), &oid, &pos);
  // The index is written before the failure test, so a caller sees -1 for a key that is not in the
  // table.
  if (aIndex) *aIndex = pos;
  if (pos < 0) return NS_ERROR_FAILURE;
  return m_mdbDB->GetMsgHdrForKey(aKey, aResult);
}

NS_IMETHODIMP nsMsgThread::RemoveChildAt(int32_t) { return NS_OK; }

nsresult nsMsgThread::RemoveChild(nsMsgKey aKey) {
  if (!m_mdbTable || !m_mdbDB) return NS_ERROR_NULL_POINTER;
  mdbOid oid{m_mdbDB->Tokens().hdrRowScope, aKey};
  nsresult rv = m_mdbTable->CutOid(m_mdbDB->GetEnv(), &oid);
  // Relies on the caller having lowered the counter already. When the last child leaves, the
  // counter is 0 here and the thread row goes too.
  if (m_numChildren == 0) m_mdbDB->CutThreadRow(m_threadKey);
  return rv;
}

// True when aAncestor is aKey itself or one of its parents in this thread.
static bool ChainHolds(nsMsgDatabase* aDb, nsMsgKey aKey, nsMsgKey aAncestor, uint32_t aLimit) {
  // Climbs from aKey through the stored thread parents. With parents 9 to 7 to 3, asking whether 3
  // is above 9 returns true on the third key.
  nsMsgKey current = aKey;
  // The step limit ends the climb when the stored parents already form a loop.
  for (uint32_t step = 0; step <= aLimit && current != nsMsgKey_None; step++) {
    if (current == aAncestor) return true;
    nsCOMPtr<nsIMsgDBHdr> hdr;
    aDb->GetMsgHdrForKey(current, getter_AddRefs(hdr));
    if (!hdr) return false;
    nsMsgKey parent;
    hdr->GetThreadParent(&parent);
    if (parent == current) return false;
    current = parent;
  }
  return false;
}

// Whether aHdr's nearest present ancestor, by its references, is aMsgId.
// Only the last kMaxRefsWalked references are looked at, straight from the
// cell: a hostile header with thousands of references must not make every
// later message of its thread re-parse and re-scan them all.
static const uint32_t kMaxRefsWalked = 64;

static bool NearestAncestorIs(nsMsgDatabase* aDb, nsIMsgDBHdr* aHdr, const nsCString& aMsgId) {
  nsMsgHdr* hdr = nsMsgHdr::FromMsgDBHdr(aHdr);
  // An empty id would match any text in the search below, so a message without an id is nobody's
  // ancestor.
  if (aMsgId.IsEmpty() || !hdr) return false;
  nsIMdbRow* row = hdr->GetMDBRow();
  mdbYarn yarn{};
  if (!row || NS_FAILED(row->AliasCellYarn(aDb->GetEnv(), aDb->Tokens().referencesColumn, &yarn)) || !yarn.mYarn_Buf)
    return false;
  // The cell's own bytes, not a copy: this row is not changed below.
  const char* refs = static_cast<const char*>(yarn.mYarn_Buf);
  // The cell is a counted run of bytes with no promise of a closing zero, so the code below works
  // with lengths and not with string functions.
  size_t end = yarn.mYarn_Fill;
  // Quick refusal: the id must appear among the references looked at.
  size_t tail = end;
  // Moves tail back until one more '<' than kMaxRefsWalked has been passed, or to the start of a
  // shorter cell. The searched part thus covers the references that the walk below can reach.
  for (uint32_t opens = 0; tail > 0 && opens <= kMaxRefsWalked; tail--)
    if (refs[tail - 1] == '<') opens++;
  // This is a plain byte search, so it may also hit inside a longer id. It can refuse but not
  // confirm; the exact comparison comes in the walk.
  if (!memmem(refs + tail, end - tail, aMsgId.get(), aMsgId.Length())) return false;
  // Walk the references from the last one backwards.
  for (uint32_t walked = 0; walked < kMaxRefsWalked && end > 0; walked++) {
    // Example with "<a@x> <b@y>", 11 bytes: end drops to 10 past the '>', begin stops at 7, and
    // ref is "b@y". Then end becomes 6, is trimmed to 4, and the next ref is "a@x".
    while (end > 0 && (refs[end - 1] == ' ' || refs[end - 1] == '\t' || refs[end - 1] == '\r' ||
                       refs[end - 1] == '\n' || refs[end - 1] == '>'))
      end--;
    size_t begin = end;
    while (begin > 0 && refs[begin - 1] != '<' && refs[begin - 1] != '>' && refs[begin - 1] != ' ') begin--;
    // Nothing lies between the separators, as in "<>", so the walk ends.
    if (begin == end) break;
    nsCString ref(refs + begin, end - begin);
    // Steps over the '<' as well; left in place, it would make the next reference look empty and
    // stop the walk.
    end = begin > 0 && refs[begin - 1] == '<' ? begin - 1 : begin;
    // Compared before the database is asked, because the message itself may already be there. Ids
    // are held here without their angle brackets.
    if (ref == aMsgId) return true;
    nsCOMPtr<nsIMsgDBHdr> present;
    aDb->GetMsgHdrForMessageID(ref.get(), getter_AddRefs(present));
    // A nearer ancestor exists. With references a, b, c and a as the id, the answer is true if b
    // and c are absent, and false as soon as one of them is present.
    if (present) return false;
  }
  return false;
}

NS_IMETHODIMP nsMsgThread::AddChild(nsIMsgDBHdr* aChild, nsIMsgDBHdr* aInReplyTo, PRBool aThreadInThread,
                                    nsIDBChangeAnnouncer* aAnnouncer) {
  if (!aChild || !m_mdbDB || !m_mdbTable) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* child = nsMsgHdr::FromMsgDBHdr(aChild);
  if (!child) return NS_ERROR_INVALID_ARG;
  nsMsgDatabase* db = m_mdbDB;
  // Copied before Watched is cleared from the header; the Read and HasRe tests further down use
  // this copy.
  uint32_t newHdrFlags = child->GetRawFlags();
  nsMsgKey newHdrKey;
  child->GetMessageKey(&newHdrKey);
  uint32_t msgDate = 0;
  child->GetDateInSeconds(&msgDate);
  if (msgDate > m_newestMsgDate) SetNewestMsgDate(msgDate);

  uint32_t threadFlags = 0;
  GetFlags(&threadFlags);
  // Watching belongs to the whole thread, so the flag moves from the message to the thread and is
  // cleared on the message.
  if (newHdrFlags & nsMsgMessageFlags::Watched) SetFlags(threadFlags | nsMsgMessageFlags::Watched);
  uint32_t dummy;
  child->AndFlags(~nsMsgMessageFlags::Watched, &dummy);
  uint32_t protoThreadFlags = 0;
  child->GetUint32Property("ProtoThreadFlags", &protoThreadFlags);
  if (protoThreadFlags) {
    // Read again because the Watched step may have changed the flags since threadFlags was filled.
    GetFlags(&threadFlags);
    SetFlags(threadFlags | protoThreadFlags);
    // Zeroed so that adding this header to a thread again does not apply the same flags twice.
    child->SetUint32Property("ProtoThreadFlags", 0);
  }

  // The count before the new message is added. The first message of a thread becomes its root.
  uint32_t numChildren = m_numChildren;
  if (numChildren == 0) SetThreadRootKey(newHdrKey);

  nsIMdbRow* hdrRow = child->GetMDBRow();
  if (!hdrRow) return NS_ERROR_NULL_POINTER;
  m_mdbTable->AddRow(db->GetEnv(), hdrRow);
  // Children are counted before unread ones, so the unread count does not pass the child count in
  // between. The row must be in the table before AssertCounts compares the two.
  ChangeChildCount(1);
  if (!(newHdrFlags & nsMsgMessageFlags::Read)) ChangeUnreadChildCount(1);
  AssertCounts();

  // Stays true as long as no step has chosen a parent; the steps below run from the strongest
  // evidence to the weakest.
  bool parentKeyNeedsSetting = true;
  if (aInReplyTo) {
    nsMsgKey parentKey;
    aInReplyTo->GetMessageKey(&parentKey);
    // Must be set before the loop, since ChainHolds climbs from this parent to detect a cycle.
    child->SetThreadParent(parentKey);
    parentKeyNeedsSetting = false;
  }

  bool hdrMoved = false;
  mdb_pos insertPos = -1;
  // In a thread that has reached kMaxRefsThreaded messages, the references and dates of the
  // children are not compared one by one, which keeps the cost of adding bounded.
  if (numChildren > 0 && numChildren < kMaxRefsThreaded) {
    char* idRaw = nullptr;
    child->GetMessageId(&idRaw);
    nsCString newId(idRaw ? idRaw : "");
    NS_Free(idRaw);
    for (uint32_t i = 0; i < numChildren; i++) {
      nsCOMPtr<nsIMsgDBHdr> curHdr;
      GetChildHdrAt(int32_t(i), getter_AddRefs(curHdr));
      if (!curHdr || curHdr == aChild) continue;
      nsMsgKey curKey;
      curHdr->GetMessageKey(&curKey);
      // Never hang an ancestor of the new message below it: a loop of
      // references would make a cycle of parents.
      if (NearestAncestorIs(db, curHdr, newId) && !ChainHolds(db, newHdrKey, curKey, numChildren + 1)) {
        nsMsgKey oldParent;
        curHdr->GetThreadParent(&oldParent);
        if (!hdrMoved) {
          mdb_pos actual = 0;
          // At the first child found to belong below the new message, the new row moves to that
          // child's place, so the parent comes before it.
          m_mdbTable->MoveRow(db->GetEnv(), hdrRow, -1, mdb_pos(i), &actual);
          hdrMoved = true;
          nsCOMPtr<nsIMsgDBHdr> oldParentHdr;
          if (oldParent != nsMsgKey_None) db->GetMsgHdrForKey(oldParent, getter_AddRefs(oldParentHdr));
          char* ownRefs = nullptr;
          child->GetStringProperty("references", &ownRefs);
          char* parentId = nullptr;
          if (oldParentHdr) oldParentHdr->GetMessageId(&parentId);
          // Tells whether the new message itself refers to the child's old parent, and so belongs
          // between the two.
          bool refsParent = ownRefs && parentId && *parentId && strstr(ownRefs, parentId);
          NS_Free(ownRefs);
          NS_Free(parentId);
          if (oldParentHdr && refsParent && oldParent != newHdrKey) {
            // Example: C hangs from A, and B arrives with A in its references. B gets A as its
            // parent here, and C is hung from B below.
            if (parentKeyNeedsSetting) child->SetThreadParent(oldParent);
            parentKeyNeedsSetting = false;
          } else if (curKey == m_threadRootKey) {
            // The child was the root and its old parent does not fit above the new message, so the
            // new message takes row 0 and becomes the root.
            m_mdbTable->MoveRow(db->GetEnv(), hdrRow, -1, 0, &actual);
            SetThreadRootKey(newHdrKey);
            child->SetThreadParent(nsMsgKey_None);
            parentKeyNeedsSetting = false;
          }
        }
        curHdr->SetThreadParent(newHdrKey);
        // Announced with the parent read before the change, since the header now returns the new
        // one.
        if (aAnnouncer) aAnnouncer->NotifyParentChangedAll(curKey, oldParent, newHdrKey, nullptr);
      } else if (!hdrMoved && i >= 1 && insertPos < 0) {
        uint32_t curDate = 0;
        curHdr->GetDateInSeconds(&curDate);
        // Remembers the first later child, starting at position 1 because position 0 is left to
        // the root. With dates 10, 20 and 40, a message dated 30 gets position 2.
        if (curDate > msgDate) insertPos = mdb_pos(i);
      }
    }
  }

  // No reference or reply has placed the message and its subject has no reply mark, so it may be
  // the start of the conversation that arrived late.
  if (numChildren > 0 && !(newHdrFlags & nsMsgMessageFlags::HasRe) && !aInReplyTo && parentKeyNeedsSetting) {
    nsCOMPtr<nsIMsgDBHdr> topLevel;
    int32_t rootIndex = 0;
    GetRootHdr(&rootIndex, getter_AddRefs(topLevel));
    if (topLevel && topLevel != aChild) {
      uint32_t topDate = 0;
      topLevel->GetDateInSeconds(&topDate);
      // With a root dated 50 and a new message dated 30, the new one becomes the root.
      if (topDate > msgDate) {
        RerootThread(aChild, topLevel, aAnnouncer);
        hdrMoved = true;
        parentKeyNeedsSetting = false;
      }
    }
  }
  if (numChildren > 0 && parentKeyNeedsSetting) {
    nsMsgKey rootKey = m_threadRootKey;
    // The fallback is to hang from the root. The comparison keeps a message that is itself the
    // root from becoming its own parent.
    child->SetThreadParent(rootKey == newHdrKey ? nsMsgKey_None : rootKey);
  }
  if (!hdrMoved && insertPos >= 0) {
    mdb_pos actual = 0;
    m_mdbTable->MoveRow(db->GetEnv(), hdrRow, -1, insertPos, &actual);
  }
  GetFlags(&threadFlags);
  PRBool ignored = false;
  if (!(threadFlags & nsMsgMessageFlags::Ignored)) child->GetIsIgnored(&ignored);
  // Done last, when the message is in the table and its unread state has been counted.
  if ((threadFlags & nsMsgMessageFlags::Ignored) || ignored) db->MarkHdrRead(aChild, true, nullptr);
  return NS_OK;
}

nsresult nsMsgThread::RerootThread(nsIMsgDBHdr* aNewParent, nsIMsgDBHdr* aOldRoot,
                                   nsIDBChangeAnnouncer* aAnnouncer) {
  // Puts the new root in row 0 and hangs the old root from it. The new root's row must already be
  // in the table, or the last step would take the old root's new parent for a missing one.
  nsMsgDatabase* db = m_mdbDB;
  nsMsgHdr* newParent = nsMsgHdr::FromMsgDBHdr(aNewParent);
  if (!newParent) return NS_ERROR_INVALID_ARG;
  nsMsgKey newKey, oldRootKey;
  aNewParent->GetMessageKey(&newKey);
  aOldRoot->GetMessageKey(&oldRootKey);
  nsIMdbRow* row = newParent->GetMDBRow();
  mdb_pos actual = 0;
  if (row) m_mdbTable->MoveRow(db->GetEnv(), row, -1, 0, &actual);
  nsMsgKey oldRootParent;
  aOldRoot->GetThreadParent(&oldRootParent);
  aOldRoot->SetThreadParent(newKey);
  if (aAnnouncer) aAnnouncer->NotifyParentChangedAll(oldRootKey, oldRootParent, newKey, nullptr);
  SetThreadRootKey(newKey);
  aNewParent->SetThreadParent(nsMsgKey_None);
  return ReparentNonReferenceChildrenOf(aNewParent, newKey, aAnnouncer);
}

// Children whose parent is missing from the thread hang from the root.
nsresult nsMsgThread::ReparentNonReferenceChildrenOf(nsIMsgDBHdr* aTopLevelHdr, nsMsgKey aNewParentKey,
                                                     nsIDBChangeAnnouncer* aAnnouncer) {
  uint32_t numChildren = m_numChildren;
  for (uint32_t i = 0; i < numChildren; i++) {
    nsCOMPtr<nsIMsgDBHdr> curHdr;
    GetChildHdrAt(int32_t(i), getter_AddRefs(curHdr));
    // The top message has no parent by design; without this test it would become its own parent.
    if (!curHdr || curHdr == aTopLevelHdr) continue;
    nsMsgKey parent, key;
    curHdr->GetThreadParent(&parent);
    curHdr->GetMessageKey(&key);
    bool parentInThread = false;
    // A message that names itself as parent is treated like one without a parent.
    if (parent != nsMsgKey_None && parent != key) {
      mdbOid oid{m_mdbDB->Tokens().hdrRowScope, parent};
      mdb_bool has = false;
      // Example with root 1: message 2 names the absent 9 and moves to 1, while message 3 names 2
      // and stays where it is.
      m_mdbTable->HasOid(m_mdbDB->GetEnv(), &oid, &has);
      parentInThread = has;
    }
    if (!parentInThread) {
      curHdr->SetThreadParent(aNewParentKey);
      if (aAnnouncer) aAnnouncer->NotifyParentChangedAll(key, parent, aNewParentKey, nullptr);
    }
  }
  return NS_OK;
}

nsresult nsMsgThread::ReparentChildrenOf(nsMsgKey aOldParent, nsMsgKey aNewParent,
                                         nsIDBChangeAnnouncer* aAnnouncer) {
  uint32_t numChildren = m_numChildren;
  // With no new parent to offer, the first direct child takes over as root and its siblings hang
  // from it. Removing root 5 with children 6, 7 and 8 leaves 6 without a parent, and 7 and 8 below
  // 6. Deeper descendants keep their parents.
  nsMsgKey firstPromoted = nsMsgKey_None;
  for (uint32_t i = 0; i < numChildren; i++) {
    nsCOMPtr<nsIMsgDBHdr> curHdr;
    GetChildHdrAt(int32_t(i), getter_AddRefs(curHdr));
    if (!curHdr) continue;
    nsMsgKey parent, key;
    curHdr->GetThreadParent(&parent);
    curHdr->GetMessageKey(&key);
    if (parent != aOldParent || key == aOldParent) continue;
    nsMsgKey target = aNewParent;
    if (aNewParent == nsMsgKey_None) {
      if (firstPromoted == nsMsgKey_None) {
        firstPromoted = key;
        SetThreadRootKey(key);
      } else {
        target = firstPromoted;
      }
    }
    curHdr->SetThreadParent(target);
    if (aAnnouncer) aAnnouncer->NotifyParentChangedAll(key, aOldParent, target, nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgThread::RemoveChildHdr(nsIMsgDBHdr* aChild, nsIDBChangeAnnouncer* aAnnouncer) {
  if (!aChild) return NS_ERROR_NULL_POINTER;
  nsMsgHdr* child = nsMsgHdr::FromMsgDBHdr(aChild);
  if (!child) return NS_ERROR_INVALID_ARG;
  nsMsgKey key, parent;
  aChild->GetMessageKey(&key);
  aChild->GetThreadParent(&parent);
  uint32_t flags = child->GetRawFlags();
  // Runs while the row and the counter are still in place, because the loop inside goes by
  // m_numChildren.
  ReparentChildrenOf(key, parent, aAnnouncer);
  // If a child was promoted, the root key has already changed. If it still names the removed
  // message, there was no successor and the key is cleared.
  if (key == m_threadRootKey && parent == nsMsgKey_None && m_threadRootKey == key) SetThreadRootKey(nsMsgKey_None);
  uint32_t date = 0;
  aChild->GetDateInSeconds(&date);
  // Zero makes GetNewestMsgDate look through the remaining children the next time it is asked.
  if (date == m_newestMsgDate) SetNewestMsgDate(0);
  if (!(flags & nsMsgMessageFlags::Read)) ChangeUnreadChildCount(-1);
  // Must come before RemoveChild, which takes a counter of 0 as the sign to cut the thread row.
  ChangeChildCount(-1);
  nsresult rv = RemoveChild(key);
  AssertCounts();
  return rv;
}

// Changes just the thread's counter and does not look at any message, so it must be called once
// for each real change of state.
NS_IMETHODIMP nsMsgThread::MarkChildRead(PRBool aRead) { return ChangeUnreadChildCount(aRead ? -1 : 1); }

NS_IMETHODIMP nsMsgThread::GetRootHdr(int32_t* aResultIndex, nsIMsgDBHdr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbDB || !m_mdbTable) return NS_ERROR_NULL_POINTER;
  if (m_threadRootKey != nsMsgKey_None) {
    int32_t index = -1;
    nsresult rv = GetChildHdrForKey(m_threadRootKey, aResult, &index);
    if (NS_SUCCEEDED(rv) && *aResult) {
      nsMsgKey threadId;
      (*aResult)->GetThreadId(&threadId);
      if (threadId != m_threadKey) {
        // A row left here by a header that moved to another thread.
        uint32_t size = 0;
        (*aResult)->GetMessageSize(&size);
        // The stray row is cut only if the header has no size; in either case the caller gets an
        // error.
        if (!size) {
          mdbOid oid{m_mdbDB->Tokens().hdrRowScope, m_threadRootKey};
          m_mdbTable->CutOid(m_mdbDB->GetEnv(), &oid);
        }
        // Gives back the reference and sets the pointer to null, so the error comes with an empty
        // result.
        NS_RELEASE(*aResult);
        return NS_ERROR_UNEXPECTED;
      }
      if (aResultIndex) *aResultIndex = index;
      return NS_OK;
    }
  }
  // The root key is unset or its header can't be loaded: the first child without a parent becomes
  // the root, and its key is stored for the next call.
  uint32_t numChildren = m_numChildren;
  for (uint32_t i = 0; i < numChildren; i++) {
    nsCOMPtr<nsIMsgDBHdr> curHdr;
    GetChildHdrAt(int32_t(i), getter_AddRefs(curHdr));
    if (!curHdr) continue;
    nsMsgKey parent;
    curHdr->GetThreadParent(&parent);
    if (parent == nsMsgKey_None) {
      nsMsgKey key;
      curHdr->GetMessageKey(&key);
      SetThreadRootKey(key);
      if (aResultIndex) *aResultIndex = int32_t(i);
      // The database is passed as the announcer, so messages moved below the new root are
      // announced even though the caller only asked for the root.
      ReparentNonReferenceChildrenOf(curHdr, key, m_mdbDB);
      curHdr.forget(aResult);
      return NS_OK;
    }
  }
  // No child is free of a parent, so the first row stands in without being stored as root. An
  // empty thread gives NS_OK and null.
  if (aResultIndex) *aResultIndex = 0;
  return GetChildHdrAt(0, aResult);
}

NS_IMETHODIMP nsMsgThread::GetFirstUnreadChild(nsIMsgDBHdr** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!m_mdbDB) return NS_ERROR_NULL_POINTER;
  uint32_t numChildren = m_numChildren;
  // Looks for the unread message closest to the top. If 8 hangs from 5 and 5 from 2, and both 8
  // and 5 are unread, 5 wins with one ancestor against two.
  uint32_t fewestAncestors = UINT32_MAX;
  nsCOMPtr<nsIMsgDBHdr> best;
  for (uint32_t i = 0; i < numChildren; i++) {
    nsCOMPtr<nsIMsgDBHdr> child;
    GetChildHdrAt(int32_t(i), getter_AddRefs(child));
    if (!child) continue;
    nsMsgKey key;
    child->GetMessageKey(&key);
    // Starts as true, so a message whose state is not filled in is passed over.
    PRBool isRead = true;
    m_mdbDB->IsRead(key, &isRead);
    if (isRead) continue;
    nsMsgKey parent;
    child->GetThreadParent(&parent);
    if (parent == nsMsgKey_None) {
      child.forget(aResult);
      return NS_OK;
    }
    uint32_t ancestors = 0;
    nsMsgKey current = parent;
    // The bound on ancestors ends the climb if the parents form a loop.
    while (current != nsMsgKey_None && ancestors <= numChildren) {
      ancestors++;
      nsCOMPtr<nsIMsgDBHdr> up;
      GetChild(current, getter_AddRefs(up));
      if (!up) break;
      nsMsgKey next;
      up->GetThreadParent(&next);
      current = next;
    }
    // The strict comparison keeps the earlier row when two are equally deep.
    if (ancestors < fewestAncestors) {
      fewestAncestors = ancestors;
      best = child;
    }
  }
  // With nothing unread, the result is null and the call still succeeds.
  best.forget(aResult);
  return NS_OK;
}

// Hands out the messages of a thread: from the root, or the children of
// one parent.
class nsMsgThreadEnumerator final : public nsISimpleEnumerator {
 public:
  nsMsgThreadEnumerator(nsMsgThread* aThread, nsMsgKey aParent) : mThread(aThread) {
    // The list is gathered in full here, so later changes to the thread do not alter what is
    // handed out. nsMsgKey_None asks for the whole thread with the root first; another key asks
    // for that message's direct children in table order.
    if (aParent == nsMsgKey_None) {
      nsCOMPtr<nsIMsgDBHdr> root;
      int32_t index = 0;
      aThread->GetRootHdr(&index, getter_AddRefs(root));
      nsMsgKey rootKey = nsMsgKey_None;
      if (root) {
        root->GetMessageKey(&rootKey);
        mItems.push_back(root);
      }
      uint32_t n = 0;
      aThread->GetNumChildren(&n);
      for (uint32_t i = 0; i < n; i++) {
        nsCOMPtr<nsIMsgDBHdr> child;
        aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
        if (!child) continue;
        nsMsgKey key;
        child->GetMessageKey(&key);
        // The root is already at the front and must not be listed twice.
        if (key != rootKey) mItems.push_back(child);
      }
    } else {
      uint32_t n = 0;
      aThread->GetNumChildren(&n);
      for (uint32_t i = 0; i < n; i++) {
        nsCOMPtr<nsIMsgDBHdr> child;
        aThread->GetChildHdrAt(int32_t(i), getter_AddRefs(child));
        if (!child) continue;
        nsMsgKey parent, key;
        child->GetThreadParent(&parent);
        child->GetMessageKey(&key);
        // The second test keeps a message that names itself as parent out of its own children.
        if (parent == aParent && key != aParent) mItems.push_back(child);
      }
    }
  }
  NS_DECL_ISUPPORTS
  NS_IMETHOD HasMoreElements(PRBool* aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = mNext < mItems.size();
    return NS_OK;
  }
  NS_IMETHOD GetNext(nsISupports** aResult) override {
    if (!aResult) return NS_ERROR_NULL_POINTER;
    *aResult = nullptr;
    if (mNext >= mItems.size()) return NS_ERROR_FAILURE;
    // The caller receives its own reference and must release it.
    NS_ADDREF(*aResult = mItems[mNext++]);
    return NS_OK;
  }

 private:
  ~nsMsgThreadEnumerator() = default;
  // Keeps the thread alive as long as the enumerator.
  nsCOMPtr<nsIMsgThread> mThread;
  std::vector<nsCOMPtr<nsIMsgDBHdr>> mItems;
  size_t mNext = 0;
};
NS_IMPL_ISUPPORTS(nsMsgThreadEnumerator, nsISimpleEnumerator)

NS_IMETHODIMP nsMsgThread::EnumerateMessages(nsMsgKey aParent, nsISimpleEnumerator** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  NS_ADDREF(*aResult = new nsMsgThreadEnumerator(this, aParent));
  return NS_OK;
}
