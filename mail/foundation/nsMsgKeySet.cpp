/*
 * Holds a set of non-negative numbers as a sorted int32_t array in which a run takes two slots,
 * its negated length and then its start, while a lone number takes one. Text such as "1-5,9" is
 * parsed into that array, edited by adding, removing and trimming, then written back as text or
 * expanded into keys. Lookups go through FindEntryAtOrAfter, which shares a cached position
 * between calls. That position holds only while the entries stay put, so code that moves or alters
 * them has to set m_cached_value back to -1.
 */
#include "nsMsgKeySet.h"

#include <climits>
#include <cstring>
#include <new>
#include <string>
#include "nsError.h"
#include "nsMemory.h"

namespace {

// Counted in int32_t slots, not entries: ten slots hold ten singles or five ranges.
const int32_t kInitialCapacity = 10;

inline bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Reads digits at *aCur; values past INT32_MAX are clamped, never wrapped.
int32_t ReadClampedNumber(const char*& aCur) {
  int64_t n = 0;
  while (IsDigit(*aCur)) {
    // Once n has passed INT32_MAX no more digits are added, so the 64-bit value cannot overflow,
    // but the loop still consumes them so that parsing resumes after the whole number.
    if (n <= INT32_MAX) n = n * 10 + (*aCur - '0');
    aCur++;
  }
  return n > INT32_MAX ? INT32_MAX : int32_t(n);
}

// One decoded entry: the numbers aStart..aEnd taking aWidth slots.
struct Entry {
  int32_t start;
  int32_t end;
  int32_t width;
};

// aIndex must be the first slot of an entry. The slots {-4, 3} decode to start 3, end 3 - (-4) =
// 7, width 2; a plain 9 decodes to 9..9, width 1.
inline Entry EntryAt(const int32_t* aData, int32_t aIndex) {
  int32_t v = aData[aIndex];
  if (v < 0) {
    int32_t s = aData[aIndex + 1];
    return {s, int32_t(int64_t(s) - int64_t(v)), 2};
  }
  return {v, v, 1};
}

// The slot where the entry holding slot aIndex begins: a range start S
// sits right behind its (negative) length marker.
inline int32_t EntryStartAt(const int32_t* aData, int32_t aIndex) {
  return (aIndex > 0 && aData[aIndex - 1] < 0) ? aIndex - 1 : aIndex;
}

// Writes aStart..aEnd at aOut; returns the slots used.
inline int32_t WriteEntry(int32_t* aOut, int32_t aStart, int32_t aEnd) {
  // A length of zero has no negative form, so a single number must be stored plain. Otherwise 3..7
  // becomes {-4, 3}, and aOut needs room for two slots.
  if (aStart == aEnd) {
    aOut[0] = aStart;
    return 1;
  }
  aOut[0] = -(aEnd - aStart);
  aOut[1] = aStart;
  return 2;
}

}  // namespace

// A cached value of -1 means no lookup position is remembered. The array itself is allocated in
// Create.
nsMsgKeySet::nsMsgKeySet()
    : m_data(nullptr), m_data_size(0), m_length(0), m_cached_value(-1), m_cached_value_index(0) {}

nsMsgKeySet::~nsMsgKeySet() { NS_Free(m_data); }

nsMsgKeySet* nsMsgKeySet::Create() {
  nsMsgKeySet* set = new (std::nothrow) nsMsgKeySet();
  if (!set) return nullptr;
  set->m_data = static_cast<int32_t*>(NS_Alloc(sizeof(int32_t) * kInitialCapacity));
  if (!set->m_data) {
    delete set;
    return nullptr;
  }
  set->m_data_size = kInitialCapacity;
  return set;
}

nsMsgKeySet* nsMsgKeySet::CreateFromString(const char* aText) {
  nsMsgKeySet* set = Create();
  if (set && aText) set->InitFromString(aText);
  return set;
}

bool nsMsgKeySet::Grow() {
  // Doubling a larger size would overflow int32_t. When the reallocation fails, the old array and
  // its size stay as they were.
  if (m_data_size > INT32_MAX / 2) return false;
  int32_t newSize = m_data_size ? m_data_size * 2 : kInitialCapacity;
  void* grown = NS_Realloc(m_data, sizeof(int32_t) * size_t(newSize));
  if (!grown) return false;
  m_data = static_cast<int32_t*>(grown);
  m_data_size = newSize;
  return true;
}

