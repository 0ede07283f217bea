// The address book's LDAP completion formatter: an entry as a recipient
// ("name <address>") with a comment, from format strings with attribute
// placeholders, and the error item of a failed lookup.
#pragma once

#include <vector>

#include "nsILDAPAutoComplete.h"

class nsAbLDAPAutoCompFormatter final : public nsIAbLDAPAutoCompFormatter {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD Format(nsILDAPMessage* aMessage, nsIAutoCompleteItem** aItem) override;
  NS_IMETHOD GetAttributes(uint32_t* aCount, char*** aAttributes) override;
  NS_IMETHOD FormatException(int32_t aState, nsresult aStatus, nsIAutoCompleteItem** aItem) override;
  NS_IMETHOD GetNameFormat(nsAString& aFormat) override;
  NS_IMETHOD SetNameFormat(const nsAString& aFormat) override;
  NS_IMETHOD GetAddressFormat(nsAString& aFormat) override;
  NS_IMETHOD SetAddressFormat(const nsAString& aFormat) override;
  NS_IMETHOD GetCommentFormat(nsAString& aFormat) override;
  NS_IMETHOD SetCommentFormat(const nsAString& aFormat) override;

  nsAbLDAPAutoCompFormatter();

  // Value mode (aAttributes null): the format applied to aMessage. List
  // mode: the attribute names of the format added to aAttributes.
  static nsresult ProcessFormat(const nsAString& aFormat, nsILDAPMessage* aMessage, nsACString* aValue,
                                std::vector<nsCString>* aAttributes);

 private:
  ~nsAbLDAPAutoCompFormatter() = default;
  nsString mNameFormat;
  nsString mAddressFormat;
  nsString mCommentFormat;
};
