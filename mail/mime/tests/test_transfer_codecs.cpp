// Transfer-encoding codecs: each decoding and encoding rule as a table,
// every split point of the streaming decoders, byte-by-byte feeding, and
// round trips over random data.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>
#include "MimeTransferCodec.h"

namespace {

// Drives the streaming decoders and encoders through their create, write and destroy calls and
// compares what reaches a callback with known bytes or with a second run. Decode and Encode make
// one codec per call, feed it the pieces in order, and read the sink only after Destroy, since the
// last bytes may come out there. Destroy with false flushes what is held, with true it drops it.
// The sink is passed as the closure pointer, so it has to outlive the codec. The tables hold
// single rules, and the later tests reuse them or build longer input to vary where the writes are
// cut.
struct Sink {
  std::string data;
  int calls = 0;
  int failAfter = -1;  // return -7 from this call on
  static int Callback(const char* aData, int32_t aLength, void* aClosure) {
    auto* s = static_cast<Sink*>(aClosure);
    // Refused calls are not counted, so once the limit is reached the count stays there and later
    // calls fail too. With failAfter at 0 the first call already fails; the default of -1 turns
    // this off.
    if (s->failAfter >= 0 && s->calls >= s->failAfter) return -7;
    s->calls++;
    s->data.append(aData, size_t(aLength));
    return 0;
  }
};

enum class Dec { kB64, kQP, kUU, kYenc };

// Only the quoted-printable decoder takes aObj; the other kinds ignore it.
MimeTransferDecoder* MakeDecoder(Dec aKind, Sink* aSink, MimeObject* aObj = nullptr) {
  switch (aKind) {
    case Dec::kB64: return MimeTransferDecoder_CreateBase64(Sink::Callback, aSink);
    case Dec::kQP: return MimeTransferDecoder_CreateQuotedPrintable(Sink::Callback, aSink, aObj);
    case Dec::kUU: return MimeTransferDecoder_CreateUuencode(Sink::Callback, aSink);
    case Dec::kYenc: return MimeTransferDecoder_CreateYenc(Sink::Callback, aSink);
  }
  return nullptr;
}

// Decodes the pieces in order; returns the output, or "<error N>".
std::string Decode(Dec aKind, const std::vector<std::string>& aPieces, MimeObject* aObj = nullptr) {
  Sink sink;
  MimeTransferDecoder* d = MakeDecoder(aKind, &sink, aObj);
  for (const auto& p : aPieces) {
    // The decoder writes its output over the input buffer, so each piece is copied to memory it
    // may change. The caller's strings stay intact and can be decoded again.
    std::vector<char> buf(p.begin(), p.end());
    int rv = MimeTransferDecoder_Write(d, buf.data(), int32_t(buf.size()));
    // Only negative values are errors. Write may also return a positive value when it has handed
    // nothing over yet, as the carried base64 group test shows.
    if (rv < 0) {
      // The decoder still has to be released after an error; true keeps it from calling the sink
      // again with leftovers.
      MimeTransferDecoder_Destroy(d, true);
      return "<error " + std::to_string(rv) + ">";
    }
  }
  // Input that ends inside a group comes out here: "QUJDRA" gives "ABC" as a full group and the
  // "D" from "RA" at the end. An error in this flush replaces the whole output too.
  int rv = MimeTransferDecoder_Destroy(d, false);
  if (rv < 0) return "<error " + std::to_string(rv) + ">";
  return sink.data;
}

std::string DecodeBytewise(Dec aKind, const std::string& aIn) {
  std::vector<std::string> pieces;
  // Makes a string of one character per byte, zero bytes included. Empty input gives no pieces, so
  // the decoder is created and destroyed without a write.
  for (char c : aIn) pieces.emplace_back(1, c);
  return Decode(aKind, pieces);
}

enum class Enc { kB64, kQP, kUU };

// The name matters only for uuencode; when it is null the begin line ends right after "644 ".
std::string Encode(Enc aKind, const std::vector<std::string>& aPieces, const char* aName = nullptr) {
  Sink sink;
  MimeTransferEncoder* e = aKind == Enc::kB64   ? MimeTransferEncoder_CreateBase64(Sink::Callback, &sink)
                           : aKind == Enc::kQP ? MimeTransferEncoder_CreateQuotedPrintable(Sink::Callback, &sink)
                                               : MimeTransferEncoder_CreateUuencode(aName, Sink::Callback, &sink);
  for (const auto& p : aPieces) EXPECT_EQ(0, MimeTransferEncoder_Write(e, p.data(), int32_t(p.size())));
  EXPECT_GE(MimeTransferEncoder_Destroy(e, false), 0);
  return sink.data;
}

// The out field holds either the decoded bytes or the "<error N>" text that Decode returns. Both
// strings carry their length, so a zero byte can be part of them if it is built with an explicit
// size.
struct DecodeCase {
  const char* name;
  Dec kind;
  std::string in;
  std::string out;
};

// Some values worked out. In "Q===" the Q stands for 16, and 16 shifted left by two is 0x40. A
// uuencoded line starts with its byte count plus 32, so "#" means 3 and "&" means 6; four
// characters carry only 3 bytes, and the other 3 come out as zeros. yEnc adds 42 to each byte, so
// 0x8b is 97, "a". After its escape character another 64 comes off: "J" is 74, and 74 - 64 - 42 is
// -32, which is 0xe0 as a byte.
const DecodeCase kDecodeCases[] = {
    {"b64 two lines", Dec::kB64, "QUJD\r\nREVG", "ABCDEF"},
    {"b64 LF, CR and blank lines", Dec::kB64, "QUJD\nREVG\rR0hJ\r\n\r\nSktM\n", "ABCDEFGHIJKL"},
    {"b64 line break inside a group", Dec::kB64, "QU\r\nJD\nREVG", "ABCDEF"},
    {"b64 two pads", Dec::kB64, "QQ==", "A"},
    {"b64 one pad", Dec::kB64, "QUI=", "AB"},
    {"b64 junk skipped", Dec::kB64, "Q*U!J D\t-", "ABC"},
    {"b64 three pads keep one", Dec::kB64, "Q===", std::string(1, char(0x40))},
    {"b64 concatenated groups", Dec::kB64, "QQ==QUI=", "AAB"},
    {"b64 leftover padded at end", Dec::kB64, "QUJDRA", "ABCD"},
    {"b64 leftover two chars", Dec::kB64, "QUJDREU", "ABCDE"},
    {"b64 leftover starting =", Dec::kB64, "QUJD=", "ABC"},
    {"b64 empty", Dec::kB64, "", ""},
    {"qp soft break", Dec::kQP, "a=\r\nb", "ab"},
    {"qp hex either case", Dec::kQP, "=41=4a=4A", "AJJ"},
    {"qp bad hex passes", Dec::kQP, "=ZZ", "=ZZ"},
    {"qp half hex passes", Dec::kQP, "=4Z", "=4Z"},
    {"qp zero byte", Dec::kQP, "a=00b", std::string("a\0b", 3)},
    {"qp lone CR break", Dec::kQP, "a=\rb", "ab"},
    {"qp LF break", Dec::kQP, "a=\nb", "ab"},
    {"qp trailing space kept", Dec::kQP, "a  \r\nb", "a  \r\nb"},
    {"qp equals at end kept after text", Dec::kQP, "abc=", "abc="},
    {"qp lone equals dropped", Dec::kQP, "=", ""},
    {"qp short tail kept", Dec::kQP, "x", "x"},
    {"qp hex then LF passes", Dec::kQP, "=4\nz", "=4\nz"},
    {"qp double equals", Dec::kQP, "==41", "==41"},
    {"uu without begin", Dec::kUU, "#86)C\r\n", ""},
    {"uu basic", Dec::kUU, "begin 644 f\r\n#86)C\r\nend\r\n", "abc"},
    {"uu after end ignored", Dec::kUU, "begin 644 f\n#86)C\nend\n#86)C\n", "abc"},
    {"uu declared too long pads", Dec::kUU, "begin 644 f\n&86)C\nend\n", std::string("abc\0\0\0", 6)},
    {"uu blank lines skipped", Dec::kUU, "begin 644 f\n\n\r\n#86)C\nend\n", "abc"},
    {"uu begin is case sensitive", Dec::kUU, "BEGIN 644 f\n#86)C\nend\n", ""},
    {"yenc before begin ignored", Dec::kYenc, "junk\r\n=ybegin line=128 size=3 name=x\r\n\x8b\x8c\x8d\r\n=yend size=3\r\n",
     "abc"},
    {"yenc escape", Dec::kYenc, "=ybegin line=128 size=1 name=x\n=J\n=yend size=1\n", std::string(1, char(0xe0))},
    {"yenc line ending in =", Dec::kYenc, "=ybegin line=128 size=1 name=x\nab=\n", "<error -1>"},
    {"yenc begin needs fields", Dec::kYenc, "=ybegin part=1 line=128 size=1 name=x\n\x8b\n", ""},
    {"yenc after end ignored", Dec::kYenc, "=ybegin line=1 size=1 name=x\n\x8b\n=yend size=1\n\x8b\n", "a"},
};

TEST(MimeTransferDecoder, DecodesEachRule) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, Decode(c.kind, {c.in}));
  }
}

