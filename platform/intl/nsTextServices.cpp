/*
 * Provides text services built on ICU and the charset converters: named entities, export to a
 * limited charset, kana widening, charset choice and detection, UTF-8 and URI conversion, and line
 * and word breaking. They share a few helpers: EntityFor serves both the entity converter and the
 * export, while DecodeStrict and Unescape serve the UTF-8 and URI code. The exporter needs a
 * successful Init before Convert and remembers the charset it last used. The word scanner keeps an
 * ICU iterator between calls, whereas the line and word breakers open one for each call.
 */
#include "nsTextServices.h"

#include <langinfo.h>
#include <unicode/brkiter.h>
#include <unicode/ubrk.h>
#include <unicode/unorm2.h>
#include <cstring>
#include <mutex>
#include "nsCharsetConverterManager.h"
#include "nsHex.h"
#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsEntityConverter, nsIEntityConverter)
NS_IMPL_ISUPPORTS(nsHankakuToZenkaku, nsITextTransform)
NS_IMPL_ISUPPORTS(nsPlatformCharset, nsIPlatformCharset)
NS_IMPL_ISUPPORTS(nsUTF8ConverterService, nsIUTF8ConverterService)
NS_IMPL_ISUPPORTS(nsTextToSubURI, nsITextToSubURI)
NS_IMPL_ISUPPORTS(nsStringCharsetDetector, nsIStringCharsetDetector)
NS_IMPL_ISUPPORTS(nsLineBreaker, nsILineBreaker)
NS_IMPL_ISUPPORTS(nsWordBreaker, nsIWordBreaker)
NS_IMPL_ISUPPORTS(nsSemanticUnitScanner, nsISemanticUnitScanner)
NS_IMPL_ISUPPORTS(nsSaveAsCharset, nsISaveAsCharset)

// ---- entities ----

