// RFC 2047 encoding of header text with folding, and the MIME converter.
//
//   encoded-word = "=?" charset "?" ("B" / "Q") "?" encoded-text "?="
//
// Encoding converts each chunk of a folded line on its own, so every word
// is complete in its charset. Decoding belongs to the platform's
// header-parameter service; this file only forwards to it.
#include "nsMimeConverter.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <vector>
#include "mimewords.h"
#include "nsBase64Core.h"
#include "nsCOMPtr.h"
#include "nsHex.h"
#include "nsICharsetAlias.h"
#include "nsICharsetConverterManager.h"
#include "nsIEntityConverter.h"
#include "nsIMIMEHeaderParam.h"
#include "nsIPrefBranch.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsISaveAsCharset.h"
#include "nsIStringCharsetDetector.h"
#include "nsITextTransform.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMsgI18N.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MimeLog, "MIME")

namespace {

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = char(x + 32);
    if (y >= 'A' && y <= 'Z') y = char(y + 32);
    if (x != y) return false;
  }
  return true;
}

bool HasHighBit(std::string_view s) {
  for (char c : s)
    if ((unsigned char)c > 127) return true;
  return false;
}

// "mailnews.send_hankaku_kana", read once per process; when the
// preference service is not there yet it is asked again next time.
bool SendHankakuKana() {
  static std::atomic<int> sCached{-1};
  int v = sCached.load(std::memory_order_relaxed);
  if (v >= 0) return v == 1;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return false;
  nsCOMPtr<nsIPrefBranch> branch;
  PRBool value = false;
  if (NS_SUCCEEDED(prefs->GetBranch(nullptr, getter_AddRefs(branch))) && branch)
    if (NS_FAILED(branch->GetBoolPref("mailnews.send_hankaku_kana", &value))) value = false;
  sCached.store(value ? 1 : 0, std::memory_order_relaxed);
  return value;
}

