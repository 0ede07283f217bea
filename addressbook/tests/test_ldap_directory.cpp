// LDAP directories through build/bin/abook against a real slapd: searches
// (the filter sent, typed text kept as one value), adds whose names stay
// one entry's name, failures, and ldapsearch as the oracle.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LDAPTestUtils.h"
#include "nsScriptedServer.h"
#include "nsSlapdServer.h"

namespace {


// Given as the skip reason at the top of each test of this suite, so a machine without the LDAP
// packages reports skipped tests rather than failures.
const char kSkip[] = "slapd is not installed (Debian packages slapd, ldap-utils)";

// The suite shares one slapd, while each test gets a fresh profile in a temporary directory. Abook
// runs the program under test on that profile; Oracle asks the same server through ldapsearch, so
// an expected result need not be spelled out. Entries that one test adds stay for the tests after
// it, so a fixed expectation must use names no other test adds.
class LDAPDirectoryTest : public ::testing::Test {
 protected:
  // Runs once before the first test. The early returns leave the suite without a usable server,
  // and NeedSlapd then makes each test skip itself.
  static void SetUpTestSuite() {
    if (!SlapdServer::Installed()) return;
    sSlapd = new SlapdServer(std::vector<SlapdServer::User>{{"alice", "wonderland"}});
    if (!sSlapd->Started()) return;
    std::string people = SlapdServer::People();
    // Builds one LDIF record. The blank line at its end separates records, which is why the
    // results can simply be joined into one Add.
    auto entry = [&](const std::string& aCn, const std::string& aSn, const std::string& aMail) {
      return "dn: cn=" + aCn + "," + people + "\nobjectClass: inetOrgPerson\ncn: " + aCn + "\nsn: " + aSn +
             "\nmail: " + aMail + "\n\n";
    };
    // The odd names are bait for the escaping tests: a real "*", a literal "%2a" and a "?" inside
    // a cn. A filter that treats one of them as syntax finds other entries than ldapsearch does.
    sSlapd->Add(entry("Carol Smith", "Smith", "carol@example.com") + entry("Star*Man", "Star", "star@example.com") +
                entry("Percent %2a Guy", "Guy", "pct@example.com") + entry("who? me", "Me", "who@example.com") +
                entry("Dan Smith", "Smith", "dan@example.com"));
    // The 25 bulk entries sit under their own ou beside ou=people, so searches based at ou=people
    // do not see them. The ou record has to come first, because LDAP refuses an entry whose parent
    // does not exist.
    std::string bulk = "dn: ou=bulk,dc=example,dc=com\nobjectClass: organizationalUnit\nou: bulk\n\n";
    for (int i = 1; i <= 25; i++) {
      std::string n = std::to_string(i);
      bulk += "dn: cn=Bulk " + n + ",ou=bulk,dc=example,dc=com\nobjectClass: inetOrgPerson\ncn: Bulk " + n +
              "\nsn: Bulk\nmail: bulk" + n + "@example.com\n\n";
    }
    sSlapd->Add(bulk);
  }
  // sSlapd may still be null here, when slapd is not installed; deleting null does nothing.
  static void TearDownTestSuite() {
    delete sSlapd;
    sSlapd = nullptr;
  }
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array and
    // not a string literal. The profile is a subdirectory, which leaves room beside it for the
    // password file and for a check that nothing is written outside the profile.
    char tmpl[] = "/tmp/tw-ldapdir-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    mDir = tmpl;
    mProfile = mDir + "/profile";
    std::filesystem::create_directories(mProfile);
  }
  void TearDown() override {
    // The error_code overload reports a failed removal through ec instead of throwing out of
    // TearDown.
    std::error_code ec;
    std::filesystem::remove_all(mDir, ec);
  }
  bool NeedSlapd() { return SlapdReady(sSlapd); }
  RunResult Abook(std::vector<std::string> aArgs, rlim_t aFileSizeLimit = 0) {
    // The profile option goes in front of the caller's arguments, so tests start with the
    // subcommand or with further global options such as "--offline".
    aArgs.insert(aArgs.begin(), {"--profile", mProfile});
    return RunProgram(std::string(TW_BIN_DIR) + "/abook", aArgs, mDir, aFileSizeLimit);
  }
  // Points the directories of the profile at another port.
  void MoveServer(uint16_t aFrom, uint16_t aTo) {
    std::string prefsPath = mProfile + "/prefs.js";
    std::string prefs = ReadAll(prefsPath);
    // The ":" and "/" around the number keep a port from matching inside a longer one: ":389/" is
    // not found in ":3890/".
    std::string from = ":" + std::to_string(aFrom) + "/", to = ":" + std::to_string(aTo) + "/";
    // The search resumes behind the inserted text, so a replacement is not scanned again and the
    // loop ends even when both ports are equal.
    for (size_t at = prefs.find(from); at != std::string::npos; at = prefs.find(from, at + to.size()))
      prefs.replace(at, from.size(), to);
    // The temporary stream is closed at the end of the statement, so the new prefs are on disk
    // before the next abook run reads them.
    std::ofstream(prefsPath) << prefs;
  }
  // Sorted because a directory iterator gives no fixed order, and the tests compare the lists from
  // before and after a run as a whole.
  std::vector<std::string> ProfileFiles(const std::string& aExtension) {
    std::vector<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(mProfile))
      if (e.path().extension() == aExtension) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string Url() { return "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()) + "/" + SlapdServer::People(); }
  // A directory of the profile; returns its URI.
  std::string AddDirectory(const std::string& aName, const std::string& aUrl, std::vector<std::string> aMore = {}) {
    // aMore follows the URL and carries options such as "--max-hits" or "--bind-dn". The URI is
    // the first line add-ldap prints; a failed add is reported here, but the test goes on with
    // whatever was printed.
    std::vector<std::string> args{"add-ldap", aName, aUrl};
    args.insert(args.end(), aMore.begin(), aMore.end());
    RunResult r = Abook(args);
    EXPECT_EQ(0, r.status) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  }
  // The second line makes the tests notice a reader that takes the whole file as the password: the
  // bind as alice would then fail.
  std::string PasswordFile(const std::string& aPassword) {
    std::string path = mDir + "/pw";
    std::ofstream(path) << aPassword << "\nsecond line\n";
    return path;
  }
  // The DNs ldapsearch finds for a filter below ou=people, sorted.
  std::string Oracle(const std::string& aFilter, const std::string& aScope = "sub") {
    // "-LLL" drops comments and the version line, "ldif-wrap=no" keeps a long DN on one line, and
    // naming "dn" as the attribute leaves out the entries' other data. The lines starting "dn: "
    // are thus one per entry found.
    RunResult r = RunProgram("/usr/bin/ldapsearch",
                             {"-x", "-LLL", "-o", "ldif-wrap=no", "-H",
                              "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()), "-b", SlapdServer::People(), "-s",
                              aScope, aFilter, "dn"},
                             mDir);
    std::vector<std::string> dns;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("dn: ", 0) == 0) dns.push_back(line.substr(4));
    // The server promises no order. DNs() keeps the order of abook's output, so comparing it with
    // this list also requires abook's lines to be in sorted order.
    std::sort(dns.begin(), dns.end());
    std::string out;
    for (const auto& d : dns) out += d + "\n";
    return out;
  }
  // Mirrors the escaping of abook's output lines as far as the tests need it: a backslash is
  // doubled and other characters stay. The filter text (cn=*\2a*) is therefore printed with two
  // backslashes.
  static std::string Escaped(const std::string& aText) {
    std::string out;
    for (char ch : aText) out += ch == '\\' ? std::string("\\\\") : std::string(1, ch);
    return out;
  }
  // Takes what stands between "dn=" and the first tab, one DN per line, and passes over the filter
  // line and log lines. Backslashes stay doubled as printed, so a DN holding one would not equal
  // the form Oracle returns.
  static std::string DNs(const std::string& aSearchOutput) {
    std::string out;
    std::istringstream in(aSearchOutput);
    std::string line;
    while (std::getline(in, line))
      if (line.rfind("dn=", 0) == 0) out += line.substr(3, line.find('\t') - 3) + "\n";
    return out;
  }

