// Runs a message through the real stream converter over a channel whose
// URI is a mail URL with a message window, recording what the display
// tells the window's header sink and which charset it gives the window.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsComponentManagerUtils.h"
#include "nsMemory.h"
#include "nsICacheService.h"
#include "nsIChannel.h"
#include "nsIImapUrl.h"
#include "nsINntpUrl.h"
#include "nsIMimeStreamConverter.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgHeaderSink.h"
#include "nsIMsgMessageUrl.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsISimpleEnumerator.h"
#include "nsIStreamConverter.h"
#include "nsISupportsPrimitives.h"
#include "nsIWeakReference.h"
#include "nsMimeCodecModule.h"
#include "nsMimeStreamConverter.h"
#include "nsMsgMailNewsUrl.h"
#include "nsNetUtil.h"
#include "nsServiceManagerUtils.h"
#include "nsThreadUtils.h"

namespace {

// Runs a message through the registered MIME stream converter and gathers what came out into one
// MailDisplay. DisplayThroughMailUrl builds a mail URL, a window and a header sink from a
// MailDisplaySetup, puts the URL on an input stream channel, opens that channel with the converter
// as listener, and pumps events until PageCollector has seen the stop request. The fakes are
// reference counted and keep their state in public fields, which that function fills before the
// conversion and copies out after it. The IMAP and news faces of the URL are members that forward
// identity and lifetime to the URL, so queries for them must go through its own QueryInterface.
class RecordingSink final : public nsIMsgHeaderSink {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD ProcessHeaders(nsISimpleEnumerator* aNames, nsISimpleEnumerator* aValues, PRBool aNews) override {
    // All pairs of one call become one string: a name A with value b gives "headers A=b", and for
    // news "headers(news) A=b".
    std::string line = aNews ? "headers(news)" : "headers";
    PRBool more = false;
    while (NS_SUCCEEDED(aNames->HasMoreElements(&more)) && more) {
      nsCOMPtr<nsISupports> n, v;
      aNames->GetNext(getter_AddRefs(n));
      if (NS_FAILED(aValues->GetNext(getter_AddRefs(v)))) return NS_ERROR_UNEXPECTED;  // lists of unequal length
      // Name and value alternate, so pair i sits at 2*i and 2*i+1, counted across all calls.
      kept.push_back(n);
      kept.push_back(v);
      nsCOMPtr<nsISupportsCString> ns = do_QueryInterface(n), vs = do_QueryInterface(v);
      nsCString name, value;
      ns->GetData(name);
      vs->GetData(value);
      line += std::string(" ") + name.get() + "=" + value.get();
    }
    calls.push_back(line);
    // Both enumerators have been read to their end here, and a later call replaces them, while
    // kept goes on growing.
    keptNames = aNames;
    keptValues = aValues;
    return NS_OK;
  }
  NS_IMETHOD HandleAttachment(const char* aType, const char* aUrl, const PRUnichar* aName, const char* aMessageUri,
                              PRBool aExternal) override {
    // A null message URI is recorded as an empty string, because a std::string must not be built
    // from null. aType and aUrl have no such fallback and must be non-null.
    messageUris.push_back(aMessageUri ? aMessageUri : "");
    nsAutoCString name;
    CopyUTF16toUTF8(nsDependentString(aName), name);
    // The type starts at offset 11, right after "attachment ", and tests search for it at that
    // position.
    calls.push_back(std::string("attachment ") + aType + " " + name.get() + (aExternal ? " external" : ""));
    urls.push_back(aUrl);
    return NS_OK;
  }
  NS_IMETHOD OnEndAllAttachments() override {
    calls.push_back("end attachments");
    return NS_OK;
  }
  NS_IMETHOD OnEndMsgDownload(nsIMsgMailNewsUrl* aUrl) override {
    // The two texts let a test tell a missing URL from a normal end.
    calls.push_back(aUrl ? "end message" : "end message without URL");
    return NS_OK;
  }
  NS_IMETHOD OnMsgHasRemoteContent(nsIMsgDBHdr*) override {
    calls.push_back("remote content");
    return NS_OK;
  }
  NS_IMETHOD GetSecurityInfo(nsISupports** aInfo) override {
    // The macro stores the pointer and then adds a reference if it is not null, so the caller owns
    // what it gets. Without a security object the answer is null together with NS_OK.
    NS_IF_ADDREF(*aInfo = securityInfo);
    return NS_OK;
  }
  nsCOMPtr<nsISupports> securityInfo;  // the S/MIME sink, when a test has one
  // Ignoring the new value keeps the object chosen by the test in place for the whole conversion.
  NS_IMETHOD SetSecurityInfo(nsISupports*) override { return NS_OK; }
  std::vector<std::string> calls;
  // Grows in step with messageUris, so one index names the same attachment in both.
  std::vector<std::string> urls;
  std::vector<std::string> messageUris;
  // Every name and value handed over, in turn, and the last two lists.
  std::vector<nsCOMPtr<nsISupports>> kept;
  nsCOMPtr<nsISimpleEnumerator> keptNames, keptValues;

