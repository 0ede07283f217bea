// Message assembly: long body lines, and whole messages built from a
// body, its plain-text form and attachment handlers, read back with
// Python's email package.
#include <fstream>
#include <regex>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "nsILocalFile.h"
#include "nsMsgAssembly.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgCompFields.h"
#include "nsMsgSendPart.h"

using namespace composetest;

namespace {

// One case for the line breaker. The label becomes part of the test name, so it must be unique and
// hold only letters, digits and underscores.
struct Break {
  const char* label;
  std::string in, out;
};

class BreakLines : public ::testing::TestWithParam<Break> {};

TEST_P(BreakLines, Bytes) {
  const Break& b = GetParam();
  EXPECT_EQ(b.out, BreakLongLines(b.in.data(), uint32_t(b.in.size())));
}

std::string A(size_t n) { return std::string(n, 'a'); }

// A line may hold 990 bytes, not counting its line end, and the count restarts after each LF. With
// 989 letters, a two-byte character would fill bytes 990 and 991, so the break goes in front of
// it; with 988 letters it ends at 990 and stays. A lone CR counts as an ordinary byte (500 + 1 +
// 489 = 990), but when it is byte 990 the added LF turns it into CRLF. Bytes that are not UTF-8
// are cut at 990 exactly: 985 + 5.
INSTANTIATE_TEST_SUITE_P(
    Assembly, BreakLines,
    ::testing::Values(Break{"line_990", A(990), A(990)}, Break{"line_991", A(991), A(990) + "\n" + "a"},
                      Break{"line_990_lf", A(990) + "\nb", A(990) + "\nb"},
                      Break{"line_990_crlf", A(990) + "\r\nb", A(990) + "\r\nb"},
                      Break{"two_breaks", A(1981), A(990) + "\n" + A(990) + "\n" + "a"},
                      Break{"utf8_two_bytes", A(989) + "\xc3\xa9" + "z", A(989) + "\n\xc3\xa9z"},
                      Break{"utf8_three_bytes", A(988) + "\xe2\x82\xac" + "z", A(988) + "\n\xe2\x82\xacz"},
                      Break{"utf8_ends_at_990", A(988) + "\xc3\xa9" + "z", A(988) + "\xc3\xa9\nz"},
                      Break{"cr_lf_at_990", A(989) + "\r\n" + A(5), A(989) + "\r\n" + A(5)},
                      Break{"cr_at_990", A(989) + "\rb" + A(5), A(989) + "\r\nb" + A(5)},
                      Break{"short_lines_then_long", "ab\ncd\n" + A(991), "ab\ncd\n" + A(990) + "\na"},
                      Break{"cr_does_not_end_a_line", A(500) + "\r" + A(500), A(500) + "\r" + A(489) + "\n" + A(11)},
                      Break{"lines_just_under_then_over", A(989) + "\n" + A(989) + "\n" + A(995) + "\n",
                            A(989) + "\n" + A(989) + "\n" + A(990) + "\n" + A(5) + "\n"},
                      Break{"not_utf8", A(985) + std::string(10, '\x80'), A(985) + std::string(5, '\x80') + "\n" +
                                                                            std::string(5, '\x80')}),
    [](const auto& i) { return std::string(i.param.label); });

TEST(TakeBody, SpacesOnlyIsNoBody) {
  // Starts non-empty to show that the output is cleared even when the answer is false.
  std::string body = "x";
  EXPECT_FALSE(TakeBody("    ", 4, body));
  EXPECT_EQ("", body);
  EXPECT_TRUE(TakeBody("hi \t  ", 6, body));
  // Trimming works back from the end over spaces only: the last two go, then the tab stops it, so
  // the space before the tab stays too.
  EXPECT_EQ("hi \t", body);
}

// Collects the written message in memory and can stand in for a disk that fills up.
class FileSink final : public nsMsgPartOutput {
 public:
  nsresult WriteMessageBytes(const char* aData, uint32_t aLength) override {
    // A chunk that would pass the limit is refused whole, so no part of it is kept. With a limit
    // of 3000 and 2900 bytes held, 100 more fit and 101 fail.
    if (bytes.size() + aLength > limit) return NS_MSG_ERROR_WRITING_FILE;
    bytes.append(aData, aLength);
    return NS_OK;
  }
  std::string bytes;
  size_t limit = SIZE_MAX;
};

// The tree as "type[child,child]" with each leaf's decoded bytes in hex
// and its file name, then the defect count.
const char kTreeScript[] = R"PY(
import sys, email
from email import policy
m = email.message_from_bytes(open(sys.argv[1], 'rb').read(), policy=policy.default)
defects = []
def walk(p):
    defects.extend(p.defects)
    for k, v in p.items():
        defects.extend(getattr(v, 'defects', ()))
    if p.get_content_type() == 'message/rfc822':
        inner = p.get_payload()[0]
        return 'message/rfc822{' + str(inner.get('Subject')) + '}'
    if p.is_multipart():
        return p.get_content_type() + '[' + ','.join(walk(c) for c in p.iter_parts()) + ']'
    data = p.get_payload(decode=True) or b''
    if p.get_content_maintype() == 'text':
        data = data.replace(b'\r\n', b'\n')
    fn = p.get_filename()
    return p.get_content_type() + '(' + data.hex() + (' ' + fn if fn else '') + ')'
print(walk(m))
print(len(defects))
)PY";