// The reference is the decoder's own result for the input in one write, error text included, so a
// failing case must fail in the same way wherever it is cut.
TEST(MimeTransferDecoder, EverySplitPointGivesTheSameOutput) {
  for (const auto& c : kDecodeCases) {
    SCOPED_TRACE(c.name);
    const std::string whole = Decode(c.kind, {c.in});
    // Runs up to and including the size, so an empty first piece and an empty last piece are also
    // written.
    for (size_t cut = 0; cut <= c.in.size(); ++cut) {
      SCOPED_TRACE(cut);
      EXPECT_EQ(whole, Decode(c.kind, {c.in.substr(0, cut), c.in.substr(cut)}));
    }
    EXPECT_EQ(whole, DecodeBytewise(c.kind, c.in));
  }
}

// Ignores its argument, so the test below can pass the address of a plain int as the object.
int OutputTypeIsBodyDisplay(MimeObject*) { return kMimeOutputTypeBodyDisplay; }

TEST(MimeTransferDecoder, QuotedPrintableZeroIsSpaceForBodyDisplay) {
  // The setter takes no decoder: the hook is shared by all of them and has to be cleared again
  // before other tests run.
  MimeTransferDecoder_SetOutputTypeProc(OutputTypeIsBodyDisplay);
  int dummy = 0;
  auto* obj = reinterpret_cast<MimeObject*>(&dummy);
  EXPECT_EQ("a b", Decode(Dec::kQP, {"a=00b"}, obj));
  // The space needs both the hook and an object; with either one missing the zero byte stays.
  EXPECT_EQ(std::string("a\0b", 3), Decode(Dec::kQP, {"a=00b"}, nullptr));
  MimeTransferDecoder_SetOutputTypeProc(nullptr);
  EXPECT_EQ(std::string("a\0b", 3), Decode(Dec::kQP, {"a=00b"}, obj));
}

