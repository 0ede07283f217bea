#include "nsMsgWindow.h"

#include "nsBase64.h"
#include "nsComponentManagerUtils.h"
#include "nsICharsetAlias.h"
#include "nsIDOMWindow.h"
#include "nsIDocShell.h"
#include "nsIMsgFolder.h"
#include "nsIPrompt.h"
#include "nsMsgOpaqueInterface.h"
#include "nsServiceManagerUtils.h"

nsMsgWindow::nsMsgWindow() = default;

nsMsgWindow::~nsMsgWindow() = default;

NS_IMPL_ISUPPORTS(nsMsgWindow, nsIMsgWindow, nsIURIContentListener, nsISupportsWeakReference)

nsresult nsMsgWindow::Init() {
  nsresult rv;
  nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  rv = loader->RegisterContentListener(this);
  if (NS_FAILED(rv)) return rv;
  mTransactionManager = do_CreateInstance(NS_TRANSACTIONMANAGER_CONTRACTID, &rv);
  if (NS_FAILED(rv)) return rv;
  return mTransactionManager->SetMaxTransactionCount(-1);
}

NS_IMETHODIMP nsMsgWindow::GetStatusFeedback(nsIMsgStatusFeedback** aFeedback) {
  NS_ENSURE_ARG_POINTER(aFeedback);
  NS_IF_ADDREF(*aFeedback = mStatusFeedback);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetStatusFeedback(nsIMsgStatusFeedback* aFeedback) {
  HookStatusFeedback(false);
  mStatusFeedback = aFeedback;
  HookStatusFeedback(true);
  return NS_OK;
}

already_AddRefed<nsIDocShell> nsMsgWindow::MessagePane() {
  nsCOMPtr<nsIDocShell> root;
  GetRootDocShell(getter_AddRefs(root));
  nsCOMPtr<nsIDocShellTreeNode> node = do_QueryInterface(root);
  nsCOMPtr<nsIDocShell> pane;
  if (node) node->FindChildWithName(nsString(u"messagepane"), getter_AddRefs(pane));
  return pane.forget();
}

void nsMsgWindow::HookStatusFeedback(bool aHook) {
  nsCOMPtr<nsIWebProgressListener> listener = do_QueryInterface(mStatusFeedback);
  if (!listener) return;
  nsCOMPtr<nsIDocShell> pane = MessagePane();
  nsCOMPtr<nsIWebProgress> progress = do_QueryInterface(pane);
  if (!progress) return;
  if (aHook) progress->AddProgressListener(listener, nsIWebProgress::NOTIFY_STATE_ALL);
  else progress->RemoveProgressListener(listener);
}

NS_IMETHODIMP nsMsgWindow::GetWindowCommands(nsIMsgWindowCommands** aCommands) {
  NS_ENSURE_ARG_POINTER(aCommands);
  MsgOpaqueHandOut(mMsgWindowCommands, aCommands);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetWindowCommands(nsIMsgWindowCommands* aCommands) {
  mMsgWindowCommands = MsgOpaqueAsSupports(aCommands);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetMsgHeaderSink(nsIMsgHeaderSink** aSink) {
  NS_ENSURE_ARG_POINTER(aSink);
  MsgOpaqueHandOut(mMsgHeaderSink, aSink);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetMsgHeaderSink(nsIMsgHeaderSink* aSink) {
  mMsgHeaderSink = MsgOpaqueAsSupports(aSink);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetTransactionManager(nsITransactionManager** aManager) {
  NS_ENSURE_ARG_POINTER(aManager);
  NS_IF_ADDREF(*aManager = mTransactionManager);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetTransactionManager(nsITransactionManager* aManager) {
  mTransactionManager = aManager;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetOpenFolder(nsIMsgFolder** aFolder) {
  NS_ENSURE_ARG_POINTER(aFolder);
  NS_IF_ADDREF(*aFolder = mOpenFolder);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetOpenFolder(nsIMsgFolder* aFolder) {
  mOpenFolder = aFolder;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetRootDocShell(nsIDocShell** aDocShell) {
  NS_ENSURE_ARG_POINTER(aDocShell);
  *aDocShell = nullptr;
  nsCOMPtr<nsIDocShell> docShell = mRootDocShell;
  if (!docShell && mRootDocShellWeak) docShell = do_QueryReferent(mRootDocShellWeak);
  docShell.forget(aDocShell);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetRootDocShell(nsIDocShell* aDocShell) {
  HookStatusFeedback(false);
  mRootDocShellWeak = nullptr;
  mRootDocShell = nullptr;
  if (!aDocShell) return NS_OK;
  mRootDocShellWeak = do_GetWeakReference(aDocShell);
  if (!mRootDocShellWeak) mRootDocShell = aDocShell;
  nsCOMPtr<nsIURIContentListener> listener;
  aDocShell->GetInterface(NS_GET_IID(nsIURIContentListener), getter_AddRefs(listener));
  if (listener) listener->SetParentContentListener(this);
  HookStatusFeedback(true);
  return NS_OK;
}

nsresult nsMsgWindow::MessagePaneDataURL(const nsAString& aBody, nsACString& aURL) {
  nsCString page("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head><body>");
  AppendUTF16toUTF8(aBody, page);
  page.Append("</body></html>");
  nsCString encoded;
  nsresult rv = NS_Base64Encode(page, encoded);
  if (NS_FAILED(rv)) return rv;
  aURL.Assign("data:text/html;base64,");
  aURL.Append(encoded);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::DisplayHTMLInMessagePane(const nsAString&, const nsAString& aBody, PRBool) {
  nsCString url;
  nsresult rv = MessagePaneDataURL(aBody, url);
  if (NS_FAILED(rv)) return rv;
  nsCOMPtr<nsIDocShell> pane = MessagePane();
  nsCOMPtr<nsIWebNavigation> navigation = do_QueryInterface(pane);
  if (!navigation) return NS_ERROR_FAILURE;
  return navigation->LoadURI(url, nsIWebNavigation::LOAD_FLAGS_NONE, nullptr, nullptr, nullptr);
}

NS_IMETHODIMP nsMsgWindow::GetPromptDialog(nsIPrompt** aPrompt) {
  NS_ENSURE_ARG_POINTER(aPrompt);
  *aPrompt = nullptr;
  nsCOMPtr<nsIDocShell> docShell;
  GetRootDocShell(getter_AddRefs(docShell));
  if (!docShell) return NS_ERROR_FAILURE;
  return docShell->GetInterface(NS_GET_IID(nsIPrompt), reinterpret_cast<void**>(aPrompt));
}

NS_IMETHODIMP nsMsgWindow::GetMailCharacterSet(nsACString& aCharset) {
  aCharset = mMailCharacterSet;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetMailCharacterSet(const nsACString& aCharset) {
  mMailCharacterSet = aCharset;
  nsCOMPtr<nsICharsetAlias> alias = do_GetService(NS_CHARSETALIAS_CONTRACTID);
  nsCString preferred;
  if (alias && NS_SUCCEEDED(alias->GetPreferred(aCharset, preferred)) && !preferred.IsEmpty())
    mMailCharacterSet = preferred;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetCharsetOverride(PRBool* aOverride) {
  NS_ENSURE_ARG_POINTER(aOverride);
  *aOverride = mCharsetOverride;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetCharsetOverride(PRBool aOverride) {
  mCharsetOverride = aOverride != PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetStopped(PRBool* aStopped) {
  NS_ENSURE_ARG_POINTER(aStopped);
  *aStopped = mStopped;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetStopped(PRBool aStopped) {
  mStopped = aStopped != PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetDomWindow(nsIDOMWindow** aWindow) {
  NS_ENSURE_ARG_POINTER(aWindow);
  *aWindow = nullptr;
  nsCOMPtr<nsIDOMWindow> window = mDomWindow;
  if (!window && mDomWindowWeak) window = do_QueryReferent(mDomWindowWeak);
  window.forget(aWindow);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetDomWindow(nsIDOMWindow* aWindow) {
  mDomWindowWeak = nullptr;
  mDomWindow = nullptr;
  if (!aWindow) return NS_OK;
  mDomWindowWeak = do_GetWeakReference(aWindow);
  if (!mDomWindowWeak) mDomWindow = aWindow;
  nsCOMPtr<nsIDocShell> docShell;
  aWindow->GetDocShell(getter_AddRefs(docShell));
  return SetRootDocShell(docShell);
}

NS_IMETHODIMP nsMsgWindow::StopUrls() {
  mStopped = true;
  nsCOMPtr<nsIDocShell> docShell;
  GetRootDocShell(getter_AddRefs(docShell));
  return docShell ? docShell->Stop() : NS_ERROR_FAILURE;
}

NS_IMETHODIMP nsMsgWindow::CloseWindow() {
  nsCOMPtr<nsIURILoader> loader = do_GetService(NS_URI_LOADER_CONTRACTID);
  if (loader) loader->UnRegisterContentListener(this);
  HookStatusFeedback(false);
  mMsgWindowCommands = nullptr;
  mStatusFeedback = nullptr;
  mRootDocShellWeak = nullptr;
  mRootDocShell = nullptr;
  mDomWindowWeak = nullptr;
  mDomWindow = nullptr;
  return NS_OK;
}

// nsIURIContentListener: the window takes nothing itself; the message
// pane's own listener does.

NS_IMETHODIMP nsMsgWindow::OnStartURIOpen(nsIURI*, PRBool* aAbortOpen) {
  NS_ENSURE_ARG_POINTER(aAbortOpen);
  *aAbortOpen = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::DoContent(const char*, PRBool, nsIRequest*, nsIStreamListener** aContentHandler,
                                     PRBool* aAbortProcess) {
  if (aContentHandler) *aContentHandler = nullptr;
  if (aAbortProcess) *aAbortProcess = PR_FALSE;
  return NS_ERROR_NOT_AVAILABLE;
}

NS_IMETHODIMP nsMsgWindow::IsPreferred(const char*, char** aDesiredContentType, PRBool* aCanHandle) {
  NS_ENSURE_ARG_POINTER(aCanHandle);
  if (aDesiredContentType) *aDesiredContentType = nullptr;
  *aCanHandle = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::CanHandleContent(const char*, PRBool, char** aDesiredContentType, PRBool* aCanHandle) {
  NS_ENSURE_ARG_POINTER(aCanHandle);
  if (aDesiredContentType) *aDesiredContentType = nullptr;
  *aCanHandle = PR_FALSE;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetLoadCookie(nsISupports** aLoadCookie) {
  NS_ENSURE_ARG_POINTER(aLoadCookie);
  NS_IF_ADDREF(*aLoadCookie = mLoadCookie);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetLoadCookie(nsISupports* aLoadCookie) {
  mLoadCookie = aLoadCookie;
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::GetParentContentListener(nsIURIContentListener** aParent) {
  NS_ENSURE_ARG_POINTER(aParent);
  *aParent = nullptr;
  if (!mParentContentListenerWeak) return NS_OK;
  nsCOMPtr<nsIURIContentListener> parent = do_QueryReferent(mParentContentListenerWeak);
  parent.forget(aParent);
  return NS_OK;
}

NS_IMETHODIMP nsMsgWindow::SetParentContentListener(nsIURIContentListener* aParent) {
  mParentContentListenerWeak = nullptr;
  if (aParent) mParentContentListenerWeak = do_GetWeakReference(aParent);
  return NS_OK;
}
