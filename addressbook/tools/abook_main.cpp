// Test driver: runs the platform on a profile and works its address books
// through the manager.
//
//   abook --profile DIR list-books
//   abook --profile DIR add-card BOOK-URI FIELD=VALUE...
//   abook --profile DIR cards BOOK-URI
//   abook --profile DIR query URI
//   abook --profile DIR add-list BOOK-URI NAME EMAIL...
//   abook --profile DIR vcard-parse [--write] FILE
//   abook --profile DIR vcard-export BOOK-URI
//   abook --profile DIR ldif-import [--home] BOOK-URI FILE
//   abook --profile DIR autocomplete [--comment-column N] STRING...
//   abook --profile DIR collect [--book BOOK-URI] [--create] [--format N] TEXT
//   abook --profile DIR vcard-import BOOK-URI FILE
//   abook --profile DIR addbook URL [BOOK-URI]
//   abook --profile DIR ldif-export BOOK-URI FILE
//   abook --profile DIR view BOOK-URI COLUMN [ascending|descending]
//   abook --profile DIR dir-tree
//   abook --profile DIR add-ldap NAME LDAP-URL [--bind-dn DN] [--max-hits N] [--file FILE]
//   abook --profile DIR ldap-search DIR-URI QUERY
//   abook --profile DIR ldap-autocomplete [--name-format F] [--address-format F] [--comment-format F]
//         [--filter-template T] [--min-length N] DIR-URI STRING...
//   abook --profile DIR ldap-replicate DIR-URI
//   Options before the command: --offline, --password-file F.
//   abook --help
#include <climits>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>
#include "../nsAddrDatabase.h"
#include "../nsDirPrefs.h"
#include "nsAbCardText.h"
#include "nsAddressBookModule.h"
#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIAbView.h"
#include "nsIRDFService.h"
#include "nsITreeColumn.h"
#include "nsITreeView.h"
#include "nsIAbLDIFService.h"
#include "nsIAddrDatabase.h"
#include "nsIAbAddressCollector.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsIDOMWindow.h"
#include "nsIIOService.h"
#include "nsIFilePicker.h"
#include "nsIInputStream.h"
#include "nsIInterfaceRequestor.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIURILoader.h"
#include "nsIWindowWatcher.h"
#include "nsThreadUtils.h"
#include "nsIAutoComplete.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsISupportsArray.h"
#include "nsILocalFile.h"
#include "nsISimpleEnumerator.h"
#include "nsMemory.h"
#include "nsIMsgVCardService.h"
#include "nsMimeCodecModule.h"
#include "nsMorkModule.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"
#include "nsModule.h"
#include "nsXPCOMInit.h"
#include "../nsAbLDAPDirectoryQuery.h"
#include "nsIAbDirectoryQuery.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIAbLDAPCard.h"
#include "nsIAbLDAPDirectory.h"
#include "nsILDAPAutoComplete.h"
#include "nsIAbLDAPReplication.h"
#include "nsIWebProgress.h"
#include "nsILDAPURL.h"
#include "nsIObserverService.h"
#include "nsIPasswordManager.h"
#include "nsLDAPModule.h"
#include "nsWalletModule.h"

