// GMime reads what mail-send assembles and what aiosmtpd received from it:
// the tree, the decoded subject, addresses and file names, and each part
// decoded back to its source.
#include <gmime/gmime.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>
#include "../SmtpPeer.h"
#include "RunProgram.h"
#include "tw_testing.h"

namespace fs = std::filesystem;

namespace {

// One simple part directly under the top, with its content already decoded.
struct Leaf {
  std::string type, filename, bytes;
};

// Returns the content with its transfer encoding undone, copied out before the stream that owns
// the array is released.
std::string Decoded(GMimePart* aPart) {
  GMimeDataWrapper* content = g_mime_part_get_content(aPart);
  GMimeStream* out = g_mime_stream_mem_new();
  g_mime_data_wrapper_write_to_stream(content, out);
  GByteArray* array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out));
  std::string text(reinterpret_cast<const char*>(array->data), array->len);
  g_object_unref(out);
  return text;
}

struct Parsed {
  std::string subject, to, cc, bcc, topType;
  std::vector<Leaf> leaves;
  // Stays false when GMime finds no message, so that a failed parse is not mistaken for a message
  // with empty headers.
  bool ok = false;
};

Parsed Parse(const std::string& aMessage) {
  static bool once = (g_mime_init(), true);
  (void)once;
  Parsed r;
  GMimeStream* s = g_mime_stream_mem_new_with_buffer(aMessage.data(), aMessage.size());
  GMimeParser* p = g_mime_parser_new_with_stream(s);
  GMimeMessage* m = g_mime_parser_construct_message(p, nullptr);
  if (!m) return r;
  r.ok = true;
  const char* subject = g_mime_message_get_subject(m);
  r.subject = subject ? subject : "";
  // Gives the decoded address text of one header, or an empty string when there is none; g_free
  // accepts the null pointer of that case.
  auto list = [&](GMimeAddressType aType) {
    InternetAddressList* l = g_mime_message_get_addresses(m, aType);
    char* text = l ? internet_address_list_to_string(l, nullptr, FALSE) : nullptr;
    std::string out = text ? text : "";
    g_free(text);
    return out;
  };
  r.to = list(GMIME_ADDRESS_TYPE_TO);
  r.cc = list(GMIME_ADDRESS_TYPE_CC);
  r.bcc = list(GMIME_ADDRESS_TYPE_BCC);
  GMimeObject* top = g_mime_message_get_mime_part(m);
  char* type = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(top));
  r.topType = type;
  g_free(type);
  if (GMIME_IS_MULTIPART(top)) {
    GMimeMultipart* mp = GMIME_MULTIPART(top);
    for (int i = 0; i < g_mime_multipart_get_count(mp); i++) {
      GMimeObject* child = g_mime_multipart_get_part(mp, i);
      // Nested multiparts are passed over and not entered, so the leaf count that Check() asks for
      // also shows that the tree is flat.
      if (!GMIME_IS_PART(child)) continue;
      Leaf leaf;
      char* t = g_mime_content_type_get_mime_type(g_mime_object_get_content_type(child));
      leaf.type = t;
      g_free(t);
      const char* name = g_mime_part_get_filename(GMIME_PART(child));
      leaf.filename = name ? name : "";
      leaf.bytes = Decoded(GMIME_PART(child));
      r.leaves.push_back(leaf);
    }
  }
  g_object_unref(m);
  g_object_unref(p);
  g_object_unref(s);
  return r;
}

// The fixed seed gives the same bytes in each run, so a failure can be repeated. The values cover
// the whole byte range, NUL and line breaks included.
std::string Random(size_t aCount) {
  std::mt19937 gen(7);
  std::string out(aCount, '\0');
  for (char& c : out) c = char(gen() & 0xFF);
  return out;
}

