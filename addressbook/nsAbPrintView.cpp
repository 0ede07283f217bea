/*
 * SetView reads a directory's cards once, sorts them by lower-cased generated name and keeps the
 * result, from which GetCardAt then serves rows by index; later changes to the directory show
 * after another SetView.
 */
#include "nsAbPrintView.h"

#include <algorithm>

#include "nsIAbDirectory.h"
#include "nsISimpleEnumerator.h"

nsresult nsAbPrintView::SetView(nsIAbDirectory* aDirectory) {
  NS_ENSURE_ARG_POINTER(aDirectory);
  // Cleared first, so a failure leaves an empty view and not the previous directory's rows.
  mCards.clear();
  nsCOMPtr<nsISimpleEnumerator> cards;
  nsresult rv = aDirectory->GetChildCards(getter_AddRefs(cards));
  if (NS_FAILED(rv)) return rv;
  struct Row {
    nsString key;
    nsCOMPtr<nsIAbCard> card;
  };
  std::vector<Row> rows;
  PRBool more = PR_FALSE;
  while (cards && NS_SUCCEEDED(cards->HasMoreElements(&more)) && more) {
    nsCOMPtr<nsISupports> item;
    if (NS_FAILED(cards->GetNext(getter_AddRefs(item)))) break;
    nsCOMPtr<nsIAbCard> card = do_QueryInterface(item);
    if (!card) continue;
    Row row{nsString(), card};
    card->GenerateName(0, nullptr, row.key);
    row.key.ToLowerCase();
    rows.push_back(std::move(row));
  }
  // A stable sort keeps cards with equal names in the directory's order.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.key < b.key; });
  for (Row& r : rows) mCards.push_back(r.card);
  return NS_OK;
}

nsresult nsAbPrintView::GetCardAt(int32_t aRow, nsIAbCard** aCard) {
  NS_ENSURE_ARG_POINTER(aCard);
  *aCard = nullptr;
  if (aRow < 0 || size_t(aRow) >= mCards.size()) return NS_ERROR_INVALID_ARG;
  NS_ADDREF(*aCard = mCards[size_t(aRow)]);
  return NS_OK;
}
