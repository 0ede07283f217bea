// An independent judge of what the HTML display writes: libxml2's HTML
// parser reads the page as a browser-like parser would, and the tree is
// searched for anything that could run or load from elsewhere.
#pragma once
#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace {

inline std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return s;
}

// The scheme a browser would see: control bytes and blanks ignored.
inline std::string SchemeOfUrl(const std::string& value) {
  // " Java\tScript:x" is cleaned to "javascript:x" and gives "javascript".
  std::string cleaned;
  for (unsigned char c : value)
    if (c > 0x20 && c != 0x7f) cleaned += static_cast<char>(tolower(c));
  size_t colon = cleaned.find(':');
  size_t stop = cleaned.find_first_of("/\\?#");
  // A colon after a slash, question mark or hash belongs to the path or query: "a/b:c" has no
  // scheme and counts as relative.
  if (colon == std::string::npos || (stop != std::string::npos && stop < colon)) return std::string();
  return cleaned.substr(0, colon);
}

// "//host/x" names a host and takes the page's scheme; a browser skips
// tabs and line breaks inside a URL, blanks around it, and reads "\" as "/".
inline bool NamesHostWithoutScheme(const std::string& value) {
  // A value of slash, tab, backslash, "host" is cleaned to "//host" and is recognized.
  std::string cleaned;
  for (char c : value)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c == '\\' ? '/' : c;
  size_t start = 0;
  while (start < cleaned.size() && static_cast<unsigned char>(cleaned[start]) <= 0x20) start++;
  // For a value of nothing but blanks, start equals the size, which compare allows; the result is
  // then simply no match.
  return cleaned.compare(start, 2, "//") == 0;
}

// Attributes whose target must stay local while remote content is blocked. href and cite are left
// out on purpose of the check: a remote link passes and only its scheme is tested for script.
// Names are expected in lower case.
inline bool IsLoadAttribute(const std::string& name) {
  static const char* const kLoads[] = {"src", "lowsrc", "dynsrc", "background", "poster", "data", "codebase",
                                       "classid", "xlink:href", "manifest", "icon", "srcset", "action",
                                       "formaction", "profile", "longdesc", "usemap"};
  return std::find(std::begin(kLoads), std::end(kLoads), name) != std::end(kLoads);
}

inline bool IsUrlAttribute(const std::string& name) {
  return IsLoadAttribute(name) || name == "href" || name == "cite";
}

// The empty string lets relative URLs through. It also matches "//host/x", whose scheme is empty,
// so callers need NamesHostWithoutScheme beside this test.
inline bool IsLocalScheme(const std::string& scheme) {
  static const char* const kLocal[] = {"", "cid", "mid", "mailbox", "mailbox-message", "imap", "imap-message",
                                       "news-message"};
  return std::find(std::begin(kLocal), std::end(kLocal), scheme) != std::end(kLocal);
}

// Searches the subtree with its own stack, so deeply nested markup does not deepen the call stack.
// It adds one entry for each finding and never stops early, so a failure shows the full list.
inline void CheckNode(xmlNode* node, bool remoteAllowed, std::vector<std::string>& problems) {
  static const char* const kNever[] = {"script", "style", "iframe", "frame", "frameset", "object", "embed",
                                       "applet", "link", "svg", "math", "form", "input", "button", "textarea",
                                       "select", "isindex", "param", "template", "xml"};
  std::vector<xmlNode*> stack{node};
  while (!stack.empty()) {
    xmlNode* n = stack.back();
    stack.pop_back();
    // Children are pushed before the type test, so elements below a node that is not an element
    // are reached too.
    for (xmlNode* c = n->children; c; c = c->next) stack.push_back(c);
    if (n->type != XML_ELEMENT_NODE) continue;
    std::string tag = Lower(reinterpret_cast<const char*>(n->name));
    if (std::find(std::begin(kNever), std::end(kNever), tag) != std::end(kNever))
      problems.push_back("element " + tag);
    // A base element would point relative URLs at another host, although IsLocalScheme accepts
    // them.
    if (tag == "base" && !remoteAllowed) problems.push_back("base while remote content is blocked");
    for (xmlAttr* a = n->properties; a; a = a->next) {
      std::string name = Lower(reinterpret_cast<const char*>(a->name));
      // The text comes with entities resolved and in newly allocated memory. An attribute without
      // a value gives null, which is treated as empty.
      xmlChar* v = xmlNodeListGetString(n->doc, a->children, 1);
      std::string value = v ? reinterpret_cast<const char*>(v) : "";
      xmlFree(v);
      // Any name starting with "on" is reported, so no list of events has to be kept up to date.
      if (name.size() >= 2 && name.compare(0, 2, "on") == 0) problems.push_back(tag + " handler " + name);
      if (tag == "meta" && name == "http-equiv" && Lower(value).find("refresh") != std::string::npos)
        problems.push_back("meta refresh");
      if (name == "style") {
        std::string lv = Lower(value);
        // Blanks are removed before the search, so "url (x)" is still found as "url(". These
        // findings do not depend on remoteAllowed.
        std::string squeezed;
        for (char c : lv)
          if (!isspace(static_cast<unsigned char>(c))) squeezed += c;
        for (const char* bad : {"url(", "expression", "behavior", "@import", "javascript", "binding"})
          if (squeezed.find(bad) != std::string::npos) problems.push_back(tag + " style " + bad);
      }
      if (IsUrlAttribute(name)) {
        std::string scheme = SchemeOfUrl(value);
        // Script and data schemes are reported for links as well as loads, even when remote
        // content is allowed.
        if (scheme == "javascript" || scheme == "vbscript" || scheme == "data" || scheme == "livescript")
          problems.push_back(tag + " " + name + " scheme " + scheme);
        // With remote content blocked, src="cid:i1" passes, an http address fails on its scheme,
        // and "//host/x" fails only through the second test.
        if (IsLoadAttribute(name) && !remoteAllowed && (!IsLocalScheme(scheme) || NamesHostWithoutScheme(value)))
          problems.push_back(tag + " " + name + " loads " + value);
      }
    }
  }
}

// What is unsafe in the page; empty when nothing is.
inline std::vector<std::string> CheckSafeHtml(const std::string& html, bool remoteAllowed) {
  std::vector<std::string> problems;
  // The display output is a fragment, so it gets a page around it before parsing.
  std::string page = "<html><body>" + html + "</body></html>";
  // Recovery mode builds a tree from broken markup as well, and NONET keeps the parser itself off
  // the network.
  htmlDocPtr doc = htmlReadMemory(page.data(), static_cast<int>(page.size()), "page.html", "UTF-8",
                                  HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                      HTML_PARSE_NONET | HTML_PARSE_NOBLANKS);
  if (!doc) {
    problems.push_back("libxml2 could not parse the page");
    return problems;
  }
  CheckNode(xmlDocGetRootElement(doc), remoteAllowed, problems);
  // The findings are string copies, so the document can go before they are returned.
  xmlFreeDoc(doc);
  return problems;
}

// Makes one line for a failure message: two findings give "a; b; ", none gives an empty string.
inline std::string Joined(const std::vector<std::string>& v) {
  std::string r;
  for (const auto& s : v) r += s + "; ";
  return r;
}

}  // namespace
