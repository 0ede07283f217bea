/*
 * Turns message bytes from a channel into display, source, draft or raw output. Init settles the
 * output type, taken from an earlier setting or from the URL, labels the channel, and builds
 * either a draft stream or an emitter with a pipe and, except for source output, a display stream.
 * The request callbacks then drive the work: the start is passed on or held back, data goes to the
 * bridge stream or straight to the emitter, and the stop finishes both before the listener hears
 * of it. The bridge stream is null before Init and again after Close.
 */
#include "nsMimeStreamConverter.h"

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "mimedrft.h"
#include "mimehdrs.h"
#include "mimeobj.h"
#include "nsComponentManagerUtils.h"
#include "nsEscape.h"
#include "nsICategoryManager.h"
#include "nsIPipe.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIAsyncInputStream.h"
#include "nsIAsyncOutputStream.h"
#include "nsMemory.h"
#include "nsIMsgI18NUrl.h"
#include "nsIMsgMailNewsUrl.h"
#include "nsIMsgWindow.h"
#include "nsMimeBaseEmitter.h"
#include "nsMimeHeaders.h"
#include "nsMsgUtils.h"
#include "nsServiceManagerUtils.h"

NS_IMPL_ADDREF(nsMimeStreamConverter)
NS_IMPL_RELEASE(nsMimeStreamConverter)
NS_IMPL_QUERY_INTERFACE(nsMimeStreamConverter, nsIStreamConverter, nsIStreamListener, nsIRequestObserver,
                        nsIMimeStreamConverter)

nsMimeStreamConverter::~nsMimeStreamConverter() { Close(); }

// A type set before Init makes Init skip the URL; one set while a display stream is live reaches
// that stream at once. OnStopRequest clears the flag, so the choice lasts for one conversion.
NS_IMETHODIMP nsMimeStreamConverter::SetMimeOutputType(PRInt32 aType) {
  mAlreadyKnowOutputType = true;
  mOutputType = aType;
  if (mBridgeStream && !MimeIsDraftStream(mBridgeStream))
    static_cast<MimeDisplayStreamData*>(mBridgeStream->data_object)->format_out = aType;
  return NS_OK;
}

NS_IMETHODIMP nsMimeStreamConverter::GetMimeOutputType(PRInt32* aType) {
  if (!aType) return NS_ERROR_NULL_POINTER;
  *aType = mOutputType;
  return NS_OK;
}

NS_IMETHODIMP nsMimeStreamConverter::SetStreamURI(nsIURI* aURI) {
  // Without a stream, or with a draft stream, there are no display options to update, so only the
  // URI is stored.
  mURI = aURI;
  if (!mBridgeStream || !aURI || MimeIsDraftStream(mBridgeStream)) return NS_OK;
  nsAutoCString spec;
  // An emptied spec makes ApplyStreamURI leave the stream's URL as it is and update only the
  // charset.
  if (NS_FAILED(aURI->GetSpec(spec))) spec.Truncate();
  return ApplyStreamURI(aURI, spec);
}

