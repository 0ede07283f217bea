// Reads any bytes as a training file. Whatever was read must survive a
// write and a read unchanged: the written form is read back whole and
// writes the same bytes again.
#include <cstdlib>
#include <string>

#include "nsBayesianFilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::string_view bytes(reinterpret_cast<const char*>(aData), aSize);
  Tokenizer good, bad;
  junk::MessageCounts counts;
  junk::ReadTrainingData(bytes, good, bad, counts);
  if (good.countTokens() + bad.countTokens() > aSize / 8) abort();  // each record takes 8 bytes at least
  const std::string first = junk::SerializeTrainingData(good, bad, counts, junk::WriteMode::kAsIs);
  Tokenizer good2, bad2;
  junk::MessageCounts counts2;
  if (!junk::ReadTrainingData(first, good2, bad2, counts2)) abort();
  if (counts2.good != counts.good || counts2.junk != counts.junk) abort();
  if (junk::SerializeTrainingData(good2, bad2, counts2, junk::WriteMode::kAsIs) != first) abort();
  // A shrunk file is a training file too.
  const std::string shrunk = junk::SerializeTrainingData(good, bad, counts, junk::WriteMode::kShrink);
  Tokenizer good3, bad3;
  if (!junk::ReadTrainingData(shrunk, good3, bad3, counts2)) abort();
  return 0;
}
