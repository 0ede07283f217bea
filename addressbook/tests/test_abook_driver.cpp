// The abook driver against fresh profiles, as a user of the program runs it.
#include <sys/wait.h>
#include <cstdio>
#include <filesystem>
#include "AbTestUtils.h"

namespace {

// What one run of the driver left behind: the exit code, or -1 when there is none, and both output
// streams in full.
struct RunResult {
  int status;
  std::string out;
  std::string err;
};

// Runs the driver through the shell. aArgs is pasted in unquoted, so a caller puts its own single
// quotes around anything with blanks, "?", "<" or parentheses. The error file sits beside the
// profile directory, not inside it: profile "p2" gives "p2.stderr". That keeps the profile's
// contents untouched and works even when the profile directory does not exist.
RunResult Abook(const std::string& aProfile, const std::string& aArgs) {
  std::string errFile = aProfile + ".stderr";
  std::string cmd = std::string(TW_BIN_DIR) + "/abook --profile '" + aProfile + "' " + aArgs + " 2>'" + errFile + "'";
  FILE* p = popen(cmd.c_str(), "r");
  RunResult r{-1, "", ""};
  if (!p) return r;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // The pipe has been read to its end by now, so the child cannot be stuck writing to a full pipe
  // while pclose waits for it. pclose returns a wait status, not an exit code, hence the macros on
  // the next line.
  int status = pclose(p);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.err = AbReadFile(errFile);
  std::remove(errFile.c_str());
  return r;
}

// The tests expect record keys that count from 1 and books with nothing in them, so each relies on
// starting with an mDir that no other test has filled.
class AbookDriver : public AbTest {};

// --help needs no profile: the usage on standard output, naming what each
// command prints; bad usage still goes to standard error with exit 2.
TEST_F(AbookDriver, HelpPrintsTheUsageAndTheOutputColumns) {
  // Abook() always passes --profile, so the run without a profile has to build its own command
  // here.
  std::string errFile = mDir + "/help.stderr";
  FILE* p = popen((std::string(TW_BIN_DIR) + "/abook --help 2>'" + errFile + "'").c_str(), "r");
  ASSERT_TRUE(p);
  std::string out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ("", AbReadFile(errFile));
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(0u, out.rfind("usage: abook --profile DIR [--offline] [--password-file F] (list-books", 0)) << out;
  for (const char* column : {"list-books   a book: URI, directory type, name\n",
                             "cards, query a card: RecordKey=KEY, then FIELD=VALUE", "add-list     the new list's URI\n"})
    EXPECT_NE(std::string::npos, out.find(column)) << column;
  // With a profile in front, --help is no longer accepted as a request for help: the same text is
  // expected, but on standard error and with exit 2.
  RunResult bad = Abook(mDir, "--help");
  EXPECT_EQ(2, bad.status);
  EXPECT_EQ("", bad.out);
  EXPECT_EQ(out, bad.err);
}

TEST_F(AbookDriver, FreshProfileListsTheDefaultBooks) {
  RunResult r = Abook(mDir, "list-books");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "divo-abmdbdirectory://abook.mab\t2\tPersonal Address Book\n"
      "divo-abmdbdirectory://history.mab\t2\tCollected Addresses\n",
      r.out);
  // Listing the books also creates the file of the personal book, and its bytes must equal the
  // stored sample of an empty book.
  EXPECT_EQ(AbReadFile(std::string(TW_TEST_DATA) + "/empty-book.mab"), AbReadFile(mDir + "/abook.mab"));
}

