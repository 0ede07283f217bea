// RFC 2045 parameters, RFC 2231 extensions and RFC 2047 encoded words.
//
// Every scan moves forward; a failed encoded-word candidate is skipped by
// its "=?" only, and each candidate reads at most up to its third "?", so
// decoding stays linear in the header even for hostile input.
#include "nsMIMEHeaderParamImpl.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>
#include "nsBase64.h"
#include "nsCOMPtr.h"
#include "nsHex.h"
#include "nsICharsetConverterManager.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MimeHdrLog, "MIME")

namespace mimehdr {
namespace {

inline bool IsWS(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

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

void AppendCodePoint(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(char(cp));
  } else if (cp < 0x800) {
    out.push_back(char(0xC0 | (cp >> 6)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(char(0xE0 | (cp >> 12)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(char(0xF0 | (cp >> 18)));
    out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(char(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence at s[i], 0 when invalid.
size_t UTF8SequenceLength(std::string_view s, size_t i) {
  unsigned char c = (unsigned char)s[i];
  if (c < 0x80) return 1;
  size_t need;
  uint32_t cp;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    cp = c & 0x07;
  } else {
    return 0;
  }
  if (s.size() - i <= need) return 0;
  for (size_t k = 1; k <= need; k++) {
    unsigned char t = (unsigned char)s[i + k];
    if ((t & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (t & 0x3F);
  }
  if ((need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) || (need == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
    return 0;
  return need + 1;
}

bool IsValidUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      i++;
      continue;
    }
    size_t n = UTF8SequenceLength(s, i);
    if (!n) return false;
    i += n;
  }
  return true;
}

void AppendUTF8Repaired(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size();) {
    unsigned char c = (unsigned char)s[i];
    if (c < 0x80) {
      out.push_back(char(c));
      i++;
      continue;
    }
    size_t n = UTF8SequenceLength(s, i);
    if (!n) {
      AppendCodePoint(0xFFFD, out);
      i++;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
}

bool IsASCII(std::string_view s) {
  for (char c : s)
    if ((unsigned char)c >= 0x80) return false;
  return true;
}

}  // namespace

bool AppendCharsetToUTF8(std::string_view aBytes, std::string_view aCharset, std::string& aOut) {
  if (aCharset.empty()) return false;
  if (EqualsNoCase(aCharset, "UTF-8") || EqualsNoCase(aCharset, "utf8")) {
    AppendUTF8Repaired(aBytes, aOut);
    return true;
  }
  // 8-bit text labelled ASCII still reads as Latin-1.
  if (EqualsNoCase(aCharset, "us-ascii") || EqualsNoCase(aCharset, "ISO-8859-1") ||
      EqualsNoCase(aCharset, "latin1") || EqualsNoCase(aCharset, "iso_8859-1")) {
    for (char c : aBytes) AppendCodePoint((unsigned char)c, aOut);
    return true;
  }
  nsresult rv;
  nsCOMPtr<nsICharsetConverterManager> ccm = do_GetService(NS_CHARSETCONVERTERMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !ccm) return false;
  std::string name(aCharset);
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  if (NS_FAILED(ccm->GetUnicodeDecoder(name.c_str(), getter_AddRefs(decoder))) || !decoder) return false;
  decoder->SetInputErrorBehavior(nsIUnicodeDecoder::kOnError_Recover);
  nsString wide;
  const char* src = aBytes.data();
  size_t left = aBytes.size();
  PRUnichar buf[1024];
  while (left > 0) {
    int32_t srcLen = int32_t(std::min<size_t>(left, 512));
    int32_t dstLen = int32_t(sizeof(buf) / sizeof(buf[0]));
    rv = decoder->Convert(src, &srcLen, buf, &dstLen);
    if (NS_FAILED(rv)) return false;
    wide.append(buf, size_t(dstLen));
    if (srcLen <= 0 && dstLen <= 0) return false;  // no progress
    src += srcLen;
    left -= size_t(srcLen);
  }
  nsCString utf8;
  CopyUTF16toUTF8(wide, utf8);
  aOut.append(utf8);
  return true;
}

// ---------------------------------------------------------------------------
// Parameters.

namespace {

// Reads one value after "=": a quoted string (escapes removed; an
// unterminated one runs to the end) or a token up to ";".
// aOut null only skips the value.
size_t ReadValue(std::string_view h, size_t i, std::string* aOut) {
  if (aOut) aOut->clear();
  while (i < h.size() && IsWS(h[i])) i++;
  if (i < h.size() && h[i] == '"') {
    for (i++; i < h.size();) {
      // The text up to the next escape or quote goes over whole.
      size_t run = i;
      while (i < h.size() && h[i] != '\\' && h[i] != '"') i++;
      if (aOut) aOut->append(h.data() + run, i - run);
      if (i >= h.size()) break;
      if (h[i] == '"') {
        i++;
        break;
      }
      // A backslash takes the next character as it is; a last one stays.
      if (i + 1 < h.size()) {
        if (aOut) aOut->push_back(h[i + 1]);
        i += 2;
      } else {
        if (aOut) aOut->push_back('\\');
        i++;
      }
    }
    while (i < h.size() && h[i] != ';') i++;
    return i;
  }
  size_t start = i;
  while (i < h.size() && h[i] != ';') i++;
  size_t end = i;
  while (end > start && IsWS(h[end - 1])) end--;
  if (aOut) aOut->assign(h.substr(start, end - start));
  return i;
}

void AppendPercentDecoded(std::string_view s, std::string& out) {
  for (size_t i = 0; i < s.size(); i++) {
    if (s[i] == '%' && s.size() - i > 2) {
      uint8_t byte;
      if (tw::DecodeHexPair(s[i + 1], s[i + 2], &byte)) {
        char b = char(byte);
        if (b != 0) out.push_back(b);  // a NUL cannot travel in a C string
        i += 2;
        continue;
      }
    }
    out.push_back(s[i]);
  }
}

// charset'language'%XX...; without both quotes the whole value is text.
void SplitExtended(std::string_view v, ParamValue& aOut, bool aTakeLabels) {
  size_t q1 = v.find('\'');
  size_t q2 = q1 == std::string_view::npos ? q1 : v.find('\'', q1 + 1);
  if (q2 == std::string_view::npos) {
    AppendPercentDecoded(v, aOut.value);
    return;
  }
  if (aTakeLabels) {
    aOut.charset.assign(v.substr(0, q1));
    aOut.language.assign(v.substr(q1 + 1, q2 - q1 - 1));
  }
  AppendPercentDecoded(v.substr(q2 + 1), aOut.value);
}

// Caps the continuation numbers we accept; far above real headers, and
// it keeps a hostile "name*99999999=" from meaning anything.
constexpr uint32_t kMaxContinuation = 9999;

}  // namespace

bool FindParameter(std::string_view aHeader, std::string_view aName, ParamValue& aOut) {
  aOut = ParamValue();
  std::string_view h = aHeader;
  size_t i = 0;
  while (i < h.size() && IsWS(h[i])) i++;
  size_t tokenStart = i;
  // The leading token ends at ";" (quoted strings are not expected here).
  while (i < h.size() && h[i] != ';') i++;
  if (aName.empty()) {
    size_t end = i;
    while (end > tokenStart && IsWS(h[end - 1])) end--;
    if (end == tokenStart) return false;
    aOut.value.assign(h.substr(tokenStart, end - tokenStart));
    return true;
  }

  bool havePlain = false, haveStar = false;
  std::string plain, star;
  struct Section {
    std::string value;
    bool encoded;
  };
  std::map<uint32_t, Section> sections;
  std::string value;
  while (i < h.size()) {
    i++;  // the ";"
    while (i < h.size() && IsWS(h[i])) i++;
    size_t attrStart = i;
    while (i < h.size() && h[i] != '=' && h[i] != ';') i++;
    if (i >= h.size() || h[i] == ';') continue;  // no value
    size_t attrEnd = i;
    while (attrEnd > attrStart && IsWS(h[attrEnd - 1])) attrEnd--;
    std::string_view attr = h.substr(attrStart, attrEnd - attrStart);
    // Values of other parameters are passed over, not copied.
    const bool wanted = attr.size() >= aName.size() && EqualsNoCase(attr.substr(0, aName.size()), aName);
    i = ReadValue(h, i + 1, wanted ? &value : nullptr);
    if (!wanted) continue;
    std::string_view rest = attr.substr(aName.size());
    if (rest.empty()) {
      if (!havePlain) {
        plain = value;
        havePlain = true;
      }
    } else if (rest == "*") {
      if (!haveStar) {
        star = value;
        haveStar = true;
      }
    } else if (rest[0] == '*') {
      std::string_view num = rest.substr(1);
      bool encoded = !num.empty() && num.back() == '*';
      if (encoded) num.remove_suffix(1);
      if (num.empty() || num.size() > 4 || (num.size() > 1 && num[0] == '0')) continue;
      uint32_t n = 0;
      bool digits = true;
      for (char c : num) {
        if (c < '0' || c > '9') {
          digits = false;
          break;
        }
        n = n * 10 + uint32_t(c - '0');
      }
      if (!digits || n > kMaxContinuation) continue;
      sections.emplace(n, Section{value, encoded});  // the first of a number wins
    }
  }

  if (haveStar) {
    SplitExtended(star, aOut, true);
    aOut.extended = true;
    return true;
  }
  auto first = sections.find(0);
  if (first != sections.end()) {
    uint32_t expect = 0;
    for (const auto& [n, sec] : sections) {
      if (n != expect) break;  // a gap ends the value
      if (sec.encoded) SplitExtended(sec.value, aOut, n == 0);
      else aOut.value += sec.value;
      expect++;
    }
    aOut.extended = true;
    return true;
  }
  if (havePlain) {
    aOut.value = plain;
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Encoded words.

namespace {

struct EncodedWord {
  std::string_view charset;  // language suffix removed
  char method;               // 'B' or 'Q'
  std::string_view text;
  size_t end;                // position after "?="
};

// Parses "=?cs?X?text?=" at aPos (which holds "=?").
bool ParseWord(std::string_view h, size_t aPos, EncodedWord& w) {
  size_t i = aPos + 2;
  size_t q = h.find('?', i);
  if (q == std::string_view::npos || q == i) return false;
  std::string_view cs = h.substr(i, q - i);
  for (char c : cs)
    if (IsWS(c) || c == '=' || (unsigned char)c < 0x21 || (unsigned char)c > 0x7E) return false;
  size_t star = cs.find('*');
  if (star != std::string_view::npos) cs = cs.substr(0, star);  // RFC 2231 language
  if (cs.empty()) return false;
  i = q + 1;
  if (i + 1 >= h.size() || h[i + 1] != '?') return false;
  char m = h[i];
  if (m == 'b') m = 'B';
  if (m == 'q') m = 'Q';
  if (m != 'B' && m != 'Q') return false;
  i += 2;
  size_t close = h.find('?', i);
  if (close == std::string_view::npos || close + 1 >= h.size() || h[close + 1] != '=') return false;
  std::string_view text = h.substr(i, close - i);
  for (char c : text)
    if (IsWS(c)) return false;
  w.charset = cs;
  w.method = m;
  w.text = text;
  w.end = close + 2;
  return true;
}

bool DecodeWordBytes(const EncodedWord& w, std::string& out) {
  if (w.method == 'B') {
    // Words often come without their padding, or with too much of it:
    // decode what the digits say, and drop the bits of a lone last digit.
    size_t pad = w.text.find('=');
    std::string_view digits = w.text.substr(0, pad);
    if (pad != std::string_view::npos && w.text.find_first_not_of('=', pad) != std::string_view::npos) return false;
    nsCString whole(digits);
    if (whole.size() % 4 == 1) {
      char last = whole.back();
      bool digit = (last >= 'A' && last <= 'Z') || (last >= 'a' && last <= 'z') || (last >= '0' && last <= '9') ||
                   last == '+' || last == '/';
      if (!digit) return false;
      whole.pop_back();
    }
    while (whole.size() % 4) whole.push_back('=');
    nsCString bytes;
    if (NS_FAILED(NS_Base64Decode(whole, bytes))) return false;
    out.append(bytes);
    return true;
  }
  for (size_t i = 0; i < w.text.size(); i++) {
    char c = w.text[i];
    uint8_t byte;
    if (c == '_') {
      out.push_back(' ');
    } else if (c == '=' && w.text.size() - i > 2 && tw::DecodeHexPair(w.text[i + 1], w.text[i + 2], &byte)) {
      out.push_back(char(byte));
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  return true;
}

// Charsets that shift with escape sequences: each word is converted on
// its own, since a decoder may refuse a shift that directly follows another.
bool IsStateful(std::string_view aCharset) {
  return (aCharset.size() >= 8 && EqualsNoCase(aCharset.substr(0, 8), "ISO-2022")) ||
         EqualsNoCase(aCharset, "UTF-7") || EqualsNoCase(aCharset, "HZ-GB-2312");
}

// Decoded text must not smuggle line breaks or NULs into a header.
void NeutralizeControls(std::string& s, size_t aFrom) {
  for (size_t i = aFrom; i < s.size(); i++)
    if (s[i] == '\r' || s[i] == '\n' || s[i] == '\0') s[i] = ' ';
}

// Appends plain (not encoded) header text.
bool AppendPlain(std::string_view aText, std::string_view aDefault, bool aOverride, Continuations aCont,
                 std::string& aOut) {
  std::string tmp;
  std::string_view text = aText;
  if (aCont == Continuations::kEat && text.find_first_of("\r\n") != std::string_view::npos) {
    for (char c : text)
      if (c != '\r' && c != '\n') tmp.push_back(c);
    text = tmp;
  }
  if (IsASCII(text)) {
    aOut.append(text);
    return true;
  }
  if (!aDefault.empty() && (aOverride || !IsValidUTF8(text))) {
    if (AppendCharsetToUTF8(text, aDefault, aOut)) return true;
    if (!IsValidUTF8(text)) return false;
  }
  if (!IsValidUTF8(text)) return false;
  aOut.append(text);
  return true;
}

}  // namespace

bool DecodeWords(std::string_view h, std::string_view aDefault, bool aOverride, Continuations aCont,
                 std::string& aOut) {
  aOut.clear();
  aOut.reserve(h.size());
  size_t plainStart = 0;
  size_t pos = 0;
  // A run of adjacent words in one charset is converted as one: a
  // multi-byte character may be split between words.
  std::string runBytes;
  std::string_view runCharset;
  bool inRun = false;
  // A word whose charset cannot be read is kept as written: remember it
  // and retry per word when the run fails.
  std::vector<std::pair<size_t, size_t>> runWords;  // source spans of the run
  auto flushRunOrRaw = [&]() -> bool {
    if (!inRun) return true;
    size_t from = aOut.size();
    std::string_view cs = (aOverride && !aDefault.empty()) ? aDefault : runCharset;
    if (AppendCharsetToUTF8(runBytes, cs, aOut)) {
      NeutralizeControls(aOut, from);
    } else {
      aOut.resize(from);
      // Unknown charset: the words stay as they were written, with the
      // white space between them.
      size_t s = runWords.front().first, e = runWords.back().second;
      if (!AppendPlain(h.substr(s, e - s), aDefault, aOverride, aCont, aOut)) return false;
    }
    runBytes.clear();
    runWords.clear();
    inRun = false;
    return true;
  };

  while (pos < h.size()) {
    size_t at = h.find("=?", pos);
    if (at == std::string_view::npos) break;
    EncodedWord w;
    if (!ParseWord(h, at, w)) {
      pos = at + 2;
      continue;
    }
    std::string bytes;
    if (!DecodeWordBytes(w, bytes)) {
      pos = at + 2;
      continue;
    }
    std::string_view between = h.substr(plainStart, at - plainStart);
    bool onlyWS = inRun && std::all_of(between.begin(), between.end(), IsWS);
    if (inRun && onlyWS && EqualsNoCase(w.charset, runCharset) && !IsStateful(runCharset)) {
      runBytes += bytes;
      runWords.emplace_back(at, w.end);
    } else {
      if (!flushRunOrRaw()) return false;
      // White space between two encoded words is dropped.
      if (!onlyWS && !AppendPlain(between, aDefault, aOverride, aCont, aOut)) return false;
      runCharset = w.charset;
      runBytes = std::move(bytes);
      runWords.clear();
      runWords.emplace_back(at, w.end);
      inRun = true;
    }
    pos = plainStart = w.end;
  }
  if (!flushRunOrRaw()) return false;
  return AppendPlain(h.substr(plainStart), aDefault, aOverride, aCont, aOut);
}

}  // namespace mimehdr

// ---------------------------------------------------------------------------
// The component.

using namespace mimehdr;

NS_IMPL_ISUPPORTS(nsMIMEHeaderParamImpl, nsIMIMEHeaderParam)

NS_IMETHODIMP nsMIMEHeaderParamImpl::GetParameter(const nsACString& aHeaderValue, const char* aParamName,
                                                  const nsACString& aFallbackCharset, PRBool aTryLocaleCharset,
                                                  char** aLanguage, nsAString& aResult) {
  aResult.clear();
  if (aLanguage) *aLanguage = nullptr;
  ParamValue v;
  if (!FindParameter(aHeaderValue, aParamName ? aParamName : "", v)) return NS_ERROR_INVALID_ARG;
  std::string utf8;
  bool ok = false;
  if (!v.charset.empty()) ok = AppendCharsetToUTF8(v.value, v.charset, utf8);
  if (!ok) {
    utf8.clear();
    ok = DecodeWords(v.value, aFallbackCharset, false, Continuations::kEat, utf8);
  }
  if (!ok) return NS_ERROR_ILLEGAL_INPUT;
  CopyUTF8toUTF16(nsCString(utf8), aResult);
  if (aLanguage && !v.language.empty()) *aLanguage = NS_strdup(v.language.c_str());
  return NS_OK;
}

NS_IMETHODIMP nsMIMEHeaderParamImpl::GetParameterInternal(const char* aHeaderValue, const char* aParamName,
                                                          char** aCharset, char** aLanguage, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (aCharset) *aCharset = nullptr;
  if (aLanguage) *aLanguage = nullptr;
  if (!aHeaderValue || !*aHeaderValue) return NS_ERROR_INVALID_ARG;
  ParamValue v;
  if (!FindParameter(aHeaderValue, aParamName ? aParamName : "", v)) return NS_ERROR_INVALID_ARG;
  *aResult = NS_strndup(v.value.data(), v.value.size());
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  if (aCharset && !v.charset.empty()) *aCharset = NS_strdup(v.charset.c_str());
  if (aLanguage && !v.language.empty()) *aLanguage = NS_strdup(v.language.c_str());
  return NS_OK;
}

NS_IMETHODIMP nsMIMEHeaderParamImpl::DecodeParameter(const nsACString& aParamValue, const char* aCharset,
                                                     const char* aDefaultCharset, PRBool aOverrideCharset,
                                                     nsACString& aResult) {
  aResult.clear();
  std::string_view def = aDefaultCharset ? aDefaultCharset : "";
  std::string out;
  if (aCharset && *aCharset) {
    std::string_view cs = (aOverrideCharset && !def.empty()) ? def : std::string_view(aCharset);
    if (AppendCharsetToUTF8(aParamValue, cs, out)) {
      aResult.assign(out);
      return NS_OK;
    }
    out.clear();
  }
  if (!DecodeWords(aParamValue, def, aOverrideCharset, Continuations::kEat, out)) return NS_ERROR_ILLEGAL_INPUT;
  aResult.assign(out);
  return NS_OK;
}

NS_IMETHODIMP nsMIMEHeaderParamImpl::DecodeRFC2047Header(const char* aHeaderValue, const char* aDefaultCharset,
                                                         PRBool aOverrideCharset, PRBool aEatContinuations,
                                                         nsACString& aResult) {
  aResult.clear();
  if (!aHeaderValue) return NS_ERROR_INVALID_ARG;
  std::string out;
  if (!DecodeWords(aHeaderValue, aDefaultCharset ? aDefaultCharset : "", aOverrideCharset,
                   aEatContinuations ? Continuations::kEat : Continuations::kKeep, out)) {
    PR_LOG(MimeHdrLog(), PR_LOG_DEBUG, ("(%p) header is not readable text", (void*)this));
    return NS_ERROR_ILLEGAL_INPUT;
  }
  aResult.assign(out);
  return NS_OK;
}