nsresult nsMimeStreamConverter::ApplyStreamURI(nsIURI* aURI, const nsACString& aSpec) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(mBridgeStream->data_object);
  if (!msd || !msd->options) return NS_OK;
  MimeDisplayOptions* opt = msd->options;
  // An override charset carried by the URL beats the folder's charset, and only the former sets
  // override_charset at this point.
  if (nsCOMPtr<nsIMsgI18NUrl> i18nUrl = do_QueryInterface(aURI)) {
    nsAutoCString charset;
    if (NS_SUCCEEDED(i18nUrl->GetCharsetOverRide(charset)) && !charset.IsEmpty()) {
      opt->override_charset = true;
      // The options own default_charset as a heap string: the old one is freed, and the new one
      // must be a strdup copy because charset is a local.
      free(opt->default_charset);
      opt->default_charset = strdup(charset.get());
    } else if (NS_SUCCEEDED(i18nUrl->GetFolderCharset(charset)) && !charset.IsEmpty()) {
      free(opt->default_charset);
      opt->default_charset = strdup(charset.get());
    }
  }
  // Reached only while no override is in force. The folder's own flag can still turn the default
  // into one: a folder charset of KOI8-R with the flag set ends as default_charset KOI8-R and
  // override_charset true.
  if (!opt->override_charset && opt->default_charset && *opt->default_charset) {
    PRBool folderOverride = false;
    nsCOMPtr<nsIMsgI18NUrl> i18nUrl = do_QueryInterface(aURI);
    if (i18nUrl && NS_SUCCEEDED(i18nUrl->GetFolderCharsetOverride(&folderOverride)) && folderOverride)
      opt->override_charset = true;
    // The window shows which charset the message is read in.
    if (nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(aURI)) {
      nsCOMPtr<nsIMsgWindow> window;
      mailUrl->GetMsgWindow(getter_AddRefs(window));
      if (window) {
        window->SetMailCharacterSet(nsDependentCString(opt->default_charset));
        window->SetCharsetOverride(opt->override_charset);
      }
    }
    nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
    PRBool force = false;
    // The pref matters only if neither the URL nor the folder forced an override; a failed read
    // changes nothing.
    if (!opt->override_charset && prefs && NS_SUCCEEDED(prefs->GetBoolPref("mailnews.force_charset_override", &force)) && force)
      opt->override_charset = true;
  }
  MIME_LOG(PR_LOG_DEBUG, ("(%p) default charset %s, override %d", this,
                          opt->default_charset ? opt->default_charset : "-", opt->override_charset ? 1 : 0));
  // The stream made from this spec has it already.
  if (!aSpec.IsEmpty() && (!msd->url_name || aSpec != msd->url_name)) return mimeSetNewURL(mBridgeStream, aSpec.get());
  return NS_OK;
}

// Keeps a copy of the root header block for the headers listener.
static int KeepRootHeaders(void* stream_closure, MimeHeaders* headers) {
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(stream_closure);
  if (!msd || !headers) return 0;
  // A later call replaces the earlier copy, so the old block is freed first. OnStopRequest reads
  // the copy before Close destroys the stream.
  MimeHeaders_free(msd->headers);
  msd->headers = MimeHeaders_copy(headers);
  return 0;
}

// Runs from both SetMimeHeadersListener and Init, so a listener may be set before or after the
// stream exists. A null listener switches the copying off again.
void nsMimeStreamConverter::ApplyHeadersListener() {
  if (!mBridgeStream || MimeIsDraftStream(mBridgeStream)) return;
  MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(mBridgeStream->data_object);
  if (!msd || !msd->options) return;
  msd->options->caller_need_root_headers = mMimeStreamConverterListener != nullptr;
  msd->options->decompose_headers_info_fn = mMimeStreamConverterListener ? KeepRootHeaders : nullptr;
}

NS_IMETHODIMP nsMimeStreamConverter::SetMimeHeadersListener(nsIMimeHeadersListener* aListener, PRInt32) {
  mMimeStreamConverterListener = aListener;
  ApplyHeadersListener();
  return NS_OK;
}

