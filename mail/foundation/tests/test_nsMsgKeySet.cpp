/*
 * Checks nsMsgKeySet, a set of message keys that is read from and written to text such as
 * 1-5,7,9-11. Most tests are tables: a row's text goes through Parse into a fresh set, an
 * operation runs, and Out turns the set back into text for comparison, so such a row also rests on
 * parsing and writing. Members asks the set key by key instead, which checks lookups without the
 * text. The last test applies the same random operations to a set and to a std::set model and
 * compares the two.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>
#include <set>
#include <string>
#include "nsMemory.h"
#include "nsError.h"
#include "nsMsgKeySet.h"

namespace {

// The caller owns the set that CreateFromString returns; the unique_ptr frees it at the end of
// each table row.
std::unique_ptr<nsMsgKeySet> Parse(const char* aText) {
  return std::unique_ptr<nsMsgKeySet>(nsMsgKeySet::CreateFromString(aText));
}

std::string Out(nsMsgKeySet& aSet) {
  char* text = nullptr;
  // EXPECT and not ASSERT, because gtest's fatal checks only compile in functions returning void.
  // A null text comes out as <null>, so it cannot pass for an empty set, which must write an empty
  // string.
  EXPECT_EQ(NS_OK, aSet.Output(&text));
  std::string s = text ? text : "<null>";
  NS_Free(text);
  return s;
}

// Every member 1..aMax, by asking the set.
std::set<int32_t> Members(nsMsgKeySet& aSet, int32_t aMax) {
  std::set<int32_t> m;
  // The count starts at 1 because a set read from text that begins with 1 answers yes for 0 too,
  // and the expected sets do not list 0.
  for (int32_t i = 1; i <= aMax; i++)
    if (aSet.IsMember(i)) m.insert(i);
  return m;
}

struct TextCase {
  const char* name;
  const char* in;
  const char* out;
};

TEST(MsgKeySet, ParsesAndWritesText) {
  // Bad text in these rows keeps what was read before it: 1-5x7 gives 1-5, and x1-5 gives an empty
  // set. Numbers above INT32_MAX are clamped to it, and 0 is dropped on writing, so 0-3 comes out
  // as 1-3. Overlapping pieces in the wrong order are merged (10-20,3,15-25 gives 3,10-25), but
  // ranges that only touch stay apart.
  const TextCase kCases[] = {
      {"ranges and singles", "1-5,7,9-11", "1-5,7,9-11"},
      {"empty", "", ""},
      {"only spaces", "   ", ""},
      {"single 1", "1", "1"},
      {"single 0 is not written", "0", ""},
      {"zero range", "0-3", "1-3"},
      {"spaces around", "  1 - 5 , 7 ,  9-11  ", "1-5,7,9-11"},
      {"garbage stops", "1-5x7", "1-5"},
      {"garbage first", "x1-5", ""},
      {"reversed range", "9-3", "9"},
      {"adjacent kept", "1-5,6-10", "1-5,6-10"},
      {"repeated comma", "1,,,3", "1,3"},
      {"huge clamped", "1-99999999999", "1-2147483647"},
      {"huge single clamped", "4294967296", "2147483647"},
      {"int32 max", "2147483647", "2147483647"},
      {"out of order merged", "10-20,3,15-25", "3,10-25"},
      {"duplicates", "5,5,5", "5"},
      {"two consecutive", "1,2", "1,2"},
      {"negative sign is garbage", "-5", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto set = Parse(c.in);
    // Fatal, since the next line dereferences the pointer.
    ASSERT_TRUE(set);
    EXPECT_EQ(c.out, Out(*set));
  }
}

// Expanding ranges to keys, joining a range by adding the key between,
// a reversed range to count, and cutting a set down at a last member.
TEST(MsgKeySet, ExpandJoinAndCutRanges) {
  auto set = Parse("1-5,7,9-11");
  // 0 is not in the text, yet a set that starts at 1 counts it as a member. The key array below
  // still begins at 1.
  EXPECT_TRUE(set->IsMember(0));
  std::vector<nsMsgKey> keys;
  ASSERT_EQ(NS_OK, set->ToMsgKeyArray(keys));
  EXPECT_EQ((std::vector<nsMsgKey>{1, 2, 3, 4, 5, 7, 9, 10, 11}), keys);

  auto s2 = Parse("1-5,7");
  // 6 closes the gap between 1-5 and 7, so everything becomes one range. EntryCount then gives 2
  // for seven keys: it counts stored numbers, not members.
  EXPECT_EQ(1, s2->Add(6));
  EXPECT_EQ("1-7", Out(*s2));
  EXPECT_EQ(2, s2->EntryCount());  // one range

  // -1 marks a bad request, so it cannot be confused with 0, which means that nothing is missing.
  EXPECT_EQ(-1, set->CountMissingInRange(5, 3));

  auto s3 = Parse("1-5");
  EXPECT_EQ(5, s3->GetLastMember());
  s3->SetLastMember(3);
  EXPECT_EQ("1-3", Out(*s3));

  auto s4 = Parse("5");
  s4->SetLastMember(0);
  EXPECT_EQ("", Out(*s4));
  EXPECT_EQ(0, s4->EntryCount());
}

TEST(MsgKeySet, TwoNumberRangeBecomesTwoSingles) {
  auto set = Parse("");
  EXPECT_EQ(1, set->AddRange(5, 6));
  EXPECT_EQ(2, set->EntryCount());
  // The entry count is 2 for one range and also for two singles, so it cannot tell them apart. The
  // text can: 5,6 means singles, where a range would be written 5-6.
  set->Optimize();
  EXPECT_EQ(2, set->EntryCount());
  EXPECT_TRUE(set->IsMember(5));
  EXPECT_TRUE(set->IsMember(6));
  EXPECT_EQ("5,6", Out(*set));
  // Both are singles now: removing one leaves the other alone.
  EXPECT_EQ(1, set->Remove(5));
  EXPECT_EQ("6", Out(*set));
}

TEST(MsgKeySet, AddAndRemove) {
  struct Case {
    const char* name;
    const char* start;
    char op;  // '+' add, '-' remove
    int32_t n;
    int32_t ret;
    const char* out;
  };
  // The result is 1 when the set changed and 0 when it did not; negative numbers are ignored with
  // 0. Removing 6 from 3-9 splits it into 3-5,7-9, while removing 4 leaves the lone 3 as a single:
  // 3,5-9. The rows at INT32_MAX matter because the next number does not fit in an int32_t.
  const Case kCases[] = {
      {"add to empty", "", '+', 4, 1, "4"},
      {"add member", "1-5", '+', 3, 0, "1-5"},
      {"add negative", "1-5", '+', -3, 0, "1-5"},
      {"add joins", "1-3,5-8", '+', 4, 1, "1-8"},
      {"add before", "5-8", '+', 2, 1, "2,5-8"},
      {"add after", "5-8", '+', 9, 1, "5-9"},
      {"add at max", "", '+', INT32_MAX, 1, "2147483647"},
      {"remove single", "3,5,7", '-', 5, 1, "3,7"},
      {"remove non-member", "3,5,7", '-', 4, 0, "3,5,7"},
      {"remove range start", "3-9", '-', 3, 1, "4-9"},
      {"remove range end", "3-9", '-', 9, 1, "3-8"},
      {"remove inner", "3-9", '-', 6, 1, "3-5,7-9"},
      {"remove inner near start", "3-9", '-', 4, 1, "3,5-9"},
      {"remove inner near end", "3-9", '-', 8, 1, "3-7,9"},
      {"remove of pair", "3-4", '-', 3, 1, "4"},
      {"remove negative", "3-4", '-', -1, 0, "3-4"},
      {"remove at max", "2147483640-2147483647", '-', INT32_MAX, 1, "2147483640-2147483646"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto set = Parse(c.start);
    EXPECT_EQ(c.ret, c.op == '+' ? set->Add(c.n) : set->Remove(c.n));
    EXPECT_EQ(c.out, Out(*set));
  }
}

TEST(MsgKeySet, AddRange) {
  struct Case {
    const char* name;
    const char* start;
    int32_t from, to, ret;
    const char* out;
  };
  // Here -1 means refused with the set untouched, 0 already covered, and 1 changed. Adding 4-10 to
  // 1-5,7,9-11,20 overlaps the first and third pieces and swallows the 7, giving 1-11,20. Unlike
  // parsing, AddRange also joins neighbours that only touch: 6-10 turns 1-5,11-12 into 1-12.
  const Case kCases[] = {
      {"reversed", "1-5", 9, 3, -1, "1-5"},
      {"negative start", "1-5", -4, 3, -1, "1-5"},
      {"equal ends", "1-5", 8, 8, 1, "1-5,8"},
      {"covered", "1-10", 3, 7, 0, "1-10"},
      {"into empty", "", 3, 7, 1, "3-7"},
      {"merges overlapping", "1-5,7,9-11,20", 4, 10, 1, "1-11,20"},
      {"merges adjacent", "1-5,11-12", 6, 10, 1, "1-12"},
      {"between", "1-2,20", 10, 12, 1, "1-2,10-12,20"},
      {"after", "1-2", 10, 12, 1, "1-2,10-12"},
      {"huge", "", 1, INT32_MAX, 1, "1-2147483647"},
      {"huge after max member", "2147483647", 5, INT32_MAX, 1, "5-2147483647"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto set = Parse(c.start);
    EXPECT_EQ(c.ret, set->AddRange(c.from, c.to));
    EXPECT_EQ(c.out, Out(*set));
  }
}

TEST(MsgKeySet, FirstAndLastMembers) {
  struct Case {
    const char* text;
    int32_t first, last, firstNon;
  };
  // A first member of 0 stands for an empty set as well as for one that starts at 0 or 1. The
  // first non-member is looked for from 1 up, so 2-5 gives 1. In 1-5,6-9,12 the search must step
  // over two touching ranges to reach 10. When no key is left, the answer is -1.
  const Case kCases[] = {
      {"", 0, 0, 1},         {"1-5", 0, 5, 6},    {"1", 0, 1, 2},
      {"0", 0, 0, 1},        {"2-5", 2, 5, 1},    {"3,7", 3, 7, 1},
      {"0-4", 0, 4, 5},      {"1,2", 0, 2, 3},    {"1-5,6-9,12", 0, 12, 10},
      {"1-2147483647", 0, INT32_MAX, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    auto set = Parse(c.text);
    EXPECT_EQ(c.first, set->GetFirstMember());
    EXPECT_EQ(c.last, set->GetLastMember());
    EXPECT_EQ(c.firstNon, set->GetFirstNonMember());
  }
  // Singles 0, 1, 2 as Add builds them.
  auto set = Parse("");
  set->Add(0);
  set->Add(1);
  EXPECT_EQ(2, set->GetFirstNonMember());
  set->Add(2);
  EXPECT_EQ(3, set->GetFirstNonMember());
}

TEST(MsgKeySet, SetLastMember) {
  struct Case {
    const char* text;
    int32_t n;
    const char* out;
  };
  // The cut may fall inside a range (9 turns 9-11 into the single 9) or in a gap (8 drops 9-11
  // whole). A number past the end, such as 20, does not extend the set.
  const Case kCases[] = {
      {"1-5", 3, "1-3"},       {"5", 0, ""},          {"1-5,7,9-11", 9, "1-5,7,9"},
      {"1-5,7,9-11", 8, "1-5,7"}, {"1-5,7,9-11", 20, "1-5,7,9-11"}, {"3-9", 4, "3-4"},
      {"", 4, ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " / " + std::to_string(c.n));
    auto set = Parse(c.text);
    EXPECT_EQ(NS_OK, set->SetLastMember(c.n));
    EXPECT_EQ(c.out, Out(*set));
  }
}

TEST(MsgKeySet, MissingRanges) {
  struct Case {
    const char* text;
    int32_t min, max;
    int32_t ret, first1, last1, first2, last2, missing;
  };
  // In 1..20 the first row lacks 6, 8 and 12-20, so the first run is 6-6, the last is 12-20 and
  // the count is 1 + 1 + 9 = 11. With nothing missing, the result is 0 and both ends are 0. A
  // minimum of 0 is refused by the two range searches but accepted by the count: 0..8 lacks 0-4,
  // which makes 5.
  const Case kCases[] = {
      {"1-5,7,9-11", 1, 20, 0, 6, 6, 12, 20, 11},
      {"1-5,7,9-11", 1, 11, 0, 6, 6, 8, 8, 2},
      {"1-5,7,9-11", 1, 5, 0, 0, 0, 0, 0, 0},
      {"", 3, 9, 0, 3, 9, 3, 9, 7},
      {"5-9", 1, 20, 0, 1, 4, 10, 20, 15},
      {"5-9", 6, 8, 0, 0, 0, 0, 0, 0},
      {"5-9", 0, 8, -1, 0, 0, 0, 0, 5},
      {"5-9", 8, 6, -1, 0, 0, 0, 0, -1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.text) + " " + std::to_string(c.min) + ".." + std::to_string(c.max));
    auto set = Parse(c.text);
    // No row expects -7, so a 0 found after the first search proves that the outputs were written,
    // even when it returned -1.
    int32_t f = -7, l = -7;
    EXPECT_EQ(c.ret, set->FirstMissingRange(c.min, c.max, &f, &l));
    EXPECT_EQ(c.first1, f);
    EXPECT_EQ(c.last1, l);
    EXPECT_EQ(c.ret, set->LastMissingRange(c.min, c.max, &f, &l));
    EXPECT_EQ(c.first2, f);
    EXPECT_EQ(c.last2, l);
    if (c.min >= 0 || c.max >= 0) {
      EXPECT_EQ(c.missing, set->CountMissingInRange(c.min, c.max));
    }
  }
  auto set = Parse("1");
  int32_t f;
  EXPECT_EQ(-1, set->FirstMissingRange(1, 5, &f, nullptr));
  EXPECT_EQ(-1, set->CountMissingInRange(-1, 5));
  // 0..INT32_MAX holds 2^31 keys, one more than an int32_t can count, so the answer stops at
  // INT32_MAX.
  EXPECT_EQ(INT32_MAX, Parse("")->CountMissingInRange(0, INT32_MAX));
}

TEST(MsgKeySet, NullOutput) {
  auto set = Parse("1");
  EXPECT_EQ(NS_ERROR_INVALID_ARG, set->Output(nullptr));
}

TEST(MsgKeySet, EnormousRangeRefusesExpansion) {
  auto set = Parse("1-2147483647");
  // The vector starts with two keys so that the emptiness check proves a refused expansion clears
  // old contents.
  std::vector<nsMsgKey> keys{1, 2};
  EXPECT_EQ(NS_ERROR_OUT_OF_MEMORY, set->ToMsgKeyArray(keys));
  EXPECT_TRUE(keys.empty());
  EXPECT_TRUE(set->IsMember(INT32_MAX));
  // As an int32_t this is negative, so it is no member even of a set that reaches INT32_MAX. The
  // value added below becomes -16 and is ignored in the same way.
  EXPECT_FALSE(set->IsMember(int32_t(0x80000000u)));  // an unsigned 2^31 passed in
  EXPECT_EQ(0, set->Add(int32_t(0xFFFFFFF0u)));
}

TEST(MsgKeySet, IsMemberWithCache) {
  auto set = Parse("1-5,7,9-11,20-30,40");
  const std::set<int32_t> expect{1, 2, 3, 4, 5, 7, 9, 10, 11, 20, 21, 22, 23, 24, 25,
                                 26, 27, 28, 29, 30, 40};
  // Ascending, descending and random order give the same answers.
  EXPECT_EQ(expect, Members(*set, 50));
  for (int32_t i = 50; i >= 1; i--) EXPECT_EQ(expect.count(i) == 1, set->IsMember(i)) << i;
  std::mt19937 rng(7);
  for (int k = 0; k < 500; k++) {
    int32_t i = int32_t(rng() % 60);
    // The random keys run from 0 to 59, past the last member 40. 0 counts as a member because the
    // set starts at 1.
    EXPECT_EQ(i == 0 || expect.count(i) == 1, set->IsMember(i)) << i;
  }
}

// Random sets against a std::set model: text round trip, membership,
// removal and counts.
TEST(MsgKeySet, RandomRoundTrip) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 200; round++) {
    SCOPED_TRACE(round);
    std::set<int32_t> model;
    std::unique_ptr<nsMsgKeySet> set(nsMsgKeySet::Create());
    int ops = 1 + int(rng() % 60);
    for (int k = 0; k < ops; k++) {
      // Keys from 1 to 300 are close enough for operations to meet and merge. The highest possible
      // key is 300 + 19 = 319, so the bound of 400 used below covers them all.
      int32_t a = 1 + int32_t(rng() % 300);
      switch (rng() % 4) {
        case 0:
        case 1:
          set->Add(a);
          model.insert(a);
          break;
        case 2: {
          int32_t b = a + int32_t(rng() % 20);
          set->AddRange(a, b);
          for (int32_t i = a; i <= b; i++) model.insert(i);
          break;
        }
        case 3:
          EXPECT_EQ(model.erase(a) ? 1 : 0, set->Remove(a));
          break;
      }
    }
    ASSERT_EQ(model, Members(*set, 400));
    std::string text = Out(*set);
    auto back = Parse(text.c_str());
    EXPECT_EQ(model, Members(*back, 400));
    // Writing the parsed copy must give the same text again, so nothing is lost or regrouped on
    // the way.
    EXPECT_EQ(text, Out(*back));
    std::vector<nsMsgKey> keys;
    ASSERT_EQ(NS_OK, back->ToMsgKeyArray(keys));
    // std::set iterates in ascending order, so the key array must be sorted and free of
    // duplicates.
    EXPECT_EQ(std::vector<nsMsgKey>(model.begin(), model.end()), keys);
    int32_t missing = 0;
    for (int32_t i = 1; i <= 400; i++) missing += model.count(i) ? 0 : 1;
    EXPECT_EQ(missing, back->CountMissingInRange(1, 400));
    int32_t firstNon = 1;
    while (model.count(firstNon)) firstNon++;
    EXPECT_EQ(firstNon, set->GetFirstNonMember());
    // rbegin may not be dereferenced on an empty model; the set answers 0 in that case.
    EXPECT_EQ(model.empty() ? 0 : *model.rbegin(), set->GetLastMember());
  }
}

}  // namespace