TEST_F(AbookDriver, CardsListsAndQueries) {
  const std::string book = "divo-abmdbdirectory://abook.mab";
  // Each argument splits at its first "=", so Custom1 gets the value "a=b". The C++ literal puts a
  // real tab into Notes, while the expected output has a backslash and a "t", because a raw tab
  // would look like a column break. PreferMailFormat=true reads back as 2, and fields print in the
  // driver's own order: Custom1 comes before Notes although it was given last.
  RunResult r = Abook(mDir, "add-card " + book +
                                " FirstName=Ann LastName=Lee PrimaryEmail=ann@example.com 'Notes=tab\there' "
                                "PreferMailFormat=true AllowRemoteContent=true 'Custom1=a=b'");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tFirstName=Ann\tLastName=Lee\tPrimaryEmail=ann@example.com\tCustom1=a=b\tNotes=tab\\there\t"
      "PreferMailFormat=2\tAllowRemoteContent=true\n",
      r.out);
  r = Abook(mDir, "add-card " + book + " FirstName=Bo 'DisplayName=Bo \xc3\xa9' PrimaryEmail=bo@example.org");
  ASSERT_EQ(0, r.status) << r.err;
  // One member address belongs to card 1 and the other to no card yet. The list therefore adds two
  // records: card 3 for the new address and card 4 for the list itself, as the next listing shows.
  r = Abook(mDir, "add-list " + book + " Friends ann@example.com new@example.net");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(book + "/MailList1\n", r.out);
  r = Abook(mDir, "cards " + book);
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tFirstName=Ann\tLastName=Lee\tPrimaryEmail=ann@example.com\tCustom1=a=b\tNotes=tab\\there\t"
      "PreferMailFormat=2\tAllowRemoteContent=true\n"
      "RecordKey=2\tFirstName=Bo\tDisplayName=Bo \xc3\xa9\tPrimaryEmail=bo@example.org\n"
      "RecordKey=3\tPrimaryEmail=new@example.net\n"
      "RecordKey=4\tLastName=Friends\tDisplayName=Friends\tIsMailList=true\tMailListURI=" +
          book + "/MailList1\n",
      r.out);
  // A list's URI works as a directory of its own. It prints the member cards 1 and 3 under the
  // keys they have in the book, without card 2 or the list's own card.
  r = Abook(mDir, "cards " + book + "/MailList1");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tFirstName=Ann\tLastName=Lee\tPrimaryEmail=ann@example.com\tCustom1=a=b\tNotes=tab\\there\t"
      "PreferMailFormat=2\tAllowRemoteContent=true\n"
      "RecordKey=3\tPrimaryEmail=new@example.net\n",
      r.out);
  // The first condition matches card 2 by the ending of its address. The second matches card 1
  // although the query says "ann" and the card "Ann", so "=" ignores case. Cards 3 and 4 meet
  // neither condition and stay out.
  r = Abook(mDir, "query '" + book + "?(or(PrimaryEmail,ew,.org)(FirstName,=,ann))'");
  ASSERT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tFirstName=Ann\tLastName=Lee\tPrimaryEmail=ann@example.com\tCustom1=a=b\tNotes=tab\\there\t"
      "PreferMailFormat=2\tAllowRemoteContent=true\n"
      "RecordKey=2\tFirstName=Bo\tDisplayName=Bo \xc3\xa9\tPrimaryEmail=bo@example.org\n",
      r.out);
  // The file holds what was printed, readable by the storage engine's dump.
  std::string dump = AbMorkDump(mDir + "/abook.mab");
  EXPECT_EQ(0u, dump.find("ok\n")) << dump;
  // The list row refers to its members by record key: Address1=1 and Address2=3 are the two cards
  // printed for the list above. LastRecordKey=4 is the highest key handed out, the list's card
  // included.
  for (const char* cell : {"ListName=Friends", "ListTotalAddresses=2", "Address1=1", "Address2=3",
                           "LastRecordKey=4", "LowercasePrimaryEmail=bo@example.org"})
    EXPECT_NE(std::string::npos, dump.find(cell)) << cell << "\n" << dump;
}

// The whole file, as the storage engine reads it: a member address that
// differs from a card's only in case is a card of its own (exact match).
TEST_F(AbookDriver, WrittenBookDumpsAsExpected) {
  const std::string book = "divo-abmdbdirectory://abook.mab";
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " FirstName=Ann PrimaryEmail=Ann@Example.com").status);
  // The first two members differ in case alone, and the card added above has the second spelling,
  // so the stored dump pins down which of them gets a new card.
  ASSERT_EQ(0, Abook(mDir, "add-list " + book + " Friends ann@example.com Ann@Example.com new@example.net").status);
  EXPECT_EQ(AbReadFile(std::string(TW_TEST_DATA) + "/card-and-list.dump"), AbMorkDump(mDir + "/abook.mab"));
}

// One failing command line. The message needs to be only the beginning of standard error, so text
// after it, such as the rest of the usage, may change freely.
struct BadCase {
  const char* args;
  int status;
  const char* message;
};

