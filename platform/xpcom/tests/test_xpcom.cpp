/*
 * Checks interfaces, services, strings, hex helpers and per-thread spares through what a caller
 * can observe: pointers, result codes, text and destruction counts. The conversion tests sweep
 * lengths, offsets and neighbouring characters, because code that handles several characters per
 * step tends to go wrong at the edges of a step; most expected values are written out or built one
 * character at a time. Observer and category tests work on shared services, so entries left behind
 * stay visible to later code in the process. Lifetime tests reset a plain static counter, then let
 * scopes or threads end before reading it.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsICategoryManager.h"
#include "nsIObserverService.h"
#include "nsISimpleEnumerator.h"
#include "nsISupportsPrimitives.h"
#include "nsIWeakReference.h"
#include "nsMemory.h"
#include "nsStringAPI.h"
#include "nsThreadSpares.h"

namespace {
// Records what it is told, so a test can see how often and in which order it was called. Topics
// are each closed by a semicolon, while data is joined with nothing between: notifications with
// "x" and "y" leave "xy". The weak-reference base lets it be registered without being kept alive.
class CountingObserver final : public nsIObserver, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char* aTopic, const PRUnichar* aData) override {
    mTopics.Append(aTopic);
    mTopics.Append(";");
    // Data is optional in a notification; a null one leaves mData as it was.
    if (aData) AppendUTF16toUTF8(aData, mData);
    return NS_OK;
  }
  nsCString mTopics, mData;

 private:
  ~CountingObserver() override = default;
};
// The weak-reference interface has to be listed here, since a weak registration asks for it
// through QueryInterface.
NS_IMPL_ISUPPORTS(CountingObserver, nsIObserver, nsISupportsWeakReference)
}  // namespace

TEST(XPCOM, QueryInterfaceAndRefCounts) {
  nsCOMPtr<nsISupportsCString> s = do_CreateInstance(NS_SUPPORTS_CSTRING_CONTRACTID);
  ASSERT_TRUE(s);
  s->SetData(NS_LITERAL_CSTRING("hello"));
  nsCOMPtr<nsISupportsPrimitive> prim = do_QueryInterface(s);
  ASSERT_TRUE(prim);
  uint16_t type = 0;
  prim->GetType(&type);
  EXPECT_EQ(nsISupportsPrimitive::TYPE_CSTRING, type);
  nsresult rv;
  // A refused interface must give both a null pointer and the error code.
  nsCOMPtr<nsIObserver> no = do_QueryInterface(s, &rv);
  EXPECT_FALSE(no);
  EXPECT_EQ(NS_NOINTERFACE, rv);
  // Object identity in COM is defined on nsISupports only: asked for through any interface of one
  // object, it must give the same pointer. Pointers to other interfaces may differ.
  nsCOMPtr<nsISupports> a = do_QueryInterface(s), b = do_QueryInterface(prim);
  EXPECT_EQ(a.get(), b.get());
  nsCOMPtr<nsISupports> none = do_CreateInstance("@zoduvid.ezu/no-such;1", &rv);
  EXPECT_EQ(NS_ERROR_FACTORY_NOT_REGISTERED, rv);
}

TEST(XPCOM, ServicesAreSingletons) {
  nsCOMPtr<nsIObserverService> a = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsCOMPtr<nsIObserverService> b = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.get(), b.get());
}

TEST(XPCOM, ObserversStrongAndWeak) {
  nsCOMPtr<nsIObserverService> obs = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
  nsRefPtr<CountingObserver> strong = new CountingObserver();
  CountingObserver* weakRaw = new CountingObserver();
  // Takes the only owning reference. weakRaw owns nothing and may be used only until this pointer
  // is cleared.
  nsCOMPtr<nsIObserver> weak = weakRaw;
  ASSERT_EQ(NS_OK, obs->AddObserver(strong, "topic-a", PR_FALSE));
  ASSERT_EQ(NS_OK, obs->AddObserver(weak, "topic-a", PR_TRUE));
  obs->NotifyObservers(nullptr, "topic-a", u"x");
  EXPECT_EQ("topic-a;", strong->mTopics);
  EXPECT_EQ("topic-a;", weakRaw->mTopics);
  weak = nullptr;  // the service must not keep it alive or call it
  obs->NotifyObservers(nullptr, "topic-a", u"y");
  EXPECT_EQ("xy", strong->mData);
  nsCOMPtr<nsISimpleEnumerator> e;
  obs->EnumerateObservers("topic-a", getter_AddRefs(e));
  int n = 0;
  PRBool more;
  // A failed call ends the loop before more is read, which matters because more has no initial
  // value.
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    n++;
  }
  // Two observers were added, but the dead weak one must not be listed.
  EXPECT_EQ(1, n);
  EXPECT_EQ(NS_OK, obs->RemoveObserver(strong, "topic-a"));
  // The first removal took the entry out, so a repeated one has to report failure.
  EXPECT_NE(NS_OK, obs->RemoveObserver(strong, "topic-a"));
}

TEST(XPCOM, CategoryEntries) {
  nsCOMPtr<nsICategoryManager> cat = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  ASSERT_TRUE(cat);
  char* old = nullptr;
  // The last flag allows an existing entry to be replaced. There is none yet, so no old value
  // comes back.
  EXPECT_EQ(NS_OK, cat->AddCategoryEntry("test-cat", "b", "vb", PR_FALSE, PR_TRUE, &old));
  EXPECT_EQ(nullptr, old);
  EXPECT_EQ(NS_OK, cat->AddCategoryEntry("test-cat", "a", "va", PR_FALSE, PR_TRUE, nullptr));
  // With replacing disallowed, the existing entry wins: the call fails and the value read next is
  // still "va".
  EXPECT_NE(NS_OK, cat->AddCategoryEntry("test-cat", "a", "other", PR_FALSE, PR_FALSE, nullptr));
  nsCString value;
  EXPECT_EQ(NS_OK, cat->GetCategoryEntry("test-cat", "a", getter_Copies(value)));
  EXPECT_EQ("va", value);
  nsCOMPtr<nsISimpleEnumerator> e;
  cat->EnumerateCategory("test-cat", getter_AddRefs(e));
  nsCString names;
  PRBool more;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsISupportsCString> s = do_QueryInterface(item);
    nsCString n;
    s->GetData(n);
    names += n;
  }
  // The entry "b" was added before "a", so this expects the order of adding, not a sorted one.
  EXPECT_EQ("ba", names);
}

// ASCII runs between other characters, appended to text already there.
TEST(Strings, Utf8Utf16MixedRunsAppend) {
  // The literals in the table are split because a hex escape swallows every hex digit that
  // follows: "\xa9cd" would be one escape, not a byte and two letters.
  struct Case { const char* utf8; std::u16string utf16; };
  const Case cases[] = {
      {"ab\xc3\xa9" "cd", u"ab\u00e9" "cd"},
      {"\xe2\x82\xac" "x\xf0\x9f\x98\x80" "yz", u"\u20acx\U0001F600yz"},
      {"tail \xc3", u"tail \ufffd"},
      {"\xff" "after", u"\ufffd" "after"},
      {"", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    nsString wide(u"pre:");
    AppendUTF8toUTF16(nsCString(c.utf8), wide);
    EXPECT_EQ(nsString(u"pre:" + c.utf16), wide);
    nsCString narrow("pre:");
    AppendUTF16toUTF8(nsString(c.utf16), narrow);
    nsCString back;
    AppendUTF16toUTF8(nsString(c.utf16), back);
    // The same text converted into an empty string serves as the reference, so the prefix must
    // survive and must not affect what is appended.
    EXPECT_EQ(nsCString("pre:") + back, narrow);
    // Bad input is already U+FFFD in the UTF-16 text, so the way back is exact for those cases
    // too.
    EXPECT_EQ(nsString(c.utf16), NS_ConvertUTF8toUTF16(back));
  }
  nsCString plain("abc");
  AppendUTF16toUTF8(nsString(u"d\u00e9f"), plain);
  EXPECT_EQ(nsCString("abcd\xc3\xa9" "f"), plain);
}

TEST(Strings, Utf8Utf16RoundTripAndBadInput) {
  // Here units counts UTF-16 units, not characters: the four-byte sequence is one character but a
  // surrogate pair, hence 2.
  struct Case { const char* utf8; size_t units; };
  const Case cases[] = {{"plain", 5}, {"caf\xc3\xa9", 4}, {"\xe2\x82\xac", 1}, {"\xf0\x9f\x98\x80", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    NS_ConvertUTF8toUTF16 wide(c.utf8);
    EXPECT_EQ(c.units, wide.Length());
    EXPECT_EQ(nsCString(c.utf8), NS_ConvertUTF16toUTF8(wide));
  }
  // Bad bytes and unpaired surrogates become U+FFFD, never lost silently.
  EXPECT_EQ(nsString(u"a\xfffd" "b"), NS_ConvertUTF8toUTF16("a\xff" "b"));
  nsString lone;
  lone.push_back(0xD800);
  // A high surrogate with no partner becomes U+FFFD, which is EF BF BD in UTF-8.
  EXPECT_EQ(nsCString("\xef\xbf\xbd"), NS_ConvertUTF16toUTF8(lone));
  EXPECT_FALSE(IsUTF8(nsCString("\xc3")));
  EXPECT_TRUE(IsUTF8(nsCString("caf\xc3\xa9")));
  // A sequence at every offset among ASCII, across the eight-byte steps.
  struct Seq { const char* bytes; bool valid; } kSeqs[] = {
      {"\xc3\xa9", true}, {"\xe2\x82\xac", true}, {"\xf0\x9f\x98\x80", true}, {"\xef\xbf\xbd", true},
      {"\xc3", false},     {"\xa9", false},          {"\xe2\x82", false},        {"\xc0\xaf", false},
      {"\xed\xa0\x80", false}, {"\xff", false},
      {"\xc2\x80", true}, {"\xdf\xbf", true}, {"\xc3\x28", false}, {"\xc1\xbf", false}, {"\xc3\xc3", false},
      {"\xd0\xb6\xd0\xb5", true}};
  for (const auto& q : kSeqs)
    for (size_t at = 0; at < 40; ++at)
      for (size_t after : {0, 1, 7, 8, 9, 15, 16, 17}) {
        // The letter after the sequence is no continuation byte, so it cannot complete a cut one.
        // With nothing after it, the cut falls at the end of the text instead.
        std::string text = std::string(at, 'a') + q.bytes + std::string(after, 'b');
        SCOPED_TRACE(testing::Message() << at << "+" << strlen(q.bytes) << "+" << after);
        // One bad sequence makes the whole text invalid wherever it stands, so a check that skips
        // over ASCII must not skip over it.
        EXPECT_EQ(q.valid, IsUTF8(nsCString(text)));
      }
}

// Values of every length around the 4-, 8- and 16-byte steps of the ASCII
// widening, with one sequence placed at every position: the result is the
// same as the characters one by one, and nothing is written past it.
TEST(Strings, Utf8ToUtf16AtEveryLengthAndPosition) {
  // Malformed input gives one U+FFFD for each byte here: E2 82 gives two and ED A0 80 three.
  struct Special { const char* utf8; std::u16string utf16; };
  const Special specials[] = {
      {"", u""},
      {"\xc3\xa9", u"\u00e9"},
      {"\xe2\x82\xac", u"\u20ac"},
      {"\xf0\x9f\x98\x80", u"\U0001F600"},
      {"\xff", u"\ufffd"},
      {"\x80", u"\ufffd"},
      {"\xe2\x82", u"\ufffd\ufffd"},        // cut short before more text
      {"\xc0\xaf", u"\ufffd\ufffd"},        // overlong
      {"\xed\xa0\x80", u"\ufffd\ufffd\ufffd"},  // a surrogate
      {"\x7f", u"\x7f"},
  };
  for (const Special& sp : specials) {
    // Only the ASCII letters are counted; the special sequence comes on top.
    for (size_t length = 0; length <= 40; length++) {
      for (size_t at = 0; at <= length; at++) {
        std::string utf8;
        std::u16string utf16;
        // Letters vary, and change case after the special, so a shifted, repeated or dropped step
        // shows up as wrong text.
        for (size_t k = 0; k < at; k++) {
          utf8 += char('a' + k % 26);
          utf16 += char16_t('a' + k % 26);
        }
        utf8 += sp.utf8;
        utf16 += sp.utf16;
        for (size_t k = at; k < length; k++) {
          utf8 += char('A' + k % 26);
          utf16 += char16_t('A' + k % 26);
        }
        SCOPED_TRACE(testing::Message() << "special " << (&sp - specials) << " length " << length << " at " << at);
        // UTF-8 never has fewer bytes than its UTF-16 form has units, so the byte count is room
        // enough. The four extra units, like the rest of the filler, reveal writes past the
        // returned length.
        std::u16string out(utf8.size() + 4, u'#');
        size_t n = ConvertUTF8toUTF16(utf8.data(), utf8.size(), out.data());
        ASSERT_EQ(utf16.size(), n);
        EXPECT_EQ(utf16, out.substr(0, n));
        EXPECT_EQ(std::u16string(out.size() - n, u'#'), out.substr(n));
        nsString appended(u"pre:");
        // Appending after four units also moves the output to another offset within a step.
        AppendUTF8toUTF16(utf8.data(), utf8.size(), appended);
        EXPECT_EQ(u"pre:" + utf16, std::u16string(appended));
        if (!*sp.utf8) break;  // one position is enough for plain ASCII
      }
    }
  }
  // A value cut inside a sequence at its very end.
  const char cut[] = "abcdefghijklmnopq\xf0\x9f\x98";
  // Leaves out the terminating zero, so the text really ends inside the sequence.
  std::u16string out(sizeof(cut) - 1, u'#');
  size_t n = ConvertUTF8toUTF16(cut, sizeof(cut) - 1, out.data());
  // Seventeen letters, then one U+FFFD for each of the three leftover bytes: twenty units from
  // twenty bytes.
  EXPECT_EQ(std::u16string(u"abcdefghijklmnopq\ufffd\ufffd\ufffd"), out.substr(0, n));
}

TEST(Strings, MemberHelpers) {
  nsCString s("  Hello World  ");
  s.Trim(" ");
  EXPECT_EQ("Hello World", s);
  // The flag makes the search ignore case; without it, the next call finds nothing.
  EXPECT_EQ(6, s.Find("world", true));
  EXPECT_EQ(kNotFound, s.Find("world"));
  EXPECT_TRUE(s.LowerCaseEqualsLiteral("hello world"));
  s.AppendInt(-42);
  EXPECT_EQ("Hello World-42", s);
  nsCString hex;
  // The unsigned type matters: all 32 bits set must print as eight digits, not as -1.
  hex.AppendInt(uint32_t(0xffffffff), 16);
  EXPECT_EQ("ffffffff", hex);
  nsresult rv;
  EXPECT_EQ(255, nsCString("ff").ToInteger(&rv, 16));
  EXPECT_EQ(NS_OK, rv);
  // Without a radix the text is read as decimal, and no leading digit means an error.
  nsCString("zz").ToInteger(&rv);
  EXPECT_NE(NS_OK, rv);
  // A UTF-16 unit past 0xFF is never a digit, whatever its low byte.
  EXPECT_EQ(1, nsString(u"1\u0131").ToInteger(&rv, 16));
  EXPECT_EQ(NS_OK, rv);
  // U+0141 has the low byte 0x41, the letter A. Narrowing the unit before testing it would read
  // 0x1AA; parsing must stop at 0x1A.
  EXPECT_EQ(0x1a, nsString(u"1A\u0141").ToInteger(&rv, 16));
  // Parsing ends at the first character that is no digit in the radix and keeps what it has, so
  // this is 9 and not an error.
  EXPECT_EQ(9, nsCString("9a").ToInteger(&rv));
  char* copy = ToNewCString(nsCString("abc"));
  nsCString adopted;
  // Adopt takes over the buffer allocated by ToNewCString, so the test must not free it.
  adopted.Adopt(copy);
  EXPECT_EQ("abc", adopted);
}

#include <thread>

#include "nsThreadOwner.h"

#ifdef TW_ASSERTIONS
TEST(Assertions, FailedInvariantAborts) {
  int rows = 3;
  TW_ASSERT(rows == 3, "holds");
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test run.
  // The parentheses are escaped because the text is a regular expression.
  EXPECT_DEATH(TW_ASSERT(rows == 4, "row count"), "assertion failed: rows == 4 \\(row count\\)");
}

TEST(Assertions, OwningThreadCheckAbortsOnAnotherThread) {
  nsThreadOwner owner;
  TW_ASSERT_OWNING_THREAD(owner, "store");
  // The thread is created inside the death statement, so the abort on it takes down only the child
  // process.
  EXPECT_DEATH(
      {
        std::thread t([&] { TW_ASSERT_OWNING_THREAD(owner, "store"); });
        t.join();
      },
      "owning thread");
}
#endif

#include "nsHex.h"

TEST(Hex, DigitsPairsAndWholeTexts) {
  // The rejected characters include the direct neighbours of the digit ranges: slash and colon
  // around 0 to 9, the at sign before A, the backquote before a, and g and G after the letters. An
  // off-by-one bound would accept one of them.
  struct Case {
    unsigned char byte;
    int value;
  } cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'F', 15}, {'g', -1}, {'G', -1}, {' ', -1}, {0, -1}, {0xff, -1},
               {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}};
  for (auto& c : cases) EXPECT_EQ(tw::HexDigitValue(c.byte), c.value) << int(c.byte);
  uint8_t b = 7;
  EXPECT_TRUE(tw::DecodeHexPair('3', 'D', &b));
  EXPECT_EQ(b, 0x3d);
  EXPECT_FALSE(tw::DecodeHexPair('3', 'x', &b));
  // A failed pair must leave the output alone: it still holds 3 * 16 + 13 from the call before.
  EXPECT_EQ(b, 0x3d);
  std::string out = "keep";
  EXPECT_TRUE(tw::DecodeHex("00ff7A", out));
  // The explicit length is needed because the first decoded byte is zero, where a plain C string
  // would end. The old text is replaced, not appended to.
  EXPECT_EQ(out, std::string("\x00\xff\x7a", 3));
  out = "keep";
  // An odd number of digits and a bad digit both fail, and neither may disturb the existing text.
  EXPECT_FALSE(tw::DecodeHex("abc", out));
  EXPECT_FALSE(tw::DecodeHex("zz", out));
  EXPECT_EQ(out, "keep");
  std::string hex;
  tw::AppendHex(hex, std::string("\x00\xab", 2));
  // Unlike decoding, this appends, and the last argument selects upper case for this call alone:
  // "00ab" is followed by "CD".
  tw::AppendHex(hex, "\xcd", true);
  EXPECT_EQ(hex, "00abCD");
}

namespace {
// A plain int is enough, since the test reads it only after joining the thread that changes it.
int gSpareDestroyed = 0;
void DestroySpare(int* aItem) {
  ++gSpareDestroyed;
  delete aItem;
}
using TestSpares = tw::ThreadSpares<int, 2, &DestroySpare>;

// Counts its releases: tells when a list lets go of it.
class Tracked final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
  Tracked() = default;
  static int sDestroyed;

 private:
  ~Tracked() override { ++sDestroyed; }
};
int Tracked::sDestroyed = 0;
NS_IMPL_ISUPPORTS(Tracked, nsISupports)

std::vector<nsCString> Drain(nsISimpleEnumerator* aList) {
  std::vector<nsCString> out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(aList->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    EXPECT_EQ(NS_OK, aList->GetNext(getter_AddRefs(item)));
    nsCOMPtr<nsISupportsCString> text = do_QueryInterface(item);
    nsCString value;
    // An item that is not a string still adds an empty entry, so the number of results always
    // matches the number of items.
    if (text) text->GetData(value);
    out.push_back(value);
  }
  return out;
}
}  // namespace

TEST(ThreadSpares, KeepsUpToItsSizeAndDestroysTheRestWhenTheThreadEnds) {
  gSpareDestroyed = 0;
  // Thread-local objects are destroyed before join returns, so the counter is final by the time it
  // is read.
  std::thread([] {
    EXPECT_EQ(nullptr, TestSpares::Take());
    int* a = new int(1);
    int* b = new int(2);
    int* c = new int(3);
    EXPECT_TRUE(TestSpares::Keep(a));
    EXPECT_TRUE(TestSpares::Keep(b));
    EXPECT_FALSE(TestSpares::Keep(c));  // full: the caller keeps it
    delete c;
    // The item kept last comes out first. It is put back so that the list is full when the thread
    // ends.
    EXPECT_EQ(b, TestSpares::Take());
    EXPECT_TRUE(TestSpares::Keep(b));
  }).join();
  // Another thread's list is its own, and the ended one's items are gone.
  EXPECT_EQ(2, gSpareDestroyed);
  EXPECT_EQ(nullptr, TestSpares::Take());
}

TEST(XPCOM, ReusedBoxesAndListsHoldOnlyTheirNewValues) {
  // A box and a list dropped and made again on one thread are the kept
  // ones: nothing of the old value or items may show through.
  for (int round = 0; round < 3; ++round) {
    std::vector<nsCOMPtr<nsISupports>> items;
    // Five long values, then one short, then five short: shrinking and growing again would expose
    // leftover text or items from the round before.
    size_t n = round == 1 ? 1 : 5;
    for (size_t i = 0; i < n; ++i) {
      nsCString value(round == 0 ? "a rather long header value that needs room " : "v");
      value.AppendInt(int(i));
      nsCOMPtr<nsISupportsCString> box = NS_NewSupportsCString(value);
      items.push_back(box.get());
    }
    nsCOMPtr<nsISimpleEnumerator> list;
    ASSERT_EQ(NS_OK, NS_NewArrayEnumerator(getter_AddRefs(list), items));
    // From here on the items live only through the list's own references, which is what Drain then
    // relies on.
    items.clear();
    std::vector<nsCString> got = Drain(list);
    ASSERT_EQ(n, got.size());
    for (size_t i = 0; i < n; ++i) {
      nsCString want(round == 0 ? "a rather long header value that needs room " : "v");
      want.AppendInt(int(i));
      EXPECT_EQ(want, got[i]) << "round " << round;
    }
  }
  // A dropped list lets go of its items at once, though the list is kept.
  Tracked::sDestroyed = 0;
  {
    std::vector<nsCOMPtr<nsISupports>> items{nsCOMPtr<nsISupports>(new Tracked())};
    nsCOMPtr<nsISimpleEnumerator> list;
    ASSERT_EQ(NS_OK, NS_NewArrayEnumerator(getter_AddRefs(list), items));
    items.clear();
    // The list still holds the last reference, so the object must not be gone yet.
    EXPECT_EQ(0, Tracked::sDestroyed);
  }
  // The release has to come with the end of the scope, not later when the thread's spares are
  // destroyed.
  EXPECT_EQ(1, Tracked::sDestroyed);
}

TEST(Strings, LowerCaseOfEveryByteAtEveryLengthAndOffset) {
  // The eight-byte steps against one byte at a time: each byte value in
  // each lane, ends that are not a whole step, and bytes above 0x7F that
  // must stay as they are.
  std::string all;
  for (int c = 1; c < 256; ++c) all.push_back(char(c));
  // Adds the neighbours of both letter ranges, and bytes such as 0xC1, which is the letter A with
  // the top bit set: a step that ignored that bit would change it.
  all += "ABCDEFGHIJKLMNOPQRSTUVWXYZ@[`{\x80\xC1\xDA";
  for (size_t start = 0; start < 9; ++start) {
    // Every length up to 20 is tried, then 57, 94 and so on. The odd stride makes the longer texts
    // end at different places within an eight-byte step.
    for (size_t length = 0; start + length <= all.size(); length += (length < 20 ? 1 : 37)) {
      nsCString text(all.substr(start, length));
      std::string want = all.substr(start, length);
      for (char& c : want)
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
      ToLowerCase(text);
      ASSERT_EQ(want, std::string(text)) << start << " " << length;
    }
  }
}

TEST(Strings, Utf16ToUtf8AtEveryBoundaryAndAfterText) {
  // Each kind of unit at the edges of its byte length, alone and among
  // others, appended to text already there: against a plain encoder.
  auto encode = [](uint32_t aCp) {
    // The reference encoder: plain shifts, one code point at a time. For example 0x7FF gives DF
    // BF, 0x800 gives E0 A0 80 and 0x10000 gives F0 90 80 80. It does not treat surrogates
    // specially, so callers pass 0xFFFD for an unpaired one.
    std::string out;
    if (aCp < 0x80) {
      out.push_back(char(aCp));
    } else if (aCp < 0x800) {
      out.push_back(char(0xC0 | (aCp >> 6)));
      out.push_back(char(0x80 | (aCp & 0x3F)));
    } else if (aCp < 0x10000) {
      out.push_back(char(0xE0 | (aCp >> 12)));
      out.push_back(char(0x80 | ((aCp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (aCp & 0x3F)));
    } else {
      out.push_back(char(0xF0 | (aCp >> 18)));
      out.push_back(char(0x80 | ((aCp >> 12) & 0x3F)));
      out.push_back(char(0x80 | ((aCp >> 6) & 0x3F)));
      out.push_back(char(0x80 | (aCp & 0x3F)));
    }
    return out;
  };
  struct Unit {
    std::u16string units;
    uint32_t cp;  // what it stands for
  } kUnits[] = {
      {u"\x01", 0x01},         {u"\x7f", 0x7F},         {u"\x80", 0x80},         {u"\x7ff", 0x7FF},
      {u"\x800", 0x800},       {u"\xd7ff", 0xD7FF},     {u"\xe000", 0xE000},     {u"\xffff", 0xFFFF},
      {u"\xd800\xdc00", 0x10000}, {u"\xdbff\xdfff", 0x10FFFF}, {std::u16string(1, char16_t(0xD800)), 0xFFFD},
      {std::u16string(1, char16_t(0xDC00)), 0xFFFD},
  };
  for (const Unit& a : kUnits)
    for (const Unit& b : kUnits)
      for (const char16_t* between : {u"", u"x", u"\xe9"}) {
        // True for one combination only: the lone D800 directly followed by the lone DC00.
        // Together they encode U+10000, not two replacement characters, so the expected text built
        // below would not apply.
        bool joined = !*between && a.units.back() >= 0xD800 && a.units.back() <= 0xDBFF && b.units[0] >= 0xDC00 &&
                      b.units[0] <= 0xDFFF;
        if (joined) continue;  // two halves side by side are one pair
        nsString wide;
        wide.append(a.units).append(between).append(b.units);
        std::string want = "kept:" + encode(a.cp);
        // Each unit between is a whole character outside the surrogate range, so it can be encoded
        // by itself.
        for (const char16_t* c = between; *c; ++c) want += encode(*c);
        want += encode(b.cp);
        nsCString out("kept:");
        AppendUTF16toUTF8(wide, out);
        ASSERT_EQ(want, std::string(out)) << std::hex << a.cp << " " << b.cp;
      }
  // A high surrogate at the very end has no partner to look at.
  nsString high(u"ab");
  high.push_back(char16_t(0xDBFF));
  // The converter has to notice the end of the text before it looks for a low surrogate, and write
  // U+FFFD.
  EXPECT_EQ(nsCString("ab\xef\xbf\xbd"), NS_ConvertUTF16toUTF8(high));
}
