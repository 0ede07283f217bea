// Outgoing messages signed and encrypted as the sender writes them, checked
// by openssl the other way: the signature verifies over the stored body
// (its ">From " escapes included), the envelope opens with the recipient's
// key, and SHA-256 and AES-256-CBC are what is used.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "SmtpTestUtils.h"
#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsICMSMessage.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeSecure.h"
#include "nsIMsgSendReport.h"
#include "nsIOutputStream.h"
#include "nsISmtpService.h"
#include "nsMemory.h"
#include "nsMimeCodecModule.h"
#include "nsTestSMIME.h"

namespace {

// Keeps in memory what the compose object writes. It is reference counted with a private
// destructor, so it has to be created with new and held by nsRefPtr, and the tests read data while
// they still hold it.
class StringStream final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    // A block that would pass the limit is refused whole, so data stays at or below it. A shorter
    // block may still fit afterwards, so this stream alone doesn't make every later write fail; in
    // the two-thread test the compose object has to see to that.
    if (data.size() + aCount > limit) return NS_ERROR_FAILURE;
    data.append(aBuf, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* a) override {
    *a = PR_FALSE;
    return NS_OK;
  }
  std::string data;
  size_t limit = SIZE_MAX;  // a full disk past it

 private:
  ~StringStream() = default;
};
NS_IMPL_ISUPPORTS(StringStream, nsIOutputStream)

class CertIdentity final : public smtptest::StubIdentity {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetUnicharAttribute(const char* aName, nsAString& aValue) override {
    // The nested conditional works on C strings so that its branches have one type. Any other
    // attribute name reads as empty with NS_OK, the same answer as for a certificate that a test
    // leaves unset.
    aValue = NS_ConvertUTF8toUTF16(!strcmp(aName, "signing_cert_name")      ? signing.c_str()
                                   : !strcmp(aName, "encryption_cert_name") ? encryption.c_str()
                                                                            : "");
    return NS_OK;
  }
  NS_IMETHOD GetIntAttribute(const char*, int32_t* aValue) override {
    *aValue = 0;
    return NS_ERROR_FAILURE;
  }
  NS_IMETHOD GetBoolAttribute(const char*, PRBool* aValue) override {
    *aValue = PR_FALSE;
    return NS_ERROR_FAILURE;
  }
  std::string signing, encryption;

 private:
  ~CertIdentity() = default;
};
NS_IMPL_ISUPPORTS(CertIdentity, nsIMsgIdentity)