namespace {

// main hands this table to TW_SetProductModules before TW_InitPlatform and takes the count with
// sizeof, so a new component module needs an entry here and nothing else.
const TWModuleRegistrar kModules[] = {NS_RegisterMorkModule, NS_RegisterAddressBookModule, NS_RegisterMimeCodecModule,
                                     NS_RegisterWalletModule, NS_RegisterLDAPModule};

// --password-file: the first line, saved for a directory before it binds.
std::string gPassword;
// Kept apart from gPassword because an empty first line still counts as a password: with the flag
// set, SavePasswordFor stores even an empty string, and without it nothing is stored.
bool gHavePassword = false;

// Goes to stdout for --help and to stderr through Usage. The output formats described here are
// what callers parse, so a change to a command's printing or options has to be made here as well.
const char kUsage[] =
    "usage: abook --profile DIR [--offline] [--password-file F] (list-books | add-card BOOK-URI FIELD=VALUE... | cards BOOK-URI | "
    "query URI | add-list BOOK-URI NAME EMAIL... | vcard-parse [--write] FILE | vcard-export BOOK-URI | "
    "ldif-import [--home] BOOK-URI FILE | autocomplete [--comment-column N] STRING... | "
    "collect [--book BOOK-URI] [--create] [--format N] TEXT | vcard-import BOOK-URI FILE | "
    "addbook URL [BOOK-URI] | ldif-export BOOK-URI FILE | view BOOK-URI COLUMN [ascending|descending] | "
    "dir-tree | add-ldap NAME LDAP-URL [--bind-dn DN] [--max-hits N] [--file FILE] | ldap-search DIR-URI QUERY | "
    "ldap-autocomplete [--name-format F] [--address-format F] [--comment-format F] [--filter-template T] "
    "[--min-length N] DIR-URI STRING... | ldap-replicate DIR-URI)\n"
    "       abook --help\n"
    "Output, one line each, fields separated by tabs (\\, tab, CR and LF written as \\\\, \\t, \\r, \\n):\n"
    "  list-books   a book: URI, directory type, name\n"
    "  cards, query a card: RecordKey=KEY, then FIELD=VALUE for each field that is set\n"
    "  add-card     the card as stored, as cards prints it\n"
    "  add-list     the new list's URI\n"
    "  vcard-parse  a node in preorder: depth, name, value type, value (--write: the written text)\n"
    "  vcard-export each card's vCard text, as bytes, nothing between\n"
    "  ldif-import  the book's cards after the import, as cards prints them\n"
    "  autocomplete per lookup: lookup, STRING, status, default item index, item count;\n"
    "               per item: item, value, comment, class name\n"
    "  collect      the collecting book's cards after the collection, as cards prints them\n"
    "  vcard-import the new-card dialog's card once added, as cards prints it\n"
    "  addbook      a text/xml body as it is, or the added card of an add URL, as cards prints it\n"
    "  ldif-export  nothing; the book is written to FILE as LDIF\n"
    "  view         sort, the column the view sorts by; then per row: the column's text, the card as cards\n"
    "               prints it\n"
    "  dir-tree     a directory, each level in the tree's order: depth (1 below the root), URI, name,\n"
    "               IsMailList, IsRemote, IsSecure, IsWriteable, SupportsMailingLists\n"
    "  add-ldap     the new LDAP directory's URI\n"
    "  ldap-search  filter, the filter sent; then per card, sorted: dn=DN, then its fields as cards prints them\n"
    "  ldap-autocomplete  as autocomplete, from the directory's server\n"
    "  ldap-replicate  progress, the cards written, at every tenth; then replicated, the replica's card count,\n"
    "               its file name\n"
    "  add-card     on an LDAP directory: the request's lines, the server's answer, then the card as ldap-search\n"
    "               prints it\n";

// Returns 2 so that a wrong command line can be told from a command that ran and failed, which
// gives 1. The value travels back through Run and becomes the exit status.
int Usage() {
  fputs(kUsage, stderr);
  return 2;
}

// Writes to stderr, which keeps the tab-separated records on stdout free of messages. It returns
// instead of exiting, so the caller's smart pointers are released and a failure inside Run still
// passes through TW_ShutdownPlatform.
int Fail(const std::string& aMessage) {
  fprintf(stderr, "abook: %s\n", aMessage.c_str());
  return 1;
}

void PrintCard(nsIAbCard* aCard) { printf("%s\n", AbCardText(aCard).c_str()); }

// The directory of a URI that names a configured book, one of its lists
// or a search over one; null otherwise.
nsCOMPtr<nsIAbDirectory> KnownDirectory(nsIAbManager* aManager, const std::string& aURI) {
  // The root directory decides what counts as configured. GetDirectory handing back an object for
  // a URI is not taken as proof that such a book exists.
  nsCOMPtr<nsIAbDirectory> root;
  aManager->GetDirectory(nsCString("divo-abdirectory://"), getter_AddRefs(root));
  std::string bookURI = aURI.substr(0, aURI.find('?'));
  size_t list = bookURI.find("/MailList");
  if (list != std::string::npos) bookURI = bookURI.substr(0, list);
  nsCOMPtr<nsIAbDirectory> book;
  if (!root || NS_FAILED(aManager->GetDirectory(nsCString(bookURI.c_str()), getter_AddRefs(book))) || !book)
    return nullptr;
  // The book has to be a child of the root. This is tested on the bare book, since a list or a
  // search is not itself looked for under the root.
  PRBool known = PR_FALSE;
  if (NS_FAILED(root->HasDirectory(book, &known)) || !known) return nullptr;
  nsCOMPtr<nsIAbDirectory> dir;
  // Now the full URI is resolved, list and query part included. This is the directory the caller
  // gets, not the book that was checked above.
  if (NS_FAILED(aManager->GetDirectory(nsCString(aURI.c_str()), getter_AddRefs(dir)))) return nullptr;
  // A list needs a second test: its book may be configured and yet hold no such list. In that case
  // the result is null, as for an unknown book.
  if (list != std::string::npos) {
    PRBool held = PR_FALSE;
    if (NS_FAILED(book->HasDirectory(dir, &held)) || !held) return nullptr;
  }
  return dir;
}

// Shared by the commands that show a whole book. Cards are printed while the enumeration runs, so
// an error halfway leaves the earlier cards on stdout and returns 1. Items that are not cards are
// passed over.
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

// Prints exactly one line per node. A value type without a case here gets an empty value but still
// has its line, so the shape of the tree can be read from the depths.
void PrintVCardNode(nsIMsgVCardService* aService, VObject* aNode, int aDepth) {
  std::string value;
  switch (aNode->valType) {
    case VCVT_STRINGZ:
      value = aNode->val.strs ? aNode->val.strs : "";
      break;
    // The service returns a new[] array that belongs to the caller, hence delete[] and not free.
    // It is copied into value first, and a null result reads as empty.
    case VCVT_USTRINGZ: {
      char* s = aService->GetVObjectStringValue(aNode);
      value = s ? s : "";
      delete[] s;
      break;
    }
    case VCVT_UINT:
      value = std::to_string(aNode->val.i);
      break;
    case VCVT_ULONG:
      value = std::to_string(aNode->val.l);
      break;
    // Raw data carries no length of its own; the count sits in the node's "datasize" property. If
    // that property is absent or has another type, n is 0, the data pointer is not read and the
    // value stays empty.
    case VCVT_RAW: {
      VObject* size = aService->FindPropertyOf(aNode, "datasize");
      uint32_t n = size && size->valType == VCVT_ULONG ? size->val.l : 0;
      const unsigned char* b = static_cast<const unsigned char*>(aNode->val.any);
      // Room for two hex digits and the terminating zero. The bytes 0x0a 0xff come out as "0aff";
      // reading them as unsigned char matters, because a negative char would be widened and no
      // longer fit two digits.
      char hex[3];
      for (uint32_t i = 0; i < n; i++) {
        snprintf(hex, sizeof hex, "%02x", b[i]);
        value += hex;
      }
      break;
    }
    default:
      break;
  }
  const char* name = aService->GetVObjectName(aNode);
  // Name and value are escaped so that a tab or line break inside them cannot split the record: a
  // line has four fields whatever the vCard holds.
  std::string line = std::to_string(aDepth) + "\t" + AbCardTextEscape(name ? name : "") + "\t" + std::to_string(aNode->valType) +
                     "\t" + AbCardTextEscape(value) + "\n";
  fwrite(line.data(), 1, line.size(), stdout);
}

// Preorder with a stack of its own: groups can nest as deep as a name has
// dots.
void PrintVCardTree(nsIMsgVCardService* aService, VObject* aRoot) {
  // Each entry pairs a node with its depth, and the root enters at depth 0. The heap-held stack
  // takes the place of recursion, so deep nesting costs memory here and not call stack.
  std::vector<std::pair<VObject*, int>> pending{{aRoot, 0}};
  while (!pending.empty()) {
    // The pair is copied out before pop_back, so node and depth remain valid while children are
    // pushed and the vector may reallocate.
    auto [node, depth] = pending.back();
    pending.pop_back();
    PrintVCardNode(aService, node, depth);
    // The iterator runs forward only, so the children are gathered first and then pushed in
    // reverse. With children A and B the stack receives B, then A; A is popped next and its whole
    // subtree is printed before B.
    std::vector<VObject*> children;
    VObjectIterator it;
    aService->InitPropertyIterator(&it, node);
    while (aService->MoreProperties(&it)) children.push_back(aService->NextProperty(&it));
    for (auto c = children.rbegin(); c != children.rend(); ++c) pending.push_back({*c, depth + 1});
  }
}

// aArgs[0] is the command name, so the plain form has two entries and the --write form three.
// Three entries without --write in the middle fail the count check and give the usage text.
int VCardParse(const std::vector<std::string>& aArgs) {
  bool write = aArgs.size() == 3 && aArgs[1] == "--write";
  if (aArgs.size() != (write ? 3u : 2u)) return Usage();
  const std::string& path = aArgs.back();
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return Fail("cannot read " + path);
  // The file is opened in binary mode and appended by length, so CRLF line ends and zero bytes
  // reach the parser unchanged. An empty file gives an empty text, and the parser decides what
  // that means.
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  fclose(f);
  nsCOMPtr<nsIMsgVCardService> service = do_GetService(NS_MSGVCARDSERVICE_CONTRACTID);
  if (!service) return Fail("no vCard service");
  // The result is the head of a chain of objects that is walked with NextVObjectInList. The head
  // must stay alive until the last object is written or printed; both branches below then pass it
  // to FreeVObject.
  VObject* list = service->ParseVCard(text.data(), text.size());
  if (!list) return Fail(path + " does not parse");
  if (write) {
    size_t len = 0;
    // With no buffer given, the service allocates one and reports its size in len; the caller
    // releases it with free. The null check waits until the list is freed, so the failing path
    // releases it too.
    char* out = service->WriteVObjects(nullptr, &len, list, false);
    if (out) fwrite(out, 1, len, stdout);
    free(out);
    service->FreeVObject(list);
    if (!out) return Fail("cannot write the objects");
    return 0;
  }
  for (VObject* o = list; o; o = service->NextVObjectInList(o)) PrintVCardTree(service, o);
  service->FreeVObject(list);
  return 0;
}

// Writes the vCards back to back. Any error ends the export with 1, and the cards written before
// it remain on stdout.
int VCardExport(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 2) return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[1]);
  if (!dir) return Fail("unknown directory " + aArgs[1]);
  nsCOMPtr<nsISimpleEnumerator> cards;
  if (NS_FAILED(dir->GetChildCards(getter_AddRefs(cards))) || !cards) return Fail("cannot read " + aArgs[1]);
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cards->GetNext(getter_AddRefs(item)))) return Fail("cannot read " + aArgs[1]);
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    PRBool isList = PR_FALSE;
    // A mailing list also shows up among a book's child cards and has no vCard of its own here, so
    // it is skipped. isList starts as false for each card, so a getter that sets nothing leaves
    // the card in the export.
    if (!card || (card->GetIsMailList(&isList), isList)) continue;
    // The card yields its vCard in URL-escaped form, in memory the caller owns. It is unescaped
    // into text, and the buffer is released before rv is examined, so the error return does not
    // leak it.
    char* escaped = nullptr;
    if (NS_FAILED(card->ConvertToEscapedVCard(&escaped))) return Fail("cannot convert a card");
    nsCString text;
    nsresult rv = MsgUnescapeString(nsDependentCString(escaped), 0, text);
    NS_Free(escaped);
    if (NS_FAILED(rv)) return Fail("cannot unescape a card");
    // Written by length with no separator added, which keeps the output byte for byte what the
    // unescaping produced.
    fwrite(text.get(), 1, text.Length(), stdout);
  }
  return 0;
}

int LDIFImport(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  bool home = aArgs.size() == 4 && aArgs[1] == "--home";
  if (aArgs.size() != (home ? 4u : 3u)) return Usage();
  // The URI and the path are the last two arguments in both forms, so counting from the end makes
  // the optional --home irrelevant from here on.
  const std::string& uri = aArgs[aArgs.size() - 2];
  const std::string& path = aArgs.back();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, uri);
  nsCOMPtr<nsIAbMDBDirectory> mdb = do_QueryInterface(dir);
  nsCOMPtr<nsIAddrDatabase> db;
  // The import writes into an address database, so the directory has to offer nsIAbMDBDirectory.
  // An unknown URI gives a null dir, whose query for the interface is null as well, and it ends in
  // the same message. A search URI is refused because it is a view of a book, not a place to store
  // cards.
  if (!mdb || uri.find('?') != std::string::npos || NS_FAILED(mdb->GetDatabase(getter_AddRefs(db))) || !db)
    return Fail("unknown book " + uri);
  nsCOMPtr<nsIAbLDIFService> ldif = do_GetService(NS_ABLDIFSERVICE_CONTRACTID);
  if (!ldif) return Fail("no LDIF service");
  nsCOMPtr<nsILocalFile> file;
  std::error_code ec;
  // A native local file is created from a full path, so a path relative to the working directory
  // is made absolute first.
  std::string absolute = std::filesystem::absolute(path, ec).string();
  if (NS_FAILED(NS_NewNativeLocalFile(nsCString(absolute.c_str()), PR_TRUE, getter_AddRefs(file))))
    return Fail("cannot read " + path);
  // The file is probed before the import, so one that is not LDIF is turned away before the
  // database is touched.
  PRBool isLDIF = PR_FALSE;
  if (NS_FAILED(ldif->IsLDIFFile(file, &isLDIF))) return Fail("cannot read " + path);
  if (!isLDIF) return Fail(path + " is not an LDIF file");
  if (NS_FAILED(ldif->ImportLDIFFile(db, file, home, nullptr))) return Fail("cannot import " + path);
  // Prints the whole book, including cards that were there before the import.
  return PrintCards(dir, uri);
}

