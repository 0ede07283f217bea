// The flag-and-UID table and the SEARCH result cursor.
#include <gtest/gtest.h>

#include <thread>
#include "nsImapFlagAndUidState.h"
#include "nsImapSearchResults.h"
#include "nsCOMPtr.h"
#include "nsMemory.h"

namespace {

// Checks the flag-and-UID table and the cursor over SEARCH replies, each test on objects of its
// own. Table rows are addressed by an index from 0 and a UID may not break the rising order of its
// neighbours, while ExpungeByIndex counts from 1. Uids reads the rows back in index order, so a
// test can compare the whole table after an accepted or refused change. The search tests first
// feed reply lines into a sequence and then walk it with an iterator, where 0 marks the end.
std::vector<uint32_t> Uids(nsImapFlagAndUidState* aState) {
  int32_t n = 0;
  aState->GetNumberOfMessages(&n);
  std::vector<uint32_t> out;
  for (int32_t i = 0; i < n; ++i) {
    uint32_t uid = 0;
    aState->GetUidOfMessage(i, &uid);
    out.push_back(uid);
  }
  return out;
}

TEST(ImapFlagState, GrowsPastItsCapacity) {
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  EXPECT_EQ(100, state->Capacity());
  // Index 99 is the last of the first 100 slots, yet filling it already brings the next 100.
  EXPECT_EQ(NS_OK, state->AddUidFlagPair(99, 0, 99));
  EXPECT_EQ(200, state->Capacity());
  // Far past the capacity: the table grows to the index, not by one step.
  EXPECT_EQ(NS_OK, state->AddUidFlagPair(5000, kImapMsgSeen, 4999));
  uint16_t flags = 0;
  state->GetMessageFlags(4999, &flags);
  EXPECT_EQ(kImapMsgSeen, flags);
  uint32_t uid = 0;
  // The rows now run from 0 to 4999, so index 5000 is one past the end and reads as the all-ones
  // UID.
  state->GetUidOfMessage(5000, &uid);
  EXPECT_EQ(0xFFFFFFFFu, uid);
}

TEST(ImapFlagState, RefusesWhatBreaksTheTable) {
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  // The all-ones UID stands for no message: adding it reports success but leaves the table empty.
  EXPECT_EQ(NS_OK, state->AddUidFlagPair(0xFFFFFFFF, 0, 0));
  EXPECT_EQ(std::vector<uint32_t>{}, Uids(state));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->AddUidFlagPair(1, 0, 0x40000000));
  ASSERT_EQ(NS_OK, state->AddUidFlagPair(10, 0, 0));
  // Skipping index 1 leaves a gap between 10 and 20, which bound what may go there: 5 and 25 are
  // refused, 15 fits.
  ASSERT_EQ(NS_OK, state->AddUidFlagPair(20, 0, 2));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->AddUidFlagPair(5, 0, 1));   // below its left neighbour
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->AddUidFlagPair(25, 0, 1));  // above its right neighbour
  EXPECT_EQ(NS_OK, state->AddUidFlagPair(15, 0, 1));
  EXPECT_EQ((std::vector<uint32_t>{10, 15, 20}), Uids(state));
  bool found = false;
  int32_t index = -1;
  state->GetMessageFlagsFromUID(15, &found, &index);
  EXPECT_TRUE(found);
  EXPECT_EQ(1, index);
}

TEST(ImapFlagState, ExpungeMovesLaterMessagesDown) {
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  state->AddUidFlagPair(10, 0, 0);
  state->AddUidFlagPair(11, kImapMsgDeleted, 1);
  state->AddUidFlagPair(12, 0, 2);
  EXPECT_EQ(1, state->GetNumberOfDeletedMessages());
  // Three messages are numbered 1 to 3 here, so 0 and 4 are out of range. Expunging 2 removes UID
  // 11 at index 1 and lowers the deleted count; expunging 1 then leaves UID 12 at index 0.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->ExpungeByIndex(0));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->ExpungeByIndex(4));
  EXPECT_EQ(NS_OK, state->ExpungeByIndex(2));
  EXPECT_EQ(0, state->GetNumberOfDeletedMessages());
  EXPECT_EQ(NS_OK, state->ExpungeByIndex(1));
  EXPECT_EQ(std::vector<uint32_t>{12}, Uids(state));
  uint32_t uid = 0;
  state->GetUidOfMessage(1, &uid);
  EXPECT_EQ(0xFFFFFFFFu, uid);
}

