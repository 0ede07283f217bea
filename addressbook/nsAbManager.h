// The address-book manager: directories by URI, creation and deletion,
// the change-notification hub, and the "-addressbook" command-line flag.
#pragma once

#include "nsCOMPtr.h"
#include "nsIAbManager.h"
#include "nsICommandLine.h"
#include "nsTObserverArray.h"

// The listener list is the whole state of this class. Directories are not cached here: they are
// fetched by URI on every call, so there is nothing to refresh when books come or go.
class nsAbManager final : public nsIAbManager, public nsICommandLineHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetDirectories(nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetDirectory(const nsACString& aURI, nsIAbDirectory** aResult) override;
  NS_IMETHOD NewAddressBook(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                            const nsACString& aPrefName, nsACString& aResult) override;
  NS_IMETHOD DeleteAddressBook(const nsACString& aURI) override;
  NS_IMETHOD ExportAddressBook(nsIDOMWindow* aParentWin, nsIAbDirectory* aDirectory) override;
  NS_IMETHOD AddAddressBookListener(nsIAbListener* aListener, uint32_t aFlags) override;
  NS_IMETHOD RemoveAddressBookListener(nsIAbListener* aListener) override;
  NS_IMETHOD NotifyItemPropertyChanged(nsISupports* aItem, const char* aProperty, const PRUnichar* aOldValue,
                                       const PRUnichar* aNewValue) override;
  NS_IMETHOD NotifyDirectoryItemAdded(nsIAbDirectory* aParent, nsISupports* aItem) override;
  NS_IMETHOD NotifyDirectoryItemDeleted(nsIAbDirectory* aParent, nsISupports* aItem) override;
  NS_IMETHOD NotifyDirectoryDeleted(nsIAbDirectory* aParent, nsISupports* aDirectory) override;
  NS_IMETHOD GetUserProfileDirectory(nsILocalFile** aResult) override;
  NS_IMETHOD MailListNameExists(const PRUnichar* aName, PRBool* aExists) override;
  NS_IMETHOD EscapedVCardToAbCard(const char* aEscapedVCard, nsIAbCard** aResult) override;

  NS_IMETHOD Handle(nsICommandLine* aCommandLine) override;
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override;

 private:
  // Private because the object is reference counted and must end through Release.
  ~nsAbManager() = default;
  // The reference is an owning one, so a listener lives at least until it is removed. The flags
  // are a bit mask of the kAbListener values it wants to hear about.
  struct Entry {
    nsCOMPtr<nsIAbListener> listener;
    uint32_t flags;
    // Flags are left out so that a listener can be found for removal without knowing what it
    // registered for.
    bool operator==(const Entry& aOther) const { return listener == aOther.listener; }
  };
  // An observer array, not a plain one, because listeners may come and go during a notification.
  nsTObserverArray<Entry> mListeners;
};
