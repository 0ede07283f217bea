// Mail views from the profile's mailViews.dat: the shipped default copied
// on first use, pretty names, and the bytes Save writes.
#include <cstdio>
#include <fstream>
#include <sstream>

#include "nsIMsgMailViewList.h"
#include "nsISupportsArray.h"
#include "nsMemory.h"
#include "search_view_support.h"
#include "view_test_fixture.h"

namespace viewtest {
namespace {

// Reads the bytes as they are, with no newline translation, so two files can be compared exactly.
// A path that can't be opened gives an empty string instead of an error.
std::string ReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Takes over aText and frees it with NS_Free, so pass only a string that a getter allocated, and
// don't use the pointer afterwards. Null becomes an empty string.
std::string Utf8(PRUnichar* aText) {
  std::string out = aText ? NS_ConvertUTF16toUTF8(nsString(aText)).get() : "";
  NS_Free(aText);
  return out;
}

class MailViewsTest : public ViewTest {
 protected:
  static void SetUpTestSuite() {
    ViewTest::SetUpTestSuite();
    RegisterSearchModuleOnce();
  }
  void SetUp() override {
    ViewTest::SetUp();
    path = std::string(TW_TestProfileDir()) + "/mailViews.dat";
    // Without the file, the list's first use has to copy the shipped default. DamagedFile writes
    // its own file after this point and before it creates the list. The result is ignored because
    // the file may not exist.
    std::remove(path.c_str());
  }
  void TearDown() override {
    std::remove(path.c_str());
    ViewTest::TearDown();
  }
  // Each call creates a new list object. SaveWritesTheListInOrder needs that, so that its second
  // list comes from the saved file and not from the first object's memory.
  nsCOMPtr<nsIMsgMailViewList> List() { return do_CreateInstance(NS_MSGMAILVIEWLIST_CONTRACTID); }
  // Names in list order, stored or pretty. Both getters hand over an allocated string, which Utf8
  // frees. If the count can't be had, n stays 0 and the result is empty.
  std::vector<std::string> Names(nsIMsgMailViewList* aList, bool aPretty = false) {
    uint32_t n = 0;
    aList->GetMailViewCount(&n);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; i++) {
      nsCOMPtr<nsIMsgMailView> view;
      aList->GetMailViewAt(i, getter_AddRefs(view));
      PRUnichar* name = nullptr;
      if (aPretty) view->GetPrettyName(&name);
      else view->GetMailViewName(&name);
      out.push_back(Utf8(name));
    }
    return out;
  }
  std::string path;
};

TEST_F(MailViewsTest, FirstUseCopiesTheShippedViews) {
  nsCOMPtr<nsIMsgMailViewList> list = List();
  ASSERT_TRUE(list);
  EXPECT_EQ((std::vector<std::string>{"People I Know", "Recent Mail", "Last 5 Days", "Not Junk", "Has Attachments"}),
            Names(list));
  EXPECT_EQ(ReadFile(std::string(TW_BIN_DIR) + "/defaults/messenger/mailViews.dat"), ReadFile(path));
  // Each view carries its terms.
  nsCOMPtr<nsIMsgMailView> view;
  // Index 3 is "Not Junk". Its only condition is on the junk status, hence the single term
  // expected below.
  ASSERT_EQ(NS_OK, list->GetMailViewAt(3, getter_AddRefs(view)));
  nsCOMPtr<nsISupportsArray> terms;
  view->GetSearchTerms(getter_AddRefs(terms));
  uint32_t n = 0;
  terms->Count(&n);
  ASSERT_EQ(1u, n);
  nsCOMPtr<nsIMsgSearchTerm> term;
  terms->QueryElementAt(0, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(term));
  // Starts at -1 so that a GetAttrib that writes nothing shows up as a mismatch.
  nsMsgSearchAttribValue attrib = -1;
  term->GetAttrib(&attrib);
  EXPECT_EQ(nsMsgSearchAttrib::JunkStatus, attrib);
  struct Case {
    uint32_t index;
    // Five views have the indexes 0 to 4, so 5 is the first one past the end. 0xFFFFFFFF would be
    // -1 if the index were taken as signed.
    nsresult rv;
  } bounds[] = {{5, NS_ERROR_FAILURE}, {0xFFFFFFFF, NS_ERROR_FAILURE}};
  for (const Case& c : bounds) EXPECT_EQ(c.rv, list->GetMailViewAt(c.index, getter_AddRefs(view)));
  // Index 0 is valid, so the error can only come from the null out pointer.
  EXPECT_EQ(NS_ERROR_NULL_POINTER, list->GetMailViewAt(0, nullptr));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, list->AddMailView(nullptr));
}

