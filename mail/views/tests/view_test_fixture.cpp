#include "view_test_fixture.h"

#include "nsILocalFile.h"
#include "nsITreeColumn.h"

namespace viewtest {

NS_IMPL_ISUPPORTS(RecordingMessenger, nsIMessenger)
NS_IMPL_ISUPPORTS(QuietWindow, nsIMsgWindow)
NS_IMPL_ISUPPORTS(RecordingUpdater, nsIMsgDBViewCommandUpdater)
NS_IMPL_ISUPPORTS(DoneListener, nsIUrlListener)

std::string MakeMbox(const std::vector<Msg>& aMsgs) {
  std::string out;
  for (size_t i = 0; i < aMsgs.size(); i++) {
    const Msg& m = aMsgs[i];
    std::string id = m.id.empty() ? "m" + std::to_string(i) + "@example.org" : m.id;
    out += "From - Thu Jan  1 10:00:00 2026\n";
    out += "X-Divovid-Status: " + m.status + "\n";
    out += "X-Divovid-Status2: 00000000\n";
    out += "From: " + m.from + "\n";
    out += "To: " + m.to + "\n";
    out += "Subject: " + m.subject + "\n";
    out += "Date: " + m.date + "\n";
    out += "Message-ID: <" + id + ">\n";
    if (!m.references.empty()) {
      out += "References:";
      size_t at = 0;
      while (at < m.references.size()) {
        size_t end = m.references.find(' ', at);
        if (end == std::string::npos) end = m.references.size();
        out += " <" + m.references.substr(at, end - at) + ">";
        at = end + 1;
      }
      out += "\n";
    }
    if (!m.priority.empty()) out += "X-Priority: " + m.priority + "\n";
    out += "\n" + m.body + "\n";
  }
  return out;
}

std::vector<nsMsgKey> EnvelopeOffsets(const std::string& aMbox) {
  std::vector<nsMsgKey> offsets;
  for (size_t at = 0; at < aMbox.size();) {
    if (aMbox.compare(at, 5, "From ") == 0) offsets.push_back(nsMsgKey(at));
    size_t nl = aMbox.find('\n', at);
    if (nl == std::string::npos) break;
    at = nl + 1;
  }
  return offsets;
}

void ViewTest::SetUpTestSuite() {
  static bool registered = false;
  if (registered) return;
  registered = true;
  ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
  ASSERT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  ASSERT_EQ(NS_OK, NS_RegisterMsgDBModule());
  ASSERT_EQ(NS_OK, NS_RegisterMsgSessionModule());
  ASSERT_EQ(NS_OK, NS_RegisterMailModule());
  ASSERT_EQ(NS_OK, NS_RegisterMailLocalModule());
  ASSERT_EQ(NS_OK, NS_RegisterMsgViewsModule());
}

void ViewTest::SetUp() {
  static std::atomic<int> sCount{0};
  int n = ++sCount;
  host = "views" + std::to_string(n);
  dir = std::string(TW_TestProfileDir()) + "/views-" + std::to_string(n);
  mkdir(dir.c_str(), 0700);
  am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  ASSERT_TRUE(am);
  ASSERT_EQ(NS_OK, am->CreateIncomingServer(NS_LITERAL_CSTRING("nobody"), nsCString(host.c_str()),
                                            NS_LITERAL_CSTRING("none"), getter_AddRefs(server)));
  nsCOMPtr<nsILocalFile> path;
  ASSERT_EQ(NS_OK, NS_NewNativeLocalFile(nsCString(dir.c_str()), PR_TRUE, getter_AddRefs(path)));
  ASSERT_EQ(NS_OK, server->SetLocalPath(path));
  ASSERT_EQ(NS_OK, server->GetRootFolder(getter_AddRefs(root)));
  messenger = new RecordingMessenger();
  window = new QuietWindow();
  updater = new RecordingUpdater();
}

void ViewTest::TearDown() {
  CloseView();
  db = nullptr;
  if (root) root->Shutdown(PR_TRUE);
}

void ViewTest::MakeFolder(const std::vector<Msg>& aMsgs, const char* aName) {
  mbox = MakeMbox(aMsgs);
  keys = EnvelopeOffsets(mbox);
  {
    std::ofstream out(dir + "/" + aName, std::ios::binary | std::ios::trunc);
    out << mbox;
  }
  nsCOMPtr<nsISimpleEnumerator> e;
  ASSERT_EQ(NS_OK, root->GetSubFolders(getter_AddRefs(e)));
  PRBool more = PR_FALSE;
  folder = nullptr;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    nsString name;
    if (child) child->GetName(name);
    if (NS_ConvertUTF16toUTF8(name) == aName) folder = child;
  }
  ASSERT_TRUE(folder);
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
  ASSERT_TRUE(local);
  nsCOMPtr<DoneListener> listener = new DoneListener();
  nsresult rv = local->GetDatabaseWithReparse(listener, window, getter_AddRefs(db));
  if (rv == NS_ERROR_NOT_INITIALIZED) {
    ASSERT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 60000));
    db = nullptr;
    local->GetDatabaseWOReparse(getter_AddRefs(db));
  }
  ASSERT_TRUE(db);
}