bool nsMsgKeySet::EnsureRoom(int32_t aEntries) {
  while (m_data_size - m_length < aEntries)
    if (!Grow()) return false;
  return true;
}

// Appends an entry parsed from text. Text from another program may repeat
// or reorder numbers; those go through AddRange so the array stays sorted.
bool nsMsgKeySet::AppendEntry(int32_t aStart, int32_t aEnd) {
  // Only a start at or below the current last member needs the merge. A number that merely touches
  // the last entry is appended as its own entry, so "1,2" stays 0..1 followed by 2 until Optimize
  // runs. The plain append relies on the caller having left two free slots.
  if (m_length > 0 && aStart <= GetLastMember()) return AddRange(aStart, aEnd) >= 0;
  m_length += WriteEntry(m_data + m_length, aStart, aEnd);
  return true;
}

bool nsMsgKeySet::InitFromString(const char* aText) {
  const char* cur = aText;
  while (IsSpace(*cur)) cur++;
  while (*cur) {
    // Makes room before each entry, as AppendEntry writes up to two slots without checking. If
    // growing fails, the set ends up empty with no array.
    if (m_data_size - m_length < 4 && !Grow()) {
      NS_Free(m_data);
      m_data = nullptr;
      m_data_size = m_length = 0;
      return false;
    }
    while (IsSpace(*cur)) cur++;
    // Parsing stops at the first thing that is not a number and keeps the entries read so far.
    if (!IsDigit(*cur)) break;
    int32_t a = ReadClampedNumber(cur);
    while (IsSpace(*cur)) cur++;
    int32_t b = a;
    if (*cur == '-') {
      cur++;
      while (IsSpace(*cur)) cur++;
      b = ReadClampedNumber(cur);
      while (IsSpace(*cur)) cur++;
      // A backwards or open range shrinks to its first number: "5-3" and "5-" both give 5.
      if (b < a) b = a;
    }
    // A start of 1 is stored as 0, so "1-5" becomes 0..5. Output and ToMsgKeyArray turn it round
    // by starting at 1 again.
    int32_t start = a == 1 ? 0 : a;
    if (!AppendEntry(start, b)) return false;
    while (*cur == ',' || IsSpace(*cur)) cur++;
  }
  m_cached_value = -1;
  return true;
}

// Index of the entry holding aNumber (*aMember true), else of the first
// entry starting above it (m_length when none). Binary search; entries
// are variable-width but each slot tells which entry it belongs to.
int32_t nsMsgKeySet::FindEntryAtOrAfter(int32_t aNumber, bool* aMember) {
  int32_t lo = 0;
  int32_t hi = m_length;
  // A caller stepping upwards through the numbers usually finds the answer
  // within a few entries of the last one.
  if (m_cached_value > 0 && m_cached_value < aNumber && m_cached_value_index < m_length) {
    lo = m_cached_value_index;
    for (int steps = 0; steps < 4 && lo < m_length; steps++) {
      Entry e = EntryAt(m_data, lo);
      if (aNumber < e.start) {
        *aMember = false;
        return lo;
      }
      if (aNumber <= e.end) {
        *aMember = true;
        return lo;
      }
      lo += e.width;
    }
  }
  while (lo < hi) {
    // The middle slot may be the second half of a range, so it is moved back to the entry's start.
    // For {-4, 3, 10} and 8, slot 1 moves to 0, 3..7 lies below, lo becomes 2, and 10 lies above,
    // so the answer is slot 2.
    int32_t mid = EntryStartAt(m_data, lo + (hi - lo) / 2);
    Entry e = EntryAt(m_data, mid);
    if (aNumber < e.start) {
      hi = mid;
    } else if (aNumber > e.end) {
      lo = mid + e.width;
    } else {
      *aMember = true;
      return mid;
    }
  }
  *aMember = false;
  return lo;
}

bool nsMsgKeySet::IsMember(int32_t aNumber) {
  if (aNumber < 0) return false;
  bool member;
  int32_t index = FindEntryAtOrAfter(aNumber, &member);
  // Remembered for misses too, since the index of the next higher entry is just as good a starting
  // point.
  m_cached_value = aNumber;
  m_cached_value_index = index;
  return member;
}

