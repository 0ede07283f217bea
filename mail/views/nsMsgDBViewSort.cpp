// Sorting: one key per row (numbers, or collation keys packed into blocks),
// the platform's stable sort, the secondary sort from the sort-column
// list, and the insert position of a new header.
#include <algorithm>
#include <cstring>
#include <memory>

#include "nsIDBFolderInfo.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgFolder.h"
#include "nsIMsgThread.h"
#include "nsMemory.h"
#include "nsMsgDBView.h"
#include "nsMsgDBViewServices.h"
#include "nsQuickSort.h"

namespace {
// How a row is compared: not at all, by the number field, or by collation bytes. SortKeyKind picks
// the kind from the sort type, and a custom column is switched from text to number when its
// handler says it is not a string.
enum KeyKind { kNoKey = 0, kNumberKey = 1, kTextKey = 2 };
// Upper limit for one block of packed text keys, not for all of them together; SortRows starts
// another block when the current one is full.
constexpr uint32_t kMaxBlockBytes = 61440;
}  // namespace

// One element of the sort array. The sort moves elements around as raw bytes, so the struct must
// stay plain data with no owning members. The text pointers refer to memory held elsewhere, which
// has to outlive every comparison.
struct nsMsgDBView::SortKey {
  nsMsgKey key = nsMsgKey_None;
  uint32_t flags = 0;
  uint32_t number = 0;
  uint32_t length = 0;  // of a text key
  const uint8_t* text = nullptr;
  nsIMsgFolder* folder = nullptr;  // not owned; the view's folder or the row's
  // Index of the row before the sort, so that data kept in other per-row arrays can be matched to
  // the new order.
  uint32_t row = 0;
  // The secondary key, built with the primary one when the secondary sort
  // needs a header, so ties do not read headers again.
  uint32_t secNumber = 0;
  uint32_t secLength = 0;
  const uint8_t* secText = nullptr;
};

// Writes each column as two characters, the sort type as a character code and the order as a
// digit, so an order of 1 becomes '1'. MsgDecodeSortColumns reads this layout back, and the two
// must change together.
void MsgEncodeSortColumns(const std::vector<nsMsgSortColumn>& aColumns, nsAString& aText) {
  aText.Truncate();
  for (const auto& column : aColumns) {
    aText.Append(PRUnichar(column.sortType));
    aText.Append(PRUnichar('0' + column.sortOrder));
    if (column.sortType == nsMsgViewSortType::byCustom) {
      aText.Append(column.customId);
      // A custom id has no fixed length, so it needs an end mark before the next column's two
      // characters.
      aText.Append(PRUnichar('\r'));
    }
  }
}

void MsgDecodeSortColumns(const nsAString& aText, std::vector<nsMsgSortColumn>& aColumns) {
  aColumns.clear();
  size_t at = 0;
  // A column needs both of its characters, so a single one left at the end is ignored. Reading
  // stops after two columns, the same limit PushSortColumn keeps.
  while (at + 1 < aText.size() && aColumns.size() < 2) {
    nsMsgSortColumn column;
    column.sortType = nsMsgViewSortTypeValue(aText[at]);
    column.sortOrder = nsMsgViewSortOrderValue(aText[at + 1]) - '0';
    at += 2;
    if (column.sortType == nsMsgViewSortType::byCustom) {
      size_t end = aText.find(PRUnichar('\r'), at);
      // Without an end mark the id takes the rest of the text, and the loop then ends.
      if (end == nsString::npos) end = aText.size();
      column.customId = nsString(aText.substr(at, end - at));
      at = end < aText.size() ? end + 1 : end;
    }
    // Only type, order and custom id come back from the text; the column handler is not looked up
    // here.
    aColumns.push_back(column);
  }
}

// Gives the kind of key for a sort type and, for text, the number of bytes at which a key is cut.
// The length stays 0 for numbers, which keeps them out of the block size estimate. A thread sort
// succeeds with no key, while an unknown type is an error.
nsresult nsMsgDBView::SortKeyKind(nsMsgViewSortTypeValue aType, int* aKind, uint32_t* aMaxLen) {
  *aMaxLen = 0;
  switch (aType) {
    case nsMsgViewSortType::bySubject:
    case nsMsgViewSortType::byAuthor:
    case nsMsgViewSortType::byLocation:
    case nsMsgViewSortType::byTags:
    case nsMsgViewSortType::byAccount:
      *aKind = kTextKey;
      *aMaxLen = 160;
      return NS_OK;
    case nsMsgViewSortType::byRecipient:
      *aKind = kTextKey;
      *aMaxLen = 80;
      return NS_OK;
    case nsMsgViewSortType::byCustom:
      *aKind = kTextKey;  // refined per handler
      *aMaxLen = 80;
      return NS_OK;
    case nsMsgViewSortType::byThread:
      *aKind = kNoKey;
      return NS_OK;
    case nsMsgViewSortType::byDate:
    case nsMsgViewSortType::byId:
    case nsMsgViewSortType::byPriority:
    case nsMsgViewSortType::byStatus:
    case nsMsgViewSortType::bySize:
    case nsMsgViewSortType::byFlagged:
    case nsMsgViewSortType::byUnread:
    case nsMsgViewSortType::byJunkStatus:
    case nsMsgViewSortType::byAttachments:
    case nsMsgViewSortType::byReceived:
      *aKind = kNumberKey;
      return NS_OK;
    default:
      *aKind = kNoKey;
      return NS_ERROR_UNEXPECTED;
  }
}

