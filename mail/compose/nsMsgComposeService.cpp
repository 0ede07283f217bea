/*
 * Turns requests to write mail into compose parameters and then into a compose window, or into a
 * message sent with no window at all. Requests come from callers with a message URI, from mailto
 * URLs, from the command line and from filters that forward or answer a message. Window requests
 * that carry parameters meet in OpenWindow, which reuses a cached window when one fits; filter
 * requests meet in SendAtOnce, where a listener sends once the body is ready. The service also
 * keeps the table from window to session. The end of the code registers one shared service, the
 * session class and the mailto handler.
 */
#include "nsMsgComposeService.h"
#include <strings.h>
#include <functional>
#include "mozISanitizingHTMLSerializer.h"
#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIChannel.h"
#include "nsICategoryManager.h"
#include "nsIDOMWindow.h"
#include "nsIEditor.h"
#include "nsIInputStream.h"
#include "nsIMailtoUrl.h"
#include "nsIMsgAccount.h"
#include "nsIMsgComposeAttachment.h"
#include "nsIMsgAccountManager.h"
#include "nsIMsgComposeFields.h"
#include "nsIMsgComposeParams.h"
#include "nsIMsgDBHdr.h"
#include "nsIMsgDatabase.h"
#include "nsIMsgFolder.h"
#include "nsIMsgIdentity.h"
#include "nsIMsgIncomingServer.h"
#include "nsIMsgMessageService.h"
#include "nsIParser.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStreamListener.h"
#include "nsISupportsPrimitives.h"
#include "nsIURI.h"
#include "nsIWindowWatcher.h"
#include "nsLog.h"
#include "nsMemory.h"
#include "nsModule.h"
#include "nsMsgCompUtils.h"
#include "nsMsgCompose.h"
#include "nsMsgComposeReply.h"
#include "nsMsgI18N.h"
#include "nsMsgUtils.h"
#include "nsMsgComposeStrings.h"
#include "nsMsgDraftLoad.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(ServiceLog, "msgcompose")

