// Signed and encrypted messages through the real display: what the S/MIME
// sink hears for each layer, and what the page shows. Certificates, keys
// and CMS data are made by openssl in a scratch directory at run time.
#include <gtest/gtest.h>

#include "nscore.h"
#include <secerr.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nsBase64.h"
#include "nsIDirectoryService.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIFile.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimemsig.h"
#include "nsICMSMessage.h"
#include "nsMimeHeaders.h"
#include "nsIMsgSMIMEHeaderSink.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsNSSComponent.h"
#include "nsTestSMIME.h"
#include "prinrval.h"
#include "test_mime_sink_support.h"

namespace {

// Makes signed and encrypted messages with the openssl command line, shows them through
// DisplayThroughMailUrl, and compares the statuses the S/MIME sink heard and the resulting page
// with what is expected. Sign and Encrypt run Cms over CRLF text, and SignedBody, EncryptedBody
// and Message wrap its output as MIME with LF line ends. Show runs the display with a
// TestSMIMESink and keeps pumping events afterwards, because statuses may arrive after the page is
// done. It sorts them by level, kind, status and address, so the expected lists must be written in
// that order.
struct Status {
  std::string kind;
  int32_t level;
  int32_t status;
  std::string email;
  bool operator<(const Status& o) const {
    return std::tie(level, kind, status, email) < std::tie(o.level, o.kind, o.status, o.email);
  }
  bool operator==(const Status& o) const {
    return kind == o.kind && level == o.level && status == o.status && email == o.email;
  }
};

// Lets gtest print a status readably when a comparison fails.
std::ostream& operator<<(std::ostream& os, const Status& s) {
  return os << s.kind << " " << s.level << " " << s.status << " " << s.email;
}

// Records what it is told, with the certificate reduced to its address. It must be called on the
// main thread, which each recording method checks; the list has no lock.
class TestSMIMESink final : public nsIMsgSMIMEHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD SignedStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    EXPECT_TRUE(NS_IsMainThread());
    calls.push_back({"signed", aLevel, aStatus, Email(aCert)});
    return NS_OK;
  }
  NS_IMETHOD EncryptionStatus(int32_t aLevel, int32_t aStatus, nsIX509Cert* aCert) override {
    EXPECT_TRUE(NS_IsMainThread());
    calls.push_back({"encrypted", aLevel, aStatus, Email(aCert)});
    return NS_OK;
  }
  NS_IMETHOD GetMaxWantedNesting(int32_t* aMax) override {
    *aMax = maxNesting;
    return NS_OK;
  }
  std::vector<Status> calls;
  // High enough that the tests of nesting levels are not limited by it; one test lowers it to 1.
  int32_t maxNesting = 100;

 private:
  ~TestSMIMESink() = default;
  // Gives "-" both for a missing certificate and for one without an address, so the expected lists
  // cannot tell these two apart.
  static std::string Email(nsIX509Cert* aCert) {
    nsCString e;
    if (aCert) aCert->GetEmailAddress(e);
    return e.empty() ? "-" : e.get();
  }
};
NS_IMPL_ISUPPORTS(TestSMIMESink, nsIMsgSMIMEHeaderSink)

// The security module's code of an NSS error, as the sink hears it.
int32_t Code(int aNssError) { return int32_t(uint32_t(aNssError) & 0xFFFF); }




std::string Path(const std::string& aName) { return TW_SMIMEPath(aName); }

// Runs "openssl cms" over aContent; the DER output.
std::string Cms(const std::string& aArgs, const std::string& aContent) {
  // Numbers the files, so that no call overwrites another's: the first uses in1 and in1.der, the
  // second in2 and in2.der.
  static int n = 0;
  std::string in = Path("in" + std::to_string(++n));
  std::string out = in + ".der";
  TW_SMIMEWriteFile(in, aContent);
  // With -binary openssl leaves line ends alone, so the bytes signed or encrypted are exactly
  // aContent; callers must bring the CRLF form themselves.
  EXPECT_TRUE(TW_SMIMERun("openssl cms -binary -outform DER -in " + in + " -out " + out + " " + aArgs)) << aArgs;
  return TW_SMIMEReadFile(out);
}

