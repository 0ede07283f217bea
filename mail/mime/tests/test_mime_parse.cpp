// Messages and multiparts parsed into object trees: boundaries, part
// headers, embedded messages, raw part output, attachment stripping and
// hostile structure.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "mimemult.h"
#include "nsMimeCodecModule.h"
#include "support/MimeParse.h"

namespace {

// SetUp runs before each test, so registering the codec module again in the same process must also
// return NS_OK. If it fails, gtest skips the test body.
struct ParseTest : ::testing::Test {
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule()); }
};

// Packs several boundary rules into one message: a preamble, a delimiter with trailing spaces, an
// embedded message with its own boundary, and a "--b1" after the terminator that must not open
// another part.
const char kMixed[] =
    "From: a@b\n"
    "Subject: mixed\n"
    "MIME-Version: 1.0\n"
    "Content-Type: multipart/mixed; boundary=\"b1\"\n"
    "\n"
    "preamble\n"
    "--b1\n"
    "Content-Type: text/plain\n"
    "\n"
    "hello\n"
    "--b1  \n"
    "Content-Type: application/octet-stream; name=\"a.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAECAw==\n"
    "--b1\n"
    "Content-Type: message/rfc822\n"
    "\n"
    "Subject: inner\n"
    "Content-Type: multipart/mixed; boundary=b2\n"
    "MIME-Version: 1.0\n"
    "\n"
    "--b2\n"
    "Content-Type: image/png; name=p.png\n"
    "\n"
    "png\n"
    "--b2--\n"
    "--b1--\n"
    "epilogue\n"
    "--b1\n"
    "Content-Type: text/plain\n"
    "\n"
    "ignored\n";

// Each tree line gives the part number, class, content type and any file name in brackets,
// indented by two spaces a level. The preamble, the epilogue and the part after "--b1--" leave no
// object, so part 1 has three children.
TEST_F(ParseTest, Tree) {
  ParseResult r = ParseMessage(kMixed);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "0 MimeMessage message/rfc822\n"
      "  1 MimeMultipartMixed multipart/mixed\n"
      "    1.1 MimeInlineTextPlain text/plain\n"
      "    1.2 MimeExternalObject application/octet-stream [a.bin]\n"
      "    1.3 MimeMessage message/rfc822\n"
      "      1.3.1 MimeMultipartMixed multipart/mixed\n"
      "        1.3.1.1 MimeInlineImage image/png [p.png]\n",
      r.tree);
}

// What a part URL in raw output gives.
ParseSetup RawPart(const char* part) {
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageRaw;
  // The raw tests compare the output byte for byte, so nothing but the part's own data may be in
  // it.
  s.writeHtml = false;
  s.partToLoad = part;
  return s;
}

