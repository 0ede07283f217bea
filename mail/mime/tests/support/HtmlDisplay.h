// Renders messages through the MIME objects with the display's real
// preferences, and a header sink that records what it is told.
#pragma once
#include <gtest/gtest.h>

#include <string>

#include "mimebridge.h"
#include "mimehtmlsvc.h"
#include "mimeimg.h"
#include "mimemsg.h"
#include "mimeobj.h"
#include "mimeopts.h"
#include "nsIMsgHeaderSink.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsServiceManagerUtils.h"
#include "DisplayRun.h"
#include "RecordingEmitter.h"

namespace {

// Counts the calls that report remote content and answers the other notifications with success. It
// is reference counted, and the private destructor keeps it off the stack: hold it in an nsRefPtr,
// as Render does.
class RecordingHeaderSink final : public nsIMsgHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator*, nsISimpleEnumerator*, PRBool) override { return NS_OK; }
  NS_IMETHOD HandleAttachment(const char*, const char*, const PRUnichar*, const char*, PRBool) override {
    return NS_OK;
  }
  NS_IMETHOD OnEndAllAttachments() override { return NS_OK; }
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl*) override { return NS_OK; }
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr*) override {
    ++remoteContentCalls;
    return NS_OK;
  }
  NS_IMETHOD GetSecurityInfo(nsISupports** aInfo) override {
    *aInfo = nullptr;
    return NS_OK;
  }
  NS_IMETHOD SetSecurityInfo(nsISupports*) override { return NS_OK; }
  int remoteContentCalls = 0;

 private:
  ~RecordingHeaderSink() = default;
};
NS_IMPL_ISUPPORTS(RecordingHeaderSink, nsIMsgHeaderSink)

RecordingHeaderSink* gHeaderSink = nullptr;
// Hands the caller its own reference to the current sink, hence the AddRef; with no sink set it
// returns null.
nsIMsgHeaderSink* TestSinkLookup(MimeDisplayOptions*) {
  NS_IF_ADDREF(gHeaderSink);
  return gHeaderSink;
}

struct RenderSetup {
  int htmlAs = 0;
  int format = nsMimeOutput_nsMimeMessageBodyDisplay;
  bool remoteAllowed = false;
  bool preferPlain = false;
  const char* url = "mailbox:///tmp/Inbox?number=7";
  size_t slice = 0;  // 0: all at once
};

struct Rendered {
  std::string output;
  std::string tree;
  int status = 0;
  int remoteReports = 0;
  std::vector<std::string> attachmentNames;
};

// The closure is the stream data that Render passes to SetUpBodyDisplay, and pluginObj2 in it
// points to the Rendered being filled. The size is used because the buffer need not end in NUL. A
// negative return would count as failure.
int CollectRendered(const char* buf, int32_t size, void* closure) {
  auto* msd = static_cast<MimeDisplayStreamData*>(closure);
  static_cast<Rendered*>(msd->pluginObj2)->output.append(buf, size);
  return 0;
}

// Sets user preferences for one render and takes them back after.
class ScopedPrefs {
 public:
  explicit ScopedPrefs(const RenderSetup& s) : prefs(do_GetService(NS_PREFSERVICE_CONTRACTID)) {
    EXPECT_TRUE(prefs);
    prefs->SetIntPref("mailnews.display.html_as", s.htmlAs);
    // The preference says "disable", so the flag is inverted.
    prefs->SetBoolPref("mailnews.message_display.disable_remote_image", !s.remoteAllowed);
    prefs->SetBoolPref("mailnews.display.prefer_plaintext", s.preferPlain);
  }
  // Clearing goes back to the defaults, not to a user value set before the render, so a test
  // cannot keep its own values for these three across a Render call.
  ~ScopedPrefs() {
    for (const char* p : {"mailnews.display.html_as", "mailnews.message_display.disable_remote_image",
                          "mailnews.display.prefer_plaintext"})
      prefs->ClearUserPref(p);
  }
  nsCOMPtr<nsIPrefBranch> prefs;
};

// Writes one line per object, two blanks deeper for each level: class name, content type or "-",
// and "hidden" when the object is kept out of the attachment list.
void DescribeObjects(MimeObject* obj, int depth, std::string& out) {
  out += std::string(depth * 2, ' ') + obj->clazz->class_name + " " + (obj->content_type ? obj->content_type : "-") +
         (obj->dontShowAsAttachment ? " hidden" : "") + "\n";
  if (mime_typep(obj, &mimeContainerClass.object)) {
    auto* c = reinterpret_cast<MimeContainer*>(obj);
    for (int32_t i = 0; i < c->nchildren; ++i) DescribeObjects(c->children[i], depth + 1, out);
  }
}

// Runs one message through a fresh root and collects output, object tree, attachment names and
// remote content reports. It sets the global sink and preferences for the duration, so calls must
// not nest or overlap.
Rendered Render(const std::string& message, const RenderSetup& setup = {}) {
  Rendered result;
  ScopedPrefs prefs(setup);
  nsRefPtr<RecordingHeaderSink> sink = new RecordingHeaderSink();
  gHeaderSink = sink;
  MimeSetHeaderSinkLookup(TestSinkLookup);
  nsRefPtr<RecordingEmitter> emitter = new RecordingEmitter();
  MimeDisplayStreamData msd{};
  msd.output_emitter = emitter;
  msd.pluginObj2 = &result;
  // The message shown, as the stream converter names it.
  msd.url_name = const_cast<char*>(setup.url);
  {
    // The inner block destroys the options while the preferences, the stream data and the emitter
    // they point to still exist.
    MimeDisplayOptions opt;
    SetUpBodyDisplay(opt, prefs.prefs, CollectRendered, &msd, setup.url);
    // These come after SetUpBodyDisplay, which sets body display and HTML writing itself and would
    // overwrite them.
    opt.format_out = setup.format;
    opt.write_html_p = setup.format != nsMimeOutput_nsMimeMessageRaw;
    opt.rfc1522_conversion_p = true;
    MimeInstallImageHooks(&opt);
    MimeObject* root = NewMessageRoot(opt);
    result.status = FeedMimeMessage(root, message, setup.slice);
    // The tree and the attachment list are read from the parsed objects, so both have to be taken
    // before mime_free.
    DescribeObjects(root, 0, result.tree);
    std::vector<MimeAttachmentData> list;
    if (NS_SUCCEEDED(MimeGetAttachmentList(root, setup.url, list)))
      for (const auto& a : list) result.attachmentNames.push_back(a.realName);
    mime_free(root);
  }
  MimeSetHeaderSinkLookup(nullptr);
  gHeaderSink = nullptr;
  // The local reference still keeps the sink alive after the global pointer is cleared.
  result.remoteReports = sink->remoteContentCalls;
  return result;
}

// extra must be whole header lines, each with its own "\n"; the "\n" added after it is the blank
// line that ends the headers.
std::string Message(const std::string& contentType, const std::string& body, const std::string& extra = "") {
  return "From: a@example.com\nSubject: s\nMIME-Version: 1.0\nContent-Type: " + contentType + "\n" + extra + "\n" +
         body;
}

}  // namespace
