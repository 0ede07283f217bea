// RFC 822 address lists, read by a forgiving tokenizer:
//
//   address-list = [address *("," address)]    ; empty entries skipped
//   address      = [phrase] "<" addr-spec ">" [comment]
//                / addr-spec [comment]
//   comment      = "(" *(ctext / comment) ")"  ; becomes the name
//   quoted       = DQUOTE *(qtext / "\" CHAR) DQUOTE
//
// Group syntax (":" and ";") is not special and stays in the mailbox.
// Every scan moves forward only, and look-ahead results are cached, so
// the cost stays linear in the header however hostile it is.
#include "nsMsgHeaderParser.h"

#include <cstring>
#include <unordered_set>
#include <vector>
#include "nsLog.h"
#include "nsMemory.h"
#include "nsMimeConverter.h"
#include "nsStringAPI.h"

TW_LAZY_LOG_MODULE(MimeLog, "MIME")

namespace {

inline bool IsWS(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

void TrimTrailingWS(std::string& s) {
  while (!s.empty() && IsWS(s.back())) s.pop_back();
}

// Text between the address start and "<" (or after ">"), cleaned for a
// name: leading white space skipped, runs of white space collapsed and,
// unless quoting is kept, quotes and lone backslashes dropped.
void AppendCleanedName(std::string& aOut, std::string_view aText, bool aKeepQuotes) {
  size_t i = 0;
  while (i < aText.size() && IsWS(aText[i])) i++;
  for (; i < aText.size(); i++) {
    char c = aText[i];
    if (!aKeepQuotes) {
      if (c == '"') continue;
      if (c == '\\') {
        // An escaped backslash or quote gives its second byte; before another character only the
        // backslash goes. So a\"b\c becomes a"bc.
        if (i + 1 < aText.size() && (aText[i + 1] == '\\' || aText[i + 1] == '"')) {
          aOut.push_back(aText[++i]);
        }
        continue;
      }
    }
    // Looks at the output, not the input, so white space on both sides of a dropped quote still
    // collapses. The first byte of a run is the one that stays, even if it is a tab.
    if (IsWS(c) && !aOut.empty() && IsWS(aOut.back())) continue;
    aOut.push_back(c);
  }
}

// Differs from the name cleaner in that white space inside is kept byte for byte and only the ends
// are trimmed: " a  b@x " gives "a  b@x".
void AppendCleanedMailbox(std::string& aOut, std::string_view aText, bool aKeepQuotes) {
  size_t i = 0;
  while (i < aText.size() && IsWS(aText[i])) i++;
  for (; i < aText.size(); i++) {
    char c = aText[i];
    if (!aKeepQuotes) {
      if (c == '"') continue;
      if (c == '\\') {
        if (i + 1 < aText.size() && (aText[i + 1] == '\\' || aText[i + 1] == '"')) aOut.push_back(aText[++i]);
        continue;
      }
    }
    aOut.push_back(c);
  }
  TrimTrailingWS(aOut);
}

// Comment text joins the name: a separating space, leading white space
// skipped, quotes dropped, one backslash before a character dropped,
// runs of white space collapsed.
void AppendComment(std::string& aName, std::string_view aText) {
  // The space keeps several comments apart: 'j@x (John) (Work)' gives the name 'John Work'.
  if (!aName.empty() && !IsWS(aName.back())) aName.push_back(' ');
  size_t i = 0;
  while (i < aText.size() && IsWS(aText[i])) i++;
  for (; i < aText.size(); i++) {
    char c = aText[i];
    if (c == '"') continue;
    // Comes after the quote test, so an escaped quote survives while a bare one is dropped.
    if (c == '\\' && i + 1 < aText.size()) c = aText[++i];
    if (IsWS(c) && !aName.empty() && IsWS(aName.back())) continue;
    aName.push_back(c);
  }
}

// Finds the next occurrence of a byte at or after a position; the last
// answer is kept so that repeated questions cost linear time in total.
class NextFinder {
 public:
  NextFinder(std::string_view aText, char aWanted) : mText(aText), mWanted(aWanted) {}
  size_t From(size_t aPos) {
    // The cached answer holds for a position between the one asked before and the one found. In
    // "a,b,c", From(0) searches and finds 1, From(1) reuses it, and From(2) searches again and
    // finds 3. A cached npos holds for later positions too.
    if (mValid && (mFound == std::string_view::npos || mFound >= aPos) && aPos >= mAskedFrom) return mFound;
    mAskedFrom = aPos;
    mFound = mText.find(mWanted, aPos);
    mValid = true;
    return mFound;
  }

 private:
  std::string_view mText;
  char mWanted;
  size_t mFound = std::string_view::npos;
  size_t mAskedFrom = 0;
  bool mValid = false;
};

// End of a quoted string that opens at aOpen: the position of the closing
// quote, or npos. Backslash escapes the next byte.
size_t FindClosingQuote(std::string_view aLine, size_t aOpen) {
  // In '"a\"b"' with aOpen 0, the backslash at 2 skips the quote at 3, and the result is 5.
  for (size_t i = aOpen + 1; i < aLine.size(); i++) {
    if (aLine[i] == '\\') {
      i++;
      continue;
    }
    if (aLine[i] == '"') return i;
  }
  return std::string_view::npos;
}

// Replaces byte for byte, so the length stays the same. Folded header lines lose their CR and LF
// here, which keeps line breaks out of the parsed names and mailboxes.
void CollapseControlSpace(std::string& s) {
  for (char& c : s)
    if (c != ' ' && IsWS(c)) c = ' ';
}

}  // namespace

// Returns the address count and fills two packed lists that run in step: entry k of names belongs
// to entry k of mailboxes, each ended by a NUL and possibly empty. For 'John <j@x>, k@y (Kay)' the
// names are John and Kay, the mailboxes j@x and k@y, and the count is 2.
int ParseRfc822Addresses(std::string_view aLine, nsParsedAddresses& aOut, AddressQuoting aQuoteNames,
                         AddressQuoting aQuoteMailboxes, AddressScope aScope) {
  aOut = nsParsedAddresses();
  const bool quoteNames = aQuoteNames == AddressQuoting::kQuoted;
  const bool quoteMailboxes = aQuoteMailboxes == AddressQuoting::kQuoted;
  const size_t n = aLine.size();
  NextFinder nextLt(aLine, '<');
  NextFinder nextComma(aLine, ',');

  // Separators are skipped here and again after an address, so a pass starts on real text and
  // moves forward.
  size_t pos = 0;
  while (pos < n && (IsWS(aLine[pos]) || aLine[pos] == ',')) pos++;

  std::string name, mailbox;
  while (pos < n) {
    const size_t start = pos;
    name.clear();
    mailbox.clear();
    int depth = 0;
    // Position of the outermost "(", meaningful only while depth is above 0.
    size_t outerParen = 0;
    // The first "<" and the first ">" that closes it; a second pair in the same address does not
    // move them.
    size_t angleStart = std::string_view::npos, angleEnd = std::string_view::npos;
    bool inAngle = false;

    size_t i = start;
    for (; i < n; i++) {
      char c = aLine[i];
      // A comma separates only outside comments and angle brackets. A comma in a quoted string
      // does not get here, because the quote branch jumps over the string.
      if (c == ',' && depth == 0 && !inAngle) break;
      if (c == '\\') {
        if (++i >= n) break;
        c = aLine[i];
        if (c == ',' && depth == 0 && !inAngle) {
          mailbox.push_back(c);  // an escaped comma is text, not a separator
          continue;
        }
      }
      if (c == '"') {
        size_t close = FindClosingQuote(aLine, i);
        if (depth == 0) {
          bool keepQuotes = true;
          if (angleStart == std::string_view::npos) {
            if (close != std::string_view::npos) {
              size_t lt = nextLt.From(close + 1);
              size_t comma = nextComma.From(close + 1);
              // Quotes stay if the string belongs to a bare address, and go if a "<" comes before
              // the next comma, since the text is then a name that is cut from the raw line later.
              // '"a b"@x' keeps its quotes here, '"Doe, J" <j@x>' does not.
              keepQuotes = lt == std::string_view::npos || (comma != std::string_view::npos && comma < lt);
            }
          } else {
            keepQuotes = false;
          }
          if (keepQuotes) mailbox.push_back('"');
          size_t end = close == std::string_view::npos ? n : close;
          for (size_t j = i + 1; j < end; j++) {
            char q = aLine[j];
            if (q == '\\') {
              // \\ and \" give the byte; any other backslash goes.
              if (j + 1 < end && (aLine[j + 1] == '\\' || aLine[j + 1] == '"')) mailbox.push_back(aLine[++j]);
              continue;
            }
            mailbox.push_back(q);
          }
          if (keepQuotes && close != std::string_view::npos) mailbox.push_back('"');
        }
        // An unclosed quote takes the rest of the line, commas included, and so ends the last
        // address.
        if (close == std::string_view::npos) {
          i = n;
          break;
        }
        // Jumping to the closing quote makes parentheses, brackets and commas in the string plain
        // text, inside a comment too.
        i = close;
        continue;
      }
      if (c == '(') {
        if (depth == 0) outerParen = i;
        depth++;
        continue;
      }
      // The name takes an outer comment in one piece when it closes, nested parentheses included:
      // '(a (b))' gives 'a (b)'. A ")" with no open comment is ordinary text.
      if (c == ')' && depth > 0) {
        if (--depth == 0) AppendComment(name, aLine.substr(outerParen + 1, i - outerParen - 1));
        continue;
      }
      if (depth > 0) continue;
      if (c == '<') {
        if (angleStart == std::string_view::npos) angleStart = i;
        inAngle = true;
        continue;
      }
      if (c == '>' && inAngle) {
        if (angleEnd == std::string_view::npos) angleEnd = i;
        inAngle = false;
        continue;
      }
      if (inAngle) continue;
      // Leading white space is dropped and a run keeps only its first byte; the trailing byte is
      // trimmed after the loop.
      if (IsWS(c) && (mailbox.empty() || IsWS(mailbox.back()))) continue;
      mailbox.push_back(c);
    }
    const size_t addrEnd = i < n ? i : n;

    // With a complete angle pair the text gathered in the loop is thrown away, and name and
    // mailbox are cut from the raw line. A trailing comment keeps its parentheses on this path:
    // 'John <j@x> (Work)' gives the name 'John (Work)'.
    if (angleStart != std::string_view::npos && angleEnd != std::string_view::npos) {
      name.clear();
      AppendCleanedName(name, aLine.substr(start, angleStart - start), quoteNames);
      TrimTrailingWS(name);
      name.push_back(' ');
      std::string after;
      AppendCleanedName(after, aLine.substr(angleEnd + 1, addrEnd - angleEnd - 1), quoteNames);
      name += after;
      TrimTrailingWS(name);
      mailbox.clear();
      AppendCleanedMailbox(mailbox, aLine.substr(angleStart + 1, angleEnd - angleStart - 1), quoteMailboxes);
    } else {
      TrimTrailingWS(mailbox);
      TrimTrailingWS(name);
    }
    // Only the mailbox is quoted here; a name gets its quoting when a full address is put
    // together.
    if (quoteMailboxes) mailbox = QuotePhraseOrAddress(mailbox, QuoteMode::kMailbox);
    CollapseControlSpace(name);
    CollapseControlSpace(mailbox);
    aOut.names.append(name);
    // The NUL is added even after an empty name, or the two lists would fall out of step.
    aOut.names.push_back('\0');
    aOut.mailboxes.append(mailbox);
    aOut.mailboxes.push_back('\0');
    aOut.count++;
    if (aScope == AddressScope::kFirstOnly) break;
    pos = addrEnd;
    while (pos < n && (IsWS(aLine[pos]) || aLine[pos] == ',')) pos++;
  }
  return aOut.count;
}

// Text that needs no quotes comes back unchanged. In mailbox mode the quotes normally go around
// the part before the domain: 'a b@x' has one space and its "@" at 3, and becomes '"a b"@x'. A
// phrase is quoted whole: 'Q. Public' becomes '"Q. Public"'.
std::string QuotePhraseOrAddress(std::string_view aText, QuoteMode aMode) {
  const bool mailboxMode = aMode == QuoteMode::kMailbox;
  // A NUL ends the text.
  size_t nul = aText.find('\0');
  if (nul != std::string_view::npos) aText = aText.substr(0, nul);
  // Text with a quote at both ends passes as it is, so a second pass over a quoted phrase adds
  // nothing.
  if (aText.size() >= 2 && aText.front() == '"' && aText.back() == '"') return std::string(aText);

  size_t begin = 0;
  if (mailboxMode && !aText.empty() && aText[0] == '@') {
    // A source route "@a,@b:" is left as it is.
    size_t k = 0;
    while (k < aText.size() && (isalnum((unsigned char)aText[k]) || aText[k] == '@' || aText[k] == '.')) k++;
    if (k < aText.size() && aText[k] == ':') begin = k + 1;
  }
  std::string_view text = aText.substr(begin);

  // unquotable counts the bytes that need a backslash, quotable those that only need quotes around
  // them. If both are 0 the text is returned as it came.
  int unquotable = 0, quotable = 0;
  bool inQuote = false, userQuoted = false;
  size_t domainAt = std::string_view::npos;
  for (size_t i = 0; i < text.size(); i++) {
    char c = text[i];
    if (c == '@' && mailboxMode && !inQuote && domainAt == std::string_view::npos) {
      domainAt = i;
      // The local part already stands in quotes, so its two quotes and what they enclose are taken
      // off the counts. For '"a b"@x' they go from 2 and 1 to 0 and 0, and the text comes back
      // unchanged.
      if (text[0] == '"' && i > 0 && text[i - 1] == '"' && !(i > 1 && text[i - 2] == '\\')) {
        userQuoted = true;
        unquotable -= 2;
        quotable = 0;
      }
      continue;
    }
    if (c == '\\') {
      // An escape pair is stepped over as a unit, while a lone backslash counts because it has to
      // be doubled.
      if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) i++;
      else unquotable++;
      continue;
    }
    if (c == '"') {
      unquotable++;
      inQuote = !inQuote;
      continue;
    }
    switch (c) {
      case '$': case '(': case ')': case '<': case '>': case ',': quotable++; break;
      case '@': quotable++; break;  // not the domain "@"
      case ';': if (!mailboxMode) quotable++; break;
      case '[': case ']': if (domainAt == std::string_view::npos) quotable++; break;
      // A space is ordinary in a phrase such as John Doe, but a mailbox needs quotes for it.
      case ' ': if (mailboxMode) quotable++; break;
      case '.': case '!': case '%': if (!mailboxMode) quotable++; break;
      default: break;
    }
  }
  if (unquotable == 0 && quotable == 0) return std::string(aText);

