/*
 * Fetches feeds over HTTP and stores their new articles as messages in a mail folder. FetchFeed
 * reports the start to the listener, Fetch updates the subscription record and opens the channel,
 * and FeedFetch gathers the body and stores it when the channel ends. Two RDF files per server
 * carry the state: one of subscriptions, one of items already stored. Both are read whole, changed
 * in memory and written back whole, so a record left out of the list is lost. UpdateFeedFolder
 * keeps a subscription in step when its folder moves or enters the trash.
 */
#include "nsFeedDownloader.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <prtime.h>
#include <set>
#include "nsAtomicFileWriter.h"
#include "nsCOMPtr.h"
#include "nsFeedParser.h"
#include "nsIChannel.h"
#include "nsIHttpChannel.h"
#include "nsIStreamListener.h"
#include "nsIDBFolderInfo.h"
#include "nsIFile.h"
#include "nsIIOService.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgLocalMailFolder.h"
#include "nsIOutputStream.h"
#include "nsIURI.h"
#include "nsIUrlListener.h"
#include "nsLog.h"
#include "nsMboxFormat.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(FeedLog, "feeds")
#define FEED_LOG(args) PR_LOG(FeedLog(), PR_LOG_DEBUG, args)

namespace {

// The article with its envelope and escaped lines, as the folder takes it.
class ArticleText final : public nsIOutputStream {
 public:
  NS_DECL_ISUPPORTS
  nsCString mData;
  NS_IMETHOD Close() override { return NS_OK; }
  NS_IMETHOD Flush() override { return NS_OK; }
  // Takes the full count each time, so the writer never meets a short write.
  NS_IMETHOD Write(const char* aBuf, uint32_t aCount, uint32_t* aWritten) override {
    mData.Append(aBuf, aCount);
    *aWritten = aCount;
    return NS_OK;
  }
  NS_IMETHOD WriteFrom(nsIInputStream*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD WriteSegments(nsReadSegmentFun, void*, uint32_t, uint32_t*) override { return NS_ERROR_NOT_IMPLEMENTED; }
  NS_IMETHOD IsNonBlocking(PRBool* aResult) override {
    *aResult = PR_FALSE;
    return NS_OK;
  }

 private:
  // Private, so Release is the only way to free the sink; Store holds it in an nsRefPtr.
  ~ArticleText() override = default;
};
NS_IMPL_ISUPPORTS(ArticleText, nsIOutputStream)

constexpr char kRdfNs[] = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr char kFeedNs[] = "urn:tarnwick:feeds#";

std::string XmlEscaped(const std::string& aText) {
  std::string out;
  // The bytes must be unsigned: UTF-8 bytes from 0x80 up would be negative in a signed char, fail
  // the 0x20 test and vanish from the text. As an example, a<b&c becomes a&lt;b&amp;c.
  for (unsigned char c : aText) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control bytes have no place in XML 1.0; none come from a feed.
        if (c >= 0x20 || c == '\t') out += char(c);
    }
  }
  return out;
}

// Maps null to an empty string, since building a std::string from a null pointer is undefined. A
// missing attribute arrives here as null.
std::string Text(const xmlChar* aText) { return aText ? reinterpret_cast<const char*>(aText) : ""; }

// Finds the path of the server's items file or, with aItems false, its subscriptions file. aPath
// is written only on success.
nsresult ServerFile(nsIMsgFolder* aFolder, bool aItems, std::string& aPath) {
  nsCOMPtr<nsIMsgIncomingServer> server;
  nsresult rv = aFolder->GetServer(getter_AddRefs(server));
  nsCOMPtr<nsIRssIncomingServer> rss = do_QueryInterface(server);
  // The query on a null server gives null, so this one test covers a failed lookup, no server and
  // an account that is not a feed account.
  if (NS_FAILED(rv) || !rss) return NS_ERROR_UNEXPECTED;
  nsCOMPtr<nsIFile> file;
  rv = aItems ? rss->GetFeedItemsDataSourcePath(getter_AddRefs(file))
              : rss->GetSubscriptionsDataSourcePath(getter_AddRefs(file));
  if (NS_FAILED(rv) || !file) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  nsCString path;
  file->GetNativePath(path);
  aPath.assign(path.data(), path.size());
  return NS_OK;
}

