// Training, scoring and the training file of the junk classifier.
#include "nsBayesianFilter.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "nsAtomicFileWriter.h"
#include "nsComponentManagerUtils.h"
#include "nsDirectoryServiceUtils.h"
#include "nsFileBackup.h"
#include "nsIFile.h"
#include "nsIMsgMessageService.h"
#include "nsIMsgWindow.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsJunkLog.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

// ---- P(a, x)

namespace {

// ln((n - 1)!) for n = 1 to 19.
constexpr double kLnFactorial[19] = {
    0.0, 0.0, 0.693147180559945, 1.7917594692280554, 3.178053830347945,
    4.787491742782047, 6.579251212010102, 8.525161361065415, 10.604602902745249, 12.801827480081467,
    15.104412573075514, 17.502307845873887, 19.987214495661885, 22.55216385312342, 25.191221182738683,
    27.89927138384089, 30.671860106080672, 33.50507345013689, 36.39544520803305,
};

// B(2k) / (2k (2k - 1)) for k = 1 to 11.
constexpr double kStirling[11] = {1.0 / 12,          -1.0 / 360,          1.0 / 1260,        -1.0 / 1680,
                                  1.0 / 1188,        -691.0 / 360360,     1.0 / 156,         -3617.0 / 122400,
                                  43867.0 / 244188,  -174611.0 / 125400,  854513.0 / 63756};

// Relative size below which a new term or factor no longer counts: both loops of IncompleteGammaP
// stop once a step changes the result by less than this share of it.
constexpr double kEpsilon = 4.440892098500626e-16;  // 2^-51
// Ceiling on the steps of either loop. Reaching it sets the error flag, and scoreTokens then
// answers with a neutral 0.5 in place of a half-converged value.
constexpr int kMaxIterations = 5000;

double Tiny() { return std::ldexp(1.0, -208); }
// Keeps the divisions in the continued fraction finite. A value nearer to zero than 2^-208, of
// either sign, becomes +2^-208, whose reciprocal 2^208 still fits easily in a double.
double AwayFromZero(double aValue) { return std::fabs(aValue) < Tiny() ? Tiny() : aValue; }

}  // namespace

// Takes whole numbers up to 19 from the table (LnGamma(5) is entry 4, ln 24 = 3.178) and uses
// Stirling's series for the rest. The argument must be positive; IncompleteGammaP turns zero and
// negative ones away before calling.
double LnGamma(double aA) {
  if (aA >= 1 && aA <= 19 && aA == std::floor(aA)) return kLnFactorial[int(aA) - 1];
  double product = 1.0;
  double m = aA;
  // The series is accurate only for larger arguments, so a small one is raised to at least 8 by
  // Gamma(m + 1) = m * Gamma(m). For 2.5 the factors 2.5, 3.5 up to 7.5 gather in product, m ends
  // at 8.5, and the log of product is subtracted at the end.
  while (m < 8) {
    product *= m;
    m += 1;
  }
  double inv = 1.0 / m;
  double inv2 = inv * inv;
  double sum = 0.0;
  double power = 1.0;
  for (double c : kStirling) {
    sum += c * power;
    power *= inv2;
  }
  // Stirling's formula: the constant is ln(2 * pi) / 2, and inv * sum is the correction series in
  // odd powers of 1/m.
  return (m - 0.5) * std::log(m) - m + 0.9189385332046728 - std::log(product) + inv * sum;
}

// Regularized lower incomplete gamma function, rising from 0 at aX = 0 towards 1. Arguments out of
// range set aError but still return a value from 0 to 1, so a caller has to look at the flag and
// not at the result.
double IncompleteGammaP(double aA, double aX, bool* aError) {
  *aError = false;
  if (aA <= 0) {
    *aError = true;
    return 1.0;
  }
  if (aX < 0) {
    *aError = true;
    return 0.0;
  }
  if (aX == 0) return 0.0;
  // The common factor x^a * e^-x / Gamma(a), built from logarithms because its parts overflow on
  // their own: for a = 150 and x = 200, x^a is about 10^345, beyond the range of a double.
  double f = std::exp(aA * std::log(aX) - aX - LnGamma(aA));
  double p;
  // The power series suits an aX below aA, where each term is the last one times aX / (aA + i), a
  // ratio below 1 that keeps falling. For a larger aX the continued fraction converges faster, but
  // it yields the upper tail, hence the 1 - f * h in that branch.
  if (aX < (aA > 0.5 ? aA : aA + 1)) {
    double term = 1.0 / aA;
    double sum = term;
    int i = 1;
    for (; i < kMaxIterations; ++i) {
      term *= aX / (aA + i);
      sum += term;
      if (std::fabs(term) < std::fabs(sum) * kEpsilon) break;
    }
    if (i == kMaxIterations) *aError = true;
    p = f * sum;
  } else {
    // Lentz's method: c and d carry the ratios of successive numerators and denominators, and h is
    // multiplied by their product until that product is 1 to within kEpsilon. The huge starting c
    // makes an / c vanish in the first step.
    double b = AwayFromZero(aX - aA + 1);
    double d = 1.0 / b;
    double h = d;
    double c = b + 1.0 / Tiny();
    int i = 1;
    for (; i < kMaxIterations; ++i) {
      b += 2;
      double an = i * (aA - i);
      c = AwayFromZero(b + an / c);
      d = 1.0 / AwayFromZero(b + an * d);
      double delta = d * c;
      h *= delta;
      if (std::fabs(delta - 1) < kEpsilon) break;
    }
    if (i == kMaxIterations) *aError = true;
    p = 1.0 - f * h;
  }
  // Rounding, above all in 1 - f * h, can land a hair outside the range of a probability.
  // scoreTokens relies on 0 to 1 here to keep its own result in that range.
  return std::clamp(p, 0.0, 1.0);
}

