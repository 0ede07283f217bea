/*
 * Presents the mail accounts as an RDF graph in which servers and settings pages hang off one root
 * resource. GetTargets answers with lists and GetTarget with single values; both turn a resource
 * back into its server through the server's root folder and ask the account manager at query time.
 * Init has to follow construction, as it registers the object for server, folder and preference
 * events, which leave again as NotifyObservers calls. The instances share one set of resources,
 * built by the first and freed by the last, and identity tests are pointer comparisons against
 * that set.
 */
#include "nsMsgAccountManagerDS.h"

#include <vector>

#include "nsIAtom.h"
#include "nsIArray.h"
#include "nsICategoryManager.h"
#include "nsIMsgAccount.h"
#include "nsIMsgAccountManagerExtension.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgProtocolInfo.h"
#include "nsIPrefBranch2.h"
#include "nsIPrefService.h"
#include "nsIStringBundle.h"
#include "nsISupportsPrimitives.h"
#include "nsMemory.h"
#include "nsMsgRDFUtils.h"
#include "nsServiceManagerUtils.h"

namespace {

// Prefix of the page URIs. What follows it names an extension page, but the built-in pages carry
// the prefix too, so callers try PageOf before ExtensionName; otherwise the URI ending in
// PageTitleServer would pass for an extension called Server.
const char kPageTitle[] = "/NC-rdf#PageTitle";
const char kFakeShowPref[] = "mailnews.fakeaccount.show";
const char kFakeServerPref[] = "mailnews.fakeaccount.server";

// The values index both kResURIs and Shared::res, so a new one needs its URI at the same position
// in the table below. kResCount gives the array sizes and has to stay last.
enum Res {
  kRoot,
  kChild,
  kName,
  kFolderTreeName,
  kFolderTreeSimpleName,
  kNameSort,
  kFolderTreeNameSort,
  kPageTag,
  kIsDefaultServer,
  kSupportsFilters,
  kCanGetMessages,
  kCanGetIncomingMessages,
  kAccount,
  kServer,
  kIdentity,
  kJunk,
  kSettings,
  kPageMain,
  kPageServer,
  kPageCopies,
  kPageOfflineAndDiskSpace,
  kPageDiskSpace,
  kPageAddressing,
  kPageSMTP,
  kPageJunk,
  kPageFakeAccount,
  kResCount
};

// In the order of Res. The array size is fixed by kResCount, so a forgotten entry is no compile
// error: the later URIs shift by one and the last slot becomes a null pointer.
const char* const kResURIs[kResCount] = {"msgaccounts:/",
                                         "/NC-rdf#child",
                                         "/NC-rdf#Name",
                                         "/NC-rdf#FolderTreeName",
                                         "/NC-rdf#FolderTreeSimpleName",
                                         "/NC-rdf#Name?sort=true",
                                         "/NC-rdf#FolderTreeName?sort=true",
                                         "/NC-rdf#PageTag",
                                         "/NC-rdf#IsDefaultServer",
                                         "/NC-rdf#SupportsFilters",
                                         "/NC-rdf#CanGetMessages",
                                         "/NC-rdf#CanGetIncomingMessages",
                                         "/NC-rdf#Account",
                                         "/NC-rdf#Server",
                                         "/NC-rdf#Identity",
                                         "/NC-rdf#Junk",
                                         "/NC-rdf#Settings",
                                         "/NC-rdf#PageTitleMain",
                                         "/NC-rdf#PageTitleServer",
                                         "/NC-rdf#PageTitleCopies",
                                         "/NC-rdf#PageTitleOfflineAndDiskSpace",
                                         "/NC-rdf#PageTitleDiskSpace",
                                         "/NC-rdf#PageTitleAddressing",
                                         "/NC-rdf#PageTitleSMTP",
                                         "/NC-rdf#PageTitleJunk",
                                         "/NC-rdf#PageTitleFakeAccount"};

// The resource of a built-in page with what the queries return for it: TitleOf looks titleKey up
// in a string bundle, PageTagOf returns tag and SortKeyOf returns sortKey.
struct Page {
  Res res;
  const char* titleKey;
  const char* tag;
  const char* sortKey;
};
// Keys 1 to 5 order the pages below one server. 4000 and 5000 belong to pages listed beside the
// servers, whose own keys start at 0000, 1000, 2000 and 3000, so these two come after them. The
// two disk space pages can share a file and a key because ServerPages adds at most one of them.
const Page kPages[] = {{kPageServer, "prefPanel-server", "am-server.xul", "1"},
                       {kPageCopies, "prefPanel-copies", "am-copies.xul", "2"},
                       {kPageAddressing, "prefPanel-addressing", "am-addressing.xul", "3"},
                       {kPageOfflineAndDiskSpace, "prefPanel-offline-and-diskspace", "am-offline.xul", "4"},
                       {kPageDiskSpace, "prefPanel-diskspace", "am-offline.xul", "4"},
                       {kPageJunk, "prefPanel-junk", "am-junk.xul", "5"},
                       {kPageSMTP, "prefPanel-smtp", "am-smtp.xul", "4000"},
                       {kPageFakeAccount, "prefPanel-fake-account", "am-fakeaccount.xul", "5000"}};

struct Shared {
  nsCOMPtr<nsIRDFResource> res[kResCount];
  nsCOMPtr<nsIRDFLiteral> trueLiteral;
  nsCOMPtr<nsIAtom> defaultServer;
  std::vector<nsCOMPtr<nsISupports>> rootArcs, otherArcs;
};
Shared* sShared = nullptr;
// Counts live datasources to decide who builds and who frees sShared. It is a plain int without a
// lock, so instances have to be created and destroyed on one thread.
int sInstances = 0;

// Returns a borrowed pointer, or null when there is no shared set or the resource could not be
// made. A null argument would then equal a null result, so callers check sShared or their argument
// before comparing. Comparing pointers works because the RDF service hands out one resource object
// per URI.
nsIRDFResource* R(Res aRes) { return sShared ? sShared->res[aRes].get() : nullptr; }

// Returns the table entry of a built-in page, or null for anything else. A null source is refused
// explicitly, since it would match the first page whose resource is null.
const Page* PageOf(nsIRDFResource* aSource) {
  for (const auto& p : kPages)
    if (aSource && aSource == R(p.res)) return &p;
  return nullptr;
}

// Copies the bundle's string and frees the original, which GetStringFromName allocates for its
// caller. Success without a string is turned into a failure, so NS_OK means aText was set.
nsresult BundleString(nsIStringBundle* aBundle, const char* aKey, nsAString& aText) {
  if (!aBundle) return NS_ERROR_FAILURE;
  PRUnichar* text = nullptr;
  nsresult rv = aBundle->GetStringFromName(NS_ConvertUTF8toUTF16(aKey).get(), &text);
  if (NS_FAILED(rv) || !text) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  aText.Assign(text);
  NS_Free(text);
  return NS_OK;
}

nsresult CreateBundle(const nsACString& aURL, nsIStringBundle** aBundle) {
  nsresult rv;
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // An nsACString need not end in a null character, so the URL is copied into an nsCString first.
  // That temporary lives until the call has returned.
  return bundles->CreateBundle(nsCString(aURL).get(), aBundle);
}

// The root branch, so full preference names can be used with it. The result is null when the
// service or the branch cannot be had, and callers test for that.
nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefService> service = do_GetService(NS_PREFSERVICE_CONTRACTID);
  nsCOMPtr<nsIPrefBranch> branch;
  if (service) service->GetBranch(nullptr, getter_AddRefs(branch));
  return branch;
}

