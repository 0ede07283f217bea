// The outgoing part tree written as MIME: header groups, boundaries,
// empty children, line ends across chunks, encoders, forwarded messages
// with their envelope headers dropped, and write failures.
#include <fstream>
#include <regex>
#include "ComposePython.h"
#include "ComposeTestUtils.h"
#include "nsILocalFile.h"
#include "nsMsgSendPart.h"

using namespace composetest;

namespace {

// The message file: bytes in memory, optionally failing after a limit.
class Sink final : public nsMsgPartOutput {
 public:
  // A write that would pass the limit is refused whole: with limit 10 and 8 bytes held, 3 more
  // fail and the 8 stay. The caller sees the same error as for a full disk.
  nsresult WriteMessageBytes(const char* aData, uint32_t aLength) override {
    if (bytes.size() + aLength > limit) return NS_MSG_ERROR_WRITING_FILE;
    bytes.append(aData, aLength);
    return NS_OK;
  }
  // Keeps the last report, so a test can compare both the code and the path the writer gave.
  void ReportFileError(nsresult aStatus, const char* aPath) override {
    reported = aStatus;
    path = aPath;
  }
  std::string bytes, path;
  // The default is the largest size, so writes succeed unless a test lowers it.
  size_t limit = SIZE_MAX;
  nsresult reported = NS_OK;
};

class PartWriter : public ComposeTest {
 protected:
  // Written in binary mode so that the line ends under test reach the disk unchanged. The file
  // stays until the test calls Drop.
  nsCOMPtr<nsIFile> File(const std::string& aLeaf, const std::string& aContent) {
    std::string p = mTmp + "/" + aLeaf;
    std::ofstream(p, std::ios::binary) << aContent;
    nsCOMPtr<nsILocalFile> f;
    EXPECT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(p.c_str()), PR_TRUE, getter_AddRefs(f)));
    nsCOMPtr<nsIFile> r = do_QueryInterface(f);
    return r;
  }
  void Drop(const std::string& aLeaf) { std::remove((mTmp + "/" + aLeaf).c_str()); }
  // Boundaries replaced by "B".
  static std::string Generic(const std::string& aText) {
    // A boundary is 12 dashes and 24 hex digits. In a delimiter line the two extra dashes in front
    // are left over, so "--" plus boundary reads "--B".
    return std::regex_replace(aText, std::regex("------------[0-9A-F]{24}"), "B");
  }
  // Parts keep a pointer to this sink. As a member of the fixture it outlives the parts a test
  // creates on its stack.
  Sink sink;
};

TEST_F(PartWriter, LeafLineEndsAndCharset) {
  nsMsgOutgoingPart root(&sink, "UTF-8");
  root.SetType("text/plain");
  // The encoding line stands between two message headers on purpose: on output the Content- lines
  // are gathered at the end, after Content-Type.
  root.SetOtherHeaders("Subject: s\r\nContent-Transfer-Encoding: 8bit\r\nMIME-Version: 1.0\r\n");
  // LF, CR LF and a lone CR must each come out as CR LF, while the last line gets no line end it
  // did not have.
  root.SetBuffer("a\nb\r\nc\rd");
  ASSERT_EQ(NS_OK, root.Write());
  EXPECT_EQ(
      "Subject: s\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=UTF-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n\r\na\r\nb\r\nc\r\nd",
      sink.bytes);
}

TEST_F(PartWriter, CrlfAtEveryChunkSplit) {
  const std::string in = "one\r\ntwo\nthree\rfour\r\n\r\nfive\n\r";
  // Each possible cut is tried, both ends included, where one chunk is empty. Splitting after 4
  // bytes puts the CR of "one" in the first chunk and its LF in the second; the two must still
  // give one line break, so the part has to remember the CR between calls.
  for (size_t split = 0; split <= in.size(); split++) {
    Sink s;
    nsMsgOutgoingPart part(&s);
    part.SetType("text/plain");
    ASSERT_EQ(NS_OK, part.PushBody(in.data(), uint32_t(split)));
    ASSERT_EQ(NS_OK, part.PushBody(in.data() + split, uint32_t(in.size() - split)));
    // No closing call comes before this check, so the break for the final CR must already be
    // written when PushBody returns.
    EXPECT_EQ("one\r\ntwo\r\nthree\r\nfour\r\n\r\nfive\r\n\r\n", s.bytes) << "split at " << split;
  }
}

