/*
 * Wraps a standard URL object and adds the state a mail or news operation needs: listeners,
 * window, progress feedback, load group, cache entries and a few flags. Most URL calls go straight
 * to the inner object, while parsing, comparing, cloning, resolving and file names get their own
 * handling. A run goes through SetUrlState, which drives the progress display and tells the
 * listeners about the start and then once about the stop. Window, feedback and load group are held
 * weakly and looked up again when asked for, so they can be gone at any time.
 */
#include "nsMsgMailNewsUrl.h"

#include "nsIMsgAccountManager.h"
#include "nsIMsgIncomingServer.h"

#include <algorithm>

#include "nsComponentManagerUtils.h"
#include "nsIDocShell.h"
#include "nsIIOService.h"
#include "nsIInterfaceRequestor.h"
#include "nsIChannel.h"  // the load group the network part implements
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsIUrlListener.h"
#include "nsLog.h"
#include "nsMsgOpaqueInterface.h"
#include "nsMsgSaveAsListener.h"
#include "nsServiceManagerUtils.h"

TW_LAZY_LOG_MODULE(MailNewsUrlLog, "MsgUrl")


nsMsgMailNewsUrl::nsMsgMailNewsUrl() {
  // If creation fails m_baseURL stays null, which is why the methods that use it test it and
  // return NS_ERROR_NOT_INITIALIZED.
  m_baseURL = do_CreateInstance(NS_STANDARDURL_CONTRACTID);
}

nsMsgMailNewsUrl::~nsMsgMailNewsUrl() = default;

// nsISupports is answered through nsIMsgMailNewsUrl, because COM identity needs the same pointer
// on each request for it.
NS_IMPL_ADDREF(nsMsgMailNewsUrl)
NS_IMPL_RELEASE(nsMsgMailNewsUrl)
NS_INTERFACE_MAP_BEGIN(nsMsgMailNewsUrl)
  NS_INTERFACE_MAP_ENTRY(nsIMsgMailNewsUrl)
  NS_INTERFACE_MAP_ENTRY(nsIURL)
  NS_INTERFACE_MAP_ENTRY(nsIURI)
  NS_INTERFACE_MAP_ENTRY_AMBIGUOUS(nsISupports, nsIMsgMailNewsUrl)
NS_INTERFACE_MAP_END

#define FORWARD_TO_BASE(_call)                          \
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;      \
  return m_baseURL->_call;

