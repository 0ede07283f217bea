/*
 * Gives the import tests their surroundings: registered modules, scratch directories, file access,
 * address books and Python scripts. ImportRegisterModules comes first, because ImportOpenBook gets
 * its database through the service manager. ImportCards then flattens a book into text that a test
 * can compare in one step. The LDIF service is a fake that tests steer and observe through the
 * static members of FakeLDIF, which the whole process shares and nothing here resets.
 */
#include "ImportTestUtils.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "nsAddressBookModule.h"
#include "nsIAbCard.h"
#include "nsIAbLDIFService.h"
#include "nsISimpleEnumerator.h"
#include "nsImportModule.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMorkModule.h"
#include "nsServiceManagerUtils.h"
#include "tw_testing.h"

int FakeLDIF::sImports = 0;
bool FakeLDIF::sFail = false;

namespace {

// Answers "LDIF" for a file that starts with "dn:".
class nsFakeLDIFService final : public nsIAbLDIFService {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD IsLDIFFile(nsIFile* aFile, PRBool* aIsLDIF) override {
    if (FakeLDIF::sFail) return NS_ERROR_FILE_ACCESS_DENIED;
    nsCString path;
    aFile->GetNativePath(path);
    char head[3] = {};
    FILE* f = fopen(path.get(), "rb");
    // A file that cannot be opened leaves got at 0 and is reported as not LDIF, with NS_OK; only
    // sFail produces an error.
    size_t got = f ? fread(head, 1, 3, f) : 0;
    if (f) fclose(f);
    *aIsLDIF = got == 3 && !memcmp(head, "dn:", 3);
    return NS_OK;
  }
  NS_IMETHOD ImportLDIFFile(nsIAddrDatabase*, nsIFile*, PRBool, uint32_t* aProgress) override {
    FakeLDIF::sImports++;
    if (aProgress) *aProgress = 1;
    return NS_OK;
  }

 private:
  // Private, so that objects go away through Release and not by a direct delete.
  ~nsFakeLDIFService() = default;
};
NS_IMPL_ISUPPORTS(nsFakeLDIFService, nsIAbLDIFService)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsFakeLDIFService)

const nsModuleComponentInfo kFakeComponents[] = {
    {"fake ldif service", NS_ABLDIFSERVICE_CID, NS_ABLDIFSERVICE_CONTRACTID, nsFakeLDIFServiceConstructor, nullptr,
     nullptr},
};
const nsModuleInfo kFakeModule = {"fake ldif", kFakeComponents, NS_MODULE_COUNT(kFakeComponents), nullptr};

}  // namespace

void ImportRegisterModules() {
  static bool done = false;
  if (done) return;
  // Set before the registrations, so a run that fails part-way is not repeated by the next test.
  done = true;
  ASSERT_EQ(NS_OK, NS_RegisterMorkModule());
  ASSERT_EQ(NS_OK, NS_RegisterAddressBookModule());
  ASSERT_EQ(NS_OK, NS_RegisterImportModule());
  ASSERT_EQ(NS_OK, NS_RegisterStaticModule(kFakeModule));
}

std::string ImportScratchDir(const std::string& aName) {
  std::string dir = std::string(TW_TestProfileDir()) + "/" + aName;
  std::error_code ec;
  // Each call empties the directory, so asking for the same name again loses earlier files. The
  // error code keeps a failed removal from throwing; create_directories has none and does throw.
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir);
  return dir;
}

nsCOMPtr<nsILocalFile> ImportFile(const std::string& aPath) {
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(aPath.c_str()), PR_TRUE, getter_AddRefs(file));
  return file;
}

std::string ImportReadFile(const std::string& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void ImportWriteFile(const std::string& aPath, const std::string& aData) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << aData;
}

nsCOMPtr<nsIAddrDatabase> ImportOpenBook(const std::string& aPath) {
  nsresult rv;
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  nsCOMPtr<nsIAddrDatabase> db;
  // The result of Open is not looked at: without an opened database db stays null, which
  // ImportCards reports as "(no cards)".
  if (service) service->Open(ImportFile(aPath), PR_TRUE, PR_FALSE, getter_AddRefs(db));
  return db;
}

std::string ImportUTF8(const PRUnichar* aText) { return aText ? std::string(NS_ConvertUTF16toUTF8(aText)) : "(null)"; }

std::string ImportCards(nsIAddrDatabase* aDb, const std::vector<const char*>& aProperties) {
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (!aDb || NS_FAILED(aDb->EnumerateCards(nullptr, getter_AddRefs(cards)))) return "(no cards)";
  std::string out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    cards->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    if (!card) continue;
    for (size_t i = 0; i < aProperties.size(); i++) {
      PRUnichar* value = nullptr;
      card->GetCardValue(aProperties[i], &value);
      if (i) out += "|";
      // A missing value becomes empty text, so the columns keep their places: a card with only the
      // first of two properties gives "a|".
      out += value ? ImportUTF8(value) : "";
      if (value) NS_Free(value);
    }
    out += "\n";
  }
  return out;
}

std::string ImportPython(const std::string& aScript, int* aStatus) {
  std::string dir = ImportScratchDir("python");
  std::string script = dir + "/script.py";
  ImportWriteFile(script, aScript);
  FILE* p = popen(("/usr/bin/python3 '" + script + "'").c_str(), "r");
  std::string out;
  // When popen fails, *aStatus is left as the caller set it.
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  int status = pclose(p);
  // An exit with code 3 gives 3; a script ended by a signal has no exit code and gives -1.
  if (aStatus) *aStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return out;
}
