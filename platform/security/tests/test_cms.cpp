// CMS messages made here, checked by openssl the other way: a detached
// signature verifies over its content under SHA-256, an envelope opens
// with the recipient's key and names AES-256-CBC; and the certificate
// look-ups of the profile's database.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsICryptoHash.h"
#include "nsServiceManagerUtils.h"
#include "nsCMS.h"
#include "nsHeadlessPrompter.h"
#include "nsISecretDecoderRing.h"
#include "nsMemory.h"
#include "nsTestSMIME.h"

#include <cert.h>
#include <pk11pub.h>

namespace {

// Makes CMS messages through the NSS-backed components and checks them from the other side, mostly
// with the openssl command line. A message is filled by CreateSigned or CreateEncrypted, Encode
// then drives the encoder through Start, Update and Finish, and Collect gathers the DER, which
// goes to a file for openssl or straight into a decoder. Alice's certificate comes from the
// profile's database by nickname; others are read from PEM files. Each case first requires the
// test certificates. The cases share the profile's key database and the prompter, so one that sets
// a master password has to take it away again.
void Collect(void* aArg, const char* aBuf, unsigned long aLen) { static_cast<std::string*>(aArg)->append(aBuf, aLen); }

// Failures are only recorded, so the DER may be empty or partial and the caller has to judge it.
// Empty content skips the loop and calls no Update at all, which is how the detached signature is
// made: its message already holds the digest.
std::string Encode(nsICMSMessage* aMessage, const std::string& aContent) {
  nsCOMPtr<nsICMSEncoder> encoder = do_CreateInstance(NS_CMSENCODER_CONTRACTID);
  EXPECT_TRUE(encoder);
  std::string der;
  // The address of der comes back to Collect as aArg with each piece of output, so der has to live
  // until Finish has returned.
  EXPECT_EQ(NS_OK, encoder->Start(aMessage, Collect, &der));
  // In pieces, as the sender writes them.
  for (size_t i = 0; i < aContent.size(); i += 8192)
    EXPECT_EQ(NS_OK, encoder->Update(aContent.data() + i, int32_t(std::min<size_t>(8192, aContent.size() - i))));
  EXPECT_EQ(NS_OK, encoder->Finish());
  return der;
}

// Gives null both when the database service is absent and when the nickname is not found, so
// callers assert the result before using it.
nsCOMPtr<nsIX509Cert> Alice() {
  nsCOMPtr<nsIX509CertDB> db = do_GetService(NS_X509CERTDB_CONTRACTID);
  nsCOMPtr<nsIX509Cert> cert;
  if (db) db->FindCertByNickname(nsCString("alice"), getter_AddRefs(cert));
  return cert;
}

TEST(CMS, CertificateLookUps) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIX509CertDB> db = do_GetService(NS_X509CERTDB_CONTRACTID);
  ASSERT_TRUE(db);
  nsCOMPtr<nsIX509Cert> alice = Alice();
  ASSERT_TRUE(alice);
  nsCString email;
  alice->GetEmailAddress(email);
  EXPECT_EQ(std::string("alice@example.com"), email.get());
  // The two usages are asked one by one, since a certificate can be good for signing and still be
  // refused for encryption.
  for (uint32_t usage : {nsIX509CertDB::UsageEmailSigner, nsIX509CertDB::UsageEmailRecipient}) {
    // Starts at -1 so that a result that was never written cannot pass for 0, the value expected
    // of a valid certificate.
    int32_t result = -1;
    EXPECT_EQ(NS_OK, db->VerifyCertNow(alice, usage, &result));
    EXPECT_EQ(0, result) << usage;
  }
  nsCOMPtr<nsIX509Cert> byMail;
  EXPECT_EQ(NS_OK, db->FindCertByEmailAddress(nsCString("alice@example.com"), getter_AddRefs(byMail)));
  EXPECT_TRUE(byMail);
  nsCOMPtr<nsIX509Cert> none;
  // A miss is no error: the call returns NS_OK and a null certificate, so a caller has to test the
  // pointer and not just the code. The nickname look-up below keeps the same rule.
  EXPECT_EQ(NS_OK, db->FindCertByEmailAddress(nsCString("nobody-here@example.com"), getter_AddRefs(none)));
  EXPECT_FALSE(none);
  EXPECT_EQ(NS_OK, db->FindCertByNickname(nsCString("no such nickname"), getter_AddRefs(none)));
  EXPECT_FALSE(none);
}