  // Static because gtest makes a new fixture object for each test, while the server has to outlive
  // them.
  static SlapdServer* sSlapd;
  std::string mDir, mProfile;
};
SlapdServer* LDAPDirectoryTest::sSlapd = nullptr;

// Typed text is one value: "*" and "(" are escaped, a "%2a" stays three
// characters, a "?" does not cut the filter.
TEST_F(LDAPDirectoryTest, SearchesSendTheEscapedFilterAndFindWhatLdapsearchFinds) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // The scope and a filter that matches everything are spelled out in the URL, yet the expected
  // filters below show no trace of (objectclass=*): that one is not combined with the query.
  std::string dir = AddDirectory("Corp", Url() + "??sub?(objectclass=*)");
  // The URI names the preference branch the directory was stored under, here ending in the name
  // given to add-ldap.
  EXPECT_EQ("divo-abldapdirectory://ldap_2.servers.Corp", dir);
  // A query value is percent-decoded once, then escaped for the filter. "%2a" decodes to "*" and
  // is sent as "\2a"; "%252a" decodes to the text "%2a", which needs no escape and must not be
  // decoded again. "?" goes out as it is. The operand with an unmapped property is dropped and its
  // sibling stays.
  struct Case {
    const char* query;
    const char* filter;
  } cases[] = {
      {"(or(DisplayName,c,smith))", "(|(cn=*smith*))"},
      {"(and(DisplayName,c,smith)(PrimaryEmail,bw,d))", "(&(cn=*smith*)(mail=d*))"},
      {"(or(DisplayName,c,*))", "(|(cn=*\\2a*))"},
      {"(or(DisplayName,c,%2a))", "(|(cn=*\\2a*))"},
      {"(or(DisplayName,c,%252a))", "(|(cn=*%2a*))"},
      {"(or(DisplayName,c,%29%28))", "(|(cn=*\\29\\28*))"},
      {"(or(DisplayName,c,who%3F))", "(|(cn=*who?*))"},
      {"(or(DisplayName,c,%5C))", "(|(cn=*\\5c*))"},
      {"(or(NoSuchProperty,c,x)(DisplayName,=,Dan%20Smith))", "(|(cn=Dan Smith))"},
      {"(not(DisplayName,c,smith))", "(!(cn=*smith*))"},
  };
  for (const Case& c : cases) {
    RunResult r = Abook({"ldap-search", dir, c.query});
    EXPECT_EQ(0, r.status) << c.query << ": " << r.err;
    // The filter line is escaped as cards escapes values: "\" as "\\".
    std::string first = r.out.substr(0, r.out.find('\n'));
    EXPECT_EQ(std::string("filter\t") + Escaped(c.filter), first) << c.query;
    // The oracle gets the filter in its plain form, so this checks that the expected filter, run
    // by another client, selects the entries abook printed.
    EXPECT_EQ(Oracle(c.filter), DNs(r.out)) << c.query;
  }
  // The loop compares only the filter and the DNs; this pins the whole output, with its
  // tab-separated fields and their order. The four backslashes in the literal are two in the
  // output, the doubled form of one in the filter.
  RunResult r = Abook({"ldap-search", dir, "(or(DisplayName,c,%2a))"});
  EXPECT_EQ(
      "filter\t(|(cn=*\\\\2a*))\n"
      "dn=cn=Star*Man,ou=people,dc=example,dc=com\tLastName=Star\tDisplayName=Star*Man\t"
      "PrimaryEmail=star@example.com\n",
      r.out);
  // A not of two operands has no filter.
  r = Abook({"ldap-search", dir, "(not(DisplayName,c,a)(DisplayName,c,b))"});
  EXPECT_EQ(1, r.status);
  // Not even the filter line appears, since the expression fails before there is a filter to
  // print.
  EXPECT_EQ("", r.out);
}

