/*
 * Decodes character references in UTF-16 text. NS_DecodeHTMLReferences walks the text, copies the
 * stretches between ampersands and hands each ampersand to NS_DecodeHTMLReference, which tries a
 * numeric reference or a name. Names are found by binary search in one shared table, which Lookup
 * has sorted before its first search. Both kinds end in NS_AppendCodePoint, which writes one or
 * two UTF-16 units. A failed decode moves nothing, and the caller then copies the ampersand as
 * plain text.
 */
#include "nsHTMLEntities.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include "nsHex.h"

namespace {

// One named reference. Names are case-sensitive: dagger (8224) and Dagger (8225) are two entries.
struct Entity {
  const char* mName;
  uint32_t mCode;
};

// Sorted by name (byte order) at first use.
Entity kEntities[] = {
    {"quot", 34}, {"amp", 38}, {"apos", 39}, {"lt", 60}, {"gt", 62},
    {"nbsp", 160}, {"iexcl", 161}, {"cent", 162}, {"pound", 163}, {"curren", 164}, {"yen", 165},
    {"brvbar", 166}, {"sect", 167}, {"uml", 168}, {"copy", 169}, {"ordf", 170}, {"laquo", 171},
    {"not", 172}, {"shy", 173}, {"reg", 174}, {"macr", 175}, {"deg", 176}, {"plusmn", 177},
    {"sup2", 178}, {"sup3", 179}, {"acute", 180}, {"micro", 181}, {"para", 182}, {"middot", 183},
    {"cedil", 184}, {"sup1", 185}, {"ordm", 186}, {"raquo", 187}, {"frac14", 188}, {"frac12", 189},
    {"frac34", 190}, {"iquest", 191}, {"Agrave", 192}, {"Aacute", 193}, {"Acirc", 194}, {"Atilde", 195},
    {"Auml", 196}, {"Aring", 197}, {"AElig", 198}, {"Ccedil", 199}, {"Egrave", 200}, {"Eacute", 201},
    {"Ecirc", 202}, {"Euml", 203}, {"Igrave", 204}, {"Iacute", 205}, {"Icirc", 206}, {"Iuml", 207},
    {"ETH", 208}, {"Ntilde", 209}, {"Ograve", 210}, {"Oacute", 211}, {"Ocirc", 212}, {"Otilde", 213},
    {"Ouml", 214}, {"times", 215}, {"Oslash", 216}, {"Ugrave", 217}, {"Uacute", 218}, {"Ucirc", 219},
    {"Uuml", 220}, {"Yacute", 221}, {"THORN", 222}, {"szlig", 223}, {"agrave", 224}, {"aacute", 225},
    {"acirc", 226}, {"atilde", 227}, {"auml", 228}, {"aring", 229}, {"aelig", 230}, {"ccedil", 231},
    {"egrave", 232}, {"eacute", 233}, {"ecirc", 234}, {"euml", 235}, {"igrave", 236}, {"iacute", 237},
    {"icirc", 238}, {"iuml", 239}, {"eth", 240}, {"ntilde", 241}, {"ograve", 242}, {"oacute", 243},
    {"ocirc", 244}, {"otilde", 245}, {"ouml", 246}, {"divide", 247}, {"oslash", 248}, {"ugrave", 249},
    {"uacute", 250}, {"ucirc", 251}, {"uuml", 252}, {"yacute", 253}, {"thorn", 254}, {"yuml", 255},
    {"OElig", 338}, {"oelig", 339}, {"Scaron", 352}, {"scaron", 353}, {"Yuml", 376}, {"fnof", 402},
    {"circ", 710}, {"tilde", 732},
    {"Alpha", 913}, {"Beta", 914}, {"Gamma", 915}, {"Delta", 916}, {"Epsilon", 917}, {"Zeta", 918},
    {"Eta", 919}, {"Theta", 920}, {"Iota", 921}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924},
    {"Nu", 925}, {"Xi", 926}, {"Omicron", 927}, {"Pi", 928}, {"Rho", 929}, {"Sigma", 931},
    {"Tau", 932}, {"Upsilon", 933}, {"Phi", 934}, {"Chi", 935}, {"Psi", 936}, {"Omega", 937},
    {"alpha", 945}, {"beta", 946}, {"gamma", 947}, {"delta", 948}, {"epsilon", 949}, {"zeta", 950},
    {"eta", 951}, {"theta", 952}, {"iota", 953}, {"kappa", 954}, {"lambda", 955}, {"mu", 956},
    {"nu", 957}, {"xi", 958}, {"omicron", 959}, {"pi", 960}, {"rho", 961}, {"sigmaf", 962},
    {"sigma", 963}, {"tau", 964}, {"upsilon", 965}, {"phi", 966}, {"chi", 967}, {"psi", 968},
    {"omega", 969}, {"thetasym", 977}, {"upsih", 978}, {"piv", 982},
    {"ensp", 8194}, {"emsp", 8195}, {"thinsp", 8201}, {"zwnj", 8204}, {"zwj", 8205}, {"lrm", 8206},
    {"rlm", 8207}, {"ndash", 8211}, {"mdash", 8212}, {"lsquo", 8216}, {"rsquo", 8217}, {"sbquo", 8218},
    {"ldquo", 8220}, {"rdquo", 8221}, {"bdquo", 8222}, {"dagger", 8224}, {"Dagger", 8225}, {"bull", 8226},
    {"hellip", 8230}, {"permil", 8240}, {"prime", 8242}, {"Prime", 8243}, {"lsaquo", 8249},
    {"rsaquo", 8250}, {"oline", 8254}, {"frasl", 8260}, {"euro", 8364}, {"image", 8465},
    {"weierp", 8472}, {"real", 8476}, {"trade", 8482}, {"alefsym", 8501},
    {"larr", 8592}, {"uarr", 8593}, {"rarr", 8594}, {"darr", 8595}, {"harr", 8596}, {"crarr", 8629},
    {"lArr", 8656}, {"uArr", 8657}, {"rArr", 8658}, {"dArr", 8659}, {"hArr", 8660},
    {"forall", 8704}, {"part", 8706}, {"exist", 8707}, {"empty", 8709}, {"nabla", 8711}, {"isin", 8712},
    {"notin", 8713}, {"ni", 8715}, {"prod", 8719}, {"sum", 8721}, {"minus", 8722}, {"lowast", 8727},
    {"radic", 8730}, {"prop", 8733}, {"infin", 8734}, {"ang", 8736}, {"and", 8743}, {"or", 8744},
    {"cap", 8745}, {"cup", 8746}, {"int", 8747}, {"there4", 8756}, {"sim", 8764}, {"cong", 8773},
    {"asymp", 8776}, {"ne", 8800}, {"equiv", 8801}, {"le", 8804}, {"ge", 8805}, {"sub", 8834},
    {"sup", 8835}, {"nsub", 8836}, {"sube", 8838}, {"supe", 8839}, {"oplus", 8853}, {"otimes", 8855},
    {"perp", 8869}, {"sdot", 8901}, {"lceil", 8968}, {"rceil", 8969}, {"lfloor", 8970},
    {"rfloor", 8971}, {"lang", 9001}, {"rang", 9002}, {"loz", 9674}, {"spades", 9824}, {"clubs", 9827},
    {"hearts", 9829}, {"diams", 9830},
};