// Keeps the answer of one lookup for the caller to read afterwards. AutoComplete expects the
// answer before OnStartLookup returns, while LDAPAutoComplete runs the event loop until mCalls
// leaves 0. The destructor is private because the object is reference counted, so hold it in an
// nsRefPtr and not on the stack.
class RecordingListener final : public nsIAutoCompleteListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStatus(const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnAutoComplete(nsIAutoCompleteResults* aResults, int32_t aStatus) override {
    // The strong reference keeps the results alive after the callback, so they can be printed and
    // handed to the next lookup.
    mResults = aResults;
    mStatus = aStatus;
    mCalls++;
    return NS_OK;
  }
  nsCOMPtr<nsIAutoCompleteResults> mResults;
  int32_t mStatus = 0;
  int mCalls = 0;

 private:
  ~RecordingListener() = default;
};
NS_IMPL_ISUPPORTS(RecordingListener, nsIAutoCompleteListener)

// A lookup line, then its items.
void PrintLookup(const std::string& aText, int32_t aStatus, nsIAutoCompleteResults* aResults) {
  // Without results the line still appears, with index -1 and count 0. The count also stays 0 when
  // there is no item array, and so the loop below does not touch a null pointer.
  nsCOMPtr<nsISupportsArray> items;
  int32_t index = -1;
  uint32_t count = 0;
  if (aResults) {
    aResults->GetDefaultItemIndex(&index);
    aResults->GetItems(getter_AddRefs(items));
    if (items) items->Count(&count);
  }
  printf("lookup\t%s\t%d\t%d\t%u\n", AbCardTextEscape(aText).c_str(), aStatus, index, count);
  for (uint32_t j = 0; j < count; j++) {
    nsCOMPtr<nsIAutoCompleteItem> item;
    items->QueryElementAt(j, NS_GET_IID(nsIAutoCompleteItem), getter_AddRefs(item));
    if (!item) continue;
    nsString value;
    item->GetValue(value);
    // GetComment and GetClassName allocate their strings for the caller, hence the two NS_Free
    // calls after printing. A null from either is printed as an empty field.
    PRUnichar* comment = nullptr;
    item->GetComment(&comment);
    char* className = nullptr;
    item->GetClassName(&className);
    printf("item\t%s\t%s\t%s\n", AbCardTextEscape(NS_ConvertUTF16toUTF8(value)).c_str(),
           AbCardTextEscape(comment ? std::string(NS_ConvertUTF16toUTF8(nsString(comment))) : std::string()).c_str(),
           AbCardTextEscape(className ? className : "").c_str());
    NS_Free(comment);
    NS_Free(className);
  }
}

// Looks up each STRING in order within one session. The optional comment column is a preference
// and is set before the session is created.
int AutoComplete(const std::vector<std::string>& aArgs) {
  size_t first = 1;
  if (aArgs.size() > 1 && aArgs[1] == "--comment-column") {
    if (aArgs.size() < 3) return Usage();
    char* end = nullptr;
    // The text has to be a number to its last character: "12x" leaves end at the x and is refused.
    // The empty string needs its own test because strtol leaves end at the terminator there. The
    // range is checked while n is still a long, before it is narrowed to 32 bits.
    long n = strtol(aArgs[2].c_str(), &end, 10);
    if (aArgs[2].empty() || *end || n < INT32_MIN || n > INT32_MAX) return Fail("not a number: " + aArgs[2]);
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    if (!prefs || NS_FAILED(prefs->SetIntPref("mail.autoComplete.commentColumn", int32_t(n))))
      return Fail("cannot set mail.autoComplete.commentColumn");
    first = 3;
  }
  if (aArgs.size() <= first) return Usage();
  nsCOMPtr<nsIAutoCompleteSession> session = do_CreateInstance("@zoduvid.ezu/autocompleteSession;1?type=addrbook");
  if (!session) return Fail("no address-book autocomplete session");
  // Each lookup receives the results of the one before, as when a user goes on typing. The order
  // of the strings can therefore matter: for "a" then "al", the second lookup is given what "a"
  // found.
  nsCOMPtr<nsIAutoCompleteResults> previous;
  for (size_t i = first; i < aArgs.size(); i++) {
    nsRefPtr<RecordingListener> listener = new RecordingListener();
    nsString text = NS_ConvertUTF8toUTF16(aArgs[i].c_str());
    // No event loop runs here, so the session must call the listener exactly once before
    // OnStartLookup returns. No call, or a second one, counts as a failed lookup.
    if (NS_FAILED(session->OnStartLookup(text.get(), previous, listener)) || listener->mCalls != 1)
      return Fail("lookup failed: " + aArgs[i]);
    PrintLookup(aArgs[i], listener->mStatus, listener->mResults);
    previous = listener->mResults;
  }
  return 0;
}

// Options are accepted only before TEXT; a further word after it gives the usage text. An option
// that needs a value but stands last is itself taken as TEXT, because the test for a following
// argument fails.
int Collect(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  std::string book, text;
  // haveBook and haveText record that an argument was given, so an empty string is still honoured
  // as a value and not mistaken for a missing one.
  bool create = false, haveText = false, haveBook = false;
  uint32_t format = 0;
  for (size_t i = 1; i < aArgs.size(); i++) {
    if (aArgs[i] == "--book" && i + 1 < aArgs.size() && !haveText) {
      book = aArgs[++i];
      haveBook = true;
    } else if (aArgs[i] == "--create" && !haveText) {
      create = true;
    } else if (aArgs[i] == "--format" && i + 1 < aArgs.size() && !haveText) {
      const std::string& n = aArgs[++i];
      char* end = nullptr;
      unsigned long v = strtoul(n.c_str(), &end, 10);
      // The comparison is made before the cast to 32 bits: 4294967295 is accepted, while
      // 4294967296 is refused instead of wrapping to 0.
      if (n.empty() || *end || v > 0xffffffffUL) return Fail("not a number: " + n);
      format = uint32_t(v);
    } else if (!haveText) {
      text = aArgs[i];
      haveText = true;
    } else {
      return Usage();
    }
  }
  if (!haveText) return Usage();
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (!prefs) return Fail("no preferences");
  // The preference is written before the collector is fetched and is not put back afterwards.
  // Without --book the value already in the profile applies.
  if (haveBook && NS_FAILED(prefs->SetCharPref("mail.collect_addressbook", book.c_str())))
    return Fail("cannot set mail.collect_addressbook");
  nsCOMPtr<nsIAbAddressCollector> collector = do_GetService(NS_ABADDRESSCOLLECTER_CONTRACTID);
  if (!collector) return Fail("no address collector");
  if (NS_FAILED(collector->CollectAddress(text.c_str(), create, format))) return Fail("cannot collect " + text);
  char* uri = nullptr;
  // The preference is read again after the collection to find the book to print. If it is unset or
  // empty, this default book is used. The string from GetCharPref is owned here and is freed once
  // copied.
  std::string collecting = "divo-abmdbdirectory://abook.mab";
  if (NS_SUCCEEDED(prefs->GetCharPref("mail.collect_addressbook", &uri)) && uri && *uri) collecting = uri;
  NS_Free(uri);
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, collecting);
  if (!dir) return Fail("unknown directory " + collecting);
  return PrintCards(dir, collecting);
}

// The window the loaded content belongs to; it offers nothing.
class WindowContext final : public nsIInterfaceRequestor {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetInterface(const nsIID&, void** aResult) override {
    *aResult = nullptr;
    // The out pointer is cleared before the error is returned, so a caller that looks at the
    // result and not at the code finds null.
    return NS_ERROR_NO_INTERFACE;
  }

 private:
  ~WindowContext() = default;
};
NS_IMPL_ISUPPORTS(WindowContext, nsIInterfaceRequestor)

const char kNewCardDialog[] = "chrome://messenger/content/addressbook/abNewCardDialog.xul";

