// The junk classifier's token table, word rules and stream listener.
#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "SearchTestUtils.h"
#include "nsBayesianTokenizer.h"
#include "nsComponentManagerUtils.h"
#include "nsISemanticUnitScanner.h"
#include "nsMsgMailNewsUrl.h"
#include "test_junk_corpus.h"

namespace {

using Counts = std::map<std::string, uint32_t>;

// The result is keyed by word, so table order is lost; OrderedTokens is the helper for tests where
// order counts. Each entry assigns its count and does not add it, so a word listed twice would
// show the last count instead of a sum.
Counts AllTokens(const Tokenizer& aTable) {
  Counts out;
  aTable.forEachToken([&](const Token& t) { out[std::string(t.mWord, t.mLength)] = t.mCount; });
  return out;
}

// A new table for each call keeps the counts of one text out of the next. The text goes in as a C
// string and so ends at its first NUL; data with a NUL inside has to go through StreamTokens.
Counts BodyTokens(const std::string& aText) {
  Tokenizer t;
  t.tokenize(aText.c_str());
  return AllTokens(t);
}

// The fixture object is made anew for each test, so the components are set up before any body
// runs. Tests that create the word scanner by contract ID depend on that.
class JunkTokenizer : public ::testing::Test {
 protected:
  void SetUp() override { SetUpSearchComponents(); }
};

TEST_F(JunkTokenizer, TableAddsRemovesAndCopiesInFirstInsertionOrder) {
  Tokenizer t;
  // An empty table gives a null copy, not an array of length zero, so a caller has to test the
  // pointer before indexing it.
  EXPECT_EQ(nullptr, t.copyTokens());
  t.add("beta", 2);
  t.add("alpha");
  t.add("beta", 3);
  t.add("gamma", 1);
  // Four adds leave three entries, because the second "beta" joins the first: 2 + 3 = 5, at the
  // place the first one took.
  EXPECT_EQ(3u, t.countTokens());
  ASSERT_TRUE(t.get("beta"));
  EXPECT_EQ(5u, t.get("beta")->mCount);
  EXPECT_EQ(4u, t.get("beta")->mLength);

  t.remove("beta", 2);
  EXPECT_EQ(3u, t.get("beta")->mCount);
  t.remove("alpha", 7);  // never below 0: the entry goes
  EXPECT_EQ(nullptr, t.get("alpha"));
  // Removing a word the table does not hold changes nothing. With "alpha" gone, "beta" and "gamma"
  // remain, so the count is 2.
  t.remove("missing", 1);
  EXPECT_EQ(2u, t.countTokens());

  // The copy has countTokens() entries in the table's order and carries no length of its own.
  // Indexes 0 and 1 are valid here because the count was just checked to be 2.
  std::unique_ptr<Token[]> copy = t.copyTokens();
  ASSERT_TRUE(copy);
  EXPECT_STREQ("beta", copy[0].mWord);
  EXPECT_EQ(3u, copy[0].mCount);
  EXPECT_STREQ("gamma", copy[1].mWord);
  EXPECT_EQ(0.0, copy[1].mProbability);
  EXPECT_EQ(0.0, copy[1].mDistance);

  // A removed word added again comes last.
  t.add("alpha");
  std::vector<std::string> order;
  t.forEachToken([&](const Token& tok) { order.emplace_back(tok.mWord); });
  EXPECT_EQ((std::vector<std::string>{"beta", "gamma", "alpha"}), order);

  // Clearing brings the table back to the state of an unused one, with the reported arena size at
  // 0 and not at one empty block.
  EXPECT_EQ(NS_OK, t.clearTokens());
  EXPECT_EQ(0u, t.countTokens());
  EXPECT_EQ(0u, t.arenaBytes());
  EXPECT_EQ(nullptr, t.get("beta"));
}

TEST_F(JunkTokenizer, ArenaGrowsInBlocksAndKeepsLongWords) {
  Tokenizer t;
  t.add("abc");
  // One three-letter word already reserves a whole block, so arenaBytes tells what is reserved and
  // not what is filled.
  EXPECT_EQ(size_t(Tokenizer::kArenaBlockSize), t.arenaBytes());
  // 16384 / 10 bytes per padded copy: a second block only after ~1638 words.
  for (int i = 0; i < 1500; ++i) t.add(("w" + std::to_string(100000 + i)).c_str());
  // Counting from 100000 gives each word the same seven characters. At 10 bytes apiece, 1500 of
  // them take 15000 bytes, which still fits the first block of 16384 together with "abc".
  EXPECT_EQ(size_t(Tokenizer::kArenaBlockSize), t.arenaBytes());
  // At 40000 characters this word is larger than a block, so the arena has to find room beyond its
  // usual step. The first block still counts, hence the sum in the size check.
  std::string big(40000, 'x');
  t.add(big.c_str());
  ASSERT_TRUE(t.get(big.c_str()));
  EXPECT_EQ(40000u, t.get(big.c_str())->mLength);
  EXPECT_GE(t.arenaBytes(), size_t(Tokenizer::kArenaBlockSize) + 40000);
  // The earliest word must still read correctly after the arena has grown, since its entry refers
  // to text stored before the growth.
  EXPECT_STREQ("abc", t.get("abc")->mWord);
}

TEST_F(JunkTokenizer, ManyRemovalsKeepLookupsRight) {
  Tokenizer t;
  for (int i = 0; i < 5000; ++i) t.add(("k" + std::to_string(i)).c_str(), 1);
  // Every second word goes, so removed and kept entries alternate through the table. A removal
  // that disturbed the way to another entry would show below as an odd number lost or an even one
  // still found.
  for (int i = 0; i < 5000; i += 2) t.remove(("k" + std::to_string(i)).c_str(), 1);
  EXPECT_EQ(2500u, t.countTokens());
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(i % 2 == 1, t.get(("k" + std::to_string(i)).c_str()) != nullptr) << i;
  std::unique_ptr<Token[]> copy = t.copyTokens();
  // The survivors keep their relative order: entry n is "k" followed by 2n + 1, so entry 0 is "k1"
  // and entry 2499 is "k4999".
  EXPECT_STREQ("k1", copy[0].mWord);
  EXPECT_STREQ("k4999", copy[2499].mWord);
}

TEST_F(JunkTokenizer, WordsAddedFromOneReusedBufferStayFindable) {
  // The table keeps its own copy of each word: the caller's text is
  // overwritten right after each add.
  Tokenizer t;
  // The longest word has five letters, so with its NUL it fits well within the buffer for strcpy.
  char buffer[16];
  const char* const words[] = {"alpha", "beta", "alpha", "gamma", "beta", "alpha"};
  for (const char* w : words) {
    strcpy(buffer, w);
    ASSERT_TRUE(t.add(buffer));
    // Fifteen z's and a NUL replace the word. Had the table kept the caller's pointer, its entries
    // would now all read as that run, the next "alpha" would not find the first, and the lookup of
    // the buffer below would succeed.
    memset(buffer, 'z', sizeof buffer - 1);
    buffer[sizeof buffer - 1] = '\0';
  }
  EXPECT_EQ(3u, t.countTokens());
  EXPECT_EQ(nullptr, t.get(buffer));
  ASSERT_TRUE(t.get("alpha"));
  EXPECT_EQ(3u, t.get("alpha")->mCount);
  EXPECT_EQ(2u, t.get("beta")->mCount);
  EXPECT_EQ(1u, t.get("gamma")->mCount);
  EXPECT_EQ((Counts{{"alpha", 3}, {"beta", 2}, {"gamma", 1}}), AllTokens(t));
}

TEST_F(JunkTokenizer, TablesMadeOneAfterAnotherHoldOnlyTheirOwnTokens) {
  // Each message's table takes the storage the last one left on the thread
  // (its slots, entries, arena block and text): none of it may show.
  const int sizes[] = {600, 3, 1500, 0, 40, 2000, 5};
  // The bound is the number of sizes and has to follow when one is added. Large and small tables
  // alternate, so a table of 3 words comes right after one of 600, where leftovers would be
  // easiest to see.
  for (int round = 0; round < 7; ++round) {
    SCOPED_TRACE(round);
    Tokenizer t;
    EXPECT_EQ(0u, t.countTokens());
    EXPECT_EQ(0u, t.arenaBytes());
    std::string text;
    Counts want;
    for (int i = 0; i < sizes[round]; ++i) {
      // The round is part of the word, so a leftover can be told from a token of the current
      // table. The longest, such as "r5w1999", has seven characters and stays below the length at
      // which a word turns into a "skip:" token.
      std::string word = "r" + std::to_string(round) + "w" + std::to_string(i);
      text += word + " ";
      want[word] = 1;
    }
    t.tokenize(text.c_str());
    EXPECT_EQ(want, AllTokens(t));
    for (const auto& [word, count] : want) ASSERT_TRUE(t.get(word.c_str())) << word;
    // In round 0 this asks for "r-1w0", which no round adds; from round 1 on it asks for a word of
    // the table before.
    EXPECT_EQ(nullptr, t.get(("r" + std::to_string(round - 1) + "w0").c_str()));
    if (round % 2) {
      // A cleared table is as good as a new one.
      ASSERT_EQ(NS_OK, t.clearTokens());
      EXPECT_EQ(0u, t.countTokens());
      EXPECT_EQ(0u, t.arenaBytes());
      // In round 1 this word was in the very table just cleared, provided by its three words. In
      // rounds 3 and 5 it comes from an older table.
      EXPECT_EQ(nullptr, t.get("r1w0"));
      t.tokenize("after clearing");
      EXPECT_EQ((Counts{{"after", 1}, {"clearing", 1}}), AllTokens(t));
    }
  }
}

TEST_F(JunkTokenizer, WordsTakenWholeAreOneUnitOfTheScanner) {
  // Words the tokenizer takes as one unit without asking the scanner must
  // be exactly what the scanner would give: checked for every such
  // character alone and for seeded words of them.
  nsCOMPtr<nsISemanticUnitScanner> scanner = do_CreateInstance(NS_SEMANTICUNITSCANNER_CONTRACTID);
  ASSERT_TRUE(scanner);
  ASSERT_EQ(NS_OK, scanner->Start("UTF-8"));
  // Gives the scanner's units as begin and end offsets, the end exclusive, each search starting
  // where the last unit ended. A failure or a "not found" stops the walk, and a short list then
  // fails the comparison.
  auto units = [&](const nsString& aWord) {
    std::vector<std::pair<int32_t, int32_t>> out;
    int32_t pos = 0, length = int32_t(aWord.size());
    while (pos < length) {
      int32_t begin = 0, end = 0;
      PRBool found = PR_FALSE;
      if (NS_FAILED(scanner->Next(aWord.data(), length, pos, PR_TRUE, &begin, &end, &found)) || !found) break;
      out.emplace_back(begin, end);
      pos = end;
    }
    return out;
  };
  // Filled from the tokenizer's own answer and then used twice: each letter is compared with the
  // scanner by itself, and the random words further down are drawn from the same set.
  std::vector<PRUnichar> letters;
  for (PRUnichar c = 1; c < 0x600; ++c) {
    nsString word(1, c);
    if (!Tokenizer::isOneUnit(word)) continue;
    letters.push_back(c);
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, 1}}), units(word)) << std::hex << int(c);
  }
  // Latin with accents, Greek and Cyrillic are in; digits, marks and the
  // punctuation a word may hold are not.
  for (PRUnichar c : {u'a', u'\u00e9', u'\u00df', u'\u03bb', u'\u03c2', u'\u0436', u'\u0451'})
    EXPECT_NE(letters.end(), std::find(letters.begin(), letters.end(), c)) << std::hex << int(c);
  // Each word has one thing that rules it out: a digit, a middle dot, a combining accent, an
  // apostrophe, Hebrew, Thai or Han characters, or no characters at all. In the first, the escape
  // takes exactly four hex digits, so the 2 after it is a character of its own.
  for (const char16_t* w : {u"caf\u00e92", u"l\u00b7l", u"e\u0301", u"o'k", u"\u05d0\u05d1", u"\u0e01\u0e02", u"\u4e00", u""})
    EXPECT_FALSE(Tokenizer::isOneUnit(nsString(w)));
  std::mt19937 random(21);
  for (int i = 0; i < 3000; ++i) {
    nsString word;
    // Lengths run from 2 to 12, since the remainder is 0 to 10. Taking the generator's raw values
    // with a fixed seed gives the same words on each platform, which the standard distributions do
    // not promise.
    size_t n = 2 + random() % 11;
    for (size_t k = 0; k < n; ++k) word.push_back(letters[random() % letters.size()]);
    ASSERT_TRUE(Tokenizer::isOneUnit(word));
    EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>>{{0, int32_t(n)}}), units(word)) << i;
  }
}