// An unset or unreadable preference counts as false.
bool FakeAccountShown() {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  PRBool show = PR_FALSE;
  return prefs && NS_SUCCEEDED(prefs->GetBoolPref(kFakeShowPref, &show)) && show;
}

// Empty when the preference is unset or unreadable. GetCharPref allocates the value, so it is
// freed here once copied.
nsCString FakeAccountHost() {
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  nsCString host;
  char* value = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref(kFakeServerPref, &value)) && value) {
    host.Assign(value);
    NS_Free(value);
  }
  return host;
}

}  // namespace

NS_IMPL_ADDREF_INHERITED(nsMsgAccountManagerDataSource, nsMsgRDFDataSource)
NS_IMPL_RELEASE_INHERITED(nsMsgAccountManagerDataSource, nsMsgRDFDataSource)
NS_IMPL_QUERY_INTERFACE_INHERITED(nsMsgAccountManagerDataSource, nsMsgRDFDataSource, nsIFolderListener,
                                  nsIIncomingServerListener)

nsMsgAccountManagerDataSource::nsMsgAccountManagerDataSource() {
  nsIRDFService* rdf = GetRDFService();
  // The old value is tested, so the set is built for the first instance alone and later ones reuse
  // it. Without an RDF service the set still exists but its resources stay null.
  if (sInstances++ == 0) {
    sShared = new Shared();
    if (rdf) {
      for (int i = 0; i < kResCount; i++) rdf->GetResource(nsCString(kResURIs[i]), getter_AddRefs(sShared->res[i]));
      rdf->GetLiteral(u"true", getter_AddRefs(sShared->trueLiteral));
    }
    // NS_NewAtom returns a reference that already belongs to the caller. dont_AddRef takes it
    // over; a plain assignment would add a second one and leak the atom.
    sShared->defaultServer = dont_AddRef(NS_NewAtom("DefaultServer"));
    // The root gets all nine arcs. Other resources get seven, without server and child, because
    // servers are listed under the root alone.
    for (Res r : {kServer, kChild, kSettings, kName, kFolderTreeName, kFolderTreeSimpleName, kNameSort,
                  kFolderTreeNameSort, kPageTag}) {
      sShared->rootArcs.emplace_back(sShared->res[r]);
      if (r != kServer && r != kChild) sShared->otherArcs.emplace_back(sShared->res[r]);
    }
  }
}