  const bool quoteWhole = userQuoted && quotable > 0;
  const bool closeAtDomain = mailboxMode && domainAt != std::string_view::npos && !quoteWhole;
  std::string out(aText.substr(0, begin));
  out.reserve(aText.size() * 2 + 3);
  out.push_back('"');
  for (size_t i = 0; i < text.size(); i++) {
    // Closes the quotes just before the "@", which keeps the domain outside them.
    if (closeAtDomain && i == domainAt) out.push_back('"');
    char c = text[i];
    if (c == '\\') {
      // A pair that is already escaped is copied whole, or it would be escaped twice. A lone
      // backslash is doubled: the phrase a\b becomes "a\\b".
      if (i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
        out.push_back(c);
        out.push_back(text[++i]);
      } else {
        out.append("\\\\");
      }
      continue;
    }
    if (c == '"') {
      bool keep = userQuoted && (i == 0 || (!quoteWhole && domainAt != std::string_view::npos && i + 1 == domainAt));
      if (!keep) out.push_back('\\');
      out.push_back(c);
      continue;
    }
    out.push_back(c);
  }
  if (!closeAtDomain) out.push_back('"');
  return out;
}

// Without a mailbox the result is empty, whatever the name. The name 'Q. Public' and the mailbox
// 'j@x' give '"Q. Public" <j@x>'; without a name the mailbox stands alone, with no angle brackets.
std::string MakeFullAddressCore(std::string_view aName, std::string_view aMailbox) {
  if (aMailbox.empty()) return std::string();
  std::string out;
  if (!aName.empty()) {
    out = QuotePhraseOrAddress(aName, QuoteMode::kPhrase);
    out.append(" <");
  }
  out += QuotePhraseOrAddress(aMailbox, QuoteMode::kMailbox);
  if (!aName.empty()) out.push_back('>');
  return out;
}

