// The Bayesian junk classifier: two token tables trained from the messages
// the user marked good or junk, kept in "training.dat" in the profile, and
// a score per message from the per-token probabilities combined by
// Fisher's chi-square method. Main thread only; the flush timer fires there.
//
// "training.dat", all integers unsigned 32-bit big-endian:
//   offset  size  field
//   0       4     magic FE ED FA CE
//   4       4     good message count
//   8       4     junk message count
//   12      4     number G of good tokens
//   16      ...   G records: count (4), length L (4), L bytes of text (no NUL)
//   ...     4     number J of junk tokens
//   ...     ...   J records as above
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "nsBayesianTokenizer.h"
#include "nsCOMPtr.h"
#include "nsIJunkMailPlugin.h"
#include "nsIMsgMessageService.h"
#include "nsITimer.h"

#define NS_BAYESIANFILTER_CID {0xa7c2c41b, 0x7e59, 0x4fc0, {0xa8, 0x82, 0xbe, 0xc9, 0xf4, 0x05, 0xeb, 0x87}}

// The regularized lower incomplete gamma function P(a, x). *aError is set
// when a <= 0, x < 0, or the series or continued fraction did not converge.
double IncompleteGammaP(double aA, double aX, bool* aError);
// ln Γ(a) for a > 0.
double LnGamma(double aA);

namespace junk {

// What a training file holds besides the tokens.
struct MessageCounts {
  uint32_t good = 0;
  uint32_t junk = 0;
};

// Reads a training file's bytes into the two tables and the counts. False
// for bytes that are not one or are damaged (a count or length the rest
// cannot hold, a record cut short, a block missing): the tables and counts
// are then empty. Nothing is allocated beyond what the bytes hold.
bool ReadTrainingData(std::string_view aBytes, Tokenizer& aGood, Tokenizer& aJunk, MessageCounts& aCounts);

// The same streamed from the file at aPath, one record in memory at a time.
// kMissing: there is no file; kUnloadable: one that cannot be opened, is
// not a regular file, cannot be read or is damaged (tables and counts
// then empty).
enum class TrainingFileState : uint8_t { kMissing, kLoaded, kUnloadable };
TrainingFileState ReadTrainingFile(const std::string& aPath, Tokenizer& aGood, Tokenizer& aJunk,
                                   MessageCounts& aCounts);

// The file's bytes; kShrink halves every count and drops the tokens seen
// only once.
enum class WriteMode : uint8_t { kAsIs, kShrink };
std::string SerializeTrainingData(const Tokenizer& aGood, const Tokenizer& aJunk, const MessageCounts& aCounts,
                                  WriteMode aMode);

// Settings read once, with their defaults.
struct FilterSettings {
  double junkThreshold = 0.99;
  uint32_t flushIntervalMs = 900000;
  int32_t maxTokens = 0;  // 0: no limit
};
FilterSettings ReadFilterSettings();

// At most this many of the tokens farthest from 0.5 make a score.
constexpr uint32_t kMaxScoredTokens = 150;

// The message service of the last scheme asked for, kept for a batch.
class MessageServices {
 public:
  nsresult ServiceFor(const char* aMsgURI, nsIMsgMessageService** aService);

 private:
  std::string mScheme;
  nsCOMPtr<nsIMsgMessageService> mService;
};

}  // namespace junk

class nsBayesianFilter final : public nsIJunkMailPlugin {
 public:
  NS_DECL_ISUPPORTS

  nsBayesianFilter();
  // Reads the settings and the training file (aTrainingFile, or
  // "training.dat" in the profile directory). A file that does not load
  // is moved aside to "<file>.bak" (or a free variant of it), named on
  // stderr, and the filter starts untrained.
  nsresult Init();
  nsresult InitWithFile(const std::string& aTrainingFile);

  NS_IMETHOD Shutdown() override;
  NS_IMETHOD GetShouldDownloadAllHeaders(PRBool* aResult) override;
  NS_IMETHOD ClassifyMessage(const char* aMsgURI, nsIMsgWindow* aMsgWindow,
                             nsIJunkMailClassificationListener* aListener) override;
  NS_IMETHOD ClassifyMessages(uint32_t aCount, const char** aMsgURIs, nsIMsgWindow* aMsgWindow,
                              nsIJunkMailClassificationListener* aListener) override;
  NS_IMETHOD SetMessageClassification(const char* aMsgURI, uint32_t aOldClassification,
                                      uint32_t aNewClassification, nsIMsgWindow* aMsgWindow,
                                      nsIJunkMailClassificationListener* aListener) override;
  NS_IMETHOD GetUserHasClassified(PRBool* aResult) override;
  NS_IMETHOD ResetTrainingData() override;

  // The steps after a message is tokenized (also fed directly by tests
  // and benchmarks).
  void classifyMessage(Tokenizer& aTokens, const char* aMsgURI, nsIJunkMailClassificationListener* aListener);
  void observeMessage(Tokenizer& aTokens, const char* aMsgURI, uint32_t aOldClassification,
                      uint32_t aNewClassification, nsIJunkMailClassificationListener* aListener);
  // The score of a message's tokens in [0, 1]; *aUsed receives how many
  // tokens made it, *aHam and *aSpam the two chi-square values. 0.5 when
  // none did.
  double scoreTokens(Tokenizer& aTokens, uint32_t* aUsed = nullptr, double* aHam = nullptr, double* aSpam = nullptr);
  // Streams the message and hands its tokens to aAnalyzer; aServices
  // keeps the message service between the messages of a batch.
  nsresult tokenizeMessage(const char* aMsgURI, nsIMsgWindow* aMsgWindow, std::shared_ptr<TokenAnalyzer> aAnalyzer,
                           junk::MessageServices* aServices = nullptr);

  nsresult writeTrainingData();
  void readTrainingData();

  const junk::FilterSettings& settings() const { return mSettings; }
  Tokenizer& goodTokens() { return mGoodTokens; }
  Tokenizer& junkTokens() { return mBadTokens; }
  uint32_t goodCount() const { return mCounts.good; }
  uint32_t junkCount() const { return mCounts.junk; }
  bool trainingDataDirty() const { return mTrainingDataDirty; }
  bool flushTimerArmed() const { return mTimerArmed; }
  const std::string& trainingFile() const { return mTrainingFile; }

 private:
  ~nsBayesianFilter() override;
  static void OnFlushTimer(nsITimer* aTimer, void* aClosure);
  bool sideUntrained(const Tokenizer& aTable, uint32_t aCount) const { return aCount == 0 || !aTable.countTokens(); }

  Tokenizer mGoodTokens;
  Tokenizer mBadTokens;
  // scoreTokens' working copy of a message's tokens.
  std::vector<Token> mScored;
  junk::MessageCounts mCounts;
  junk::FilterSettings mSettings;
  bool mTrainingDataDirty = false;
  // The training file could not be read nor moved aside: never written over.
  bool mTrainingFileUnread = false;
  bool mTimerArmed = false;
  nsCOMPtr<nsITimer> mTimer;
  std::string mTrainingFile;
};
