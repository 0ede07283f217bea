/*
 * Sorts URL schemes into those handled inside the application and those left to an external
 * handler, and records URLs instead of launching anything. One shared instance serves callers; it
 * is created on first use and lives until ReleaseSingleton and the last outside holder let go.
 * LoadUrl appends to its log, which TakeLoadLog empties.
 */
#include "nsHeadlessExternalProtocolService.h"

#include <strings.h>
#include "nsLog.h"

TW_LAZY_LOG_MODULE(ExternalLog, "ExternalProtocol")

nsHeadlessExternalProtocolService* nsHeadlessExternalProtocolService::sInstance = nullptr;

NS_IMPL_ISUPPORTS(nsHeadlessExternalProtocolService, nsIExternalProtocolService)

already_AddRefed<nsHeadlessExternalProtocolService> nsHeadlessExternalProtocolService::GetSingleton() {
  if (!sInstance) {
    sInstance = new nsHeadlessExternalProtocolService();
    sInstance->AddRef();  // released by ReleaseSingleton at shutdown
  }
  // This second reference is the caller's, separate from the one kept for sInstance.
  sInstance->AddRef();
  return already_AddRefed<nsHeadlessExternalProtocolService>(sInstance);
}

void nsHeadlessExternalProtocolService::ReleaseSingleton() {
  nsHeadlessExternalProtocolService* service = sInstance;
  if (!service) return;
  // Cleared before the Release, so Get() no longer returns an object that may be going away. A
  // later GetSingleton would create a new one.
  sInstance = nullptr;
  // Drops the recorded URIs now, even if someone else still holds the service.
  service->mLoadLog.clear();
  service->Release();
}

// Handled inside the application. Web schemes are not: a message's
// remote content and admin pages go to the browser.
static const char* const kExposedSchemes[] = {
    "mailbox", "mailbox-message", "imap", "imap-message", "news", "snews", "nntp", "news-message",
    "pop", "pop3", "smtp", "smtps", "mailto", "cid", "addbook", "ldap", "ldaps"};
static const char* const kExternalSchemes[] = {"http", "https", "ftp"};

// Compares whole names without regard to case: "HTTP" matches "http", but "http:" does not, so
// callers pass the scheme without its colon.
static bool InList(const char* aScheme, const char* const* aList, size_t aCount) {
  for (size_t i = 0; i < aCount; ++i)
    if (strcasecmp(aScheme, aList[i]) == 0) return true;
  return false;
}

// Answers from the fixed list; the desktop's real handlers are not consulted.
NS_IMETHODIMP nsHeadlessExternalProtocolService::ExternalProtocolHandlerExists(const char* aProtocolScheme,
                                                                               PRBool* aHandlerExists) {
  NS_ENSURE_ARG_POINTER(aProtocolScheme);
  NS_ENSURE_ARG_POINTER(aHandlerExists);
  *aHandlerExists = InList(aProtocolScheme, kExternalSchemes, sizeof(kExternalSchemes) / sizeof(*kExternalSchemes));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessExternalProtocolService::IsExposedProtocol(const char* aProtocolScheme, PRBool* aResult) {
  NS_ENSURE_ARG_POINTER(aProtocolScheme);
  NS_ENSURE_ARG_POINTER(aResult);
  *aResult = InList(aProtocolScheme, kExposedSchemes, sizeof(kExposedSchemes) / sizeof(*kExposedSchemes));
  return NS_OK;
}

NS_IMETHODIMP nsHeadlessExternalProtocolService::LoadUrl(nsIURI* aURL) {
  NS_ENSURE_ARG_POINTER(aURL);
  // The scheme only: a URL may carry a user name and password.
  nsCString scheme;
  aURL->GetScheme(scheme);
  PR_LOG(ExternalLog(), PR_LOG_DEBUG, ("LoadUrl (%s:)", EscapeForLog(scheme).get()));
  // The log holds a reference to the URI, keeping it alive until the log is taken or cleared.
  mLoadLog.push_back(aURL);
  return NS_OK;
}

std::vector<nsCOMPtr<nsIURI>> nsHeadlessExternalProtocolService::TakeLoadLog() {
  std::vector<nsCOMPtr<nsIURI>> log;
  // Swapping leaves the member empty, so each recorded URL is handed out once.
  log.swap(mLoadLog);
  return log;
}