// The card of the first new-card dialog the headless window watcher opened.
nsCOMPtr<nsIAbCard> DialogCard() {
  // Follows the chain from window to opening arguments to interface pointer to card. A link that
  // is missing gives null, the query on null gives null again, and the search moves on to the next
  // window. A null result means no such dialog yet, which lets WaitForDialogCard call this
  // repeatedly.
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsISimpleEnumerator> windows;
  if (!watcher || NS_FAILED(watcher->GetWindowEnumerator(getter_AddRefs(windows))) || !windows) return nullptr;
  PRBool more = PR_FALSE;
  while (NS_SUCCEEDED(windows->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    windows->GetNext(getter_AddRefs(item));
    nsCOMPtr<nsIDOMWindow> window = do_QueryInterface(item);
    nsCString url;
    // The address must match in full. Other windows the platform has opened are passed over.
    if (!window || NS_FAILED(window->GetURL(url)) || !url.Equals(kNewCardDialog)) continue;
    nsCOMPtr<nsISupports> args;
    window->GetArguments(getter_AddRefs(args));
    nsCOMPtr<nsISupportsInterfacePointer> wrapper = do_QueryInterface(args);
    nsCOMPtr<nsISupports> data;
    if (wrapper) wrapper->GetData(getter_AddRefs(data));
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(data);
    if (card) return card;
  }
  return nullptr;
}

// Runs the event loop until a new-card dialog is open or nothing is left
// to do for a while.
nsCOMPtr<nsIAbCard> WaitForDialogCard() {
  // Two limits apply: 200000 turns in total, and 50 turns in a row without an event. An idle turn
  // sleeps 2 ms, so about 100 ms of quiet ends the wait. Any event handled sets idle back to 0, so
  // slow work that keeps posting events is not cut off by the idle limit.
  int idle = 0;
  for (int turns = 0; turns < 200000 && idle < 50; turns++) {
    if (nsCOMPtr<nsIAbCard> card = DialogCard()) return card;
    if (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
      idle = 0;
    } else {
      idle++;
      usleep(2000);
    }
  }
  // In the loop the check comes before the event, so the event handled on the final turn may have
  // opened the dialog. This last look catches it.
  return DialogCard();
}

// Completes what VCardImport and Addbook start. Nobody can confirm the headless dialog, so its
// card is taken from the window arguments and added to the book directly; the card printed is the
// one AddCard returned, not the one from the dialog.
int AddDialogCard(nsIAbManager* aManager, const std::string& aBook) {
  nsCOMPtr<nsIAbCard> card = WaitForDialogCard();
  if (!card) return Fail("no new-card dialog opened");
  // VCardImport has checked its book already, but Addbook passes its URI on unchecked, so the test
  // is needed here.
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aBook);
  if (!dir || aBook.find('?') != std::string::npos) return Fail("unknown directory " + aBook);
  nsCOMPtr<nsIAbCard> stored;
  if (NS_FAILED(dir->AddCard(card, getter_AddRefs(stored))) || !stored) return Fail("cannot add to " + aBook);
  PrintCard(stored);
  return 0;
}

int VCardImport(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 3) return Usage();
  const std::string& book = aArgs[1];
  // Checked before anything is opened, so a mistyped book URI fails at once and not after the wait
  // for a dialog.
  if (!KnownDirectory(aManager, book)) return Fail("unknown directory " + book);
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsILocalFile> file;
  std::error_code ec;
  std::string absolute = std::filesystem::absolute(aArgs[2], ec).string();
  nsCOMPtr<nsIURI> uri;
  nsCOMPtr<nsIChannel> channel;
  // Each step uses what the previous one produced: path to file, file to URI, URI to channel. The
  // short-circuit stops at the first failure, so a null io or file is not used further on.
  if (!io || NS_FAILED(NS_NewNativeLocalFile(nsCString(absolute.c_str()), PR_TRUE, getter_AddRefs(file))) ||
      NS_FAILED(io->NewFileURI(file, getter_AddRefs(uri))) ||
      NS_FAILED(io->NewChannelFromURI(uri, getter_AddRefs(channel))))
    return Fail("cannot open " + aArgs[2]);
  // The type is set outright, so the channel reports text/x-vcard whatever the file is called.
  channel->SetContentType(nsCString("text/x-vcard"));
  nsCOMPtr<nsIContentHandler> handler;
  if (NS_FAILED(NS_GetContentHandler(nsCString("text/x-vcard"), getter_AddRefs(handler))))
    return Fail("no handler for text/x-vcard");
  nsCOMPtr<nsIInterfaceRequestor> context = new WindowContext();
  if (NS_FAILED(handler->HandleContent("text/x-vcard", context, channel))) return Fail("cannot open " + aArgs[2]);
  // HandleContent may return before the dialog exists. AddDialogCard runs the event loop until it
  // appears, so the channel and the context stay in scope until then.
  return AddDialogCard(aManager, book);
}

// The channel's content type decides the path: an add URL goes through its content handler to a
// dialog card, and a text/xml body is copied to stdout. The book argument matters for the first
// path only.
int Addbook(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 2 && aArgs.size() != 3) return Usage();
  std::string book = aArgs.size() == 3 ? aArgs[2] : "divo-abmdbdirectory://abook.mab";
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  nsCOMPtr<nsIChannel> channel;
  if (!io || NS_FAILED(io->NewChannel(nsCString(aArgs[1].c_str()), nullptr, nullptr, getter_AddRefs(channel))) ||
      !channel)
    return Fail("cannot open " + aArgs[1]);
  nsCString type;
  // Asked before the channel is opened. Any type other than the two handled here is refused
  // without reading the body.
  channel->GetContentType(type);
  if (type.Equals("application/x-addvcard")) {
    nsCOMPtr<nsIContentHandler> handler;
    if (NS_FAILED(NS_GetContentHandler(type, getter_AddRefs(handler))))
      return Fail("no handler for application/x-addvcard");
    nsCOMPtr<nsIInterfaceRequestor> context = new WindowContext();
    if (NS_FAILED(handler->HandleContent(type.get(), context, channel))) return Fail("cannot add " + aArgs[1]);
    return AddDialogCard(aManager, book);
  }
  if (!type.Equals("text/xml")) return Fail("unexpected content type " + std::string(type.get()));
  nsCOMPtr<nsIInputStream> body;
  if (NS_FAILED(channel->Open(getter_AddRefs(body))) || !body) return Fail("cannot read " + aArgs[1]);
  char buf[65536];
  // A read that succeeds with 0 bytes marks the end of the stream. The bytes are copied as they
  // are, without escaping or an added line end.
  uint32_t n = 0;
  while (NS_SUCCEEDED(body->Read(buf, sizeof buf, &n)) && n > 0) fwrite(buf, 1, n, stdout);
  return 0;
}

// The save dialog of the export: it answers the file given on the command
// line with the LDIF filter.
std::string gPickedFile;

