/*
 * Implements the base of the directory classes on top of two stores. With a preference id set, the
 * name and the other settings are read from and written to that id's preferences branch, which
 * InitDirectoryPrefs opens on first use and keeps until the id changes; without an id, the name
 * lives in a member and the settings calls fail. List fields and the member array stay in memory,
 * and the array is created on first need by EnsureAddressLists. The second class adds a database
 * row id and keeps the array free of duplicates.
 */
#include "nsAbDirProperty.h"

#include <cstring>
#include "nsComponentManagerUtils.h"
#include "nsIAbManager.h"
#include "nsIPrefLocalizedString.h"
#include "nsIPrefService.h"
#include "nsMemory.h"

// Success code with no value written (null out argument).
#define NS_SUCCESS_NO_DATE ((nsresult)0x004F0002u)

NS_IMPL_ISUPPORTS(nsAbDirProperty, nsIAbDirectory)

NS_IMETHODIMP nsAbDirProperty::GetPropertiesChromeURI(nsACString& aURI) {
  aURI.Assign("chrome://messenger/content/addressbook/abAddressBookNameDialog.xul");
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetOperations(int32_t* aOperations) {
  NS_ENSURE_ARG_POINTER(aOperations);
  *aOperations = kAbDirOpRead | kAbDirOpWrite | kAbDirOpSearch;
  return NS_OK;
}

// The id decides where the name comes from: the member without one, the localized "description"
// setting with one. A setting that is missing or empty gives an empty name and success.
NS_IMETHODIMP nsAbDirProperty::GetDirName(nsAString& aName) {
  if (mDirPrefId.IsEmpty()) {
    aName = mDirName;
    return NS_OK;
  }
  nsCString name;
  nsresult rv = GetLocalizedStringValue("description", nsCString(), name);
  CopyUTF8toUTF16(name, aName);
  return rv;
}

// Without an id this only changes the member and tells nobody. With one, it writes the setting and
// then notifies the manager's listeners.
NS_IMETHODIMP nsAbDirProperty::SetDirName(const nsAString& aName) {
  if (mDirPrefId.IsEmpty()) {
    mDirName = aName;
    return NS_OK;
  }
  nsString oldName;
  // The old name must be read before the write below, since both use the same setting and the
  // notification reports old and new together.
  GetDirName(oldName);
  nsresult rv = SetLocalizedStringValue("description", NS_ConvertUTF16toUTF8(aName));
  if (NS_FAILED(rv)) return rv;
  // The setting is already stored at this point, so a missing manager only costs the notification
  // and the call still succeeds.
  nsCOMPtr<nsIAbManager> manager = do_GetService(NS_ABMANAGER_CONTRACTID);
  if (manager) manager->NotifyItemPropertyChanged(this, "DirName", oldName.get(), nsString(aName).get());
  return NS_OK;
}

// Needs a preference id: without one InitDirectoryPrefs fails and the error is returned, not the
// default. The same holds for the file name and the position.
NS_IMETHODIMP nsAbDirProperty::GetDirType(int32_t* aType) { return GetIntValue("dirType", 0, aType); }

NS_IMETHODIMP nsAbDirProperty::GetFileName(nsACString& aFileName) {
  return GetStringValue("filename", nsCString(), aFileName);
}

NS_IMETHODIMP nsAbDirProperty::GetURI(nsACString& aURI) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsAbDirProperty::GetPosition(int32_t* aPosition) { return GetIntValue("position", 1, aPosition); }

NS_IMETHODIMP nsAbDirProperty::GetLastModifiedDate(uint32_t* aDate) {
  // A null out argument is answered with a success code of its own, so a caller testing
  // NS_SUCCEEDED alone does not notice that no date was written.
  if (!aDate) return NS_SUCCESS_NO_DATE;
  *aDate = mLastModifiedDate;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::SetLastModifiedDate(uint32_t aDate) {
  // Zero is ignored and does not reset the date: after a call with 500, a call with 0 leaves 500
  // in place.
  if (aDate) mLastModifiedDate = aDate;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetIsMailList(PRBool* aIsMailList) {
  NS_ENSURE_ARG_POINTER(aIsMailList);
  *aIsMailList = mIsMailList;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::SetIsMailList(PRBool aIsMailList) {
  mIsMailList = aIsMailList;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetChildNodes(nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::GetChildCards(nsISimpleEnumerator**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::DeleteDirectory(nsIAbDirectory*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::HasCard(nsIAbCard*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::HasDirectory(nsIAbDirectory*, PRBool*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::AddCard(nsIAbCard*, nsIAbCard**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::ModifyCard(nsIAbCard*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::DeleteCards(nsIArray*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbDirProperty::DropCard(nsIAbCard*, PRBool) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsAbDirProperty::GetIsRemote(PRBool* aIsRemote) {
  NS_ENSURE_ARG_POINTER(aIsRemote);
  *aIsRemote = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetIsSecure(PRBool* aIsSecure) {
  NS_ENSURE_ARG_POINTER(aIsSecure);
  *aIsSecure = PR_FALSE;
  return NS_OK;
}

// The identity key is not looked at: the answer is one application-wide setting, the same for each
// directory that keeps this base version. Unlike GetBoolValue it has no default, so a failed read
// is returned to the caller.
NS_IMETHODIMP nsAbDirProperty::UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return prefs->GetBoolPref("mail.enable_autocomplete", aResult);
}

// Lists do not nest: a book answers true, a mailing list false.
NS_IMETHODIMP nsAbDirProperty::GetSupportsMailingLists(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = !mIsMailList;
  return NS_OK;
}

// Creates the member array on first need. Methods that use mAddressList directly call this first,
// because the pointer is null in a new object and after SetAddressLists(nullptr).
nsresult nsAbDirProperty::EnsureAddressLists() {
  if (mAddressList) return NS_OK;
  nsresult rv;
  mAddressList = do_CreateInstance(NS_ARRAY_CONTRACTID, &rv);
  return rv;
}

NS_IMETHODIMP nsAbDirProperty::GetAddressLists(nsIMutableArray** aLists) {
  NS_ENSURE_ARG_POINTER(aLists);
  *aLists = nullptr;
  nsresult rv = EnsureAddressLists();
  if (NS_FAILED(rv)) return rv;
  // The caller receives its own reference to the live array, not a copy, so elements it adds or
  // removes change this directory too.
  NS_ADDREF(*aLists = mAddressList);
  return NS_OK;
}

// Shares the array passed in and drops the previous one. Null is accepted; the next
// EnsureAddressLists then starts an empty array.
NS_IMETHODIMP nsAbDirProperty::SetAddressLists(nsIMutableArray* aLists) {
  mAddressList = aLists;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::AddMailList(nsIAbDirectory*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsAbDirProperty::GetListNickName(nsAString& aNickName) {
  aNickName = mListNickName;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirProperty::SetListNickName(const nsAString& aNickName) {
  mListNickName = aNickName;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirProperty::GetDescription(nsAString& aDescription) {
  aDescription = mDescription;
  return NS_OK;
}
NS_IMETHODIMP nsAbDirProperty::SetDescription(const nsAString& aDescription) {
  mDescription = aDescription;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::EditMailListToDatabase(const nsACString&, nsIAbCard*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Copies the list flag, name, nickname and description by value, but takes over the source's array
// itself. Both lists then hold the same member array, and a member added through one shows up in
// the other.
NS_IMETHODIMP nsAbDirProperty::CopyMailList(nsIAbDirectory* aSourceList) {
  NS_ENSURE_ARG_POINTER(aSourceList);
  SetIsMailList(PR_TRUE);
  nsString value;
  aSourceList->GetDirName(value);
  // Goes through the normal setter, so the name lands in the member only while this object has no
  // preference id; with one it is written to the preferences and announced.
  SetDirName(value);
  value.clear();
  aSourceList->GetListNickName(value);
  SetListNickName(value);
  value.clear();
  aSourceList->GetDescription(value);
  SetDescription(value);
  nsCOMPtr<nsIMutableArray> members;
  aSourceList->GetAddressLists(getter_AddRefs(members));
  SetAddressLists(members);
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::CreateNewDirectory(const nsAString&, const nsACString&, uint32_t,
                                                  const nsACString&, nsACString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
NS_IMETHODIMP nsAbDirProperty::CreateDirectoryByURI(const nsAString&, const nsACString&) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsAbDirProperty::GetDirPrefId(nsACString& aPrefId) {
  aPrefId = mDirPrefId;
  return NS_OK;
}

// The cached branch belongs to the old id, so it is dropped here and reopened on the next access.
// Otherwise reads and writes would go on reaching the former directory's settings. Setting the
// same id again keeps the branch.
NS_IMETHODIMP nsAbDirProperty::SetDirPrefId(const nsACString& aPrefId) {
  if (mDirPrefId != aPrefId) {
    mDirPrefId = aPrefId;
    mPrefBranch = nullptr;
  }
  return NS_OK;
}

// Every settings accessor calls this before touching mPrefBranch. It does its work once per id and
// fails with NS_ERROR_NOT_INITIALIZED when no id has been set.
nsresult nsAbDirProperty::InitDirectoryPrefs() {
  if (mPrefBranch) return NS_OK;
  if (mDirPrefId.IsEmpty()) return NS_ERROR_NOT_INITIALIZED;
  nsresult rv;
  nsCOMPtr<nsIPrefService> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The trailing dot makes setting names relative to the directory: id "ldap_2.servers.pab" gives
  // the root "ldap_2.servers.pab.", so "position" is read from "ldap_2.servers.pab.position".
  nsCString root = mDirPrefId + ".";
  return prefs->GetBranch(root.get(), getter_AddRefs(mPrefBranch));
}

// A setting that cannot be read yields the default with NS_OK, so callers cannot tell a missing
// value from one equal to the default. An error means that the branch could not be opened, or that
// aResult was null.
NS_IMETHODIMP nsAbDirProperty::GetIntValue(const char* aName, int32_t aDefault, int32_t* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv = InitDirectoryPrefs();
  if (NS_FAILED(rv)) return rv;
  // The read goes into a local, so a failed one cannot leave a partial result in the caller's
  // variable.
  PRInt32 value = 0;
  *aResult = NS_SUCCEEDED(mPrefBranch->GetIntPref(aName, &value)) ? value : aDefault;
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetBoolValue(const char* aName, PRBool aDefault, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsresult rv = InitDirectoryPrefs();
  if (NS_FAILED(rv)) return rv;
  PRBool value = PR_FALSE;
  *aResult = NS_SUCCEEDED(mPrefBranch->GetBoolPref(aName, &value)) ? value : aDefault;
  return NS_OK;
}

// Falls back to the default when the setting cannot be read or holds the marker below. An empty
// stored string is a real value and is returned as empty, unlike in GetLocalizedStringValue.
NS_IMETHODIMP nsAbDirProperty::GetStringValue(const char* aName, const nsACString& aDefault, nsACString& aResult) {
  nsresult rv = InitDirectoryPrefs();
  if (NS_FAILED(rv)) return rv;
  char* value = nullptr;
  // "(null" is how an old build wrote a missing value.
  if (NS_SUCCEEDED(mPrefBranch->GetCharPref(aName, &value)) && value && strcmp(value, "(null"))
    aResult.Assign(value);
  else
    aResult = aDefault;
  // GetCharPref hands over an allocated string that must be freed on both paths; after a failed
  // read the pointer is still null, which NS_Free accepts.
  NS_Free(value);
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::GetLocalizedStringValue(const char* aName, const nsACString& aDefault,
                                                       nsACString& aResult) {
  nsresult rv = InitDirectoryPrefs();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefLocalizedString> localized;
  // The result code is not needed: on failure localized stays null, data stays null, and the empty
  // value selects the default.
  mPrefBranch->GetComplexValue(aName, NS_GET_IID(nsIPrefLocalizedString), getter_AddRefs(localized));
  PRUnichar* data = nullptr;
  if (localized) localized->GetData(&data);
  // The text is copied into value before data is freed, since value is still used afterwards.
  nsString value(data ? data : u"");
  NS_Free(data);
  // Empty counts as missing here. After storing "", a read with default "Book" returns "Book".
  if (value.IsEmpty())
    aResult = aDefault;
  else
    CopyUTF16toUTF8(value, aResult);
  return NS_OK;
}

NS_IMETHODIMP nsAbDirProperty::SetIntValue(const char* aName, int32_t aValue) {
  nsresult rv = InitDirectoryPrefs();
  return NS_FAILED(rv) ? rv : mPrefBranch->SetIntPref(aName, aValue);
}

NS_IMETHODIMP nsAbDirProperty::SetBoolValue(const char* aName, PRBool aValue) {
  nsresult rv = InitDirectoryPrefs();
  return NS_FAILED(rv) ? rv : mPrefBranch->SetBoolPref(aName, aValue);
}

// The preferences call takes a NUL-terminated pointer, which an nsACString does not promise; the
// temporary nsCString supplies one that lives until the call returns.
NS_IMETHODIMP nsAbDirProperty::SetStringValue(const char* aName, const nsACString& aValue) {
  nsresult rv = InitDirectoryPrefs();
  return NS_FAILED(rv) ? rv : mPrefBranch->SetCharPref(aName, nsCString(aValue).get());
}

NS_IMETHODIMP nsAbDirProperty::SetLocalizedStringValue(const char* aName, const nsACString& aValue) {
  nsresult rv = InitDirectoryPrefs();
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIPrefLocalizedString> localized = do_CreateInstance(NS_PREFLOCALIZEDSTRING_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // The localized string object holds UTF-16, so the UTF-8 value is converted here and
  // GetLocalizedStringValue converts it back.
  localized->SetData(NS_ConvertUTF8toUTF16(aValue).get());
  return mPrefBranch->SetComplexValue(aName, NS_GET_IID(nsIPrefLocalizedString), localized);
}

// ---------------------------------------------------------------------------

NS_IMPL_ADDREF_INHERITED(nsAbMDBDirProperty, nsAbDirProperty)
NS_IMPL_RELEASE_INHERITED(nsAbMDBDirProperty, nsAbDirProperty)
NS_INTERFACE_MAP_BEGIN(nsAbMDBDirProperty)
  NS_INTERFACE_MAP_ENTRY(nsIAbMDBDirectory)
NS_INTERFACE_MAP_END_INHERITING(nsAbDirProperty)

NS_IMETHODIMP nsAbMDBDirProperty::AddDirectory(const char*, nsIAbDirectory**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbMDBDirProperty::GetDatabaseFile(nsILocalFile**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbMDBDirProperty::GetDatabase(nsIAddrDatabase**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbMDBDirProperty::RemoveSubDirectories() { return NS_ERROR_NOT_IMPLEMENTED; }

// Adds an element at most once. Adding one that is already there succeeds and leaves the array and
// its order unchanged.
NS_IMETHODIMP nsAbMDBDirProperty::AddToAddressList(nsISupports* aElement) {
  NS_ENSURE_ARG_POINTER(aElement);
  nsresult rv = EnsureAddressLists();
  if (NS_FAILED(rv)) return rv;
  // The array compares identities: always hand it the canonical pointer.
  nsCOMPtr<nsISupports> canonical = do_QueryInterface(aElement);
  uint32_t index = 0;
  if (NS_SUCCEEDED(mAddressList->IndexOf(0, canonical, &index))) return NS_OK;
  // PR_FALSE asks for a strong reference, so the array keeps the element alive.
  return mAddressList->AppendElement(canonical, PR_FALSE);
}

// Does what CopyMailList does, sharing of the member array included, and then takes over the row
// id, so the copy refers to the same database row as its source.
NS_IMETHODIMP nsAbMDBDirProperty::CopyDBMailList(nsIAbMDBDirectory* aSourceList) {
  NS_ENSURE_ARG_POINTER(aSourceList);
  // The list fields are reached through nsIAbDirectory, a separate interface from the one passed
  // in. A source without it is refused before anything has been changed.
  nsCOMPtr<nsIAbDirectory> source = do_QueryInterface(aSourceList);
  if (!source) return NS_ERROR_NO_INTERFACE;
  CopyMailList(source);
  uint32_t rowID = 0;
  aSourceList->GetDbRowID(&rowID);
  return SetDbRowID(rowID);
}

// A list goes into the same array as other elements, so it gets the same null check and duplicate
// test.
NS_IMETHODIMP nsAbMDBDirProperty::AddMailListToDirectory(nsIAbDirectory* aList) { return AddToAddressList(aList); }
NS_IMETHODIMP nsAbMDBDirProperty::RemoveElementFromAddressList(nsIAbCard*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsAbMDBDirProperty::GetDbRowID(uint32_t* aID) {
  NS_ENSURE_ARG_POINTER(aID);
  *aID = mDbRowID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBDirProperty::SetDbRowID(uint32_t aID) {
  mDbRowID = aID;
  return NS_OK;
}
NS_IMETHODIMP nsAbMDBDirProperty::NotifyDirItemAdded(nsISupports*) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbMDBDirProperty::ClearDatabase() { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsAbMDBDirProperty::CardForEmailAddress(const nsACString&, nsIAbCard**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}
