// The biff manager on the frozen clock with fake servers.
#include <gtest/gtest.h>

#include "ServiceTestFakes.h"
#include "nsClock.h"
#include "nsMsgBiffManager.h"

namespace {

// The tests drive a real biff manager by moving the frozen clock forward. Its timers fire during
// the advance, and a polled fake server adds a line to gEvents with the minutes gone since the
// start, rounded down. The tests then compare gEvents, the entry list and the log, which keeps
// growing through a test. Clock steps are in milliseconds, while TW_Now and nextBiffTime count
// microseconds.
class BiffTest : public TimerTest {
 protected:
  void SetUp() override {
    TimerTest::SetUp();
    StartLog(BiffLogModule());
    mBiff = new nsMsgBiffManager();
    ASSERT_EQ(NS_OK, mBiff->Init());
  }
  void TearDown() override {
    // The manager is shut down and released before the base fixture is torn down, the reverse of
    // the order in SetUp.
    mBiff->Shutdown();
    mBiff = nullptr;
    TimerTest::TearDown();
  }
  // Without aRoot the server gets a root folder of its own, named after the key. Passing the same
  // folder to two servers makes them share one inbox.
  nsRefPtr<TestServer> Server(const char* aKey, int32_t aMinutes, TestFolder* aRoot = nullptr) {
    nsRefPtr<TestServer> server = new TestServer(aKey);
    server->mMinutes = aMinutes;
    server->mRoot = aRoot ? aRoot : new TestFolder(std::string("mailbox://") + aKey);
    return server;
  }
  void Minutes(int aMinutes) { ASSERT_TRUE(TW_AdvanceClock(uint64_t(aMinutes) * 60000)); }
  nsRefPtr<nsMsgBiffManager> mBiff;
};

TEST_F(BiffTest, ATenMinuteServerIsFirstCheckedTenMinutesLater) {
  nsRefPtr<TestServer> server = Server("server1", 10);
  int64_t added = TW_Now();
  ASSERT_EQ(NS_OK, mBiff->AddServerBiff(server));
  ASSERT_EQ(1u, mBiff->Entries().size());
  // Ten minutes are 10 * 60 * 1000000 = 600000000 microseconds here, but 600000 milliseconds in
  // the timer's log line.
  EXPECT_EQ(added + 600000000LL, mBiff->Entries()[0].nextBiffTime);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("inserting biff entry at 0"));
  EXPECT_NE(std::string::npos, log.find("setting 600000 timer"));
  // One millisecond short of ten minutes nothing has run yet; the next millisecond brings the
  // check.
  ASSERT_TRUE(TW_AdvanceClock(599999));
  EXPECT_TRUE(gEvents.empty());
  ASSERT_TRUE(TW_AdvanceClock(1));
  EXPECT_EQ((std::vector<std::string>{"biff server1 at 10"}), gEvents);
  Minutes(20);
  EXPECT_EQ((std::vector<std::string>{"biff server1 at 10", "biff server1 at 20", "biff server1 at 30"}), gEvents);
  log = LogText();
  EXPECT_NE(std::string::npos, log.find("biffing server server1 rv = 0"));
  // One arming when the server was added and one after each check at 10, 20 and 30 make four.
  EXPECT_EQ(4, CountOf(log, "setting 600000 timer"));
}

TEST_F(BiffTest, ServersDueTogetherArePolledInTheOrderTheyCame) {
  nsRefPtr<TestServer> s1 = Server("s1", 5), s2 = Server("s2", 5), s3 = Server("s3", 3);
  // s3 is checked at 3 and moves on to 6, outside the five minutes. s1 and s2 are both due at 5,
  // and equal due times must keep the order of adding.
  for (TestServer* s : {s1.get(), s2.get(), s3.get()}) mBiff->AddServerBiff(s);
  Minutes(5);
  EXPECT_EQ((std::vector<std::string>{"biff s3 at 3", "biff s1 at 5", "biff s2 at 5"}), gEvents);
}