// ---- The training file

namespace junk {
namespace {

// The four bytes a training file must begin with. ReadTraining rejects anything else, and
// SerializeTrainingData writes them first.
const unsigned char kMagic[4] = {0xFE, 0xED, 0xFA, 0xCE};

// The bytes of a training file in memory.
class ViewSource {
 public:
  // Holds a view and no copy, so the caller's bytes must outlive the source and the pointers
  // take() returns.
  explicit ViewSource(std::string_view aBytes) : mBytes(aBytes) {}
  uint64_t left() const { return mBytes.size() - mPos; }
  // Hands out the next aLength bytes, or null without moving on when fewer are left. FileSource
  // offers the same two calls, which lets the reading templates work on either.
  const char* take(size_t aLength) {
    if (left() < aLength) return nullptr;
    const char* p = mBytes.data() + mPos;
    mPos += aLength;
    return p;
  }

 private:
  std::string_view mBytes;
  size_t mPos = 0;
};

// A training file streamed from disk: only one record is held at a time.
class FileSource {
 public:
  FileSource(FILE* aFile, uint64_t aSize) : mFile(aFile), mLeft(aSize) {}
  uint64_t left() const { return mLeft; }
  // The pointer leads into mBuffer and is good only until the next take(), which overwrites it.
  // Checking against mLeft before the resize keeps a bad length from asking for more memory than
  // the file has bytes.
  const char* take(size_t aLength) {
    if (mLeft < aLength) return nullptr;
    mBuffer.resize(aLength);
    if (aLength && fread(mBuffer.data(), 1, aLength, mFile) != aLength) {
      mLeft = 0;  // a read error ends the file
      return nullptr;
    }
    mLeft -= aLength;
    return mBuffer.data();
  }

 private:
  FILE* mFile;
  uint64_t mLeft;
  std::string mBuffer;
};

// Numbers are stored high byte first, whatever the machine's own order: 00 00 01 02 reads as 258.
// On failure aOut is left as it was.
template <class Source>
bool ReadUInt32(Source& aIn, uint32_t& aOut) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(aIn.take(4));
  if (!p) return false;
  aOut = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  return true;
}

// Every count and length is held against what is left of the file: a
// block whose records cannot all fit fails before anything is allocated.
template <class Source>
bool ReadTokens(Source& aIn, Tokenizer& aTable) {
  uint32_t tokenCount;
  if (!ReadUInt32(aIn, tokenCount)) return false;
  nsCString word;
  for (uint32_t i = 0; i < tokenCount; ++i) {
    // A record takes at least 8 bytes, its count and its length, so this is the least the later
    // records need. With 3 tokens, the first needs 8 + 16 = 24 bytes left, and its text may not
    // eat into the last 16. The 64-bit product cannot overflow even for the largest token count.
    const uint64_t recordsAfter = 8ull * (tokenCount - i - 1);
    if (aIn.left() < 8 + recordsAfter) return false;
    uint32_t count, length;
    if (!ReadUInt32(aIn, count) || !ReadUInt32(aIn, length)) return false;
    if (uint64_t(length) + recordsAfter > aIn.left()) return false;
    const char* text = aIn.take(length);
    if (!text) return false;
    // The text is copied out before the next read, since a FileSource reuses the buffer that text
    // points into.
    word.assign(text, length);
    aTable.add(word.c_str(), count);  // a NUL inside ends the token's text
  }
  return true;
}

// The && chain reads the fields in file order and stops at the first that fails: magic, good and
// junk message counts, good tokens, junk tokens. Tokens are added to whatever the tables hold, so
// they should come in empty. A failure clears both tables and the counts, so no half-read training
// is ever used. Bytes after the last table are not looked at.
template <class Source>
bool ReadTraining(Source& aIn, Tokenizer& aGood, Tokenizer& aJunk, MessageCounts& aCounts) {
  const char* magic = aIn.take(4);
  bool ok = magic && memcmp(magic, kMagic, 4) == 0 && ReadUInt32(aIn, aCounts.good) &&
            ReadUInt32(aIn, aCounts.junk) && ReadTokens(aIn, aGood) && ReadTokens(aIn, aJunk);
  if (!ok) {
    aGood.clearTokens();
    aJunk.clearTokens();
    aCounts = {};
  }
  return ok;
}

void PutUInt32(std::string& aOut, uint32_t aValue) {
  char b[4] = {char(aValue >> 24), char(aValue >> 16), char(aValue >> 8), char(aValue)};
  aOut.append(b, 4);
}

// Writes one table as a token count followed by its records. When shrinking, tokens seen once are
// dropped and the others halved, rounding down: 5 becomes 2, 1 disappears.
void PutTokens(std::string& aOut, const Tokenizer& aTable, WriteMode aMode) {
  bool shrink = aMode == WriteMode::kShrink;
  // The count goes in front of the records, so it has to be found in a pass of its own. Its test
  // must stay the exact opposite of the skip in the second pass; otherwise ReadTokens would run
  // into the next block or stop short.
  uint32_t n = 0;
  if (shrink)
    aTable.forEachToken([&](const Token& t) { n += t.mCount >= 2; });
  else
    n = aTable.countTokens();
  PutUInt32(aOut, n);
  aTable.forEachToken([&](const Token& t) {
    if (shrink && t.mCount < 2) return;
    PutUInt32(aOut, shrink ? t.mCount / 2 : t.mCount);
    PutUInt32(aOut, t.mLength);
    aOut.append(t.mWord, t.mLength);
  });
}

}  // namespace

