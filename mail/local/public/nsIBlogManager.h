// The blog manager a blog account forwards to (outside the program): it
// publishes, tags, unpublishes and fetches the account's posts.
#pragma once
#include "nsISupports.h"

class nsIMsgDBHdr;
class nsIMsgIncomingServer;
class nsIMsgWindow;

#define NS_IBLOGMANAGER_IID {0x1f44b41a, 0xd9d2, 0x4df0, {0x80, 0xbd, 0x86, 0x53, 0x06, 0x41, 0xae, 0x7d}}
#define NS_BLOGMANAGER_CONTRACTID "@zoduvid.ezu/blog/blog-manager;1"
#define NS_BLOGINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=blog"

class nsIBlogManager : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IBLOGMANAGER_IID)
  NS_IMETHOD PublishMessage(nsIMsgDBHdr* aHdr) = 0;
  NS_IMETHOD SetServer(nsIMsgIncomingServer* aServer) = 0;
  NS_IMETHOD GetNewMessages(nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD SetTagsOnMessage(nsIMsgDBHdr* aHdr) = 0;
  NS_IMETHOD UnpublishMessage(nsIMsgDBHdr* aHdr) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIBlogManager, NS_IBLOGMANAGER_IID)
