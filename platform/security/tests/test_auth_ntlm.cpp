// The NTLM module: the published NTLMv2 example values, the message
// layouts checked against libntlm's, and the answers it must never give
// (LM or NTLMv1 responses, anything for a malformed challenge).
#include <gtest/gtest.h>
#include <ntlm.h>

#include <cstdio>
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIAuthModule.h"
#include "nsNTLMAuthModule.h"
#include "tw_testing.h"

namespace {

// Runs the NTLM module through its two steps, a negotiate message and the answer to a server
// challenge, and checks the bytes that come out. Challenge lays out the server's message, Exchange
// performs both steps, and FieldOf cuts fields out of the answer to compare with published values
// or libntlm's results. A module serves one exchange, so tests take a new one for each. Where
// exact bytes are expected, the random and time inputs must be fixed between Module and Exchange.
std::string Hex(const std::string& aRaw) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : aRaw) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

// Takes two digits per byte and drops an odd last digit, so "abc" gives the single byte ab.
std::string Unhex(const char* aHex) {
  std::string out;
  for (size_t i = 0; aHex[i] && aHex[i + 1]; i += 2) out += char(std::stoi(std::string(aHex + i, 2), nullptr, 16));
  return out;
}

// Makes UTF-16LE by adding a zero byte after each character, which is right for ASCII text only.
std::string Wide(const std::string& aAscii) {
  std::string out;
  for (char c : aAscii) {
    out += c;
    out += '\0';
  }
  return out;
}

// A field of a message: length at aAt, offset at aAt + 4.
std::string FieldOf(const std::string& aMsg, size_t aAt) {
  // The casts to uint8_t matter: where char is signed, a byte such as 0xff would otherwise widen
  // to -1 and spoil the length.
  uint16_t len = uint16_t(uint8_t(aMsg[aAt]) | uint8_t(aMsg[aAt + 1]) << 8);
  uint32_t off = 0;
  memcpy(&off, aMsg.data() + aAt + 4, 4);
  // The text returned here is 14 characters long, so it also fails the checks that want a field of
  // more than 24 bytes.
  if (off + len > aMsg.size()) return "<out of range>";
  return aMsg.substr(off, len);
}

const char kServerChallenge[] = "0123456789abcdef";
// Domain "Domain", computer "Server", end.
const char kExampleTargetInfo[] =
    "02000c0044006f006d00610069006e0001000c0053006500720076006500720000000000";

// A challenge laid out through libntlm's own structure of the message.
std::string Challenge(uint32_t aFlags, const std::string& aTargetInfo, const char* aChallengeHex = kServerChallenge) {
  tSmbNtlmAuthChallenge c;
  memset(&c, 0, sizeof c);
  memcpy(c.ident, "NTLMSSP", 8);
  c.msgType = 2;
  std::string domain = Wide("Domain");
  // Offsets in the message count from its first byte, so the payload starts where the structure's
  // buffer does, at 48. "Domain" takes 12 bytes there and the target information follows at 60.
  uint32_t base = uint32_t(c.buffer - reinterpret_cast<uint8_t*>(&c));
  c.uDomain.len = c.uDomain.maxlen = uint16_t(domain.size());
  c.uDomain.offset = base;
  memcpy(c.buffer, domain.data(), domain.size());
  c.flags = aFlags;
  memcpy(c.challengeData, Unhex(aChallengeHex).data(), 8);
  // libntlm has no name for the target information; its emptyString member lies at that
  // descriptor's place, byte 40 of the message.
  c.emptyString.len = c.emptyString.maxlen = uint16_t(aTargetInfo.size());
  c.emptyString.offset = base + uint32_t(domain.size());
  memcpy(c.buffer + domain.size(), aTargetInfo.data(), aTargetInfo.size());
  // SmbLength adds bufIndex to the header size, so this value decides how much of the structure is
  // sent.
  c.bufIndex = uint32_t(domain.size() + aTargetInfo.size());
  return std::string(reinterpret_cast<char*>(&c), SmbLength(&c));
}

nsRefPtr<nsNTLMAuthModule> Module(const char* aUser, const char* aPassword, const char* aDomain = "") {
  nsRefPtr<nsNTLMAuthModule> m = new nsNTLMAuthModule();
  EXPECT_EQ(NS_OK, m->Init(nsCString(), 0, nsCString(aDomain), nsCString(aUser), nsCString(aPassword)));
  return m;
}