TEST_F(AbookDriver, BadInput) {
  const std::string book = "divo-abmdbdirectory://abook.mab";
  // Exit 2 stands for a command line that is itself malformed and comes with the usage; exit 1 is
  // for a well-formed command that could not be carried out. The last two rows separate a query
  // that does not parse from a URI that has no query at all.
  const BadCase cases[] = {
      {"", 2, "usage: abook"},
      {"frob", 2, "usage: abook"},
      {"cards", 2, "usage: abook"},
      {"cards divo-abmdbdirectory://nosuch.mab", 1, "abook: unknown directory"},
      {"cards divo-abmdbdirectory://abook.mab/MailList9", 1, "abook: unknown directory"},
      {"cards divo-abmdbdirectory://../x.mab", 1, "abook: unknown directory"},
      {"add-card divo-abmdbdirectory://abook.mab Bogus=1", 1, "abook: unknown field Bogus"},
      {"add-card divo-abmdbdirectory://abook.mab NoEquals", 1, "abook: not FIELD=VALUE"},
      {"query 'divo-abmdbdirectory://abook.mab?(PrimaryEmail,zz,x)'", 1, "abook: bad query"},
      {"query divo-abmdbdirectory://abook.mab", 1, "abook: not a search directory"},
  };
  for (const auto& c : cases) {
    RunResult r = Abook(mDir, c.args);
    EXPECT_EQ(c.status, r.status) << c.args;
    EXPECT_EQ(0u, r.err.find(c.message)) << c.args << ": " << r.err;
  }
  // A profile directory that does not exist is an error and not a request to create one.
  RunResult r = Abook(mDir + "/missing", "list-books");
  EXPECT_EQ(1, r.status);
  // A damaged book is kept aside and replaced.
  std::string other = mDir + "/p2";
  // The damaged book gets a profile of its own, because the driver must meet the bad bytes the
  // first time it opens that file.
  std::filesystem::create_directories(other);
  AbWriteFile(other + "/abook.mab", "garbage");
  r = Abook(other, "cards " + book);
  EXPECT_EQ(0, r.status) << r.err;
  // The backup has to hold the damaged bytes exactly, as it is the one remaining copy of what the
  // user had.
  EXPECT_EQ("garbage", AbReadFile(other + "/abook.mab.bak"));
}

// vcard-parse prints the tree in preorder, escaping as cards does; --write
// prints the written text; a text that does not parse is exit 1 with
// nothing on standard output.
TEST_F(AbookDriver, VCardParsePrintsTheTreeOrTheWrittenText) {
  std::string file = mDir + "/in.vcf";
  // Each property exercises one decoding step. The escaped ";" stays inside the second part of N,
  // giving "Jo;hn". In NOTE, "=0A" takes exactly two hex digits, so the "b" after it is text: "a",
  // line break, "b", tab, "c". PHOTO's "AAEC" decodes to the three bytes 00 01 02, printed as hex,
  // with a datasize of 3 below it.
  AbWriteFile(file, "BEGIN:VCARD\r\nN:Doe;Jo\\;hn\r\nNOTE;QP:a=0Ab\tc\r\nPHOTO;BASE64:\r\n AAEC\r\n\r\nEND:VCARD\r\n");
  RunResult r = Abook(mDir, "vcard-parse '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "0\tvcard\t0\t\n1\tn\t0\t\n2\tf\t2\tDoe\n2\tg\t2\tJo;hn\n1\tnote\t2\ta\\nb\\tc\n"
      "2\tquoted-printable\t0\t\n1\tphoto\t5\t000102\n2\tbase64\t0\t\n2\tdatasize\t4\t3\n",
      r.out);
  // Writing normalizes and does not echo the input: names come out in lower case, QP is spelled
  // out, the line break in the note becomes "=0A" followed by a soft break, and the base64 lines
  // get a deeper indent.
  r = Abook(mDir, "vcard-parse --write '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "begin:vcard\r\nn:Doe;Jo\\;hn\r\nnote;quoted-printable:a=0A=\r\n\tb\tc\r\nphoto;base64:\r\n    AAEC\r\n\r\n"
      "\r\nend:vcard\r\n\r\n",
      r.out);
  // A property with no enclosing BEGIN:VCARD is not a vCard, however well formed the line is.
  AbWriteFile(file, "FN:x\r\n");
  r = Abook(mDir, "vcard-parse '" + file + "'");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("abook: " + file + " does not parse\n", r.err);
  EXPECT_EQ(2, Abook(mDir, "vcard-parse").status);
}

// vcard-export gives each person's text, lists left out, empty books
// nothing.
TEST_F(AbookDriver, VCardExportConcatenatesTheCards) {
  std::string book = "divo-abmdbdirectory://abook.mab";
  RunResult r = Abook(mDir, "vcard-export " + book);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " DisplayName=Ann PrimaryEmail=ann@example.com").status);
  // A card with nothing but a note is still exported. Its "%41" has to survive as written; an
  // unescape anywhere on the way out would turn it into "A".
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " 'Notes=100%41 off'").status);
  // The member already has a card, so this adds just the list's own record, and the export below
  // must show two cards and not three.
  ASSERT_EQ(0, Abook(mDir, "add-list " + book + " Team ann@example.com").status);
  r = Abook(mDir, "vcard-export " + book);
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "begin:vcard\r\nfn:Ann\r\nemail;internet:ann@example.com\r\nversion:2.1\r\nend:vcard\r\n\r\n"
      "begin:vcard\r\nnote:100%41 off\r\nversion:2.1\r\nend:vcard\r\n\r\n",
      r.out);
  // An unknown book is an error, unlike the empty book at the start, which gives no text and exit
  // 0.
  r = Abook(mDir, "vcard-export divo-abmdbdirectory://none.mab");
  EXPECT_EQ(1, r.status);
}

