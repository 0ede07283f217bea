// Address books, mailing lists and the root of all books.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

// Declares two abstract interfaces for containers of cards: nsIAbDirectory for books, lists and
// the root, and nsIAbMDBDirectory for what is tied to a local database. Both derive straight from
// nsISupports, so moving between them takes a QueryInterface, which can fail. A mailing list is
// itself an nsIAbDirectory, told apart by GetIsMailList and handed to its book through
// AddMailList. Contents are read through enumerators and changed through separate calls, while
// named settings go through typed getters that take a default and matching setters.
class nsIAbCard;
class nsIAddrDatabase;
class nsIArray;
class nsILocalFile;
class nsIMutableArray;
class nsISimpleEnumerator;

#define NS_ABDIRPROPERTY_CONTRACTID "@zoduvid.ezu/addressbook/directoryproperty;1"
#define NS_ABDIRPROPERTY_CID \
  {0x6fd8ec67, 0x3965, 0x11d3, {0xa3, 0x16, 0x00, 0x10, 0x83, 0x00, 0x3d, 0x0c}}

// GetOperations bits.
enum : int32_t { kAbDirOpRead = 1, kAbDirOpWrite = 2, kAbDirOpSearch = 4 };
// dirType of the server records.
enum : int32_t { kAbLDAPDirectory = 0, kAbMDBDirectory = 2, kAbIMDirectory = 4 };

#define NS_IABDIRECTORY_IID \
  {0xe30c442f, 0x9d83, 0x4f38, {0x8d, 0x41, 0x98, 0x84, 0xe8, 0x12, 0x37, 0xa0}}

class nsIAbDirectory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABDIRECTORY_IID)
  NS_IMETHOD GetPropertiesChromeURI(nsACString& aURI) = 0;
  // The result is a set of bits: a directory that can be read, written and searched reports 1 | 2
  // | 4 = 7. Test with &, since comparing with a single constant fails as soon as two bits are
  // set.
  NS_IMETHOD GetOperations(int32_t* aOperations) = 0;
  NS_IMETHOD GetDirName(nsAString& aName) = 0;
  NS_IMETHOD SetDirName(const nsAString& aName) = 0;
  // Unlike the operation bits, the types 0, 2 and 4 are plain codes to compare with ==. Zero is a
  // real type, kAbLDAPDirectory, so it can't stand for "unknown".
  NS_IMETHOD GetDirType(int32_t* aType) = 0;
  NS_IMETHOD GetFileName(nsACString& aFileName) = 0;
  NS_IMETHOD GetURI(nsACString& aURI) = 0;
  NS_IMETHOD GetPosition(int32_t* aPosition) = 0;
  NS_IMETHOD GetLastModifiedDate(uint32_t* aDate) = 0;
  NS_IMETHOD SetLastModifiedDate(uint32_t aDate) = 0;
  NS_IMETHOD GetIsMailList(PRBool* aIsMailList) = 0;
  NS_IMETHOD SetIsMailList(PRBool aIsMailList) = 0;
  // Subdirectories and cards are listed by separate calls. An nsISimpleEnumerator runs forward
  // once and yields nsISupports elements, so query each for the wanted interface and ask again for
  // a second pass.
  NS_IMETHOD GetChildNodes(nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD GetChildCards(nsISimpleEnumerator** aResult) = 0;
  // The directory to delete is the argument, not the object called.
  NS_IMETHOD DeleteDirectory(nsIAbDirectory* aDirectory) = 0;
  NS_IMETHOD HasCard(nsIAbCard* aCard, PRBool* aResult) = 0;
  NS_IMETHOD HasDirectory(nsIAbDirectory* aDirectory, PRBool* aResult) = 0;
  // The card handed back can be a different object from the one passed in, so continue with
  // aAddedCard for later changes.
  NS_IMETHOD AddCard(nsIAbCard* aCard, nsIAbCard** aAddedCard) = 0;
  NS_IMETHOD ModifyCard(nsIAbCard* aCard) = 0;
  // One result code covers the whole array, so a failure doesn't tell which card caused it.
  NS_IMETHOD DeleteCards(nsIArray* aCards) = 0;
  // Unlike AddCard, this hands no card back to the caller.
  NS_IMETHOD DropCard(nsIAbCard* aCard, PRBool aNeedToCopyCard) = 0;
  NS_IMETHOD GetIsRemote(PRBool* aIsRemote) = 0;
  NS_IMETHOD GetIsSecure(PRBool* aIsSecure) = 0;
  NS_IMETHOD UseForAutocomplete(const nsACString& aIdentityKey, PRBool* aResult) = 0;
  NS_IMETHOD GetSupportsMailingLists(PRBool* aResult) = 0;
  NS_IMETHOD GetAddressLists(nsIMutableArray** aLists) = 0;
  NS_IMETHOD SetAddressLists(nsIMutableArray* aLists) = 0;
  NS_IMETHOD AddMailList(nsIAbDirectory* aList) = 0;
  NS_IMETHOD GetListNickName(nsAString& aNickName) = 0;
  NS_IMETHOD SetListNickName(const nsAString& aNickName) = 0;
  NS_IMETHOD GetDescription(nsAString& aDescription) = 0;
  NS_IMETHOD SetDescription(const nsAString& aDescription) = 0;
  NS_IMETHOD EditMailListToDatabase(const nsACString& aURI, nsIAbCard* aListCard) = 0;
  NS_IMETHOD CopyMailList(nsIAbDirectory* aSourceList) = 0;
  NS_IMETHOD CreateNewDirectory(const nsAString& aDirName, const nsACString& aURI, uint32_t aType,
                                const nsACString& aPrefName, nsACString& aResult) = 0;
  NS_IMETHOD CreateDirectoryByURI(const nsAString& aDisplayName, const nsACString& aURI) = 0;
  NS_IMETHOD GetDirPrefId(nsACString& aPrefId) = 0;
  NS_IMETHOD SetDirPrefId(const nsACString& aPrefId) = 0;
  // A result equal to aDefault doesn't reveal whether a value was stored. Where that matters, pass
  // a default that can't be a real value.
  NS_IMETHOD GetIntValue(const char* aName, int32_t aDefault, int32_t* aResult) = 0;
  NS_IMETHOD GetBoolValue(const char* aName, PRBool aDefault, PRBool* aResult) = 0;
  // aDefault and aResult are both references, so use two distinct strings; with one string for
  // both, writing the result would also change the default.
  NS_IMETHOD GetStringValue(const char* aName, const nsACString& aDefault, nsACString& aResult) = 0;
  NS_IMETHOD GetLocalizedStringValue(const char* aName, const nsACString& aDefault, nsACString& aResult) = 0;
  NS_IMETHOD SetIntValue(const char* aName, int32_t aValue) = 0;
  NS_IMETHOD SetBoolValue(const char* aName, PRBool aValue) = 0;
  NS_IMETHOD SetStringValue(const char* aName, const nsACString& aValue) = 0;
  NS_IMETHOD SetLocalizedStringValue(const char* aName, const nsACString& aValue) = 0;
};