TEST_F(JunkTokenizer, WordsOfLettersBelowArmenianGiveTheLowerCasedUnitsOfTheScanner) {
  // Words of Latin, Greek and Cyrillic letters, upper and lower case,
  // digits, marks and punctuation among them, against what ICU's lower
  // case and the scanner's units give for each.
  nsCOMPtr<nsISemanticUnitScanner> scanner = do_CreateInstance(NS_SEMANTICUNITSCANNER_CONTRACTID);
  ASSERT_TRUE(scanner);
  ASSERT_EQ(NS_OK, scanner->Start("UTF-8"));
  // Models what the tokenizer should do with one word: lower-case it whole, then count each unit
  // the scanner finds. Counts add up in aOut across words. It returns nothing because ASSERT
  // macros need a void function.
  auto expected = [&](const nsString& aWord, Counts& aOut) {
    UErrorCode err = U_ZERO_ERROR;
    // Lower-casing can give more code units than it took in, but words here have at most six, far
    // below the 256 available.
    UChar lower[256];
    int32_t n = u_strToLower(lower, 256, reinterpret_cast<const UChar*>(aWord.data()), int32_t(aWord.size()), "", &err);
    ASSERT_TRUE(U_SUCCESS(err));
    nsString low(reinterpret_cast<const char16_t*>(lower), size_t(n));
    int32_t pos = 0;
    while (pos < n) {
      int32_t begin = 0, end = 0;
      PRBool found = PR_FALSE;
      ASSERT_EQ(NS_OK, scanner->Next(low.data(), n, pos, PR_TRUE, &begin, &end, &found));
      if (!found) break;
      ++aOut[std::string(NS_ConvertUTF16toUTF8(low.data() + begin, size_t(end - begin)))];
      pos = end;
    }
  };
  std::vector<char16_t> pool;
  for (char16_t c = 0xC0; c < 0x500; ++c)
    if (c != 0xD7 && c != 0xF7) pool.push_back(c);
  // The loop over the literal also visits its terminating NUL, which is why one element is taken
  // off again afterwards. Nine extras then remain at the end of the pool.
  for (char16_t c : u"aZq9'\u00b7\u0301-_") pool.push_back(c);
  pool.pop_back();  // the terminating NUL
  std::mt19937 random(500);
  for (int round = 0; round < 400; ++round) {
    nsString text;
    Counts want;
    for (int w = 0; w < 8; ++w) {
      // Leaving out the last ten places keeps the nine extras from being the first pick. A word of
      // ASCII characters alone would follow the ASCII length rules, where two letters give
      // nothing, and the expectation does not model those.
      nsString word(1, pool[random() % (pool.size() - 10)]);  // one letter at least beyond ASCII
      size_t n = random() % 6;
      for (size_t k = 0; k < n; ++k) word.push_back(pool[random() % pool.size()]);
      // Half of the words have their first character moved to the end, so the letter that is sure
      // to be beyond ASCII does not always lead.
      if (random() % 2) std::rotate(word.begin(), word.begin() + 1, word.end());
      expected(word, want);
      // The space keeps neighbouring words apart in the body, matching the expectation, which was
      // worked out one word at a time.
      text.append(word).push_back(u' ');
    }
    SCOPED_TRACE(std::string(NS_ConvertUTF16toUTF8(text)));
    EXPECT_EQ(want, BodyTokens(std::string(NS_ConvertUTF16toUTF8(text))));
  }
}