// Text that does not open with a quote is returned untouched. Otherwise the quotes are removed and
// the rest stays: '"Q. Public" <j@x>' becomes 'Q. Public <j@x>'.
std::string UnquotePhraseOrAddress(std::string_view aLine, bool aPreserveIntegrity) {
  if (aLine.empty() || aLine[0] != '"') return std::string(aLine);
  if (aPreserveIntegrity) {
    // A quoted name holding a comma before the address keeps its quotes:
    // without them the comma would split the address.
    bool inner = false, commaSeen = false;
    // The scan starts behind the opening quote, so inner is false while it is inside the leading
    // string. '"Doe, J" <j@x>' has its comma there and an "@" later, so it is returned quoted;
    // '"Doe, J"' alone has no "@" and loses its quotes.
    for (size_t i = 1; i < aLine.size(); i++) {
      char c = aLine[i];
      if (c == '@') {
        if (commaSeen) return std::string(aLine);
        break;
      }
      if (c == '"') inner = !inner;
      else if (c == ',' && !inner) commaSeen = true;
    }
  }
  std::string out;
  out.reserve(aLine.size());
  for (size_t i = 1; i < aLine.size(); i++) {
    char c = aLine[i];
    if (c == '\\' || c == '"') {
      // The byte after a backslash or quote is copied without being looked at, so '"a\"b"' gives
      // 'a"b'. At the end of the text nothing follows, and the quote or backslash is simply
      // dropped.
      if (i + 1 < aLine.size()) out.push_back(aLine[++i]);
      continue;
    }
    out.push_back(c);
  }
  return out;
}

