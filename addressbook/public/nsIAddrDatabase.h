// The .mab database: one object per open file, shared by every user of it.
#pragma once

#include "mdb.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsIAbDirectory;
class nsIArray;
class nsIFile;
class nsISimpleEnumerator;

#define NS_ADDRDATABASE_CONTRACTID "@zoduvid.ezu/addressbook/carddatabase;1"
#define NS_ADDRDATABASE_CID \
  {0x63187917, 0x1d19, 0x11d3, {0xa3, 0x02, 0x00, 0x10, 0x83, 0x00, 0x3d, 0x0c}}

// Listener codes.
enum : uint32_t { kAbEntryInserted = 0, kAbEntryDeleted = 1, kAbEntryChanged = 2 };
// Commit kinds.
enum : uint32_t { kAbSmallCommit = 0, kAbLargeCommit = 1, kAbSessionCommit = 2, kAbCompressCommit = 3 };

#define NS_IADDRDBLISTENER_IID \
  {0x5d7e5a7a, 0x1ac9, 0x46dc, {0xab, 0xfd, 0x75, 0x8c, 0x98, 0xbe, 0x26, 0xe9}}
// Implemented by those who watch a database. The aCode arguments take the kAbEntry values, which
// are consecutive numbers and not bits: test them with ==, since kAbEntryInserted is 0 and would
// never show up in a mask.
class nsIAddrDBListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IADDRDBLISTENER_IID)
  NS_IMETHOD OnCardAttribChange(uint32_t aCode) = 0;
  NS_IMETHOD OnCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) = 0;
  NS_IMETHOD OnListEntryChange(uint32_t aCode, nsIAbDirectory* aList) = 0;
  NS_IMETHOD OnAnnouncerGoingAway() = 0;
};

#define NS_IADDRDBANNOUNCER_IID \
  {0x166b19a1, 0x1235, 0x4613, {0x96, 0x01, 0x81, 0x6d, 0xed, 0xc4, 0x8c, 0x9e}}
// The subscribing half of the database, kept as a base interface so that code which only listens
// or announces need not know the storage methods. Cards, attributes and shutdown each have a
// Notify method to match the listener's callback; OnListEntryChange has no counterpart here, so
// list changes cannot be announced through this interface.
class nsIAddrDBAnnouncer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IADDRDBANNOUNCER_IID)
  NS_IMETHOD AddListener(nsIAddrDBListener* aListener) = 0;
  NS_IMETHOD RemoveListener(nsIAddrDBListener* aListener) = 0;
  NS_IMETHOD NotifyCardAttribChange(uint32_t aCode) = 0;
  NS_IMETHOD NotifyCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) = 0;
  NS_IMETHOD NotifyAnnouncerGoingAway() = 0;
};

// The column setters in slot order (the import field map addresses them
// by position): (name, column).
#define TW_ADDRDB_STRING_SETTERS_1(X)                                                                    \
  X(FirstName, "FirstName") X(LastName, "LastName") X(PhoneticFirstName, "PhoneticFirstName")           \
  X(PhoneticLastName, "PhoneticLastName") X(DisplayName, "DisplayName") X(NickName, "NickName")
// The list is cut in two because AddPrimaryEmail is declared by hand between the halves. Counting
// from 0, the first half fills positions 0 to 5, PrimaryEmail is 6, SecondEmail is 7 and Notes,
// the last, is 50. Inserting an entry anywhere but at the end shifts each later position. The
// setter name and the column may differ: AimScreenName goes with the column "_AimScreenName".
#define TW_ADDRDB_STRING_SETTERS_2(X)                                                                    \
  X(SecondEmail, "SecondEmail") X(WorkPhone, "WorkPhone") X(HomePhone, "HomePhone")                     \
  X(FaxNumber, "FaxNumber") X(PagerNumber, "PagerNumber") X(CellularNumber, "CellularNumber")           \
  X(WorkPhoneType, "WorkPhoneType") X(HomePhoneType, "HomePhoneType") X(FaxNumberType, "FaxNumberType") \
  X(PagerNumberType, "PagerNumberType") X(CellularNumberType, "CellularNumberType")                     \
  X(HomeAddress, "HomeAddress") X(HomeAddress2, "HomeAddress2") X(HomeCity, "HomeCity")                 \
  X(HomeState, "HomeState") X(HomeZipCode, "HomeZipCode") X(HomeCountry, "HomeCountry")                 \
  X(WorkAddress, "WorkAddress") X(WorkAddress2, "WorkAddress2") X(WorkCity, "WorkCity")                 \
  X(WorkState, "WorkState") X(WorkZipCode, "WorkZipCode") X(WorkCountry, "WorkCountry")                 \
  X(JobTitle, "JobTitle") X(Department, "Department") X(Company, "Company")                             \
  X(AimScreenName, "_AimScreenName") X(AnniversaryYear, "AnniversaryYear")                              \
  X(AnniversaryMonth, "AnniversaryMonth") X(AnniversaryDay, "AnniversaryDay")                           \
  X(SpouseName, "SpouseName") X(FamilyName, "FamilyName") X(DefaultAddress, "DefaultAddress")           \
  X(Category, "Category") X(WebPage1, "WebPage1") X(WebPage2, "WebPage2") X(BirthYear, "BirthYear")     \
  X(BirthMonth, "BirthMonth") X(BirthDay, "BirthDay") X(Custom1, "Custom1") X(Custom2, "Custom2")       \
  X(Custom3, "Custom3") X(Custom4, "Custom4") X(Notes, "Notes")

