// The text format as the reader takes it: hand-made fixtures for each
// construct, edge cases of the grammar, damaged and hostile input.
#include <sys/wait.h>

#include <algorithm>
#include <string>
#include <vector>
#include "MorkTestUtils.h"
#include "morkParser.h"

namespace {

std::string Fixture(const std::string& aName) { return std::string(TW_TEST_DATA) + "/" + aName; }

std::string RunDumpTool(const std::string& aArgs) {
  std::string cmd = std::string(TW_BIN_DIR) + "/mork-dump " + aArgs + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  std::string out;
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

const char* const kFixtures[] = {"empty", "rows", "crlf", "tables", "groups", "cuts"};

}  // namespace

// --help: the usage on standard output, exit 0, naming the lines it prints;
// bad usage gives the same text on standard error and exit 2.
TEST_F(MorkTest, DumpToolHelpNamesItsOutput) {
  std::string cmd = std::string(TW_BIN_DIR) + "/mork-dump --help 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_TRUE(p);
  std::string help;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), p)) > 0) help.append(buf, n);
  int status = pclose(p);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(0u, help.rfind("usage: mork-dump FILE [--edit SCRIPT --commit session|compress]\n", 0)) << help;
  EXPECT_NE(std::string::npos, help.find("  table ID:SCOPE kind=KIND  a table"));
  EXPECT_NE(std::string::npos, help.find("  row ID:SCOPE              a row that has cells"));
  EXPECT_EQ(help, RunDumpTool("a b"));
}

TEST_F(MorkTest, FixturesDumpAsExpected) {
  for (const char* name : kFixtures) {
    SCOPED_TRACE(name);
    std::string expected = ReadFileText(Fixture(std::string(name) + ".dump"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(expected, RunDumpTool(Fixture(std::string(name) + ".mork")));
    EXPECT_EQ(expected, DumpFile(Fixture(std::string(name) + ".mork")));
  }
}

struct TextCase {
  const char* name;
  std::string body;      // after the magic line
  std::string expected;  // canonical dump
};

static const std::string kCols = "< <(a=c)> (80=v)>\n";

TEST_F(MorkTest, GrammarEdgeCases) {
  const TextCase kCases[] = {
      {"magic only", "", "ok\n"},
      {"escaped paren", kCols + "<(A1=a\\)b)>[1(^80^A1)]", "ok\nrow 1:r\n  v=a)b\n"},
      {"hex escape", kCols + "[1(^80=$41)]", "ok\nrow 1:r\n  v=A\n"},
      {"continued value", kCols + "[1(^80=x\\\ny)]", "ok\nrow 1:r\n  v=xy\n"},
      {"continued keeps escape after break", kCols + "[1(^80=x\\\n\\)y)]", "ok\nrow 1:r\n  v=x)y\n"},
      {"nested block comments", kCols + "/* a /* b */ c */[1(^80=z)]", "ok\nrow 1:r\n  v=z\n"},
      {"lower-case hex ids", kCols + "[a:m(^80=z)]", "ok\nrow a:m\n  v=z\n"},
      {"scope by hex token", kCols + "[1:^80(^80=z)]", "ok\nrow 1:v\n  v=z\n"},
      {"raw line break in value", kCols + "[1(^80=a\nb)]", "ok\nrow 1:r\n  v=a\\nb\n"},
      {"empty value", kCols + "[1(^80=)]", "ok\nrow 1:r\n  v=\n"},
      {"cut all cells", kCols + "[1(^80=old)][-1(^80=x)]", "ok\nrow 1:r\n  v=x\n"},
      {"aborted group leaves store", kCols + "[1(^80=a)]@$${2{@[1(^80=b)]@$$}~~}@[2(^80=c)]",
       "ok\nrow 1:r\n  v=a\nrow 2:r\n  v=c\n"},
      {"group without end", kCols + "[1(^80=a)]@$${2{@[1(^80=b)]", "ok\nrow 1:r\n  v=a\n"},
      {"torn group opener", kCols + "[1(^80=a)]\n@$${2", "ok\nrow 1:r\n  v=a\n"},
      {"torn group marker", kCols + "[1(^80=a)]\n@$", "ok\nrow 1:r\n  v=a\n"},
      {"torn group in middle closed by next", kCols + "@$${2{@[1(^80=torn)]\n@$${3{@[2(^80=b)]@$$}3}@",
       "ok\nrow 2:r\n  v=b\n"},
      {"table status and kind", kCols + "{1:^80 {(k^80:c)(s=5u)} 1}", "ok\ntable 1:v kind=v\n  row 1:v\n"},
      {"dict value with form", "< <(a=c)> (80=v)>\n< <(f^90)> (A1=formed)>[1(^80^A1)]",
       "ok\nrow 1:r\n  v=formed\n"},
      {"alias form", kCols + "<(A1<(f=x)>=formed)>[1(^80^A1)]", "ok\nrow 1:r\n  v=formed\n"},
      {"alias repeated alike", kCols + "<(A1=x)(A1=x)>[1(^80^A1)]", "ok\nrow 1:r\n  v=x\n"},
      {"far alias ids", kCols + "<(FFFFFF0=far)(A1=near)(FFFFFF0=far)>[1(^80^FFFFFF0)][2(^80^A1)]",
       "ok\nrow 1:r\n  v=far\nrow 2:r\n  v=near\n"},
  };
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, DumpText(std::string(MORK_MAGIC) + "\n" + c.body));
  }
}