// The line end before a delimiter belongs to the delimiter, which is why the expected "hello" and
// "png" have no newline.
TEST_F(ParseTest, RawPartIsDecoded) {
  struct {
    const char* part;
    std::string bytes;
  } cases[] = {
      {"1.1", "hello"},
      {"1.2", std::string("\0\1\2\3", 4)},  // zero bytes survive raw output
      {"1.3.1.1", "png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.part);
    EXPECT_EQ(c.bytes, ParseMessage(kMixed, RawPart(c.part)).output);
  }
}

// Slices of 1 to 39 bytes put the cuts inside delimiters, headers and base64 groups, and the tree
// and output must match those of the unsliced run.
TEST_F(ParseTest, EverySliceSizeGivesTheSameResult) {
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageRaw;
  s.writeHtml = false;
  s.partToLoad = "1.2";
  ParseResult whole = ParseMessage(kMixed, s);
  // The same message with a CR before each LF. It must give the same tree and decoded bytes,
  // because line ends are normalised before parsing.
  std::string crlf;
  for (const char* p = kMixed; *p; ++p) {
    if (*p == '\n') crlf += '\r';
    crlf += *p;
  }
  for (size_t slice = 1; slice < 40; ++slice) {
    s.slice = slice;
    for (const std::string& msg : {std::string(kMixed), crlf}) {
      ParseResult r = ParseMessage(msg, s);
      EXPECT_EQ(whole.tree, r.tree) << slice;
      EXPECT_EQ(whole.output, r.output) << slice;
    }
  }
  // Raw output of one part does not cover the emitter, so its calls are compared under the default
  // setup, once with the default slicing and once byte by byte.
  EXPECT_EQ(ParseMessage(kMixed).emitterCalls, [&] {
    ParseSetup one;
    one.slice = 1;
    return ParseMessage(kMixed, one).emitterCalls;
  }());
}

// Writes the top headers and the blank line that ends them. The body must bring its own "--"
// delimiter lines, and the boundary goes between quotes unescaped.
std::string Multipart(const std::string& boundaryParam, const std::string& body) {
  return "Content-Type: multipart/mixed; boundary=\"" + boundaryParam + "\"\nMIME-Version: 1.0\n\n" + body;
}

// The newline before a delimiter is dropped, and just that one: "x\n\n--b--" leaves "x\n". Without
// a terminator no delimiter claims the last newline, so "x\ny\n" stays whole. A delimiter may have
// trailing spaces but must otherwise match the full line, case included, so "--bb" and "--B" are
// text.
TEST_F(ParseTest, BoundaryLines) {
  struct {
    const char* name;
    std::string body;
    std::string part1;  // raw bytes of 1.1
    int parts;
  } cases[] = {
      {"trailing spaces", "--b  \r\n\r\nx\n--b--\n", "x", 1},
      {"terminator with space", "--b\n\nx\n--b-- \n--b\n\ny\n", "x", 1},
      {"longer boundary is text", "--b\n\nx\n--bb\ny\n--b--\n", "x\n--bb\ny", 1},
      {"case matters", "--b\n\nx\n--B\ny\n--b--\n", "x\n--B\ny", 1},
      {"no terminator keeps the last line end", "--b\n\nx\ny\n", "x\ny\n", 1},
      {"a message never ends without a line end", "--b\n\nx", "x\n", 1},
      {"blank last line kept", "--b\n\nx\n\n--b--\n", "x\n", 1},
      {"two parts", "--b\n\nx\n--b\n\ny\n--b--\n", "x", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string msg = Multipart("b", c.body);
    ParseSetup s;
    s.format = nsMimeOutput_nsMimeMessageRaw;
    s.writeHtml = false;
    s.partToLoad = "1.1";
    EXPECT_EQ(c.part1, ParseMessage(msg, s).output);
    ParseResult tree = ParseMessage(msg);
    // The space after "1.2" ends the part number in the tree text. The check only tells two parts
    // from fewer, so a row's parts value is either 1 or 2.
    EXPECT_EQ(c.parts == 2, tree.tree.find("1.2 ") != std::string::npos) << tree.tree;
  }
}

TEST_F(ParseTest, NestedBoundaryWins) {
  // The inner multipart reuses the outer boundary; while it is open the
  // line is its own.
  std::string msg = Multipart("b",
                              "--b\n"
                              "Content-Type: multipart/mixed; boundary=b\n\n"
                              "--b\n\ninner1\n"
                              "--b\n\ninner2\n"
                              "--b--\n"
                              "--b\n\nouter2\n"
                              "--b--\n");
  // The first two "--b" lines after the inner headers open 1.1.1 and 1.1.2, and "--b--" closes the
  // inner multipart. With that one closed, the next "--b" falls to the outer multipart and opens
  // 1.2.
  ParseResult r = ParseMessage(msg);
  EXPECT_EQ(
      "0 MimeMessage message/rfc822\n"
      "  1 MimeMultipartMixed multipart/mixed\n"
      "    1.1 MimeMultipartMixed multipart/mixed\n"
      "      1.1.1 MimeInlineTextPlain text/plain\n"
      "      1.1.2 MimeInlineTextPlain text/plain\n"
      "    1.2 MimeInlineTextPlain text/plain\n",
      r.tree);
}

// A part without a Content-Type is a message inside a digest and plain text inside other
// multiparts. The blank line after "--d" ends the part's empty headers, so "Subject: s" is already
// a header of the embedded message.
TEST_F(ParseTest, DefaultPartTypes) {
  std::string digest =
      "Content-Type: multipart/digest; boundary=d\n\n--d\n\nSubject: s\n\nbody\n--d--\n";
  EXPECT_EQ(
      "0 MimeMessage message/rfc822\n"
      "  1 MimeMultipartDigest multipart/digest\n"
      "    1.1 MimeMessage message/rfc822\n"
      "      1.1.1 MimeUntypedText -\n"
      "        1.1.1.1 MimeInlineTextPlain text/plain\n",
      ParseMessage(digest).tree);
  EXPECT_NE(std::string::npos, ParseMessage(Multipart("b", "--b\n\nx\n")).tree.find("1.1 MimeInlineTextPlain text/plain"));
}

// Either MIME-Version or Content-Type is enough for a typed body. With neither, the body goes to
// MimeUntypedText, which creates the text part as its child once there is a line to hold. Headers
// that run to the end of the input still get a body object, but an empty one.
TEST_F(ParseTest, MessageHeadersAndBody) {
  struct {
    const char* msg;
    const char* body;
  } cases[] = {
      {"MIME-Version: 1.0\nSubject: x\n\nbody\n", "  1 MimeInlineTextPlain text/plain\n"},
      {"Subject: x\n\nbody\n", "  1 MimeUntypedText -\n    1.1 MimeInlineTextPlain text/plain\n"},
      {"Subject: no blank line\n", "  1 MimeUntypedText -\n"},
      {"Content-Type: text/html; charset=x\nSubject: x\n\nbody", "  1 MimeInlineTextHTML text/html\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.msg);
    ParseResult r = ParseMessage(c.msg);
    EXPECT_EQ(std::string("0 MimeMessage message/rfc822\n") + c.body, r.tree);
  }
  // A body without a final newline gets one.
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageRaw;
  s.writeHtml = false;
  s.partToLoad = "1";
  // Only the last line is completed; "line1" already had its newline and gains nothing.
  EXPECT_EQ("line1\nline2\n", ParseMessage("Subject: x\n\nline1\nline2", s).output);
}

// Comparing the whole vector checks the order and also that no other call was made. Single fields
// arrive decoded, while AddAllHeaders gets the block as it was sent, so the encoded word appears
// there unchanged.
TEST_F(ParseTest, EmitterCallsInOrder) {
  ParseResult r = ParseMessage("From: =?UTF-8?Q?J=C3=B6rg?= <j@x>\nSubject: s\nMessage-ID: <id@x>\n\nbody\n");
  std::vector<std::string> want = {
      "StartHeader 1 0 <id@x> ISO-8859-1",
      "AddHeaderField From=J\xc3\xb6rg <j@x>",
      "AddHeaderField Subject=s",
      "AddHeaderField Message-ID=<id@x>",
      "AddAllHeaders From: =?UTF-8?Q?J=C3=B6rg?= <j@x>\nSubject: s\nMessage-ID: <id@x>\n",
      "EndHeader",
      "StartBody 0 <id@x> UTF-8",
      "EndBody",
  };
  EXPECT_EQ(want, r.emitterCalls);
}

// Only the first status gives a footer; the one with trailing text and the one that is not a
// number give none.
TEST_F(ParseTest, PartialDownloadFooter) {
  struct {
    const char* status;
    bool footer;
  } cases[] = {{"0401", true}, {"0001", false}, {"0400 0", false}, {"zz", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    std::string msg = std::string("X-Divovid-Status: ") + c.status + "\nMessage-ID: <m@x>\n\nbody\n";
    ParseSetup s;
    // The footer's link is derived from this URL: the scheme loses "-message" and "#5" becomes
    // "number=5". The message id is added without its angle brackets and with "@" escaped as
    // "%40", while the folder path keeps its existing "%20".
    s.url = "mailbox-message://nobody@Local%20Folders/Inbox#5";
    ParseResult r = ParseMessage(msg, s);
    bool has = r.output.find("mailbox://nobody@Local%20Folders/Inbox?number=5&messageid=m%40x") != std::string::npos;
    EXPECT_EQ(c.footer, has) << r.output;
  }
}

// ---- attachment stripping

const char kStrip[] =
    "Subject: s\n"
    "Content-Type: multipart/mixed; boundary=b\n"
    "\n"
    "--b\n"
    "Content-Type: text/plain\n"
    "\n"
    "keep\n"
    "--b\n"
    "Content-Type: application/octet-stream; name=\"q\\\"uote.bin\"\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "AAAA\n"
    "--b--\n";

// The part's data goes but its place in the multipart stays, filled by a stub that carries the old
// name, so the numbers of later parts do not shift. The quote inside the name must stay escaped in
// both stub headers, or it would end the quoted string early.
TEST_F(ParseTest, StrippingDeletesTheListedPart) {
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageAttach;
  s.writeHtml = false;
  s.url = "mailbox:///f?number=0&del=1.2";
  ParseResult r = ParseMessage(kStrip, s);
  EXPECT_NE(std::string::npos, r.output.find("keep")) << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("AAAA")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Content-Type: text/x-divo-deleted; name=\"Deleted: q\\\"uote.bin\"\n"))
      << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Content-Disposition: inline; filename=\"Deleted: q\\\"uote.bin\"\n"));
  // The match stops at the opening quote because the date changes from run to run.
  EXPECT_NE(std::string::npos, r.output.find("X-Divovid-Altered: AttachmentDeleted; date=\""));
  EXPECT_NE(std::string::npos, r.output.find("--b--"));

  // Body display ignores "&del=".
  ParseSetup d;
  d.format = nsMimeOutput_nsMimeMessageRaw;
  d.writeHtml = false;
  d.partToLoad = "1.2";
  d.url = "mailbox:///f?number=0&del=1.2";
  // Four base64 characters decode to three bytes, all zero here, so the expected string is built
  // by count and not from a literal.
  EXPECT_EQ(std::string(3, '\0'), ParseMessage(kStrip, d).output);
}

