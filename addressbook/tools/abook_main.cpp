// Test driver: runs the platform on a profile and works its address books
// through the manager.
//
//   abook --profile DIR list-books
//   abook --profile DIR add-card BOOK-URI FIELD=VALUE...
//   abook --profile DIR cards BOOK-URI
//   abook --profile DIR query URI
//   abook --profile DIR add-list BOOK-URI NAME EMAIL...
//   abook --help
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "nsAbCardText.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIArray.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsMorkModule.h"
#include "nsXPCOMInit.h"

namespace {

const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterAddressBookModule};

const char kUsage[] =
    "usage: abook --profile DIR (list-books | add-card BOOK-URI FIELD=VALUE... | cards BOOK-URI | "
    "query URI | add-list BOOK-URI NAME EMAIL...)\n"
    "       abook --help\n"
    "Output, one line each, fields separated by tabs (\\, tab, CR and LF written as \\\\, \\t, \\r, \\n):\n"
    "  list-books   a book: URI, directory type, name\n"
    "  cards, query a card: RecordKey=KEY, then FIELD=VALUE for each field that is set\n"
    "  add-card     the card as stored, as cards prints it\n"
    "  add-list     the new list's URI\n";

int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

int Fail(const std::string& aMessage) {
  fprintf(stderr, "abook: %s\n", aMessage.c_str());
  return 1;
}

void PrintCard(nsIAbCard* aCard) { printf("%s\n", AbCardText(aCard).c_str()); }

// The directory of a URI that names a configured book, one of its lists
// or a search over one; null otherwise.
nsCOMPtr<nsIAbDirectory> KnownDirectory(nsIAbManager* aManager, const std::string& aURI) {
  nsCOMPtr<nsIAbDirectory> root;
  aManager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
  std::string bookURI = aURI.substr(0, aURI.find('?'));
  size_t list = bookURI.find("/MailList");
  if (list != std::string::npos) bookURI = bookURI.substr(0, list);
  nsCOMPtr<nsIAbDirectory> book;
  if (!root || NS_FAILED(aManager->GetDirectory(nsCString(bookURI.c_str()), getter_AddRefs(book))) || !book)
    return nullptr;
  PRBool known = PR_FALSE;
  if (NS_FAILED(root->HasDirectory(book, &known)) || !known) return nullptr;
  nsCOMPtr<nsIAbDirectory> dir;
  if (NS_FAILED(aManager->GetDirectory(nsCString(aURI.c_str()), getter_AddRefs(dir)))) return nullptr;
  if (list != std::string::npos) {
    PRBool held = PR_FALSE;
    if (NS_FAILED(book->HasDirectory(dir, &held)) || !held) return nullptr;
  }
  return dir;
}

int PrintCards(nsIAbDirectory* aDirectory, const std::string& aURI) {
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (NS_FAILED(aDirectory->GetChildCards(getter_AddRefs(cards))) || !cards)
    return Fail("cannot read " + aURI);
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cards->GetNext(getter_AddRefs(item)))) return Fail("cannot read " + aURI);
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    if (card) PrintCard(card);
  }
  return 0;
}

