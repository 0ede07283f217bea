/*
 * Turns plain text, or the text between the tags of an HTML document, into HTML with links, styled
 * phrases, smileys and symbols, as the caller's flags ask. ScanTXT treats its input as one
 * unescaped run; ScanHTML copies tags and comments and hands the text between them on as pieces of
 * an escaped run. Both end in ConvertText, which finds links first and gives the stretches between
 * them to ConvertPlain. ConvertPlain and TryStructPhrase call each other, so phrases nest. A table
 * built at compile time lets the scans pass over characters that start nothing. CiteLevelTXT
 * stands apart and measures quoting.
 */
#include "mozTXTToHTMLConv.h"

#include <cstring>
#include "nsHTMLUtils.h"

using namespace tw_html;

NS_IMPL_ISUPPORTS(mozTXTToHTMLConv, mozITXTToHTMLConv)

namespace {

// A text run is either plain text (escaped on output) or the text of an
// HTML document between its tags (already escaped, copied as it is).
struct Run {
  // Held by reference: the text must stay alive and unchanged while a run is in use, which is why
  // ScanTXT writes elsewhere when its result is also its input.
  const nsString& mText;
  bool mEscaped;
};

// Offsets count from the start of the whole text, with mEnd one past the link. FindLinks yields
// ranges in ascending order that do not overlap, and ConvertText relies on that.
struct LinkRange {
  size_t mStart;
  size_t mEnd;
  nsString mHref;  // as written in the run (escaped in escaped runs)
  const char* mClass;
};

// mText is written to the output unescaped, in the title attribute and in the body, so an entry
// with a double quote, & or < would need escaping first.
struct Smiley {
  const char* mText;
  const char* mClass;
};

// Longer forms first where one starts another.
constexpr Smiley kSmileys[] = {
    {"O:-)", "divo-smiley-s14"}, {":-)", "divo-smiley-s1"}, {":)", "divo-smiley-s1"},
    {":-(", "divo-smiley-s2"},   {":(", "divo-smiley-s2"},  {";-)", "divo-smiley-s3"},
    {";)", "divo-smiley-s3"},    {":-P", "divo-smiley-s4"}, {":-p", "divo-smiley-s4"},
    {":P", "divo-smiley-s4"},    {":p", "divo-smiley-s4"},  {":-D", "divo-smiley-s5"},
    {":D", "divo-smiley-s5"},    {":-[", "divo-smiley-s6"}, {":-\\", "divo-smiley-s7"},
    {":-/", "divo-smiley-s7"},   {"=-O", "divo-smiley-s8"}, {":-O", "divo-smiley-s8"},
    {":-o", "divo-smiley-s8"},   {":-*", "divo-smiley-s9"}, {":-X", "divo-smiley-s10"},
    {":'(", "divo-smiley-s11"},  {":-$", "divo-smiley-s12"}, {":-!", "divo-smiley-s13"},
    {"8-)", "divo-smiley-s15"},
};

struct Glyph {
  const char* mText;
  const char* mHTML;
};
constexpr Glyph kGlyphs[] = {{"(c)", "&copy;"}, {"(C)", "&copy;"}, {"(r)", "&reg;"}, {"(R)", "&reg;"},
                         {"(tm)", "&trade;"}, {"(TM)", "&trade;"}, {"+/-", "&plusmn;"}};

// A non-empty mHrefPrefix marks an abbreviated address, for which FindLinks also wants a letter or
// digit right after the prefix. mPrefix needs at least two characters, because FindLinks compares
// the second one first.
struct Scheme {
  const char* mPrefix;  // as it starts the link, lower-case
  const char* mHrefPrefix;  // put in front of the text for the href
  const char* mClass;
};
constexpr Scheme kSchemes[] = {
    {"http://", "", "divo-txt-link-freetext"},      {"https://", "", "divo-txt-link-freetext"},
    {"ftp://", "", "divo-txt-link-freetext"},       {"news:", "", "divo-txt-link-freetext"},
    {"snews:", "", "divo-txt-link-freetext"},       {"nntp://", "", "divo-txt-link-freetext"},
    {"mailto:", "", "divo-txt-link-freetext"},      {"www.", "http://", "divo-txt-link-abbreviated"},
    {"ftp.", "ftp://", "divo-txt-link-abbreviated"},
};

// Does not read at or past aEnd: text that ends inside aWhat is no match. With aIgnoreCase the
// text is lowered but aWhat is not, so aWhat has to be lower-case.
bool MatchesAt(const nsString& aText, size_t aPos, size_t aEnd, const char* aWhat, bool aIgnoreCase) {
  size_t i = aPos;
  for (const char* p = aWhat; *p; p++, i++) {
    if (i >= aEnd) return false;
    PRUnichar c = aIgnoreCase ? AsciiLower(aText[i]) : aText[i];
    if (c != PRUnichar((unsigned char)*p)) return false;
  }
  return true;
}

bool IsSpaceLike(PRUnichar c) { return IsHTMLSpace(c) || c == 0xA0 || c == 0x3000 || c == 0x2028; }

// "&lt;", "&gt;", "&quot;", "&nbsp;" and numeric references in an escaped
// run stand for characters that end a link; "&amp;" does not.
bool IsStopReference(const nsString& aText, size_t aPos, size_t aEnd) {
  return MatchesAt(aText, aPos, aEnd, "&lt;", true) || MatchesAt(aText, aPos, aEnd, "&gt;", true) ||
         MatchesAt(aText, aPos, aEnd, "&quot;", true) || MatchesAt(aText, aPos, aEnd, "&nbsp;", true) ||
         MatchesAt(aText, aPos, aEnd, "&#", false) || MatchesAt(aText, aPos, aEnd, "&apos;", true);
}

// Returns one past the last character of a link starting at aPos: forward to the first character
// that cannot be in a link, then back over what belongs to the sentence. The end may fall inside
// the scheme (a lone "news:" loses its colon), so the caller checks the length.
size_t URLEnd(const Run& aRun, size_t aPos, size_t aEnd) {
  const nsString& t = aRun.mText;
  size_t i = aPos;
  while (i < aEnd) {
    PRUnichar c = t[i];
    if (IsSpaceLike(c) || c < 0x20 || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' ||
        c == '|' || c == '\\' || c == '^' || c == 0x7F)
      break;
    // In escaped text "a&amp;b" runs on, since the reference is a plain & in the address, while
    // "a&gt;" ends after the a.
    if (aRun.mEscaped && c == '&' && IsStopReference(t, i, aEnd)) break;
    i++;
  }
  // Punctuation after a link belongs to the sentence; a closing bracket
  // only when the link did not open it.
  int parens = 0, brackets = 0;
  // A negative count means more closing than opening brackets inside the link. In "x(1)" parens
  // ends at 0 and the last bracket stays; in "x(1))" it is -1, so one bracket goes and the count
  // returns to 0.
  for (size_t k = aPos; k < i; k++) {
    if (t[k] == '(') parens++;
    else if (t[k] == ')') parens--;
    else if (t[k] == '[') brackets++;
    else if (t[k] == ']') brackets--;
  }
  while (i > aPos) {
    PRUnichar c = t[i - 1];
    if (c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == '\'') {
      // The semicolon here closes a reference; removing it alone would leave a broken "&amp"
      // behind, so the five characters go together.
      if (aRun.mEscaped && c == ';' && i >= aPos + 5 && MatchesAt(t, i - 5, i, "&amp;", true)) {
        i -= 5;
        continue;
      }
      i--;
      continue;
    }
    int& balance = c == ')' ? parens : brackets;
    if ((c == ')' || c == ']') && balance < 0) {
      balance++;
      i--;
      continue;
    }
    break;
  }
  return i;
}

bool IsLocalPartChar(PRUnichar c) { return IsAsciiAlnum(c) || c == '.' || c == '_' || c == '%' || c == '+' || c == '-'; }
bool IsDomainChar(PRUnichar c) { return IsAsciiAlnum(c) || c == '.' || c == '-'; }

// A mail address around the "@" at aAt, not reaching before aMin.
bool FindMailAddress(const nsString& aText, size_t aAt, size_t aMin, size_t aEnd, LinkRange& aRange) {
  // Grows left from the "@" over local-part characters, then drops leading dots, so "..joe" starts
  // at the j. Nothing left of the "@" means no address.
  size_t start = aAt;
  while (start > aMin && IsLocalPartChar(aText[start - 1])) start--;
  while (start < aAt && aText[start] == '.') start++;
  if (start == aAt) return false;
  size_t end = aAt + 1;
  while (end < aEnd && IsDomainChar(aText[end])) end++;
  while (end > aAt + 1 && (aText[end - 1] == '.' || aText[end - 1] == '-')) end--;
  if (end <= aAt + 1) return false;
  nsString domain(aText.substr(aAt + 1, end - aAt - 1));
  if (!IsAsciiAlnum(domain[0])) return false;
  size_t dot = domain.find(PRUnichar('.'));
  if (dot == nsString::npos || dot + 1 >= domain.size()) return false;
  if (domain.find(u"..") != nsString::npos) return false;
  aRange.mStart = start;
  aRange.mEnd = end;
  aRange.mHref.AssignLiteral("mailto:");
  aRange.mHref.append(aText, start, end - start);
  aRange.mClass = "divo-txt-link-abbreviated";
  return true;
}

// What an ASCII character may start, for the scans that pass over
// characters that start nothing.
enum : uint8_t { kStartsEscape = 1, kStartsPhrase = 2, kStartsGlyph = 4, kStartsLink = 8 };
struct StartTable {
  uint8_t mBits[0x80] = {};
};
// Built from the tables themselves, so a new smiley, glyph or scheme is picked up by its first
// character with no change here. That character must be ASCII, since the array has 0x80 entries.
constexpr StartTable MakeStartTable() {
  StartTable table;
  table.mBits['&'] |= kStartsEscape;
  table.mBits['<'] |= kStartsEscape;
  table.mBits['>'] |= kStartsEscape;
  table.mBits['*'] |= kStartsPhrase;
  table.mBits['/'] |= kStartsPhrase;
  table.mBits['_'] |= kStartsPhrase;
  for (const Smiley& smiley : kSmileys) table.mBits[(unsigned char)smiley.mText[0]] |= kStartsGlyph;
  for (const Glyph& glyph : kGlyphs) table.mBits[(unsigned char)glyph.mText[0]] |= kStartsGlyph;
  table.mBits['@'] |= kStartsLink;
  for (const Scheme& scheme : kSchemes) {
    unsigned char c = (unsigned char)scheme.mPrefix[0];
    table.mBits[c] |= kStartsLink;
    if (c >= 'a' && c <= 'z') table.mBits[c - 32] |= kStartsLink;
  }
  return table;
}
constexpr StartTable kStarts = MakeStartTable();

bool StartsAny(PRUnichar aChar, uint8_t aMask) { return aChar < 0x80 && (kStarts.mBits[aChar] & aMask); }

// Walks left to right and jumps past a link once found, so an "@" inside a URL is not taken again
// as a mail address. Links are appended to aLinks in text order.
void FindLinks(const Run& aRun, size_t aBegin, size_t aEnd, std::vector<LinkRange>& aLinks) {
  const nsString& t = aRun.mText;
  // Left limit for mail addresses: FindMailAddress grows backwards and must not reach into the
  // previous link.
  size_t lastEnd = aBegin;
  size_t i = aBegin;
  while (i < aEnd) {
    PRUnichar c = t[i];
    if (!StartsAny(c, kStartsLink)) {
      i++;
      continue;
    }
    PRUnichar prev = i > aBegin ? t[i - 1] : PRUnichar(' ');
    bool wordStart = !IsAsciiAlnum(prev) && prev != '.' && prev != '-' && prev != '_' && prev != '@' &&
                     prev != '/' && prev != '%' && prev != '+';
    if (wordStart && IsAsciiAlpha(c)) {
      bool found = false;
      // Most words share only their first letter with a scheme.
      PRUnichar second = i + 1 < aEnd ? AsciiLower(t[i + 1]) : PRUnichar(0);
      for (const Scheme& scheme : kSchemes) {
        if (second != PRUnichar((unsigned char)scheme.mPrefix[1])) continue;
        if (!MatchesAt(t, i, aEnd, scheme.mPrefix, true)) continue;
        size_t prefixLen = strlen(scheme.mPrefix);
        size_t end = URLEnd(aRun, i, aEnd);
        // Something must follow the scheme; for "www." a name.
        if (end <= i + prefixLen || (scheme.mHrefPrefix[0] && !IsAsciiAlnum(t[i + prefixLen]))) break;
        LinkRange range{i, end, nsString(), scheme.mClass};
        range.mHref.AppendASCII(scheme.mHrefPrefix);
        range.mHref.append(t, i, end - i);
        aLinks.push_back(std::move(range));
        lastEnd = i = end;
        found = true;
        break;
      }
      if (found) continue;
    }
    if (c == '@') {
      LinkRange range;
      if (FindMailAddress(t, i, lastEnd, aEnd, range)) {
        aLinks.push_back(std::move(range));
        lastEnd = i = aLinks.back().mEnd;
        continue;
      }
    }
    i++;
  }
}

void AppendChar(const Run& aRun, PRUnichar aChar, nsString& aOut) {
  if (aRun.mEscaped) {
    aOut.push_back(aChar);
    return;
  }
  switch (aChar) {
    case '&': aOut.AppendLiteral("&amp;"); break;
    case '<': aOut.AppendLiteral("&lt;"); break;
    case '>': aOut.AppendLiteral("&gt;"); break;
    default: aOut.push_back(aChar);
  }
}

void AppendRange(const Run& aRun, size_t aBegin, size_t aEnd, nsString& aOut) {
  for (size_t i = aBegin; i < aEnd; i++) AppendChar(aRun, aRun.mText[i], aOut);
}

void ConvertPlain(const Run& aRun, size_t aBegin, size_t aEnd, uint32_t aFlags, nsString& aOut);

// "*bold*", "/italic/", "_underline_": the marks must sit at word edges
// and the phrase on one line.
bool TryStructPhrase(const Run& aRun, size_t& aPos, size_t aEnd, uint32_t aFlags, nsString& aOut) {
  // On false neither aPos nor aOut has changed, so ConvertPlain can try something else at the same
  // place.
  const nsString& t = aRun.mText;
  PRUnichar mark = t[aPos];
  PRUnichar prev = aPos > 0 ? t[aPos - 1] : PRUnichar(' ');
  if (IsAsciiAlnum(prev) || prev == mark) return false;
  if (aPos + 1 >= aEnd || IsSpaceLike(t[aPos + 1]) || t[aPos + 1] == mark) return false;
  // The next mark on the line decides. In "*a *b*" that is the star after the space, so the first
  // try fails, and a later one starting at that star makes b bold.
  size_t close = aPos + 2;
  while (close < aEnd && t[close] != mark && t[close] != '\n' && t[close] != '\r') close++;
  if (close >= aEnd || t[close] != mark) return false;
  if (IsSpaceLike(t[close - 1])) return false;
  // In "/usr/bin" the second slash is followed by a b, so it closes nothing and the path stays as
  // it is.
  if (close + 1 < t.size() && (IsAsciiAlnum(t[close + 1]) || t[close + 1] == mark)) return false;
  const char* open;
  const char* end;
  switch (mark) {
    case '*': open = "<b class=\"divo-txt-star\">"; end = "</b>"; break;
    case '/': open = "<i class=\"divo-txt-slash\">"; end = "</i>"; break;
    default: open = "<u class=\"divo-txt-underscore\">"; end = "</u>"; break;
  }
  nsString tag;
  tag.AppendLiteral("<span class=\"divo-txt-tag\">");
  tag.push_back(mark);
  tag.AppendLiteral("</span>");
  aOut.AppendASCII(open);
  aOut.append(tag);
  ConvertPlain(aRun, aPos + 1, close, aFlags, aOut);
  aOut.append(tag);
  aOut.AppendASCII(end);
  aPos = close + 1;
  return true;
}

bool TryGlyph(const Run& aRun, size_t& aPos, size_t aEnd, nsString& aOut) {
  const nsString& t = aRun.mText;
  PRUnichar prev = aPos > 0 ? t[aPos - 1] : PRUnichar(' ');
  if (IsSpaceLike(prev) || (aRun.mEscaped && prev == '>')) {
    for (const Smiley& smiley : kSmileys) {
      if (!MatchesAt(t, aPos, aEnd, smiley.mText, false)) continue;
      size_t after = aPos + strlen(smiley.mText);
      PRUnichar next = after < t.size() ? t[after] : PRUnichar(' ');
      // At aEnd a smiley is taken whatever follows, since the range stops at a link, a closing
      // mark, a tag or the end of the text. In an escaped run & may start a reference such as a
      // no-break space.
      if (after < aEnd && !IsSpaceLike(next) && next != '.' && next != ',' && next != ';' && next != '!' &&
          next != '?' && next != ')' && !(aRun.mEscaped && next == '&'))
        continue;
      aOut.AppendLiteral("<span class=\"");
      aOut.AppendASCII(smiley.mClass);
      aOut.AppendLiteral("\" title=\"");
      aOut.AppendASCII(smiley.mText);
      aOut.AppendLiteral("\"><span>");
      aOut.AppendASCII(smiley.mText);
      aOut.AppendLiteral("</span></span>");
      aPos = after;
      return true;
    }
  }
  // Unlike smileys, these need no word edge: the "(c)" in "x(c)y" is replaced too.
  for (const Glyph& glyph : kGlyphs) {
    if (!MatchesAt(t, aPos, aEnd, glyph.mText, false)) continue;
    aOut.AppendASCII(glyph.mHTML);
    aPos += strlen(glyph.mText);
    return true;
  }
  return false;
}

// Text without links: glyphs, phrases and escaping.
void ConvertPlain(const Run& aRun, size_t aBegin, size_t aEnd, uint32_t aFlags, nsString& aOut) {
  const nsString& t = aRun.mText;
  // Characters that start none of these stand for themselves.
  const uint8_t special = kStartsEscape | ((aFlags & mozITXTToHTMLConv::kStructPhrase) ? kStartsPhrase : 0) |
                          ((aFlags & mozITXTToHTMLConv::kGlyphSubstitution) ? kStartsGlyph : 0);
  size_t i = aBegin;
  while (i < aEnd) {
    PRUnichar c = t[i];
    if (!StartsAny(c, special)) {
      size_t j = i + 1;
      while (j < aEnd && !StartsAny(t[j], special)) j++;
      aOut.append(t, i, j - i);
      i = j;
      continue;
    }
    if (aRun.mEscaped && c == '&') {
      // A reference is copied whole so nothing looks inside it.
      size_t j = i + 1;
      while (j < aEnd && (IsAsciiAlnum(t[j]) || t[j] == '#')) j++;
      if (j < aEnd && t[j] == ';') {
        aOut.append(t, i, j + 1 - i);
        i = j + 1;
        continue;
      }
    }
    if ((aFlags & mozITXTToHTMLConv::kStructPhrase) && (c == '*' || c == '/' || c == '_') &&
        TryStructPhrase(aRun, i, aEnd, aFlags, aOut))
      continue;
    if ((aFlags & mozITXTToHTMLConv::kGlyphSubstitution) && TryGlyph(aRun, i, aEnd, aOut)) continue;
    AppendChar(aRun, c, aOut);
    i++;
  }
}

void ConvertText(const Run& aRun, size_t aBegin, size_t aEnd, uint32_t aFlags, nsString& aOut) {
  std::vector<LinkRange> links;
  if (aFlags & mozITXTToHTMLConv::kURLs) FindLinks(aRun, aBegin, aEnd, links);
  size_t pos = aBegin;
  for (const LinkRange& link : links) {
    ConvertPlain(aRun, pos, link.mStart, aFlags, aOut);
    aOut.AppendLiteral("<a class=\"");
    aOut.AppendASCII(link.mClass);
    aOut.AppendLiteral("\" href=\"");
    // The href of an escaped run already holds references and goes out as written. It cannot
    // contain a double quote, at which URLEnd stops, so it does not end the attribute early.
    if (aRun.mEscaped) aOut.append(link.mHref);
    else AppendEscapedAttribute(link.mHref, aOut);
    aOut.AppendLiteral("\">");
    AppendRange(aRun, link.mStart, link.mEnd, aOut);
    aOut.AppendLiteral("</a>");
    pos = link.mEnd;
  }
  ConvertPlain(aRun, pos, aEnd, aFlags, aOut);
}

}  // namespace

