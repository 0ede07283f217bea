// What every directory shares: name, list fields, member array and the
// settings in its "ldap_2.servers.<id>." preferences branch. The kinds of
// directory override the operations this base answers "not implemented".
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbDirectory.h"
#include "nsIArray.h"
#include "nsIPrefBranch.h"

// Works as a fallback for its subclasses: an operation not overridden still links and runs, and
// reports its result through the nsresult. A preference id should be set before the settings are
// used; the in-memory list fields work without one.
class nsAbDirProperty : public nsIAbDirectory {
 public:
  NS_DECL_ISUPPORTS

  nsAbDirProperty() = default;

  NS_IMETHOD GetPropertiesChromeURI(nsACString& aURI) override;
  NS_IMETHOD GetOperations(int32_t* aOperations) override;
  NS_IMETHOD GetDirName(nsAString& aName) override;
  // With a preference id set, this calls out to the manager's listeners before it returns, so they
  // may run while the caller is still in the middle of its own change.
  NS_IMETHOD SetDirName(const nsAString& aName) override;
  NS_IMETHOD GetDirType(int32_t* aType) override;
  NS_IMETHOD GetFileName(nsACString& aFileName) override;
  NS_IMETHOD GetURI(nsACString& aURI) override;
  NS_IMETHOD GetPosition(int32_t* aPosition) override;
  NS_IMETHOD GetLastModifiedDate(uint32_t* aDate) override;
  NS_IMETHOD SetLastModifiedDate(uint32_t aDate) override;
  NS_IMETHOD GetIsMailList(PRBool* aIsMailList) override;
  NS_IMETHOD SetIsMailList(PRBool aIsMailList) override;
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) override;
  NS_IMETHOD HasCard(nsIAbCard* aCard, PRBool* aResult) override;
  NS_IMETHOD HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) override;
  NS_IMETHOD AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) override;
  NS_IMETHOD ModifyCard(nsIAbCard* aCard) override;
  NS_IMETHOD DeleteCards(nsIArray* aCards) override;
  NS_IMETHOD DropCard(nsIAbCard* aCard, PRBool aNeedToCopyCard) override;
  NS_IMETHOD GetIsRemote(PRBool* aIsRemote) override;
  NS_IMETHOD GetIsSecure(PRBool* aIsSecure) override;
  NS_IMETHOD UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) override;
  NS_IMETHOD GetSupportsMailingLists(PRBool* aResult) override;
  // Returns an added reference to the array in use, created empty if there was none, so on success
  // the result is not null.
  NS_IMETHOD GetAddressLists(nsIMutableArray** aLists) override;
  NS_IMETHOD SetAddressLists(nsIMutableArray* aLists) override;
  NS_IMETHOD AddMailList(nsIAbDirectory* aList) override;
  NS_IMETHOD GetListNickName(nsAString& aNickName) override;
  NS_IMETHOD SetListNickName(const nsAString& aNickName) override;
  NS_IMETHOD GetDescription(nsAString& aDescription) override;
  NS_IMETHOD SetDescription(const nsAString& aDescription) override;
  NS_IMETHOD EditMailListToDatabase(const nsACString& aURI, nsIAbCard* aListCard) override;
  NS_IMETHOD CopyMailList(nsIAbDirectory* aSourceList) override;
  NS_IMETHOD CreateNewDirectory(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                                const nsACString& aPrefName, nsACString& aResult) override;
  NS_IMETHOD CreateDirectoryByURI(const nsAString& aDisplayName, const nsACString& aURI) override;
  NS_IMETHOD GetDirPrefId(nsACString& aPrefId) override;
  // Changes only which settings this object uses. Nothing is moved from the old branch to the new
  // one, and a name held in mDirName is not written out.
  NS_IMETHOD SetDirPrefId(const nsACString& aPrefId) override;
  // The names given to these accessors are relative to the directory's branch, for example
  // "position" and not the full preference name. The readers take a default for a missing setting;
  // the writers below pass the preference call's own result back.
  NS_IMETHOD GetIntValue(const char* aName, int32_t aDefault, int32_t* aResult) override;
  NS_IMETHOD GetBoolValue(const char* aName, PRBool aDefault, PRBool* aResult) override;
  NS_IMETHOD GetStringValue(const char* aName, const nsACString& aDefault, nsACString& aResult) override;
  NS_IMETHOD GetLocalizedStringValue(const char* aName, const nsACString& aDefault, nsACString& aResult) override;
  NS_IMETHOD SetIntValue(const char* aName, int32_t aValue) override;
  NS_IMETHOD SetBoolValue(const char* aName, PRBool aValue) override;
  NS_IMETHOD SetStringValue(const char* aName, const nsACString& aValue) override;
  NS_IMETHOD SetLocalizedStringValue(const char* aName, const nsACString& aValue) override;

 protected:
  // Protected because the object is reference counted: it is destroyed by its last Release, not by
  // a direct delete or as a local variable.
  virtual ~nsAbDirProperty() = default;
  // Must succeed before mPrefBranch is used, as the pointer is null until then.
  nsresult InitDirectoryPrefs();
  nsresult EnsureAddressLists();

  // Stays 0 until a nonzero date is set, and cannot be set back to 0 through the setter.
  uint32_t mLastModifiedDate = 0;
  // Holds the name only while mDirPrefId is empty. Once an id is set, GetDirName and SetDirName
  // leave this field alone, so it may hold an outdated name.
  nsString mDirName;
  nsString mListNickName;
  nsString mDescription;
  // Also decides GetSupportsMailingLists, which is its negation.
  PRBool mIsMailList = PR_FALSE;
  // Full preference root without the trailing dot. Change it through SetDirPrefId, as a direct
  // assignment would leave mPrefBranch pointing at the old id's settings.
  nsCString mDirPrefId;
  // Cache for the branch of the current mDirPrefId; null means not opened yet.
  nsCOMPtr<nsIPrefBranch> mPrefBranch;
  // May be null, and may be shared with another directory after CopyMailList or SetAddressLists.
  nsCOMPtr<nsIMutableArray> mAddressList;
};