namespace {

// A key's bytes, owned by whoever built it.
struct OwnedKey {
  uint8_t* bytes = nullptr;
  uint32_t length = 0;
  // Frees the bytes on every way out of a scope. A copy would free them a second time, so the
  // struct is passed by reference.
  ~OwnedKey() { NS_Free(bytes); }
};

// Date of the newest message in the header's thread, or 0 when there is no database or no thread
// is found.
uint32_t ThreadNewestDate(nsIMsgDatabase* aDb, nsIMsgDBHdr* aHdr) {
  nsCOMPtr<nsIMsgThread> thread;
  uint32_t date = 0;
  if (aDb && NS_SUCCEEDED(aDb->GetThreadContainingMsgHdr(aHdr, getter_AddRefs(thread))) && thread)
    thread->GetNewestMsgDate(&date);
  return date;
}

// Ranks a message for the status column, lowest first when ascending. New wins over everything
// else, so new and replied gives 0. Replied and forwarded together give 1, replied 2, forwarded 3,
// and the read flag counts only when neither is set.
uint32_t StatusOrder(uint32_t aFlags) {
  if (aFlags & nsMsgMessageFlags::New) return 0;
  switch (aFlags & (nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded)) {
    case nsMsgMessageFlags::Forwarded:
      return 3;
    case nsMsgMessageFlags::Replied | nsMsgMessageFlags::Forwarded:
      return 1;
    case nsMsgMessageFlags::Replied:
      return 2;
    default:
      return (aFlags & nsMsgMessageFlags::Read) ? 4 : 5;
  }
}

// "junkscore" as a number plus one; 0 without a score. Text that is not a
// number counts as 0 (so "abc" sorts with a score of 0).
uint32_t JunkOrder(nsIMsgDBHdr* aHdr) {
  char* score = nullptr;
  aHdr->GetStringProperty("junkscore", &score);
  uint32_t result = 0;
  if (score && *score) {
    uint32_t n = 0;
    // The bound on n stops the loop before 32 bits can overflow: the largest n that still takes a
    // digit is 99999999, which gives at most 999999999. A score of "50" returns 51, and "0"
    // returns 1, so it stays apart from a missing score.
    for (const char* p = score; *p >= '0' && *p <= '9' && n < 100000000; ++p) n = n * 10 + uint32_t(*p - '0');
    result = n + 1;
  }
  NS_Free(score);
  return result;
}

}  // namespace