 private:
  // Private, so that the last Release is what deletes the object; it must be created with new, not
  // on the stack.
  ~RecordingSink() = default;
};
NS_IMPL_ISUPPORTS(RecordingSink, nsIMsgHeaderSink)

class MsgWindowStubs : public nsIMsgWindow {
 public:
#include "nsIMsgWindow_stubs.inc"
};

// A message window that answers for the header sink and the charset state and leaves the rest to
// its stub base. It supports weak references, so someone who creates it must hold a strong one for
// as long as it is needed.
class FakeWindow final : public MsgWindowStubs, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetMsgHeaderSink(nsIMsgHeaderSink** aSink) override {
    NS_IF_ADDREF(*aSink = sink);
    return NS_OK;
  }
  NS_IMETHOD SetMsgHeaderSink(nsIMsgHeaderSink* aSink) override {
    sink = aSink;
    return NS_OK;
  }
  NS_IMETHOD GetMailCharacterSet(nsACString& aCharset) override {
    aCharset = nsCString(charset.c_str());
    return NS_OK;
  }
  NS_IMETHOD SetMailCharacterSet(const nsACString& aCharset) override {
    charset = nsCString(aCharset).get();
    // Counts every call, also one that repeats the same charset, so that setting an empty charset
    // differs from setting none.
    ++charsetCalls;
    return NS_OK;
  }
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override {
    *aOverride = charsetOverride;
    return NS_OK;
  }
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) override {
    charsetOverride = aOverride;
    return NS_OK;
  }
  nsCOMPtr<nsIMsgHeaderSink> sink;
  std::string charset;
  bool charsetOverride = false;
  int charsetCalls = 0;

 private:
  ~FakeWindow() override = default;
};
NS_IMPL_ISUPPORTS(FakeWindow, nsIMsgWindow, nsISupportsWeakReference)

class MessageUrlStubs : public nsIMsgMessageUrl {
 public:
#include "nsIMsgMessageUrl_stubs.inc"
};

// Holds the included stubs, so that JunkScoredHdr need override just the one property getter it
// answers for.
class HdrStubs : public nsIMsgDBHdr {
 public:
#include "nsIMsgDBHdr_stubs.inc"
};

// A summary header with a junk score.
class JunkScoredHdr final : public HdrStubs {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD GetStringProperty(const char* aName, char** aResult) override {
    // A property other than "junkscore" reads as an empty string with NS_OK, not as an error.
    std::string v = !strcmp(aName, "junkscore") ? junkScore : "";
    *aResult = static_cast<char*>(NS_Alloc(v.size() + 1));
    // The copy includes the terminator, so "100" takes 4 bytes. The buffer comes from NS_Alloc and
    // belongs to the caller.
    memcpy(*aResult, v.c_str(), v.size() + 1);
    return NS_OK;
  }
  std::string junkScore;

 private:
  ~JunkScoredHdr() = default;
};
NS_IMPL_ISUPPORTS(JunkScoredHdr, nsIMsgDBHdr)

class ImapUrlStubs : public nsIImapUrl {
 public:
#include "nsIImapUrl_stubs.inc"
};

