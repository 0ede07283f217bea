// What a connection learned about one mailbox (LIST, LSUB, SELECT or
// STATUS), handed to the server and folder sinks. Built on the
// connection's thread, read on the main thread through the sinks' proxies;
// reference-counted, and copied whole when copied.
#pragma once
#include <string>
#include "nsCOMPtr.h"
#include "nsIImapFlagAndUidState.h"
#include "nsIImapProtocol.h"
#include "nsString.h"

#define NS_IMAILBOXSPEC_IID {0x35a2d114, 0x2801, 0x431c, {0xbb, 0xa5, 0xbe, 0x8c, 0xaf, 0xa0, 0x46, 0x1b}}

class nsImapMailboxSpec final : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMAILBOXSPEC_IID)
  NS_DECL_THREADSAFE_ISUPPORTS
  nsImapMailboxSpec() = default;

  nsImapMailboxSpec& operator=(const nsImapMailboxSpec& aOther);

  nsCOMPtr<nsIImapProtocol> connection;
  nsCOMPtr<nsIImapFlagAndUidState> flagState;
  int32_t folderUidValidity = 0;
  int32_t numMessages = 0;
  int32_t numUnseenMessages = 0;
  int32_t numRecentMessages = 0;
  int32_t nextUID = 0;
  int32_t supportedUserFlags = 0;
  uint32_t boxFlags = 0;
  std::string allocatedPathName;  // the server's name of the mailbox
  std::string hostName;
  nsString unicharPathName;
  char hierarchySeparator = 0;
  bool folderSelected = false;
  bool discoveredFromLsub = false;
  bool onlineVerified = false;
  // After a SELECT: the flag fetch ended OK and covered every message
  // EXISTS announced, so a UID missing from flagState is gone.
  bool flagStateComplete = false;

 private:
  ~nsImapMailboxSpec() = default;
};

NS_DEFINE_STATIC_IID_ACCESSOR(nsImapMailboxSpec, NS_IMAILBOXSPEC_IID)