TEST_F(LDAPDirectoryTest, TheDirectoryURLFilterIsCombinedAndMaxHitsEndsTheSearch) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string dir = AddDirectory("Smiths", Url() + "??sub?(sn=Smith)");
  RunResult r = Abook({"ldap-search", dir, "(or(DisplayName,c,a))"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("filter\t(&(sn=Smith)(|(cn=*a*)))", r.out.substr(0, r.out.find('\n')));
  // Both Smiths have an "a" in their cn, so the query narrows nothing here; the URL's own
  // condition is what keeps Star*Man out.
  EXPECT_EQ(Oracle("(&(sn=Smith)(|(cn=*a*)))"), DNs(r.out));
  // The same filter without its parentheses. They have to be added before it is joined with "&",
  // or the result would not be a valid filter.
  std::string bare = AddDirectory("Bare", Url() + "??sub?sn=Smith");
  r = Abook({"ldap-search", bare, "(or(DisplayName,c,a))"});
  EXPECT_EQ("filter\t(&(sn=Smith)(|(cn=*a*)))", r.out.substr(0, r.out.find('\n')));
  // All entries, two at most: the search ends complete after two cards.
  std::string few = AddDirectory("Few", Url() + "??sub?(objectclass=*)", {"--max-hits", "2"});
  // This expression stands for any card and yields no filter of its own, so the search falls back
  // to the person class. That also keeps the ou=people entry itself out of the results.
  r = Abook({"ldap-search", few, "(and(card:nsIAbCard,=,x))"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("filter\t(objectclass=inetorgperson)", r.out.substr(0, r.out.find('\n')));
  std::string dns = DNs(r.out);
  // Only the number is checked, because which two of the matching entries come first is up to the
  // server.
  EXPECT_EQ(2, std::count(dns.begin(), dns.end(), '\n')) << r.out;
}

TEST_F(LDAPDirectoryTest, ASearchThatCannotConnectEndsInError) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // A port nobody listens on: taken and let go.
  std::string dir = AddDirectory("Gone", "ldap://127.0.0.1:1/" + SlapdServer::People());
  RunResult r = Abook({"ldap-search", dir, "(or(DisplayName,c,x))"});
  EXPECT_EQ(1, r.status);
  // The filter line is printed before the outcome is known, so a failed search still shows what
  // was asked; the error itself goes to stderr.
  EXPECT_EQ("filter\t(|(cn=*x*))\n", r.out);
  EXPECT_EQ("abook: the search failed\n", r.err);
}

// A card's name is one RDN value: commas and equals signs are escaped, so
// the entry lands below the directory's base and nowhere else.
TEST_F(LDAPDirectoryTest, AddedCardsKeepTheirNameAsOneRdnValue) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // Writing needs a login: the same add without a bind DN is refused, as the test after this one
  // shows.
  std::string dir = AddDirectory("Write", Url(), {"--bind-dn", SlapdServer::UserDN("alice")});
  std::string pw = PasswordFile("wonderland");
  // Which characters need a backslash depends on their place. In " #lead+trail " the first and
  // last space are escaped, and the "#" is not, as it no longer comes first; in "#hash" it does
  // and is. Unescaped, "x,ou=admins" would name an entry x below a different parent.
  struct Case {
    const char* name;
    const char* dn;
  } cases[] = {
      {"Smith, John", "cn=Smith\\, John,ou=people,dc=example,dc=com"},
      {"x,ou=admins", "cn=x\\,ou\\=admins,ou=people,dc=example,dc=com"},
      {" #lead+trail ", "cn=\\ #lead\\+trail\\ ,ou=people,dc=example,dc=com"}, {"#hash", "cn=\\#hash,ou=people,dc=example,dc=com"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // A mail address of its own for each card lets the oracle find exactly this entry afterwards,
    // however the server spells its DN.
    std::string mail = "added" + std::to_string(n++) + "@example.com";
    RunResult r = Abook({"--password-file", pw, "add-card", dir, std::string("DisplayName=") + c.name,
                         "LastName=Added", "PrimaryEmail=" + mail});
    EXPECT_EQ(0, r.status) << c.name << ": " << r.err;
    std::string escapedDn = c.dn;
    std::string doubled;
    doubled = Escaped(escapedDn);
    // The attributes are logged and printed in a fixed order, sn before cn, although DisplayName
    // came first on the command line. The name appears raw in the log line and the card, and
    // escaped only in the DN, whose backslashes are then doubled for output.
    EXPECT_EQ(std::string("LDAP : adding objectClass top\n"
                          "LDAP : adding objectClass person\n"
                          "LDAP : adding objectClass organizationalperson\n"
                          "LDAP : adding objectClass inetorgperson\n"
                          "LDAP : adding objectClass divovidabpersonalpha\n"
                          "LDAP : setting attribute sn (LastName) to 'Added'\n"
                          "LDAP : setting attribute cn (DisplayName) to '") +
                  c.name + "'\nLDAP : setting attribute mail (PrimaryEmail) to '" + mail +
                  "'\nLDAP modification succeeded\ndn=" + doubled + "\tLastName=Added\tDisplayName=" + c.name +
                  "\tPrimaryEmail=" + mail + "\n",
              r.out)
        << c.name;
    // One entry, directly below ou=people, with the name as its cn.
    std::string found = Oracle("(mail=" + mail + ")", "one");
    EXPECT_EQ(1, std::count(found.begin(), found.end(), '\n')) << c.name << ": " << found;
  }
  // The comma in "x,ou=admins" must not have produced an ou of that name.
  EXPECT_EQ("", Oracle("(ou=admins)"));
}

TEST_F(LDAPDirectoryTest, ARefusedAddPrintsTheFailureAndExitsOne) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // Anonymous: slapd refuses the write.
  std::string dir = AddDirectory("Anon", Url());
  RunResult r = Abook({"add-card", dir, "DisplayName=Nobody", "LastName=Nobody"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.out.find("LDAP modification failed (code: 8, message: modifications require authentication)\n")) << r.out;
  // The card line with its DN is printed after a successful add, so its absence shows that the
  // refusal was not taken for success.
  EXPECT_EQ(std::string::npos, r.out.find("dn=")) << r.out;
  EXPECT_EQ("abook: the directory refused the change\n", r.err);
  // No name for the RDN: nothing is sent.
  r = Abook({"add-card", dir, "LastName=Nameless"});
  EXPECT_EQ(1, r.status);
  // The exit status alone would not tell a local refusal from a half-done add; the oracle confirms
  // that no entry with this surname exists.
  EXPECT_EQ("", Oracle("(sn=Nameless)"));
}

}  // namespace

namespace {

// One session for every string: ignored strings, matches, no match, the
// bound session reused, a filter too long to send (an error item).
TEST_F(LDAPDirectoryTest, AutocompleteLookupsThroughOneSession) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string dir = AddDirectory("Complete", Url() + "??sub?(objectclass=*)");
  // Far longer than a name anyone types, and made of a letter that needs no escaping, so its
  // length is the one thing wrong with it.
  std::string longText(10000, 'a');
  // One run looks up seven strings in turn. The failing one comes last, after the session has
  // already served matches and misses.
  RunResult r = Abook({"ldap-autocomplete", "--comment-format", "[sn]", dir, "j", "a@b", "x,y", "carol", "zzzz",
                       "dan smith", longText});
  EXPECT_EQ(0, r.status) << r.err;
  // A lookup line holds the text, a status, the default item's index and the number of items that
  // follow. The statuses seen here are 0 for no match, 1 for matches, 2 for an ignored string and
  // 3 for an error item. The index is -1 unless there is a match to preselect. An item line holds
  // value, comment and class, with the comment filled from "[sn]".
  std::string expected =
      "lookup\tj\t2\t-1\t0\n"
      "lookup\ta@b\t2\t-1\t0\n"
      "lookup\tx,y\t2\t-1\t0\n"
      "lookup\tcarol\t1\t0\t1\n"
      "item\tCarol Smith <carol@example.com>\tSmith\tremote-abook\n"
      "lookup\tzzzz\t0\t-1\t0\n"
      "lookup\tdan smith\t1\t0\t1\n"
      "item\tDan Smith <dan@example.com>\tSmith\tremote-abook\n"
      "lookup\t" + longText + "\t3\t-1\t1\n"
      "item\t<The directory search failed>\t\tremote-err\n";
  EXPECT_EQ(expected, r.out);
}

TEST_F(LDAPDirectoryTest, AutocompleteWithAnUnreachableServerGivesTheErrorItem) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string dir = AddDirectory("Nowhere", "ldap://127.0.0.1:1/" + SlapdServer::People());
  // The same string is asked twice to show that a failed connection does not end the run or
  // swallow the next lookup: each gets its own error item, and the exit status stays 0.
  RunResult r = Abook({"ldap-autocomplete", dir, "carol", "carol"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "lookup\tcarol\t3\t-1\t1\n"
      "item\t<Could not reach the directory server>\t\tremote-err\n"
      "lookup\tcarol\t3\t-1\t1\n"
      "item\t<Could not reach the directory server>\t\tremote-err\n",
      r.out);
}

}  // namespace

