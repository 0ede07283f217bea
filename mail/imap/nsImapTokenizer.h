// Splits IMAP response lines into tokens and reads atoms, quoted strings,
// literals, NIL and paren groups. It owns no socket: lines come from
// GetNextLineForParser(). Used only on its connection's thread.
//
// The current line is held with its length; tokens are views into it
// (or the constant "\r\n" once the line is used up), so a NUL byte is
// seen, never taken for the end. Readers return the value read, or
// nothing after a failure; once ContinueParse() is false every reader
// does nothing.
//
// Bounds: a line holds at most kMaxLineBytes; a literal is announced only
// as the last token of its line, with a size that fits 32 bits; a string
// (not message data) holds at most kMaxStringBytes; parentheses nest at
// most kMaxParenDepth. Past one of these the connection is given up
// (Connected() false, LimitFailure() names the bound).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class nsImapTokenizer {
 public:
  static constexpr uint32_t kMaxLineBytes = 1u << 20;
  static constexpr uint32_t kMaxStringBytes = 16u << 20;
  static constexpr uint32_t kMaxParenDepth = 100;

  enum : uint32_t { kSyntaxError = 0x1, kDisconnected = 0x2 };
  enum class AtomMode : uint8_t { kAtom, kAstring };  // ']' ends only kAtom
  enum class Limit : uint8_t { kNone, kLineLength, kLiteralSize, kLiteralPlacement, kStringSize, kParenDepth };

  nsImapTokenizer();
  virtual ~nsImapTokenizer();
  nsImapTokenizer(const nsImapTokenizer&) = delete;
  nsImapTokenizer& operator=(const nsImapTokenizer&) = delete;

  virtual bool LastCommandSuccessful() { return mParseState == 0; }
  // True with a line; false when no more input comes (the connection is
  // gone). Lines keep their line end.
  virtual bool GetNextLineForParser(std::string& aLine) = 0;
  // Literal data: up to aMax bytes, not cut at line ends.
  virtual bool GetNextLiteralPieceForParser(std::string& aPiece, uint32_t aMax) { return GetNextLineForParser(aPiece); }
  virtual void HandleMemoryFailure() { mParseState |= kDisconnected; }
  virtual void SetSyntaxError(bool aError, const char* aMessage = nullptr);

  bool ContinueParse() const { return mParseState == 0; }
  bool Connected() const { return !(mParseState & kDisconnected); }
  void SetConnected(bool aConnected);
  uint32_t ParseState() const { return mParseState; }
  Limit LimitFailure() const { return mLimit; }

  void ResetLexer();
  void NextLine();
  // The next piece of a literal's data as the current line (bounded by
  // aMax bytes where the source can cut, else by the line bound).
  void NextLiteralPiece(uint32_t aMax);
  void NextToken();
  // Tokenizing resumes at that byte of the current line.
  void RepositionTokenizer(size_t aLineOffset);
  // Consumes the first aCount bytes of the current token.
  void ConsumeTokenBytes(size_t aCount);

  std::optional<std::string> ReadLiteral();
  std::optional<std::string> ReadQuoted();
  std::optional<std::string> ReadString();
  std::optional<std::string> ReadNilString();
  std::optional<std::string> ReadAtom(AtomMode aMode = AtomMode::kAtom);
  std::optional<std::string> ReadAstring();
  std::optional<std::string> ReadParenGroup();
  // An opening parenthesis has been consumed; the walk starts at the
  // current token and ends after the ')' that closes the group.
  void SkipToCloseParen();
  void SkipToEndOfLine();

  std::string_view CurrentToken() const { return mToken; }
  bool AtEndOfLine() const { return mAtEndOfLine; }
  const std::string& CurrentLine() const { return mLine; }
  bool HaveLine() const { return mHaveLine; }
  // Offset of the current token in the line (the line's length for "\r\n").
  size_t TokenOffset() const;

  // A literal's announced size when the current token is "{n}" and the
  // last of its line; otherwise the connection is given up and nothing.
  std::optional<uint32_t> LiteralSize();
  static bool ParseUint32(std::string_view aDigits, uint32_t& aOut);

  // Every reader that opens a parenthesis counts it here.
  bool EnterParen();
  void LeaveParen() {
    if (mParenDepth) --mParenDepth;
  }
  void ResetParenDepth() { mParenDepth = 0; }
  void FailLimit(Limit aLimit);

 protected:
  static bool IsAtomChar(unsigned char aChar, AtomMode aMode);
  bool WalkGroup(size_t aStart, uint32_t aDepth, std::string* aOut);
  void SetLineEndToken();

  std::string mLine;
  bool mHaveLine = false;
  size_t mPos = 0;  // where the next token search starts
  std::string_view mToken;
  bool mAtEndOfLine = false;
  uint32_t mParseState = 0;
  Limit mLimit = Limit::kNone;
  uint32_t mParenDepth = 0;
};