// Reads the feed URL kept in the folder's own database. An empty result stands for no database, no
// folder info and no stored URL alike.
std::string FeedUrlOf(nsIMsgFolder* aFolder) {
  nsCOMPtr<nsIMsgDatabase> db;
  if (NS_FAILED(aFolder->GetMsgDatabase(nullptr, getter_AddRefs(db))) || !db) return {};
  nsCOMPtr<nsIDBFolderInfo> info;
  db->GetDBFolderInfo(getter_AddRefs(info));
  char* url = nullptr;
  if (info) info->GetCharPtrProperty("feedUrl", &url);
  std::string out = url ? url : "";
  // The property comes back as an allocated copy that the caller must release.
  if (url) NS_Free(url);
  return out;
}

// The feed's subscription record, made when missing.
nsFeedRecord& Subscription(std::vector<nsFeedRecord>& aFeeds, const std::string& aUrl) {
  // The reference returned points into aFeeds, so it holds only until the vector next grows. A new
  // record exists in memory alone until the caller writes the list.
  for (nsFeedRecord& r : aFeeds)
    if (r.about == aUrl) return r;
  aFeeds.push_back({aUrl, {{"active", "true"}}});
  return aFeeds.back();
}

std::string NowRfc822() {
  PRExplodedTime exploded;
  // The GMT breakdown has to match the fixed +0000 in the format. The result looks like "Thu, 01
  // Jan 1970 00:00:00 +0000", 31 characters, well inside the buffer.
  PR_ExplodeTime(PR_Now(), PR_GMTParameters, &exploded);
  char buffer[64];
  PR_FormatTimeUSEnglish(buffer, sizeof(buffer), "%a, %d %b %Y %H:%M:%S +0000", &exploded);
  return buffer;
}

}  // namespace

// Loads one record per child element of the root, replacing what aRecords held. Callers must stop
// on an error and not write the list back, or the file would be replaced by a partial one.
nsresult ReadFeedRecords(const std::string& aPath, std::vector<nsFeedRecord>& aRecords) {
  aRecords.clear();
  xmlDocPtr doc = xmlReadFile(aPath.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) {
    // The parser returns null both for an absent file and for a broken one, so opening it tells
    // them apart: absent is an empty list, present but unparsable is an error.
    FILE* f = fopen(aPath.c_str(), "r");
    if (!f) return NS_OK;  // no list yet
    fclose(f);
    return NS_ERROR_FILE_CORRUPTED;
  }
  nsresult rv = NS_OK;
  const xmlNode* root = xmlDocGetRootElement(doc);
  // A document with a DOCTYPE is refused as a whole, so no entity it declares finds its way into a
  // record.
  if (doc->intSubset || doc->extSubset || !root) rv = NS_ERROR_FILE_CORRUPTED;
  for (const xmlNode* d = root ? root->children : nullptr; NS_SUCCEEDED(rv) && d; d = d->next) {
    if (d->type != XML_ELEMENT_NODE) continue;
    nsFeedRecord record;
    // xmlGetNsProp returns a copy, or null when the attribute is missing; the copy has to be freed
    // here.
    xmlChar* about = xmlGetNsProp(d, BAD_CAST "about", BAD_CAST kRdfNs);
    record.about = Text(about);
    xmlFree(about);
    for (const xmlNode* p = d->children; p; p = p->next) {
      if (p->type != XML_ELEMENT_NODE) continue;
      xmlChar* resource = xmlGetNsProp(p, BAD_CAST "resource", BAD_CAST kRdfNs);
      if (resource) {
        // The "rdf:" prefix marks a value that came from a resource attribute: RDF:resource="X" is
        // kept as "rdf:X", while element text is kept as it is. WriteFeedRecords uses the mark to
        // restore the same form.
        record.props[Text(p->name)] = "rdf:" + Text(resource);
        xmlFree(resource);
      } else {
        xmlChar* content = xmlNodeGetContent(p);
        record.props[Text(p->name)] = Text(content);
        xmlFree(content);
      }
    }
    aRecords.push_back(std::move(record));
  }
  xmlFreeDoc(doc);
  return rv;
}

