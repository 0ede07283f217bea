// Runs the fuzz target over its seed corpus and a fixed set of mutations,
// so the harness and the reader's hardening are exercised in every test run
// (the libFuzzer build runs separately under scripts/run-fuzzers).
#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/fuzz_mork.cpp"

TEST(MorkFuzzCorpus, SeedsAndMutationsRunClean) {
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(TW_SOURCE_DIR) + "/storage/tests/fuzz/corpus")) {
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    seeds.push_back(s.str());
  }
  ASSERT_FALSE(seeds.empty());
  std::mt19937 rng(12345);
  const char kBytes[] = "@$${}[]()<>^:-!\\/*~=0123456789abcdefABCDEF \n\r\x00\xff";
  for (const std::string& seed : seeds) {
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(seed.data()), seed.size());
    for (int i = 0; i < 300; ++i) {
      std::string m = seed;
      int edits = 1 + int(rng() % 4);
      for (int e = 0; e < edits && !m.empty(); ++e) {
        size_t at = rng() % m.size();
        switch (rng() % 3) {
          case 0: m[at] = kBytes[rng() % (sizeof(kBytes) - 1)]; break;
          case 1: m.insert(at, 1, kBytes[rng() % (sizeof(kBytes) - 1)]); break;
          default: m.erase(at, 1 + rng() % 8); break;
        }
      }
      LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(m.data()), m.size());
    }
  }
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(TempPath("x")).parent_path(), ec);
}
