/*
 * Checks how search terms match message bodies, blocks of header lines and header fields, and how
 * a list of terms joined by AND, OR and groups is evaluated. MatchBodyOf writes an mbox and
 * matches one term against it through a folder scope, while Eval runs a whole term list over a
 * header that has only a subject. The last test matches the same terms with and without a header
 * cache and wants equal answers.
 */
#include "SearchTestUtils.h"
#include "nsMsgSearchAdapter.h"
#include "nsMsgSearchTerm.h"

namespace {

class BodyAndTree : public ::testing::Test {
 protected:
  // The components are registered once per process, but the custom header pref is set again before
  // each test.
  void SetUp() override {
    SetUpSearchComponents();
    SetCustomHeaders("X-Tag");
  }
  // Matches aCondition against the one message in aMbox.
  bool MatchBodyOf(const std::string& aMbox, const char* aCondition) {
    std::string path = ScratchDir("body") + "/mbox";
    WriteFile(path, aMbox);
    nsCOMPtr<FakeFolder> folder = new FakeFolder();
    folder->filePath = path;
    nsCOMPtr<nsIMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(nullptr, 0, folder);
    nsCOMPtr<FakeHdr> hdr = new FakeHdr();
    // More lines than any mbox here has, so the line count does not cut a body short. The header's
    // offset stays 0, which is where the message starts in the file.
    hdr->lines = 1000;
    auto term = ParseTerm(aCondition);
    EXPECT_TRUE(term) << aCondition;
    PRBool r = PR_FALSE;
    nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", scope, nullptr, nullptr, 0, false, &r);
    return r;
  }
};

// Decoded, the body reads "a cafe here, a=b there". A value without "=" is looked for in that
// text; one with "=" is looked for in the raw lines, which is why "a=3Db" is found below and "a=b"
// is not.
const char kQP[] =
    "From - Mon Jan  1 00:00:00 2024\n"
    "Content-Type: text/plain\n"
    "Content-Transfer-Encoding: quoted-printable\n"
    "\n"
    "a caf=\n"
    "e here, a=3Db there\n";

// Text in base64, an image and HTML follow each other, so the type and encoding have to be set
// anew at each boundary. Finding "hello" shows that the search goes on after the image part was
// skipped.
const char kMultipart[] =
    "From - Mon Jan  1 00:00:00 2024\n"
    "Content-Type: multipart/mixed; boundary=\"XX\"\n"
    "\n"
    "--XX\n"
    "Content-Type: text/plain\n"
    "Content-Transfer-Encoding: base64\n"
    "\n"
    "c2VjcmV0IHdv\n"
    "cmQgaGVyZQ==\n"
    "--XX\n"
    "Content-Type: image/png\n"
    "\n"
    "imagebytes\n"
    "--XX\n"
    "Content-Type: text/html\n"
    "\n"
    "<b>hello</b>\n"
    "--XX--\n";

// A "doesn't contain" term is judged over the whole body: "hello" stands in one part only, and
// that is enough to make the negative term false.
TEST_F(BodyAndTree, BodyLines) {
  struct Case {
    const char* mbox;
    const char* condition;
    bool expected;
  } cases[] = {
      {kQP, "body,contains,cafe", true},         // soft break joins two lines
      {kQP, "body,contains,a=3Db", true},        // "=" in the value: matched literally
      {kQP, "body,contains,a=b", false},
      {kMultipart, "body,contains,secret word", true},  // base64 decoded at its boundary
      {kMultipart, "body,contains,imagebytes", false},  // not a text part
      {kMultipart, "body,contains,hello", true},
      {kMultipart, "body,contains,b>", false},          // tags stripped
      {kMultipart, "body,doesn't contain,zebra", true},
      {kMultipart, "body,doesn't contain,hello", false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.expected, MatchBodyOf(c.mbox, c.condition)) << c.condition;
}

// Two odd inputs that must not fail: a declared boundary that does not occur, where the text is
// still searched, and an offset of 1 << 30 into a file of 15 bytes, which gives NS_OK and no
// match. r starts true there, so the false has to come from MatchBody.
TEST_F(BodyAndTree, BoundaryNeverSeenAndOffsetPastEnd) {
  std::string mbox = "From - x\nContent-Type: multipart/mixed; boundary=\"nope\"\n\nplain text\n";
  EXPECT_TRUE(MatchBodyOf(mbox, "body,contains,plain"));
  std::string path = ScratchDir("body") + "/short";
  WriteFile(path, "From - x\n\nbody\n");
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  folder->filePath = path;
  nsCOMPtr<nsIMsgSearchScopeTerm> scope = new nsMsgSearchScopeTerm(nullptr, 0, folder);
  auto term = ParseTerm("body,contains,body");
  PRBool r = PR_TRUE;
  EXPECT_EQ(NS_OK, term->MatchBody(scope, 1 << 30, 10, "UTF-8", nullptr, nullptr, &r));
  EXPECT_FALSE(r);
}

TEST_F(BodyAndTree, FoldedCustomHeaderInBlock) {
  // Lines end in NUL instead of a line feed, and a line that starts with a tab continues the one
  // before it. The length has to be passed as sizeof, since strlen would stop after "Subject: hi".
  const char block[] = "Subject: hi\0X-Tag: one\0\ttwo\0 X-Other: three\0\0";
  struct Case {
    const char* condition;
    bool expected;
  } cases[] = {{"\"x-tag\",contains,two", true}, {"\"x-tag\",contains,one", true},
               {"\"x-tag\",contains,three", false}, {"\"x-tag\",doesn't contain,two", false}};
  for (const Case& c : cases) {
    auto term = ParseTerm(c.condition);
    ASSERT_TRUE(term);
    nsCOMPtr<FakeHdr> hdr = new FakeHdr();
    // Starts as the opposite of what is expected, so a matcher that leaves the result unwritten
    // fails the case.
    PRBool r = !c.expected;
    nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, block, sizeof(block), true, &r);
    EXPECT_EQ(c.expected, bool(r)) << c.condition;
  }
}

nsCOMPtr<nsISupportsArray> Terms(std::initializer_list<nsCOMPtr<nsIMsgSearchTerm>> aTerms) {
  nsCOMPtr<nsISupportsArray> a;
  NS_NewISupportsArray(getter_AddRefs(a));
  for (auto& t : aTerms) a->AppendElement(t);
  return a;
}

// aAnd says how the term joins what stands before it, so the flag of a list's first term joins
// nothing. aBegins opens a group in front of the term and aEnds closes one after it.
nsCOMPtr<nsIMsgSearchTerm> SubjectTerm(const char* aWord, bool aAnd, bool aBegins = false, bool aEnds = false) {
  auto t = ParseTerm((std::string("subject,contains,") + aWord).c_str());
  t->SetBooleanAnd(aAnd);
  t->SetBeginsGrouping(aBegins);
  t->SetEndsGrouping(aEnds);
  return t;
}

bool Eval(nsISupportsArray* aTerms, const char* aSubject) {
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = aSubject;
  // Starts empty for each call, so no tree built for another term list is reused, and is freed on
  // return.
  std::unique_ptr<nsMsgSearchExprNode> tree;
  PRBool r = PR_FALSE;
  nsMsgSearchOfflineMail::MatchHdrForSearch(hdr, aTerms, "UTF-8", nullptr, nullptr, &tree, &r);
  return r;
}

TEST_F(BodyAndTree, JointsAndGroups) {
  // a OR b AND c: (a OR b) AND c left to right; a OR (b AND c) when grouped.
  auto flat = Terms({SubjectTerm("aa", true), SubjectTerm("bb", false), SubjectTerm("cc", true)});
  auto grouped = Terms({SubjectTerm("aa", true), SubjectTerm("bb", false, true), SubjectTerm("cc", true, false, true)});
  // With subject "aa" the flat list gives (true OR false) AND false, which is false; the grouped
  // one gives true OR (false AND false), which is true. With "bb" the grouped list gives false OR
  // (true AND false), which is false.
  EXPECT_FALSE(Eval(flat, "aa"));
  EXPECT_TRUE(Eval(flat, "aa cc"));
  EXPECT_TRUE(Eval(grouped, "aa"));
  EXPECT_FALSE(Eval(grouped, "bb"));
  EXPECT_TRUE(Eval(grouped, "bb cc"));
  // The builder leaves the grouping flags as it found them.
  nsCOMPtr<nsIMsgSearchTerm> second;
  grouped->QueryElementAt(1, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(second));
  PRBool begins = PR_FALSE;
  second->GetBeginsGrouping(&begins);
  EXPECT_TRUE(begins);
  // A list without terms matches every header.
  EXPECT_TRUE(Eval(Terms({}), "anything"));
}

TEST_F(BodyAndTree, ReplySubjects) {
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = "hello";
  // The header keeps the subject without its "Re: " and marks the reply in the flags, so the
  // matcher has to put the prefix back before it compares with "Re: hello".
  hdr->flags = nsMsgMessageFlags::HasRe;
  auto term = ParseTerm("subject,is,Re: hello");
  PRBool r = PR_FALSE;
  nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, false, &r);
  EXPECT_TRUE(r);
}

