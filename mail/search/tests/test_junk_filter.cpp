// The junk classifier: scores, training, settings, the flush timer and
// "training.dat".
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "SearchTestUtils.h"
#include "nsBayesianFilter.h"
#include "nsClock.h"
#include "nsIMsgMessageService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsJunkLog.h"
#include "nsServiceManagerUtils.h"
#include "test_junk_corpus.h"
#include "tw_testing.h"

namespace {

// Checks the Bayesian junk filter against worked values: counts, scores, verdicts, log lines and
// the exact bytes of the training file. A fixture test typically prepares token tables, lets a
// filter load them from a scratch file, then trains, scores or writes, and reads the outcome from
// the filter's tables, a recording listener or the file. Prefs, the clock, the log module and the
// junk service are shared by the whole process, so tests clear or restore what they change there.
// Near the end a fake message service streams registered bodies through the real service, and a
// seeded corpus run is pinned by digests.
const char kThresholdPref[] = "mail.adaptivefilters.junk_threshold";
const char kFlushPref[] = "mailnews.bayesian_spam_filter.flush.minimum_interval";
const char kMaxTokensPref[] = "mailnews.bayesian_spam_filter.junk_maxtokens";

nsCOMPtr<nsIPrefBranch> Prefs() { return do_GetService(NS_PREFSERVICE_CONTRACTID); }

// One listener call. The defaulted comparison lets whole vectors of verdicts be checked at once,
// so a missing, extra or reordered call fails along with a wrong value.
struct Verdict {
  std::string uri;
  uint32_t classification;
  uint32_t percent;
  bool operator==(const Verdict&) const = default;
};

// Keeps the verdicts in the order they arrive. It is reference counted with a private destructor,
// so hold it in an nsCOMPtr; it cannot live on the stack.
class RecordingListener final : public nsIJunkMailClassificationListener {
 public:
  NS_DECL_ISUPPORTS
  std::vector<Verdict> verdicts;
  NS_IMETHOD OnMessageClassified(const char* aURI, uint32_t aClassification, uint32_t aPercent) override {
    verdicts.push_back({aURI, aClassification, aPercent});
    return NS_OK;
  }

 private:
  ~RecordingListener() override = default;
};
NS_IMPL_ISUPPORTS(RecordingListener, nsIJunkMailClassificationListener)

void Fill(Tokenizer& aTable, const std::vector<std::string>& aWords) {
  for (const auto& w : aWords) aTable.add(w.c_str());
}

// Takes ints so that values above 0x7F need no cast in the lists, and pushes them singly so that
// zero bytes stay in the string.
std::string Bytes(std::initializer_list<int> aBytes) {
  std::string s;
  for (int b : aBytes) s.push_back(char(b));
  return s;
}

void WriteBytes(const std::string& aPath, const std::string& aBytes) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(aBytes.data(), std::streamsize(aBytes.size()));
}

bool Exists(const std::string& aPath) { return access(aPath.c_str(), F_OK) == 0; }

// Gives each test a training file path with nothing at it and the three prefs unset. Both are
// cleaned before and after, because a pref or file left by one test would change the settings or
// counts of the next filter made.
class JunkFilter : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpSearchComponents();
    dir = ScratchDir("junk");
    path = dir + "/training.dat";
    remove(path.c_str());
    for (const char* p : {kThresholdPref, kFlushPref, kMaxTokensPref}) Prefs()->ClearUserPref(p);
  }
  void TearDown() override {
    for (const char* p : {kThresholdPref, kFlushPref, kMaxTokensPref}) Prefs()->ClearUserPref(p);
    remove(path.c_str());
  }
  // Opens a filter on the fixture's file. Initialisation is expected to succeed even when the file
  // is absent or damaged; the filter then starts untrained. Calling this again in one test gives a
  // second filter that sees what is on disk, not what the first holds in memory.
  nsCOMPtr<nsBayesianFilter> NewFilter() {
    nsCOMPtr<nsBayesianFilter> f = new nsBayesianFilter();
    EXPECT_EQ(NS_OK, f->InitWithFile(path));
    return f;
  }
  // A filter over a training file made of the given tables and counts.
  nsCOMPtr<nsBayesianFilter> FilterFrom(const Tokenizer& aGood, const Tokenizer& aJunk, uint32_t aG, uint32_t aJ) {
    // Overwrites the fixture's file, so a filter made earlier in the same test keeps its tables
    // but no longer matches the disk. The message counts are given apart from the tables and need
    // not agree with them, which some tests use on purpose.
    WriteBytes(path, junk::SerializeTrainingData(aGood, aJunk, {aG, aJ}, junk::WriteMode::kAsIs));
    return NewFilter();
  }
  // "prize" in 3 of 3 junk messages, in none of 3 good ones.
  nsCOMPtr<nsBayesianFilter> PrizeIsJunk() {
    Tokenizer good, bad;
    // The good side needs a token and a count of its own: with either side untrained, classifying
    // reports good with 0 percent and no score is worked out.
    good.add("meeting", 3);
    bad.add("prize", 3);
    return FilterFrom(good, bad, 3, 3);
  }
  // Moves one message from class aOld to class aNew, with the words as its tokens. An aOld of 0
  // means it was not classified before, so nothing is taken out first.
  void Train(nsBayesianFilter* aFilter, const std::vector<std::string>& aWords, uint32_t aOld, uint32_t aNew) {
    Tokenizer t;
    Fill(t, aWords);
    aFilter->observeMessage(t, "test:msg", aOld, aNew, nullptr);
  }
  std::string dir, path;
};