namespace {

// Walks a packed list.
class PackedReader {
 public:
  // Keeps a reference, so the packed string must outlive the reader and stay unchanged while views
  // from Next are in use.
  explicit PackedReader(const std::string& aPacked) : mData(aPacked) {}
  // Returns the next entry without its NUL. There is no end signal, as an empty entry is valid, so
  // the caller must stop after the list's count.
  std::string_view Next() {
    size_t end = mData.find('\0', mPos);
    if (end == std::string::npos) end = mData.size();
    std::string_view v(mData.data() + mPos, end - mPos);
    mPos = end + 1;
    return v;
  }

 private:
  const std::string& mData;
  size_t mPos = 0;
};

}  // namespace

// Joins the entries as 'name <mailbox>' or a bare mailbox, with ", " between them. Quoting again
// does no harm to a mailbox such as '"a b"@x', which passes unchanged. aOk is false only for an
// empty list.
std::string FormatAddressList(const nsParsedAddresses& aList, bool aWrap, bool* aOk) {
  *aOk = false;
  if (aList.count <= 0) return std::string();
  PackedReader names(aList.names), mailboxes(aList.mailboxes);
  std::string out;
  size_t column = 10;
  for (int i = 0; i < aList.count; i++) {
    std::string name = QuotePhraseOrAddress(names.Next(), QuoteMode::kPhrase);
    std::string mailbox = QuotePhraseOrAddress(mailboxes.Next(), QuoteMode::kMailbox);
    bool more = i + 1 < aList.count;
    // Counts bytes: 3 for the space and the angle brackets, 2 for the separator. With names and
    // mailboxes of 20 bytes, the first address moves column from 10 to 55; a second and last one
    // would reach 98, above 76, so it goes on a new line. The first address is not moved.
    if (aWrap && i > 0 && column + name.size() + mailbox.size() + 3 + (more ? 2 : 0) > 76) {
      // The space of the separator is removed so that the line does not end in white space.
      if (!out.empty() && out.back() == ' ') out.pop_back();
      out.append("\r\n\t");
      // The tab that opens the new line counts as 8 columns.
      column = 8;
    }
    size_t before = out.size();
    if (!name.empty()) {
      out += name;
      out.append(" <");
      out += mailbox;
      out.push_back('>');
    } else {
      out += mailbox;
    }
    if (more) out.append(", ");
    column += out.size() - before;
  }
  *aOk = true;
  return out;
}

