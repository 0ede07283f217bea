// Long lines are data, not units of memory: the line buffers hand a line
// longer than their bound over in pieces, and a display's live heap stays
// bounded whatever the line lengths, with the output it would have had.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mimebridge.h"
#include "mimemsg.h"
#include "mimethtm.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsMimeCodecModule.h"
#include "mozITXTToHTMLConv.h"
#include "nsPeakHeap.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "support/MimeParse.h"
#include "test_mime_text_harness.h"
#include "support/RecordingEmitter.h"

namespace {

// ---- the line buffer itself

struct Piece {
  std::string bytes;
  bool more, rest;
};

struct PieceSink {
  std::vector<Piece> pieces;
  MimeLinePieces* state;
};

int CollectPiece(char* line, int32_t length, void* closure) {
  auto* sink = static_cast<PieceSink*>(closure);
  sink->pieces.push_back({std::string(line, length), sink->state->more, sink->state->rest});
  return 0;
}

std::vector<Piece> Split(const std::string& input, int32_t bound, size_t slice) {
  PieceSink sink;
  MimeLinePieces pieces{bound, false, false};
  sink.state = &pieces;
  char* buffer = nullptr;
  int32_t size = 0, fp = 0;
  for (size_t i = 0; i < input.size(); i += slice) {
    int32_t n = static_cast<int32_t>(std::min(slice, input.size() - i));
    EXPECT_EQ(0, mime_LineBuffer(input.data() + i, n, &buffer, &size, &fp, false, CollectPiece, &sink, &pieces));
  }
  if (fp > 0) {
    pieces.more = false;
    sink.pieces.push_back({std::string(buffer, fp), false, pieces.rest});
  }
  free(buffer);
  return sink.pieces;
}

TEST(MimeLinePieces, LongLinesGoInFlaggedPiecesShortOnesWhole) {
  const std::string euro = "\xe2\x82\xac";
  struct Row {
    const char* name;
    std::string input;
  } rows[] = {
      {"short lines", "ab\ncd\r\nef\rgh\n"},
      {"one long LF line", std::string(100, 'x') + "\nnext\n"},
      {"long CRLF line", std::string(37, 'y') + "\r\n" + std::string(3, 'z') + "\r\n"},
      {"CRLF line of whole pieces", std::string(48, 'w') + "\r\n" + std::string(16, 'v') + "\r\n"},
      {"long CR line", std::string(41, 'c') + "\rz\r"},
      {"UTF-8 across every cut", [&] {
         std::string s;
         for (int i = 0; i < 40; ++i) s += euro + "a";
         return s + "\n";
       }()},
      {"four-byte characters", [] {
         std::string s;
         for (int i = 0; i < 30; ++i) s += "\xf0\x9f\x98\x80";
         return s + "\n";
       }()},
      {"no final line end", std::string(90, 'q')},
  };
  for (const Row& row : rows) {
    for (int32_t bound : {8, 13, 16}) {
      for (size_t slice : {size_t(1), size_t(3), size_t(7), size_t(64), row.input.size()}) {
        SCOPED_TRACE(std::string(row.name) + " bound " + std::to_string(bound) + " slice " + std::to_string(slice));
        std::vector<Piece> pieces = Split(row.input, bound, slice);
        std::string joined;
        bool inLine = false;
        for (const Piece& p : pieces) {
          joined += p.bytes;
          EXPECT_EQ(inLine, p.rest) << p.bytes;
          EXPECT_LE(p.bytes.size(), static_cast<size_t>(bound) + 2) << p.bytes;
          if (p.more) {
            // A piece that the line goes on past has no line end and no
            // cut character.
            EXPECT_EQ(std::string::npos, p.bytes.find_first_of("\r\n")) << p.bytes;
            unsigned char last = static_cast<unsigned char>(p.bytes.back());
            EXPECT_FALSE(last >= 0xC0) << p.bytes;
            if ((last & 0xC0) == 0x80) {
              size_t lead = p.bytes.find_last_not_of(std::string("\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b"
                                                                 "\x8c\x8d\x8e\x8f\x90\x91\x92\x93\x94\x95\x96\x97"
                                                                 "\x98\x99\x9a\x9b\x9c\x9d\x9e\x9f\xa0\xa1\xa2\xa3"
                                                                 "\xa4\xa5\xa6\xa7\xa8\xa9\xaa\xab\xac\xad\xae\xaf"
                                                                 "\xb0\xb1\xb2\xb3\xb4\xb5\xb6\xb7\xb8\xb9\xba\xbb"
                                                                 "\xbc\xbd\xbe\xbf"));
              ASSERT_NE(std::string::npos, lead);
              unsigned char c = static_cast<unsigned char>(p.bytes[lead]);
              size_t want = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
              EXPECT_EQ(want, p.bytes.size() - lead) << "a character cut";
            }
          } else {
            EXPECT_TRUE(p.bytes.back() == '\n' || p.bytes.back() == '\r' || &p == &pieces.back()) << p.bytes;
          }
          inLine = p.more;
        }
        EXPECT_EQ(row.input, joined);
      }
    }
    // Without a bound every line is whole.
    for (const Piece& p : Split(row.input, 0, 5)) EXPECT_FALSE(p.more || p.rest);
  }
}

// ---- displays of long lines

using tw::PeakHeapOf;

// What the display wrote, folded as it comes (holding it would measure
// the output, not the display).
struct Folded {
  uint64_t hash = 1469598103934665603ull;
  uint64_t size = 0;
  int status = 0;
  std::string emitted;  // the emitter's calls, each cut short
  void Add(const char* p, size_t n) {
    for (size_t i = 0; i < n; ++i) hash = (hash ^ static_cast<unsigned char>(p[i])) * 1099511628211ull;
    size += n;
  }
  bool operator==(const Folded& o) const {
    return hash == o.hash && size == o.size && status == o.status && emitted == o.emitted;
  }
};

int FoldOutput(const char* buf, int32_t size, void* closure) {
  static_cast<Folded*>(static_cast<MimeDisplayStreamData*>(closure)->pluginObj2)->Add(buf, size);
  return 0;
}

// A message made as it is read: head, then body bytes from a generator,
// then tail, each slice at most 64 KB.
struct Source {
  std::string head, tail;
  uint64_t bodyBytes;
  std::function<void(uint64_t at, char* out, size_t n)> body;
};

// "mailnews.display.html_as" for the displays that follow (0: unset).
int gHtmlAs = 0;

Folded Display(const Source& src, int format, const char* part) {
  Folded out;
  nsRefPtr<RecordingEmitter> emitter = new RecordingEmitter();
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  msd.pluginObj2 = &out;
  MimeDisplayOptions opt;
  opt.format_out = format;
  opt.write_html_p = format == nsMimeOutput_nsMimeMessageBodyDisplay;
  opt.output_fn = FoldOutput;
  opt.stream_closure = &msd;
  opt.rfc1522_conversion_p = true;
  if (part) opt.part_to_load = mime_strdup(part);
  if (gHtmlAs) {
    opt.m_prefBranch = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (opt.m_prefBranch) opt.m_prefBranch->SetIntPref("mailnews.display.html_as", gHtmlAs);
  }
  MimeObject* root = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  root->options = &opt;
  int status = root->clazz->parse_begin(root);
  std::vector<char> slice(64 * 1024);
  auto feed = [&](const char* p, size_t n) {
    if (status >= 0) status = root->clazz->parse_buffer(p, static_cast<int32_t>(n), root);
  };
  feed(src.head.data(), src.head.size());
  for (uint64_t at = 0; at < src.bodyBytes && status >= 0; at += slice.size()) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(slice.size(), src.bodyBytes - at));
    src.body(at, slice.data(), n);
    feed(slice.data(), n);
  }
  feed(src.tail.data(), src.tail.size());
  if (status >= 0) status = root->clazz->parse_eof(root, false);
  root->clazz->parse_end(root, status < 0);
  mime_free(root);
  if (gHtmlAs && opt.m_prefBranch) opt.m_prefBranch->ClearUserPref("mailnews.display.html_as");
  out.status = status;
  for (const std::string& call : emitter->calls) out.emitted += call.substr(0, 120) + "\n";
  return out;
}