TEST(CMS, DetachedSignatureVerifiesWithOpenssl) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIX509Cert> alice = Alice();
  ASSERT_TRUE(alice);
  std::string content;
  for (int i = 0; i < 3000; ++i) content += "signed line " + std::to_string(i) + "\r\n";
  nsCString digest;
  // The message is given only this digest, never the content itself, so hashing has to cover
  // exactly the bytes later written to ours.txt, CRLFs included.
  ASSERT_EQ(NS_OK, NS_ComputeHash(nsICryptoHash::SHA256, nsCString(content.data(), content.size()), digest));
  nsCOMPtr<nsICMSMessage> msg = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID);
  ASSERT_TRUE(msg);
  ASSERT_EQ(NS_OK, msg->CreateSigned(alice, alice, reinterpret_cast<const uint8_t*>(digest.data()),
                                     uint32_t(digest.size())));
  std::string der = Encode(msg, std::string());
  ASSERT_FALSE(der.empty());
  TW_SMIMEWriteFile(TW_SMIMEPath("ours.p7s"), der);
  TW_SMIMEWriteFile(TW_SMIMEPath("ours.txt"), content);
  // With -binary openssl takes the content byte for byte, without rewriting line ends. Success
  // needs both a matching signature and a chain that ends at ca.pem.
  EXPECT_TRUE(TW_SMIMERun("openssl cms -verify -binary -inform DER -in " + TW_SMIMEPath("ours.p7s") + " -content " +
                  TW_SMIMEPath("ours.txt") + " -CAfile " + TW_SMIMEPath("ca.pem") + " -out /dev/null"));
  std::string printed;
  ASSERT_TRUE(TW_SMIMERun("openssl cms -cmsout -print -inform DER -in " + TW_SMIMEPath("ours.p7s"), &printed));
  EXPECT_NE(std::string::npos, printed.find("sha256")) << printed;
  // The whole printout is searched, so sha1 may appear neither as a digest nor within a signature
  // algorithm's name.
  EXPECT_EQ(std::string::npos, printed.find("sha1")) << printed;
  EXPECT_NE(std::string::npos, printed.find("signingTime")) << printed;
  // The dotted number is matched because the name printed before it depends on openssl's own
  // table.
  EXPECT_NE(std::string::npos, printed.find("(1.2.840.113549.1.9.15)")) << printed;  // S/MIME capabilities
  EXPECT_NE(std::string::npos, printed.find("(1.2.840.113549.1.9.16.2.11)")) << printed;  // encryption key preference
  // A changed byte no longer verifies.
  content[5] ^= 1;
  // Byte 5 is the d of the first "signed"; flipping its lowest bit turns 0x64 into 0x65, an e. The
  // length stays the same and ours.p7s is untouched, so only the digest can give the change away.
  TW_SMIMEWriteFile(TW_SMIMEPath("ours.txt"), content);
  EXPECT_FALSE(TW_SMIMERun("openssl cms -verify -binary -inform DER -in " + TW_SMIMEPath("ours.p7s") + " -content " +
                   TW_SMIMEPath("ours.txt") + " -CAfile " + TW_SMIMEPath("ca.pem") + " -out /dev/null"));
}