// Returns the CMS signature as DER. Detached, it holds no content and fits multipart/signed;
// otherwise the content travels inside it.
std::string Sign(const std::string& aContent, const std::string& aSigner = "alice", const std::string& aMd = "sha256",
                 bool aDetached = true) {
  // The "expired" certificate is used with alice's key, so it has no key file of its own here.
  std::string key = aSigner == "expired" ? "alice" : aSigner;
  return Cms("-sign -md " + aMd + (aDetached ? "" : " -nodetach") + " -signer " + Path(aSigner + ".pem") +
                 " -inkey " + Path(key + ".key"),
             aContent);
}

// Encrypts to the named certificate; a test for an unreadable message just names another
// recipient.
std::string Encrypt(const std::string& aContent, const std::string& aRecipient = "alice",
                    const std::string& aCipher = "-aes256") {
  return Cms("-encrypt " + aCipher + " " + Path(aRecipient + ".pem"), aContent);
}

std::string Base64Lines(const std::string& aDer) {
  nsCString b64;
  // Built with an explicit length, because DER may contain NUL bytes.
  NS_Base64Encode(nsCString(aDer.data(), aDer.size()), b64);
  std::string s(b64.data(), b64.size()), out;
  // Cuts the text into lines of 64 characters: 150 characters give lines of 64, 64 and 22. Empty
  // input gives no line at all.
  for (size_t i = 0; i < s.size(); i += 64) out += s.substr(i, 64) + "\n";
  return out;
}

