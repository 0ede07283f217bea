/*
 * Keeps two parallel tables, UIDs and message flags, indexed by zero-based message position, plus
 * a map from UID to a space-separated keyword list. Adding a pair fills a slot and grows the
 * tables when needed, expunging closes the gap, and lookups go either by position or by binary
 * search on the UID. A UID of 0 marks a slot inside the count whose message is not known yet.
 * Public methods take mLock, while helpers ending in Locked, and FitsOrder, expect the caller to
 * hold it already.
 */
#include "nsImapFlagAndUidState.h"

#include <algorithm>
#include <cstring>
#include <new>
#include "nsAutoLock.h"
#include "nsMemory.h"

NS_IMPL_THREADSAFE_ISUPPORTS(nsImapFlagAndUidState, nsIImapFlagAndUidState)

static constexpr int32_t kGrowStep = 100;

nsImapFlagAndUidState::nsImapFlagAndUidState(int32_t aCapacityHint, uint16_t aSupportedUserFlags)
    : mLock(nsAutoLock::NewLock("nsImapFlagAndUidState")), mSupportedUserFlags(aSupportedUserFlags) {
  // A hint of zero or less falls back to kGrowStep, so the tables start with at least one slot.
  mAllocated = aCapacityHint > 0 ? aCapacityHint : kGrowStep;
  mUids.assign(size_t(mAllocated), 0);
  mFlags.assign(size_t(mAllocated), 0);
}

// The new object gets its own lock and takes its supported flags from the argument, not from
// aOther. Holding aOther's lock keeps its count and tables consistent with each other during the
// copy.
nsImapFlagAndUidState::nsImapFlagAndUidState(const nsImapFlagAndUidState& aOther, uint16_t aSupportedUserFlags)
    : nsIImapFlagAndUidState(), mLock(nsAutoLock::NewLock("nsImapFlagAndUidState")),
      mSupportedUserFlags(aSupportedUserFlags) {
  nsAutoLock guard(aOther.mLock);
  mNumberOfMessages = aOther.mNumberOfMessages;
  mAllocated = aOther.mAllocated;
  mUids = aOther.mUids;
  mFlags = aOther.mFlags;
}

nsImapFlagAndUidState::~nsImapFlagAndUidState() { nsAutoLock::DestroyLock(mLock); }