class RecordingReport final : public nsIMsgSendErrorReport {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDeliveryMode(PRInt32*) override { return NS_OK; }
  NS_IMETHOD SetDeliveryMode(PRInt32) override { return NS_OK; }
  NS_IMETHOD GetCurrentProcess(PRInt32*) override { return NS_OK; }
  NS_IMETHOD SetCurrentProcess(PRInt32) override { return NS_OK; }
  NS_IMETHOD Reset() override { return NS_OK; }
  NS_IMETHOD SetProceeded(PRInt32, PRBool) override { return NS_OK; }
  NS_IMETHOD SetError(PRInt32, nsresult, PRBool) override { return NS_OK; }
  // Keeps the texts in the order they come, whatever the stage they are for. Error codes passed to
  // SetError are dropped, so the tests judge a report by its messages.
  NS_IMETHOD SetMessage(PRInt32, const nsAString& aText, PRBool) override {
    messages.push_back(NS_ConvertUTF16toUTF8(aText).get());
    return NS_OK;
  }
  NS_IMETHOD GetProcessReport(PRInt32, nsIMsgSendStageReport**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DisplayReport(nsIPrompt*, PRBool, PRBool, nsresult*) override { return NS_OK; }
  std::vector<std::string> messages;

 private:
  ~RecordingReport() = default;
};
NS_IMPL_ISUPPORTS(RecordingReport, nsIMsgSendErrorReport)

std::string Unbase64(const std::string& aText) {
  // The encoded text comes in lines; they are joined first so that the decoder gets one unbroken
  // run.
  std::string compact;
  for (char c : aText)
    if (c != '\r' && c != '\n') compact += c;
  nsCString out;
  NS_Base64Decode(nsCString(compact.data(), compact.size()), out);
  return std::string(out.data(), out.size());
}

// Both results start as failures, so a run that stops early can't pass for a good one: when begin
// fails, no block is written and finish keeps NS_ERROR_FAILURE.
struct Composed {
  nsresult begin = NS_ERROR_FAILURE;
  nsresult finish = NS_ERROR_FAILURE;
  std::string output;
  std::vector<std::string> messages;
};

// Writes aBody through a compose-secure object in blocks of aBlock bytes.
Composed Compose(bool aSign, bool aEncrypt, const std::string& aRecipients, const std::string& aBody,
            const std::string& aSigningCert = "alice", const std::string& aEncryptionCert = "alice",
            size_t aBlock = 7) {
  EXPECT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  EXPECT_EQ(NS_OK, NS_RegisterComposeModule());
  Composed r;
  nsCOMPtr<nsIMsgComposeSecure> secure = do_CreateInstance(NS_MSGCOMPOSESECURE_CONTRACTID);
  nsCOMPtr<nsIMsgSMIMEComposeFields> smime = do_CreateInstance(NS_MSGSMIMECOMPFIELDS_CONTRACTID);
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
  EXPECT_TRUE(secure && smime && fields);
  if (!secure || !smime || !fields) return r;
  smime->SetSignMessage(aSign);
  smime->SetRequireEncryptMessage(aEncrypt);
  // The wish to sign or encrypt travels inside the fields, as the compose object isn't handed
  // smime itself. It has to be in place before the calls below that take fields.
  fields->SetSecurityInfo(smime);
  nsRefPtr<CertIdentity> identity = new CertIdentity();
  identity->signing = aSigningCert;
  identity->encryption = aEncryptionCert;
  PRBool needed = PR_FALSE;
  EXPECT_EQ(NS_OK, secure->RequiresCryptoEncapsulation(identity, fields, &needed));
  EXPECT_EQ(aSign || aEncrypt, bool(needed));
  nsRefPtr<StringStream> stream = new StringStream();
  nsRefPtr<RecordingReport> report = new RecordingReport();
  r.begin = secure->BeginCryptoEncapsulation(stream, aRecipients.c_str(), fields, identity, report, PR_FALSE);
  if (NS_SUCCEEDED(r.begin)) {
    // The last block may be shorter: with the default size the 96 bytes of kBody go out as 13
    // blocks of 7 and one of 5.
    for (size_t i = 0; i < aBody.size(); i += aBlock)
      EXPECT_EQ(0, secure->MimeCryptoWriteBlock(aBody.data() + i, int32_t(std::min(aBlock, aBody.size() - i))));
    r.finish = secure->FinishCryptoEncapsulation(PR_FALSE, report);
  }
  // Read after Finish, because a signature over the whole body can't be written before the last
  // block is in.
  r.output = stream->data;
  r.messages = report->messages;
  return r;
}

// "From " occurs three times: twice at the start of a line, where storing puts a ">" before it,
// and once in mid-line, where it must stay as it is. The text has its own Content-Type because it
// becomes a complete MIME part inside the signed or encrypted message.
const std::string kBody =
    "Content-Type: text/plain; charset=UTF-8\r\n\r\nFrom the start\r\nnot From here\r\nFrom the middle\r\nend\r\n";
const std::string kEscaped =
    "Content-Type: text/plain; charset=UTF-8\r\n\r\n>From the start\r\nnot From here\r\n>From the middle\r\nend\r\n";

// The signed content and the signature of a multipart/signed text.
bool SplitSigned(const std::string& aText, std::string* aContent, std::string* aSignature) {
  size_t b = aText.find("boundary=\"");
  if (b == std::string::npos) return false;
  size_t e = aText.find('"', b + 10);
  std::string boundary = aText.substr(b + 10, e - b - 10);
  EXPECT_EQ(38u, boundary.size()) << boundary;
  EXPECT_EQ(0u, boundary.find("------------ms")) << boundary;
  std::string open = "--" + boundary + "\r\n";
  size_t start = aText.find(open);
  // By the MIME rules the CR LF before a delimiter belongs to the delimiter. It is kept out of the
  // content, as those two bytes would make the signature fail.
  size_t mid = aText.find("\r\n--" + boundary + "\r\n", start);
  // The 4 passes "\r\n--", and the boundary's length then leads to the end of the delimiter. The
  // next empty line closes the signature part's own headers, and the base64 starts after it.
  size_t sigStart = aText.find("\r\n\r\n", mid + 4 + boundary.size()) + 4;
  size_t end = aText.find("\r\n--" + boundary + "--\r\n", sigStart);
  if (start == std::string::npos || mid == std::string::npos || end == std::string::npos) return false;
  *aContent = aText.substr(start + open.size(), mid - start - open.size());
  *aSignature = Unbase64(aText.substr(sigStart, end - sigStart));
  return true;
}

// The first command fills aPrinted for the caller's look at the algorithms; the result rests on
// the second alone. The file names are fixed, so each call overwrites the files of the one before.
bool VerifiesWithOpenssl(const std::string& aContent, const std::string& aSignature, std::string* aPrinted) {
  TW_SMIMEWriteFile(TW_SMIMEPath("signed.txt"), aContent);
  TW_SMIMEWriteFile(TW_SMIMEPath("signed.p7s"), aSignature);
  TW_SMIMERun("openssl cms -cmsout -print -inform DER -in " + TW_SMIMEPath("signed.p7s"), aPrinted);
  // The signature is detached, so the content is given apart. -binary keeps openssl from changing
  // line ends before it hashes, and -CAfile has the signer's certificate checked against the test
  // CA as well.
  return TW_SMIMERun("openssl cms -verify -binary -inform DER -in " + TW_SMIMEPath("signed.p7s") + " -content " +
               TW_SMIMEPath("signed.txt") + " -CAfile " + TW_SMIMEPath("ca.pem") + " -out /dev/null");
}

// What openssl opens with alice's key from an envelope in base64.
bool OpensForAlice(const std::string& aBase64, const std::string& aFile, std::string* aOpened) {
  // Each test passes its own aFile. -recip picks alice's entry among the envelope's recipients,
  // and the key has to belong to that certificate.
  TW_SMIMEWriteFile(TW_SMIMEPath(aFile), Unbase64(aBase64));
  return TW_SMIMERun("openssl cms -decrypt -binary -inform DER -in " + TW_SMIMEPath(aFile) + " -recip " +
                         TW_SMIMEPath("alice.pem") + " -inkey " + TW_SMIMEPath("alice.key"),
                     aOpened);
}

// A body made from kBody as it is stored: its two "From " lines escaped.
std::string Escaped(std::string aBody) {
  // Both lines must be in aBody: without one of them find returns npos and replace throws
  // std::out_of_range.
  aBody.replace(aBody.find("From the start"), 0, ">");
  aBody.replace(aBody.find("From the middle"), 0, ">");
  return aBody;
}

TEST(ComposeSecure, SignedMessageVerifiesWithOpenssl) {
  TW_REQUIRE_SMIME_CERTS();
  // Blocks of 1, 3 and 7 bytes cut "From " and the line ends anywhere.
  for (size_t block : {size_t(1), size_t(3), size_t(7), size_t(8192)}) {
    SCOPED_TRACE(block);
    Composed r = Compose(true, false, "bob@example.com", kBody, "alice", "alice", block);
    ASSERT_EQ(NS_OK, r.begin);
    ASSERT_EQ(NS_OK, r.finish);
    EXPECT_EQ(0u, r.output.find("Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                                "micalg=sha-256; boundary=\"------------ms"))
        << r.output;
    EXPECT_NE(std::string::npos, r.output.find("This is a cryptographically signed message in MIME format.\r\n"));
    std::string content, signature, printed;
    ASSERT_TRUE(SplitSigned(r.output, &content, &signature)) << r.output;
    // What is signed is the escaped text. A signature made before the ">" went in would fail over
    // the stored bytes.
    EXPECT_EQ(kEscaped, content);
    EXPECT_TRUE(VerifiesWithOpenssl(content, signature, &printed));
    EXPECT_NE(std::string::npos, printed.find("sha256"));
    // The print covers the whole signature structure, so a SHA-1 named anywhere in it fails this,
    // not just one used as the message digest.
    EXPECT_EQ(std::string::npos, printed.find("sha1"));
    EXPECT_TRUE(r.messages.empty());
  }
}

TEST(ComposeSecure, EncryptedMessageOpensWithOpenssl) {
  TW_REQUIRE_SMIME_CERTS();
  std::string body = kBody;
  // Adds about 49,000 bytes, so the envelope is built from many writes of 1000 bytes and not from
  // a single one.
  for (int i = 0; i < 2000; ++i) body += "line " + std::to_string(i) + " of the secret\r\n";
  Composed r = Compose(false, true, "Alice <alice@example.com>", body, "", "alice", 1000);
  ASSERT_EQ(NS_OK, r.begin);
  ASSERT_EQ(NS_OK, r.finish);
  const std::string head =
      "Content-Type: application/pkcs7-mime; name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
      "Content-Disposition: attachment; filename=\"smime.p7m\"\r\nContent-Description: S/MIME Encrypted "
      "Message\r\n\r\n";
  ASSERT_EQ(0u, r.output.find(head));
  std::string opened, printed;
  EXPECT_TRUE(OpensForAlice(r.output.substr(head.size()), "ours.p7m", &opened));
  EXPECT_TRUE(opened == Escaped(body)) << opened.substr(0, 200);
  ASSERT_TRUE(TW_SMIMERun("openssl cms -cmsout -print -inform DER -in " + TW_SMIMEPath("ours.p7m"), &printed));
  EXPECT_NE(std::string::npos, printed.find("aes-256-cbc")) << printed;
}

TEST(ComposeSecure, SignedThenEncryptedOpensAndVerifies) {
  TW_REQUIRE_SMIME_CERTS();
  Composed r = Compose(true, true, "alice@example.com", kBody);
  ASSERT_EQ(NS_OK, r.begin);
  ASSERT_EQ(NS_OK, r.finish);
  size_t body = r.output.find("\r\n\r\n") + 4;
  std::string inner;
  ASSERT_TRUE(OpensForAlice(r.output.substr(body), "both.p7m", &inner));
  EXPECT_EQ(0u, inner.find("Content-Type: multipart/signed;")) << inner;
  // The notice stands in a message that is signed alone but is left out here, where the multipart
  // lies inside the envelope.
  EXPECT_EQ(std::string::npos, inner.find("This is a cryptographically signed message")) << inner;
  std::string content, signature, printed;
  ASSERT_TRUE(SplitSigned(inner, &content, &signature)) << inner;
  EXPECT_EQ(kEscaped, content);
  EXPECT_TRUE(VerifiesWithOpenssl(content, signature, &printed));
}

// Two messages encrypted at once, each on a thread of its own, one into a
// file that fills up part-way: that one fails from then on and says it
// could not be encrypted; the other never sees its failure, is written
// whole and opens.
TEST(ComposeSecure, TwoMessagesOnTwoThreadsKeepTheirOwnFailures) {
  TW_REQUIRE_SMIME_CERTS();
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterComposeModule());
  std::string body = kBody;
  for (int i = 0; i < 6000; ++i) body += "line " + std::to_string(i) + " of the secret\r\n";
  // Each message has its own compose object, stream, report and results, so the two writers share
  // just body, which they read and don't change. If one message's failure reached the other, it
  // would have to come through state that the compose objects share.
  struct Message {
    nsCOMPtr<nsIMsgComposeSecure> secure;
    nsRefPtr<StringStream> stream = new StringStream();
    nsRefPtr<RecordingReport> report = new RecordingReport();
    std::vector<int32_t> results;
    nsresult finish = NS_OK;
  } failing, good;
  // The body has close to 149,000 bytes and grows by a third in base64, so the limit is reached
  // after roughly 30 of its 149 blocks, long before the end.
  failing.stream->limit = 40000;
  for (Message* m : {&failing, &good}) {
    m->secure = do_CreateInstance(NS_MSGCOMPOSESECURE_CONTRACTID);
    nsCOMPtr<nsIMsgSMIMEComposeFields> smime = do_CreateInstance(NS_MSGSMIMECOMPFIELDS_CONTRACTID);
    nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    ASSERT_TRUE(m->secure && smime && fields);
    smime->SetRequireEncryptMessage(PR_TRUE);
    fields->SetSecurityInfo(smime);
    nsRefPtr<CertIdentity> identity = new CertIdentity();
    identity->encryption = "alice";
    // Begin runs for both messages before a thread starts. A failing ASSERT returns from the test,
    // and leaving with a std::thread not yet joined would end the process.
    ASSERT_EQ(NS_OK, m->secure->BeginCryptoEncapsulation(m->stream, "alice@example.com", fields, identity, m->report,
                                                         PR_FALSE));
  }
  auto write = [&](Message* m) {
    // The results are stored and judged later on the main thread. Writing goes on after a failure,
    // so that the test can see what the following blocks return.
    for (size_t i = 0; i < body.size(); i += 1000)
      m->results.push_back(m->secure->MimeCryptoWriteBlock(body.data() + i, int32_t(std::min<size_t>(1000, body.size() - i))));
  };
  std::thread a(write, &failing);
  std::thread b(write, &good);
  a.join();
  b.join();
  for (Message* m : {&failing, &good}) m->finish = m->secure->FinishCryptoEncapsulation(PR_FALSE, m->report);