// False means that no address was found, and aResult is then left alone. The text is wrapped, so
// it can contain CR LF and a tab.
bool ReformatAddressList(std::string_view aLine, std::string& aResult) {
  nsParsedAddresses list;
  if (ParseRfc822Addresses(aLine, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll) <= 0)
    return false;
  bool ok;
  aResult = FormatAddressList(list, true, &ok);
  return ok;
}

// ---------------------------------------------------------------------------
// The component.

namespace {

// With the default argument an empty string still gives an allocated copy, so null means out of
// memory. The copy is to be freed with NS_Free.
char* CloneOrNull(const std::string& s, bool aNullWhenEmpty = false) {
  if (aNullWhenEmpty && s.empty()) return nullptr;
  return NS_strndup(s.data(), s.size());
}

PRUnichar* CloneUTF16(const nsString& s) {
  // One unit more than the text, for the terminating zero.
  auto* p = static_cast<PRUnichar*>(NS_Alloc((s.size() + 1) * sizeof(PRUnichar)));
  if (!p) return nullptr;
  memcpy(p, s.data(), s.size() * sizeof(PRUnichar));
  p[s.size()] = 0;
  return p;
}

nsCString ToUTF8(const PRUnichar* aText) {
  nsCString out;
  // Null text gives an empty string, so callers need no test of their own.
  if (aText) AppendUTF16toUTF8(aText, out);
  return out;
}

nsString ToUTF16(std::string_view aText) {
  nsString out;
  CopyUTF8toUTF16(nsCString(aText), out);
  return out;
}

// Joins, for each address, the mailbox or (aNames) the name falling back
// to the mailbox.
nsresult JoinParts(const char* aLine, bool aNames, char** aResult) {
  // A null line, or one without addresses, succeeds with a null result. '"Doe, J" <j@x>, k@y'
  // gives '"Doe, J", k@y' for names and 'j@x, k@y' for mailboxes; the names keep their quotes, so
  // a comma inside one is not mistaken for a separator.
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aLine) return NS_OK;
  nsParsedAddresses list;
  if (ParseRfc822Addresses(aLine, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll) <= 0)
    return NS_OK;
  PackedReader names(list.names), mailboxes(list.mailboxes);
  std::string out;
  for (int i = 0; i < list.count; i++) {
    std::string_view name = names.Next(), mailbox = mailboxes.Next();
    if (i > 0) out.append(", ");
    out += (aNames && !name.empty()) ? name : mailbox;
  }
  *aResult = CloneOrNull(out);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

}  // namespace