namespace {

// Counts newlines, so a last line without one would not be counted.
int Lines(const std::string& aText) { return int(std::count(aText.begin(), aText.end(), '\n')); }

std::string ReadFile(const std::string& aPath) { return ReadAll(aPath); }

// The whole directory into its replica: progress every tenth card, the
// DN kept in "_DN", the replica read offline; a failed download leaves the
// previous replica as it was; a name that is another book's, or a path,
// is replaced by a derived leaf.
TEST_F(LDAPDirectoryTest, ReplicationWritesTheReplicaAndAFailureKeepsTheOldOne) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // The filter leaves out the ou=bulk entry itself, which is no person; without it the subtree
  // would give 26 entries and not 25.
  std::string bulkUrl = "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()) +
                        "/ou=bulk,dc=example,dc=com??sub?(objectclass=inetOrgPerson)";
  std::string dir = AddDirectory("Bulk", bulkUrl, {"--file", "bulk.mab"});
  RunResult r = Abook({"ldap-replicate", dir});
  EXPECT_EQ(0, r.status) << r.err;
  // With 25 cards the progress lines come at 10 and 20, and the total appears only in the final
  // line with the file name.
  EXPECT_EQ("progress\t10\nprogress\t20\nreplicated\t25\tbulk.mab\n", r.out);
  std::string replica = mProfile + "/bulk.mab";
  RunResult dump = RunProgram(std::string(TW_BIN_DIR) + "/mork-dump", {replica}, mDir);
  EXPECT_NE(std::string::npos, dump.out.find("_DN")) << dump.out.substr(0, 400);
  EXPECT_NE(std::string::npos, dump.out.find("cn=Bulk 7,ou=bulk,dc=example,dc=com")) << dump.out.substr(0, 400);
  // Offline, the directory's cards are read from the replica; the same command online, further
  // down, prints nothing although the replica exists.
  r = Abook({"--offline", "cards", dir});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(25, Lines(r.out));
  r = Abook({"--offline", "query", dir + "?(or(PrimaryEmail,=,bulk7@example.com))"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(1, Lines(r.out)) << r.out;
  r = Abook({"cards", dir});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);

  // The server moves away: the download fails and the replica stays.
  std::string before = ReadFile(replica);
  std::string prefsPath = mProfile + "/prefs.js";
  std::string prefs = ReadFile(prefsPath);
  std::string port = ":" + std::to_string(sSlapd->Port()) + "/";
  size_t at = prefs.find(port);
  ASSERT_NE(std::string::npos, at);
  // Port 1 is where the tests expect no listener. Editing the prefs keeps the directory and its
  // file name, so the next run aims at the existing replica.
  prefs.replace(at, port.size(), ":1/");
  std::ofstream(prefsPath) << prefs;
  r = Abook({"ldap-replicate", dir});
  EXPECT_EQ(1, r.status);
  // No progress line either, since no entry arrived.
  EXPECT_EQ("", r.out);
  EXPECT_EQ(before, ReadFile(replica));
  std::vector<std::string> mabs;
  for (auto& e : std::filesystem::directory_iterator(mProfile))
    if (e.path().extension() == ".mab") mabs.push_back(e.path().filename().string());
  std::sort(mabs.begin(), mabs.end());
  // The exact list also rules out a half-written replica left behind under a temporary name.
  EXPECT_EQ((std::vector<std::string>{"abook.mab", "bulk.mab", "history.mab"}), mabs);
}

TEST_F(LDAPDirectoryTest, AReplicaNeverTakesAnotherBooksFileOrAPath) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string bulkUrl = "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()) +
                        "/ou=bulk,dc=example,dc=com??sub?(objectclass=inetOrgPerson)";
  // Puts a card into the personal address book first, so that overwriting the file would visibly
  // change it.
  ASSERT_EQ(0, Abook({"add-card", "divo-abmdbdirectory://abook.mab", "DisplayName=Mine", "PrimaryEmail=me@x"}).status);
  std::string personal = ReadFile(mProfile + "/abook.mab");
  // Two names belong to books the profile already has; the third climbs out of the profile
  // directory. In each case the replication must still succeed, under another name.
  for (const char* bad : {"abook.mab", "history.mab", "../outside.mab"}) {
    // The first character picks the directory name: "." gives BadPath, "a" BadAbook and "h"
    // BadHistory, so the three stay apart in one profile.
    std::string dir = AddDirectory(std::string("Bad") + (bad[0] == '.' ? "Path" : bad[0] == 'a' ? "Abook" : "History"),
                                   bulkUrl, {"--file", bad});
    RunResult r = Abook({"ldap-replicate", dir});
    EXPECT_EQ(0, r.status) << bad << ": " << r.err;
    // Skips the progress lines by searching from the end. The file name is what follows the last
    // tab, and pop_back removes its newline.
    std::string last = r.out.substr(r.out.rfind("replicated\t"));
    std::string name = last.substr(last.rfind('\t') + 1);
    name.pop_back();
    EXPECT_NE(bad, name);
    EXPECT_EQ(std::string::npos, name.find('/')) << name;
    EXPECT_EQ("replicated\t25\t" + name + "\n", last) << bad;
    EXPECT_TRUE(std::filesystem::exists(mProfile + "/" + name)) << name;
  }
  EXPECT_EQ(personal, ReadFile(mProfile + "/abook.mab"));
  // "../outside.mab" seen from the profile is a file directly in mDir, which is where an unchecked
  // path would have put it.
  EXPECT_FALSE(std::filesystem::exists(mDir + "/outside.mab"));
}

}  // namespace

