// The classifier on a generated corpus, side by side with bogofilter
// trained and tested on the same messages in the same run: judged by its
// own verdicts and by how its scores follow bogofilter's, not by equality.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "SearchTestUtils.h"
#include "nsBayesianFilter.h"
#include "test_junk_corpus.h"

namespace {

bool HaveBogofilter() { return access("/usr/bin/bogofilter", X_OK) == 0; }

// Pearson correlation from running sums. The common factor n is left in cov, vx and vy because it
// cancels in the quotient: for {0, 1} against {0, 1}, cov, vx and vy are all 0.5 and the result is
// 1. aY must be at least as long as aX.
double Correlation(const std::vector<double>& aX, const std::vector<double>& aY) {
  double n = double(aX.size()), sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (size_t i = 0; i < aX.size(); ++i) {
    sx += aX[i];
    sy += aY[i];
    sxx += aX[i] * aX[i];
    syy += aY[i] * aY[i];
    sxy += aX[i] * aY[i];
  }
  double cov = sxy - sx * sy / n, vx = sxx - sx * sx / n, vy = syy - sy * sy / n;
  // Constant input has zero variance and empty input gives NaN; both fail these tests, so the
  // result is 0 and the caller's r > 0.7 check fails.
  return vx > 0 && vy > 0 ? cov / std::sqrt(vx * vy) : 0;
}

TEST(JunkPeer, AgreesWithBogofilterOnAGeneratedCorpus) {
  if (!HaveBogofilter()) {
    // On CI a skip would silently drop the comparison, so a missing program fails there.
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "bogofilter is missing";
    GTEST_SKIP() << "needs the Debian package bogofilter";
  }
  SetUpSearchComponents();
  const std::string dir = ScratchDir("junk-peer");
  const std::string words = dir + "/wordlist";
  // Start from an empty word list, or counts left by an earlier run would add to this training.
  system(("rm -rf '" + words + "' && mkdir -p '" + words + "'").c_str());

  junktest::CorpusGenerator gen(20261231);
  std::vector<junktest::Message> corpus = gen.Make(400);
  // Multiplied before dividing, since 7 / 10 alone is 0 in integers. 400 messages would give 280
  // to train on and 120 to test.
  const size_t trainCount = corpus.size() * 7 / 10;

  nsCOMPtr<nsBayesianFilter> ours = new nsBayesianFilter();
  ASSERT_EQ(NS_OK, ours->InitWithFile(dir + "/training.dat"));
  std::string hamFiles, spamFiles;
  std::vector<std::string> testFiles;
  for (size_t i = 0; i < corpus.size(); ++i) {
    std::string file = dir + "/m" + std::to_string(i);
    std::ofstream(file, std::ios::binary) << corpus[i].raw;
    if (i < trainCount) {
      (corpus[i].junk ? spamFiles : hamFiles) += " '" + file + "'";
      uint32_t cls = corpus[i].junk ? nsIJunkMailPlugin::JUNK : nsIJunkMailPlugin::GOOD;
      ASSERT_EQ(NS_OK, junktest::FeedMessage(corpus[i], [&](Tokenizer& t) {
                  ours->observeMessage(t, "peer:train", nsIJunkMailPlugin::UNCLASSIFIED, cls, nullptr);
                }));
    } else {
      testFiles.push_back(file);
    }
  }
  int status = 0;
  junktest::Capture("bogofilter -d '" + words + "' -s -B" + spamFiles, &status);
  ASSERT_EQ(0, WEXITSTATUS(status));
  junktest::Capture("bogofilter -d '" + words + "' -n -B" + hamFiles, &status);
  ASSERT_EQ(0, WEXITSTATUS(status));

  std::string all;
  for (const auto& f : testFiles) all += " '" + f + "'";
  // No status check here: when classifying, bogofilter's exit code carries the verdict, so
  // non-zero need not mean failure. The count of parsed lines is checked instead.
  std::string out = junktest::Capture("bogofilter -d '" + words + "' -t -B" + all, &status);
  std::vector<double> theirs;
  std::vector<bool> theirVerdicts;  // "S"; unsure counts as good
  size_t pos = 0;
  while (pos < out.size()) {
    size_t end = out.find('\n', pos);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(pos, end - pos);
    // Read from the right, so spaces in the file name do no harm: in "m280 S 0.98" the last space
    // precedes the score and the letter before it is the verdict.
    size_t space = line.rfind(' ');
    if (space != std::string::npos && space > 0) {
      theirs.push_back(atof(line.c_str() + space + 1));
      theirVerdicts.push_back(line[space - 1] == 'S');
    }
    pos = end + 1;
  }
  // Scores are matched by position: theirs[i - trainCount] belongs to corpus[i], so one lost line
  // would shift the rest.
  ASSERT_EQ(testFiles.size(), theirs.size()) << out;

  std::vector<double> mine;
  size_t ourErrors = 0, theirErrors = 0, agree = 0;
  // At each one's own cut (ours the 0.99 default, bogofilter's "S").
  size_t ourFalsePositives = 0, ourVerdictErrors = 0, theirFalsePositives = 0, theirVerdictErrors = 0;
  const double threshold = ours->settings().junkThreshold;
  for (size_t i = trainCount; i < corpus.size(); ++i) {
    double score = 0.5;
    junktest::FeedMessage(corpus[i], [&](Tokenizer& t) { score = ours->scoreTokens(t); });
    mine.push_back(score);
    bool ourJunk = score >= 0.5, theirJunk = theirs[i - trainCount] >= 0.5;
    ourErrors += ourJunk != corpus[i].junk;
    theirErrors += theirJunk != corpus[i].junk;
    agree += ourJunk == theirJunk;
    // Stricter than the 0.5 split above: junk scored 0.9 counts as right there but as a verdict
    // error here.
    bool ourVerdict = score >= threshold, theirVerdict = theirVerdicts[i - trainCount];
    ourFalsePositives += ourVerdict && !corpus[i].junk;
    ourVerdictErrors += ourVerdict != corpus[i].junk;
    theirFalsePositives += theirVerdict && !corpus[i].junk;
    theirVerdictErrors += theirVerdict != corpus[i].junk;
  }
  double r = Correlation(mine, theirs);
  RecordProperty("our_errors", int(ourErrors));
  RecordProperty("bogofilter_errors", int(theirErrors));
  RecordProperty("our_verdict_errors", int(ourVerdictErrors));
  RecordProperty("bogofilter_verdict_errors", int(theirVerdictErrors));
  const size_t tested = mine.size();
  // Integer bounds: with 120 tested, at most 6 errors and at least 108 agreements.
  EXPECT_LE(ourErrors, tested / 20) << "bogofilter made " << theirErrors;
  EXPECT_GE(agree, tested * 9 / 10);
  EXPECT_GT(r, 0.7);
  // Junk scores too timid for the threshold show here, not at 0.5.
  EXPECT_DOUBLE_EQ(0.99, threshold);
  EXPECT_LE(ourFalsePositives, theirFalsePositives);
  // Counts missed junk as well as good mail called junk, so scoring everything low cannot pass by
  // avoiding false positives alone.
  EXPECT_LE(ourVerdictErrors, theirVerdictErrors);
}

}  // namespace
