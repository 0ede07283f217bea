/*
 * Shows a new-mail alert window when a folder's biff state changes. Init registers the object as a
 * folder listener; a matching integer property change leads to ShowNewMailAlert, which opens the
 * window and remembers it together with its folder. Observe then receives the alert's own topics
 * and the window watcher's close notices. mAlertShowing links the two halves: while it is set,
 * further alerts are dropped rather than queued.
 */
#include "nsMessengerUnixIntegration.h"

#include "nsComponentManagerUtils.h"
#include "nsIArray.h"
#include "nsIDOMWindow.h"
#include "nsIMsgFolder.h"
#include "nsIMsgMailSession.h"
#include "nsIObserverService.h"
#include "nsIPrefBranch.h"
#include "nsIPrefService.h"
#include "nsIStatusBarBiffManager.h"
#include "nsIStringBundle.h"
#include "nsISupportsPrimitives.h"
#include "nsIWindowWatcher.h"
#include "nsMemory.h"
#include "nsNewMailAlertHooks.h"
#include "nsServiceManagerUtils.h"

#define MESSENGER_BUNDLE "chrome://messenger/locale/messenger.properties"
#define ALERT_FEATURES "chrome,dialog=yes,titlebar=no,popup=yes"

// The static is built on first use and shared by every caller, so a hook set through the returned
// reference is the one ShowNewMailAlert calls.
nsNewMailAlertHooks& NewMailAlertHooks() {
  static nsNewMailAlertHooks hooks;
  return hooks;
}

NS_IMPL_ISUPPORTS(nsMessengerUnixIntegration, nsIFolderListener, nsIObserver, nsISupportsWeakReference)

nsresult nsMessengerUnixIntegration::Init() {
  // The atom is set before the listener is registered, because OnItemIntPropertyChanged compares
  // against it as soon as notifications arrive.
  mBiffStateAtom = do_GetAtom("BiffState");
  nsresult rv;
  nsCOMPtr<nsIMsgMailSession> session = do_GetService(NS_MSGMAILSESSION_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return session->AddFolderListener(this, 0x8);
}

// Builds the text first, then decides whether to show it. A missing bundle or string leaves the
// text empty, and the alert can still open.
void nsMessengerUnixIntegration::ShowNewMailAlert(nsIMsgFolder* aFolder) {
  int32_t count = 0;
  aFolder->GetNumNewMessages(PR_TRUE, &count);
  nsCOMPtr<nsIStringBundleService> bundles = do_GetService(NS_STRINGBUNDLE_CONTRACTID);
  nsCOMPtr<nsIStringBundle> bundle;
  if (bundles) bundles->CreateBundle(MESSENGER_BUNDLE, getter_AddRefs(bundle));
  nsString number;
  number.AppendInt(count);
  // The parameter points into number's buffer, so number must live until the format call returns.
  // A count of 1 uses the singular string; 0 or 3 uses the plural one with "0" or "3" filled in.
  const PRUnichar* params[] = {number.get()};
  PRUnichar* text = nullptr;
  if (bundle)
    bundle->FormatStringFromName(count == 1 ? u"biffNotification_message" : u"biffNotification_messages", params, 1,
                                 &text);
  nsString alertText;
  if (text) {
    alertText.Assign(text);
    // The formatted string is allocated for the caller, so it is copied and then freed here.
    NS_Free(text);
  }
  if (mAlertShowing) return;
  nsCOMPtr<nsIPrefBranch> prefs = do_GetService(NS_PREFSERVICE_CONTRACTID);
  PRBool show = PR_TRUE;
  // A missing preference service or an unreadable preference counts as "show"; just an explicit
  // false turns the alert off.
  if (!prefs || NS_FAILED(prefs->GetBoolPref("mail.biff.show_alert", &show))) show = PR_TRUE;
  mAlertShowing = false;
  if (!show) return;
  nsresult rv;
  nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID, &rv);
  nsCOMPtr<nsIMutableArray> args = do_CreateInstance(NS_ARRAY_CONTRACTID);
  if (!watcher || !args) return;
  nsCOMPtr<nsISupportsString> textArg = NS_NewSupportsString(alertText);
  nsCOMPtr<nsISupportsPRBool> clickable = NS_NewSupportsPRBool(PR_TRUE);
  // The alert window takes its arguments by position: text, folder, then whether it can be
  // clicked.
  args->AppendElement(textArg, PR_FALSE);
  args->AppendElement(aFolder, PR_FALSE);
  args->AppendElement(clickable, PR_FALSE);
  nsCOMPtr<nsIDOMWindow> window;
  rv = watcher->OpenWindow(nullptr, NS_NEWMAILALERT_URL, "_blank", ALERT_FEATURES, args, getter_AddRefs(window));
  if (NS_FAILED(rv)) return;
  // State changes only after the window has opened, so a failed open does not block the next
  // alert. The folder is kept because a click arrives later, through Observe, without naming one.
  mAlertShowing = true;
  mAlertWindow = window;
  mFolderWithNewMail = aFolder;
  if (NewMailAlertHooks().onAlertOpened) {
    nsCString uri;
    aFolder->GetURI(uri);
    NewMailAlertHooks().onAlertOpened(uri.get(), count);
  }
  // The alert ends when its window closes, whether or not it said so.
  watcher->RegisterNotification(this);
}