// QueryInterface goes by this IID alone, while calls go by a method's position in the vtable.
// Adding, removing or reordering methods, or entries of the setter lists above, changes that
// layout, so callers and implementations must be rebuilt together, and a changed interface
// conventionally gets a new IID.
#define NS_IADDRDATABASE_IID \
  {0xf7dd1984, 0x59ae, 0x4a52, {0x9a, 0xe5, 0xe7, 0xc4, 0xb9, 0x96, 0xbc, 0xd0}}
class nsIAddrDatabase : public nsIAddrDBAnnouncer {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IADDRDATABASE_IID)
  NS_IMETHOD GetDbPath(nsIFile** aPath) = 0;
  NS_IMETHOD SetDbPath(nsIFile* aPath) = 0;
  // Called on one object but answering with another through aResult: AbOpen in the tests calls it
  // on the service and then works with the database it gets back, never with the service itself.
  NS_IMETHOD Open(nsIFile* aFile, PRBool aCreate, PRBool aUpgrading, nsIAddrDatabase** aResult) = 0;
  NS_IMETHOD Close(PRBool aForceCommit) = 0;
  NS_IMETHOD OpenMDB(nsIFile* aFile, PRBool aCreate) = 0;
  NS_IMETHOD CloseMDB(PRBool aCommit) = 0;
  // aKind is one of the four commit kinds, not a mask. Combining them gives a different kind:
  // kAbLargeCommit | kAbSessionCommit is 1 | 2 = 3, which is kAbCompressCommit.
  NS_IMETHOD Commit(uint32_t aKind) = 0;
  NS_IMETHOD ForceClosed() = 0;
  NS_IMETHOD CreateNewCardAndAddToDB(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) = 0;
  NS_IMETHOD CreateNewListCardAndAddToDB(nsIAbDirectory* aList, uint32_t aListRowID, nsIAbCard* aCard,
                                         PRBool aNotify) = 0;
  NS_IMETHOD CreateMailListAndAddToDB(nsIAbDirectory* aList, PRBool aNotify, nsIAbDirectory* aParent) = 0;
  // The enumerator yields nsISupports, to be queried for nsIAbCard. Mailing lists can turn up
  // among the cards, so check GetIsMailList before relying on an e-mail address. AbCardEmails in
  // the tests passes a null directory.
  NS_IMETHOD EnumerateCards(nsIAbDirectory* aDirectory, nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD EnumerateListAddresses(nsIAbDirectory* aList, nsISimpleEnumerator** aResult) = 0;
  NS_IMETHOD GetMailingListsFromDB(nsIAbDirectory* aParent) = 0;
  NS_IMETHOD DeleteCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) = 0;
  NS_IMETHOD EditCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) = 0;
  NS_IMETHOD ContainsCard(nsIAbCard* aCard, PRBool* aResult) = 0;
  NS_IMETHOD DeleteMailList(nsIAbDirectory* aList) = 0;
  NS_IMETHOD EditMailList(nsIAbDirectory* aList, nsIAbCard* aListCard, PRBool aNotify) = 0;
  NS_IMETHOD ContainsMailList(nsIAbDirectory* aList, PRBool* aResult) = 0;
  NS_IMETHOD DeleteCardFromMailList(nsIAbDirectory* aList, nsIAbCard* aCard, PRBool aNotify) = 0;
  // aValue is UTF-8.
  NS_IMETHOD GetCardFromAttribute(nsIAbDirectory* aDirectory, const char* aName, const char* aValue,
                                  PRBool aCaseInsensitive, nsIAbCard** aCard) = 0;
  // Only tells whether a list of that name exists, through aExists; it does not hand the list
  // back.
  NS_IMETHOD FindMailListbyUnicodeName(const PRUnichar* aName, PRBool* aExists) = 0;
  NS_IMETHOD GetCardCount(uint32_t* aCount) = 0;
  // Starts the row-wise way of adding a card: take a row here, fill it with the Add setters below,
  // then pass it to AddCardRowToDB. GetNewListRow and CreateABList are the matching ends for a
  // mailing list.
  NS_IMETHOD GetNewRow(nsIMdbRow** aRow) = 0;
  NS_IMETHOD GetNewListRow(nsIMdbRow** aRow) = 0;
  NS_IMETHOD AddCardRowToDB(nsIMdbRow* aRow) = 0;
  NS_IMETHOD AddLdifListMember(nsIMdbRow* aListRow, const char* aValue) = 0;
