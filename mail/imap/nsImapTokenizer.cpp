/*
 * Cuts response lines into delimiter-separated tokens and builds the value readers on top of them.
 * NextLine() loads mLine, NextToken() moves mPos on and points mToken into that line, and a reader
 * starts from the current token, so a caller fetches a token before it calls one. Readers that
 * stop inside a token or run past it move mPos, and the next NextToken() goes on from there.
 * Errors collect as bits in mParseState: a syntax error can be cleared to go on with later input,
 * while a passed bound also disconnects and stays in mLimit.
 */
#include "nsImapTokenizer.h"

#include <cstring>

static constexpr std::string_view kCRLF = "\r\n";

static inline bool IsDelimiter(char aChar) { return aChar == ' ' || aChar == '\r' || aChar == '\n'; }

// Plain loops: the standard finders look each byte up in the set with a
// call of their own.
static size_t SkipDelimiters(const std::string& aLine, size_t aFrom) {
  while (aFrom < aLine.size() && IsDelimiter(aLine[aFrom])) ++aFrom;
  return aFrom;
}
// A NUL does not end the token, it is only reported. aSawNul is set but not cleared here, so the
// caller starts it at false.
static size_t FindDelimiter(const std::string& aLine, size_t aFrom, bool& aSawNul) {
  for (; aFrom < aLine.size(); ++aFrom) {
    char c = aLine[aFrom];
    if (IsDelimiter(c)) break;
    if (c == '\0') aSawNul = true;
  }
  return aFrom;
}

nsImapTokenizer::nsImapTokenizer() = default;
nsImapTokenizer::~nsImapTokenizer() = default;

// Clearing removes only the syntax bit; a lost connection keeps ContinueParse() false.
void nsImapTokenizer::SetSyntaxError(bool aError, const char*) {
  if (aError) {
    mParseState |= kSyntaxError;
  } else {
    mParseState &= ~kSyntaxError;
  }
}

void nsImapTokenizer::SetConnected(bool aConnected) {
  if (aConnected) {
    // A bound that was passed gives the connection up for good.
    if (mLimit == Limit::kNone) mParseState &= ~kDisconnected;
  } else {
    mParseState |= kDisconnected;
  }
}

void nsImapTokenizer::FailLimit(Limit aLimit) {
  // The first bound passed is the one kept, even if another fails afterwards.
  if (mLimit == Limit::kNone) mLimit = aLimit;
  mParseState |= kDisconnected | kSyntaxError;
  SetLineEndToken();
}

void nsImapTokenizer::SetLineEndToken() {
  mToken = kCRLF;
  mAtEndOfLine = true;
}

size_t nsImapTokenizer::TokenOffset() const {
  // A token outside the line's buffer, the constant line end or the empty token left by
  // NextLine(), maps to the line's length.
  if (!mHaveLine || mToken.data() < mLine.data() || mToken.data() > mLine.data() + mLine.size()) {
    return mLine.size();
  }
  return size_t(mToken.data() - mLine.data());
}

// mParseState and mLimit are left alone, so a failed parse stays failed after the reset.
void nsImapTokenizer::ResetLexer() {
  mLine.clear();
  mHaveLine = false;
  mPos = 0;
  mToken = {};
  mAtEndOfLine = false;
  mParenDepth = 0;
}

void nsImapTokenizer::NextLine() {
  // The token is a view into mLine and has to go before the line's bytes do.
  mToken = {};
  mLine.clear();
  mHaveLine = false;
  mPos = 0;
  if (!GetNextLineForParser(mLine)) {
    mLine.clear();
    mParseState |= kDisconnected;
    SetLineEndToken();
    return;
  }
  mHaveLine = true;
  if (mLine.size() > kMaxLineBytes) {
    FailLimit(Limit::kLineLength);
    return;
  }
  mAtEndOfLine = SkipDelimiters(mLine, 0) == mLine.size();
}

void nsImapTokenizer::NextLiteralPiece(uint32_t aMax) {
  mToken = {};
  mLine.clear();
  mHaveLine = false;
  mPos = 0;
  if (!GetNextLiteralPieceForParser(mLine, aMax)) {
    mLine.clear();
    mParseState |= kDisconnected;
    SetLineEndToken();
    return;
  }
  mHaveLine = true;
  // A source may ignore aMax and hand over a whole line, so a piece fails only when it exceeds
  // both bounds. With aMax 4096, a 10000-byte line passes, and callers must count what they really
  // got.
  if (mLine.size() > kMaxLineBytes && mLine.size() > aMax) {
    FailLimit(Limit::kLineLength);
    return;
  }
  mAtEndOfLine = SkipDelimiters(mLine, 0) == mLine.size();
}

