// Prints throughput ratios:
//   base64 and quoted-printable decoding against memcpy of the same bytes,
//   64 MiB of encoded text (goal: within 4x) and, in the same run, the same
//   text in pieces of 32 KiB that stay in the cache, and RFC 2047 decoding
//   and address parsing against GMime on the same inputs (goal: faster
//   than GMime).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>
#include "MimeTransferCodec.h"
#include "nsMimeCodecModule.h"
#include "nsMimeConverter.h"
#include "nsMsgHeaderParser.h"
#include "nsStringAPI.h"
#include "nsXPCOMInit.h"
#ifdef TW_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

template <class F>
double BestSeconds(int aRounds, F&& aRun) {
  double best = 1e30;
  for (int r = 0; r < aRounds; r++) {
    auto t0 = Clock::now();
    aRun();
    double s = std::chrono::duration<double>(Clock::now() - t0).count();
    if (s < best) best = s;
  }
  return best;
}

size_t gSink = 0;
int Count(const char* aData, int32_t aLength, void*) {
  gSink += size_t(aLength) + (aLength ? (unsigned char)aData[0] : 0);
  return 0;
}

std::string Encoded(bool aBase64, const std::string& aData) {
  std::string out;
  auto collect = [](const char* d, int32_t n, void* c) {
    static_cast<std::string*>(c)->append(d, size_t(n));
    return 0;
  };
  MimeTransferEncoder* e = aBase64 ? MimeTransferEncoder_CreateBase64(collect, &out)
                                   : MimeTransferEncoder_CreateQuotedPrintable(collect, &out);
  MimeTransferEncoder_Write(e, aData.data(), int32_t(aData.size()));
  MimeTransferEncoder_Destroy(e, false);
  return out;
}

