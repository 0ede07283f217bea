/*
 * Checks filter lists from their text form to their effect on messages: reading, writing,
 * escaping, action values, error handling, the log and the msgfilter program. Files go through the
 * filter service with Open and Save, while other tests load text straight into a list or save it
 * to a string sink. Matching tests run a list over fake headers and hand in a callback object that
 * records which filters hit, in order. The scratch directory is shared by the tests and outlives
 * each of them, so they use different file names or remove old files first.
 */
#include <sys/stat.h>
#include <sys/wait.h>

#include "SearchTestUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsILocalFile.h"
#include "nsMsgFilter.h"
#include "nsMsgFilterService.h"
#include "nsMsgSearchTerm.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"

namespace {

// The exact bytes a saved list must have. The condition is itself a quoted value, so quotes inside
// it are escaped in the file. "urgent (now)" needs quotes of its own because a bare ")" would end
// the term.
const char kBossFile[] =
    "version=\"8\"\n"
    "logging=\"no\"\n"
    "name=\"Boss\"\n"
    "enabled=\"yes\"\n"
    "type=\"1\"\n"
    "action=\"Change priority\"\n"
    "actionValue=\"High\"\n"
    "action=\"Move to folder\"\n"
    "actionValue=\"mailbox://nobody@Local%20Folders/Boss\"\n"
    "condition=\"AND (from,contains,boss) OR (subject,contains,\\\"urgent (now)\\\") OR (\\\"x-list\\\",is,dev)\"\n";

class Filters : public ::testing::Test {
 protected:
  void SetUp() override {
    SetUpSearchComponents();
    SetCustomHeaders("X-List");
    service = do_GetService(NS_MSGFILTERSERVICE_CONTRACTID);
    ASSERT_TRUE(service);
    dir = ScratchDir("filters");
  }
  // The leaf may hold a subdirectory, as in "nobackup/rules.dat", as long as that directory
  // exists.
  nsCOMPtr<nsILocalFile> File(const std::string& aLeaf) {
    nsCOMPtr<nsILocalFile> f;
    NS_NewNativeLocalFile(nsCString((dir + "/" + aLeaf).c_str()), PR_TRUE, getter_AddRefs(f));
    return f;
  }
  // Failure shows as a null list. A test that wants the reason passes aRv, and one that expects
  // the user to be told passes a window; a folder is needed only where old move targets have to be
  // looked up.
  nsCOMPtr<nsIMsgFilterList> Open(const std::string& aLeaf, nsresult* aRv = nullptr, nsIMsgWindow* aWindow = nullptr,
                                  nsIMsgFolder* aFolder = nullptr) {
    nsCOMPtr<nsIMsgFilterList> list;
    nsresult rv = service->OpenFilterList(File(aLeaf), aFolder, aWindow, getter_AddRefs(list));
    if (aRv) *aRv = rv;
    return list;
  }
  // Returns what is on disk after the save, so the tests compare real file contents and not the
  // list in memory.
  std::string Save(nsIMsgFilterList* aList, const std::string& aLeaf) {
    EXPECT_EQ(NS_OK, service->SaveFilterList(aList, File(aLeaf)));
    return ReadFile(dir + "/" + aLeaf);
  }
  nsCOMPtr<nsIMsgFilterService> service;
  std::string dir;
};

// The action is appended before its value is set; callers set priority, target or text on the
// returned object, which the filter must therefore share and not copy.
nsCOMPtr<nsIMsgRuleAction> AddAction(nsIMsgFilter* aFilter, nsMsgRuleActionType aType) {
  nsCOMPtr<nsIMsgRuleAction> a;
  aFilter->CreateAction(getter_AddRefs(a));
  a->SetType(aType);
  aFilter->AppendAction(a);
  return a;
}

// Sets the attribute on the term and on its value, since each keeps one. The changed value is
// handed back through SetValue, so the helper does not depend on GetValue returning the term's own
// object. aAnd joins the term to the one before it.
nsCOMPtr<nsIMsgSearchTerm> AddTerm(nsIMsgFilter* aFilter, nsMsgSearchAttribValue aAttrib, nsMsgSearchOpValue aOp,
                                   const char* aValue, bool aAnd, const char* aHeader = nullptr) {
  nsCOMPtr<nsIMsgSearchTerm> t;
  aFilter->CreateTerm(getter_AddRefs(t));
  t->SetAttrib(aAttrib);
  t->SetOp(aOp);
  t->SetBooleanAnd(aAnd);
  if (aHeader) t->SetArbitraryHeader(nsCString(aHeader));
  nsCOMPtr<nsIMsgSearchValue> v;
  t->GetValue(getter_AddRefs(v));
  v->SetAttrib(aAttrib);
  v->SetStr(NS_ConvertUTF8toUTF16(aValue));
  t->SetValue(v);
  aFilter->AppendTerm(t);
  return t;
}

TEST_F(Filters, BossListIsWrittenByteForByte) {
  nsCOMPtr<nsIMsgFilterList> list;
  ASSERT_EQ(NS_OK, service->GetTempFilterList(nullptr, getter_AddRefs(list)));
  // The temporary list is dropped here; the call above only checks that one can be made without a
  // folder. A plain list is what gets filled and saved.
  list = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> f;
  ASSERT_EQ(NS_OK, list->CreateFilter(NS_LITERAL_STRING("Boss"), getter_AddRefs(f)));
  f->SetEnabled(PR_TRUE);
  f->SetFilterType(nsMsgFilterType::InboxRule);
  AddAction(f, nsMsgFilterAction::ChangePriority)->SetPriority(nsMsgPriority::high);
  AddAction(f, nsMsgFilterAction::MoveToFolder)
      ->SetTargetFolderUri(nsCString("mailbox://nobody@Local%20Folders/Boss"));
  AddTerm(f, nsMsgSearchAttrib::Sender, nsMsgSearchOp::Contains, "boss", true);
  AddTerm(f, nsMsgSearchAttrib::Subject, nsMsgSearchOp::Contains, "urgent (now)", false);
  AddTerm(f, nsMsgSearchAttrib::CustomHeader0, nsMsgSearchOp::Is, "dev", false, "X-List");
  list->InsertFilterAt(0, f);
  // The header name given as "X-List" is written in lower case, and the first term is written with
  // AND although nothing stands before it.
  EXPECT_EQ(std::string(kBossFile), Save(list, "boss.dat"));

  // Read back: the same list, and the same bytes again.
  auto again = Open("boss.dat");
  ASSERT_TRUE(again);
  // Opening a file that is already in the current version must leave its bytes alone.
  EXPECT_EQ(std::string(kBossFile), ReadFile(dir + "/boss.dat"));
  uint32_t count = 0;
  again->GetFilterCount(&count);
  ASSERT_EQ(1u, count);
  nsCOMPtr<nsIMsgFilter> read;
  again->GetFilterAt(0, getter_AddRefs(read));
  nsMsgSearchAttribValue attrib;
  nsCString header;
  // GetTerm takes null for each part the caller does not want.
  read->GetTerm(2, &attrib, nullptr, nullptr, nullptr, &header);
  EXPECT_EQ(nsMsgSearchAttrib::CustomHeader0, attrib);
  EXPECT_EQ(std::string("x-list"), std::string(header));
  nsCOMPtr<nsIMsgSearchValue> value;
  read->GetTerm(1, nullptr, nullptr, getter_AddRefs(value), nullptr, nullptr);
  nsString str;
  value->GetStr(str);
  EXPECT_EQ(NS_LITERAL_STRING("urgent (now)"), str);
  EXPECT_EQ(std::string(kBossFile), Save(again, "boss2.dat"));
  struct stat st;
  ASSERT_EQ(0, stat((dir + "/boss2.dat").c_str(), &st));
  // Filters can tell a lot about a user's mail, so a saved file is readable and writable by its
  // owner only.
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(Filters, ValuesRoundTrip) {
  // Values that already look escaped, such as back\"quote and two\\x, show whether writing and
  // reading undo each other exactly: a backslash that is not escaped on writing would be lost on
  // reading. Each value is tried as filter name, description and action text.
  const char* values[] = {"\\\\server\\share", "say \"hi\"", "back\\\"quote", "two\\\\x", "a\\b", "plain"};
  for (const char* v : values) {
    nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
    nsCOMPtr<nsIMsgFilter> f;
    list->CreateFilter(NS_ConvertUTF8toUTF16(v), getter_AddRefs(f));
    f->SetFilterDesc(nsCString(v));
    AddAction(f, nsMsgFilterAction::Forward)->SetStrValue(nsCString(v));
    list->InsertFilterAt(0, f);
    Save(list, "values.dat");
    auto again = Open("values.dat");
    ASSERT_TRUE(again) << v;
    nsCOMPtr<nsIMsgFilter> read;
    ASSERT_EQ(NS_OK, again->GetFilterAt(0, getter_AddRefs(read))) << v;
    nsString name;
    read->GetFilterName(name);
    EXPECT_EQ(std::string(v), std::string(NS_ConvertUTF16toUTF8(name)));
    nsCString desc, str;
    read->GetFilterDesc(desc);
    EXPECT_EQ(std::string(v), std::string(desc));
    nsCOMPtr<nsIMsgRuleAction> a;
    read->GetActionAt(0, getter_AddRefs(a));
    a->GetStrValue(str);
    EXPECT_EQ(std::string(v), std::string(str));
  }
  // A line end inside a name becomes a blank instead of breaking the file.
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> f;
  list->CreateFilter(NS_LITERAL_STRING("one\ntwo"), getter_AddRefs(f));
  nsCOMPtr<nsIMsgFilter> g;
  list->CreateFilter(NS_LITERAL_STRING("second"), getter_AddRefs(g));
  list->InsertFilterAt(0, f);
  // The second filter shows that reading goes on past the changed name. A raw line end would leave
  // the rest of the name on a line of its own, where it is no valid attribute.
  list->InsertFilterAt(1, g);
  Save(list, "lineend.dat");
  auto again = Open("lineend.dat");
  ASSERT_TRUE(again);
  uint32_t count = 0;
  again->GetFilterCount(&count);
  EXPECT_EQ(2u, count);
}

// Condition values written and read back through a saved file: the term's
// own quoting and the file line's escaping stacked.
TEST_F(Filters, ConditionValuesRoundTrip) {
  struct Case {
    const char* value;
    const char* header;  // a custom header term when set
    const char* back;    // the value read back, when not the same
  } cases[] = {
      {"plain", nullptr, nullptr},
      {"urgent (now)", nullptr, nullptr},
      {" leading blank", nullptr, nullptr},
      {"\tleading tab", nullptr, nullptr},
      {"\"quoted\"", nullptr, nullptr},
      {"back\\\"quote", nullptr, nullptr},
      {"two\\\\\"x)", nullptr, nullptr},
      {"ends\\", nullptr, nullptr},
      {"\\\\server\\share\\", nullptr, nullptr},
      {"x)\"", nullptr, nullptr},
      {"a", "x-h)", nullptr},
      {"dev", "x-list\\", nullptr},
      // A quoted value ending in a backslash has no exact form: a blank
      // keeps its closing quote from reading as an escaped one.
      {"smile :-)\\", nullptr, "smile :-)\\ "},
      {" C:\\", nullptr, " C:\\ "},
  };
  // The term under test stands between two others, so a value that ends too early or too late
  // damages a neighbour and changes the count of three.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
    nsCOMPtr<nsIMsgFilter> f;
    list->CreateFilter(NS_LITERAL_STRING("f"), getter_AddRefs(f));
    AddTerm(f, nsMsgSearchAttrib::Subject, nsMsgSearchOp::Contains, "first", true);
    nsCOMPtr<nsIMsgSearchTerm> t =
        AddTerm(f, c.header ? nsMsgSearchAttrib::CustomHeader0 : nsMsgSearchAttrib::Subject, nsMsgSearchOp::Is,
                c.value, false, c.header);
    AddTerm(f, nsMsgSearchAttrib::Subject, nsMsgSearchOp::Contains, "last (x)", true);
    // A term has an exact text form in just the cases where the same value is expected back.
    // "ends\" is one of them because it needs no quotes; " C:\" is not, since its leading blank
    // calls for quotes and its last backslash would then stand before the closing one.
    EXPECT_EQ(c.back == nullptr, static_cast<nsMsgSearchTerm*>(t.get())->HasTextForm());
    list->InsertFilterAt(0, f);
    std::string written = Save(list, "cond.dat");
    auto again = Open("cond.dat");
    ASSERT_TRUE(again);
    nsCOMPtr<nsIMsgFilter> read;
    ASSERT_EQ(NS_OK, again->GetFilterAt(0, getter_AddRefs(read)));
    PRBool unparseable = PR_TRUE;
    read->GetUnparseable(&unparseable);
    EXPECT_FALSE(unparseable);
    nsCOMPtr<nsISupportsArray> terms;
    read->GetSearchTerms(getter_AddRefs(terms));
    uint32_t count = 0;
    terms->Count(&count);
    ASSERT_EQ(3u, count) << written;
    nsCOMPtr<nsIMsgSearchTerm> back;
    terms->QueryElementAt(1, NS_GET_IID(nsIMsgSearchTerm), getter_AddRefs(back));
    nsCOMPtr<nsIMsgSearchValue> v;
    back->GetValue(getter_AddRefs(v));
    nsString str;
    v->GetStr(str);
    EXPECT_EQ(std::string(c.back ? c.back : c.value), std::string(NS_ConvertUTF16toUTF8(str)));
    if (c.header) {
      nsCString header;
      back->GetArbitraryHeader(header);
      EXPECT_EQ(std::string(c.header), std::string(header));
    }
    // The second save must give the same bytes. For " C:\" the value read back ends in a blank,
    // not in a backslash, so no further blank is added.
    EXPECT_EQ(written, Save(again, "cond2.dat"));  // and stays put from here
  }
  // Text that reads as such a value keeps its filter as it was read.
  const std::string text =
      "version=\"8\"\nlogging=\"no\"\nname=\"odd\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "condition=\"AND (subject,contains,a\\\"x)y\\\"z\\\\)\"\n";
  WriteFile(dir + "/odd.dat", text);
  auto odd = Open("odd.dat");
  ASSERT_TRUE(odd);
  nsCOMPtr<nsIMsgFilter> g;
  ASSERT_EQ(NS_OK, odd->GetFilterAt(0, getter_AddRefs(g)));
  PRBool unparseable = PR_FALSE;
  g->GetUnparseable(&unparseable);
  EXPECT_TRUE(unparseable);
  // The value read here holds a ")" and ends in a backslash, which cannot be written exactly. The
  // filter is therefore marked unparseable and its text goes back out byte for byte.
  EXPECT_EQ(text, Save(odd, "odd2.dat"));
}

// What the reader tolerates and what it refuses. A missing "=" after version, attributes ahead of
// the first name, an unclosed condition, an action value without an action and a missing quote at
// the end of the text are accepted; a blank before "=" and an unquoted value are parse errors that
// leave no filters. The last case gives its length, 12 + 11 + 7 = 30 bytes, because a string made
// from the pointer alone would stop at the NUL inside the name.
TEST_F(Filters, ReaderCases) {
  struct Case {
    std::string text;
    nsresult rv;
    uint32_t filters;
  } cases[] = {
      {"version=\"8\"\nlogging=\"no\"\n", NS_OK, 0},
      {"version =\"8\"\n", NS_MSG_FILTER_PARSE_ERROR, 0},
      {"version \"8\"\nlogging=\"no\"\nname=\"a\"\n", NS_OK, 1},
      {"enabled=\"yes\"\ncondition=\"AND (subject,contains,x)\"\nname=\"a\"\n", NS_OK, 1},
      {"version=\"8\"\nname=\"a\"\ncondition=\"AND (subject,contains,x\"\n", NS_OK, 1},
      {"version=\"8\"\nname=\"a\"\nactionValue=\"no action yet\"\nname=\"b\n", NS_OK, 2},
      {"version=\"8\"\nname=x\n", NS_MSG_FILTER_PARSE_ERROR, 0},
      {std::string("version=\"8\"\nname=\"a\0b\"\n\xff\xfe=\"\x01\"\n", 30), NS_OK, 1},
  };
  int i = 0;
  for (const Case& c : cases) {
    nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
    EXPECT_EQ(c.rv, list->LoadTextFilters(nsCString(c.text))) << i;
    uint32_t count = 0;
    list->GetFilterCount(&count);
    EXPECT_EQ(c.filters, count) << i;
    i++;
  }
}

TEST_F(Filters, UnknownAttributeKeptVerbatim) {
  const std::string text =
      "version=\"8\"\nlogging=\"yes\"\n"
      "name=\"new\"\nenabled=\"yes\"\ntype=\"1\"\nfutureThing=\"x\"\naction=\"Mark read\"\n"
      "condition=\"AND (subject,contains,a)\"\n"
      "name=\"old\"\nenabled=\"yes\"\ntype=\"1\"\naction=\"Mark read\"\ncondition=\"ALL\"\n";
  WriteFile(dir + "/future.dat", text);
  auto list = Open("future.dat");
  ASSERT_TRUE(list);
  nsCOMPtr<nsIMsgFilter> f;
  list->GetFilterAt(0, getter_AddRefs(f));
  PRBool enabled = PR_TRUE, unparseable = PR_FALSE;
  f->GetEnabled(&enabled);
  f->GetUnparseable(&unparseable);
  // The file says enabled="yes", but a filter that is not fully understood must not run, so it
  // reads as disabled. The saved text still has the "yes", because the filter is written from its
  // original lines and not from its state in memory.
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(unparseable);
  EXPECT_EQ(text, Save(list, "future2.dat"));
  EXPECT_EQ(text, ReadFile(dir + "/future.dat"));  // version 8: not rewritten on open
}

// A file of version 9 may hold things this reader does not know. Opening it succeeds but does not
// write it back as version 8, unlike a file of version 7, which is converted on open.
TEST_F(Filters, LaterVersionIsNotRewrittenOnOpen) {
  const std::string text = "version=\"9\"\nlogging=\"no\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n";
  WriteFile(dir + "/v9.dat", text);
  ASSERT_TRUE(Open("v9.dat"));
  EXPECT_EQ(text, ReadFile(dir + "/v9.dat"));
}

TEST_F(Filters, MissingFileIsCreatedWithHeaderLines) {
  // A file left by an earlier run would hide whether the open creates one.
  unlink((dir + "/missing.dat").c_str());
  ASSERT_TRUE(Open("missing.dat"));
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"no\"\n"), ReadFile(dir + "/missing.dat"));
  struct stat st;
  ASSERT_EQ(0, stat((dir + "/missing.dat").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
}

TEST_F(Filters, ActionValues) {
  const std::string text =
      "version=\"8\"\nlogging=\"no\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"JunkScore\"\nactionValue=\"150\"\n"
      "action=\"Label\"\nactionValue=\"3\"\n"
      "action=\"Label\"\nactionValue=\"-38\"\n"
      "action=\"Change priority\"\nactionValue=\"Lowest\"\n"
      "action=\"Label\"\nactionValue=\"red\"\n"
      "action=\"Label\"\n";
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(text.c_str())));
  nsCOMPtr<nsIMsgFilter> f;
  list->GetFilterAt(0, getter_AddRefs(f));
  nsCOMPtr<nsIMsgRuleAction> a;
  f->GetActionAt(0, getter_AddRefs(a));
  int32_t score = -1;
  a->GetJunkScore(&score);
  // The file's 150 lies outside the range of a junk score and is read as 0. The setter is
  // stricter: it refuses 101 and accepts 100, the upper end.
  EXPECT_EQ(0, score);
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, a->SetJunkScore(101));
  EXPECT_EQ(NS_OK, a->SetJunkScore(100));
  f->GetActionAt(1, getter_AddRefs(a));
  nsMsgRuleActionType type;
  nsCString str;
  a->GetType(&type);
  a->GetStrValue(str);
  // An old label action becomes a tag action on reading: label 3 turns into the key "$label3".
  EXPECT_EQ(nsMsgFilterAction::AddTag, type);
  EXPECT_EQ(std::string("$label3"), std::string(str));
  f->GetActionAt(2, getter_AddRefs(a));
  a->GetStrValue(str);
  // In ASCII "0" is 48, and 48 - 38 is 10, a line feed. A key made by adding the label to "0"
  // would thus carry a line end into the saved file and split its line.
  EXPECT_EQ(std::string::npos, std::string(str).find('\n'));
  f->GetActionAt(3, getter_AddRefs(a));
  nsMsgPriorityValue p;
  a->GetPriority(&p);
  EXPECT_EQ(nsMsgPriority::lowest, p);
  nsCString uri;
  // A target folder belongs to move and copy actions; asking a priority action for one is an
  // error, not an empty string.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, a->GetTargetFolderUri(uri));
  // A label that is no number stays a label action and is written back as
  // it was read, not as label 0 (which would read back as a tag).
  f->GetActionAt(4, getter_AddRefs(a));
  a->GetType(&type);
  EXPECT_EQ(nsMsgFilterAction::Label, type);
  std::string written = Save(list, "labels.dat");
  // The last action has no value in the text and must be written without one, so the search covers
  // the "red" label and the bare one after it in a single string.
  EXPECT_NE(std::string::npos, written.find("action=\"Label\"\nactionValue=\"red\"\naction=\"Label\"\n"))
      << written;
  EXPECT_EQ(std::string::npos, written.find("actionValue=\"0\"")) << written;
}