NS_IMETHODIMP nsMimeStreamConverter::GetForwardInline(PRBool* aForwardInline) {
  if (!aForwardInline) return NS_ERROR_NULL_POINTER;
  *aForwardInline = mForwardInline;
  return NS_OK;
}
NS_IMETHODIMP nsMimeStreamConverter::SetForwardInline(PRBool aForwardInline) {
  mForwardInline = aForwardInline;
  return NS_OK;
}
NS_IMETHODIMP nsMimeStreamConverter::GetIdentity(nsISupports** aIdentity) {
  if (!aIdentity) return NS_ERROR_NULL_POINTER;
  // The caller gets its own reference and must release it; the result is null when no identity was
  // set.
  NS_IF_ADDREF(*aIdentity = mIdentity);
  return NS_OK;
}
NS_IMETHODIMP nsMimeStreamConverter::SetIdentity(nsISupports* aIdentity) {
  mIdentity = aIdentity;
  return NS_OK;
}
// The caller gets a copy from NS_Alloc and frees it with NS_Free. An unset URI yields an empty
// string, not null, because the terminator is copied even at length 0.
NS_IMETHODIMP nsMimeStreamConverter::GetOriginalMsgURI(char** aURI) {
  if (!aURI) return NS_ERROR_NULL_POINTER;
  *aURI = static_cast<char*>(NS_Alloc(mOriginalMsgURI.size() + 1));
  if (!*aURI) return NS_ERROR_OUT_OF_MEMORY;
  memcpy(*aURI, mOriginalMsgURI.c_str(), mOriginalMsgURI.size() + 1);
  return NS_OK;
}
NS_IMETHODIMP nsMimeStreamConverter::SetOriginalMsgURI(const char* aURI) {
  // Null is stored as empty, since a std::string must not be assigned from a null pointer.
  mOriginalMsgURI = aURI ? aURI : "";
  return NS_OK;
}

// The value of a query key: its first case-insensitive occurrence after
// the "?" that follows "?" or "&".
static const char* FindQueryElement(const char* aUrl, const char* aKey) {
  // The key is compared only right behind a separator, so "part=" is not found in "?xpart=1". The
  // result points into aUrl and runs to its end: in "?part=1.2&type=a/b" the key "part=" gives
  // "1.2&type=a/b", which the caller must cut.
  const char* q = strchr(aUrl, '?');
  if (!q) return nullptr;
  size_t klen = strlen(aKey);
  for (const char* p = q; p; p = strpbrk(p + 1, "?&"))
    if (!strncasecmp(p + 1, aKey, klen)) return p + 1 + klen;
  return nullptr;
}

// The keys are tried in the order outformat, part, header, and the first that applies wins; a URL
// with none of them gives body display as HTML. Besides the type this sets mOutputFormat and, in
// some branches, mOverrideFormat or mRealContentType.
nsresult nsMimeStreamConverter::DetermineOutputFormat(const char* aUrl, nsMimeOutputType* aNewType) {
  if (!aNewType) return NS_ERROR_NULL_POINTER;
  // No URL at all selects quoting, unlike a URL without known keys, which selects body display.
  if (!aUrl || !*aUrl) {
    *aNewType = nsMimeOutput_nsMimeMessageQuoting;
    mOutputFormat = "text/html";
    return NS_OK;
  }
  if (const char* format = FindQueryElement(aUrl, "outformat=")) {
    while (*format == ' ') ++format;
    if (*format) {
      mOverrideFormat = "raw";
      size_t n = strcspn(format, "&; ");
      std::string f(format, n);
      // A pass swaps one escaped slash for a plain one, so "text%2Fplain" becomes "text/plain".
      // The string gets two bytes shorter each time, which ends the loop.
      for (size_t i; (i = f.find("%2F")) != std::string::npos || (i = f.find("%2f")) != std::string::npos;)
        f.replace(i, 3, "/");
      mOutputFormat = f;
      *aNewType = nsMimeOutput_nsMimeMessageRaw;
      return NS_OK;
    }
  }
  const char* part = FindQueryElement(aUrl, "part=");
  // For this one target type a part URL is not turned into raw output; it goes on to the header
  // tests below.
  if (part && mToType != "application/vnd.divovid.xul+xml") {
    mOutputFormat = "raw";
    *aNewType = nsMimeOutput_nsMimeMessageRaw;
    const char* type = FindQueryElement(aUrl, "type=");
    // When the first type is the display type, a second "type=" behind a further "?" takes its
    // place.
    if (type && !strncmp(type, "application/x-message-display", 29)) {
      if (const char* next = FindQueryElement(type, "type=")) type = next;
    }
    if (type) {
      mRealContentType.assign(type, strcspn(type, "&"));
      // Both types stand for a message to be shown, so the raw choice made above is replaced by
      // HTML body display.
      if (mRealContentType == "message/rfc822" || mRealContentType == "application/x-message-display") {
        mRealContentType = mRealContentType == "message/rfc822" ? "application/x-message-display" : "";
        mOutputFormat = "text/html";
        *aNewType = nsMimeOutput_nsMimeMessageBodyDisplay;
      }
    }
    return NS_OK;
  }
  if (const char* header = FindQueryElement(aUrl, "header=")) {
    static const struct {
      const char* value;
      const char* format;
      nsMimeOutputType type;
    } kHeaders[] = {{"filter", "text/html", nsMimeOutput_nsMimeMessageFilterSniffer},
                    {"quotebody", "text/html", nsMimeOutput_nsMimeMessageBodyQuoting},
                    {"print", "text/html", nsMimeOutput_nsMimeMessagePrintOutput},
                    {"only", "text/xml", nsMimeOutput_nsMimeMessageHeaderDisplay},
                    {"none", "text/html", nsMimeOutput_nsMimeMessageBodyDisplay},
                    {"quote", "text/html", nsMimeOutput_nsMimeMessageQuoting},
                    {"saveas", "text/html", nsMimeOutput_nsMimeMessageSaveAs},
                    {"src", "text/plain", nsMimeOutput_nsMimeMessageSource},
                    {"attach", "raw", nsMimeOutput_nsMimeMessageAttach}};
    for (const auto& h : kHeaders) {
      size_t n = strlen(h.value);
      // The byte after the value must end it: "quotebody" does not match "quote", because
      // header[5] is 'b'. The table order therefore does not matter, and an unknown value falls
      // through to body display.
      if (!strncmp(header, h.value, n) && (header[n] == 0 || header[n] == '&')) {
        mOutputFormat = h.format;
        *aNewType = h.type;
        return NS_OK;
      }
    }
  }
  mOutputFormat = "text/html";
  *aNewType = nsMimeOutput_nsMimeMessageBodyDisplay;
  return NS_OK;
}