// The line end is a token of its own: "A OK\r\n" gives "A", "OK", "\r\n", and only the fourth call
// reads another line.
void nsImapTokenizer::NextToken() {
  if (!mHaveLine || mAtEndOfLine) NextLine();
  // Only a lost connection stops here. After a syntax error tokens still advance, which
  // SkipToEndOfLine() relies on.
  if (mParseState & kDisconnected) return;
  size_t start = SkipDelimiters(mLine, mPos);
  if (start == mLine.size()) {
    mPos = mLine.size();
    SetLineEndToken();
    return;
  }
  bool sawNul = false;
  size_t end = FindDelimiter(mLine, start, sawNul);
  // Taking substr of a view keeps the token pointing into mLine; substr of the string itself would
  // make a temporary.
  mToken = std::string_view(mLine).substr(start, end - start);
  mPos = end;
  if (sawNul) SetSyntaxError(true, "NUL byte in a response line");
}

void nsImapTokenizer::RepositionTokenizer(size_t aLineOffset) {
  if (!mHaveLine) return;
  mPos = aLineOffset < mLine.size() ? aLineOffset : mLine.size();
  // Even at the end of the line this makes the next NextToken() return "\r\n" first instead of
  // fetching a new line. mToken keeps its old value until then.
  mAtEndOfLine = false;
}

void nsImapTokenizer::ConsumeTokenBytes(size_t aCount) { RepositionTokenizer(TokenOffset() + aCount); }

bool nsImapTokenizer::ParseUint32(std::string_view aDigits, uint32_t& aOut) {
  if (aDigits.empty()) return false;
  uint32_t n = 0;
  for (char c : aDigits) {
    if (c < '0' || c > '9') return false;
    uint32_t d = uint32_t(c - '0');
    // Tests before multiplying, so n cannot wrap: with n = 429496729, the digit 5 passes
    // (4294967295) and 6 is refused. aOut is written only on success.
    if (n > (UINT32_MAX - d) / 10) return false;
    n = n * 10 + d;
  }
  aOut = n;
  return true;
}

// A token not shaped like "{...}" is just a syntax error. A bad position or number gives up the
// connection, because the number of data bytes that follow is then unknown.
std::optional<uint32_t> nsImapTokenizer::LiteralSize() {
  std::string_view tok = mToken;
  if (tok.size() < 3 || tok.front() != '{' || tok.back() != '}') {
    SetSyntaxError(true, "bad literal announcement");
    return std::nullopt;
  }
  // Only a line end may follow: "{n}" in the middle of a line would let
  // the bytes after it pass for the literal's.
  size_t after = TokenOffset() + tok.size();
  if (mLine.find_first_not_of("\r\n", after) != std::string::npos) {
    FailLimit(Limit::kLiteralPlacement);
    return std::nullopt;
  }
  uint32_t n = 0;
  if (!ParseUint32(tok.substr(1, tok.size() - 2), n)) {
    FailLimit(Limit::kLiteralSize);
    return std::nullopt;
  }
  return n;
}

std::optional<std::string> nsImapTokenizer::ReadLiteral() {
  if (!ContinueParse()) return std::nullopt;
  std::optional<uint32_t> size = LiteralSize();
  if (!size) return std::nullopt;
  // Checked before any data is read, so an oversized announcement costs no memory.
  if (*size > kMaxStringBytes) {
    FailLimit(Limit::kStringSize);
    return std::nullopt;
  }
  std::string out;
  size_t lastLineLen = 0, lastTaken = 0;
  while (out.size() < *size) {
    NextLine();
    if (!ContinueParse()) return std::nullopt;
    // Lines keep their line ends, which count as literal bytes. For "{7}" followed by "ab\r\n" and
    // "cdef)\r\n", the takes are 4 and 3, and tokenizing resumes at "f)".
    size_t take = std::min<size_t>(*size - out.size(), mLine.size());
    out.append(mLine, 0, take);
    lastLineLen = mLine.size();
    lastTaken = take;
  }
  if (out.find('\0') != std::string::npos) {
    SetSyntaxError(true, "NUL byte in a string");
    return std::nullopt;
  }
  // A literal that ends with its line continues the response on the next one. "{0}" also lands
  // here with 0 == 0 and moves past the announcement line.
  if (lastTaken == lastLineLen) {
    NextLine();
  } else {
    RepositionTokenizer(lastTaken);
  }
  if (!ContinueParse()) return std::nullopt;
  return out;
}

