/*
 * Exercises the mail foundation's charset converters, file streams and HTML charset detection
 * against the platform's own component manager and file system. The fixture registers the module
 * before each test, because converters are looked up by contract ID or charset name and would not
 * be found earlier. The file tests write real files into the test profile directory and reach one
 * stream object through several interfaces, which share its position and its open or closed state.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <prio.h>
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICharsetConverterManager.h"
#include "nsILocalFile.h"
#include "nsMUTF7Converters.h"
#include "nsMailFoundationModule.h"
#include "nsMsgFileStream.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

namespace {

class MailFoundationModule : public ::testing::Test {
 protected:
  // Runs before every test in the same process, so a repeated registration has to return NS_OK as
  // well.
  void SetUp() override { ASSERT_EQ(NS_OK, NS_RegisterMailFoundationModule()); }
};

TEST_F(MailFoundationModule, ConvertersByContractID) {
  nsresult rv;
  nsCOMPtr<nsIUnicodeDecoder> dec = do_CreateInstance(NS_MUTF7_DECODER_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv);
  nsCOMPtr<nsIUnicodeEncoder> enc = do_CreateInstance(NS_MUTF7_ENCODER_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv);
}

TEST_F(MailFoundationModule, ConverterManagerFindsModifiedUTF7) {
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  ASSERT_EQ(NS_OK, rv) << "the platform registers the converter manager";
  nsCOMPtr<nsIUnicodeDecoder> dec;
  ASSERT_EQ(NS_OK, ccm->GetUnicodeDecoder("x-imap4-modified-utf7", getter_AddRefs(dec)));
  PRUnichar out[16];
  // destLen goes in as the room in out and comes back as the number of units written, 8 here. The
  // text is not taken as null-terminated, hence the explicit length below. "APw" is base64 for the
  // bits of 0x00FC, the u with umlaut.
  int32_t srcLen = 12, destLen = 16;
  ASSERT_EQ(NS_OK, dec->Convert("Entw&APw-rfe", &srcLen, out, &destLen));
  EXPECT_TRUE(nsString(out, size_t(destLen)) == u"Entw\u00FCrfe");
}

TEST_F(MailFoundationModule, ConvertThroughManager) {
  nsString out;
  nsresult rv = ConvertToUnicode("windows-1252", nsCString("\x80"), out);
  ASSERT_EQ(NS_OK, rv);
  EXPECT_TRUE(out == u"\u20AC");
  nsCString bytes;
  ASSERT_EQ(NS_OK, ConvertFromUnicode("windows-1252", nsString(u"\u20AC\u4E00"), bytes));
  // U+4E00 does not exist in windows-1252 and turns into "?", yet the call still returns NS_OK, so
  // the result code does not tell a caller about lost characters.
  EXPECT_EQ("\x80?", bytes);
  EXPECT_EQ(NS_ERROR_UCONV_NOCONV, ConvertToUnicode("no-such-charset", nsCString("x"), out));
}

// Builds a path only; nothing is created on disk here. Each test passes its own leaf name.
nsCOMPtr<nsILocalFile> ProfileFile(const char* aLeaf) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(TW_TestProfileDir()), PR_TRUE, getter_AddRefs(file));
  file->AppendNative(nsCString(aLeaf));
  return file;
}

TEST_F(MailFoundationModule, FileStream) {
  nsCOMPtr<nsILocalFile> file = ProfileFile("filestream-test");
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, MsgGetFileStream(file, getter_AddRefs(out)));
  uint32_t n;
  ASSERT_EQ(NS_OK, out->Write("hello world", 11, &n));
  EXPECT_EQ(11u, n);
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
  ASSERT_TRUE(seek);
  int64_t pos;
  EXPECT_EQ(NS_OK, seek->Tell(&pos));
  EXPECT_EQ(11, pos);
  // Reading and writing share one position. The write left it at 11, so the read needs this seek
  // back to 6.
  EXPECT_EQ(NS_OK, seek->Seek(nsISeekableStream::NS_SEEK_SET, 6));
  nsCOMPtr<nsIInputStream> in = do_QueryInterface(out);
  char buf[16] = {0};
  // 16 bytes are asked for and 11 - 6 = 5 are left; a short read is a success with n set to 5.
  EXPECT_EQ(NS_OK, in->Read(buf, sizeof buf, &n));
  EXPECT_EQ("world", std::string(buf, n));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, seek->SetEOF());
  EXPECT_EQ(NS_OK, out->Close());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, out->Write("x", 1, &n));
  // On a closed stream the closed state is reported ahead of "not implemented".
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, seek->SetEOF());
  // After Close a read looks like the end of the file, NS_OK with 0 bytes, whereas a write fails.
  EXPECT_EQ(NS_OK, in->Read(buf, 1, &n));
  EXPECT_EQ(0u, n);
  // Reopens the same object, so the interface pointer obtained before the close goes on working.
  // Reading starts at the beginning again.
  ASSERT_EQ(NS_OK, MsgReopenFileStream(file, out));
  EXPECT_EQ(NS_OK, in->Read(buf, 5, &n));
  EXPECT_EQ("hello", std::string(buf, n));

  nsCOMPtr<nsILocalFile> summary;
  ASSERT_EQ(NS_OK, GetSummaryFileLocation(file, getter_AddRefs(summary)));
  nsCString leaf;
  summary->GetNativeLeafName(leaf);
  EXPECT_EQ("filestream-test.msf", leaf);
}

// Reads and writes in place leave the stream where it was, so appending
// afterwards still lands at the end; past the end a read comes up short.
TEST_F(MailFoundationModule, FileStreamPositionedReadsAndWrites) {
  nsCOMPtr<nsILocalFile> file = ProfileFile("filestream-at");
  nsCOMPtr<nsIOutputStream> out;
  ASSERT_EQ(NS_OK, MsgGetFileStream(file, getter_AddRefs(out)));
  // ReadAt and WriteAt are called on the concrete class, so the cast also checks which stream
  // class MsgGetFileStream returned.
  nsMsgFileStream* direct = dynamic_cast<nsMsgFileStream*>(out.get());
  ASSERT_TRUE(direct);
  uint32_t n = 0;
  ASSERT_EQ(NS_OK, out->Write("Status: 0001\nbody\n", 18, &n));
  ASSERT_EQ(18u, n);
  // "Status: " takes 8 bytes, so the digits start at offset 8 and the body at 8 + 4 + 1 = 13. Four
  // bytes replace four, and the length stays 18.
  ASSERT_EQ(NS_OK, direct->WriteAt(8, "0009", 4));
  char buf[32] = {0};
  ASSERT_EQ(NS_OK, direct->ReadAt(8, buf, 4, &n));
  EXPECT_EQ("0009", std::string(buf, n));
  ASSERT_EQ(NS_OK, direct->ReadAt(13, buf, sizeof buf, &n));
  EXPECT_EQ("body\n", std::string(buf, n));
  ASSERT_EQ(NS_OK, direct->ReadAt(100, buf, sizeof buf, &n));
  EXPECT_EQ(0u, n);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, direct->ReadAt(-1, buf, 1, &n));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, direct->WriteAt(-1, "x", 1));
  nsCOMPtr<nsISeekableStream> seek = do_QueryInterface(out);
  int64_t pos = 0;
  ASSERT_EQ(NS_OK, seek->Tell(&pos));
  EXPECT_EQ(18, pos);
  // Lands at the end only if the calls above left the position at 18; had they moved it, this
  // write would overwrite earlier bytes.
  ASSERT_EQ(NS_OK, out->Write("more\n", 5, &n));
  ASSERT_EQ(NS_OK, direct->ReadAt(0, buf, sizeof buf, &n));
  EXPECT_EQ("Status: 0009\nbody\nmore\n", std::string(buf, n));
  ASSERT_EQ(NS_OK, out->Close());
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, direct->ReadAt(0, buf, 1, &n));
  EXPECT_EQ(NS_BASE_STREAM_CLOSED, direct->WriteAt(0, "x", 1));
}

TEST_F(MailFoundationModule, ParseMetaCharset) {
  struct Case {
    const char* name;
    const char* html;
    const char* charset;
  };
  // A tag that can be read as single bytes cannot stand in a UTF-16 file, so that declaration is
  // dropped. A closing head tag ends the search, which is why the third row finds nothing.
  const Case kCases[] = {
      {"declared", "<html><head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=ISO-8859-2\">\n",
       "ISO-8859-2"},
      {"UTF-16 discarded", "<head>\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=utf-16\">\n", ""},
      {"after head ignored", "<head></head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=x\">\n",
       ""},
      {"none", "<p>hi</p>\n", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nsCOMPtr<nsILocalFile> file = ProfileFile("meta.html");
    PRFileDesc* fd = nullptr;
    // The rows reuse one file, so it must be truncated: the short last row would otherwise leave
    // the tail of the row before it, meta tag included.
    ASSERT_EQ(NS_OK, file->OpenNSPRFileDesc(PR_WRONLY | PR_CREATE_FILE | PR_TRUNCATE, 0600, &fd));
    PR_Write(fd, c.html, PRInt32(strlen(c.html)));
    PR_Close(fd);
    EXPECT_STREQ(c.charset, MsgI18NParseMetaCharset(file));
  }
}

}  // namespace