namespace {

using composestr::Take;
using composestr::U16;
using composestr::U8;

const char kWindowFeatures[] = "all,chrome,dialog=no,status,toolbar";
// Bytes of a message a template reply reads; no template or answered
// message is near it, and the stream stops there.
const size_t kMaxTemplateBytes = 16u << 20;

// Can return null when the preference service is not available. Each caller tests for that and
// goes on with its own default.
nsCOMPtr<nsIPrefBranch> Prefs() {
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  return prefs;
}

// Text for an HTML composition: escaped, so that a plain body never
// becomes markup.
std::string EscapeHTML(const std::string& aText) {
  char* escaped = MsgEscapeHTML(aText.c_str());
  return Take(escaped);
}

// Runs the HTML through the parser with the sanitizer as its content sink, so the result is
// rebuilt from what the sanitizer lets through. aOut is written only on success; on failure the
// caller must choose its own fallback, as ParamsForMailto does by escaping.
nsresult Sanitize(const std::string& aHTML, std::string& aOut) {
  nsresult rv;
  nsCOMPtr<mozISanitizingHTMLSerializer> sanitizer = do_CreateInstance(MOZ_SANITIZINGHTMLSERIALIZER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  // Stays empty when the preference cannot be read.
  nsString allowed;
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  char* tags = nullptr;
  if (prefs && NS_SUCCEEDED(prefs->GetCharPref("mailnews.display.html_sanitizer.allowed_tags", &tags)))
    allowed = U16(Take(tags));
  // The sanitizer is given the address of this string and fills it during Parse, so it must stay
  // in scope until the parse is over.
  nsString out;
  rv = sanitizer->Initialize(&out, 0, allowed);
  if (NS_FAILED(rv)) return rv;
  static const nsCID kParserCID = NS_PARSER_CID;
  nsCOMPtr<nsIParser> parser = do_CreateInstance(kParserCID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIContentSink> sink = do_QueryInterface(sanitizer);
  parser->SetContentSink(sink);
  rv = parser->Parse(U16(aHTML), nullptr, nsCString("text/html"), PR_TRUE, eDTDMode_autodetect);
  if (NS_FAILED(rv)) return rv;
  aOut = U8(out);
  return NS_OK;
}

// Collects a message's bytes (bounded) and calls back once at the end.
class nsMessageCollector final : public nsIStreamListener {
 public:
  NS_DECL_ISUPPORTS
  explicit nsMessageCollector(std::function<void(nsresult, const std::string&)> aDone) : mDone(std::move(aDone)) {}
  NS_IMETHOD OnStartRequest(nsIRequest*, nsISupports*) override { return NS_OK; }
  NS_IMETHOD OnDataAvailable(nsIRequest*, nsISupports*, nsIInputStream* aStream, uint32_t,
                             uint32_t aCount) override {
    char buf[8192];
    // Reads in pieces of at most 8192 bytes: an aCount of 20000 is taken as 8192, 8192 and 3616. A
    // read of zero bytes ends the loop early without an error.
    while (aCount > 0) {
      uint32_t got = 0;
      nsresult rv = aStream->Read(buf, aCount < sizeof buf ? aCount : uint32_t(sizeof buf), &got);
      if (NS_FAILED(rv)) return rv;
      if (got == 0) break;
      // Tested before the append, so mBytes never grows past 16777216 bytes; a message of exactly
      // that size still passes. The error returned here makes the request fail, and OnStopRequest
      // then hands that status on.
      if (mBytes.size() + got > kMaxTemplateBytes) return NS_ERROR_FILE_TOO_BIG;
      mBytes.append(buf, got);
      aCount -= got;
    }
    return NS_OK;
  }
  NS_IMETHOD OnStopRequest(nsIRequest*, nsISupports*, nsresult aStatus) override {
    if (mDone) {
      // The callback is moved out before it runs, so it cannot run twice, and whatever it captured
      // is let go when this call ends. It gets mBytes by reference: a callback that needs the text
      // later has to copy it.
      auto done = std::move(mDone);
      mDone = nullptr;
      done(aStatus, mBytes);
    }
    return NS_OK;
  }

 private:
  ~nsMessageCollector() = default;
  std::function<void(nsresult, const std::string&)> mDone;
  std::string mBytes;
};
NS_IMPL_ISUPPORTS(nsMessageCollector, nsIStreamListener, nsIRequestObserver)

nsresult StreamRaw(const std::string& aURI, std::function<void(nsresult, const std::string&)> aDone) {
  nsCOMPtr<nsIMsgMessageService> service;
  nsresult rv = GetMessageServiceFromURI(nsCString(aURI.c_str()), getter_AddRefs(service));
  if (NS_FAILED(rv)) return rv;
  if (!service) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIStreamListener> collector = new nsMessageCollector(std::move(aDone));
  return service->StreamMessage(aURI.c_str(), collector, nullptr, nullptr, PR_FALSE, nullptr, nullptr);
}

// A session that sends as soon as its body is built, for the filters.
class nsSendAtOnce final : public nsIMsgComposeStateListener {
 public:
  NS_DECL_ISUPPORTS
  nsSendAtOnce(nsIMsgCompose* aCompose, nsIMsgIdentity* aIdentity, const std::string& aAccountKey)
      : mCompose(aCompose), mIdentity(aIdentity), mAccountKey(aAccountKey) {}
  NS_IMETHOD NotifyComposeFieldsReady() override { return NS_OK; }
  NS_IMETHOD NotifyComposeBodyReady() override {
    // mSent makes the send happen once even if the body is announced again; a null mCompose means
    // that Finish has already run.
    if (!mCompose || mSent) return NS_OK;
    mSent = true;
    nsresult rv = mCompose->SendMsg(nsMsgDeliverMode::kDeliverNow, mIdentity,
                                    mAccountKey.empty() ? nullptr : mAccountKey.c_str(), nullptr, nullptr);
    // A send that could not start may bring no ComposeProcessDone, so the session is released
    // here.
    if (NS_FAILED(rv)) Finish();
    return NS_OK;
  }
  NS_IMETHOD ComposeProcessDone(nsresult aResult) override {
    PR_LOG(ServiceLog(), PR_LOG_DEBUG, ("(%p) filter send done: 0x%08x", this, unsigned(aResult)));
    Finish();
    return NS_OK;
  }
  NS_IMETHOD SaveInFolderDone(const char*) override { return NS_OK; }

 private:
  ~nsSendAtOnce() = default;
  void Finish() {
    if (!mCompose) return;
    // The local reference keeps the session alive while the listener is removed, and clearing the
    // member first turns a second call into a no-op. Nothing touches this object after the
    // unregister call, which may drop a reference to it.
    nsCOMPtr<nsIMsgCompose> compose = std::move(mCompose);
    mCompose = nullptr;
    compose->UnregisterStateListener(this);
  }
  nsCOMPtr<nsIMsgCompose> mCompose;
  nsCOMPtr<nsIMsgIdentity> mIdentity;
  std::string mAccountKey;
  bool mSent = false;
};
NS_IMPL_ISUPPORTS(nsSendAtOnce, nsIMsgComposeStateListener)

}  // namespace

NS_IMPL_ISUPPORTS(nsMsgComposeService, nsIMsgComposeService, nsICommandLineHandler, nsISupportsWeakReference)

NS_IMETHODIMP nsMsgComposeService::GetDefaultIdentity(nsIMsgIdentity** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccount> account;
  rv = am->GetDefaultAccount(getter_AddRefs(account));
  // A call that succeeds but finds no account is turned into a failure, so a successful return is
  // not given for a missing account.
  if (NS_FAILED(rv) || !account) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  return account->GetDefaultIdentity(aResult);
}

// Looks first for the identity of the account that owns aServer, then for the overall default. The
// returned pointer is not owned by the caller: it is valid only as long as aHolder keeps its
// reference. Null means that neither lookup found an identity.
nsIMsgIdentity* nsMsgComposeService::DefaultIdentityFor(nsIMsgIncomingServer* aServer,
                                                        nsCOMPtr<nsIMsgIdentity>& aHolder) {
  nsCOMPtr<nsIMsgAccountManager> am = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID);
  nsCOMPtr<nsIMsgAccount> account;
  // Errors from these two lookups are not returned; they leave aHolder empty, which leads to the
  // default identity below.
  if (am && aServer) am->FindAccountForServer(aServer, getter_AddRefs(account));
  if (account) account->GetDefaultIdentity(getter_AddRefs(aHolder));
  if (!aHolder) GetDefaultIdentity(getter_AddRefs(aHolder));
  return aHolder;
}

// An explicit HTML or plain text format wins at once. Otherwise the given identity, or else the
// default one, decides, and the preference is asked only when there is no identity.
NS_IMETHODIMP nsMsgComposeService::DetermineComposeHTML(nsIMsgIdentity* aIdentity, int32_t aFormat,
                                                        PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (aFormat == nsIMsgCompFormat::HTML) {
    *aResult = PR_TRUE;
    return NS_OK;
  }
  if (aFormat == nsIMsgCompFormat::PlainText) {
    *aResult = PR_FALSE;
    return NS_OK;
  }
  nsCOMPtr<nsIMsgIdentity> identity = aIdentity;
  if (!identity) GetDefaultIdentity(getter_AddRefs(identity));
  if (identity) {
    // Preset to HTML, so this is the answer if the identity does not supply a value. For
    // OppositeOfDefault it is flipped: an identity set to HTML gives plain text.
    PRBool html = PR_TRUE;
    identity->GetComposeHtml(&html);
    *aResult = aFormat == nsIMsgCompFormat::OppositeOfDefault ? !html : html;
    return NS_OK;
  }
  PRBool html = PR_TRUE;
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (prefs) prefs->GetBoolPref("mail.html_compose", &html);
  *aResult = html;
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeService::OpenComposeWindow(const char* aWindowURL, const char* aOriginalMsgURI,
                                                     int32_t aType, int32_t aFormat, nsIMsgIdentity* aIdentity,
                                                     nsIMsgWindow*) {
  nsCOMPtr<nsIMsgIdentity> identity = aIdentity;
  if (!identity) GetDefaultIdentity(getter_AddRefs(identity));
  // Drafts and templates reopen through the MIME draft rebuild, which
  // opens the window once the message is read.
  if (aType == nsMsgCompType::kDraft || aType == nsMsgCompType::kTemplate ||
      aType == nsMsgCompType::kReplyWithTemplate || aType == nsMsgCompType::kForwardInline) {
    std::string first = aOriginalMsgURI ? aOriginalMsgURI : "";
    // Only the first URI of a comma-separated list is loaded: "one,two" becomes "one". Without a
    // comma, find returns npos and the whole string is kept.
    first = first.substr(0, first.find(','));
    bool draftOutput = aType == nsMsgCompType::kDraft || aType == nsMsgCompType::kForwardInline;
    return MsgLoadDraftOrTemplate(first, draftOutput ? 6 : 7, identity, aType == nsMsgCompType::kForwardInline);
  }
  nsresult rv;
  nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  params->SetType(aType);
  params->SetFormat(aFormat);
  params->SetIdentity(identity);
  std::string uri = aOriginalMsgURI ? aOriginalMsgURI : "";
  if (aType == nsMsgCompType::kNewsPost && !uri.empty()) {
    // A news post has no original message; its URI names the place to post to. Splitting at the
    // last slash turns "server/some.group" into the newsgroup "some.group" and the post URL
    // "server". Without a slash both fields stay unset.
    size_t slash = uri.rfind('/');
    if (slash != std::string::npos) {
      nsCString group;
      MsgUnescapeString(nsCString(uri.substr(slash + 1).c_str()), 0, group);
      fields->SetNewsgroups(U16(group.get()));
      fields->SetNewsPostUrl(uri.substr(0, slash).c_str());
    }
  } else if (!uri.empty()) {
    params->SetOriginalMsgURI(uri.c_str());
    if (uri.find("type=application/x-message-display") != std::string::npos) {
      nsCOMPtr<nsIMsgDBHdr> hdr;
      // The header is an extra: if the lookup fails, the window still opens with the URI alone.
      if (NS_SUCCEEDED(GetMsgDBHdrFromURI(uri.c_str(), getter_AddRefs(hdr))) && hdr) params->SetOrigMsgHdr(hdr);
    }
  }
  params->SetComposeFields(fields);
  return OpenWindow(aWindowURL, params);
}

// The common last step for window requests that carry parameters. It makes sure they have an
// identity, tries the cached windows and only then asks the window watcher for a new one.
nsresult nsMsgComposeService::OpenWindow(const char* aWindowURL, nsIMsgComposeParams* aParams) {
  nsCOMPtr<nsIMsgIdentity> identity;
  aParams->GetIdentity(getter_AddRefs(identity));
  if (!identity) {
    GetDefaultIdentity(getter_AddRefs(identity));
    // Written back into the parameters, so that the window which receives them works with the same
    // identity that is used below to choose the editor mode.
    aParams->SetIdentity(identity);
  }
  std::string url = aWindowURL && *aWindowURL ? aWindowURL : NS_MSGCOMPOSE_WINDOW_URL;
  // Only the standard compose window can come from the cache; a request for another URL gets a new
  // window.
  if (strcasecmp(url.c_str(), NS_MSGCOMPOSE_WINDOW_URL) == 0) {
    PRInt32 format = 0;
    aParams->GetFormat(&format);
    PRBool html = PR_FALSE;
    DetermineComposeHTML(identity, format, &html);
    for (auto& slot : mCache) {
      // The editor mode must match, as an HTML window is not handed out for plain text or the
      // other way round. A listener is required too, because it is what restarts the window.
      if (slot.window && slot.listener && slot.html == bool(html)) {
        // The slot is emptied before OnReopen runs, so the window cannot be handed out twice, and
        // the local copy keeps the listener alive during the call. The method returns straight
        // away because OnReopen may lead to changes in mCache, which would upset the loop.
        CachedWindow reused = std::move(slot);
        slot = CachedWindow();
        return reused.listener->OnReopen(aParams);
      }
    }
  }
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !watcher) return NS_ERROR_FAILURE;
  // A window argument has to be an XPCOM object, so the parameters travel inside an interface
  // pointer wrapper.
  nsCOMPtr<nsISupportsInterfacePointer> arguments = NS_NewSupportsInterfacePointer(aParams);
  nsCOMPtr<nsIDOMWindow> window;
  return watcher->OpenWindow(nullptr, url.c_str(), "_blank", kWindowFeatures, arguments, getter_AddRefs(window));
}

NS_IMETHODIMP nsMsgComposeService::OpenComposeWindowWithURI(const char* aWindowURL, nsIURI* aURI) {
  nsCOMPtr<nsIMsgComposeParams> params;
  nsresult rv = ParamsForMailto(aURI, false, getter_AddRefs(params));
  if (NS_FAILED(rv)) return rv;
  return OpenComposeWindowWithParams(aWindowURL, params);
}

NS_IMETHODIMP nsMsgComposeService::OpenComposeWindowWithParams(const char* aWindowURL,
                                                               nsIMsgComposeParams* aParams) {
  NS_ENSURE_ARG_POINTER(aParams);
  return OpenWindow(aWindowURL, aParams);
}

// Creates and initialises a session, with a window or, for SendAtOnce, without one. On success the
// caller owns the reference placed in aResult; on failure aResult is not written.
NS_IMETHODIMP nsMsgComposeService::InitCompose(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams,
                                               nsIMsgCompose** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  nsRefPtr<nsMsgCompose> compose = new nsMsgCompose();
  nsresult rv = compose->Initialize(aWindow, aParams);
  if (NS_FAILED(rv)) {
    // A session that could not be made holds no window.
    if (aWindow) UnregisterComposeWindow(aWindow);
    return rv;
  }
  *aResult = compose.forget().take();
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeService::TimeStamp(const char*, PRBool) { return NS_OK; }

NS_IMETHODIMP nsMsgComposeService::GetLogComposePerformance(PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  // The answer stays false when the preference service or the preference itself is missing.
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (prefs) prefs->GetBoolPref("mailnews.logComposePerformance", aResult);
  return NS_OK;
}

// Offers a closed compose window for later reuse. An empty slot is taken first; failing that, a
// window of the other editor mode is closed to make room. NS_ERROR_NOT_AVAILABLE tells the caller
// that the window was not kept.
NS_IMETHODIMP nsMsgComposeService::CacheWindow(nsIDOMWindow* aWindow, PRBool aComposeHTML,
                                               nsIMsgComposeRecyclingListener* aListener) {
  NS_ENSURE_ARG_POINTER(aWindow);
  PRInt32 slots = 1;
  nsCOMPtr<nsIPrefBranch> prefs = Prefs();
  if (prefs) prefs->GetIntPref("mail.compose.max_recycled_windows", &slots);
  // A negative number is treated as no cache; cast to size_t it would ask for a huge vector.
  if (slots < 0) slots = 0;
  if (mCache.size() != size_t(slots)) mCache.resize(size_t(slots));
  // Index of the first slot of each sort, with -1 for none found.
  int empty = -1, same = -1, other = -1;
  for (size_t i = 0; i < mCache.size(); ++i) {
    if (!mCache[i].window) {
      if (empty < 0) empty = int(i);
    } else if (mCache[i].html == bool(aComposeHTML)) {
      if (same < 0) same = int(i);
    } else if (other < 0) {
      other = int(i);
    }
  }
  if (empty < 0) {
    // With one slot holding an HTML window, a second HTML window is refused, while a plain text
    // one replaces it. The test on other covers a cache of zero slots, where all three indexes are
    // still -1 and there is nothing to replace.
    if (same >= 0 || other < 0) return NS_ERROR_NOT_AVAILABLE;
    mCache[size_t(other)].window->Close();
    empty = other;
  }
  mCache[size_t(empty)] = {aWindow, aListener, bool(aComposeHTML)};
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeService::IsCachedWindow(nsIDOMWindow* aWindow, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  for (auto& slot : mCache)
    if (slot.window == aWindow) *aResult = PR_TRUE;
  return NS_OK;
}

// Treats the URL as coming from the application itself, so an attachment named in it is accepted.
NS_IMETHODIMP nsMsgComposeService::GetParamsForMailto(nsIURI* aURI, nsIMsgComposeParams** aResult) {
  return ParamsForMailto(aURI, false, aResult);
}

// Builds compose parameters from a mailto URL. aFromContent marks a link followed in displayed
// content, for which attachments and the news host are ignored. On success the caller owns the
// reference in aResult.
nsresult nsMsgComposeService::ParamsForMailto(nsIURI* aURI, bool aFromContent, nsIMsgComposeParams** aResult) {
  NS_ENSURE_ARG_POINTER(aURI);
  NS_ENSURE_ARG_POINTER(aResult);
  nsCOMPtr<nsIMailtoUrl> mailto = do_QueryInterface(aURI);
  if (!mailto) {
    // A URI of another kind: parsed again as a mailto URL.
    nsCString spec;
    aURI->GetSpec(spec);
    nsCOMPtr<nsIURI> url = do_CreateInstance(NS_MAILTOURL_CONTRACTID);
    if (!url || NS_FAILED(url->SetSpec(spec))) return NS_ERROR_FAILURE;
    mailto = do_QueryInterface(url);
    if (!mailto) return NS_ERROR_FAILURE;
  }
  char *to = nullptr, *cc = nullptr, *bcc = nullptr, *subject = nullptr, *body = nullptr, *html = nullptr,
       *refs = nullptr, *groups = nullptr;
  PRInt32 format = 0;
  nsresult rv = mailto->GetMessageContents(&to, &cc, &bcc, &subject, &body, &html, &refs, &groups, &format);
  if (NS_FAILED(rv)) return rv;
  std::string toS = Take(to), ccS = Take(cc), bccS = Take(bcc), subjectS = Take(subject), bodyS = Take(body),
              htmlS = Take(html), refsS = Take(refs), groupsS = Take(groups);
  char* priority = nullptr;
  mailto->GetPriorityPart(&priority);
  std::string priorityS = Take(priority);
  char* host = nullptr;
  mailto->GetNewsHostPart(&host);
  std::string hostS = Take(host);
  nsCString spec;
  aURI->GetSpec(spec);
  // Only a command line or a caller of ours may name a file to attach.
  std::string attachment;
  // The out parameters of GetMessageContents include no attachment, so it is read from the query
  // text of the URL itself.
  if (!aFromContent) {
    std::string s = spec.get();
    size_t q = s.find('?');
    if (q != std::string::npos) {
      std::string query = s.substr(q + 1);
      size_t start = 0;
      // Splits the query at each ampersand: "subject=Hi&attachment=notes" gives two pairs, and the
      // second sets attachment to "notes". The name is matched without regard to case, and if it
      // occurs several times the last one wins.
      while (start < query.size()) {
        size_t amp = query.find('&', start);
        std::string pair = query.substr(start, amp == std::string::npos ? std::string::npos : amp - start);
        if (strncasecmp(pair.c_str(), "attachment=", 11) == 0) {
          nsCString value;
          // Unescaped only after the split, so an escaped ampersand inside the value does not end
          // it.
          MsgUnescapeString(nsCString(pair.substr(11).c_str()), 0, value);
          attachment = value.get();
        }
        if (amp == std::string::npos) break;
        start = amp + 1;
      }
    }
  } else {
    hostS.clear();
  }

  PRBool composeHTML = PR_TRUE;
  // No identity is known for a mailto URL at this point, so the default identity or the preference
  // chooses the mode.
  DetermineComposeHTML(nullptr, nsIMsgCompFormat::Default, &composeHTML);
  if (format == 2) composeHTML = PR_FALSE;  // forced plain text
  nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  params->SetType(nsMsgCompType::kMailToUrl);
  params->SetFormat(composeHTML ? nsIMsgCompFormat::HTML : nsIMsgCompFormat::PlainText);
  fields->SetTo(U16(toS));
  fields->SetCc(U16(ccS));
  fields->SetBcc(U16(bccS));
  fields->SetSubject(U16(subjectS));
  fields->SetReferences(refsS.c_str());
  fields->SetNewsgroups(U16(groupsS));
  if (!hostS.empty()) fields->SetNewsPostUrl(hostS.c_str());
  if (!priorityS.empty()) fields->SetPriority(priorityS.c_str());
  std::string bodyText;
  if (composeHTML) {
    // An HTML body comes from outside and enters an HTML editor, so it must pass the sanitizer. If
    // that fails, the source is escaped instead: the reader sees the tags as text, and none of
    // them takes effect.
    if (!htmlS.empty()) {
      rv = Sanitize(htmlS, bodyText);
      if (NS_FAILED(rv)) bodyText = EscapeHTML(htmlS);
    } else {
      bodyText = EscapeHTML(bodyS);
    }
  } else {
    // In plain text nothing is rendered, so neither part is escaped. The HTML source is used as it
    // stands only when there is no plain body.
    bodyText = bodyS.empty() ? htmlS : bodyS;
  }
  fields->SetBody(U16(bodyText));
  if (!attachment.empty()) {
    nsCOMPtr<nsIMsgComposeAttachment> a = do_CreateInstance(NS_MSGCOMPOSEATTACHMENT_CONTRACTID, &rv);
    if (NS_SUCCEEDED(rv)) {
      a->SetUrl(attachment.c_str());
      fields->AddAttachment(a);
    }
  }
  params->SetComposeFields(fields);
  // Hands the reference over to the caller without another AddRef.
  params.forget(aResult);
  return NS_OK;
}

// Sends without user interaction: a session with no window gets an editor of its own, and the
// listener sends when the body is ready. Success means that the session was started, not that the
// message was delivered.
nsresult nsMsgComposeService::SendAtOnce(nsIMsgComposeParams* aParams, nsIMsgIdentity* aIdentity,
                                         const char* aAccountKey) {
  nsCOMPtr<nsIMsgCompose> compose;
  nsresult rv = InitCompose(nullptr, aParams, getter_AddRefs(compose));
  if (NS_FAILED(rv)) return rv;
  nsRefPtr<nsSendAtOnce> sender = new nsSendAtOnce(compose, aIdentity, aAccountKey ? aAccountKey : "");
  // Registered before InitEditor, because the body can be announced while that call is still
  // running; a listener added afterwards could miss it and nothing would be sent.
  compose->RegisterStateListener(sender);
  // No window: the session's body comes from its fields and the quote.
  nsCOMPtr<nsIComposeEditor> editor = do_CreateInstance(NS_HTMLEDITOR_CONTRACTID);
  if (!editor) return NS_ERROR_FAILURE;
  return compose->InitEditor(editor, nullptr);
}

// Forwards the message as an attachment under the identity of the account it belongs to, or the
// default identity. It needs the header's folder, since the folder supplies the message URI that
// the session attaches.
NS_IMETHODIMP nsMsgComposeService::ForwardMessage(const nsAString& aForwardTo, nsIMsgDBHdr* aHdr,
                                                  nsIMsgWindow*, nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aHdr);
  nsCOMPtr<nsIMsgIdentity> holder;
  nsIMsgIdentity* identity = DefaultIdentityFor(aServer, holder);
  if (!identity) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgFolder> folder;
  aHdr->GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  nsCString uri;
  nsresult rv = folder->GetUriForMsg(aHdr, uri);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  fields->SetTo(aForwardTo);
  params->SetType(nsMsgCompType::kForwardAsAttachment);
  params->SetFormat(nsIMsgCompFormat::Default);
  params->SetIdentity(identity);
  params->SetOriginalMsgURI(uri.get());
  params->SetComposeFields(fields);
  return SendAtOnce(params, identity, nullptr);
}

// Answers a message with the text of a stored template. The template and identity are looked up at
// once, then the answered message and the template are read one after the other through nested
// callbacks. NS_OK means only that the first read was started: whether a reply goes out is decided
// later.
NS_IMETHODIMP nsMsgComposeService::ReplyWithTemplate(nsIMsgDBHdr* aHdr, const char* aTemplateURI,
                                                     nsIMsgWindow* aMsgWindow, nsIMsgIncomingServer* aServer) {
  NS_ENSURE_ARG_POINTER(aHdr);
  NS_ENSURE_ARG_POINTER(aTemplateURI);
  std::string templateURI = aTemplateURI;
  size_t idAt = templateURI.find("?messageId=");
  // The template URI is the folder URI followed by the message ID and, optionally, a subject.
  // Without the ID there is nothing to look up.
  if (idAt == std::string::npos) return NS_ERROR_FAILURE;
  std::string folderURI = templateURI.substr(0, idAt);
  size_t subjectAt = templateURI.find("&subject=", idAt);
  // The 11 is the length of "?messageId=". In "F?messageId=abc&subject=Hi" idAt is 1 and subjectAt
  // is 15, so 15 - 1 - 11 = 3 characters are taken: "abc". The subject part is only used as an end
  // mark.
  std::string messageId = templateURI.substr(idAt + 11, subjectAt == std::string::npos ? std::string::npos
                                                                                         : subjectAt - idAt - 11);
  nsCString unescapedId;
  MsgUnescapeString(nsCString(messageId.c_str()), 0, unescapedId);
  nsCOMPtr<nsIMsgFolder> templates;
  nsresult rv = GetExistingFolder(nsCString(folderURI.c_str()), getter_AddRefs(templates));
  if (NS_FAILED(rv) || !templates) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDatabase> db;
  rv = templates->GetMsgDatabase(aMsgWindow, getter_AddRefs(db));
  if (NS_FAILED(rv) || !db) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgDBHdr> templateHdr;
  std::string id = unescapedId.get();
  // The database is asked for the ID without its angle brackets. For "x1" inside brackets the size
  // is 4, and substr(1, 2) leaves "x1"; an ID of one or two characters that starts with a bracket
  // becomes empty.
  if (!id.empty() && id.front() == '<') id = id.substr(1, id.size() > 2 ? id.size() - 2 : 0);
  db->GetMsgHdrForMessageID(id.c_str(), getter_AddRefs(templateHdr));
  if (!templateHdr) return NS_ERROR_FAILURE;
  nsCString templateMsgURI;
  rv = templates->GetUriForMsg(templateHdr, templateMsgURI);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgFolder> folder;
  aHdr->GetFolder(getter_AddRefs(folder));
  if (!folder) return NS_ERROR_FAILURE;
  nsCString repliedURI;
  rv = folder->GetUriForMsg(aHdr, repliedURI);
  if (NS_FAILED(rv)) return rv;

  nsCOMPtr<nsIMsgIdentity> holder;
  // An owning reference of its own, because the callbacks below copy it and may run after this
  // method and its holder are gone.
  nsCOMPtr<nsIMsgIdentity> identity = DefaultIdentityFor(aServer, holder);
  if (!identity) return NS_ERROR_FAILURE;
  // The raw argument would not keep the header alive until the reads are done; this reference,
  // copied into the callbacks, does.
  nsCOMPtr<nsIMsgDBHdr> replied = aHdr;
  nsString templateSubject;
  templateHdr->GetDecodedSubject(templateSubject);
  // Keeps the service alive until the last callback has used it.
  nsRefPtr<nsMsgComposeService> self = this;
  std::string templateMsg = templateMsgURI.get();
  // First the answered message: automatic, list and own mail gets no
  // automatic answer (RFC 3834); then the template's body.
  return StreamRaw(repliedURI.get(), [=](nsresult aStatus, const std::string& aReplied) {
    // This runs after the caller has its result, so a failed read can only end the reply quietly.
    if (NS_FAILED(aStatus)) return;
    std::vector<std::string> self_;
    nsCString email;
    identity->GetEmail(email);
    // Stays an empty list when the identity has no address; the check for own mail then has
    // nothing to compare with.
    if (!email.IsEmpty()) self_.push_back(email.get());
    if (!TemplateReplyAllowed(aReplied, self_)) {
      PR_LOG(ServiceLog(), PR_LOG_DEBUG, ("no template reply to automatic, list or own mail"));
      return;
    }
    // Taken out now because aReplied belongs to the collector and is valid only during this
    // callback, while the inner one runs later with its own copy of original.
    nsReplyOriginal original = ReplyOriginalFromMessage(aReplied);
    StreamRaw(templateMsg, [=](nsresult aTemplateStatus, const std::string& aTemplate) {
      if (NS_FAILED(aTemplateStatus)) return;
      // Drops the template's headers and keeps its body. The offset must not be larger than the
      // text, or substr would throw.
      std::string body = aTemplate.substr(TemplateBodyOffset(aTemplate));
      nsresult rv2;
      nsCOMPtr<nsIMsgComposeParams> params = do_CreateInstance(NS_MSGCOMPOSEPARAMS_CONTRACTID, &rv2);
      nsCOMPtr<nsIMsgComposeFields> fields = do_CreateInstance(NS_MSGCOMPFIELDS_CONTRACTID, &rv2);
      if (!params || !fields) return;
      char* replyTo = nullptr;
      // A reply address stored with the message comes first; the sender from the message's own
      // headers is used only when that is empty.
      replied->GetStringProperty("replyTo", &replyTo);
      std::string to = Take(replyTo);
      if (to.empty()) to = DecodeAddressList(original.from);
      fields->SetTo(U16(to));
      std::string subject = U8(templateSubject);
      nsString repliedSubject;
      replied->GetDecodedSubject(repliedSubject);
      // A template subject "Away" and a message "Lunch" give "Away (was: Lunch)"; a message
      // without a subject leaves just "Away".
      if (!repliedSubject.empty()) subject += " (was: " + U8(repliedSubject) + ")";
      fields->SetSubject(U16(subject));
      nsString text;
      // If the converter fails, the plain UTF-8 copy is used, so the reply does not lose its text.
      if (NS_FAILED(ConvertToUnicode("UTF-8", nsCString(body), text))) CopyUTF8toUTF16(nsCString(body), text);
      fields->SetBody(text);
      // Marks the reply as automatic, so that other automatic responders can leave it unanswered.
      // The text is a complete header line and needs its line ending.
      fields->SetOtherRandomHeaders(nsString(u"Auto-Submitted: auto-replied\r\n"));
      // Composed as a new message, because the body is already complete and the answered message
      // is not to be quoted.
      params->SetType(nsMsgCompType::kNew);
      params->SetFormat(nsIMsgCompFormat::PlainText);
      params->SetIdentity(identity);
      params->SetComposeFields(fields);
      self->SendAtOnce(params, identity, nullptr);
    });
  });
}

NS_IMETHODIMP nsMsgComposeService::RegisterComposeWindow(nsIDOMWindow* aWindow, nsIMsgCompose* aCompose) {
  NS_ENSURE_ARG_POINTER(aWindow);
  NS_ENSURE_ARG_POINTER(aCompose);
  // Removes an earlier entry first, so a window has at most one session in the table.
  UnregisterComposeWindow(aWindow);
  // The table holds the session weakly: being listed here does not keep a finished session alive.
  mWindows.emplace_back(aWindow, do_GetWeakReference(aCompose));
  return NS_OK;
}

// A window that is not in the table counts as success, which lets RegisterComposeWindow and
// InitCompose call this without checking first.
NS_IMETHODIMP nsMsgComposeService::UnregisterComposeWindow(nsIDOMWindow* aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  for (size_t i = 0; i < mWindows.size(); ++i)
    if (mWindows[i].first == aWindow) {
      mWindows.erase(mWindows.begin() + std::ptrdiff_t(i));
      return NS_OK;
    }
  return NS_OK;
}

NS_IMETHODIMP nsMsgComposeService::GetMsgComposeForWindow(nsIDOMWindow* aWindow, nsIMsgCompose** aResult) {
  NS_ENSURE_ARG_POINTER(aWindow);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  for (auto& [window, weak] : mWindows)
    if (window == aWindow) {
      // Gives null when the session has already been destroyed. The window is then still listed,
      // but the caller gets a failure and not a null pointer with NS_OK.
      nsCOMPtr<nsIMsgCompose> compose = do_QueryReferent(weak);
      compose.forget(aResult);
      return *aResult ? NS_OK : NS_ERROR_FAILURE;
    }
  return NS_ERROR_FAILURE;
}

// ---- the command line ----

NS_IMETHODIMP nsMsgComposeService::GetHelpInfo(nsACString& aHelp) {
  aHelp = nsCString("  -compose             Compose a mail or news message.\n");
  return NS_OK;
}

// Looks for the compose flag and, if it is absent, for the url flag. It gathers the request text
// after the flag, removes what it used from the command line and opens a compose window with that
// text as its argument. Without either flag it leaves the command line as it was.
NS_IMETHODIMP nsMsgComposeService::Handle(nsICommandLine* aCommandLine) {
  NS_ENSURE_ARG_POINTER(aCommandLine);
  PRInt32 at = -1;
  aCommandLine->FindFlag(nsString(u"compose"), PR_FALSE, &at);
  bool urlFlag = false;
  if (at < 0) {
    aCommandLine->FindFlag(nsString(u"url"), PR_FALSE, &at);
    urlFlag = at >= 0;
  }
  if (at < 0) return NS_OK;
  PRInt32 length = 0;
  aCommandLine->GetLength(&length);
  std::string request;
  PRInt32 last = at;
  // The flag may be the last argument; the request then stays empty and the window opens blank.
  if (at + 1 < length) {
    nsString arg;
    aCommandLine->GetArgument(at + 1, arg);
    std::string a = U8(arg);
    // Only an argument that starts in one of these ways, in upper or lower case, is taken as the
    // request. Anything else stays on the command line for other handlers.
    static const char* const kStarts[] = {"mailto:", "to=", "cc=", "subject=", "body=", "attachment="};
    bool take = false;
    for (const char* s : kStarts) take = take || strncasecmp(a.c_str(), s, strlen(s)) == 0;
    if (take) {
      request = a;
      last = at + 1;
      for (PRInt32 i = at + 2; i < length; ++i) {
        nsString next;
        aCommandLine->GetArgument(i, next);
        // Arguments split by the shell are joined again with spaces up to the next one that starts
        // with a dash. "subject=Hi", "there", "-P" gives "subject=Hi there", and "-P" is left
        // alone.
        if (!next.empty() && next[0] == '-') break;
        request += " " + U8(next);
        last = i;
      }
    }
  }
  // A url flag for some other kind of URL belongs to another handler.
  if (urlFlag && request.empty()) return NS_OK;
  // The range includes both ends: at is the flag and last the final argument used. With no request
  // they are equal and only the flag goes.
  aCommandLine->RemoveArguments(at, last);
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  if (NS_FAILED(rv) || !watcher) return NS_ERROR_FAILURE;
  nsCOMPtr<nsISupportsString> arg = NS_NewSupportsString(U16(request));
  nsCOMPtr<nsIDOMWindow> window;
  rv = watcher->OpenWindow(nullptr, NS_MSGCOMPOSE_WINDOW_URL, "_blank", "chrome,dialog=no,all", arg,
                           getter_AddRefs(window));
  // Tells the application not to open its default window as well. It is set even when opening the
  // compose window failed; the error goes back in the return value.
  aCommandLine->SetPreventDefault(PR_TRUE);
  return rv;
}

// ---- the mailto content handler ----

NS_IMPL_ISUPPORTS(nsMailtoContentHandler, nsIContentHandler)

NS_IMETHODIMP nsMailtoContentHandler::HandleContent(const char* aContentType, nsIInterfaceRequestor*,
                                                    nsIRequest* aRequest) {
  NS_ENSURE_ARG_POINTER(aRequest);
  // The answer for other content types lets the caller look for another handler.
  if (!aContentType || strcasecmp(aContentType, "application/x-mailto") != 0) return NS_ERROR_WONT_HANDLE_CONTENT;
  nsCOMPtr<nsIChannel> channel = do_QueryInterface(aRequest);
  if (!channel) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIURI> uri;
  channel->GetURI(getter_AddRefs(uri));
  if (!uri) return NS_ERROR_FAILURE;
  nsCOMPtr<nsIMsgComposeService> service = do_GetService(NS_MSGCOMPOSESERVICE_CONTRACTID);
  if (!service) return NS_ERROR_FAILURE;
  // ParamsForMailto is not called through the interface, so the concrete class is needed. The cast
  // holds only while this contract ID is served by nsMsgComposeService, as the table below
  // registers it.
  auto* own = static_cast<nsMsgComposeService*>(service.get());
  nsCOMPtr<nsIMsgComposeParams> params;
  // A link from content never attaches a file or picks a news server.
  nsresult rv = own->ParamsForMailto(uri, true, getter_AddRefs(params));
  if (NS_FAILED(rv)) return rv;
  return service->OpenComposeWindowWithParams(nullptr, params);
}

// ---- module ----

NS_GENERIC_FACTORY_CONSTRUCTOR(nsMsgCompose)
NS_GENERIC_FACTORY_CONSTRUCTOR(nsMailtoContentHandler)

namespace {

nsresult ServiceConstructor(nsISupports* aOuter, REFNSIID aIID, void** aResult) {
  // The service cannot be made part of another object.
  if (aOuter) return NS_ERROR_NO_AGGREGATION;
  // One service: the content handler reaches it again by contract ID.
  static nsMsgComposeService* sService = [] {
    // Created on the first request and then shared. The extra reference taken here is never given
    // back, so callers releasing theirs cannot destroy the service along with its window cache and
    // session table.
    auto* s = new nsMsgComposeService();
    NS_ADDREF(s);
    return s;
  }();
  // Adds the caller's own reference, or fails if the interface is not supported.
  return sService->QueryInterface(aIID, aResult);
}

// Lists the service as a command line handler, so that Handle gets called at startup. The entry is
// not persistent and has to be added on each run; it replaces an entry of the same name.
nsresult RegisterCommandLine(nsIComponentManager*, const nsModuleComponentInfo*) {
  nsresult rv;
  nsCOMPtr<nsICategoryManager> categories = do_GetService(NS_CATEGORYMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return categories->AddCategoryEntry(NS_COMMANDLINE_HANDLER_CATEGORY, "m-compose", NS_MSGCOMPOSESERVICE_CONTRACTID,
                                      PR_FALSE, PR_TRUE, nullptr);
}

// The session class has a generic constructor, so each request makes a new object, while the
// service goes through ServiceConstructor and is shared. Only the service has a registration step,
// which adds the command line entry.
const nsModuleComponentInfo kSessionComponents[] = {
    {"Msg Compose", NS_MSGCOMPOSE_CID, NS_MSGCOMPOSE_CONTRACTID, nsMsgComposeConstructor, nullptr, nullptr},
    {"Msg Compose Service", NS_MSGCOMPOSESERVICE_CID, NS_MSGCOMPOSESERVICE_CONTRACTID, ServiceConstructor,
     RegisterCommandLine, nullptr},
    {"Mailto Content Handler",
     {0x4e5a9d32, 0x6b31, 0x4c7f, {0x8e, 0x02, 0x1d, 0x93, 0xa4, 0x5c, 0x77, 0x10}},
     NS_MAILTOCONTENTHANDLER_CONTRACTID,
     nsMailtoContentHandlerConstructor,
     nullptr,
     nullptr},
};

const nsModuleInfo kSessionModule = {"mail-compose-session", kSessionComponents, NS_MODULE_COUNT(kSessionComponents),
                                     nullptr};

}  // namespace

// Has to run before the contract IDs in the table can be used to create these classes.
nsresult NS_RegisterComposeSessionModule() { return NS_RegisterStaticModule(kSessionModule); }
