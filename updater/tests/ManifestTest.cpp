/*
 * Checks manifest parsing at three levels: splitting text into tokens, reading the quoted
 * arguments behind a keyword, and parsing a whole manifest into an ActionList. A helper for each
 * level copies the text into a writable, zero-terminated buffer, since the parsers take non-const
 * pointers, and hands back plain values that the case tables can compare.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Actions.h"
#include "Manifest.h"
#include "UpdaterCommon.h"

namespace {

// Collects tokens until NextToken returns null, then reports whether the cursor ended as null.
// That tells the two endings apart: "one" is expected to leave a null cursor, "one\n" a cursor
// that still points into the buffer.
std::vector<std::string> Tokens(const char* aDelims, std::string aText, bool* aCursorNull) {
  std::vector<char> buf(aText.begin(), aText.end());
  buf.push_back('\0');
  char* cursor = buf.data();
  std::vector<std::string> out;
  while (char* t = NextToken(aDelims, &cursor)) out.emplace_back(t);
  *aCursorNull = cursor == nullptr;
  return out;
}

// Parses one argument list the way the actions do.
int32_t Args(std::string aText, int aCount, std::vector<std::string>* aOut) {
  std::vector<char> buf(aText.begin(), aText.end());
  buf.push_back('\0');
  // ParseQuotedArgs fills the slots through pointers to them. Three are enough, as no case asks
  // for more than three arguments.
  char* a[3] = {};
  char** ptrs[3] = {&a[0], &a[1], &a[2]};
  int32_t status = ParseQuotedArgs(buf.data(), ptrs, aCount);
  aOut->clear();
  // After a failure some slots may still be null, and a string must not be built from a null
  // pointer. The list then stays empty, which is why the failing cases expect {}.
  if (status == UPD_OK)
    for (int i = 0; i < aCount; ++i) aOut->emplace_back(a[i]);
  return status;
}

int32_t Parse(std::string aText, uint32_t* aCount) {
  std::vector<char> buf(aText.begin(), aText.end());
  buf.push_back('\0');
  ActionList list;
  // The count is taken whatever the status, so the cases can pin down how far parsing got: with a
  // good "add" line before an unknown keyword, one action is expected in the list although the
  // result is a syntax error.
  int32_t status = ParseManifest(buf.data(), &list);
  *aCount = list.Count();
  return status;
}

}  // namespace

TEST(Manifest, NextToken) {
  struct Case {
    const char* text;
    std::vector<std::string> tokens;
    bool cursorNull;  // the text ended inside the last token
  } cases[] = {
      {"", {}, false},
      {"\r\n\r\n", {}, false},
      {"one", {"one"}, true},
      {"one\n", {"one"}, false},
      {"one\r\ntwo\n\nthree", {"one", "two", "three"}, true},
      {"\n\nx\r\n", {"x"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool cursorNull;
    EXPECT_EQ(Tokens("\r\n", c.text, &cursorNull), c.tokens);
    EXPECT_EQ(cursorNull, c.cursorNull);
  }
  // A null cursor, as left behind by the last token of an unterminated text, and a null pointer to
  // the cursor both have to give null.
  char* none = nullptr;
  EXPECT_EQ(NextToken(" ", &none), nullptr);
  EXPECT_EQ(NextToken(" ", nullptr), nullptr);
}

TEST(Manifest, QuotedArguments) {
  struct Case {
    const char* text;  // what follows the keyword's blank
    int count;
    int32_t status;
    std::vector<std::string> args;
  } cases[] = {
      {"\"a.txt\"", 1, UPD_OK, {"a.txt"}},
      {"\"a.txt\" trailing words", 1, UPD_OK, {"a.txt"}},
      {" \"a.txt\"", 1, UPD_OK, {" "}},  // a second blank becomes the argument
      {"\"p.patch\" \"b/c\"", 2, UPD_OK, {"p.patch", "b/c"}},
      {"\"t\" \"p\" \"f\"", 3, UPD_OK, {"t", "p", "f"}},
      {"\"p.patch\"\"b\"", 2, UPD_ERR_SYNTAX, {}},
      {"\"p.patch\"", 2, UPD_ERR_SYNTAX, {}},
      {"\"\"", 1, UPD_ERR_SYNTAX, {}},
      {"", 1, UPD_ERR_SYNTAX, {}},
      // Nothing signs the archive: its paths stay inside the installation.
      {"\"/etc/passwd\"", 1, UPD_ERR_SYNTAX, {}},
      {"\"../outside\"", 1, UPD_ERR_SYNTAX, {}},
      {"\"a/../../b\"", 1, UPD_ERR_SYNTAX, {}},
      {"\"a/..\"", 1, UPD_ERR_SYNTAX, {}},
      {"\"p\" \"/abs\"", 2, UPD_ERR_SYNTAX, {}},
      {"\"..a/b..\"", 1, UPD_OK, {"..a/b.."}},
      {"\"./a\"", 1, UPD_OK, {"./a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<std::string> args;
    EXPECT_EQ(Args(c.text, c.count, &args), c.status);
    EXPECT_EQ(args, c.args);
  }
}

TEST(Manifest, Lines) {
  struct Case {
    const char* what;
    const char* text;
    int32_t status;
    uint32_t count;
  } cases[] = {
      {"all keywords",
       "add \"a\"\nremove \"b\"\npatch \"p\" \"c\"\nadd-if \"t\" \"d\"\npatch-if \"t\" \"p\" \"e\"\n",
       UPD_OK, 5},
      {"windows line ends, empty lines, comments",
       "# comment\r\n\r\nadd \"a\"\r\n\r\n#remove \"x\"\r\nremove \"b\"\r\n", UPD_OK, 2},
      {"tab after keyword", "add\t\"a\"", UPD_OK, 1},
      {"empty manifest", "", UPD_OK, 0},
      {"only comments", "# one\n# two\n", UPD_OK, 0},
      {"line of blanks", "add \"a\"\n   \t \nremove \"b\"\n", UPD_ERR_SYNTAX, 1},
      {"capital keyword", "Add \"a\"\n", UPD_ERR_SYNTAX, 0},
      {"unknown keyword", "add \"a\"\ncopy \"a\"\nremove \"b\"\n", UPD_ERR_SYNTAX, 1},
      {"keyword alone", "add\n", UPD_ERR_SYNTAX, 0},
      {"patch without separator", "patch \"p\"\"c\"\n", UPD_ERR_SYNTAX, 0},
      {"add-if missing file", "add-if \"t\"\n", UPD_ERR_SYNTAX, 0},
      {"absolute path", "remove \"/bin/sh\"\n", UPD_ERR_SYNTAX, 0},
      {"dot-dot test file", "add-if \"../x\" \"a\"\n", UPD_ERR_SYNTAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    uint32_t count;
    EXPECT_EQ(Parse(c.text, &count), c.status);
    // Compared for failing manifests too: the valid "remove" after a bad line must not be counted.
    EXPECT_EQ(count, c.count);
  }
}
