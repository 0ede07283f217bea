// The IMAP folder's own operations that other folders' code calls: storing
// flags and keywords on the server (online through the IMAP service,
// offline as queued operations). Folders that are not IMAP do not answer
// this interface.
#pragma once
#include <cstdint>
#include "MailNewsTypes.h"
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIMsgWindow;
class nsIURI;
class nsIUrlListener;

#define NS_IMSGIMAPMAILFOLDER_IID {0x9b3d6e10, 0x2a7f, 0x4e84, {0xb5, 0x1c, 0x60, 0xe2, 0x9f, 0x47, 0xd3, 0x0a}}

class nsIMsgImapMailFolder : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGIMAPMAILFOLDER_IID)
  // IMAP flag bits: 0x1 seen, 0x2 answered, 0x4 flagged, 0x8 deleted.
  NS_IMETHOD StoreImapFlags(int32_t aFlags, PRBool aAdd, const nsMsgKey* aKeys, uint32_t aCount,
                            nsIUrlListener* aListener) = 0;
  // Space-separated keyword lists; aUrl may be null.
  NS_IMETHOD StoreCustomKeywords(nsIMsgWindow* aWindow, const nsACString& aFlagsToAdd,
                                 const nsACString& aFlagsToRemove, const nsMsgKey* aKeys, uint32_t aCount,
                                 nsIURI** aUrl) = 0;
};