TEST_F(JunkFilter, OneGoodHelloIsWrittenByteForByte) {
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  Train(f, {"hello"}, nsIJunkMailPlugin::UNCLASSIFIED, nsIJunkMailPlugin::GOOD);
  ASSERT_EQ(NS_OK, f->writeTrainingData());
  // Numbers are 32-bit, high byte first: the magic, 1 good message, 0 junk messages, 1 good token,
  // then its record (count 1, length 5, "hello") and 0 junk tokens. That makes 33 bytes; the text
  // has no terminator in the file.
  EXPECT_EQ(Bytes({0xFE, 0xED, 0xFA, 0xCE, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 5, 0x68, 0x65,
                   0x6C, 0x6C, 0x6F, 0, 0, 0, 0}),
            ReadFile(path));
  EXPECT_FALSE(f->trainingDataDirty());
}

TEST_F(JunkFilter, FileReadAndWrittenBackIsUnchanged) {
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  Train(f, {"zeta", "alpha", "mid"}, 0, nsIJunkMailPlugin::GOOD);
  Train(f, {"mid", "omega", "zeta"}, 0, nsIJunkMailPlugin::GOOD);
  Train(f, {"cash", "alpha", "prize", "free"}, 0, nsIJunkMailPlugin::JUNK);
  ASSERT_EQ(NS_OK, f->writeTrainingData());
  const std::string first = ReadFile(path);

  nsCOMPtr<nsBayesianFilter> again = NewFilter();
  EXPECT_EQ(2u, again->goodCount());
  EXPECT_EQ(1u, again->junkCount());
  EXPECT_EQ(2u, again->goodTokens().get("zeta")->mCount);
  EXPECT_EQ(1u, again->junkTokens().get("alpha")->mCount);
  // With the file gone, a write that did nothing could not pass by leaving the old bytes in place.
  // Equal bytes also mean that the order of the records survives a read and a write.
  remove(path.c_str());
  ASSERT_EQ(NS_OK, again->writeTrainingData());
  EXPECT_EQ(first, ReadFile(path));
}

TEST_F(JunkFilter, TrainingAndUntrainingCounts) {
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  Train(f, {"apple", "pear"}, 0, nsIJunkMailPlugin::GOOD);
  Train(f, {"apple", "plum"}, 0, nsIJunkMailPlugin::GOOD);
  EXPECT_EQ(2u, f->goodCount());
  EXPECT_EQ(2u, f->goodTokens().get("apple")->mCount);

  // Re-marked as junk: taken out of the good side, put on the junk side.
  Train(f, {"apple", "plum"}, nsIJunkMailPlugin::GOOD, nsIJunkMailPlugin::JUNK);
  EXPECT_EQ(1u, f->goodCount());
  EXPECT_EQ(1u, f->junkCount());
  // "apple" came from two good messages and one of them moved, so 1 remains, while "plum" falls to
  // 0 and its entry disappears rather than staying with a zero count.
  EXPECT_EQ(1u, f->goodTokens().get("apple")->mCount);
  EXPECT_EQ(nullptr, f->goodTokens().get("plum"));
  EXPECT_EQ(1u, f->junkTokens().get("plum")->mCount);

  // The same class again still counts as a new message.
  Train(f, {"cash"}, nsIJunkMailPlugin::JUNK, nsIJunkMailPlugin::JUNK);
  // Taking the message out of junk and adding it again would leave the count at 1. Reaching 2
  // shows that nothing is taken out when the old and new class are equal.
  EXPECT_EQ(2u, f->junkCount());

  // Untraining a side with no messages changes nothing.
  nsCOMPtr<nsBayesianFilter> empty = FilterFrom(Tokenizer(), Tokenizer(), 0, 0);
  Tokenizer t;
  Fill(t, {"x1x"});
  // The good count is already 0 and unsigned, so subtracting from it would wrap to 2^32-1. The
  // call must also leave the data not dirty, or an unchanged table would be written.
  empty->observeMessage(t, "test:a", nsIJunkMailPlugin::GOOD, nsIJunkMailPlugin::UNCLASSIFIED, nullptr);
  EXPECT_EQ(0u, empty->goodCount());
  EXPECT_FALSE(empty->trainingDataDirty());

  nsCOMPtr<RecordingListener> listener = new RecordingListener();
  f->observeMessage(t, "test:b", 0, nsIJunkMailPlugin::JUNK, listener);
  f->observeMessage(t, "test:c", 0, nsIJunkMailPlugin::GOOD, listener);
  // A message the user has classified is reported with its given class at full certainty, 100 for
  // junk and 0 for good, instead of a computed score.
  EXPECT_EQ((std::vector<Verdict>{{"test:b", 2, 100}, {"test:c", 1, 0}}), listener->verdicts);
}