// Lower-case hex, two digits a byte, to match what Python's bytes.hex() prints in the tree line.
std::string Hex(const std::string& aText) {
  std::string hex;
  // The unsigned type matters: a signed char such as 0xc3 would be negative, and so would the
  // index after the shift.
  for (unsigned char c : aText) {
    hex += "0123456789abcdef"[c >> 4];
    hex += "0123456789abcdef"[c & 15];
  }
  return hex;
}

class Assembly : public ComposeTest {
 protected:
  void SetUp() override {
    ComposeTest::SetUp();
    // The temporary nsCOMPtr lives until the end of this statement, so the nsRefPtr takes its own
    // reference before the first one is dropped. The cast holds only while this contract ID
    // creates an nsMsgComposeFields.
    fields = static_cast<nsMsgComposeFields*>(
        nsCOMPtr<nsIMsgComposeFields>(do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID)).get());
    ASSERT_TRUE(fields);
    fields->SetHeaderByIndex(MSG_FROM_HEADER_ID, "Jo <jo@example.org>");
    fields->SetHeaderByIndex(MSG_TO_HEADER_ID, "a@x.test");
    fields->SetHeaderByIndex(MSG_SUBJECT_HEADER_ID, "Hello");
    fields->SetHeaderByIndex(MSG_MESSAGE_ID_HEADER_ID, "<1.2@example.org>");
    fields->SetBodyIsAsciiOnly(PR_TRUE);
    // Tests go on changing the same object through fields after this, for example to force plain
    // text.
    input.fields = fields;
  }
  void TearDown() override {
    // From here on input.handlers and input.plainText point at destroyed handlers, so nothing may
    // be built after this.
    handlers.clear();
    ComposeTest::TearDown();
  }
  // Writes the content to a temporary file and describes it in a handler that the fixture owns.
  // The returned pointer stays good as the vector grows, because the vector moves only the
  // unique_ptrs. The handler is not part of the message until it goes to Attach or
  // input.plainText. Reusing a leaf name overwrites the earlier file.
  nsMsgAttachmentHandler* Handler(const std::string& aLeaf, const std::string& aContent, const char* aType) {
    std::string path = mTmp + "/" + aLeaf;
    // The unnamed stream closes at the end of the statement, so the file is complete before
    // anything reads it.
    std::ofstream(path, std::ios::binary) << aContent;
    auto h = std::make_unique<nsMsgAttachmentHandler>();
    nsCOMPtr<nsILocalFile> f;
    EXPECT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(f)));
    h->mFile = do_QueryInterface(f);
    h->mDeleteFile = true;
    h->mType = aType;
    h->mUrlSpec = "file://" + path;
    handlers.push_back(std::move(h));
    return handlers.back().get();
  }
  // The order of calls is the order of the parts that the tests expect.
  void Attach(nsMsgAttachmentHandler* aHandler) { input.handlers.push_back(aHandler); }
  // Builds, writes and reads back: the tree line and the defect count.
  std::pair<std::string, std::string> Run() {
    std::unique_ptr<nsMsgOutgoingPart> root;
    EXPECT_EQ(NS_OK, BuildMessageTree(input, &sink, root));
    // Without a tree there is nothing to write; the empty pair then fails the caller's comparisons
    // instead of the next line using a null pointer.
    if (!root) return {};
    EXPECT_EQ(NS_OK, root->Write());
    std::string path = mTmp + "/nsemail.eml";
    std::ofstream(path, std::ios::binary) << sink.bytes;
    std::string text = RunPythonOver(path, kTreeScript);
    size_t nl = text.find('\n');
    if (nl == std::string::npos) return {text, ""};
    // Only the first newline is cut off, so the count keeps its own and callers compare with
    // "0\n".
    return {text.substr(0, nl), text.substr(nl + 1)};
  }
  nsRefPtr<nsMsgComposeFields> fields;
  nsMsgAssemblyInput input;
  std::vector<std::unique_ptr<nsMsgAttachmentHandler>> handlers;
  FileSink sink;
};

