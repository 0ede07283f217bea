// The user's mail views, read from and written to the profile's
// "mailViews.dat" through the filter service. Main thread only.
#pragma once
#include <vector>

#include "nsCOMPtr.h"
#include "nsIMsgMailViewList.h"
#include "nsISupportsArray.h"

class nsIMsgFilterList;
class nsIStringBundle;

class nsMsgMailView final : public nsIMsgMailView {
 public:
  NS_DECL_ISUPPORTS
  nsMsgMailView();
  NS_IMETHOD GetMailViewName(PRUnichar** aName) override;
  NS_IMETHOD SetMailViewName(const PRUnichar* aName) override;
  NS_IMETHOD GetPrettyName(PRUnichar** aName) override;
  NS_IMETHOD GetSearchTerms(nsISupportsArray** aTerms) override;
  NS_IMETHOD SetSearchTerms(nsISupportsArray* aTerms) override;
  NS_IMETHOD AppendTerm(nsIMsgSearchTerm* aTerm) override;
  NS_IMETHOD CreateTerm(nsIMsgSearchTerm** aTerm) override;

 private:
  ~nsMsgMailView() = default;
  nsString mName;
  nsCOMPtr<nsIStringBundle> mBundle;
  nsCOMPtr<nsISupportsArray> mTerms;
};

class nsMsgMailViewList final : public nsIMsgMailViewList {
 public:
  NS_DECL_ISUPPORTS
  nsMsgMailViewList();
  NS_IMETHOD GetMailViewCount(uint32_t* aCount) override;
  NS_IMETHOD GetMailViewAt(uint32_t aIndex, nsIMsgMailView** aView) override;
  NS_IMETHOD AddMailView(nsIMsgMailView* aView) override;
  NS_IMETHOD RemoveMailView(nsIMsgMailView* aView) override;
  NS_IMETHOD CreateMailView(nsIMsgMailView** aView) override;
  NS_IMETHOD Save() override;

 private:
  ~nsMsgMailViewList() = default;
  nsresult Load();
  bool mHaveViews = false;  // no view array when the file could not be opened
  std::vector<nsCOMPtr<nsIMsgMailView>> mViews;
  nsCOMPtr<nsIMsgFilterList> mFilterList;
};