// Fills the numeric part of a key and resets the text part. Text types also return NS_OK here with
// number 0; the caller then has to run MakeTextKey and set text and length itself. The flags and
// row fields are left to the caller.
nsresult nsMsgDBView::BuildSortKey(nsMsgViewSortTypeValue aType, nsIMsgDBHdr* aHdr, nsMsgKey aKey,
                                   nsIMsgFolder* aFolder, nsIMsgCustomColumnHandler* aHandler, SortKey& aOut) {
  aOut.key = aKey;
  aOut.folder = aFolder;
  aOut.number = 0;
  aOut.length = 0;
  aOut.text = nullptr;
  // Handled before the null check because the message key alone is enough; SortRows passes no
  // header for this type.
  if (aType == nsMsgViewSortType::byId) {
    aOut.number = aKey;
    return NS_OK;
  }
  if (!aHdr) return NS_ERROR_UNEXPECTED;
  uint32_t flags = 0;
  aHdr->GetFlags(&flags);
  switch (aType) {
    case nsMsgViewSortType::byDate:
      // In a threaded, ungrouped view a row sorts by the newest message of its thread, so a reply
      // with a later date moves the whole thread.
      if (ThreadedUngrouped()) aOut.number = ThreadNewestDate(mDatabase, aHdr);
      else aHdr->GetDateInSeconds(&aOut.number);
      return NS_OK;
    case nsMsgViewSortType::byReceived:
      if (ThreadedUngrouped()) {
        aOut.number = ThreadNewestDate(mDatabase, aHdr);
      } else {
        aHdr->GetUint32Property("dateReceived", &aOut.number);
        // A message with no stored received date, or a stored 0, falls back to its own date.
        if (!aOut.number) aHdr->GetDateInSeconds(&aOut.number);
      }
      return NS_OK;
    case nsMsgViewSortType::byPriority: {
      nsMsgPriorityValue priority = 0;
      aHdr->GetPriority(&priority);
      // Priority 1 is ranked like 4. The subtraction turns the scale round so that higher
      // priorities sort first when ascending: 6 gives 0, 4 and 1 give 2, and 0 gives 6.
      if (priority == 1) priority = 4;
      aOut.number = uint32_t(6 - priority);
      return NS_OK;
    }
    case nsMsgViewSortType::byStatus:
      aOut.number = StatusOrder(flags);
      return NS_OK;
    case nsMsgViewSortType::bySize:
      if (mShowSizeInLines) aHdr->GetLineCount(&aOut.number);
      else aHdr->GetMessageSize(&aOut.number);
      return NS_OK;
    case nsMsgViewSortType::byFlagged:
      // Flagged messages get the lower number and come first in ascending order; attachments below
      // work the same way. For unread it is the other way round, with read messages first.
      aOut.number = (flags & nsMsgMessageFlags::Marked) ? 0 : 1;
      return NS_OK;
    case nsMsgViewSortType::byUnread: {
      PRBool read = PR_FALSE;
      aHdr->GetIsRead(&read);
      aOut.number = read ? 0 : 1;
      return NS_OK;
    }
    case nsMsgViewSortType::byJunkStatus:
      aOut.number = JunkOrder(aHdr);
      return NS_OK;
    case nsMsgViewSortType::byAttachments:
      aOut.number = (flags & nsMsgMessageFlags::Attachment) ? 0 : 1;
      return NS_OK;
    case nsMsgViewSortType::byCustom:
      if (aHandler) {
        PRBool isString = PR_TRUE;
        aHandler->IsString(&isString);
        // A numeric custom column is finished here. A string column, or one without a handler,
        // goes on to the text key step.
        if (!isString) return aHandler->GetSortLongForRow(aHdr, &aOut.number);
      }
      break;
    default:
      break;
  }
  return NS_OK;  // text keys are made by MakeTextKey
}

namespace {

// Makes the collation key for a text type. The text for tags and accounts has to be prepared by
// the caller and passed in. Where a handler or database is missing, the result is NS_OK with null
// bytes, which the callers turn into a key of length 0.
nsresult MakeTextKey(nsMsgDBView* aView, nsIMsgDatabase* aDb, nsMsgViewSortTypeValue aType, nsIMsgDBHdr* aHdr,
                     nsIMsgFolder* aFolder, nsIMsgCustomColumnHandler* aHandler, const nsAString& aTagsOrAccount,
                     OwnedKey& aKey) {
  switch (aType) {
    case nsMsgViewSortType::bySubject:
      return aHdr->GetSubjectCollationKey(&aKey.bytes, &aKey.length);
    case nsMsgViewSortType::byAuthor:
      return aHdr->GetAuthorCollationKey(&aKey.bytes, &aKey.length);
    case nsMsgViewSortType::byRecipient:
      return aHdr->GetRecipientsCollationKey(&aKey.bytes, &aKey.length);
    case nsMsgViewSortType::byLocation: {
      nsString name;
      nsCOMPtr<nsIMsgDatabase> folderDb;
      if (aFolder) {
        aFolder->GetPrettiestName(name);
        aFolder->GetMsgDatabase(nullptr, getter_AddRefs(folderDb));
      }
      // The folder's own database makes the key when it can be had; otherwise the view's database
      // is used.
      nsIMsgDatabase* db = folderDb ? folderDb.get() : aDb;
      return db ? db->CreateCollationKey(name, &aKey.bytes, &aKey.length) : NS_OK;
    }
    case nsMsgViewSortType::byTags:
    case nsMsgViewSortType::byAccount:
      return aDb ? aDb->CreateCollationKey(aTagsOrAccount, &aKey.bytes, &aKey.length) : NS_OK;
    case nsMsgViewSortType::byCustom: {
      if (!aHandler || !aDb) return NS_OK;
      nsString text;
      aHandler->GetSortStringForRow(aHdr, text);
      return aDb->CreateCollationKey(text, &aKey.bytes, &aKey.length);
    }
    default:
      (void)aView;
      return NS_OK;
  }
}

}  // namespace

// What the comparison needs beside the two elements.
struct nsMsgViewSortContext {
  nsMsgDBView* view;
  nsIMsgDatabase* db;
  int kind;
  // Applies to the primary key only; the secondary sort has its own order in the view.
  nsMsgViewSortOrderValue order;
  int secKind = kNoKey;  // kNoKey: the secondary is compared from the headers
};