// In version 7 a move target is a path below the mail directory, with ".sbd" marking a folder's
// subdirectory. The open turns "Work.sbd/Boss" into "Work/Boss" below the root's URI, which is the
// URI of the one child given to the root here.
TEST_F(Filters, Version7TargetsBecomeFolderUris) {
  nsCOMPtr<FakeFolder> root = new FakeFolder();
  root->uri = "mailbox://nobody@Local%20Folders";
  nsCOMPtr<FakeFolder> work = new FakeFolder();
  work->uri = "mailbox://nobody@Local%20Folders/Work/Boss";
  root->children.push_back(nsCOMPtr<nsIMsgFolder>(work.get()));
  WriteFile(dir + "/v7.dat",
            "version=\"7\"\nlogging=\"no\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n"
            "action=\"Move to folder\"\nactionValue=\"Work.sbd/Boss\"\n");
  nsresult rv;
  auto list = Open("v7.dat", &rv, nullptr, root);
  ASSERT_EQ(NS_OK, rv);
  // Nothing is saved by the test: the open itself has written the converted list back as version
  // 8.
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"no\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n"
                        "action=\"Move to folder\"\nactionValue=\"mailbox://nobody@Local%20Folders/Work/Boss\"\n"),
            ReadFile(dir + "/v7.dat"));
}