TEST(CMS, EnvelopeOpensWithOpensslUnderAes256) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIX509Cert> alice = Alice();
  ASSERT_TRUE(alice);
  std::string content;
  // Comes to 88890 bytes: 5000 times 14 fixed characters plus 18890 digits. Encode therefore makes
  // 11 updates, ten of 8192 bytes and a last one of 6970, so the cipher has to carry its state
  // across pieces.
  for (int i = 0; i < 5000; ++i) content += "secret line " + std::to_string(i) + "\r\n";
  nsCOMPtr<nsICMSMessage> msg = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID);
  nsIX509Cert* recipients[] = {alice};
  ASSERT_EQ(NS_OK, msg->CreateEncrypted(recipients, 1));
  std::string der = Encode(msg, content);
  TW_SMIMEWriteFile(TW_SMIMEPath("ours.p7m"), der);
  std::string opened;
  EXPECT_TRUE(TW_SMIMERun("openssl cms -decrypt -binary -inform DER -in " + TW_SMIMEPath("ours.p7m") + " -recip " +
                      TW_SMIMEPath("alice.pem") + " -inkey " + TW_SMIMEPath("alice.key"),
                  &opened));
  // Compared inside EXPECT_TRUE so that a mismatch prints the size and not some 88 KB of text
  // twice.
  EXPECT_TRUE(opened == content) << opened.size();
  std::string printed;
  ASSERT_TRUE(TW_SMIMERun("openssl cms -cmsout -print -inform DER -in " + TW_SMIMEPath("ours.p7m"), &printed));
  EXPECT_NE(std::string::npos, printed.find("aes-256-cbc")) << printed;

  // And our decoder opens it too.
  nsCOMPtr<nsICMSDecoder> decoder = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
  std::string decoded;
  ASSERT_EQ(NS_OK, decoder->Start(Collect, &decoded));
  ASSERT_EQ(NS_OK, decoder->Update(der.data(), int32_t(der.size())));
  nsCOMPtr<nsICMSMessage> back;
  // The plaintext arrives through Collect, while the message object, which knows how the content
  // was protected, is handed out by Finish.
  ASSERT_EQ(NS_OK, decoder->Finish(getter_AddRefs(back)));
  PRBool encrypted = PR_FALSE;
  back->ContentIsEncrypted(&encrypted);
  EXPECT_TRUE(encrypted);
  EXPECT_TRUE(decoded == content);
}

TEST(CMS, MisuseIsRefused) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsICMSMessage> msg = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, msg->CreateEncrypted(nullptr, 0));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, msg->CreateSigned(nullptr, nullptr, nullptr, 0));
  nsCOMPtr<nsICMSEncoder> encoder = do_CreateInstance(NS_CMSENCODER_CONTRACTID);
  // Update and Finish before Start have to fail with a code of their own rather than touch an
  // encoder that does not exist yet.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, encoder->Update("x", 1));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, encoder->Finish());
  // Both Create calls above were refused, so msg is still neither signed nor encrypted and there
  // is nothing to encode.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, encoder->Start(msg, Collect, nullptr));
  nsCOMPtr<nsICMSDecoder> decoder = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
  std::string out;
  ASSERT_EQ(NS_OK, decoder->Start(Collect, &out));
  // The result is not checked here, because the end of the input is only known at Finish; that is
  // where the failure has to show, with no message handed out.
  decoder->Update("\x30\x03\x02\x01", 4);  // cut short
  nsCOMPtr<nsICMSMessage> none;
  EXPECT_NE(NS_OK, decoder->Finish(getter_AddRefs(none)));
  EXPECT_FALSE(none);
}

// Reads a certificate without going through the profile's database. The decoded reference is given
// back once the wrapper is made, so the wrapper has to hold one of its own. Null means the file's
// content was no certificate.
nsCOMPtr<nsIX509Cert> FromFile(const std::string& aName) {
  std::string pem = TW_SMIMEReadFile(TW_SMIMEPath(aName));
  CERTCertificate* c = CERT_DecodeCertFromPackage(pem.data(), int(pem.size()));
  if (!c) return nullptr;
  nsCOMPtr<nsIX509Cert> cert = new nsX509Cert(c);
  CERT_DestroyCertificate(c);
  return cert;
}

// The caller of GetEmailAddresses owns the array and each string in it, so every entry is freed
// after conversion and the array last.
std::vector<std::string> Addresses(nsIX509Cert* aCert, uint32_t* aCount) {
  PRUnichar** list = nullptr;
  EXPECT_EQ(NS_OK, aCert->GetEmailAddresses(aCount, &list));
  std::vector<std::string> out;
  for (uint32_t i = 0; i < *aCount; ++i) {
    out.push_back(NS_ConvertUTF16toUTF8(nsDependentString(list[i])).get());
    NS_Free(list[i]);
  }
  NS_Free(list);
  return out;
}