nsresult WriteFeedRecords(const std::string& aPath, const std::vector<nsFeedRecord>& aRecords) {
  std::string out = std::string("<?xml version=\"1.0\"?>\n<RDF:RDF xmlns:RDF=\"") + kRdfNs + "\" xmlns:fz=\"" +
                    kFeedNs + "\">\n";
  for (const nsFeedRecord& r : aRecords) {
    out += "  <RDF:Description RDF:about=\"" + XmlEscaped(r.about) + "\">\n";
    for (const auto& [name, value] : r.props) {
      // A value shorter than four characters compares unequal, so substr(4) is reached only when
      // the prefix is there. "rdf:X" is written as a resource X, "true" as element text.
      if (value.compare(0, 4, "rdf:") == 0)
        out += "    <fz:" + name + " RDF:resource=\"" + XmlEscaped(value.substr(4)) + "\"/>\n";
      else
        out += "    <fz:" + name + ">" + XmlEscaped(value) + "</fz:" + name + ">\n";
    }
    out += "  </RDF:Description>\n";
  }
  out += "</RDF:RDF>\n";
  tw::AtomicFileWriter writer;
  nsresult rv = writer.Open(aPath, 0600);
  if (NS_SUCCEEDED(rv)) rv = writer.Write(out);
  // Commit is reached only when opening and writing both succeeded, so a failure before it does
  // not put a partial list in place.
  if (NS_SUCCEEDED(rv)) rv = writer.Commit();
  return rv;
}

nsFeedDriverHooks& FeedDriverHooks() {
  // One shared instance, created on first use. The callback may be empty, so Store tests it before
  // calling.
  static nsFeedDriverHooks hooks;
  return hooks;
}

NS_IMPL_ISUPPORTS(nsFeedDownloader, nsINewsBlogFeedDownloader)

namespace {

// One feed fetch: the body gathered under the feed cap, then parsed and
// stored when the channel ends; the caller's listener hears that end.
class FeedFetch final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIREQUESTOBSERVER
  NS_DECL_NSISTREAMLISTENER
  FeedFetch(nsIMsgFolder* aFolder, const std::string& aUrl, nsIURI* aURI, nsIUrlListener* aListener)
      : mFolder(aFolder), mUrl(aUrl), mURI(aURI), mListener(aListener) {}

 private:
  ~FeedFetch() = default;
  // Turns the gathered body into messages; called once, from OnStopRequest, after a good answer.
  nsresult Store();
  nsCOMPtr<nsIMsgFolder> mFolder;
  std::string mUrl;
  nsCOMPtr<nsIURI> mURI;
  nsCOMPtr<nsIUrlListener> mListener;
  std::string mBody;
};
NS_IMPL_ISUPPORTS(FeedFetch, nsIStreamListener, nsIRequestObserver)

NS_IMETHODIMP FeedFetch::OnStartRequest(nsIRequest*, nsISupports*) { return NS_OK; }

NS_IMETHODIMP FeedFetch::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                                         uint32_t aCount) {
  // The cap is checked before the buffer grows, so an oversized feed costs no more memory than the
  // cap. A body of exactly kFeedMaxBytes is still accepted.
  if (mBody.size() + aCount > kFeedMaxBytes) return NS_ERROR_FILE_TOO_BIG;  // the channel stops
  size_t at = mBody.size();
  mBody.resize(at + aCount);
  uint32_t n = 0;
  nsresult rv = aStream->Read(mBody.data() + at, aCount, &n);
  // Cuts the buffer back to what was really read. With 1000 bytes held, 500 announced and 300
  // read, it ends at 1300; after a failed read it returns to 1000.
  mBody.resize(at + (NS_SUCCEEDED(rv) ? n : 0));
  return rv;
}

NS_IMETHODIMP FeedFetch::OnStopRequest(nsIRequest* aRequest, nsISupports*, nsresult aStatus) {
  nsresult rv = aStatus;
  if (NS_SUCCEEDED(rv)) {
    nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(aRequest);
    uint32_t status = 0;
    // A successful request status means only that the transfer completed. An error page, such as
    // the body of a 404, must not reach the parser.
    if (!http || NS_FAILED(http->GetResponseStatus(&status)) || status != 200) {
      FEED_LOG(("feed answered %u", status));
      rv = NS_ERROR_NOT_AVAILABLE;
    }
  }
  if (NS_SUCCEEDED(rv)) rv = Store();
  mBody.clear();
  mBody.shrink_to_fit();
  nsCOMPtr<nsIUrlListener> listener;
  // The member is emptied before the call, so the listener is told at most once and this object no
  // longer holds a reference to it.
  listener.swap(mListener);
  if (listener) listener->OnStopRunningUrl(mURI, rv);
  return NS_OK;
}