TEST_F(BiffTest, TwoServersOfOneInboxArePolledThirtySecondsApart) {
  nsRefPtr<TestFolder> inbox = new TestFolder("mailbox://shared");
  nsRefPtr<TestServer> first = Server("first", 10, inbox), second = Server("second", 10, inbox);
  mBiff->AddServerBiff(first);
  mBiff->AddServerBiff(second);
  // Both are due at 10, but the second has the same root folder as the one just polled, so it is
  // held back and a 30000 ms timer is set for it.
  Minutes(10);
  EXPECT_EQ((std::vector<std::string>{"biff first at 10"}), gEvents);
  std::string log = LogText();
  EXPECT_NE(std::string::npos, log.find("not biffing server serverBusy = 0 requirespassword = 0 password prompt "
                                        "required = 0 targetFolderIndex = 0"));
  EXPECT_NE(std::string::npos, log.find("setting 30000 timer"));
  ASSERT_TRUE(TW_AdvanceClock(29999));
  EXPECT_EQ(1u, gEvents.size());
  ASSERT_TRUE(TW_AdvanceClock(1));
  // The second check runs at 10 minutes 30 seconds, which the event text shows as 10.
  EXPECT_EQ((std::vector<std::string>{"biff first at 10", "biff second at 10"}), gEvents);
  // Each keeps its own interval from its own check.
  EXPECT_EQ(mBiff->Entries()[1].nextBiffTime - mBiff->Entries()[0].nextBiffTime, 30000000LL);
}

TEST_F(BiffTest, ABusyServerIsSkippedForAWholeInterval) {
  nsRefPtr<TestServer> server = Server("busy", 10);
  server->mBusy = true;
  mBiff->AddServerBiff(server);
  Minutes(10);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_NE(std::string::npos, LogText().find("not biffing server serverBusy = 1"));
  // Being free again does not bring the check forward: the skipped server has already moved from
  // 10 to 20, so minute 19 is still silent.
  server->mBusy = false;
  Minutes(9);
  EXPECT_TRUE(gEvents.empty());
  Minutes(1);
  EXPECT_EQ((std::vector<std::string>{"biff busy at 20"}), gEvents);
}

TEST_F(BiffTest, AServerThatWouldPromptIsNotPolled) {
  nsRefPtr<TestServer> asks = Server("asks", 10), knows = Server("knows", 10);
  // Needing a password is no obstacle by itself. One server would also have to prompt the user and
  // is skipped; the other needs no prompt and is polled.
  asks->mRequiresPassword = asks->mPromptRequired = true;
  knows->mRequiresPassword = true;
  mBiff->AddServerBiff(asks);
  mBiff->AddServerBiff(knows);
  Minutes(10);
  EXPECT_EQ((std::vector<std::string>{"biff knows at 10"}), gEvents);
}

TEST_F(BiffTest, AFailingCheckIsLoggedAndRescheduled) {
  nsRefPtr<TestServer> server = Server("failing", 1);
  server->mBiffResult = NS_ERROR_FAILURE;
  mBiff->AddServerBiff(server);
  Minutes(2);
  EXPECT_EQ((std::vector<std::string>{"biff failing at 1", "biff failing at 2"}), gEvents);
  // The result is logged in hexadecimal, and NS_ERROR_FAILURE is 0x80004005.
  EXPECT_NE(std::string::npos, LogText().find("biffing server failing rv = 80004005"));
}

TEST_F(BiffTest, ARemovedServerIsNotPolledAndAnEmptyListArmsNothing) {
  nsRefPtr<TestServer> server = Server("gone", 10);
  mBiff->AddServerBiff(server);
  EXPECT_EQ(NS_OK, mBiff->RemoveServerBiff(server));
  EXPECT_TRUE(mBiff->Entries().empty());
  // Removal leaves the armed timer running: it fires once at 10, finds no entries and is not set
  // again. That gives one pass and one arming, even 60 minutes later.
  Minutes(10);
  EXPECT_TRUE(gEvents.empty());
  std::string log = LogText();
  EXPECT_EQ(1, CountOf(log, "performing biffs"));
  EXPECT_EQ(1, CountOf(log, "setting "));
  Minutes(60);
  EXPECT_EQ(1, CountOf(LogText(), "performing biffs"));
}

TEST_F(BiffTest, AServerIsAddedOnce) {
  nsRefPtr<TestServer> server = Server("once", 10);
  mBiff->AddServerBiff(server);
  mBiff->AddServerBiff(server);
  EXPECT_EQ(1u, mBiff->Entries().size());
}