// With a master password on the key database, opening an envelope asks for
// it through the prompter: a cancel leaves the content closed, the right
// password opens it.
TEST(CMS, DecryptionAsksTheMasterPassword) {
  TW_REQUIRE_SMIME_CERTS();
  const std::string plain = "Content-Type: text/plain\r\n\r\nfor alice only\r\n";
  TW_SMIMEWriteFile(TW_SMIMEPath("plain.txt"), plain);
  ASSERT_TRUE(TW_SMIMERun("openssl cms -encrypt -aes256 -binary -outform DER -in " + TW_SMIMEPath("plain.txt") +
                          " -out " + TW_SMIMEPath("theirs.p7m") + " " + TW_SMIMEPath("alice.pem")));
  const std::string der = TW_SMIMEReadFile(TW_SMIMEPath("theirs.p7m"));
  // Each try uses a new decoder and clears the content first, so nothing is left over from an
  // earlier one. Finish runs even after a failed Update, and true needs both to succeed and the
  // content to match plain in full.
  auto open = [&](std::string* aContent) {
    nsCOMPtr<nsICMSDecoder> decoder = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
    aContent->clear();
    if (NS_FAILED(decoder->Start(Collect, aContent))) return false;
    nsresult rv = decoder->Update(der.data(), int32_t(der.size()));
    nsCOMPtr<nsICMSMessage> msg;
    nsresult finished = decoder->Finish(getter_AddRefs(msg));
    return NS_SUCCEEDED(rv) && NS_SUCCEEDED(finished) && *aContent == plain;
  };
  nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
  ASSERT_TRUE(sdr);
  nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
  p->Reset();
  // One answer is enough, since with no password set yet ChangePassword asks only for the new one.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  ASSERT_EQ(NS_OK, sdr->ChangePassword());
  // Without the logout the key would stay unlocked and the envelope would open with no prompt.
  ASSERT_EQ(NS_OK, sdr->Logout());
  // Drops the record of the password change, so that the counts below hold only the prompts from
  // opening.
  p->TakeLog();

  std::string content;
  // No answer is queued, which the prompter treats as a cancel. The single record checked below
  // shows that a cancel is not asked again.
  EXPECT_FALSE(open(&content)) << "cancelled: nothing opens";
  EXPECT_EQ(std::string::npos, content.find("for alice only"));
  EXPECT_EQ(1u, p->TakeLog().size());
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  EXPECT_TRUE(open(&content)) << content;
  std::vector<nsPromptRecord> log = p->TakeLog();
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ("promptPassword", log[0].kind);

  // Back to no password for the other cases.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u""));
  ASSERT_EQ(NS_OK, sdr->Logout());
  ASSERT_EQ(NS_OK, sdr->ChangePassword());
  EXPECT_EQ(0u, p->PendingAnswers());
  p->Reset();
}

TEST(CMS, CertificateAddressesAndValidityDays) {
  TW_REQUIRE_SMIME_CERTS();
  struct Case {
    const char* file;
    std::vector<std::string> addresses;
  } cases[] = {
      {"alice.pem", {"alice@example.com"}},
      {"bob.pem", {"bob@example.com"}},
      {"nobody.pem", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    nsCOMPtr<nsIX509Cert> cert = FromFile(c.file);
    ASSERT_TRUE(cert);
    // Starts at 99 so that nobody.pem, which has no address, passes only if the call itself writes
    // 0.
    uint32_t count = 99;
    EXPECT_EQ(c.addresses, Addresses(cert, &count));
    EXPECT_EQ(c.addresses.size(), count);
  }
  nsCOMPtr<nsIX509Cert> alice = FromFile("alice.pem");
  uint32_t count = 0;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, alice->GetEmailAddresses(&count, nullptr));

  // Short dates of the local zone: under UTC and the C locale, as the
  // expired certificate was issued (2020-01-01 to 2020-02-01).
  const char* oldTZ = getenv("TZ");
  // Copied because setenv may invalidate the string getenv returned; afterwards oldTZ is only
  // tested for null, to tell an unset TZ from an empty one.
  std::string saved = oldTZ ? oldTZ : "";
  setenv("TZ", "UTC", 1);
  tzset();
  nsCOMPtr<nsIX509Cert> expired = FromFile("expired.pem");
  ASSERT_TRUE(expired);
  nsString from, to;
  EXPECT_EQ(NS_OK, expired->GetValidityDays(from, to));
  // The month comes first, so 02/01/20 below is 1 February.
  EXPECT_EQ(std::string("01/01/20"), NS_ConvertUTF16toUTF8(from).get());
  EXPECT_EQ(std::string("02/01/20"), NS_ConvertUTF16toUTF8(to).get());
  if (oldTZ)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
}

