// Completes a partly typed recipient from the address books.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIAutoComplete.h"
#include "nsStringAPI.h"

class nsIAbCard;
class nsIAbDirectory;
class nsIMsgHeaderParser;
class nsISupportsArray;

#define NS_ABAUTOCOMPLETESESSION_CONTRACTID "@zoduvid.ezu/autocompleteSession;1?type=addrbook"
#define NS_ABAUTOCOMPLETESESSION_CID {0x138de9bd, 0x362b, 0x11d3, {0x98, 0x8e, 0x00, 0x10, 0x83, 0x01, 0x0e, 0x9b}}

// The values of one result item, so that a later keystroke can narrow the
// results without reading the cards again.
class nsAbAutoCompleteParam final : public nsISupports {
 public:
  NS_DECL_ISUPPORTS
  nsString mNickName, mDisplayName, mFirstName, mLastName, mEmailAddress, mNotes, mDirName;
  uint32_t mPopularityIndex = 0;
  bool mIsMailList = false;

 private:
  ~nsAbAutoCompleteParam() = default;
};

struct nsAbAutoCompleteSearchString {
  nsString fullString;
  nsString firstPart;   // before the first space; empty without one
  nsString secondPart;  // after it
  bool hasSpace = false;
};

class nsAbAutoCompleteSession final : public nsIAutoCompleteSession {
 public:
  nsAbAutoCompleteSession();
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartLookup(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                           nsIAutoCompleteListener* aListener) override;
  NS_IMETHOD OnStopLookup() override;
  NS_IMETHOD OnAutoComplete(const PRUnichar* aSearchString, nsIAutoCompleteResults* aPreviousResults,
                            nsIAutoCompleteListener* aListener) override;

 private:
  ~nsAbAutoCompleteSession() = default;

  // The items of one lookup: kept in insertion order with a map of their
  // lower-cased values, and ordered by popularity once at the end.
  struct Entry {
    nsCOMPtr<nsIAutoCompleteItem> item;
    uint32_t popularity;
    bool removed;
  };
  struct Collected {
    std::vector<Entry> entries;
    std::unordered_map<std::u16string, size_t> byValue;
  };

  nsresult FilterPreviousResults(const nsAbAutoCompleteSearchString& aSearch, nsIAutoCompleteResults* aPrevious,
                                 Collected& aOut);
  nsresult SearchDirectoryTree(const nsACString& aURI, const nsAbAutoCompleteSearchString& aSearch,
                               Collected& aOut, bool* aReached);
  void SearchDirectoryCards(nsIAbDirectory* aDirectory, const nsAbAutoCompleteSearchString& aSearch,
                            Collected& aOut);
  static bool CardMatchesSearch(const nsAbAutoCompleteSearchString& aSearch, const nsString& aNick,
                                const nsString& aDisplay, const nsString& aFirst, const nsString& aLast,
                                const nsString& aEmail);
  void AddResultItem(const nsString& aNick, const nsString& aDisplay, const nsString& aFirst,
                     const nsString& aLast, const nsString& aEmail, const nsString& aNotes,
                     const nsString& aComment, uint32_t aPopularity, bool aIsMailList, Collected& aOut);

  nsCOMPtr<nsIMsgHeaderParser> mParser;
  int32_t mCommentColumn = 0;
};

// Whether aValue begins with the first aLength units of aPrefix, ignoring
// case; false for a length of 0 or a shorter value.
bool AbStartsWithIgnoringCase(const nsAString& aValue, const nsAString& aPrefix, size_t aLength);