static int CompareNumbersOrText(const nsMsgDBView::SortKey& aA, const nsMsgDBView::SortKey& aB, int aKind,
                                nsIMsgDatabase* aDb) {
  // Compared rather than subtracted, because the difference of two unsigned values wraps: 1 minus
  // 4000000000 would come out as a positive number.
  if (aKind == kNumberKey) return aA.number < aB.number ? -1 : (aA.number > aB.number ? 1 : 0);
  if (aKind == kTextKey) {
    int32_t result = 0;
    // Collation keys are opaque bytes, so the database has to compare them. Without a database the
    // two count as equal.
    if (aDb) aDb->CompareCollationKeys(aA.text, aA.length, aB.text, aB.length, &result);
    return result;
  }
  return 0;
}

// Compares two rows by the secondary column straight from their headers, for ties where no
// secondary key was prepared. The secondary order is already applied to the result, so callers
// must not reverse it again.
int nsMsgDBView::CompareSecondary(nsMsgKey aA, nsIMsgFolder* aFolderA, nsMsgKey aB, nsIMsgFolder* aFolderB) {
  int kind = kNoKey;
  uint32_t maxLen = 0;
  if (NS_FAILED(SortKeyKind(mSecondarySort, &kind, &maxLen))) return 0;
  if (mSecondarySort == nsMsgViewSortType::byThread) return 0;
  nsIMsgCustomColumnHandler* handler = mSortColumns.size() > 1 ? mSortColumns[1].handler.get() : nullptr;
  if (mSecondarySort == nsMsgViewSortType::byCustom && handler) {
    PRBool isString = PR_TRUE;
    handler->IsString(&isString);
    if (!isString) kind = kNumberKey;
  }
  nsCOMPtr<nsIMsgDBHdr> hdrA, hdrB;
  // A message key is unique only inside its folder, so the row's folder is asked first and the
  // view's database is the fallback.
  if (aFolderA) aFolderA->GetMessageHeader(aA, getter_AddRefs(hdrA));
  if (aFolderB) aFolderB->GetMessageHeader(aB, getter_AddRefs(hdrB));
  if (!hdrA && mDatabase) mDatabase->GetMsgHdrForKey(aA, getter_AddRefs(hdrA));
  if (!hdrB && mDatabase) mDatabase->GetMsgHdrForKey(aB, getter_AddRefs(hdrB));
  // An id comparison needs only the keys. For other types a missing header makes the rows equal.
  if (mSecondarySort != nsMsgViewSortType::byId && (!hdrA || !hdrB)) return 0;
  SortKey ka, kb;
  BuildSortKey(mSecondarySort, hdrA, aA, aFolderA, handler, ka);
  BuildSortKey(mSecondarySort, hdrB, aB, aFolderB, handler, kb);
  OwnedKey ta, tb;
  if (kind == kTextKey) {
    nsString extraA, extraB;
    if (mSecondarySort == nsMsgViewSortType::byTags) {
      TagsText(hdrA, extraA);
      TagsText(hdrB, extraB);
    } else if (mSecondarySort == nsMsgViewSortType::byAccount) {
      AccountText(hdrA, extraA);
      AccountText(hdrB, extraB);
    }
    MakeTextKey(this, mDatabase, mSecondarySort, hdrA, aFolderA, handler, extraA, ta);
    MakeTextKey(this, mDatabase, mSecondarySort, hdrB, aFolderB, handler, extraB, tb);
    ka.text = ta.bytes;
    ka.length = ta.bytes ? ta.length : 0;
    kb.text = tb.bytes;
    kb.length = tb.bytes ? tb.length : 0;
  }
  int result = CompareNumbersOrText(ka, kb, kind, mDatabase);
  if (result == 0) result = aA < aB ? -1 : (aA > aB ? 1 : 0);  // ties inside the secondary sort: by key
  // The key tie-break is reversed too: with equal values and descending order, key 9 comes before
  // key 5.
  return mSecondarySortOrder == nsMsgViewSortOrder::descending ? -result : result;
}

// Callback for NS_QuickSort, also called directly by GetInsertPosition. It tries the primary key,
// then a prepared secondary key, then plain message keys for a secondary sort by id, and reads
// headers only as the last resort.
static int SortCompare(const void* aFirst, const void* aSecond, void* aData) {
  auto* ctx = static_cast<nsMsgViewSortContext*>(aData);
  const auto& a = *static_cast<const nsMsgDBView::SortKey*>(aFirst);
  const auto& b = *static_cast<const nsMsgDBView::SortKey*>(aSecond);
  int result = CompareNumbersOrText(a, b, ctx->kind, ctx->db);
  // Only a primary difference is turned by the primary order. The tie branches below return with
  // the secondary order applied, so a descending subject sort can still list equal subjects by
  // ascending date.
  if (result) return ctx->order == nsMsgViewSortOrder::ascending ? result : -result;
  nsMsgDBView* view = ctx->view;
  if (ctx->secKind != kNoKey) {
    // Copies with the secondary fields moved into the primary places, so that the same comparison
    // function serves both.
    nsMsgDBView::SortKey sa = a, sb = b;
    sa.number = a.secNumber;
    sa.text = a.secText;
    sa.length = a.secLength;
    sb.number = b.secNumber;
    sb.text = b.secText;
    sb.length = b.secLength;
    int sec = CompareNumbersOrText(sa, sb, ctx->secKind, ctx->db);
    if (sec == 0) sec = a.key < b.key ? -1 : (a.key > b.key ? 1 : 0);
    return view->SecondarySortOrder() == nsMsgViewSortOrder::descending ? -sec : sec;
  }
  if (view->SecondarySortType() == nsMsgViewSortType::byId) {
    int byKey = a.key < b.key ? -1 : (a.key > b.key ? 1 : 0);
    return view->SecondarySortOrder() == nsMsgViewSortOrder::descending ? -byKey : byKey;
  }
  return view->CompareSecondaryFor(a.key, a.folder, b.key, b.folder);
}