// ldif-import prints the book's cards after the import, lists as list
// cards; a file that is not LDIF is exit 1 and imports nothing.
TEST_F(AbookDriver, LDIFImportPrintsTheBook) {
  std::string book = "divo-abmdbdirectory://abook.mab";
  std::string file = mDir + "/in.ldif";
  // The group comes before the person it names, yet the person gets key 1 and the list key 2
  // below. This order checks that a list can refer to a record further down in the file.
  AbWriteFile(file, "dn: cn=T\nobjectclass: groupOfNames\ncn: T\nmember: cn=Ann,mail=ann@x\n\n"
                    "dn: cn=Ann,mail=ann@x\ncn: Ann\nmail: ann@x\nst: S\n");
  // With --home the plain "st" attribute lands in HomeState.
  RunResult r = Abook(mDir, "ldif-import --home " + book + " '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tDisplayName=Ann\tPrimaryEmail=ann@x\tHomeState=S\n"
      "RecordKey=2\tLastName=T\tDisplayName=T\tIsMailList=true\tMailListURI=divo-abmdbdirectory://abook.mab/MailList1\n",
      r.out);
  std::string other = mDir + "/other.txt";
  // A lone dn line with no attribute after it is not enough to be taken for LDIF.
  AbWriteFile(other, "dn: x\n");
  r = Abook(mDir, "ldif-import " + book + " '" + other + "'");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("abook: " + other + " is not an LDIF file\n", r.err);
  EXPECT_EQ(2, Abook(mDir, "ldif-import " + book).status);
}

// autocomplete over two books: popularity order (5, 0, 5 gives first,
// third, second), duplicates across books, both name orders for two words,
// addresses without "@", the comment column, and a card name that holds a
// header line.
TEST_F(AbookDriver, AutoCompleteLookups) {
  const std::string personal = "divo-abmdbdirectory://abook.mab", collected = "divo-abmdbdirectory://history.mab";
  // Each row is a book file and the add-card arguments for it. Only the rows with a DisplayName
  // can give an item of the form "name <address>"; the others show the bare address. The two Dup
  // rows hold the same address in different case and in different books, with popularity 1 and 2.
  const char* const cards[][2] = {
      {"abook.mab", "'DisplayName=Ann One' PrimaryEmail=ann1@x.org PopularityIndex=5"},
      {"abook.mab", "'DisplayName=Ann Two' PrimaryEmail=ann2@x.org"},
      {"abook.mab", "'DisplayName=Ann Three' PrimaryEmail=ann3@x.org PopularityIndex=5"},
      {"abook.mab", "FirstName=John LastName=Smithers PrimaryEmail=js@x.org"},
      {"abook.mab", "FirstName=Smith LastName=Johnson PrimaryEmail=sj@x.org SecondEmail=sj2@y.org"},
      {"abook.mab", "FirstName=Bob PrimaryEmail=bob"},
      {"abook.mab", "FirstName=Dup PrimaryEmail=dup@x.org PopularityIndex=1"},
      {"history.mab", "FirstName=Dup PrimaryEmail=DUP@x.org PopularityIndex=2"},
      {"history.mab", "FirstName=Max PrimaryEmail=max@x.org"},
      {"abook.mab", "'DisplayName=Eve\r\nBcc: x@evil.example' PrimaryEmail=eve@x.org"},
  };
  for (const auto& c : cards)
    ASSERT_EQ(0, Abook(mDir, "add-card divo-abmdbdirectory://" + std::string(c[0]) + " " + c[1]).status) << c[1];
  // The last number on a lookup line is the count of item lines that follow it. "john smi" finds
  // both John Smithers and Smith Johnson, and the latter gives two items, one for each address. Of
  // the Dup pair the one with popularity 2 remains, from the other book. "e" finds Eve alone, so a
  // letter inside a word does not match. The text with a comma and the empty text give no items
  // and a first number of 2, where "bob", which merely finds nothing, gives 0.
  RunResult r = Abook(mDir, "autocomplete --comment-column 1 ann 'john smi' 'john ' bob dup 'x,y' '' e max");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "lookup\tann\t1\t0\t3\n"
      "item\tAnn One <ann1@x.org>\tPersonal Address Book\tlocal-abook\n"
      "item\tAnn Three <ann3@x.org>\tPersonal Address Book\tlocal-abook\n"
      "item\tAnn Two <ann2@x.org>\tPersonal Address Book\tlocal-abook\n"
      "lookup\tjohn smi\t1\t0\t3\n"
      "item\tjs@x.org\tPersonal Address Book\tlocal-abook\n"
      "item\tsj@x.org\tPersonal Address Book\tlocal-abook\n"
      "item\tsj2@y.org\tPersonal Address Book\tlocal-abook\n"
      "lookup\tjohn \t1\t0\t3\n"
      "item\tjs@x.org\tPersonal Address Book\tlocal-abook\n"
      "item\tsj@x.org\tPersonal Address Book\tlocal-abook\n"
      "item\tsj2@y.org\tPersonal Address Book\tlocal-abook\n"
      "lookup\tbob\t0\t-1\t0\n"
      "lookup\tdup\t1\t0\t1\n"
      "item\tDUP@x.org\tCollected Addresses\tlocal-abook\n"
      "lookup\tx,y\t2\t-1\t0\n"
      "lookup\t\t2\t-1\t0\n"
      "lookup\te\t1\t0\t1\n"
      "item\t\"Eve  Bcc: x@evil.example\" <eve@x.org>\tPersonal Address Book\tlocal-abook\n"
      "lookup\tmax\t1\t0\t1\n"
      "item\tmax@x.org\tCollected Addresses\tlocal-abook\n",
      r.out);
  // Without the comment column no comment is set; "joh" after "jo"
  // narrows the first results.
  r = Abook(mDir, "autocomplete --comment-column 0 jo joh");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "lookup\tjo\t1\t0\t3\n"
      "item\tjs@x.org\t\tlocal-abook\n"
      "item\tsj@x.org\t\tlocal-abook\n"
      "item\tsj2@y.org\t\tlocal-abook\n"
      "lookup\tjoh\t1\t0\t3\n"
      "item\tjs@x.org\t\tlocal-abook\n"
      "item\tsj@x.org\t\tlocal-abook\n"
      "item\tsj2@y.org\t\tlocal-abook\n",
      r.out);
  EXPECT_EQ(2, Abook(mDir, "autocomplete").status);
}