TEST_F(MorkTest, DamagedInputEndsInError) {
  const TextCase kCases[] = {
      {"end group id mismatch", kCols + "@$${2{@[1(^80=a)]@$$}3}@", "error: end group id mismatch\n"},
      {"quoted cell", kCols + "[1(^80'x')]", "error: cell syntax not yet supported\n"},
      {"unknown cell syntax", kCols + "[1(^80+x)]", "error: unknown cell syntax\n"},
      {"bad hex id", kCols + "[x(^80=a)]", "error: expected hex digit\n"},
      {"enormous id", kCols + "[123456789(^80=a)]", "error: hex number too long\n"},
      {"enormous column token", kCols + "[1(^FFFFFFFFF=a)]", "error: hex number too long\n"},
      {"bad hex escape", kCols + "[1(^80=$4G)]", "error: expected hex digit\n"},
      {"cell never ends", kCols + "[1(^80=aaaaaaaaaaaaaaaaaaaaaaaa", "error: unexpected eof\n"},
      {"row never ends", kCols + "[1(^80=a)", "error: unexpected eof\n"},
      {"comment never ends", kCols + "/* /* */", "error: EOF before end of comment\n"},
      {"single slash", kCols + "/x", "error: expected / or *\n"},
      {"backslash without break", kCols + "\\x", "error: expected linebreak\n"},
      {"unmatched group end", kCols + "@$$}1}@", "error: unmatched @$$} outside any group\n"},
      {"group start inside a group", kCols + "@$${1{@ @$${2{@ @$$}2}@ @$$}1}@", "error: unmatched @$$} outside any group\n"},
      {"bad group opener", kCols + "@$$x", "error: expected '{' or '}' after @$$\n"},
      {"bad pattern", kCols + "@x$", "error: byte not in expected pattern\n"},
      {"group id without brace", kCols + "@$${1x", "error: expected '{' after @$$id\n"},
      {"stray byte", kCols + "#", "error: unexpected byte in ReadContent()\n"},
      {"stray byte in row", kCols + "[1 #]", "error: unexpected byte in row\n"},
      {"stray byte in table", kCols + "{1 {(k^80:c)} #}", "error: unexpected byte in table\n"},
      {"stray byte in dict", "<#>", "error: unexpected byte in dict\n"},
      {"missing table kind", kCols + "{1 1}", "error: missing table kind\n"},
      {"undefined alias", kCols + "[1(^80^A9)]", "error: undefined cell value alias\n"},
      {"duplicate alias", "<(A1=x)(A1=y)>", "error: duplicate alias ID\n"},
      {"duplicate far alias", "<(FFFFFF0=x)(FFFFFF0=y)>", "error: duplicate alias ID\n"},
      {"literal column needs a name", kCols + "[1(80=a)]", "error: not a name char\n"},
      {"column mid in other scope", kCols + "[1(^80:v=a)]", "error: column mids need column scope\n"},
      {"bad dict form", kCols + "<(A1<(g=x)>=y)>", "error: unexpected byte in dict form\n"},
      {"bad cell form", kCols + "[1[(fx)]]", "error: unexpected byte in cell form\n"},
      {"binary garbage", std::string("\x01\x02\xff\xfe", 4), "error: unexpected byte in ReadContent()\n"},
  };
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.expected, DumpText(std::string(MORK_MAGIC) + "\n" + c.body));
  }
}

TEST_F(MorkTest, DeepNestingAndLongRunsStayBounded) {
  std::string deep(200000, ' ');
  for (size_t i = 0; i < 100000; ++i) deep[i * 2] = '/', deep[i * 2 + 1] = '*';
  EXPECT_EQ("error: EOF before end of comment\n", DumpText(std::string(MORK_MAGIC) + "\n" + deep));
  std::string closed = deep;
  for (size_t i = 0; i < 100000; ++i) closed += "*/";
  EXPECT_EQ("ok\n", DumpText(std::string(MORK_MAGIC) + "\n" + closed));
}