NS_IMETHODIMP mozTXTToHTMLConv::ScanTXT(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) {
  // Straight into the caller's string (and its room) unless it is the text.
  nsString out;
  nsString& result = &aResult == &aText ? out : aResult;
  result.clear();
  result.reserve(aText.size() + aText.size() / 8);
  Run run{aText, false};
  ConvertText(run, 0, aText.size(), aWhatToDo, result);
  if (&result == &out) aResult = std::move(out);
  return NS_OK;
}

// Builds in a local string, so aResult may be the same object as aText. A word split by a tag is
// scanned as two pieces.
NS_IMETHODIMP mozTXTToHTMLConv::ScanHTML(const nsAString& aText, uint32_t aWhatToDo, nsAString& aResult) {
  // Names must be lower-case, as the tag name is lowered before the look-up. Text in an "a"
  // element is left alone so that no link is put inside another.
  static const char* const kUnscanned[] = {"a", "script", "style", "textarea", "title", "head", "xmp", nullptr};
  nsString out;
  out.reserve(aText.size() + aText.size() / 8);
  Run run{aText, true};
  const size_t n = aText.size();
  nsString skipUntil;  // while set, text is copied until this element ends
  size_t i = 0;
  while (i < n) {
    if (aText[i] != '<') {
      size_t next = aText.find(PRUnichar('<'), i);
      if (next == nsString::npos) next = n;
      if (skipUntil.empty()) ConvertText(run, i, next, aWhatToDo, out);
      else out.append(aText, i, next - i);
      i = next;
      continue;
    }
    size_t end;
    if (aText.compare(i, 4, u"<!--") == 0) {
      end = aText.find(u"-->", i + 4);
      end = end == nsString::npos ? n : end + 3;
    } else {
      // A tag ends at the first ">" outside quotes.
      PRUnichar quote = 0;
      end = i + 1;
      for (; end < n; end++) {
        PRUnichar c = aText[end];
        if (quote) {
          if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
          quote = c;
        } else if (c == '>') {
          break;
        }
      }
      end = end < n ? end + 1 : n;
      size_t k = i + 1;
      bool closing = k < end && aText[k] == '/';
      if (closing) k++;
      nsString name;
      while (k < end && IsAsciiAlnum(aText[k])) name.push_back(AsciiLower(aText[k++]));
      // The outermost unscanned element is the one remembered; another opened inside it changes
      // nothing, and the skip lasts until a closing tag of the same name.
      if (!closing && skipUntil.empty() && TagIn(name, kUnscanned)) skipUntil = name;
      else if (closing && name == skipUntil) skipUntil.clear();
    }
    out.append(aText, i, end - i);
    i = end;
  }
  aResult = std::move(out);
  return NS_OK;
}

// Counts the ">" marks at the start of a line and reports where the quoted text begins. For "> >>
// x" the marks at 0, 2 and 3 give level 3, and the space at 4 goes with the last one, so the start
// is 5. Without a mark both results are 0.
NS_IMETHODIMP mozTXTToHTMLConv::CiteLevelTXT(const nsAString& aLine, uint32_t* aLogLineStart, uint32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aLogLineStart);
  NS_ENSURE_ARG_POINTER(aResult);
  uint32_t level = 0;
  size_t start = 0;
  size_t i = 0;
  const size_t n = aLine.size();
  for (;;) {
    size_t j = i;
    if (level > 0)
      while (j < n && aLine[j] == ' ') j++;
    if (j >= n || aLine[j] != '>') break;
    level++;
    j++;
    if (j < n && aLine[j] == ' ') j++;
    // Moves only when a mark was counted. In ">  x" one space goes with the mark and start stays
    // at 2; the second space, passed over in search of another mark, belongs to the text.
    start = i = j;
  }
  *aLogLineStart = uint32_t(start);
  *aResult = level;
  return NS_OK;
}