TEST_F(JunkFilter, TokenInAllJunkAndNoGoodScoresAlone) {
  nsCOMPtr<nsBayesianFilter> f = PrizeIsJunk();
  Tokenizer msg;
  msg.add("prize");
  uint32_t used = 0;
  double score = f->scoreTokens(msg, &used);
  EXPECT_EQ(1u, used);
  // Three sightings, all in junk, are pulled toward 0.5 with a weight of 0.45: (0.45 * 0.5 + 3) /
  // (0.45 + 3) = 3.225 / 3.45. With a single token the combined score equals that token's own
  // probability.
  EXPECT_NEAR(3.225 / 3.45, score, 1e-12);
  EXPECT_NEAR(0.934783, score, 5e-7);

  nsCOMPtr<RecordingListener> listener = new RecordingListener();
  f->classifyMessage(msg, "test:1", listener);
  ASSERT_EQ(1u, listener->verdicts.size());
  EXPECT_EQ((Verdict{"test:1", nsIJunkMailPlugin::GOOD, 93}), listener->verdicts[0]);  // below 0.99

  Prefs()->SetIntPref(kThresholdPref, 90);
  // Built after the pref is set, over the same training file. The score of 93 percent is
  // unchanged; the lower threshold of 0.90 alone turns the verdict to junk.
  nsCOMPtr<nsBayesianFilter> strict = NewFilter();
  strict->classifyMessage(msg, "test:2", listener);
  EXPECT_EQ((Verdict{"test:2", nsIJunkMailPlugin::JUNK, 93}), listener->verdicts[1]);
}

TEST_F(JunkFilter, EqualCountsAndUnknownTokensAreIgnored) {
  Tokenizer good, bad;
  good.add("both", 2);
  bad.add("both", 2);
  good.add("meeting", 1);
  bad.add("prize", 1);
  nsCOMPtr<nsBayesianFilter> f = FilterFrom(good, bad, 2, 2);
  Tokenizer msg;
  Fill(msg, {"both", "neverseen"});
  // Starts at a wrong value so that the 0 below must have been written by the call, even though no
  // token took part.
  uint32_t used = 9;
  EXPECT_EQ(0.5, f->scoreTokens(msg, &used));
  EXPECT_EQ(0u, used);
}

TEST_F(JunkFilter, OnlyTheFarthest150TokensCount) {
  Tokenizer good, bad, all, farthest;
  good.add("meeting", 1);
  // Token "ts" is in s of 1000 junk messages and in no good one, so its probability (0.225 + s) /
  // (0.45 + s) moves away from 0.5 as s grows: about 0.845 for t1, 0.99554 for t50, 0.99563 for
  // t51. The 150 farthest are therefore t51 to t200.
  for (int s = 1; s <= 200; ++s) {
    std::string w = "t" + std::to_string(s);
    bad.add(w.c_str(), uint32_t(s));
    all.add(w.c_str());
    if (s > 50) farthest.add(w.c_str());
  }
  nsCOMPtr<nsBayesianFilter> f = FilterFrom(good, bad, 1000, 1000);
  uint32_t usedAll = 0, usedFar = 0;
  double scoreAll = f->scoreTokens(all, &usedAll);
  double scoreFar = f->scoreTokens(farthest, &usedFar);
  EXPECT_EQ(150u, usedAll);
  EXPECT_EQ(150u, usedFar);
  // Compared exactly, not within a tolerance: leaving out t1 to t50 beforehand must give the same
  // bits as having the filter drop them.
  EXPECT_EQ(scoreFar, scoreAll);
}

// Each token lies about 2.25e-7 from 0 or 1 (0.225 / 1000000.45). The product of 150 such factors
// is near 10^-997, far below the smallest double, so a plain product would become 0 and its
// logarithm infinite.
TEST_F(JunkFilter, ExtremeProductsStayFinite) {
  Tokenizer good, bad, spammy, hammy;
  for (int i = 0; i < 150; ++i) {
    std::string s = "s" + std::to_string(i), h = "h" + std::to_string(i);
    bad.add(s.c_str(), 1000000);
    good.add(h.c_str(), 1000000);
    spammy.add(s.c_str());
    hammy.add(h.c_str());
  }
  nsCOMPtr<nsBayesianFilter> f = FilterFrom(good, bad, 1000000, 1000000);
  uint32_t used = 0;
  double high = f->scoreTokens(spammy, &used);
  EXPECT_EQ(150u, used);
  EXPECT_TRUE(std::isfinite(high));
  EXPECT_GT(high, 0.999999);
  double low = f->scoreTokens(hammy, &used);
  EXPECT_TRUE(std::isfinite(low));
  EXPECT_LT(low, 1e-6);
}

