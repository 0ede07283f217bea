// What an account type is: where its folders live, its default ports and
// what its servers can do. One object per type, found by contract ID
// NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX + the server type.
#pragma once

#include <cstdint>
#include "nsID.h"
#include "nsISupports.h"

class nsILocalFile;

#define NS_IMSGPROTOCOLINFO_IID {0x035fd631, 0xe751, 0x46af, {0x9b, 0xbd, 0xa6, 0x60, 0xb9, 0x30, 0xc2, 0x88}}
#define NS_MSGPROTOCOLINFO_CONTRACTID_PREFIX "@zoduvid.ezu/messenger/protocol/info;1?type="

class nsIMsgProtocolInfo : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGPROTOCOLINFO_IID)

  NS_IMETHOD GetDefaultLocalPath(nsILocalFile** aPath) = 0;
  NS_IMETHOD SetDefaultLocalPath(nsILocalFile* aPath) = 0;
  // A newly allocated (NS_Alloc) copy of the server interface's IID.
  NS_IMETHOD GetServerIID(nsIID** aIID) = 0;
  NS_IMETHOD GetRequiresUsername(PRBool* aValue) = 0;
  NS_IMETHOD GetPreflightPrettyNameWithEmailAddress(PRBool* aValue) = 0;
  NS_IMETHOD GetCanDelete(PRBool* aValue) = 0;
  NS_IMETHOD GetCanLoginAtStartUp(PRBool* aValue) = 0;
  NS_IMETHOD GetCanDuplicate(PRBool* aValue) = 0;
  NS_IMETHOD GetDefaultServerPort(PRBool aIsSecure, int32_t* aPort) = 0;
  NS_IMETHOD GetCanGetMessages(PRBool* aValue) = 0;
  NS_IMETHOD GetCanGetIncomingMessages(PRBool* aValue) = 0;
  NS_IMETHOD GetDefaultDoBiff(PRBool* aValue) = 0;
  NS_IMETHOD GetShowComposeMsgLink(PRBool* aValue) = 0;
  NS_IMETHOD GetNeedToBuildSpecialFolderURIs(PRBool* aValue) = 0;
};
