// Runs a message through a MimeMessage root the way the display stream
// does, and describes the object tree it built.
#pragma once
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "mimebridge.h"
#include "mimecont.h"
#include "mimehdrs.h"
#include "mimei.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsIInputStream.h"
#include "nsIStreamListener.h"
#include "RecordingEmitter.h"

namespace {

// Feeds a message to a new MimeMessage root, whole or in slices, and returns the objects' output,
// the emitter's calls, the last status and a text picture of the tree. ParseAndVisit keeps the
// order parse_begin, parse_buffer, parse_eof, parse_end, then describes and visits the tree before
// mime_free; ParseMessage is the same with a visitor that does nothing. Output finds its way back
// through the stream closure, whose pluginObj2 points at the ParseResult on ParseAndVisit's stack.
struct ParseResult {
  std::string tree;    // one line per object: depth, number, class, type, name
  std::string output;  // what the objects wrote
  std::vector<std::string> emitterCalls;
  int status = 0;
};

inline void DescribeTree(MimeObject* obj, int depth, std::string& out) {
  // Iterative: hostile trees may be deep.
  std::vector<std::pair<MimeObject*, int>> stack{{obj, depth}};
  while (!stack.empty()) {
    auto [o, d] = stack.back();
    stack.pop_back();
    char* num = mime_part_address(o);
    char* name = o->headers ? MimeHeaders_get_name(o->headers, nullptr) : nullptr;
    out += std::string(d * 2, ' ') + (num ? num : "?") + " " + o->clazz->class_name + " " +
           (o->content_type ? o->content_type : "-") + (name ? std::string(" [") + name + "]" : "") + "\n";
    // free() ignores null, so an object with no address or name needs no test here.
    free(num);
    free(name);
    if (mime_typep(o, &mimeContainerClass.object)) {
      auto* c = reinterpret_cast<MimeContainer*>(o);
      // Children are pushed last to first, so child 0 is popped next and the lines come out in
      // document order, each parent before its children.
      for (int32_t i = c->nchildren - 1; i >= 0; --i) stack.push_back({c->children[i], d + 1});
    }
  }
}

struct ParseSetup {
  int format = nsMimeOutput_nsMimeMessageBodyDisplay;
  bool writeHtml = true;
  const char* partToLoad = nullptr;
  const char* url = nullptr;
  size_t slice = 0;  // 0: all at once
  bool describe = true;
  std::function<void(MimeDisplayOptions*)> configure;  // last say on the options
};

inline int CollectOutput(const char* buf, int32_t size, void* closure) {
  auto* msd = static_cast<MimeDisplayStreamData*>(closure);
  static_cast<ParseResult*>(msd->pluginObj2)->output.append(buf, size);
  return 0;
}

// Parses the message and hands the finished tree (before it is freed) to
// visit(root, options).
template <class Visit>
ParseResult ParseAndVisit(const std::string& message, const ParseSetup& setup, Visit&& visit) {
  ParseResult result;
  nsRefPtr<RecordingEmitter> emitter = new RecordingEmitter();
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  msd.pluginObj2 = &result;
  msd.orig_url_name = const_cast<char*>(setup.url);
  MimeDisplayOptions opt;
  opt.format_out = setup.format;
  opt.write_html_p = setup.writeHtml;
  opt.output_fn = CollectOutput;
  opt.stream_closure = &msd;
  opt.rfc1522_conversion_p = true;
  opt.show_attachment_inline_p = true;
  opt.quote_attachment_inline_p = true;
  opt.url = setup.url;
  if (setup.partToLoad) opt.part_to_load = mime_strdup(setup.partToLoad);
  // Runs after the defaults above, so a test can override them, and before the root exists, so
  // parse_begin already sees the change.
  if (setup.configure) setup.configure(&opt);
  MimeObject* root = mime_new(&mimeMessageClass.container.object, nullptr, "message/rfc822");
  // The root keeps a pointer to opt, which points on to msd; both are locals and must outlive the
  // root, which is freed below.
  root->options = &opt;
  result.status = root->clazz->parse_begin(root);
  // A slice of 0 would never advance the loop, so it becomes the whole size. Ten bytes with a
  // slice of 3 arrive as 3, 3, 3 and 1; an empty message skips parse_buffer altogether.
  size_t slice = setup.slice ? setup.slice : message.size();
  for (size_t i = 0; result.status >= 0 && i < message.size(); i += slice) {
    size_t n = std::min(slice, message.size() - i);
    result.status = root->clazz->parse_buffer(message.data() + i, static_cast<int32_t>(n), root);
  }
  if (result.status >= 0) result.status = root->clazz->parse_eof(root, false);
  // Runs even after a failure, when parse_eof was skipped; the second argument then tells the
  // object that the parse was aborted.
  root->clazz->parse_end(root, result.status < 0);
  if (setup.describe) DescribeTree(root, 0, result.tree);
  visit(root, &opt);
  mime_free(root);
  // Copied after mime_free, so calls made while the tree is torn down are in the list too.
  result.emitterCalls = emitter->calls;
  return result;
}

inline ParseResult ParseMessage(const std::string& message, const ParseSetup& setup = {}) {
  return ParseAndVisit(message, setup, [](MimeObject*, MimeDisplayOptions*) {});
}

// Takes and drops what a request delivers, keeping it in `data`.
class DrainListener final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    // At least one byte, so that data() points at real storage even for a count of 0.
    std::vector<char> buf(aCount ? aCount : 1);
    uint32_t read = 0;
    nsresult rv = aStream->Read(buf.data(), aCount, &read);
    // Appends what was read, not what was announced: a short read adds no padding.
    data.append(buf.data(), read);
    return rv;
  }
  std::string data;

 private:
  ~DrainListener() = default;
};
NS_IMPL_ISUPPORTS(DrainListener, nsIStreamListener, nsIRequestObserver)

}  // namespace