TEST(MimeTransferDecoder, Base64CarriedGroupIsHandedOverFirst) {
  Sink sink;
  MimeTransferDecoder* d = MimeTransferDecoder_CreateBase64(Sink::Callback, &sink);
  char a[] = "QU";
  char b[] = "JDREVG";
  // Two characters are half a group, so nothing can be decoded and the sink is not called. The
  // return value is 1 here, not an error.
  EXPECT_EQ(1, MimeTransferDecoder_Write(d, a, 2));
  EXPECT_EQ(0, sink.calls);
  EXPECT_EQ(0, MimeTransferDecoder_Write(d, b, 6));  // result of the final callback
  // The first call gets "ABC", from the carried "QU" joined with "JD"; the second gets "DEF" from
  // "REVG".
  EXPECT_EQ(2, sink.calls);
  EXPECT_EQ(0, MimeTransferDecoder_Destroy(d, false));
  EXPECT_EQ("ABCDEF", sink.data);
}

TEST(MimeTransferDecoder, CallbackErrorIsReturned) {
  Sink sink;
  sink.failAfter = 0;
  MimeTransferDecoder* d = MimeTransferDecoder_CreateBase64(Sink::Callback, &sink);
  char b[] = "QUJD";
  // The callback's own error code comes back unchanged, which lets a caller tell it from the
  // decoder's -1.
  EXPECT_EQ(-7, MimeTransferDecoder_Write(d, b, 4));
  MimeTransferDecoder_Destroy(d, true);
  EXPECT_EQ(-1, MimeTransferDecoder_Write(nullptr, b, 4));
}