bool ReadTrainingData(std::string_view aBytes, Tokenizer& aGood, Tokenizer& aJunk, MessageCounts& aCounts) {
  ViewSource in(aBytes);
  return ReadTraining(in, aGood, aJunk, aCounts);
}

// Tells a missing file, normal before any training, from one that is there but cannot be used. The
// difference matters to readTrainingData, which moves only the second kind aside.
TrainingFileState ReadTrainingFile(const std::string& aPath, Tokenizer& aGood, Tokenizer& aJunk,
                                   MessageCounts& aCounts) {
  // Nothing but a regular file is opened: a pipe would block the read.
  struct stat st;
  if (stat(aPath.c_str(), &st) != 0)
    return errno == ENOENT ? TrainingFileState::kMissing : TrainingFileState::kUnloadable;
  if (!S_ISREG(st.st_mode)) return TrainingFileState::kUnloadable;
  FILE* f = fopen(aPath.c_str(), "rb");
  if (!f) return errno == ENOENT ? TrainingFileState::kMissing : TrainingFileState::kUnloadable;
  bool ok = false;
  // The path may have come to name something else between stat and fopen, so type and size are
  // taken again from the open file. That size also caps the reading: bytes appended later are
  // ignored.
  if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode)) {
    FileSource in(f, uint64_t(st.st_size));
    ok = ReadTraining(in, aGood, aJunk, aCounts) && !ferror(f);
  }
  fclose(f);
  // ReadTraining clears up after its own failures; this also covers a read error found by ferror
  // after it had succeeded, and an fstat that failed.
  if (!ok) {
    aGood.clearTokens();
    aJunk.clearTokens();
    aCounts = {};
  }
  return ok ? TrainingFileState::kLoaded : TrainingFileState::kUnloadable;
}

// The layout ReadTraining expects, in the same order. Shrinking halves the message counts along
// with the token counts, so the share of messages holding a token stays about the same: 40 of 100
// becomes 20 of 50.
std::string SerializeTrainingData(const Tokenizer& aGood, const Tokenizer& aJunk, const MessageCounts& aCounts,
                                  WriteMode aMode) {
  bool shrink = aMode == WriteMode::kShrink;
  std::string out(reinterpret_cast<const char*>(kMagic), 4);
  PutUInt32(out, shrink ? aCounts.good / 2 : aCounts.good);
  PutUInt32(out, shrink ? aCounts.junk / 2 : aCounts.junk);
  PutTokens(out, aGood, aMode);
  PutTokens(out, aJunk, aMode);
  return out;
}

