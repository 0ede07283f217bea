// Source columns of an address-book import mapped onto the 36 importable
// card fields.
#pragma once

#include <vector>

#include "nsCOMPtr.h"
#include "nsIImportFieldMap.h"
#include "nsIStringBundle.h"

class nsImportFieldMap final : public nsIImportFieldMap {
 public:
  NS_DECL_THREADSAFE_ISUPPORTS
  explicit nsImportFieldMap(nsIStringBundle* aBundle);

  static constexpr int32_t kFieldCount = 36;
  // More columns than any real file has; past it the arithmetic would overflow.
  static constexpr int32_t kMaxColumns = 65536;
  // The card property of field aField (0-35).
  static const char* CardProperty(int32_t aField);

  NS_IMETHOD GetSkipFirstRecord(PRBool* aSkip) override;
  NS_IMETHOD SetSkipFirstRecord(PRBool aSkip) override;
  NS_IMETHOD GetNumDivoFields(int32_t* aCount) override;
  NS_IMETHOD GetMapSize(int32_t* aSize) override;
  NS_IMETHOD GetFieldDescription(int32_t aIndex, PRUnichar** aDescription) override;
  NS_IMETHOD SetFieldMapSize(int32_t aSize) override;
  NS_IMETHOD DefaultFieldMap(int32_t aSize) override;
  NS_IMETHOD GetFieldMap(int32_t aIndex, int32_t* aField) override;
  NS_IMETHOD SetFieldMap(int32_t aIndex, int32_t aField) override;
  NS_IMETHOD SetFieldMapByDescription(int32_t aIndex, const PRUnichar* aDescription) override;
  NS_IMETHOD GetFieldActive(int32_t aIndex, PRBool* aActive) override;
  NS_IMETHOD SetFieldActive(int32_t aIndex, PRBool aActive) override;
  NS_IMETHOD SetFieldValue(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow, int32_t aField,
                           const PRUnichar* aValue) override;
  NS_IMETHOD SetFieldValueByDescription(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow, const PRUnichar* aDescription,
                                        const PRUnichar* aValue) override;
  NS_IMETHOD GetFieldValue(nsIAbCard* aCard, int32_t aField, PRUnichar** aValue) override;
  NS_IMETHOD GetFieldValueByDescription(nsIAbCard* aCard, const PRUnichar* aDescription, PRUnichar** aValue) override;

  // What the arrays can hold without growing (a multiple of 30).
  int32_t Capacity() const { return int32_t(mFields.size()); }

 private:
  ~nsImportFieldMap() = default;
  nsresult GrowFieldMap(int32_t aSize);
  int32_t FindFieldByDescription(const PRUnichar* aDescription) const;

  int32_t mMapSize = 0;
  std::vector<int32_t> mFields;
  std::vector<bool> mActive;
  PRBool mSkipFirstRecord = PR_FALSE;
  std::vector<nsString> mDescriptions;
};