namespace {
// U+00A0 .. U+00FF in order.
const char* const kLatin1[96] = {
    "nbsp",   "iexcl", "cent",   "pound",  "curren", "yen",    "brvbar", "sect",   "uml",    "copy",  "ordf",
    "laquo",  "not",   "shy",    "reg",    "macr",   "deg",    "plusmn", "sup2",   "sup3",   "acute", "micro",
    "para",   "middot", "cedil", "sup1",   "ordm",   "raquo",  "frac14", "frac12", "frac34", "iquest", "Agrave",
    "Aacute", "Acirc", "Atilde", "Auml",   "Aring",  "AElig",  "Ccedil", "Egrave", "Eacute", "Ecirc", "Euml",
    "Igrave", "Iacute", "Icirc", "Iuml",   "ETH",    "Ntilde", "Ograve", "Oacute", "Ocirc",  "Otilde", "Ouml",
    "times",  "Oslash", "Ugrave", "Uacute", "Ucirc", "Uuml",   "Yacute", "THORN",  "szlig",  "agrave", "aacute",
    "acirc",  "atilde", "auml",  "aring",  "aelig",  "ccedil", "egrave", "eacute", "ecirc",  "euml",  "igrave",
    "iacute", "icirc", "iuml",   "eth",    "ntilde", "ograve", "oacute", "ocirc",  "otilde", "ouml",  "divide",
    "oslash", "ugrave", "uacute", "ucirc", "uuml",   "yacute", "thorn",  "yuml"};

// One UTF-16 unit and its text: a bare name in the entity tables, literal output in
// kTransliterate. As mChar is a single unit, characters above U+FFFF can't be listed. Rows are
// searched from the top, so their order carries no meaning.
struct EntityRow {
  PRUnichar mChar;
  const char* mText;
};
// Holds the markup characters too, so asking for this table also escapes quotes, ampersands and
// angle brackets. Running text through it twice escapes the ampersands of the first pass again.
const EntityRow kSpecial[] = {
    {0x22, "quot"},     {0x26, "amp"},      {0x3C, "lt"},       {0x3E, "gt"},      {0x152, "OElig"},
    {0x153, "oelig"},   {0x160, "Scaron"},  {0x161, "scaron"},  {0x178, "Yuml"},   {0x2C6, "circ"},
    {0x2DC, "tilde"},   {0x2002, "ensp"},   {0x2003, "emsp"},   {0x2009, "thinsp"}, {0x200C, "zwnj"},
    {0x200D, "zwj"},    {0x200E, "lrm"},    {0x200F, "rlm"},    {0x2013, "ndash"}, {0x2014, "mdash"},
    {0x2018, "lsquo"},  {0x2019, "rsquo"},  {0x201A, "sbquo"},  {0x201C, "ldquo"}, {0x201D, "rdquo"},
    {0x201E, "bdquo"},  {0x2020, "dagger"}, {0x2021, "Dagger"}, {0x2030, "permil"}, {0x2039, "lsaquo"},
    {0x203A, "rsaquo"}, {0x20AC, "euro"},
};
const EntityRow kSymbol[] = {
    {0x192, "fnof"},   {0x391, "Alpha"},  {0x392, "Beta"},   {0x393, "Gamma"},  {0x394, "Delta"},
    {0x395, "Epsilon"}, {0x396, "Zeta"},  {0x397, "Eta"},    {0x398, "Theta"},  {0x399, "Iota"},
    {0x39A, "Kappa"},  {0x39B, "Lambda"}, {0x39C, "Mu"},     {0x39D, "Nu"},     {0x39E, "Xi"},
    {0x39F, "Omicron"}, {0x3A0, "Pi"},    {0x3A1, "Rho"},    {0x3A3, "Sigma"},  {0x3A4, "Tau"},
    {0x3A5, "Upsilon"}, {0x3A6, "Phi"},   {0x3A7, "Chi"},    {0x3A8, "Psi"},    {0x3A9, "Omega"},
    {0x3B1, "alpha"},  {0x3B2, "beta"},   {0x3B3, "gamma"},  {0x3B4, "delta"},  {0x3B5, "epsilon"},
    {0x3B6, "zeta"},   {0x3B7, "eta"},    {0x3B8, "theta"},  {0x3B9, "iota"},   {0x3BA, "kappa"},
    {0x3BB, "lambda"}, {0x3BC, "mu"},     {0x3BD, "nu"},     {0x3BE, "xi"},     {0x3BF, "omicron"},
    {0x3C0, "pi"},     {0x3C1, "rho"},    {0x3C2, "sigmaf"}, {0x3C3, "sigma"},  {0x3C4, "tau"},
    {0x3C5, "upsilon"}, {0x3C6, "phi"},   {0x3C7, "chi"},    {0x3C8, "psi"},    {0x3C9, "omega"},
    {0x2022, "bull"},  {0x2026, "hellip"}, {0x2032, "prime"}, {0x2033, "Prime"}, {0x2122, "trade"},
    {0x2190, "larr"},  {0x2191, "uarr"},  {0x2192, "rarr"},  {0x2193, "darr"},  {0x2194, "harr"},
    {0x21D2, "rArr"},  {0x21D4, "hArr"},  {0x2200, "forall"}, {0x2202, "part"}, {0x2203, "exist"},
    {0x2205, "empty"}, {0x2208, "isin"},  {0x2211, "sum"},   {0x2212, "minus"}, {0x221A, "radic"},
    {0x221E, "infin"}, {0x2227, "and"},   {0x2228, "or"},    {0x2229, "cap"},   {0x222A, "cup"},
    {0x222B, "int"},   {0x2248, "asymp"}, {0x2260, "ne"},    {0x2261, "equiv"}, {0x2264, "le"},
    {0x2265, "ge"},    {0x2660, "spades"}, {0x2663, "clubs"}, {0x2665, "hearts"}, {0x2666, "diams"},
};
// Plain-text stand-ins that NFKD does not give.
const EntityRow kTransliterate[] = {
    {0xA0, " "},      {0xA9, "(C)"},    {0xAB, "<<"},     {0xAE, "(R)"},    {0xB1, "+/-"},   {0xB7, "."},
    {0xBB, ">>"},     {0xBC, "1/4"},    {0xBD, "1/2"},    {0xBE, "3/4"},    {0xC6, "AE"},    {0xD7, "x"},
    {0xDF, "ss"},     {0xE6, "ae"},     {0xF7, "/"},      {0xD8, "O"},      {0xF8, "o"},     {0x152, "OE"},
    {0x153, "oe"},    {0x2010, "-"},    {0x2011, "-"},    {0x2012, "-"},    {0x2013, "-"},   {0x2014, "--"},
    {0x2015, "--"},   {0x2018, "'"},    {0x2019, "'"},    {0x201A, ","},    {0x201B, "'"},   {0x201C, "\""},
    {0x201D, "\""},   {0x201E, ",,"},   {0x201F, "\""},   {0x2020, "+"},    {0x2022, "*"},   {0x2026, "..."},
    {0x2030, "o/oo"}, {0x2039, "<"},    {0x203A, ">"},    {0x20AC, "EUR"},  {0x2122, "(TM)"}, {0x2190, "<-"},
    {0x2192, "->"},   {0x2212, "-"},    {0x2260, "!="},   {0x2264, "<="},   {0x2265, ">="},
};

const char* FindIn(const EntityRow* aRows, size_t aCount, PRUnichar aChar) {
  for (size_t i = 0; i < aCount; i++)
    if (aRows[i].mChar == aChar) return aRows[i].mText;
  return nullptr;
}

// The entity (with & and ;) or stand-in for one character; empty when no
// table of aVersion knows it.
nsCString EntityFor(PRUnichar aChar, uint32_t aVersion) {
  nsCString out;
  auto entity = [&](const char* aName) {
    out.Assign("&");
    out.Append(aName);
    out.Append(";");
  };
  if ((aVersion & nsIEntityConverter::html40Latin1) && aChar >= 0xA0 && aChar <= 0xFF) {
    entity(kLatin1[aChar - 0xA0]);
    return out;
  }
  if (aVersion & nsIEntityConverter::html40Symbol) {
    if (const char* name = FindIn(kSymbol, sizeof(kSymbol) / sizeof(kSymbol[0]), aChar)) {
      entity(name);
      return out;
    }
  }
  if (aVersion & nsIEntityConverter::html40Special) {
    if (const char* name = FindIn(kSpecial, sizeof(kSpecial) / sizeof(kSpecial[0]), aChar)) {
      entity(name);
      return out;
    }
  }
  // ASCII is never transliterated; for a caller an empty result means the character can stay as it
  // is.
  if ((aVersion & nsIEntityConverter::transliterate) && aChar >= 0x80) {
    if (const char* text = FindIn(kTransliterate, sizeof(kTransliterate) / sizeof(kTransliterate[0]), aChar)) {
      out.Assign(text);
      return out;
    }
    // Letters with marks, ligatures and width forms: the ASCII part of the
    // compatibility decomposition.
    UErrorCode err = U_ZERO_ERROR;
    const UNormalizer2* nfkd = unorm2_getNFKDInstance(&err);
    // A decomposition longer than 16 units, such as the 18 of U+FDFA, makes ICU report an
    // overflow, and the character then counts as unknown.
    UChar decomposed[16];
    if (U_SUCCESS(err)) {
      UChar in = aChar;
      int32_t n = unorm2_normalize(nfkd, &in, 1, decomposed, 16, &err);
      if (U_SUCCESS(err) && n > 0) {
        nsCString ascii;
        for (int32_t i = 0; i < n; i++) {
          // ASCII is kept and combining marks are dropped: U+00E9 splits into "e" and U+0301 and
          // gives "e", the ligature U+FB01 gives "fi". Anything else rejects the whole character,
          // so no half-converted text comes out. A lone combining mark leaves nothing and so also
          // reads as unknown.
          if (decomposed[i] >= 0x20 && decomposed[i] < 0x7F) ascii.push_back(char(decomposed[i]));
          else if (!(decomposed[i] >= 0x300 && decomposed[i] <= 0x36F)) return nsCString();
        }
        return ascii;
      }
    }
  }
  return out;
}
}  // namespace

