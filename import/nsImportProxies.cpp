// Proxies the import workers use: every call runs on the main thread, where
// the address-book databases live.
#include "nsImportProxies.h"

#include <mutex>

#include "nsIAddrDatabase.h"
#include "nsProxyObject.h"
#include "nsThreadUtils.h"

namespace {

// Forwards the address-book database interface to the real object. Each method wraps its call in a
// lambda that CallOnTarget runs, and the nsresult of the real method becomes its own. Arguments
// are captured by reference, so the lambda must have run before the method returns. Nothing is
// checked, cached or converted: AddFirstName(row, "Ann") becomes mReal->AddFirstName(row, "Ann"),
// and a null pointer would be passed on just the same. A method added to the interface needs a
// forwarder here too.
class nsAddrDatabaseProxy final : public nsIAddrDatabase, public nsProxyObjectBase {
 public:
  // The proxy has a reference count of its own, apart from the one on the database it wraps.
  NS_DECL_ISUPPORTS
  nsAddrDatabaseProxy(nsIEventTarget* aTarget, nsISupports* aObject, int32_t aFlags)
      : nsProxyObjectBase(aTarget, aObject, aFlags), mReal(do_QueryInterface(aObject)) {}
  // The database gets the caller's own listener pointer, not a wrapper. Nothing here carries its
  // notifications back to the worker, so a listener must expect to be called on the thread the
  // database runs on.
  NS_IMETHOD AddListener(nsIAddrDBListener* aListener) override {
    return CallOnTarget([&] { return mReal->AddListener(aListener); });
  }
  // Pass the same pointer that was given to AddListener. Since neither method wraps it, the
  // database sees the same identity both times.
  NS_IMETHOD RemoveListener(nsIAddrDBListener* aListener) override {
    return CallOnTarget([&] { return mReal->RemoveListener(aListener); });
  }
  NS_IMETHOD NotifyCardAttribChange(uint32_t aCode) override {
    return CallOnTarget([&] { return mReal->NotifyCardAttribChange(aCode); });
  }
  // The card and the directory are borrowed: the proxy takes no reference to them, so the caller
  // must hold its own until this returns.
  NS_IMETHOD NotifyCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->NotifyCardEntryChange(aCode, aCard, aParent); });
  }
  // The proxy keeps no listener list of its own, so the real database does all of the announcing.
  NS_IMETHOD NotifyAnnouncerGoingAway() override {
    return CallOnTarget([&] { return mReal->NotifyAnnouncerGoingAway(); });
  }
  // The result is written straight into the caller's variable from the target thread. As with
  // other XPCOM getters, the caller owns the reference it receives.
  NS_IMETHOD GetDbPath(nsIFile** aPath) override {
    return CallOnTarget([&] { return mReal->GetDbPath(aPath); });
  }
  NS_IMETHOD SetDbPath(nsIFile* aPath) override {
    return CallOnTarget([&] { return mReal->SetDbPath(aPath); });
  }
  // *aResult is whatever the real Open stores there. It is not wrapped here, so a worker that goes
  // on to use that object needs a proxy for it as well.
  NS_IMETHOD Open(nsIFile* aFile, PRBool aCreate, PRBool aUpgrading, nsIAddrDatabase** aResult) override {
    return CallOnTarget([&] { return mReal->Open(aFile, aCreate, aUpgrading, aResult); });
  }
  // The proxy does not note that the database was closed. It keeps its reference to mReal and goes
  // on forwarding later calls, so the caller must know when to stop.
  NS_IMETHOD Close(PRBool aForceCommit) override {
    return CallOnTarget([&] { return mReal->Close(aForceCommit); });
  }
  NS_IMETHOD OpenMDB(nsIFile* aFile, PRBool aCreate) override {
    return CallOnTarget([&] { return mReal->OpenMDB(aFile, aCreate); });
  }
  NS_IMETHOD CloseMDB(PRBool aCommit) override {
    return CallOnTarget([&] { return mReal->CloseMDB(aCommit); });
  }
  // Calls made by one worker reach the database in the order they were made, so rows it added
  // before this call are already there to be committed. aKind is passed on without a range check.
  NS_IMETHOD Commit(uint32_t aKind) override {
    return CallOnTarget([&] { return mReal->Commit(aKind); });
  }
  // Even without arguments the lambda captures this, to reach mReal, so the caller's reference to
  // the proxy must last until the call is over.
  NS_IMETHOD ForceClosed() override {
    return CallOnTarget([&] { return mReal->ForceClosed(); });
  }
  // Stores a finished card object in one call, where building a row takes one call for the row,
  // one for each field and one to add it.
  NS_IMETHOD CreateNewCardAndAddToDB(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->CreateNewCardAndAddToDB(aCard, aNotify, aParent); });
  }
  // The list row is named by its number here, so no row object has to be fetched first.
  NS_IMETHOD CreateNewListCardAndAddToDB(nsIAbDirectory* aList, uint32_t aListRowID, nsIAbCard* aCard,
                                         PRBool aNotify) override {
    return CallOnTarget([&] { return mReal->CreateNewListCardAndAddToDB(aList, aListRowID, aCard, aNotify); });
  }
  NS_IMETHOD CreateMailListAndAddToDB(nsIAbDirectory* aList, PRBool aNotify, nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->CreateMailListAndAddToDB(aList, aNotify, aParent); });
  }
  // Only the creation of the enumerator runs on the target thread. The enumerator itself is the
  // real one, so stepping through it happens on whichever thread calls it; a worker should walk it
  // inside NS_ImportOnMainThread.
  NS_IMETHOD EnumerateCards(nsIAbDirectory* aDirectory, nsISimpleEnumerator** aResult) override {
    return CallOnTarget([&] { return mReal->EnumerateCards(aDirectory, aResult); });
  }
  // The enumerator returned has the same limit as the one from EnumerateCards.
  NS_IMETHOD EnumerateListAddresses(nsIAbDirectory* aList, nsISimpleEnumerator** aResult) override {
    return CallOnTarget([&] { return mReal->EnumerateListAddresses(aList, aResult); });
  }
  // Despite its name this hands nothing back but a status. aParent is the one object the database
  // is given to work with.
  NS_IMETHOD GetMailingListsFromDB(nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->GetMailingListsFromDB(aParent); });
  }
  NS_IMETHOD DeleteCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->DeleteCard(aCard, aNotify, aParent); });
  }
  // aNotify is only passed along: whatever notifications it leads to come from the real database,
  // not from the proxy.
  NS_IMETHOD EditCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override {
    return CallOnTarget([&] { return mReal->EditCard(aCard, aNotify, aParent); });
  }
  // There are two results: the nsresult tells whether the lookup worked, *aResult holds the
  // answer. *aResult is not preset here, so check the status before reading it.
  NS_IMETHOD ContainsCard(nsIAbCard* aCard, PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->ContainsCard(aCard, aResult); });
  }
  NS_IMETHOD DeleteMailList(nsIAbDirectory* aList) override {
    return CallOnTarget([&] { return mReal->DeleteMailList(aList); });
  }
  NS_IMETHOD EditMailList(nsIAbDirectory* aList, nsIAbCard* aListCard, PRBool aNotify) override {
    return CallOnTarget([&] { return mReal->EditMailList(aList, aListCard, aNotify); });
  }
  NS_IMETHOD ContainsMailList(nsIAbDirectory* aList, PRBool* aResult) override {
    return CallOnTarget([&] { return mReal->ContainsMailList(aList, aResult); });
  }
  NS_IMETHOD DeleteCardFromMailList(nsIAbDirectory* aList, nsIAbCard* aCard, PRBool aNotify) override {
    return CallOnTarget([&] { return mReal->DeleteCardFromMailList(aList, aCard, aNotify); });
  }
  // Both strings are read on the target thread while they still belong to the caller, so their
  // buffers must stay unchanged until this returns. *aCard is left just as the database set it, so
  // a caller should test it as well as the status.
  NS_IMETHOD GetCardFromAttribute(nsIAbDirectory* aDirectory, const char* aName, const char* aValue,
                                  PRBool aCaseInsensitive, nsIAbCard** aCard) override {
    return CallOnTarget(
        [&] { return mReal->GetCardFromAttribute(aDirectory, aName, aValue, aCaseInsensitive, aCard); });
  }
  // The answer can be out of date by the next call, since other main-thread work may run in
  // between. A check followed by an add that must not be split belongs in one
  // NS_ImportOnMainThread step.
  NS_IMETHOD FindMailListbyUnicodeName(const PRUnichar* aName, PRBool* aExists) override {
    return CallOnTarget([&] { return mReal->FindMailListbyUnicodeName(aName, aExists); });
  }
  NS_IMETHOD GetCardCount(uint32_t* aCount) override {
    return CallOnTarget([&] { return mReal->GetCardCount(aCount); });
  }
  // Starts a card that is built field by field. With a first name, a last name and one e-mail
  // address that makes five calls through the proxy: this one, three setters and AddCardRowToDB.
  // Each is a separate hop for a worker, so other main-thread work can run between them.
  NS_IMETHOD GetNewRow(nsIMdbRow** aRow) override {
    return CallOnTarget([&] { return mReal->GetNewRow(aRow); });
  }
  // Rows for lists come from here, not from GetNewRow, although both methods return the same
  // interface type.
  NS_IMETHOD GetNewListRow(nsIMdbRow** aRow) override {
    return CallOnTarget([&] { return mReal->GetNewListRow(aRow); });
  }
  // Set the fields before this call, so that the row is complete when it is added.
  NS_IMETHOD AddCardRowToDB(nsIMdbRow* aRow) override {
    return CallOnTarget([&] { return mReal->AddCardRowToDB(aRow); });
  }
  // Takes one string per call, so a list with three members needs three calls on the same row.
  NS_IMETHOD AddLdifListMember(nsIMdbRow* aListRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddLdifListMember(aListRow, aValue); });
  }
  // First of the row setters. They all hand the row pointer on unchanged, and the text ones share
  // this signature. Each forwarder names its field twice, in the override and in the call on
  // mReal; if the two differ it still compiles and the value lands in the wrong field. A setter
  // that fails undoes nothing set earlier, so the caller decides whether to drop the row.
  NS_IMETHOD AddFirstName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddFirstName(aRow, aValue); });
  }
  NS_IMETHOD AddLastName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddLastName(aRow, aValue); });
  }
  NS_IMETHOD AddPhoneticFirstName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddPhoneticFirstName(aRow, aValue); });
  }
  NS_IMETHOD AddPhoneticLastName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddPhoneticLastName(aRow, aValue); });
  }
  // No display name is put together from the first and last names here; the caller passes the
  // final text.
  NS_IMETHOD AddDisplayName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddDisplayName(aRow, aValue); });
  }
  NS_IMETHOD AddNickName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddNickName(aRow, aValue); });
  }
  NS_IMETHOD AddPrimaryEmail(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddPrimaryEmail(aRow, aValue); });
  }
  NS_IMETHOD AddSecondEmail(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddSecondEmail(aRow, aValue); });
  }
  // Phone numbers travel as text, so a leading zero, a plus sign or spaces reach the database as
  // they were read.
  NS_IMETHOD AddWorkPhone(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkPhone(aRow, aValue); });
  }
  NS_IMETHOD AddHomePhone(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomePhone(aRow, aValue); });
  }
  NS_IMETHOD AddFaxNumber(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddFaxNumber(aRow, aValue); });
  }
  NS_IMETHOD AddPagerNumber(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddPagerNumber(aRow, aValue); });
  }
  NS_IMETHOD AddCellularNumber(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCellularNumber(aRow, aValue); });
  }
  // The type of a phone number is set by a call of its own on the same row. Nothing here checks
  // that the matching number was set too.
  NS_IMETHOD AddWorkPhoneType(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkPhoneType(aRow, aValue); });
  }
  NS_IMETHOD AddHomePhoneType(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomePhoneType(aRow, aValue); });
  }
  NS_IMETHOD AddFaxNumberType(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddFaxNumberType(aRow, aValue); });
  }
  NS_IMETHOD AddPagerNumberType(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddPagerNumberType(aRow, aValue); });
  }
  NS_IMETHOD AddCellularNumberType(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCellularNumberType(aRow, aValue); });
  }
  // Line breaks are not split here. A street of two lines has to be divided by the caller, the
  // first part going here and the second to AddHomeAddress2.
  NS_IMETHOD AddHomeAddress(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeAddress(aRow, aValue); });
  }
  NS_IMETHOD AddHomeAddress2(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeAddress2(aRow, aValue); });
  }
  NS_IMETHOD AddHomeCity(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeCity(aRow, aValue); });
  }
  NS_IMETHOD AddHomeState(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeState(aRow, aValue); });
  }
  // Being text, a code such as 02139 keeps its leading zero, and letters are allowed.
  NS_IMETHOD AddHomeZipCode(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeZipCode(aRow, aValue); });
  }
  NS_IMETHOD AddHomeCountry(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddHomeCountry(aRow, aValue); });
  }
  // The work fields mirror the home fields one for one but are set independently; neither group is
  // filled from the other.
  NS_IMETHOD AddWorkAddress(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkAddress(aRow, aValue); });
  }
  NS_IMETHOD AddWorkAddress2(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkAddress2(aRow, aValue); });
  }
  NS_IMETHOD AddWorkCity(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkCity(aRow, aValue); });
  }
  NS_IMETHOD AddWorkState(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkState(aRow, aValue); });
  }
  NS_IMETHOD AddWorkZipCode(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkZipCode(aRow, aValue); });
  }
  NS_IMETHOD AddWorkCountry(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWorkCountry(aRow, aValue); });
  }
  NS_IMETHOD AddJobTitle(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddJobTitle(aRow, aValue); });
  }
  NS_IMETHOD AddDepartment(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddDepartment(aRow, aValue); });
  }
  NS_IMETHOD AddCompany(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCompany(aRow, aValue); });
  }
  NS_IMETHOD AddAimScreenName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddAimScreenName(aRow, aValue); });
  }
  // A date is given as three separate texts. They are neither checked nor padded here: "2001",
  // "05" and "09" are passed on as exactly those characters.
  NS_IMETHOD AddAnniversaryYear(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddAnniversaryYear(aRow, aValue); });
  }
  NS_IMETHOD AddAnniversaryMonth(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddAnniversaryMonth(aRow, aValue); });
  }
  NS_IMETHOD AddAnniversaryDay(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddAnniversaryDay(aRow, aValue); });
  }
  NS_IMETHOD AddSpouseName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddSpouseName(aRow, aValue); });
  }
  NS_IMETHOD AddFamilyName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddFamilyName(aRow, aValue); });
  }
  NS_IMETHOD AddDefaultAddress(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddDefaultAddress(aRow, aValue); });
  }
  NS_IMETHOD AddCategory(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCategory(aRow, aValue); });
  }
  NS_IMETHOD AddWebPage1(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWebPage1(aRow, aValue); });
  }
  NS_IMETHOD AddWebPage2(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddWebPage2(aRow, aValue); });
  }
  // The parts of a birthday are independent calls, so a source that has only a month and a day can
  // leave the year out.
  NS_IMETHOD AddBirthYear(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddBirthYear(aRow, aValue); });
  }
  NS_IMETHOD AddBirthMonth(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddBirthMonth(aRow, aValue); });
  }
  NS_IMETHOD AddBirthDay(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddBirthDay(aRow, aValue); });
  }
  // The slot is fixed by the method name, so a caller that holds a field index has to choose among
  // the four methods itself.
  NS_IMETHOD AddCustom1(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCustom1(aRow, aValue); });
  }
  NS_IMETHOD AddCustom2(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCustom2(aRow, aValue); });
  }
  NS_IMETHOD AddCustom3(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCustom3(aRow, aValue); });
  }
  NS_IMETHOD AddCustom4(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddCustom4(aRow, aValue); });
  }
  // No length is passed, so the text ends at its first zero byte. Line breaks inside it go through
  // unchanged.
  NS_IMETHOD AddNotes(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddNotes(aRow, aValue); });
  }
  // Takes a number where the setters above take text, so the caller converts the source value
  // first. No range is enforced here.
  NS_IMETHOD AddPreferMailFormat(nsIMdbRow* aRow, uint32_t aValue) override {
    return CallOnTarget([&] { return mReal->AddPreferMailFormat(aRow, aValue); });
  }
  NS_IMETHOD AddPopularityIndex(nsIMdbRow* aRow, uint32_t aValue) override {
    return CallOnTarget([&] { return mReal->AddPopularityIndex(aRow, aValue); });
  }
  // Takes a flag, so text such as "true" in an import file must be interpreted before this call.
  NS_IMETHOD AddAllowRemoteContent(nsIMdbRow* aRow, PRBool aValue) override {
    return CallOnTarget([&] { return mReal->AddAllowRemoteContent(aRow, aValue); });
  }
  // Card rows and list rows have the same type, so the compiler will not notice a card row passed
  // to the list setters.
  NS_IMETHOD AddListName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddListName(aRow, aValue); });
  }
  NS_IMETHOD AddListNickName(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddListNickName(aRow, aValue); });
  }
  NS_IMETHOD AddListDescription(nsIMdbRow* aRow, const char* aValue) override {
    return CallOnTarget([&] { return mReal->AddListDescription(aRow, aValue); });
  }
  // Returns only a status; the caller is given no pointer to what was created.
  NS_IMETHOD CreateABList(nsIMdbRow* aListRow) override {
    return CallOnTarget([&] { return mReal->CreateABList(aListRow); });
  }
  // The field is picked by a string at run time, so a misspelt name is not caught at compile time
  // as a wrong setter name would be. The value is UTF-16 here, unlike the char text of the row
  // setters.
  NS_IMETHOD SetCardValue(nsIAbCard* aCard, const char* aName, const PRUnichar* aValue, PRBool aNotify) override {
    return CallOnTarget([&] { return mReal->SetCardValue(aCard, aName, aValue, aNotify); });
  }
  // By XPCOM convention the string returned belongs to the caller, who releases it with NS_Free.
  NS_IMETHOD GetCardValue(nsIAbCard* aCard, const char* aName, PRUnichar** aValue) override {
    return CallOnTarget([&] { return mReal->GetCardValue(aCard, aName, aValue); });
  }
  NS_IMETHOD GetDeletedCardList(nsIArray** aResult) override {
    return CallOnTarget([&] { return mReal->GetDeletedCardList(aResult); });
  }
  // Asked for in a separate call, so the number can differ from the length of an array fetched
  // earlier with GetDeletedCardList.
  NS_IMETHOD GetDeletedCardCount(uint32_t* aCount) override {
    return CallOnTarget([&] { return mReal->GetDeletedCardCount(aCount); });
  }
  // aStoredCard is an output placed among the inputs, so mind the argument order. aPosition is
  // passed as given; where counting starts is up to the database.
  NS_IMETHOD AddListCardColumnsToRow(nsIAbCard* aCard, nsIMdbRow* aListRow, uint32_t aPosition, nsIAbCard** aStoredCard,
                                     PRBool aInList, nsIAbDirectory* aList, nsIAbDirectory* aParent) override {
    // A lambda with several lines still needs its return, otherwise the status of the call would
    // be lost.
    return CallOnTarget([&] {
      return mReal->AddListCardColumnsToRow(aCard, aListRow, aPosition, aStoredCard, aInList, aList, aParent);
    });
  }
  // aCard is filled in place from the target thread, so no other thread should use the card until
  // this returns.
  NS_IMETHOD InitCardFromRow(nsIAbCard* aCard, nsIMdbRow* aRow) override {
    return CallOnTarget([&] { return mReal->InitCardFromRow(aCard, aRow); });
  }
  // The total comes from the caller; the proxy does not count the AddLdifListMember calls made
  // before.
  NS_IMETHOD AddListTotalAddresses(nsIMdbRow* aRow, uint32_t aCount) override {
    return CallOnTarget([&] { return mReal->AddListTotalAddresses(aRow, aCount); });
  }
  // Goes the other way from InitCardFromRow: the row returned can be handed to the setters above
  // to change a card already stored.
  NS_IMETHOD FindRowByCard(nsIAbCard* aCard, nsIMdbRow** aRow) override {
    return CallOnTarget([&] { return mReal->FindRowByCard(aCard, aRow); });
  }
  NS_IMETHOD PurgeDeletedCardTable() override {
    return CallOnTarget([&] { return mReal->PurgeDeletedCardTable(); });
  }

 private:
  // Lets go of the database on its own thread. Without this the member's destructor would release
  // it on whichever thread dropped the last reference to the proxy. The destructor is private
  // because Release deletes the object.
  ~nsAddrDatabaseProxy() { ReleaseOnTarget(mReal); }
  // A strong reference, taken by QueryInterface in the constructor, which keeps the database alive
  // as long as the proxy.
  nsCOMPtr<nsIAddrDatabase> mReal;
};
// QueryInterface answers for the announcer interface too, so a worker that asks for it still gets
// the proxy and not the bare database.
NS_IMPL_ISUPPORTS(nsAddrDatabaseProxy, nsIAddrDatabase, nsIAddrDBAnnouncer)

}  // namespace

void NS_RegisterImportProxies() {
  // The flag is shared by all callers: the first one registers the class, and others arriving
  // meanwhile wait in call_once until that is done.
  static std::once_flag sOnce;
  std::call_once(sOnce, [] {
    // The key is the interface ID, so the factory serves requests for a proxy of nsIAddrDatabase.
    NS_RegisterProxyClass(NS_GET_IID(nsIAddrDatabase), NS_PROXY_CLASS_FACTORY(nsAddrDatabaseProxy, nsIAddrDatabase));
  });
}

void NS_ImportOnMainThread(const std::function<void()>& aFn) {
  // On the main thread the function runs directly, so no other queued event can slip in before it.
  if (NS_IsMainThread()) {
    aFn();
    return;
  }
  // A synchronous dispatch returns after the event has run, so aFn may capture the worker's locals
  // by reference. The worker must not hold a lock that aFn or other main-thread code needs, or
  // both threads wait forever.
  nsCOMPtr<nsIRunnable> event = NS_NewRunnableFunction(aFn);
  NS_DispatchToMainThread(event, nsIEventTarget::DISPATCH_SYNC);
}