TEST_F(Assembly, PlainBodyHeadersAfterMessageHeaders) {
  input.bodyText = "Hi there\r\n";
  auto [tree, defects] = Run();
  EXPECT_EQ("text/plain(" + Hex("Hi there\n") + ")", tree);
  EXPECT_EQ("0\n", defects);
  // One Content-Type, after the message headers, then the body.
  std::regex shape(
      "^Message-ID: <1\\.2@example\\.org>\r\n(.|\r\n)*Subject: Hello\r\n(.|\r\n)*"
      "Content-Type: text/plain; charset=UTF-8(; format=flowed)?\r\nContent-Transfer-Encoding: 7bit\r\n"
      "(Content-Language: [^\r]*\r\n)?\r\nHi there\r\n$");
  // In the pattern a dot matches neither CR nor LF, so (.|\r\n)* is what lets it run across
  // several header lines.
  EXPECT_TRUE(std::regex_search(sink.bytes, shape)) << sink.bytes;
  // First and last position agree only if the name occurs once, which rules out a second set of
  // body headers.
  EXPECT_EQ(sink.bytes.find("Content-Type"), sink.bytes.rfind("Content-Type"));
}

TEST_F(Assembly, MixedWithAttachments) {
  input.bodyText = "See attached.\r\n";
  // The space after \xff ends the hex escape; a letter from a to f there would be read as part of
  // it.
  std::string pdf = "%PDF-1.4\n\x01\x02\xff binary\n";
  auto* h = Handler("a.pdf", pdf, "application/pdf");
  // Differs from the leaf name on disk, so the tree shows which name is sent, and its accents must
  // survive header encoding and decoding.
  h->mRealName = "Résumé 2026.pdf";
  Attach(h);
  std::string text = "line one\nline two\n";
  auto* t = Handler("b.txt", text, "text/plain");
  t->mRealName = "notes.txt";
  t->mCharset = "ISO-8859-1";
  Attach(t);
  auto [tree, defects] = Run();
  EXPECT_EQ("multipart/mixed[text/plain(" + Hex("See attached.\n") + "),application/pdf(" + Hex(pdf) +
                " Résumé 2026.pdf),text/plain(" + Hex(text) + " notes.txt)]",
            tree);
  EXPECT_EQ("0\n", defects);
  // The \1 ties the first delimiter line to the boundary announced in the header: two dashes, then
  // the same string.
  std::regex top("Content-Type: multipart/mixed;\r\n boundary=\"(------------[0-9A-F]{24})\"\r\n\r\n"
                 "This is a multi-part message in MIME format.\r\n--\\1\r\n");
  EXPECT_TRUE(std::regex_search(sink.bytes, top));
}

TEST_F(Assembly, RelatedSharesContentId) {
  input.bodyType = "text/html";
  input.bodyText = "<img src=\"cid:part1.x@example.org\"><img src=\"cid:part1.x@example.org\">";
  // The explicit length covers the eight signature bytes; the 300 NULs after them show that
  // content is not cut at a zero byte.
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(300, '\0');
  auto* img = Handler("i.png", png, "image/png");
  img->mEmbedded = true;
  img->mContentId = "part1.x@example.org";
  Attach(img);
  auto [tree, defects] = Run();
  // Two references to one Content-ID still give a single image part. It has no real name set, so
  // no file name follows the hex.
  EXPECT_EQ("multipart/related[text/html(" + Hex(input.bodyText) + "),image/png(" + Hex(png) + ")]", tree);
  EXPECT_EQ("0\n", defects);
  EXPECT_NE(std::string::npos, sink.bytes.find("Content-ID: <part1.x@example.org>\r\n"));
}

