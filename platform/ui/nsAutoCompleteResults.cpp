/*
 * Holds the outcome of one lookup: the search string, a parameter, the item array and the default
 * index. Strings are copied out, whereas the array and the parameter are shared by reference.
 */
#include "nsAutoCompleteResults.h"

#include "nsMemory.h"

NS_IMPL_ISUPPORTS(nsAutoCompleteResults, nsIAutoCompleteResults)

nsresult nsAutoCompleteResults::Init() { return NS_NewISupportsArray(getter_AddRefs(mItems)); }

// The caller owns the returned copy. A search string that was never set yields an empty string, so
// null here means only that memory ran out.
NS_IMETHODIMP nsAutoCompleteResults::GetSearchString(PRUnichar** aSearchString) {
  NS_ENSURE_ARG_POINTER(aSearchString);
  *aSearchString = NS_strdup(mSearchString.get());
  return *aSearchString ? NS_OK : NS_ERROR_OUT_OF_MEMORY;
}

NS_IMETHODIMP nsAutoCompleteResults::SetSearchString(const PRUnichar* aSearchString) {
  mSearchString.Assign(aSearchString);
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteResults::GetParam(nsISupports** aParam) {
  NS_ENSURE_ARG_POINTER(aParam);
  NS_IF_ADDREF(*aParam = mParam);
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteResults::SetParam(nsISupports* aParam) {
  mParam = aParam;
  return NS_OK;
}

// Gives out the live array, not a copy: items a caller appends to it show up for everyone holding
// these results.
NS_IMETHODIMP nsAutoCompleteResults::GetItems(nsISupportsArray** aItems) {
  NS_ENSURE_ARG_POINTER(aItems);
  NS_IF_ADDREF(*aItems = mItems);
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteResults::SetItems(nsISupportsArray* aItems) {
  mItems = aItems;
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteResults::GetDefaultItemIndex(int32_t* aIndex) {
  NS_ENSURE_ARG_POINTER(aIndex);
  *aIndex = mDefaultItemIndex;
  return NS_OK;
}

NS_IMETHODIMP nsAutoCompleteResults::SetDefaultItemIndex(int32_t aIndex) {
  mDefaultItemIndex = aIndex;
  return NS_OK;
}
