// Keywords written into the mbox in place: the keys header's padding takes
// an added keyword, a removed one is blanked, and the line ends and the
// file size never move.
#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsMemory.h"
#include "nsMsgUtils.h"
#include "test_local_delete_utils.h"

using namespace lftest;

namespace {

const std::string kPad81(81, ' ');

// The body repeats the keys header's name after the blank line, so a rewrite that searched past
// the headers would alter that line and fail the byte comparison. aEnd ends the fixed lines, while
// aKeysLines goes in verbatim, so a multi-line value must already carry the same line ends.
std::string Message(const std::string& aKeysLines, const char* aEnd = "\n") {
  std::string e(aEnd);
  return "From alice@example.org Thu Jan  1 10:00:00 2026" + e + "From: Alice <alice@example.org>" + e +
         "Subject: one" + e + "Message-ID: <one@example.org>" + e + "X-Divovid-Status: 0001" + e + aKeysLines + e +
         "X-After: untouched" + e + e + "X-Divovid-Keys: body line" + e;
}

// Pads the value with spaces to aTotal bytes after the colon: " work" takes 5 bytes and leaves 76
// of the 81 as padding. A value already that long or longer is kept whole, without padding.
std::string KeysLine(const std::string& aValue, size_t aTotal = 81) {
  std::string value = aValue;
  if (value.size() < aTotal) value.append(aTotal - value.size(), ' ');
  return "X-Divovid-Keys:" + value;
}

// Load() must succeed before First(), Grow() or SummaryKeywords() is called, because these use
// database and the first key without checking them. An ASSERT inside Load() leaves just Load()
// itself, so the tests wrap the call in ASSERT_NO_FATAL_FAILURE to stop there as well.
class KeywordTest : public LocalFolderTest {
 protected:
  // Discovers "box" holding aMbox and rebuilds its summary.
  void Load(const std::string& aMbox) {
    MakeDir();
    path = dir + "/box";
    WriteFile(path, aMbox);
    root->Shutdown(PR_TRUE);
    folder = Discover("box");
    ASSERT_TRUE(folder);
    nsCOMPtr<nsIMsgDatabase> db = RebuildSummary(folder, window);
    ASSERT_TRUE(db);
    database = db;
    ASSERT_FALSE(Keys(db).empty());
  }

  // Returns a one-element array with the header of the first key, in the form the keyword calls
  // take. A missing header is reported as a failure and leaves the array empty.
  nsCOMPtr<nsIMutableArray> First() {
    nsCOMPtr<nsIMutableArray> array = do_CreateInstance(NS_ARRAY_CONTRACTID);
    nsCOMPtr<nsIMsgDBHdr> hdr;
    database->GetMsgHdrForKey(Keys(database)[0], getter_AddRefs(hdr));
    EXPECT_TRUE(hdr);
    if (hdr) array->AppendElement(hdr, PR_FALSE);
    return array;
  }

  // Reads the summary's "growKeywords" property, which the table expects to be 1 when an added
  // keyword did not fit into the file. The result stays 0 when the header is missing.
  uint32_t Grow() {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    database->GetMsgHdrForKey(Keys(database)[0], getter_AddRefs(hdr));
    uint32_t grow = 0;
    if (hdr) hdr->GetUint32Property("growKeywords", &grow);
    return grow;
  }

  // GetStringProperty hands over an allocated string, so it is copied and then released with
  // NS_Free. An absent header, a failed call and a null value give the same empty result.
  std::string SummaryKeywords() {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    database->GetMsgHdrForKey(Keys(database)[0], getter_AddRefs(hdr));
    char* value = nullptr;
    std::string result;
    if (hdr && NS_SUCCEEDED(hdr->GetStringProperty("keywords", &value)) && value) {
      result = value;
      NS_Free(value);
    }
    return result;
  }