// Pastes the name onto Add, so X(NickName, "NickName") becomes AddNickName(nsIMdbRow*, const
// char*). The column string is ignored here; it is carried along for other expansions of the same
// lists.
#define TW_ADDRDB_DECLARE_SETTER(_name, _column) NS_IMETHOD Add##_name(nsIMdbRow* aRow, const char* aValue) = 0;
  // The expansion order is the declaration order, so the two halves and AddPrimaryEmail between
  // them must stay in this sequence to agree with the slot order described above.
  TW_ADDRDB_STRING_SETTERS_1(TW_ADDRDB_DECLARE_SETTER)
  NS_IMETHOD AddPrimaryEmail(nsIMdbRow* aRow, const char* aValue) = 0;
  TW_ADDRDB_STRING_SETTERS_2(TW_ADDRDB_DECLARE_SETTER)
#undef TW_ADDRDB_DECLARE_SETTER
  NS_IMETHOD AddPreferMailFormat(nsIMdbRow* aRow, uint32_t aValue) = 0;
  // Like its neighbours for mail format and remote content, this setter takes a number or flag and
  // no string, so it stands outside the setter lists and has no slot among them.
  NS_IMETHOD AddPopularityIndex(nsIMdbRow* aRow, uint32_t aValue) = 0;
  NS_IMETHOD AddAllowRemoteContent(nsIMdbRow* aRow, PRBool aValue) = 0;
  NS_IMETHOD AddListName(nsIMdbRow* aRow, const char* aValue) = 0;
  NS_IMETHOD AddListNickName(nsIMdbRow* aRow, const char* aValue) = 0;
  NS_IMETHOD AddListDescription(nsIMdbRow* aRow, const char* aValue) = 0;
  NS_IMETHOD CreateABList(nsIMdbRow* aListRow) = 0;
  NS_IMETHOD SetCardValue(nsIAbCard* aCard, const char* aName, const PRUnichar* aValue, PRBool aNotify) = 0;
  // The value comes back as a raw buffer and not as a string class; by XPCOM convention the caller
  // owns it and frees it with the XPCOM allocator.
  NS_IMETHOD GetCardValue(nsIAbCard* aCard, const char* aName, PRUnichar** aValue) = 0;
  NS_IMETHOD GetDeletedCardList(nsIArray** aResult) = 0;
  NS_IMETHOD GetDeletedCardCount(uint32_t* aCount) = 0;
  NS_IMETHOD AddListCardColumnsToRow(nsIAbCard* aCard, nsIMdbRow* aListRow, uint32_t aPosition,
                                     nsIAbCard** aStoredCard, PRBool aInList, nsIAbDirectory* aList,
                                     nsIAbDirectory* aParent) = 0;
  NS_IMETHOD InitCardFromRow(nsIAbCard* aCard, nsIMdbRow* aRow) = 0;
  NS_IMETHOD AddListTotalAddresses(nsIMdbRow* aRow, uint32_t aCount) = 0;
  NS_IMETHOD FindRowByCard(nsIAbCard* aCard, nsIMdbRow** aRow) = 0;
  NS_IMETHOD PurgeDeletedCardTable() = 0;
};