TEST_F(JunkFilter, UntrainedSideReportsGoodWithOrWithoutListener) {
  struct Case {
    const char* name;
    uint32_t g, j;
    bool goodTokens, junkTokens;
  };
  // Message counts and tokens vary separately: the last case claims 4 junk messages but has no
  // junk token, and must still count as untrained. The message's word is in whichever table is
  // filled, so a verdict other than 0 percent would show that scoring went ahead.
  const Case kCases[] = {
      {"nothing trained", 0, 0, false, false},
      {"only good", 4, 0, true, false},
      {"only junk", 0, 4, false, true},
      {"junk count without tokens", 4, 4, true, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tokenizer good, bad;
    if (c.goodTokens) good.add("prize", 4);
    if (c.junkTokens) bad.add("prize", 4);
    nsCOMPtr<nsBayesianFilter> f = FilterFrom(good, bad, c.g, c.j);
    Tokenizer msg;
    msg.add("prize");
    nsCOMPtr<RecordingListener> listener = new RecordingListener();
    f->classifyMessage(msg, "test:u", listener);
    EXPECT_EQ((std::vector<Verdict>{{"test:u", nsIJunkMailPlugin::GOOD, 0}}), listener->verdicts);
    f->classifyMessage(msg, "test:u", nullptr);  // no listener: nothing to crash on
  }
}

TEST_F(JunkFilter, Settings) {
  struct Case {
    const char* name;
    // Since -1 marks a pref left unset, the negative threshold case uses -5.
    int threshold;  // -1: unset
    int flush;
    int maxTokens;
    double wantThreshold;
    uint32_t wantFlush;
    int32_t wantMax;
  };
  // The limits sit between neighbouring cases: thresholds of 0 and 100 both fall back to 0.99, and
  // a flush interval of 1000 ms falls back to 900000 ms (15 minutes) while 1001 is taken as it is.
  const Case kCases[] = {
      {"shipped defaults", -1, -1, -1, 0.99, 900000, 0},
      {"95 percent", 95, 5000, 10, 0.95, 5000, 10},
      {"0 percent", 0, 1000, 0, 0.99, 900000, 0},
      {"100 percent", 100, 1001, 0, 0.99, 1001, 0},
      {"negative", -5, -1, -1, 0.99, 900000, 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // A case sets just the prefs it names, so values from the case before must be cleared or they
    // would pass for defaults.
    for (const char* p : {kThresholdPref, kFlushPref, kMaxTokensPref}) Prefs()->ClearUserPref(p);
    if (c.threshold != -1) Prefs()->SetIntPref(kThresholdPref, c.threshold);
    if (c.flush != -1) Prefs()->SetIntPref(kFlushPref, c.flush);
    if (c.maxTokens != -1) Prefs()->SetIntPref(kMaxTokensPref, c.maxTokens);
    junk::FilterSettings s = junk::ReadFilterSettings();
    EXPECT_DOUBLE_EQ(c.wantThreshold, s.junkThreshold);
    EXPECT_EQ(c.wantFlush, s.flushIntervalMs);
    EXPECT_EQ(c.wantMax, s.maxTokens);
  }
}

TEST_F(JunkFilter, FlushTimerStartsOnceWhenDataBecomeDirty) {
  Prefs()->SetIntPref(kFlushPref, 5000);
  // With the clock frozen, time moves by the amounts given to TW_AdvanceClock, so the flush can be
  // pinned to the millisecond without waiting.
  TW_FreezeClock();
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  Train(f, {"first"}, 0, nsIJunkMailPlugin::GOOD);
  EXPECT_TRUE(f->flushTimerArmed());
  ASSERT_TRUE(TW_AdvanceClock(3000));
  Train(f, {"second"}, 0, nsIJunkMailPlugin::GOOD);  // must not push the flush back
  // Now 4999 ms after the first change: one short of the interval, so no file yet. Had the second
  // training restarted the timer, the flush would fall at 8000 ms and the check after the next
  // millisecond would fail.
  ASSERT_TRUE(TW_AdvanceClock(1999));
  EXPECT_FALSE(Exists(path));
  ASSERT_TRUE(TW_AdvanceClock(1));
  ASSERT_TRUE(Exists(path));
  EXPECT_FALSE(f->trainingDataDirty());
  EXPECT_FALSE(f->flushTimerArmed());
  nsCOMPtr<nsBayesianFilter> reader = NewFilter();
  // Both messages are in the file, so the flush writes the data as they stand when the timer
  // fires, not as they were when it started.
  EXPECT_EQ(2u, reader->goodCount());

  // Nothing changed: no timer. A new change starts it again.
  ASSERT_TRUE(TW_AdvanceClock(10000));
  Train(f, {"third"}, 0, nsIJunkMailPlugin::JUNK);
  EXPECT_TRUE(f->flushTimerArmed());
  ASSERT_TRUE(TW_AdvanceClock(5000));
  // The filter reads the file as it is created, so a fresh one shows what the second flush wrote.
  EXPECT_EQ(1u, NewFilter()->junkCount());
  TW_ThawClock();
}

TEST_F(JunkFilter, FailedWriteKeepsTheOldFileAndTheDirtyData) {
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  Train(f, {"hello"}, 0, nsIJunkMailPlugin::GOOD);
  ASSERT_EQ(NS_OK, f->writeTrainingData());
  const std::string old = ReadFile(path);
  std::vector<std::string> many;
  // 100 records of 8 bytes plus a 5 or 6 letter word add 1390 bytes to the 33 byte file, well past
  // the 200 byte limit below, while the old file stays within it.
  for (int i = 0; i < 100; ++i) many.push_back("word" + std::to_string(i));
  Train(f, many, 0, nsIJunkMailPlugin::JUNK);

  // Files may not grow past 200 bytes: the new data cannot be written.
  struct rlimit saved;
  getrlimit(RLIMIT_FSIZE, &saved);
  struct rlimit small = saved;
  // Lowers the soft limit and leaves the hard one, so the process may raise it again afterwards.
  small.rlim_cur = 200;
  // Passing the limit raises SIGXFSZ, which kills the process by default. Ignored, it lets the
  // write fail with an error the filter can report.
  auto oldHandler = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &small));
  nsresult rv = f->writeTrainingData();
  // Restored before the checks: the limit covers every file the process writes, including those
  // the checks use.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, oldHandler);

  EXPECT_TRUE(NS_FAILED(rv));
  EXPECT_EQ(old, ReadFile(path));
  EXPECT_TRUE(f->trainingDataDirty());
  EXPECT_EQ(NS_OK, f->Shutdown());  // the next flush writes it
  EXPECT_FALSE(f->trainingDataDirty());
  EXPECT_EQ(1u, NewFilter()->junkCount());
}