// Deterministic binary bytes and their base64, one line without end.
unsigned char ByteAt(uint64_t i) { return static_cast<unsigned char>((i * 2654435761u) >> 13); }

void Base64At(uint64_t at, char* out, size_t n) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (size_t k = 0; k < n; ++k) {
    uint64_t pos = at + k, group = pos / 4;
    uint32_t v = (ByteAt(group * 3) << 16) | (ByteAt(group * 3 + 1) << 8) | ByteAt(group * 3 + 2);
    out[k] = kAlphabet[(v >> (18 - 6 * (pos % 4))) & 63];
  }
}

void LettersAt(uint64_t at, char* out, size_t n) {
  for (size_t k = 0; k < n; ++k) out[k] = static_cast<char>('a' + (at + k) % 26);
}

// One line of paragraphs, links and markup to drop, none inside another:
// pages of it end between elements and show as the whole part does.
void HtmlAt(uint64_t at, char* out, size_t n) {
  static const std::string kUnit =
      "<p>lorem ipsum &amp; caf\xc3\xa9</p><a href=\"http://example.com/\">x</a><script>no()</script>";
  for (size_t k = 0; k < n; ++k) out[k] = kUnit[(at + k) % kUnit.size()];
}

const char kHead[] = "From: a@b\nSubject: long\nMIME-Version: 1.0\n";
constexpr uint64_t kLine = 8u << 20;  // far past the test's piece bound