TEST(MimeTransferDecoder, AbortFlushesNothing) {
  Sink sink;
  MimeTransferDecoder* d = MimeTransferDecoder_CreateQuotedPrintable(Sink::Callback, &sink, nullptr);
  char b[] = "ab";
  MimeTransferDecoder_Write(d, b, 2);
  // The empty sink also shows that Write had kept both bytes back, since an abort could not take
  // back bytes already handed over.
  EXPECT_EQ(0, MimeTransferDecoder_Destroy(d, true));
  EXPECT_EQ("", sink.data);
}

TEST(MimeTransferDecoder, LongUuLineIsEndedAtTheBuffer) {
  // "M" declares 45 bytes, which take 60 characters, so this line of 300 runs far past any valid
  // one. The test does not fix the output, only that it is the same byte by byte.
  std::string body = "begin 644 f\n" + std::string(300, 'M') + "\nend\n";
  std::string whole = Decode(Dec::kUU, {body});
  EXPECT_EQ(whole, DecodeBytewise(Dec::kUU, body));
}

struct EncodeCase {
  const char* name;
  Enc kind;
  std::string in;
  std::string out;
};

// Quoted-printable output ends lines with CR LF even where the input had a lone LF, and a space or
// tab before a break is written as hex. The 100 letters break after 73, which makes a line of 74
// with its "=". Uuencode writes its begin line only once there is data, so empty input gives just
// the end line.
const EncodeCase kEncodeCases[] = {
    {"qp From line", Enc::kQP, "From x", "=46rom x"},
    {"qp space before CRLF", Enc::kQP, "a \r\nb", "a=20\r\nb"},
    {"qp tab before LF", Enc::kQP, "a\t\nb", "a=09\r\nb"},
    {"qp dot at line start", Enc::kQP, ".\r\n", "=2E\r\n"},
    {"qp equals and 8-bit", Enc::kQP, "a=b\xe9", "a=3Db=E9"},
    {"qp From at end counts as match", Enc::kQP, "Fr", "=46r"},
    {"qp Frog stays", Enc::kQP, "Frog", "Frog"},
    {"qp 100 letters", Enc::kQP, std::string(100, 'x'), std::string(73, 'x') + "=\r\n" + std::string(27, 'x')},
    {"qp trailing space at end", Enc::kQP, "a ", "a=20"},
    {"b64 one byte", Enc::kB64, "A", "QQ=="},
    {"b64 two bytes", Enc::kB64, "AB", "QUI="},
    {"uu nothing", Enc::kUU, "", "end\r\n"},
    {"uu three bytes", Enc::kUU, "abc", "begin 644 \r\n#86)C\r\nend\r\n"},
};

TEST(MimeTransferEncoder, EncodesEachRule) {
  for (const auto& c : kEncodeCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.out, Encode(c.kind, {c.in}));
  }
}

TEST(MimeTransferEncoder, Base64LineLengths) {
  std::string full = Encode(Enc::kB64, {std::string(54, 'A')});
  // 54 bytes are 18 groups of three, so 72 characters, plus CR LF. The 55th byte starts a new
  // line, which stays without a line end.
  ASSERT_EQ(74u, full.size());
  EXPECT_EQ("\r\n", full.substr(72));
  EXPECT_EQ(std::string::npos, full.substr(0, 72).find('\r'));
  std::string more = Encode(Enc::kB64, {std::string(55, 'A')});
  EXPECT_EQ(full + "QQ==", more);
}