  for (int32_t r : good.results) ASSERT_EQ(0, r);
  EXPECT_EQ(NS_OK, good.finish);
  EXPECT_TRUE(good.report->messages.empty());
  std::string opened;
  EXPECT_TRUE(OpensForAlice(good.stream->data.substr(good.stream->data.find("\r\n\r\n") + 4), "good.p7m", &opened));
  EXPECT_TRUE(opened == Escaped(body)) << opened.size();

  // Finds the block at which the failure first showed. There has to be one, and each block from
  // there on must fail too.
  size_t first = 0;
  while (first < failing.results.size() && failing.results[first] == 0) ++first;
  ASSERT_LT(first, failing.results.size()) << "the full file went unnoticed";
  for (size_t i = first; i < failing.results.size(); ++i) EXPECT_LT(failing.results[i], 0) << i;
  EXPECT_TRUE(NS_FAILED(failing.finish));
  // Many blocks failed, yet the report gets a single message.
  ASSERT_EQ(1u, failing.report->messages.size());
  EXPECT_EQ("The message could not be encrypted.", failing.report->messages[0]);
  EXPECT_LE(failing.stream->data.size(), 40000u);
}

TEST(ComposeSecure, MissingCertificatesStopBeforeAnythingIsWritten) {
  TW_REQUIRE_SMIME_CERTS();
  // Each row breaks one thing and keeps the rest in order. In the third alice has a certificate as
  // recipient, so the missing one is the sender's own; in the last alice is found, so the report
  // has to name carol.
  struct Case {
    const char* name;
    bool sign, encrypt;
    const char* recipients;
    const char* signing;
    const char* encryption;
    const char* text;  // in the report
  } cases[] = {
      {"no signing certificate", true, false, "bob@example.com", "", "alice", "no valid signing certificate"},
      {"signing certificate unknown", true, false, "bob@example.com", "nobody", "alice",
       "no valid signing certificate"},
      {"no encryption certificate", false, true, "alice@example.com", "alice", "", "no valid encryption certificate"},
      {"recipient without certificate", false, true, "alice@example.com, carol@example.com", "alice", "alice",
       "carol@example.com"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Composed r = Compose(c.sign, c.encrypt, c.recipients, kBody, c.signing, c.encryption);
    EXPECT_EQ(NS_ERROR_FAILURE, r.begin);
    // The certificates must be checked before the first header goes out, or a refused message
    // would leave its beginning in the stream.
    EXPECT_TRUE(r.output.empty()) << r.output;
    ASSERT_EQ(1u, r.messages.size());
    EXPECT_NE(std::string::npos, r.messages[0].find(c.text)) << r.messages[0];
  }
}

TEST(ComposeSecure, AddressesWithoutCertificate) {
  TW_REQUIRE_SMIME_CERTS();
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterComposeModule());
  nsCOMPtr<nsISMimeJSHelper> helper = do_CreateInstance(NS_SMIMEJSHELPER_CONTRACTID);
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
  ASSERT_TRUE(helper && fields);
  fields->SetTo(NS_ConvertUTF8toUTF16("Alice <ALICE@example.com>, Carol <carol@example.com>"));
  fields->SetCc(NS_ConvertUTF8toUTF16("dave@example.com, carol@example.com"));
  uint32_t count = 99;
  PRUnichar** addresses = nullptr;
  ASSERT_EQ(NS_OK, helper->GetNoCertAddresses(fields, &count, &addresses));
  std::vector<std::string> got;
  for (uint32_t i = 0; i < count; ++i) {
    got.push_back(NS_ConvertUTF16toUTF8(nsDependentString(addresses[i])).get());
    // The caller owns every string as well as the array that holds them, so both are freed.
    NS_Free(addresses[i]);
  }
  NS_Free(addresses);
  EXPECT_EQ((std::vector<std::string>{"carol@example.com", "dave@example.com"}), got);
  EXPECT_EQ(NS_ERROR_NULL_POINTER, helper->GetNoCertAddresses(fields, nullptr, &addresses));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, helper->GetNoCertAddresses(nullptr, &count, &addresses));
}

