// Timed program: key-set membership and insertion over a newsrc of
// 1,000,000 articles in ranges, and line splitting against a plain memchr
// scan of the same buffer (goal: within 2x). Prints figures and ratios.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include "nsMemory.h"
#include "nsMsgKeySet.h"
#include "nsMsgLineBuffer.h"

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Does little more per line than touch it: it adds the length and reads the last byte, so the
// measured time is mostly the splitter's own. The index aLength - 1 needs a line of at least one
// byte.
class CountingLineBuffer : public nsMsgLineBuffer {
 public:
  explicit CountingLineBuffer(bool aConvert) : nsMsgLineBuffer(nullptr, aConvert) {}
  int32_t HandleLine(const char* aLine, uint32_t aLength) override {
    lines++;
    bytes += aLength;
    last = aLine[aLength - 1];
    return 0;
  }
  uint64_t lines = 0, bytes = 0;
  char last = 0;
};

}  // namespace

int main() {
  // A newsrc of 1,000,000 articles: runs of 1-40 read articles with gaps.
  std::mt19937 rng(1);
  std::string newsrc;
  int32_t n = 1;
  while (n < 1000000) {
    int32_t len = 1 + int32_t(rng() % 40);
    // The range written is inclusive and clamped to 1,000,000: n = 1 with len = 5 gives "1-6,". As
    // n is below 1,000,000 here and len is at least 1, end is greater than n.
    int32_t end = n + len > 1000000 ? 1000000 : n + len;
    newsrc += std::to_string(n) + "-" + std::to_string(end) + ",";
    // Adding at least 2 leaves one or more articles unread between ranges, so neighbours can't
    // merge: after 1-6 the next range starts at 8 to 12.
    n = end + 2 + int32_t(rng() % 5);
  }
  newsrc.pop_back();

  auto t0 = Clock::now();
  std::unique_ptr<nsMsgKeySet> set(nsMsgKeySet::CreateFromString(newsrc.c_str()));
  auto t1 = Clock::now();
  printf("keyset: parsed %zu bytes into %d entries in %.3f ms\n", newsrc.size(), set->EntryCount(),
         Seconds(t0, t1) * 1e3);

  uint64_t members = 0;
  t0 = Clock::now();
  // The results are summed and printed so that the calls can't be dropped as dead code.
  for (int32_t i = 1; i <= 1000000; i++) members += set->IsMember(i);
  t1 = Clock::now();
  printf("keyset: IsMember ascending 1..1e6: %.1f ns/call (%llu members)\n", Seconds(t0, t1) * 1e9 / 1e6,
         (unsigned long long)members);

  const int kRandom = 1000000;
  t0 = Clock::now();
  // The generator runs inside the timed loop, so its cost is part of the ns/call figure.
  for (int i = 0; i < kRandom; i++) members += set->IsMember(int32_t(rng() % 1000000));
  t1 = Clock::now();
  printf("keyset: IsMember random: %.1f ns/call\n", Seconds(t0, t1) * 1e9 / kRandom);

  const int kAdds = 2000;
  t0 = Clock::now();
  // From here on the set is modified, which is why both lookup timings come first: they measure
  // the set as parsed.
  for (int i = 0; i < kAdds; i++) set->Add(int32_t(rng() % 1000000));
  t1 = Clock::now();
  printf("keyset: Add random (%d entries): %.1f us/call\n", set->EntryCount(), Seconds(t0, t1) * 1e6 / kAdds);

  t0 = Clock::now();
  for (int i = 0; i < kAdds; i++) {
    int32_t a = int32_t(rng() % 1000000);
    set->AddRange(a, a + 10);
  }
  t1 = Clock::now();
  printf("keyset: AddRange random: %.1f us/call\n", Seconds(t0, t1) * 1e6 / kAdds);

  char* text = nullptr;
  t0 = Clock::now();
  set->Output(&text);
  t1 = Clock::now();
  printf("keyset: Output %zu bytes in %.3f ms\n", strlen(text), Seconds(t0, t1) * 1e3);
  // Output hands over a buffer that the caller frees.
  NS_Free(text);

  // Line splitting: 64 MiB of mail-like lines, CRLF and LF, fed in 16 KiB
  // pieces as a socket would.
  std::string data;
  const char* words = "Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod tempor ";
  while (data.size() < (64u << 20)) {
    size_t len = 10 + rng() % 70;
    // The text has 79 characters and len is 10 to 79, so i stops at 78 and the terminating NUL is
    // never copied.
    for (size_t i = 0; i < len; i++) data.push_back(words[i % 80]);
    data += (rng() % 2) ? "\r\n" : "\n";
  }
  const size_t kPiece = 16384;

  double best = 1e9;
  uint64_t scanLines = 0;
  for (int rep = 0; rep < 3; rep++) {
    t0 = Clock::now();
    scanLines = 0;
    const char* p = data.data();
    const char* end = p + data.size();
    // The data ends in a newline, so after the last match p equals end, memchr gets a length of 0
    // and its null result ends the loop.
    while ((p = static_cast<const char*>(memchr(p, '\n', size_t(end - p))))) {
      scanLines++;
      p++;
    }
    t1 = Clock::now();
    if (Seconds(t0, t1) < best) best = Seconds(t0, t1);
  }
  printf("lines: memchr scan: %.0f MB/s (%llu lines)\n", data.size() / best / 1e6, (unsigned long long)scanLines);

  for (bool convert : {false, true}) {
    double bestSplit = 1e9;
    uint64_t lines = 0;
    for (int rep = 0; rep < 3; rep++) {
      // A new buffer for each repetition starts the counters at zero.
      CountingLineBuffer buf(convert);
      t0 = Clock::now();
      // Pieces are cut without regard to line ends, so a line, or a CRLF pair, can be split
      // between two calls and has to be joined by the buffer.
      for (size_t off = 0; off < data.size(); off += kPiece) {
        size_t len = data.size() - off < kPiece ? data.size() - off : kPiece;
        buf.BufferInput(data.data() + off, uint32_t(len));
      }
      buf.FlushLastLine();
      t1 = Clock::now();
      lines = buf.lines;
      if (Seconds(t0, t1) < bestSplit) bestSplit = Seconds(t0, t1);
    }
    // The ratio divides the best times of three: 0.018 s against a scan of 0.010 s prints 1.80x.
    printf("lines: nsMsgLineBuffer%s: %.0f MB/s (%llu lines), %.2fx the memchr scan (goal <= 2x)\n",
           convert ? " (convert newlines)" : "", data.size() / bestSplit / 1e6, (unsigned long long)lines,
           bestSplit / best);
  }
  return 0;
}