// Negotiate, then the answer to aChallenge.
std::string Exchange(nsNTLMAuthModule* aModule, const std::string& aChallenge, nsresult* aStatus = nullptr) {
  nsCString negotiate, answer;
  EXPECT_EQ(NS_OK, aModule->GetNextToken(nsCString(), negotiate));
  nsresult rv = aModule->GetNextToken(nsCString(aChallenge), answer);
  // A caller that passes aStatus judges the result itself; without it, anything but a finished
  // exchange is a test failure.
  if (aStatus) *aStatus = rv;
  else EXPECT_EQ(NS_SUCCESS_AUTH_FINISHED, rv);
  return answer;
}

}  // namespace

TEST(NtlmAuth, ResponseKeyOfThePublishedExample) {
  nsCString key;
  ASSERT_EQ(NS_OK, nsNTLMAuthModule::ResponseKeyV2(nsCString("Password"), nsCString("User"), nsCString("Domain"), key));
  EXPECT_EQ("0c868a403bfd7a93a3001ef22ef02e3f", Hex(key));
  // The user name counts without case, the domain with it.
  nsCString upper;
  ASSERT_EQ(NS_OK, nsNTLMAuthModule::ResponseKeyV2(nsCString("Password"), nsCString("USER"), nsCString("Domain"), upper));
  EXPECT_EQ(key, upper);
  ASSERT_EQ(NS_OK, nsNTLMAuthModule::ResponseKeyV2(nsCString("Password"), nsCString("User"), nsCString("DOMAIN"), upper));
  EXPECT_NE(key, upper);
  // Beyond ASCII too.
  nsCString a, b;
  ASSERT_EQ(NS_OK, nsNTLMAuthModule::ResponseKeyV2(nsCString("pw"), nsCString("\xc3\xbcrsula"), nsCString(), a));
  // The bytes c3 bc and c3 9c are the small and the capital u with umlaut in UTF-8, so equal keys
  // show that case is folded by character and not just for ASCII letters.
  ASSERT_EQ(NS_OK, nsNTLMAuthModule::ResponseKeyV2(nsCString("pw"), nsCString("\xc3\x9cRSULA"), nsCString(), b));
  EXPECT_EQ(a, b);
}

TEST(NtlmAuth, AnswersThePublishedExample) {
  nsRefPtr<nsNTLMAuthModule> m = Module("User", "Password", "Domain");
  // With the client challenge and the time fixed, the answer is the same on every run and can be
  // compared with literals.
  m->SetFixedInputsForTesting(nsCString(Unhex("aaaaaaaaaaaaaaaa")), 0);
  std::string answer = Exchange(m, Challenge(0xe28a8233, Unhex(kExampleTargetInfo)));
  ASSERT_GE(answer.size(), 64u);
  EXPECT_EQ(0, memcmp(answer.data(), "NTLMSSP\0\3\0\0\0", 12));
  // The LMv2 field is a 16-byte proof followed by the 8-byte client challenge, 24 bytes in all.
  EXPECT_EQ("86c35097ac9cec102554764a57cccc19aaaaaaaaaaaaaaaa", Hex(FieldOf(answer, 12)));
  std::string nt = FieldOf(answer, 20);
  // The parts are the version bytes with padding, the time (zero here), the client challenge, four
  // zero bytes, the server's target information unchanged, and four closing zero bytes. The
  // 16-byte proof stands in front of all this.
  std::string blob = "0101000000000000" "0000000000000000" "aaaaaaaaaaaaaaaa" "00000000" + std::string(kExampleTargetInfo) +
                     "00000000";
  EXPECT_EQ("68cd0ab851e51c96aabc927bebef6a1c" + blob, Hex(nt));
  EXPECT_EQ(Wide("Domain"), FieldOf(answer, 28));
  EXPECT_EQ(Wide("User"), FieldOf(answer, 36));
  EXPECT_EQ("", FieldOf(answer, 44));  // no workstation name given away
}

TEST(NtlmAuth, NegotiateHasLibntlmsLayout) {
  tSmbNtlmAuthRequest peer;
  buildSmbNtlmAuthRequest(&peer, "user", "");
  nsRefPtr<nsNTLMAuthModule> m = Module("user", "pw");
  nsCString ours;
  ASSERT_EQ(NS_OK, m->GetNextToken(nsCString(), ours));
  ASSERT_GE(ours.size(), 32u);
  EXPECT_EQ(0, memcmp(ours.data(), &peer, 12));  // signature and type
  uint32_t flags;
  memcpy(&flags, ours.data() + 12, 4);
  EXPECT_EQ(nsNTLMAuthModule::kNegotiateFlags, flags);
  // Unicode and NTLM asked for, as the peer does.
  EXPECT_EQ(peer.flags & 0x201, flags & 0x201);
}