TEST_F(MorkTest, MagicLineTest) {
  const std::string magic = MORK_MAGIC;
  ASSERT_EQ(33u, magic.size());
  struct Case {
    const char* name;
    std::string text;
    bool canOpen;
  } const kCases[] = {
      {"exactly the magic", magic, true},
      {"one byte short", magic.substr(0, 32), false},
      {"upper case", "// <!-- <MDB:MORK:Z V=\"1.4\"/> -->\n", false},
      {"empty", "", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    WriteFileText(Path("magic"), c.text);
    nsIMdbFile* file = nullptr;
    ASSERT_EQ(NS_OK, mFactory->OpenOldFile(mEnv, nullptr, Path("magic").c_str(), 1, &file));
    nsCOMPtr<nsIMdbFile> holder = dont_AddRef(file);
    mdb_bool can = 2;
    EXPECT_EQ(NS_OK, mFactory->CanOpenFilePort(mEnv, file, &can, nullptr));
    EXPECT_EQ(c.canOpen, bool(can));
  }
}

namespace {

// Groups of every kind between plain content: committed, aborted both ways,
// one holding a table, dict and continued value, and a torn tail.
const char kGroupedText[] =
    MORK_MAGIC "\n"
    "< <(a=c)> (80=subject)(81=msgs)>\n"
    "[1(^80=one)]\n"
    "@$${1{@\n[1(^80=one in group 1)][2(^80=two)]\n@$$}1}@\n"
    "@$${2{@\n[1(^80=aborted)]\n@$$}~~}@\n"
    "@$${3{@\n[3(^80=aborted single tilde)]\n@$$}~}@\n"
    "[4(^80=after aborts)]\n"
    "@$${4{@\n{1:^81 {(k^81:c)(s=5u)} 1 2 [3(^80=three)] }\n<(A1=Hello world)(A3=a\\)b)>\n"
    "[5(^80^A1)][6(^80^A3)(^81=x\\\ny)]\n@$$}4}@\n"
    "[7(^80=seven)]\n"
    "@$${5{@\n[1(^80=torn tail never ended)]\n";

struct GroupSpan {
  size_t start;  // at "@$${"
  size_t end;    // after the end marker; npos when the group never ends
  size_t contentStart;
  size_t contentEnd;  // at "@$$}"
};

std::vector<GroupSpan> GroupsOf(const std::string& aText) {
  std::vector<GroupSpan> groups;
  for (size_t at = aText.find("@$${"); at != std::string::npos; at = aText.find("@$${", at + 1)) {
    GroupSpan g = {at, std::string::npos, aText.find("{@", at + 4) + 2, std::string::npos};
    size_t close = aText.find("@$$}", at);
    size_t next = aText.find("@$${", at + 1);
    if (close != std::string::npos && (next == std::string::npos || close < next)) {
      g.contentEnd = close;
      g.end = aText.find("}@", close + 4) + 2;
    }
    groups.push_back(g);
  }
  return groups;
}

}  // namespace

// Every prefix of a good file either opens or fails with an error, and a cut
// inside a group loses only that group: the store is the one before it.
TEST_F(MorkTest, TruncationAtEveryByte) {
  const std::string texts[] = {
      kGroupedText,
      ReadFileText(Fixture("groups.mork")) + ReadFileText(Fixture("tables.mork")).substr(34),
  };
  for (const std::string& text : texts) {
    std::vector<GroupSpan> groups = GroupsOf(text);
    ASSERT_GE(groups.size(), 4u);
    std::vector<std::string> before;
    for (const GroupSpan& g : groups) {
      before.push_back(DumpText(text.substr(0, g.start)));
      ASSERT_EQ(0u, before.back().rfind("ok\n", 0)) << before.back();
    }
    size_t insideGroups = 0;
    for (size_t cut = 0; cut <= text.size(); ++cut) {
      SCOPED_TRACE(cut);
      std::string out = DumpText(text.substr(0, cut));
      EXPECT_TRUE(out.rfind("ok\n", 0) == 0 || out.rfind("error: ", 0) == 0) << out;
      for (size_t i = 0; i < groups.size(); ++i) {
        if (cut >= groups[i].start && cut < groups[i].end) {
          ++insideGroups;
          EXPECT_EQ(before[i], out) << "cut inside group " << i;
        }
      }
    }
    EXPECT_GT(insideGroups, text.size() / 3);
  }
}

// A damaged byte gives an error or a store; whenever the store opens, every
// group that ended before the damage is there whole, and damage inside an
// aborted group's content changes nothing.
TEST_F(MorkTest, DamageAtEveryOffset) {
  const std::string text = kGroupedText;
  const std::string intact = DumpText(text);
  ASSERT_EQ(0u, intact.rfind("ok\n", 0)) << intact;
  std::vector<GroupSpan> groups = GroupsOf(text);
  ASSERT_EQ(5u, groups.size());
  // What each committed group leaves in the dump.
  const std::vector<std::vector<std::string>> kept = {
      {"row 1:r\n  subject=one in group 1\n", "row 2:r\n  subject=two\n"},
      {},
      {},
      {"table 1:msgs kind=msgs\n  row 1:msgs\n  row 2:msgs\n  row 3:msgs\n", "row 3:msgs\n  subject=three\n",
       "row 5:r\n  subject=Hello world\n", "row 6:r\n  msgs=xy\n  subject=a)b\n"},
      {},
  };
  const char kBytes[] = {'\0', '@', '(', ']', '}', '\\', '^', '\xff'};
  size_t opened = 0, checked = 0;
  for (size_t at = 34; at < text.size(); ++at) {
    for (char b : kBytes) {
      if (text[at] == b) continue;
      std::string damaged = text;
      damaged[at] = b;
      std::string out = DumpText(damaged);
      ASSERT_TRUE(out.rfind("ok\n", 0) == 0 || out.rfind("error: ", 0) == 0) << at << " " << int(b);
      if (out.rfind("ok\n", 0) != 0) continue;
      ++opened;
      for (size_t i = 0; i < groups.size(); ++i) {
        if (groups[i].end > at) continue;
        for (const std::string& piece : kept[i]) {
          ++checked;
          EXPECT_NE(std::string::npos, out.find(piece)) << "damage at " << at << " byte " << int(b) << " lost "
                                                        << piece << "\n"
                                                        << out;
        }
      }
      for (size_t i : {size_t(1), size_t(2)}) {
        if (at >= groups[i].contentStart && at < groups[i].contentEnd) {
          EXPECT_EQ(intact, out) << "damage at " << at << " inside aborted group " << i;
        }
      }
    }
  }
  EXPECT_GT(opened, 0u);
  EXPECT_GT(checked, 0u);
}

namespace {

// Row aId of scope "r", or null.
nsCOMPtr<nsIMdbRow> ExistingRow(nsIMdbEnv* aEnv, nsIMdbStore* aStore, mdb_id aId) {
  mdbOid oid = {'r', aId};
  nsIMdbRow* row = nullptr;
  if (aStore) aStore->GetRow(aEnv, &oid, &row);
  return dont_AddRef(row);
}

// The cells of the rows aIds in row order, "id: col ..." a line, with each
// value after its column when aValues.
std::string RowCellsInOrder(nsIMdbEnv* aEnv, nsIMdbStore* aStore, const std::vector<mdb_id>& aIds, bool aValues) {
  std::string out;
  for (mdb_id id : aIds) {
    nsCOMPtr<nsIMdbRow> row = ExistingRow(aEnv, aStore, id);
    mdb_count n = 0;
    if (row) row->GetCount(aEnv, &n);
    out += DumpHex(id) + ":";
    for (mdb_count i = 0; i < n; ++i) {
      mdb_column col = 0;
      char buf[64];
      mdbYarn y = {buf, 0, sizeof buf, 0, 0, nullptr};
      row->SeekCellYarn(aEnv, mdb_pos(i), &col, &y);
      out += " " + DumpHex(col);
      if (aValues) out += "=" + std::string(buf, std::min<size_t>(y.mYarn_Fill, sizeof buf));
    }
    out += "\n";
  }
  return out;
}

}  // namespace

namespace {

// Rows of many cell forms, long enough to cross the reader's buffer more
// than once, so cells land on every side of a buffer's end.
std::string ManyCellForms() {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)(81=w)(82=x)(83=y)(84=z)(85=u)>\n" +
                     "<(A1=one)(B2=two)(FFFFFF=far)>\n";
  for (int i = 1; i <= 4000; ++i) {
    char id[16];
    snprintf(id, sizeof id, "%X", i);
    text += std::string("[") + id;
    if (i % 2) text += "(^80^A1)";
    text += "(^81=plain " + std::to_string(i) + ")(^82=)";
    if (i % 3 == 0) text += "(^83=a$42c)";
    if (i % 4 == 0) text += "(^84^00000000B2)";
    if (i % 5 == 0) text += "(^85^FFFFFF)(^80=x\\\ny)";
    if (i % 7 == 0) text += "-(^81=)";
    if (i % 11 == 0) text += "(^84:c=scoped)";
    text += "]\n";
  }
  return text;
}

// The same text with white space opening every cell: each then takes the
// general cell reader.
std::string Spaced(std::string aText) {
  for (size_t at = aText.find("(^"); at != std::string::npos; at = aText.find("(^", at + 3)) aText.insert(at + 1, " ");
  return aText;
}

}  // namespace

