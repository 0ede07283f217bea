// The attachment handler: byte statistics of the file and the transfer
// encoding chosen from them; the encoder it hands to the part.
#include <fstream>
#include "ComposeTestUtils.h"
#include "nsIIOService.h"
#include "nsILocalFile.h"
#include "nsIURI.h"
#include "nsServiceManagerUtils.h"
#include "nsTestEventLoop.h"
#include "nsMsgAttachmentHandler.h"
#include "nsMsgSendPart.h"

using namespace composetest;

namespace {

// These tests check how the attachment handler measures a file, which transfer encoding it settles
// on, and how it fetches a URL into a temporary file. One parameterized test walks a table: a
// row's bytes go into a file, PickEncoding reads it, and the resulting encoding, type and encoder
// are compared with the row. The other tests drive single steps directly, such as byte analysis,
// uuencode naming and SnarfAttachment. An in-memory sink takes the place of the real message
// output, so encoded bytes can be searched as a string.
class Collect final : public nsMsgPartOutput {
 public:
  nsresult WriteMessageBytes(const char* aData, uint32_t aLength) override {
    bytes.append(aData, aLength);
    return NS_OK;
  }
  std::string bytes;
};

// A table row: the fields up to attachBinary are inputs, the last two are the expected results.
// The label becomes the suffix of the test's name, so it must be unique and made of letters,
// digits and underscores.
struct Choice {
  const char* label;
  // Held as std::string so that a row can carry NUL bytes. Such a row passes an explicit length,
  // since conversion from a bare literal would stop at the first NUL.
  std::string content;
  const char* type;
  const char* charset;
  nsMsgEncodingOptions options;
  bool mainBody;
  bool attachBinary;
  const char* encoding;
  const char* finalType;
};

class EncodingChoice : public ComposeTest, public ::testing::WithParamInterface<Choice> {
 protected:
  // Runs even when an assertion ended the test early, so a row that turned the preference on
  // cannot influence the next one.
  void TearDown() override {
    Prefs()->ClearUserPref("mail.file_attach_binary");
    ComposeTest::TearDown();
  }
};

// The handler owns and removes its file.
std::unique_ptr<nsMsgAttachmentHandler> Handler(const std::string& aDir, const std::string& aContent) {
  std::string path = aDir + "/att.tmp";
  // The stream is a temporary that dies at the end of this statement, which flushes and closes the
  // file before the handler reads it.
  std::ofstream(path, std::ios::binary) << aContent;
  auto h = std::make_unique<nsMsgAttachmentHandler>();
  nsCOMPtr<nsILocalFile> f;
  EXPECT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(f)));
  h->mFile = do_QueryInterface(f);
  h->mDeleteFile = true;
  return h;
}

TEST_P(EncodingChoice, Picks) {
  const Choice& c = GetParam();
  // Set for both values, so a row does not depend on the preference's default.
  Prefs()->SetBoolPref("mail.file_attach_binary", c.attachBinary);
  Collect out;
  auto h = Handler(mTmp, c.content);
  h->mType = c.type;
  h->mMainBody = c.mainBody;
  h->mUrlSpec = "file:///tmp/att.txt";
  ASSERT_EQ(NS_OK, h->PickEncoding(c.charset, &out, c.options));
  EXPECT_EQ(c.encoding, h->mEncoding);
  EXPECT_EQ(c.finalType, h->mType);
  // The 7bit and 8bit results send the bytes as they are, so for them the encoder must stay null;
  // the three names here must come with one.
  bool wantsEncoder = h->mEncoding == "base64" || h->mEncoding == "quoted-printable" || h->mEncoding == "x-uuencode";
  EXPECT_EQ(wantsEncoder, h->mEncoder != nullptr);
}

class AttachHandler : public ComposeTest {};

const nsMsgEncodingOptions kPlain{};
// The options are filled by position: the first flag forces encoding, the second asks for
// quoted-printable, the third for uuencode. Reordering the struct's fields would change what these
// constants mean without a compile error.
const nsMsgEncodingOptions kForce{true, false, false};
const nsMsgEncodingOptions kQp{false, true, false};
const nsMsgEncodingOptions kUu{false, false, true};

// The length leaves out the line end: Line(900) is 900 columns and 901 bytes. The table uses this
// to pin the limit, where 900 columns stay 7bit and 901 do not.
std::string Line(size_t n) { return std::string(n, 'a') + "\n"; }