TEST_F(ParseTest, StrippingPrefixRules) {
  // 1.2 in the list strips 1.2 and 1.2.x, not 1.20.
  std::string body;
  // Part i carries "DATA" and its number, so each part can be looked for on its own.
  for (int i = 1; i <= 20; ++i) body += "--b\nContent-Type: application/x-p" + std::to_string(i) + "\n\nDATA" + std::to_string(i) + "\n";
  body += "--b--\n";
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageAttach;
  s.writeHtml = false;
  s.url = "x?number=1&del=1.2";
  ParseResult r = ParseMessage(Multipart("b", body), s);
  // The newline is needed in the search: without it "DATA2" would also be found in "DATA20", which
  // has to survive.
  EXPECT_EQ(std::string::npos, r.output.find("DATA2\n"));
  EXPECT_NE(std::string::npos, r.output.find("DATA20"));
  EXPECT_NE(std::string::npos, r.output.find("DATA3"));
}

// A detached part keeps its name without the "Deleted: " prefix, and the non-ASCII name is written
// back in the percent-encoded "filename*" form. The detachTo value for the listed part becomes the
// external URL header.
TEST_F(ParseTest, DetachedNameIsEncodedWhenNotAscii) {
  std::string msg = Multipart("b",
                              "--b\nContent-Type: application/pdf\n"
                              "Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9.pdf\n\n"
                              "PDF\n--b--\n");
  ParseSetup s;
  s.format = nsMimeOutput_nsMimeMessageAttach;
  s.writeHtml = false;
  s.url = "x?number=1&del=1.1&detachTo=file:///tmp/e.pdf";
  ParseResult r = ParseMessage(msg, s);
  EXPECT_NE(std::string::npos,
            r.output.find("Content-Disposition: attachment; filename*=UTF-8''%C3%A9t%C3%A9.pdf\n"
                          "X-Divovid-External-Attachment-URL: file:///tmp/e.pdf\n"
                          "X-Divovid-Altered: AttachmentDetached; date=\""))
      << r.output;
  EXPECT_EQ(std::string::npos, r.output.find("PDF\n--b--"));
}