TEST_F(JunkTokenizer, CountsSaturateInsteadOfWrapping) {
  Tokenizer t;
  t.add("abc", UINT32_MAX - 1);
  // Wrapping 32-bit arithmetic would turn UINT32_MAX - 1 plus 5 into 3, making a very frequent
  // word look rare.
  t.add("abc", 5);
  EXPECT_EQ(UINT32_MAX, t.get("abc")->mCount);
}

// The tokens are compared as a whole map, so one that is not listed fails the row. An empty map
// means "no tokens" in BodyWordRules, but in the test after it marks a row whose exact tokens are
// left open.
struct BodyCase {
  const char* name;
  std::string text;
  Counts tokens;
};

TEST_F(JunkTokenizer, BodyWordRules) {
  // ASCII words of 3 to 12 characters are kept in lower case. Longer ones become "skip:", the
  // first letter and the length rounded down to a multiple of ten: 39 gives 30, 40 gives 40, and
  // "Z" with 122 more letters gives "skip:z 120". The full stop splits before lengths are taken,
  // so "someone@example" counts as 15 characters and gives "skip:s 10".
  const BodyCase kCases[] = {
      {"comma stays, full stop splits", "Hello, world.Again", {{"hello,", 1}, {"world", 1}, {"again", 1}}},
      {"numbers give nothing", "12345 -42 - a1b 3x", {{"a1b", 1}}},
      {"two letters give nothing", "ab cd abc", {{"abc", 1}}},
      {"twelve letters", "abcdefghijkl", {{"abcdefghijkl", 1}}},
      {"thirteen letters", "abcdefghijklm", {{"skip:a 10", 1}}},
      {"thirty-nine letters", std::string(39, 'q'), {{"skip:q 30", 1}}},
      {"forty letters", std::string(40, 'q'), {{"skip:q 40", 1}}},
      {"a hundred and twenty-three letters", "Z" + std::string(122, 'q'), {{"skip:z 120", 1}}},
      {"ten thousand and five letters", std::string(10005, 'k'), {{"skip:k 10000", 1}}},
      {"twenty-one letters", "a" + std::string(20, 'b'), {{"skip:a 20", 1}}},
      {"an address is cut at its dots", "someone@example.com", {{"skip:s 10", 1}, {"com", 1}}},
      {"repeats are counted", "spam spam SPAM eggs", {{"spam", 3}, {"eggs", 1}}},
      {"all hiragana", "ありがとう", {{"JA:ありがとう", 1}}},
      {"kanji then hiragana", "会議の", {{"JA:会議", 1}, {"JA:の", 1}}},
      {"katakana and full-width digits", "ポイント１００", {{"JA:ポイント", 1}}},
      {"ideographic space splits", "ありがとう\u3000ございます", {{"JA:ありがとう", 1}, {"JA:ございます", 1}}},
      {"other scripts lower-cased by unit", "Привет Grüße", {{"привет", 1}, {"grüße", 1}}},
      {"markup is stripped", "<p>Hello <b>World</b></p><script>hidden()</script>", {{"hello", 1}, {"world", 1}}},
      {"no text", "", {}},
      {"only delimiters", " \t\r\n\f...", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.tokens, BodyTokens(c.text));
  }
}