namespace {

// The password is kept under the directory's URL: saved once, it serves
// every later query, autocomplete and replication of that directory, with
// no prompt (the headless prompt would cancel).
TEST_F(LDAPDirectoryTest, OneSavedPasswordServesEveryQueryOfTheDirectory) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string dir = AddDirectory("Bound", Url() + "??sub?(objectclass=*)", {"--bind-dn", SlapdServer::UserDN("alice")});
  // The one run that is given the password. The runs after it are separate processes, so they can
  // have it only from what was kept in the profile.
  RunResult r = Abook({"--password-file", PasswordFile("wonderland"), "ldap-search", dir, "(or(DisplayName,c,carol))"});
  EXPECT_EQ(0, r.status) << r.err;
  // Two lines are the filter line and one card.
  EXPECT_EQ(2, Lines(r.out)) << r.out;
  r = Abook({"ldap-search", dir, "(or(DisplayName,c,dan))"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(2, Lines(r.out)) << r.out;
  r = Abook({"ldap-autocomplete", dir, "dan"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("lookup\tdan\t1\t0\t1\nitem\tDan Smith <dan@example.com>\t\tremote-abook\n", r.out);
  // Three binds as alice, none anonymous.
  std::string log = sSlapd->Log();
  // slapd logs a simple bind as method 128, the value of the LDAP simple authentication tag.
  std::string bind = "BIND dn=\"" + SlapdServer::UserDN("alice") + "\" method=128";
  size_t count = 0;
  for (size_t at = log.find(bind); at != std::string::npos; at = log.find(bind, at + 1)) count++;
  // A lower bound and not an exact count: the server and its log are shared, and the test that
  // adds cards binds as alice as well. On failure at most the last 2000 characters of the log are
  // shown.
  EXPECT_GE(count, 3u) << log.substr(log.size() > 2000 ? log.size() - 2000 : 0);
}

}  // namespace

namespace {

// BER for the scripted server's replies.
std::string Tlv(unsigned char aTag, const std::string& aContent) {
  // Tag, length, content. Below 128 the length is one byte; above, a first byte of 0x80 plus the
  // number of length bytes is followed by the length itself, high byte first. 300 bytes of content
  // give 82 01 2c.
  std::string out(1, char(aTag));
  size_t n = aContent.size();
  if (n < 0x80) {
    out += char(n);
  } else {
    std::string len;
    // Each lower byte is put in front of none but the ones taken before it, so the highest byte
    // ends up first as BER requires.
    for (; n; n >>= 8) len.insert(len.begin(), char(n & 0xff));
    out += char(0x80 | len.size());
    out += len;
  }
  return out + aContent;
}
std::string Hex(const std::string& aBytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out = "HEX: ";
  // Read as unsigned char, since a byte from 0x80 up could otherwise be negative and index outside
  // the digit table.
  for (unsigned char c : aBytes) {
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}
// The LDAP envelope: a sequence of message id and operation. The id is written as a single byte,
// which is a correct positive integer up to 127.
std::string Message(int aId, const std::string& aOp) { return Tlv(0x30, Tlv(0x02, std::string(1, char(aId))) + aOp); }
// The body common to LDAP answers: result code, then an empty matched DN and an empty message. The
// tag tells which answer it is, 0x61 for a bind and 0x65 for the end of a search.
std::string Result(unsigned char aTag, int aCode) {
  return Tlv(aTag, Tlv(0x0a, std::string(1, char(aCode))) + Tlv(0x04, "") + Tlv(0x04, ""));
}
// A search result entry: the DN, then a sequence of attributes, each a type with a set of values.
// aCn goes into the DN unescaped, so it must be a plain name.
std::string Entry(const std::string& aCn) {
  auto attr = [](const std::string& aType, const std::string& aValue) {
    return Tlv(0x30, Tlv(0x04, aType) + Tlv(0x31, Tlv(0x04, aValue)));
  };
  return Tlv(0x64, Tlv(0x04, "cn=" + aCn + ",ou=people,dc=example,dc=com") +
                       Tlv(0x30, attr("cn", aCn) + attr("sn", "Scripted") + attr("mail", aCn + "@example.com")));
}
// Reads the bind and answers it, reads the search and plays aAfterSearch.
std::vector<std::string> SearchScript(const std::vector<std::string>& aAfterSearch, int aBindCode = 0) {
  // Replies must carry the id of the request they answer: the bind is message 1, and the search
  // that follows is message 2. A refused bind ends the script, as the client is not expected to
  // search after it.
  std::vector<std::string> script{"BER", Hex(Message(1, Result(0x61, aBindCode)))};
  if (aBindCode != 0) return script;
  script.push_back("BER");
  script.insert(script.end(), aAfterSearch.begin(), aAfterSearch.end());
  return script;
}

// What the server ends a search with decides the result: 0 and 4 are a
// complete answer, any other code or a hang-up is an error (exit 1, the
// search failed), whatever came before.
TEST_F(LDAPDirectoryTest, ScriptedServerResultCodesAndHangUpsEndTheSearch) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // The entry is sent before the ending under test, to show that a card already received does not
  // turn an error into a success.
  std::string one = Hex(Message(2, Entry("Ann")));
  // Codes 3 and 4 are both limits, but only 4, the size limit, counts as complete. For failing
  // cases cards stays 0 even when an entry was sent, because the test does not fix whether its
  // line was printed before the failure.
  struct Case {
    const char* name;
    std::vector<std::string> script;
    int status;
    size_t cards;
  } cases[] = {
      {"success", SearchScript({one, Hex(Message(2, Result(0x65, 0)))}), 0, 1},
      {"size limit", SearchScript({one, Hex(Message(2, Result(0x65, 4)))}), 0, 1},
      {"time limit", SearchScript({one, Hex(Message(2, Result(0x65, 3)))}), 1, 0},
      {"no such object", SearchScript({Hex(Message(2, Result(0x65, 32)))}), 1, 0},
      {"busy", SearchScript({Hex(Message(2, Result(0x65, 51)))}), 1, 0},
      {"refused bind", SearchScript({}, 53), 1, 0},
      {"hang-up after an entry", SearchScript({one, "X"}), 1, 0},
      {"reset after an entry", SearchScript({one, "RST"}), 1, 0},
      {"hang-up before the bind answer", {"BER", "X"}, 1, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The server comes first, because its port is part of the directory's URL.
    ScriptedServer server(c.script);
    std::string dir = AddDirectory("Scripted" + std::to_string(n++),
                                   "ldap://127.0.0.1:" + std::to_string(server.Port()) + "/" + SlapdServer::People());
    RunResult r = Abook({"ldap-search", dir, "(or(DisplayName,c,a))"});
    EXPECT_EQ(c.status, r.status) << c.name << ": " << r.err;
    std::string expected = "filter\t(|(cn=*a*))\n";
    if (c.cards)
      expected += "dn=cn=Ann,ou=people,dc=example,dc=com\tLastName=Scripted\tDisplayName=Ann\t"
                  "PrimaryEmail=Ann@example.com\n";
    if (c.status == 0) {
      EXPECT_EQ(expected, r.out) << c.name;
    } else {
      // The lines printed stay; nothing follows the failure.
      EXPECT_EQ(0u, r.out.rfind(expected, 0)) << c.name << ": " << r.out;
      EXPECT_EQ("abook: the search failed\n", r.err) << c.name;
    }
    server.Wait();
  }
}

// A server's own size limit and the directory's max hits are each a
// complete answer: the smaller one decides how many cards come.
TEST_F(LDAPDirectoryTest, ServerSizeLimitAndMaxHitsEachEndTheSearchComplete) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  // A server of its own, because a size limit on the shared one would cut the results of the other
  // tests.
  SlapdServer::Options options;
  options.sizeLimit = 10;
  SlapdServer limited({}, options);
  ASSERT_TRUE(limited.Started()) << limited.Error();
  std::string bulk;
  for (int i = 1; i <= 25; i++) {
    std::string n = std::to_string(i);
    bulk += "dn: cn=Limited " + n + "," + SlapdServer::People() + "\nobjectClass: inetOrgPerson\ncn: Limited " + n +
            "\nsn: Limited\nmail: limited" + n + "@example.com\n\n";
  }
  ASSERT_TRUE(limited.Add(bulk));
  std::string url = "ldap://127.0.0.1:" + std::to_string(limited.Port()) + "/" + SlapdServer::People();
  // With 25 matching entries and a server limit of 10, the expected count is the smaller of that
  // and max hits: 100 gives 10, 4 gives 4, and 10 is the case where both limits meet.
  struct Case {
    const char* maxHits;
    int cards;
  } cases[] = {{"100", 10}, {"10", 10}, {"4", 4}};
  for (const Case& c : cases) {
    std::string dir = AddDirectory(std::string("Limit") + c.maxHits, url, {"--max-hits", c.maxHits});
    RunResult r = Abook({"ldap-search", dir, "(or(PrimaryEmail,bw,limited))"});
    EXPECT_EQ(0, r.status) << c.maxHits << ": " << r.err;
    std::string dns = DNs(r.out);
    EXPECT_EQ(c.cards, Lines(dns)) << c.maxHits << ": " << r.out;
  }
  // The server's limit ends a replication as a success with what came.
  std::string dir = AddDirectory("LimitedCopy", url + "??sub?(sn=Limited)", {"--max-hits", "100", "--file", "lim.mab"});
  RunResult r = Abook({"ldap-replicate", dir});
  EXPECT_EQ(0, r.status) << r.err;
  // Ten cards make exactly one progress line, followed by the total; the replica holds what the
  // server was willing to send.
  EXPECT_EQ("progress\t10\nreplicated\t10\tlim.mab\n", r.out);
}

// A download the server ends mid-way, or a disk too full for the new
// replica's commit, leaves the previous replica as it was and no other
// file, and tells no success.
TEST_F(LDAPDirectoryTest, AReplicationCutShortOrUnwritableKeepsTheOldReplica) {
  if (!NeedSlapd()) GTEST_SKIP() << kSkip;
  std::string bulkUrl = "ldap://127.0.0.1:" + std::to_string(sSlapd->Port()) +
                        "/ou=bulk,dc=example,dc=com??sub?(objectclass=inetOrgPerson)";
  std::string dir = AddDirectory("Keep", bulkUrl, {"--file", "keep.mab"});
  RunResult r = Abook({"ldap-replicate", dir});
  ASSERT_EQ(0, r.status) << r.err;
  std::string replica = mProfile + "/keep.mab";
  std::string before = ReadAll(replica);
  // Taken after the first good replication, so the later comparisons show both that the replica is
  // still there and that no extra file was left.
  std::vector<std::string> files = ProfileFiles(".mab");

  // The disk fills: the commit of the new replica fails.
  std::string prefs = ReadAll(mProfile + "/prefs.js");
  ASSERT_LT(prefs.size() + 1024, before.size()) << "the replica is too small to fail its commit alone";
  // The new replica would hold the same 25 cards as the old one, so half the old size is too
  // little room for it.
  r = Abook({"ldap-replicate", dir}, before.size() / 2);
  EXPECT_EQ(1, r.status) << r.out;
  // Progress lines are allowed here, since the download itself can run to its end before the
  // commit fails.
  EXPECT_EQ(std::string::npos, r.out.find("replicated")) << r.out;
  EXPECT_EQ("abook: the replication failed\n", r.err);
  EXPECT_EQ(before, ReadAll(replica));
  EXPECT_EQ(files, ProfileFiles(".mab"));

  // The server hangs up after some entries.
  std::vector<std::string> script{"BER", Hex(Message(1, Result(0x61, 0))), "BER"};
  // Twelve entries take the download past its first progress line, so the hang-up comes when cards
  // have already been received and not before any work was done.
  for (int i = 0; i < 12; i++) script.push_back(Hex(Message(2, Entry("Cut" + std::to_string(i)))));
  script.push_back("X");
  ScriptedServer server(script);
  // The directory keeps its name and file, and just its port changes, so this run would replace
  // the same replica.
  MoveServer(sSlapd->Port(), server.Port());
  r = Abook({"ldap-replicate", dir});
  EXPECT_EQ(1, r.status) << r.out;
  EXPECT_EQ("progress\t10\n", r.out);
  EXPECT_EQ(before, ReadAll(replica));
  EXPECT_EQ(files, ProfileFiles(".mab"));
  server.Wait();
  // The old replica still reads.
  r = Abook({"--offline", "cards", dir});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(25, Lines(r.out));
}

}  // namespace
