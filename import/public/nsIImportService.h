// Finds the importer modules of category "mailnewsimport" and hands out
// the shared building blocks of an import.
#pragma once

#include "nsID.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIImportModule;
class nsIImportFieldMap;
class nsIImportMailboxDescriptor;
class nsIImportABDescriptor;
class nsIImportGeneric;

// The contract id and the CID below both name the component, by text and by number; the IID
// further down names the interface asked of it.
#define NS_IMPORTSERVICE_CONTRACTID "@zoduvid.ezu/import/import-service;1"
#define NS_IMPORTSERVICE_CID                                                       \
  {                                                                                \
    0x5df96d60, 0x1726, 0x11d3, { 0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
// Discovery and registration meet through this text: a module entered under another category would
// not be found.
#define NS_IMPORT_CATEGORY "mailnewsimport"

#define NS_IIMPORTSERVICE_IID                                                      \
  {                                                                                \
    0xc035e4a5, 0x6dcc, 0x4c70, { 0x8f, 0xf7, 0x5b, 0x74, 0x0b, 0xd2, 0xed, 0x2b } \
  }
class nsIImportService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTSERVICE_IID)
  NS_IMETHOD DiscoverModules() = 0;
  NS_IMETHOD GetModuleCount(const char* aFilter, int32_t* aCount) = 0;
  // Returns two separately allocated strings; by XPCOM convention the caller frees each with
  // NS_Free.
  NS_IMETHOD GetModuleInfo(const char* aFilter, int32_t aIndex, PRUnichar** aName, PRUnichar** aDescription) = 0;
  NS_IMETHOD GetModuleName(const char* aFilter, int32_t aIndex, PRUnichar** aName) = 0;
  NS_IMETHOD GetModuleDescription(const char* aFilter, int32_t aIndex, PRUnichar** aDescription) = 0;
  NS_IMETHOD GetModule(const char* aFilter, int32_t aIndex, nsIImportModule** aModule) = 0;
  NS_IMETHOD GetSpecificModule(const nsCID& aCID, nsIImportModule** aModule) = 0;
  // This and the other Create methods hand out an object through a pointer-to-pointer. By XPCOM
  // convention it carries a reference the caller owns, so receive it with getter_AddRefs into an
  // nsCOMPtr.
  NS_IMETHOD CreateNewFieldMap(nsIImportFieldMap** aResult) = 0;
  NS_IMETHOD
  CreateNewMailboxDescriptor(nsIImportMailboxDescriptor** aResult) = 0;
  NS_IMETHOD CreateNewABDescriptor(nsIImportABDescriptor** aResult) = 0;
  NS_IMETHOD CreateNewGenericMail(nsIImportGeneric** aResult) = 0;
  NS_IMETHOD CreateNewGenericAddressBooks(nsIImportGeneric** aResult) = 0;
};