// A line that begins with a NUL byte is a line like any other: the part
// keeps it and the parts after it are still found.
TEST_F(ParseTest, LineBeginningWithNulIsData) {
  // The length is passed because the constructor would otherwise stop at the leading NUL and give
  // an empty string.
  const std::string nulLine("\0bin\n", 5);
  const std::string msg = Multipart("b", "--b\nContent-Type: text/plain\n\nbody\n"
                                         "--b\nContent-Type: application/octet-stream; name=n.bin\n\n" +
                                             nulLine + "tail\n" +
                                             "--b\nContent-Type: application/octet-stream; name=after.bin\n\n"
                                             "after\n--b--\n");
  struct {
    const char* part;
    std::string bytes;
  } rows[] = {
      {"1.2", std::string("\0bin\ntail", 9)},
      {"1.3", "after"},
  };
  // Reading 1.3 as well shows that the NUL line did not end the parse or hide the delimiter after
  // it.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.part);
    ParseResult r = ParseMessage(msg, RawPart(row.part));
    EXPECT_EQ(0, r.status);
    EXPECT_EQ(row.bytes, r.output);
  }
  ParseResult tree = ParseMessage(msg);
  EXPECT_NE(std::string::npos, tree.tree.find("1.3 MimeExternalObject application/octet-stream [after.bin]"))
      << tree.tree;

  // Deleting the part after it keeps the NUL line and drops the part.
  ParseSetup strip;
  strip.format = nsMimeOutput_nsMimeMessageAttach;
  strip.writeHtml = false;
  strip.url = "x?number=1&del=1.3";
  ParseResult r = ParseMessage(msg, strip);
  // Ends with "--b" so as to prove that the delimiter in front of the deleted part is still
  // written.
  EXPECT_NE(std::string::npos, r.output.find(nulLine + "tail\n--b\n")) << r.output;
  // The newline tells the part's data from its file name, which remains in the stub as
  // "after.bin".
  EXPECT_EQ(std::string::npos, r.output.find("after\n")) << r.output;
  EXPECT_NE(std::string::npos, r.output.find("Deleted: after.bin")) << r.output;

  // The same line in a message's own body.
  EXPECT_EQ(std::string("x\n\0bin\ny\n", 9),
            ParseMessage("Content-Type: application/octet-stream\n\nx\n" + nulLine + "y\n", RawPart("1")).output);
}