// An IMAP URL's content-modified state, answered for the mail URL below.
class ImapUrlPart final : public ImapUrlStubs {
 public:
  explicit ImapUrlPart(nsISupports* aOuter) : mOuter(aOuter) {}
  // Asking the outer URL keeps one COM identity: from this part a caller can get back to every
  // interface the URL answers.
  NS_IMETHOD QueryInterface(const nsIID& aIID, void** aResult) override { return mOuter->QueryInterface(aIID, aResult); }
  // Counting on the outer URL keeps it, and with it this member, alive while somebody holds the
  // part.
  NS_IMETHOD_(nsrefcnt) AddRef() override { return mOuter->AddRef(); }
  NS_IMETHOD_(nsrefcnt) Release() override { return mOuter->Release(); }
  NS_IMETHOD GetContentModified(nsImapContentModifiedType* aModified) override {
    *aModified = modified;
    return NS_OK;
  }
  nsImapContentModifiedType modified = nsImapContentModifiedTypes::IMAP_CONTENT_NOT_MODIFIED;

 private:
  // Not counted: the part lives inside the URL, and a counted reference back to it would keep the
  // URL alive forever.
  nsISupports* mOuter;
};

class NntpUrlStubs : public nsINntpUrl {
 public:
#include "nsINntpUrl_stubs.inc"
};

// Makes the mail URL below a news URL.
class NntpUrlPart final : public NntpUrlStubs {
 public:
  explicit NntpUrlPart(nsISupports* aOuter) : mOuter(aOuter) {}
  // Forwards as ImapUrlPart does, for the same reasons of identity and lifetime.
  NS_IMETHOD QueryInterface(const nsIID& aIID, void** aResult) override { return mOuter->QueryInterface(aIID, aResult); }
  NS_IMETHOD_(nsrefcnt) AddRef() override { return mOuter->AddRef(); }
  NS_IMETHOD_(nsrefcnt) Release() override { return mOuter->Release(); }

 private:
  nsISupports* mOuter;
};

// A mail URL that also carries the folder's charset settings and names
// the message it shows.
class I18NMailUrl final : public nsMsgMailNewsUrl, public nsIMsgI18NUrl, public MessageUrlStubs {
 public:
  // The cast picks one nsISupports base, since the class inherits several and a plain this would
  // be ambiguous. The parts merely store the pointer, so passing it during construction is fine.
  I18NMailUrl() : imap(static_cast<nsIMsgMailNewsUrl*>(this)), news(static_cast<nsIMsgMailNewsUrl*>(this)) {}
  // The two flags decide whether the URL admits to being a news or an IMAP URL; with a flag off
  // that query goes on to the base class like any other. The flags must therefore be set before
  // the conversion starts asking.
  NS_IMETHOD QueryInterface(const nsIID& aIID, void** aResult) override {
    if (isNews && aIID.Equals(NS_GET_IID(nsINntpUrl))) {
      nsINntpUrl* self = &news;
      // This lands in the part's AddRef and so counts on the URL itself.
      NS_ADDREF(self);
      *aResult = self;
      return NS_OK;
    }
    if (isImap && aIID.Equals(NS_GET_IID(nsIImapUrl))) {
      nsIImapUrl* self = &imap;
      NS_ADDREF(self);
      *aResult = self;
      return NS_OK;
    }
    if (aIID.Equals(NS_GET_IID(nsIMsgI18NUrl))) {
      nsIMsgI18NUrl* self = this;
      NS_ADDREF(self);
      *aResult = self;
      return NS_OK;
    }
    if (aIID.Equals(NS_GET_IID(nsIMsgMessageUrl))) {
      nsIMsgMessageUrl* self = this;
      NS_ADDREF(self);
      *aResult = self;
      return NS_OK;
    }
    return nsMsgMailNewsUrl::QueryInterface(aIID, aResult);
  }
  NS_IMETHOD GetUri(nsACString& aUri) override {
    // The same URI whatever spec the test chose.
    aUri = nsCString("mailbox-message:///tmp/Inbox#7");
    return NS_OK;
  }
  NS_IMETHOD GetOriginalSpec(nsACString& aSpec) override {
    aSpec = nsCString(originalSpec.c_str());
    return NS_OK;
  }
  std::string originalSpec;
  NS_IMETHOD GetMessageHeader(nsIMsgDBHdr** aHeader) override {
    // Without a junk score in the setup there is no header, and the caller gets null with NS_OK.
    NS_IF_ADDREF(*aHeader = header);
    return NS_OK;
  }
  nsCOMPtr<nsIMsgDBHdr> header;
  // Several bases declare AddRef and Release; these overrides send them all to the one count in
  // nsMsgMailNewsUrl.
  NS_IMETHOD_(nsrefcnt) AddRef() override { return nsMsgMailNewsUrl::AddRef(); }
  NS_IMETHOD_(nsrefcnt) Release() override { return nsMsgMailNewsUrl::Release(); }
  NS_IMETHOD GetFolderCharset(nsACString& aCharset) override {
    aCharset = nsCString(folderCharset.c_str());
    return NS_OK;
  }
  NS_IMETHOD GetFolderCharsetOverride(PRBool* aOverride) override {
    *aOverride = folderOverride;
    return NS_OK;
  }
  NS_IMETHOD GetCharsetOverRide(nsACString& aCharset) override {
    aCharset = nsCString(charsetOverRide.c_str());
    return NS_OK;
  }
  NS_IMETHOD SetCharsetOverRide(const nsACString& aCharset) override {
    // A value set during the conversion replaces the one from the setup and is what later reads
    // return.
    charsetOverRide = nsCString(aCharset).get();
    return NS_OK;
  }
  std::string folderCharset, charsetOverRide;
  bool folderOverride = false;
  bool isImap = false;
  ImapUrlPart imap;
  bool isNews = false;
  NntpUrlPart news;
};