TEST_F(JunkFilter, ShrinkHalvesCountsAndDropsSingletons) {
  // Each side holds 10 tokens, no more than the limit by itself; their sum of 20 is what exceeds
  // it and makes the write shrink the tables.
  Prefs()->SetIntPref(kMaxTokensPref, 10);
  Tokenizer good, bad;
  for (uint32_t i = 0; i < 10; ++i) {
    good.add(("g" + std::to_string(i)).c_str(), i + 1);
    bad.add(("j" + std::to_string(i)).c_str(), i % 3 + 1);
  }
  nsCOMPtr<nsBayesianFilter> f = FilterFrom(good, bad, 11, 7);
  ASSERT_EQ(20u, f->goodTokens().countTokens() + f->junkTokens().countTokens());
  ASSERT_EQ(NS_OK, f->writeTrainingData());
  // Halving rounds down: 11 good messages become 5 and 7 junk ones 3, g1 goes from 2 to 1, g9 from
  // 10 to 5. A token seen once halves to 0 and is dropped, which takes g0 from the good side and
  // j0, j3, j6 and j9 from the junk side.
  EXPECT_EQ(5u, f->goodCount());
  EXPECT_EQ(3u, f->junkCount());
  EXPECT_EQ(nullptr, f->goodTokens().get("g0"));
  EXPECT_EQ(1u, f->goodTokens().get("g1")->mCount);
  EXPECT_EQ(5u, f->goodTokens().get("g9")->mCount);
  EXPECT_EQ(9u, f->goodTokens().countTokens());
  EXPECT_EQ(nullptr, f->junkTokens().get("j0"));
  EXPECT_EQ(1u, f->junkTokens().get("j2")->mCount);
  EXPECT_EQ(6u, f->junkTokens().countTokens());
  nsCOMPtr<nsBayesianFilter> reread = NewFilter();
  EXPECT_EQ(5u, reread->goodCount());
  // 9 + 6 = 15 is still above the limit of 10, so a write halves the counts once and does not
  // repeat until the tables fit. Reading the file back does not shrink it further.
  EXPECT_EQ(15u, reread->goodTokens().countTokens() + reread->junkTokens().countTokens());

  // With room for 20, the 15 entries are written as they are.
  Prefs()->SetIntPref(kMaxTokensPref, 20);
  nsCOMPtr<nsBayesianFilter> roomy = NewFilter();
  const std::string before = ReadFile(path);
  ASSERT_EQ(NS_OK, roomy->writeTrainingData());
  EXPECT_EQ(before, ReadFile(path));
}

TEST_F(JunkFilter, ResetRemovesEverything) {
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  // The flags start as true so that a false result must come from the call and not from the
  // initial value.
  PRBool classified = PR_TRUE;
  EXPECT_EQ(NS_OK, f->GetUserHasClassified(&classified));
  EXPECT_FALSE(classified);
  Train(f, {"hello"}, 0, nsIJunkMailPlugin::GOOD);
  EXPECT_EQ(NS_OK, f->GetUserHasClassified(&classified));
  EXPECT_TRUE(classified);
  ASSERT_EQ(NS_OK, f->writeTrainingData());
  ASSERT_TRUE(Exists(path));
  EXPECT_EQ(NS_OK, f->ResetTrainingData());
  EXPECT_FALSE(Exists(path));
  EXPECT_EQ(0u, f->goodCount());
  EXPECT_EQ(0u, f->goodTokens().countTokens());
  EXPECT_EQ(NS_OK, f->GetUserHasClassified(&classified));
  EXPECT_FALSE(classified);
  PRBool all = PR_TRUE;
  EXPECT_EQ(NS_OK, f->GetShouldDownloadAllHeaders(&all));
  EXPECT_FALSE(all);
}

// Runs aRun with the filter's log module at aLevel and returns what it logged. The flush comes
// before the log is pointed at /dev/null, so buffered lines reach the file that is read, and later
// lines stay out of it. The module's former level is put back.
std::string LogOf(PRLogModuleLevel aLevel, const std::function<void()>& aRun) {
  const std::string logPath = std::string(TW_TestProfileDir()) + "/junk.log";
  remove(logPath.c_str());
  PRLogModuleInfo* module = BayesianFilterLogModule();
  PRLogModuleLevel saved = module->level;
  module->level = aLevel;
  EXPECT_TRUE(PR_SetLogFile(logPath.c_str()));
  aRun();
  PR_LogFlush();
  PR_SetLogFile("/dev/null");
  module->level = saved;
  return ReadFile(logPath);
}

TEST_F(JunkFilter, LogLinesAtTheirLevels) {
  nsCOMPtr<nsBayesianFilter> trained = PrizeIsJunk();
  Tokenizer msg;
  msg.add("prize");
  auto classify = [&] { trained->classifyMessage(msg, "test:log", nullptr); };
  std::string errors = LogOf(PR_LOG_ERROR, classify);
  EXPECT_NE(std::string::npos, errors.find("test:log is junk probability = (0.934783)")) << errors;
  // The verdict line is logged at error level, but the line for each token needs warning level, so
  // it must be absent here and present in the next run.
  EXPECT_EQ(std::string::npos, errors.find("token.mProbability")) << errors;
  std::string warnings = LogOf(PR_LOG_WARNING, classify);
  EXPECT_NE(std::string::npos, warnings.find("token.mProbability (prize) is 0.934783")) << warnings;

  remove(path.c_str());
  nsCOMPtr<nsBayesianFilter> untrained = NewFilter();
  std::string assume = LogOf(PR_LOG_WARNING, [&] { untrained->classifyMessage(msg, "test:log", nullptr); });
  EXPECT_NE(std::string::npos, assume.find("no good tokens, assume good")) << assume;

  // The magic is whole but the good message count stops after 2 of its 4 bytes, so reading fails
  // in the header.
  WriteBytes(path, Bytes({0xFE, 0xED, 0xFA, 0xCE, 0, 0}));
  std::string damaged = LogOf(PR_LOG_ERROR, [&] { NewFilter(); });
  EXPECT_NE(std::string::npos, damaged.find("failed to read training data.")) << damaged;
}

