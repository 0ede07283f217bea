// "@zoduvid.ezu/messenger/msgwindow;1": the per-window state of mail
// operations, and the window's content listener with the URI loader.
#pragma once

#include "nsCOMPtr.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIMsgStatusFeedback.h"
#include "nsIMsgWindow.h"
#include "nsITransactionManager.h"
#include "nsIURILoader.h"
#include "nsIWeakReference.h"
#include "nsIWebProgress.h"
#include "nsStringAPI.h"

// Class ID under which a factory can register this class. It has to stay unique, because component
// lookup goes by this value and not by the C++ name.
#define NS_MSGWINDOW_CID {0x6f2b3c1e, 0x8d4a, 0x4c77, {0x9e, 0x05, 0x3b, 0x71, 0xa2, 0x6d, 0x90, 0x5c}}

// Reference counted, with a private destructor: create it with new, hold it in an nsCOMPtr and let
// the last Release destroy it. It cannot live on the stack. The nsSupportsWeakReference base lets
// others refer to the window without keeping it alive.
class nsMsgWindow final : public nsIMsgWindow, public nsIURIContentListener, public nsSupportsWeakReference {
 public:
  NS_DECL_ISUPPORTS

  nsMsgWindow();
  // Kept apart from the constructor because a constructor cannot return an nsresult. The creator
  // has to check the result before handing the object out.
  nsresult Init();

  // The page the message pane shows for aBody, as a data URL.
  static nsresult MessagePaneDataURL(const nsAString& aBody, nsACString& aURL);

  // As with other XPCOM getters, an interface pointer returned through an out parameter carries a
  // reference that the caller must release, usually through getter_AddRefs.
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) override;
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) override;
  NS_IMETHOD GetWindowCommands(nsIMsgWindowCommands** aCommands) override;
  NS_IMETHOD SetWindowCommands(nsIMsgWindowCommands* aCommands) override;
  NS_IMETHOD GetMsgHeaderSink(nsIMsgHeaderSink** aSink) override;
  NS_IMETHOD SetMsgHeaderSink(nsIMsgHeaderSink* aSink) override;
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) override;
  NS_IMETHOD SetTransactionManager(nsITransactionManager* aManager) override;
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** aFolder) override;
  NS_IMETHOD SetOpenFolder(nsIMsgFolder* aFolder) override;
  NS_IMETHOD GetRootDocShell(nsIDocShell** aDocShell) override;
  NS_IMETHOD SetRootDocShell(nsIDocShell* aDocShell) override;
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString& aTitle, const nsAString& aBody, PRBool aClearMsgHdr) override;
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) override;
  NS_IMETHOD GetMailCharacterSet(nsACString& aCharset) override;
  NS_IMETHOD SetMailCharacterSet(const nsACString& aCharset) override;
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) override;
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) override;
  NS_IMETHOD GetStopped(PRBool* aStopped) override;
  NS_IMETHOD SetStopped(PRBool aStopped) override;
  NS_IMETHOD GetDomWindow(nsIDOMWindow** aWindow) override;
  NS_IMETHOD SetDomWindow(nsIDOMWindow* aWindow) override;
  NS_IMETHOD StopUrls() override;
  NS_IMETHOD CloseWindow() override;

  // Asked before a load begins; setting *aAbortOpen to true cancels it.
  NS_IMETHOD OnStartURIOpen(nsIURI* aURI, PRBool* aAbortOpen) override;
  NS_IMETHOD DoContent(const char* aContentType, PRBool aIsContentPreferred, nsIRequest* aRequest,
                       nsIStreamListener** aContentHandler, PRBool* aAbortProcess) override;
  NS_IMETHOD IsPreferred(const char* aContentType, char** aDesiredContentType, PRBool* aCanHandle) override;
  NS_IMETHOD CanHandleContent(const char* aContentType, PRBool aIsContentPreferred, char** aDesiredContentType,
                              PRBool* aCanHandle) override;
  NS_IMETHOD GetLoadCookie(nsISupports** aLoadCookie) override;
  NS_IMETHOD SetLoadCookie(nsISupports* aLoadCookie) override;
  NS_IMETHOD GetParentContentListener(nsIURIContentListener** aParent) override;
  NS_IMETHOD SetParentContentListener(nsIURIContentListener* aParent) override;

 private:
  ~nsMsgWindow() override;
  // The "messagepane" frame of the root docshell, if there is one.
  already_AddRefed<nsIDocShell> MessagePane();
  // Connects the status feedback to the pane's loads, or lets go.
  void HookStatusFeedback(bool aHook);

  nsCOMPtr<nsIMsgStatusFeedback> mStatusFeedback;
  // The window-commands and header-sink objects of the user interface.
  nsCOMPtr<nsISupports> mMsgWindowCommands;
  // Typed nsISupports like the commands object above, so a typed answer needs a QueryInterface.
  nsCOMPtr<nsISupports> mMsgHeaderSink;
  nsCOMPtr<nsITransactionManager> mTransactionManager;
  nsCOMPtr<nsIMsgFolder> mOpenFolder;
  // Held weakly; the stand-in windows' objects that cannot be are held
  // strongly (they hold nothing back).
  nsCOMPtr<nsIWeakReference> mRootDocShellWeak;
  // Strong twin of mRootDocShellWeak. Code that changes the docshell has to keep both members in
  // step, or the old one could still be found through the other.
  nsCOMPtr<nsIDocShell> mRootDocShell;
  nsCOMPtr<nsIWeakReference> mDomWindowWeak;
  nsCOMPtr<nsIDOMWindow> mDomWindow;
  // This one has no strong twin: the parent may go away first, and resolving the reference then
  // yields null.
  nsCOMPtr<nsIWeakReference> mParentContentListenerWeak;
  nsCOMPtr<nsISupports> mLoadCookie;
  nsCString mMailCharacterSet;
  // A bool, although the interface speaks PRBool. Where PRBool is an integer type, the conversion
  // folds non-zero values to true, so 2 is kept as 1.
  bool mCharsetOverride = false;
  bool mStopped = false;
};