  std::string path;
  nsCOMPtr<nsIMsgFolder> folder;
  nsCOMPtr<nsIMsgDatabase> database;
};

// One row of the in-place table. The keys and expected texts are written with "\n" and converted
// to lineEnd by the test, and they must have equal lengths, since the file may not change size.
struct Case {
  const char* name;
  std::string keys;     // the keys header as stored (with its continuation lines)
  bool add;
  const char* keyword;
  std::string expected;  // the keys header afterwards
  uint32_t grow;
  const char* lineEnd = "\n";
};

// Adding needs the keyword, the space before it and one byte to spare: " work" is 5 bytes, so 5
// spaces of padding are refused with grow 1, while 6 are written and leave one space. Removing
// shifts the rest of the line left and puts the freed bytes at its end: "b c" with two trailing
// spaces becomes " c" with three. The "WORK" row shows that a keyword already present is
// recognized whatever its case.
std::vector<Case> Cases() {
  return {
      {"RemoveLeavesOthersAndPads", KeysLine(" $label1 work"), false, "$label1", KeysLine("  work"), 0},
      {"AddIntoPaddingAfterColon", KeysLine(""), true, "work", KeysLine(" work"), 0},
      {"AddBehindExisting", KeysLine(" $label1"), true, "work", KeysLine(" $label1 work"), 0},
      {"AddPresentChangesNothing", KeysLine(" work"), true, "WORK", KeysLine(" work"), 0},
      // Padding exactly as long as " work": no spare byte, no write.
      {"NoSpareByteGrows", "X-Divovid-Keys:     ", true, "work", "X-Divovid-Keys:     ", 1},
      {"OneSpareByteWrites", "X-Divovid-Keys:      ", true, "work", "X-Divovid-Keys: work ", 0},
      {"NoKeysHeaderGrows", "X-Other: x", true, "work", "X-Other: x", 1},
      {"RemoveFromTabContinuation", KeysLine(" a", 20) + "\n\tb c  ", false, "b",
       KeysLine(" a", 20) + "\n\t c   ", 0},
      {"AddIntoTabContinuation", "X-Divovid-Keys: a\n\t          ", true, "work",
       "X-Divovid-Keys: a\n\t work     ", 0},
      {"CrLfLineEndStays", KeysLine(""), true, "work", KeysLine(" work"), 0, "\r\n"},
      {"LoneCrLineEndStays", KeysLine(" $label1 x"), false, "$label1", KeysLine("  x"), 0, "\r"},
      // Only the first keys header is rewritten.
      {"SecondKeysHeaderUntouched", "X-Divovid-Keys: full\n" + KeysLine(""), true, "work",
       "X-Divovid-Keys: full\n" + KeysLine(""), 1},
      {"SecondKeysHeaderKeepsRemoved", "X-Divovid-Keys: a\n" + KeysLine(" b"), false, "b",
       "X-Divovid-Keys: a\n" + KeysLine(" b"), 0},
      // A header whose name only starts like the keys header is one too; a
      // header that holds the name later on is not.
      {"NameMidLineIsNotKeys", "X-Note: X-Divovid-Keys:" + kPad81, true, "work", "X-Note: X-Divovid-Keys:" + kPad81,
       1},
  };
}

// Turns each "\n" into aEnd, which may be longer, as with "\r\n", so that folded keys headers get
// the same line ends as the rest of the message.
std::string WithEnds(const std::string& aText, const char* aEnd) {
  std::string out;
  for (char c : aText) {
    if (c == '\n')
      out += aEnd;
    else
      out += c;
  }
  return out;
}

class KeywordTable : public KeywordTest, public ::testing::WithParamInterface<Case> {};

}  // namespace

// Compares the whole file and not just the keys line, so a stray write into the neighbouring
// header, the line ends or the body shows up too.
TEST_P(KeywordTable, WritesInPlace) {
  const Case& c = GetParam();
  std::string before = Message(WithEnds(c.keys, c.lineEnd), c.lineEnd);
  std::string after = Message(WithEnds(c.expected, c.lineEnd), c.lineEnd);
  // Checks the table row itself: texts of different lengths could not describe a write in place.
  ASSERT_EQ(before.size(), after.size());
  ASSERT_NO_FATAL_FAILURE(Load(before));
  nsCOMPtr<nsIMutableArray> messages = First();
  nsCString keyword(c.keyword);
  if (c.add)
    EXPECT_EQ(NS_OK, folder->AddKeywordsToMessages(messages, keyword));
  else
    EXPECT_EQ(NS_OK, folder->RemoveKeywordsFromMessages(messages, keyword));
  EXPECT_EQ(after, ReadFile(path));
  EXPECT_EQ(c.grow, Grow());
  EXPECT_EQ(1, DriverCount(ReadFile(path)));
}