nsresult FeedFetch::Store() {
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(mFolder);
  if (!local) return NS_ERROR_NO_INTERFACE;
  std::string itemsPath;
  nsresult rv = ServerFile(mFolder, true, itemsPath);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsFeedItem> items;
  // Parsing comes before the first message is added, so a malformed feed leaves both folder and
  // items file as they were.
  if (NS_FAILED(rv = ParseFeed(mBody.data(), mBody.size(), items))) return rv;
  mBody.clear();

  std::vector<nsFeedRecord> seen;
  if (NS_FAILED(rv = ReadFeedRecords(itemsPath, seen))) return rv;
  // Holds only the ids recorded for this feed, because two feeds may use the same id for different
  // items. The full list stays in seen, since the file is rewritten whole.
  std::set<std::string> known;
  for (const nsFeedRecord& r : seen)
    if (r.props.count("feed") && r.props.at("feed") == "rdf:" + mUrl) known.insert(r.about);

  nsCOMPtr<nsIMsgDatabase> db;
  // A missing database does not stop the storing; only the hook call below is skipped.
  mFolder->GetMsgDatabase(nullptr, getter_AddRefs(db));
  const std::string date = NowRfc822();
  bool added = false;
  for (const nsFeedItem& item : items) {
    // An item without an id could not be recognised next time and would be stored on each fetch.
    // Ids are added to known as they are stored, so a feed listing a, b, a stores two articles.
    if (item.id.empty() || known.count(item.id)) continue;
    std::string article = FormatFeedArticle(item, date);
    nsCString envelope;
    MboxEnvelopeLine(MboxDateForm::kCtime, "\n", envelope);
    nsRefPtr<ArticleText> sink = new ArticleText();
    // The envelope goes in unescaped, as it must read as the mbox separator; only the article
    // itself passes through the escaping.
    sink->mData.Append(envelope);
    if (NS_FAILED(rv = MboxWriteEscaped(sink, article.data(), uint32_t(article.size()), false))) break;
    if (NS_FAILED(rv = local->AddMessage(sink->mData.get()))) break;
    known.insert(item.id);
    // Recorded only after AddMessage succeeded, so an article that failed is tried again on the
    // next fetch.
    seen.push_back({item.id, {{"feed", "rdf:" + mUrl}, {"stored", "true"}}});
    added = true;
    if (db && FeedDriverHooks().onAdded) {
      // 13 is the length of "Message-ID: <", so the copy starts at the id itself and the next line
      // cuts it at the closing bracket: "Message-ID: <abc>" gives "abc". This depends on
      // FormatFeedArticle writing the header in just that form.
      std::string header = article.substr(article.find("Message-ID: <") + 13);
      std::string id = header.substr(0, header.find('>'));
      nsCOMPtr<nsIMsgDBHdr> hdr;
      db->GetMsgHdrForMessageID(id.c_str(), getter_AddRefs(hdr));
      if (hdr) FeedDriverHooks().onAdded(hdr);
    }
  }
  // What was stored is remembered even when a later article failed.
  if (added) {
    nsresult wrv = WriteFeedRecords(itemsPath, seen);
    // An earlier storing error takes precedence over the result of the write.
    if (NS_SUCCEEDED(rv)) rv = wrv;
  }
  return rv;
}

}  // namespace

// Pairs each start notice with one end notice: from here when no channel runs, otherwise from
// FeedFetch. A null folder returns before either is sent. The URI is null in both notices when the
// URL could not be parsed.
NS_IMETHODIMP nsFeedDownloader::FetchFeed(const nsACString& aUrl, nsIMsgFolder* aFolder, PRBool, const nsAString&,
                                          nsIUrlListener* aListener, nsIMsgWindow*) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  nsCOMPtr<nsIURI> uri;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID);
  if (io) io->NewURI(aUrl, nullptr, nullptr, getter_AddRefs(uri));
  if (aListener) aListener->OnStartRunningUrl(uri);
  bool started = false;
  nsresult rv = Fetch(aUrl, uri, aFolder, aListener, &started);
  // Unless the channel runs, the caller hears the end at once.
  if (!started && aListener) aListener->OnStopRunningUrl(uri, rv);
  return rv;
}