TEST(ComposeSecure, RecipientCertificateInfo) {
  TW_REQUIRE_SMIME_CERTS();
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterComposeModule());
  nsCOMPtr<nsISMimeJSHelper> helper = do_CreateInstance(NS_SMIMEJSHELPER_CONTRACTID);
  ASSERT_TRUE(helper);
  // What is expected for one address: days means that both validity dates are there, cert that a
  // certificate is. verification is 0 for carol too, who has none, so 0 alone doesn't say that a
  // certificate was found.
  struct Row {
    std::string address;
    int32_t verification;
    bool days, cert;
  };
  // Encryption is possible when each address has a certificate, and not for an empty list. In the
  // second case alice, in both To and Cc, fills one row, and carol makes the answer false.
  struct Case {
    const char* to;
    const char* cc;
    std::vector<Row> rows;
    bool canEncrypt;
  } cases[] = {
      {"Alice <ALICE@example.com>", "", {{"ALICE@example.com", 0, true, true}}, true},
      {"Alice <alice@example.com>, carol@example.com",
       "alice@example.com",
       {{"alice@example.com", 0, true, true}, {"carol@example.com", 0, false, false}},
       false},
      {"", "", {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.to);
    nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID);
    ASSERT_TRUE(fields);
    fields->SetTo(NS_ConvertUTF8toUTF16(c.to));
    fields->SetCc(NS_ConvertUTF8toUTF16(c.cc));
    uint32_t count = 99;
    PRUnichar **addresses = nullptr, **from = nullptr, **to = nullptr;
    int32_t* verification = nullptr;
    nsIX509Cert** certs = nullptr;
    // Starts as the opposite of the expected value, so a call that doesn't set it is caught.
    PRBool canEncrypt = !c.canEncrypt;
    ASSERT_EQ(NS_OK, helper->GetRecipientCertsInfo(fields, &count, &addresses, &verification, &from, &to, &certs,
                                                   &canEncrypt));
    EXPECT_EQ(c.canEncrypt, bool(canEncrypt));
    ASSERT_EQ(c.rows.size(), count);
    for (uint32_t i = 0; i < count; ++i) {
      EXPECT_EQ(c.rows[i].address, NS_ConvertUTF16toUTF8(nsDependentString(addresses[i])).get());
      EXPECT_EQ(c.rows[i].verification, verification[i]);
      EXPECT_EQ(c.rows[i].days, from[i] != nullptr && to[i] != nullptr) << i;
      if (from[i] && to[i]) {
        EXPECT_NE(nsDependentString(from[i]), nsDependentString(to[i]));
      }
      EXPECT_EQ(c.rows[i].cert, certs[i] != nullptr);
      if (certs[i]) {
        nsCString email;
        certs[i]->GetEmailAddress(email);
        EXPECT_EQ(std::string("alice@example.com"), email.get());
      }
      NS_Free(addresses[i]);
      NS_Free(from[i]);
      NS_Free(to[i]);
      // Each certificate comes with a reference that the caller has to release; the entry is null
      // for an address without one.
      NS_IF_RELEASE(certs[i]);
    }
    NS_Free(addresses);
    NS_Free(from);
    NS_Free(to);
    NS_Free(verification);
    NS_Free(certs);
    // With no recipients the call returns no arrays at all, so callers must go by the count before
    // they index.
    if (!count) {
      EXPECT_TRUE(!addresses && !from && !to && !verification && !certs);
    }
  }
  uint32_t count = 0;
  PRBool can = PR_FALSE;
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            helper->GetRecipientCertsInfo(nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr, &can));
}