NS_IMETHODIMP nsMessengerUnixIntegration::Observe(nsISupports* aSubject, const char* aTopic, const PRUnichar*) {
  if (!aTopic) return NS_OK;
  nsDependentCString topic(aTopic);
  if (topic.EqualsLiteral("alertfinished")) {
    mAlertShowing = false;
    mAlertWindow = nullptr;
    return NS_OK;
  }
  if (topic.EqualsLiteral("domwindowclosed")) {
    nsCOMPtr<nsIDOMWindow> closed = do_QueryInterface(aSubject);
    // The watcher reports every closing window, so the closed one is compared with the alert's.
    // Closing a compose window, for example, leaves the alert state as it is.
    if (mAlertShowing && closed && closed == mAlertWindow) {
      mAlertShowing = false;
      mAlertWindow = nullptr;
      nsCOMPtr<nsIWindowWatcher> watcher = do_GetService(NS_WINDOWWATCHER_CONTRACTID);
      if (watcher) watcher->UnregisterNotification(this);
    }
    return NS_OK;
  }
  if (topic.EqualsLiteral("alertclickcallback")) {
    // What a click does is the front end's; it hears of it here.
    nsCOMPtr<nsIObserverService> observers = do_GetService(NS_OBSERVERSERVICE_CONTRACTID);
    // The folder is the subject of the notification, so front-end observers learn which one was
    // clicked. A click does not itself end the alert.
    if (observers) observers->NotifyObservers(mFolderWithNewMail, "mail:new-mail-alert-clicked", nullptr);
  }
  return NS_OK;
}

NS_IMETHODIMP nsMessengerUnixIntegration::OnItemIntPropertyChanged(nsIMsgFolder* aItem, nsIAtom* aProperty, int32_t,
                                                                   int32_t aNewValue) {
  // Atoms are unique per string, so comparing pointers is enough to recognise the property. Just a
  // change to state 0 with a folder given raises an alert; the old value is not looked at.
  if (aProperty == mBiffStateAtom && aNewValue == 0 && aItem) ShowNewMailAlert(aItem);
  return NS_OK;
}

// The remaining listener methods exist because the interface requires them; they accept the
// notification and do nothing.
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemAdded(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemRemoved(nsIMsgFolder*, nsISupports*) { return NS_OK; }
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemPropertyChanged(nsIMsgFolder*, nsIAtom*, const char*, const char*) {
  return NS_OK;
}
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemBoolPropertyChanged(nsIMsgFolder*, nsIAtom*, PRBool, PRBool) {
  return NS_OK;
}
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemUnicharPropertyChanged(nsIMsgFolder*, nsIAtom*, const PRUnichar*,
                                                                       const PRUnichar*) {
  return NS_OK;
}
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemPropertyFlagChanged(nsIMsgDBHdr*, nsIAtom*, uint32_t, uint32_t) {
  return NS_OK;
}
NS_IMETHODIMP nsMessengerUnixIntegration::OnItemEvent(nsIMsgFolder*, nsIAtom*) { return NS_OK; }
