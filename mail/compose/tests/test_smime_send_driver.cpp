// The smime-send driver end to end: its saved messages checked by openssl
// with the test certificates loaded into the profile's NSS database by
// certutil and pk12util, a send through aiosmtpd, its failures and usage.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>
#include "RunProgram.h"
#include "SmtpPeer.h"
#include "nsSMIMEDriverTest.h"

namespace fs = std::filesystem;
using namespace smtppeer;

namespace {

// Runs the smime-send program as a separate process and judges its results from outside. SetUp
// writes the message body, Base builds a common argument list around a test's own options, and Run
// adds the profile and starts the program. Output is then read from a saved file, from the
// profile's local folders or from an SMTP peer, and Verify, Decrypt and Print put it through
// openssl. Tests that send must start the peer first and pass its port to WritePrefs before
// calling Run.
class SmimeSend : public SMIMEDriverTest {
 protected:
  void SetUp() override {
    SMIMEDriverTest::SetUp();
    // A skip or fatal failure in the base SetUp merely returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // The second line begins with "From " on purpose: the signing test looks for its quoted form.
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // program reads it.
    std::ofstream(mDir + "/body.txt", std::ios::binary) << "Hello Bob,\nFrom the office: the figures.\n";
  }
  static std::string Cert(const std::string& aName) { return TW_SMIMEPath(aName); }
  // Writes the profile's prefs.js anew with one server, smtp1, on the loopback address and makes
  // it the default. Earlier contents of the file are replaced.
  void WritePrefs(uint16_t aPort) {
    std::ofstream(mProfile + "/prefs.js") << "user_pref(\"mail.smtpservers\", \"smtp1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.hostname\", \"127.0.0.1\");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.port\", " << aPort << ");\n"
                                          << "user_pref(\"mail.smtpserver.smtp1.auth_method\", 0);\n"
                                          << "user_pref(\"mail.smtp.defaultserver\", \"smtp1\");\n";
  }
  // The program and profile come before aArgs, so even an empty list runs with a profile. TMPDIR
  // points into the test's own directory, and the time limit ends a run that hangs.
  twtools::RunResult Run(std::vector<std::string> aArgs) {
    std::vector<std::string> argv = {TW_SMIME_SEND, "--profile", mProfile};
    argv.insert(argv.end(), aArgs.begin(), aArgs.end());
    twtools::RunOptions options;
    options.env["TMPDIR"] = mDir + "/tmp";
    options.timeoutSeconds = 60;
    return twtools::Run(argv, options);
  }
  // openssl's verification of a signed message; its content in *aOut.
  bool Verify(const std::string& aPath, std::string* aOut = nullptr) {
    // Success needs both an intact signature and a signer whose chain ends at ca.pem.
    return TW_SMIMERun("openssl cms -verify -in " + aPath + " -CAfile " + Cert("ca.pem"), aOut);
  }
  // The certificate picks the matching recipient entry in the message and the key opens it: "bob"
  // means bob.pem with bob.key. False therefore also tells that a message was not encrypted for
  // aWho.
  bool Decrypt(const std::string& aPath, const std::string& aWho, std::string* aOut) {
    return TW_SMIMERun("openssl cms -decrypt -in " + aPath + " -recip " + Cert(aWho + ".pem") + " -inkey " +
                           Cert(aWho + ".key"),
                       aOut);
  }
  // Returns openssl's dump of the CMS structure, in which tests look for algorithm names. The
  // command's result is not passed on, so a search for something absent needs a second search for
  // something present beside it.
  std::string Print(const std::string& aPath) {
    std::string out;
    TW_SMIMERun("openssl cms -cmsout -print -in " + aPath, &out);
    return out;
  }
  // The body file goes last as the positional argument. An option in aMore that takes a value must
  // bring it along, or the body's path would be read as that value.
  std::vector<std::string> Base(std::vector<std::string> aMore) {
    std::vector<std::string> args = {"--identity-from", "alice@example.com", "--subject", "figures"};
    args.insert(args.end(), aMore.begin(), aMore.end());
    args.push_back(mDir + "/body.txt");
    return args;
  }
};

TEST_F(SmimeSend, SavedSignedMessageVerifiesWithOpenssl) {
  const std::string out = mDir + "/signed.eml";
  twtools::RunResult r =
      Run(Base({"--to", "bob@example.com", "--sign", "--signing-cert", "alice", "--save-as", out}));
  ASSERT_EQ(0, r.status) << r.err;
  // With --save-as nothing is printed; the id and key line belongs to sends and drafts.
  EXPECT_EQ("", r.out);
  struct stat st {};
  ASSERT_EQ(0, stat(out.c_str(), &st));
  // Readable and writable by the owner alone; the mask drops the file type bits.
  EXPECT_EQ(0600u, st.st_mode & 0777);
  std::string message = ReadFile(out);
  // The digest is named twice, in the header here and inside the signature, which Print shows
  // below. Both must say SHA-256.
  EXPECT_NE(std::string::npos, message.find("micalg=sha-256")) << message;
  std::string content;
  ASSERT_TRUE(Verify(out, &content)) << message;
  // The ">" is part of the content openssl verified, so the line was quoted before signing.
  // Quoting it afterwards would break the signature.
  EXPECT_NE(std::string::npos, content.find(">From the office")) << content;
  std::string printed = Print(out);
  EXPECT_NE(std::string::npos, printed.find("sha256")) << printed;
  EXPECT_EQ(std::string::npos, printed.find("sha1")) << printed;
}

TEST_F(SmimeSend, SavedEncryptedMessageOpensForRecipientAndSender) {
  const std::string out = mDir + "/encrypted.eml";
  twtools::RunResult r =
      Run(Base({"--to", "bob@example.com", "--encrypt", "--encryption-cert", "alice", "--save-as", out}));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  std::string message = ReadFile(out);
  // The full stop matters: the subject from Base is "figures" without one, while the body ends in
  // "figures.".
  EXPECT_EQ(std::string::npos, message.find("figures.")) << "no clear text";
  // Alice can open it too because the message is also encrypted for the certificate given as
  // --encryption-cert.
  for (const char* who : {"bob", "alice"}) {
    std::string content;
    ASSERT_TRUE(Decrypt(out, who, &content)) << who;
    EXPECT_NE(std::string::npos, content.find("Hello Bob,")) << who << ": " << content;
  }
  EXPECT_NE(std::string::npos, Print(out).find("aes-256-cbc"));
}

// Signed and encrypted, sent through aiosmtpd with its copy in Sent: what
// the peer took opens for bob and then verifies.
TEST_F(SmimeSend, SignedAndEncryptedSendReachesThePeer) {
  if (!HaveAiosmtpd()) {
    // Under CI a missing package is a failure, so that the test cannot drop out unnoticed;
    // elsewhere it is skipped.
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
    GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  }
  // The peer comes first, since its port is needed for the preferences.
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  twtools::RunResult r = Run(Base({"--to", "bob@example.com", "--sign", "--encrypt", "--signing-cert", "alice",
                                   "--encryption-cert", "alice"}));
  ASSERT_EQ(0, r.status) << r.err;
  // Expects one line: the message id with the sender's domain, a tab, and the key of the folder
  // copy, 0 here.
  EXPECT_TRUE(std::regex_match(r.out, std::regex("<[^<>\t]+@example\\.com>\t0\n"))) << r.out;
  std::vector<std::string> messages = peer.Messages();
  ASSERT_EQ(1u, messages.size());
  const std::string taken = mDir + "/taken.eml", inner = mDir + "/inner.eml";
  TW_SMIMEWriteFile(taken, messages[0]);
  std::string content;
  // The layers come off in reverse order: the message was signed and then encrypted, so the signed
  // part appears after decryption and goes to a file of its own for Verify.
  ASSERT_TRUE(Decrypt(taken, "bob", &content)) << messages[0];
  TW_SMIMEWriteFile(inner, content);
  std::string text;
  EXPECT_TRUE(Verify(inner, &text)) << content;
  EXPECT_NE(std::string::npos, text.find("Hello Bob,")) << text;
  std::string sent = ReadFile(mProfile + "/Mail/Local Folders/Sent");
  EXPECT_NE(std::string::npos, sent.find("application/pkcs7-mime")) << "the copy is encrypted too";
}

// A blind copy goes to its recipient, who can open it, without a header
// naming them.
TEST_F(SmimeSend, BlindCopyIsDeliveredAndOpensWithoutAHeader) {
  if (!HaveAiosmtpd()) {
    if (getenv("CI") && std::string(getenv("CI")) == "true") FAIL() << "aiosmtpd missing (python3-aiosmtpd)";
    GTEST_SKIP() << "needs the Debian package python3-aiosmtpd";
  }
  Peer peer({}, mDir + "/peer");
  ASSERT_NE(0, peer.Port());
  WritePrefs(peer.Port());
  twtools::RunResult r = Run(Base({"--to", "alice@example.com", "--bcc", "bob@example.com", "--encrypt",
                                   "--encryption-cert", "alice"}));
  ASSERT_EQ(0, r.status) << r.err;
  std::vector<std::string> messages = peer.Messages();
  // Both recipients share one message, so the copy examined here is the one alice gets as well,
  // and bob's address must not appear in it.
  ASSERT_EQ(1u, messages.size());
  EXPECT_EQ(std::string::npos, messages[0].find("bob@example.com")) << messages[0];
  EXPECT_NE(std::string::npos, peer.Records().find("bob@example.com")) << "in the envelope";
  const std::string taken = mDir + "/taken.eml";
  TW_SMIMEWriteFile(taken, messages[0]);
  std::string content;
  EXPECT_TRUE(Decrypt(taken, "bob", &content));
  EXPECT_NE(std::string::npos, content.find("Hello Bob,")) << content;
}

// A draft needs no recipient; its copy key is that of the Drafts copy.
TEST_F(SmimeSend, SignedDraftGoesToDrafts) {
  // No peer runs and no server is configured; a draft goes straight to the local folder.
  twtools::RunResult r = Run(Base({"--sign", "--signing-cert", "alice", "--draft"}));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("<[^<>\t]+@example\\.com>\t0\n"))) << r.out;
  std::string drafts = ReadFile(mProfile + "/Mail/Local Folders/Drafts");
  EXPECT_NE(std::string::npos, drafts.find("Subject: figures")) << drafts;
  EXPECT_NE(std::string::npos, drafts.find("multipart/signed")) << drafts;
}