// Text without markup skips the HTML pass; it must give what the pass
// gives, which a leading empty element forces.
TEST_F(JunkTokenizer, TextWithoutMarkupGivesWhatTheHtmlPassGives) {
  const BodyCase kCases[] = {
      {"ascii words and white space", "  Cheap\t\tpills,\r\n\r\nbuy   NOW.today \f end  ",
       {{"cheap", 1}, {"pills,", 1}, {"buy", 1}, {"now", 1}, {"today", 1}, {"end", 1}}},
      {"no-break spaces split", "caf\u00e9\u00a0cr\u00e8me\u00a0\u00a0br\u00fbl\u00e9e",
       {{"caf\u00e9", 1}, {"cr\u00e8me", 1}, {"br\u00fbl\u00e9e", 1}}},
      {"ideographic space", "会議の\u3000会議", {{"JA:会議", 1}, {"JA:の", 1}, {"会議", 1}}},
      {"signature separator", "thanks\n-- \nsomeone\n--", {{"thanks", 1}, {"someone", 1}}},
      {"greater-than and quotes stay text", "a > b \"quoted\" 'single' >>reply",
       {{"\"quoted\"", 1}, {"'single'", 1}, {">>reply", 1}}},
      {"invalid utf-8", "good \xff\xfe\x80 words \xc3", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const Counts plain = BodyTokens(c.text);
    // The empty element adds no text but puts markup in the body, so the same words take the other
    // way. This comparison alone would miss both ways going wrong together; the listed tokens
    // cover that.
    EXPECT_EQ(BodyTokens("<b></b>" + c.text), plain);
    if (!c.tokens.empty()) {
      EXPECT_EQ(c.tokens, plain);
    }
  }
}

// The tokens of a text in table order, with their counts.
std::vector<std::pair<std::string, uint32_t>> OrderedTokens(const std::string& aText, bool aParsed) {
  Tokenizer t;
  // The parsed way is the reference and the plain call is the one under test. Returning pairs in a
  // vector makes a difference in order fail as well as one in words or counts.
  if (aParsed)
    t.tokenizeParsed(aText.c_str());
  else
    t.tokenize(aText.c_str());
  std::vector<std::pair<std::string, uint32_t>> out;
  t.forEachToken([&](const Token& tok) { out.emplace_back(std::string(tok.mWord, tok.mLength), tok.mCount); });
  return out;
}

// The markup of converted text parts is reduced without the HTML parser;
// every text must still give the parser's tokens in the parser's order,
// whichever way it goes.
TEST_F(JunkTokenizer, MarkupReducedDirectlyGivesTheParsersTokens) {
  // No tokens are listed, since the parser's answer is the expectation, so a new piece of odd
  // markup can simply be added. Filler such as "xxx" has three letters on purpose: anything
  // shorter gives no token, and a piece wrongly kept or dropped would go unnoticed.
  const char* const kCases[] = {
      "<div class=\"divo-text-plain\" wrap=true graphical-quote=true><pre wrap>Hello World, see &lt;you&gt;\n"
      "at <a class=\"txt-link\" href=\"http://example.com/a?b=1&amp;c=2\">http://example.com/a</a> &amp; "
      "more</pre></div>",
      "foo<b>bar</b>baz <i>xxx</i>yyy<u>zzz</u>www <span class=\"s\"><span>:-)</span></span>end",
      "one<div>two</div>three<p>four<p>five</p>six<br>seven</br>eight<hr>nine<blockquote>ten</blockquote>eleven",
      "<pre>line\r\nnext\r\n</pre>tail\r", "lone\rcarriage return", "<pre>lone\rin pre</pre>",
      "<P>Upper<DIV>Case</DIV>Tags</P>", "<a href='q>r'>quoted</a>gtx", "<a =\"xxx>yyy\">odd attribute",
      "<b>unclosed <a href=\"xxx", "<!---->joined<!-- a comment -->words<!--->xxx<!-->yyy<!-- open",
      "<!DOCTYPE html>doc", "<?pi?>xxx", "aaa < bbb <3cc ddd<", "</>xxx</ 3>yyy", "AT&T &copy; &#169; &amp &lt;xxx",
      "&nbsp;between&nbsp;words&quot;qqq&quot;", "caf\u00e9\u00a0cr\u00e8me\u3000会議の", "bad \xff utf-8 <b>xxx</b>",
      "<table><tr><td>cell</td><td>two</td></tr></table>", "<script>hidden()</script>shown<style>p{}</style>",
      "<b>xxx</div>yyy</b>zzz", "<div><b>inner</div>outer</b>", "<p><b>para<div>block</b>end",
      "<a>one<a>two</a>three",
      // Ends the parser implies: a link closes a link, a block a paragraph, with what lies above them.
      "<a>inner<div>xxx<a>yyy", "<p><b>xxx<div>yyy</b>zzz", "<p><i>xxx<hr>yyy</p>zzz", "<p><b>xxx<pre>yyy</b>zzz",
      "<img src=xxx alt=picture>img<wbr>wbr", "self<br/>closing<div/>div", "</p></pre></div>stray ends",
      "CLICK HERE<BR><HR WIDTH=\"90%\" SIZE=4><BR><P><CENTER><IMG CLASS=\"x\" SRC=\"a.gif\"></CENTER><P>after",
      "one<center>two</center>three<p>four<center>five</p>six</center>seven", "gif\"></CENTER><P>tail",
      "<center><b>bold<center>inner</b>out</center>end",
      // Tags the end of the text cuts off.
      "text<IMG CLASS=\"x\" SRC=\"abc", "text<b", "text<b class=x", "text<b class", "x</b", "x</b cl", "x</bb",
      "<pre>x<img src='a", "<p>one<a href=\"q", "<div>two<span title='>'", "a<b>b</b>c<i", "a<unknown attr=\"x",
      "a<div", "a<div ", "a<div/", "a</", "a<b>x</b", "<b>open<i>two<u", "a<a href=x",
      "x<br", "x<hr", "x<p", "x</p", "x</div", "x<wbr", "x<img", "x<b x='y'",
  };
  for (const char* text : kCases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(OrderedTokens(text, true), OrderedTokens(text, false));
  }
  // The bodies of generated mail: HTML, alternatives, charsets, Japanese.
  junktest::CorpusGenerator gen(11);
  for (const junktest::Message& m : gen.Make(200)) {
    SCOPED_TRACE(m.body);
    // Unlike the loop over the written cases, this one and the random one stop at the first text
    // that differs.
    ASSERT_EQ(OrderedTokens(m.body, true), OrderedTokens(m.body, false));
  }
  // And random mixtures of the same pieces.
  const char* const kPieces[] = {
      "word", "Other", "caf\u00e9", "会議", "ひらがな", "12", "-3", "x.y", "a@b.example.com", " ", "  ", "\n", "\r\n",
      "\r", "\t", ".", ",", "<div>", "</div>", "<pre wrap>", "</pre>", "<p>", "</p>", "<br>", "</br>", "<hr>",
      "<b>", "</b>", "<a href=\"http://x.example/?a=1&amp;b\">", "</a>", "<span class=\"c\">", "</span>",
      "<blockquote type=cite>", "</blockquote>", "<img src=\"x\">", "<!---->", "<!-- c -->", "&lt;", "&gt;",
      "&amp;", "&quot;", "&nbsp;", "\u00a0", "\u3000", "&copy;", "&", "<", "<3", "<table>", "<td>", "<li>",
      "<script>", "</script>", "<title>", "<i", "\"", "'", ">", "\xff",
  };
  std::mt19937 random(2027);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    size_t pieces = 1 + random() % 24;
    // Pieces are joined with nothing between them, so they also form markup that no single piece
    // holds: "<" before "word" starts an unknown tag, and "<i" before ">" completes a real one.
    for (size_t i = 0; i < pieces; ++i) text += kPieces[random() % std::size(kPieces)];
    SCOPED_TRACE(text);
    ASSERT_EQ(OrderedTokens(text, true), OrderedTokens(text, false));
  }
}