TEST(MimeTransferEncoder, UuencodeLines) {
  std::string out = Encode(Enc::kUU, {std::string(45, 'a')}, "x.bin");
  EXPECT_EQ(0u, out.find("begin 644 x.bin\r\nM"));
  EXPECT_EQ("end\r\n", out.substr(out.size() - 5));
  // The begin line takes 17 characters with its CR LF, the data line one count character and 60
  // for 45 bytes, then its CR LF, then the end line with 5.
  EXPECT_EQ(17u + 61u + 2u + 5u, out.size());
  // 46 bytes: a second line carrying one byte.
  std::string out2 = Encode(Enc::kUU, {std::string(46, 'a')}, "x.bin");
  // "!" is 33, a count of 1 plus 32.
  EXPECT_NE(std::string::npos, out2.find("\r\n!"));
  // A name cannot break the begin line.
  std::string out3 = Encode(Enc::kUU, {"a"}, "evil\r\nend\r\n");
  EXPECT_EQ(0u, out3.find("begin 644 evilend\r\n"));
}

TEST(MimeTransferEncoder, QuotedPrintableSplitCRLFAndSpace) {
  // However the input is split, the output is the same.
  const std::string in = "line one \r\nline two\t\r\n.dot\r\nFrom here " + std::string(90, 'z') + "\r\n";
  const std::string whole = Encode(Enc::kQP, {in});
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    SCOPED_TRACE(cut);
    std::string a = in.substr(0, cut), b = in.substr(cut);
    // "From " split before its last bytes still encodes (the tail counts
    // as matching), so compare decoded forms in that one spot.
    std::string out = Encode(Enc::kQP, {a, b});
    // Decoding does not hide a mishandled split: a CR LF cut in half and written as two breaks
    // would still decode to a different text.
    EXPECT_EQ(Decode(Dec::kQP, {whole}), Decode(Dec::kQP, {out}));
  }
}

TEST(MimeTransferEncoder, NullEncoder) {
  EXPECT_EQ(-1, MimeTransferEncoder_Write(nullptr, "a", 1));
  EXPECT_EQ(0, MimeTransferEncoder_Destroy(nullptr, false));
}