// Line ends of the stored message.
std::string WithCRLF(const std::string& aText) {
  // Puts a CR before every LF without looking for one already there, so the input must have bare
  // LF line ends.
  std::string out;
  for (char c : aText) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// What the signature covers for a part written with LF line ends and
// followed by a boundary: CRLF line ends, the last one the boundary's.
std::string Canonical(const std::string& aPart) {
  std::string c = WithCRLF(aPart);
  // Drops one final CRLF and no more: "a\nb\n" becomes "a\r\nb". A part without a final line end
  // stays whole.
  if (c.size() >= 2 && c.compare(c.size() - 2, 2, "\r\n") == 0) c.resize(c.size() - 2);
  return c;
}

// Ends with a newline, as SignedBody needs, since it puts the next boundary directly behind the
// part.
const char kSignedPart[] = "Content-Type: text/plain; charset=UTF-8\n\nsigned body line\nsecond line\n";

// Builds a multipart/signed entity, headers included, so that it can follow Message's headers or
// sit inside another multipart. aPart must end with a newline, and aSignature is raw bytes that
// are encoded here, so tests can also pass junk. To verify, the signature must have been made over
// Canonical(aPart).
std::string SignedBody(const std::string& aPart, const std::string& aSignature, const std::string& aMicalg,
                       const std::string& aBoundary = "SIG") {
  return "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=" + aMicalg +
         "; boundary=\"" + aBoundary + "\"\n\n--" + aBoundary + "\n" + aPart + "--" + aBoundary +
         "\nContent-Type: application/pkcs7-signature; name=smime.p7s\nContent-Transfer-Encoding: base64\n"
         "Content-Disposition: attachment; filename=smime.p7s\n\n" +
         Base64Lines(aSignature) + "\n--" + aBoundary + "--\n";
}

// aBody must begin with its own Content-Type header, because it continues the header block without
// a blank line. An empty aSender leaves the Sender line out.
std::string Message(const std::string& aBody, const std::string& aFrom = "Alice <alice@example.com>",
                    const std::string& aSender = "") {
  return "From: " + aFrom + "\n" + (aSender.empty() ? "" : "Sender: " + aSender + "\n") +
         "To: bob@example.com\nSubject: crypto\nMIME-Version: 1.0\n" + aBody;
}

// Takes raw bytes and ends with a newline, so that the result can itself be used as a part in
// SignedBody.
std::string EncryptedBody(const std::string& aDer) {
  return "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\n"
         "Content-Transfer-Encoding: base64\nContent-Disposition: attachment; filename=smime.p7m\n\n" +
         Base64Lines(aDer);
}

struct Shown {
  MailDisplay display;
  std::vector<Status> statuses;
};

// Shows the message and waits (boundedly) until aExpected statuses came.
Shown Show(const std::string& aMessage, size_t aExpected, MailDisplaySetup aSetup = {}) {
  nsRefPtr<TestSMIMESink> sink = new TestSMIMESink();
  // aSetup is a copy, so putting the sink in it does not change the caller's setup.
  aSetup.securityInfo = static_cast<nsIMsgSMIMEHeaderSink*>(sink);
  Shown s;
  s.display = DisplayThroughMailUrl(aMessage, aSetup);
  PRIntervalTime start = PR_IntervalNow();
  // Gives up after 20 seconds, leaving the comparison in the test to fail. With aExpected 0 the
  // loop is skipped and just the short settling loop below runs.
  while (sink->calls.size() < aExpected && PR_IntervalToSeconds(PR_IntervalNow() - start) < 20) {
    // Does not block when no event is queued, since the time limit could then not be checked.
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  }
  // A status beyond those awaited would come soon after.
  for (int i = 0; i < 20; ++i)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  s.statuses = sink->calls;
  // Arrival order is not part of what the tests check.
  std::sort(s.statuses.begin(), s.statuses.end());
  return s;
}

// The part buffer's spill files ("nsma...") now in the temporary directory.
int SpillFiles() {
  nsCOMPtr<nsIFile> tmp;
  nsCString path;
  if (NS_FAILED(NS_GetSpecialDirectory(NS_OS_TEMP_DIR, getter_AddRefs(tmp))) || !tmp ||
      NS_FAILED(tmp->GetNativePath(path)))
    return -1;
  int n = 0;
  std::error_code ec;
  // The error_code overload reports a failure without throwing. Searching with rfind from position
  // 0 can match at the start alone, so this is a prefix test.
  for (const auto& e : std::filesystem::directory_iterator(path.get(), ec))
    if (e.path().filename().string().rfind("nsma", 0) == 0) ++n;
  return n;
}

TEST(MimeSMIME, SignedStatusTable) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  // Shared by most rows, which vary the message around one valid signature.
  const std::string good = Sign(Canonical(part));
  std::string tamperedPart = part;
  // Changes six letters in place, so the part keeps its length and structure and just the digest
  // differs.
  tamperedPart.replace(tamperedPart.find("signed body"), 6, "SIGNED");
  std::string selfContained = Sign(Canonical(part), "alice", "sha256", false);
  const int32_t kBadSig = Code(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  // The rows expecting 1038 reuse the good signature and differ from the first row in From and
  // Sender alone, so that status comes from the header fields and not from the cryptography.
  struct Case {
    const char* name;
    std::string message;
    // Converts the whole message after it is built, so the same signature must hold for both kinds
    // of stored line ends.
    bool crlf;
    std::vector<Status> want;
    // True in every row: a signature that fails does not take the body away from the reader.
    bool bodyShown;
  } cases[] = {
      {"good, LF", Message(SignedBody(part, good, "sha-256")), false, {{"signed", 1, 0, "alice@example.com"}}, true},
      {"good, CRLF", Message(SignedBody(part, good, "sha-256")), true, {{"signed", 1, 0, "alice@example.com"}}, true},
      {"micalg without hyphen", Message(SignedBody(part, good, "SHA256")), false,
       {{"signed", 1, 0, "alice@example.com"}}, true},
      {"tampered body", Message(SignedBody(tamperedPart, good, "sha-256")), false,
       {{"signed", 1, Code(SEC_ERROR_BAD_SIGNATURE), "alice@example.com"}}, true},
      {"from someone else", Message(SignedBody(part, good, "sha-256"), "bob@example.com"), false,
       {{"signed", 1, 1038, "alice@example.com"}}, true},
      {"signer only as Sender", Message(SignedBody(part, good, "sha-256"), "bob@example.com", "alice@example.com"),
       false, {{"signed", 1, 1038, "alice@example.com"}}, true},
      {"second From mailbox not the signer's",
       Message(SignedBody(part, good, "sha-256"), "alice@example.com, carol@example.com"), false,
       {{"signed", 1, 1038, "alice@example.com"}}, true},
      {"signer without address", Message(SignedBody(part, Sign(Canonical(part), "nobody"), "sha-256")), false,
       {{"signed", 1, 1040, "-"}}, true},
      {"md5", Message(SignedBody(part, Sign(Canonical(part), "alice", "md5"), "md5")), false,
       {{"signed", 1, Code(SEC_ERROR_SIGNATURE_ALGORITHM_DISABLED), "-"}}, true},
      {"signature with content of its own", Message(SignedBody(part, selfContained, "sha-256")), false,
       {{"signed", 1, kBadSig, "alice@example.com"}}, true},
      {"garbage signature", Message(SignedBody(part, "not a CMS message at all", "sha-256")), false,
       {{"signed", 1, kBadSig, "-"}}, true},
      {"truncated signature", Message(SignedBody(part, good.substr(0, good.size() / 2), "sha-256")), false,
       {{"signed", 1, kBadSig, "-"}}, true},
      {"sha-1, still read", Message(SignedBody(part, Sign(Canonical(part), "alice", "sha1"), "sha1")), false,
       {{"signed", 1, 0, "alice@example.com"}}, true},
      {"sha-512", Message(SignedBody(part, Sign(Canonical(part), "alice", "sha512"), "sha-512")), false,
       {{"signed", 1, 0, "alice@example.com"}}, true},
      {"micalg not the signer's digest", Message(SignedBody(part, good, "sha-512")), false,
       {{"signed", 1, Code(SEC_ERROR_BAD_SIGNATURE), "alice@example.com"}}, true},
      {"no micalg", Message(SignedBody(part, good, "x-unknown")), false, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A row that expects no status still goes through the settling loop in Show, so an unexpected
    // one has time to arrive.
    Shown s = Show(c.crlf ? WithCRLF(c.message) : c.message, c.want.size());
    EXPECT_EQ(c.want, s.statuses);
    // A bad signature is reported to the sink and is not a failure of the conversion.
    EXPECT_EQ(NS_OK, s.display.status);
    // The tampered row has to look for the upper case word, as its page no longer holds the
    // original one. The comparison with a std::string compares text, not pointers.
    EXPECT_EQ(c.bodyShown, s.display.page.find(c.name == std::string("tampered body") ? "SIGNED" : "signed body") !=
                               std::string::npos)
        << s.display.page;
  }
}

// Does not pin an exact code: it requires a failure that is neither 1038 nor 1040, the codes
// SignedStatusTable expects for signers whose certificate is otherwise accepted.
TEST(MimeSMIME, UntrustedAndExpiredSignersFail) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  for (const char* signer : {"stranger", "expired"}) {
    SCOPED_TRACE(signer);
    Shown s = Show(Message(SignedBody(part, Sign(Canonical(part), signer), "sha-256")), 1);
    // Stops here when no status came, since the checks below index the first one.
    ASSERT_EQ(1u, s.statuses.size());
    EXPECT_EQ("signed", s.statuses[0].kind);
    EXPECT_NE(0, s.statuses[0].status);
    EXPECT_NE(1038, s.statuses[0].status);
    EXPECT_NE(1040, s.statuses[0].status);
  }
}

TEST(MimeSMIME, NestingLevels) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  const std::string sig = Sign(Canonical(part));
  const std::string signedBody = SignedBody(part, sig, "sha-256");
  // A signed part beside an unsigned one is not the message's signature.
  std::string mixed = "Content-Type: multipart/mixed; boundary=MIX\n\n--MIX\nContent-Type: text/plain\n\n"
                      "unsigned words\n--MIX\n" + signedBody + "--MIX--\n";
  // A signature around a mixed body covers all of it.
  std::string inner = "Content-Type: multipart/mixed; boundary=IN\n\n--IN\nContent-Type: text/plain\n\nfirst\n"
                      "--IN\nContent-Type: text/plain\n\nsecond\n--IN--\n";
  // Signs the complete inner multipart with its headers and boundaries, not its text parts one by
  // one.
  std::string around = SignedBody(inner, Sign(Canonical(inner)), "sha-256");
  // Signed, then encrypted.
  std::string signedThenEncrypted = EncryptedBody(Encrypt(WithCRLF(signedBody)));
  // The content sits inside the CMS data, so no boundary follows it and WithCRLF is used in place
  // of Canonical: the last line end is part of what is signed.
  std::string opaque = "Content-Type: application/pkcs7-mime; smime-type=signed-data; name=smime.p7m\n"
                       "Content-Transfer-Encoding: base64\n\n" +
                       Base64Lines(Sign(WithCRLF("Content-Type: text/plain\n\nopaque words\n"), "alice", "sha256",
                                        false));
  // The signature covers the base64 form of the encrypted layer, which is what stands in the
  // message. The boundary differs from the SIG used further in.
  std::string outerSigned = SignedBody(signedThenEncrypted, Sign(Canonical(signedThenEncrypted)), "sha-256", "OUT");
  struct Case {
    const char* name;
    std::string body;
    // A multipart/mixed around a signature adds a level, hence 2 for the signed part in mixed.
    // Encryption and an outer signature add none, so all three layers of the last row report level
    // 1.
    std::vector<Status> want;
    const char* shown;
  } cases[] = {
      {"signed top", signedBody, {{"signed", 1, 0, "alice@example.com"}}, "signed body"},
      {"signed part in mixed", mixed, {{"signed", 2, 0, "alice@example.com"}}, "signed body"},
      {"signed around mixed", around, {{"signed", 1, 0, "alice@example.com"}}, "second"},
      {"signed inside encrypted", signedThenEncrypted,
       {{"encrypted", 1, 0, "alice@example.com"}, {"signed", 1, 0, "alice@example.com"}}, "signed body"},
      {"opaque signed", opaque, {{"signed", 1, 0, "alice@example.com"}}, "opaque words"},
      {"signed inside encrypted inside signed", outerSigned,
       {{"encrypted", 1, 0, "alice@example.com"}, {"signed", 1, 0, "alice@example.com"}, {"signed", 1, 0, "alice@example.com"}},
       "signed body"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s = Show(Message(c.body), c.want.size());
    // Compares whole lists, so the two equal signed entries of the last row must both have been
    // reported.
    EXPECT_EQ(c.want, s.statuses);
    EXPECT_NE(std::string::npos, s.display.page.find(c.shown)) << s.display.page;
  }
}

TEST(MimeSMIME, EncryptedStatusTable) {
  TW_REQUIRE_SMIME_CERTS();
  // The encrypted text is a complete MIME entity with a header of its own, which the display
  // parses again after decryption.
  const std::string secret = WithCRLF("Content-Type: text/plain\n\nthe secret words\n");
  // Kept for the truncated row, which uses the same data without its last 40 bytes.
  std::string der = Encrypt(secret);
  struct Case {
    const char* name;
    std::string body;
    int32_t status;
    bool shown;
  } cases[] = {
      {"for us, AES-256", EncryptedBody(der), 0, true},
      {"for us, 3DES", EncryptedBody(Encrypt(secret, "alice", "-des3")), 0, true},
      {"for someone else", EncryptedBody(Encrypt(secret, "bob")), 1, false},
      {"truncated", EncryptedBody(der.substr(0, der.size() - 40)), 1057, false},
      {"garbage", EncryptedBody("garbage, not CMS"), 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Waits for one status in every row, as a failed decryption must be reported too.
    Shown s = Show(Message(c.body), 1);
    ASSERT_EQ(1u, s.statuses.size());
    EXPECT_EQ("encrypted", s.statuses[0].kind);
    EXPECT_EQ(1, s.statuses[0].level);
    // The truncated row accepts either 1057 or 1, while the other rows need their exact status.
    if (c.status == 1057)
      EXPECT_TRUE(s.statuses[0].status == 1057 || s.statuses[0].status == 1) << s.statuses[0].status;
    else
      EXPECT_EQ(c.status, s.statuses[0].status);
    // Checks both directions: where decryption does not succeed, the text must be absent from the
    // page.
    EXPECT_EQ(c.shown, s.display.page.find("the secret words") != std::string::npos) << s.display.page;
  }
}

// Ciphertext wrapped between parts of an attacker's page is not decrypted
// into that page.
TEST(MimeSMIME, EncryptedPartInsideMixedStaysOpaque) {
  TW_REQUIRE_SMIME_CERTS();
  std::string der = Encrypt(WithCRLF("Content-Type: text/plain\n\nthe secret words\n"));
  std::string body = "Content-Type: multipart/mixed; boundary=EF\n\n--EF\nContent-Type: text/html\n\n"
                     "<img src=\"http://attacker.invalid/?\n--EF\n" +
                     EncryptedBody(der) + "--EF\nContent-Type: text/html\n\n\">\n--EF--\n";
  // Neither a status nor the text may appear, although the data is encrypted for alice, whose
  // messages EncryptedStatusTable does read.
  Shown s = Show(Message(body), 0);
  EXPECT_TRUE(s.statuses.empty());
  EXPECT_EQ(std::string::npos, s.display.page.find("the secret words")) << s.display.page;
  bool listed = false;
  // The sink records "attachment " followed by the type, and that prefix has 11 characters, so a
  // match at 11 means the type itself and not a name or other text.
  for (const std::string& call : s.display.calls) listed = listed || call.find("application/pkcs7-mime") == 11;
  EXPECT_TRUE(listed);
}

TEST(MimeSMIME, NoRemoteContentBesideDecryptedText) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  ASSERT_TRUE(prefs);
  // Turns the blocking of remote images off, so that a missing image in the decrypted display
  // cannot be due to this preference.
  prefs->SetBoolPref("mailnews.message_display.disable_remote_image", PR_FALSE);
  const std::string html = "Content-Type: text/html\n\n<p>inside</p><img src=\"http://remote.invalid/i.png\">\n";
  Shown plain = Show(Message(html), 0);
  Shown decrypted = Show(Message(EncryptedBody(Encrypt(WithCRLF(html)))), 1);
  // Cleared after both displays and before the checks, so that later tests start from the default.
  prefs->ClearUserPref("mailnews.message_display.disable_remote_image");
  // The same HTML loads its image when sent in the clear.
  EXPECT_NE(std::string::npos, plain.display.page.find("src=\"http://remote.invalid/i.png\"")) << plain.display.page;
  // Shows that decryption worked; without this the missing image below would prove nothing.
  EXPECT_NE(std::string::npos, decrypted.display.page.find("inside")) << decrypted.display.page;
  EXPECT_EQ(std::string::npos, decrypted.display.page.find("src=\"http://remote.invalid/i.png\""))
      << decrypted.display.page;
}

TEST(MimeSMIME, FilterAndAttachmentDisplaysReportNothing) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  std::string msg = Message(SignedBody(part, Sign(Canonical(part)), "sha-256"));
  // Both specs ask for a display through the header= query, and the same signed message must then
  // stay silent.
  for (const char* spec : {"mailbox:///tmp/Inbox?number=7&header=filter", "mailbox:///tmp/Inbox?header=attach"}) {
    SCOPED_TRACE(spec);
    MailDisplaySetup setup;
    setup.spec = spec;
    Shown s = Show(msg, 0, setup);
    EXPECT_TRUE(s.statuses.empty());
  }
}