// ---- hostile structure

TEST_F(ParseTest, DeepNestingIsCut) {
  // Far above the nesting limit, so parsing and freeing the tree must not go this deep either.
  const int kDepth = 100000;
  std::string msg = "Content-Type: multipart/mixed; boundary=b0\n\n";
  // Level i is introduced by the delimiter of level i - 1 and declares its own: "--b0" is followed
  // by a multipart with boundary b1. No level is ever closed, so the end of the input has to close
  // them all.
  for (int i = 1; i < kDepth; ++i)
    msg += "--b" + std::to_string(i - 1) + "\nContent-Type: multipart/mixed; boundary=b" + std::to_string(i) + "\n\n";
  msg += "--b" + std::to_string(kDepth - 1) + "\n\nleaf\n";
  ParseSetup s;
  s.describe = true;
  ParseResult r = ParseMessage(msg, s);
  // Reaching the limit is not an error; the rest is taken in as data and the status stays 0.
  EXPECT_EQ(0, r.status);
  size_t lines = std::count(r.tree.begin(), r.tree.end(), '\n');
  EXPECT_EQ(static_cast<size_t>(kMimeMaxNestingDepth) + 1, lines);  // the root and 64 levels
  // The last object is the opaque stand-in for everything below.
  EXPECT_NE(std::string::npos, r.tree.rfind("MimeExternalObject multipart/mixed\n"));

  // The same limit must hold when messages contain messages directly, with no multipart or
  // delimiter between them. Each blank line ends one header block and starts the next message.
  std::string msgs;
  for (int i = 0; i < kDepth; ++i) msgs += "Content-Type: message/rfc822\n\n";
  msgs += "Subject: bottom\n\nbody\n";
  r = ParseMessage(msgs, s);
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(static_cast<size_t>(kMimeMaxNestingDepth) + 1,
            static_cast<size_t>(std::count(r.tree.begin(), r.tree.end(), '\n')));
}

