// The LDIF service: recognising LDIF files, splitting them into records and
// importing cards and lists, with python3-ldap writing fixtures.
#include <cstdio>
#include <cstdlib>

#include "AbTestUtils.h"
#include "nsAbLDIFService.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbLDIFService.h"
#include "nsServiceManagerUtils.h"

namespace {

class AbLDIF : public AbTest {
 protected:
  nsCOMPtr<nsIAbLDIFService> Service() { return do_GetService(NS_ABLDIFSERVICE_CONTRACTID); }
  std::string Write(const std::string& aLeaf, const std::string& aText) {
    std::string path = mDir + "/" + aLeaf;
    AbWriteFile(path, aText);
    return path;
  }
  // Each call overwrites the same probe file, so a result must be used before the next text is
  // tried. A failed call is reported as a test failure and reads as "not LDIF".
  bool IsLDIF(const std::string& aText) {
    PRBool result = PR_FALSE;
    EXPECT_EQ(NS_OK, Service()->IsLDIFFile(AbFile(Write("probe.ldif", aText)), &result));
    return result;
  }
  // Imports the text into a fresh book and describes its cards.
  // aDir: where the book goes (default the test's own directory, whose
  // books are compared with the expected dumps).
  std::string Import(const std::string& aText, bool aHome = false, uint32_t* aProgress = nullptr,
                     const std::string& aDir = std::string()) {
    // The counter goes up first, so the first import uses book1.mab and in1.ldif. Each import gets
    // a new book, and cards from one case cannot show up in the next.
    std::string book = (aDir.empty() ? mDir : aDir) + "/book" + std::to_string(++mBooks) + ".mab";
    nsCOMPtr<nsIAddrDatabase> db = AbOpen(book, true);
    EXPECT_TRUE(db);
    // ASSERT cannot be used in a method that returns a value, so problems come back as text in
    // angle brackets. No expected list of cards looks like that, and the comparison fails with a
    // readable reason.
    if (!db) return "<no book>";
    std::string file = Write("in" + std::to_string(mBooks) + ".ldif", aText);
    nsresult rv = Service()->ImportLDIFFile(db, AbFile(file), aHome, aProgress);
    if (NS_FAILED(rv)) return "<failed>";
    // The book is read through the open database, so this has to happen before Close.
    std::string out = Describe(db);
    db->Close(PR_TRUE);
    return out;
  }
  // One line per card, in the order the book lists them. Empty values are left out and the keys
  // keep the order of kKeys, so an expected string names just the fields that the import has set.
  static std::string Describe(nsIAddrDatabase* aDb) {
    nsCOMPtr<nsISimpleEnumerator> e;
    aDb->EnumerateCards(nullptr, getter_AddRefs(e));
    std::string out;
    static const char* const kKeys[] = {"DisplayName", "FirstName",    "LastName",    "PrimaryEmail", "Notes",
                                        "WorkAddress", "WorkAddress2", "HomeAddress", "HomeAddress2", "WorkState",
                                        "HomeState",   "WorkCity",     "HomeCity",    "Company",      "NickName"};
    for (auto& card : AbCards(e)) {
      PRBool list = PR_FALSE;
      card->GetIsMailList(&list);
      out += list ? "list" : "card";
      for (const char* k : kKeys) {
        PRUnichar* v = nullptr;
        card->GetCardValue(k, &v);
        std::string s = v ? AbUTF8(nsString(v)) : "";
        free(v);
        if (!s.empty()) out += std::string(" ") + k + "=" + s;
      }
      uint32_t format = 0;
      card->GetPreferMailFormat(&format);
      // Format 0, meaning that none was set, is not printed, so most expected lines need not
      // mention it.
      if (format) out += " PreferMailFormat=" + std::to_string(format);
      out += "\n";
    }
    return out;
  }
  int mBooks = 0;
};

TEST_F(AbLDIF, RecognisingCountsMatchingLinesPerRecord) {
  struct {
    const char* what;
    std::string text;
    bool ldif;
  } const cases[] = {
      {"two records of three", "dn: cn=a\nCN: a\nmail: a@x\n\ndn: cn=b\ncn: b\nsn: b\n", true},
      {"one record of two", "dn: cn=a\ncn: a\n", false},
      {"one record of three, CRLF", "dn: cn=a\r\ncn: a\r\ngivenName: a\r\n", true},
      {"continuations are not counted", "dn: cn=a\n cn: a\n mail: x\n", false},
      {"names longer than twelve", "objectclassxx: a\nobjectclassxx: b\nobjectclassxx: c\n", false},
      {"vCard text", "BEGIN:VCARD\nFN:a\nEND:VCARD\n", false},
      {"two of three over three records", "dn: a\ncn: a\nsn: a\n\ndn: b\ncn: b\nsn: b\n\ndn: c\n", false},
  };
  // Two cases deserve a look. "CN:" counts like "cn:", so names are compared without regard to
  // case. In the last case two records have three known lines but the third has one, and two out
  // of three records are not enough. The name "objectclassxx" has 13 letters, one more than the
  // limit.
  for (const auto& c : cases) EXPECT_EQ(c.ldif, IsLDIF(c.text)) << c.what;
  // Starts as true, the opposite of what a failed check should suggest, and serves both error
  // calls below.
  PRBool result = PR_TRUE;
  EXPECT_EQ(NS_ERROR_NULL_POINTER, Service()->IsLDIFFile(nullptr, &result));
  EXPECT_NE(NS_OK, Service()->IsLDIFFile(AbFile(mDir + "/missing.ldif"), &result));
}

// The same records whichever way the bytes come in blocks.
TEST_F(AbLDIF, SplittingAtEveryByteGivesTheSameRecords) {
  // Mixes the line ends \r\n, \n, \r, \n\r and \r\r\n. Each of them ends one line, and the text of
  // a record comes out with plain \n.
  const std::string text =
      "dn: a\r\ncn: a\r\n\r\ndn: b\ncn: b\n\n\ndn: c\rcn: c\r\rdn: d\n\rcn: d\r\n\r\n\r\ndn: e\r\r\ncn: e";
  auto split = [](const std::string& aText, size_t aCut) {
    nsAbLDIFService::Splitter s;
    std::vector<nsAbLDIFService::Record> out;
    s.Feed(aText.data(), aCut, out);
    s.Feed(aText.data() + aCut, aText.size() - aCut, out);
    // The last record has no empty line after it and comes only from Finish.
    out.push_back(s.Finish());
    std::string d;
    for (auto& r : out)
      d += r.text + "@" + std::to_string(r.start) + "+" + std::to_string(r.length) + "|";
    return d;
  };
  // After the @ stand the offset and length in the original bytes, not in the cleaned text. The
  // first record has 5 + 2 + 5 = 12 bytes, as its \r\n counts twice. Four more bytes of line ends
  // follow, so the second starts at 16.
  const std::string whole =
      "dn: a\ncn: a@0+12|dn: b\ncn: b@16+11|dn: c\ncn: c@30+11|dn: d\ncn: d@43+12|dn: e\ncn: e@61+13|";
  EXPECT_EQ(whole, split(text, text.size()));
  // Both ends are included: at 0 and at the full size one of the two blocks is empty. The cuts
  // between fall inside each \r\n pair as well, where a splitter that forgot the last byte would
  // see two line ends.
  for (size_t cut = 0; cut <= text.size(); cut++) EXPECT_EQ(whole, split(text, cut)) << cut;
}

TEST_F(AbLDIF, ImportTable) {
  struct {
    const char* what;
    std::string text;
    bool home;
    std::string cards;
  } const cases[] = {
      {"last record without an empty line", "dn: cn=a\ncn: Ann\nmail: ann@x\n\ndn: cn=b\ncn: Bo", false,
       "card DisplayName=Ann PrimaryEmail=ann@x\ncard DisplayName=Bo\n"},
      {"st follows the flag, region does not", "dn: a\ncn: A\nst: S\nl: L\n\ndn: b\ncn: B\nregion: R\n", true,
       "card DisplayName=A HomeState=S HomeCity=L\ncard DisplayName=B WorkState=R\n"},
      {"st as work", "dn: a\ncn: A\nst: S\n", false, "card DisplayName=A WorkState=S\n"},
      {"base64 non-ASCII name", "dn: a\ncn:: Q2Fmw6k=\n", false, "card DisplayName=Caf\xc3\xa9\n"},
      {"bad base64 skips its line", "dn: a\ncn:: !!!!\nsn: Zed\n", false, "card LastName=Zed\n"},
      {"a folded value", "dn: a\ndescription: one\n  two\n", false, "card Notes=one two\n"},
      {"streetaddress split at CRLF", "dn: a\nstreetaddress:: MSBNYWluDQpGbGF0IDI=\n", true,
       "card HomeAddress=1 Main HomeAddress2=Flat 2\n"},
      {"postofficebox is always work", "dn: a\npostofficebox:: UE8gMQ0KQm94IDI=\n", true,
       "card WorkAddress=PO 1 WorkAddress2=Box 2\n"},
      {"mail format", "dn: a\ncn: A\nxdivovidusehtmlmail: TRUE\n\ndn: b\ncn: B\ndivovidusehtmlmail: False\n", false,
       "card DisplayName=A PreferMailFormat=2\ncard DisplayName=B PreferMailFormat=1\n"},
      {"a file reference is text, never read", "dn: a\ncn: A\ndescription:< file:///etc/passwd\n", false,
       "card DisplayName=A Notes=< file:///etc/passwd\n"},
      {"a value with a NUL is left out", "dn: a\ncn: A\ndescription:: YQBi\n", false, "card DisplayName=A\n"},
      {"lists after cards; members found",
       "dn: cn=T\nobjectclass: groupOfNames\ncn: T\nmember: cn=Ann,mail=ann@x\n\n"
       "dn: cn=Ann,mail=ann@x\ncn: Ann\nmail: ann@x\n",
       false, "card DisplayName=Ann PrimaryEmail=ann@x\nlist DisplayName=T LastName=T\n"},
  };
  // The flag decides between home and work for st, while region stays at work either way: with it
  // on, "st: S" gives HomeState and "region: R" still WorkState. In the last case the group stands
  // before its member in the text, yet the card comes first in the book, because lists wait until
  // all cards are there.
  for (const auto& c : cases) EXPECT_EQ(c.cards, Import(c.text, c.home)) << c.what;
}

TEST_F(AbLDIF, ProgressCountsTheBytesRead) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "dn: cn=c" + std::to_string(i) + "\ncn: c" + std::to_string(i) + "\n\n";
  uint32_t progress = 0;
  std::string cards = Import(text, false, &progress);
  // The count must reach the full size of the file, including the empty lines between records.
  EXPECT_EQ(text.size(), progress);
  EXPECT_NE(std::string::npos, cards.find("card DisplayName=c99\n"));
}