TEST(MimeSMIME, MaxWantedNestingHidesDeeperLayers) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  // Puts the signature at level 2, as the signed part in mixed has in NestingLevels.
  std::string mixed = "Content-Type: multipart/mixed; boundary=MIX\n\n--MIX\nContent-Type: text/plain\n\nx\n--MIX\n" +
                      SignedBody(part, Sign(Canonical(part)), "sha-256") + "--MIX--\n";
  // Show cannot be used here, because it makes its own sink with the default nesting.
  nsRefPtr<TestSMIMESink> sink = new TestSMIMESink();
  sink->maxNesting = 1;
  MailDisplaySetup setup;
  setup.securityInfo = static_cast<nsIMsgSMIMEHeaderSink*>(sink);
  DisplayThroughMailUrl(Message(mixed), setup);
  // No status is awaited, so there is no count to stop at. The loop makes 200 rounds, about 400 ms
  // if no event comes, to give an unwanted status time to arrive.
  for (int i = 0; i < 200; ++i)
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) PR_Sleep(PR_MillisecondsToInterval(2));
  EXPECT_TRUE(sink->calls.empty());
}

// The signed part is held in a part buffer, which spills to a private file
// past its memory size; the file is gone after the display.
TEST(MimeSMIME, LargeSignedPartVerifiesAndLeavesNoFile) {
  TW_REQUIRE_SMIME_CERTS();
  std::string part = "Content-Type: text/plain\n\n";
  for (int i = 0; i < 4000; ++i) part += "line " + std::to_string(i) + " of a long signed body\n";
  // The lines make about 127,000 bytes, above the 102,400 asked for here. A shorter part might
  // stay in memory, and the file checks would then test nothing.
  ASSERT_GT(part.size(), 2u * 51200);
  // Compared with the count at the end, so files that were already there do not matter.
  int before = SpillFiles();
  Shown s = Show(Message(SignedBody(part, Sign(Canonical(part)), "sha-256")), 1);
  // The extra parentheses keep the macro from splitting its argument at the commas inside the
  // braces.
  EXPECT_EQ((std::vector<Status>{{"signed", 1, 0, "alice@example.com"}}), s.statuses);
  // Counting starts at 0, so 3999 is the last line and its presence shows that the body came
  // through to its end.
  EXPECT_NE(std::string::npos, s.display.page.find("line 3999 of")) << s.display.page.size();
  // Decrypted bytes that spill go the same way, also when the envelope
  // breaks off after them.
  std::string der = Encrypt(WithCRLF(part));
  Shown e = Show(Message(EncryptedBody(der)), 1);
  EXPECT_NE(std::string::npos, e.display.page.find("line 3999 of"));
  // Without its last 64 bytes the envelope must give a failing status, and its spill file must
  // still go away.
  Shown cut = Show(Message(EncryptedBody(der.substr(0, der.size() - 64))), 1);
  ASSERT_EQ(1u, cut.statuses.size());
  EXPECT_NE(0, cut.statuses[0].status);
  EXPECT_EQ(before, SpillFiles());
}