// Three ways a broken file can go. Without a window the status comes back and the file stays; with
// one, the user is told, the file is copied to a backup beside it and an empty list takes its
// place; if the copy fails, the original must stay as it is.
TEST_F(Filters, ParseErrorBacksUpFirst) {
  const std::string broken = "version=\"8\"\nname=\"keep me\"\nenabled=oops\n";
  WriteFile(dir + "/broken.dat", broken);
  nsresult rv;
  EXPECT_FALSE(Open("broken.dat", &rv));  // no window: the status comes back
  EXPECT_EQ(NS_MSG_FILTER_PARSE_ERROR, rv);
  EXPECT_EQ(broken, ReadFile(dir + "/broken.dat"));

  nsCOMPtr<FakeWindow> window = new FakeWindow();
  auto list = Open("broken.dat", &rv, window->AsMsgWindow());
  ASSERT_TRUE(list);
  // One alert for one broken file, not one for each bad line or each step of the recovery.
  EXPECT_EQ(1u, window->alerts.size());
  EXPECT_EQ(broken, ReadFile(dir + "/rulesbackup.dat"));
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"no\"\n"), ReadFile(dir + "/broken.dat"));

  // When the backup cannot be written nothing is truncated.
  std::string sub = ScratchDir("filters/nobackup");
  WriteFile(sub + "/rules.dat", broken);
  // A directory with the backup's name makes it impossible to write the backup file there.
  mkdir((sub + "/rulesbackup.dat").c_str(), 0700);
  auto none = Open("nobackup/rules.dat", &rv, window->AsMsgWindow());
  EXPECT_FALSE(none);
  EXPECT_EQ(NS_MSG_FILTER_PARSE_ERROR, rv);
  EXPECT_EQ(broken, ReadFile(sub + "/rules.dat"));
}