inline bool QSafe(unsigned char c) {
  return c == '!' || c == '*' || c == '+' || c == '-' || c == '/' || (c >= '0' && c <= '9') ||
         (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

size_t Estimate(std::string_view aBytes, char aMethod, bool aFoldingOnly) {
  if (aFoldingOnly) return aBytes.size();
  if (aMethod == 'B') return aBytes.size() * 4 / 3;
  size_t n = 0;
  for (char c : aBytes) n += QSafe((unsigned char)c) ? 1 : 3;
  return n;
}

void EncodeWordText(std::string_view aBytes, char aMethod, std::string& aOut) {
  if (aMethod == 'B') {
    size_t at = aOut.size();
    aOut.resize(at + tw::Base64EncodedLength(aBytes.size()));
    tw::Base64Encode(reinterpret_cast<const unsigned char*>(aBytes.data()), aBytes.size(), aOut.data() + at);
    return;
  }
  for (char ch : aBytes) {
    unsigned char c = (unsigned char)ch;
    if (c == ' ') {
      aOut.push_back('_');
    } else if (QSafe(c)) {
      aOut.push_back(char(c));
    } else {
      aOut.push_back('=');
      aOut.push_back(tw::kHexUpper[c >> 4]);
      aOut.push_back(tw::kHexUpper[c & 15]);
    }
  }
}

// Converts UTF-16 pieces to the target charset ("?" for what it lacks).
class ChunkConverter {
 public:
  nsresult Init(const std::string& aCharset) {
    nsresult rv;
    mConv = do_CreateInstance(NS_SAVEASCHARSET_CONTRACTID, &rv);
    if (NS_FAILED(rv) || !mConv) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
    return mConv->Init(aCharset.c_str(),
                       nsISaveAsCharset::attr_FallbackQuestionMark | nsISaveAsCharset::attr_EntityAfterCharsetConv,
                       nsIEntityConverter::transliterate);
  }
  bool Convert(const PRUnichar* aText, size_t aLength, std::string& aOut) {
    nsString piece(aText, aLength);
    char* out = nullptr;
    nsresult rv = mConv->Convert(piece.get(), &out);
    if (NS_FAILED(rv) || !out) return false;
    aOut.assign(out);
    NS_Free(out);
    return true;
  }

 private:
  nsCOMPtr<nsISaveAsCharset> mConv;
};

// aHead is "=?charset?X?"; charsets that shift with escape sequences.
bool IsStatefulCharset(std::string_view aHead) {
  std::string_view cs = aHead.substr(2, aHead.size() - 5);
  return (cs.size() >= 8 && EqualsNoCase(cs.substr(0, 8), "ISO-2022")) || EqualsNoCase(cs, "UTF-7") ||
         EqualsNoCase(cs, "HZ-GB-2312");
}

inline bool IsHighSurrogate(PRUnichar c) { return c >= 0xD800 && c <= 0xDBFF; }
inline bool IsLowSurrogate(PRUnichar c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Writes aText as encoded words (or, with aFoldingOnly, as plain words)
// folded at aFoldLength. Returns the cursor after the output, 0 when the
// text ended in a fold, -1 on failure.
int EncodeRfc2047Words(std::string_view aText, const char* aCharset, char aMethod, std::string& aOut, int aCursor,
                       int aFoldLength, bool aFoldingOnly) {
  std::string head;
  int headLen = 0, tailLen = 0;
  nsString wide;
  ChunkConverter conv;
  if (!aFoldingOnly) {
    CopyUTF8toUTF16(nsCString(aText), wide);
    std::string cs = EqualsNoCase(aCharset, "us-ascii") ? "ISO-8859-1" : aCharset;
    nsCOMPtr<nsICharsetAlias> alias = do_GetService(NS_CHARSETALIAS_CONTRACTID);
    nsCString preferred;
    if (!alias || NS_FAILED(alias->GetPreferred(nsCString(cs), preferred))) return -1;
    head = "=?" + std::string(preferred) + "?" + aMethod + "?";
    if (head.size() > 68) return -1;
    if (EqualsNoCase(preferred, "ISO-2022-JP") && !SendHankakuKana()) {
      nsCOMPtr<nsITextTransform> t = do_CreateInstance(NS_HANKAKUTOZENKAKU_CONTRACTID);
      nsString changed;
      if (t && NS_SUCCEEDED(t->Change(wide.data(), int32_t(wide.size()), changed))) wide = changed;
    }
    if (NS_FAILED(conv.Init(preferred))) return -1;
    headLen = int(head.size());
    tailLen = 2;
  }

  std::string bytes;
  if (aFoldingOnly) {
    bytes.assign(aText);
  } else if (!conv.Convert(wide.data(), wide.size(), bytes)) {
    return -1;
  }
  int cursor = aCursor;
  if (cursor + headLen + tailLen < aFoldLength &&
      size_t(cursor + headLen + tailLen) + Estimate(bytes, aMethod, aFoldingOnly) <= size_t(aFoldLength)) {
    size_t before = aOut.size();
    if (aFoldingOnly) {
      aOut.append(bytes);
    } else {
      aOut += head;
      EncodeWordText(bytes, aMethod, aOut);
      aOut.append("?=");
    }
    return cursor + int(aOut.size() - before);
  }
  if (cursor + headLen + tailLen >= aFoldLength) {
    aOut.append("\r\n ");
    cursor = 1;
  }

  size_t pos = 0;  // units of wide, or bytes of aText when folding only
  const size_t total = aFoldingOnly ? aText.size() : wide.size();
  // In a stateless charset a chunk's bytes are its characters' bytes one
  // after the other, so each character is converted once; a stateful one
  // (escape sequences) is converted whole at every step.
  const bool stateful = !aFoldingOnly && IsStatefulCharset(head);
  std::string chunkBytes, charBytes;
  std::unordered_map<uint32_t, std::string> charCache;
  while (pos < total) {
    aOut += head;
    cursor += headLen;
    size_t end = pos;
    chunkBytes.clear();
    if (stateful) {
      // Growing a chunk never shortens its conversion, so the first end
      // that crosses the limit is found by galloping and halving instead of
      // one conversion per character.
      auto step = [&](size_t aEnd) {
        if (aEnd < total && IsHighSurrogate(wide[aEnd - 1]) && IsLowSurrogate(wide[aEnd])) aEnd++;
        return aEnd;
      };
      auto crosses = [&](size_t aEnd, bool* aFailed) {
        if (!conv.Convert(wide.data() + pos, aEnd - pos, chunkBytes)) *aFailed = true;
        return size_t(cursor) + Estimate(chunkBytes, aMethod, false) > size_t(aFoldLength);
      };
      bool failed = false;
      size_t lo = pos, hi = step(pos + 1);
      while (hi < total && !crosses(hi, &failed) && !failed) {
        lo = hi;
        hi = step(std::min(total, pos + 2 * (hi - pos)));
      }
      // lo does not cross (or is pos); hi crosses or is the end.
      while (!failed && step(lo + 1) < hi) {
        size_t mid = step(lo + (hi - lo) / 2);
        if (mid >= hi) break;
        if (crosses(mid, &failed)) hi = mid;
        else lo = mid;
      }
      end = hi;
      if (failed || !conv.Convert(wide.data() + pos, end - pos, chunkBytes)) return -1;
    }
    for (; !stateful;) {
      // Grow by one character (a surrogate pair stays whole) or one word.
      if (aFoldingOnly) {
        size_t sp = aText.find_first_of(" \t", end + 1);
        end = sp == std::string_view::npos ? total : sp;
        chunkBytes.assign(aText.substr(pos, end - pos));
      } else {
        size_t from = end;
        end++;
        if (end < total && IsHighSurrogate(wide[end - 1]) && IsLowSurrogate(wide[end])) end++;
        {
          uint32_t key = end - from == 2 ? 0x10000 + ((uint32_t(wide[from]) - 0xD800) << 10) +
                                               (uint32_t(wide[from + 1]) - 0xDC00)
                                         : wide[from];
          auto it = charCache.find(key);
          if (it == charCache.end()) {
            if (!conv.Convert(wide.data() + from, end - from, charBytes)) return -1;
            it = charCache.emplace(key, charBytes).first;
          }
          chunkBytes += it->second;
        }
      }
      if (size_t(cursor) + Estimate(chunkBytes, aMethod, aFoldingOnly) > size_t(aFoldLength) || end >= total) break;
    }
    size_t before = aOut.size();
    if (aFoldingOnly) aOut.append(chunkBytes);
    else EncodeWordText(chunkBytes, aMethod, aOut);
    if (!aFoldingOnly) aOut.append("?=");
    cursor += int(aOut.size() - before);
    pos = end;
    if (pos < total) {
      aOut.append("\r\n ");
      cursor = 1;
      if (aFoldingOnly) {
        pos++;  // the space or tab the fold replaces
        if (pos >= total) return 0;
      }
    }
  }
  return cursor;
}

struct AddressEncodingEntry {
  std::string displayName;
  bool hasDisplayName = false;
  bool asciiOnly = true;
  std::string addrSpec;
  bool hasAddrSpec = false;
};

std::vector<AddressEncodingEntry> SplitAddressesForEncoding(std::string_view s) {
  std::vector<AddressEncodingEntry> entries;
  const size_t npos = std::string_view::npos;
  size_t i = 0;
  auto skipBlanks = [&]() {
    for (;;) {
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) i++;
      if (i + 2 < s.size() && s[i] == '\r' && s[i + 1] == '\n' && (s[i + 2] == ' ' || s[i + 2] == '\t')) {
        i += 2;
        continue;
      }
      break;
    }
  };
  skipBlanks();
  for (;;) {
    AddressEncodingEntry e;
    int depth = 0;
    bool inQuote = false, inAngle = false, pendingFromParen = false;
    size_t nameStart = npos, parenStart = npos, quoteStart = npos, angleStart = npos;
    auto setName = [&](std::string_view v) {
      e.displayName.assign(v);
      e.hasDisplayName = true;
      e.asciiOnly = !HasHighBit(v);
    };
    for (; i < s.size(); i++) {
      char c = s[i];
      if (c == '\\' && (inQuote || depth > 0)) {
        i++;
        continue;
      }
      if (c == '(' && !inQuote) {
        if (depth++ == 0) {
          parenStart = i + 1;
          if (nameStart == npos) {
            nameStart = i + 1;
            pendingFromParen = true;
          }
        }
        continue;
      }
      if (c == ')' && !inQuote && depth > 0) {
        if (--depth == 0) {
          setName(s.substr(parenStart, i - parenStart));
          if (pendingFromParen) {
            nameStart = npos;
            pendingFromParen = false;
          }
        }
        continue;
      }
      if (depth > 0) continue;
      if (c == '"' && !inAngle) {
        inQuote = !inQuote;
        if (inQuote) {
          quoteStart = i;
          if (nameStart == npos) nameStart = i;
        } else {
          setName(s.substr(quoteStart, i + 1 - quoteStart));
        }
        continue;
      }
      if (inQuote) continue;
      if (c == '<' && !inAngle) {
        inAngle = true;
        angleStart = i;
        if (nameStart != npos) {
          size_t end = i;
          while (end > nameStart && (s[end - 1] == ' ' || s[end - 1] == '\t')) end--;
          setName(s.substr(nameStart, end - nameStart));
        }
        continue;
      }
      if (c == '>' && inAngle) {
        inAngle = false;
        e.addrSpec.assign(s.substr(angleStart, i + 1 - angleStart));
        e.hasAddrSpec = true;
        continue;
      }
      if (inAngle) continue;
      if (c == ',') break;
      if (c != ' ' && c != '\t' && nameStart == npos) nameStart = i;
    }
    if (!e.hasAddrSpec && nameStart != npos) {
      size_t end = i < s.size() ? i : s.size();
      while (end > nameStart && (s[end - 1] == ' ' || s[end - 1] == '\t')) end--;
      e.addrSpec.assign(s.substr(nameStart, end - nameStart));
      e.hasAddrSpec = true;
      e.hasDisplayName = false;
      e.displayName.clear();
    }
    entries.push_back(std::move(e));
    if (i >= s.size()) break;
    i++;  // the comma
    skipBlanks();
  }
  return entries;
}

}  // namespace

bool EncodeRfc2047Header(const char* aText, HeaderKind aKind, const char* aCharset, int aCursor, int aFoldLength,
                         std::string& aResult) {
  aResult.clear();
  if (!aText || !aCharset) return false;
  const char method = MsgI18NMultibyteCharset(aCharset) ? 'B' : 'Q';
  if (strlen(aCharset) + 10 >= size_t(aFoldLength > 0 ? aFoldLength : 0)) return false;
  std::string_view text(aText);
  std::string out;
  int cursor = aCursor;

  if (aKind == HeaderKind::kAddresses) {
    std::vector<AddressEncodingEntry> entries = SplitAddressesForEncoding(text);
    for (size_t k = 0; k < entries.size(); k++) {
      const AddressEncodingEntry& e = entries[k];
      bool more = k + 1 < entries.size();
      if (e.hasDisplayName) {
        size_t L = size_t(cursor) + e.displayName.size() + e.addrSpec.size();
        if (e.asciiOnly && e.hasAddrSpec && L > size_t(aFoldLength) && L < 998) {
          if (k > 0 && cursor != 1) out.append("\r\n ");
          out += e.displayName;
          out.push_back(' ');
          out += e.addrSpec;
          if (more) out.append(",\r\n ");
          cursor = 1;
          continue;
        }
        cursor = EncodeRfc2047Words(e.displayName, aCharset, method, out, cursor, aFoldLength, e.asciiOnly);
        if (cursor < 0) return false;
      }
      if (!e.hasAddrSpec) return false;
      size_t u = e.addrSpec.size() + (e.hasDisplayName ? 1 : 0);
      if (size_t(cursor) + u > size_t(aFoldLength)) {
        out.append("\r\n ");
        out += e.addrSpec;
        cursor = int(e.addrSpec.size()) + 1;
      } else {
        if (e.hasDisplayName) out.push_back(' ');
        out += e.addrSpec;
        cursor += int(u);
      }
      if (more) {
        out.append(", ");
        cursor += 2;
      }
    }
    aResult = std::move(out);
    return true;
  }

  std::string_view rest = text;
  size_t firstHigh = 0;
  while (firstHigh < text.size() && (unsigned char)text[firstHigh] <= 127) firstHigh++;
  if (firstHigh < text.size()) {
    size_t sp = text.find_last_of(" \t", firstHigh);
    if (sp != std::string_view::npos) {
      size_t headLen = 2 + strlen(aCharset) + 3;  // "=?" charset "?" X "?"
      if (size_t(cursor) + (sp + 1) + headLen + 6 < size_t(aFoldLength)) {
        out.append(text.substr(0, sp + 1));
        cursor += int(sp + 1);
        rest = text.substr(sp + 1);
      }
    }
  }
  if (EncodeRfc2047Words(rest, aCharset, method, out, cursor, aFoldLength, !HasHighBit(rest)) < 0) return false;
  aResult = std::move(out);
  return true;
}

using mime_words::HasByte;
using mime_words::kHighs;

bool Rfc2047DecodesToItself(const char* aHeader, size_t* aLength) {
  const size_t length = strlen(aHeader);
  size_t i = 0;
  // Eight bytes a step while none is past ASCII, CR, LF or '='.
  for (; i + 8 <= length; i += 8) {
    uint64_t word;
    memcpy(&word, aHeader + i, 8);
    if ((word & kHighs) || HasByte(word, '\r') || HasByte(word, '\n') || HasByte(word, '=')) break;
  }
  for (; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(aHeader[i]);
    if (c >= 0x80 || c == '\r' || c == '\n' || (c == '=' && aHeader[i + 1] == '?')) return false;
  }
  *aLength = length;
  return true;
}

bool DecodeRfc2047Header(const char* aHeader, const char* aDefaultCharset, bool aOverride, bool aEatContinuations,
                         nsACString& aResult) {
  if (!aHeader) return false;
  size_t length = 0;
  if (Rfc2047DecodesToItself(aHeader, &length)) {
    aResult.assign(aHeader, length);
    return true;
  }
  nsCOMPtr<nsIMIMEHeaderParam> param = do_GetService(NS_MIMEHEADERPARAM_CONTRACTID);
  if (!param) return false;
  nsCString out;
  if (NS_FAILED(param->DecodeRFC2047Header(aHeader, aDefaultCharset, aOverride, aEatContinuations, out)))
    return false;
  aResult = std::move(out);
  return true;
}

char* DecodeRfc2047HeaderAlloc(const char* aHeader, const char* aDefaultCharset, bool aOverride,
                               bool aEatContinuations) {
  nsCString out;
  if (!DecodeRfc2047Header(aHeader, aDefaultCharset, aOverride, aEatContinuations, out)) return nullptr;
  return NS_strndup(out.data(), out.size());
}

nsresult GetDecoderForCharset(const char* aCharset, nsIUnicodeDecoder** aDecoder) {
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  if (!aCharset || !*aCharset || EqualsNoCase(aCharset, "us-ascii"))
    return ccm->GetUnicodeDecoderRaw("ISO-8859-1", aDecoder);
  return ccm->GetUnicodeDecoder(aCharset, aDecoder);
}

nsresult GetEncoderForCharset(const char* aCharset, nsIUnicodeEncoder** aEncoder) {
  if (!aCharset || !*aCharset) return NS_OK;
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return ccm->GetUnicodeEncoder(aCharset, aEncoder);
}

nsresult DetectCharsetOfText(const char* aText, int32_t aLength, char** aCharset) {
  if (!aCharset) return NS_ERROR_NULL_POINTER;
  *aCharset = nullptr;
  nsString detectorName;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  if (prefs && NS_SUCCEEDED(prefs->GetBranch(nullptr, getter_AddRefs(branch))) && branch) {
    nsCOMPtr<nsIPrefLocalizedString> value;
    if (NS_SUCCEEDED(branch->GetComplexValue("intl.charset.detector", NS_GET_IID(nsIPrefLocalizedString),
                                             getter_AddRefs(value))) &&
        value) {
      PRUnichar* data = nullptr;
      if (NS_SUCCEEDED(value->GetData(&data)) && data) detectorName.assign(data);
      NS_Free(data);
    }
  }
  if (detectorName.empty()) return NS_ERROR_UNEXPECTED;
  std::string contract = NS_STRINGCHARSETDETECTOR_CONTRACTID_BASE;
  contract += NS_ConvertUTF16toUTF8(detectorName);
  nsresult rv;
  nsCOMPtr<nsIStringCharsetDetector> detector = do_CreateInstance(contract.c_str(), &rv);
  if (NS_FAILED(rv) || !detector) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  const char* charset = nullptr;
  nsDetectionConfident confidence = eNoAnswerYet;
  rv = detector->DoIt(aText, uint32_t(aLength > 0 ? aLength : 0), &charset, &confidence);
  if (charset) *aCharset = NS_strdup(charset);
  // A guess of low confidence is still the detector's answer: what it
  // returned stands, whatever the confidence.
  return rv;
}

// ---------------------------------------------------------------------------
// The component.

NS_IMPL_ISUPPORTS(nsMimeConverter, nsIMimeConverter)

NS_IMETHODIMP nsMimeConverter::EncodeMimePartIIStr(const char* aHeader, PRBool aStructured, const char* aMailCharset,
                                                   PRInt32 aFieldNameLength, PRInt32 aEncodedWordSize,
                                                   char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aHeader || !aMailCharset) return NS_ERROR_NULL_POINTER;
  nsString wide;
  nsresult rv = ConvertToUnicode(aMailCharset, nsCString(aHeader), wide);
  if (NS_FAILED(rv)) return rv;
  NS_ConvertUTF16toUTF8 utf8(wide);
  return EncodeMimePartIIStrUTF8(utf8.get(), aStructured, aMailCharset, aFieldNameLength, aEncodedWordSize, aResult);
}