// Markup left open by one text (a message cut off inside a script, a
// quote or a list) must not reach into the next one.
TEST_F(JunkTokenizer, MarkupAtEveryOffsetOfLongTextGivesTheParsersTokens) {
  // The plain runs between markup are skipped sixteen bytes a step: each
  // kind of byte that stops a run, at each place of a run and its tail.
  const char* const kStops[] = {"<b>x</b>", "&amp;", "\r\n", "\r", "\u00a0", "\u3000", "\u00e9", "\u4e00", "&copy;"};
  // The run before the stop is 0 to 39 bytes long, which puts the stop at each place of the first
  // two sixteen-byte steps and in the eight bytes after them. The lengths after it lie around one
  // step.
  for (const char* stop : kStops)
    for (size_t at = 0; at < 40; ++at)
      for (size_t after : {0, 1, 15, 16, 17}) {
        std::string text = std::string(at, 'a') + stop + std::string(after, 'b') + " plain tail words";
        // Without spaces, runs of 30 to 39 letters would all give "skip:a 30" and hide a byte lost
        // or doubled. A blank at 5, 12, 19 and so on leaves words of at most six filler letters.
        for (size_t i = 5; i < text.size(); i += 7)
          if (text[i] == 'a' || text[i] == 'b') text[i] = ' ';
        SCOPED_TRACE(testing::Message() << stop << " " << at << " " << after);
        ASSERT_EQ(OrderedTokens(text, true), OrderedTokens(text, false));
      }
}