TEST_F(MailViewsTest, PrettyNamesMatchExactly) {
  nsCOMPtr<nsIMsgMailViewList> list = List();
  EXPECT_EQ((std::vector<std::string>{"From People I Know", "Recent Mail", "Last 5 Days", "Not Junk Mail",
                                      "With Attachments"}),
            Names(list, true));
  struct Case {
    const char16_t* name;
    const char* pretty;
  } cases[] = {{u"Not Junk", "Not Junk Mail"}, {u"not junk", "not junk"}, {u"Not Junk ", "Not Junk "},
               {u"Mine", "Mine"}, {u"", ""}};
  for (const Case& c : cases) {
    nsCOMPtr<nsIMsgMailView> view;
    ASSERT_EQ(NS_OK, list->CreateMailView(getter_AddRefs(view)));
    view->SetMailViewName(c.name);
    PRUnichar* pretty = nullptr;
    ASSERT_EQ(NS_OK, view->GetPrettyName(&pretty));
    EXPECT_EQ(c.pretty, Utf8(pretty));
  }
}

TEST_F(MailViewsTest, SaveWritesTheListInOrder) {
  nsCOMPtr<nsIMsgMailViewList> list = List();
  nsCOMPtr<nsIMsgMailView> recent, mine;
  list->GetMailViewAt(1, getter_AddRefs(recent));
  // Removing index 1, "Recent Mail", closes the gap: the three views behind it move up and keep
  // their order. The view added later goes to the end.
  list->RemoveMailView(recent);
  list->CreateMailView(getter_AddRefs(mine));
  mine->SetMailViewName(u"From Bob");
  nsCOMPtr<nsIMsgSearchTerm> term;
  ASSERT_EQ(NS_OK, mine->CreateTerm(getter_AddRefs(term)));
  term->SetAttrib(nsMsgSearchAttrib::Sender);
  term->SetOp(nsMsgSearchOp::Contains);
  nsCOMPtr<nsIMsgSearchValue> value;
  term->GetValue(getter_AddRefs(value));
  value->SetAttrib(nsMsgSearchAttrib::Sender);
  // The parentheses are also the delimiters of a condition, so Save has to write this value in
  // quotes. The condition is itself a quoted string, so those inner quotes appear in the file with
  // a backslash.
  value->SetStr(u"bob (work)");
  term->SetValue(value);
  term->SetBooleanAnd(PR_TRUE);
  mine->AppendTerm(term);
  ASSERT_EQ(NS_OK, list->AddMailView(mine));
  ASSERT_EQ(NS_OK, list->Save());
  // Compares the whole file, so a change in the header, the order or the quoting fails here. The
  // new view never had its enabled or type set, yet it is written with "yes" and "1" like the
  // others.
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"no\"\n"
                        "name=\"People I Know\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "condition=\"AND (from,is in ab,divo-abmdbdirectory://abook.mab)\"\n"
                        "name=\"Last 5 Days\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "condition=\"AND (age in days,is less than,5)\"\n"
                        "name=\"Not Junk\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "condition=\"AND (junk status,isn't,2)\"\n"
                        "name=\"Has Attachments\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "condition=\"AND (has attachment status,is,true)\"\n"
                        "name=\"From Bob\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "condition=\"AND (from,contains,\\\"bob (work)\\\")\"\n"),
            ReadFile(path));
  // Reads back what Save wrote. "Recent Mail" stays away, so an existing file is not replaced by
  // the shipped default.
  nsCOMPtr<nsIMsgMailViewList> again = List();
  EXPECT_EQ((std::vector<std::string>{"People I Know", "Last 5 Days", "Not Junk", "Has Attachments", "From Bob"}),
            Names(again));
}

// A file with binary bytes in a name and an unfinished condition: the
// list loads what the rules-file reader keeps, and the views after it.
TEST_F(MailViewsTest, DamagedFile) {
  std::string bytes = "version=\"8\"\nlogging=\"no\"\nname=\"Bin";
  // The zero byte is added on its own because appending a C string stops at the first zero.
  bytes.push_back('\0');
  bytes += "\xff\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"AND (subject,contains,x\"\n"
           "name=\"Ok\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"AND (subject,contains,fine)\"\n";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the list reads it.
  std::ofstream(path, std::ios::binary) << bytes;
  nsCOMPtr<nsIMsgMailViewList> list = List();
  ASSERT_TRUE(list);
  std::vector<std::string> names = Names(list);
  // Stops here on an empty list, since back() on an empty vector is undefined.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ("Ok", names.back());
}

}  // namespace
}  // namespace viewtest
