// Address autocomplete: a session looks up what the user typed and tells
// a listener the results (an ordered array of items and the index of the
// item to pre-select).
#pragma once
#include "nsCOMPtr.h"
#include "nsStringAPI.h"

#define NS_IAUTOCOMPLETEITEM_IID {0x88dcfa80, 0x062f, 0x11d4, {0xa4, 0x49, 0xb3, 0x6a, 0x1a, 0x94, 0xc0, 0xfc}}
#define NS_IAUTOCOMPLETERESULTS_IID {0x88dcfa81, 0x062f, 0x11d4, {0xa4, 0x49, 0xb3, 0x6a, 0x1a, 0x94, 0xc0, 0xfc}}
#define NS_IAUTOCOMPLETESESSION_IID {0xe0140b60, 0x0264, 0x11d4, {0x83, 0x78, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}}
#define NS_IAUTOCOMPLETELISTENER_IID {0xf328c254, 0x26b6, 0x4a34, {0xa8, 0x07, 0x4a, 0x41, 0x98, 0xb8, 0x77, 0xe6}}
#define NS_AUTOCOMPLETEITEM_CID {0x1e4ce097, 0x58bc, 0x44fc, {0xa6, 0x3e, 0x3b, 0x64, 0x78, 0x51, 0x06, 0x84}}
#define NS_AUTOCOMPLETERESULTS_CID {0x343fad5b, 0xb652, 0x4702, {0x9f, 0x96, 0x1b, 0x2f, 0x4f, 0xb1, 0x56, 0x8a}}
#define NS_AUTOCOMPLETEITEM_CONTRACTID "@zoduvid.ezu/autocomplete/item;1"
#define NS_AUTOCOMPLETERESULTS_CONTRACTID "@zoduvid.ezu/autocomplete/results;1"

class nsISupportsArray;

// Status passed to nsIAutoCompleteListener::OnAutoComplete.
struct nsIAutoCompleteStatus {
  enum : int32_t {
    failed = -1,       // no results
    noMatch = 0,
    matchFound = 1,
    ignored = 2,       // no lookup was made
    failureItems = 3   // failed; the results hold error items
  };
};

class nsIAutoCompleteItem : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTOCOMPLETEITEM_IID)
  NS_IMETHOD GetValue(nsAString& aValue) = 0;
  NS_IMETHOD SetValue(const nsAString& aValue) = 0;
  NS_IMETHOD GetComment(PRUnichar** aComment) = 0;  // a new string, or null when unset
  NS_IMETHOD SetComment(const PRUnichar* aComment) = 0;
  NS_IMETHOD GetClassName(char** aClassName) = 0;  // a new string, or null when unset
  NS_IMETHOD SetClassName(const char* aClassName) = 0;
  NS_IMETHOD GetParam(nsISupports** aParam) = 0;
  NS_IMETHOD SetParam(nsISupports* aParam) = 0;
};

class nsIAutoCompleteResults : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTOCOMPLETERESULTS_IID)
  NS_IMETHOD GetSearchString(PRUnichar** aSearchString) = 0;
  NS_IMETHOD SetSearchString(const PRUnichar* aSearchString) = 0;
  NS_IMETHOD GetParam(nsISupports** aParam) = 0;
  NS_IMETHOD SetParam(nsISupports* aParam) = 0;
  // A new results object starts with an empty array.
  NS_IMETHOD GetItems(nsISupportsArray** aItems) = 0;
  NS_IMETHOD SetItems(nsISupportsArray* aItems) = 0;
  // -1: none pre-selected.
  NS_IMETHOD GetDefaultItemIndex(int32_t* aIndex) = 0;
  NS_IMETHOD SetDefaultItemIndex(int32_t aIndex) = 0;
};

class nsIAutoCompleteListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTOCOMPLETELISTENER_IID)
  NS_IMETHOD OnStatus(const PRUnichar* aStatusText) = 0;
  NS_IMETHOD OnAutoComplete(nsIAutoCompleteResults* aResults, int32_t aStatus) = 0;
};

class nsIAutoCompleteSession : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IAUTOCOMPLETESESSION_IID)
  NS_IMETHOD OnStartLookup(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                           nsIAutoCompleteListener* aListener) = 0;
  NS_IMETHOD OnStopLookup() = 0;
  NS_IMETHOD OnAutoComplete(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                            nsIAutoCompleteListener* aListener) = 0;
};
