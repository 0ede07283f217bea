// The compose service, the "application/x-mailto" content handler and the
// "m-compose" command-line handler. Main thread.
#pragma once
#include <map>
#include <string>
#include <vector>
#include "nsCOMPtr.h"
#include "nsICommandLine.h"
#include "nsIMsgCompose.h"
#include "nsIMsgComposeService.h"
#include "nsIObserver.h"
#include "nsIURILoader.h"
#include "nsIWeakReference.h"

struct PRLogModuleInfo;
// The "msgcompose" log module, which the performance log writes to.
PRLogModuleInfo* MsgComposeLogModule();

class nsMsgComposeService final : public nsIMsgComposeService,
                                  public nsICommandLineHandler,
                                  public nsIObserver,
                                  public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS
  // Watches quitting, profile changes and the cache size, and merges the
  // shipped HTML domains into the user's list.
  nsresult Init();
  NS_IMETHOD Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar* aData) override;
  // Appends to "mailnews.html_domains" each shipped HTML domain the user
  // has in neither list, once per raise of the shipped version.
  nsresult MigrateDomainLists();
  // The message pane's selection as HTML to quote in a reply, when the
  // user asks for selections to be quoted and this one qualifies; empty
  // otherwise.
  nsresult SelectionToQuote(nsIMsgWindow* aMsgWindow, std::string& aHTML);
  NS_IMETHOD OpenComposeWindow(const char* aWindowURL, const char* aOriginalMsgURI, int32_t aType, int32_t aFormat,
                               nsIMsgIdentity* aIdentity, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD OpenComposeWindowWithURI(const char* aWindowURL, nsIURI* aURI) override;
  NS_IMETHOD OpenComposeWindowWithParams(const char* aWindowURL, nsIMsgComposeParams* aParams) override;
  NS_IMETHOD InitCompose(nsIDOMWindow* aWindow, nsIMsgComposeParams* aParams, nsIMsgCompose** aResult) override;
  NS_IMETHOD GetDefaultIdentity(nsIMsgIdentity** aResult) override;
  NS_IMETHOD TimeStamp(const char* aLabel, PRBool aResetTime) override;
  NS_IMETHOD GetLogComposePerformance(PRBool* aResult) override;
  NS_IMETHOD DetermineComposeHTML(nsIMsgIdentity* aIdentity, int32_t aFormat, PRBool* aResult) override;
  NS_IMETHOD CacheWindow(nsIDOMWindow* aWindow, PRBool aComposeHTML,
                         nsIMsgComposeRecyclingListener* aListener) override;
  NS_IMETHOD IsCachedWindow(nsIDOMWindow* aWindow, PRBool* aResult) override;
  NS_IMETHOD GetParamsForMailto(nsIURI* aURI, nsIMsgComposeParams** aResult) override;
  NS_IMETHOD ForwardMessage(const nsAString& aForwardTo, nsIMsgDBHdr* aHdr, nsIMsgWindow* aMsgWindow,
                            nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD ReplyWithTemplate(nsIMsgDBHdr* aHdr, const char* aTemplateURI, nsIMsgWindow* aMsgWindow,
                               nsIMsgIncomingServer* aServer) override;
  NS_IMETHOD RegisterComposeWindow(nsIDOMWindow* aWindow, nsIMsgCompose* aCompose) override;
  NS_IMETHOD UnregisterComposeWindow(nsIDOMWindow* aWindow) override;
  NS_IMETHOD GetMsgComposeForWindow(nsIDOMWindow* aWindow, nsIMsgCompose** aResult) override;

  NS_IMETHOD Handle(nsICommandLine* aCommandLine) override;
  NS_IMETHOD GetHelpInfo(nsACString& aHelp) override;

  // GetParamsForMailto for a link the user followed: its "attachment" and
  // news host are not taken, so a page cannot make us attach a local file.
  nsresult ParamsForMailto(nsIURI* aURI, bool aFromContent, nsIMsgComposeParams** aResult);

 private:
  ~nsMsgComposeService() override = default;
  void CloseCachedWindows(size_t aKeep);
  nsresult OpenWindow(const char* aWindowURL, nsIMsgComposeParams* aParams);
  nsresult SendAtOnce(nsIMsgComposeParams* aParams, nsIMsgIdentity* aIdentity, const char* aAccountKey);
  nsIMsgIdentity* DefaultIdentityFor(nsIMsgIncomingServer* aServer, nsCOMPtr<nsIMsgIdentity>& aHolder);

  struct CachedWindow {
    nsCOMPtr<nsIDOMWindow> window;
    nsCOMPtr<nsIMsgComposeRecyclingListener> listener;
    bool html = false;
  };
  std::vector<CachedWindow> mCache;
  size_t mMaxRecycled = 1;
  bool mLogPerformance = false;
  double mStartTime = 0, mPreviousTime = 0;  // seconds of the monotonic clock
  // Window -> session, held weakly.
  std::vector<std::pair<nsIDOMWindow*, nsCOMPtr<nsIWeakReference>>> mWindows;
};

class nsMailtoContentHandler final : public nsIContentHandler {
 public:
  NS_DECL_ISUPPORTS
  NS_IMETHOD HandleContent(const char* aContentType, nsIInterfaceRequestor* aWindowContext,
                           nsIRequest* aRequest) override;

 private:
  ~nsMailtoContentHandler() = default;
};