TEST_F(PartWriter, LongLineKeepsEveryByte) {
  std::string line(1 << 20, 'x');
  // The NUL shows that the body is handled by length, not as a C string. The line is 1048576 bytes
  // long and must come out unwrapped.
  line[5000] = '\0';
  nsMsgOutgoingPart part(&sink);
  ASSERT_EQ(NS_OK, part.PushBody(line.data(), uint32_t(line.size())));
  EXPECT_EQ(line, sink.bytes);
}

TEST_F(PartWriter, FoldedContentTypeMovesWhole) {
  nsMsgOutgoingPart root(&sink);
  root.SetType("text/plain");
  // A continuation line belongs to the header above it. Content-Type must move with its charset
  // line, and X-A must keep its own. As the type is already given here, none is generated from
  // SetType.
  root.SetOtherHeaders("Content-Type: text/plain;\r\n charset=UTF-8\r\nX-A: 1\r\n\tmore\r\nContent-ID: <c>\r\n");
  root.SetBuffer("x");
  ASSERT_EQ(NS_OK, root.Write());
  EXPECT_EQ("X-A: 1\r\n\tmore\r\nContent-Type: text/plain;\r\n charset=UTF-8\r\nContent-ID: <c>\r\n\r\nx", sink.bytes);
}

struct Tree {
  const char* label;
  const char* rootType;
  std::vector<std::pair<const char*, const char*>> children;  // type, text ("" = empty)
  const char* expected;
};

class PartTrees : public PartWriter, public ::testing::WithParamInterface<Tree> {};

TEST_P(PartTrees, Bytes) {
  const Tree& t = GetParam();
  nsMsgOutgoingPart root(&sink, "UTF-8");
  root.SetType(t.rootType);
  root.SetOtherHeaders("MIME-Version: 1.0\r\n");
  // On a multipart this text is the preamble, written before the first boundary for readers that
  // don't know MIME.
  root.SetBuffer("This is a multi-part message in MIME format.");
  for (auto& [type, text] : t.children) {
    // The child is handed to the root and not deleted by the test.
    auto* child = new nsMsgOutgoingPart(&sink, "UTF-8");
    child->SetType(type);
    child->SetBuffer(text);
    ASSERT_EQ(NS_OK, root.AddChild(child));
  }
  ASSERT_EQ(NS_OK, root.Write());
  EXPECT_EQ(t.expected, Generic(sink.bytes));
  std::smatch m;
  std::string b = sink.bytes;
  ASSERT_TRUE(std::regex_search(b, m, std::regex("boundary=\"(------------[0-9A-F]{24})\"")));
  // Generic turns each boundary into the same letter, so the comparison above would miss a closing
  // boundary that differs from the announced one. This takes the real value from the header and
  // looks for it at the end.
  EXPECT_NE(std::string::npos, b.find("\r\n--" + m[1].str() + "--\r\n"));
}

// Text parts get the charset, a PDF does not. An empty child leaves no trace, not even a boundary.
// In a digest the message type is the default, so the child starts with a blank line instead of a
// Content-Type. The labels become test names and must be made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Writer, PartTrees,
    ::testing::Values(
        Tree{"mixed", "multipart/mixed", {{"text/plain", "body"}, {"application/pdf", "%PDF"}},
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"B\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n--B\r\n"
             "Content-Type: text/plain; charset=UTF-8\r\n\r\nbody\r\n--B\r\n"
             "Content-Type: application/pdf\r\n\r\n%PDF\r\n--B--\r\n"},
        Tree{"empty_middle", "multipart/mixed", {{"text/plain", "a"}, {"text/plain", ""}, {"text/plain", "c"}},
             "MIME-Version: 1.0\r\nContent-Type: multipart/mixed;\r\n boundary=\"B\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n--B\r\n"
             "Content-Type: text/plain; charset=UTF-8\r\n\r\na\r\n--B\r\n"
             "Content-Type: text/plain; charset=UTF-8\r\n\r\nc\r\n--B--\r\n"},
        Tree{"digest", "multipart/digest", {{"message/rfc822", "Subject: f\r\n\r\nx"}},
             "MIME-Version: 1.0\r\nContent-Type: multipart/digest;\r\n boundary=\"B\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n--B\r\n"
             "\r\nSubject: f\r\n\r\nx\r\n--B--\r\n"},
        Tree{"alternative", "multipart/alternative", {{"text/plain", "p"}, {"text/html", "<p>h</p>"}},
             "MIME-Version: 1.0\r\nContent-Type: multipart/alternative;\r\n boundary=\"B\"\r\n\r\n"
             "This is a multi-part message in MIME format.\r\n--B\r\n"
             "Content-Type: text/plain; charset=UTF-8\r\n\r\np\r\n--B\r\n"
             "Content-Type: text/html; charset=UTF-8\r\n\r\n<p>h</p>\r\n--B--\r\n"}),
    [](const auto& i) { return std::string(i.param.label); });