// ---- Damaged training files

std::string GoodFile() {
  Tokenizer good, bad;
  good.add("hello", 3);
  good.add("meeting", 1);
  // The empty token takes a record of 8 bytes with no text, so the tests that cut and alter this
  // file also meet a record that ends right after its length.
  good.add("", 2);
  bad.add("prize", 7);
  bad.add("cash", 2);
  return junk::SerializeTrainingData(good, bad, {4, 5}, junk::WriteMode::kAsIs);
}

TEST_F(JunkFilter, FileCutAtEveryByteKeepsWhatCameBefore) {
  const std::string whole = GoodFile();
  Tokenizer refGood, refBad;
  junk::MessageCounts refCounts;
  ASSERT_TRUE(junk::ReadTrainingData(whole, refGood, refBad, refCounts));
  size_t lastRead = 0;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    Tokenizer good, bad;
    junk::MessageCounts counts;
    // A record cut in its count or length ends its block quietly; a cut
    // text or a missing block is reported.
    bool ok = junk::ReadTrainingData(whole.substr(0, cut), good, bad, counts);
    // The file has 81 bytes and its last 25 are the two junk records, 8 + 5 and 8 + 4. A cut below
    // 56 loses part of the header, the good block or the junk token count and must fail. From 56
    // on the result depends on where in a record the cut falls, so it is not checked. The sum
    // holds whichever junk record comes first.
    const size_t junkRecords = whole.size() - (12 + 13);  // "prize" and "cash" records
    if (cut < junkRecords) EXPECT_FALSE(ok);
    size_t read = good.countTokens() + bad.countTokens();
    // A longer prefix may not yield fewer tokens than a shorter one. The counts checked below must
    // equal those of the whole file, so a half-read record cannot slip in with a wrong number.
    EXPECT_GE(read, lastRead);
    lastRead = read;
    good.forEachToken([&](const Token& t) { EXPECT_EQ(refGood.get(t.mWord)->mCount, t.mCount); });
    bad.forEachToken([&](const Token& t) { EXPECT_EQ(refBad.get(t.mWord)->mCount, t.mCount); });
  }
  EXPECT_EQ(4u, lastRead);  // all but the last junk token
}

TEST_F(JunkFilter, DamagedFilesNeverReadPastTheirBytes) {
  // The magic and one message on each side; the cases append their token blocks to these 12 bytes.
  const std::string header = Bytes({0xFE, 0xED, 0xFA, 0xCE, 0, 0, 0, 1, 0, 0, 0, 1});
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
    uint32_t goodTokens;
  };
  // The numbers in a file may claim more than it holds. For the length past the end, the text
  // starts at offset 24 of 25 bytes, and 24 + 0xFFFFFFF0 wraps to 8 in 32 bits, so a bounds check
  // that adds in that width would let it through. A token count of 2^32-1 still yields the one
  // record that is present before reading fails.
  const Case kCases[] = {
      {"wrong magic", Bytes({0xCE, 0xFA, 0xED, 0xFE, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0}), false, 0},
      {"empty", "", false, 0},
      {"token count 2^32-1",
       header + Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0, 0, 3, 'a', 'b', 'c'}), false, 1},
      {"length past the end", header + Bytes({0, 0, 0, 1, 0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xF0, 'a'}), false, 0},
      {"zero-length token", header + Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0}), true, 1},
      {"NUL inside a token", header + Bytes({0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 'a', 0, 'b', 0, 0, 0, 0}), true, 1},
      {"count of 2^32-1", header + Bytes({0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 'x', 0, 0, 0, 0}), true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Tokenizer good, bad;
    junk::MessageCounts counts;
    EXPECT_EQ(c.ok, junk::ReadTrainingData(c.bytes, good, bad, counts));
    EXPECT_EQ(c.goodTokens, good.countTokens());
    // Token text must stay within one arena block, so a huge claimed length may not turn into an
    // allocation of that size.
    EXPECT_LE(good.arenaBytes(), size_t(Tokenizer::kArenaBlockSize));
  }
  // Through the filter: a file with the wrong magic leaves it untrained.
  WriteBytes(path, kCases[0].bytes);
  nsCOMPtr<nsBayesianFilter> f = NewFilter();
  EXPECT_EQ(0u, f->goodCount());
  EXPECT_EQ(0u, f->goodTokens().countTokens());
}

// Changes up to three bytes of a valid file and, in odd rounds, also cuts it, possibly to nothing.
// The fixed seed repeats the same 2000 inputs on each run. Whether the read succeeds is left open;
// what matters is that it returns and keeps the bound below.
TEST_F(JunkFilter, RandomBytesAreReadSafely) {
  std::mt19937 random(7);
  const std::string base = GoodFile();
  for (int round = 0; round < 2000; ++round) {
    std::string bytes = base;
    for (int k = 0; k < 3; ++k) bytes[random() % bytes.size()] = char(random());
    if (round % 2) bytes.resize(random() % bytes.size());
    Tokenizer good, bad;
    junk::MessageCounts counts;
    junk::ReadTrainingData(bytes, good, bad, counts);
    // A record takes at least 8 bytes, its count and its length, so more tokens than this would
    // have been made from bytes the file does not have.
    EXPECT_LE(good.countTokens() + bad.countTokens(), bytes.size() / 8);
  }
}