#define NS_IABMDBDIRECTORY_IID \
  {0x705a6b63, 0x118c, 0x402d, {0xa8, 0x35, 0xb0, 0x73, 0x47, 0xde, 0x5a, 0x53}}

// The part of a local book or list that knows its database.
class nsIAbMDBDirectory : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IABMDBDIRECTORY_IID)
  NS_IMETHOD AddDirectory(const char* aURI, nsIAbDirectory** aChild) = 0;
  NS_IMETHOD GetDatabaseFile(nsILocalFile** aFile) = 0;
  NS_IMETHOD GetDatabase(nsIAddrDatabase** aDatabase) = 0;
  NS_IMETHOD RemoveSubDirectories() = 0;
  // The element is typed nsISupports, so an implementation must query it to learn what it was
  // given, whereas RemoveElementFromAddressList accepts only a card.
  NS_IMETHOD AddToAddressList(nsISupports* aElement) = 0;
  // Takes the database interface, whereas CopyMailList takes an nsIAbDirectory, so a caller
  // holding the general one must query first.
  NS_IMETHOD CopyDBMailList(nsIAbMDBDirectory* aSourceList) = 0;
  NS_IMETHOD AddMailListToDirectory(nsIAbDirectory* aList) = 0;
  NS_IMETHOD RemoveElementFromAddressList(nsIAbCard* aCard) = 0;
  // This pair has the same signatures as in nsIAbMDBCard, so a class deriving from both interfaces
  // answers both with one pair of overrides.
  NS_IMETHOD GetDbRowID(uint32_t* aID) = 0;
  NS_IMETHOD SetDbRowID(uint32_t aID) = 0;
  NS_IMETHOD NotifyDirItemAdded(nsISupports* aItem) = 0;
  NS_IMETHOD ClearDatabase() = 0;
  NS_IMETHOD CardForEmailAddress(const nsACString& aAddress, nsIAbCard** aCard) = 0;
};
