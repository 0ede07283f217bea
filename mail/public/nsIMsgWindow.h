// The per-window state mail operations need: status feedback, undo
// stack, the folder shown, the window's root docshell (its prompt) and
// the character set of the message shown. Implemented by
// "@zoduvid.ezu/messenger/msgwindow;1".
#pragma once

#include "nsISupports.h"
#include "nsStringAPI.h"

// Groups what one mail window shares with the operations that run for it, largely as get and set
// pairs over forward-declared types. Such an operation is given the window pointer and asks it for
// what it needs: the feedback object to report progress, the transaction manager for undo, the
// open folder or the front end's commands. The setters have to run before there is anything to
// find.
class nsIDOMWindow;
class nsIDocShell;
class nsIMsgFolder;
class nsIMsgHeaderSink;
class nsIMsgStatusFeedback;
class nsIMsgWindowCommands;
class nsIPrompt;
class nsITransactionManager;

#define NS_IMSGWINDOW_IID {0x35a79b64, 0xf3da, 0x40e8, {0x8a, 0x6f, 0x4f, 0xcc, 0xf8, 0xfd, 0x7d, 0xb0}}
#define NS_MSGWINDOW_CONTRACTID "@zoduvid.ezu/messenger/msgwindow;1"

class nsIMsgWindow : public nsISupports {
 public:
  NS_DECLARE_STATIC_IID_ACCESSOR(NS_IMSGWINDOW_IID)
  NS_IMETHOD GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) = 0;
  NS_IMETHOD SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) = 0;
  NS_IMETHOD GetWindowCommands(nsIMsgWindowCommands** aCommands) = 0;
  NS_IMETHOD SetWindowCommands(nsIMsgWindowCommands* aCommands) = 0;
  // First step on the way to the signature and encryption display: the header sink's
  // GetSecurityInfo leads to nsIMsgSMIMEHeaderSink.
  NS_IMETHOD GetMsgHeaderSink(nsIMsgHeaderSink** aSink) = 0;
  NS_IMETHOD SetMsgHeaderSink(nsIMsgHeaderSink* aSink) = 0;
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) = 0;
  NS_IMETHOD SetTransactionManager(nsITransactionManager* aManager) = 0;
  NS_IMETHOD GetOpenFolder(nsIMsgFolder** aFolder) = 0;
  NS_IMETHOD SetOpenFolder(nsIMsgFolder* aFolder) = 0;
  NS_IMETHOD GetRootDocShell(nsIDocShell** aDocShell) = 0;
  NS_IMETHOD SetRootDocShell(nsIDocShell* aDocShell) = 0;
  NS_IMETHOD DisplayHTMLInMessagePane(const nsAString& aTitle, const nsAString& aBody, PRBool aClearMsgHdr) = 0;
  // The prompt has no setter of its own; it goes with the root docshell, so that has to be set
  // first.
  NS_IMETHOD GetPromptDialog(nsIPrompt** aPrompt) = 0;
  NS_IMETHOD GetMailCharacterSet(nsACString& aCharset) = 0;
  NS_IMETHOD SetMailCharacterSet(const nsACString& aCharset) = 0;
  NS_IMETHOD GetCharsetOverride(PRBool* aOverride) = 0;
  // The override is kept apart from the character set's name, so a caller that wants both has to
  // make two calls.
  NS_IMETHOD SetCharsetOverride(PRBool aOverride) = 0;
  NS_IMETHOD GetStopped(PRBool* aStopped) = 0;
  NS_IMETHOD SetStopped(PRBool aStopped) = 0;
  NS_IMETHOD GetDomWindow(nsIDOMWindow** aWindow) = 0;
  NS_IMETHOD SetDomWindow(nsIDOMWindow* aWindow) = 0;
  NS_IMETHOD StopUrls() = 0;
  NS_IMETHOD CloseWindow() = 0;
};