TEST_F(MorkTest, PlainCellsReadAsTheGeneralReaderReadsThem) {
  std::string plain = ManyCellForms();
  ASSERT_GT(plain.size(), 2u * 65536u);  // the reader's buffer is 64 KiB
  std::string expected = DumpText(Spaced(plain));
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected.substr(0, 200);
  EXPECT_EQ(expected, DumpText(plain));

  // Cell order within a row is kept as well.
  auto order = [&](const std::string& aText) {
    std::string path = Path("order.mork");
    WriteFileText(path, aText);
    nsCOMPtr<nsIMdbStore> store = OpenStore(path);
    return RowCellsInOrder(mEnv, store, {1u, 0x3Cu, 0x4D3u, 0xBB8u}, false);
  };
  std::string cols = order(plain);
  EXPECT_NE(std::string::npos, cols.find("bb8: 81 82 83 84 85 80\n")) << cols;
  EXPECT_EQ(order(Spaced(plain)), cols);
}

TEST_F(MorkTest, PlainCellsFailAsTheGeneralReaderFails) {
  const char* const kBodies[] = {
      "[1(^80^77)]",          // no such atom
      "[1(^0=x)]",            // no column
      "[1(^80^0)]",           // no such atom either
      "[1(^123456789=x)]",    // token past 32 bits
      "[1(^80^123456789)]",   // id past 32 bits
      "[1(^80=unended",       // end of file inside the value
      "[1(^80^A1",            // end of file after the id
  };
  for (const char* body : kBodies) {
    SCOPED_TRACE(body);
    std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<(A1=one)>\n" + body;
    std::string general = DumpText(Spaced(text));
    EXPECT_EQ(0u, general.rfind("error: ", 0)) << general;
    EXPECT_EQ(general, DumpText(text));
  }
}