const size_t kEntityCount = sizeof(kEntities) / sizeof(kEntities[0]);

void SortOnce() {
  // The initializer of a function-local static runs once, even with several threads calling, so
  // the table no longer changes once a search has begun.
  static const bool sorted = [] {
    std::sort(kEntities, kEntities + kEntityCount,
              [](const Entity& a, const Entity& b) { return std::strcmp(a.mName, b.mName) < 0; });
    return true;
  }();
  (void)sorted;
}

const Entity* Lookup(std::string_view aName) {
  SortOnce();
  const Entity* begin = kEntities;
  const Entity* end = kEntities + kEntityCount;
  // The search needs the order SortOnce made. Both compare bytes as unsigned, so capitals come
  // before small letters in either.
  const Entity* it = std::lower_bound(begin, end, aName,
                                      [](const Entity& e, std::string_view n) { return n.compare(e.mName) > 0; });
  // lower_bound gives the first name not less than aName, which may be another name or the end, so
  // equality is checked too.
  if (it != end && aName == it->mName) return it;
  return nullptr;
}

// Old documents write these without a semicolon; they are still honoured.
bool IsLegacyName(const Entity* aEntity) {
  uint32_t c = aEntity->mCode;
  // The code stands for the name here: 160 to 255 plus quot, amp, lt and gt. apos (39) is not
  // among them, so &apos without a semicolon stays text.
  return (c >= 160 && c <= 255) || c == 34 || c == 38 || c == 60 || c == 62;
}

