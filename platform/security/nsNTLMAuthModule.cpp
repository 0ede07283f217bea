#include "nsNTLMAuthModule.h"

#include <pk11pub.h>
#include <unicode/uchar.h>
#include <cstring>
#include <ctime>
#include "nsICryptoHash.h"
#include "nsLog.h"
#include "nsNSSComponent.h"

TW_LAZY_LOG_MODULE(NTLMLog, "NTLM")

namespace {

const char kSignature[8] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', '\0'};

enum : uint32_t {
  kFlagUnicode = 0x1,
  kFlagOEM = 0x2,
  kFlagTargetInfo = 0x800000,
};

enum : uint16_t { kAvEOL = 0, kAvTimestamp = 7 };

// 100 ns intervals between 1601 and 1970.
constexpr uint64_t kEpochDelta = 116444736000000000ULL;

uint16_t Get16(const nsACString& aBuf, size_t aAt) {
  const auto* p = reinterpret_cast<const uint8_t*>(aBuf.data()) + aAt;
  return uint16_t(p[0] | p[1] << 8);
}
uint32_t Get32(const nsACString& aBuf, size_t aAt) {
  return uint32_t(Get16(aBuf, aAt)) | uint32_t(Get16(aBuf, aAt + 2)) << 16;
}
void Put16(nsACString& aBuf, uint16_t aValue) {
  aBuf.push_back(char(aValue & 0xff));
  aBuf.push_back(char(aValue >> 8));
}
void Put32(nsACString& aBuf, uint32_t aValue) {
  Put16(aBuf, uint16_t(aValue & 0xffff));
  Put16(aBuf, uint16_t(aValue >> 16));
}
void Put64(nsACString& aBuf, uint64_t aValue) {
  Put32(aBuf, uint32_t(aValue & 0xffffffff));
  Put32(aBuf, uint32_t(aValue >> 32));
}

void Wipe(nsACString& aText) {
  if (!aText.empty()) PORT_Memset(&aText[0], 0, aText.size());
  aText.clear();
}

// UTF-16LE of UTF-8 text, upper-cased code unit by code unit when asked
// (the simple mapping the peers use for user names).
nsCString ToUTF16LE(const nsACString& aText, bool aUpper = false) {
  nsString wide;
  CopyUTF8toUTF16(aText, wide);
  nsCString out;
  for (char16_t c : wide) {
    if (aUpper && (c < 0xD800 || c > 0xDFFF)) c = char16_t(u_toupper(c));
    Put16(out, uint16_t(c));
  }
  for (auto& c : wide) c = 0;
  return out;
}

// A string field of a message: length, capacity, offset from the start.
struct Field {
  uint16_t len = 0;
  uint32_t offset = 0;
};

bool ReadField(const nsACString& aMsg, size_t aAt, Field& aField) {
  if (aAt + 8 > aMsg.size()) return false;
  aField.len = Get16(aMsg, aAt);
  // An empty field may point anywhere.
  aField.offset = aField.len ? Get32(aMsg, aAt + 4) : 0;
  return aField.offset <= aMsg.size() && aField.len <= aMsg.size() - aField.offset;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsNTLMAuthModule, nsIAuthModule)

nsNTLMAuthModule::~nsNTLMAuthModule() {
  Wipe(mPassword);
  Wipe(mUser);
  Wipe(mDomain);
}

NS_IMETHODIMP nsNTLMAuthModule::Init(const nsACString& aServiceName, uint32_t aServiceFlags,
                                     const nsACString& aDomain, const nsACString& aUsername,
                                     const nsACString& aPassword) {
  Wipe(mPassword);
  mDomain = aDomain;
  mUser = aUsername;
  size_t slash = mUser.find('\\');
  if (slash != nsCString::npos) {
    mDomain = mUser.substr(0, slash);
    mUser.erase(0, slash + 1);
  }
  mPassword = aPassword;
  mStep = Step::Ready;
  return NS_OK;
}

void nsNTLMAuthModule::SetFixedInputsForTesting(const nsACString& aClientChallenge, uint64_t aTime) {
  mFixedClientChallenge = aClientChallenge;
  mFixedTime = aTime;
}

nsresult nsNTLMAuthModule::ResponseKeyV2(const nsACString& aPassword, const nsACString& aUser,
                                         const nsACString& aDomain, nsACString& aKey) {
  nsCString pw = ToUTF16LE(aPassword);
  nsCString ntHash;
  nsresult rv = NS_ComputeHash(nsICryptoHash::MD4, pw, ntHash);
  Wipe(pw);
  if (NS_FAILED(rv)) return rv;
  nsCString id = ToUTF16LE(aUser, true) + ToUTF16LE(aDomain);
  rv = NS_ComputeHMAC(nsICryptoHash::MD5, ntHash, id, aKey);
  Wipe(ntHash);
  return rv;
}

NS_IMETHODIMP nsNTLMAuthModule::GetNextToken(const nsACString& aInToken, nsACString& aOutToken) {
  aOutToken.clear();
  switch (mStep) {
    case Step::Created: return NS_ERROR_NOT_INITIALIZED;
    case Step::Ready: {
      if (!aInToken.empty()) return NS_ERROR_UNEXPECTED;
      // Negotiate: no domain or workstation named.
      aOutToken.assign(kSignature, sizeof kSignature);
      Put32(aOutToken, 1);
      Put32(aOutToken, kNegotiateFlags);
      for (int i = 0; i < 4; i++) Put32(aOutToken, 0);
      mStep = Step::NegotiateSent;
      PR_LOG(NTLMLog(), PR_LOG_DEBUG, ("(%p) negotiate message made", this));
      return NS_OK;
    }
    case Step::NegotiateSent: {
      mStep = Step::Done;
      nsresult rv = Answer(aInToken, aOutToken);
      Wipe(mPassword);
      if (NS_FAILED(rv)) {
        PR_LOG(NTLMLog(), PR_LOG_DEBUG, ("(%p) challenge refused: 0x%08x", this, unsigned(rv)));
        aOutToken.clear();
        return rv;
      }
      return NS_SUCCESS_AUTH_FINISHED;
    }
    case Step::Done: break;
  }
  return NS_ERROR_UNEXPECTED;
}

nsresult nsNTLMAuthModule::Answer(const nsACString& aChallenge, nsACString& aOut) {
  const nsACString& msg = aChallenge;
  if (msg.size() < 32 || memcmp(msg.data(), kSignature, sizeof kSignature) != 0 || Get32(msg, 8) != 2)
    return NS_ERROR_INVALID_ARG;
  Field target;
  if (!ReadField(msg, 12, target)) return NS_ERROR_INVALID_ARG;
  uint32_t serverFlags = Get32(msg, 20);
  nsCString serverChallenge(msg.substr(24, 8));
  nsCString targetInfo;
  if ((serverFlags & kFlagTargetInfo) && msg.size() >= 48) {
    Field info;
    if (!ReadField(msg, 40, info)) return NS_ERROR_INVALID_ARG;
    targetInfo = msg.substr(info.offset, info.len);
  }
  // The pairs must be well formed and end with their terminator; the
  // server's time stamp is used when it sends one.
  bool haveTime = false;
  uint64_t time = 0;
  if (!targetInfo.empty()) {
    size_t at = 0;
    bool ended = false;
    while (at + 4 <= targetInfo.size()) {
      uint16_t id = Get16(targetInfo, at), len = Get16(targetInfo, at + 2);
      if (at + 4 + len > targetInfo.size()) return NS_ERROR_INVALID_ARG;
      if (id == kAvEOL) {
        ended = true;
        targetInfo.resize(at + 4 + len);
        break;
      }
      if (id == kAvTimestamp && len == 8) {
        haveTime = true;
        time = uint64_t(Get32(targetInfo, at + 4)) | uint64_t(Get32(targetInfo, at + 8)) << 32;
      }
      at += 4 + len;
    }
    if (!ended) return NS_ERROR_INVALID_ARG;
  }
  if (!haveTime)
    time = mFixedClientChallenge.empty() ? uint64_t(::time(nullptr)) * 10000000ULL + kEpochDelta : mFixedTime;

  nsCString clientChallenge = mFixedClientChallenge;
  if (clientChallenge.size() != 8) {
    nsresult rv = nsNSSComponent::EnsureInitialized();
    if (NS_FAILED(rv)) return rv;
    clientChallenge.assign(8, '\0');
    if (PK11_GenerateRandom(reinterpret_cast<unsigned char*>(&clientChallenge[0]), 8) != SECSuccess)
      return NS_ERROR_FAILURE;
  }

  nsCString key;
  nsresult rv = ResponseKeyV2(mPassword, mUser, mDomain, key);
  if (NS_FAILED(rv)) return rv;
  nsCString blob("\x01\x01", 2);
  blob.append(6, '\0');
  Put64(blob, time);
  blob += clientChallenge;
  blob.append(4, '\0');
  blob += targetInfo;
  blob.append(4, '\0');
  nsCString proof;
  rv = NS_ComputeHMAC(nsICryptoHash::MD5, key, serverChallenge + blob, proof);
  nsCString lm;
  if (NS_SUCCEEDED(rv)) {
    if (haveTime) {
      // With the server's time the peers expect no LM answer at all.
      lm.assign(24, '\0');
    } else {
      rv = NS_ComputeHMAC(nsICryptoHash::MD5, key, serverChallenge + clientChallenge, lm);
      lm += clientChallenge;
    }
  }
  Wipe(key);
  if (NS_FAILED(rv)) return rv;
  nsCString nt = proof + blob;

  bool unicode = serverFlags & kFlagUnicode;
  uint32_t flags = (kNegotiateFlags & serverFlags & ~(kFlagUnicode | kFlagOEM)) | (unicode ? kFlagUnicode : kFlagOEM);
  nsCString domain = unicode ? ToUTF16LE(mDomain) : mDomain;
  nsCString user = unicode ? ToUTF16LE(mUser) : mUser;
  if (lm.size() > 0xffff || nt.size() > 0xffff || domain.size() > 0xffff || user.size() > 0xffff)
    return NS_ERROR_INVALID_ARG;

  // Header, then lm, nt, domain, user, (no) workstation, (no) session key.
  const nsCString* parts[] = {&lm, &nt, &domain, &user, nullptr, nullptr};
  const uint32_t kHeader = 64;
  aOut.assign(kSignature, sizeof kSignature);
  Put32(aOut, 3);
  uint32_t offset = kHeader;
  for (const nsCString* p : parts) {
    uint16_t len = p ? uint16_t(p->size()) : 0;
    Put16(aOut, len);
    Put16(aOut, len);
    Put32(aOut, offset);
    offset += len;
  }
  Put32(aOut, flags);
  for (const nsCString* p : parts)
    if (p) aOut += *p;
  PR_LOG(NTLMLog(), PR_LOG_DEBUG, ("(%p) NTLMv2 answer made", this));
  return NS_OK;
}