nsMsgAccountManagerDataSource::~nsMsgAccountManagerDataSource() {
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (am && mListening) am->RemoveIncomingServerListener(this);
  nsCOMPtr<nsIPrefBranch2> prefs = do_QueryInterface(Prefs());
  if (prefs) prefs->RemoveObserver(kFakeShowPref, this);
  if (mInitialized) Cleanup();
  // The count drops at the very end, so the shared set outlives the Cleanup above. Resetting the
  // pointer makes R return null and lets a later instance build a fresh set.
  if (--sInstances == 0) {
    delete sShared;
    sShared = nullptr;
  }
}

nsresult nsMsgAccountManagerDataSource::Init() {
  nsresult rv = nsMsgRDFDataSource::Init();
  if (NS_FAILED(rv)) return rv;
  // Weakly, and once constructed (a weak reference holds the object
  // meanwhile): the preference service must not keep the datasource alive.
  nsCOMPtr<nsIPrefBranch2> prefs = do_QueryInterface(Prefs());
  if (prefs) prefs->AddObserver(kFakeShowPref, this, PR_TRUE);
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  // Having no account manager is not an error here: the datasource still comes up, mListening
  // stays false and AccountManager returns null, which the queries check for.
  if (NS_FAILED(rv)) return NS_OK;
  // The manager holds its listeners strongly, so a strong reference back would keep both objects
  // alive forever.
  mAccountManager = do_GetWeakReference(am);
  am->AddIncomingServerListener(this);
  am->AddRootFolderListener(this);
  // Records that both registrations were made, so that Cleanup and the destructor do not remove
  // what was not added.
  mListening = true;
  return NS_OK;
}

// Undoes the listener registrations of Init. Clearing mListening makes a second call, or the
// destructor after this one, skip the removal.
void nsMsgAccountManagerDataSource::Cleanup() {
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (am && mListening) {
    am->RemoveIncomingServerListener(this);
    am->RemoveRootFolderListener(this);
  }
  mListening = false;
  nsMsgRDFDataSource::Cleanup();
}

// Turns the weak reference into a strong one for the length of a call. The result is null once the
// manager is gone or if Init found none, so callers have to test it. forget passes the reference
// on without counting it twice.
already_AddRefed<nsIMsgAccountManager> nsMsgAccountManagerDataSource::AccountManager() {
  nsCOMPtr<nsIMsgAccountManager> am = do_QueryReferent(mAccountManager);
  return am.forget();
}

NS_IMETHODIMP nsMsgAccountManagerDataSource::GetURI(char** aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  *aURI = NS_strdup("rdf:msgaccountmanager");
  // The copy belongs to the caller, who frees it.
  return *aURI ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

// Reads the extension name off a page URI: the prefix followed by "foo" gives "foo", while "a/b"
// or nothing after the prefix gives false. aName is empty whenever the result is false, and a null
// URI is accepted, so callers need no check of their own.
bool nsMsgAccountManagerDataSource::ExtensionName(const char* aURI, nsACString& aName) {
  aName.Truncate();
  if (!aURI || strncmp(aURI, kPageTitle, sizeof kPageTitle - 1) != 0) return false;
  // sizeof counts the closing null character, so one is taken off to land just behind the prefix.
  const char* rest = aURI + sizeof kPageTitle - 1;
  if (!*rest) return false;
  // The whole name is checked before any of it is stored. Dots, slashes and other marks are
  // refused because PageTagOf builds a file name from the result.
  for (const char* c = rest; *c; c++) {
    bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '-' ||
              *c == '_';
    if (!ok) return false;
  }
  aName.Assign(rest);
  return true;
}

// A server's RDF resource is its root folder object, so the way back is a query for the folder
// interface. Settings pages fail that query and ordinary subfolders fail the GetIsServer test,
// which is how callers tell servers from other resources.
nsresult nsMsgAccountManagerDataSource::ServerForResource(nsIRDFResource* aResource, nsIMsgIncomingServer** aServer) {
  *aServer = nullptr;
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aResource);
  PRBool isServer = PR_FALSE;
  if (!folder || NS_FAILED(folder->GetIsServer(&isServer)) || !isServer) return NS_ERROR_FAILURE;
  return folder->GetServer(aServer);
}

// The inverse of ServerForResource: asks the root folder for its resource interface. aServer must
// not be null, and the result carries a reference for the caller.
nsresult nsMsgAccountManagerDataSource::ServerResource(nsIMsgIncomingServer* aServer, nsIRDFResource** aResource) {
  nsCOMPtr<nsIMsgFolder> root;
  nsresult rv = aServer->GetRootFolder(getter_AddRefs(root));
  if (NS_FAILED(rv)) return rv;
  return CallQueryInterface(root.get(), aResource);
}

