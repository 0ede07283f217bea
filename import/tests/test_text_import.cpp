// The text address-book importer: delimiter vote, records and fields,
// sample data, the saved map, and whole imports into real books.
#include <algorithm>

#include "ImportTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsIImportDescriptors.h"
#include "nsIImportFieldMap.h"
#include "nsIImportModule.h"
#include "nsIImportService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"
#include "nsPeakHeap.h"
#include "nsServiceManagerUtils.h"
#include "nsTextImport.h"
#include "nsTextRecordParser.h"

namespace {

// The columns Import reads back by default. Expected strings such as "Ada|Lovelace|a@x" list the
// values of one card in this order.
const std::vector<const char*> kNameAndMail = {"FirstName", "LastName", "PrimaryEmail"};

// Three columns: first name, last name, primary e-mail (field 4).
void MapNameAndMail(nsIImportFieldMap* aMap) {
  // Gives columns 0, 1 and 2 the fields of the same number, all active.
  aMap->DefaultFieldMap(3);
  // Moves the third column, index 2, from field 2 to field 4. This has to follow DefaultFieldMap,
  // which sets the whole map.
  aMap->SetFieldMap(2, 4);
}

// Each test gets a scratch directory named after itself, a new importer and a new field map.
// Preferences and the FakeLDIF statics outlive a fixture, so SetUp puts them back before every
// test.
class TextImport : public ::testing::Test {
 protected:
  void SetUp() override {
    ImportRegisterModules();
    mDir = ImportScratchDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    mPrefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    ASSERT_TRUE(mPrefs);
    // TheSavedMapIsReadAndWrittenBack leaves values in both preferences. Without clearing them, a
    // later test could start from that saved map, and its result would depend on the order of the
    // tests.
    mPrefs->ClearUserPref("mailnews.import.text.fieldmap");
    mPrefs->ClearUserPref("mailnews.import.text.skipfirstrecord");
    nsCOMPtr<nsIStringBundle> bundle;
    nsImportStringBundle::GetStringBundle(TEXT_IMPORT_MSGS_URL, getter_AddRefs(bundle));
    mImporter = new nsTextAddressImporter(bundle);
    nsCOMPtr<nsIImportService> service = do_GetService(NS_IMPORTSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
    ASSERT_EQ(NS_OK, service->CreateNewFieldMap(getter_AddRefs(mMap)));
    // These are static, and the LDIF test ends with sFail still true, so they are reset here and
    // not left to the test that changed them.
    FakeLDIF::sImports = 0;
    FakeLDIF::sFail = false;
  }

  // Finds the book in aFile as the front-end does, and imports it into a
  // new .mab with the map given.
  struct Result {
    nsresult rv;
    std::string cards;
    std::string error;
    std::string success;
    bool fatal;
  };
  // The caller prepares mMap first. When FindAddressBooks fails, its code is returned at once,
  // with no cards and no messages; otherwise rv is the result of ImportAddressBook.
  Result Import(const std::string& aFile, const std::vector<const char*>& aColumns = kNameAndMail) {
    Result r{NS_ERROR_UNEXPECTED, "", "", "", false};
    nsCOMPtr<nsISupportsArray> books;
    r.rv = mImporter->FindAddressBooks(ImportFile(aFile), getter_AddRefs(books));
    if (NS_FAILED(r.rv)) return r;
    nsCOMPtr<nsIImportABDescriptor> book;
    books->QueryElementAt(0, NS_GET_IID(nsIImportABDescriptor), getter_AddRefs(book));
    std::string mab = mDir + "/import.mab";
    // A test may import twice through the same path, and the second book must start empty. In the
    // skip test, one.csv expects "" although h.csv has just put Ada into import.mab.
    std::remove(mab.c_str());
    nsCOMPtr<nsIAddrDatabase> db = ImportOpenBook(mab);
    PRUnichar* error = nullptr;
    PRUnichar* success = nullptr;
    PRBool fatal = PR_FALSE;
    r.rv = mImporter->ImportAddressBook(book, db, mMap, PR_FALSE, &error, &success, &fatal);
    r.error = error ? ImportUTF8(error) : "";
    r.success = success ? ImportUTF8(success) : "";
    r.fatal = fatal;
    // The caller owns both message strings. Either may still be null when there was nothing to
    // say, which Result reports as "".
    if (error) NS_Free(error);
    if (success) NS_Free(success);
    // Cards are read whatever rv says, so a failing import can still be checked for the records it
    // kept. The book must still be open here.
    r.cards = ImportCards(db, aColumns);
    db->Close(PR_FALSE);
    return r;
  }
  std::string Write(const std::string& aLeaf, const std::string& aData) {
    std::string path = mDir + "/" + aLeaf;
    ImportWriteFile(path, aData);
    return path;
  }
  // Keeps two outcomes apart: "(failed)" means the call itself returned an error, while "" with
  // aFound false means that there is no such record.
  std::string Sample(int32_t aRecord, bool* aFound = nullptr) {
    PRBool found = PR_FALSE;
    PRUnichar* text = nullptr;
    nsresult rv = mImporter->GetSampleData(aRecord, &found, &text);
    std::string out = NS_SUCCEEDED(rv) ? ImportUTF8(text) : "(failed)";
    if (text) NS_Free(text);
    if (aFound) *aFound = found;
    return out;
  }

  std::string mDir;
  nsCOMPtr<nsIPrefBranch> mPrefs;
  nsCOMPtr<nsIImportAddressBooks> mImporter;
  nsCOMPtr<nsIImportFieldMap> mMap;
};

// Every case overwrites the same vote.txt. In the first one a tab splits each line into three
// fields and a comma leaves it whole, so tab wins; comma is the answer whenever tab has no lead.
TEST_F(TextImport, TheDelimiterIsVotedBlockByBlock) {
  struct Case {
    std::string text;
    char delimiter;
  } cases[] = {
      {"a\tb\tc\nd\te\tf\n", '\t'},
      {"a,b\tc\n", ','},                          // one field each way: a tie is comma
      {"plain words\n", ','},                     // no delimiter at all
      {"\"x\ty\",z\n", ','},                      // the tab is inside quotes
      {std::string("a,b\0\t\t\t\t\n", 10), ','},  // the block's text ends at the NUL
  };
  for (const Case& c : cases) {
    std::string path = Write("vote.txt", c.text);
    // Starts at a value that no case expects, so a call that returned NS_OK without setting it
    // would be caught.
    char delimiter = 0;
    ASSERT_EQ(NS_OK, nsTextRecordParser::DetectDelimiter(ImportFile(path), &delimiter));
    EXPECT_EQ(c.delimiter, delimiter) << c.text;
  }
}

// Covers the two static helpers without the fixture, since they need neither files nor
// preferences.
TEST(TextFields, CountingAndTakingFieldsFollowTheQuotes) {
  // A trailing delimiter opens no field, so "a,b," has 2, but a single space after it does, so
  // "a,b, " has 3. A doubled quote stays inside its field: "a""b" followed by ,c counts 2.
  struct Count {
    const char* text;
    char delimiter;
    int32_t fields;
  } counts[] = {
      {"a,b,c", ',', 3},        {"a,b,", ',', 2}, {"a,b, ", ',', 3}, {"\"a,b\",c", ',', 2},
      {"\"a\"\"b\",c", ',', 2}, {"", ',', 0},     {"a\tb", '\t', 2}, {" \t ", ',', 1},
  };
  for (const Count& c : counts)
    EXPECT_EQ(c.fields, nsTextRecordParser::CountFields(c.text, strlen(c.text), c.delimiter)) << c.text;

  // An empty field and a missing one both give "", and only the return value tells them apart:
  // index 1 of "a,,c" is found, index 2 of "a,b" is not. Blanks around an unquoted value are
  // trimmed, and an unclosed quote takes the rest of the record.
  struct Field {
    const char* record;
    int32_t index;
    bool found;
    const char* value;
  } fields[] = {
      {"Ada,Lovelace,ada@example.org", 2, true, "ada@example.org"},
      {"\"Lovelace, Ada\",x", 0, true, "Lovelace, Ada"},
      {"\"two\nlines\",x", 0, true, "two\nlines"},
      {"\"say \"\"hi\"\"\",x", 0, true, "say \"hi\""},
      {"a,,c", 1, true, ""},
      {"a,b", 2, false, ""},
      {"  spaced  ,b", 0, true, "spaced"},
      {"\"unclosed", 0, true, "unclosed"},
      {"\"q\"", 1, false, ""},
  };
  for (const Field& f : fields) {
    nsCString value;
    EXPECT_EQ(f.found, nsTextRecordParser::GetRecordField(nsCString(f.record), f.index, ',', value)) << f.record;
    EXPECT_EQ(f.value, std::string(value)) << f.record;
  }
}

TEST_F(TextImport, BooksAreNamedAfterTheFileWithoutAShortExtension) {
  // Only the last extension goes, so "a.b.tab" keeps "a.b". The long ".backup" counts as part of
  // the name, and so does a dot in first place, which would otherwise leave ".hidden" without a
  // name.
  struct Case {
    const char16_t* leaf;
    const char* name;
  } cases[] = {{u"people.csv", "people"},
               {u"archive.backup", "archive.backup"},
               {u".hidden", ".hidden"},
               {u"a.b.tab", "a.b"},
               {u"none", "none"}};
  for (const Case& c : cases) {
    nsString name;
    nsTextAddressImporter::BookNameFromLeaf(nsString(c.leaf), name);
    EXPECT_EQ(c.name, std::string(NS_ConvertUTF16toUTF8(name)));
  }
  std::string path = Write("people.csv", "Ada,Lovelace,ada@example.org\n");
  nsCOMPtr<nsISupportsArray> books;
  ASSERT_EQ(NS_OK, mImporter->FindAddressBooks(ImportFile(path), getter_AddRefs(books)));
  uint32_t count = 0;
  books->Count(&count);
  ASSERT_EQ(1u, count);
  nsCOMPtr<nsIImportABDescriptor> book;
  books->QueryElementAt(0, NS_GET_IID(nsIImportABDescriptor), getter_AddRefs(book));
  PRUnichar* name = nullptr;
  book->GetPreferredName(&name);
  EXPECT_EQ("people", ImportUTF8(name));
  NS_Free(name);
  uint64_t size = 0;
  book->GetSize(&size);
  // The size is that of the file in bytes: 28 characters of text and one LF.
  EXPECT_EQ(29u, size);
  // A directory is no address book, so the search fails instead of returning an empty list.
  EXPECT_EQ(NS_ERROR_FAILURE, mImporter->FindAddressBooks(ImportFile(mDir), getter_AddRefs(books)));
}

TEST_F(TextImport, SampleRecordsShowOneFieldPerLine) {
  // The CRLF stands inside quotes, so it belongs to the second field and does not end the record.
  // Bob is therefore record 1, not record 2.
  std::string path = Write("s.csv", "Ada,\"1 Main St\r\nFlat 2\",x\nBob,Jones\n");
  // No sample file has been set yet, so asking for a record is an error and not merely "not
  // found".
  EXPECT_EQ("(failed)", Sample(0));
  ASSERT_EQ(NS_OK, mImporter->SetSampleLocation(ImportFile(path)));
  bool found = false;
  EXPECT_EQ("Ada\n1 Main St,Flat 2\nx", Sample(0, &found));  // lines are joined by LF
  EXPECT_TRUE(found);
  EXPECT_EQ("Bob\nJones", Sample(1, &found));
  // Index 2 is past the last record. The call still succeeds, with empty text and found set to
  // false.
  EXPECT_EQ("", Sample(2, &found));
  EXPECT_FALSE(found);
  nsCString text("a\r\nb\rc\nd");
  // LF separates the fields of a sample, so a line break within a value has to become something
  // else. A CRLF turns into ", ", a lone CR or LF into ",".
  nsTextAddressImporter::FlattenLineBreaks(text);
  EXPECT_EQ("a, b,c,d", std::string(text));
}

TEST_F(TextImport, TheSavedMapIsReadAndWrittenBack) {
  // Each entry is a sign, "+" for active or "-" for inactive, and a field number. The comma ends
  // an entry, so this text holds two entries and not three.
  mPrefs->SetCharPref("mailnews.import.text.fieldmap", "-5,+1,");
  mPrefs->SetBoolPref("mailnews.import.text.skipfirstrecord", PR_TRUE);
  ASSERT_EQ(NS_OK, mImporter->InitFieldMap(mMap));
  int32_t size = 0, field = 0;
  // Both flags start as the opposite of what is expected first, so a getter that wrote nothing
  // would fail the test.
  PRBool active = PR_TRUE, skip = PR_FALSE;
  mMap->GetMapSize(&size);
  ASSERT_EQ(2, size);
  mMap->GetFieldMap(0, &field);
  mMap->GetFieldActive(0, &active);
  EXPECT_EQ(5, field);
  EXPECT_FALSE(active);
  mMap->GetFieldMap(1, &field);
  mMap->GetFieldActive(1, &active);
  EXPECT_EQ(1, field);
  EXPECT_TRUE(active);
  mMap->GetSkipFirstRecord(&skip);
  EXPECT_TRUE(skip);

  // Nothing readable gives the default map; numbers past a field or past
  // 32 bits hold no field.
  mPrefs->SetCharPref("mailnews.import.text.fieldmap", "garbage");
  ASSERT_EQ(NS_OK, mImporter->InitFieldMap(mMap));
  mMap->GetMapSize(&size);
  EXPECT_EQ(36, size);
  mPrefs->SetCharPref("mailnews.import.text.fieldmap", "+99999999999999999999,+2,");
  ASSERT_EQ(NS_OK, mImporter->InitFieldMap(mMap));
  mMap->GetMapSize(&size);
  ASSERT_EQ(2, size);
  mMap->GetFieldMap(0, &field);
  // The number that is too large becomes -1 but keeps its place. If the entry were dropped, "+2"
  // would slide to column 0 and every later column would be read into the wrong field.
  EXPECT_EQ(-1, field);
  mMap->GetFieldMap(1, &field);
  EXPECT_EQ(2, field);

  mMap->DefaultFieldMap(3);
  // Switching a column off keeps its field number, which is why column 2 is stored as "-2" and can
  // be switched on again later.
  mMap->SetFieldActive(2, PR_FALSE);
  ASSERT_EQ(NS_OK, nsTextAddressImporter::SaveFieldMap(mMap));
  char* stored = nullptr;
  ASSERT_EQ(NS_OK, mPrefs->GetCharPref("mailnews.import.text.fieldmap", &stored));
  EXPECT_EQ("+0,+1,-2,", std::string(stored));
  NS_Free(stored);
}

// Python's csv module writes the input, so the reader is checked against an independent writer. It
// ends records with CRLF and quotes just the fields that need it: "Lovelace, Countess" is quoted
// in c.csv but stands bare in t.tab, where the comma is plain text.
TEST_F(TextImport, CommaAndTabFilesFromPythonsCsvImportFieldForField) {
  int status = -1;
  // The backslashes are doubled so that Python, not C++, turns \n and \t into the characters.
  // Opening with newline='' keeps Python from translating the line ends that the csv writer puts
  // out.
  std::string script =
      "import csv\n"
      "rows = [['Ada', 'Lovelace, Countess', 'ada@example.org'],\n"
      "        ['Bob', 'Two\\nLines', 'bob@example.org'],\n"
      "        ['Chloé', 'Say \"hi\"', 'c@example.org'],\n"
      "        ['', '', '']]\n"
      "for name, kw in (('c.csv', {}), ('t.tab', {'delimiter': '\\t'})):\n"
      "    with open('" +
      mDir +
      "/' + name, 'w', newline='', encoding='utf-8') as f:\n"
      "        csv.writer(f, **kw).writerows(rows)\n";
  ImportPython(script, &status);
  // Stops the test here, because without the two files the imports below would fail for a
  // misleading reason.
  ASSERT_EQ(0, status) << "python3 is needed (Debian package python3)";
  const std::string expected =
      "Ada|Lovelace, Countess|ada@example.org\n"
      "Bob|Two\nLines|bob@example.org\n"
      "Chloé|Say \"hi\"|c@example.org\n";
  for (const char* leaf : {"c.csv", "t.tab"}) {
    MapNameAndMail(mMap);
    Result r = Import(mDir + "/" + leaf);
    EXPECT_EQ(NS_OK, r.rv) << leaf << r.error;
    EXPECT_EQ(expected, r.cards) << leaf;  // the empty record made no card
    EXPECT_EQ("", r.error);
    EXPECT_NE(std::string::npos, r.success.find(leaf[0] == 'c' ? "c" : "t")) << r.success;
  }
}

TEST_F(TextImport, SkippingTheFirstRecordAndInactiveColumns) {
  std::string path = Write("h.csv", "First,Last,Mail\nAda,Lovelace,ada@example.org\n");
  MapNameAndMail(mMap);
  mMap->SetSkipFirstRecord(PR_TRUE);
  mMap->SetFieldActive(1, PR_FALSE);
  Result r = Import(path);
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ("Ada||ada@example.org\n", r.cards);
  std::string one = Write("one.csv", "First,Last,Mail\n");
  // mMap still skips the first record, and this file has nothing else. A book with only a heading
  // is a success without cards.
  r = Import(one);
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ("", r.cards);
}

TEST_F(TextImport, AnUnclosedQuoteFailsAndKeepsTheCardsBeforeIt) {
  // The quote before Bob is never closed, so Carl's line is swallowed by the same record. Neither
  // of them may become a card, while Ada's record was complete before it.
  std::string path = Write("u.csv", "Ada,Lovelace,a@x\n\"Bob,Jones,b@x\nCarl,Smith,c@x\n");
  MapNameAndMail(mMap);
  Result r = Import(path);
  EXPECT_EQ(NS_ERROR_FAILURE, r.rv);
  EXPECT_EQ("Ada|Lovelace|a@x\n", r.cards);
  EXPECT_NE(std::string::npos, r.error.find("u")) << r.error;
  // The failure concerns this one book. Fatal is reported for unusable arguments, as
  // BadArgumentsAreFatalAndEmptyBooksAreSkipped shows.
  EXPECT_FALSE(r.fatal);
}

TEST_F(TextImport, ARecordPastSixteenMegabytesEndsTheImportInBoundedMemory) {
  // An odd quote would join the rest of the file into one record.
  std::string data = "Ada,Lovelace,a@x\n\"";
  // Adds 40 MiB after the open quote, well past the 16 MiB cap, so a reader that kept the whole
  // record would exceed the limit checked at the end.
  data.append(40u << 20, 'x');
  data += "\nBob,Jones,b@x\n";
  std::string path = Write("big.csv", data);
  // The test's own copy is released before measuring. clear() alone keeps the buffer, hence
  // shrink_to_fit().
  data.clear();
  data.shrink_to_fit();
  MapNameAndMail(mMap);
  Result r;
  // The result is assigned through the captured reference, so the cards and the error can be
  // checked after the measurement. The 60 MiB limit leaves room for a string that holds its old
  // and new buffers while it grows.
  int64_t peak = tw::PeakHeapOf([&] { r = Import(path); });
  EXPECT_EQ(NS_ERROR_FAILURE, r.rv);
  EXPECT_EQ("Ada|Lovelace|a@x\n", r.cards);
  EXPECT_FALSE(r.error.empty());
  // Held up to the 16 MiB cap (a string's growth included), never whole.
  EXPECT_LT(peak, int64_t(60) << 20);
}

TEST_F(TextImport, TextArrivesReadableInEveryCommonEncoding) {
  struct Case {
    const char* leaf;
    std::string bytes;
  } cases[] = {
      {"bom.csv",
       "\xEF\xBB\xBF"
       "Zoë,Ørsted,z@x\n"},
      {"utf8.csv", "Zoë,Ørsted,z@x\n"},
      // UTF-16 little- and big-endian with their marks; NULs everywhere.
      {"le.csv", std::string("\xFF\xFE", 2)},
      {"be.csv", std::string("\xFE\xFF", 2)},
  };
  std::u16string text = u"Zoë,Ørsted,z@x\n";
  // Writes each UTF-16 unit low byte first into cases[2] and high byte first into cases[3]: "ë",
  // U+00EB, becomes EB 00 and 00 EB. The indices depend on the order of the array above.
  for (char16_t u : text) {
    cases[2].bytes += char(u & 0xFF);
    cases[2].bytes += char(u >> 8);
    cases[3].bytes += char(u >> 8);
    cases[3].bytes += char(u & 0xFF);
  }
  for (const Case& c : cases) {
    MapNameAndMail(mMap);
    Result r = Import(Write(c.leaf, c.bytes));
    EXPECT_EQ(NS_OK, r.rv) << c.leaf;
    EXPECT_EQ("Zoë|Ørsted|z@x\n", r.cards) << c.leaf;
  }
  // Not UTF-8: the platform's text-file charset, never dropped bytes.
  MapNameAndMail(mMap);
  // The byte EB would open a three-byte UTF-8 sequence, but a comma follows, so the file cannot be
  // UTF-8. Read as Latin-1 the same byte is "ë".
  Result r = Import(Write("latin1.csv", "Zo\xEB,x,z@x\n"));
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ("Zoë|x|z@x\n", r.cards);
}

TEST_F(TextImport, LDIFGoesToTheLDIFServiceAndNeedsNoMap) {
  std::string ldif = Write("book.ldif", "dn: cn=Ada\ncn: Ada\n\n");
  std::string csv = Write("book.csv", "Ada,Lovelace\n");
  PRBool needs = PR_TRUE;
  ASSERT_EQ(NS_OK, mImporter->GetNeedsFieldMap(ImportFile(ldif), &needs));
  EXPECT_FALSE(needs);
  ASSERT_EQ(NS_OK, mImporter->GetNeedsFieldMap(ImportFile(csv), &needs));
  EXPECT_TRUE(needs);
  // A missing file is an error, not a "no": its kind cannot be told.
  EXPECT_EQ(NS_ERROR_FAILURE, mImporter->GetNeedsFieldMap(ImportFile(mDir + "/missing"), &needs));
  Result r = Import(ldif);
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ(1, FakeLDIF::sImports);
  // With the LDIF fake failing, even a CSV import is expected to end with an error and a message,
  // not to fall back to reading the file as text. Set only now, after the successful LDIF import.
  FakeLDIF::sFail = true;
  r = Import(csv);
  EXPECT_EQ(NS_ERROR_FILE_ACCESS_DENIED, r.rv);
  EXPECT_FALSE(r.error.empty());
}

TEST_F(TextImport, BadArgumentsAreFatalAndEmptyBooksAreSkipped) {
  PRUnichar* error = nullptr;
  PRUnichar* success = nullptr;
  PRBool fatal = PR_FALSE;
  // Book and database are both null. The error text is filled in all the same, so a caller has
  // something to show.
  EXPECT_EQ(NS_ERROR_NULL_POINTER,
            mImporter->ImportAddressBook(nullptr, nullptr, mMap, PR_FALSE, &error, &success, &fatal));
  EXPECT_TRUE(fatal);
  EXPECT_NE("", ImportUTF8(error));
  NS_Free(error);
  // A file of zero bytes is no failure: the import returns NS_OK, and the success text names the
  // skipped book.
  Result r = Import(Write("empty.csv", ""));
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_NE(std::string::npos, r.success.find("empty")) << r.success;
}

TEST_F(TextImport, TheModuleOffersOnlyAddressBooks) {
  nsCOMPtr<nsIImportModule> module = do_CreateInstance(NS_TEXTIMPORT_CONTRACTID);
  ASSERT_TRUE(module);
  char* supports = nullptr;
  module->GetSupports(&supports);
  EXPECT_EQ("addressbook", std::string(supports));
  NS_Free(supports);
  PRUnichar* name = nullptr;
  module->GetName(&name);
  // A position of 0 means that the name begins with these words; what follows them is left open.
  EXPECT_EQ(0u, ImportUTF8(name).find("Text file")) << ImportUTF8(name);
  NS_Free(name);
  nsCOMPtr<nsISupports> generic;
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, module->GetImportInterface("mail", getter_AddRefs(generic)));
  // Interface names are compared with case, so the capital A is enough to be refused. A refused
  // request leaves the out pointer null.
  EXPECT_EQ(NS_ERROR_NOT_AVAILABLE, module->GetImportInterface("Addressbook", getter_AddRefs(generic)));
  EXPECT_FALSE(generic);
}

TEST_F(TextImport, BadFilesEndWithAClearAnswerAndNeverACutValue) {
  // A NUL inside a value: that record is refused and said, the others stay.
  MapNameAndMail(mMap);
  const char kNul[] = "Ada,Lovelace,ada@x\nBo\0b,Jones,bob@x\nCarl,Smith,c@x\n";
  // The length is passed explicitly because a plain C string would stop at the NUL after "Bo". The
  // 1 taken off is the literal's own terminator.
  Result r = Import(Write("nul.csv", std::string(kNul, sizeof kNul - 1)));
  EXPECT_EQ(NS_OK, r.rv);
  EXPECT_EQ("Ada|Lovelace|ada@x\nCarl|Smith|c@x\n", r.cards);
  // Refusing a single record leaves rv at NS_OK, so the error text is the only sign that Bob is
  // missing.
  EXPECT_FALSE(r.error.empty());
  // Lines ended by CR alone are records too.
  MapNameAndMail(mMap);
  r = Import(Write("cr.csv", "Ada,Lovelace,ada@x\rBob,Jones,bob@x\r"));
  EXPECT_EQ("Ada|Lovelace|ada@x\nBob|Jones|bob@x\n", r.cards);
  // A 1 MB field arrives whole.
  MapNameAndMail(mMap);
  r = Import(Write("wide.csv", "Ada," + std::string(1 << 20, 'x') + ",ada@x\n"));
  EXPECT_EQ("Ada|" + std::string(1 << 20, 'x') + "|ada@x\n", r.cards);
}

TEST_F(TextImport, AHundredThousandColumnsAreReadInOnePass) {
  std::string line = "Ada,Lovelace,ada@x";
  for (int i = 0; i < 100000; i++) line += ",c" + std::to_string(i);
  std::string path = Write("columns.csv", line + "\n");
  ASSERT_EQ(NS_OK, mImporter->SetSampleLocation(ImportFile(path)));
  bool found = false;
  std::string sample = Sample(0, &found);
  EXPECT_TRUE(found);
  // LF stands between fields and not after the last, so the count is one more than the line feeds:
  // 3 named columns and 100000 added ones.
  EXPECT_EQ(100003, std::count(sample.begin(), sample.end(), '\n') + 1);
  MapNameAndMail(mMap);
  // The map covers just the first three columns, and the rest of the record is ignored.
  Result r = Import(path);
  EXPECT_EQ("Ada|Lovelace|ada@x\n", r.cards);
}

}  // namespace