// A bad custom header name is treated differently from broken syntax: the open fails with its own
// status even when a window is given, and no empty list is returned in its place.
TEST_F(Filters, CustomHeaderErrorsFailTheOpen) {
  WriteFile(dir + "/badhdr.dat", "version=\"8\"\nname=\"a\"\ncondition=\"AND (\\\"bad name\\\",is,x)\"\n");
  nsCOMPtr<FakeWindow> window = new FakeWindow();
  nsresult rv;
  EXPECT_FALSE(Open("badhdr.dat", &rv, window->AsMsgWindow()));
  EXPECT_EQ(NS_MSG_INVALID_CUSTOM_HEADER, rv);
  ASSERT_EQ(1u, window->alerts.size());
  // The alert's wording is not checked, only that there is some.
  EXPECT_FALSE(window->alerts[0].empty());

  // A window that cannot give a prompt shows nothing; the open still fails.
  nsCOMPtr<FakeWindow> blind = new FakeWindow();
  blind->hasPrompt = false;
  EXPECT_FALSE(Open("badhdr.dat", &rv, blind->AsMsgWindow()));
  EXPECT_EQ(NS_MSG_INVALID_CUSTOM_HEADER, rv);
  EXPECT_TRUE(blind->alerts.empty());
}

TEST_F(Filters, SortedActions) {
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> f;
  list->CreateFilter(NS_LITERAL_STRING("s"), getter_AddRefs(f));
  using namespace nsMsgFilterAction;
  // Added in an order that differs from the one expected, with the stop in the middle and the body
  // fetch near the end.
  for (auto t : {MoveToFolder, MarkRead, CopyToFolder, StopExecution, FetchBodyFromPop3Server, Delete})
    AddAction(f, t);
  nsCOMPtr<nsISupportsArray> sorted;
  NS_NewISupportsArray(getter_AddRefs(sorted));
  ASSERT_EQ(NS_OK, f->GetSortedActionList(sorted));
  std::vector<nsMsgRuleActionType> got;
  uint32_t n = 0;
  sorted->Count(&n);
  for (uint32_t i = 0; i < n; i++) {
    nsCOMPtr<nsIMsgRuleAction> a;
    sorted->QueryElementAt(i, NS_GET_IID(nsIMsgRuleAction), getter_AddRefs(a));
    nsMsgRuleActionType t;
    a->GetType(&t);
    got.push_back(t);
  }
  // The body has to be there before other actions use it, copies come before the move or delete
  // that takes the message away, and the stop comes last so that it does not cut off its own
  // filter's actions.
  EXPECT_EQ((std::vector<nsMsgRuleActionType>{FetchBodyFromPop3Server, MarkRead, CopyToFolder, MoveToFolder, Delete,
                                              StopExecution}),
            got);
}

// Writes down the name of each filter that hits. Setting stopAfterFirst answers that no more
// filters are to be applied, which must end the run even if later filters would match.
class RecordingHits final : public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS
  std::vector<std::string> names;
  bool stopAfterFirst = false;
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow*, PRBool* aApplyMore) override {
    nsString name;
    aFilter->GetFilterName(name);
    names.push_back(std::string(NS_ConvertUTF16toUTF8(name)));
    *aApplyMore = !stopAfterFirst;
    return NS_OK;
  }

 private:
  ~RecordingHits() override = default;
};
NS_IMPL_ISUPPORTS(RecordingHits, nsIMsgFilterHitNotify)

TEST_F(Filters, ApplyFiltersToHdr) {
  // Of the five filters "off" is disabled and "news" has the wrong type. Types are bits: 4 & 1 is
  // 0, so "news" is passed over, while 17 & 1 is 1, so "list" runs for incoming mail as well.
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(
                       "version=\"8\"\nlogging=\"no\"\n"
                       "name=\"off\"\nenabled=\"no\"\ntype=\"1\"\ncondition=\"ALL\"\n"
                       "name=\"news\"\nenabled=\"yes\"\ntype=\"4\"\ncondition=\"ALL\"\n"
                       "name=\"boss\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"AND (from,contains,boss)\"\n"
                       "name=\"list\"\nenabled=\"yes\"\ntype=\"17\"\ncondition=\"AND (\\\"x-list\\\",is,dev)\"\n"
                       "name=\"other\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"AND (subject,contains,zzz)\"\n")));
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->author = "The Boss <boss@corp.example>";
  // X-List stands only in this block and not among the header's properties, so the "list" filter
  // can match only if the block is read.
  const char block[] = "From: The Boss <boss@corp.example>\0X-List: dev\0\0";
  nsCOMPtr<RecordingHits> hits = new RecordingHits();
  ASSERT_EQ(NS_OK, list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, nullptr, block, sizeof(block),
                                           hits, nullptr, nullptr));
  EXPECT_EQ((std::vector<std::string>{"boss", "list"}), hits->names);
  hits->names.clear();
  hits->stopAfterFirst = true;
  list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, nullptr, block, sizeof(block), hits, nullptr,
                          nullptr);
  // "list" would match too, as the first run showed, but the callback's answer to "boss" ends the
  // run before it.
  EXPECT_EQ((std::vector<std::string>{"boss"}), hits->names);
}

// A hit's actions change the header; the filters after it see the change.
class MarkingHits final : public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS
  explicit MarkingHits(FakeHdr* aHdr) : hdr(aHdr) {}
  // Not counted: the test has to keep the header alive for as long as this object is used.
  FakeHdr* hdr;
  std::vector<std::string> names;
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow*, PRBool* aApplyMore) override {
    nsString name;
    aFilter->GetFilterName(name);
    names.push_back(std::string(NS_ConvertUTF16toUTF8(name)));
    // Only the filter named "mark" changes the header. It touches flags, keywords, a custom header
    // and the label, one change for each of the four conditions that are tried before and after
    // it.
    if (names.back() == "mark") {
      hdr->flags |= nsMsgMessageFlags::Read;
      hdr->props["keywords"] = "work";
      hdr->props["x-list"] = "dev";
      hdr->label = 3;
    }
    *aApplyMore = PR_TRUE;
    return NS_OK;
  }

 private:
  ~MarkingHits() override = default;
};
NS_IMPL_ISUPPORTS(MarkingHits, nsIMsgFilterHitNotify)

TEST_F(Filters, LaterFiltersSeeWhatAHitChanged) {
  // The same four conditions stand on both sides of "mark". The ones before it force the old
  // values to be read, so anything kept from them past the hit would make the later ones miss or
  // make "unread" hit.
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  std::string rules = "version=\"8\"\nlogging=\"no\"\n";
  const char* const kConditions[][2] = {
      {"readBefore", "AND (status,is,read)"}, {"tagBefore", "AND (tag,contains,work)"},
      {"labelBefore", "AND (tag,contains,$label3)"},    {"listBefore", "AND (\\\"x-list\\\",is,dev)"},
      {"mark", "AND (subject,contains,hello)"}, {"read", "AND (status,is,read)"},
      {"tag", "AND (tag,contains,work)"},      {"label", "AND (tag,contains,$label3)"},
      {"list", "AND (\\\"x-list\\\",is,dev)"}, {"unread", "AND (status,isn't,read)"},
  };
  for (auto& c : kConditions)
    rules += std::string("name=\"") + c[0] + "\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"" + c[1] + "\"\n";
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(rules.c_str())));
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = "Hello there";
  nsCOMPtr<MarkingHits> hits = new MarkingHits(hdr);
  ASSERT_EQ(NS_OK, list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, nullptr, nullptr, 0, hits,
                                           nullptr, nullptr));
  // No name ending in "Before" may appear, since those were tested on the unchanged header, and
  // "unread" is missing because the message was read by the time it was tried.
  EXPECT_EQ((std::vector<std::string>{"mark", "read", "tag", "label", "list"}), hits->names);
}

// Rules of the kinds users write, over headers with non-ASCII names,
// encoded words, raw Latin-1 and missing fields.
const char* const kEveryKind[][2] = {
    {"from", "AND (from,contains,chlo\xC3\xA9)"},
    {"fromUpper", "AND (from,contains,CHLO\xC3\x89)"},
    {"subject", "AND (subject,contains,\xC3\xA9t\xC3\xA9)"},
    {"toOrCc", "AND (to or cc,contains,GARC\xC3\x8D" "A)"},
    {"notCc", "AND (cc,doesn't contain,anna)"},
    {"list", "AND (\\\"x-list\\\",is,dev)"},
    {"tag", "AND (tag,contains,work)"},
    {"old", "AND (age in days,is greater than,20)"},
    {"big", "AND (size,is greater than,100)"},
    {"read", "AND (status,is,read)"},
    {"both", "AND (to or cc,contains,meyer) AND (from,contains,example.org)"},
    {"either", "AND (subject,is,hello) OR (\\\"x-list\\\",is,users)"},
};