// The placeholder page is shown while the preference is on and no server on the configured host is
// found. With no host configured, or no manager to ask, there is nothing to compare with and the
// preference alone decides.
bool nsMsgAccountManagerDataSource::FakeAccountPageWanted() {
  if (!FakeAccountShown()) return false;
  nsCString host = FakeAccountHost();
  if (host.IsEmpty()) return true;
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (!am) return true;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = am->FindServer(EmptyCString(), host, EmptyCString(), getter_AddRefs(server));
  return NS_FAILED(rv) || !server;
}

bool nsMsgAccountManagerDataSource::IsFakeAccountServer(nsIMsgIncomingServer* aServer) {
  nsCString host = FakeAccountHost();
  // Without this test an unset host would match a server whose own host name is empty.
  if (host.IsEmpty() || !aServer) return false;
  nsCString serverHost;
  aServer->GetHostName(serverHost);
  return serverHost == host;
}

// True when the server has at least one identity. A failed lookup counts as none, which leaves out
// the pages that edit identity data.
bool nsMsgAccountManagerDataSource::ServerOffersIdentityPages(nsIMsgIncomingServer* aServer) {
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  nsCOMPtr<nsIArray> identities;
  if (!am || NS_FAILED(am->GetIdentitiesForServer(aServer, getter_AddRefs(identities))) || !identities) return false;
  uint32_t count = 0;
  identities->GetLength(&count);
  return count > 0;
}

bool nsMsgAccountManagerDataSource::IsDefaultServerOf(nsIMsgIncomingServer* aServer) {
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  nsCOMPtr<nsIMsgAccount> account;
  if (!am || NS_FAILED(am->GetDefaultAccount(getter_AddRefs(account))) || !account) return false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  account->GetIncomingServer(getter_AddRefs(server));
  PRBool same = PR_FALSE;
  // Asks the server for equality instead of comparing pointers. If the account has no server or
  // the call fails, the answer is no.
  return server && NS_SUCCEEDED(server->Equals(aServer, &same)) && same;
}

// Adds a page for each extension registered in the category that wants to be shown for this
// server. An entry that fails at any step ends the walk: pages already added stay and later
// entries are not asked. An extension that merely declines is skipped.
void nsMsgAccountManagerDataSource::AppendExtensionPages(nsIMsgIncomingServer* aServer,
                                                         std::vector<nsCOMPtr<nsISupports>>& aPages) {
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  nsCOMPtr<nsISimpleEnumerator> entries;
  if (!categories ||
      NS_FAILED(categories->EnumerateCategory(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, getter_AddRefs(entries))))
    return;
  nsIRDFService* rdf = GetRDFService();
  PRBool more = PR_FALSE;
  while (rdf && NS_SUCCEEDED(entries->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(entries->GetNext(getter_AddRefs(item)))) return;
    nsCOMPtr<nsISupportsCString> entry = do_QueryInterface(item);
    if (!entry) return;
    nsCString name;
    entry->GetData(name);
    char* contract = nullptr;
    if (NS_FAILED(categories->GetCategoryEntry(NS_ACCOUNTMANAGER_EXTENSIONS_CATEGORY, name.get(), &contract)) ||
        !contract)
      return;
    nsCOMPtr<nsIMsgAccountManagerExtension> extension = do_GetService(contract);
    // The contract ID was allocated by GetCategoryEntry. It is freed before the null test below,
    // so neither outcome leaks it.
    NS_Free(contract);
    if (!extension) return;
    PRBool show = PR_FALSE;
    if (NS_FAILED(extension->ShowPanel(aServer, &show))) return;
    if (!show) continue;
    nsCString extensionName;
    if (NS_FAILED(extension->GetName(extensionName))) return;
    // The name "foo" gives the prefix plus "foo", which ExtensionName later takes apart again to
    // find the title and the page file. A name that fails its character check still gets a
    // resource here, but no title or file.
    nsCString uri(kPageTitle);
    uri.Append(extensionName);
    nsCOMPtr<nsIRDFResource> page;
    if (NS_FAILED(rdf->GetResource(uri, getter_AddRefs(page)))) return;
    aPages.emplace_back(page);
  }
}

// Collects the settings pages of one server. The server page is added first, before anything can
// fail, so a failing GetType still leaves pages in aPages along with the error.
nsresult nsMsgAccountManagerDataSource::ServerPages(nsIMsgIncomingServer* aServer,
                                                    std::vector<nsCOMPtr<nsISupports>>& aPages) {
  aPages.emplace_back(R(kPageServer));
  // Asked once and used twice, for the copies and addressing pages here and for the extension
  // pages at the end.
  bool identities = ServerOffersIdentityPages(aServer);
  if (identities) {
    aPages.emplace_back(R(kPageCopies));
    aPages.emplace_back(R(kPageAddressing));
  }
  nsCString type;
  nsresult rv = aServer->GetType(type);
  if (NS_FAILED(rv)) return rv;
  // News and feed servers get no junk page; the comparison ignores case.
  if (!type.LowerCaseEqualsLiteral("nntp") && !type.LowerCaseEqualsLiteral("rss")) aPages.emplace_back(R(kPageJunk));
  int32_t level = 0;
  PRBool diskSpace = PR_FALSE;
  aServer->GetOfflineSupportLevel(&level);
  // One of the two disk space pages at most: level 10 gives the combined page, level 0 with disk
  // space support the smaller one, level 0 without it neither. A failed call leaves level at 0.
  if (level >= 10) aPages.emplace_back(R(kPageOfflineAndDiskSpace));
  else if (NS_SUCCEEDED(aServer->GetSupportsDiskSpace(&diskSpace)) && diskSpace)
    aPages.emplace_back(R(kPageDiskSpace));
  if (identities) AppendExtensionPages(aServer, aPages);
  return NS_OK;
}

