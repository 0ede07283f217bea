// The import MIME encoder: headers, 72-column base64 and file-name
// parameters, checked byte for byte and through Python's email package.
#include <sys/stat.h>

#include "ImportTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIImportMimeEncode.h"
#include "nsImportMimeEncode.h"

namespace {

// Feeds small files to the MIME encoder and compares what it writes with exact bytes, or has
// Python's email package parse it. Encode() does the work for most tests: it writes the input,
// initializes a new encoder, runs it to the end and returns the output file. The tests cover the
// base64 lines, the ways a file name is written in the headers, the types that are refused and the
// errors of single steps. Python 3 must be installed for the tests that decode a message.
class MimeEncode : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportRegisterModules();
    mDir = ImportScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }
  // Encodes aData named aName; the output file's bytes.
  std::string Encode(const std::string& aData, const char* aName, const char* aType = "application/octet-stream",
                     nsresult* aResult = nullptr) {
    ImportWriteFile(mDir + "/in", aData);
    nsCOMPtr<nsIImportMimeEncode> encoder = do_CreateInstance(NS_IMPORTMIMEENCODE_CONTRACTID);
    EXPECT_TRUE(encoder);
    nsresult rv = encoder->Initialize(ImportFile(mDir + "/in"), ImportFile(mDir + "/out"), aName, aType);
    // Passed on before the early return, so a caller can see why the encoder refused.
    if (aResult) *aResult = rv;
    if (NS_FAILED(rv)) return "(refused)";
    PRBool done = PR_FALSE;
    EXPECT_EQ(NS_OK, encoder->DoEncoding(&done));
    EXPECT_TRUE(done);
    int32_t processed = -1;
    encoder->NumBytesProcessed(&processed);
    // The count is of input bytes, not of the longer base64 text.
    EXPECT_EQ(int32_t(aData.size()), processed);
    // Lets go of the encoder before its output file is read.
    encoder = nullptr;
    return ImportReadFile(mDir + "/out");
  }
  std::string mDir;
};

// The exact headers for a file named a.bin with the default type, up to and including the blank
// line before the body.
const char kHeadersOfA[] =
    "Content-type: application/octet-stream;\r\n"
    "\tname=\"a.bin\"\r\n"
    "Content-transfer-encoding: base64\r\n"
    "Content-Disposition: attachment;\r\n"
    "\tfilename=\"a.bin\"\r\n"
    "\r\n";

TEST_F(MimeEncode, BodiesAreBase64InLinesOfSeventyTwo) {
  // The input is all zero bytes, which base64 writes as 'A'. Three bytes make four characters, so
  // 54 bytes fill one line of 72, and 57 bytes make 76 characters, a full line and four more. A
  // single byte needs two padding signs.
  struct Case {
    size_t size;
    std::string body;
  } cases[] = {
      {0, "\r\n"},
      {1, "AA==\r\n"},
      {54, std::string(72, 'A') + "\r\n\r\n"},  // a full last line ends with an empty one
      {57, std::string(72, 'A') + "\r\nAAAA\r\n"},
  };
  for (const Case& c : cases) {
    std::string out = Encode(std::string(c.size, '\0'), "a.bin");
    EXPECT_EQ(std::string(kHeadersOfA) + c.body, out) << c.size;
  }
}

TEST_F(MimeEncode, ABodyAcrossInputBlocksDecodesToTheFile) {
  std::string data;
  // Varied bytes, so that lost or misplaced data changes the hash. 200000 is not a multiple of
  // three, so the body also ends with padding.
  for (size_t i = 0; i < 200000; i++) data += char((i * 7919) >> 3);
  std::string out = Encode(data, "big.bin");
  // The first blank line ends the headers, and the 4 skips its two line ends.
  size_t body = out.find("\r\n\r\n") + 4;
  // Goes through the body line by line. A line without CRLF fails the test, which also covers the
  // last one.
  for (size_t pos = body; pos < out.size();) {
    size_t eol = out.find("\r\n", pos);
    ASSERT_NE(std::string::npos, eol);
    EXPECT_LE(eol - pos, 72u);
    pos = eol + 2;
  }
  // The encoder writes only the part's own headers, so the version line is put in front to make a
  // whole message for the parser.
  ImportWriteFile(mDir + "/msg", "MIME-Version: 1.0\r\n" + out);
  int status = -1;
  std::string check = ImportPython(
      "import email, email.policy, hashlib\n"
      "m = email.message_from_bytes(open('" +
          mDir +
          "/msg','rb').read(), policy=email.policy.default)\n"
          "print(m.get_filename(), "
          "hashlib.sha256(m.get_payload(decode=True)).hexdigest())\n",
      &status);
  ASSERT_EQ(0, status) << "python3 is needed (Debian package python3)";
  ImportWriteFile(mDir + "/raw", data);
  std::string sum =
      ImportPython("import hashlib\nprint(hashlib.sha256(open('" + mDir + "/raw','rb').read()).hexdigest())\n");
  // Both outputs come from print and keep their newline, so they can be compared as they are.
  EXPECT_EQ("big.bin " + sum, check);
}

