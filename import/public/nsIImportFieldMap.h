// Source columns of an address-book import mapped onto card fields.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIAddrDatabase;
class nsIAbCard;
class nsIMdbRow;

#define NS_IIMPORTFIELDMAP_IID                                                     \
  {                                                                                \
    0x0e376da3, 0xe289, 0x4d14, { 0xbd, 0xec, 0x86, 0x77, 0x64, 0x58, 0x5e, 0xb7 } \
  }
class nsIImportFieldMap : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTFIELDMAP_IID)
  NS_IMETHOD GetSkipFirstRecord(PRBool* aSkip) = 0;
  NS_IMETHOD SetSkipFirstRecord(PRBool aSkip) = 0;
  NS_IMETHOD GetNumDivoFields(int32_t* aCount) = 0;
  // Source columns run from 0 to this size minus 1. ParseRecord reads no further: with size 3, the
  // d of a,b,c,d is ignored.
  NS_IMETHOD GetMapSize(int32_t* aSize) = 0;
  NS_IMETHOD GetFieldDescription(int32_t aIndex, PRUnichar** aDescription) = 0;
  NS_IMETHOD SetFieldMapSize(int32_t aSize) = 0;
  NS_IMETHOD DefaultFieldMap(int32_t aSize) = 0;
  // aIndex is the source column, aField the card field it fills. If column 0 maps to 5,
  // ParseRecord pairs the first value with 5.
  NS_IMETHOD GetFieldMap(int32_t aIndex, int32_t* aField) = 0;
  NS_IMETHOD SetFieldMap(int32_t aIndex, int32_t aField) = 0;
  NS_IMETHOD SetFieldMapByDescription(int32_t aIndex, const PRUnichar* aDescription) = 0;
  // An inactive column still takes up its place in the record; ParseRecord steps over it without
  // keeping the value.
  NS_IMETHOD GetFieldActive(int32_t aIndex, PRBool* aActive) = 0;
  NS_IMETHOD SetFieldActive(int32_t aIndex, PRBool aActive) = 0;
  // StoreCards calls this on the main thread for each value of a fresh row, before the row is
  // added to the database.
  NS_IMETHOD SetFieldValue(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow, int32_t aField, const PRUnichar* aValue) = 0;
  NS_IMETHOD SetFieldValueByDescription(nsIAddrDatabase* aDatabase, nsIMdbRow* aRow, const PRUnichar* aDescription,
                                        const PRUnichar* aValue) = 0;
  NS_IMETHOD GetFieldValue(nsIAbCard* aCard, int32_t aField, PRUnichar** aValue) = 0;
  NS_IMETHOD GetFieldValueByDescription(nsIAbCard* aCard, const PRUnichar* aDescription, PRUnichar** aValue) = 0;
};