// Takes the place of the file dialog. LDIFExport registers it under the file picker's contract ID,
// so code that creates a picker through the component manager gets this one. The factory
// constructor takes no arguments, which is why the chosen path comes from the global gPickedFile.
class AnsweringPicker final : public nsIFilePicker {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Init(nsIDOMWindow*, const nsAString&, int16_t) override { return NS_OK; }
  NS_IMETHOD AppendFilters(int32_t) override { return NS_OK; }
  NS_IMETHOD AppendFilter(const nsAString&, const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetDefaultString(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetDefaultString(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetDefaultExtension(nsAString&) override { return NS_OK; }
  NS_IMETHOD SetDefaultExtension(const nsAString&) override { return NS_OK; }
  NS_IMETHOD GetFilterIndex(int32_t* aIndex) override {
    *aIndex = 0;
    return NS_OK;
  }
  NS_IMETHOD SetFilterIndex(int32_t) override { return NS_OK; }
  NS_IMETHOD GetDisplayDirectory(nsILocalFile**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD SetDisplayDirectory(nsILocalFile*) override { return NS_OK; }
  // Builds a new file object on each call, and the caller receives the reference. gPickedFile has
  // to hold an absolute path by then.
  NS_IMETHOD GetFile(nsILocalFile** aFile) override {
    return NS_NewNativeLocalFile(nsCString(gPickedFile.c_str()), PR_TRUE, aFile);
  }
  NS_IMETHOD GetFiles(nsISimpleEnumerator**) override { return NS_ERROR_NOT_IMPLEMENTED; }
  // Answers as a user would who accepts the overwrite prompt: returnReplace if the file is already
  // there, returnOK if it is new.
  NS_IMETHOD Show(int16_t* aReturn) override {
    std::error_code ec;
    *aReturn = std::filesystem::exists(gPickedFile, ec) ? nsIFilePicker::returnReplace : nsIFilePicker::returnOK;
    return NS_OK;
  }

 private:
  ~AnsweringPicker() = default;
};
NS_IMPL_ISUPPORTS(AnsweringPicker, nsIFilePicker)
NS_GENERIC_FACTORY_CONSTRUCTOR(AnsweringPicker)
const nsModuleComponentInfo kPickerComponents[] = {
    {"answering file picker",
     {0x3e61f0a4, 0x7b2d, 0x4c15, {0x9a, 0x0e, 0x58, 0x21, 0xc7, 0x44, 0x6d, 0x90}},
     NS_FILEPICKER_CONTRACTID, AnsweringPickerConstructor, nullptr, nullptr}};
// The 1 is the number of entries in kPickerComponents and has to grow with that table.
const nsModuleInfo kPickerModule = {"answering file picker", kPickerComponents, 1, nullptr};

// The order is fixed: the path is stored, the picker registered and the window opened before the
// export starts, since the export asks for its file through the picker and uses that window.
int LDIFExport(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 3) return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[1]);
  if (!dir) return Fail("unknown directory " + aArgs[1]);
  std::error_code ec;
  gPickedFile = std::filesystem::absolute(aArgs[2], ec).string();
  // Registered here and not in kModules, so the other commands run without this picker.
  if (NS_FAILED(NS_RegisterStaticModule(kPickerModule))) return Fail("no file picker");
  // The export asks from the address-book window, as the client does.
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
  nsCOMPtr<nsIDOMWindow> window;
  if (!watcher || NS_FAILED(watcher->OpenWindow(nullptr, "chrome://messenger/content/addressbook/addressbook.xul",
                                                "_blank", "chrome,dialog=no,all", nullptr, getter_AddRefs(window))) ||
      !window)
    return Fail("no address-book window");
  if (NS_FAILED(aManager->ExportAddressBook(window, dir))) return Fail("cannot export to " + aArgs[2]);
  return 0;
}

// Shows a book through the same view object a tree widget would use: attach, read the rows in view
// order, detach. The direction is checked by hand, so a misspelt one gives the usage text and does
// not reach the view.
int View(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 3 && aArgs.size() != 4) return Usage();
  if (aArgs.size() == 4 && aArgs[3] != "ascending" && aArgs[3] != "descending") return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[1]);
  if (!dir) return Fail("unknown directory " + aArgs[1]);
  nsCOMPtr<nsIAbView> view = do_CreateInstance(NS_ABVIEW_CONTRACTID);
  nsCOMPtr<nsITreeView> tree = do_QueryInterface(view);
  if (!tree) return Fail("no address-book view");
  NS_ConvertUTF8toUTF16 column(aArgs[2].c_str());
  NS_ConvertUTF8toUTF16 direction(aArgs.size() == 4 ? aArgs[3].c_str() : "ascending");
  nsString used;
  // The view reports in used the column it really sorts by, which need not be the one asked for.
  // The sort line and the cell text below both rely on used and not on column.
  nsresult rv = view->Attach(dir, nullptr, column.get(), direction.get(), used);
  if (NS_FAILED(rv)) {
    // Detach is called even when Attach failed, so that whatever the view took up before the error
    // is let go.
    view->Detach();
    return Fail("cannot show " + aArgs[1]);
  }
  printf("sort\t%s\n", AbCardTextEscape(NS_ConvertUTF16toUTF8(used)).c_str());
  nsCOMPtr<nsITreeColumn> col = NS_NewTreeColumn(used, 0);
  int32_t rows = 0;
  tree->GetRowCount(&rows);
  int result = 0;
  // The first unreadable row sets result, which ends the loop. The code does not return from
  // inside it, so Detach below is reached in either case.
  for (int32_t row = 0; row < rows && !result; row++) {
    nsCOMPtr<nsIAbCard> card;
    nsString text;
    if (NS_FAILED(view->GetCardAt(row, getter_AddRefs(card))) || !card || NS_FAILED(tree->GetCellText(row, col, text)))
      result = Fail("cannot read row " + std::to_string(row));
    else
      printf("%s\t%s\n", AbCardTextEscape(NS_ConvertUTF16toUTF8(text)).c_str(), AbCardText(card).c_str());
  }
  view->Detach();
  return result;
}

// The book tree as the address-book window's template walks it.
int DirTree(const std::vector<std::string>& aArgs) {
  // Reads the tree through the RDF datasource and not the manager, so it shows the names, flags
  // and sort keys the datasource publishes. The three lambdas below borrow rdf and ds and must not
  // outlive this function.
  if (aArgs.size() != 1) return Usage();
  nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID);
  nsCOMPtr<nsIRDFDataSource> ds;
  if (!rdf || NS_FAILED(rdf->GetDataSource("rdf:addressdirectory", getter_AddRefs(ds))) || !ds)
    return Fail("no address-book datasource");
  // Appends the short name to the common prefix: "child" becomes "/NC-rdf#child".
  auto property = [&](const char* aName) {
    nsCOMPtr<nsIRDFResource> r;
    rdf->GetResource(nsCString("/NC-rdf#") + aName, getter_AddRefs(r));
    return r;
  };
  // Returns an escaped field, empty if the target is missing or is not a literal. GetValueConst
  // lends a pointer into the literal, so the text is copied while literal is still in scope.
  auto text = [&](nsIRDFResource* aSource, const char* aName) -> std::string {
    nsCOMPtr<nsIRDFNode> node;
    ds->GetTarget(aSource, property(aName), PR_TRUE, getter_AddRefs(node));
    nsCOMPtr<nsIRDFLiteral> literal = do_QueryInterface(node);
    const PRUnichar* value = nullptr;
    if (literal) literal->GetValueConst(&value);
    return AbCardTextEscape(NS_ConvertUTF16toUTF8(value ? value : u""));
  };
  // The key is binary and may contain zero bytes, so the string is built from pointer and length.
  // It is meant for comparing, not for printing. A directory without a key gets the empty string
  // and sorts ahead of the others.
  auto sortKey = [&](nsIRDFResource* aSource) -> std::string {
    nsCOMPtr<nsIRDFNode> node;
    ds->GetTarget(aSource, property("DirTreeNameSort"), PR_TRUE, getter_AddRefs(node));
    nsCOMPtr<nsIRDFBlob> blob = do_QueryInterface(node);
    const uint8_t* bytes = nullptr;
    int32_t length = 0;
    if (blob && NS_SUCCEEDED(blob->GetValue(&bytes)) && NS_SUCCEEDED(blob->GetLength(&length)) && bytes)
      return std::string(reinterpret_cast<const char*>(bytes), size_t(length));
    return std::string();
  };
  nsCOMPtr<nsIRDFResource> root;
  if (NS_FAILED(rdf->GetResource(nsCString("divo-abdirectory://"), getter_AddRefs(root)))) return Fail("no root");
  // Depth first with a stack of our own; each level sorted by its keys.
  std::vector<std::pair<nsCOMPtr<nsIRDFResource>, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.back();
    pending.pop_back();
    // The root enters at depth 0 and only supplies the children to start from; the first printed
    // level has depth 1.
    if (depth > 0) {
      std::string line = std::to_string(depth) + "\t" + text(node, "DirUri") + "\t" + text(node, "DirName");
      for (const char* flag : {"IsMailList", "IsRemote", "IsSecure", "IsWriteable", "SupportsMailingLists"})
        line += "\t" + text(node, flag);
      printf("%s\n", line.c_str());
    }
    nsCOMPtr<nsISimpleEnumerator> children;
    if (NS_FAILED(ds->GetTargets(node, property("child"), PR_TRUE, getter_AddRefs(children))) || !children)
      return Fail("cannot read the children of " + text(node, "DirUri"));
    std::vector<std::pair<std::string, nsCOMPtr<nsIRDFResource>>> level;
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(children->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      children->GetNext(getter_AddRefs(item));
      nsCOMPtr<nsIRDFResource> child = do_QueryInterface(item);
      if (child) level.push_back({sortKey(child), child});
    }
    // Stable, so directories with equal keys keep the order in which the datasource listed them.
    std::stable_sort(level.begin(), level.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // Pushed from last to first because the stack reverses them. Keys a, b, c go on as c, b, a, so
    // a is popped first and its subtree is printed before b.
    for (auto it = level.rbegin(); it != level.rend(); ++it) pending.push_back({it->second, depth + 1});
  }
  return 0;
}

// The connections' threads hand their last references back to the main
// thread and are joined there: let them, before the platform goes down.
// Done when every connection thread is joined, or after five seconds.
void DrainLDAP() {
  // Polls without blocking and sleeps 1 ms only when no event was waiting, so a busy queue is
  // worked off at full speed. Callers drop their query or session first, since a reference still
  // held could keep a connection thread running.
  for (int slice = 0; slice < 5000 && NS_LDAPConnectionThreads() > 0; slice++) {
    if (!NS_ProcessNextEvent(nullptr, PR_FALSE)) usleep(1000);
  }
  // The last thread to finish may have left events behind; they are handled here while the
  // platform is still up.
  while (NS_ProcessNextEvent(nullptr, PR_FALSE)) {
  }
}