int32_t nsMsgKeySet::Add(int32_t aNumber) {
  // A negative number would be read back as a range marker. The result is 1 when added, 0 when
  // nothing changed, and a negative error code when memory runs out.
  if (aNumber < 0) return 0;
  bool member;
  int32_t index = FindEntryAtOrAfter(aNumber, &member);
  if (member) return 0;
  if (m_length + 1 >= m_data_size && !Grow()) return int32_t(NS_ERROR_OUT_OF_MEMORY);
  // The number goes in as a single of its own, right before the next higher entry. Optimize then
  // joins it to its neighbours: adding 8 to 3..7 gives {-4, 3, 8} and then {-5, 3}.
  memmove(m_data + index + 1, m_data + index, sizeof(int32_t) * size_t(m_length - index));
  m_data[index] = aNumber;
  m_length++;
  m_cached_value = -1;
  Optimize();
  return 1;
}

int32_t nsMsgKeySet::AddRange(int32_t aStart, int32_t aEnd) {
  if (aEnd < aStart || aStart < 0) return -1;
  if (aStart == aEnd) return Add(aStart);

  bool member;
  int32_t index = FindEntryAtOrAfter(aStart, &member);
  if (member) {
    Entry e = EntryAt(m_data, index);
    if (e.end >= aEnd) return 0;
  }

  // One new entry adds at most two slots, so the rebuilt array fits in the old size plus two. The
  // old array is untouched until the new one is complete.
  int32_t* newData = static_cast<int32_t*>(NS_Alloc(sizeof(int32_t) * size_t(m_data_size + 2)));
  if (!newData) return int32_t(NS_ERROR_OUT_OF_MEMORY);
  // 64-bit bounds keep the "+ 1" tests below from overflowing when an entry ends at INT32_MAX.
  int64_t mStart = aStart, mEnd = aEnd;
  int32_t in = 0, out = 0;
  bool written = false;
  while (in < m_length) {
    Entry e = EntryAt(m_data, in);
    if (int64_t(e.end) + 1 < mStart) {
      memcpy(newData + out, m_data + in, sizeof(int32_t) * size_t(e.width));
      // Entries that end with a gap before the new range are copied; those that overlap or touch
      // it are absorbed and widen it; the first one beyond it triggers the write. Adding 6..8 to
      // 3..5 and 9 absorbs both and leaves 3..9, stored as {-6, 3}.
      out += e.width;
    } else if (int64_t(e.start) - 1 <= mEnd) {
      if (e.start < mStart) mStart = e.start;
      if (e.end > mEnd) mEnd = e.end;
    } else {
      if (!written) {
        out += WriteEntry(newData + out, int32_t(mStart), int32_t(mEnd));
        written = true;
      }
      memcpy(newData + out, m_data + in, sizeof(int32_t) * size_t(e.width));
      out += e.width;
    }
    in += e.width;
  }
  if (!written) out += WriteEntry(newData + out, int32_t(mStart), int32_t(mEnd));

  NS_Free(m_data);
  m_data = newData;
  m_data_size += 2;
  m_length = out;
  m_cached_value = -1;
  return 1;
}

int32_t nsMsgKeySet::Remove(int32_t aNumber) {
  if (aNumber < 0) return 0;
  bool member;
  int32_t index = FindEntryAtOrAfter(aNumber, &member);
  if (!member) return 0;
  Entry e = EntryAt(m_data, index);
  m_cached_value = -1;

  if (e.width == 1) {
    memmove(m_data + index, m_data + index + 1, sizeof(int32_t) * size_t(m_length - index - 1));
    m_length--;
  } else if (e.end - e.start == 1) {
    // A range of two becomes the single that remains.
    m_data[index] = aNumber == e.start ? e.end : e.start;
    memmove(m_data + index + 1, m_data + index + 2, sizeof(int32_t) * size_t(m_length - index - 2));
    m_length--;
  } else if (aNumber == e.start) {
    // The range has at least three numbers here, so the marker stays negative. Removing 3 from
    // {-4, 3} gives {-3, 4}, which is 4..7.
    m_data[index]++;  // one shorter
    m_data[index + 1]++;
  } else if (aNumber == e.end) {
    m_data[index]++;
  } else {
    // Inner number: two pieces, needing up to two more slots.
    int32_t pieces[4];
    // Built aside because the pieces may need more slots than the range had. Taking 5 out of 3..7
    // gives {-1, 3, -1, 6}, two extra; taking 4 out of 3..5 gives {3, 5}, none extra.
    int32_t used = WriteEntry(pieces, e.start, aNumber - 1);
    used += WriteEntry(pieces + used, aNumber + 1, e.end);
    int32_t extra = used - 2;
    // Room is secured before anything moves, so running out of memory leaves the numbers in the
    // set unchanged.
    if (extra > 0 && !EnsureRoom(extra + 1)) return int32_t(NS_ERROR_OUT_OF_MEMORY);
    memmove(m_data + index + used, m_data + index + 2, sizeof(int32_t) * size_t(m_length - index - 2));
    memcpy(m_data + index, pieces, sizeof(int32_t) * size_t(used));
    m_length += extra;
  }
  Optimize();
  return 1;
}

