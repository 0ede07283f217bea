// What a mail importer implements for the generic driver.
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsISupportsArray;
class nsIImportMailboxDescriptor;

#define NS_IIMPORTMAIL_IID                                                         \
  {                                                                                \
    0xc9e314c0, 0x234e, 0x11d3, { 0xa2, 0x06, 0x00, 0xa0, 0xcc, 0x26, 0xda, 0x63 } \
  }
class nsIImportMail : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IIMPORTMAIL_IID)
  NS_IMETHOD GetDefaultLocation(nsIFile** aLocation, PRBool* aFound, PRBool* aUserVerify) = 0;
  NS_IMETHOD FindMailboxes(nsIFile* aLocation, nsISupportsArray** aMailboxes) = 0;
  // Both logs come back as UTF-16 buffers, which by XPCOM convention belong to the caller and are
  // released with NS_Free.
  NS_IMETHOD ImportMailbox(nsIImportMailboxDescriptor* aSource, nsIFile* aDestination, PRUnichar** aErrorLog,
                           PRUnichar** aSuccessLog, PRBool* aFatalError) = 0;
  NS_IMETHOD GetImportProgress(uint64_t* aProgress) = 0;
  // Here the result goes into a string object the caller supplies, so no buffer changes hands and
  // there is nothing to free.
  NS_IMETHOD TranslateFolderName(const nsAString& aFolderName, nsAString& aResult) = 0;
};