// Lists the servers for the root, the settings pages for a server, and nothing for other pairs.
// The truth value is ignored.
NS_IMETHODIMP nsMsgAccountManagerDataSource::GetTargets(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                        PRBool, nsISimpleEnumerator** aTargets) {
  NS_ENSURE_ARG_POINTER(aTargets);
  *aTargets = nullptr;
  std::vector<nsCOMPtr<nsISupports>> targets;
  nsresult rv = NS_OK;
  // sShared is tested first because without it a null source or property would equal the null from
  // R.
  if (sShared && aSource == R(kRoot) && (aProperty == R(kChild) || aProperty == R(kSettings))) {
    nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
    nsCOMPtr<nsIArray> servers;
    if (am) rv = am->GetAllServers(getter_AddRefs(servers));
    uint32_t count = 0;
    if (servers) servers->GetLength(&count);
    for (uint32_t i = 0; i < count; i++) {
      nsCOMPtr<nsIMsgIncomingServer> server;
      servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(server));
      nsCOMPtr<nsIRDFResource> resource;
      // A server whose root folder cannot be had is left out, and the rest are still listed.
      if (server && NS_SUCCEEDED(ServerResource(server, getter_AddRefs(resource)))) targets.emplace_back(resource);
    }
    // The SMTP page belongs to the settings list alone, while the placeholder page below is added
    // for both properties.
    if (aProperty == R(kSettings)) targets.emplace_back(R(kPageSMTP));
    if (FakeAccountPageWanted()) targets.emplace_back(R(kPageFakeAccount));
  } else if (sShared && aProperty == R(kSettings) && aSource != R(kPageSMTP)) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(ServerForResource(aSource, getter_AddRefs(server))) && server) rv = ServerPages(server, targets);
  }
  // The enumerator is made even after a failure above, from whatever was collected.
  // NS_RDF_NO_VALUE is a success code in XPCOM, so a caller testing with NS_FAILED goes on to use
  // *aTargets, which therefore must be valid.
  nsresult enumRv = NS_NewArrayEnumerator(aTargets, targets);
  if (NS_FAILED(enumRv)) return enumRv;
  return NS_FAILED(rv) ? NS_RDF_NO_VALUE : NS_OK;
}

// Tries built-in pages first, then servers, then extension pages. NS_OK with the text left empty
// means there is no title, and GetTarget turns that into NS_RDF_NO_VALUE.
nsresult nsMsgAccountManagerDataSource::TitleOf(nsIRDFResource* aSource, nsAString& aText) {
  // Loaded on first use and kept. A failed load is not remembered, so the next call tries again.
  if (!mPrefsBundle) {
    nsresult rv = CreateBundle(NS_LITERAL_CSTRING("chrome://messenger/locale/prefs.properties"),
                               getter_AddRefs(mPrefsBundle));
    if (NS_FAILED(rv)) return rv;
  }
  const Page* page = PageOf(aSource);
  if (page && page->res == kPageFakeAccount) {
    if (!FakeAccountShown()) return NS_OK;
    nsCOMPtr<nsIStringBundle> bundle;
    nsresult rv = CreateBundle(NS_LITERAL_CSTRING("chrome://messenger/locale/fakeAccount.properties"),
                               getter_AddRefs(bundle));
    if (NS_FAILED(rv)) return rv;
    return BundleString(bundle, page->titleKey, aText);
  }
  if (page) return BundleString(mPrefsBundle, page->titleKey, aText);
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_SUCCEEDED(ServerForResource(aSource, getter_AddRefs(server)))) {
    nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
    // The folder cannot be null here: ServerForResource succeeded, so the same query on the same
    // object has already worked.
    return folder->GetPrettyName(aText);
  }
  const char* uri = nullptr;
  aSource->GetValueConst(&uri);
  // A URI no longer than the 17-character prefix cannot name an extension and is an error, as with
  // "msgaccounts:/" at 13 characters. A longer one that lacks the prefix gets past this test and
  // ends as no title below.
  if (!uri || strlen(uri) <= sizeof kPageTitle - 1) return NS_ERROR_UNEXPECTED;
  nsCString extension;
  // Only a plain name becomes part of a chrome path.
  if (!ExtensionName(uri, extension)) return NS_OK;
  nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
  if (!am) return NS_ERROR_FAILURE;
  nsCString package;
  nsresult rv = am->GetChromePackageName(extension, package);
  if (NS_FAILED(rv)) return rv;
  nsCString url("chrome://");
  url.Append(package);
  url.AppendLiteral("/locale/am-");
  url.Append(extension);
  url.AppendLiteral(".properties");
  nsCOMPtr<nsIStringBundle> bundle;
  rv = CreateBundle(url, getter_AddRefs(bundle));
  if (NS_FAILED(rv)) return rv;
  nsCString key("prefPanel-");
  key.Append(extension);
  return BundleString(bundle, key.get(), aText);
}