// Entry point for SortCompare, which is a plain function and not a member of the view.
int nsMsgDBView::CompareSecondaryFor(nsMsgKey aA, nsIMsgFolder* aFolderA, nsMsgKey aB, nsIMsgFolder* aFolderB) {
  return CompareSecondary(aA, aFolderA, aB, aFolderB);
}

// Puts a column at the front of the sort list and makes the former first one the secondary sort.
// Sorting by subject and then by author gives author, subject; size after that gives size, author.
// A sort by date or id first drops the earlier columns.
void nsMsgDBView::PushSortColumn(const nsMsgSortColumn& aColumn) {
  if (aColumn.sortType == nsMsgViewSortType::byDate || aColumn.sortType == nsMsgViewSortType::byId)
    mSortColumns.clear();
  // Removes an earlier entry for the same column, so it cannot be both primary and secondary.
  mSortColumns.erase(std::remove_if(mSortColumns.begin(), mSortColumns.end(),
                                    [&](const nsMsgSortColumn& c) { return c.SameAs(aColumn); }),
                     mSortColumns.end());
  mSortColumns.insert(mSortColumns.begin(), aColumn);
  if (mSortColumns.size() > 2) mSortColumns.resize(2);
  if (mSortColumns.size() == 2) {
    mSecondarySort = mSortColumns[1].sortType;
    mSecondarySortOrder = mSortColumns[1].sortOrder;
  }
}

// Stores the sort in the folder's database info. The type and order are parameters because
// SortRows calls this before it updates its own members, but the column list comes from
// mSortColumns, which must already be up to date. A folder whose info cannot be opened is skipped
// without an error.
nsresult nsMsgDBView::SaveSortInfo(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  if (!mViewFolder) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_FAILED(mViewFolder->GetDBFolderInfoAndDB(getter_AddRefs(info), getter_AddRefs(db))) || !info)
    return NS_OK;
  info->SetSortType(aSortType);
  info->SetSortOrder(aSortOrder);
  nsString columns;
  MsgEncodeSortColumns(mSortColumns, columns);
  info->SetProperty("sortColumns", columns);
  return NS_OK;
}

// Writes the view's current type, order and flags through the open database, unlike SaveSortInfo,
// which goes through the view folder. Having no database is not an error.
nsresult nsMsgDBView::PersistFolderInfo() {
  if (!mDatabase) return NS_OK;
  nsCOMPtr<nsIDBFolderInfo> info;
  if (NS_FAILED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) || !info) return NS_OK;
  info->SetSortType(mSortType);
  info->SetSortOrder(mSortOrder);
  info->SetViewFlags(mViewFlags);
  nsMsgViewTypeValue type = 0;
  if (NS_SUCCEEDED(GetViewType(&type))) info->SetViewType(type);
  return NS_OK;
}

// For lists without threads. Keys and flags are parallel arrays, so they must be reversed
// together.
void nsMsgDBView::ReverseRows() {
  std::reverse(mKeys.begin(), mKeys.end());
  std::reverse(mFlags.begin(), mFlags.end());
}

// Reverses the order of the threads but keeps the rows inside each one, so a root still precedes
// its replies. Keys 10 11 20 21 22 with levels 0 1 0 1 1 become 20 21 22 10 11.
void nsMsgDBView::ReverseThreads() {
  std::vector<nsMsgKey> keys;
  std::vector<uint32_t> flags;
  std::vector<uint8_t> levels;
  keys.reserve(mKeys.size());
  flags.reserve(mKeys.size());
  levels.reserve(mKeys.size());
  size_t end = mKeys.size();
  while (end > 0) {
    // Walks back from the thread's last row to its level 0 root; start to end is then one thread.
    size_t start = end - 1;
    while (start > 0 && mLevels[start] != 0) start--;
    keys.insert(keys.end(), mKeys.begin() + start, mKeys.begin() + end);
    flags.insert(flags.end(), mFlags.begin() + start, mFlags.begin() + end);
    levels.insert(levels.end(), mLevels.begin() + start, mLevels.begin() + end);
    end = start;
  }
  mKeys.swap(keys);
  mFlags.swap(flags);
  mLevels.swap(levels);
}