// Intervals at and beyond the edges.
TEST_F(BiffTest, IntervalsOfNoneOrBelowAddNothingAndHugeOnesDoNotWrap) {
  // The two cases that add nothing must come first: the log is not cleared between cases, and they
  // expect no arming line in it at all.
  struct Case {
    int32_t minutes;
    size_t entries;
    const char* timer;
  } cases[] = {
      {0, 0, nullptr},
      {-1, 0, nullptr},
      {0x7FFFFFFF, 1, "setting 2147483647 timer"},
  };
  for (const Case& c : cases) {
    nsRefPtr<TestServer> server = Server("edge", c.minutes);
    int64_t added = TW_Now();
    EXPECT_EQ(NS_OK, mBiff->AddServerBiff(server)) << c.minutes;
    EXPECT_EQ(c.entries, mBiff->Entries().size()) << c.minutes;
    std::string log = LogText();
    if (!c.timer) {
      EXPECT_EQ(std::string::npos, log.find("setting ")) << c.minutes;
      continue;
    }
    // 2147483647 minutes times 60000000 is about 1.3e17 microseconds, which fits 64 bits. The same
    // wait in milliseconds is too long for a 32-bit delay, so the timer is held at 2147483647 ms,
    // about 24.8 days, instead of wrapping to a negative value.
    EXPECT_EQ(added + int64_t(c.minutes) * 60000000LL, mBiff->Entries()[0].nextBiffTime);
    EXPECT_NE(std::string::npos, log.find(c.timer)) << log;
    EXPECT_EQ(std::string::npos, log.find("setting -")) << log;
    // The timer wakes at its longest, finds nothing due and sleeps again.
    ASSERT_TRUE(TW_AdvanceClock(0x7FFFFFFFu));
    EXPECT_TRUE(gEvents.empty());
    EXPECT_EQ(2, CountOf(LogText(), "setting 2147483647 timer"));
    mBiff->RemoveServerBiff(server);
  }
}

TEST_F(BiffTest, AServerWhoseIntervalDropsBelowAMinuteLeavesTheList) {
  nsRefPtr<TestServer> server = Server("dropped", 10), other = Server("other", 10);
  mBiff->AddServerBiff(server);
  mBiff->AddServerBiff(other);
  // The interval drops after the entry was scheduled, so the check at 10 still takes place; after
  // it the server is not listed again.
  server->mMinutes = 0;
  Minutes(10);
  EXPECT_EQ((std::vector<std::string>{"biff dropped at 10", "biff other at 10"}), gEvents);
  ASSERT_EQ(1u, mBiff->Entries().size());
  Minutes(60);
  // Two checks at 10, plus the other server's at 20, 30, 40, 50, 60 and 70, make eight.
  EXPECT_EQ(8u, gEvents.size());
  for (size_t i = 2; i < gEvents.size(); ++i) EXPECT_EQ(0u, gEvents[i].find("biff other")) << gEvents[i];
}

TEST_F(BiffTest, LoadedServersAreAddedWhenTheyWantBiff) {
  nsRefPtr<TestServer> wants = Server("wants", 10), doesNot = Server("doesnot", 10);
  doesNot->mDoBiff = false;
  mBiff->OnServerLoaded(wants);
  mBiff->OnServerLoaded(doesNot);
  ASSERT_EQ(1u, mBiff->Entries().size());
  mBiff->OnServerUnloaded(wants);
  EXPECT_TRUE(mBiff->Entries().empty());
}

TEST_F(BiffTest, ShutdownStopsTheTimerAndInitStartsAgain) {
  nsRefPtr<TestServer> server = Server("s", 10);
  mBiff->AddServerBiff(server);
  // Shutdown stops the polling but keeps the entry, so s, due at 10, is long overdue when a timer
  // is set again at 30. The repeated Init must succeed without doubling the check.
  EXPECT_EQ(NS_OK, mBiff->Shutdown());
  Minutes(30);
  EXPECT_TRUE(gEvents.empty());
  EXPECT_EQ(NS_OK, mBiff->Init());
  EXPECT_EQ(NS_OK, mBiff->Init());
  // Overdue by now: checked half a minute after it is armed again.
  nsRefPtr<TestServer> late = Server("late", 60);
  mBiff->AddServerBiff(late);
  EXPECT_NE(std::string::npos, LogText().find("setting 30000 timer"));
  ASSERT_TRUE(TW_AdvanceClock(30000));
  EXPECT_EQ((std::vector<std::string>{"biff s at 30"}), gEvents);
}

}  // namespace