NS_IMETHODIMP nsEntityConverter::ConvertToEntity(PRUnichar aCharacter, uint32_t aEntityVersion, char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString text = EntityFor(aCharacter, aEntityVersion);
  // For a single character, having no entity is an error; ConvertToEntities copies such a
  // character through instead.
  if (text.empty()) return NS_ERROR_ILLEGAL_VALUE;
  *aResult = ToNewCString(text);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsEntityConverter::ConvertToEntities(const PRUnichar* aInString, uint32_t aEntityVersion,
                                                   PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aInString);
  NS_ENSURE_ARG_POINTER(aResult);
  nsString out;
  // Works on single UTF-16 units. The halves of a surrogate pair match no table and have no ASCII
  // decomposition, so both are copied and the pair stays whole.
  for (const PRUnichar* p = aInString; *p; p++) {
    nsCString text = EntityFor(*p, aEntityVersion);
    if (text.empty()) out.push_back(*p);
    else AppendASCIItoUTF16(text, out);
  }
  *aResult = ToNewUnicode(out);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// ---- save as charset ----

NS_IMETHODIMP nsSaveAsCharset::GetCharset(char** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = ToNewCString(mCharset);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsSaveAsCharset::Init(const char* aCharset, uint32_t aAttr, uint32_t aEntityVersion) {
  NS_ENSURE_ARG_POINTER(aCharset);
  mCharsets.clear();
  nsCString list(aCharset);
  // Only with this flag is the argument a list: "UTF-8, ,Big5" gives two candidates, the empty
  // piece being skipped. Without it the whole string, commas included, is one name.
  if (aAttr & attr_CharsetFallback) {
    size_t start = 0;
    while (start <= list.size()) {
      size_t comma = list.find(',', start);
      nsCString one(list.substr(start, comma == nsCString::npos ? nsCString::npos : comma - start));
      one.Trim(" \t");
      if (!one.empty()) mCharsets.push_back(one);
      if (comma == nsCString::npos) break;
      start = comma + 1;
    }
  } else {
    list.Trim(" \t");
    if (!list.empty()) mCharsets.push_back(list);
  }
  if (mCharsets.empty()) return NS_ERROR_ILLEGAL_VALUE;
  // Fail now for an unknown charset rather than at Convert.
  for (const nsCString& c : mCharsets) {
    nsCOMPtr<nsIUnicodeEncoder> encoder;
    nsresult rv = TW_GetEncoder(c, getter_AddRefs(encoder));
    if (NS_FAILED(rv)) return rv;
  }
  // Until a Convert has run, GetCharset answers with the first candidate.
  mCharset = mCharsets.front();
  mAttr = aAttr;
  mEntityVersion = aEntityVersion;
  return NS_OK;
}

// Characters without a visible shape of their own, such as the soft hyphen, joiners, direction
// marks and variation selectors. The export may drop them without counting the text as damaged.
static bool IsIgnorable(uint32_t aChar) {
  return aChar == 0xAD || aChar == 0x34F || (aChar >= 0x200B && aChar <= 0x200F) ||
         (aChar >= 0x202A && aChar <= 0x202E) || (aChar >= 0x2060 && aChar <= 0x206F) || aChar == 0xFEFF ||
         (aChar >= 0xFE00 && aChar <= 0xFE0F);
}

// Encodes the whole text in one charset. The encoder stops at each character it can't map, onBad
// decides what to write instead, and encoding goes on behind it. aReplaced reports whether
// something was really lost, which Convert uses to decide on trying the next charset.
nsresult nsSaveAsCharset::ConvertTo(const nsACString& aCharset, const nsAString& aText, nsACString& aResult,
                                    bool* aReplaced) {
  *aReplaced = false;
  aResult.clear();
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  nsresult rv = TW_GetEncoder(aCharset, getter_AddRefs(encoder));
  if (NS_FAILED(rv)) return rv;
  // Signalling is needed here: if the encoder substituted characters itself, onBad would never see
  // them and no loss would be noticed.
  encoder->SetOutputErrorBehavior(nsIUnicodeEncoder::kOnError_Signal, nullptr, 0);
  nsString text(aText);
  // In this mode each character with an entity becomes one, even if the charset could hold it. The
  // other mode, handled in onBad, does so only for characters that can't be encoded.
  if ((mAttr & mask_Entity) == attr_EntityBeforeCharsetConv) {
    nsString converted;
    for (PRUnichar c : aText) {
      nsCString e = EntityFor(c, mEntityVersion);
      if (e.empty()) converted.push_back(c);
      else AppendASCIItoUTF16(e, converted);
    }
    text = converted;
  }
  // Encodes a piece completely; unmappable characters go to aOnBad.
  std::vector<char> buf;
  auto encode = [&](const nsString& aPiece, auto&& aOnBad) -> nsresult {
    size_t pos = 0;
    while (pos < aPiece.size()) {
      int32_t srcLen = int32_t(aPiece.size() - pos);
      int32_t dstLen = 0;
      encoder->GetMaxLength(aPiece.data() + pos, srcLen, &dstLen);
      buf.resize(size_t(dstLen));
      nsresult r = encoder->Convert(aPiece.data() + pos, &srcLen, buf.data(), &dstLen);
      if (NS_FAILED(r)) return r;
      // Must come before aOnBad is called: the handler may run encode again for its replacement
      // text, which reuses buf and appends to the same aResult. Done later, the bytes would be
      // overwritten and the output out of order.
      aResult.append(buf.data(), size_t(dstLen));
      pos += size_t(srcLen);
      // Despite its name this is a success code, which is why it gets past the NS_FAILED test
      // above.
      if (r == NS_ERROR_UENC_NOMAPPING) {
        // The consumed length includes the unmappable character, so it ends just before pos. A
        // surrogate pair is joined again: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600.
        uint32_t ch = aPiece[pos - 1];
        if (pos >= 2 && (ch & 0xFC00) == 0xDC00 && (aPiece[pos - 2] & 0xFC00) == 0xD800)
          ch = 0x10000 + ((uint32_t(aPiece[pos - 2]) - 0xD800) << 10) + (ch - 0xDC00);
        r = aOnBad(ch);
        if (NS_FAILED(r)) return r;
      } else if (srcLen == 0 && dstLen == 0) {
        return NS_ERROR_FAILURE;  // no progress
      }
    }
    return NS_OK;
  };
  // Failing outright also ends the recursion: a replacement that can't be encoded must not ask for
  // another replacement.
  auto plain = [](uint32_t) { return NS_ERROR_FAILURE; };  // fallback text is ASCII
  // The order decides what counts as a loss. An ignorable character or one written as an entity
  // returns before aReplaced is set, so a charset that needs only these still passes as holding
  // the text.
  auto onBad = [&](uint32_t aChar) -> nsresult {
    if ((mAttr & mask_IgnorableFallback) && IsIgnorable(aChar)) return NS_OK;
    // EntityFor takes one UTF-16 unit, so a larger value would be cut to a different character by
    // the cast.
    if ((mAttr & mask_Entity) == attr_EntityAfterCharsetConv && aChar < 0x10000) {
      nsCString e = EntityFor(PRUnichar(aChar), mEntityVersion);
      if (!e.empty()) return encode(NS_ConvertASCIItoUTF16(e), plain);
    }
    *aReplaced = true;
    char fallback[32] = "";
    switch (mAttr & mask_Fallback) {
      case attr_FallbackQuestionMark: strcpy(fallback, "?"); break;
      case attr_FallbackEscapeU:
        snprintf(fallback, sizeof(fallback), aChar > 0xFFFF ? "\\u%06X" : "\\u%04X", unsigned(aChar));
        break;
      case attr_FallbackDecimalNCR: snprintf(fallback, sizeof(fallback), "&#%u;", unsigned(aChar)); break;
      case attr_FallbackHexNCR: snprintf(fallback, sizeof(fallback), "&#x%x;", unsigned(aChar)); break;
      default: break;
    }
    // With no fallback chosen the character is left out of the output, yet still reported as
    // replaced.
    return fallback[0] ? encode(NS_ConvertASCIItoUTF16(fallback), plain) : NS_OK;
  };
  rv = encode(text, onBad);
  if (NS_FAILED(rv)) return rv;
  int32_t dstLen = 64;
  buf.resize(64);
  // A stateful charset such as ISO-2022-JP may have to end with bytes that switch back to ASCII;
  // only Finish writes them.
  rv = encoder->Finish(buf.data(), &dstLen);
  if (NS_SUCCEEDED(rv)) aResult.append(buf.data(), size_t(dstLen));
  if (rv == NS_ERROR_UENC_NOMAPPING) *aReplaced = true;
  return NS_FAILED(rv) ? rv : NS_OK;
}

NS_IMETHODIMP nsSaveAsCharset::Convert(const PRUnichar* aInString, char** aResult) {
  NS_ENSURE_ARG_POINTER(aInString);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  if (mCharsets.empty()) return NS_ERROR_NOT_INITIALIZED;
  nsString text(aInString);
  nsCString out;
  bool replaced = false;
  // Each charset in turn until one holds the whole text; else the last.
  for (size_t i = 0; i < mCharsets.size(); i++) {
    // ConvertTo clears out first, so after several tries it holds just the bytes of the last one.
    nsresult rv = ConvertTo(mCharsets[i], text, out, &replaced);
    if (NS_FAILED(rv)) return rv;
    // Lets GetCharset name the charset the returned bytes are really in. If every candidate loses
    // something, that is the last of the list, not the first.
    mCharset = mCharsets[i];
    if (!replaced) break;
  }
  *aResult = ToNewCString(out);
  if (!*aResult) return NS_ERROR_OUT_OF_MEMORY;
  // The result is handed out in both cases; the code, a success code, only tells the caller that
  // characters were replaced.
  return replaced ? NS_ERROR_UENC_NOMAPPING : NS_OK;
}

// ---- half-width katakana to full-width ----

NS_IMETHODIMP nsHankakuToZenkaku::Change(const PRUnichar* aText, int32_t aTextLength, nsAString& aResult) {
  aResult.clear();
  if (aTextLength < 0 || (aTextLength > 0 && !aText)) return NS_ERROR_ILLEGAL_VALUE;
  // Full-width forms of U+FF61..U+FF9F.
  static const PRUnichar kBase[63] = {
      0x3002, 0x300C, 0x300D, 0x3001, 0x30FB, 0x30F2, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9, 0x30E3, 0x30E5,
      0x30E7, 0x30C3, 0x30FC, 0x30A2, 0x30A4, 0x30A6, 0x30A8, 0x30AA, 0x30AB, 0x30AD, 0x30AF, 0x30B1, 0x30B3,
      0x30B5, 0x30B7, 0x30B9, 0x30BB, 0x30BD, 0x30BF, 0x30C1, 0x30C4, 0x30C6, 0x30C8, 0x30CA, 0x30CB, 0x30CC,
      0x30CD, 0x30CE, 0x30CF, 0x30D2, 0x30D5, 0x30D8, 0x30DB, 0x30DE, 0x30DF, 0x30E0, 0x30E1, 0x30E2, 0x30E4,
      0x30E6, 0x30E8, 0x30E9, 0x30EA, 0x30EB, 0x30EC, 0x30ED, 0x30EF, 0x30F3, 0x309B, 0x309C};
  for (int32_t i = 0; i < aTextLength; i++) {
    PRUnichar c = aText[i];
    if (c < 0xFF61 || c > 0xFF9F) {
      aResult.push_back(c);
      continue;
    }
    // U+FF76 has index 0xFF76 - 0xFF61 = 21 and gives U+30AB. The marks U+FF9E and U+FF9F are in
    // the table as well, for when they stand alone.
    PRUnichar full = kBase[c - 0xFF61];
    // Zero stands for "no next character" at the end, so the last kana never reads past the
    // buffer.
    PRUnichar next = i + 1 < aTextLength ? aText[i + 1] : 0;
    // A following voiced (U+FF9E) or semi-voiced (U+FF9F) mark joins the kana.
    bool voicable = (full >= 0x30AB && full <= 0x30C8 && full != 0x30C3) || (full >= 0x30CF && full <= 0x30DB);
    // In Unicode the voiced form follows its kana directly, and in the U+30CF row the semi-voiced
    // form comes after that. The small tsu U+30C3 lies inside the voiced range but has no such
    // form, so it is left out.
    bool semiVoicable = full >= 0x30CF && full <= 0x30DB;
    // The voiced form of U+30A6 isn't its neighbour, so adding one would give a wrong kana.
    if (next == 0xFF9E && full == 0x30A6) {
      aResult.push_back(0x30F4);
      i++;
    } else if (next == 0xFF9E && voicable) {
      // U+FF76 U+FF9E becomes the single U+30AC; skipping the mark afterwards keeps it from being
      // written a second time.
      aResult.push_back(PRUnichar(full + 1));
      i++;
    } else if (next == 0xFF9F && semiVoicable) {
      // U+30CF + 2 = U+30D1, the semi-voiced form.
      aResult.push_back(PRUnichar(full + 2));
      i++;
    } else {
      // A mark that can't join stays in the input and is converted on its own in the next turn.
      aResult.push_back(full);
    }
  }
  return NS_OK;
}

// ---- platform charset ----

NS_IMETHODIMP nsPlatformCharset::GetCharset(nsPlatformCharsetSel aSelector, nsACString& aResult) {
  // Reflects the locale the process has set with setlocale; before such a call it is the "C"
  // locale.
  const char* codeset = nl_langinfo(CODESET);
  nsCString preferred;
  nsCOMPtr<nsICharsetAlias> alias = new nsCharsetAlias();
  // This is the name glibc gives ASCII in the "C" locale. It is passed over so that the wider
  // ISO-8859-1 is reported instead, as it is for a codeset without a known alias.
  if (codeset && *codeset && strcmp(codeset, "ANSI_X3.4-1968") != 0 &&
      NS_SUCCEEDED(alias->GetPreferred(nsCString(codeset), preferred))) {
    aResult.Assign(preferred);
  } else {
    aResult.Assign("ISO-8859-1");
  }
  return NS_OK;
}

NS_IMETHODIMP nsPlatformCharset::GetDefaultCharsetForLocale(const nsAString& aLocaleName, nsACString& aResult) {
  nsCString name = NS_ConvertUTF16toUTF8(aLocaleName);
  struct Row {
    const char* mPrefix;
    const char* mCharset;
  };
  // The first matching prefix wins, so "zh-TW" and "zh-HK" must stay ahead of "zh", which would
  // otherwise catch them.
  static const Row kRows[] = {{"ja", "EUC-JP"},  {"zh-TW", "Big5"},       {"zh-HK", "Big5-HKSCS"},
                              {"zh", "GB2312"},  {"ko", "EUC-KR"},        {"ru", "KOI8-R"},
                              {"uk", "KOI8-U"},  {"el", "ISO-8859-7"},    {"tr", "ISO-8859-9"},
                              {"he", "ISO-8859-8"}, {"ar", "ISO-8859-6"}, {"th", "TIS-620"},
                              {"pl", "ISO-8859-2"}, {"cs", "ISO-8859-2"}, {"hu", "ISO-8859-2"}};
  // The prefixes use hyphens, so a POSIX-style "zh_TW" has to be rewritten first to find Big5 and
  // not GB2312.
  name.ReplaceChar('_', '-');
  for (const Row& row : kRows) {
    if (StringBeginsWithIgnoreCase(name, nsCString(row.mPrefix))) {
      aResult.Assign(row.mCharset);
      return NS_OK;
    }
  }
  aResult.Assign("ISO-8859-1");
  return NS_OK;
}

// ---- UTF-8 conversion ----

// Decodes all of aBytes from aCharset, failing at the first bad sequence.
static nsresult DecodeStrict(const nsACString& aBytes, const char* aCharset, nsAString& aResult) {
  aResult.clear();
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  nsresult rv = TW_GetDecoder(nsCString(aCharset ? aCharset : ""), getter_AddRefs(decoder));
  if (NS_FAILED(rv)) return rv;
  decoder->SetInputErrorBehavior(nsIUnicodeDecoder::kOnError_Signal);
  int32_t srcLen = int32_t(aBytes.size());
  int32_t dstLen = 0;
  decoder->GetMaxLength(aBytes.data(), srcLen, &dstLen);
  // The extra unit keeps the vector non-empty, so there is a buffer to point to even for empty
  // input.
  std::vector<PRUnichar> buf(size_t(dstLen) + 1);
  rv = decoder->Convert(aBytes.data(), &srcLen, buf.data(), &dstLen);
  if (NS_FAILED(rv)) return rv;
  // Running out of input is a success code for the decoder, so it needs its own test: the UTF-8
  // bytes E2 82 alone start a three-byte character and are refused here.
  if (rv == NS_OK_UDEC_MOREINPUT) return NS_ERROR_ILLEGAL_INPUT;  // ends inside a character
  aResult.assign(buf.data(), size_t(dstLen));
  return NS_OK;
}

NS_IMETHODIMP nsUTF8ConverterService::ConvertStringToUTF8(const nsACString& aString, const char* aCharset,
                                                          PRBool aSkipCheck, nsACString& aResult) {
  aResult.clear();
  // Without aSkipCheck, text that is already UTF-8 is returned as it is, whatever aCharset says.
  if (!aSkipCheck) {
    // These charsets write other scripts with 7-bit bytes, so their text passes IsUTF8 even though
    // it still needs decoding.
    bool stateful = aCharset && (!strncasecmp(aCharset, "ISO-2022", 8) || !strncasecmp(aCharset, "HZ", 2) ||
                                 !strcasecmp(aCharset, "UTF-7"));
    // Text in a stateful charset may be pure ASCII yet not be UTF-8 text.
    bool shifted = stateful && (aString.find('\x1b') != nsCString::npos || aString.find("~{") != nsCString::npos ||
                                aString.find('+') != nsCString::npos);
    // The three shift markers are looked for in each of the stateful charsets alike; a chance hit
    // only sends the text through the decoder.
    if (IsUTF8(aString) && !shifted) {
      aResult.Assign(aString);
      return NS_OK;
    }
  }
  nsString wide;
  nsresult rv = DecodeStrict(aString, aCharset, wide);
  if (NS_FAILED(rv)) return rv;
  CopyUTF16toUTF8(wide, aResult);
  return NS_OK;
}

// Yields raw bytes, still in whatever charset was escaped. A percent sign without two hex digits
// behind it is kept as text. As %2B is decoded in the first branch, its plus never turns into a
// space: with aPlusIsSpace, "a+b%2Bc" gives "a b+c".
static nsCString Unescape(const nsACString& aText, bool aPlusIsSpace) {
  nsCString out;
  for (size_t i = 0; i < aText.size(); i++) {
    char c = aText[i];
    uint8_t byte;
    if (c == '%' && i + 2 < aText.size() && tw::DecodeHexPair(aText[i + 1], aText[i + 2], &byte)) {
      out.push_back(char(byte));
      i += 2;
    } else if (c == '+' && aPlusIsSpace) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

NS_IMETHODIMP nsUTF8ConverterService::ConvertURISpecToUTF8(const nsACString& aSpec, const char* aCharset,
                                                           nsACString& aResult) {
  nsCString unescaped = Unescape(aSpec, false);
  if (IsUTF8(unescaped)) {
    // The bytes were unescaped only for the test; the spec goes back with its escapes untouched.
    // In the other case the result is built from the unescaped bytes.
    aResult.Assign(aSpec);
    return NS_OK;
  }
  // The check is skipped because these bytes have just failed it.
  return ConvertStringToUTF8(unescaped, aCharset, PR_TRUE, aResult);
}

// ---- URI text ----

NS_IMETHODIMP nsTextToSubURI::ConvertAndEscape(const char* aCharset, const PRUnichar* aText, char** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aText);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCOMPtr<nsIUnicodeEncoder> encoder;
  nsresult rv = TW_GetEncoder(nsCString(aCharset), getter_AddRefs(encoder));
  if (NS_FAILED(rv)) return rv;
  // Unmappable characters become a question mark, which the loop below then escapes as %3F.
  encoder->SetOutputErrorBehavior(nsIUnicodeEncoder::kOnError_Replace, nullptr, u'?');
  nsString text(aText);
  int32_t srcLen = int32_t(text.size()), dstLen = 0;
  rv = encoder->GetMaxLength(text.data(), srcLen, &dstLen);
  if (NS_FAILED(rv)) return rv;
  // Leaves 64 spare bytes behind the converted text for what Finish may add at the end.
  std::vector<char> buf(size_t(dstLen) + 64);
  rv = encoder->Convert(text.data(), &srcLen, buf.data(), &dstLen);
  if (NS_FAILED(rv)) return rv;
  int32_t finishLen = 64;
  encoder->Finish(buf.data() + dstLen, &finishLen);
  nsCString out;
  for (int32_t i = 0; i < dstLen + finishLen; i++) {
    // The unsigned type matters: for a negative char isalnum is undefined and the shift below
    // would give a negative index.
    unsigned char c = (unsigned char)buf[size_t(i)];
    if (isalnum(c) || strchr("-_.!~*'()", c)) {
      out.push_back(char(c));
    } else if (c == ' ') {
      out.push_back('+');
    } else {
      out.push_back('%');
      // Each byte is escaped, not each character: U+00E9 in UTF-8 is C3 A9 and gives %C3%A9.
      out.push_back(tw::kHexUpper[c >> 4]);
      out.push_back(tw::kHexUpper[c & 15]);
    }
  }
  *aResult = ToNewCString(out);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsTextToSubURI::UnEscapeAndConvert(const char* aCharset, const char* aText, PRUnichar** aResult) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aText);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  // Unescaping comes first because escapes stand for bytes, and one character may be spread over
  // several of them. A plus becomes a space, the reverse of ConvertAndEscape.
  nsCString bytes = Unescape(nsCString(aText), true);
  nsCOMPtr<nsIUnicodeDecoder> decoder;
  nsresult rv = TW_GetDecoder(nsCString(aCharset), getter_AddRefs(decoder));
  if (NS_FAILED(rv)) return rv;
  int32_t srcLen = int32_t(bytes.size()), dstLen = 0;
  decoder->GetMaxLength(bytes.data(), srcLen, &dstLen);
  std::vector<PRUnichar> buf(size_t(dstLen) + 1);
  rv = decoder->Convert(bytes.data(), &srcLen, buf.data(), &dstLen);
  if (NS_FAILED(rv)) return rv;
  *aResult = ToNewUnicode(nsString(buf.data(), size_t(dstLen)));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsTextToSubURI::UnEscapeURIForUI(const nsACString& aCharset, const nsACString& aURIFragment,
                                               nsAString& aResult) {
  nsString wide;
  // Strict decoding makes this all or nothing: on one bad sequence the fragment is shown still
  // escaped, not half garbled, and the call succeeds anyway. A plus stays a plus here.
  if (NS_SUCCEEDED(DecodeStrict(Unescape(aURIFragment, false), nsCString(aCharset).get(), wide))) {
    aResult.Assign(wide);
  } else {
    aResult.clear();
    AppendASCIItoUTF16(aURIFragment, aResult);
  }
  return NS_OK;
}

// ---- charset detection ----

NS_IMETHODIMP nsStringCharsetDetector::DoIt(const char* aBytes, uint32_t aLength, const char** aCharset,
                                            nsDetectionConfident* aConfidence) {
  NS_ENSURE_ARG_POINTER(aCharset);
  NS_ENSURE_ARG_POINTER(aConfidence);
  if (aLength && !aBytes) return NS_ERROR_NULL_POINTER;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(aBytes);
  *aConfidence = eSureAnswer;
  // Byte order marks are checked first, since they settle the answer without a look at the text.
  if (aLength >= 3 && b[0] == 0xEF && b[1] == 0xBB && b[2] == 0xBF) {
    *aCharset = "UTF-8";
    return NS_OK;
  }
  if (aLength >= 2 && ((b[0] == 0xFE && b[1] == 0xFF) || (b[0] == 0xFF && b[1] == 0xFE))) {
    *aCharset = b[0] == 0xFE ? "UTF-16BE" : "UTF-16LE";
    return NS_OK;
  }
  bool escape = false, high = false;
  for (uint32_t i = 0; i < aLength; i++) {
    if (b[i] >= 0x80) high = true;
    // Looks for the escape sequences that switch to Japanese character sets; a lone ESC isn't
    // enough. Both bytes after it have to be inside the buffer.
    if (b[i] == 0x1B && i + 2 < aLength &&
        ((b[i + 1] == '$' && (b[i + 2] == 'B' || b[i + 2] == '@')) || (b[i + 1] == '(' && b[i + 2] == 'J') ||
         (b[i + 1] == '(' && b[i + 2] == 'I')))
      escape = true;
  }
  // ISO-2022-JP uses only 7-bit bytes, so one high byte rules it out. UTF-8 is tested only when
  // there are high bytes, because pure ASCII would pass as well; empty input ends up as
  // "us-ascii". Only the windows-1252 guess lowers the confidence.
  if (escape && !high) {
    *aCharset = "ISO-2022-JP";
  } else if (!high) {
    *aCharset = "us-ascii";
  } else if (IsUTF8(aBytes, aLength)) {
    *aCharset = "UTF-8";
  } else {
    *aCharset = "windows-1252";
    *aConfidence = eBestAnswer;
  }
  return NS_OK;
}

// ---- breaking ----

namespace {
// An ICU break iterator over a text; closed on scope exit.
struct Breaker {
  Breaker(UBreakIteratorType aType, const PRUnichar* aText, uint32_t aLength) {
    UErrorCode err = U_ZERO_ERROR;
    // ICU reads the text in place, so aText has to outlive this object.
    mIter = ubrk_open(aType, "", reinterpret_cast<const UChar*>(aText), int32_t(aLength), &err);
    if (U_FAILURE(err)) mIter = nullptr;
  }
  ~Breaker() {
    if (mIter) ubrk_close(mIter);
  }
  // Null when opening failed, so test it before use. The destructor closes it, so don't copy a
  // Breaker: both copies would close the same iterator.
  UBreakIterator* mIter;
};
}  // namespace

NS_IMETHODIMP_(int32_t) nsLineBreaker::Next(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) {
  // ICU counts in int32_t, so longer texts are turned away before the casts below could overflow.
  if (!aText || aPos >= aLength || aLength > INT32_MAX) return NS_LINEBREAKER_NEED_MORE_TEXT;
  Breaker b(UBRK_LINE, aText, aLength);
  if (!b.mIter) return NS_LINEBREAKER_NEED_MORE_TEXT;
  int32_t next = ubrk_following(b.mIter, int32_t(aPos));
  // The end of the buffer is always a boundary for ICU, but text still to come could change that,
  // so it isn't reported. In "ab cd", position 0 gives 3, and 3 asks for more text.
  return (next == UBRK_DONE || next >= int32_t(aLength)) ? NS_LINEBREAKER_NEED_MORE_TEXT : next;
}

NS_IMETHODIMP_(int32_t) nsLineBreaker::Prev(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) {
  if (!aText || aPos == 0 || aPos > aLength || aLength > INT32_MAX) return NS_LINEBREAKER_NEED_MORE_TEXT;
  Breaker b(UBRK_LINE, aText, aLength);
  if (!b.mIter) return NS_LINEBREAKER_NEED_MORE_TEXT;
  int32_t prev = ubrk_preceding(b.mIter, int32_t(aPos));
  // Likewise the start of the buffer is no real break: in "ab cd", position 5 gives 3, and 3 asks
  // for more text.
  return (prev == UBRK_DONE || prev <= 0) ? NS_LINEBREAKER_NEED_MORE_TEXT : prev;
}

NS_IMETHODIMP_(PRBool) nsWordBreaker::BreakInBetween(const PRUnichar* aText1, uint32_t aTextLen1,
                                                      const PRUnichar* aText2, uint32_t aTextLen2) {
  if (!aText1 || !aText2 || !aTextLen1 || !aTextLen2) return PR_FALSE;
  // Whether there is a boundary depends on both sides, so they are joined and the seam is tested:
  // "can" and "'t" belong to one word.
  nsString joined(aText1, aTextLen1);
  joined.append(aText2, aTextLen2);
  Breaker b(UBRK_WORD, joined.data(), uint32_t(joined.size()));
  return b.mIter && ubrk_isBoundary(b.mIter, int32_t(aTextLen1)) ? PR_TRUE : PR_FALSE;
}

NS_IMETHODIMP_(nsWordRange) nsWordBreaker::FindWord(const PRUnichar* aText, uint32_t aLength, uint32_t aOffset) {
  nsWordRange range = {0, 0};
  if (!aText || aOffset > aLength || aLength > INT32_MAX) return range;
  Breaker b(UBRK_WORD, aText, aLength);
  if (!b.mIter) return range;
  int32_t end = ubrk_following(b.mIter, int32_t(aOffset));
  // Stepping back from the end finds the start of the same unit, even if aOffset is in its middle.
  // In "ab cd", offset 0 gives 0 to 2 and offset 2 gives the space, 2 to 3. At offset 5 nothing
  // follows, so the search starts from the end and finds 3 to 5.
  int32_t begin = ubrk_preceding(b.mIter, end == UBRK_DONE ? int32_t(aLength) : end);
  range.mBegin = begin == UBRK_DONE ? 0 : uint32_t(begin);
  range.mEnd = end == UBRK_DONE ? aLength : uint32_t(end);
  return range;
}

NS_IMETHODIMP_(int32_t) nsWordBreaker::NextWord(const PRUnichar* aText, uint32_t aLength, uint32_t aPos) {
  if (!aText || aPos >= aLength || aLength > INT32_MAX) return NS_WORDBREAKER_NEED_MORE_TEXT;
  Breaker b(UBRK_WORD, aText, aLength);
  if (!b.mIter) return NS_WORDBREAKER_NEED_MORE_TEXT;
  // Spaces are units too, so this may stop at the end of a word, not at the start of the next: "ab
  // cd" from 0 gives 2.
  int32_t next = ubrk_following(b.mIter, int32_t(aPos));
  return (next == UBRK_DONE || next >= int32_t(aLength)) ? NS_WORDBREAKER_NEED_MORE_TEXT : next;
}

namespace {
// Every scanner clones one word iterator the process opens once.
std::mutex gWordIteratorLock;
UBreakIterator* NewWordIterator() {
  static UBreakIterator* sPrototype = nullptr;
  // Covers both the opening and the cloning, so no thread sees a half-made prototype. It is kept
  // for the life of the process.
  std::lock_guard<std::mutex> guard(gWordIteratorLock);
  UErrorCode err = U_ZERO_ERROR;
  if (!sPrototype) {
    sPrototype = ubrk_open(UBRK_WORD, "", nullptr, 0, &err);
    if (U_FAILURE(err)) {
      if (sPrototype) ubrk_close(sPrototype);
      // Reset to null so that the next call tries to open it again.
      sPrototype = nullptr;
      return nullptr;
    }
  }
  // The caller owns the copy and has to close it.
  UBreakIterator* copy = ubrk_clone(sPrototype, &err);
  if (U_FAILURE(err)) {
    if (copy) ubrk_close(copy);
    return nullptr;
  }
  return copy;
}
}  // namespace

nsSemanticUnitScanner::~nsSemanticUnitScanner() {
  if (mIter) ubrk_close(mIter);
}

// Nothing to prepare: Next takes the text and position as arguments and opens its iterator when
// needed.
NS_IMETHODIMP nsSemanticUnitScanner::Start(const char* aCharacterSet) { return NS_OK; }

NS_IMETHODIMP nsSemanticUnitScanner::Next(const PRUnichar* aText, int32_t aLength, int32_t aPos,
                                          PRBool aIsLastBuffer, int32_t* aBegin, int32_t* aEnd, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aBegin);
  NS_ENSURE_ARG_POINTER(aEnd);
  NS_ENSURE_ARG_POINTER(aResult);
  // Positions are signed here, so negative values must be refused before they reach ICU.
  if (aLength < 0 || aPos < 0 || (aLength > 0 && !aText)) return NS_ERROR_ILLEGAL_VALUE;
  *aResult = PR_FALSE;
  *aBegin = *aEnd = aLength;
  // Being at the end isn't an error: the call succeeds with aResult false and both positions at
  // aLength.
  if (aPos >= aLength) return NS_OK;
  // Opened on first use and then kept. It carries the text and position of the current call, so
  // two threads must not use one scanner at once.
  if (!mIter && !(mIter = NewWordIterator())) return NS_ERROR_FAILURE;
  // The text is set on every call: the caller may reuse its buffer.
  UErrorCode err = U_ZERO_ERROR;
  ubrk_setText(mIter, reinterpret_cast<const UChar*>(aText), aLength, &err);
  if (U_FAILURE(err)) return NS_ERROR_FAILURE;
  // Goes back to the start of the unit if aPos is inside one, so that ICU judges the whole unit.
  int32_t start = ubrk_isBoundary(mIter, aPos) ? aPos : ubrk_preceding(mIter, aPos);
  if (start == UBRK_DONE) start = 0;
  // Moves to the end of the first unit, because the rule status read in the loop describes the
  // unit that ends at the current position.
  ubrk_following(mIter, start);
  // Walk units from the one holding aPos; skip spaces and punctuation.
  int32_t begin = start;
  for (int32_t end = ubrk_current(mIter); end != UBRK_DONE; begin = end, end = ubrk_next(mIter)) {
    // In "hi, you" from 2, the comma and the space have this status and are skipped, giving 4 to
    // 7. From 1, the unit is "hi", but its start is moved up to 1 so that nothing before aPos is
    // returned.
    if (ubrk_getRuleStatus(mIter) != UBRK_WORD_NONE) {
      *aBegin = begin < aPos ? aPos : begin;
      *aEnd = end;
      *aResult = PR_TRUE;
      return NS_OK;
    }
  }
  // Only spaces or punctuation were left, so the defaults set above stand.
  return NS_OK;
}