// collect: new cards for unknown addresses (names split at the last
// blank, screen names only at an IM domain written exactly), a known card
// completed but not renamed, a format set only where it was unknown, and a
// card known by its second address left alone.
TEST_F(AbookDriver, CollectFillsTheCollectingBook) {
  const std::string book = "divo-abmdbdirectory://history.mab";
  // Modified cards store the time; the driver takes the tests' clock.
  setenv("TW_AB_CLOCK", std::to_string(kAbTestClock).c_str(), 1);
  // These four cards get keys 1 to 4, one for each way an address can already be known: a format
  // set and no name, neither of them, a name to keep, and a match by the second address. FALSE is
  // stored as format 1.
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " PrimaryEmail=plain@x.org PreferMailFormat=FALSE").status);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " PrimaryEmail=noname@x.org").status);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " 'DisplayName=Kept Name' PrimaryEmail=kept@x.org").status);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " PrimaryEmail=k2@x.org SecondEmail=second@x.org").status);
  // Card 1 gains a name but keeps format 1, as --format 2 fills only an unknown format. Card 3
  // keeps its name and takes the format. Card 4 is left as it was, without even a format. The
  // unknown addresses become cards 5 to 8: "John Q Public" splits into "John Q" and "Public", and
  // of the two addresses at the IM domain only the lower-case one yields a screen name.
  RunResult r = Abook(mDir, "collect --book " + book +
                                " --create --format 2 '\"John Q Public\" <jqp@x.org>, bare@x.org, "
                                "Plain Person <plain@x.org>, New Name <noname@x.org>, Other <kept@x.org>, "
                                "Sec <second@x.org>, scr@aim.com, up@AIM.com'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(
      "RecordKey=1\tFirstName=Plain\tLastName=Person\tDisplayName=Plain Person\tPrimaryEmail=plain@x.org\t"
      "PreferMailFormat=1\n"
      "RecordKey=2\tFirstName=New\tLastName=Name\tDisplayName=New Name\tPrimaryEmail=noname@x.org\t"
      "PreferMailFormat=2\n"
      "RecordKey=3\tDisplayName=Kept Name\tPrimaryEmail=kept@x.org\tPreferMailFormat=2\n"
      "RecordKey=4\tPrimaryEmail=k2@x.org\tSecondEmail=second@x.org\n"
      "RecordKey=5\tFirstName=John Q\tLastName=Public\tDisplayName=John Q Public\tPrimaryEmail=jqp@x.org\t"
      "PreferMailFormat=2\n"
      "RecordKey=6\tPrimaryEmail=bare@x.org\tPreferMailFormat=2\n"
      "RecordKey=7\tPrimaryEmail=scr@aim.com\t_AimScreenName=scr\tPreferMailFormat=2\n"
      "RecordKey=8\tPrimaryEmail=up@AIM.com\tPreferMailFormat=2\n",
      r.out);
  // Without --create unknown addresses stay out; the default book is the
  // personal one.
  r = Abook(mDir, "collect --book '' someone@x.org");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  // Options without any address to collect are a usage error.
  EXPECT_EQ(2, Abook(mDir, "collect --create").status);
  unsetenv("TW_AB_CLOCK");
}

