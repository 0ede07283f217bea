// The RSS account type: each folder below the root follows one feed, whose
// articles the feed downloader adds as messages.
#pragma once
#include "nsISupports.h"
#include "nsStringAPI.h"

class nsIFile;
class nsIMsgFolder;
class nsIMsgWindow;
class nsIUrlListener;

#define NS_IRSSINCOMINGSERVER_IID {0x6d744e7f, 0x2218, 0x45c6, {0x87, 0x34, 0x99, 0x8a, 0x56, 0xcb, 0x3c, 0x6d}}
#define NS_INEWSBLOGFEEDDOWNLOADER_IID {0xc1c47796, 0xc8b0, 0x4d12, {0x97, 0xaa, 0xc9, 0x38, 0x83, 0xea, 0x1c, 0x97}}
#define NS_RSSINCOMINGSERVER_CONTRACTID "@zoduvid.ezu/messenger/server;1?type=rss"
#define NS_RSSSERVICE_CONTRACTID "@zoduvid.ezu/messenger/rssservice;1"
#define NS_NEWSBLOGFEEDDOWNLOADER_CONTRACTID "@zoduvid.ezu/newsblog-feed-downloader;1"

class nsIRssIncomingServer : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IRSSINCOMINGSERVER_IID)
  // The subscriptions ("feeds.rdf") and the items seen ("feeditems.rdf").
  NS_IMETHOD GetSubscriptionsDataSourcePath(nsIFile** aPath) = 0;
  NS_IMETHOD GetFeedItemsDataSourcePath(nsIFile** aPath) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsIRssIncomingServer, NS_IRSSINCOMINGSERVER_IID)

class nsINewsBlogFeedDownloader : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_INEWSBLOGFEEDDOWNLOADER_IID)
  // Adds the feed's new articles to aFolder; aListener hears the end.
  NS_IMETHOD FetchFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, PRBool aQuickMode, const nsAString& aTitle,
                       nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) = 0;
  NS_IMETHOD SubscribeToFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow) = 0;
  // Records whether the folder's feeds are active (not in the trash).
  NS_IMETHOD UpdateFeedFolder(nsIMsgFolder* aFolder, PRBool aInTrash) = 0;
};
NS_DEFINE_STATIC_IID_ACCESSOR(nsINewsBlogFeedDownloader, NS_INEWSBLOGFEEDDOWNLOADER_IID)