NS_IMETHODIMP nsMimeConverter::EncodeMimePartIIStrUTF8(const char* aHeader, PRBool aStructured,
                                                       const char* aMailCharset, PRInt32 aFieldNameLength,
                                                       PRInt32 aEncodedWordSize, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  std::string out;
  if (!EncodeRfc2047Header(aHeader, aStructured ? HeaderKind::kAddresses : HeaderKind::kUnstructured, aMailCharset,
                           aFieldNameLength, aEncodedWordSize, out))
    return NS_ERROR_FAILURE;
  *aResult = NS_strndup(out.data(), out.size());
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMimeConverter::DecodeMimeHeader(const char* aHeader, const char* aDefaultCharset,
                                                PRBool aOverrideCharset, PRBool aEatContinuations, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = DecodeRfc2047HeaderAlloc(aHeader, aDefaultCharset, aOverrideCharset, aEatContinuations);
  return NS_OK;
}

NS_IMETHODIMP nsMimeConverter::DecodeMimeHeaderToUnicode(const char* aHeader, const char* aDefaultCharset,
                                                         PRBool aOverrideCharset, PRBool aEatContinuations,
                                                         nsAString& aResult) {
  aResult.clear();
  if (!aHeader) return NS_OK;
  nsCString decoded;
  if (DecodeRfc2047Header(aHeader, aDefaultCharset, aOverrideCharset, aEatContinuations, decoded)) {
    CopyUTF8toUTF16(decoded, aResult);
  } else {
    PR_LOG(MimeLog(), PR_LOG_DEBUG, ("(%p) header kept undecoded", (void*)this));
    CopyUTF8toUTF16(nsCString(aHeader), aResult);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMimeConverter::CreateBase64Encoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                                   MimeTransferEncoder** aEncoder) {
  if (!aEncoder) return NS_ERROR_NULL_POINTER;
  *aEncoder = MimeTransferEncoder_CreateBase64(aCallback, aClosure);
  return *aEncoder ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMimeConverter::CreateQuotedPrintableEncoder(MimeConverterOutputCallback aCallback, void* aClosure,
                                                            MimeTransferEncoder** aEncoder) {
  if (!aEncoder) return NS_ERROR_NULL_POINTER;
  *aEncoder = MimeTransferEncoder_CreateQuotedPrintable(aCallback, aClosure);
  return *aEncoder ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMimeConverter::CreateUuencodeEncoder(const char* aFileName, MimeConverterOutputCallback aCallback,
                                                     void* aClosure, MimeTransferEncoder** aEncoder) {
  if (!aEncoder) return NS_ERROR_NULL_POINTER;
  *aEncoder = MimeTransferEncoder_CreateUuencode(aFileName, aCallback, aClosure);
  return *aEncoder ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMimeConverter::DestroyEncoder(MimeTransferEncoder* aEncoder, PRBool aAbort) {
  MimeTransferEncoder_Destroy(aEncoder, aAbort);
  return NS_OK;
}

NS_IMETHODIMP nsMimeConverter::EncoderWrite(MimeTransferEncoder* aEncoder, const char* aBuffer, PRInt32 aLength,
                                            PRInt32* aWritten) {
  if (!aWritten) return NS_ERROR_NULL_POINTER;
  *aWritten = MimeTransferEncoder_Write(aEncoder, aBuffer, aLength);
  return NS_OK;
}