// vcard-import: the file as a "text/x-vcard" document through the content
// handler; the dialog's card is the first card of the text, and a "%41"
// in it stays as written (unescaped once only).
TEST_F(AbookDriver, VCardImportAddsTheDialogsCard) {
  std::string file = mDir + "/in.vcf";
  // The note carries "%41" and "%0D%0A" as plain text. One unescape too many would turn them into
  // "A" and a line break, and the expected output below would no longer match. The second card is
  // there to show that it is ignored.
  AbWriteFile(file,
              "BEGIN:VCARD\r\nFN:Ann Lee\r\nN:Lee;Ann\r\nEMAIL;INTERNET:ann@x.org\r\nNOTE:100%41 and %0D%0A\r\n"
              "END:VCARD\r\nBEGIN:VCARD\r\nFN:Second\r\nEND:VCARD\r\n");
  RunResult r = Abook(mDir, "vcard-import divo-abmdbdirectory://abook.mab '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("RecordKey=1\tFirstName=Ann\tLastName=Lee\tDisplayName=Ann Lee\tPrimaryEmail=ann@x.org\t"
            "Notes=100%41 and %0D%0A\n",
            r.out);
  AbWriteFile(file, "not a card\r\n");
  // Text that is no vCard opens no dialog, and that has to surface as exit 1 instead of an import
  // that quietly adds nothing.
  r = Abook(mDir, "vcard-import divo-abmdbdirectory://abook.mab '" + file + "'");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("", r.out);
  EXPECT_EQ("abook: no new-card dialog opened\n", r.err);
  EXPECT_EQ(2, Abook(mDir, "vcard-import divo-abmdbdirectory://abook.mab").status);
}

// addbook: the print document of a book (sorted by generated name, two
// separators between cards), the two failure bodies, and an add URL whose
// card reaches the book unescaped once.
TEST_F(AbookDriver, AddbookPrintsAndAdds) {
  const std::string book = "divo-abmdbdirectory://abook.mab";
  // The fixed start of each printed document. For an empty book the closing tag follows it
  // directly, with no separators.
  const std::string prolog =
      "<?xml version=\"1.0\"?>\n<?xml-stylesheet type=\"text/css\" "
      "href=\"chrome://messagebody/content/addressbook/print.css\"?>\n<directory>\n"
      "<title xmlns=\"http://www.w3.org/1999/xhtml\">Address Book</title>\n";
  RunResult r = Abook(mDir, "addbook 'addbook://divo-abmdbdirectory/abook.mab?action=print'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(prolog + "</directory>\n", r.out);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " 'DisplayName=Zoe' PrimaryEmail=zoe@x.org").status);
  // Added after Zoe but expected before her, which shows the sorting. The "<b>" in the name has to
  // come out as entities, or it would become markup in the XML document.
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " 'DisplayName=Al <b>' PrimaryEmail=al@x.org").status);
  r = Abook(mDir, "addbook 'addbook://divo-abmdbdirectory/abook.mab?action=print'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ(0u, r.out.find(prolog + "<separator/><GeneratedName>\nAl &lt;b&gt;</GeneratedName>")) << r.out;
  // Each card is wrapped in a separator before and after, so two neighbours have two between them
  // while the document has one at either end.
  EXPECT_NE(std::string::npos, r.out.find("</table><separator/><separator/><GeneratedName>\nZoe</GeneratedName>"));
  // The searched text is 25 characters long: 12 for the separator, 12 for the closing tag and 1
  // for the newline. Finding it at size minus 25 means that the document ends with it.
  EXPECT_EQ(r.out.size() - 25, r.out.rfind("<separator/></directory>\n")) << r.out;
  // A refused URL still produces a document, namely the message itself, so the exit code is 0 and
  // the text must be checked to tell failure from success.
  r = Abook(mDir, "addbook 'addbook:foo'");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("Unsupported format/operation requested for addbook:foo", r.out);
  // This is the print URL from above without the "//" after the scheme; that alone makes printing
  // fail.
  r = Abook(mDir, "addbook 'addbook:divo-abmdbdirectory/abook.mab?action=print'");
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("failed to print. url=addbook:divo-abmdbdirectory/abook.mab?action=print", r.out);
  // "%2541" becomes "%41" after one unescape and would be "A" after two, so the Notes value tells
  // how often it was done. The argument after the URL names the book that receives the card, and
  // the output is that book's listing.
  r = Abook(mDir, "addbook 'addbook:add?action=add?vcard=begin%3Avcard%0D%0Afn%3AZed%0D%0Anote%3A%2541%0D%0A"
                  "end%3Avcard%0D%0A' divo-abmdbdirectory://history.mab");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("RecordKey=1\tDisplayName=Zed\tNotes=%41\n", r.out);
  // An add URL that carries no vcard part has nothing to show, so no dialog opens and the driver
  // reports it.
  r = Abook(mDir, "addbook 'addbook:add?action=add'");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("abook: no new-card dialog opened\n", r.err);
}

