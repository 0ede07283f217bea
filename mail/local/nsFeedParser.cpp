/*
 * Turns a feed document into article records, and a record into the text of a mail message.
 * ParseFeed has libxml2 build a tree, picks the element that holds the articles by the root's
 * name, and lets Collect hand each one to the RSS or the Atom reader. The records own copies of
 * their strings, so the tree is freed before they are returned. FormatFeedArticle needs just one
 * record and a fallback date; feed text reaches its headers through HeaderText or MessageId. No
 * state is kept between calls.
 */
#include "nsFeedParser.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>

#include "nsCOMPtr.h"
#include "nsIMimeConverter.h"
#include "nsMemory.h"
#include "nsServiceManagerUtils.h"

namespace {

// Compares the local name, case-sensitively. libxml2 keeps a declared namespace prefix apart from
// the name, so dc:creator matches "creator" and content:encoded matches "encoded".
bool Named(const xmlNode* aNode, const char* aName) {
  return aNode && aNode->type == XML_ELEMENT_NODE && !strcmp(reinterpret_cast<const char*>(aNode->name), aName);
}

// The text of an element (CDATA included), bounded.
std::string Text(const xmlNode* aNode) {
  std::string out;
  if (!aNode) return out;
  // The size is tested before each append, so one long child can still overshoot the limit; the
  // resize after the loop cuts the excess. Nested elements give their text in place: a<b>c</b>
  // reads as "ac".
  for (const xmlNode* c = aNode->children; c && out.size() < kFeedMaxItemBytes; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      out += reinterpret_cast<const char*>(c->content);
    else if (c->type == XML_ELEMENT_NODE)
      out += Text(c);  // Atom xhtml content, bounded by the document's depth
  }
  if (out.size() > kFeedMaxItemBytes) out.resize(kFeedMaxItemBytes);
  return out;
}

std::string Attribute(const xmlNode* aNode, const char* aName) {
  // xmlGetProp ignores namespaces, so "about" also finds rdf:about. It returns an allocated copy
  // that must be freed here; a missing attribute reads as an empty one.
  xmlChar* value = xmlGetProp(aNode, reinterpret_cast<const xmlChar*>(aName));
  std::string out = value ? reinterpret_cast<const char*>(value) : "";
  if (value) xmlFree(value);
  return out;
}

// Looks at direct children and returns the first match. A null parent gives null, and Text turns
// null into an empty string, so lookups can be nested without checks.
const xmlNode* Child(const xmlNode* aNode, const char* aName) {
  for (const xmlNode* c = aNode ? aNode->children : nullptr; c; c = c->next)
    if (Named(c, aName)) return c;
  return nullptr;
}

nsFeedItem RssItem(const xmlNode* aItem) {
  nsFeedItem item;
  item.title = Text(Child(aItem, "title"));
  item.link = Text(Child(aItem, "link"));
  item.id = Text(Child(aItem, "guid"));
  if (item.id.empty()) item.id = Attribute(aItem, "about");
  item.author = Text(Child(aItem, "author"));
  if (item.author.empty()) item.author = Text(Child(aItem, "creator"));
  item.date = Text(Child(aItem, "pubDate"));
  if (item.date.empty()) item.date = Text(Child(aItem, "date"));
  // The full HTML of content:encoded wins; the description stands in when that is absent or empty.
  item.content = Text(Child(aItem, "encoded"));
  if (item.content.empty()) item.content = Text(Child(aItem, "description"));
  return item;
}

nsFeedItem AtomEntry(const xmlNode* aEntry) {
  nsFeedItem item;
  item.title = Text(Child(aEntry, "title"));
  item.id = Text(Child(aEntry, "id"));
  // Atom puts the address in href, and a link without rel counts as "alternate". Links with
  // another rel, such as "self" or "enclosure", are passed over, and the first fit ends the
  // search.
  for (const xmlNode* c = aEntry->children; c; c = c->next)
    if (Named(c, "link") && (Attribute(c, "rel").empty() || Attribute(c, "rel") == "alternate")) {
      item.link = Attribute(c, "href");
      break;
    }
  item.author = Text(Child(Child(aEntry, "author"), "name"));
  item.date = Text(Child(aEntry, "updated"));
  if (item.date.empty()) item.date = Text(Child(aEntry, "published"));
  item.content = Text(Child(aEntry, "content"));
  if (item.content.empty()) item.content = Text(Child(aEntry, "summary"));
  return item;
}

void Collect(const xmlNode* aParent, std::vector<nsFeedItem>& aItems) {
  for (const xmlNode* c = aParent->children; c && aItems.size() < kFeedMaxItems; c = c->next) {
    if (Named(c, "item")) aItems.push_back(RssItem(c));
    else if (Named(c, "entry")) aItems.push_back(AtomEntry(c));
  }
}

// Header text: one line of printable text (controls and line breaks as
// spaces), RFC 2047-encoded when not ASCII.
std::string HeaderText(const std::string& aText, const char* aField) {
  std::string flat;
  // Flattening must come before encoding: a line break in a title would otherwise begin a new
  // header. "a\r\nb" becomes "a  b", with one space per control byte.
  for (unsigned char c : aText) flat += (c < 0x20 || c == 0x7f) ? ' ' : char(c);
  size_t b = flat.find_first_not_of(' '), e = flat.find_last_not_of(' ');
  flat = b == std::string::npos ? std::string() : flat.substr(b, e - b + 1);
  bool ascii = true;
  for (unsigned char c : flat) ascii = ascii && c < 0x80;
  if (ascii || flat.empty()) return flat;
  nsCOMPtr<nsIMimeConverter> converter = do_GetService(NS_MIME_CONVERTER_CONTRACTID);
  char* encoded = nullptr;
  // The third last argument is the room the field name and ": " already take on the first line, 7
  // + 2 = 9 for Subject.
  if (converter && NS_SUCCEEDED(converter->EncodeMimePartIIStrUTF8(flat.c_str(), PR_FALSE, "UTF-8",
                                                                   int32_t(strlen(aField) + 2), 72, &encoded)) &&
      encoded) {
    std::string out(encoded);
    NS_Free(encoded);
    return out;
  }
  // Without the encoder nothing that is not ASCII reaches the header.
  std::string out;
  for (unsigned char c : flat) out += c < 0x80 ? char(c) : '?';
  return out;
}

// A message id from the article's id: only the characters an id may hold.
std::string MessageId(const std::string& aId) {
  std::string out;
  for (unsigned char c : aId)
    if (c > 0x20 && c < 0x7f && c != '<' && c != '>' && c != '"' && c != '\\' && c != '(' && c != ')' && c != ',' &&
        c != ';' && c != ':' && c != '[' && c != ']')
      out += char(c);
  if (out.size() > 200) out.resize(200);
  if (out.find('@') == std::string::npos) out += "@localhost.localdomain";
  return out;
}

}  // namespace