// ---- The service and its message flow

std::map<std::string, std::string>& Bodies() {
  static std::map<std::string, std::string> bodies;
  return bodies;
}

// Takes the interface's other methods from the included stubs, so the fake has just StreamMessage
// to write.
class MessageServiceStubs : public nsIMsgMessageService {
 public:
#include "nsIMsgMessageService_stubs.inc"
};

// Streams the body registered for a URI straight into the consumer.
class FakeMessageService final : public MessageServiceStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD StreamMessage(const char* aURI, nsISupports* aConsumer, nsIMsgWindow*, nsIUrlListener*,
                           PRBool aConvert, const char* aHeader, nsIURI**) override {
    auto it = Bodies().find(aURI);
    // Fails before the consumer hears anything: no start or stop call tells it that the message is
    // lost, so the caller has to act on the returned error.
    if (it == Bodies().end()) return NS_ERROR_FAILURE;
    EXPECT_TRUE(aConvert);
    EXPECT_STREQ("filter", aHeader);
    nsCOMPtr<nsIStreamListener> listener = do_QueryInterface(aConsumer);
    if (!listener) return NS_ERROR_INVALID_ARG;
    listener->OnStartRequest(nullptr, nullptr);
    // Pieces of 7 bytes split words between calls ("Cheap p", "ills pr"), so the tokenizer must
    // carry an unfinished word over. The whole stream ends before StreamMessage returns, which is
    // why the tests can look at verdicts straight after a call.
    nsresult rv = junktest::SendData(listener, it->second, 7);
    listener->OnStopRequest(nullptr, nullptr, rv);
    return NS_OK;
  }

 private:
  ~FakeMessageService() override = default;
};
NS_IMPL_ISUPPORTS(FakeMessageService, nsIMsgMessageService)

void RegisterFakeMessageService() {
  // Registration lasts for the life of the process, so it is done once however many tests ask for
  // it. The type at the end of the contract ID matches the scheme of the "junktest:" URIs.
  static bool done = false;
  if (done) return;
  done = true;
  static const nsCID kCID = {0x881d7a66, 0x3315, 0x4936, {0xa6, 0xf4, 0x46, 0x97, 0x2e, 0x3e, 0x68, 0x2c}};
  RegisterFake(kCID, "fake junk message service", "@zoduvid.ezu/messenger/messageservice;1?type=junktest",
               [] { return static_cast<nsISupports*>(new FakeMessageService()); });
}

TEST_F(JunkFilter, ServiceTrainsAndClassifiesStreamedMessagesInOrder) {
  RegisterFakeMessageService();
  Bodies()["junktest:1"] = "Team meeting agenda, project review";
  Bodies()["junktest:2"] = "Cheap pills prize winner";
  Bodies()["junktest:3"] = "Winner prize cheap pills cash";
  Bodies()["junktest:4"] = "Project meeting review";

  nsCOMPtr<nsIJunkMailPlugin> service = do_GetService(NS_JUNKMAILPLUGIN_CONTRACTID);
  ASSERT_TRUE(service);
  nsCOMPtr<nsIJunkMailPlugin> again = do_GetService(NS_JUNKMAILPLUGIN_CONTRACTID);
  EXPECT_EQ(service.get(), again.get());
  nsCOMPtr<nsIMsgFilterPlugin> plugin = do_QueryInterface(service);
  EXPECT_TRUE(plugin);
  // The service is one object for the whole process and not a filter of the fixture, so its
  // training is cleared here and again at the end.
  service->ResetTrainingData();

  nsCOMPtr<RecordingListener> listener = new RecordingListener();
  EXPECT_EQ(NS_OK, service->SetMessageClassification("junktest:1", 0, nsIJunkMailPlugin::GOOD, nullptr, listener));
  EXPECT_EQ(NS_OK, service->SetMessageClassification("junktest:2", 0, nsIJunkMailPlugin::JUNK, nullptr, listener));
  EXPECT_EQ(2u, listener->verdicts.size());
  PRBool classified = PR_FALSE;
  service->GetUserHasClassified(&classified);
  EXPECT_TRUE(classified);

  listener->verdicts.clear();
  const char* uris[] = {"junktest:3", "junktest:missing", "junktest:4"};
  // The URI in the middle has no body. It gets no verdict and no error, and the message after it
  // must still be classified.
  EXPECT_EQ(NS_OK, service->ClassifyMessages(3, uris, nullptr, listener));
  ASSERT_EQ(2u, listener->verdicts.size());
  EXPECT_EQ("junktest:3", listener->verdicts[0].uri);
  // A word seen once, in junk, has a probability of (0.225 + 1) / (0.45 + 1), about 0.845. Passing
  // 90 percent therefore takes several known words that agree.
  EXPECT_GT(listener->verdicts[0].percent, 90u);
  EXPECT_EQ("junktest:4", listener->verdicts[1].uri);
  EXPECT_LT(listener->verdicts[1].percent, 10u);
  EXPECT_EQ(nsIJunkMailPlugin::GOOD, listener->verdicts[1].classification);

  // A batch whose first message cannot be streamed goes on with the rest.
  listener->verdicts.clear();
  const char* missingFirst[] = {"junktest:missing", "noscheme", "junktest:4", "junktest:3"};
  EXPECT_EQ(NS_OK, service->ClassifyMessages(4, missingFirst, nullptr, listener));
  ASSERT_EQ(2u, listener->verdicts.size());
  EXPECT_EQ("junktest:4", listener->verdicts[0].uri);
  EXPECT_EQ("junktest:3", listener->verdicts[1].uri);
  // Each message is streamed by its own scheme's service: one of a scheme
  // nothing serves is passed over between two that are served.
  Bodies()["unserved:4"] = Bodies()["junktest:4"];
  listener->verdicts.clear();
  // "unserved:4" has a registered body, so the lack of a service for its scheme is all that can
  // keep it out. It appears both between served messages and at the end, where the batch must
  // still finish.
  const char* mixed[] = {"junktest:3", "unserved:4", "junktest:4", "unserved:4"};
  EXPECT_EQ(NS_OK, service->ClassifyMessages(4, mixed, nullptr, listener));
  ASSERT_EQ(2u, listener->verdicts.size());
  EXPECT_EQ("junktest:3", listener->verdicts[0].uri);
  EXPECT_EQ("junktest:4", listener->verdicts[1].uri);
  const char* allMissing[] = {"junktest:missing", "noscheme"};
  // The batch call fails when not one of its messages could be started; a single one that could is
  // enough for success in the calls above.
  EXPECT_TRUE(NS_FAILED(service->ClassifyMessages(2, allMissing, nullptr, listener)));

  EXPECT_TRUE(NS_FAILED(service->ClassifyMessage("junktest:missing", nullptr, listener)));
  EXPECT_TRUE(NS_FAILED(service->ClassifyMessage("noscheme", nullptr, listener)));
  service->ResetTrainingData();
}