TEST(MimeSMIME, MissingPartsAreNotVerified) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  MailDisplaySetup setup;
  // A value of 0 or more makes the URL answer as an IMAP URL in that state.
  setup.imapContentModified = 1;
  Shown s = Show(Message(SignedBody(part, Sign(Canonical(part)), "sha-256")), 1, setup);
  // The signature is a valid one, yet the result is a status other than 0 and no certificate.
  EXPECT_EQ((std::vector<Status>{{"signed", 1, 1039, "-"}}), s.statuses);
}

// Hostile shapes end with a status and a display.
TEST(MimeSMIME, BadInput) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string part = kSignedPart;
  const std::string good = Sign(Canonical(part));
  const int32_t kBadSig = Code(SEC_ERROR_PKCS7_BAD_SIGNATURE);
  const std::string head =
      "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256; boundary=S\n\n";
  // Has no signature part at all.
  std::string onePart = head + "--S\n" + part + "--S--\n";
  std::string threeParts = SignedBody(part, good, "sha-256");
  // The search from the end finds the closing boundary, so the new part goes in after the
  // signature. The signed part stays untouched, and its signature still holds.
  threeParts.insert(threeParts.rfind("--SIG--"), "--SIG\nContent-Type: text/plain\n\nthird part words\n");
  // The same two parts in reverse order, so the signature stands where the signed text is
  // expected.
  std::string sigFirst = head + "--S\nContent-Type: application/pkcs7-signature\nContent-Transfer-Encoding: base64\n\n" +
                         Base64Lines(good) + "--S\n" + part + "--S--\n";
  // 10,485,760 equal bytes, which become almost 14 million base64 characters in the message.
  std::string hugeSig = SignedBody(part, std::string(10 << 20, '\x30'), "sha-256");
  // Signatures nested 64 deep, each around the next.
  std::string nested = "Content-Type: text/plain\n\ninnermost words\n";
  // Every pass wraps the previous result, with a boundary from N0 to N63 so that each layer has
  // its own.
  for (int i = 0; i < 64; ++i) nested = SignedBody(nested, "junk", "sha-256", "N" + std::to_string(i));
  struct Case {
    const char* name;
    std::string body;
    // Zero means that the number of statuses is not checked, as in the row nested 64 deep.
    size_t statuses;
    // The status of the first entry after sorting. When it is not 0, no reported status may be 0
    // either, which also covers the row whose count is left open.
    int32_t first;
    const char* shown;
    const char* hidden;
  } cases[] = {
      {"one part", onePart, 1, kBadSig, "signed body", nullptr},
      {"three parts", threeParts, 1, 0, "signed body", "third part words"},
      {"signature first", sigFirst, 1, kBadSig, nullptr, nullptr},
      {"10 MB signature", hugeSig, 1, kBadSig, "signed body", nullptr},
      {"nested 64 deep", nested, 0, kBadSig, nullptr, nullptr},
  };
  int before = SpillFiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shown s = Show(Message(c.body), c.statuses);
    EXPECT_EQ(NS_OK, s.display.status);
    // The closing tag shows that the page was finished and not cut off at the bad input.
    EXPECT_NE(std::string::npos, s.display.page.find("</html>"));
    if (c.statuses) {
      ASSERT_EQ(c.statuses, s.statuses.size());
      EXPECT_EQ(c.first, s.statuses[0].status);
    }
    for (const Status& st : s.statuses) {
      // The row with three parts expects a good signature and is exempt from this check.
      if (c.first) {
        EXPECT_NE(0, st.status) << st;
      }
    }
    if (c.shown) {
      EXPECT_NE(std::string::npos, s.display.page.find(c.shown)) << s.display.page;
    }
    if (c.hidden) {
      EXPECT_EQ(std::string::npos, s.display.page.find(c.hidden)) << s.display.page;
    }
  }
  // Covers all rows together: none of them may leave a spill file behind.
  EXPECT_EQ(before, SpillFiles());
}