// An encrypted draft needs no recipient either: it is encrypted for the
// sender alone, who can open it again from Drafts.
TEST_F(SmimeSend, EncryptedDraftWithoutRecipientsOpensWithTheSendersKey) {
  twtools::RunResult r = Run(Base({"--encrypt", "--encryption-cert", "alice", "--draft"}));
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_TRUE(std::regex_match(r.out, std::regex("<[^<>\t]+@example\\.com>\t0\n"))) << r.out;
  std::string drafts = ReadFile(mProfile + "/Mail/Local Folders/Drafts");
  // Without a newline, find gives npos and adding 1 wraps to 0, so the whole file would be taken.
  size_t start = drafts.find('\n') + 1;  // past the envelope line
  ASSERT_NE(std::string::npos, drafts.find("application/pkcs7-mime")) << drafts;
  std::string stored = mDir + "/draft.eml";
  std::ofstream(stored, std::ios::binary) << drafts.substr(start);
  std::string content;
  EXPECT_TRUE(Decrypt(stored, "alice", &content));
  EXPECT_NE(std::string::npos, content.find("Hello Bob,")) << content;
  // The failed attempt shows that bob has no entry in the message.
  EXPECT_FALSE(Decrypt(stored, "bob", &content)) << "encrypted for nobody but the sender";
}