int32_t nsMsgKeySet::Optimize() {
  // In place: a run never takes more slots than the entries it came from.
  int32_t in = 0, out = 0;
  bool haveRun = false;
  int64_t runStart = 0, runEnd = 0;
  auto flush = [&]() {
    // A run of two is written as two singles, which takes the same two slots as a marker and a
    // start.
    if (runEnd - runStart == 1) {
      m_data[out++] = int32_t(runStart);
      m_data[out++] = int32_t(runEnd);
    } else {
      out += WriteEntry(m_data + out, int32_t(runStart), int32_t(runEnd));
    }
  };
  while (in < m_length) {
    Entry e = EntryAt(m_data, in);
    in += e.width;
    // Entries that overlap or touch the run are folded into it. The current entry is decoded
    // before flush writes, so the write cannot destroy it.
    if (haveRun && e.start <= runEnd + 1) {
      if (e.end > runEnd) runEnd = e.end;
      continue;
    }
    if (haveRun) flush();
    runStart = e.start;
    runEnd = e.end;
    haveRun = true;
  }
  if (haveRun) flush();
  m_length = out;
  m_cached_value = -1;
  return 1;
}

int32_t nsMsgKeySet::GetFirstMember() {
  // An empty set gives 0, which is also the answer for a set that begins with 0.
  if (m_length == 0) return 0;
  return m_data[0] < 0 ? m_data[1] : m_data[0];
}

int32_t nsMsgKeySet::GetLastMember() {
  if (m_length == 0) return 0;
  if (m_length >= 2 && m_data[m_length - 2] < 0)
    return int32_t(int64_t(m_data[m_length - 1]) - m_data[m_length - 2]);
  return m_data[m_length - 1];
}

// Drops numbers above aNumber and never adds any. With 3..7 and 10, a new last member of 5 drops
// 10 and then shortens the range to {-2, 3}.
nsresult nsMsgKeySet::SetLastMember(int32_t aNumber) {
  m_cached_value = -1;
  while (m_length > 0) {
    int32_t last = EntryStartAt(m_data, m_length - 1);
    Entry e = EntryAt(m_data, last);
    if (e.end <= aNumber) break;
    if (e.start > aNumber) {
      m_length = last;
      continue;
    }
    if (e.start == aNumber) {
      m_data[last] = aNumber;
      // Only the range's start survives, so it moves into the marker's slot and the second slot is
      // given up.
      m_length = last + 1;
    } else {
      m_data[last] = -(aNumber - e.start);
    }
    break;
  }
  return NS_OK;
}

int32_t nsMsgKeySet::GetFirstNonMember() {
  // Walks the leading entries; also right for sets read from text that
  // were never optimised ("1,2" holds 0..1 and 2).
  int64_t candidate = 1;
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    if (e.end < candidate) continue;
    if (e.start > candidate) break;
    candidate = int64_t(e.end) + 1;
  }
  return candidate > INT32_MAX ? -1 : int32_t(candidate);
}