// Neighbouring rows differ in one input, to show which one decides. One NUL in ten bytes gives
// quoted-printable, two in ten give base64. With quoted-printable asked for, 2 high bytes in 34
// keep it, while 4 in 5 turn to base64. Mixed line ends mean base64 for an attachment but 7bit for
// the main body. Message and multipart types stay 7bit or 8bit whatever they hold, even with a
// 2000-column line or a NUL.
INSTANTIATE_TEST_SUITE_P(
    Attach, EncodingChoice,
    ::testing::Values(
        Choice{"ascii", "hello\nworld\n", "text/plain", "ISO-8859-1", kPlain, false, false, "7bit", "text/plain"},
        Choice{"high_bit", "h\xc3\xa9llo\n", "text/plain", "ISO-8859-1", kPlain, false, false, "8bit", "text/plain"},
        Choice{"line_900", Line(900), "text/plain", "ISO-8859-1", kPlain, false, false, "7bit", "text/plain"},
        Choice{"line_901", Line(901), "text/plain", "ISO-8859-1", kPlain, false, false, "quoted-printable", "text/plain"},
        Choice{"mixed_line_ends", "a\nb\r\n", "text/plain", "ISO-8859-1", kPlain, false, false, "base64", "text/plain"},
        Choice{"no_last_line_end", "abc", "text/plain", "ISO-8859-1", kPlain, false, false, "base64", "text/plain"},
        Choice{"lone_crs", "a\rb\r", "text/plain", "ISO-8859-1", kPlain, false, false, "7bit", "text/plain"},
        Choice{"main_body_mixed", "a\nb\r\n", "text/plain", "ISO-8859-1", kPlain, true, false, "7bit", "text/plain"},
        Choice{"image", "GIF89a\n", "image/gif", "ISO-8859-1", kPlain, false, false, "base64", "image/gif"},
        Choice{"postscript", "%!PS\n", "application/postscript", "ISO-8859-1", kPlain, false, false, "7bit",
               "application/postscript"},
        Choice{"one_in_ten", std::string("\0abcdefgh\n", 10), "text/plain", "ISO-8859-1", kPlain, false, false,
               "quoted-printable", "text/plain"},
        Choice{"two_in_ten", std::string("\0\0abcdefg\n", 10), "text/plain", "ISO-8859-1", kPlain, false, false, "base64",
               "text/plain"},
        Choice{"message_long_line", Line(2000), "message/rfc822", "ISO-8859-1", kPlain, false, false, "7bit",
               "message/rfc822"},
        Choice{"message_nul", std::string("S: x\n\n\0\n", 8), "message/rfc822", "ISO-8859-1", kPlain, false, false,
               "7bit", "message/rfc822"},
        Choice{"multipart_high_bit", "\xff\n", "multipart/mixed", "ISO-8859-1", kPlain, false, false, "8bit",
               "multipart/mixed"},
        Choice{"forced", "hello\n", "text/plain", "ISO-8859-1", kForce, false, false, "quoted-printable", "text/plain"},
        Choice{"qp_mode", "h\xc3\xa9" + std::string(30, 'x') + "\n", "text/plain", "ISO-8859-1", kQp, false, false,
               "quoted-printable", "text/plain"},
        Choice{"qp_mode_dense", "\xc3\xa9\xc3\xa9\n", "text/plain", "ISO-8859-1", kQp, false, false, "base64",
               "text/plain"},
        Choice{"attach_binary", "hello\n", "text/plain", "ISO-8859-1", kPlain, false, true, "base64", "text/plain"},
        Choice{"utf8_text", "hello\n", "text/plain", "UTF-8", kPlain, false, false, "base64", "text/plain"},
        Choice{"utf8_pdf_text_like", "%!PS\n", "application/postscript", "UTF-8", kPlain, false, false, "7bit",
               "application/postscript"},
        Choice{"multibyte", "hello\n", "text/plain", "Shift_JIS", kPlain, false, false, "base64", "text/plain"},
        Choice{"multibyte_main", "hello\n", "text/plain", "Shift_JIS", kPlain, true, false, "7bit", "text/plain"},
        Choice{"stateful", "\x1b$B\n", "text/plain", "ISO-2022-JP", kForce, true, false, "7bit", "text/plain"},
        Choice{"stateful_attachment", "\x1b$B\n", "text/plain", "ISO-2022-JP", kPlain, false, false, "base64",
               "text/plain"},
        Choice{"uuencode", "GIF89a\n", "image/gif", "ISO-8859-1", kUu, false, false, "x-uuencode", "image/gif"},
        Choice{"unknown_binary", "abc", "application/x-unknown-content-type", "ISO-8859-1", kPlain, false, false,
               "base64", "application/octet-stream"},
        Choice{"unknown_text", "abc\n", "", "ISO-8859-1", kPlain, false, false, "7bit", "text/plain"}),
    [](const auto& i) { return std::string(i.param.label); });

TEST_F(AttachHandler, AnalysisCountsAcrossChunks) {
  nsMsgAttachmentHandler h;
  const std::string in = "ab\r\ncd\r\n\r\nxyz\n";
  // One byte at a time puts the CR and the LF of a pair into different chunks, so the analysis has
  // to remember a trailing CR between calls.
  for (char c : in) h.AnalyzeDataChunk(&c, 1);
  // The input splits into "ab", "cd", an empty line and "xyz": four lines, the longest of three
  // columns, line ends not counted. The final bare LF sets mHaveLF, and no CR stands alone.
  EXPECT_EQ(4u, h.mLines);
  EXPECT_EQ(3u, h.mMaxColumn);
  EXPECT_TRUE(h.mHaveCRLF);
  EXPECT_TRUE(h.mHaveLF);
  EXPECT_FALSE(h.mHaveCR);
}