INSTANTIATE_TEST_SUITE_P(Keys, KeywordTable, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& aInfo) { return std::string(aInfo.param.name); });

TEST_F(KeywordTest, TagThenUntagRestoresTheBytes) {
  // The messages start with different values, an empty one and " $label2", so the added text lands
  // at a different position in each.
  std::string mbox = Message(KeysLine("")) + Message(KeysLine(" $label2"));
  ASSERT_NO_FATAL_FAILURE(Load(mbox));
  nsCOMPtr<nsIMutableArray> messages = do_CreateInstance(NS_ARRAY_CONTRACTID);
  for (nsMsgKey key : Keys(database)) {
    nsCOMPtr<nsIMsgDBHdr> hdr;
    database->GetMsgHdrForKey(key, getter_AddRefs(hdr));
    messages->AppendElement(hdr, PR_FALSE);
  }
  EXPECT_EQ(NS_OK, folder->AddKeywordsToMessages(messages, NS_LITERAL_CSTRING("work todo")));
  std::string tagged = ReadFile(path);
  EXPECT_EQ(mbox.size(), tagged.size());
  EXPECT_NE(std::string::npos, tagged.find("X-Divovid-Keys: work todo"));
  EXPECT_NE(std::string::npos, tagged.find("X-Divovid-Keys: $label2 work todo"));
  EXPECT_EQ(2, DriverCount(tagged));
  EXPECT_EQ(NS_OK, folder->RemoveKeywordsFromMessages(messages, NS_LITERAL_CSTRING("work todo")));
  std::string untagged = ReadFile(path);
  EXPECT_EQ(mbox.size(), untagged.size());
  // The padding has to come back as well: each removed keyword leaves with its space, so the bytes
  // equal the text from before the tagging.
  EXPECT_EQ(Message(KeysLine("")) + Message(KeysLine(" $label2")), untagged);
}

// A keyword carrying a line break or another control byte would add
// header lines of its own: refused before anything is written.
TEST_F(KeywordTest, ControlBytesAreRefused) {
  std::string mbox = Message(KeysLine(""));
  ASSERT_NO_FATAL_FAILURE(Load(mbox));
  // The explicit lengths matter for the string with the zero byte: built from the literal alone,
  // it would end after "a" and be a valid keyword.
  const std::string bad[] = {std::string("a\nBcc: x@example.org"), std::string("a\rb"), std::string("a\tb"),
                             std::string("a\x01", 2), std::string("a\0b", 3), std::string("a\x7f")};
  for (const std::string& keyword : bad) {
    nsCOMPtr<nsIMutableArray> messages = First();
    // Passing the length carries an embedded zero byte into the nsCString instead of cutting the
    // text there.
    nsCString text(keyword.data(), uint32_t(keyword.size()));
    FileMark mark = Mark(path);
    EXPECT_EQ(NS_ERROR_INVALID_ARG, folder->AddKeywordsToMessages(messages, text));
    EXPECT_EQ(NS_ERROR_INVALID_ARG, folder->RemoveKeywordsFromMessages(messages, text));
    EXPECT_TRUE(mark == Mark(path));
    // The summary must stay as empty as the file's keys header, so a refused keyword may not be
    // stored there either.
    EXPECT_EQ("", SummaryKeywords());
  }
  EXPECT_EQ(1, DriverCount(ReadFile(path)));
}

TEST_F(KeywordTest, NoMessagesIsInvalid) {
  ASSERT_NO_FATAL_FAILURE(Load(Message(KeysLine(""))));
  nsCOMPtr<nsIMutableArray> none = do_CreateInstance(NS_ARRAY_CONTRACTID);
  // An empty array is an error and not a successful call with nothing to do, and the mbox keeps
  // its bytes.
  FileMark mark = Mark(path);
  EXPECT_EQ(NS_ERROR_INVALID_ARG, folder->AddKeywordsToMessages(none, NS_LITERAL_CSTRING("work")));
  EXPECT_TRUE(mark.bytes == Mark(path).bytes);
}