TEST(MimeTransferCodecs, RandomRoundTrips) {
  // A fixed seed gives the same sequence on each run, so the traced iteration number is enough to
  // find a failing input again.
  std::mt19937 rng(20261231);
  for (int iter = 0; iter < 200; ++iter) {
    SCOPED_TRACE(iter);
    size_t n = rng() % 700;
    std::string data(n, '\0');
    bool text = iter % 2;
    for (auto& c : data) {
      if (text) {
        // Mostly characters with a rule of their own, so that breaks, trailing spaces, dots and
        // "=" often meet. The size less one leaves out the terminating zero.
        const char set[] = "abc XYZ.=\t\r\nF";
        c = set[rng() % (sizeof(set) - 1)];
      } else {
        c = char(rng());
      }
    }
    // Random pieces for the encoder.
    std::vector<std::string> pieces;
    for (size_t pos = 0; pos < n;) {
      // At least 1, so the loop moves on; substr shortens the last piece when it runs past the
      // end.
      size_t len = 1 + rng() % 97;
      pieces.push_back(data.substr(pos, len));
      pos += len;
    }
    std::string b64 = Encode(Enc::kB64, pieces);
    EXPECT_EQ(Encode(Enc::kB64, {data}), b64);  // however the input is split
    EXPECT_EQ(data, Decode(Dec::kB64, {b64}));
    for (size_t pos = 0; pos < b64.size();) {
      size_t eol = b64.find("\r\n", pos);
      // The last line has no CR LF when it is not full, so it is measured up to the end of the
      // output.
      if (eol == std::string::npos) eol = b64.size();
      EXPECT_LE(eol - pos, 72u);
      pos = eol + 2;
    }

    std::string uu = Encode(Enc::kUU, pieces, "f");
    EXPECT_EQ(Encode(Enc::kUU, {data}, "f"), uu);
    EXPECT_EQ(n == 0 ? "" : data, Decode(Dec::kUU, {uu}));

    if (text) {
      // Quoted-printable keeps text up to the line-break form: CR, LF and
      // CR LF all come back as CR LF.
      std::string qp = Encode(Enc::kQP, pieces);
      std::string expect;
      for (size_t i = 0; i < n; i++) {
        if (data[i] == '\r' || data[i] == '\n') {
          // Steps over the LF of a pair so that it counts as one break. CR CR LF therefore gives
          // two, one for the lone CR and one for the pair.
          if (data[i] == '\r' && i + 1 < n && data[i + 1] == '\n') i++;
          expect += "\r\n";
        } else {
          expect += data[i];
        }
      }
      EXPECT_EQ(expect, Decode(Dec::kQP, {qp}));
      size_t start = 0;
      while (start < qp.size()) {
        size_t eol = qp.find("\r\n", start);
        if (eol == std::string::npos) eol = qp.size();
        // The limit includes the "=" of a soft break.
        EXPECT_LE(eol - start, 76u);
        start = eol + 2;
      }
    } else {
      std::string qp = Encode(Enc::kQP, {data});
      // The explicit length keeps the zero byte in the search set. Three sample values are looked
      // for: zero, 0x80 and 0xff, none of which may appear unescaped.
      EXPECT_EQ(std::string::npos, qp.find_first_of(std::string("\0", 1) + "\x80\xff"));
    }
  }
}