NS_IMETHODIMP nsMsgDBView::Sort(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  return SortRows(aSortType, aSortOrder);
}

nsresult nsMsgDBView::SortRows(nsMsgViewSortTypeValue aSortType, nsMsgViewSortOrderValue aSortOrder) {
  // Shortcut when only the direction changes. It is limited to fewer than two sort columns because
  // reversing the rows would also turn the secondary order, which must stay as it is. Custom sorts
  // always take the full path.
  if (aSortType == mSortType && mSortValid && aSortType != nsMsgViewSortType::byCustom && mSortColumns.size() < 2) {
    if (aSortOrder == mSortOrder) return NS_OK;
    if (!mSortColumns.empty()) mSortColumns[0].sortOrder = aSortOrder;
    SaveSortInfo(aSortType, aSortOrder);
    if (Threaded()) ReverseThreads();
    else ReverseRows();
    mSortOrder = aSortOrder;
    return NS_OK;
  }
  if (aSortType == nsMsgViewSortType::byThread) return NS_OK;
  if (aSortType != mSortType) {
    nsMsgSortColumn column;
    column.sortType = aSortType;
    column.sortOrder = aSortOrder;
    if (aSortType == nsMsgViewSortType::byCustom) {
      nsCOMPtr<nsIDBFolderInfo> info;
      // The id of the custom column is read from the folder info, so it has to be stored there
      // before the sort starts.
      if (mDatabase && NS_SUCCEEDED(mDatabase->GetDBFolderInfo(getter_AddRefs(info))) && info)
        info->GetProperty("customSortCol", column.customId);
      column.handler = HandlerFor(column.customId.get());
    }
    PushSortColumn(column);
  } else if (!mSortColumns.empty()) {
    mSortColumns[0].sortOrder = aSortOrder;
  }
  // Has to follow the column update above, since it saves the list as it stands now.
  SaveSortInfo(aSortType, aSortOrder);

  int kind = kNoKey;
  uint32_t maxLen = 0;
  nsresult rv = SortKeyKind(aSortType, &kind, &maxLen);
  if (NS_FAILED(rv)) return rv;
  nsIMsgCustomColumnHandler* handler =
      (aSortType == nsMsgViewSortType::byCustom && !mSortColumns.empty()) ? mSortColumns[0].handler.get() : nullptr;
  if (handler) {
    PRBool isString = PR_TRUE;
    handler->IsString(&isString);
    if (!isString) kind = kNumberKey;
  }

  // The secondary key kind, when it is built beside the primary one.
  int secKind = kNoKey;
  uint32_t secMaxLen = 0;
  nsIMsgCustomColumnHandler* secHandler = mSortColumns.size() > 1 ? mSortColumns[1].handler.get() : nullptr;
  // Secondary keys are prepared only when they need a header. A sort by id uses the message key
  // already in the element, and a secondary of the same type as the primary is left to
  // CompareSecondary.
  if (mSecondarySort != nsMsgViewSortType::byId && mSecondarySort != aSortType &&
      NS_SUCCEEDED(SortKeyKind(mSecondarySort, &secKind, &secMaxLen))) {
    if (mSecondarySort == nsMsgViewSortType::byCustom && secHandler) {
      PRBool isString = PR_TRUE;
      secHandler->IsString(&isString);
      if (!isString) secKind = kNumberKey;
    }
  } else {
    secKind = kNoKey;
  }
  size_t rows = mKeys.size();
  if (rows) {
    std::vector<SortKey> elements;
    // Holds the bytes the elements point to. Blocks are added and never resized, so earlier
    // pointers stay valid; the vector must live until the sorted elements are no longer used.
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    uint32_t blockUsed = 0, blockSize = 0;
    try {
      elements.resize(rows);
    } catch (const std::bad_alloc&) {
      return NS_ERROR_OUT_OF_MEMORY;
    }
    for (size_t i = 0; i < rows; i++) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      if (aSortType != nsMsgViewSortType::byId) {
        rv = GetMsgHdrForViewIndex(nsMsgViewIndex(i), getter_AddRefs(hdr));
        // Leaving here keeps the rows in their old order, because mKeys and mFlags are written
        // only after the sort.
        if (NS_FAILED(rv) || !hdr) return NS_ERROR_UNEXPECTED;
      }
      nsCOMPtr<nsIMsgFolder> folder;
      GetFolderForViewIndexInternal(nsMsgViewIndex(i), getter_AddRefs(folder));
      SortKey& element = elements[i];
      BuildSortKey(aSortType, hdr, mKeys[i], folder, handler, element);
      element.flags = mFlags[i];
      element.row = uint32_t(i);
      auto place = [&](const OwnedKey& aText, uint32_t aMax, const uint8_t** aAt, uint32_t* aLength) -> nsresult {
        uint32_t length = aText.bytes ? std::min(aText.length, aMax) : 0;  // keys are cut at the type's length
        // Rounds up to a multiple of 4, so each key starts on a 4-byte boundary: 5 bytes take 8,
        // and 160 stay 160.
        uint32_t padded = (length + 3) & ~3u;
        if (blocks.empty() || padded > blockSize - blockUsed) {
          // (longest key + 16) bytes for each row still to place, within one block's cap
          uint64_t want = uint64_t(maxLen + secMaxLen + 16) * (rows - i);
          // With a 160-byte primary key and a numeric secondary, 100 rows left ask for 176 * 100 =
          // 17600 bytes, while 1000 rows ask for 176000 and are cut to 61440. The second bound
          // makes sure the current key fits.
          blockSize = std::max<uint32_t>(uint32_t(std::min<uint64_t>(want, kMaxBlockBytes)), std::max(padded, 4u));
          uint8_t* block = new (std::nothrow) uint8_t[blockSize];
          if (!block) return NS_ERROR_OUT_OF_MEMORY;
          blocks.emplace_back(block);
          blockUsed = 0;
        }
        uint8_t* at = blocks.back().get() + blockUsed;
        // The bytes are copied because the OwnedKey they come from is freed at the end of its
        // scope.
        if (length) memcpy(at, aText.bytes, length);
        *aAt = at;
        *aLength = length;
        blockUsed += padded;
        return NS_OK;
      };
      if (secKind != kNoKey && hdr) {
        SortKey secondary;
        BuildSortKey(mSecondarySort, hdr, mKeys[i], folder, secHandler, secondary);
        element.secNumber = secondary.number;
        if (secKind == kTextKey) {
          nsString extra;
          if (mSecondarySort == nsMsgViewSortType::byTags) TagsText(hdr, extra);
          else if (mSecondarySort == nsMsgViewSortType::byAccount) AccountText(hdr, extra);
          OwnedKey text;
          MakeTextKey(this, mDatabase, mSecondarySort, hdr, folder, secHandler, extra, text);
          if (NS_FAILED(place(text, secMaxLen, &element.secText, &element.secLength))) return NS_ERROR_OUT_OF_MEMORY;
        }
      }
      // A number key is already complete after BuildSortKey.
      if (kind != kTextKey) continue;
      nsString extra;
      if (aSortType == nsMsgViewSortType::byTags) TagsText(hdr, extra);
      else if (aSortType == nsMsgViewSortType::byAccount) AccountText(hdr, extra);
      OwnedKey text;
      MakeTextKey(this, mDatabase, aSortType, hdr, folder, handler, extra, text);
      if (NS_FAILED(place(text, maxLen, &element.text, &element.length))) return NS_ERROR_OUT_OF_MEMORY;
    }
    nsCOMPtr<nsIMsgDatabase> db = mDatabase;
    // A view without a database of its own borrows the first row's for comparing collation keys.
    if (!db) GetDBForViewIndex(0, getter_AddRefs(db));
    if (db) {
      nsMsgViewSortContext ctx{this, db, kind, aSortOrder, secKind};
      NS_QuickSort(elements.data(), uint32_t(rows), sizeof(SortKey), SortCompare, &ctx);
    }
    // Only keys and flags are written back here; a view with further per-row arrays must reorder
    // them in OnSortedAuxiliary, or they no longer match the rows.
    for (size_t i = 0; i < rows; i++) {
      mKeys[i] = elements[i].key;
      mFlags[i] = elements[i].flags;
    }
    OnSortedAuxiliary(elements);
  }
  mSortType = aSortType;
  mSortOrder = aSortOrder;
  mSortValid = true;
  return NS_OK;
}