// All twelve filters are enabled and of type 1, so a filter's name in a result depends on its
// condition alone, and names come in the order of the table.
nsCOMPtr<nsMsgFilterList> EveryKindList() {
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  std::string rules = "version=\"8\"\nlogging=\"no\"\n";
  for (auto& c : kEveryKind)
    rules += std::string("name=\"") + c[0] + "\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"" + c[1] + "\"\n";
  EXPECT_EQ(NS_OK, list->LoadTextFilters(nsCString(rules.c_str())));
  return list;
}

std::vector<nsCOMPtr<FakeHdr>> EveryKindHeaders() {
  // The cast makes the product 64 bits wide: a day is 86,400,000,000 microseconds, too much for 32
  // bits.
  const PRTime day = PRTime(86400) * PR_USEC_PER_SEC;
  std::vector<nsCOMPtr<FakeHdr>> hdrs;
  // The reference points to the header object, not into the vector, so it stays valid when a later
  // push_back moves the vector's storage. The last header relies on this when it copies from the
  // first.
  auto add = [&]() -> FakeHdr& {
    hdrs.push_back(new FakeHdr());
    return *hdrs.back();
  };
  FakeHdr& first = add();
  first.author = "\"Chlo\xC3\xA9 Meyer\" <c.1@example.org>";
  first.recipients = "Garc\xC3\xAD" "a <g@x.example>";
  first.cc = "anna@a.example";
  first.subject = "=?UTF-8?Q?=C3=89t=C3=A9?=";
  first.props = {{"x-list", "dev"}, {"keywords", "work"}};
  // The rule asks for more than 20 days: 30 days match here and 25 further down, while the second
  // header's single day does not.
  first.date = PR_Now() - 30 * day;
  first.size = 200 * 1024;
  first.flags = nsMsgMessageFlags::Read;
  FakeHdr& second = add();
  second.author = "=?ISO-8859-1?Q?CHLO=C9?= <c@y.example>";
  second.subject = "hello";
  second.date = PR_Now() - day;
  second.size = 10;
  FakeHdr& latin1 = add();
  // The bytes below are raw Latin-1 and no valid UTF-8. The header's own charset has to win over
  // the folder's, which the tests set to UTF-8, or the names with accents would not match.
  latin1.charset = "ISO-8859-1";
  latin1.author = "Chlo\xE9 <c@z.example>";
  latin1.subject = "\xC9t\xE9";
  latin1.recipients = "Meyer <m@example.org>, GARC\xCD" "A <g@x.example>";
  latin1.props = {{"x-list", "users"}, {"keywords", "later"}};
  latin1.date = PR_Now() - 25 * day;
  // Its date is 0, so it counts as very old, and its empty cc field does not contain "anna": an
  // empty header still hits "old" and "notCc".
  add();  // nothing set
  // Equal texts on another header may share work, but its recipients, cc, size and flags differ
  // from the first one's. It must therefore miss "toOrCc", "big" and "read" and hit "both", where
  // the first does the reverse.
  FakeHdr& again = add();  // the first one's values on another header
  again.author = first.author;
  again.subject = first.subject;
  again.props = first.props;
  again.recipients = "Meyer <m@example.org>";
  again.date = first.date;
  return hdrs;
}

// The filters one by one, each with nothing cached.
std::vector<std::string> HitsOneByOne(nsMsgFilterList* aList, nsIMsgDBHdr* aHdr, nsIMsgFolder* aFolder) {
  std::vector<std::string> names;
  uint32_t count = 0;
  aList->GetFilterCount(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIMsgFilter> filter;
    aList->GetFilterAt(i, getter_AddRefs(filter));
    PRBool matched = PR_FALSE;
    filter->MatchHdr(aHdr, aFolder, nullptr, nullptr, 0, &matched);
    if (!matched) continue;
    nsString name;
    filter->GetFilterName(name);
    names.push_back(std::string(NS_ConvertUTF16toUTF8(name)));
  }
  return names;
}

// One list runs over header after header: what it read for one must never
// answer for the next.
TEST_F(Filters, EachHeaderIsMatchedOnItsOwn) {
  nsCOMPtr<nsMsgFilterList> list = EveryKindList();
  auto hdrs = EveryKindHeaders();
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  folder->charset = "UTF-8";
  std::vector<std::vector<std::string>> alone;
  for (auto& hdr : hdrs) alone.push_back(HitsOneByOne(list, hdr, folder));
  // Fixed names first, so that the comparison below does not rest on two results that are wrong in
  // the same way. "fromUpper" hits along with "from" because case is ignored for accented letters
  // too.
  EXPECT_EQ((std::vector<std::string>{"from", "fromUpper", "subject", "toOrCc", "list", "tag", "old", "big", "read"}),
            alone[0]);
  // "either" hits here through the subject and on the third header through x-list, so both sides
  // of its OR are used.
  EXPECT_EQ((std::vector<std::string>{"from", "fromUpper", "notCc", "either"}), alone[1]);
  EXPECT_EQ((std::vector<std::string>{"from", "fromUpper", "subject", "toOrCc", "notCc", "old", "either"}), alone[2]);
  EXPECT_EQ((std::vector<std::string>{"notCc", "old"}), alone[3]);
  EXPECT_EQ((std::vector<std::string>{"from", "fromUpper", "subject", "notCc", "list", "tag", "old", "both"}),
            alone[4]);
  // Forwards, backwards and forwards again, so every header follows others.
  std::vector<size_t> order;
  for (size_t i = 0; i < hdrs.size(); i++) order.push_back(i);
  // The test runs before the decrement, so the body sees size - 1 down to 0 and the unsigned index
  // does not wrap inside it.
  for (size_t i = hdrs.size(); i-- > 0;) order.push_back(i);
  for (size_t i = 0; i < hdrs.size(); i++) order.push_back(i);
  // Five headers make 15 runs: 0 to 4, 4 to 0 and 0 to 4. At the two turns the same header comes
  // twice in a row, which must not change its result either.
  for (size_t i : order) {
    nsCOMPtr<RecordingHits> hits = new RecordingHits();
    ASSERT_EQ(NS_OK, list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdrs[i], folder, nullptr, nullptr, 0, hits,
                                             nullptr, nullptr));
    EXPECT_EQ(alone[i], hits->names) << "header " << i;
  }
}

// Folders own their filter lists: a list that kept the last folder it
// filtered for would never let either go.
TEST_F(Filters, FilteringKeepsNoHoldOnTheFolder) {
  nsCOMPtr<nsMsgFilterList> list = EveryKindList();
  auto hdrs = EveryKindHeaders();
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  // Release returns the number of references left, so an AddRef and Release pair reads the count
  // without changing it.
  folder->AddRef();
  const auto before = folder->Release();
  nsCOMPtr<RecordingHits> hits = new RecordingHits();
  ASSERT_EQ(NS_OK, list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdrs[0], folder, nullptr, nullptr, 0, hits,
                                           nullptr, nullptr));
  // Without a hit the test could pass although the list had done nothing with the folder.
  EXPECT_FALSE(hits->names.empty());
  folder->AddRef();
  EXPECT_EQ(before, folder->Release());
}

// A hit whose callback runs the same list over another header.
class NestingHits final : public nsIMsgFilterHitNotify {
 public:
  NS_DECL_ISUPPORTS
  NestingHits(nsMsgFilterList* aList, nsIMsgDBHdr* aOther, nsIMsgFolder* aFolder)
      : list(aList), other(aOther), folder(aFolder) {}
  // The three pointers are not counted; the test owns the list, the header and the folder and
  // keeps them through the run.
  nsMsgFilterList* list;
  nsIMsgDBHdr* other;
  nsIMsgFolder* folder;
  std::vector<std::string> names;
  nsCOMPtr<RecordingHits> inner = new RecordingHits();
  NS_IMETHOD ApplyFilterHit(nsIMsgFilter* aFilter, nsIMsgWindow*, PRBool* aApplyMore) override {
    nsString name;
    aFilter->GetFilterName(name);
    names.push_back(std::string(NS_ConvertUTF16toUTF8(name)));
    // Only the first hit starts the inner run, so it happens once and in the middle of the outer
    // one. Its hits go to a separate recorder, which keeps the two results apart.
    if (names.size() == 1)
      list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, other, folder, nullptr, nullptr, 0, inner, nullptr, nullptr);
    *aApplyMore = PR_TRUE;
    return NS_OK;
  }

 private:
  ~NestingHits() override = default;
};
NS_IMPL_ISUPPORTS(NestingHits, nsIMsgFilterHitNotify)

