// The rows a printed book shows: a stand-in for the address-book view
// until that lands. It takes a directory's cards sorted by generated name,
// ascending, as the view does for "GeneratedName".
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIAbCard.h"

class nsIAbDirectory;

class nsAbPrintView {
 public:
  nsresult SetView(nsIAbDirectory* aDirectory);
  int32_t GetRowCount() const { return int32_t(mCards.size()); }
  nsresult GetCardAt(int32_t aRow, nsIAbCard** aCard);

 private:
  std::vector<nsCOMPtr<nsIAbCard>> mCards;
};