// "dn=DN" and the card's fields as cards prints them, without RecordKey.
std::string LDAPCardText(nsIAbCard* aCard) {
  // AbCardText puts RecordKey first, so everything before the first tab is dropped. "RecordKey=5",
  // tab, "DisplayName=Ann" becomes "dn=", the DN, tab, "DisplayName=Ann". Without a tab there are
  // no further fields and the DN stands alone. A card that is not an LDAP card prints an empty DN.
  nsCString dn;
  nsCOMPtr<nsIAbLDAPCard> ldapCard = do_QueryInterface(aCard);
  if (ldapCard) ldapCard->GetDn(dn);
  std::string text = AbCardText(aCard);
  size_t tab = text.find('\t');
  return "dn=" + AbCardTextEscape(dn) + (tab == std::string::npos ? "" : text.substr(tab));
}

// Does nothing and reports success when no --password-file was given. Otherwise the password is
// stored under the directory's URL as host and its bind DN as user. Callers run this before they
// start the request, because the password has to be in the manager by the time the bind needs it.
nsresult SavePasswordFor(nsIAbLDAPDirectory* aDirectory) {
  if (!gHavePassword) return NS_OK;
  nsCOMPtr<nsILDAPURL> url;
  nsresult rv = aDirectory->GetLdapURL(getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCString spec, bindDn;
  url->GetSpec(spec);
  aDirectory->GetAuthDn(bindDn);
  nsCOMPtr<nsIPasswordManager> pm = do_GetService(NS_PASSWORDMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return pm->AddUser(spec, NS_ConvertUTF8toUTF16(bindDn), NS_ConvertUTF8toUTF16(gPassword.c_str()));
}

// Accepts 0 to 2147483647 with nothing after the digits. On false, *aValue is left as it was, so a
// caller's default survives.
bool ParseCount(const std::string& aText, int32_t* aValue) {
  char* end = nullptr;
  long n = strtol(aText.c_str(), &end, 10);
  if (aText.empty() || *end || n < 0 || n > INT32_MAX) return false;
  *aValue = int32_t(n);
  return true;
}

int AddLDAP(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  // The command, name and URL make three entries, and each option adds two, so a valid count is
  // odd. "add-ldap N URL --bind-dn" has four entries and is refused, and the loop below can rely
  // on each option having a value.
  if (aArgs.size() < 3 || aArgs.size() % 2 == 0) return Usage();
  std::string bindDn, file;
  // -1 stands for not given. ParseCount yields no negative number, so an explicit 0 is still
  // applied.
  int32_t maxHits = -1;
  for (size_t i = 3; i + 1 < aArgs.size(); i += 2) {
    if (aArgs[i] == "--bind-dn") bindDn = aArgs[i + 1];
    else if (aArgs[i] == "--file") file = aArgs[i + 1];
    else if (aArgs[i] == "--max-hits") {
      if (!ParseCount(aArgs[i + 1], &maxHits)) return Fail("not a number: " + aArgs[i + 1]);
    } else {
      return Usage();
    }
  }
  // The object serves only to check the syntax. A bad URL is refused before NewAddressBook, so no
  // half-made directory is left in the preferences.
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID);
  if (!url || NS_FAILED(url->SetSpec(nsCString(aArgs[2].c_str())))) return Fail("not an LDAP URL: " + aArgs[2]);
  nsCString prefId;
  if (NS_FAILED(aManager->NewAddressBook(NS_ConvertUTF8toUTF16(aArgs[1].c_str()), nsCString(aArgs[2].c_str()), 0,
                                         nsCString(), prefId)))
    return Fail("cannot add the directory " + aArgs[1]);
  // NewAddressBook returns the preference id it chose, and the directory's URI is this scheme
  // followed by that id. The same URI is printed at the end for use with the other LDAP commands.
  std::string uri = "divo-abldapdirectory://" + prefId;
  nsCOMPtr<nsIAbDirectory> dir;
  aManager->GetDirectory(nsCString(uri.c_str()), getter_AddRefs(dir));
  nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
  if (!ldap) return Fail("no LDAP directory " + uri);
  if (!bindDn.empty()) ldap->SetAuthDn(nsCString(bindDn.c_str()));
  if (maxHits >= 0) ldap->SetMaxHits(maxHits);
  if (!file.empty()) {
    // The name derived when the record was made gave way to FILE: its empty
    // placeholder goes.
    nsCString derived;
    // Has to be read before SetReplicationFileName overwrites it, or the placeholder's name would
    // be lost.
    ldap->GetReplicationFileName(derived);
    ldap->SetReplicationFileName(nsCString(file.c_str()));
    nsCOMPtr<nsILocalFile> profile;
    aManager->GetUserProfileDirectory(getter_AddRefs(profile));
    // The old file is considered only if its name differs from the new one and is a plain leaf
    // name, so that appending it stays inside the profile directory.
    if (profile && derived != file.c_str() && IsProfileLeafName(derived)) {
      profile->AppendNative(derived);
      int64_t size = -1;
      // Only an empty file is removed; one that holds data is kept even though the directory no
      // longer names it.
      if (NS_SUCCEEDED(profile->GetFileSize(&size)) && size == 0) profile->Remove(PR_FALSE);
    }
  }
  // Passing null writes the profile's current preference file. Each command is a process of its
  // own, so the new directory has to be on disk before the next command can use it.
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) prefs->SavePrefFile(nullptr);
  printf("%s\n", uri.c_str());
  return 0;
}

// Gathers what a search reports through callbacks. The cards are turned into text as they arrive
// and are not printed at once, because a server promises no order and LDAPSearch sorts the lines
// to make the output repeatable.
class SearchCollector final : public nsIAbDirSearchListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnSearchFoundCard(nsIAbCard* aCard) override {
    mLines.push_back(LDAPCardText(aCard));
    return NS_OK;
  }
  NS_IMETHOD OnSearchFinished(int32_t aResult, const nsAString&) override {
    mResult = aResult;
    mDone = true;
    return NS_OK;
  }
  std::vector<std::string> mLines;
  int32_t mResult = 0;
  bool mDone = false;

 private:
  ~SearchCollector() = default;
};
NS_IMPL_ISUPPORTS(SearchCollector, nsIAbDirSearchListener)

int LDAPSearch(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 3) return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[1]);
  nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
  // The query is an argument of its own here, so a URI that already carries one is refused along
  // with directories that are not LDAP.
  if (!ldap || aArgs[1].find('?') != std::string::npos) return Fail("unknown LDAP directory " + aArgs[1]);
  nsCOMPtr<nsIAbBooleanExpression> expression;
  if (NS_FAILED(ConvertQueryStringToExpression(aArgs[2].c_str(), getter_AddRefs(expression))))
    return Fail("bad query " + aArgs[2]);
  nsCOMPtr<nsIAbLDAPAttributeMap> map;
  ldap->GetAttributeMap(getter_AddRefs(map));
  // Built from the same expression and attribute map that go into the query's arguments below, so
  // the filter can be shown before any connection is made.
  nsCString filter;
  if (NS_FAILED(nsAbLDAPDirectoryQuery::BuildSearchFilter(ldap, expression, map, filter)))
    return Fail("no filter for " + aArgs[2]);
  printf("filter\t%s\n", AbCardTextEscape(filter).c_str());
  // Flushed so that the filter line is out before the search starts, whatever becomes of the
  // search.
  fflush(stdout);
  if (NS_FAILED(SavePasswordFor(ldap))) return Fail("the password could not be saved");
  nsresult rv;
  nsCOMPtr<nsIAbDirectoryQueryArguments> arguments = do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID, &rv);
  nsCOMPtr<nsIAbDirectoryQuery> query = do_CreateInstance(NS_ABLDAPDIRECTORYQUERY_CONTRACTID, &rv);
  if (!arguments || !query) return Fail("no LDAP query");
  arguments->SetExpression(expression);
  arguments->SetQuerySubDirectories(PR_TRUE);
  arguments->SetTypeSpecificArg(map);
  // This value applies if the directory leaves maxHits unset.
  int32_t maxHits = 100;
  ldap->GetMaxHits(&maxHits);
  nsRefPtr<SearchCollector> collector = new SearchCollector();
  int32_t context = 0;
  rv = query->DoQuery(dir, arguments, collector, maxHits, 0, &context);
  // Return before the wait: if the search did not start, nothing may ever set mDone, and the loop
  // below would not end.
  if (NS_FAILED(rv)) return Fail("the search could not start");
  while (!collector->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  std::sort(collector->mLines.begin(), collector->mLines.end());
  // The lines are printed before the result is examined, so cards that arrived ahead of an error
  // are still shown and the exit status is then 1.
  for (const std::string& line : collector->mLines) printf("%s\n", line.c_str());
  int32_t result = collector->mResult;
  // The query is released before the drain, so that it no longer holds on to its connection while
  // DrainLDAP waits for the threads.
  query = nullptr;
  DrainLDAP();
  if (result == kAbQueryError) return Fail("the search failed");
  return 0;
}