// Finds the page file: from the table for built-in pages, from the server itself for servers, and
// as am-foo.xul for an extension "foo". Other resources leave the text empty, which GetTarget
// reports as no value.
nsresult nsMsgAccountManagerDataSource::PageTagOf(nsIRDFResource* aSource, nsAString& aText) {
  if (const Page* page = PageOf(aSource)) {
    aText.AssignASCII(page->tag);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgFolder> folder = do_QueryInterface(aSource);
  PRBool isServer = PR_FALSE;
  if (folder && NS_SUCCEEDED(folder->GetIsServer(&isServer)) && isServer) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_FAILED(folder->GetServer(getter_AddRefs(server))) || !server) {
      // A folder that calls itself a server but cannot produce one still gets a page to open.
      aText.AssignLiteral("am-main.xul");
      return NS_OK;
    }
    return server->GetAccountManagerChrome(aText);
  }
  const char* uri = nullptr;
  aSource->GetValueConst(&uri);
  nsCString extension;
  if (ExtensionName(uri, extension)) {
    aText.AssignLiteral("am-");
    aText.Append(NS_ConvertASCIItoUTF16(extension));
    aText.AppendLiteral(".xul");
  }
  return NS_OK;
}

// Builds the sort key as text. The default server gets "0000", written out because the number 0
// would give a single digit; other servers get a four-digit number, built-in pages their table key
// and extension pages their URI.
nsresult nsMsgAccountManagerDataSource::SortKeyOf(nsIRDFResource* aSource, nsAString& aText) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (NS_SUCCEEDED(ServerForResource(aSource, getter_AddRefs(server))) && server) {
    if (IsDefaultServerOf(server)) {
      aText.AssignLiteral("0000");
      return NS_OK;
    }
    nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
    int32_t index = 0;
    // Should the lookup fail, index stays 0 and the server sorts at the head of its group.
    if (am) am->FindServerIndex(server, &index);
    nsCString type;
    server->GetType(type);
    // The base separates the groups and the index orders servers inside one: index 0 of an
    // ordinary type gives 1000, index 1 of type "none" gives 2001, index 2 of "nntp" gives 3002.
    // The groups stay apart as long as the index is below 1000.
    index += type.EqualsLiteral("none") ? 2000 : type.EqualsLiteral("nntp") ? 3000 : 1000;
    aText.Truncate();
    aText.AppendInt(index);
    return NS_OK;
  }
  if (const Page* page = PageOf(aSource)) {
    aText.AssignASCII(page->sortKey);
    return NS_OK;
  }
  const char* uri = nullptr;
  aSource->GetValueConst(&uri);
  nsCString extension;
  if (ExtensionName(uri, extension)) aText = NS_ConvertUTF8toUTF16(uri);
  return NS_OK;
}

bool nsMsgAccountManagerDataSource::IsBoolProperty(nsIRDFResource* aProperty) {
  // The null test matters because R may return null as well, and a null property would then pass
  // as one of the four.
  return aProperty && (aProperty == R(kIsDefaultServer) || aProperty == R(kSupportsFilters) ||
                       aProperty == R(kCanGetMessages) || aProperty == R(kCanGetIncomingMessages));
}

// Fails for resources that are not servers, with *aValue already false. The default flag comes
// from the account manager, filter support from the server, and the two message properties from
// the service for its protocol.
nsresult nsMsgAccountManagerDataSource::BoolPropertyOf(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                       bool* aValue) {
  *aValue = false;
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = ServerForResource(aSource, getter_AddRefs(server));
  if (NS_FAILED(rv) || !server) return NS_ERROR_FAILURE;
  PRBool value = PR_FALSE;
  if (aProperty == R(kIsDefaultServer)) {
    *aValue = IsDefaultServerOf(server);
    return NS_OK;
  }
  if (aProperty == R(kSupportsFilters)) {
    rv = server->GetCanHaveFilters(&value);
  } else {
    nsCString type;
    rv = server->GetType(type);
    if (NS_FAILED(rv)) return rv;
    // The service is found by appending the server type to a fixed prefix, so type "imap" asks for
    // the contract ID ending in "imap". A type with no such service is a failure, not a plain
    // false.
    nsCString contract(NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX);
    contract.Append(type);
    nsCOMPtr<nsIMsgProtocolInfo> info = do_GetService(contract.get(), &rv);
    if (NS_FAILED(rv) || !info) return NS_ERROR_FAILURE;
    rv = aProperty == R(kCanGetMessages) ? info->GetCanGetMessages(&value) : info->GetCanGetIncomingMessages(&value);
  }
  *aValue = NS_SUCCEEDED(rv) && value;
  return rv;
}