// Cells the writer never makes, with the bytes next to the hex digits in
// the code table after a column or an id, or numbers out of range, and a
// comment after them so the reader's scan of a whole window takes them:
// they fail as the general reader fails.
TEST_F(MorkTest, CellsWithBytesBesideTheHexDigitsFailAsTheGeneralReaderFails) {
  const std::string kBeside[] = {"/", ":", "@", "G", "`", "g", "\x80", "\xB0", "\xC1", "\xE6", "\x10", "\xFF"};
  const std::string kPad = "\n// " + std::string(64, '-') + "\n";
  for (const std::string& b : kBeside) {
    for (const std::string& body :
         {"[1(^80^A1" + b + ")]", "[1(^8" + b + "=x)]", "[1(^8" + b + "^A1)]", "[1(^80^A" + b + "1)]",
          "[1(^" + b + "80=x)]"}) {
      SCOPED_TRACE(body);
      std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<(A1=one)>\n" + body + kPad;
      std::string general = DumpText(Spaced(text));
      EXPECT_EQ(0u, general.rfind("error: ", 0)) << general;
      EXPECT_EQ(general, DumpText(text));
    }
  }
  // Numbers of more digits than the window takes (the general reader takes
  // leading zeros), and numbers the format refuses: past 32 bits, zero.
  const struct {
    const char* body;
    bool reads;
  } kNumbers[] = {{"[1(^80^0000000A1)]", true}, {"[1(^0000000080=x)]", true}, {"[1(^80^123456789)]", false},
                  {"[1(^80^0)]", false},        {"[1(^00=x)]", false},         {"[1(^0^A1)]", false},
                  {"[1(^80^00000000)]", false}};
  for (const auto& n : kNumbers) {
    SCOPED_TRACE(n.body);
    std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<(A1=one)>\n" + n.body + kPad;
    std::string general = DumpText(Spaced(text));
    EXPECT_EQ(0u, general.rfind(n.reads ? "ok\n" : "error: ", 0)) << general;
    EXPECT_EQ(general, DumpText(text));
  }
}

// The shortest cells a writer makes, "(^XY=)" and "(^XY^id)" with ids of
// one to five digits, with bytes beside and among the hex digits at each
// of their digits' places and at their separators and ends: each reads, or
// fails, as the general reader takes the same cell.
TEST_F(MorkTest, ShortCellsWithEveryByteReadAsTheGeneralReader) {
  const std::string kPad = "\n// " + std::string(64, '-') + "\n";
  const std::string kHead = std::string(MORK_MAGIC) +
                            "\n< <(a=c)> (80=v)(8F=w)(10=x)>\n<(88=one)(1=two)(8=three)(1A3=four)(1A3B=five)"
                            "(1A3B5=six)(A3B=seven)(A3B5=eight)>\n";
  std::string bytes = "0123456789ABCDEFabcdef()^=:/@G`g \n\r\\$-[]xz";
  for (int b : {0x01, 0x10, 0x80, 0xB0, 0xC1, 0xE6, 0xFF}) bytes += char(b);
  size_t reads = 0;
  for (const std::string shape : {"(^8F=)", "(^8F^88)", "(^8F^1)", "(^8F^1A3)", "(^8F^1A3B)", "(^8F^1A3B5)"}) {
    for (size_t at = 2; at < shape.size(); ++at) {
      for (char b : bytes) {
        std::string cell = shape;
        cell[at] = b;
        for (const std::string& body : {"[1" + cell + "(^80=y)]", "[1" + cell + "]"}) {
          // Without its ")" a value runs on into the next cell, which the
          // spaced text would change.
          if (cell.find(')') == std::string::npos && body.size() > cell.size() + 3) continue;
          SCOPED_TRACE(testing::PrintToString(body));
          std::string text = kHead + body + kPad;
          std::string general = DumpText(Spaced(text));
          EXPECT_EQ(general, DumpText(text));
          reads += general.rfind("ok\n", 0) == 0;
        }
      }
    }
  }
  EXPECT_GT(reads, 200u);
}

// A cut of a cell read earlier in the same row, the row's only cell or
// not, leaves the cells after it whole.
TEST_F(MorkTest, CutOfAnEarlierCellKeepsTheCellsAfterIt) {
  const struct {
    const char* body;
    std::vector<std::string> kept, gone;
  } kRows[] = {
      {"[1(^80=a)-(^80=)(^81=b)(^82=c)(^83=d)]", {"  w=b\n", "  x=c\n", "  y=d\n"}, {"v="}},
      {"[1(^80=)-(^80=)(^80=e)(^82=c)]", {"  v=e\n", "  x=c\n"}, {}},
      {"[1(^80=a)(^81=b)-(^80=)(^82=c)(^83=d)]", {"  w=b\n", "  x=c\n", "  y=d\n"}, {"v="}},
      {"[1(^80=a)-(^80=)-(^81=)(^81=b)]", {"  w=b\n"}, {"v="}},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(r.body);
    std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)(81=w)(82=x)(83=y)>\n" + r.body + "\n";
    std::string out = DumpText(text);
    ASSERT_EQ(0u, out.rfind("ok\n", 0)) << out;
    for (const std::string& k : r.kept) EXPECT_NE(std::string::npos, out.find(k)) << out;
    for (const std::string& g : r.gone) EXPECT_EQ(std::string::npos, out.find(g)) << out;
  }
}