std::optional<std::string> nsImapTokenizer::ReadQuoted() {
  if (!ContinueParse()) return std::nullopt;
  // Scans the line rather than the token, since a quoted string may hold spaces and the token
  // stops at the first.
  size_t i = TokenOffset();
  if (i >= mLine.size() || mLine[i] != '"') {
    SetSyntaxError(true, "string does not start with '\"'");
    return std::nullopt;
  }
  std::string out;
  for (++i; i < mLine.size(); ++i) {
    char c = mLine[i];
    if (c == '"') {
      RepositionTokenizer(i + 1);
      return out;
    }
    // An escaped byte skips the closing-quote test above but still meets the line end and NUL
    // tests below.
    if (c == '\\' && i + 1 < mLine.size()) c = mLine[++i];
    if (c == '\r' || c == '\n') break;
    if (c == '\0') {
      SetSyntaxError(true, "NUL byte in a quoted string");
      return std::nullopt;
    }
    out.push_back(c);
  }
  SetSyntaxError(true, "no closing '\"' found in quoted");
  return std::nullopt;
}

std::optional<std::string> nsImapTokenizer::ReadString() {
  if (!ContinueParse()) return std::nullopt;
  if (!mToken.empty() && mToken[0] == '{') return ReadLiteral();
  if (!mToken.empty() && mToken[0] == '"') return ReadQuoted();
  SetSyntaxError(true, "string does not start with '{' or '\"'");
  return std::nullopt;
}

// NIL and a failure both return nothing; ContinueParse() tells them apart.
std::optional<std::string> nsImapTokenizer::ReadNilString() {
  if (!ContinueParse()) return std::nullopt;
  if (mToken.size() >= 3 && (mToken[0] | 0x20) == 'n' && (mToken[1] | 0x20) == 'i' && (mToken[2] | 0x20) == 'l') {
    // For "NIL)" this leaves ")" as the next token. A bare "NIL" already has mPos behind it.
    if (mToken.size() > 3) ConsumeTokenBytes(3);
    return std::nullopt;
  }
  return ReadString();
}

bool nsImapTokenizer::IsAtomChar(unsigned char aChar, AtomMode aMode) {
  if (aChar <= 0x20 || aChar >= 0x80) return false;
  switch (aChar) {
    case '"': case '%': case '(': case ')': case '*': case '\\': case '{':
      return false;
    case ']':
      return aMode == AtomMode::kAstring;
    default:
      return true;
  }
}

std::optional<std::string> nsImapTokenizer::ReadAtom(AtomMode aMode) {
  if (!ContinueParse()) return std::nullopt;
  size_t n = 0;
  while (n < mToken.size() && IsAtomChar(static_cast<unsigned char>(mToken[n]), aMode)) ++n;
  if (n == 0 || mToken == kCRLF) {
    SetSyntaxError(true, "no atom characters found");
    return std::nullopt;
  }
  std::string atom(mToken.substr(0, n));
  // "INBOX)" yields "INBOX", and ")" comes back as the next token.
  if (n < mToken.size()) ConsumeTokenBytes(n);
  return atom;
}

std::optional<std::string> nsImapTokenizer::ReadAstring() {
  if (!ContinueParse()) return std::nullopt;
  if (!mToken.empty() && mToken[0] == '{') return ReadLiteral();
  if (!mToken.empty() && mToken[0] == '"') return ReadQuoted();
  return ReadAtom(AtomMode::kAstring);
}

bool nsImapTokenizer::EnterParen() {
  // Tested before counting, so 100 open groups are accepted and the next one fails.
  if (mParenDepth >= kMaxParenDepth) {
    FailLimit(Limit::kParenDepth);
    return false;
  }
  ++mParenDepth;
  return true;
}


std::optional<std::string> nsImapTokenizer::ReadParenGroup() {
  if (!ContinueParse()) return std::nullopt;
  if (mToken.empty() || mToken[0] != '(') {
    SetSyntaxError(true, "paren group does not start with '('");
    return std::nullopt;
  }
  std::string out;
  // Starts at the "(" with depth 0, so the walk counts it and the result includes both outer
  // parentheses.
  if (!WalkGroup(TokenOffset(), 0, &out)) return std::nullopt;
  return out;
}

void nsImapTokenizer::SkipToCloseParen() {
  if (!ContinueParse()) return;
  // Depth 1 stands for the parenthesis already consumed. With no output string, the size bound on
  // the collected text does not apply, though each literal is still bounded by ReadLiteral().
  WalkGroup(TokenOffset(), 1, nullptr);
}