nsresult nsFeedDownloader::Fetch(const nsACString& aUrl, nsIURI* aURI, nsIMsgFolder* aFolder,
                                 nsIUrlListener* aListener, bool* aStarted) {
  std::string url(aUrl.data(), aUrl.size());
  if (url.empty()) return NS_OK;  // a folder that follows no feed (Trash)
  nsCOMPtr<nsIMsgLocalMailFolder> local = do_QueryInterface(aFolder);
  if (!local) return NS_ERROR_NO_INTERFACE;
  std::string feedsPath, itemsPath;
  nsresult rv = ServerFile(aFolder, false, feedsPath);
  // Both paths must resolve before a request goes out; Store looks up the items path again when
  // the body is in.
  if (NS_SUCCEEDED(rv)) rv = ServerFile(aFolder, true, itemsPath);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsFeedRecord> feeds;
  if (NS_FAILED(rv = ReadFeedRecords(feedsPath, feeds))) return rv;
  nsFeedRecord& subscription = Subscription(feeds, url);
  // A record without this property reads as empty, which is not "false", so its feed is fetched.
  if (subscription.props["active"] == "false") return NS_OK;  // a feed in the trash is not fetched
  nsCString folderUri;
  aFolder->GetURI(folderUri);
  std::string dest = "rdf:" + std::string(folderUri.data(), folderUri.size());
  // A new subscription has an empty destFolder, which differs from dest, so this write also saves
  // the new record. An unchanged folder costs no write.
  if (subscription.props["destFolder"] != dest) {
    subscription.props["destFolder"] = dest;
    if (NS_FAILED(rv = WriteFeedRecords(feedsPath, feeds))) return rv;
  }

  // Only web URLs: the I/O service would give a file: URL its own channel.
  nsCString scheme;
  // Catches a URL that NewURI could not parse, before the pointer is used.
  if (!aURI) return NS_ERROR_MALFORMED_URI;
  aURI->GetScheme(scheme);
  if (!scheme.Equals("http") && !scheme.Equals("https")) return NS_ERROR_UNKNOWN_PROTOCOL;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIChannel> channel;
  if (NS_FAILED(rv = io->NewChannelFromURI(aURI, getter_AddRefs(channel)))) return rv;
  nsCOMPtr<nsIHttpChannel> http = do_QueryInterface(channel);
  // OnStopRequest needs an HTTP status to accept the body, so another kind of channel would be of
  // no use.
  if (!http) return NS_ERROR_UNKNOWN_PROTOCOL;
  nsRefPtr<FeedFetch> fetch = new FeedFetch(aFolder, url, aURI, aListener);
  // When AsyncOpen fails, the channel makes no callbacks, so aStarted stays false and FetchFeed
  // sends the end notice. Setting it earlier would leave the listener waiting.
  if (NS_FAILED(rv = channel->AsyncOpen(fetch, nullptr))) return rv;
  *aStarted = true;
  return NS_OK;
}

NS_IMETHODIMP nsFeedDownloader::SubscribeToFeed(const nsACString&, nsIMsgFolder*, nsIMsgWindow*) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

// Points the subscription at the folder's present URI and switches it on or off. With aInTrash
// true, "active" becomes "false" and Fetch returns before opening a channel; a later call with
// false resumes the feed.
NS_IMETHODIMP nsFeedDownloader::UpdateFeedFolder(nsIMsgFolder* aFolder, PRBool aInTrash) {
  if (!aFolder) return NS_ERROR_NULL_POINTER;
  std::string url = FeedUrlOf(aFolder);
  if (url.empty()) return NS_OK;  // a folder without a feed
  std::string feedsPath;
  nsresult rv = ServerFile(aFolder, false, feedsPath);
  if (NS_FAILED(rv)) return rv;
  std::vector<nsFeedRecord> feeds;
  if (NS_FAILED(rv = ReadFeedRecords(feedsPath, feeds))) return rv;
  // A feed with no record yet gets one here, and the write below saves it.
  nsFeedRecord& subscription = Subscription(feeds, url);
  nsCString folderUri;
  aFolder->GetURI(folderUri);
  subscription.props["destFolder"] = "rdf:" + std::string(folderUri.data(), folderUri.size());
  subscription.props["active"] = aInTrash ? "false" : "true";
  return WriteFeedRecords(feedsPath, feeds);
}
