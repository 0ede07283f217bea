// What every importer module offers, and the generic driver the import
// front-end configures and starts.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsISupportsString;

#define NS_IIMPORTMODULE_IID                                                       \
  {                                                                                \
    0x624f0280, 0x173f, 0x11d3, { 0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
class nsIImportModule : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTMODULE_IID)
  NS_IMETHOD GetName(PRUnichar** aName) = 0;
  NS_IMETHOD GetDescription(PRUnichar** aDescription) = 0;
  // Newly allocated: "mail", "addressbook".
  NS_IMETHOD GetSupports(char** aSupports) = 0;
  NS_IMETHOD GetSupportsUpgrade(PRBool* aUpgrade) = 0;
  // The object comes back as plain nsISupports, so one method can serve different import types.
  // The caller uses QueryInterface to reach the interface it needs.
  NS_IMETHOD GetImportInterface(const char* aImportType, nsISupports** aInterface) = 0;
};

#define NS_IIMPORTGENERIC_IID                                                      \
  {                                                                                \
    0x9b5c20c0, 0x2348, 0x11d3, { 0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
class nsIImportGeneric : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTGENERIC_IID)
  NS_IMETHOD GetData(const char* aDataId, nsISupports** aResult) = 0;
  // Values are keyed by a string and typed nsISupports, so the compiler cannot check that a name
  // and its object belong together. do_QueryInterface gives null when the object lacks the wanted
  // interface.
  NS_IMETHOD SetData(const char* aDataId, nsISupports* aData) = 0;
  NS_IMETHOD GetStatus(const char* aStatusKind, int32_t* aResult) = 0;
  NS_IMETHOD WantsProgress(PRBool* aResult) = 0;
  // The outcome has two parts, the nsresult and aResult, and a caller looks at both. The logs are
  // string objects the caller passes in, not buffers handed back.
  NS_IMETHOD BeginImport(nsISupportsString* aSuccessLog, nsISupportsString* aErrorLog, PRBool aIsAddrLocHome,
                         PRBool* aResult) = 0;
  NS_IMETHOD ContinueImport(PRBool* aResult) = 0;
  NS_IMETHOD GetProgress(int32_t* aResult) = 0;
  NS_IMETHOD CancelImport() = 0;
};
