// The tokenizer's readers over small transcripts, and the bounds that
// give the connection up.
#include <gtest/gtest.h>

#include <deque>
#include "nsImapTokenizer.h"

namespace {

// Runs the tokenizer over scripted lines instead of a connection. The base class asks
// GetNextLineForParser for a line whenever it needs one, and the script hands out its lines in
// order until it is empty, when false stands for a lost connection. Most tests load a first token,
// call one reader and then look at its value, at the parse state or at the token that follows.
// mLines is open to the tests so that they can count what was left unread.
class ScriptTokenizer : public nsImapTokenizer {
 public:
  explicit ScriptTokenizer(std::deque<std::string> aLines) : mLines(std::move(aLines)) {}
  bool GetNextLineForParser(std::string& aLine) override {
    if (mLines.empty()) return false;
    aLine = mLines.front();
    mLines.pop_front();
    return true;
  }
  std::deque<std::string> mLines;
};

// What a reader gives, then the token after it.
enum class Reader { kLiteral, kQuoted, kAtom, kAstringAtom, kNilString, kParenGroup };
// NIL and a failed read both give no value; nextToken tells them apart, since after NIL parsing
// goes on and a next token can be named.
struct ReadCase {
  const char* name;
  std::deque<std::string> lines;
  Reader reader;
  std::optional<std::string> value;
  std::string nextToken;  // "" when parsing stopped
};

// Literal sizes count the line end too: {7} takes the five letters of hello plus CR and LF, so the
// next token, UID, comes from the third line. A parenthesised group keeps its literal's
// announcement and line end in the text it returns.
const ReadCase kReadCases[] = {
    {"empty literal at line end", {"{0}\r\n", "NEXT\r\n"}, Reader::kLiteral, "", "NEXT"},
    {"literal ends inside a line", {"{5}\r\n", "hello)\r\n"}, Reader::kLiteral, "hello", ")"},
    {"literal holds a line end", {"{7}\r\n", "hello\r\n", " UID 4)\r\n"}, Reader::kLiteral, "hello\r\n", "UID"},
    {"escaped inner quote", {"\"a\\\"b\" X\r\n"}, Reader::kQuoted, "a\"b", "X"},
    {"unclosed quote", {"\"abc\r\n"}, Reader::kQuoted, std::nullopt, ""},
    {"NUL in a quoted string", {std::string("\"a\0b\" X\r\n", 9)}, Reader::kQuoted, std::nullopt, ""},
    {"atom stops at ]", {"BODY[TEXT] X\r\n"}, Reader::kAtom, "BODY[TEXT", "]"},
    {"astring keeps ]", {"BODY[TEXT] X\r\n"}, Reader::kAstringAtom, "BODY[TEXT]", "X"},
    {"atom stops at )", {"FLAGS)\r\n"}, Reader::kAtom, "FLAGS", ")"},
    {"NIL then paren", {"NIL)\r\n"}, Reader::kNilString, std::nullopt, ")"},
    {"paren group with literal", {"(a {3}\r\n", "xyz b) Z\r\n"}, Reader::kParenGroup,
     "(a {3}\r\nxyz b)", "Z"},
    {"paren group unclosed", {"(a (b)\r\n"}, Reader::kParenGroup, std::nullopt, ""},
};

TEST(ImapTokenizer, ReadersGiveValueAndLeaveTheRest) {
  for (const auto& c : kReadCases) {
    SCOPED_TRACE(c.name);
    ScriptTokenizer tok(c.lines);
    // The readers start from the current token, so one has to be loaded before any of them is
    // called.
    tok.NextToken();
    std::optional<std::string> got;
    switch (c.reader) {
      case Reader::kLiteral: got = tok.ReadLiteral(); break;
      case Reader::kQuoted: got = tok.ReadQuoted(); break;
      case Reader::kAtom: got = tok.ReadAtom(nsImapTokenizer::AtomMode::kAtom); break;
      case Reader::kAstringAtom: got = tok.ReadAtom(nsImapTokenizer::AtomMode::kAstring); break;
      case Reader::kNilString: got = tok.ReadNilString(); break;
      case Reader::kParenGroup: got = tok.ReadParenGroup(); break;
    }
    // An empty optional differs from one holding an empty string, so {0} must give a value and not
    // just nothing.
    EXPECT_EQ(c.value, got);
    if (c.nextToken.empty()) {
      EXPECT_FALSE(tok.ContinueParse());
    } else {
      ASSERT_TRUE(tok.ContinueParse());
      // A reader leaves the rest of the line in place, so one step forward must land on the token
      // right after the value.
      tok.NextToken();
      EXPECT_EQ(c.nextToken, tok.CurrentToken());
    }
  }
}

TEST(ImapTokenizer, EmptyLineIsAtEndAtOnce) {
  ScriptTokenizer tok({"\r\n", "A B\r\n"});
  tok.NextLine();
  EXPECT_TRUE(tok.AtEndOfLine());
  // Nothing is left on the empty line, so this step has to fetch the second one.
  tok.NextToken();
  EXPECT_EQ("A", tok.CurrentToken());
}

TEST(ImapTokenizer, InputExhaustedDisconnects) {
  ScriptTokenizer tok({});
  tok.NextToken();
  EXPECT_FALSE(tok.Connected());
  // After the input ends the current token reads as a line end, so code that looks for the end of
  // a line finds one.
  EXPECT_EQ("\r\n", tok.CurrentToken());
  EXPECT_FALSE(tok.ReadAstring());
}

// Announcements a server could use to make us allocate, overrun or take
// data for protocol: each gives the connection up and reads no further.
struct LimitCase {
  const char* name;
  std::deque<std::string> lines;
  nsImapTokenizer::Limit limit;
};

TEST(ImapTokenizer, HostileLiteralsEndTheConnection) {
  // The first size does not fit 32 bits and fails as a number. 4294967295 fits but is over the
  // string cap, and 16777217 is 16 MiB plus one byte, just past it. The last case has a small size
  // but text after the brace.
  const LimitCase cases[] = {
      {"size past 32 bits", {"{99999999999}\r\n", "x\r\n"}, nsImapTokenizer::Limit::kLiteralSize},
      {"largest 32-bit size", {"{4294967295}\r\n", "x\r\n"}, nsImapTokenizer::Limit::kStringSize},
      {"over 16 MiB", {"{16777217}\r\n", "x\r\n"}, nsImapTokenizer::Limit::kStringSize},
      {"not last on its line", {"{5} hello\r\n"}, nsImapTokenizer::Limit::kLiteralPlacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptTokenizer tok(c.lines);
    tok.NextToken();
    EXPECT_FALSE(tok.ReadLiteral());
    EXPECT_FALSE(tok.Connected());
    EXPECT_EQ(c.limit, tok.LimitFailure());
    // Given up for good: a new command cannot reconnect the parser.
    tok.SetConnected(true);
    EXPECT_FALSE(tok.Connected());
    // The line after the announcement was never read as protocol.
    EXPECT_EQ(c.lines.size() - 1, tok.mLines.size());
  }
}

TEST(ImapTokenizer, LineOverCapEndsTheConnection) {
  // One byte over the cap is enough, and the line needs no line end to be refused.
  ScriptTokenizer tok({std::string(nsImapTokenizer::kMaxLineBytes + 1, 'a')});
  tok.NextToken();
  EXPECT_FALSE(tok.Connected());
  EXPECT_EQ(nsImapTokenizer::Limit::kLineLength, tok.LimitFailure());
}

TEST(ImapTokenizer, DeepParensEndTheConnection) {
  std::string deep(10000, '(');
  ScriptTokenizer tok({deep + "\r\n"});
  tok.NextToken();
  EXPECT_FALSE(tok.ReadParenGroup());
  EXPECT_EQ(nsImapTokenizer::Limit::kParenDepth, tok.LimitFailure());
  // Exactly kMaxParenDepth levels still pass, and the group comes back whole with its outer
  // parentheses.
  std::string ok = std::string(nsImapTokenizer::kMaxParenDepth, '(') +
                   std::string(nsImapTokenizer::kMaxParenDepth, ')');
  ScriptTokenizer tok2({ok + "\r\n"});
  tok2.NextToken();
  EXPECT_EQ(ok, tok2.ReadParenGroup());
}

TEST(ImapTokenizer, NulOutsideDataIsASyntaxError) {
  // The explicit length 7 keeps the text whole; built from the pointer alone, the string would
  // stop at the NUL after A.
  ScriptTokenizer tok({std::string("A\0B C\r\n", 7)});
  tok.NextToken();
  EXPECT_FALSE(tok.ContinueParse());
  // ParseState is a set of bits, so the error is tested with a mask and not by equality.
  EXPECT_TRUE(tok.ParseState() & nsImapTokenizer::kSyntaxError);
}

}  // namespace