// Walks the line from aStart with aDepth groups open, stepping over quoted
// strings and literals, until the group closes; aOut (when given) gets the
// wire image. Literals may carry the walk onto later lines.
bool nsImapTokenizer::WalkGroup(size_t aStart, uint32_t aDepth, std::string* aOut) {
  nsImapTokenizer& aTok = *this;
  const std::string& aLine = mLine;
  // chunk is the first byte not yet copied to aOut. aLine refers to mLine itself, so it shows the
  // new line after a literal is read.
  size_t i = aStart, chunk = aStart;
  uint32_t depth = aDepth;
  auto tooBig = [&](size_t aMore) {
    // The size is compared first so that the subtraction cannot wrap.
    if (aOut && (aOut->size() > nsImapTokenizer::kMaxStringBytes ||
                 aMore > nsImapTokenizer::kMaxStringBytes - aOut->size())) {
      aTok.FailLimit(nsImapTokenizer::Limit::kStringSize);
      return true;
    }
    return false;
  };
  while (aTok.ContinueParse()) {
    // Only a literal carries a group onto another line; a plain line end means the ")" is lacking.
    if (i >= aLine.size() || aLine[i] == '\r' || aLine[i] == '\n') {
      aTok.SetSyntaxError(true, "closing ')' not found in paren group");
      return false;
    }
    char c = aLine[i];
    if (c == '\0') {
      aTok.SetSyntaxError(true, "NUL byte in a response line");
      return false;
    }
    if (c == '(') {
      if (!aTok.EnterParen()) return false;
      ++depth;
      ++i;
    } else if (c == ')') {
      aTok.LeaveParen();
      ++i;
      // depth finds the end of this group, while mParenDepth, shared with other readers, enforces
      // the nesting bound.
      if (--depth == 0) {
        if (tooBig(i - chunk)) return false;
        if (aOut) aOut->append(aLine, chunk, i - chunk);
        aTok.RepositionTokenizer(i);
        return true;
      }
    } else if (c == '"') {
      for (++i; i < aLine.size() && aLine[i] != '"'; ++i) {
        // Steps over the escaped byte, so \" does not close the string. This may pass the end of
        // the line, hence the range test that follows.
        if (aLine[i] == '\\') ++i;
        if (i < aLine.size() && (aLine[i] == '\r' || aLine[i] == '\n' || aLine[i] == '\0')) break;
      }
      if (i >= aLine.size() || aLine[i] != '"') {
        aTok.SetSyntaxError(true, "no closing '\"' found in quoted");
        return false;
      }
      ++i;
    } else if (c == '{') {
      if (tooBig(aLine.size() - chunk)) return false;
      // Copies the announcement with its line end, as the bytes stood on the wire, before
      // ReadLiteral() replaces the line.
      if (aOut) aOut->append(aLine, chunk, aLine.size() - chunk);
      // Makes the token start exactly at "{", as ReadLiteral() requires, even when other
      // characters touch it in front.
      aTok.RepositionTokenizer(i);
      aTok.NextToken();
      std::optional<std::string> literal = aTok.ReadLiteral();
      if (!literal) return false;
      if (tooBig(literal->size())) return false;
      if (aOut) aOut->append(*literal);
      // The walk goes on where the literal left the tokenizer.
      i = chunk = mPos;
    } else {
      ++i;
    }
  }
  return false;
}

void nsImapTokenizer::SkipToEndOfLine() {
  // Tests Connected() and not ContinueParse(), so the rest of a response can be skipped after a
  // syntax error.
  while (Connected() && mHaveLine && !mAtEndOfLine) {
    NextToken();
    if (!mAtEndOfLine && !mToken.empty() && mToken[0] == '{' && mToken.back() == '}' &&
        mLine.find_first_not_of("\r\n", TokenOffset() + mToken.size()) == std::string::npos) {
      // A literal's bytes belong to this response, not to the next lines.
      std::optional<uint32_t> size = LiteralSize();
      if (!size) return;
      // The data is dropped line by line, so kMaxStringBytes is not applied here.
      uint64_t left = *size;
      size_t lastTaken = 0, lastLen = 0;
      while (left) {
        NextLine();
        if (!Connected()) return;
        lastLen = mLine.size();
        lastTaken = size_t(std::min<uint64_t>(left, lastLen));
        left -= lastTaken;
      }
      if (lastTaken == lastLen) {
        // The response goes on after the literal, so the loop continues on this line until its end
        // is reached.
        NextLine();
      } else {
        RepositionTokenizer(lastTaken);
      }
    }
  }
}