// Export, parse with python3-ldap, import into another book: the same
// cards come back.
TEST_F(AbookDriver, LDIFExportReadsBackThroughThePeerAndImports) {
  const std::string from = "divo-abmdbdirectory://abook.mab", to = "divo-abmdbdirectory://history.mab";
  // The literals are split after \xa9 because a C++ hex escape takes every hex digit that follows,
  // and the "e" would become part of it. The accented name and the line break inside Notes are
  // values that LDIF cannot hold as plain text on one line.
  ASSERT_EQ(0, Abook(mDir, "add-card " + from +
                               " FirstName=Ren\xc3\xa9" "e LastName=Zed 'DisplayName=Ren\xc3\xa9" "e Zed' "
                               "PrimaryEmail=renee@x.org 'Notes=line one\nline two' WorkCity=Town HomePhone=123")
                   .status);
  // The comma in the name matters because a comma also separates the parts of a dn.
  ASSERT_EQ(0, Abook(mDir, "add-card " + from + " 'DisplayName=Bo, Jr' PrimaryEmail=bo@x.org Company=Acme").status);
  std::string file = mDir + "/out.ldif";
  RunResult r = Abook(mDir, "ldif-export " + from + " '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("", r.out);
  // The check for the Python module comes after the export, so the export itself is tested on
  // machines without it. In CI a missing module is a failure, so that the rest cannot be skipped
  // there unnoticed.
  if (system("/usr/bin/python3 -c 'import ldif' 2>/dev/null") != 0) {
    if (getenv("CI") && !strcmp(getenv("CI"), "true")) FAIL() << "python3-ldap is needed";
    GTEST_SKIP() << "needs the Debian package python3-ldap";
  }
  std::string peer = std::string("/usr/bin/python3 ") + TW_TEST_DATA + "/ldif_peer.py read '" + file + "'";
  std::string parsed;
  if (FILE* p = popen(peer.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) parsed.append(buf, n);
    pclose(p);
  }
  // The peer must see the decoded values, which shows that an independent reader understands the
  // file and not just the importer of the same program.
  EXPECT_NE(std::string::npos, parsed.find("cn=Ren\xc3\xa9" "e Zed")) << parsed;
  EXPECT_NE(std::string::npos, parsed.find("description=line one\nline two\n")) << parsed;
  r = Abook(mDir, "ldif-import " + to + " '" + file + "'");
  EXPECT_EQ(0, r.status) << r.err;
  // The target book starts empty and takes the cards in file order, so the record keys match as
  // well and the two listings can be compared as whole strings.
  RunResult original = Abook(mDir, "cards " + from);
  EXPECT_EQ(original.out, r.out);
}

}  // namespace