// A preference that is missing or out of range leaves the default of FilterSettings in place,
// except that a bad threshold becomes 0.99.
FilterSettings ReadFilterSettings() {
  FilterSettings s;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    PRInt32 value = 0;
    if (NS_SUCCEEDED(prefs->GetIntPref("mail.adaptivefilters.junk_threshold", &value))) {
      // The preference is a percentage: 90 gives 0.9, while 0 or 150 falls back to 0.99.
      double threshold = value / 100.0;
      // A threshold of 0 or less would call everything junk, 1 or more nothing.
      s.junkThreshold = (threshold <= 0 || threshold >= 1) ? 0.99 : threshold;
    }
    value = 0;
    // Intervals of 1000 ms or less are ignored, which also keeps negative values from turning into
    // huge ones in the cast.
    if (NS_SUCCEEDED(prefs->GetIntPref("mailnews.bayesian_spam_filter.flush.minimum_interval", &value)) &&
        value > 1000)
      s.flushIntervalMs = uint32_t(value);
    value = 0;
    // Taken unchecked, because writeTrainingData reads zero or less as no limit.
    if (NS_SUCCEEDED(prefs->GetIntPref("mailnews.bayesian_spam_filter.junk_maxtokens", &value))) s.maxTokens = value;
  }
  JUNK_LOG(3, ("junk probability threshold: %f", s.junkThreshold));
  JUNK_LOG(3, ("maximum junk tokens: %d", s.maxTokens));
  return s;
}

}  // namespace junk

// ---- Analyzers: what happens when a message has been tokenized

namespace {

// Works through a batch one message at a time: each message's stream ends in analyzeTokens, which
// reports the verdict and starts the next. The stream listener holds the classifier through
// shared_from_this, so it lives on after ClassifyMessages has returned, but it must already belong
// to a shared_ptr when start() is called.
class MessageClassifier final : public TokenAnalyzer {
 public:
  MessageClassifier(nsBayesianFilter* aFilter, nsIJunkMailClassificationListener* aListener,
                    nsIMsgWindow* aMsgWindow, std::vector<std::string> aURIs)
      : mFilter(aFilter), mListener(aListener), mMsgWindow(aMsgWindow), mURIs(std::move(aURIs)) {}

  nsresult start() { return startFrom(0); }

  void analyzeTokens(Tokenizer& aTokens) override {
    mFilter->classifyMessage(aTokens, mURIs[mCurrent].c_str(), mListener);
    // The tokens are dropped before the next message starts, so one message's words are not
    // counted towards another.
    aTokens.clearTokens();
    startFrom(mCurrent + 1);
  }

 private:
  // A message that cannot be started is passed over for the next one; the
  // status of the first is given back only when none could be started.
  nsresult startFrom(size_t aIndex) {
    nsresult first = NS_OK;
    for (size_t i = aIndex; i < mURIs.size(); ++i) {
      if (i > 0) JUNK_LOG(3, ("classifyNextMessage(%s)", mURIs[i].c_str()));
      // Set before streaming begins, because analyzeTokens uses it to tell which message the
      // tokens belong to.
      mCurrent = i;
      nsresult rv = mFilter->tokenizeMessage(mURIs[i].c_str(), mMsgWindow, shared_from_this(), &mServices);
      if (NS_SUCCEEDED(rv)) return NS_OK;
      if (i == aIndex) first = rv;
    }
    return first;
  }

  nsCOMPtr<nsBayesianFilter> mFilter;
  nsCOMPtr<nsIJunkMailClassificationListener> mListener;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  std::vector<std::string> mURIs;
  size_t mCurrent = 0;
  junk::MessageServices mServices;  // a batch's messages mostly share one
};

// Carries the old and new classification of one message until its tokens have been read, then
// passes them to observeMessage. Its reference keeps the filter alive until then.
class MessageObserver final : public TokenAnalyzer {
 public:
  MessageObserver(nsBayesianFilter* aFilter, const char* aURI, uint32_t aOld, uint32_t aNew,
                  nsIJunkMailClassificationListener* aListener)
      : mFilter(aFilter), mURI(aURI), mOld(aOld), mNew(aNew), mListener(aListener) {}
  void analyzeTokens(Tokenizer& aTokens) override {
    mFilter->observeMessage(aTokens, mURI.c_str(), mOld, mNew, mListener);
    aTokens.clearTokens();
  }

 private:
  nsCOMPtr<nsBayesianFilter> mFilter;
  std::string mURI;
  uint32_t mOld, mNew;
  nsCOMPtr<nsIJunkMailClassificationListener> mListener;
};

}  // namespace

// ---- nsBayesianFilter

NS_IMPL_ISUPPORTS(nsBayesianFilter, nsIJunkMailPlugin, nsIMsgFilterPlugin)

nsBayesianFilter::nsBayesianFilter() = default;

// The timer holds a bare pointer to this object as its closure, so it must not fire after
// destruction. Unsaved training is not written here; that is left to Shutdown.
nsBayesianFilter::~nsBayesianFilter() {
  if (mTimer) mTimer->Cancel();
}