TEST_F(JunkTokenizer, OpenMarkupDoesNotCarryIntoTheNextText) {
  const char* const kOpeners[] = {"<script>hidden(", "<style>p {", "<blockquote><ul><li>first", "<pre>kept",
                                  "<a href=\"http://example.com/x\">link", "<title>heading"};
  const Counts expected{{"visible", 1}, {"words", 1}};
  for (const char* opener : kOpeners) {
    SCOPED_TRACE(opener);
    // The result is dropped; the call is made for what it might leave behind. The next line uses a
    // different table, so state shared between tables would show there, while the second half
    // reuses one table for both texts.
    BodyTokens(opener);
    EXPECT_EQ(expected, BodyTokens("<p>visible words</p>"));
    Tokenizer t;
    t.tokenize(opener);
    t.tokenize("<div>visible words</div>");
    Counts both = AllTokens(t);
    // The opener's own words, such as "kept" or "link", may be in this table too, so only the
    // second text's words are looked up. On a map, count tells presence and not how often the word
    // was seen.
    EXPECT_EQ(1u, both.count("visible"));
    EXPECT_EQ(1u, both.count("words"));
  }
}

TEST_F(JunkTokenizer, AsciiWordRulesDirectly) {
  struct Case {
    const char* word;
    Counts tokens;
  };
  // Called directly, a word is not cut at its dots first, so an address arrives whole. Beyond
  // twelve characters it is split at its "@" if there is just one and text with a dot follows. The
  // row with two such signs has 20 characters and falls back to "skip:s 20".
  const Case kCases[] = {
      {"Someone@Example.com", {{"email name:someone", 1}, {"email addr:example.com", 1}}},
      {"some@one@example.com", {{"skip:s 20", 1}}},
      {"someone.example@", {{"skip:s 10", 1}}},         // nothing after "@"
      {"someoneexample@com", {{"skip:s 10", 1}}},       // no "."
      {"ABC", {{"abc", 1}}},
      {"Ab", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.word);
    Tokenizer t;
    // The word is lower-cased in place, so the call needs a writable copy and cannot be given the
    // literal.
    std::string w = c.word;
    t.tokenizeAsciiWord(w.data());
    EXPECT_EQ(c.tokens, AllTokens(t));
  }
}

TEST_F(JunkTokenizer, ShortAsciiWordsAreLowerCasedByteForByte) {
  // Every ASCII byte at every place of words of each short length: the
  // token is the word lower-cased from A to Z only, found again by its text.
  for (size_t n = 3; n <= 12; ++n)
    for (int c = 1; c < 0x80; ++c)
      for (size_t at = 0; at < n; ++at) {
        std::string word(n, at % 2 ? 'Q' : 'r');
        // The bytes next to the capitals matter most: "@" and "[" must stay as they are, while
        // setting the lower-case bit on each byte would turn them into "`" and "{". The filler is
        // upper or lower case depending on the place, so both kinds of neighbour occur.
        word[at] = char(c);
        std::string want = word;
        for (char& ch : want)
          if (ch >= 'A' && ch <= 'Z') ch = char(ch + 32);
        Tokenizer t;
        std::string w = word;
        t.tokenizeAsciiWord(w.data());
        ASSERT_EQ(want, w) << n << " " << c << " " << at;
        ASSERT_EQ((Counts{{want, 1}}), AllTokens(t)) << n << " " << c << " " << at;
        ASSERT_TRUE(t.get(want.c_str())) << n << " " << c << " " << at;
      }
}