// nsIURI and nsIURL: the inner standard URL, with the exceptions below.
NS_IMETHODIMP nsMsgMailNewsUrl::GetSpec(nsACString& a) { FORWARD_TO_BASE(GetSpec(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetPrePath(nsACString& a) { FORWARD_TO_BASE(GetPrePath(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetScheme(nsACString& a) { FORWARD_TO_BASE(GetScheme(a)) }
// The forwarded setters change only the inner URL. They do not touch mAttachmentFileName, which
// SetSpec takes from the full text.
NS_IMETHODIMP nsMsgMailNewsUrl::SetScheme(const nsACString& a) { FORWARD_TO_BASE(SetScheme(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetUserPass(nsACString& a) { FORWARD_TO_BASE(GetUserPass(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetUserPass(const nsACString& a) { FORWARD_TO_BASE(SetUserPass(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetUsername(nsACString& a) { FORWARD_TO_BASE(GetUsername(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetUsername(const nsACString& a) { FORWARD_TO_BASE(SetUsername(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetPassword(nsACString& a) { FORWARD_TO_BASE(GetPassword(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetPassword(const nsACString& a) { FORWARD_TO_BASE(SetPassword(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetHostPort(nsACString& a) { FORWARD_TO_BASE(GetHostPort(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetHostPort(const nsACString& a) { FORWARD_TO_BASE(SetHostPort(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetHost(nsACString& a) { FORWARD_TO_BASE(GetHost(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetHost(const nsACString& a) { FORWARD_TO_BASE(SetHost(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetPort(int32_t* a) { FORWARD_TO_BASE(GetPort(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetPort(int32_t a) { FORWARD_TO_BASE(SetPort(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetPath(nsACString& a) { FORWARD_TO_BASE(GetPath(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetPath(const nsACString& a) { FORWARD_TO_BASE(SetPath(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SchemeIs(const char* s, PRBool* r) { FORWARD_TO_BASE(SchemeIs(s, r)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetAsciiSpec(nsACString& a) { FORWARD_TO_BASE(GetAsciiSpec(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetAsciiHost(nsACString& a) { FORWARD_TO_BASE(GetAsciiHost(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetOriginCharset(nsACString& a) { FORWARD_TO_BASE(GetOriginCharset(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetFilePath(nsACString& a) { FORWARD_TO_BASE(GetFilePath(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetFilePath(const nsACString& a) { FORWARD_TO_BASE(SetFilePath(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetParam(nsACString& a) { FORWARD_TO_BASE(GetParam(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetParam(const nsACString& a) { FORWARD_TO_BASE(SetParam(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetQuery(nsACString& a) { FORWARD_TO_BASE(GetQuery(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetQuery(const nsACString& a) { FORWARD_TO_BASE(SetQuery(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetRef(nsACString& a) { FORWARD_TO_BASE(GetRef(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetRef(const nsACString& a) { FORWARD_TO_BASE(SetRef(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetDirectory(nsACString& a) { FORWARD_TO_BASE(GetDirectory(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetDirectory(const nsACString& a) { FORWARD_TO_BASE(SetDirectory(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetFileName(const nsACString& a) { FORWARD_TO_BASE(SetFileName(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetFileBaseName(nsACString& a) { FORWARD_TO_BASE(GetFileBaseName(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetFileBaseName(const nsACString& a) { FORWARD_TO_BASE(SetFileBaseName(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::SetFileExtension(const nsACString& a) { FORWARD_TO_BASE(SetFileExtension(a)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetCommonBaseSpec(nsIURI* u, nsACString& r) { FORWARD_TO_BASE(GetCommonBaseSpec(u, r)) }
NS_IMETHODIMP nsMsgMailNewsUrl::GetRelativeSpec(nsIURI* u, nsACString& r) { FORWARD_TO_BASE(GetRelativeSpec(u, r)) }

#undef FORWARD_TO_BASE

// Finds aKey in aText from aFrom on, ignoring ASCII case in the text only, so aKey has to be given
// in lower case. The result is the index of the match or npos, also for an empty key.
size_t nsMsgMailNewsUrl::FindKey(std::string_view aText, std::string_view aKey, size_t aFrom) {
  if (aKey.empty() || aKey.size() > aText.size()) return std::string_view::npos;
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
  // A key led by a byte without case ("&filename=") is looked for by it.
  const bool caseless = lower(aKey[0]) == aKey[0] && (aKey[0] < 'a' || aKey[0] > 'z');
  // The bound keeps a whole key's length within the text, so the comparison below cannot read past
  // the end.
  for (size_t i = aFrom; i + aKey.size() <= aText.size(); i++) {
    if (caseless) {
      // Jumps straight to the next possible first byte; the length has to be tested again because
      // the jump may land too near the end.
      i = aText.find(aKey[0], i);
      if (i == std::string_view::npos || i + aKey.size() > aText.size()) return std::string_view::npos;
    } else if (lower(aText[i]) != aKey[0]) {
      continue;
    }
    size_t j = 1;
    while (j < aKey.size() && lower(aText[i + j]) == aKey[j]) j++;
    if (j == aKey.size()) return i;
  }
  return std::string_view::npos;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetSpec(const nsACString& aSpec) {
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;
  std::string_view spec(aSpec);
  static constexpr std::string_view kFileName = "&filename=";
  // The value runs to the next '&' or to the end of the spec: "part=1.2&filename=a.pdf&x=1" gives
  // "a.pdf". It is stored as written, with no unescaping here.
  size_t start = FindKey(spec, kFileName);
  if (start != std::string_view::npos) {
    start += kFileName.size();
    size_t end = spec.find('&', start);
    mAttachmentFileName.assign(spec.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
  }
  return m_baseURL->SetSpec(aSpec);
}

NS_IMETHODIMP nsMsgMailNewsUrl::Equals(nsIURI* aOther, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;
  nsCOMPtr<nsIMsgMailNewsUrl> other = do_QueryInterface(aOther);
  // Another mail URL is unwrapped first, so that the two inner URLs are compared with each other
  // and not an inner URL with a wrapper.
  if (other) {
    nsCOMPtr<nsIURI> otherBase;
    other->GetBaseURI(getter_AddRefs(otherBase));
    return m_baseURL->Equals(otherBase, aResult);
  }
  return m_baseURL->Equals(aOther, aResult);
}

NS_IMETHODIMP nsMsgMailNewsUrl::Clone(nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsCString spec;
  nsresult rv = GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> clone;
  // The copy is made by the IO service from the spec, so the handler for the scheme decides which
  // class it gets. Of the state kept here only the message window is handed on; listeners, flags
  // and cache entries are not.
  rv = io->NewURI(spec, nullptr, nullptr, getter_AddRefs(clone));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgMailNewsUrl> mailUrl = do_QueryInterface(clone);
  if (mailUrl) {
    nsCOMPtr<nsIMsgWindow> window;
    GetMsgWindow(getter_AddRefs(window));
    mailUrl->SetMsgWindow(window);
  }
  clone.forget(aResult);
  return NS_OK;
}

// Handles just two forms: a "#ref" is resolved by the inner URL, and text that has a scheme of its
// own is returned unchanged. Other relative text fails, and aResult is then left empty.
NS_IMETHODIMP nsMsgMailNewsUrl::Resolve(const nsACString& aRelative, nsACString& aResult) {
  aResult.Truncate();
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;
  nsCString relative(aRelative);
  if (!relative.IsEmpty() && relative.First() == '#') return m_baseURL->Resolve(aRelative, aResult);
  nsresult rv;
  nsCOMPtr<nsIIOService> io = do_GetService(NS_IOSERVICE_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCString scheme;
  rv = io->ExtractScheme(relative, scheme);
  if (NS_SUCCEEDED(rv) && !scheme.IsEmpty()) {
    aResult = aRelative;
    return NS_OK;
  }
  return NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetFileName(nsACString& aFileName) {
  // An attachment name from the spec wins over the name in the URL's path, here and in
  // GetFileExtension.
  if (!mAttachmentFileName.IsEmpty()) {
    aFileName = mAttachmentFileName;
    return NS_OK;
  }
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;
  return m_baseURL->GetFileName(aFileName);
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetFileExtension(nsACString& aExtension) {
  if (!mAttachmentFileName.IsEmpty()) {
    aExtension.Truncate();
    int32_t dot = mAttachmentFileName.RFindChar('.');
    // Takes what follows the last dot: in "a.tar.gz" the dot is at 5 of 8 characters, which leaves
    // 2, "gz". A name whose only dot comes first, such as ".profile", has no extension.
    if (dot > 0) aExtension = Substring(mAttachmentFileName, dot + 1, int32_t(mAttachmentFileName.Length()) - dot - 1);
    return NS_OK;
  }
  if (!m_baseURL) return NS_ERROR_NOT_INITIALIZED;
  return m_baseURL->GetFileExtension(aExtension);
}

// nsIMsgMailNewsUrl

NS_IMETHODIMP nsMsgMailNewsUrl::RegisterListener(nsIUrlListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // Made for the first listener: most URLs never get one.
  if (!m_urlListeners && !m_listenersDone) m_urlListeners = do_CreateInstance(NS_URLLISTENERMANAGER_CONTRACTID);
  // Reached when the manager could not be created, or when the URL has already stopped; no new
  // manager is made after that.
  if (!m_urlListeners) return NS_ERROR_NULL_POINTER;
  return m_urlListeners->RegisterListener(aListener);
}

NS_IMETHODIMP nsMsgMailNewsUrl::UnRegisterListener(nsIUrlListener* aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  // With no manager there is nothing to remove. That counts as success before the URL has stopped
  // and as an error afterwards.
  if (!m_urlListeners) return m_listenersDone ? NS_ERROR_NULL_POINTER : NS_OK;
  return m_urlListeners->UnRegisterListener(aListener);
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetBaseURI(nsIURI** aBaseURI) {
  NS_ENSURE_ARG_POINTER(aBaseURI);
  // Hands out the inner URL itself with a reference added, so changes made through it show up in
  // this URL.
  NS_IF_ADDREF(*aBaseURI = m_baseURL);
  return m_baseURL ? NS_OK : NS_ERROR_NOT_INITIALIZED;
}

// Reports the start and end of a run to the progress display and then to the listeners. The result
// is that of the listener call, or NS_OK when there are no listeners.
NS_IMETHODIMP nsMsgMailNewsUrl::SetUrlState(PRBool aRunning, nsresult aStatus) {
  bool running = aRunning != PR_FALSE;
  // Repeating the current state does nothing. An abort is let through even then, so that a URL
  // which is not running can still report its stop.
  if (running == m_runningUrl && aStatus != NS_MSG_ERROR_URL_ABORTED) return NS_OK;
  m_runningUrl = running;

  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  GetStatusFeedback(getter_AddRefs(feedback));
  if (feedback) {
    if (running) {
      feedback->StartMeteors();
    } else {
      feedback->ShowProgress(0);
      feedback->StopMeteors();
    }
  }

  // Set before the listeners are called, so one that registers again during the stop does not
  // bring a new manager into being.
  if (!running) m_listenersDone = true;
  if (!m_urlListeners) {
    PR_LOG(MailNewsUrlLog(), PR_LOG_DEBUG, ("(%p) no listeners in set url state", this));
    return NS_OK;
  }
  if (running) return m_urlListeners->OnStartRunningUrl(this);
  // A URL reports its stop once: drop the manager before calling out so a
  // listener that sets the state again reaches nobody twice.
  nsCOMPtr<nsIUrlListenerManager> listeners = std::move(m_urlListeners);
  m_urlListeners = nullptr;
  // The local reference keeps the manager alive during the call, although the member has already
  // let go of it.
  return listeners->OnStopRunningUrl(this, aStatus);
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetUrlState(PRBool* aRunning) {
  NS_ENSURE_ARG_POINTER(aRunning);
  *aRunning = m_runningUrl;
  return NS_OK;
}

// Builds a separate standard URL for finding the account, with the scheme "pop" changed to "pop3"
// and "news" to "nntp". Working on a copy leaves this URL's own scheme as it was.
nsresult nsMsgMailNewsUrl::ServerLookupURI(const nsACString& aSpec, nsIURI** aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = nullptr;
  nsresult rv;
  nsCOMPtr<nsIURL> copy = do_CreateInstance(NS_STANDARDURL_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = copy->SetSpec(aSpec);
  if (NS_FAILED(rv)) return rv;
  nsCString scheme;
  rv = copy->GetScheme(scheme);
  if (NS_FAILED(rv)) return rv;
  if (scheme.EqualsLiteral("pop"))
    scheme.AssignLiteral("pop3");
  else if (scheme.EqualsLiteral("news"))
    scheme.AssignLiteral("nntp");
  rv = copy->SetScheme(scheme);
  if (NS_FAILED(rv)) return rv;
  copy.forget(aResult);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetServer(nsIMsgIncomingServer** aServer) {
  NS_ENSURE_ARG_POINTER(aServer);
  *aServer = nullptr;
  nsCString spec;
  nsresult rv = GetSpec(spec);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIURI> lookup;
  rv = ServerLookupURI(spec, getter_AddRefs(lookup));
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgAccountManager> accounts = do_GetService(NS_MSGACCOUNTMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIMsgIncomingServer> server;
  rv = accounts->FindServerByURI(lookup, PR_FALSE, getter_AddRefs(server));
  nsCString scheme;
  lookup->GetScheme(scheme);
  // Only the lookup copy loses its user name for the second try, so this URL keeps the one it was
  // given.
  if (!server && scheme.EqualsLiteral("imap")) {
    // An IMAP URL may name a user the account does not (a shared folder).
    lookup->SetUsername(EmptyCString());
    rv = accounts->FindServerByURI(lookup, PR_FALSE, getter_AddRefs(server));
  }
  // The lookup can succeed without finding a server; that is turned into a failure so that NS_OK
  // comes with a server.
  if (!server) return NS_FAILED(rv) ? rv : NS_ERROR_FAILURE;
  server.forget(aServer);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetFolder(nsIMsgFolder**) { return NS_ERROR_NOT_IMPLEMENTED; }
NS_IMETHODIMP nsMsgMailNewsUrl::SetFolder(nsIMsgFolder*) { return NS_ERROR_NOT_IMPLEMENTED; }

NS_IMETHODIMP nsMsgMailNewsUrl::GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) {
  NS_ENSURE_ARG_POINTER(aFeedback);
  *aFeedback = nullptr;
  nsCOMPtr<nsIMsgStatusFeedback> feedback;
  if (m_statusFeedbackWeak) feedback = do_QueryReferent(m_statusFeedbackWeak);
  // Without feedback of its own, or once that object has gone, the URL uses the one its window
  // offers. NS_OK can therefore come with a null result.
  if (!feedback) {
    nsCOMPtr<nsIMsgWindow> window;
    GetMsgWindow(getter_AddRefs(window));
    if (window) window->GetStatusFeedback(getter_AddRefs(feedback));
  }
  feedback.forget(aFeedback);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) {
  m_statusFeedbackWeak = nullptr;
  // A weak reference keeps a long-lived URL from holding the feedback object alive. Passing null
  // just clears it.
  if (aFeedback) m_statusFeedbackWeak = do_GetWeakReference(aFeedback);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetMsgWindow(nsIMsgWindow** aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  *aWindow = nullptr;
  // A window that was never set and one that has since gone both give NS_OK and null, so callers
  // must test the pointer and not the result code.
  if (!m_msgWindowWeak) return NS_OK;
  nsCOMPtr<nsIMsgWindow> window = do_QueryReferent(m_msgWindowWeak);
  window.forget(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetMsgWindow(nsIMsgWindow* aWindow) {
  m_msgWindowWeak = nullptr;
  if (aWindow) m_msgWindowWeak = do_GetWeakReference(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetMimeHeaders(nsIMimeHeaders** aHeaders) {
  NS_ENSURE_ARG_POINTER(aHeaders);
  MsgOpaqueHandOut(mMimeHeaders, aHeaders);
  // Having no headers is an error here, whereas GetSearchSession returns NS_OK in any case.
  return mMimeHeaders ? NS_OK : NS_ERROR_NULL_POINTER;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetMimeHeaders(nsIMimeHeaders* aHeaders) {
  mMimeHeaders = MsgOpaqueAsSupports(aHeaders);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetLoadGroup(nsILoadGroup** aLoadGroup) {
  NS_ENSURE_ARG_POINTER(aLoadGroup);
  *aLoadGroup = nullptr;
  nsCOMPtr<nsILoadGroup> group;
  if (m_loadGroupWeak) group = do_QueryReferent(m_loadGroupWeak);
  // The group comes from the window's root doc shell when none is remembered or the remembered one
  // has gone.
  if (!group) {
    nsCOMPtr<nsIMsgWindow> window;
    GetMsgWindow(getter_AddRefs(window));
    nsCOMPtr<nsIDocShell> docShell;
    if (window) window->GetRootDocShell(getter_AddRefs(docShell));
    if (docShell) {
      docShell->GetInterface(NS_GET_IID(nsILoadGroup), getter_AddRefs(group));
      // Remembered weakly, so later calls can skip the window while the group lives, and the URL
      // does not prolong its life.
      if (group) m_loadGroupWeak = do_GetWeakReference(group);
    }
  }
  group.forget(aLoadGroup);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetSearchSession(nsIMsgSearchSession** aSession) {
  NS_ENSURE_ARG_POINTER(aSession);
  MsgOpaqueHandOut(m_searchSession, aSession);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetSearchSession(nsIMsgSearchSession* aSession) {
  m_searchSession = MsgOpaqueAsSupports(aSession);
  return NS_OK;
}

// Defines a getter and setter pair for a flag. The setter turns any non-zero PRBool into true, so
// the getter does not hand back odd values.
#define BOOL_ATTRIBUTE(_get, _set, _member)                 \
  NS_IMETHODIMP nsMsgMailNewsUrl::_get(PRBool* aValue) {    \
    NS_ENSURE_ARG_POINTER(aValue);                          \
    *aValue = _member;                                      \
    return NS_OK;                                           \
  }                                                         \
  NS_IMETHODIMP nsMsgMailNewsUrl::_set(PRBool aValue) {     \
    _member = aValue != PR_FALSE;                           \
    return NS_OK;                                           \
  }
BOOL_ATTRIBUTE(GetUpdatingFolder, SetUpdatingFolder, m_updatingFolder)
BOOL_ATTRIBUTE(GetAddToMemoryCache, SetAddToMemoryCache, m_addContentToCache)
BOOL_ATTRIBUTE(GetMsgIsInLocalCache, SetMsgIsInLocalCache, m_msgIsInLocalCache)
BOOL_ATTRIBUTE(GetSuppressErrorMsgs, SetSuppressErrorMsgs, m_suppressErrorMsgs)
#undef BOOL_ATTRIBUTE

NS_IMETHODIMP nsMsgMailNewsUrl::GetMemCacheEntry(nsICacheEntryDescriptor** aEntry) {
  NS_ENSURE_ARG_POINTER(aEntry);
  NS_IF_ADDREF(*aEntry = m_memCacheEntry);
  // A missing entry is an error, though *aEntry is still set to null. GetCacheSession below treats
  // a missing session as NS_OK.
  return m_memCacheEntry ? NS_OK : NS_ERROR_NULL_POINTER;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetMemCacheEntry(nsICacheEntryDescriptor* aEntry) {
  m_memCacheEntry = aEntry;
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetCacheSession(nsICacheSession** aSession) {
  NS_ENSURE_ARG_POINTER(aSession);
  NS_IF_ADDREF(*aSession = m_imageCacheSession);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetCacheSession(nsICacheSession* aSession) {
  m_imageCacheSession = aSession;
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::CacheCacheEntry(nsICacheEntryDescriptor* aEntry) {
  // Duplicates are not filtered out: an entry added twice has to be removed twice.
  m_cacheEntries.emplace_back(aEntry);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::RemoveCacheEntry(nsICacheEntryDescriptor* aEntry) {
  auto it = std::find(m_cacheEntries.begin(), m_cacheEntries.end(), aEntry);
  // Drops the first match only; an entry that is not in the list is no error.
  if (it != m_cacheEntries.end()) m_cacheEntries.erase(it);
  return NS_OK;
}

// Answers no for any type asked about; a URL class with a type of its own has to override this.
NS_IMETHODIMP nsMsgMailNewsUrl::IsUrlType(uint32_t, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetSaveAsListener(PRBool aAddDummyEnvelope, nsIFile* aFile,
                                                  nsIStreamListener** aListener) {
  NS_ENSURE_ARG_POINTER(aListener);
  NS_ENSURE_ARG(aFile);
  // Each call makes a new listener, and the reference added here belongs to the caller.
  NS_ADDREF(*aListener = new nsMsgSaveAsListener(aFile, aAddDummyEnvelope != PR_FALSE));
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::GetHeldObject(nsISupports** aObject) {
  NS_ENSURE_ARG_POINTER(aObject);
  // With nothing held the caller gets null and NS_OK.
  NS_IF_ADDREF(*aObject = m_heldObject);
  return NS_OK;
}

NS_IMETHODIMP nsMsgMailNewsUrl::SetHeldObject(nsISupports* aObject) {
  // Replaces whatever was held before; null lets go of it.
  m_heldObject = aObject;
  return NS_OK;
}
