// Digests, HMACs (the CRAM-MD5 and APOP building blocks) and the secret
// decoder ring, against published test vectors.
#include <gtest/gtest.h>

#include <filesystem>
#include "nsComponentManagerUtils.h"
#include "nsICryptoHash.h"
#include "nsHeadlessPrompter.h"
#include "nsISecretDecoderRing.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

// Runs the hash, HMAC and secret decoder ring components against fixed inputs and compares what
// comes out. Digests go through Init, Update and Finish and are turned to lower-case hex here, to
// match the expected strings in the case tables. The decoder ring cases encrypt with the key in
// the profile's database, and their dialogs are answered from the prompter's queue, so the order
// of pushed answers has to follow the order of the dialogs. A case that sets a master password
// ends by making it empty again, because that database is shared.
static std::string Hex(const nsACString& aRaw) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  // The byte has to be unsigned: as a signed char, 0xd4 would be negative and its shift would
  // index before the table. As it is, 0xd4 gives d and then 4.
  for (unsigned char c : aRaw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// The data is a std::string so that its length travels with it; hex is lower case, as Hex writes
// it.
struct HashCase {
  uint32_t alg;
  std::string data;
  const char* hex;
};

TEST(CryptoHash, KnownDigests) {
  const HashCase kCases[] = {
      {nsICryptoHash::MD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {nsICryptoHash::MD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
      {nsICryptoHash::MD2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {nsICryptoHash::MD4, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {nsICryptoHash::MD4, "abc", "a448017aaf21d8525fc10ae87aa6729d"},
      {nsICryptoHash::MD4, "message digest", "d9130a8164549fe818874806e1c7014b"},
      {nsICryptoHash::MD4, "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {nsICryptoHash::SHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {nsICryptoHash::SHA256, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {nsICryptoHash::SHA384, "abc",
       "cb00753f45a35e8bb5a03d699ac65007272c32ab0eded1631a8b605a43ff5bed8086072ba1e7cc2358baeca134c825a7"},
      {nsICryptoHash::SHA512, "abc",
       "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e"
       "2a9ac94fa54ca49f"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.hex);
    nsCOMPtr<nsICryptoHash> h = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID);
    ASSERT_TRUE(h);
    ASSERT_EQ(NS_OK, h->Init(c.alg));
    // In two pieces: the split must not matter.
    size_t half = c.data.size() / 2;
    // For "abc" half is 3 / 2 = 1, so the pieces are "a" and "bc". The empty message makes two
    // updates of length 0, which must both be accepted, and the 80-digit one is cut at 40, inside
    // MD4's first 64-byte block.
    ASSERT_EQ(NS_OK, h->Update(reinterpret_cast<const uint8_t*>(c.data.data()), uint32_t(half)));
    ASSERT_EQ(NS_OK, h->Update(reinterpret_cast<const uint8_t*>(c.data.data()) + half, uint32_t(c.data.size() - half)));
    nsCString raw;
    ASSERT_EQ(NS_OK, h->Finish(PR_FALSE, raw));
    EXPECT_EQ(c.hex, Hex(raw));
  }
}

TEST(CryptoHash, NamesBase64AndMisuse) {
  nsCOMPtr<nsICryptoHash> h = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID);
  ASSERT_EQ(NS_OK, h->InitWithString(nsCString("MD5")));
  nsCString b64;
  // Nothing was fed in, so this is the MD5 of the empty message, the same digest as the first case
  // above, in base64 because of PR_TRUE.
  ASSERT_EQ(NS_OK, h->Finish(PR_TRUE, b64));
  EXPECT_EQ("1B2M2Y8AsgTpgAmY7PhCfg==", b64);
  // A digest longer than a base64 line is still one line.
  ASSERT_EQ(NS_OK, h->Init(nsICryptoHash::SHA512));
  ASSERT_EQ(NS_OK, h->Update(reinterpret_cast<const uint8_t*>("abc"), 3));
  ASSERT_EQ(NS_OK, h->Finish(PR_TRUE, b64));
  // 64 digest bytes make 22 groups of four, 88 characters, more than the 64 or 76 at which base64
  // is often broken.
  EXPECT_EQ(std::string("3a81oZNherrMQXNJriBBMRLm+k6JqX6iCp7u5ktV05ohkpkqJ0/BqDa6PCOj/uu9RU1EI2Q86A4qmslPpUyknw=="), std::string(b64));
  ASSERT_EQ(NS_OK, h->InitWithString(nsCString("MD5")));
  ASSERT_EQ(NS_OK, h->Finish(PR_TRUE, b64));
  // Finish resets: a second one without Init is refused.
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h->Finish(PR_FALSE, b64));
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, h->Update(reinterpret_cast<const uint8_t*>("a"), 1));
  // An unknown algorithm number is refused at Init already, before any data is taken.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, h->Init(0));
  EXPECT_EQ(NS_ERROR_INVALID_ARG, h->Init(7));
  // MD4 can be had by its number, as the table above does, but this name for it is refused.
  EXPECT_EQ(NS_ERROR_INVALID_ARG, h->InitWithString(nsCString("md4")));
}

// Key and data carry their own lengths, so a key may be any run of bytes.
struct HmacCase {
  const char* name;
  uint32_t alg;
  std::string key;
  std::string data;
  const char* hex;
};

TEST(CryptoHMAC, KnownDigests) {
  // The 80-byte key is longer than MD5's 64-byte block, so HMAC first hashes it down to 16 bytes;
  // the shorter keys are padded with zeros instead.
  const HmacCase kCases[] = {
      {"RFC 2104 #1", nsICryptoHMAC::MD5, std::string(16, '\x0b'), "Hi There", "9294727a3638bb1c13f48ef8158bfc9d"},
      {"RFC 2104 #2", nsICryptoHMAC::MD5, "Jefe", "what do ya want for nothing?", "750c783e6ab0b503eaa86e310a5db738"},
      {"RFC 2202 key longer than the block", nsICryptoHMAC::MD5, std::string(80, '\xaa'),
       "Test Using Larger Than Block-Size Key - Hash Key First", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
      {"RFC 2195 CRAM-MD5", nsICryptoHMAC::MD5, "tanstaaftanstaaf", "<1896.697170952@postoffice.reston.mci.net>",
       "b913a602c7eda7a495b4e6e7334d3890"},
      {"RFC 4231 #1", nsICryptoHMAC::SHA256, std::string(20, '\x0b'), "Hi There",
       "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    nsCString raw;
    ASSERT_EQ(NS_OK, NS_ComputeHMAC(c.alg, c.key, c.data, raw));
    EXPECT_EQ(c.hex, Hex(raw));
    // The component gives the same, also after Reset with the same key.
    nsCOMPtr<nsICryptoHMAC> m = do_CreateInstance(NS_CRYPTO_HMAC_CONTRACTID);
    ASSERT_TRUE(m);
    ASSERT_EQ(NS_OK, m->Init(c.alg, reinterpret_cast<const uint8_t*>(c.key.data()), uint32_t(c.key.size())));
    // The second round calls neither Init nor Reset, so Finish has to leave the object keyed and
    // ready to start over. The plain hash differs: it wants a new Init after each Finish.
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(NS_OK, m->Update(reinterpret_cast<const uint8_t*>(c.data.data()), uint32_t(c.data.size())));
      ASSERT_EQ(NS_OK, m->Finish(PR_FALSE, raw));
      EXPECT_EQ(c.hex, Hex(raw));
    }
  }
}

TEST(CryptoHash, OneCallHelperForApop) {
  // RFC 1939's APOP example: MD5 of the time stamp and the secret.
  nsCString raw;
  // The angle brackets belong to the time stamp, and the secret follows with nothing between.
  ASSERT_EQ(NS_OK, NS_ComputeHash(nsICryptoHash::MD5, nsCString("<1896.697170952@dbc.mtview.ca.us>tanstaaf"), raw));
  EXPECT_EQ("c4c9334bac560ecc979e58001b3e22fb", Hex(raw));
}

TEST(SecretDecoderRing, RoundTripWithTheProfileKey) {
  nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
  ASSERT_TRUE(sdr);
  const char* kTexts[] = {"hunter2", "", "p\xc3\xa4ss with spaces and \x01 bytes"};
  for (const char* text : kTexts) {
    SCOPED_TRACE(text);
    nsCString crypt, plain;
    ASSERT_EQ(NS_OK, sdr->EncryptString(nsCString(text), crypt));
    // Holds for the empty text as well: an encrypted empty string can still be told from no value
    // at all.
    EXPECT_FALSE(crypt.empty());
    EXPECT_EQ(std::string::npos, crypt.find('\n'));
    // An empty text is found at position 0 of any string, so the search would fail for it without
    // meaning anything.
    if (*text) {
      EXPECT_EQ(std::string::npos, crypt.find(text));
    }
    ASSERT_EQ(NS_OK, sdr->DecryptString(crypt, plain));
    EXPECT_EQ(text, plain);
  }
  // The key lives in the profile's database.
  EXPECT_TRUE(std::filesystem::exists(std::string(TW_TestProfileDir()) + "/key4.db"));
  nsCString plain;
  // Three inputs that must fail: well-formed base64 that is no ciphertext, text that is not
  // base64, and nothing at all. The output stays empty, so a caller cannot take leftovers for a
  // password.
  EXPECT_NE(NS_OK, sdr->DecryptString(nsCString("bm90IGVuY3J5cHRlZA=="), plain));
  EXPECT_TRUE(plain.empty());
  EXPECT_NE(NS_OK, sdr->DecryptString(nsCString("***"), plain));
  EXPECT_NE(NS_OK, sdr->DecryptString(nsCString(""), plain));
  // No answer scripted: the dialog for the new password is cancelled.
  EXPECT_EQ(NS_ERROR_SDR_PASSWORD_CANCELLED, sdr->ChangePassword());
}

// A master password set through ChangePassword is asked for after Logout;
// a cancel has its own code and leaves the key locked; the password never
// reaches the prompt record.
TEST(SecretDecoderRing, MasterPasswordAskedAfterLogout) {
  nsCOMPtr<nsISecretDecoderRing> sdr = do_GetService(NS_SECRETDECODERRING_CONTRACTID);
  ASSERT_TRUE(sdr);
  nsHeadlessPrompter* p = nsHeadlessPrompter::Get();
  p->Reset();
  nsCString crypt, plain;
  // Encrypted before any master password exists. The same text is decrypted after each change
  // below, so changing the password must not replace the key itself.
  ASSERT_EQ(NS_OK, sdr->EncryptString(nsCString("letter"), crypt));
  EXPECT_EQ(0u, p->TakeLog().size());  // no master password yet: nothing asked

  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  ASSERT_EQ(NS_OK, sdr->ChangePassword());
  ASSERT_EQ(NS_OK, sdr->Logout());

  // The queue is empty, so the dialog is cancelled. The code differs from a plain failure, which
  // lets a caller tell a user who declined from damaged data.
  EXPECT_EQ(NS_ERROR_SDR_PASSWORD_CANCELLED, sdr->DecryptString(crypt, plain));
  EXPECT_TRUE(plain.empty());
  // Both answers serve one DecryptString call: a wrong password brings the dialog up again instead
  // of failing the call.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"wrong"));
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  ASSERT_EQ(NS_OK, sdr->DecryptString(crypt, plain));
  EXPECT_EQ("letter", plain);
  // Logged in now: no further dialog.
  ASSERT_EQ(NS_OK, sdr->DecryptString(crypt, plain));

  // Changing asks the old one first; a wrong old one fails.
  ASSERT_EQ(NS_OK, sdr->Logout());
  // Here a wrong password is not asked for again: ChangePassword gives up after this one dialog
  // and never gets to the new password.
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"nope"));
  EXPECT_EQ(NS_ERROR_FAILURE, sdr->ChangePassword());
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u"m4ster"));
  p->PushAnswer(nsPromptAnswer::OK().WithPassword(u""));
  ASSERT_EQ(NS_OK, sdr->ChangePassword());
  ASSERT_EQ(NS_OK, sdr->Logout());
  std::vector<nsPromptRecord> log = p->TakeLog();
  // One dialog for setting the password, one cancelled, two for wrong and right, none while logged
  // in, one for the wrong old password and two for old and new: 1 + 1 + 2 + 1 + 2 = 7.
  ASSERT_EQ(7u, log.size());
  for (const nsPromptRecord& r : log) {
    EXPECT_EQ("promptPassword", r.kind);
    // The record must not hold what was typed, not even as a default value.
    EXPECT_TRUE(r.defaultValue.empty());
  }
  // Empty again: no dialog.
  ASSERT_EQ(NS_OK, sdr->DecryptString(crypt, plain));
  EXPECT_EQ(0u, p->TakeLog().size());
  EXPECT_EQ(0u, p->PendingAnswers());
}

