// The messenger of one mail window ("@zoduvid.ezu/messenger;1"): message
// display and navigation history, undo and redo, message and attachment
// saving, and the detaching and deleting of attachments.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "nsCOMPtr.h"
#include "nsIFolderListener.h"
#include "nsIMessenger.h"
#include "nsIObserver.h"
#include "nsIWeakReference.h"
#include "nsStringAPI.h"

class nsIDocShell;
class nsIDOMWindow;
class nsIFile;
class nsIMsgWindow;
class nsIStringBundle;
class nsITransactionManager;

#define NS_MESSENGER_CID {0x241471d0, 0xcdda, 0x11d2, {0xb7, 0xf2, 0x00, 0xa0, 0xc9, 0x2b, 0x2e, 0x03}}

class nsMessenger final : public nsIMessenger,
                          public nsIObserver,
                          public nsSupportsWeakReference,
                          public nsIFolderListener {
 public:
  NS_DECL_ISUPPORTS
  NS_DECL_NSIOBSERVER
  NS_DECL_NSIFOLDERLISTENER

  nsMessenger();

  NS_IMETHOD SetDisplayCharset(const nsACString& aCharset) override;
  NS_IMETHOD GetTransactionManager(nsITransactionManager** aManager) override;
  NS_IMETHOD SetWindow(nsIDOMWindow* aWindow, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD OpenURL(const nsACString& aURL) override;
  NS_IMETHOD LoadURL(nsIDOMWindow* aWindow, const nsACString& aURL) override;
  NS_IMETHOD LaunchExternalURL(const nsACString& aURL) override;
  NS_IMETHOD CanUndo(PRBool* aResult) override;
  NS_IMETHOD CanRedo(PRBool* aResult) override;
  NS_IMETHOD GetUndoTransactionType(uint32_t* aType) override;
  NS_IMETHOD GetRedoTransactionType(uint32_t* aType) override;
  NS_IMETHOD Undo(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD Redo(nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SendUnsentMessages(nsIMsgIdentity* aIdentity, nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD SetDocumentCharset(const nsACString& aCharset) override;
  NS_IMETHOD SaveAs(const nsACString& aURI, PRBool aAsFile, nsIMsgIdentity* aIdentity,
                    nsIMsgWindow* aMsgWindow) override;
  NS_IMETHOD OpenAttachment(const nsACString& aContentType, const nsACString& aURL, const nsACString& aDisplayName,
                            const nsACString& aMessageUri, PRBool aIsExternal) override;
  NS_IMETHOD SaveAttachment(const nsACString& aContentType, const nsACString& aURL, const nsACString& aDisplayName,
                            const nsACString& aMessageUri, PRBool aIsExternal) override;
  NS_IMETHOD SaveAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                const char** aDisplayNames, const char** aMessageUris) override;
  NS_IMETHOD SaveAttachmentToFile(nsILocalFile* aFile, const nsACString& aURL, const nsACString& aMessageUri,
                                  const nsACString& aContentType, nsISupports* aListener) override;
  NS_IMETHOD DetachAttachment(const char* aContentType, const char* aURL, const char* aDisplayName,
                              const char* aMessageUri, PRBool aSaveFirst, PRBool aWithoutWarning) override;
  NS_IMETHOD DetachAllAttachments(uint32_t aCount, const char** aContentTypes, const char** aURLs,
                                  const char** aDisplayNames, const char** aMessageUris, PRBool aSaveFirst,
                                  PRBool aWithoutWarning) override;
  NS_IMETHOD SaveAttachmentToFolder(const nsACString& aContentType, const nsACString& aURL,
                                    const nsACString& aDisplayName, const nsACString& aMessageUri,
                                    nsILocalFile* aDestFolder, nsILocalFile** aResult) override;
  NS_IMETHOD GetSendingUnsentMsgs(PRBool* aSending) override;
  NS_IMETHOD SetSendingUnsentMsgs(PRBool aSending) override;
  NS_IMETHOD GetLastDisplayedMessageUri(nsACString& aURI) override;
  NS_IMETHOD MessageServiceFromURI(const nsACString& aURI, nsIMsgMessageService** aService) override;
  NS_IMETHOD MsgHdrFromURI(const nsACString& aURI, nsIMsgDBHdr** aHdr) override;
  NS_IMETHOD GetMsgUriAtNavigatePos(int32_t aPos, nsACString& aMsgURI) override;
  NS_IMETHOD GetFolderUriAtNavigatePos(int32_t aPos, nsACString& aFolderURI) override;
  NS_IMETHOD GetNavigatePos(int32_t* aPos) override;
  NS_IMETHOD SetNavigatePos(int32_t aPos) override;
  NS_IMETHOD GetNavigateHistory(int32_t* aPos, uint32_t* aCount, char*** aHistory) override;

  // The file name an attachment's display name may give inside a chosen
  // folder: its last path component, control bytes dropped, at most 255
  // bytes (cut on a character boundary). Fails for an empty name, "." and
  // "..".
  static nsresult SafeLeafName(const nsACString& aDisplayName, nsACString& aLeaf);
  // The URL an attachment is fetched with for saving.
  static nsCString AttachmentFetchUrl(const nsACString& aContentType, const nsACString& aURL);
  // The part numbers of attachment URLs ("part=" up to the next "&", "0"
  // without one), sorted, duplicates and parts inside a listed part dropped.
  static std::vector<std::string> PartsToRemove(const std::vector<std::string>& aURLs);
  // "attach&del=" with the parts, and "&detachTo=" with the saved files'
  // URLs ("," and "&" in them escaped) when there are any.
  static nsCString RemovalHeader(const std::vector<std::string>& aParts, const std::vector<std::string>& aDetachTo);

  // Shown texts, from the messenger bundle (the key when it has none).
  nsString Text(const char* aKey);
  // "mailnews.message_display.allow.plugins" onto the message pane.
  void ApplyPluginsPref();
  nsresult Alert(const char* aKey);
  bool Confirm(const nsAString& aText);
  nsIMsgWindow* MsgWindow() { return mMsgWindow; }

 private:
  ~nsMessenger();
  void AddToHistory(const nsACString& aURI);
  nsresult CompleteSave(nsIFile* aFile, nsresult aStatus);
  nsresult PickFolder(const char* aTitleKey, nsILocalFile** aFolder);
  void RememberSaveDir(nsIFile* aChosen);
  void OfferSaveDir(class nsIFilePicker* aPicker);
  // aDone, when given, hears the end of the save once, failed or not.
  using SaveDone = std::function<void(nsresult)>;
  nsresult SaveOneToFolder(const nsACString& aContentType, const nsACString& aURL, const nsACString& aDisplayName,
                           const nsACString& aMessageUri, nsILocalFile* aFolder, bool aAsk, nsILocalFile** aResult,
                           SaveDone aDone = nullptr);
  nsresult SaveToFile(nsILocalFile* aFile, const nsACString& aURL, const nsACString& aMessageUri,
                      const nsACString& aContentType, SaveDone aDone);
  nsresult RemoveAttachments(const std::vector<std::string>& aURLs, const std::vector<std::string>& aMessageUris,
                             const std::vector<std::string>& aContentTypes, const std::vector<std::string>& aNames,
                             const std::vector<std::string>& aDetachTo, bool aDetach, bool aWithoutWarning);

  nsString mUnused;
  nsCOMPtr<nsITransactionManager> mTxnMgr;
  nsCOMPtr<nsIDOMWindow> mWindow;
  nsCOMPtr<nsIMsgWindow> mMsgWindow;
  nsCOMPtr<nsIDocShell> mDocShell;
  nsCOMPtr<nsIStringBundle> mStringBundle;
  nsCString mCurrentDisplayCharset;
  nsCString mLastDisplayURI;
  PRBool mSendingUnsentMsgs = PR_FALSE;
  nsCString mNavigatingToUri;
  std::vector<nsCString> mLoadedMsgHistory;
  int32_t mCurHistoryPos = -2;
  bool mListening = false;
};