// Without a profile directory the path is empty and training lives in memory only: nothing is
// read, and writeTrainingData returns an error before touching the disk.
nsresult nsBayesianFilter::Init() {
  nsCOMPtr<nsIFile> dir;
  nsresult rv = NS_GetSpecialDirectory(NS_APP_USER_PROFILE_50_DIR, getter_AddRefs(dir));
  nsCString path;
  if (NS_SUCCEEDED(rv) && dir) rv = dir->GetNativePath(path);
  if (NS_FAILED(rv)) path.Truncate();
  return InitWithFile(path.IsEmpty() ? std::string() : std::string(path) + "/training.dat");
}

// The path must be set before readTrainingData, which works on mTrainingFile. If no timer can be
// created the filter still runs; observeMessage then arms nothing and training is saved at
// Shutdown.
nsresult nsBayesianFilter::InitWithFile(const std::string& aTrainingFile) {
  mSettings = junk::ReadFilterSettings();
  mTrainingFile = aTrainingFile;
  readTrainingData();
  mTimer = do_CreateInstance(NS_TIMER_CONTRACTID);
  return NS_OK;
}

void nsBayesianFilter::readTrainingData() {
  if (mTrainingFile.empty()) return;
  if (junk::ReadTrainingFile(mTrainingFile, mGoodTokens, mBadTokens, mCounts) != junk::TrainingFileState::kUnloadable)
    return;
  JUNK_LOG(2, ("failed to read training data."));
  // Nothing of it is used, and the user's file is kept whole: the next
  // write makes a new one beside the backup.
  nsCString backup;
  nsresult rv = tw::MoveAsideAsBackup(mTrainingFile, backup);
  if (NS_SUCCEEDED(rv)) {
    fprintf(stderr, "The junk training file %s could not be read; it was kept as %s and the classifier starts untrained\n",
            mTrainingFile.c_str(), backup.get());
  } else {
    // From here on writeTrainingData refuses to write, since a save would replace the one copy of
    // the user's data that could not be moved away.
    mTrainingFileUnread = true;
    JUNK_LOG(2, ("training data not moved aside: 0x%08x", unsigned(rv)));
    fprintf(stderr,
            "The junk training file %s could not be read and is left as it is; the classifier starts untrained and "
            "its training will not be saved over it\n",
            mTrainingFile.c_str());
  }
}

// Replaces the whole file with the current tables. A limit above zero that the two tables together
// exceed turns the write into a shrinking one: with a limit of 100000, 60000 good and 50000 junk
// tokens are enough. One shrink halves the counts once and does not promise to get below the
// limit.
nsresult nsBayesianFilter::writeTrainingData() {
  JUNK_LOG(4, ("writeTrainingData() entered"));
  if (mTrainingFile.empty()) return NS_ERROR_NOT_INITIALIZED;
  if (mTrainingFileUnread) return NS_ERROR_FILE_ACCESS_DENIED;
  bool shrink = mSettings.maxTokens > 0 &&
                uint64_t(mSettings.maxTokens) < uint64_t(mGoodTokens.countTokens()) + mBadTokens.countTokens();
  if (shrink) JUNK_LOG(3, ("shrinking token data file"));
  std::string bytes = junk::SerializeTrainingData(mGoodTokens, mBadTokens, mCounts,
                                                  shrink ? junk::WriteMode::kShrink : junk::WriteMode::kAsIs);
  nsresult rv = tw::WriteFileAtomically(mTrainingFile, bytes);
  if (NS_FAILED(rv)) {
    // The old file stays; the data stay dirty for the next flush.
    JUNK_LOG(2, ("failed to write training data: 0x%08x", unsigned(rv)));
    return rv;
  }
  // The file now holds the halved counts while memory has the full ones. Loading it back brings
  // them in line, and the tables are cleared first because reading adds to what is there.
  if (shrink) {
    mGoodTokens.clearTokens();
    mBadTokens.clearTokens();
    mCounts = {};
    readTrainingData();
  }
  mTrainingDataDirty = false;
  return NS_OK;
}

// The flag is dropped before writing, so the next observeMessage can arm the timer again. After a
// failed write the data stay dirty, and that next call or Shutdown tries once more.
void nsBayesianFilter::OnFlushTimer(nsITimer*, void* aClosure) {
  auto* self = static_cast<nsBayesianFilter*>(aClosure);
  self->mTimerArmed = false;
  self->writeTrainingData();
}

NS_IMETHODIMP nsBayesianFilter::Shutdown() {
  if (mTrainingDataDirty) writeTrainingData();
  return NS_OK;
}