// The recipient whose key opened an envelope: alice, also when bob (whose
// key is not here) comes first; none for an envelope nobody here can open.
TEST(CMS, EncryptionCertIsTheRecipientWhoseKeyOpenedIt) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIX509Cert> alice = Alice(), bob = FromFile("bob.pem");
  ASSERT_TRUE(alice && bob);
  struct Case {
    const char* label;
    // Plain pointers that own nothing; alice and bob above keep the certificates alive for the
    // whole loop.
    std::vector<nsIX509Cert*> recipients;
    bool opens;
  } cases[] = {{"bob then alice", {bob, alice}, true}, {"bob alone", {bob}, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    nsCOMPtr<nsICMSMessage> msg = do_CreateInstance(NS_CMSMESSAGE_CONTRACTID);
    ASSERT_EQ(NS_OK, msg->CreateEncrypted(c.recipients.data(), uint32_t(c.recipients.size())));
    std::string der = Encode(msg, "Content-Type: text/plain\r\n\r\nhello\r\n");
    nsCOMPtr<nsICMSDecoder> decoder = do_CreateInstance(NS_CMSDECODER_CONTRACTID);
    std::string decoded;
    ASSERT_EQ(NS_OK, decoder->Start(Collect, &decoded));
    decoder->Update(der.data(), int32_t(der.size()));
    nsCOMPtr<nsICMSMessage> back;
    nsresult rv = decoder->Finish(getter_AddRefs(back));
    if (!c.opens) {
      // An envelope that stays shut may show as a failed Finish or as a success with no content;
      // either is accepted. If a message does come out, it has to name no opener.
      EXPECT_TRUE(NS_FAILED(rv) || decoded.empty());
      if (back) {
        nsCOMPtr<nsIX509Cert> none;
        EXPECT_EQ(NS_OK, back->GetEncryptionCert(getter_AddRefs(none)));
        EXPECT_FALSE(none);
      }
      continue;
    }
    ASSERT_EQ(NS_OK, rv);
    nsCOMPtr<nsIX509Cert> opener;
    ASSERT_EQ(NS_OK, back->GetEncryptionCert(getter_AddRefs(opener)));
    ASSERT_TRUE(opener);
    // Compares the encoded certificates, not the pointers, as the opener may be another object for
    // the same certificate.
    EXPECT_TRUE(CERT_CompareCerts(opener->GetCert(), alice->GetCert()));
  }
}

TEST(CMS, SavedSMimeProfileKeepsTheCertificateForItsAddress) {
  TW_REQUIRE_SMIME_CERTS();
  nsCOMPtr<nsIX509Cert> alice = Alice();
  ASSERT_TRUE(alice);
  // Saving the profile belongs to a second interface of the same certificate object, so it is
  // reached by a query.
  nsCOMPtr<nsISMimeCert> smime = do_QueryInterface(alice);
  ASSERT_TRUE(smime);
  EXPECT_EQ(NS_OK, smime->SaveSMimeProfile());
  // Her certificate is still the one found for her address.
  nsCOMPtr<nsIX509CertDB> db = do_GetService(NS_X509CERTDB_CONTRACTID);
  nsCOMPtr<nsIX509Cert> byMail;
  ASSERT_EQ(NS_OK, db->FindCertByEmailAddress(nsCString("alice@example.com"), getter_AddRefs(byMail)));
  ASSERT_TRUE(byMail);
  EXPECT_TRUE(CERT_CompareCerts(byMail->GetCert(), alice->GetCert()));
}

}  // namespace