// Decodes aEncoded in pieces of aBufferSize bytes (the refill of each
// piece timed alone and taken off both sides, as decoding works in place),
// fed in writes of 64 KiB as a message arrives from a stream. A piece that
// fits the cache is refilled just before it is decoded, so neither side
// waits for memory; each refill takes the next piece of the text, as the
// same bytes over and over would let the branch predictor learn them.
void DecoderVsMemcpy(const char* aName, bool aBase64, const std::string& aEncoded, size_t aBufferSize,
                     bool aGoal) {
  const size_t size = std::min(aBufferSize, aEncoded.size());
  const bool inCache = size < aEncoded.size();
  const size_t reps = inCache ? aEncoded.size() / size : 1;
  // The copy's target sits half a page off the source: with both at the
  // same page offset the string move instruction of memcpy runs several
  // times slower, which would flatter the decoder.
  std::vector<char> work(size), copyBuffer(size + 4096);
  char* copy = copyBuffer.data() + 2048;
  const size_t chunk = 64 * 1024;
  double tDecode = BestSeconds(7, [&] {
    for (size_t r = 0; r < reps; r++) {
      memcpy(work.data(), aEncoded.data() + r * size, size);
      MimeTransferDecoder* d = aBase64 ? MimeTransferDecoder_CreateBase64(Count, nullptr)
                                       : MimeTransferDecoder_CreateQuotedPrintable(Count, nullptr, nullptr);
      for (size_t off = 0; off < size; off += chunk)
        MimeTransferDecoder_Write(d, work.data() + off, int32_t(std::min(chunk, size - off)));
      MimeTransferDecoder_Destroy(d, false);
    }
  });
  double tCopy = BestSeconds(7, [&] {
    for (size_t r = 0; r < reps; r++) {
      memcpy(work.data(), aEncoded.data() + r * size, size);
      for (size_t off = 0; off < size; off += chunk)
        memcpy(copy + off, work.data() + off, std::min(chunk, size - off));
      gSink += (unsigned char)copy[size / 2];
    }
  });
  double tRefill = BestSeconds(7, [&] {
    for (size_t r = 0; r < reps; r++) {
      memcpy(work.data(), aEncoded.data() + r * size, size);
      gSink += (unsigned char)work[work.size() / 3];
    }
  });
  double decode = tDecode - tRefill, copyOnly = tCopy - tRefill;
  if (decode <= 0 || copyOnly <= 0) {
    decode = tDecode;
    copyOnly = tCopy;
  }
  double mb = double(size) * double(reps) / 1e6;
  char label[96];
  snprintf(label, sizeof label, "%s (%zu KiB%s)", aName, size >> 10, inCache ? ", in cache" : "");
  printf("%-44s %8.1f MB/s  memcpy %8.1f MB/s  ratio %.2fx%s\n", label, mb / decode, mb / copyOnly,
         decode / copyOnly, aGoal ? " (goal <= 4x)" : "");
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/mime-bench-profile-XXXXXX";
  const char* dir = mkdtemp(tmpl);
  nsPlatformInitOptions options;
  options.mProfileDir = dir ? dir : "/tmp";
  if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMimeCodecModule())) {
    fprintf(stderr, "platform start-up failed\n");
    return 2;
  }
  // Encoded text of 64 MiB each: the encoders' output from a little more
  // input, cut there.
  const size_t kLarge = size_t(64) << 20;
  std::mt19937 rng(7);
  std::string binary(kLarge / 4 * 3 + (1 << 20), '\0');
  for (auto& c : binary) c = char(rng());
  // Mail text: mostly ASCII words, lines of about 60-100 characters, an
  // accented word now and then.
  std::string text;
  const char* words[] = {"the ", "quick ", "brown ", "fox ", "jumps ", "over ", "lazy ", "dogs, ", "and ",
                         "then ", "some ", "more ", "words ", "follow. ", "caf\xc3\xa9 ", "x=y "};
  size_t lineLen = 0;
  while (text.size() < kLarge) {
    const char* w = words[rng() % 16];
    text += w;
    lineLen += strlen(w);
    if (lineLen > 60 + rng() % 40) {
      text += "\r\n";
      lineLen = 0;
    }
  }

  const size_t kInCache = 32 << 10;  // work and copy stay in L2
  std::string b64 = Encoded(true, binary), qp = Encoded(false, text);
  b64.resize(kLarge);
  qp.resize(kLarge);
  DecoderVsMemcpy("base64 decode (binary)", true, b64, b64.size(), true);
  DecoderVsMemcpy("base64 decode (binary)", true, b64, kInCache, false);
  DecoderVsMemcpy("quoted-printable decode", false, qp, qp.size(), true);
  DecoderVsMemcpy("quoted-printable decode", false, qp, kInCache, false);

  // Header corpora.
  std::vector<std::string> headers;
  for (int i = 0; i < 20000; i++) {
    switch (i % 4) {
      case 0: headers.push_back("=?UTF-8?B?w6l0w6kgw6AgUGFyaXM=?= et =?ISO-8859-1?Q?caf=E9_cr=E8me?="); break;
      case 1: headers.push_back("Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?= =?UTF-8?Q?_und_mehr?="); break;
      case 2: headers.push_back("A plain ASCII subject line of typical length for mail"); break;
      default: headers.push_back("=?ISO-8859-1?Q?Andr=E9?= Pirard <PIRARD@vm1.ulg.ac.be>"); break;
    }
  }
  std::vector<std::string> lists;
  for (int i = 0; i < 20000; i++)
    lists.push_back("\"Doe, John\" <john.doe@example.com>, Jane Roe <jane@example.org>, bob@example.net (Bob), "
                    "=?UTF-8?Q?J=C3=B6rg?= <joerg@example.de>");

  double tOurs = BestSeconds(5, [&] {
    for (const auto& h : headers) {
      nsCString out;
      DecodeRfc2047Header(h.c_str(), nullptr, false, true, out);
      gSink += out.size();
    }
  });
  double tOurAddr = BestSeconds(5, [&] {
    for (const auto& l : lists) {
      nsParsedAddresses list;
      gSink += size_t(ParseRfc822Addresses(l, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted,
                                           AddressScope::kAll));
    }
  });
#ifdef TW_HAVE_GMIME
  g_mime_init();
  GMimeParserOptions* opts = g_mime_parser_options_get_default();
  double tGMime = BestSeconds(5, [&] {
    for (const auto& h : headers) {
      char* out = g_mime_utils_header_decode_text(opts, h.c_str());
      gSink += strlen(out);
      g_free(out);
    }
  });
  double tGMimeAddr = BestSeconds(5, [&] {
    for (const auto& l : lists) {
      InternetAddressList* list = internet_address_list_parse(opts, l.c_str());
      gSink += size_t(internet_address_list_length(list));
      g_object_unref(list);
    }
  });
  printf("%-28s ours %8.0f/s  GMime %8.0f/s  GMime/ours %.2fx (goal > 1)\n", "RFC 2047 header decode",
         headers.size() / tOurs, headers.size() / tGMime, tGMime / tOurs);
  printf("%-28s ours %8.0f/s  GMime %8.0f/s  GMime/ours %.2fx (goal > 1)\n", "address list parse",
         lists.size() / tOurAddr, lists.size() / tGMimeAddr, tGMimeAddr / tOurAddr);
  g_mime_shutdown();
#else
  printf("RFC 2047 header decode: %.0f/s; address list parse: %.0f/s (GMime not installed)\n",
         headers.size() / tOurs, lists.size() / tOurAddr);
#endif
  TW_ShutdownPlatform();
  std::error_code ec;
  if (dir) std::filesystem::remove_all(dir, ec);
  return gSink == 42 ? 1 : 0;
}