// An override goes out as it is. Without one, "raw" is reported as
// application/x-unknown-content-type and other formats under their own name.
nsresult nsMimeStreamConverter::GetContentType(std::string& aOutputContentType) {
  if (!mOverrideFormat.empty())
    aOutputContentType = mOverrideFormat;
  else
    aOutputContentType = mOutputFormat == "raw" ? "application/x-unknown-content-type" : mOutputFormat;
  return NS_OK;
}

// Must succeed before data arrives, because OnDataAvailable needs the stream or, for source
// output, the emitter made here. aURI is stored only after a stream has been created.
nsresult nsMimeStreamConverter::Init(nsIURI* aURI, nsIStreamListener* aOutListener, nsIChannel* aChannel) {
  if (!aURI) return NS_ERROR_NULL_POINTER;
  mOutListener = aOutListener;
  nsAutoCString spec;
  const bool haveSpec = NS_SUCCEEDED(aURI->GetSpec(spec));
  if (!haveSpec) spec.Truncate();
  if (!mAlreadyKnowOutputType) {
    DetermineOutputFormat(spec.get(), &mOutputType);
    mAlreadyKnowOutputType = true;
  }
  // Settles mOutputFormat again from the type, because a type given through SetMimeOutputType
  // never went through the URL parse. The format then decides both the content type and the
  // emitter.
  switch (mOutputType) {
    case nsMimeOutput_nsMimeMessageSplitDisplay:
      mWrapperOutput = true;
      mOutputFormat = "text/html";
      break;
    case nsMimeOutput_nsMimeMessageHeaderDisplay:
      mOutputFormat = "text/xml";
      break;
    case nsMimeOutput_nsMimeMessageRaw:
    case nsMimeOutput_nsMimeMessageDecrypt:
    case nsMimeOutput_nsMimeMessageAttach:
      mOutputFormat = "raw";
      break;
    case nsMimeOutput_nsMimeMessageDraftOrTemplate:
    case nsMimeOutput_nsMimeMessageEditorTemplate:
      mOutputFormat = "message/draft";
      break;
    case nsMimeOutput_nsMimeMessageSource:
      mOutputFormat = "text/plain";
      // The override makes the content type and the emitter lookup use "raw" while mOutputFormat
      // stays text/plain.
      mOverrideFormat = "raw";
      break;
    // Keeps the format already in mOutputFormat, which the default case would reset to text/html.
    case 8:
      break;
    default:
      mOutputFormat = "text/html";
      break;
  }
  std::string contentType;
  GetContentType(contentType);
  if (aChannel) aChannel->SetContentType(nsDependentCString(contentType.c_str()));

  // Drafts return before an emitter or pipe is made, so OnStopRequest has no emitter to complete
  // for them.
  if (mOutputType == nsMimeOutput_nsMimeMessageDraftOrTemplate ||
      mOutputType == nsMimeOutput_nsMimeMessageEditorTemplate) {
    mBridgeStream = mime_bridge_create_stream(nullptr, this, haveSpec ? spec.get() : nullptr, mOutputType, 0, aChannel);
    if (!mBridgeStream) return NS_ERROR_OUT_OF_MEMORY;
    mURI = aURI;
    return NS_OK;
  }
  std::string contractID = std::string(NS_MIME_EMITTER_CONTRACTID_PREFIX) +
                           (!mOverrideFormat.empty() ? mOverrideFormat : mOutputFormat);
  nsCOMPtr<nsICategoryManager> catman = do_GetService(NS_CATEGORYMANAGER_CONTRACTID);
  // A category entry under the computed contract ID can name a different emitter; a missing or
  // empty entry leaves the computed one. The entry string is freed here in either case.
  if (catman) {
    char* entry = nullptr;
    if (NS_SUCCEEDED(catman->GetCategoryEntry(NS_MIME_EMITTER_CATEGORY, contractID.c_str(), &entry)) && entry &&
        *entry)
      contractID = entry;
    NS_Free(entry);
  }
  mEmitter = do_CreateInstance(contractID.c_str());
  if (!mEmitter) return NS_ERROR_OUT_OF_MEMORY;

  // Without its pipe the emitter can write nothing: the message would show
  // empty while the conversion reported success.
  nsCOMPtr<nsIPipe> pipe = do_CreateInstance(NS_PIPE_CONTRACTID);
  if (!pipe) return NS_ERROR_OUT_OF_MEMORY;
  // Both ends are non-blocking, and at most 8 segments of 4096 bytes, 32768 in all, can wait
  // unread.
  nsresult pipeRv = pipe->Init(true, true, 4096, 8);
  if (NS_FAILED(pipeRv)) return pipeRv;
  {
    nsCOMPtr<nsIAsyncInputStream> in;
    nsCOMPtr<nsIAsyncOutputStream> out;
    pipe->GetInputStream(getter_AddRefs(in));
    pipe->GetOutputStream(getter_AddRefs(out));
    mInputStream = in;
    mOutStream = out;
    mEmitter->Initialize(aURI, aChannel, mOutputType);
    mEmitter->SetPipe(mInputStream, mOutStream);
    mEmitter->SetOutputListener(aOutListener);
  }
  // A pref that cannot be read counts as enabled: if both reads fail the value is 2 | 4 | 8 = 14.
  // Without the pref service it stays 2.
  uint32_t whattodo = 2;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  if (prefs) {
    PRBool enabled = true;
    if (NS_FAILED(prefs->GetBoolPref("mail.display_glyph", &enabled)) || enabled) whattodo |= 4;
    enabled = true;
    if (NS_FAILED(prefs->GetBoolPref("mail.display_struct", &enabled)) || enabled) whattodo |= 8;
  }
  // Source output gets no bridge stream; OnDataAvailable writes its bytes straight to the emitter.
  if (mOutputType == nsMimeOutput_nsMimeMessageSource) return NS_OK;
  mBridgeStream = mime_bridge_create_display_stream(mEmitter, this, haveSpec ? spec.get() : nullptr, mOutputType, whattodo, aChannel);
  if (!mBridgeStream) return NS_ERROR_OUT_OF_MEMORY;
  mURI = aURI;
  // The charset settings come from the URI object, not from the spec, so they can be applied only
  // now that the stream and its options exist.
  ApplyStreamURI(aURI, spec);
  if (mMimeStreamConverterListener) ApplyHeadersListener();
  return NS_OK;
}