TEST_F(JunkTokenizer, InvalidUtf8GivesTokensForTheRest) {
  // What the broken bytes themselves turn into is left open; the intact words on either side must
  // survive them.
  Counts got = BodyTokens("good \xff\xfe\x80 words \xc3");
  EXPECT_EQ(1u, got.count("good"));
  EXPECT_EQ(1u, got.count("words"));
}

TEST_F(JunkTokenizer, HeaderRules) {
  struct Case {
    const char* name;
    const char* value;
    Counts tokens;
  };
  // Subject is cut into words, without the body's minimum length, so "x" stays; numbers and the
  // non-ASCII word give nothing. The other headers that count give one token with the whole value.
  // For Content-Type, a "type" parameter takes the place of the media type, so multipart/related
  // with type "Text/HTML" gives the latter.
  const Case kCases[] = {
      {"Subject", "Cheap Pills 2024", {{"subject:cheap", 1}, {"subject:pills", 1}}},
      {"Subject", "re: Grüße.x -7", {{"subject:re:", 1}, {"subject:x", 1}}},
      {"Cc", "someone@example.org", {}},
      {"Received", "from somewhere", {}},
      {"Sender", "x@example.org", {}},
      {"X-Mailer", "Tarnwick 1.0", {{"x-mailer:tarnwick 1.0", 1}}},
      {"X-Empty", "", {}},
      // Content-Type parameters keep their case.
      {"Content-Type", "text/plain; charset=UTF-8", {{"charset:UTF-8", 1}, {"content-type/type:text/plain", 1}}},
      {"Content-Type", "multipart/related; type=\"Text/HTML\"", {{"content-type/type:Text/HTML", 1}}},
      {"Content-Type", "Text/Plain; charset=ISO-8859-1", {{"charset:ISO-8859-1", 1}, {"content-type/type:Text/Plain", 1}}},
      // Parameter names in any case, and in their continued form.
      {"Content-Type", "text/html; CHARSET=koi8-r; TYPE=x", {{"charset:koi8-r", 1}, {"content-type/type:x", 1}}},
      {"Content-Type", "text/plain; CharSet*=us-ascii''abc", {{"charset:abc", 1}, {"content-type/type:text/plain", 1}}},
      {"Content-Type", "multipart/related; type*0=\"text/\"; type*1=\"html\"", {{"content-type/type:text/html", 1}}},
      {"Content-Type", "application/x-typeface; xcharsetx=1", {{"content-type/type:application/x-typeface", 1}}},
      {"Content-Type", "image/png", {{"content-type/type:image/png", 1}}},
      {"Content-Transfer-Encoding", "base64", {}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + ": " + c.value);
    Tokenizer t;
    t.tokenizeHeader(nsCString(c.name), nsCString(c.value));
    EXPECT_EQ(c.tokens, AllTokens(t));
  }
}

// Tokens are kept as C strings: a NUL inside a header value ends the token.
TEST_F(JunkTokenizer, HeaderValueEndsAtANul) {
  Tokenizer t;
  // The length is passed because the string constructor would otherwise stop at the NUL itself,
  // and the tokenizer would never see the rest.
  t.tokenizeHeader(nsCString("X-Note"), nsCString(std::string("Kept\0dropped", 12)));
  // The subject is cut at the space first, and each piece then ends at its own NUL: "first" is
  // kept, "second" is lost with its piece, and "word" still counts. The length of 18 takes in the
  // literal's terminating NUL as well.
  t.tokenizeHeader(nsCString("Subject"), nsCString(std::string("first\0second word", 18)));
  // A name ends at its NUL too, one that starts with it giving ":value".
  t.tokenizeHeader(nsCString(std::string("X-Id\0junk", 9)), nsCString("Seven"));
  t.tokenizeHeader(nsCString(std::string("\0\0ct", 4)), nsCString("Eight"));
  EXPECT_EQ((Counts{{"x-note:kept", 1}, {"subject:first", 1}, {"subject:word", 1}, {"x-id:seven", 1}, {":eight", 1}}),
            AllTokens(t));
  // The keys were built from each token's stored length, so a NUL kept inside a token would be
  // visible here.
  for (const auto& [word, count] : AllTokens(t)) EXPECT_EQ(std::string::npos, word.find('\0')) << word;
}

TEST_F(JunkTokenizer, AttachmentTokens) {
  Tokenizer t;
  t.tokenizeAttachment(nsCString("Application/PDF"), nsCString("Report.PDF"));
  // An empty type and an empty name add nothing, not even a token made of the prefix alone.
  t.tokenizeAttachment(nsCString(""), nsCString(""));
  EXPECT_EQ((Counts{{"attachment/filename:report.pdf", 1}, {"attachment/content-type:application/pdf", 1}}),
            AllTokens(t));
}

// Plays one whole request to the listener, with the body in pieces of aPiece bytes, and returns
// the tokens the analyzer saw. They are copied inside the callback because the listener empties
// its table once the analyzer is done.
Counts StreamTokens(const std::string& aBody, size_t aPiece, uint32_t* aBufferSize = nullptr) {
  Counts got;
  junktest::Message m;
  m.body = aBody;
  nsCOMPtr<TokenStreamListener> listener =
      new TokenStreamListener(std::make_shared<junktest::FnAnalyzer>([&](Tokenizer& t) { got = AllTokens(t); }));
  EXPECT_EQ(NS_OK, listener->OnStartRequest(nullptr, nullptr));
  EXPECT_EQ(NS_OK, junktest::SendData(listener, aBody, aPiece));
  // Read before the stop call, while the buffer is still as the data left it.
  if (aBufferSize) *aBufferSize = listener->bufferSize();
  listener->OnStopRequest(nullptr, nullptr, NS_OK);
  EXPECT_EQ(0u, listener->tokenizer().countTokens());  // emptied after the analyzer
  return got;
}