TEST_F(PartWriter, Base64LeafDecodesToSource) {
  std::string data;
  // Steps of 7 modulo 256 pass through all byte values, NUL, CR and LF among them, and base64 must
  // leave line ends alone.
  for (int i = 0; i < 5000; i++) data.push_back(char(i * 7));
  auto f = File("data.bin", data);
  nsMsgOutgoingPart root(&sink);
  root.SetType("multipart/mixed");
  auto* leaf = new nsMsgOutgoingPart(&sink);
  leaf->SetType("application/octet-stream");
  leaf->SetOtherHeaders("Content-Transfer-Encoding: base64\r\n");
  leaf->SetFile(f);
  // The encoder writes to the same sink as the part's headers, so the encoded text lands right
  // behind them.
  MimeTransferEncoder* enc = NewBase64Encoder(WriteEncodedMessageBytes, &sink);
  ASSERT_TRUE(enc);
  leaf->SetEncoder(enc);
  root.AddChild(leaf);
  ASSERT_EQ(NS_OK, root.Write());
  // The source can go once Write has returned, as the message is now in memory.
  Drop("data.bin");
  std::string path = mTmp + "/m.eml";
  std::ofstream(path, std::ios::binary) << sink.bytes;
  std::string out = RunPythonOver(path,
                                  "import sys, email\nfrom email import policy\n"
                                  "raw = open(sys.argv[1], 'rb').read()\n"
                                  "m = email.message_from_bytes(raw, policy=policy.default)\n"
                              "p = list(m.iter_attachments())[0].get_payload(decode=True)\n"
                              "print(len(m.defects), p.hex())\n");
  std::string hex;
  // Unsigned, so that the shift of a byte above 0x7F gives an index from 0 to 15.
  for (unsigned char c : data) {
    static const char* d = "0123456789abcdef";
    hex += d[c >> 4];
    hex += d[c & 15];
  }
  // The leading 0 is Python's count of defects in the message.
  EXPECT_EQ("0 " + hex + "\n", out);
}

// A multipart/mixed root over one forwarded message read from aFile.
std::unique_ptr<nsMsgOutgoingPart> Forwarded(Sink& aSink, nsIFile* aFile) {
  auto root = std::make_unique<nsMsgOutgoingPart>(&aSink);
  root->SetType("multipart/mixed");
  auto* leaf = new nsMsgOutgoingPart(&aSink);
  leaf->SetType("message/rfc822");
  leaf->SetFile(aFile);
  // This switch makes the leaf drop headers; the type message/rfc822 is set separately.
  leaf->SetStripSensitiveHeaders(true);
  root->AddChild(leaf);
  return root;
}

// Forwarded messages: envelope and status headers go, with their
// continuation lines; other headers stay whole however long.
TEST_F(PartWriter, ForwardedHeadersStripped) {
  std::string subject = "Subject: " + std::string(6000, 's') + "\n";
  // The mbox "From " line goes along with the status headers, Bcc takes its folded second line
  // with it, and "x-uidl" shows that case does not matter. The Status line after the blank line is
  // body text and has to stay.
  std::string fwd = "From - Mon Jan 1 00:00:00 2026\nX-Divovid-Status: 0001\nBCC: a@x,\n b@x\n" + subject +
                    "x-uidl: 7\nTo: t@x\n\nStatus: body line stays\nbody\n";
  auto root = Forwarded(sink, File("fwd.eml", fwd));
  ASSERT_EQ(NS_OK, root->Write());
  Drop("fwd.eml");
  std::string expectedBody = "Subject: " + std::string(6000, 's') +
                             "\r\nTo: t@x\r\n\r\nStatus: body line stays\r\nbody\r\n";
  // The CR LF before "--" belongs to the boundary and comes on top of the one that ends the body.
  EXPECT_NE(std::string::npos, sink.bytes.find("Content-Type: message/rfc822\r\n\r\n" + expectedBody + "\r\n--"))
      << sink.bytes.substr(0, 300);
  EXPECT_EQ(std::string::npos, sink.bytes.find("b@x"));
}

