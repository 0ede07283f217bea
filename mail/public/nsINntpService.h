// The news service ("@zoduvid.ezu/messenger/nntpservice;1") as the sender
// and the header generator use it.
#pragma once
#include "MailNewsTypes.h"
#include "nsISupports.h"

class nsICacheSession;
class nsIFile;
class nsIMsgFolder;
class nsIMsgWindow;
class nsINntpIncomingServer;
class nsIURI;
class nsIUrlListener;

#define NS_INNTPSERVICE_IID {0x4e6fbd4a, 0x9b5f, 0x4a16, {0x8c, 0x27, 0x0d, 0x3e, 0x61, 0xf2, 0xa8, 0x95}}
#define NS_NNTPSERVICE_CONTRACTID "@zoduvid.ezu/messenger/nntpservice;1"

class nsINntpService : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INNTPSERVICE_IID)
  // A newsgroup list (bare groups or news URLs) to the Newsgroups header
  // value and the host to post to; both NS_Alloc'ed.
  NS_IMETHOD GenerateNewsHeaderValsForPosting(const char* aNewsgroupsList, char** aNewsgroupsHeaderVal,
                                              char** aNewsHostHeaderVal) = 0;
  // Posts the message file to the groups; the listener learns the end.
  // A service that cannot post says NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD PostMessage(nsIFile* aFile, const char* aNewsgroups, const char* aAccountKey,
                         nsIUrlListener* aUrlListener, nsIMsgWindow* aMsgWindow, nsIURI** aUrl) {
    (void)aFile, (void)aNewsgroups, (void)aAccountKey, (void)aUrlListener, (void)aMsgWindow, (void)aUrl;
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  // The news service's own slots; a service that is not the news one says
  // NS_ERROR_NOT_IMPLEMENTED.
  NS_IMETHOD GetNewNews(nsINntpIncomingServer*, const char*, PRBool, nsIUrlListener*, nsIMsgWindow*, nsIURI**) {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD CancelMessage(const char*, const char*, nsISupports*, nsIUrlListener*, nsIMsgWindow*, nsIURI**) {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD GetListOfGroupsOnServer(nsINntpIncomingServer*, nsIMsgWindow*, PRBool) {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD UpdateCountsForNewsgroup(nsIMsgFolder*, nsIMsgWindow*) { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD FetchMessage(nsIMsgFolder*, nsMsgKey, nsIMsgWindow*, nsISupports*, nsIUrlListener*, nsIURI**) {
    return NS_ERROR_NOT_IMPLEMENTED;
  }
  NS_IMETHOD DownloadNewsgroupsForOffline(nsIMsgWindow*, nsIUrlListener*) { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD DecomposeNewsURI(const char*, nsIMsgFolder**, nsMsgKey*) { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD GetCacheSession(nsICacheSession**) { return NS_ERROR_NOT_IMPLEMENTED; }
};
