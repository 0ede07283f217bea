// "@zoduvid.ezu/autocomplete/results;1": the answer to one lookup. Init
// (run by the factory) gives it an empty item array.
#pragma once
#include "nsIAutoComplete.h"
#include "nsISupportsArray.h"

// Reference-counted holder that a producer fills and a consumer reads through the same interface.
class nsAutoCompleteResults final : public nsIAutoCompleteResults {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetSearchString(PRUnichar** aSearchString) override;
  NS_IMETHOD SetSearchString(const PRUnichar* aSearchString) override;
  NS_IMETHOD GetParam(nsISupports** aParam) override;
  NS_IMETHOD SetParam(nsISupports* aParam) override;
  NS_IMETHOD GetItems(nsISupportsArray** aItems) override;
  NS_IMETHOD SetItems(nsISupportsArray* aItems) override;
  NS_IMETHOD GetDefaultItemIndex(int32_t* aIndex) override;
  NS_IMETHOD SetDefaultItemIndex(int32_t aIndex) override;

  // Must succeed before the array is used: until then, unless SetItems supplied one, GetItems
  // gives null with NS_OK.
  nsresult Init();

 private:
  ~nsAutoCompleteResults() override = default;
  nsString mSearchString;
  nsCOMPtr<nsISupports> mParam;
  nsCOMPtr<nsISupportsArray> mItems;
  // Starts at 0, so the first item is the default unless SetDefaultItemIndex says otherwise.
  int32_t mDefaultItemIndex = 0;
};