TEST_F(AttachHandler, AlreadyEncodedIsLeftAlone) {
  Collect out;
  // The content is all NULs, which analysis would never leave as plain text, so a skipped analysis
  // is clearly told apart from a harmless one.
  auto h = Handler(mTmp, std::string(2000, '\0'));
  h->mAlreadyEncoded = true;
  h->mEncoding = "base64";
  ASSERT_EQ(NS_OK, h->PickEncoding("UTF-8", &out, kPlain));
  EXPECT_FALSE(h->mAnalyzed);
  EXPECT_EQ(nullptr, h->mEncoder);
  // No type was set above, so this also shows that the default type is filled in on the path that
  // skips analysis.
  EXPECT_EQ("application/octet-stream", h->mType);
}

TEST_F(AttachHandler, UuencodeNameFromUrl) {
  // The second URL has no slash to take a name after, so the header must end right behind the mode
  // with an empty name.
  for (auto [url, begin] : {std::pair{"file:///home/u/pic.gif", "begin 644 pic.gif"}, {"nofile", "begin 644 \r\n"}}) {
    Collect out;
    auto h = Handler(mTmp, "GIF89a\n");
    h->mType = "image/gif";
    h->mUrlSpec = url;
    ASSERT_EQ(NS_OK, h->PickEncoding("UTF-8", &out, kUu));
    nsMsgOutgoingPart part(&out);
    part.SetType("image/gif");
    // The encoder was created by PickEncoding over the same sink the part writes to, so headers
    // and encoded body end up in one string in order.
    part.SetEncoder(h->TakeEncoder());
    part.PushBody("GIF89a\n", 7);
    ASSERT_EQ(NS_OK, part.Write());
    EXPECT_NE(std::string::npos, out.bytes.find(begin)) << out.bytes;
  }
}

TEST_F(AttachHandler, MissingFileFails) {
  Collect out;
  auto h = Handler(mTmp, "x");
  // The handler still believes it owns the file, so its destructor must also cope with a file that
  // is already gone.
  std::remove((mTmp + "/att.tmp").c_str());
  EXPECT_EQ(NS_MSG_ERROR_WRITING_FILE, h->PickEncoding("UTF-8", &out, kPlain));
}

// Fetches stream into a temporary file of the handler's own; it goes
// with the handler, and with a failure at once.
TEST_F(AttachHandler, FetchFileUrlIntoTempFile) {
  std::string data;
  // The pattern repeats every 251 bytes, which does not line up with power-of-two buffers, so a
  // chunk that is lost, doubled or swapped changes the result.
  for (int i = 0; i < 300000; i++) data.push_back(char(i % 251));
  std::string src = mTmp + "/source.bin";
  std::ofstream(src, std::ios::binary) << data;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  {
    nsMsgAttachmentHandler h;
    ASSERT_EQ(NS_OK, io->NewURI(nsCString(("file://" + src).c_str()), nullptr, nullptr, getter_AddRefs(h.mURL)));
    bool done = false;
    // Starts as an error, so the success check below can pass only if the callback stored a
    // status.
    nsresult status = NS_ERROR_UNEXPECTED;
    ASSERT_EQ(NS_OK, h.SnarfAttachment([&](nsresult aStatus) {
      done = true;
      status = aStatus;
    }));
    // The fetch finishes on the event loop, so nothing arrives until it is spun. The callback
    // writes to locals by reference, and both must outlive it.
    ASSERT_TRUE(SpinUntil([&] { return done; }));
    EXPECT_EQ(NS_OK, status);
    ASSERT_TRUE(h.mFile);
    nsAutoCString path;
    h.mFile->GetNativePath(path);
    std::ifstream in(path.get(), std::ios::binary);
    std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(data, got);
    EXPECT_EQ(int64_t(data.size()), h.mSize);
  }
  std::remove(src.c_str());
}

TEST_F(AttachHandler, FetchFailuresLeaveNoFile) {
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  ASSERT_TRUE(io);
  {
    nsMsgAttachmentHandler h;
    ASSERT_EQ(NS_OK, io->NewURI(nsCString(("file://" + mTmp + "/missing.pdf").c_str()), nullptr, nullptr,
                                getter_AddRefs(h.mURL)));
    // The failure comes back from the call itself, so the empty callback is enough and no event
    // loop is spun.
    EXPECT_TRUE(NS_FAILED(h.SnarfAttachment([](nsresult) {})));
    EXPECT_FALSE(h.mFile);
  }
  {
    nsMsgAttachmentHandler h;
    // A file URL is accepted through mURL, as in the fetch test above, but mUri refuses it as an
    // invalid argument.
    h.mUri = "file:///etc/hostname";
    EXPECT_EQ(NS_ERROR_INVALID_ARG, h.SnarfAttachment([](nsresult) {}));
  }
  {
    nsMsgAttachmentHandler h;
    h.mUri = "nowhere-message://x/y#1";
    EXPECT_TRUE(NS_FAILED(h.SnarfAttachment([](nsresult) {})));
    EXPECT_FALSE(h.mFile);
  }
}

}  // namespace