TEST_F(Filters, FilteringFromInsideAHitKeepsBothHeadersApart) {
  // The filters after the first hit are tried when the inner run has already read another header.
  // If the list's kept values were not set aside and restored, those filters would answer for the
  // wrong message.
  nsCOMPtr<nsMsgFilterList> list = EveryKindList();
  auto hdrs = EveryKindHeaders();
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  folder->charset = "UTF-8";
  // The Latin-1 header and the encoded one take turns as outer and inner, so a mix-up of charset
  // or text shows in either direction.
  for (size_t outer : {size_t(0), size_t(2)}) {
    const size_t other = outer == 0 ? 2 : 0;
    nsCOMPtr<NestingHits> hits = new NestingHits(list, hdrs[other], folder);
    ASSERT_EQ(NS_OK, list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdrs[outer], folder, nullptr, nullptr, 0,
                                             hits, nullptr, nullptr));
    EXPECT_EQ(HitsOneByOne(list, hdrs[outer], folder), hits->names) << "outer " << outer;
    EXPECT_EQ(HitsOneByOne(list, hdrs[other], folder), hits->inner->names) << "inner " << other;
    // The list still serves a header after that.
    nsCOMPtr<RecordingHits> after = new RecordingHits();
    list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdrs[1], folder, nullptr, nullptr, 0, after, nullptr,
                            nullptr);
    EXPECT_EQ(HitsOneByOne(list, hdrs[1], folder), after->names);
  }
}

TEST_F(Filters, ATermsNewValueIsMatched) {
  nsCOMPtr<nsIMsgSearchTerm> term = new nsMsgSearchTerm();
  auto* own = static_cast<nsMsgSearchTerm*>(term.get());
  ASSERT_EQ(NS_OK, own->ParseFromText(nsCString("subject,contains,hello")));
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = "Goodbye";
  // Stays alive through all three matches, so the header's cached subject is the same each time
  // and only the term changes.
  nsMsgSearchHdrCache cache(hdr);
  PRBool r = PR_TRUE;
  nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, true, &r);
  // r was true before the call, so the false has to come from the matcher.
  EXPECT_FALSE(r);
  nsMsgSearchValueRec rec;
  rec.attribute = nsMsgSearchAttrib::Subject;
  // Upper case against the subject "Goodbye": whatever the term prepared from "hello" for
  // comparing has to be made again from the new value, with case ignored as before.
  rec.string.Assign("GOODBYE");
  nsCOMPtr<nsIMsgSearchValue> value = new nsMsgSearchValueImpl(rec);
  ASSERT_EQ(NS_OK, term->SetValue(value));
  nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, true, &r);
  EXPECT_TRUE(r);
  // Parsing into a used term replaces its value as well, and must drop what was prepared from
  // "GOODBYE".
  ASSERT_EQ(NS_OK, own->ParseFromText(nsCString("subject,contains,nothing")));
  nsMsgSearchOfflineMail::MatchOneTerm(hdr, term, "UTF-8", nullptr, nullptr, nullptr, 0, true, &r);
  EXPECT_FALSE(r);
}

TEST_F(Filters, RetargetFirstMoveOnlyAndCustomHeadersOnce) {
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> f, g;
  list->CreateFilter(NS_LITERAL_STRING("f"), getter_AddRefs(f));
  list->CreateFilter(NS_LITERAL_STRING("g"), getter_AddRefs(g));
  // Two moves with the same target, to show that a retarget stops at the filter's first matching
  // move.
  AddAction(f, nsMsgFilterAction::MoveToFolder)->SetTargetFolderUri(nsCString("mailbox://a/Old"));
  AddAction(f, nsMsgFilterAction::MoveToFolder)->SetTargetFolderUri(nsCString("mailbox://a/Old"));
  AddTerm(f, 50, nsMsgSearchOp::Is, "x", true, "X-List");
  AddTerm(g, 50, nsMsgSearchOp::Is, "x", true, "x-list");
  AddTerm(g, 51, nsMsgSearchOp::Is, "x", true, "X-Other");
  list->InsertFilterAt(0, f);
  list->InsertFilterAt(1, g);
  PRBool found = PR_FALSE;
  // The old URI is given in other letter case and still matches, while the new one is stored
  // exactly as given.
  ASSERT_EQ(NS_OK, list->MatchOrChangeFilterTarget(nsCString("MAILBOX://a/old"), nsCString("mailbox://a/New"),
                                                   PR_TRUE, &found));
  EXPECT_TRUE(found);
  nsCOMPtr<nsIMsgRuleAction> a;
  nsCString uri;
  f->GetActionAt(0, getter_AddRefs(a));
  a->GetTargetFolderUri(uri);
  EXPECT_EQ(std::string("mailbox://a/New"), std::string(uri));
  f->GetActionAt(1, getter_AddRefs(a));
  a->GetTargetFolderUri(uri);
  EXPECT_EQ(std::string("mailbox://a/Old"), std::string(uri));
  nsCString headers;
  list->GetArbitraryHeaders(headers);
  // "X-List" and "x-list" count as one header. The names come in lower case, separated by blanks,
  // in the order in which the filters first use them.
  EXPECT_EQ(std::string("x-list x-other"), std::string(headers));
}

TEST_F(Filters, MoveFilterEdges) {
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  for (const char16_t* n : {u"a", u"b"}) {
    nsCOMPtr<nsIMsgFilter> f;
    list->CreateFilter(nsString(n), getter_AddRefs(f));
    uint32_t count;
    list->GetFilterCount(&count);
    // Inserting at the current count appends.
    list->InsertFilterAt(count, f);
  }
  // Moving the first filter up or the last one down has nothing to do and counts as success, while
  // an index past the end or an unknown direction is an error. None of the four calls may change
  // the order, which the name check below confirms.
  EXPECT_EQ(NS_OK, list->MoveFilterAt(0, nsMsgFilterMotion::up));
  EXPECT_EQ(NS_OK, list->MoveFilterAt(1, nsMsgFilterMotion::down));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, list->MoveFilterAt(5, nsMsgFilterMotion::up));
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, list->MoveFilterAt(0, 7));
  nsCOMPtr<nsIMsgFilter> first;
  list->GetFilterAt(0, getter_AddRefs(first));
  nsString name;
  first->GetFilterName(name);
  EXPECT_EQ(NS_LITERAL_STRING("a"), name);
  // Two filters have the indexes 0 and 1, so 2 is the first one out of range.
  EXPECT_EQ(NS_ERROR_ILLEGAL_VALUE, list->GetFilterAt(2, getter_AddRefs(first)));
}