TEST(PSM, PresentMeansSecurityAvailable) {
  // Any interface will do, since only the presence of a service under this contract ID is tested.
  nsCOMPtr<nsISupports> psm = do_GetService("@zoduvid.ezu/psm;1");
  EXPECT_TRUE(psm);
}

TEST(CryptoHash, UpdateFromStream) {
  std::string big(100000, 'x');
  nsCString whole;
  ASSERT_EQ(NS_OK, NS_ComputeHash(nsICryptoHash::SHA1, big, whole));
  nsCOMPtr<nsIInputStream> in;
  ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(in), nsCString(big)));
  nsCOMPtr<nsICryptoHash> h = do_CreateInstance(NS_CRYPTO_HASH_CONTRACTID);
  ASSERT_EQ(NS_OK, h->Init(nsICryptoHash::SHA1));
  // PR_UINT32_MAX means up to the end of the stream, not a length that must be there; the digest
  // has to equal that of the same 100000 bytes hashed in one call.
  ASSERT_EQ(NS_OK, h->UpdateFromStream(in, PR_UINT32_MAX));
  nsCString streamed;
  ASSERT_EQ(NS_OK, h->Finish(PR_FALSE, streamed));
  EXPECT_EQ(Hex(whole), Hex(streamed));
  // Asking for more than the stream holds is an error, not a short digest.
  ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(in), nsCString("abc")));
  ASSERT_EQ(NS_OK, h->Init(nsICryptoHash::SHA1));
  // Ten bytes are asked of a stream that holds three. A real count is a demand, so the caller
  // learns that data was missing.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, h->UpdateFromStream(in, 10));
}