// The part of a local book or list that needs no database.
class nsAbMDBDirProperty : public nsIAbMDBDirectory, public nsAbDirProperty {
 public:
  // Both bases bring in nsISupports. The inherited form forwards AddRef and Release to
  // nsAbDirProperty, so the object has one reference count whichever interface it is held through.
  NS_DECL_ISUPPORTS_INHERITED

  NS_IMETHOD AddDirectory(const char* aURI, nsIAbDirectory** aChild) override;
  NS_IMETHOD GetDatabaseFile(nsILocalFile** aFile) override;
  NS_IMETHOD GetDatabase(nsIAddrDatabase** aDatabase) override;
  NS_IMETHOD RemoveSubDirectories() override;
  // Elements are compared by their canonical nsISupports pointer, so two separate card objects
  // with equal contents count as two members.
  NS_IMETHOD AddToAddressList(nsISupports* aElement) override;
  NS_IMETHOD CopyDBMailList(nsIAbMDBDirectory* aSourceList) override;
  NS_IMETHOD AddMailListToDirectory(nsIAbDirectory* aList) override;
  NS_IMETHOD RemoveElementFromAddressList(nsIAbCard* aCard) override;
  NS_IMETHOD GetDbRowID(uint32_t* aID) override;
  NS_IMETHOD SetDbRowID(uint32_t aID) override;
  NS_IMETHOD NotifyDirItemAdded(nsISupports* aItem) override;
  NS_IMETHOD ClearDatabase() override;
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) override;

 protected:
  ~nsAbMDBDirProperty() override = default;
  // 0 until set. The value is only stored and returned here, with no check that such a row exists.
  uint32_t mDbRowID = 0;
  uint32_t mServerID = 0;  // unused by the base
};