// Numeric references into the C1 range mean windows-1252.
const uint16_t kC1Fixups[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

bool IsAsciiAlnum(PRUnichar c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A UTF-16 unit past 0xFF is no digit (and must not be cut to a byte).
int HexValue(PRUnichar c) { return c <= 0xFF ? tw::HexDigitValue((unsigned char)c) : -1; }

}  // namespace

void NS_AppendCodePoint(uint32_t aCodePoint, nsString& aOut) {
  // Surrogate pair: 0x1F600 less 0x10000 is 0xF600; its upper bits give 0xD83D and its low ten
  // bits 0xDE00. Values past 0x10FFFF do not fit a pair, so callers must stop them first.
  if (aCodePoint >= 0x10000) {
    aCodePoint -= 0x10000;
    aOut.push_back(PRUnichar(0xD800 + (aCodePoint >> 10)));
    aOut.push_back(PRUnichar(0xDC00 + (aCodePoint & 0x3FF)));
  } else {
    aOut.push_back(PRUnichar(aCodePoint));
  }
}

bool NS_DecodeHTMLReference(std::u16string_view aText, size_t& aPos, bool aInAttribute, nsString& aOut) {
  size_t n = aText.size();
  size_t i = aPos + 1;
  if (i >= n) return false;
  if (aText[i] == '#') {
    i++;
    bool hex = false;
    if (i < n && (aText[i] == 'x' || aText[i] == 'X')) {
      hex = true;
      i++;
    }
    size_t digitsStart = i;
    uint32_t value = 0;
    bool overflow = false;
    while (i < n) {
      int d = hex ? HexValue(aText[i]) : (aText[i] >= '0' && aText[i] <= '9' ? aText[i] - '0' : -1);
      if (d < 0) break;
      value = value * (hex ? 16 : 10) + uint32_t(d);
      // The clamp keeps the next step within 32 bits however many digits follow: 0x110000 times 16
      // is only 0x1100000. The flag remembers the overflow.
      if (value > 0x10FFFF) overflow = true, value = 0x110000;
      i++;
    }
    // &#; and &#x; have no digits and stay text; nothing has been appended yet and aPos is
    // untouched.
    if (i == digitsStart) return false;
    // The semicolon is optional for numbers, in attributes as well, since aInAttribute is not
    // looked at here.
    if (i < n && aText[i] == ';') i++;
    // Zero, surrogates and values past 0x10FFFF become U+FFFD. Values 0x80 to 0x9F go through the
    // table: &#150; is 0x96, index 22, and gives 0x2013.
    if (overflow || value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) value = 0xFFFD;
    else if (value >= 0x80 && value <= 0x9F) value = kC1Fixups[value - 0x80];
    NS_AppendCodePoint(value, aOut);
    aPos = i;
    return true;
  }
  // The longest run of letters and digits, as a name.
  char nameBuf[32];
  // The run stops at 32 characters, far beyond the longest name in the table, so the buffer cannot
  // overflow.
  size_t nameLen = 0;
  size_t j = i;
  while (j < n && IsAsciiAlnum(aText[j]) && nameLen < sizeof nameBuf) nameBuf[nameLen++] = char(aText[j++]);
  std::string_view name(nameBuf, nameLen);
  if (name.empty()) return false;
  // With a semicolon the whole run may be any known name. If it is not one, the shorter legacy
  // names below still get their chance.
  if (j < n && aText[j] == ';') {
    if (const Entity* e = Lookup(name)) {
      NS_AppendCodePoint(e->mCode, aOut);
      aPos = j + 1;
      return true;
    }
  }
  // Without semicolon: the longest legacy name that starts the run.
  for (size_t len = std::min<size_t>(name.size(), 6); len >= 2; len--) {
    // Six is the length of the longest legacy names, such as brvbar. For &notin without a
    // semicolon, notin is found but is no legacy name, noti is unknown, and not matches, giving
    // character 172 followed by the text in.
    const Entity* e = Lookup(name.substr(0, len));
    if (!e || !IsLegacyName(e)) continue;
    size_t after = i + len;
    // Keeps query strings whole: in an attribute &copy=1 stays as written, while in text it
    // becomes character 169 and =1.
    if (aInAttribute && after < n && (IsAsciiAlnum(aText[after]) || aText[after] == '=')) return false;
    NS_AppendCodePoint(e->mCode, aOut);
    aPos = after;
    return true;
  }
  return false;
}

void NS_DecodeHTMLReferences(std::u16string_view aText, bool aInAttribute, nsString& aOut) {
  size_t i = 0;
  while (i < aText.size()) {
    // The text between references goes over in one piece.
    size_t amp = aText.find(u'&', i);
    if (amp == std::u16string_view::npos) amp = aText.size();
    aOut.append(aText.data() + i, amp - i);
    i = amp;
    if (i == aText.size()) break;
    // On success i is already past the reference. The output is not scanned again, so &amp;lt;
    // gives the text &lt; and not a less-than sign.
    if (NS_DecodeHTMLReference(aText, i, aInAttribute, aOut)) continue;
    aOut.push_back(aText[i++]);
  }
}