// A record past 16 MiB (here one line with no end) is skipped whole; the
// records around it import.
TEST_F(AbLDIF, OversizedRecordIsSkipped) {
  // 17 MiB is 17,825,792 bytes, past the limit of 16,777,216. The small records on both sides show
  // that the import finds its way back to the next empty line.
  std::string text = "dn: a\ncn: A\n\ndn: big\ndescription: " + std::string(17u << 20, 'x') + "\n\ndn: b\ncn: B\n";
  EXPECT_EQ("card DisplayName=A\ncard DisplayName=B\n", Import(text));
}

// A 10 MB line is a value like any other; a group of 100,000 members
// naming no card imports as an empty list.
TEST_F(AbLDIF, LongLinesAndLargeGroups) {
  // 10,485,760 bytes stay below the record limit, so the value must arrive whole.
  std::string text = "dn: a\ncn: A\ndescription: " + std::string(10u << 20, 'y') + "\n\n";
  text += "dn: cn=G\nobjectclass: groupOfNames\ncn: G\n";
  // All members belong to one record of at most 32 bytes a line, about 3 MB in total, which is
  // also below the limit. No card has these names, so the list is made without members.
  for (int i = 0; i < 100000; i++) text += "member: cn=nobody" + std::to_string(i) + ",mail=n@x\n";
  // Too big for an expected dump: the book goes elsewhere.
  std::string cards = Import(text, false, nullptr, AbScratchDir("AbLDIF.LongLines.books"));
  EXPECT_EQ("card DisplayName=A Notes=" + std::string(10u << 20, 'y') + "\nlist DisplayName=G LastName=G\n", cards);
}