// Turns the notification that a directory change was answered into two flags. It has to be
// registered before the change is requested, or an early answer would be missed.
class ModificationWaiter final : public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Observe(nsISupports*, const char*, const PRUnichar* aData) override {
    // Only the exact word "succeeded" counts as success; null data and any other text are treated
    // as a refusal.
    mSucceeded = aData && nsString(aData).EqualsLiteral("succeeded");
    mDone = true;
    return NS_OK;
  }
  bool mDone = false;
  bool mSucceeded = false;

 private:
  ~ModificationWaiter() = default;
};
NS_IMPL_ISUPPORTS(ModificationWaiter, nsIObserver)

// Waits for the answer to the request the directory sent.
int WaitForModification(ModificationWaiter* aWaiter, nsIAbCard* aCard) {
  while (!aWaiter->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  // Flushes stdout before Fail may write to stderr, so the lines keep their order when both
  // streams go to the same place.
  fflush(stdout);
  DrainLDAP();
  if (!aWaiter->mSucceeded) return Fail("the directory refused the change");
  if (aCard) printf("%s\n", LDAPCardText(aCard).c_str());
  return 0;
}

int LDAPAutoComplete(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  size_t i = 1;
  std::map<std::string, std::string> options;
  // Consumes options in pairs until a word does not begin with "--" or has no successor; i then
  // points at DIR-URI. rfind with position 0 is a test for the prefix. An option given twice keeps
  // its last value.
  for (; i + 1 < aArgs.size() && aArgs[i].rfind("--", 0) == 0; i += 2) {
    const std::string& name = aArgs[i];
    if (name != "--name-format" && name != "--address-format" && name != "--comment-format" &&
        name != "--filter-template" && name != "--min-length")
      return Usage();
    options[name] = aArgs[i + 1];
  }
  // DIR-URI and at least one STRING must remain. With i at 1, two entries in all are too few and
  // three are enough.
  if (i + 2 > aArgs.size()) return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[i]);
  nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
  if (!ldap || aArgs[i].find('?') != std::string::npos) return Fail("unknown LDAP directory " + aArgs[i]);
  nsCOMPtr<nsILDAPAutoCompleteSession> session = do_CreateInstance(NS_LDAPAUTOCOMPLETESESSION_CONTRACTID);
  nsCOMPtr<nsIAbLDAPAutoCompFormatter> formatter = do_CreateInstance(NS_ABLDAPAUTOCOMPFORMATTER_CONTRACTID);
  // The same object seen through a second interface: session is for setting it up, lookups for
  // starting searches.
  nsCOMPtr<nsIAutoCompleteSession> lookups = do_QueryInterface(session);
  if (!session || !formatter || !lookups) return Fail("no LDAP autocomplete session");
  // A format is set only if its option was given; otherwise the formatter's own default stays in
  // force. The same goes for the filter template and the minimum length.
  if (options.count("--name-format")) formatter->SetNameFormat(NS_ConvertUTF8toUTF16(options["--name-format"].c_str()));
  if (options.count("--address-format"))
    formatter->SetAddressFormat(NS_ConvertUTF8toUTF16(options["--address-format"].c_str()));
  if (options.count("--comment-format"))
    formatter->SetCommentFormat(NS_ConvertUTF8toUTF16(options["--comment-format"].c_str()));
  if (options.count("--filter-template")) session->SetFilterTemplate(nsCString(options["--filter-template"].c_str()));
  if (options.count("--min-length")) {
    int32_t n = 0;
    if (!ParseCount(options["--min-length"], &n)) return Fail("not a number: " + options["--min-length"]);
    // The cast cannot change the value, since ParseCount has ruled out negative numbers.
    session->SetMinStringLength(uint32_t(n));
  }
  nsCOMPtr<nsILDAPURL> url;
  nsCString bindDn;
  int32_t maxHits = 100;
  if (NS_FAILED(ldap->GetLdapURL(getter_AddRefs(url)))) return Fail("no URL for " + aArgs[i]);
  ldap->GetAuthDn(bindDn);
  ldap->GetMaxHits(&maxHits);
  // Comes before the first lookup, and uses the same URL and bind DN that are passed to the
  // session just below.
  if (NS_FAILED(SavePasswordFor(ldap))) return Fail("the password could not be saved");
  session->SetServerURL(url);
  session->SetLogin(bindDn);
  if (NS_FAILED(session->SetMaxHits(maxHits))) return Fail("max hits out of range");
  // A format that names no attribute leaves the search asking for all.
  session->SetFormatter(formatter);
  for (size_t s = i + 1; s < aArgs.size(); s++) {
    // Each string gets a new listener, so mCalls starts at 0 and an answer cannot be taken for
    // that of another lookup. No earlier results are passed in, which makes the lookups
    // independent of one another, unlike in AutoComplete.
    nsRefPtr<RecordingListener> listener = new RecordingListener();
    NS_ConvertUTF8toUTF16 text(aArgs[s].c_str());
    // The answer may arrive during this call or later through the event loop; the wait covers
    // both. If the call fails, it is not waited for, and the line is printed from what the
    // listener holds.
    nsresult rv = lookups->OnStartLookup(text.get(), nullptr, listener);
    while (!listener->mCalls && NS_SUCCEEDED(rv)) NS_ProcessNextEvent(nullptr, PR_TRUE);
    PrintLookup(aArgs[s], listener->mStatus, listener->mResults);
  }
  // Both pointers refer to the same session, so both have to be cleared before it can be released
  // and its connection wound up in DrainLDAP.
  lookups = nullptr;
  session = nullptr;
  DrainLDAP();
  return 0;
}

// Prints the progress as it is reported and notes how the replication ended. The remaining
// callbacks are required by the interface and do nothing.
class ReplicationProgress final : public nsIWebProgressListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStateChange(nsIWebProgress*, nsIRequest*, uint32_t aFlags, nsresult aStatus) override {
    // The flags arrive combined, so the stop bit is tested with a mask. Other state changes are
    // ignored, and mDone ends the wait in LDAPReplicate.
    if (aFlags & nsIWebProgressListener::STATE_STOP) {
      // Success is reported here as the value 1. NS_OK, which is 0, therefore counts as a failure,
      // so this must not be turned into NS_SUCCEEDED.
      mSucceeded = aStatus == nsresult(1);
      mDone = true;
    }
    return NS_OK;
  }
  NS_IMETHOD OnProgressChange(nsIWebProgress*, nsIRequest*, int32_t aCur, int32_t, int32_t, int32_t) override {
    printf("progress\t%d\n", aCur);
    return NS_OK;
  }
  NS_IMETHOD OnLocationChange(nsIWebProgress*, nsIRequest*, nsIURI*) override { return NS_OK; }
  NS_IMETHOD OnStatusChange(nsIWebProgress*, nsIRequest*, nsresult, const PRUnichar*) override { return NS_OK; }
  NS_IMETHOD OnSecurityChange(nsIWebProgress*, nsIRequest*, uint32_t) override { return NS_OK; }
  bool mDone = false;
  bool mSucceeded = false;

 private:
  ~ReplicationProgress() = default;
};
NS_IMPL_ISUPPORTS(ReplicationProgress, nsIWebProgressListener)