NS_IMETHODIMP nsBayesianFilter::GetShouldDownloadAllHeaders(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

// Remembers the last service found, so a run of messages with the same scheme needs one lookup. A
// URI without a colon, or with nothing before it, has no usable scheme and is looked up each time
// without touching the remembered one.
nsresult junk::MessageServices::ServiceFor(const char* aMsgURI, nsIMsgMessageService** aService) {
  // The service follows from the scheme alone, but for "file" URLs.
  std::string_view uri(aMsgURI);
  std::string_view scheme = uri.substr(0, uri.find(':'));
  bool keyed = scheme.size() < uri.size() && !scheme.empty() && scheme != "file";
  if (keyed && mService && scheme == mScheme) {
    // The caller receives a reference of its own, just as from a fresh lookup, and the cache keeps
    // the one it has.
    NS_ADDREF(*aService = mService);
    return NS_OK;
  }
  nsresult rv = GetMessageServiceFromURI(nsDependentCString(aMsgURI), aService);
  if (NS_FAILED(rv) || !keyed) return rv;
  mScheme.assign(scheme);
  mService = *aService;
  return NS_OK;
}

// Starts streaming the message into a new TokenStreamListener, which owns the analyzer from then
// on. A success means only that streaming was started; the outcome reaches the caller's listener
// through the analyzer.
nsresult nsBayesianFilter::tokenizeMessage(const char* aMsgURI, nsIMsgWindow* aMsgWindow,
                                           std::shared_ptr<TokenAnalyzer> aAnalyzer, junk::MessageServices* aServices) {
  NS_ENSURE_ARG_POINTER(aMsgURI);
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = aServices ? aServices->ServiceFor(aMsgURI, getter_AddRefs(service))
                          : GetMessageServiceFromURI(nsDependentCString(aMsgURI), getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIStreamListener> listener = new (std::nothrow) TokenStreamListener(std::move(aAnalyzer));
  if (!listener) return NS_ERROR_OUT_OF_MEMORY;
  return service->StreamMessage(aMsgURI, listener, aMsgWindow, nullptr, PR_TRUE, "filter", nullptr);
}

NS_IMETHODIMP nsBayesianFilter::ClassifyMessage(const char* aMsgURI, nsIMsgWindow* aMsgWindow,
                                                nsIJunkMailClassificationListener* aListener) {
  NS_ENSURE_ARG_POINTER(aMsgURI);
  return ClassifyMessages(1, &aMsgURI, aMsgWindow, aListener);
}

NS_IMETHODIMP nsBayesianFilter::ClassifyMessages(uint32_t aCount, const char** aMsgURIs, nsIMsgWindow* aMsgWindow,
                                                 nsIJunkMailClassificationListener* aListener) {
  if (!aCount) return NS_OK;
  NS_ENSURE_ARG_POINTER(aMsgURIs);
  // The URIs are copied because later messages are started after this call may have returned, when
  // the caller's array can be gone. A null entry anywhere fails the whole batch before any message
  // is started.
  std::vector<std::string> uris;
  uris.reserve(aCount);
  for (uint32_t i = 0; i < aCount; ++i) {
    NS_ENSURE_ARG_POINTER(aMsgURIs[i]);
    uris.emplace_back(aMsgURIs[i]);
  }
  std::shared_ptr<MessageClassifier> classifier(
      new (std::nothrow) MessageClassifier(this, aListener, aMsgWindow, std::move(uris)));
  if (!classifier) return NS_ERROR_OUT_OF_MEMORY;
  return classifier->start();
}

NS_IMETHODIMP nsBayesianFilter::SetMessageClassification(const char* aMsgURI, uint32_t aOldClassification,
                                                         uint32_t aNewClassification, nsIMsgWindow* aMsgWindow,
                                                         nsIJunkMailClassificationListener* aListener) {
  NS_ENSURE_ARG_POINTER(aMsgURI);
  std::shared_ptr<MessageObserver> observer(
      new (std::nothrow) MessageObserver(this, aMsgURI, aOldClassification, aNewClassification, aListener));
  if (!observer) return NS_ERROR_OUT_OF_MEMORY;
  return tokenizeMessage(aMsgURI, aMsgWindow, observer);
}

// One trained side is enough here, unlike in classifyMessage, which needs both before it scores.
NS_IMETHODIMP nsBayesianFilter::GetUserHasClassified(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = (mCounts.good && mGoodTokens.countTokens()) || (mCounts.junk && mBadTokens.countTokens());
  return NS_OK;
}

NS_IMETHODIMP nsBayesianFilter::ResetTrainingData() {
  mGoodTokens.clearTokens();
  mBadTokens.clearTokens();
  mCounts = {};
  mTrainingDataDirty = false;
  // OnFlushTimer writes without looking at the dirty flag, so a timer left running would bring the
  // deleted file back with empty tables.
  if (mTimer && mTimerArmed) mTimer->Cancel();
  mTimerArmed = false;
  if (!mTrainingFile.empty()) remove(mTrainingFile.c_str());
  return NS_OK;
}

namespace {
// Largest capacity, in tokens, that the scoring buffer may keep between messages.
constexpr size_t kKeptScoredTokens = 16384;
}  // namespace

// Gives the chance that a message is junk, from 0 to 1, with 0.5 for undecided. Each token gets a
// probability from the trained counts, the most telling ones are kept, and Fisher's method
// combines them into a junk and a ham figure. The optional outputs stay 0 when no token could be
// used.
double nsBayesianFilter::scoreTokens(Tokenizer& aTokens, uint32_t* aUsed, double* aHam, double* aSpam) {
  if (aUsed) *aUsed = 0;
  if (aHam) *aHam = 0;
  if (aSpam) *aSpam = 0;
  // The message's live tokens in table order, scored as they are copied
  // into a buffer the filter keeps from one message to the next.
  std::vector<Token>& tokens = mScored;
  tokens.clear();
  // A huge message's copy is not kept for the next one.
  struct Trim {
    std::vector<Token>& t;
    ~Trim() {
      if (t.capacity() > kKeptScoredTokens) std::vector<Token>().swap(t);
    }
  } trim{tokens};
  try {
    tokens.reserve(aTokens.countTokens());
  } catch (const std::bad_alloc&) {
    return 0.5;  // as with no tokens
  }
  const double g = mCounts.good, j = mCounts.junk;
  aTokens.forEachTokenWithHash([&](const Token& aToken, uint32_t aHash) {
    Token& t = tokens.emplace_back(aToken);
    std::string_view word(t.mWord, t.mLength);
    const Token* good = mGoodTokens.find(word, aHash);
    const Token* bad = mBadTokens.find(word, aHash);
    double h = good ? good->mCount : 0;
    double s = bad ? bad->mCount : 0;
    double d = s * g + h * j;
    t.mDistance = -1;
    if (d == 0) return;  // seen on neither trained side: says nothing
    // Compares the share of junk messages holding the token, s / j, with the share of good ones, h
    // / g; multiplying through by g * j avoids dividing by either count. With g = 100, j = 200, h
    // = 1 and s = 10, q is 1000 / 1200 = 0.83.
    double q = s * g / d;
    double n = h + s;
    // Pulls rarely seen tokens towards 0.5: one seen once in junk and never in good mail has q = 1
    // but p = 1.225 / 1.45 = 0.845. It also keeps p strictly between 0 and 1, so neither product
    // below can become zero and its logarithm stays finite.
    double p = (0.225 + n * q) / (0.45 + n);
    // Tokens within 0.1 of neutral keep the distance -1, which sorts them to the front, where the
    // loop after the sort skips them.
    if (std::fabs(p - 0.5) >= 0.1) {
      t.mProbability = p;
      t.mDistance = std::fabs(p - 0.5);
    }
  });
  const uint32_t count = uint32_t(tokens.size());
  if (!count) return 0.5;
  std::sort(tokens.begin(), tokens.end(),
            [](const Token& a, const Token& b) { return a.mDistance < b.mDistance; });
  uint32_t first = 0;
  while (first < count && tokens[first].mDistance < 0) ++first;
  // The sort is ascending, so the strongest tokens are at the end and the surplus is cut from the
  // weak side.
  if (count - first > junk::kMaxScoredTokens) first = count - junk::kMaxScoredTokens;
  uint32_t k = count - first;
  if (!k) return 0.5;

  // Products of 150 probabilities underflow a double: keep them as
  // mantissa and binary exponent.
  double probMult = 1.0, invMult = 1.0;
  int probExp = 0, invExp = 0, e;
  for (uint32_t i = first; i < count; ++i) {
    double p = tokens[i].mProbability;
    JUNK_LOG(3, ("token.mProbability (%s) is %f", tokens[i].mWord, p));
    probMult *= p;
    invMult *= 1.0 - p;
    if (probMult < 1e-200) {
      probMult = std::frexp(probMult, &e);
      probExp += e;
    }
    if (invMult < 1e-200) {
      invMult = std::frexp(invMult, &e);
      invExp += e;
    }
  }
  // Puts mantissa and exponent back together as a natural logarithm: ln(m * 2^e) = ln m + e * ln
  // 2.
  double lnA = std::log(invMult) + invExp * M_LN2;
  double lnB = std::log(probMult) + probExp * M_LN2;
  bool errS = false, errH = false;
  // P(k, x) is the chi-square distribution with 2k degrees of freedom at 2x. S nears 1 when the
  // product of the 1 - p is far smaller than chance would make it, a sign of junk; H does the same
  // for the product of the p, a sign of good mail.
  double S = IncompleteGammaP(k, -lnA, &errS);
  double H = IncompleteGammaP(k, -lnB, &errH);
  if (aUsed) *aUsed = k;
  if (aHam) *aHam = H;
  if (aSpam) *aSpam = S;
  if (errS || errH || -lnA < 0 || -lnB < 0) return 0.5;
  // Maps S - H from -1..1 to 0..1, so strong evidence on both sides cancels out to 0.5. With a
  // single token of p = 0.845, S is 0.845, H is 0.155 and the score is 0.845 again.
  return (S - H + 1) / 2;
}

void nsBayesianFilter::classifyMessage(Tokenizer& aTokens, const char* aMsgURI,
                                       nsIJunkMailClassificationListener* aListener) {
  // Without both sides trained there is nothing to compare with: good.
  bool noGood = sideUntrained(mGoodTokens, mCounts.good);
  if (noGood || sideUntrained(mBadTokens, mCounts.junk)) {
    JUNK_LOG(3, (noGood ? "no good tokens, assume good" : "no bad tokens, assume good"));
    if (aListener) aListener->OnMessageClassified(aMsgURI, nsIJunkMailPlugin::GOOD, 0);
    return;
  }
  double ham = 0, spam = 0;
  double score = scoreTokens(aTokens, nullptr, &ham, &spam);
  JUNK_LOG(1, ("%s is junk probability = (%f)  HAM SCORE:%f SPAM SCORE:%f", aMsgURI, score, ham, spam));
  if (aListener) {
    // Rounded for display only; the verdict compares the exact score. With a threshold of 0.99, a
    // score of 0.986 is reported as 99 percent and still GOOD.
    uint32_t percent = uint32_t(score * 100 + 0.5);
    aListener->OnMessageClassified(aMsgURI, score >= mSettings.junkThreshold ? nsIJunkMailPlugin::JUNK
                                                                             : nsIJunkMailPlugin::GOOD,
                                   percent);
  }
}

// Moves a message from its old class to its new one: the old side loses the message and its
// tokens, the new side gains them. With old and new equal nothing is taken away, yet the message
// is added once more. A new class that is neither GOOD nor JUNK only undoes the old training.
void nsBayesianFilter::observeMessage(Tokenizer& aTokens, const char* aMsgURI, uint32_t aOld, uint32_t aNew,
                                      nsIJunkMailClassificationListener* aListener) {
  JUNK_LOG(4, ("observeMessage(%s) old=%d new=%d", aMsgURI, aOld, aNew));
  // Adds or removes 1 per token however often the message repeats it, so a table counts messages
  // and not occurrences. scoreTokens depends on this when it sets token counts against message
  // counts.
  auto train = [&](Tokenizer& aTable, bool aAdd) {
    aTokens.forEachTokenWithHash([&](const Token& t, uint32_t aHash) {
      std::string_view word(t.mWord, t.mLength);
      if (aAdd)
        aTable.add(word, aHash, 1);
      else
        aTable.remove(word, aHash, 1);
    });
  };
  if (aOld != aNew) {
    if (aOld == nsIJunkMailPlugin::GOOD && mCounts.good > 0) {
      --mCounts.good;
      train(mGoodTokens, false);
      mTrainingDataDirty = true;
    } else if (aOld == nsIJunkMailPlugin::JUNK && mCounts.junk > 0) {
      --mCounts.junk;
      train(mBadTokens, false);
      mTrainingDataDirty = true;
    }
  }
  if (aNew == nsIJunkMailPlugin::GOOD) {
    // Stops at the largest value, because wrapping round to 0 would make a heavily trained side
    // look untrained.
    if (mCounts.good < UINT32_MAX) ++mCounts.good;
    train(mGoodTokens, true);
    mTrainingDataDirty = true;
  } else if (aNew == nsIJunkMailPlugin::JUNK) {
    if (mCounts.junk < UINT32_MAX) ++mCounts.junk;
    train(mBadTokens, true);
    mTrainingDataDirty = true;
  }
  if (aListener)
    aListener->OnMessageClassified(aMsgURI, aNew, aNew == nsIJunkMailPlugin::JUNK ? 100 : 0);
  // A timer already running is left alone, so a burst of training ends in one write, a full
  // interval after the first change and not after the last.
  if (mTrainingDataDirty && !mTimerArmed && mTimer) {
    JUNK_LOG(4, ("starting training data flush timer %i msec", int(mSettings.flushIntervalMs)));
    if (NS_SUCCEEDED(mTimer->InitWithFuncCallback(OnFlushTimer, this, mSettings.flushIntervalMs,
                                                  nsITimer::TYPE_ONE_SHOT)))
      mTimerArmed = true;
  }
}
