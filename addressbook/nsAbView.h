// The card list of the address-book window: one directory's cards in an
// array sorted by collation keys, shown through nsITreeView.
#pragma once

#include <map>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIAbCard.h"
#include "nsIAbDirectory.h"
#include "nsIAbManager.h"
#include "nsIAbView.h"
#include "nsIAtom.h"
#include "nsICollation.h"
#include "nsIObserver.h"
#include "nsIStringBundle.h"
#include "nsITreeBoxObject.h"
#include "nsITreeSelection.h"
#include "nsITreeView.h"

// The view is reached through four interfaces: its own commands, the tree's row calls, change
// notices from the address book and observed topics. The print code uses it without a window: it
// attaches with a null client, reads the row count and the cards, then detaches.
class nsAbView final : public nsIAbView, public nsITreeView, public nsIAbListener, public nsIObserver {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSITREEVIEW

  NS_IMETHOD Attach(nsIAbDirectory* aDirectory, nsIAbViewNotify* aClient, const PRUnichar* aSortColumn,
                    const PRUnichar* aSortDirection, nsAString& aSortColumnUsed) override;
  // Callers may detach a view whose Attach failed: the print code does so, since its clean-up is
  // set up before it attaches.
  NS_IMETHOD Detach() override;
  NS_IMETHOD Sort(const PRUnichar* aSortColumn, const PRUnichar* aSortDirection) override;
  NS_IMETHOD GetSortColumnId(nsAString& aColumn) override;
  NS_IMETHOD GetSortOrder(nsAString& aDirection) override;
  NS_IMETHOD GetViewedDirectory(nsIAbDirectory** aDirectory) override;
  NS_IMETHOD GetCardAt(int32_t aRow, nsIAbCard** aCard) override;
  NS_IMETHOD SelectAllRows() override;
  NS_IMETHOD DeleteSelection() override;
  NS_IMETHOD SwapNamesOfSelection() override;
  NS_IMETHOD GetSelectionAddresses(nsIArray** aAddresses) override;
  NS_IMETHOD SetColumnHandler(const nsAString& aColumn, nsIAbColumnHandler* aHandler) override;
  NS_IMETHOD DropColumnHandler(const nsAString& aColumn) override;
  NS_IMETHOD FindColumnHandler(const nsAString& aColumn, nsIAbColumnHandler** aHandler) override;

  NS_IMETHOD OnItemAdded(nsISupports* aParent, nsISupports* aItem) override;
  NS_IMETHOD OnItemRemoved(nsISupports* aParent, nsISupports* aItem) override;
  NS_IMETHOD OnItemPropertyChanged(nsISupports* aItem, const char* aProperty, const PRUnichar* aOldValue,
                                   const PRUnichar* aNewValue) override;

  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;

  nsAbView();

  // A column's text for a card: "G..." the generated name, "_P..." the
  // phonetic name, anything else the card value of that name.
  nsresult GetCardValue(nsIAbCard* aCard, const nsAString& aColumn, nsAString& aValue);

 private:
  ~nsAbView() override;

  // One row's data. The strong reference keeps the card alive for as long as the entry exists. The
  // keys belong to the column given to BuildKeys, so two entries can be compared only when both
  // were built for the same column.
  struct Entry {
    nsCOMPtr<nsIAbCard> card;
    std::vector<uint8_t> primaryKey;
    std::vector<uint8_t> secondaryKey;
  };

  nsresult Initialize();
  void RemoveAllEntries();
  nsresult BuildKeys(Entry& aEntry, const nsAString& aColumn);
  nsresult MakeKey(const nsAString& aText, std::vector<uint8_t>& aKey);
  int32_t CompareKeys(const std::vector<uint8_t>& aA, const std::vector<uint8_t>& aB);
  int32_t CompareEntries(const Entry& aA, const Entry& aB, const nsAString& aColumn, bool aDescending);
  // Takes the entry by rvalue reference, so the caller gives it up with std::move and must not
  // count on its card or keys afterwards.
  nsresult InsertEntry(Entry&& aEntry, bool aSelect, int32_t* aRow);
  void RemoveEntryAt(int32_t aRow);
  int32_t FindIndexForCard(nsIAbCard* aCard);
  // The result holds its own strong references, so the cards in it stay valid while rows are
  // removed from mCards; row numbers noted before such a removal may no longer fit.
  std::vector<nsCOMPtr<nsIAbCard>> GetSelectedCards();
  nsresult Refresh();
  void NotifyRowCount();
  nsresult EnsureCollation();

  nsCOMPtr<nsITreeBoxObject> mTree;
  nsCOMPtr<nsITreeSelection> mTreeSelection;
  nsCOMPtr<nsIAbDirectory> mDirectory;
  std::vector<Entry> mCards;
  nsCOMPtr<nsIAtom> mMailListAtom;
  nsString mSortColumn;
  nsString mSortDirection;
  nsCOMPtr<nsICollation> mCollation;
  nsCOMPtr<nsIAbViewNotify> mAbViewListener;
  nsCOMPtr<nsIStringBundle> mBundle;
  bool mInitialized = false;
  bool mSuppressSelectionChange = false;
  bool mSuppressCountChange = false;
  int32_t mGeneratedNameFormat = 0;
  // At most one handler per column name, held by strong reference, so a handler lives at least
  // until its entry is erased or replaced or the view itself goes away.
  std::map<nsString, nsCOMPtr<nsIAbColumnHandler>> mColumnHandlers;
};