TEST(ImapFlagState, KeywordsAreWholeWordsAndCapped) {
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  state->AddUidCustomFlagPair(5, "$Label10");
  // $Label1 is a prefix of the stored $Label10 and must still be added; the second $Label1 is a
  // duplicate and adds nothing.
  state->AddUidCustomFlagPair(5, "$Label1");
  state->AddUidCustomFlagPair(5, "$Label1");
  char* got = nullptr;
  state->GetCustomFlags(5, &got);
  ASSERT_NE(nullptr, got);
  EXPECT_STREQ("$Label10 $Label1", got);
  NS_Free(got);
  std::string big(nsImapFlagAndUidState::kMaxKeywordBytesPerUid, 'k');
  // The new keyword is as long as the cap by itself and UID 5 already has keywords, so it is
  // refused and the stored text stays as it was.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, state->AddUidCustomFlagPair(5, big.c_str()));
  EXPECT_EQ("$Label10 $Label1", state->KeywordsOf(5));
  state->ClearCustomFlags(5);
  // got still holds the freed address, so the check passes only if the getter writes null for a
  // UID without keywords.
  state->GetCustomFlags(5, &got);
  EXPECT_EQ(nullptr, got);
}

TEST(ImapFlagState, TwoThreadsAtOnce) {
  nsCOMPtr<nsImapFlagAndUidState> state = new nsImapFlagAndUidState(0);
  std::thread writer([&] {
    // Index i takes UID i + 1, so the last row holds 20000, the highest UID expected below.
    for (uint32_t i = 0; i < 20000; ++i) state->AddUidFlagPair(i + 1, kImapMsgSeen, i);
  });
  int32_t seen = 0;
  while (seen < 20000) state->GetNumberOfMessages(&seen);
  writer.join();
  EXPECT_EQ(20000u, state->GetHighestNonDeletedUID());
}

TEST(ImapSearchResults, WalksAllLinesAsOneSequence) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<uint32_t> numbers;
  };
  const Case cases[] = {
      {"no SEARCH line", {}, {}},
      {"two lines", {"* SEARCH 2 4\r\n", "* SEARCH 9\r\n"}, {2, 4, 9}},
      {"an empty answer between", {"* SEARCH 1\r\n", "* SEARCH\r\n", "* SEARCH 3\r\n"}, {1, 3}},
      {"largest number", {"* SEARCH 4294967295\r\n"}, {4294967295u}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    nsImapSearchResultSequence seq;
    for (const auto& l : c.lines) EXPECT_TRUE(seq.AddSearchResultLine(l));
    nsImapSearchResultIterator it(seq);
    std::vector<uint32_t> got;
    // 0 can mark the end because a line holding the number 0 is refused when added.
    for (uint32_t n; (n = it.GetNextSequenceNumber()) != 0;) got.push_back(n);
    EXPECT_EQ(c.numbers, got);
    EXPECT_EQ(0u, it.GetNextSequenceNumber());
  }
}

TEST(ImapSearchResults, RefusesWordsThatAreNotNumbers) {
  nsImapSearchResultSequence seq;
  for (const char* bad : {"* SEARCH 1 x\r\n", "* SEARCH 4294967296\r\n", "* SEARCH 0\r\n", "* SEARC"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(seq.AddSearchResultLine(bad));
  }
  // The 1 before the x must not be kept: a refused line adds none of its numbers.
  nsImapSearchResultIterator it(seq);
  EXPECT_EQ(0u, it.GetNextSequenceNumber());
}

}  // namespace