class PageCollector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    status = aStatus;
    // This flag is what ends the event loop in DisplayThroughMailUrl.
    done = true;
    return NS_OK;
  }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t, uint32_t aCount) override {
    ++calls;
    // Reporting success without reading leaves the data in the stream, which is how a stalled
    // listener looks to the sender.
    if (takeNothing) return NS_OK;
    std::string buf(aCount, '\0');
    uint32_t read = 0;
    nsresult rv = aStream->Read(buf.data(), aCount, &read);
    // The read may deliver less than aCount, so just the bytes that arrived are appended, also
    // when the read failed.
    page.append(buf.data(), read);
    return rv;
  }
  std::string page;
  nsresult status = NS_OK;
  bool done = false;
  bool takeNothing = false;
  int calls = 0;

 private:
  ~PageCollector() = default;
};
NS_IMPL_ISUPPORTS(PageCollector, nsIStreamListener, nsIRequestObserver)

struct MailDisplay {
  std::string page;
  nsresult status = NS_OK;
  std::vector<std::string> calls;
  std::vector<std::string> urls;
  std::vector<std::string> messageUris;
  std::string windowCharset;
  bool windowOverride = false;
  int windowCharsetCalls = 0;
  // Asked of the URL after the conversion has ended.
  nsCOMPtr<nsIMimeHeaders> urlHeaders;
  // What the sink kept of the header lists, alive past the conversion.
  std::vector<nsCOMPtr<nsISupports>> keptHeaders;
  nsCOMPtr<nsISimpleEnumerator> keptNames, keptValues;
};

// The defaults describe a plain mailbox URL with the sink in the window and a listener that reads
// everything.
struct MailDisplaySetup {
  std::string spec = "mailbox:///tmp/Inbox?number=7";
  bool sinkInWindow = true;  // else the URL holds it
  bool withSink = true;
  bool takeNothing = false;
  std::string folderCharset, charsetOverRide;
  bool folderOverride = false;
  std::string junkScore;  // the summary header's; no header when empty
  int imapContentModified = -1;  // the URL is an IMAP URL in this state when >= 0
  std::string newsOriginalSpec;  // the URL is a news URL opened with this when set
  nsCOMPtr<nsICacheSession> cacheSession;  // the memory cache the URL holds, if any
  nsCOMPtr<nsISupports> securityInfo;      // what the header sink answers GetSecurityInfo with
};