TEST_F(MimeEncode, FileNamesArePlainQuotedOrEncodedAndLongOnesInPieces) {
  // Each accented letter is two bytes in UTF-8, and each byte becomes its own %XX, so one letter
  // gives %C3%A9.
  std::string accented = "r\xC3\xA9sum\xC3\xA9.txt";
  std::string longName = std::string(200, 'n') + ".txt";
  std::string longAccented = std::string(60, 'n') + "\xC3\xA9" + std::string(60, 'm');
  // A plain short name is quoted, a name with special bytes uses the *= form with %XX, and a long
  // plain name is cut into numbered pieces, the first with 59 characters.
  struct Case {
    std::string name;
    std::string expectInHeaders;
  } cases[] = {
      {"a.bin", "\tname=\"a.bin\"\r\n"},
      {accented, "\tname*=''r%C3%A9sum%C3%A9%2Etxt\r\n"},
      {longName, "\tname*0=\"" + std::string(59, 'n') + "\";\r\n\tname*1=\""},
      // Anything that could end the quoted string or the line is encoded.
      {"evil\"\r\nBcc: x@y.txt", "\tname*=''evil%22%0D%0ABcc%3A%20x%40y%2Etxt\r\n"},
      {"back\\slash", "\tname*=''back%5Cslash\r\n"},
  };
  for (const Case& c : cases) {
    std::string out = Encode("x", c.name.c_str());
    std::string headers = out.substr(0, out.find("\r\n\r\n") + 4);
    EXPECT_NE(std::string::npos, headers.find(c.expectInHeaders)) << headers;
    // A line break inside a name must not start a header of its own.
    EXPECT_EQ(std::string::npos, headers.find("\nBcc:")) << headers;
    ImportWriteFile(mDir + "/msg", "MIME-Version: 1.0\r\n" + out);
    int status = -1;
    std::string parsed = ImportPython(
        "import email, email.policy\n"
        "m = email.message_from_bytes(open('" +
            mDir +
            "/msg','rb').read(), policy=email.policy.default)\n"
            "import sys\n"
            "n = m.get_param('name', header='content-type')\n"
            "n = email.utils.collapse_rfc2231_value(n) if n is "
            "not None else '?'\n"
            "sys.stdout.buffer.write(m.get_filename().encode('utf-"
            "8') + b'|' + n.encode('utf-8'))\n",
        &status);
    ASSERT_EQ(0, status);
    EXPECT_EQ(c.name.substr(0, 5), parsed.substr(0, 5)) << parsed;
    // The text before the bar is the filename parameter as Python decodes it. It must be the whole
    // original name, with long names joined again.
    EXPECT_EQ(0u, parsed.find(c.name + "|")) << parsed;
  }
  // No %XX is split between pieces.
  std::string out = Encode("x", longAccented.c_str());
  std::string headers = out.substr(0, out.find("\r\n\r\n"));
  for (size_t pos = headers.find("*="); pos != std::string::npos; pos = headers.find("*=", pos + 1)) {
    // The last piece may have neither sign after it, since the headers were cut before their final
    // CRLF. end is then npos, and substr takes the rest of the text.
    size_t end = headers.find_first_of(";\r", pos);
    std::string piece = headers.substr(pos + 2, end - pos - 2);
    for (size_t i = 0; i < piece.size(); i++) {
      if (piece[i] == '%') {
        // A '%' needs two more characters in the same piece. In a piece of 59 the last place it
        // can stand is index 56, as 56 + 3 = 59.
        EXPECT_LE(i + 3, piece.size()) << piece;
      }
    }
  }
}

TEST_F(MimeEncode, BadTypesAreRefusedAndTheOutputIsPrivate) {
  // These have a line break, no slash, an empty half on either side, a space, and a semicolon,
  // which would start a parameter.
  for (const char* type : {"text/plain\r\nBcc: x", "text", "/plain", "text/", "te xt/plain", "text/pl;ain"}) {
    nsresult rv = NS_OK;
    EXPECT_EQ("(refused)", Encode("x", "a.txt", type, &rv)) << type;
    EXPECT_EQ(NS_ERROR_INVALID_ARG, rv);
  }
  std::string out = Encode("x", "a.txt", "text/plain");
  EXPECT_EQ(0u, out.find("Content-type: text/plain;\r\n"));
  struct stat st {};
  ASSERT_EQ(0, stat((mDir + "/out").c_str(), &st));
  // Only the owner may read or write the file.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(MimeEncode, WithoutAnEncoderTheStepsFail) {
  // Initialize is left out on purpose here, so both ways of running the encoder must return an
  // error.
  nsCOMPtr<nsIImportMimeEncode> encoder = do_CreateInstance(NS_IMPORTMIMEENCODE_CONTRACTID);
  ASSERT_TRUE(encoder);
  PRBool done = PR_FALSE, ok = PR_TRUE;
  EXPECT_EQ(NS_ERROR_FAILURE, encoder->DoWork(&done, &ok));
  EXPECT_EQ(NS_ERROR_FAILURE, encoder->DoEncoding(&done));
  // A missing input fails the first step.
  ASSERT_EQ(NS_OK, encoder->Initialize(ImportFile(mDir + "/none"), ImportFile(mDir + "/out"), "a", "a/b"));
  // Initialize accepted the missing file. The step itself returns NS_OK and reports the failure
  // through ok, which was set to true beforehand, so the false must come from this call.
  ASSERT_EQ(NS_OK, encoder->DoWork(&done, &ok));
  EXPECT_FALSE(ok);
  EXPECT_FALSE(done);
}

}  // namespace
