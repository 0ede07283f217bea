// The protocol base's NTLM and GSSAPI steps: Base64 in and out, "*" for
// every step that cannot answer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include "nsBase64.h"
#include "nsIAuthModule.h"
#include "nsMsgProtocol.h"
#include "tw_testing.h"

namespace {

const char kNegotiate[] = "TlRMTVNTUAABAAAAB4IIAAAAAAAAAAAAAAAAAAAAAAA=";
const char kChallenge[] = "TlRMTVNTUAACAAAADAAMADAAAAAFgggAASNFZ4mrze8AAAAAAAAAAAAAAAA8AAAARABvAG0AYQBpAG4A";

}  // namespace

TEST(MsgAuthSteps, NtlmTokensInBase64) {
  nsMsgAuthSteps steps;
  nsCString out;
  ASSERT_EQ(NS_OK, steps.DoNtlmStep1(nsCString("alice"), nsCString("secret"), out));
  EXPECT_EQ(kNegotiate, out);
  // Padding the server added (or left off) does not matter.
  ASSERT_TRUE(NS_SUCCEEDED(steps.DoNtlmStep2(nsCString(kChallenge) + nsCString("=="), out)));
  nsCString raw;
  ASSERT_EQ(NS_OK, NS_Base64Decode(out, raw));
  // memcmp with an explicit length, as the expected bytes contain NULs: the eight-byte signature,
  // then message type 3 as a little-endian 32-bit number, 12 bytes in all.
  EXPECT_EQ(0, memcmp(raw.data(), "NTLMSSP\0\3\0\0\0", 12));
  // One answer per exchange.
  EXPECT_TRUE(NS_FAILED(steps.DoNtlmStep2(nsCString(kChallenge), out)));
  // The token left in out by the successful step is replaced, so it cannot be sent a second time.
  EXPECT_EQ("*", out);
}

TEST(MsgAuthSteps, NtlmCancelsOnABadChallenge) {
  // In order: nothing, characters outside Base64, valid Base64 of only three bytes, and the first
  // 16 characters of kChallenge, which is a challenge cut off after 12 bytes.
  const char* kBad[] = {"", "not base64!", "AAAA", "TlRMTVNTUAACAAAA"};
  for (const char* bad : kBad) {
    SCOPED_TRACE(bad);
    // A new object for each string, since an exchange answers once; a failure here then comes from
    // the challenge and not from an earlier round.
    nsMsgAuthSteps steps;
    nsCString out;
    ASSERT_EQ(NS_OK, steps.DoNtlmStep1(nsCString("alice"), nsCString("secret"), out));
    EXPECT_TRUE(NS_FAILED(steps.DoNtlmStep2(nsCString(bad), out)));
    EXPECT_EQ("*", out);
  }
}

TEST(MsgAuthSteps, GssapiWithoutKerberosFailsAndCancels) {
  const char* oldConfig = getenv("KRB5_CONFIG");
  const char* oldCache = getenv("KRB5CCNAME");
  // Copied because setenv may invalidate what getenv returned. The old pointers are later tested
  // for null only, so a variable that was set but empty is restored as empty, not removed.
  std::string savedConfig = oldConfig ? oldConfig : "", savedCache = oldCache ? oldCache : "";
  // Keeps the machine's own Kerberos set-up and tickets from letting step 1 succeed.
  setenv("KRB5_CONFIG", "/dev/null", 1);
  setenv("KRB5CCNAME", "FILE:/nonexistent/tw-no-ccache", 1);
  nsMsgAuthSteps steps;
  // Starts non-empty to show that the failing first step clears it. Step 1 leaves an empty string
  // where step 2 answers "*".
  nsCString out("x");
  // The checks from here on are EXPECTs, so a failure does not skip restoring the environment for
  // later tests.
  EXPECT_TRUE(NS_FAILED(steps.DoGSSAPIStep1(nsCString("imap@mail.example.test"), nsCString("alice"), out)));
  EXPECT_EQ("", out);
  EXPECT_TRUE(NS_FAILED(steps.DoGSSAPIStep2(nsCString("YWJjZA=="), out)));
  EXPECT_EQ("*", out);
  if (oldConfig) setenv("KRB5_CONFIG", savedConfig.c_str(), 1);
  else unsetenv("KRB5_CONFIG");
  if (oldCache) setenv("KRB5CCNAME", savedCache.c_str(), 1);
  else unsetenv("KRB5CCNAME");
}