// The user's tags and the account that received the message stay home.
TEST_F(PartWriter, ForwardedLosesKeysAndAccount) {
  // The third header is in lower case and is still matched. The same header name after the blank
  // line is the sender's text and stays.
  std::string fwd = "X-Divovid-Keys: $label1 private                \nX-Account-Key: account2\n"
                    "x-identity-key: id3\nSubject: s\n\nX-Account-Key: in body\n";
  auto root = Forwarded(sink, File("fwd.eml", fwd));
  ASSERT_EQ(NS_OK, root->Write());
  Drop("fwd.eml");
  EXPECT_NE(std::string::npos,
            sink.bytes.find("Content-Type: message/rfc822\r\n\r\nSubject: s\r\n\r\nX-Account-Key: in body\r\n"))
      << sink.bytes;
  EXPECT_EQ(std::string::npos, sink.bytes.find("private"));
  EXPECT_EQ(std::string::npos, sink.bytes.find("id3"));
}

TEST_F(PartWriter, ForwardedWithoutBlankLine) {
  // The file ends within its headers, on a line without a line end. That line must be completed
  // before the boundary adds its own CR LF, or the boundary would follow X-Keep directly.
  auto root = Forwarded(sink, File("fwd.eml", "Status: RO\nSubject: only\r\nLines: 3\r\nX-Keep: 1"));
  ASSERT_EQ(NS_OK, root->Write());
  Drop("fwd.eml");
  EXPECT_NE(std::string::npos,
            sink.bytes.find("Content-Type: message/rfc822\r\n\r\nSubject: only\r\nX-Keep: 1\r\n\r\n--"));
}

TEST_F(PartWriter, MissingFileNamed) {
  nsMsgOutgoingPart root(&sink);
  root.SetType("multipart/mixed");
  auto* leaf = new nsMsgOutgoingPart(&sink);
  leaf->SetType("application/pdf");
  // The file is created and then removed, so the part holds a valid file object whose path leads
  // nowhere.
  leaf->SetFile(File("gone.pdf", ""));
  Drop("gone.pdf");
  root.AddChild(leaf);
  EXPECT_EQ(NS_MSG_UNABLE_TO_OPEN_TMP_FILE, root.Write());
  // The error goes to the output along with the path, so the user can be told which file failed,
  // and Write returns it as well.
  EXPECT_EQ(NS_MSG_UNABLE_TO_OPEN_TMP_FILE, sink.reported);
  EXPECT_EQ(mTmp + "/gone.pdf", sink.path);
}

TEST_F(PartWriter, FullDiskFailsAtEveryPoint) {
  auto f = File("a.txt", std::string(10000, 'a') + "\n");
  // An unlimited run first measures the whole message, from which the last failing limit is
  // derived.
  size_t total = 0;
  {
    Sink s;
    nsMsgOutgoingPart root(&s);
    root.SetType("multipart/mixed");
    auto* leaf = new nsMsgOutgoingPart(&s);
    leaf->SetType("text/plain");
    leaf->SetFile(f);
    leaf->SetEncoder(NewQuotedPrintableEncoder(WriteEncodedMessageBytes, &s));
    root.AddChild(leaf);
    ASSERT_EQ(NS_OK, root.Write());
    total = s.bytes.size();
  }
  // The limits fall on the first write, in the headers, in the encoded body and on the very last
  // byte. Boundaries have a fixed length, so total holds for later runs too.
  for (size_t limit : {size_t(0), size_t(10), size_t(100), size_t(5000), total - 1}) {
    Sink s;
    s.limit = limit;
    nsMsgOutgoingPart root(&s);
    root.SetType("multipart/mixed");
    auto* leaf = new nsMsgOutgoingPart(&s);
    leaf->SetType("text/plain");
    leaf->SetFile(f);
    // Each run gets its own encoder, tied to that run's sink.
    leaf->SetEncoder(NewQuotedPrintableEncoder(WriteEncodedMessageBytes, &s));
    root.AddChild(leaf);
    // An error in any write has to reach the caller; one that got lost would let a cut message
    // pass as complete.
    EXPECT_TRUE(NS_FAILED(root.Write())) << limit;
  }
  Drop("a.txt");
}

}  // namespace
