// The address-book manager: finds, creates, deletes and exports books, and
// is the hub through which directories announce their changes.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsIAbDirectory;
class nsIDOMWindow;
class nsILocalFile;
class nsISimpleEnumerator;

#define NS_ABMANAGER_CONTRACTID "@zoduvid.ezu/abmanager;1"
#define NS_ABMANAGER_CID \
  {0xad81b321, 0x8a8a, 0x42ca, {0xa5, 0x08, 0xfe, 0x65, 0x9d, 0x8e, 0x45, 0x86}}

// Listener flags.
enum : uint32_t {
  // Each flag is one bit, so an aFlags mask can hold several: 1 | 8 = 9 asks for additions and
  // property changes only.
  kAbListenerItemAdded = 1,
  kAbListenerItemRemoved = 2,
  kAbListenerDirectoryRemoved = 4,
  kAbListenerPropertyChanged = 8,
  // The sum of the four bits above, 1 + 2 + 4 + 8. A fifth flag of 16 would fall outside it until
  // this value is raised to 31.
  kAbListenerAll = 15
};

#define NS_IABLISTENER_IID \
  {0x5a9d6f3c, 0x1b0e, 0x4f6a, {0x9e, 0x2d, 0x7c, 0x41, 0x0b, 0x8e, 0x6a, 0x21}}
// There are three callbacks for four flags, and none is named for the removal of a directory.
// Parents and items arrive as plain nsISupports, so a listener has to query each one for the card
// or directory interface before using it.
class nsIAbListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABLISTENER_IID)
  NS_IMETHOD OnItemAdded(nsISupports* aParent, nsISupports* aItem) = 0;
  NS_IMETHOD OnItemRemoved(nsISupports* aParent, nsISupports* aItem) = 0;
  NS_IMETHOD OnItemPropertyChanged(nsISupports* aItem, const char* aProperty, const PRUnichar* aOldValue,
                                   const PRUnichar* aNewValue) = 0;
};

#define NS_IABMANAGER_IID \
  {0x3b869b86, 0xc4df, 0x4cae, {0x8d, 0xc9, 0xc1, 0x80, 0x73, 0xd2, 0x59, 0x3f}}
class nsIAbManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABMANAGER_IID)
  NS_IMETHOD GetDirectories(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD GetDirectory(const nsACString& aURI, nsIAbDirectory** aResult) = 0;
  // The URI comes back in aResult, apart from the aURI passed in, so a caller should go on with
  // the returned string.
  NS_IMETHOD NewAddressBook(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                            const nsACString& aPrefName, nsACString& aResult) = 0;
  NS_IMETHOD DeleteAddressBook(const nsACString& aURI) = 0;
  NS_IMETHOD ExportAddressBook(nsIDOMWindow* aParentWin, nsIAbDirectory* aDirectory) = 0;
  NS_IMETHOD AddAddressBookListener(nsIAbListener* aListener, uint32_t aFlags) = 0;
  NS_IMETHOD RemoveAddressBookListener(nsIAbListener* aListener) = 0;
  NS_IMETHOD NotifyItemPropertyChanged(nsISupports* aItem, const char* aProperty, const PRUnichar* aOldValue,
                                       const PRUnichar* aNewValue) = 0;
  // The announcing side is typed more tightly than the listening side: the parent must be an
  // nsIAbDirectory here, while nsIAbListener receives it as nsISupports.
  NS_IMETHOD NotifyDirectoryItemAdded(nsIAbDirectory* aParent, nsISupports* aItem) = 0;
  NS_IMETHOD NotifyDirectoryItemDeleted(nsIAbDirectory* aParent, nsISupports* aItem) = 0;
  NS_IMETHOD NotifyDirectoryDeleted(nsIAbDirectory* aParent, nsISupports* aDirectory) = 0;
  // As with the other interface out-parameters here, the caller receives its own reference and
  // must release it, which getter_AddRefs on an nsCOMPtr takes care of.
  NS_IMETHOD GetUserProfileDirectory(nsILocalFile** aResult) = 0;
  NS_IMETHOD MailListNameExists(const PRUnichar* aName, PRBool* aExists) = 0;
  NS_IMETHOD EscapedVCardToAbCard(const char* aEscapedVCard, nsIAbCard** aResult) = 0;
};