// Each branch fills text, and one literal is made from it at the end. Empty text stands for no
// value throughout, so a branch that finds nothing just leaves it alone.
NS_IMETHODIMP nsMsgAccountManagerDataSource::GetTarget(nsIRDFResource* aSource, nsIRDFResource* aProperty, PRBool,
                                                       nsIRDFNode** aTarget) {
  NS_ENSURE_ARG_POINTER(aTarget);
  *aTarget = nullptr;
  if (!aSource || !aProperty || !sShared) return NS_RDF_NO_VALUE;
  nsString text;
  nsresult rv = NS_OK;
  if (aProperty == R(kName) || aProperty == R(kFolderTreeName) || aProperty == R(kFolderTreeSimpleName)) {
    rv = TitleOf(aSource, text);
  } else if (aProperty == R(kPageTag)) {
    rv = PageTagOf(aSource, text);
  } else if (aProperty == R(kNameSort) || aProperty == R(kFolderTreeNameSort)) {
    rv = SortKeyOf(aSource, text);
  } else if (aProperty == R(kSettings)) {
    nsCOMPtr<nsIMsgIncomingServer> server;
    if (NS_SUCCEEDED(ServerForResource(aSource, getter_AddRefs(server)))) text.AssignLiteral("ServerSettings");
  } else if (IsBoolProperty(aProperty)) {
    bool value = false;
    // A false property is reported as having no value, not as a "false" literal, and a failed
    // lookup looks the same to the caller.
    if (NS_SUCCEEDED(BoolPropertyOf(aSource, aProperty, &value)) && value) text.AssignLiteral("true");
  } else if (aProperty == R(kPageFakeAccount) && aSource == R(kPageFakeAccount)) {
    text.AssignLiteral("true");
  }
  if (NS_FAILED(rv)) return rv;
  if (text.IsEmpty()) return NS_RDF_NO_VALUE;
  return CreateLiteralNode(GetRDFService(), text.get(), aTarget);
}

// Answers for servers under the root and for the yes/no properties, ignoring the truth value in
// both. Everything else, including settings pages under the root, goes to the base class.
NS_IMETHODIMP nsMsgAccountManagerDataSource::HasAssertion(nsIRDFResource* aSource, nsIRDFResource* aProperty,
                                                          nsIRDFNode* aTarget, PRBool aTruthValue,
                                                          PRBool* aHasAssertion) {
  NS_ENSURE_ARG_POINTER(aHasAssertion);
  *aHasAssertion = PR_FALSE;
  if (sShared && aSource && aSource == R(kRoot) && (aProperty == R(kChild) || aProperty == R(kSettings))) {
    nsCOMPtr<nsIRDFResource> target = do_QueryInterface(aTarget);
    nsCOMPtr<nsIMsgIncomingServer> server;
    nsCOMPtr<nsIMsgAccountManager> am = AccountManager();
    nsCOMPtr<nsIArray> servers;
    if (target && NS_SUCCEEDED(ServerForResource(target, getter_AddRefs(server))) && server && am &&
        NS_SUCCEEDED(am->GetAllServers(getter_AddRefs(servers))) && servers) {
      // Servers are matched by key, so two objects that stand for the same server count as equal.
      // The loop ends at the first match.
      nsCString key;
      server->GetKey(key);
      uint32_t count = 0;
      servers->GetLength(&count);
      for (uint32_t i = 0; i < count && !*aHasAssertion; i++) {
        nsCOMPtr<nsIMsgIncomingServer> other;
        servers->QueryElementAt(i, NS_GET_IID(nsIMsgIncomingServer), getter_AddRefs(other));
        nsCString otherKey;
        if (other) other->GetKey(otherKey);
        *aHasAssertion = other && otherKey == key;
      }
      return NS_OK;
    }
  } else if (IsBoolProperty(aProperty)) {
    bool value = false;
    if (NS_SUCCEEDED(BoolPropertyOf(aSource, aProperty, &value))) {
      // Any target other than the shared "true" literal is taken to mean false. For a server
      // without filters, "true" gives no and another literal gives yes. sShared cannot be null
      // here, since IsBoolProperty matches nothing without it.
      bool isTrue = aTarget && aTarget == static_cast<nsIRDFNode*>(sShared->trueLiteral.get());
      *aHasAssertion = isTrue ? value : !value;
      return NS_OK;
    }
  }
  return nsMsgRDFDataSource::HasAssertion(aSource, aProperty, aTarget, aTruthValue, aHasAssertion);
}

