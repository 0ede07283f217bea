/*
 * Presents an LDAP server as an address book directory, with its settings held as preferences
 * under the directory's pref id. Init must come first, since it derives that id from the URI.
 * Online, GetChildCards starts a search whose cards arrive later through OnSearchFoundCard;
 * offline, it reads the local replica instead. AddCard and ModifyCard build their request through
 * CardRequest and, like DeleteCards, pass it to AbLDAPDoModify. The lock mLock guards the search
 * state: the cache of found cards, the running flag and the query context.
 */
#include "nsAbLDAPDirectory.h"

#include "nsAbLDAPDirectoryQuery.h"
#include "nsAbLDAPUtils.h"
#include "nsComponentManagerUtils.h"
#include "nsDirPrefs.h"
#include "nsDirectoryServiceUtils.h"
#include "nsIAbCard.h"
#include "nsIAbLDAPAttributeMap.h"
#include "nsIAbLDAPCard.h"
#include "nsIAbManager.h"
#include "nsIAddrDatabase.h"
#include "nsIIOService.h"
#include "nsILDAPModification.h"
#include "nsILDAPService.h"
#include "nsILDAPURL.h"
#include "nsILocalFile.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgIdentity.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIRDFService.h"
#include "nsISimpleEnumerator.h"
#include "nsLDAPEscape.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

static const char kLDAPDirectoryRoot[] = "divo-abldapdirectory://";
// The terminating NUL is not counted, so this is 23, the offset at which the rest of the URI
// starts.
static const size_t kLDAPDirectoryRootLength = sizeof(kLDAPDirectoryRoot) - 1;
static const char kDefaultObjectClasses[] = "top,person,organizationalPerson,inetOrgPerson,divovidAbPersonAlpha";

NS_IMPL_ADDREF_INHERITED(nsAbLDAPDirectory, nsAbDirRDFResource)
NS_IMPL_RELEASE_INHERITED(nsAbLDAPDirectory, nsAbDirRDFResource)
NS_INTERFACE_MAP_BEGIN(nsAbLDAPDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirSearchListener)
  NS_INTERFACE_MAP_ENTRY(nsIAbLDAPDirectory)
  NS_INTERFACE_MAP_ENTRY(nsIAbDirectorySearch)
NS_INTERFACE_MAP_END_INHERITING(nsAbDirRDFResource)

namespace {

// The pointers borrow the strings' own buffers: aList must outlive the result and stay unchanged
// while it is in use.
std::vector<const char*> Pointers(const std::vector<std::string>& aList) {
  std::vector<const char*> out;
  for (const std::string& s : aList) out.push_back(s.c_str());
  return out;
}

}  // namespace

nsAbLDAPDirectory::nsAbLDAPDirectory() = default;
nsAbLDAPDirectory::~nsAbLDAPDirectory() = default;