// Each failure names itself on standard error and nothing is printed or
// saved.
TEST_F(SmimeSend, FailuresExitOneWithTheCode) {
  // In turn: no certificate named, a nickname the profile lacks, and a recipient whose certificate
  // cannot be found.
  struct Case {
    const char* label;
    std::vector<std::string> args;
  } cases[] = {
      {"no signing certificate set", {"--to", "bob@example.com", "--sign"}},
      {"unknown nickname", {"--to", "bob@example.com", "--sign", "--signing-cert", "carol"}},
      {"recipient without certificate",
       {"--to", "carol@example.net", "--encrypt", "--encryption-cert", "alice"}},
  };
  for (const Case& c : cases) {
    const std::string out = mDir + "/failed.eml";
    std::vector<std::string> args = c.args;
    args.push_back("--save-as");
    args.push_back(out);
    twtools::RunResult r = Run(Base(args));
    EXPECT_EQ(1, r.status) << c.label << ": " << r.err;
    // regex_match must cover the whole text and "." does not match a newline, so standard error
    // holds exactly one line with an eight-digit code.
    EXPECT_TRUE(std::regex_match(r.err, std::regex("smime-send: 0x[0-9a-f]{8} .+\n"))) << c.label << ": " << r.err;
    EXPECT_EQ("", r.out) << c.label;
    EXPECT_FALSE(fs::exists(out)) << c.label;
  }
}

TEST_F(SmimeSend, BadUsageExitsTwo) {
  // Bad usage has its own exit status, 2, apart from the 1 of a failed operation. The rows are: no
  // arguments, no subject, a body file that does not exist, an option without its value, an
  // unknown option and two body files.
  std::vector<std::vector<std::string>> cases = {
      {},
      {"--identity-from", "alice@example.com", "--sign", mDir + "/body.txt"},
      {"--identity-from", "alice@example.com", "--subject", "s", mDir + "/missing.txt"},
      {"--identity-from", "alice@example.com", "--subject", "s", "--signing-cert"},
      {"--identity-from", "alice@example.com", "--subject", "s", "--bogus", mDir + "/body.txt"},
      {"--identity-from", "alice@example.com", "--subject", "s", mDir + "/body.txt", mDir + "/body.txt"},
  };
  for (const auto& args : cases) {
    twtools::RunResult r = Run(args);
    EXPECT_EQ(2, r.status) << r.err;
    EXPECT_NE(std::string::npos, r.err.find("usage: smime-send")) << r.err;
    EXPECT_EQ("", r.out);
  }
}

}  // namespace