TEST_F(Filters, LogHeadOnceAndEscapedEntries) {
  std::string serverDir = ScratchDir("filters/server");
  // A log left by an earlier run already has its head and would hide whether one is written.
  unlink((serverDir + "/filterlog.html").c_str());
  nsCOMPtr<FakeServer> server = new FakeServer();
  server->localPath = serverDir;
  nsCOMPtr<FakeFolder> root = new FakeFolder();
  // The list finds its log through its folder's server, whose local path is the directory made
  // above.
  root->server = server;
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  list->SetFolder(root);
  list->SetLoggingEnabled(PR_TRUE);
  nsCOMPtr<nsIMsgFilter> f;
  list->CreateFilter(NS_LITERAL_STRING("Tags"), getter_AddRefs(f));
  list->InsertFilterAt(0, f);
  nsCOMPtr<nsIMsgRuleAction> read = AddAction(f, nsMsgFilterAction::MarkRead);
  nsCOMPtr<FakeHdr> hdr = new FakeHdr();
  hdr->subject = "<b>bold</b> & more";
  hdr->author = "a@b.example";
  ASSERT_EQ(NS_OK, f->LogRuleHit(read, hdr));
  // Drops the open stream, so the next hit has to open the file again. It must then append, and
  // must not write the head a second time because the file is no longer empty.
  list->SetLogStream(nullptr);
  ASSERT_EQ(NS_OK, f->LogRuleHit(read, hdr));
  // The entries have to be on disk before the file is read back below.
  list->FlushLogIfNecessary();
  list->SetLogStream(nullptr);
  std::string log = ReadFile(serverDir + "/filterlog.html");
  const std::string head = "<head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"></head>";
  ASSERT_EQ(80u, head.size());
  EXPECT_EQ(0u, log.find(head));
  // The search starts at position 1, past the head found at 0, so any hit would be a second copy.
  EXPECT_EQ(std::string::npos, log.find(head, 1));
  EXPECT_NE(std::string::npos, log.find("&lt;b&gt;bold&lt;/b&gt; &amp; more"));
  // The subject comes from the sender of a message. Its tags must show as text in the HTML log and
  // not act as markup.
  EXPECT_EQ(std::string::npos, log.find("<b>"));
  EXPECT_NE(std::string::npos, log.find("marked as read"));
  struct stat st;
  ASSERT_EQ(0, stat((serverDir + "/filterlog.html").c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  ASSERT_EQ(NS_OK, list->ClearLog());
  // Clearing empties the file but leaves it there, and logging stays switched on.
  EXPECT_EQ(std::string(), ReadFile(serverDir + "/filterlog.html"));
  PRBool logging = PR_FALSE;
  list->GetLoggingEnabled(&logging);
  EXPECT_TRUE(logging);
}

TEST_F(Filters, LargeInputsAreLinear) {
  std::string text = "version=\"8\"\nlogging=\"no\"\n";
  // With 100000 entries, work that grows with the square of the input would take on the order of
  // ten billion steps and show as a very slow test. The same size is used for filters, for OR
  // terms and for AND terms.
  for (int i = 0; i < 100000; i++) text += "name=\"f" + std::to_string(i) + "\"\nenabled=\"yes\"\ntype=\"1\"\n";
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(text.c_str())));
  uint32_t count = 0;
  list->GetFilterCount(&count);
  EXPECT_EQ(100000u, count);

  std::string terms = "version=\"8\"\nname=\"many\"\ncondition=\"";
  for (int i = 0; i < 100000; i++) terms += "OR (subject,contains,t" + std::to_string(i) + ") ";
  terms += "\"\n";
  nsCOMPtr<nsMsgFilterList> many = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, many->LoadTextFilters(nsCString(terms.c_str())));
  nsCOMPtr<nsIMsgFilter> f;
  many->GetFilterAt(0, getter_AddRefs(f));
  nsCOMPtr<nsISupportsArray> array;
  f->GetSearchTerms(getter_AddRefs(array));
  array->Count(&count);
  EXPECT_EQ(100000u, count);

  std::string ands = "version=\"8\"\nname=\"ands\"\ncondition=\"";
  for (int i = 0; i < 100000; i++) ands += "AND (subject,contains,t" + std::to_string(i) + ") ";
  ands += "\"\n";
  nsCOMPtr<nsMsgFilterList> andList = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, andList->LoadTextFilters(nsCString(ands.c_str())));

  // 10000 opening brackets in front of a single term would exhaust the stack of a parser that
  // called itself for each of them. The filter "after" shows that the reader finds its way out
  // again.
  std::string nested = "version=\"8\"\nname=\"nested\"\ncondition=\"" + std::string(10000, '(') +
                       "subject,contains,x" + std::string(10000, ')') + "\"\nname=\"after\"\n";
  nsCOMPtr<nsMsgFilterList> nestedList = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, nestedList->LoadTextFilters(nsCString(nested.c_str())));
  nestedList->GetFilterCount(&count);
  EXPECT_EQ(2u, count);
  nsCOMPtr<nsIMsgFilter> nestedFilter;
  nestedList->GetFilterAt(0, getter_AddRefs(nestedFilter));
  // The text up to the first ")" is one term (its "attribute" a header name).
  nsCOMPtr<nsISupportsArray> nestedTerms;
  nestedFilter->GetSearchTerms(getter_AddRefs(nestedTerms));
  nestedTerms->Count(&count);
  EXPECT_EQ(1u, count);

  // One value of 100 MiB, 104,857,600 characters, for code that might copy the text again for each
  // character it adds.
  std::string big = "version=\"8\"\nname=\"" + std::string(100 * 1024 * 1024, 'v') + "\"\n";
  nsCOMPtr<nsMsgFilterList> huge = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, huge->LoadTextFilters(nsCString(big.c_str(), big.size())));
  huge->GetFilterCount(&count);
  EXPECT_EQ(1u, count);
}

}  // namespace

namespace {

// Standard error is thrown away and standard output is appended to aOut, so callers clear the
// string between runs. -1 means that the program could not be started or did not exit by itself.
// The arguments pass through a shell, which is why callers put paths in single quotes.
int RunDriver(const std::string& aArgs, std::string* aOut) {
  std::string cmd = std::string(TW_BIN_DIR) + "/msgfilter " + aArgs + " 2>/dev/null";
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) aOut->append(buf, n);
  // Called after the output was read to its end: it waits for the program and yields its exit
  // status.
  int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(Filters, DriverDumpsWithoutTouchingTheInput) {
  const std::string v7 = "version=\"7\"\nlogging=\"yes\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n";
  WriteFile(dir + "/driver.dat", v7);
  std::string out;
  EXPECT_EQ(0, RunDriver("--dump '" + dir + "/driver.dat'", &out));
  // The dump shows the list as it would be saved, so a version 7 file comes out as version 8,
  // while the file itself keeps its old text.
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"yes\"\nname=\"a\"\nenabled=\"yes\"\ntype=\"1\"\n"), out);
  EXPECT_EQ(v7, ReadFile(dir + "/driver.dat"));
  WriteFile(dir + "/driver-boss.dat", kBossFile);
  out.clear();
  EXPECT_EQ(0, RunDriver("--dump '" + dir + "/driver-boss.dat'", &out));
  EXPECT_EQ(std::string(kBossFile), out);
  WriteFile(dir + "/driver-bad.dat", "version=\"8\"\nname=oops\n");
  out.clear();
  // The exit status tells the failures apart: 1 for a file that is missing or cannot be parsed, 2
  // for a wrong command line.
  EXPECT_EQ(1, RunDriver("--dump '" + dir + "/driver-bad.dat'", &out));
  EXPECT_EQ(1, RunDriver("--dump '" + dir + "/no-such-file'", &out));
  EXPECT_EQ(2, RunDriver("--frobnicate", &out));
}

TEST_F(Filters, DriverHelpIsTheUsageOnStandardOutput) {
  std::string out;
  EXPECT_EQ(0, RunDriver("--help", &out));
  EXPECT_EQ(0u, out.find("usage: msgfilter --dump RULES-FILE\n       msgfilter RULES-FILE MBOX\n")) << out;
  EXPECT_NE(std::string::npos, out.find("tab-separated: INDEX")) << out;
  // Bad usage keeps it on standard error.
  out.clear();
  EXPECT_EQ(2, RunDriver("--help extra", &out));
  // RunDriver drops standard error, so an empty string means that nothing of the usage went to
  // standard output.
  EXPECT_EQ("", out);
}

// The incoming filters over an mbox as new mail would run them: each
// message's actions in execution order, up to a move, a delete or a stop;
// a custom header and the body come from the message itself.
TEST_F(Filters, DriverRunsTheIncomingFiltersOverAnMbox) {
  const std::string rules =
      "version=\"9\"\nlogging=\"no\"\n"
      "name=\"Boss\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"Move to folder\"\nactionValue=\"mailbox://nobody@Local%20Folders/Boss\"\n"
      "action=\"Change priority\"\nactionValue=\"Highest\"\n"
      "action=\"AddTag\"\nactionValue=\"$label1\"\n"
      "action=\"Mark read\"\n"
      "condition=\"AND (from,contains,boss)\"\n"
      "name=\"Lists\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"Copy to folder\"\nactionValue=\"mailbox://nobody@Local%20Folders/Nowhere\"\n"
      "action=\"Stop execution\"\n"
      "condition=\"AND (\\\"list-id\\\",contains,dev)\"\n"
      "name=\"Secret\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"Delete\"\n"
      "condition=\"AND (body,contains,secret)\"\n"
      "name=\"Last\"\nenabled=\"yes\"\ntype=\"1\"\n"
      "action=\"Mark flagged\"\n"
      "action=\"Delete from Pop3 server\"\n"
      "condition=\"AND (subject,contains,x)\"\n";
  const std::string mbox =
      "From - Mon Jan  1 00:00:00 2024\nFrom: The Boss <boss@example.org>\nSubject: x1\n\nbody\n\n"
      "From - Mon Jan  1 00:00:00 2024\nFrom: dev <a@example.org>\nList-Id: <dev.example.org>\nSubject: x2\n\nbody\n\n"
      "From - Mon Jan  1 00:00:00 2024\nFrom: c@example.org\nSubject: x3\n\nthe secret word\n\n"
      "From - Mon Jan  1 00:00:00 2024\r\nFrom: c@example.org\r\nSubject: x4\r\n\r\nbody\r\n\r\n"
      "From - Mon Jan  1 00:00:00 2024\nFrom: c@example.org\nSubject: nothing\n\nbody\n";
  WriteFile(dir + "/run.dat", rules);
  WriteFile(dir + "/run.mbox", mbox);
  std::string out;
  // The first message lists its move last although the rule names it first, and stops there: its
  // subject "x1" would also match "Last". The stop on the second and the delete on the third keep
  // "Last" away in the same way. The fourth has CR LF line ends and must be split and matched like
  // the others.
  ASSERT_EQ(0, RunDriver("'" + dir + "/run.dat' '" + dir + "/run.mbox'", &out));
  EXPECT_EQ(
      "1\tChangePriority 6\tAddTag $label1\tMarkRead\tMoveToFolder mailbox://nobody@Local%20Folders/Boss\n"
      "2\tCopyToFolder mailbox://nobody@Local%20Folders/Nowhere\tStopExecution\n"
      "3\tDelete\n"
      "4\tMarkFlagged\tDeleteFromPop3Server\n"
      "5\tnone\n",
      out);
  EXPECT_EQ(rules, ReadFile(dir + "/run.dat")) << "the rules file is never rewritten";
  EXPECT_EQ(mbox, ReadFile(dir + "/run.mbox")) << "nor the mbox";
  out.clear();
  // A missing mbox is a failed run, 1, while leaving the argument out is wrong usage, 2.
  EXPECT_EQ(1, RunDriver("'" + dir + "/run.dat' '" + dir + "/no-such.mbox'", &out));
  EXPECT_EQ(2, RunDriver("'" + dir + "/run.dat'", &out));
}

}  // namespace