namespace {

// Cells of every length of column, id and value the reader's window may
// hold or cut: leading zeros, both cases of hex, values with the bytes
// beside the hex digits and with escapes at every place, each row shifted
// by one more byte so cells fall on every side of the buffer's end.
std::string EveryCellLength() {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)(81=w)(8A=x)(FFFFFFFF=far)>\n" +
                     "<(A1=one)(B2=two)(abcdef=lower)(FFFFFF=far)(12345678=eight)(1=single)(1A3B=four)>\n";
  const char* const kCols[] = {"80", "081", "0000008a", "8A", "00000081", "FFFFFFFF"};
  const char* const kIds[] = {"A1",       "a1",       "0B2",     "ABCDEF", "abcdef", "FFFFFF",
                              "12345678", "000000B2", "00000A1", "1",      "1a3b"};
  const std::string kBytes = "/:@G`g\x80\xB0\xC1\xE6xyz0123456789ABCDEFabcdef ";
  int k = 0;
  for (int r = 1; r <= 2600; ++r) {
    text += "[" + DumpHex(mdb_id(r)) + "(^80=" + std::string(size_t(r % 37), 'p') + ")";
    for (int c = 0; c < 6; ++c, ++k) {
      std::string col = kCols[(r + c) % 6];
      if (k % 3 == 0) {
        text += "(^" + col + "^" + kIds[k % 11] + ")";
      } else {
        std::string v;
        for (int i = 0; i < (k * 7) % 41; ++i) v += kBytes[size_t(i + k) % kBytes.size()];
        size_t escape = k % 7 == 0 ? size_t(k) % (v.size() + 1) : std::string::npos;
        if (escape != std::string::npos) v.insert(escape, "\\)");
        size_t hex = size_t(k) * 3 % (v.size() + 1);
        bool splits = escape != std::string::npos && hex == escape + 1;  // between the escape's two bytes
        if (k % 5 == 0) v.insert(splits ? escape : hex, "$41");
        text += "(^" + col + "=" + v + ")";
      }
    }
    text += "]\n";
  }
  return text;
}

}  // namespace

TEST_F(MorkTest, PlainCellsOfEveryLengthReadAsTheGeneralReader) {
  std::string plain = EveryCellLength();
  ASSERT_GT(plain.size(), 3u * 65536u);
  std::string expected = DumpText(Spaced(plain));
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected.substr(0, 300);
  EXPECT_NE(std::string::npos, expected.find("=eight\n")) << expected.substr(0, 300);
  EXPECT_NE(std::string::npos, expected.find("=lower\n"));
  EXPECT_NE(std::string::npos, expected.find("=single\n"));
  EXPECT_NE(std::string::npos, expected.find("=four\n"));
  // Every escape was read as one (the value scan stops at each).
  EXPECT_EQ(std::string::npos, expected.find("$41"));
  EXPECT_EQ(std::string::npos, expected.find("\\)"));
  EXPECT_NE(std::string::npos, expected.find("=A"));
  EXPECT_EQ(expected, DumpText(plain));
}

// Runs of plain cells broken by the line breaks and indents a writer puts
// between them (and by breaks it never writes) read as the general reader
// reads the same cells, on every side of the buffer's end.
TEST_F(MorkTest, PlainCellRunsAcrossLineBreaksReadAsTheGeneralReader) {
  const char* const kBreaks[] = {"\n    ", " ", "\n\r  ", "\r\n", "\n\n", "\n"};
  std::string plain = ManyCellForms();
  std::string broken;
  size_t k = 0;
  for (size_t at = 0; at < plain.size(); ++at) {
    broken += plain[at];
    if (plain[at] == ')' && at + 1 < plain.size() && plain[at + 1] == '(') broken += kBreaks[k++ % 6];
  }
  ASSERT_GT(broken.size(), 2u * 65536u);
  std::string expected = DumpText(Spaced(broken));
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected.substr(0, 200);
  EXPECT_EQ(expected, DumpText(broken));
  EXPECT_EQ(DumpText(Spaced(plain)), expected);
}