TEST(ComposeSecure, EncryptedUriCacheKeepsCountsAndCase) {
  ASSERT_EQ(NS_OK, NS_RegisterComposeModule());
  // A service is one shared object for the process, so the test forgets all it remembered and
  // leaves the cache without its URI.
  nsCOMPtr<nsIEncryptedSMIMEURIsService> cache = do_GetService(NS_SMIMEENCRYPTURISERVICE_CONTRACTID);
  ASSERT_TRUE(cache);
  const nsCString a("mailbox-message:///x/Inbox#1"), upper("MAILBOX-MESSAGE:///x/Inbox#1");
  auto is = [&](const nsCString& aUri) {
    PRBool r = PR_FALSE;
    cache->IsEncrypted(aUri, &r);
    return bool(r);
  };
  EXPECT_FALSE(is(a));
  // Two calls bring the count for this URI to 2, so the first ForgetEncrypted leaves 1 and the
  // second 0.
  cache->RememberEncrypted(a);
  cache->RememberEncrypted(a);
  EXPECT_TRUE(is(a));
  EXPECT_FALSE(is(upper));
  cache->ForgetEncrypted(a);
  EXPECT_TRUE(is(a)) << "remembered twice, forgotten once";
  cache->ForgetEncrypted(a);
  EXPECT_FALSE(is(a));
  cache->ForgetEncrypted(a);  // nothing left: no harm
}

}  // namespace