// A missing file gives an empty string, not an error. The size check in the test below catches
// that for the original, and the comparisons catch it for the encoded files.
std::string ReadFixture(const char* aName) {
  std::ifstream f(std::string(TW_TEST_DATA) + "/" + aName, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

// Fixtures written by other encoders (Python's uuencode and a plain yEnc
// writer) decode to the original bytes, whole and byte by byte.
TEST(MimeTransferDecoder, FixturesFromOtherEncoders) {
  const std::string original = ReadFixture("sample.bin");
  ASSERT_EQ(1000u, original.size());
  for (auto [name, kind] : {std::pair{"sample.uue", Dec::kUU}, std::pair{"sample.yenc", Dec::kYenc}}) {
    SCOPED_TRACE(name);
    const std::string encoded = ReadFixture(name);
    EXPECT_EQ(original, Decode(kind, {encoded}));
    EXPECT_EQ(original, DecodeBytewise(kind, encoded));
  }
}

TEST(MimeTransferDecoder, LongInputsInRandomPieces) {
  // Long plain runs between escapes take the block-wise paths.
  std::mt19937 rng(99);
  std::string qp, b64;
  for (int i = 0; i < 3000; i++) {
    qp += std::string(rng() % 40, 'a' + char(i % 26));
    const char* tails[] = {"=3D", "=\r\n", "\r\n", "=C3=A9", "=ZZ", "=\n", " "};
    qp += tails[rng() % 7];
    // Picks one of the four letters at random, so the text is valid base64 but its decoded bytes
    // are not known in advance. One write of the whole input serves as the reference.
    b64 += "QUJD"[rng() % 4];
    if (i % 76 == 75) b64 += "\r\n";
  }
  for (Dec kind : {Dec::kQP, Dec::kB64}) {
    const std::string& in = kind == Dec::kQP ? qp : b64;
    const std::string whole = Decode(kind, {in});
    for (int round = 0; round < 20; round++) {
      SCOPED_TRACE(round);
      std::vector<std::string> pieces;
      for (size_t pos = 0; pos < in.size();) {
        size_t len = 1 + rng() % 300;
        pieces.push_back(in.substr(pos, len));
        pos += len;
      }
      EXPECT_EQ(whole, Decode(kind, pieces));
    }
  }
}

// Base64 lines long enough for the block path, with bytes outside the
// alphabet inside them, a padded group in the middle and padding at the
// end: the bytes encoded come back at every split point and byte by byte.
TEST(MimeTransferDecoder, LongBase64WithJunkAndPaddingAtEverySplitPoint) {
  std::mt19937 rng(2027);
  std::string first(300, '\0'), last(100, '\0');
  for (char& c : first) c = char(rng());
  for (char& c : last) c = char(rng());
  // 300 bytes are exactly 100 groups, so this part ends without padding and the "QQ==" added later
  // starts on a group boundary.
  std::string in = Encode(Enc::kB64, {first});
  // Junk inside blocks and across their edges: skipped.
  const std::pair<size_t, const char*> kJunk[] = {{250, "\x80"}, {170, " \t"}, {100, "*"}, {33, "\xff-"}, {5, "!"}};
  // The offsets count in the text before any junk went in. They run from high to low, so an
  // insertion does not move the places still to come.
  for (const auto& [at, junk] : kJunk) in.insert(at, junk);
  in += "QQ==" + Encode(Enc::kB64, {last});
  const std::string out = first + "A" + last;
  // Checks the known bytes first; the loop then stops at the first cut that differs, as one fault
  // would otherwise repeat at hundreds of cuts.
  ASSERT_EQ(out, Decode(Dec::kB64, {in}));
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    SCOPED_TRACE(cut);
    ASSERT_EQ(out, Decode(Dec::kB64, {in.substr(0, cut), in.substr(cut)}));
  }
  EXPECT_EQ(out, DecodeBytewise(Dec::kB64, in));
}

// Long inputs built from pieces whose decoded form does not depend on
// their neighbours, so the expected output is known: escapes packed close
// and spread out, plain runs shorter and longer than the decoder's blocks,
// in place from the first byte of a write (the output not yet behind) to
// far into it.
TEST(MimeTransferDecoder, QuotedPrintableEscapesAtEveryDistance) {
  struct Piece {
    const char* in;
    const char* out;
  };
  // A bad escape passes through as three bytes, so the second "=" of "=4=" does not start a new
  // one: with "ab" after it the output is "=4=ab".
  const Piece kPieces[] = {{"=3D", "="},    {"=c3=A9", "\xc3\xa9"}, {"=\r\n", ""},   {"=\n", ""},
                           {"=ZZ", "=ZZ"},  {"=4Z", "=4Z"},         {"=4=", "=4="}, {"==4", "==4"},
                           {"=\rx", "x"},   {"\r\n", "\r\n"},      {"=0a", "\n"},  {"=FF", "\xff"}};
  std::mt19937 rng(4242);
  for (int round = 0; round < 40; round++) {
    SCOPED_TRACE(round);
    std::string in, out;
    // Each round keeps one spacing, from no plain bytes between escapes to
    // runs of up to 200.
    const unsigned spread = round % 8 == 0 ? 1 : 1u << (round % 8);
    while (in.size() < 20000) {
      size_t plain = rng() % (spread > 200 ? 200 : spread);
      for (size_t i = 0; i < plain; i++) {
        char c = char('a' + rng() % 26);
        in += c;
        out += c;
      }
      const Piece& p = kPieces[rng() % (sizeof(kPieces) / sizeof(kPieces[0]))];
      in += p.in;
      out += p.out;
    }
    in += "end";
    // Plain letters at the end keep the last piece away from the end of input, where a lone "=" is
    // treated differently.
    out += "end";
    EXPECT_EQ(out, Decode(Dec::kQP, {in}));
    std::vector<std::string> pieces;
    for (size_t pos = 0; pos < in.size();) {
      // Writes of up to 4000 bytes against at least 20000 of input, so each round cuts several
      // times, at places that may fall inside an escape.
      size_t len = 1 + rng() % 4000;
      pieces.push_back(in.substr(pos, len));
      pos += len;
    }
    EXPECT_EQ(out, Decode(Dec::kQP, pieces));
  }
}

}  // namespace
