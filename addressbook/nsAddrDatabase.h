// The .mab database over the storage engine: schema tokens, record keys,
// commits, recovery of locked and damaged files, and the process-wide list
// of open databases that makes every user of a file share one object.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>
#include "mdb.h"
#include "nsCOMPtr.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAddrDatabase.h"
#include "nsIFile.h"
#include "nsTObserverArray.h"

// Only pointers to this class appear below, so the forward declaration is enough and users of this
// header are spared its full definition.
class nsAbMDBCard;

class nsAddrDatabase final : public nsIAddrDatabase {
 public:
  NS_DECL_ISUPPORTS

  nsAddrDatabase();

  // nsIAddrDBAnnouncer
  NS_IMETHOD AddListener(nsIAddrDBListener* aListener) override;
  NS_IMETHOD RemoveListener(nsIAddrDBListener* aListener) override;
  NS_IMETHOD NotifyCardAttribChange(uint32_t aCode) override;
  NS_IMETHOD NotifyCardEntryChange(uint32_t aCode, nsIAbCard* aCard, nsIAbDirectory* aParent) override;
  NS_IMETHOD NotifyAnnouncerGoingAway() override;

  // nsIAddrDatabase
  NS_IMETHOD GetDbPath(nsIFile** aPath) override;
  NS_IMETHOD SetDbPath(nsIFile* aPath) override;
  // The opened book comes back in aResult, which need not be the object the call is made on.
  // DeleteDirServer, for instance, calls Open on the instance from the service manager and then
  // works with the returned one.
  NS_IMETHOD Open(nsIFile* aFile, PRBool aCreate, PRBool aUpgrading, nsIAddrDatabase** aResult) override;
  NS_IMETHOD Close(PRBool aForceCommit) override;
  NS_IMETHOD OpenMDB(nsIFile* aFile, PRBool aCreate) override;
  NS_IMETHOD CloseMDB(PRBool aCommit) override;
  NS_IMETHOD Commit(uint32_t aKind) override;
  // DeleteDirServer calls this on the book and drops its own reference before it removes the file,
  // so that no open object is left working on a deleted file.
  NS_IMETHOD ForceClosed() override;
  NS_IMETHOD CreateNewCardAndAddToDB(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override;
  NS_IMETHOD CreateNewListCardAndAddToDB(nsIAbDirectory* aList, uint32_t aListRowID, nsIAbCard* aCard,
                                         PRBool aNotify) override;
  NS_IMETHOD CreateMailListAndAddToDB(nsIAbDirectory* aList, PRBool aNotify, nsIAbDirectory* aParent) override;
  NS_IMETHOD EnumerateCards(nsIAbDirectory* aDirectory, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD EnumerateListAddresses(nsIAbDirectory* aList, nsISimpleEnumerator** aResult) override;
  NS_IMETHOD GetMailingListsFromDB(nsIAbDirectory* aParent) override;
  NS_IMETHOD DeleteCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override;
  NS_IMETHOD EditCard(nsIAbCard* aCard, PRBool aNotify, nsIAbDirectory* aParent) override;
  NS_IMETHOD ContainsCard(nsIAbCard* aCard, PRBool* aResult) override;
  NS_IMETHOD DeleteMailList(nsIAbDirectory* aList) override;
  NS_IMETHOD EditMailList(nsIAbDirectory* aList, nsIAbCard* aListCard, PRBool aNotify) override;
  NS_IMETHOD ContainsMailList(nsIAbDirectory* aList, PRBool* aResult) override;
  NS_IMETHOD DeleteCardFromMailList(nsIAbDirectory* aList, nsIAbCard* aCard, PRBool aNotify) override;
  NS_IMETHOD GetCardFromAttribute(nsIAbDirectory* aDirectory, const char* aName, const char* aValue,
                                  PRBool aCaseInsensitive, nsIAbCard** aCard) override;
  NS_IMETHOD FindMailListbyUnicodeName(const PRUnichar* aName, PRBool* aExists) override;
  NS_IMETHOD GetCardCount(uint32_t* aCount) override;
  NS_IMETHOD GetNewRow(nsIMdbRow** aRow) override;
  NS_IMETHOD GetNewListRow(nsIMdbRow** aRow) override;
  NS_IMETHOD AddCardRowToDB(nsIMdbRow* aRow) override;
  NS_IMETHOD AddLdifListMember(nsIMdbRow* aListRow, const char* aValue) override;
// Makes one setter for each entry of the shared column lists. An entry named Foo yields AddFoo,
// which writes through mFooColumnToken; the _column string plays no part here. The same lists
// declare the token fields at the end of the class, so a new entry gets its setter and its field
// together.
#define TW_ADDRDB_OVERRIDE_SETTER(_name, _column)                      \
  NS_IMETHOD Add##_name(nsIMdbRow* aRow, const char* aValue) override { \
    return AddStringColumn(aRow, m##_name##ColumnToken, aValue);       \
  }
  // AddPrimaryEmail, declared by hand between the two lists, is not in either of them. Its token
  // is likewise declared by hand below, so an entry added to a list does not affect it.
  TW_ADDRDB_STRING_SETTERS_1(TW_ADDRDB_OVERRIDE_SETTER)
  NS_IMETHOD AddPrimaryEmail(nsIMdbRow* aRow, const char* aValue) override;
  TW_ADDRDB_STRING_SETTERS_2(TW_ADDRDB_OVERRIDE_SETTER)
#undef TW_ADDRDB_OVERRIDE_SETTER
  NS_IMETHOD AddPreferMailFormat(nsIMdbRow* aRow, uint32_t aValue) override;
  NS_IMETHOD AddPopularityIndex(nsIMdbRow* aRow, uint32_t aValue) override;
  NS_IMETHOD AddAllowRemoteContent(nsIMdbRow* aRow, PRBool aValue) override;
  NS_IMETHOD AddListName(nsIMdbRow* aRow, const char* aValue) override;
  NS_IMETHOD AddListNickName(nsIMdbRow* aRow, const char* aValue) override;
  NS_IMETHOD AddListDescription(nsIMdbRow* aRow, const char* aValue) override;
  NS_IMETHOD CreateABList(nsIMdbRow* aListRow) override;
  NS_IMETHOD SetCardValue(nsIAbCard* aCard, const char* aName, const PRUnichar* aValue, PRBool aNotify) override;
  NS_IMETHOD GetCardValue(nsIAbCard* aCard, const char* aName, PRUnichar** aValue) override;
  NS_IMETHOD GetDeletedCardList(nsIArray** aResult) override;
  NS_IMETHOD GetDeletedCardCount(uint32_t* aCount) override;
  NS_IMETHOD AddListCardColumnsToRow(nsIAbCard* aCard, nsIMdbRow* aListRow, uint32_t aPosition,
                                     nsIAbCard** aStoredCard, PRBool aInList, nsIAbDirectory* aList,
                                     nsIAbDirectory* aParent) override;
  NS_IMETHOD InitCardFromRow(nsIAbCard* aCard, nsIMdbRow* aRow) override;
  NS_IMETHOD AddListTotalAddresses(nsIMdbRow* aRow, uint32_t aCount) override;
  NS_IMETHOD FindRowByCard(nsIAbCard* aCard, nsIMdbRow** aRow) override;
  NS_IMETHOD PurgeDeletedCardTable() override;

  // Force-closes every open database and frees the list.
  static void CleanupCache();
  // Seconds since 1970; tests replace the clock.
  typedef uint32_t (*Clock)();
  // A plain function pointer carries no state, so a test clock that has to advance must keep its
  // time in a static. The unsigned 32-bit count of seconds lasts until the year 2106.
  static void SetClockForTesting(Clock aClock);
  // Lets a later locked-file open alert again (tests only).
  static void ResetLockedAlertForTesting();

  // For the enumerators and the directories of this folder.
  nsIMdbEnv* GetEnv() { return mMdbEnv; }
  // These accessors return borrowed pointers without adding a reference. They are null as long as
  // the matching member is unset, and a caller that keeps one beyond the life of the open store
  // needs a reference of its own.
  nsIMdbStore* GetStore() { return mMdbStore; }
  nsIMdbTable* GetPabTable() { return mMdbPabTable; }
  // A scope is 0 until the tokens have been set, so it means nothing before the database has been
  // opened.
  mdb_scope CardScope() const { return mCardRowScopeToken; }
  mdb_scope ListScope() const { return mListRowScopeToken; }
  mdb_scope DataScope() const { return mDataRowScopeToken; }
  nsresult GetRowForCardID(uint32_t aRowID, nsIMdbRow** aRow);
  nsresult MakeCardFromRow(nsIMdbRow* aRow, nsIAbCard** aCard);
  // The same, the row's id known already.
  nsresult MakeCardFromRow(nsIMdbRow* aRow, mdb_id aRowID, nsIAbCard** aCard);
  nsresult InitCardFromRowCells(nsIAbCard* aCard, nsIMdbRow* aRow, nsAbMDBCard** aMade);
  nsresult MakeListCard(nsIMdbRow* aListRow, nsIAbCard** aCard);
  nsresult GetListAddressTotal(nsIMdbRow* aListRow, uint32_t* aTotal);
  nsresult GetAddressRowByPos(nsIMdbRow* aListRow, uint32_t aPos, nsIMdbRow** aCardRow);
  // Stores the bare pointer without a reference. The directory must outlive its use here, or null
  // must be set before it goes away.
  void SetCurrentDirectory(nsIAbDirectory* aDirectory) { mCurrentDirectory = aDirectory; }
  // The cell's bytes in place; fails for an absent or empty cell.
  nsresult AliasValue(nsIMdbRow* aRow, mdb_token aColumn, mdbYarn* aYarn);
  // The string holds its own bytes, so the result survives later changes to the row. The yarn from
  // AliasValue points into the cell itself and must be used before the cell changes.
  nsresult ReadString(nsIMdbRow* aRow, mdb_token aColumn, nsCString& aValue);
  // The value as UTF-16; fails, as ReadString does, for an absent or empty cell.
  nsresult ReadUInt32(nsIMdbRow* aRow, mdb_token aColumn, uint32_t* aValue);
  mdb_token RecordKeyToken() const { return mRecordKeyColumnToken; }
  // The first live card whose "SecondEmail" equals the address ignoring
  // case, through an index built on first use and dropped on any change
  // to that column.
  nsresult FindCardBySecondEmail(const nsAString& aAddress, nsIAbCard** aCard);

 private:
  // Private because lifetime is governed by the reference count: Release destroys the object, and
  // code outside the class can neither delete it nor place it on the stack.
  ~nsAddrDatabase() override;

  static nsresult OpenInternal(nsIFile* aFile, PRBool aCreate, nsIAddrDatabase** aResult);
  static void RemoveFromCache(nsAddrDatabase* aDatabase);
  static nsAddrDatabase* FindInCache(nsIFile* aFile);
  static uint32_t Now();
  static void AlertOpenFailure(nsIFile* aFile, nsresult aFailure, nsIFile* aBackup);

  nsresult InitMDBInfo();
  nsresult InitNewDB();
  nsresult InitExistingDB();
  nsresult InitLastRecKey();
  nsresult RebuildRecordKeys();
  nsresult AddLowercaseColumns();
  nsresult AddRecordKeyColumnToRow(nsIMdbRow* aRow);
  uint32_t LargestRecordKey();
  void CheckRecordKeys();
  nsresult CreateDeletedCardsTable();
  nsresult GetDeletedCardsTable(nsIMdbTable** aTable);

  // The generated setters pass a const char pointer and so land on this overload; UTF-16 strings
  // take the next one.
  nsresult AddStringColumn(nsIMdbRow* aRow, mdb_token aColumn, const char* aValue);
  nsresult AddStringColumn(nsIMdbRow* aRow, mdb_token aColumn, const nsAString& aValue);
  nsresult AddIntColumn(nsIMdbRow* aRow, mdb_token aColumn, uint32_t aValue);
  nsresult AddLowercaseCopy(nsIMdbRow* aRow, mdb_token aSource, mdb_token aLower, const char* aValue);
  nsresult GetRowFromAttribute(const char* aName, const char* aUTF8Value, PRBool aCaseInsensitive,
                               nsIMdbRow** aRow);
  nsresult FindRowByValue(const nsAString& aValue, mdb_token aColumn, mdb_scope aScope, nsIMdbRow** aRow);
  nsresult WriteCardToRow(nsIAbCard* aCard, nsIMdbRow* aRow);
  nsresult WriteListToRow(nsIAbDirectory* aList, nsIMdbRow* aListRow, nsIAbDirectory* aParent);
  nsresult RecordDeletedCard(nsIAbCard* aCard, nsIMdbRow** aRow);
  nsresult RemoveListMember(nsIMdbRow* aListRow, uint32_t aCardRowID);
  nsresult RemoveCardFromAllLists(uint32_t aCardRowID);
  nsresult MakeListDirectory(nsIMdbRow* aListRow, nsIAbDirectory** aList);
  nsresult LoadListFromRow(nsIAbDirectory* aList, nsIMdbRow* aListRow);
  nsresult BuildListURI(uint32_t aRowID, nsCString& aURI);
  nsresult ListMemberColumn(uint32_t aPos, mdb_token* aToken);
  void NotifyListEntryChange(uint32_t aCode, nsIAbDirectory* aList);
  uint32_t RowID(nsIMdbRow* aRow);
  // The header gives no body, so calls can be instantiated only in a source file where the
  // definition is visible. Being private, it serves the members of this class alone.
  template <class F>
  void ForEachRow(nsIMdbTable* aTable, F&& aVisit);

  // The order of these members matters. C++ destroys members in reverse, so whatever is still set
  // at destruction is released tables first, then the store, the environment and last the factory.
  // Reordering them could release the environment while a table still depends on it.
  nsCOMPtr<nsIMdbFactory> mMdbFactory;
  nsCOMPtr<nsIMdbEnv> mMdbEnv;
  nsCOMPtr<nsIMdbStore> mMdbStore;
  nsCOMPtr<nsIMdbTable> mMdbPabTable;
  nsCOMPtr<nsIMdbTable> mMdbDeletedCardsTable;
  nsCOMPtr<nsIFile> mDbPath;
  // Holds a strong reference to each listener, so a listener that in turn owns the database forms
  // a cycle until RemoveListener is called. This array type tolerates listeners being added or
  // removed while a notification is walking it.
  nsTObserverArray<nsCOMPtr<nsIAddrDBListener>> mListeners;
  nsIAbDirectory* mCurrentDirectory = nullptr;  // not owned
  uint32_t mLastRecordKey = 0;
  bool mRecordKeysUnchecked = false;  // mLastRecordKey not yet held against the rows' keys
  bool mTokensInitialized = false;
  // What a card row's cell holds, by column token: the card's string slot
  // (nsAbCardProperty::k<Name>), or one of the numbers. A table from
  // mCardColumnBase, empty when the tokens lie too far apart; then the
  // sorted list.
  void BuildCardColumns();
  // Column tokens are run-time fields, not constants, so this mapping can be built only after they
  // have been set.
  int16_t CardColumnFor(mdb_token aColumn) const;
  std::vector<int16_t> mCardColumns;
  mdb_token mCardColumnBase = 0;
  std::vector<std::pair<mdb_token, int16_t>> mCardColumnList;
  // Kept apart from the map because an empty map is ambiguous: it may not have been built yet, or
  // the book may hold no second addresses at all.
  bool mSecondEmailIndexValid = false;
  // Maps an address to a single row id, so cards that share an address compete for one entry and
  // the first live one must win. The map compares keys exactly; a lookup that ignores case
  // therefore works only when stored keys and the searched address are folded in the same way.
  std::unordered_map<std::u16string, mdb_id> mSecondEmailIndex;

  mdb_scope mCardRowScopeToken = 0;
  mdb_scope mListRowScopeToken = 0;
  mdb_scope mDataRowScopeToken = 0;
  mdb_kind mPabTableKind = 0;
  mdb_kind mDeletedCardsTableKind = 0;
  mdbOid mTableOID{};
// Declares one token field per list entry, starting at 0. The names must match those the setter
// macro above pastes together.
#define TW_ADDRDB_TOKEN(_name, _column) mdb_token m##_name##ColumnToken = 0;
  TW_ADDRDB_STRING_SETTERS_1(TW_ADDRDB_TOKEN)
  TW_ADDRDB_STRING_SETTERS_2(TW_ADDRDB_TOKEN)
#undef TW_ADDRDB_TOKEN
  mdb_token mPrimaryEmailColumnToken = 0;
  // Declared outside the lists, so there is no generated public setter for the lowercase copy.
  mdb_token mLowerPrimaryEmailColumnToken = 0;
  mdb_token mPreferMailFormatColumnToken = 0;
  mdb_token mPopularityIndexColumnToken = 0;
  mdb_token mAllowRemoteContentColumnToken = 0;
  mdb_token mLastModDateColumnToken = 0;
  mdb_token mRecordKeyColumnToken = 0;
  mdb_token mAddrCharSetColumnToken = 0;
  mdb_token mLastRecordKeyColumnToken = 0;
  mdb_token mListNameColumnToken = 0;
  mdb_token mListNickNameColumnToken = 0;
  mdb_token mListDescriptionColumnToken = 0;
  mdb_token mListTotalColumnToken = 0;
  mdb_token mLowerListNameColumnToken = 0;
};