TEST_F(ParseTest, MillionPartsAreCapped) {
  std::string body;
  body.reserve(6 * 1000000 + 16);
  // The smallest part there is: a delimiter, empty headers and a one-letter body.
  for (int i = 0; i < 1000000; ++i) body += "--b\n\nx\n";
  body += "--b--\n";
  ParseSetup s;
  s.describe = true;
  // The parse succeeds although parts are left out. Of the lines counted below, one is the root,
  // one the multipart and kMimeMaxPartsPerParse - 1 are parts.
  ParseResult r = ParseMessage(Multipart("b", body), s);
  EXPECT_EQ(0, r.status);
  // Root, body, and the parts up to the limit.
  EXPECT_EQ(static_cast<size_t>(kMimeMaxPartsPerParse) + 1, static_cast<size_t>(std::count(r.tree.begin(), r.tree.end(), '\n')));
}

TEST_F(ParseTest, HostileBoundaries) {
  const std::string longB(1000, 'x');
  // With an empty boundary the delimiter is a bare "--" and the terminator "----". Only the status
  // is checked here, as it is for the multipart with no boundary parameter.
  const char* const bodies[] = {"--\n\nx\n--\n", "----\n\n\n"};
  for (const char* b : bodies) EXPECT_EQ(0, ParseMessage(Multipart("", b)).status);
  EXPECT_EQ(0, ParseMessage("Content-Type: multipart/mixed\n\n--\n\nx\n").status);
  // All 1000 characters have to be kept and compared for the part to be found.
  ParseResult r = ParseMessage(Multipart(longB, "--" + longB + "\n\nx\n--" + longB + "--\n"));
  EXPECT_NE(std::string::npos, r.tree.find("1.1 MimeInlineTextPlain text/plain"));
  // These two bytes are not valid UTF-8, so a boundary must be matched as raw bytes and not as
  // text.
  r = ParseMessage(Multipart("\xe9\xe8", "--\xe9\xe8\n\nx\n--\xe9\xe8--\n"));
  EXPECT_NE(std::string::npos, r.tree.find("1.1 MimeInlineTextPlain text/plain"));
  // Boundaries that are prefixes of each other.
  r = ParseMessage(Multipart("a", "--a\nContent-Type: multipart/mixed; boundary=ab\n\n--ab\n\ny\n--ab--\n--a--\n"));
  // "--ab" also begins with the outer "--a". Matching by prefix would give the line to the outer
  // multipart, and the text would become 1.2 instead of 1.1.1.
  EXPECT_NE(std::string::npos, r.tree.find("1.1.1 MimeInlineTextPlain text/plain"));
}

}  // namespace
