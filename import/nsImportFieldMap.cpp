#include "nsImportFieldMap.h"

#include "nsIAbCard.h"
#include "nsIAddrDatabase.h"
#include "nsImportStringBundle.h"
#include "nsMemory.h"

namespace {

typedef nsresult (nsIAddrDatabase::*AddFieldFn)(nsIMdbRow*, const char*);

struct CardField {
  const char* mProperty;
  AddFieldFn mSetter;
};

// The order is the field number, on both sides.
const CardField kCardFields[nsImportFieldMap::kFieldCount] = {
    {"FirstName", &nsIAddrDatabase::AddFirstName},
    {"LastName", &nsIAddrDatabase::AddLastName},
    {"DisplayName", &nsIAddrDatabase::AddDisplayName},
    {"NickName", &nsIAddrDatabase::AddNickName},
    {"PrimaryEmail", &nsIAddrDatabase::AddPrimaryEmail},
    {"SecondEmail", &nsIAddrDatabase::AddSecondEmail},
    {"WorkPhone", &nsIAddrDatabase::AddWorkPhone},
    {"HomePhone", &nsIAddrDatabase::AddHomePhone},
    {"FaxNumber", &nsIAddrDatabase::AddFaxNumber},
    {"PagerNumber", &nsIAddrDatabase::AddPagerNumber},
    {"CellularNumber", &nsIAddrDatabase::AddCellularNumber},
    {"HomeAddress", &nsIAddrDatabase::AddHomeAddress},
    {"HomeAddress2", &nsIAddrDatabase::AddHomeAddress2},
    {"HomeCity", &nsIAddrDatabase::AddHomeCity},
    {"HomeState", &nsIAddrDatabase::AddHomeState},
    {"HomeZipCode", &nsIAddrDatabase::AddHomeZipCode},
    {"HomeCountry", &nsIAddrDatabase::AddHomeCountry},
    {"WorkAddress", &nsIAddrDatabase::AddWorkAddress},
    {"WorkAddress2", &nsIAddrDatabase::AddWorkAddress2},
    {"WorkCity", &nsIAddrDatabase::AddWorkCity},
    {"WorkState", &nsIAddrDatabase::AddWorkState},
    {"WorkZipCode", &nsIAddrDatabase::AddWorkZipCode},
    {"WorkCountry", &nsIAddrDatabase::AddWorkCountry},
    {"JobTitle", &nsIAddrDatabase::AddJobTitle},
    {"Department", &nsIAddrDatabase::AddDepartment},
    {"Company", &nsIAddrDatabase::AddCompany},
    {"WebPage1", &nsIAddrDatabase::AddWebPage1},
    {"WebPage2", &nsIAddrDatabase::AddWebPage2},
    {"BirthYear", &nsIAddrDatabase::AddBirthYear},
    {"BirthMonth", &nsIAddrDatabase::AddBirthMonth},
    {"BirthDay", &nsIAddrDatabase::AddBirthDay},
    {"Custom1", &nsIAddrDatabase::AddCustom1},
    {"Custom2", &nsIAddrDatabase::AddCustom2},
    {"Custom3", &nsIAddrDatabase::AddCustom3},
    {"Custom4", &nsIAddrDatabase::AddCustom4},
    {"Notes", &nsIAddrDatabase::AddNotes},
};

const int32_t kFirstDescriptionID = 2100;
const int32_t kGrowStep = 30;

}  // namespace

NS_IMPL_THREADSAFE_ISUPPORTS(nsImportFieldMap, nsIImportFieldMap)

nsImportFieldMap::nsImportFieldMap(nsIStringBundle* aBundle) {
  nsCOMPtr<nsIStringBundle> proxy;
  if (aBundle) nsImportStringBundle::GetStringBundleProxy(aBundle, getter_AddRefs(proxy));
  mDescriptions.resize(kFieldCount);
  for (int32_t i = 0; i < kFieldCount; i++) {
    if (proxy) {
      nsImportStringBundle::GetStringByID(kFirstDescriptionID + i, proxy, mDescriptions[i]);
    } else {
      mDescriptions[i].Truncate();
      mDescriptions[i].AppendInt(kFirstDescriptionID + i);
    }
  }
}

const char* nsImportFieldMap::CardProperty(int32_t aField) {
  return aField >= 0 && aField < kFieldCount ? kCardFields[aField].mProperty : nullptr;
}

nsresult nsImportFieldMap::GrowFieldMap(int32_t aSize) {
  if (aSize < 0 || aSize > kMaxColumns) return NS_ERROR_INVALID_ARG;
  int32_t old = Capacity();
  if (old >= aSize) return NS_OK;
  int32_t capacity = old + ((aSize - old - 1) / kGrowStep) * kGrowStep + kGrowStep;
  mFields.resize(size_t(capacity), -1);
  mActive.resize(size_t(capacity), true);
  return NS_OK;
}

int32_t nsImportFieldMap::FindFieldByDescription(const PRUnichar* aDescription) const {
  for (int32_t i = 0; i < kFieldCount; i++)
    if (mDescriptions[size_t(i)].Equals(aDescription)) return i;
  return -1;
}