// Rows of every length up to 300 cells, of one- to three-digit columns,
// with empty, id and text values, read fresh and cut ("[-"), and cuts of
// cells inside a run: read in row order as the general reader reads them.
TEST_F(MorkTest, RowsOfEveryLengthReadAsTheGeneralReader) {
  std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<(A1=one)(1A3B=four)(1A3B5=five)>\n";
  const char* const kValues[] = {"=)", "^A1)", "=text)", "^1A3B)", "^1A3B5)", "=)", "=0)"};
  constexpr mdb_id kRows = 300;
  for (mdb_id r = 1; r <= kRows; ++r) {
    text += std::string(r % 2 ? "[" : "[-") + DumpHex(r);
    for (mdb_id c = 0; c < r; ++c) {
      mdb_column col = c % 3 == 2 ? 0x100 + c : 0x10 + c % 0xE0;  // columns repeat past 224 cells
      if (r % 5 == 0 && c % 9 == 4) text += "-";
      std::string hex = DumpHex(col);
      if (r % 3) std::transform(hex.begin(), hex.end(), hex.begin(), ::toupper);  // as the writer writes
      text += "(^" + hex + kValues[(r + c) % 7];
      if (c % 11 == 10) text += "\n  ";
    }
    text += "]\n";
  }
  auto read = [&](const std::string& aText) {
    WriteFileText(Path("rows.mork"), aText);
    std::string error;
    nsCOMPtr<nsIMdbStore> store = OpenStore(Path("rows.mork"), &error);
    std::vector<mdb_id> ids;
    for (mdb_id r = 1; r <= kRows; ++r) ids.push_back(r);
    return store ? RowCellsInOrder(mEnv, store, ids, true) : "error: " + error;
  };
  std::string expected = read(Spaced(text));
  ASSERT_EQ(std::string::npos, expected.find("error: ")) << expected.substr(0, 200);
  EXPECT_NE(std::string::npos, expected.find("\n3: 10=four 11=five 102=\n")) << expected.substr(0, 400);
  EXPECT_EQ(expected, read(text));
  EXPECT_EQ(DumpText(Spaced(text)), DumpText(text));

  // A cut cell is never looked up, in a run or not.
  for (const char* body : {"[1(^80=a)-(^80^77)]", "[1-(^80^77)(^80=b)]", "[-1-(^80^77)]"}) {
    SCOPED_TRACE(body);
    std::string cut = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n" + body + "\n";
    std::string general = DumpText(Spaced(cut));
    EXPECT_EQ(0u, general.rfind("ok\n", 0)) << general;
    EXPECT_EQ(general, DumpText(cut));
  }
}

// A row may hold as many cells as the reader's limit allows, read in one
// run or in several, fresh or on top of its earlier cells; one more is
// refused as the general reader refuses it.
TEST_F(MorkTest, PlainCellsStopAtTheRowLimitAsTheGeneralReader) {
  const MorkReadLimits saved = MorkReadLimits::sCurrent;
  const std::string head = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n<(A1=one)>\n";
  auto cells = [](uint32_t aFrom, uint32_t aCount) {
    std::string t;
    for (uint32_t c = aFrom; c < aFrom + aCount; ++c) t += "(^" + DumpHex(0x80 + c) + (c % 2 ? "^A1)" : "=)");
    return t;
  };
  for (uint32_t limit : {1u, 63u, 64u, 65u, 128u, 129u, 200u}) {
    const uint32_t half = limit / 2;
    const struct {
      std::string body;
      bool fits;
    } kRows[] = {
        {"[1" + cells(0, limit) + "]", true},
        {"[1" + cells(0, limit + 1) + "]", false},
        {"[1" + cells(0, half) + "/**/" + cells(half, limit - half + 1) + "]", false},
        {"[1" + cells(0, limit) + "][1" + cells(limit, 1) + "]", false},
        {"[1" + cells(0, limit) + "-" + cells(0, 1) + "]", false},
    };
    for (const auto& row : kRows) {
      SCOPED_TRACE(std::to_string(limit) + " " + row.body.substr(0, 40));
      MorkReadLimits low = saved;
      low.mMaxRowCells = limit;
      MorkReadLimits::sCurrent = low;
      std::string general = DumpText(Spaced(head + row.body + "\n"));
      std::string plain = DumpText(head + row.body + "\n");
      MorkReadLimits::sCurrent = saved;
      EXPECT_EQ(row.fits ? "ok\n" : "error: too many cells in row\n", general.substr(0, row.fits ? 3 : 100));
      EXPECT_EQ(general, plain);
    }
  }
  MorkReadLimits::sCurrent = saved;
}

// Dict aliases in the writer's form, read straight from the buffer, read as
// the general reader reads them with a blank after each "(": on every side
// of the buffer's end, between escaped, formed, zero-id and long-id ones.
TEST_F(MorkTest, PlainAliasesReadAsTheGeneralReaderReadsThem) {
  auto book = [](bool aSpaced) {
    const char* open = aSpaced ? "( " : "(";
    std::string text = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)(81=w)>\n<";
    for (int i = 1; i <= 9000; ++i) {
      char id[16];
      snprintf(id, sizeof id, "%X", 0x100 + i);
      text += std::string(open) + id;
      if (i % 13 == 0) text += "=esc\\)aped $41 " + std::to_string(i) + ")";
      else if (i % 17 == 0) text += "<(f=z)>=formed " + std::to_string(i) + ")";
      else text += "=value number " + std::to_string(i) + ")";
      text += i % 5 ? "" : i % 10 ? "\n  " : "\n\r";
    }
    text += std::string(open) + "000000000F0000=leading zeros)>\n{1:^80 {(k^80:c)(s=9)}\n";
    for (int i = 1; i <= 9000; i += 97) {
      char id[16];
      snprintf(id, sizeof id, "%X", 0x100 + i);
      text += "[" + std::to_string(i) + "(^81^" + id + ")]";
    }
    return text + "[FFFF(^80^F0000)]}\n";
  };
  std::string plain = book(false);
  ASSERT_GT(plain.size(), 2u * 65536u);
  std::string expected = DumpText(book(true));
  ASSERT_EQ(0u, expected.rfind("ok\n", 0)) << expected.substr(0, 200);
  EXPECT_NE(std::string::npos, expected.find("w=esc)aped A 195\n")) << expected.substr(0, 400);
  EXPECT_NE(std::string::npos, expected.find("w=formed 680\n"));
  EXPECT_NE(std::string::npos, expected.find("v=leading zeros\n"));
  EXPECT_EQ(expected, DumpText(plain));
}