// No percent is set on the header, so the number compared with 80 can only come from the junk
// score, 90.
TEST_F(BodyAndTree, JunkPercentFallsBackToScore) {
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->props["junkscoreorigin"] = "plugin";
  hdr->props["junkscore"] = "90";
  auto term = ParseTerm("junk percent,is greater than,80");
  PRBool r = PR_FALSE;
  nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, false, &r);
  EXPECT_TRUE(r);
}

TEST_F(BodyAndTree, DeepTreesDoNotRecurse) {
  nsCOMPtr<nsISupportsArray> a;
  NS_NewISupportsArray(getter_AddRefs(a));
  // 10000 groups are opened and none is closed, followed by 90000 plain terms. Code that called
  // itself once per level, in building, evaluating or freeing the tree, could run out of stack
  // here.
  for (int i = 0; i < 10000; i++) a->AppendElement(SubjectTerm("x", true, true));
  for (int i = 0; i < 90000; i++) a->AppendElement(SubjectTerm("x", true));
  EXPECT_TRUE(Eval(a, "x"));
  EXPECT_FALSE(Eval(a, "y"));
}

}  // namespace

namespace {

// Compares two ways of matching with each other, not with a fixed answer: 17 conditions over 3
// headers, which cover encoded words, empty fields and a keyword that is not a known tag.
TEST_F(BodyAndTree, CachedFieldsMatchLikeTheHeader) {
  SetValidTags({"work"});
  const char* conditions[] = {
      "subject,contains,HELLO", "subject,is,Re: hello world", "subject,doesn't contain,caf\u00e9",
      "subject,contains,\u00c9T\u00c9", "subject,is empty,", "from,contains,boss", "from,doesn't contain,boss",
      "from,is,b@corp.example", "to,contains,ann", "to,doesn't contain,ann", "cc,is empty,",
      "to or cc,contains,carl", "to or cc,doesn't contain,carl", "tag,contains,work", "tag,is,work",
      "from,ends with,example", "subject,begins with,re:"};
  struct Hdr {
    const char* subject;
    const char* author;
    const char* to;
    const char* cc;
    const char* keywords;
    uint32_t flags;
  } hdrs[] = {
      {"hello world", "Big Boss <b@corp.example>", "ann@a.example, bob@b.example", "", "work", 0x10},
      {"=?UTF-8?Q?=C3=89t=C3=A9_caf=C3=A9?=", "=?ISO-8859-1?Q?J=FCrgen?= <j@x.example>", "", "carl@c.example", "", 0},
      {"", "", "", "", "junk work", 0},
  };
  for (const Hdr& h : hdrs) {
    for (const char* c : conditions) {
      nsCOMPtr<FakeHdr> hdr = new FakeHdr();
      hdr->subject = h.subject;
      hdr->author = h.author;
      hdr->recipients = h.to;
      hdr->cc = h.cc;
      hdr->props["keywords"] = h.keywords;
      hdr->flags = h.flags;
      auto term = ParseTerm(c);
      ASSERT_TRUE(term) << c;
      PRBool plain = PR_FALSE, cached = PR_FALSE;
      nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, false, &plain);
      {
        // The cache is not passed to the matcher; it takes effect by being alive during the call.
        // The plain match therefore runs before it is made, and the block ends it before the next
        // header is created.
        nsMsgSearchHdrCache cache(hdr);
        nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, false, &cached);
      }
      EXPECT_EQ(bool(plain), bool(cached)) << c << " on '" << h.subject << "' from '" << h.author << "'";
    }
  }
}

}  // namespace