NS_IMETHODIMP nsImportFieldMap::GetSkipFirstRecord(PRBool* aSkip) {
  if (!aSkip) return NS_ERROR_NULL_POINTER;
  *aSkip = mSkipFirstRecord;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::SetSkipFirstRecord(PRBool aSkip) {
  mSkipFirstRecord = aSkip;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::GetNumDivoFields(int32_t* aCount) {
  if (!aCount) return NS_ERROR_NULL_POINTER;
  *aCount = kFieldCount;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::GetMapSize(int32_t* aSize) {
  if (!aSize) return NS_ERROR_NULL_POINTER;
  *aSize = mMapSize;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::GetFieldDescription(int32_t aIndex, PRUnichar** aDescription) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  *aDescription = nullptr;
  if (aIndex < 0 || aIndex >= int32_t(mDescriptions.size())) return NS_ERROR_FAILURE;
  *aDescription = NS_strdup(mDescriptions[size_t(aIndex)].get());
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::SetFieldMapSize(int32_t aSize) {
  nsresult rv = GrowFieldMap(aSize);
  if (NS_FAILED(rv)) return rv;
  mMapSize = aSize;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::DefaultFieldMap(int32_t aSize) {
  nsresult rv = SetFieldMapSize(aSize);
  if (NS_FAILED(rv)) return rv;
  for (int32_t i = 0; i < aSize; i++) {
    mFields[size_t(i)] = i;
    mActive[size_t(i)] = true;
  }
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::GetFieldMap(int32_t aIndex, int32_t* aField) {
  if (!aField) return NS_ERROR_NULL_POINTER;
  if (aIndex < 0 || aIndex >= mMapSize) return NS_ERROR_FAILURE;
  *aField = mFields[size_t(aIndex)];
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::SetFieldMap(int32_t aIndex, int32_t aField) {
  if (aIndex == -1) {
    nsresult rv = GrowFieldMap(mMapSize + 1);
    if (NS_FAILED(rv)) return rv;
    aIndex = mMapSize++;
    // A slot reused after a shrink starts empty, so a refused field never
    // leaves an older mapping in the new column.
    mFields[size_t(aIndex)] = -1;
    mActive[size_t(aIndex)] = true;
  } else if (aIndex < 0 || aIndex >= mMapSize) {
    return NS_ERROR_FAILURE;
  }
  // An appended entry stays even when the field is refused.
  if (aField < -1 || aField >= kFieldCount) return NS_ERROR_FAILURE;
  mFields[size_t(aIndex)] = aField;
  return NS_OK;
}

NS_IMETHODIMP
nsImportFieldMap::SetFieldMapByDescription(int32_t aIndex, const PRUnichar* aDescription) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  int32_t field = FindFieldByDescription(aDescription);
  if (field == -1) return NS_ERROR_FAILURE;
  return SetFieldMap(aIndex, field);
}

NS_IMETHODIMP nsImportFieldMap::GetFieldActive(int32_t aIndex, PRBool* aActive) {
  if (!aActive) return NS_ERROR_NULL_POINTER;
  if (aIndex < 0 || aIndex >= mMapSize) return NS_ERROR_FAILURE;
  *aActive = mActive[size_t(aIndex)] ? PR_TRUE : PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::SetFieldActive(int32_t aIndex, PRBool aActive) {
  if (aIndex < 0 || aIndex >= mMapSize) return NS_ERROR_FAILURE;
  mActive[size_t(aIndex)] = aActive != PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsImportFieldMap::SetFieldValue(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow, int32_t aField,
                                              const PRUnichar* aValue) {
  if (!aDatabase || !aRow || !aValue) return NS_ERROR_NULL_POINTER;
  if (aField == -1) return NS_OK;
  if (aField < 0 || aField >= kFieldCount) return NS_ERROR_FAILURE;
  NS_ConvertUTF16toUTF8 value(aValue);
  return (aDatabase->*kCardFields[aField].mSetter)(aRow, value.get());
}

NS_IMETHODIMP nsImportFieldMap::SetFieldValueByDescription(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow,
                                                           const PRUnichar* aDescription, const PRUnichar* aValue) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  int32_t field = FindFieldByDescription(aDescription);
  if (field == -1) return NS_ERROR_FAILURE;
  return SetFieldValue(aDatabase, aRow, field, aValue);
}

NS_IMETHODIMP nsImportFieldMap::GetFieldValue(nsIAbCard* aCard, int32_t aField, PRUnichar** aValue) {
  if (!aCard || !aValue) return NS_ERROR_NULL_POINTER;
  *aValue = nullptr;
  if (aField == -1) {
    *aValue = NS_strdup(u"");
    return NS_OK;
  }
  if (aField < 0 || aField >= kFieldCount) return NS_ERROR_FAILURE;
  return aCard->GetCardValue(kCardFields[aField].mProperty, aValue);
}

NS_IMETHODIMP nsImportFieldMap::GetFieldValueByDescription(nsIAbCard* aCard, const PRUnichar* aDescription,
                                                           PRUnichar** aValue) {
  if (!aDescription) return NS_ERROR_NULL_POINTER;
  int32_t field = FindFieldByDescription(aDescription);
  if (field == -1) return NS_ERROR_FAILURE;
  return GetFieldValue(aCard, field, aValue);
}