// Plain aliases take their dict's form and atom scope, and repeat or clash
// as the general reader's aliases do.
TEST_F(MorkTest, PlainAliasesTakeTheirDictsFormAndScope) {
  const struct {
    const char* dicts;
    const char* row;
    const char* result;  // "ok", or the error
    mdb_cscode form;
  } kCases[] = {
      {"< <(f=z)> (A1=formed)(A2=too)>", "[1(^80^A1)]", "ok", 'z'},
      {"< <(f=z)> (A1=formed)>\n<(A2=plain)>", "[1(^80^A2)]", "ok", 0},
      {"< <(a=x)> (A1=in x)>\n<(A1=in v)>", "[1(^80^A1:x)]", "ok", 0},
      {"<(A1=one)(A2=two)(A1=one)>", "[1(^80^A1)]", "ok", 0},
      {"<(A1=one)(A2=two)(A1=uno)(A3=three)>", "[1(^80^A1)]", "duplicate alias ID", 0},
      {"< <(f=z)> (A1=one)>\n<(A1=one)>", "[1(^80^A1)]", "duplicate alias ID", 0},
      {"<(A1=one)(0=zero)>", "[1(^80^A1)]", "zero atom ID", 0},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.dicts);
    std::string plain = std::string(MORK_MAGIC) + "\n< <(a=c)> (80=v)>\n" + c.dicts + "\n" + c.row + "\n";
    std::string spaced = plain;
    for (size_t at = spaced.find("(", 40); at != std::string::npos; at = spaced.find("(", at + 2))
      if (spaced[at + 1] != 'f' && spaced[at + 1] != 'a' && spaced[at + 1] != '^') spaced.insert(at + 1, " ");
    for (const std::string& text : {spaced, plain}) {
      WriteFileText(Path("alias.mork"), text);
      std::string error;
      nsCOMPtr<nsIMdbStore> store = OpenStore(Path("alias.mork"), &error);
      EXPECT_EQ(c.result, store ? "ok" : error) << text;
      if (!store) continue;
      nsCOMPtr<nsIMdbRow> row = ExistingRow(mEnv, store, 1);
      ASSERT_TRUE(row);
      mdbYarn y = {};
      EXPECT_EQ(NS_OK, row->AliasCellYarn(mEnv, 0x80, &y));
      EXPECT_EQ(c.form, y.mYarn_Form);
    }
    EXPECT_EQ(DumpText(spaced), DumpText(plain));
  }
}

// A row holds at most 65,535 cells: a file's row of one more distinct
// column is refused, not cut short; one of just that many, or with a
// repeated column past it, reads whole.
TEST_F(MorkTest, RowOfMoreCellsThanARowHoldsIsRefused) {
  auto rowOf = [](uint32_t aCells, const char* aTail) {
    std::string text = std::string(MORK_MAGIC) + "\n[1";
    for (uint32_t c = 0; c < aCells; ++c) text += "(^" + DumpHex(0x100 + c) + "=)";
    return text + aTail + "]\n";
  };
  const struct {
    uint32_t cells;
    const char* tail;
    const char* result;
  } kRows[] = {
      {65535, "", "ok"},
      {65535, "(^100=again)", "ok"},
      {65536, "", "mRow_Length over max"},
      {65535, "(^FFFFFF=)", "mRow_Length over max"},
  };
  for (const auto& r : kRows) {
    SCOPED_TRACE(std::to_string(r.cells) + r.tail);
    WriteFileText(Path("long.mork"), rowOf(r.cells, r.tail));
    std::string error;
    nsCOMPtr<nsIMdbStore> store = OpenStore(Path("long.mork"), &error);
    EXPECT_EQ(r.result, store ? "ok" : error);
    if (!store) continue;
    nsCOMPtr<nsIMdbRow> row = ExistingRow(mEnv, store, 1);
    ASSERT_TRUE(row);
    mdb_count n = 0;
    row->GetCount(mEnv, &n);
    EXPECT_EQ(65535u, n);
    mdbYarn y = {};
    EXPECT_EQ(NS_OK, row->AliasCellYarn(mEnv, 0x100, &y));
    EXPECT_EQ(std::string(*r.tail ? "again" : ""),
              y.mYarn_Fill ? std::string(static_cast<const char*>(y.mYarn_Buf), y.mYarn_Fill) : "");
  }
}
