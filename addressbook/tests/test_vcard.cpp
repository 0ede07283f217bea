// The vCard object model, reader and writer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "VCardTestUtils.h"
#include "nsVCardObj.h"
#include "nsVCardObjPrivate.h"

namespace {

// The parser's error handler is a plain function without a context argument, so the messages need
// a global. A test that reads it has to clear it first.
std::vector<std::string> gErrors;
void RecordError(const char* aMessage) { gErrors.push_back(aMessage); }

// One text with its expected dump. Each dump line holds depth, name, value type and value,
// separated by tabs. In the rows below, type 0 has no value, 1 is a name such as an encoding or a
// group, 2 is text, 4 is a number and 5 is raw bytes in hex. "FAIL" stands for a text that gives
// no object.
struct ParseCase {
  const char* what;
  std::string text;
  std::string dump;
};

// Wraps property lines in a card. Each line must bring its own line end, or END:VCARD would become
// part of the last value.
std::string Card(const std::string& aLines) { return "BEGIN:VCARD\r\n" + aLines + "END:VCARD\r\n"; }

// Properties with named fields, such as N and ADR, turn each non-empty field into a child, so
// "N:Doe;John;;;" gives "f" and "g". TEL has no named fields, so a later value replaces the
// earlier one. Of nested groups the inner one hangs on the property and the outer one on the
// inner.
TEST(VCardReader, TableOfTexts) {
  // The street is the third field of ADR, hence the two leading semicolons. The line end plus the
  // blank after it must shrink to a single blank inside the value.
  const std::string folded = "ADR:;;Main\r\n Street;;;;\r\n";
  // Base64 data runs up to an empty line: "AAEC" and "/w==" decode to 00 01 02 and ff, four bytes.
  // Without that empty line the following lines are taken as data too, up to END:VCARD and the end
  // of input. The row with a NUL gives the length 16 explicitly, two lines of eight bytes, because
  // a plain literal would end at the NUL.
  const ParseCase cases[] = {
      {"name fields", Card("N:Doe;John;;;\r\n"), "0\tvcard\t0\t\n1\tn\t0\t\n2\tf\t2\tDoe\n2\tg\t2\tJohn\n"},
      {"lower case, blank lines after", "begin:vcard\nn:Doe;John\nend:vcard\n\n\n",
       "0\tvcard\t0\t\n1\tn\t0\t\n2\tf\t2\tDoe\n2\tg\t2\tJohn\n"},
      {"a line after the card", Card("FN:x\r\n") + "junk\r\n", "FAIL"},
      {"a card without its end", "BEGIN:VCARD\r\nFN:x\r\n", "FAIL"},
      {"a line starting with a digit", Card("FN:x\r\n1TEL:2\r\n"), "FAIL"},
      {"valueless parameters", Card("TEL;HOME;VOICE:123\r\n"),
       "0\tvcard\t0\t\n1\ttel\t2\t123\n2\thome\t0\t\n2\tvoice\t0\t\n"},
      {"the last value wins", Card("TEL:1;2\r\n"), "0\tvcard\t0\t\n1\ttel\t2\t2\n"},
      {"a fold is one blank", Card(folded), "0\tvcard\t0\t\n1\tadr\t0\t\n2\tstreet\t2\tMain Street\n"},
      {"quoted-printable byte", Card("FN;ENCODING=QUOTED-PRINTABLE:Caf=E9\r\n"),
       "0\tvcard\t0\t\n1\tfn\t2\tCaf\xE9\n2\tencoding\t1\tquoted-printable\n"},
      {"soft break with a tab", Card("NOTE;QP:a=\r\n\tb\r\n"),
       "0\tvcard\t0\t\n1\tnote\t2\tab\n2\tquoted-printable\t0\t\n"},
      {"soft break without a tab", Card("NOTE;QP:a=\r\nb\r\n"),
       "0\tvcard\t0\t\n1\tnote\t2\tab\n2\tquoted-printable\t0\t\n"},
      {"lower-case hex is kept", Card("NOTE;QUOTED-PRINTABLE:x=3dy=3D\r\n"),
       "0\tvcard\t0\t\n1\tnote\t2\tx=3dy=\n2\tquoted-printable\t0\t\n"},
      {"base64 up to an empty line", Card("PHOTO;ENCODING=BASE64:\r\n    AAEC\r\n    /w==\r\n\r\n"),
       "0\tvcard\t0\t\n1\tphoto\t5\t000102ff\n2\tencoding\t1\tbase64\n2\tdatasize\t4\t4\n"},
      {"base64 without its empty line swallows the card", Card("PHOTO;BASE64:\r\n AAEC\r\nFN:x\r\n"), "FAIL"},
      {"base64 without an empty line, closed later",
       Card("PHOTO;BASE64:\r\n AAEC\r\nFN:x\r\n\r\nNOTE:after\r\n"),
       "0\tvcard\t0\t\n1\tphoto\t0\t\n2\tbase64\t0\t\n1\tnote\t2\tafter\n"},
      {"groups", Card("A.B.TEL:1\r\nhome.EMAIL:x@y\r\n"),
       "0\tvcard\t0\t\n1\ttel\t2\t1\n2\tgrouping\t1\tB\n3\tgrouping\t1\tA\n1\temail\t2\tx@y\n"
       "2\tgrouping\t1\thome\n"},
      {"aliases", Card("CID;QP:x\r\n"), "0\tvcard\t0\t\n1\tcontent-id\t2\tx\n2\tquoted-printable\t0\t\n"},
      {"backslash escapes", Card("NOTE:a\\;b\\,c\\:d\\\\e\\nf\\xg\r\n"),
       "0\tvcard\t0\t\n1\tnote\t2\ta;b,c:d\\e\nf\\xg\n"},
      {"a 31-character word is read", "BEGIN:VCARD\r\nBEGIN:" + std::string(31, 'x') + "\r\nEND:VCARD\r\n",
       "0\tvcard\t0\t\n1\tBEGIN\t2\t" + std::string(31, 'x') + "\n"},
      {"a 32-character word ends the input", "BEGIN:VCARD\r\nBEGIN:" + std::string(32, 'x') + "\r\nEND:VCARD\r\n",
       "FAIL"},
      {"calendar with an event",
       "BEGIN:VCALENDAR\r\nVERSION:1.0\r\nBEGIN:VEVENT\r\nSUMMARY:s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n",
       "0\tvcalendar\t0\t\n1\tversion\t2\t1.0\n1\tvevent\t0\t\n2\tsummary\t2\ts\n"},
      {"a bad line is skipped", Card("FN:a\r\nX Y Z:b\r\nNOTE:c\r\n"),
       "0\tvcard\t0\t\n1\tfn\t2\ta\n1\tX\t0\t\n1\tY\t0\t\n1\tZ\t2\tb\n1\tnote\t2\tc\n"},
      {"lone CRs end lines", "BEGIN:VCARD\rFN:a\rEND:VCARD\r", "0\tvcard\t0\t\n1\tfn\t2\ta\n"},
      {"two cards", Card("FN:a\r\n") + Card("FN:b\r\n"), "0\tvcard\t0\t\n1\tfn\t2\ta\n0\tvcard\t0\t\n1\tfn\t2\tb\n"},
      {"empty card", "BEGIN:VCARD\r\nEND:VCARD\r\n", "0\tvcard\t0\t\n"},
      {"empty text", "", "FAIL"},
      {"a value ended by the end of input", "BEGIN:VCARD\r\nFN:a", "FAIL"},
      {"a NUL in a value drops the property", Card(std::string("FN:a\0b\r\nNOTE:c\r\n", 16)),
       "0\tvcard\t0\t\n1\tnote\t2\tc\n"},
      {"QP NUL drops the property", Card("FN;QP:a=00b\r\nNOTE:c\r\n"), "0\tvcard\t0\t\n1\tnote\t2\tc\n"},
      {"high bytes in a field add the mark once", Card("N:\xE9;\xE8\r\n"),
       "0\tvcard\t0\t\n1\tn\t0\t\n2\tf\t2\t\xE9\n2\tquoted-printable\t0\t\n2\tg\t2\t\xE8\n"},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the label tells which row failed.
  for (const ParseCase& c : cases) EXPECT_EQ(c.dump, VCardParseDump(c.text)) << c.what;
}

TEST(VCardReader, SyntaxErrorIsReportedOnceUntilAnItemParses) {
  gErrors.clear();
  SetVObjectErrorHandler(RecordError);
  std::string dump = VCardParseDump(Card("A;=:x\r\nB;=:y\r\nFN:ok\r\nC;=:z\r\n"));
  // The handler is global to the parser, so it is taken off before other tests parse broken texts.
  SetVObjectErrorHandler(nullptr);
  EXPECT_NE("FAIL", dump);
  ASSERT_EQ(2u, gErrors.size());
  EXPECT_EQ("syntax error at line 2", gErrors[0]);
}

// Two encoding parameters on one line push two modes; the next line must be
// plain again.
TEST(VCardReader, EncodingModesEndWithTheirLine) {
  // A mode left over from the NOTE line would decode "=41" in FN to "A". The expected dump keeps
  // the three characters as they are.
  EXPECT_EQ("0\tvcard\t0\t\n1\tnote\t2\ta\n2\tquoted-printable\t0\t\n2\tencoding\t1\tquoted-printable\n"
            "1\tfn\t2\tx=41\n",
            VCardParseDump(Card("NOTE;QP;ENCODING=QUOTED-PRINTABLE:a\r\nFN:x=41\r\n")));
}

// More lines and cards than a fixed parse stack of fifty states held.
TEST(VCardReader, LongCardsAndManyCardsParse) {
  std::string lines;
  for (int i = 0; i < 200; i++) lines += "NOTE:" + std::to_string(i) + "\r\n";
  std::string dump = VCardParseDump(Card(lines));
  EXPECT_NE(std::string::npos, dump.find("1\tnote\t2\t199\n"));
  std::string many;
  for (int i = 0; i < 10000; i++) many += Card("FN:c" + std::to_string(i) + "\r\n");
  // The cards of one text come back as a list chained through next, in text order, so walking it
  // counts 10000 and ends at the card named c9999.
  VObject* list = ParseVObjectText(many.data(), many.size());
  ASSERT_TRUE(list);
  int n = 0;
  VObject* last = nullptr;
  for (VObject* o = list; o; o = o->next, n++) last = o;
  EXPECT_EQ(10000, n);
  // The narrow copy belongs to the caller and was allocated as an array.
  char* fn = VObjectToNarrow(VObjectUStringValue(FindVObjectProperty(last, "fn")));
  EXPECT_STREQ("c9999", fn);
  delete[] fn;
  DeleteVObjectList(list);
}

// A value beyond the limit is not shortened: the whole NOTE is dropped, and reading goes on with
// the next line.
TEST(VCardReader, ValueOverTheLimitDropsItsProperty) {
  std::string big(kVObjectMaxValue + 10, 'a');
  EXPECT_EQ("0\tvcard\t0\t\n1\tfn\t2\tkept\n", VCardParseDump(Card("NOTE:" + big + "\r\nFN:kept\r\n")));
}

// Names are looked up without regard to case and counted. The second call returns the pointer of
// the first, so both must be released before the entry disappears. After that a new spelling can
// take its place.
TEST(VCardNames, InterningKeepsTheFirstSpelling) {
  const char* a = InternName("X-Foo");
  const char* b = InternName("x-FOO");
  EXPECT_EQ(a, b);
  EXPECT_STREQ("X-Foo", b);
  UnInternName(a);
  UnInternName(b);
  const char* c = InternName("x-FOO");
  EXPECT_STREQ("x-FOO", c);
  UnInternName(c);
}

// Rows are checked by index, so inserting or moving a row in the name table shifts the numbers
// used here. Lookup ignores case and returns the first match.
TEST(VCardNames, TableRowsAndRepeatedRows) {
  // Stops the test on a wrong size, since the rows up to index 161 are dereferenced below.
  ASSERT_EQ(162u, VObjectNameTableSize());
  EXPECT_STREQ("7bit", VObjectNameTableRow(0)->name);
  EXPECT_STREQ("x-divovid-html", VObjectNameTableRow(161)->name);
  // "role" stands at rows 19 and 124; only the first is found.
  EXPECT_STREQ("role", VObjectNameTableRow(19)->name);
  EXPECT_EQ(VObjectNameTableRow(19), FindVObjectNameRow("ROLE"));
  const VObjectNameRow* note = FindVObjectNameRow("note");
  EXPECT_EQ(VObjectNameTableRow(32), note);
  EXPECT_STREQ("quoted-printable", FindVObjectNameRow("QP")->alias);
  EXPECT_EQ(1u, FindVObjectNameRow("vTodo")->flags);
  EXPECT_EQ(2u, FindVObjectNameRow("datasize")->flags);
  EXPECT_STREQ("nsuf", FindVObjectNameRow("N")->fields[4]);
}

// A text to parse and the exact bytes the writer must give for the resulting tree.
struct WriteCase {
  const char* what;
  std::string text;
  std::string written;
};

// Names come out in lower case from the name table, while unknown group names keep their spelling.
// Empty fields in the middle keep their semicolons and those after the last present one vanish, so
// "Doe;;;Dr;" is written as "Doe;;;Dr".
TEST(VCardWriter, TableOfTexts) {
  // Eighty characters are enough to force one soft break: 73 stay on the first line and 7 move
  // behind the tab on the next, followed by the encoded byte.
  const std::string longNote = std::string(80, 'a');
  // In the base64 row, 68 characters are 17 groups of four. Sixteen groups, 64 characters, fill
  // the first line and the last group gets its own. The empty line after the data is needed
  // because the reader ends base64 there.
  const WriteCase cases[] = {
      {"canonical names, CRLF, empty line at the end", Card("FN:Jo\r\nTEL;WORK:1\r\n"),
       "begin:vcard\r\nfn:Jo\r\ntel;work:1\r\nend:vcard\r\n\r\n"},
      {"fields up to the last present", Card("N:Doe;;;Dr;\r\n"), "begin:vcard\r\nn:Doe;;;Dr\r\nend:vcard\r\n\r\n"},
      {"groups outermost first", Card("A.B.TEL:1\r\n"), "begin:vcard\r\nA.B.tel:1\r\nend:vcard\r\n\r\n"},
      {"a line feed as quoted-printable", Card("NOTE;QP:a=0D=0Ab\r\n"),
       "begin:vcard\r\nnote;quoted-printable:a=0D=0A=\r\n\tb\r\nend:vcard\r\n\r\n"},
      {"high bytes as quoted-printable", Card("FN;QP:Caf=E9\r\n"),
       "begin:vcard\r\nfn;quoted-printable:Caf=E9\r\nend:vcard\r\n\r\n"},
      {"soft break after 72 columns", Card("NOTE;QP:" + longNote + "=E9\r\n"),
       "begin:vcard\r\nnote;quoted-printable:" + std::string(73, 'a') + "=\r\n\t" + std::string(7, 'a') +
           "=E9\r\nend:vcard\r\n\r\n"},
      {"base64 in lines of sixteen groups", Card("PHOTO;BASE64:\r\n " + std::string(68, 'A') + "\r\n\r\n"),
       "begin:vcard\r\nphoto;base64:\r\n    " + std::string(64, 'A') + "\r\n    AAAA\r\n\r\n\r\nend:vcard\r\n\r\n"},
      {"a semicolon is escaped", Card("NOTE:a\\;b\\\\c\r\n"), "begin:vcard\r\nnote:a\\;b\\\\c\r\nend:vcard\r\n\r\n"},
      {"an empty value ends its line", Card("NOTE:;\r\n"), "begin:vcard\r\nnote:;\r\nend:vcard\r\n\r\n"},
      {"calendar", "BEGIN:VCALENDAR\r\nBEGIN:VTODO\r\nSUMMARY:s\r\nEND:VTODO\r\nEND:VCALENDAR\r\n",
       "begin:vcalendar\r\nbegin:vtodo\r\nsummary:s\r\nend:vtodo\r\n\r\nend:vcalendar\r\n\r\n"},
  };
  for (const WriteCase& c : cases) {
    VObject* list = ParseVObjectText(c.text.data(), c.text.size());
    ASSERT_TRUE(list) << c.what;
    EXPECT_EQ(c.written, VCardWrite(list)) << c.what;
    DeleteVObjectList(list);
  }
}

// The tree carries no encoding parameter, so the writer picks quoted-printable itself because of
// the line break in the value. After the encoded line feed it adds a soft break and a tab, which
// the reader drops again. "Plain" stays unencoded.
TEST(VCardWriter, QuotedPrintableOfBuiltValues) {
  VObject* card = NewVObject("vcard");
  AddVObjectPropertyValue(card, "note", "line1\r\nline2 end");
  AddVObjectPropertyValue(card, "fn", "Plain");
  EXPECT_EQ("begin:vcard\r\nnote;quoted-printable:line1=0D=0A=\r\n\tline2 end\r\nfn:Plain\r\nend:vcard\r\n\r\n",
            VCardWrite(card));
  DeleteVObject(card);
}

// The finished card takes 38 bytes: 13, 12 and 11 for its three lines and 2 for the empty one.
// That does not fit into 16, and the writer returns null instead of a shortened card.
TEST(VCardWriter, FixedBufferTooSmallGivesNull) {
  VObject* card = NewVObject("vcard");
  AddVObjectPropertyValue(card, "fn", "Someone");
  char buf[16];
  size_t len = sizeof buf;
  EXPECT_EQ(nullptr, WriteVObjectText(buf, &len, card));
  char big[128];
  // The length goes in as the room in the buffer and comes back as the bytes written, so it must
  // be set again before the second call.
  len = sizeof big;
  EXPECT_EQ(big, WriteVObjectText(big, &len, card));
  EXPECT_EQ(std::string("begin:vcard\r\nfn:Someone\r\nend:vcard\r\n\r\n"), std::string(big, len));
  DeleteVObject(card);
}

// Parse, write, parse again: the same tree, and writing it again gives the
// same bytes.
TEST(VCardWriter, WrittenTextReadsBackTheSameTree) {
  const std::string texts[] = {
      Card("N;QP:Caf=E9;J=3Dn\r\nNOTE: lead\r\nBEGIN: VCARD\r\nX-A;X-B=Y:1;2;3\r\nADR:;;a;b;;;;extra\r\n"),
      Card("NOTE;QP:" + std::string(70, 'a') + "  b=0A  c\r\nPHOTO;BASE64:\r\n AAECAw==\r\n\r\n"),
  };
  for (const std::string& t : texts) {
    VObject* first = ParseVObjectText(t.data(), t.size());
    ASSERT_TRUE(first) << t;
    std::string w1 = VCardWrite(first);
    VObject* second = ParseVObjectText(w1.data(), w1.size());
    ASSERT_TRUE(second) << w1;
    std::string w2 = VCardWrite(second);
    EXPECT_EQ(w1, w2);
    VObject* third = ParseVObjectText(w2.data(), w2.size());
    // Both trees compared here were read from written text, so the check covers the form the
    // writer itself produces.
    EXPECT_EQ(VCardDump(second), VCardDump(third));
    DeleteVObjectList(first);
    DeleteVObjectList(second);
    DeleteVObjectList(third);
  }
}

}  // namespace

namespace {

// Large and broken texts: a 10 MB line, many properties, base64 that never
// closes, and NULs in names; each gives its defined result.
TEST(VCardReader, LargeAndBrokenTexts) {
  std::string line(10u << 20, 'x');
  std::string dump = VCardParseDump(Card("NOTE:" + line + "\r\nFN:after\r\n"));
  EXPECT_EQ("0\tvcard\t0\t\n1\tnote\t2\t" + line + "\n1\tfn\t2\tafter\n", dump);
  std::string many;
  for (int i = 0; i < 200000; i++) many += "TEL:" + std::to_string(i) + "\r\n";
  // The text is a temporary that ends with this statement, so the tree has to own copies of its
  // names and values.
  VObject* list = ParseVObjectText(Card(many).data(), Card(many).size());
  ASSERT_TRUE(list);
  int n = 0;
  VObjectIterator it;
  InitVObjectPropIterator(&it, list);
  while (MoreVObjectPropIteration(&it)) {
    // The returned property is not needed, but the call moves the iterator on; without it the loop
    // would not end.
    NextVObjectProp(&it);
    n++;
  }
  EXPECT_EQ(200000, n);
  DeleteVObjectList(list);
  std::string open64 = "BEGIN:VCARD\r\nPHOTO;BASE64:\r\n";
  for (int i = 0; i < 100000; i++) open64 += " AAAA\r\n";
  // No empty line closes the data, so it runs to the end of the input and no card is completed.
  EXPECT_EQ("FAIL", VCardParseDump(open64));
  // The length 7 is explicit because the literal holds a NUL inside the property name.
  EXPECT_EQ("FAIL", VCardParseDump(Card(std::string("F\0N:x\r\n", 7))));
}

}  // namespace