TEST(MimeSMIME, CryptoObjectsAndClassAccess) {
  struct Case {
    const char* headers;
    // Passed on to mime_crypto_object_p. The same multipart/signed header counts as a crypto
    // object with it and not without it, whereas the pkcs7-mime rows are crypto objects under
    // either value used here.
    bool clearsigned;
    bool crypto;
  } cases[] = {
      {"Content-Type: application/pkcs7-mime; smime-type=enveloped-data\n", false, true},
      {"Content-Type: application/x-pkcs7-mime\n", true, true},
      {"Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256\n", true, true},
      {"Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256\n", false, false},
      {"Content-Type: multipart/signed; protocol=\"application/pgp-signature\"; micalg=pgp-sha256\n", true, false},
      {"Content-Type: text/plain\n", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headers);
    MimeHeaders* h = MimeHeaders_new();
    MimeHeaders_parse_line(c.headers, int32_t(strlen(c.headers)), h);
    // The empty line ends the header block before the headers are examined.
    MimeHeaders_parse_line("\n", 1, h);
    EXPECT_EQ(c.crypto, mime_crypto_object_p(h, c.clearsigned));
    // Reached also after a failed check, because EXPECT_EQ does not leave the loop body.
    MimeHeaders_free(h);
  }
  nsCOMPtr<nsIMimeObjectClassAccess> access = new nsMimeObjectClassAccess();
  void* clazz = nullptr;
  ASSERT_EQ(NS_OK, access->GetMimeMultipartSignedClass(&clazz));
  // Classes are compared by address, so the accessor must return the one global class object and
  // not a copy.
  EXPECT_EQ(static_cast<void*>(&mimeMultipartSignedClass), clazz);
}

}  // namespace