struct LongLineTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
  void TearDown() override {
    MimeSetLinePieceBytesForTesting(0);
    MimeSetHtmlPageCharsForTesting(0);
  }
};

TEST_F(LongLineTest, DisplayHeapStaysBoundedAndOutputIsUnchanged) {
  struct Case {
    const char* name;
    Source src;
    int format;
    const char* part;
    uint64_t minOutput;
  } cases[] = {
      {"text line",
       {std::string(kHead) + "Content-Type: text/plain\n\n", "\nend\n", kLine, LettersAt},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, kLine},
      {"untyped text line",
       {"From: a@b\nSubject: old\n\nfirst\n", "\nend\n", kLine, LettersAt},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, kLine},
      {"base64 text line",
       {std::string(kHead) + "Content-Type: text/plain\nContent-Transfer-Encoding: base64\n\n", "\n", kLine,
        [](uint64_t at, char* out, size_t n) {
          // "abc...z" as base64: 26 letters are not a whole number of
          // groups, so encode the letters stream itself.
          static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
          for (size_t k = 0; k < n; ++k) {
            uint64_t pos = at + k, group = pos / 4;
            auto letter = [](uint64_t i) { return static_cast<uint32_t>('a' + i % 26); };
            uint32_t v = (letter(group * 3) << 16) | (letter(group * 3 + 1) << 8) | letter(group * 3 + 2);
            out[k] = kAlphabet[(v >> (18 - 6 * (pos % 4))) & 63];
          }
        }},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, kLine / 4 * 3},
      {"base64 attachment shown",
       {std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n"
                             "--b\nContent-Type: application/octet-stream; name=\"x.bin\"\n"
                             "Content-Transfer-Encoding: base64\n\n",
        "\n--b--\n", kLine, Base64At},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, 100},
      {"base64 attachment saved",
       {std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\nhi\n"
                             "--b\nContent-Type: application/octet-stream; name=\"x.bin\"\n"
                             "Content-Transfer-Encoding: base64\n\n",
        "\n--b--\n", kLine, Base64At},
       nsMimeOutput_nsMimeMessageRaw, "1.2", kLine / 4 * 3},
      // A header line far past the block: dropped whole as before, the
      // headers around it kept.
      {"100 MB subject",
       {"From: a@b\nSubject: ", "\nX-After: kept\nMIME-Version: 1.0\nContent-Type: text/plain\n\nbody\n", 100u << 20,
        LettersAt},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, 4},
      {"100 MB part header",
       {std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n"
                             "X-Long: ",
        "\nContent-Type: text/html\n\n<p>hi</p>\n--b--\n", 100u << 20, LettersAt},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, 2},
      {"HTML part",
       {std::string(kHead) + "Content-Type: text/html; charset=utf-8\n\n", "\n", kLine, HtmlAt},
       nsMimeOutput_nsMimeMessageBodyDisplay, nullptr, kLine / 4},
  };
  auto run = [](const Case& c) {
    SCOPED_TRACE(c.name + std::string(gHtmlAs ? " html_as " + std::to_string(gHtmlAs) : ""));
    // Lines held whole: the reference output, and a heap the size of the line.
    MimeSetLinePieceBytesForTesting(1 << 30);
    MimeSetHtmlPageCharsForTesting(1 << 30);
    Folded whole;
    int64_t wholePeak = PeakHeapOf([&] { whole = Display(c.src, c.format, c.part); });
    MimeSetLinePieceBytesForTesting(4096);
    MimeSetHtmlPageCharsForTesting(65536);
    Folded pieces;
    int64_t piecePeak = PeakHeapOf([&] { pieces = Display(c.src, c.format, c.part); });
    EXPECT_EQ(0, pieces.status);
    if (gHtmlAs == 1) {
      // As plain text each page starts a fresh block: the line breaks
      // where one page ends and the next begins may differ, nothing more.
      const double pages = static_cast<double>(c.src.bodyBytes) / 65536;
      EXPECT_NEAR(static_cast<double>(whole.size), static_cast<double>(pieces.size), 2 * pages + 2);
    } else {
      EXPECT_TRUE(whole == pieces) << whole.size << " " << pieces.size;
    }
    EXPECT_GE(pieces.size, c.minOutput);
    EXPECT_LT(piecePeak, 2 << 20) << "whole lines took " << wholePeak;
    if (c.src.tail.find("X-After") != std::string::npos) {
      EXPECT_NE(std::string::npos, pieces.emitted.find("X-After=kept")) << pieces.emitted;
    }
  };
  for (const Case& c : cases) run(c);
  // HTML shown sanitized and as plain text goes a page at a time too.
  for (int htmlAs : {3, 1}) {
    gHtmlAs = htmlAs;
    run(cases[std::size(cases) - 1]);
    gHtmlAs = 0;
  }
}