// The converter runs as the display runs it: asked through the stream
// converter interface with the channel as context.
MailDisplay DisplayThroughMailUrl(const std::string& message, const MailDisplaySetup& s = {}) {
  MailDisplay result;
  // Runs on every call, so registering again must also succeed.
  EXPECT_EQ(NS_OK, NS_RegisterMimeCodecModule());
  nsRefPtr<I18NMailUrl> url = new I18NMailUrl();
  EXPECT_EQ(NS_OK, url->SetSpec(nsDependentCString(s.spec.c_str())));
  url->folderCharset = s.folderCharset;
  url->charsetOverRide = s.charsetOverRide;
  url->folderOverride = s.folderOverride;
  if (!s.newsOriginalSpec.empty()) {
    url->isNews = true;
    url->originalSpec = s.newsOriginalSpec;
  }
  if (s.imapContentModified >= 0) {
    url->isImap = true;
    url->imap.modified = s.imapContentModified;
  }
  if (!s.junkScore.empty()) {
    nsRefPtr<JunkScoredHdr> hdr = new JunkScoredHdr();
    hdr->junkScore = s.junkScore;
    url->header = hdr;
  }
  nsRefPtr<FakeWindow> window = new FakeWindow();
  nsRefPtr<RecordingSink> sink = new RecordingSink();
  sink->securityInfo = s.securityInfo;
  // With withSink off neither the window nor the URL gets the sink, and the recorded calls stay
  // empty.
  if (s.withSink && s.sinkInWindow) window->sink = sink;
  if (s.withSink && !s.sinkInWindow) url->SetHeldObject(static_cast<nsIMsgHeaderSink*>(sink));
  url->SetMsgWindow(window);
  url->SetCacheSession(s.cacheSession);

  nsCOMPtr<nsIInputStream> stream;
  // The string is taken up to its first NUL byte, so a message must not contain one.
  EXPECT_EQ(NS_OK, NS_NewCStringInputStream(getter_AddRefs(stream), nsDependentCString(message.c_str())));
  nsresult rv = NS_OK;
  nsCOMPtr<nsIInputStreamChannel> isc = do_CreateInstance(NS_INPUTSTREAMCHANNEL_CONTRACTID, &rv);
  EXPECT_TRUE(isc);
  // EXPECT_TRUE records the failure but does not leave the function, and ASSERT_TRUE cannot be
  // used where a value is returned, so the early return is written out.
  if (!isc) return result;
  isc->SetURI(static_cast<nsIMsgMailNewsUrl*>(url));
  isc->SetContentStream(stream);
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(isc);
  channel->SetContentType(nsCString("message/rfc822"));

  nsRefPtr<PageCollector> collector = new PageCollector();
  collector->takeNothing = s.takeNothing;
  nsCOMPtr<nsIStreamConverter> conv = do_CreateInstance(NS_MAILNEWS_MIME_STREAM_CONVERTER_CONTRACTID);
  EXPECT_TRUE(conv);
  // Must come before AsyncOpen, so that the converter knows its listener and channel when the
  // first data arrives.
  EXPECT_EQ(NS_OK, conv->AsyncConvertData("message/rfc822", "text/html", collector, channel));
  EXPECT_EQ(NS_OK, channel->AsyncOpen(conv, nullptr));
  // Waits for each event, up to 100000 of them; the bound is on events and not on time.
  for (int i = 0; i < 100000 && !collector->done; ++i) NS_ProcessNextEvent(nullptr, PR_TRUE);
  EXPECT_TRUE(collector->done);
  // The results are copied because the local references to collector, sink and window end with
  // this function.
  result.page = collector->page;
  result.status = collector->status;
  result.calls = sink->calls;
  result.urls = sink->urls;
  result.messageUris = sink->messageUris;
  result.keptHeaders = sink->kept;
  result.keptNames = sink->keptNames;
  result.keptValues = sink->keptValues;
  result.windowCharset = window->charset;
  result.windowOverride = window->charsetOverride;
  result.windowCharsetCalls = window->charsetCalls;
  url->GetMimeHeaders(getter_AddRefs(result.urlHeaders));
  // Releases the URL's hold on the sink, now that all results have been copied.
  url->SetHeldObject(nullptr);
  return result;
}

}  // namespace