// FNV-1a over everything a classifier run gives back, so any change to the
// tokens, their order, the training file or a score's last bit shows.
class Digest {
 public:
  void bytes(std::string_view aBytes) {
    for (unsigned char c : aBytes) mHash = (mHash ^ c) * 0x100000001b3ull;
  }
  // Feeds the value's bytes in memory order, so the pinned digests belong to machines with the
  // same byte order.
  void number(uint64_t aValue) {
    for (int i = 0; i < 8; ++i) bytes(std::string_view(reinterpret_cast<const char*>(&aValue) + i, 1));
  }
  uint64_t value() const { return mHash; }

 private:
  uint64_t mHash = 0xcbf29ce484222325ull;
};

// A seeded corpus trained, untrained in part and classified: the tokens of
// every message in table order, the training file's bytes and every score's
// bits are pinned, so a faster table or tokenizer must give the same run.
TEST_F(JunkFilter, SeededRunGivesTheSameTokensFileAndScores) {
  junktest::CorpusGenerator gen(7);
  std::vector<junktest::Message> corpus = gen.Make(300);
  const size_t trainCount = 200;
  nsCOMPtr<nsBayesianFilter> filter = NewFilter();
  Digest tokens, scores;
  size_t tokenTotal = 0;
  auto noteTokens = [&](const Tokenizer& aTable) {
    aTable.forEachToken([&](const Token& t) {
      // One byte more than the length takes in the terminating NUL, which keeps "ab", "c" apart
      // from "a", "bc" in the digest.
      tokens.bytes(std::string_view(t.mWord, t.mLength + 1));
      tokens.number(t.mCount);
      ++tokenTotal;
    });
  };
  for (size_t i = 0; i < trainCount; ++i) {
    uint32_t cls = corpus[i].junk ? nsIJunkMailPlugin::JUNK : nsIJunkMailPlugin::GOOD;
    // Odd pieces cut words and multi-byte characters between data blocks.
    ASSERT_EQ(NS_OK, junktest::FeedMessage(corpus[i], [&](Tokenizer& t) {
                noteTokens(t);
                filter->observeMessage(t, "golden:train", nsIJunkMailPlugin::UNCLASSIFIED, cls, nullptr);
                // Every tenth is trained the wrong way first and moved back.
                if (i % 10 == 3) {
                  // GOOD is 1 and JUNK is 2, so 3 - cls is the other class. The message is already
                  // counted under cls by the call above; it moves across and back, which leaves
                  // the counts as if trained once but exercises removing and adding tokens in 20
                  // of the 200 messages.
                  uint32_t wrong = 3 - cls;
                  filter->observeMessage(t, "golden:wrong", cls, wrong, nullptr);
                  filter->observeMessage(t, "golden:right", wrong, cls, nullptr);
                }
              }, i % 2 ? 4096 : 333));
  }
  ASSERT_EQ(NS_OK, filter->writeTrainingData());
  std::ifstream in(path, std::ios::binary);
  std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Digest fileDigest;
  fileDigest.bytes(file);
  for (size_t i = trainCount; i < corpus.size(); ++i) {
    ASSERT_EQ(NS_OK, junktest::FeedMessage(corpus[i], [&](Tokenizer& t) {
                noteTokens(t);
                double score = filter->scoreTokens(t);
                uint64_t bits;
                // Copies the bits so that a difference in the last place changes the digest, which
                // a comparison with a tolerance would miss.
                memcpy(&bits, &score, sizeof bits);
                scores.number(bits);
              }));
  }
  // Read a failure from the top: the file and the scores are built from the tokens, so a changed
  // token total or token digest explains the mismatches after it. If the tokens agree and the file
  // does not, look at training or writing. A change to the corpus generator moves these values
  // too.
  EXPECT_EQ(20080u, tokenTotal);
  EXPECT_EQ(387510548306720613ull, tokens.value());
  EXPECT_EQ(66024u, file.size());
  EXPECT_EQ(12056410471144335235ull, fileDigest.value());
  EXPECT_EQ(2779697613179544390ull, scores.value());
}

}  // namespace