// Only the asynchronous path is supported.
NS_IMETHODIMP nsMimeStreamConverter::Convert(nsIInputStream*, const char*, const char*, nsISupports*,
                                             nsIInputStream**) {
  return NS_ERROR_NOT_IMPLEMENTED;
}

NS_IMETHODIMP nsMimeStreamConverter::AsyncConvertData(const char* aFromType, const char* aToType,
                                                      nsIStreamListener* aListener, nsISupports* aCtxt) {
  // Quoting passes its quote object here; that comes with composition.
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aCtxt);
  // Both types are stored before Init runs, because DetermineOutputFormat tests mToType.
  mFromType = aFromType ? aFromType : "";
  mToType = aToType ? aToType : "";
  if (!channel) return NS_ERROR_NO_INTERFACE;
  nsCOMPtr<nsIURI> uri;
  channel->GetURI(getter_AddRefs(uri));
  // A channel that yields no URI leaves uri null, which Init rejects.
  return Init(uri, aListener, channel);
}

NS_IMETHODIMP nsMimeStreamConverter::OnStartRequest(nsIRequest* aRequest, nsISupports* aCtxt) {
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (channel) {
    std::string contentType;
    GetContentType(contentType);
    channel->SetContentType(nsDependentCString(contentType.c_str()));
  }
  if (!mOutListener) return NS_OK;
  if (mOutputType == nsMimeOutput_nsMimeMessageRaw) {
    // Held back until there is output: a raw part that turns out empty
    // or missing never starts the download.
    mPendingRequest = aRequest;
    mPendingContext = aCtxt;
    return NS_OK;
  }
  return mOutListener->OnStartRequest(aRequest, aCtxt);
}