NS_IMPL_ISUPPORTS(nsMsgHeaderParser, nsIMsgHeaderParser)

NS_IMETHODIMP nsMsgHeaderParser::ParseHeadersWithArray(const PRUnichar* aLine, PRUnichar*** aEmailAddresses,
                                                       PRUnichar*** aNames, PRUnichar*** aFullNames,
                                                       PRInt32* aCount) {
  if (!aEmailAddresses || !aNames || !aFullNames || !aCount) return NS_ERROR_NULL_POINTER;
  *aEmailAddresses = *aNames = *aFullNames = nullptr;
  *aCount = 0;
  // A count of -1 marks a null line and 0 a line without addresses; in both cases the three arrays
  // stay null.
  if (!aLine) {
    *aCount = -1;
    return NS_OK;
  }
  nsCString line = ToUTF8(aLine);
  nsParsedAddresses list;
  int count = ParseRfc822Addresses(line, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll);
  *aCount = count;
  if (count <= 0) return NS_OK;

  auto alloc = [count]() {
    auto* a = static_cast<PRUnichar**>(NS_Alloc(sizeof(PRUnichar*) * size_t(count)));
    // Zeroed so that freeAll can run over arrays that were filled only in part.
    if (a) memset(a, 0, sizeof(PRUnichar*) * size_t(count));
    return a;
  };
  PRUnichar** mailboxes = alloc();
  PRUnichar** names = alloc();
  PRUnichar** fulls = alloc();
  auto freeAll = [&]() {
    for (PRUnichar** arr : {mailboxes, names, fulls}) {
      if (!arr) continue;
      for (int i = 0; i < count; i++) NS_Free(arr[i]);
      NS_Free(arr);
    }
  };
  if (!mailboxes || !names || !fulls) {
    freeAll();
    *aCount = 0;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  PackedReader nameReader(list.names), mailboxReader(list.mailboxes);
  bool oom = false;
  for (int i = 0; i < count && !oom; i++) {
    std::string_view rawName = nameReader.Next();
    std::string_view mailbox = mailboxReader.Next();
    std::string name = UnquotePhraseOrAddress(rawName, true);
    mailboxes[i] = CloneUTF16(ToUTF16(mailbox));
    names[i] = CloneUTF16(ToUTF16(name));
    oom = !mailboxes[i] || !names[i];
    std::string full = MakeFullAddressCore(name, mailbox);
    // An address with an empty mailbox has no full form, so its slot in the third array stays null
    // while the other two are set.
    if (!full.empty()) {
      nsCString decoded;
      // If decoding yields nothing, the undecoded text is used.
      if (!DecodeRfc2047Header(full.c_str(), nullptr, false, true, decoded)) decoded = full;
      std::string unquoted = UnquotePhraseOrAddress(decoded, true);
      if (unquoted.empty()) unquoted = decoded;
      fulls[i] = CloneUTF16(ToUTF16(unquoted));
      oom = oom || !fulls[i];
    }
  }
  // The caller's array pointers are still null at this point, so it is not left with freed memory.
  if (oom) {
    freeAll();
    *aCount = 0;
    return NS_ERROR_OUT_OF_MEMORY;
  }
  *aEmailAddresses = mailboxes;
  *aNames = names;
  *aFullNames = fulls;
  return NS_OK;
}

NS_IMETHODIMP nsMsgHeaderParser::ParseHeaderAddresses(const char* aCharset, const char* aLine, char** aNames,
                                                      char** aAddresses, PRInt32* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  if (aNames) *aNames = nullptr;
  if (aAddresses) *aAddresses = nullptr;
  if (!aLine) {
    *aCount = -1;
    return NS_OK;
  }
  nsParsedAddresses list;
  int count = ParseRfc822Addresses(aLine, list, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll);
  *aCount = count;
  if (count <= 0) return NS_OK;
  // Copies the packed list whole, inner NULs included. The caller gets count strings back to back
  // in one buffer, and strlen measures only the first. Either out-parameter may be null if that
  // list is not wanted.
  char* names = aNames ? static_cast<char*>(nsMemory::Clone(list.names.data(), list.names.size())) : nullptr;
  char* mailboxes =
      aAddresses ? static_cast<char*>(nsMemory::Clone(list.mailboxes.data(), list.mailboxes.size())) : nullptr;
  // One of the two copies may have succeeded, so both are freed.
  if ((aNames && !names) || (aAddresses && !mailboxes)) {
    NS_Free(names);
    NS_Free(mailboxes);
    *aCount = int32_t(NS_ERROR_OUT_OF_MEMORY);
    return NS_ERROR_OUT_OF_MEMORY;
  }
  if (aNames) *aNames = names;
  if (aAddresses) *aAddresses = mailboxes;
  PR_LOG(MimeLog(), PR_LOG_DEBUG, ("(%p) parsed %d addresses", (void*)this, count));
  return NS_OK;
}

NS_IMETHODIMP nsMsgHeaderParser::ExtractHeaderAddressMailboxes(const char* aCharset, const char* aLine,
                                                               char** aResult) {
  return JoinParts(aLine, false, aResult);
}

NS_IMETHODIMP nsMsgHeaderParser::ExtractHeaderAddressNames(const char* aCharset, const char* aLine, char** aResult) {
  return JoinParts(aLine, true, aResult);
}

NS_IMETHODIMP nsMsgHeaderParser::ExtractHeaderAddressName(const char* aCharset, const char* aLine, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aLine) return NS_OK;
  nsParsedAddresses list;
  // Reads only the first address and with its quotes removed: '"Doe, J" <j@x>, k@y' gives 'Doe,
  // J'. Without a name the mailbox is returned.
  if (ParseRfc822Addresses(aLine, list, AddressQuoting::kRaw, AddressQuoting::kRaw, AddressScope::kFirstOnly) <= 0)
    return NS_OK;
  PackedReader names(list.names), mailboxes(list.mailboxes);
  std::string_view name = names.Next(), mailbox = mailboxes.Next();
  *aResult = CloneOrNull(std::string(name.empty() ? mailbox : name));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgHeaderParser::ReformatHeaderAddresses(const char* aCharset, const char* aLine, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  std::string out;
  // A line without addresses is no error: the result stays null and NS_OK is returned.
  if (!aLine || !ReformatAddressList(aLine, out)) return NS_OK;
  *aResult = CloneOrNull(out);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Keeps the first entry for a mailbox in aAddrs unless aOtherAddrs has it too; names play no part
// in the comparison. With 'A@x, b@y, a@X' and the other list 'b@Y' the result is 'A@x'.
NS_IMETHODIMP nsMsgHeaderParser::RemoveDuplicateAddresses(const char* aCharset, const char* aAddrs,
                                                          const char* aOtherAddrs, PRBool aRemoveAliasesToMe,
                                                          char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aAddrs) return NS_OK;
  nsParsedAddresses first, other;
  if (ParseRfc822Addresses(aAddrs, first, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll) < 0)
    return NS_OK;
  if (aOtherAddrs &&
      ParseRfc822Addresses(aOtherAddrs, other, AddressQuoting::kQuoted, AddressQuoting::kQuoted, AddressScope::kAll) <
          0)
    return NS_OK;
  if (first.count == 0) {
    *aResult = NS_strdup("");
    return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
  }
  // Lowers ASCII letters only, over the whole mailbox, so 'A@x' and 'a@X' count as equal. The
  // lowered text is used just for comparing; the output keeps the case it came in.
  auto lower = [](std::string_view s) {
    std::string l(s);
    for (char& c : l)
      if (c >= 'A' && c <= 'Z') c = char(c + 32);
    return l;
  };
  // Hashed, so a list of 100,000 addresses stays linear.
  std::unordered_set<std::string> seen;
  PackedReader otherMailboxes(other.mailboxes);
  // Entered first, so the loop below sees the other list's mailboxes as duplicates.
  for (int i = 0; i < other.count; i++) seen.insert(lower(otherMailboxes.Next()));
  nsParsedAddresses kept;
  PackedReader names(first.names), mailboxes(first.mailboxes);
  for (int i = 0; i < first.count; i++) {
    std::string_view name = names.Next(), mailbox = mailboxes.Next();
    // insert reports false for a mailbox that is already present, which covers the other list and
    // earlier entries in one test.
    if (!seen.insert(lower(mailbox)).second) continue;
    kept.names.append(name);
    kept.names.push_back('\0');
    kept.mailboxes.append(mailbox);
    kept.mailboxes.push_back('\0');
    kept.count++;
  }
  bool ok;
  // Not wrapped. If every entry was dropped, out is empty and the caller gets an empty string, not
  // null.
  std::string out = FormatAddressList(kept, false, &ok);
  *aResult = CloneOrNull(out);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgHeaderParser::MakeFullAddress(const PRUnichar* aName, const PRUnichar* aAddress,
                                                 PRUnichar** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  // A null name or address counts as empty, and an empty address gives a null result with NS_OK.
  std::string full = MakeFullAddressCore(ToUTF8(aName), ToUTF8(aAddress));
  if (full.empty()) return NS_OK;
  *aResult = CloneUTF16(ToUTF16(full));
  return NS_OK;
}

NS_IMETHODIMP nsMsgHeaderParser::MakeFullAddressString(const char* aName, const char* aAddress, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  std::string full = MakeFullAddressCore(aName ? aName : "", aAddress ? aAddress : "");
  if (full.empty()) return NS_OK;
  *aResult = CloneOrNull(full);
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsMsgHeaderParser::UnquotePhraseOrAddr(const char* aLine, PRBool aPreserveIntegrity, char** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aLine) return NS_OK;
  *aResult = CloneOrNull(UnquotePhraseOrAddress(aLine, aPreserveIntegrity));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Goes through UTF-8 and back. The bytes looked at (quote, backslash, comma, "@") are ASCII and
// cannot occur inside a longer UTF-8 character, so the byte-wise scan does not split one.
NS_IMETHODIMP nsMsgHeaderParser::UnquotePhraseOrAddrWString(const PRUnichar* aLine, PRBool aPreserveIntegrity,
                                                            PRUnichar** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aLine) return NS_OK;
  *aResult = CloneUTF16(ToUTF16(UnquotePhraseOrAddress(ToUTF8(aLine), aPreserveIntegrity)));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Splits at commas outside quotes and reformats the recipients one by one, so a piece in which no
// address is found is kept as it came. 'a b@x,c@y' becomes '"a b"@x,c@y'. Unlike the methods
// above, a null line is an error.
NS_IMETHODIMP nsMsgHeaderParser::ReformatUnquotedAddresses(const PRUnichar* aLine, PRUnichar** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  *aResult = nullptr;
  if (!aLine) return NS_ERROR_NULL_POINTER;
  nsCString line = ToUTF8(aLine);
  // The limit for the output: a line of 9 bytes has room for 20. Text that would reach it is
  // refused with NS_ERROR_INVALID_ARG, not cut.
  const size_t room = 2 * line.size() + 2;
  std::string out;
  bool bad = false;
  auto emit = [&](std::string_view aRecipient, bool aComma) {
    std::string formatted;
    if (ReformatAddressList(aRecipient, formatted)) {
      // The new text must be shorter than the space left, so a comma still fits and out.size()
      // does not exceed room. Otherwise the unsigned subtraction would wrap around.
      if (formatted.size() >= room - out.size()) {
        bad = true;
        return;
      }
      out += formatted;
    } else {
      if (aRecipient.size() >= room - out.size()) {
        bad = true;
        return;
      }
      out += aRecipient;
    }
    if (aComma) out.push_back(',');
  };
  bool outer = false, inner = false;
  size_t start = 0;
  for (size_t i = 0; i < line.size() && !bad; i++) {
    char c = line[i];
    // Escaped quotes have a flag of their own, so a comma between two of them does not split, even
    // without outer quotes.
    if (c == '\\' && i + 1 < line.size() && line[i + 1] == '"') {
      inner = !inner;
      i++;
      continue;
    }
    if (c == '"') {
      outer = !outer;
      // Ends an escaped quote left open inside the string; otherwise later commas would stay
      // hidden.
      if (!outer) inner = false;
      continue;
    }
    if (c == ',' && !outer && !inner) {
      emit(std::string_view(line).substr(start, i - start), true);
      start = i + 1;
    }
  }
  // The text behind the last comma has no separator after it, so it is emitted here, without a
  // comma.
  if (!bad) emit(std::string_view(line).substr(start), false);
  if (bad) return NS_ERROR_INVALID_ARG;
  *aResult = CloneUTF16(ToUTF16(out));
  return *aResult ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

nsresult NS_NewHeaderParser(nsIMsgHeaderParser** aResult) {
  if (!aResult) return NS_ERROR_NULL_POINTER;
  nsMsgHeaderParser* parser = new (std::nothrow) nsMsgHeaderParser();
  if (!parser) return NS_ERROR_OUT_OF_MEMORY;
  // This reference keeps the parser alive during QueryInterface. On success aResult holds a second
  // one, which outlasts the Release; on failure the Release destroys the parser.
  parser->AddRef();
  nsresult rv = parser->QueryInterface(NS_GET_IID(nsIMsgHeaderParser), reinterpret_cast<void**>(aResult));
  parser->Release();
  return rv;
}