NS_IMETHODIMP nsAbLDAPDirectory::Init(const char* aURI) {
  NS_ENSURE_ARG_POINTER(aURI);
  nsCString uri(aURI);
  if (!StringBeginsWith(uri, nsCString(kLDAPDirectoryRoot))) return NS_ERROR_UNEXPECTED;
  nsCString prefId = Substring(uri, kLDAPDirectoryRootLength);
  int32_t query = prefId.FindChar('?');
  if (query != kNotFound) prefId.Truncate(size_t(query));
  SetDirPrefId(prefId);
  nsresult rv = nsAbDirRDFResource::Init(aURI);
  if (NS_FAILED(rv)) return rv;
  // Set last, so GetURI keeps failing until the base class has accepted the URI.
  mInitialized = true;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetPropertiesChromeURI(nsACString& aURI) {
  aURI.Assign("chrome://messenger/content/addressbook/pref-directory-add.xul");
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetOperations(int32_t* aOperations) {
  NS_ENSURE_ARG_POINTER(aOperations);
  *aOperations = kAbDirOpSearch;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetURI(nsACString& aURI) {
  if (!mInitialized) return NS_ERROR_NOT_INITIALIZED;
  aURI = mURI;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetChildNodes(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  return NS_NewEmptyEnumerator(aResult);
}

// The two modes answer differently. Offline, the replica's cards come back directly in the
// enumerator; online, the enumerator is empty and the cards are announced one by one while the
// search runs.
NS_IMETHODIMP nsAbLDAPDirectory::GetChildCards(nsISimpleEnumerator** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool offline = PR_FALSE;
  io->GetOffline(&offline);
  if (offline) {
    nsCString fileName;
    rv = GetReplicationFileName(fileName);
    // Without a replica there is nothing to list: the call succeeds and *aResult stays null, so
    // callers must test the pointer as well as the result code.
    if (NS_FAILED(rv) || fileName.IsEmpty()) return NS_OK;
    // The name comes from a preference and becomes part of a URI below, so it has to be a plain
    // leaf name in the profile before it is used.
    if (!IsProfileLeafName(fileName)) return NS_ERROR_FILE_ACCESS_DENIED;
    nsCString localURI = nsCString("divo-abmdbdirectory://") + fileName;
    // The query goes along, so that the replica is searched with the same condition as the server
    // would be.
    if (mIsQueryURI) localURI += "?" + mQueryString;
    nsCOMPtr<nsIRDFService> rdf = do_GetService(NS_RDF_SERVICE_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIRDFResource> resource;
    rv = rdf->GetResource(localURI, getter_AddRefs(resource));
    if (NS_FAILED(rv)) return rv;
    nsCOMPtr<nsIAbDirectory> local = do_QueryInterface(resource, &rv);
    if (NS_FAILED(rv)) return rv;
    return local->GetChildCards(aResult);
  }
  // For a directory that isn't a query StartSearch does nothing and succeeds, so the listing is
  // simply empty.
  rv = StartSearch();
  if (NS_FAILED(rv)) return rv;
  return NS_NewEmptyEnumerator(aResult);
}

// Looks among the cards found by the latest search and compares object pointers, not contents: an
// equal copy of a found card is not a match.
NS_IMETHODIMP nsAbLDAPDirectory::HasCard(nsIAbCard* aCard, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  std::lock_guard<std::mutex> guard(mLock);
  *aResult = PR_FALSE;
  for (auto& c : mCache) *aResult = *aResult || c == aCard;
  // While the search runs, a missing card may still arrive, so "no" can't be given as a final
  // answer yet. A card already found is reported at once.
  if (!*aResult && mPerformingQuery) return NS_ERROR_NOT_AVAILABLE;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetIsRemote(PRBool* aIsRemote) {
  NS_ENSURE_ARG_POINTER(aIsRemote);
  *aIsRemote = PR_TRUE;
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetIsSecure(PRBool* aIsSecure) {
  NS_ENSURE_ARG_POINTER(aIsSecure);
  nsCString uri;
  nsresult rv = GetStringValue("uri", nsCString(), uri);
  if (NS_FAILED(rv)) return rv;
  *aIsSecure = StringBeginsWith(uri, nsCString("ldaps:"));
  return NS_OK;
}

NS_IMETHODIMP nsAbLDAPDirectory::GetSupportsMailingLists(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

// Says whether the local replica of this directory should serve autocompletion. The answer is yes
// when the application is offline, this is the directory chosen by the identity or by the global
// preference, and the replica file exists. Cases that don't apply return NS_OK with false.
NS_IMETHODIMP nsAbLDAPDirectory::UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool offline = PR_FALSE;
  io->GetOffline(&offline);
  if (!offline) return NS_OK;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  PRBool useDirectory = PR_FALSE;
  prefs->GetBoolPref("ldap_2.autoComplete.useDirectory", &useDirectory);
  // With the global switch off, an identity is the one remaining way to choose a directory, so an
  // empty key settles the matter.
  if (!useDirectory && aIdentityKey.IsEmpty()) return NS_OK;
  nsCString prefId;
  if (!aIdentityKey.IsEmpty()) {
    nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
    nsCOMPtr<nsIMsgIdentity> identity;
    if (accounts && NS_SUCCEEDED(accounts->GetIdentity(aIdentityKey, getter_AddRefs(identity))) && identity) {
      PRBool overrides = PR_FALSE;
      identity->GetOverrideGlobalPref(&overrides);
      // An identity that overrides the global setting wins even when the global switch is off. If
      // it names no directory, prefId stays empty and the global choice below is tried.
      if (overrides) identity->GetDirectoryServer(prefId);
    }
  }
  if (prefId.IsEmpty()) {
    if (!useDirectory) return NS_OK;
    char* value = nullptr;
    if (NS_SUCCEEDED(prefs->GetCharPref("ldap_2.autoComplete.directoryServer", &value)) && value) prefId = value;
    NS_Free(value);
  }
  // Both sides are pref ids, and mDirPrefId is the one Init took from the URI. If
  // "ldap_2.servers.a" is chosen, every other directory stops here.
  if (prefId != mDirPrefId) return NS_OK;
  nsCOMPtr<nsILocalFile> file;
  // A replica name that is unset or not acceptable means there is no replica to use, which is an
  // answer here and not an error.
  if (NS_FAILED(GetReplicationFile(getter_AddRefs(file)))) return NS_OK;
  PRBool exists = PR_FALSE;
  file->Exists(&exists);
  *aResult = exists;
  return NS_OK;
}

// ---- searches

NS_IMETHODIMP nsAbLDAPDirectory::StartSearch() {
  // A directory without a query has no search to run, and that counts as success.
  if (!mIsQueryURI || mQueryString.IsEmpty()) return NS_OK;
  // Ends the previous search first, while mContext still identifies it; the new context overwrites
  // that value below.
  StopSearch();
  nsresult rv;
  nsCOMPtr<nsIAbBooleanExpression> expression;
  rv = ConvertQueryStringToExpression(mQueryString.get(), getter_AddRefs(expression));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbDirectoryQueryArguments> arguments = do_CreateInstance(NS_ABDIRECTORYQUERYARGUMENTS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  arguments->SetExpression(expression);
  arguments->SetQuerySubDirectories(PR_TRUE);
  nsCOMPtr<nsIAbLDAPAttributeMap> map;
  rv = GetAttributeMap(getter_AddRefs(map));
  if (NS_FAILED(rv)) return rv;
  arguments->SetTypeSpecificArg(map);
  int32_t maxHits = 100;
  // A limit that can't be read falls back to 100, the same default GetMaxHits uses for an unset
  // preference.
  if (NS_FAILED(GetMaxHits(&maxHits))) maxHits = 100;
  // The query object is created on the first search and kept for later ones; StopSearch needs it
  // to reach a running query.
  if (!mDirectoryQuery) {
    mDirectoryQuery = do_CreateInstance(NS_ABLDAPDIRECTORYQUERY_CONTRACTID, &rv);
    if (NS_FAILED(rv)) return rv;
  }
  int32_t context = 0;
  rv = mDirectoryQuery->DoQuery(this, arguments, this, maxHits, 0, &context);
  if (NS_FAILED(rv)) return rv;
  std::lock_guard<std::mutex> guard(mLock);
  mContext = context;
  mPerformingQuery = true;
  mCache.clear();
  return NS_OK;
}

// Does nothing when no search is running, so it can be called at any time. The flag is tested and
// cleared under one lock, so of two simultaneous calls just one goes on to stop the query.
NS_IMETHODIMP nsAbLDAPDirectory::StopSearch() {
  std::unique_lock<std::mutex> guard(mLock);
  if (!mPerformingQuery) return NS_OK;
  mPerformingQuery = false;
  int32_t context = mContext;
  // Released before calling out: the mutex isn't recursive, and a listener callback made from
  // within StopQuery would block on it.
  guard.unlock();
  if (!mDirectoryQuery) return NS_ERROR_NULL_POINTER;
  return mDirectoryQuery->StopQuery(context);
}

// Called for each card the query finds. The card enters the cache before the notification, so a
// listener that asks HasCard in response already gets true.
NS_IMETHODIMP nsAbLDAPDirectory::OnSearchFoundCard(nsIAbCard* aCard) {
  {
    std::lock_guard<std::mutex> guard(mLock);
    mCache.push_back(aCard);
  }
  nsresult rv;
  // The lock has ended with the block above, because listeners may call back into methods that
  // take it.
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return manager->NotifyDirectoryItemAdded(this, aCard);
}

// The cache is kept, so HasCard goes on answering for the finished search, now with a definite no
// for cards that weren't found.
NS_IMETHODIMP nsAbLDAPDirectory::OnSearchFinished(int32_t, const nsAString&) {
  std::lock_guard<std::mutex> guard(mLock);
  mPerformingQuery = false;
  return NS_OK;
}

// ---- changes on the server

nsresult nsAbLDAPDirectory::CardRequest(nsIAbLDAPCard* aCard, int32_t aOperation, nsIArray** aModifications,
                                        nsACString& aRdn) {
  // Shared by AddCard and ModifyCard: fetches the attribute map and the configured class and RDN
  // lists, then has the card produce both its modifications and its RDN. The caller chooses the
  // operation and sends the result.
  nsCOMPtr<nsIAbLDAPAttributeMap> map;
  nsresult rv = GetAttributeMap(getter_AddRefs(map));
  if (NS_FAILED(rv)) return rv;
  nsCString classList, rdnList;
  GetObjectClasses(classList);
  GetRdnAttributes(rdnList);
  // The string vectors have to stay alive until both card calls are done, because the pointer
  // lists made from them own nothing.
  std::vector<std::string> classes = AbSplitCommas(classList), rdnAttributes = AbSplitCommas(rdnList);
  std::vector<const char*> classPointers = Pointers(classes), rdnPointers = Pointers(rdnAttributes);
  rv = aCard->GetLDAPMessageInfo(map, uint32_t(classPointers.size()), classPointers.data(), aOperation,
                                 aModifications);
  if (NS_FAILED(rv)) return rv;
  return aCard->BuildRdn(map, uint32_t(rdnPointers.size()), rdnPointers.data(), aRdn);
}

// Works on a new LDAP card filled from aCard, so the caller's card isn't changed. aAddedCard may
// be null; otherwise it receives the new card once AbLDAPDoModify has succeeded.
NS_IMETHODIMP nsAbLDAPDirectory::AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  nsresult rv;
  nsCOMPtr<nsILDAPURL> url;
  rv = GetLdapURL(getter_AddRefs(url));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbCard> card = do_CreateInstance(NS_ABLDAPCARD_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = card->Copy(aCard);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAbLDAPCard> ldapCard = do_QueryInterface(card, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> modifications;
  nsCString rdn;
  rv = CardRequest(ldapCard, nsILDAPModification::MOD_ADD, getter_AddRefs(modifications), rdn);
  if (NS_FAILED(rv)) return rv;
  nsCString baseDn;
  url->GetDn(baseDn);
  // The entry goes directly below the base DN of the directory's URL: the RDN "cn=Ann" and the
  // base "dc=example,dc=org" give "cn=Ann,dc=example,dc=org".
  nsCString dn = rdn + "," + baseDn;
  ldapCard->SetDn(dn);
  rv = AbLDAPDoModify(this, 0, dn, modifications, nsCString(), nsCString());
  if (NS_FAILED(rv)) return rv;
  if (aAddedCard) card.forget(aAddedCard);
  return NS_OK;
}

// Takes cards that implement nsIAbLDAPCard and carry the DN of their entry. The RDN is rebuilt
// from the current values, because an edit may have changed an attribute that is part of the
// entry's name.
NS_IMETHODIMP nsAbLDAPDirectory::ModifyCard(nsIAbCard* aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  nsresult rv;
  nsCOMPtr<nsIAbLDAPCard> ldapCard = do_QueryInterface(aCard, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIArray> modifications;
  nsCString newRdn;
  rv = CardRequest(ldapCard, nsILDAPModification::MOD_REPLACE, getter_AddRefs(modifications), newRdn);
  if (NS_FAILED(rv)) return rv;
  nsCString dn;
  ldapCard->GetDn(dn);
  // The old RDN and the parent from the DN the server gave; the RDNs are
  // compared with their escapes undone, as the server may spell them
  // otherwise.
  nsCOMPtr<nsILDAPService> service = do_GetService(NS_LDAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString oldRdn, parent;
  uint32_t count = 0;
  char** names = nullptr;
  rv = service->ParseDn(dn.get(), oldRdn, parent, &count, &names);
  if (NS_FAILED(rv)) return rv;
  // ParseDn also returns the attribute names of the RDN; they aren't needed, but the array has to
  // be freed here.
  NS_FREE_XPCOM_ALLOCATED_POINTER_ARRAY(count, names);
  // An unchanged name needs the attribute changes alone, so the RDN and parent are passed empty.
  // If the card of "cn=Ann Lee,dc=example,dc=org" now says Ann Roy, "cn=Ann Lee" and "cn=Ann Roy"
  // differ, and the new RDN goes along with the parent "dc=example,dc=org".
  if (LDAPUnescapeDN(oldRdn) == LDAPUnescapeDN(newRdn))
    return AbLDAPDoModify(this, 2, dn, modifications, nsCString(), nsCString());
  return AbLDAPDoModify(this, 2, dn, modifications, newRdn, parent);
}

// One request per card, in array order. The first failure ends the loop, and requests made for
// earlier cards are not undone. An empty array succeeds.
NS_IMETHODIMP nsAbLDAPDirectory::DeleteCards(nsIArray* aCards) {
  NS_ENSURE_ARG_POINTER(aCards);
  uint32_t count = 0;
  aCards->GetLength(&count);
  for (uint32_t i = 0; i < count; i++) {
    nsCOMPtr<nsIAbLDAPCard> card;
    nsresult rv = aCards->QueryElementAt(i, NS_GET_IID(nsIAbLDAPCard), getter_AddRefs(card));
    if (NS_FAILED(rv)) return rv;
    nsCString dn;
    card->GetDn(dn);
    rv = AbLDAPDoModify(this, 1, dn, nullptr, nsCString(), nsCString());
    if (NS_FAILED(rv)) return rv;
  }
  return NS_OK;
}

// ---- settings

NS_IMETHODIMP nsAbLDAPDirectory::GetSearchClientControls(nsIArray** aControls) {
  NS_ENSURE_ARG_POINTER(aControls);
  // May hand out null when no controls were set; otherwise the caller gets its own reference.
  NS_IF_ADDREF(*aControls = mSearchClientControls);
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPDirectory::SetSearchClientControls(nsIArray* aControls) {
  mSearchClientControls = aControls;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPDirectory::GetSearchServerControls(nsIArray** aControls) {
  NS_ENSURE_ARG_POINTER(aControls);
  NS_IF_ADDREF(*aControls = mSearchServerControls);
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPDirectory::SetSearchServerControls(nsIArray* aControls) {
  mSearchServerControls = aControls;
  return NS_OK;
}
NS_IMETHODIMP nsAbLDAPDirectory::GetReplicationFileName(nsACString& aName) {
  return GetStringValue("filename", nsCString(), aName);
}
NS_IMETHODIMP nsAbLDAPDirectory::SetReplicationFileName(const nsACString& aName) {
  return SetStringValue("filename", aName);
}
// The preference is text: unset counts as "3", and any stored value other than "3" reads as
// version 2.
NS_IMETHODIMP nsAbLDAPDirectory::GetProtocolVersion(uint32_t* aVersion) {
  NS_ENSURE_ARG_POINTER(aVersion);
  nsCString text;
  nsresult rv = GetStringValue("protocolVersion", nsCString("3"), text);
  if (NS_FAILED(rv)) return rv;
  *aVersion = text == "3" ? 3 : 2;
  return NS_OK;
}
// Stores one of the two values the getter knows, so any number other than 3 is saved as "2".
NS_IMETHODIMP nsAbLDAPDirectory::SetProtocolVersion(uint32_t aVersion) {
  return SetStringValue("protocolVersion", nsCString(aVersion == 3 ? "3" : "2"));
}
NS_IMETHODIMP nsAbLDAPDirectory::GetAuthDn(nsACString& aDn) { return GetStringValue("auth.dn", nsCString(), aDn); }
NS_IMETHODIMP nsAbLDAPDirectory::SetAuthDn(const nsACString& aDn) { return SetStringValue("auth.dn", aDn); }
NS_IMETHODIMP nsAbLDAPDirectory::GetMaxHits(int32_t* aMaxHits) { return GetIntValue("maxHits", 100, aMaxHits); }
NS_IMETHODIMP nsAbLDAPDirectory::SetMaxHits(int32_t aMaxHits) { return SetIntValue("maxHits", aMaxHits); }
// -1 marks a directory with no stored change number.
NS_IMETHODIMP nsAbLDAPDirectory::GetLastChangeNumber(int32_t* aNumber) {
  return GetIntValue("lastChangeNumber", -1, aNumber);
}
NS_IMETHODIMP nsAbLDAPDirectory::SetLastChangeNumber(int32_t aNumber) {
  return SetIntValue("lastChangeNumber", aNumber);
}
NS_IMETHODIMP nsAbLDAPDirectory::GetDataVersion(nsACString& aVersion) {
  return GetStringValue("dataVersion", nsCString(), aVersion);
}
NS_IMETHODIMP nsAbLDAPDirectory::SetDataVersion(const nsACString& aVersion) {
  return SetStringValue("dataVersion", aVersion);
}
// The map is looked up by pref id, so each directory can have its own attribute mapping.
NS_IMETHODIMP nsAbLDAPDirectory::GetAttributeMap(nsIAbLDAPAttributeMap** aMap) {
  NS_ENSURE_ARG_POINTER(aMap);
  nsresult rv;
  nsCOMPtr<nsIAbLDAPAttributeMapService> service = do_GetService(NS_ABLDAPATTRIBUTEMAPSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->GetMapForPrefBranch(mDirPrefId, aMap);
}

// aURL is set only after the address has parsed, and the caller then owns the reference.
NS_IMETHODIMP nsAbLDAPDirectory::GetLdapURL(nsILDAPURL** aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  nsCString uri;
  nsresult rv = GetStringValue("uri", nsCString(), uri);
  if (NS_FAILED(rv)) return rv;
  if (uri.IsEmpty()) uri = "ldap://" + mURINoQuery.substr(std::min(mURINoQuery.size(), kLDAPDirectoryRootLength));
  nsCOMPtr<nsILDAPURL> url = do_CreateInstance(NS_LDAPURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = url->SetSpec(uri);
  if (NS_FAILED(rv)) return rv;
  url.forget(aURL);
  return NS_OK;
}

// The old address is read before the new one is stored, as the comparison below needs both.
NS_IMETHODIMP nsAbLDAPDirectory::SetLdapURL(nsILDAPURL* aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  nsCString oldUri, newUri;
  GetStringValue("uri", nsCString(), oldUri);
  nsresult rv = aURL->GetSpec(newUri);
  if (NS_FAILED(rv)) return rv;
  rv = SetStringValue("uri", newUri);
  if (NS_FAILED(rv)) return rv;
  bool wasSecure = StringBeginsWith(oldUri, nsCString("ldaps:"));
  bool isSecure = StringBeginsWith(newUri, nsCString("ldaps:"));
  if (oldUri.IsEmpty() || wasSecure != isSecure) {
    nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID, &rv);
    // The address is already stored at this point, so a missing manager costs the notification but
    // doesn't make the call fail.
    if (NS_SUCCEEDED(rv))
      manager->NotifyItemPropertyChanged(static_cast<nsIAbDirectory*>(this), "IsSecure",
                                         wasSecure ? u"true" : u"false", isSecure ? u"true" : u"false");
  }
  return NS_OK;
}

// An unset file name is an error here, unlike in GetChildCards, where it means an empty listing.
NS_IMETHODIMP nsAbLDAPDirectory::GetReplicationFile(nsILocalFile** aFile) {
  NS_ENSURE_ARG_POINTER(aFile);
  *aFile = nullptr;
  nsCString fileName;
  nsresult rv = GetReplicationFileName(fileName);
  if (NS_FAILED(rv)) return rv;
  if (fileName.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
  // A path from the preferences is never opened: only a leaf in the profile.
  return GetProfileLeafFile(fileName, aFile);
}

// Goes through GetReplicationFile, so the database gets the same leaf name check as the file
// itself.
NS_IMETHODIMP nsAbLDAPDirectory::GetReplicationDatabase(nsIAddrDatabase** aDatabase) {
  NS_ENSURE_ARG_POINTER(aDatabase);
  nsCOMPtr<nsILocalFile> file;
  nsresult rv = GetReplicationFile(getter_AddRefs(file));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIAddrDatabase> service = do_GetService(NS_ADDRDATABASE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return service->Open(file, PR_FALSE, PR_TRUE, aDatabase);
}

// A comma-separated list that CardRequest splits for BuildRdn. The default "cn" names entries by
// one attribute; "cn,ou" would give names with two parts joined by "+".
NS_IMETHODIMP nsAbLDAPDirectory::GetRdnAttributes(nsACString& aAttributes) {
  return GetStringValue("rdnAttributes", nsCString("cn"), aAttributes);
}
NS_IMETHODIMP nsAbLDAPDirectory::SetRdnAttributes(const nsACString& aAttributes) {
  return SetStringValue("rdnAttributes", aAttributes);
}
// Also comma-separated. GetLDAPMessageInfo adds whichever of these classes the card doesn't have
// yet, so the setting extends an entry's classes and never removes one.
NS_IMETHODIMP nsAbLDAPDirectory::GetObjectClasses(nsACString& aClasses) {
  return GetStringValue("objectClasses", nsCString(kDefaultObjectClasses), aClasses);
}
NS_IMETHODIMP nsAbLDAPDirectory::SetObjectClasses(const nsACString& aClasses) {
  return SetStringValue("objectClasses", aClasses);
}
