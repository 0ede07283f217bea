// What a sender tells the one who asked for the send (the compose session,
// send later). The sender may also query it for nsIMsgCopyServiceListener.
#pragma once
#include "nsISupports.h"

#define NS_IMSGSENDLISTENER_IID {0xd34dc178, 0x5e78, 0x45e8, {0x8b, 0xb5, 0x6a, 0x7d, 0x1c, 0x20, 0xf4, 0x83}}

class nsIFile;

class nsIMsgSendListener : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGSENDLISTENER_IID)
  NS_IMETHOD OnStartSending(const char* aMsgID, PRUint32 aMsgSize) = 0;
  NS_IMETHOD OnProgress(const char* aMsgID, PRUint32 aProgress, PRUint32 aProgressMax) = 0;
  NS_IMETHOD OnStatus(const char* aMsgID, const PRUnichar* aMsg) = 0;
  // aReturnFile: the message file when the caller asked to keep it.
  NS_IMETHOD OnStopSending(const char* aMsgID, nsresult aStatus, const PRUnichar* aMsg, nsIFile* aReturnFile) = 0;
  NS_IMETHOD OnGetDraftFolderURI(const char* aFolderURI) = 0;
  NS_IMETHOD OnSendNotPerformed(const char* aMsgID, nsresult aStatus) = 0;
};