TEST(NtlmAuth, LibntlmReadsTheAnswer) {
  // The domain is given only as a prefix of the user name, so finding both names in the dump shows
  // that the module split them.
  nsRefPtr<nsNTLMAuthModule> m = Module("EXAMPLE\\alice", "secret");
  std::string answer = Exchange(m, Challenge(0x00088205, ""));
  tSmbNtlmAuthResponse parsed;
  memset(&parsed, 0, sizeof parsed);
  // The structure has a fixed size, so the answer must be known to fit before it is copied in.
  ASSERT_LE(answer.size(), sizeof parsed);
  memcpy(&parsed, answer.data(), answer.size());
  char* text = nullptr;
  size_t len = 0;
  FILE* f = open_memstream(&text, &len);
  dumpSmbNtlmAuthResponse(f, &parsed);
  // The stream's buffer and length are valid only after a flush or close, so the close comes
  // before they are read. The buffer belongs to the caller and is freed below.
  fclose(f);
  std::string dump(text, len);
  free(text);
  EXPECT_NE(std::string::npos, dump.find("alice")) << dump;
  EXPECT_NE(std::string::npos, dump.find("EXAMPLE")) << dump;
  EXPECT_EQ(3u, parsed.msgType);
  EXPECT_EQ(24u, parsed.lmResponse.len);
  EXPECT_GT(parsed.ntResponse.len, 24u);  // a v2 answer, not the 24 bytes of v1
}

TEST(NtlmAuth, NeverAnswersWithLmOrNtlmV1) {
  // A server that offers nothing better than the old responses still
  // gets a v2 answer, never the ones libntlm computes for it.
  const uint32_t kOldFlags[] = {0x00008201, 0x00000202, 0x00088205};
  for (uint32_t flags : kOldFlags) {
    SCOPED_TRACE(flags);
    nsRefPtr<nsNTLMAuthModule> m = Module("alice", "secret");
    std::string answer = Exchange(m, Challenge(flags, ""));
    std::string challenge = Unhex(kServerChallenge);
    uint8_t v1[24], lm[24];
    // Computes the old responses for the same password and challenge, so the searches below would
    // find them anywhere in the answer, not just in their usual fields.
    ntlm_smb_nt_encrypt("secret", reinterpret_cast<const uint8_t*>(challenge.data()), v1);
    ntlm_smb_encrypt("secret", reinterpret_cast<const uint8_t*>(challenge.data()), lm);
    std::string nt = FieldOf(answer, 20), lmField = FieldOf(answer, 12);
    EXPECT_GT(nt.size(), 24u);
    EXPECT_EQ(std::string::npos, answer.find(std::string(reinterpret_cast<char*>(v1), 24)));
    EXPECT_EQ(std::string::npos, answer.find(std::string(reinterpret_cast<char*>(lm), 24)));
    EXPECT_EQ(std::string::npos, answer.find("secret"));
    // Text in the answer may be UTF-16, so the password is searched for in that form as well.
    EXPECT_EQ(std::string::npos, answer.find(Wide("secret")));
    EXPECT_EQ(24u, lmField.size());
  }
}

TEST(NtlmAuth, ServerTimeIsUsedAndLmLeftEmpty) {
  // Time stamp pair (7) before the end.
  std::string info = Unhex("07000800") + std::string("\x11\x22\x33\x44\x55\x66\x77\x08", 8) + Unhex("00000000");
  nsRefPtr<nsNTLMAuthModule> m = Module("alice", "secret");
  std::string answer = Exchange(m, Challenge(0x00888205, info));
  // When the server sends its time, the LM field keeps its 24 bytes but they are all zero.
  EXPECT_EQ(std::string(24, '\0'), FieldOf(answer, 12));
  std::string nt = FieldOf(answer, 20);
  ASSERT_GT(nt.size(), 32u);
  // The time starts at byte 24 of the NT field, after the 16-byte proof and 8 bytes of version and
  // padding.
  EXPECT_EQ(std::string("\x11\x22\x33\x44\x55\x66\x77\x08", 8), nt.substr(24, 8));
}

TEST(NtlmAuth, EmptyFieldsMayPointAnywhere) {
  std::string challenge = Challenge(0x00888205, "");
  // The offset becomes 0x00ffffff, far beyond the message. As the length is zero there is nothing
  // to read, so the challenge must still be accepted.
  challenge[44] = challenge[45] = challenge[46] = char(0xff);  // target info offset, no length
  challenge[16] = challenge[17] = char(0xff);                  // target name offset low bytes
  challenge[12] = challenge[13] = 0;                           // and no target name
  nsRefPtr<nsNTLMAuthModule> m = Module("alice", "secret");
  std::string answer = Exchange(m, challenge);
  EXPECT_GT(FieldOf(answer, 20).size(), 24u);
}