// Taking both references out with forget makes later calls do nothing, so the listener sees a
// single start even though OnStopRequest calls this again.
nsresult nsMimeStreamConverter::FirstCall() {
  if (mPendingRequest && mOutListener) {
    nsCOMPtr<nsIRequest> request = mPendingRequest.forget();
    nsCOMPtr<nsISupports> ctxt = mPendingContext.forget();
    return mOutListener->OnStartRequest(request, ctxt);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMimeStreamConverter::OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aIStream,
                                                     uint32_t, uint32_t aLength) {
  // The wrapper page needs only the URL, so the arriving bytes are not read.
  if (mWrapperOutput) {
    if (!mURI || !mEmitter) return NS_ERROR_FAILURE;
    nsAutoCString spec;
    nsresult rv = mURI->GetSpec(spec);
    if (NS_FAILED(rv)) return rv;
    // The URL goes into attributes: escaped.
    char* esc = MsgEscapeHTML(spec.get());
    std::string url = esc ? esc : "";
    NS_Free(esc);
    // For a URL u the two frames load u?header=only and u?header=none, which DetermineOutputFormat
    // maps to header XML and body HTML.
    std::string page = "<HTML><FRAMESET ROWS=\"30%,70%\"><FRAME NAME=messageHeader SRC=\"" + url +
                       "?header=only\"><FRAME NAME=messageBody SRC=\"" + url + "?header=none\"></FRAMESET></HTML>";
    uint32_t written = 0;
    mEmitter->Write(page.data(), static_cast<uint32_t>(page.size()), &written);
    return NS_ERROR_FAILURE;  // stops the channel after the page
  }
  std::unique_ptr<char[]> bytes(new (std::nothrow) char[aLength ? aLength : 1]);
  if (!bytes) return NS_ERROR_OUT_OF_MEMORY;
  char* buf = bytes.get();
  uint32_t readLen = 0;
  aIStream->Read(buf, aLength, &readLen);
  // A count larger than the buffer is treated as no data, which keeps the loops below inside buf.
  if (readLen > aLength) readLen = 0;
  // Binary parts kept whole for saving, decrypting, stripping and the
  // draft rebuild's files; the display drops NUL bytes. Most messages hold
  // none: look for the first.
  uint32_t n = readLen;
  if (mOutputType != nsMimeOutput_nsMimeMessageRaw && mOutputType != nsMimeOutput_nsMimeMessageDecrypt &&
      mOutputType != nsMimeOutput_nsMimeMessageAttach && !MimeIsDraftStream(mBridgeStream)) {
    // Compacts in place, which works because n never passes i. For the bytes a, NUL, b, NUL, c: n
    // starts at 1, b moves to index 1, c to index 2, and n ends at 3.
    if (const char* nul = static_cast<const char*>(memchr(buf, 0, readLen))) {
      n = static_cast<uint32_t>(nul - buf);
      for (uint32_t i = n + 1; i < readLen; ++i)
        if (buf[i]) buf[n++] = buf[i];
    }
  }
  if (mOutputType == nsMimeOutput_nsMimeMessageSource) {
    if (!mEmitter) return NS_ERROR_FAILURE;
    uint32_t written = 0;
    return mEmitter->Write(buf, n, &written);
  }
  if (!mBridgeStream) return NS_ERROR_FAILURE;
  int status = mBridgeStream->put_block(mBridgeStream, buf, static_cast<int32_t>(n));
  // A negative status from the stream becomes a failure, which ends the transfer.
  return status < 0 ? NS_ERROR_FAILURE : NS_OK;
}

// The order matters. Headers are delivered while the stream's copy still exists, the stream ends
// before the emitter because ending it may still write output, the pipe's write end is closed so
// that its reader sees the end, and only then is the listener told.
NS_IMETHODIMP nsMimeStreamConverter::OnStopRequest(nsIRequest* aRequest, nsISupports* aCtxt, nsresult aStatus) {
  if (mBridgeStream) {
    MimeDisplayStreamData* msd = static_cast<MimeDisplayStreamData*>(mBridgeStream->data_object);
    if (mMimeStreamConverterListener && !MimeIsDraftStream(mBridgeStream)) {
      nsCOMPtr<nsIMimeHeaders> headers = do_CreateInstance(NS_IMIMEHEADERS_CONTRACTID);
      // Without a saved root block the listener still gets the headers object, only unfilled.
      if (headers && msd && msd->headers)
        headers->Initialize(msd->headers->all_headers, msd->headers->all_headers_fp);
      mMimeStreamConverterListener->OnHeaders(headers);
      // The listener is told once; a later conversion needs a new one set.
      mMimeStreamConverterListener = nullptr;
    }
    // A draft read only in part opens no window.
    if (MimeIsDraftStream(mBridgeStream) && NS_FAILED(aStatus))
      mBridgeStream->abort(mBridgeStream, -1);
    else
      mBridgeStream->complete(mBridgeStream);
  }
  // Output that could not be delivered fails the conversion.
  nsresult status = aStatus;
  if (mEmitter) {
    // A failure here replaces aStatus, even one that was already a failure. The listener learns it
    // through status, while this method itself returns NS_OK.
    nsresult rv = mEmitter->Complete();
    if (NS_FAILED(rv)) status = rv;
  }
  if (mOutStream) mOutStream->Close();
  Close();
  // A raw part that produced nothing still starts and stops the request.
  FirstCall();
  if (mOutListener) mOutListener->OnStopRequest(aRequest, aCtxt, status);
  mAlreadyKnowOutputType = false;
  mEmitter = nullptr;
  mOutListener = nullptr;
  return NS_OK;
}

// Can be called repeatedly, because the pointer is cleared once the stream is destroyed. The
// destructor relies on this after OnStopRequest has already closed.
nsresult nsMimeStreamConverter::Close() {
  if (mBridgeStream) {
    mime_bridge_destroy_stream(mBridgeStream);
    mBridgeStream = nullptr;
  }
  return NS_OK;
}
