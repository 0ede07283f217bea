// "@zoduvid.ezu/autocomplete/item;1": one suggestion (value shown, an
// optional comment and style class, and a parameter the session keeps for
// itself).
#pragma once
#include <optional>
#include "nsIAutoComplete.h"

class nsAutoCompleteItem final : public nsIAutoCompleteItem {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetValue(nsAString& aValue) override;
  NS_IMETHOD SetValue(const nsAString& aValue) override;
  NS_IMETHOD GetComment(PRUnichar** aComment) override;
  NS_IMETHOD SetComment(const PRUnichar* aComment) override;
  NS_IMETHOD GetClassName(char** aClassName) override;
  NS_IMETHOD SetClassName(const char* aClassName) override;
  NS_IMETHOD GetParam(nsISupports** aParam) override;
  NS_IMETHOD SetParam(nsISupports* aParam) override;

 private:
  ~nsAutoCompleteItem() override = default;
  nsString mValue;
  std::optional<nsString> mComment;
  std::optional<nsCString> mClassName;
  nsCOMPtr<nsISupports> mParam;
};