nsresult ParseFeed(const char* aData, size_t aLength, std::vector<nsFeedItem>& aItems) {
  // Cleared first, so every failure returns an empty list. The size limit below also keeps the
  // cast of the length to int in range.
  aItems.clear();
  if (!aData || aLength == 0 || aLength > kFeedMaxBytes) return NS_ERROR_ILLEGAL_VALUE;
  // No network, no DTD loaded, entities left unexpanded; a document with a
  // DTD of its own is refused below.
  xmlDocPtr doc = xmlReadMemory(aData, int(aLength), nullptr, nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (!doc) return NS_ERROR_ILLEGAL_VALUE;
  nsresult rv = NS_OK;
  const xmlNode* root = xmlDocGetRootElement(doc);
  // Tested before the root's name, since any DOCTYPE sets intSubset, even one that declares
  // nothing.
  if (doc->intSubset || doc->extSubset || !root) {
    rv = NS_ERROR_ILLEGAL_VALUE;
  } else if (Named(root, "rss")) {
    const xmlNode* channel = Child(root, "channel");
    if (channel) Collect(channel, aItems);
  } else if (Named(root, "RDF")) {
    Collect(root, aItems);  // RSS 0.90 and 1.0: items beside the channel
  } else if (Named(root, "feed")) {
    Collect(root, aItems);
  } else {
    rv = NS_ERROR_ILLEGAL_VALUE;
  }
  xmlFreeDoc(doc);
  // Done once for both formats, after the readers have tried their own id elements.
  for (nsFeedItem& item : aItems)
    if (item.id.empty()) item.id = item.link;
  return rv;
}

std::string FormatFeedArticle(const nsFeedItem& aItem, const std::string& aDate) {
  std::string out;
  std::string author = HeaderText(aItem.author, "From");
  out += "From: " + (author.empty() ? std::string("feed@localhost.localdomain") : author) + "\n";
  out += "Subject: " + HeaderText(aItem.title, "Subject") + "\n";
  std::string date = HeaderText(aItem.date, "Date");
  bool ascii = true;
  // A date that HeaderText had to encode contains "=", which no plain date does; such a date, like
  // an empty one, gives way to aDate.
  for (unsigned char c : date) ascii = ascii && c < 0x80 && c != '=';
  out += "Date: " + (date.empty() || !ascii ? aDate : date) + "\n";
  out += "Message-ID: <" + MessageId(aItem.id) + ">\n";
  std::string link = HeaderText(aItem.link, "Content-Base");
  bool plain = !link.empty() && link.find("=?") == std::string::npos;
  if (plain) out += "Content-Base: " + link + "\n";
  out += "MIME-Version: 1.0\nContent-Type: text/html; charset=UTF-8\nContent-Transfer-Encoding: 8bit\n\n";
  // Body lines that would start a new message in the mbox are the
  // writer's to escape; lines end at LF.
  const std::string& body = aItem.content;
  // CRLF loses its CR and a lone CR becomes LF: "a\r\nb\rc" is written as "a\nb\nc".
  for (size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r') out += body[i];
    else if (i + 1 >= body.size() || body[i + 1] != '\n') out += '\n';
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  return out;
}
