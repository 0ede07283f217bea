// Any bytes as an address book file, opened through the address-book
// database and read as cards. Errors are fine; crashes, leaks and a card
// that reads differently the second time are not.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsIAbCard.h"
#include "nsIAddrDatabase.h"
#include "nsILocalFile.h"
#include "nsISimpleEnumerator.h"
#include "nsMorkModule.h"
#include "nsScratchDir.h"
#include "nsServiceManagerUtils.h"
#include "nsXPCOMInit.h"

namespace {

// The function-local static runs the lambda on the first call only, so the platform and both
// modules are set up once per process and every later input reuses the same file path. A failed
// setup aborts, since returning would let the run go on without testing anything.
std::string& Path() {
  static std::string path = [] {
    // In memory where the machine has it: the store's syncs then cost nothing.
    static const std::string kDir = tw::MakeScratchDirForRun("fuzz-abook");
    if (kDir.empty()) abort();
    const char* dir = kDir.c_str();
    nsPlatformInitOptions options;
    options.mProfileDir = dir;
    if (NS_FAILED(TW_InitPlatform(options)) || NS_FAILED(NS_RegisterMorkModule()) ||
        NS_FAILED(NS_RegisterAddressBookModule()))
      abort();
    return std::string(dir) + "/abook.mab";
  }();
  return path;
}

std::string Describe(nsIAddrDatabase* aDB) {
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (NS_FAILED(aDB->EnumerateCards(nullptr, getter_AddRefs(cards))) || !cards) return "<none>";
  std::string out;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cards->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    if (!card) continue;
    nsString v;
    auto add = [&](nsresult aRv) {
      // Appends the string's raw memory, its length in units times the unit size, so embedded
      // nulls count too. A failed getter adds just the separator, which keeps a failure distinct
      // from a shift between fields.
      if (NS_SUCCEEDED(aRv)) out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(v[0]));
      out += '|';
    };
    add(card->GetFirstName(v));
    add(card->GetLastName(v));
    add(card->GetDisplayName(v));
    add(card->GetNickName(v));
    add(card->GetPrimaryEmail(v));
    add(card->GetSecondEmail(v));
    add(card->GetNotes(v));
    uint32_t n = 0;
    card->GetPreferMailFormat(&n);
    out += std::to_string(n) + '|';
    card->GetPopularityIndex(&n);
    out += std::to_string(n) + '|';
    PRBool list = PR_FALSE;
    card->GetIsMailList(&list);
    out += list ? "L;" : "C;";
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  const std::string& path = Path();
  // Mode "wb" truncates, so no tail of a longer earlier input is left behind this one.
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) return 0;
  fwrite(aData, 1, aSize, out);
  fclose(out);
  nsCOMPtr<nsILocalFile> file;
  NS_NewNativeLocalFile(nsCString(path.c_str()), PR_TRUE, getter_AddRefs(file));
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID);
  nsCOMPtr<nsIAddrDatabase> db;
  if (!service || NS_FAILED(service->Open(file, PR_FALSE, PR_FALSE, getter_AddRefs(db))) || !db) return 0;
  const std::string first = Describe(db);
  // Both readings go through the same open database; a difference means that reading changed
  // something.
  if (Describe(db) != first) abort();
  db->ForceClosed();
  return 0;
}
