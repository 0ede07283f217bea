// The feed downloader of RSS accounts: fetches a folder's feed over an
// http/https channel (the caller's URL listener hears the end), adds the articles not seen before as messages, and keeps the
// account's two lists: the items seen ("feeditems.rdf") and the feeds with
// their folders and whether they are active ("feeds.rdf").
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>
#include "nsIRssIncomingServer.h"

class nsIMsgDBHdr;
class nsIURI;

#define NS_FEEDDOWNLOADER_CID {0x5b0f3c1e, 0x8d2a, 0x4e67, {0x9a, 0x41, 0x2c, 0x7e, 0x13, 0xb5, 0x60, 0xd9}}

// One RDF description: its subject and its properties (name → value;
// values starting "rdf:" are written as resources).
struct nsFeedRecord {
  std::string about;
  std::map<std::string, std::string> props;
};

// Reads the records of a list the downloader wrote; a missing file is an
// empty list, a damaged one (or one with a DTD) fails.
nsresult ReadFeedRecords(const std::string& aPath, std::vector<nsFeedRecord>& aRecords);
// Replaces the list atomically.
nsresult WriteFeedRecords(const std::string& aPath, const std::vector<nsFeedRecord>& aRecords);

class nsFeedDownloader final : public nsINewsBlogFeedDownloader {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD FetchFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, PRBool aQuickMode, const nsAString& aTitle,
                       nsIUrlListener* aListener, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SubscribeToFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD UpdateFeedFolder(nsIMsgFolder* aFolder, PRBool aInTrash) override;

 private:
  ~nsFeedDownloader() = default;
  // Starts the channel (*aStarted) or fails or finds nothing to fetch.
  nsresult Fetch(const nsACString& aUrl, nsIURI* aURI, nsIMsgFolder* aFolder, nsIUrlListener* aListener,
                 bool* aStarted);
};

// For the driver: each article's header once it is in the folder.
struct nsFeedDriverHooks {
  std::function<void(nsIMsgDBHdr*)> onAdded;
};
nsFeedDriverHooks& FeedDriverHooks();
