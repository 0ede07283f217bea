// What an address-book importer implements for the generic driver.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

// Only pointers to these types appear here, so their names are enough; an implementation includes
// the full headers.
class nsIFile;
class nsISupportsArray;
class nsIAddrDatabase;
class nsIImportABDescriptor;
class nsIImportFieldMap;

// Names this exact method table to QueryInterface. Changing the methods or their order calls for a
// new value, since a caller built on the old layout would otherwise reach the wrong slot.
#define NS_IIMPORTADDRESSBOOKS_IID                                                 \
  {                                                                                \
    0xd415da06, 0x5d77, 0x468d, { 0xaa, 0xe4, 0x9b, 0xaa, 0xf5, 0xb3, 0xb6, 0xcc } \
  }
class nsIImportAddressBooks : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTADDRESSBOOKS_IID)
  NS_IMETHOD GetSupportsMultiple(PRBool* aMultiple) = 0;
  NS_IMETHOD GetAutoFind(PRUnichar** aDescription, PRBool* aAutoFind) = 0;
  NS_IMETHOD GetNeedsFieldMap(nsIFile* aLocation, PRBool* aNeeds) = 0;
  NS_IMETHOD GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) = 0;
  NS_IMETHOD FindAddressBooks(nsIFile* aLocation, nsISupportsArray** aBooks) = 0;
  NS_IMETHOD InitFieldMap(nsIImportFieldMap* aFieldMap) = 0;
  NS_IMETHOD ImportAddressBook(nsIImportABDescriptor* aSource, nsIAddrDatabase* aDestination,
                               nsIImportFieldMap* aFieldMap, PRBool aIsAddrLocHome, PRUnichar** aErrorLog,
                               PRUnichar** aSuccessLog, PRBool* aFatalError) = 0;
  // 64-bit, the same width as the counter nsTextRecordParser::ImportAddresses updates after each
  // stored batch through its own aProgress.
  NS_IMETHOD GetImportProgress(uint64_t* aProgress) = 0;
  NS_IMETHOD SetSampleLocation(nsIFile* aLocation) = 0;
  NS_IMETHOD GetSampleData(int32_t aRecordNumber, PRBool* aFound, PRUnichar** aData) = 0;
};
