// What the HTML display's tests, fuzzer and benchmark share: a message
// fed to a root object in slices, and a string default as the shipped
// preference file sets it (for programs that run where the defaults are
// not beside them).
#pragma once
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"

// Body display options writing into output_fn with closure as the
// stream's data.
inline void SetUpBodyDisplay(MimeDisplayOptions& opt, nsIPrefBranch* prefs, MimeOutputFn output_fn, void* closure,
                             const char* url) {
  opt.m_prefBranch = prefs;
  opt.format_out = nsMimeOutput_nsMimeMessageBodyDisplay;
  opt.write_html_p = true;
  opt.output_fn = output_fn;
  opt.stream_closure = closure;
  opt.show_attachment_inline_p = true;
  opt.url = url;
}

// A message root for opt; aborts when none can be made.
inline MimeObject* NewMessageRoot(MimeDisplayOptions& opt) {
  MimeObject* root = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  if (!root) abort();
  root->options = &opt;
  return root;
}

// parse_begin, the message in slices of `slice` bytes (0: all at once),
// parse_eof and parse_end; the first failure, or 0.
inline int FeedMimeMessage(MimeObject* root, const std::string& message, size_t slice) {
  int status = root->clazz->parse_begin(root);
  if (!slice) slice = message.size() ? message.size() : 1;
  for (size_t i = 0; status >= 0 && i < message.size(); i += slice)
    status = root->clazz->parse_buffer(message.data() + i, static_cast<int32_t>(std::min(slice, message.size() - i)),
                                       root);
  if (status >= 0) status = root->clazz->parse_eof(root, false);
  root->clazz->parse_end(root, status < 0);
  return status;
}

inline bool ReadShippedStringPref(const char* aFile, const char* aName, std::string& aValue) {
  std::ifstream in(aFile);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string text = ss.str();
  std::string key = std::string("pref(\"") + aName + "\", \"";
  size_t at = text.find(key);
  if (at == std::string::npos) return false;
  at += key.size();
  size_t end = text.find('"', at);
  if (end == std::string::npos) return false;
  aValue = text.substr(at, end - at);
  return true;
}