// The default bound, as a display runs: one long line of text costs the
// same few pieces as any other.
TEST_F(LongLineTest, DefaultBoundKeepsTheDisplaySmall) {
  Source src{std::string(kHead) + "Content-Type: text/plain\n\n", "\n", 32u << 20, LettersAt};
  Folded out;
  int64_t peak = PeakHeapOf([&] { out = Display(src, nsMimeOutput_nsMimeMessageBodyDisplay, nullptr); });
  EXPECT_EQ(0, out.status);
  EXPECT_GT(out.size, 32u << 20);
  EXPECT_LT(peak, 8 << 20);
}

// What starts a piece is not what starts a line: quote marks, a signature
// separator or a boundary there are the line's text.
TEST_F(LongLineTest, PieceStartsAreNoLineStarts) {
  const std::string x16(16, 'x');
  struct Case {
    const char* name;
    std::string message;
  } cases[] = {
      {"plain quote and signature", std::string(kHead) + "Content-Type: text/plain\n\nfirst\n" + x16 + "> not quoted " +
                                        std::string(3, 'y') + "\n" + x16 + "-- \nafter\n> quoted\n"},
      {"flowed", std::string(kHead) + "Content-Type: text/plain; format=flowed\n\nfirst \n" + x16 + ">> no " +
                     std::string(20, 'z') + " \nend\n" + x16 + "-- \n> q\n"},
      {"untyped begin line in a line", "From: a@b\nSubject: old\n\nfirst\n" + x16 + "begin 644 a.bin\n" +
                                           x16 + "=ybegin line=128 size=3 name=y\nend\n"},
      {"nested terminator in a line",
       std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                            "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\nContent-Type: text/plain\n\n" +
           x16 + x16 + "--b--\n--b--\nafter inner\n--b\nContent-Type: text/plain\n\nlast\n--b--\n"},
      {"boundary in a line", std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\n\n--b\n"
                                                  "Content-Type: text/plain\n\none\n" + x16 + "--b\n" + x16 +
                                 "--b--\ntwo\n--b\nContent-Type: text/plain\n\nthree\n--b--\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MimeSetLinePieceBytesForTesting(1 << 30);
    ParseResult whole = ParseMessage(c.message);
    MimeSetLinePieceBytesForTesting(16);
    ParseResult pieces = ParseMessage(c.message);
    EXPECT_EQ(whole.tree, pieces.tree);
    EXPECT_EQ(whole.output, pieces.output);
    EXPECT_EQ(std::string::npos, pieces.output.find("not quoted</")) << pieces.output;
  }
}

// Pieces end between words: a long line of text with links, smileys and
// wide characters displays as it does whole.
TEST_F(LongLineTest, WordsAndLinksStayWhole) {
  const char* const kWords[] = {"lorem", "http://example.com/x?y=1", ":-)", "*bold*", "caf\xc3\xa9", "\xe2\x82\xac",
                                "mail@example.org", "&amp;", "<b>", "  two", "\tTab"};
  std::string line;
  for (int i = 0; line.size() < 20000; ++i) line += std::string(kWords[(i * 7) % 11]) + " ";
  const std::string types[] = {"text/plain; charset=utf-8", "text/plain; charset=utf-8; format=flowed"};
  for (const std::string& type : types) {
    SCOPED_TRACE(type);
    std::string msg = std::string(kHead) + "Content-Type: " + type + "\n\nfirst\n" + line + "\nlast\n";
    TextSetup t;
    t.whattodo = mozITXTToHTMLConv::kURLs | mozITXTToHTMLConv::kGlyphSubstitution |
                 mozITXTToHTMLConv::kStructPhrase;
    MimeSetLinePieceBytesForTesting(1 << 30);
    ParseResult whole = RunText(msg, t);
    MimeSetLinePieceBytesForTesting(300);
    ParseResult pieces = RunText(msg, t);
    EXPECT_EQ(whole.output, pieces.output);
    EXPECT_NE(std::string::npos, pieces.output.find("href=\"http://example.com/x?y=1\"")) << pieces.output;
  }
}

}  // namespace