// Each test has its own directory with a profile, a temporary directory and the source files.
// Run() starts the program on them and Check() compares a resulting message with the same sources.
class SendGMime : public ::testing::Test {
 protected:
  void SetUp() override {
    static int n = 0;
    // The counter keeps tests of one process apart: the first uses send-gmime-1, the second
    // send-gmime-2.
    mDir = std::string(TW_TestProfileDir()) + "/send-gmime-" + std::to_string(++n);
    fs::create_directories(mDir + "/tmp");
    fs::create_directories(mDir + "/profile");
    std::ofstream(mDir + "/body.txt") << "See the attachments.\n";
    mBinary = Random(100000);
    std::ofstream(mDir + "/data.bin", std::ios::binary) << mBinary;
    std::ofstream(mDir + "/\xe4\xbc\x9a\xe8\xad\xb0 notes.txt", std::ios::binary) << "plain notes\n";
  }
  void TearDown() override {
    // The program runs with TMPDIR set to this directory, so whatever is in it now was not removed
    // by the program. Comparing lists prints the names of such files.
    std::vector<std::string> left;
    for (auto& e : fs::directory_iterator(mDir + "/tmp")) left.push_back(e.path().filename().string());
    EXPECT_EQ(std::vector<std::string>{}, left) << "left in TmpD";
  }
  // The preferences are written anew for each call, since the port is only known once a peer has
  // started.
  twtools::RunResult Run(uint16_t aPort, std::vector<std::string> aMore) {
    std::ofstream(mDir + "/profile/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                              << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                              << "user_pref(\"mail.smtpserver.smtp1.port\", " << aPort << ");\n"
                                              << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                              << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
    std::vector<std::string> argv = {TW_MAIL_SEND,
                                     "--profile",
                                     mDir + "/profile",
                                     "--identity-from",
                                     "me@example.org",
                                     "--to",
                                     "\"J\xc3\xb6rg M\xc3\xbcller\" <joerg@example.net>",
                                     "--cc",
                                     "ann@example.net",
                                     "--subject",
                                     kSubject,
                                     "--attach",
                                     mDir + "/data.bin",
                                     "--attach",
                                     mDir + "/\xe4\xbc\x9a\xe8\xad\xb0 notes.txt"};
    // Extra options go in before the body file, which has to stay the last argument.
    argv.insert(argv.end(), aMore.begin(), aMore.end());
    argv.push_back(mDir + "/body.txt");
    twtools::RunOptions options;
    options.env["TMPDIR"] = mDir + "/tmp";
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // An ASSERT in here leaves only this method; the calling test goes on with its next statement.
  void Check(const std::string& aMessage) {
    Parsed p = Parse(aMessage);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(kSubject, p.subject);
    // Name and address are searched for apart, so quotes round the name in the printed form make
    // no difference.
    EXPECT_NE(std::string::npos, p.to.find("J\xc3\xb6rg M\xc3\xbcller")) << p.to;
    EXPECT_NE(std::string::npos, p.to.find("joerg@example.net")) << p.to;
    EXPECT_EQ("ann@example.net", p.cc);
    EXPECT_EQ("", p.bcc);
    EXPECT_EQ("multipart/mixed", p.topType);
    // The order is that of the command line: the body first, then data.bin, then the notes.
    ASSERT_EQ(3u, p.leaves.size());
    EXPECT_EQ("text/plain", p.leaves[0].type);
    EXPECT_EQ("application/octet-stream", p.leaves[1].type);
    EXPECT_EQ("data.bin", p.leaves[1].filename);
    // Comparing inside EXPECT_TRUE keeps a mismatch from printing 100000 random bytes.
    EXPECT_TRUE(p.leaves[1].bytes == mBinary) << "the attachment decodes to its source";
    EXPECT_EQ("text/plain", p.leaves[2].type);
    EXPECT_EQ("\xe4\xbc\x9a\xe8\xad\xb0 notes.txt", p.leaves[2].filename);
    // A search and not an equality, so the form of the line break after the text does not matter.
    EXPECT_NE(std::string::npos, p.leaves[2].bytes.find("plain notes")) << p.leaves[2].bytes;
  }
  static constexpr const char* kSubject = "\xe8\xa6\x8b\xe7\xa9\x8d\xe3\x82\x82\xe3\x82\x8a \xe2\x80\x93 Angebot f\xc3\xbcr 2027";
  std::string mDir, mBinary;
};

TEST_F(SendGMime, SavedMessage) {
  // No server is started for this test, and the run must still succeed: saving may not depend on a
  // delivery.
  twtools::RunResult r = Run(1, {"--save-as", mDir + "/saved.eml"});
  ASSERT_EQ(0, r.status) << r.err;
  Check(smtppeer::ReadFile(mDir + "/saved.eml"));
}

TEST_F(SendGMime, DeliveredMessageAndItsCopy) {
  if (!smtppeer::HaveAiosmtpd()) {
    // A skipped test is easily overlooked in automatic runs, so there the missing package is a
    // failure.
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
    GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  }
  smtppeer::Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  twtools::RunResult r = Run(peer.Port(), {});
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  Check(messages[0]);
  std::string sent = smtppeer::ReadFile(mDir + "/profile/Mail/Local Folders/Sent");
  size_t start = sent.find("\r\nX-Divovid-Keys:");
  ASSERT_NE(std::string::npos, start);
  // Skips the CRLF that was matched and then the keys line: 15 characters of name and colon, 81
  // spaces and one LF make 97. What follows is the message itself, so Check() can treat it like
  // the delivered one.
  Check(sent.substr(start + 2 + 97));
}

}  // namespace