NS_IMETHODIMP nsImapFlagAndUidState::GetNumberOfMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoLock guard(mLock);
  *aResult = mNumberOfMessages;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::GetNumberOfRecentMessages(int32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoLock guard(mLock);
  int32_t n = 0;
  for (int32_t i = 0; i < mNumberOfMessages; ++i) {
    if (mFlags[size_t(i)] & kImapMsgRecent) ++n;
  }
  *aResult = n;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::GetUidOfMessage(int32_t aIndex, uint32_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoLock guard(mLock);
  *aResult = (aIndex >= 0 && aIndex < mNumberOfMessages) ? mUids[size_t(aIndex)] : 0xFFFFFFFF;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::GetMessageFlags(int32_t aIndex, uint16_t* aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsAutoLock guard(mLock);
  *aResult = (aIndex >= 0 && aIndex < mNumberOfMessages) ? mFlags[size_t(aIndex)] : 0;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::SetMessageFlags(int32_t aIndex, uint16_t aFlags) {
  nsAutoLock guard(mLock);
  if (aIndex >= 0 && aIndex < mNumberOfMessages) mFlags[size_t(aIndex)] = aFlags;
  return NS_OK;
}

// Takes a one-based sequence number, unlike the zero-based indexes used elsewhere. Expunging 2
// from UIDs 10, 20, 30 leaves 10, 30, 0 and a count of 2.
NS_IMETHODIMP nsImapFlagAndUidState::ExpungeByIndex(uint32_t aMsgSeq) {
  nsAutoLock guard(mLock);
  if (aMsgSeq < 1 || aMsgSeq > uint32_t(mNumberOfMessages)) return NS_ERROR_ILLEGAL_VALUE;
  size_t at = aMsgSeq - 1;
  // Must run before the copy below overwrites this slot's flags.
  if (mFlags[at] & kImapMsgDeleted) --mNumberDeleted;
  std::copy(mUids.begin() + ptrdiff_t(at) + 1, mUids.begin() + mNumberOfMessages, mUids.begin() + ptrdiff_t(at));
  std::copy(mFlags.begin() + ptrdiff_t(at) + 1, mFlags.begin() + mNumberOfMessages, mFlags.begin() + ptrdiff_t(at));
  --mNumberOfMessages;
  // The shift leaves a stale duplicate of the last entry just past the new count; clearing it
  // makes the slot read as unknown if the count grows over it again.
  mUids[size_t(mNumberOfMessages)] = 0;
  mFlags[size_t(mNumberOfMessages)] = 0;
  return NS_OK;
}

// The UID table must stay ascending for the binary search: a UID has to
// lie strictly between its known neighbours.
bool nsImapFlagAndUidState::FitsOrder(uint32_t aUid, uint32_t aIndex) const {
  for (int64_t i = int64_t(aIndex) - 1; i >= 0 && i < mNumberOfMessages; --i) {
    // Empty slots say nothing about order, so the scan skips them and stops at the first known
    // UID.
    if (mUids[size_t(i)]) {
      if (mUids[size_t(i)] >= aUid) return false;
      break;
    }
  }
  for (int64_t i = int64_t(aIndex) + 1; i < mNumberOfMessages; ++i) {
    if (mUids[size_t(i)]) {
      if (mUids[size_t(i)] <= aUid) return false;
      break;
    }
  }
  return true;
}

NS_IMETHODIMP nsImapFlagAndUidState::AddUidFlagPair(uint32_t aUid, imapMessageFlagsType aFlags,
                                                    uint32_t aZeroBasedIndex) {
  nsAutoLock guard(mLock);
  return AddUidFlagPairLocked(aUid, aFlags, aZeroBasedIndex);
}

nsresult nsImapFlagAndUidState::AddUidFlagPairAndKeywords(uint32_t aUid, imapMessageFlagsType aFlags,
                                                          uint32_t aZeroBasedIndex,
                                                          const std::vector<std::string>& aKeywords) {
  // One lock spans both steps, so no other thread sees the new flags with the old keywords.
  nsAutoLock guard(mLock);
  nsresult rv = AddUidFlagPairLocked(aUid, aFlags, aZeroBasedIndex);
  if (NS_SUCCEEDED(rv)) ReplaceCustomFlagsLocked(aUid, aKeywords);
  return rv;
}

nsresult nsImapFlagAndUidState::AddUidFlagPairLocked(uint32_t aUid, imapMessageFlagsType aFlags,
                                                     uint32_t aZeroBasedIndex) {
  // This value is accepted but not stored; it is also what GetUidOfMessage returns for an index
  // out of range.
  if (aUid == 0xFFFFFFFF) return NS_OK;
  // The index limit is checked before the index is incremented or cast to a signed type below.
  if (aZeroBasedIndex > kMaxIndex || aUid == 0) return NS_ERROR_ILLEGAL_VALUE;
  if (!FitsOrder(aUid, aZeroBasedIndex)) return NS_ERROR_ILLEGAL_VALUE;
  // Grows as soon as the last slot is about to be used. With 100 slots, index 99 grows to 200, and
  // index 500 grows to 501.
  if (aZeroBasedIndex + 1 >= uint32_t(mAllocated)) {
    // At least up to the index, so a FETCH past the capacity never writes
    // past the table.
    uint64_t want = std::max<uint64_t>(uint64_t(mAllocated) + kGrowStep, uint64_t(aZeroBasedIndex) + 1);
    try {
      mUids.resize(size_t(want), 0);
      mFlags.resize(size_t(want), 0);
    } catch (const std::bad_alloc&) {
      return NS_ERROR_OUT_OF_MEMORY;
    }
    // Updated only after both resizes succeed, so a failed allocation never leaves mAllocated
    // larger than either table.
    mAllocated = int32_t(want);
  }
  if (int32_t(aZeroBasedIndex) >= mNumberOfMessages) mNumberOfMessages = int32_t(aZeroBasedIndex) + 1;
  // Read before the slot is overwritten, so that storing the same message twice changes
  // mNumberDeleted only when its deleted state changes.
  bool wasDeleted = mUids[aZeroBasedIndex] && (mFlags[aZeroBasedIndex] & kImapMsgDeleted);
  mUids[aZeroBasedIndex] = aUid;
  mFlags[aZeroBasedIndex] = aFlags;
  bool isDeleted = aFlags & kImapMsgDeleted;
  if (isDeleted && !wasDeleted) ++mNumberDeleted;
  if (!isDeleted && wasDeleted) --mNumberDeleted;
  return NS_OK;
}

// Matches whole words only: looking for "Foo" in "Foobar Foo" rejects position 0, because 'b'
// follows, and accepts position 7. aWord must not be empty, or the search position would not
// advance; both callers filter that out.
static bool HasWord(const std::string& aList, std::string_view aWord) {
  size_t from = 0;
  while ((from = aList.find(aWord, from)) != std::string::npos) {
    bool startOk = from == 0 || aList[from - 1] == ' ';
    size_t end = from + aWord.size();
    bool endOk = end == aList.size() || aList[end] == ' ';
    if (startOk && endOk) return true;
    from = end;
  }
  return false;
}

NS_IMETHODIMP nsImapFlagAndUidState::AddUidCustomFlagPair(uint32_t aUid, const char* aCustomFlag) {
  if (!aCustomFlag) return NS_ERROR_NULL_POINTER;
  std::string_view word(aCustomFlag);
  if (word.empty()) return NS_OK;
  nsAutoLock guard(mLock);
  std::string& list = mCustomFlags[aUid];
  if (HasWord(list, word)) return NS_OK;
  size_t add = word.size() + (list.empty() ? 0 : 1);
  // The first test keeps the unsigned subtraction from wrapping. The added size includes the
  // separating space when the list already has words.
  if (list.size() >= kMaxKeywordBytesPerUid || add > kMaxKeywordBytesPerUid - list.size()) {
    return NS_ERROR_ILLEGAL_VALUE;
  }
  if (!list.empty()) list += ' ';
  list.append(word);
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::GetCustomFlags(uint32_t aUid, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  nsAutoLock guard(mLock);
  auto it = mCustomFlags.find(aUid);
  // No keywords is a success with a null result. Otherwise the caller owns the copy and must
  // release it with NS_Free.
  if (it == mCustomFlags.end() || it->second.empty()) return NS_OK;
  char* copy = static_cast<char*>(NS_Alloc(it->second.size() + 1));
  if (!copy) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(copy, it->second.c_str(), it->second.size() + 1);
  *aResult = copy;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::Reset(PRBool aKeepCount) {
  nsAutoLock guard(mLock);
  // Keeping the count also keeps the UIDs and flags; the keywords are dropped either way. Clearing
  // zeroes the tables but leaves their capacity alone.
  if (!aKeepCount) {
    mNumberOfMessages = 0;
    mNumberDeleted = 0;
    std::fill(mUids.begin(), mUids.end(), 0);
    std::fill(mFlags.begin(), mFlags.end(), 0);
  }
  mCustomFlags.clear();
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::OrSupportedUserFlags(uint16_t aFlags) {
  nsAutoLock guard(mLock);
  mSupportedUserFlags |= aFlags;
  return NS_OK;
}

NS_IMETHODIMP nsImapFlagAndUidState::ClearCustomFlags(uint32_t aUid) {
  nsAutoLock guard(mLock);
  if (!mCustomFlags.empty()) mCustomFlags.erase(aUid);
  return NS_OK;
}

void nsImapFlagAndUidState::ReplaceCustomFlags(uint32_t aUid, const std::vector<std::string>& aKeywords) {
  nsAutoLock guard(mLock);
  ReplaceCustomFlagsLocked(aUid, aKeywords);
}

void nsImapFlagAndUidState::ReplaceCustomFlagsLocked(uint32_t aUid, const std::vector<std::string>& aKeywords) {
  // An empty list removes the map entry rather than storing an empty string.
  if (aKeywords.empty()) {
    if (!mCustomFlags.empty()) mCustomFlags.erase(aUid);
    return;
  }
  std::string& list = mCustomFlags[aUid];
  list.clear();
  for (const std::string& word : aKeywords) {
    if (word.empty() || HasWord(list, word)) continue;
    size_t add = word.size() + (list.empty() ? 0 : 1);
    // Reaching the limit ends the list silently: words already added stay and the rest are
    // dropped. The list never exceeds the limit here, so the subtraction cannot wrap.
    if (add > kMaxKeywordBytesPerUid - list.size()) break;
    if (!list.empty()) list += ' ';
    list += word;
  }
}

int32_t nsImapFlagAndUidState::GetNumberOfDeletedMessages() {
  nsAutoLock guard(mLock);
  return mNumberDeleted;
}

uint32_t nsImapFlagAndUidState::GetHighestNonDeletedUID() {
  nsAutoLock guard(mLock);
  // UIDs ascend with position, so the first match from the end is the highest. With 10, 20, 30 and
  // 30 deleted, the result is 20; 0 means there is none.
  for (int32_t i = mNumberOfMessages - 1; i >= 0; --i) {
    if (mUids[size_t(i)] && !(mFlags[size_t(i)] & kImapMsgDeleted)) return mUids[size_t(i)];
  }
  return 0;
}

bool nsImapFlagAndUidState::IsLastMessageUnseen() {
  nsAutoLock guard(mLock);
  if (mNumberOfMessages <= 0) return false;
  size_t last = size_t(mNumberOfMessages - 1);
  // A last message whose UID is still unknown counts as unseen, while a deleted one does not.
  return mUids[last] == 0 || !(mFlags[last] & (kImapMsgSeen | kImapMsgDeleted));
}

// Both output pointers must be valid, as they are written unchecked. A return of 0 can also be a
// found message without flags, so callers need aFoundIt to tell the cases apart.
imapMessageFlagsType nsImapFlagAndUidState::GetMessageFlagsFromUID(uint32_t aUid, bool* aFoundIt,
                                                                   int32_t* aIndex) {
  nsAutoLock guard(mLock);
  int32_t lo = 0, hi = mNumberOfMessages - 1, mid = 0;
  *aFoundIt = false;
  while (lo <= hi) {
    mid = lo + (hi - lo) / 2;
    uint32_t here = mUids[size_t(mid)];
    if (here == aUid) {
      *aFoundIt = true;
      *aIndex = mid;
      return mFlags[size_t(mid)];
    }
    if (here < aUid) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  *aIndex = std::max(0, lo);
  return 0;
}

uint16_t nsImapFlagAndUidState::GetSupportedUserFlags() {
  nsAutoLock guard(mLock);
  return mSupportedUserFlags;
}

int32_t nsImapFlagAndUidState::Capacity() {
  nsAutoLock guard(mLock);
  return mAllocated;
}

// Returns a copy, so the caller can use it after the lock is released.
std::string nsImapFlagAndUidState::KeywordsOf(uint32_t aUid) {
  nsAutoLock guard(mLock);
  auto it = mCustomFlags.find(aUid);
  return it == mCustomFlags.end() ? std::string() : it->second;
}
