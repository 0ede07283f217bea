/*
 * Builds real mbox files under the test's mail directory, opens them as folders and lets tests
 * query and command the folder datasource over them. SetUp fetches the datasource and attaches an
 * observer, which turns later notifications into lines of text that tests can compare. MakePaths
 * writes the files, finds the folders from the root down and keeps their databases open in a
 * shared list until TearDown. Target and Do then read from and act on those folders through RDF
 * resources.
 */
#include "folder_ds_fixture.h"

#include <sys/stat.h>

#include "nsIMsgLocalMailFolder.h"

namespace viewtest {

NS_IMPL_ISUPPORTS(RecordingObserver, nsIRDFObserver)
NS_IMPL_ISUPPORTS(AnsweringPrompt, nsIPrompt)
NS_IMPL_ISUPPORTS(PromptWindow, nsIMsgWindow)

std::vector<std::string> EnumText(nsISimpleEnumerator* aEnum) {
  std::vector<std::string> out;
  PRBool more = PR_FALSE;
  // A null enumerator gives an empty list, and a failing HasMoreElements ends the loop as the end
  // of the data would.
  while (aEnum && NS_SUCCEEDED(aEnum->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    aEnum->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIRDFNode> node = do_QueryInterface(item);
    // An item that is not an RDF node still adds an entry, so the list is as long as the
    // enumeration.
    out.push_back(NodeText(node));
  }
  return out;
}

NS_IMETHODIMP RecordingObserver::OnAssert(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                          nsIRDFNode* aTarget) {
  events.push_back("assert " + NodeText(aSource) + " " + Fragment(aProperty) + " " + NodeText(aTarget));
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnUnassert(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                            nsIRDFNode* aTarget) {
  events.push_back("unassert " + NodeText(aSource) + " " + Fragment(aProperty) + " " + NodeText(aTarget));
  return NS_OK;
}
// The old value is dropped; the text holds just the new one.
NS_IMETHODIMP RecordingObserver::OnChange(nsIRDFDataSource*, nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                          nsIRDFNode*, nsIRDFNode* aNew) {
  events.push_back("change " + NodeText(aSource) + " " + Fragment(aProperty) + " " + NodeText(aNew));
  return NS_OK;
}
// Moves and batch marks leave no trace in events.
NS_IMETHODIMP RecordingObserver::OnMove(nsIRDFDataSource*, nsIRDFResource*, nsIRDFResource*, nsIRDFResource*,
                                        nsIRDFNode*) {
  return NS_OK;
}
NS_IMETHODIMP RecordingObserver::OnBeginUpdateBatch(nsIRDFDataSource*) { return NS_OK; }
NS_IMETHODIMP RecordingObserver::OnEndUpdateBatch(nsIRDFDataSource*) { return NS_OK; }

void FolderDSTest::SetUp() {
  ViewTest::SetUp();
  rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  ASSERT_TRUE(rdf);
  ASSERT_EQ(NS_OK, rdf->GetDataSource("rdf:mailnewsfolders", getter_AddRefs(ds)));
  ASSERT_TRUE(ds);
  observer = new RecordingObserver();
  // Folders made after this point can already add events, so a test that wants just its own must
  // empty the list first.
  ds->AddObserver(observer);
}

void FolderDSTest::TearDown() {
  // TearDown also runs when an ASSERT in SetUp has failed, and ds may then be null.
  if (ds) ds->RemoveObserver(observer);
  // The database references go before the base class tears down what lies beneath them.
  dbs.clear();
  ViewTest::TearDown();
}

nsCOMPtr<nsIRDFResource> FolderDSTest::Res(const std::string& aURI) {
  nsCOMPtr<nsIRDFResource> r;
  rdf->GetResource(nsCString(aURI.c_str()), getter_AddRefs(r));
  return r;
}

nsCOMPtr<nsIRDFLiteral> FolderDSTest::Literal(const char* aText) {
  nsCOMPtr<nsIRDFLiteral> l;
  rdf->GetLiteral(NS_ConvertUTF8toUTF16(aText).get(), getter_AddRefs(l));
  return l;
}

std::string FolderDSTest::Target(nsIRDFDataSource* aDS, nsIMsgFolder* aFolder, const char* aFragment) {
  nsCOMPtr<nsIRDFResource> source = do_QueryInterface(aFolder);
  nsCOMPtr<nsIRDFNode> node;
  // RDF reports a missing value with a success code, so the check below fails just on real errors.
  nsresult rv = aDS->GetTarget(source, Prop(aFragment), PR_TRUE, getter_AddRefs(node));
  EXPECT_TRUE(NS_SUCCEEDED(rv)) << aFragment;
  return NodeText(node);
}

nsCOMPtr<nsIMsgFolder> FolderDSTest::FindChild(nsIMsgFolder* aParent, const std::string& aName) {
  nsCOMPtr<nsISimpleEnumerator> e;
  if (!aParent || NS_FAILED(aParent->GetSubFolders(getter_AddRefs(e))) || !e) return nullptr;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(e->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    e->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIMsgFolder> child = do_QueryInterface(item);
    nsString name;
    if (child) child->GetName(name);
    // The match is exact and case-sensitive; an item that is no folder is compared as an empty
    // name.
    if (NS_ConvertUTF16toUTF8(name) == aName.c_str()) return child;
  }
  return nullptr;
}

nsCOMPtr<nsIMsgFolder> FolderDSTest::MakePath(const std::string& aPath, const std::vector<Msg>& aMsgs) {
  return MakePaths({{aPath, aMsgs}})[0];
}

std::vector<nsCOMPtr<nsIMsgFolder>> FolderDSTest::MakePaths(
    const std::vector<std::pair<std::string, std::vector<Msg>>>& aFolders) {
  // Every file first: a folder finds its subfolders once, when first asked.
  std::vector<std::vector<std::string>> allParts;
  // For "a/b" the parts are "a" and "b": file a is touched, a.sbd is made, and the messages go to
  // a.sbd/b.
  for (const auto& [path, msgs] : aFolders) {
    std::string fs = dir;
    size_t at = 0;
    std::vector<std::string> parts;
    while (true) {
      size_t slash = path.find('/', at);
      parts.push_back(path.substr(at, slash == std::string::npos ? std::string::npos : slash - at));
      if (slash == std::string::npos) break;
      at = slash + 1;
    }
    for (size_t i = 0; i < parts.size(); i++) {
      std::string file = fs + "/" + parts[i];
      if (i + 1 < parts.size()) {
        // Append mode creates a missing parent but keeps the content of one written earlier in the
        // same call.
        std::ofstream touch(file, std::ios::binary | std::ios::app);
        fs = file + ".sbd";
        mkdir(fs.c_str(), 0700);
      } else {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << MakeMbox(msgs);
      }
    }
    allParts.push_back(parts);
  }
  std::vector<nsCOMPtr<nsIMsgFolder>> result;
  for (const auto& parts : allParts) {
    nsCOMPtr<nsIMsgFolder> folder = root;
    for (const auto& part : parts) {
      folder = FindChild(folder, part);
      if (!folder) break;
    }
    // A folder that was not found is stored as null, so results keep the order and count of
    // aFolders.
    result.push_back(folder);
    if (!folder) continue;
    nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(folder);
    nsCOMPtr<DoneListener> listener = new DoneListener();
    nsCOMPtr<nsIMsgDatabase> fdb;
    nsresult rv = local->GetDatabaseWithReparse(listener, window, getter_AddRefs(fdb));
    // This code means that the summary is still being built: wait for the listener, then fetch the
    // finished database without starting another parse.
    if (rv == NS_ERROR_NOT_INITIALIZED) {
      EXPECT_TRUE(SpinUntil([&] { return listener->stops > 0; }, 60000));
      fdb = nullptr;
      local->GetDatabaseWOReparse(getter_AddRefs(fdb));
    }
    dbs.push_back(fdb);
  }
  return result;
}

// aCmd is joined straight to "/NC-rdf", so it brings its own '#'. The call does not run the event
// loop; a test must wait for work that ends later.
nsresult FolderDSTest::Do(const char* aCmd, nsIMsgFolder* aSource, std::initializer_list<nsISupports*> aArgs) {
  nsCOMPtr<nsISupportsArray> sources = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  nsCOMPtr<nsISupportsArray> args = do_CreateInstance(NS_SUPPORTSARRAY_CONTRACTID);
  sources->AppendElement(aSource);
  for (nsISupports* a : aArgs) args->AppendElement(a);
  return ds->DoCommand(sources, Prop(aCmd), args);
}

}  // namespace viewtest