// Hook called with the elements in their new order; the base view has nothing more to rearrange.
void nsMsgDBView::OnSortedAuxiliary(const std::vector<SortKey>&) {}

// Lists the folder of each row in sorted order and takes a reference to each, since the elements
// hold plain pointers.
void nsMsgDBView::SortedFolders(const std::vector<SortKey>& aElements, std::vector<nsCOMPtr<nsIMsgFolder>>& aFolders) {
  aFolders.clear();
  aFolders.reserve(aElements.size());
  for (const SortKey& e : aElements) aFolders.emplace_back(e.folder);
}

// Finds the row where a new thread goes, looking at the message keys of root rows only, so a
// thread is never split. nsMsgViewIndex_None means after the last row.
nsMsgViewIndex nsMsgDBView::GetThreadInsertPosition(nsIMsgDBHdr* aHdr) {
  nsMsgKey key = nsMsgKey_None;
  aHdr->GetMessageKey(&key);
  size_t rows = mKeys.size();
  if (mSortOrder == nsMsgViewSortOrder::ascending) {
    for (size_t i = rows; i-- > 0;) {
      // Looks from the end for the last root whose key is not greater than the new one; the
      // position is the next root after it. With roots 10, 20 and 30, key 25 goes in front of 30.
      if (mLevels[i] != 0 || mKeys[i] > key) continue;
      for (size_t j = i + 1; j < rows; j++)
        if (mLevels[j] == 0) return nsMsgViewIndex(j);
      return nsMsgViewIndex_None;
    }
    // Every root has a greater key, so the new thread goes before the first one.
    for (size_t i = 0; i < rows; i++)
      if (mLevels[i] == 0) return nsMsgViewIndex(i);
    return nsMsgViewIndex_None;
  }
  for (size_t i = 0; i < rows; i++)
    if (mLevels[i] == 0 && mKeys[i] < key) return nsMsgViewIndex(i);
  return nsMsgViewIndex_None;
}