int Run(const std::vector<std::string>& aArgs) {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (!manager) return Fail("no address-book manager");
  const std::string& command = aArgs[0];
  if (command == "list-books") {
    if (aArgs.size() != 1) return Usage();
    nsCOMPtr<nsISimpleEnumerator> books;
    if (NS_FAILED(manager->GetDirectories(getter_AddRefs(books)))) return Fail("cannot read the books");
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(books->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      books->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIAbDirectory> book = do_QueryInterface(item);
      if (!book) continue;
      nsCString uri;
      book->GetURI(uri);
      int32_t type = 0;
      book->GetDirType(&type);
      nsString name;
      book->GetDirName(name);
      printf("%s\t%d\t%s\n", uri.get(), type, AbCardTextEscape(NS_ConvertUTF16toUTF8(name)).c_str());
    }
    return 0;
  }
  if (command == "cards" || command == "query") {
    if (aArgs.size() != 2) return Usage();
    bool query = command == "query";
    if (query != (aArgs[1].find('?') != std::string::npos)) return Fail("not a " + std::string(query ? "search " : "") + "directory: " + aArgs[1]);
    nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(manager, aArgs[1]);
    if (!dir) return Fail("unknown directory " + aArgs[1]);
    if (query) {
      nsCOMPtr<nsISimpleEnumerator> probe;
      if (NS_FAILED(dir->GetChildCards(getter_AddRefs(probe)))) return Fail("bad query " + aArgs[1]);
    }
    return PrintCards(dir, aArgs[1]);
  }
  if (command == "add-card") {
    if (aArgs.size() < 2) return Usage();
    nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(manager, aArgs[1]);
    if (!dir || aArgs[1].find('?') != std::string::npos) return Fail("unknown directory " + aArgs[1]);
    nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
    for (size_t i = 2; i < aArgs.size(); i++) {
      size_t eq = aArgs[i].find('=');
      if (eq == std::string::npos || eq == 0) return Fail("not FIELD=VALUE: " + aArgs[i]);
      std::string field = aArgs[i].substr(0, eq), value = aArgs[i].substr(eq + 1);
      if (field == "PopularityIndex") {
        char* end = nullptr;
        unsigned long n = strtoul(value.c_str(), &end, 10);
        if (value.empty() || *end || n > 0xffffffffUL) return Fail("not a number: " + aArgs[i]);
        card->SetPopularityIndex(uint32_t(n));
        continue;
      }
      if (NS_FAILED(card->SetCardValue(field.c_str(), NS_ConvertUTF8toUTF16(value.c_str()).get())))
        return Fail("unknown field " + field);
    }
    nsCOMPtr<nsIAbCard> stored;
    if (NS_FAILED(dir->AddCard(card, getter_AddRefs(stored))) || !stored) return Fail("cannot add to " + aArgs[1]);
    PrintCard(stored);
    return 0;
  }
  if (command == "add-list") {
    if (aArgs.size() < 3) return Usage();
    nsCOMPtr<nsIAbDirectory> book = KnownDirectory(manager, aArgs[1]);
    PRBool isList = PR_FALSE;
    if (book) book->GetIsMailList(&isList);
    if (!book || isList || aArgs[1].find('?') != std::string::npos) return Fail("unknown book " + aArgs[1]);
    nsCOMPtr<nsIAbDirectory> list = do_CreateInstance(NS_ABDIRPROPERTY_CONTRACTID);
    list->SetIsMailList(PR_TRUE);
    list->SetDirName(NS_ConvertUTF8toUTF16(aArgs[2].c_str()));
    nsCOMPtr<nsIMutableArray> members;
    list->GetAddressLists(getter_AddRefs(members));
    for (size_t i = 3; i < aArgs.size(); i++) {
      nsCOMPtr<nsIAbCard> member = do_CreateInstance(NS_ABCARDPROPERTY_CONTRACTID);
      member->SetPrimaryEmail(NS_ConvertUTF8toUTF16(aArgs[i].c_str()));
      members->AppendElement(member, PR_FALSE);
    }
    nsCOMPtr<nsIMutableArray> before;
    book->GetAddressLists(getter_AddRefs(before));
    uint32_t count = 0;
    if (before) before->GetLength(&count);
    if (NS_FAILED(book->AddMailList(list))) return Fail("cannot add the list to " + aArgs[1]);
    nsCOMPtr<nsIMutableArray> after;
    book->GetAddressLists(getter_AddRefs(after));
    uint32_t now = 0;
    if (after) after->GetLength(&now);
    nsCOMPtr<nsIAbDirectory> made;
    if (now > count) after->QueryElementAt(now - 1, NS_GET_IID(nsIAbDirectory), getter_AddRefs(made));
    nsCString uri;
    if (made) made->GetURI(uri);
    printf("%s\n", uri.get());
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::error_code ec;
  if (!std::filesystem::is_directory(argv[2], ec)) return Fail(std::string("no profile directory ") + argv[2]);
  std::vector<std::string> args(argv + 3, argv + argc);
  TW_SetProductModules(kModules, sizeof(kModules) / sizeof(kModules[0]));
  nsPlatformInitOptions options;
  options.mProfileDir = std::filesystem::absolute(argv[2], ec).string();
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  if (NS_FAILED(TW_InitPlatform(options))) return Fail("platform start-up failed");
  int result = Run(args);
  fflush(stdout);
  TW_ShutdownPlatform();
  return result;
}