int32_t nsMsgKeySet::CountMissingInRange(int32_t aStart, int32_t aEnd) {
  if (aStart < 0 || aEnd < 0 || aEnd < aStart) return -1;
  // Starts from the size of the inclusive range and takes off each entry's overlap. For 5..10
  // against 3..7 that is 6 - 3 = 3.
  int64_t count = int64_t(aEnd) - aStart + 1;
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    int64_t lo = e.start > aStart ? e.start : aStart;
    int64_t hi = e.end < aEnd ? e.end : aEnd;
    if (lo <= hi) count -= hi - lo + 1;
    if (e.start > aEnd) break;
  }
  return count > INT32_MAX ? INT32_MAX : int32_t(count);
}

// Walks the gaps between entries, cut to aMin..aMax. With 3..7 and 10 in the set, 1..12 has the
// gaps 1..2, 8..9 and 11..12; the first or the last is reported. When nothing is missing the
// result is still 0 and both outputs stay 0.
int32_t nsMsgKeySet::MissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast, bool aWantLast) {
  if (!aFirst || !aLast) return -1;
  *aFirst = *aLast = 0;
  if (aMax < aMin || aMin <= 0) return -1;
  int64_t gapStart = 0;  // one past the previous entry's end
  bool found = false;
  int64_t bestFirst = 0, bestLast = 0;
  auto consider = [&](int64_t aFrom, int64_t aTo) {
    if (aFrom < aMin) aFrom = aMin;
    if (aTo > aMax) aTo = aMax;
    if (aFrom > aTo) return false;
    bestFirst = aFrom;
    bestLast = aTo;
    found = true;
    return true;
  };
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    if (consider(gapStart, int64_t(e.start) - 1) && !aWantLast) break;
    gapStart = int64_t(e.end) + 1;
    if (gapStart > aMax) break;
  }
  // The space after the last entry is a gap too, and the only one an empty set has.
  if ((!found || aWantLast) && gapStart <= aMax) consider(gapStart, aMax);
  if (found) {
    *aFirst = int32_t(bestFirst);
    *aLast = int32_t(bestLast);
  }
  return 0;
}

int32_t nsMsgKeySet::FirstMissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast) {
  return MissingRange(aMin, aMax, aFirst, aLast, false);
}

int32_t nsMsgKeySet::LastMissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast) {
  return MissingRange(aMin, aMax, aFirst, aLast, true);
}

nsresult nsMsgKeySet::ToMsgKeyArray(std::vector<nsMsgKey>& aKeys) {
  aKeys.clear();
  uint64_t total = 0;
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    // Key 0 is not handed out, so 0..5 counts as five keys and a lone 0 as none.
    total += uint64_t(int64_t(e.end) - (e.start == 0 ? 1 : e.start) + 1);
  }
  // The total is checked before anything is reserved, because two slots can stand for a huge
  // number of keys.
  if (total > kMaxExpandedKeys) return NS_ERROR_OUT_OF_MEMORY;
  aKeys.reserve(size_t(total));
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    // The 64-bit counter lets the loop end when a range reaches INT32_MAX.
    for (int64_t k = e.start == 0 ? 1 : e.start; k <= e.end; k++) aKeys.push_back(nsMsgKey(k));
  }
  return NS_OK;
}

nsresult nsMsgKeySet::Output(char** aText) {
  if (!aText) return NS_ERROR_INVALID_ARG;
  *aText = nullptr;
  std::string out;
  out.reserve(size_t(m_length) * 12 + 10);
  int64_t lastEnd = -1;
  char num[48];
  for (int32_t i = 0; i < m_length;) {
    Entry e = EntryAt(m_data, i);
    i += e.width;
    int64_t from = e.start == 0 ? 1 : e.start;
    int64_t to = e.end;
    // Skips numbers already written, so overlapping entries would not be printed twice.
    if (from <= lastEnd) from = lastEnd + 1;
    if (to < from) continue;
    if (from < to) {
      snprintf(num, sizeof num, "%lld-%lld,", (long long)from, (long long)to);
    } else {
      snprintf(num, sizeof num, "%lld,", (long long)from);
    }
    out += num;
    lastEnd = to;
  }
  // Removes the comma after the last entry. A set with nothing to print yields an allocated empty
  // string, not null.
  if (!out.empty()) out.pop_back();
  char* result = static_cast<char*>(NS_Alloc(out.size() + 1));
  if (!result) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(result, out.c_str(), out.size() + 1);
  *aText = result;
  return NS_OK;
}