namespace {

class AbookViewDriver : public AbTest {};

// The view over a stored book: the column it sorts by, then the rows in
// its order; an unknown column falls back to the generated name.
TEST_F(AbookViewDriver, ViewPrintsTheSortColumnAndTheRows) {
  // The three cards get keys 1 to 3 in the order they are added, and no expected order below is
  // the same as that one, so an unsorted view would fail.
  const std::string book = "divo-abmdbdirectory://abook.mab";
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " FirstName=Zoe LastName=Adams 'DisplayName=Zoe Adams' "
                                                "PrimaryEmail=zoe@x Company=B").status);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " FirstName=ann LastName=Zed 'DisplayName=\xc3\xa0nn Zed' "
                                                "PrimaryEmail=ann@x Company=a").status);
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " 'DisplayName=Ann zed' PrimaryEmail=aa@x Company=c").status);
  // Each row line starts with the value of the sort column, followed by the card as the cards
  // command prints it. The name starting with an accented "a" sorts between "Ann zed" and "Zoe
  // Adams", where plain byte order would put it last. Company descending gives c, B, a, so case
  // does not count; by bytes it would be c, a, B.
  struct Case {
    const char* args;
    const char* out;
  } cases[] = {
      {"GeneratedName",
       "sort\tGeneratedName\n"
       "Ann zed\tRecordKey=3\tDisplayName=Ann zed\tPrimaryEmail=aa@x\tCompany=c\n"
       "\xc3\xa0nn Zed\tRecordKey=2\tFirstName=ann\tLastName=Zed\tDisplayName=\xc3\xa0nn Zed\tPrimaryEmail=ann@x\t"
       "Company=a\n"
       "Zoe Adams\tRecordKey=1\tFirstName=Zoe\tLastName=Adams\tDisplayName=Zoe Adams\tPrimaryEmail=zoe@x\t"
       "Company=B\n"},
      {"Company descending",
       "sort\tCompany\n"
       "c\tRecordKey=3\tDisplayName=Ann zed\tPrimaryEmail=aa@x\tCompany=c\n"
       "B\tRecordKey=1\tFirstName=Zoe\tLastName=Adams\tDisplayName=Zoe Adams\tPrimaryEmail=zoe@x\tCompany=B\n"
       "a\tRecordKey=2\tFirstName=ann\tLastName=Zed\tDisplayName=\xc3\xa0nn Zed\tPrimaryEmail=ann@x\tCompany=a\n"},
      {"NoSuchColumn",
       "sort\tGeneratedName\n"
       "Ann zed\tRecordKey=3\tDisplayName=Ann zed\tPrimaryEmail=aa@x\tCompany=c\n"
       "\xc3\xa0nn Zed\tRecordKey=2\tFirstName=ann\tLastName=Zed\tDisplayName=\xc3\xa0nn Zed\tPrimaryEmail=ann@x\t"
       "Company=a\n"
       "Zoe Adams\tRecordKey=1\tFirstName=Zoe\tLastName=Adams\tDisplayName=Zoe Adams\tPrimaryEmail=zoe@x\t"
       "Company=B\n"},
  };
  for (const Case& c : cases) {
    RunResult r = Abook(mDir, "view " + book + " " + c.args);
    EXPECT_EQ(0, r.status) << c.args << ": " << r.err;
    EXPECT_EQ(c.out, r.out) << c.args;
  }
  // An empty book keeps the column asked for.
  RunResult r = Abook(mDir, "view divo-abmdbdirectory://history.mab Company");
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("sort\tCompany\n", r.out);
  // A missing book, a missing column and an unknown direction are all usage errors, and none of
  // them may print a partial view.
  for (const char* bad : {"view", "view divo-abmdbdirectory://abook.mab", "view divo-abmdbdirectory://abook.mab "
                                                                          "Company sideways"}) {
    r = Abook(mDir, bad);
    EXPECT_EQ(2, r.status) << bad;
    EXPECT_EQ("", r.out) << bad;
  }
  // The command line is complete here, so the unknown book is exit 1 with a message and not the
  // usage.
  r = Abook(mDir, "view divo-abmdbdirectory://nosuch.mab Company");
  EXPECT_EQ(1, r.status);
  EXPECT_EQ("abook: unknown directory divo-abmdbdirectory://nosuch.mab\n", r.err);
}

// The book tree: books by position and kind, each list under its book.
TEST_F(AbookViewDriver, DirTreeWalksTheDatasource) {
  const std::string book = "divo-abmdbdirectory://abook.mab";
  ASSERT_EQ(0, Abook(mDir, "add-card " + book + " PrimaryEmail=a@x").status);
  // Zeta is created first and becomes MailList1, alpha becomes MailList2, yet alpha is expected
  // first. Lists are thus ordered by name without regard to case: neither creation order nor byte
  // order would give this result.
  ASSERT_EQ(0, Abook(mDir, "add-list " + book + " Zeta a@x").status);
  ASSERT_EQ(0, Abook(mDir, "add-list " + book + " alpha a@x").status);
  RunResult r = Abook(mDir, "dir-tree");
  EXPECT_EQ(0, r.status) << r.err;
  // The first column is the depth, 1 for a book and 2 for a list. A list's line directly follows
  // its book, before the next book begins.
  EXPECT_EQ(
      "1\tdivo-abmdbdirectory://abook.mab\tPersonal Address Book\tfalse\tfalse\tfalse\ttrue\ttrue\n"
      "2\tdivo-abmdbdirectory://abook.mab/MailList2\talpha\ttrue\tfalse\tfalse\ttrue\tfalse\n"
      "2\tdivo-abmdbdirectory://abook.mab/MailList1\tZeta\ttrue\tfalse\tfalse\ttrue\tfalse\n"
      "1\tdivo-abmdbdirectory://history.mab\tCollected Addresses\tfalse\tfalse\tfalse\ttrue\ttrue\n",
      r.out);
  EXPECT_EQ(2, Abook(mDir, "dir-tree x").status);
}

}  // namespace
