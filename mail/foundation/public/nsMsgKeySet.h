// A sorted set of non-negative message or article numbers, kept as a
// compressed array of single numbers and ranges, with the newsrc text
// form "1-5,7,9-11". Main thread only (no locks).
//
// Encoding: an entry >= 0 is one number; a negative entry -L is always
// followed by a start S and means S..S+L. Entries ascend. A number or
// range starting at 1 in text is stored starting at 0, and 0 is written
// back as 1, so "1-5" holds 0..5 and IsMember(0) is true for it.
//
// Numbers are 31-bit: text numbers above 2147483647 are clamped to it,
// and negative arguments (including unsigned article numbers above
// 2^31-1 passed in) are never members and are never stored, so they
// cannot be mistaken for range markers.
//
// Results: 1 changed, 0 unchanged, negative for errors (-1 for bad
// arguments, NS_ERROR_OUT_OF_MEMORY as int32_t when memory runs out).
#pragma once

#include <cstdint>
#include <vector>
#include "MailNewsTypes.h"
#include "nscore.h"

class nsMsgKeySet {
 public:
  // Null when out of memory.
  static nsMsgKeySet* Create();
  static nsMsgKeySet* CreateFromString(const char* aText);
  ~nsMsgKeySet();

  nsMsgKeySet(const nsMsgKeySet&) = delete;
  nsMsgKeySet& operator=(const nsMsgKeySet&) = delete;

  int32_t Add(int32_t aNumber);
  int32_t AddRange(int32_t aStart, int32_t aEnd);
  int32_t Remove(int32_t aNumber);
  bool IsMember(int32_t aNumber);

  int32_t GetFirstMember();
  int32_t GetLastMember();
  // Removes every member above aNumber.
  nsresult SetLastMember(int32_t aNumber);
  // The smallest number >= 1 that is not in the set.
  int32_t GetFirstNonMember();

  // -1 for negative bounds or aEnd < aStart.
  int32_t CountMissingInRange(int32_t aStart, int32_t aEnd);
  // First (last) gap inside aMin..aMax, clipped; both 0 when none.
  // -1 for a null out, aMax < aMin or aMin <= 0 (outs 0).
  int32_t FirstMissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast);
  int32_t LastMissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast);

  // Every member ascending, 0 left out, ranges expanded. Fails with
  // NS_ERROR_OUT_OF_MEMORY (aKeys left empty) past kMaxExpandedKeys.
  nsresult ToMsgKeyArray(std::vector<nsMsgKey>& aKeys);
  static const uint32_t kMaxExpandedKeys = 1u << 26;

  // The text form, NS_Alloc'ed; the caller frees it with NS_Free.
  nsresult Output(char** aText);

  // Merges runs and adjacent ranges, then writes two-number ranges as two
  // singles. 1 done, 0 left unchanged (no room).
  int32_t Optimize();

  // Entries in use; for tests and statistics.
  int32_t EntryCount() const { return m_length; }

 private:
  nsMsgKeySet();
  bool InitFromString(const char* aText);
  bool Grow();
  bool EnsureRoom(int32_t aEntries);
  bool AppendEntry(int32_t aStart, int32_t aEnd);
  int32_t FindEntryAtOrAfter(int32_t aNumber, bool* aMember);
  int32_t MissingRange(int32_t aMin, int32_t aMax, int32_t* aFirst, int32_t* aLast, bool aWantLast);

  int32_t* m_data;
  int32_t m_data_size;  // capacity in entries
  int32_t m_length;
  int32_t m_cached_value;
  int32_t m_cached_value_index;
};
