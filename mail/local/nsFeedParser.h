// A news feed's articles read from its document (RSS 0.9x, 1.0, 2.0 and
// Atom) and written as messages. Hostile feeds are bounded: no DTD, no
// entity declarations, no network, at most kFeedMaxBytes of document, at
// most kFeedMaxItems articles and kFeedMaxItemBytes of text per article.
#pragma once

#include <cstddef>
#include <string>
#include <vector>
#include "nscore.h"

constexpr size_t kFeedMaxBytes = 16u << 20;
constexpr size_t kFeedMaxItemBytes = 1u << 20;
constexpr size_t kFeedMaxItems = 10000;

struct nsFeedItem {
  std::string id;       // guid, rdf:about or Atom id; else the link
  std::string title;    // UTF-8
  std::string author;   // UTF-8
  std::string link;
  std::string date;     // as the feed gives it
  std::string content;  // HTML, UTF-8
};

// NS_OK with the articles in document order; NS_ERROR_ILLEGAL_VALUE for
// a document that is not a feed, too large, or declares a DTD or entities.
nsresult ParseFeed(const char* aData, size_t aLength, std::vector<nsFeedItem>& aItems);

// The article as a message: From, Subject (RFC 2047 as needed, no line
// break or control byte unencoded), Date, Message-ID from the article's
// id, Content-Base from its link, and the content as text/html in UTF-8.
// aDate is the RFC 822 date to use when the feed's own cannot be read.
std::string FormatFeedArticle(const nsFeedItem& aItem, const std::string& aDate);