int LDAPReplicate(nsIAbManager* aManager, const std::vector<std::string>& aArgs) {
  if (aArgs.size() != 2) return Usage();
  nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(aManager, aArgs[1]);
  nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
  if (!ldap || aArgs[1].find('?') != std::string::npos) return Fail("unknown LDAP directory " + aArgs[1]);
  if (NS_FAILED(SavePasswordFor(ldap))) return Fail("the password could not be saved");
  nsCOMPtr<nsIAbLDAPReplicationService> service = do_GetService(NS_ABLDAPREPLICATIONSERVICE_CONTRACTID);
  if (!service) return Fail("no replication service");
  nsRefPtr<ReplicationProgress> progress = new ReplicationProgress();
  // If the start fails, the wait loop is skipped, and the failure is reported only after the
  // drain, on the same path as a replication that ended badly.
  nsresult rv = service->StartReplication(ldap, progress);
  while (NS_SUCCEEDED(rv) && !progress->mDone) NS_ProcessNextEvent(nullptr, PR_TRUE);
  fflush(stdout);
  DrainLDAP();
  if (NS_FAILED(rv) || !progress->mSucceeded) return Fail("the replication failed");
  nsCString fileName;
  ldap->GetReplicationFileName(fileName);
  nsCOMPtr<nsIAddrDatabase> db;
  if (NS_FAILED(ldap->GetReplicationDatabase(getter_AddRefs(db))) || !db) return Fail("cannot read the replica");
  nsCOMPtr<nsISimpleEnumerator> cards;
  uint32_t count = 0;
  // The replica is read back from its database, so the printed count is what was really stored and
  // not the last progress figure.
  if (NS_SUCCEEDED(db->EnumerateCards(nullptr, getter_AddRefs(cards))) && cards) {
    PRBool more = PR_FALSE;
    while (NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> item;
      cards->GetNext(getter_AddRefs(item));
      count++;
    }
  }
  db->Close(PR_FALSE);
  printf("replicated\t%u\t%s\n", count, AbCardTextEscape(fileName).c_str());
  return 0;
}

// Expects at least one argument, which main ensures. Each command receives the whole vector with
// its own name at index 0, so the size checks are one higher than the number of arguments. The
// commands at the end are handled inline, and an unknown name falls through to Usage.
int Run(const std::vector<std::string>& aArgs) {
  nsresult rv;
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (!manager) return Fail("no address-book manager");
  const std::string& command = aArgs[0];
  if (command == "vcard-parse") return VCardParse(aArgs);
  if (command == "vcard-export") return VCardExport(manager, aArgs);
  if (command == "ldif-import") return LDIFImport(manager, aArgs);
  if (command == "autocomplete") return AutoComplete(aArgs);
  if (command == "collect") return Collect(manager, aArgs);
  if (command == "vcard-import") return VCardImport(manager, aArgs);
  if (command == "addbook") return Addbook(manager, aArgs);
  if (command == "ldif-export") return LDIFExport(manager, aArgs);
  if (command == "view") return View(manager, aArgs);
  if (command == "dir-tree") return DirTree(aArgs);
  if (command == "add-ldap") return AddLDAP(manager, aArgs);
  if (command == "ldap-search") return LDAPSearch(manager, aArgs);
  if (command == "ldap-autocomplete") return LDAPAutoComplete(manager, aArgs);
  if (command == "ldap-replicate") return LDAPReplicate(manager, aArgs);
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
    // The two commands share this branch and differ in whether the URI must contain a '?'. "cards"
    // with a search URI and "query" with a plain book are both refused.
    if (query != (aArgs[1].find('?') != std::string::npos)) return Fail("not a " + std::string(query ? "search " : "") + "directory: " + aArgs[1]);
    nsCOMPtr<nsIAbDirectory> dir = KnownDirectory(manager, aArgs[1]);
    if (!dir) return Fail("unknown directory " + aArgs[1]);
    if (query) {
      // The cards are requested once just to see whether the query is accepted, so a malformed one
      // is reported as a bad query. PrintCards then asks for them again.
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
      // Split at the first '=', so a value may contain more of them: "Notes=a=b" sets Notes to
      // "a=b". "Notes=" sets an empty value, while "=x" has no field name and is refused.
      size_t eq = aArgs[i].find('=');
      if (eq == std::string::npos || eq == 0) return Fail("not FIELD=VALUE: " + aArgs[i]);
      std::string field = aArgs[i].substr(0, eq), value = aArgs[i].substr(eq + 1);
      // This field is a number with a setter of its own, so it does not go through SetCardValue,
      // which takes text.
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
    nsCOMPtr<nsIAbLDAPDirectory> ldap = do_QueryInterface(dir);
    nsRefPtr<ModificationWaiter> waiter;
    // An LDAP directory sends the new card to its server and the answer comes later, so a waiter
    // is needed. It is registered ahead of AddCard so that even a quick answer finds it.
    if (ldap) {
      if (NS_FAILED(SavePasswordFor(ldap))) return Fail("the password could not be saved");
      waiter = new ModificationWaiter();
      nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
      if (!observers || NS_FAILED(observers->AddObserver(waiter, NS_ABLDAP_MODIFICATION_DONE_TOPIC, PR_FALSE)))
        return Fail("no observer service");
    }
    nsCOMPtr<nsIAbCard> stored;
    if (NS_FAILED(dir->AddCard(card, getter_AddRefs(stored))) || !stored) {
      fflush(stdout);
      return Fail("cannot add to " + aArgs[1]);
    }
    if (ldap) {
      fflush(stdout);
      int result = WaitForModification(waiter, stored);
      nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
      // The observer was added with a strong reference, so the service would hold on to the waiter
      // until it is removed here.
      if (observers) observers->RemoveObserver(waiter, NS_ABLDAP_MODIFICATION_DONE_TOPIC);
      return result;
    }
    PrintCard(stored);
    return 0;
  }
  if (command == "add-list") {
    if (aArgs.size() < 3) return Usage();
    nsCOMPtr<nsIAbDirectory> book = KnownDirectory(manager, aArgs[1]);
    PRBool isList = PR_FALSE;
    if (book) book->GetIsMailList(&isList);
    if (!book || isList || aArgs[1].find('?') != std::string::npos) return Fail("unknown book " + aArgs[1]);
    // The list is put together as a free-standing directory object, with a name and one card per
    // address holding just the e-mail. It becomes part of the book at AddMailList. A list without
    // members is allowed.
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
    // AddMailList does not hand back the list it made, so the book's lists are counted before and
    // after. If the number went from 2 to 3, the new one is taken to be the last, at index 2.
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
  // Answered before any profile is checked or the platform started, so the help works without
  // either.
  if (argc == 2 && !strcmp(argv[1], "--help")) {
    fputs(kUsage, stdout);
    return 0;
  }
  // The smallest valid line has four words: the program, --profile, DIR and a command.
  if (argc < 4 || strcmp(argv[1], "--profile")) return Usage();
  std::error_code ec;
  if (!std::filesystem::is_directory(argv[2], ec)) return Fail(std::string("no profile directory ") + argv[2]);
  std::vector<std::string> args(argv + 3, argv + argc);
  bool offline = false;
  // These options may come in any order but only ahead of the command; the first other word ends
  // the loop. A later "--offline" would be passed to the command as an ordinary argument.
  while (!args.empty() && (args[0] == "--offline" || args[0] == "--password-file")) {
    if (args[0] == "--offline") {
      offline = true;
      args.erase(args.begin());
      continue;
    }
    if (args.size() < 2) return Usage();
    std::ifstream in(args[1]);
    if (!in) return Fail("cannot read the password file " + args[1]);
    std::getline(in, gPassword);
    // getline has removed the line feed; a file with CRLF line ends leaves a carriage return,
    // which is not part of the password.
    if (!gPassword.empty() && gPassword.back() == '\r') gPassword.pop_back();
    gHavePassword = true;
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.empty()) return Usage();
  // Has to come before TW_InitPlatform, which brings up the components the commands then look up
  // by contract ID.
  TW_SetProductModules(kModules, sizeof(kModules) / sizeof(kModules[0]));
  nsPlatformInitOptions options;
  options.mProfileDir = std::filesystem::absolute(argv[2], ec).string();
  // The link leads to the running program wherever it was started from, and its directory is used
  // as the application directory. If it cannot be resolved, mAppDir keeps its initial value.
  auto exe = std::filesystem::canonical("/proc/self/exe", ec);
  if (!ec) options.mAppDir = exe.parent_path().string();
  if (NS_FAILED(TW_InitPlatform(options))) return Fail("platform start-up failed");
  // A fixed clock for the tests' stored dates (seconds since 1970).
  if (const char* clock = getenv("TW_AB_CLOCK")) {
    // Static so that the lambda can read it without a capture and the value outlasts this block
    // for as long as the clock is in use.
    static uint32_t sClock = uint32_t(strtoul(clock, nullptr, 10));
    nsAddrDatabase::SetClockForTesting([]() -> uint32_t { return sClock; });
  }
  // The IO service exists only once the platform is up, and the switch has to be made before Run
  // so that the command itself works offline.
  if (offline) {
    nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
    if (!io || NS_FAILED(io->SetOffline(PR_TRUE))) return Fail("cannot go offline");
  }
  // By the time Run returns, the commands' local references have been released. The platform is
  // shut down only after that, and the result is kept so that the exit status is the command's
  // own.
  int result = Run(args);
  fflush(stdout);
  TW_ShutdownPlatform();
  return result;
}