TEST_F(JunkTokenizer, WordSplitAcrossDataBlocksIsOneWord) {
  // In pieces of five the listener gets "class", "ifier", " word" and "s", so both words arrive in
  // two parts.
  EXPECT_EQ((Counts{{"classifier", 1}, {"words", 1}}), StreamTokens("classifier words", 5));
  const std::string text = "Offer: cheap watches, free prize.\nMeeting agenda attached; review.";
  const Counts whole = StreamTokens(text, text.size());
  for (size_t piece = 1; piece < text.size(); ++piece) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(whole, StreamTokens(text, piece));
  }
}

TEST_F(JunkTokenizer, LongBodyIsCutAtDelimitersWithoutGrowing) {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "word" + std::to_string(i % 997) + " ";
  uint32_t size = 0;
  Counts got = StreamTokens(body, 65536, &size);
  EXPECT_EQ(997u, got.size());
  // 997 goes into 20000 twenty times with 60 left over, so "word0" to "word59" occur 21 times and
  // the others 20.
  EXPECT_EQ(20000u / 997 + 1, got["word0"]);
  // A delimiter is at most a few bytes away in this text, so the listener can hand over what it
  // has at a word's end and carry on in the buffer it began with.
  EXPECT_EQ(TokenStreamListener::kBufferSize, size);
}

TEST_F(JunkTokenizer, RunWithoutDelimitersIsBounded) {
  // The run is longer than three times the limit, so it cannot be held in one piece and must be
  // given up in parts.
  std::string run(3 * TokenStreamListener::kMaxRun + 100, 'x');
  run += " tail";
  uint32_t size = 0;
  Counts got = StreamTokens(run, 100000, &size);
  EXPECT_LE(size, TokenStreamListener::kMaxRun);
  EXPECT_EQ(1u, got.count("tail"));
  bool skipSeen = false;
  // The parts' lengths depend on where the run was cut, so only the start of the token is
  // compared; rfind from position 0 is a test for a prefix.
  for (const auto& [word, count] : got) skipSeen |= word.rfind("skip:x ", 0) == 0;
  EXPECT_TRUE(skipSeen);
}

TEST_F(JunkTokenizer, NulInStreamDataDoesNotHideTheRest) {
  // In a body a NUL separates words, whereas in a header value it ends the token.
  EXPECT_EQ((Counts{{"before", 1}, {"after", 1}}), StreamTokens(std::string("before\0after", 12), 100));
}

TEST_F(JunkTokenizer, EmptyReadIsAnError) {
  nsCOMPtr<TokenStreamListener> listener =
      new TokenStreamListener(std::make_shared<junktest::FnAnalyzer>([](Tokenizer&) {}));
  ASSERT_EQ(NS_OK, listener->OnStartRequest(nullptr, nullptr));
  nsCOMPtr<nsIInputStream> empty;
  ASSERT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(empty), nsCString()));
  // Ten bytes are announced but the stream holds none. The call must report this, as a reader
  // waiting for the announced amount would make no progress.
  EXPECT_EQ(nsresult(0x8000ffff), listener->OnDataAvailable(nullptr, nullptr, empty, 0, 10));
  listener->OnStopRequest(nullptr, nullptr, NS_OK);
}

TEST_F(JunkTokenizer, ListenerIsTheMailUrlsHeaderSinkWhileItReads) {
  nsCOMPtr<nsIMsgMailNewsUrl> url = new nsMsgMailNewsUrl();
  bool analyzed = false;
  nsCOMPtr<TokenStreamListener> listener =
      new TokenStreamListener(std::make_shared<junktest::FnAnalyzer>([&](Tokenizer& t) {
        analyzed = true;
        EXPECT_TRUE(t.get("subject:hello"));
        EXPECT_TRUE(t.get("attachment/filename:a.txt"));
        EXPECT_TRUE(t.get("body"));
      }));
  // The URL is passed as the request's context, and that is how the listener finds it and
  // registers itself there.
  ASSERT_EQ(NS_OK, listener->OnStartRequest(nullptr, url));
  nsCOMPtr<nsISupports> held;
  url->GetHeldObject(getter_AddRefs(held));
  // One object can have a different address for each interface it implements. Asking both sides
  // for nsISupports gives the one pointer that XPCOM allows for comparing identity.
  nsCOMPtr<nsISupports> self = do_QueryInterface(static_cast<nsIStreamListener*>(listener.get()));
  EXPECT_EQ(self.get(), held.get());
  listener->processHeaders({nsCString("Subject")}, {nsCString("Hello")});
  listener->handleAttachment(nsCString("text/plain"), nsCString("a.txt"));
  junktest::SendData(listener, "body text", 4);
  listener->OnStopRequest(nullptr, url, NS_OK);
  // The token checks sit inside the callback, so without this a callback that never ran would let
  // the test pass.
  EXPECT_TRUE(analyzed);
  url->GetHeldObject(getter_AddRefs(held));
  EXPECT_EQ(nullptr, held.get());
}

}  // namespace