nsCOMPtr<nsIMsgDBView> ViewTest::OpenView(const char* aType, nsMsgViewSortTypeValue aSort,
                                          nsMsgViewSortOrderValue aOrder, nsMsgViewFlagsTypeValue aFlags,
                                          nsresult* aRv) {
  CloseView();
  nsCString contract(NS_MSGDBVIEW_CONTRACTID_PREFIX);
  contract.Append(aType);
  view = do_CreateInstance(contract.get());
  EXPECT_TRUE(view);
  if (!view) return nullptr;
  view->Init(messenger, window, updater);
  treeView = do_QueryInterface(view);
  tree = new nsHeadlessTreeBoxObject();
  tree->SetView(treeView);
  treeView->GetSelection(getter_AddRefs(selection));
  int32_t count = 0;
  nsresult rv = view->Open(folder, aSort, aOrder, aFlags, &count);
  if (aRv) *aRv = rv;
  else EXPECT_EQ(NS_OK, rv);
  tree->TakeCalls();
  return view;
}

void ViewTest::CloseView() {
  if (view) view->Close();
  if (tree) tree->SetView(nullptr);
  tree = nullptr;
  selection = nullptr;
  treeView = nullptr;
  view = nullptr;
}

int32_t ViewTest::RowCount() {
  int32_t n = 0;
  treeView->GetRowCount(&n);
  return n;
}

std::vector<Row> ViewTest::Rows() {
  std::vector<Row> rows;
  int32_t n = RowCount();
  for (int32_t i = 0; i < n; i++) {
    Row r{};
    view->GetKeyAt(nsMsgViewIndex(i), &r.key);
    treeView->GetLevel(i, &r.level);
    rows.push_back(r);
  }
  return rows;
}

std::vector<nsMsgKey> ViewTest::RowKeys() {
  std::vector<nsMsgKey> result;
  for (const auto& r : Rows()) result.push_back(r.key);
  return result;
}

std::string ViewTest::Cell(int32_t aRow, const char* aColumn) {
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(NS_ConvertUTF8toUTF16(aColumn), 0);
  nsString text;
  treeView->GetCellText(aRow, col, text);
  return NS_ConvertUTF16toUTF8(text).get();
}

std::vector<std::string> ViewTest::Column(const char* aColumn) {
  std::vector<std::string> result;
  int32_t n = RowCount();
  for (int32_t i = 0; i < n; i++) result.push_back(Cell(i, aColumn));
  return result;
}

void ViewTest::Select(std::initializer_list<int32_t> aRows) {
  // One selection change for the whole set, as a click or a shift-click.
  selection->SetSelectEventsSuppressed(PR_TRUE);
  selection->ClearSelection();
  bool first = true;
  for (int32_t r : aRows) {
    if (first) selection->Select(r);
    else selection->ToggleSelect(r);
    first = false;
  }
  selection->SetSelectEventsSuppressed(PR_FALSE);
}

nsCOMPtr<nsIMsgDBHdr> ViewTest::Hdr(nsMsgKey aKey) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  db->GetMsgHdrForKey(aKey, getter_AddRefs(hdr));
  return hdr;
}

nsCOMPtr<nsIMsgDBHdr> ViewTest::AddHeader(nsMsgKey aKey, const char* aSubject, uint32_t aDate, nsMsgKey aParent,
                                          uint32_t aFlags) {
  nsCOMPtr<nsIMsgDBHdr> hdr;
  EXPECT_EQ(NS_OK, db->CreateNewHdr(aKey, getter_AddRefs(hdr)));
  if (!hdr) return nullptr;
  hdr->SetSubject(aSubject);
  hdr->SetAuthor("Zed <zed@example.org>");
  hdr->SetDate(PRTime(aDate) * 1000000);
  std::string id = "added" + std::to_string(aKey) + "@example.org";
  hdr->SetMessageId(id.c_str());
  hdr->SetFlags(aFlags);
  if (aParent != nsMsgKey_None) {
    nsCOMPtr<nsIMsgDBHdr> parent = Hdr(aParent);
    char* parentId = nullptr;
    if (parent) parent->GetMessageId(&parentId);
    std::string refs = std::string("<") + (parentId ? parentId : "") + ">";
    NS_Free(parentId);
    hdr->SetReferences(refs.c_str());
  }
  EXPECT_EQ(NS_OK, db->AddNewHdrToDB(hdr, PR_TRUE));
  return hdr;
}

}  // namespace viewtest