TEST_F(Assembly, AlternativePlainFirst) {
  fields->SetUseMultipartAlternative(PR_TRUE);
  input.bodyType = "text/html";
  input.bodyText = "<p>Hi</p>";
  auto* plain = Handler("nsemail.txt", "Hi\n", "text/plain");
  // The plain-text form is handed over through input.plainText, not Attach, and must appear once,
  // inside the alternative.
  plain->mSkipped = true;
  input.plainText = plain;
  std::string doc = "data\n";
  auto* att = Handler("d.txt", doc, "text/plain");
  att->mCharset = "ISO-8859-1";
  att->mRealName = "d.txt";
  Attach(att);
  auto [tree, defects] = Run();
  // Plain text comes first because MIME orders alternatives from simplest to richest and readers
  // choose the last one they can show. The attachment stays outside, in the enclosing mixed part.
  EXPECT_EQ("multipart/mixed[multipart/alternative[text/plain(" + Hex("Hi\n") + "),text/html(" +
                Hex("<p>Hi</p>") + ")],text/plain(" + Hex(doc) + " d.txt)]",
            tree);
  EXPECT_EQ("0\n", defects);
}

TEST_F(Assembly, ForcePlainTextIsOnePart) {
  fields->SetForcePlainText(PR_TRUE);
  input.bodyType = "text/html";
  input.bodyText = "<p>Hi</p>";
  auto* plain = Handler("nsemail.txt", "Hi\n", "text/plain");
  plain->mSkipped = true;
  input.plainText = plain;
  auto [tree, defects] = Run();
  // The HTML body is dropped and the plain-text handler's content becomes the whole message, with
  // no multipart around it.
  EXPECT_EQ("text/plain(" + Hex("Hi\n") + ")", tree);
  EXPECT_EQ("0\n", defects);
  EXPECT_EQ(sink.bytes.find("Content-Type"), sink.bytes.rfind("Content-Type"));
}

TEST_F(Assembly, DigestOfForwardedMessages) {
  input.digest = true;
  input.bodyText = "Two messages.\r\n";
  for (const char* leaf : {"m1.eml", "m2.eml"}) {
    // Each message starts as it would in a mailbox file, with a "From - " line and a status
    // header. The subject must still parse, and the status header must not be sent.
    std::string msg = std::string("From - x\nX-Divovid-Status: 0001\nSubject: ") + leaf + "\n\nbody\n";
    auto* h = Handler(leaf, msg, "message/rfc822");
    h->mRealName = leaf;
    Attach(h);
  }
  auto [tree, defects] = Run();
  EXPECT_EQ("multipart/digest[text/plain(" + Hex("Two messages.\n") +
                "),message/rfc822{m1.eml},message/rfc822{m2.eml}]",
            tree);
  EXPECT_EQ(std::string::npos, sink.bytes.find("X-Divovid-Status"));
}

TEST_F(Assembly, ManyAttachments) {
  input.bodyText = "many\r\n";
  for (int i = 0; i < 2000; i++) {
    auto* h = Handler("f" + std::to_string(i), "x" + std::to_string(i) + "\n", "text/plain");
    h->mCharset = "ISO-8859-1";
    Attach(h);
  }
  std::unique_ptr<nsMsgOutgoingPart> root;
  ASSERT_EQ(NS_OK, BuildMessageTree(input, &sink, root));
  ASSERT_EQ(NS_OK, root->Write());
  // The body text is a child too: 1 + 2000.
  EXPECT_EQ(2001, root->GetNumChildren());
  // "x1999\n" in base64: text goes base64 under a multibyte message charset.
  EXPECT_NE(std::string::npos, sink.bytes.find("\r\n\r\neDE5OTkK\r\n--"));
}

TEST_F(Assembly, MissingAttachmentFails) {
  input.bodyText = "x\r\n";
  auto* h = Handler("gone.pdf", "", "application/pdf");
  // The file goes away only after the handler has been set up, so the failure has to come from
  // building the tree, before any Write.
  std::remove((mTmp + "/gone.pdf").c_str());
  h->mDeleteFile = false;
  Attach(h);
  std::unique_ptr<nsMsgOutgoingPart> root;
  EXPECT_TRUE(NS_FAILED(BuildMessageTree(input, &sink, root)));
}

TEST_F(Assembly, FullDiskFails) {
  input.bodyText = "x\r\n";
  Attach(Handler("a.bin", std::string(20000, '\x01'), "application/octet-stream"));
  sink.limit = 3000;
  std::unique_ptr<nsMsgOutgoingPart> root;
  // Building must succeed, so that the error below can only come from writing.
  ASSERT_EQ(NS_OK, BuildMessageTree(input, &sink, root));
  // 20000 bytes pass the limit of 3000 under any transfer encoding, and the sink's own error code
  // must come back unchanged.
  EXPECT_EQ(NS_MSG_ERROR_WRITING_FILE, root->Write());
}

}  // namespace