TEST(NtlmAuth, ClientChallengeIsFreshEachTime) {
  std::string a = FieldOf(Exchange(Module("alice", "secret"), Challenge(0x00088205, "")), 20);
  std::string b = FieldOf(Exchange(Module("alice", "secret"), Challenge(0x00088205, "")), 20);
  ASSERT_GT(a.size(), 40u);
  // The client challenge is at byte 32, after the proof (16), version and padding (8) and time
  // (8). The proof is computed over it, so it must differ too.
  EXPECT_NE(a.substr(32, 8), b.substr(32, 8));
  EXPECT_NE(a.substr(0, 16), b.substr(0, 16));
}

TEST(NtlmAuth, RefusesMalformedChallenges) {
  // The first cases each change one thing in this valid message, so a refusal can be traced to
  // that change.
  std::string good = Challenge(0x00888205, Unhex(kExampleTargetInfo));
  std::string wrongType = good;
  wrongType[8] = 3;
  std::string badSig = good;
  badSig[0] = 'X';
  std::string infoPastEnd = good;
  // The offset goes from 60 to 240 while the message is only 48 + 12 + 36 = 96 bytes long.
  infoPastEnd[44] = char(0xf0);  // target info offset
  // The pair claims 0xff = 255 bytes of value, but only six bytes follow its header.
  std::string pairOverrun = Challenge(0x00888205, Unhex("0200ff00440000000000"));
  // One pair of type 2 with four bytes of value fills the information exactly, so a reader looking
  // for the end pair would run past it.
  std::string noEnd = Challenge(0x00888205, Unhex("02000400440000000"));
  std::string targetPastEnd = good;
  // A name of 255 bytes from offset 48 would end at 303, beyond the 96 bytes there are.
  targetPastEnd[12] = char(0xff);  // target name length
  const std::pair<const char*, std::string> kCases[] = {
      {"empty", ""},         {"short", good.substr(0, 31)},      {"signature", badSig},
      {"type", wrongType},   {"info offset", infoPastEnd},       {"pair overrun", pairOverrun},
      {"no end pair", noEnd}, {"target name", targetPastEnd},
  };
  for (const auto& [name, challenge] : kCases) {
    SCOPED_TRACE(name);
    // Handing over rv stops Exchange from expecting success.
    nsresult rv = NS_OK;
    std::string answer = Exchange(Module("alice", "secret"), challenge, &rv);
    EXPECT_TRUE(NS_FAILED(rv));
    EXPECT_EQ("", answer);
  }
}

TEST(NtlmAuth, StepsOutOfOrderFail) {
  nsRefPtr<nsNTLMAuthModule> fresh = new nsNTLMAuthModule();
  nsCString out;
  EXPECT_EQ(NS_ERROR_NOT_INITIALIZED, fresh->GetNextToken(nsCString(), out));
  nsRefPtr<nsNTLMAuthModule> m = Module("alice", "secret");
  // A first call with a challenge is not the start of an exchange.
  EXPECT_TRUE(NS_FAILED(m->GetNextToken(nsCString(Challenge(0x88205, "")), out)));
  nsRefPtr<nsNTLMAuthModule> done = Module("alice", "secret");
  Exchange(done, Challenge(0x88205, ""));
  // A finished module must refuse even the challenge it has just answered, and must leave the
  // output empty.
  EXPECT_TRUE(NS_FAILED(done->GetNextToken(nsCString(Challenge(0x88205, "")), out)));
  EXPECT_EQ("", out);
}

TEST(NtlmAuth, MadeByContractId) {
  // Creates the module through the component manager and uses only the public interface, so this
  // covers the registration that direct construction in the other tests bypasses.
  nsCOMPtr<nsIAuthModule> m = do_CreateInstance(NS_AUTH_MODULE_CONTRACTID_PREFIX "ntlm");
  ASSERT_TRUE(m);
  ASSERT_EQ(NS_OK, m->Init(nsCString(), 0, nsCString(), nsCString("alice"), nsCString("secret")));
  nsCString out;
  EXPECT_EQ(NS_OK, m->GetNextToken(nsCString(), out));
  // The message is its fixed header alone: signature 8, type 4, flags 4 and two descriptors of 8
  // make 32 bytes, with no domain or workstation text after them.
  EXPECT_EQ(32u, out.size());
  nsCOMPtr<nsIAuthModule> g = do_CreateInstance(NS_AUTH_MODULE_CONTRACTID_PREFIX "sasl-gssapi");
  EXPECT_TRUE(g);
}