namespace {

// The folder has no mail file, so the text can come only from the stream passed in. The filter
// must find "secret" in the second message and not in the first.
TEST_F(Filters, BodyTermsReadTheCallersStreamForEveryMessage) {
  const std::string first = "From - x\nSubject: a\n\nnothing here\n";
  const std::string second = "From - x\nSubject: b\n\nthe secret word\n";
  const std::string path = dir + "/bodies";
  WriteFile(path, first + second);
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(
                       "version=\"8\"\nname=\"body\"\nenabled=\"yes\"\ntype=\"1\"\n"
                       "condition=\"AND (body,contains,secret)\"\n")));
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIInputStream> stream;
  ASSERT_EQ(NS_OK, NS_NewLocalFileInputStream(getter_AddRefs(stream), file));
  nsCOMPtr<FakeFolder> folder = new FakeFolder();
  nsCOMPtr<RecordingHits> hits = new RecordingHits();
  // The second round asks for offset 0 after the later message was read, so each match has to seek
  // to its own message and cannot rely on where the last one left the stream.
  for (int round = 0; round < 2; round++) {
    for (uint32_t offset : {0u, uint32_t(first.size())}) {
      nsCOMPtr<FakeHdr> hdr = new FakeHdr();
      hdr->offset = offset;
      // With one line allowed, the search of the first message has to end before it reaches the
      // "secret" that follows in the same stream.
      hdr->lines = 1;  // body lines, as the summary counts them
      hdr->subject = offset ? "second" : "first";
      list->ApplyFiltersToHdr(nsMsgFilterType::InboxRule, hdr, folder, nullptr, nullptr, 0, hits, nullptr, stream);
    }
  }
  // Four runs and two hits, one from the second message in each round.
  EXPECT_EQ((std::vector<std::string>{"body", "body"}), hits->names);
  uint32_t available = 0;
  EXPECT_EQ(NS_OK, stream->Available(&available));  // still open: it is the caller's
}

}  // namespace

#include "nsStreamSink.h"

namespace {

TEST_F(Filters, TemporaryListsAndFiltersAndFailedWrites) {
  nsCOMPtr<nsIMsgFilterList> temp;
  ASSERT_EQ(NS_OK, service->GetTempFilterList(nullptr, getter_AddRefs(temp)));
  EXPECT_EQ(NS_ERROR_NULL_POINTER, service->GetTempFilterList(nullptr, nullptr));
  nsCOMPtr<nsMsgFilterList> owner = new nsMsgFilterList();
  nsCOMPtr<nsIMsgFilter> f, hidden;
  owner->CreateFilter(NS_LITERAL_STRING("kept"), getter_AddRefs(f));
  owner->CreateFilter(NS_LITERAL_STRING("hidden"), getter_AddRefs(hidden));
  // A temporary filter takes its place in the list but is left out when the list is written, so
  // "hidden" is missing from the text below.
  hidden->SetTemporary(PR_TRUE);
  ASSERT_EQ(NS_OK, temp->InsertFilterAt(0, f));
  nsCOMPtr<nsIMsgFilterList> back;
  f->GetFilterList(getter_AddRefs(back));
  EXPECT_EQ(static_cast<nsIMsgFilterList*>(owner.get()), back.get());  // a temporary list does not take it over
  owner->InsertFilterAt(0, f);
  owner->InsertFilterAt(1, hidden);
  nsCOMPtr<nsStringSink> sink = new nsStringSink();
  ASSERT_EQ(NS_OK, owner->SaveToFile(sink));
  // Neither state nor type was set on this filter: a new one starts enabled and of type 1.
  EXPECT_EQ(std::string("version=\"8\"\nlogging=\"no\"\nname=\"kept\"\nenabled=\"yes\"\ntype=\"1\"\n"),
            std::string(sink->mData));
  nsCOMPtr<nsStringSink> failing = new nsStringSink();
  // A sink that refuses data makes the save fail, and the error must reach the caller so that a
  // half-written file is not taken for a good one.
  failing->mFail = true;
  EXPECT_EQ(NS_ERROR_FAILURE, owner->SaveToFile(failing));
  EXPECT_EQ(NS_ERROR_NOT_IMPLEMENTED, service->CancelFilterList(owner));
  EXPECT_EQ(NS_OK, service->CloseFilterList(owner));
}

}  // namespace

namespace {

TEST_F(Filters, FilterWithoutNameKeepsItsOwnPlace) {
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  // The second filter has an empty name, and its name line has to be written all the same. A name
  // line starts a new filter, so without it the second one's attributes would be read as the first
  // one's and a single filter would come back.
  for (const char16_t* n : {u"first", u""}) {
    nsCOMPtr<nsIMsgFilter> f;
    list->CreateFilter(nsString(n), getter_AddRefs(f));
    uint32_t count;
    list->GetFilterCount(&count);
    list->InsertFilterAt(count, f);
  }
  nsCOMPtr<nsStringSink> sink = new nsStringSink();
  ASSERT_EQ(NS_OK, list->SaveToFile(sink));
  nsCOMPtr<nsMsgFilterList> again = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, again->LoadTextFilters(sink->mData));
  uint32_t count = 0;
  again->GetFilterCount(&count);
  EXPECT_EQ(2u, count);
}

}  // namespace

namespace {

TEST_F(Filters, TextThisVersionCannotHoldIsKeptVerbatim) {
  // A version line inside a filter, and a header name holding a quote.
  const std::string text =
      "version=\"8\"\nlogging=\"no\"\n"
      "name=\"a\"\nenabled=\"yes\"\ntype=\"1\"\nversion=\"6\"\n"
      "name=\"b\"\nenabled=\"yes\"\ntype=\"1\"\ncondition=\"AND ( Aom(\\\\\",is,dev)\"\n";
  nsCOMPtr<nsMsgFilterList> list = new nsMsgFilterList();
  ASSERT_EQ(NS_OK, list->LoadTextFilters(nsCString(text.c_str())));
  int16_t version = 0;
  list->GetVersion(&version);
  // The version line inside filter "a" must not change the version of the list; it only makes that
  // filter unparseable.
  EXPECT_EQ(8, version);
  for (uint32_t i = 0; i < 2; i++) {
    nsCOMPtr<nsIMsgFilter> f;
    list->GetFilterAt(i, getter_AddRefs(f));
    PRBool unparseable = PR_FALSE;
    f->GetUnparseable(&unparseable);
    EXPECT_TRUE(unparseable) << i;
  }
  nsCOMPtr<nsStringSink> sink = new nsStringSink();
  ASSERT_EQ(NS_OK, list->SaveToFile(sink));
  // Both filters are written from the lines they were read from, so a load and a save lose nothing
  // even where the text was not understood.
  EXPECT_EQ(text, std::string(sink->mData));
}

}  // namespace