// Knows one arc, the settings of a server, and says no to all others without an error. The locals
// start at zero and false, so a failed call below counts as lacking that feature.
NS_IMETHODIMP nsMsgAccountManagerDataSource::HasArcOut(nsIRDFResource* aSource, nsIRDFResource* aArc,
                                                       PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsCOMPtr<nsIMsgIncomingServer> server;
  if (sShared && aArc == R(kSettings) && NS_SUCCEEDED(ServerForResource(aSource, getter_AddRefs(server))) && server) {
    int32_t level = 0;
    PRBool diskSpace = PR_FALSE;
    server->GetOfflineSupportLevel(&level);
    server->GetSupportsDiskSpace(&diskSpace);
    *aResult = level >= 10 || diskSpace || ServerOffersIdentityPages(server);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMsgAccountManagerDataSource::ArcLabelsOut(nsIRDFResource* aSource, nsISimpleEnumerator** aLabels) {
  NS_ENSURE_ARG_POINTER(aLabels);
  // An empty enumerator instead of a null pointer, so the caller can loop over the result in
  // either case.
  if (!sShared) return NS_NewEmptyEnumerator(aLabels);
  return NS_NewArrayEnumerator(aLabels, aSource && aSource == R(kRoot) ? sShared->rootArcs : sShared->otherArcs);
}

// Announces the server under both properties, because GetTargets lists servers under each of them.
// Problems are swallowed with NS_OK.
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnServerLoaded(nsIMsgIncomingServer* aServer) {
  nsCOMPtr<nsIRDFResource> resource;
  if (!aServer || !sShared || NS_FAILED(ServerResource(aServer, getter_AddRefs(resource)))) return NS_OK;
  NotifyObservers(R(kRoot), R(kChild), resource, nullptr, PR_TRUE, PR_FALSE);
  NotifyObservers(R(kRoot), R(kSettings), resource, nullptr, PR_TRUE, PR_FALSE);
  // A real server on the configured host takes the place of the placeholder page, matching the
  // test in FakeAccountPageWanted.
  if (IsFakeAccountServer(aServer)) NotifyFakeAccountGone();
  return NS_OK;
}

void nsMsgAccountManagerDataSource::NotifyFakeAccountGone() {
  NotifyObservers(R(kRoot), R(kChild), R(kPageFakeAccount), nullptr, PR_FALSE, PR_FALSE);
  NotifyObservers(R(kRoot), R(kSettings), R(kPageFakeAccount), nullptr, PR_FALSE, PR_FALSE);
}

// Mirrors OnServerLoaded with the assert flag false. The resource comes from the server's root
// folder, so this has to be called while the server can still supply it.
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnServerUnloaded(nsIMsgIncomingServer* aServer) {
  nsCOMPtr<nsIRDFResource> resource;
  if (!aServer || !sShared || NS_FAILED(ServerResource(aServer, getter_AddRefs(resource)))) return NS_OK;
  NotifyObservers(R(kRoot), R(kChild), resource, nullptr, PR_FALSE, PR_FALSE);
  NotifyObservers(R(kRoot), R(kSettings), resource, nullptr, PR_FALSE, PR_FALSE);
  return NS_OK;
}

// Nothing to refresh: names, sort keys and properties are worked out anew on each query.
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnServerChanged(nsIMsgIncomingServer*) { return NS_OK; }

NS_IMETHODIMP nsMsgAccountManagerDataSource::Observe(nsISupports* aSubject, const char* aTopic,
                                                     const PRUnichar* aData) {
  if (aTopic && !strcmp(aTopic, "nsPref:changed")) {
    // For this topic the data is the name of the changed preference in UTF-16, so it is converted
    // before the comparison.
    if (aData && NS_ConvertUTF16toUTF8(nsString(aData)) == kFakeShowPref && sShared) NotifyFakeAccountGone();
    return NS_OK;
  }
  // The preference observer is removed first, then control falls through so that the base class
  // sees the shutdown too.
  if (aTopic && !strcmp(aTopic, "xpcom-shutdown")) {
    nsCOMPtr<nsIPrefBranch2> prefs = do_QueryInterface(Prefs());
    if (prefs) prefs->RemoveObserver(kFakeShowPref, this);
  }
  return nsMsgRDFDataSource::Observe(aSubject, aTopic, aData);
}

// Passes on changes of the default server flag as the "true" literal being added or taken away.
// Atoms are unique per string, so a pointer comparison identifies the property.
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemBoolPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty,
                                                                       PRBool, PRBool aNew) {
  if (!sShared || aProperty != sShared->defaultServer) return NS_OK;
  nsCOMPtr<nsIRDFResource> resource = do_QueryInterface(aItem);
  if (resource)
    NotifyObservers(resource, R(kIsDefaultServer), sShared->trueLiteral, nullptr, aNew ? PR_TRUE : PR_FALSE,
                    PR_FALSE);
  return NS_OK;
}

// The remaining folder events change nothing that this graph shows, but the listener interface
// requires the methods, so they report success.
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*,
                                                                   const char*) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemIntPropertyChanged(nsIMsgFolder*, nsIAtom*, int32_t, int32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                          const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsMsgAccountManagerDataSource::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_OK; }