TEST_F(AbLDIF, PeerWrittenFixtureImports) {
  if (system("/usr/bin/python3 -c 'import ldif' 2>/dev/null") != 0) {
    // On the CI machine a missing package is a failure, so that the test cannot drop out
    // unnoticed. Elsewhere it is skipped.
    if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "python3-ldap is needed";
    GTEST_SKIP() << "needs the Debian package python3-ldap";
  }
  std::string path = mDir + "/peer.ldif";
  ASSERT_EQ(0, system(("/usr/bin/python3 " + std::string(TW_TEST_DATA) + "/ldif_peer.py write '" + path + "'").c_str()));
  // The writer folds "groupOfNames" across two lines; the group is still
  // found.
  ASSERT_NE(std::string::npos, AbReadFile(path).find("groupOfName\n s"));
  // Imported with the home flag on, which is why the street address appears as HomeAddress and
  // HomeAddress2 below.
  std::string cards = Import(AbReadFile(path), true);
  // The literal is split after \xa9 because the e that follows is a hex digit and would be taken
  // into the escape. The folded description has to come back as one line, without the writer's
  // breaks.
  EXPECT_EQ(
      "card DisplayName=Ren\xc3\xa9" "e Zed FirstName=Renee LastName=Zed PrimaryEmail=renee@example.com "
      "Notes=a long description that the writer folds over several lines HomeAddress=1 Main St "
      "HomeAddress2=Flat 2\nlist DisplayName=Team LastName=Team\n",
      cards);
}

}  // namespace