// Gives the position for a header: 0 in an empty list, a thread boundary in a threaded view,
// otherwise a binary search over the rows.
nsMsgViewIndex nsMsgDBView::FindHdr(nsIMsgDBHdr* aHdr) {
  if (mKeys.empty()) return 0;
  if (ThreadedUngrouped()) return GetThreadInsertPosition(aHdr);
  return GetInsertPosition(aHdr, mSortOrder, mSortType);
}

// Binary search with the same comparison the sort uses, so the rows must already be in this type
// and order. A type without a key puts the header at the end.
nsMsgViewIndex nsMsgDBView::GetInsertPosition(nsIMsgDBHdr* aHdr, nsMsgViewSortOrderValue aOrder,
                                              nsMsgViewSortTypeValue aType) {
  int kind = kNoKey;
  uint32_t maxLen = 0;
  if (NS_FAILED(SortKeyKind(aType, &kind, &maxLen)) || kind == kNoKey) return nsMsgViewIndex(mKeys.size());
  nsIMsgCustomColumnHandler* handler =
      (aType == nsMsgViewSortType::byCustom && !mSortColumns.empty()) ? mSortColumns[0].handler.get() : nullptr;
  if (handler) {
    PRBool isString = PR_TRUE;
    handler->IsString(&isString);
    if (!isString) kind = kNumberKey;
  }
  auto keyOf = [&](nsIMsgDBHdr* aH, nsMsgKey aKey, nsIMsgFolder* aFolder, SortKey& aOut, OwnedKey& aText) {
    BuildSortKey(aType, aH, aKey, aFolder, handler, aOut);
    if (kind == kTextKey) {
      nsString extra;
      if (aType == nsMsgViewSortType::byTags) TagsText(aH, extra);
      else if (aType == nsMsgViewSortType::byAccount) AccountText(aH, extra);
      MakeTextKey(this, mDatabase, aType, aH, aFolder, handler, extra, aText);
      aOut.text = aText.bytes;
      // Cut at the same length as in SortRows; a longer key could compare differently from the
      // order the rows were sorted in.
      aOut.length = aText.bytes ? std::min(aText.length, maxLen) : 0;
    }
  };
  nsMsgKey newKey = nsMsgKey_None;
  aHdr->GetMessageKey(&newKey);
  nsCOMPtr<nsIMsgFolder> newFolder;
  aHdr->GetFolder(getter_AddRefs(newFolder));
  if (!newFolder) newFolder = mFolder;
  SortKey newElement;
  // Must live as long as newElement, whose text points into it.
  OwnedKey newText;
  keyOf(aHdr, newKey, newFolder, newElement, newText);
  // The secondary kind keeps its default here, so a tie is settled from the message keys or the
  // headers.
  nsMsgViewSortContext ctx{this, mDatabase, kind, aOrder};
  nsMsgViewIndex low = 0, high = nsMsgViewIndex(mKeys.size());
  while (low < high) {
    // The range is never empty here, so subtracting 1 cannot go below zero. With 5 rows the first
    // probe is row 2, and with one row left it is that row.
    nsMsgViewIndex middle = (low + high - 1) / 2;
    nsCOMPtr<nsIMsgDatabase> db;
    GetDBForViewIndex(middle, getter_AddRefs(db));
    nsCOMPtr<nsIMsgDBHdr> hdr;
    if (db) db->GetMsgHdrForKey(mKeys[middle], getter_AddRefs(hdr));
    // Without a header the row cannot be compared, so the search ends with the upper bound found
    // so far.
    if (!hdr) break;
    nsCOMPtr<nsIMsgFolder> folder;
    GetFolderForViewIndexInternal(middle, getter_AddRefs(folder));
    SortKey element;
    OwnedKey text;
    keyOf(hdr, mKeys[middle], folder, element, text);
    int result = SortCompare(&newElement, &element, &ctx);
    // Keeps the position between low and high: rows before low sort ahead of the new header, and
    // rows from high on sort after it.
    if (result < 0) high = middle;
    else if (result > 0) low = middle + 1;
    else return middle;
  }
  return high;
}
